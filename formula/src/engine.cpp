/*
 * Evaluates formula text in one pass: intprt_next_token turns the text into tokens one at a time,
 * and the parse methods, from statements down through sum, product, power, paren and primary,
 * compute values as they consume them. The parse methods share cursor_, current_ and a one-token
 * push-back slot (saved_), and intprt_depth_guard counts nesting in depth_. Every fault is thrown
 * as a VL_interp_error and caught only in interpret_evaluate, which copies it into last_error_ and
 * returns false. Names are looked up in the own variables, then the resolver, then the parent
 * list.
 */
#include "formula/engine.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>

namespace {

// With angle_factor_ at its constructed 1.0, arguments of sin, cos, tan and ctan are taken in
// degrees: sin(30) computes sin(30 * pi / 180) = 0.5.
constexpr double pi_value = 3.141592653589793;
// The math library gives up on angles this large (in radians): the result
// would carry no significant digit.
constexpr double largest_angle = 9007199254740992.0;  // 2^53

// The order matches tok_sqrt..tok_ctan, so a token kind indexes its own name here.
const char* const function_names[] = {"sqrt", "sin", "cos", "tan", "ctan"};

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_decimal_separator(unsigned char c) { return c == '.' || c == ','; }

// -1 marks a character that is no operator; intprt_next_token then raises error 2 with that
// character.
std::int32_t operator_kind(unsigned char c) {
  switch (c) {
    case '+': return tok_plus;
    case '-': return tok_minus;
    case '*': return tok_times;
    case '/': return tok_divide;
    case '^': return tok_power;
    case '%': return tok_percent;
    case '=': return tok_assign;
    case '(': return tok_open;
    case ')': return tok_close;
    case ';': return tok_separator;
    default: return -1;
  }
}

// What a decimal text beyond the double range stands for: infinity when its
// leading digit has a non-negative decimal exponent, else 0 (an underflow).
double out_of_range_value(const std::string& text) {
  // Example "1e400": mantissa "1", point 1, first 0, lead 0, exponent 400, so HUGE_VAL. Example
  // "0.001e-400": point 1, first 4, lead -3, exponent -400, so 0.
  std::size_t e = text.find('e');
  std::string mantissa = text.substr(0, e);
  long long exponent = 0;
  if (e != std::string::npos) {
    std::size_t i = e + 1;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    for (; i < text.size(); ++i) {
      // Accumulation stops growing at 10^9, so an absurdly long exponent cannot overflow the long
      // long.
      if (exponent < 1000000000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  std::size_t point = mantissa.find('.');
  if (point == std::string::npos) point = mantissa.size();
  std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string::npos) return 0.0;
  long long lead = first < point ? static_cast<long long>(point - first - 1)
                                 : -static_cast<long long>(first - point);
  return lead + exponent >= 0 ? HUGE_VAL : 0.0;
}

// The gathered text holds only digits, at most one "." and an exponent, so
// the conversion never depends on the process locale.
double convert_number(const std::string& text) {
  double value = 0.0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value,
                                std::chars_format::general);
  // On result_out_of_range from_chars leaves value untouched, so the value is derived from the
  // text instead.
  if (result.ec == std::errc::result_out_of_range) return out_of_range_value(text);
  return value;
}

}  // namespace

// One level of nesting (parenthesis, sign, power, function call) for as long
// as it lives.
class intprt_depth_guard {
 public:
  // The check comes before the increment: when the constructor throws, the destructor never runs,
  // so depth_ stays balanced.
  intprt_depth_guard(VL_simp_intprt& engine, std::int32_t position) : engine_(engine) {
    if (engine_.depth_ >= interp_max_depth) engine_.raise(interp_too_deep, nullptr, position);
    ++engine_.depth_;
  }
  ~intprt_depth_guard() { --engine_.depth_; }
  intprt_depth_guard(const intprt_depth_guard&) = delete;
  intprt_depth_guard& operator=(const intprt_depth_guard&) = delete;

