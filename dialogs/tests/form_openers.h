// Every export of the built library opened with a small hand-in of its
// own, and the buttons of each form that open further forms, so that a
// test can look at every form the library shows. Each opener names the form
// classes it shows, in order.
#pragma once

#include <kandlg/exports.h>

#include <kanforms/component.h>
#include <kanforms/driver.h>
#include <winport/cp1250.h>
#include <winport/ini.h>
#include <winport/paths.h>

#include "built_library.h"
#include "config_fixture.h"
#include "scratch.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace form_openers {

using kanforms::FormSession;

// Looks the export up by name in the built library, typed as F; every opener calls it inside its
// open function, so an export is only fetched when that opener actually runs.
template <class F>
F fn(const char* name)
{
    return built_export<F>(name);
}

// The plug-in's heap for the exports that take its callbacks.
inline char* alloc_text(int n) { return n > 0 ? static_cast<char*>(std::calloc(1, n)) : nullptr; }
// std::free accepts null, so texts that were never allocated can be passed here too.
inline void free_text(char* text) { std::free(text); }
// calloc zero-fills the record, so next and every text pointer start as null; the Records
// destructor relies on that to stop its walk and to skip unset texts.
inline object_record* new_record() { return static_cast<object_record*>(std::calloc(1, sizeof(object_record))); }
inline void free_record(object_record* r) { std::free(r); }

// Converts to cp1250 and copies the terminator as well, into the same heap the plug-in callbacks
// use. Asking for size + 1 means even an empty text gets a one-byte buffer, so alloc_text never
// returns null here.
inline char* dup(const std::string& utf8)
{
    const std::string t = winport::utf8_to_cp1250(utf8);
    char* p = alloc_text(static_cast<int>(t.size()) + 1);
    std::memcpy(p, t.c_str(), t.size() + 1);
    return p;
}

// One object with a Polish name, as the plug-in hands its lists over.
struct Records {
    // The list the exports receive by address; the destructor frees whatever chain it leads to
    // when the opener ends.
    object_record* head = nullptr;
    // Builds a list of exactly one record; its next stays null from new_record.
    Records()
    {
        head = new_record();
        head->flags = -1;
        head->name = dup("ściana");
        head->description = dup("opis");
        head->formula = dup("2*3");
        head->value = dup("6");
        head->unit = dup("m");
        std::strcpy(head->type_code, "L");
    }
    // Follows next from head, so records linked in after construction are freed too, each with its
    // five texts, through the same free functions handed to the exports.
    ~Records()
    {
        for (object_record* r = head; r;) {
            // Read before free_record, because the record's memory is gone after that call.
            object_record* next = r->next;
            for (char* t : {r->name, r->description, r->formula, r->value, r->unit})
                free_text(t);
            free_record(r);
            r = next;
        }
    }
};

// The settings block of the configuration tests, with buffers of its own.
using config_test::Settings;

// One group of measurement layers holding the list "osie" (plus colour 80,
// minus 30), as the plug-in hands its groups to the layer manager.
struct LayerGroup {
    // The group's fields point into these strings, so they must outlive group and must not be
    // reassigned while it is in use.
    std::string caption = winport::utf8_to_cp1250("Vivovuvev liniowy/punktowy");
    std::string prefix = "pmrlyrpl.", name = "osie";
    layer_group group{};
    // Null-terminated array of groups, as lymgr takes it.
    layer_group* groups[2] = {&group, nullptr};
    LayerGroup()
    {
        // data() pointers into the member strings; they stay valid only while this object does not
        // move, which is why copying is deleted below.
        group.caption = caption.data();
        group.prefix = prefix.data();
        group.names[0] = name.data();
        group.plus_colours[0] = 80;
        group.minus_colours[0] = 30;
    }
    // A copy would keep pointers into the original's strings, so copying and assignment are
    // forbidden.
    LayerGroup(const LayerGroup&) = delete;
    LayerGroup& operator=(const LayerGroup&) = delete;
};

// One way into the library: an export, the forms it shows and the clicks that lead to its further
// forms.
struct Opener {
    const char* what;
    std::vector<std::string> forms;  // the form classes shown, in order
    // Calls the export with locals that live only for the call, so nothing it was given outlives
    // the opener.
    std::function<void()> open;
    // Buttons of a form that open further forms, by form class.
    std::map<std::string, std::function<void(FormSession&)>> steps;
    // The forms are shown at the size they are made with (not a stored one).
    bool default_size = true;
};

