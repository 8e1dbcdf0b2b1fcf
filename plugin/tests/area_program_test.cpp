// The area measurements end to end: every area command in every mode run by
// kanhost on the sample floor plan, the new-object dialog answered by the
// script. Each measurement is checked against the plan's geometry computed
// here (the cross product of the corners, polygons with bulged pieces), its
// formula evaluated against its value at the multipliers 1 and 0.001, and
// its hatch read back with ezdxf. The alerts and questions of the error
// paths, and the commands without the catalogue file.
#include "program_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using kanplug_test::number_of;
using kanplug_test::plan_program;
using kanplug_test::shown_value;

const double kPi = std::acos(-1.0);

struct vertex {
    double x, y, bulge;
};

// The area of a closed outline of straight and bulged pieces: the polygon
// of the vertices and, for each arc, the segment between it and its chord,
// added when it bulges out of the polygon and taken off when it bulges in.
double outline_area(const std::vector<vertex>& v)
{
    double twice = 0, segments = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const vertex& a = v[i];
        const vertex& b = v[(i + 1) % v.size()];
        twice += a.x * b.y - b.x * a.y;
        if (a.bulge != 0) {
            const double theta = 4 * std::atan(std::fabs(a.bulge));
            const double chord = std::hypot(b.x - a.x, b.y - a.y);
            const double r = chord / (2 * std::sin(theta / 2));
            segments += (a.bulge > 0 ? 1 : -1) * r * r * (theta - std::sin(theta)) / 2;
        }
    }
    // Counter-clockwise outlines: an arc running counter-clockwise bulges out.
    return twice >= 0 ? twice / 2 + segments : -(twice / 2 + segments);
}

double segment(double r, double degrees)
{
    const double s = degrees * kPi / 180;
    return r * r * (s - std::sin(s)) / 2;
}

// The plan's polylines (see samples/make_plan.py).
const std::vector<vertex> kOuter = {{0, 0, 0}, {12, 0, 0}, {12, 5, 1}, {12, 7, 0}, {12, 8, 0}, {0, 8, -0.25}};
const std::vector<vertex> kCounter = {{0.5, 6, 0}, {2.5, 6, 0.5}, {3.5, 7.5, 0}};
const std::vector<vertex> kBathtub = {{9.5, 0.3, 0}, {11.5, 0.3, 1}, {11.5, 1.1, 0}, {9.5, 1.1, 1}};

struct area_case {
    const char* command;
    std::string input;  // the lines before the dialog
    const char* type;
    double area;       // unsigned, in plan units
    int sign;
    double height;     // 0: none
    double factor = 1;  // of the volume (a cone: 1/3)
    const char* refused = nullptr;  // the alert of an outline not measured
    const char* said = nullptr;     // a line the command prints besides
};

