// Block definitions made through acdbEntMake with complex entities inside,
// hatches made through acdbEntMake, and the measurement block of the plug-in
// (a definition with a closed polyline, a hatch and eight attribute
// definitions, a reference with eight attributes) saved and read by ezdxf.
#include "support.h"

#include "winport/cp1250.h"
#include "winport/numbers.h"

#include <cmath>
#include <fstream>
#include <functional>

using namespace dbtest;

namespace {

constexpr double kPi = 3.14159265358979323846;

// acdbEntMake builds the entity, and the chain is released whether it succeeds or not, so callers
// can pass acutBuildList straight in. It returns the acdbEntMake code, such as RTNORM or RTREJ.
int make(resbuf* rb) {
    int rc = acdbEntMake(rb);
    acutRelRb(rb);
    return rc;
}

// The corners of the triangle (0,0), (10,0), (10,5). The points are not const because the VERTEX
// factory below takes them as ads_real*.
ads_point P0 = {0, 0, 0}, P1 = {10, 0, 0}, P2 = {10, 5, 0};

// The entity types of a block definition, walked from its BLOCK's -2.
std::vector<std::wstring> block_types(const wchar_t* name) {
    std::vector<std::wstring> out;
    Chain block(acdbTblSearch(L"BLOCK", name, 0));
    // "<no block>" tells a missing table entry apart from a definition with no -2 group, which
    // gives an empty list.
    if (!block.rb) return {L"<no block>"};
    const resbuf* first = block.find(-2);
    if (!first) return out;
    ads_name e, n;
    ads_name_set(first->resval.rlname, e);
    // The guard stops the walk after 1 000 entities if acdbEntNext never fails. Otherwise the walk
    // ends at the first entity acdbEntNext cannot step past, which the subentity test expects
    // right after the last SEQEND.
    for (int guard = 0; guard < 1000; ++guard) {
        out.push_back(type_of(e));
        if (acdbEntNext(e, n) != RTNORM) break;
        ads_name_set(n, e);
    }
    return out;
}

std::string json_text(const std::wstring& s) {
    std::string o = "\"";
    for (wchar_t c : s) {
        if (c == L'"' || c == L'\\') o += '\\', o += (char)c;
        else if (c < 32 || c > 126) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", (unsigned)c);
            o += buf;
        } else o += (char)c;
    }
    return o + "\"";
}

// The drawing is saved to temp_folder()/name.dxf and the expectation written to name.json. Then
// check_block.py runs on both, and its exit code comes back with its output in out. A failed save
// is recorded, but the script still runs.
int check_in_ezdxf(AcDbDatabase& db, const std::string& name, const std::string& expect, std::string& out) {
    std::filesystem::path saved = temp_folder() / (name + ".dxf");
    EXPECT_TRUE(kanhost::save_dxf(db, saved.string())) << winport::wide_to_utf8(kanhost::last_error());
    std::filesystem::path expectFile = temp_folder() / (name + ".json");
    // The temporary stream is flushed and closed at the end of this statement, before the script
    // reads the file.
    std::ofstream(expectFile) << expect;
    return run_python("check_block.py", {saved.string(), expectFile.string()}, out);
}

// A hatch over the triangle P0, P1, P2 with a half circle on its first side.
resbuf* hatch_in_file_order(const wchar_t* layer, double angle, double scale) {
    // Every group appears in the order a file holds it: one loop (91 1) of four polyline edges (93
    // 4), with P0 repeated at the end to close the triangle. Each vertex carries a 42 bulge, and
    // the pattern's angle (52) and scale (41) come near the end.
    ads_point normal = {0, 0, 1};
    return acutBuildList(RTDXF0, L"HATCH", 8, layer, 62, 3, 10, P0, 210, normal, 2, L"ANSI31", 70, 0, 71, 0, 91, 1,
                         92, 3, 72, 1, 73, 1, 93, 4, 10, P0, 42, 1.0, 10, P1, 42, 0.0, 10, P2, 42, 0.0, 10, P0, 42, 0.0,
                         97, 0, 75, 0, 76, 1, 52, angle, 41, scale, 98, 0, 0);
}
// The same with only what matters, the pattern's angle and scale first.
resbuf* hatch_in_short(const wchar_t* layer, double angle, double scale) {
    // Most groups are left out, and only P0 carries a bulge. The test expects the missing bulges
    // to read back as 0, giving the same loop as the file-order form.
    return acutBuildList(RTDXF0, L"HATCH", 52, angle, 41, scale, 2, L"ANSI31", 8, layer, 62, 3, 91, 1, 92, 3, 93, 4,
                         10, P0, 42, 1.0, 10, P1, 10, P2, 10, P0, 0);
}

} // namespace

