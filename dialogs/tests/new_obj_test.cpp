// The new-object dialog as a measuring command shows it: the library loaded
// by path, new_obj called with field descriptors, the names used before and
// an additional-parameter list, and the user's work done through the form
// toolkit's drivers.
#include <kandlg/exports.h>

#include <kanforms/driver.h>
#include <kanforms/grids.h>
#include <winport/cp1250.h>
#include <winport/paths.h>

#include "built_library.h"
#include "name_table.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using kanforms::FormSession;
using kanforms::ProgramDriver;

struct Library {
    decltype(&::new_obj) new_obj = nullptr;
    decltype(&::add_obj) add_obj = nullptr;
    decltype(&::del_obj_list) del_obj_list = nullptr;
    decltype(&::set_lang) set_lang = nullptr;
    decltype(&::set_ini) set_ini = nullptr;
};

// Binds the exports on first use only, through a function-local static initialised once; every
// test shares these pointers, and the library's language and ini path carry over between tests,
// which is why tests that change them set them back.
Library& lib()
{
    static Library l = [] {
        Library k;
        bind_export(k.new_obj, "new_obj");
        bind_export(k.add_obj, "add_obj");
        bind_export(k.del_obj_list, "del_obj_list");
        bind_export(k.set_lang, "set_lang");
        bind_export(k.set_ini, "set_ini");
        return k;
    }();
    return l;
}

// The library speaks code page 1250 and these tests write UTF-8 literals, so every text crosses
// one of these two helpers.
std::string cp(const std::string& utf8) { return winport::utf8_to_cp1250(utf8); }
// A null pointer reads as an empty text, so list fields left unset can be compared directly.
std::string utf8(const char* cp1250) { return winport::cp1250_to_utf8(cp1250 ? cp1250 : ""); }

// Kind codes for field(); run() also treats a kind of 0xFFFFFFFF as a missing row.
enum : unsigned { text_kind = 0, decimal_kind = 1, height_kind = 2, whole_kind = 3,
                  slope_kind = 4, station_kind = 5 };

// Zero-filled first, and at most size - 1 bytes are copied into label and value, so both always
// end in a zero; a longer text is cut here, before the library sees it.
field_descriptor field(unsigned kind, const char* label, const char* value = "")
{
    field_descriptor f{};
    f.kind = kind;
    std::strncpy(f.label, cp(label).c_str(), sizeof f.label - 1);
    std::strncpy(f.value, cp(value).c_str(), sizeof f.value - 1);
    return f;
}

// A UTF-8 copy of one list node, so expectations can be written in plain literals.
struct Parameter {
    unsigned kind;
    int flags;
    std::string name, description, formula, value, unit;
};

// Walks the next links from head, copying each node; the list stays owned by whoever holds head.
std::vector<Parameter> read_list(const object_node* head)
{
    std::vector<Parameter> out;
    for (const object_node* n = head; n; n = n->next)
        out.push_back({n->kind, n->flags, utf8(n->name), utf8(n->description), utf8(n->formula),
                       utf8(n->value), utf8(n->unit)});
    return out;
}

// Each add_obj call takes the current head and returns the one to use next, so the result is the
// whole list; the remaining arguments are empty text, 0 and null for every node.
object_node* make_list(const std::vector<Parameter>& parameters)
{
    object_node* head = nullptr;
    for (const Parameter& p : parameters)
        head = lib().add_obj(head, static_cast<int>(p.kind), cp(p.name).c_str(),
                             cp(p.description).c_str(), cp(p.formula).c_str(),
                             cp(p.value).c_str(), cp(p.unit).c_str(), "", 0, nullptr);
    return head;
}

// One call of new_obj with up to five rows.
struct Call {
    // Rows past the fifth are ignored, rows not given go as null, and a row whose kind is
    // 0xFFFFFFFF is passed as null while keeping its place.
    std::vector<field_descriptor> rows;
    // A table ended by a null pointer, such as NameTable::table; it must outlive run().
    char** names = nullptr;
    // Passed by address, so new_obj can replace it: the tests see null after Cancel and after OK
    // with an empty grid. The destructor frees whatever it holds at the end.
    object_node* parameters = nullptr;
    // Nonzero shows the parameter grid when the dialog opens; btn_shw toggles it later.
    int show_parameters = 1;
    // Places after the point in the grid's value column; the tests show it held between 0 and 10.
    int decimals = 2;
    // The tests show this window disabled while the dialog is up and enabled again after.
    kan_window owner = nullptr;

