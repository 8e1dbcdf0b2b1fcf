// The named-lists dialog through its export, the library loaded by path as
// the plug-in loads it, worked as the user works it: with the program driver
// and with a line script.
#include <kandlg/exports.h>

#include <kanforms/driver.h>
#include <winport/cp1250.h>

#include "built_library.h"
#include "name_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kanforms::FormSession;
using kanforms::ProgramDriver;

decltype(&::show_lists) bound_show_lists()
{
    static decltype(&::show_lists) fn = built_export<decltype(&::show_lists)>("show_lists");
    return fn;
}

// Converts a UTF-8 test literal into code page 1250, the encoding of the caller's buffers and of
// the name table; run turns both buffers back into UTF-8 with cp1250_to_utf8 before comparing.
std::string cp(const std::string& utf8) { return winport::utf8_to_cp1250(utf8); }

// The list-name table as the plug-in hands it, or none at all.
struct Table {
    // Left empty when a case passes std::nullopt, so get() hands the dialog a null table pointer,
    // not a table without names.
    std::optional<NameTable> names;
    explicit Table(const std::optional<std::vector<std::string>>& utf8_names)
    {
        if (utf8_names)
            names.emplace(*utf8_names);
    }
    // The char* array lives inside the NameTable, so the pointer stays valid only while this Table
    // does; run takes the Table by reference for that reason.
    char** get() { return names ? names->table.data() : nullptr; }
};

// What one call of the dialog leaves behind: its return value, both buffers read back as UTF-8,
// and the text of each message box the driver answered, in order.
struct Outcome {
    int result = 0;
    std::string current;  // UTF-8
    std::string second;
    std::vector<std::string> messages;
};

// Size of both buffers; run always allocates this much, whatever size it reports to the dialog.
constexpr int kBuffer = 512;

// current_size is only what the dialog is told. The buffer itself is always kBuffer bytes, so a
// smaller value such as 5 tests the dialog's cut without any write outside the vector.
Outcome run(kanforms::HeadlessDriver& driver, Table& table, const std::string& current_utf8,
            int current_size = kBuffer)
{
    Outcome o;
    // Zero-filled so that strncpy, bounded at kBuffer - 1, always leaves a terminator even when
    // the converted name is 511 bytes or longer.
    std::vector<char> current(kBuffer, '\0');
    std::vector<char> second(kBuffer, '\0');
    std::strncpy(current.data(), cp(current_utf8).c_str(), kBuffer - 1);
    // A marker the dialog has to overwrite for a change to show: cases that leave the second
    // buffer alone expect "unchanged" back.
    std::strcpy(second.data(), "unchanged");
    {
        // The scope closes before the buffers are read, so the driver is installed only while the
        // exported call runs.
        kanforms::DriverScope scope(driver);
        o.result = bound_show_lists()(nullptr, table.get(), current.data(), current_size,
                                      second.data(), kBuffer);
    }
    // The streamed failure text is evaluated only when the expectation fails, so the optional is
    // dereferenced only when it holds a value.
    EXPECT_FALSE(driver.failure()) << *driver.failure();
    o.current = winport::cp1250_to_utf8(current.data());
    o.second = winport::cp1250_to_utf8(second.data());
    for (const auto& m : driver.messages())
        o.messages.push_back(m.text);
    return o;
}

// One scenario: the table or none, the current name at opening, the steps taken on Tf_lists, the
// message texts expected in order, and the result and buffer contents expected afterwards.
struct Case {
    const char* what;
    std::optional<std::vector<std::string>> names;
    const char* current;
    std::function<void(FormSession&)> work;
    std::vector<const char*> messages;  // each answered with OK
    int result;
    const char* current_after;
    const char* second_after;
};

