// The take-off check over whole drawings: the demo's take-off of the sample
// plan and a drawing with a measurement of every kind (named with bars, line
// feeds and Polish letters) are exported by kanhost with the plug-in and the
// real export dialog in every grouping mode, in metres and after a change of
// all units to cm and to mm. The take-off file is read by the checks' own
// reader (takeoff_reading.h), the workbook by xlrd. Each line is held
// against what the test measured: the demo's quantities computed from the
// plan's geometry by tests/demo_quantities.py, which follows the demo script
// pick by pick (of the list the demo exports), and the values the drawing of
// every kind was made with. With nothing grouped each line is one item, in
// the grouping modes one group with its members' quantities summed, named
// and described as the mode groups them; every value is the quantity in the
// line's unit, every formula gives it by the interpreter and by the checks'
// own evaluator, and every number of it that is no length (an angle, a
// slope, the 2 of a circumference) stands in it as measured in every unit.
// The demo's own export is checked the same way.
#ifdef KANPLUG_EXPORT_DIALOGS

#include "export_program_fixture.h"
#include "spine/units_record.h"
#include "takeoff_reading.h"
#include "workbook_test_support.h"

#include <formula/agree.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>

using namespace kanplug;
using namespace kanplug_test;
using namespace takeoff_test;

namespace {

// What one measurement kind is counted in: 0 pieces, 1 lengths, 2 areas,
// 3 volumes, as the type codes stand for them.
int power_of_type(const std::string& type)
{
    static const std::map<std::string, int> powers = {
        {"W", 0},   {"L", 1},   {"LPP", 1},  {"RUR", 1},  {"STUD", 1}, {"3D", 3},  {"3P", 3},
        {"POP", 3}, {"SIEC", 3}, {"OBS", 3}, {"PODS", 3}};
    auto found = powers.find(type);
    return found == powers.end() ? 2 : found->second;
}

std::vector<std::string> split(const std::string& text, char by)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(by, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return parts;
        from = at + 1;
    }
}

// The formula's value by the interpreter on its own (its "gdzie" clause
// taken, pi defined); an "@" only marks a constant.
bool evaluate(std::string formula, double& value)
{
    formula.erase(std::remove(formula.begin(), formula.end(), '@'), formula.end());
    return formula::evaluate_alone(formula, interp_settings::dialog_library, value);
}

// One written line: its name and description, its formula, its value, the
// half step of its value's last decimal and its unit.
struct quantity {
    std::string name;
    std::string description;
    std::string formula;
    double value = 0;
    double half_step = 0;
    written_unit unit;
};

double number_of(const std::string& text) { return winport::parse_number(text).value_or(std::nan("")); }

// The items and groups of a take-off file (code page 1250), read by the
// checks' own reader: an item or group line holds seven bars, a parameter
// line four.
std::vector<quantity> read_takeoff(const std::string& bytes)
{
    std::vector<quantity> out;
    for (const file_line& l : read_takeoff_lines(winport::cp1250_to_utf8(bytes))) {
        if (l.kind == '?') {
            EXPECT_EQ(l.fields.size(), 5u) << "a parameter line of four bars";
        }
        if (l.kind != '|')
            continue;
        if (l.fields.size() != 7u) {
            ADD_FAILURE() << "not seven bars: " << l.fields.size() << " fields from " << l.fields[0];
            continue;
        }
        quantity q;
        q.name = l.fields[0];
        q.description = l.fields[1];
        q.formula = l.fields[2];
        q.value = number_of(l.fields[3]);
        q.half_step = 0.5 * std::pow(10.0, -decimals_of(l.fields[3]));
        q.unit = unit_of(l.fields[6]);
        out.push_back(q);
    }
    return out;
}

