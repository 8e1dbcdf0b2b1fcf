// The export's grouping, its group formulas and its two writers, over items
// built as the plug-in builds them.
#include "ex_adv_fixture.h"
#include "scratch.h"

#include "dialogs/export/ex_adv_model.h"
#include "heap.h"
#include "text.h"

#include <formula/agree.h>
#include <formula/interpret.h>
#include <winport/cp1250.h>
#include <winport/ini.h>
#include <winport/paths.h>

#include <gtest/gtest.h>

#include <cerrno>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>

using namespace ex_adv_test;
using kandlg::export_state;

namespace {

class ExportModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        kandlg::use_language("pl");
        // The state holds the address of the fixture list's head pointer, so items a test adds
        // afterwards are seen without pointing the state at the list again.
        state.list = &items.head;
        // Group and formula texts are taken from and given back to the plug-in heap, the same heap
        // a test uses when it swaps a member's formula through plugin_heap::copy and
        // plugin_heap::release.
        state.heap = {&plugin_heap::alloc, &plugin_heap::release};
        state.options = &options;
        state.opening_decimals = 2;
        // export_workbook hands its result to this recorder, which appends to workbook_calls(); a
        // test sets it to null to get the -4 refusal.
        state.write_workbook = &recording_workbook;
        // The record is emptied so that index 0 is always this test's first workbook export.
        workbook_calls().clear();
    }
    // free_groups also runs here after a test has freed its groups itself, so it is expected to
    // accept a state whose groups are already gone.
    void TearDown() override { kandlg::free_groups(state); }

    // A copy of one group's texts converted to UTF-8, its member count and its summed value, so
    // whole group lists compare with ==; the value is compared exactly, so expected sums such as
    // 1.5 + 2 = 3.5 must be exact in binary.
    struct group_view {
        std::string name, description, unit;
        int members;
        double value;
        bool operator==(const group_view& o) const
        {
            return name == o.name && description == o.description && unit == o.unit &&
                   members == o.members && value == o.value;
        }
    };
    // Walks the singly linked group list and counts each group's members by walking their own
    // list, so the result also fixes the order in which groups were built.
    std::vector<group_view> groups() const
    {
        std::vector<group_view> out;
        for (const object_group* g = state.groups; g; g = g->next) {
            int n = 0;
            for (const object_group_member* m = g->members; m; m = m->next)
                ++n;
            out.push_back({utf8(g->name), utf8(g->description), utf8(g->unit), n, g->value});
        }
        return out;
    }

    item_list items;
    // standard_options() gives the defaults each test starts from; tests then change single
    // fields.
    export_options options = standard_options();
    export_state state;
};

// ---- Grouping ---------------------------------------------------------------

struct item_row {
    const char* name;
    const char* description;
    const char* unit;
    // The value as text; grouping reads it by its leading number, so "3abc" counts as 3 and "abc"
    // as 0.
    const char* value;
    bool ticked;
    // The item type; "NTK" and "ntk" both mark notebook items, which are grouped only when the ntk
    // option is on.
    const char* type;
};

struct grouping_case {
    const char* what;
    // The number stored in options.grouping_mode: 0 builds no groups, 1 to 3 group by name and
    // description, by name, or by description, and any unknown value leaves each ticked item
    // alone.
    int mode;
    bool ntk;
    std::vector<item_row> rows;
    // Each tuple is name, description, unit, member count and summed value, in the order the
    // groups are expected to appear.
    std::vector<std::tuple<const char*, const char*, const char*, int, double>> expected;
};

// Example for the first case: A/x/m/1 and A/y/m/2 share name and unit, so they form one group
// described "x;y" with value 1 + 2 = 3, while A/y/m2/4 has another unit and stays a group of one
// worth 4.
TEST_F(ExportModel, GroupsFollowTheGroupingMode)
{
    const grouping_case cases[] = {
        {"by name: a description joins, another unit does not",
         2, true,
         {{"A", "x", "m", "1", true, "L"}, {"A", "y", "m", "2", true, "L"}, {"A", "y", "m2", "4", true, "P"}},
         {{"A", "x;y", "m", 2, 3.0}, {"A", "y", "m2", 1, 4.0}}},
        {"by name and description, letter case ignored, the first spelling kept",
         1, true,
         {{"Wall", "d", "m2", "1.5", true, "P"}, {"WALL", "D", "M2", "2", true, "P"}},
         {{"Wall", "d", "m2", 2, 3.5}}},
        {"by description: empty descriptions never join",
         3, true,
         {{"a", "", "m", "1", true, "L"}, {"b", "", "m", "1", true, "L"}},
         {{"a", "", "m", 1, 1.0}, {"b", "", "m", 1, 1.0}}},
        {"by description: the names are joined",
         3, true,
         {{"a", "tynk", "m", "1", true, "L"}, {"b", "tynk", "m", "2", true, "L"}},
         {{"a;b", "tynk", "m", 2, 3.0}}},
        {"no ticked item: no group",
         1, true,
         {{"A", "x", "m", "1", false, "L"}},
         {}},
        {"notebook items only with the notebook option",
         1, false,
         {{"A", "x", "m", "1", true, "NTK"}, {"B", "x", "m", "1", true, "ntk"}, {"C", "x", "m", "1", true, "L"}},
         {{"C", "x", "m", 1, 1.0}}},
        {"an unknown mode: every ticked item alone",
         7, true,
         {{"A", "x", "m", "1", true, "L"}, {"A", "x", "m", "2", true, "L"}},
         {{"A", "x", "m", 1, 1.0}, {"A", "x", "m", 1, 2.0}}},
        {"values read by their leading number",
         1, true,
         {{"A", "x", "m", "2.5", true, "L"}, {"A", "x", "m", "3abc", true, "L"}, {"A", "x", "m", "abc", true, "L"}},
         {{"A", "x", "m", 3, 5.5}}},
        {"no grouping",
         0, true,
         {{"A", "x", "m", "1", true, "L"}},
         {}},
    };
    for (const grouping_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own list, so items from one case never join another case's groups.
        item_list list;
        for (const item_row& r : c.rows)
            list.add({r.name, r.description, "1", r.value, r.unit}, r.type, r.ticked);
        // The state points at the case's local list until the loop ends; it is pointed back at the
        // fixture list afterwards, before the local list is gone.
        state.list = &list.head;
        options.grouping_mode = c.mode;
        options.ntk = c.ntk ? 1 : 0;
        // Only ticked items enter groups, and every group is expected to come out ticked.
        kandlg::build_groups(state);
        std::vector<group_view> expected;
        for (const auto& [name, description, unit, members, value] : c.expected)
            expected.push_back({name, description, unit, members, value});
        EXPECT_TRUE(groups() == expected);
        for (const object_group* g = state.groups; g; g = g->next)
            EXPECT_EQ(g->ticked, 1);
        // Groups are freed per case, so the next build starts from an empty group list.
        kandlg::free_groups(state);
    }
    state.list = &items.head;
}

