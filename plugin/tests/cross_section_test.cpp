// Cross sections: station texts read as "X + Y", sections grouped by name
// and ordered by station, the volumes between them by the mean of the end
// areas; and the commands end to end in kanhost, in drawings in m, cm and mm
// (and mm shown in m), with the question on the volumes of an earlier run
// and the volumes read back from the take-off file and the workbook.
#include "commands/cross_sections.h"
#include "spine/dialog_library.h"
#include "model/drawing.h"
#include "drawing_fixture.h"
#include "model/layers.h"
#include "program_fixture.h"
#include "takeoff_reading.h"
#include "workbook_test_support.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using namespace kanplug;

TEST(CrossSections, StationTextsReadAsKilometresAndMetres)
{
    struct Case {
        const wchar_t* text;
        int result;
        int x;
        double y;
        const wchar_t* stored;  // the text after reading
    };
    const Case cases[] = {
        {L"0+000", 0, 0, 0, L"0+000"},
        {L"1+020,5", 0, 1, 20.5, L"1+020.5"},
        {L"12 + 7.25", 0, 12, 7.25, L"12 + 7.25"},
        {L"km 3+150", 0, 3, 150, L"km 3+150"},
        {L"2-040", 0, 2, 40, L"2-040"},         // a "-" when there is no "+"
        {L"1-2+30", 0, 2, 30, L"1-2+30"},       // the last "+" counts
        {L"150", 1, 0, 150, L"150"},            // no sign: metres only
        {L"+20", 1, 0, 20, L"+20"},             // nothing before the sign
        {L"odc. + 5,5 m", 1, 0, 5.5, L"odc. + 5.5 m"},
        {L"1,5+2,5", 0, 5, 2.5, L"1,5+2.5"},   // only the metres' comma is read as a point
        {L"", -5, 0, 0, L""},
        {L"km +", -5, 0, 0, L"km +"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(winport::wide_to_utf8(c.text));
        std::wstring text = c.text;
        int x = -1;
        double y = -1;
        int result = parse_station(&text, &x, &y);
        EXPECT_EQ(result, c.result);
        if (result >= 0) {
            EXPECT_EQ(x, c.x);
            EXPECT_DOUBLE_EQ(y, c.y);
        }
        EXPECT_EQ(text, c.stored);
    }
    std::wstring text = L"1+2";
    int x = 0;
    double y = 0;
    EXPECT_EQ(parse_station(nullptr, &x, &y), -1);
    EXPECT_EQ(parse_station(&text, nullptr, &y), -3);
    EXPECT_EQ(parse_station(&text, &x, nullptr), -4);
}

namespace {

measurement_record section(const wchar_t* name, const wchar_t* station, double area)
{
    measurement_record r;
    r.name = name;
    r.description = station;
    r.formula = (area < 0 ? L"-" : L"") + winport::format_fixed_w(std::fabs(area), 10);
    r.value = winport::format_fixed_w(area, 10);
    r.type_code = L"POP_POW";
    return r;
}

} // namespace

TEST(CrossSections, SectionsGroupByNameAndOrderByStation)
{
    section_groups groups;
    const ads_name ref = {1, 2};
    // Out of station order, names in either case, a minus section at the
    // station of a plus one, another route in between.
    for (const measurement_record& r :
         {section(L"wykop", L"0+050", 6), section(L"Nasyp", L"1+000", 3), section(L"WYKOP", L"0+000", 10),
          section(L"wykop", L"0+020", 16), section(L"wykop", L"0+020", -2), section(L"Wykop", L"0+1500", 1),
          section(L"wykop", L"1+200", 5)})
        add_section_by_name(groups, r, ref);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name, L"wykop");
    EXPECT_EQ(groups[1].name, L"Nasyp");
    std::vector<std::wstring> stations;
    for (const cross_section& s : groups[0].sections)
        stations.push_back(s.station);
    // 0+1500 lies beyond 1+200 along the route.
    EXPECT_EQ(stations, (std::vector<std::wstring>{L"0+000", L"0+020", L"0+050", L"1+200", L"0+1500"}));
    const cross_section& joined = *std::next(groups[0].sections.begin());
    EXPECT_DOUBLE_EQ(joined.area, 14);
    EXPECT_EQ(joined.formula, L"16.0000000000-2.0000000000");

    // The areas are in drawing units, the stations metres of the route: the
    // distance enters in drawing units, `s` of them to a metre, and the
    // shown value at the multiplier f is the volume in real units.
    struct Drawing {
        const char* what;
        double s;  // drawing units in a metre
        double f;  // real units in a drawing unit
    };
    const Drawing drawings[] = {{"m", 1, 1}, {"cm", 100, 1}, {"mm", 1000, 1}, {"mm shown in m", 1000, 0.001}};
    struct Volume {
        double area_a, area_b, metres;
    };
    const Volume volumes[] = {{10, 14, 20}, {14, 6, 30}, {6, 5, 1150}, {5, 1, 300}};
    for (const Drawing& d : drawings) {
        SCOPED_TRACE(d.what);
        auto a = groups[0].sections.begin();
        for (const Volume& v : volumes) {
            auto b = std::next(a);
            SCOPED_TRACE(winport::wide_to_utf8(a->station + L" " + b->station));
            const double in_drawing_units = (v.area_a + v.area_b) / 2 * (v.metres * d.s);
            EXPECT_NEAR(volume_value(*a, *b, d.s), in_drawing_units, 1e-9 * in_drawing_units);
            double shown = 0;
            EXPECT_EQ(evaluate_formula_value(volume_formula(*a, *b, d.s), L"POP", d.f, shown), 0);
            const double real = in_drawing_units * d.f * d.f * d.f;
            EXPECT_NEAR(shown, real, 1e-9 * real);
            a = b;
        }
    }
    // A volume of an earlier version kept its distance in metres, marked
    // constant: only its areas are rescaled.
    double earlier = 0;
    EXPECT_EQ(evaluate_formula_value(L"(10.0000000000+14.0000000000)/@2*@20.0000000000", L"POP", 0.001, earlier), 0);
    EXPECT_NEAR(earlier, 24e-6 / 2 * 20, 1e-15);
    cross_section minus;
    minus.formula = L"-3.0000000000";
    EXPECT_EQ(volume_formula(groups[0].sections.front(), minus, 1).find(L"10.0000000000+(-3.0000000000))/@2*"), 1u);
}

