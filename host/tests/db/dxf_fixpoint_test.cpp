// Drawings of unusual but readable form: loading, saving and loading again
// gives the same records, and saving that gives the same text. What the host
// does not understand goes back as it came; what it cannot keep is refused
// with the line.
#include "support.h"

#include "winport/cp1250.h"

#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <locale.h>
#include <set>
#include <string>

using namespace dbtest;

namespace {

// Passes the list to acdbEntMake, releases it in every case and returns the acdbEntMake status.
int make(resbuf* rb) {
    int rc = acdbEntMake(rb);
    acutRelRb(rb);
    return rc;
}

// first and second hold the two loads and saved the text written from first; a step that fails
// leaves the later members empty.
struct Loads {
    std::unique_ptr<AcDbDatabase> first, second;
    std::string saved;
};

// Loads, saves, loads again; the two loads must agree record for record and
// the second save must give the first one's text.
Loads round_trip(const std::string& text) {
    Loads l;
    l.first = kanhost::load_dxf_text(text);
    EXPECT_TRUE(l.first) << winport::wide_to_utf8(kanhost::last_error());
    // When the first load fails the rest is skipped, leaving second null; callers test both before
    // their checks.
    if (!l.first) return l;
    l.saved = kanhost::save_dxf_text(*l.first);
    l.second = kanhost::load_dxf_text(l.saved);
    EXPECT_TRUE(l.second) << "the host's own save does not load: " << winport::wide_to_utf8(kanhost::last_error());
    if (!l.second) return l;
    // The two loads must dump alike, and the second save must equal the first byte for byte, so
    // saving is a fixpoint after one load.
    EXPECT_EQ(dump(*l.first), dump(*l.second));
    EXPECT_EQ(kanhost::save_dxf_text(*l.second), l.saved);
    return l;
}

// The handle seed the saved text gives.
kanhost::Handle saved_seed(const std::string& saved) {
    // Only a $HANDSEED followed by a right-aligned "  5" code line is found; with none, 0 comes
    // back, which no handle is below.
    const std::string key = "$HANDSEED\n  5\n";
    std::size_t at = saved.find(key);
    if (at == std::string::npos) return 0;
    at += key.size();
    std::string h = saved.substr(at, saved.find('\n', at) - at);
    // The hexadecimal value is widened byte by byte, which suits ASCII digits, before parse_handle
    // reads it.
    return kanhost::parse_handle(std::wstring(h.begin(), h.end()));
}

// No object has handle 0 (it reads back as "none"), and the seed is past every handle.
void expect_handles_below_the_seed(AcDbDatabase& db, const std::string& saved) {
    kanhost::Handle seed = saved_seed(saved);
    // Every object is checked, those the host gave handles as well as those read.
    for (const AcDbObjectId& id : db.allObjects()) {
        EXPECT_NE(id.handle(), 0u);
        EXPECT_LT(id.handle(), seed);
    }
}

} // namespace

