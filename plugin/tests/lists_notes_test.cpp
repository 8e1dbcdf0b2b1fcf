// Named lists and measurement notes in a drawing: lists kept in the units
// record, the active list following the drawing, renaming and deleting a
// list with its measurements, shared notes, notebook entries and comments,
// and notes merged with the standard ones, saved and reloaded as DXF.
#include "spine/dialog_library.h"
#include "dictionary_entries.h"
#include "model/drawing.h"
#include "drawing_fixture.h"
#include "model/layers.h"
#include "lists/lists.h"
#include "model/measurement.h"
#include "lists/notes.h"
#include "model/blocks.h"
#include "spine/reactors.h"
#include "spine/settings.h"
#include "test_support.h"
#include "spine/units_record.h"

#include "kanhost/dbapi.h"
#include "kanhost/host.h"
#include "winport/cp1250.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace kanplug;
using kanplug_test::put_dictionary_entry;

namespace {

// One parameter of a note, held as UTF-8 text so tests can compare it with plain literals; flags
// defaults to -1, so an expected value written without flags expects -1 as read back.
struct Param {
    std::string name, description, formula, value, unit;
    int flags = -1;
    // Compares every field, flags included, so a note read back with other flags than expected
    // fails the comparison.
    bool operator==(const Param& o) const
    {
        return name == o.name && description == o.description && formula == o.formula && value == o.value &&
               unit == o.unit && flags == o.flags;
    }
};

// Walks the singly linked node chain through next, turning each null text field into an empty
// string and converting the CP1250 bytes to UTF-8; the chain is only read, and the caller still
// owns and frees it.
std::vector<Param> params_of(const object_node* head)
{
    std::vector<Param> out;
    for (const object_node* n = head; n; n = n->next)
        out.push_back({winport::cp1250_to_utf8(n->name ? n->name : ""),
                       winport::cp1250_to_utf8(n->description ? n->description : ""),
                       winport::cp1250_to_utf8(n->formula ? n->formula : ""),
                       winport::cp1250_to_utf8(n->value ? n->value : ""),
                       winport::cp1250_to_utf8(n->unit ? n->unit : ""), n->flags});
    return out;
}

// Builds a node chain through the dialog library's add_obj, numbering kinds 1, 2, 3 in the order
// given; for three params the kinds are 1, 2, 3. Each converted string lives until the end of its
// add_obj call, and the returned head must be released with del_obj_list.
object_node* make_list(const std::vector<Param>& params)
{
    object_node* head = nullptr;
    int kind = 0;
    for (const Param& p : params)
        head = dialog().add_obj(head, ++kind, winport::utf8_to_cp1250(p.name).c_str(),
                                winport::utf8_to_cp1250(p.description).c_str(),
                                winport::utf8_to_cp1250(p.formula).c_str(),
                                winport::utf8_to_cp1250(p.value).c_str(),
                                winport::utf8_to_cp1250(p.unit).c_str(), nullptr, p.flags, nullptr);
    return head;
}

// The catalogue's part, as a test gives it: "M" has two standard notes.
object_node* test_standard_notes(const std::wstring& type_code)
{
    // Any type code other than "M" has no standard notes; each call for "M" builds a new chain.
    if (type_code != L"M")
        return nullptr;
    return make_list({{"Tynk", "cementowy", "1", "1", "m2"}, {"Malowanie", "", "2", "2", "m2"}});
}

class ListsAndNotes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts the plugin with its dialog library; make_list and every note read below depend on
        // add_obj being bound, hence the check that follows.
        ASSERT_NO_FATAL_FAILURE(kanplug_test::start_plugin(KANPLUG_DIALOG_LIBRARY, true));
        ASSERT_NE(dialog().add_obj, nullptr);
        // Installing the standard-notes source before measuring starts makes every merged read in
        // these tests see the two "M" notes above.
        set_standard_notes_source(&test_standard_notes);
        kanplug_test::start_measuring();
        kanhost::new_document();
        // Each test works on a fresh drawing with measurement layer 2 prepared; its name is kept
        // for the measure helper.
        ASSERT_EQ(prepare_measurement_layer(2), 0);
        layer = current_measurement_layer();
        load_active_list();
        dir = kanplug_test::make_temp_dir("kanplug_lists");
    }
    void TearDown() override
    {
        // Undoes SetUp roughly in reverse: the standard-notes source is cleared and measuring
        // ended before the dialog library is unbound and the temp directory removed.
        set_standard_notes_source(nullptr);
        kanplug_test::end_measuring();
        load_active_list();
        unbind_dialog_library();
        kanplug_test::remove_tree(dir);
    }

    // One measurement in the active list; its reference.
    void measure(const std::wstring& name, const std::wstring& description, const std::wstring& type,
                 ads_name ref)
    {
        // Static, so block names stay unique across all tests in the run, not only within one
        // test.
        static int counter = 0;
        // A 4 by 3 rectangle, matching the formula and value written below (4 * 3 = 12).
        ads_point pts[4] = {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0}};
        begin_measurement_block(L"tiv_test" + std::to_wstring(++counter), pts[0], layer);
        // An ASSERT here returns only from this helper; the calling test goes on with whatever ref
        // holds.
        ASSERT_EQ(add_outline_polyline(pts, 4, true, layer.c_str()), RTNORM);
        measurement_texts t;
        t.name = name;
        t.description = description;
        t.formula = L"(4.0000000000)*(3.0000000000)";
        t.value = L"12.0000000000";
        t.type_code = type;
        ASSERT_EQ(write_measurement(pts[0], pts[0], t, ref), RTNORM);
    }
    std::vector<Param> notes_of(const ads_name ref, bool with_standard = false)
    {
        ads_name d;
        open_notes_dictionary(d);
        // with_standard asks for the stored note merged with the standard notes of the
        // measurement's type; the chain is converted and freed here.
        object_node* list = read_measurement_notes(d, ref, with_standard);
        std::vector<Param> p = params_of(list);
        if (list)
            dialog().del_obj_list(list);
        return p;
    }
    void write_notes(const ads_name ref, const std::vector<Param>& params)
    {
        ads_name d;
        open_notes_dictionary(d);
        object_node* list = make_list(params);
        // Expects 0 for a note written with parameters; removal through a null list returns 1, as
        // tested further down.
        EXPECT_EQ(write_measurement_notes(d, ref, list), 0);
        dialog().del_obj_list(list);
    }
    std::wstring list_of(const ads_name ref)
    {
        measurement_record r;
        EXPECT_EQ(read_measurement_record(r, ref), RTNORM);
        // An empty list name means the measurement belongs to no list.
        return r.list_name;
    }
    std::vector<std::wstring> list_names()
    {
        std::vector<std::wstring> out;
        // The null-terminated name array comes back null when the drawing has no lists; the loop
        // copes with both, and the array is released either way.
        ACHAR** t = read_list_names();
        for (ACHAR** n = t; n && *n; ++n)
            out.push_back(*n);
        free_list_names(t);
        return out;
    }
    std::wstring handle_of(const ads_name ref)
    {
        resbuf* d = acdbEntGet(ref);
        // DXF group 5 is the entity handle, which survives saving and reopening while entity names
        // do not.
        std::wstring h = find_dxf_group(d, 5)->resval.rstring;
        acutRelRb(d);
        return h;
    }
    void find_by_handle(const std::wstring& handle, ads_name out) { ASSERT_EQ(acdbHandEnt(handle.c_str(), out), RTNORM); }
    void save_and_reload()
    {
        std::wstring err;
        // Saves the active drawing as DXF into the temp directory and opens that file again; later
        // lookups must go through handles.
        std::string path = dir + "/listy.dxf";
        ASSERT_TRUE(kanhost::save_document(kanhost::active_document(), path, &err)) << err.c_str();
        ASSERT_NE(kanhost::open_document(path, &err), nullptr) << err.c_str();
    }
    std::vector<std::wstring> texts_of_entry(const wchar_t* dict_name, const wchar_t* key, int code)
    {
        std::vector<std::wstring> out;
        xrecord_handle h;
        if (!kanplug_test::read_dictionary_entry(dict_name, key, h))
            return out;
        // Collects every string of the given group code from the xrecord chain, in order; a
        // missing entry gives an empty vector.
        for (const resbuf* rb = h.chain(); rb; rb = rb->rbnext)
            if (rb->restype == code)
                out.push_back(rb->resval.rstring);
        return out;
    }
    bool has_key(const std::wstring& key)
    {
        ads_name d;
        open_notes_dictionary(d);
        // Looks the key up directly in the notes dictionary, so the tests can check how shared
        // notes are keyed.
        resbuf* e = acdbDictSearch(d, key.c_str(), 0);
        acutRelRb(e);
        return e != nullptr;
    }
    std::vector<std::wstring> boxes()
    {
        std::vector<std::wstring> out;
        // The texts of the message boxes the host has shown so far.
        for (const auto& m : kanhost::message_boxes())
            out.push_back(m.text);
        return out;
    }

    std::wstring layer;
    std::string dir;
};

} // namespace

