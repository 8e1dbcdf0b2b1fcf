// The "GDZIE" rewrite, 8-bit and wide, and what the rewritten texts are worth.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// One table row: a formula, the text its "GDZIE" clause should be rewritten to, and what that
// rewrite should evaluate to.
struct where_row {
  const char* text;
  const char* rewritten;
  outcome value;  // of the rewritten text, with either settings
};

// Each row is checked three ways: the 8-bit rewrite, the wide rewrite of the same text, and the
// 8-bit rewrite evaluated under both settings.
TEST(FormulaWhereClause, RewritesDefinitionsToTheFront) {
  const std::vector<where_row> rows = {
      {"x * 2 GDZIE x=3", "x=3;x * 2", V(6)},
      {"a * b GDZIE a=2;b=3", "a=2;b=3;a * b", V(6)},
      {"x * 2 gdzie x=3", "x=3;x * 2", V(6)},
      {"x * 2 GdZiE x=3", "x=3;x * 2", V(6)},
      {"x GDZIE", "x", E(6, "x", 0)},
      {"GDZIE a=1", "a=1;", V(0)},
      {"x GDZIE a", "x", E(6, "x", 0)},   // a clause under two characters is dropped
      {"2 GDZIE ab", "ab;2", E(6, "ab", 0)},
      {"2 * 3", "2 * 3", V(6)},
      {"", "", V(0)},
      {"(12.5+3.25)*h GDZIE h=2.8", "h=2.8;(12.5+3.25)*h", V(44.1)},
      {"dl*szer GDZIE dl=4 ; szer=2.5", "dl=4 ; szer=2.5;dl*szer", V(10)},
      // The first occurrence counts, wherever it is.
      {"x GDZIE x=1 GDZIE", "x=1 GDZIE;x", E(1, "", 4)},
      // A clause ending in ";" (blanks may follow) is read without it.
      {"a * b GDZIE a=2;b=3;", "a=2;b=3;a * b", V(6)},
      {"a * b GDZIE a=2;b=3;   ", "a=2;b=3;a * b", V(6)},
      {"x*2 GDZIE x=3 ; ", "x=3;x*2", V(6)},
      {"x*2 GDZIE x=3  ", "x=3;x*2", V(6)},
      {"x GDZIE  ; ", "x", E(6, "x", 0)},
      {"GDZIE a=1;", "a=1;", V(0)},
  };
  for (const where_row& r : rows) {
    SCOPED_TRACE(std::string("\"") + r.text + "\"");
    std::unique_ptr<char[]> narrow = rewrite_where_clause(r.text);
    ASSERT_NE(nullptr, narrow);
    EXPECT_STREQ(r.rewritten, narrow.get());
    // The rewrite never grows the text, e.g. "x * 2 GDZIE x=3" (15 characters) becomes "x=3;x * 2"
    // (9).
    EXPECT_LE(std::strlen(narrow.get()), std::strlen(r.text));

    // The wide input comes from the same bytes through the cp1250 mapping, so the wide rewrite
    // must equal the mapped 8-bit rewrite character for character.
    std::wstring wide_text = to_wide(r.text);
    std::unique_ptr<wchar_t[]> wide = rewrite_where_clause(wide_text.c_str());
    ASSERT_NE(nullptr, wide);
    EXPECT_EQ(to_wide(r.rewritten), std::wstring(wide.get())) << "the wide rewrite disagrees";

    // A new interpreter for each setting, so one evaluation's assignments cannot reach the other.
    for (interp_settings settings : {interp_settings::dialog_library, interp_settings::plug_in}) {
      SCOPED_TRACE(profile_name(settings));
      auto interpreter = make_interpreter(settings);
      // -3 is also handed to expect_outcome, which on failure checks the output still holds it.
      double value = -3;
      bool ok = interpreter->interpret_evaluate(narrow.get(), &value);
      expect_outcome(r.value, ok, value, interpreter->last_error(), -3);
    }
  }
}

TEST(FormulaWhereClause, NullAndCallerTextUntouched) {
  // Null input gives a null result in either width, not an empty rewrite.
  EXPECT_EQ(nullptr, rewrite_where_clause(static_cast<const char*>(nullptr)));
  EXPECT_EQ(nullptr, rewrite_where_clause(static_cast<const wchar_t*>(nullptr)));
  // A writable array, so the check below shows the caller's text is left as it was.
  char text[] = "a GDZIE a=1";
  auto result = rewrite_where_clause(text);
  EXPECT_STREQ("a GDZIE a=1", text);
  EXPECT_STREQ("a=1;a", result.get());
}

TEST(FormulaWhereClause, PolishLettersAroundTheWord) {
  // pole*wys GDZIE wys=3,0;pole=12,5 with Polish names in the wide text
  std::wstring text = L"\u015Bciana*wys GDZIE wys=3,0;\u015Bciana=12,5";
  auto rewritten = rewrite_where_clause(text.c_str());
  EXPECT_EQ(std::wstring(L"wys=3,0;\u015Bciana=12,5;\u015Bciana*wys"), rewritten.get());
  auto interpreter = make_interpreter(interp_settings::plug_in);
  double value = 0;
  // The plug-in reads "," as a decimal point, so this gives 12,5 * 3,0 = 37.5.
  ASSERT_TRUE(interpreter->interpret_evaluate_wide(rewritten.get(), &value));
  EXPECT_DOUBLE_EQ(37.5, value);
}

}  // namespace