TEST(DxfFixpoint, UnusualDrawingsLoadSaveAndLoadTheSame) {
    struct Row {
        const char* name;
        std::string text;
        std::function<void(Loads&)> check;  // on both loads and the saved text
    };
    const std::vector<Row> rows = {
        {"an entity owned by a block record that has no BLOCK",
         dxf({"0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1015", "0", "ENDSEC", "0", "SECTION", "2",
              "TABLES", "0", "TABLE", "2", "BLOCK_RECORD", "0", "BLOCK_RECORD", "5", "17", "2", "Szafka", "0", "ENDTAB", "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES", "0", "LINE", "5", "30",
              "330", "17", "10", "1", "20", "2", "11", "3", "21", "4", "0", "ENDSEC", "0", "EOF"}),
         [](Loads& l) {
             // On both loads, the LINE with handle 30 must sit under the "Szafka" record reached
             // through its 330 owner, though no BLOCK named it; the save must hold a BLOCK record.
             for (AcDbDatabase* db : {l.first.get(), l.second.get()}) {
                 AcDbObjectId rec = db->tableRecord(L"BLOCK_RECORD", L"Szafka");
                 ASSERT_FALSE(rec.isNull());
                 AcDbObjectIdArray in = db->blockEntities(rec);
                 ASSERT_EQ(in.size(), 1u);
                 EXPECT_EQ(in[0].handle(), 0x30u);
                 EXPECT_EQ(db->objectType(in[0]), L"LINE");
             }
             EXPECT_NE(l.saved.find("  0\nBLOCK\n"), std::string::npos);
         }},
        {"a dictionary entry with an empty key and no object",
         dxf({"0", "SECTION", "2", "OBJECTS", "0", "DICTIONARY", "5", "C", "100", "AcDbDictionary", "3", "", "350",
              "0", "3", "Pusty", "350", "", "0", "ENDSEC", "0", "EOF"}),
         [](Loads& l) {
             // Entries are counted as a 3 group directly followed by a 350 whose handle is 0; the
             // "0" handle and the empty one both read as none, so both entries, the one with an
             // empty key too, must remain: 2.
             for (AcDbDatabase* db : {l.first.get(), l.second.get()}) {
                 const kanhost::Tags* t = db->recordTags(db->idOfHandle(0xC));
                 ASSERT_TRUE(t);
                 int entries = 0;
                 for (std::size_t i = 0; i + 1 < t->size(); ++i)
                     if ((*t)[i].code == 3 && (*t)[i + 1].code == 350 && (*t)[i + 1].h == 0) ++entries;
                 EXPECT_EQ(entries, 2);
             }
         }},
        {"$HANDSEED given as a text",
         dxf({"0", "SECTION", "2", "HEADER", "9", "$HANDSEED", "4", "", "0", "ENDSEC", "0", "EOF"}),
         [](Loads& l) { expect_handles_below_the_seed(*l.second, l.saved); }},
        {"$HANDSEED of 0",
         dxf({"0", "SECTION", "2", "HEADER", "9", "$HANDSEED", "5", "0", "0", "ENDSEC", "0", "EOF"}),
         [](Loads& l) { expect_handles_below_the_seed(*l.second, l.saved); }},
        {"$HANDSEED below the handles of the file",
         dxf({"0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1015", "9", "$HANDSEED", "5", "2", "0",
              "ENDSEC", "0", "SECTION", "2", "ENTITIES", "0", "LINE", "5", "7F", "100", "AcDbEntity", "8", "0",
              "100", "AcDbLine", "10", "0", "20", "0", "11", "1", "21", "1", "0", "ENDSEC", "0", "EOF"}),
         [](Loads& l) { expect_handles_below_the_seed(*l.second, l.saved); }},
        {"an object of a kind the host does not know, without owner",
         dxf({"0", "SECTION", "2", "OBJECTS", "0", "DICTIONARY", "5", "C", "3", "KDic", "350", "D", "0", "XYZ",
              "5", "D", "1", "nieznany", "0", "ENDSEC", "0", "EOF"}),
         [](Loads& l) {
             // Record D of unknown type XYZ keeps its type; dictionary C, keyed "KDic", must give
             // it under "kdic", so keys are found regardless of case.
             for (AcDbDatabase* db : {l.first.get(), l.second.get()}) {
                 AcDbObjectId d = db->idOfHandle(0xD);
                 ASSERT_FALSE(d.isNull());
                 EXPECT_EQ(db->objectType(d), L"XYZ");
                 EXPECT_EQ(db->dictionaryGet(db->idOfHandle(0xC), L"kdic"), d);
             }
             EXPECT_NE(l.saved.find("  0\nXYZ\n  5\nD\n"), std::string::npos);
         }},
        {"texts holding control characters and carets",
         dxf({"0", "SECTION", "2", "ENTITIES", "0", "TEXT", "5", "40", "8", "0", "10", "0", "20", "0", "40", "1",
              "1", "a^Jb^Mc^I^@^ J^", "0", "TEXT", "5", "41", "8", "0", "10", "0", "20", "0", "40", "1", "1",
              "^ ^ ^A^^x^_^ @", "0", "ENDSEC", "0", "EOF"}),
         [](Loads& l) {
             for (AcDbDatabase* db : {l.first.get(), l.second.get()}) {
                 const kanhost::Tag* a = kanhost::find_tag(*db->recordTags(db->idOfHandle(0x40)), 1);
                 const kanhost::Tag* b = kanhost::find_tag(*db->recordTags(db->idOfHandle(0x41)), 1);
                 ASSERT_TRUE(a && b);
                 EXPECT_EQ(a->s, std::wstring(L"a\nb\rc\t") + L'\0' + L"^J^");
                 EXPECT_EQ(b->s, L"^^\x01\x1ex\x1f^@");
             }
         }},
        {"carets before other characters, as other writers leave them, read as they stand",
         dxf({"0", "SECTION", "2", "ENTITIES", "0", "TEXT", "5", "42", "8", "0", "10", "0", "20", "0", "40", "1",
              "1", "x^2 ^a ^~ 5^", "0", "ENDSEC", "0", "EOF"}),
         [](Loads& l) {
             // A caret before '2', 'a', '~' or a blank-less end is no escape here and stays as
             // written; saved, each caret gets a blank after it, so "x^2" becomes "x^ 2" and the
             // last "^" becomes "^ ".
             for (AcDbDatabase* db : {l.first.get(), l.second.get()}) {
                 const kanhost::Tag* a = kanhost::find_tag(*db->recordTags(db->idOfHandle(0x42)), 1);
                 ASSERT_TRUE(a);
                 EXPECT_EQ(a->s, L"x^2 ^a ^~ 5^");
             }
             // saved, every caret is one that any reader of the notation takes
             EXPECT_NE(l.saved.find("  1\nx^ 2 ^ a ^ ~ 5^ \n"), std::string::npos);
         }},
        {"a section, a header variable and an object type named with carets",
         dxf({"0", "SECTION", "2", "HEADER", "9", "$X^JY", "1", "z", "0", "ENDSEC", "0", "SECTION", "2", "^J", "0",
              "REKORD", "1", "^J verbatim ^ ", "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES", "0", "A^JB", "5",
              "50", "0", "ENDSEC", "0", "EOF"}),
         [](Loads& l) {
             // Carets are read in header names and record types too: "$X^JY" becomes "$X\nY" and
             // "A^JB" becomes "A\nB", while the section "^J" keeps its values as raw text.
             for (AcDbDatabase* db : {l.first.get(), l.second.get()}) {
                 EXPECT_TRUE(db->headerVariable(L"$X\nY"));
                 EXPECT_EQ(db->objectType(db->idOfHandle(0x50)), L"A\nB");
             }
             // a section the host does not read goes back as it was written
             EXPECT_NE(l.saved.find("  1\n^J verbatim ^ \n"), std::string::npos);
         }},
        {"records of types that begin alike, recur or hold letters beyond ASCII, with groups 1 and 1071",
         dxf({"0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1021", "0", "ENDSEC", "0", "SECTION", "2",
              "ENTITIES", "0", "XY", "5", "60", "1", "a", "1071", "77", "0", "XYZ", "5", "61", "1", "b", "1071",
              "-78", "0", "XY", "5", "62", "1", "c", "1071", "79", "0", "\xc5\x81UK", "5", "63", "1", "d", "1071",
              "2147483647", "0", "ENDSEC", "0", "EOF"}),
         [](Loads& l) {
             // The handle, type, group 1 text and group 1071 number each record must show after
             // both loads.
             struct Want {
                 kanhost::Handle handle;
                 const wchar_t* type;
                 const wchar_t* text;
                 std::int64_t number;
             };
             const Want wants[] = {{0x60, L"XY", L"a", 77}, {0x61, L"XYZ", L"b", -78}, {0x62, L"XY", L"c", 79},
                                   {0x63, L"\u0141UK", L"d", 2147483647}};
             for (AcDbDatabase* db : {l.first.get(), l.second.get()})
                 for (const Want& w : wants) {
                     AcDbObjectId id = db->idOfHandle(w.handle);
                     EXPECT_EQ(db->objectType(id), w.type);
                     const kanhost::Tags* t = db->recordTags(id);
                     ASSERT_TRUE(t);
                     const kanhost::Tag* text = kanhost::find_tag(*t, 1);
                     const kanhost::Tag* number = kanhost::find_tag(*t, 1071);
                     ASSERT_TRUE(text && number);
                     EXPECT_EQ(text->s, w.text);
                     EXPECT_EQ(number->i, w.number);
                 }
             // (each given its owner, model space, after the handle)
             std::size_t at = l.saved.find("  0\nXYZ\n  5\n61\n330\n");
             EXPECT_NE(at, std::string::npos);
             EXPECT_NE(l.saved.find("  1\nb\n1071\n-78\n", at), std::string::npos);
             EXPECT_NE(l.saved.find("  0\n\xc5\x81UK\n  5\n63\n"), std::string::npos);
         }},
        {"more record types than the process keeps once (each record keeps its own)",
         [] {
             // 5000 distinct types, TYP0 to TYP4999, with handles "1000" to "5999", each type used
             // by one record.
             std::string text = "  0\nSECTION\n  2\nENTITIES\n";
             for (int k = 0; k < 5000; ++k)
                 text += "  0\nTYP" + std::to_string(k) + "\n  5\n" + std::to_string(1000 + k) + "\n";
             return text + "  0\nENDSEC\n  0\nEOF\n";
         }(),
         [](Loads& l) {
             for (AcDbDatabase* db : {l.first.get(), l.second.get()})
                 for (int k = 0; k < 5000; ++k) {
                     // handles are hexadecimal: 1000 + k read as such
                     kanhost::Handle h = std::stoull(std::to_string(1000 + k), nullptr, 16);
                     // For k = 0 the handle text "1000" reads as 0x1000, and the record must keep
                     // the type TYP0.
                     ASSERT_EQ(db->objectType(db->idOfHandle(h)), L"TYP" + std::to_wstring(k));
                 }
             // The last record is saved with its type and its handle text as read, 5999.
             EXPECT_NE(l.saved.find("  0\nTYP4999\n  5\n5999\n"), std::string::npos);
         }},
        {"a section the host does not read, with values ending in carriage returns",
         "  0\r\nSECTION\r\n  2\r\nOBCA\r\n  1\r\nwartosc\r\r\r\n  1\r\n\r\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n",
         [](Loads& l) { EXPECT_NE(l.saved.find("  1\nwartosc\r\r\r\n  1\n\r\r\n"), std::string::npos); }},
        {"64-bit integers at both ends of their range",
         dxf({"0", "SECTION", "2", "OBJECTS", "0", "XRECORD", "5", "60", "100", "AcDbXrecord", "280", "1", "160",
              "9223372036854775807", "160", "-9223372036854775808", "160", "+9223372036854775806", "0", "ENDSEC",
              "0", "EOF"}),
         [](Loads& l) {
             // The three 160 values must come back in file order as INT64_MAX, INT64_MIN and
             // INT64_MAX - 1, the last written with a leading plus sign.
             for (AcDbDatabase* db : {l.first.get(), l.second.get()}) {
                 const kanhost::Tags* t = db->recordTags(db->idOfHandle(0x60));
                 ASSERT_TRUE(t);
                 std::vector<std::int64_t> got;
                 for (const kanhost::Tag& g : *t)
                     if (g.code == 160) got.push_back(g.i);
                 EXPECT_EQ(got, (std::vector<std::int64_t>{INT64_MAX, INT64_MIN, INT64_MAX - 1}));
             }
         }},
        {"handles from 2^32 up among small ones",
         dxf({"0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1015", "0", "ENDSEC", "0", "SECTION", "2",
              "ENTITIES", "0", "LINE", "5", "100000000", "8", "0", "10", "1", "20", "1", "11", "2", "21", "2", "0",
              "LINE", "5", "FFFFFFFF", "8", "0", "10", "3", "20", "3", "11", "4", "21", "4", "0", "LINE", "5",
              "FEDCBA9876543210", "8", "0", "10", "5", "20", "5", "11", "6", "21", "6", "0", "ENDSEC", "0", "EOF"}),
         [](Loads& l) {
             // 0x100000000 is 2^32, FFFFFFFF the value below it and FEDCBA9876543210 a full 64-bit
             // handle; each must be found by idOfHandle and give back the same value.
             for (AcDbDatabase* db : {l.first.get(), l.second.get()})
                 for (kanhost::Handle h : {0x100000000ull, 0xFFFFFFFFull, 0xFEDCBA9876543210ull}) {
                     AcDbObjectId id = db->idOfHandle(h);
                     ASSERT_FALSE(id.isNull()) << h;
                     EXPECT_EQ(id.handle(), h);
                     EXPECT_EQ(db->objectType(id), L"LINE");
                 }
             EXPECT_NE(l.saved.find("  0\nLINE\n  5\nFEDCBA9876543210\n"), std::string::npos);
             // the handles the host gave, and the seed, go on above the highest
             expect_handles_below_the_seed(*l.second, l.saved);
             // The saved seed must exceed the highest handle read, so handles the host gives later
             // cannot fall on one from the file.
             EXPECT_GT(saved_seed(l.saved), 0xFEDCBA9876543210ull);
         }},
        {"entities placed by their owner, else by group 67",
         dxf({"0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1015", "0", "ENDSEC", "0", "SECTION", "2",
              "TABLES", "0", "TABLE", "2", "BLOCK_RECORD", "0", "BLOCK_RECORD", "5", "1F", "2", "*Model_Space", "0",
              "BLOCK_RECORD", "5", "1B", "2", "*Paper_Space", "0", "ENDTAB", "0", "ENDSEC", "0", "SECTION", "2",
              "ENTITIES",
              // no owner, 67 = 1: paper space
              "0", "LINE", "5", "40", "100", "AcDbEntity", "67", "1", "8", "0", "100", "AcDbLine", "10", "0", "20",
              "0", "11", "1", "21", "1",
              // owned by model space though 67 says paper space: the owner counts
              "0", "LINE", "5", "41", "330", "1F", "100", "AcDbEntity", "67", "1", "8", "0", "100", "AcDbLine", "10",
              "0", "20", "0", "11", "1", "21", "1",
              // a 330 among the reactors is not the owner; the one after them is
              "0", "LINE", "5", "42", "102", "{ACAD_REACTORS", "330", "1F", "102", "}", "330", "1B", "100",
              "AcDbEntity", "8", "0", "100", "AcDbLine", "10", "0", "20", "0", "11", "1", "21", "1",
              // a 330 after the first subclass marker is not the owner either
              "0", "LINE", "5", "43", "100", "AcDbEntity", "330", "1B", "8", "0", "100", "AcDbLine", "10", "0", "20",
              "0", "11", "1", "21", "1",
              // an owner named by a text is none: model space
              "0", "LINE", "5", "44", "330", "Arkusz", "100", "AcDbEntity", "67", "0", "8", "0", "100", "AcDbLine",
              "10", "0", "20", "0", "11", "1", "21", "1",
              // attributes without owner get their reference
              "0", "INSERT", "5", "45", "100", "AcDbEntity", "67", "1", "8", "0", "100", "AcDbBlockReference", "66",
              "1", "2", "*Paper_Space", "10", "0", "20", "0", "0", "ATTRIB", "5", "46", "100", "AcDbEntity", "8", "0",
              "100", "AcDbText", "10", "0", "20", "0", "40", "1", "1", "a", "100", "AcDbAttribute", "2", "T", "70",
              "0", "0", "SEQEND", "5", "47", "100", "AcDbEntity", "8", "0", "0", "ENDSEC", "0", "EOF"}),
         [](Loads& l) {
             // 40 and 45 go to paper space by 67 = 1 without owner and 42 by the 330 after its
             // reactors; 41 goes to model space by its owner despite 67, 43 because a 330 after
             // the first subclass marker is ignored, 44 because a text owner counts as none.
             for (AcDbDatabase* db : {l.first.get(), l.second.get()}) {
                 auto handles = [db](const wchar_t* block) {
                     std::vector<kanhost::Handle> h;
                     for (const AcDbObjectId& id : db->blockEntities(db->tableRecord(L"BLOCK_RECORD", block)))
                         h.push_back(id.handle());
                     return h;
                 };
                 // Within each space the handles come in the order the file gave them.
                 EXPECT_EQ(handles(ACDB_PAPER_SPACE), (std::vector<kanhost::Handle>{0x40, 0x42, 0x45}));
                 EXPECT_EQ(handles(ACDB_MODEL_SPACE), (std::vector<kanhost::Handle>{0x41, 0x43, 0x44}));
                 // ATTRIB 46 and SEQEND 47 had no 330; each must now begin with a 330 naming the
                 // INSERT 45.
                 for (kanhost::Handle sub : {0x46, 0x47}) {
                     const kanhost::Tags* t = db->recordTags(db->idOfHandle(sub));
                     ASSERT_TRUE(t);
                     ASSERT_FALSE(t->empty());
                     EXPECT_EQ(t->front().code, 330);
                     EXPECT_EQ(t->front().h, 0x45u);
                 }
             }
         }},
        {"a header variable with 8-bit text in a file before R2007",
         dxf({"0", "SECTION", "2", "HEADER", "9", "$Zg\xb3oszenie\x01\x5e\x40", "1", "\xa5\xb9", "0", "ENDSEC", "0",
              "EOF"}),
         [](Loads& l) {
             for (AcDbDatabase* db : {l.first.get(), l.second.get()}) {
                 // No $ACADVER is given; the expected wide name ends in a control character and a
                 // zero character, so the caret notation is applied once the 8-bit bytes are read.
                 const kanhost::Tags* t = db->headerVariable(std::wstring(L"$Zgłoszenie\x01") + L'\0');
                 ASSERT_TRUE(t);
                 EXPECT_EQ(t->front().s, L"Ąą");
             }
         }},
    };
    // Each row goes through round_trip; its check runs only when both loads exist, since
    // round_trip has already failed the test otherwise.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Loads l = round_trip(row.text);
        if (l.first && l.second) row.check(l);
    }
}

