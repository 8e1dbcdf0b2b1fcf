/*
 * Checks the code page 1250 converters and case tables against fixed letter tables, the C
 * library's iconv converter and the Unicode case mapping of a C.UTF-8 locale. kLetters and
 * kUndefined are shared by several tests, and undefined_byte removes the bytes without a character
 * from loops over all 256 values. One test builds its expected result character by character from
 * iconv and then converts the whole concatenated text, showing that a long text converts as its
 * characters do alone. Tests needing the C.UTF-8 locale skip when it cannot be created.
 */
#include "winport/cp1250.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <iconv.h>
#include <locale.h>
#include <string>
#include <thread>
#include <vector>
#include <wctype.h>

using namespace winport;

namespace {

// Bytes the tests treat as having no character: they decode to U+FFFD and case mapping leaves them
// unchanged.
const unsigned char kUndefined[] = {0x81, 0x83, 0x88, 0x90, 0x98};

bool undefined_byte(unsigned char b)
{
    for (unsigned char u : kUndefined)
        if (u == b) return true;
    return false;
}

// One text in two encodings: the UTF-8 literal and the bytes it must convert to.
struct Letter {
    const char* utf8;
    const char* cp1250;
};

// Polish letters, both cases, and the punctuation that Polish texts use.
const Letter kLetters[] = {
    {"ą", "\xB9"}, {"ć", "\xE6"}, {"ę", "\xEA"}, {"ł", "\xB3"}, {"ń", "\xF1"},
    {"ó", "\xF3"}, {"ś", "\x9C"}, {"ź", "\x9F"}, {"ż", "\xBF"},
    {"Ą", "\xA5"}, {"Ć", "\xC6"}, {"Ę", "\xCA"}, {"Ł", "\xA3"}, {"Ń", "\xD1"},
    {"Ó", "\xD3"}, {"Ś", "\x8C"}, {"Ź", "\x8F"}, {"Ż", "\xAF"},
    {"€", "\x80"}, {"„", "\x84"}, {"”", "\x94"}, {"–", "\x96"}, {"—", "\x97"},
    {"§", "\xA7"}, {"°", "\xB0"}, {"ä", "\xE4"}, {"ß", "\xDF"}, {"÷", "\xF7"},
    {"Zażółć gęślą jaźń", "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1"},
    {"ZAŻÓŁĆ GĘŚLĄ JAŹŃ", "ZA\xAF\xD3\xA3\xC6 G\xCA\x8CL\xA5 JA\x8F\xD1"},
};

} // namespace

TEST(Cp1250, PolishLettersBothWays)
{
    // Each entry must give the same result through every path, UTF-8 and wide, and its wide form
    // must fit the code page.
    for (const auto& l : kLetters) {
        SCOPED_TRACE(l.utf8);
        EXPECT_EQ(utf8_to_cp1250(l.utf8), l.cp1250);
        EXPECT_EQ(cp1250_to_utf8(l.cp1250), l.utf8);
        std::wstring w = utf8_to_wide(l.utf8);
        EXPECT_EQ(wide_to_cp1250(w), l.cp1250);
        EXPECT_EQ(cp1250_to_wide(l.cp1250), w);
        EXPECT_EQ(wide_to_utf8(w), l.utf8);
        EXPECT_TRUE(fits_cp1250(w));
    }
    // Checks decoding on its own, so an error that encoding undoes cannot pass the round trips
    // above.
    EXPECT_EQ(utf8_to_wide("ł"), L"\u0142");
    EXPECT_EQ(utf8_to_wide(""), L"");
    EXPECT_EQ(cp1250_to_utf8(""), "");
}

TEST(Cp1250, EveryDefinedByteRoundTripsThroughOneCharacter)
{
    // Each defined byte must decode to exactly one character other than U+FFFD and encode back to
    // itself; bytes below 128 keep their value, as in ASCII.
    for (int b = 0; b < 256; ++b) {
        if (undefined_byte(static_cast<unsigned char>(b))) continue;
        std::string one(1, static_cast<char>(b));
        std::wstring w = cp1250_to_wide(one);
        ASSERT_EQ(w.size(), 1u) << b;
        if (b < 128) {
            EXPECT_EQ(w[0], static_cast<wchar_t>(b)) << b;
        }
        EXPECT_NE(w[0], L'\uFFFD') << b;
        EXPECT_EQ(wide_to_cp1250(w), one) << b;
        EXPECT_EQ(utf8_to_cp1250(cp1250_to_utf8(one)), one) << b;
    }
}

