#include "formula_numbers.h"

#include "winport/numbers.h"

#include <cmath>

namespace kanplug {

double round_to_step(double value, double step)
{
    if (step == 0)
        return value;
    double n = std::floor(std::fabs(value) / step + 0.5000001);
    // A value that rounds to nothing is 0, not "-0".
    if (n == 0)
        return 0.0;
    return value < 0 ? -n * step : n * step;
}

double round_and_format(double value, int decimals, std::string* text)
{
    if (decimals < 0)
        decimals = 0;
    if (decimals > 10)
        decimals = 10;
    // An infinite or undefined value has no digits to keep: the empty text
    // tells the caller, who must not store it.
    if (!std::isfinite(value)) {
        if (text)
            text->clear();
        return value;
    }
    double result = round_to_step(value, std::pow(10.0, -decimals));
    // Printed to the decimals themselves: ten decimals cut back would give
    // 1413716.6899999999 for the double nearest 1413716.69, and so .68.
    if (text)
        *text = winport::format_fixed(result, decimals);
    return result;
}

namespace {
bool number_char(wchar_t c) { return (c >= L'0' && c <= L'9') || c == L'.' || c == L','; }
} // namespace

namespace {

// Calls number(begin, end, constant) for every number of the text and
// other(c) for every other character but '@'.
template <class Number, class Other>
void for_each_number(std::wstring_view text, Number number, Other other)
{
    bool constant = false;
    std::size_t i = 0;
    while (i < text.size()) {
        wchar_t c = text[i];
        if (c == L'@') {
            constant = true;
            ++i;
            continue;
        }
        if (!number_char(c)) {
            other(c);
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && number_char(text[end]))
            ++end;
        number(i, end, constant);
        constant = false;
        i = end;
    }
}

} // namespace

std::optional<std::wstring> rescale_formula(std::wstring_view text, double factor, double last_factor,
                                            int decimals)
{
    if (factor == 0 || last_factor == 0)
        return std::nullopt;
    std::size_t unmarked = 0;
    for_each_number(text, [&](std::size_t, std::size_t, bool constant) { unmarked += constant ? 0 : 1; },
                    [](wchar_t) {});
    std::wstring out;
    out.reserve(text.size() + 16);
    std::size_t seen = 0;
    for_each_number(
        text,
        [&](std::size_t begin, std::size_t end, bool constant) {
            // A ',' ends the value: "2,5" reads as 2.
            double value = winport::parse_number_prefix(text.substr(begin, end - begin), nullptr);
            if (!constant)
                value *= (++seen == unmarked && unmarked > 1) ? last_factor : factor;
            std::string printed;
            round_and_format(value, decimals, &printed);
            out.append(printed.begin(), printed.end());
        },
        [&](wchar_t c) { out.push_back(c); });
    return out;
}

std::optional<std::wstring> rescale_formula(std::wstring_view text, double factor, int decimals)
{
    return rescale_formula(text, factor, factor, decimals);
}

} // namespace kanplug
