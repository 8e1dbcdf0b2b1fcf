// The notebook through its export, the library loaded by path as the
// plug-in loads it: entries and comments handed in as the library's own
// lists, worked by the user, handed back as new ones.
#include <kandlg/exports.h>

#include <kanforms/driver.h>
#include <kanforms/grids.h>
#include <winport/cp1250.h>
#include <winport/ini.h>
#include <winport/paths.h>

#include "built_library.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using kanforms::FormSession;
using kanforms::ProgramDriver;

// Holds one pointer per library export. Each pointer takes its type from the declaration in
// kandlg/exports.h, so a call through it is checked against that declaration's signature.
struct Library {
    decltype(&::ntk) ntk = nullptr;
    decltype(&::add_obj) add_obj = nullptr;
    decltype(&::del_obj_list) del_obj_list = nullptr;
    decltype(&::new_char_b) new_char_b = nullptr;
    decltype(&::new_char_ptr) new_char_ptr = nullptr;
    decltype(&::clear_tab) clear_tab = nullptr;
    decltype(&::set_ini) set_ini = nullptr;
};

Library& lib()
{
    // The static lambda runs once, on the first call, and every helper below then shares the same
    // set of bound pointers.
    static Library l = [] {
        Library k;
        bind_export(k.ntk, "ntk");
        bind_export(k.add_obj, "add_obj");
        bind_export(k.del_obj_list, "del_obj_list");
        bind_export(k.new_char_b, "new_char_b");
        bind_export(k.new_char_ptr, "new_char_ptr");
        bind_export(k.clear_tab, "clear_tab");
        bind_export(k.set_ini, "set_ini");
        return k;
    }();
    return l;
}

// The library keeps its texts in code page 1250, so test text in UTF-8 is converted on the way in.
// On the way out, a null text reads as "(none)" so that expectations can tell it apart from an
// empty string.
std::string cp(const std::string& utf8) { return winport::utf8_to_cp1250(utf8); }
std::string utf8(const char* t) { return t ? winport::cp1250_to_utf8(t) : "(none)"; }

struct Entry {
    std::string name, description, formula, value, unit, list_name, key;
};

// Builds the list through the library's own add_obj, passing the head in and taking the returned
// head, so the nodes live in the library's heap. Kinds are numbered 1, 2, … in input order. A
// formula of "-" and an empty key are passed as null. The cp(...).c_str() temporaries last until
// the end of the full call expression, so every pointer stays valid while add_obj runs.
object_node* make_entries(const std::vector<Entry>& entries)
{
    object_node* head = nullptr;
    int kind = 0;
    for (const Entry& e : entries)
        head = lib().add_obj(head, ++kind, cp(e.name).c_str(), cp(e.description).c_str(),
                             e.formula == "-" ? nullptr : e.formula.c_str(),
                             cp(e.value).c_str(), cp(e.unit).c_str(), cp(e.list_name).c_str(),
                             -1, e.key.empty() ? nullptr : e.key.c_str());
    return head;
}

// A comment table in the library's heap, as the plug-in makes it: pairs of
// comment and list name ("-" for none), then a none comment.
text_table make_comments(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    // There are two slots per pair plus a terminator. For two pairs that is 2*2+1 = 5 pointers:
    // four texts, then the null that ends the table.
    char** table = lib().new_char_ptr(static_cast<int>(2 * pairs.size() + 1));
    std::size_t i = 0;
    // Each text is allocated with the library's new_char_b, one byte longer than the converted
    // string so the terminator fits. A "-" becomes null.
    auto copy = [](const std::string& t) -> char* {
        if (t == "-")
            return nullptr;
        std::string c = cp(t);
        char* b = lib().new_char_b(static_cast<int>(c.size()) + 1);
        std::memcpy(b, c.c_str(), c.size() + 1);
        return b;
    };
    for (const auto& p : pairs) {
        table[i++] = copy(p.first);
        table[i++] = copy(p.second);
    }
    table[i] = nullptr;
    return table;
}

// Reads the table two slots at a time until a null comment, which gives one pair per step. A null
// table gives an empty vector.
std::vector<std::pair<std::string, std::string>> read_comments(text_table table)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; table && table[i]; i += 2)
        out.emplace_back(utf8(table[i]), utf8(table[i + 1]));
    return out;
}