// Table entry i shows at list index i + 1, behind the star at index 0; "Ściana" begins with a
// letter outside A to Z, which the case-folding cases rely on.
const std::vector<std::string> kThree = {"parter", "DACH", "Ściana"};
// The longest name a buffer of kBuffer holds, and one character more.
const std::string kLongest(kBuffer - 1, 'z');
const std::string kTooLong(kBuffer, 'y');

TEST(ShowLists, ResultsNamesAndMessages)
{
    const Case cases[] = {
        {"a current name of no list opens on the star; choosing gives no list", kThree, "piętro",
         [](FormSession& s) {
             // "piętro" matches no entry, so the list opens on the star at index 0.
             EXPECT_EQ(s.item_index("l_lst"), 0);
             s.click("b_wyb");
         },
         {}, 1, "", "unchanged"},
        {"the current name is found ignoring the case of A to Z", kThree, "dach",
         [](FormSession& s) {
             EXPECT_EQ(s.items("l_lst"), (std::vector<std::string>{"*", "parter", "DACH", "Ściana"}));
             // "dach" matches "DACH", the second entry, at index 2; the buffer comes back with the
             // table's spelling.
             EXPECT_EQ(s.item_index("l_lst"), 2);
             s.click("b_wyb");
         },
         {}, 1, "DACH", "unchanged"},
        {"the current name is not found through other letters' case", kThree, "ściana",
         [](FormSession& s) {
             EXPECT_EQ(s.item_index("l_lst"), 0);
             s.click("b_close");
         },
         {}, 2, "ściana", "unchanged"},
        {"choosing a list takes the table's spelling", kThree, "",
         [](FormSession& s) {
             // Index 3 is "Ściana"; selecting it copies that spelling into t_new.
             s.select("l_lst", 3);
             EXPECT_EQ(s.text("t_new"), "Ściana");
             s.click("b_wyb");
         },
         {}, 1, "Ściana", "unchanged"},
        {"without a table only the star, nothing selected, until the star is clicked",
         std::nullopt, "A",
         [](FormSession& s) {
             EXPECT_EQ(s.items("l_lst"), (std::vector<std::string>{"*"}));
             EXPECT_EQ(s.item_index("l_lst"), -1);
             // With nothing selected, b_wyb, b_ed and b_us each raise the same message, hence
             // three expected texts; only after the star is selected does b_wyb end the dialog,
             // with an empty current name.
             s.click("b_wyb");
             s.click("b_ed");
             s.click("b_us");
             s.select("l_lst", 0);
             s.click("b_wyb");
         },
         {"Nie istnieje żadna lista.", "Nie istnieje żadna lista.", "Nie istnieje żadna lista."},
         1, "", "unchanged"},
        {"adding without a table", std::nullopt, "",
         [](FormSession& s) {
             s.set_text("t_new", "Nowa lista");
             s.click("b_dod");
         },
         {}, 6, "Nowa lista", "unchanged"},
        {"adding a name that differs only in case does nothing; a new one is handed back", kThree,
         "parter",
         [](FormSession& s) {
             // "Dach" and "ŚCIANA" differ from table names only in case and are passed over
             // without a message and without ending the dialog; only "Piętro 1", a new name, ends
             // it with that name in the current buffer.
             s.set_text("t_new", "Dach");
             s.click("b_dod");
             s.set_text("t_new", "ŚCIANA");
             s.click("b_dod");
             s.set_text("t_new", "Piętro 1");
             s.click("b_dod");
         },
         {}, 6, "Piętro 1", "unchanged"},
        {"adding no name or the star is refused", kThree, "",
         [](FormSession& s) {
             s.set_text("t_new", "");
             s.click("b_dod");
             s.set_text("t_new", "*");
             s.click("b_dod");
             s.click("b_close");
         },
         {"Nie podano nazwy listy.", "Podana nazwa listy jest niepoprawna."}, 2, "", "unchanged"},
        {"renaming to a name the table has, the list's own in other case included, is refused",
         kThree, "",
         [](FormSession& s) {
             // Index 2 is "DACH": "dach" is its own name in other case and "Parter" is another
             // list's, so both renames are refused.
             s.select("l_lst", 2);
             s.set_text("t_new", "dach");
             s.click("b_ed");
             s.set_text("t_new", "Parter");
             s.click("b_ed");
             // Index 1 is "parter": "ściana" still collides with "Ściana", while "parter 2" goes
             // through, handing back the old name in the current buffer and the new one in the
             // second.
             s.select("l_lst", 1);
             s.set_text("t_new", "ściana");
             s.click("b_ed");
             s.set_text("t_new", "parter 2");
             s.click("b_ed");
         },
         {"Lista o podanej nazwie już istnieje.", "Lista o podanej nazwie już istnieje.",
          "Lista o podanej nazwie już istnieje."},
         4, "parter", "parter 2"},
        {"a list cannot be renamed to nothing or to the star", kThree, "",
         [](FormSession& s) {
             s.select("l_lst", 1);
             s.set_text("t_new", "");
             s.click("b_ed");
             s.set_text("t_new", "*");
             s.click("b_ed");
             s.click("b_close");
         },
         {"Nie podano nazwy listy.", "Podana nazwa listy jest niepoprawna."}, 2, "", "unchanged"},
        {"the buttons are enabled at first, even on the star; renaming the star does nothing",
         kThree, "",
         [](FormSession& s) {
             EXPECT_TRUE(s.enabled("b_us"));
             EXPECT_TRUE(s.enabled("b_ed"));
             s.set_text("t_new", "x");
             // On opening nothing but the star is selected: b_ed does nothing there, and b_us
             // raises the one expected message.
             s.click("b_ed");
             s.click("b_us");
             // Selecting the star clears t_new and disables both buttons; selecting a list enables
             // them again.
             s.select("l_lst", 0);
             EXPECT_EQ(s.text("t_new"), "");
             EXPECT_FALSE(s.enabled("b_us"));
             EXPECT_FALSE(s.enabled("b_ed"));
             s.select("l_lst", 2);
             EXPECT_TRUE(s.enabled("b_us"));
             EXPECT_TRUE(s.enabled("b_ed"));
             s.click("b_close");
         },
         {"Nie można usunąć tej warstwy."}, 2, "", "unchanged"},
        {"deleting hands back the selected list", kThree, "DACH",
         [](FormSession& s) {
             // The typed text plays no part: the name handed back is the selected list's, "DACH",
             // selected at opening from the current name.
             s.set_text("t_new", "cokolwiek");
             s.click("b_us");
         },
         {}, 7, "DACH", "unchanged"},
        {"the close box closes", kThree, "parter", [](FormSession& s) { s.close(); }, {}, 2,
         "parter", "unchanged"},
        {"a typed name the buffer cannot hold is refused, adding or renaming; the longest goes", kThree, "",
         [](FormSession& s) {
             // kTooLong needs 513 bytes with its terminator, one more than the buffer; adding it
             // is refused with the message quoting 511.
             s.set_text("t_new", kTooLong);
             s.click("b_dod");
             s.select("l_lst", 1);
             s.set_text("t_new", kTooLong + std::string(88, 'y'));
             s.click("b_ed");
             // kLongest fits exactly, so this rename of "parter" succeeds and the second buffer
             // gets all 511 characters.
             s.set_text("t_new", kLongest);
             s.click("b_ed");
         },
         {"Nazwa listy może mieć najwyżej 511 znaków.", "Nazwa listy może mieć najwyżej 511 znaków."}, 4,
         "parter", kLongest.c_str()},
        {"the longest typed name is added whole", kThree, "",
         [](FormSession& s) {
             s.set_text("t_new", kLongest);
             s.click("b_dod");
         },
         {}, 6, kLongest.c_str(), "unchanged"},
    };
    // Each case gets its own driver and Table, so no step, answer or selection carries over from
    // one case to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDriver driver;
        driver.form("Tf_lists", c.work);
        // One mrOk per expected message; pending() must be 0 afterwards, so a message too few or
        // too many fails the case.
        for (std::size_t i = 0; i < c.messages.size(); ++i)
            driver.message(kanforms::mrOk);
        Table table(c.names);
        Outcome o = run(driver, table, c.current);
        EXPECT_EQ(driver.pending(), 0u);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.current, c.current_after);
        EXPECT_EQ(o.second, c.second_after);
        std::vector<std::string> expected(c.messages.begin(), c.messages.end());
        EXPECT_EQ(o.messages, expected);
        // Every message box, whatever its text, must carry this caption.
        for (const auto& m : driver.messages())
            EXPECT_EQ(m.caption, "Kantemor");
    }
}