// The items and groups of the workbook's first sheet as xlrd reads them:
// rows whose first cell is a whole number, the formula a text (decimal
// commas), the value a number written to the export's decimals.
std::vector<quantity> read_workbook(const std::string& xls, int decimals)
{
    std::map<int, std::map<int, std::string>> rows;
    std::istringstream in(xlrd_cells(xls));
    std::string line;
    int sheets = 0;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = split(line, '\t');
        if (f[0] == "error")
            ADD_FAILURE() << "xlrd refuses " << xls << ": " << line;
        if (f[0] == "sheet" && ++sheets > 1)
            break;
        if (f.size() == 4 && !f[0].empty() && std::isdigit(static_cast<unsigned char>(f[0][0])))
            rows[std::stoi(f[0])][std::stoi(f[1])] = f[2] + f[3];
    }
    std::vector<quantity> out;
    for (const auto& [r, row_cells] : rows) {
        // A lambda may not capture a structured binding before C++20.
        const std::map<int, std::string>& cells = row_cells;
        auto text = [&cells](int c) {
            auto found = cells.find(c);
            return found == cells.end() || found->second.empty() ? std::string() : found->second.substr(1);
        };
        const std::string number = cells.count(0) ? cells.at(0) : std::string();
        if (r < 3 || number.size() < 2 || number[0] != 'T' || number.find('.') != std::string::npos ||
            !std::isdigit(static_cast<unsigned char>(number[1])))
            continue;
        quantity q;
        q.name = text(1);
        q.description = text(2);
        q.formula = text(3);
        q.unit = unit_of(text(5));
        const std::string value = cells.count(4) ? cells.at(4) : std::string();
        EXPECT_EQ(value.substr(0, 1), "N") << "row " << r << " holds its value as a number";
        q.value = value.size() > 1 ? number_of(value.substr(1)) : std::nan("");
        q.half_step = 0.5 * std::pow(10.0, -(q.unit.power == 0 ? 0 : decimals));
        out.push_back(q);
    }
    return out;
}

// One item of an export as the test measured it: its name, description,
// the power of metres it counts in and the quantity in metres to that
// power, and the numbers of its formula that are no length (angles, a
// slope, the 2 of a circumference, counts), which no change of unit may
// touch.
struct measured_item {
    std::string name;
    std::string description;
    int power = 0;
    double metres = 0;
    std::vector<double> constants;
    bool counted = false;  // one of the measurements the export counts together
};

bool same_text(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// A measurement added to the items as the export collects them: counted
// ones of one name, description and kind (ignoring case) make one item.
void add_measured(std::vector<measured_item>& items, const measured_item& m)
{
    auto same = std::find_if(items.begin(), items.end(), [&](const measured_item& e) {
        return m.counted && e.counted && e.power == m.power && same_text(e.name, m.name) &&
               same_text(e.description, m.description);
    });
    if (same == items.end()) {
        items.push_back(m);
        return;
    }
    same->metres += m.metres;
    same->constants.insert(same->constants.end(), m.constants.begin(), m.constants.end());
}

// One line an export must write: an item, or a group of items with their
// quantities summed.
struct expected_line {
    std::string name;
    std::string description;
    int power = 0;
    double metres = 0;
    std::vector<measured_item> members;
};

// The lines of a grouping mode: 0 every item, 1 a group per name and
// description, 2 per name (the descriptions joined with ";"), 3 per
// description (the names joined), each of one unit, in the order of their
// first members; 4, free grouping with nothing merged, a group per item.
// Every item is ticked.
std::vector<expected_line> expected_lines(const std::vector<measured_item>& items, int mode)
{
    std::vector<expected_line> lines;
    for (const measured_item& item : items) {
        auto joins = [&](const expected_line& g) {
            if (g.power != item.power)
                return false;
            switch (mode) {
            case 1:
                return !g.name.empty() && same_text(g.name, item.name) && same_text(g.description, item.description);
            case 2:
                return !g.name.empty() && same_text(g.name, item.name);
            case 3:
                return !g.description.empty() && same_text(g.description, item.description);
            default:
                return false;
            }
        };
        auto g = std::find_if(lines.begin(), lines.end(), joins);
        if (g == lines.end()) {
            lines.push_back({item.name, item.description, item.power, item.metres, {item}});
            continue;
        }
        if (mode == 2)
            g->description += ";" + item.description;
        if (mode == 3)
            g->name += ";" + item.name;
        g->metres += item.metres;
        g->members.push_back(item);
    }
    return lines;
}

// A text as the files write it: line breaks become blanks, and in the
// take-off file bars "/".
std::string as_written(std::string text, bool sheet)
{
    for (char& c : text)
        c = (c == '\r' || c == '\n') ? ' ' : (c == '|' && !sheet) ? '/' : c;
    return text;
}

// The line's formula gives its value, by the interpreter and by the
// checks' own evaluator, and holds every number of each member that is no
// length as it was measured.
void expect_formula(const quantity& q, const expected_line& e)
{
    ASSERT_FALSE(q.formula.empty()) << "a line without its formula";
    double v = 0;
    EXPECT_TRUE(evaluate(q.formula, v)) << q.formula;
    EXPECT_NEAR(v, q.value, q.half_step + 1e-9) << "the interpreter: " << q.formula;
    std::string points = q.formula;
    std::replace(points.begin(), points.end(), ',', '.');
    const std::optional<double> own = own_evaluator().evaluate(points);
    ASSERT_TRUE(own.has_value()) << "the checks' own evaluator reads " << q.formula;
    EXPECT_NEAR(*own, q.value, q.half_step + 1e-9) << "the checks' own evaluator: " << q.formula;
    const std::vector<written_number> numbers = numbers_of(points);
    for (const measured_item& m : e.members) {
        std::vector<written_number> left = numbers;
        for (double c : m.constants) {
            auto found = std::find_if(left.begin(), left.end(), [c](const written_number& n) {
                return std::fabs(n.value - c) <= n.half_step * (1 + 1e-9);
            });
            EXPECT_TRUE(found != left.end()) << m.name << ": " << c << " as measured in " << q.formula;
            if (found != left.end())
                left.erase(found);
        }
    }
}

// Each written line is the expected one in its place: its name and
// description, its unit's power and its value the measured quantity in
// that unit (within half a step of its last decimal), its formula as
// expect_formula holds it.
void expect_lines(const std::vector<quantity>& written, const std::vector<expected_line>& expected,
                  const std::string& what, bool sheet)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(written.size(), expected.size()) << "lines written";
    for (std::size_t i = 0; i < std::min(written.size(), expected.size()); ++i) {
        const quantity& q = written[i];
        const expected_line& e = expected[i];
        SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + q.name + " " + q.formula + " = " +
                     winport::format_general(q.value));
        EXPECT_EQ(q.name, as_written(e.name, sheet));
        EXPECT_EQ(q.description, as_written(e.description, sheet));
        EXPECT_EQ(q.unit.power, e.power);
        const double to_metres = std::pow(q.unit.metres, q.unit.power);
        EXPECT_NEAR(q.value * to_metres, e.metres, q.half_step * (1 + 1e-6) * to_metres + 1e-9 * std::fabs(e.metres))
            << "measured " << winport::format_general(e.metres) << " in metres to the power " << e.power;
        expect_formula(q, e);
    }
}

