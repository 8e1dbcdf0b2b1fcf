/*
 * Matches text against the host's wildcard patterns. The constructor splits the pattern at
 * unescaped commas into alternatives, each with an optional leading ~ and a token list from
 * tokenize. match succeeds as soon as one alternative's result, flipped by its ~, is true. Literal
 * tokens and set ranges are stored folded through fold_char, and each text character is folded as
 * it is compared, so case is ignored the same way as in equal_nocase. wildcard_match parses and
 * matches in one call.
 */
#include "api/wildcard.h"

#include "api/text.h"

#include <cwctype>
#include <vector>

namespace kanhost {
namespace {

enum class Tok { Literal, Any, Star, Digit, Alpha, NonAlnum, Set };

struct Token {
    Tok kind = Tok::Literal;
    wchar_t ch = 0;
    bool negated = false;
    // Each range holds folded bounds, low first; a single character is stored as a range from
    // itself to itself.
    std::vector<std::pair<wchar_t, wchar_t>> ranges; // folded
};

bool is_alpha(wchar_t c) { return is_letter(c); }
bool is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Parses one alternative; i points after the alternative's end (its comma).
std::vector<Token> tokenize(std::wstring_view p, size_t& i)
{
    std::vector<Token> out;
    // A bare comma ends the alternative; "`," escapes it, because the backquote case takes the
    // next character, whatever it is.
    while (i < p.size() && p[i] != L',') {
        wchar_t c = p[i++];
        Token t;
        switch (c) {
        case L'?': t.kind = Tok::Any; break;
        case L'*': t.kind = Tok::Star; break;
        case L'#': t.kind = Tok::Digit; break;
        case L'@': t.kind = Tok::Alpha; break;
        case L'.': t.kind = Tok::NonAlnum; break;
        case L'`':
            // The character after a backquote is taken literally and folded. A backquote at the
            // very end matches a backquote.
            t.ch = i < p.size() ? fold_char(p[i++]) : L'`';
            break;
        case L'[': {
            size_t j = i;
            Token set;
            set.kind = Tok::Set;
            // "[~" negates the set.
            if (j < p.size() && p[j] == L'~') {
                set.negated = true;
                ++j;
            }
            bool closed = false;
            bool first = true;
            while (j < p.size()) {
                wchar_t a = p[j];
                // A ']' directly after "[" or "[~" is a member rather than the end, so "[]a]"
                // holds ']' and 'a'.
                if (a == L']' && !first) {
                    closed = true;
                    ++j;
                    break;
                }
                first = false;
                // Inside a set a backquote escapes the next character, so "[`-]" holds '-'.
                if (a == L'`' && j + 1 < p.size())
                    a = p[++j];
                ++j;
                wchar_t b = a;
                // "-" makes a range only when something other than ']' follows it. "[a-z]" is a
                // range, but "[a-]" holds 'a' and '-'.
                if (j + 1 < p.size() && p[j] == L'-' && p[j + 1] != L']') {
                    b = p[j + 1];
                    if (b == L'`' && j + 2 < p.size()) {
                        b = p[j + 2];
                        ++j;
                    }
                    j += 2;
                }
                wchar_t fa = fold_char(a), fb = fold_char(b);
                // Reversed ranges such as "z-a" are swapped, so they match the same as "a-z".
                if (fb < fa)
                    std::swap(fa, fb);
                set.ranges.emplace_back(fa, fb);
            }
            if (closed) {
                t = set;
                i = j;
            } else {
                // For an unclosed bracket, i is left just after the '[', so what follows it is
                // tokenized again as ordinary pattern.
                t.ch = L'['; // an unclosed bracket is an ordinary character
            }
            break;
        }
        default: t.ch = fold_char(c); break;
        }
        out.push_back(std::move(t));
    }
    if (i < p.size())
        ++i; // the comma
    return out;
}

bool token_matches(const Token& t, wchar_t c)
{
    switch (t.kind) {
    case Tok::Literal: return fold_char(c) == t.ch;
    case Tok::Any: return true;
    case Tok::Digit: return is_digit(c);
    case Tok::Alpha: return is_alpha(c);
    // Letters here include every alphabetic character is_letter accepts above ASCII, not only A to
    // Z.
    case Tok::NonAlnum: return !is_digit(c) && !is_alpha(c);
    case Tok::Set: {
        wchar_t f = fold_char(c);
        bool in = false;
        for (auto& r : t.ranges)
            if (f >= r.first && f <= r.second) {
                in = true;
                break;
            }
        // A negated set matches exactly the characters the plain set would reject.
        return in != t.negated;
    }
    case Tok::Star: return true;
    }
    return false;
}

// Every token but "*" takes exactly one character, so the classic
// backtrack-to-the-last-star walk is exact and linear in practice.
bool match_tokens(const std::vector<Token>& toks, std::wstring_view s)
{
    // When a token fails, the walk goes back to the token after the last star, and that star takes
    // one more character. Tracing "*b" against "aab": the star is noted at si 0, 'a' fails twice
    // and the star grows to cover "aa", then 'b' matches at si 2, and the match succeeds.
    size_t ti = 0, si = 0;
    size_t star_t = size_t(-1), star_s = 0;
    while (si < s.size()) {
        if (ti < toks.size() && toks[ti].kind == Tok::Star) {
            star_t = ti++;
            star_s = si;
        } else if (ti < toks.size() && token_matches(toks[ti], s[si])) {
            ++ti;
            ++si;
        } else if (star_t != size_t(-1)) {
            ti = star_t + 1;
            si = ++star_s;
        } else {
            return false;
        }
    }
    // Stars left at the end of the pattern match an empty rest.
    while (ti < toks.size() && toks[ti].kind == Tok::Star)
        ++ti;
    return ti == toks.size();
}

} // namespace

struct WildcardPattern::Alternative {
    bool negated = false;
    std::vector<Token> toks;
};

// The do-while always yields at least one alternative. An empty pattern becomes one with no
// tokens, which matches only empty text. A trailing comma adds no further alternative.
WildcardPattern::WildcardPattern(std::wstring_view pattern)
{
    size_t i = 0;
    do {
        Alternative a;
        // A ~ counts only at the start of an alternative. "~a*" matches every text that does not
        // begin with a or A; elsewhere ~ is a literal.
        if (i < pattern.size() && pattern[i] == L'~') {
            a.negated = true;
            ++i;
        }
        a.toks = tokenize(pattern, i);
        alts_.push_back(std::move(a));
    } while (i < pattern.size());
}

WildcardPattern::~WildcardPattern() = default;
WildcardPattern::WildcardPattern(WildcardPattern&&) noexcept = default;
WildcardPattern& WildcardPattern::operator=(WildcardPattern&&) noexcept = default;

bool WildcardPattern::match(std::wstring_view text) const
{
    for (const auto& a : alts_)
        if (match_tokens(a.toks, text) != a.negated)
            return true;
    return false;
}

bool wildcard_match(std::wstring_view pattern, std::wstring_view text)
{
    return WildcardPattern(pattern).match(text);
}

} // namespace kanhost
