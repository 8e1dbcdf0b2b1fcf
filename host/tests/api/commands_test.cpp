// Host commands run through acedCommand and acedCmd, their effects read
// back the way the plug-in reads them.
#include "fixture.h"

#include <cmath>

namespace {

// Records every deep clone the editor reports, along with the names of commands that ended or
// failed. The tests read these after the command returns.
struct Recorder : AcEditorReactor {
    struct Clone {
        AcDb::DeepCloneType context;
        std::vector<std::pair<AcDbObjectId, AcDbObjectId>> pairs;
    };
    std::vector<Clone> clones;
    std::vector<std::wstring> ended, failed;
    void endDeepClone(AcDbIdMapping& m) override
    {
        // The id pairs are copied out in the mapping's own order, because the tests compare that
        // order with the selection order.
        Clone c{m.deepCloneContext(), {}};
        for (const auto& p : m)
            c.pairs.emplace_back(p.key(), p.value());
        clones.push_back(c);
    }
    void commandEnded(const ACHAR* c) override { ended.push_back(c); }
    void commandFailed(const ACHAR* c) override { failed.push_back(c); }
};

// n is the two numbers of an ads_name. This lets the fixture's entity results and a rebuilt
// {last[0], last[1]} both be turned into an object id.
AcDbObjectId id_of(const std::vector<std::int64_t>& n)
{
    ads_name e = {n[0], n[1]};
    AcDbObjectId id;
    acdbGetObjectId(id, e);
    return id;
}

// Finds the tag with the given group code in the record's tags, and returns nullptr when the
// record has no tags. Callers dereference the result without checking.
const kanhost::Tag* group(AcDbObjectId id, int code)
{
    const kanhost::Tags* t = id.database()->recordTags(id);
    return t ? kanhost::find_tag(*t, code) : nullptr;
}

TEST_F(EditorTest, AreaOfAClosedPolylineWithArcsIsExact)
{
    // v holds x, y and the bulge of each vertex; the bulge applies to the segment that starts at
    // that vertex.
    struct Row {
        const char* what;
        std::vector<std::array<double, 3>> v;
        bool closed;
        double area, perimeter;
    };
    const double pi = M_PI;
    // Worked rows: the outward arc adds a half disc of radius 1 to the 4 x 2 rectangle, giving 8 +
    // pi/2. The closing-segment arc adds pi/4 - 0.5 to the triangle's 0.5. Near 5.5e9 the products
    // of two coordinates are about 4e19, where one rounding step is 8192. The absolute tolerance
    // of 1e-12 therefore passes only an area free of that rounding.
    const Row rows[] = {
        {"rectangle", {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0}}, true, 12, 14},
        {"circle of two half arcs", {{0, 0, 1}, {2, 0, 1}}, true, pi, 2 * pi},
        // a 4 x 2 rectangle whose right side bulges out as a half circle
        {"rectangle with an outward arc", {{0, 0, 0}, {4, 0, 1}, {4, 2, 0}, {0, 2, 0}}, true, 8 + pi / 2, 4 + pi + 4 + 2},
        // the same arc turned inwards (clockwise on a counter-clockwise outline)
        {"rectangle with an inward arc", {{0, 0, 0}, {4, 0, -1}, {4, 2, 0}, {0, 2, 0}}, true, 8 - pi / 2, 4 + pi + 4 + 2},
        // drawn clockwise: the same area
        {"clockwise outline", {{0, 0, 0}, {0, 2, 0}, {4, 2, -1}, {4, 0, 0}}, true, 8 + pi / 2, 2 + 4 + pi + 4},
        // a quarter-circle bulge tan(pi/8) on the closing segment
        // a quarter-circle bulge on the closing segment: a quarter disc of radius 1
        {"arc on the closing segment", {{0, 0, 0}, {1, 0, 0}, {1, 1, std::tan(pi / 8)}}, true, pi / 4, 2 + pi / 2},
        {"open polyline: area as if closed, length open", {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}}, false, 6, 7},
        // far from the origin (a survey grid in millimetres): the products
        // of whole coordinates would bury the area in their rounding
        {"rectangle far from the origin",
         {{5.5e9, 7.3e9, 0}, {5.5e9 + 4, 7.3e9, 0}, {5.5e9 + 4, 7.3e9 + 3, 0}, {5.5e9, 7.3e9 + 3, 0}}, true, 12, 14},
        {"points on one line far from the origin", {{5.5e9, 7.3e9, 0}, {5.5e9 + 4, 7.3e9 + 3, 0}, {5.5e9 + 8, 7.3e9 + 6, 0}},
         true, 0, 20},
    };
    for (const auto& r : rows) {
        ads_name e;
        name(lwpoly(r.v, r.closed), e);
        // "_E" takes one entity. The message streamed after the assertion names the failing row.
        ASSERT_EQ(acedCommand(RTSTR, L"_.AREA", RTSTR, L"_E", RTENAME, e, RTNONE), RTNORM) << r.what;
        EXPECT_NEAR(real_var(L"AREA"), r.area, 1e-12) << r.what;
        EXPECT_NEAR(real_var(L"PERIMETER"), r.perimeter, 1e-12) << r.what;
    }
}

