// What the take-off checks read back on their own, apart from the code
// under test: the lines of a take-off file, the unit a line is written in,
// the numbers a formula holds and an evaluator of the formulas' arithmetic.
// Shared by the dialog library's checks and the plug-in's whole-drawing
// checks.
#pragma once

#include <winport/numbers.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace takeoff_test {

// What one line of the take-off file holds.
struct file_line {
    char kind;  // '|' item or group, '?' parameter, other
    std::vector<std::string> fields;
};

// A reader of the take-off file of its own: lines end with CR LF, an item
// line starts with "|" and a parameter line with "?", fields between bars.
inline std::vector<file_line> read_takeoff_lines(const std::string& text)
{
    std::vector<file_line> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "a line without CR LF at the end: " << text.substr(at);
        if (end == std::string::npos)
            break;
        const std::string line = text.substr(at, end - at);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a raw line break inside: " << line;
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

// The decimals a number is written with ("." or "," as its point).
inline int decimals_of(const std::string& number)
{
    const std::size_t point = number.find_first_of(".,");
    return point == std::string::npos ? 0 : static_cast<int>(number.size() - point - 1);
}

// A unit as written ("m", "cm2", "mm³", "szt."): the power of a length it
// counts in and the metres in one of its lengths (not a number for a
// length unit of another name).
struct written_unit {
    int power = 0;
    double metres = 1.0;
};

inline written_unit unit_of(std::string unit)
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

// One number of a written formula: its value and half the step of its last
// decimal.
struct written_number {
    double value;
    double half_step;
};

// The numbers of a written formula with "." as the point, those ending a
// name (the 1 of p1) left out.
inline std::vector<written_number> numbers_of(const std::string& formula)
{
    std::vector<written_number> out;
    for (std::size_t i = 0; i < formula.size();) {
        if (std::isdigit(static_cast<unsigned char>(formula[i])) &&
            (i == 0 || !std::isalpha(static_cast<unsigned char>(formula[i - 1])))) {
            std::size_t end = i;
            while (end < formula.size() && (std::isdigit(static_cast<unsigned char>(formula[end])) || formula[end] == '.'))
                ++end;
            const std::string number = formula.substr(i, end - i);
            out.push_back({winport::parse_number_prefix(number, nullptr), 0.5 * std::pow(10.0, -decimals_of(number))});
            i = end;
        } else {
            ++i;
        }
    }
    return out;
}

// An evaluator of the checks' own, apart from the formula library: numbers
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
            std::size_t used = 0;
            const double v = winport::parse_number_prefix(text_.substr(start, at_ - start), &used);
            ok_ = ok_ && used == at_ - start;
            return v;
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

} // namespace takeoff_test