TEST(Cp1250, TheFiveUndefinedBytesBecomeTheReplacementCharacter)
{
    for (unsigned char b : kUndefined) {
        SCOPED_TRACE(static_cast<int>(b));
        // The letters on both sides show that one bad byte costs one character and does not
        // swallow its neighbours.
        std::string text = std::string("a") + static_cast<char>(b) + "b";
        EXPECT_EQ(cp1250_to_wide(text), L"a\uFFFDb");
        // The "b" is a separate literal so it is not read as a further hex digit of the escape
        // before it.
        EXPECT_EQ(cp1250_to_utf8(text), "a\xEF\xBF\xBD" "b");
    }
    EXPECT_EQ(cp1250_to_wide("\x81\x83\x88\x90\x98"), L"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD");
}

TEST(Cp1250, CharactersOutsideTheCodePageBecomeQuestionMarks)
{
    struct Case {
        const char* utf8;
        const char* cp1250;
    } cases[] = {
        {"日本", "??"},
        {"a日b", "a?b"},
        {"ñ", "?"},          // 0xF1 is ń, not ñ
        {"Ωmega", "?mega"},
        {"😀", "?"},         // outside the basic plane: one character, one "?"
        {"x\xEF\xBF\xBDy", "x?y"}, // the replacement character itself
        {"a\xFF" "b", "a?b"},     // invalid UTF-8
        {"\xC3", "?"},            // truncated sequence at the end
        {"\xC3(", "?("},
        {"\xE2\x82", "?"},
    };
    // Each unmappable character and each malformed or truncated sequence becomes exactly one "?",
    // never dropped.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(utf8_to_cp1250(c.utf8), c.cp1250);
    }
    // In a wide text a character past the basic plane is one "?", as is a lone surrogate.
    EXPECT_EQ(wide_to_cp1250(L"\U0001F600x"), "?x");
    EXPECT_EQ(wide_to_cp1250(std::wstring(1, static_cast<wchar_t>(0xD800))), "?");
    EXPECT_FALSE(fits_cp1250(L"日"));
    // U+FFFD has no byte here, so a text holding it does not fit.
    EXPECT_FALSE(fits_cp1250(L"\uFFFD"));
    EXPECT_TRUE(fits_cp1250(L"?"));
    EXPECT_TRUE(fits_cp1250(L""));
}

// Each character of the basic plane converts as the C library's own
// converter, given that character alone, converts it; and a text of many
// converts as its characters do one by one.
TEST(Cp1250, EveryCharacterOfTheBasicPlaneConvertsAsTheSystemConverterSaysAlone)
{
    iconv_t to = iconv_open("CP1250", "WCHAR_T");
    iconv_t from = iconv_open("WCHAR_T", "CP1250");
    ASSERT_NE(to, reinterpret_cast<iconv_t>(-1));
    ASSERT_NE(from, reinterpret_cast<iconv_t>(-1));
    // Converts one wide character with iconv from a reset state, so no shift state carries over
    // between calls; a refusal gives "?".
    auto alone_to = [&](wchar_t c) {
        char* in = reinterpret_cast<char*>(&c);
        size_t in_left = sizeof c;
        char out[8];
        char* o = out;
        size_t out_left = sizeof out;
        iconv(to, nullptr, nullptr, nullptr, nullptr);
        return iconv(to, &in, &in_left, &o, &out_left) == static_cast<size_t>(-1) ? std::string("?")
                                                                                  : std::string(out, o);
    };
    // Decodes one byte the same way, giving U+FFFD for a byte iconv refuses.
    auto alone_from = [&](char byte) {
        char* in = &byte;
        size_t in_left = 1;
        wchar_t w = 0;
        char* o = reinterpret_cast<char*>(&w);
        size_t out_left = sizeof w;
        iconv(from, nullptr, nullptr, nullptr, nullptr);
        return iconv(from, &in, &in_left, &o, &out_left) == static_cast<size_t>(-1) ? L'\uFFFD' : w;
    };
    std::wstring all;
    std::string expected;
    // Starts at 1, skipping the zero character; the break keeps one disagreement from being
    // reported for thousands of characters.
    for (std::uint32_t c = 1; c < 0x10000; ++c) {
        const wchar_t w = static_cast<wchar_t>(c);
        const std::string one = alone_to(w);
        // A character fits only if iconv gives one byte that decodes back to that same character.
        const bool fits = one.size() == 1 && alone_from(one[0]) == w;
        // written in place between two letters: the same bytes, or refused
        const std::wstring among = L"a" + std::wstring(1, w) + L"z";
        // One byte per wide character: the two letters and the character between them.
        char in_place[3] = {};
        const bool written = fitting_cp1250_into(among, in_place);
        // Four things must agree with iconv: the conversion, fits_cp1250, whether
        // fitting_cp1250_into accepted, and the bytes it wrote.
        if (wide_to_cp1250(std::wstring(1, w)) != one || fits_cp1250(std::wstring(1, w)) != fits ||
            written != fits || (fits && std::string(in_place, 3) != "a" + one + "z")) {
            ADD_FAILURE() << "U+" << std::hex << c;
            break;
        }
        all += w;
        expected += one;
    }
    // Because many characters do not fit, the whole text must be rejected by both fits_cp1250 and
    // fitting_cp1250_into.
    EXPECT_EQ(wide_to_cp1250(all), expected);
    EXPECT_FALSE(fits_cp1250(all));
    std::string all_in_place(all.size(), '\0');
    EXPECT_FALSE(fitting_cp1250_into(all, &all_in_place[0]));
    // Every byte, defined or not, must decode as iconv decodes it.
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        EXPECT_EQ(cp1250_to_wide(std::string(1, byte)), std::wstring(1, alone_from(byte))) << b;
    }
    iconv_close(to);
    iconv_close(from);
    // characters past the plane among others
    EXPECT_EQ(wide_to_cp1250(L"\u0142\U0001F600\u0105" + std::wstring(1, static_cast<wchar_t>(0x110000))),
              "\xB3?\xB9?");
    // Four bytes, room for each input below at one byte per wide character.
    char none[4];
    EXPECT_FALSE(fitting_cp1250_into(L"\u0142\U0001F600\u0105", none));
    EXPECT_FALSE(fitting_cp1250_into(std::wstring(1, static_cast<wchar_t>(0x110000)), none));
    EXPECT_TRUE(fitting_cp1250_into(L"", none));
}

