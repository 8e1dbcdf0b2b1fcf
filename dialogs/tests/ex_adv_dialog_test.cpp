// The export dialog driven through its export as the plug-in calls it: the
// list choice and the results, the grid's rows, ticks, edits and moves, the
// Export button, the settings, the groups and the units.
#include "scratch.h"
#include "config_fixture.h"
#include "ex_adv_fixture.h"

#include "dialogs/export/ex_adv_form.h"
#include "settings.h"
#include "text.h"

#include <kandlg/exports.h>
#include <kanforms/driver.h>
#include <winport/ini.h>
#include <winport/paths.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <vector>

using namespace ex_adv_test;
using kanforms::FormSession;
using kanforms::ProgramDriver;

namespace {

// Casts the session's form to the export dialog's own class so tests can reach its grid, groups,
// picker and menu items; the cast throws if the session holds another form.
kandlg::Texadv2& dialog(FormSession& s) { return dynamic_cast<kandlg::Texadv2&>(s.form()); }

// Each test builds its items in `items`, adjusts `options`, `names` or `current`, and then runs
// the exported entry point once or more through `run`. The teardown then checks that the plug-in
// heap holds exactly the texts the items still point to.
class ExportDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Expected message and header texts below are in Polish, so the language is chosen before
        // any form opens.
        kandlg::use_language("pl");
        // Points the dialog at a copy of the catalogue. Without it the dialog reports that the
        // database cannot be opened and shows no rows, as one test below checks.
        kandlg::set_export_catalogue_dir(config_test::catalogue_copy_dir());
        kandlg::keep_settings_path("");
        // A settings file named after the running test, so layouts and defaults stored by one test
        // are never read by another.
        ini = winport::path_join(scratch_dir(), std::string("exadv_") +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                                    ".ini");
        // Removed first so a file left by an earlier run cannot supply defaults or column widths.
        std::remove(ini.c_str());
        // The recorded workbook calls are global, so they are cleared here and each test's count
        // of workbook exports starts at zero.
        workbook_calls().clear();
    }
    void TearDown() override
    {
        kandlg::keep_settings_path("");
        // Every text the plug-in holds is one its items point to: nothing
        // replaced was kept, nothing kept was released.
        std::set<char*> reachable;
        // Collects every text pointer still held by the items, their parameters and their
        // children, recursively.
        collect_texts(items.head, reachable);
        // Both directions are checked. A text replaced by an edit but never released would be live
        // but unreachable. A text released while an item still points to it would be reachable but
        // not live.
        EXPECT_EQ(reachable, plugin_heap::live());
    }
    static void collect_texts(const object_record* r, std::set<char*>& out)
    {
        for (; r; r = r->next) {
            // The five text fields of a record; null ones are skipped, since an item may leave a
            // field unset.
            for (char* t : {r->name, r->description, r->formula, r->value, r->unit})
                if (t)
                    out.insert(t);
            collect_texts(r->children, out);
        }
    }

    // The driver is installed only for the duration of the call, so forms and messages opened by
    // the dialog are answered by this driver's scripts and queued answers.
    int run(ProgramDriver& driver)
    {
        kanforms::DriverScope scope(driver);
        // Passes the fixture's list, comments, heap callbacks, settings path, options and workbook
        // writer. `names` and `current` stay null unless a test sets them.
        return ex_adv(nullptr, &items.head, comments, &plugin_heap::alloc, &plugin_heap::release,
                      &plugin_heap::new_record, &plugin_heap::free_record, ini.c_str(), &options,
                      &recording_workbook, names, current);
    }
    // One run whose form script is given; the dialog closes with "Anuluj"
    // unless the script ends it.
    int run_form(const std::function<void(FormSession&)>& script)
    {
        // The driver's form script handles the one "Texadv2" form; messages or file choices the
        // dialog asks for are not queued here, so tests that need them build their own driver.
        ProgramDriver driver;
        driver.form("Texadv2", [&](FormSession& s) {
            script(s);
            // Cancel is clicked only if the script neither ended the dialog nor set a modal
            // result, so a script that clicks a closing button keeps that button's result.
            if (!s.form().modal_ended() && s.form().modal_result() == 0)
                s.click("b_can");
        });
        const int result = run(driver);
        // A driver failure, such as a missing control or an unanswered request, is reported with
        // its text here instead of silently passing.
        EXPECT_FALSE(driver.failure()) << *driver.failure();
        return result;
    }

    item_list items;
    export_options options = standard_options();
    std::string ini;
    char** names = nullptr;
    char** current = nullptr;
    text_table comments = nullptr;
};

// ---- Frame -----------------------------------------------------------------

TEST_F(ExportDialog, ListChoiceFollowsTheCurrentListIgnoringCase)
{
    std::string sciany = cp("Ściany");
    char dach[] = "DACH";
    // The name table ends with a null pointer. The combo shows "*" first, then each name in table
    // order, so "DACH" sits at index 2.
    char* table[] = {sciany.data(), dach, nullptr};
    char wanted[] = "Dach";
    // "Dach" differs from the table's "DACH" only in case. The combo still selects index 2, and
    // the caption uses the current list's text, not the table's.
    char* current_list = wanted;
    names = table;
    current = &current_list;
    run_form([](FormSession& s) {
        EXPECT_EQ(s.item_index("ComboBox1"), 2);
        EXPECT_EQ(s.form().caption(), "Kantemor - Export - Dach");
        EXPECT_EQ(s.items("ComboBox1"), (std::vector<std::string>{"*", "Ściany", "DACH"}));
    });
    // With a current-list pointer whose value is null, the combo selects "*" at index 0.
    current_list = nullptr;
    run_form([](FormSession& s) { EXPECT_EQ(s.item_index("ComboBox1"), 0); });
    // With no current-list pointer at all, nothing is selected, giving index -1, and the caption
    // has no list name.
    current = nullptr;
    run_form([](FormSession& s) {
        EXPECT_EQ(s.item_index("ComboBox1"), -1);
        EXPECT_EQ(s.form().caption(), "Kantemor - Export");
    });
}

TEST_F(ExportDialog, ListSwitchAsksAndCancellingRestoresTheChoice)
{
    // Two lists, the first current. Picking the second asks before leaving, because list changes
    // would be lost.
    char dach[] = "Dach", sciany[] = "Sciany";
    char* table[] = {dach, sciany, nullptr};
    char* current_list = dach;
    names = table;
    current = &current_list;
    ProgramDriver driver;
    // Twice the switch is cancelled. Each time the combo goes back to index 1 and the caption
    // still names the first list. The third switch is confirmed and ends the dialog.
    driver.form("Texadv2", [](FormSession& s) {
              for (int i = 0; i < 2; ++i) {
                  s.select("ComboBox1", 2);
                  EXPECT_EQ(s.item_index("ComboBox1"), 1);
                  EXPECT_EQ(s.form().caption(), "Kantemor - Export - Dach");
              }
              s.select("ComboBox1", 2);
          })
        .message(kanforms::mrCancel)
        .message(kanforms::mrCancel)
        .message(kanforms::mrOk);
    // A confirmed switch ends the dialog with the "other list" result and writes the chosen table
    // entry through the current-list pointer, as the next assertion checks by pointer identity.
    EXPECT_EQ(run(driver), kandlg::ex_adv_other_list);
    EXPECT_EQ(current_list, sciany);
    ASSERT_EQ(driver.messages().size(), 3u);
    EXPECT_EQ(driver.messages()[0].text, "Uwaga. Zmiany dokonane na liście zostaną utracone!");
    EXPECT_EQ(driver.messages()[0].caption, "Kantemor");

    // Switching to "*" (index 0) ends the dialog the same way but leaves a null current list.
    ProgramDriver to_all;
    to_all.form("Texadv2", [](FormSession& s) { s.select("ComboBox1", 0); }).message(kanforms::mrOk);
    EXPECT_EQ(run(to_all), kandlg::ex_adv_other_list);
    EXPECT_EQ(current_list, nullptr);
}

