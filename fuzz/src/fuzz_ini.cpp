// The settings file as a user may have edited it by hand: whatever its bytes,
// reading gives every listed key a value, a write of one key reads back as
// written, and leaves every other key, and every section, as it was.
#include "fuzz_check.h"

#include "winport/cp1250.h"
#include "winport/ini.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const std::string& scratch_file()
{
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kanfuzz-ini-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data())) std::abort();
        static std::string dir(buf.data());
        std::atexit([] {
            std::remove((dir + "/settings.ini").c_str());
            rmdir(dir.c_str());
        });
        return dir + "/settings.ini";
    }();
    return path;
}

void put_file(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    FUZZ_CHECK(out.good());
}

std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names are compared ignoring case; keep one spelling per name so that a map
// can stand for "what the file says".
std::string fold(std::string_view s)
{
    std::string out;
    for (char c : s) out += static_cast<char>(winport::cp1250_toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim_blanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// What a read returns for a value that was written: blanks around it are
// trimmed and a pair of enclosing double or single quotes is removed.
std::string as_read_back(std::string_view written)
{
    std::string_view v = trim_blanks(written);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

using Snapshot = std::map<std::pair<std::string, std::string>, std::string>;

// Every key of every section with the value a read gives for it; bounded so
// that a big input does not make one run quadratic for long.
Snapshot snapshot(const winport::IniFile& ini, std::vector<std::string>& sections)
{
    Snapshot snap;
    sections = ini.sections();
    std::size_t budget = 64;
    for (const auto& s : sections) {
        FUZZ_CHECK(ini.section_exists(s));
        for (const auto& k : ini.keys(s)) {
            if (budget == 0) return snap;
            --budget;
            auto v = ini.read(s, k);
            FUZZ_CHECK(v.has_value());
            FUZZ_CHECK(ini.key_exists(s, k));
            FUZZ_CHECK(ini.read_string(s, k, "\x01" "default") == *v);
            snap.emplace(std::make_pair(fold(s), fold(k)), *v);
        }
    }
    return snap;
}

const char* const kValues[] = {
    "1",
    "C:\\Program Files\\Kantemor\\paleta.pal",
    "  blanks around  ",
    "\"quoted\"",
    "'single'",
    "\"'mixed\"",
    "",
    "a=b;c",
    "[not a section]",
    "\xa3\xf3\x64\x9f \xbf\xf3\xb3w",  // code page 1250 letters
    "; not a comment",
    "-2147483648",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = scratch_file();
    put_file(path, data, size);
    winport::IniFile ini(path);

    std::vector<std::string> sections;
    Snapshot before = snapshot(ini, sections);

    std::uint64_t h = kanfuzz::input_hash(data, size);
    std::string section = sections.empty() || h % 5 == 0 ? "Kantemor" : sections[(h >> 8) % sections.size()];
    std::vector<std::string> keys = ini.keys(section);
    std::string key = keys.empty() || (h >> 16) % 4 == 0 ? "NowyKlucz" : keys[(h >> 24) % keys.size()];
    std::string value = kValues[(h >> 32) % std::size(kValues)];

    // A value with a line end would split the entry in two.
    if ((h >> 40) % 8 == 0) value += "\nX=1";

    // A write either refuses and leaves the file byte for byte as it was, or
    // succeeds and the value reads back.
    std::string old = file_bytes(path);
    if (!ini.write_string(section, key, value)) {
        FUZZ_CHECK(file_bytes(path) == old);
        return 0;
    }
    auto got = ini.read(section, key);
    FUZZ_CHECK(got.has_value());
    FUZZ_CHECK(*got == as_read_back(value));

    std::vector<std::string> sections_after;
    Snapshot after = snapshot(ini, sections_after);
    for (const auto& s : sections) {
        FUZZ_CHECK(ini.section_exists(s));
    }
    auto written = std::make_pair(fold(section), fold(key));
    for (const auto& [name, v] : before) {
        if (name == written) continue;
        auto it = after.find(name);
        // The snapshot is bounded; a key past the budget is looked up directly.
        if (it == after.end()) {
            auto direct = ini.read(name.first, name.second);
            FUZZ_CHECK(direct.has_value());
            FUZZ_CHECK(*direct == v);
        } else {
            FUZZ_CHECK(it->second == v);
        }
    }
    return 0;
}
