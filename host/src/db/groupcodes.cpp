// The table of group-code value classes and the small tag helpers.
#include "internal.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace kanhost {

namespace {
// One inclusive span of group codes and the value kind it carries. A span of a single code has
// from equal to to.
struct Range {
    int from, to;
    ValueKind kind;
};
// Read top to bottom; the first range that holds the code decides.
const Range kRanges[] = {
    {-5, -5, ValueKind::ename},   {-4, -4, ValueKind::text},   {-3, -3, ValueKind::text},
    {-2, -1, ValueKind::ename},   {0, 4, ValueKind::text},     {5, 5, ValueKind::handle},
    {6, 9, ValueKind::text},      {10, 18, ValueKind::point},  {19, 59, ValueKind::real},
    {60, 79, ValueKind::int16},   {90, 99, ValueKind::int32},  {100, 100, ValueKind::text},
    {101, 101, ValueKind::text},  {102, 102, ValueKind::text}, {105, 105, ValueKind::handle},
    {110, 112, ValueKind::point}, {113, 149, ValueKind::real}, {160, 169, ValueKind::int64},
    {170, 179, ValueKind::int16}, {210, 213, ValueKind::point}, {214, 239, ValueKind::real},
    {270, 289, ValueKind::int16}, {290, 299, ValueKind::boolean}, {300, 309, ValueKind::text},
    {310, 319, ValueKind::binary}, {320, 329, ValueKind::handle}, {330, 369, ValueKind::ename},
    {370, 389, ValueKind::int16}, {390, 399, ValueKind::ename}, {400, 409, ValueKind::int16},
    {410, 419, ValueKind::text},  {420, 429, ValueKind::int32}, {430, 439, ValueKind::text},
    {440, 459, ValueKind::int32}, {460, 469, ValueKind::real}, {470, 479, ValueKind::text},
    {480, 481, ValueKind::ename}, {999, 999, ValueKind::text}, {1000, 1003, ValueKind::text},
    {1004, 1004, ValueKind::binary}, {1005, 1005, ValueKind::handle},
    {1010, 1013, ValueKind::point}, {1014, 1059, ValueKind::real},
    {1060, 1070, ValueKind::int16}, {1071, 1071, ValueKind::int32},
};
// Each thread keeps its own last message, so an error set on one thread is never seen by
// last_error on another.
thread_local std::wstring g_error;
} // namespace

ValueKind group_value_kind(int code) {
    // asked for every group read or written: the ranges laid out once
    constexpr int lo = -5, hi = 1071;
    // The lookup array is built on the first call and reused after that. Function-local static
    // initialisation runs once, even when several threads call at the same time.
    static const auto table = [] {
        std::array<ValueKind, hi - lo + 1> t{};
        for (int c = lo; c <= hi; ++c) {
            // Codes that no range covers stay none, for example 80 to 89 and 480 to 998.
            t[(std::size_t)(c - lo)] = ValueKind::none;
            for (const Range& r : kRanges)
                if (c >= r.from && c <= r.to) {
                    t[(std::size_t)(c - lo)] = r.kind;
                    break;
                }
        }
        return t;
    }();
    // The index is the code minus lo. So -5 reads slot 0 and 1071 reads slot 1076. Any code
    // outside [-5, 1071] gives none without touching the array.
    return code >= lo && code <= hi ? table[(std::size_t)(code - lo)] : ValueKind::none;
}

// Turns a group code into the result-buffer type that its value travels as. Handles go as strings
// and booleans as shorts. Codes with no kind give RTNONE.
short rb_type_of_group(int code) {
    switch (group_value_kind(code)) {
    case ValueKind::text:
    case ValueKind::handle: return RTSTR;
    case ValueKind::ename: return RTENAME;
    case ValueKind::int16:
    case ValueKind::boolean: return RTSHORT;
    case ValueKind::int32: return RTLONG;
    case ValueKind::int64: return RTINT64;
    case ValueKind::real: return RTREAL;
    case ValueKind::point: return RT3DPOINT;
    case ValueKind::binary: return RTRESBUF;  // ads_binary
    case ValueKind::none: break;
    }
    return RTNONE;
}

// Each factory sets the code and one payload field. Every other field keeps the default that Tag t
// gave it.
Tag Tag::text(short code, std::wstring v) {
    Tag t;
    t.code = code;
    t.s = std::move(v);
    return t;
}
Tag Tag::integer(short code, std::int64_t v) {
    Tag t;
    t.code = code;
    t.i = v;
    return t;
}
Tag Tag::real(short code, double v) {
    Tag t;
    t.code = code;
    t.r[0] = v;
    return t;
}
Tag Tag::point(short code, double x, double y, double z, int dims) {
    Tag t;
    t.code = code;
    t.r[0] = x;
    t.r[1] = y;
    t.r[2] = z;
    // dims is stored in one byte, so only small counts such as 2 or 3 survive the cast.
    t.dims = (std::uint8_t)dims;
    return t;
}
Tag Tag::handle(short code, Handle h) {
    Tag t;
    t.code = code;
    t.h = h;
    return t;
}