namespace {

// The cross-section command in this process, the dialog answered by the
// stand-in dialog library (which does not check the station itself).
class CrossSectionCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kanplug_test::start_plugin(KANPLUG_FAKE_DIALOGS));
        kanplug_test::start_measuring();
        kanhost::new_document();
    }
    void TearDown() override
    {
        kanplug_test::end_measuring();
        unbind_dialog_library();
    }
    std::vector<measurement_record> stored() { return kanplug_test::stored_measurements(); }
};

} // namespace

TEST_F(CrossSectionCommand, DescriptionThatIsNoStationAsksAgain)
{
    const command_row row = {139, L"C:TIV_DIM_POPRZP", &cross_section_area_command, 2, 0};
    for (const wchar_t* line : {L"0,0", L"4,0", L"4,2.5", L"0,2.5", L"", L"ok wykop|bez stacji", L"ok wykop|1+020,5"})
        kanhost::input().push_line(line);
    EXPECT_EQ(cross_section_area_command(row), 0);
    const std::wstring out = kanhost::output().text();
    const std::wstring message = L"Nie można rozpoznać wpisu. Wprowadź wpis postaci \"X + Y\"";
    ASSERT_NE(out.find(message), std::wstring::npos) << winport::wide_to_utf8(out);
    EXPECT_EQ(out.find(message, out.find(message) + 1), std::wstring::npos);
    auto found = stored();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].description, L"1+020.5");
    EXPECT_EQ(found[0].type_code, L"POP_POW");
    EXPECT_EQ(found[0].value, L"10.0000000000");

    // Cancelled in the dialog: nothing more.
    for (const wchar_t* line : {L"0,0", L"4,0", L"4,2.5", L"", L"cancel"})
        kanhost::input().push_line(line);
    EXPECT_EQ(cross_section_area_command(row), 0);
    EXPECT_EQ(stored().size(), 1u);
}