TEST_F(ExportDialog, ButtonsAndMenuItemsGiveTheirResults)
{
    // Each control with the result the entry point returns: Cancel and the end menu item give 2,
    // the save button 5, the save menu item 4.
    const std::pair<const char*, int> cases[] = {
        {"b_can", 2}, {"btnSave", 5}, {"Zapisz1", 4}, {"Zakocz1", 2}};
    for (const auto& [control, result] : cases)
        EXPECT_EQ(run_form([control = control](FormSession& s) { s.click(control); }), result)
            << control;
    // Closing the window without a button also gives 2.
    EXPECT_EQ(run_form([](FormSession& s) { s.close(); }), 2);
}

TEST_F(ExportDialog, WithoutTheCatalogueTheDialogOpensEmpty)
{
    items.add({"a", "", "1", "1", "m"});
    // The item is in the list, yet with the catalogue missing the dialog shows only the header and
    // one empty row.
    kandlg::set_export_catalogue_dir(config_test::no_catalogue_dir());
    ProgramDriver driver;
    // The queued Ok answers the database error box, which comes before the form's script runs.
    driver.message(kanforms::mrOk).form("Texadv2", [](FormSession& s) {
        EXPECT_EQ(s.cell("sg", 5, 1), "");
        EXPECT_EQ(dialog(s).sg.row_count(), 2);
        s.click("b_can");
    });
    EXPECT_EQ(run(driver), 2);
    ASSERT_EQ(driver.messages().size(), 1u);
    // Only the message's head is compared, since the rest of that text is not fixed by this test.
    EXPECT_EQ(message_head(driver.messages()[0].text), "Nie można otworzyć bazy danych");
    EXPECT_EQ(driver.messages()[0].caption, "Kantemor");
}

// ---- Rows ------------------------------------------------------------------

TEST_F(ExportDialog, RowsShowItemsWithRoundedFormulasAndTheirParameters)
{
    // A count item ("W") whose stored value "0" is ignored. The grid shows the formula with
    // numbers rounded to whole ones ("2+2") and the value it evaluates to, "4.00".
    object_record* window = items.add({"Okno", "", "2.4+1.6", "0", "szt."}, "W");
    // The last argument gives the parameter's column bits: 1|4 ticks the boxes of columns 4 and 8
    // and leaves column 6's unticked, as the check-box assertions below read.
    items.add_parameter(window, {"kolor", "biały", "2*3", "5", "szt"}, 1 | 4);
    items.add_parameter(window, {"rama", "", "x", "1.234", ""}, 0);
    window->expanded = 1;
    // Added unticked and left closed. Its formula shows "2.00*x": numbers are written with two
    // decimals for a non-count item even when the formula cannot evaluate, and its stored value
    // 12.345 is shown rounded as "12.35".
    object_record* wall = items.add({"Ściana", "tynk", "2*x", "12.345", "m2"}, "P", false);
    items.add_parameter(wall, {"p", "", "1", "1", ""});
    wall->expanded = 0;
    run_form([](FormSession& s) {
        kandlg::Texadv2& d = dialog(s);
        // Each row's six fields sit in columns 3, 5, 7, 9, 11 and 13: number, name, description,
        // formula, value and unit. The loop maps field i to column 3 for i = 0 and 3 + 2i
        // otherwise.
        const std::vector<std::vector<std::string>> expected = {
            {"1", "Okno", "", "2+2", "4.00", "szt."},
            {"1.1", "kolor", "biały", "2*3", "6.00", "szt"},
            {"1.2", "rama", "", "x", "1.23", ""},
            {"2", "Ściana", "tynk", "2.00*x", "12.35", "m2"},
        };
        // Header, "Okno", its two open parameters and the closed "Ściana": five rows. The wall's
        // parameter is hidden.
        ASSERT_EQ(d.sg.row_count(), 5) << "the second item's node is closed";
        for (int r = 1; r <= 4; ++r) {
            const std::vector<std::string>& row = expected[static_cast<std::size_t>(r - 1)];
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(s.cell("sg", 3 + (i ? 2 * i : 0), r), row[static_cast<std::size_t>(i)])
                    << "row " << r << " field " << i;
        }
        EXPECT_TRUE(d.sg.check_box_state(2, 1));
        EXPECT_FALSE(d.sg.check_box_state(2, 4));
        EXPECT_TRUE(d.sg.check_box_state(2, 2));
        EXPECT_TRUE(d.sg.check_box_state(4, 2));
        EXPECT_FALSE(d.sg.check_box_state(6, 2));
        EXPECT_TRUE(d.sg.check_box_state(8, 2));
        EXPECT_FALSE(d.sg.check_box_state(2, 3)) << "a parameter without column bits";
        EXPECT_TRUE(d.sg.node_open(1));
        EXPECT_FALSE(d.sg.node_open(4));
        // The name editor's list holds one entry per item name.
        EXPECT_EQ(d.sg.combo_items().texts(), (std::vector<std::string>{"Okno", cp("Ściana")}));
    });
}

TEST_F(ExportDialog, AnEmptyListLeavesTheHeaderAndOneEmptyRow)
{
    run_form([](FormSession& s) {
        // With no items the grid still has the header row and one empty data row.
        EXPECT_EQ(dialog(s).sg.row_count(), 2);
        EXPECT_EQ(s.cell("sg", 3, 0), "L. p.");
        EXPECT_EQ(s.cell("sg", 4, 0), "Nazwa");
        EXPECT_EQ(s.cell("sg", 3, 1), "");
    });
}

TEST_F(ExportDialog, TicksOfTheHeaderItemsParametersAndColumns)
{
    // Item a starts unticked with parameters p (no bits) and q (bit 4 only), open. b starts
    // unticked.
    object_record* a = items.add({"a", "", "1", "1", "m"}, "L", false);
    items.add_parameter(a, {"p", "", "1", "1", ""}, 0);
    items.add_parameter(a, {"q", "", "1", "1", ""}, 4);
    a->expanded = 1;
    object_record* b = items.add({"b", "", "1", "1", "m"}, "L", false);
    run_form([](FormSession& s) {
        // The header row's tick in column 2 ticks all four data rows, and for parameter q it sets
        // every column bit, as the loop over columns 4 to 12 confirms.
        s.toggle_check_box("sg", 2, 0);
        kandlg::Texadv2& d = dialog(s);
        for (int r = 1; r <= 4; ++r)
            EXPECT_TRUE(d.sg.check_box_state(2, r)) << r;
        for (int c : {4, 6, 8, 10, 12})
            EXPECT_TRUE(d.sg.check_box_state(c, 3)) << c;
        // Parameter p ends with all bits set except bit 1: the description column is column 6, bit
        // (6-4)/2.
        s.toggle_check_box("sg", 6, 2);   // p: description bit off
        s.toggle_check_box("sg", 2, 3);   // q: every bit off
        // A header box in columns 4 to 12 is a column option: column 8 clears col2, while col1
        // stays set.
        s.toggle_check_box("sg", 8, 0);   // formula column not written
        // Unticking an item also clears its flags to 0, as the final assertions on b show.
        s.toggle_check_box("sg", 2, 4);   // b unticked
    });
    EXPECT_EQ(a->ticked, 1);
    EXPECT_EQ(a->children->flags, -1 & ~2);
    EXPECT_EQ(a->children->next->flags, 0);
    EXPECT_EQ(b->ticked, 0);
    EXPECT_EQ(b->flags, 0);
    EXPECT_EQ(options.col2, 0);
    EXPECT_EQ(options.col1, 1);
}