// The buffer's rule holds at the boundary: a table name longer than the
// caller's buffer goes back cut and ended; what the user types is refused
// before it gets there.
TEST(ShowLists, ANameLongerThanTheBufferIsCutAndEnded)
{
    ProgramDriver driver;
    driver.form("Tf_lists", [](FormSession& s) {
        // Eight characters against the four that a size of 5 leaves beside the terminator:
        // refused, and the message quotes current_size - 1, that is 4.
        s.set_text("t_new", "abcdefgh");
        s.click("b_dod");
        s.select("l_lst", 1);
        // "parter" is longer than four characters, so it comes back cut to "part" and ended within
        // the five bytes.
        s.click("b_wyb");
    });
    driver.message(kanforms::mrOk);
    Table table(kThree);
    Outcome o = run(driver, table, "", 5);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.current, "part");
    EXPECT_EQ(o.messages, std::vector<std::string>{"Nazwa listy może mieć najwyżej 4 znaków."});
}

TEST(ShowLists, WithoutBuffersNothingIsShown)
{
    ProgramDriver driver;  // no step: a form would fail the run
    Table table(kThree);
    char second[8] = "";
    // The scope lasts to the end of the test, so all three calls run with the driver installed.
    kanforms::DriverScope scope(driver);
    // A null current buffer, then a zero current size, then a null second buffer: each call
    // returns 2, and the driver shows nothing and records no failure.
    EXPECT_EQ(bound_show_lists()(nullptr, table.get(), nullptr, 512, second, 8), 2);
    char current[8] = "";
    EXPECT_EQ(bound_show_lists()(nullptr, table.get(), current, 0, second, 8), 2);
    EXPECT_EQ(bound_show_lists()(nullptr, table.get(), current, 8, nullptr, 8), 2);
    EXPECT_FALSE(driver.failure());
    EXPECT_TRUE(driver.shown().empty());
}

