// The object manager's dialog on a display (a virtual one of its own, cmake/window-session):
// grid lines made from rows, the list filter, new and deleted parameters,
// edits in cells, and OK or Cancel over a drawing made here. Without a
// display every case skips itself.
#include "model/blocks.h"
#include "spine/dialog_library.h"
#include "model/drawing.h"
#include "drawing_fixture.h"
#include "model/layers.h"
#include "lists/lists.h"
#include "model/measurement.h"
#include "managers/objmgr_backend.h"
#include "objmgr_dialog.h"
#include "spine/settings.h"
#include "test_support.h"
#include "spine/units_record.h"
#include "wx_start.h"

#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"
#include "winport/cp1250.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/log.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace kanplug;

// The desktop libraries' caches live until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libglib-2.0.so\nleak:libdbus-1.so\n";
}

namespace {

std::string utf8(const std::wstring& w) { return winport::wide_to_utf8(w); }

objmgr_entry parameter(const wchar_t* name, bool deleted = false)
{
    objmgr_entry p;
    p.name = name;
    p.formula = L"1";
    p.value = L"1.00";
    p.deleted = deleted;
    return p;
}

objmgr_row row(const wchar_t* name, const wchar_t* list, const wchar_t* block, std::vector<objmgr_entry> params = {})
{
    objmgr_row r;
    r.name = name;
    r.description = std::wstring(L"opis ") + name;
    r.list = list;
    r.block_name = block;
    r.formula = L"2.00";
    r.value = L"2.00";
    r.unit = L"m";
    r.parameters = std::move(params);
    return r;
}

// The formula box is counted instead of shown.
class TestObjMgr : public GUIObjMgr {
public:
    using GUIObjMgr::GUIObjMgr;
    int errors = 0;

    std::vector<std::wstring> unwritable;

protected:
    void tell_formula_error() override { ++errors; }
    void tell_unwritable_text(const std::wstring& text) override { unwritable.push_back(text); }
};

// A toolkit assertion fails the case instead of waiting in a message box.
void fail_on_assert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str(), line) << func.utf8_str() << ": " << cond.utf8_str() << " " << msg.utf8_str();
}

class ObjmgrDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!start_wx_locale())
            GTEST_SKIP() << "no display";
        wxSetAssertHandler(&fail_on_assert);
        units.precision = 2;
        choices = {L"*", L"Parter", L"Dach"};
    }
    void TearDown() override { delete_wx_locale(); }

    // Column 0 of every line, and the line's block name.
    std::vector<std::string> numbers(TestObjMgr& d)
    {
        std::vector<std::string> out;
        for (int i = 0; i < d.grid()->GetNumberRows(); ++i)
            out.push_back(std::string(d.grid()->GetCellValue(i, 0).utf8_str()) + " " +
                          std::string(d.grid()->GetCellValue(i, 6).utf8_str()));
        return out;
    }
    std::wstring cell(TestObjMgr& d, int line, int column)
    {
        return d.grid()->GetCellValue(line, column).ToStdWstring();
    }
    void edit(TestObjMgr& d, int line, int column, const wchar_t* text)
    {
        d.grid()->SetCellValue(line, column, text);
        wxGridEvent event(d.grid()->GetId(), wxEVT_GRID_CELL_CHANGED, d.grid(), line, column);
        d.on_cell_change(event);
    }
    void choose(TestObjMgr& d, const wchar_t* list)
    {
        d.choice()->SetStringSelection(list);
        wxCommandEvent event(wxEVT_CHOICE);
        d.on_choice(event);
    }
    template <class Handler>
    void click_at(TestObjMgr& d, int line, Handler handler)
    {
        d.grid()->SetGridCursor(line, 0);
        wxCommandEvent event(wxEVT_BUTTON);
        (d.*handler)(event);
    }

    objmgr_rows rows;
    std::vector<std::wstring> choices;
    std::wstring chosen;
    units_record units;
};

