// DXF (ASCII) loading, R12 to R2018, in two stages: every record is read
// and stored by handle first, references between them are resolved after.
// Input from outside is checked strictly: a damaged file is refused with a
// message that names its line, and nothing but the new database is touched.
#include "codepages.h"
#include "internal.h"

#include "winport/cp1250.h"
#include "winport/numbers.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <sstream>

namespace kanhost {

namespace {

// One group as the file holds it: 24 bytes, as a drawing has millions.
struct RawTag {
    const char* text;
    std::uint32_t size;
    std::uint32_t line;  // line of the group code
    std::int16_t code;
    std::string_view value() const { return std::string_view(text, size); }
};

struct LoadError {
    std::wstring message;
};

[[noreturn]] void refuse(std::int64_t line, const std::wstring& what) {
    throw LoadError{L"line " + std::to_wstring(line) + L": " + what};
}

std::wstring widen_ascii(std::string_view s) {
    std::wstring w;
    for (char c : s) w += (wchar_t)(unsigned char)c;
    return w;
}

inline std::string_view trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return std::string_view(s.data() + b, e - b);
}

// Where the line that begins at p ends (its '\n', or end): eight bytes at a
// time, as most lines of a drawing are short and a few are long.
inline const char* line_end(const char* p, const char* end) {
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        if (std::uint64_t found = bytes_equal(w, '\n')) return p + __builtin_ctzll(found) / 8;
        p += 8;
    }
    while (p < end && *p != '\n') ++p;
    return p;
}

// A value this long is copied in pieces of this size.
constexpr std::size_t kHugeText = 2u << 20;

// The groups of a file, read as the loader asks for them: only a window of
// them is held, and the part of a mapped file already read is handed back.
class Groups {
public:
    Groups(std::string_view data, const char* mapped = nullptr) : data_(data), mapped_(mapped) {
        // Lines ended by CR alone (old Macintosh writers) are read as a copy
        // with LF in their place; CR LF and LF are read as they are.
        const std::size_t cr = data.substr(0, 1u << 16).find('\r');
        if (cr != std::string_view::npos && data.substr(0, cr).find('\n') == std::string_view::npos &&
            (cr + 1 >= data.size() || data[cr + 1] != '\n')) {
            owned_.assign(data.data(), data.size());
            for (char& c : owned_)
                if (c == '\r') c = '\n';
            data_ = owned_;
            mapped_ = nullptr;
        }
        data = data_;
        static const char binarySentinel[] = "AutoCAD Binary DXF";
        if (data.substr(0, sizeof binarySentinel - 1) == binarySentinel)
            refuse(1, L"binary DXF files are not read; save the drawing as ASCII DXF");
        if (data.size() >= UINT32_MAX) refuse(1, L"the file is too large (4 GB or more)");
        if (data.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
        released_ = mapped_;
        window_.reserve(kAhead + 4096 + 64);
    }

    std::size_t bytes() const { return data_.size(); }
    // What the user is told of bytes after EOF that are not blank; "" when
    // there are none.
    const std::wstring& trailing_notice() const { return trailing_; }
    // Whether group k exists (reading up to it). (Asked for every group,
    // from inside the loader's largest functions, where the compiler would
    // otherwise stop inlining.)
    [[gnu::always_inline]] bool has(std::size_t k) { return k < end_ || fill(k); }
    [[gnu::always_inline]] const RawTag& operator[](std::size_t k) {
        return k - base_ < end_ - base_ ? window_[k - base_] : fetched(k);
    }
    // Groups before k are no longer asked for (but a few just before it).
    void release(std::size_t k) {
        if (k < base_ + 4096 + 16) return;
        std::size_t drop = k - 16 - base_;
        window_.erase(window_.begin(), window_.begin() + (long)drop);
        base_ += drop;
        KAN_ASSERT(end_ == base_ + window_.size());
        give_back(window_.front().text);
    }
    // The line after the last group (reading to the end).
    std::int64_t last_line() {
        while (has(end_)) {}
        return window_.empty() && base_ == 0 ? 1 : lastLine_ + 1;
    }
    // The pages of a mapped file before p are not read again (they come
    // back from the file if they are).
    void give_back_to(const char* p) { give_back(p); }
    // A fault of the file's form counts before any of its structure: once
    // the loader is done or has refused the file, the groups it did not
    // read are read for one. (Those it read had none, or it would have
    // stopped there.) Reading the file once keeps a large drawing from
    // being scanned twice.
    void check_rest() {
        if (formFault_) return;
        RawTag t;
        while (fetch(t)) give_back(t.text);
    }

private:
    // Groups are read ahead of the loader in runs, so that asking for the
    // next one is a comparison. (A fault of form met ahead is the one the
    // file is refused with in any case, as form counts first.)
    static constexpr std::size_t kAhead = 256;
    const RawTag& fetched(std::size_t k) {
        fill(k);
        KAN_ASSERT(k >= base_ && k < end_);
        return window_[k - base_];
    }
    bool fill(std::size_t k) {
        while (k >= end_ || end_ % kAhead) {
            RawTag run[64];
            std::size_t got = quick_run(run, std::min<std::size_t>(64, kAhead - end_ % kAhead));
            if (got) {
                window_.insert(window_.end(), run, run + got);
                end_ += got;
                continue;
            }
            RawTag t;
            if (!fetch(t)) return k < end_;
            window_.push_back(t);
            ++end_;
        }
        return true;
    }

    // Up to n groups as nearly every writer writes them: the code
    // right-aligned in three places ("  8", " 10", "100") or four digits,
    // then the value, away from the end of the file; how many. The first
    // group of another form (and any comment, 999) is left to fetch.
    std::size_t quick_run(RawTag* out, std::size_t n) {
        if (ended_ || pos_ + 16 > data_.size()) return 0;
        const char* data = data_.data();
        const char* end = data + data_.size();
        const char* p = data + pos_;
        auto digit = [](char c) { return (unsigned)(c - '0') <= 9; };
        std::size_t got = 0;
        std::uint32_t line = (std::uint32_t)line_;
        while (got < n && end - p >= 16) {
            const char* const start = p;
            int code;
            const char* value;
            if (p[3] == '\n' && digit(p[2])) {
                code = p[2] - '0';
                if (digit(p[1])) {
                    code += 10 * (p[1] - '0');
                    if (digit(p[0])) code += 100 * (p[0] - '0');
                    else if (p[0] != ' ') break;
                } else if (p[1] != ' ' || p[0] != ' ') {
                    break;
                }
                value = p + 4;
            } else if (p[4] == '\n' && digit(p[0]) && digit(p[1]) && digit(p[2]) && digit(p[3])) {
                code = 1000 * (p[0] - '0') + 100 * (p[1] - '0') + 10 * (p[2] - '0') + (p[3] - '0');
                if (code > kHighestCode) break;
                value = p + 5;
            } else {
                break;
            }
            if (code == 999) break;
            const char* nl = line_end(value, end);
            std::size_t size = (std::size_t)(nl - value);
            if (size && value[size - 1] == '\r') --size;
            out[got++] = RawTag{value, (std::uint32_t)size, line + 1, (std::int16_t)code};
            line += 2;
            p = nl < end ? nl + 1 : end;
            // The end of the drawing is read the careful way (fetch).
            if (code == 0 && size >= 3 && size <= 5 && trim(std::string_view(value, size)) == "EOF") {
                --got;
                line -= 2;
                p = start;
                break;
            }
        }
        if (got) {
            pos_ = (std::size_t)(p - data);
            line_ = line;
            lastLine_ = line - 1;
        }
        return got;
    }

    bool next_line(std::string_view& out) {
        if (pos_ >= data_.size()) return false;
        const char* from = data_.data() + pos_;
        std::size_t end = (std::size_t)(line_end(from, data_.data() + data_.size()) - data_.data());
        out = std::string_view(from, end - pos_);
        if (!out.empty() && out.back() == '\r') out.remove_suffix(1);
        pos_ = end + 1;
        ++line_;
        return true;
    }

    // The code line as nearly every file writes it (up to three blanks
    // before one to four digits, then the line's end), read and passed;
    // false for any other line, which is left where it is.
    bool plain_code(int& code) {
        // (the lines near the file's end take the careful way)
        if (pos_ + 9 > data_.size()) return false;
        const char* p = data_.data() + pos_;
        int blanks = 0;
        while (blanks < 3 && p[blanks] == ' ') ++blanks;
        p += blanks;
        unsigned c = 0;
        int digits = 0;
        for (unsigned d; digits < 4 && (d = (unsigned)(p[digits] - '0')) <= 9; ++digits) c = c * 10 + d;
        p += digits;
        if (*p == '\r') ++p;
        if (digits == 0 || *p != '\n' || c > (unsigned)kHighestCode) return false;
        code = (int)c;
        pos_ = (std::size_t)(p + 1 - data_.data());
        ++line_;
        return true;
    }

    // After the group 0 EOF a file holds nothing of the drawing: a DOS
    // end-of-file mark, padding, blank lines or anything else there is
    // ignored (and, when it is not blank, named once).
    void ended_at(const RawTag& t) {
        if (t.code != 0 || trim(t.value()) != "EOF") return;
        ended_ = true;
        std::size_t from = pos_, junk = 0;
        for (std::size_t k = from; k < data_.size(); ++k) {
            const char c = data_[k];
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') ++junk;
        }
        if (junk)
            trailing_ = std::to_wstring(data_.size() - from) + L" bytes after EOF (line " + std::to_wstring(t.line) +
                        L") are not part of the drawing and were ignored";
        pos_ = data_.size();
    }

    bool fetch(RawTag& out) {
        if (ended_) return false;
        std::string_view value;
        while (true) {
            int code;
            if (!plain_code(code)) {
                std::string_view codeLine;
                if (!next_line(codeLine)) return false;
                std::string_view c = trim(codeLine);
                if (c.empty() && pos_ >= data_.size()) return false;  // a last empty line
                code = form_code(c, line_);
            }
            std::int64_t codeAt = line_;
            if (!next_line(value)) {
                formFault_ = true;
                refuse(codeAt, L"the file ends inside a group (truncated)");
            }
            // a comment may stand before any group; it is no part of the drawing
            if (code == 999) continue;
            out = {value.data(), (std::uint32_t)value.size(), (std::uint32_t)codeAt, (std::int16_t)code};
            lastLine_ = codeAt;
            ended_at(out);
            return true;
        }
    }

    // The code of a line in any form a file may give it, or the refusal.
    int form_code(std::string_view c, std::int64_t codeAt) {
        bool ok = !c.empty() && c.size() <= 6;
        int code = 0, sign = 1;
        std::size_t i = 0;
        if (ok && c[0] == '-') sign = -1, i = 1;
        if (i >= c.size()) ok = false;
        for (; ok && i < c.size(); ++i) {
            if (c[i] < '0' || c[i] > '9') ok = false;
            else code = code * 10 + (c[i] - '0');
        }
        code *= sign;
        if (!ok || code < kLowestCode || code > kHighestCode) {
            std::string shown(c.substr(0, 20));
            for (char& ch : shown)
                if ((unsigned char)ch < 32 || (unsigned char)ch > 126) ch = '?';
            formFault_ = true;
            refuse(codeAt, L"\"" + widen_ascii(shown) + L"\" is not a group code (damaged or not a DXF file)");
        }
        return code;
    }

    // What lies before the window of a mapped file is not read again.
    void give_back(const char* before) {
        if (!mapped_) return;
        const std::size_t page = 4096;
        const char* upto = mapped_ + ((std::size_t)(before - mapped_) / page) * page;
        if (upto - released_ < (std::ptrdiff_t)(2u << 20)) return;
        madvise(const_cast<char*>(released_), (std::size_t)(upto - released_), MADV_DONTNEED);
        released_ = upto;
    }

    std::string_view data_;
    const char* mapped_;
    const char* released_ = nullptr;
    std::size_t pos_ = 0;
    std::int64_t line_ = 0, lastLine_ = 0;
    bool formFault_ = false;
    bool ended_ = false;
    std::string owned_;
    std::wstring trailing_;
    std::vector<RawTag> window_;
    std::size_t base_ = 0;  // index of window_[0]
    std::size_t end_ = 0;   // index after the last group of window_
};

// parse_handle of the file's bytes, without widening them first.
Handle hex_handle(std::string_view v) {
    if (v.empty() || v.size() > 16) return 0;
    Handle h = 0;
    for (char c : v) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return 0;
        h = (h << 4) | (Handle)d;
    }
    return h;
}

