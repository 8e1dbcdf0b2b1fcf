// The evaluation engine behind VL_simp_interpret: a scanner and a
// recursive-descent parser that computes while it parses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "formula/interp_error.h"
#include "formula/var_list.h"

// The two settings profiles. The dialog library's interpreters compare names
// exactly, reject numbers that begin with a separator (error 12), report
// math-library errors (error 8), do not take bytes 160 and 183 as letters and
// treat a divisor that is not a number as division by zero. The plug-in's
// interpreters compare names ignoring case, read ".5" as 0.5, leave IEEE
// results of the math functions as they are, and take wide text too.
enum class interp_settings { dialog_library, plug_in };

// Token kinds. Kinds 0..4 index the function names; kinds up to 6 may follow
// a sign directly.
enum intprt_token_kind : std::int32_t {
  tok_sqrt = 0,
  tok_sin = 1,
  tok_cos = 2,
  tok_tan = 3,
  tok_ctan = 4,
  tok_name = 5,
  tok_number = 6,
  tok_plus = 7,
  tok_minus = 8,
  tok_times = 9,
  tok_divide = 10,
  tok_power = 11,
  tok_percent = 12,
  tok_assign = 13,
  tok_open = 14,
  tok_close = 15,
  tok_separator = 16,
  tok_end = 17,
};

struct intprt_token {
  std::int32_t kind = tok_end;
  char name[intprt_name_length + 1] = {};
  double value = 0.0;
  std::int32_t position = 0;  // offset of the token's first character
};

// Asked for a name that the own list does not hold. 0: resolved (*value is
// used), 2: refused (error 11), anything else: not known here.
using intprt_resolver = std::int32_t (*)(const char* name, double* value, std::intptr_t user_data);

// Names that name-collection mode records per evaluation; later ones are not
// recorded (they still evaluate to 1.0).
constexpr int intprt_max_collected = 10;

class VL_simp_intprt {
 public:
  // comment_delimiters: two characters (opening, closing) or null for none.
  VL_simp_intprt(VL_simp_intprt_var_list* parent, const char* comment_delimiters,
                 interp_settings settings);
  VL_simp_intprt(const VL_simp_intprt&) = delete;
  VL_simp_intprt& operator=(const VL_simp_intprt&) = delete;

  // True with *value set; false with *value untouched and the error kept.
  // A null text is worth 0. Throws nothing.
  bool interpret_evaluate(const char* text, double* value) noexcept;

  const VL_interp_error& last_error() const { return last_error_; }
  // For failures that happen around an evaluation (converting its text).
  void set_last_error(const VL_interp_error& error) { last_error_ = error; }
  VL_simp_intprt_var_list& own_variables() { return own_variables_; }
  const VL_simp_intprt_var_list& own_variables() const { return own_variables_; }
  interp_settings settings() const { return settings_; }

  void set_resolver(intprt_resolver resolver, std::intptr_t user_data) {
    resolver_ = resolver;
    resolver_user_data_ = user_data;
  }
  // While on, every name met as a value is recorded and is worth 1.0.
  void set_name_collection(bool on) { name_collection_ = on ? 1 : 0; }
  std::int32_t collected_name_count() const { return collected_count_; }
  const char* collected_name(std::int32_t index) const;

 private:
  void intprt_next_token();
  void intprt_push_back(const intprt_token& token);
  double intprt_statements();
  double intprt_statement();
  double intprt_sum();
  double intprt_product();
  double intprt_power();
  double intprt_paren();
  double intprt_primary();
  [[noreturn]] void interp_math_error(const char* function, double argument, std::int32_t position);

  void skip_blanks_and_comments();
  void scan_name();
  void scan_number();
  double function_call();
  double lookup_name();
  double checked_power(double base, double exponent, std::int32_t position);
  double checked_quotient(double dividend, double divisor, std::int32_t position);
  void assign(const intprt_token& name, double value);
  bool is_letter(unsigned char c) const;
  std::int32_t offset(const char* p) const { return static_cast<std::int32_t>(p - text_start_); }
  [[noreturn]] void raise(std::int32_t code, const char* text, std::int32_t position);

  friend class intprt_depth_guard;

  std::int32_t name_collection_ = 0;
  intprt_token current_;
  const char* text_start_ = nullptr;
  const char* cursor_ = nullptr;
  double angle_factor_ = 1.0;
  char group_separator_ = ' ';
  intprt_token saved_;
  bool saved_waiting_ = false;
  VL_interp_error last_error_;
  VL_simp_intprt_var_list own_variables_;
  intprt_resolver resolver_ = nullptr;
  std::intptr_t resolver_user_data_ = 0;
  std::int32_t collected_count_ = 0;
  char collected_[intprt_max_collected][intprt_name_length + 1] = {};
  VL_simp_intprt_var_list* parent_;
  bool has_comments_ = false;
  char comment_open_ = 0;
  char comment_close_ = 0;
  interp_settings settings_;
  int depth_ = 0;
  std::string number_text_;  // kept between numbers so that its buffer is reused
};
