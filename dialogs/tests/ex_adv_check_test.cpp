// The check over the whole class of take-off faults: measurements of every
// kind, named with bars, line feeds and Polish letters, exported in every
// grouping mode, in metres and after a change of all units to cm and to mm.
// The file is read back by the checks' own reader of its format, and every
// formula evaluated by the interpreter itself and by the checks' own
// evaluator (takeoff/takeoff_reading.h); the quantities are checked against
// the values the measurements were made with, converted here: per kind in
// every grouping, line by line when nothing is grouped, where every
// constant marked "@" and every count must also stand in the converted
// formula as it was measured.
#include "ex_adv_fixture.h"
#include "scratch.h"
#include "takeoff_reading.h"

#include "dialogs/export/ex_adv_model.h"
#include "dialogs/measure/quantity.h"
#include "dialogs/measure/unit_conversion.h"
#include "text.h"

#include <formula/interpret.h>
#include <winport/numbers.h>
#include <winport/paths.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

using namespace ex_adv_test;
using namespace takeoff_test;

namespace {

// One measurement as the plug-in hands it over: its formula with ten
// decimals and the value the drawing holds.
struct measured {
    const char* type;
    const char* name;
    const char* formula;
    double value;
    const char* unit;
    // Where the numbers of the formula are quantities of their own, the
    // power of the length each one is (an area 2, a height 1): after a
    // change of unit each must read as what it is in the new unit.
    std::vector<int> powers = {};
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
    // An area times a height as the plug-in writes it: one area number, then
    // the height.
    {"3P", "Strop", "(6.0000000000)*(1.5000000000)", 9.0, "m3", {2, 1}},
    {"SIEC", "Sieć", "1.2345600000*2.0000000000*0.5000000000", 1.23456, "m3"},
    {"W", "Gniazdo|x", "1+1+1", 3.0, "szt."},
    {"NTK", "Zapas", "2.5", 2.5, "m3"},
    // A landing and a flight: an area times the count of them; a roof of
    // an outline times its slope; an arc of a marked angle.
    {"SPOCZ", "Spocznik", "4.0000000000*@1.0000000000", 4.0, "m2"},
    {"BIEG", "Schody", "2.0000000000*@3.0000000000", 6.0, "m2"},
    {"RPF", "Dach wielokąt", "10.0000000000*@1.2000000000", 12.0, "m2"},
    {"L", "Łuk", "(@90.0000000000/@180.0000000000*pi)*2.0000000000", M_PI, "m"},
};

// The numbers of a formula a change of unit must leave as they are: those
// marked "@" (the mark holds until a number ends, past a name too).
std::vector<double> constants_of(const std::string& formula)
{
    std::vector<double> out;
    bool marked = false;
    for (std::size_t i = 0; i < formula.size();) {
        const char c = formula[i];
        if (c == '@') {
            marked = true;
            ++i;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80) {
            while (i < formula.size() && (std::isalnum(static_cast<unsigned char>(formula[i])) ||
                                          formula[i] == '_' || static_cast<unsigned char>(formula[i]) >= 0x80))
                ++i;
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            std::size_t end = i;
            while (end < formula.size() && (std::isdigit(static_cast<unsigned char>(formula[end])) || formula[end] == '.'))
                ++end;
            if (marked)
                out.push_back(std::stod(formula.substr(i, end - i)));
            marked = false;
            i = end;
        } else {
            ++i;
        }
    }
    return out;
}

double read_number(const std::string& text) { return winport::parse_number(text).value_or(std::nan("")); }

// The take-off file at path, read by the checks' own reader.
std::vector<file_line> read_takeoff(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return read_takeoff_lines(s.str());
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
        std::size_t line_number = 0;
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
            const written_unit u = unit_of(unit);
            written_sum[u.power] += read_number(value) * std::pow(u.metres, u.power);
            half_steps[u.power] += step / 2 * std::pow(u.metres, u.power);
            const std::optional<double> own = own_evaluator().evaluate(formula);
            ASSERT_TRUE(own.has_value()) << "this test's evaluator reads " << formula;
            EXPECT_NEAR(*own, read_number(value), step / 2 + 1e-9) << formula << " = " << value;
            if (c.mode != 0)
                continue;
            // Nothing grouped: the line is the measurement itself, its value
            // the measured one times the unit's power, and its constants
            // written as they were measured.
            ASSERT_LT(line_number, std::size(take_off));
            const measured& m = take_off[line_number++];
            const int power = unit_of(m.unit).power;
            if (power == 0)
                continue;
            const double expected = m.value * std::pow(unit_of(unit).metres, -power);
            EXPECT_NEAR(*own, expected, step / 2 + 1e-9 * std::fabs(expected)) << m.name << ": " << formula;
            std::vector<written_number> written = numbers_of(formula);
            if (!m.powers.empty()) {
                const std::vector<written_number> given = numbers_of(m.formula);
                ASSERT_EQ(given.size(), m.powers.size()) << m.name;
                ASSERT_EQ(written.size(), given.size()) << m.name << ": " << formula;
                for (std::size_t k = 0; k < given.size(); ++k) {
                    const double in_unit = given[k].value * std::pow(unit_of(unit).metres, -m.powers[k]);
                    EXPECT_NEAR(written[k].value, in_unit, written[k].half_step + 1e-9 * std::fabs(in_unit))
                        << m.name << ": number " << k + 1 << " of " << formula;
                }
            }
            for (double constant : constants_of(m.formula)) {
                const auto found = std::find_if(written.begin(), written.end(), [&](const written_number& n) {
                    return std::fabs(n.value - constant) <= step / 2;
                });
                EXPECT_NE(found, written.end()) << m.name << ": the constant " << constant << " in " << formula;
                if (found != written.end())
                    written.erase(found);
            }
        }
        // Per kind, in metres: what was measured, within half a step of the
        // last decimal per item.
        std::map<int, double> measured_sum;
        for (const measured& m : take_off)
            measured_sum[unit_of(m.unit).power] += m.value;
        for (const auto& [p, sum] : measured_sum)
            EXPECT_NEAR(written_sum[p], sum, half_steps[p] + 1e-9) << "power " << p;
    }
}

} // namespace
