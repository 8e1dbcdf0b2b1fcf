// A drawing for the export and notebook tests: measurements made with the
// block writer, lists, notes and raw dictionary entries, and the stand-in
// export and notebook dialogs whose answers each test gives as a function.
#pragma once

#include "model/blocks.h"
#include "spine/dialog_library.h"
#include "dictionary_entries.h"
#include "model/drawing.h"
#include "drawing_fixture.h"
#include "model/layers.h"
#include "lists/lists.h"
#include "lists/notes.h"
#include "spine/settings.h"
#include "test_support.h"
#include "spine/units_record.h"

#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"
#include "winport/cp1250.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace kanplug_test {

using ex_adv_answer = std::function<int(object_record** list, text_table comments, const char* settings_path,
                                        export_options* options, write_workbook_fn write_workbook,
                                        char** list_names, char** current_list)>;
using ntk_answer = std::function<int(object_node** entries, text_table* comments, int decimals)>;

// Function-local static shared by every test in the process, so an answer a test installs would
// outlive it; SetUp and TearDown both set it back to empty, and while it is empty answer_ex_adv
// closes the dialog with 2.
inline ex_adv_answer& export_answer()
{
    static ex_adv_answer a;
    return a;
}
// Same arrangement for the notebook dialog: empty means answer_ntk returns 2 without calling
// anything.
inline ntk_answer& notebook_answer()
{
    static ntk_answer a;
    return a;
}
// Counts every call that reaches answer_ex_adv, including calls made while no answer is installed;
// SetUp zeroes it so a test sees only its own calls.
inline int& export_calls()
{
    static int n = 0;
    return n;
}

// Given to the fake library as its ex_adv hook, so its parameter list has to match ex_adv exactly;
// it drops the owner window and the four allocator functions and passes the rest to the test's
// answer.
extern "C" inline int answer_ex_adv(kan_window, object_record** list, text_table comments, alloc_text_fn,
                                    free_text_fn, new_object_record_fn, free_object_record_fn,
                                    const char* settings_path, export_options* options,
                                    write_workbook_fn write_workbook, char** list_names, char** current_list)
{
    // Counted before the check, so a dialog closed by default with 2 still shows up as one call.
    ++export_calls();
    return export_answer() ? export_answer()(list, comments, settings_path, options, write_workbook, list_names,
                                             current_list)
                           : 2;
}

// The notebook hook: the owner window is dropped, and unlike the export hook it keeps no call
// count.
extern "C" inline int answer_ntk(kan_window, object_node** entries, text_table* comments, int decimals)
{
    return notebook_answer() ? notebook_answer()(entries, comments, decimals) : 2;
}

// Dialog structures hold cp1250 text; tests compare UTF-8. A null pointer becomes the text
// "(null)", so a missing name appears in the failure message instead of being dereferenced.
inline std::string utf8(const char* boundary) { return boundary ? winport::cp1250_to_utf8(boundary) : "(null)"; }
// The opposite direction, for texts handed to dialog functions such as add_obj.
inline std::string cp(const std::string& utf8_text) { return winport::utf8_to_cp1250(utf8_text); }

class ExportDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The plug-in loads the export dialog library first; everything below works on that loaded
        // copy.
        ASSERT_NO_FATAL_FAILURE(start_plugin(KANPLUG_EXPORT_DIALOGS, true));
        ASSERT_NE(kanplug::dialog().add_obj, nullptr);
        ASSERT_NE(kanplug::dialog().ex_adv, nullptr);
        // RTLD_NOLOAD only returns a handle to a library that is already loaded, so the hooks are
        // installed into the copy the plug-in calls and no second copy is loaded; the handle adds
        // a reference that TearDown releases.
        library_ = dlopen(KANPLUG_EXPORT_DIALOGS, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(library_, nullptr);
        using set_hooks = void (*)(decltype(&answer_ex_adv), decltype(&answer_ntk));
        auto hooks = reinterpret_cast<set_hooks>(dlsym(library_, "fake_export_set_hooks"));
        ASSERT_NE(hooks, nullptr);
        // The hooks go in before the answers are cleared and the drawing is made, so from this
        // point on any ex_adv or ntk call arrives at this header's functions.
        hooks(&answer_ex_adv, &answer_ntk);
        export_answer() = nullptr;
        notebook_answer() = nullptr;
        export_calls() = 0;
        kanplug::set_standard_notes_source(&no_standard_notes);
        start_measuring();
        kanhost::new_document();
        // Layer code 2 must be set up without error; its name is stored in layer and later used
        // for each block and outline that measure draws.
        ASSERT_EQ(kanplug::prepare_measurement_layer(2), 0);
        layer = kanplug::current_measurement_layer();
        kanplug::load_active_list();
        dir = make_temp_dir("kanplug_export");
    }
    void TearDown() override
    {
        export_answer() = nullptr;
        notebook_answer() = nullptr;
        kanplug::set_standard_notes_source(nullptr);
        end_measuring();
        kanplug::load_active_list();
        // library_ stays null when SetUp failed before dlopen, and in that case there is nothing
        // to close.
        if (library_)
            dlclose(library_);
        kanplug::unbind_dialog_library();
        remove_tree(dir);
    }

    static object_node* no_standard_notes(const std::wstring&) { return nullptr; }

    // One measurement in the active list.
    void measure(const std::wstring& name, const std::wstring& description, const std::wstring& type,
                 const std::wstring& formula, const std::wstring& value, ads_name ref)
    {
        // Shared by all tests and never reset, so block names go tiv_exp1, tiv_exp2 and onward
        // across the whole run and never repeat, even in a new document.
        static int counter = 0;
        // A 4 by 3 rectangle; its first corner serves as the block base and as both points of the
        // measurement.
        ads_point pts[4] = {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0}};
        kanplug::begin_measurement_block(L"tiv_exp" + std::to_wstring(++counter), pts[0], layer);
        ASSERT_EQ(kanplug::add_outline_polyline(pts, 4, true, layer.c_str()), RTNORM);
        kanplug::measurement_texts t;
        t.name = name;
        t.description = description;
        t.formula = formula;
        t.value = value;
        t.type_code = type;
        ASSERT_EQ(kanplug::write_measurement(pts[0], pts[0], t, ref), RTNORM);
    }
    void use_list(const std::wstring& name)
    {
        // An empty name is not added to the lists; it is only passed on to set_active_list.
        if (!name.empty())
            kanplug::add_list(name.c_str());
        ASSERT_EQ(kanplug::set_active_list(name.c_str()), 0);
    }
    // Notes (name, flags) of a measurement.
    void write_notes(const ads_name ref, const std::vector<std::pair<std::string, int>>& notes)
    {
        ads_name d;
        kanplug::open_notes_dictionary(d);
        object_node* list = nullptr;
        int kind = 0;
        for (const auto& n : notes)
            list = kanplug::dialog().add_obj(list, ++kind, cp(n.first).c_str(), "", "1.5", "1.5", "m2", nullptr,
                                             n.second, nullptr);
        EXPECT_EQ(kanplug::write_measurement_notes(d, ref, list), 0);
        // The list was built by the dialog library's add_obj, so the same library frees it.
        kanplug::dialog().del_obj_list(list);
    }
    std::vector<int> note_flags(const ads_name ref)
    {
        ads_name d;
        kanplug::open_notes_dictionary(d);
        std::vector<int> out;
        object_node* list = kanplug::read_measurement_notes(d, ref, false);
        for (object_node* n = list; n; n = n->next)
            out.push_back(n->flags);
        kanplug::dialog().del_obj_list(list);
        return out;
    }
    // An xrecord under the key of the dictionary; takes the chain.
    void put_entry(const wchar_t* dict_name, const wchar_t* key, resbuf* data)
    {
        put_dictionary_entry(dict_name, key, data);
    }
    // The groups of an entry as "code=text" (numbers printed), in order;
    // empty when there is no such entry.
    std::vector<std::string> entry_groups(const wchar_t* dict_name, const wchar_t* key)
    {
        std::vector<std::string> out;
        kanplug::xrecord_handle h;
        // A failed read returns before the handle's chain is touched.
        if (!read_dictionary_entry(dict_name, key, h))
            return out;
        for (const resbuf* rb = h.chain(); rb; rb = rb->rbnext) {
            std::string v;
            // Kind 1 is printed as text (an empty string when the pointer is null), codes 90 to 99
            // as 32-bit integers, and everything else as "?"; for example a chain of 1 "x" then 90
            // 1 gives "1=x", "90=1".
            const int kind = kanplug::dxf_value_kind(rb->restype);
            if (kind == 1)
                v = rb->resval.rstring ? winport::wide_to_utf8(rb->resval.rstring) : "";
            else if (rb->restype >= 90 && rb->restype <= 99)
                v = std::to_string(rb->resval.rlong);
            else
                v = "?";
            out.push_back(std::to_string(rb->restype) + "=" + v);
        }
        return out;
    }
    // The group codes of "pm_jednostka" in order; none without the record.
    std::vector<int> units_record_codes()
    {
        std::vector<int> codes;
        ads_name nod, record;
        acdbNamedObjDict(nod);
        resbuf* found = acdbDictSearch(nod, kanplug::kUnitsRecordKey, 0);
        if (!found)
            return codes;
        // Group -1 of the dictionary entry holds the xrecord's entity name; the name is copied out
        // before the search result is released.
        ads_name_set(kanplug::find_dxf_group(found, -1)->resval.rlname, record);
        acutRelRb(found);
        kanplug::xrecord_handle h;
        h.read(record);
        for (const resbuf* rb = h.chain(); rb; rb = rb->rbnext)
            codes.push_back(rb->restype);
        return codes;
    }
    bool units_record_has(int code)
    {
        const std::vector<int> codes = units_record_codes();
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }
    // The tick word stored with the measurement's note (-1: none).
    int stored_tick(const ads_name ref)
    {
        ads_name notes, set;
        kanplug::open_notes_dictionary(notes);
        // A null second argument makes acedSSAdd create a new set containing only ref; it is freed
        // after the read.
        acedSSAdd(ref, nullptr, set);
        // -2 differs from both -1 (none) and any stored tick, so a call that writes nothing shows
        // up as -2.
        int tick = -2;
        kanplug::read_note_flags(notes, set, tick);
        acedSSFree(set);
        return tick;
    }
    std::vector<std::wstring> boxes()
    {
        std::vector<std::wstring> out;
        // The texts of the message boxes the host has recorded, in the order they were shown.
        for (const auto& m : kanhost::message_boxes())
            out.push_back(m.text);
        return out;
    }

    temp_config_home config;
    std::wstring layer;
    std::string dir;

private:
    void* library_ = nullptr;
};

} // namespace kanplug_test
