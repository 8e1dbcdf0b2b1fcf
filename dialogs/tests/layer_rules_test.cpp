// The rules the layer dialogs, the plug-in and the host share: layer names,
// colour indices and the unit multiplier.
#include <kandlg/layer_names.h>
#include <kandlg/settings_rules.h>

#include <winport/cp1250.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using kan_layers::LayerNameFault;

// Builds UTF-16 from a wide string, splitting code points above the basic plane into surrogate
// pairs. For example, U+1F600 leaves 0xF600, which gives 0xD83D then 0xDE00. Where wchar_t is
// already 16 bits, every unit is below 0x10000 and is copied unchanged.
std::u16string utf16(const std::wstring& w)
{
    std::u16string out;
    for (wchar_t c : w) {
        char32_t u = static_cast<char32_t>(c);
        if (u >= 0x10000) {
            u -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (u >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (u & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(u));
        }
    }
    return out;
}

TEST(LayerNames, FaultsAlikeInEveryEncoding)
{
    struct Case {
        const char* prefix;
        std::string name;  // UTF-8
        LayerNameFault fault;
    };
    // The limit counts prefix and name together: the 9-character prefix plus 246 is 255 and
    // passes, while 247 makes 256 and is too long.
    const Case cases[] = {
        {"pmrlyrp.", "ściana zewnętrzna", LayerNameFault::none},
        {"pmrlyrp.", "Łódź-2 (parter) #1 & [a]{b}", LayerNameFault::none},
        {"pmrlyrp.", "", LayerNameFault::empty},
        {"", "a,b", LayerNameFault::forbidden_character},
        {"", "a<b", LayerNameFault::forbidden_character},
        {"", "a>b", LayerNameFault::forbidden_character},
        {"", "a/b", LayerNameFault::forbidden_character},
        {"", "a\\b", LayerNameFault::forbidden_character},
        {"", "a\"b", LayerNameFault::forbidden_character},
        {"", "a:b", LayerNameFault::forbidden_character},
        {"", "a;b", LayerNameFault::forbidden_character},
        {"", "a?b", LayerNameFault::forbidden_character},
        {"", "a*b", LayerNameFault::forbidden_character},
        {"", "a|b", LayerNameFault::forbidden_character},
        {"", "a=b", LayerNameFault::forbidden_character},
        {"", "a`b", LayerNameFault::forbidden_character},
        {"", "a\tb", LayerNameFault::control_character},
        {"", "a\nb", LayerNameFault::control_character},
        {"", "a\x7f" "b", LayerNameFault::control_character},
        {"pmrlyrpl.", std::string(246, 'x'), LayerNameFault::none},  // 255 in all
        {"pmrlyrpl.", std::string(247, 'x'), LayerNameFault::too_long},
        // Characters, not bytes, count: 246 Polish letters are 492 UTF-8 bytes.
        {"pmrlyrpl.", [] { std::string s; for (int i = 0; i < 246; ++i) s += "ż"; return s; }(),
         LayerNameFault::none},
        {"", std::string(255, 'x'), LayerNameFault::none},
        {"", std::string(256, 'x'), LayerNameFault::too_long},
    };
    // Each case is checked through the code page 1250, wide and UTF-16 overloads, and all three
    // must give the same fault.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("[") + c.prefix + "][" + c.name + "]");
        const std::string cp_prefix = winport::utf8_to_cp1250(c.prefix);
        const std::string cp_name = winport::utf8_to_cp1250(c.name);
        // Without this, a name code page 1250 cannot hold would reach the narrow overload changed,
        // and the three checks would not compare the same text.
        ASSERT_EQ(winport::cp1250_to_utf8(cp_name), c.name) << "the case must fit code page 1250";
        const std::wstring w_prefix = winport::utf8_to_wide(c.prefix);
        const std::wstring w_name = winport::utf8_to_wide(c.name);
        EXPECT_EQ(kan_layers::layer_name_fault(std::string_view(cp_prefix), cp_name), c.fault);
        EXPECT_EQ(kan_layers::layer_name_fault(std::wstring_view(w_prefix), w_name), c.fault);
        EXPECT_EQ(kan_layers::layer_name_fault(std::u16string_view(utf16(w_prefix)),
                                               utf16(w_name)),
                  c.fault);
    }
}

TEST(LayerNames, WhatCodePage1250AndUtf16CannotName)
{
    // Bytes that code page 1250 leaves undefined, and a lone surrogate.
    for (char undefined : {'\x81', '\x83', '\x88', '\x90', '\x98'}) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(undefined)));
        // Bytes left undefined in the code page are reported as control characters rather than let
        // through.
        EXPECT_EQ(kan_layers::layer_name_fault(std::string_view(""), std::string("a") + undefined),
                  LayerNameFault::control_character);
    }
    EXPECT_EQ(kan_layers::layer_name_fault(std::u16string_view(), std::u16string(u"a\xD800")),
              LayerNameFault::control_character);
    // C1 controls, which code page 1250 cannot even hold.
    EXPECT_EQ(kan_layers::layer_name_fault(std::wstring_view(), std::wstring(L"a\u0085b")),
              LayerNameFault::control_character);
    // A character outside the basic plane counts once in UTF-16 too.
    std::u16string name(253, u'x');
    name += u"\U0001F600";
    EXPECT_EQ(kan_layers::layer_name_fault(std::u16string_view(u"p"), name),
              LayerNameFault::none);
    name += u"x";
    EXPECT_EQ(kan_layers::layer_name_fault(std::u16string_view(u"p"), name),
              LayerNameFault::too_long);
}

