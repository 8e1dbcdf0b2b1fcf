// Angles as text, intersections, coordinate systems.
#include "fixture.h"

#include "kanhost/geom.h"

#include <cmath>

namespace {

// Units are told apart by the suffix in the expected texts: 0 gives bare degrees, 1 "d", 2 grads
// "g", 3 radians "r". Precision -1 takes the digits from AUPREC, as the first two rows show with
// AUPREC 0 and 3. The value 2π−1e-9 rounds to 360 at zero digits and is printed as 0, and −π/2 is
// brought into range as 270.
TEST_F(EditorTest, AngleTextFollowsUnitAndPrecision)
{
    struct Row {
        double radians;
        int unit, prec, auprec;
        const wchar_t* text;
    };
    const Row rows[] = {
        {M_PI / 2, 0, -1, 0, L"90"},
        {M_PI / 2, 0, -1, 3, L"90.000"},
        {M_PI / 2, 0, 2, 0, L"90.00"},
        {2 * M_PI - 1e-9, 0, 0, 0, L"0"},    // 360 wraps
        {-M_PI / 2, 0, 0, 0, L"270"},
        {M_PI / 3, 0, 4, 0, L"60.0000"},
        {M_PI, 2, 0, 0, L"200g"},
        {1.0, 3, 3, 0, L"1.000r"},
        {M_PI / 4, 1, 0, 0, L"45d"},
    };
    for (const auto& r : rows) {
        resbuf v;
        v.restype = RTSHORT;
        v.resval.rint = short(r.auprec);
        v.rbnext = nullptr;
        // AUPREC is set on every row because rows with precision -1 read it.
        ASSERT_EQ(acedSetVar(L"AUPREC", &v), RTNORM);
        ACHAR buf[64];
        ASSERT_EQ(acdbAngToS(r.radians, r.unit, r.prec, buf, 64), RTNORM);
        EXPECT_STREQ(buf, r.text);
    }
    ACHAR small[3];
    // "60.0000" needs eight characters with its terminator, so a three-character buffer gets
    // RTERROR instead of a cut-off text.
    EXPECT_EQ(acdbAngToS(M_PI / 3, 0, 4, small, 3), RTERROR);
}

// With teston 1 the point must lie on both segments. Rows two and three use the lines y = x and y
// = 4 − x, which meet at (2,2) beyond both segments' ends: teston 0 finds the point and teston 1
// gives RTNONE. The skew row's lines never meet in space, so it also gives RTNONE even though
// their plan views cross.
TEST(Geometry, Intersections)
{
    struct Row {
        ads_point a, b, c, d;
        int teston, rc;
        double x, y;
    };
    const Row rows[] = {
        {{0, 0, 0}, {2, 2, 0}, {0, 2, 0}, {2, 0, 0}, 1, RTNORM, 1, 1},
        {{0, 0, 0}, {1, 1, 0}, {0, 4, 0}, {1, 3, 0}, 0, RTNORM, 2, 2},   // beyond the ends
        {{0, 0, 0}, {1, 1, 0}, {0, 4, 0}, {1, 3, 0}, 1, RTNONE, 0, 0},
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, 0, RTNONE, 0, 0},   // parallel
        {{0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 5, 0}, 1, RTNORM, 2, 0},   // at an end
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {0, 2, 1}, 0, RTNONE, 0, 0},   // skew in space
    };
    for (const auto& r : rows) {
        ads_point out = {-1, -1, -1};
        EXPECT_EQ(acdbInters(r.a, r.b, r.c, r.d, r.teston, out), r.rc);
        if (r.rc == RTNORM) {
            EXPECT_NEAR(out[0], r.x, 1e-12);
            EXPECT_NEAR(out[1], r.y, 1e-12);
        }
    }
    // the centroid construction of a triangle: medians meet at the centroid
    ads_point p1 = {0, 0, 0}, p2 = {4, 0, 0}, p3 = {0, 3, 0};
    // The median from p1 goes to m23 = (2,1.5) and the median from p3 goes to m12 = (2,0). They
    // meet at (4/3,1), which is the mean of the three corners.
    ads_point m23, m12, c;
    for (int i = 0; i < 3; ++i) {
        m23[i] = (p2[i] + p3[i]) / 2;
        m12[i] = (p1[i] + p2[i]) / 2;
    }
    ASSERT_EQ(acdbInters(p1, m23, p3, m12, 1, c), RTNORM);
    EXPECT_NEAR(c[0], (p1[0] + p2[0] + p3[0]) / 3, 1e-12);
    EXPECT_NEAR(c[1], (p1[1] + p2[1] + p3[1]) / 3, 1e-12);
}