namespace {

using kanplug_test::number_of;
using kanplug_test::plan_program;
using kanplug_test::shown_value;

// A drawing the sections are measured in: its real unit, the multiplier f
// (real units in a drawing unit) and the drawing units in a metre, which
// the test knows from the unit itself.
struct section_drawing {
    const char* unit;
    double f;
    double units_per_metre;
};

std::ostream& operator<<(std::ostream& out, const section_drawing& d)
{
    return out << d.unit << " at " << d.f;
}

class CrossSectionProgram : public ::testing::TestWithParam<section_drawing>, protected plan_program {
protected:
    void SetUp() override { set_up(); }
    void TearDown() override { tear_down(); }

    struct volume {
        double value;  // stored, in drawing units
        double shown;  // the formula at the drawing's multiplier
    };
    // The volumes of the drawing: "name description" -> value and shown.
    std::multimap<std::string, volume> volumes(const std::string& drawing, double multiplier)
    {
        std::multimap<std::string, volume> v;
        for (const auto& [name, s] : read_measurements(dir + "/" + drawing)) {
            if (s.record.type_code != L"POP")
                continue;
            EXPECT_EQ(s.layer.rfind("pmrlyrp3.", 0), 0u) << s.layer;
            v.emplace(name + " " + winport::wide_to_utf8(s.record.description),
                      volume{number_of(s.record.value), shown_value(s.record, multiplier)});
        }
        return v;
    }
};

// A closed outline of four points from x, y, w wide and h high.
std::string box(double x, double y, double w, double h)
{
    auto p = [](double a, double b) { return winport::format_general(a) + "," + winport::format_general(b) + "\n"; };
    return p(x, y) + p(x + w, y) + p(x + w, y + h) + p(x, y + h) + "\n";
}

std::string section_lines(const char* command, const std::string& outline, const char* name, const char* station)
{
    return std::string(command) + "\n" + outline + "form Tpmr_nowe\nset p1 \"" + name + "\"\nset p2 \"" + station +
           "\"\nclick Button1\n";
}

} // namespace

