// TIV_OBJ_SHOW end to end: a drawing of measurements in two named lists
// made here, the kanhost program running the plug-in with a script that
// works the tree-grid object manager, and the saved drawing read back.
#include "model/blocks.h"
#include "spine/dialog_library.h"
#include "model/drawing.h"
#include "drawing_fixture.h"
#include "model/layers.h"
#include "lists/lists.h"
#include "model/measurement.h"
#include "lists/notes.h"
#include "export/object_records.h"
#include "managers/object_show.h"
#include "spine/settings.h"
#include "test_support.h"
#include "spine/units_record.h"

#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"
#include "winport/cp1250.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace kanplug;

namespace {

// One measurement as it reads back: description, list and its parameters'
// names with their flags.
struct Stored {
    std::string description;
    std::string list;
    std::vector<std::pair<std::string, int>> params;
    bool operator==(const Stored& o) const
    {
        return description == o.description && list == o.list && params == o.params;
    }
};

std::ostream& operator<<(std::ostream& out, const Stored& s)
{
    out << s.description << " [" << s.list << "]";
    for (const auto& p : s.params)
        out << " " << p.first << ":" << p.second;
    return out;
}

std::string utf8(const std::wstring& w) { return winport::wide_to_utf8(w); }

class ObjectShow : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = kanplug_test::make_temp_dir("kanplug_objshow");
        ASSERT_NO_FATAL_FAILURE(kanplug_test::start_plugin(KANPLUG_DIALOG_LIBRARY));
        ASSERT_NE(dialog().add_obj, nullptr);
        kanplug_test::start_measuring();
    }
    void TearDown() override
    {
        kanplug_test::end_measuring();
        load_active_list();
        unbind_dialog_library();
        kanplug_test::remove_tree(dir);
    }

    // A rectangle of 4 x 3 at x as a measurement of the active list.
    void measure(const std::wstring& name, double x, ads_name ref, bool blank = false)
    {
        static int counter = 0;
        ads_point pts[4] = {{x, 0, 0}, {x + 4, 0, 0}, {x + 4, 3, 0}, {x, 3, 0}};
        ads_point label = {x + 1, 1, 0};
        ASSERT_EQ(begin_measurement_block(L"tiv_show" + std::to_wstring(++counter), pts[0], layer), 0);
        ASSERT_EQ(add_outline_polyline(pts, 4, true, layer.c_str()), RTNORM);
        measurement_texts t;
        t.name = name;
        t.description = blank ? L"" : L"opis " + name;
        t.formula = blank ? L"" : L"(4.0000000000)*(3.0000000000)";
        t.value = L"12.0000000000";
        t.type_code = L"M";
        ASSERT_EQ(write_measurement(pts[0], label, t, ref), RTNORM);
    }

    // A, B and C (A with the parameter "tynk") and a blank one in "Parter"
    // at x = 0, 10, 20, 40; D in "Dach" at x = 30; the active list as given.
    void make_drawing(const wchar_t* active)
    {
        AcApDocument* doc = kanhost::new_document();
        ASSERT_EQ(prepare_measurement_layer(2), 0);
        layer = current_measurement_layer();
        load_active_list();
        ASSERT_EQ(add_list(L"Parter"), 0);
        ASSERT_EQ(add_list(L"Dach"), 0);
        ASSERT_EQ(add_list(L"Pusta"), 0);
        ads_name ref;
        ASSERT_EQ(set_active_list(L"Dach"), 0);
        measure(L"D", 30, ref);
        ASSERT_EQ(set_active_list(L"Parter"), 0);
        measure(L"A", 0, ref);
        ads_name notes;
        ASSERT_GE(open_notes_dictionary(notes), 0);
        object_node* params =
            dialog().add_obj(nullptr, 1, "tynk", "gips", "2*3", "6", "m2", nullptr, 3, nullptr);
        ASSERT_EQ(write_measurement_notes(notes, ref, params), 0);
        dialog().del_obj_list(params);
        measure(L"B", 10, ref);
        measure(L"C", 20, ref);
        // Without name, description and formula: never an item of the list.
        measure(L"", 40, ref, true);
        ASSERT_EQ(set_active_list(active), 0);
        choose_list = std::string("tiv_lists\nform Tf_lists\nselect l_lst \"") +
                      (*active ? utf8(active) : std::string("*")) + "\"\nclick b_wyb\n";
        std::wstring error;
        ASSERT_TRUE(kanhost::save_document(doc, dir + "/pomiary.dxf", &error)) << utf8(error);
        kanhost::reset_host();
    }

    // The drawing's active list is chosen in the lists dialog first (the
    // plug-in, loaded after the drawing was opened, has not read it).
    int run(const std::string& script, std::string& out)
    {
        kanplug_test::write_file(dir + "/show.scr", choose_list + script + "_SAVEAS wynik.dxf\n");
        std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' '" + KANHOST_PROGRAM +
                          "' --load kanplug --script show.scr pomiary.dxf >out.txt 2>&1";
        int st = std::system(cmd.c_str());
        out = kanplug_test::read_file(dir + "/out.txt");
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

    // Every measurement of the saved drawing by name.
    std::map<std::string, Stored> read_back()
    {
        std::map<std::string, Stored> found;
        kanhost::reset_host();
        std::wstring error;
        if (!kanhost::open_document(dir + "/wynik.dxf", &error)) {
            ADD_FAILURE() << utf8(error);
            return found;
        }
        ads_name notes;
        open_notes_dictionary(notes);
        for_each_insert([&](const ads_name ref) {
            measurement_record m;
            if (read_measurement_record(m, ref) != RTNORM || m.value.empty())
                return true;
            Stored s{utf8(m.description), utf8(m.list_name), {}};
            object_node* list = read_measurement_notes(notes, ref, false);
            for (const object_node* n = list; n; n = n->next)
                s.params.emplace_back(winport::cp1250_to_utf8(n->name ? n->name : ""), n->flags);
            if (list)
                dialog().del_obj_list(list);
            found[utf8(m.name)] = s;
            return true;
        });
        return found;
    }

    // The group 60 of every description attribute of the drawing open now.
    std::vector<int> description_visibility()
    {
        std::vector<int> out;
        ads_name e = {0, 0}, next;
        for (int rc = acdbEntNext(nullptr, next); rc == RTNORM; rc = acdbEntNext(e, next)) {
            ads_name_set(next, e);
            resbuf* data = acdbEntGet(e);
            if (attribute_code(data) == kAttDescription) {
                const resbuf* g = find_dxf_group(data, 60);
                out.push_back(g ? g->resval.rint : 0);
            }
            acutRelRb(data);
        }
        return out;
    }

    std::string dir;
    std::wstring layer;
    std::string choose_list;
};

