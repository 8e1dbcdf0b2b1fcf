// The chain of selected objects: pieces read from lines, arcs, polylines and
// measurements, ordered into one chain or refused with the message, and the
// vertices made of them.
#include "commands/length_commands.h"
#include "spine/settings.h"

#include "kanhost/dbapi.h"
#include "kanhost/host.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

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
    add_entity_segments(list, other);  // a circle: two half circles
    ASSERT_EQ(list.size(), 1u + 1u + 3u + 2u);
    EXPECT_DOUBLE_EQ(list[0].end[1], 4);
    EXPECT_NEAR(list[1].start[0], 7, 1e-12);
    EXPECT_NEAR(list[1].end[1], 7, 1e-12);
    EXPECT_NEAR(list[1].bulge, std::tan(M_PI / 8), 1e-12);
    EXPECT_DOUBLE_EQ(list[4].start[0], 2);
    EXPECT_DOUBLE_EQ(list[4].start[1], 2);
    EXPECT_DOUBLE_EQ(list[4].end[0], 0);
    EXPECT_DOUBLE_EQ(list[4].bulge, 0.4);
    for (int i = 5; i < 7; ++i) {
        const double from = i == 5 ? 6 : 4;
        EXPECT_NEAR(list[i].start[0], from, 1e-12) << i;
        EXPECT_NEAR(list[i].end[0], 10 - from, 1e-12) << i;
        EXPECT_NEAR(list[i].start[1], 5, 1e-12) << i;
        EXPECT_NEAR(list[i].end[1], 5, 1e-12) << i;
        EXPECT_DOUBLE_EQ(list[i].bulge, 1) << i;
    }
}

// A heavy polyline made vertex by vertex: (x, y, bulge) each.
void heavy(int flags, const std::vector<std::array<double, 3>>& vertices, ads_name out)
{
    ads_point origin = {0, 0, 0};
    resbuf* head = acutBuildList(RTDXF0, L"POLYLINE", 66, 1, 10, origin, 70, flags, 0);
    ASSERT_EQ(acdbEntMake(head), RTNORM);
    acutRelRb(head);
    for (const auto& v : vertices) {
        ads_point p = {v[0], v[1], 0};
        resbuf* vertex = acutBuildList(RTDXF0, L"VERTEX", 10, p, 42, v[2], 70, flags & 64 ? 192 : 0, 0);
        ASSERT_EQ(acdbEntMake(vertex), RTNORM);
        acutRelRb(vertex);
    }
    resbuf* end = acutBuildList(RTDXF0, L"SEQEND", 0);
    ASSERT_EQ(acdbEntMake(end), RTNORM);
    acutRelRb(end);
    ASSERT_EQ(acdbEntLast(out), RTNORM);
}

// Arcs and polylines written in their own plane with the normal pointing
// down give their pieces where they are drawn: x mirrored, z turned down,
// the bulges' turn reversed. A heavy 2D polyline gives its pieces, its
// closing bulge included, as a lightweight one does; a mesh gives none.
TEST_F(LengthChain, MirroredAndHeavyEntitiesGiveTheirPiecesWhereTheyAreDrawn)
{
    ads_point c = {-5, 5, 0}, down = {0, 0, -1};
    ads_name arc, light, closed, mesh;
    make(acutBuildList(RTDXF0, L"ARC", 10, c, 40, 2.0, 50, 0.0, 51, M_PI / 2, 210, down, 0), arc);
    ads_point p0 = {-1, 0, 0}, p1 = {-3, 0, 0};
    make(acutBuildList(RTDXF0, L"LWPOLYLINE", 100, L"AcDbEntity", 100, L"AcDbPolyline", 90, 2, 70, 0, 38, 1.5, 10,
                       p0, 42, 0.5, 10, p1, 210, down, 0),
         light);
    heavy(1, {{0, 0, 0}, {4, 0, 0}, {4, 3, 0.5}}, closed);
    heavy(64, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, mesh);

    struct Case {
        const char* what;
        const std::int64_t* entity;
        std::vector<std::array<double, 7>> pieces;  // start x y z, end x y z, bulge
    } cases[] = {
        {"an arc of the normal pointing down", arc, {{3, 5, 0, 5, 7, 0, -std::tan(M_PI / 8)}}},
        {"a lightweight polyline of the normal pointing down at elevation 1.5", light,
         {{1, 0, -1.5, 3, 0, -1.5, -0.5}}},
        {"a closed heavy polyline", closed,
         {{0, 0, 0, 4, 0, 0, 0}, {4, 0, 0, 4, 3, 0, 0}, {4, 3, 0, 0, 0, 0, 0.5}}},
        {"a polyface mesh", mesh, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        segment_list list;
        EXPECT_EQ(add_entity_segments(list, k.entity), !k.pieces.empty());
        ASSERT_EQ(list.size(), k.pieces.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto& want = k.pieces[i];
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(list[i].start[j], want[j], 1e-12) << i << " start " << j;
                EXPECT_NEAR(list[i].end[j], want[3 + j], 1e-12) << i << " end " << j;
            }
            EXPECT_NEAR(list[i].bulge, want[6], 1e-12) << i;
        }
    }
}

