// The wrong-dimension list as the dimension check calls it: the library
// loaded by path, show_dim given dimensions with their texts and computed
// values, and the user's choice made through the form toolkit's driver.
#include <kandlg/exports.h>

#include <kanforms/driver.h>
#include <kanforms/grids.h>
#include <winport/cp1250.h>

#include "built_library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using kanforms::FormSession;
using kanforms::ProgramDriver;

// The pointer types come from the exported declarations, so a call with the wrong arguments fails
// to compile.
struct Library {
    decltype(&::show_dim) show_dim = nullptr;
    decltype(&::set_lang) set_lang = nullptr;
};

Library& lib()
{
    // Both exports are bound once, on the first call; every later test reuses the same pointers.
    static Library l = [] {
        Library k;
        bind_export(k.show_dim, "show_dim");
        bind_export(k.set_lang, "set_lang");
        return k;
    }();
    return l;
}

// The list as the plug-in hands it: entity names ended by an all-zero entry,
// and two none-ended tables of code page 1250 texts.
struct Dimensions {
    // refs ends with an all-zero entry, texts and values own the code page 1250 strings, and the
    // two tables point into them.
    std::vector<dimension_ref> refs;
    std::vector<std::string> texts, values;
    std::vector<char*> text_table, value_table;

    Dimensions(std::vector<std::string> utf8_texts, std::vector<std::string> utf8_values)
    {
        for (std::size_t i = 0; i < utf8_texts.size(); ++i) {
            dimension_ref r{};
            // Gives each listed entry a distinct name that is not zero, unlike the closing entry
            // pushed after the loop.
            r.name[0] = 1000 + static_cast<std::int64_t>(i);
            r.name[1] = 7;
            refs.push_back(r);
            texts.push_back(winport::utf8_to_cp1250(utf8_texts[i]));
        }
        for (const std::string& v : utf8_values)
            values.push_back(winport::utf8_to_cp1250(v));
        refs.push_back(dimension_ref{});
        // The pointers are taken only after texts and values have stopped growing, because a later
        // push_back could move the strings and leave the tables pointing at freed memory. For the
        // same reason a Dimensions must not be copied.
        for (std::string& t : texts)
            text_table.push_back(t.data());
        for (std::string& v : values)
            value_table.push_back(v.data());
        // A null ends each table, so either table can end before the list does.
        text_table.push_back(nullptr);
        value_table.push_back(nullptr);
    }

    int run(ProgramDriver& driver, dimension_ref** chosen)
    {
        // The scope routes show_dim's forms to this driver until run returns.
        kanforms::DriverScope scope(driver);
        int r = lib().show_dim(nullptr, refs.data(), text_table.data(), value_table.data(), chosen);
        // gtest evaluates the streamed message only when the check fails, so failure() is
        // dereferenced only when it holds a value.
        EXPECT_FALSE(driver.failure()) << *driver.failure();
        EXPECT_EQ(driver.pending(), 0u);
        return r;
    }
};

} // namespace