TEST(BlockDefinitions, ComplexEntitiesInsideADefinitionThroughEntMake) {
    struct Row {
        const char* name;
        // Each step is a factory, so its chain is built when the step runs, paired with the code
        // acdbEntMake must return.
        std::vector<std::pair<std::function<resbuf*()>, int>> steps;  // between BLOCK and ENDBLK
        std::vector<std::wstring> types;                              // of the definition afterwards
    };
    // 66 1 says vertices follow, and 70 1 closes the polyline.
    auto POLYLINE = [] { return acutBuildList(RTDXF0, L"POLYLINE", 66, 1, 70, 1, 0); };
    // The point pointer and bulge are captured by value. The point itself is one of the shared P0
    // to P2.
    auto VERTEX = [](ads_real* p, double bulge) {
        return [p, bulge] { return acutBuildList(RTDXF0, L"VERTEX", 10, p, 42, bulge, 0); };
    };
    auto SEQEND = [] { return acutBuildList(RTDXF0, L"SEQEND", 0); };
    auto INSERT = [] { return acutBuildList(RTDXF0, L"INSERT", 2, L"znacznik", 10, P1, 66, 1, 0); };
    auto ATTRIB = [](const wchar_t* tag, const wchar_t* value) {
        return [tag, value] { return acutBuildList(RTDXF0, L"ATTRIB", 10, P1, 40, 0.5, 1, value, 2, tag, 70, 0, 0); };
    };
    auto ATTDEF = [] {
        return acutBuildList(RTDXF0, L"ATTDEF", 10, P0, 40, 0.01, 1, L"", 3, L"Opis:", 2, L"att_opis", 70, 1, 0);
    };
    auto LINE = [] { return acutBuildList(RTDXF0, L"LINE", 10, P0, 11, P2, 0); };
    auto HATCH = [] { return hatch_in_short(L"kreski", kPi / 2, 0.25); };
    // This attribute has no tag (group 2) and is expected to be rejected.
    auto ATTRIB_WITHOUT_TAG = [] { return acutBuildList(RTDXF0, L"ATTRIB", 10, P1, 40, 0.5, 1, L"x", 0); };
    // Row three shows that a rejected attribute drops the whole reference, even its accepted first
    // attribute, so the SEQEND that follows is rejected too, while the later ATTDEF is kept. Row
    // four shows that an ENDBLK with a polyline still open is rejected and drops the polyline,
    // keeps the earlier LINE, and the ENDBLK after the steps still ends the definition.
    const std::vector<Row> rows = {
        {"polyline with its vertices",
         {{POLYLINE, RTNORM}, {VERTEX(P0, 1.0), RTNORM}, {VERTEX(P1, 0.0), RTNORM}, {VERTEX(P2, 0.0), RTNORM},
          {SEQEND, RTNORM}},
         {L"POLYLINE", L"VERTEX", L"VERTEX", L"VERTEX", L"SEQEND"}},
        {"a reference with attributes, an attribute definition and a hatch",
         {{INSERT, RTNORM}, {ATTRIB(L"nr", L"1"), RTNORM}, {ATTRIB(L"typ", L"A"), RTNORM}, {SEQEND, RTNORM},
          {ATTDEF, RTNORM}, {HATCH, RTNORM}},
         {L"INSERT", L"ATTRIB", L"ATTRIB", L"SEQEND", L"ATTDEF", L"HATCH"}},
        {"a failed attribute drops its reference, the definition goes on",
         {{LINE, RTNORM}, {INSERT, RTNORM}, {ATTRIB(L"nr", L"1"), RTNORM}, {ATTRIB_WITHOUT_TAG, RTREJ},
          {SEQEND, RTREJ}, {ATTDEF, RTNORM}},
         {L"LINE", L"ATTDEF"}},
        {"ENDBLK before SEQEND drops the polyline, the next ENDBLK ends the definition",
         {{LINE, RTNORM}, {POLYLINE, RTNORM}, {VERTEX(P0, 0.0), RTNORM}, {[] { return acutBuildList(RTDXF0, L"ENDBLK", 0); }, RTREJ}},
         {L"LINE"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh working database.
        Working w;
        // The block znacznik is defined first, so the INSERT steps inside pomiar_7 name a block
        // that exists.
        ASSERT_EQ(make(acutBuildList(RTDXF0, L"BLOCK", 2, L"znacznik", 10, P0, 0)), RTNORM);
        ASSERT_EQ(make(acutBuildList(RTDXF0, L"LINE", 10, P0, 11, P1, 0)), RTNORM);
        ASSERT_EQ(make(acutBuildList(RTDXF0, L"ENDBLK", 0)), RTNORM);
        // Model space is counted before pomiar_7 is defined, so the check below can show that none
        // of the definition's entities leaked into it.
        std::size_t modelSpace = walk_types().size();
        ASSERT_EQ(make(acutBuildList(RTDXF0, L"BLOCK", 2, L"pomiar_7", 10, P2, 8, L"pmrlyrp.A", 0)), RTNORM);
        for (std::size_t i = 0; i < row.steps.size(); ++i)
            EXPECT_EQ(make(row.steps[i].first()), row.steps[i].second) << "step " << i;
        ASSERT_EQ(make(acutBuildList(RTDXF0, L"ENDBLK", 0)), RTNORM);
        EXPECT_EQ(block_types(L"pomiar_7"), row.types);
        EXPECT_EQ(walk_types().size(), modelSpace);  // nothing of the definition in model space

        // A round trip through DXF text must give the same dump, and the reloaded database, once
        // made the working one, must list the same block contents.
        std::unique_ptr<AcDbDatabase> back = kanhost::load_dxf_text(kanhost::save_dxf_text(*w.db));
        ASSERT_TRUE(back) << winport::wide_to_utf8(kanhost::last_error());
        EXPECT_EQ(dump(*back), dump(*w.db));
        Working again(std::move(back));
        EXPECT_EQ(block_types(L"pomiar_7"), row.types);
    }
}

TEST(BlockDefinitions, SubEntitiesInsideADefinitionAreOwnedByTheirParent) {
    Working w;
    ASSERT_EQ(make(acutBuildList(RTDXF0, L"BLOCK", 2, L"obrys", 10, P0, 0)), RTNORM);
    // Only the polyline is given a layer. Its vertices and SEQEND are read for their owner, not
    // their layer.
    ASSERT_EQ(make(acutBuildList(RTDXF0, L"POLYLINE", 66, 1, 8, L"obrys", 0)), RTNORM);
    ASSERT_EQ(make(acutBuildList(RTDXF0, L"VERTEX", 10, P0, 0)), RTNORM);
    ASSERT_EQ(make(acutBuildList(RTDXF0, L"VERTEX", 10, P1, 0)), RTNORM);
    ASSERT_EQ(make(acutBuildList(RTDXF0, L"SEQEND", 0)), RTNORM);
    ASSERT_EQ(make(acutBuildList(RTDXF0, L"ENDBLK", 0)), RTNORM);
    EXPECT_EQ(block_types(L"obrys"), (std::vector<std::wstring>{L"POLYLINE", L"VERTEX", L"VERTEX", L"SEQEND"}));
    Chain block(acdbTblSearch(L"BLOCK", L"obrys", 0));
    ASSERT_TRUE(block.find(-2));
    ads_name poly, e, n;
    ads_name_set(block.find(-2)->resval.rlname, poly);
    EXPECT_EQ(Chain(acdbEntGet(poly)).text(8), L"obrys");
    ads_name_set(poly, e);
    // The two vertices and the SEQEND each carry a 330 group naming the polyline.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(acdbEntNext(e, n), RTNORM);
        Chain sub(acdbEntGet(n));
        ASSERT_TRUE(sub.find(330));
        EXPECT_TRUE(ads_name_equal(sub.find(330)->resval.rlname, poly)) << i;
        ads_name_set(n, e);
    }
    EXPECT_NE(acdbEntNext(e, n), RTNORM);  // the SEQEND ends the definition
}

TEST(Hatches, MadeThroughEntMakeReadBackSaveAndLoad) {
    struct Row {
        const char* name;
        std::function<resbuf*()> data;
    };
    const Row rows[] = {
        {"every group in file order", [] { return hatch_in_file_order(L"kreski", kPi / 2, 0.25); }},
        {"only what matters, in another order", [] { return hatch_in_short(L"kreski", kPi / 2, 0.25); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Working w;
        ASSERT_EQ(make(row.data()), RTNORM) << winport::wide_to_utf8(kanhost::last_error());
        ads_name e;
        // acdbEntLast names the hatch just made, the only entity in the fresh database.
        ASSERT_EQ(acdbEntLast(e), RTNORM);
        Chain c(acdbEntGet(e));
        EXPECT_EQ(c.text(0), L"HATCH");
        EXPECT_EQ(c.text(2), L"ANSI31");
        EXPECT_EQ(c.text(8), L"kreski");
        ASSERT_TRUE(c.find(52) && c.find(41) && c.find(91) && c.find(93));
        // The chain keeps the angle in radians as given, while the ezdxf expectation below states
        // it as 90.0 degrees.
        EXPECT_NEAR(c.find(52)->resval.rreal, kPi / 2, 1e-12);  // radians in the chain
        EXPECT_EQ(c.find(41)->resval.rreal, 0.25);
        EXPECT_EQ(c.find(91)->resval.rlong, 1);
        EXPECT_EQ(c.find(93)->resval.rlong, 4);
        std::vector<std::vector<double>> loop;
        // The loop reads the 10 and 42 groups after the vertex count until another code appears.
        // Each 42 fills the third element of the last point, so P0 with bulge 1.0 gives {0, 0, 1}.
        for (const resbuf* r = c.find(93)->rbnext; r && (r->restype == 10 || r->restype == 42); r = r->rbnext)
            if (r->restype == 10) loop.push_back({r->resval.rpoint[0], r->resval.rpoint[1], 0.0});
            else loop.back()[2] = r->resval.rreal;
        EXPECT_EQ(loop, (std::vector<std::vector<double>>{{0, 0, 1}, {10, 0, 0}, {10, 5, 0}, {0, 0, 0}}));

        // through the object view the same hatch
        AcDbObjectId id;
        // The same entity, opened as an object, must report the same pattern, angle, scale and
        // single loop.
        ASSERT_EQ(acdbGetObjectId(id, e), Acad::eOk);
        AcDbObject* o = nullptr;
        ASSERT_EQ(acdbOpenObject(o, id, AcDb::kForRead), Acad::eOk);
        auto* h = dynamic_cast<AcDbHatch*>(o);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->patternName(), L"ANSI31");
        EXPECT_NEAR(h->patternAngle(), kPi / 2, 1e-12);
        EXPECT_EQ(h->patternScale(), 0.25);
        EXPECT_EQ(h->numLoops(), 1);
        o->close();

        std::string handle = winport::wide_to_utf8(c.text(5));
        std::string out;
        // Here the angle is in degrees, "lines": 1 is the count of pattern lines, and each path
        // point carries its bulge as the third number.
        std::string expect = "{\"blocks\": {\"*Model_Space\": {\"types\": [\"HATCH\"], \"hatches\": [{\"pattern\": "
                             "\"ANSI31\", \"pattern_scale\": 0.25, \"pattern_angle\": 90.0, \"color\": 3, \"layer\": "
                             "\"kreski\", \"lines\": 1, \"paths\": [[[0, 0, 1], [10, 0, 0], [10, 5, 0], [0, 0, 0]]]}]}}}";
        EXPECT_EQ(check_in_ezdxf(*w.db, "hatch", expect, out), 0) << out;

        std::unique_ptr<AcDbDatabase> back = kanhost::load_dxf_text(kanhost::save_dxf_text(*w.db));
        ASSERT_TRUE(back);
        EXPECT_EQ(dump(*back), dump(*w.db));
    }
}

TEST(Hatches, EntModOfSomeGroupsKeepsTheBoundaryAndRemakesThePatternLines) {
    Working w;
    // The hatch starts at angle 0 and scale 1, so the changes below are visible in the pattern
    // line.
    ASSERT_EQ(make(hatch_in_short(L"kreski", 0.0, 1.0)), RTNORM);
    ads_name e;
    ASSERT_EQ(acdbEntLast(e), RTNORM);
    {
        // The chain names the hatch (-1) and gives only the groups to change.
        Chain change(acutBuildList(-1, e, 52, kPi / 2, 41, 2.0, 62, 5, 0));
        ASSERT_EQ(acdbEntMod(change.rb), RTNORM) << winport::wide_to_utf8(kanhost::last_error());
    }
    Chain c(acdbEntGet(e));
    EXPECT_NEAR(c.find(52)->resval.rreal, kPi / 2, 1e-12);
    EXPECT_EQ(c.find(41)->resval.rreal, 2.0);
    EXPECT_EQ(c.find(62)->resval.rint, 5);
    // The boundary is untouched: the loop still has four vertices.
    EXPECT_EQ(c.find(93)->resval.rlong, 4);
    // the one line of the pattern turned with the hatch, its spacing scaled
    ASSERT_TRUE(c.find(53) && c.find(45) && c.find(46));
    // 135 degrees is the pattern line's own 45 degrees plus the hatch's new 90.
    EXPECT_NEAR(c.find(53)->resval.rreal, 135.0, 1e-9);
    // The length of the line's offset (45, 46) is its spacing times the scale: 3.175 × 2.0 = 6.35.
    EXPECT_NEAR(std::hypot(c.find(45)->resval.rreal, c.find(46)->resval.rreal), 3.175 * 2.0, 1e-9);
}

TEST(MeasurementBlock, DefinitionWithPolylineHatchAndAttributesAndItsReferenceReadInEzdxf) {
    // The sequence the plug-in's measurement writer runs through acdbEntMake.
    const wchar_t* tags[8] = {L"att_nazwa", L"att_opis", L"att_profil", L"att_typ",
                              L"att_wzor", L"att_list", L"att_wartosc_wysw", L"att_wartosc"};
    const wchar_t* prompts[8] = {L"Nazwa obszaru:", L"Opis:", L"prof:", L"typ", L"Wzór:", L"Lista:", L"Wartość:", L"Wartość"};
    // The 70 flags of the eight definitions, in tag order, so only att_profil has 3.
    const int flags[8] = {1, 1, 3, 1, 1, 1, 1, 1};
    const wchar_t* values[8] = {L"Pokój 1", L"posadzka", L"", L"M", L"10*5", L"Lista 1", L"50.000", L"50.0000000000"};
    const std::wstring layer = L"pmrlyrpl.Powierzchnie";
    Working w;
    ads_point base = {100, 200, 0}, c1 = {110, 200, 0}, c2 = {110, 205, 0}, label = {105, 202.5, 0};
    // The block's base (100, 200) is expected back as "base" from ezdxf.
    ASSERT_EQ(make(acutBuildList(RTDXF0, L"BLOCK", 2, L"pmr_0001", 70, 0, 10, base, 8, layer.c_str(), 0)), RTNORM);
    // A closed three-vertex polyline with subclass markers and a 0.5 bulge on its first side.
    ASSERT_EQ(make(acutBuildList(RTDXF0, L"LWPOLYLINE", 100, L"AcDbEntity", 8, layer.c_str(), 100, L"AcDbPolyline",
                                 90, 3, 70, 1, 10, base, 42, 0.5, 10, c1, 42, 0.0, 10, c2, 42, 0.0, 0)),
              RTNORM);
    ads_point normal = {0, 0, 1}, zero = {0, 0, 0};
    // The hatch follows the same corners as four edges closing back at base. 62 256 is BYLAYER.
    ASSERT_EQ(make(acutBuildList(RTDXF0, L"HATCH", 100, L"AcDbEntity", 8, layer.c_str(), 62, 256, 100, L"AcDbHatch",
                                 10, zero, 210, normal, 2, L"ANSI31", 70, 0, 71, 0, 91, 1, 92, 1, 72, 1, 73, 1, 93, 4,
                                 10, base, 42, 0.5, 10, c1, 42, 0.0, 10, c2, 42, 0.0, 10, base, 42, 0.0, 97, 0, 75, 0,
                                 76, 1, 52, kPi / 2, 41, 0.1, 98, 0, 0)),
              RTNORM)
        << winport::wide_to_utf8(kanhost::last_error());
    // The eight attribute definitions all sit at the label point, each with its tag, prompt and
    // flag.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(make(acutBuildList(RTDXF0, L"ATTDEF", 8, layer.c_str(), 10, label, 11, label, 40, 0.01, 1, L"",
                                     3, prompts[i], 2, tags[i], 70, flags[i], 72, 1, 74, 2, 62, 256, 0)),
                  RTNORM);
    ads_name def;
    // The Chain releases the ENDBLK list after acdbEntMakeX has read it.
    ASSERT_EQ(acdbEntMakeX(Chain(acutBuildList(RTDXF0, L"ENDBLK", 0)).rb, def), RTNORM);
    ASSERT_EQ(make(acutBuildList(RTDXF0, L"INSERT", 100, L"AcDbBlockReference", 8, layer.c_str(), 2, L"pmr_0001",
                                 10, base, 62, 256, 66, 1, 0)),
              RTNORM);
    // Attributes 0 to 2 get 70 0, and the other five get 70 1.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(make(acutBuildList(RTDXF0, L"ATTRIB", 8, layer.c_str(), 7, L"Standard", 40, 2.5, 71, 0, 51, 0.0,
                                     62, 256, 10, label, 11, label, 72, 1, 1, values[i], 2, tags[i], 70,
                                     i < 3 ? 0 : 1, 60, 0, 0)),
                  RTNORM)
            << winport::wide_to_utf8(kanhost::last_error());
    ASSERT_EQ(make(acutBuildList(RTDXF0, L"SEQEND", 8, layer.c_str(), 0)), RTNORM);
    ads_name ref;
    // The handle of the entity acdbEntLast names is the key expected for the reference in ezdxf's
    // report.
    ASSERT_EQ(acdbEntLast(ref), RTNORM);
    std::string handle = winport::wide_to_utf8(Chain(acdbEntGet(ref)).text(5));
    // In the definition, the eight ATTDEFs come after the polyline and the hatch.
    EXPECT_EQ(block_types(L"pmr_0001"), (std::vector<std::wstring>{L"LWPOLYLINE", L"HATCH", L"ATTDEF", L"ATTDEF", L"ATTDEF",
                                                                  L"ATTDEF", L"ATTDEF", L"ATTDEF", L"ATTDEF", L"ATTDEF"}));

    std::string expect = "{\"blocks\": {\"pmr_0001\": {\"types\": [\"LWPOLYLINE\", \"HATCH\"";
    for (int i = 0; i < 8; ++i) expect += ", \"ATTDEF\"";
    // The first path point carries the polyline's 0.5 bulge, and the angle is in degrees.
    expect += "], \"base\": [100, 200, 0], \"hatches\": [{\"pattern\": \"ANSI31\", \"pattern_scale\": 0.1, "
              "\"pattern_angle\": 90.0, \"color\": 256, \"layer\": " + json_text(layer) +
              ", \"lines\": 1, \"paths\": [[[100, 200, 0.5], [110, 200, 0], [110, 205, 0], [100, 200, 0]]]}], "
              "\"attdefs\": [";
    // Each definition is expected as [tag, prompt, flag].
    for (int i = 0; i < 8; ++i)
        expect += std::string(i ? ", " : "") + "[" + json_text(tags[i]) + ", " + json_text(prompts[i]) + ", " +
                  std::to_string(flags[i]) + "]";
    // The reference is keyed by its handle, and each attribute is expected as [tag, value, layer].
    expect += "]}}, \"inserts\": {\"" + handle + "\": {\"name\": \"pmr_0001\", \"layer\": " + json_text(layer) +
              ", \"attribs\": [";
    for (int i = 0; i < 8; ++i)
        expect += std::string(i ? ", " : "") + "[" + json_text(tags[i]) + ", " + json_text(values[i]) + ", " +
                  json_text(layer) + "]";
    expect += "]}}}";
    std::string out;
    EXPECT_EQ(check_in_ezdxf(*w.db, "measurement", expect, out), 0) << out;

    // and the host reads its own file back the same
    std::unique_ptr<AcDbDatabase> back = kanhost::load_dxf_text(kanhost::save_dxf_text(*w.db));
    ASSERT_TRUE(back) << winport::wide_to_utf8(kanhost::last_error());
    EXPECT_EQ(dump(*back), dump(*w.db));
}

TEST(Hatches, EntModWithTheWholeChainOfAHatchFromAFileChangesNothing) {
    // ezdxf's hatch: pattern lines, a seed point list and its own order
    std::unique_ptr<AcDbDatabase> loaded = kanhost::load_dxf(fixture_drawing("take_off.dxf").string());
    ASSERT_TRUE(loaded) << winport::wide_to_utf8(kanhost::last_error());
    Working w(std::move(loaded));
    ads_name e = {0, 0}, n;
    bool found = false;
    // The walk stops at the first HATCH in the drawing.
    while (!found && acdbEntNext(e, n) == RTNORM) {
        ads_name_set(n, e);
        found = type_of(e) == L"HATCH";
    }
    ASSERT_TRUE(found);
    std::string before = dump(*w.db);
    Chain whole(acdbEntGet(e));
    // Writing the unchanged chain back through acdbEntMod must leave the whole dump as it was.
    ASSERT_EQ(acdbEntMod(whole.rb), RTNORM) << winport::wide_to_utf8(kanhost::last_error());
    EXPECT_EQ(dump(*w.db), before);
}
