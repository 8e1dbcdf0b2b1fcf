// Drawings made by an independent program (ezdxf) load, are changed through
// the host API, are saved, and read back in ezdxf with every value equal.
#include "support.h"

#include "winport/cp1250.h"
#include "winport/numbers.h"

#include <fstream>

using namespace dbtest;
using kanhost::Tag;

namespace {

// The order of the eight tags matters: tag i is paired with values[i] in add_measurement and again
// in the expected JSON, so reordering either list breaks the comparison.
const wchar_t* const kTags[8] = {L"att_nazwa", L"att_opis", L"att_profil", L"att_typ",
                                 L"att_wzor",  L"att_list", L"att_wartosc_wysw", L"att_wartosc"};

std::string json_text(const std::wstring& s) {
    std::string o = "\"";
    for (wchar_t c : s) {
        if (c == L'"' || c == L'\\') {
            o += '\\';
            o += (char)c;
        } else if (c < 32 || c > 126) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", (unsigned)c);
            o += buf;
        } else {
            o += (char)c;
        }
    }
    return o + "\"";
}
// Goes through winport::format_general, the same formatter the SPLINE comparison at the end of
// this file uses to normalise number spellings.
std::string json_num(double v) { return winport::format_general(v); }
// Reads the entity's data list and returns its group 5 text, the handle, as UTF-8, because the
// expected JSON keys entities by handle.
std::string handle_of(const ads_name e) {
    Chain c(acdbEntGet(e));
    return winport::wide_to_utf8(c.text(5));
}

// Passes the list to acdbEntMake and releases it whatever the result, so callers can build the
// list inline. The return value is acdbEntMake's own code.
int make(resbuf* rb) {
    int rc = acdbEntMake(rb);
    acutRelRb(rb);
    return rc;
}

// Block "pomiar_1" with eight attribute definitions, then its reference
// with eight attributes on the layer; returns the reference.
void add_measurement(const std::wstring& layer, const std::vector<std::wstring>& values, ads_name ref) {
    // One base point serves the block definition, every ATTDEF and the INSERT.
    ads_point base = {100, 50, 0};
    // The calls must come in this order: BLOCK opens a definition that collects the LINE and the
    // ATTDEFs until ENDBLK. Then the INSERT with 66=1 stays pending while its ATTRIBs arrive,
    // until SEQEND completes it.
    ASSERT_EQ(make(acutBuildList(RTDXF0, L"BLOCK", 2, L"pomiar_1", 70, 0, 10, base, 8, layer.c_str(), 0)), RTNORM);
    ads_point a = {101, 51, 0}, b = {104, 55, 0};
    ASSERT_EQ(make(acutBuildList(RTDXF0, L"LINE", 8, layer.c_str(), 10, a, 11, b, 0)), RTNORM);
    // Each definition gets flag 70=1, height 0.01 and an empty default value. A failure message
    // carries the host's last error.
    for (const wchar_t* tag : kTags)
        ASSERT_EQ(make(acutBuildList(RTDXF0, L"ATTDEF", 8, layer.c_str(), 10, base, 40, 0.01, 1, L"", 3, L"prompt",
                                     2, tag, 70, 1, 72, 1, 74, 2, 0)),
                  RTNORM)
            << winport::wide_to_utf8(kanhost::last_error());
    ASSERT_EQ(make(acutBuildList(RTDXF0, L"ENDBLK", 0)), RTNORM);
    // Colour 62=256 means by layer. The 66=1 group announces that attributes follow, so nothing is
    // final until the SEQEND below.
    ASSERT_EQ(make(acutBuildList(RTDXF0, L"INSERT", 100, L"AcDbBlockReference", 8, layer.c_str(), 2, L"pomiar_1",
                                 10, base, 62, 256, 66, 1, 0)),
              RTNORM);
    for (int i = 0; i < 8; ++i) {
        // Each attribute sits 1.5 units below the one before, so the eighth (i=7) is at y = 50 -
        // 10.5 = 39.5.
        ads_point p = {100, 50 - 1.5 * i, 0};
        // The first three tags (att_nazwa, att_opis, att_profil) get flag 70=0 and the other five
        // get 1. Rotation 50=0.5 is in radians, as chains hold angles.
        ASSERT_EQ(make(acutBuildList(RTDXF0, L"ATTRIB", 8, layer.c_str(), 10, p, 11, p, 40, 0.25, 1,
                                     values[i].c_str(), 2, kTags[i], 70, i < 3 ? 0 : 1, 72, 1, 50, 0.5, 0)),
                  RTNORM)
            << winport::wide_to_utf8(kanhost::last_error());
    }
    ASSERT_EQ(make(acutBuildList(RTDXF0, L"SEQEND", 8, layer.c_str(), 0)), RTNORM);
    // acdbEntLast returns the main INSERT, not its SEQEND, so ref names the reference. handle_of
    // then reads that entity's handle.
    ASSERT_EQ(acdbEntLast(ref), RTNORM);
}

} // namespace

