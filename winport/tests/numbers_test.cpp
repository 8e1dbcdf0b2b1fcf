/*
 * Checks winport's number formatting and parsing against references that ignore the process
 * locale: printf and strtod run in a private C locale, and std::to_chars and std::from_chars. Two
 * generators supply inputs. random_doubles gives fixed pseudo-random bit patterns, and
 * drawing_doubles gives decimal-looking values and their one-step neighbours. under_each_rounding
 * repeats a check under every hardware rounding mode. Most comparisons use memcmp on the doubles,
 * so the sign of zero and every bit count. The last test switches the whole process to pl_PL.UTF-8
 * and needs that locale installed.
 */
#include "winport/numbers.h"

#include <algorithm>
#include <cfenv>
#include <cfloat>
#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <locale.h>
#include <optional>
#include <string>
#include <vector>

using winport::format_fixed;
using winport::format_fixed_w;
using winport::format_general;
using winport::parse_leading_int;
using winport::parse_number;
using winport::parse_number_prefix;

namespace {

locale_t c_locale()
{
    // Created once on the first call and shared by c_printf and c_strtod for the rest of the run;
    // a null base means the locale is built fresh rather than by modifying an existing one.
    static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return c;
}

// printf("%.*f") as the C locale prints it, whatever the process locale is.
std::string c_printf(double v, int decimals)
{
    // uselocale changes only this thread's locale, so the printout uses '.' even after setlocale
    // has switched the process; the previous thread locale is put back before returning.
    locale_t old = uselocale(c_locale());
    // 512 bytes holds the widest output the tests ask for: -DBL_MAX at 17 decimals is a sign, 309
    // digits, a point and 17 digits, about 328 characters.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    uselocale(old);
    return buf;
}

double c_strtod(const std::string& s, size_t* used)
{
    char* end = nullptr;
    // strtod_l takes the locale as an argument, so nothing has to be switched around this call.
    double v = strtod_l(s.c_str(), &end, c_locale());
    *used = static_cast<size_t>(end - s.c_str());
    return v;
}

double from_bits(uint64_t b)
{
    double d;
    // memcpy reinterprets the 64 bits without breaking aliasing rules.
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// Deterministic spread of doubles over every exponent and sign.
std::vector<double> random_doubles(size_t n)
{
    std::vector<double> out;
    // A xorshift generator with a fixed non-zero seed: every run draws the same sequence, so a
    // failing value can be reproduced, and the state never becomes zero.
    uint64_t x = 0x9E3779B97F4A7C15ULL;
    while (out.size() < n) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        double d = from_bits(x);
        // Bit patterns whose exponent field is all ones are infinities or NaNs; they are skipped,
        // so the loop keeps drawing until it has n finite values.
        if (std::isfinite(d)) out.push_back(d);
    }
    return out;
}

// Hand-picked edges: ties at 0 and 10 decimals, values just either side of them (such as
// 4.9999999999e-11 and 5.00000000001e-11 around 5e-11), integers past 2^53, both signs of zero,
// and the extremes of the double range.
const double kValues[] = {
    0.0, -0.0, 1.0, -1.0, 2.5, 0.1, 0.2, 0.3, 1.0 / 3, -2.0 / 3, 123456789.123456789,
    1e-11, 5e-11, 4.9999999999e-11, 5.00000000001e-11, -1e-12, 0.5, 1.5, 2.5, 3.5, 0.125, 0.375,
    2.675, 1.00000000005, 9.99999999995, 0.99999999995, 999999.99999999995, 1e15, 1e16 + 1,
    9007199254740993.0, 1e22, 1e300, -1e300, DBL_MAX, -DBL_MAX, DBL_MIN, 4.9e-324,
    12.3456789012345, 100.0, 1234.5678, -0.0000000000499, 3.14159265358979,
};

// Numbers as drawings hold them: short decimals of every magnitude, whole
// numbers with and without zeros, the edges of decades, and their
// neighbours one step away, which take every digit a double has.
std::vector<double> drawing_doubles()
{
    std::vector<double> out;
    const long long mantissas[] = {1, 2, 5, 7, 15, 25, 75, 125, 333, 1001, 4375, 123456, 999999,
                                   1234567890123LL, 123456789012345LL, 999999999999999LL};
    for (long long m : mantissas)
        for (int e = -22; e <= 22; ++e) {
            // Powers of ten up to 1e22 are exact doubles, so dividing or multiplying the exact
            // mantissa by one gives the correctly rounded value. For example, 7 / 1e22 is the
            // nearest double to 7e-22.
            double v = e < 0 ? m / std::pow(10.0, -e) : m * std::pow(10.0, e);
            // nextafter toward 0 and toward infinity give the neighbours one unit in the last
            // place away; their shortest texts need up to 17 digits.
            for (double d : {v, -v, std::nextafter(v, 0.0), std::nextafter(v, HUGE_VAL)}) out.push_back(d);
        }
    // Grid from -500 to 499.95 in steps of 0.05; most of these are not exact in binary.
    for (int i = 0; i < 20000; ++i) out.push_back((i - 10000) * 0.05);  // coordinates on a grid
    for (double d : random_doubles(5000)) {
        double m = std::fabs(std::fmod(d, 1.0));
        // The fraction |d mod 1| lies in [0,1) and is scaled by 10^(k-6), where k = trunc(|d mod
        // 22|) runs 0..21. The exponent therefore runs from -6 to 15.
        out.push_back(m * std::pow(10.0, (int)(std::fabs(std::fmod(d, 22.0))) - 6));
    }
    out.erase(std::remove_if(out.begin(), out.end(), [](double d) { return !std::isfinite(d); }), out.end());
    return out;
}

std::string std_general(double v)
{
    char buf[64];
    // With no format argument, to_chars writes the shortest text that reads back to the same
    // double. The result is not null-terminated, so the string is built from the returned end
    // pointer.
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

// Runs f under each rounding mode, nearest first; a caller may leave the
// hardware rounding otherwise.
template <class F> void under_each_rounding(F f)
{
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        SCOPED_TRACE(mode);
        // A fatal assertion inside f only returns from the lambda, so the reset below still runs
        // and later checks start from round-to-nearest.
        ASSERT_EQ(std::fesetround(mode), 0);
        // The mode is passed on so the caller can pick a reference parser that suits it.
        f(mode);
        std::fesetround(FE_TONEAREST);
    }
}

} // namespace

