// A formula evaluated on its own, and the formula text that agrees with the
// value written beside it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "formula/agree.h"
#include "formula/interpret.h"

namespace {

// One evaluation after another: what each is worth (nothing: it does not
// evaluate). What one formula assigns, pi included, is unknown to the next,
// whether it evaluated or failed after assigning.
struct alone_step {
  const char* text;
  std::optional<double> value;
};

TEST(FormulaEvaluateAlone, NothingOneFormulaAssignsReachesTheNext) {
  const std::vector<std::vector<alone_step>> sequences = {
      {{"a=5;a*2", 10.0}, {"a", std::nullopt}, {"2*3", 6.0}},
      {{"pi=3;pi*2", 6.0}, {"pi", 3.141592653589793}},
      {{"pi", 3.141592653589793}, {"pi*2", 2 * 3.141592653589793}},
      {{"x=1;x/0", std::nullopt}, {"x", std::nullopt}},
      {{"x=2;y", std::nullopt}, {"x+1", std::nullopt}, {"4", 4.0}},
      {{"h*2 GDZIE h=1.5", 3.0}, {"h", std::nullopt}, {"b*2 GDZIE b=4", 8.0}},
      // The word in any letter case; names that only begin like it.
      {{"h*2 gdzie h=1.5", 3.0}, {"h*2 gDzIe h=1.5", 3.0}, {"gdzi=2;gdzi*3", 6.0}, {"g*2 gdzie g=4", 8.0}},
      {{"1/0", std::nullopt}, {"1+1", 2.0}},
      {{"(2", std::nullopt}, {"3*(1+1)", 6.0}},
  };
  for (interp_settings settings : {interp_settings::dialog_library, interp_settings::plug_in})
    for (const std::vector<alone_step>& steps : sequences)
      // Twice over, so that each sequence also follows the one before.
      for (int round = 0; round < 2; ++round)
        for (const alone_step& s : steps) {
          double v = -1;
          const bool ok = formula::evaluate_alone(s.text, settings, v);
          SCOPED_TRACE(std::string(s.text) + (settings == interp_settings::plug_in ? " (plug-in)" : ""));
          ASSERT_EQ(ok, s.value.has_value());
          if (ok)
            EXPECT_DOUBLE_EQ(v, *s.value);
          else
            EXPECT_EQ(v, -1.0);  // left as it was
        }
}

TEST(FormulaEvaluateAlone, PlugInNamesIgnoreCaseAndStillStayApart) {
  double v = 0;
  EXPECT_TRUE(formula::evaluate_alone("PI=2;pi*3", interp_settings::plug_in, v));
  EXPECT_DOUBLE_EQ(v, 6.0);
  EXPECT_TRUE(formula::evaluate_alone("Pi", interp_settings::plug_in, v));
  EXPECT_DOUBLE_EQ(v, 3.141592653589793);
  EXPECT_FALSE(formula::evaluate_alone("Pi", interp_settings::dialog_library, v));
}

// A printer of "1.2346*2" and "2/3" style formulas: each number printed with
// d decimals, as the export prints them.
std::optional<std::string> print_numbers(const std::vector<double>& numbers, const char* op, int d)
{
  std::string out;
  for (double n : numbers)
    out += (out.empty() ? "" : op) + formula::print_fixed(n, d);
  return out;
}

struct agree_row {
  std::vector<double> numbers;
  const char* op;
  double target;
  int decimals;
  std::optional<std::string> wanted;
  int fails_from = 99;  // the printer gives nothing from these decimals on
};

TEST(FormulaAgreeingFormula, BothFormsGiveTheFirstTextThatAgrees) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<agree_row> rows = {
      // 1.23*2.00 = 2.46, but 2.4692 rounds to 2.47: 1.235*2.000 = 2.470.
      {{1.2346, 2}, "*", 1.2346 * 2, 2, "1.235*2.000"},
      // Agrees at once.
      {{1.5, 2}, "*", 3, 2, "1.50*2.00"},
      // 0.33+0.33+0.33 = 0.99, 0.333... = 1.00: 0.333+0.333+0.333 = 0.999
      // rounds to 1.00.
      {{1.0 / 3, 1.0 / 3, 1.0 / 3}, "+", 1, 2, "0.333+0.333+0.333"},
      // Never agrees: the first text.
      {{1, 1}, "+", 5, 1, "1.0+1.0"},
      // Not a finite target: the first text, unevaluated.
      {{1, 1}, "+", inf, 1, "1.0+1.0"},
      // Does not evaluate (division by zero): the first text.
      {{1, 0}, "/", 3, 2, "1.00/0.00"},
      // The printer fails at the next decimals: the first text.
      {{1.2346, 2}, "*", 1.2346 * 2, 2, "1.23*2.00", 3},
      // The printer fails at once: nothing.
      {{1.2346, 2}, "*", 1.2346 * 2, 2, std::nullopt, 2},
      // Ten decimals at most, and beyond them the first text.
      {{1.0 / 3}, "+", 1.0 / 3, 10, "0.3333333333"},
      {{1.0 / 3}, "+", 1.0 / 3, 12, "0.333333333333"},
  };
  for (const agree_row& row : rows) {
    std::vector<int> asked;
    auto print = [&row, &asked](int d) -> std::optional<std::string> {
      asked.push_back(d);
      if (d >= row.fails_from)
        return std::nullopt;
      return print_numbers(row.numbers, row.op, d);
    };
    SCOPED_TRACE(row.wanted.value_or("(nothing)"));
    const std::optional<std::string> of =
        formula::agreeing_formula_of(print, row.target, row.decimals, interp_settings::dialog_library);
    const std::vector<int> asked_of = asked;
    asked.clear();
    const std::optional<std::string> wrapped = formula::agreeing_formula(
        formula::formula_printer(print), row.target, row.decimals, interp_settings::dialog_library);
    EXPECT_EQ(of, row.wanted);
    EXPECT_EQ(wrapped, row.wanted);
    // Each number of decimals is printed once, in order.
    EXPECT_EQ(asked, asked_of);
    for (std::size_t i = 0; i < asked.size(); ++i)
      EXPECT_EQ(asked[i], row.decimals + static_cast<int>(i));
  }
}

} // namespace
