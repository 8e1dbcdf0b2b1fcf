// The roof formulas against areas computed here by other means: the text a
// roof measurement stores evaluates, at the unit multipliers 1 and 0.001,
// to the plan area times the coefficient, scaled by the square of the
// multiplier (the coefficient, a constant, is never scaled).
#include "commands/roof_commands.h"

#include "model/measurement.h"
#include "commands/measuring_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace kanplug;

namespace {

double shown(const std::wstring& formula, const wchar_t* type, double multiplier)
{
    double v = std::nan("");
    evaluate_formula_value(formula, type, multiplier, v);
    return v;
}

} // namespace

TEST(RoofFormulas, RectangleTimesTheCoefficient)
{
    EXPECT_EQ(roof_rectangle_formula(1, 3, 4, 1.2), L"(3.0000000000*4.0000000000)*@1.2000000000");
    EXPECT_EQ(roof_rectangle_formula(-1, 3, 4, 1.2), L"-(3.0000000000*4.0000000000)*@1.2000000000");
    for (double m : {1.0, 0.001}) {
        EXPECT_NEAR(shown(roof_rectangle_formula(1, 3, 4, 1.2), L"RF", m), 14.4 * m * m, 1e-12);
        EXPECT_NEAR(shown(roof_rectangle_formula(-1, 3, 4, 1.2), L"RF", m), -14.4 * m * m, 1e-12);
    }
}

TEST(RoofFormulas, TriangleByHeronTimesTheCoefficient)
{
    struct Case {
        double x[3], y[3];
        double coefficient;
    };
    const Case cases[] = {
        {{0, 4, 0}, {0, 0, 3}, 1.5},
        {{1, 7, 3}, {1, 2, 6}, 1.155},
        {{-2.5, 10, 4}, {0.5, 0.25, 9}, 2},
    };
    for (const Case& k : cases) {
        const double a = std::hypot(k.x[1] - k.x[0], k.y[1] - k.y[0]);
        const double b = std::hypot(k.x[2] - k.x[1], k.y[2] - k.y[1]);
        const double c = std::hypot(k.x[0] - k.x[2], k.y[0] - k.y[2]);
        // Half the cross product of two sides.
        const double area =
            std::fabs((k.x[1] - k.x[0]) * (k.y[2] - k.y[0]) - (k.y[1] - k.y[0]) * (k.x[2] - k.x[0])) / 2;
        for (int sign : {1, -1}) {
            const std::wstring f = roof_triangle_formula(sign, a, b, c, k.coefficient);
            EXPECT_EQ(f.find(L"sqrt(p*(p-"), sign < 0 ? 1u : 0u);
            EXPECT_NE(f.find(L"))*@" + measured_number(k.coefficient) + L" gdzie p=("), std::wstring::npos);
            // Rescaled lengths keep ten decimals, so at 0.001 a few digits go.
            for (double m : {1.0, 0.001}) {
                const double expected = sign * area * k.coefficient * m * m;
                EXPECT_NEAR(shown(f, L"RF", m), expected, 1e-7 * std::fabs(expected));
            }
        }
    }
}

TEST(RoofFormulas, PolygonAreaTimesTheCoefficient)
{
    EXPECT_EQ(roof_polygon_formula(-1, 10, 1.5), L"-10.0000000000*@1.5000000000");
    for (double m : {1.0, 0.001})
        EXPECT_NEAR(shown(roof_polygon_formula(-1, 10, 1.5), L"RPF", m), -15 * m * m, 1e-12);
}

TEST(RoofFormulas, CoefficientIsTheFieldsWholeText)
{
    struct Case {
        const wchar_t* text;
        double coefficient;
    };
    const Case cases[] = {{L"1.155", 1.155}, {L"1.2 na dach", 0}, {L"", 0},
                          {L"abc", 0},       {L"0", 0},          {L"  2", 2},
                          {L"2,5", 2.5},     // a pasted decimal comma
                          {L"1 000,5", 1000.5}};
    for (const Case& k : cases) {
        prompt_field f = make_prompt_field(L"Współczynnik nachylenia:", k.text, 4);
        EXPECT_DOUBLE_EQ(slope_coefficient(f), k.coefficient);
    }
}