 private:
  VL_simp_intprt& engine_;
};

// last_error_ starts at code 0 and position -1. Comments are on only when both delimiter
// characters are present; a one-character text gives none.
VL_simp_intprt::VL_simp_intprt(VL_simp_intprt_var_list* parent, const char* comment_delimiters,
                               interp_settings settings)
    : last_error_(interp_ok, nullptr, 1.0),
      own_variables_(false, settings == interp_settings::plug_in ? name_compare::ignore_case
                                                                 : name_compare::exact),
      parent_(parent),
      settings_(settings) {
  if (comment_delimiters && comment_delimiters[0] && comment_delimiters[1]) {
    has_comments_ = true;
    comment_open_ = comment_delimiters[0];
    comment_close_ = comment_delimiters[1];
  }
}

const char* VL_simp_intprt::collected_name(std::int32_t index) const {
  if (index < 0 || index >= collected_count_) return nullptr;
  return collected_[index];
}

// All per-evaluation state is reset first, so an earlier evaluation that threw halfway (a token
// still in the push-back slot, a raised depth_) cannot leak into this one.
bool VL_simp_intprt::interpret_evaluate(const char* text, double* value) noexcept {
  last_error_.code = interp_ok;
  last_error_.text.clear();
  last_error_.value = 0.0;
  last_error_.position = -1;
  collected_count_ = 0;
  saved_waiting_ = false;
  depth_ = 0;
  if (!text) {
    if (value) *value = 0.0;
    return true;
  }
  text_start_ = text;
  cursor_ = text;
  // Error positions are 32-bit, so a longer text fails with error 9 at position 0 before any
  // scanning.
  if (std::strlen(text) > static_cast<std::size_t>(interp_max_text_length)) {
    last_error_.code = interp_failure;
    last_error_.position = 0;
    return false;
  }
  try {
    double result = intprt_statements();
    if (value) *value = result;
    return true;
  } catch (const VL_interp_error& error) {
    last_error_.code = error.code;
    last_error_.value = error.value;
    last_error_.position = error.position;
    // Copying the error text may itself throw; the text is then left empty so that the function
    // keeps its noexcept promise.
    try {
      last_error_.text = error.text;
    } catch (...) {
      last_error_.text.clear();
    }
  } catch (...) {
    last_error_.code = interp_failure;
    last_error_.text.clear();
    last_error_.value = 0.0;
    last_error_.position = offset(cursor_);
  }
  return false;
}

void VL_simp_intprt::raise(std::int32_t code, const char* text, std::int32_t position) {
  throw VL_interp_error(code, text, 0.0, position);
}

void VL_simp_intprt::interp_math_error(const char* function, double argument, std::int32_t position) {
  throw VL_interp_error(interp_math, function, argument, position);
}

// Every byte from 128 up counts as a letter (the code page 1250 letters among them), except 160
// and 183 with the dialog-library settings.
bool VL_simp_intprt::is_letter(unsigned char c) const {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  if (c < 128) return false;
  // No-break space and middle dot are not letters for the dialog library.
  return settings_ == interp_settings::plug_in || (c != 160 && c != 183);
}

void VL_simp_intprt::intprt_push_back(const intprt_token& token) {
  saved_ = token;
  saved_waiting_ = true;
}

// Only ' ' is a blank: a tab reaches operator_kind and fails as an unknown character. Example with
// "{}" delimiters: "{note}2" resumes at "2".
void VL_simp_intprt::skip_blanks_and_comments() {
  for (;;) {
    if (*cursor_ == ' ') {
      ++cursor_;
    } else if (has_comments_ && *cursor_ == comment_open_) {
      // No nesting; an unclosed comment runs to the end of the text.
      const char* close = std::strchr(cursor_ + 1, comment_close_);
      cursor_ = close ? close + 1 : cursor_ + std::strlen(cursor_);
    } else {
      return;
    }
  }
}

// A pushed-back token is returned as it was saved, keeping its earlier position, and nothing is
// scanned.
void VL_simp_intprt::intprt_next_token() {
  if (saved_waiting_) {
    current_ = saved_;
    saved_waiting_ = false;
    return;
  }
  skip_blanks_and_comments();
  auto c = static_cast<unsigned char>(*cursor_);
  current_.name[0] = 0;
  current_.value = 0.0;
  current_.position = offset(cursor_);
  if (c == 0) {
    current_.kind = tok_end;
  } else if (is_letter(c)) {
    scan_name();
  } else if (is_digit(c)) {
    scan_number();
  } else if (is_decimal_separator(c)) {
    // With the dialog-library settings ".5" fails with error 12 and text ".5"; the plug-in
    // settings go on to read it as 0.5.
    if (settings_ == interp_settings::dialog_library) {
      std::string text(1, static_cast<char>(c));
      for (const char* p = cursor_ + 1; is_digit(static_cast<unsigned char>(*p)); ++p) text += *p;
      raise(interp_leading_separator, text.c_str(), current_.position);
    }
    scan_number();
  } else if (std::int32_t kind = operator_kind(c); kind >= 0) {
    current_.kind = kind;
    ++cursor_;
  } else {
    char text[2] = {static_cast<char>(c), 0};
    raise(interp_unknown_char, text, current_.position);
  }
}

// After its first letter a name may hold digits, "_", "[" and "]". Function names match only in
// this exact lower case, whichever settings profile is in use.
void VL_simp_intprt::scan_name() {
  const char* start = cursor_;
  for (;;) {
    auto c = static_cast<unsigned char>(*cursor_);
    if (!is_letter(c) && !is_digit(c) && c != '_' && c != '[' && c != ']') break;
    ++cursor_;
  }
  std::size_t length = static_cast<std::size_t>(cursor_ - start);
  for (std::int32_t kind = tok_sqrt; kind <= tok_ctan; ++kind) {
    if (length == std::strlen(function_names[kind]) &&
        std::memcmp(start, function_names[kind], length) == 0) {
      current_.kind = kind;
      copy_bounded(current_.name, function_names[kind], sizeof current_.name);
      return;
    }
  }
  current_.kind = tok_name;
  // A name longer than 32 characters is kept by its first 32, so two such names that share those
  // 32 are one variable.
  std::size_t kept = length < intprt_name_length ? length : intprt_name_length;
  std::memcpy(current_.name, start, kept);
  current_.name[kept] = 0;
}

// group_separator_ stays ' ' as initialized, so "1 000,5" is gathered as "1000.5" and blanks after
// a number are consumed with it. A second separator, as in "1.2.3", raises error 1 at that
// separator.
void VL_simp_intprt::scan_number() {
  std::string& text = number_text_;
  text.clear();
  const char* p = cursor_;
  bool have_point = false;
  bool have_digit = false;
  for (;; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (is_digit(c)) {
      text += static_cast<char>(c);
      have_digit = true;
    } else if (is_decimal_separator(c)) {
      if (have_point) raise(interp_syntax, nullptr, offset(p));
      have_point = true;
      text += '.';
    } else if (c != static_cast<unsigned char>(group_separator_)) {
      break;
    }
  }
  // An "e" must be followed by digits, with an optional sign between; otherwise error 1 is raised
  // at the "e", as for "2ex".
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (!is_digit(static_cast<unsigned char>(*q))) raise(interp_syntax, nullptr, offset(p));
    text += 'e';
    // q - p is 2 only when a sign stands between the "e" and the first digit, and p[1] is that
    // sign.
    if (q - p == 2) text += p[1];
    while (is_digit(static_cast<unsigned char>(*q))) text += *q++;
    p = q;
  }
  // A lone separator (possible with the plug-in settings) is no number.
  if (!have_digit) raise(interp_syntax, nullptr, current_.position);
  current_.kind = tok_number;
  current_.value = convert_number(text);
  cursor_ = p;
}