// Builds a fresh list on each call; no export is fetched until some open function runs.
inline std::vector<Opener> openers()
{
    return {
        {"configure",
         {"Tfrm_config", "Tfrm_col", "Tf_rury"},
         [] {
             Settings s;
             fn<decltype(&::configure)>("configure")(nullptr, &s.block);
         },
         {{"Tfrm_config", [](FormSession& f) {
               // Page 0's panel opens Tfrm_col and page 2's BitBtn2 opens Tf_rury, in the order
               // the forms list names them.
               f.select("PageControl1", 0);
               f.click("pnl_dodatni");
               f.select("PageControl1", 2);
               f.click("BitBtn2");
           }}}},
        {"lymgr",
         {"Tfrm_lymgr", "Tfrm_newl", "Tfrm_col"},
         [] {
             Settings s;
             LayerGroup layers;
             // Out-values for lymgr: the chosen group index and a text buffer whose size is passed
             // alongside it.
             int index = 0;
             char chosen[KAN_TEXT_SIZE] = "";
             fn<decltype(&::lymgr)>("lymgr")(nullptr, layers.groups, &index, chosen, KAN_TEXT_SIZE,
                                             nullptr, nullptr, &s.block);
         },
         {{"Tfrm_lymgr", [](FormSession& f) { f.click("btn_new"); }},
          {"Tfrm_newl", [](FormSession& f) { f.click("pnl_col"); }}}},
        {"bmgr",
         {"Tfrm_Bta", "Tfrm_Bta"},
         [] {
             char name[KAN_TEXT_SIZE] = "";
             // Two calls, one per mode, which is why Tfrm_Bta is listed twice.
             for (int mode : {0, 1})
                 fn<decltype(&::bmgr)>("bmgr")(nullptr, name, KAN_TEXT_SIZE, mode);
         },
         {}},
        {"show_dim",
         {"Tfrm_dim"},
         [] {
             // Both references start zeroed; only the first gets a name.
             dimension_ref refs[2] = {};
             refs[0].name[0] = 1000;
             std::string text = "12,5", value = "12,50";
             // Text and value lists end with null, one entry each, matching the one named
             // reference.
             char* texts[] = {text.data(), nullptr};
             char* values[] = {value.data(), nullptr};
             dimension_ref* chosen = nullptr;
             fn<decltype(&::show_dim)>("show_dim")(nullptr, refs, texts, values, &chosen);
         },
         {}},
        {"show_lists",
         {"Tf_lists"},
         [] {
             // Only the text with Polish letters needs conversion; "druga" is plain ASCII.
             std::string a = winport::utf8_to_cp1250("pierwsza"), b = "druga";
             char* names[] = {a.data(), b.data(), nullptr};
             char current[KAN_TEXT_SIZE] = "", second[KAN_TEXT_SIZE] = "";
             fn<decltype(&::show_lists)>("show_lists")(nullptr, names, current, KAN_TEXT_SIZE,
                                                       second, KAN_TEXT_SIZE);
         },
         {}},
        {"obj_mgr",
         {"Tfrm_objmgr"},
         [] {
             std::string name = winport::utf8_to_cp1250("ściana"), empty, unit = "m",
                         formula = "2", value = "2";
             object_list_item item{};
             item.name = name.data();
             item.description = empty.data();
             item.unit = unit.data();
             item.formula = formula.data();
             item.value = value.data();
             // The export receives the address of a one-item list.
             object_list_item* list = &item;
             int current = 0;
             fn<decltype(&::obj_mgr)>("obj_mgr")(nullptr, &list, &current);
         },
         {}},
        {"ntk",
         {"Tfrm_ntk"},
         [] {
             object_node* entries = nullptr;
             // Both out-values start null; after ntk, the comment table is cleared only if the
             // export filled it in.
             text_table comments = nullptr;
             fn<decltype(&::ntk)>("ntk")(nullptr, &entries, &comments, 2);
             fn<decltype(&::del_obj_list)>("del_obj_list")(entries);
             if (comments)
                 fn<decltype(&::clear_tab)>("clear_tab")(comments);
         },
         {}},
        {"ntk at its minimum size, stored smaller, with entries and comments",
         {"Tfrm_ntk"},
         [] {
             // Writes a stored position and a 150×90 size into its own INI file; the inner block
             // ends the IniFile before the library is pointed at the file.
             const std::string ini = winport::path_join(scratch_dir(), "ntk_smallest.ini");
             {
                 winport::IniFile file(ini);
                 file.write_int("frm_ntk", "left", 10);
                 file.write_int("frm_ntk", "top", 10);
                 file.write_int("frm_ntk", "width", 150);
                 file.write_int("frm_ntk", "height", 90);
             }
             // add_obj returns the new head each time, so entries ends as a three-entry chain that
             // del_obj_list frees afterwards.
             auto add_obj = fn<decltype(&::add_obj)>("add_obj");
             object_node* entries = nullptr;
             for (const char* name : {"tynk", "posadzka", "cokół"})
                 entries = add_obj(entries, 0, winport::utf8_to_cp1250(name).c_str(), "", "2*3", "6", "m2",
                                   "", -1, nullptr);
             std::string comment = winport::utf8_to_cp1250("uwaga: ściany do skucia");
             // One comment followed by two nulls, handed in as the table ntk reads.
             char* comments_in[] = {comment.data(), nullptr, nullptr};
             text_table comments = comments_in;
             // Points the library at the small-size file only for this call; the empty path
             // afterwards keeps later openers from reading it.
             fn<decltype(&::set_ini)>("set_ini")(ini.c_str());
             fn<decltype(&::ntk)>("ntk")(nullptr, &entries, &comments, 2);
             fn<decltype(&::set_ini)>("set_ini")("");
             fn<decltype(&::del_obj_list)>("del_obj_list")(entries);
         },
         {},
         false},
        {"app_nfo",
         {"Tfrm_nfo"},
         [] { fn<decltype(&::app_nfo)>("app_nfo")(nullptr, "Kantemor"); }, {}},
        {"show_hello",
         {"Tfrm_hi"},
         [] { fn<decltype(&::show_hello)>("show_hello")(nullptr, 0); }, {}},
        {"exp_wneki",
         {"TfrmWneki"},
         [] {
             // A zeroed record with height 1 and unit "m", just enough for the dialog to open.
             opening_params p{};
             p.height = 1;
             std::strcpy(p.unit_name, "m");
             fn<decltype(&::exp_wneki)>("exp_wneki")(nullptr, &p);
         },
         {}},
        {"get_linear",
         {"Tfrm_siec", "Tf_table"},
         [] {
             std::string length = "10", unit = "m";
             network_segment_params p{};
             p.section_length = length.data();
             p.unit_name = unit.data();
             fn<decltype(&::get_linear)>("get_linear")(nullptr, &p);
         },
         {{"Tfrm_siec", [](FormSession& f) { f.click("b_szer"); }}}},
        {"sieci_start",
         {"Tfrm_sieciv2", "Tfrm_szer_wykopu"},
         [] {
             // Out-value for the wizard window; it starts null.
             kan_window wizard = nullptr;
             fn<decltype(&::sieci_start)>("sieci_start")(nullptr, &wizard, nullptr, 0, 0);
         },
         {{"Tfrm_sieciv2", [](FormSession& f) { f.click("btn_szerokosc"); }}}},
        {"new_obj",
         {"Tpmr_nowe", "Tfrm_new_mul"},
         [] {
             // the labels as the plug-in gives them: translated into the
             // session's language (the longest of its commands among them)
             const char* labels[5] = {"Współczynnik nachylenia:", "Opis:", "Wysokość:", "Liczba spoczników:",
                                      "Początkowa wysokość:"};
             // Zeroed rows, so each label stays terminated after strncpy copies at most its size
             // minus one.
             field_descriptor rows[5] = {};
             for (int k = 0; k < 5; ++k) {
                 // translate allocates its result through alloc_text, so it is released with
                 // free_text; a null result falls back to "X".
                 char* shown = fn<decltype(&::translate)>("translate")(winport::utf8_to_cp1250(labels[k]).c_str(),
                                                                       alloc_text);
                 std::strncpy(rows[k].label, shown ? shown : "X", sizeof rows[k].label - 1);
                 free_text(shown);
             }
             rows[0].kind = 4;  // a slope coefficient, computed by "Wylicz"
             std::string used = "A";
             char* names[] = {used.data(), nullptr};
             // Receives the parameters the dialog builds; they are freed only if it produced any.
             object_node* parameters = nullptr;
             fn<decltype(&::new_obj)>("new_obj")(nullptr, names, &parameters, 1, &rows[0],
                                                 &rows[1], &rows[2], &rows[3], &rows[4], 2);
             if (parameters)
                 fn<decltype(&::del_obj_list)>("del_obj_list")(parameters);
         },
         {{"Tpmr_nowe", [](FormSession& f) { f.click("b_lcz"); }}}},
        {"obj_mgr2",
         {"Tfrm_objmgr2"},
         [] {
             // obj_mgr2 gets the same calloc/free callbacks the Records destructor uses, so
             // records and texts made or dropped by the export are freed consistently.
             Records items;
             int reserved = 0, format_flags = 0;
             std::string list = "lista";
             char* lists[] = {list.data(), nullptr};
             // The current list is given as a pointer into the one-entry lists array.
             char* current = list.data();
             fn<decltype(&::obj_mgr2)>("obj_mgr2")(nullptr, &items.head, &reserved, alloc_text,
                                                   free_text, new_record, free_record, 2, "",
                                                   &format_flags, lists, &current);
         },
         {}},
        {"ex_adv",
         {"Texadv2", "Tlst", "Tf_ust_ex"},
         [] {
             Records items;
             // Zeroed options with only a drawing name and two decimals set.
             export_options options{};
             std::string drawing = "rysunek.dwg";
             options.drawing_name = drawing.data();
             options.decimals = 2;
             std::string list = "lista";
             char* lists[] = {list.data(), nullptr};
             char* current = list.data();
             fn<decltype(&::ex_adv)>("ex_adv")(nullptr, &items.head, nullptr, alloc_text,
                                               free_text, new_record, free_record, "", &options,
                                               nullptr, lists, &current);
         },
         {{"Texadv2", [](FormSession& f) {
               // Clicked in this order to reach Tlst and then Tf_ust_ex, as the forms list names
               // them.
               f.click("b_jall");
               f.click("b_cfg");
           }}}},
        {"sel_profile",
         {"Tfrm_sel"},
         [] {
             int index = 0;
             fn<decltype(&::sel_profile)>("sel_profile")(nullptr, nullptr, &index);
         },
         {}},
        {"show_new_profile",
         {"Tfrm_new", "Tfrm_pprof"},
         [] {
             // Fixed buffers; text_capacity tells the export how much room each has.
             char code[KAN_TEXT_SIZE] = "K1", description[KAN_TEXT_SIZE] = "", unit[KAN_TEXT_SIZE] = "m";
             catalogue_profile p{};
             p.code = code;
             p.description = description;
             p.unit = unit;
             p.text_capacity = KAN_TEXT_SIZE;
             // An empty, null-terminated list of existing profiles.
             catalogue_profile* all[] = {nullptr};
             // Filled by the export with sub-profiles; cleared only when it gives back a table.
             catalogue_profile** subs = nullptr;
             fn<decltype(&::show_new_profile)>("show_new_profile")(nullptr, &p, all, &subs);
             if (subs)
                 fn<decltype(&::clear_tab)>("clear_tab")(subs);
         },
         {{"Tfrm_new", [](FormSession& f) { f.click("btn_addpp"); }}}},
        {"import_db",
         {"Tfrm_imp"},
         [] {
             int count = 0;
             // The returned table is cleared only if it is not null.
             catalogue_profile** imported = fn<decltype(&::import_db)>("import_db")(nullptr, &count);
             if (imported)
                 fn<decltype(&::clear_tab)>("clear_tab")(imported);
         },
         {}},
        {"show_tree",
         {"Tfrm_tree"},
         [] {
             // Same hand-in as show_new_profile, shown in the tree form instead.
             char code[KAN_TEXT_SIZE] = "K1", description[KAN_TEXT_SIZE] = "", unit[KAN_TEXT_SIZE] = "m";
             catalogue_profile p{};
             p.code = code;
             p.description = description;
             p.unit = unit;
             p.text_capacity = KAN_TEXT_SIZE;
             fn<decltype(&::show_tree)>("show_tree")(nullptr, &p);
         },
         {}},
    };
}

} // namespace form_openers