struct Decoder {
    bool utf8 = true;  // R2007 and later; before, the code page
    bool unicodeEscapes = false;  // \U+XXXX of files before R2007
    CodePage page;  // $DWGCODEPAGE's: a file's before R2007, a UTF-8 file's fallback

    // How many bytes from the start of v, in runs of eight, are ASCII other
    // than carets and backslashes: the bytes every check below lets pass.
    static std::size_t plain_run(std::string_view v) {
        std::size_t i = 0;
        for (; i + 8 <= v.size(); i += 8) {
            std::uint64_t w;
            std::memcpy(&w, v.data() + i, 8);
            if ((w & 0x8080808080808080ull) || bytes_equal(w, '^') || bytes_equal(w, '\\')) break;
        }
        return i;
    }
    // A value that every encoding reads as its bytes: ASCII without carets
    // (and without \U+ where that is an escape).
    bool verbatim(std::string_view v) const {
        for (std::size_t i = plain_run(v); i < v.size(); ++i) {
            char c = v[i];
            if ((unsigned char)c >= 0x80 || c == '^' || (c == '\\' && unicodeEscapes)) return false;
        }
        return true;
    }
    // A value whose characters are its bytes as the packed groups keep
    // them: verbatim, or in a UTF-8 file well-formed UTF-8 without carets
    // (which decodes and encodes to the same bytes).
    bool as_stored(std::string_view v) const {
        if (!utf8 || unicodeEscapes) return verbatim(v);
        for (std::size_t i = plain_run(v); i < v.size();) {
            unsigned char b = (unsigned char)v[i];
            if (b < 0x80) {
                if (b == '^') return false;
                ++i;
                continue;
            }
            const std::size_t len = utf8_sequence_length(v, i);
            if (len == 0) return false;
            i += len;
        }
        return true;
    }
    // The characters of a value as the file holds them, escapes kept; the
    // value's line is noted when its bytes are not valid in the file's
    // encoding. A line of a UTF-8 file that is not UTF-8 came from a writer
    // that kept to the code page: it is read whole in that code page.
    std::wstring plain(std::string_view v, std::int64_t line = 0) const {
        if (utf8 && valid_utf8(v)) return winport::utf8_to_wide(v);
        std::wstring w;
        if (!page.decode(v, w) || utf8) note(line);
        return w;
    }
    std::wstring text(std::string_view v, std::int64_t line = 0) const { return unescaped(plain(v, line)); }
    // The escapes of characters read as they stand (\\U+XXXX before R2007,
    // carets) turned into their characters.
    std::wstring unescaped(std::wstring w) const {
        if (unicodeEscapes && w.find(L"\\U+") != std::wstring::npos) w = unescape(w);
        if (w.find(L'^') != std::wstring::npos) w = uncaret(w);
        return w;
    }
    // What the user is told about the lines that were not valid; "" when
    // all were.
    std::wstring notice() const {
        if (badCount_ == 0) return L"";
        std::wstring lines;
        for (std::size_t k = 0; k < badLines_.size(); ++k)
            lines += (k ? L", " : L"") + std::to_wstring(badLines_[k]);
        if (badCount_ > badLines_.size()) lines += L" and " + std::to_wstring(badCount_ - badLines_.size()) + L" more";
        std::wstring which = (badCount_ == 1 ? L"line " : L"lines ") + lines;
        std::wstring cp = winport::utf8_to_wide(page.name());
        if (utf8)
            return which + (badCount_ == 1 ? L" is" : L" are") +
                   L" not valid UTF-8, which an R2007 or later drawing holds; read in the drawing's code page " + cp;
        return which + (badCount_ == 1 ? L" holds" : L" hold") + L" bytes that the drawing's code page " + cp +
               L" has no character for; each was read as the character of its number (Latin-1)";
    }

private:
    void note(std::int64_t line) const {
        // (a value may be decoded twice in turn, a 102 group for one)
        if (line <= 0 || line == lastBad_) return;
        lastBad_ = line;
        ++badCount_;
        if (badLines_.size() < 10) badLines_.push_back(line);
    }
    mutable std::vector<std::int64_t> badLines_;  // the first ones
    mutable std::size_t badCount_ = 0;
    mutable std::int64_t lastBad_ = 0;

public:
    static std::wstring unescape(const std::wstring& w) {
        std::wstring out;
        for (std::size_t i = 0; i < w.size(); ++i) {
            if (w.compare(i, 3, L"\\U+") == 0 && i + 7 <= w.size()) {
                Handle h = parse_handle(w.substr(i + 3, 4));
                bool hex = true;
                for (std::size_t k = i + 3; k < i + 7; ++k) hex = hex && std::iswxdigit(w[k]);
                if (hex) {
                    out += (wchar_t)h;
                    i += 6;
                    continue;
                }
            }
            out += w[i];
        }
        return out;
    }
    // Control characters are written as ^ and a letter (^J new line), a
    // caret as "^ ". A caret before any other character stands for itself:
    // other writers, and drawings saved by this host before, leave it bare
    // ("x^2").
    static std::wstring uncaret(const std::wstring& w) {
        std::wstring out;
        for (std::size_t i = 0; i < w.size(); ++i) {
            if (w[i] == L'^' && i + 1 < w.size() && w[i + 1] >= L'@' && w[i + 1] <= L'_') {
                out += (wchar_t)(w[i + 1] - 64);
                ++i;
                continue;
            }
            if (w[i] == L'^' && i + 1 < w.size() && w[i + 1] == L' ') {
                out += L'^';
                ++i;
                continue;
            }
            out += w[i];
        }
        return out;
    }
};

bool parse_int(std::string_view s, std::int64_t& out) {
    s = trim(s);
    if (s.empty()) return false;
    std::size_t i = 0;
    bool neg = false;
    if (s[0] == '-' || s[0] == '+') neg = s[0] == '-', i = 1;
    if (i >= s.size()) return false;
    // the whole 64-bit range, INT64_MIN and INT64_MAX included
    const std::uint64_t limit = neg ? std::uint64_t(INT64_MAX) + 1 : std::uint64_t(INT64_MAX);
    std::uint64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') {
            // some writers put "1.0" where a whole number belongs
            std::optional<double> d = winport::parse_number(s);
            // Only a whole number inside the 64-bit range converts; casting
            // anything else would be undefined.
            if (!d || !(*d >= -9.2e18 && *d <= 9.2e18) || *d != std::trunc(*d)) return false;
            out = (std::int64_t)*d;
            return true;
        }
        unsigned digit = unsigned(s[i] - '0');
        if (v > (limit - digit) / 10) return false;
        v = v * 10 + digit;
    }
    out = neg ? std::int64_t(0 - v) : std::int64_t(v);
    return true;
}