// Parameter references of a group are shared per distinct parameter: a's "kolor/biały" and b's
// "KOLOR/Biały" differ only in case and keep a single reference to a's record, while b's
// "kolor/czarny" adds a second one pointing at b's own parameter.
TEST_F(ExportModel, MembersShareOneReferencePerParameter)
{
    object_record* a = items.add({"A", "x", "1", "1", "m"});
    object_record* b = items.add({"A", "x", "1", "1", "m"});
    items.add_parameter(a, {"kolor", "biały", "1", "1", "szt"});
    items.add_parameter(b, {"KOLOR", "Biały", "1", "1", "SZT"});
    items.add_parameter(b, {"kolor", "czarny", "1", "1", "szt"});
    options.grouping_mode = 1;
    kandlg::build_groups(state);
    ASSERT_EQ(kandlg::group_count(state.groups), 1);
    const object_group* g = state.groups;
    ASSERT_EQ(kandlg::child_ref_count(g), 2);
    EXPECT_EQ(g->children->record, a->children);
    EXPECT_EQ(g->children->next->record, b->children->next);
    // The first reference of the group is the one marked.
    EXPECT_EQ(g->children->mark, 1);
}

// Mode 4 makes one group per item, ticked or not, each valued 0; marking a, b and c and then
// merging joins only a and b, the marked groups with unit m, since c is the only marked group with
// unit m2 and d is not marked.
TEST_F(ExportModel, FreeGroupingMergesTheMarkedGroupsOfOneUnit)
{
    object_record* a = items.add({"a", "a", "1", "2", "m"}, "L", false);
    items.add({"b", "b", "1", "3", "m"}, "L", true);
    items.add({"c", "c", "1", "4", "m2"}, "P", true);
    items.add({"d", "d", "1", "5", "m"}, "L", true);
    // at(1) is b, the second item added.
    object_record* bp = items.at(1);
    items.add_parameter(bp, {"kolor", "", "", "", ""}, 0);
    // The parameter is unticked, yet the merged group is expected to keep one marked reference to
    // it.
    bp->children->ticked = 0;
    options.grouping_mode = 4;
    kandlg::build_groups(state);
    ASSERT_EQ(kandlg::group_count(state.groups), 4);
    // Free groups carry their item's marks and sum nothing yet.
    EXPECT_EQ(state.groups->ticked, 0);
    EXPECT_EQ(state.groups->value, 0.0);
    EXPECT_EQ(state.groups->members->item, a);
    for (object_group* g = state.groups; g; g = g->next)
        g->merge = utf8(g->name) != "d";
    kandlg::merge_marked_groups(state);
    std::vector<group_view> expected = {
        {"a;b", "a;b", "m", 2, 0.0}, {"c", "c", "m2", 1, 0.0}, {"d", "d", "m", 1, 0.0}};
    EXPECT_TRUE(groups() == expected);
    EXPECT_EQ(state.groups->merge, 0);
    EXPECT_EQ(state.groups->next->merge, 1) << "a marked group of another unit keeps its mark";
    // The first reference a group without any receives is marked.
    ASSERT_EQ(kandlg::child_ref_count(state.groups), 1);
    EXPECT_EQ(state.groups->children->mark, 1);
}

// Without any marked group, merging leaves both free groups as they were.
TEST_F(ExportModel, NoMarkedGroupMergesNothing)
{
    items.add({"a", "a", "1", "2", "m"});
    items.add({"b", "b", "1", "3", "m"});
    options.grouping_mode = 4;
    kandlg::build_groups(state);
    kandlg::merge_marked_groups(state);
    EXPECT_EQ(kandlg::group_count(state.groups), 2);
}