TEST_F(EditorTest, AreaOfPointsAndOfCircles)
{
    ads_point pts[] = {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}};
    // The empty string ends the points. The triangle (0,0), (4,0), (4,3) has area 6 and perimeter
    // 4 + 3 + 5 = 12.
    ASSERT_EQ(acedCommand(RTSTR, L"_area", RTPOINT, pts[0], RTPOINT, pts[1], RTPOINT, pts[2], RTSTR, L"", RTNONE), RTNORM);
    EXPECT_DOUBLE_EQ(real_var(L"AREA"), 6);
    EXPECT_DOUBLE_EQ(real_var(L"PERIMETER"), 12);
    ASSERT_EQ(acedCommand(RTSTR, L"_area", RTPOINT, pts[0], RTPOINT, pts[1], RTSTR, L"", RTNONE), RTNORM);
    EXPECT_DOUBLE_EQ(real_var(L"AREA"), 0);  // a line has no area
    ads_name c;
    // A circle of radius 2 has area 4 pi and circumference 2 pi times 2, which is also 4 pi.
    name(circle(0, 0, 2), c);
    ASSERT_EQ(acedCommand(RTSTR, L"_.AREA", RTSTR, L"_O", RTENAME, c, RTNONE), RTNORM);
    EXPECT_DOUBLE_EQ(real_var(L"AREA"), 4 * M_PI);
    EXPECT_DOUBLE_EQ(real_var(L"PERIMETER"), 4 * M_PI);
}

TEST_F(EditorTest, FailedCommandReportsAndKeepsTheVariables)
{
    ads_name c;
    name(circle(0, 0, 1), c);
    // A successful AREA on a unit circle sets the value that the failures below must leave alone.
    ASSERT_EQ(acedCommand(RTSTR, L"_.AREA", RTSTR, L"_E", RTENAME, c, RTNONE), RTNORM);
    double area = real_var(L"AREA");
    Recorder rec;
    acedEditor()->addReactor(&rec);
    ads_name l;
    name(line(0, 0, 1, 1), l);
    kanhost::output().clear();
    // A line has no area, so AREA fails: it returns RTERROR and prints "AREA failed" in the
    // output.
    EXPECT_EQ(acedCommand(RTSTR, L"_.AREA", RTSTR, L"_E", RTENAME, l, RTNONE), RTERROR);
    EXPECT_NE(kanhost::output().text().find(L"AREA failed"), std::wstring::npos);
    EXPECT_DOUBLE_EQ(real_var(L"AREA"), area);
    EXPECT_EQ(acedCommand(RTSTR, L"_area", RTSTR, L"", RTNONE), RTERROR);  // no point at all
    EXPECT_DOUBLE_EQ(real_var(L"AREA"), area);
    // Both failed AREA runs reach commandFailed, in order.
    EXPECT_EQ(rec.failed, (std::vector<std::wstring>{L"AREA", L"AREA"}));
    EXPECT_EQ(acedCommand(RTSTR, L"_NOSUCH", RTNONE), RTERROR);
    ads_point p = {0, 0, 0};
    resbuf v;
    v.restype = RTREAL, v.resval.rreal = 5, v.rbnext = nullptr;
    // The read-only refusal is RTREJ, which is distinct from the RTERROR of a bad value.
    EXPECT_EQ(acedSetVar(L"AREA", &v), RTREJ);  // read-only
    EXPECT_EQ(acedCommand(RTPOINT, p, RTNONE), RTERROR);  // no command name
    // rec lives on the stack, so it is removed from the editor before the test ends.
    acedEditor()->removeReactor(&rec);
}