TEST(FormatFixed, MatchesCPrintfForEveryValueAndPrecision)
{
    std::vector<double> values(std::begin(kValues), std::end(kValues));
    for (double d : random_doubles(3000)) values.push_back(d);
    // fmod keeps the sign of d and brings the value inside (-1e6, 1e6).
    for (double d : random_doubles(500)) values.push_back(std::fmod(d, 1e6)); // the usual magnitudes
    for (int decimals : {0, 1, 2, 3, 6, 10, 15, 17}) {
        for (double v : values) {
            // The message prints the input at 17 decimals, enough to tell neighbouring doubles
            // apart.
            ASSERT_EQ(format_fixed(v, decimals), c_printf(v, decimals))
                << "value " << c_printf(v, 17) << " decimals " << decimals;
        }
    }
}

TEST(FormatFixed, KnownTextsWithPointAndClampedPrecision)
{
    struct Case {
        double v;
        int decimals;
        const char* text;
    } cases[] = {
        {2.5, 10, "2.5000000000"},
        {-0.5, 3, "-0.500"},
        {0.5, 0, "0"},       // ties go to even, as printf does
        {1.5, 0, "2"},
        {2.5, 0, "2"},
        {1234567.0, 2, "1234567.00"}, // no grouping
        {1.25, -3, "1"},     // negative precision counts as 0
        {0.1, 40, "0.10000000000000001"}, // clamped to 17
        {-1e-12, 10, "-0.0000000000"},
        {HUGE_VAL, 10, "inf"},
        {-HUGE_VAL, 3, "-inf"},
        {std::nan(""), 10, "nan"},
    };
    // Each case is checked in narrow and wide form. The wide expected text is made by widening
    // char by char, which is exact because every text here is ASCII.
    for (const auto& c : cases) {
        EXPECT_EQ(format_fixed(c.v, c.decimals), c.text) << c.text;
        std::string n = c.text;
        EXPECT_EQ(format_fixed_w(c.v, c.decimals), std::wstring(n.begin(), n.end())) << c.text;
    }
}

