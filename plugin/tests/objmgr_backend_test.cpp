// The object manager's rows: gathered from drawings made here, merged,
// filtered, written back and read back, without any dialog.
#include "model/blocks.h"
#include "spine/dialog_library.h"
#include "model/drawing.h"
#include "drawing_fixture.h"
#include "model/layers.h"
#include "lists/lists.h"
#include "model/measurement.h"
#include "lists/notes.h"
#include "managers/objmgr_backend.h"
#include "spine/settings.h"
#include "spine/units_record.h"

#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"
#include "winport/cp1250.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kanplug;

namespace {

std::string utf8(const std::wstring& w) { return winport::wide_to_utf8(w); }

// One measurement's texts with the block that holds it and the list it is written to; an empty
// list means none.
struct measured {
    std::wstring block, name, description, type_code, formula, value, list;
};

class ObjmgrBackend : public ::testing::Test {
protected:
    // Two decimals and a multiplier of 1 make collect_rows show 12.0000000000 as 12.00 in the
    // tests below.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kanplug_test::start_plugin(KANPLUG_DIALOG_LIBRARY));
        ASSERT_NE(dialog().add_obj, nullptr);
        kanplug_test::start_measuring();
        kanhost::new_document();
        ASSERT_EQ(prepare_measurement_layer(2), 0);
        layer = current_measurement_layer();
        load_active_list();
        ASSERT_EQ(add_list(L"Parter"), 0);
        ASSERT_EQ(add_list(L"Dach"), 0);
        units.unit_name = L"m";
        units.multiplier = 1.0;
        units.precision = 2;
    }
    void TearDown() override
    {
        set_objmgr_dialog(nullptr);
        kanplug_test::end_measuring();
        load_active_list();
        unbind_dialog_library();
    }

    // A measurement block of its own at x in the list given.
    void measure(const measured& m, double x, ads_name ref)
    {
        // The list is made active first because write_measurement stores the measurement in the
        // active list; "" leaves it in none.
        ASSERT_EQ(set_active_list(m.list.c_str()), 0);
        ads_point pts[4] = {{x, 0, 0}, {x + 4, 0, 0}, {x + 4, 3, 0}, {x, 3, 0}};
        ads_point label = {x + 1, 1, 0};
        ASSERT_EQ(begin_measurement_block(m.block, pts[0], layer), 0);
        ASSERT_EQ(add_outline_polyline(pts, 4, true, layer.c_str()), RTNORM);
        measurement_texts t;
        t.name = m.name;
        t.description = m.description;
        t.formula = m.formula;
        t.value = m.value;
        t.type_code = m.type_code;
        ASSERT_EQ(write_measurement(pts[0], label, t, ref), RTNORM);
        // Remembered so that copy_last can insert the same block again with identical texts.
        last = m;
    }
    // One more reference of the block measured last, with the same texts.
    void copy_last(double x)
    {
        ads_point at = {x, 0, 0}, label = {x + 1, 1, 0};
        // A block is opened under a throwaway name, and then last.block is inserted, so the new
        // reference shares the first one's block definition.
        ASSERT_EQ(begin_measurement_block(L"tiv_unused", at, layer), 0);
        ASSERT_EQ(insert_measurement_block(last.block, at, layer), RTNORM);
        measurement_texts t;
        t.name = last.name;
        t.description = last.description;
        t.formula = last.formula;
        t.value = last.value;
        t.type_code = last.type_code;
        ASSERT_EQ(make_measurement_attributes(label, t), 1);
        ASSERT_EQ(end_attributes(), RTNORM);
    }
    // The flags passed to add_obj are overwritten, so the stored flags are the ones given here.
    void add_note(const ads_name ref, const char* name, const char* formula, int flags)
    {
        ads_name notes;
        ASSERT_GE(open_notes_dictionary(notes), 0);
        // The arguments "opis", "6" and "m2" are the same for every note; only name, formula and
        // flags vary.
        object_node* params = dialog().add_obj(nullptr, 1, name, "opis", formula, "6", "m2", nullptr, 3, nullptr);
        params->flags = flags;
        ASSERT_EQ(write_measurement_notes(notes, ref, params), 0);
        dialog().del_obj_list(params);
    }
    // Uses the fixture's units, which a test may change before calling.
    objmgr_rows rows()
    {
        objmgr_rows out;
        collect_rows(out, units);
        return out;
    }
    // Every measurement of the drawing as it reads back now.
    std::vector<measurement_record> stored() { return kanplug_test::stored_measurements(); }
    // The names and flags of the measurement's stored parameters.
    std::vector<std::pair<std::string, int>> stored_notes(const ads_name ref)
    {
        std::vector<std::pair<std::string, int>> out;
        ads_name notes;
        open_notes_dictionary(notes);
        object_node* list = read_measurement_notes(notes, ref, false);
        for (const object_node* n = list; n; n = n->next)
            out.emplace_back(winport::cp1250_to_utf8(n->name ? n->name : ""), n->flags);
        if (list)
            dialog().del_obj_list(list);
        return out;
    }