TEST(Cp1250, BadInputToUtf8BecomesReplacementCharacters)
{
    EXPECT_EQ(utf8_to_wide("a\xFF" "b"), L"a\uFFFDb");
    EXPECT_EQ(utf8_to_wide("\xC3"), L"\uFFFD");
    // An encoded surrogate is refused byte by byte, giving three replacement characters.
    EXPECT_EQ(utf8_to_wide("\xED\xA0\x80"), L"\uFFFD\uFFFD\uFFFD"); // encoded surrogate
    // Lone surrogates and values past U+10FFFF cannot be UTF-8.
    EXPECT_EQ(wide_to_utf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
    // The character after a value past U+10FFFF is kept.
    EXPECT_EQ(wide_to_utf8(std::wstring(1, static_cast<wchar_t>(0x110000)) + L"z"), "\xEF\xBF\xBDz");
}

TEST(Cp1250, EmbeddedZerosAndLongTextsSurvive)
{
    // The length is given explicitly so the zero bytes stay inside the strings.
    std::string zeros("a\0\xB9\0", 4);
    EXPECT_EQ(cp1250_to_wide(zeros), std::wstring(L"a\0\u0105\0", 4));
    EXPECT_EQ(wide_to_cp1250(cp1250_to_wide(zeros)), zeros);

    std::string longer;
    // 7143 two-byte pieces and 42857 single letters, 57143 bytes in all.
    for (int i = 0; i < 50000; ++i) longer += (i % 7 == 0) ? "\xB3\xF3" : "x";
    EXPECT_EQ(utf8_to_cp1250(cp1250_to_utf8(longer)), longer);
    std::string unmappable;
    for (int i = 0; i < 20000; ++i) unmappable += "日";
    // Each of the 20000 three-byte characters must give one "?".
    EXPECT_EQ(utf8_to_cp1250(unmappable), std::string(20000, '?'));
}

TEST(Cp1250, ConversionsOnSeveralThreadsAtOnce)
{
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // Each thread starts at a different entry and counts into its own slot, so the threads
        // share no counter.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 2000; ++i) {
                const auto& l = kLetters[(i + t) % (sizeof kLetters / sizeof kLetters[0])];
                if (utf8_to_cp1250(l.utf8) != l.cp1250 || cp1250_to_utf8(l.cp1250) != l.utf8) ++failures[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

TEST(Cp1250Upper, PolishAndOtherLetters)
{
    struct Case {
        const char* lower;
        const char* upper;
    } cases[] = {
        {"ą", "Ą"}, {"ć", "Ć"}, {"ę", "Ę"}, {"ł", "Ł"}, {"ń", "Ń"}, {"ó", "Ó"}, {"ś", "Ś"},
        {"ź", "Ź"}, {"ż", "Ż"}, {"š", "Š"}, {"ť", "Ť"}, {"ž", "Ž"}, {"ľ", "Ľ"}, {"ş", "Ş"},
        {"ŕ", "Ŕ"}, {"ř", "Ř"}, {"ő", "Ő"}, {"ţ", "Ţ"},
        {"Ą", "Ą"}, {"Ł", "Ł"}, // already upper
        {"ß", "ß"}, {"÷", "÷"}, {"µ", "µ"}, {"˙", "˙"}, {"°", "°"}, {"1", "1"}, {"_", "_"},
        {"zażółć gęślą jaźń", "ZAŻÓŁĆ GĘŚLĄ JAŹŃ"},
        {"Wymiar: 2.5 m", "WYMIAR: 2.5 M"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lower);
        std::string lo = utf8_to_cp1250(c.lower), up = utf8_to_cp1250(c.upper);
        // A case whose letters the code page lacked would turn both sides into "?" and pass
        // without testing anything.
        ASSERT_EQ(lo.find('?'), std::string::npos);
        EXPECT_EQ(cp1250_upper(lo), up);
        // The single-byte function is compared only on one-byte cases.
        if (lo.size() == 1) {
            EXPECT_EQ(cp1250_toupper(static_cast<unsigned char>(lo[0])), static_cast<unsigned char>(up[0]));
        }
    }
    for (unsigned char b : kUndefined) EXPECT_EQ(cp1250_toupper(b), b);
}

// Cross-check of the whole table against the Unicode upper-case mapping: a
// letter changes exactly when its upper case is another code page 1250 letter.
TEST(Cp1250Upper, AgreesWithUnicodeForEveryByte)
{
    // A C.UTF-8 locale gives towupper_l Unicode case rules independent of the process locale.
    locale_t u = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (!u) GTEST_SKIP() << "no C.UTF-8 locale";
    for (int b = 0; b < 256; ++b) {
        unsigned char c = static_cast<unsigned char>(b);
        unsigned char expected = c;
        if (!undefined_byte(c)) {
            std::wstring w = cp1250_to_wide(std::string(1, static_cast<char>(c)));
            std::wstring upper(1, static_cast<wchar_t>(towupper_l(static_cast<wint_t>(w[0]), u)));
            // The byte changes only when the Unicode upper case differs and has a byte of its own;
            // otherwise it stays as it is.
            if (upper != w && fits_cp1250(upper)) expected = static_cast<unsigned char>(wide_to_cp1250(upper)[0]);
        }
        EXPECT_EQ(cp1250_toupper(c), expected) << "byte " << b;
    }
    freelocale(u);
}

TEST(Cp1250Lower, AgreesWithUnicodeForEveryByteAndUndoesUpper)
{
    locale_t u = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (!u) GTEST_SKIP() << "no C.UTF-8 locale";
    for (int b = 0; b < 256; ++b) {
        unsigned char c = static_cast<unsigned char>(b);
        unsigned char expected = c;
        if (!undefined_byte(c)) {
            std::wstring w = cp1250_to_wide(std::string(1, static_cast<char>(c)));
            std::wstring lower(1, static_cast<wchar_t>(towlower_l(static_cast<wint_t>(w[0]), u)));
            if (lower != w && fits_cp1250(lower)) expected = static_cast<unsigned char>(wide_to_cp1250(lower)[0]);
        }
        EXPECT_EQ(cp1250_tolower(c), expected) << "byte " << b;
        // Every byte that upper-casing changes must come back under lower-casing, making the two
        // tables inverses on those bytes.
        if (cp1250_toupper(c) != c) {
            EXPECT_EQ(cp1250_tolower(cp1250_toupper(c)), c) << "byte " << b;
        }
    }
    freelocale(u);
    EXPECT_EQ(cp1250_lower(utf8_to_cp1250("ZAŻÓŁĆ GĘŚLĄ JAŹŃ")), utf8_to_cp1250("zażółć gęślą jaźń"));
}

TEST(CaseInsensitiveEquality, CodePageAndWideTexts)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Łódź", "ŁÓDŹ", true}, {"szt.", "SZT.", true}, {"Insert", "INSERT", true}, {"", "", true},
        {"a", "b", false}, {"ab", "abc", false}, {"ß", "SS", false}, {"ę", "e", false}, {"ł", "l", false},
        {"Ź", "Ż", false},
    };
    // Equality maps letter to letter: "ß" never equals "SS", and a letter with a diacritic never
    // equals the plain one.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(cp1250_iequals(utf8_to_cp1250(c.a), utf8_to_cp1250(c.b)), c.equal);
        EXPECT_EQ(wide_iequals(utf8_to_wide(c.a), utf8_to_wide(c.b)), c.equal);
    }
    // wide_iequals also folds letters that have no byte in the code page.
    EXPECT_TRUE(wide_iequals(L"ñandú", L"ÑANDÚ")); // beyond code page 1250
    EXPECT_FALSE(wide_iequals(L"日", L"本"));
    EXPECT_EQ(wide_upper(L"zażółć ñ 1"), L"ZAŻÓŁĆ Ñ 1");
}