TEST_F(ExportDialog, InvertButtonsFlipAllColumnsAndAllRows)
{
    // Item a ticked with parameter p holding all five bits (31); the standard options have all
    // five columns on, as their sum of 5 after the second run shows.
    object_record* a = items.add({"a", "", "1", "1", "m"}, "L", true);
    items.add_parameter(a, {"p", "", "1", "1", ""}, 31);
    a->expanded = 1;
    run_form([](FormSession& s) {
        s.click("btnInvertColumnSelection");
        s.click("btnInvertRowSelection");
    });
    // One invert each turns every column option off, the item's tick off and the parameter's bits
    // to 0.
    EXPECT_EQ(options.col0 + options.col1 + options.col2 + options.col3 + options.col4, 0);
    EXPECT_EQ(a->ticked, 0);
    EXPECT_EQ(a->children->flags, 0);
    run_form([](FormSession& s) {
        s.click("btnInvertColumnSelection");
        s.click("btnInvertRowSelection");
    });
    EXPECT_EQ(options.col0 + options.col1 + options.col2 + options.col3 + options.col4, 5);
    EXPECT_EQ(a->ticked, 1);
    // Inverting back sets the parameter's flags to -1, every bit, not the 31 it started with.
    EXPECT_EQ(a->children->flags, -1);
}

TEST_F(ExportDialog, EditsReplaceTextsThroughThePluginsHeap)
{
    object_record* a = items.add({"stara", "opis", "1", "1", "m"}, "L");
    items.add_parameter(a, {"p", "", "1", "1", ""});
    a->expanded = 1;
    ProgramDriver driver;
    // Item edits go through columns 4 and 6 on the item row, parameter edits through columns 5, 9
    // and 13 on its row. Each edit replaces the stored text with one from the plug-in's heap.
    driver.form("Texadv2", [](FormSession& s) {
              s.edit_cell("sg", 4, 1, "Nowa");
              s.edit_cell("sg", 6, 1, "nowy opis");
              s.edit_cell("sg", 5, 2, "kolor");
              s.edit_cell("sg", 9, 2, "2*3");
              // A formula that evaluates updates the value cell at once: 2*3 gives "6.00".
              EXPECT_EQ(s.cell("sg", 11, 2), "6.00");
              s.edit_cell("sg", 13, 2, "szt");
              // A formula that cannot evaluate raises the one error box answered by the queued Ok,
              // and empties the value.
              s.edit_cell("sg", 9, 2, "2*x");
              EXPECT_EQ(s.cell("sg", 11, 2), "");
              EXPECT_EQ(s.cell("sg", 9, 2), "2*x");
              s.click("b_can");
          })
        .message(kanforms::mrOk);
    const int released_before = plugin_heap::releases();
    EXPECT_EQ(run(driver), 2);
    EXPECT_EQ(utf8(a->name), "Nowa");
    EXPECT_EQ(utf8(a->description), "nowy opis");
    EXPECT_EQ(utf8(a->children->name), "kolor");
    EXPECT_EQ(utf8(a->children->formula), "2*x");
    EXPECT_EQ(utf8(a->children->value), "");
    EXPECT_EQ(utf8(a->children->unit), "szt");
    // At least six texts replaced were released through the plug-in's heap callback. The teardown
    // checks that none of them is still pointed to.
    EXPECT_GE(plugin_heap::releases() - released_before, 6);
    ASSERT_EQ(driver.messages().size(), 1u);
    EXPECT_EQ(driver.messages()[0].text,
              "Nie można obliczyć wartości wyrażenia. Należy je poprawić lub usunąć.");
}

TEST_F(ExportDialog, ParameterValueUsesTheOpeningDecimals)
{
    object_record* a = items.add({"a", "", "1", "1", "m"}, "L");
    items.add_parameter(a, {"p", "", "1", "1", ""});
    a->expanded = 1;
    // With three decimals, the parameter's value for 1/3 is stored as "0.333", not in the grid's
    // two-decimal form.
    options.decimals = 3;
    run_form([](FormSession& s) { s.edit_cell("sg", 9, 2, "1/3"); });
    EXPECT_EQ(utf8(a->children->value), "0.333");
}

TEST_F(ExportDialog, RowsMoveWithinTheirListsAndTheCurrentRowFollows)
{
    // Items a, b and c, where b has three open parameters. Rows are 1 a, 2 to 4 for b and its
    // parameters, 5 c.
    object_record* a = items.add({"a", "", "1", "1", "m"});
    object_record* b = items.add({"b", "", "1", "1", "m"});
    for (const char* p : {"p1", "p2", "p3"})
        items.add_parameter(b, {p, "", "1", "1", ""});
    b->expanded = 1;
    items.add({"c", "", "1", "1", "m"});
    run_form([](FormSession& s) {
        kandlg::Texadv2& d = dialog(s);
        // The cursor on a's name. Moving the first item up changes nothing.
        s.pick_cell("sg", 5, 1);
        s.click("b_up");
        EXPECT_EQ(s.current_cell("sg").y, 1) << "the first item does not move";
        // Moving a down swaps it with b. The cursor follows a to row 5, after b's row and its
        // three parameter rows.
        s.click("b_down");
        EXPECT_EQ(s.current_cell("sg").y, 5) << "past b and its three open parameters";
        EXPECT_EQ(s.cell("sg", 5, 5), "a");
        // With p3, the last parameter in its list, selected, moving down changes nothing:
        // parameters move only within their own item's list.
        s.pick_cell("sg", 5, 4);  // b's last parameter
        s.click("b_down");
        EXPECT_EQ(s.cell("sg", 5, 4), "p3");
        // Moving p3 up swaps it with p2, so b's parameters become p1, p3, p2, and the cursor
        // follows to row 3.
        s.click("b_up");
        EXPECT_EQ(s.current_cell("sg").y, 3);
        EXPECT_EQ(s.cell("sg", 5, 3), "p3");
        (void)d;
    });
    EXPECT_EQ(items.names(), (std::vector<std::string>{"b", "a", "c"}));
    // The list head moves with the swap, and the previous links are rewired: b is first with none,
    // and a's previous is b.
    EXPECT_EQ(items.head, b);
    EXPECT_EQ(b->previous, nullptr);
    EXPECT_EQ(a->previous, b);
    EXPECT_EQ(utf8(b->children->next->name), "p3");
    EXPECT_EQ(b->children->next->next->next, nullptr);
}

TEST_F(ExportDialog, PasteIntoACheckBoxColumnWritesTheTextColumn)
{
    object_record* a = items.add({"a", "", "1", "1", "m"});
    items.add_parameter(a, {"p", "", "1", "1", ""});
    a->expanded = 1;
    run_form([](FormSession& s) {
        kanforms::clipboard::set_utf8("wklejony");
        // Right-clicking the name's check box on the parameter row enables Paste, which writes the
        // clipboard into the name text column, column 5.
        s.context_menu_cell("sg", 4, 2);
        EXPECT_TRUE(dialog(s).Wklej1.enabled);
        s.click("Wklej1");
        EXPECT_EQ(s.cell("sg", 5, 2), "wklejony");
        // On the value check box of a parameter row, Paste is disabled, because that value is
        // computed from the formula.
        s.context_menu_cell("sg", 10, 2);
        EXPECT_FALSE(dialog(s).Wklej1.enabled) << "a parameter's value is computed";
        // Copy is disabled on an empty cell, here the item's empty description.
        s.context_menu_cell("sg", 6, 1);
        EXPECT_FALSE(dialog(s).Kopiuj1.enabled) << "an empty description";
        s.context_menu_cell("sg", 4, 1);
        s.click("Kopiuj1");
        EXPECT_EQ(kanforms::clipboard::utf8(), "a");
    });
    EXPECT_EQ(utf8(a->children->name), "wklejony");
}

// ---- Export button -------------------------------------------------------------

