#include "heap.h"

#include "text.h"

#include <kanforms/base.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace kandlg::heap {

namespace {

struct alignas(16) Header {
    std::size_t size;
    std::uint64_t mark;
};
static_assert(sizeof(Header) == 16);

constexpr std::uint64_t live_mark = 0x6b616e646c67a11cULL;
constexpr std::uint64_t dead_mark = 0x6b616e646c67dea1ULL;

const Header* header_of(const void* block)
{
    return static_cast<const Header*>(block) - 1;
}

} // namespace

void* allocate(std::size_t n)
{
    if (n > static_cast<std::size_t>(-1) - sizeof(Header))
        throw std::bad_alloc();
    auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + n));
    if (!header)
        throw std::bad_alloc();
    header->size = n;
    header->mark = live_mark;
    return header + 1;
}

bool owns(const void* block)
{
    return block && header_of(block)->mark == live_mark;
}

std::size_t size_of(const void* block)
{
    return owns(block) ? header_of(block)->size : 0;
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
    auto* header = const_cast<Header*>(header_of(block));
    header->mark = dead_mark;
    std::free(header);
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