    // Returns 1 for OK and 2 for Cancel or the close box, as the tests expect.
    int run()
    {
        field_descriptor* r[5] = {};
        for (std::size_t i = 0; i < rows.size() && i < 5; ++i)
            r[i] = rows[i].kind == 0xFFFFFFFFu ? nullptr : &rows[i];
        return lib().new_obj(owner, names, &parameters, show_parameters, r[0], r[1], r[2], r[3],
                             r[4], decimals);
    }
    ~Call() { lib().del_obj_list(parameters); }
};

// Texts of the message boxes the driver answered, in the order they appeared.
std::vector<std::string> message_texts(const ProgramDriver& driver)
{
    std::vector<std::string> texts;
    for (const kanforms::ShownRecord& m : driver.messages())
        texts.push_back(m.text);
    return texts;
}

// Polish, because the library's language is Polish unless a test switches it.
const char* const cannot_evaluate =
    "Nie można obliczyć wartości wyrażenia. Należy je poprawić lub usunąć.";

// A number set whole (a script's "set", a paste) reads as one typed through
// the key filter: "," comes back as "."; the name row keeps its text.
TEST(NewObject, NumbersSetWholeComeBackWithAPoint)
{
    Call call;
    call.rows = {field(decimal_kind, "Nazwa:"), field(text_kind, "Opis:"), field(decimal_kind, "Wysokość:"),
                 field(height_kind, "Średnia wysokość:")};
    ProgramDriver driver;
    driver.form("Tpmr_nowe", [](FormSession& s) {
        // p1 is the name row: although given decimal_kind, it keeps the comma.
        s.set_text("p1", "2,35");
        s.set_text("p2", "a,b");
        s.set_text("p3", "2,35");
        // In a height row every comma becomes a point, not just the first.
        s.set_text("p4", "1,20 + 0,30");
        s.click("Button1");
    });
    {
        // The driver answers the dialog only while this scope lives; the braces end it before the
        // driver is checked.
        kanforms::DriverScope scope(driver);
        EXPECT_EQ(call.run(), 1);
    }
    // gtest evaluates the streamed message only when the assertion fails, so failure() is
    // dereferenced only when it holds a value.
    EXPECT_FALSE(driver.failure().has_value()) << *driver.failure();
    // Values are written back into the caller's descriptors in code page 1250.
    EXPECT_EQ(utf8(call.rows[0].value), "2,35");
    EXPECT_EQ(utf8(call.rows[1].value), "a,b");
    EXPECT_EQ(utf8(call.rows[2].value), "2.35");
    EXPECT_EQ(utf8(call.rows[3].value), "1.20 + 0.30");
}

TEST(NewObject, NamesOfferedRowsEditedAndValuesReturnedOnOk)
{
    NameTable names({"Strop", "Ściana", "Belka"});  // the names used before
    Call call;
    call.names = names.table.data();
    call.rows = {field(decimal_kind, "Nazwa:", "stare"), field(text_kind, "Opis:"),
                 field(decimal_kind, "Wysokość:", "2"), field(height_kind, "Średnia wysokość:"),
                 field(whole_kind, "Liczba biegów:")};
    kanforms::WindowHandle host = kanforms::register_window("host");
    call.owner = reinterpret_cast<kan_window>(host);
    ProgramDriver driver;
    driver.form("Tpmr_nowe", [&](FormSession& s) {
        EXPECT_FALSE(kanforms::is_window_enabled(host));
        EXPECT_EQ(s.form().caption(), cp("Kantemor - Nowy obiekt"));
        std::vector<std::string> offered = s.items("p1");
        EXPECT_EQ(offered.size(), 3u);
        for (const char* n : {"Strop", "Ściana", "Belka"})
            EXPECT_NE(std::find(offered.begin(), offered.end(), n), offered.end()) << n;
        EXPECT_EQ(s.text("p1"), "stare");
        EXPECT_EQ(s.text("lp3"), "Wysokość:");
        // Choosing a used name replaces the caller's "stare".
        s.select_text("p1", "Ściana");
        s.set_text("p2", "ściana zewnętrzna");
        s.type("p3", ",5,x1");            // "2" + ".5", the second "," and "x" dropped
        s.type("p4", "1,20 + 0.30a");     // a sum of heights
        // Whole-number row: "a" and "." are dropped, giving "12".
        s.type("p5", "1a2.");
        s.type("p1", ",x");  // the name row takes every key, whatever its kind
        EXPECT_FALSE(s.visible("Panel10"));  // no slope buttons on these rows
        s.click("Button1");
    });
    {
        kanforms::DriverScope scope(driver);
        EXPECT_EQ(call.run(), 1);
    }
    EXPECT_FALSE(driver.failure().has_value()) << *driver.failure();
    EXPECT_TRUE(kanforms::is_window_enabled(host));
    // The typed ",x" follows the chosen name, giving "Ściana,x".
    EXPECT_EQ(utf8(call.rows[0].value), "Ściana,x");
    EXPECT_EQ(utf8(call.rows[1].value), "ściana zewnętrzna");
    EXPECT_EQ(utf8(call.rows[2].value), "2.51");
    EXPECT_EQ(utf8(call.rows[3].value), "1.20 + 0.30");
    EXPECT_EQ(utf8(call.rows[4].value), "12");
    EXPECT_EQ(call.parameters, nullptr);  // OK with an empty grid: no list
    // Undoes the registration so later tests do not see this window.
    kanforms::unregister_window(host);
}

