// Unit changes of export items and groups: formula numbers rescaled, values
// converted by the power of the quantity kind, multipliers from odl (also
// from the installed catalogue).
#include "dialogs/measure/unit_conversion.h"
#include "heap.h"

#if __has_include(<kancatalog/catalogue.h>)
#include <kancatalog/catalogue.h>
#include <kancatalog/database.h>
#define HAVE_CATALOGUE 1
#endif

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace kandlg;

// The plug-in's heap as the library sees it: texts made and released only
// through these two.
int live_texts = 0;
// Counts every text it hands out, so a test can check that the library released what it swapped
// out. A size of zero or less gives null without counting, which keeps the count in step with
// free_text.
char* alloc_text(int n)
{
    if (n <= 0)
        return nullptr;
    ++live_texts;
    return static_cast<char*>(std::malloc(static_cast<std::size_t>(n)));
}
// Only a non-null text lowers the count. An Item whose field was already released and set to null
// is therefore freed again harmlessly.
void free_text(char* text)
{
    if (text) {
        --live_texts;
        std::free(text);
    }
}
// Passed to every conversion call below, so the replacement texts the library writes come from
// alloc_text and the texts it drops go back through free_text.
const text_heap heap{alloc_text, free_text};

// Allocates strlen+1 bytes, which is never less than 1, so the null branch of alloc_text is not
// reached and the copy keeps its terminator.
char* plugin_text(const char* text)
{
    char* t = alloc_text(static_cast<int>(std::strlen(text) + 1));
    std::strcpy(t, text);
    return t;
}

// An export item of the plug-in, released with its texts.
struct Item {
    // Value-initialised, so fields the constructor does not set, such as next, start zeroed.
    object_record record{};
    Item(const char* type, const char* formula, const char* value, const char* unit)
    {
        // Copies at most one byte less than the array. The last byte stays zero from the
        // value-initialisation, so the type code is always terminated.
        std::strncpy(record.type_code, type, sizeof record.type_code - 1);
        record.formula = plugin_text(formula);
        record.value = plugin_text(value);
        record.unit = plugin_text(unit);
        // Name and description are plugin texts too, so the destructor can release all five fields
        // the same way.
        record.name = plugin_text("");
        record.description = plugin_text("");
    }
    // Frees whatever the record holds at the end, including texts the library put in place of the
    // originals. That is why live_texts can be checked against zero after a loop of Items.
    ~Item()
    {
        for (char* t : {record.formula, record.value, record.unit, record.name, record.description})
            free_text(t);
    }
    std::string formula() const { return record.formula; }
    std::string value() const { return record.value; }
};

// Setting the variable switches to the environment's locale, where the decimal point may be a
// comma. The expected texts do not change, so output must keep "." whatever the locale.
void polish_locale_when_asked()
{
    if (std::getenv("KAN_TEST_POLISH"))
        std::setlocale(LC_ALL, "");
}