TEST_P(CrossSectionProgram, VolumesBetweenConsecutiveStationsOfEachName)
{
    const section_drawing d = GetParam();
    const double m = d.f;
    make_plan(m, 0, winport::utf8_to_wide(d.unit));
    const std::string sections = section_lines("TIV_DIM_POPRZP", box(20, 0, 5, 2), "wykop", "0+000") +
                                 section_lines("TIV_DIM_POPRZP", box(20, 10, 4, 4), "WYKOP", "0+020") +
                                 section_lines("TIV_DIM_POPRZM", box(30, 10, 1, 2), "wykop", "0+020") +
                                 section_lines("TIV_DIM_POPRZP", box(20, 20, 3, 2), "wykop", "0+050") +
                                 section_lines("TIV_DIM_POPRZP", box(40, 0, 2, 2), "nasyp", "1+020,5") +
                                 section_lines("TIV_DIM_POPRZP", box(40, 10, 2, 3), "nasyp", "1+000");
    // The first run makes the volumes, which go to a take-off file and a
    // workbook; the second keeps them ("no") and makes a second set; the
    // third erases both and makes one; the fourth is cancelled and changes
    // nothing.
    const std::string script = sections + "TIV_DIM_POPRZLCZ\nok\n_SAVEAS first.dxf\n" +
                               "TIV_EXP_ADV\nform Texadv2\n" +
                               "click b_ex\nfile \"first.tvx\"\nmsgbox ok like \"wyeksportowane\"\n" +
                               "click b_ex\nfile \"first.xls\"\nmsgbox ok like \"wyeksportowane\"\n" +
                               "click b_can\n" +
                               "TIV_DIM_POPRZLCZ\nno\nok\n_SAVEAS second.dxf\n" +
                               "TIV_DIM_POPRZLCZ\nyes\nok\n_SAVEAS third.dxf\n" +
                               "TIV_DIM_POPRZLCZ\ncancel\n_SAVEAS fourth.dxf\n";
    std::string out;
    ASSERT_EQ(run_script("sections.scr", script, "plan.dxf", out), 0) << out;

    // The outlines are typed in drawing units, the stations in metres of
    // the route: each volume is the mean of its end areas times the
    // distance in drawing units, and shown in the real unit cubed.
    const double s = d.units_per_metre;
    const std::map<std::string, double> once = {
        {"wykop 0+000 - 0+020", (10 + 16 - 2) / 2.0 * 20 * s},
        {"wykop 0+020 - 0+050", (14 + 6) / 2.0 * 30 * s},
        {"nasyp 1+000 - 1+020.5", (6 + 4) / 2.0 * 20.5 * s},
    };
    for (const char* drawing : {"first.dxf", "third.dxf", "fourth.dxf"}) {
        SCOPED_TRACE(drawing);
        auto v = volumes(drawing, m);
        ASSERT_EQ(v.size(), once.size());
        for (const auto& [key, value] : once) {
            ASSERT_EQ(v.count(key), 1u) << key;
            EXPECT_NEAR(v.find(key)->second.value, value, 1e-9 * value) << key;
            const double real = value * m * m * m;
            EXPECT_NEAR(v.find(key)->second.shown, real, 1e-9 * real) << key;
        }
    }
    auto twice = volumes("second.dxf", m);
    EXPECT_EQ(twice.size(), 2 * once.size());
    for (const auto& [key, value] : once)
        EXPECT_EQ(twice.count(key), 2u) << key;

    // The take-off file and the workbook hold each volume in the real unit
    // cubed, to the drawing's precision.
    const std::string cubed = std::string(d.unit) + "3";
    std::map<std::string, std::pair<double, std::string>> written;
    for (const takeoff_test::file_line& l :
         takeoff_test::read_takeoff_lines(winport::cp1250_to_utf8(kanplug_test::read_file(dir + "/first.tvx"))))
        if (l.kind == '|' && l.fields.size() == 7u && l.fields[1].find(" - ") != std::string::npos)
            written[l.fields[0] + " " + l.fields[1]] = {winport::parse_number(l.fields[3]).value_or(-1), l.fields[6]};
    std::map<int, std::map<int, std::string>> cells;
    std::istringstream cell_lines(kanplug_test::xlrd_cells(dir + "/first.xls"));
    for (std::string line; std::getline(cell_lines, line);) {
        std::istringstream f(line);
        int row = -1, column = -1;
        std::string kind, value;
        if (f >> row >> column >> kind && std::getline(f >> std::ws, value))
            cells[row][column] = value;
    }
    std::map<std::string, std::pair<double, std::string>> in_workbook;
    for (const auto& [row, c] : cells)
        if (c.count(2) && c.at(2).find(" - ") != std::string::npos && c.count(4))
            in_workbook[c.at(1) + " " + c.at(2)] = {winport::parse_number(c.at(4)).value_or(-1),
                                                   c.count(5) ? c.at(5) : ""};
    for (const auto& [key, value] : once) {
        SCOPED_TRACE(key);
        const double real = value * m * m * m;
        ASSERT_EQ(written.count(key), 1u) << kanplug_test::read_file(dir + "/first.tvx");
        EXPECT_NEAR(written[key].first, real, 0.005 + 1e-12 * real);
        EXPECT_EQ(written[key].second, cubed);
        ASSERT_EQ(in_workbook.count(key), 1u) << kanplug_test::xlrd_cells(dir + "/first.xls");
        EXPECT_NEAR(in_workbook[key].first, real, 0.005 + 1e-12 * real);
        EXPECT_EQ(in_workbook[key].second, std::string(d.unit) + "\u00b3");
    }

    // The station typed with a comma is stored with a point; the minus
    // section lies on the minus layer, hatched turned; each section's
    // area is its outline's, shown in the real unit squared.
    const std::map<std::string, double> outlines = {{"0+000", 10}, {"0+020", 16}, {"0+050", 6},
                                                    {"1+020.5", 4}, {"1+000", 6}};
    auto found = read_measurements(dir + "/first.dxf");
    int sections_found = 0;
    for (const auto& [name, s] : found) {
        if (s.record.type_code != L"POP_POW")
            continue;
        ++sections_found;
        EXPECT_NE(s.record.description, L"1+020,5");
        const bool minus = number_of(s.record.value) < 0;
        EXPECT_EQ(s.layer.rfind(minus ? "pmrlyrm." : "pmrlyrp.", 0), 0u) << s.layer;
        const std::string station = winport::wide_to_utf8(s.record.description);
        const double area = minus ? -2 : outlines.count(station) ? outlines.at(station) : 0;
        EXPECT_NEAR(number_of(s.record.value), area, 1e-9) << station;
        EXPECT_NEAR(shown_value(s.record, m), area * m * m, 1e-9) << station;
    }
    EXPECT_EQ(sections_found, 6);
    std::string cmd = "/usr/bin/python3 '" + here() + "/tests/check_area_hatches.py' '" + dir +
                      "/first.dxf' >'" + dir + "/hatches.txt' 2>&1";
    std::system(cmd.c_str());
    const std::string listing = kanplug_test::read_file(dir + "/hatches.txt");
    EXPECT_EQ(listing.rfind("audit errors=0 fixes=0\n", 0), 0u) << listing;
    // name, type, layer, hatches: one hatch by layer, turned on the minus layer
    int hatched = 0;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            f.push_back(field);
        if (f.size() < 3 || f[1] != "POP_POW")
            continue;
        ++hatched;
        const bool minus = f[2].rfind("pmrlyrm.", 0) == 0;
        EXPECT_EQ(f.size() > 3 ? f[3] : "", minus ? "ANSI31@90/256/1" : "ANSI31@0/256/1") << line;
        EXPECT_EQ(f.size() > 4 ? f[4] : "", "closed") << line;
    }
    EXPECT_EQ(hatched, 6) << listing;
}