class TakeoffCheck : public ExportProgramDrawing {
protected:
    // Every grouping mode, in metres and with all units changed to cm and
    // to mm, exported to both files in one kanhost run on the drawing; then
    // each file's lines held against the items the test measured, grouped
    // as the mode groups them.
    void check_every_export(const std::string& drawing, const std::vector<measured_item>& items)
    {
        struct change {
            const char* name;
            int downs;  // "mm" is the first unit offered
        };
        const change units[] = {{"m", 0}, {"cm", 2}, {"mm", 1}};
        const char* radios[] = {"rad_grp1", "rad_grp3", "rad_grp2", "rad_grp4", "rad_grp5"};
        std::string script;
        for (int mode = 0; mode < 5; ++mode)
            for (const change& u : units) {
                const std::string stem = "mode" + std::to_string(mode) + "_" + u.name;
                script += "TIV_EXP_ADV\nform Texadv2\nclick b_cfg\nform Tf_ust_ex\nclick " +
                          std::string(radios[mode]) + "\nclick btn_ok\nform Texadv2\n";
                if (u.downs) {
                    script += "click b_jall\n";
                    for (int i = 0; i < u.downs; ++i)
                        script += "in lst key lb down\n";
                    script += "in lst key lb enter\n";
                }
                for (const char* ext : {".tvx", ".xls"})
                    script += "click b_ex\nfile \"" + stem + ext + "\"\nmsgbox ok like \"wyeksportowane\"\n";
                script += "click b_can\n";
            }
        std::string out;
        ASSERT_EQ(program.run_script("check.scr", script, drawing, out), 0) << out;
        for (int mode = 0; mode < 5; ++mode) {
            const std::vector<expected_line> lines = expected_lines(items, mode);
            for (const change& u : units) {
                const std::string stem = program.dir + "/mode" + std::to_string(mode) + "_" + u.name;
                expect_lines(read_takeoff(read_file(stem + ".tvx")), lines, stem + ".tvx", false);
                expect_lines(read_workbook(stem + ".xls", 2), lines, stem + ".xls", true);
            }
        }
    }
};

// What the demo measured in the list it exports, computed from the plan's
// geometry by tests/demo_quantities.py.
std::vector<measured_item> demo_items()
{
    const std::string text =
        command_output("/usr/bin/python3 tests/demo_quantities.py samples/demo.scr samples/plan.dxf 2>&1");
    std::istringstream in(text);
    std::string line, active;
    std::vector<measured_item> items;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = split(line, '\t');
        if (f.size() == 2 && f[0] == "active") {
            active = f[1];
            continue;
        }
        if (f.size() != 8 || f[0] != "measurement") {
            ADD_FAILURE() << "demo_quantities.py: " << line;
            continue;
        }
        if (!active.empty() && !same_text(f[1], active))
            continue;
        measured_item m{f[2], f[3], std::stoi(f[4]), number_of(f[5]), {}, f[6] == "1"};
        std::istringstream constants(f[7]);
        for (std::string c; constants >> c;)
            m.constants.push_back(number_of(c));
        add_measured(items, m);
    }
    EXPECT_FALSE(items.empty()) << text;
    return items;
}