TEST(NewObject, FormulasAreEvaluatedLiveEachFromItsOwnVariables)
{
    Call call;
    call.rows = {field(text_kind, "Nazwa:")};
    // One existing parameter; grid columns are 0 number, 1 name, 2 description, 3 formula, 4
    // value, 5 unit, with row 0 the header.
    call.parameters = make_list({{1, 0, "tynk", "cementowy", "2*3", "6.00", "m2"}});
    ProgramDriver driver;
    driver.form("Tpmr_nowe", [&](FormSession& s) {
        EXPECT_EQ(s.cell("sg_ntk", 3, 0), "Obmiar");
        EXPECT_EQ(s.cell("sg_ntk", 1, 1), "tynk");
        EXPECT_EQ(s.cell("sg_ntk", 4, 1), "6.00");
        // Enter in the formula column evaluates at once.
        s.edit_cell("sg_ntk", 3, 1, "2*pi");
        s.key("sg_ntk", kanforms::vkReturn);
        // 2*pi is about 6.2832, shown with the default two places as "6.28".
        EXPECT_EQ(s.cell("sg_ntk", 4, 1), "6.28");
        // Typing into the entry row makes a numbered parameter row.
        s.edit_cell("sg_ntk", 1, 2, "izolacja");
        // The new row takes the number 2 and a fresh empty entry row opens beneath it.
        EXPECT_EQ(s.cell("sg_ntk", 0, 2), "2");
        EXPECT_EQ(s.cell("sg_ntk", 1, 3), "");
        s.edit_cell("sg_ntk", 3, 2, "a=2;a*3 {dwie warstwy}");
        // The value column cannot be selected; leaving the formula evaluates it.
        EXPECT_FALSE(s.pick_cell("sg_ntk", 4, 2));
        // Refusing the value column leaves the cursor in the formula column it came from.
        EXPECT_EQ(s.current_cell("sg_ntk").x, 3);
        EXPECT_EQ(s.cell("sg_ntk", 4, 2), "6.00");
        // Row 2's "a" is not row 1's: the formula fails, and its old value
        // goes without the error taking its place.
        s.edit_cell("sg_ntk", 3, 1, "a*2");
        s.key("sg_ntk", kanforms::vkReturn);
        // The failed evaluation blanks the value instead of keeping "6.28".
        EXPECT_EQ(s.cell("sg_ntk", 4, 1), "");
        s.edit_cell("sg_ntk", 5, 2, "m2");
        s.edit_cell("sg_ntk", 3, 1, "pi/2");
        s.click("Button1");  // leaving the grid evaluates the pending formula
    });
    // One queued OK answers the single box raised by the Enter after "a*2".
    driver.message(kanforms::mrOk);
    {
        kanforms::DriverScope scope(driver);
        EXPECT_EQ(call.run(), 1);
    }
    EXPECT_FALSE(driver.failure().has_value()) << *driver.failure();
    EXPECT_EQ(message_texts(driver), std::vector<std::string>{cannot_evaluate});
    std::vector<Parameter> list = read_list(call.parameters);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].kind, 1u);
    // Nodes come back with flags -1 although the list passed in had 0.
    EXPECT_EQ(list[0].flags, -1);
    EXPECT_EQ(list[0].name, "tynk");
    EXPECT_EQ(list[0].description, "cementowy");
    EXPECT_EQ(list[0].formula, "pi/2");
    // pi/2 is about 1.5708, kept to two places as "1.57".
    EXPECT_EQ(list[0].value, "1.57");
    EXPECT_EQ(list[0].unit, "m2");
    // Kind follows the row number: the new second row comes back as kind 2.
    EXPECT_EQ(list[1].kind, 2u);
    EXPECT_EQ(list[1].name, "izolacja");
    EXPECT_EQ(list[1].formula, "a=2;a*3 {dwie warstwy}");
    EXPECT_EQ(list[1].value, "6.00");
    EXPECT_EQ(list[1].unit, "m2");
    EXPECT_STREQ(call.parameters->list_name, "");
    // The head node carries an empty list name and no key.
    EXPECT_EQ(call.parameters->key, nullptr);
}

