/*
 * Reads a GNU gettext message catalogue, from a file or a byte buffer, into a map from message id
 * to translation, taking the charset from the header entry. Reader checks every word and string
 * against the buffer's bounds and assembles words in the byte order that the magic number shows.
 * parse first drops earlier entries; any failure leaves the map empty and puts a reason into error
 * when one is given. find then gives a translation, treating an empty one as missing.
 */
#include "mo_file.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kandlg {

namespace {

// The magic as read in little-endian order; a file written in the other order matches only when
// swapped.
constexpr std::uint32_t mo_magic = 0x950412de;

class Reader {
public:
    Reader(std::string_view bytes, bool swap) : bytes_(bytes), swap_(swap) {}

    bool word(std::size_t offset, std::uint32_t& value) const
    {
        // Written as two comparisons so that offset + 4 cannot overflow.
        if (offset > bytes_.size() || bytes_.size() - offset < 4)
            return false;
        auto b = reinterpret_cast<const unsigned char*>(bytes_.data() + offset);
        value = swap_ ? (std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 |
                         std::uint32_t(b[2]) << 8 | b[3])
                      : (std::uint32_t(b[3]) << 24 | std::uint32_t(b[2]) << 16 |
                         std::uint32_t(b[1]) << 8 | b[0]);
        return true;
    }

    // A string of the table at offset: length, then the offset of its bytes,
    // which are followed by a zero that the length does not count.
    bool string(std::size_t table, std::uint32_t index, std::string_view& text) const
    {
        std::uint32_t length = 0, offset = 0;
        // Each table entry is two words, length and then offset, so entry i lies 8 * i bytes past
        // the table start.
        std::size_t at = table + std::size_t(index) * 8;
        if (!word(at, length) || !word(at + 4, offset))
            return false;
        // The <= leaves room for the terminating zero: in a 100-byte buffer, offset 90 with length
        // 10 fails, since the zero would sit at byte 100.
        if (offset > bytes_.size() || bytes_.size() - offset <= length)
            return false;
        if (bytes_[offset + length] != '\0')
            return false;
        text = bytes_.substr(offset, length);
        return true;
    }

private:
    std::string_view bytes_;
    bool swap_;
};

std::string header_charset(std::string_view header)
{
    // The value runs from after the key to a space, semicolon or newline, or to the end:
    // "text/plain; charset=CP1250\n" gives CP1250.
    const std::string_view key = "charset=";
    std::size_t at = header.find(key);
    if (at == std::string_view::npos)
        return "UTF-8";
    at += key.size();
    std::size_t end = header.find_first_of(" ;\n", at);
    return std::string(header.substr(at, end == std::string_view::npos ? end : end - at));
}

} // namespace

bool MoFile::parse(std::string_view bytes, std::string* error)
{
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        entries_.clear();
        return false;
    };
    entries_.clear();
    charset_ = "UTF-8";
    // Below 28 bytes the header cannot be whole; past this check, the word reads at offsets 0 to
    // 16 are in bounds.
    if (bytes.size() < 28)
        return fail("file too short for a catalogue header");
    std::uint32_t magic = 0;
    Reader(bytes, false).word(0, magic);
    bool swap = false;
    if (magic != mo_magic) {
        Reader(bytes, true).word(0, magic);
        if (magic != mo_magic)
            return fail("not a message catalogue (bad magic number)");
        swap = true;
    }
    Reader in(bytes, swap);
    std::uint32_t revision = 0, count = 0, ids = 0, texts = 0;
    in.word(4, revision);
    in.word(8, count);
    in.word(12, ids);
    in.word(16, texts);
    // The major revision sits in the high 16 bits; only 0 and 1 are accepted.
    if ((revision >> 16) > 1)
        return fail("unknown catalogue revision");
    // Each entry takes 16 bytes across the two tables, so a larger count cannot fit, and the loop
    // stays bounded before any string is read.
    if (count > bytes.size() / 16)
        return fail("entry count beyond the file");
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string_view id, text;
        if (!in.string(ids, i, id) || !in.string(texts, i, text))
            return fail("entry outside the file");
        // Plural entries hold "singular\0plural" and their forms likewise;
        // the library has no plurals, so the first form serves.
        id = id.substr(0, id.find('\0'));
        text = text.substr(0, text.find('\0'));
        // The empty id marks the header entry: it sets the charset and is not stored.
        if (id.empty()) {
            charset_ = header_charset(text);
            continue;
        }
        // emplace keeps the first translation of a duplicate id.
        entries_.emplace(std::string(id), std::string(text));
    }
    return true;
}

bool MoFile::load(const std::string& path, std::string* error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (error)
            *error = "cannot open " + path;
        entries_.clear();
        return false;
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return parse(bytes.str(), error);
}

const std::string* MoFile::find(std::string_view id) const
{
    if (id.empty())
        return nullptr;
    auto it = entries_.find(std::string(id));
    // An empty translation reads as missing, as no translation at all.
    if (it == entries_.end() || it->second.empty())
        return nullptr;
    return &it->second;
}

} // namespace kandlg