TEST(FormatGeneral, ReadsBackToTheSameDouble)
{
    std::vector<double> values(std::begin(kValues), std::end(kValues));
    for (double d : random_doubles(3000)) values.push_back(d);
    for (double v : values) {
        std::string s = format_general(v);
        // The text must contain no comma, whatever the process locale.
        EXPECT_EQ(s.find(','), std::string::npos) << s;
        char buf[32];
        // The overload that writes into a 32-char buffer must produce the same text as the
        // string-returning one.
        EXPECT_EQ(std::string(buf, format_general(v, buf)), s);
        auto back = parse_number(s);
        ASSERT_TRUE(back.has_value()) << s;
        // memcmp compares bits, whereas == would accept 0.0 for -0.0.
        EXPECT_EQ(std::memcmp(&*back, &v, sizeof v), 0) << s; // -0.0 keeps its sign
    }
    EXPECT_EQ(format_general(2.5), "2.5");
    EXPECT_EQ(format_general(0.1), "0.1");
    EXPECT_EQ(format_general(100), "100");
    EXPECT_EQ(format_general(HUGE_VAL), "inf");
    EXPECT_EQ(format_general(std::nan("")), "nan");
}

// Short decimals take a shortcut of their own: what they read as is still
// what strtod reads in the C locale, bit for bit, and where the hardware
// does not round to nearest what the standard library's parser reads.
TEST(ParseNumber, DecimalsReadAsTheCLibraryAndTheStandardLibraryReadThem)
{
    // Integers past 2^53 and past 64 bits force rounding. 1e-22 and 1e-23 sit at and beyond the
    // exact powers of ten. Exponent forms are included too.
    std::vector<std::string> texts = {"0.0", "-0.0", "000.5", "5.", ".5", "-.25", "0.7000000000000001",
                                      "0.44999999999999996", "9007199254740992", "9007199254740993",
                                      "18446744073709551615", "1234567890123456789", "12345678901234567890",
                                      "0.0000000000000000000001", "0.00000000000000000000001", "3.5e2", "2.5E-3"};
    for (double d : drawing_doubles()) texts.push_back(std_general(d));
    // Multiples of 0.37 from -555 to 554.63, printed with 0 to 17 decimals.
    for (int i = 0; i < 3000; ++i) texts.push_back(c_printf((i - 1500) * 0.37, i % 18));
    under_each_rounding([&](int mode) {
        for (const auto& t : texts) {
            size_t used = 0, c_used = 0;
            double v = parse_number_prefix(std::string_view(t), &used);
            double want = 0;
            // glibc's strtod follows the current rounding mode, while from_chars always rounds to
            // nearest. Under the other modes parse_number_prefix must therefore still give the
            // nearest double, and it is judged against from_chars.
            if (mode == FE_TONEAREST) {
                want = c_strtod(t, &c_used);
            } else {
                auto res = std::from_chars(t.data(), t.data() + t.size(), want);
                c_used = (size_t)(res.ptr - t.data());
            }
            // The prefix reader must stop exactly where the reference stops, and the value must
            // match bit for bit.
            ASSERT_EQ(used, c_used) << t;
            ASSERT_EQ(std::memcmp(&v, &want, sizeof v), 0) << t;
        }
    });
}