TEST(DxfFixpoint, TextsMadeThroughTheApiComeBackAsTheyWere) {
    // Whatever a caller puts in a text, the saved file holds it in one line
    // and reads back equal, here and in ezdxf, which decodes DXF's caret
    // notation: line breaks and other control characters, carets before a
    // blank, a letter or a digit, a caret typed before "J", lone carets.
    const std::wstring texts[] = {L"dwie\nlinie", L"^J dosłownie", L"a^ b", L"^", L"^ ", L"koniec^", L"^^",
                                  L"x^\ny", L"Zażółć ^@ gęślą", L"tab\tCR\r", L"Wymiar ^ 2.5", L"Wymiar ^2.5",
                                  L"2.0000000000^2+1.0000000000^@2", L"dzwonek\x07 i \x1f", L"^a^~^?"};
    // A paragraph text goes in pieces of 250 characters: carets at a
    // piece's end and start.
    const std::wstring paragraph = std::wstring(249, L'x') + L"^ 2" + std::wstring(246, L'y') + L"^J^" + L"^ koniec";
    Working w;
    std::vector<std::pair<std::wstring, std::wstring>> made;  // handle, text
    ads_point p = {0, 0, 0};
    for (const std::wstring& t : texts) {
        // Each text becomes a TEXT entity; none of these texts holds a zero character, which would
        // end c_str() early.
        ASSERT_EQ(make(acutBuildList(RTDXF0, L"TEXT", 10, p, 40, 1.0, 1, t.c_str(), 0)), RTNORM);
        ads_name e;
        ASSERT_EQ(acdbEntLast(e), RTNORM);
        // acdbEntLast gives the entity just made, and its handle from group 5 is kept with the
        // text it was made from.
        made.emplace_back(Chain(acdbEntGet(e)).text(5), t);
    }
    // In the paragraph as given, the caret after 249 x's is the 250th character and the "^J" after
    // " 2" and 246 y's fills places 499 and 500, so the next piece begins "^^ koniec".
    ASSERT_EQ(make(acutBuildList(RTDXF0, L"MTEXT", 10, p, 40, 1.0, 1, paragraph.c_str(), 0)), RTNORM);
    ads_name e;
    ASSERT_EQ(acdbEntLast(e), RTNORM);
    made.emplace_back(Chain(acdbEntGet(e)).text(5), paragraph);

    const std::filesystem::path saved = temp_folder() / "texts.dxf";
    // Saved to a file and loaded from its path, so the file form read by ezdxf is the one checked
    // here.
    ASSERT_TRUE(kanhost::save_dxf(*w.db, saved.string())) << winport::wide_to_utf8(kanhost::last_error());
    std::unique_ptr<AcDbDatabase> back = kanhost::load_dxf(saved.string());
    ASSERT_TRUE(back) << winport::wide_to_utf8(kanhost::last_error());
    std::string expected;
    static const char hex[] = "0123456789abcdef";
    for (const auto& [handle, text] : made) {
        SCOPED_TRACE(winport::wide_to_utf8(text));
        const kanhost::Tags* t = back->recordTags(back->idOfHandle(kanhost::parse_handle(handle)));
        ASSERT_TRUE(t);
        std::wstring got;
        // An MTEXT's pieces come as 3 groups ended by one 1 group; joined in file order they must
        // give the text, while a TEXT has only its 1 group.
        for (const kanhost::Tag& g : *t)
            if (g.code == 3 || g.code == 1) got += g.s;
        EXPECT_EQ(got, text);
        // The expected file holds one line per entity: the handle, a blank and the text's UTF-8
        // bytes as lowercase hexadecimal, two digits each.
        expected += winport::wide_to_utf8(handle) + " ";
        for (unsigned char c : winport::wide_to_utf8(text)) expected += {hex[c >> 4], hex[c & 15]};
        expected += "\n";
    }
    const std::filesystem::path expect_file = temp_folder() / "texts.expected";
    {
        std::ofstream out(expect_file, std::ios::binary);
        out << expected;
    }
    std::string out;
    // The script gets the saved file and the expected file; it must exit with 0, and its output is
    // shown on failure.
    EXPECT_EQ(run_python("check_texts.py", {saved.string(), expect_file.string()}, out), 0) << out;
}

