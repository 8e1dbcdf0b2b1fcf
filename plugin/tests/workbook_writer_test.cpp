// The workbook export on hand-made item and group lists: the sheet's layout
// (name, title, header, item, group and parameter rows, comments), hidden
// and unwritten columns, decimals and units, and the file itself read back
// by xlrd.
#include "spine/dialog_library.h"
#include "export/object_records.h"
#include "test_support.h"
#include "export/workbook.h"
#include "workbook_test_support.h"

#include "winport/cp1250.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace kanplug;

namespace {

using cells = std::map<std::pair<int, int>, std::string>;

// Holds xlrd's output after parsing: the sheet names in order, each cell keyed by the first two
// fields of its line (row, then column, as the tests use them), and every line that fits no known
// form, so a test can require `error` to be empty.
struct sheet_read {
    std::vector<std::string> names;
    cells content;  // "T:text" or "N:number"
    std::string error;
};

// What xlrd reads from the file.
sheet_read read_workbook(const std::string& path)
{
    sheet_read out;
    // The helper merges the script's standard error into its output, so a Python failure becomes
    // unmatched lines and ends up in `error`, not silently lost.
    const std::string text = kanplug_test::xlrd_cells(path);
    std::size_t at = 0;
    // Splits on newlines; when the text ends with a newline, `at` lands exactly on `size()` and no
    // empty last line is parsed.
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        std::vector<std::string> f;
        std::size_t s = 0;
        for (std::size_t t; (t = line.find('\t', s)) != std::string::npos; s = t + 1)
            f.push_back(line.substr(s, t - s));
        f.push_back(line.substr(s));
        // Two fields starting with "sheet" name a sheet; four fields are one cell. For example
        // "3\t4\tN\t8.13" stores "N:8.13" at {3, 4}. A line whose first field is "sheets" is
        // skipped; anything else, an empty line included, goes to `error`.
        if (f[0] == "sheet" && f.size() == 2)
            out.names.push_back(f[1]);
        else if (f.size() == 4)
            out.content[{std::stoi(f[0]), std::stoi(f[1])}] = f[2] + ":" + f[3];
        else if (f[0] != "sheets")
            out.error += line + "\n";
    }
    return out;
}

// Builds one record from UTF-8 test text, converting each text field to wide characters. snprintf
// truncates the type code to the array's size and still ends it with a terminator. With the
// defaults, flags is -1 and the record is ticked. The caller frees the list through
// free_object_record_list.
object_record* record(const std::string& name, const std::string& description, const std::string& formula,
                      const std::string& value, const std::string& unit, const char* type, int flags = -1,
                      bool ticked = true)
{
    object_record* r = new_object_record();
    set_item_text(r->name, winport::utf8_to_wide(name));
    set_item_text(r->description, winport::utf8_to_wide(description));
    set_item_text(r->formula, winport::utf8_to_wide(formula));
    set_item_text(r->value, winport::utf8_to_wide(value));
    set_item_text(r->unit, winport::utf8_to_wide(unit));
    std::snprintf(r->type_code, sizeof r->type_code, "%s", type);
    r->flags = flags;
    r->ticked = ticked ? 1 : 0;
    return r;
}

// Links the records both ways in the order given and returns the head, or null for an empty
// vector; the last record's `next` is left as new_object_record made it.
object_record* link(std::vector<object_record*> records)
{
    for (std::size_t i = 0; i + 1 < records.size(); ++i) {
        records[i]->next = records[i + 1];
        records[i + 1]->previous = records[i];
    }
    return records.empty() ? nullptr : records.front();
}

// Starts from all-zero options, then turns on the five written columns, parameters (`pd`) and
// notebook items (`ntk`) at two decimals. Tests reset to this before each change so that changes
// never add up.
export_options default_options()
{
    export_options o{};
    o.col0 = o.col1 = o.col2 = o.col3 = o.col4 = 1;
    o.pd = o.ntk = 1;
    o.decimals = 2;
    return o;
}

// Comment pairs as the dialog library hands them: NULL after the last pair.
struct comment_table {
    std::vector<std::string> texts;
    std::vector<char*> table;
    // `table` points into the buffers of `texts`, so `texts` must not change after construction
    // and the object must outlive the write that reads `table`. The pointers are taken only after
    // the code-page conversion, because the conversion replaces the strings.
    explicit comment_table(std::vector<std::string> t) : texts(std::move(t))
    {
        for (std::string& s : texts)
            s = winport::utf8_to_cp1250(s);
        for (std::string& s : texts)
            table.push_back(&s[0]);
        table.push_back(nullptr);
    }
};

class WorkbookWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts with the dialog library unbound and its own temporary directory, which
        // TearDown removes.
        unbind_dialog_library();
        dir = kanplug_test::make_temp_dir("kanplug_xls");
        drawing_name = item_text(L"Plan.dwg");
        options = default_options();
        options.drawing_name = drawing_name;
        // Four items: "Pominięty" is unticked with flags 0, and "Notatka" is a notebook item. The
        // first item gets three children below.
        items = link({record("Ściana", "opis ąę", "2.5*(3.25)", "8.125", "m2", "P"),
                      record("Okno", "", "2.0000000000+3.0000000000", "5", "szt.", "W"),
                      record("Pominięty", "", "1", "1", "m", "L", 0, false),
                      record("Notatka", "z notesu", "@1.5", "1.5", "m3", "NTK", 1)});
        // The children's flags pick what each row shows: in the expected sheet, Tynk (0x1f) fills
        // its whole row, Farba (0x08) gets only its number and value, and Nic (0) gets no row at
        // all.
        items->children = link({record("Tynk", "cem", "1.5*2", "3", "m2", "NTK", 0x1f),
                                record("Farba", "", "x", "4.5abc", "l", "NTK", 0x08),
                                record("Nic", "", "1", "1", "m", "NTK", 0)});
    }
    void TearDown() override
    {
        free_object_record_list(items);
        free_text(drawing_name);
        kanplug_test::remove_tree(dir);
    }
    // Every call writes the same path, which contains a space and a non-ASCII letter, so each
    // write replaces the last. The path is converted to code page 1250 before the call. A nonzero
    // result fails the test but still reads back whatever file exists.
    sheet_read write(void* list, text_table comments = nullptr, combine_group_formula_fn combine = nullptr,
                     free_formula_text_fn free_formula = nullptr)
    {
        const std::string path = dir + "/zestawienie ż.xls";
        EXPECT_EQ(write_workbook(list, winport::utf8_to_cp1250(path).c_str(), &options, combine, free_formula,
                                 comments),
                  0);
        return read_workbook(path);
    }

    std::string dir;
    char* drawing_name = nullptr;
    export_options options;
    object_record* items = nullptr;
};

TEST_F(WorkbookWriter, FlatSheetHoldsTitleHeaderItemsParametersAndComments)
{
    // The table holds pairs. The expected sheet shows only the first text of each pair, one per
    // row.
    comment_table comments({"Uwaga pierwsza", "A", "Druga – ź", ""});
    const sheet_read got = write(items, comments.table.data());
    ASSERT_EQ(got.error, "");
    EXPECT_EQ(got.names, std::vector<std::string>{"Plan"});
    // Trace of the row for "Ściana": the value 8.125 at 2 decimals is stored as 8.13, and the
    // formula's terms take a decimal comma padded to two places (2.5 becomes 2,50). The item's
    // "m2" becomes "m²", but the child's "m2" stays as it is. "@1.5" is written as 1,50. Comments
    // start at row 10, after empty rows 8 and 9.
    const cells expected = {
        {{0, 2}, "T:Plan"},
        {{2, 0}, "T:L. p."}, {{2, 1}, "T:Nazwa"}, {{2, 2}, "T:Opis"}, {{2, 3}, "T:Wzór"},
        {{2, 4}, "T:Wartość"}, {{2, 5}, "T:Jednostka"},
        {{3, 0}, "T:1"}, {{3, 1}, "T:Ściana"}, {{3, 2}, "T:opis ąę"}, {{3, 3}, "T:2,50*(3,25)"},
        {{3, 4}, "N:8.13"}, {{3, 5}, "T:m²"},
        {{4, 0}, "T:1.1"}, {{4, 1}, "T:Tynk"}, {{4, 2}, "T:cem"}, {{4, 3}, "T:1,5*2"}, {{4, 4}, "N:3.0"},
        {{4, 5}, "T:m2"},
        {{5, 0}, "T:1.2"}, {{5, 4}, "N:4.5"},
        // A count is written without decimals whatever the precision.
        {{6, 0}, "T:2"}, {{6, 1}, "T:Okno"}, {{6, 2}, "T:"}, {{6, 3}, "T:2+3"}, {{6, 4}, "N:5.0"},
        {{6, 5}, "T:szt."},
        // The unticked item takes no number.
        {{7, 0}, "T:3"}, {{7, 1}, "T:Notatka"}, {{7, 2}, "T:z notesu"}, {{7, 3}, "T:1,50"}, {{7, 4}, "N:1.5"},
        {{7, 5}, "T:m³"},
        {{10, 0}, "T:Uwaga pierwsza"}, {{11, 0}, "T:Druga – ź"},
    };
    EXPECT_EQ(got.content, expected);
}

