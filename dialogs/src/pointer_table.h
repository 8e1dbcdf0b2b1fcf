// A table from addresses to numbers, open-addressed: an entry is found in a
// step or two and made without a memory request of its own, whatever the
// number of entries (a full take-off's export holds hundreds of thousands).
// The addresses are only compared, never followed. The null address is
// never an entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace kandlg {

class pointer_table {
public:
    pointer_table() = default;
    pointer_table(const pointer_table&) = delete;
    pointer_table& operator=(const pointer_table&) = delete;
    ~pointer_table()
    {
        std::free(slots_);
        slots_ = nullptr;
        capacity_ = used_ = 0;
    }

    // A new entry (the address must not have one); false when the table
    // cannot grow (memory is short).
    bool insert(const void* block, std::size_t value)
    {
        // At most half full, so that a look-up's run of taken slots stays
        // short.
        if ((used_ + 1) * 2 > capacity_ && !grow())
            return false;
        place(block, value);
        return true;
    }
    // The number of an address; nothing for one without an entry.
    const std::size_t* find(const void* block) const
    {
        if (!slots_)
            return nullptr;
        for (std::size_t i = home(block);; i = (i + 1) & mask()) {
            if (slots_[i].block == block)
                return &slots_[i].size;
            if (!slots_[i].block)
                return nullptr;
        }
    }
    void erase(const void* block)
    {
        if (!slots_)
            return;
        std::size_t i = home(block);
        while (slots_[i].block != block) {
            if (!slots_[i].block)
                return;
            i = (i + 1) & mask();
        }
        // The entries after the hole that would no longer be found move
        // back into it, so no entry is ever marked deleted.
        for (std::size_t j = (i + 1) & mask(); slots_[j].block; j = (j + 1) & mask()) {
            const std::size_t h = home(slots_[j].block);
            const bool stays = i <= j ? (h > i && h <= j) : (h > i || h <= j);
            if (!stays) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = slot{};
        --used_;
    }

private:
    struct slot {
        const void* block = nullptr;
        std::size_t size = 0;
    };
    std::size_t mask() const { return capacity_ - 1; }
    std::size_t home(const void* block) const
    {
        // Fibonacci hashing of the address: blocks of the heap lie on
        // 16-byte steps, the multiplication spreads them over the table.
        const auto a = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(block));
        return static_cast<std::size_t>((a * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    void place(const void* block, std::size_t value)
    {
        std::size_t i = home(block);
        while (slots_[i].block)
            i = (i + 1) & mask();
        slots_[i] = {block, value};
        ++used_;
    }
    bool grow()
    {
        const std::size_t fresh = capacity_ ? capacity_ * 2 : 1024;
        auto* grown = static_cast<slot*>(std::calloc(fresh, sizeof(slot)));
        if (!grown)
            return false;
        slot* old = slots_;
        const std::size_t old_capacity = capacity_;
        slots_ = grown;
        capacity_ = fresh;
        shift_ = 64;
        for (std::size_t c = fresh; c > 1; c >>= 1)
            --shift_;
        used_ = 0;
        for (std::size_t i = 0; i < old_capacity; ++i)
            if (old[i].block)
                place(old[i].block, old[i].size);
        std::free(old);
        return true;
    }
    slot* slots_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    int shift_ = 64;
};

} // namespace kandlg