INSTANTIATE_TEST_SUITE_P(Units, CrossSectionProgram,
                         ::testing::Values(section_drawing{"m", 1.0, 1.0}, section_drawing{"cm", 1.0, 100.0},
                                           section_drawing{"mm", 1.0, 1000.0},
                                           section_drawing{"m", 0.001, 1000.0}));

#ifdef KANPLUG_EXPORT_DIALOGS
#include "export_test_support.h"

namespace {

class CrossSectionVolumes : public kanplug_test::ExportDrawing {
protected:
    void section(const std::wstring& name, const std::wstring& station, double area)
    {
        ads_name made;
        const std::wstring v = winport::format_fixed_w(area, 10);
        measure(name, station, L"POP_POW", v, v, made);
    }
    // Volumes as "name description value", and the alerts shown.
    std::vector<std::string> volumes()
    {
        std::vector<std::string> out;
        for (const measurement_record& r : kanplug_test::stored_measurements())
            if (r.type_code == L"POP")
                out.push_back(winport::wide_to_utf8(r.name + L" " + r.description + L" " + r.value));
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> alerts()
    {
        std::vector<std::string> out;
        for (const kanhost::MessageBoxRecord& m : kanhost::message_boxes())
            if (m.alert)
                out.push_back(winport::wide_to_utf8(m.text));
        return out;
    }
};

} // namespace

TEST_F(CrossSectionVolumes, OnlyTheActiveListsSectionsAndUnreadableStationsAreNamed)
{
    const command_row row = {142, L"C:TIV_DIM_POPRZLCZ", &cross_section_volume_command, 0, 0};
    use_list(L"A");
    section(L"wykop", L"0+000", 10);
    section(L"wykop", L"0+020", 20);
    section(L"wykop", L"bez pikiety", 99);  // no station: left out, named
    use_list(L"B");
    section(L"wykop", L"0+010", 1000);  // another list's section lies between
    section(L"nasyp", L"0+000", 4);

    use_list(L"A");
    kanhost::message_boxes().clear();
    ASSERT_EQ(cross_section_volume_command(row), 0);
    EXPECT_EQ(volumes(), std::vector<std::string>{"wykop 0+000 - 0+020 300.0000000000"});
    EXPECT_EQ(alerts(), (std::vector<std::string>{
                            "Pominięto przekroje, których opis nie jest pikietażem postaci \"X + Y\":\n"
                            "wykop: bez pikiety",
                            "Objętosci zostały wyliczone"}));

    // B holds one station per name: no volume, and the alert says so.
    use_list(L"B");
    kanhost::message_boxes().clear();
    ASSERT_EQ(cross_section_volume_command(row), 0);
    EXPECT_EQ(volumes().size(), 1u);
    EXPECT_EQ(alerts(), std::vector<std::string>{"Nie wyliczono żadnej objętości: potrzebne są co najmniej dwa "
                                                 "przekroje o tej samej nazwie w różnych pikietach."});
}

#endif