TEST_F(ObjmgrDialog, LinesNumberShownRowsAndTheirLiveParameters)
{
    rows.push_back(row(L"A", L"Parter", L"tiv_c", {parameter(L"p1"), parameter(L"p2", true), parameter(L"p3")}));
    rows.push_back(row(L"X", L"Parter", L"tiv_b"));
    rows.back().deleted = 1;
    rows.push_back(row(L"B", L"Dach", L"tiv_a"));
    TestObjMgr d(nullptr, rows, choices, chosen, units);
    d.InitDialog();
    EXPECT_EQ(numbers(d), (std::vector<std::string>{"1 tiv_c", "1.1 tiv_c", "1.3 tiv_c", "2 tiv_a"}));
    EXPECT_EQ(d.choice()->GetStringSelection(), "*");
    EXPECT_EQ(d.grid()->GetColLabelValue(3), "Survey");
    EXPECT_EQ(d.grid()->GetColSize(6), 0);
    EXPECT_EQ(cell(d, 2, 1), L"p3");
    EXPECT_EQ(cell(d, 3, 2), L"opis B");
    // Measurement lines: number, formula, value and unit read-only; a
    // parameter line only its value.
    for (int c = 0; c < 6; ++c) {
        const bool measurement_ro = c == 0 || c == 3 || c == 4 || c == 5;
        EXPECT_EQ(d.grid()->IsReadOnly(0, c), measurement_ro) << c;
        EXPECT_EQ(d.grid()->IsReadOnly(1, c), c == 4) << c;
    }
}

TEST_F(ObjmgrDialog, TheChoiceFiltersAndIsTheChosenList)
{
    rows.push_back(row(L"A", L"Parter", L"tiv_b", {parameter(L"p1")}));
    rows.push_back(row(L"B", L"Dach", L"tiv_a"));
    const struct {
        const wchar_t* start;
        const char* selected;
    } starts[] = {{L"", "*"}, {L"Dach", "Dach"}, {L"Nieznana", "*"}};
    for (const auto& s : starts) {
        chosen = s.start;
        TestObjMgr d(nullptr, rows, choices, chosen, units);
        d.InitDialog();
        EXPECT_EQ(d.choice()->GetStringSelection(), s.selected) << utf8(s.start);
    }
    chosen.clear();
    TestObjMgr d(nullptr, rows, choices, chosen, units);
    d.InitDialog();
    choose(d, L"Parter");
    EXPECT_EQ(numbers(d), (std::vector<std::string>{"1 tiv_b", "1.1 tiv_b"}));
    EXPECT_EQ(chosen, L"Parter");
    choose(d, L"Dach");
    EXPECT_EQ(numbers(d), (std::vector<std::string>{"1 tiv_a"}));
    choose(d, L"*");
    EXPECT_EQ(numbers(d).size(), 3u);
    EXPECT_EQ(chosen, L"*");
}

TEST_F(ObjmgrDialog, DeletedLinesGoAtOnceAndOnlyMarkTheirRows)
{
    rows.push_back(row(L"A", L"Parter", L"tiv_b", {parameter(L"p1"), parameter(L"p2", true), parameter(L"p3")}));
    rows.push_back(row(L"B", L"Dach", L"tiv_a"));
    TestObjMgr d(nullptr, rows, choices, chosen, units);
    d.InitDialog();
    click_at(d, 2, &GUIObjMgr::on_delete);  // line 1.3
    EXPECT_EQ(rows[0].parameters[2].deleted, 1);
    EXPECT_EQ(rows[0].parameters_changed, 1);
    EXPECT_EQ(rows[0].deleted, 0);
    EXPECT_EQ(numbers(d), (std::vector<std::string>{"1 tiv_b", "1.1 tiv_b", "2 tiv_a"}));
    EXPECT_EQ(d.grid()->GetGridCursorRow(), 2);
    click_at(d, 0, &GUIObjMgr::on_delete);
    EXPECT_EQ(rows[0].deleted, 1);
    EXPECT_EQ(numbers(d), (std::vector<std::string>{"1 tiv_a"}));
    click_at(d, 0, &GUIObjMgr::on_delete);
    EXPECT_EQ(d.grid()->GetNumberRows(), 0);
    // Buttons on an empty grid do nothing.
    click_at(d, 0, &GUIObjMgr::on_delete);
    click_at(d, 0, &GUIObjMgr::on_new);
    click_at(d, 0, &GUIObjMgr::on_show);
    EXPECT_EQ(rows[0].parameters.size(), 3u);
}