TEST_F(ExportDialog, ExportProposesTheNextFreeNameAndRemembersItsFolder)
{
    const std::string folder = winport::path_join(scratch_dir(), "eksport");
    winport::make_dirs(folder);
    // Two numbered files already exist in the folder, so the proposed name takes the next number,
    // 3.
    for (const char* f : {"Vivovuvev_Kantemor1.tvx", "Vivovuvev_Kantemor2.tvx"})
        std::ofstream(winport::path_join(folder, f)) << "x";
    const std::string library_ini = winport::path_join(scratch_dir(), "library_settings.ini");
    // The folder offered first is read from the library's own settings file, not from the dialog's
    // settings file.
    winport::IniFile(library_ini).write_string("exadv2", "InitialDir", folder);
    kandlg::keep_settings_path(library_ini.c_str());
    const std::string target = winport::path_join(folder, "wynik.tvx");

    std::string proposed, initial;
    // Records the name and folder the chooser was offered, then lets the base driver hand out its
    // queued file.
    struct capture : ProgramDriver {
        std::string* proposed;
        std::string* initial;
        std::optional<kanforms::FileChoice> choose_file(const kanforms::FileRequest& r) override
        {
            *proposed = r.file_name + "." + r.default_ext;
            *initial = r.initial_dir;
            return ProgramDriver::choose_file(r);
        }
    } driver;
    driver.proposed = &proposed;
    driver.initial = &initial;
    driver.form("Texadv2", [](FormSession& s) {
              s.click("b_ex");
              s.click("b_can");
          })
        .file(target)
        .message(kanforms::mrOk);
    EXPECT_EQ(run(driver), 2);
    EXPECT_EQ(proposed, "Vivovuvev_Kantemor3.tvx");
    EXPECT_EQ(initial, folder);
    // The item list is empty here, yet the export still writes the file and reports it.
    EXPECT_TRUE(winport::file_exists(target)) << "an empty list is written all the same";
    ASSERT_EQ(driver.messages().size(), 1u);
    EXPECT_EQ(driver.messages()[0].text, "Dane zostały wyeksportowane do pliku " + target);
    // After the export the chosen folder is written back under the same key.
    EXPECT_EQ(winport::IniFile(library_ini).read_string("exadv2", "InitialDir", ""), folder);
}

// The folder cannot be remembered when the library's settings file is a
// folder (which stops root too): the first export says so with the file and
// the system's reason, the second says it no more; both exports are made.
TEST_F(ExportDialog, AFolderThatCannotBeRememberedIsToldOnce)
{
    const std::string folder = winport::path_join(scratch_dir(), "eksport_bez_pamieci");
    winport::make_dirs(folder);
    const std::string library_ini = winport::path_join(scratch_dir(), "library_settings_folder.ini");
    // A folder created at the settings file's path, so writing it fails with "is a directory" for
    // any user.
    winport::make_dirs(library_ini);
    kandlg::keep_settings_path(library_ini.c_str());
    const std::string first = winport::path_join(folder, "pierwszy.tvx"),
                      second = winport::path_join(folder, "drugi.tvx");
    ProgramDriver driver;
    // Two exports: the first is preceded by the failure box naming the file and the system's
    // reason, the second has no such box. Both report their exported files.
    driver.form("Texadv2", [](FormSession& s) {
              s.click("b_ex");
              s.click("b_ex");
              s.click("b_can");
          })
        .file(first)
        .message(kanforms::mrOk)
        .message(kanforms::mrOk)
        .file(second)
        .message(kanforms::mrOk);
    EXPECT_EQ(run(driver), 2);
    EXPECT_FALSE(driver.failure()) << *driver.failure();
    EXPECT_EQ(driver.pending(), 0u);
    std::vector<std::string> texts;
    for (const kanforms::ShownRecord& m : driver.messages())
        texts.push_back(m.text);
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Nie można zapisać ustawień w pliku " + library_ini + " (" + std::strerror(EISDIR) + ").",
                         "Dane zostały wyeksportowane do pliku " + first,
                         "Dane zostały wyeksportowane do pliku " + second}));
    EXPECT_TRUE(winport::file_exists(first));
    EXPECT_TRUE(winport::file_exists(second));
}

TEST_F(ExportDialog, TheChosenFileTypeStaysForTheNextExportOfTheDialog)
{
    const std::string folder = winport::path_join(scratch_dir(), "typy");
    winport::make_dirs(folder);
    ProgramDriver driver;
    // The first choice picks a workbook file (".xls"). The second, with an extension of no known
    // type, is written as a workbook again: two workbook calls.
    driver.form("Texadv2", [](FormSession& s) {
              s.click("b_ex");
              s.click("b_ex");
              s.click("b_can");
          })
        .file(winport::path_join(folder, "a.xls"))
        .message(kanforms::mrOk)
        .file(winport::path_join(folder, "inny.dat"))
        .message(kanforms::mrOk);
    run(driver);
    EXPECT_EQ(workbook_calls().size(), 2u);
    // A new run of the dialog starts from the default type again: "nowy.dat" is written as a
    // take-off file, with no further workbook call.
    ProgramDriver again;
    again.form("Texadv2", [](FormSession& s) {
             s.click("b_ex");
             s.click("b_can");
         })
        .file(winport::path_join(folder, "nowy.dat"))
        .message(kanforms::mrOk);
    run(again);
    EXPECT_EQ(workbook_calls().size(), 2u);
    EXPECT_TRUE(winport::file_exists(winport::path_join(folder, "nowy.dat")));
}

// The workbook type chosen with a name typed without an extension writes the
// workbook "wynik.xls", and leaves the take-off file "wynik.tvx" exported
// before alone; a file of the user's own is replaced only after a yes.
TEST_F(ExportDialog, TheChosenTypeGivesTheFileAndNoFileIsReplacedUnasked)
{
    const std::string folder = winport::path_join(scratch_dir(), "wybor_typu");
    winport::make_dirs(folder);
    // Both files exist beforehand with known contents, so a replaced or untouched file can be told
    // by its contents.
    const std::string takeoff = winport::path_join(folder, "wynik.tvx");
    const std::string keep = winport::path_join(folder, "keep.tvx");
    for (const std::string& f : {takeoff, keep})
        std::ofstream(f) << "own work";
    auto contents = [](const std::string& f) {
        std::ifstream in(f);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    ProgramDriver driver;
    // Three exports: a workbook named without extension, a refused replacement followed by a
    // cancelled chooser, then an accepted replacement.
    driver.form("Texadv2", [](FormSession& s) {
              s.click("b_ex");
              s.click("b_ex");
              s.click("b_ex");
              s.click("b_can");
          })
        .file(winport::path_join(folder, "wynik"), 2)
        .message(kanforms::mrOk)
        // "keep" with the take-off type: asked about keep.tvx; no, then the
        // chooser comes back and is cancelled.
        .file(winport::path_join(folder, "keep"), 1)
        .message(kanforms::mrNo)
        .file(std::nullopt)
        // Again, and yes.
        .file(winport::path_join(folder, "keep"), 1)
        .message(kanforms::mrYes)
        .message(kanforms::mrOk);
    run(driver);
    EXPECT_FALSE(driver.failure()) << *driver.failure();
    ASSERT_EQ(workbook_calls().size(), 1u);
    EXPECT_EQ(workbook_calls()[0].file, winport::path_join(folder, "wynik.xls"));
    EXPECT_EQ(contents(takeoff), "own work");
    const auto messages = driver.messages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].text, "Dane zostały wyeksportowane do pliku " + winport::path_join(folder, "wynik.xls"));
    EXPECT_EQ(messages[1].text, "keep.tvx już istnieje.\nCzy chcesz go zamienić?");
    EXPECT_EQ(messages[1].buttons, kanforms::MsgButtons::yes_no);
    // The question is asked again with the same text on the second attempt; a refusal does not
    // remember the answer.
    EXPECT_EQ(messages[2].text, messages[1].text);
    EXPECT_EQ(messages[3].text, "Dane zostały wyeksportowane do pliku " + keep);
    EXPECT_NE(contents(keep), "own work");
}

