#include "formula/interpret.h"

#include <charconv>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

VL_simp_interpret::VL_simp_interpret(VL_simp_intprt_var_list* parent, const char* comment_delimiters,
                                     interp_settings settings)
    : engine_(std::make_unique<VL_simp_intprt>(parent, comment_delimiters, settings)) {}

VL_simp_interpret::~VL_simp_interpret() = default;

bool VL_simp_interpret::interpret_evaluate(const char* text, double* value) {
  return engine_->interpret_evaluate(text, value);
}

bool VL_simp_interpret::interpret_evaluate_wide(const wchar_t* text, double* value) {
  if (!text) return engine_->interpret_evaluate(nullptr, value);
  std::string narrow;
  try {
    narrow = formula::wide_to_cp1250(text);
  } catch (const std::bad_alloc&) {
    // Record the shortage the way an evaluation would.
    engine_->set_last_error(VL_interp_error(interp_failure, nullptr, 0.0, 0));
    return false;
  }
  return engine_->interpret_evaluate(narrow.c_str(), value);
}

bool VL_simp_interpret::interpret_set_variable(const char* name, double value) {
  try {
    engine_->own_variables().var_list_set(name, value);
    return true;
  } catch (...) {
    return false;
  }
}

int define_pi(VL_simp_interpret* interpreter) {
  if (!interpreter) return -1;
  return interpreter->interpret_set_variable("pi", 3.141592653589793) ? 0 : -1;
}

namespace {

std::size_t text_length(const char* text) { return std::strlen(text); }
std::size_t text_length(const wchar_t* text) { return std::wcslen(text); }

// Only ASCII letters matter for finding the word; a locale's upper-case
// mapping must not change where it is found.
template <class C>
C ascii_upper(C c) {
  return (c >= C('a') && c <= C('z')) ? C(c - C('a') + C('A')) : c;
}

template <class C>
std::size_t find_where_word(const C* text, std::size_t length) {
  static const char word[] = "GDZIE";
  const std::size_t word_length = sizeof word - 1;
  for (std::size_t i = 0; i + word_length <= length; ++i) {
    std::size_t j = 0;
    while (j < word_length && ascii_upper(text[i + j]) == C(word[j])) ++j;
    if (j == word_length) return i;
  }
  return std::basic_string<C>::npos;
}

// Length of text[begin, end) without its trailing blanks.
template <class C>
std::size_t without_trailing_blanks(const C* text, std::size_t begin, std::size_t end) {
  while (end > begin && text[end - 1] == C(' ')) --end;
  return end;
}

template <class C>
std::unique_ptr<C[]> rewrite(const C* text) {
  if (!text) return nullptr;
  const std::size_t length = text_length(text);
  const std::size_t k = find_where_word(text, length);
  // The definitions text[clause, clause_end) go first, then ";" and the
  // expression text[0, expression_end).
  std::size_t clause = 0, clause_end = 0, expression_end = length;
  if (k != std::basic_string<C>::npos) {
    expression_end = k > 0 ? k - 1 : 0;
    if (length - k > 7) {
      // What follows the word and its separator. "a*b GDZIE a=2;b=3;" would
      // otherwise give an empty statement in the middle of the new text.
      clause = k + 6;
      clause_end = without_trailing_blanks(text, clause, length);
      if (clause_end > clause && text[clause_end - 1] == C(';')) {
        clause_end = without_trailing_blanks(text, clause, clause_end - 1);
      }
      std::size_t first = clause;
      while (first < clause_end && text[first] == C(' ')) ++first;
      if (first == clause_end) clause_end = clause;  // nothing but blanks
    }
  }
  const std::size_t clause_length = clause_end - clause;
  const std::size_t size = (clause_length ? clause_length + 1 : 0) + expression_end;
  std::unique_ptr<C[]> out(new C[size + 1]);
  C* p = out.get();
  if (clause_length) {
    std::memcpy(p, text + clause, clause_length * sizeof(C));
    p += clause_length;
    *p++ = C(';');
  }
  std::memcpy(p, text, expression_end * sizeof(C));
  p[expression_end] = C(0);
  return out;
}

}  // namespace

std::unique_ptr<char[]> rewrite_where_clause(const char* text) { return rewrite(text); }
std::unique_ptr<wchar_t[]> rewrite_where_clause(const wchar_t* text) { return rewrite(text); }

namespace formula {

std::string print_fixed(double value, int decimals) {
  char buffer[400];  // the largest double has 309 integer digits
  if (decimals < 0) decimals = 0;
  if (decimals > 60) decimals = 60;
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return std::string();
  return std::string(buffer, result.ptr);
}

}  // namespace formula
