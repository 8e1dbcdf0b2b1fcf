// Texts built to exhaust the evaluator's stack: each must end with an error
// (not a crash), in both profiles and after the "GDZIE" rewrite.
#include "formula/interpret.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string repeat(const std::string& s, int n)
{
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Far deeper than any formula a person writes; also the length of the flat texts, so the sum
// checked below equals it.
const int kDeep = 100000;

struct DeepCase {
    const char* what;
    std::string text;
};

// Every text either nests kDeep levels or leaves kDeep openings unclosed; the last case puts the
// depth inside a "GDZIE" clause so the rewrite's output is what overflows.
std::vector<DeepCase> deep_cases()
{
    return {
        {"nested parentheses", repeat("(", kDeep) + "1" + repeat(")", kDeep)},
        {"unclosed parentheses", repeat("(", kDeep)},
        {"nested signs", repeat("-(", kDeep) + "1" + repeat(")", kDeep)},
        {"chained signs before a parenthesis", repeat("+(", kDeep)},
        {"power chain", repeat("2^", kDeep) + "1"},
        {"nested function calls", repeat("sqrt(", kDeep) + "4" + repeat(")", kDeep)},
        {"parentheses in a where clause", "a GDZIE a=" + repeat("(", kDeep) + "1" + repeat(")", kDeep)},
    };
}

} // namespace

TEST(FormulaLimits, DeepNestingEndsWithAnError)
{
    for (const auto& c : deep_cases()) {
        for (auto settings : {interp_settings::dialog_library, interp_settings::plug_in}) {
            SCOPED_TRACE(std::string(c.what) +
                         (settings == interp_settings::plug_in ? " (plug-in)" : " (dialog library)"));
            // Only the dialog library profile is given "{}" as its second argument.
            VL_simp_interpret in(nullptr, settings == interp_settings::dialog_library ? "{}" : nullptr, settings);
            // Every text, with or without "GDZIE", goes through the rewrite, so the evaluator
            // always sees its result.
            auto text = rewrite_where_clause(c.text.c_str());
            // Preset so the check below shows that a failed evaluation leaves the output
            // untouched.
            double v = 42.0;
            EXPECT_FALSE(in.interpret_evaluate(text.get(), &v));
            EXPECT_EQ(v, 42.0);
            EXPECT_NE(in.last_error().code, interp_ok);
        }
    }
}

TEST(FormulaLimits, NestingWithinTheLimitStillEvaluates)
{
    // The guard must not refuse what a person writes: a few dozen levels.
    std::string text = repeat("(", 40) + "2" + repeat(")", 40) + " * " + repeat("-(", 20) + "3" + repeat(")", 20);
    for (auto settings : {interp_settings::dialog_library, interp_settings::plug_in}) {
        VL_simp_interpret in(nullptr, nullptr, settings);
        double v = 0;
        ASSERT_TRUE(in.interpret_evaluate(text.c_str(), &v)) << in.last_error().code;
        // Forty parentheses around 2 give 2; twenty negations of 3 cancel in pairs to 3, so the
        // product is 6.
        EXPECT_EQ(v, 6.0);
    }
}

TEST(FormulaLimits, LongFlatTextsEvaluate)
{
    // Length alone is not nesting: a long sum and many statements evaluate.
    std::string sum = "0" + repeat(" + 1", kDeep);
    std::string statements = repeat("a=1;", kDeep) + "a";
    for (auto settings : {interp_settings::dialog_library, interp_settings::plug_in}) {
        VL_simp_interpret in(nullptr, nullptr, settings);
        double v = 0;
        ASSERT_TRUE(in.interpret_evaluate(sum.c_str(), &v)) << in.last_error().code;
        // "0" followed by kDeep copies of " + 1" sums to 100000.
        EXPECT_EQ(v, kDeep);
        ASSERT_TRUE(in.interpret_evaluate(statements.c_str(), &v)) << in.last_error().code;
        // The text's value is that of its last statement, "a", which each "a=1;" set to 1.
        EXPECT_EQ(v, 1.0);
    }
}
