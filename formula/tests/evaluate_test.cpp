// The formula language, row by row, with the dialog library's settings and
// with the plug-in's. Each row is evaluated on a fresh interpreter with "pi"
// defined, as the callers do; the plug-in's wide entry must agree with its
// 8-bit one on every row.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// One formula and the outcome expected under each settings profile; run_rows uses dialogs under
// dialog_library and plugin under plug_in.
struct row {
  std::string formula;
  outcome dialogs;
  outcome plugin;
};

// Builds a row whose two profiles expect the same outcome, copying o into both fields.
row both(std::string formula, outcome o) { return {std::move(formula), o, o}; }

constexpr double pi = 3.141592653589793;
// Tolerance handed to V for trig results, because the degree-to-radian step rounds: cos(60) lands
// near 0.5, not exactly on it.
constexpr double trig = 1e-12;

// For each row and each profile, evaluates, then checks success, value and last error together
// with expect_outcome. Under plug_in it runs the same row again through the wide entry and holds
// it to the same outcome.
void run_rows(const std::vector<row>& rows) {
  for (const row& r : rows) {
    for (interp_settings settings : {interp_settings::dialog_library, interp_settings::plug_in}) {
      SCOPED_TRACE(std::string(profile_name(settings)) + ": \"" + r.formula + "\"");
      const outcome& want = settings == interp_settings::dialog_library ? r.dialogs : r.plugin;
      // Written into value before the call and also given to expect_outcome, so the check knows
      // what value held before evaluation.
      const double untouched = -12345.5;
      auto interpreter = make_interpreter(settings);
      double value = untouched;
      bool ok = interpreter->interpret_evaluate(r.formula.c_str(), &value);
      expect_outcome(want, ok, value, interpreter->last_error(), untouched);
      if (settings == interp_settings::plug_in) {
        SCOPED_TRACE("wide text");
        // A second new interpreter is needed because variables persist between evaluations.
        // Reusing the first would let a row such as "a=1;a=a+1;a" start with a already set, giving
        // 3 instead of 2.
        auto wide_interpreter = make_interpreter(settings);
        double wide_value = untouched;
        bool wide_ok = wide_interpreter->interpret_evaluate_wide(to_wide(r.formula).c_str(), &wide_value);
        expect_outcome(want, wide_ok, wide_value, wide_interpreter->last_error(), untouched);
      }
    }
  }
}

// Comma and dot are both decimal marks, and spaces join digits, so "2 3" reads as 23 and "1 000,5"
// as 1000.5. Under the dialogs a number may not start with a mark (code 12, naming the text), but
// the plug-in reads it: in "2 * .25 3" the digits join to .253, and 2 * .253 = 0.506. Underflow
// such as 1e-400 yields 0; overflow such as 1e400 fails with code 13.
TEST(FormulaLanguage, Numbers) {
  run_rows({
      both("", V(0)),
      both("   ", V(0)),
      both("42", V(42)),
      both("1,5+0.5", V(2)),
      both("1 000", V(1000)),
      both("1 000,5", V(1000.5)),
      both("2 3", V(23)),
      both("1.5e3", V(1500)),
      both("1e-2", V(0.01)),
      both("2.5E+2", V(250)),
      both("2 e2", V(200)),
      both("12.", V(12)),
      both("1.2.3", E(1, "", 3)),
      both("1,2.3", E(1, "", 3)),
      both("1e", E(1, "", 1)),
      both("1e+", E(1, "", 1)),
      both("1e+x", E(1, "", 1)),
      both("2e5x", E(1, "", 3)),
      both("1e-400", V(0)),
      both("1e400", E(13, "", 0)),
      {".5", E(12, ".5", 0), V(0.5)},
      {",5", E(12, ",5", 0), V(0.5)},
      {"2 * .25 3", E(12, ".25", 4), V(0.506)},
      {"3+,75e1", E(12, ",75", 2), V(10.5)},
      {".", E(12, ".", 0), E(1, "", 0)},
  });
}

