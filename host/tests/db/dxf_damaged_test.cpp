// Damaged, truncated or foreign files are refused with a message naming the
// line, and loading them leaves the open drawing as it was.
#include "support.h"

#include "winport/cp1250.h"

#include <functional>

using namespace dbtest;

namespace {

using Lines = std::vector<std::string>;

// Passes the list to acdbEntMake and then releases it whatever the result, so each call frees the
// list built for it; the return value is the acdbEntMake status.
int make(resbuf* rb) {
    int rc = acdbEntMake(rb);
    acutRelRb(rb);
    return rc;
}

// A small drawing with a line, a polyline, a block with an attribute
// definition and its reference, as the host writes it.
Lines good_drawing() {
    // The entities are made in the drawing that Working sets up here, so save_dxf_text writes them
    // in the host's own layout; the damage rows below find their groups by that layout.
    Working w;
    ads_point a = {0, 0, 0}, b = {3, 4, 0};
    EXPECT_EQ(make(acutBuildList(RTDXF0, L"LINE", 10, a, 11, b, 0)), RTNORM);
    // The POLYLINE, its two VERTEX records and SEQEND are made in that order; the block likewise
    // runs from BLOCK through ATTDEF to ENDBLK.
    EXPECT_EQ(make(acutBuildList(RTDXF0, L"POLYLINE", 66, 1, 0)), RTNORM);
    EXPECT_EQ(make(acutBuildList(RTDXF0, L"VERTEX", 10, a, 0)), RTNORM);
    EXPECT_EQ(make(acutBuildList(RTDXF0, L"VERTEX", 10, b, 0)), RTNORM);
    EXPECT_EQ(make(acutBuildList(RTDXF0, L"SEQEND", 0)), RTNORM);
    EXPECT_EQ(make(acutBuildList(RTDXF0, L"BLOCK", 2, L"B", 10, a, 0)), RTNORM);
    EXPECT_EQ(make(acutBuildList(RTDXF0, L"ATTDEF", 10, a, 40, 1.0, 1, L"", 3, L"?", 2, L"T", 0)), RTNORM);
    EXPECT_EQ(make(acutBuildList(RTDXF0, L"ENDBLK", 0)), RTNORM);
    std::string text = kanhost::save_dxf_text(*w.db);
    Lines lines;
    std::size_t p = 0;
    // Splits at each '\n', so element i is 1-based line i+1 of the file; the line feed that closes
    // the last line adds no empty element, because p then equals the size.
    while (p < text.size()) {
        std::size_t e = text.find('\n', p);
        lines.push_back(text.substr(p, e - p));
        p = e + 1;
    }
    return lines;
}

// Puts a line feed back after every element, so join(good_drawing()) gives the saved text again;
// an empty vector gives an empty string.
std::string join(const Lines& l) {
    std::string s;
    for (const std::string& x : l) s += x + "\n";
    return s;
}

// Index of the code line of the first group `code` with `value` at or after `from`.
std::size_t find_group(const Lines& l, const std::string& code, const std::string& value, std::size_t from = 0) {
    // Only even indexes are taken as code lines, since the text alternates code and value from
    // index 0; a value line that happens to equal `code` is skipped. With no match the test is
    // failed and 0 is returned.
    for (std::size_t i = from; i + 1 < l.size(); i += 1)
        if (l[i] == code && l[i + 1] == value && (i % 2 == 0)) return i;
    ADD_FAILURE() << "no group " << code << " " << value;
    return 0;
}
// Steps two lines at a time, so `from` must be the index of a code line; gives the first code line
// equal to `code` or fails the test and returns 0.
std::size_t next_code(const Lines& l, const std::string& code, std::size_t from) {
    for (std::size_t i = from; i < l.size(); i += 2)
        if (l[i] == code) return i;
    ADD_FAILURE() << "no code " << code;
    return 0;
}

} // namespace