TEST_F(EditorTest, CopyNotifiesTheDeepCloneWithPairsInSelectionOrder)
{
    auto a = line(0, 0, 1, 0);
    auto b = circle(5, 5, 1);
    auto c = lwpoly({{0, 0, 0}, {2, 0, 1}}, true);
    Recorder rec;
    acedEditor()->addReactor(&rec);
    ads_name ss, ea, eb, ec, res;
    name(a, ea), name(b, eb), name(c, ec);
    // A null second argument makes a new set. The next two calls add to ss, so the order becomes
    // c, a, b.
    acedSSAdd(ec, nullptr, ss);
    acedSSAdd(ea, ss, res);
    acedSSAdd(eb, ss, res);
    ASSERT_EQ(acedSSSetFirst(ss, nullptr), RTNORM);
    ads_point base = {0, 0, 0}, to = {10, 20, 0};
    // The pick-first set answers the selection. The copy goes from base (0,0) to (10,20), and the
    // empty string ends the command.
    ASSERT_EQ(acedCommand(RTSTR, L"_COPY", RTPOINT, base, RTPOINT, to, RTSTR, L"", RTNONE), RTNORM);
    ASSERT_EQ(rec.clones.size(), 1u);
    const auto& clone = rec.clones[0];
    EXPECT_EQ(clone.context, AcDb::kDcCopy);
    ASSERT_EQ(clone.pairs.size(), 3u);
    EXPECT_EQ(clone.pairs[0].first, id_of(c));
    EXPECT_EQ(clone.pairs[1].first, id_of(a));
    EXPECT_EQ(clone.pairs[2].first, id_of(b));
    // the clones are new entities, moved by the vector, of the same kind
    for (const auto& p : clone.pairs) {
        EXPECT_NE(p.first, p.second);
        EXPECT_EQ(db()->objectType(p.first), db()->objectType(p.second));
    }
    // Traced offsets: line a starts at (0,0), so its copy starts at x 10 and its end (1,0) goes to
    // y 20. Circle b at (5,5) lands at x 15. The polyline's first vertex (0,0) lands at y 20.
    EXPECT_DOUBLE_EQ(group(clone.pairs[1].second, 10)->r[0], 10);
    EXPECT_DOUBLE_EQ(group(clone.pairs[1].second, 11)->r[1], 20);
    EXPECT_DOUBLE_EQ(group(clone.pairs[2].second, 10)->r[0], 15);
    EXPECT_DOUBLE_EQ(group(clone.pairs[0].second, 10)->r[1], 20);
    EXPECT_DOUBLE_EQ(group(clone.pairs[1].first, 10)->r[0], 0);  // the sources stay
    EXPECT_EQ(rec.ended, (std::vector<std::wstring>{L"COPY"}));
    // the last entity is the last copy
    ads_name last;
    acdbEntLast(last);
    EXPECT_EQ(id_of({last[0], last[1]}), clone.pairs[2].second);

    // several second points: one notification each; a copy in place by "0,0"
    rec.clones.clear();
    ads_name one;
    acedSSAdd(ea, nullptr, one);
    acedSSSetFirst(one, nullptr);
    ASSERT_EQ(acedCommand(RTSTR, L"_COPY", RTSTR, L"0,0", RTSTR, L"1,0", RTSTR, L"2,0", RTSTR, L"", RTNONE), RTNORM);
    EXPECT_EQ(rec.clones.size(), 2u);
    // without a pick-first set the objects are asked for
    rec.clones.clear();
    // eb is picked and the empty string ends the selection. The copy then goes from 0,0 to 0,0,
    // and the last empty string ends it.
    ASSERT_EQ(acedCommand(RTSTR, L"_COPY", RTENAME, eb, RTSTR, L"", RTSTR, L"0,0", RTSTR, L"0,0", RTSTR, L"", RTNONE), RTNORM);
    ASSERT_EQ(rec.clones.size(), 1u);
    EXPECT_EQ(rec.clones[0].pairs.at(0).first, id_of(b));
    acedEditor()->removeReactor(&rec);
}

