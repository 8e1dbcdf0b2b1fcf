// Walls, stairs, counts, openings, copying and the offset chain end to end:
// a script of the kanhost program measures on the sample plan (the
// new-object and openings dialogs answered by the script's form lines) at
// the unit multipliers 1 and 0.001, with and without rescaled heights. Every
// measurement is checked against geometry worked out here, its formula
// evaluated against its value, and the saved drawing read back with ezdxf.
#include "model/dimension_check.h"
#include "model/measurement.h"
#include "lists/notes.h"
#include "spine/settings.h"
#include "test_support.h"
#include "spine/units_record.h"

#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"
#include "winport/cp1250.h"
#include "winport/numbers.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

// The folder the tests run in (the plug-in's source folder).
std::string here()
{
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
}

double number_of(const std::wstring& text)
{
    std::wstring t = !text.empty() && text[0] == L'@' ? text.substr(1) : text;
    return winport::parse_number(std::wstring_view(t)).value_or(std::nan(""));
}

struct stored {
    kanplug::measurement_record record;
    std::string layer;
    double x = 0, y = 0;
    std::string note_key;
};

struct polyline {
    std::string layer;
    std::vector<std::pair<double, double>> points;
};

// A copy of the installation, the plan with its units record, and runs of
// kanhost over it.
class Session {
public:
    Session() : dir(kanplug_test::make_temp_dir("kanplug_walls"))
    {
        std::string copy = "cp -r '" KANPLUG_STAGE_DIR "' '" + dir + "/stage'";
        EXPECT_EQ(std::system(copy.c_str()), 0);
    }
    ~Session()
    {
        kanhost::reset_host();
        kanplug_test::remove_tree(dir);
    }

    void make_plan(double multiplier, bool heights_constant, const wchar_t* unit = nullptr)
    {
        kanhost::reset_host();
        kanplug::reset_settings();
        std::wstring error;
        AcApDocument* doc = kanhost::open_document(here() + "/samples/plan.dxf", &error);
        ASSERT_NE(doc, nullptr) << winport::wide_to_utf8(error);
        kanplug::units_record units;
        kanplug::read_units_record(units);
        units.multiplier = multiplier;
        units.last_check_date = kanplug::dimension_check_date();
        if (heights_constant)
            units.format_flags |= 32;
        if (unit)
            units.unit_name = unit;
        ASSERT_EQ(kanplug::write_units_record(units), 0);
        ASSERT_TRUE(kanhost::save_document(doc, dir + "/plan.dxf", &error)) << winport::wide_to_utf8(error);
        kanhost::reset_host();
    }