// Powers bind right to left, so 2^3^2 is 2^9 = 512. A sign before a number belongs to that number,
// so -2^2 is (-2)^2 = 4, while a sign before a parenthesis applies after the power, so -(2)^2 is
// -4. Only one sign may stand in front, hence "--2" fails at 1. A missing closing parenthesis is
// code 5 at the end of the text.
TEST(FormulaLanguage, OperatorsAndPrecedence) {
  run_rows({
      both("2 + 3 * 4", V(14)),
      both("(2 + 3) * 4", V(20)),
      both("7 - 2 - 1", V(4)),
      both("8 / 4 / 2", V(1)),
      both("2 * 3 / 4", V(1.5)),
      both("2^3^2", V(512)),
      both("-2^2", V(4)),
      both("-(2)^2", V(-4)),
      both("2^-2", V(0.25)),
      both("(-2)^3", V(-8)),
      both("+5 - -3", V(8)),
      both("-(1)+2", V(1)),
      both("--2", E(1, "", 1)),
      both("-+2", E(1, "", 1)),
      both("2 * -(3 + 1)", V(-8)),
      both("(1))", E(1, "", 3)),
      both("(1", E(5, "", 2)),
      both("((2)", E(5, "", 4)),
      both(")", E(1, "", 0)),
      both("*2", E(1, "", 0)),
      both("2 +", E(1, "", 3)),
      both("2 * * 3", E(1, "", 4)),
      both("1 2)", E(1, "", 3)),
  });
}

// A per-cent factor is accepted only inside a product with another factor, and never as a divisor:
// 2 * 50% * 3% is 2 * 0.5 * 0.03 = 0.03. Each refused form reports the position of the % sign, for
// example 6 in "2 / 50%" and 3 in "(50%)".
TEST(FormulaLanguage, PerCent) {
  run_rows({
      both("50% * 8", V(4)),
      both("8 * 50%", V(4)),
      both("2 * 50% * 3%", V(0.03)),
      both("8 * 50% / 2", V(2)),
      both("50% * 8 + 1", V(5)),
      both("50%", E(1, "", 2)),
      both("50% + 1", E(1, "", 2)),
      both("(50%)", E(5, "", 3)),
      both("sqrt(50%)", E(5, "", 7)),
      both("8/50%", E(1, "", 4)),
      both("2 / 50%", E(1, "", 6)),
      both("50%%", E(1, "", 2)),
      both("5 % 2", E(1, "", 2)),
  });
}

// Division by zero is code 7 at the position of the dividing slash; in "6 / 4 * 2 / -0" that is
// the second slash, at 10. A non-finite divisor is accepted: ctan(0) is not finite, yet 1/ctan(0)
// gives 0.
TEST(FormulaLanguage, Division) {
  run_rows({
      both("1/0", E(7, "", 1)),
      both("1/(2-2)", E(7, "", 1)),
      both("0/0", E(7, "", 1)),
      both("6 / 4 * 2 / -0", E(7, "", 10)),
      both("1/ctan(0)", V(0)),
      // A divisor that is not a number: division by zero for the dialogs; a
      // quotient that is not a number, and so a failed result, for the plug-in.
      {"a=ctan(0)*0;1/a", E(7, "", 13), E(13, "", 12)},
  });
}

// A function name must be followed by a parenthesis; otherwise code 4 names the function at the
// place where the parenthesis was due. Names match with case, so SIN is an unknown variable. For
// out-of-range arguments the dialogs report code 8 with the function, the start of the call and
// the argument; for ctan this is tan and its radian argument. The plug-in fails only on a
// non-finite result (code 13 at 0).
TEST(FormulaLanguage, Functions) {
  run_rows({
      both("sqrt(16)", V(4)),
      both("sin(30)", V(0.5, trig)),
      both("cos(60)", V(0.5, trig)),
      both("tan(45)", V(1, trig)),
      both("ctan(45)", V(1, trig)),
      both("sin(-90) + cos(180)", V(-2, trig)),
      both("sqrt(4)^2", V(4)),
      both("-sqrt(4)", V(-2)),
      both("a=3;sqrt(a*a+16)", V(5)),
      both("sqrt((3-0)^2+(4-0)^2)", V(5)),
      both("sin", E(4, "sin", 3)),
      both("sin 30", E(4, "sin", 4)),
      both("ctan*2", E(4, "ctan", 4)),
      both("sqrt(16", E(5, "", 7)),
      both("sqrt(16 2", E(5, "", 9)),
      both("SIN(30)", E(6, "SIN", 0)),
      both("sqrtx", E(6, "sqrtx", 0)),
      both("sin(1e17)", V(std::sin(1e17 * (pi / 180)))),
      {"sqrt(-1)", E(8, "sqrt", 0, -1), E(13, "", 0)},
      {"2 * sqrt(-4) + 1", E(8, "sqrt", 4, -4), E(13, "", 0)},
      {"sin(1e18)", E(8, "sin", 0, 1e18 * (pi / 180)), V(std::sin(1e18 * (pi / 180)))},
      {"cos(-1e18)", E(8, "cos", 0, -1e18 * (pi / 180)), V(std::cos(-1e18 * (pi / 180)))},
      {"ctan(1e18)", E(8, "tan", 0, 1e18 * (pi / 180)), V(1 / std::tan(1e18 * (pi / 180)))},
      both("ctan(0)", E(13, "", 0)),
      both("ctan(0)*0", E(13, "", 0)),
  });
}