TEST_F(TakeoffCheck, TheDemoTakeOffInEveryGroupingAndUnit)
{
    program.copy_plan();
    std::string out;
    ASSERT_EQ(program.run(plan_program::here() + "/samples/demo.scr", "plan.dxf", out), 0) << out;
    const std::vector<measured_item> items = demo_items();
    // What the demo exported itself: nothing grouped, in metres.
    const std::vector<expected_line> lines = expected_lines(items, 0);
    expect_lines(read_takeoff(read_file(program.dir + "/demo-out.tvx")), lines, "demo-out.tvx", false);
    expect_lines(read_workbook(program.dir + "/demo-out.xls", 2), lines, "demo-out.xls", true);
    check_every_export("demo-out.dxf", items);
}

TEST_F(TakeoffCheck, EveryKindNamedWithBarsLineFeedsAndPolishLetters)
{
    ASSERT_NO_FATAL_FAILURE(use_metres());
    struct kind {
        const wchar_t* type;
        const wchar_t* name;
        const wchar_t* formula;
        double value;
        std::vector<double> constants = {};
    };
    const double cone = M_PI * 1.0 * std::sqrt(2.0 * 2.0 + 1.0);
    const kind kinds[] = {
        {L"L", L"Ściana|zewnętrzna", L"4.1470900000+2.5000000000", 6.64709},
        {L"L", L"Okrąg\nłuk", L"2*pi*0.3000000000", 2 * M_PI * 0.3},
        {L"LPP", L"Listwa", L"9.6557500000", 9.65575},
        {L"RUR", L"Rura ż", L"-3.5023500000+7", 3.49765},
        {L"STUD", L"Studnia", L"4.6900000000", 4.69},
        {L"P", L"Posadzka|A", L"(4.2500000000)*(3.1000000000)", 13.175},
        {L"P", L"Posadzka|A", L"(1.0050000000)*(1.0050000000)", 1.010025},
        {L"P", L"Trójkąt",
         L"sqrt(p*(p-3.0000000000)*(p-4.0000000000)*(p-5.0000000000)) gdzie p=(3.0000000000+4.0000000000+5.0000000000)/@2.0",
         6.0, {2.0}},
        {L"P", L"Trójkąt",
         L"sqrt(p*(p-3.0000000000)*(p-4.0000000000)*(p-5.0000000000)) gdzie p=(3.0000000000+4.0000000000+5.0000000000)/@2.0",
         6.0, {2.0}},
        {L"S", L"Stożek", L"pi*1.0000000000*sqrt(2.0000000000^2+1.0000000000^2)", cone, {2.0, 2.0}},
        {L"M", L"Malowanie", L"(1)", 1.0},
        {L"M", L"Malowanie", L"-2+5", 3.0},
        {L"RF", L"Dach\r\nspad", L"(12.0000000000)*@1.2500000000", 15.0, {1.25}},
        {L"3D", L"Wykop", L"2.0000000000*3.0000000000*0.4500000000", 2.7},
        {L"3P", L"Ława", L"(0.6000000000*0.4000000000)*12.3450000000", 0.6 * 0.4 * 12.345},
        {L"SIEC", L"Sieć", L"1.2345600000*2.0000000000*0.5000000000", 1.23456},
        {L"W", L"Gniazdo|x", L"1", 1.0, {1.0}},
        {L"W", L"Gniazdo|x", L"2", 2.0, {2.0}},
    };
    const std::wstring description = L"opis|ą\nę";
    std::vector<measured_item> items;
    for (const kind& k : kinds) {
        ads_name ref;
        measure(k.name, description, k.type, k.formula, winport::utf8_to_wide(winport::format_fixed(k.value, 10)),
                ref);
        const std::string type = winport::wide_to_utf8(k.type);
        add_measured(items, {winport::wide_to_utf8(k.name), winport::wide_to_utf8(description), power_of_type(type),
                             k.value, k.constants, type == "W" || type == "LPP"});
    }
    ASSERT_NO_FATAL_FAILURE(save_drawing("kinds.dxf"));
    check_every_export("kinds.dxf", items);
}

} // namespace

#endif