// group_value_kind of every code, looked up without a call for each of
// the millions of groups of a drawing.
const ValueKind* value_kinds() {
    static const auto table = [] {
        std::array<ValueKind, kCodeCount> t{};
        for (int c = kLowestCode; c <= kHighestCode; ++c) t[(std::size_t)(c - kLowestCode)] = group_value_kind(c);
        return t;
    }();
    return table.data();
}

// Turns raw groups into typed tags; points gather their y and z.
class Converter {
public:
    Converter(Groups& raw, const Decoder& dec) : raw_(raw), dec_(dec), kinds_(value_kinds()) {}

    Tag convert(std::size_t& i) const {
        const RawTag r = raw_[i];
        Tag t;
        t.code = (short)r.code;
        switch (group_value_kind(r.code)) {
        case ValueKind::text:
        case ValueKind::none: t.s = dec_.text(r.value(), r.line + 1); break;
        case ValueKind::handle:
        case ValueKind::ename: {
            std::string_view v = trim(r.value());
            t.h = hex_handle(v);
            if (t.h == 0 && !(v.empty() || v.find_first_not_of('0') == std::string_view::npos)) {
                // Writers put a name where a reference belongs (a text style
                // by name in a dimension style): kept as it stands and
                // written back so, a null reference wherever it is followed.
                if (is_pointer_group(r.code)) {
                    t.s = dec_.text(r.value(), r.line + 1);
                    break;
                }
                refuse(r.line, L"group " + std::to_wstring(r.code) + L" needs a hexadecimal handle, found \"" +
                                   dec_.text(v.substr(0, 30)) + L"\"");
            }
            break;
        }
        case ValueKind::int16:
        case ValueKind::int32:
        case ValueKind::int64:
        case ValueKind::boolean:
            if (!parse_int(r.value(), t.i))
                refuse(r.line + 1, L"group " + std::to_wstring(r.code) + L" needs a whole number, found \"" +
                                       dec_.text(r.value().substr(0, 30)) + L"\"");
            break;
        case ValueKind::real: t.r[0] = number(r); break;
        case ValueKind::point: t.dims = (std::uint8_t)point(i, t.r); break;
        case ValueKind::binary: {
            std::string_view v = trim(r.value());
            if (v.size() % 2) refuse(r.line + 1, L"binary group " + std::to_wstring(r.code) + L" has an odd length");
            for (std::size_t k = 0; k < v.size(); k += 2) {
                auto hex = [&](char c) -> int {
                    if (c >= '0' && c <= '9') return c - '0';
                    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                    refuse(r.line + 1, L"binary group " + std::to_wstring(r.code) + L" is not hexadecimal");
                };
                t.bin.push_back((unsigned char)(hex(v[k]) * 16 + hex(v[k + 1])));
            }
            break;
        }
        }
        return t;
    }

    // A text group with its escapes as they stand, for a text of pieces
    // whose escape may begin in one piece and end in the next.
    Tag escaped_text(std::size_t i) const {
        Tag t;
        t.code = (short)raw_[i].code;
        t.s = dec_.plain(raw_[i].value(), raw_[i].line + 1);
        return t;
    }

    // A group that holds a name whatever its code says (a dimension style's
    // arrow block in 5), kept as text.
    Tag name(std::size_t i) const {
        Tag t;
        t.code = (short)raw_[i].code;
        t.s = dec_.text(trim(raw_[i].value()), raw_[i].line + 1);
        return t;
    }

    // The group (a point with its y and z) packed; texts of plain ASCII
    // without escapes read as they stand.
    void pack(std::size_t& i, PackedBuilder& b) const {
        const RawTag r = raw_[i];
        short code = (short)r.code;
        ValueKind kind = kinds_[code - kLowestCode];  // (the reader took only codes in range)
        if ((kind == ValueKind::text || kind == ValueKind::none) && dec_.as_stored(r.value())) {
            if (r.size < kHugeText) return b.text(code, r.value());
            // A text of many megabytes is copied piece by piece, each
            // piece's part of the file handed back once copied: it is held
            // once, not twice.
            unsigned char* at = b.text_room(code, r.size);
            for (std::size_t done = 0; done < r.size;) {
                const std::size_t n = std::min<std::size_t>(kHugeText, r.size - done);
                std::memcpy(at + done, r.text + done, n);
                done += n;
                raw_.give_back_to(r.text + done);
            }
            return;
        }
        // numbers and handles straight from their text, without a tag
        switch (kind) {
        case ValueKind::real: return b.real(code, number(r));
        case ValueKind::point: {
            double p[3] = {0, 0, 0};
            int dims = point(i, p);
            return b.point(code, p, dims);
        }
        case ValueKind::int16:
        case ValueKind::int32:
        case ValueKind::int64:
        case ValueKind::boolean: {
            std::int64_t v = 0;
            if (parse_int(r.value(), v)) return b.integer(code, v);
            break;  // refused by convert
        }
        case ValueKind::handle:
        case ValueKind::ename:
            if (Handle h = hex_handle(trim(r.value()))) return b.handle(code, h);
            break;
        default: break;
        }
        Tag t = convert(i);
        switch (kind) {
        case ValueKind::text:
        case ValueKind::none: b.text(code, std::wstring_view(t.s)); break;
        case ValueKind::handle:
        case ValueKind::ename:
            if (!t.s.empty()) b.text(code, std::wstring_view(t.s), true);
            else b.handle(code, t.h);
            break;
        case ValueKind::int16:
        case ValueKind::int32:
        case ValueKind::int64:
        case ValueKind::boolean: b.integer(code, t.i); break;
        case ValueKind::real: b.real(code, t.r[0]); break;
        case ValueKind::point: b.point(code, t.r, t.dims); break;
        case ValueKind::binary: b.binary(code, t.bin.data(), t.bin.size()); break;
        }
    }

private:
    // A point from group i and its y (and z) after it; its dimensions.
    int point(std::size_t& i, double* p) const {
        const RawTag r = raw_[i];
        p[0] = number(r);
        if (!raw_.has(i + 1) || raw_[i + 1].code != r.code + 10)
            refuse(r.line, L"point group " + std::to_wstring(r.code) + L" without its y (group " +
                               std::to_wstring(r.code + 10) + L")");
        p[1] = number(raw_[++i]);
        if (raw_.has(i + 1) && raw_[i + 1].code == r.code + 20) {
            p[2] = number(raw_[++i]);
            return 3;
        }
        return 2;
    }
    // A drawing holds the same numbers again and again ("0.0", a text
    // height): the values of short texts read last are kept by their bytes.
    double number(const RawTag& r) const {
        if (r.size == 0 || r.size > 8) return read_number(r);
        std::uint64_t bytes = 0;
        std::memcpy(&bytes, r.text, r.size);
        KnownNumber& k = numbers_[((bytes + r.size) * 0x9E3779B97F4A7C15ull) >> (64 - kNumberBits)];
        if (k.bytes != bytes || k.size != r.size) k = KnownNumber{bytes, r.size, read_number(r)};
        return k.value;
    }
    double read_number(const RawTag& r) const {
        std::optional<double> d = winport::parse_number(trim(r.value()));
        if (!d || !std::isfinite(*d))
            refuse(r.line + 1, L"group " + std::to_wstring(r.code) + L" needs a number, found \"" +
                                   dec_.text(r.value().substr(0, 30)) + L"\"");
        return *d;
    }
    Groups& raw_;
    const Decoder& dec_;
    const ValueKind* kinds_;
    struct KnownNumber {
        std::uint64_t bytes = 0;
        std::uint32_t size = 0;  // 0: none yet
        double value = 0;
    };
    static constexpr int kNumberBits = 10;
    mutable std::vector<KnownNumber> numbers_ = std::vector<KnownNumber>(std::size_t(1) << kNumberBits);
};

struct Record {
    TypeName type;
    bool packed = false;  // the groups are the loader's packed ones, else tags
    Tags tags;
    Handle handle = 0;
    short handleCode = 5;
    std::size_t handlePos = 0;
    std::int64_t line = 0;
    // seen while the groups went by, so that the second stage need not
    // read them again: the owner as AcDbDatabase::Impl::ownerOf finds it,
    // and whether group 67 (the first) says paper space
    Handle owner = 0;
    bool paperSpace = false;
};

// The standard arrows' blocks, drawn as those arrows look: one unit
// long (the dimension's arrow size scales them), the tip at the origin and
// the arrow pointing along +X, on layer 0 in the colour of the block. A
// drawing before R2000 may name a standard arrow without holding its block;
// a later file needs the block to point at.
struct StandardArrow {
    const wchar_t* block;  // "_" and the arrow's name
    Tags (*entities)();
};