// The dialogs refuse 0^0, 0^-1, a negative base with a fractional exponent, and results that
// overflow or underflow. They report code 8 with "pow", the position of ^ and the base. The
// plug-in gives 1 for 0^0 and 0 for an underflow, and fails only when the result is not finite.
TEST(FormulaLanguage, Powers) {
  run_rows({
      {"0^0", E(8, "pow", 1, 0), V(1)},
      {"0^-1", E(8, "pow", 1, 0), E(13, "", 0)},
      {"(-8)^(1/3)", E(8, "pow", 4, -8), E(13, "", 0)},
      {"10^400", E(8, "pow", 2, 10), E(13, "", 0)},
      {"10^-400", E(8, "pow", 2, 10), V(0)},
      both("0^2", V(0)),
      both("(-2)^-2", V(0.25)),
  });
}

// Statements are split by semicolons, and the value is that of the last one. An assignment or an
// empty last statement gives 0, but an empty statement in the middle ("1;;2") fails at its
// semicolon. Unknown names are code 6 with the name at its start, for example 8 in "a=1;2 * b".
// Names match with case under the dialogs and without case under the plug-in, which is why PI
// finds pi there.
TEST(FormulaLanguage, VariablesAndStatements) {
  run_rows({
      both("a=2;b=a * 3;b+1", V(7)),
      both("a=5", V(0)),
      both("a=5;", V(0)),
      both("1;2", V(2)),
      both("1;", V(0)),
      both("a=1;a=a+1;a", V(2)),
      both("1;;2", E(1, "", 2)),
      both(";", E(1, "", 0)),
      both("x", E(6, "x", 0)),
      both("2 * x + 1", E(6, "x", 4)),
      both("a=1;2 * b", E(6, "b", 8)),
      both("pi * 2", V(6.283185307179586)),
      both("b=1;(b=2)", E(5, "", 6)),
      both("2=3", E(1, "", 1)),
      both("a==2", E(1, "", 2)),
      both("a=", E(1, "", 2)),
      both("a_[1]=4;a_[1]*2", V(8)),
      both("GDZIE", E(6, "GDZIE", 0)),
      {"A=2;a", E(6, "a", 4), V(2)},
      {"PI", E(6, "PI", 0), V(pi)},
      // długość=2;DŁUGOŚĆ*3 in code page 1250
      {"d\xB3ugo\x9C\xE6=2;D\xA3UGO\x8C\xC6*3", E(6, "D\xA3UGO\x8C\xC6", 10), V(6)},
      // No-break space and middle dot are letters only for the plug-in.
      {"a\xA0" "b=1;a\xA0" "b", E(2, "\xA0", 1), V(1)},
      {"x\xB7y=3;x\xB7y*2", E(2, "\xB7", 1), V(6)},
  });
}

