/*
 * Keeps a growable array of fixed-size elements in one malloc block: a 16-byte header holding
 * count, capacity, element size and growth step, followed by the elements. Callers get a pointer
 * to the first element, and each function steps back from it to reach the header. create, grow and
 * push take that pointer by address because the block may be created or moved, so any other copy
 * of it is stale afterwards. free releases the block and nulls the handle.
 */
#include "formula/grow_array.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct array_header {
  std::int32_t count;
  std::int32_t capacity;
  std::int32_t element_size;
  std::int32_t growth_step;
};
// Four 32-bit fields make 16 bytes, so the elements start 16 bytes past the alignment malloc gives
// the block.
static_assert(sizeof(array_header) == 16, "elements must stay 16-byte aligned");

array_header* header_of(const void* handle) {
  return static_cast<array_header*>(const_cast<void*>(handle)) - 1;
}

// Bytes for a block of the given capacity, or 0 when it does not fit.
std::size_t block_size(std::int64_t capacity, std::int32_t element_size) {
  if (capacity < 0 || capacity > INT32_MAX) return 0;
  // For example, capacity 4 with 24-byte elements needs 16 + 96 = 112 bytes; a negative capacity,
  // or one past INT32_MAX, gives 0, which callers treat as failure.
  return sizeof(array_header) + static_cast<std::size_t>(capacity) * static_cast<std::size_t>(element_size);
}

}  // namespace

bool grow_array_create(void** handle, std::int32_t element_size, std::int32_t growth_step,
                       std::int32_t initial_count) {
  if (!handle) return false;
  *handle = nullptr;
  if (element_size < 1 || initial_count < 0) return false;
  std::size_t size = block_size(initial_count, element_size);
  if (size == 0) return false;
  auto* header = static_cast<array_header*>(std::malloc(size));
  if (!header) return false;
  header->count = initial_count;
  header->capacity = initial_count;
  header->element_size = element_size;
  header->growth_step = growth_step < 1 ? 1 : growth_step;
  *handle = header + 1;
  return true;
}

void* grow_array_grow(void** handle, std::int32_t n) {
  if (!handle || !*handle || n < 0) return nullptr;
  array_header* header = header_of(*handle);
  std::int64_t capacity = static_cast<std::int64_t>(header->capacity) + n;
  std::size_t size = block_size(capacity, header->element_size);
  if (size == 0) return nullptr;
  // A failed reallocation leaves the old block valid: keep it, so that a
  // memory shortage never takes the stored elements with it.
  auto* grown = static_cast<array_header*>(std::realloc(header, size));
  if (!grown) return nullptr;
  auto* elements = reinterpret_cast<unsigned char*>(grown + 1);
  // Only the n new slots are zeroed, found at the old capacity, which is why capacity is updated
  // after this.
  std::memset(elements + static_cast<std::size_t>(grown->capacity) * grown->element_size, 0,
              static_cast<std::size_t>(n) * grown->element_size);
  grown->capacity = static_cast<std::int32_t>(capacity);
  *handle = elements;
  return elements;
}

std::int32_t grow_array_push(void** handle, const void* element) {
  if (!handle || !*handle) return 0;
  array_header* header = header_of(*handle);
  if (header->count == INT32_MAX) return 0;
  if (header->count >= header->capacity) {
    // An empty array grows by its growth step, any other by twice its count: a full array of 3
    // grows by 6 to capacity 9. The step is then cut so that capacity never passes INT32_MAX.
    std::int64_t by = header->count == 0 ? header->growth_step : 2 * static_cast<std::int64_t>(header->count);
    if (header->capacity + by > INT32_MAX) by = INT32_MAX - header->capacity;
    if (!grow_array_grow(handle, static_cast<std::int32_t>(by))) return 0;
    header = header_of(*handle);
  }
  auto* slot = static_cast<unsigned char*>(*handle) +
               static_cast<std::size_t>(header->count) * header->element_size;
  if (element) {
    std::memcpy(slot, element, static_cast<std::size_t>(header->element_size));
  } else {
    std::memset(slot, 0, static_cast<std::size_t>(header->element_size));
  }
  return ++header->count;
}

void grow_array_free(void** handle) {
  if (!handle || !*handle) return;
  std::free(header_of(*handle));
  *handle = nullptr;
}

std::int32_t grow_array_count(const void* handle) { return handle ? header_of(handle)->count : 0; }

std::int32_t grow_array_capacity(const void* handle) {
  return handle ? header_of(handle)->capacity : 0;
}
