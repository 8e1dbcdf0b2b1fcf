// The palette file "color.tab" as someone may have edited it: whatever its
// bytes, reading stays inside the 256 entries, gives only 24-bit colours,
// leaves alone every entry no line names, and what it read can be written
// back as a palette file that reads the same. Reading the file from disk
// gives what reading its text gives.
#include "fuzz_check.h"

#include "spine/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using kanplug::kPaletteSize;

// No line can give this value: it is wider than a colour.
std::uint32_t sentinel(int index) { return 0xA5000000u | static_cast<std::uint32_t>(index); }

// Entries on a heap block of exactly the palette's size, so that the
// address sanitizer sees a write past its end.
std::unique_ptr<std::uint32_t[]> sentinel_palette()
{
    std::unique_ptr<std::uint32_t[]> p(new std::uint32_t[kPaletteSize]);
    for (int i = 0; i < kPaletteSize; ++i) p[i] = sentinel(i);
    return p;
}

// The file's own spelling: six upper-case digits.
std::string hex6(std::uint32_t colour)
{
    std::string s(6, '0');
    for (int i = 5; i >= 0; --i, colour >>= 4) s[i] = "0123456789ABCDEF"[colour & 15];
    return s;
}

std::string decimal(int n)
{
    std::string s;
    do {
        s.insert(s.begin(), static_cast<char>('0' + n % 10));
        n /= 10;
    } while (n > 0);
    return s;
}

const std::string& scratch_file()
{
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kanfuzz-palette-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data())) std::abort();
        static std::string dir(buf.data());
        std::atexit([] {
            std::remove((dir + "/color.tab").c_str());
            rmdir(dir.c_str());
        });
        return dir + "/color.tab";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    auto read = sentinel_palette();
    kanplug::read_palette_text(text, read.get());

    // Every entry either kept or a colour whose six digits stand in the text.
    std::string written;
    for (int i = 0; i < kPaletteSize; ++i) {
        if (read[i] == sentinel(i)) continue;
        FUZZ_CHECK(read[i] <= 0xFFFFFFu);
        FUZZ_CHECK(text.find(hex6(read[i])) != std::string::npos);
        written += decimal(i) + " " + hex6(read[i]) + "\r\n";
    }

    // The same text read again gives the same entries.
    auto again = sentinel_palette();
    kanplug::read_palette_text(text, again.get());
    FUZZ_CHECK(std::memcmp(read.get(), again.get(), kPaletteSize * sizeof(std::uint32_t)) == 0);

    // What was read, written in the file's own form, reads the same.
    auto back = sentinel_palette();
    kanplug::read_palette_text(written, back.get());
    FUZZ_CHECK(std::memcmp(read.get(), back.get(), kPaletteSize * sizeof(std::uint32_t)) == 0);

    // From disk: the palette of the plug-in starts all zero and gets what
    // the text names.
    {
        std::ofstream out(scratch_file(), std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        FUZZ_CHECK(out.good());
    }
    std::memset(kanplug::palette(), 0xEE, kPaletteSize * sizeof(std::uint32_t));
    FUZZ_CHECK(kanplug::load_palette_file(scratch_file()) == 0);
    std::vector<std::uint32_t> expected(kPaletteSize, 0xEEEEEEEEu);
    kanplug::read_palette_text(text, expected.data());
    FUZZ_CHECK(std::memcmp(kanplug::palette(), expected.data(), kPaletteSize * sizeof(std::uint32_t)) == 0);
    return 0;
}
