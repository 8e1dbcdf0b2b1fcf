// The area formulas against geometry computed here by other means (the
// cross product, a fine polygon of the arc): the text the measurement
// stores evaluates, at the unit multipliers 1 and 0.001, to the area scaled
// by the square of the multiplier, and the value the worker stores is the
// same area. The program also runs under a Polish locale.
#include "commands/area_commands.h"
#include "model/measurement.h"

#include "winport/cp1250.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace kanplug;

namespace {

const double kPi = std::acos(-1.0);

double shown(const std::wstring& formula, const wchar_t* type, double multiplier)
{
    double v = 0;
    evaluate_formula_value(formula, type, multiplier, v);
    return v;
}

triangle_area triangle(double x1, double y1, double x2, double y2, double x3, double y3)
{
    triangle_area t;
    const double p[3][2] = {{x1, y1}, {x2, y2}, {x3, y3}};
    for (int i = 0; i < 3; ++i) {
        t.points[i][0] = p[i][0];
        t.points[i][1] = p[i][1];
    }
    t.a = std::hypot(x2 - x1, y2 - y1);
    t.b = std::hypot(x3 - x2, y3 - y2);
    t.c = std::hypot(x1 - x3, y1 - y3);
    t.area = heron_area(t.a, t.b, t.c);
    return t;
}

// Half the cross product of two sides.
double cross_area(const triangle_area& t)
{
    const double* p = t.points[0];
    const double* q = t.points[1];
    const double* r = t.points[2];
    return std::fabs((q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0])) / 2;
}

// The region between an arc and its chord as a polygon of many points.
double sampled_segment(double radius, double degrees)
{
    const int n = 20000;
    const double sweep = degrees * kPi / 180;
    double sum = 0;
    double px = radius, py = 0;
    for (int i = 1; i <= n; ++i) {
        double x = radius * std::cos(sweep * i / n), y = radius * std::sin(sweep * i / n);
        sum += px * y - x * py;
        px = x, py = y;
    }
    sum += px * 0 - radius * py;  // the chord back to the start
    return std::fabs(sum) / 2;
}

} // namespace

TEST(AreaFormulas, RectangleSidesMultiplyWithTheSignInFront)
{
    rectangle_area r;
    r.side1 = 3, r.side2 = 4;
    EXPECT_EQ(rectangle_formula(1, r), L"3.0000000000*4.0000000000");
    EXPECT_EQ(rectangle_formula(-1, r), L"-3.0000000000*4.0000000000");
    for (double m : {1.0, 0.001}) {
        EXPECT_NEAR(shown(rectangle_formula(1, r), L"P", m), 12 * m * m, 1e-12);
        EXPECT_NEAR(shown(rectangle_formula(-1, r), L"P", m), -12 * m * m, 1e-12);
    }
}

TEST(AreaFormulas, TriangleByHeronAgreesWithTheCrossProduct)
{
    struct Case {
        const char* what;
        triangle_area t;
    };
    const Case cases[] = {
        {"right angle 4, 5, 3", triangle(0, 0, 4, 0, 0, 3)},
        {"scalene", triangle(1, 1, 7, 2, 3, 6)},
        {"obtuse and thin", triangle(0, 0, 10, 0, 11, 0.25)},
        {"millimetre sized", triangle(0, 0, 0.001, 0, 0, 0.002)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double area = cross_area(c.t);
        EXPECT_NEAR(c.t.area, area, 1e-9 * std::max(1.0, area));
        for (double m : {1.0, 0.001}) {
            // The formula keeps ten decimals of each side, and rescaling
            // ten decimals of each side times the multiplier: Heron's rule
            // turns that into a relative error of up to about 1e-6 for the
            // smallest triangles.
            const double tolerance = 1e-6 * area * m * m + 1e-12;
            EXPECT_NEAR(shown(triangle_formula(1, c.t), L"P", m), area * m * m, tolerance);
            EXPECT_NEAR(shown(triangle_formula(-1, c.t), L"P", m), -area * m * m, tolerance);
            // A height kept constant is not rescaled; any other is a length.
            EXPECT_NEAR(shown(triangle_formula(1, c.t, L"@2.5000000000*"), L"3D", m), 2.5 * area * m * m,
                        tolerance);
            EXPECT_NEAR(shown(triangle_formula(-1, c.t, L"2.5000000000*"), L"3D", m), -2.5 * area * m * m * m,
                        tolerance);
        }
    }
    const std::wstring text = triangle_formula(1, cases[0].t);
    const std::wstring tail = L"gdzie p=(4.0000000000+5.0000000000+3.0000000000)/@2.0";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << winport::wide_to_utf8(text);
}

TEST(AreaFormulas, PointsOnOneLineHaveNoTriangle)
{
    // Rounding leaves a product of noise (or a negative one) under the root.
    // Along a line turned by 35 degrees, scaled 1.75, from (1000, 0): the
    // sides' rounding is enough for a root of about a millionth.
    const double c = 1.75 * std::cos(35 * kPi / 180), s = 1.75 * std::sin(35 * kPi / 180);
    for (const triangle_area& t : {triangle(0, 0, 1, 1, 2, 2), triangle(0, 0, 4, 0, 8, 0),
                                   triangle(0.1, 0.1, 0.3, 0.3, 0.7, 0.7), triangle(1, 1, 1, 1, 1, 1),
                                   triangle(1000, 0, 1000 + 1.3 * c, 1.3 * s, 1000 + 2.9 * c, 2.9 * s)})
        EXPECT_EQ(t.area, 0) << t.a << " " << t.b << " " << t.c;
}

TEST(AreaFormulas, CircularSegmentFormulaValueAndGeometryAgree)
{
    struct Case {
        double radius;
        double degrees;
        const wchar_t* angle_text;  // as the worker writes it
    };
    const Case cases[] = {
        {0.9, 90, L"90"}, {1.5, 67.3, L"67.3000000000"}, {0.8, 180, L"180"}, {2, 300, L"300"}, {0.5, 1, L"1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        const double area = sampled_segment(c.radius, c.degrees);
        EXPECT_NEAR(circular_segment_area(c.radius, c.degrees * kPi / 180), area, 1e-7 * std::max(1.0, area));
        for (double m : {1.0, 0.001}) {
            const std::wstring f = circular_segment_formula(1, c.radius, c.angle_text);
            EXPECT_NEAR(shown(f, L"P", m), area * m * m, 1e-7 * m * m * std::max(1.0, area))
                << winport::wide_to_utf8(f);
            EXPECT_NEAR(shown(circular_segment_formula(-1, c.radius, c.angle_text), L"P", m), -area * m * m,
                        1e-7 * m * m * std::max(1.0, area));
        }
    }
    EXPECT_EQ(circular_segment_formula(-1, 2, L"90"), L"-@0.5*2.0000000000*2.0000000000*(@90/@180.0*pi-sin(@90))");
}
