// The length measurements end to end: the sample floor plan measured by the
// main job's script in the kanhost program (the new-object dialog answered
// by the script's form lines), at the unit multipliers 1 and 0.001. Every
// measurement is checked against the plan's geometry computed here, and its
// formula evaluated by the interpreter against its value. The saved drawing
// is read back with ezdxf.
#include "program_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/time.h>
#include <set>
#include <string>
#include <vector>

namespace {

const double kPi = std::acos(-1.0);

// Length of a polyline piece of bulge b over the chord d: the arc of the
// angle 4 atan(b) through both ends (d for a straight piece).
double piece(double b, double d)
{
    if (b == 0)
        return d;
    double angle = 4 * std::atan(std::fabs(b));
    return d * angle / (2 * std::sin(angle / 2));
}
double arc(double radius, double degrees) { return radius * degrees * kPi / 180; }
double circle(double radius) { return 2 * kPi * radius; }

struct expected_measurement {
    const char* name;
    const char* type;
    double length;  // in plan units, unsigned
    int sign;
    double height;  // 0: none
    int references = 1;
};

// What the main job's script measures on plan.dxf (see make_plan.py).
std::vector<expected_measurement> expected()
{
    const double outer = 12 + 5 + piece(1, 2) + 1 + 12 + piece(-0.25, 8);
    const double counter = 2 + piece(0.5, std::hypot(1, 1.5));
    const double bathtub = 2 + piece(1, 0.8) + 2 + piece(1, 0.8);
    const double railing = 2 + piece(0.3, std::hypot(1, 0.5));
    const double shelf = 2.6 + piece(std::tan(kPi / 8), std::hypot(0.6, 0.6));
    return {
        {"TIV_DIM_ARC_P", "L", arc(0.9, 90), 1, 0},
        {"TIV_DIM_ARC_M", "L", arc(1.5, 67.3), -1, 0},
        {"TIV_DIM_ARC_P3", "P", arc(0.8, 90), 1, 2.1},
        {"TIV_DIM_ARC_M3", "P", arc(0.8, 90), -1, 2.0},
        {"TIV_DIM_CIRCLE_P", "L", circle(0.3), 1, 0},
        {"TIV_DIM_CIRCLE_M", "L", circle(0.6), -1, 0},
        {"TIV_DIM_CIRCLE_P3", "P", circle(0.3), 1, 3},
        {"TIV_DIM_CIRCLE_M3", "P", circle(0.3), -1, 0.75},
        // A cone's lateral surface: pi r times its slant height.
        {"TIV_DIM_CIRCLE_P3S", "P", kPi * 0.25, 1, std::hypot(0.4, 0.25)},
        {"TIV_DIM_CIRCLE_M3S", "P", kPi * 0.25, -1, std::hypot(0.6, 0.25)},
        {"TIV_DIM_POLYLINE_P", "L", outer, 1, 0},
        {"TIV_DIM_POLYLINE_M", "L", counter, -1, 0},
        {"TIV_DIM_POLYLINE_P3", "P", bathtub, 1, 0.6},
        {"TIV_DIM_POLYLINE_M3", "P", railing, -1, 1.1},
        {"TIV_DIM_SELECTED_P", "L", 5 + 4 + 3, 1, 0},
        {"TIV_DIM_SELECTED_M", "L", 3, -1, 0},
        // These two select the measurements of the two before.
        {"TIV_DIM_SELECTED_P3", "P", 5 + 4 + 3, 1, 2.6},
        {"TIV_DIM_SELECTED_M3", "P", 3, -1, 2.6},
        {"tiv_dim_length", "L", 3.6 + arc(0.8, 180) + shelf, 1, 0},
        {"tiv_dim_length_m", "L", 2.7, -1, 0},
        {"TIV_DIM_LINE_PP", "LPP", 2.5 + 3 - 1, 1, 0, 2},
        {"TIV_DIM_LINE_P", "L", 12 + 5, 1, 0},
        {"TIV_DIM_LINE_M", "L", 8, -1, 0},
        {"TIV_DIM_LINE_P3", "P", 5, 1, 2.7},
        {"TIV_DIM_LINE_M3", "P", 3 + 3, -1, 2.5},
    };
}

class LengthProgram : public ::testing::TestWithParam<double>, protected kanplug_test::plan_program {
protected:
    void SetUp() override { set_up(); }
    void TearDown() override { tear_down(); }
};

using kanplug_test::number_of;
using kanplug_test::plan_program;

} // namespace