    int run(const std::string& script, std::string& out)
    {
        kanplug_test::write_file(dir + "/run.scr", script);
        std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' '" + dir +
                          "/stage/kanhost' --load kanplug --script run.scr plan.dxf >out.txt 2>&1";
        int st = std::system(cmd.c_str());
        out = kanplug_test::read_file(dir + "/out.txt");
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

    std::multimap<std::string, stored> measurements(std::vector<polyline>* polylines = nullptr)
    {
        std::multimap<std::string, stored> found;
        kanhost::reset_host();
        std::wstring error;
        if (!kanhost::open_document(dir + "/out.dxf", &error)) {
            ADD_FAILURE() << winport::wide_to_utf8(error);
            return found;
        }
        for_each_entity(L"INSERT", [&](const ads_name ent, const resbuf* data) {
            stored s;
            if (kanplug::read_measurement_record(s.record, ent) != RTNORM || s.record.value.empty())
                return;
            for (const resbuf* rb = data; rb; rb = rb->rbnext) {
                if (rb->restype == 8)
                    s.layer = winport::wide_to_utf8(rb->resval.rstring);
                if (rb->restype == 10)
                    s.x = rb->resval.rpoint[0], s.y = rb->resval.rpoint[1];
            }
            std::wstring key;
            kanplug::note_key_of_measurement(ent, key);
            s.note_key = winport::wide_to_utf8(key);
            found.emplace(winport::wide_to_utf8(s.record.name), s);
        });
        if (polylines)
            for_each_entity(L"LWPOLYLINE", [&](const ads_name, const resbuf* data) {
                polyline p;
                for (const resbuf* rb = data; rb; rb = rb->rbnext) {
                    if (rb->restype == 8)
                        p.layer = winport::wide_to_utf8(rb->resval.rstring);
                    if (rb->restype == 10)
                        p.points.emplace_back(rb->resval.rpoint[0], rb->resval.rpoint[1]);
                }
                polylines->push_back(p);
            });
        return found;
    }

    // The audit and the listing of the saved drawing by ezdxf.
    std::string ezdxf_listing()
    {
        std::string cmd = "/usr/bin/python3 '" + here() + "/samples/show_measurements.py' '" + dir +
                          "/out.dxf' >'" + dir + "/ezdxf.txt' 2>&1";
        int st = std::system(cmd.c_str());
        std::string listing = kanplug_test::read_file(dir + "/ezdxf.txt");
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << listing;
        return listing;
    }

    std::string dir;

private:
    template <class Visit>
    void for_each_entity(const wchar_t* type, Visit visit)
    {
        resbuf* filter = acutBuildList(RTDXF0, type, 0);
        ads_name ss;
        int rc = acedSSGet(L"X", nullptr, nullptr, filter, ss);
        acutRelRb(filter);
        if (rc != RTNORM)
            return;
        std::int32_t n = 0;
        acedSSLength(ss, &n);
        for (std::int32_t i = 0; i < n; ++i) {
            ads_name ent;
            acedSSName(ss, i, ent);
            resbuf* data = acdbEntGet(ent);
            visit(ent, data);
            acutRelRb(data);
        }
        acedSSFree(ss);
    }
};

// One new-object dialog confirmed with name, description and the rows given.
std::string new_object(const std::string& name, const std::vector<std::string>& rows = {})
{
    std::string s = "form Tpmr_nowe\nset p1 \"" + name + "\"\nset p2 \"plan\"\n";
    for (std::size_t i = 0; i < rows.size(); ++i)
        s += "set p" + std::to_string(i + 3) + " \"" + rows[i] + "\"\n";
    return s + "click Button1\n";
}

// Everything the commands are asked in one run. Points are chosen off the
// plan's walls where objects are picked.
std::string measuring_script()
{
    return "TIV_DIM_WALL_P\n0,0\n5,0\n5,3\n\n" + new_object("ściana", {"1 + 0,5"}) +
           "TIV_DIM_WALL_M\n0,0\n5,0\n\n" + new_object("ściana minus", {"2.5"}) +
           "TIV_DIM_WALL2_P\n0,0\n4,0\n" + new_object("szczyt", {"2", "0"}) +
           // both heights 0: refused, the dialog shown again with them, given up
           "TIV_DIM_WALL2_M\n0,0\n0,2\n" + new_object("zero", {"0", "0"}) +
           "ok\nform Tpmr_nowe\nexpect-text p3 \"0\"\nexpect-text p4 \"0\"\nclick Button2\n"
           "TIV_DIM_WALL2_M\n0,0\n0,2\n" + new_object("szczyt minus", {"3", "1"}) +
           // a count of 0: refused, the dialog shown again, the count given
           "TIV_DIM_SPOCZ_RECT\n0,0\n3,2\n" + new_object("spocznik", {"0"}) +
           "ok\nform Tpmr_nowe\nexpect-text p1 \"spocznik\"\nset p3 \"1\"\nclick Button1\n"
           // the count offered as given before
           "TIV_DIM_SPOCZ_RECT\n0,0\n1,1\nform Tpmr_nowe\nexpect-text p3 \"1\"\nset p1 \"spocznik 2\"\n"
           "click Button1\n"
           "TIV_DIM_BIEG_RECT\n0,0\n2,1\n" + new_object("bieg", {"3"}) +
           "TIV_DIM_BIEG\n0,0\n4,0\n4,3\n\n" + new_object("bieg wielokąt", {"2"}) +
           "TIV_DIM_SPOCZ\n0,0\n2,0\n2,2\n0,2\n\n" + new_object("spocznik wielokąt", {"1"}) +
           "TIV_DIM_BIEG\n0,0\n4,0\n\nok\n"
           "TIV_DIM_POINT\n30,1\n31,1\n32,1\n33,1\n\n" + new_object("gniazdo") +
           // a door with the values of the loaded plug-in
           "TIV_DIM_DOOR\n40,10\n40.9,10\nform TfrmWneki\nexpect-index grpType 1\n"
           "expect-text edtHeight \"2,1\"\nexpect-checked cbxDown off\nexpect-text edtDown \"0,3\"\n"
           "expect-enabled edtDown off\nset edtName \"drzwi\"\nset edtDescription \"plan\"\nclick btnOK\n"
           // a window: its own height, the door's name offered, the sill ticked
           "TIV_DIM_WINDOW\n50,10\n51.2,10\nform TfrmWneki\nexpect-index grpType 0\n"
           "expect-text edtHeight \"1,6\"\nexpect-text edtName \"drzwi\"\ncheck cbxDown on\n"
           "set edtDown \"0,1\"\nset edtName \"okno\"\nclick btnOK\n"
           // cancelled: nothing
           "TIV_DIM_WINDOW\n60,10\n61,10\nform TfrmWneki\nset edtName \"porzucone\"\nclick btnCancel\n"
           // the door copied twice by vectors from its insertion point
           "_SELECT\npick 40.45,10\n\nTIV_CPY\n40,15\n43,10\n\n"
           // the offset chain, then again with the distance kept
           "tiv_move\n20,0\n25,0\n\n22,1\n0.5\n"
           "tiv_move\n20,-4\n25,-4\n\n22,-5\n\n"
           "_SAVEAS out.dxf\n";
}

struct expected_measurement {
    const char* name;
    const char* type;
    const char* formula;
    double value;
    int factor_power;     // of the displayed value
    const char* layer_prefix;
    int references = 1;
    // A wall in a drawing that rescales its heights: the typed heights are
    // drawing units, unmarked, and the face scales as an area.
    const char* rescaled_formula = nullptr;
};

const std::vector<expected_measurement>& expected()
{
    static const std::vector<expected_measurement> table = {
        {"ściana", "S", "(5.0000000000+3.0000000000)*(@1+@0.5)", 12, 1, "pmrlyrp.", 1,
         "(5.0000000000+3.0000000000)*(1+0.5)"},
        {"ściana minus", "S", "-(5.0000000000)*(@2.5)", -12.5, 1, "pmrlyrm.", 1, "-(5.0000000000)*(2.5)"},
        {"szczyt", "S", "4.0000000000*((@2)+(@0))/@2", 4, 1, "pmrlyrp.", 1, "4.0000000000*((2)+(0))/@2"},
        {"szczyt minus", "S", "-2.0000000000*((@3)+(@1))/@2", -4, 1, "pmrlyrm.", 1,
         "-2.0000000000*((3)+(1))/@2"},
        {"spocznik", "SPOCZ", "6.0000000000*@1", 6, 2, "pmrlyrp."},
        {"spocznik 2", "SPOCZ", "1.0000000000*@1", 1, 2, "pmrlyrp."},
        {"bieg", "BIEG", "2.0000000000*@3", 6, 2, "pmrlyrp."},
        {"bieg wielokąt", "BIEG", "6.0000000000*@2", 12, 2, "pmrlyrp."},
        {"spocznik wielokąt", "SPOCZ", "4.0000000000*@1", 4, 2, "pmrlyrp."},
        {"gniazdo", "W", "1", 1, 0, "pmrlyrpl.", 4},
        {"drzwi", "P", "0.3000000000*0.9000000000+0.3000000000*2.1000000000+0.3000000000*2.1000000000", 1.53, 2,
         "pmrlyrpl.", 3},
        {"okno", "P",
         "0.3000000000*1.2000000000+0.3000000000*1.6000000000+0.1000000000*1.2000000000+0.3000000000*1.6000000000",
         0.3 * 1.2 + 0.1 * 1.2 + 0.6 * 1.6, 2, "pmrlyrpl."},
    };
    return table;
}

struct run_case {
    double multiplier;
    bool heights_constant;
};

class WallProgram : public ::testing::TestWithParam<run_case> {};

} // namespace

