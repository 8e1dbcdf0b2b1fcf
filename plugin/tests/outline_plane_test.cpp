// The plane of an outline and the outline laid into the plan: a room drawn
// in tilted and upright planes keeps its sides, its arcs' turning and its
// area; corners in no one plane have none.
#include "model/outline_plane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace kanplug;

namespace {

// The room's corners (x, y in its own plane, with bulges) placed in the
// plane whose axes are u and v, from the point at.
vertex_list placed(const double u[3], const double v[3], const double at[3])
{
    const double own[4][3] = {{0, 0, 0.5}, {4, 0, 0}, {4, 3, -0.25}, {0, 3, 0}};
    vertex_list list;
    list.closed = true;
    for (const auto& p : own)
        list.vertices.push_back({at[0] + p[0] * u[0] + p[1] * v[0], at[1] + p[0] * u[1] + p[1] * v[1], p[2],
                                 at[2] + p[0] * u[2] + p[1] * v[2]});
    return list;
}

double side(const polyline_vertex& a, const polyline_vertex& b)
{
    return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
}

} // namespace

TEST(OutlinePlane, TiltedAndUprightRoomsLaidIntoThePlanKeepTheirShape)
{
    const double s = 1 / std::sqrt(2.0);
    struct Case {
        const char* what;
        double u[3], v[3];
        double normal[3];  // of the plane, the side its bulges are seen from
    };
    const Case cases[] = {
        {"tilted about x", {1, 0, 0}, {0, s, s}, {0, -s, s}},
        {"tilted, its normal down", {1, 0, 0}, {0, -s, -s}, {0, s, -s}},
        {"upright", {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {"turned and tilted", {s, s, 0}, {-0.5, 0.5, s}, {0.5, -0.5, s}},
    };
    const double at[3] = {1000, -250, 12};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vertex_list room = placed(c.u, c.v, at);
        const vertex_list before = room;
        const std::optional<std::array<double, 3>> plane = outline_plane(room, c.normal);
        ASSERT_TRUE(plane.has_value());
        EXPECT_FALSE(is_plan_normal(*plane));
        lay_into_plan(room, *plane);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(room.vertices[i].z, at[2], 1e-9);
            EXPECT_NEAR(side(room.vertices[i], room.vertices[(i + 1) % 4]),
                        side(before.vertices[i], before.vertices[(i + 1) % 4]), 1e-9);
            EXPECT_EQ(room.vertices[i].bulge, before.vertices[i].bulge);
        }
        // the corners as seen from the plane's normal side turn as in the
        // room's own plane: counter-clockwise, shoelace 12
        double twice = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const polyline_vertex& a = room.vertices[i];
            const polyline_vertex& b = room.vertices[(i + 1) % 4];
            twice += a.x * b.y - b.x * a.y;
        }
        EXPECT_NEAR(twice / 2, std::string(c.what) == "tilted, its normal down" ? -12 : 12, 1e-6);
    }
}

TEST(OutlinePlane, PlanRoomsStayAndCornersInNoPlaneHaveNone)
{
    const double u[3] = {1, 0, 0}, v[3] = {0, 1, 0}, at[3] = {5, 5, 2};
    vertex_list plan = placed(u, v, at);
    const std::optional<std::array<double, 3>> flat = outline_plane(plan);
    ASSERT_TRUE(flat.has_value());
    EXPECT_TRUE(is_plan_normal(*flat));
    const vertex_list before = plan;
    lay_into_plan(plan, *flat);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(plan.vertices[i].x, before.vertices[i].x);
        EXPECT_EQ(plan.vertices[i].y, before.vertices[i].y);
    }
    vertex_list lifted = plan;
    lifted.vertices[2].z += 1;
    EXPECT_FALSE(outline_plane(lifted).has_value());
    // corners in a tilted plane that is not the entity's own
    const double tilted[3] = {0, -1, 1};
    EXPECT_FALSE(outline_plane(plan, tilted).has_value());
}