TEST_F(EditorTest, CopyOfAReferenceTakesItsAttributes)
{
    ads_point base = {0, 0, 0};
    // Flag 70 = 2 marks a block with attribute definitions, and 66 = 1 on the INSERT says
    // attributes follow. The reference is complete only after its ATTRIB and the SEQEND.
    ent_make(acutBuildList(RTDXF0, L"BLOCK", 2, L"M1", 70, 2, 10, base, 0));
    ent_make(acutBuildList(RTDXF0, L"ATTDEF", 8, L"0", 10, base, 40, 1.0, 1, L"", 3, L"p", 2, L"att_typ", 70, 0, 0));
    ent_make(acutBuildList(RTDXF0, L"ENDBLK", 0));
    ent_make(acutBuildList(RTDXF0, L"INSERT", 8, L"0", 2, L"M1", 10, base, 66, 1, 0));
    ent_make(acutBuildList(RTDXF0, L"ATTRIB", 8, L"0", 10, base, 40, 1.0, 1, L"RUR", 2, L"att_typ", 70, 0, 0));
    ASSERT_EQ(ent_make(acutBuildList(RTDXF0, L"SEQEND", 8, L"0", 0)), RTNORM);
    ads_name ins;
    acdbEntLast(ins);
    ads_point to = {3, 4, 0};
    // The reference is copied by (3,4), so its copied attribute must follow it to (3,4) and keep
    // the value RUR.
    ASSERT_EQ(acedCommand(RTSTR, L"_COPY", RTENAME, ins, RTSTR, L"", RTPOINT, base, RTPOINT, to, RTSTR, L"", RTNONE), RTNORM);
    ads_name copy, attr;
    acdbEntLast(copy);
    ASSERT_FALSE(copy[1] == ins[1]);
    // acdbEntNext from the copied reference reaches its attribute, which shows the attributes were
    // copied with it.
    ASSERT_EQ(acdbEntNext(copy, attr), RTNORM);
    EXPECT_EQ(type_of(attr), L"ATTRIB");
    resbuf* rb = acdbEntGet(attr);
    for (resbuf* r = rb; r; r = r->rbnext) {
        if (r->restype == 10) {
            EXPECT_DOUBLE_EQ(r->resval.rpoint[0], 3);
            EXPECT_DOUBLE_EQ(r->resval.rpoint[1], 4);
        }
        if (r->restype == 1) {
            EXPECT_STREQ(r->resval.rstring, L"RUR");
        }
    }
    acutRelRb(rb);
}

