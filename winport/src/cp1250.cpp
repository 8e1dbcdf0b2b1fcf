#include "winport/cp1250.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>
#include <vector>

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
    thread_local Converter u2w("WCHAR_T", "UTF-8");
    thread_local Converter w2u("UTF-8", "WCHAR_T");
    switch (which) {
    case 0: return w2c;
    case 1: return c2w;
    case 2: return u2w;
    default: return w2u;
    }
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

} // namespace

std::string wide_to_cp1250(std::wstring_view text)
{
    if (text.empty()) return {};
    return conv(0).run(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t),
                       sizeof(wchar_t), "?");
}

std::wstring cp1250_to_wide(std::string_view text)
{
    if (text.empty()) return {};
    return as_wide(conv(1).run(text.data(), text.size(), 1, wide_replacement()));
}

std::wstring utf8_to_wide(std::string_view text)
{
    if (text.empty()) return {};
    return as_wide(conv(2).run(text.data(), text.size(), 1, wide_replacement()));
}

std::string wide_to_utf8(std::wstring_view text)
{
    if (text.empty()) return {};
    // Lone surrogates and values past U+10FFFF cannot be UTF-8.
    return conv(3).run(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t),
                       sizeof(wchar_t), "\xEF\xBF\xBD");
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

bool fits_cp1250(std::wstring_view text)
{
    std::string back = wide_to_cp1250(text);
    return cp1250_to_wide(back) == std::wstring(text);
}

} // namespace winport
