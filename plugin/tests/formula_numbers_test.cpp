// Rounding and printing of computed values and the rescaling of formula
// numbers, independent of the process's number locale.
#include "model/formula_numbers.h"

#include "winport/cp1250.h"

#include <gtest/gtest.h>

using namespace kanplug;

TEST(RoundAndFormat, ValuesAndTexts)
{
    struct Case {
        double value;
        int decimals;
        double result;
        const char* text;
    };
    const Case cases[] = {
        {2.675, 2, 2.68, "2.68"},   // 2.675 is stored a little below: the extra 1e-7 step lifts it
        {-0.5, 0, -1, "-1"},
        {2.5, 0, 3, "3"},
        {1.0 / 3, 3, 0.333, "0.333"},
        {-0.0001, 2, 0, "0.00"},    // no "-0.00"
        {1234567.891, 1, 1234567.9, "1234567.9"},
        // the doubles nearest these lie a little below: ten decimals cut
        // back would end in ...68 and ...37
        {-1413716.6941154068, 2, -1413716.69, "-1413716.69"},
        {103438071.3805446, 2, 103438071.38, "103438071.38"},
        {7, 10, 7, "7.0000000000"},
        {7.25, 12, 7.25, "7.2500000000"},  // at most 10 decimals
        {7.25, -3, 7, "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text;
        EXPECT_NEAR(round_and_format(c.value, c.decimals, &text), c.result, 1e-9);
        EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(round_to_step(2.2, 0), 2.2);
    EXPECT_NEAR(round_to_step(7.4, 5), 5, 1e-12);
    EXPECT_NEAR(round_to_step(-7.6, 5), -10, 1e-12);
}

TEST(RescaleFormula, NumbersScaledConstantsKept)
{
    struct Case {
        const wchar_t* text;
        double factor;
        int decimals;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"(2.5+@3)*4", 2, 2, L"(5.00+3.00)*8.00"},
        {L"@x*3", 2, 2, L"x*3.00"},            // the '@' stood after no number: 3 keeps its value
        {L"2.5", 2, 0, L"5"},
        {L"2,5+1", 10, 1, L"25.0+10.0"},       // a ',' is a decimal point, as the interpreter reads it
        {L"a1*b", 3, 0, L"a1*b"},              // digits of a name are the name's
        {L"2e1*x1", 2, 0, L"40*x1"},           // an exponent is its number's
        {L"", 2, 2, L""},
        {L"sqrt(@2)+@", 5, 1, L"sqrt(2.0)+"},
        {L"x=1;y=2 GDZIE z=@3", 0.5, 2, L"x=0.50;y=1.00 GDZIE z=3.00"},
    };
    for (const Case& c : cases) {
        auto r = rescale_formula(c.text, c.factor, c.decimals);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(*r, c.expected) << std::wstring(c.text).size();
    }
    EXPECT_FALSE(rescale_formula(L"1+2", 0, 2).has_value());
}

TEST(RescaleFormula, TheLastUnmarkedNumberTakesItsOwnFactor)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* expected;
    };
    // Factor 4 for every number, 2 for the last one not marked '@'.
    const Case cases[] = {
        {L"(3)*(5)", L"(12.00)*(10.00)"},
        {L"3*5*@7", L"12.00*10.00*7.00"},     // the marked one is not the last to scale
        {L"(3)*(@5)", L"(12.00)*(5.00)"},     // one number to scale: the area's factor
        {L"3", L"12.00"},
        {L"@3", L"3.00"},
        {L"", L""},
    };
    for (const Case& c : cases) {
        auto r = rescale_formula(c.text, 4, 2, 2);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(*r, c.expected) << winport::wide_to_utf8(c.text);
    }
    EXPECT_FALSE(rescale_formula(L"1+2", 4, 0, 2).has_value());
    EXPECT_FALSE(rescale_formula(L"1+2", 0, 2, 2).has_value());
}
