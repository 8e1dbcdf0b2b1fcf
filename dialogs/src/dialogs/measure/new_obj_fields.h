// What the basic fields of the new-object dialog accept: the key filters of
// decimal, height and whole-number fields, and the reading of a station
// "x + y".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kandlg {

constexpr char backspace_key = 8;

// Each filter gives the character that reaches the field for a typed key,
// or 0 when the key is dropped. text is the field's text before the key.

// Decimal number: digits and backspace pass; "," or "." becomes "." while
// the text holds neither, and is dropped once it holds one.
char filter_decimal_key(const std::string& text, char key);
// Height or sum of heights ("1.20 + 0.30"): digits, backspace, "+", "-" and
// the blank pass; "," and "." become ".".
char filter_height_key(char key);
// Whole number: digits and backspace pass.
char filter_whole_key(char key);

// A number field's whole text (code page 1250) as one number: "2,5",
// "2.5", "1 000,5" with its thousands in groups; nothing for any other text
// ("2,5abc", "1 2", "2*3") or a number that is not finite.
std::optional<double> read_typed_number(const std::string& text);

// Reads a station "x + y" (also "x - y", or "y" alone): the operator is the
// last "+", or without one the last "-"; y is the decimal number from the
// first digit after it (a "," right after its whole digits, followed by a
// digit, is its decimal point), x the run of digits that ends nearest before
// the operator, read as a whole number. Results: 0 read with an operator, 1
// read without one or with no digit before it (x is then 0), -1 no text,
// -3 no x, -4 no y, -5 no digit where y must stand.
int parse_x_plus_y(const char* text, double* x, double* y);

} // namespace kandlg
