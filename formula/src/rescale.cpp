/*
 * Finds the numbers written in a formula text and reprints each one, through a rule, rounded to a
 * given number of decimals, leaving the rest of the text in place. numbers_in walks the text once
 * and skips whole names, so digits inside them are not taken. number_end collects each number's
 * characters into a plain form that read_digits parses, and rescale_in copies the text between
 * numbers and puts rounded_chars output in their place. An '@' marks the next number; the times
 * rule leaves marked numbers unchanged, and the marks are dropped from the output unless kept.
 */
#include "formula/rescale.h"

#include <charconv>
#include <cmath>
#include <type_traits>

#include "formula/interpret.h"

namespace formula {

namespace {

template <class Char>
unsigned code_of(Char c) {
  // Going through the unsigned type makes a byte of a signed char string give its value 0..255,
  // not a negative one.
  return static_cast<unsigned>(static_cast<std::make_unsigned_t<Char>>(c));
}

template <class Char>
bool is_digit(Char c) {
  return c >= Char('0') && c <= Char('9');
}
template <class Char>
bool is_separator(Char c) {
  return c == Char('.') || c == Char(',');
}
// Letters as the interpreter knows them: ASCII letters and every character
// above the ASCII range (the Polish letters).
template <class Char>
bool is_letter(Char c) {
  return (c >= Char('A') && c <= Char('Z')) || (c >= Char('a') && c <= Char('z')) || code_of(c) >= 128;
}
template <class Char>
bool continues_name(Char c) {
  // Brackets and underscores continue a name, so in "x[2]" the 2 belongs to the name and is not
  // rescaled.
  return is_letter(c) || is_digit(c) || c == Char('_') || c == Char('[') || c == Char(']');
}

// The end of the number that starts at i: digits and separators, blanks
// between digits (thousands), then an exponent when digits follow it.
template <class Char>
std::size_t number_end(std::basic_string_view<Char> text, std::size_t i, std::string& digits) {
  std::size_t n = text.size();
  while (i < n) {
    Char c = text[i];
    if (is_digit(c)) {
      digits += static_cast<char>(c);
      ++i;
    } else if (is_separator(c)) {
      digits += '.';
      ++i;
    } else if (c == Char(' ')) {
      std::size_t j = i;
      while (j < n && text[j] == Char(' ')) ++j;
      // Blanks stay inside a number only when a digit or separator follows them: "1 234,5" reads
      // as 1234.5, while in "2 x" the number ends before the blank.
      if (j == n || !(is_digit(text[j]) || is_separator(text[j]))) break;
      i = j;
    } else {
      break;
    }
  }
  // An exponent is taken only with digits after it: "3e5" gives 3e5, while in "3ex" or "3e+" the
  // number stops before the e.
  if (i + 1 < n && (text[i] == Char('e') || text[i] == Char('E'))) {
    std::size_t e = i + 1;
    std::string exponent = "e";
    if (text[e] == Char('+') || text[e] == Char('-')) exponent += static_cast<char>(text[e++]);
    if (e < n && is_digit(text[e])) {
      while (e < n && is_digit(text[e])) exponent += static_cast<char>(text[e++]);
      digits += exponent;
      i = e;
    }
  }
  return i;
}

double read_digits(std::string& digits) {
  double value = 0.0;
  // A lone "." is no number; "5." and ".5" are.
  if (digits.find_first_of("0123456789") == std::string::npos) return 0.0;
  if (digits.front() == '.') digits.insert(digits.begin(), '0');
  const char* first = digits.data();
  auto result = std::from_chars(first, first + digits.size(), value, std::chars_format::general);
  // Digits collected here carry no sign, so out of range means too small for a negative exponent
  // ("1e-400" gives 0) and too large otherwise ("1e400" gives infinity, which rounded_chars then
  // refuses).
  if (result.ec == std::errc::result_out_of_range)
    value = digits.find("e-") != std::string::npos ? 0.0 : HUGE_VAL;
  return value;
}

// The value rounded to the decimals as print_rounded prints it, into
// buffer; its length, or 0 when it cannot be printed.
std::size_t rounded_chars(double value, int decimals, char (&buffer)[400]) {
  if (decimals < 0) decimals = 0;
  if (decimals > 10) decimals = 10;
  if (!std::isfinite(value)) return 0;
  double step = std::pow(10.0, -decimals);
  // The bias just above one half rounds halves away from zero even when the division lands a hair
  // low: a quotient of 234.49999999999997 plus 0.5000001 still floors to 235.
  double steps = std::floor(std::fabs(value) / step + 0.5000001);
  double rounded = std::copysign(steps * step, value);
  if (!std::isfinite(rounded)) return 0;
  // Turns a negative zero into a positive one, so -0.001 at 2 decimals prints "0.00", not "-0.00".
  if (rounded == 0.0) rounded = 0.0;
  // Printed to the decimals themselves: ten decimals cut back would give
  // 1413716.6899999999 for the double nearest 1413716.69, and so .68.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return 0;
  return static_cast<std::size_t>(result.ptr - buffer);
}

template <class Char>
std::vector<formula_number> numbers_in(std::basic_string_view<Char> text) {
  std::vector<formula_number> numbers;
  bool mark = false;
  std::size_t i = 0;
  std::string digits;
  while (i < text.size()) {
    Char c = text[i];
    if (c == Char('@')) {
      mark = true;
      ++i;
    } else if (is_letter(c)) {
      // A mark holds until a number ends: "@x*3" keeps the 3.
      while (i < text.size() && continues_name(text[i])) ++i;
    } else if (is_digit(c) || is_separator(c)) {
      digits.clear();
      std::size_t end = number_end(text, i, digits);
      // A run of separators alone, such as a lone ",", is no number: it is skipped, yet it still
      // clears the mark.
      if (digits.find_first_of("0123456789") != std::string::npos)
        numbers.push_back({i, end, read_digits(digits), mark});
      mark = false;
      i = end;
    } else {
      ++i;
    }
  }
  return numbers;
}

template <class Char, class Rule>
std::optional<std::basic_string<Char>> rescale_in(std::basic_string_view<Char> text, int decimals,
                                                  const Rule& rule, bool keep_marks = false) {
  std::vector<formula_number> numbers = numbers_in(text);
  std::basic_string<Char> out;
  out.reserve(text.size() + 12 * numbers.size());
  std::size_t at = 0;
  auto copy_to = [&](std::size_t stop) {
    for (; at < stop; ++at)
      if (keep_marks || text[at] != Char('@')) out += text[at];
  };
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    copy_to(numbers[k].begin);
    char printed[400];
    const std::size_t length = rounded_chars(rule(numbers[k], k, numbers.size()), decimals, printed);
    // One number that cannot be printed, such as an infinite result, makes the whole rewrite fail
    // rather than leave it half done.
    if (length == 0) return std::nullopt;
    out.append(printed, printed + length);
    at = numbers[k].end;
  }
  copy_to(text.size());
  return out;
}

// Every number but the marked ones times the factor.
struct times {
  double factor;
  double operator()(const formula_number& n, std::size_t, std::size_t) const {
    // With factor 2 and 1 decimal, "@3+4" becomes "3.0+8.0": the marked 3 keeps its value but is
    // still reprinted.
    return n.marked ? n.value : n.value * factor;
  }
};

}  // namespace