TEST_P(LengthProgram, EveryLengthCommandStoresItsMeasurementOfThePlan)
{
    const double m = GetParam();
    make_plan(m);
    std::string out;
    ASSERT_EQ(run(plan_program::here() + "/samples/demo.scr", "plan.dxf", out), 0) << out;
    auto found = read_measurements(dir + "/demo-out.dxf");
    const auto table = expected();
    // The main job measures areas too; their tests are their own.
    for (const expected_measurement& e : table) {
        SCOPED_TRACE(e.name);
        auto range = found.equal_range(e.name);
        ASSERT_EQ(static_cast<int>(std::distance(range.first, range.second)), e.references);
        const double h = e.height > 0 ? e.height : 1;
        const double value = e.sign * e.length * h;
        const bool is_area = std::string(e.type) == "P";
        // Lengths scale by the multiplier, heights too (not constant here),
        // a typed length not at all.
        const double real = std::string(e.type) == "LPP" ? value : is_area ? value * m * m : value * m;
        for (auto it = range.first; it != range.second; ++it) {
            const kanplug::measurement_record& r = it->second.record;
            EXPECT_EQ(winport::wide_to_utf8(r.type_code), e.type);
            EXPECT_NEAR(number_of(r.value), value, 1e-9) << winport::wide_to_utf8(r.formula);
            double shown = 0;
            kanplug::evaluate_formula_value(r.formula, r.type_code, m, shown);
            EXPECT_NEAR(shown, real, 1e-9 * std::max(1.0, std::fabs(real))) << winport::wide_to_utf8(r.formula);
            EXPECT_NEAR(shown, number_of(r.value) * kanplug::value_unit_factor(r.type_code, m),
                        1e-9 * std::max(1.0, std::fabs(real)));
            // The layer of the mode: linear plus or minus, volume with a height.
            std::string prefix = e.sign > 0 ? (is_area ? "pmrlyrp3." : "pmrlyrpl.")
                                            : (is_area ? "pmrlyrm3." : "pmrlyrml.");
            EXPECT_EQ(it->second.layer.rfind(prefix, 0), 0u) << it->second.layer;
            EXPECT_EQ(winport::wide_to_utf8(r.description), "plan");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Multipliers, LengthProgram, ::testing::Values(1.0, 0.001));

namespace {
class MainJob : public ::testing::Test {
protected:
    void SetUp() override { fixture.set_up(); }
    void TearDown() override { fixture.tear_down(); }
    plan_program fixture;
};
} // namespace

// The main job as scripts/demo runs it: the shipped plan as it is, then the
// saved drawing read by another program.
TEST_F(MainJob, SavedDrawingReadsBackInEzdxfWithACleanAudit)
{
    const std::string& dir = fixture.dir;
    fixture.copy_plan();
    std::string out;
    ASSERT_EQ(fixture.run(plan_program::here() + "/samples/demo.scr", "plan.dxf", out), 0) << out;
    std::string cmd = "/usr/bin/python3 '" + plan_program::here() + "/samples/show_measurements.py' '" + dir +
                      "/demo-out.dxf' >'" + dir + "/ezdxf.txt' 2>&1";
    int st = std::system(cmd.c_str());
    std::string listing = kanplug_test::read_file(dir + "/ezdxf.txt");
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << listing;
    EXPECT_EQ(listing.rfind("audit errors=0 fixes=0\n", 0), 0u) << listing;

    auto found = fixture.read_measurements(dir + "/demo-out.dxf");
    ASSERT_FALSE(found.empty());
    for (const auto& [name, s] : found) {
        // name, type, formula and value as the host read them
        std::string row = name + "\t" + winport::wide_to_utf8(s.record.type_code) + "\t" +
                          winport::wide_to_utf8(s.record.formula) + "\t" + winport::wide_to_utf8(s.record.value) +
                          "\t";
        EXPECT_NE(listing.find("\n" + row), std::string::npos) << row << "\n" << listing;
    }
    // The script makes two lists and switches between them: the arcs go
    // into the first, every measurement from the circles on into the second.
    EXPECT_NE(listing.find("\nlists Parter|Piętro active=Piętro\n"), std::string::npos) << listing;
    for (const auto& [name, s] : found) {
        const bool arc = name.rfind("TIV_DIM_ARC_", 0) == 0;
        EXPECT_EQ(winport::wide_to_utf8(s.record.list_name), arc ? "Parter" : "Piętro") << name;
    }
    // Each measurement's note (the typed lengths share one).
    for (const char* key : {"-TIV_DIM_LINE_PP-plan-Piętro groups=", "note pmr_ntk"})
        EXPECT_NE(listing.find(key), std::string::npos) << key << "\n" << listing;

    // The active list exported: the take-off file as the estimating program
    // reads it, the workbook as a spreadsheet reads it; the trench's volume
    // between its two cross sections is the last item of both.
    cmd = "/usr/bin/python3 '" + plan_program::here() + "/samples/show_export.py' '" + dir + "/demo-out.tvx' '" +
          dir + "/demo-out.xls' >'" + dir + "/export.txt' 2>&1";
    st = std::system(cmd.c_str());
    std::string exported = kanplug_test::read_file(dir + "/export.txt");
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << exported;
    for (const char* line : {"#v 1.1\n", "\n|wykop|0+000 - 0+012.5|(3.00+3.75)/2.00*12.50|42.19|||m3\n",
                             "\twykop\t0+000 - 0+012.5\t(3,00+3,75)/2,00*12,50\t42.19\tm³\n"})
        EXPECT_NE(exported.find(line), std::string::npos) << line << "\n" << exported;
    EXPECT_EQ(exported.find("TIV_DIM_ARC_"), std::string::npos) << "the arcs are in the other list";
}

// The main job after a script that changed the plan and ended unsaved (its
// recovery file is newer than the plan): nothing asks, the file is named
// and kept, and the take-off stores what the first run stored.
TEST_F(MainJob, RunsAsAtFirstAfterAScriptThatEndedUnsaved)
{
    const std::string& dir = fixture.dir;
    fixture.copy_plan();
    struct timeval past[2];
    gettimeofday(&past[0], nullptr);
    past[0].tv_sec -= 3600;
    past[1] = past[0];
    ASSERT_EQ(utimes((dir + "/plan.dxf").c_str(), past), 0);
    const std::string demo = plan_program::here() + "/samples/demo.scr";
    std::string out;
    ASSERT_EQ(fixture.run(demo, "plan.dxf", out), 0) << out;
    const auto first = fixture.read_measurements(dir + "/demo-out.dxf");
    ASSERT_FALSE(first.empty());
    for (const char* made : {"/demo-out.dxf", "/demo-out.xls", "/demo-out.tvx"})
        std::remove((dir + made).c_str());
    kanhost::reset_host();
    ASSERT_EQ(fixture.run_script("unsaved.scr", "_LINE\n0,0\n1,1\n\n", "plan.dxf", out), 0) << out;
    ASSERT_NE(out.find("were not saved (the input ended)"), std::string::npos) << out;
    ASSERT_EQ(fixture.run(demo, "plan.dxf", out), 0) << out;
    EXPECT_NE(out.find("is newer than the drawing plan.dxf"), std::string::npos) << out;
    const auto again = fixture.read_measurements(dir + "/demo-out.dxf");
    ASSERT_EQ(again.size(), first.size());
    for (auto a = first.begin(), b = again.begin(); a != first.end(); ++a, ++b) {
        EXPECT_EQ(a->first, b->first);
        EXPECT_EQ(winport::wide_to_utf8(a->second.record.formula), winport::wide_to_utf8(b->second.record.formula));
    }
}

// A selection that gives no piece (a typed-length measurement begins with
// its cross, not with an outline) ends the command with a message and
// stores nothing.
TEST_F(MainJob, SelectionWithoutPiecesEndsWithAMessage)
{
    const std::string& dir = fixture.dir;
    fixture.copy_plan();
    std::string out;
    ASSERT_EQ(fixture.run(plan_program::here() + "/samples/demo.scr", "plan.dxf", out), 0) << out;
    const auto before = fixture.read_measurements(dir + "/demo-out.dxf");
    kanhost::reset_host();
    kanplug_test::write_file(dir + "/none.scr", "TIV_DIM_SELECTED_P\npick 2,4\n\nok\n_SAVEAS none.dxf\n");
    ASSERT_EQ(fixture.run("none.scr", "demo-out.dxf", out, false), 0) << out;
    EXPECT_NE(out.find("Wskazane obiekty nie zawierają odcinków do zmierzenia!"), std::string::npos) << out;
    EXPECT_EQ(fixture.read_measurements(dir + "/none.dxf").size(), before.size());
}

// A pick of another kind of object at the arc's and the circle's prompts
// says what it is not and asks again, in the session's language.
TEST_F(MainJob, APickOfTheWrongKindSaysWhyAndAsksAgain)
{
    const std::string& dir = fixture.dir;
    fixture.copy_plan();
    const std::string script = "TIV_DIM_CIRCLE_P\npick 1.5,6\npick 10.8,6\nform Tpmr_nowe\nset p1 \"słup\"\n"
                               "click Button1\nTIV_DIM_ARC_P\npick 10.8,6\n<esc>\n_SAVEAS w.dxf\n";
    struct Row {
        const char* lang;
        const char* not_circle;
        const char* not_arc;
    };
    for (const Row& r : {Row{"pl", "Wybrany obiekt nie jest kołem", "Wybrany obiekt nie jest łukiem"},
                         Row{"en", "The chosen object is not a circle", "The chosen object is not an arc"}}) {
        SCOPED_TRACE(r.lang);
        kanhost::reset_host();
        ASSERT_EQ(std::system(("mkdir -p '" + dir + "/config/Kantemor'").c_str()), 0);
        kanplug_test::write_file(dir + "/config/Kantemor/Kantemor.ini", std::string("[VIVOVUVEV]\nlang=") + r.lang + "\n");
        std::string out;
        ASSERT_EQ(fixture.run_script("w.scr", script, "plan.dxf", out, false), 0) << out;
        EXPECT_NE(out.find(r.not_circle), std::string::npos) << out;
        EXPECT_NE(out.find(r.not_arc), std::string::npos) << out;
        EXPECT_EQ(fixture.read_measurements(dir + "/w.dxf").count("słup"), 1u);
    }
}

// The dialog cancelled stores nothing; a height of 0 is refused with the
// dialog shown again, and the next run of the command offers the height
// given then with the name typed before.
TEST_F(MainJob, CancelledDialogAndHeightOfZero)
{
    const std::string& dir = fixture.dir;
    fixture.copy_plan();
    kanplug_test::write_file(dir + "/h.scr",
                             "TIV_DIM_CIRCLE_P\npick 10.8,6\nform Tpmr_nowe\nset p1 \"porzucony\"\nclick Button2\n"
                             "TIV_DIM_LINE_P3\n0,0\n4,0\n\nform Tpmr_nowe\nset p1 \"ściana\"\nset p3 \"0\"\n"
                             "click Button1\nOK\nform Tpmr_nowe\nexpect-text p3 \"0\"\nset p3 \"1\"\nclick Button1\n"
                             "TIV_DIM_LINE_P3\n0,8\n0,5\n\nform Tpmr_nowe\nexpect-text p1 \"ściana\"\n"
                             "expect-text p3 \"1\"\nclick Button1\n_SAVEAS h.dxf\n");
    std::string out;
    ASSERT_EQ(fixture.run("h.scr", "plan.dxf", out, false), 0) << out;
    EXPECT_NE(out.find("Wartość w polu \"Wysokość\" musi być większa od 0."), std::string::npos) << out;
    auto found = fixture.read_measurements(dir + "/h.dxf");
    EXPECT_EQ(found.count("porzucony"), 0u);
    ASSERT_EQ(found.count("ściana"), 2u);
    std::vector<double> values;
    for (auto [it, end] = found.equal_range("ściana"); it != end; ++it)
        values.push_back(number_of(it->second.record.value));
    std::sort(values.begin(), values.end());
    EXPECT_NEAR(values[0], 3, 1e-9);
    EXPECT_NEAR(values[1], 4, 1e-9);
}

// Every number field of the measuring commands given a whole text by the
// script's "set", as a paste gives it: the measurement stores the number
// the field shows, or the text is refused in words naming the field and
// the dialog comes again with the text, where it is given up.
TEST_F(MainJob, EveryNumberFieldStoresTheNumberItShowsOrRefusesTheText)
{
    struct command_of {
        const char* input;  // the command and its points
        double quantity;    // what a field's number multiplies
    };
    const command_of typed_length{"TIV_DIM_LINE_PP\n2,4\n10,5.2\n\n", 1};
    const command_of line_height{"TIV_DIM_LINE_P3\n0,0\n4,0\n\n", 4};
    const command_of area_height{"TIV_DIM_ARRAY_P3\n30,12\n32.5,14\n", 2.5 * 2};
    const command_of wall{"TIV_DIM_WALL_P\n0,0\n5,0\n\n", 5};
    const command_of flights{"TIV_DIM_BIEG_RECT\n0,0\n2,1\n", 2};
    const double refused = std::nan("");
    const struct {
        const command_of& command;
        const char* text;
        double number;        // NaN: refused
        const char* said;     // part of the refusal
    } cases[] = {
        {typed_length, "2*3", refused, "W polu \"Długość\" należy podać liczbę albo sumę liczb"},
        {typed_length, "10/2", refused, "W polu \"Długość\""},
        {typed_length, "1/0", refused, "W polu \"Długość\""},
        {typed_length, "1e308+1e308", refused, "W polu \"Długość\""},
        {typed_length, "2,5 + 3 - 1", 4.5, nullptr},
        {typed_length, "1 000,5", 1000.5, nullptr},
        {line_height, "1 000,5", 1000.5, nullptr},
        {line_height, "abc", refused, "W polu \"Wysokość\" należy podać liczbę"},
        {line_height, "-2,5", refused, "Wartość w polu \"Wysokość\" musi być większa od 0."},
        {line_height, "2,5abc", refused, "W polu \"Wysokość\" należy podać liczbę"},
        {area_height, "1 000,5", 1000.5, nullptr},
        {area_height, "1\u00a0000,5", 1000.5, nullptr},
        {area_height, "0", refused, "Wartość w polu \"Wysokość\" musi być większa od 0."},
        {area_height, "2,5", 2.5, nullptr},
        {wall, "1 000,5", 1000.5, nullptr},
        {wall, "2 700", 2700, nullptr},
        {wall, "1 2 3", refused, "W polu \"Średnia wysokość\" należy podać liczbę albo sumę liczb"},
        {wall, "1 + 0,5", 1.5, nullptr},
        {flights, "1 000", 1000, nullptr},
        {flights, "abc", refused, "W polu \"Liczba biegów\" należy podać liczbę całkowitą większą od 0"},
        {flights, "-3", refused, "W polu \"Liczba biegów\""},
        {flights, "2,5", refused, "W polu \"Liczba biegów\""},
        {flights, "3", 3, nullptr},
    };
    const std::string& dir = fixture.dir;
    fixture.copy_plan();
    std::string script;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        script += std::string(c.command.input) + "form Tpmr_nowe\nset p1 \"c" + std::to_string(i) +
                  "\"\nset p3 \"" + c.text + "\"\nclick Button1\n";
        // The dialog shows the text again, a decimal field's comma as a point.
        std::string shown = c.text;
        if (&c.command != &flights)
            std::replace(shown.begin(), shown.end(), ',', '.');
        if (std::isnan(c.number))
            script += "OK\nform Tpmr_nowe\nexpect-text p3 \"" + shown + "\"\nclick Button2\n";
    }
    kanplug_test::write_file(dir + "/t.scr", script + "_SAVEAS t.dxf\n");
    std::string out;
    ASSERT_EQ(fixture.run("t.scr", "plan.dxf", out, false), 0) << out;
    auto found = fixture.read_measurements(dir + "/t.dxf");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::string(c.command.input).substr(0, 16) + " " + c.text);
        const std::string name = "c" + std::to_string(i);
        if (std::isnan(c.number)) {
            EXPECT_EQ(found.count(name), 0u);
            EXPECT_NE(out.find(c.said), std::string::npos);
            continue;
        }
        const auto at = found.find(name);
        ASSERT_NE(at, found.end());
        EXPECT_NEAR(number_of(at->second.record.value), c.command.quantity * c.number,
                    1e-9 * c.command.quantity * c.number);
        // The formula gives the value the measurement shows.
        double shown = 0;
        kanplug::evaluate_formula_value(at->second.record.formula, at->second.record.type_code, 1, shown);
        EXPECT_NEAR(shown, c.command.quantity * c.number, 1e-9 * c.command.quantity * c.number)
            << winport::wide_to_utf8(at->second.record.formula);
    }
}