TEST_F(ObjmgrDialog, ANewParameterComesRightAfterTheRowsShownOnes)
{
    // The second row's array holds a deleted parameter that has no line.
    rows.push_back(row(L"A", L"Parter", L"tiv_c", {parameter(L"p1"), parameter(L"p2")}));
    rows.push_back(row(L"B", L"Parter", L"tiv_b", {parameter(L"q1", true), parameter(L"q2")}));
    rows.push_back(row(L"C", L"Parter", L"tiv_a"));
    TestObjMgr d(nullptr, rows, choices, chosen, units);
    d.InitDialog();
    click_at(d, 1, &GUIObjMgr::on_new);  // from line 1.1
    click_at(d, 4, &GUIObjMgr::on_new);  // from line 2
    EXPECT_EQ(numbers(d), (std::vector<std::string>{"1 tiv_c", "1.1 tiv_c", "1.2 tiv_c", "1.3 tiv_c", "2 tiv_b",
                                                    "2.2 tiv_b", "2.3 tiv_b", "3 tiv_a"}));
    ASSERT_EQ(rows[0].parameters.size(), 3u);
    EXPECT_EQ(rows[0].parameters[2].flags, -1);
    EXPECT_EQ(rows[0].parameters_changed, 1);
    EXPECT_TRUE(d.grid()->IsReadOnly(3, 4));
    EXPECT_FALSE(d.grid()->IsReadOnly(3, 3));
    // The new line edits the new parameter.
    edit(d, 6, 1, L"nowy");
    edit(d, 6, 3, L"2*3");
    EXPECT_EQ(rows[1].parameters[2].name, L"nowy");
    EXPECT_EQ(rows[1].parameters[2].value, L"6.00");
}

TEST_F(ObjmgrDialog, CellEditsReachTheirRowsAndFormulasAreEvaluated)
{
    rows.push_back(row(L"A", L"Parter", L"tiv_a", {parameter(L"p1")}));
    TestObjMgr d(nullptr, rows, choices, chosen, units);
    d.InitDialog();
    edit(d, 0, 1, L"A2");
    edit(d, 0, 2, L"nowy opis");
    EXPECT_EQ(rows[0].name, L"A2");
    EXPECT_EQ(rows[0].description, L"nowy opis");
    EXPECT_EQ(rows[0].changed, 1);
    EXPECT_EQ(rows[0].parameters_changed, 0);

    struct {
        const wchar_t* formula;
        const wchar_t *kept_formula, *value;
        int errors;
    } const cases[] = {
        {L"2*pi", L"2*pi", L"6.28", 0},
        {L"2*(", L"2*pi", L"6.28", 1},  // does not evaluate: both stay
        {L"a=2;a*1.005", L"a=2;a*1.005", L"2.01", 1},
    };
    for (const auto& c : cases) {
        edit(d, 1, 3, c.formula);
        EXPECT_EQ(rows[0].parameters[0].formula, c.kept_formula) << utf8(c.formula);
        EXPECT_EQ(rows[0].parameters[0].value, c.value) << utf8(c.formula);
        EXPECT_EQ(d.errors, c.errors) << utf8(c.formula);
    }
    EXPECT_EQ(cell(d, 1, 4), L"2.01");
    edit(d, 1, 5, L"kg");
    EXPECT_EQ(rows[0].parameters[0].unit, L"kg");
    EXPECT_EQ(rows[0].parameters_changed, 1);

    // A line whose block name no row has changes nothing.
    d.grid()->SetCellValue(0, 6, "tiv_none");
    edit(d, 0, 1, L"Z");
    EXPECT_EQ(rows[0].name, L"A2");
}

// A text that code page 1250, and so the take-off file, cannot hold is
// refused in every editable cell, as the forms refuse it: the cell shows
// its text again, the row keeps it and is not marked, and the text is told.
TEST_F(ObjmgrDialog, TextsTheCodePageCannotHoldAreRefusedInEveryCell)
{
    rows.push_back(row(L"A", L"Parter", L"tiv_a", {parameter(L"p1")}));
    TestObjMgr d(nullptr, rows, choices, chosen, units);
    d.InitDialog();
    const struct {
        int line, column;
        const std::wstring* kept;
    } cells[] = {
        {0, 1, &rows[0].name},
        {0, 2, &rows[0].description},
        {0, 5, &rows[0].unit},
        {1, 1, &rows[0].parameters[0].name},
        {1, 2, &rows[0].parameters[0].description},
        {1, 3, &rows[0].parameters[0].formula},
        {1, 5, &rows[0].parameters[0].unit},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.column);
        const std::wstring was = *c.kept;
        d.unwritable.clear();
        edit(d, c.line, c.column, L"Rura 😀");
        EXPECT_EQ(*c.kept, was);
        EXPECT_EQ(cell(d, c.line, c.column), was);
        EXPECT_EQ(d.unwritable, std::vector<std::wstring>{L"Rura 😀"});
    }
    EXPECT_EQ(rows[0].changed, 0);
    EXPECT_EQ(rows[0].parameters_changed, 0);
    // Polish letters are the code page's own.
    edit(d, 0, 1, L"Żółć");
    EXPECT_EQ(rows[0].name, L"Żółć");
}

