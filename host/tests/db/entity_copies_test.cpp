// Copies of entities moved elsewhere, checked against ezdxf's own copy and
// move of each kind: positions move, directions, sizes and scales stay; a
// copy owns its picture block and its reactors; erasing the original leaves
// a drawing that audits clean.
#include "support.h"

#include "winport/cp1250.h"

#include <fstream>
#include <locale>
#include <sstream>

using namespace dbtest;

namespace {

std::string handle_of(AcDbObjectId id) { return winport::wide_to_utf8(kanhost::handle_text(id.handle())); }

struct Copied {
    std::filesystem::path saved, erased, pairs;
};

// Copies every model-space entity of the drawing and moves the copies by d;
// saves, then erases the originals and saves again.
Copied copy_all(const char* fixture, const char* stem, const double d[3]) {
    Copied out;
    std::unique_ptr<AcDbDatabase> loaded = kanhost::load_dxf(fixture_drawing(fixture).string());
    EXPECT_TRUE(loaded) << winport::wide_to_utf8(kanhost::last_error());
    if (!loaded) return out;
    Working w(std::move(loaded));
    AcDbObjectIdArray originals = w.db->modelSpaceEntities();
    std::string pairs = "[";
    for (const AcDbObjectId& id : originals) {
        AcDbObjectId copy = w.db->copyEntity(id);
        EXPECT_FALSE(copy.isNull()) << winport::wide_to_utf8(kanhost::last_error());
        if (copy.isNull()) continue;
        EXPECT_EQ(w.db->moveEntity(copy, d[0], d[1], d[2]), Acad::eOk);
        pairs += std::string(pairs.size() > 1 ? ", " : "") + "[\"" + handle_of(id) + "\", \"" + handle_of(copy) + "\"]";
    }
    out.pairs = temp_folder() / (std::string(stem) + "_pairs.json");
    std::ofstream(out.pairs) << pairs << "]";
    out.saved = temp_folder() / (std::string(stem) + "_copied.dxf");
    EXPECT_TRUE(kanhost::save_dxf(*w.db, out.saved.string())) << winport::wide_to_utf8(kanhost::last_error());
    for (const AcDbObjectId& id : originals) EXPECT_EQ(w.db->setErased(id, true), Acad::eOk);
    out.erased = temp_folder() / (std::string(stem) + "_erased.dxf");
    EXPECT_TRUE(kanhost::save_dxf(*w.db, out.erased.string())) << winport::wide_to_utf8(kanhost::last_error());
    return out;
}

std::string number(double v) {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << v;
    return s.str();
}

} // namespace

TEST(EntityCopies, EveryKindMovesAsEzdxfMovesItAndOwnsWhatItShows) {
    // a plain move in the plane, one across it (the elevations, the planes
    // of the tilted circle), and none at all (a copy in place)
    const double moves[][3] = {{0, -200, 0}, {12.5, 3.25, -7}, {0, 0, 0}};
    int n = 0;
    for (const auto& d : moves) {
        SCOPED_TRACE("by " + number(d[0]) + "," + number(d[1]) + "," + number(d[2]));
        std::string stem = "every_kind_" + std::to_string(n++);
        Copied c = copy_all("every_kind.dxf", stem.c_str(), d);
        if (c.saved.empty()) continue;
        std::string out;
        EXPECT_EQ(run_python("check_copies.py", {fixture_drawing("every_kind.dxf").string(), c.saved.string(),
                                                 c.pairs.string(), number(d[0]), number(d[1]), number(d[2]),
                                                 c.erased.string()},
                             out),
                  0)
            << out;
    }
}
