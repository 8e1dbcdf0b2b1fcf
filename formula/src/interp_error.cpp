/*
 * Builds the error the interpreter reports and turns its codes into Polish or English messages by
 * a linear search of a fixed table.
 */
#include "formula/interp_error.h"

// A null text is replaced by an empty one.
VL_interp_error::VL_interp_error(std::int32_t code_, const char* text_, double value_,
                                 std::int32_t position_)
    : code(code_), text(text_ ? text_ : ""), value(value_), position(position_) {}

namespace {

struct message_row {
  std::int32_t code;
  const char* polish;
  const char* english;
};

const message_row messages[] = {
    {interp_ok, "Brak błędu", "No error"},
    {interp_syntax, "Błąd składni", "Syntax error"},
    {interp_unknown_char, "Nieznany znak", "Unknown character"},
    {interp_unused, "Nieużywany kod błędu", "Unused error code"},
    {interp_no_open_paren, "Brak \"(\" po nazwie funkcji", "Function name not followed by \"(\""},
    {interp_no_close_paren, "Brak \")\"", "Missing \")\""},
    {interp_unknown_variable, "Nieznana zmienna", "Unknown variable"},
    {interp_division_by_zero, "Dzielenie przez zero", "Division by zero"},
    {interp_math, "Błąd funkcji matematycznej", "Math function error"},
    {interp_failure, "Błąd obliczenia", "Evaluation failure"},
    {interp_read_only, "Zmienna tylko do odczytu", "Variable is read-only"},
    {interp_refused, "Nazwa odrzucona", "Name refused"},
    {interp_leading_separator, "Liczba zaczyna się od separatora dziesiętnego",
     "Number begins with a decimal separator"},
    {interp_not_finite, "Wynik nie jest skończoną liczbą", "Result is not a finite number"},
    {interp_too_deep, "Zbyt głębokie zagnieżdżenie", "Nesting too deep"},
};

}  // namespace

// The first row with a matching code wins; interp_language::polish picks the Polish column, and
// any other language picks the English one.
const char* interp_error_message(std::int32_t code, interp_language language) {
  for (const message_row& row : messages) {
    if (row.code == code) return language == interp_language::polish ? row.polish : row.english;
  }
  // A code missing from the table still gets a message, never null: "Unknown error" or its Polish
  // form.
  return language == interp_language::polish ? "Nieznany błąd" : "Unknown error";
}
