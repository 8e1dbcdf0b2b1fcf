// Variables of an interpreter: a list of (value, name) entries in creation
// order, searched linearly (formulas hold few variables).
#pragma once

#include <cstdint>

// Longest name kept; longer names are known by their first 32 characters.
constexpr int intprt_name_length = 32;

enum class name_compare {
  exact,        // letter case counts
  ignore_case,  // ASCII and the code page 1250 letters fold to lower case
};

struct intprt_var_entry {
  double value;
  char name[intprt_name_length + 1];
};

class VL_simp_intprt_var_list {
 public:
  // A read-only list keeps existing variables from being changed; new ones
  // can still be added.
  explicit VL_simp_intprt_var_list(bool read_only = false,
                                   name_compare compare = name_compare::exact);
  ~VL_simp_intprt_var_list();
  VL_simp_intprt_var_list(const VL_simp_intprt_var_list&) = delete;
  VL_simp_intprt_var_list& operator=(const VL_simp_intprt_var_list&) = delete;

  // The first entry with the name (compared as the list's own rule says, or
  // as given), or null.
  const intprt_var_entry* var_list_find(const char* name) const;
  const intprt_var_entry* var_list_find(const char* name, name_compare compare) const;
  bool var_list_get(const char* name, double* value) const;
  bool var_list_get(const char* name, double* value, name_compare compare) const;
  // Appends an entry named by the first 32 characters of name; the new
  // count, or 0 when it cannot be stored.
  std::int32_t var_list_add(const char* name, double value);
  // Defines or changes a variable. Raises VL_interp_error 10 (with the name)
  // for an existing variable of a read-only list, and 9 when a new variable
  // cannot be stored; the list is left as it was in both cases.
  void var_list_set(const char* name, double value);

  std::int32_t var_list_count() const;
  const intprt_var_entry* var_list_entry(std::int32_t index) const;
  bool read_only() const { return read_only_; }
  void set_read_only(bool read_only) { read_only_ = read_only; }
  name_compare compare() const { return compare_; }

 private:
  intprt_var_entry* entry_at(std::int32_t index) const;

  bool read_only_;
  name_compare compare_;
  void* entries_ = nullptr;  // growable array of intprt_var_entry
};

// Copies at most size-1 characters and always ends dest with a zero (when
// size > 0); a null source gives an empty text. Returns dest.
char* copy_bounded(char* dest, const char* source, std::int32_t size);

// Name comparison used by the lists and the engine.
bool intprt_names_equal(const char* a, const char* b, name_compare compare);
