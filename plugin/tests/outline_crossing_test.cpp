// Outlines that cross or touch themselves, found with the place where they
// do: straight pieces, arc pieces and both, against crossings worked out by
// hand; simple outlines (arcs tangent to their neighbours, a circle of two
// halves, a closing vertex repeated) are none.
#include "model/outline_crossing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace kanplug;

namespace {

vertex_list outline(std::vector<polyline_vertex> vertices, bool closed = true)
{
    vertex_list list;
    list.vertices = std::move(vertices);
    list.closed = closed;
    return list;
}

} // namespace

TEST(OutlineCrossing, CrossingsAreFoundWhereThePiecesMeet)
{
    // The circles of radius 1 round (1, 0) and (1, 1.5) meet 0.75 up, at
    // 1 -+ sqrt(1 - 0.75^2).
    const double apart = std::sqrt(1 - 0.75 * 0.75);
    struct Case {
        const char* what;
        vertex_list outline;
        std::vector<std::pair<double, double>> at;  // where they cross
    };
    const Case cases[] = {
        // y = x/2 meets y = 200 - x/3 at x = 240
        {"figure eight", outline({{0, 0}, {600, 300}, {600, 0}, {0, 200}}), {{240, 120}}},
        {"symmetric bow tie", outline({{0, 0}, {400, 300}, {400, 0}, {0, 300}}), {{200, 150}}},
        // the same, typed open: the area closes it by its first point
        {"bow tie typed open", outline({{0, 0}, {400, 300}, {400, 0}, {0, 300}}, false), {{200, 150}}},
        // a vertex of the outline on a piece that does not end there
        {"vertex touching a side", outline({{0, 0}, {4, 0}, {4, 4}, {2, 0}, {0, 4}}), {{2, 0}}},
        // the third point goes back along the first side
        {"side folded back", outline({{0, 0}, {4, 0}, {2, 0}, {2, 3}}), {{3, 0}}},
        // the right half of the circle round (2, 0), then tangent y = 1, is
        // crossed by the side back along y = 0 at (3, 0)
        {"arc crossed by a side", outline({{2, -1, 1}, {2, 1}, {5, 1}, {5, 0}, {0, 0}}), {{3, 0}}},
        // the upper half of the circle round (1, 0) and the lower half of
        // the one round (1, 1.5), joined by tangent sides
        {"arcs crossing", outline({{0, 0, -1}, {2, 0}, {2, 1.5, -1}, {0, 1.5}}),
         {{1 - apart, 0.75}, {1 + apart, 0.75}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<outline_crossing> found = find_outline_crossing(c.outline);
        ASSERT_TRUE(found.has_value());
        bool one_of_them = false;
        for (const auto& [x, y] : c.at)
            one_of_them = one_of_them || std::hypot(found->x - x, found->y - y) <= 1e-9 * 600;
        EXPECT_TRUE(one_of_them) << found->x << ", " << found->y;
        EXPECT_LT(found->first, found->second);
    }
}

TEST(OutlineCrossing, SimpleOutlinesAreNone)
{
    const double quarter = std::tan(M_PI / 8);
    struct Case {
        const char* what;
        vertex_list outline;
    };
    const Case cases[] = {
        {"rectangle", outline({{0, 0}, {400, 0}, {400, 300}, {0, 300}})},
        {"rectangle closed by a repeated first vertex", outline({{0, 0}, {400, 0}, {400, 300}, {0, 300}, {0, 0}})},
        {"points repeated on the way", outline({{0, 0}, {400, 0}, {400, 0}, {400, 300}, {0, 300}})},
        {"concave room", outline({{0, 0}, {6, 0}, {6, 4}, {4, 4}, {4, 1}, {2, 1}, {2, 4}, {0, 4}})},
        {"circle of two halves", outline({{1, 0, 1}, {-1, 0, 1}})},
        // straight sides with a rounded corner of radius 1 tangent to both
        {"rounded corner", outline({{0, 0}, {3, 0, quarter}, {4, 1}, {4, 3}, {0, 3}})},
        // an S of two half circles meeting tangent, closed by a straight line
        {"S of tangent arcs", outline({{0, 0, 1}, {2, 0, -1}, {4, 0}, {4, -3}, {0, -3}})},
        // a side bulging outwards, far from the others
        {"bulged side", outline({{0, 0}, {4, 0, 0.4}, {4, 3}, {0, 3, -0.3}})},
        // points on one line enclose nothing: the zero area says so
        {"points on one line", outline({{0, 0}, {1.3, 0}, {2.9, 0}, {4.1, 0}, {7.7, 0}})},
        {"two points", outline({{0, 0}, {5, 5}})},
        {"one point", outline({{5, 5}})},
        {"none", outline({})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<outline_crossing> found = find_outline_crossing(c.outline);
        if (found)
            ADD_FAILURE() << "crossing at " << found->x << ", " << found->y << " of pieces " << found->first
                          << " and " << found->second;
    }
}

// Far from the origin and turned, the rounding of the points is no crossing,
// and a crossing is still found where it is.
TEST(OutlineCrossing, FarFromTheOriginAndTurned)
{
    const double turn = 35 * M_PI / 180, at_x = 123456789.0, at_y = 98765432.1;
    auto place = [&](double x, double y, double bulge = 0) {
        return polyline_vertex{at_x + x * std::cos(turn) - y * std::sin(turn),
                               at_y + x * std::sin(turn) + y * std::cos(turn), bulge};
    };
    const vertex_list room = outline({place(0, 0), place(4000, 0, 0.4), place(4000, 3000), place(0, 3000)});
    EXPECT_FALSE(find_outline_crossing(room).has_value());
    const vertex_list eight = outline({place(0, 0), place(600, 300), place(600, 0), place(0, 200)});
    const std::optional<outline_crossing> found = find_outline_crossing(eight);
    ASSERT_TRUE(found.has_value());
    const polyline_vertex where = place(240, 120);
    EXPECT_NEAR(found->x, where.x, 1e-6);
    EXPECT_NEAR(found->y, where.y, 1e-6);
}