Tags arrow_line(double x1, double y1, double x2, double y2) {
    return {Tag::text(0, L"LINE"), Tag::text(8, L"0"), Tag::integer(62, 0), Tag::point(10, x1, y1, 0),
            Tag::point(11, x2, y2, 0)};
}
Tags arrow_circle(double r) {
    return {Tag::text(0, L"CIRCLE"), Tag::text(8, L"0"), Tag::integer(62, 0), Tag::point(10, 0, 0, 0),
            Tag::real(40, r)};
}
// a filled shape of three or four corners (a SOLID's 12 and 13 cross)
Tags arrow_solid(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4) {
    return {Tag::text(0, L"SOLID"),      Tag::text(100, L"AcDbEntity"), Tag::text(8, L"0"),
            Tag::integer(62, 0),         Tag::text(100, L"AcDbTrace"),  Tag::point(10, x1, y1, 0),
            Tag::point(11, x2, y2, 0),   Tag::point(12, x3, y3, 0),     Tag::point(13, x4, y4, 0)};
}
// a polyline of constant width through (x, y, bulge) vertices
Tags arrow_polyline(std::initializer_list<std::array<double, 3>> vertices, bool closed, double width) {
    Tags t = {Tag::text(0, L"LWPOLYLINE"), Tag::text(8, L"0"), Tag::integer(62, 0),
              Tag::integer(90, (std::int64_t)vertices.size()), Tag::integer(70, closed ? 1 : 0), Tag::real(43, width)};
    for (const auto& v : vertices) {
        t.push_back(Tag::point(10, v[0], v[1], 0, 2));
        if (v[2] != 0) t.push_back(Tag::real(42, v[2]));
    }
    return t;
}
// a filled dot of radius r: a closed polyline of two half circles as wide as r
Tags arrow_dot(double r) { return arrow_polyline({{-r / 2, 0, 1}, {r / 2, 0, 1}}, true, r); }