// Under the dialogs, braces enclose comments that are skipped between tokens. The plug-in has no
// comments and rejects { as an unknown character (code 2) at its position. Tab, newline and
// carriage return are not blanks in either profile.
TEST(FormulaLanguage, CommentsAndCharacters) {
  run_rows({
      {"2 {width} * 3", V(6), E(2, "{", 2)},
      {"{a} {b} 6", V(6), E(2, "{", 0)},
      {"2 * 3 {open", V(6), E(2, "{", 6)},
      {"{only a comment}", V(0), E(2, "{", 0)},
      // Comments stand between tokens, never inside a number.
      {"1{x}2", E(1, "", 4), E(2, "{", 1)},
      both("2 } 3", E(2, "}", 2)),
      both("1\t+ 2", E(2, "\t", 1)),
      both("1 +\n2", E(2, "\n", 3)),
      both("1 +\r2", E(2, "\r", 3)),
      both("@2", E(2, "@", 0)),
      both("2 * @3", E(2, "@", 4)),
      both("_a", E(2, "_", 0)),
      both("[1]", E(2, "[", 0)),
      both("2 # 3", E(2, "#", 2)),
  });
}

// Only the final value must be finite: an infinite variable that is never read leaves
// "a=ctan(0);1" at 1. On failure, code 13 points at the start of the last statement, for example
// 10 in "a=ctan(0);a" and 2 in "1;ctan(0) + 1".
TEST(FormulaLanguage, NonFiniteFinalResultFails) {
  run_rows({
      both("a=ctan(0);1", V(1)),
      both("a=ctan(0);a", E(13, "", 10)),
      both("1;ctan(0) + 1", E(13, "", 2)),
      both("1e308*10", E(13, "", 0)),
  });
}

// EXPECT_EQ alone cannot catch a negative zero, since -0.0 compares equal to 0.0; std::signbit is
// what makes a sign-produced negative zero fail the test.
TEST(FormulaLanguage, NoNegativeZeroFromASign) {
  for (interp_settings settings : {interp_settings::dialog_library, interp_settings::plug_in}) {
    for (const char* text : {"-0", "-(1-1)", "+(0*-1)", "-x"}) {
      SCOPED_TRACE(text);
      auto interpreter = make_interpreter(settings);
      // Setting x to 0 makes "-x" negate a zero that is held in a variable rather than written as
      // a literal.
      interpreter->interpret_set_variable("x", 0.0);
      double value = 1.0;
      ASSERT_TRUE(interpreter->interpret_evaluate(text, &value));
      EXPECT_EQ(0.0, value);
      EXPECT_FALSE(std::signbit(value));
    }
  }
}

// A null text counts as empty: both the 8-bit and the wide entry succeed and store 0.
TEST(FormulaLanguage, NullTextIsZero) {
  for (interp_settings settings : {interp_settings::dialog_library, interp_settings::plug_in}) {
    auto interpreter = make_interpreter(settings);
    double value = 5.0;
    EXPECT_TRUE(interpreter->interpret_evaluate(nullptr, &value));
    EXPECT_EQ(0.0, value);
    value = 5.0;
    EXPECT_TRUE(interpreter->interpret_evaluate_wide(nullptr, &value));
    EXPECT_EQ(0.0, value);
  }
}

// One interpreter serves the whole test, so the variable stored by assign is still there for the
// later evaluations.
TEST(FormulaLanguage, LongNumbersAndNames) {
  for (interp_settings settings : {interp_settings::dialog_library, interp_settings::plug_in}) {
    auto interpreter = make_interpreter(settings);
    double value = 0;
    // Numbers of a few hundred characters are read whole.
    std::string number = std::string(299, '0') + "1." + std::string(300, '5');
    // 299 zeros, then "1.", then 300 fives. The leading zeros and the digits beyond double
    // precision are all consumed, and the value rounds to the nearest double, 1.5555555555555556.
    ASSERT_TRUE(interpreter->interpret_evaluate(number.c_str(), &value));
    EXPECT_DOUBLE_EQ(1.5555555555555556, value);

    // A name is known by its first 32 characters.
    std::string head(32, 'n');
    std::string assign = head + "abcdefgh=7";
    ASSERT_TRUE(interpreter->interpret_evaluate(assign.c_str(), &value));
    // This name shares its first 32 characters with assign's name, so it reads the variable stored
    // as head: 7 * 2 = 14.
    std::string other = head + "zz*2";
    ASSERT_TRUE(interpreter->interpret_evaluate(other.c_str(), &value));
    EXPECT_EQ(14.0, value);
    ASSERT_TRUE(interpreter->interpret_evaluate(head.c_str(), &value));
    EXPECT_EQ(7.0, value);
    // 31 n's and an x make 32 characters that differ from the stored name only in the last kept
    // one. The name is therefore unknown, and the error text holds it whole.
    std::string unknown = head.substr(1) + "x";
    EXPECT_FALSE(interpreter->interpret_evaluate(unknown.c_str(), &value));
    EXPECT_EQ(6, interpreter->last_error().code);
    EXPECT_EQ(unknown, interpreter->last_error().text);
    // The error text of a long unknown name holds the kept 32 characters.
    std::string long_unknown = std::string(40, 'q');
    EXPECT_FALSE(interpreter->interpret_evaluate(long_unknown.c_str(), &value));
    EXPECT_EQ(std::string(32, 'q'), interpreter->last_error().text);
  }
}