TEST(ParseNumber, WholeTextAndPrefix)
{
    struct Case {
        const char* text;
        std::optional<double> whole; // parse_number
        size_t used;                 // parse_number_prefix
        double prefix;
    } cases[] = {
        {"2.5", 2.5, 3, 2.5},
        {" 7", 7, 2, 7},
        {"\t\n 3", 3, 4, 3},
        {"7  ", 7, 1, 7},
        {"-1.5", -1.5, 4, -1.5},
        {"+3", 3, 2, 3},
        {"2e3", 2000, 3, 2000},
        {"2E-3", 0.002, 4, 0.002},
        {".5", 0.5, 2, 0.5},
        {"5.", 5, 2, 5},
        {"-.5", -0.5, 3, -0.5},
        {"007", 7, 3, 7},
        {"1e", std::nullopt, 1, 1},
        {"1e+", std::nullopt, 1, 1},
        {"2,5", std::nullopt, 1, 2},
        {"1.5abc", std::nullopt, 3, 1.5},
        {"7 x", std::nullopt, 1, 7},
        {"0x10", std::nullopt, 1, 0},
        {"", std::nullopt, 0, 0},
        {"   ", std::nullopt, 0, 0},
        {"-", std::nullopt, 0, 0},
        {"+", std::nullopt, 0, 0},
        {".", std::nullopt, 0, 0},
        {"+-1", std::nullopt, 0, 0},
        {"--1", std::nullopt, 0, 0},
        {"- 5", std::nullopt, 0, 0},
        {"inf", std::nullopt, 0, 0},
        {"-infinity", std::nullopt, 0, 0},
        {"nan", std::nullopt, 0, 0},
        {"info", std::nullopt, 0, 0},
        {"abc", std::nullopt, 0, 0},
        {"1e400", HUGE_VAL, 5, HUGE_VAL},
        {"-1e400", -HUGE_VAL, 6, -HUGE_VAL},
        {"1e-400", 0.0, 6, 0.0},
        {"4.9e-324", 4.9e-324, 8, 4.9e-324},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto w = parse_number(std::string_view(c.text));
        EXPECT_EQ(w.has_value(), c.whole.has_value());
        if (w && c.whole) {
            EXPECT_EQ(*w, *c.whole);
        }
        // used starts at 99, so a call that leaves it unwritten fails where the expected count is
        // 0.
        size_t used = 99;
        EXPECT_EQ(parse_number_prefix(std::string_view(c.text), &used), c.prefix);
        EXPECT_EQ(used, c.used);

        std::string n = c.text;
        // Widening char by char is exact because every text in this table is ASCII.
        std::wstring wide(n.begin(), n.end());
        auto ww = parse_number(std::wstring_view(wide));
        EXPECT_EQ(ww.has_value(), c.whole.has_value());
        if (ww && c.whole) {
            EXPECT_EQ(*ww, *c.whole);
        }
        size_t wused = 99;
        EXPECT_EQ(parse_number_prefix(std::wstring_view(wide), &wused), c.prefix);
        EXPECT_EQ(wused, c.used);
    }
}

// Where both take a text as a decimal number, the prefix reader and strtod in
// the C locale agree on the value and on where the number ends.
TEST(ParseNumber, PrefixAgreesWithCStrtod)
{
    std::vector<std::string> texts = {
        "0", "-0", "1.5e10", "123.456e-7", "  42xyz", "1e308", "2e308", "-2e308", "1e-320",
        "2.2250738585072011e-308", "0.1000000000000000055511151231257827", "12e", "12e-",
        "9007199254740993", "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711559699508093042880177904174497791.9",
    };
    // 1e-401 underflows to zero, and the next text, 1 followed by 400 zeros, overflows to
    // infinity. Both are far longer than any 17-digit buffer.
    texts.push_back("0." + std::string(400, '0') + "1");
    texts.push_back("1" + std::string(400, '0'));
    // Texts from format_general must also end where strtod ends them.
    for (double d : random_doubles(2000)) texts.push_back(format_general(d));
    for (const auto& t : texts) {
        size_t used = 0, c_used = 0;
        double v = parse_number_prefix(std::string_view(t), &used);
        double c = c_strtod(t, &c_used);
        ASSERT_EQ(used, c_used) << t;
        ASSERT_EQ(std::memcmp(&v, &c, sizeof v), 0) << t;
    }
}