    std::wstring layer;
    units_record units;
    measured last;
};

// Tags map to their place in the attribute order whatever their case. A near miss such as
// att_wart, an empty string and a null pointer all give -1.
TEST(ObjmgrTags, IndexFollowsTheAttributeOrderIgnoringCase)
{
    const std::pair<const wchar_t*, int> cases[] = {
        {L"att_nazwa", 0}, {L"ATT_OPIS", 1}, {L"att_wartosc_wysw", 2}, {L"Att_Profil", 3}, {L"att_typ", 4},
        {L"att_wzor", 5},  {L"att_list", 6}, {L"att_wartosc", 7},      {L"att_wart", -1},  {L"", -1},
        {nullptr, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(attribute_tag_index(c.first), c.second) << (c.first ? utf8(c.first) : "null");
}

// 1002 characters come out whole, so the formatting grows past its first buffer instead of cutting
// the text.
TEST(ObjmgrFormat, TextsLongerThanTheFirstBufferComeOutWhole)
{
    const std::wstring long_name(1000, L'x');
    EXPECT_EQ(format_wstring(L"%d.%d", 3, 12), L"3.12");
    EXPECT_EQ(format_wstring(L"<%ls>", long_name.c_str()), L"<" + long_name + L">");
}

// X is in no list and is still gathered. Block names sort descending: tiv_x, tiv_w, tiv_d, tiv_a.
TEST_F(ObjmgrBackend, RowsOfEveryListAreGatheredWithDisplayFormulaValueAndUnit)
{
    ads_name a, d, w, bad;
    measure({L"tiv_a", L"A", L"opis A", L"M", L"(4.0000000000)*(3.0000000000)", L"12.0000000000", L"Parter"}, 0, a);
    // The expected row shows the part after GDZIE moved in front with a ';', and "/@2" shown as
    // "/2.00".
    measure({L"tiv_d", L"D", L"opis D", L"P", L"sqrt(p*(p-3)*(p-4)*(p-5)) GDZIE p=(3+4+5)/@2", L"6.0000000000",
             L"Dach"},
            10, d);
    measure({L"tiv_w", L"W1", L"", L"W", L"1.0000000000", L"1.0000000000", L"Dach"}, 20, w);
    measure({L"tiv_x", L"X", L"", L"L", L"2*(", L"7.4567000000", L""}, 30, bad);
    // Only A gets a note; the others must come back with no parameters.
    add_note(a, "tynk", "2*3", 3);
    objmgr_rows r = rows();
    ASSERT_EQ(r.size(), 4u);
    // Sorted by block name, descending.
    EXPECT_EQ(r[0].block_name, L"tiv_x");
    EXPECT_EQ(r[1].block_name, L"tiv_w");
    EXPECT_EQ(r[2].block_name, L"tiv_d");
    EXPECT_EQ(r[3].block_name, L"tiv_a");

    struct expected {
        const wchar_t *name, *list, *type, *formula, *value, *unit;
    } const want[] = {
        // A formula that does not evaluate shows the stored value.
        {L"X", L"", L"L", L"2.00*(", L"7.46", L"m"},
        // Counts show no decimals.
        {L"W1", L"Dach", L"W", L"1", L"1", L"szt."},
        {L"D", L"Dach", L"P", L"p=(3.00+4.00+5.00)/2.00;sqrt(p*(p-3.00)*(p-4.00)*(p-5.00))", L"6.00", L"m2"},
        {L"A", L"Parter", L"M", L"(4.00)*(3.00)", L"12.00", L"m2"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(utf8(want[i].name));
        EXPECT_EQ(r[i].name, want[i].name);
        EXPECT_EQ(r[i].list, want[i].list);
        EXPECT_EQ(r[i].type_code, want[i].type);
        EXPECT_EQ(r[i].formula, want[i].formula);
        EXPECT_EQ(r[i].value, want[i].value);
        EXPECT_EQ(r[i].unit, want[i].unit);
        EXPECT_FALSE(r[i].handle.empty());
        EXPECT_FALSE(r[i].note_key.empty());
        // A block referenced once has set_mark 0.
        EXPECT_EQ(r[i].set_mark, 0);
    }
    // r[3] is A because of the descending order.
    ASSERT_EQ(r[3].parameters.size(), 1u);
    EXPECT_EQ(r[3].parameters[0].name, L"tynk");
    EXPECT_EQ(r[3].parameters[0].formula, L"2*3");
    EXPECT_EQ(r[3].parameters[0].flags, 3);
    EXPECT_EQ(r[3].description, L"opis A");
}

// r[0] is tiv_p. Each side in its product is scaled once (400 × 0.01 = 4, 300 × 0.01 = 3). The
// plain number of tiv_m and both values are scaled by the square (120000 × 0.0001 = 12).
TEST_F(ObjmgrBackend, UnitFactorRescalesTheDisplayFormula)
{
    ads_name a;
    // Sides enter a rectangle's formula once, a polygon's numbers are areas.
    measure({L"tiv_p", L"P", L"", L"P", L"(400.0000000000)*(300.0000000000)", L"120000.0000000000", L""}, 0, a);
    measure({L"tiv_m", L"M", L"", L"M", L"120000.0000000000", L"120000.0000000000", L""}, 10, a);
    units.multiplier = 0.01;
    units.unit_name = L"m";
    objmgr_rows r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].formula, L"(4.00)*(3.00)");
    EXPECT_EQ(r[0].value, L"12.00");
    EXPECT_EQ(r[0].unit, L"m2");
    EXPECT_EQ(r[1].formula, L"12.00");
    EXPECT_EQ(r[1].value, L"12.00");
}

// Three references to tiv_a, at x = 0, 10 and 20, make one row with set_mark 1. Its formula is the
// three formulas joined by '+', and its value is the sum, 3 × 12 = 36, shown with ten decimals
// rather than two.
TEST_F(ObjmgrBackend, CopiesOfOneBlockMakeOneRowAndGoTogether)
{
    ads_name a, b;
    measure({L"tiv_b", L"B", L"", L"M", L"(1.0000000000)*(2.0000000000)", L"2.0000000000", L"Parter"}, 40, b);
    measure({L"tiv_a", L"A", L"", L"M", L"(4.0000000000)*(3.0000000000)", L"12.0000000000", L"Parter"}, 0, a);
    copy_last(10);
    copy_last(20);
    objmgr_rows r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].name, L"B");
    EXPECT_EQ(r[1].name, L"A");
    EXPECT_EQ(r[1].set_mark, 1);
    EXPECT_EQ(r[1].references().size(), 3u);
    EXPECT_EQ(r[1].formula, L"(4.00)*(3.00)+(4.00)*(3.00)+(4.00)*(3.00)");
    EXPECT_EQ(r[1].value, L"36.0000000000");

    // A copy holds a set of its own: destroying it leaves the original's.
    {
        objmgr_row copy = r[1];
        EXPECT_EQ(copy.set_mark, 1);
        EXPECT_FALSE(copy.entities[0] == r[1].entities[0] && copy.entities[1] == r[1].entities[1]);
        EXPECT_EQ(copy.references(), r[1].references());
    }
    EXPECT_EQ(r[1].references().size(), 3u);

    // Deleting the one row removes all three references, and B alone remains.
    r[1].deleted = 1;
    apply_rows(r);
    std::vector<measurement_record> left = stored();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].name, L"B");
}

