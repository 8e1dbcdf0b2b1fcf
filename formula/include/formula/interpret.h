// The formula interpreter's front class and the helpers that callers apply
// around an evaluation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "formula/engine.h"
#include "formula/interp_error.h"
#include "formula/var_list.h"

class VL_simp_interpret {
 public:
  // The dialog library passes "{}" and interp_settings::dialog_library; the
  // plug-in passes no delimiters and interp_settings::plug_in. The parent
  // list, when given, is searched after the own variables and the resolver;
  // it must outlive the interpreter.
  VL_simp_interpret(VL_simp_intprt_var_list* parent, const char* comment_delimiters,
                    interp_settings settings);
  ~VL_simp_interpret();
  VL_simp_interpret(const VL_simp_interpret&) = delete;
  VL_simp_interpret& operator=(const VL_simp_interpret&) = delete;

  // 8-bit text in code page 1250. True with *value written; false with
  // *value unchanged and the error in last_error(). Null text: 0, true.
  bool interpret_evaluate(const char* text, double* value);
  // Wide text, converted to code page 1250 first; a character the code page
  // lacks becomes "?", an unknown character (error 2). Positions of errors
  // count characters, the same in both texts.
  bool interpret_evaluate_wide(const wchar_t* text, double* value);
  // Defines the variable or changes its value; false only when it could not
  // be stored (no memory, or an existing variable of a read-only own list).
  bool interpret_set_variable(const char* name, double value);

  const VL_interp_error& last_error() const { return engine_->last_error(); }
  VL_simp_intprt& engine() { return *engine_; }
  const VL_simp_intprt& engine() const { return *engine_; }

 private:
  std::unique_ptr<VL_simp_intprt> engine_;
};

// Sets "pi" to 3.141592653589793: 0, or -1 for a null interpreter (or when
// the variable cannot be stored).
int define_pi(VL_simp_interpret* interpreter);

// Turns "expression GDZIE definitions" into "definitions;expression" so that
// the definitions run first. The word is found in any letter case; the
// character just before it and the one just after it are dropped. A clause
// that ends with ";" (blanks may follow) is taken without that ";", and a
// clause that is empty then is dropped. Null for a null text; otherwise a
// new text, never longer than the given one.
std::unique_ptr<char[]> rewrite_where_clause(const char* text);
std::unique_ptr<wchar_t[]> rewrite_where_clause(const wchar_t* text);

namespace formula {

// Code page 1250 <-> wide characters: a character the code page lacks
// becomes "?"; the five bytes the code page leaves undefined become U+FFFD.
std::string wide_to_cp1250(const wchar_t* text);
wchar_t cp1250_to_wide(char c);

// The value printed with a fixed number of decimals and always a "." (what
// "%.10lf" prints in the C locale), whatever the process locale says.
std::string print_fixed(double value, int decimals = 10);

}  // namespace formula