// A selected object that gives no piece is named, and the chain is not
// made over its gap.
TEST_F(LengthChain, ASelectedObjectWithoutPiecesIsNamedAndRefused)
{
    ads_point a = {0, 0, 0}, b = {3, 4, 0};
    ads_name line, mesh;
    make(acutBuildList(RTDXF0, L"LINE", 10, a, 11, b, 0), line);
    heavy(64, {{10, 0, 0}, {11, 0, 0}, {11, 1, 0}}, mesh);
    resbuf* data = acdbEntGet(mesh);
    std::wstring handle;
    for (resbuf* rb = data; rb; rb = rb->rbnext)
        if (rb->restype == 5)
            handle = rb->resval.rstring;
    acutRelRb(data);
    kanhost::output().clear();
    kanhost::input().push_lines(L"all\n\n");
    segment_list pieces;
    vertex_list list;
    EXPECT_EQ(select_object_chain(pieces, list), -1);
    EXPECT_NE(kanhost::output().text().find(L"Obiektu POLYLINE (uchwyt " + handle +
                                            L") nie można zmierzyć: pomiar nie zostanie zapisany."),
              std::wstring::npos)
        << kanhost::output().text();
}

// A measurement's block (base point 1, 0.5) beginning with its outline, an
// open path with an arc piece when asked, and a reference of it with its
// value on a measurement layer: moved to `at`, turned, scaled and set in
// the plane of `normal`.
void measurement_reference(const wchar_t* block, bool arc, const ads_point at, double turn, double sx, double sy,
                           double sz, const ads_point normal, ads_name out)
{
    const ads_point base = {1, 0.5, 0};
    resbuf* b = acutBuildList(RTDXF0, L"BLOCK", 2, block, 10, base, 70, 0, 0);
    ASSERT_EQ(acdbEntMake(b), RTNORM);
    acutRelRb(b);
    const ads_point p0 = {1, 0.5, 0}, p1 = {5, 0.5, 0}, p2 = {5, 3.5, 0};
    resbuf* outline = acutBuildList(RTDXF0, L"LWPOLYLINE", 100, L"AcDbEntity", 100, L"AcDbPolyline", 90, 3, 70, 0,
                                    10, p0, 10, p1, 42, arc ? 0.4 : 0.0, 10, p2, 0);
    ASSERT_EQ(acdbEntMake(outline), RTNORM);
    acutRelRb(outline);
    resbuf* e = acutBuildList(RTDXF0, L"ENDBLK", 0);
    ASSERT_EQ(acdbEntMake(e), RTNORM);
    acutRelRb(e);
    resbuf* ins = acutBuildList(RTDXF0, L"INSERT", 8, L"pmrlyrp.pomiar", 66, 1, 2, block, 10, at, 41, sx, 42, sy,
                                43, sz, 50, turn, 210, normal, 0);
    ASSERT_EQ(acdbEntMake(ins), RTNORM);
    acutRelRb(ins);
    resbuf* value = acutBuildList(RTDXF0, L"ATTRIB", 8, L"pmrlyrp.pomiar", 10, at, 40, 0.1, 2, L"att_wartosc", 1,
                                  L"1", 0);
    ASSERT_EQ(acdbEntMake(value), RTNORM);
    acutRelRb(value);
    resbuf* end = acutBuildList(RTDXF0, L"SEQEND", 0);
    ASSERT_EQ(acdbEntMake(end), RTNORM);
    acutRelRb(end);
    // the last entity of a complex one is its head: the reference
    ASSERT_EQ(acdbEntLast(out), RTNORM);
}

