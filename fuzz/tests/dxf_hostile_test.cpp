// Drawings built to break a loader: cut short, not a drawing at all, nested
// without end. Each must fail with a message that names a line of the input,
// and touch nothing else (the working database stays as it was).
#include "kanhost/database.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::size_t line_count(const std::string& text)
{
    std::size_t n = 1;
    for (char c : text) n += c == '\n';
    return n;
}

// The numbers the message holds.
std::vector<std::size_t> numbers_in(const std::wstring& m)
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < m.size();) {
        if (!std::iswdigit(m[i])) {
            ++i;
            continue;
        }
        std::size_t n = 0;
        while (i < m.size() && std::iswdigit(m[i])) n = n * 10 + static_cast<std::size_t>(m[i++] - L'0');
        out.push_back(n);
    }
    return out;
}

// Loading fails, the message names a line in [lo, hi], and the working
// database keeps its records.
void expect_refused(const std::string& text, std::size_t lo, std::size_t hi)
{
    AcDbDatabase open_drawing;
    kanhost::set_working_database(&open_drawing);
    auto before = open_drawing.modelSpaceEntities().size();
    auto layers = open_drawing.tableRecords(L"LAYER").size();

    auto db = kanhost::load_dxf_text(text);
    EXPECT_EQ(db, nullptr);
    std::wstring message = kanhost::last_error();
    bool named = false;
    for (auto n : numbers_in(message)) named = named || (n >= lo && n <= hi);
    EXPECT_TRUE(named) << "message: '" << std::string(message.begin(), message.end())
                       << "', expected a line between " << lo << " and " << hi;

    EXPECT_EQ(kanhost::working_database(), &open_drawing);
    EXPECT_EQ(open_drawing.modelSpaceEntities().size(), before);
    EXPECT_EQ(open_drawing.tableRecords(L"LAYER").size(), layers);
    kanhost::set_working_database(nullptr);
}

std::string cut_at_line(const std::string& text, std::size_t lines)
{
    std::size_t at = 0;
    for (std::size_t n = 0; n < lines && at != std::string::npos; ++n) {
        at = text.find('\n', at);
        if (at != std::string::npos) ++at;
    }
    return at == std::string::npos ? text : text.substr(0, at);
}

} // namespace

TEST(DxfHostile, TruncatedDrawingNamesTheLastLine)
{
    // A real drawing cut after a group code (its value missing), near its
    // start, and in the middle of a line (a cut after a whole group: below).
    std::string full = read_file("corpus/dxf/ezdxf-R2000.dxf");
    ASSERT_FALSE(full.empty());
    std::size_t half = line_count(full) / 2;
    struct Cut {
        const char* what;
        std::size_t lines;
        const char* tail;
    } cuts[] = {
        {"after a group code", half | 1, ""},
        {"in the header", 7, ""},
        {"in the middle of a line", half, "SECT"},
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.lines) + " lines kept");
        std::string cut = cut_at_line(full, c.lines) + c.tail;
        std::size_t last = line_count(cut) - (cut.back() == '\n' ? 1 : 0);
        expect_refused(cut, last > 2 ? last - 1 : 1, last + 1);
    }
}

TEST(DxfHostile, TruncatedInsideATableNamesTheLastLine)
{
    std::string full = read_file("corpus/dxf/ezdxf-R2000.dxf");
    std::size_t keep = (line_count(full) / 2) & ~std::size_t(1);
    expect_refused(cut_at_line(full, keep), keep - 1, keep + 1);
}

TEST(DxfHostile, BinaryGarbageNamesALine)
{
    std::mt19937 rng(20261215);
    for (std::size_t size : {16u, 4096u, 65536u}) {
        SCOPED_TRACE("garbage of " + std::to_string(size) + " bytes");
        std::string junk(size, '\0');
        for (auto& c : junk) c = static_cast<char>(rng());
        expect_refused(junk, 1, line_count(junk));
    }
    // What a binary DXF starts with; this host reads ASCII drawings only.
    std::string binary_dxf = std::string("AutoCAD Binary DXF\r\n\x1a\0", 22) + std::string(200, '\x01');
    expect_refused(binary_dxf, 1, 2);
}

TEST(DxfHostile, DeeplyNestedGroupsNameALine)
{
    // Application groups ("{NAME" ... "}") opened 100 000 deep inside one
    // entity: a loader that recurses on them runs out of stack.
    std::string text = "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  5\n1F\n";
    for (int i = 0; i < 100000; ++i) text += "102\n{KANTEMOR\n";
    for (int i = 0; i < 100000; ++i) text += "102\n}\n";
    text += "  8\n0\n  0\nENDSEC\n  0\nEOF\n";
    expect_refused(text, 1, line_count(text));
}

TEST(DxfHostile, SectionsOpenedWithoutEndNameALine)
{
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "  0\nSECTION\n  2\nENTITIES\n";
    text += "  0\nEOF\n";
    expect_refused(text, 1, line_count(text));
}

TEST(DxfHostile, DeepDictionaryChainDoesNotCrash)
{
    // 100 000 dictionaries, each the only entry of the one before: valid in
    // form, so it may load; it must not exhaust the stack either way, and
    // what loads must save.
    std::string text = "  0\nSECTION\n  2\nOBJECTS\n";
    const int depth = 100000;
    for (int i = 0; i < depth; ++i) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "  0\nDICTIONARY\n  5\n%X\n330\n%X\n100\nAcDbDictionary\n  3\nD%d\n350\n%X\n",
                      0x100 + i, i == 0 ? 0 : 0x100 + i - 1, i, 0x100 + i + 1);
        text += buf;
    }
    text += "  0\nENDSEC\n  0\nEOF\n";
    auto db = kanhost::load_dxf_text(text);
    if (!db) {
        EXPECT_FALSE(numbers_in(kanhost::last_error()).empty());
        return;
    }
    EXPECT_FALSE(kanhost::save_dxf_text(*db).empty());
}