// OK refuses a formula that fails with one box for one click, whether it
// is clicked straight from the formula's cell (leaving the grid evaluates
// it) or after Enter told it already; the dialog stays until it is mended.
TEST(NewObject, AFormulaThatFailsAtOkIsToldOncePerClick)
{
    // Runs once clicking OK straight from the failing cell and once after Enter has already raised
    // a box for it.
    for (const bool enter_first : {false, true}) {
        SCOPED_TRACE(enter_first ? "after enter in the cell" : "clicked from the cell");
        Call call;
        call.rows = {field(text_kind, "Nazwa:")};
        ProgramDriver driver;
        driver.form("Tpmr_nowe", [&](FormSession& s) {
            s.edit_cell("sg_ntk", 1, 1, "tynk");
            s.edit_cell("sg_ntk", 3, 1, "2*");
            if (enter_first)
                s.key("sg_ntk", kanforms::vkReturn);
            // Messages raised so far: one from the Enter, none otherwise.
            const std::size_t told = driver.messages().size();
            EXPECT_EQ(told, enter_first ? 1u : 0u);
            s.click("Button1");
            // The click adds exactly one box, whether or not Enter already told of the failure.
            EXPECT_EQ(driver.messages().size(), told + 1);
            EXPECT_EQ(s.cell("sg_ntk", 4, 1), "");
            // A modal result of 0 means the click did not close the dialog.
            EXPECT_EQ(s.form().modal_result(), 0);
            s.edit_cell("sg_ntk", 3, 1, "2*3");
            s.click("Button1");
        });
        // One queued answer per expected box: the click's, plus the Enter's in the second pass.
        driver.message(kanforms::mrOk);
        if (enter_first)
            driver.message(kanforms::mrOk);
        {
            kanforms::DriverScope scope(driver);
            EXPECT_EQ(call.run(), 1);
        }
        EXPECT_FALSE(driver.failure().has_value()) << *driver.failure();
        // Whatever the count, every box is the same evaluation failure.
        for (const std::string& text : message_texts(driver))
            EXPECT_EQ(text, cannot_evaluate);
        std::vector<Parameter> list = read_list(call.parameters);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].formula, "2*3");
        EXPECT_EQ(list[0].value, "6.00");
    }
}

// No rows are given, so all five descriptors go as null. 2*pi is shown with 0 places as "6" and 3
// as "6.283"; 25 is held to 10 and -4 to 0.
TEST(NewObject, ValuesTakeTheCallersDecimalsHeldToTen)
{
    const struct {
        int decimals;
        const char* value;
    } cases[] = {{0, "6"}, {3, "6.283"}, {10, "6.2831853072"}, {25, "6.2831853072"},
                 {-4, "6"}};
    for (const auto& c : cases) {
        Call call;
        call.decimals = c.decimals;
        ProgramDriver driver;
        driver.form("Tpmr_nowe", [&](FormSession& s) {
            s.edit_cell("sg_ntk", 3, 1, "2*pi");
            s.key("sg_ntk", kanforms::vkReturn);
            EXPECT_EQ(s.cell("sg_ntk", 4, 1), c.value) << c.decimals;
            s.click("Button1");
        });
        kanforms::DriverScope scope(driver);
        EXPECT_EQ(call.run(), 1);
        // A row holding only a formula is still kept in the returned list.
        ASSERT_EQ(read_list(call.parameters).size(), 1u);
    }
}

// Cancel by Button2 and by the close box must both return 2, set the list to null and leave the
// values typed into the form out of the descriptors.
TEST(NewObject, CancelLeavesNoListAndTheDescriptorsAsTheyWere)
{
    for (bool by_close_box : {false, true}) {
        Call call;
        call.rows = {field(text_kind, "Nazwa:", "belka"), field(text_kind, "Opis:", "opis")};
        call.parameters = make_list({{1, 0, "a", "", "1", "1.00", ""}});
        ProgramDriver driver;
        driver.form("Tpmr_nowe", [&](FormSession& s) {
            s.set_text("p1", "inna");
            s.set_text("p2", "inny");
            s.edit_cell("sg_ntk", 1, 1, "b");
            if (by_close_box)
                s.close();
            else
                s.click("Button2");
        });
        kanforms::DriverScope scope(driver);
        EXPECT_EQ(call.run(), 2);
        EXPECT_EQ(call.parameters, nullptr);
        EXPECT_EQ(utf8(call.rows[0].value), "belka");
        EXPECT_EQ(utf8(call.rows[1].value), "opis");
    }
}