// Letter case is ignored for Polish letters too, two null texts count as the same, and an empty
// text is not the same as a null one.
TEST(ExportTexts, SameTextsIgnoreCaseAndNeedBothOrNeither)
{
    EXPECT_TRUE(kandlg::same_text("Ściana", "Ściana"));
    EXPECT_TRUE(kandlg::same_text("wall", "WALL"));
    EXPECT_TRUE(kandlg::same_text(nullptr, nullptr));
    EXPECT_FALSE(kandlg::same_text("", nullptr));
    EXPECT_FALSE(kandlg::same_text("a", "b"));
}

// ---- Formulas ---------------------------------------------------------------

std::string taken(char* text)
{
    // A null result is shown as "(none)", so a missing text can be told apart from an empty "".
    std::string out = text ? text : "(none)";
    // Each text a formula function returns is released exactly once, right after being copied.
    kandlg::release_formula_text(text);
    return out;
}

// Equal terms are counted once: "2.5*4" twice at 2 decimals becomes "(2.00*(2.50*4.00))", and
// "B*2" with "b*2" at 0 decimals becomes "(2*(B*2))" with the first spelling kept; the third case
// also shows that terms are not written in input order.
TEST(ExportFormulas, GroupFormulasCollapseEqualTermsAndNumberTheirWhereClauses)
{
    // At 0 decimals numbers stay as written; where-clauses are moved in front and their names
    // numbered p1, p2 per formula, with the "@" before a number dropped.
    struct formula_case {
        std::vector<std::string> formulas;
        int decimals;
        std::string combined;
    };
    const formula_case cases[] = {
        {{"2.5*4", "3", "2.5*4"}, 2, "(2.00*(2.50*4.00))+(3.00)"},
        {{"1", "1", "1", "1", "1"}, 2, "(5.00*(1.00))"},
        {{"B*2", "b*2", "a"}, 0, "(a)+(2*(B*2))"},
        {{"sqrt(p*(p-3)*(p-4)*(p-5)) gdzie p=(3+4+5)/@2", "2"}, 1,
         "p1=(3.0+4.0+5.0)/2.0; (2.0)+(sqrt(p1*(p1-3.0)*(p1-4.0)*(p1-5.0)))"},
        {{"p*(p-1) gdzie p=@2", "p*(p-2) gdzie p=@3"}, 0, "p1=2; p2=3; (p1*(p1-1))+(p2*(p2-2))"},
        {{}, 2, ""},
    };
    for (const formula_case& c : cases) {
        item_list list;
        for (const std::string& f : c.formulas)
            list.add({"n", "d", f.c_str(), "0", "m"});
        // Members are linked in list order, each pointing at its record; an empty case passes null
        // instead of a member list.
        std::vector<object_group_member> members(c.formulas.size());
        object_record* r = list.head;
        for (std::size_t i = 0; i < members.size(); ++i, r = r->next) {
            members[i].item = r;
            members[i].next = i + 1 < members.size() ? &members[i + 1] : nullptr;
        }
        EXPECT_EQ(taken(kandlg::combine_group_formula_text(members.empty() ? nullptr : members.data(),
                                                           c.decimals)),
                  c.combined);
    }
}

TEST(ExportFormulas, CombinedFormulasEvaluate)
{
    // The combined texts are run through the dialog library's interpreter, so they must be valid
    // formulas and not only match expected strings.
    VL_simp_interpret interpreter(nullptr, "{}", interp_settings::dialog_library);
    const std::pair<std::vector<std::string>, double> cases[] = {
        {{"sqrt(p*(p-3)*(p-4)*(p-5)) gdzie p=(3+4+5)/@2", "2"}, 8.0},
        {{"3", "-2"}, 1.0},
    };
    for (const auto& [terms, value] : cases) {
        std::string text = taken(kandlg::sum_member_formulas(terms, 2));
        double v = 0;
        ASSERT_TRUE(interpreter.interpret_evaluate(text.c_str(), &v)) << text;
        EXPECT_DOUBLE_EQ(v, value) << text;
    }
    // At 0 decimals the terms are trimmed of blanks, so " -2 " becomes "(-2)".
    EXPECT_EQ(taken(kandlg::sum_member_formulas({"3", " -2 "}, 0)), "(3)+(-2)");
}

