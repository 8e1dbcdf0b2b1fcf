// Picks, windows, crossings, extents and nested picks on geometry that other
// CAD programs write: object coordinates with the normal pointing down,
// references scaled in z or nested deep (one inserting itself), hatches with
// elliptic and spline edges, fit-point splines, polyfaces and endless lines.
// tests/api/shapes_cases.py draws them with ezdxf and says where ezdxf
// itself sees them; every check here is one line of its list.
#include "api/shapes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string here()
{
    char buf[4096];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

// Handles in the case list are hexadecimal text, so "1F" becomes 31; text with no hex digits makes
// stoull throw, which fails the test.
kanhost::Handle handle_of(const std::string& hex) { return std::stoull(hex, nullptr, 16); }

class Shapes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X's with a unique suffix and creates the directory, so each run
        // gets its own scratch space.
        char tmpl[] = "/tmp/kanhost_shapes_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The script gets the scratch directory as its only argument and writes shapes.dxf and
        // shapes.txt there; quoting keeps paths with spaces intact, and its output goes to py.log
        // instead of the test log.
        const std::string cmd = "/usr/bin/python3 '" + here() + "/tests/api/shapes_cases.py' '" + dir + "' >'" + dir +
                                "/py.log' 2>&1";
        // A nonzero exit status, including a missing python3, stops the test before any drawing is
        // loaded.
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        db = kanhost::load_dxf(dir + "/shapes.dxf");
        ASSERT_NE(db, nullptr);
    }
    // Runs even when an assertion in SetUp fails, so the scratch directory is removed in every
    // case.
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string dir;
    std::unique_ptr<AcDbDatabase> db;
};

// Tolerance is relative to b above magnitude 1 and absolute 1e-6 below it: near(1000.0005, 1000)
// holds because 0.0005 <= 0.001.
bool near(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(b)); }

TEST_F(Shapes, EveryEntityIsFoundWhereEzdxfSeesItDrawn)
{
    std::ifstream list(dir + "/shapes.txt");
    ASSERT_TRUE(list.good());
    // Pick aperture shared by every pick, miss and nested line.
    const double box = 0.05;
    for (std::string line; std::getline(list, line);) {
        // Tags each failure with the list line that produced it.
        SCOPED_TRACE(line);
        std::istringstream in(line);
        std::string what;
        in >> what;
        if (what == "pick" || what == "miss") {
            std::string hex;
            if (what == "pick")
                in >> hex;
            // z stays 0 because the list gives only x and y.
            double p[3] = {0, 0, 0};
            in >> p[0] >> p[1];
            AcDbObjectId found;
            const bool any = kanhost::pick_at(*db, p, box, found);
            if (what == "miss") {
                // On a miss, reports the handle that was found anyway.
                EXPECT_FALSE(any) << std::hex << found.handle();
            } else {
                ASSERT_TRUE(any);
                EXPECT_EQ(found.handle(), handle_of(hex));
            }
        } else if (what == "extents") {
            std::string hex;
            double x0, y0, x1, y1;
            in >> hex >> x0 >> y0 >> x1 >> y1;
            const AcDbObjectId id = db->idOfHandle(handle_of(hex));
            const kanhost::Extents e = kanhost::entity_extents(*db, id);
            ASSERT_TRUE(e.valid);
            // ezdxf's extents of a curve come from its flattening
            const double tol = 1e-4 * std::max({1.0, x1 - x0, y1 - y0});
            // The tolerance grows with the larger side of the box: a box 200 wide allows 0.02, one
            // under 1 unit allows 1e-4.
            EXPECT_NEAR(e.minx, x0, tol);
            EXPECT_NEAR(e.miny, y0, tol);
            EXPECT_NEAR(e.maxx, x1, tol);
            EXPECT_NEAR(e.maxy, y1, tol);
        } else if (what == "window" || what == "crossing") {
            std::string hex, want;
            double a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
            in >> hex >> a[0] >> a[1] >> b[0] >> b[1] >> want;
            const auto ids = kanhost::select_window(*db, a, b, what == "crossing");
            const bool in_set = std::any_of(ids.begin(), ids.end(),
                                            [&](AcDbObjectId id) { return id.handle() == handle_of(hex); });
            // Any word other than "in" means the entity must be left out of the selection.
            EXPECT_EQ(in_set, want == "in");
        } else if (what == "nested") {
            // A nested line gives the pick point, expected entity type, container count, then a
            // local point and the world point it must map to.
            double p[3] = {0, 0, 0}, local[3], world[3];
            std::string type;
            std::size_t depth = 0;
            in >> p[0] >> p[1] >> type >> depth >> local[0] >> local[1] >> local[2] >> world[0] >> world[1] >>
                world[2];
            AcDbObjectId ent;
            double m[4][4];
            std::vector<AcDbObjectId> containers;
            ASSERT_TRUE(kanhost::nested_pick(*db, p, box, ent, m, containers));
            // Type names in the list are plain ASCII, so widening each byte gives the wide-string
            // form.
            EXPECT_EQ(db->objectType(ent), std::wstring(type.begin(), type.end()));
            EXPECT_EQ(containers.size(), depth);
            // Applies the top three rows of m as an affine transform to the local point; the
            // message recomputes the value for the failing row.
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(near(m[i][0] * local[0] + m[i][1] * local[1] + m[i][2] * local[2] + m[i][3], world[i]))
                    << "row " << i << ": " << m[i][0] * local[0] + m[i][1] * local[1] + m[i][2] * local[2] + m[i][3]
                    << " for " << world[i];
            // The bottom row is checked exactly at its first and last entries.
            EXPECT_EQ(m[3][0], 0);
            EXPECT_EQ(m[3][3], 1);
        } else {
            // Any other first word, a blank line included, fails the test.
            ADD_FAILURE() << "unknown check";
        }
    }
}

} // namespace