// The script's rows bear out the layout: before node sg 1 opens A's parameters, column 2 holds A
// in row 1 and C in row 3. Opening the node puts the parameter "tynk" in row 2, so B moves to row
// 3 and C to row 4. Then gips renames the parameter, column 3 of row 3 is B's description, and the
// pick of row 4 with b_us removes C.
TEST_F(ObjectShow, EditsAndDeletionsOfTheActiveListReachTheDrawingOnOk)
{
    make_drawing(L"Parter");
    std::string out;
    ASSERT_EQ(run("TIV_OBJ_SHOW\n"
                  "form frm_objmgr2\n"
                  "expect-cell sg 2 1 \"A\"\n"
                  "expect-cell sg 2 3 \"C\"\n"
                  "cell sg 2 1 \"A2\"\n"
                  "node sg 1\n"
                  "cell sg 2 2 \"gips\"\n"
                  "cell sg 3 3 \"nowy opis\"\n"
                  "pick sg 2 4\n"
                  "click b_us\n"
                  "click b_ok\n",
                  out),
              0)
        << out;
    // C went with its note; D of the other list stays, and so does the
    // blank one, which the dialog never showed; a rewritten note keeps the
    // flags of its parameters.
    EXPECT_EQ(read_back(), (std::map<std::string, Stored>{
                               {"", {"", "Parter", {}}},
                               {"A2", {"opis A", "Parter", {{"gips", 3}}}},
                               {"B", {"nowy opis", "Parter", {}}},
                               {"D", {"opis D", "Dach", {}}},
                           }));
}

