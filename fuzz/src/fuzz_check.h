// Checks inside fuzz targets. A broken property is a fault like a crash:
// it prints what broke and aborts, so that libFuzzer saves the input and the
// regression runner fails with the name of the case it was replaying.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kanfuzz {

// Set by the regression runner to the file being replayed.
inline const char* current_case = nullptr;

[[noreturn]] inline void fail(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", file, line, what);
    if (current_case) std::fprintf(stderr, "while replaying %s\n", current_case);
    std::fflush(stderr);
    std::abort();
}

// FNV-1a over the input: a stable way to derive choices (which key to write,
// which profile) from the bytes alone, so that a saved input replays the same.
inline std::uint64_t input_hash(const std::uint8_t* data, std::size_t size)
{
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace kanfuzz

#define FUZZ_CHECK(cond) \
    do { \
        if (!(cond)) ::kanfuzz::fail(#cond, __FILE__, __LINE__); \
    } while (0)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
