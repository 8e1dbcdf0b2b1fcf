// The take-off check over whole drawings: the demo's take-off of the sample
// plan and a drawing with a measurement of every kind (named with bars, line
// feeds and Polish letters) are exported by kanhost with the plug-in and the
// real export dialog in every grouping mode, in metres and after a change of
// all units to cm and to mm. The take-off file is read by a reader of the
// format written here, the workbook by xlrd; every formula is evaluated by
// the interpreter, and the quantities of each kind are held against what the
// drawing measured, read with ezdxf; with nothing grouped, each line of the
// drawing of every kind is held against the quantity the test measured.
#ifdef KANPLUG_EXPORT_DIALOGS

#include "export_program_fixture.h"
#include "spine/units_record.h"
#include "workbook_test_support.h"

#include <formula/agree.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

using namespace kanplug;
using namespace kanplug_test;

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

// A unit as written ("m", "cm2", "mm³", "szt."): its power and the metres
// in one of its lengths.
struct written_unit {
    int power = 0;
    double metres = 1.0;
};

written_unit unit_of(std::string unit)
{
    written_unit u;
    if (unit == "szt.")
        return u;
    u.power = 1;
    for (const auto& [tail, power] : std::initializer_list<std::pair<std::string, int>>{
             {"2", 2}, {"3", 3}, {"²", 2}, {"³", 3}})
        if (unit.size() > tail.size() && unit.compare(unit.size() - tail.size(), tail.size(), tail) == 0) {
            u.power = power;
            unit.resize(unit.size() - tail.size());
            break;
        }
    u.metres = unit == "cm" ? 0.01 : unit == "mm" ? 0.001 : unit == "m" ? 1.0 : std::nan("");
    return u;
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

int decimals_of(const std::string& number)
{
    const std::size_t point = number.find_first_of(".,");
    return point == std::string::npos ? 0 : static_cast<int>(number.size() - point - 1);
}

// The formula's value by the interpreter on its own (its "gdzie" clause
// taken, pi defined); an "@" only marks a constant.
bool evaluate(std::string formula, double& value)
{
    formula.erase(std::remove(formula.begin(), formula.end(), '@'), formula.end());
    return formula::evaluate_alone(formula, interp_settings::dialog_library, value);
}

// One written quantity: what its formula gives, its value, the half step of
// its last decimal and its unit.
struct quantity {
    std::string name;
    std::string formula;
    double value = 0;
    double half_step = 0;
    written_unit unit;
};

// The items and groups of a take-off file, read by this reader: lines end
// with CR LF, an item or group line starts with "|" and holds seven bars,
// a parameter line starts with "?" and holds four; code page 1250.
std::vector<quantity> read_takeoff(const std::string& bytes)
{
    std::vector<quantity> out;
    const std::string text = winport::cp1250_to_utf8(bytes);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "a line without CR LF at the end: " << text.substr(at);
            break;
        }
        const std::string line = text.substr(at, end - at);
        at = end + 2;
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a raw line break inside: " << line;
        if (line.empty() || (line[0] != '|' && line[0] != '?'))
            continue;
        const std::vector<std::string> fields = split(line.substr(1), '|');
        if (line[0] == '?') {
            EXPECT_EQ(fields.size(), 5u) << line;
            continue;
        }
        if (fields.size() != 7u) {
            ADD_FAILURE() << "not seven bars: " << line;
            continue;
        }
        quantity q;
        q.name = fields[0];
        q.formula = fields[2];
        q.value = winport::parse_number(fields[3]).value_or(std::nan(""));
        q.half_step = 0.5 * std::pow(10.0, -decimals_of(fields[3]));
        q.unit = unit_of(fields[6]);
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
        auto cell = [&cells](int c) {
            auto found = cells.find(c);
            return found == cells.end() ? std::string() : found->second;
        };
        const std::string number = cell(0);
        if (r < 3 || number.size() < 2 || number[0] != 'T' || number.find('.') != std::string::npos ||
            !std::isdigit(static_cast<unsigned char>(number[1])))
            continue;
        quantity q;
        q.name = cell(1).empty() ? std::string() : cell(1).substr(1);
        q.formula = cell(3).empty() ? std::string() : cell(3).substr(1);
        q.unit = unit_of(cell(5).empty() ? std::string() : cell(5).substr(1));
        const std::string value = cell(4);
        EXPECT_EQ(value.substr(0, 1), "N") << "row " << r << " holds its value as a number";
        q.value = value.size() > 1 ? winport::parse_number(value.substr(1)).value_or(std::nan("")) : std::nan("");
        q.half_step = 0.5 * std::pow(10.0, -(q.unit.power == 0 ? 0 : decimals));
        out.push_back(q);
    }
    return out;
}

