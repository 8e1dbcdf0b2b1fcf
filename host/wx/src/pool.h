// An array of plain records that grows in place: its pages are the
// system's own (mmap), and growing moves them (mremap) instead of copying
// into a new array, so that a large array is never held twice while the
// drawing is read. Only what is written counts in the process's memory.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace kanwin {

template <class T>
class Pool {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>, "plain records only");

public:
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    Pool(Pool&& o) noexcept { swap(o); }
    Pool& operator=(Pool&& o) noexcept
    {
        Pool gone(std::move(o));
        swap(gone);
        return *this;
    }
    ~Pool()
    {
        if (data_)
            ::munmap(data_, bytes_);
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

    void push_back(const T& v)
    {
        if (size_ == capacity())
            grow(size_ + 1);
        data_[size_++] = v;
    }
    void append(const T* from, std::size_t n)
    {
        if (n == 0)
            return;
        if (size_ + n > capacity())
            grow(size_ + n);
        std::memcpy(static_cast<void*>(data_ + size_), from, n * sizeof(T));
        size_ += n;
    }
    // Gives back the pages past the last record.
    void shrink_to_fit()
    {
        const std::size_t want = round_up(size_ * sizeof(T));
        if (want == bytes_)
            return;
        if (want == 0) {
            ::munmap(data_, bytes_);
            data_ = nullptr, bytes_ = 0;
            return;
        }
        ::munmap(reinterpret_cast<char*>(data_) + want, bytes_ - want);
        bytes_ = want;
    }

private:
    static std::size_t round_up(std::size_t b)
    {
        const std::size_t page = 4096;
        return (b + page - 1) / page * page;
    }
    std::size_t capacity() const { return bytes_ / sizeof(T); }
    void grow(std::size_t need)
    {
        std::size_t want = round_up(std::max(need * sizeof(T), bytes_ * 2));
        void* p = data_ ? ::mremap(data_, bytes_, want, MREMAP_MAYMOVE)
                        : ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        data_ = static_cast<T*>(p), bytes_ = want;
    }
    void swap(Pool& o) noexcept
    {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        std::swap(bytes_, o.bytes_);
    }

    T* data_ = nullptr;
    std::size_t size_ = 0, bytes_ = 0;
};

} // namespace kanwin
