#include "model/formula_numbers.h"

#include "winport/numbers.h"

#include <formula/rescale.h>

#include <cmath>
#include <vector>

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

std::optional<std::wstring> rescale_formula(std::wstring_view text, double factor, double last_factor,
                                            int decimals, bool keep_marks)
{
    if (factor == 0 || last_factor == 0)
        return std::nullopt;
    std::vector<formula::formula_number> numbers = formula::numbers_of_formula(text);
    std::size_t unmarked = 0;
    for (const formula::formula_number& n : numbers)
        unmarked += n.marked ? 0 : 1;
    std::size_t seen = 0;
    return formula::rescale_numbers(text, decimals,
                                    [&](const formula::formula_number& n, std::size_t, std::size_t) {
                                        if (n.marked)
                                            return n.value;
                                        return n.value * ((++seen == unmarked && unmarked > 1) ? last_factor : factor);
                                    },
                                    keep_marks);
}

std::optional<std::wstring> rescale_formula(std::wstring_view text, double factor, int decimals)
{
    return formula::rescale_formula(text, factor, decimals);
}

} // namespace kanplug