TEST_F(EditorTest, PlineThroughArcModeMakesTheLastEntity)
{
    // an arc closed by its chord, as the arc-segment measurement draws it
    ads_point s = {2, 0, 0}, m = {0, 2, 0}, e = {-2, 0, 0};
    // Arc mode through (0,2) from (2,0) to (-2,0) draws a half circle of radius 2 about the
    // origin. "_L" returns to line mode, and "_C" closes with the 4-long chord.
    ASSERT_EQ(acedCommand(RTSTR, L"_.PLINE", RTPOINT, s, RTSTR, L"_A", RTSTR, L"_S", RTPOINT, m, RTPOINT, e,
                          RTSTR, L"_L", RTSTR, L"_C", RTNONE), RTNORM);
    ads_name last;
    ASSERT_EQ(acdbEntLast(last), RTNORM);
    EXPECT_EQ(type_of(last), L"LWPOLYLINE");
    ASSERT_EQ(acedCommand(RTSTR, L"_.AREA", RTSTR, L"_E", RTENAME, last, RTNONE), RTNORM);
    EXPECT_NEAR(real_var(L"AREA"), 2 * M_PI, 1e-12);          // a half disc of radius 2
    EXPECT_NEAR(real_var(L"PERIMETER"), 2 * M_PI + 4, 1e-12);
    // straight segments on the current layer, then a tangent arc
    layer(L"pmrlyrp.test");
    resbuf v;
    v.restype = RTSTR, v.rbnext = nullptr, v.resval.rstring = const_cast<ACHAR*>(L"PMRLYRP.TEST");
    ASSERT_EQ(acedSetVar(L"CLAYER", &v), RTNORM);
    EXPECT_EQ(text_var(L"CLAYER"), L"pmrlyrp.test");
    ads_point p0 = {0, 0, 0}, p1 = {4, 0, 0}, p2 = {4, 2, 0};
    // The arc after "_A" is tangent to the line, which heads along +x at (4,0). Ending at (4,2)
    // gives a half circle of diameter 2, which is bulge 1.
    ASSERT_EQ(acedCommand(RTSTR, L"_.PLINE", RTPOINT, p0, RTPOINT, p1, RTSTR, L"_A", RTPOINT, p2, RTSTR, L"", RTNONE), RTNORM);
    acdbEntLast(last);
    resbuf* rb = acdbEntGet(last);
    std::vector<double> bulges;  // one per vertex
    std::wstring lay;
    for (resbuf* r = rb; r; r = r->rbnext) {
        if (r->restype == 10)
            bulges.push_back(0);
        // A 42 group follows its vertex's 10 group, so it sets the bulge of the vertex last seen.
        if (r->restype == 42 && !bulges.empty())
            bulges.back() = r->resval.rreal;
        if (r->restype == 8)
            lay = r->resval.rstring;
    }
    acutRelRb(rb);
    EXPECT_EQ(lay, L"pmrlyrp.test");
    ASSERT_EQ(bulges.size(), 3u);
    EXPECT_EQ(bulges[0], 0);
    EXPECT_NEAR(bulges[1], 1.0, 1e-12);  // tangent to the line: a half circle
    // one point is no polyline; nothing is made
    acdbEntLast(last);
    EXPECT_EQ(acedCommand(RTSTR, L"_.PLINE", RTPOINT, p0, RTSTR, L"", RTNONE), RTERROR);
    ads_name after;
    acdbEntLast(after);
    EXPECT_TRUE(after[1] == last[1]);
    // a layer that does not exist is refused and the current one stays
    v.resval.rstring = const_cast<ACHAR*>(L"no such");
    EXPECT_EQ(acedSetVar(L"CLAYER", &v), RTERROR);
    EXPECT_EQ(text_var(L"CLAYER"), L"pmrlyrp.test");
}

TEST_F(EditorTest, BlockCommandMovesTheEntitiesIntoTheDefinition)
{
    auto a = line(0, 0, 1, 0);
    auto b = circle(1, 1, 0.5);
    ads_name ea, eb;
    name(a, ea), name(b, eb);
    ads_point base = {1, 2, 0};
    ASSERT_EQ(acedCommand(RTSTR, L"_block", RTSTR, L"tiv_pdm_line7", RTPOINT, base, RTENAME, ea, RTENAME, eb,
                          RTSTR, L"", RTNONE), RTNORM);
    // The moved entities count as gone if they are erased or if model space is empty.
    EXPECT_TRUE(id_of(a).isErased() || db()->modelSpaceEntities().empty());
    AcDbObjectId rec = db()->blockRecordId(L"tiv_pdm_line7");
    ASSERT_FALSE(rec.isNull());
    EXPECT_EQ(db()->blockEntities(rec).size(), 2u);
    resbuf* blk = acdbTblSearch(L"BLOCK", L"tiv_pdm_line7", 0);
    ASSERT_NE(blk, nullptr);
    acutRelRb(blk);
    // the same name again is refused
    auto c = line(5, 5, 6, 6);
    ads_name ec;
    name(c, ec);
    // The refused second definition leaves c in the drawing, not erased.
    EXPECT_EQ(acedCommand(RTSTR, L"_block", RTSTR, L"tiv_pdm_line7", RTPOINT, base, RTENAME, ec, RTSTR, L"", RTNONE), RTERROR);
    EXPECT_FALSE(id_of(c).isErased());
}

