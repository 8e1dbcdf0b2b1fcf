// The rules for measurement-layer names: which names may be given to a layer
// and when two names name the same layer. The layer manager's dialogs check
// names with these functions, and the plug-in and the host use the same ones,
// so that a name the dialog accepts is never refused or matched differently
// further on.
//
// Header only, C++17, nothing but the standard library. Names are sequences
// of code units: char holds code page 1250 (the dialog library's texts),
// char16_t UTF-16 (the plug-in's), char32_t and wchar_t code points (the
// host's wchar_t is 32 bits wide; a 16-bit wchar_t is read as UTF-16).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kan_layers {

// Longest layer name of the host, prefix included, in characters.
inline constexpr std::size_t max_layer_name = 255;

// Characters that the host refuses in layer names. The comma is among them:
// the layer dialogs have always refused it, and the host's own command line
// splits names at it.
inline constexpr std::u32string_view forbidden_characters = U"<>/\\\":;?*|=`,";

enum class LayerNameFault {
    none,
    empty,
    control_character,    // below U+0020, U+007F, U+0080 to U+009F, or a code
                          // unit that names no character
    forbidden_character,  // one of forbidden_characters
    too_long              // prefix and name together above max_layer_name
};

namespace detail {

// Stands for a code unit that names no character (a byte that code page 1250
// leaves undefined, a lone surrogate).
inline constexpr char32_t no_character = 0xFFFFFFFF;

// Code page 1250, bytes 0x80 to 0xFF; 0 where the code page has no character.
inline constexpr char16_t cp1250_upper_half[128] = {
    0x20AC, 0x0000, 0x201A, 0x0000, 0x201E, 0x2026, 0x2020, 0x2021,
    0x0000, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

inline std::u32string decode(std::string_view cp1250)
{
    std::u32string out;
    out.reserve(cp1250.size());
    for (char c : cp1250) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(b);
        } else {
            char16_t u = cp1250_upper_half[b - 0x80];
            out.push_back(u ? char32_t(u) : no_character);
        }
    }
    return out;
}

inline std::u32string decode(std::u16string_view utf16)
{
    std::u32string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t u = utf16[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            out.push_back(0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out.push_back(no_character);
        } else {
            out.push_back(u);
        }
    }
    return out;
}

inline std::u32string decode(std::u32string_view code_points)
{
    return std::u32string(code_points);
}

inline std::u32string decode(std::wstring_view wide)
{
    if constexpr (sizeof(wchar_t) == 2) {
        std::u16string units(wide.begin(), wide.end());
        return decode(std::u16string_view(units));
    } else {
        return std::u32string(wide.begin(), wide.end());
    }
}

inline bool is_control(char32_t c)
{
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == no_character ||
           (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF;
}

} // namespace detail

// The host's case folding, independent of any locale: the letters a to z, the
// Polish letters and the small letters of Latin-1 become capitals; every
// other character stays as it is.
inline constexpr char32_t fold_layer_letter(char32_t c)
{
    if (c >= U'a' && c <= U'z')
        return c - 32;
    if (c < 128)
        return c;
    switch (c) {
    case U'ą': return U'Ą';
    case U'ć': return U'Ć';
    case U'ę': return U'Ę';
    case U'ł': return U'Ł';
    case U'ń': return U'Ń';
    case U'ś': return U'Ś';
    case U'ź': return U'Ź';
    case U'ż': return U'Ż';
    default: break;
    }
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return c - 32;
    return c;
}

// What is wrong with name as the part of a layer name after prefix (which
// only counts towards the length); none when the layer may be so named.
template <class Text>
LayerNameFault layer_name_fault(const Text& prefix, const Text& name)
{
    using View = std::basic_string_view<typename Text::value_type>;
    std::u32string n = detail::decode(View(name));
    if (n.empty())
        return LayerNameFault::empty;
    for (char32_t c : n)
        if (detail::is_control(c))
            return LayerNameFault::control_character;
    for (char32_t c : n)
        if (forbidden_characters.find(c) != std::u32string_view::npos)
            return LayerNameFault::forbidden_character;
    if (detail::decode(View(prefix)).size() + n.size() > max_layer_name)
        return LayerNameFault::too_long;
    return LayerNameFault::none;
}

inline LayerNameFault layer_name_fault(std::string_view prefix, std::string_view name)
{
    return layer_name_fault<std::string_view>(prefix, name);
}
inline LayerNameFault layer_name_fault(std::u16string_view prefix, std::u16string_view name)
{
    return layer_name_fault<std::u16string_view>(prefix, name);
}
inline LayerNameFault layer_name_fault(std::wstring_view prefix, std::wstring_view name)
{
    return layer_name_fault<std::wstring_view>(prefix, name);
}

// Whether two names name the same layer: equal after fold_layer_letter.
template <class Text>
bool layer_names_equal(const Text& a, const Text& b)
{
    using View = std::basic_string_view<typename Text::value_type>;
    std::u32string x = detail::decode(View(a));
    std::u32string y = detail::decode(View(b));
    if (x.size() != y.size())
        return false;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (fold_layer_letter(x[i]) != fold_layer_letter(y[i]))
            return false;
    return true;
}

inline bool layer_names_equal(std::string_view a, std::string_view b)
{
    return layer_names_equal<std::string_view>(a, b);
}
inline bool layer_names_equal(std::u16string_view a, std::u16string_view b)
{
    return layer_names_equal<std::u16string_view>(a, b);
}
inline bool layer_names_equal(std::wstring_view a, std::wstring_view b)
{
    return layer_names_equal<std::wstring_view>(a, b);
}

} // namespace kan_layers
