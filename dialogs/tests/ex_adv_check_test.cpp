// The check over the whole class of take-off faults: measurements of every
// kind, named with bars, line feeds and Polish letters, exported in every
// grouping mode, in metres and after a change of all units to cm and to mm.
// The file is read back by a reader of the format written here, and every
// formula evaluated by the interpreter itself; the quantities are checked
// against the values the measurements were made with, converted here.
#include "ex_adv_fixture.h"
#include "scratch.h"

#include "dialogs/export/ex_adv_model.h"
#include "dialogs/measure/quantity.h"
#include "dialogs/measure/unit_conversion.h"
#include "text.h"

#include <formula/interpret.h>
#include <winport/numbers.h>
#include <winport/paths.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

using namespace ex_adv_test;

namespace {

// One measurement as the plug-in hands it over: its formula with ten
// decimals and the value the drawing holds.
struct measured {
    const char* type;
    const char* name;
    const char* formula;
    double value;
    const char* unit;
};

const measured take_off[] = {
    {"L", "Ściana|zewnętrzna", "4.1470900000+2.5000000000", 6.64709, "m"},
    {"L", "Okrąg\nłuk", "2*pi*0.3000000000", 2 * M_PI * 0.3, "m"},
    {"LPP", "Listwa", "9.6557500000", 9.65575, "m"},
    {"RUR", "Rura ż", "-3.5023500000+7", 3.49765, "m"},
    {"STUD", "Studnia", "4.6900000000", 4.69, "m"},
    {"P", "Posadzka|A", "(4.2500000000)*(3.1000000000)", 13.175, "m2"},
    {"P", "Posadzka|A", "(1.0050000000)*(1.0050000000)", 1.010025, "m2"},
    {"P", "Trójkąt", "sqrt(p*(p-3.0000000000)*(p-4.0000000000)*(p-5.0000000000)) gdzie p=(3.0000000000+4.0000000000+5.0000000000)/@2.0",
     6.0, "m2"},
    {"P", "Trójkąt", "sqrt(p*(p-3.0000000000)*(p-4.0000000000)*(p-5.0000000000)) gdzie p=(3.0000000000+4.0000000000+5.0000000000)/@2.0",
     6.0, "m2"},
    {"P", "Otwór", "(-@2.0*pi*0.3000000000)*(0.7500000000)", -2 * M_PI * 0.3 * 0.75, "m2"},
    {"S", "Stożek", "pi*1.0000000000*sqrt(2.0000000000^2+1.0000000000^2)", M_PI * std::sqrt(5.0), "m2"},
    {"M", "Malowanie", "(1)", 1.0, "m2"},
    {"M", "Malowanie", "-2+5", 3.0, "m2"},
    {"RF", "Dach\r\nspad", "(12.0000000000)*@1.2500000000", 15.0, "m2"},
    {"3D", "Wykop", "2.0000000000*3.0000000000*0.4500000000", 2.7, "m3"},
    {"3P", "Ława", "(0.6000000000*0.4000000000)*12.3450000000", 0.6 * 0.4 * 12.345, "m3"},
    {"SIEC", "Sieć", "1.2345600000*2.0000000000*0.5000000000", 1.23456, "m3"},
    {"W", "Gniazdo|x", "1+1+1", 3.0, "szt."},
    {"NTK", "Zapas", "2.5", 2.5, "m3"},
};

// What one line of the take-off file holds.
struct file_line {
    char kind;  // '|' item or group, '?' parameter, other
    std::vector<std::string> fields;
};

// A reader of the take-off file of its own: lines end with CR LF, an item
// line starts with "|" and a parameter line with "?", fields between bars.
std::vector<file_line> read_takeoff(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    std::vector<file_line> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
        if (end == std::string::npos)
            break;
        const std::string line = text.substr(at, end - at);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "no raw line break inside a line";
        file_line l{line.empty() ? ' ' : line[0], {}};
        if (l.kind == '|' || l.kind == '?') {
            std::size_t from = 1;
            for (;;) {
                const std::size_t bar = line.find('|', from);
                l.fields.push_back(line.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
                if (bar == std::string::npos)
                    break;
                from = bar + 1;
            }
        }
        lines.push_back(l);
        at = end + 2;
    }
    return lines;
}

int decimals_of(const std::string& number)
{
    const std::size_t point = number.find('.');
    return point == std::string::npos ? 0 : static_cast<int>(number.size() - point - 1);
}

double read_number(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double v = 0;
    in >> v;
    return v;
}

// The unit a length unit's name ends with stands for: metres per unit.
double metres_in(const std::string& unit)
{
    std::string u = unit;
    while (!u.empty() && (u.back() == '2' || u.back() == '3'))
        u.pop_back();
    if (u == "cm")
        return 0.01;
    if (u == "mm")
        return 0.001;
    return 1.0;
}

int power_of(const std::string& unit)
{
    if (unit == "szt.")
        return 0;
    return unit.back() == '2' ? 2 : unit.back() == '3' ? 3 : 1;
}

struct check_case {
    int mode;
    const char* unit;  // all units changed to it, or none
};

TEST(TakeoffCheck, EveryKindEveryGroupingEveryUnitWritesWhatWasMeasured)
{
    kandlg::use_language("pl");
    const kandlg::unit_table units({{"mm", 0.001}, {"cm", 0.01}, {"m", 1.0}});
    std::vector<check_case> cases;
    for (int mode : {0, 1, 2, 3, 4})
        for (const char* unit : {static_cast<const char*>(nullptr), "cm", "mm"})
            cases.push_back({mode, unit});
    for (const check_case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " unit " + (c.unit ? c.unit : "m"));
        item_list items;
        for (const measured& m : take_off) {
            const std::string value = winport::format_fixed(m.value, 10);
            object_record* r = items.add({m.name, "opis|ą\nę", m.formula, value.c_str(), m.unit}, m.type);
            items.add_parameter(r, {"param|ś", "", "", "", ""});
        }
        export_options options = standard_options();
        options.grouping_mode = c.mode;
        kandlg::export_state state;
        state.list = &items.head;
        state.heap = {&plugin_heap::alloc, &plugin_heap::release};
        state.options = &options;
        state.opening_decimals = 2;
        if (c.unit)
            kandlg::apply_unit_to_all(items.head, nullptr, c.unit, units, state.heap);
        kandlg::build_groups(state);
        const std::string path = winport::path_join(scratch_dir(), "check.tvx");
        ASSERT_EQ(kandlg::write_takeoff_file(state, path.c_str(), 0, nullptr), 0);
        kandlg::free_groups(state);

        std::map<int, double> written_sum, half_steps;
        for (const file_line& l : read_takeoff(path)) {
            if (l.kind == '?') {
                EXPECT_EQ(l.fields.size(), 5u) << "a parameter line has four bars";
                continue;
            }
            if (l.kind != '|')
                continue;
            ASSERT_EQ(l.fields.size(), 7u) << "an item line has seven bars";
            const std::string& formula = l.fields[2];
            const std::string& value = l.fields[3];
            const std::string& unit = l.fields[6];
            const int d = decimals_of(value);
            VL_simp_interpret interpreter(nullptr, "{}", interp_settings::dialog_library);
            define_pi(&interpreter);
            double v = 0;
            ASSERT_TRUE(interpreter.interpret_evaluate(formula.c_str(), &v)) << formula;
            const double step = std::pow(10.0, -d);
            EXPECT_NEAR(v, read_number(value), step / 2 + 1e-9) << formula << " = " << value;
            const int p = power_of(unit);
            written_sum[p] += read_number(value) / std::pow(metres_in(unit), -p);
            half_steps[p] += step / 2 / std::pow(metres_in(unit), -p);
        }
        // Per kind, in metres: what was measured, within half a step of the
        // last decimal per item.
        std::map<int, double> measured_sum;
        for (const measured& m : take_off)
            measured_sum[power_of(m.unit)] += m.value;
        for (const auto& [p, sum] : measured_sum)
            EXPECT_NEAR(written_sum[p], sum, half_steps[p] + 1e-9) << "power " << p;
    }
}

} // namespace