TEST_P(WallProgram, EveryCommandStoresItsMeasurementOfThePlan)
{
    const run_case c = GetParam();
    Session session;
    session.make_plan(c.multiplier, c.heights_constant);
    std::string out;
    ASSERT_EQ(session.run(measuring_script(), out), 0) << out;
    std::vector<polyline> polylines;
    auto found = session.measurements(&polylines);
    std::size_t total = 0;
    for (const expected_measurement& e : expected()) {
        SCOPED_TRACE(e.name);
        auto [first, last] = found.equal_range(e.name);
        ASSERT_EQ(static_cast<int>(std::distance(first, last)), e.references);
        total += e.references;
        // the heights' numbers carry one mark each, their brackets none,
        // when heights are kept constant; none when they are rescaled
        const bool rescaled_wall = e.rescaled_formula && !c.heights_constant;
        const std::string formula = rescaled_wall ? e.rescaled_formula : e.formula;
        const int power = rescaled_wall ? 2 : e.factor_power;
        // An opening's depths and height are typed in the unit shown (metres
        // here), its width is picked in drawing units: the real area is
        // depth x width x f + depth x height; the formula holds drawing units.
        const bool opening = std::string(e.type) == "P";
        const double f = c.multiplier;
        const double shown_expected =
            !opening || f == 1 ? e.value * std::pow(f, power)
            : std::string(e.name) == "drzwi" ? 0.3 * 0.9 * f + 2 * 0.3 * 2.1
                                             : 0.3 * 1.2 * f + 0.1 * 1.2 * f + 2 * 0.3 * 1.6;
        for (auto it = first; it != last; ++it) {
            const kanplug::measurement_record& r = it->second.record;
            EXPECT_EQ(winport::wide_to_utf8(r.type_code), e.type);
            if (!opening || f == 1) {
                EXPECT_EQ(winport::wide_to_utf8(r.formula), formula);
                EXPECT_NEAR(number_of(r.value), e.value, 1e-9);
            } else {
                EXPECT_NEAR(number_of(r.value), shown_expected / (f * f), 1e-6 * shown_expected / (f * f));
            }
            double shown = 0;
            kanplug::evaluate_formula_value(r.formula, r.type_code, c.multiplier, shown);
            EXPECT_NEAR(shown, shown_expected, 1e-9 * std::max(1.0, std::fabs(shown_expected)));
            EXPECT_EQ(it->second.layer.rfind(e.layer_prefix, 0), 0u) << it->second.layer;
            EXPECT_EQ(winport::wide_to_utf8(r.description), "plan");
        }
    }
    EXPECT_EQ(found.size(), total);
    EXPECT_EQ(found.count("zero") + found.count("porzucone"), 0u);

    // The counts stand at their points, the door and its copies where the
    // vectors put them.
    std::multimap<double, double> counts, doors;
    for (auto [it, end] = found.equal_range("gniazdo"); it != end; ++it)
        counts.emplace(it->second.x, it->second.y);
    EXPECT_EQ(counts, (std::multimap<double, double>{{30, 1}, {31, 1}, {32, 1}, {33, 1}}));
    for (auto [it, end] = found.equal_range("drzwi"); it != end; ++it)
        doors.emplace(it->second.x, it->second.y);
    EXPECT_EQ(doors, (std::multimap<double, double>{{40, 10}, {40, 15}, {43, 10}}));

    // The offset copies stay as plain polylines on the linear minus layer,
    // the chains they were made from are gone.
    std::vector<std::vector<std::pair<double, double>>> offsets;
    for (const polyline& p : polylines)
        if (p.layer.rfind("pmrlyrml.", 0) == 0)
            offsets.push_back(p.points);
    const std::vector<std::vector<std::pair<double, double>>> want = {{{20, 0.5}, {25, 0.5}},
                                                                      {{20, -4.5}, {25, -4.5}}};
    ASSERT_EQ(offsets.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        for (std::size_t k = 0; k < 2; ++k) {
            EXPECT_NEAR(offsets[i][k].first, want[i][k].first, 1e-9);
            EXPECT_NEAR(offsets[i][k].second, want[i][k].second, 1e-9);
        }
    EXPECT_NE(out.find("<0.500000>"), std::string::npos);

    const std::string listing = session.ezdxf_listing();
    EXPECT_EQ(listing.rfind("audit errors=0 fixes=0\n", 0), 0u) << listing;
    // The counts share one note; the door's note (the catalogue's standard
    // notes of "P") went along with each copy.
    EXPECT_NE(listing.find("note pmr_ntk-gniazdo-plan- groups="), std::string::npos) << listing;
    for (auto [it, end] = found.equal_range("drzwi"); it != end; ++it)
        EXPECT_NE(listing.find("note " + it->second.note_key + " groups="), std::string::npos)
            << it->second.note_key << "\n" << listing;
}

INSTANTIATE_TEST_SUITE_P(Units, WallProgram,
                         ::testing::Values(run_case{1.0, false}, run_case{0.001, false}, run_case{0.001, true}));

// Copying with nothing selected says so; an offset of no distance is
// refused before the host is asked, and its chain does not stay.
TEST(WallProgramMessages, CopyWithoutSelectionAndOffsetOfNoDistance)
{
    Session session;
    session.make_plan(1.0, false);
    std::string out;
    ASSERT_EQ(session.run("TIV_CPY\nok\n"
                          "tiv_move\n20,0\n25,0\n\n22,1\n\n"
                          "tiv_move\n20,0\n25,0\n\n<esc>\n"
                          "_SAVEAS out.dxf\n",
                          out),
              0)
        << out;
    EXPECT_NE(out.find("Odległość przesunięcia musi być większa od 0."), std::string::npos) << out;
    std::vector<polyline> polylines;
    session.measurements(&polylines);
    for (const polyline& p : polylines)
        EXPECT_NE(p.layer.rfind("pmrlyrml.", 0), 0u) << p.layer;
}

// In a drawing measured in centimetres the dialog shows the reveals and the
// default height in centimetres and gives them back so: a 90 x 210 cm door
// with 30 cm reveals has 15 300 cm2 of reveals.
TEST(WallProgramMessages, OpeningInACentimetreDrawing)
{
    Session session;
    session.make_plan(1.0, false, L"cm");
    std::string out;
    ASSERT_EQ(session.run("TIV_DIM_DOOR\n40,10\n130,10\nform TfrmWneki\nexpect-text lblUnit \"cm\"\n"
                          "expect-text edtUp \"30\"\nexpect-text edtHeight \"210\"\nset edtName \"drzwi\"\n"
                          "click btnOK\n_SAVEAS out.dxf\n",
                          out),
              0)
        << out;
    auto found = session.measurements();
    ASSERT_EQ(found.count("drzwi"), 1u);
    const kanplug::measurement_record& r = found.find("drzwi")->second.record;
    EXPECT_EQ(winport::wide_to_utf8(r.formula),
              "30.0000000000*90.0000000000+30.0000000000*210.0000000000+30.0000000000*210.0000000000");
    EXPECT_NEAR(number_of(r.value), 30 * 90 + 60 * 210, 1e-9);
    double shown = 0;
    kanplug::evaluate_formula_value(r.formula, r.type_code, 1.0, shown);
    EXPECT_NEAR(shown, 15300, 1e-9);
}

// An opening with every reveal unticked has no face: it is refused in the
// opening's own words (not those of a zero area) and nothing is stored.
TEST(WallProgramMessages, OpeningWithoutAnyRevealIsRefusedInItsOwnWords)
{
    Session session;
    session.make_plan(1.0, false);
    std::string out;
    ASSERT_EQ(session.run("TIV_DIM_DOOR\n40,10\n130,10\nform TfrmWneki\ncheck cbxUp off\ncheck cbxDown off\n"
                          "check cbxLeft off\ncheck cbxRight off\nset edtName \"bez ościeży\"\nclick btnOK\nok\n"
                          "_SAVEAS out.dxf\n",
                          out),
              0)
        << out;
    EXPECT_NE(out.find("Nie zaznaczono żadnej ościeży otworu"), std::string::npos) << out;
    EXPECT_EQ(out.find("zerową powierzchnię"), std::string::npos) << out;
    EXPECT_EQ(session.measurements().count("bez ościeży"), 0u);
}