// Clearing every text column of row 2 (name, description, formula, unit) removes the row once
// another row is picked; the row below moves up and takes its number.
TEST(NewObject, EmptiedRowIsRemovedAndTheRowsBelowRenumbered)
{
    Call call;
    call.parameters = make_list({{1, 0, "a", "pierwszy", "1", "1.00", "m"},
                                 {2, 0, "b", "drugi", "2", "2.00", "m"},
                                 {3, 0, "c", "trzeci", "3", "3.00", "m"}});
    ProgramDriver driver;
    driver.form("Tpmr_nowe", [&](FormSession& s) {
        // Column 4 is not edited: it is computed from the formula.
        for (int c : {1, 2, 3, 5})
            s.edit_cell("sg_ntk", c, 2, "");
        EXPECT_EQ(s.cell("sg_ntk", 4, 2), "");  // the emptied formula has no value
        EXPECT_EQ(s.cell("sg_ntk", 1, 2), "");  // still there while row 2 is current
        // Leaving row 2 is what removes it; "c" moves up into row 2.
        s.pick_cell("sg_ntk", 1, 1);
        EXPECT_EQ(s.cell("sg_ntk", 1, 2), "c");
        EXPECT_EQ(s.cell("sg_ntk", 0, 2), "2");
        EXPECT_EQ(s.cell("sg_ntk", 1, 3), "");
        // A row with any text left stays.
        s.edit_cell("sg_ntk", 1, 1, "");
        s.pick_cell("sg_ntk", 1, 2);
        // Row 1 keeps its description although its name is now empty.
        EXPECT_EQ(s.cell("sg_ntk", 2, 1), "pierwszy");
        s.click("Button1");
    });
    kanforms::DriverScope scope(driver);
    EXPECT_EQ(call.run(), 1);
    std::vector<Parameter> list = read_list(call.parameters);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "");
    EXPECT_EQ(list[0].description, "pierwszy");
    EXPECT_EQ(list[1].name, "c");
    // The row that moved up comes back renumbered as kind 2 instead of 3.
    EXPECT_EQ(list[1].kind, 2u);
}

TEST(NewObject, OkChecksRequiredRowsAndTheStation)
{
    Call call;
    call.rows = {field(text_kind, "Nazwa:"), field(station_kind, "Opis:", "abc"),
                 field(decimal_kind, "Wysokość:"), field(decimal_kind, "Grubość:")};
    ProgramDriver driver;
    driver.form("Tpmr_nowe", [&](FormSession& s) {
        s.click("Button1");  // row 3 empty (row 4 too): row 3 is named
        s.type("p3", "3");
        s.type("p4", "1");
        s.click("Button1");  // "abc" is no station
        // A sum with its second term missing is refused as well.
        s.set_text("p2", "3+");
        s.click("Button1");
        // Accepted: a station takes the form x + y, a comma is allowed, and the text comes back as
        // typed.
        s.set_text("p2", "12+3,5");
        s.click("Button1");
    });
    // message() returns the driver, so the three answers for the three expected boxes can be
    // chained.
    driver.message(kanforms::mrOk).message(kanforms::mrOk).message(kanforms::mrOk);
    kanforms::DriverScope scope(driver);
    EXPECT_EQ(call.run(), 1);
    EXPECT_FALSE(driver.failure().has_value()) << *driver.failure();
    EXPECT_EQ(message_texts(driver),
              (std::vector<std::string>{
                  "Należy wypełnić pole \"Wysokość:\"",
                  "Nie można rozpoznać wyrażenia abc. Powinno ono mieć postać x + y.",
                  "Nie można rozpoznać wyrażenia 3+. Powinno ono mieć postać x + y."}));
    for (const kanforms::ShownRecord& m : driver.messages())
        EXPECT_EQ(m.caption, "Kantemor");
    // An empty name row does not stop OK; only the empty "Wysokość:" row was named.
    EXPECT_EQ(utf8(call.rows[0].value), "");
    EXPECT_EQ(utf8(call.rows[1].value), "12+3,5");
    EXPECT_EQ(utf8(call.rows[2].value), "3");
}

TEST(NewObject, NoDescriptorsShowsOnlyTheGridAndTheButtons)
{
    // With no descriptors the five row panels stay hidden whatever show_parameters says; only the
    // grid's panel follows it, and btn_shw flips it.
    for (int shown : {0, 1}) {
        Call call;
        call.show_parameters = shown;
        call.parameters = make_list({{1, 0, "x", "", "", "", ""}});
        ProgramDriver driver;
        driver.form("Tpmr_nowe", [&](FormSession& s) {
            for (const char* panel : {"Panel3", "Panel4", "Panel5", "Panel6", "Panel7"})
                EXPECT_FALSE(s.visible(panel)) << panel;
            EXPECT_EQ(s.visible("Panel8"), shown != 0);
            s.click("btn_shw");  // shows or hides the grid
            EXPECT_EQ(s.visible("Panel8"), shown == 0);
            s.click("Button1");
        });
        kanforms::DriverScope scope(driver);
        EXPECT_EQ(call.run(), 1);
        std::vector<Parameter> list = read_list(call.parameters);
        ASSERT_EQ(list.size(), 1u);
        // The list still comes back on OK even when the grid was hidden.
        EXPECT_EQ(list[0].name, "x");
    }
}

