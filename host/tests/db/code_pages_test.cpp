// Drawings in the code pages of the machines they were made on: every page
// ezdxf writes, and the pages of old drawings, in R12 and R2000 (whose texts
// are in the page $DWGCODEPAGE names), read and saved by the host and read
// back by ezdxf; lines that are not valid in the file's encoding read in
// the drawing's code page, and named once.
#include "support.h"

#include "winport/cp1250.h"

#include <algorithm>
#include <fstream>

using namespace dbtest;
using kanhost::Tag;

namespace {

// The line of the file's text on which `bytes` first stand.
std::int64_t line_of(const std::string& text, const std::string& bytes) {
    std::size_t at = text.find(bytes);
    EXPECT_NE(at, std::string::npos);
    return 1 + std::count(text.begin(), text.begin() + (long)at, '\n');
}

// The texts (group 1) of the model-space entities, in turn.
std::vector<std::wstring> texts(AcDbDatabase& db) {
    std::vector<std::wstring> out;
    for (const AcDbObjectId& id : db.modelSpaceEntities())
        if (const Tag* t = kanhost::find_tag(*db.recordTags(id), 1)) out.push_back(t->s);
    return out;
}

std::string drawing(const char* version, const char* page, const std::string& first, const std::string& second) {
    return "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\n" + std::string(version) + "\n  9\n$DWGCODEPAGE\n  3\n" +
           page + "\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n  0\nTEXT\n  8\n0\n 10\n0.0\n 20\n0.0\n 40\n1.0\n  1\n" +
           first + "\n  0\nTEXT\n  8\n0\n 10\n0.0\n 20\n2.0\n 40\n1.0\n  1\n" + second +
           "\n  0\nENDSEC\n  0\nEOF\n";
}

} // namespace

TEST(CodePages, EveryPageReadsAndSavesExactlyInR12AndR2000) {
    std::filesystem::path folder = temp_folder() / "code-pages";
    std::string out;
    ASSERT_EQ(run_python("code_pages.py", {"make", folder.string()}, out), 0) << out;
    std::ifstream cases(folder / "cases.txt");
    int count = 0;
    for (std::string name; std::getline(cases, name);) {
        SCOPED_TRACE(name);
        ++count;
        std::unique_ptr<AcDbDatabase> db = kanhost::load_dxf((folder / name).string());
        ASSERT_TRUE(db) << winport::wide_to_utf8(kanhost::last_error());
        EXPECT_EQ(db->readNotice(), L"") << "every byte of these files is valid in its page";
        ASSERT_TRUE(kanhost::save_dxf(*db, (folder / ("saved-" + name)).string()))
            << winport::wide_to_utf8(kanhost::last_error());
    }
    EXPECT_GT(count, 0);
    EXPECT_EQ(run_python("code_pages.py", {"check", folder.string()}, out), 0) << out;
}

