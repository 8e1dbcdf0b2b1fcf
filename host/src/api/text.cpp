/*
 * Wide-text helpers built around one process-wide locale, "C.UTF-8", or "C" when that cannot be
 * made. The helpers cover case folding and letter tests, printf-style formatting into
 * std::wstring, trimming, UTF-8 conversion through winport, bounded copies into caller buffers,
 * and a choice between Polish and English strings. fold, equal_nocase and is_letter all go through
 * fold_char or the same locale, so they agree on which characters are the same letter. The session
 * language comes from a replaceable static std::function, and from the environment language while
 * none is set.
 */
#include "api/text.h"

#include "kanhost/host.h"
#include "winport/cp1250.h"
#include "winport/language.h"

#include <clocale>
#include <functional>
#include <cwctype>
#include <locale.h>
#include <vector>
#include <wchar.h>

namespace kanhost {
namespace {

// The locale is made on the first call under the language's one-time static initialisation and is
// never freed. It is null only if even "C" cannot be made; every caller then falls back to
// ASCII-only behaviour.
locale_t c_utf8_locale()
{
    static locale_t loc = [] {
        locale_t l = newlocale(LC_ALL_MASK, "C.UTF-8", locale_t(0));
        if (!l)
            l = newlocale(LC_ALL_MASK, "C", locale_t(0));
        return l;
    }();
    return loc;
}

} // namespace

// ASCII a to z are uppercased by subtracting 32 ('a' 0x61 gives 'A' 0x41) without touching the
// locale. Any other character goes through towupper_l and comes back unchanged when no locale
// exists.
wchar_t fold_char(wchar_t c)
{
    if (c < 0x80)
        return (c >= L'a' && c <= L'z') ? wchar_t(c - 32) : c;
    locale_t loc = c_utf8_locale();
    return loc ? wchar_t(towupper_l(wint_t(c), loc)) : c;
}

// Below 0x80 only A to Z and a to z count, so digits and punctuation are never letters. Above 0x80
// iswalpha_l decides, and the answer is false without a locale.
bool is_letter(wchar_t c)
{
    if (c < 0x80)
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    locale_t loc = c_utf8_locale();
    return loc && iswalpha_l(wint_t(c), loc);
}

std::wstring fold(std::wstring_view s)
{
    std::wstring out(s);
    for (auto& c : out)
        c = fold_char(c);
    return out;
}

// The lengths are compared first because folding maps one wchar_t to one wchar_t, so strings of
// different lengths can never match.
bool equal_nocase(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold_char(a[i]) != fold_char(b[i]))
            return false;
    return true;
}

// The calling thread is switched to the UTF-8 locale for the call and its previous thread locale
// is restored afterwards. A null format gives an empty string.
std::wstring vformat(const wchar_t* fmt, va_list args)
{
    if (!fmt)
        return {};
    locale_t loc = c_utf8_locale();
    locale_t old = loc ? uselocale(loc) : locale_t(0);
    // The buffer starts at 512 characters and grows fourfold on each failure: 512, 2048, 8192 and
    // so on.
    std::vector<wchar_t> buf(512);
    std::wstring out;
    for (;;) {
        va_list copy;
        // An attempt may consume the argument list, so each retry formats from a fresh copy.
        va_copy(copy, args);
        int n = vswprintf(buf.data(), buf.size(), fmt, copy);
        va_end(copy);
        if (n >= 0) {
            out.assign(buf.data(), size_t(n));
            break;
        }
        // vswprintf gives -1 both for a short buffer and for a bad format:
        // grow up to a bound, then give up with what the format itself says.
        if (buf.size() >= (1u << 22)) {
            // Once the buffer has reached 4M characters, the format string itself is returned
            // unformatted.
            out = fmt;
            break;
        }
        buf.resize(buf.size() * 4);
    }
    if (loc)
        uselocale(old);
    return out;
}

std::wstring format(const wchar_t* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::wstring s = vformat(fmt, ap);
    va_end(ap);
    return s;
}

// The test is std::iswspace under the thread's current locale, not the UTF-8 one. The result is a
// view into s and lives only as long as s's storage.
std::wstring_view trim(std::wstring_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::iswspace(wint_t(s[b])))
        ++b;
    while (e > b && std::iswspace(wint_t(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

std::wstring widen(std::string_view utf8) { return winport::utf8_to_wide(utf8); }
std::string narrow(std::wstring_view wide) { return winport::wide_to_utf8(wide); }

// Nothing is written for a null buffer or a zero size. Otherwise at most size-1 characters are
// written, then a terminator. Text of 5 characters into size 4 copies 3 and returns false; into
// size 6 it copies all 5 and returns true.
bool copy_out(std::wstring_view text, wchar_t* buf, size_t size)
{
    if (!buf || size == 0)
        return false;
    size_t n = text.size() < size ? text.size() : size - 1;
    text.copy(buf, n);
    buf[n] = 0;
    return n == text.size();
}

namespace {
// This is a function-local static, so it exists before any caller reaches it; it stays empty until
// set_session_language runs.
std::function<std::string()>& language_source()
{
    static std::function<std::string()> source;
    return source;
}
} // namespace

void set_session_language(std::function<std::string()> source) { language_source() = std::move(source); }

// "en", "en_GB" and "en-US" count as English. "eng" and "EN" do not, because the test is
// case-sensitive and the third character must be '_' or '-'.
bool english_session()
{
    const std::string language = language_source() ? language_source()() : winport::environment_language();
    return language.rfind("en", 0) == 0 && (language.size() == 2 || language[2] == '_' || language[2] == '-');
}

std::wstring in_session_language(const std::wstring& polish, const std::wstring& english)
{
    return english_session() ? english : polish;
}

} // namespace kanhost