// Two references of a count add up to 2 with no decimals, like its formula 1+1.
TEST_F(ObjmgrBackend, CountedCopiesAddUpWithoutDecimals)
{
    ads_name w;
    measure({L"tiv_w", L"W1", L"", L"W", L"1", L"1", L""}, 0, w);
    copy_last(5);
    objmgr_rows r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].formula, L"1+1");
    EXPECT_EQ(r[0].value, L"2");
}

// Every row is edited, but only r[1], which is A in the descending order, is marked. So B keeps
// all its texts, and A's formula and value stay as stored.
TEST_F(ObjmgrBackend, ChangedRowsWriteTheirTextsOnlyWhenMarked)
{
    ads_name a, b;
    measure({L"tiv_a", L"A", L"opis A", L"M", L"(4.0000000000)*(3.0000000000)", L"12.0000000000", L"Parter"}, 0, a);
    measure({L"tiv_b", L"B", L"opis B", L"M", L"(1.0000000000)*(2.0000000000)", L"2.0000000000", L"Parter"}, 10, b);
    objmgr_rows r = rows();
    ASSERT_EQ(r.size(), 2u);
    for (objmgr_row& row : r) {
        row.name += L"2";
        row.description = L"nowy";
        row.list = L"Dach";
        row.formula = L"99";
        row.value = L"99";
    }
    r[1].changed = 1;  // A only
    apply_rows(r);
    std::vector<measurement_record> now = stored();
    ASSERT_EQ(now.size(), 2u);
    for (const measurement_record& m : now) {
        if (m.name == L"A2") {
            EXPECT_EQ(m.description, L"nowy");
            EXPECT_EQ(m.list_name, L"Dach");
            // Formula and value edits never reach the drawing.
            EXPECT_EQ(m.formula, L"(4.0000000000)*(3.0000000000)");
            EXPECT_EQ(m.value, L"12.0000000000");
        } else {
            EXPECT_EQ(m.name, L"B");
            EXPECT_EQ(m.description, L"opis B");
            EXPECT_EQ(m.list_name, L"Parter");
        }
    }
}