// Statements are separated by ";" and the last one gives the result: "a=2;a*3" is 6. An assignment
// and an empty statement are each worth 0, so "a=2" alone and "1;" are both 0.
double VL_simp_intprt::intprt_statements() {
  double value = 0.0;
  std::int32_t statement_start = 0;
  for (;;) {
    intprt_next_token();
    statement_start = current_.position;
    value = intprt_statement();
    if (current_.kind != tok_separator) break;
  }
  if (current_.kind != tok_end) raise(interp_syntax, nullptr, current_.position);
  // Only the last statement's value is checked, and error 13 points at that statement's first
  // token.
  if (!std::isfinite(value)) raise(interp_not_finite, nullptr, statement_start);
  return value;
}

// One token of lookahead: a name followed by "=" is an assignment; otherwise the following token
// is pushed back and the name becomes current again.
double VL_simp_intprt::intprt_statement() {
  if (current_.kind == tok_end) return 0.0;
  if (current_.kind == tok_name) {
    intprt_token name = current_;
    intprt_next_token();
    if (current_.kind == tok_assign) {
      intprt_next_token();
      assign(name, intprt_sum());
      return 0.0;
    }
    intprt_push_back(current_);
    current_ = name;
  }
  return intprt_sum();
}

// var_list_set raises 10 or 9 without a place; the position of the assigned name is added before
// the error is passed on.
void VL_simp_intprt::assign(const intprt_token& name, double value) {
  try {
    own_variables_.var_list_set(name.name, value);
  } catch (VL_interp_error& error) {
    if (error.position < 0) error.position = name.position;
    throw;
  }
}