// A measurement taken into a chain gives its outline where its reference
// draws it: moved only, turned and scaled, mirrored by a scale of -1, set
// in a tilted plane (x stays the world's x, y turns to (0, 1, 1)/sqrt 2).
// One whose scales stretch the plane of its arc piece gives no piece. The
// truth: the block's points minus its base point, scaled, turned, moved
// and carried into the plane here.
TEST_F(LengthChain, AMeasurementGivesItsOutlineWhereItsReferenceDrawsIt)
{
    const double r = std::sqrt(0.5);
    struct Case {
        const char* what;
        double at[3], turn, sx, sy, sz, normal[3];
        bool arc, pieces;
        double ax[3], ay[3];  // the plane's axes in the world
    } cases[] = {
        {"moved only", {10, 20, 0}, 0, 1, 1, 1, {0, 0, 1}, true, true, {1, 0, 0}, {0, 1, 0}},
        {"turned and scaled", {10, 20, 0}, M_PI / 6, 1.5, 1.5, 1.5, {0, 0, 1}, true, true, {1, 0, 0}, {0, 1, 0}},
        {"mirrored by its x scale", {10, 20, 0}, M_PI / 3, -2, 2, 2, {0, 0, 1}, true, true, {1, 0, 0}, {0, 1, 0}},
        {"scaled in x and y apart", {10, 20, 0}, M_PI / 9, 2, 0.5, 1, {0, 0, 1}, false, true, {1, 0, 0}, {0, 1, 0}},
        {"in a tilted plane", {10, 20, 3}, M_PI / 6, 1.5, 1.5, 1.5, {0, -1, 1}, true, true, {1, 0, 0}, {0, r, r}},
        {"stretching its arc", {10, 20, 0}, M_PI / 9, 2, 0.5, 1, {0, 0, 1}, true, false, {1, 0, 0}, {0, 1, 0}},
    };
    const double block[3][2] = {{1, 0.5}, {5, 0.5}, {5, 3.5}};
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::wstring name = L"tiv_pdm_polyline" + std::to_wstring(++n);
        ads_name reference;
        measurement_reference(name.c_str(), k.arc, k.at, k.turn, k.sx, k.sy, k.sz, k.normal, reference);
        segment_list list;
        ASSERT_EQ(add_entity_segments(list, reference), k.pieces);
        if (!k.pieces)
            continue;
        ASSERT_EQ(list.size(), 2u);
        double world[3][3];
        for (int i = 0; i < 3; ++i) {
            const double x = (block[i][0] - 1) * k.sx, y = (block[i][1] - 0.5) * k.sy;
            const double u = k.at[0] + x * std::cos(k.turn) - y * std::sin(k.turn);
            const double v = k.at[1] + x * std::sin(k.turn) + y * std::cos(k.turn);
            const double normal_length = std::sqrt(k.normal[0] * k.normal[0] + k.normal[1] * k.normal[1] +
                                                   k.normal[2] * k.normal[2]);
            for (int j = 0; j < 3; ++j)
                world[i][j] = u * k.ax[j] + v * k.ay[j] + k.at[2] * k.normal[j] / normal_length;
        }
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(list[i].start[j], world[i][j], 1e-12) << i << " start " << j;
                EXPECT_NEAR(list[i].end[j], world[i + 1][j], 1e-12) << i << " end " << j;
            }
        // seen from above (or from the tilted plane's upper side), a mirror
        // runs the arc the other way round
        const double bulge = k.arc ? (k.sx * k.sy < 0 ? -0.4 : 0.4) : 0;
        EXPECT_NEAR(list[0].bulge, 0, 1e-12);
        EXPECT_NEAR(list[1].bulge, bulge, 1e-12);
        if (k.arc) {
            double length = std::sqrt(k.normal[0] * k.normal[0] + k.normal[1] * k.normal[1] + k.normal[2] * k.normal[2]);
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(list[1].normal[j] * (list[1].normal[2] < 0 ? -1 : 1), k.normal[j] / length, 1e-12) << j;
        }
    }
}

// A room of the plane tilted about x by 45 degrees: 4 by 3 in that plane,
// its right side half an ellipse outwards (a 1.5, b 0.9), its left side
// half a circle outwards (radius 1.5), the arc's normal given either way
// round. Its area in its plane is the rectangle and both halves, whichever
// way round the chain is walked.
TEST_F(LengthChain, AChainClosesItsAreaInItsOwnPlane)
{
    const double r = std::sqrt(0.5);
    const std::array<double, 3> normal = {0, -r, r};
    auto world = [&](double x, double y, double* out) {
        out[0] = x;
        out[1] = y * r;
        out[2] = y * r;
    };
    const double face = 4 * 3 + M_PI * 1.5 * 0.9 / 2 + M_PI * 1.5 * 1.5 / 2;
    for (double arc_side : {1.0, -1.0}) {
        SCOPED_TRACE(arc_side);
        segment_list ring(4);
        const double corners[5][2] = {{0, 0}, {4, 0}, {4, 3}, {0, 3}, {0, 0}};
        for (int i = 0; i < 4; ++i) {
            world(corners[i][0], corners[i][1], ring[i].start);
            world(corners[i + 1][0], corners[i + 1][1], ring[i].end);
        }
        ring[1].curve = true;
        for (int k = 0; k < 3; ++k)
            ring[1].curve_area[k] = normal[k] * M_PI * 1.5 * 0.9 / 2;
        ring[3].bulge = 1;
        for (int k = 0; k < 3; ++k)
            ring[3].normal[k] = arc_side * normal[k];
        EXPECT_NEAR(chain_area(ring, normal), face, 1e-12 * face);
        // walked the other way round: every piece turned, the same area
        segment_list back(ring.rbegin(), ring.rend());
        for (chain_segment& p : back) {
            for (int k = 0; k < 3; ++k) {
                std::swap(p.start[k], p.end[k]);
                p.curve_area[k] = -p.curve_area[k];
            }
            p.bulge = -p.bulge;
        }
        EXPECT_NEAR(chain_area(back, normal), face, 1e-12 * face);
    }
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