// Another writer may cut a paragraph text into pieces inside an escape
// ("^" at a piece's end, "J" or " " at the next one's start): the pieces
// are read as the one text they are, as ezdxf reads them, and saved so.
TEST(DxfFixpoint, AnEscapeAcrossThePiecesOfAParagraphTextReadsAsOne) {
    Working w;
    ads_point p = {0, 0, 0};
    // An MTEXT is made with a placeholder text so that, once saved, its single 1 group can be
    // swapped for hand-cut pieces.
    ASSERT_EQ(make(acutBuildList(RTDXF0, L"MTEXT", 10, p, 40, 1.0, 1, L"ZASTĘPCZY", 0)), RTNORM);
    ads_name e;
    ASSERT_EQ(acdbEntLast(e), RTNORM);
    const std::wstring handle = Chain(acdbEntGet(e)).text(5);
    std::string text = kanhost::save_dxf_text(*w.db);
    const std::string placeholder = "  1\nZASTĘPCZY\n";
    const std::size_t at = text.find(placeholder);
    ASSERT_NE(at, std::string::npos);
    // Joined, the pieces read "pierwsza^Jdruga część^ koniec^ ": "^J" across the first boundary
    // gives a line feed, "^ " across the second a caret, and the trailing "^ " another, which is
    // `want`.
    text.replace(at, placeholder.size(), "  3\npierwsza^\n  3\nJdruga część^\n  1\n koniec^ \n");
    const std::wstring want = L"pierwsza\ndruga część^koniec^";
    const std::filesystem::path original = temp_folder() / "pieces.dxf", saved = temp_folder() / "pieces-saved.dxf";
    {
        std::ofstream out(original, std::ios::binary);
        out << text;
    }
    std::unique_ptr<AcDbDatabase> db = kanhost::load_dxf(original.string());
    ASSERT_TRUE(db) << winport::wide_to_utf8(kanhost::last_error());
    const kanhost::Tags* t = db->recordTags(db->idOfHandle(kanhost::parse_handle(handle)));
    ASSERT_TRUE(t);
    ASSERT_TRUE(kanhost::find_tag(*t, 1));
    EXPECT_EQ(kanhost::find_tag(*t, 1)->s, want);
    // After loading, the whole text sits in one group 1 and no group 3 is left.
    EXPECT_FALSE(kanhost::find_tag(*t, 3));
    ASSERT_TRUE(kanhost::save_dxf(*db, saved.string())) << winport::wide_to_utf8(kanhost::last_error());
    std::unique_ptr<AcDbDatabase> back = kanhost::load_dxf(saved.string());
    ASSERT_TRUE(back);
    // Saved by the host and loaded again, the text must still be `want`.
    EXPECT_EQ(kanhost::find_tag(*back->recordTags(back->idOfHandle(kanhost::parse_handle(handle))), 1)->s, want);

    const std::filesystem::path expect_file = temp_folder() / "pieces.expected";
    {
        std::ofstream out(expect_file, std::ios::binary);
        static const char hex[] = "0123456789abcdef";
        // Same line form as the expected file of the previous test: handle, blank, hexadecimal
        // UTF-8 bytes.
        out << winport::wide_to_utf8(handle) << " ";
        for (unsigned char c : winport::wide_to_utf8(want)) out << hex[c >> 4] << hex[c & 15];
        out << "\n";
    }
    // ezdxf must read the same text from the hand-cut file and from the host's save.
    for (const std::filesystem::path& file : {original, saved}) {
        SCOPED_TRACE(file.string());
        std::string out;
        EXPECT_EQ(run_python("check_texts.py", {file.string(), expect_file.string()}, out), 0) << out;
    }
}

