// The reader of compiled catalogues and the translation of texts.
#include "mo_file.h"
#include "text.h"

#include <winport/cp1250.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

using namespace kandlg;

// Root-relative path of the English test catalogue; the Translation fixture points
// set_catalogue_dir at the same KANDLG_TEST_LOCALE root, so both tests read this one file.
const std::string test_mo = std::string(KANDLG_TEST_LOCALE) + "/en/LC_MESSAGES/default.mo";

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string, which
// the size assertion in the damaged-file test then stops.
std::string read_bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Overwrites four bytes at offset at; nothing checks bounds, so the caller must keep at + 4 within
// the string.
void put_word(std::string& bytes, std::size_t at, std::uint32_t value)
{
    std::memcpy(&bytes[at], &value, 4);  // msgfmt writes the host's byte order
}

// Reads four bytes at offset at in host order, the counterpart of put_word, with the same bounds
// rule.
std::uint32_t get_word(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, &bytes[at], 4);
    return value;
}

// Loads the real catalogue through load(), then checks the charset from its header entry and
// lookups by source text, including Polish letters in UTF-8.
TEST(MoFile, ReadsWhatMsgfmtWrote)
{
    MoFile mo;
    std::string error;
    ASSERT_TRUE(mo.load(test_mo, &error)) << error;
    EXPECT_EQ(mo.charset(), "UTF-8");
    ASSERT_NE(mo.find("Zamknij"), nullptr);
    EXPECT_EQ(*mo.find("Zamknij"), "Close");
    EXPECT_EQ(*mo.find("Lista obiektów"), "Object list");
    // The header entry is not a translation of the empty text, and an entry
    // without a translation is absent.
    EXPECT_EQ(mo.find(""), nullptr);
    EXPECT_EQ(mo.find("Brak tłumaczenia"), nullptr);
    // A text the catalogue never mentions is absent too, not just one with an empty translation.
    EXPECT_EQ(mo.find("Nie ma takiego"), nullptr);
}

// Every case damages a fresh copy of the good file in one place; parse must fail, say why, and
// keep no entry at all, so nothing is ever loaded half-way.
TEST(MoFile, DamagedFilesAreRefusedWhole)
{
    const std::string good = read_bytes(test_mo);
    // The header holds seven 32-bit words (28 bytes); the cases below poke the revision at 4, the
    // entry count at 8 and the id-table offset at 12.
    ASSERT_GT(good.size(), 28u);
    // Offset of the original-text table, whose entries are a length and an offset: ids is the
    // first entry's length, ids + 4 its offset, ids + 8 the second entry's length.
    const std::uint32_t ids = get_word(good, 12);
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    const Case cases[] = {
        {"empty file", [](std::string& b) { b.clear(); }},
        {"cut inside the header", [](std::string& b) { b.resize(20); }},
        {"bad magic number", [](std::string& b) { b[0] ^= 0x55; }},
        {"cut before the texts end", [](std::string& b) { b.resize(b.size() - 3); }},
        {"entry count beyond the file", [](std::string& b) { put_word(b, 8, 0x7fffffff); }},
        {"id table beyond the file",
         [](std::string& b) { put_word(b, 12, static_cast<std::uint32_t>(b.size())); }},
        {"string offset beyond the file",
         [&](std::string& b) { put_word(b, ids + 4, 0xfffffff0u); }},
        {"string length beyond the file",
         [&](std::string& b) { put_word(b, ids, 0xfffffff0u); }},
        {"string without its terminating zero",
         [&](std::string& b) { put_word(b, ids + 8, get_word(b, ids + 8) + 1); }},
        {"unknown revision", [](std::string& b) { put_word(b, 4, 0x00050000); }},
    };
    // SCOPED_TRACE names the case in any failure, since all cases share the same assertions.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Copied each time so one case's damage never carries into the next.
        std::string bytes = good;
        c.damage(bytes);
        MoFile mo;
        std::string error;
        EXPECT_FALSE(mo.parse(bytes, &error));
        EXPECT_FALSE(error.empty());
        // A refused file must also leave the object empty, not holding entries read before the
        // damage was found.
        EXPECT_EQ(mo.size(), 0u);
        EXPECT_EQ(mo.find("Zamknij"), nullptr);
    }
}

// Each test starts in English from the test catalogue; TearDown sets Polish back, whose texts come
// back unchanged, so tests after these see the default.
class Translation : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_catalogue_dir(KANDLG_TEST_LOCALE);
        use_language("en");
    }
    void TearDown() override { use_language("pl"); }
};

// The catalogue is UTF-8 while translate_text takes and returns code page 1250, so each case
// converts on the way in and back. Region and charset suffixes still find the "en" catalogue, "de"
// has none, and "../en" is not followed as a path, so those texts pass through unchanged.
TEST_F(Translation, TextsOfCodePage1250)
{
    struct Case {
        const char* language;
        const char* source;    // UTF-8 here, code page 1250 at the call
        const char* expected;
    };
    const Case cases[] = {
        {"en", "Lista obiektów", "Object list"},
        {"en", "Pokaż wymiar", "Show dimension"},
        {"en_GB", "Zamknij", "Close"},
        {"en_US.UTF-8", "Zamknij", "Close"},
        {"en", "Brak tłumaczenia", "Brak tłumaczenia"},
        {"en", "Nie ma takiego tekstu", "Nie ma takiego tekstu"},
        {"en", "", ""},
        {"en", "Dwie linie\r\ntekstu", "Two lines\r\nof text"},
        {"pl", "Zamknij", "Zamknij"},
        {"de", "Zamknij", "Zamknij"},
        {"../en", "Zamknij", "Zamknij"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + ": " + c.source);
        use_language(c.language);
        // current_language reports the name exactly as set, even where no catalogue matched it.
        EXPECT_EQ(current_language(), c.language);
        // Source literals are written in UTF-8 here and converted to code page 1250 at the call.
        std::string got = translate_text(winport::utf8_to_cp1250(c.source));
        EXPECT_EQ(winport::cp1250_to_utf8(got), c.expected);
    }
}

// tr takes a UTF-8 source literal and returns code page 1250 text; "Value" is plain ASCII and
// needs no conversion, while the Polish result does. A language switch takes effect at the very
// next call.
TEST_F(Translation, SourceLiteralsAndSwitchingAtRunTime)
{
    EXPECT_EQ(tr("Wartość"), "Value");
    use_language("pl");
    EXPECT_EQ(winport::cp1250_to_utf8(tr("Wartość")), "Wartość");
    use_language("en");
    EXPECT_EQ(tr("Wartość"), "Value");
    // A null text gives an empty result rather than a lookup.
    EXPECT_EQ(tr(nullptr), "");
}

} // namespace
