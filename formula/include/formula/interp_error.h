// The error record of the formula interpreter and the texts of its codes.
#pragma once

#include <cstdint>
#include <string>

// Error codes. 3 is never raised; 13 and 14 are this library's own additions
// to the classic set 1..12.
enum interp_error_code : std::int32_t {
  interp_ok = 0,
  interp_syntax = 1,            // a token where none of its kind may stand
  interp_unknown_char = 2,      // text: the character
  interp_unused = 3,
  interp_no_open_paren = 4,     // text: the function's name
  interp_no_close_paren = 5,
  interp_unknown_variable = 6,  // text: the name
  interp_division_by_zero = 7,
  interp_math = 8,              // text: math function ("sqrt", "sin", "cos", "tan", "pow"), value: its argument
  interp_failure = 9,           // anything else, a memory shortage included
  interp_read_only = 10,        // text: the name
  interp_refused = 11,          // text: the name
  interp_leading_separator = 12,  // text: the separator and the digits directly after it
  // The formula's value is infinite or not a number (ctan(0), sqrt(-1) with
  // the plug-in settings, an overflow). Such a value must never reach a
  // drawing, so it fails the evaluation in both profiles. Position: the start
  // of the statement that gave the value.
  interp_not_finite = 13,
  // Parentheses, signs, powers and function calls nested deeper than
  // interp_max_depth levels.
  interp_too_deep = 14,
};

// Longest text one evaluation reads; a longer one fails with interp_failure
// at position 0 (error positions must fit their 32-bit field).
constexpr long long interp_max_text_length = 0x7FFFFFFF;

// Nesting levels that one evaluation may open before failing with
// interp_too_deep; keeps a hostile text from exhausting the stack.
constexpr int interp_max_depth = 256;

// Position of an error: the offset (in characters, from 0) in the evaluated
// text of the token or character at which the evaluator found the fault:
//   1   the offending token (for a number: its second separator or its "e")
//   2   the character; 12 the separator
//   4   the token that stands where "(" was expected
//   5   the token that stands where ")" was expected
//   6, 10, 11  the name; 8 the function name or the "^"; 7 the "/"
//   9   the scanner's place when the failure happened
//   13  the start of the last statement; 14 the token that went too deep
// A record that has not been placed holds -1.
struct VL_interp_error {
  std::int32_t code = interp_ok;
  std::string text;
  double value = 0.0;
  std::int32_t position = -1;

  VL_interp_error() = default;
  // A null text gives an empty one.
  VL_interp_error(std::int32_t code, const char* text, double value, std::int32_t position = -1);
};

enum class interp_language { polish, english };

// The message shown for a code (UTF-8); unknown codes get a generic text.
const char* interp_error_message(std::int32_t code, interp_language language = interp_language::polish);