// Frees every text and then the table itself through the library's clear_tab. Both the tables
// built here and those the dialog hands back were allocated by the library. It stops at the same
// null comment that ends the table.
void free_comments(text_table table)
{
    if (!table)
        return;
    for (std::size_t i = 0; table[i]; i += 2) {
        lib().clear_tab(table[i]);
        lib().clear_tab(table[i + 1]);
    }
    lib().clear_tab(table);
}

// One entry as read back, with its kind. Equality compares every field so that EXPECT_EQ can check
// whole lists, and operator<< lets gtest print a mismatch.
struct Written {
    unsigned kind;
    std::string name, description, formula, value, unit, list_name, key;
    bool operator==(const Written& o) const
    {
        return kind == o.kind && name == o.name && description == o.description &&
               formula == o.formula && value == o.value && unit == o.unit &&
               list_name == o.list_name && key == o.key;
    }
};

std::ostream& operator<<(std::ostream& out, const Written& w)
{
    return out << w.kind << " " << w.name << "|" << w.description << "|" << w.formula << "|"
               << w.value << "|" << w.unit << "|" << w.list_name << "|" << w.key;
}

// Follows the next links from the head. Each null text is read as "(none)".
std::vector<Written> read_entries(const object_node* head)
{
    std::vector<Written> out;
    for (const object_node* n = head; n; n = n->next)
        out.push_back({n->kind, utf8(n->name), utf8(n->description), utf8(n->formula),
                       utf8(n->value), utf8(n->unit), utf8(n->list_name), utf8(n->key)});
    return out;
}

// The fixture owns both lists. ntk receives their addresses and may hand back new lists in their
// place, so TearDown frees whatever the two fields hold after the run.
class Ntk : public ::testing::Test {
protected:
    void TearDown() override
    {
        lib().del_obj_list(entries);
        free_comments(comments);
    }

    // DriverScope is alive only around the ntk call. The scope's closing brace ends it before the
    // driver's state is checked. The streamed *driver.failure() is evaluated only when
    // EXPECT_FALSE fails. pending() == 0 checks that every scripted form and message was used.
    int run(ProgramDriver& driver, int decimals = 2)
    {
        int result = 0;
        {
            kanforms::DriverScope scope(driver);
            result = lib().ntk(nullptr, &entries, &comments, decimals);
        }
        EXPECT_FALSE(driver.failure()) << *driver.failure();
        EXPECT_EQ(driver.pending(), 0u);
        return result;
    }

    // Scripts one frm_ntk form with the given work and runs it with a fresh driver.
    int run(std::function<void(FormSession&)> work, int decimals = 2)
    {
        ProgramDriver driver;
        driver.form("frm_ntk", std::move(work));
        return run(driver, decimals);
    }

    object_node* entries = nullptr;
    text_table comments = nullptr;
};

// The second entry has a null formula ("-") and a null key (empty), so tests built on it cover
// both.
std::vector<Entry> two_entries()
{
    return {
        {"tynk", "ściany", "2*3", "1", "m2", "parter", "k1"},
        {"okno", "", "-", "4", "szt.", "", ""},
    };
}

TEST_F(Ntk, ShowsEntriesAndCommentsAndCancelLeavesThemAlone)
{
    // Three formula cases at two decimals. "2*3" is shown computed as "6.00". A null formula, the
    // failing "2*" and an empty formula each show their stored value unformatted ("4", "7", "8")
    // and an empty formula cell.
    entries = make_entries({
        {"tynk", "ściany", "2*3", "1", "m2", "parter", "k1"},
        {"okno", "", "-", "4", "szt.", "", ""},
        {"zły", "", "2*", "7", "m", "", ""},
        {"pusty", "", "", "8", "m", "", ""},
    });
    comments = make_comments({{"pierwszy", "parter"}, {"drugi", "-"}});
    object_node* before = entries;
    text_table table_before = comments;
    // The six rows are the header, four entries and one trailing empty row for typing a new entry.
    // The comment grid numbers its rows the same way. The edit to row 1 is dropped by "Anuluj", so
    // the run returns 2 and both pointers and texts come back untouched.
    int result = run([](FormSession& s) {
        const std::vector<std::vector<std::string>> rows = {
            {"L. p.", "Nazwa", "Opis", "Obmiar", "Wartość", "Jednostka"},
            {"1", "tynk", "ściany", "2*3", "6.00", "m2"},
            {"2", "okno", "", "", "4", "szt."},
            {"3", "zły", "", "2*", "7", "m"},
            {"4", "pusty", "", "", "8", "m"},
            {"", "", "", "", "", ""},
        };
        auto& sg = s.form().get_as<kanforms::StringGrid>("sg");
        ASSERT_EQ(sg.row_count(), 6);
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 6; ++c)
                EXPECT_EQ(s.cell("sg", c, r), rows[r][c]) << c << "," << r;
        EXPECT_EQ(s.cell("sg_comment", 1, 0), "Komentarz");
        EXPECT_EQ(s.cell("sg_comment", 0, 2), "2");
        EXPECT_EQ(s.cell("sg_comment", 1, 2), "drugi");
        EXPECT_EQ(s.cell("sg_comment", 1, 3), "");
        s.edit_cell("sg", 1, 1, "zmienione");
        s.click("btn_can");
    });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(entries, before);
    EXPECT_EQ(comments, table_before);
    EXPECT_EQ(utf8(entries->name), "tynk");
}