// Case folding covers Polish and Latin-1 letters only. Č and Ť, though code page 1250 holds them,
// must match exactly.
TEST(LayerNames, SameLayerByTheHostsCaseFolding)
{
    struct Case {
        const char* a;  // UTF-8
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"Ściana", "ściana", true},
        {"ŚCIANA", "ściana", true},
        {"ŁÓDŹ ĄĘĆŃŻ", "łódź ąęćńż", true},
        {"Ábc ÉÜ", "ábc éü", true},    // Latin-1 letters fold
        {"Čapek", "čapek", false},      // other letters must match exactly
        {"Ťa", "ťa", false},
        {"abc", "abd", false},
        {"abc", "abc ", false},
        {"", "", true},
        {"a", "", false},
        {"ß", "ß", true},
        {"×", "÷", false},              // U+00D7 and U+00F7 are no letters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        const std::string x = winport::utf8_to_cp1250(c.a), y = winport::utf8_to_cp1250(c.b);
        const std::wstring wx = winport::utf8_to_wide(c.a), wy = winport::utf8_to_wide(c.b);
        EXPECT_EQ(kan_layers::layer_names_equal(std::string_view(x), y), c.same);
        EXPECT_EQ(kan_layers::layer_names_equal(std::wstring_view(wx), wy), c.same);
        EXPECT_EQ(kan_layers::layer_names_equal(std::u16string_view(utf16(wx)), utf16(wy)),
                  c.same);
        // The comparison is repeated with the arguments swapped, so it must give the same answer
        // either way round.
        EXPECT_EQ(kan_layers::layer_names_equal(std::string_view(y), x), c.same);
    }
}

TEST(ColourRules, IndicesPaletteAndLayerColours)
{
    // Each entry has a full top byte over a grey made of i in all three colour bytes. For example,
    // entry 255 is 0xFFFFFFFF.
    std::uint32_t palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x010101);

    struct Index {
        long long index;
        bool valid;
    };
    // Only 0 to 255 is valid. 1<<32 must not be taken as 0 by cutting it down to 32 bits, and a
    // negative index is refused.
    const Index indices[] = {{0, true}, {1, true}, {255, true}, {256, false},
                             {-1, false}, {1LL << 32, false}, {-(1LL << 40), false}};
    for (const Index& c : indices) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(kan_settings::colour_index_valid(c.index), c.valid);
        auto rgb = kan_settings::palette_rgb(palette, c.index);
        EXPECT_EQ(rgb.has_value(), c.valid);
        if (rgb) {  // only the colour bits of the entry
            // The top byte is dropped: index 255 gives 0x00FFFFFF, not the stored 0xFFFFFFFF.
            EXPECT_EQ(*rgb, static_cast<std::uint32_t>(c.index * 0x010101));
        }
        // With no palette there is never a colour, whatever the index.
        EXPECT_FALSE(kan_settings::palette_rgb(nullptr, c.index));
    }

    struct Group62 {
        long long stored;
        std::optional<int> colour;
        bool off;
    };
    // A negative stored value marks the layer off and its magnitude is the colour. 0 is colour 0
    // and on. Values beyond 255 either way give no colour, while the sign still decides off; this
    // includes the int minimum, whose magnitude does not fit an int.
    const Group62 layers[] = {
        {7, 7, false},     {-7, 7, true},     {1, 1, false},  {-1, 1, true},
        {255, 255, false}, {-255, 255, true}, {0, 0, false},  {256, std::nullopt, false},
        {-256, std::nullopt, true},           {std::numeric_limits<int>::min(), std::nullopt, true},
    };
    for (const Group62& c : layers) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(kan_settings::layer_colour_index(c.stored), c.colour);
        EXPECT_EQ(kan_settings::layer_is_off(c.stored), c.off);
    }
}

TEST(ColourRules, UnitMultiplierOnlyFromLengthsAboveZero)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double real, drawing;
        std::optional<double> multiplier;
    };
    // The multiplier is real over drawing, as in 5/2.5 = 2 or 1/1000 = 0.001. Either length zero,
    // negative, infinite or NaN gives none.
    const Case cases[] = {
        {5, 2.5, 2.0},         {1, 1, 1.0},          {1, 1000, 0.001},
        {0, 1, std::nullopt},  {1, 0, std::nullopt}, {-2, 1, std::nullopt},
        {1, -2, std::nullopt}, {inf, 1, std::nullopt}, {1, inf, std::nullopt},
        {nan, 1, std::nullopt}, {1, nan, std::nullopt},
        {1e308, 1e-308, std::nullopt},  // the quotient itself overflows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.real) + " / " + std::to_string(c.drawing));
        EXPECT_EQ(kan_settings::unit_multiplier(c.real, c.drawing), c.multiplier);
    }
}

} // namespace