TEST_F(ExportDialog, AFileThatCannotBeCreatedIsReportedOnceWithItsNameAndReason)
{
    struct Row {
        const char* what;
        std::string target;
        int error;  // what the system says of it
    };
    // A plain file used as a path folder makes creation fail with "not a directory". The missing
    // folder gives "no such file".
    const std::string plain = winport::path_join(scratch_dir(), "zwykly.txt");
    std::ofstream(plain) << "x";
    const Row rows[] = {
        {"a missing folder", winport::path_join(scratch_dir(), "brak/folderu/plik.tvx"), ENOENT},
        {"a file in place of the folder", plain + "/plik.tvx", ENOTDIR},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ProgramDriver driver;
        driver.form("Texadv2", [](FormSession& s) {
                  s.click("b_ex");
                  s.click("b_can");
              })
            .file(r.target)
            .message(kanforms::mrOk);
        run(driver);
        ASSERT_EQ(driver.messages().size(), 1u);
        // One box per failed export, with the target path and the system's reason on the second
        // line.
        EXPECT_EQ(driver.messages()[0].text, "Nie można utworzyć pliku.\n" + r.target + ": " + std::strerror(r.error));
    }
}

// ---- Settings --------------------------------------------------------------------

TEST_F(ExportDialog, SettingsFormChangesTheOptionsOnlyOnOk)
{
    // Two items with the same name and different descriptions, so grouping by mode 2 merges them
    // into one group.
    items.add({"A", "x", "1", "1", "m"});
    items.add({"A", "y", "2", "2", "m"});
    ProgramDriver one;
    // The settings form opens twice: the first time cancelled, with no groups built, then
    // confirmed with mode 2 and six decimals.
    one.form("Texadv2", [](FormSession& s) {
           s.click("b_cfg");
           EXPECT_EQ(dialog(s).groups(), nullptr) << "Anuluj changes nothing";
           s.click("b_cfg");
           // After Ok the groups are built at once: one group whose description joins the members'
           // ones with ";" and whose formula sums their values, written with the new six decimals.
           EXPECT_EQ(kandlg::group_count(dialog(s).groups()), 1);
           EXPECT_EQ(s.cell("sg", 7, 1), "x;y");
           EXPECT_EQ(s.cell("sg", 9, 1), "(1.000000)+(2.000000)");
           s.click("b_can");
       })
        .form("Tf_ust_ex",
              [](FormSession& s) {
                  EXPECT_TRUE(s.checked("rad_grp1"));
                  s.click("rad_grp2");
                  s.click("btn_cancel");
              })
        .form("Tf_ust_ex", [](FormSession& s) {
            s.click("rad_grp2");
            s.set_text("txt_dok", "");
            // Typing 9 after clearing the field leaves "6": six decimals is the most the field
            // takes.
            s.type("txt_dok", "9");
            EXPECT_EQ(s.text("txt_dok"), "6");
            s.click("btn_ok");
        });
    EXPECT_EQ(run(one), 2);
    EXPECT_FALSE(one.failure()) << *one.failure();
    EXPECT_EQ(options.grouping_mode, 2);
    EXPECT_EQ(options.decimals, 6);
}

TEST_F(ExportDialog, AnUnknownGroupingModeTicksNoGroupingAndIsKept)
{
    // A mode the settings form does not know ticks its first radio button. Confirming without
    // touching it keeps the unknown mode, 7.
    options.grouping_mode = 7;
    ProgramDriver driver;
    driver.form("Texadv2", [](FormSession& s) {
              s.click("b_cfg");
              s.click("b_can");
          })
        .form("Tf_ust_ex", [](FormSession& s) {
            EXPECT_TRUE(s.checked("rad_grp1"));
            s.click("btn_ok");
        });
    run(driver);
    EXPECT_EQ(options.grouping_mode, 7);
}

TEST_F(ExportDialog, HiddenColumnsAreOnePixelAndComeBackFitted)
{
    items.add({"a", "a description of some length", "1", "1", "m"});
    ProgramDriver driver;
    driver.form("Texadv2", [](FormSession& s) {
              kandlg::Texadv2& d = dialog(s);
              // Checking the hide box narrows the description columns, the check box 6 and the
              // text 7, to one pixel.
              s.click("b_cfg");
              EXPECT_EQ(d.sg.col_width(6), 1);
              EXPECT_EQ(d.sg.col_width(7), 1);
              s.click("b_cfg");
              // Unchecking brings them back: the check box at 18 pixels, the text column fitted to
              // its longest text less six pixels.
              EXPECT_EQ(d.sg.col_width(6), 18);
              EXPECT_EQ(d.sg.col_width(7), d.sg.canvas().text_width("a description of some length") - 6);
              s.click("b_cfg");
              // Hidden again, then saved: the result is 5, the hide flag goes back to the caller,
              // and the stored layout keeps the visible widths, not one pixel.
              s.click("btnSave");
          })
        .form("Tf_ust_ex", [](FormSession& s) {
            s.check("cb_o", true);
            s.click("btn_ok");
        })
        .form("Tf_ust_ex", [](FormSession& s) {
            s.check("cb_o", false);
            s.click("btn_ok");
        })
        .form("Tf_ust_ex", [](FormSession& s) {
            s.check("cb_o", true);
            s.click("btn_ok");
        });
    EXPECT_EQ(run(driver), 5);
    EXPECT_FALSE(driver.failure()) << *driver.failure();
    EXPECT_EQ(options.sho, 1) << "the caller gets the hide flag back";
    winport::IniFile layout(ini);
    EXPECT_EQ(layout.read_int("exadv2", "sg_col6", 0), 18);
    EXPECT_GT(layout.read_int("exadv2", "sg_col7", 0), 1);
}

TEST_F(ExportDialog, DefaultsStoredInOneDialogAreReadInTheNext)
{
    ProgramDriver store;
    store.form("Texadv2", [](FormSession& s) {
             // Unticking the description column's header box before storing defaults, so reading
             // them can be told from the standard settings.
             s.toggle_check_box("sg", 6, 0);
             s.click("Zapiszjakodomylne1");
             s.click("b_can");
         })
        .message(kanforms::mrOk);
    run(store);
    EXPECT_EQ(store.messages().at(0).text, "Ustawienia zapisane pomyślnie.");
    // Options are reset between the runs, so col1 can only be 0 at the end if the stored defaults
    // were read.
    options = standard_options();
    ProgramDriver read;
    read.form("Texadv2", [](FormSession& s) {
            s.click("Czytajdomylny1");
            EXPECT_FALSE(dialog(s).sg.check_box_state(6, 0));
            // The standard settings tick the description column again; reading the defaults once
            // more leaves it off for the caller.
            s.click("Czytajstandard1");
            EXPECT_TRUE(dialog(s).sg.check_box_state(6, 0));
            s.click("Czytajdomylny1");
            s.click("b_can");
        })
        .message(kanforms::mrOk)
        .message(kanforms::mrOk);
    run(read);
    EXPECT_EQ(options.col1, 0);
    EXPECT_EQ(read.messages().at(0).text, "Ustawienia wczytane pomyślnie.");

    // With no settings path, storing and reading defaults each fail with their own box.
    ini.clear();
    ProgramDriver none;
    none.form("Texadv2", [](FormSession& s) {
            s.click("Zapiszjakodomylne1");
            s.click("Czytajdomylny1");
            s.click("b_can");
        })
        .message(kanforms::mrOk)
        .message(kanforms::mrOk);
    run(none);
    EXPECT_EQ(none.messages().at(0).text, "Nie można zapisac konfiguracji.");
    EXPECT_EQ(none.messages().at(1).text, "Nie można wczytać konfiguracji.");
}