TEST(ParseNumber, WideTextStopsAtTheFirstNonAsciiCharacter)
{
    EXPECT_EQ(parse_number(std::wstring_view(L"2.5")), 2.5);
    EXPECT_FALSE(parse_number(std::wstring_view(L"2.5ł")).has_value());
    EXPECT_FALSE(parse_number(std::wstring_view(L"\u00a02.5")).has_value()); // no-break space is no blank
    size_t used = 0;
    // Parsing stops before the first non-ASCII character and counts only the digits read.
    EXPECT_EQ(parse_number_prefix(std::wstring_view(L"12ł"), &used), 12);
    EXPECT_EQ(used, 2u);
    // A wide character whose low byte is a digit must not pass for one.
    EXPECT_FALSE(parse_number(std::wstring_view(L"\u0131")).has_value());
    // 0 means no leading digit was found.
    EXPECT_EQ(parse_leading_int(std::wstring_view(L"\u0135")), 0);
}

TEST(ParseLeadingInt, TakesTheLeadingDecimalIntegerLikeTheProfileReader)
{
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"42", 42}, {"  -7x", -7}, {"+5", 5}, {"007", 7}, {"12.9", 12}, {"3 4", 3},
        {"abc", 0}, {"", 0}, {"-", 0}, {"- 5", 0}, {"0x1F", 0}, {"\t\r\n9", 9},
        {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
        {"2147483648", INT_MAX}, {"-2147483649", INT_MIN},
        {"99999999999999999999999", INT_MAX}, {"-99999999999999999999999", INT_MIN},
    };
    for (const auto& c : cases) {
        // Out-of-range values clamp to INT_MAX or INT_MIN rather than wrapping. For example,
        // 2147483648 gives INT_MAX.
        EXPECT_EQ(parse_leading_int(std::string_view(c.text)), c.value) << c.text;
        std::string n = c.text;
        EXPECT_EQ(parse_leading_int(std::wstring_view(std::wstring(n.begin(), n.end()))), c.value) << c.text;
    }
}

