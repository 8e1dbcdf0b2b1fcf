#include "winport/numbers.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace winport {

namespace {

std::string non_finite(double v)
{
    if (std::isnan(v)) return "nan";
    return v < 0 ? "-inf" : "inf";
}

std::string narrow_digits(std::wstring_view text, size_t* skipped_non_ascii)
{
    // Numbers are ASCII; anything else stops the number where it stands.
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        if (c <= 0 || c > 127) {
            if (skipped_non_ascii) *skipped_non_ascii = 1;
            break;
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Overflow gives +-HUGE_VAL and underflow 0 or a subnormal, as strtod gives
// them; the C library decides, but in the C locale, not the process's.
double out_of_range_value(const char* first, const char* last)
{
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    std::string span(first, last);
    if (!c_locale) return 0.0;
    return strtod_l(span.c_str(), nullptr, c_locale);
}

} // namespace

std::string format_fixed(double v, int decimals)
{
    if (!std::isfinite(v)) return non_finite(v);
    if (decimals < 0) decimals = 0;
    if (decimals > 17) decimals = 17;
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) return non_finite(v);
    return std::string(buf, res.ptr);
}

std::wstring format_fixed_w(double v, int decimals)
{
    std::string s = format_fixed(v, decimals);
    return std::wstring(s.begin(), s.end());
}

std::string format_general(double v)
{
    if (!std::isfinite(v)) return non_finite(v);
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

double parse_number_prefix(std::string_view text, size_t* used)
{
    size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    // from_chars does not take a leading "+"; strtod does.
    if (first < last && *first == '+' && last - first > 1 && first[1] != '-') ++first;
    // Only digits with an optional point: no "inf", "nan" or hexadecimal,
    // which would otherwise swallow names such as "info".
    const char* body = first < last && *first == '-' ? first + 1 : first;
    if (body >= last || !(is_digit(*body) || *body == '.')) {
        if (used) *used = 0;
        return 0.0;
    }
    double v = 0.0;
    auto res = std::from_chars(first, last, v, std::chars_format::general);
    if (res.ec == std::errc::invalid_argument || res.ptr == first) {
        if (used) *used = 0;
        return 0.0;
    }
    if (res.ec == std::errc::result_out_of_range) v = out_of_range_value(first, res.ptr);
    if (used) *used = static_cast<size_t>(res.ptr - text.data());
    return v;
}

double parse_number_prefix(std::wstring_view text, size_t* used)
{
    std::string n = narrow_digits(text, nullptr);
    return parse_number_prefix(std::string_view(n), used);
}

std::optional<double> parse_number(std::string_view text)
{
    size_t used = 0;
    double v = parse_number_prefix(text, &used);
    if (used == 0) return std::nullopt;
    for (size_t i = used; i < text.size(); ++i)
        if (!is_blank(text[i])) return std::nullopt;
    return v;
}

std::optional<double> parse_number(std::wstring_view text)
{
    size_t bad = 0;
    std::string n = narrow_digits(text, &bad);
    if (bad) return std::nullopt;
    return parse_number(std::string_view(n));
}

int parse_leading_int(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) { neg = text[i] == '-'; ++i; }
    long long v = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        any = true;
        if (v < (long long)INT_MAX + 1) v = v * 10 + (text[i] - '0');
    }
    if (!any) return 0;
    if (neg) v = -v;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

int parse_leading_int(std::wstring_view text)
{
    std::string n = narrow_digits(text, nullptr);
    return parse_leading_int(std::string_view(n));
}

} // namespace winport