TEST(DxfFixpoint, BlockRecordsThatCannotBeKeptAreRefusedWithTheLine) {
    struct Row {
        const char* name;
        std::string text;
        std::size_t line;
        const char* says;
    };
    const Row rows[] = {
        {"a block record without a name",
         dxf({"0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "BLOCK_RECORD", "0", "BLOCK_RECORD", "5", "17", "0",
              "ENDTAB", "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES", "0", "7", "330", "17", "100", "", "0",
              "ENDSEC", "0", "EOF"}),
         9, "without a name"},
        {"two block records of one name",
         dxf({"0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "BLOCK_RECORD", "0", "BLOCK_RECORD", "5", "17", "2",
              "Drzwi", "0", "BLOCK_RECORD", "5", "18", "2", "DRZWI", "0", "ENDTAB", "0", "ENDSEC", "0", "EOF"}),
         15, "appears twice (first at line 9)"},
    };
    Working open;
    ads_point a = {1, 1, 0}, b = {2, 2, 0};
    ASSERT_EQ(make(acutBuildList(RTDXF0, L"LINE", 10, a, 11, b, 0)), RTNORM);
    const std::string before = dump(*open.db);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(kanhost::load_dxf_text(row.text));
        std::string message = winport::wide_to_utf8(kanhost::last_error());
        EXPECT_EQ(message.rfind("line " + std::to_string(row.line) + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(row.says), std::string::npos) << message;
    }
    // Neither refusal may change the working drawing made above.
    EXPECT_EQ(dump(*open.db), before);
}

