// Handles of new objects in drawings whose handle seed is spent: they go on
// above the highest handle in use, never wrap round to 0, and where none is
// left a new object is refused with a message and the drawing stays whole.
#include "support.h"

#include "winport/cp1250.h"

#include <algorithm>
#include <fstream>
#include <functional>

using namespace dbtest;

namespace {

// An R2000 drawing made by ezdxf, with the given seed and a line of the
// given handle added.
std::string drawing(const char* seed, const char* lineHandle) {
    std::string text = read_file(fixture_drawing("take_off_R2000.dxf"));
    const std::string key = "$HANDSEED\n  5\n";
    std::size_t at = text.find(key);
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos) return text;
    at += key.size();
    text.replace(at, text.find('\n', at) - at, seed);
    std::size_t entities = text.find("ENTITIES\n");
    std::size_t end = text.find("  0\nENDSEC\n", entities);
    EXPECT_NE(end, std::string::npos);
    if (end == std::string::npos) return text;
    text.insert(end, dxf({"  0", "LINE", "  5", lineHandle, "100", "AcDbEntity", "  8", "0", "100",
                          "AcDbLine", " 10", "0", " 20", "0", " 30", "0", " 11", "1", " 21", "1", " 31", "0"}));
    return text;
}

int make_line(double y) {
    ads_point a = {0, y, 0}, b = {5, y, 0};
    resbuf* rb = acutBuildList(RTDXF0, L"LINE", 8, L"nowa", 10, a, 11, b, 0);
    int rc = acdbEntMake(rb);
    acutRelRb(rb);
    return rc;
}

kanhost::Handle highest(AcDbDatabase& db) {
    kanhost::Handle h = 0;
    for (const AcDbObjectId& id : db.allObjects()) h = std::max(h, id.handle());
    return h;
}

// The saved drawing reads in ezdxf and audits clean, the records of the
// original file all in it.
void expect_ezdxf_reads(const std::string& original, AcDbDatabase& db, const char* stem) {
    std::filesystem::path from = temp_folder() / (std::string(stem) + ".dxf");
    std::ofstream(from) << original;
    std::filesystem::path saved = temp_folder() / (std::string(stem) + "_saved.dxf");
    ASSERT_TRUE(kanhost::save_dxf(db, saved.string())) << winport::wide_to_utf8(kanhost::last_error());
    std::string out;
    EXPECT_EQ(run_python("check_saved.py", {from.string(), saved.string(), "--foreign"}, out), 0) << out;
}

} // namespace

TEST(HandleSeed, SpentSeedGoesOnAboveTheHandlesInUse) {
    const std::string text = drawing("FFFFFFFFFFFFFFFF", "7F");
    std::unique_ptr<AcDbDatabase> loaded = kanhost::load_dxf_text(text);
    ASSERT_TRUE(loaded) << winport::wide_to_utf8(kanhost::last_error());
    Working w(std::move(loaded));
    kanhost::Handle top = highest(*w.db);
    ASSERT_LT(top, 0x1000u);
    // each new object (the layer "nowa" with the first line) takes the next
    // handle above those in use
    for (int i = 0; i < 3; ++i) ASSERT_EQ(make_line(i), RTNORM) << winport::wide_to_utf8(kanhost::last_error());
    std::vector<kanhost::Handle> made;
    for (const AcDbObjectId& id : w.db->allObjects())
        if (id.handle() > top) made.push_back(id.handle());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<kanhost::Handle>{top + 1, top + 2, top + 3, top + 4}));
    AcDbObjectId copy = w.db->copyEntity(w.db->idOfHandle(0x7F));
    ASSERT_FALSE(copy.isNull()) << winport::wide_to_utf8(kanhost::last_error());
    EXPECT_EQ(copy.handle(), top + 5);
    expect_ezdxf_reads(text, *w.db, "spent_seed");
}