TEST(NewObject, ComputeButtonPutsTheCoefficientOfAPitchIntoItsRow)
{
    Call call;
    call.rows = {field(text_kind, "Nazwa:"), field(text_kind, "Opis:"),
                 field(slope_kind, "Współczynnik nachylenia:", "1.2")};
    ProgramDriver driver;
    driver.form("Tpmr_nowe", [&](FormSession& s) {
        // A slope row shows the compute button's panel and not the other one.
        EXPECT_TRUE(s.visible("Panel12"));
        EXPECT_FALSE(s.visible("Panel11"));
        // Opens Tfrm_new_mul, whose script below fills t_k and confirms; the result lands in this
        // row's p3.
        s.click("b_lcz3");
        EXPECT_EQ(s.text("p3"), "1.155");
        s.type("p3", ",9");  // a decimal field: the second point is dropped
        s.click("Button1");
    });
    // The coefficient form asks for no name and makes no group.
    driver.form("Tfrm_new_mul", [](FormSession& s) {
        EXPECT_FALSE(s.enabled("txt_naz"));
        EXPECT_FALSE(s.enabled("cb"));
        s.set_text("t_k", "30");
        s.click("Button1");
        s.click("btn_ok");
    });
    kanforms::DriverScope scope(driver);
    EXPECT_EQ(call.run(), 1);
    EXPECT_TRUE(driver.messages().empty());
    // "1.155" from the compute form with the typed "9" appended and the second point dropped,
    // giving "1.1559".
    EXPECT_EQ(utf8(call.rows[2].value), "1.1559");
}

// No text comes back cut short: a name, a description typed or pasted long,
// or a caller's own value that fills its field, is refused with a word
// until it fits.
TEST(NewObject, TooLongATextInAnyRowIsRefusedNeverCut)
{
    Call call;
    call.rows = {field(text_kind, "Nazwa:"), field(text_kind, "Opis:")};
    // A caller's value that fills its field without a terminating zero.
    std::memset(call.rows[1].value, 'v', sizeof call.rows[1].value);
    // Longer than the field, so the name cannot fit.
    const std::string long_name(720, 'n');
    // The longest text that still leaves room for the terminating zero.
    const std::string longest(KAN_TEXT_SIZE - 1, 'm');
    ProgramDriver driver;
    driver.form("Tpmr_nowe", [&](FormSession& s) {
        // The form reads the caller's unterminated value up to the field's end and no further,
        // showing all KAN_TEXT_SIZE characters.
        EXPECT_EQ(s.text("p2"), std::string(KAN_TEXT_SIZE, 'v'));
        s.set_text("p1", long_name);
        s.click("Button1");
        // The modal result stays none: the dialog remains open after the refusal.
        EXPECT_EQ(s.form().modal_result(), kanforms::mrNone);
        // Once the name fits, the caller's own full-width description is what refuses the next
        // click: the second message.
        s.set_text("p1", longest);
        s.click("Button1");
        EXPECT_EQ(s.form().modal_result(), kanforms::mrNone);
        s.set_text("p2", std::string(2000, 'd'));
        EXPECT_EQ(s.text("p2").size(), 2000u) << "nothing is cut as it is typed";
        s.click("Button1");
        EXPECT_EQ(s.form().modal_result(), kanforms::mrNone);
        s.set_text("p2", longest);
        s.click("Button1");
    });
    // Three boxes: the long name, the caller's full description, then the 2000-character one.
    for (int i = 0; i < 3; ++i)
        driver.message(kanforms::mrOk);
    kanforms::DriverScope scope(driver);
    EXPECT_EQ(call.run(), 1);
    EXPECT_EQ(message_texts(driver), (std::vector<std::string>{"Pole \"Nazwa:\" może mieć najwyżej 511 znaków.",
                                                               "Pole \"Opis:\" może mieć najwyżej 511 znaków.",
                                                               "Pole \"Opis:\" może mieć najwyżej 511 znaków."}));
    // Both texts come back whole, never cut to fit.
    EXPECT_EQ(std::string(call.rows[0].value), longest);
    EXPECT_EQ(std::string(call.rows[1].value), longest);
}