TEST(CodePages, LinesNotValidInTheEncodingReadInTheCodePageAndAreNamedOnce) {
    const std::string lodz1250 = "\xA3\xF3" "d\x9F";               // Łódź in code page 1250
    const std::string wall932 = "\x95\xC7", stairs932 = "\x8A\x4B\x92\x69";  // 壁, 階段 in 932
    const std::string lodzUtf8 = "\xC5\x81\xC3\xB3" "d\xC5\xBA";
    struct Row {
        const char* what;
        std::string file;
        std::vector<std::wstring> texts;
        std::vector<std::string> invalid;  // the bytes of the lines the notice names
        const wchar_t* says;               // part of the notice
    };
    const std::vector<Row> rows = {
        {"R2018 with code page 1250 bytes", drawing("AC1032", "ANSI_1250", lodz1250, lodzUtf8),
         {L"Łódź", L"Łódź"}, {lodz1250}, L"not valid UTF-8"},
        {"R2018 with code page 932 bytes", drawing("AC1032", "ANSI_932", wall932 + " " + stairs932, "plain"),
         {L"壁 階段", L"plain"}, {wall932}, L"code page ANSI_932"},
        {"R2007 of several such lines", drawing("AC1021", "ANSI_1250", lodz1250, lodz1250 + "!"),
         {L"Łódź", L"Łódź!"}, {lodz1250, lodz1250 + "!"}, L"lines "},
        {"R2000 in 932 with a lead byte and no second", drawing("AC1015", "ANSI_932", "\x81", wall932),
         {L"\u0081", L"壁"}, {"\x81\n"}, L"no character for"},
        {"R12 in 1253 with a byte it leaves out", drawing("AC1009", "ANSI_1253", "\xAA" "A", "\xD4"),
         {L"\u00AA" L"A", L"Τ"}, {"\xAA"}, L"ANSI_1253"},
        {"R12 of an unknown page, as 1250", drawing("AC1009", "ANSI_77", lodz1250, "x"),
         {L"Łódź", L"x"}, {}, L""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<AcDbDatabase> db = kanhost::load_dxf_text(row.file);
        ASSERT_TRUE(db) << winport::wide_to_utf8(kanhost::last_error());
        EXPECT_EQ(texts(*db), row.texts);
        std::wstring notice = db->readNotice();
        EXPECT_NE(notice.find(row.says), std::wstring::npos) << winport::wide_to_utf8(notice);
        std::string lines;
        for (const std::string& bytes : row.invalid)
            lines += (lines.empty() ? "" : ", ") + std::to_string(line_of(row.file, "\n" + bytes) + 1);
        if (row.invalid.empty()) EXPECT_EQ(notice, L"");
        else EXPECT_NE(notice.find(winport::utf8_to_wide(lines + " ")), std::wstring::npos)
                 << winport::wide_to_utf8(notice) << " should name " << lines;
        // what was read is saved as the letters, in UTF-8
        std::string saved = kanhost::save_dxf_text(*db);
        for (const std::wstring& t : row.texts)
            EXPECT_NE(saved.find("\n" + winport::wide_to_utf8(t) + "\n"), std::string::npos) << winport::wide_to_utf8(t);
    }
}

// A paragraph text of many pieces is kept as one text (also when it is
// huge, held once): its letters of two and three bytes across the pieces'
// ends and its formatting codes come back as written, in R2000 (code page
// 1250, with \U+ escapes for what the page lacks) and in R2018.
TEST(LongTexts, PiecesOfAParagraphTextAreJoinedAndCutAgainBetweenLetters) {
    std::filesystem::path folder = temp_folder() / "long-texts";
    std::string out;
    ASSERT_EQ(run_python("long_texts.py", {"make", folder.string()}, out), 0) << out;
    for (const char* version : {"R2000", "R2018"}) {
        SCOPED_TRACE(version);
        std::string name = std::string("long-") + version + ".dxf";
        std::unique_ptr<AcDbDatabase> db = kanhost::load_dxf((folder / name).string());
        ASSERT_TRUE(db) << winport::wide_to_utf8(kanhost::last_error());
        std::vector<std::wstring> got = texts(*db);
        ASSERT_EQ(got.size(), 3u);
        std::wstring first;
        for (int k = 0; k < 60; ++k) first += L"Tekst wielowierszowy ";
        EXPECT_EQ(got[0], first);
        EXPECT_EQ(got[1].substr(0, 18), L"Ściana nośna żółć ");
        EXPECT_EQ(got[1].substr(got[1].size() - 8), L"壁 階段 テスト");
        EXPECT_EQ(got[2].substr(0, 27), L"{\\fArial|b1;Wymiar} 2.5 m\\P");
        ASSERT_TRUE(kanhost::save_dxf(*db, (folder / ("saved-" + name)).string()))
            << winport::wide_to_utf8(kanhost::last_error());
    }
    EXPECT_EQ(run_python("long_texts.py", {"check", folder.string()}, out), 0) << out;
}