// Two handles are free at the top: a block, which takes three, is refused,
// and the message does not call the free ones taken.
TEST(HandleSeed, WhereTooFewHandlesAreLeftTheMessageSaysHowManyAreFree) {
    const std::string text = drawing("FFFFFFFFFFFFFFFE", "FFFFFFFFFFFFFFFD");
    std::unique_ptr<AcDbDatabase> loaded = kanhost::load_dxf_text(text);
    ASSERT_TRUE(loaded) << winport::wide_to_utf8(kanhost::last_error());
    Working w(std::move(loaded));
    const std::string before = dump(*w.db);
    AcDbObjectId line = w.db->idOfHandle(0xFFFFFFFFFFFFFFFDull);
    ASSERT_FALSE(line.isNull());
    EXPECT_NE(w.db->defineBlock(L"blok", AcGePoint3d(), AcDbObjectIdArray{line}), Acad::eOk);
    const std::wstring why = kanhost::last_error();
    EXPECT_EQ(why.find(L"is in use"), std::wstring::npos) << winport::wide_to_utf8(why);
    EXPECT_NE(why.find(L"only 2 (FFFFFFFFFFFFFFFE to FFFFFFFFFFFFFFFF) are free"), std::wstring::npos)
        << winport::wide_to_utf8(why);
    EXPECT_EQ(dump(*w.db), before);
    // the two that are free are there for a line of a layer there is
    EXPECT_EQ(make_line(0), RTNORM) << winport::wide_to_utf8(kanhost::last_error());
}

TEST(HandleSeed, WhereNoHandleIsLeftANewObjectIsRefusedAndTheDrawingKept) {
    // the line holds the highest handle there is: nothing is above it
    const std::string text = drawing("FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF");
    std::unique_ptr<AcDbDatabase> loaded = kanhost::load_dxf_text(text);
    ASSERT_TRUE(loaded) << winport::wide_to_utf8(kanhost::last_error());
    Working w(std::move(loaded));
    const std::string before = dump(*w.db);
    AcDbObjectId line = w.db->idOfHandle(0xFFFFFFFFFFFFFFFFull);
    ASSERT_FALSE(line.isNull());
    struct Row {
        const char* name;
        std::function<bool()> make;  // true when something was made
    };
    const std::vector<Row> rows = {
        {"acdbEntMake of a line", [] { return make_line(0) == RTNORM; }},
        {"acdbEntMake of a polyline with its vertices",
         [] {
             ads_point p = {1, 2, 0};
             resbuf* parts[] = {acutBuildList(RTDXF0, L"POLYLINE", 66, 1, 0), acutBuildList(RTDXF0, L"VERTEX", 10, p, 0),
                                acutBuildList(RTDXF0, L"SEQEND", 0)};
             int rc = RTNORM;
             for (resbuf* rb : parts) {
                 if (rc == RTNORM) rc = acdbEntMake(rb);
                 acutRelRb(rb);
             }
             return rc == RTNORM;
         }},
        {"a copy", [&] { return !w.db->copyEntity(line).isNull(); }},
        {"a block", [&] {
             return w.db->defineBlock(L"blok", AcGePoint3d(), AcDbObjectIdArray{line}) == Acad::eOk;
         }},
        {"a layer", [&] {
             return !w.db->addTableRecord(L"LAYER", {kanhost::Tag::text(2, L"warstwa")}).isNull();
         }},
        {"an xrecord",
         [&] {
             return !w.db->appendObject({kanhost::Tag::text(0, L"XRECORD"), kanhost::Tag::integer(280, 1)}).isNull();
         }},
        {"a line on a new layer given to the line there is", [&] {
             kanhost::Tags t = *w.db->recordTags(line);
             for (kanhost::Tag& g : t)
                 if (g.code == 8) g.s = L"inna";
             return w.db->replaceTags(line, t) == Acad::eOk;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(row.make());
        EXPECT_NE(kanhost::last_error().find(L"no handle is left"), std::wstring::npos)
            << winport::wide_to_utf8(kanhost::last_error());
        EXPECT_EQ(dump(*w.db), before);
    }
    expect_ezdxf_reads(text, *w.db, "no_handle_left");
    // saved and read again, the seed still says none is left
    std::unique_ptr<AcDbDatabase> back = kanhost::load_dxf_text(kanhost::save_dxf_text(*w.db));
    ASSERT_TRUE(back) << winport::wide_to_utf8(kanhost::last_error());
    Working again(std::move(back));
    EXPECT_NE(make_line(0), RTNORM);
}