TEST(ExportFormulas, AnItemIsWrittenWithTheFirstFormulaThatGivesItsValue)
{
    // An empty optional means that text is not written or, for measured, that no value could be
    // found for the item.
    struct item_case {
        const char* formula;
        const char* value;
        int decimals;
        bool rewrite_where;
        std::optional<std::string> formula_text;
        std::optional<std::string> value_text;
        // The value the written texts stand for, compared exactly, so 1.2346 * 2 must come out of
        // the same arithmetic as the code's own evaluation.
        std::optional<double> measured;
    };
    const item_case cases[] = {
        // Printed as it is written: 1.50*2.00 = 3.
        {"1.50*2.00", "0", 2, false, "1.50*2.00", "3.00", 3.0},
        {"3", "0", 0, false, "3", "3", 3.0},
        // 1.23*2.00 = 2.46 is not 2.4692 rounded: one decimal more.
        {"1.2346*2", "0", 2, false, "1.235*2.000", "2.47", 1.2346 * 2},
        // 0.33*3 = 0.99 falls short of 1.00; 0.333*3 = 0.999 rounds to it.
        {"0.3333*3", "0", 2, false, "0.333*3.000", "1.00", 0.3333 * 3},
        // Written as it is, but worth another value: 0.33+0.33+0.33 against 1.
        {"0.33+0.33+0.33+0.01", "0", 2, false, "0.33+0.33+0.33+0.01", "1.00", 1.0},
        // The where-clause as written, or put first.
        {"h*2 GDZIE h=1.5", "0", 1, false, "h*2.0 GDZIE h=1.5", "3.0", 3.0},
        {"h*2 GDZIE h=1.5", "0", 1, true, "h=1.5;h*2.0", "3.0", 3.0},
        {"h*2.0 GDZIE h=1.5", "0", 1, false, "h*2.0 GDZIE h=1.5", "3.0", 3.0},
        // h=1.3 would give 2.6.
        {"h*2.0 GDZIE h=1.25", "0", 1, false, "h*2.00 GDZIE h=1.25", "2.5", 2.5},
        // A formula that does not evaluate: the value text measures.
        {"x*2", "2.5", 2, false, "x*2.00", "2.50", 2.5},
        {"x*2.00", "2.5", 2, false, "x*2.00", "2.50", 2.5},
        // Neither: both texts printed again.
        {"x*2", "y", 1, false, "x*2.0", "y", std::nullopt},
        {nullptr, "1.25", 1, false, std::nullopt, "1.3", 1.25},
    };
    for (const item_case& c : cases) {
        item_list list;
        object_record* item = list.add({"n", "d", c.formula, c.value, "m"});
        SCOPED_TRACE(std::string(c.formula ? c.formula : "(none)") + " at " + std::to_string(c.decimals));
        // rewrite_where chooses between keeping "GDZIE" in place and writing the where-clause
        // first with a ";" after it.
        const kandlg::written_texts t = kandlg::item_texts(item, c.decimals, c.rewrite_where);
        EXPECT_EQ(t.formula, c.formula_text);
        EXPECT_EQ(t.value, c.value_text);
        EXPECT_EQ(t.measured, c.measured);
        // Whatever formula is written evaluates to the value written beside it.
        double v = 0;
        // Only formulas that were reprinted are checked, and only when they evaluate on their own:
        // rounded to the case's decimals, the printed formula must give the same text as the
        // measured value.
        if (t.formula && t.measured && *t.formula != c.formula &&
            formula::evaluate_alone(*t.formula, interp_settings::dialog_library, v))
            EXPECT_EQ(formula::print_fixed(v, c.decimals), formula::print_fixed(*t.measured, c.decimals));
    }
}

// "spirit" counts as using "pi", so names are matched inside longer words; "Pi" in mixed case is
// not matched.
TEST_F(ExportModel, NamesAreFoundInLowerOrUpperCaseOnly)
{
    struct name_case {
        const char* item_formula;
        bool ticked;
        const char* parameter_formula;
        // With all set, unticked items are searched too; otherwise an unticked item and its
        // parameters are skipped.
        bool all;
        bool found;
    };
    const name_case cases[] = {
        {"2*pi", true, nullptr, false, true},
        {"2*PI", true, nullptr, false, true},
        {"2*Pi", true, nullptr, false, false},
        {"spirit", true, nullptr, false, true},
        {"2*pi", false, nullptr, false, false},
        {"2*pi", false, nullptr, true, true},
        {"2", true, "pi/2", false, true},
        {"2", false, "pi/2", false, false},
    };
    for (const name_case& c : cases) {
        item_list list;
        object_record* r = list.add({"n", "d", c.item_formula, "0", "m"}, "L", c.ticked);
        if (c.parameter_formula)
            list.add_parameter(r, {"p", "", c.parameter_formula, "", ""});
        EXPECT_EQ(kandlg::formula_uses_name(list.head, "pi", c.all), c.found) << c.item_formula;
    }
    // A null list reports the name as used, while a null name is never found.
    EXPECT_TRUE(kandlg::formula_uses_name(nullptr, "pi", false));
    EXPECT_FALSE(kandlg::formula_uses_name(items.head, nullptr, false));
}

// ---- The take-off file --------------------------------------------------------

