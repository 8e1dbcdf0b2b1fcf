// Formula numbers must not depend on the process locale: the whole program
// takes the locale of its environment (Polish in the ".polish" run), and the
// rows below must come out the same as under "C".
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

class environment_locale : public ::testing::Environment {
 public:
  void SetUp() override { std::setlocale(LC_ALL, ""); }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new environment_locale);

TEST(FormulaLocale, PolishRunReallyUsesADecimalComma) {
  if (!std::getenv("KAN_TEST_POLISH")) GTEST_SKIP() << "not the Polish run";
  char printed[16];
  std::snprintf(printed, sizeof printed, "%.1f", 2.5);
  EXPECT_STREQ("2,5", printed) << "the Polish locale is not active, so nothing is checked";
}

TEST(FormulaLocale, NumbersReadAndPrintTheSameUnderAnyLocale) {
  struct locale_row {
    const char* formula;
    double value;
    const char* printed;
  };
  const std::vector<locale_row> rows = {
      {"2.5*2", 5, "5.0000000000"},
      {"2,5*2", 5, "5.0000000000"},
      {"1 000,25", 1000.25, "1000.2500000000"},
      {"1.5e3+0.125", 1500.125, "1500.1250000000"},
      {"-1/3", -1.0 / 3, "-0.3333333333"},
      {"12.3456789012345", 12.3456789012345, "12.3456789012"},
      {"2/3", 2.0 / 3, "0.6666666667"},
  };
  for (interp_settings settings : {interp_settings::dialog_library, interp_settings::plug_in}) {
    for (const locale_row& r : rows) {
      SCOPED_TRACE(r.formula);
      auto interpreter = make_interpreter(settings);
      double value = 0;
      ASSERT_TRUE(interpreter->interpret_evaluate(r.formula, &value));
      EXPECT_DOUBLE_EQ(r.value, value);
      EXPECT_EQ(r.printed, formula::print_fixed(value));
    }
  }
  EXPECT_EQ("0.000", formula::print_fixed(0.0, 3));
  EXPECT_EQ("0.333", formula::print_fixed(1.0 / 3, 3));
  // The largest values need all 309 integer digits.
  EXPECT_EQ(309u + 11u, formula::print_fixed(1.7e308).size());
}

}  // namespace
