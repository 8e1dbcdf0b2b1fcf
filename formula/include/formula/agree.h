// A formula written with a number of decimals must still evaluate to the
// value written beside it: the take-off file and the workbook both print a
// formula's numbers with more decimals where the rounded numbers would
// give another rounded value.
#pragma once

#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "formula/engine.h"

namespace formula {

// The text evaluated on its own: the "GDZIE" clause rewritten, in an
// interpreter of its own that holds only pi, so that a variable one
// formula assigns never changes what another is worth. False when it does
// not evaluate to a finite number.
bool evaluate_alone(const std::string& text, interp_settings settings, double& value);

// value rounded to 10^-decimals as the export rounds (0.5000001 of a step
// added before truncating, away from zero), in whole steps.
double steps_of(double value, int decimals);

// Prints a formula's numbers with the given decimals; nothing when it
// cannot.
using formula_printer = std::function<std::optional<std::string>(int decimals)>;

// The first of print(decimals), print(decimals + 1) ... print(10) whose
// value, rounded to decimals, is target rounded to decimals; print(decimals)
// when none is (a formula that does not evaluate, or one that never
// agrees), and nothing when that cannot be printed.
std::optional<std::string> agreeing_formula(const formula_printer& print, double target, int decimals,
                                            interp_settings settings);

// The same for any printer called as print(decimals), without wrapping it
// first: the form for callers that print many formulas.
template <class Printer>
std::optional<std::string> agreeing_formula_of(const Printer& print, double target, int decimals,
                                               interp_settings settings)
{
  std::optional<std::string> first = print(decimals);
  if (!first || !std::isfinite(target))
    return first;
  const double wanted = steps_of(target, decimals);
  double v = 0;
  if (!evaluate_alone(*first, settings, v))
    return first;
  if (steps_of(v, decimals) == wanted)
    return first;
  for (int d = decimals + 1; d <= 10; ++d) {
    std::optional<std::string> text = print(d);
    if (!text || !evaluate_alone(*text, settings, v))
      return first;
    if (steps_of(v, decimals) == wanted)
      return text;
  }
  return first;
}

}  // namespace formula
