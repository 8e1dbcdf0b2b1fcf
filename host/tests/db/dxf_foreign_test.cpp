// Drawings other programs write, with their habits: comments, names where
// references belong, group codes with blanks in front, no handle seed,
// empty texts, names in a Windows code page. Each small file beside the
// tests (fixtures/foreign) loads, saves and reads back in ezdxf with the
// same entities, blocks and layers and a clean audit.
#include "support.h"

#include "winport/cp1250.h"

#include <fstream>
#include <functional>

using namespace dbtest;
using kanhost::Tag;

namespace {

std::string fixture(const char* name) { return std::string("tests/db/fixtures/foreign/") + name; }

const Tag* header_value(AcDbDatabase& db, const wchar_t* name) {
    const kanhost::Tags* v = db.headerVariable(name);
    return v && !v->empty() ? &v->front() : nullptr;
}

// The text of the first group 1 of the entity with the handle.
std::wstring text_of(AcDbDatabase& db, kanhost::Handle h) {
    const kanhost::Tags* t = db.recordTags(db.idOfHandle(h));
    const Tag* one = t ? kanhost::find_tag(*t, 1) : nullptr;
    return one ? one->s : L"<none>";
}

bool has_group(const std::string& saved, const std::string& code, const std::string& value) {
    return saved.find("\n" + code + "\n" + value + "\n") != std::string::npos;
}

std::string layer_names(AcDbDatabase& db) {
    std::string out;
    for (const AcDbObjectId& id : db.tableRecords(L"LAYER")) {
        const Tag* n = kanhost::find_tag(*db.recordTags(id), 2);
        out += winport::wide_to_utf8(n ? n->s : L"?") + ";";
    }
    return ";" + out;
}

} // namespace

