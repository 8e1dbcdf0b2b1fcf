// The code pages a drawing names in $DWGCODEPAGE, read through iconv.
// Files before R2007 hold their texts in that code page; later files are
// UTF-8, and a line of one that is not UTF-8 is read in it too.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kanhost {

class CodePage {
public:
    // The code page of a $DWGCODEPAGE value, ignoring case: ANSI_874,
    // ANSI_932, ANSI_936, ANSI_949, ANSI_950, ANSI_1250 to ANSI_1258,
    // ANSI_1361, DOS437 to DOS869 and DOS932, ISO8859-1 to ISO8859-10,
    // ASCII, MACINTOSH, BIG5, GB2312, KSC5601, JOHAB. None, or a name that is
    // none of these, is code page 1250, the one of the machines this host is
    // made for.
    static CodePage named(std::string_view dwgCodePage);
    CodePage() : CodePage(named("")) {}

    // The characters of the bytes; false when some bytes are no character
    // of the code page (each such byte is then the character of its number,
    // as in Latin-1, so that nothing is lost).
    bool decode(std::string_view bytes, std::wstring& out) const;
    // The name it was given ("ANSI_932"), upper case; "ANSI_1250" for none.
    const std::string& name() const { return name_; }
    // Its number as iconv knows it ("CP932").
    const std::string& charset() const { return charset_; }

private:
    struct Blank {};
    explicit CodePage(Blank) {}
    struct Converter;
    std::string name_, charset_;
    // single-byte code pages: the character of each byte, kNone where the
    // code page has none
    static constexpr wchar_t kNone = (wchar_t)0xFFFFFFFF;
    std::shared_ptr<const std::array<wchar_t, 256>> table_;
    // the others: iconv's converter, and what it makes of the bytes below
    // 128 that are ASCII in a drawing all the same (Korean Johab's 0x5C,
    // which iconv makes the won sign)
    std::shared_ptr<Converter> multi_;
    std::wstring oddFrom_, oddTo_;
};

// Whether the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view bytes);

// The length of the well-formed UTF-8 sequence that begins with the byte at
// i (at least 0x80; no overlong forms, no surrogates, nothing past U+10FFFF),
// or 0 when none begins there.
inline std::size_t utf8_sequence_length(std::string_view v, std::size_t i) {
    const unsigned char b = (unsigned char)v[i];
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) len = 2;
    else if (b >= 0xE0 && b <= 0xEF) len = 3, lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
    else if (b >= 0xF0 && b <= 0xF4) len = 4, lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
    else return 0;
    if (i + len > v.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const unsigned char c = (unsigned char)v[i + k];
        if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return 0;
    }
    return len;
}

} // namespace kanhost