// A line script, as the host hands its lines to the dialog.
TEST(ShowLists, DrivenByALineScript)
{
    // Each line is one step the ScriptDriver performs in order; the msgbox line answers the
    // message the refused rename of "Ściana" to "DACH" raises.
    std::istringstream in(R"(form Tf_lists
expect-text l_lst "DACH"
select l_lst "Ściana"
expect-text t_new "Ściana"
set t_new "DACH"
click b_ed
msgbox ok "Lista o podanej nazwie już istnieje."
set t_new "Ściany parteru"
click b_ed
)");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::size_t at = 0;
    // The driver pulls its lines through this callback, and std::nullopt marks the end of the
    // script; at counts the lines taken, so the run must consume all of them.
    kanforms::ScriptDriver driver([&]() -> std::optional<std::string> {
        if (at >= lines.size())
            return std::nullopt;
        return lines[at++];
    });
    Table table(kThree);
    Outcome o = run(driver, table, "Dach");
    EXPECT_EQ(at, lines.size());
    // The second rename goes through: the current buffer gets the old name "Ściana" and the second
    // buffer the new one.
    EXPECT_EQ(o.result, 4);
    EXPECT_EQ(o.current, "Ściana");
    EXPECT_EQ(o.second, "Ściany parteru");
}

} // namespace