TEST_F(EditorTest, ZoomAndNamedViews)
{
    ads_point a = {0, 0, 0}, b = {60, 10, 0};
    ASSERT_EQ(acedCommand(RTSTR, L"_ZOOM", RTSTR, L"_w", RTPOINT, a, RTPOINT, b, RTNONE), RTNORM);
    resbuf v;
    ASSERT_EQ(acedGetVar(L"VIEWCTR", &v), RTNORM);
    EXPECT_DOUBLE_EQ(v.resval.rpoint[0], 30);
    EXPECT_DOUBLE_EQ(v.resval.rpoint[1], 5);
    double h = real_var(L"VIEWSIZE");
    // The window 0..60 by 0..10 is wider than the screen's 1.6 shape. Its width therefore decides
    // the height: 60 / 1.6 = 37.5, centred at (30,5).
    EXPECT_DOUBLE_EQ(h, 60 / 1.6);  // the window is wider than the screen's shape
    ASSERT_EQ(acedCommand(RTSTR, L"_view", RTSTR, L"_s", RTSTR, L"Kantemor_view", RTNONE), RTNORM);
    resbuf* rec = acdbTblSearch(L"VIEW", L"Kantemor_view", 0);
    ASSERT_NE(rec, nullptr);
    double vh = 0, vw = 0;
    for (resbuf* r = rec; r; r = r->rbnext) {
        if (r->restype == 40)
            vh = r->resval.rreal;
        if (r->restype == 41)
            vw = r->resval.rreal;
    }
    acutRelRb(rec);
    // The saved VIEW record keeps the height 37.5 in group 40 and the width 60 in group 41, and
    // 37.5 x 1.6 gives that 60.
    EXPECT_DOUBLE_EQ(vh, h);
    EXPECT_DOUBLE_EQ(vw, 60);
    // zoom elsewhere, then back to the saved view
    ads_point c = {100, 100, 0}, d = {101, 101, 0};
    ASSERT_EQ(acedCommand(RTSTR, L"_ZOOM", RTSTR, L"_w", RTPOINT, c, RTPOINT, d, RTNONE), RTNORM);
    // The view is restored under a name spelled in a different case, and the centre returns to 30.
    ASSERT_EQ(acedCommand(RTSTR, L"_view", RTSTR, L"_r", RTSTR, L"kantemor_VIEW", RTNONE), RTNORM);
    ASSERT_EQ(acedGetVar(L"VIEWCTR", &v), RTNORM);
    EXPECT_DOUBLE_EQ(v.resval.rpoint[0], 30);
    // saving again under the name replaces the view; restoring an unknown one fails
    ASSERT_EQ(acedCommand(RTSTR, L"_view", RTSTR, L"_s", RTSTR, L"Kantemor_view", RTNONE), RTNORM);
    EXPECT_EQ(acedCommand(RTSTR, L"_view", RTSTR, L"_r", RTSTR, L"nothing", RTNONE), RTERROR);
    // A window whose two corners are the same point is refused.
    EXPECT_EQ(acedCommand(RTSTR, L"_ZOOM", RTSTR, L"_w", RTPOINT, c, RTPOINT, c, RTNONE), RTERROR);
    ASSERT_EQ(acedCommand(RTSTR, L"_regen", RTNONE), RTNORM);
}

