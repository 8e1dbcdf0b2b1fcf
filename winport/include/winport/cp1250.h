// Windows code page 1250 (Central European ANSI) conversions.
//
// The dialog library's texts and every text that crosses the boundary between
// the plug-in and the dialog library are 8-bit code page 1250. The plug-in and
// the host work in wide text (wchar_t); files on disk are UTF-8 unless a format
// says otherwise. A character that code page 1250 cannot hold becomes "?";
// a byte with no character in code page 1250 (0x81, 0x83, 0x88, 0x90, 0x98)
// becomes U+FFFD on the way out. Invalid UTF-8 input becomes U+FFFD (one per
// maximal invalid subpart); wide values that are no character (lone
// surrogates, past U+10FFFF) become U+FFFD in UTF-8 and "?" in code page 1250.
#pragma once

#include <string>
#include <string_view>

namespace winport {

std::string wide_to_cp1250(std::wstring_view text);
std::wstring cp1250_to_wide(std::string_view text);

std::string utf8_to_cp1250(std::string_view text);
std::string cp1250_to_utf8(std::string_view text);

std::wstring utf8_to_wide(std::string_view text);
std::string wide_to_utf8(std::wstring_view text);

// Upper-case mapping of one code page 1250 byte (Polish letters included),
// as the Windows ANSI upper-case mapping does.
unsigned char cp1250_toupper(unsigned char c);
std::string cp1250_upper(std::string_view text);
// The reverse mapping (Windows ANSI lower case).
unsigned char cp1250_tolower(unsigned char c);
std::string cp1250_lower(std::string_view text);

// Equality ignoring case, as the Windows ANSI case-insensitive comparison
// sees it, for code page 1250 texts ("Łódź" equals "ŁÓDŹ").
bool cp1250_iequals(std::string_view a, std::string_view b);
// The same for wide text: letters compare by their Unicode upper case,
// independent of the process locale.
bool wide_iequals(std::wstring_view a, std::wstring_view b);
std::wstring wide_upper(std::wstring_view text);

// True when every character of text can be held in code page 1250.
bool fits_cp1250(std::wstring_view text);
// For a text the code page holds (fits_cp1250), its text.size() bytes as
// wide_to_cp1250 gives them, written to out, and true; false for any other
// text (out then holds nothing of use). Nothing is allocated.
bool fitting_cp1250_into(std::wstring_view text, char* out);

} // namespace winport