TEST_F(Ntk, OkOnNothingGivesAnEmptyListAndATableOfItsEndOnly)
{
    // With nothing given, each grid has only its header and the empty entry row. OK returns 1, a
    // null entry list and a comment table holding just its terminator.
    EXPECT_EQ(run([](FormSession& s) {
                  EXPECT_EQ(s.form().get_as<kanforms::StringGrid>("sg").row_count(), 2);
                  EXPECT_EQ(s.form().get_as<kanforms::StringGrid>("sg_comment").row_count(), 2);
                  s.click("btn_ok");
              }),
              1);
    EXPECT_EQ(entries, nullptr);
    ASSERT_NE(comments, nullptr);
    EXPECT_EQ(comments[0], nullptr);
}

TEST_F(Ntk, OkWritesTheRowsBackWithTheirKindsListsAndKeys)
{
    entries = make_entries(two_entries());
    // Across these tests the kind written back equals the row's number in column 0. The emptied
    // row 1 is dropped, "okno" keeps kind 2, and text typed into entry row 3 becomes kind 3.
    // "2*pi" at two decimals gives "6.28". Unit, list name and key of the new entry stay empty or
    // null.
    int result = run([](FormSession& s) {
        // The first entry emptied: its value goes with its formula, and a
        // row without a formula is no fault.
        for (int c : {1, 2, 3, 5})
            s.edit_cell("sg", c, 1, "");
        EXPECT_EQ(s.cell("sg", 4, 1), "");
        EXPECT_TRUE(s.enabled("btn_ok"));
        s.edit_cell("sg", 1, 3, "drzwi");
        s.edit_cell("sg", 3, 3, "2*pi");
        EXPECT_EQ(s.cell("sg", 4, 3), "6.28");
        EXPECT_EQ(s.cell("sg", 0, 3), "3");
        s.click("btn_ok");
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(read_entries(entries),
              (std::vector<Written>{{2, "okno", "", "", "4", "szt.", "", "(none)"},
                                    {3, "drzwi", "", "2*pi", "6.28", "", "", "(none)"}}));
}

TEST_F(Ntk, AFormulaThatFailsEmptiesItsValueDisablesOkAndHoldsTheCell)
{
    entries = make_entries(two_entries());
    ProgramDriver driver;
    // The one message, the refusal on leaving the failing cell, is answered mrOk by the script.
    // After the formula is mended, OK writes "6.28" into the first entry's value.
    driver
        .form("frm_ntk",
              [](FormSession& s) {
                  s.edit_cell("sg", 3, 1, "2*pi*");
                  EXPECT_EQ(s.cell("sg", 4, 1), "");
                  EXPECT_FALSE(s.enabled("btn_ok"));
                  // Leaving the cell reports the formula and refuses.
                  EXPECT_FALSE(s.pick_cell("sg", 1, 2));
                  s.edit_cell("sg", 3, 1, "2*pi");
                  EXPECT_TRUE(s.enabled("btn_ok"));
                  EXPECT_TRUE(s.pick_cell("sg", 1, 2));
                  EXPECT_FALSE(s.pick_cell("sg", 4, 2));  // the value is never selected
                  s.click("btn_ok");
              })
        .message(kanforms::mrOk);
    EXPECT_EQ(run(driver), 1);
    ASSERT_EQ(driver.messages().size(), 1u);
    EXPECT_EQ(driver.messages()[0].text,
              "Nie można obliczyć wartości wyrażenia. Należy je poprawić lub usunąć.");
    EXPECT_EQ(utf8(entries->value), "6.28");
}

TEST_F(Ntk, CommentsComeBackAsConsecutivePairsWithTheirListNames)
{
    entries = make_entries(two_entries());
    comments = make_comments({{"a", "parter"}, {"b", "dach"}, {"c", "-"}, {"d", "piwnica"}});
    // Trace: rows a,b,c,d plus the entry row. Emptying b and moving d to row 1 gives d,a,(b),c.
    // Deleting row 4 (c) leaves five rows. Typing in entry row 4 adds a new entry row, so there
    // are six. On OK the emptied pair is dropped and "nowy" comes back with a null list name.
    int result = run([](FormSession& s) {
        s.edit_cell("sg_comment", 1, 2, "");         // b emptied
        s.move_row("sg_comment", 4, 1);              // d first
        s.pick_cell("sg_comment", 1, 4);             // c deleted
        s.click("SpeedButton1");
        s.edit_cell("sg_comment", 1, 4, "nowy");     // typed in the entry row
        EXPECT_EQ(s.cell("sg_comment", 0, 4), "4");
        EXPECT_EQ(s.form().get_as<kanforms::StringGrid>("sg_comment").row_count(), 6);
        s.click("btn_ok");
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(read_comments(comments),
              (std::vector<std::pair<std::string, std::string>>{
                  {"d", "piwnica"}, {"a", "parter"}, {"nowy", "(none)"}}));
}

TEST_F(Ntk, RowsDraggedOntoTheEntryRowGoBack)
{
    entries = make_entries(two_entries());
    // Moving row 1 onto entry row 3 leaves the order as it was. Moving row 2 to row 1 swaps the
    // two, and column 0 is renumbered, so okno is written back with kind 1 and tynk with kind 2.
    run([](FormSession& s) {
        s.move_row("sg", 1, 3);
        EXPECT_EQ(s.cell("sg", 1, 1), "tynk");
        EXPECT_EQ(s.cell("sg", 1, 2), "okno");
        EXPECT_EQ(s.cell("sg", 1, 3), "");
        s.move_row("sg", 2, 1);
        EXPECT_EQ(s.cell("sg", 0, 1), "1");
        EXPECT_EQ(s.cell("sg", 1, 1), "okno");
        s.click("btn_ok");
    });
    // Each entry keeps its own list name and key wherever it moved.
    EXPECT_EQ(read_entries(entries),
              (std::vector<Written>{{1, "okno", "", "", "4", "szt.", "", "(none)"},
                                    {2, "tynk", "ściany", "2*3", "6.00", "m2", "parter", "k1"}}));
}

TEST_F(Ntk, DeletingARowShiftsTheRowsBelowWithTheirEntries)
{
    entries = make_entries({{"a", "", "1", "1", "", "l1", "k1"},
                            {"b", "", "2", "2", "", "l2", "k2"},
                            {"c", "", "3", "3", "", "l3", "k3"}});
    // Deleting on the entry row changes nothing. Deleting row 2 moves the current row to 1 and
    // renumbers "c" to 2. The values come back as computed from each formula at two decimals
    // ("1.00", "3.00").
    run([](FormSession& s) {
        s.pick_cell("sg", 1, 4);  // the entry row: nothing to delete
        s.click("SpeedButton1");
        s.pick_cell("sg", 2, 2);
        s.click("SpeedButton1");
        EXPECT_EQ(s.current_cell("sg").y, 1);
        EXPECT_EQ(s.cell("sg", 0, 2), "2");
        EXPECT_EQ(s.cell("sg", 1, 2), "c");
        s.click("btn_ok");
    });
    EXPECT_EQ(read_entries(entries),
              (std::vector<Written>{{1, "a", "", "1", "1.00", "", "l1", "k1"},
                                    {2, "c", "", "3", "3.00", "", "l3", "k3"}}));
}

TEST_F(Ntk, AStoredSplitterPositionBelowTheMinimumGivesThirtyOnePixels)
{
    // A stored splitter top of 10 is below the minimum, and the entry grid opens 31 pixels high.
    // set_ini("") afterwards points the library away from the scratch file again.
    const std::string path = winport::path_join(scratch_dir(), "ntk.ini");
    {
        winport::IniFile ini(path);
        ini.write_string("frm_ntk", "Splitter1_top", "10");
    }
    lib().set_ini(path.c_str());
    run([](FormSession& s) {
        EXPECT_EQ(s.form().get_as<kanforms::StringGrid>("sg").height(), 31);
        s.click("btn_can");
    });
    lib().set_ini("");
}

} // namespace

namespace {

// Stored sizes, from below the notebook's minimum to beyond the screen: the
// window opens held to its minimum and to the screen, and at every size
// both grids keep room for their header and rows and "OK" and "Anuluj" stay
// in the window, clear of the delete button and of each other.
TEST_F(Ntk, StoredSizesAreHeldToTheMinimumAndTheScreenWithEveryButtonInSight)
{
    // width and height are written to the ini file. shown_width and shown_height are the window
    // size the form must open with.
    struct Case {
        int width, height, shown_width, shown_height;
    };
    // Trace: 150x90 is raised to 200x150, 200x150 and 580x400 stay as given, and 5000x4000 is held
    // to 1920x1080.
    const Case cases[] = {{150, 90, 200, 150}, {200, 150, 200, 150}, {580, 400, 580, 400}, {5000, 4000, 1920, 1080}};
    const std::string path = winport::path_join(scratch_dir(), "ntk_sizes.ini");
    // Each case writes a fresh file at left 0, top 0, runs, then clears the library's ini path and
    // deletes the file so the next case reads only its own size.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        {
            winport::IniFile ini(path);
            ini.write_int("frm_ntk", "left", 0);
            ini.write_int("frm_ntk", "top", 0);
            ini.write_int("frm_ntk", "width", c.width);
            ini.write_int("frm_ntk", "height", c.height);
        }
        lib().set_ini(path.c_str());
        run([&](FormSession& s) {
            kanforms::Form& f = s.form();
            EXPECT_EQ(f.width(), c.shown_width);
            EXPECT_EQ(f.height(), c.shown_height);
            const auto& sg = f.get_as<kanforms::StringGrid>("sg");
            const auto& comments = f.get_as<kanforms::StringGrid>("sg_comment");
            EXPECT_GT(sg.height(), 30);
            EXPECT_GT(comments.height(), 30);
            const kanforms::Control& panel = f.get_as<kanforms::Panel>("Panel1");
            const kanforms::Control& remove = f.get_as<kanforms::Button>("SpeedButton1");
            const kanforms::Control& ok = f.get_as<kanforms::Button>("btn_ok");
            const kanforms::Control& cancel = f.get_as<kanforms::Button>("btn_can");
            // The bottom panel spans the whole client width. OK sits right of the delete button,
            // "Anuluj" right of OK, and both keep an equal width of at least 40 inside the panel.
            EXPECT_EQ(panel.width(), f.client_width());
            EXPECT_GE(ok.left(), remove.left() + remove.width());
            EXPECT_LE(ok.left() + ok.width(), cancel.left());
            EXPECT_LE(cancel.left() + cancel.width(), panel.width());
            EXPECT_GE(ok.width(), 40);
            EXPECT_EQ(ok.width(), cancel.width());
            s.click("btn_can");
        });
        lib().set_ini("");
        std::remove(path.c_str());
    }
}

// Without a splitter place of the user's the entries take two thirds of
// the grids' height, and keep that share as the window grows.
TEST_F(Ntk, WithoutAStoredSplitterTheEntriesTakeTwoThirdsOfTheRoom)
{
    // The entry grid's share of both grids' height. The default expected is about 2/3, within
    // 0.02.
    auto share = [](const kanforms::Form& f) {
        const double entries = f.get_as<kanforms::StringGrid>("sg").height();
        return entries / (entries + f.get_as<kanforms::StringGrid>("sg_comment").height());
    };
    run([&](FormSession& s) {
        EXPECT_NEAR(share(s.form()), 2.0 / 3, 0.02);
        const int before = s.form().get_as<kanforms::StringGrid>("sg").height();
        // Growing the window to 700x700 keeps the share and gives the entry grid over 150 more
        // pixels.
        s.resize(700, 700);
        EXPECT_NEAR(share(s.form()), 2.0 / 3, 0.02);
        EXPECT_GT(s.form().get_as<kanforms::StringGrid>("sg").height(), before + 150);
        s.click("btn_can");
    });
}

} // namespace