TEST_F(ListsAndNotes, ListsLiveInTheUnitsRecord)
{
    // A drawing that never had a list, nor any measurement.
    kanhost::new_document();
    // A drawing with no lists: choosing any name returns -2, a null name -1, and the empty name,
    // which stands for no list, succeeds.
    EXPECT_EQ(read_list_names(), nullptr);
    EXPECT_EQ(set_active_list(L"A"), -2);
    EXPECT_EQ(set_active_list(L""), 0);  // choosing "*" closes the dialog
    EXPECT_EQ(read_list_names(), nullptr);
    EXPECT_EQ(set_active_list(nullptr), -1);
    EXPECT_EQ(load_active_list(), -1);
    // Empty and null names are accepted without adding a list, as the following name check shows.
    EXPECT_EQ(add_list(L""), 0);
    EXPECT_EQ(add_list(nullptr), 0);
    ASSERT_EQ(add_list(L"DACH"), 0);
    EXPECT_EQ(list_names(), std::vector<std::wstring>{L"DACH"});
    // The duplicate check ignores case, so "Dach" against "DACH" shows a message box; the queued
    // "ok" answers it, and the call still returns 0 without adding.
    kanhost::input().push_line(L"ok");
    EXPECT_EQ(add_list(L"Dach"), 0);
    EXPECT_EQ(boxes(), std::vector<std::wstring>{L"Lista już istnieje!"});
    ASSERT_EQ(add_list(L"Ściany"), 0);
    // Once lists exist an unknown name gives -3; a name matching ignoring case is chosen, and
    // active_list returns it as given, "ŚCIANY", not as stored.
    EXPECT_EQ(set_active_list(L"nie ma"), -3);
    EXPECT_EQ(set_active_list(L"ŚCIANY"), 0);
    EXPECT_EQ(active_list(), L"ŚCIANY");
    // The record keeps the units' groups untouched beside the lists.
    units_record u;
    read_units_record(u);
    // The units record is written with a changed precision to show that the list groups and the
    // units' own groups coexist through save and reload.
    u.precision = 4;
    ASSERT_EQ(write_units_record(u), 0);
    save_and_reload();
    EXPECT_EQ(load_active_list(), 0);
    EXPECT_EQ(active_list(), L"ŚCIANY");
    EXPECT_EQ(list_names(), (std::vector<std::wstring>{L"DACH", L"Ściany"}));
    read_units_record(u);
    EXPECT_EQ(u.precision, 4);
    // Choosing the empty name clears the active list.
    EXPECT_EQ(set_active_list(L""), 0);
    EXPECT_EQ(active_list(), L"");
}

