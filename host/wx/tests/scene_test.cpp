// The window's drawing code without a window: what a small drawing turns
// into (colours by entity, layer and block, hidden layers, arcs of bulged
// polylines) and the points the object snaps give, each checked against
// the geometry the case states.
#include "render.h"
#include "snap.h"

#include "kanhost/database.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <map>
#include <set>

namespace {

using kanhost::Tag;
using kanhost::Tags;

void layer(AcDbDatabase& db, const wchar_t* name, int colour, int flags = 0)
{
    db.addTableRecord(L"LAYER", {Tag::text(0, L"LAYER"), Tag::text(2, name), Tag::integer(70, flags),
                                 Tag::integer(62, colour), Tag::text(6, L"Continuous")});
}

AcDbObjectId line(AcDbDatabase& db, const wchar_t* on, double x0, double y0, double x1, double y1, int colour = 256,
                  AcDbObjectId owner = {})
{
    return db.appendEntity({Tag::text(0, L"LINE"), Tag::text(8, on), Tag::integer(62, colour),
                            Tag::point(10, x0, y0, 0), Tag::point(11, x1, y1, 0)},
                           owner);
}

// Pixels of each colour in the picture.
std::map<std::uint32_t, long> colours(const kanwin::Raster& r)
{
    std::map<std::uint32_t, long> n;
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x) {
            kanwin::Rgb c = r.at(x, y);
            ++n[(std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b];
        }
    return n;
}
std::uint32_t key(kanwin::Rgb c) { return (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b; }

// The points an item's lines are drawn through (those along arcs too).
std::vector<std::vector<kanwin::P2>> paths_of(const kanwin::Scene& s, const kanwin::Item& it)
{
    std::vector<std::vector<kanwin::P2>> out;
    const auto& list = s.draw_list();
    for (std::uint32_t k = 0; k < it.runs; ++k) {
        out.emplace_back();
        list.run_points(list.runs[it.first_run + k], out.back());
    }
    return out;
}

kanwin::ViewXf view_of(const kanwin::Scene& s, int w = 400, int h = 300)
{
    kanwin::Box b = s.extents();
    kanwin::ViewXf v;
    v.w = w, v.h = h;
    v.cx = (b.minx + b.maxx) / 2, v.cy = (b.miny + b.maxy) / 2;
    v.upp = std::max((b.maxx - b.minx) / w, (b.maxy - b.miny) / h) * 1.2;
    return v;
}

TEST(Scene, ColoursComeFromTheEntityItsLayerOrItsBlockReference)
{
    AcDbDatabase db;
    layer(db, L"walls", 1);        // red
    layer(db, L"off", -4);         // cyan, switched off
    layer(db, L"frozen", 6, 1);    // magenta, frozen
    line(db, L"walls", 0, 0, 10, 0);
    line(db, L"walls", 0, 2, 10, 2, 3);  // green of its own
    line(db, L"off", 0, 4, 10, 4);
    line(db, L"frozen", 0, 6, 10, 6);
    // a block: one line by block, one on layer 0 (it takes the reference's layer)
    AcDbObjectId a = line(db, L"0", 0, 0, 4, 0, 0), b = line(db, L"0", 0, 1, 4, 1, 256);
    ASSERT_EQ(db.defineBlock(L"mark", AcGePoint3d(0, 0, 0), {a, b}), Acad::eOk);
    db.appendEntity({Tag::text(0, L"INSERT"), Tag::text(8, L"walls"), Tag::integer(62, 5), Tag::text(2, L"mark"),
                     Tag::point(10, 20, 0, 0)});

    kanwin::Scene scene;
    scene.rebuild(db);
    kanwin::Raster raster(400, 300);
    std::vector<kanwin::TextJob> texts;
    kanwin::render_scene(scene, view_of(scene), {}, raster, texts);
    auto n = colours(raster);
    EXPECT_GT(n[key(kanwin::index_colour(1))], 100);  // by layer, and layer 0 in the block
    EXPECT_GT(n[key(kanwin::index_colour(3))], 50);   // its own
    EXPECT_GT(n[key(kanwin::index_colour(5))], 10);   // by block: the reference's blue
    EXPECT_EQ(n[key(kanwin::index_colour(4))], 0);    // the layer that is off
    EXPECT_EQ(n[key(kanwin::index_colour(6))], 0);    // the frozen layer
    // the block's line by layer lies at y = 1 of the reference at (20, 0): red, not blue
    kanwin::ViewXf v = view_of(scene);
    kanwin::P2 p = v.to_screen(22, 1);
    EXPECT_EQ(raster.at(int(std::lround(p.x)), int(std::lround(p.y))), kanwin::index_colour(1));
}

// The picture follows the drawing: after an entity is erased and another
// moved and recoloured, nothing is left where they were drawn before.
TEST(Scene, APictureAfterAChangeShowsTheDrawingAsItIsNow)
{
    AcDbDatabase db;
    line(db, L"0", 0, 0, 10, 0, 1);
    AcDbObjectId gone = line(db, L"0", 0, 5, 10, 5, 2);
    AcDbObjectId moved = line(db, L"0", 0, 10, 10, 10, 3);
    kanwin::Scene scene;
    scene.rebuild(db);
    const kanwin::ViewXf v = view_of(scene);
    kanwin::Raster raster(v.w, v.h);
    std::vector<kanwin::TextJob> texts;
    auto at = [&](double x, double y) {
        kanwin::P2 p = v.to_screen(x, y);
        return raster.at(int(std::lround(p.x)), int(std::lround(p.y)));
    };
    kanwin::render_scene(scene, v, {}, raster, texts);
    EXPECT_EQ(at(5, 5), kanwin::index_colour(2));
    EXPECT_EQ(at(5, 10), kanwin::index_colour(3));

    ASSERT_EQ(db.setErased(gone, true), Acad::eOk);
    ASSERT_EQ(db.replaceTags(moved, {Tag::text(0, L"LINE"), Tag::text(8, L"0"), Tag::integer(62, 4),
                                     Tag::point(10, 0, 8, 0), Tag::point(11, 10, 8, 0)}),
              Acad::eOk);
    scene.refresh(db, {moved}, false);
    kanwin::render_scene(scene, v, {}, raster, texts);
    EXPECT_EQ(at(5, 0), kanwin::index_colour(1));  // untouched
    EXPECT_EQ(at(5, 5), kanwin::kBackground);
    EXPECT_EQ(at(5, 10), kanwin::kBackground);
    EXPECT_EQ(at(5, 8), kanwin::index_colour(4));
}

// Each change lays the draw list out again: it holds the drawing as it is,
// once, however long the session (a text's baseline is not kept again).
TEST(Scene, TheDrawListHoldsEachTextOnceAfterManyChanges)
{
    AcDbDatabase db;
    db.appendEntity({Tag::text(0, L"TEXT"), Tag::text(8, L"0"), Tag::point(10, 0, 0, 0), Tag::real(40, 2.5),
                     Tag::text(1, L"pokój")});
    AcDbObjectId moved = line(db, L"0", 0, 10, 10, 10, 3);
    kanwin::Scene scene;
    scene.rebuild(db);
    for (int k = 0; k < 5; ++k) {
        ASSERT_EQ(db.replaceTags(moved, {Tag::text(0, L"LINE"), Tag::text(8, L"0"), Tag::point(10, 0, k, 0),
                                         Tag::point(11, 10, k, 0)}),
                  Acad::eOk);
        ASSERT_TRUE(scene.refresh(db, {moved}, false));
        EXPECT_EQ(scene.draw_list().texts.size(), 1u) << "after change " << k + 1;
    }
}

TEST(Scene, ABulgeOfOneIsAHalfCircleBelowItsChord)
{
    AcDbDatabase db;
    db.appendEntity({Tag::text(0, L"LWPOLYLINE"), Tag::text(8, L"0"), Tag::integer(90, 2), Tag::integer(70, 0),
                     Tag::point(10, 0, 0, 0, 2), Tag::real(42, 1.0), Tag::point(10, 2, 0, 0, 2)});
    kanwin::Scene scene;
    scene.rebuild(db);
    ASSERT_EQ(scene.items().size(), 1u);
    const auto& it = scene.items()[0];
    const auto paths = paths_of(scene, it);
    ASSERT_EQ(paths.size(), 1u);
    ASSERT_GT(paths[0].size(), 10u);
    for (const auto& q : paths[0]) {
        EXPECT_NEAR(std::hypot(q.x - 1, q.y), 1.0, 1e-9);
        EXPECT_LE(q.y, 1e-9);
    }
    ASSERT_EQ(it.snaps, 1u);
    const kanwin::SnapPrim& snap = scene.draw_list().snaps[it.first_snap];
    EXPECT_EQ(snap.kind, kanwin::SnapPrim::Arc);
    EXPECT_NEAR(snap.cx(), 1, 1e-12);
    EXPECT_NEAR(snap.r, 1, 1e-12);
}

// An arc whose normal points down is drawn where it lies, mirrored from its
// numbers; references are drawn out at any depth, and a block that inserts
// itself is drawn once, not without end.
TEST(Scene, MirroredAndDeepGeometryIsDrawnWhereItLies)
{
    AcDbDatabase db;
    // centre (-10, 0) in its own plane, 0 to 90 degrees: seen from above the
    // centre is (10, 0) and the arc runs from 90 to 180 degrees
    db.appendEntity({Tag::text(0, L"ARC"), Tag::text(8, L"0"), Tag::point(10, -10, 0, 0), Tag::real(40, 2),
                     Tag::real(50, 0), Tag::real(51, 90), Tag::point(210, 0, 0, -1)});
    AcDbObjectId inner = line(db, L"0", 0, 0, 1, 0);
    ASSERT_EQ(db.defineBlock(L"DEEP0", AcGePoint3d(0, 0, 0), {inner}), Acad::eOk);
    const int levels = 12;
    for (int level = 1; level < levels; ++level) {
        const std::wstring name = L"DEEP" + std::to_wstring(level - 1);
        AcDbObjectId ref = db.appendEntity({Tag::text(0, L"INSERT"), Tag::text(8, L"0"), Tag::text(2, name),
                                            Tag::point(10, 1, 0, 0)});
        ASSERT_EQ(db.defineBlock(L"DEEP" + std::to_wstring(level), AcGePoint3d(0, 0, 0), {ref}), Acad::eOk);
    }
    db.appendEntity({Tag::text(0, L"INSERT"), Tag::text(8, L"0"), Tag::text(2, L"DEEP11"), Tag::point(10, 100, 0, 0)});
    AcDbObjectId own = line(db, L"0", 0, 0, 2, 0);
    AcDbObjectId self;
    ASSERT_EQ(db.defineBlock(L"SELF", AcGePoint3d(0, 0, 0), {own}, &self), Acad::eOk);
    db.appendEntity({Tag::text(0, L"INSERT"), Tag::text(8, L"0"), Tag::text(2, L"SELF"), Tag::point(10, 0, 3, 0)},
                    self);
    db.appendEntity({Tag::text(0, L"INSERT"), Tag::text(8, L"0"), Tag::text(2, L"SELF"), Tag::point(10, 200, 0, 0)});

    kanwin::Scene scene;
    scene.rebuild(db);
    ASSERT_EQ(scene.items().size(), 3u);
    const auto arc = paths_of(scene, scene.items()[0]);
    ASSERT_EQ(arc.size(), 1u);
    for (const auto& q : arc[0]) {
        EXPECT_NEAR(std::hypot(q.x - 10, q.y), 2, 1e-9);
        EXPECT_LE(q.x, 10 + 1e-9);
        EXPECT_GE(q.y, -1e-9);
    }
    // the innermost line, moved by one at each of the eleven levels
    const auto deep = paths_of(scene, scene.items()[1]);
    ASSERT_EQ(deep.size(), 1u);
    ASSERT_EQ(deep[0].size(), 2u);
    EXPECT_NEAR(deep[0][0].x, 100 + levels - 1, 1e-9);
    EXPECT_NEAR(deep[0][1].x, 100 + levels, 1e-9);
    // the block's own line, and the one of the reference to itself at
    // (0, 3) of it, whose block is not entered again
    const auto looped = paths_of(scene, scene.items()[2]);
    ASSERT_EQ(looped.size(), 1u);
    EXPECT_NEAR(looped[0][0].y, 0, 1e-9);
}

// An ellipse standing in a tilted plane is drawn as seen from above: its
// minor axis is foreshortened by the plane's slope, and one standing upright
// is seen edge on, as a line.
TEST(Scene, AnEllipseInATiltedPlaneIsDrawnAsSeenFromAbove)
{
    AcDbDatabase db;
    const double s = std::sqrt(0.5);
    // major axis 3 along x, ratio 0.5, normal (0, -1, 1)/sqrt 2: the minor
    // axis end 1.5 (0, 1, 1)/sqrt 2, seen from above 1.5 sqrt 0.5 along y
    db.appendEntity({Tag::text(0, L"ELLIPSE"), Tag::text(8, L"0"), Tag::point(10, 0, 0, 0), Tag::point(11, 3, 0, 0),
                     Tag::real(40, 0.5), Tag::point(210, 0, -s, s)});
    // major axis 3 along y, normal x: the minor axis end (0, 0, 1.5)
    db.appendEntity({Tag::text(0, L"ELLIPSE"), Tag::text(8, L"0"), Tag::point(10, 10, 0, 0), Tag::point(11, 0, 3, 0),
                     Tag::real(40, 0.5), Tag::point(210, 1, 0, 0)});
    kanwin::Scene scene;
    scene.rebuild(db);
    ASSERT_EQ(scene.items().size(), 2u);
    const auto tilted = paths_of(scene, scene.items()[0]);
    ASSERT_EQ(tilted.size(), 1u);
    ASSERT_GT(tilted[0].size(), 8u);
    const double b = 1.5 * s;
    double top = 0;
    for (const auto& q : tilted[0]) {
        EXPECT_NEAR(q.x * q.x / 9 + q.y * q.y / (b * b), 1, 1e-9);
        top = std::max(top, q.y);
    }
    EXPECT_NEAR(top, b, 1e-3);
    const auto upright = paths_of(scene, scene.items()[1]);
    ASSERT_EQ(upright.size(), 1u);
    for (const auto& q : upright[0]) {
        EXPECT_NEAR(q.x, 10, 1e-9);
        EXPECT_LE(std::fabs(q.y), 3 + 1e-9);
    }
}

// Circles and arcs are kept as bulges and their points made when drawn:
// wherever a block puts them (moved, turned, scaled, mirrored) the points
// lie on the circle the reference makes of them, from end to end, and a
// scale not the same in x and y makes an ellipse of a circle.
TEST(Scene, ArcsLieOnTheCirclesTheirReferencesMake)
{
    constexpr double kPi = 3.14159265358979323846;
    AcDbDatabase db;
    db.appendEntity({Tag::text(0, L"CIRCLE"), Tag::text(8, L"0"), Tag::point(10, 5, 5, 0), Tag::real(40, 2)});
    db.appendEntity({Tag::text(0, L"ARC"), Tag::text(8, L"0"), Tag::point(10, 0, 0, 0), Tag::real(40, 3),
                     Tag::real(50, 10), Tag::real(51, 300)});
    AcDbObjectId ring = db.appendEntity(
        {Tag::text(0, L"CIRCLE"), Tag::text(8, L"0"), Tag::point(10, 1, 0, 0), Tag::real(40, 1)});
    AcDbObjectId quarter = db.appendEntity({Tag::text(0, L"ARC"), Tag::text(8, L"0"), Tag::point(10, 0, 0, 0),
                                            Tag::real(40, 1), Tag::real(50, 0), Tag::real(51, 90)});
    ASSERT_EQ(db.defineBlock(L"RING", AcGePoint3d(0, 0, 0), {ring}), Acad::eOk);
    ASSERT_EQ(db.defineBlock(L"QUARTER", AcGePoint3d(0, 0, 0), {quarter}), Acad::eOk);
    auto insert = [&](const wchar_t* name, double x, double sx, double sy, double rotation) {
        db.appendEntity({Tag::text(0, L"INSERT"), Tag::text(8, L"0"), Tag::text(2, name), Tag::point(10, x, 0, 0),
                         Tag::real(41, sx), Tag::real(42, sy), Tag::real(50, rotation)});
    };
    insert(L"RING", 10, 2, 2, 90);      // centre (10, 2), radius 2
    insert(L"RING", 20, -1, 1, 0);      // mirrored: centre (19, 0)
    insert(L"QUARTER", 30, -1, 1, 0);   // mirrored: from 90 to 180 degrees about (30, 0)
    insert(L"RING", 40, 2, 1, 0);       // an ellipse about (42, 0), half axes 2 and 1
    kanwin::Scene scene;
    scene.rebuild(db);
    ASSERT_EQ(scene.items().size(), 6u);

    struct Case {
        const char* what;
        double cx, cy, ax, ay;    // centre, half axes
        double from, to;          // degrees, counter-clockwise; 0 and 360 for a whole one
        bool closed;
    };
    const Case cases[] = {
        {"a circle", 5, 5, 2, 2, 0, 360, true},
        {"an arc of more than half a turn", 0, 0, 3, 3, 10, 300, false},
        {"a circle of a turned and scaled block", 10, 2, 2, 2, 0, 360, true},
        {"a circle of a mirrored block", 19, 0, 1, 1, 0, 360, true},
        {"an arc of a mirrored block", 30, 0, 1, 1, 90, 180, false},
        {"a circle scaled more in x", 42, 0, 2, 1, 0, 360, true},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.what);
        const auto paths = paths_of(scene, scene.items()[k]);
        ASSERT_EQ(paths.size(), 1u);
        ASSERT_GE(paths[0].size(), 12u);
        EXPECT_EQ(scene.draw_list().runs[scene.items()[k].first_run].closed, c.closed);
        for (const auto& q : paths[0]) {
            const double u = (q.x - c.cx) / c.ax, v = (q.y - c.cy) / c.ay;
            EXPECT_NEAR(u * u + v * v, 1.0, 1e-9);
            double deg = std::atan2(v, u) * 180 / kPi;
            if (deg < c.from - 1e-6)
                deg += 360;
            EXPECT_LE(deg, c.to + 1e-6);
        }
        if (!c.closed) {
            // its ends (a mirror turns the way round)
            const kanwin::P2 from{c.cx + c.ax * std::cos(c.from * kPi / 180), c.cy + c.ay * std::sin(c.from * kPi / 180)};
            const kanwin::P2 to{c.cx + c.ax * std::cos(c.to * kPi / 180), c.cy + c.ay * std::sin(c.to * kPi / 180)};
            auto at = [](kanwin::P2 p, kanwin::P2 q) { return std::hypot(p.x - q.x, p.y - q.y) < 1e-9; };
            const auto& first = paths[0].front();
            const auto& last = paths[0].back();
            EXPECT_TRUE((at(first, from) && at(last, to)) || (at(first, to) && at(last, from)))
                << first.x << "," << first.y << " to " << last.x << "," << last.y;
        }
    }
}

// A circle a few pixels across is still a ring: its pixels lie about its
// radius from its centre, all round, and its middle stays empty.
TEST(Scene, ASmallCircleIsDrawnAsARing)
{
    AcDbDatabase db;
    db.appendEntity({Tag::text(0, L"CIRCLE"), Tag::text(8, L"0"), Tag::integer(62, 1), Tag::point(10, 0, 0, 0),
                     Tag::real(40, 1)});
    kanwin::Scene scene;
    scene.rebuild(db);
    for (double radius_px : {2.5, 4.0, 7.0}) {
        SCOPED_TRACE(radius_px);
        kanwin::ViewXf v;
        v.w = 40, v.h = 40, v.upp = 1 / radius_px;
        kanwin::Raster raster(v.w, v.h);
        std::vector<kanwin::TextJob> texts;
        kanwin::render_scene(scene, v, {}, raster, texts);
        std::set<int> octants;
        for (int y = 0; y < v.h; ++y)
            for (int x = 0; x < v.w; ++x) {
                if (!(raster.at(x, y) == kanwin::index_colour(1)))
                    continue;
                const double dx = x - v.w / 2.0, dy = y - v.h / 2.0;
                EXPECT_NEAR(std::hypot(dx, dy), radius_px, 1.0) << x << "," << y;
                octants.insert(int(std::floor((std::atan2(dy, dx) + 3.14159265358979323846) / (3.14159265358979323846 / 4))) % 8);
            }
        EXPECT_EQ(octants.size(), 8u);
        EXPECT_EQ(raster.at(v.w / 2, v.h / 2), kanwin::kBackground);
    }
}

TEST(Snap, EachModeGivesItsPointOfTheGeometry)
{
    AcDbDatabase db;
    line(db, L"0", 0, 0, 10, 0);
    line(db, L"0", 5, -5, 5, 5);
    line(db, L"0", 0, 10, 10, 10);
    db.appendEntity({Tag::text(0, L"CIRCLE"), Tag::text(8, L"0"), Tag::point(10, 20, 0, 0), Tag::real(40, 2)});
    kanwin::Scene scene;
    scene.rebuild(db);
    using namespace kanwin;
    const unsigned all = kSnapEnd | kSnapMid | kSnapCen | kSnapInt | kSnapPer | kSnapNea;
    struct Case {
        const char* what;
        P2 cursor;
        unsigned modes;
        bool with_base;
        P2 base;
        bool found;
        SnapMode mode;
        P2 at;
    };
    const Case cases[] = {
        {"end", {0.3, 0.2}, all, false, {}, true, kSnapEnd, {0, 0}},
        {"middle", {5.3, 10.2}, all, false, {}, true, kSnapMid, {5, 10}},
        {"centre", {20.3, 0.2}, all, false, {}, true, kSnapCen, {20, 0}},
        {"intersection", {5.2, 0.3}, kSnapInt, false, {}, true, kSnapInt, {5, 0}},
        {"perpendicular from the base", {3.3, 10.2}, kSnapPer, true, {3, 4}, true, kSnapPer, {3, 10}},
        {"nearest", {7.2, 10.3}, kSnapNea, false, {}, true, kSnapNea, {7.2, 10}},
        {"nearest on the circle", {22.3, 0.1}, kSnapNea, false, {}, true, kSnapNea,
         {20 + 2 * 2.3 / std::hypot(2.3, 0.1), 2 * 0.1 / std::hypot(2.3, 0.1)}},
        {"an end beats the nearest", {9.8, 0.3}, kSnapEnd | kSnapNea, false, {}, true, kSnapEnd, {10, 0}},
        {"nothing on", {0.3, 0.2}, 0, false, {}, false, kSnapEnd, {}},
        {"out of the aperture", {2.5, 3}, all, false, {}, false, kSnapEnd, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SnapHit h = find_snap(scene, c.cursor, 1.0, c.modes, c.with_base ? &c.base : nullptr);
        EXPECT_EQ(h.found, c.found);
        if (!h.found || !c.found)
            continue;
        EXPECT_EQ(h.mode, c.mode);
        EXPECT_NEAR(h.at.x, c.at.x, 1e-12);
        EXPECT_NEAR(h.at.y, c.at.y, 1e-12);
    }
}

} // namespace
