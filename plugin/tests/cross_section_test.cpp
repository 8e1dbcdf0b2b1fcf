// Cross sections: station texts read as "X + Y", sections grouped by name
// and ordered by station, the volumes between them by the mean of the end
// areas; and the commands end to end in kanhost, at the multipliers 1 and
// 0.001, with the question on the volumes of an earlier run.
#include "commands/cross_sections.h"
#include "spine/dialog_library.h"
#include "model/drawing.h"
#include "drawing_fixture.h"
#include "model/layers.h"
#include "program_fixture.h"

#include <algorithm>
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

    struct Volume {
        double area_a, area_b, length;
    };
    const Volume volumes[] = {{10, 14, 20}, {14, 6, 30}, {6, 5, 1150}, {5, 1, 300}};
    auto a = groups[0].sections.begin();
    for (const Volume& v : volumes) {
        auto b = std::next(a);
        SCOPED_TRACE(winport::wide_to_utf8(a->station + L" " + b->station));
        const double expected = (v.area_a + v.area_b) / 2 * v.length;
        EXPECT_DOUBLE_EQ(volume_value(*a, *b), expected);
        double shown = 0;
        // The distance is a constant: at 0.001 only the areas are rescaled.
        evaluate_formula_value(volume_formula(*a, *b), L"POP", 0.001, shown);
        EXPECT_NEAR(shown, expected * 1e-6, 1e-12);
        a = b;
    }
    cross_section minus;
    minus.formula = L"-3.0000000000";
    EXPECT_EQ(volume_formula(groups[0].sections.front(), minus).find(L"10.0000000000+(-3.0000000000))/@2*@"), 1u);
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

class CrossSectionProgram : public ::testing::TestWithParam<double>, protected plan_program {
protected:
    void SetUp() override { set_up(); }
    void TearDown() override { tear_down(); }

    // The volumes of the drawing: description -> values.
    std::multimap<std::string, double> volumes(const std::string& drawing, double multiplier)
    {
        std::multimap<std::string, double> v;
        for (const auto& [name, s] : read_measurements(dir + "/" + drawing)) {
            if (s.record.type_code != L"POP")
                continue;
            EXPECT_EQ(s.layer.rfind("pmrlyrp3.", 0), 0u) << s.layer;
            const double value = number_of(s.record.value);
            EXPECT_NEAR(shown_value(s.record, multiplier), value * multiplier * multiplier,
                        1e-9 * std::max(1.0, value)) << winport::wide_to_utf8(s.record.formula);
            v.emplace(name + " " + winport::wide_to_utf8(s.record.description), value);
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
    const double m = GetParam();
    make_plan(m);
    const std::string sections = section_lines("TIV_DIM_POPRZP", box(20, 0, 5, 2), "wykop", "0+000") +
                                 section_lines("TIV_DIM_POPRZP", box(20, 10, 4, 4), "WYKOP", "0+020") +
                                 section_lines("TIV_DIM_POPRZM", box(30, 10, 1, 2), "wykop", "0+020") +
                                 section_lines("TIV_DIM_POPRZP", box(20, 20, 3, 2), "wykop", "0+050") +
                                 section_lines("TIV_DIM_POPRZP", box(40, 0, 2, 2), "nasyp", "1+020,5") +
                                 section_lines("TIV_DIM_POPRZP", box(40, 10, 2, 3), "nasyp", "1+000");
    // The first run makes the volumes; the second keeps them ("no") and
    // makes a second set; the third erases both and makes one; the fourth
    // is cancelled and changes nothing.
    const std::string script = sections + "TIV_DIM_POPRZLCZ\nok\n_SAVEAS first.dxf\n" +
                               "TIV_DIM_POPRZLCZ\nno\nok\n_SAVEAS second.dxf\n" +
                               "TIV_DIM_POPRZLCZ\nyes\nok\n_SAVEAS third.dxf\n" +
                               "TIV_DIM_POPRZLCZ\ncancel\n_SAVEAS fourth.dxf\n";
    std::string out;
    ASSERT_EQ(run_script("sections.scr", script, "plan.dxf", out), 0) << out;

    const std::multimap<std::string, double> once = {
        {"wykop 0+000 - 0+020", (10 + 16 - 2) / 2.0 * 20},
        {"wykop 0+020 - 0+050", (14 + 6) / 2.0 * 30},
        {"nasyp 1+000 - 1+020.5", (6 + 4) / 2.0 * 20.5},
    };
    for (const char* drawing : {"first.dxf", "third.dxf", "fourth.dxf"}) {
        SCOPED_TRACE(drawing);
        auto v = volumes(drawing, m);
        ASSERT_EQ(v.size(), once.size());
        for (const auto& [key, value] : once) {
            ASSERT_EQ(v.count(key), 1u) << key;
            EXPECT_NEAR(v.find(key)->second, value, 1e-9) << key;
        }
    }
    auto twice = volumes("second.dxf", m);
    EXPECT_EQ(twice.size(), 2 * once.size());
    for (const auto& [key, value] : once)
        EXPECT_EQ(twice.count(key), 2u) << key;

    // The station typed with a comma is stored with a point; the minus
    // section lies on the minus layer, hatched turned.
    auto found = read_measurements(dir + "/first.dxf");
    int sections_found = 0;
    for (const auto& [name, s] : found) {
        if (s.record.type_code != L"POP_POW")
            continue;
        ++sections_found;
        EXPECT_NE(s.record.description, L"1+020,5");
        const bool minus = number_of(s.record.value) < 0;
        EXPECT_EQ(s.layer.rfind(minus ? "pmrlyrm." : "pmrlyrp.", 0), 0u) << s.layer;
        EXPECT_NEAR(shown_value(s.record, m), number_of(s.record.value) * m * m, 1e-9);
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

INSTANTIATE_TEST_SUITE_P(Multipliers, CrossSectionProgram, ::testing::Values(1.0, 0.001));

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