TEST(ForeignDrawings, EachHabitLoadsSavesAndReadsBackInEzdxf) {
    struct Row {
        const char* file;
        // what this file's habit must come to, on the loaded drawing and the saved text
        std::function<void(AcDbDatabase&, const std::string& saved)> check;
    };
    const std::vector<Row> rows = {
        {"comments.dxf", [](AcDbDatabase& db, const std::string& saved) {
             EXPECT_EQ(db.modelSpaceEntities().size(), 3u);
             EXPECT_EQ(db.blockEntities(db.blockRecordId(L"okno")).size(), 1u);
             EXPECT_EQ(saved.find("999\n"), std::string::npos) << "a comment was written back";
             // the comment between the x and the y of a point splits nothing
             const kanhost::Tags* line = db.recordTags(db.idOfHandle(0x32));
             ASSERT_TRUE(line);
             const Tag* end = kanhost::find_tag(*line, 11);
             ASSERT_TRUE(end);
             EXPECT_EQ(end->r[1], 1.5);
         }},
        {"name-pointer.dxf", [](AcDbDatabase& db, const std::string& saved) {
             EXPECT_TRUE(has_group(saved, "340", "Standard")) << "the dimension style's text style by name";
             EXPECT_TRUE(has_group(saved, "347", "Global")) << "the line's material by name";
             EXPECT_EQ(db.modelSpaceEntities().size(), 3u);
             // followed, the name is a null reference; given back, it stays
             kanhost::set_working_database(&db);
             ads_name line;
             ASSERT_EQ(acdbHandEnt(L"40", line), RTNORM);
             Chain c(acdbEntGet(line));
             const resbuf* material = c.find(347);
             ASSERT_TRUE(material);
             EXPECT_EQ(material->resval.rlname[0], 0);
             EXPECT_EQ(material->resval.rlname[1], 0);
             EXPECT_EQ(acdbEntMod(c.rb), RTNORM) << winport::wide_to_utf8(kanhost::last_error());
             EXPECT_TRUE(has_group(kanhost::save_dxf_text(db), "347", "Global"));
             kanhost::set_working_database(nullptr);
         }},
        {"blank-codes.dxf", [](AcDbDatabase& db, const std::string&) {
             // the same drawing as the commented one, but for its comments
             std::unique_ptr<AcDbDatabase> same = kanhost::load_dxf(fixture("comments.dxf"));
             ASSERT_TRUE(same);
             EXPECT_EQ(dump(db), dump(*same));
         }},
        {"no-handseed.dxf", [](AcDbDatabase& db, const std::string& saved) {
             const std::string group = "$HANDSEED\n  5\n";
             std::size_t at = saved.find(group);
             ASSERT_NE(at, std::string::npos);
             at += group.size();
             std::string seed = saved.substr(at, saved.find('\n', at) - at);
             EXPECT_GT(kanhost::parse_handle(winport::utf8_to_wide(seed)), 0x42u)
                 << seed << ": the seed must lie above every handle of the file";
             kanhost::set_working_database(&db);
             ads_point a = {0, 0, 0}, b = {1, 1, 0};
             resbuf* rb = acutBuildList(RTDXF0, L"LINE", 10, a, 11, b, 0);
             EXPECT_EQ(acdbEntMake(rb), RTNORM);
             acutRelRb(rb);
             ads_name made;
             ASSERT_EQ(acdbEntLast(made), RTNORM);
             Chain c(acdbEntGet(made));
             kanhost::Handle h = kanhost::parse_handle(c.text(5));
             EXPECT_GT(h, 0x42u);
             kanhost::set_working_database(nullptr);
         }},
        {"empty-strings.dxf", [](AcDbDatabase& db, const std::string&) {
             EXPECT_EQ(text_of(db, 0x43), L"");
             const Tag* menu = header_value(db, L"$MENU");
             ASSERT_TRUE(menu);
             EXPECT_EQ(menu->s, L"");
             const kanhost::Tags* attdef = db.recordTags(db.idOfHandle(0x34));
             ASSERT_TRUE(attdef);
             const Tag* prompt = kanhost::find_tag(*attdef, 3);
             ASSERT_TRUE(prompt);
             EXPECT_EQ(prompt->s, L"");
         }},
        {"ansi-1250.dxf", [](AcDbDatabase& db, const std::string&) {
             EXPECT_NE(layer_names(db).find(";Ściany;"), std::string::npos) << layer_names(db);
             EXPECT_EQ(text_of(db, 0x43), L"Zażółć gęślą jaźń – „cudzysłów”");
         }},
        {"ansi-1252.dxf", [](AcDbDatabase& db, const std::string&) {
             EXPECT_NE(layer_names(db).find(";Café;"), std::string::npos) << layer_names(db);
             EXPECT_EQ(text_of(db, 0x43), L"€ 12 – „Plan” Œuvre");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        std::unique_ptr<AcDbDatabase> db = kanhost::load_dxf(fixture(row.file));
        ASSERT_TRUE(db) << winport::wide_to_utf8(kanhost::last_error());
        std::filesystem::path saved = temp_folder() / (std::string("foreign-") + row.file);
        ASSERT_TRUE(kanhost::save_dxf(*db, saved.string())) << winport::wide_to_utf8(kanhost::last_error());
        std::string out;
        EXPECT_EQ(run_python("check_saved.py", {fixture(row.file), saved.string(), "--foreign"}, out), 0) << out;
        row.check(*db, read_file(saved));
    }
}

namespace {

// An R12 file as another library's R12 writer makes it: block records
// without handles in the tables, and the layouts of R2000 in an OBJECTS
// section, linked (330 of AcDbLayout) to the handles those records would
// have had (1B, 1F, 23), which the file never gives.
std::string r12_with_layouts(bool secondPaperSpace) {
    std::string records = dxf({"  0", "BLOCK_RECORD", "  2", "*Model_Space", "  0", "BLOCK_RECORD", "  2",
                               "*Paper_Space", "  0", "BLOCK_RECORD", "  2", "okno"});
    std::string blocks;
    for (const char* name : {"*Model_Space", "*Paper_Space", "*Paper_Space0"}) {
        if (!secondPaperSpace && std::string(name) == "*Paper_Space0") continue;
        blocks += dxf({"  0", "BLOCK", "  8", "0", "  2", name, " 70", "0", " 10", "0.0", " 20", "0.0", " 30", "0.0",
                       "  3", name, "  1", "", "  0", "ENDBLK", "  8", "0"});
    }
    if (secondPaperSpace) records += dxf({"  0", "BLOCK_RECORD", "  2", "*Paper_Space0"});
    auto layout = [](const char* handle, const char* name, const char* tab, const char* record) {
        return dxf({"  0", "LAYOUT", "  5", handle, "102", "{ACAD_REACTORS", "330", "1A", "102", "}", "330", "1A",
                    "100", "AcDbPlotSettings", "  1", "", "  2", "none_device", "  4", "", "  6", "", " 40", "0.0",
                    " 41", "0.0", " 42", "0.0", " 43", "0.0", " 70", "688", " 72", "0", " 73", "0", " 74", "5",
                    "  7", "", " 75", "16", "147", "1.0", "100", "AcDbLayout", "  1", name, " 70", "1", " 71", tab,
                    " 10", "0.0", " 20", "0.0", " 11", "12.0", " 21", "9.0", " 76", "0", "330", record});
    };
    return dxf({"  0", "SECTION", "  2", "HEADER", "  9", "$ACADVER", "  1", "AC1009", "  0", "ENDSEC", "  0",
                "SECTION", "  2", "TABLES", "  0", "TABLE", "  2", "LAYER", " 70", "1", "  0", "LAYER", "  2", "0",
                " 70", "0", " 62", "7", "  6", "CONTINUOUS", "  0", "ENDTAB", "  0", "TABLE", "  2", "BLOCK_RECORD",
                " 70", "3"}) +
           records + dxf({"  0", "ENDTAB", "  0", "ENDSEC", "  0", "SECTION", "  2", "BLOCKS"}) + blocks +
           dxf({"  0", "BLOCK", "  8", "0", "  2", "okno", " 70", "0", " 10", "0.0", " 20", "0.0", " 30", "0.0",
                "  3", "okno", "  1", "", "  0", "LINE", "  8", "0", " 10", "0.0", " 20", "0.0", " 11", "1.0", " 21",
                "1.0", "  0", "ENDBLK", "  8", "0", "  0", "ENDSEC", "  0", "SECTION", "  2", "ENTITIES", "  0",
                "LINE", "  8", "0", " 10", "0.0", " 20", "0.0", " 11", "10.0", " 21", "5.0", "  0", "INSERT", "  8",
                "0", "  2", "okno", " 10", "3.0", " 20", "3.0", "  0", "TEXT", "  8", "0", " 67", "1", " 10", "1.0",
                " 20", "1.0", " 40", "0.5", "  1", "Arkusz", "  0", "ENDSEC", "  0", "SECTION", "  2", "OBJECTS",
                "  0", "DICTIONARY", "  5", "C", "330", "0", "100", "AcDbDictionary", "281", "1", "  3",
                "ACAD_GROUP", "350", "D", "  3", "ACAD_LAYOUT", "350", "1A", "  0", "DICTIONARY", "  5", "D", "102",
                "{ACAD_REACTORS", "330", "C", "102", "}", "330", "C", "100", "AcDbDictionary", "281", "1", "  0",
                "DICTIONARY", "  5", "1A", "102", "{ACAD_REACTORS", "330", "C", "102", "}", "330", "C", "100",
                "AcDbDictionary", "281", "1", "  3", "Layout1", "350", "1E", "  3", "Layout2", "350", "26", "  3",
                "Model", "350", "22"}) +
           layout("1E", "Layout1", "1", "1B") + layout("22", "Model", "0", "1F") + layout("26", "Layout2", "2", "23") +
           dxf({"  0", "ENDSEC", "  0", "EOF"});
}

} // namespace

TEST(ForeignDrawings, R12FileWithTheLayoutsOfR2000SavesEachLinkedToItsBlockRecord) {
    struct Row {
        const char* what;
        bool secondPaperSpace;
        const char* layouts;  // what ezdxf finds in the saved file, in tab order
    };
    const std::vector<Row> rows = {
        {"a paper space for every layout", true,
         R"([["Model", "*Model_Space"], ["Layout1", "*Paper_Space"], ["Layout2", "*Paper_Space0"]])"},
        // the layout without a drawing of its own goes
        {"one paper space for two layouts", false, R"([["Model", "*Model_Space"], ["Layout1", "*Paper_Space"]])"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string name = std::string("r12-layouts-") + (row.secondPaperSpace ? "2" : "1");
        std::filesystem::path original = temp_folder() / (name + ".dxf"), saved = temp_folder() / (name + "-saved.dxf"),
                              expect = temp_folder() / (name + ".json");
        std::ofstream(original, std::ios::binary) << r12_with_layouts(row.secondPaperSpace);
        std::unique_ptr<AcDbDatabase> db = kanhost::load_dxf(original.string());
        ASSERT_TRUE(db) << winport::wide_to_utf8(kanhost::last_error());
        ASSERT_TRUE(kanhost::save_dxf(*db, saved.string())) << winport::wide_to_utf8(kanhost::last_error());
        std::ofstream(expect) << R"({"layouts": )" << row.layouts
                              << R"(, "modelspace": ["LINE", "INSERT"], "blocks": {"okno": ["LINE"], "*Paper_Space": ["TEXT"]}})";
        std::string out;
        EXPECT_EQ(run_python("check_saved.py", {"-", saved.string(), expect.string()}, out), 0) << out;
    }
}

TEST(ForeignDrawings, R12DimensionStylesStandardArrowsWithoutBlocksSaveAsPointersToTheirBlocks) {
    // DIMBLK, DIMBLK1, DIMBLK2 of each style, named as files before R2000 do
    // (with or without the "_" of the block, in any case); the drawing has
    // only the block of one of the user's
    struct Row {
        const char* style;
        const char* arrows[3];
    };
    const std::vector<Row> rows = {
        {"architekt", {"_ARCHTICK", "_OBLIQUE", "_DOT"}},
        {"otwarte", {"NONE", "OPEN", "SMALL"}},
        {"mieszane", {"", "_ClosedBlank", "Integral"}},
        {"reszta", {"archtick", "DATUMFILLED", "_BOXFILLED"}},
        {"inne", {"ORIGIN2", "OPEN30", "CLOSEDFILLED"}},
        {"wlasny", {"grot", "dotblank", "_Open90"}},
    };
    std::string styles;
    for (const Row& row : rows) {
        styles += dxf({"  0", "DIMSTYLE", "  2", row.style, " 70", "0", " 41", "2.5", "173", "1"});
        for (int k = 0; k < 3; ++k) styles += dxf({k == 0 ? "  5" : k == 1 ? "  6" : "  7", row.arrows[k]});
    }
    std::string text =
        dxf({"  0", "SECTION", "  2", "HEADER", "  9", "$ACADVER", "  1", "AC1009", "  0", "ENDSEC", "  0", "SECTION",
             "  2", "TABLES", "  0", "TABLE", "  2", "LAYER", " 70", "1", "  0", "LAYER", "  2", "0", " 70", "0", " 62",
             "7", "  6", "CONTINUOUS", "  0", "ENDTAB", "  0", "TABLE", "  2", "DIMSTYLE", " 70", "6"}) +
        styles +
        dxf({"  0", "ENDTAB", "  0", "ENDSEC", "  0", "SECTION", "  2", "BLOCKS", "  0", "BLOCK", "  8", "0", "  2",
             "grot", " 70", "0", " 10", "0.0", " 20", "0.0", " 30", "0.0", "  3", "grot", "  1", "", "  0", "LINE",
             "  8", "0", " 10", "0.0", " 20", "0.0", " 11", "-1.0", " 21", "0.25", "  0", "ENDBLK", "  8", "0", "  0",
             "ENDSEC", "  0", "SECTION", "  2", "ENTITIES", "  0", "LINE", "  8", "0", " 10", "0.0", " 20", "0.0",
             " 11", "10.0", " 21", "5.0", "  0", "ENDSEC", "  0", "EOF"});
    std::filesystem::path original = temp_folder() / "r12-arrows.dxf", saved = temp_folder() / "r12-arrows-saved.dxf";
    std::ofstream(original, std::ios::binary) << text;
    std::unique_ptr<AcDbDatabase> db = kanhost::load_dxf(original.string());
    ASSERT_TRUE(db) << winport::wide_to_utf8(kanhost::last_error());
    ASSERT_TRUE(kanhost::save_dxf(*db, saved.string())) << winport::wide_to_utf8(kanhost::last_error());
    // ezdxf reads the same arrows in every style, each a pointer at its block
    std::string out;
    EXPECT_EQ(run_python("check_sheet.py", {original.string(), saved.string()}, out), 0) << out;
    // an arrow two styles name has one block
    std::string written = read_file(saved);
    std::size_t first = written.find("\n_ArchTick\n");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(written.find("\n  2\n_ArchTick\n", written.find("\nBLOCK_RECORD\n") + 1),
              written.rfind("\n  2\n_ArchTick\n", written.find("\nENDTAB\n", written.find("\nBLOCK_RECORD\n"))));
}

// What other programs leave after the group 0 EOF (a DOS Ctrl-Z, NUL
// padding, blank lines, a second EOF, text) is no part of the drawing and
// is ignored, named once when it is not blank; lines ended by CR LF or by
// CR alone read as LF ones do. Each variant of one fixture loads as the
// fixture does, and ezdxf reads the variant and the saved file the same.
TEST(ForeignDrawings, BytesAfterEofAndEveryLineEndRead) {
    const std::string base = read_file(fixture("comments.dxf"));
    ASSERT_EQ(base.find('\r'), std::string::npos);
    auto with_ends = [&](const std::string& end) {
        std::string out;
        for (char c : base) out += c == '\n' ? end : std::string(1, c);
        return out;
    };
    struct Row {
        const char* name;
        std::string bytes;
        bool told;  // what follows EOF is named
    };
    const std::vector<Row> rows = {
        {"lf", base, false},
        {"crlf", with_ends("\r\n"), false},
        {"cr", with_ends("\r"), false},
        {"ctrl-z", base + "\x1a", true},
        {"nul-padding", base + std::string(512, '\0'), true},
        {"blank-lines", base + "\n\n", false},
        {"crlf-blank-lines", with_ends("\r\n") + "\r\n\r\n", false},
        {"second-eof", base + "  0\nEOF\n", true},
        {"text", base + "junk\nmore junk\n", true},
    };
    std::unique_ptr<AcDbDatabase> plain = kanhost::load_dxf(fixture("comments.dxf"));
    ASSERT_TRUE(plain);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path in = temp_folder() / (std::string("ends-") + row.name + ".dxf");
        std::ofstream(in, std::ios::binary) << row.bytes;
        std::unique_ptr<AcDbDatabase> db = kanhost::load_dxf(in.string());
        ASSERT_TRUE(db) << winport::wide_to_utf8(kanhost::last_error());
        EXPECT_EQ(dump(*db), dump(*plain));
        const std::string notice = winport::wide_to_utf8(db->readNotice());
        if (row.told) {
            EXPECT_NE(notice.find("bytes after EOF"), std::string::npos) << notice;
            EXPECT_EQ(notice.find("after EOF"), notice.rfind("after EOF")) << "said more than once: " << notice;
        } else {
            EXPECT_EQ(notice, "");
        }
        const std::filesystem::path saved = temp_folder() / (std::string("ends-saved-") + row.name + ".dxf");
        ASSERT_TRUE(kanhost::save_dxf(*db, saved.string())) << winport::wide_to_utf8(kanhost::last_error());
        std::string out;
        EXPECT_EQ(run_python("check_saved.py", {in.string(), saved.string(), "--foreign"}, out), 0) << out;
    }
}
