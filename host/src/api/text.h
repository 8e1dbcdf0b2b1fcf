// Small text helpers shared by the API layer: case folding that knows more
// than ASCII (layer names are often Polish), printf into wide text with a
// fixed "C" numeric locale, and trimming.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

namespace kanhost {

wchar_t fold_char(wchar_t c);
bool is_letter(wchar_t c);
std::wstring fold(std::wstring_view s);
bool equal_nocase(std::wstring_view a, std::wstring_view b);

// vswprintf under the "C" numeric locale, so "%f" always prints a ".".
std::wstring vformat(const wchar_t* format, va_list args);
std::wstring format(const wchar_t* format, ...);

std::wstring_view trim(std::wstring_view s);
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// The host's own questions in the session's language, as the plug-in's
// texts follow it: English where the session asks for English, else Polish.
std::wstring in_session_language(const std::wstring& polish, const std::wstring& english);

// Copies text into a caller's buffer of size characters (always ended);
// false when it had to be cut.
bool copy_out(std::wstring_view text, wchar_t* buf, size_t size);

} // namespace kanhost