// The arcs of bulged polyline segments, against circles worked out by hand:
// a bulge is the tangent of a quarter of the sweep, positive counter-clockwise.
TEST(Geometry, BulgeArcs)
{
    struct Row {
        const char* what;
        kanhost::Vertex a, b;
        double cx, cy, r, sweep;
    };
    const double q = std::sqrt(2.0);
    const Row rows[] = {
        {"half circle counter-clockwise: below the chord", {0, 0, 1}, {2, 0}, 1, 0, 1, M_PI},
        {"half circle clockwise: above the chord", {0, 0, -1}, {2, 0}, 1, 0, 1, -M_PI},
        {"quarter circle", {0, 0, std::tan(M_PI / 8)}, {2, 0}, 1, 1, q, M_PI / 2},
        {"three quarters: the centre across the chord", {0, 0, std::tan(3 * M_PI / 8)}, {2, 0}, 1, -1, q,
         3 * M_PI / 2},
        {"clockwise quarter on a slanted chord", {1, 1, -std::tan(M_PI / 8)}, {3, 3}, 3, 1, 2, -M_PI / 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Worked example for the quarter circle: the chord runs (0,0)–(2,0) with bulge tan(π/8),
        // which gives centre (1,1), radius √2 and sweep π/2.
        kanhost::BulgeArc arc = kanhost::bulge_arc(r.a, r.b);
        EXPECT_NEAR(arc.cx, r.cx, 1e-12);
        EXPECT_NEAR(arc.cy, r.cy, 1e-12);
        EXPECT_NEAR(arc.r, r.r, 1e-12);
        EXPECT_NEAR(arc.sweep, r.sweep, 1e-12);
        // the arc runs from the first vertex to the second
        EXPECT_NEAR(arc.cx + arc.r * std::cos(arc.start), r.a.x, 1e-12);
        EXPECT_NEAR(arc.cy + arc.r * std::sin(arc.start), r.a.y, 1e-12);
        EXPECT_NEAR(arc.cx + arc.r * std::cos(arc.start + arc.sweep), r.b.x, 1e-12);
        EXPECT_NEAR(arc.cy + arc.r * std::sin(arc.start + arc.sweep), r.b.y, 1e-12);
    }
    // no arc between two vertices at one point, nor without a bulge
    EXPECT_EQ(kanhost::bulge_arc({1, 1, 0.5}, {1, 1}).r, 0);
    EXPECT_EQ(kanhost::bulge_arc({0, 0, 0}, {1, 1}).r, 0);
}

TEST(Geometry, PolarAndDistance)
{
    ads_point c = {1, 1, 3}, p;
    // From (1,1,3), a distance of 2 at angle π/2 reaches (1,3), and z is carried over unchanged as
    // 3.
    acutPolar(c, M_PI / 2, 2, p);
    EXPECT_NEAR(p[0], 1, 1e-15);
    EXPECT_NEAR(p[1], 3, 1e-15);
    EXPECT_EQ(p[2], 3);
    ads_point a = {0, 0, 0}, b = {1, 2, 2};
    // The distance is √(1 + 4 + 4) = 3.
    EXPECT_DOUBLE_EQ(acutDistance(a, b), 3);
}

TEST_F(EditorTest, TransformationsBetweenSystems)
{
    // Code 0 is the world system and 1 the user system, while a 3D point gives an extrusion
    // direction and so an object system.
    resbuf wcs, ucs, ocs;
    wcs.restype = RTSHORT, wcs.resval.rint = 0, wcs.rbnext = nullptr;
    ucs.restype = RTSHORT, ucs.resval.rint = 1, ucs.rbnext = nullptr;
    ocs.restype = RT3DPOINT, ocs.rbnext = nullptr;
    ocs.resval.rpoint[0] = 0, ocs.resval.rpoint[1] = 0, ocs.resval.rpoint[2] = -1;
    ads_point p = {1, 2, 3}, q, back;
    // In a fresh document the user system matches the world system, so x and y come back
    // unchanged.
    ASSERT_EQ(acedTrans(p, &ucs, &wcs, 0, q), RTNORM);
    EXPECT_EQ(q[0], 1);
    EXPECT_EQ(q[1], 2);
    // a mirrored system (extrusion -Z) flips x and z
    ASSERT_EQ(acedTrans(p, &wcs, &ocs, 0, q), RTNORM);
    EXPECT_NEAR(q[0], -1, 1e-15);
    EXPECT_NEAR(q[1], 2, 1e-15);
    EXPECT_NEAR(q[2], -3, 1e-15);
    ASSERT_EQ(acedTrans(q, &ocs, &wcs, 0, back), RTNORM);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back[i], p[i], 1e-15);
    resbuf bad;
    bad.restype = RTSHORT, bad.resval.rint = 9, bad.rbnext = nullptr;
    // Code 9 names no coordinate system, so the call fails.
    EXPECT_EQ(acedTrans(p, &bad, &wcs, 0, q), RTERROR);
}

} // namespace
