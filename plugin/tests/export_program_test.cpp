// The advanced export end to end: kanhost with the plug-in and the real
// export dialog on a drawing with two measurements and a note, the workbook
// exported from the dialog and read by xlrd, the first item unticked and
// applied, and the saved drawing read back.
#ifdef KANPLUG_EXPORT_DIALOGS

#include "export_program_fixture.h"
#include "lists/notebook.h"
#include "export/object_records.h"
#include "workbook_test_support.h"

using namespace kanplug;
using namespace kanplug_test;

namespace {

class ExportProgram : public ExportProgramDrawing {
protected:
    void save_plan() { save_drawing("plan.dxf"); }
    static void expect_cells(const std::string& xls, std::initializer_list<const char*> wanted)
    {
        const std::string cells = xlrd_cells(xls);
        for (const char* w : wanted)
            EXPECT_NE(cells.find(w), std::string::npos) << w << "in\n" << cells;
    }
};

TEST_F(ExportProgram, WorkbookFromTheDialogAndTheTickAppliedToTheDrawing)
{
    ASSERT_NO_FATAL_FAILURE(use_metres());
    ads_name a, b;
    measure(L"Ściana", L"łazienka", L"P", L"(4.0000000000)*(3.0000000000)", L"12.0000000000", a);
    measure(L"Gniazdo", L"", L"W", L"2", L"2", b);
    write_notes(a, {{"Płytki", 0x1f}});
    std::wstring error;
    ASSERT_NO_FATAL_FAILURE(save_plan());

    const std::string xls = program.dir + "/wynik.xls";
    const std::string script = "TIV_EXP_ADV\n"
                               "form Texadv2\n"
                               "click b_ex\n"
                               "file \"" + xls + "\"\n"
                               "msgbox ok like \"wyeksportowane\"\n"
                               "tick sg 2 1\n"
                               "click btnSave\n"
                               "_SAVEAS out.dxf\n";
    std::string out;
    ASSERT_EQ(program.run_script("export.scr", script, "plan.dxf", out), 0) << out;

    expect_cells(xls, {"sheet\tplan\n", "0\t2\tT\tplan\n", "2\t0\tT\tL. p.\n", "3\t0\tT\t1\n",
                               "3\t1\tT\tŚciana\n", "3\t2\tT\tłazienka\n", "3\t4\tN\t12.0\n", "3\t5\tT\tm²\n",
                               "4\t0\tT\t1.1\n", "4\t1\tT\tPłytki\n", "5\t0\tT\t2\n", "5\t1\tT\tGniazdo\n",
                               "5\t3\tT\t2\n", "5\t5\tT\tszt.\n"});

    kanhost::reset_host();
    ASSERT_NE(kanhost::open_document(program.dir + "/out.dxf", &error), nullptr) << winport::wide_to_utf8(error);
    load_active_list();
    object_record* list = build_export_list();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->next, nullptr);
    ads_name first, second;
    ASSERT_EQ(acedSSName(list->entities, 0, first), RTNORM);
    ASSERT_EQ(acedSSName(list->next->entities, 0, second), RTNORM);
    EXPECT_EQ(stored_tick(first), 0);
    // Only what changed is written: the tick left on and the options left
    // as they read back store nothing.
    EXPECT_EQ(stored_tick(second), -1);
    EXPECT_EQ(list->ticked, 0);
    EXPECT_EQ(list->next->ticked, 1);
    free_object_record_list(list);
    EXPECT_FALSE(units_record_has(93));
    EXPECT_FALSE(units_record_has(94));
}

// A notebook entry and a comment typed in the notebook dialog, then
// exported with a measurement: the notebook dialog keeps the stored entry's
// tick and a new entry is ticked by default, so both reach the workbook
// untouched in the export dialog; they follow the measurement, the comment
// comes after two empty rows, and the ticks are stored with the entries.
TEST_F(ExportProgram, NotebookEntriesAndCommentsReachTheWorkbook)
{
    ASSERT_NO_FATAL_FAILURE(use_metres());
    ads_name a;
    measure(L"Ściana", L"", L"P", L"(4.0000000000)*(3.0000000000)", L"12.0000000000", a);
    put_entry(kNotebookDictionaryName, L"pmr_ntk__1",
              acutBuildList(2, L"pmr_ntk__1", 3, L"Stary", 4, L"", 300, L"1", 301, L"1", 302, L"m", 303, L"", 90, 1,
                            0));
    std::wstring error;
    ASSERT_NO_FATAL_FAILURE(save_plan());

    const std::string xls = program.dir + "/notes.xls";
    const std::string script = "TIV_NTK\n"
                               "form Tfrm_ntk\n"
                               "cell sg 1 2 \"Zapas żwiru\"\n"
                               "cell sg 3 2 \"2.5*2\"\n"
                               "cell sg 5 2 \"m3\"\n"
                               "cell sg_comment 1 1 \"Uwaga: łącznie\"\n"
                               "click btn_ok\n"
                               "TIV_EXP_ADV\n"
                               "form Texadv2\n"
                               "click b_ex\n"
                               "file \"" + xls + "\"\n"
                               "msgbox ok like \"wyeksportowane\"\n"
                               "click btnSave\n"
                               "_SAVEAS out.dxf\n";
    std::string out;
    ASSERT_EQ(program.run_script("notes.scr", script, "plan.dxf", out), 0) << out;

    expect_cells(xls, {"3\t1\tT\tŚciana\n", "4\t0\tT\t2\n", "4\t1\tT\tStary\n", "5\t0\tT\t3\n",
                               "5\t1\tT\tZapas żwiru\n", "5\t3\tT\t2,50*2,00\n", "5\t4\tN\t5.0\n", "5\t5\tT\tm³\n",
                               "8\t0\tT\tUwaga: łącznie\n"});

    kanhost::reset_host();
    ASSERT_NE(kanhost::open_document(program.dir + "/out.dxf", &error), nullptr) << winport::wide_to_utf8(error);
    load_active_list();
    ads_name dictionary;
    ASSERT_EQ(open_notebook_dictionary(dictionary, false), 0);
    object_node* entries = read_notebook_entries(dictionary);
    std::vector<std::string> names;
    for (object_node* n = entries; n; n = n->next)
        names.push_back(utf8(n->name) + ":" + std::to_string(n->flags));
    dialog().del_obj_list(entries);
    EXPECT_EQ(names, (std::vector<std::string>{"Stary:1", "Zapas żwiru:-1"}));
}

} // namespace

#endif