// b_an closes the dialog without writing, so the rename of A and the deletion of the pick on row 3
// (C) leave all five measurements and A's note untouched.
TEST_F(ObjectShow, CancelLeavesTheDrawingAsItWas)
{
    make_drawing(L"Parter");
    std::string out;
    ASSERT_EQ(run("TIV_OBJ_SHOW\n"
                  "form frm_objmgr2\n"
                  "cell sg 2 1 \"A2\"\n"
                  "pick sg 2 3\n"
                  "click b_us\n"
                  "click b_an\n",
                  out),
              0)
        << out;
    std::map<std::string, Stored> m = read_back();
    EXPECT_EQ(m.size(), 5u);
    EXPECT_EQ(m["A"], (Stored{"opis A", "Parter", {{"tynk", 3}}}));
}

// With no active list the lists dialog selects "*", so all rows are shown. The point 22,0 lies on
// C's rectangle (x from 20 to 24), and the grid then makes C's row 4 current. b_pok stores a view
// under kObjectViewName in the saved drawing, even though the dialog is then cancelled.
TEST_F(ObjectShow, APickSelectsTheRowOfItsMeasurementAndShowSavesTheView)
{
    make_drawing(L"");
    std::string out;
    ASSERT_EQ(run("TIV_OBJ_SHOW\n"
                  "form frm_objmgr2\n"
                  "click btnSelectObject\n"
                  "pick 22,0\n"
                  "form frm_objmgr2\n"
                  "expect-cell sg 2 4 \"C\"\n"
                  "expect-current sg 2 4\n"
                  "click b_pok\n"
                  "form frm_objmgr2\n"
                  "click b_an\n",
                  out),
              0)
        << out;
    EXPECT_EQ(read_back().size(), 5u);
    // read_back left wynik.dxf open, so the table search looks in the drawing the script saved.
    resbuf* view = acdbTblSearch(L"VIEW", kObjectViewName, 0);
    EXPECT_NE(view, nullptr);
    acutRelRb(view);
}

// SpeedButton2 keeps its state after the dialog reappears and sets bit 2 of the units record's
// format flags. It also hides every description attribute, all five of them, including the blank
// one. Choosing Pusta brings a message that the "ok" line dismisses and an empty grid, and that
// choice stays the active list after b_an.
TEST_F(ObjectShow, HidingDescriptionsAndSwitchingTheList)
{
    make_drawing(L"Parter");
    std::string out;
    ASSERT_EQ(run("TIV_OBJ_SHOW\n"
                  "form frm_objmgr2\n"
                  "check SpeedButton2 on\n"
                  "form frm_objmgr2\n"
                  "expect-checked SpeedButton2 on\n"
                  "select ComboBox1 \"Dach\"\n"
                  "form frm_objmgr2\n"
                  "expect-cell sg 2 1 \"D\"\n"
                  "select ComboBox1 \"Pusta\"\n"
                  "ok\n"
                  "form frm_objmgr2\n"
                  "expect-cell sg 2 1 \"\"\n"
                  "click b_an\n",
                  out),
              0)
        << out;
    EXPECT_EQ(read_back().size(), 5u);
    units_record units;
    read_units_record(units);
    EXPECT_EQ(units.format_flags & 2, 2);
    EXPECT_EQ(description_visibility(), (std::vector<int>{1, 1, 1, 1, 1}));
    load_active_list();
    EXPECT_EQ(active_list(), L"Pusta");
}

// For an empty active list the command only prints its message; the single "ok" answers that
// message, and no form is opened.
TEST_F(ObjectShow, AnEmptyListSaysSoAndOpensNothing)
{
    make_drawing(L"Pusta");
    std::string out;
    ASSERT_EQ(run("TIV_OBJ_SHOW\n"
                  "ok\n",
                  out),
              0)
        << out;
    // The check looks in the program's captured output, where run() sent both streams.
    EXPECT_NE(out.find("[Kantemor] Ta lista nie zawiera żadnych obiektów."), std::string::npos) << out;
    EXPECT_EQ(read_back().size(), 5u);
}

} // namespace
