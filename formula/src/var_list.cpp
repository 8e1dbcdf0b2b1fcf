/*
 * Keeps named double variables as fixed-size entries in a grow array and finds them by a linear
 * scan, comparing names either exactly or ignoring case in code page 1250. Lookups first cut the
 * sought name to the entry's name length. var_list_set updates an existing entry or appends a new
 * one, and reports failure by throwing VL_interp_error.
 */
#include "formula/var_list.h"

#include <cstring>

#include "formula/grow_array.h"
#include "formula/interp_error.h"

namespace {

// Lower case of a code page 1250 byte: ASCII plus the code page's letter
// pairs (Š/š, Ś/ś, Ť/ť, Ž/ž, Ź/ź, Ł/ł, Ą/ą, Ş/ş, Ż/ż, Ľ/ľ, À..Þ/à..þ but ×).
unsigned char fold_case(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  // Bytes below 0x80 other than A..Z, the terminating zero included, come back unchanged, which
  // lets the comparison loop stop at zero.
  if (c < 0x80) return c;
  switch (c) {
    case 0x8A: case 0x8C: case 0x8D: case 0x8E: case 0x8F:
      return static_cast<unsigned char>(c + 0x10);
    case 0xA3: return 0xB3;
    case 0xA5: return 0xB9;
    case 0xAA: return 0xBA;
    case 0xAF: return 0xBF;
    case 0xBC: return 0xBE;
    default: break;
  }
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
  return c;
}

}  // namespace

bool intprt_names_equal(const char* a, const char* b, name_compare compare) {
  // A null name never equals anything, not even another null.
  if (!a || !b) return false;
  if (compare == name_compare::exact) return std::strcmp(a, b) == 0;
  for (;; ++a, ++b) {
    unsigned char ca = fold_case(static_cast<unsigned char>(*a));
    unsigned char cb = fold_case(static_cast<unsigned char>(*b));
    if (ca != cb) return false;
    // The bytes are equal here, so reaching zero means both names ended together.
    if (ca == 0) return true;
  }
}

char* copy_bounded(char* dest, const char* source, std::int32_t size) {
  if (!dest || size <= 0) return dest;
  std::int32_t i = 0;
  if (source) {
    // At most size-1 characters are copied and the result is always terminated: size 5 with
    // "abcdefg" gives "abcd", and a null source gives an empty string.
    for (; i < size - 1 && source[i]; ++i) dest[i] = source[i];
  }
  dest[i] = 0;
  return dest;
}

VL_simp_intprt_var_list::VL_simp_intprt_var_list(bool read_only, name_compare compare)
    : read_only_(read_only), compare_(compare) {
  // A failed create leaves entries_ null; count then reads 0 and var_list_add tries again.
  grow_array_create(&entries_, sizeof(intprt_var_entry), 2);
}

VL_simp_intprt_var_list::~VL_simp_intprt_var_list() { grow_array_free(&entries_); }

intprt_var_entry* VL_simp_intprt_var_list::entry_at(std::int32_t index) const {
  // There is no bounds check here; callers keep the index below the count.
  return static_cast<intprt_var_entry*>(entries_) + index;
}

const intprt_var_entry* VL_simp_intprt_var_list::var_list_find(const char* name) const {
  return var_list_find(name, compare_);
}

const intprt_var_entry* VL_simp_intprt_var_list::var_list_find(const char* name,
                                                               name_compare compare) const {
  if (!name) return nullptr;
  // Entries hold at most 32 characters, so a longer name is sought by those.
  char wanted[intprt_name_length + 1];
  copy_bounded(wanted, name, sizeof wanted);
  std::int32_t count = grow_array_count(entries_);
  for (std::int32_t i = 0; i < count; ++i) {
    if (intprt_names_equal(entry_at(i)->name, wanted, compare)) return entry_at(i);
  }
  return nullptr;
}

bool VL_simp_intprt_var_list::var_list_get(const char* name, double* value) const {
  return var_list_get(name, value, compare_);
}

bool VL_simp_intprt_var_list::var_list_get(const char* name, double* value,
                                           name_compare compare) const {
  const intprt_var_entry* entry = var_list_find(name, compare);
  if (!entry) return false;
  if (value) *value = entry->value;
  return true;
}

std::int32_t VL_simp_intprt_var_list::var_list_add(const char* name, double value) {
  // The array may be missing when memory was short at construction.
  if (!entries_ && !grow_array_create(&entries_, sizeof(intprt_var_entry), 2)) return 0;
  intprt_var_entry entry{};
  entry.value = value;
  copy_bounded(entry.name, name, sizeof entry.name);
  // Appends without looking for the name, so duplicates can arise here; returns the new count, or
  // 0 when the array cannot grow.
  return grow_array_push(&entries_, &entry);
}

void VL_simp_intprt_var_list::var_list_set(const char* name, double value) {
  // The lookup uses the list's own comparison, so in a case-insensitive list "PI" updates "pi".
  auto* entry = const_cast<intprt_var_entry*>(var_list_find(name));
  // A new name is added even on a read-only list; only changing an existing value is refused.
  if (!entry) {
    if (var_list_add(name, value) == 0) throw VL_interp_error(interp_failure, nullptr, 0.0);
    return;
  }
  if (read_only_) throw VL_interp_error(interp_read_only, name, 0.0);
  entry->value = value;
}

std::int32_t VL_simp_intprt_var_list::var_list_count() const { return grow_array_count(entries_); }

const intprt_var_entry* VL_simp_intprt_var_list::var_list_entry(std::int32_t index) const {
  if (index < 0 || index >= var_list_count()) return nullptr;
  return entry_at(index);
}