// A settings file that cannot be written (a folder of its path is a plain
// file, which stops root too): each Save as default the user asks for is
// answered with the file and the system's reason, and the layout written as
// the dialog closes, failing the same way, adds no box of its own.
TEST_F(ExportDialog, DefaultsThatCannotBeStoredAreToldWithTheFileAndTheReason)
{
    const std::string plain = winport::path_join(scratch_dir(), "exadv_plain_file");
    ASSERT_TRUE(winport::write_file_replacing(plain, "not a folder\n"));
    // A settings path under a plain file, so every write fails with "not a directory".
    ini = plain + "/Kantemor.ini";
    const std::string told = "Nie można zapisac konfiguracji.\nNie można zapisać ustawień w pliku " + ini + " (" +
                             std::strerror(ENOTDIR) + ").";
    ProgramDriver driver;
    driver.form("Texadv2", [](FormSession& s) {
              s.click("Zapiszjakodomylne1");
              s.click("Zapiszjakodomylne1");
              s.click("b_can");
          })
        .message(kanforms::mrOk)
        .message(kanforms::mrOk);
    run(driver);
    EXPECT_FALSE(driver.failure()) << *driver.failure();
    EXPECT_EQ(driver.pending(), 0u);
    // Only two boxes for the two explicit saves. The layout written as the dialog closes fails too
    // but shows nothing, which leaves no queued answer unused.
    ASSERT_EQ(driver.messages().size(), 2u);
    EXPECT_EQ(driver.messages()[0].text, told);
    EXPECT_EQ(driver.messages()[1].text, told);
}

// ---- Groups ----------------------------------------------------------------------

TEST_F(ExportDialog, FreeGroupsMergeIntoOneRowWithTheirSum)
{
    items.add({"a", "a", "2", "0", "m"}, "L");
    items.add({"b", "b", "3", "0", "m"}, "L");
    items.add({"c", "c", "4", "0", "m2"}, "P");
    // Mode 4 lets the user mark rows in an extra check box column, column 14, and merge them with
    // the group button, shown only in this mode.
    options.grouping_mode = 4;
    run_form([](FormSession& s) {
        kandlg::Texadv2& d = dialog(s);
        EXPECT_TRUE(s.visible("b_grupuj"));
        EXPECT_EQ(d.sg.col_count(), 15);
        for (int r = 1; r <= 3; ++r)
            s.toggle_check_box("sg", 14, r);
        // Only the two marked length items merge: names joined with ";", formula the sum of their
        // values with two decimals, value 5.00. The area item with another unit stays as its own
        // row, still marked.
        s.click("b_grupuj");
        EXPECT_EQ(s.cell("sg", 5, 1), "a;b");
        EXPECT_EQ(s.cell("sg", 9, 1), "(2.00)+(3.00)");
        EXPECT_EQ(s.cell("sg", 11, 1), "5.00");
        EXPECT_EQ(s.cell("sg", 5, 2), "c");
        EXPECT_TRUE(d.sg.check_box_state(14, 2)) << "another unit keeps its mark";
        EXPECT_EQ(d.groups()->value, 5.0);
    });
}

TEST_F(ExportDialog, AGroupParameterEditRenamesItInEveryMember)
{
    object_record* a = items.add({"A", "x", "1", "1", "m"});
    object_record* b = items.add({"A", "x", "2", "2", "m"});
    items.add_parameter(a, {"kolor", "", "", "", ""});
    items.add_parameter(b, {"kolor", "", "", "", ""});
    // Mode 1 merges the two identical items into one group row that starts closed. Opening it
    // shows one shared parameter row.
    options.grouping_mode = 1;
    run_form([](FormSession& s) {
        kandlg::Texadv2& d = dialog(s);
        EXPECT_EQ(d.sg.row_count(), 2) << "a group's node starts closed";
        s.toggle_node("sg", 1);
        ASSERT_EQ(d.sg.row_count(), 3) << "one group row and its one parameter";
        // Renaming the group's parameter or the group itself writes the new text into every
        // member.
        s.edit_cell("sg", 5, 2, "barwa");
        s.edit_cell("sg", 4, 1, "Nowa");
    });
    EXPECT_EQ(utf8(a->children->name), "barwa");
    EXPECT_EQ(utf8(b->children->name), "barwa");
    EXPECT_EQ(utf8(a->name), "Nowa");
    EXPECT_EQ(utf8(b->name), "Nowa");
}

TEST_F(ExportDialog, GroupsOfWholeNumberItemsShowNoDecimals)
{
    items.add({"okno", "", "1", "1", "szt."}, "W");
    items.add({"okno", "", "1", "1", "szt."}, "W");
    // Two count items grouped: the formula is a count times the value, and the whole-number value
    // shows no decimals.
    options.grouping_mode = 2;
    run_form([](FormSession& s) {
        EXPECT_EQ(s.cell("sg", 9, 1), "(2*(1))");
        EXPECT_EQ(s.cell("sg", 11, 1), "2");
    });
}

// ---- Units ------------------------------------------------------------------------

TEST_F(ExportDialog, ChangeAllUnitsPicksOnlyOnClickOrEnter)
{
    object_record* area = items.add({"a", "", "2*3", "6", "m2"}, "P");
    object_record* count = items.add({"w", "", "2", "2", "szt."}, "W");
    run_form([](FormSession& s) {
        // The button opens a separate unit list; the arrow keys only move its selection, and Enter
        // picks.
        s.click("b_jall");
        FormSession picker = s.other("lst");
        EXPECT_EQ(picker.items("lb"), (std::vector<std::string>{"mm", "cm", "dm", "m", "km"}));
        picker.key("lb", kanforms::vkDown);
        picker.key("lb", kanforms::vkDown);
        EXPECT_TRUE(dialog(s).picker().visible()) << "moving through the list picks nothing";
        EXPECT_EQ(picker.item_index("lb"), 1);
        picker.key("lb", kanforms::vkReturn);
        EXPECT_FALSE(dialog(s).picker().visible());
    });
    // Picking cm turns m2 into cm2 and scales each length number in the formula by 100, written
    // with ten decimals. The count item keeps its unit.
    EXPECT_EQ(utf8(area->unit), "cm2");
    EXPECT_EQ(utf8(area->formula), "200.0000000000*300.0000000000");
    EXPECT_EQ(utf8(count->unit), "szt.");
}

TEST_F(ExportDialog, ThePickerHidesWhenTheDialogOrTheApplicationIsLeft)
{
    items.add({"a", "", "2*3", "6", "m2"}, "P");
    run_form([](FormSession& s) {
        s.click("b_jall");
        EXPECT_TRUE(dialog(s).picker().visible());
        // Clicking a grid cell or the application losing focus both hide the list without picking,
        // so the unit stays m2.
        s.pick_cell("sg", 5, 1);
        EXPECT_FALSE(dialog(s).picker().visible());
        s.click("b_jall");
        kandlg::export_application_deactivated();
        EXPECT_FALSE(dialog(s).picker().visible());
    });
    EXPECT_EQ(utf8(items.head->unit), "m2");
}

TEST_F(ExportDialog, TheUnitArrowOpensTheListOfTheItemsKind)
{
    object_record* length = items.add({"a", "", "2", "2", "m"}, "L");
    items.add({"w", "", "2", "2", "szt"}, "W");
    run_form([](FormSession& s) {
        kandlg::Texadv2& d = dialog(s);
        // Clicks three pixels inside the right edge of the unit cell at its vertical middle, where
        // the unit arrow is drawn.
        auto click_arrow = [&d](int r) {
            const kanforms::Rect rect = d.sg.cell_rect(12, r);
            const int x = rect.right - 3, y = (rect.top + rect.bottom) / 2;
            d.sg.on_mouse_down(kanforms::MouseButton::left, {}, x, y);
            d.sg.on_mouse_up(kanforms::MouseButton::left, {}, x, y);
        };
        click_arrow(2);
        EXPECT_FALSE(d.lst_cmb.visible()) << "a count has no unit list";
        click_arrow(1);
        ASSERT_TRUE(d.lst_cmb.visible());
        EXPECT_EQ(s.items("lst_cmb"), (std::vector<std::string>{"mm", "cm", "dm", "m", "km"}));
        // The list holds the units of the item's kind, with its current unit, m at index 3,
        // selected.
        EXPECT_EQ(s.item_index("lst_cmb"), 3);
        // The list's entries are 13 pixels high, so y = 18 falls in entry 1, cm; the length 2 m
        // becomes 200 cm.
        s.click_at("lst_cmb", {5, 1 * 13 + 5});
        EXPECT_FALSE(d.lst_cmb.visible());
        EXPECT_EQ(s.cell("sg", 13, 1), "cm");
    });
    EXPECT_EQ(utf8(length->unit), "cm");
    EXPECT_EQ(utf8(length->formula), "200.0000000000");
}

