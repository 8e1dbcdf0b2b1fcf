#include "winport/cp1250.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <locale.h>
#include <stdexcept>
#include <vector>
#include <wctype.h>

namespace winport {

namespace {

// One iconv descriptor per direction and thread, opened on first use.
class Converter {
public:
    Converter(const char* to, const char* from)
    {
        cd_ = iconv_open(to, from);
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts in_len bytes; an input unit that cannot be converted (in_unit
    // bytes wide) is skipped and replaced by the bytes of `replacement`.
    std::string run(const char* in, size_t in_len, size_t in_unit, const std::string& replacement)
    {
        std::string out;
        std::vector<char> buf(in_len * 4 + 16);
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in);
        size_t left = in_len;
        while (left > 0) {
            char* dst = buf.data();
            size_t room = buf.size();
            size_t r = iconv(cd_, &src, &left, &dst, &room);
            out.append(buf.data(), dst - buf.data());
            if (r != static_cast<size_t>(-1)) break;
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL (truncated sequence): replace one unit.
            out += replacement;
            size_t skip = in_unit < left ? in_unit : left;
            src += skip;
            left -= skip;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    iconv_t cd_;
};

Converter& conv(int which)
{
    thread_local Converter w2c("CP1250", "WCHAR_T");
    thread_local Converter c2w("WCHAR_T", "CP1250");
    return which == 0 ? w2c : c2w;
}

const std::string& wide_replacement()
{
    static const std::string r = [] {
        wchar_t c = 0xFFFD;
        return std::string(reinterpret_cast<const char*>(&c), sizeof c);
    }();
    return r;
}

std::wstring as_wide(const std::string& bytes)
{
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

const wchar_t kReplacement = 0xFFFD;

std::string wide_to_cp1250_by_iconv(std::wstring_view text)
{
    return conv(0).run(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t),
                       sizeof(wchar_t), "?");
}

std::wstring cp1250_to_wide_by_iconv(std::string_view text)
{
    return as_wide(conv(1).run(text.data(), text.size(), 1, wide_replacement()));
}

// The code page holds one byte for each character and keeps no state, so
// a text converts character by character: both directions are tables,
// filled once by iconv itself (every byte, and every character of the
// basic plane, in one run each). Characters past the basic plane, which
// the code page never holds, still go through iconv.
struct code_tables {
    bool whole = false;
    wchar_t wide_of[256] = {};
    unsigned char byte_of[0x10000] = {};
};

const code_tables& tables()
{
    static const code_tables* const made = [] {
        auto* t = new code_tables;
        std::string bytes(256, '\0');
        for (int b = 0; b < 256; ++b) bytes[static_cast<size_t>(b)] = static_cast<char>(b);
        const std::wstring wide = cp1250_to_wide_by_iconv(bytes);
        std::wstring plane(0x10000, L'\0');
        for (size_t c = 0; c < plane.size(); ++c) plane[c] = static_cast<wchar_t>(c);
        const std::string narrow = wide_to_cp1250_by_iconv(plane);
        // every byte and character gives exactly one, or the tables are
        // not used at all
        t->whole = wide.size() == 256 && narrow.size() == plane.size();
        if (t->whole) {
            std::copy(wide.begin(), wide.end(), t->wide_of);
            std::copy(narrow.begin(), narrow.end(), reinterpret_cast<char*>(t->byte_of));
        }
        return t;
    }();
    return *made;
}

} // namespace

std::string wide_to_cp1250(std::wstring_view text)
{
    if (text.empty()) return {};
    const code_tables& t = tables();
    std::string out(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<std::uint32_t>(text[i]);
        if (c < 0x80) {
            out[i] = static_cast<char>(c);
        } else if (c < 0x10000 && t.whole) {
            out[i] = static_cast<char>(t.byte_of[c]);
        } else {
            return wide_to_cp1250_by_iconv(text);
        }
    }
    return out;
}

std::wstring cp1250_to_wide(std::string_view text)
{
    if (text.empty()) return {};
    const code_tables& t = tables();
    if (!t.whole) return cp1250_to_wide_by_iconv(text);
    std::wstring out(text.size(), L'\0');
    for (size_t i = 0; i < text.size(); ++i) out[i] = t.wide_of[static_cast<unsigned char>(text[i])];
    return out;
}

// UTF-8 is decoded here rather than by iconv: a bad sequence becomes one
// U+FFFD per maximal invalid subpart (as Unicode recommends), and iconv
// would encode wide values past U+10FFFF.
std::wstring utf8_to_wide(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < n) {
        unsigned char b = byte(i);
        if (b < 0x80) {
            out.push_back(static_cast<wchar_t>(b));
            ++i;
            continue;
        }
        size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
        uint32_t cp = 0;
        if (b >= 0xC2 && b <= 0xDF) { len = 2; cp = b & 0x1F; }
        else if (b >= 0xE0 && b <= 0xEF) {
            len = 3; cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F; // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4; cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        }
        size_t k = 1;
        if (len) {
            for (; k < len && i + k < n; ++k) {
                unsigned char c = byte(i + k);
                bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
                if (!ok) break;
                cp = (cp << 6) | (c & 0x3F);
            }
        }
        if (len && k == len) {
            out.push_back(static_cast<wchar_t>(cp));
        } else {
            out.push_back(kReplacement);
            if (k == 0) k = 1;
        }
        i += k;
    }
    return out;
}

std::string wide_to_utf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        uint32_t c = static_cast<uint32_t>(wc);
        // Lone surrogates and values past U+10FFFF cannot be UTF-8.
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string utf8_to_cp1250(std::string_view text) { return wide_to_cp1250(utf8_to_wide(text)); }
std::string cp1250_to_utf8(std::string_view text) { return wide_to_utf8(cp1250_to_wide(text)); }

unsigned char cp1250_toupper(unsigned char c)
{
    if (c >= 'a' && c <= 'z') return c - 32;
    switch (c) {
    case 0x9A: return 0x8A; // š
    case 0x9C: return 0x8C; // ś
    case 0x9D: return 0x8D; // ť
    case 0x9E: return 0x8E; // ž
    case 0x9F: return 0x8F; // ź
    case 0xB3: return 0xA3; // ł
    case 0xB9: return 0xA5; // ą
    case 0xBA: return 0xAA; // ş
    case 0xBE: return 0xBC; // ľ
    case 0xBF: return 0xAF; // ż
    default: break;
    }
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    return c;
}

std::string cp1250_upper(std::string_view text)
{
    std::string out(text);
    for (auto& ch : out) ch = static_cast<char>(cp1250_toupper(static_cast<unsigned char>(ch)));
    return out;
}

unsigned char cp1250_tolower(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c + 32;
    switch (c) {
    case 0x8A: return 0x9A; // Š
    case 0x8C: return 0x9C; // Ś
    case 0x8D: return 0x9D; // Ť
    case 0x8E: return 0x9E; // Ž
    case 0x8F: return 0x9F; // Ź
    case 0xA3: return 0xB3; // Ł
    case 0xA5: return 0xB9; // Ą
    case 0xAA: return 0xBA; // Ş
    case 0xBC: return 0xBE; // Ľ
    case 0xAF: return 0xBF; // Ż
    default: break;
    }
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    return c;
}

std::string cp1250_lower(std::string_view text)
{
    std::string out(text);
    for (auto& ch : out) ch = static_cast<char>(cp1250_tolower(static_cast<unsigned char>(ch)));
    return out;
}

bool cp1250_iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (cp1250_toupper(static_cast<unsigned char>(a[i])) != cp1250_toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

namespace {

// Unicode case mapping without the process locale: a locale object of our
// own (C.UTF-8 is built into the C library).
wchar_t upper_of(wchar_t c)
{
    if (c < 128) return (c >= L'a' && c <= L'z') ? c - 32 : c;
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (utf8) return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), utf8));
    std::string one = wide_to_cp1250(std::wstring_view(&c, 1));
    if (one == "?" && c != L'?') return c;
    std::wstring back = cp1250_to_wide(cp1250_upper(one));
    return back.size() == 1 ? back[0] : c;
}

} // namespace

bool wide_iequals(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && upper_of(a[i]) != upper_of(b[i])) return false;
    return true;
}

std::wstring wide_upper(std::wstring_view text)
{
    std::wstring out(text);
    for (auto& c : out) c = upper_of(c);
    return out;
}

bool fits_cp1250(std::wstring_view text)
{
    // each character on its own: the code page is one byte for each
    const code_tables& t = tables();
    for (wchar_t w : text) {
        const auto c = static_cast<std::uint32_t>(w);
        if (c < 0x80) continue;
        if (c >= 0x10000 || !t.whole) return cp1250_to_wide(wide_to_cp1250(text)) == std::wstring(text);
        if (t.wide_of[t.byte_of[c]] != w) return false;
    }
    return true;
}

bool fitting_cp1250_into(std::wstring_view text, char* out)
{
    const code_tables& t = tables();
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<std::uint32_t>(text[i]);
        if (c < 0x80) {
            out[i] = static_cast<char>(c);
            continue;
        }
        // past the basic plane the slow way decides, as fits_cp1250 does
        if (c >= 0x10000 || !t.whole) {
            if (!fits_cp1250(text)) return false;
            const std::string bytes = wide_to_cp1250(text);
            if (bytes.size() != text.size()) return false;
            std::copy(bytes.begin(), bytes.end(), out);
            return true;
        }
        const unsigned char b = t.byte_of[c];
        if (t.wide_of[b] != text[i]) return false;
        out[i] = static_cast<char>(b);
    }
    return true;
}

} // namespace winport
