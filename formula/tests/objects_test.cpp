// The objects under the language: growable array, variable lists (read-only
// ones included), parent list, resolver, name collection, the front class.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "formula/grow_array.h"
#include "test_support.h"

namespace {

// A new array has capacity 0, and the first push allocates step elements. Each push into a full
// array triples the capacity, so step 2 gives 2, 6, 18 and step 5 gives 5, 15.
TEST(FormulaGrowArray, CapacitiesFollowTheGrowthRule) {
  struct capacity_row {
    std::int32_t step;
    std::vector<std::int32_t> capacity_after_push;  // after the 1st, 2nd, ... push
  };
  const std::vector<capacity_row> rows = {
      {2, {2, 2, 6, 6, 6, 6, 18, 18}},
      {1, {1, 3, 3, 9, 9, 9, 9, 9, 9, 27}},
      {0, {1, 3, 3, 9}},   // a step below 1 is stored as 1
      {-5, {1, 3, 3, 9}},
      {5, {5, 5, 5, 5, 5, 15}},
  };
  for (const capacity_row& r : rows) {
    SCOPED_TRACE("step " + std::to_string(r.step));
    void* handle = nullptr;
    ASSERT_TRUE(grow_array_create(&handle, sizeof(std::int32_t), r.step));
    EXPECT_EQ(0, grow_array_count(handle));
    EXPECT_EQ(0, grow_array_capacity(handle));
    for (std::size_t i = 0; i < r.capacity_after_push.size(); ++i) {
      std::int32_t element = static_cast<std::int32_t>(i * 10);
      // push returns the element count after adding.
      EXPECT_EQ(static_cast<std::int32_t>(i + 1), grow_array_push(&handle, &element));
      EXPECT_EQ(r.capacity_after_push[i], grow_array_capacity(handle)) << "after push " << i + 1;
    }
    // Growing moved the block; the elements came along.
    auto* elements = static_cast<std::int32_t*>(handle);
    for (std::size_t i = 0; i < r.capacity_after_push.size(); ++i) {
      EXPECT_EQ(static_cast<std::int32_t>(i * 10), elements[i]);
    }
    grow_array_free(&handle);
    // free releases the block and also sets the caller's handle to nullptr.
    EXPECT_EQ(nullptr, handle);
  }
}

// The fourth argument creates an array that already holds 3 elements at capacity 3; the next push
// triples that to 9.
TEST(FormulaGrowArray, InitialElementsAndNullElements) {
  void* handle = nullptr;
  ASSERT_TRUE(grow_array_create(&handle, 8, 2, 3));
  EXPECT_EQ(3, grow_array_count(handle));
  EXPECT_EQ(3, grow_array_capacity(handle));
  // The three initial slots are filled with 0xAB, so any zeros found below can only come from the
  // push.
  std::memset(handle, 0xAB, 3 * 8);
  // A null element leaves a zeroed slot, even when the block was dirty.
  EXPECT_EQ(4, grow_array_push(&handle, nullptr));
  EXPECT_EQ(9, grow_array_capacity(handle));
  const auto* bytes = static_cast<const unsigned char*>(handle);
  // The pushed slot is bytes 24 to 31 and reads zero; byte 23, the end of slot 2, keeps the fill.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(0, bytes[24 + i]);
  EXPECT_EQ(0xAB, bytes[23]);
  grow_array_free(&handle);

  ASSERT_TRUE(grow_array_create(&handle, 16, 2));
  EXPECT_EQ(1, grow_array_push(&handle, nullptr));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(0, static_cast<const unsigned char*>(handle)[i]);
  grow_array_free(&handle);
}

// Growing by 10 from capacity 2 gives 12 and leaves the count at 1; the updated handle is also
// returned.
TEST(FormulaGrowArray, GrowAddsZeroedCapacityAndRefusesWhatCannotFit) {
  void* handle = nullptr;
  ASSERT_TRUE(grow_array_create(&handle, 4, 2));
  std::int32_t element = 77;
  grow_array_push(&handle, &element);
  void* grown = grow_array_grow(&handle, 10);
  ASSERT_NE(nullptr, grown);
  EXPECT_EQ(grown, handle);
  EXPECT_EQ(12, grow_array_capacity(handle));
  EXPECT_EQ(1, grow_array_count(handle));
  // Every slot past the single element reads zero.
  for (int i = 1; i < 12; ++i) EXPECT_EQ(0, static_cast<std::int32_t*>(handle)[i]);

  void* before = handle;
  // A negative amount, and one whose size cannot fit, are refused with nullptr and leave the array
  // as it was.
  for (std::int32_t n : {-1, INT32_MAX}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(nullptr, grow_array_grow(&handle, n));
    EXPECT_EQ(before, handle) << "a refused growth must keep the array";
    EXPECT_EQ(12, grow_array_capacity(handle));
    EXPECT_EQ(77, static_cast<std::int32_t*>(handle)[0]);
  }
  grow_array_free(&handle);
}

// A null handle behaves as an empty array: count 0, push 0, grow nullptr, and free does nothing.
// push and free also accept a null pointer to a handle.
TEST(FormulaGrowArray, NullHandlesAndBadSizes) {
  void* handle = nullptr;
  EXPECT_EQ(0, grow_array_count(handle));
  EXPECT_EQ(0, grow_array_push(&handle, nullptr));
  EXPECT_EQ(nullptr, grow_array_grow(&handle, 4));
  grow_array_free(&handle);
  EXPECT_EQ(nullptr, handle);
  EXPECT_EQ(0, grow_array_push(nullptr, nullptr));
  grow_array_free(nullptr);

  void* bad = reinterpret_cast<void*>(1);
  // An element size of 0 and a negative initial count are both refused, and the handle is set to
  // nullptr.
  EXPECT_FALSE(grow_array_create(&bad, 0, 2));
  EXPECT_EQ(nullptr, bad);
  EXPECT_FALSE(grow_array_create(&bad, 4, 2, -1));
  EXPECT_EQ(nullptr, bad);
}

// size counts the terminator, so at most size - 1 characters are copied. "abcdef" with 4 gives
// "abc", and both size 1 and a null source give an empty string.
TEST(FormulaCopyBounded, CutsAndAlwaysTerminates) {
  struct copy_row {
    const char* source;
    std::int32_t size;
    std::string want;
  };
  const std::vector<copy_row> rows = {
      {"abcdef", 4, "abc"}, {"abc", 4, "abc"}, {"ab", 4, "ab"}, {"", 4, ""},
      {nullptr, 4, ""},     {"abc", 1, ""},
  };
  for (const copy_row& r : rows) {
    char buffer[8];
    // Filling with 'x' lets the check at buffer[size] detect a write beyond the given size.
    std::memset(buffer, 'x', sizeof buffer);
    // copy_bounded returns its destination.
    EXPECT_EQ(buffer, copy_bounded(buffer, r.source, r.size));
    EXPECT_EQ(r.want, std::string(buffer));
    EXPECT_EQ('x', buffer[r.size]) << "wrote past the buffer";
  }
}

// add appends and returns the new count. find returns the first entry with the name, so the older
// a (1.0) wins over the later one (3.0).
TEST(FormulaVariableList, FindGetAddInCreationOrder) {
  VL_simp_intprt_var_list list;
  EXPECT_EQ(1, list.var_list_add("a", 1.0));
  EXPECT_EQ(2, list.var_list_add("b", 2.0));
  EXPECT_EQ(3, list.var_list_add("a", 3.0));  // add never looks
  const intprt_var_entry* first = list.var_list_find("a");
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(1.0, first->value);
  EXPECT_EQ(list.var_list_entry(0), first);
  double value = -1;
  EXPECT_TRUE(list.var_list_get("b", &value));
  EXPECT_EQ(2.0, value);
  value = -1;
  // get leaves value as it was when the name is missing.
  EXPECT_FALSE(list.var_list_get("c", &value));
  EXPECT_EQ(-1, value);
  EXPECT_EQ(nullptr, list.var_list_find(nullptr));

  // Names are stored and sought by their first 32 characters.
  std::string long_name = std::string(32, 'k') + "tail";
  list.var_list_add(long_name.c_str(), 9.0);
  // Entry 3 is the fourth one added, and its stored name is cut to 32 characters.
  EXPECT_EQ(std::string(32, 'k'), list.var_list_entry(3)->name);
  EXPECT_TRUE(list.var_list_get((std::string(32, 'k') + "other").c_str(), &value));
  EXPECT_EQ(9.0, value);
}

// Each list has a default comparison, and find can override it per call: the exact list asked with
// ignore_case finds exactly what the folded list finds.
TEST(FormulaVariableList, CaseRuleFollowsTheList) {
  struct case_row {
    const char* stored;
    const char* sought;
    bool exact_finds;
    bool folded_finds;
  };
  const std::vector<case_row> rows = {
      {"Pole", "pole", false, true},
      {"Pole", "Pole", true, true},
      // Ą, Ł, Ś, Ż, Ź against ą, ł, ś, ż, ź in code page 1250
      {"\xA5\xA3\x8C\xAF\x8F", "\xB9\xB3\x9C\xBF\x9F", false, true},
      {"\xD3", "\xF3", false, true},   // Ó ó
      {"\xD7", "\xF7", false, false},  // × is not the upper case of ÷
      {"a1", "a2", false, false},
  };
  for (const case_row& r : rows) {
    SCOPED_TRACE(std::string(r.stored) + " / " + r.sought);
    VL_simp_intprt_var_list exact(false, name_compare::exact);
    VL_simp_intprt_var_list folded(false, name_compare::ignore_case);
    exact.var_list_add(r.stored, 1);
    folded.var_list_add(r.stored, 1);
    EXPECT_EQ(r.exact_finds, exact.var_list_find(r.sought) != nullptr);
    EXPECT_EQ(r.folded_finds, folded.var_list_find(r.sought) != nullptr);
    EXPECT_EQ(r.folded_finds, exact.var_list_find(r.sought, name_compare::ignore_case) != nullptr);
  }
}

// On a read-only list, set still adds new names. Changing an existing one throws VL_interp_error
// with code 10 and the name, and the old value stays.
TEST(FormulaVariableList, ReadOnlyListAddsButNeverChanges) {
  VL_simp_intprt_var_list list(true);
  list.var_list_set("k", 1.5);
  ASSERT_EQ(1, list.var_list_count());
  try {
    list.var_list_set("k", 2.5);
    FAIL() << "changed a read-only variable";
  } catch (const VL_interp_error& error) {
    EXPECT_EQ(10, error.code);
    EXPECT_EQ("k", error.text);
  }
  double value = 0;
  EXPECT_TRUE(list.var_list_get("k", &value));
  EXPECT_EQ(1.5, value);
  list.var_list_set("m", 3.0);
  EXPECT_EQ(2, list.var_list_count());

  // On a writable list, set changes the existing entry instead of adding a second one.
  VL_simp_intprt_var_list writable;
  writable.var_list_set("k", 1.0);
  writable.var_list_set("k", 2.0);
  EXPECT_EQ(1, writable.var_list_count());
  EXPECT_TRUE(writable.var_list_get("k", &value));
  EXPECT_EQ(2.0, value);
}

// With its own variables read-only, the interpreter can create r but cannot change pi, which
// already exists. The second statement therefore fails with code 10 at 4, where it starts.
TEST(FormulaInterpreter, ReadOnlyOwnVariablesInFormulas) {
  auto interpreter = make_interpreter(interp_settings::plug_in);
  interpreter->engine().own_variables().set_read_only(true);
  double value = 0;
  EXPECT_FALSE(interpreter->interpret_evaluate("r=2;pi=4", &value));
  EXPECT_EQ(10, interpreter->last_error().code);
  EXPECT_EQ("pi", interpreter->last_error().text);
  EXPECT_EQ(4, interpreter->last_error().position);
  // The statement before the failing one kept its new variable; pi stayed.
  EXPECT_TRUE(interpreter->interpret_evaluate("r * pi", &value));
  EXPECT_DOUBLE_EQ(2 * 3.141592653589793, value);
  // r now exists and so cannot be set; define_pi fails for the same reason on pi.
  EXPECT_FALSE(interpreter->interpret_set_variable("r", 5));
  EXPECT_EQ(-1, define_pi(interpreter.get()));
}

TEST(FormulaInterpreter, VariablesPersistBetweenEvaluations) {
  for (interp_settings settings : {interp_settings::dialog_library, interp_settings::plug_in}) {
    SCOPED_TRACE(profile_name(settings));
    auto interpreter = make_interpreter(settings);
    double value = -1;
    // The value of an assignment is 0, but the variable stays for later calls on the same
    // interpreter.
    ASSERT_TRUE(interpreter->interpret_evaluate("h=2.5", &value));
    EXPECT_EQ(0.0, value);
    ASSERT_TRUE(interpreter->interpret_evaluate("h * 4", &value));
    EXPECT_EQ(10.0, value);
    // Assignments before the failing point stay.
    EXPECT_FALSE(interpreter->interpret_evaluate("q=4;1/0;q=5", &value));
    EXPECT_EQ(7, interpreter->last_error().code);
    ASSERT_TRUE(interpreter->interpret_evaluate("q", &value));
    EXPECT_EQ(4.0, value);
    // The error is cleared by the next evaluation.
    EXPECT_EQ(0, interpreter->last_error().code);
    EXPECT_TRUE(interpreter->interpret_set_variable("w", 3));
    ASSERT_TRUE(interpreter->interpret_evaluate("w*q", &value));
    EXPECT_EQ(12.0, value);
  }
}

TEST(FormulaInterpreter, NewEngineHoldsNoError) {
  // A new interpreter's last error holds code 0, an empty text and value 1.0, and it has no own
  // variables.
  VL_simp_interpret interpreter(nullptr, "{}", interp_settings::dialog_library);
  EXPECT_EQ(0, interpreter.last_error().code);
  EXPECT_EQ("", interpreter.last_error().text);
  EXPECT_EQ(1.0, interpreter.last_error().value);
  EXPECT_EQ(0, interpreter.engine().own_variables().var_list_count());
}

// define_pi returns -1 for a null interpreter and 0 on success.
TEST(FormulaInterpreter, DefinePi) {
  EXPECT_EQ(-1, define_pi(nullptr));
  for (interp_settings settings : {interp_settings::dialog_library, interp_settings::plug_in}) {
    VL_simp_interpret interpreter(nullptr, nullptr, settings);
    EXPECT_EQ(0, define_pi(&interpreter));
    double value = 0;
    ASSERT_TRUE(interpreter.interpret_evaluate("pi * 2", &value));
    EXPECT_EQ(6.283185307179586, value);
    EXPECT_EQ(0, define_pi(&interpreter));  // again: changes, never duplicates
    EXPECT_EQ(1, interpreter.engine().own_variables().var_list_count());
  }
}

// The parent list is searched after the interpreter's own variables. The dialogs match with case,
// so H is unknown, while the plug-in finds h for H even though the parent list compares exactly.
// Under the plug-in, h=1 goes to the own variables, and the closing checks find the parent
// unchanged.
TEST(FormulaInterpreter, ParentListIsSearchedLastAndNeverWritten) {
  VL_simp_intprt_var_list parent(false, name_compare::exact);
  parent.var_list_add("h", 2.5);
  struct parent_row {
    interp_settings settings;
    const char* formula;
    outcome want;
  };
  const std::vector<parent_row> rows = {
      {interp_settings::dialog_library, "h*2", V(5)},
      {interp_settings::dialog_library, "H*2", E(6, "H", 0)},
      {interp_settings::plug_in, "H*2", V(5)},
      {interp_settings::plug_in, "h=1;h", V(1)},
  };
  for (const parent_row& r : rows) {
    SCOPED_TRACE(std::string(profile_name(r.settings)) + ": " + r.formula);
    VL_simp_interpret interpreter(&parent, nullptr, r.settings);
    double value = -3;
    bool ok = interpreter.interpret_evaluate(r.formula, &value);
    expect_outcome(r.want, ok, value, interpreter.last_error(), -3);
  }
  double value = 0;
  EXPECT_TRUE(parent.var_list_get("h", &value));
  EXPECT_EQ(2.5, value);
  EXPECT_EQ(1, parent.var_list_count());
}

// Records, in order, the names the resolver was asked for; it is reached through user_data.
struct resolver_log {
  std::vector<std::string> asked;
};

// Gives szer the value 1.2 and returns 0, returns 2 for zakaz, and returns 1 for any other name.
// The rows below show 2 becoming error 11 and 1 passing the lookup on.
std::int32_t test_resolver(const char* name, double* value, std::intptr_t user_data) {
  reinterpret_cast<resolver_log*>(user_data)->asked.push_back(name);
  std::string n = name;
  if (n == "szer") {
    *value = 1.2;
    return 0;
  }
  if (n == "zakaz") return 2;
  return 1;
}

// Lookup order is own variables, then resolver, then parent. szer*10 is 12, using the resolver's
// 1.2 rather than the parent's 9. dl*szer is 4 * 1.2 = 4.8, because the resolver passes dl on to
// the parent. After szer=5, the own variable wins.
TEST(FormulaInterpreter, ResolverSitsBetweenOwnAndParentVariables) {
  VL_simp_intprt_var_list parent;
  parent.var_list_add("szer", 9.0);
  parent.var_list_add("dl", 4.0);
  struct resolver_row {
    const char* formula;
    outcome want;
  };
  const std::vector<resolver_row> rows = {
      {"szer*10", V(12)},
      {"dl*szer", V(4.8)},
      {"szer=5;szer", V(5)},
      {"2 + zakaz", E(11, "zakaz", 4)},
      {"nic", E(6, "nic", 0)},
  };
  for (const resolver_row& r : rows) {
    SCOPED_TRACE(r.formula);
    resolver_log log;
    VL_simp_interpret interpreter(&parent, nullptr, interp_settings::plug_in);
    interpreter.engine().set_resolver(test_resolver, reinterpret_cast<std::intptr_t>(&log));
    double value = -3;
    bool ok = interpreter.interpret_evaluate(r.formula, &value);
    expect_outcome(r.want, ok, value, interpreter.last_error(), -3);
  }
  resolver_log log;
  VL_simp_interpret interpreter(nullptr, nullptr, interp_settings::plug_in);
  interpreter.engine().set_resolver(test_resolver, reinterpret_cast<std::intptr_t>(&log));
  double value = 0;
  interpreter.interpret_evaluate("a=1;a+szer", &value);
  // a is an own variable, so only szer reached the resolver.
  EXPECT_EQ(std::vector<std::string>{"szer"}, log.asked) << "own variables are not asked for";
}

// With collection on, the names this formula reads are recorded in the order first met, and each
// counts as 1 instead of raising an error.
TEST(FormulaInterpreter, NameCollectionRecordsNamesWorthOne) {
  VL_simp_interpret interpreter(nullptr, nullptr, interp_settings::dialog_library);
  VL_simp_intprt& engine = interpreter.engine();
  engine.set_name_collection(true);
  double value = 0;
  ASSERT_TRUE(interpreter.interpret_evaluate("x=a*b+sqrt(c);x", &value));
  std::vector<std::string> names;
  for (int i = 0; i < engine.collected_name_count(); ++i) names.push_back(engine.collected_name(i));
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "x"}), names);
  EXPECT_EQ(1.0, value);  // x is collected too, so it is worth 1

  // The twelve names each count 1, giving 12, but only the first intprt_max_collected are kept: n1
  // to n10. Asking beyond them gives nullptr.
  ASSERT_TRUE(interpreter.interpret_evaluate("n1+n2+n3+n4+n5+n6+n7+n8+n9+n10+n11+n12", &value));
  EXPECT_EQ(12.0, value);
  EXPECT_EQ(intprt_max_collected, engine.collected_name_count());
  EXPECT_EQ(std::string("n10"), engine.collected_name(9));
  EXPECT_EQ(nullptr, engine.collected_name(10));

  // Each evaluation starts a new collection; with collection off, an unknown name is code 6 again.
  ASSERT_TRUE(interpreter.interpret_evaluate("2", &value));
  EXPECT_EQ(0, engine.collected_name_count());
  engine.set_name_collection(false);
  EXPECT_FALSE(interpreter.interpret_evaluate("a", &value));
  EXPECT_EQ(6, interpreter.last_error().code);
}

