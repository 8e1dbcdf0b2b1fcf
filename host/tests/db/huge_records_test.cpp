// Records far larger than the others: a polyline of hundreds of thousands
// of vertices, which outgrows the blocks the loader packs records into
// (and is moved on as it grows), loads and saves whole.
#include "support.h"

#include "winport/cp1250.h"

#include <string>

using namespace dbtest;

TEST(HugeRecords, APolylineOfManyVerticesLoadsAndSavesWhole) {
    const int count = 700000;  // some 12 MB packed: past the first blocks
    std::string text = "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1032\n  0\nENDSEC\n  0\nSECTION\n  2\n"
                       "ENTITIES\n  0\nLWPOLYLINE\n  5\n40\n100\nAcDbEntity\n  8\n0\n100\nAcDbPolyline\n 90\n" +
                       std::to_string(count) + "\n 70\n0\n";
    // k / 2 and (k mod 7) / 4 are exact in binary and in the text
    for (int k = 0; k < count; ++k)
        text += " 10\n" + std::to_string(k / 2) + (k % 2 ? ".5" : ".0") + "\n 20\n" + std::to_string(k % 7 / 4) + "." +
                std::to_string(k % 7 % 4 * 25) + "\n";
    text += "  0\nENDSEC\n  0\nEOF\n";
    std::unique_ptr<AcDbDatabase> db = kanhost::load_dxf_text(text);
    ASSERT_TRUE(db) << winport::wide_to_utf8(kanhost::last_error());
    AcDbObjectIdArray ents = db->modelSpaceEntities();
    ASSERT_EQ(ents.size(), 1u);
    int vertices = 0;
    double lastX = 0;
    db->scanTags(ents[0], 10, [&](const kanhost::Tag& t) {
        ++vertices;
        lastX = t.r[0];
        return true;
    });
    EXPECT_EQ(vertices, count);
    EXPECT_EQ(lastX, (count - 1) / 2.0);
    std::filesystem::path saved = temp_folder() / "huge-polyline.dxf";
    ASSERT_TRUE(kanhost::save_dxf(*db, saved.string())) << winport::wide_to_utf8(kanhost::last_error());
    std::string out;
    EXPECT_EQ(run_python("check_polyline.py", {saved.string(), std::to_string(count)}, out), 0) << out;
}