TEST(DamagedFiles, AreRefusedWithTheLineAndTheOpenDrawingStaysAsItWas) {
    const Lines good = good_drawing();
    // The untouched text must load, so every refusal below comes from its damage alone.
    ASSERT_TRUE(kanhost::load_dxf_text(join(good))) << winport::wide_to_utf8(kanhost::last_error());
    struct Row {
        const char* name;
        // changes the lines and gives the 1-based line the message must name
        std::function<std::size_t(Lines&)> damage;
        const char* says;
    };
    const std::vector<Row> rows = {
        {"group code that is not a number", [](Lines& l) {
             // i is the index of the layer code line after LINE; index i is 1-based line i+1,
             // which the message must name.
             std::size_t i = next_code(l, "  8", find_group(l, "  0", "LINE"));
             l[i] = " 8x";
             return i + 1;
         }, "not a group code"},
        {"number that is not one", [](Lines& l) {
             // The value of the 11 group sits at index i+1, which is line i+2.
             std::size_t i = next_code(l, " 11", find_group(l, "  0", "LINE"));
             l[i + 1] = "1.2.3";
             return i + 2;
         }, "needs a number"},
        {"point without its y", [](Lines& l) {
             std::size_t i = next_code(l, " 10", find_group(l, "  0", "LINE"));
             // Removes the two lines after the 10 group's value, the whole group that follows it,
             // so the point lacks its y and the 10 code line is named.
             l.erase(l.begin() + (long)i + 2, l.begin() + (long)i + 4);
             return i + 1;
         }, "without its y"},
        {"cut inside a group", [](Lines& l) {
             std::size_t i = next_code(l, " 11", find_group(l, "  0", "LINE"));
             // Keeps the 11 code line but not its value, so the file ends inside a group.
             l.resize(i + 1);
             return i + 1;
         }, "truncated"},
        {"cut after a whole group inside a section", [](Lines& l) {
             std::size_t i = next_code(l, "  8", find_group(l, "  0", "LINE"));
             // Keeps the 8 group whole and ends the file there, so the last line, numbered
             // l.size(), is named.
             l.resize(i + 2);
             return l.size();
         }, "truncated"},
        {"cut before EOF", [](Lines& l) {
             // Drops the last group, the one holding EOF, and names the line that is now last.
             l.resize(l.size() - 2);
             return l.size();
         }, "without EOF"},
        {"binary garbage in the middle", [](Lines& l) {
             std::size_t i = find_group(l, "  0", "LINE");
             // Six bytes, one of them a zero byte, take the place of the code line of LINE.
             l[i] = std::string("\x01\x02\xff\xfe\x00\x7f", 6);
             return i + 1;
         }, "not a group code"},
        // a fault of the file's form counts before one of its structure,
        // wherever it stands: also after it, and after EOF
        {"group code that is not a number after BLOCK inside BLOCK", [](Lines& l) {
             std::size_t i = find_group(l, "  0", "ENDBLK", find_group(l, "  2", "B"));
             // The nested BLOCK stands before the bad code line two lines after the OBJECTS group,
             // yet the message must name that later line, o+3.
             l.insert(l.begin() + (long)i, {"  0", "BLOCK", "  2", "X"});
             std::size_t o = find_group(l, "  2", "OBJECTS");
             l[o + 2] = "0x";
             return o + 3;
         }, "not a group code"},
        {"binary DXF", [](Lines& l) {
             l.insert(l.begin(), std::string("AutoCAD Binary DXF\r\x1a\0", 22));
             return std::size_t(1);
         }, "binary DXF"},
        {"BLOCK inside BLOCK", [](Lines& l) {
             std::size_t i = find_group(l, "  0", "ENDBLK", find_group(l, "  2", "B"));
             // The inner BLOCK's code line lands at index i, line i+1, before the outer block's
             // ENDBLK.
             l.insert(l.begin() + (long)i, {"  0", "BLOCK", "  2", "X"});
             return i + 1;
         }, "BLOCK inside BLOCK"},
        {"POLYLINE without SEQEND", [](Lines& l) {
             // s is the SEQEND code line after POLYLINE and e the code line of the record after
             // it; erasing [s, e) drops SEQEND with all its groups, so the next record, at line
             // s+1, is named.
             std::size_t s = find_group(l, "  0", "SEQEND", find_group(l, "  0", "POLYLINE"));
             std::size_t e = next_code(l, "  0", s + 2);
             l.erase(l.begin() + (long)s, l.begin() + (long)e);
             return s + 1;
         }, "not closed by SEQEND"},
        {"a handle used twice", [](Lines& l) {
             std::size_t line = find_group(l, "  0", "LINE");
             std::size_t poly = find_group(l, "  0", "POLYLINE");
             // l[x+3] is the value of the group after "  0", here the handle; the LINE takes the
             // POLYLINE's handle, and the second use, the POLYLINE at line poly+1, is named.
             l[line + 3] = l[poly + 3];
             return poly + 1;
         }, "used twice"},
        {"a handle from 2^32 up used twice", [](Lines& l) {
             std::size_t line = find_group(l, "  0", "LINE");
             std::size_t poly = find_group(l, "  0", "POLYLINE");
             // Both records get a handle above 2^32, so handles must be compared in all 64 bits
             // for the clash to be found.
             l[line + 3] = l[poly + 3] = "1234567890AB";
             return poly + 1;
         }, "used twice"},
        {"an own handle that is not hexadecimal", [](Lines& l) {
             std::size_t line = find_group(l, "  0", "LINE");
             // The message must name line+3, the 1-based number of the handle's code line at index
             // line+2.
             l[line + 3] = "Standard";
             return line + 3;
         }, "needs a hexadecimal handle"},
        {"empty file", [](Lines& l) {
             l.clear();
             return std::size_t(1);
         }, "empty"},
        {"a version that is not read", [](Lines& l) {
             // The good drawing is saved as AC1021; that value sits at index i+1, line i+2.
             std::size_t i = find_group(l, "  1", "AC1021");
             l[i + 1] = "AC1003";
             return i + 2;
         }, "not read"},
        {"102 group inside a 102 group", [](Lines& l) {
             std::size_t i = find_group(l, "  0", "LINE");
             // Inserted after the LINE's code and handle groups, the inner "102" code line lands
             // at index i+6, line i+4+3.
             l.insert(l.begin() + (long)i + 4, {"102", "{ACAD_REACTORS", "102", "{INNER"});
             return i + 4 + 3;
         }, "inside another 102"},
        {"dictionary entry naming a missing object", [](Lines& l) {
             std::size_t i = find_group(l, "  3", "ACAD_GROUP");
             // The value three lines after ACAD_GROUP's code line is that entry's 350 handle; the
             // loop then walks back two lines at a time, keeping to code lines, to the DICTIONARY
             // record, whose first line d+1 is named.
             l[i + 3] = "FFFFFF";
             std::size_t d = i;
             while (!(l[d] == "  0" && l[d + 1] == "DICTIONARY")) d -= 2;
             return d + 1;
         }, "missing object"},
        {"dictionary standing among the entities naming a missing object", [](Lines& l) {
             std::size_t i = find_group(l, "  0", "LINE");
             // A dictionary with a dangling 350 is put before the LINE, among the entities, and
             // its own code line, i+1, is named.
             l.insert(l.begin() + (long)i, {"  0", "DICTIONARY", "  5", "ABC", "100", "AcDbDictionary", "  3", "Zgubiony",
                                            "350", "FFFFFF"});
             return i + 1;
         }, "missing object"},
        {"plain text", [](Lines& l) {
             l = {"hello world", "this is not a drawing"};
             return std::size_t(1);
         }, "not a group code"},
        {"sections nested without end", [](Lines& l) {
             std::size_t i = find_group(l, "  2", "ENTITIES");
             Lines nest;
             // 10000 SECTION/ENTITIES pairs go after the ENTITIES group; the first of them, at
             // index i+2 and so line i+3, is the one named.
             for (int k = 0; k < 10000; ++k) nest.insert(nest.end(), {"  0", "SECTION", "  2", "ENTITIES"});
             l.insert(l.begin() + (long)i + 2, nest.begin(), nest.end());
             return i + 3;
         }, "inside a section"},
    };
    // A second drawing is made working, with its own LINE on layer "otwarty"; its dump is taken
    // before the loads so any change a refused load makes to it shows.
    Working open;
    ads_point a = {1, 1, 0}, b = {2, 2, 0};
    ASSERT_EQ(make(acutBuildList(RTDXF0, L"LINE", 8, L"otwarty", 10, a, 11, b, 0)), RTNORM);
    const std::string before = dump(*open.db);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Lines l = good;
        std::size_t line = row.damage(l);
        std::unique_ptr<AcDbDatabase> db = kanhost::load_dxf_text(join(l));
        EXPECT_FALSE(db);
        std::string message = winport::wide_to_utf8(kanhost::last_error());
        // rfind with position 0 matches only at the start, so the message must begin with "line N:
        // ".
        EXPECT_EQ(message.rfind("line " + std::to_string(line) + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(row.says), std::string::npos) << message;
        // A refused load must leave the working database pointer where it was.
        EXPECT_EQ(kanhost::working_database(), open.db.get());
    }
    EXPECT_EQ(dump(*open.db), before);
    // Text after EOF is no damage of the drawing: it is ignored and named.
    Lines l = good;
    l.insert(l.end(), {"koniec", "rysunku"});
    std::unique_ptr<AcDbDatabase> db = kanhost::load_dxf_text(join(l));
    ASSERT_TRUE(db) << winport::wide_to_utf8(kanhost::last_error());
    // The loaded drawing's read notice must mention the extra bytes.
    EXPECT_NE(db->readNotice().find(L"bytes after EOF"), std::wstring::npos);
}

