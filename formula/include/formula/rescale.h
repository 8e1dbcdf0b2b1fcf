// Rescaling the numbers of a formula text: what the plug-in and the dialog
// library both do when a formula changes unit (a displayed value, an
// export). The numbers are found as the interpreter's own scanner finds
// them, so a digit inside a name ("x1", "a[2]"), an exponent ("2e1") and
// the blanks of "1 000,5" never turn into numbers of their own.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace formula {

// One number of a formula text.
struct formula_number {
  std::size_t begin = 0;  // first character (after any "@")
  std::size_t end = 0;    // one past the last
  double value = 0.0;     // as the interpreter reads it
  bool marked = false;    // an "@" stands right before it: a constant
};

// The numbers of a formula, in order.
std::vector<formula_number> numbers_of_formula(std::string_view text);
std::vector<formula_number> numbers_of_formula(std::wstring_view text);

// The value rounded to 10^-decimals (half away from zero: 0.5000001 of a
// step added before truncating; decimals held to 0..10) and printed with
// that many decimals and a "." (no point for 0 decimals, no sign for a
// rounded zero). Nothing for a value that is not finite.
std::optional<std::string> print_rounded(double value, int decimals);

// Gives the new value of the index-th number (of count) of a formula.
using number_rule = std::function<double(const formula_number& number, std::size_t index, std::size_t count)>;

// The formula with every number replaced by rule's value printed with
// print_rounded, and every "@" dropped (kept with keep_marks, for a
// formula that goes on being converted). Nothing when a new value is not
// finite.
std::optional<std::string> rescale_numbers(std::string_view text, int decimals, const number_rule& rule,
                                           bool keep_marks = false);
std::optional<std::wstring> rescale_numbers(std::wstring_view text, int decimals, const number_rule& rule,
                                            bool keep_marks = false);

// The common case: every number not marked "@" multiplied by factor, the
// marked ones kept. Nothing for a factor of 0 or not finite.
std::optional<std::string> rescale_formula(std::string_view text, double factor, int decimals,
                                           bool keep_marks = false);
std::optional<std::wstring> rescale_formula(std::wstring_view text, double factor, int decimals,
                                            bool keep_marks = false);

}  // namespace formula