// Over a drawing: the modal dialog driven from its own event loop.
class ObjmgrDialogDrawing : public ObjmgrDialog {
protected:
    void SetUp() override
    {
        ObjmgrDialog::SetUp();
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(kanplug_test::start_plugin(KANPLUG_DIALOG_LIBRARY));
        kanplug_test::start_measuring();
        kanhost::new_document();
        ASSERT_EQ(prepare_measurement_layer(2), 0);
        const std::wstring layer = current_measurement_layer();
        ads_point pts[4] = {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0}};
        ads_point label = {1, 1, 0};
        ASSERT_EQ(begin_measurement_block(L"tiv_a", pts[0], layer), 0);
        ASSERT_EQ(add_outline_polyline(pts, 4, true, layer.c_str()), RTNORM);
        measurement_texts t;
        t.name = L"A";
        t.description = L"opis A";
        t.formula = L"(4.0000000000)*(3.0000000000)";
        t.value = L"12.0000000000";
        t.type_code = L"M";
        ASSERT_EQ(write_measurement(pts[0], label, t, reference), RTNORM);
        collect_rows(rows, units);
        ASSERT_EQ(rows.size(), 1u);
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            kanplug_test::end_measuring();
            unbind_dialog_library();
        }
        ObjmgrDialog::TearDown();
    }
    std::wstring stored_name()
    {
        measurement_record m;
        read_measurement_record(m, reference);
        return m.name;
    }
    ads_name reference = {0, 0};
};

TEST_F(ObjmgrDialogDrawing, OkWritesTheEditsCancelLeavesTheDrawing)
{
    for (bool ok : {false, true}) {
        TestObjMgr d(nullptr, rows, choices, chosen, units);
        d.CallAfter([&] {
            edit(d, 0, 1, L"A2");
            wxCommandEvent event(wxEVT_BUTTON);
            if (ok)
                d.on_ok(event);
            else
                d.on_cancel(event);
        });
        EXPECT_EQ(d.ShowModal(), 0);
        EXPECT_EQ(stored_name(), ok ? L"A2" : L"A") << ok;
    }
}

TEST_F(ObjmgrDialogDrawing, ShowMakesTheMeasurementThePickFirstSelection)
{
    TestObjMgr d(nullptr, rows, choices, chosen, units);
    d.InitDialog();
    click_at(d, 0, &GUIObjMgr::on_show);
    resbuf* picked = nullptr;
    acedSSGetFirst(nullptr, &picked);
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(acedSSMemb(reference, picked->resval.rlname), RTNORM);
    acedSSFree(picked->resval.rlname);
    acutRelRb(picked);
}

} // namespace

namespace {

TEST_F(ObjmgrDialog, PolishTextsComeFromTheCatalogue)
{
    wxLocale polish;
    {
        wxLogNull quiet;
        if (!polish.Init(wxLANGUAGE_POLISH, wxLOCALE_DONT_LOAD_DEFAULT))
            GTEST_SKIP() << "no Polish locale on this machine";
    }
    wxLocale::AddCatalogLookupPathPrefix(KANPLUG_WX_LOCALE);
    ASSERT_TRUE(polish.AddCatalog("wxgui"));
    TestObjMgr d(nullptr, rows, choices, chosen, units);
    d.InitDialog();
    EXPECT_EQ(d.GetTitle(), wxString::FromUTF8("Menedżer obiektów"));
    EXPECT_EQ(d.grid()->GetColLabelValue(3), "Obmiar");
    EXPECT_EQ(d.show_button()->GetLabel(), wxString::FromUTF8("Pokaż"));
}

} // namespace