TEST_F(EditorTest, OffsetMakesAParallelPolyline)
{
    ads_name p;
    name(lwpoly({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, false), p);
    ads_point side = {5, 3, 0};
    // The answers are distance 1, the polyline, then a side point, and the empty string ends it.
    // (5,3) lies above the first segment and left of the second, so the copy moves inwards.
    ASSERT_EQ(acedCommand(RTSTR, L"_OFFSET", RTREAL, 1.0, RTENAME, p, RTPOINT, side, RTSTR, L"", RTNONE), RTNORM);
    ads_name last;
    acdbEntLast(last);
    ASSERT_FALSE(last[1] == p[1]);
    resbuf* rb = acdbEntGet(last);
    std::vector<std::array<double, 2>> pts;
    for (resbuf* r = rb; r; r = r->rbnext)
        if (r->restype == 10)
            pts.push_back({r->resval.rpoint[0], r->resval.rpoint[1]});
    acutRelRb(rb);
    ASSERT_EQ(pts.size(), 3u);
    const std::array<double, 2> want[] = {{0, 1}, {9, 1}, {9, 10}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(pts[i][0], want[i][0], 1e-12) << i;
        EXPECT_NEAR(pts[i][1], want[i][1], 1e-12) << i;
    }
    // a distance of 0 is refused and nothing is made
    EXPECT_EQ(acedCommand(RTSTR, L"_OFFSET", RTREAL, 0.0, RTENAME, p, RTPOINT, side, RTSTR, L"", RTNONE), RTERROR);
    ads_name after;
    acdbEntLast(after);
    EXPECT_TRUE(after[1] == last[1]);
    // a circle grows outwards
    ads_name c;
    name(circle(50, 50, 2), c);
    ads_point out = {60, 50, 0};
    // (60,50) lies outside the circle of radius 2 at (50,50), so its 0.5 offset has radius 2.5.
    ASSERT_EQ(acedCommand(RTSTR, L"_OFFSET", RTREAL, 0.5, RTENAME, c, RTPOINT, out, RTSTR, L"", RTNONE), RTNORM);
    acdbEntLast(last);
    rb = acdbEntGet(last);
    for (resbuf* r = rb; r; r = r->rbnext) {
        if (r->restype == 40) {
            EXPECT_DOUBLE_EQ(r->resval.rreal, 2.5);
        }
    }
    acutRelRb(rb);
}

TEST_F(EditorTest, StyleCommandGoesOnWithTheUser)
{
    // the plug-in starts it with no answers; the user gives them
    in().push_lines(L"Opisy\narial.ttf\n2.5\n\n\n");
    ASSERT_EQ(acedCommand(RTSTR, L"_style", RTNONE), RTNORM);
    // TEXTSTYLE keeps the typed spelling, while the table search below finds the style under lower
    // case.
    EXPECT_EQ(text_var(L"TEXTSTYLE"), L"Opisy");
    resbuf* rec = acdbTblSearch(L"STYLE", L"opisy", 0);
    ASSERT_NE(rec, nullptr);
    double h = 0;
    for (resbuf* r = rec; r; r = r->rbnext)
        if (r->restype == 40)
            h = r->resval.rreal;
    acutRelRb(rec);
    EXPECT_DOUBLE_EQ(h, 2.5);
}

TEST_F(EditorTest, CommandFromAResultBufferChain)
{
    ads_point a = {0, 0, 0}, b = {3, 0, 0}, c = {3, 4, 0};
    // The chain, ended by 0, is the same triangle as the AREA by points, so it must give 6 and 12.
    resbuf* rb = acutBuildList(RTSTR, L"_area", RTPOINT, a, RTPOINT, b, RTPOINT, c, RTSTR, L"", 0);
    ASSERT_EQ(acedCmd(rb), RTNORM);
    acutRelRb(rb);
    EXPECT_DOUBLE_EQ(real_var(L"AREA"), 6);
    EXPECT_DOUBLE_EQ(real_var(L"PERIMETER"), 12);
}

TEST_F(EditorTest, VariablesOfTheDrawing)
{
    struct Row {
        const wchar_t* name;
        short type;
        double number;
        const wchar_t* text;
    };
    const Row rows[] = {
        {L"attmode", RTSHORT, 1, nullptr},
        {L"MEASUREMENT", RTSHORT, 1, nullptr},
        {L"CLAYER", RTSTR, 0, L"0"},
        {L"DWGNAME", RTSTR, 0, L"Drawing1.dxf"},
        {L"TEXTSIZE", RTREAL, 2.5, nullptr},
        {L"AUPREC", RTSHORT, 0, nullptr},
    };
    for (const auto& r : rows) {
        resbuf v;
        ASSERT_EQ(acedGetVar(r.name, &v), RTNORM) << winport::wide_to_utf8(r.name);
        EXPECT_EQ(v.restype, r.type);
        if (r.type == RTSTR) {
            EXPECT_STREQ(v.resval.rstring, r.text);
            // The string returned by acedGetVar belongs to the caller, which frees it here.
            acad_free(v.resval.rstring);
        } else if (r.type == RTSHORT) {
            EXPECT_EQ(v.resval.rint, r.number);
        } else {
            EXPECT_EQ(v.resval.rreal, r.number);
        }
    }
    resbuf v;
    v.rbnext = nullptr;
    v.restype = RTSHORT;
    v.resval.rint = 0;
    ASSERT_EQ(acedSetVar(L"ATTMODE", &v), RTNORM);
    v.resval.rint = 7;
    // 7 is refused and ATTMODE keeps the 0 just set.
    EXPECT_EQ(acedSetVar(L"ATTMODE", &v), RTERROR);  // out of range, kept
    EXPECT_EQ(real_var(L"ATTMODE"), 0);
    v.restype = RTSTR;
    v.resval.rstring = const_cast<ACHAR*>(L"x");
    EXPECT_EQ(acedSetVar(L"ATTMODE", &v), RTERROR);  // wrong type
    EXPECT_EQ(acedGetVar(L"NOSUCHVAR", &v), RTERROR);
    // drawing variables belong to their drawing
    kanhost::new_document();
    EXPECT_EQ(real_var(L"ATTMODE"), 1);
    EXPECT_EQ(text_var(L"DWGNAME"), L"Drawing2.dxf");
}

} // namespace

