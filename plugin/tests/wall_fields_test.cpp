// The numbers the wall, stair and opening commands take from their fields
// and the opening formula, apart from any drawing.
#include "model/measurement.h"
#include "commands/openings.h"
#include "commands/wall_commands.h"

#include "winport/cp1250.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

namespace {

std::string utf8(const std::wstring& w) { return winport::wide_to_utf8(w); }

} // namespace

// The formula's height is rebuilt from the numbers read, so that it always
// gives the value; a text that is no sum of numbers is refused.
TEST(WallFields, HeightTextsAreRebuiltFromTheirNumbers)
{
    const struct {
        const wchar_t* typed;
        const char* marked;  // null: refused
        double sum;
    } cases[] = {
        {L"2.5", "@2.5", 2.5},
        {L"1 + 0,5", "@1+@0.5", 1.5},
        {L"2,40 - 0,15", "@2.40-@0.15", 2.25},
        {L".5+.25", "@.5+@.25", 0.75},
        {L"-1", "-@1", -1},
        {L"1 000,5", "@1000.5", 1000.5},  // thousands in groups of three
        {L"2 700 + 1", "@2700+@1", 2701},
        {L"2 3", nullptr, 0},          // numbers side by side are no sum
        {L"1 2 3", nullptr, 0},
        {L"+2", "@2", 2},
        {L"", nullptr, 0},
        {L"5 -", nullptr, 0},          // a sign without its number
        {L"2 - - 1", nullptr, 0},      // two signs in a row
        {L"2,5.1", nullptr, 0},
        {L".", nullptr, 0},
        {L"2m", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.typed));
        const std::optional<kanplug::height_terms> terms = kanplug::read_height_terms(c.typed);
        ASSERT_EQ(terms.has_value(), c.marked != nullptr);
        if (!terms)
            continue;
        EXPECT_EQ(utf8(terms->marked), c.marked);
        EXPECT_DOUBLE_EQ(terms->sum, c.sum);
        // The formula language reads the rebuilt text as the same sum.
        double evaluated = 0;
        EXPECT_EQ(kanplug::evaluate_formula_value(L"(" + terms->marked + L")", L"S", 3.0, evaluated), 0);
        EXPECT_DOUBLE_EQ(evaluated, c.sum);
    }
    // A text too long for a formula's height is refused, not cut.
    EXPECT_FALSE(kanplug::read_height_terms(std::wstring(700, L'1') + L"+" + std::wstring(700, L'2')).has_value());
}

// A count the dialog took is a whole number of 1 or more, read whole.
TEST(WallFields, CountsAreTheirWholeNumbers)
{
    const std::pair<const wchar_t*, int> cases[] = {{L"3", 3}, {L"1 000", 1000}, {L" 12 ", 12}, {L"2,0", 2}};
    for (const auto& [typed, count] : cases) {
        SCOPED_TRACE(utf8(typed));
        const kanplug::prompt_field f = kanplug::make_prompt_field(L"Liczba biegów:", typed, 3);
        EXPECT_EQ(kanplug::field_refusal(f), L"");
        EXPECT_EQ(kanplug::count_of_field(f), count);
    }
}

TEST(OpeningFormula, RevealFacesInTheirOrder)
{
    const struct {
        const char* what;
        double up, down, left, right, height, width;
        const char* formula;
        double value;
    } cases[] = {
        {"a door with the values of the loaded plug-in", 0.3, 0, 0.3, 0.3, 2.1, 0.9,
         "0.3000000000*0.9000000000+0.3000000000*2.1000000000+0.3000000000*2.1000000000", 1.53},
        {"all four: upper, right, lower, left", 0.25, 0.1, 0.2, 0.15, 1.5, 1.2,
         "0.2500000000*1.2000000000+0.1500000000*1.5000000000+0.1000000000*1.2000000000+0.2000000000*1.5000000000",
         0.35 * 1.2 + 0.35 * 1.5},
        {"only the sill", 0, 0.2, 0, 0, 1.6, 2, "0.2000000000*2.0000000000", 0.4},
        {"no reveal", 0, 0, 0, 0, 2.1, 0.9, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kanplug::opening_record r;
        r.upper_depth = c.up, r.lower_depth = c.down, r.left_depth = c.left, r.right_depth = c.right;
        r.height = c.height;
        EXPECT_EQ(utf8(kanplug::opening_formula(r, c.width)), c.formula);
        EXPECT_NEAR(kanplug::opening_value(r, c.width), c.value, 1e-12);
        double evaluated = 0;
        kanplug::evaluate_formula_value(kanplug::opening_formula(r, c.width), L"P", 1.0, evaluated);
        EXPECT_NEAR(evaluated, c.value, 1e-9);
    }
}

// The lengths typed in the drawing's unit are written in drawing units, so
// the formula rescales as every area: a 900 mm door in a millimetre drawing
// shown in metres (0.3 m reveals, 2.1 m high) shows 1.53 m2.
TEST(OpeningFormula, LengthsInDrawingUnitsRescaleAsAnArea)
{
    kanplug::opening_record r;
    r.upper_depth = 0.3, r.lower_depth = 0, r.left_depth = 0.3, r.right_depth = 0.3;
    r.height = 2.1;
    const double f = 0.001;
    const std::wstring formula = kanplug::opening_formula(r, 900, f);
    EXPECT_EQ(utf8(formula), "300.0000000000*900.0000000000+300.0000000000*2100.0000000000+"
                             "300.0000000000*2100.0000000000");
    EXPECT_NEAR(kanplug::opening_value(r, 900, f), 300 * 900 + 2 * 300 * 2100, 1e-6);
    double shown = 0;
    kanplug::evaluate_formula_value(formula, L"P", f, shown);
    EXPECT_NEAR(shown, 0.3 * 0.9 + 2 * 0.3 * 2.1, 1e-9);
}

// The record crosses in code page 1250 with its texts cut to their fields,
// and comes back whole.
TEST(OpeningFormula, RecordCrossesTheBoundary)
{
    kanplug::opening_record r;
    r.height = 2.1;
    r.type = 1;
    r.name = L"drzwi łazienki";
    r.description = std::wstring(600, L'ż');
    r.unit_name = L"cm";
    opening_params p;
    std::memset(&p, 0x55, sizeof p);
    kanplug::opening_to_boundary(r, p);
    // The loaded record asks for the dialog's default depths (below 0), the
    // sill left out.
    EXPECT_EQ(p.upper_depth, -1.0);
    EXPECT_EQ(p.lower_depth, 0.0);
    EXPECT_EQ(p.height, 2.1);
    EXPECT_EQ(p.type, 1);
    EXPECT_EQ(winport::cp1250_to_utf8(p.name), "drzwi łazienki");
    EXPECT_EQ(std::strlen(p.description), sizeof p.description - 1);
    EXPECT_STREQ(p.unit_name, "cm");

    // A field the dialog filled to its end is read up to its size.
    std::memset(p.unit_name, 'm', sizeof p.unit_name);
    p.left_depth = 0.12;
    kanplug::opening_record back;
    kanplug::opening_from_boundary(p, back);
    EXPECT_EQ(back.left_depth, 0.12);
    EXPECT_EQ(utf8(back.name), "drzwi łazienki");
    EXPECT_EQ(back.description, std::wstring(511, L'ż'));
    EXPECT_EQ(back.unit_name, std::wstring(sizeof p.unit_name, L'm'));
}