// Without the catalogue file the commands still measure: each says once,
// before its dialog, that the database cannot be opened (a second message
// box would find no script line to answer it and fail the run).
TEST_F(MainJob, WithoutTheCatalogueTheCommandsStillMeasure)
{
    const std::string& dir = fixture.dir;
    ASSERT_EQ(std::remove((dir + "/stage/Kantemor/parts.fdb").c_str()), 0);
    fixture.copy_plan();
    kanplug_test::write_file(dir + "/nocat.scr",
                             "TIV_DIM_CIRCLE_P\npick 10.8,6\n"
                             "msgbox ok like \"Nie można otworzyć bazy danych\"\n"
                             "form Tpmr_nowe\nset p1 \"słup\"\nclick Button1\n"
                             "TIV_DIM_LINE_P\n0,0\n4,0\n\n"
                             "msgbox ok like \"Nie można otworzyć bazy danych\"\n"
                             "form Tpmr_nowe\nset p1 \"ściana\"\nclick Button1\n_SAVEAS nocat.dxf\n");
    std::string out;
    ASSERT_EQ(fixture.run("nocat.scr", "plan.dxf", out), 0) << out;
    auto found = fixture.read_measurements(dir + "/nocat.dxf");
    EXPECT_EQ(found.count("słup"), 1u);
    ASSERT_EQ(found.count("ściana"), 1u);
    EXPECT_NEAR(number_of(found.find("ściana")->second.record.value), 4, 1e-9);
}