#if defined(KANHOST_PROGRAM)
namespace {

// The host program with the plug-in, working the dialog from its script.
class ObjmgrProgram : public ObjmgrDialogDrawing {
protected:
    void SetUp() override
    {
        ObjmgrDialogDrawing::SetUp();
        if (IsSkipped())
            return;
        dir = kanplug_test::make_temp_dir("kanplug_objmgr");
        std::wstring error;
        ASSERT_TRUE(kanhost::save_document(kanhost::active_document(), dir + "/pomiary.dxf", &error))
            << utf8(error);
    }
    void TearDown() override
    {
        kanplug_test::remove_tree(dir);
        ObjmgrDialogDrawing::TearDown();
    }
    int run(const std::string& script, std::string& out)
    {
        kanplug_test::write_file(dir + "/objmgr.scr", script);
        const std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' LSAN_OPTIONS=suppressions='" +
                                KANPLUG_WX_LEAKS + "' '" + KANHOST_PROGRAM +
                                "' --load kanplug --script objmgr.scr pomiary.dxf >out.txt 2>&1";
        const int st = std::system(cmd.c_str());
        out = kanplug_test::read_file(dir + "/out.txt");
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::vector<std::wstring> names_saved()
    {
        std::vector<std::wstring> names;
        kanhost::reset_host();
        std::wstring error;
        if (!kanhost::open_document(dir + "/wynik.dxf", &error)) {
            ADD_FAILURE() << utf8(error);
            return names;
        }
        for_each_insert([&](const ads_name ref) {
            measurement_record m;
            if (read_measurement_record(m, ref) == RTNORM)
                names.push_back(m.name);
            return true;
        });
        return names;
    }
    std::string dir;
};

TEST_F(ObjmgrProgram, TheScriptWorksTheDialogAndOkSavesTheEdit)
{
    std::string out;
    ASSERT_EQ(run("TIV_objmgr2\n"
                  "form ObjMgr\n"
                  "expect-cell grid 1 0 \"A\"\n"
                  "expect-cell grid 3 0 \"(4.00)*(3.00)\"\n"
                  "cell grid 1 0 \"A2\"\n"
                  "click New\n"
                  "cell grid 3 1 \"2*(\"\n"
                  "ok\n"
                  "cell grid 3 1 \"2*3\"\n"
                  "expect-cell grid 4 1 \"6.00\"\n"
                  "click OK\n"
                  "_SAVEAS wynik.dxf\n",
                  out),
              0)
        << out;
    EXPECT_NE(out.find("Error"), std::string::npos) << out;
    EXPECT_EQ(names_saved(), std::vector<std::wstring>{L"A2"});
}

// The drawing of tests/stored_data.py (every kind of stored data of the
// lists), worked in the dialog and compared field by field with what was
// saved: OK with no edit changes nothing; a count renamed while its twin
// keeps the name gets a copy of the shared note under its new key, flags
// and all, and the twin keeps the note.
TEST_F(ObjmgrProgram, StoredDataChangesOnlyWhereEdited)
{
    ASSERT_EQ(std::system(("/usr/bin/python3 tests/stored_data.py make '" + dir + "/pomiary.dxf'").c_str()), 0);
    auto differences = [&](const std::string& script) {
        std::string out;
        EXPECT_EQ(run(script + "_SAVEAS wynik.dxf\n", out), 0) << out;
        const std::string cmd = "/usr/bin/python3 tests/stored_data.py compare '" + dir + "/pomiary.dxf' '" + dir +
                                "/wynik.dxf' >'" + dir + "/diff.txt' 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return kanplug_test::read_file(dir + "/diff.txt");
    };
    EXPECT_EQ(differences("TIV_objmgr2\nform ObjMgr\nexpect-cell grid 1 0 \"Ściana\"\nclick OK\n"), "");
    EXPECT_EQ(differences("TIV_objmgr2\n"
                          "form ObjMgr\n"
                          "expect-cell grid 1 8 \"Klamka\"\n"
                          "expect-cell grid 1 10 \"Klamka\"\n"
                          "cell grid 1 8 \"Zamek\"\n"
                          "click OK\n"),
              "changed measurement tiv_rt_klamka1 att_nazwa: Klamka -> Zamek\n"
              "new xrecord pmrntkspec/pmr_ntk-Zamek-drzwi-A: 91=3 300='Klamka' 301='' 302='2*2' 303='4.00' "
              "304='szt.'\n");
}

// Counts whose texts hold "-" (stored_data.py "colliding"): "p"/"q"
// renamed "a"/"b-c" would take the note key of "a-b"/"c" and share its
// parameter, so the rename is refused in words and nothing changes; a
// name the take-off file cannot hold fails the script's line in the
// forms' words, and nothing changes either; a parameter given with a
// rename never replaces the note of the counts joined.
TEST_F(ObjmgrProgram, ARenameToTheKeyOfOtherTextsOrOutsideTheCodePageChangesNothing)
{
    ASSERT_EQ(std::system(("/usr/bin/python3 tests/stored_data.py make '" + dir + "/pomiary.dxf' colliding").c_str()),
              0);
    const struct {
        const char* edits;
        const char* said;
        bool saved;  // a failed line ends the script before it saves
        const char* changed;
    } cases[] = {
        {"cell grid 1 3 \"a\"\ncell grid 2 3 \"b-c\"\nclick OK\nOK\n",
         "miałby ten sam klucz notatki co obiekty \"a-b\" / \"c\" (lista \"A\")", true, ""},
        {"cell grid 1 3 \"Rura 😀\"\nclick OK\n", "the text \"Rura 😀\" cannot be written in code page 1250",
         false, ""},
        // a parameter given to "p"/"q", which has no note, renamed as the
        // counts "Klamka"/"drzwi" that share one: the row stays its own
        {"pick grid 1 3\nclick New\ncell grid 1 4 \"nowy\"\ncell grid 3 4 \"5\"\ncell grid 1 3 \"Klamka\"\n"
         "cell grid 2 3 \"drzwi\"\nclick OK\nOK\n",
         "obiekty o tej nazwie i opisie mają już własną notatkę", true,
         "new xrecord pmrntkspec/pmr_ntk-p-q-A: 300='nowy' 301='' 302='5' 303='5.00' 304=''\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edits);
        std::remove((dir + "/wynik.dxf").c_str());
        std::string out;
        run(std::string("TIV_objmgr2\nform ObjMgr\nexpect-cell grid 1 3 \"p\"\n") + c.edits + "_SAVEAS wynik.dxf\n",
            out);
        EXPECT_NE(out.find(c.said), std::string::npos) << out;
        ASSERT_EQ(access((dir + "/wynik.dxf").c_str(), F_OK) == 0, c.saved) << out;
        if (!c.saved)
            continue;
        const std::string cmd = "/usr/bin/python3 tests/stored_data.py compare '" + dir + "/pomiary.dxf' '" + dir +
                                "/wynik.dxf' >'" + dir + "/diff.txt' 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_EQ(kanplug_test::read_file(dir + "/diff.txt"), c.changed);
    }
}

// Two counts of 400-character names and descriptions share a note whose
// key has 811 characters: a count renamed so that its key would pass the
// limit is refused in words before anything changes, and the drawing read
// back holds what it held, the shared note where it was.
TEST_F(ObjmgrProgram, ARenameThatWouldMakeASharedKeyTooLongChangesNothing)
{
    ASSERT_EQ(std::system(("/usr/bin/python3 tests/stored_data.py make '" + dir + "/pomiary.dxf' long").c_str()), 0);
    const std::string name(400, 'n'), longest(511, 'x');
    std::string out;
    ASSERT_EQ(run("TIV_objmgr2\n"
                  "form ObjMgr\n"
                  "expect-cell grid 1 12 \"" + name + "\"\n"
                  "cell grid 1 12 \"" + longest + "\"\n"
                  "cell grid 2 12 \"" + longest + "\"\n"
                  "click OK\n"
                  "OK\n"
                  "_SAVEAS wynik.dxf\n",
                  out),
              0)
        << out;
    EXPECT_NE(out.find("Nazwa i opis są razem za długie, by zapisać parametry obiektu: obiekt nie został zmieniony."),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Nie można dodać notatki"), std::string::npos) << out;
    const std::string cmd = "/usr/bin/python3 tests/stored_data.py compare '" + dir + "/pomiary.dxf' '" + dir +
                            "/wynik.dxf' >'" + dir + "/diff.txt' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(kanplug_test::read_file(dir + "/diff.txt"), "");
}

TEST_F(ObjmgrProgram, AScriptThatDoesNotExpectTheDialogGoesOn)
{
    std::string out;
    ASSERT_EQ(run("TIV_objmgr2\n_SAVEAS wynik.dxf\n", out), 0) << out;
    EXPECT_EQ(names_saved(), std::vector<std::wstring>{L"A"});
    ASSERT_NE(run("TIV_objmgr2\nform ObjMgr\ncell grid 4 0 \"1\"\nclick OK\n_SAVEAS wynik.dxf\n", out), 0) << out;
    EXPECT_NE(out.find("read-only"), std::string::npos) << out;
}

} // namespace
#endif