// ---- Layout -------------------------------------------------------------------------

TEST_F(ExportDialog, WideningSpreadsTheRoomOverTheTextColumnsByTheirShares)
{
    run_form([](FormSession& s) {
        kandlg::Texadv2& d = dialog(s);
        // Widths of the four text columns, name, description, formula and value, before the form
        // is widened by 100 pixels.
        const int before[4] = {d.sg.col_width(5), d.sg.col_width(7), d.sg.col_width(9),
                               d.sg.col_width(11)};
        const int unit = d.sg.col_width(13);
        s.resize(s.form().width() + 100, s.form().height());
        int gained = 0;
        for (int i = 0; i < 4; ++i)
            gained += d.sg.col_width(5 + 2 * i) - before[i];
        // Together they gain the 100 pixels within 4 for rounding, each in proportion to its own
        // width: the formula's gain over the name's gain matches their original widths' ratio
        // within 0.1.
        EXPECT_NEAR(gained, 100, 4);
        EXPECT_NEAR(double(d.sg.col_width(9) - before[2]) / (d.sg.col_width(5) - before[0]),
                    double(before[2]) / before[0], 0.1);
        // The unit column, 13, keeps its width.
        EXPECT_EQ(d.sg.col_width(13), unit);
        // A double-click on a header cell fits that column; on a data cell it does nothing.
        s.dbl_click_cell("sg", 7, 0);
        const int fitted = d.sg.col_width(7);
        s.dbl_click_cell("sg", 7, 1);
        EXPECT_EQ(d.sg.col_width(7), fitted) << "a data cell changes nothing";
    });
}

} // namespace

namespace {

TEST_F(ExportDialog, UnitArrowsAreDrawnWhereAUnitCanChange)
{
    // Rows: 1 the area item, 2 its parameter, 3 a count with an upper-case unit, 4 an "NTK" item,
    // 5 a length item.
    object_record* area = items.add({"a", "", "1", "1", "m2"}, "P");
    items.add_parameter(area, {"p", "", "1", "1", "m"});
    area->expanded = 1;
    items.add({"w", "", "1", "1", "SZT."}, "W");
    items.add({"n", "", "1", "1", "m"}, "NTK");
    items.add({"l", "", "1", "1", "m"}, "L");
    run_form([](FormSession& s) {
        kandlg::Texadv2& d = dialog(s);
        d.sg.canvas().clear_ops();
        d.sg.paint(d.sg.canvas());
        std::vector<int> rows;
        for (const kanforms::CanvasOp& op : d.sg.canvas().ops())
            if (op.kind == kanforms::CanvasOp::Kind::draw_image)
                for (int r = 1; r < d.sg.row_count(); ++r)
                    if (op.rect.top == d.sg.cell_rect(12, r).top)
                        rows.push_back(r);
        // Arrows are drawn only on the area and length item rows: not for the parameter, the count
        // or the "NTK" kind.
        EXPECT_EQ(rows, (std::vector<int>{1, 5}));
    });
}

TEST_F(ExportDialog, CheckBoxAndHiddenColumnsCannotBeResized)
{
    // The hide flag set, so the description columns 6 and 7 are hidden.
    options.sho = 1;
    run_form([](FormSession& s) {
        kandlg::Texadv2& d = dialog(s);
        // Check box columns (4, 6, 12) and the hidden text column 7 refuse resizing; text columns
        // 5 and 9 and the unit column 13 allow it.
        const std::pair<int, bool> cases[] = {{4, false}, {5, true}, {6, false}, {7, false},
                                              {9, true},  {12, false}, {13, true}};
        for (const auto& [c, allowed] : cases) {
            bool allow = true;
            d.sg.on_column_size(c, allow);
            EXPECT_EQ(allow, allowed) << c;
        }
    });
}

TEST_F(ExportDialog, FittingAColumnIsHeldToTheRoomAndNarrowsTheForm)
{
    // A name of 300 characters, wider than the room the grid has at this form width.
    items.add({std::string(300, 'n').c_str(), "", "1", "1", "m"});
    run_form([](FormSession& s) {
        kandlg::Texadv2& d = dialog(s);
        s.resize(1000, s.form().height());
        // The room left for column 5: the client width less 20 pixels and the widths of the four
        // leading columns.
        int available = d.sg.client_width() - 20;
        for (int c = 0; c <= 3; ++c)
            available -= d.sg.col_width(c);
        ASSERT_LT(available, 300 * 6 - 6);
        // Column 5 is first set 150 pixels wider than the room, then fitted from the header.
        d.sg.set_col_width(5, available + 150);
        s.dbl_click_cell("sg", 4, 0);
        // The column took the room, then the narrower form spread its room
        // over the shares again.
        EXPECT_EQ(s.form().width(), 1000 - 150);
        EXPECT_EQ(d.sg.col_width(5), static_cast<int>(d.column_share(0)));
        EXPECT_GT(d.sg.col_width(5), d.sg.col_width(9));
    });
}

} // namespace

namespace {

TEST_F(ExportDialog, GroupRowsMoveAndTickAsGroups)
{
    // In mode 4 the items' parameters show as references under each group row. Item a has two open
    // ones, both without bits, and b follows at row 4.
    object_record* a = items.add({"a", "", "1", "1", "m"}, "L", false);
    items.add_parameter(a, {"p", "", "", "", ""}, 0);
    items.add_parameter(a, {"q", "", "", "", ""}, 0);
    a->expanded = 1;
    items.add({"b", "", "2", "2", "m"}, "L", false);
    options.grouping_mode = 4;
    run_form([](FormSession& s) {
        kandlg::Texadv2& d = dialog(s);
        // Moving b up passes a's group together with its two reference rows, so b lands at row 1.
        s.pick_cell("sg", 5, 4);
        s.click("b_up");
        EXPECT_EQ(s.current_cell("sg").y, 1) << "past a and its two open references";
        EXPECT_EQ(s.cell("sg", 5, 1), "b");
        // After the move, a's last reference q is at row 4. Moving it up swaps it with p in the
        // grid.
        s.pick_cell("sg", 5, 4);  // a's last reference
        s.click("b_up");
        EXPECT_EQ(s.cell("sg", 5, 3), "q");
        EXPECT_EQ(s.current_cell("sg").y, 3);
        // The header tick sets every group's tick, and it reaches the member items, giving
        // a->ticked 1 and flags -1.
        s.toggle_check_box("sg", 2, 0);
        for (const object_group* g = d.groups(); g; g = g->next)
            EXPECT_EQ(g->ticked, 1);
        // Row 4 now holds p. Unticking it clears all its bits, while q keeps -1; the member's own
        // list still has p first, as the assertions after the run show.
        s.toggle_check_box("sg", 2, 4);  // the reference p: all five bits off
    });
    EXPECT_EQ(a->ticked, 1) << "a group's tick reaches its members";
    EXPECT_EQ(a->flags, -1);
    EXPECT_EQ(utf8(a->children->name), "p");
    EXPECT_EQ(a->children->flags, 0);
    EXPECT_EQ(a->children->next->flags, -1);
}

TEST_F(ExportDialog, PickerEntriesFollowTheMouseWithoutPicking)
{
    items.add({"a", "", "2*3", "6", "m2"}, "P");
    run_form([](FormSession& s) {
        s.click("b_jall");
        FormSession picker = s.other("lst");
        for (int i : {0, 3, 1}) {
            // Moving over entry i, 13 pixels per entry, selects it but picks nothing, so the list
            // stays open and the unit stays m2.
            picker.mouse_move("lb", {5, i * 13 + 5});
            EXPECT_EQ(picker.item_index("lb"), i);
        }
        EXPECT_TRUE(dialog(s).picker().visible());
    });
    EXPECT_EQ(utf8(items.head->unit), "m2");
}

TEST_F(ExportDialog, NoContextMenuOverTheFixedPartOrTheHeader)
{
    object_record* a = items.add({"a", "", "1", "1", "m"});
    (void)a;
    run_form([](FormSession& s) {
        kandlg::Texadv2& d = dialog(s);
        // Column 3, the numbering column, and the header row get no context menu; the shown flag
        // is reset before each try.
        for (const kanforms::Point cell : {kanforms::Point{3, 1}, kanforms::Point{5, 0}}) {
            d.pm.set_shown(false);
            s.context_menu_cell("sg", cell.x, cell.y);
            EXPECT_FALSE(d.pm.shown()) << cell.x << "," << cell.y;
        }
        s.context_menu_cell("sg", 5, 1);
        EXPECT_TRUE(d.pm.shown());
        EXPECT_TRUE(d.Kopiuj1.enabled);
    });
}

// Null comments, options, list names and current list: the settings button, standard settings and
// save still run without a driver failure, and save gives 5.
TEST_F(ExportDialog, WithoutAnOptionsRecordTheDialogStillRuns)
{
    items.add({"a", "", "1", "1", "m"});
    ProgramDriver driver;
    driver.form("Texadv2", [](FormSession& s) {
        s.click("b_cfg");
        s.click("Czytajstandard1");
        s.click("btnSave");
    });
    kanforms::DriverScope scope(driver);
    EXPECT_EQ(ex_adv(nullptr, &items.head, nullptr, &plugin_heap::alloc, &plugin_heap::release,
                     &plugin_heap::new_record, &plugin_heap::free_record, ini.c_str(), nullptr,
                     &recording_workbook, nullptr, nullptr),
              5);
    EXPECT_FALSE(driver.failure());
}

} // namespace

