// Growable array: one heap block holding a header of four 32-bit integers
// (count, capacity, element size, growth step) and then the elements. The
// handle that callers keep points at the first element; a null handle is an
// empty array that cannot grow. Elements are copied in and out as raw bytes.
#pragma once

#include <cstdint>

// Allocates the header and n elements (contents not cleared), count =
// capacity = n; a growth step below 1 becomes 1. False with a null handle when
// memory is short or the sizes are not usable.
bool grow_array_create(void** handle, std::int32_t element_size, std::int32_t growth_step,
                       std::int32_t initial_count = 0);

// Appends one element (zero bytes for a null element) and returns the new
// count. A full array first grows by twice its count, or by the growth step
// when empty (step 2 gives capacities 2, 6, 18, 54, ...). 0 for a null handle
// or when growing fails; the array is then unchanged.
std::int32_t grow_array_push(void** handle, const void* element);

// Adds n zeroed elements of capacity and returns the (possibly moved) handle.
// On failure (no memory, a negative n, a capacity beyond 32 bits) the result
// is null and the array and its handle stay as they were.
void* grow_array_grow(void** handle, std::int32_t n);

// Frees the block and nulls the handle; nothing for a null handle.
void grow_array_free(void** handle);

std::int32_t grow_array_count(const void* handle);
std::int32_t grow_array_capacity(const void* handle);