// Each row changes the options of the full sheet above and names cells that
// must then hold (an empty text: the cell must be absent).
struct option_case {
    // A label for SCOPED_TRACE, a function that changes a fresh copy of the default options, and
    // the cells to check afterwards.
    const char* what;
    void (*change)(export_options&);
    cells wanted;
};

TEST_F(WorkbookWriter, OptionsHideSkipAndSelectCells)
{
    // Hiding a column moves the later columns left (with shwz, the value moves to column 3). Not
    // writing a column (col2 = 0) keeps its header and empties only the item's cell, while the
    // child with flags 0x1f still shows its formula. Without parameters (pd = 0) the children
    // vanish, so Okno rises to row 4.
    const option_case cases[] = {
        {"formula column hidden", [](export_options& o) { o.shwz = 1; },
         {{{2, 3}, "T:Wartość"}, {{2, 4}, "T:Jednostka"}, {{2, 5}, ""}, {{3, 3}, "N:8.13"}, {{3, 4}, "T:m²"},
          {{5, 3}, "N:4.5"}}},
        {"formula not written", [](export_options& o) { o.col2 = 0; },
         {{{2, 3}, "T:Wzór"}, {{3, 3}, ""}, {{3, 4}, "N:8.13"}, {{4, 3}, "T:1,5*2"}}},
        {"name and unit hidden", [](export_options& o) { o.shn = o.shj = 1; },
         {{{2, 1}, "T:Opis"}, {{2, 4}, ""}, {{3, 1}, "T:opis ąę"}, {{3, 3}, "N:8.13"}, {{4, 1}, "T:cem"}}},
        {"no notebook items", [](export_options& o) { o.ntk = 0; }, {{{7, 0}, ""}, {{10, 0}, ""}}},
        {"unticked items too", [](export_options& o) { o.all = 1; },
         {{{7, 0}, "T:3"}, {{7, 1}, "T:Pominięty"}, {{8, 0}, "T:4"}, {{8, 1}, "T:Notatka"}}},
        {"no parameters", [](export_options& o) { o.pd = 0; },
         {{{4, 0}, "T:2"}, {{4, 1}, "T:Okno"}, {{5, 0}, "T:3"}, {{6, 0}, ""}}},
        {"no decimals", [](export_options& o) { o.decimals = 0; },
         // 3*(3) would be 9 beside the value 8: the formula keeps a decimal.
         {{{3, 3}, "T:2,5*(3,3)"}, {{3, 4}, "N:8.0"}}},
    };
    for (const option_case& c : cases) {
        SCOPED_TRACE(c.what);
        options = default_options();
        // default_options leaves drawing_name null, so it is set again for each case.
        options.drawing_name = drawing_name;
        c.change(options);
        const sheet_read got = write(items);
        ASSERT_EQ(got.error, "");
        for (const auto& w : c.wanted) {
            auto it = got.content.find(w.first);
            // An empty wanted text means the cell must be missing from the file, not merely blank.
            if (w.second.empty()) {
                EXPECT_EQ(it, got.content.end()) << w.first.first << "," << w.first.second;
                continue;
            }
            EXPECT_TRUE(it != got.content.end() && it->second == w.second)
                    << w.first.first << "," << w.first.second << " "
                    << (it == got.content.end() ? "absent" : it->second);
        }
    }
}

// A global, because the writer takes plain function pointers, which cannot capture state. It
// records the decimals of each combine call and counts the frees. The grouped test resets it
// first.
struct combine_log {
    std::vector<int> decimals;
    int freed = 0;
};
combine_log g_combine;