// Two tags differ whenever their codes differ. Otherwise only the fields that a's kind uses are
// compared. A real compares just r[0]; a point compares its three coordinates and dims. Doubles
// compare exactly, so a NaN never equals itself.
bool tag_equal(const Tag& a, const Tag& b) {
    if (a.code != b.code) return false;
    switch (a.kind()) {
    case ValueKind::text: return a.s == b.s;
    case ValueKind::handle:
    case ValueKind::ename: return a.h == b.h && a.s == b.s;
    case ValueKind::int16:
    case ValueKind::int32:
    case ValueKind::int64:
    case ValueKind::boolean: return a.i == b.i;
    case ValueKind::real: return a.r[0] == b.r[0];
    case ValueKind::point:
        return a.r[0] == b.r[0] && a.r[1] == b.r[1] && a.r[2] == b.r[2] && a.dims == b.dims;
    case ValueKind::binary: return a.bin == b.bin;
    case ValueKind::none: return a.s == b.s;
    }
    return false;
}

// Scans forward from index from and returns the first tag with that code, or nullptr if none is
// found. A from at or past the end also gives nullptr.
const Tag* find_tag(const Tags& tags, int code, std::size_t from) {
    for (std::size_t i = from; i < tags.size(); ++i)
        if (tags[i].code == code) return &tags[i];
    return nullptr;
}
Tag* find_tag(Tags& tags, int code, std::size_t from) {
    for (std::size_t i = from; i < tags.size(); ++i)
        if (tags[i].code == code) return &tags[i];
    return nullptr;
}

// Writes uppercase hex with no leading zeros, four bits per digit starting from the low end. For
// example, 0x2F1 becomes "2F1" and 0 becomes "0".
std::wstring handle_text(Handle h) {
    static const wchar_t digits[] = L"0123456789ABCDEF";
    if (h == 0) return L"0";
    std::wstring s;
    while (h) {
        s.insert(s.begin(), digits[h & 15]);
        h >>= 4;
    }
    return s;
}

bool is_pointer_group(int code) {
    return (code >= 320 && code <= 369) || (code >= 390 && code <= 399) || code == 480 || code == 481 ||
           code == 1005;
}

// Accepts 1 to 16 hex digits in either case. An empty text, a longer one, or any other character
// returns 0. That result cannot be told apart from the text "0".
Handle parse_handle(std::wstring_view text) {
    if (text.empty() || text.size() > 16) return 0;
    Handle h = 0;
    for (wchar_t c : text) {
        int d;
        if (c >= L'0' && c <= L'9') d = c - L'0';
        else if (c >= L'A' && c <= L'F') d = c - L'A' + 10;
        else if (c >= L'a' && c <= L'f') d = c - L'a' + 10;
        else return 0;
        // Each digit shifts the value left by four bits, so "2F1" builds 2, then 0x2F, then 0x2F1.
        h = (h << 4) | (Handle)d;
    }
    return h;
}

const std::wstring& last_error() { return g_error; }
void set_error(std::wstring message) { g_error = std::move(message); }
// Records the message and returns false, so a caller can write return fail(...).
bool fail(std::wstring message) {
    set_error(std::move(message));
    return false;
}

// Prints the check, file and line to stderr, then aborts. It never returns.
void assert_failed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "kanhost: internal check failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

// Case folding that does not depend on the process locale: ASCII plus the
// Latin letters of Central European texts.
static wchar_t fold(wchar_t c) {
    // ASCII a to z map 32 code points down, to A to Z.
    if (c >= L'a' && c <= L'z') return (wchar_t)(c - 32);
    if (c < 128) return c;
    switch (c) {
    case L'ą': return L'Ą';
    case L'ć': return L'Ć';
    case L'ę': return L'Ę';
    case L'ł': return L'Ł';
    case L'ń': return L'Ń';
    case L'ó': return L'Ó';
    case L'ś': return L'Ś';
    case L'ź': return L'Ź';
    case L'ż': return L'Ż';
    default: break;
    }
    // Code points 0xE0 to 0xFE, except 0xF7, also move down by 32. For example, 0xE9 becomes 0xC9.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return (wchar_t)(c - 32);
    return c;
}

std::wstring upper(std::wstring_view s) {
    // Folding swaps one character for one, so the result has the same length as s.
    std::wstring u(s);
    for (wchar_t& c : u) c = fold(c);
    return u;
}

bool iequal(std::wstring_view a, std::wstring_view b) {
    // Because fold keeps lengths, a length mismatch settles inequality at once.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// Strings that iequal matches hash the same, since the hash is taken over folded characters.
std::uint32_t folded_hash(std::wstring_view s) {
    // FNV-1a over the folded characters
    std::uint32_t h = 2166136261u;
    for (wchar_t c : s) {
        std::uint32_t f = (std::uint32_t)fold(c);
        // Each folded character is fed in as four bytes, lowest first, so wide code points above
        // 0xFF still change the hash.
        for (int b = 0; b < 4; ++b, f >>= 8) h = (h ^ (f & 0xFF)) * 16777619u;
    }
    return h;
}

} // namespace kanhost