TEST(EzdxfDrawing, ChangedThroughTheApiReadsBackInEzdxfWithEveryValueEqual) {
    // The fixture is a drawing written by ezdxf. If loading fails, the message carries the host's
    // reason.
    std::filesystem::path original = fixture_drawing("take_off.dxf");
    std::unique_ptr<AcDbDatabase> loaded = kanhost::load_dxf(original.string());
    ASSERT_TRUE(loaded) << winport::wide_to_utf8(kanhost::last_error());
    // w takes ownership of the loaded database, and db is a reference into it for the rest of the
    // test.
    Working w(std::move(loaded));
    AcDbDatabase& db = *w.db;

    // a new measurement layer with a true colour, through the object interface
    const std::wstring layer = L"pmrlyrpl.Pomiary łazienki";
    {
        AcDbLayerTable* table = nullptr;
        ASSERT_EQ(db.getLayerTable(table, AcDb::kForWrite), Acad::eOk);
        // A new record passed to add. The layer name mixes a prefix with Polish letters, so the
        // saved file has to keep non-ASCII names.
        auto* rec = new AcDbLayerTableRecord();
        rec->setName(layer.c_str());
        AcCmColor c;
        // 0x50, 0xA0, 0x30 are the 80, 160, 48 that the expected JSON's "layers" entry checks.
        c.setRGB(0x50, 0xA0, 0x30);
        rec->setColor(c);
        ASSERT_EQ(table->add(rec), Acad::eOk);
        // The record and then the table are closed once the add succeeds, before the entity calls
        // below use the layer.
        rec->close();
        table->close();
    }

    // an INSERT with eight attributes; the formula is longer than 10240 characters
    std::wstring formula;
    while (formula.size() < 10300) formula += L"(2.5000000000+3.1000000000)*";
    formula += L"1";
    // Each value tests something different: Polish letters and an en dash, embedded quotes that
    // json_text escapes, an empty string, the long formula, and two numeric-looking strings that
    // must stay text with their trailing zeros.
    std::vector<std::wstring> values = {L"Łazienka – posadzka", L"opis \"z cudzysłowem\"", L"", L"M", formula,
                                        L"Lista 1", L"17.050", L"17.0500000000"};
    ads_name ref;
    add_measurement(layer, values, ref);
    // The handle is taken before saving. The check compares by handle, so the save must keep
    // handles unchanged.
    std::string insertHandle = handle_of(ref);

    // an xrecord in a nested dictionary: Kantemor_NamesDict / poziom2 / rekord
    ads_name nod, names, level2, xrec;
    ASSERT_EQ(acdbNamedObjDict(nod), RTNORM);
    {
        // The search is made in upper case but finds the fixture's key, and the expected path
        // later spells it "Kantemor_NamesDict".
        Chain found(acdbDictSearch(nod, L"KANTEMOR_NAMESDICT", 0));  // keys ignore case
        ASSERT_TRUE(found.rb);
        // Group -1 of the found entry is the entity name of the nested dictionary that the new
        // level goes into.
        ads_name_set(found.find(-1)->resval.rlname, names);
    }
    // acdbEntMakeX makes the dictionary with no owner. acdbDictAdd then gives it one under the key
    // poziom2.
    ASSERT_EQ(acdbEntMakeX(Chain(acutBuildList(RTDXF0, L"DICTIONARY", 100, L"AcDbDictionary", 281, 1, 0)).rb, level2), RTNORM);
    ASSERT_EQ(acdbDictAdd(names, L"poziom2", level2), RTNORM);
    // A 12000-character group 300 value of a non-ASCII letter, well past any single-line length a
    // writer might assume.
    std::wstring longText(12000, L'ż');
    ads_point where = {1.5, -2.25, 3};
    {
        // The groups are listed in the order the expected "tags" list repeats them. The point's z
        // of 3 is written there as 3.0.
        Chain data(acutBuildList(RTDXF0, L"XRECORD", 100, L"AcDbXrecord", 1, L"tekst", 40, 1.25, 70, 3, 90, 123456,
                                 300, longText.c_str(), 10, where, 0));
        ASSERT_EQ(acdbEntMakeX(data.rb, xrec), RTNORM);
    }
    ASSERT_EQ(acdbDictAdd(level2, L"rekord", xrec), RTNORM);

    // a closed lightweight polyline with bulges, through the object interface
    std::string plineHandle;
    {
        AcDbBlockTable* bt = nullptr;
        // The block table is only read to reach model space and is closed straight after getAt.
        // Model space itself is opened for write.
        ASSERT_EQ(db.getBlockTable(bt, AcDb::kForRead), Acad::eOk);
        AcDbBlockTableRecord* ms = nullptr;
        ASSERT_EQ(bt->getAt(ACDB_MODEL_SPACE, ms, AcDb::kForWrite), Acad::eOk);
        bt->close();
        auto* pl = new AcDbPolyline();
        // Each bulge belongs to the vertex it is added with. The expected JSON lists points as [x,
        // y, bulge] in this vertex order.
        pl->addVertexAt(0, AcGePoint2d(0, 0), 1.0);
        pl->addVertexAt(1, AcGePoint2d(10, 0), 0.0);
        pl->addVertexAt(2, AcGePoint2d(10, 5), -0.41421356237309503);
        pl->setClosed(true);
        pl->setLayer(layer.c_str());
        AcDbObjectId id;
        ASSERT_EQ(ms->appendAcDbEntity(id, pl), Acad::eOk);
        pl->close();
        AcDbSortentsTable* order = nullptr;
        // true asks for the draw-order table to be created if model space has none. moveToTop
        // brings the polyline to the front, which the "front" key of the expected JSON checks
        // against plineHandle.
        ASSERT_EQ(ms->getSortentsTable(order, AcDb::kForWrite, true), Acad::eOk);
        ASSERT_EQ(order->moveToTop({id}), Acad::eOk);
        order->close();
        ms->close();
        // The handle is read from the id after the object is closed, as text in the host's handle
        // format.
        plineHandle = winport::wide_to_utf8(kanhost::handle_text(id.handle()));
    }

    std::filesystem::path saved = temp_folder() / "take_off_changed.dxf";
    ASSERT_TRUE(kanhost::save_dxf(db, saved.string())) << winport::wide_to_utf8(kanhost::last_error());

    // The expected JSON covers the entities by handle, xrecords by dictionary path with their tags
    // in order, the layer's RGB, and the front entity. check_saved.py compares these against what
    // ezdxf reads from the saved file.
    std::string expect = "{\"entities\": {";
    expect += json_text(winport::utf8_to_wide(insertHandle)) + ": {\"type\": \"INSERT\", \"dxf\": {\"layer\": " +
              json_text(layer) + ", \"name\": \"pomiar_1\"}, \"attribs\": [";
    for (int i = 0; i < 8; ++i)
        expect += std::string(i ? ", " : "") + "[" + json_text(kTags[i]) + ", " + json_text(values[i]) + ", " +
                  json_text(layer) + "]";
    expect += "]}, " + json_text(winport::utf8_to_wide(plineHandle)) +
              ": {\"type\": \"LWPOLYLINE\", \"closed\": true, \"points\": [[0.0, 0.0, 1.0], [10.0, 0.0, 0.0], "
              "[10.0, 5.0, " + json_num(-0.41421356237309503) + "]]}}, ";
    expect += "\"xrecords\": [{\"path\": [\"Kantemor_NamesDict\", \"poziom2\", \"rekord\"], \"tags\": "
              "[[1, \"tekst\"], [40, 1.25], [70, 3], [90, 123456], [300, " + json_text(longText) +
              "], [10, [1.5, -2.25, 3.0]]]}], ";
    expect += "\"layers\": {" + json_text(layer) + ": [80, 160, 48]}, \"front\": \"" + plineHandle + "\"}";
    std::filesystem::path expectFile = temp_folder() / "expect.json";
    // The temporary stream is destroyed at the end of this statement, which flushes the file
    // before the script reads it.
    std::ofstream(expectFile) << expect;

    std::string out;
    // The script gets the original and saved drawings and the expect file. A nonzero exit fails
    // the test, showing the script's output.
    int rc = run_python("check_saved.py", {original.string(), saved.string(), expectFile.string()}, out);
    EXPECT_EQ(rc, 0) << out;
}

