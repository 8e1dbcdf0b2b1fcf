// Quantity kinds, the rounding and printing of computed values, and what the
// basic fields of the new-object dialog accept.
#include "dialogs/measure/new_obj_fields.h"
#include "dialogs/measure/quantity.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

using namespace kandlg;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// Checks anything only when KAN_TEST_POLISH is set, and otherwise passes without checks. In the
// Polish run it proves the locale really has a comma for its decimal point. Without that, the
// point-printing checks in FormatValue would prove nothing.
TEST(Locale, PolishRunReallyHasAPolishLocale)
{
    // The same cases run under pl_PL: printing must not take its ",".
    if (std::getenv("KAN_TEST_POLISH")) {
        // setlocale with "" takes the locale from the environment; a null result means that locale
        // could not be set.
        ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr);
        EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    }
}

// One row of the formatting table: the input value and decimal count, the double expected after
// rounding and the exact text expected.
struct FormatCase {
    double value;
    int decimals;
    double rounded;
    const char* text;
};

TEST(FormatValue, RoundsAwayFromZeroAtHalfAStepAndPrintsWithAPoint)
{
    // Setting the locale before any formatting makes every case below also prove that the text
    // uses "." whatever the C locale's decimal point is.
    if (std::getenv("KAN_TEST_POLISH"))
        std::setlocale(LC_ALL, "");
    // Traced from the rows: 2.345 at 2 decimals goes away from zero to 2.35, and -2.345 to -2.35.
    // The value 0.49999994, just under half a step, still rounds up to 1, while 0.4999998 rounds
    // down to 0. Decimals of -3 act as 0 and 42 act as 10, as the last two rows show.
    const FormatCase cases[] = {
        {2.345, 2, 2.35, "2.35"},
        {2.5, 0, 3.0, "3"},
        {0.4999998, 0, 0.0, "0"},
        {0.49999994, 0, 1.0, "1"},
        {-2.345, 2, -2.35, "-2.35"},
        {-0.001, 2, 0.0, "0.00"},       // no "-0.00"
        {6.283185307179586, 2, 6.28, "6.28"},
        {1.0, 3, 1.0, "1.000"},
        {123456.789, 1, 123456.8, "123456.8"},
        // the doubles nearest these lie a little below: ten decimals cut
        // back would end in ...68 and ...37
        {-1413716.6941154068, 2, -1413716.69, "-1413716.69"},
        {103438071.3805446, 2, 103438071.38, "103438071.38"},
        {0.1234567890123, 10, 0.123456789, "0.1234567890"},
        {1e15, 2, 1e15, "1000000000000000.00"},
        // Decimals from outside are held to 0..10.
        {2.345, -3, 2.0, "2"},
        {0.25, 42, 0.25, "0.2500000000"},
    };
    for (const FormatCase& c : cases) {
        // The loop body is shared by all rows, so the trace tags each failure with its input pair.
        SCOPED_TRACE(std::to_string(c.value) + " with " + std::to_string(c.decimals));
        std::optional<formatted_value> f = format_value(c.value, c.decimals);
        ASSERT_TRUE(f.has_value());
        // EXPECT_DOUBLE_EQ allows a few units in the last place, so the rounded double need not
        // equal the literal bit for bit.
        EXPECT_DOUBLE_EQ(f->value, c.rounded);
        EXPECT_EQ(f->text, c.text);
        // Rejects a negative zero such as -0.001 rounded to 2 decimals. signbit alone would also
        // flag real negative results, so it is paired with the equality to zero.
        EXPECT_FALSE(std::signbit(f->value) && f->value == 0.0);
    }
}

TEST(FormatValue, ValueThatIsNotANumberIsAnError)
{
    // Each non-finite input must give an empty optional; the streamed v names the one that failed.
    for (double v : {inf, -inf, nan_value})
        EXPECT_FALSE(format_value(v, 2).has_value()) << v;
    // A finite value whose rounding overflows.
    EXPECT_FALSE(format_value(std::numeric_limits<double>::max(), 10).has_value());
}

// One rounding case: the value, the step and the expected result.
struct StepCase {
    double value;
    double step;
    double expected;
};