// Every quantity's formula gives its value at its decimals; per power, the
// quantities in metres sum to what was measured, within half a step of the
// last decimal per quantity.
void expect_measured(const std::vector<quantity>& written, const std::map<int, double>& measured,
                     const std::string& what)
{
    SCOPED_TRACE(what);
    EXPECT_FALSE(written.empty());
    std::map<int, double> sum, tolerance;
    for (const quantity& q : written) {
        double v = 0;
        if (!q.formula.empty()) {
            EXPECT_TRUE(evaluate(q.formula, v)) << q.formula;
            EXPECT_NEAR(v, q.value, q.half_step + 1e-9) << q.formula;
        }
        const double to_metres = std::pow(q.unit.metres, q.unit.power);
        sum[q.unit.power] += q.value * to_metres;
        tolerance[q.unit.power] += q.half_step * to_metres;
    }
    for (const auto& [power, value] : measured)
        EXPECT_NEAR(sum[power], value, tolerance[power] + 1e-9) << "power " << power;
    for (const auto& [power, value] : sum)
        EXPECT_TRUE(measured.count(power)) << "power " << power << " was not measured";
}

// One line an export of nothing grouped must write: the name as the file
// and as the sheet write it, and the quantity in metres to its power, as
// the test measured.
struct expected_line {
    std::string name;
    std::string sheet_name;
    int power = 0;
    double metres = 0;
};

// Nothing grouped: each written line is one of the measurements, its value
// what the test measured converted to the line's unit, and each measurement
// is written once.
void expect_lines(const std::vector<quantity>& written, std::vector<expected_line> expected, const std::string& what,
                  bool sheet)
{
    SCOPED_TRACE(what);
    if (sheet)
        for (expected_line& e : expected)
            e.name = e.sheet_name;
    for (const quantity& q : written) {
        const double to_metres = std::pow(q.unit.metres, q.unit.power);
        const auto found = std::find_if(expected.begin(), expected.end(), [&](const expected_line& e) {
            return e.name == q.name && e.power == q.unit.power &&
                   std::fabs(q.value * to_metres - e.metres) <= q.half_step * to_metres + 1e-9;
        });
        if (found == expected.end()) {
            ADD_FAILURE() << "a line no measurement gives: " << q.name << " " << q.value << " (" << q.formula << ")";
            continue;
        }
        expected.erase(found);
    }
    for (const expected_line& e : expected)
        ADD_FAILURE() << "not written: " << e.name << " " << e.metres;
}