double VL_simp_intprt::intprt_sum() {
  double value = intprt_product();
  while (current_.kind == tok_plus || current_.kind == tok_minus) {
    bool add = current_.kind == tok_plus;
    intprt_next_token();
    double term = intprt_product();
    value = add ? value + term : value - term;
  }
  return value;
}

// Trace "50%*8": 50 becomes 0.5, then times 8 gives 4. "8*50%" also gives 4. In "50%" alone or
// "8/50%" the "%" is left current, and intprt_statements then raises error 1 at it.
double VL_simp_intprt::intprt_product() {
  double value = intprt_power();
  if (current_.kind == tok_percent) {
    // "50% * 8": a per cent after the first factor only counts when a "*"
    // follows; otherwise the "%" stays current and ends the product, which
    // the enclosing rule then rejects.
    intprt_token percent = current_;
    intprt_next_token();
    if (current_.kind != tok_times) {
      intprt_push_back(current_);
      current_ = percent;
      return value;
    }
    value *= 0.01;
  }
  while (current_.kind == tok_times || current_.kind == tok_divide) {
    bool multiply = current_.kind == tok_times;
    std::int32_t position = current_.position;
    intprt_next_token();
    double factor = intprt_power();
    if (multiply) {
      if (current_.kind == tok_percent) {
        factor *= 0.01;
        intprt_next_token();
      }
      value *= factor;
    } else {
      // A "%" after a divisor is left current and ends the product.
      value = checked_quotient(value, factor, position);
    }
  }
  return value;
}

// Division by an infinity is allowed. A NaN divisor is error 7 only with the dialog-library
// settings; the plug-in settings pass the NaN on.
double VL_simp_intprt::checked_quotient(double dividend, double divisor, std::int32_t position) {
  if (divisor == 0.0) raise(interp_division_by_zero, nullptr, position);
  if (std::isnan(divisor) && settings_ == interp_settings::dialog_library) {
    raise(interp_division_by_zero, nullptr, position);
  }
  return dividend / divisor;
}

// The exponent is parsed by a recursive call, so "^" groups from the right: 2^3^2 is 2^9 = 512.
// Each "^" opens one nesting level.
double VL_simp_intprt::intprt_power() {
  double base = intprt_paren();
  if (current_.kind != tok_power) return base;
  std::int32_t position = current_.position;
  intprt_depth_guard level(*this, position);
  intprt_next_token();
  double exponent = intprt_power();
  return checked_power(base, exponent, position);
}

// Only the dialog-library settings check the result, reporting error 8 with the base as value.
// Examples: 0^-1 (domain), (-8)^0.5 (domain), 10^400 (overflow), 10^-400 (underflow). The plug-in
// settings return pow's result unchanged.
double VL_simp_intprt::checked_power(double base, double exponent, std::int32_t position) {
  double result = std::pow(base, exponent);
  if (settings_ != interp_settings::dialog_library) return result;
  bool finite_arguments = std::isfinite(base) && std::isfinite(exponent);
  bool domain = (base == 0.0 && exponent <= 0.0) ||
                (base < 0.0 && std::isfinite(exponent) && exponent != std::floor(exponent));
  bool overflow = finite_arguments && std::isinf(result);
  bool underflow = finite_arguments && base != 0.0 && std::fabs(result) < DBL_MIN;
  if (domain || overflow || underflow) interp_math_error("pow", base, position);
  return result;
}

double VL_simp_intprt::intprt_paren() {
  if (current_.kind != tok_open) return intprt_primary();
  intprt_depth_guard level(*this, current_.position);
  intprt_next_token();
  double value = intprt_sum();
  if (current_.kind != tok_close) raise(interp_no_close_paren, nullptr, current_.position);
  intprt_next_token();
  return value;
}

