#include "formula/agree.h"

#include <cmath>
#include <memory>

#include "formula/interpret.h"

namespace formula {

bool evaluate_alone(const std::string& text, interp_settings settings, double& value)
{
  VL_simp_interpret interpreter(nullptr, settings == interp_settings::dialog_library ? "{}" : nullptr,
                                settings);
  define_pi(&interpreter);
  std::unique_ptr<char[]> rewritten = rewrite_where_clause(text.c_str());
  double v = 0;
  if (!interpreter.interpret_evaluate(rewritten ? rewritten.get() : text.c_str(), &v) || !std::isfinite(v))
    return false;
  value = v;
  return true;
}

double steps_of(double value, int decimals)
{
  const double steps = std::floor(std::fabs(value) * std::pow(10.0, decimals) + 0.5000001);
  return value < 0 ? -steps : steps;
}

std::optional<std::string> agreeing_formula(const formula_printer& print, double target, int decimals,
                                            interp_settings settings)
{
  std::optional<std::string> first = print(decimals);
  if (!first || !std::isfinite(target))
    return first;
  const double wanted = steps_of(target, decimals);
  for (int d = decimals; d <= 10; ++d) {
    std::optional<std::string> text = d == decimals ? first : print(d);
    double v = 0;
    if (!text || !evaluate_alone(*text, settings, v))
      return first;
    if (steps_of(v, decimals) == wanted)
      return text;
  }
  return first;
}

}  // namespace formula
