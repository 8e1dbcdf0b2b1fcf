// Locale-free printing and parsing of numbers.
//
// A GUI toolkit or the host may call setlocale(); with a Polish LC_NUMERIC the
// C library's printf family writes "2,5". Formula texts, drawings and files
// must always carry "2.5", so every number that goes into one of them is
// printed and parsed here, never through printf/strtod/streams.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winport {

// Like printf("%.*f", decimals, v) in the C locale: always a "." and no
// grouping. decimals is clamped to 0..17. Non-finite values print as "inf",
// "-inf" or "nan" (callers that must not store them check first).
std::string format_fixed(double v, int decimals);
std::wstring format_fixed_w(double v, int decimals);

// Shortest text that reads back to the same double ("%.17g"-like, "." always).
std::string format_general(double v);
// The same text written at out, which has room for 32 characters; its end.
char* format_general(double v, char* out);

// Parses a decimal number with "." as the decimal point ("-1.5", "2e3",
// "  7"). Leading blanks are skipped; the whole rest must be the number.
// No ",", no hexadecimal, no "inf" or "nan". Returns nothing when the text
// is not a number. Out-of-range texts give what strtod gives (+-HUGE_VAL, 0).
std::optional<double> parse_number(std::string_view text);
std::optional<double> parse_number(std::wstring_view text);

// strtod-like: parses the longest number at the start of text (after
// blanks) and reports how many characters it used (0 when none; then 0.0).
double parse_number_prefix(std::string_view text, size_t* used);
double parse_number_prefix(std::wstring_view text, size_t* used);

// atoi-like: the leading decimal integer of text (blanks, optional sign,
// digits); 0 when there is none; saturates at the int range.
int parse_leading_int(std::string_view text);
int parse_leading_int(std::wstring_view text);

// A number as a person gives it in a field, read from the whole text: an
// optional sign, digits and "," or "." as the decimal point; the whole
// digits may stand in groups of three after one blank or no-break space
// ("1 000,5" is 1000.5). Blanks may stand around it. Nothing else: no
// exponent, no second number beside it ("1 2"), no letters. The result is
// the number's own text with "." and no groups ("-1000.5"), or nothing.
// The no-break space is U+00A0 in a wide text and 0xA0 (code page 1250)
// in a narrow one.
std::optional<std::string> typed_number_text(std::string_view text);
std::optional<std::wstring> typed_number_text(std::wstring_view text);

// One term of a typed sum: its sign and its number's text as above.
struct typed_term {
    bool negative = false;
    std::string number;
    double value = 0;
};

// A sum of typed numbers ("1 + 0,5", "2,40 - 0,15", "-1"): numbers of the
// form above, each but the first after its sign "+" or "-". Nothing when
// the text is no such sum (two signs in a row, numbers side by side, a
// sign without its number) or a number or the sum is not finite.
std::optional<std::vector<typed_term>> typed_sum_terms(std::string_view text);
std::optional<std::vector<typed_term>> typed_sum_terms(std::wstring_view text);

} // namespace winport