// An English session speaks English at every point of a chain: the prompt
// of each point, and the keyword it shows ("Undo") is one it takes; the
// Polish word stays taken. The sample take-off runs in English as in
// Polish and saves the same measurements.
TEST_F(MainJob, AnEnglishSessionPromptsAndTakesItsOwnKeywords)
{
    const std::string& dir = fixture.dir;
    fixture.copy_plan();
    std::string out;
    ASSERT_EQ(fixture.run(plan_program::here() + "/samples/demo.scr", "plan.dxf", out), 0) << out;
    const auto polish = fixture.read_measurements(dir + "/demo-out.dxf");
    ASSERT_FALSE(polish.empty());
    std::remove((dir + "/demo-out.dxf").c_str());
    std::remove((dir + "/demo-out.xls").c_str());
    std::remove((dir + "/demo-out.tvx").c_str());
    kanhost::reset_host();

    ASSERT_EQ(std::system(("mkdir -p '" + dir + "/config/Kantemor'").c_str()), 0);
    kanplug_test::write_file(dir + "/config/Kantemor/Kantemor.ini", "[VIVOVUVEV]\nlang=en\n");
    ASSERT_EQ(fixture.run(plan_program::here() + "/samples/demo.scr", "plan.dxf", out), 0) << out;
    const auto english = fixture.read_measurements(dir + "/demo-out.dxf");
    std::multiset<std::string> polish_names, english_names;
    for (const auto& m : polish)
        polish_names.insert(m.first);
    for (const auto& m : english)
        english_names.insert(m.first);
    EXPECT_EQ(english_names, polish_names);

    kanhost::reset_host();
    ASSERT_EQ(fixture.run_script("undo.scr",
                                 "TIV_DIM_LINE_P\n0,0\n4,0\n4,3\nUndo\n\n"
                                 "form Tpmr_nowe\nset p1 \"undone\"\nclick Button1\n"
                                 "TIV_DIM_LINE_P\n0,0\n4,0\n4,3\nCofnij\n\n"
                                 "form Tpmr_nowe\nset p1 \"cofnięte\"\nclick Button1\n"
                                 "_SAVEAS undo.dxf\n",
                                 "plan.dxf", out, false),
              0)
        << out;
    EXPECT_NE(out.find("Undo/<Next point>:"), std::string::npos) << out;
    EXPECT_EQ(out.find("Następny"), std::string::npos) << out;
    EXPECT_EQ(out.find("Cofnij/"), std::string::npos) << out;
    const auto undone = fixture.read_measurements(dir + "/undo.dxf");
    for (const char* name : {"undone", "cofnięte"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(undone.count(name), 1u) << out;
        EXPECT_NEAR(number_of(undone.find(name)->second.record.value), 4, 1e-9);
    }
}
