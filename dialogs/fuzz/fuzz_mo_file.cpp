// Fuzz target of the reader of compiled translation catalogues: any bytes are
// either refused whole or read into a catalogue whose lookups stay inside
// what was read, and the header is never handed out as a translation.
#include "fuzz_check.h"
#include "mo_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    kandlg::MoFile mo;
    std::string error;
    bool read = mo.parse(bytes, &error);
    FUZZ_CHECK(read || !error.empty());
    FUZZ_CHECK(read || mo.size() == 0);
    FUZZ_CHECK(mo.find("") == nullptr);
    // A lookup of any slice of the input must be safe.
    if (size > 4)
        (void)mo.find(bytes.substr(2, size / 2));
    // A catalogue read once before gives nothing of itself to the next: the
    // same bytes read into a used catalogue give the same catalogue.
    kandlg::MoFile used;
    std::string other_error;
    used.parse(std::string_view("\xde\x12\x04\x95\0\0\0\0\1\0\0\0\x1c\0\0\0\x24\0\0\0"
                                "\0\0\0\0\0\0\0\0\1\0\0\0\x2c\0\0\0\1\0\0\0\x2e\0\0\0a\0b\0",
                                48),
               &other_error);
    FUZZ_CHECK(used.parse(bytes, &other_error) == read);
    FUZZ_CHECK(used.size() == mo.size());
    FUZZ_CHECK(used.charset() == mo.charset());
    if (read && used.size() == 0)
        FUZZ_CHECK(used.find("a") == nullptr);
    return 0;
}