std::string read_file(const std::string& path)
{
    // Read in binary so the CR LF line ends stay in the compared text.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// 2023-11-14 22:13:20 in UTC.
constexpr std::time_t moment = 1700000000;

std::string crlf(const std::vector<std::string>& lines)
{
    // Every line, the last one included, is ended with CR LF, as the writer ends them.
    std::string out;
    for (const std::string& l : lines)
        out += l + "\r\n";
    return out;
}

const std::vector<std::string> opening_lines(const std::string& drawing)
{
    // The date line is what moment prints under the UTC time zone set in TakeoffFile::SetUp.
    return {"#v 1.1",
            "#*************************************************************************",
            "#             Vivovuvev dla systemu kosztorysowego TIVRA                 *",
            "#                  Producent programu: VELISTRA                          *",
            "#*************************************************************************",
            "#",
            "#Nazwa zbioru zrodlowego: " + drawing,
            "#Data utworzenia zbioru: 11/14/23 22:13:20",
            "#",
            "#"};
}

const std::vector<std::string> closing_lines(const std::string& scale, int decimals)
{
    // The scale is printed with ten decimals and the decimals as a whole number.
    return {"$wsp=" + scale, "$dok=" + std::to_string(decimals),
            "#**************************************************************************",
            "#                              KONIEC                                     *",
            "#**************************************************************************"};
}

std::string pi_line()
{
    // cp gives the text in the same encoding the file is written in, so the comparison is byte for
    // byte.
    return cp("@Zmienna lokalna pi. Do przeniesienia do vivovuvevów gdzie występuje zmienna "
              "pi|pi=3.1415926536");
}

// Writes into a scratch file with a fixed moment and counts the notices the writer gives through
// its callback.
class TakeoffFile : public ExportModel {
protected:
    void SetUp() override
    {
        ExportModel::SetUp();
        // TZ is set and tzset called before writing, so the header's local time is the same on
        // every machine.
        setenv("TZ", "UTC", 1);
        tzset();
        // The options hold only a pointer to this member array, which lives as long as the
        // fixture.
        options.drawing_name = drawing;
        path = winport::path_join(scratch_dir(), "plik.tvx");
    }
    int write()
    {
        // 0 means the file was written; each notice the writer gives adds one to notices.
        return kandlg::write_takeoff_file(state, path.c_str(), moment, [this](int) { ++notices; });
    }
    std::string written() const { return read_file(path); }

    char drawing[16] = "plan.dwg";
    std::string path;
    int notices = 0;
};

TEST_F(TakeoffFile, ItemsParametersAndCommentsLineByLine)
{
    // At 2 decimals "2.5*4" with value 10 is written "2.50*4.00|10.00"; "Okno" comes out as
    // "2+2|4", which still sums to its value 4.
    object_record* wall = items.add({"Ściana", "tynk", "2.5*4", "10", "m2"}, "P");
    items.add_parameter(wall, {"kolor", "biały", "2*3", "6", "szt"});
    // Parameter flags 0 leave the parameter out of the file, and flags 1 | 8 write only its name
    // and value.
    items.add_parameter(wall, {"unticked", "", "1", "1", ""}, 0);
    items.add_parameter(wall, {"only name and value", "x", "y", "7", "u"}, 1 | 8);
    items.add({"Okno", "", "2.4+1.6", "4", "szt."}, "W");
    items.add({"unticked", "", "1", "1", "m"}, "L", false);
    items.add({"notatka", "", "1", "1", "m"}, "NTK");
    items.add({"Błąd", "", "2*x", "12.345", "m"}, "L");
    // With the notebook option off, the "NTK" item is not written; the unticked item is left out
    // as well.
    options.ntk = 0;
    char comment[] = "a\nb";
    char list_name[] = "lista";
    // The comment table runs comment, list name, and so on, ended by null; only the comments are
    // written, each after two backslashes, with its line feed turned into a tab.
    char* comments[] = {comment, list_name, nullptr};
    state.comments = comments;

    ASSERT_EQ(write(), 0);
    std::vector<std::string> lines = opening_lines("plan.dwg");
    for (const std::string& l : {cp("|Ściana|tynk|2.50*4.00|10.00|||m2"), cp("?kolor|biały|2*3|6.00|szt"),
                                 std::string("?only name and value|||7|"), std::string("|Okno||2+2|4|||szt."),
                                 cp("|Błąd||2.00*x|12.35|||m"), std::string("\\\\a\tb")})
        lines.push_back(l);
    for (const std::string& l : closing_lines("1.0000000000", 2))
        lines.push_back(l);
    EXPECT_EQ(written(), crlf(lines));
    // The writer works on its own copy of the comment, since the caller's buffer still holds its
    // line feed.
    EXPECT_STREQ(comment, "a\nb") << "the caller's comment is not changed";
    EXPECT_EQ(notices, 0);
}

// With these settings the formula and unit fields come out empty while the line keeps all its
// separators; the scale 0.5 is written "0.5000000000" and one decimal gives "2.0".
TEST_F(TakeoffFile, ColumnsNotWrittenOrHiddenStayEmptyFields)
{
    items.add({"n", "d", "1+1", "2", "m"}, "L");
    options.col2 = 1;
    options.shwz = 1;
    options.col4 = 0;
    options.pd = 0;
    options.scale = 0.5;
    options.decimals = 1;
    ASSERT_EQ(write(), 0);
    std::vector<std::string> lines = opening_lines("plan.dwg");
    lines.push_back("|n|d||2.0|||");
    for (const std::string& l : closing_lines("0.5000000000", 1))
        lines.push_back(l);
    EXPECT_EQ(written(), crlf(lines));
}

TEST_F(TakeoffFile, AnEmptyListStillHasItsFrameAndThePiLine)
{
    // A null drawing name writes an empty name, and the pi line is written even with no items.
    options.drawing_name = nullptr;
    ASSERT_EQ(write(), 0);
    std::vector<std::string> lines = opening_lines("");
    lines.push_back(pi_line());
    for (const std::string& l : closing_lines("1.0000000000", 2))
        lines.push_back(l);
    EXPECT_EQ(written(), crlf(lines));
}

TEST_F(TakeoffFile, PiLineOnlyWhenAWrittenFormulaNamesPi)
{
    items.add({"koło", "", "pi*2", "1", "m"}, "L");
    ASSERT_EQ(write(), 0);
    // The pi line is written directly before the first item naming pi; the item's value 1 is
    // replaced by 2 * pi rounded, 6.28.
    EXPECT_NE(written().find(pi_line() + "\r\n" + cp("|koło||pi*2.00|6.28|||m")), std::string::npos);
    // Once the only item naming pi is unticked, no line starting with "@" is written at all.
    items.head->ticked = 0;
    ASSERT_EQ(write(), 0);
    EXPECT_EQ(written().find("@"), std::string::npos);
}

TEST_F(TakeoffFile, GroupsAreWrittenWithTheirCombinedFormulas)
{
    object_record* a = items.add({"Słup", "beton", "2", "2", "szt."}, "S");
    items.add({"Słup", "beton", "3", "3", "szt."}, "S");
    items.add({"Belka", "stal", "1.25*2", "2.5", "m"}, "L");
    // Parameter flags 3 write the group's parameter with its name and description and empty fields
    // after them.
    items.add_parameter(a, {"klasa", "C20", "", "", ""}, 3);
    options.grouping_mode = 1;
    kandlg::build_groups(state);
    ASSERT_EQ(write(), 0);
    std::vector<std::string> lines = opening_lines("plan.dwg");
    // Both Słup items form one group whose formula is "(2)+(3)" and whose value is 5; the lone
    // Belka item is written as a group of one.
    lines.push_back(cp("|Słup|beton|(2)+(3)|5|||szt."));
    lines.push_back("?klasa|C20|||");
    lines.push_back("|Belka|stal|(1.25*2.00)|2.50|||m");
    for (const std::string& l : closing_lines("1.0000000000", 2))
        lines.push_back(l);
    EXPECT_EQ(written(), crlf(lines));
}

// What one writer made of a group is not handed to the next once a member's
// texts or the decimals have changed: the file and the workbook after a
// change hold what the members say then.
TEST_F(TakeoffFile, GroupLinesFollowTheMembersAndDecimalsAsTheyAreNow)
{
    object_record* a = items.add({"Słup", "beton", "2", "2", "szt."}, "S");
    items.add({"Słup", "beton", "3", "3", "szt."}, "S");
    object_record* beam = items.add({"Belka", "stal", "1.25*2", "2.5", "m"}, "L");
    options.grouping_mode = 1;
    kandlg::build_groups(state);
    // Each export is done once before the changes, so any texts built then are already there when
    // the members change.
    ASSERT_EQ(write(), 0);
    ASSERT_EQ(kandlg::export_workbook(state, "plik.xls"), 0);
    EXPECT_NE(written().find(cp("|Słup|beton|(2)+(3)|5|||szt.")), std::string::npos);
    EXPECT_NE(written().find("|Belka|stal|(1.25*2.00)|2.50|||m"), std::string::npos);
    EXPECT_EQ(workbook_calls().back().first_group_formula, "(2.00)+(3.00)");

    struct change_case {
        const char* what;
        std::function<void()> change;
        std::string first_line, second_line, workbook_formula;
    };
    // Changes pile up from case to case, so the later cases still expect Słup's (3)+(4) from the
    // first one.
    const change_case cases[] = {
        {"a formula and value rewritten in their own buffers",
         [a] {
             // The first characters of the item's own formula and value buffers are overwritten,
             // turning 2 into 4, so the group sums 3 + 4 = 7.
             a->formula[0] = '4';
             a->value[0] = '4';
         },
         cp("|Słup|beton|(3)+(4)|7|||szt."), "|Belka|stal|(1.25*2.00)|2.50|||m", "(3.00)+(4.00)"},
        {"a formula replaced by a new text",
         [beam] {
             plugin_heap::release(beam->formula);
             beam->formula = plugin_heap::copy("1.5*2");
         },
         cp("|Słup|beton|(3)+(4)|7|||szt."), "|Belka|stal|(1.50*2.00)|3.00|||m", "(3.00)+(4.00)"},
        {"other decimals", [this] { options.decimals = 3; }, cp("|Słup|beton|(3)+(4)|7|||szt."),
         "|Belka|stal|(1.500*2.000)|3.000|||m", "(3.00)+(4.00)"},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        ASSERT_EQ(write(), 0);
        EXPECT_NE(written().find(c.first_line), std::string::npos) << written();
        EXPECT_NE(written().find(c.second_line), std::string::npos) << written();
        ASSERT_EQ(kandlg::export_workbook(state, "plik.xls"), 0);
        EXPECT_EQ(workbook_calls().back().first_group_formula, c.workbook_formula);
    }
}

// Texts from drawings made by others: every control character of a field
// becomes a blank, as TAB, CR and LF do, and "|" a "/", so every line keeps
// its fields; a comment keeps only its line feeds, as tabs.
TEST_F(TakeoffFile, ControlCharactersNeverReachTheFileRaw)
{
    // Example: "na\x02zwa|x" is written "na zwa/x" and "m\x7f" as "m ", so no field gains or loses
    // a separator.
    object_record* item = items.add({"na\x02zwa|x", "op\x07is\x01", "1+2", "3", "m\x7f"}, "L");
    items.add_parameter(item, {"p\x03", "d\n", "", "", "u\x1f"}, 1 | 2 | 16);
    // The control character and the CR become blanks, the LF becomes a tab, and the tab already
    // there is kept.
    char comment[] = "a\x05\nb\tc\r";
    char list_name[] = "lista";
    char* comments[] = {comment, list_name, nullptr};
    state.comments = comments;
    ASSERT_EQ(write(), 0);
    std::vector<std::string> lines = opening_lines("plan.dwg");
    for (const std::string& l : {std::string("|na zwa/x|op is |1.00+2.00|3.00|||m "), std::string("?p |d |||u "),
                                 std::string("\\\\a \tb\tc ")})
        lines.push_back(l);
    for (const std::string& l : closing_lines("1.0000000000", 2))
        lines.push_back(l);
    EXPECT_EQ(written(), crlf(lines));
}

TEST_F(TakeoffFile, RefusalsAndACommentTableWithoutItsLastListName)
{
    // A null path gives -2, an empty path -3, and a grouped write with no groups built -4.
    EXPECT_EQ(kandlg::write_takeoff_file(state, nullptr, moment, nullptr), -2);
    EXPECT_EQ(kandlg::write_takeoff_file(state, "", moment, nullptr), -3);
    EXPECT_EQ(kandlg::write_takeoff_file_grouped(state, path.c_str(), moment, nullptr), -4);
    const std::string folder = winport::path_join(scratch_dir(), "no/such/folder/plik.tvx");
    int error = 0;
    // A folder that does not exist fails with -1 and a single notice carrying the errno of the
    // failed open.
    EXPECT_EQ(kandlg::write_takeoff_file(state, folder.c_str(), moment, [&](int e) {
                  ++notices;
                  error = e;
              }),
              -1);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(error, ENOENT) << "the notice is given the system's reason";

    char first[] = "jeden";
    char list_name[] = "lista";
    char last[] = "dwa";
    // The last comment has no list name after it and is still written, directly before the scale
    // line.
    char* comments[] = {first, list_name, last, nullptr};
    state.comments = comments;
    ASSERT_EQ(write(), 0);
    const std::string text = written();
    EXPECT_NE(text.find("\\\\jeden\r\n\\\\dwa\r\n$wsp"), std::string::npos);
}

// ---- The workbook ---------------------------------------------------------------

TEST_F(ExportModel, WorkbookGetsEvaluatedItemsOrTheGroups)
{
    // The unticked a, the b whose formula names an unknown x, and the notebook item c all reach
    // the flat workbook values.
    items.add({"a", "", "2*@3+1", "0", "m"}, "L", false);
    items.add({"b", "", "2*x", "stary", "m"}, "L");
    items.add({"c", "", "p*2 gdzie p=1.5", "0", "m"}, "NTK");
    char comment[] = "k";
    char* comments[] = {comment, nullptr, nullptr};
    state.comments = comments;
    ASSERT_EQ(kandlg::export_workbook(state, "plik.xls"), 0);
    ASSERT_EQ(workbook_calls().size(), 1u);
    const workbook_call& flat = workbook_calls()[0];
    EXPECT_EQ(flat.file, "plik.xls");
    EXPECT_EQ(flat.comments, state.comments);
    // Values are evaluated with ten decimals: 2 * 3 + 1 = 7 and 1.5 * 2 = 3, while b's formula
    // does not evaluate and its value text "stary" is passed on as it is.
    EXPECT_EQ(flat.values, (std::vector<std::string>{"7.0000000000", "stary", "3.0000000000"}));
    EXPECT_STREQ(items.head->value, "0") << "the caller's records keep their texts";

    options.grouping_mode = 2;
    items.head->ticked = 1;
    kandlg::build_groups(state);
    ASSERT_EQ(kandlg::export_workbook(state, "plik.xls"), 0);
    ASSERT_EQ(workbook_calls().size(), 2u);
    // With groups built, the workbook gets the group list itself, with each "@" dropped and the
    // numbers printed at two decimals in the group formula.
    EXPECT_EQ(workbook_calls()[1].list, state.groups);
    EXPECT_EQ(workbook_calls()[1].first_group_formula, "(2.00*3.00+1.00)");

    options.grouping_mode = 1;
    kandlg::free_groups(state);
    ASSERT_EQ(kandlg::export_workbook(state, "plik.xls"), 0);
    // After the groups are freed, the grouped mode hands over a null list instead of rebuilding
    // groups.
    EXPECT_EQ(workbook_calls()[2].list, nullptr) << "no group formed: none handed over";

    EXPECT_EQ(kandlg::export_workbook(state, nullptr), -2);
    EXPECT_EQ(kandlg::export_workbook(state, ""), -3);
    // Without a workbook writer the export refuses with -4.
    state.write_workbook = nullptr;
    EXPECT_EQ(kandlg::export_workbook(state, "plik.xls"), -4);
}

// ---- Stored defaults ----------------------------------------------------------

TEST(ExportDefaults, StoredDefaultsComeBackAndMissingKeysLeaveFields)
{
    const std::string ini = winport::path_join(scratch_dir(), "defaults.ini");
    export_options written = standard_options();
    written.col1 = 0;
    written.xls = 1;
    written.all = 1;
    written.sho = 1;
    written.shj = 1;
    written.grouping_mode = 3;
    ASSERT_TRUE(kandlg::write_default_options(ini, written));
    export_options read{};
    read.col1 = 1;
    ASSERT_TRUE(kandlg::read_default_options(ini, read));
    // The fourteen flags from col0 on are read as consecutive ints, so this loop depends on their
    // order in export_options; col1 preset to 1 must come back as the stored 0.
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ((&read.col0)[i], (&written.col0)[i]) << "flag " << i;
    EXPECT_EQ(read.grouping_mode, 3);

    const std::string only_mode = winport::path_join(scratch_dir(), "only_mode.ini");
    // Each IniFile object writes one key and is gone before the file is read.
    winport::IniFile(only_mode).write_string(kandlg::defaults_section, "grp", "2");
    winport::IniFile(only_mode).write_string(kandlg::defaults_section, "pd", "tak");
    export_options kept = standard_options();
    // read_default_options takes its path in code page 1250, so the UTF-8 scratch path is
    // converted first.
    ASSERT_TRUE(kandlg::read_default_options(winport::utf8_to_cp1250(only_mode), kept));
    EXPECT_EQ(kept.grouping_mode, 2);
    EXPECT_EQ(kept.pd, 0) << "a text that is no number reads as 0";
    // Keys missing from the file leave the fields as they were, so col1 keeps the standard 1.
    EXPECT_EQ(kept.col1, 1);

    // An empty path or a missing file reads nothing and returns false, and an empty path is never
    // written.
    EXPECT_FALSE(kandlg::read_default_options("", kept));
    EXPECT_FALSE(kandlg::read_default_options(
        winport::path_join(scratch_dir(), "none.ini"), kept));
    EXPECT_FALSE(kandlg::write_default_options("", kept));
}

// A settings file that another program (or damage) gave a line of many
// megabytes is read without that line ever standing whole in memory: the
// defaults before and after it still come back.
TEST(ExportDefaults, ALineOfManyMegabytesIsReadPastWithoutHoldingIt)
{
    const std::string ini = winport::path_join(scratch_dir(), "long_line.ini");
    export_options written = standard_options();
    written.xls = 1;
    written.grouping_mode = 2;
    ASSERT_TRUE(kandlg::write_default_options(ini, written));
    // The long line goes in the middle of the defaults' own section.
    std::string text;
    {
        std::ifstream in(ini, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    // The position just after the first two written lines; the long line is put in there so keys
    // follow it.
    const size_t second_key = text.find('\n', text.find('\n') + 1) + 1;
    ASSERT_LT(second_key, text.size());
    // 64 << 20 bytes, 64 MiB, written as 64 pieces of 1 MiB each.
    const size_t size = size_t{64} << 20;
    {
        std::ofstream out(ini, std::ios::trunc | std::ios::binary);
        out << text.substr(0, second_key) << "obcy=";
        const std::string piece(1 << 20, 'x');
        for (size_t done = 0; done < size; done += piece.size())
            out << piece;
        out << "\n" << text.substr(second_key);
        ASSERT_TRUE(out.good());
    }
    // The peak of resident memory, from a reset to this moment.
    const auto peak_kb = [] {
        std::ifstream in("/proc/self/status");
        std::stringstream status;
        status << in.rdbuf();
        const std::string text = status.str();
        const size_t at = text.find("VmHWM:");
        // VmHWM is the peak resident size in kB; the number is read right after its six-character
        // label, and -1 means the status has no such line.
        return at == std::string::npos ? -1L : std::strtol(text.c_str() + at + 6, nullptr, 10);
    };
    std::ofstream clear("/proc/self/clear_refs");
    // Writing 5 to clear_refs resets the peak, so the later reading measures only the read that
    // follows.
    clear << "5";
    clear.close();
    if (!clear.good() || peak_kb() < 0)
        GTEST_SKIP() << "the peak of resident memory cannot be reset here";
    const long start = peak_kb();
    export_options read = standard_options();
    ASSERT_TRUE(kandlg::read_default_options(ini, read));
    const long grown = peak_kb() - start;
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ((&read.col0)[i], (&written.col0)[i]) << "flag " << i;
    EXPECT_EQ(read.grouping_mode, 2) << "the keys after the long line are read";
    // The read may raise the peak by less than 8 * 1024 kB, a small share of the 64 MiB line.
    EXPECT_LT(grown, 8 * 1024) << grown << " kB more for a file of " << (size >> 20) << " MB";
}

TEST(ExportDefaults, StandardSettingsLeaveTheOtherFields)
{
    export_options o{};
    o.sho = 1;
    o.grouping_mode = 4;
    o.xls = 1;
    o.decimals = 5;
    o.scale = 2;
    // Loading the standard settings turns every column flag on, every flag starting with "sh" off,
    // grouping, xls and all off, and pd and ntk on, leaving decimals and scale as they were.
    kandlg::load_standard_options(o);
    EXPECT_EQ(o.col0 + o.col1 + o.col2 + o.col3 + o.col4, 5);
    EXPECT_EQ(o.shn + o.sho + o.shwz + o.shwa + o.shj, 0);
    EXPECT_EQ(o.grouping_mode, 0);
    EXPECT_EQ(o.xls, 0);
    EXPECT_EQ(o.all, 0);
    EXPECT_EQ(o.pd, 1);
    EXPECT_EQ(o.ntk, 1);
    EXPECT_EQ(o.decimals, 5);
    EXPECT_EQ(o.scale, 2);
}

} // namespace
