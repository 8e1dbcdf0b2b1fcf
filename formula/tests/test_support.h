// Shared helpers of the formula tests: interpreters as the two callers make
// them, and expected outcomes of an evaluation.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "formula/interpret.h"

inline std::unique_ptr<VL_simp_interpret> make_interpreter(interp_settings settings) {
  // The dialog library's interpreters take "{...}" comments, the plug-in's none.
  auto interpreter = std::make_unique<VL_simp_interpret>(
      nullptr, settings == interp_settings::dialog_library ? "{}" : nullptr, settings);
  define_pi(interpreter.get());
  return interpreter;
}

inline const char* profile_name(interp_settings settings) {
  return settings == interp_settings::dialog_library ? "dialogs" : "plug-in";
}

struct outcome {
  bool ok = true;
  double value = 0.0;
  double tolerance = 0.0;  // 0: equal within a few units in the last place
  int code = 0;
  std::string text;
  double error_value = 0.0;
  int position = -1;
};

inline outcome V(double value, double tolerance = 0.0) {
  outcome o;
  o.value = value;
  o.tolerance = tolerance;
  return o;
}

inline outcome E(int code, std::string text, int position, double error_value = 0.0) {
  outcome o;
  o.ok = false;
  o.code = code;
  o.text = std::move(text);
  o.position = position;
  o.error_value = error_value;
  return o;
}

// The cp1250 text as the plug-in holds it (wide characters).
inline std::wstring to_wide(const std::string& text) {
  std::wstring wide;
  for (char c : text) wide += formula::cp1250_to_wide(c);
  return wide;
}

// Checks one evaluation's result against the expected outcome; on failure
// the output value must be left as it was.
inline void expect_outcome(const outcome& want, bool ok, double value, const VL_interp_error& error,
                           double untouched) {
  ASSERT_EQ(want.ok, ok) << "error " << error.code << " \"" << error.text << "\" at "
                         << error.position << ", value " << value;
  if (ok) {
    EXPECT_EQ(0, error.code);
    if (want.tolerance > 0) {
      EXPECT_NEAR(want.value, value, want.tolerance);
    } else {
      EXPECT_DOUBLE_EQ(want.value, value);
    }
    return;
  }
  EXPECT_EQ(untouched, value) << "a failed evaluation changed the output";
  EXPECT_EQ(want.code, error.code);
  EXPECT_EQ(want.text, error.text);
  EXPECT_EQ(want.position, error.position);
  if (std::isnan(want.error_value)) {
    EXPECT_TRUE(std::isnan(error.value));
  } else {
    EXPECT_DOUBLE_EQ(want.error_value, error.value);
  }
}