namespace {

// Logs database append and erase events by DXF name. CloneLog writes into the same vector, so one
// list shows the order of database and editor notifications.
struct DbLog : AcDbDatabaseReactor {
    std::vector<std::string> events;
    void objectAppended(const AcDbDatabase*, const AcDbObject* o) override
    {
        events.push_back("appended " + winport::wide_to_utf8(o->dxfName()));
    }
    void objectErased(const AcDbDatabase*, const AcDbObject* o, bool erased) override
    {
        events.push_back(std::string(erased ? "erased " : "unerased ") + winport::wide_to_utf8(o->dxfName()));
    }
};

struct CloneLog : AcEditorReactor {
    std::vector<std::string>* events;
    void endDeepClone(AcDbIdMapping&) override { events->push_back("end of clone"); }
};

TEST_F(EditorTest, HostCommandsReachTheDatabaseReactors)
{
    auto a = circle(0, 0, 1);
    DbLog log;
    db()->addReactor(&log);
    CloneLog clones;
    clones.events = &log.events;
    acedEditor()->addReactor(&clones);
    // "pick 1,0" hits the unit circle at the origin, and the empty line ends the selection.
    in().push_lines(L"pick 1,0\n\n");
    ASSERT_EQ(kanhost::run_command_line(L"_SELECT"), RTNORM);
    // The COPY line gives base 0,0, and these lines give 5,0 and the end. The copy's centre is
    // therefore (5,0), and "pick 6,0" below hits that copy.
    in().push_lines(L"5,0\n\n");
    ASSERT_EQ(kanhost::run_command_line(L"_COPY 0,0"), RTNORM) << winport::wide_to_utf8(kanhost::input().failure());
    in().push_lines(L"pick 6,0\n\n");
    ASSERT_EQ(kanhost::run_command_line(L"_ERASE"), RTNORM);
    // The copy is appended before the clone ends, and the ERASE erases it.
    EXPECT_EQ(log.events, (std::vector<std::string>{"appended CIRCLE", "end of clone", "erased CIRCLE"}));
    db()->removeReactor(&log);
    acedEditor()->removeReactor(&clones);
}

} // namespace

// A command a module runs answers its prompts from the module: they are
// shown only while CMDECHO is 1; a failure is reported either way.
TEST_F(EditorTest, PromptsOfACommandAModuleRunsShowOnlyWhileCmdechoIsOne)
{
    // An ASSERT inside this lambda leaves only the lambda on failure, not the test.
    auto set_cmdecho = [](short v) {
        resbuf rb;
        rb.restype = RTSHORT, rb.resval.rint = v, rb.rbnext = nullptr;
        ASSERT_EQ(acedSetVar(L"CMDECHO", &rb), RTNORM);
    };
    ads_name l;
    name(line(0, 0, 1, 1), l);
    // Runs with echo on, then off. SCOPED_TRACE names the pass in any failure message.
    for (short echo : {1, 0}) {
        SCOPED_TRACE(echo);
        set_cmdecho(echo);
        kanhost::output().clear();
        ASSERT_EQ(acedCommand(RTSTR, L"_SELECT", RTENAME, l, RTSTR, L"", RTNONE), RTNORM);
        std::wstring out = kanhost::output().text();
        // The wide output is narrowed one character at a time, only for the failure message.
        EXPECT_EQ(out.find(L"Select objects:") != std::wstring::npos, echo == 1) << std::string(out.begin(), out.end());
        EXPECT_EQ(out.find(L"1 found") != std::wstring::npos, echo == 1);
        kanhost::output().clear();
        EXPECT_EQ(acedCommand(RTSTR, L"_.AREA", RTSTR, L"_E", RTENAME, l, RTNONE), RTERROR);
        EXPECT_NE(kanhost::output().text().find(L"AREA failed"), std::wstring::npos);
    }
    // The loop leaves CMDECHO at 0, so it is set back to 1 here.
    set_cmdecho(1);
}