std::vector<area_case> cases()
{
    const double l_shape = 12 * 5 + 5 * 3;
    // Two runs, each on the plan as it is: a pick takes the nearest outline
    // or label box (the later one of a tie), and a measurement's labels
    // and outline lie over the plan. Selections come before anything
    // labelled near them, the largest outlines last; the shapes of free
    // points lie beside the plan.
    return {
        {"TIV_DIM_ARC_ARRAY_P", "pick 4.3636,1.6364\n", "P", segment(0.9, 90), 1, 0},
        {"TIV_DIM_ARC_ARRAY_M", "pick 6.1109,6.7919\n", "P", segment(1.5, 67.3), -1, 0},
        {"TIV_DIM_ARC_ARRAY_P3", "pick 9.5657,6.0657\n", "3D", segment(0.8, 90), 1, 2.1},
        {"TIV_DIM_ARC_ARRAY_M3", "pick 7,0.8\n", "3D", segment(0.8, 180), -1, 0.5},
        {"TIV_DIM_CIRCLE_AREA_P", "pick 10.8,6\n", "P", kPi * 0.09, 1, 0},
        {"TIV_DIM_CIRCLE_AREA_M", "pick 3.1,2.5\n", "P", kPi * 0.36, -1, 0},
        {"TIV_DIM_CIRCLE_AREA_P3", "pick 7.3,1.6\n", "3D", kPi * 0.09, 1, 3},
        {"TIV_DIM_CIRCLE_AREA_M3", "pick 7.3,3.75\n", "3D", kPi * 0.09, -1, 0.75},
        {"TIV_DIM_CIRCLE_AREA_P3S", "pick 4.05,2.5\n", "3D", kPi * 0.0625, 1, 3, 1.0 / 3},
        {"TIV_DIM_CIRCLE_AREA_M3S", "pick 11.45,2\n", "3D", kPi * 0.0625, -1, 0.6, 1.0 / 3},
        // Open: closed when asked ("yes"); the host's area closes it anyway.
        {"TIV_DIM_SELECTED_POLYLINE_M", "pick 1.5,6\nyes\n", "M", outline_area(kCounter), -1, 0},
        // The railing's arc runs 4 cm across the chord that would close it
        // from (4,-0.9) back to (1,-0.4): left open ("no") or not, that
        // outline crosses itself and has no single area.
        {"TIV_DIM_SELECTED_POLYLINE_M3", "pick 2,-0.4\nno\n", "3P", 0, -1, 1.1, 1, "przecina sam siebie"},
        {"TIV_DIM_SELECTED_POLYLINE_P3", "pick 10.5,0.3\n", "3P", outline_area(kBathtub), 1, 0.6},
        // The second run. The three inner walls, closed from (9,8) back to
        // (5,0), as the command line says: that side crosses the middle
        // wall at (7.5,5), and the outline has no single area.
        {"TIV_DIM_SELECTED_AREA_P", "pick 5,2.5\npick 7,5\npick 9,6.5\n\n", "M", 0, 1, 0, 1,
         "przecina sam siebie w punkcie (7.50, 5.00)",
         "Wskazany obrys jest otwarty: zostanie domknięty odcinkiem prostym między jego końcami (5.00, 0.00) i "
         "(9.00, 8.00).\n"},
        {"TIV_DIM_SELECTED_AREA_P3", "pick 10.5,0.3\n\n", "3P", outline_area(kBathtub), 1, 2},
        // The open counter selected alone: closed by the side between its
        // ends, which the command line names.
        {"TIV_DIM_SELECTED_AREA_M3", "pick 1.5,6\n\n", "3P", outline_area(kCounter), -1, 1, 1, nullptr,
         "Wskazany obrys jest otwarty: zostanie domknięty odcinkiem prostym między jego końcami (0.50, 6.00) i "
         "(3.50, 7.50).\n"},
        {"TIV_DIM_SELECTED_POLYLINE_P", "pick 6,8\n", "M", outline_area(kOuter), 1, 0},
        // The measurement just made lies on the outline: the selection
        // takes it, and its own outline.
        {"TIV_DIM_SELECTED_AREA_M", "pick 6,8\n\n", "M", outline_area(kOuter), -1, 0},
        {"TIV_DIM_ARRAY_P", "30,0\n34,3\n", "P", 12, 1, 0},
        {"TIV_DIM_ARRAY_M", "31,5\n33,10\n", "P", 10, -1, 0},
        {"TIV_DIM_ARRAY_P3", "30,12\n32.5,14\n", "3D", 5, 1, 2.7},
        {"TIV_DIM_ARRAY_M3", "35,10\n39,15\n", "3D", 20, -1, 2},
        {"TIV_DIM_TRANG_P", "30,20\n34,20\n30,23\n", "P", 6, 1, 0},
        {"TIV_DIM_TRANG_M", "31,31\n37,32\n33,36\n", "P", (6 * 5 - 1 * 2) / 2.0, -1, 0},
        {"TIV_DIM_TRANG_P3", "40,20\n44,20\n40,23\n", "3D", 6, 1, 2.5},
        {"TIV_DIM_TRANG_M3", "45,20\n49,20\n49,25\n", "3D", 10, -1, 3},
        {"TIV_DIM_AREA_P", "50,0\n62,0\n62,5\n55,5\n55,8\n50,8\n\n", "M", l_shape, 1, 0},
        {"TIV_DIM_AREA_M", "59,15\n62,15\n62,18\n59,18\n\n", "M", 9, -1, 0},
        {"TIV_DIM_AREA_P3", "50,20\n55,20\n55,25\n50,25\n\n", "3P", 25, 1, 2.7},
        {"TIV_DIM_AREA_M3", "59,30\n62,30\n62,32.5\n\n", "3P", 3.75, -1, 1.5},
    };
}

std::string dialog_lines(const std::string& name, const std::string& description, double height)
{
    std::string s = "form Tpmr_nowe\nset p1 \"" + name + "\"\nset p2 \"" + description + "\"\n";
    if (height > 0)
        s += "set p3 \"" + winport::format_general(height) + "\"\n";
    return s + "click Button1\n";
}

// The script of the cases [from, to), saving the drawing as `saved`.
std::string script_of(const std::vector<area_case>& table, std::size_t from, std::size_t to, const std::string& saved)
{
    std::string s;
    for (std::size_t i = from; i < to; ++i)
        s += std::string(table[i].command) + "\n" + table[i].input +
             (table[i].refused ? "ok\n" : dialog_lines(table[i].command, "plan", table[i].height));
    return s + "_SAVEAS " + saved + "\n";
}