TEST(NewObject, HintsAndMasksOfTheCaller)
{
    Call call;
    std::string hint = cp("Wysokość w metrach");
    std::string mask = "0.00;1;_";
    call.rows = {field(text_kind, "Nazwa:"), field(text_kind, "Opis:"),
                 field(text_kind, "Wysokość:")};
    // Both the hint and the mask are pointers into strings owned here, which must outlive run().
    call.rows[0].hint = hint.data();
    call.rows[2].edit_mask = mask.data();
    ProgramDriver driver;
    driver.form("Tpmr_nowe", [&](FormSession& s) {
        auto& p1 = s.form().get_as<kanforms::ComboBox>("p1");
        EXPECT_EQ(p1.hint, hint);
        EXPECT_TRUE(p1.show_hint);
        EXPECT_EQ(s.form().get_as<kanforms::MaskEdit>("p3").edit_mask, mask);
        // Typed through the caller's mask, "2a75" comes back as "2.75".
        s.type("p3", "2a75");
        s.click("Button1");
    });
    kanforms::DriverScope scope(driver);
    EXPECT_EQ(call.run(), 1);
    EXPECT_EQ(utf8(call.rows[2].value), "2.75");
}

TEST(NewObject, EnglishHeadersAndMessages)
{
    // Language is switched through the library, which these tests share, so it must be set back
    // below.
    lib().set_lang("en");
    Call call;
    // The caller's texts are its own: never taken for texts to translate.
    call.rows = {field(decimal_kind, "Anuluj", "Wybierz")};
    ProgramDriver driver;
    driver.form("Tpmr_nowe", [&](FormSession& s) {
        EXPECT_EQ(s.text("lp1"), "Anuluj");
        EXPECT_EQ(s.text("p1"), "Wybierz");
        EXPECT_EQ(s.text("b1"), "Choose");
        EXPECT_EQ(s.text("Button1"), "OK");
        EXPECT_EQ(s.cell("sg_ntk", 1, 0), "Name");
        EXPECT_EQ(s.cell("sg_ntk", 3, 0), "Quantity");
        EXPECT_EQ(s.text("Button2"), "Cancel");
        s.edit_cell("sg_ntk", 3, 1, "x+");
        // Enter on the unfinished "x+" raises the one box, answered by the queued OK.
        s.key("sg_ntk", kanforms::vkReturn);
        s.click("Button2");
    });
    driver.message(kanforms::mrOk);
    {
        kanforms::DriverScope scope(driver);
        EXPECT_EQ(call.run(), 2);
    }
    // Set back before any ASSERT can end the test, so later tests still start in Polish.
    lib().set_lang("pl");
    ASSERT_EQ(driver.messages().size(), 1u);
    EXPECT_EQ(driver.messages()[0].text,
              "The value of the expression cannot be computed. Correct it or remove it.");
}

// Grid columns 1 to 4 share the width the form gives the grid, in the
// proportions the user left them in, also from one run to the next.
TEST(NewObject, ColumnSharesFollowTheFormAndTheSavedLayout)
{
    // The layout is kept in this scratch file so the second run can read what the first saved.
    std::string ini = winport::path_join(scratch_dir(), "columns.ini");
    lib().set_ini(ini.c_str());
    double saved_ratio = 0;
    {
        Call call;
        ProgramDriver driver;
        driver.form("Tpmr_nowe", [&](FormSession& s) {
            // Only column 2 is dragged; the width the toolkit leaves is what is recorded as the
            // ratio.
            s.size_col("sg_ntk", 2, 344);  // twice the third column's 172... almost
            auto& grid = s.form().get_as<kanforms::StringGrid>("sg_ntk");
            saved_ratio = double(grid.col_width(2)) / grid.col_width(1);
            // Cancel still leaves the layout saved for the next run.
            s.click("Button2");
        });
        kanforms::DriverScope scope(driver);
        EXPECT_EQ(call.run(), 2);
    }
    {
        Call call;
        ProgramDriver driver;
        driver.form("Tpmr_nowe", [&](FormSession& s) {
            auto& grid = s.form().get_as<kanforms::StringGrid>("sg_ntk");
            auto shared = [&] {
                int sum = 0;
                for (int c = 1; c <= 4; ++c)
                    sum += grid.col_width(c);
                return sum;
            };
            // Width left for columns 1 to 4 after columns 0 and 5 and a fixed allowance.
            int room = grid.client_width() - grid.col_width(0) - grid.col_width(5) - 6;
            EXPECT_NEAR(double(grid.col_width(2)) / grid.col_width(1), saved_ratio, 0.05);
            EXPECT_NEAR(shared(), room, 4);
            // After a resize, columns 1 to 4 refill the new width and keep the saved proportion.
            s.resize(s.form().width() + 200, s.form().height());
            room = grid.client_width() - grid.col_width(0) - grid.col_width(5) - 6;
            EXPECT_NEAR(shared(), room, 4);
            EXPECT_NEAR(double(grid.col_width(2)) / grid.col_width(1), saved_ratio, 0.05);
            s.click("Button2");
        });
        kanforms::DriverScope scope(driver);
        EXPECT_EQ(call.run(), 2);
    }
    // Clears the ini path so later tests neither read nor write this file.
    lib().set_ini("");
}

