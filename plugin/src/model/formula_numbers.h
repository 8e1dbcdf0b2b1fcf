// The plug-in's rounding and printing of computed values, and the
// rescaling of the numbers of a formula text by the drawing's unit factor.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kanplug {

// The value rounded to a multiple of the step (0.5000001 of a step added
// before truncating, away from zero); a step of 0 leaves it unchanged.
double round_to_step(double value, double step);
// The value rounded to the decimals (0 to 10); text, when given, gets it
// printed with exactly that many decimals (no decimal point for 0). A value
// that is not finite comes back unchanged with an empty text: an error.
double round_and_format(double value, int decimals, std::string* text = nullptr);

// Every number of the text multiplied by the factor and printed anew with
// the decimals, but numbers marked '@', which keep their value; every '@'
// is left out. Nothing for a factor of 0 or a value that is not finite.
// The dialog library rescales with the same rules (formula/rescale.h).
std::optional<std::wstring> rescale_formula(std::wstring_view text, double factor, int decimals);
// The same, except that the last number not marked '@' is multiplied by
// last_factor when the text holds more than one such number (the height of
// an area times a height); the marks kept with keep_marks, for a formula
// the export dialog may convert further. Nothing when either factor is 0.
std::optional<std::wstring> rescale_formula(std::wstring_view text, double factor, double last_factor,
                                            int decimals, bool keep_marks = false);

} // namespace kanplug
