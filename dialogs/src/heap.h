// The library's heap: every block that the library hands across the boundary
// (object nodes and their texts, text buffers and tables, profile records,
// links and tables) comes from here and goes back here.
//
// One allocator stands behind all of them, so a block given to the other
// release of the boundary (clear_tab for a record, clear_single for a table)
// is still released by the allocator that made it. The heap keeps a table of
// its live blocks: a block that the library did not make (a text of the
// plug-in's own heap) or one released before is refused with an error
// instead of corrupting the heap, and without touching the block's memory.
#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>

namespace kandlg::heap {

// n bytes, contents undefined; throws std::bad_alloc when memory is short.
void* allocate(std::size_t n);
// Releases a block of allocate; nothing for nothing. Throws kanforms::Error
// for a block that is not a live block of this heap.
void release(void* block);
// True when block is a live block of this heap.
bool owns(const void* block);
// Throws the error of release for a block that is not a live block here.
void require_owned(const void* block);
// Size asked for when the block was made (0 for a block not of this heap).
std::size_t size_of(const void* block);
// Runs done once, when the live block is released (by either release of
// the boundary): what the block's holder is done with then goes with it
// (a profile record's picture file, say). Errors of done are swallowed.
void when_released(const void* block, std::function<void()> done);

// One zero-filled record of a boundary type.
template <class T>
T* allocate_zeroed()
{
    static_assert(std::is_trivially_copyable_v<T>, "boundary records are plain C records");
    void* block = allocate(sizeof(T));
    std::memset(block, 0, sizeof(T));
    return static_cast<T*>(block);
}

// A table of n entries of a plain type, contents undefined.
template <class T>
T* allocate_array(std::size_t n)
{
    static_assert(std::is_trivially_copyable_v<T>, "boundary tables hold plain values");
    if (n > static_cast<std::size_t>(-1) / sizeof(T) - 64)
        throw std::bad_alloc();
    return static_cast<T*>(allocate(n * sizeof(T)));
}

// A zero-terminated copy of text, or nothing for nothing.
char* copy_text(const char* text);

} // namespace kandlg::heap