TEST(DxfFixpoint, AnObjectTakenOutOfItsDictionaryIsNotSavedButOneTheFileHeldWithoutOwnerIs) {
    // Dictionary C maps "Usuwany" to XRECORD D, owned by C; XRECORD E has no owner at all.
    std::string text = dxf({"0", "SECTION", "2", "OBJECTS", "0", "DICTIONARY", "5", "C", "100", "AcDbDictionary",
                            "3", "Usuwany", "350", "D", "0", "XRECORD", "5", "D", "330", "C", "100", "AcDbXrecord",
                            "1", "usuwany", "0", "XRECORD", "5", "E", "100", "AcDbXrecord", "1", "sierota", "0",
                            "ENDSEC", "0", "EOF"});
    std::unique_ptr<AcDbDatabase> db = kanhost::load_dxf_text(text);
    ASSERT_TRUE(db) << winport::wide_to_utf8(kanhost::last_error());
    // The loaded drawing becomes the working one, so the acdb calls below act on it.
    Working w(std::move(db));
    ads_name nod;
    ASSERT_EQ(acdbNamedObjDict(nod), RTNORM);
    // Removing "usuwany" in lowercase must find the key "Usuwany" in the dictionary
    // acdbNamedObjDict gives, which is C here.
    ASSERT_EQ(acdbDictRemove(nod, L"usuwany"), RTNORM);
    std::string saved = kanhost::save_dxf_text(*w.db);
    // D, taken out of its dictionary, is left out of the save, while E, which never had an owner,
    // is written.
    EXPECT_EQ(saved.find("usuwany"), std::string::npos);
    EXPECT_NE(saved.find("sierota"), std::string::npos);
}

