// Rescaling the numbers of a formula: the numbers are the interpreter's
// own, so a rescaled formula evaluated gives the original's value times the
// factor for every number the factor reached.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "formula/rescale.h"
#include "test_support.h"

namespace {

double evaluate(const std::string& text) {
  auto interpreter = make_interpreter(interp_settings::plug_in);
  double value = std::nan("");
  if (!interpreter->interpret_evaluate(text.c_str(), &value)) return std::nan("");
  return value;
}

TEST(RescaleFormula, NumbersAreFoundAsTheInterpreterReadsThem) {
  const struct {
    const char* text;
    double factor;
    int decimals;
    const char* expected;
  } cases[] = {
      {"2*@3+1.5", 10, 1, "20.0*3.0+15.0"},
      {"2e1", 10, 0, "200"},                 // an exponent belongs to its number
      {"1.5E-1*2", 10, 2, "1.50*20.00"},
      {"x1=3;x1*2", 10, 0, "x1=30;x1*20"},   // digits of a name are the name's
      {"a[2]+1", 10, 0, "a[2]+10"},
      {"2,5+1", 2, 1, "5.0+2.0"},            // the comma is a decimal point
      {"1 000,5*2", 1, 1, "1000.5*2.0"},     // blanks between digits: thousands
      {"2 + 3", 2, 0, "4 + 6"},              // a blank before an operator is not
      {"@x*3", 2, 0, "x*3"},                 // a mark holds until a number ends
      {"sqrt(@2)+@", 5, 1, "sqrt(2.0)+"},
      {".5*2.", 2, 1, "1.0*4.0"},
      {"x.y", 10, 0, "x.y"},
      {"2e", 10, 0, "20e"},                  // no digits after it: no exponent
      {"-0.0001", 1, 2, "-0.00"},
      {"1.41371669", 1000000, 2, "1413716.69"},  // not the .68 of ten decimals cut
      {"", 3, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto scaled = formula::rescale_formula(std::string(c.text), c.factor, c.decimals);
    ASSERT_TRUE(scaled.has_value());
    EXPECT_EQ(*scaled, c.expected);
  }
}

TEST(RescaleFormula, RescaledFormulaEvaluatesToTheOriginalTimesTheFactor) {
  // Formulas of one length each (every number a length): the value scales
  // with the factor itself.
  const char* formulas[] = {"2e1", "x1=3;x1*2", "(2,5+1,25)", "1 000,5-2", "sqrt(3^2+4^2)*0+7",
                            "a_2=4;b[1]=2;a_2+b[1]"};
  for (const char* text : formulas) {
    SCOPED_TRACE(text);
    double original = evaluate(text);
    ASSERT_FALSE(std::isnan(original));
    auto same = formula::rescale_formula(std::string(text), 1.0, 10);
    ASSERT_TRUE(same.has_value());
    EXPECT_NEAR(evaluate(*same), original, 1e-9);
  }
  auto scaled = formula::rescale_formula(std::string("x1=3;x1*2"), 0.5, 10);
  ASSERT_TRUE(scaled.has_value());
  EXPECT_NEAR(evaluate(*scaled), 6 * 0.25, 1e-12);
}

TEST(RescaleFormula, WideTextsAndRules) {
  auto wide = formula::rescale_formula(std::wstring(L"długość2*3+@4"), 2, 0);
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(*wide, L"długość2*6+4");
  // A rule sees each number with its place: here the last one is left alone.
  auto ruled = formula::rescale_numbers(std::string_view("1+2+3"), 0,
                                        [](const formula::formula_number& n, std::size_t k, std::size_t count) {
                                          return k + 1 == count ? n.value : n.value * 10;
                                        });
  ASSERT_TRUE(ruled.has_value());
  EXPECT_EQ(*ruled, "10+20+3");
  // Marks kept for a formula that goes on being converted: the constants
  // stay known as constants.
  auto marked = formula::rescale_formula(std::string("(@90/@ 180*pi)*2"), 100, 1, true);
  ASSERT_TRUE(marked.has_value());
  EXPECT_EQ(*marked, "(@90.0/@ 180.0*pi)*200.0");
  auto wide_marked = formula::rescale_formula(std::wstring(L"4*@1"), 1, 2, true);
  ASSERT_TRUE(wide_marked.has_value());
  EXPECT_EQ(*wide_marked, L"4.00*@1.00");
}

TEST(RescaleFormula, RefusesWhatCannotBePrinted) {
  EXPECT_FALSE(formula::rescale_formula(std::string("1+2"), 0.0, 2).has_value());
  EXPECT_FALSE(formula::rescale_formula(std::string("1+2"), INFINITY, 2).has_value());
  EXPECT_FALSE(formula::rescale_formula(std::string("1e300*2"), 1e10, 2).has_value());
  EXPECT_EQ(formula::print_rounded(2.675, 2).value(), "2.68");
  EXPECT_EQ(formula::print_rounded(-0.5, 0).value(), "-1");
  EXPECT_FALSE(formula::print_rounded(NAN, 2).has_value());
}

}  // namespace