TEST_F(ListsAndNotes, RenamingTheActiveListCarriesEverythingOfIt)
{
    ASSERT_EQ(add_list(L"A"), 0);
    ASSERT_EQ(add_list(L"Inna"), 0);
    ASSERT_EQ(set_active_list(L"A"), 0);
    ads_name room, door, typed;
    measure(L"Pokój", L"parter", L"M", room);
    measure(L"Drzwi", L"parter", L"W", door);
    measure(L"Drzwi", L"parter", L"LPP", typed);
    write_notes(room, {{"Tynk", "gipsowy", "2*3", "6", "m2", 3}});
    write_notes(door, {{"Klamka", "", "1", "1", "szt"}});
    write_notes(typed, {{"Listwa", "", "5", "5", "m"}});
    EXPECT_TRUE(has_key(L"pmr_ntk-Drzwi-parter-A"));
    EXPECT_TRUE(has_key(L"pmr_ntk-LPP-Drzwi-parter-A"));
    // A notebook entry whose group 303 names list "a"; the rename below must rewrite it to "B"
    // even though the case differs.
    put_dictionary_entry(L"ntkpmrdct", L"pmr_ntk_A_3",
                         acutBuildList(2, L"pmr_ntk_A_3", 3, L"Wywóz", 303, L"a", 90, 1, 0));
    put_dictionary_entry(L"ntkpmrdct", L"pmr_ntk_Inna_1",
                         acutBuildList(2, L"pmr_ntk_Inna_1", 3, L"Inne", 303, L"Inna", 0));
    // Comments pair a text in 300 with its list in 301; only the 301 naming the renamed list
    // should change.
    put_dictionary_entry(L"commentpmrdct", L"pmr_comments",
                         acutBuildList(300, L"uwaga 1", 301, L"A", 300, L"uwaga 2", 301, L"Inna", 0));
    // Entity names become invalid after reopening, so handles are kept to find the three
    // measurements again.
    const std::wstring room_handle = handle_of(room), door_handle = handle_of(door), typed_handle = handle_of(typed);

    // The old name matches "A" ignoring case; because "A" is active, the active list becomes "B"
    // too.
    ASSERT_EQ(rename_list(L"a", L"B"), 0);
    EXPECT_EQ(list_names(), (std::vector<std::wstring>{L"B", L"Inna"}));
    EXPECT_EQ(active_list(), L"B");
    save_and_reload();
    EXPECT_EQ(load_active_list(), 0);
    EXPECT_EQ(active_list(), L"B");
    find_by_handle(room_handle, room);
    find_by_handle(door_handle, door);
    find_by_handle(typed_handle, typed);
    // Every measurement of the list carries the new name, and each kind of note key moves with it,
    // so the notes still read back.
    for (const ads_name* r : {&room, &door, &typed})
        EXPECT_EQ(list_of(*r), L"B");
    EXPECT_EQ(notes_of(room), (std::vector<Param>{{"Tynk", "gipsowy", "2*3", "6", "m2", 3}}));
    EXPECT_EQ(notes_of(door), (std::vector<Param>{{"Klamka", "", "1", "1", "szt"}}));
    EXPECT_EQ(notes_of(typed), (std::vector<Param>{{"Listwa", "", "5", "5", "m"}}));
    // The shared key built with the old list name no longer exists once the rename has moved it.
    EXPECT_FALSE(has_key(L"pmr_ntk-Drzwi-parter-A"));
    EXPECT_EQ(texts_of_entry(L"ntkpmrdct", L"pmr_ntk_A_3", 303), std::vector<std::wstring>{L"B"});
    EXPECT_EQ(texts_of_entry(L"ntkpmrdct", L"pmr_ntk_Inna_1", 303), std::vector<std::wstring>{L"Inna"});
    EXPECT_EQ(texts_of_entry(L"commentpmrdct", L"pmr_comments", 301),
              (std::vector<std::wstring>{L"B", L"Inna"}));
    EXPECT_EQ(texts_of_entry(L"commentpmrdct", L"pmr_comments", 300),
              (std::vector<std::wstring>{L"uwaga 1", L"uwaga 2"}));
}