// After a sign, a function, name or number (kinds up to 6) is taken as a primary, so a following
// "^" applies to the signed value. A second sign, as in "--2", raises error 1.
double VL_simp_intprt::intprt_primary() {
  std::int32_t kind = current_.kind;
  if (kind == tok_minus || kind == tok_plus) {
    intprt_depth_guard level(*this, current_.position);
    intprt_next_token();
    double operand = 0.0;
    if (current_.kind <= tok_number) {
      operand = intprt_primary();
    } else if (current_.kind == tok_open) {
      // -(2)^2 is -4, while -2^2 is (-2)^2.
      operand = intprt_power();
    } else {
      raise(interp_syntax, nullptr, current_.position);
    }
    if (operand == 0.0) return 0.0;  // never a negative zero
    return kind == tok_minus ? -operand : operand;
  }
  if (kind == tok_number) {
    double value = current_.value;
    intprt_next_token();
    return value;
  }
  if (kind == tok_name) return lookup_name();
  if (kind >= tok_sqrt && kind <= tok_ctan) return function_call();
  // raise never returns, so no value is needed after it.
  raise(interp_syntax, nullptr, current_.position);
}

// The "(" is required: "sin 30" raises error 4 with text "sin" at the token that stands where "("
// was expected. Errors 4 and 5 and the math errors point at the function name.
double VL_simp_intprt::function_call() {
  std::int32_t kind = current_.kind;
  std::int32_t position = current_.position;
  intprt_depth_guard level(*this, position);
  intprt_next_token();
  if (current_.kind != tok_open) raise(interp_no_open_paren, function_names[kind], current_.position);
  intprt_next_token();
  double x = intprt_sum();
  if (current_.kind != tok_close) raise(interp_no_close_paren, nullptr, current_.position);
  bool report = settings_ == interp_settings::dialog_library;
  double result = 0.0;
  if (kind == tok_sqrt) {
    // With the plug-in settings sqrt(-1) gives NaN here, and the evaluation later fails with error
    // 13 when that value is the result.
    if (report && x < 0.0) interp_math_error("sqrt", x, position);
    result = std::sqrt(x);
  } else {
    double radians = x * angle_factor_ * (pi_value / 180.0);
    // ctan is computed from tan, so its errors name "tan".
    const char* math_name = kind == tok_ctan ? "tan" : function_names[kind];
    // The limit is tested on the angle after conversion to radians, and that converted angle is
    // the one reported.
    if (report && std::fabs(radians) >= largest_angle) interp_math_error(math_name, radians, position);
    if (kind == tok_sin) {
      result = std::sin(radians);
    } else if (kind == tok_cos) {
      result = std::cos(radians);
    } else if (kind == tok_tan) {
      result = std::tan(radians);
    } else {
      result = 1.0 / std::tan(radians);  // ctan(0) is +infinity, not an error
    }
  }
  intprt_next_token();
  return result;
}

// In collection mode every name is worth 1.0, and only the first 10 are recorded. Otherwise the
// lookup order is: own list, then the resolver (0 resolves, 2 raises error 11, anything else goes
// on), then the parent list, then error 6.
double VL_simp_intprt::lookup_name() {
  const intprt_token name = current_;
  double value = 0.0;
  if (name_collection_ == 1) {
    if (collected_count_ < intprt_max_collected) {
      copy_bounded(collected_[collected_count_++], name.name, intprt_name_length + 1);
    }
    value = 1.0;
  } else if (!own_variables_.var_list_get(name.name, &value)) {
    bool found = false;
    if (resolver_) {
      double resolved = 0.0;
      std::int32_t answer = resolver_(name.name, &resolved, resolver_user_data_);
      if (answer == 2) raise(interp_refused, name.name, name.position);
      if (answer == 0) {
        value = resolved;
        found = true;
      }
    }
    // The parent list is searched with the own list's rule, so names ignore case there too with
    // the plug-in settings.
    if (!found && parent_) found = parent_->var_list_get(name.name, &value, own_variables_.compare());
    if (!found) raise(interp_unknown_variable, name.name, name.position);
  }
  intprt_next_token();
  return value;
}