// Wide text is converted to the code page before evaluation. Letters that exist there behave as in
// 8-bit text, and a character with no byte becomes "?", an unknown character (code 2). The euro
// sign has a byte, so it becomes a one-byte name and an unknown variable.
TEST(FormulaInterpreter, WideTextOutsideTheCodePageIsUnknown) {
  struct wide_row {
    std::wstring formula;
    outcome want;
  };
  const std::vector<wide_row> rows = {
      {L"d\u0142ugo\u015B\u0107=3;D\u0141UGO\u015A\u0106*2", V(6)},
      {L"2 * \u4E00", E(2, "?", 4)},
      {L"\u221A4", E(2, "?", 0)},
      // × is in the code page, and every byte above 127 is a letter there.
      {L"2 \u00D7 3", E(1, "", 2)},
      {L"2 * \u20AC", E(6, "\x80", 4)},
  };
  for (const wide_row& r : rows) {
    auto interpreter = make_interpreter(interp_settings::plug_in);
    double value = -3;
    bool ok = interpreter->interpret_evaluate_wide(r.formula.c_str(), &value);
    expect_outcome(r.want, ok, value, interpreter->last_error(), -3);
  }
}

// Byte 0 is skipped because it is the terminator. Every other byte either converts to a wide
// character and back to itself, or converts to U+FFFD, which comes back as "?".
TEST(FormulaCodePage1250, RoundTripsEveryDefinedByte) {
  for (int b = 1; b < 256; ++b) {
    wchar_t wide = formula::cp1250_to_wide(static_cast<char>(b));
    std::wstring text(1, wide);
    if (wide == 0xFFFD) {
      EXPECT_EQ("?", formula::wide_to_cp1250(text.c_str())) << b;
    } else {
      EXPECT_EQ(std::string(1, static_cast<char>(b)), formula::wide_to_cp1250(text.c_str())) << b;
    }
  }
  EXPECT_EQ(L'\u0105', formula::cp1250_to_wide('\xB9'));  // ą
  EXPECT_EQ(L'\u20AC', formula::cp1250_to_wide('\x80'));  // €
}

// Codes 0 to 14 in both languages give 30 messages, none empty and no two alike. Without a
// language argument the message is Polish, as the code-7 check shows.
TEST(FormulaErrorMessages, EveryCodeHasItsOwnText) {
  std::vector<std::string> seen;
  for (int code = 0; code <= 14; ++code) {
    for (interp_language language : {interp_language::polish, interp_language::english}) {
      std::string message = interp_error_message(code, language);
      EXPECT_FALSE(message.empty());
      for (const std::string& other : seen) EXPECT_NE(other, message) << code;
      seen.push_back(message);
    }
  }
  EXPECT_EQ(std::string("Dzielenie przez zero"), interp_error_message(7));
  EXPECT_EQ(std::string("Division by zero"), interp_error_message(7, interp_language::english));
}

}  // namespace