Tags join(std::initializer_list<Tags> parts) {
    Tags all;
    for (const Tags& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

const double kWing = 1.0 / 6;  // half the width of the closed and open arrows
const double kTan15 = 0.2679491924311227;
const double kQuarter = 0.41421356237309503;  // the bulge of a quarter circle

const StandardArrow kStandardArrows[] = {
    {L"_ClosedFilled", [] { return arrow_solid(0, 0, -1, kWing, -1, -kWing, -1, -kWing); }},
    {L"_ClosedBlank", [] { return join({arrow_line(0, 0, -1, kWing), arrow_line(-1, kWing, -1, -kWing),
                                        arrow_line(-1, -kWing, 0, 0)}); }},
    {L"_Closed", [] { return join({arrow_line(0, 0, -1, kWing), arrow_line(-1, kWing, -1, -kWing),
                                   arrow_line(-1, -kWing, 0, 0), arrow_line(-1, 0, 0, 0)}); }},
    {L"_Dot", [] { return join({arrow_dot(0.25), arrow_line(-0.25, 0, -1, 0)}); }},
    {L"_ArchTick", [] { return arrow_polyline({{-0.5, -0.5, 0}, {0.5, 0.5, 0}}, false, 0.15); }},
    {L"_Oblique", [] { return arrow_line(-0.5, -0.5, 0.5, 0.5); }},
    {L"_Open", [] { return join({arrow_line(0, 0, -1, kWing), arrow_line(0, 0, -1, -kWing),
                                 arrow_line(0, 0, -1, 0)}); }},
    {L"_Origin", [] { return join({arrow_circle(0.5), arrow_line(0.5, 0, -1, 0)}); }},
    {L"_Origin2", [] { return join({arrow_circle(0.5), arrow_circle(0.25), arrow_line(0.5, 0, -1, 0)}); }},
    {L"_Open90", [] { return join({arrow_line(0, 0, -0.5, 0.5), arrow_line(0, 0, -0.5, -0.5),
                                   arrow_line(0, 0, -1, 0)}); }},
    {L"_Open30", [] { return join({arrow_line(0, 0, -1, kTan15), arrow_line(0, 0, -1, -kTan15),
                                   arrow_line(0, 0, -1, 0)}); }},
    {L"_DotSmall", [] { return arrow_dot(1.0 / 16); }},
    {L"_DotBlank", [] { return join({arrow_circle(0.5), arrow_line(-0.5, 0, -1, 0)}); }},
    {L"_Small", [] { return arrow_circle(1.0 / 16); }},
    {L"_BoxBlank", [] { return join({arrow_line(-0.5, -0.5, 0.5, -0.5), arrow_line(0.5, -0.5, 0.5, 0.5),
                                     arrow_line(0.5, 0.5, -0.5, 0.5), arrow_line(-0.5, 0.5, -0.5, -0.5),
                                     arrow_line(-0.5, 0, -1, 0)}); }},
    {L"_BoxFilled", [] { return join({arrow_solid(-0.5, -0.5, 0.5, -0.5, -0.5, 0.5, 0.5, 0.5),
                                      arrow_line(-0.5, 0, -1, 0)}); }},
    {L"_DatumBlank", [] { return join({arrow_line(0, 0.5, -1, 0), arrow_line(-1, 0, 0, -0.5),
                                       arrow_line(0, -0.5, 0, 0.5)}); }},
    {L"_DatumFilled", [] { return arrow_solid(0, 0.5, -1, 0, 0, -0.5, 0, -0.5); }},
    // a long S through the tip, of two quarter circles
    {L"_Integral", [] { return arrow_polyline({{-0.25, -0.25, kQuarter}, {0, 0, -kQuarter}, {0.25, 0.25, 0}},
                                              false, 0); }},
    {L"_None", [] { return Tags{}; }},
};

// The standard arrow a dimension style names (with or without the "_" of
// its block), or null.
const StandardArrow* standard_arrow(const std::wstring& name) {
    std::wstring_view n = name;
    if (!n.empty() && n[0] == L'_') n.remove_prefix(1);
    for (const StandardArrow& a : kStandardArrows)
        if (iequal(n, std::wstring_view(a.block).substr(1))) return &a;
    return nullptr;
}

class Loader {
public:
    Loader(Groups& raw, AcDbDatabase& db) : raw_(raw), m_(db.impl()), conv_(raw, dec_), pack_(m_.arena) {}

    void run() {
        // about a record for every 170 bytes of a drawing
        m_.byHandle.reserve(raw_.bytes() / 170);
        m_.objs.reserve(raw_.bytes() / 170);
        advise_huge(m_.objs.data(), m_.objs.capacity() * sizeof(m_.objs[0]));
        detect_encoding();
        while (true) {
            if (!raw_.has(i_)) refuse(lastLine(), L"the file ends without EOF (truncated)");
            const RawTag t = raw_[i_];
            if (t.code != 0) refuse(t.line, L"a section (group 0) was expected");
            std::string_view v = trim(t.value());
            if (v == "EOF") break;
            if (v != "SECTION") refuse(t.line, L"SECTION or EOF was expected, found \"" + dec_.text(v) + L"\"");
            ++i_;
            std::int64_t sectionLine = t.line;
            if (!raw_.has(i_) || raw_[i_].code != 2) refuse(sectionLine, L"a section without a name");
            std::wstring name = dec_.text(trim(raw_[i_].value()), raw_[i_].line + 1);
            std::int64_t at = raw_[i_].line;
            ++i_;
            if (sectionsSeen_.count(name)) refuse(at, L"section " + name + L" appears twice");
            sectionsSeen_.insert(name);
            if (name == L"HEADER") header();
            else if (name == L"CLASSES") raw_section(name, true);
            else if (name == L"TABLES") tables();
            else if (name == L"BLOCKS") blocks();
            else if (name == L"ENTITIES") entities();
            else if (name == L"OBJECTS") objects();
            else raw_section(name, false);
        }
        resolve();
        m_.readNotice = dec_.notice();
        const std::wstring& trailing = raw_.trailing_notice();
        if (!trailing.empty()) m_.readNotice += (m_.readNotice.empty() ? L"" : L"; ") + trailing;
    }

private:
    std::int64_t lastLine() const { return raw_.last_line(); }

    void detect_encoding() {
        std::string ver, cp;
        std::int64_t verLine = 1;
        for (std::size_t k = 0; raw_.has(k + 1) && k < 20000; ++k) {
            if (raw_[k].code == 0 && trim(raw_[k].value()) == "ENDSEC") break;
            if (raw_[k].code == 9 && trim(raw_[k].value()) == "$ACADVER") {
                ver = std::string(trim(raw_[k + 1].value()));
                verLine = raw_[k + 1].line + 1;
            }
            if (raw_[k].code == 9 && trim(raw_[k].value()) == "$DWGCODEPAGE") cp = std::string(trim(raw_[k + 1].value()));
        }
        static const std::set<std::string> known = {"AC1009", "AC1012", "AC1014", "AC1015", "AC1018",
                                                    "AC1021", "AC1024", "AC1027", "AC1032", "AC1006"};
        if (!ver.empty() && !known.count(ver))
            refuse(verLine, L"drawing version " + widen_ascii(ver) + L" is not read (R12 to R2018 are)");
        version_ = ver.empty() ? "AC1009" : ver;
        dec_.page = CodePage::named(cp);
        dec_.utf8 = version_ >= "AC1021";
        dec_.unicodeEscapes = !dec_.utf8;
    }

    bool at_zero(std::string_view what) const {
        return raw_.has(i_) && raw_[i_].code == 0 && trim(raw_[i_].value()) == what;
    }
    // The message names where the file ends, and where the open part began.
    void expect_more(std::int64_t from) const {
        if (!raw_.has(i_))
            refuse(lastLine(), L"the file ends inside what begins at line " + std::to_wstring(from) + L" (truncated)");
    }

    // One record: group 0 and the groups up to the next group 0. Packed as
    // read, its own handle taken out; TABLE heads and MTEXT, which the loader
    // changes, as tags.
    Record record() {
        raw_.release(i_);
        const KnownTypes& known = known_types();
        Record r;
        r.line = raw_[i_].line;
        r.type = type_of(trim(raw_[i_].value()), r.line + 1);
        if (r.type.empty()) refuse(r.line, L"an object without a type");
        if (r.type == known.section || r.type == known.eof || r.type == known.endtab)
            refuse(r.line, r.type + L" inside a section (a section is not closed by ENDSEC)");
        ++i_;
        // a dimension style's 5 is a block name (DIMBLK), which packing
        // would take for a handle
        bool dimstyle = r.type == known.dimstyle, marked = false, taken = false;
        // an MTEXT's pieces (3) and end (1) are joined into one text as the
        // file's bytes where they read as they stand
        TextRun run;
        bool mtext = r.type == known.mtext && (run = text_run(i_)).joinable;
        r.packed = !dimstyle && (r.type != known.mtext || mtext) && r.type != known.table;
        if (r.packed) pack_.start();
        std::size_t count = 0;
        int depth = 0, ownerDepth = 0;
        bool ownerSeen = false, spaceSeen = false;
        while (raw_.has(i_) && raw_[i_].code != 0) {
            short code = raw_[i_].code;
            if (code == 100) marked = true;
            if (code == 330 && !marked && !ownerSeen && ownerDepth <= 0) {
                // (a name or anything but a handle there names no owner)
                r.owner = hex_handle(trim(raw_[i_].value()));
                ownerSeen = true;
            } else if (code == 67 && !spaceSeen) {
                std::int64_t v = 0;
                r.paperSpace = parse_int(raw_[i_].value(), v) && v == 1;
                spaceSeen = true;
            }
            // the object's own handle: the first before any subclass marker
            // (a dimension style's is 105: its 5 names the arrow block)
            if (r.packed && !marked && !taken && (code == 5 || code == 105)) {
                r.handle = hex_handle(trim(raw_[i_].value()));
                if (!r.handle) r.handle = conv_.convert(i_).h;  // refused unless all zeros
                r.handleCode = code;
                r.handlePos = count;
                taken = true;
                ++i_;
                continue;
            }
            if (code == 102) {
                std::size_t at = i_;
                Tag t = conv_.convert(at);
                if (!marked) ownerDepth += (!t.s.empty() && t.s[0] == L'{') ? 1 : -1;
                if (!t.s.empty() && t.s[0] == L'{') {
                    if (++depth > 1) refuse(raw_[i_].line, L"group 102 opens inside another 102 group");
                } else if (t.s == L"}") {
                    if (--depth < 0) refuse(raw_[i_].line, L"group 102 closes what was not opened");
                }
            }
            if (mtext && i_ == run.from && run.end > run.from) {
                join(run);
                ++count;
                continue;
            }
            if (r.packed) conv_.pack(i_, pack_);
            else if (dimstyle && code == 5) {
                // an empty one is the default arrow, which needs no group
                if (Tag t = conv_.name(i_); !t.s.empty()) r.tags.push_back(std::move(t));
            }
            else if (r.type == known.mtext && (code == 3 || code == 1)) r.tags.push_back(conv_.escaped_text(i_));
            else r.tags.push_back(conv_.convert(i_));
            ++count;
            ++i_;
            // a record of millions of groups (a polyline's vertices) holds
            // no window of them all, nor the file's pages under it
            if ((count & 4095) == 0) raw_.release(i_);
        }
        if (depth != 0) refuse(r.line, L"a 102 group of " + r.type + L" is not closed");
        if (r.type == known.mtext && !r.packed) {
            // the pieces are one text: an escape may run across their ends
            join_mtext(r.tags);
            for (Tag& t : r.tags)
                if (t.code == 1) t.s = dec_.unescaped(std::move(t.s));
        }
        return r;
    }

    // The pieces of an MTEXT's text: groups [from, end), the run of 3s and
    // the 1 after it, of `bytes` in all. Joinable when the record has no
    // other 3 or 1 and every piece reads as its bytes.
    struct TextRun {
        std::size_t from = 0, end = 0, bytes = 0;
        bool joinable = false;
    };
    TextRun text_run(std::size_t at) {
        TextRun run;
        std::size_t ones = 0, threes = 0, last = 0;
        for (std::size_t k = at; raw_.has(k) && raw_[k].code != 0; ++k) {
            short code = raw_[k].code;
            if (code != 3 && code != 1) continue;
            // anything after the end, or pieces that are not one run
            if (ones || (threes && k != last + 1)) return run;
            if (!threes) run.from = k;
            threes += code == 3;
            ones += code == 1;
            last = k;
            run.bytes += raw_[k].size;
            if (!dec_.as_stored(raw_[k].value())) return run;
        }
        run.joinable = ones == 1 || threes == 0;
        run.end = threes ? last + 1 : run.from;  // one text or none: nothing to join
        return run;
    }
    // Packs the run as one group 1, handing each piece's part of the file
    // back to the system as it goes, so that a text of many megabytes is
    // held once.
    void join(const TextRun& run) {
        unsigned char* at = pack_.text_room(1, run.bytes);
        for (std::size_t k = run.from; k < run.end; ++k) {
            std::string_view v = raw_[k].value();
            std::memcpy(at, v.data(), v.size());
            at += v.size();
            if (k % 4096 == 0) raw_.release(k);
        }
        i_ = run.end;
    }

    // The type a group 0 names: the few types of a drawing come again and
    // again, and are found by their bytes without decoding them.
    TypeName type_of(std::string_view v, std::int64_t line) {
        if (!dec_.verbatim(v)) return TypeName(dec_.text(v, line));
        for (const auto& k : types_)
            if (k.first == v) return k.second;
        TypeName t(dec_.text(v));
        if (types_.size() < 64) types_.emplace_back(std::string(v), t);
        return t;
    }

    // MTEXT keeps a long text in 250-character pieces (3) before its end (1).
    static void join_mtext(Tags& tags) {
        std::wstring acc;
        Tags out;
        for (Tag& t : tags) {
            if (t.code == 3) {
                acc += t.s;
                continue;
            }
            if (t.code == 1) t.s = acc + t.s, acc.clear();
            out.push_back(std::move(t));
        }
        if (!acc.empty()) out.push_back(Tag::text(1, acc));
        tags = std::move(out);
    }

    // Stores a record; the handle comes out of its groups.
    std::int64_t store(Record&& r, Place place) {
        const KnownTypes& known = known_types();
        bool dimstyle = r.type == known.dimstyle;
        if (!r.packed) {
            short hcode = dimstyle ? 105 : 5;
            for (std::size_t k = 0; k < r.tags.size(); ++k) {
                if (r.tags[k].code == 100) break;
                if (r.tags[k].code == 5 || r.tags[k].code == 105) {
                    if (!dimstyle || r.tags[k].code == 105) {
                        r.handle = r.tags[k].h;
                        hcode = r.tags[k].code;
                        r.handlePos = k;
                        r.tags.erase(r.tags.begin() + (long)k);
                        break;
                    }
                }
            }
            r.handleCode = hcode;
        }
        std::int64_t slot = (std::int64_t)m_.objs.size();
        if (r.handle != 0) {
            std::int64_t first = -1;
            if (!m_.byHandle.insert(r.handle, slot, &first))
                refuse(r.line, L"handle " + handle_text(r.handle) + L" is used twice (first at line " +
                                   std::to_wstring(m_.objs[(std::size_t)first]->startLine) + L")");
        }
        KAN_ASSERT(owners_.size() == (std::size_t)slot);
        owners_.push_back(compact_owner(r.owner));
        paperSpace_.push_back(r.paperSpace);
        highest_ = std::max(highest_, r.handle);
        missing_ += r.handle == 0;
        if (r.type == known.dictionary) dictionaries_.push_back(slot);
        auto rec = std::make_unique<ObjectRec>();
        rec->setType(r.type);
        rec->handle = r.handle;  // 0: given one after loading
        rec->handleCode = dimstyle ? 105 : r.handleCode;
        rec->handlePos = (std::uint8_t)std::min<std::size_t>(r.handlePos, 1);
        if (rec->type != known.table) rec->handlePos = 0;
        if (r.packed) {
            auto packed = pack_.finish();
            rec->setPacked(packed.first, packed.second);
        } else {
            rec->tags() = std::move(r.tags);
        }
        rec->place = place;
        rec->startLine = (std::uint32_t)r.line;
        m_.objs.push_back(std::move(rec));
        return slot;
    }

    void header() {
        while (true) {
            expect_more(i_ == 0 ? 1 : raw_[i_ - 1].line);
            if (at_zero("ENDSEC")) {
                ++i_;
                return;
            }
            const RawTag t = raw_[i_];
            if (t.code != 9) refuse(t.line, L"a header variable (group 9) was expected");
            std::wstring name = dec_.text(trim(t.value()), t.line + 1);
            ++i_;
            Tags value;
            while (raw_.has(i_) && raw_[i_].code != 9 && raw_[i_].code != 0) {
                value.push_back(conv_.convert(i_));
                ++i_;
            }
            m_.header.emplace_back(name, std::move(value));
        }
    }

    void raw_section(const std::wstring& name, bool classes) {
        RawSection s;
        s.name = name;
        std::int64_t from = raw_[i_ - 1].line;
        while (true) {
            expect_more(from);
            if (at_zero("ENDSEC")) {
                ++i_;
                break;
            }
            const RawTag t = raw_[i_];
            // kept as written: what is not understood goes back unchanged
            s.tags.emplace_back(t.code, winport::wide_to_utf8(dec_.plain(t.value(), t.line + 1)));
            ++i_;
        }
        (classes ? m_.classes : m_.extraSections).push_back(std::move(s));
    }

    void tables() {
        std::int64_t from = raw_[i_ - 1].line;
        while (true) {
            expect_more(from);
            if (at_zero("ENDSEC")) {
                ++i_;
                return;
            }
            if (!at_zero("TABLE")) refuse(raw_[i_].line, L"TABLE was expected");
            std::int64_t at = raw_[i_].line;
            Record head = record();
            const Tag* n = find_tag(head.tags, 2);
            if (!n || n->s.empty()) refuse(at, L"a table without a name");
            std::wstring name = upper(n->s);
            if (m_.table(name)) refuse(at, L"table " + name + L" appears twice");
            std::int64_t hs = store(std::move(head), Place::table_head);
            m_.tables.push_back(TableInfo{name, hs, {}, {}});
            while (true) {
                expect_more(at);
                if (at_zero("ENDTAB")) {
                    ++i_;
                    break;
                }
                if (at_zero("ENDSEC") || at_zero("TABLE"))
                    refuse(raw_[i_].line, L"table " + name + L" is not closed by ENDTAB");
                Record r = record();
                if (upper(r.type) != name && !(name == L"BLOCK_RECORD" && r.type == L"BLOCK_RECORD"))
                    refuse(r.line, L"a " + r.type + L" record inside table " + name);
                std::int64_t slot = store(std::move(r), Place::table_record);
                m_.appendTableRecord(m_.tables.back(), slot);
            }
        }
    }

    // An entity and, for a complex one, its sub-entities up to SEQEND.
    std::int64_t entity(std::int64_t sectionLine) {
        const KnownTypes& known = known_types();
        Record r = record();
        if (r.type == known.attrib || r.type == known.vertex || r.type == known.seqend)
            refuse(r.line, r.type + L" without the entity it belongs to");
        if (r.type == known.block || r.type == known.endblk)
            refuse(r.line, r.type + L" outside the BLOCKS section or nested");
        std::int64_t line = r.line;
        std::int64_t slot = store(std::move(r), Place::entity);
        const TypeName& type = m_.objs[(std::size_t)slot]->type;
        bool polyline = type == known.polyline, complex = polyline;
        if (type == known.insert) {
            Tag scratch;
            const Tag* f = m_.objs[(std::size_t)slot]->peek(66, scratch);
            complex = f && f->i == 1;
        }
        if (!complex) return slot;
        const wchar_t* subType = polyline ? L"VERTEX" : L"ATTRIB";
        // the sub-entities gather here, so that the entity's list is made once
        subs_.clear();
        while (true) {
            expect_more(sectionLine);
            if (raw_[i_].code != 0) refuse(raw_[i_].line, L"group 0 was expected");
            bool end = is_type(raw_[i_], L"SEQEND");
            if (!end && !is_type(raw_[i_], subType))
                refuse(raw_[i_].line, type + L" of line " + std::to_wstring(line) + L" is not closed by SEQEND");
            std::int64_t s = store(record(), Place::sub);
            m_.objs[(std::size_t)s]->parent = slot;
            subs_.push_back(s);
            if (end) {
                m_.objs[(std::size_t)slot]->subs.assign(subs_.begin(), subs_.end());
                return slot;
            }
        }
    }

    // Whether a group 0 names the type, without decoding it where the bytes
    // read as they stand.
    bool is_type(const RawTag& t, const wchar_t* type) const {
        std::string_view v = trim(t.value());
        if (!dec_.verbatim(v)) return dec_.text(v) == type;
        std::size_t k = 0;
        for (; k < v.size() && type[k]; ++k)
            if ((wchar_t)(unsigned char)v[k] != type[k]) return false;
        return k == v.size() && !type[k];
    }

    void blocks() {
        std::int64_t from = raw_[i_ - 1].line;
        while (true) {
            expect_more(from);
            if (at_zero("ENDSEC")) {
                ++i_;
                return;
            }
            if (!at_zero("BLOCK")) refuse(raw_[i_].line, L"BLOCK was expected");
            std::int64_t at = raw_[i_].line;
            PendingBlock b;
            b.begin = store(record(), Place::block_begin);
            blockEntities_.clear();
            while (true) {
                expect_more(at);
                if (at_zero("ENDBLK")) {
                    b.end = store(record(), Place::block_end);
                    break;
                }
                if (at_zero("ENDSEC") || at_zero("EOF")) refuse(at, L"BLOCK is not closed by ENDBLK");
                if (at_zero("BLOCK")) refuse(raw_[i_].line, L"BLOCK inside BLOCK");
                blockEntities_.push_back(entity(at));
            }
            b.entities.assign(blockEntities_.begin(), blockEntities_.end());
            pendingBlocks_.push_back(std::move(b));
        }
    }

    void entities() {
        std::int64_t from = raw_[i_ - 1].line;
        while (true) {
            expect_more(from);
            if (at_zero("ENDSEC")) {
                ++i_;
                return;
            }
            if (raw_[i_].code != 0) refuse(raw_[i_].line, L"group 0 was expected");
            sectionEntities_.push_back(entity(from));
        }
    }

    void objects() {
        std::int64_t from = raw_[i_ - 1].line;
        while (true) {
            expect_more(from);
            if (at_zero("ENDSEC")) {
                ++i_;
                return;
            }
            if (raw_[i_].code != 0) refuse(raw_[i_].line, L"group 0 was expected");
            m_.objects.push_back(store(record(), Place::object));
        }
    }

    // ---- stage two ----------------------------------------------------------

    void give_handles() {
        // The seed counts only as a handle (group 5); a seed of another group
        // or of 0 would hand out handle 0, which reads back as "none".
        // A seed at the top of the range (FFFFFFFFFFFFFFFF) is spent: the
        // handles go on above the highest one in use, and where that is the
        // top too none is left (0), which refuses new objects, never wraps.
        constexpr Handle top = ~Handle(0);
        Handle seed = 1;
        for (auto& h : m_.header)
            if (h.first == L"$HANDSEED" && !h.second.empty() && h.second[0].code == 5 && h.second[0].h != 0 &&
                h.second[0].h != top)
                seed = h.second[0].h;
        // (the highest handle and the records without one were counted as
        // the records were stored, all there are yet)
        KAN_ASSERT(owners_.size() == m_.objs.size());
        Handle highest = highest_;
        Handle next = highest == top ? 0 : std::max(seed, highest + 1);
        std::size_t missing = missing_;
        if (missing && (next == 0 || top - next < missing - 1))
            refuse(1, L"the drawing has no handles left for its " + std::to_wstring(missing) +
                          L" objects without one");
        // the records with handles are in byHandle since they were read
        for (std::size_t s = 0; missing && s < m_.objs.size(); ++s)
            if (m_.objs[s]->handle == 0) {
                m_.objs[s]->handle = next;
                next = next == top ? 0 : next + 1;
                m_.byHandle.set(m_.objs[s]->handle, (std::int64_t)s);
            }
        m_.nextHandle = next;
    }

    void ensure_tables() {
        static const wchar_t* names[] = {L"VPORT", L"LTYPE", L"LAYER", L"STYLE", L"VIEW",
                                         L"UCS", L"APPID", L"DIMSTYLE", L"BLOCK_RECORD"};
        for (const wchar_t* n : names)
            if (!m_.table(n)) {
                std::int64_t head = m_.newRecord(L"TABLE", Place::table_head);
                m_.rec(head)->tags() = {Tag::text(2, n), Tag::handle(330, 0), Tag::text(100, L"AcDbSymbolTable"),
                                      Tag::integer(70, 0)};
                m_.rec(head)->handlePos = 1;
                if (std::wstring(n) == L"DIMSTYLE") m_.rec(head)->tags().push_back(Tag::text(100, L"AcDbDimStyleTable"));
                m_.tables.push_back(TableInfo{n, head, {}, {}});
            }
        // records every drawing has
        if (m_.tableRecord(L"LAYER", L"0") < 0) m_.addRecord(L"LAYER", {Tag::text(2, L"0")});
        for (const wchar_t* lt : {L"ByBlock", L"ByLayer", L"Continuous"})
            if (m_.tableRecord(L"LTYPE", lt) < 0) m_.addRecord(L"LTYPE", {Tag::text(2, lt)});
        if (m_.tableRecord(L"STYLE", L"Standard") < 0) m_.addRecord(L"STYLE", {Tag::text(2, L"Standard")});
        if (m_.tableRecord(L"APPID", L"ACAD") < 0) m_.addRecord(L"APPID", {Tag::text(2, L"ACAD")});
    }

    // Records of files before R13 carry no subclass markers; they get them.
    void upgrade(ObjectRec& r) {
        bool marked = std::any_of(r.tags().begin(), r.tags().end(), [](const Tag& t) { return t.code == 100; });
        if (marked) return;
        if (r.place == Place::table_head) {
            r.tags().insert(r.tags().begin() + 1, Tag::handle(330, 0));
            auto at = std::find_if(r.tags().begin(), r.tags().end(), [](const Tag& t) { return t.code == 70; });
            r.tags().insert(at, Tag::text(100, L"AcDbSymbolTable"));
            if (find_tag(r.tags(), 2) && find_tag(r.tags(), 2)->s == L"DIMSTYLE") r.tags().push_back(Tag::text(100, L"AcDbDimStyleTable"));
            return;
        }
        if (const KindSpec* k = find_kind(r.type)) {
            // an owner or reactors in front stay the object's head
            std::size_t head = 0;
            for (int depth = 0; head < r.tags().size(); ++head) {
                const Tag& t = r.tags()[head];
                if (t.code == 102) depth += (!t.s.empty() && t.s[0] == L'{') ? 1 : -1;
                else if (depth <= 0 && t.code != 330) break;
            }
            Tags out(r.tags().begin(), r.tags().begin() + (long)head);
            Tags body;
            normalise(*k, Tags(r.tags().begin() + (long)head, r.tags().end()), body, false);
            out.insert(out.end(), body.begin(), body.end());
            r.tags() = std::move(out);
            return;
        }
        static const std::pair<const wchar_t*, const wchar_t*> records[] = {
            {L"VPORT", L"AcDbViewportTableRecord"}, {L"UCS", L"AcDbUCSTableRecord"},
            {L"DIMSTYLE", L"AcDbDimStyleTableRecord"}};
        for (const auto& p : records)
            if (r.type == p.first && r.place == Place::table_record) {
                r.tags().insert(r.tags().begin(), {Tag::text(100, L"AcDbSymbolTableRecord"), Tag::text(100, p.second)});
                return;
            }
        if (r.place == Place::entity || r.place == Place::sub) r.tags().insert(r.tags().begin(), Tag::text(100, L"AcDbEntity"));
    }

    std::int64_t block_record_named(const std::wstring& name) {
        std::int64_t s = m_.tableRecord(L"BLOCK_RECORD", name);
        if (s >= 0) return s;
        s = m_.addRecord(L"BLOCK_RECORD", {Tag::text(2, name)});
        return s;
    }

    // The block record of a standard arrow's block, made with its
    // entities (its BLOCK and ENDBLK come with those of other records that
    // lack them).
    std::int64_t standard_arrow_block(const StandardArrow& arrow) {
        std::int64_t rs = block_record_named(arrow.block);
        Tags all = arrow.entities();
        for (std::size_t k = 0; k < all.size();) {
            std::size_t end = k + 1;
            while (end < all.size() && all[end].code != 0) ++end;
            std::wstring type = all[k].s;
            Tags given(all.begin() + (long)k + 1, all.begin() + (long)end), body;
            if (const KindSpec* kind = find_kind(type)) normalise(*kind, given, body, false);
            else body = std::move(given);
            std::int64_t e = m_.newRecord(type, Place::entity);
            m_.rec(e)->tags() = std::move(body);
            place(e, rs);
            k = end;
        }
        return rs;
    }

    // Files before R2000 name a dimension style's arrow blocks (DIMBLK,
    // DIMBLK1, DIMBLK2 in 5, 6, 7); later ones point at their block records
    // (342, 343, 344). A name whose block the drawing has (the standard
    // arrows' blocks begin with "_") becomes the pointer; a standard arrow
    // without its block gets the block it stands for; any other name
    // without a block stays a name, kept and written back as it was read.
    void arrow_blocks_by_handle() {
        const TableInfo* styles = m_.table(L"DIMSTYLE");
        if (!styles) return;
        auto named = [](const Tag& t) { return t.code == 5 || t.code == 6 || t.code == 7; };
        for (std::int64_t s : styles->records) {
            // an empty name is the default arrow, which needs neither a name nor a pointer
            Tags& tags = m_.rec(s)->tags();
            tags.erase(std::remove_if(tags.begin(), tags.end(), [&](const Tag& t) { return named(t) && t.s.empty(); }),
                       tags.end());
            for (Tag& t : tags) {
                if (!named(t)) continue;
                std::int64_t block = m_.tableRecord(L"BLOCK_RECORD", t.s);
                if (block < 0) block = m_.tableRecord(L"BLOCK_RECORD", L"_" + t.s);
                if (block < 0)
                    if (const StandardArrow* arrow = standard_arrow(t.s)) block = standard_arrow_block(*arrow);
                if (block >= 0) t = Tag::handle(short(342 + (t.code - 5)), m_.rec(block)->handle);
            }
        }
    }

    // The link of a LAYOUT to its block record: the 330 of its AcDbLayout
    // part; null when it has none.
    static Tag* layout_link(Tags& tags) {
        bool inLayout = false;
        for (Tag& t : tags) {
            if (t.code == 100) inLayout = t.s == L"AcDbLayout";
            else if (inLayout && t.code == 330) return &t;
        }
        return nullptr;
    }

    // Another program's R12 writer may put the layouts of R2000 (LAYOUT
    // objects) into an R12 file, whose block records have no handles: the
    // layouts' links name handles the file never gave. Each such layout is
    // linked to the block record it belongs to, "Model" to model space and
    // the others, in tab order, to the paper spaces (*Paper_Space,
    // *Paper_Space0, ...) that no layout has; a layout left without one has
    // no drawing of its own and goes, with its dictionary entry.
    void link_layouts() {
        std::vector<std::int64_t> broken;
        std::set<std::int64_t> linked;
        for (std::int64_t s : m_.objects) {
            if (m_.rec(s)->type != L"LAYOUT") continue;
            Tag* link = layout_link(m_.rec(s)->tags());
            std::int64_t target = link ? m_.slotOfHandle(link->h) : -1;
            if (target >= 0 && m_.blockOf(target)) linked.insert(target);
            else broken.push_back(s);
        }
        auto tab = [this](std::int64_t s) {
            const Tag* t = find_tag(m_.rec(s)->tags(), 71);
            return t ? t->i : 0;
        };
        std::stable_sort(broken.begin(), broken.end(), [&](std::int64_t a, std::int64_t b) { return tab(a) < tab(b); });
        std::vector<std::int64_t> papers;
        if (const TableInfo* records = m_.table(L"BLOCK_RECORD"))
            for (std::int64_t s : records->records)
                if (!linked.count(s) && iequal(m_.recordName(s).substr(0, 12), L"*Paper_Space")) papers.push_back(s);
        std::size_t nextPaper = 0;
        for (std::int64_t s : broken) {
            ObjectRec* layout = m_.rec(s);
            Tags& tags = layout->tags();
            const Tag* name = nullptr;
            for (std::size_t k = 0; k < tags.size() && !name; ++k)
                if (tags[k].code == 100 && tags[k].s == L"AcDbLayout")
                    for (std::size_t j = k + 1; j < tags.size() && !name; ++j)
                        if (tags[j].code == 1) name = &tags[j];
            std::int64_t target = -1;
            if (name && iequal(name->s, L"Model")) target = linked.count(m_.modelSpace) ? -1 : m_.modelSpace;
            else if (nextPaper < papers.size()) target = papers[nextPaper++];
            Tag* link = layout_link(tags);
            if (target < 0 || !link) {
                layout->erased = true;
                continue;
            }
            linked.insert(target);
            link->h = m_.rec(target)->handle;
            link->s.clear();
            Tags& record = m_.rec(target)->tags();
            auto back = std::find_if(record.begin(), record.end(), [](const Tag& t) { return t.code == 340; });
            if (back != record.end()) *back = Tag::handle(340, layout->handle);
            else {
                auto after = std::find_if(record.begin(), record.end(), [](const Tag& t) { return t.code == 2; });
                record.insert(after == record.end() ? after : after + 1, Tag::handle(340, layout->handle));
            }
        }
    }

    // The owner of a record, as ownerOf finds it; for those read, from what
    // the loader saw of their groups, which are then not read again. (The
    // records of files before R13 get markers first, which ownerOf sees.)
    Handle owner_of(std::int64_t slot) const {
        if (gathered_ && (std::size_t)slot < owners_.size() && owners_[(std::size_t)slot] != kWideOwner)
            return owners_[(std::size_t)slot];
        return m_.ownerOf(*m_.rec(slot));
    }
    void set_owner(std::int64_t slot, Handle owner) {
        m_.setOwner(m_.rec(slot)->tags(), owner);
        if ((std::size_t)slot < owners_.size()) owners_[(std::size_t)slot] = compact_owner(owner);
    }
    static std::uint32_t compact_owner(Handle h) { return h < kWideOwner ? (std::uint32_t)h : kWideOwner; }
    // whether the first group 67 of an entity read says paper space
    bool in_paper_space(std::int64_t slot) const {
        if (gathered_ && (std::size_t)slot < paperSpace_.size()) return paperSpace_[(std::size_t)slot];
        Tag scratch;
        const Tag* space = static_cast<const ObjectRec*>(m_.rec(slot))->peek(67, scratch);
        return space && space->i == 1;
    }

    void resolve() {
        give_handles();
        bool old = version_ < "AC1012";
        gathered_ = !old;
        if (old)
            for (auto& r : m_.objs) upgrade(*r);
        ensure_tables();
        for (TableInfo& t : m_.tables) {
            Handle head = m_.rec(t.head)->handle;
            if (Tag* count = find_tag(m_.rec(t.head)->tags(), 70)) count->i = (std::int64_t)t.records.size();
            for (std::int64_t s : t.records)
                if (owner_of(s) == 0) set_owner(s, head);
            if (t.name == L"BLOCK_RECORD")
                for (std::int64_t s : t.records) {
                    // a block is found by its record's name, so the name must
                    // be there and be the only one
                    const ObjectRec* br = m_.rec(s);
                    Tag scratch;
                    const Tag* n = br->peek(2, scratch);
                    if (!n || n->s.empty()) refuse(br->startLine, L"a block record without a name");
                    // (the table's index of names holds every record of the name)
                    auto [from, to] = t.byName.equal_range(table_name_key(n->s));
                    for (auto it = from; it != to; ++it) {
                        std::size_t mine = 0, theirs = 0;
                        if (it->second != s && m_.tablePos.get(s, mine) && m_.tablePos.get(it->second, theirs) &&
                            theirs < mine)
                            refuse(br->startLine, L"block record \"" + n->s + L"\" appears twice (first at line " +
                                                      std::to_wstring(m_.rec(it->second)->startLine) + L")");
                    }
                    std::size_t known = 0;
                    if (!m_.blockOfRecord.get(s, known)) {
                        m_.blocks.push_back(BlockInfo{});
                        m_.blocks.back().record = s;
                        m_.blockOfRecord.set(s, m_.blocks.size() - 1);
                    }
                }
        }
        // block definitions meet their records by name
        for (PendingBlock& b : pendingBlocks_) {
            ObjectRec* begin = m_.rec(b.begin);
            Tag scratch;
            const Tag* n = static_cast<const ObjectRec*>(begin)->peek(2, scratch);
            if (!n || n->s.empty()) refuse(begin->startLine, L"BLOCK without a name");
            std::wstring name = n->s;
            // files before R13 name the layouts' blocks $MODEL_SPACE, $PAPER_SPACE
            if (old && iequal(name, L"$MODEL_SPACE")) name = ACDB_MODEL_SPACE;
            if (old && iequal(name, L"$PAPER_SPACE")) name = ACDB_PAPER_SPACE;
            if (name != n->s)
                for (Tag& t : begin->tags())
                    if (t.code == 2 || t.code == 3) t.s = name;
            std::int64_t rs = block_record_named(name);
            BlockInfo* info = m_.blockOf(rs);
            if (info->begin >= 0) refuse(begin->startLine, L"block \"" + name + L"\" is defined twice");
            info->begin = b.begin;
            info->end = b.end;
            Handle owner = m_.rec(rs)->handle;
            // (unpacked only where the owner is not already so)
            if (owner_of(b.begin) != owner) set_owner(b.begin, owner);
            if (owner_of(b.end) != owner) set_owner(b.end, owner);
            info->entities.reserve(info->entities.size() + b.entities.size());
            for (std::int64_t e : b.entities) place(e, rs);
        }
        m_.modelSpace = block_record_named(ACDB_MODEL_SPACE);
        m_.paperSpace = block_record_named(ACDB_PAPER_SPACE);
        if (old) link_layouts();
        if (version_ < "AC1015") arrow_blocks_by_handle();
        // A record without its BLOCK (the layouts' often, any other in a
        // damaged file) gets an empty one, so that the entities it owns are
        // written back inside it.
        for (BlockInfo& b : m_.blocks) {
            std::int64_t rs = b.record;
            BlockInfo* info = &b;
            if (info->begin < 0) {
                std::wstring name = m_.recordName(rs);
                Tags begin, end;
                normalise(*find_kind(L"BLOCK"), {Tag::text(2, name), Tag::text(3, name)}, begin, false);
                normalise(*find_kind(L"ENDBLK"), {}, end, false);
                info->begin = m_.newRecord(L"BLOCK", Place::block_begin);
                m_.rec(info->begin)->tags() = std::move(begin);
                m_.setOwner(m_.rec(info->begin)->tags(), m_.rec(rs)->handle);
                info->end = m_.newRecord(L"ENDBLK", Place::block_end);
                m_.rec(info->end)->tags() = std::move(end);
                m_.setOwner(m_.rec(info->end)->tags(), m_.rec(rs)->handle);
            }
        }
        if (BlockInfo* ms = m_.blockOf(m_.modelSpace)) ms->entities.reserve(ms->entities.size() + sectionEntities_.size());
        for (std::int64_t e : sectionEntities_) {
            std::int64_t owner = m_.slotOfHandle(owner_of(e));
            std::int64_t target = m_.modelSpace;
            if (owner >= 0 && m_.blockOf(owner)) target = owner;
            else if (in_paper_space(e)) target = m_.paperSpace;
            place(e, target);
        }
        if (!m_.objects.empty() && m_.rec(m_.objects.front())->type == L"DICTIONARY") {
            m_.namedDict = m_.objects.front();
        } else {
            std::int64_t d = m_.newRecord(L"DICTIONARY", Place::object);
            m_.rec(d)->tags() = {Tag::handle(330, 0), Tag::text(100, L"AcDbDictionary"), Tag::integer(281, 1)};
            m_.objects.insert(m_.objects.begin(), d);
            m_.namedDict = d;
            std::int64_t g = m_.newDictionary(d);
            m_.addDictionaryEntry(d, L"ACAD_GROUP", g);
        }
        // entries of a dictionary that name no object are a damaged file,
        // wherever the dictionary stands (those read, and those made since)
        for (std::size_t s = owners_.size(); s < m_.objs.size(); ++s)
            if (m_.objs[s]->type == known_types().dictionary) dictionaries_.push_back((std::int64_t)s);
        for (std::int64_t d : dictionaries_) {
            const ObjectRec* r = m_.rec(d);
            const Tags& tags = r->tags();
            for (std::size_t k = 0; k + 1 < tags.size(); ++k)
                if (tags[k].code == 3 && (tags[k + 1].code == 350 || tags[k + 1].code == 360) &&
                    tags[k + 1].h != 0 && m_.slotOfHandle(tags[k + 1].h) < 0)
                    refuse(r->startLine, L"dictionary entry \"" + tags[k].s + L"\" names the missing object " +
                                             handle_text(tags[k + 1].h));
        }
    }

    void place(std::int64_t e, std::int64_t blockRecord) {
        ObjectRec* r = m_.rec(e);
        BlockInfo* b = m_.blockOf(blockRecord);
        r->block = blockRecord;
        r->order = m_.nextOrder++;
        b->entities.push_back(e);
        if (owner_of(e) == 0) set_owner(e, m_.rec(blockRecord)->handle);
        for (std::int64_t s : r->subs)
            if (owner_of(s) == 0) set_owner(s, r->handle);
    }

    struct PendingBlock {
        std::int64_t begin = -1, end = -1;
        std::vector<std::int64_t> entities;
    };

    Groups& raw_;
    AcDbDatabase::Impl& m_;
    Decoder dec_;
    Converter conv_;
    PackedBuilder pack_;
    std::size_t i_ = 0;
    std::string version_;
    std::set<std::wstring> sectionsSeen_;
    std::vector<PendingBlock> pendingBlocks_;
    std::vector<std::int64_t> sectionEntities_;
    std::vector<std::int64_t> subs_, blockEntities_;  // gathered before they are kept
    // of the records read, by slot: their owners (kWideOwner: ask the
    // record), whether they are in paper space (67), and what give_handles
    // needs; the dictionaries, whose entries are checked
    static constexpr std::uint32_t kWideOwner = 0xFFFFFFFFu;
    std::vector<std::uint32_t> owners_;
    std::vector<bool> paperSpace_;
    bool gathered_ = false;  // whether owners_ and paperSpace_ tell what the records hold
    Handle highest_ = 0;
    std::size_t missing_ = 0;
    std::vector<std::int64_t> dictionaries_;
    std::vector<std::pair<std::string, TypeName>> types_;  // the types met, by their bytes
};

void clear(AcDbDatabase::Impl& m) {
    m.objs.clear();
    m.byHandle.clear();
    m.header.clear();
    m.classes.clear();
    m.extraSections.clear();
    m.tables.clear();
    m.blocks.clear();
    m.blockOfRecord.clear();
    m.dictIndex.clear();
    m.tablePos.clear();
    m.objects.clear();
    m.namedDict = m.modelSpace = m.paperSpace = -1;
    m.nextHandle = 1;
}

} // namespace

namespace {

std::unique_ptr<AcDbDatabase> load_bytes(std::string_view content, const char* mapped) {
    set_error(L"");
    auto db = std::make_unique<AcDbDatabase>();
    try {
        Groups raw(content, mapped);
        if (!raw.has(0)) refuse(1, L"the file is empty");
        clear(db->impl());
        try {
            Loader(raw, *db).run();
        } catch (const LoadError&) {
            raw.check_rest();
            throw;
        }
        raw.check_rest();
    } catch (const LoadError& e) {
        set_error(e.message);
        return nullptr;
    } catch (const std::bad_alloc&) {
        set_error(L"not enough memory to read the file");
        return nullptr;
    } catch (const std::length_error&) {
        // the records every drawing has found no handle left
        return nullptr;
    }
    return db;
}

} // namespace

std::unique_ptr<AcDbDatabase> load_dxf_text(const std::string& content) { return load_bytes(content, nullptr); }

std::unique_ptr<AcDbDatabase> load_dxf(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // A file that cannot be read is named with the system's reason.
    auto cannot_open = [&path] {
        set_error(L"cannot open " + winport::utf8_to_wide(path) + L": " + winport::utf8_to_wide(std::strerror(errno)));
    };
    if (fd < 0) {
        cannot_open();
        return nullptr;
    }
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::unique_ptr<AcDbDatabase> db;
    std::size_t size = regular ? (std::size_t)st.st_size : 0;
    // mapped, so that the file is read once and the part already read is
    // not held while the drawing grows
    void* map = regular && size ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (map != MAP_FAILED) {
        ::madvise(map, size, MADV_SEQUENTIAL);
        db = load_bytes(std::string_view(static_cast<const char*>(map), size), static_cast<const char*>(map));
        ::munmap(map, size);
    } else {
        std::string content;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            cannot_open();
            return nullptr;
        }
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        db = load_bytes(content, nullptr);
    }
    if (db) db->setFileName(path);
    else set_error(winport::utf8_to_wide(path) + L": " + last_error());
    return db;
}

} // namespace kanhost