// Each row expects code 14 at the point where nesting first passes interp_max_depth. Unclosed
// openers fail there too, before the end of the text is reached.
TEST(FormulaLanguage, NestingDepthIsLimited) {
  struct depth_row {
    std::string formula;
    outcome want;
  };
  const int limit = interp_max_depth;
  std::vector<depth_row> rows = {
      {std::string(limit, '(') + "1" + std::string(limit, ')'), V(1)},
      {std::string(limit + 1, '(') + "1" + std::string(limit + 1, ')'), E(14, "", limit)},
      {std::string(100000, '('), E(14, "", limit)},
      {std::string(100000, '(') + "1" + std::string(100000, ')'), E(14, "", limit)},
  };
  std::string powers;
  // Powers nest to the right, one level per ^. In 1^1^..., position 2 * limit + 1 is the (limit +
  // 1)th ^ sign.
  for (int i = 0; i < 100000; ++i) powers += "1^";
  rows.push_back({powers + "1", E(14, "", 2 * limit + 1)});
  std::string signs;
  for (int i = 0; i < 50000; ++i) signs += "-(";
  rows.push_back({signs + "1", E(14, "", limit)});
  std::string calls;
  for (int i = 0; i < 50000; ++i) calls += "sqrt(";
  // Each "sqrt(" is five characters long, so 5 * limit is the start of the (limit + 1)th call.
  rows.push_back({calls + "1", E(14, "", 5 * limit)});
  for (interp_settings settings : {interp_settings::dialog_library, interp_settings::plug_in}) {
    for (const depth_row& r : rows) {
      // Only the first 20 characters go into the trace, since these formulas run to 100000
      // characters.
      SCOPED_TRACE(std::string(profile_name(settings)) + ": " + r.formula.substr(0, 20) + "...");
      auto interpreter = make_interpreter(settings);
      double value = -1;
      bool ok = interpreter->interpret_evaluate(r.formula.c_str(), &value);
      expect_outcome(r.want, ok, value, interpreter->last_error(), -1);
    }
  }
}

// Each term is sqrt(3^2 + 4^2) = 5 for any i, because the printed pairs differ by 3 and by 4; 2000
// terms sum to 10000. Every printed value, such as 1000.5, is a multiple of 0.5 and fits in ten
// decimals, so print_fixed writes it exactly.
TEST(FormulaLanguage, LongChainOfTerms) {
  // What a 2000-point line chain gives: the sum of its segment lengths.
  std::string formula;
  double expected = 0;
  for (int i = 0; i < 2000; ++i) {
    if (i) formula += "+";
    formula += "sqrt((" + formula::print_fixed(i + 3.0) + "-" + formula::print_fixed(i * 1.0) +
               ")^2+(" + formula::print_fixed(i * 0.5 + 4) + "-" + formula::print_fixed(i * 0.5) + ")^2)";
    expected += 5;
  }
  for (interp_settings settings : {interp_settings::dialog_library, interp_settings::plug_in}) {
    auto interpreter = make_interpreter(settings);
    double value = 0;
    ASSERT_TRUE(interpreter->interpret_evaluate(formula.c_str(), &value));
    EXPECT_NEAR(expected, value, 1e-9);
  }
}

}  // namespace
