// The check over the whole class of take-off faults: measurements of every
// kind, named with bars, line feeds and Polish letters, exported in every
// grouping mode, in metres and after a change of all units to cm and to mm.
// The file is read back by a reader of the format written here, and every
// formula evaluated by the interpreter itself and by an evaluator of this
// test's own; the quantities are checked against the values the
// measurements were made with, converted here: per kind in every grouping,
// line by line when nothing is grouped, where every constant marked "@" and
// every count must also stand in the converted formula as it was measured.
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

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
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

// An evaluator of this test's own, apart from the formula library: numbers
// with "." as the point, + - * / ^, brackets, pi, sqrt, and names given by
// "name=expression" statements before the last one (";" between them) or by
// a where-clause "expression gdzie name=definition; ...".
class own_evaluator {
public:
    std::optional<double> evaluate(const std::string& formula)
    {
        std::string text = formula;
        const std::size_t where = find_where(text);
        std::string clause;
        if (where != std::string::npos) {
            clause = text.substr(where + 5);
            text = text.substr(0, where);
        }
        names_ = {{"pi", M_PI}};
        for (const std::string& statement : split(clause))
            if (!assign(statement))
                return std::nullopt;
        std::vector<std::string> statements = split(text);
        if (statements.empty())
            return std::nullopt;
        for (std::size_t i = 0; i + 1 < statements.size(); ++i)
            if (!assign(statements[i]))
                return std::nullopt;
        return whole(statements.back());
    }

private:
    static std::size_t find_where(const std::string& text)
    {
        for (std::size_t at = text.find("gdzie"); at != std::string::npos; at = text.find("gdzie", at + 1))
            if ((at == 0 || text[at - 1] == ' ') && (at + 5 >= text.size() || text[at + 5] == ' '))
                return at;
        return std::string::npos;
    }
    static std::vector<std::string> split(const std::string& text)
    {
        std::vector<std::string> parts;
        std::stringstream in(text);
        for (std::string part; std::getline(in, part, ';');)
            if (part.find_first_not_of(' ') != std::string::npos)
                parts.push_back(part);
        return parts;
    }
    bool assign(const std::string& statement)
    {
        const std::size_t eq = statement.find('=');
        if (eq == std::string::npos)
            return false;
        std::string name = statement.substr(0, eq);
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        const std::optional<double> v = whole(statement.substr(eq + 1));
        if (!v)
            return false;
        names_[name] = *v;
        return true;
    }
    std::optional<double> whole(const std::string& text)
    {
        text_ = text;
        at_ = 0;
        ok_ = true;
        const double v = sum();
        skip();
        if (!ok_ || at_ != text_.size())
            return std::nullopt;
        return v;
    }
    void skip()
    {
        while (at_ < text_.size() && text_[at_] == ' ')
            ++at_;
    }
    bool take(char c)
    {
        skip();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    double sum()
    {
        double v = product();
        for (;;) {
            if (take('+'))
                v += product();
            else if (take('-'))
                v -= product();
            else
                return v;
        }
    }
    double product()
    {
        double v = power();
        for (;;) {
            if (take('*'))
                v *= power();
            else if (take('/'))
                v /= power();
            else
                return v;
        }
    }
    double power()
    {
        const double base = unary();
        return take('^') ? std::pow(base, power()) : base;
    }
    double unary()
    {
        if (take('-'))
            return -unary();
        if (take('+'))
            return unary();
        return atom();
    }
    double atom()
    {
        skip();
        if (take('(')) {
            const double v = sum();
            ok_ = take(')') && ok_;
            return v;
        }
        const std::size_t start = at_;
        if (at_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[at_])) || text_[at_] == '.')) {
            while (at_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[at_])) || text_[at_] == '.'))
                ++at_;
            return std::stod(text_.substr(start, at_ - start));
        }
        while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_'))
            ++at_;
        const std::string name = text_.substr(start, at_ - start);
        if (name == "sqrt" && take('(')) {
            const double v = sum();
            ok_ = take(')') && ok_;
            return std::sqrt(v);
        }
        const auto found = names_.find(name);
        ok_ = ok_ && !name.empty() && found != names_.end();
        return found != names_.end() ? found->second : 0.0;
    }

    std::map<std::string, double> names_;
    std::string text_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// The numbers of a written formula, as read.
std::vector<double> numbers_of(const std::string& formula)
{
    std::vector<double> out;
    for (std::size_t i = 0; i < formula.size();) {
        if (std::isdigit(static_cast<unsigned char>(formula[i])) &&
            (i == 0 || !std::isalpha(static_cast<unsigned char>(formula[i - 1])))) {
            std::size_t end = i;
            while (end < formula.size() && (std::isdigit(static_cast<unsigned char>(formula[end])) || formula[end] == '.'))
                ++end;
            out.push_back(std::stod(formula.substr(i, end - i)));
            i = end;
        } else {
            ++i;
        }
    }
    return out;
}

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
            const int p = power_of(unit);
            written_sum[p] += read_number(value) / std::pow(metres_in(unit), -p);
            half_steps[p] += step / 2 / std::pow(metres_in(unit), -p);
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
            if (power_of(m.unit) == 0)
                continue;
            const double expected = m.value * std::pow(metres_in(unit), -power_of(m.unit));
            EXPECT_NEAR(*own, expected, step / 2 + 1e-9 * std::fabs(expected)) << m.name << ": " << formula;
            std::vector<double> written = numbers_of(formula);
            for (double constant : constants_of(m.formula)) {
                const auto found = std::find_if(written.begin(), written.end(),
                                                [&](double n) { return std::fabs(n - constant) <= step / 2; });
                EXPECT_NE(found, written.end()) << m.name << ": the constant " << constant << " in " << formula;
                if (found != written.end())
                    written.erase(found);
            }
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