// Each number is multiplied by the factor and written with the given decimals. A leading "@"
// exempts the number from scaling and is dropped, but the number is still rewritten. For example,
// "2*@3+1.5" with factor 10 and 1 decimal gives 20.0, 3.0 and 15.0.
TEST(ScaleFormulaNumbers, EveryNumberButAMarkedOne)
{
    polish_locale_when_asked();
    const struct {
        const char* formula;
        double factor;
        int decimals;
        const char* expected;
    } cases[] = {
        {"2*@3+1.5", 10, 1, "20.0*3.0+15.0"},
        {"(1.25+0.75)*2", 2, 2, "(2.50+1.50)*4.00"},
        {"@2*@3", 10, 0, "2*3"},
        {"@ 2*3", 10, 0, " 2*30"},             // the mark holds until a number ends
        {"sqrt(4)", 0.5, 3, "sqrt(2.000)"},
        {"", 10, 2, ""},
        {"a*b", 10, 2, "a*b"},
        // A comma is the formula language's decimal point too.
        {"1,5*2", 10, 1, "15.0*20.0"},
        // Digits of a name belong to the name; an exponent to its number.
        {"h1*2", 10, 1, "h1*20.0"},
        {"a[2]+1", 10, 0, "a[2]+10"},
        {"1.5e2+1", 10, 0, "1500+10"},
        {"długość2*3", 2, 0, "długość2*6"},
        // A run without a digit is no number.
        {"2.", 10, 0, "20"},
        {"x.y", 10, 0, "x.y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        std::optional<std::string> scaled = scale_formula_numbers(c.formula, c.factor, c.decimals);
        ASSERT_TRUE(scaled.has_value());
        EXPECT_EQ(*scaled, c.expected);
    }
}

// A factor of zero is refused. So is a product that overflows: 1e300 times 1e10 is beyond a
// double, so the whole result is empty.
TEST(ScaleFormulaNumbers, RefusesAFactorOfZeroAndAnOverflow)
{
    EXPECT_FALSE(scale_formula_numbers("2*3", 0.0, 2).has_value());
    EXPECT_FALSE(scale_formula_numbers("1e300*2", 1e10, 2).has_value());
}

// An entry's first value is the power of the factor and its second a position: 0 for every number,
// n>0 for the nth from the first, -n for the nth from the last. In {{2,0},{1,1}}, everything gets
// 10^2 except the first number, which gets 10^1, giving "10+200+300". Positions past the last
// number do nothing.
TEST(ScaleFormulaByPowers, PositionsFromTheFirstAndFromTheLast)
{
    polish_locale_when_asked();
    using E = std::vector<number_power_entry>;
    const struct {
        const char* formula;
        E entries;
        const char* expected;
    } cases[] = {
        {"1+2+3", {{1, 0}}, "10+20+30"},
        {"1+2+3", {{2, 0}}, "100+200+300"},
        {"1+2+3", {{1, 0}, {0, -1}}, "10+20+3"},
        {"1+2+3", {{1, 0}, {0, 2}}, "10+2+30"},
        {"1+2+3", {{2, 0}, {1, 1}}, "10+200+300"},
        {"1+2+3", {{1, 0}, {0, 7}, {0, -5}}, "10+20+30"},  // beyond the numbers
        {"1+2+3", {}, "1+2+3"},
        {"@1+2", {{1, 0}}, "10+20"},                  // a mark does not protect here
        {"1+2+3", {{1, 0}, {2, 0}}, "100+200+300"},   // the last position 0 wins
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        std::optional<std::string> scaled = scale_formula_by_powers(c.formula, 10, 0, c.entries);
        ASSERT_TRUE(scaled.has_value());
        EXPECT_EQ(*scaled, c.expected);
    }
}

// Multipliers 1.0 and 0.1 give a factor of 10 per length. The type code decides which numbers are
// lengths. For 3P, (6.00)*(1.50) becomes 600 (area, times 10^2) and 15 (height, times 10), and the
// value becomes 9 times 10^3 = 9000. Where the code cannot place the numbers, the formula is
// wrapped as "(...)*@10^@2".
TEST(RescaleItem, AreaFromMetresToDecimetres)
{
    polish_locale_when_asked();
    const struct {
        const char* type;
        const char* formula;
        const char* value;
        const char* new_formula;
        const char* new_value;
    } cases[] = {
        {"P", "2*3", "6", "20.0000000000*30.0000000000", "600.0000000000"},
        // The formula always gives the converted value: where the places of
        // the type code do not give it, the whole quantity converts.
        {"S", "2*3", "6", "(2*3)*@10^@2", "600.0000000000"},
        {"S", "(2+1)*3", "9", "(20.0000000000+10.0000000000)*30.0000000000",
         "900.0000000000"},
        {"L", "2.5", "2.5", "25.0000000000", "25.0000000000"},
        {"3D", "1*2*3", "6", "10.0000000000*20.0000000000*30.0000000000", "6000.0000000000"},
        // An area times a height, as the plug-in writes it: the area by the
        // square of the factor, the height by the factor.
        {"3P", "(6.00)*(1.50)", "9", "(600.0000000000)*(15.0000000000)", "9000.0000000000"},
        // Areas added up cannot be told from lengths multiplied: the numbers
        // stay as they are, the whole area converts.
        {"P", "2+3", "5", "(2+3)*@10^@2", "500.0000000000"},
        {"M", "p*2 gdzie p=3", "6", "(p*2)*@10^@2 gdzie p=3", "600.0000000000"},
        // A circle's 2 marked as a constant stays, the radius converts.
        {"L", "@2*pi*0.3", "1.8849555922", "@2.0000000000*pi*3.0000000000", "18.8495559220"},
        // Counts, slopes and angles marked as constants are never scaled,
        // wherever they stand; the area of a landing or a flight is.
        {"SPOCZ", "4.0*@1", "4", "400.0000000000*@1.0000000000", "400.0000000000"},
        {"BIEG", "2.0*@3", "6", "200.0000000000*@3.0000000000", "600.0000000000"},
        {"RPF", "10*@1.2", "12", "1000.0000000000*@1.2000000000", "1200.0000000000"},
        {"L", "(@90.00/@180.0*pi)*2", "3.1415926536", "(@90.0000000000/@180.0000000000*pi)*20.0000000000",
         "31.4159265360"},
        // Unmarked, its numbers cannot be told apart: the whole length
        // converts.
        {"L", "2*pi*0.3", "1.8849555922", "(2*pi*0.3)*@10", "18.8495559220"},
        {"P", "2*x", "6", "(2*x)*@10^@2", "600.0000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.formula);
        // Every case is written in m2; only the type code and the formula change which numbers
        // scale.
        Item item(c.type, c.formula, c.value, "m2");
        EXPECT_TRUE(rescale_item_to_unit(&item.record, 1.0, 0.1, heap));
        EXPECT_EQ(item.formula(), c.new_formula);
        EXPECT_EQ(item.value(), c.new_value);
    }
    // Every Item of the loop is gone by now, so any text the library allocated and did not release
    // would leave the count above zero.
    EXPECT_EQ(live_texts, 0);
}

// A unit changed twice (m to cm, then cm to mm) keeps every constant: the
// marks stay with the numbers they mark, and a wrapped quantity is wrapped
// again whole.
TEST(RescaleItem, ConstantsSurviveAFurtherChange)
{
    // The first change, m to cm, has factor 100; the second, cm to mm, has factor 10. SPOCZ's 4 is
    // an area: 4*100^2 = 40000, then times 10^2 gives 4000000. The wrapped P gains a second
    // wrapper instead of scaling its inner numbers.
    const struct {
        const char* type;
        const char* formula;
        const char* value;
        const char* new_formula;
    } cases[] = {
        {"L", "(@90/@180*pi)*2", "3.1415926536",
         "(@90.0000000000/@180.0000000000*pi)*2000.0000000000"},
        {"SPOCZ", "4*@1", "4", "4000000.0000000000*@1.0000000000"},
        {"P", "2+3", "5", "((2+3)*@100^@2)*@10^@2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        Item item(c.type, c.formula, c.value, "m");
        ASSERT_TRUE(rescale_item_to_unit(&item.record, 1.0, 0.01, heap));
        ASSERT_TRUE(rescale_item_to_unit(&item.record, 0.01, 0.001, heap));
        EXPECT_EQ(item.formula(), c.new_formula);
    }
    EXPECT_EQ(live_texts, 0);
}

// The cases are a count type (W), equal multipliers, a zero old multiplier and a zero new
// multiplier. Each returns false and leaves the formula and value texts as they were.
TEST(RescaleItem, NothingForCountsSameOrMissingMultipliers)
{
    const struct {
        const char* type;
        double a;
        double b;
    } cases[] = {{"W", 1, 0.1}, {"P", 1, 1}, {"P", 0, 0.1}, {"P", 1, 0}};
    for (const auto& c : cases) {
        Item item(c.type, "2*3", "6", "m2");
        EXPECT_FALSE(rescale_item_to_unit(&item.record, c.a, c.b, heap)) << c.type;
        EXPECT_EQ(item.formula(), "2*3");
        EXPECT_EQ(item.value(), "6");
    }
    EXPECT_FALSE(rescale_item_to_unit(nullptr, 1, 0.1, heap));
}

// An allocator that always gives null makes the rescale fail. The record must still hold its
// original, readable texts.
TEST(RescaleItem, KeepsTheOldTextsWhenThePluginHeapGivesNothing)
{
    Item item("P", "2*3", "6", "m2");
    text_heap empty{[](int) -> char* { return nullptr; }, free_text};
    EXPECT_FALSE(rescale_item_to_unit(&item.record, 1, 0.1, empty));
    EXPECT_EQ(item.formula(), "2*3");
    EXPECT_EQ(item.value(), "6");
}

// With factor 10 the group's summed value is scaled by 10 raised to its unit's power: m2 gives
// 100, m3 gives 1000 and m gives 10. The loop's groups have no members; the group after it checks
// that each member item is rescaled as well.
TEST(ConvertGroup, SummedValueByTheUnitsPowerAndEveryMember)
{
    Item first("P", "2*3", "6", "m2");
    Item second("P", "1*1", "1", "m2");
    object_group_member m2{&second.record, nullptr};
    object_group_member m1{&first.record, &m2};
    const struct {
        const char* unit;
        double factor;
    } cases[] = {{"m2", 100.0}, {"m3", 1000.0}, {"m", 10.0}};
    for (const auto& c : cases) {
        std::string unit = c.unit;
        object_group group{};
        group.unit = unit.data();
        group.value = 7.0;
        group.members = nullptr;
        EXPECT_TRUE(convert_group_unit(&group, 1.0, 0.1, heap));
        EXPECT_NEAR(group.value, 7.0 * c.factor, 1e-9) << c.unit;
    }
    std::string unit = "m2";
    object_group group{};
    group.unit = unit.data();
    group.value = 7.0;
    group.members = &m1;
    convert_group_unit(&group, 1.0, 0.1, heap);
    EXPECT_EQ(first.value(), "600.0000000000");
    EXPECT_EQ(second.formula(), "10.0000000000*10.0000000000");

    // The count unit is recognised in upper case too: the call returns false and the value stays
    // 3.
    std::string count = "SZT.";
    object_group counted{};
    counted.unit = count.data();
    counted.value = 3;
    EXPECT_FALSE(convert_group_unit(&counted, 1.0, 0.1, heap));
    EXPECT_EQ(counted.value, 3);
}

// Names are matched trimmed and ignoring case. When two rows match, the later one wins, so "KM"
// gives 999 rather than 1000. An unknown or empty name gives 0. unit_without_power drops a
// trailing power digit.
TEST(UnitTable, MultipliersByTrimmedNameIgnoringCaseLastRowCounts)
{
    unit_table units({{"mm", 0.001}, {" CM ", 0.01}, {"m", 1.0}, {"Km", 1000.0}, {"km", 999.0}});
    EXPECT_DOUBLE_EQ(units.multiplier_of("cm"), 0.01);
    EXPECT_DOUBLE_EQ(units.multiplier_of(" m"), 1.0);
    EXPECT_DOUBLE_EQ(units.multiplier_of("KM"), 999.0);
    EXPECT_DOUBLE_EQ(units.multiplier_of("mb"), 0.0);
    EXPECT_DOUBLE_EQ(units.multiplier_of(""), 0.0);
    EXPECT_EQ(unit_without_power("m2"), "m");
    EXPECT_EQ(unit_without_power("cm3"), "cm");
    EXPECT_EQ(unit_without_power("m"), "m");
    EXPECT_EQ(unit_without_power(""), "");
}

// The target is a bare length unit; the item's own unit gives the power. m2 to cm is a factor of
// 100 per length, so 6 becomes 60000 and each number is multiplied by 100. The refusals (-1) are:
// no change of unit, an unknown target, an unknown source unit and an empty one. In every refused
// case the formula is untouched.
TEST(ConvertItemUnit, NamedUnitsOfTheTable)
{
    unit_table units({{"mm", 0.001}, {"cm", 0.01}, {"m", 1.0}});
    {
        Item item("P", "2*3", "6", "m2");
        EXPECT_EQ(convert_item_unit(&item.record, "cm", units, heap), 0);
        EXPECT_EQ(item.value(), "60000.0000000000");
        EXPECT_EQ(item.formula(), "200.0000000000*300.0000000000");
    }
    const struct {
        const char* unit;
        const char* target;
    } refused[] = {{"m2", "m"}, {"m2", "furlong"}, {"sążeń2", "cm"}, {"", "cm"}};
    for (const auto& c : refused) {
        Item item("P", "2*3", "6", c.unit);
        EXPECT_EQ(convert_item_unit(&item.record, c.target, units, heap), -1) << c.unit;
        EXPECT_EQ(item.formula(), "2*3");
    }
    Item no_unit("P", "2*3", "6", "");
    // The unit is released here and set to null, so the Item's destructor skips it and the call
    // sees an item with no unit.
    free_text(no_unit.record.unit);
    no_unit.record.unit = nullptr;
    EXPECT_EQ(convert_item_unit(&no_unit.record, "cm", units, heap), -1);
}

// The grid list appends the power to each name as stored, leading space included. The picker lists
// trimmed names. kind_of_unit gives 0 for "szt." in any case, the trailing digit for a power, and
// 1 for anything else, even "".
TEST(UnitLists, EntriesOfTheGridListAndThePicker)
{
    unit_table units({{" mm ", 0.001}, {"cm", 0.01}, {"m", 1.0}});
    using V = std::vector<std::string>;
    EXPECT_EQ(unit_list_entries(units, 1), (V{" mm", "cm", "m"}));
    EXPECT_EQ(unit_list_entries(units, 2), (V{" mm2", "cm2", "m2"}));
    EXPECT_EQ(unit_list_entries(units, 3), (V{" mm3", "cm3", "m3"}));
    EXPECT_EQ(picker_entries(units), (V{"mm", "cm", "m"}));
    const struct {
        const char* unit;
        int kind;
    } kinds[] = {{"szt.", 0}, {"SZT.", 0}, {"m2", 2}, {"cm3", 3}, {"m", 1}, {"", 1}};
    for (const auto& k : kinds)
        EXPECT_EQ(kind_of_unit(k.unit), k.kind) << k.unit;
}

// A unit missing from the table keeps both its text and its numbers. A notebook item (NTK)
// converts by the power of its own unit: m3 to cm3 is 100^3, so 2 becomes 2000000. A count keeps
// "szt." even when a length is picked.
TEST(UnitPick, ItemTakesThePickedTextConvertedOrNot)
{
    unit_table units({{"cm", 0.01}, {"m", 1.0}});
    Item known("P", "2*3", "6", "m2");
    pick_item_unit(&known.record, "cm2", units, heap);
    EXPECT_STREQ(known.record.unit, "cm2");
    EXPECT_EQ(known.value(), "60000.0000000000");
    Item unknown("P", "2*3", "6", "sążeń2");
    pick_item_unit(&unknown.record, "cm2", units, heap);
    EXPECT_STREQ(unknown.record.unit, "sążeń2") << "not converted: the unit says what the numbers are";
    EXPECT_EQ(unknown.value(), "6");
    // A notebook item converts by its own unit: a volume here.
    Item notebook("NTK", "2", "2", "m3");
    pick_item_unit(&notebook.record, "cm3", units, heap);
    EXPECT_STREQ(notebook.record.unit, "cm3");
    EXPECT_EQ(notebook.value(), "2000000.0000000000");
    Item pieces("NTK", "4", "4", "szt.");
    pick_item_unit(&pieces.record, "cm", units, heap);
    EXPECT_STREQ(pieces.record.unit, "szt.");
}

TEST(UnitPick, GroupConvertsItsSumAndMembersAndTakesTheText)
{
    unit_table units({{"cm", 0.01}, {"m", 1.0}});
    Item member("P", "2*3", "6", "m2");
    object_group_member m{&member.record, nullptr};
    object_group group{};
    // The group's unit comes from the library's own heap because picking replaces it; whatever
    // text is held at the end is released through the same heap.
    group.unit = kandlg::heap::copy_text("m2");
    group.value = 6.0;
    group.members = &m;
    pick_group_unit(&group, "cm2", units, heap);
    EXPECT_STREQ(group.unit, "cm2");
    EXPECT_NEAR(group.value, 60000.0, 1e-6);
    EXPECT_STREQ(member.record.unit, "cm2");
    EXPECT_EQ(member.value(), "60000.0000000000");
    kandlg::heap::release(group.unit);
}

// Follows the chain through next, giving each item the picked length with its own power: m2
// becomes cm2 and m becomes cm. A count, an item already in cm2 and an unknown unit are left as
// they are. The group's unit follows too.
TEST(UnitPick, ChangingAllUnitsKeepsPowersAndLeavesWhatCannotConvert)
{
    unit_table units({{"mm", 0.001}, {"cm", 0.01}, {"m", 1.0}});
    Item area("P", "2*3", "6", "m2");
    Item length("L", "2", "2", "m");
    Item count("W", "4", "4", "szt.");
    Item same("P", "1*1", "1", "cm2");
    Item stranger("P", "1*1", "1", "łokieć2");
    area.record.next = &length.record;
    length.record.next = &count.record;
    count.record.next = &same.record;
    same.record.next = &stranger.record;
    object_group_member m{&area.record, nullptr};
    object_group group{};
    group.unit = kandlg::heap::copy_text("m2");
    group.members = &m;
    apply_unit_to_all(&area.record, &group, "cm", units, heap);
    EXPECT_STREQ(area.record.unit, "cm2");
    EXPECT_EQ(area.value(), "60000.0000000000");
    EXPECT_STREQ(length.record.unit, "cm");
    EXPECT_EQ(length.formula(), "200.0000000000");
    EXPECT_STREQ(count.record.unit, "szt.");
    EXPECT_STREQ(same.record.unit, "cm2");
    EXPECT_EQ(same.formula(), "1*1");
    EXPECT_STREQ(stranger.record.unit, "łokieć2");
    EXPECT_STREQ(group.unit, "cm2");
    kandlg::heap::release(group.unit);
    // Cleared so that no record is left pointing at a neighbour that is destroyed before it.
    for (Item* i : {&area, &length, &count, &same, &stranger})
        i->record.next = nullptr;
}

#ifdef HAVE_CATALOGUE
// The installed table must have at least five rows ordered by multiplier. A volume in mm3
// converted to m scales each number by 0.001 (1000 becomes 1, 500 becomes 0.5), and the value by
// 0.001^3, so 1e9 becomes 1.
TEST(InstalledCatalogue, LengthUnitsOfOdlInTheOrderOfTheirSize)
{
    kancatalog::CatalogueSettings settings;
    settings.path = KANDLG_INSTALLED_CATALOGUE;
    kancatalog::Database db(kancatalog::connection_params(settings),
                            kancatalog::TransactionKind::read_only_consistent);
    unit_table units = read_unit_table(db);
    ASSERT_GE(units.rows().size(), 5u);
    for (std::size_t i = 1; i < units.rows().size(); ++i)
        EXPECT_LE(units.rows()[i - 1].mul, units.rows()[i].mul);
    const struct {
        const char* unit;
        double metres;
    } known[] = {{"mm", 0.001}, {"cm", 0.01}, {"dm", 0.1}, {"m", 1.0}, {"km", 1000.0}};
    for (const auto& k : known)
        EXPECT_DOUBLE_EQ(units.multiplier_of(k.unit), k.metres) << k.unit;

    // An area item in m2 changed to cm, as the unit picker does.
    Item area("P", "2*3", "6", "m2");
    EXPECT_EQ(convert_item_unit(&area.record, "cm", units, heap), 0);
    EXPECT_EQ(area.value(), "60000.0000000000");
    // A volume in mm3 to m: factor 1e-9 on the value, 1e-3 on each number.
    Item volume("3D", "1000*2000*500", "1000000000", "mm3");
    EXPECT_EQ(convert_item_unit(&volume.record, "m", units, heap), 0);
    EXPECT_EQ(volume.value(), "1.0000000000");
    EXPECT_EQ(volume.formula(), "1.0000000000*2.0000000000*0.5000000000");
}
#endif

} // namespace
