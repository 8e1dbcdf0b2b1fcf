// The measurement helpers that need no drawing: unit factors of the type
// codes, displayed values, rounding of values that cannot be printed, the
// constant marks and signed sums of formula numbers, block name candidates
// and prompt fields. The program also runs under a Polish locale, so no
// number here may depend on LC_NUMERIC.
#include "model/formula_numbers.h"
#include "model/measurement.h"

#include "winport/cp1250.h"
#include "winport/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kanplug;

TEST(UnitFactors, FormulaAndValueTablesOfEveryTypeCode)
{
    struct Case {
        const wchar_t* code;
        int formula_power;
        int value_power;
    };
    // "P", "3D" and "RF" rescale their formula numbers once but their value
    // twice; the network items and walls are lengths in both.
    const Case cases[] = {
        {L"L", 1, 1},      {L"P", 1, 2},      {L"3D", 1, 2},    {L"M", 2, 2},     {L"3P", 2, 2},
        {L"S", 1, 1},      {L"LPP", 0, 0},    {L"W", 0, 0},     {L"RF", 1, 2},    {L"RPF", 2, 2},
        {L"POP", 2, 2},    {L"POP_POW", 2, 2}, {L"BIEG", 2, 2}, {L"SPOCZ", 2, 2}, {L"STUD", 0, 0},
        {L"SIEC", 1, 1},   {L"SZAL", 1, 1},   {L"PODS", 1, 1},  {L"RUR", 1, 1},   {L"OBS", 1, 1},
        {L"NTK", 0, 2},    {L"", 0, 2},       {L"rur", 1, 1},   {L"p", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(winport::wide_to_utf8(c.code));
        EXPECT_EQ(formula_factor_power(c.code), c.formula_power);
        EXPECT_EQ(value_factor_power(c.code), c.value_power);
        EXPECT_DOUBLE_EQ(formula_unit_factor(c.code, 10), std::pow(10.0, c.formula_power));
        EXPECT_DOUBLE_EQ(value_unit_factor(c.code, 0.5), std::pow(0.5, c.value_power));
    }
}

TEST(UnitFactors, DisplayedValueScalesTheFormulaOfItsType)
{
    struct Case {
        const wchar_t* formula;
        const wchar_t* code;
        double multiplier;
        double value;
    };
    const Case cases[] = {
        {L"(2.0000000000)*(@3.0000000000)", L"P", 10, 60},  // the '@' height is not scaled
        {L"(2.0000000000)*(@3.0000000000)", L"M", 10, 600},
        {L"4", L"W", 10, 4},                               // a count is never scaled
        {L"a*2 GDZIE a=@3", L"L", 2, 12},
        {L"d*pi gdzie d=1", L"L", 1, 3.141592653589793},
        {L"2,5+1", L"L", 2, 7},
        {L"2e1", L"L", 2, 40},                             // an exponent is its number's
        {L"x1=3;x1+2", L"L", 2, 10},                       // digits of a name are the name's
        {L"", L"L", 1, 0},
        // An area times a height: the area scales as an area, the height as
        // a length, a constant height not at all.
        {L"(25.0000000000)*(2.0000000000)", L"3P", 0.1, 0.05},
        {L"(-25.0000000000)*(2.0000000000)", L"3P", 0.1, -0.05},
        {L"25.0000000000*2.0000000000", L"3P", 10, 50000},
        {L"(25.0000000000)*(@2.0000000000)", L"3P", 0.1, 0.5},
        {L"25.0000000000", L"3P", 0.1, 0.25},
    };
    for (const Case& c : cases) {
        double v = -1;
        EXPECT_EQ(evaluate_formula_value(c.formula, c.code, c.multiplier, v), 0);
        EXPECT_NEAR(v, c.value, 1e-9) << winport::wide_to_utf8(c.formula);
        EXPECT_EQ(displayed_value_text(c.formula, c.code, c.multiplier), winport::format_fixed_w(c.value, 3));
    }
    // A formula that does not evaluate has no value to show: never a number.
    for (const wchar_t* broken : {L"1/0", L"3+", L"x*2"}) {
        double v = -1;
        EXPECT_EQ(evaluate_formula_value(broken, L"L", 1, v), -1) << winport::wide_to_utf8(broken);
        EXPECT_EQ(v, 0);
        EXPECT_EQ(displayed_value_text(broken, L"L", 1), L"");
    }
    auto scaled = scale_formula_for_type(L"1.5+@2", 2, L"M");
    ASSERT_TRUE(scaled.has_value());
    EXPECT_EQ(*scaled, L"6.0000000000+2.0000000000");
}

// A wall's value (its formula read without the unit) rescales as its
// heights do: marked heights are constants, so the face is a length in
// drawing units times them; plain heights are drawing units, so the face is
// an area. The real face of a 5000 mm wall 2.5 m high is 12.5 m2 however it
// was typed.
TEST(UnitFactors, AWallsValueRescalesAsItsHeights)
{
    struct Case {
        const wchar_t* formula;
        double value;  // the formula read as it stands
    };
    const Case cases[] = {
        {L"(5000.0000000000)*(@2.5)", 5000 * 2.5},
        {L"(5000.0000000000)*(@2+@0.5)", 5000 * 2.5},
        {L"5000.0000000000*((@2)+(@3))/@2", 5000 * 2.5},
        {L"(5000.0000000000)*(2500)", 5000 * 2500.0},
        {L"(3000.0000000000+2000.0000000000)*(2000+500)", 5000 * 2500.0},
        {L"5000.0000000000*((2000)+(3000))/@2", 5000 * 2500.0},
        {L"-(5000.0000000000)*(2500)", -5000 * 2500.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(winport::wide_to_utf8(c.formula));
        const double want = c.value < 0 ? -12.5 : 12.5;
        double shown = 0;
        EXPECT_EQ(evaluate_formula_value(c.formula, L"S", 0.001, shown), 0);
        EXPECT_NEAR(shown, want, 1e-9);
        EXPECT_NEAR(c.value * value_unit_factor(L"S", 0.001, c.formula), want, 1e-9);
    }
}

TEST(RoundAndFormat, ValuesThatCannotBePrintedAreReportedNotStored)
{
    const double cases[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
    for (double v : cases) {
        std::string text = "old";
        double r = round_and_format(v, 2, &text);
        EXPECT_TRUE(text.empty()) << text;
        EXPECT_FALSE(std::isfinite(r));
    }
    // Large but finite values keep all their digits (no fixed buffer).
    std::string text;
    round_and_format(123456789012345678.0, 2, &text);
    EXPECT_EQ(text, "123456789012345680.00");
}

TEST(MarkNumbersConstant, NumbersMarkedAtTheirFirstCharacterNamesLeftAlone)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"2.5*h1+.5", L"@2.5*h1+@.5"},
        {L"12", L"@12"},
        {L"a1b2", L"a1b2"},
        {L"x_2*[p3]", L"x_2*[p3]"},
        {L"ł2+Ż10", L"ł2+Ż10"},                 // names take Polish letters
        {L"2,5-0,25", L"@2,5-@0,25"},
        {L"1e5+2.5E-3", L"@1e5+@2.5E-3"},       // an exponent belongs to its number
        {L"h1e-5", L"h1e-@5"},                  // a name followed by a minus
        {L"@3+4", L"@3+@4"},                    // marked once
        {L"sqrt(9)*(1)-(2)", L"sqrt(@9)*(@1)-(@2)"},
        {L"a=1;b=a*2", L"a=@1;b=a*@2"},
        {L"(4)*(h) GDZIE h=2.80", L"(@4)*(h) GDZIE h=@2.80"},
        {L".", L"."},
        {L"", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mark_numbers_constant(c.text), c.expected);
}

TEST(SumOfSignedNumbers, SignsApplyToTheNumbersThatFollow)
{
    struct Case {
        const wchar_t* text;
        double sum;
    };
    const Case cases[] = {
        {L"2,5 + 3 - 1", 4.5}, {L"", 0},           {L"-2-3", -5},     {L".5+.5", 1},
        {L"1,5-0,5+2", 3},     {L"abc", 0},        {L"10 20", 30},    {L"- 4 5", -9},
        {L"2.75", 2.75},       {L"h=3 -1.25", 1.75},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(sum_of_signed_numbers(c.text), c.sum, 1e-12)
            << winport::wide_to_utf8(c.text);
}

TEST(UniqueNames, CandidatesCarryTheTimeAndTheTry)
{
    name_time t;
    t.day = 5;
    t.hour = 7;
    t.minute = 3;
    t.second = 9;
    t.millisecond = 42;
    EXPECT_EQ(unique_name_candidate(L"tiv_pdm_line", t, 0), L"tiv_pdm_line05070309420");
    t.millisecond = 123;
    EXPECT_EQ(unique_name_candidate(L"tyv_pdm_point", t, 12), L"tyv_pdm_point0507030912312");
    // Two measurements within one millisecond differ in the try counter.
    EXPECT_NE(unique_name_candidate(L"b", t, 0), unique_name_candidate(L"b", t, 1));
    name_time now = current_name_time();
    EXPECT_GE(now.day, 1);
    EXPECT_LE(now.day, 31);
    EXPECT_LT(now.millisecond, 1000);
}

TEST(PromptFields, NumbersOnlyInDecimalFields)
{
    prompt_field text = make_prompt_field(L"Nazwa:", L"2.5", 0);
    EXPECT_EQ(prompt_field_number(text), -1.0);
    prompt_field height = make_prompt_field(L"Wysokość:", L"2.5", 1, L"w metrach");
    EXPECT_EQ(prompt_field_number(height), 2.5);
    EXPECT_TRUE(height.has_hint);
    EXPECT_EQ(height.hint, L"w metrach");
    EXPECT_EQ(prompt_field_set_number(height, 1.0), 1.0);
    EXPECT_EQ(height.value, L"1.000000");
    height.value = L"abc";
    EXPECT_EQ(prompt_field_number(height), 0.0);
    // The whole text is the number, never a prefix of it.
    height.value = L"2,5abc";
    EXPECT_EQ(prompt_field_number(height), 0.0);
    height.value = L"1 000,5";
    EXPECT_EQ(prompt_field_number(height), 1000.5);
    EXPECT_EQ(prompt_field_set_number(text, 3.0), 3.0);
    EXPECT_EQ(text.value, L"2.5");
    prompt_field long_label = make_prompt_field(std::wstring(700, L'x'), std::wstring(600, L'y'), 0);
    EXPECT_EQ(long_label.label.size(), 511u);
    EXPECT_EQ(long_label.value.size(), 511u);
}

// Every number field of the measuring commands, given a whole text (pasted,
// or set by a script): the number the person sees in it, or a refusal that
// names the field. The rules are those the commands give their fields.
TEST(PromptFields, EveryNumberFieldTakesTheWholeTextOrRefusesIt)
{
    struct field_of {
        const char* what;
        const wchar_t* label;
        int kind;
        number_rule rule;
    };
    const field_of height{"a \"3P\" height", L"Wysokość:", 1, number_rule::positive_number};
    const field_of length{"the typed length", L"Długość:", 1, number_rule::positive_sum};
    const field_of wall{"a wall's mean height", L"Średnia wysokość:", 2, number_rule::positive_sum};
    const field_of gable{"one of a wall's two heights", L"Końcowa wysokość:", 2, number_rule::sum_not_negative};
    const field_of flights{"the flights", L"Liczba biegów:", 3, number_rule::positive_count};
    const field_of slope{"the slope coefficient", L"Współczynnik nachylenia:", 4, number_rule::positive_number};
    const double refused = std::nan("");
    const struct {
        const field_of& field;
        const wchar_t* text;
        double number;  // NaN: refused
        const char* said;  // part of the refusal
    } cases[] = {
        {length, L"2*3", refused, "należy podać liczbę albo sumę liczb"},
        {length, L"10/2", refused, "należy podać liczbę albo sumę liczb"},
        {length, L"1/0", refused, "należy podać liczbę albo sumę liczb"},
        {length, L"1e308+1e308", refused, "należy podać liczbę albo sumę liczb"},
        {length, L"2,5 + 3 - 1", 4.5, nullptr},
        {length, L"1 000,5", 1000.5, nullptr},
        {length, L"1 - 1", refused, "musi być większa od 0"},
        {height, L"1 000,5", 1000.5, nullptr},
        {height, L"1\u00a0000,5", 1000.5, nullptr},
        {height, L"2,5", 2.5, nullptr},
        {height, L" 2.75 ", 2.75, nullptr},
        {height, L"abc", refused, "należy podać liczbę (na przykład"},
        {height, L"-2,5", refused, "musi być większa od 0"},
        {height, L"0", refused, "musi być większa od 0"},
        {height, L"2,5abc", refused, "należy podać liczbę (na przykład"},
        {height, L"1 + 2", refused, "należy podać liczbę (na przykład"},
        {height, L"", refused, "należy podać liczbę (na przykład"},
        {wall, L"1 000,5", 1000.5, nullptr},
        {wall, L"2 700", 2700, nullptr},
        {wall, L"1 2 3", refused, "należy podać liczbę albo sumę liczb"},
        {wall, L"1 + 0,5", 1.5, nullptr},
        {wall, L"0", refused, "musi być większa od 0"},
        {gable, L"0", 0, nullptr},
        {gable, L"0 - 1", refused, "nie może być mniejsza od 0"},
        {flights, L"1 000", 1000, nullptr},
        {flights, L"3", 3, nullptr},
        {flights, L"abc", refused, "liczbę całkowitą większą od 0"},
        {flights, L"-3", refused, "liczbę całkowitą większą od 0"},
        {flights, L"0", refused, "liczbę całkowitą większą od 0"},
        {flights, L"2,5", refused, "liczbę całkowitą większą od 0"},
        {flights, L"12 szt.", refused, "liczbę całkowitą większą od 0"},
        {flights, L"99999999999", refused, "liczbę całkowitą większą od 0"},
        {slope, L"1,2 na dach", refused, "należy podać liczbę (na przykład"},
        {slope, L"1,155", 1.155, nullptr},
        {slope, L"0", refused, "musi być większa od 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field.what) + ": " + winport::wide_to_utf8(c.text));
        prompt_field f = make_prompt_field(c.field.label, c.text, c.field.kind);
        if (c.field.rule != f.rule)
            f.rule = c.field.rule;  // as the command asks for it
        const std::optional<double> n = field_number(f);
        const std::string said = winport::wide_to_utf8(field_refusal(f));
        if (std::isnan(c.number)) {
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
            // The field is named without its colon, the text as given.
            const std::wstring label = c.field.label;
            EXPECT_NE(said.find("\"" + winport::wide_to_utf8(label.substr(0, label.size() - 1)) + "\""),
                      std::string::npos)
                << said;
            continue;
        }
        EXPECT_EQ(said, "");
        ASSERT_TRUE(n.has_value());
        EXPECT_DOUBLE_EQ(*n, c.number);
    }
    // Fields of text are no numbers and never refused.
    EXPECT_EQ(field_refusal(make_prompt_field(L"Nazwa:", L"2*3", 0)), L"");
    EXPECT_FALSE(field_number(make_prompt_field(L"Nazwa:", L"2", 0)).has_value());
}