// A text given whole to a number field is one number or nothing; its
// thousands may stand in groups of three. The narrow text is code page
// 1250, so its no-break space is the byte 0xA0; the wide one U+00A0.
TEST(TypedNumber, TheWholeTextIsOneNumberOrNothing)
{
    struct Case {
        const char* text;
        const char* number;  // null: no number
    } cases[] = {
        {"2.5", "2.5"},         {"2,5", "2.5"},          {" 7 ", "7"},          {"-2,5", "-2.5"},
        {"+3", "3"},            {".5", ".5"},             {",25", ".25"},        {"5.", "5"},
        {"1 000,5", "1000.5"},  {"1\xa0" "000,5", "1000.5"}, {"12 345 678", "12345678"},
        {"2 700", "2700"},      {"007", "007"},           {"0", "0"},
        {"1 2 3", nullptr},     {"1 00", nullptr},        {"1000 000", nullptr}, {"1  000", nullptr},
        {"1 0000", nullptr},    {"2*3", nullptr},         {"10/2", nullptr},     {"1e3", nullptr},
        {"2,5abc", nullptr},    {"abc", nullptr},         {"", nullptr},         {" ", nullptr},
        {".", nullptr},         {"2,5.1", nullptr},       {"1 + 2", nullptr},    {"--2", nullptr},
        {"inf", nullptr},       {"0x10", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The result is the number rewritten: comma becomes a point, group spaces and a leading
        // '+' are dropped, and leading zeros stay.
        const std::optional<std::string> n = winport::typed_number_text(std::string_view(c.text));
        ASSERT_EQ(n.has_value(), c.number != nullptr);
        std::wstring wide;
        for (const char* p = c.text; *p; ++p)
            wide += static_cast<wchar_t>(static_cast<unsigned char>(*p));
        const std::optional<std::wstring> w = winport::typed_number_text(std::wstring_view(wide));
        ASSERT_EQ(w.has_value(), c.number != nullptr);
        if (!n)
            continue;
        EXPECT_EQ(*n, c.number);
        // The wide result must equal the narrow one widened.
        EXPECT_EQ(*w, std::wstring(n->begin(), n->end()));
    }
    // A number too long to be finite is no number.
    EXPECT_FALSE(winport::typed_number_text(std::string_view(std::string(400, '9'))).has_value());
    // The narrow no-break space in UTF-8 is two bytes, no blank of code page 1250.
    EXPECT_FALSE(winport::typed_number_text(std::string_view("1\xc2\xa0" "000")).has_value());
}

TEST(TypedNumber, SumsTakeEachNumberWithItsSign)
{
    struct Case {
        const char* text;
        std::vector<std::string> terms;  // "-" before a negative term's number; empty: refused
        double sum;
    } cases[] = {
        {"1 + 0,5", {"1", "0.5"}, 1.5},
        {"2,40 - 0,15", {"2.40", "-0.15"}, 2.25},
        {"-1", {"-1"}, -1},
        {"1 000,5 + 2", {"1000.5", "2"}, 1002.5},
        {"+2", {"2"}, 2},
        {".5+.25", {".5", ".25"}, 0.75},
        {"2 3", {}, 0},         {"1 2 3", {}, 0},  {"5 -", {}, 0}, {"2 - - 1", {}, 0},
        {"2*3", {}, 0},         {"", {}, 0},       {"2m", {}, 0},  {"1e308+1e308", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<std::vector<winport::typed_term>> terms = winport::typed_sum_terms(std::string_view(c.text));
        // An empty expected list marks a refused text, so every accepted case lists at least one
        // term.
        ASSERT_EQ(terms.has_value(), !c.terms.empty());
        if (!terms)
            continue;
        std::vector<std::string> got;
        double sum = 0;
        for (const winport::typed_term& t : *terms) {
            // Each term's number carries no sign; the negative flag is turned back into a leading
            // '-' for comparison.
            got.push_back((t.negative ? "-" : "") + t.number);
            sum += t.value;
        }
        EXPECT_EQ(got, c.terms);
        // EXPECT_DOUBLE_EQ allows a few units in the last place, because sums such as 2.40 - 0.15
        // are not exact in binary.
        EXPECT_DOUBLE_EQ(sum, c.sum);
    }
    // Two finite numbers whose sum is not finite.
    const std::string big = std::string(308, '9');
    EXPECT_FALSE(winport::typed_sum_terms(std::string_view(big + "+" + big)).has_value());
}

// A GUI toolkit or the host may switch the whole process to Polish; the C
// library then prints "2,5", but our numbers must not change.
TEST(NumbersUnderPolishLocale, PrintAndParseKeepThePoint)
{
    // A copy is kept because the next setlocale call may overwrite the returned string.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "pl_PL.UTF-8"), nullptr) << "the pl_PL.UTF-8 locale is not installed";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", 2.5);
    EXPECT_STREQ(buf, "2,5") << "the locale did not take effect, so this test proves nothing";

    EXPECT_EQ(format_fixed(2.5, 10), "2.5000000000");
    EXPECT_EQ(format_fixed_w(-1234.5, 2), L"-1234.50");
    EXPECT_EQ(format_general(0.25), "0.25");
    EXPECT_EQ(parse_number(std::string_view("2.5")), 2.5);
    EXPECT_FALSE(parse_number(std::string_view("2,5")).has_value());
    size_t used = 0;
    // The comma ends the prefix after "2", so used is 1.
    EXPECT_EQ(parse_number_prefix(std::string_view("2,5"), &used), 2.0);
    EXPECT_EQ(used, 1u);
    EXPECT_EQ(parse_number_prefix(std::string_view("1e400"), &used), HUGE_VAL);
    // 1.5e-400 underflows to 0.0, yet all 8 characters are counted as read.
    EXPECT_EQ(parse_number_prefix(std::string_view("1.5e-400"), &used), 0.0);
    EXPECT_EQ(used, 8u);
    // c_printf stays on the C locale through uselocale, so it remains a valid reference while the
    // process is Polish.
    for (double v : random_doubles(200)) EXPECT_EQ(format_fixed(v, 10), c_printf(v, 10));

    // Puts back the locale saved at the start, so later tests in this process are not run under
    // Polish.
    std::setlocale(LC_ALL, saved.c_str());
}
