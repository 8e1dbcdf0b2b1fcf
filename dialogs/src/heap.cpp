#include "heap.h"

#include "pointer_table.h"
#include "text.h"

#include <kanforms/base.h>

#include <cstdlib>
#include <new>
#include <unordered_map>

namespace kandlg::heap {

namespace {

// Live blocks and the sizes they were asked for (see pointer_table). The
// table never reads a block's memory, so a block of another heap is
// refused without touching it. Only the user-interface thread calls the
// library, so the table needs no lock.

// The table is made before every other static object of the library and so
// destroyed after all of them: their destructors may still release blocks.
// It must be destroyed, not left to the process: the plug-in unloads the
// library before the process ends, and a table left behind then would be
// memory that nothing can reach (and a new one each time it is loaded).
pointer_table blocks_table __attribute__((init_priority(101)));

pointer_table& live_blocks()
{
    return blocks_table;
}

// What runs when a block is released; made and destroyed like the table.
std::unordered_map<const void*, std::function<void()>> release_actions __attribute__((init_priority(101)));

} // namespace

void* allocate(std::size_t n)
{
    void* block = std::malloc(n == 0 ? 1 : n);
    if (!block)
        throw std::bad_alloc();
    if (!live_blocks().insert(block, n)) {
        std::free(block);
        throw std::bad_alloc();
    }
    return block;
}

bool owns(const void* block)
{
    return block && live_blocks().find(block) != nullptr;
}

std::size_t size_of(const void* block)
{
    if (!block)
        return 0;
    const std::size_t* size = live_blocks().find(block);
    return size ? *size : 0;
}

void require_owned(const void* block)
{
    if (!owns(block))
        throw kanforms::Error(tr("Blok pamięci nie pochodzi z biblioteki okien dialogowych "
                                 "albo został już zwolniony; nie zwolniono go."));
}

void release(void* block)
{
    if (!block)
        return;
    require_owned(block);
    live_blocks().erase(block);
    std::function<void()> done;
    if (!release_actions.empty()) {
        const auto action = release_actions.find(block);
        if (action != release_actions.end()) {
            done = std::move(action->second);
            release_actions.erase(action);
        }
    }
    std::free(block);
    if (!done)
        return;
    try {
        done();
    } catch (...) {
    }
}

void when_released(const void* block, std::function<void()> done)
{
    require_owned(block);
    release_actions[block] = std::move(done);
}

char* copy_text(const char* text)
{
    if (!text)
        return nullptr;
    std::size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(allocate(n));
    std::memcpy(copy, text, n);
    return copy;
}

} // namespace kandlg::heap