TEST(RoundToStep, StepsOfAnySizeAndStepZero)
{
    // Step 0 returns the value unchanged, so 7.3 stays 7.3. A value exactly half a step from both
    // neighbours goes away from zero: 12.5 with step 5 gives 15, -12.5 gives -15, and 1.05 with
    // step 0.1 gives 1.1, while 1.04999 gives 1.0.
    const StepCase cases[] = {
        {2.345, 0.01, 2.35},  {7.3, 0.0, 7.3},   {-7.3, 0.0, -7.3}, {12.0, 5.0, 10.0},
        {12.5, 5.0, 15.0},    {-12.5, 5.0, -15.0}, {0.0, 0.1, 0.0},  {1.04999, 0.1, 1.0},
        {1.05, 0.1, 1.1},
    };
    for (const StepCase& c : cases) {
        std::optional<double> r = round_to_step(c.value, c.step);
        ASSERT_TRUE(r.has_value()) << c.value << " step " << c.step;
        // The 1e-12 margin absorbs the error left by scaling with a step such as 0.01 that a
        // double cannot hold exactly.
        EXPECT_NEAR(*r, c.expected, 1e-12) << c.value << " step " << c.step;
    }
    // A NaN value, an infinite value even with step 0 and a NaN step each give an empty result.
    EXPECT_FALSE(round_to_step(nan_value, 0.1).has_value());
    EXPECT_FALSE(round_to_step(inf, 0.0).has_value());
    EXPECT_FALSE(round_to_step(1.0, nan_value).has_value());
}

TEST(QuantityKind, OfEveryTypeCodeIgnoringCase)
{
    const struct {
        const char* code;
        int kind;
    } cases[] = {
        {"L", 1},    {"lpp", 1},  {"RUR", 1},   {"Stud", 1}, {"W", 0},    {"w", 0},
        {"3D", 3},   {"3p", 3},   {"POP", 3},   {"SIEC", 3}, {"PODS", 3}, {"obs", 3},
        {"P", 2},    {"S", 2},    {"M", 2},     {"RF", 2},   {"RPF", 2},  {"POP_POW", 2},
        {"BIEG", 2}, {"SPOCZ", 2}, {"SZAL", 2}, {"NTK", 2},  {"", 2},     {"LL", 2},
    };
    // Case is ignored ("W" and "w" both give 0). An empty code or an unlisted one such as "LL"
    // gives kind 2 rather than an error.
    for (const auto& c : cases)
        EXPECT_EQ(quantity_kind_of_type(c.code), c.kind) << c.code;
}

TEST(QuantityKind, UnitsAndNameRecordsFollowTheKind)
{
    const struct {
        int kind;
        int power;
        const char* unit;
        const char* record;
    } cases[] = {
        {0, 0, "szt.", "typWyliczeniowy"},
        {1, 1, "m", "typLiniowy"},
        {2, 2, "m2", "typPowierzchniowy"},
        {3, 3, "m3", "typObjetosciowy"},
    };
    for (const auto& c : cases) {
        // For kinds 0..3 the unit power equals the kind. Kind 0 gives "szt." without the base
        // unit, while kinds 2 and 3 append the power to "m".
        EXPECT_EQ(unit_power_of_kind(c.kind), c.power);
        EXPECT_EQ(unit_of_kind(c.kind, "m"), c.unit);
        EXPECT_STREQ(names_record_of_kind(c.kind), c.record);
    }
    // Out-of-range kinds still return a record: 6 gives the kind-2 record and -1 the kind-3 one.
    EXPECT_STREQ(names_record_of_kind(6), "typPowierzchniowy");
    EXPECT_STREQ(names_record_of_kind(-1), "typObjetosciowy");
}

TEST(NumberPowers, TablesOfTheTypeCodes)
{
    using E = std::vector<number_power_entry>;
    // Each row holds a type code, a formula and the expected (power, position) entries in order.
    // "s" with "2*3" matches "S" with an empty formula, while a formula with parentheses leaves
    // "S" one entry. An unknown code gives an empty list.
    const struct {
        const char* code;
        const char* formula;
        E entries;
    } cases[] = {
        {"P", "2*3", {{1, 0}, {0, 7}}},
        {"s", "2*3", {{1, 0}, {0, -1}}},
        {"S", "(2+1)*3", {{1, 0}}},
        {"S", "-(2+1)*3", {{1, 0}}},
        {"S", "", {{1, 0}, {0, -1}}},
        {"W", "4", {{0, 0}}},
        {"NTK", "1", {{1, 0}}},
        {"3P", "(6)*(1.5)", {{2, 0}, {1, -1}}},
        {"POP", "1", {{2, 0}, {0, 3}, {1, 4}}},
        {"OBS", "1", {{1, 0}, {0, 4}, {0, 6}, {0, 7}}},
        {"XYZ", "1", {}},
    };
    for (const auto& c : cases) {
        E got = number_powers_of_type(c.code, c.formula);
        // ASSERT ends the row on a size mismatch, so the loop below never indexes past either
        // vector.
        ASSERT_EQ(got.size(), c.entries.size()) << c.code << " " << c.formula;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].power, c.entries[i].power) << c.code;
            EXPECT_EQ(got[i].position, c.entries[i].position) << c.code;
        }
    }
}