TEST(ShowDim, RowsAndTheChosenEntry)
{
    lib().set_lang("pl");
    struct Case {
        const char* what;
        std::function<void(FormSession&)> act;
        int result;
        int chosen;  // index into the array, -1 none
    };
    // The results are 6 for change, 1 for show, 8 for change all, and 2 for Close, Escape, Enter
    // and the close box. Only change and show hand back an entry. With no row picked, show gives
    // the first entry.
    const Case cases[] = {
        {"change the second", [](FormSession& s) { s.pick_cell("sg", 1, 2); s.click("btn_chg"); }, 6, 1},
        {"show the third", [](FormSession& s) { s.pick_cell("sg", 0, 3); s.click("btn_show"); }, 1, 2},
        {"show the first row, current at the start", [](FormSession& s) { s.click("btn_show"); }, 1, 0},
        {"change all", [](FormSession& s) { s.pick_cell("sg", 1, 2); s.click("b_all"); }, 8, -1},
        {"close", [](FormSession& s) { s.pick_cell("sg", 1, 2); s.click("btn_anuluj"); }, 2, -1},
        {"Escape", [](FormSession& s) { s.escape(); }, 2, -1},
        {"Enter", [](FormSession& s) { s.enter(); }, 2, -1},
        {"the close box", [](FormSession& s) { s.close(); }, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh list and driver, so nothing carries over between runs.
        Dimensions d({"7", "1,3", "długość 9"}, {"2.50", "1.25", "4.00"});
        ProgramDriver driver;
        driver.form("Tfrm_dim", [&](FormSession& s) {
            EXPECT_EQ(winport::cp1250_to_utf8(s.form().caption()), "Kantemor - Błędne wymiary");
            // Row 0 holds the headers. Each data row holds its 1-based number and then the text
            // and value exactly as passed.
            const std::vector<std::vector<std::string>> rows = {
                {"L. p.", "Wartość", "Wartość wyliczona"},
                {"1", "7", "2.50"},
                {"2", "1,3", "1.25"},
                {"3", "długość 9", "4.00"}};
            auto& grid = s.form().get_as<kanforms::StringGrid>("sg");
            EXPECT_EQ(grid.row_count(), 4);
            for (int r = 0; r < 4; ++r)
                for (int col = 0; col < 3; ++col)
                    EXPECT_EQ(s.cell("sg", col, r), rows[r][col]) << col << "," << r;
            c.act(s);
        });
        // chosen starts non-null, so the cases expecting null prove that show_dim writes it.
        dimension_ref* chosen = reinterpret_cast<dimension_ref*>(&d);  // must be reset
        EXPECT_EQ(d.run(driver, &chosen), c.result);
        if (c.chosen < 0) {
            EXPECT_EQ(chosen, nullptr);
        } else {
            // The address is compared because show_dim hands back a pointer into the caller's own
            // array.
            EXPECT_EQ(chosen, &d.refs[static_cast<std::size_t>(c.chosen)]);
        }
    }
}

TEST(ShowDim, EmptyListHandsBackItsClosingEntry)
{
    Dimensions d({}, {});
    ProgramDriver driver;
    driver.form("Tfrm_dim", [](FormSession& s) {
        // An empty list still shows one blank row under the headers, and show on it returns the
        // closing entry refs[0].
        EXPECT_EQ(s.form().get_as<kanforms::StringGrid>("sg").row_count(), 2);
        EXPECT_EQ(s.cell("sg", 0, 1), "");
        s.click("btn_show");
    });
    dimension_ref* chosen = nullptr;
    EXPECT_EQ(d.run(driver, &chosen), 1);
    EXPECT_EQ(chosen, &d.refs[0]);
}

TEST(ShowDim, TablesShorterThanTheListLeaveCellsEmpty)
{
    Dimensions d({"7", "8"}, {"1.00"});
    // Ends the text table after its first entry. The value table already held just one value, so
    // row 2 keeps only its number.
    d.text_table[1] = nullptr;  // the texts end after the first
    ProgramDriver driver;
    driver.form("Tfrm_dim", [](FormSession& s) {
        EXPECT_EQ(s.cell("sg", 1, 1), "7");
        EXPECT_EQ(s.cell("sg", 2, 1), "1.00");
        EXPECT_EQ(s.cell("sg", 1, 2), "");
        EXPECT_EQ(s.cell("sg", 2, 2), "");
        EXPECT_EQ(s.cell("sg", 0, 2), "2");
        s.click("btn_anuluj");
    });
    // A null chosen pointer is accepted when the dialog is closed.
    EXPECT_EQ(d.run(driver, nullptr), 2);
}

TEST(ShowDim, ResizingSharesTheRoomBetweenTheValueColumns)
{
    Dimensions d({"7"}, {"2.50"});
    ProgramDriver driver;
    driver.form("Tfrm_dim", [](FormSession& s) {
        auto& grid = s.form().get_as<kanforms::StringGrid>("sg");
        s.resize(600, 400);
        // The room is the grid width less the first column and 10, split evenly with integer
        // division. For example, 520 would give 260 to each value column.
        int w = grid.width() - (grid.col_width(0) + 10);
        ASSERT_GT(w, 20);
        EXPECT_EQ(grid.col_width(1), w / 2);
        EXPECT_EQ(grid.col_width(2), w / 2);
        // With the first column wider than the grid there is no room left:
        // the widths stay as they are.
        s.size_col("sg", 0, 2000);
        int one = grid.col_width(1), two = grid.col_width(2);
        s.resize(500, 400);
        EXPECT_EQ(grid.col_width(1), one);
        EXPECT_EQ(grid.col_width(2), two);
        s.click("btn_anuluj");
    });
    EXPECT_EQ(d.run(driver, nullptr), 2);
}

TEST(ShowDim, EnglishHeadersAndHints)
{
    // The library is shared by every test in the process, so the language is put back to Polish at
    // the end.
    lib().set_lang("en");
    Dimensions d({"7"}, {"2.50"});
    ProgramDriver driver;
    driver.form("Tfrm_dim", [](FormSession& s) {
        EXPECT_EQ(winport::cp1250_to_utf8(s.form().caption()), "Kantemor - Wrong dimensions");
        EXPECT_EQ(s.cell("sg", 0, 0), "No.");
        EXPECT_EQ(s.cell("sg", 1, 0), "Value");
        EXPECT_EQ(s.cell("sg", 2, 0), "Computed value");
        EXPECT_EQ(s.text("btn_anuluj"), "Close");
        EXPECT_EQ(s.form().get_as<kanforms::Button>("btn_chg").hint, "Change the dimension");
        // Only the dialog's own texts are translated; the dimension texts appear as given.
        EXPECT_EQ(s.cell("sg", 1, 1), "7") << "the values are never translated";
        s.click("btn_anuluj");
    });
    EXPECT_EQ(d.run(driver, nullptr), 2);
    lib().set_lang("pl");
}