TEST(NewObject, HeightIsFixedOnceShownWidthStaysFree)
{
    Call call;
    call.rows = {field(text_kind, "Nazwa:")};
    ProgramDriver driver;
    driver.form("Tpmr_nowe", [&](FormSession& s) {
        int height = s.form().height();
        int width = s.form().width();
        s.wait(1000);  // the first tick turns automatic sizing off
        s.resize(width + 50, height + 80);
        // The resize keeps the height but takes the extra width.
        EXPECT_EQ(s.form().height(), height);
        EXPECT_EQ(s.form().width(), width + 50);
        // Hiding the grid still fits the form to what is left.
        s.click("btn_shw");
        EXPECT_LT(s.form().height(), height);
        EXPECT_FALSE(s.visible("Panel8"));
        s.click("Button2");
    });
    kanforms::DriverScope scope(driver);
    EXPECT_EQ(call.run(), 2);
}

TEST(NewObject, DoubleClickOnAHeaderFitsItsColumn)
{
    Call call;
    call.parameters = make_list({{1, 0, "n", "", "", "", ""}});
    ProgramDriver driver;
    driver.form("Tpmr_nowe", [&](FormSession& s) {
        auto& grid = s.form().get_as<kanforms::StringGrid>("sg_ntk");
        int before = grid.col_width(1);
        int form_width = s.form().width();
        // Expected fit: the wider of the header text and the one data row, plus 7.
        int fitted = std::max(grid.canvas().text_width(grid.cell(1, 0)),
                              grid.canvas().text_width(grid.cell(1, 1))) + 7;
        s.dbl_click_cell("sg_ntk", 1, 1);  // not a header: nothing
        EXPECT_EQ(grid.col_width(1), before);
        s.dbl_click_cell("sg_ntk", 1, 0);
        EXPECT_EQ(grid.col_width(1), fitted);
        ASSERT_LT(fitted, before);
        // The form gives back what the column lost, but not below its minimum width.
        EXPECT_EQ(s.form().width(), std::max(form_width - (before - fitted),
                                             s.form().constraints.min_width));
        s.click("Button2");
    });
    kanforms::DriverScope scope(driver);
    EXPECT_EQ(call.run(), 2);
}

// The same dialog from a line script, as the host's scripts drive it.
TEST(NewObject, DrivenByALineScript)
{
    const std::vector<std::string> lines = {
        "form Tpmr_nowe",
        "select p1 \"Ściana\"",
        "type p2 \"2,5,5\"",
        "expect-text p2 \"2.55\"",
        "cell sg_ntk 1 1 \"tynk\"",
        "cell sg_ntk 3 1 \"2*pi\"",
        "pick sg_ntk 4 1",
        "expect-current sg_ntk 3 1",
        "expect-cell sg_ntk 4 1 \"6.28\"",
        "cell sg_ntk 3 1 \"b\"",
        "key sg_ntk enter",
        "msgbox ok like \"Nie można obliczyć\"",
        "cell sg_ntk 3 1 \"3\"",
        "click Button1",
    };
    std::size_t next = 0;
    kanforms::ScriptDriver driver([&]() -> std::optional<std::string> {
        if (next >= lines.size())
            return std::nullopt;
        return lines[next++];
    });
    NameTable names({"Ściana", "Strop"});
    Call call;
    call.names = names.table.data();
    call.rows = {field(text_kind, "Nazwa:"), field(decimal_kind, "Wysokość:")};
    {
        kanforms::DriverScope scope(driver);
        EXPECT_EQ(call.run(), 1);
    }
    EXPECT_FALSE(driver.failure().has_value()) << *driver.failure();
    // Every line was consumed, so no step was skipped by the dialog closing early.
    EXPECT_EQ(next, lines.size());
    EXPECT_EQ(utf8(call.rows[0].value), "Ściana");
    EXPECT_EQ(utf8(call.rows[1].value), "2.55");
    std::vector<Parameter> list = read_list(call.parameters);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "tynk");
    // "3" evaluates to 3 and comes back with two places.
    EXPECT_EQ(list[0].value, "3.00");
}

} // namespace