TEST(NumberPowers, CallersTableTakesOnlyWhatFits)
{
    number_power_entry table[5] = {};
    // The array form returns how many entries it wrote: "OBS" fills 4, the last at position 7, as
    // in the vector table.
    EXPECT_EQ(number_powers_of_type("OBS", "1", table, 5), 4);
    EXPECT_EQ(table[3].position, 7);
    // With room for only 3 of the 4 entries nothing usable is returned and the count is 0, not a
    // cut list.
    EXPECT_EQ(number_powers_of_type("OBS", "1", table, 3), 0);
    EXPECT_EQ(number_powers_of_type("P", "1", table, 0), 0);
    EXPECT_EQ(number_powers_of_type("XYZ", "1", table, 5), 0);
    // A null code gives 0. A null formula with "S" gives 2 entries, the same count as the empty
    // formula in the vector table.
    EXPECT_EQ(number_powers_of_type(nullptr, "1", table, 5), 0);
    EXPECT_EQ(number_powers_of_type("S", nullptr, table, 5), 2);
}

TEST(KeyFilters, DecimalHeightAndWholeFields)
{
    // The expected columns give each filter's answer for the same text and key, where 0 means the
    // key is rejected. In the decimal field ',' and '.' both come back as '.', and only while the
    // text has no separator yet. Backspace and tab always pass, and 'e' is refused by all three
    // filters.
    const struct {
        const char* text;
        char key;
        char decimal;
        char height;
        char whole;
    } cases[] = {
        {"", '7', '7', '7', '7'},
        {"2", ',', '.', '.', 0},
        {"2", '.', '.', '.', 0},
        {"2.5", ',', 0, '.', 0},
        {"2,5", '.', 0, '.', 0},
        {"2", '\b', '\b', '\b', '\b'},
        {"2", '\t', '\t', '\t', '\t'},
        {"2,5", '\t', '\t', '\t', '\t'},
        {"2", '+', 0, '+', 0},
        {"2", '-', 0, '-', 0},
        {"2", ' ', 0, ' ', 0},
        {"2", 'a', 0, 0, 0},
        {"2", 'e', 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " + '" + c.key + "'");
        EXPECT_EQ(filter_decimal_key(c.text, c.key), c.decimal);
        EXPECT_EQ(filter_height_key(c.key), c.height);
        EXPECT_EQ(filter_whole_key(c.key), c.whole);
    }
}

TEST(Station, ReadsXPlusY)
{
    // The result is 0 when x and y are both read, 1 when only y is found, and -5 when nothing can
    // be read. Both "," and "." serve as the decimal sign in y, and "10 - 4" gives y 4, not -4.
    const struct {
        const char* text;
        int result;
        double x;
        double y;
    } cases[] = {
        {"12+3,5", 0, 12, 3.5},
        {"12 + 3.25", 0, 12, 3.25},
        {"7", 1, 0, 7},
        {"2.5 + 3", 0, 5, 3},   // x is a whole number: the digits before the operator
        {"0+100", 0, 0, 100},
        {"10 - 4", 0, 10, 4},
        {"+5", 1, 0, 5},
        {"km +5", 1, 0, 5},
        {"1-2+3", 0, 2, 3},     // the last "+" is the operator
        {"4 -", -5, 0, 0},
        {"3+", -5, 0, 0},
        {"abc", -5, 0, 0},
        {"", -5, 0, 0},
        {"5+3,", 0, 5, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Both start at -1 so that a call which left them unwritten fails the checks below.
        double x = -1, y = -1;
        ASSERT_EQ(parse_x_plus_y(c.text, &x, &y), c.result);
        if (c.result >= 0) {
            EXPECT_DOUBLE_EQ(x, c.x);
            EXPECT_DOUBLE_EQ(y, c.y);
        }
    }
    double v = 0;
    // Each missing argument has its own code: null text -1, null x -3, null y -4.
    EXPECT_EQ(parse_x_plus_y(nullptr, &v, &v), -1);
    EXPECT_EQ(parse_x_plus_y("1+2", nullptr, &v), -3);
    EXPECT_EQ(parse_x_plus_y("1+2", &v, nullptr), -4);
}

} // namespace
