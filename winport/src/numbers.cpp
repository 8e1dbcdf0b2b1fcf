#include "winport/numbers.h"

#include <charconv>
#include <cstdint>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#if defined(__SSE2_MATH__)
#include <xmmintrin.h>
#endif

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

// Exact powers of ten as doubles (10^22 is the last one a double holds).
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The shortcut below rounds once with the hardware: it holds only while it
// rounds to nearest and an inexact result raises no trap (a caller may have
// changed either); otherwise the full parse does the work.
bool plain_rounding()
{
#if defined(__SSE2_MATH__)
    unsigned csr = _mm_getcsr();
    return (csr & 0x6000) == 0 && (csr & 0x1000) != 0;  // to nearest; inexact masked
#else
    return false;
#endif
}

// Drawings are full of short decimals ("0.75", "-12.5", "3"): their digits
// make a whole number a double holds exactly, and one division by an exact
// power of ten rounds it once, to the nearest double, as a full parse does.
// Anything else (more digits, an exponent) is left to the full parse.
bool parse_plain_decimal(const char* first, const char* last, double& v, const char*& end)
{
    const char* p = first;
    bool neg = p < last && *p == '-';
    if (neg) ++p;
    std::uint64_t m = 0;  // (wraps past 19 digits, which are refused)
    const char* whole = p;
    for (unsigned d; p < last && (d = unsigned(*p - '0')) <= 9; ++p) m = m * 10 + d;
    std::ptrdiff_t digits = p - whole, fraction = 0;
    if (p < last && *p == '.') {
        const char* part = ++p;
        for (unsigned d; p < last && (d = unsigned(*p - '0')) <= 9; ++p) m = m * 10 + d;
        fraction = p - part;
        digits += fraction;
    }
    if (digits == 0 || digits > 19 || m > (std::uint64_t(1) << 53) || fraction > 22) return false;
    if (p < last && (*p == 'e' || *p == 'E')) return false;
    if (fraction && !plain_rounding()) return false;
    // (through a signed whole number: an unsigned one may be converted with
    // a subtraction, which under rounding downward makes 0 into -0)
    double a = static_cast<double>(static_cast<std::int64_t>(m));
    if (fraction) a /= kPow10[fraction];
    v = neg ? -a : a;
    end = p;
    return true;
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
    char buf[32];
    return std::string(buf, format_general(v, buf));
}

char* format_general(double v, char* out)
{
    if (!std::isfinite(v)) {
        std::string s = non_finite(v);
        std::memcpy(out, s.data(), s.size());
        return out + s.size();
    }
    return std::to_chars(out, out + 32, v).ptr;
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
    const char* end;
    if (parse_plain_decimal(first, last, v, end)) {
        if (used) *used = static_cast<size_t>(end - text.data());
        return v;
    }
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
    // a plain decimal and nothing else, as nearly every number of a file
    double plain;
    const char* end;
    if (parse_plain_decimal(text.data(), text.data() + text.size(), plain, end) && end == text.data() + text.size())
        return plain;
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

// ---- Numbers as a person gives them ---------------------------------------------

namespace {

bool is_no_break_space(char c) { return static_cast<unsigned char>(c) == 0xA0; }
bool is_no_break_space(wchar_t c) { return c == 0xA0 || c == 0x202F; }

template <class C>
class typed_scan {
public:
    explicit typed_scan(std::basic_string_view<C> text) : t_(text) {}

    bool at_end() const { return i_ >= t_.size(); }
    void skip_blanks()
    {
        while (i_ < t_.size() && (t_[i_] == C(' ') || t_[i_] == C('\t') || is_no_break_space(t_[i_])))
            ++i_;
    }
    // "+" or "-" at the scan, taken; 0 when none.
    char sign()
    {
        if (i_ < t_.size() && (t_[i_] == C('+') || t_[i_] == C('-')))
            return static_cast<char>(t_[i_++]);
        return 0;
    }
    // The number at the scan in "." form without groups; nothing when none.
    std::optional<std::string> number()
    {
        std::string out;
        std::size_t run = take_digits(out);
        // Groups of three only after a first group of at most three: "1 000"
        // is a thousand, "1000 000" and "1 00" are numbers side by side.
        if (run > 0 && run <= 3)
            while (i_ + 3 < t_.size() && (t_[i_] == C(' ') || is_no_break_space(t_[i_])) && digit(i_ + 1) &&
                   digit(i_ + 2) && digit(i_ + 3) && !digit(i_ + 4)) {
                ++i_;
                take_digits(out);
            }
        if (i_ < t_.size() && (t_[i_] == C(',') || t_[i_] == C('.'))) {
            ++i_;
            std::string fraction;
            take_digits(fraction);
            if (run == 0 && fraction.empty())
                return std::nullopt;
            if (!fraction.empty())
                out += "." + fraction;
        } else if (run == 0) {
            return std::nullopt;
        }
        return out;
    }

private:
    bool digit(std::size_t k) const { return k < t_.size() && t_[k] >= C('0') && t_[k] <= C('9'); }
    std::size_t take_digits(std::string& out)
    {
        std::size_t n = 0;
        for (; digit(i_); ++i_, ++n)
            out += static_cast<char>(t_[i_]);
        return n;
    }

    std::basic_string_view<C> t_;
    std::size_t i_ = 0;
};

template <class C>
std::optional<typed_term> typed_term_at(typed_scan<C>& scan, bool sign_needed)
{
    scan.skip_blanks();
    const char sign = scan.sign();
    if (sign_needed && !sign)
        return std::nullopt;
    scan.skip_blanks();
    std::optional<std::string> number = scan.number();
    if (!number)
        return std::nullopt;
    std::optional<double> value = parse_number(std::string_view(*number));
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    typed_term term;
    term.negative = sign == '-';
    term.number = std::move(*number);
    term.value = term.negative ? -*value : *value;
    return term;
}

template <class C>
std::optional<std::string> typed_number_of(std::basic_string_view<C> text)
{
    typed_scan<C> scan(text);
    std::optional<typed_term> term = typed_term_at(scan, false);
    scan.skip_blanks();
    if (!term || !scan.at_end())
        return std::nullopt;
    return (term->negative ? "-" : "") + term->number;
}

template <class C>
std::optional<std::vector<typed_term>> typed_sum_of(std::basic_string_view<C> text)
{
    typed_scan<C> scan(text);
    std::vector<typed_term> terms;
    double sum = 0;
    do {
        std::optional<typed_term> term = typed_term_at(scan, !terms.empty());
        if (!term)
            return std::nullopt;
        sum += term->value;
        terms.push_back(std::move(*term));
        scan.skip_blanks();
    } while (!scan.at_end());
    if (!std::isfinite(sum))
        return std::nullopt;
    return terms;
}

} // namespace

std::optional<std::string> typed_number_text(std::string_view text) { return typed_number_of(text); }

std::optional<std::wstring> typed_number_text(std::wstring_view text)
{
    std::optional<std::string> n = typed_number_of(text);
    if (!n)
        return std::nullopt;
    return std::wstring(n->begin(), n->end());
}

std::optional<std::vector<typed_term>> typed_sum_terms(std::string_view text) { return typed_sum_of(text); }
std::optional<std::vector<typed_term>> typed_sum_terms(std::wstring_view text) { return typed_sum_of(text); }

} // namespace winport