TEST_F(ListsAndNotes, RenamingAndDeletingRefusals)
{
    ASSERT_EQ(add_list(L"A"), 0);
    ASSERT_EQ(add_list(L"B"), 0);
    ASSERT_EQ(set_active_list(L"B"), 0);
    struct Case {
        const wchar_t* what;
        std::function<int()> action;
        int result;
        const wchar_t* message;
    };
    // Each case must leave both lists and the active list untouched; a message is expected only
    // for the two missing names and the name clash, which ignores case ("b" against "B").
    const Case cases[] = {
        {L"no such list to rename", [] { return rename_list(L"X", L"Y"); }, -1, L"Lista nie istnieje!"},
        {L"no such list to delete", [] { return delete_list(L"X"); }, -1, L"Lista nie istnieje!"},
        {L"onto another list's name", [] { return rename_list(L"A", L"b"); }, -1, L"Lista już istnieje!"},
        {L"an empty new name does nothing", [] { return rename_list(L"A", L""); }, 0, nullptr},
        {L"an empty name to delete does nothing", [] { return delete_list(L""); }, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(winport::wide_to_utf8(c.what));
        // Boxes are cleared per case and "ok" is queued only when a box is expected, so a stray
        // box or missing one fails that case alone.
        kanhost::message_boxes().clear();
        if (c.message)
            kanhost::input().push_line(L"ok");
        EXPECT_EQ(c.action(), c.result);
        EXPECT_EQ(boxes(), c.message ? std::vector<std::wstring>{c.message} : std::vector<std::wstring>{});
        EXPECT_EQ(list_names(), (std::vector<std::wstring>{L"A", L"B"}));
        EXPECT_EQ(active_list(), L"B");
    }
    // Renaming a list that is not active leaves the active one; a change of
    // case only is a rename of the list itself.
    EXPECT_EQ(rename_list(L"A", L"a"), 0);
    EXPECT_EQ(list_names(), (std::vector<std::wstring>{L"a", L"B"}));
    EXPECT_EQ(active_list(), L"B");
}

TEST_F(ListsAndNotes, DeletingAListLeavesItsMeasurementsInNoListWithTheirNotes)
{
    ASSERT_EQ(add_list(L"A"), 0);
    ASSERT_EQ(set_active_list(L"A"), 0);
    ads_name door, room;
    measure(L"Drzwi", L"parter", L"W", door);
    measure(L"Pokój", L"", L"M", room);
    write_notes(door, {{"Klamka", "", "1", "1", "szt"}});
    write_notes(room, {{"Tynk", "", "1", "1", "m2"}});
    // Deleting the only list leaves no lists at all, clears the active list and moves its
    // measurements to no list.
    ASSERT_EQ(delete_list(L"A"), 0);
    EXPECT_EQ(read_list_names(), nullptr);
    EXPECT_EQ(active_list(), L"");
    EXPECT_EQ(list_of(door), L"");
    EXPECT_EQ(list_of(room), L"");
    // The shared note is rekeyed with an empty list name, ending in "-", and both notes still read
    // back.
    EXPECT_TRUE(has_key(L"pmr_ntk-Drzwi-parter-"));
    EXPECT_EQ(notes_of(door), (std::vector<Param>{{"Klamka", "", "1", "1", "szt"}}));
    EXPECT_EQ(notes_of(room), (std::vector<Param>{{"Tynk", "", "1", "1", "m2"}}));
}

TEST_F(ListsAndNotes, AListIsNotDeletedWhenItsSharedNoteWouldMergeWithAnother)
{
    ads_name outside, inside;
    // Created before any list exists, so its shared key has an empty list name.
    measure(L"Drzwi", L"parter", L"W", outside);  // no list
    write_notes(outside, {{"Próg", "", "1", "1", "szt"}});
    ASSERT_EQ(add_list(L"A"), 0);
    ASSERT_EQ(set_active_list(L"A"), 0);
    measure(L"Drzwi", L"parter", L"W", inside);
    write_notes(inside, {{"Klamka", "", "1", "1", "szt"}});
    kanhost::input().push_line(L"ok");
    // Deleting "A" would rekey the inside note onto the outside one's key, so the deletion is
    // refused with -1 and one message box, and nothing changes.
    EXPECT_EQ(delete_list(L"A"), -1);
    ASSERT_EQ(kanhost::message_boxes().size(), 1u);
    EXPECT_EQ(list_names(), std::vector<std::wstring>{L"A"});
    EXPECT_EQ(list_of(inside), L"A");
    EXPECT_EQ(notes_of(inside), (std::vector<Param>{{"Klamka", "", "1", "1", "szt"}}));
    EXPECT_EQ(notes_of(outside), (std::vector<Param>{{"Próg", "", "1", "1", "szt"}}));
}

TEST_F(ListsAndNotes, SharedNotesByTypeNameDescriptionAndList)
{
    ASSERT_EQ(add_list(L"A"), 0);
    ASSERT_EQ(add_list(L"B"), 0);
    ASSERT_EQ(set_active_list(L"A"), 0);
    ads_name w1, w2, typed, other_list;
    measure(L"Drzwi", L"parter", L"W", w1);
    measure(L"drzwi", L"parter", L"W", w2);
    measure(L"Drzwi", L"parter", L"LPP", typed);
    ASSERT_EQ(set_active_list(L"B"), 0);
    measure(L"Drzwi", L"parter", L"W", other_list);
    std::wstring key;
    // A shared key joins name, description and list, e.g. "Drzwi", "parter" and "A" give
    // "pmr_ntk-Drzwi-parter-A".
    ASSERT_EQ(note_key_of_measurement(w1, key), 0);
    EXPECT_EQ(key, L"pmr_ntk-Drzwi-parter-A");
    write_notes(w1, {{"Klamka", "", "1", "1", "szt"}});
    // The count of the same name shares it (keys ignore case) ...
    EXPECT_EQ(notes_of(w2), (std::vector<Param>{{"Klamka", "", "1", "1", "szt"}}));
    // ... the typed length of the same name and the count in list B do not.
    EXPECT_TRUE(notes_of(typed).empty());
    EXPECT_TRUE(notes_of(other_list).empty());
    // A note on the LPP measurement goes under its own key and leaves the count's shared note
    // unchanged.
    write_notes(typed, {{"Listwa", "", "5", "5", "m"}});
    EXPECT_EQ(notes_of(w1), (std::vector<Param>{{"Klamka", "", "1", "1", "szt"}}));
}

TEST_F(ListsAndNotes, NotesMergedWithTheStandardOnesAndReloaded)
{
    ads_name room, other;
    measure(L"Pokój", L"", L"M", room);
    measure(L"Pokój 2", L"", L"M", other);
    // No note: the standard ones alone.
    EXPECT_EQ(notes_of(room, true), (std::vector<Param>{{"Tynk", "cementowy", "1", "1", "m2"},
                                                        {"Malowanie", "", "2", "2", "m2"}}));
    EXPECT_TRUE(notes_of(room, false).empty());
    // "TYNK" matches the standard "Tynk" ignoring case; the second parameter has only empty texts
    // and flags -1 and must still survive the DXF round trip.
    write_notes(room, {{"TYNK", "gipsowy", "2*3", "6", "m2", 0x1f}, {"Okładzina", "", "", "", "", -1}});
    const std::wstring handle = handle_of(room);
    save_and_reload();
    ads_name d, reloaded;
    ASSERT_GE(open_notes_dictionary(d), 0);
    find_by_handle(handle, reloaded);
    object_node* list = read_measurement_notes(d, reloaded, true);
    std::vector<Param> p = params_of(list);
    // The stored note of the same name wins over the standard one; the
    // remaining standard one follows, numbered after the stored ones.
    EXPECT_EQ(p, (std::vector<Param>{{"TYNK", "gipsowy", "2*3", "6", "m2", 0x1f},
                                     {"Okładzina", "", "", "", "", -1},
                                     {"Malowanie", "", "2", "2", "m2"}}));
    std::vector<unsigned> kinds;
    for (const object_node* n = list; n; n = n->next)
        kinds.push_back(n->kind);
    // Kinds are renumbered in the merged order: the two stored notes take 1 and 2, so the
    // remaining standard note gets 3.
    EXPECT_EQ(kinds, (std::vector<unsigned>{1, 2, 3}));
    dialog().del_obj_list(list);
    // A null list removes the note.
    EXPECT_EQ(write_measurement_notes(d, reloaded, nullptr), 1);
    EXPECT_FALSE(has_measurement_notes(d, reloaded));
    EXPECT_EQ(write_measurement_notes(d, nullptr, nullptr), -1);
}

TEST_F(ListsAndNotes, TheActiveListFollowsTheDrawing)
{
    // The event manager is reset, created and deleted inside the test so that document switching
    // swaps the active list and no manager is left for later tests.
    reset_event_manager_for_tests();
    ASSERT_EQ(create_event_manager(), RTNORM);
    AcApDocument* first = kanhost::active_document();
    ASSERT_EQ(add_list(L"Parter"), 0);
    ASSERT_EQ(set_active_list(L"Parter"), 0);
    AcApDocument* second = kanhost::new_document();
    ASSERT_EQ(add_list(L"Dach"), 0);
    ASSERT_EQ(set_active_list(L"Dach"), 0);
    // Activating each drawing in turn must bring back the list chosen in it.
    acDocManagerPtr()->activateDocument(first);
    EXPECT_EQ(active_list(), L"Parter");
    acDocManagerPtr()->activateDocument(second);
    EXPECT_EQ(active_list(), L"Dach");
    // A measurement goes into the active list of its drawing.
    ads_name ref;
    // The second drawing needs its own measurement layer before measure can place a block there.
    ASSERT_EQ(prepare_measurement_layer(2), 0);
    layer = current_measurement_layer();
    measure(L"Pokrycie", L"", L"M", ref);
    EXPECT_EQ(list_of(ref), L"Dach");
    // A new drawing has no lists, so nothing is active.
    kanhost::new_document();
    EXPECT_EQ(active_list(), L"");
    delete_event_manager();
    reset_event_manager_for_tests();
}

// The lists command in the host program, its dialog answered by the script.
TEST(ListsCommand, AddChooseRenameAndDeleteThroughTheDialogInAScript)
{
    // Runs the host program as a separate process on a script that drives the lists dialog, then
    // opens the saved result.
    const std::string dir = kanplug_test::make_temp_dir("kanplug_lists_e2e");
    // One host command or dialog step per line: lists are added, one is chosen, renamed, a rename
    // clashing ignoring case is answered with a message box, and one is deleted before saving as
    // wynik.dxf.
    kanplug_test::write_file(dir + "/lists.scr", R"(tiv_lists
form Tf_lists
expect-index l_lst -1
set t_new "Parter"
click b_dod
form Tf_lists
set t_new "Dach"
click b_dod
form Tf_lists
set t_new "dach"
click b_dod
select l_lst "Parter"
click b_wyb
tiv_lists
form Tf_lists
expect-text l_lst "Parter"
set t_new "Piętro 1"
click b_ed
form Tf_lists
expect-text l_lst "Piętro 1"
select l_lst "Dach"
set t_new "piętro 1"
click b_ed
msgbox ok "Lista o podanej nazwie już istnieje."
click b_us
form Tf_lists
expect-text l_lst "*"
close
_SAVEAS wynik.dxf
)");
    // XDG_CONFIG_HOME points into the temp directory so the host's settings come from there;
    // output goes to files shown on failure.
    std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' '" KANHOST_PROGRAM
                      "' --load kanplug --script lists.scr >out.txt 2>err.txt";
    int st = std::system(cmd.c_str());
    ASSERT_EQ(st, 0) << kanplug_test::read_file(dir + "/out.txt") << kanplug_test::read_file(dir + "/err.txt");

    // Resets the in-process host before opening the file the subprocess wrote.
    kanhost::reset_host();
    std::wstring err;
    ASSERT_NE(kanhost::open_document(dir + "/wynik.dxf", &err), nullptr) << err.c_str();
    ACHAR** names = read_list_names();
    ASSERT_NE(names, nullptr);
    // Exactly one list is left, the renamed one.
    EXPECT_STREQ(names[0], L"Piętro 1");
    EXPECT_EQ(names[1], nullptr);
    free_list_names(names);
    // After a deletion no list is active.
    EXPECT_EQ(load_active_list(), 0);
    EXPECT_EQ(active_list(), L"");
    kanhost::reset_host();
    kanplug_test::remove_tree(dir);
}

TEST_F(ListsAndNotes, ANoteOfOnlyLeftOutParametersIsAnEmptyEntry)
{
    ads_name room, d;
    measure(L"Pokój", L"", L"M", room);
    ASSERT_GE(open_notes_dictionary(d), 0);
    object_node* list = make_list({{"Tynk", "", "1", "1", "m2"}});
    // A kind of all bits set marks the parameter as left out, so the note is written as an entry
    // with no parameters.
    list->kind = static_cast<std::uint32_t>(-1);
    EXPECT_EQ(write_measurement_notes(d, room, list), 0);
    dialog().del_obj_list(list);
    // The entry exists yet holds no parameters, so the plain read is empty.
    EXPECT_TRUE(has_measurement_notes(d, room));
    EXPECT_TRUE(notes_of(room).empty());
    // With the standard notes it reads as those alone.
    EXPECT_EQ(notes_of(room, true).size(), 2u);
}

TEST_F(ListsAndNotes, TickWordsAndSharedNotes)
{
    ASSERT_EQ(add_list(L"A"), 0);
    ASSERT_EQ(set_active_list(L"A"), 0);
    ads_name room, w1, w2, typed, d;
    measure(L"Pokój", L"", L"M", room);
    measure(L"Drzwi", L"parter", L"W", w1);
    measure(L"DRZWI", L"Parter", L"W", w2);
    measure(L"Drzwi", L"parter", L"LPP", typed);
    ASSERT_GE(open_notes_dictionary(d), 0);
    // Only the count with a description is a sharer here; the room and the LPP measurement are
    // not.
    EXPECT_FALSE(is_shared_note(d, room));
    EXPECT_TRUE(is_shared_note(d, w1));
    EXPECT_FALSE(is_shared_note(d, typed));  // another type is not a sharer
    ads_name ss;
    // read_note_flags works on a selection set, built here holding the room alone.
    ASSERT_EQ(acedSSAdd(room, nullptr, ss), RTNORM);
    int tick = 7;
    // The tick starts at 7 so the test can see it overwritten; -1 means no entry for the room.
    EXPECT_EQ(read_note_flags(d, ss, tick), 0);
    EXPECT_EQ(tick, -1);
    // A tick where none is stored says what no tick word says: no entry.
    EXPECT_EQ(write_note_flag(d, room, 1), 0);
    read_note_flags(d, ss, tick);
    EXPECT_EQ(tick, -1);
    // An untick makes an entry of the tick word alone, read as no
    // parameters.
    EXPECT_EQ(write_note_flag(d, room, 0), 0);
    read_note_flags(d, ss, tick);
    EXPECT_EQ(tick, 0);
    EXPECT_TRUE(notes_of(room).empty());
    // Beside parameters it is replaced in place; a new note keeps it.
    write_notes(room, {{"Tynk", "", "1", "1", "m2"}});
    read_note_flags(d, ss, tick);
    EXPECT_EQ(tick, 0);
    // A tick beside parameters replaces the tick in place and leaves the parameters as they were.
    EXPECT_EQ(write_note_flag(d, room, 1), 0);
    read_note_flags(d, ss, tick);
    EXPECT_EQ(tick, 1);
    EXPECT_EQ(notes_of(room), (std::vector<Param>{{"Tynk", "", "1", "1", "m2"}}));
    acedSSFree(ss);
}

TEST_F(ListsAndNotes, NotesFromChildItemsReadBackWithoutFlags)
{
    ads_name room, d;
    measure(L"Pokój", L"", L"M", room);
    ASSERT_GE(open_notes_dictionary(d), 0);
    write_notes(room, {{"Stary", "", "1", "1", "m2", 5}});
    // The strings own the CP1250 texts and must outlive the write below, since the records point
    // into them through data().
    std::string texts[2][5] = {{"Tynk", "gipsowy", "2*3", "6", "m2"}, {winport::utf8_to_cp1250("Gładź"), "", "", "", ""}};
    // Two records chained by hand through next and previous; both carry flags 31, yet the notes
    // read back with -1, as the expected values show.
    object_record items[2] = {};
    for (int i = 0; i < 2; ++i) {
        items[i].flags = 31;
        items[i].name = texts[i][0].data();
        items[i].description = texts[i][1].data();
        items[i].formula = texts[i][2].data();
        items[i].value = texts[i][3].data();
        items[i].unit = texts[i][4].data();
    }
    items[0].next = &items[1];
    items[1].previous = &items[0];
    // The record notes replace the earlier "Stary" note; a null record list then removes the note
    // and returns 1.
    EXPECT_EQ(write_record_notes(d, room, items), 0);
    EXPECT_EQ(notes_of(room), (std::vector<Param>{{"Tynk", "gipsowy", "2*3", "6", "m2"}, {"Gładź", "", "", "", ""}}));
    EXPECT_EQ(write_record_notes(d, room, nullptr), 1);
    EXPECT_FALSE(has_measurement_notes(d, room));
}

TEST_F(ListsAndNotes, CopiesTakeTheNoteAndErasedMeasurementsLeaveNoneBehind)
{
    reset_event_manager_for_tests();
    ASSERT_EQ(create_event_manager(), RTNORM);
    // The database reactor is attached so copying and erasing measurements update the notes
    // dictionary.
    attach_database_reactor();
    ads_name room, door, twin, d;
    measure(L"Pokój", L"", L"M", room);
    measure(L"Drzwi", L"parter", L"W", door);
    measure(L"Drzwi", L"parter", L"W", twin);
    write_notes(room, {{"Tynk", "", "1", "1", "m2"}});
    write_notes(door, {{"Klamka", "", "1", "1", "szt"}});
    ads_point from = {0, 0, 0}, to = {10, 0, 0};
    // The empty string ends the selection; the copy is moved 10 units along x and found as the
    // last entity.
    ASSERT_EQ(acedCommand(RTSTR, L"_COPY", RTENAME, room, RTSTR, L"", RT3DPOINT, from, RT3DPOINT, to, RTNONE),
              RTNORM);
    ads_name copy;
    ASSERT_EQ(acdbEntLast(copy), RTNORM);
    ASSERT_FALSE(ads_name_equal(copy, room));
    EXPECT_EQ(notes_of(copy), (std::vector<Param>{{"Tynk", "", "1", "1", "m2"}}));
    ASSERT_GE(open_notes_dictionary(d), 0);
    // Erasing the original removes its note while the copy keeps its own.
    acdbEntDel(room);
    EXPECT_FALSE(has_measurement_notes(d, room));
    EXPECT_EQ(notes_of(copy), (std::vector<Param>{{"Tynk", "", "1", "1", "m2"}}));
    // The shared note stays while one of its measurements is left.
    acdbEntDel(door);
    EXPECT_EQ(notes_of(twin), (std::vector<Param>{{"Klamka", "", "1", "1", "szt"}}));
    acdbEntDel(twin);
    // After the last door in the shared note is erased, the key with an empty list name is gone,
    // since no list is active in this drawing.
    EXPECT_FALSE(has_key(L"pmr_ntk-Drzwi-parter-"));
    delete_event_manager();
    reset_event_manager_for_tests();
}