std::vector<formula_number> numbers_of_formula(std::string_view text) { return numbers_in(text); }
std::vector<formula_number> numbers_of_formula(std::wstring_view text) { return numbers_in(text); }

std::optional<std::string> print_rounded(double value, int decimals) {
  char buffer[400];
  const std::size_t length = rounded_chars(value, decimals, buffer);
  if (length == 0) return std::nullopt;
  return std::string(buffer, length);
}

std::optional<std::string> rescale_numbers(std::string_view text, int decimals, const number_rule& rule,
                                           bool keep_marks) {
  return rescale_in(text, decimals, rule, keep_marks);
}

std::optional<std::wstring> rescale_numbers(std::wstring_view text, int decimals, const number_rule& rule,
                                            bool keep_marks) {
  return rescale_in(text, decimals, rule, keep_marks);
}

std::optional<std::string> rescale_formula(std::string_view text, double factor, int decimals, bool keep_marks) {
  // A zero factor would print every unmarked number as 0, and an infinite or NaN one could not be
  // printed, so both are refused before the text is read.
  if (factor == 0.0 || !std::isfinite(factor)) return std::nullopt;
  return rescale_in(text, decimals, times{factor}, keep_marks);
}

std::optional<std::wstring> rescale_formula(std::wstring_view text, double factor, int decimals, bool keep_marks) {
  if (factor == 0.0 || !std::isfinite(factor)) return std::nullopt;
  return rescale_in(text, decimals, times{factor}, keep_marks);
}

}  // namespace formula