TEST(DxfFixpoint, LayerNamesOfManyRecordsKeepTheirOwnValuesAlsoPastTheLimitOfRecurringTexts) {
    // Names that recur are kept once; a drawing with more distinct names than
    // that keeps allows still reads every record's own name, in UTF-8 too.
    const int lines = 17000;
    // Odd n gives "Ściana_n", a non-ASCII name, and even n "warstwa_n"; all 17000 names differ.
    auto layer = [](int n) { return (n % 2 ? "Ściana_" : "warstwa_") + std::to_string(n); };
    std::string text = dxf({"  0", "SECTION", "  2", "HEADER", "  9", "$ACADVER", "  1", "AC1021", "  0", "ENDSEC",
                            "  0", "SECTION", "  2", "ENTITIES"});
    for (int n = 0; n < lines; ++n) {
        char handle[16];
        // Handles are 0x100 + n in uppercase hexadecimal; n = 16 gives "110".
        std::snprintf(handle, sizeof handle, "%X", 0x100 + n);
        text += "  0\nLINE\n  5\n" + std::string(handle) + "\n100\nAcDbEntity\n  8\n" + layer(n) +
                "\n100\nAcDbLine\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 11\n1.0\n 21\n" + std::to_string(n) + ".0\n 31\n0.0\n";
    }
    text += dxf({"  0", "ENDSEC", "  0", "EOF"});
    Loads l = round_trip(text);
    ASSERT_TRUE(l.first && l.second);
    for (AcDbDatabase* db : {l.first.get(), l.second.get()})
        for (int n = 0; n < lines; n += 997) {
            SCOPED_TRACE(n);
            const kanhost::Tags* t = db->recordTags(db->idOfHandle(0x100 + (kanhost::Handle)n));
            ASSERT_TRUE(t);
            const kanhost::Tag* v = kanhost::find_tag(*t, 8);
            ASSERT_TRUE(v);
            EXPECT_EQ(winport::wide_to_utf8(v->s), layer(n));
            const kanhost::Tag* marker = kanhost::find_tag(*t, 100);
            ASSERT_TRUE(marker);
            // The first 100 group of each record must still read AcDbEntity alongside its own
            // layer.
            EXPECT_EQ(marker->s, L"AcDbEntity");
        }
    std::set<std::string> saved;
    // Collects the value after every "\n  8\n" in the save; the pattern is 5 characters, so `from`
    // is the value's first character.
    for (std::size_t at = l.saved.find("\n  8\n"); at != std::string::npos; at = l.saved.find("\n  8\n", at + 1)) {
        std::size_t from = at + 5;
        saved.insert(l.saved.substr(from, l.saved.find('\n', from) - from));
    }
    // Every layer name must appear in the saved text.
    for (int n = 0; n < lines; ++n) EXPECT_TRUE(saved.count(layer(n))) << n;
}

namespace {

// The groups of a drawing with many entities of every value class, and a
// comment, to be written in the forms below.
std::vector<std::pair<int, std::string>> many_groups() {
    std::vector<std::pair<int, std::string>> g = {{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1015"},
                                                  {0, "ENDSEC"},  {0, "SECTION"}, {2, "ENTITIES"}};
    // 1500 entities rotate by n % 3: a LINE, a TEXT with xdata groups 1001, 1070 and 1040, and an
    // LWPOLYLINE preceded by a 999 comment.
    for (int n = 0; n < 1500; ++n) {
        char handle[16];
        std::snprintf(handle, sizeof handle, "%X", 0x100 + n);
        // For n = 300, x is "300.25" and y is "-9.5", since 300 % 97 is 9.
        const std::string x = std::to_string(n) + ".25", y = "-" + std::to_string(n % 97) + ".5";
        if (n % 3 == 0) {
            g.insert(g.end(), {{0, "LINE"}, {5, handle}, {100, "AcDbEntity"}, {8, "warstwa_" + std::to_string(n % 7)},
                               {62, std::to_string(n % 256)}, {100, "AcDbLine"}, {10, x}, {20, y}, {30, "0.0"},
                               {11, y}, {21, x}, {31, "1e-3"}});
        } else if (n % 3 == 1) {
            g.insert(g.end(), {{0, "TEXT"}, {5, handle}, {100, "AcDbEntity"}, {8, "opisy"}, {100, "AcDbText"},
                               {10, x}, {20, y}, {40, "0.2"}, {1, "Pokój " + std::to_string(n)}, {50, "90.0"},
                               {1001, "KANTEMOR"}, {1070, std::to_string(n)}, {1040, "2.5"}});
        } else {
            g.insert(g.end(), {{999, "a comment, no part of the drawing"}, {0, "LWPOLYLINE"}, {5, handle},
                               {100, "AcDbEntity"}, {8, "sciany"}, {100, "AcDbPolyline"}, {90, "2"}, {70, "1"},
                               {10, x}, {20, y}, {42, "0.5"}, {10, y}, {20, x}});
        }
    }
    g.insert(g.end(), {{0, "ENDSEC"}, {0, "EOF"}});
    return g;
}

// The groups written with each code line as `code` writes it and lines
// ended by `end`.
std::string written(const std::vector<std::pair<int, std::string>>& groups,
                    const std::function<std::string(int code, std::size_t index)>& code, const char* end) {
    std::string s;
    // Each group is written as code line, end, value, end; i is the group's index, which `mixed`
    // uses to choose a form.
    for (std::size_t i = 0; i < groups.size(); ++i) s += code(groups[i].first, i) + end + groups[i].second + end;
    return s;
}

} // namespace

// However a writer lays out its code lines (right-aligned in three places,
// as most do, or left-aligned, with zeros or blanks around them, lines
// ended by CR LF, a form changing from line to line, no line end at the
// end of the file), the drawing reads the same and saves the same text.
TEST(DxfFixpoint, CodeLinesAndLineEndsOfEveryFormReadAlike) {
    const auto groups = many_groups();
    // Pads to three places: 0 gives "  0", while 1001 stays as it is.
    auto right = [](int c, std::size_t) {
        std::string t = std::to_string(c);
        return std::string(t.size() < 3 ? 3 - t.size() : 0, ' ') + t;
    };
    auto left = [](int c, std::size_t) { return std::to_string(c); };
    // Pads with zeros to four places: 8 gives "0008".
    auto zeros = [](int c, std::size_t) {
        std::string t = std::to_string(c);
        return std::string(t.size() < 4 ? 4 - t.size() : 0, '0') + t;
    };
    auto blanks = [](int c, std::size_t) { return "\t " + std::to_string(c) + " \t"; };
    // i % 5 == 0 takes the left form, else i % 7 == 0 the zero form, else the right one; i = 35 is
    // left, i = 14 zeros.
    auto mixed = [&](int c, std::size_t i) { return i % 5 == 0 ? left(c, i) : i % 7 == 0 ? zeros(c, i) : right(c, i); };
    const std::string usual = written(groups, right, "\n");
    // The usual right-aligned form gives the reference dump and saved text the other forms must
    // match.
    Loads want = round_trip(usual);
    ASSERT_TRUE(want.first && want.second);
    // what the numbers say, read off the drawing as written
    const kanhost::Tags* line = want.first->recordTags(want.first->idOfHandle(0x100 + 300));
    ASSERT_TRUE(line);
    const kanhost::Tag* start = kanhost::find_tag(*line, 10);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->r[0], 300.25);
    EXPECT_EQ(start->r[1], -9.5);
    const std::string base = dump(*want.first);
    struct Row {
        const char* name;
        std::string text;
    };
    std::string unended = usual;
    // Drops the final '\n', so the last value, EOF, has no line end.
    unended.pop_back();
    const Row rows[] = {
        {"left-aligned", written(groups, left, "\n")},
        {"with leading zeros", written(groups, zeros, "\n")},
        {"with blanks and tabs around", written(groups, blanks, "\n")},
        {"ended by CR LF", written(groups, right, "\r\n")},
        {"a form changing from line to line", written(groups, mixed, "\n")},
        {"without a line end at the end of the file", unended},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Loads l = round_trip(row.text);
        ASSERT_TRUE(l.first && l.second);
        // Every form must give the records of the usual form and the very same saved text.
        EXPECT_EQ(dump(*l.first), base);
        EXPECT_EQ(l.saved, want.saved);
    }
}