// r[0] is B and r[1] is A. A ends with only "nowy", whose flags read back as -1 from a default
// objmgr_entry. The added "skreślony", deleted before writing, never reaches the note.
TEST_F(ObjmgrBackend, NotesAreRewrittenOnlyWhenTheParametersChanged)
{
    ads_name a, b;
    measure({L"tiv_a", L"A", L"", L"M", L"(4.0000000000)*(3.0000000000)", L"12.0000000000", L"Parter"}, 0, a);
    add_note(a, "tynk", "2*3", 3);
    measure({L"tiv_b", L"B", L"", L"M", L"(1.0000000000)*(2.0000000000)", L"2.0000000000", L"Parter"}, 10, b);
    add_note(b, "farba", "1", 5);
    objmgr_rows r = rows();
    ASSERT_EQ(r.size(), 2u);
    objmgr_row& rb = r[0];
    objmgr_row& ra = r[1];
    ASSERT_EQ(ra.name, L"A");
    // A: its parameter goes, two new ones come, the second deleted again.
    ra.parameters[0].deleted = 1;
    objmgr_entry added;
    added.name = L"nowy";
    added.formula = L"2";
    ra.parameters.push_back(added);
    added.name = L"skreślony";
    added.deleted = 1;
    ra.parameters.push_back(added);
    ra.parameters_changed = 1;
    // B: edited in place but not marked: its entry stays as stored.
    rb.parameters[0].name = L"inna";
    apply_rows(r);
    EXPECT_EQ(stored_notes(a), (std::vector<std::pair<std::string, int>>{{"nowy", -1}}));
    EXPECT_EQ(stored_notes(b), (std::vector<std::pair<std::string, int>>{{"farba", 5}}));

    // Every parameter deleted: no entry is left.
    objmgr_rows again = rows();
    again[1].parameters[0].deleted = 1;
    again[1].parameters_changed = 1;
    apply_rows(again);
    ads_name notes;
    open_notes_dictionary(notes);
    EXPECT_FALSE(has_measurement_notes(notes, a));
}

// A row is both deleted and given a changed parameter. The deletion wins: no record remains and
// the key read earlier finds nothing in the notes dictionary.
TEST_F(ObjmgrBackend, ADeletedRowLeavesNoNoteBehind)
{
    ads_name a;
    measure({L"tiv_a", L"A", L"", L"M", L"(4.0000000000)*(3.0000000000)", L"12.0000000000", L"Parter"}, 0, a);
    objmgr_rows r = rows();
    // Read before apply_rows, since the row's reference is gone afterwards.
    const std::wstring key = r[0].note_key;
    objmgr_entry p;
    p.name = L"tynk";
    r[0].parameters.push_back(p);
    r[0].parameters_changed = 1;
    r[0].deleted = 1;
    apply_rows(r);
    EXPECT_TRUE(stored().empty());
    ads_name notes;
    open_notes_dictionary(notes);
    resbuf* found = acdbDictSearch(notes, key.c_str(), 0);
    EXPECT_EQ(found, nullptr);
    acutRelRb(found);
}