TEST(EzdxfDrawing, OldR12InCodePage1250LoadsWithPolishTextsAndSavesAsR2007) {
    std::filesystem::path original = fixture_drawing("old_r12.dxf");
    std::unique_ptr<AcDbDatabase> loaded = kanhost::load_dxf(original.string());
    ASSERT_TRUE(loaded) << winport::wide_to_utf8(kanhost::last_error());
    Working w(std::move(loaded));
    // The search uses a lower-case ś while the stored name starts with Ś, so case folding must
    // cover Polish letters, not only ASCII.
    Chain layer(acdbTblSearch(L"LAYER", L"ściany", 0));  // Polish letters ignore case too
    ASSERT_TRUE(layer.rb);
    EXPECT_EQ(layer.text(2), L"Ściany");
    std::vector<std::wstring> texts;
    // Walks all main entities in drawing order, advancing by copying each next name into e.
    for (ads_name e = {0, 0}, n; acdbEntNext(e, n) == RTNORM; ads_name_set(n, e)) {
        Chain c(acdbEntGet(n));
        // Only TEXT and ATTRIB values are gathered. The pair must come out of the code-page-1250
        // file as these exact wide strings.
        if (c.text(0) == L"TEXT" || c.text(0) == L"ATTRIB") texts.push_back(c.text(1));
    }
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"Zażółć gęślą jaźń", L"Łazienka"}));
    std::filesystem::path saved = temp_folder() / "old_r12_saved.dxf";
    ASSERT_TRUE(kanhost::save_dxf(*w.db, saved.string()));
    std::string out;
    // The --entities flag makes the script compare the entities of the two drawings.
    int rc = run_python("check_saved.py", {original.string(), saved.string(), "--entities"}, out);
    EXPECT_EQ(rc, 0) << out;
}