// Returns newly malloc'd text: the first member's formula plus "+0.25", or "0.5" when the group
// has no members. Ownership passes to the writer, and the test requires it to hand back every text
// through test_free_formula.
char* test_combine(object_group_member* members, int decimals)
{
    g_combine.decimals.push_back(decimals);
    const std::string text = members && members->item ? std::string(members->item->formula) + "+0.25" : "0.5";
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

void test_free_formula(char* text)
{
    ++g_combine.freed;
    std::free(text);
}

TEST_F(WorkbookWriter, GroupedSheetTakesCombinedFormulasSummedValuesAndChildReferences)
{
    g_combine = combine_log();
    // Only group 1 ("Ściany") has a member (the first item) and a child reference (that item's
    // first child, Tynk). Group 2 is unticked and must not appear.
    object_group_member member{items, nullptr};
    object_group_child child{items->children, 0, nullptr};
    std::string names[3] = {"Okna", winport::utf8_to_cp1250("Ściany"), "Pominieta"}, units[3] = {"szt.", "m2", "m"};
    object_group groups[3] = {};
    for (int i = 0; i < 3; ++i) {
        groups[i].name = &names[i][0];
        groups[i].unit = &units[i][0];
        groups[i].ticked = i < 2;
        groups[i].next = i < 2 ? &groups[i + 1] : nullptr;
    }
    // 12.345 at two decimals reads back as 12.35; group 0's 3.4 is expected back as 3.
    groups[0].value = 3.4;
    groups[1].value = 12.345;
    groups[1].members = &member;
    groups[1].children = &child;
    options.grouping_mode = 2;
    comment_table comments({"Koniec", "A"});
    const sheet_read got = write(groups, comments.table.data(), &test_combine, &test_free_formula);
    ASSERT_EQ(got.error, "");
    const cells expected = {
        {{0, 2}, "T:Plan"},
        {{2, 0}, "T:L. p."}, {{2, 1}, "T:Nazwa"}, {{2, 2}, "T:Opis"}, {{2, 3}, "T:Wzór"},
        {{2, 4}, "T:Wartość"}, {{2, 5}, "T:Jednostka"},
        {{3, 0}, "T:1"}, {{3, 1}, "T:Okna"}, {{3, 2}, "T:"}, {{3, 3}, "T:0,5"}, {{3, 4}, "N:3.0"},
        {{3, 5}, "T:szt."},
        {{4, 0}, "T:2"}, {{4, 1}, "T:Ściany"}, {{4, 2}, "T:"}, {{4, 3}, "T:2,5*(3,25)+0,25"},
        {{4, 4}, "N:12.35"}, {{4, 5}, "T:m²"},
        {{5, 0}, "T:2.1"}, {{5, 1}, "T:Tynk"}, {{5, 2}, "T:cem"}, {{5, 3}, "T:1,5*2"}, {{5, 4}, "N:3.0"},
        {{5, 5}, "T:m2"},
        {{8, 0}, "T:Koniec"},
    };
    EXPECT_EQ(got.content, expected);
    // Each group's formula is asked for with its decimals first, then with
    // more while it does not give the group's value.
    ASSERT_FALSE(g_combine.decimals.empty());
    EXPECT_EQ(g_combine.decimals.front(), 0);
    EXPECT_NE(std::find(g_combine.decimals.begin(), g_combine.decimals.end(), 2), g_combine.decimals.end());
    // Every text returned by test_combine must be freed exactly once: the count of frees equals
    // the count of calls.
    EXPECT_EQ(g_combine.freed, static_cast<int>(g_combine.decimals.size()));

    // `options.pd` stays 0 for the calls below; without parameters, the child row for Tynk (row 5)
    // is not written.
    options.pd = 0;
    const sheet_read without = write(groups, nullptr, &test_combine, &test_free_formula);
    EXPECT_EQ(without.content.count({5, 0}), 0u);

    // No group formed: the header alone.
    const sheet_read none = write(nullptr, nullptr, &test_combine, &test_free_formula);
    // Seven cells: the title at {0, 2} plus the six header texts.
    EXPECT_EQ(none.content.size(), 7u);
}

// Many long and repeated texts: the shared string table spans several
// records and every text still reads back whole.
TEST_F(WorkbookWriter, LongAndManyTextsReadBackWhole)
{
    std::vector<object_record*> many;
    // 700 items; names grow by up to 96 × 7 = 672 'x' characters, and descriptions repeat one of
    // two texts, so the string table both grows and reuses entries.
    for (int i = 0; i < 700; ++i) {
        std::string name = "Pozycja żółta " + std::to_string(i) + " ";
        name.append(static_cast<std::size_t>(i % 97) * 7, 'x');
        many.push_back(record(name, i % 3 ? "wspólny opis" : "ąęśćźżółń", "1", "1", "m", "L"));
    }
    object_record* head = link(many);
    std::string long_text;
    // The loop stops at 20000 bytes or more of UTF-8 ("ściana " is 8 bytes).
    while (long_text.size() < 20000)
        long_text += "ściana ";
    set_item_text(head->next->description, winport::utf8_to_wide(long_text));
    const sheet_read got = write(head);
    ASSERT_EQ(got.error, "");
    for (int i = 0; i < 700; ++i) {
        std::string name = "Pozycja żółta " + std::to_string(i) + " ";
        name.append(static_cast<std::size_t>(i % 97) * 7, 'x');
        ASSERT_EQ(got.content.at({3 + i, 1}), "T:" + name) << i;
        // Item 1 (row 4) is skipped here, because its description was replaced by the long text
        // that is checked below.
        if (i != 1) {
            ASSERT_EQ(got.content.at({3 + i, 2}), i % 3 ? "T:wspólny opis" : "T:ąęśćźżółń") << i;
        }
    }
    EXPECT_EQ(got.content.at({4, 2}), "T:" + long_text);
    // This list is not part of `items`, so TearDown would not free it.
    free_object_record_list(head);
}

// Texts from drawings made by others: no control character reaches a cell,
// each becomes a blank as a TAB does.
TEST_F(WorkbookWriter, ControlCharactersOfEveryTextBecomeBlanks)
{
    // Trace: "1\t+\r2\n" becomes "1,00 + 2,00 ". Each control character turns into one blank, and
    // the number terms still get their two decimals. DEL (0x7f) is treated the same way.
    object_record* head = link({record("na\x02zwa", "op\x07is\x01", "1\t+\r2\n", "3", "m\x1b", "L"),
                                record("DEL\x7f", "", "1", "1", "m", "L")});
    comment_table comments({"uwaga\nnowa\x07", "A"});
    const sheet_read got = write(head, comments.table.data());
    ASSERT_EQ(got.error, "");
    EXPECT_EQ(got.content.at({7, 0}), "T:uwaga nowa ");
    EXPECT_EQ(got.content.at({3, 1}), "T:na zwa");
    EXPECT_EQ(got.content.at({3, 2}), "T:op is ");
    EXPECT_EQ(got.content.at({3, 3}), "T:1,00 + 2,00 ");
    EXPECT_EQ(got.content.at({3, 5}), "T:m ");
    EXPECT_EQ(got.content.at({4, 1}), "T:DEL ");
    free_object_record_list(head);
}

// The workbook's strings are Unicode: a text of the drawing beyond code page
// 1250 is written whole where it comes back as it went; where two texts
// took one code-page form, that form is all there is to write.
TEST_F(WorkbookWriter, TextsBeyondTheCodePageAreWrittenWhole)
{
    object_record* head = link({record("Źdźbło 😀", "Жук", "1", "1", "m", "L"),
                                record("znak 🙂", "", "1", "1", "m", "L"), record("znak 🙃", "", "1", "1", "m", "L")});
    const sheet_read got = write(head);
    ASSERT_EQ(got.error, "");
    EXPECT_EQ(got.content.at({3, 1}), "T:Źdźbło 😀");
    EXPECT_EQ(got.content.at({3, 2}), "T:Жук");
    // "znak 🙂" and "znak 🙃" both read back as the same "znak ?".
    EXPECT_EQ(got.content.at({4, 1}), "T:znak ?");
    EXPECT_EQ(got.content.at({5, 1}), "T:znak ?");
    free_object_record_list(head);
}

// A group of thousands of members: a formula longer than a cell holds is
// not cut mid-term; the cell holds a formula that still gives the value.
char* long_combine(object_group_member*, int)
{
    // Starting from length 1, each "+1" adds 2, so the loop stops at 40001 characters: 20001 ones,
    // which matches the group's value.
    std::string text = "1";
    while (text.size() <= 40000)
        text += "+1";
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

TEST_F(WorkbookWriter, AFormulaLongerThanACellGivesItsValueWhole)
{
    std::string name = "Wiele", unit = "m";
    object_group group{};
    group.name = &name[0];
    group.unit = &unit[0];
    group.ticked = 1;
    group.value = 20001;
    object_group_member member{items, nullptr};
    group.members = &member;
    options.grouping_mode = 2;
    // A lambda without captures converts to the plain function pointer the writer takes.
    const sheet_read got = write(&group, nullptr, &long_combine, [](char* t) { std::free(t); });
    ASSERT_EQ(got.error, "");
    const std::string cell = got.content.at({3, 3});
    ASSERT_EQ(cell.rfind("T:", 0), 0u);
    std::string formula = cell.substr(2);
    // Decimal commas become dots so that stod reads each term.
    std::replace(formula.begin(), formula.end(), ',', '.');
    // Every term whole: a sum of ones must add up to the value.
    double sum = 0;
    std::size_t at = 0;
    // `<=` lets the term after the last '+' be read: `plus` becomes `size()` there, and `at` then
    // passes the end.
    while (at <= formula.size()) {
        std::size_t plus = formula.find('+', at);
        if (plus == std::string::npos)
            plus = formula.size();
        sum += std::stod(formula.substr(at, plus - at));
        at = plus + 1;
    }
    EXPECT_DOUBLE_EQ(sum, 20001.0) << formula.substr(0, 80);
    EXPECT_EQ(got.content.at({3, 4}), "N:20001.0");
}

// Cells made in any order, and made again, are read back where they were put,
// each with what it was given last; places outside the sheet are refused.
TEST_F(WorkbookWriter, CellsMadeOutOfOrderOrAgainReadBackInPlace)
{
    // Drives the workbook type directly. It is empty until a cell is set. Setting a place again
    // replaces its content, even with another kind (text at {5, 3} becomes a number). A row of
    // kMaxRows or a column of kMaxColumns is refused with false.
    biff8::workbook book;
    EXPECT_TRUE(book.empty());
    EXPECT_TRUE(book.set_text(5, 3, L"c"));
    EXPECT_TRUE(book.set_text(5, 1, L"a"));
    EXPECT_TRUE(book.set_number(2, 0, 1.5));
    EXPECT_TRUE(book.set_text(5, 2, L"b"));
    EXPECT_TRUE(book.set_text(5, 1, L"A again"));
    EXPECT_TRUE(book.set_number(5, 3, 7.25));
    EXPECT_TRUE(book.set_text(0, 4, L"first row"));
    EXPECT_FALSE(book.set_text(biff8::kMaxRows, 0, L"below the sheet"));
    EXPECT_FALSE(book.set_number(0, biff8::kMaxColumns, 1));
    EXPECT_FALSE(book.empty());
    const std::string path = dir + "/order.xls";
    ASSERT_TRUE(book.save_as(path));
    const sheet_read got = read_workbook(path);
    ASSERT_EQ(got.error, "");
    const cells want = {
        {{0, 4}, "T:first row"}, {{2, 0}, "N:1.5"}, {{5, 1}, "T:A again"}, {{5, 2}, "T:b"}, {{5, 3}, "N:7.25"}};
    EXPECT_EQ(got.content, want);
}

TEST_F(WorkbookWriter, FailuresReturnMinusOne)
{
    // The directory "brak" is never made, so the file cannot be created.
    const std::string missing = dir + "/brak/plik.xls";
    EXPECT_EQ(write_workbook(items, missing.c_str(), &options, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(write_workbook(items, (dir + "/a.xls").c_str(), nullptr, nullptr, nullptr, nullptr), -1);
    biff8::workbook book;
    EXPECT_EQ(write_workbook_header(nullptr, &options), -1);
    EXPECT_EQ(write_workbook_header(&book, nullptr), -1);
    comment_table comments({"a", "b"});
    EXPECT_EQ(write_comment_rows(nullptr, 0, &book), -1);
    EXPECT_EQ(write_comment_rows(comments.table.data(), -1, &book), -1);
    EXPECT_EQ(write_comment_rows(comments.table.data(), 0, nullptr), -1);
    // None of the refused calls may leave a cell in the book.
    EXPECT_TRUE(book.empty());
}

} // namespace