const std::size_t kSecondRun = 13;  // the first case of the second run

bool is_volume(const std::string& type) { return type == "3D" || type == "3P"; }

std::string layer_prefix(int sign, bool volume)
{
    return volume ? (sign > 0 ? "pmrlyrp3." : "pmrlyrm3.") : (sign > 0 ? "pmrlyrp." : "pmrlyrm.");
}

// The drawing's unit multiplier and whether it keeps heights constant.
struct unit_setting {
    double multiplier;
    bool heights_constant;
};

class AreaProgram : public ::testing::TestWithParam<unit_setting>, protected plan_program {
protected:
    void SetUp() override { set_up(); }
    void TearDown() override { tear_down(); }

    // The ezdxf listing of the saved drawing (check_area_hatches.py).
    std::string hatches_of(const std::string& drawing)
    {
        std::string cmd = "/usr/bin/python3 '" + here() + "/tests/check_area_hatches.py' '" + dir + "/" + drawing +
                          "' >'" + dir + "/hatches.txt' 2>&1";
        int st = std::system(cmd.c_str());
        std::string listing = kanplug_test::read_file(dir + "/hatches.txt");
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << listing;
        return listing;
    }
};

} // namespace

// A drawing that keeps heights constant takes every height as a real
// length: the shown volume scales like its area. Otherwise a height is in
// drawing units too, and a volume scales by the cube of the multiplier (at
// 0.01, where a volume scaled once more would stand out).
TEST_P(AreaProgram, EveryAreaCommandMeasuresItsShapeOfThePlan)
{
    const double m = GetParam().multiplier;
    const bool heights_constant = GetParam().heights_constant;
    make_plan(m, heights_constant ? 0x20 : 0);
    const auto table = cases();
    std::multimap<std::string, kanplug_test::stored_measurement> found;
    std::string listing, told;
    const std::size_t runs[][2] = {{0, kSecondRun}, {kSecondRun, table.size()}};
    for (const auto& r : runs) {
        const std::string saved = "areas" + std::to_string(r[0]) + ".dxf";
        std::string out;
        ASSERT_EQ(run_script("areas.scr", script_of(table, r[0], r[1], saved), "plan.dxf", out, false), 0) << out;
        told += out;
        found.merge(read_measurements(dir + "/" + saved));
        const std::string hatches = hatches_of(saved);
        EXPECT_EQ(hatches.rfind("audit errors=0 fixes=0\n", 0), 0u) << hatches;
        listing += hatches;
    }
    for (const area_case& c : table) {
        SCOPED_TRACE(c.command);
        if (c.said) {
            EXPECT_NE(told.find(c.said), std::string::npos) << told;
        }
        if (c.refused) {
            EXPECT_EQ(found.count(c.command), 0u);
            EXPECT_NE(told.find(c.refused), std::string::npos) << told;
            continue;
        }
        ASSERT_EQ(found.count(c.command), 1u);
        const kanplug_test::stored_measurement& s = found.find(c.command)->second;
        const kanplug::measurement_record& r = s.record;
        const double h = c.height > 0 ? c.height : 1;
        const double value = c.sign * c.area * h * c.factor;
        EXPECT_EQ(winport::wide_to_utf8(r.type_code), c.type);
        EXPECT_EQ(winport::wide_to_utf8(r.description), "plan");
        EXPECT_NEAR(number_of(r.value), value, 1e-9 * std::max(1.0, std::fabs(value)))
            << winport::wide_to_utf8(r.formula);
        // Rescaling keeps ten decimals of every number it scales.
        const double scale = m * m * (is_volume(c.type) && !heights_constant ? m : 1);
        EXPECT_NEAR(shown_value(r, m), value * scale, 1e-9 * std::max(1.0, std::fabs(value)))
            << winport::wide_to_utf8(r.formula);
        EXPECT_EQ(s.layer.rfind(layer_prefix(c.sign, is_volume(c.type)), 0), 0u) << s.layer;
        // One hatch of the outline, by layer, a minus one turned (an open
        // polyline left open, which keeps its outline open, is the quantity
        // table's).
        const std::string row = std::string("\n") + c.command + "\t" + c.type + "\t" + s.layer + "\tANSI31@" +
                                (c.sign < 0 ? "90" : "0") + "/256/1\tclosed\n";
        EXPECT_NE(listing.find(row), std::string::npos) << row << listing;
    }
}