// A number reads as the C library reads its text in the C locale, bit for
// bit, whatever its form and however often the same text comes again; the
// saved file holds the shortest text that reads back as the same number.
TEST(DxfFixpoint, NumbersReadAsTheirTextSaysAndAreWrittenBackExactly) {
    // Signs, leading and trailing zeros, lone points, exponents, values near a decimal boundary,
    // 9007199254740993 (2^53 + 1, between two doubles), the smallest subnormal and blanks on
    // either side.
    std::vector<std::string> texts = {"0.0", "-0.0", "0", "-0", "+1.5", "01.5", "1.50", "1.5", "1.5e0", ".5", "5.",
                                      "1e-3", "1E+2", "0.44999999999999996", "0.7000000000000001", "123456789.125",
                                      "9007199254740993", "-1.7976931348623157e308", "4.9e-324", "2.5 ", " 2.5"};
    for (int n = 0; n < 3000; ++n) {
        char buf[32];
        // The integer part is n % 61 - 30 and the fraction at least n % 4 + 1 digits, zero-padded:
        // n = 3 gives "-27.0021", n = 100 gives "9.700".
        std::snprintf(buf, sizeof buf, "%d.%0*d", n % 61 - 30, n % 4 + 1, n * 7 % 10000);
        texts.push_back(buf);
    }
    // every text twice, the second time after the others have come between
    std::vector<std::string> all = texts;
    // The reversed copy puts each text's second use after all the others.
    all.insert(all.end(), texts.rbegin(), texts.rend());
    std::string text = dxf({"0", "SECTION", "2", "ENTITIES"});
    for (std::size_t i = 0; i < all.size(); ++i) {
        char handle[16];
        std::snprintf(handle, sizeof handle, "%zX", 0x100 + i);
        // Each circle's centre x and radius use the same text, and its handle is 0x100 + i.
        text += dxf({"0", "CIRCLE", "5", handle, "100", "AcDbEntity", "8", "0", "100", "AcDbCircle", "10",
                     all[i].c_str(), "20", "0", "40", all[i].c_str()});
    }
    text += dxf({"0", "ENDSEC", "0", "EOF"});
    Loads l = round_trip(text);
    ASSERT_TRUE(l.first && l.second);
    // A C locale object lets strtod_l read '.' as the decimal point whatever the process locale
    // is.
    locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    ASSERT_TRUE(c);
    // the saved radii, in the order of the circles
    std::vector<std::string> saved;
    const std::size_t entities = l.saved.find("\nENTITIES\n");
    ASSERT_NE(entities, std::string::npos);
    // Radii are the values after "\n 40\n", looked for from the ENTITIES line on; one per circle
    // is required below.
    for (std::size_t at = l.saved.find("\n 40\n", entities); at != std::string::npos; at = l.saved.find("\n 40\n", at + 1)) {
        std::size_t from = at + 5;
        saved.push_back(l.saved.substr(from, l.saved.find('\n', from) - from));
    }
    ASSERT_EQ(saved.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i]);
        const double want = strtod_l(all[i].c_str(), nullptr, c);
        const kanhost::Tags* t = l.first->recordTags(l.first->idOfHandle(0x100 + i));
        ASSERT_TRUE(t);
        const kanhost::Tag* centre = kanhost::find_tag(*t, 10);
        const kanhost::Tag* radius = kanhost::find_tag(*t, 40);
        ASSERT_TRUE(centre && radius);
        // memcmp compares the bits, so -0.0 must not read as 0.0.
        EXPECT_EQ(std::memcmp(&centre->r[0], &want, sizeof want), 0);
        EXPECT_EQ(std::memcmp(&radius->r[0], &want, sizeof want), 0);
        const double back = strtod_l(saved[i].c_str(), nullptr, c);
        EXPECT_EQ(std::memcmp(&back, &want, sizeof want), 0) << saved[i];
        char shortest[64];
        // to_chars without a format gives the shortest text that reads back the same; ".0" is
        // added when there is no '.', 'e' or 'n' (as in inf or nan): "1E+2" gives "100.0",
        // "4.9e-324" gives "5e-324", "9007199254740993" gives "9007199254740992.0".
        std::string s(shortest, std::to_chars(shortest, shortest + sizeof shortest, want).ptr);
        if (s.find_first_of(".en") == std::string::npos) s += ".0";
        EXPECT_EQ(saved[i], s);
    }
    freelocale(c);
}
