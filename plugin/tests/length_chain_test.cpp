// The chain of selected objects: pieces read from lines, arcs, polylines and
// measurements, ordered into one chain or refused with the message, and the
// vertices made of them.
#include "commands/length_commands.h"
#include "spine/settings.h"

#include "kanhost/dbapi.h"
#include "kanhost/host.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kanplug;

namespace {

class LengthChain : public ::testing::Test {
protected:
    void SetUp() override
    {
        kanhost::reset_host();
        reset_settings();
        kanhost::new_document();
    }
    void TearDown() override { kanhost::reset_host(); }
};

chain_segment piece(double x1, double y1, double x2, double y2, double bulge = 0)
{
    chain_segment s;
    s.start[0] = x1, s.start[1] = y1;
    s.end[0] = x2, s.end[1] = y2;
    s.bulge = bulge;
    return s;
}

void make(resbuf* data, ads_name out)
{
    ASSERT_EQ(acdbEntMakeX(data, out), RTNORM);
    acutRelRb(data);
}

} // namespace

TEST_F(LengthChain, PiecesJoinIntoOneChainOrAreRefused)
{
    struct Case {
        const char* what;
        segment_list pieces;
        int result;
        // the chain's points in order when joined
        std::vector<std::array<double, 2>> points;
        std::vector<double> bulges;
    };
    const Case cases[] = {
        {"lines touching at their start points: the second is reversed",
         {piece(0, 0, 3, 0), piece(0, 0, 0, 4)}, 0, {{0, 4}, {0, 0}, {3, 0}}, {0, 0}},
        {"an arc drawn against the chain is reversed with its bulge",
         {piece(0, 0, 2, 0), piece(4, 0, 2, 0, 0.5)}, 0, {{0, 0}, {2, 0}, {4, 0}}, {0, -0.5}},
        {"pieces in any order, a ring", {piece(1, 0, 1, 1), piece(0, 1, 0, 0), piece(0, 0, 1, 0), piece(1, 1, 0, 1)},
         0, {{1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}}, {0, 0, 0, 0}},
        {"three lines meeting in one point", {piece(0, 0, 1, 0), piece(0, 0, 0, 1), piece(0, 0, -1, 0)}, -1, {}, {}},
        {"a gap", {piece(0, 0, 1, 0), piece(2, 0, 3, 0)}, -1, {}, {}},
        {"nothing to chain", {}, -1, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kanhost::message_boxes().clear();
        segment_list list = c.pieces;
        ASSERT_EQ(chain_segments(list), c.result);
        if (c.result != 0) {
            ASSERT_EQ(kanhost::message_boxes().size(), 1u);
            EXPECT_EQ(kanhost::message_boxes()[0].text, L"Wskazanie elementy nie tworzą ciągłej polilinii");
            continue;
        }
        vertex_list v;
        segments_to_vertices(list, v);
        ASSERT_EQ(v.vertices.size(), c.points.size());
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            EXPECT_DOUBLE_EQ(v.vertices[i].x, c.points[i][0]) << i;
            EXPECT_DOUBLE_EQ(v.vertices[i].y, c.points[i][1]) << i;
            if (i < c.bulges.size()) {
                EXPECT_DOUBLE_EQ(v.vertices[i].bulge, c.bulges[i]) << i;
            }
        }
        EXPECT_EQ(v.vertices.back().bulge, 0);
    }
}

TEST_F(LengthChain, EntitiesGiveTheirPieces)
{
    ads_point a = {0, 0, 0}, b = {3, 4, 0}, c = {5, 5, 0};
    ads_name line, arc, closed, other;
    make(acutBuildList(RTDXF0, L"LINE", 10, a, 11, b, 0), line);
    // Quarter circle from 0 to 90 degrees: bulge tan(pi/8).
    make(acutBuildList(RTDXF0, L"ARC", 10, c, 40, 2.0, 50, 0.0, 51, M_PI / 2, 0), arc);
    // Closed with linetype generation (129); its closing piece is an arc.
    ads_point p0 = {0, 0, 0}, p1 = {2, 0, 0}, p2 = {2, 2, 0};
    make(acutBuildList(RTDXF0, L"LWPOLYLINE", 100, L"AcDbEntity", 100, L"AcDbPolyline", 90, 3, 70, 129, 10, p0,
                       10, p1, 10, p2, 42, 0.4, 0),
         closed);
    make(acutBuildList(RTDXF0, L"CIRCLE", 10, c, 40, 1.0, 0), other);

    segment_list list;
    add_entity_segments(list, line);
    add_entity_segments(list, arc);
    add_entity_segments(list, closed);
    add_entity_segments(list, other);  // a circle is no piece of a chain
    ASSERT_EQ(list.size(), 1u + 1u + 3u);
    EXPECT_DOUBLE_EQ(list[0].end[1], 4);
    EXPECT_NEAR(list[1].start[0], 7, 1e-12);
    EXPECT_NEAR(list[1].end[1], 7, 1e-12);
    EXPECT_NEAR(list[1].bulge, std::tan(M_PI / 8), 1e-12);
    EXPECT_DOUBLE_EQ(list[4].start[0], 2);
    EXPECT_DOUBLE_EQ(list[4].start[1], 2);
    EXPECT_DOUBLE_EQ(list[4].end[0], 0);
    EXPECT_DOUBLE_EQ(list[4].bulge, 0.4);
}

TEST_F(LengthChain, SweepAngleTextKeepsTheArc)
{
    struct Case {
        double degrees;
        const wchar_t* text;
    };
    // The drawing shows angles without decimals: a whole angle keeps the
    // host's text, any other its ten decimals, a full circle is not 0.
    const Case cases[] = {{90, L"90"}, {67.3, L"67.3000000000"}, {360, L"360.0000000000"}};
    for (const Case& c : cases)
        EXPECT_EQ(sweep_angle_text(c.degrees * M_PI / 180), c.text) << c.degrees;
}