INSTANTIATE_TEST_SUITE_P(Multipliers, AreaProgram,
                         ::testing::Values(unit_setting{1.0, false}, unit_setting{0.001, true},
                                           unit_setting{0.01, false}),
                         [](const ::testing::TestParamInfo<unit_setting>& i) {
                             return std::string(i.param.multiplier == 1      ? "One"
                                                : i.param.multiplier == 0.01 ? "Hundredth"
                                                                             : "Thousandth") +
                                    (i.param.heights_constant ? "HeightsConstant" : "HeightsScaled");
                         });

namespace {
class AreaPaths : public ::testing::Test, protected plan_program {
protected:
    void SetUp() override
    {
        set_up();
        copy_plan();
    }
    void TearDown() override { tear_down(); }
};
} // namespace

// Zero areas are alerted, a cancelled question or dialog and selected objects
// that form no chain store nothing; the command after them measures.
TEST_F(AreaPaths, ZeroAreasCancelsAndBrokenChainsStoreNothing)
{
    const std::string script =
        "TIV_DIM_ARRAY_P\n2,2\n2,6\nok\n"
        "TIV_DIM_TRANG_M3\n0,0\n4,0\n8,0\nok\n"
        "TIV_DIM_TRANG_P\n1,1\n2,2\n3,3\nok\n"
        "TIV_DIM_AREA_P\n0,0\n4,0\n\nok\n"
        "TIV_DIM_SELECTED_POLYLINE_P\npick 1.5,6\ncancel\n"
        "TIV_DIM_SELECTED_AREA_P\npick 5,2.5\npick 10.5,2.5\n\nok\n"
        "TIV_DIM_CIRCLE_AREA_P\npick 10.8,6\nform Tpmr_nowe\nset p1 \"porzucony\"\nclick Button2\n"
        "TIV_DIM_ARRAY_P\n0,0\n2,2\n" +
        dialog_lines("kwadrat", "", 0) + "_SAVEAS paths.dxf\n";
    std::string out;
    ASSERT_EQ(run_script("paths.scr", script, "plan.dxf", out, false), 0) << out;
    const struct {
        const char* text;
        int times;
    } shown[] = {
        {"Wskazany obszar ma zerową powierzchnię!", 3},
        {"Wskazany obszar ma zerową kubaturę!", 1},
        {"[Niedomknięta polilinia] Wskazana polilinia jest niedomknięta. Czy chcesz ją domknąć?", 1},
        {"Wskazanie elementy nie tworzą ciągłej polilinii", 1},
    };
    for (const auto& s : shown) {
        int times = 0;
        for (std::size_t at = out.find(s.text); at != std::string::npos; at = out.find(s.text, at + 1))
            ++times;
        EXPECT_EQ(times, s.times) << s.text << "\n" << out;
    }
    auto found = read_measurements(dir + "/paths.dxf");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(number_of(found.find("kwadrat")->second.record.value), 4, 1e-9);
}

// Without the catalogue file an area and a cross section are measured, each
// saying once before its dialog that the database cannot be opened.
TEST_F(AreaPaths, WithoutTheCatalogueAreasAndCrossSectionsStillMeasure)
{
    ASSERT_EQ(std::remove((dir + "/stage/Kantemor/parts.fdb").c_str()), 0);
    const std::string no_database = "msgbox ok like \"Nie można otworzyć bazy danych\"\n";
    const std::string script = "TIV_DIM_CIRCLE_AREA_P3\npick 10.8,6\n" + no_database +
                               dialog_lines("słup", "", 2) + "TIV_DIM_POPRZP\n20,0\n25,0\n25,2\n20,2\n\n" +
                               no_database + dialog_lines("wykop", "0+000", 0) +
                               "TIV_DIM_POPRZP\n20,10\n25,10\n25,14\n\n" + no_database +
                               dialog_lines("wykop", "0+010", 0) + "TIV_DIM_POPRZLCZ\nok\n_SAVEAS nocat.dxf\n";
    std::string out;
    ASSERT_EQ(run_script("nocat.scr", script, "plan.dxf", out), 0) << out;
    auto found = read_measurements(dir + "/nocat.dxf");
    ASSERT_EQ(found.count("słup"), 1u);
    EXPECT_NEAR(number_of(found.find("słup")->second.record.value), kPi * 0.09 * 2, 1e-9);
    ASSERT_EQ(found.count("wykop"), 3u);
    double volume = 0;
    for (auto [it, end] = found.equal_range("wykop"); it != end; ++it)
        if (it->second.record.type_code == L"POP")
            volume = number_of(it->second.record.value);
    EXPECT_NEAR(volume, (10 + 10) / 2.0 * 10, 1e-9);
}