TEST_F(ObjmgrBackend, AReferenceWithoutAttributesReadsEmpty)
{
    ads_name a, c, bare;
    measure({L"tiv_a", L"A", L"", L"M", L"1", L"1", L""}, 0, a);
    ads_point at = {5, 5, 0};
    // A bare INSERT of tiv_a, with no attributes, as the block's second reference.
    resbuf* data = acutBuildList(RTDXF0, L"INSERT", 8, layer.c_str(), 2, L"tiv_a", 10, at, 0);
    ASSERT_EQ(acdbEntMake(data), RTNORM);
    acutRelRb(data);
    ASSERT_EQ(acdbEntLast(bare), RTNORM);
    // C is measured after the bare reference, so a failure on the bare one does not affect later
    // reads.
    measure({L"tiv_c", L"C", L"", L"M", L"1", L"1", L""}, 10, c);
    objmgr_row row;
    // read_row returns -1 for the bare reference, with the name empty and the block name still
    // filled in.
    EXPECT_EQ(read_row(bare, row), -1);
    EXPECT_EQ(row.name, L"");
    EXPECT_EQ(row.block_name, L"tiv_a");
    objmgr_row good;
    EXPECT_EQ(read_row(c, good), 0);
    EXPECT_EQ(good.name, L"C");
}

TEST_F(ObjmgrBackend, ListChoicesAndTheFilter)
{
    std::vector<std::wstring> choices;
    // A null target gives -1. Otherwise "*" comes first, then the lists in the order they were
    // added.
    EXPECT_EQ(read_list_choices(nullptr), -1);
    EXPECT_EQ(read_list_choices(&choices), 0);
    EXPECT_EQ(choices, (std::vector<std::wstring>{L"*", L"Parter", L"Dach"}));

    objmgr_row row;
    row.list = L"Parter";
    // "*" shows every row not deleted. A list name must match exactly, case included. A deleted
    // row is never shown.
    const struct {
        const wchar_t* choice;
        bool deleted, shown;
    } cases[] = {
        {L"*", false, true},       {L"Parter", false, true}, {L"parter", false, false},
        {L"Dach", false, false},   {L"*", true, false},      {L"Parter", true, false},
    };
    for (const auto& c : cases) {
        row.deleted = c.deleted;
        EXPECT_EQ(row_shown(row, c.choice), c.shown) << utf8(c.choice) << " deleted " << c.deleted;
    }
}

// What the stand-in dialog does: choose a list and see the rows.
std::wstring g_choice;
std::size_t g_rows_seen = 0;
std::vector<std::wstring> g_choices_seen;
// Records what the command passed in, and sets chosen_list only when g_choice is not empty, so the
// last case leaves it as the command prepared it. It returns true each time.
bool choosing_dialog(objmgr_session& s)
{
    g_rows_seen = s.rows.size();
    g_choices_seen = s.list_choices;
    if (!g_choice.empty())
        s.chosen_list = g_choice;
    return true;
}

// "*" clears the active list, a list's name makes it active, and no choice keeps the starting
// list. Both measurements and all three choices reach the dialog whichever list was active at the
// start.
TEST_F(ObjmgrBackend, TheChosenListBecomesActiveWhicheverWayTheDialogCloses)
{
    ads_name a, d;
    measure({L"tiv_a", L"A", L"", L"M", L"1", L"1", L"Parter"}, 0, a);
    measure({L"tiv_d", L"D", L"", L"M", L"1", L"1", L"Dach"}, 10, d);
    set_objmgr_dialog(&choosing_dialog);
    const struct {
        const wchar_t *start, *chosen, *active;
    } cases[] = {
        {L"Parter", L"*", L""},
        {L"", L"Dach", L"Dach"},
        {L"Parter", L"", L"Parter"},  // nothing chosen
    };
    for (const auto& c : cases) {
        ASSERT_EQ(set_active_list(c.start), 0);
        g_choice = c.chosen;
        EXPECT_EQ(object_manager_command(), 0);
        EXPECT_EQ(active_list(), c.active) << utf8(c.start) << " -> " << utf8(c.chosen);
        // Every list's measurements reach the dialog.
        EXPECT_EQ(g_rows_seen, 2u);
        EXPECT_EQ(g_choices_seen.size(), 3u);
    }
}

// No dialog hook is set here, since TearDown resets it after each test. The command still returns
// 0 and reports that the object manager is unavailable in one line of output.
TEST_F(ObjmgrBackend, WithoutTheDialogTheCommandSaysSoInOneLine)
{
    kanhost::output().clear();
    EXPECT_EQ(object_manager_command(), 0);
    const std::wstring out = kanhost::output().text();
    EXPECT_NE(out.find(L"Menedżer obiektów"), std::wstring::npos) << utf8(out);
}

} // namespace