TEST(EzdxfDrawing, OldR12KeepsItsSheetInPaperSpaceAndItsDimensionStylesArrows) {
    std::filesystem::path original = fixture_drawing("r12_sheet.dxf");
    std::unique_ptr<AcDbDatabase> loaded = kanhost::load_dxf(original.string());
    ASSERT_TRUE(loaded) << winport::wide_to_utf8(kanhost::last_error());
    Working w(std::move(loaded));
    // the title block is on the sheet, not in the model
    AcDbObjectIdArray model = w.db->modelSpaceEntities();
    // Of the drawing's entities, two are in model space and five are in paper space. A loader that
    // put everything in model space would fail both counts.
    EXPECT_EQ(model.size(), 2u);
    AcDbObjectIdArray sheet = w.db->blockEntities(w.db->blockRecordId(ACDB_PAPER_SPACE));
    EXPECT_EQ(sheet.size(), 5u);
    std::filesystem::path saved = temp_folder() / "r12_sheet_saved.dxf";
    ASSERT_TRUE(kanhost::save_dxf(*w.db, saved.string())) << winport::wide_to_utf8(kanhost::last_error());
    std::string out;
    // Both scripts run on the same file. out is reused, so each failure message shows only that
    // script's output.
    EXPECT_EQ(run_python("check_sheet.py", {original.string(), saved.string()}, out), 0) << out;
    EXPECT_EQ(run_python("check_saved.py", {original.string(), saved.string(), "--entities"}, out), 0) << out;
    // saved again as it was read back, it stays so
    std::unique_ptr<AcDbDatabase> again = kanhost::load_dxf(saved.string());
    ASSERT_TRUE(again) << winport::wide_to_utf8(kanhost::last_error());
    std::filesystem::path twice = temp_folder() / "r12_sheet_twice.dxf";
    ASSERT_TRUE(kanhost::save_dxf(*again, twice.string()));
    EXPECT_EQ(run_python("check_sheet.py", {original.string(), twice.string()}, out), 0) << out;
}