TEST(DamagedFiles, AFileThatCannotBeOpenedIsReportedByName) {
    // A load and a save at a path whose folder does not exist must both fail and name the file in
    // last_error.
    EXPECT_FALSE(kanhost::load_dxf("/nonexistent/rysunek.dxf"));
    EXPECT_NE(kanhost::last_error().find(L"rysunek.dxf"), std::wstring::npos);
    Working w;
    EXPECT_FALSE(kanhost::save_dxf(*w.db, "/nonexistent/folder/rysunek.dxf"));
    EXPECT_NE(kanhost::last_error().find(L"rysunek.dxf"), std::wstring::npos);
}

// Whatever the damage, loading ends with a drawing or a message naming a
// line; it never crashes. Cut at many places and bytes changed at many.
TEST(DamagedFiles, CutOrChangedAnywhereTheLoaderAnswersWithALine) {
    std::string good = join(good_drawing());
    std::size_t refused = 0;
    // Prefixes of every 37th length from 0, the empty text first, are loaded; each refused one
    // must begin its message with "line ".
    for (std::size_t cut = 0; cut < good.size(); cut += 37) {
        std::unique_ptr<AcDbDatabase> db = kanhost::load_dxf_text(good.substr(0, cut));
        if (!db) {
            ++refused;
            EXPECT_EQ(kanhost::last_error().rfind(L"line ", 0), 0u) << cut;
        }
    }
    // At least one cut must be refused, so the check above was not empty.
    EXPECT_GT(refused, 0u);
    // A fixed seed and the constants 1103515245 and 12345 form a linear congruential generator in
    // unsigned arithmetic, modulo 2^32, so every run changes the same bytes.
    unsigned seed = 12345;
    for (int round = 0; round < 300; ++round) {
        std::string bad = good;
        for (int k = 0; k < 3; ++k) {
            seed = seed * 1103515245u + 12345u;
            // The position takes the bits from 8 up of one step, and the new byte the bits from 16
            // up of the next; three bytes change per round.
            std::size_t at = (seed >> 8) % bad.size();
            seed = seed * 1103515245u + 12345u;
            bad[at] = (char)(seed >> 16);
        }
        std::unique_ptr<AcDbDatabase> db = kanhost::load_dxf_text(bad);
        // A refused text must begin its message with "line "; one that loads is saved once more,
        // the text ignored.
        if (!db) EXPECT_EQ(kanhost::last_error().rfind(L"line ", 0), 0u) << round;
        else kanhost::save_dxf_text(*db);  // what loads can be saved
    }
}