namespace {

TEST_F(ExportDialog, AWorkbookFollowsAModeThatReadSettingsChanged)
{
    items.add({"A", "x", "1", "1", "m"});
    items.add({"A", "y", "2", "2", "m"});
    // A stored default of grouping mode 2, read by the read-defaults menu item.
    winport::IniFile(ini).write_string(kandlg::defaults_section, "grp", "2");
    const std::string target = winport::path_join(scratch_dir(), "grupy.xls");
    ProgramDriver driver;
    driver.form("Texadv2", [](FormSession& s) {
              s.click("Czytajdomylny1");
              // Reading the mode groups nothing at once: row 2 still shows the second item. The
              // export builds the groups first.
              EXPECT_EQ(dialog(s).groups(), nullptr) << "reading settings groups nothing";
              EXPECT_EQ(s.cell("sg", 7, 2), "y");
              s.click("b_ex");
              EXPECT_EQ(s.cell("sg", 7, 1), "x;y");
              s.click("b_can");
          })
        .message(kanforms::mrOk)
        .file(target)
        .message(kanforms::mrOk);
    run(driver);
    ASSERT_EQ(workbook_calls().size(), 1u);
    // The workbook receives the mode read from the settings and the group's summed formula with
    // the default two decimals.
    EXPECT_EQ(workbook_calls()[0].options.grouping_mode, 2);
    EXPECT_EQ(workbook_calls()[0].first_group_formula, "(1.00)+(2.00)");
}

} // namespace

namespace {

TEST_F(ExportDialog, AMergedGroupThatDoesNotEvaluateShowsItsSummedValue)
{
    // Formulas that cannot evaluate: the merged formula keeps them as written, and the value shown
    // is the sum of the members' stored values, 2 + 3.
    items.add({"a", "a", "x", "2", "m"}, "L");
    items.add({"b", "b", "y", "3", "m"}, "L");
    options.grouping_mode = 4;
    run_form([](FormSession& s) {
        s.toggle_check_box("sg", 14, 1);
        s.toggle_check_box("sg", 14, 2);
        s.click("b_grupuj");
        EXPECT_EQ(s.cell("sg", 9, 1), "(x)+(y)");
        EXPECT_EQ(s.cell("sg", 11, 1), "5.00") << "the members' measured values";
    });
}

TEST_F(ExportDialog, ResizingLeavesAHiddenColumnAtOnePixel)
{
    // With the hide flag set, widening the form leaves both hidden columns at one pixel while the
    // name column grows.
    options.sho = 1;
    run_form([](FormSession& s) {
        kandlg::Texadv2& d = dialog(s);
        EXPECT_EQ(d.sg.col_width(6), 1);
        EXPECT_EQ(d.sg.col_width(7), 1);
        const int name = d.sg.col_width(5);
        s.resize(s.form().width() + 100, s.form().height());
        EXPECT_EQ(d.sg.col_width(6), 1);
        EXPECT_EQ(d.sg.col_width(7), 1);
        EXPECT_GT(d.sg.col_width(5), name);
    });
}

} // namespace

namespace {

TEST_F(ExportDialog, DrivenByALineScriptAsTheHostsScriptsDriveIt)
{
    object_record* wall = items.add({"Ściana", "tynk", "2.5*4", "10", "m2"}, "P");
    // One command per line, read in order by the script driver until the callback returns nothing.
    const std::vector<std::string> lines = {
        "form Texadv2",
        "expect-cell sg 5 1 \"Ściana\"",
        "expect-cell sg 11 1 \"10.00\"",
        "tick sg 2 1",
        "cell sg 6 1 \"gładź\"",
        "click btnSave",
    };
    std::size_t next = 0;
    // The callback hands out the next line each time it is called and ends the script when the
    // lines run out.
    kanforms::ScriptDriver driver([&]() -> std::optional<std::string> {
        if (next < lines.size())
            return lines[next++];
        return std::nullopt;
    });
    kanforms::DriverScope scope(driver);
    EXPECT_EQ(ex_adv(nullptr, &items.head, nullptr, &plugin_heap::alloc, &plugin_heap::release,
                     &plugin_heap::new_record, &plugin_heap::free_record, ini.c_str(), &options,
                     &recording_workbook, nullptr, nullptr),
              5);
    EXPECT_FALSE(driver.failure()) << *driver.failure();
    // The tick command toggles the wall's row tick from its default on to off; the cell command
    // sets its description; save gives 5.
    EXPECT_EQ(wall->ticked, 0);
    EXPECT_EQ(utf8(wall->description), "gładź");
}

} // namespace

namespace {

TEST_F(ExportDialog, WhichCellsMayBeChosenAndEdited)
{
    object_record* a = items.add({"a", "", "1", "1", "m"});
    items.add_parameter(a, {"p", "", "1", "1", ""});
    a->expanded = 1;
    run_form([](FormSession& s) {
        kandlg::Texadv2& d = dialog(s);
        struct cell_case {
            int c, r;
            bool select, edit;
        };
        // For each cell, whether it may be selected and edited. On the item row, the name and
        // description editors in columns 4 and 6 can be; the formula, value and unit cannot. On
        // the parameter row, the name, formula and unit can; the value can be selected but not
        // edited.
        const cell_case cases[] = {
            {4, 1, true, true},  {6, 1, true, true},    {8, 1, false, false}, {11, 1, false, false},
            {13, 1, false, false}, {5, 2, true, true},  {9, 2, true, true},   {11, 2, true, false},
            {13, 2, true, true},
        };
        for (const cell_case& k : cases) {
            bool select = true, edit = true;
            d.sg.on_select_cell(k.c, k.r, select);
            d.sg.on_can_edit_cell(k.c, k.r, edit);
            EXPECT_EQ(select, k.select) << k.c << "," << k.r;
            EXPECT_EQ(edit, k.edit) << k.c << "," << k.r;
        }
        kanforms::EditorType type = kanforms::EditorType::normal;
        // The item's name cell uses a combo editor, the parameter's name cell a plain one.
        d.sg.on_get_editor_type(4, 1, type);
        EXPECT_EQ(type, kanforms::EditorType::combo);
        d.sg.on_get_editor_type(5, 2, type);
        EXPECT_EQ(type, kanforms::EditorType::normal);
    });
}

} // namespace