TEST(EzdxfDrawing, EveryVersionFromR2000ToR2018LoadsAndSavesWithEveryValueEqual) {
    for (const char* name : {"take_off_R2000.dxf", "take_off_R2004.dxf", "take_off_R2007.dxf", "take_off_R2010.dxf",
                             "take_off_R2013.dxf", "take_off.dxf"}) {
        // The fixture name appears in every failure inside the loop. An ASSERT failure still ends
        // the whole test, not just that version.
        SCOPED_TRACE(name);
        std::filesystem::path original = fixture_drawing(name);
        std::unique_ptr<AcDbDatabase> loaded = kanhost::load_dxf(original.string());
        ASSERT_TRUE(loaded) << winport::wide_to_utf8(kanhost::last_error());
        Working w(std::move(loaded));
        // The search is in upper case with Ś, so each version's encoding of the Polish layer name
        // must decode to a name that case folding can match.
        Chain text(acdbTblSearch(L"LAYER", L"PMRLYRP.ŚCIANY", 0));  // Polish letters of every version
        EXPECT_TRUE(text.rb);
        std::filesystem::path saved = temp_folder() / (std::string("saved_") + name);
        ASSERT_TRUE(kanhost::save_dxf(*w.db, saved.string())) << winport::wide_to_utf8(kanhost::last_error());
        std::string out;
        EXPECT_EQ(run_python("check_saved.py", {original.string(), saved.string()}, out), 0) << out;
    }
}

TEST(EzdxfDrawing, LoadSaveLoadKeepsEveryRecordAndSavesTheSameText) {
    for (const char* name : {"take_off.dxf", "old_r12.dxf"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<AcDbDatabase> a = kanhost::load_dxf(fixture_drawing(name).string());
        ASSERT_TRUE(a) << winport::wide_to_utf8(kanhost::last_error());
        // The first save is made from memory as text and read back without touching disk.
        std::string first = kanhost::save_dxf_text(*a);
        std::unique_ptr<AcDbDatabase> b = kanhost::load_dxf_text(first);
        ASSERT_TRUE(b) << winport::wide_to_utf8(kanhost::last_error());
        EXPECT_EQ(dump(*a), dump(*b));
        // Saving the reloaded drawing must give exactly the same text, so after one round trip a
        // save is a fixed point.
        EXPECT_EQ(kanhost::save_dxf_text(*b), first);
    }
}

TEST(EzdxfDrawing, EntityKindsTheHostDoesNotKnowAreWrittenBackUnchanged) {
    std::unique_ptr<AcDbDatabase> a = kanhost::load_dxf(fixture_drawing("take_off.dxf").string());
    ASSERT_TRUE(a);
    Working w(std::move(a));
    std::string text = kanhost::save_dxf_text(*w.db);
    std::string original = read_file(fixture_drawing("take_off.dxf"));
    // the SPLINE record as ezdxf wrote it, group by group
    auto record = [](const std::string& t, const std::string& type) {
        // The record starts at the group-0 line naming the type and ends where the next group-0
        // line begins, searched from five characters on so it skips the record's own marker. The
        // substring keeps its leading newline.
        std::size_t at = t.find("\n  0\n" + type + "\n");
        std::size_t end = t.find("\n  0\n", at + 5);
        return t.substr(at, end - at);
    };
    std::string before = record(original, "SPLINE"), after = record(text, "SPLINE");
    // numbers may be spelled differently ("1" / "1.0"); compare them as numbers
    auto values = [](const std::string& r) {
        std::vector<std::string> v;
        std::size_t p = 0;
        while (p < r.size()) {
            std::size_t e = r.find('\n', p);
            if (e == std::string::npos) e = r.size();
            // Lines are taken one at a time, and leading spaces are stripped so group codes such
            // as "  0" and " 40" compare regardless of padding.
            std::string line = r.substr(p, e - p);
            while (!line.empty() && line[0] == ' ') line.erase(0, 1);
            auto n = winport::parse_number(line);
            // Both codes and values that parse as numbers are re-spelled by the same formatter, so
            // "1" and "1.0" from the two writers become one string. Other lines stay as they are.
            v.push_back(n ? winport::format_general(*n) : line);
            p = e + 1;
        }
        return v;
    };
    EXPECT_EQ(values(before), values(after));
}