class TakeoffCheck : public ExportProgramDrawing {
protected:
    // What the drawing measured, per power, in metres (ezdxf).
    std::map<int, double> measured(const std::string& drawing)
    {
        std::map<int, double> sum;
        const std::string text = command_output("/usr/bin/python3 tests/measured_values.py '" + drawing + "' 2>&1");
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            const std::vector<std::string> f = split(line, '\t');
            if (f.size() != 2 || f[0] == "active")
                continue;
            const std::optional<double> v = winport::parse_number(f[1]);
            EXPECT_TRUE(v) << line;
            sum[power_of_type(f[0])] += v.value_or(0);
        }
        EXPECT_FALSE(sum.empty()) << text;
        return sum;
    }

    // Every grouping mode, in metres and with all units changed to cm and
    // to mm, exported to both files in one kanhost run on the drawing; then
    // each file checked against what the drawing measured.
    void check_every_export(const std::string& drawing, const std::vector<expected_line>* lines = nullptr)
    {
        struct change {
            const char* name;
            int downs;  // "mm" is the first unit offered
        };
        const change units[] = {{"m", 0}, {"cm", 2}, {"mm", 1}};
        const char* radios[] = {"rad_grp1", "rad_grp3", "rad_grp2", "rad_grp4", "rad_grp5"};
        std::string script;
        std::vector<std::string> stems;
        for (int mode = 0; mode < 5; ++mode)
            for (const change& u : units) {
                const std::string stem = "mode" + std::to_string(mode) + "_" + u.name;
                stems.push_back(stem);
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
        const std::map<int, double> truth = measured(program.dir + "/" + drawing);
        for (const std::string& stem : stems) {
            const std::vector<quantity> file = read_takeoff(read_file(program.dir + "/" + stem + ".tvx"));
            const std::vector<quantity> sheet = read_workbook(program.dir + "/" + stem + ".xls", 2);
            expect_measured(file, truth, stem + ".tvx");
            expect_measured(sheet, truth, stem + ".xls");
            if (lines && stem.rfind("mode0_", 0) == 0) {
                expect_lines(file, *lines, stem + ".tvx", false);
                expect_lines(sheet, *lines, stem + ".xls", true);
            }
        }
    }
};

TEST_F(TakeoffCheck, TheDemoTakeOffInEveryGroupingAndUnit)
{
    program.copy_plan();
    std::string out;
    ASSERT_EQ(program.run(plan_program::here() + "/samples/demo.scr", "plan.dxf", out), 0) << out;
    check_every_export("demo-out.dxf");
}

TEST_F(TakeoffCheck, EveryKindNamedWithBarsLineFeedsAndPolishLetters)
{
    ASSERT_NO_FATAL_FAILURE(use_metres());
    struct kind {
        const wchar_t* type;
        const wchar_t* name;
        const wchar_t* formula;
        double value;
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
         6.0},
        {L"P", L"Trójkąt",
         L"sqrt(p*(p-3.0000000000)*(p-4.0000000000)*(p-5.0000000000)) gdzie p=(3.0000000000+4.0000000000+5.0000000000)/@2.0",
         6.0},
        {L"S", L"Stożek", L"pi*1.0000000000*sqrt(2.0000000000^2+1.0000000000^2)", cone},
        {L"M", L"Malowanie", L"(1)", 1.0},
        {L"M", L"Malowanie", L"-2+5", 3.0},
        {L"RF", L"Dach\r\nspad", L"(12.0000000000)*@1.2500000000", 15.0},
        {L"3D", L"Wykop", L"2.0000000000*3.0000000000*0.4500000000", 2.7},
        {L"3P", L"Ława", L"(0.6000000000*0.4000000000)*12.3450000000", 0.6 * 0.4 * 12.345},
        {L"SIEC", L"Sieć", L"1.2345600000*2.0000000000*0.5000000000", 1.23456},
        {L"W", L"Gniazdo|x", L"1", 1.0},
        {L"W", L"Gniazdo|x", L"2", 2.0},
    };
    std::vector<expected_line> lines;
    for (const kind& k : kinds) {
        ads_name ref;
        measure(k.name, L"opis|ą\nę", k.type, k.formula, winport::utf8_to_wide(winport::format_fixed(k.value, 10)),
                ref);
        // As the files write a name: breaks become blanks, and in the
        // take-off file bars "/"; the counts of one name are one line.
        std::string sheet_name = winport::wide_to_utf8(k.name);
        for (char& c : sheet_name)
            c = (c == '\r' || c == '\n') ? ' ' : c;
        std::string name = sheet_name;
        std::replace(name.begin(), name.end(), '|', '/');
        const int power = power_of_type(winport::wide_to_utf8(k.type));
        auto same = std::find_if(lines.begin(), lines.end(),
                                 [&](const expected_line& e) { return power == 0 && e.name == name && e.power == 0; });
        if (same != lines.end())
            same->metres += k.value;
        else
            lines.push_back({name, sheet_name, power, k.value});
    }
    ASSERT_NO_FATAL_FAILURE(save_drawing("kinds.dxf"));
    check_every_export("kinds.dxf", &lines);
}

} // namespace

#endif
