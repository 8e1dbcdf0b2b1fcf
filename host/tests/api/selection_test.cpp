// Wildcards, selection filters and selection sets.
#include "fixture.h"

#include "api/state.h"
#include "api/wildcard.h"

namespace {

struct WcCase {
    const wchar_t* pattern;
    const wchar_t* text;
    bool match;
};

TEST(Wildcard, FollowsTheHostsRules)
{
    const WcCase cases[] = {
        {L"pmrlyrp.*", L"pmrlyrp.Ściany", true},
        {L"pmrlyrp.*", L"PMRLYRP.x", true},        // letters ignore case
        {L"pmrlyrp.*", L"pmrlyrpl.x", false},      // "." takes one non-alphanumeric only
        {L"pmrlyrp`.*", L"pmrlyrp.x", true},      // escaped: a literal dot
        {L"pmrlyrp`.*", L"pmrlyrpax", false},
        {L"ściany", L"ŚCIANY", true},             // Polish letters ignore case too
        {L"A?C", L"ABC", true},
        {L"A?C", L"AC", false},
        {L"#*", L"7th", true},
        {L"#*", L"x7", false},
        {L"@#", L"a1", true},
        {L"@#", L"11", false},
        {L"*", L"", true},
        {L"", L"", true},
        {L"", L"x", false},
        {L"LINE,ARC", L"arc", true},
        {L"LINE,ARC", L"circle", false},
        {L"~LINE", L"ARC", true},
        {L"~LINE", L"line", false},
        {L"~*", L"anything", false},
        {L"[ab]x", L"Bx", true},
        {L"[ab]x", L"cx", false},
        {L"[a-c]1", L"b1", true},
        {L"[~a-c]1", L"b1", false},
        {L"[~a-c]1", L"d1", true},
        {L"`*star", L"*star", true},
        {L"`*star", L"xstar", false},
        {L"`,", L",", true},
        {L"*a*b*c*", L"xaxxbxxxc", true},
        {L"*a*b*c*", L"xaxxcxxxb", false},
        {L"wall*,door?", L"DOORS", true},
        {L"wall*,door?", L"door", false},
        {L"[x", L"[x", true},                      // an unclosed bracket is itself
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kanhost::wildcard_match(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
        EXPECT_EQ(acutWcMatch(c.text, c.pattern) == RTNORM, c.match) << c.pattern << " / " << c.text;
    }
}

class Filters : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        for (auto n : {L"pmrlyrp.ściany", L"pmrlyrm.okna", L"pmrlyrpl.rury", L"walls", L"doors"})
            layer(n);
        e_line_walls = line(0, 0, 1, 0, L"walls");
        e_arc_walls = made(acutBuildList(RTDXF0, L"ARC", 8, L"walls", 10, pt0, 40, 1.0, 50, 0.0, 51, 1.0, 0));
        e_circle_doors = circle(5, 5, 1, L"doors");
        e_poly_p = lwpoly({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, true, L"pmrlyrp.ściany");
        e_line_ml = line(2, 2, 3, 3, L"pmrlyrpl.rury");
        e_line_m = line(4, 4, 5, 5, L"pmrlyrm.okna");
    }
    std::vector<std::vector<std::int64_t>> select_x(resbuf* filter, int expect_rc = RTNORM)
    {
        ads_name ss;
        int rc = acedSSGet(L"X", nullptr, nullptr, filter, ss);
        acutRelRb(filter);
        EXPECT_EQ(rc, expect_rc);
        if (rc != RTNORM)
            return {};
        auto m = members(ss);
        acedSSFree(ss);
        return m;
    }
    ads_point pt0 = {0, 0, 0};
    std::vector<std::int64_t> e_line_walls, e_arc_walls, e_circle_doors, e_poly_p, e_line_ml, e_line_m;
};

TEST_F(Filters, SelectByTypeLayerAndLogicalGroups)
{
    using V = std::vector<std::vector<std::int64_t>>;
    struct Row {
        const char* what;
        resbuf* filter;
        V expected;
    };
    Row rows[] = {
        {"type list", acutBuildList(RTDXF0, L"LINE,ARC", 0), {e_line_walls, e_arc_walls, e_line_ml, e_line_m}},
        {"layer pattern", acutBuildList(8, L"pmrlyrp.*", 0), {e_poly_p}},
        {"type and layer", acutBuildList(RTDXF0, L"LINE", 8, L"WALLS", 0), {e_line_walls}},
        {"or of layer patterns",
         acutBuildList(-4, L"<OR", 8, L"pmrlyrp.*", 8, L"pmrlyrpl.*", 8, L"pmrlyrm.*", -4, L"OR>", 0),
         {e_poly_p, e_line_ml, e_line_m}},
        {"not", acutBuildList(-4, L"<NOT", 8, L"walls", -4, L"NOT>", 0), {e_circle_doors, e_poly_p, e_line_ml, e_line_m}},
        {"xor", acutBuildList(-4, L"<XOR", RTDXF0, L"LINE", 8, L"walls", -4, L"XOR>", 0),
         {e_arc_walls, e_line_ml, e_line_m}},
        {"and inside or",
         acutBuildList(-4, L"<OR", -4, L"<AND", RTDXF0, L"CIRCLE", 8, L"doors", -4, L"AND>", RTDXF0, L"LWPOLYLINE",
                       -4, L"OR>", 0),
         {e_circle_doors, e_poly_p}},
        {"colour implied by layer", acutBuildList(62, 256, RTDXF0, L"CIRCLE", 0), {e_circle_doors}},
        {"numeric operator", acutBuildList(-4, L">", 40, 0.5, RTDXF0, L"CIRCLE", 0), {e_circle_doors}},
    };
    for (auto& r : rows)
        EXPECT_EQ(select_x(r.filter), r.expected) << r.what;
}

TEST_F(Filters, InsertsWithAttributesOnMeasurementLayers)
{
    // a block reference with attributes and one without, on the same layer
    ads_point base = {0, 0, 0};
    ASSERT_EQ(ent_make(acutBuildList(RTDXF0, L"BLOCK", 2, L"tiv_pdm_line1", 70, 2, 10, base, 0)), RTNORM);
    ent_make(acutBuildList(RTDXF0, L"ATTDEF", 8, L"0", 10, base, 40, 1.0, 1, L"", 3, L"p", 2, L"att_wartosc", 70, 0, 0));
    ent_make(acutBuildList(RTDXF0, L"ENDBLK", 0));
    ASSERT_EQ(ent_make(acutBuildList(RTDXF0, L"INSERT", 8, L"pmrlyrm.okna", 2, L"tiv_pdm_line1", 10, base, 66, 1, 0)), RTNORM);
    ASSERT_EQ(ent_make(acutBuildList(RTDXF0, L"ATTRIB", 8, L"pmrlyrm.okna", 10, base, 40, 1.0, 1, L"7.5", 2, L"att_wartosc", 70, 0, 0)), RTNORM);
    ASSERT_EQ(ent_make(acutBuildList(RTDXF0, L"SEQEND", 8, L"pmrlyrm.okna", 0)), RTNORM);
    ads_name with;
    acdbEntLast(with);
    ASSERT_EQ(ent_make(acutBuildList(RTDXF0, L"INSERT", 8, L"pmrlyrm.okna", 2, L"tiv_pdm_line1", 10, base, 0)), RTNORM);
    auto got = select_x(acutBuildList(RTDXF0, L"INSERT", 66, 1, -4, L"<OR", 8, L"pmrlyrp.*", 8, L"pmrlyrm.*",
                                      -4, L"OR>", 0));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (std::vector<std::int64_t>{with[0], with[1]}));
}

TEST_F(Filters, BadFiltersAndEmptyResultsAreErrors)
{
    struct Row {
        const char* what;
        resbuf* filter;
    };
    Row rows[] = {
        {"group not closed", acutBuildList(-4, L"<OR", 8, L"walls", 0)},
        {"closing the wrong group", acutBuildList(-4, L"<OR", 8, L"walls", -4, L"AND>", 0)},
        {"not with two tests", acutBuildList(-4, L"<NOT", 8, L"a", 8, L"b", -4, L"NOT>", 0)},
        {"unknown operator", acutBuildList(-4, L"~~", 40, 1.0, 0)},
        {"nothing matches", acutBuildList(8, L"no such layer", 0)},
    };
    for (auto& r : rows)
        EXPECT_TRUE(select_x(r.filter, RTERROR).empty()) << r.what;
}

TEST_F(EditorTest, SelectionSetFunctions)
{
    auto a = line(0, 0, 1, 0), b = line(0, 1, 1, 1);
    ads_name ea, eb, ss, res;
    name(a, ea);
    name(b, eb);
    ASSERT_EQ(acedSSAdd(nullptr, nullptr, ss), RTNORM);
    std::int32_t n = -1;
    ASSERT_EQ(acedSSLength(ss, &n), RTNORM);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(acedSSAdd(ea, ss, res), RTNORM);
    EXPECT_EQ(acedSSAdd(ea, ss, res), RTNORM);  // a member is not added twice
    EXPECT_EQ(acedSSAdd(eb, ss, res), RTNORM);
    EXPECT_EQ(members(ss), (std::vector<std::vector<std::int64_t>>{a, b}));
    EXPECT_EQ(acedSSMemb(eb, ss), RTNORM);
    EXPECT_EQ(acedSSDel(eb, ss), RTNORM);
    EXPECT_EQ(acedSSMemb(eb, ss), RTERROR);
    ads_name out;
    EXPECT_EQ(acedSSName(ss, 1, out), RTERROR);
    EXPECT_EQ(acedSSName(ss, -1, out), RTERROR);
    EXPECT_EQ(acedSSFree(ss), RTNORM);
    EXPECT_EQ(acedSSLength(ss, &n), RTERROR);  // freed
    EXPECT_EQ(acedSSFree(ss), RTERROR);
    EXPECT_EQ(acedSSAdd(ss, nullptr, res), RTERROR);  // a set is not an entity
}

// Highlighting is kept per entity: a set highlights all its members, mode 4
// takes it off again, a redraw or hide leaves it; a bad mode or a name that
// is no entity is refused.
TEST_F(EditorTest, RedrawHighlightsEntitiesAndSets)
{
    auto a = line(0, 0, 1, 0), b = line(0, 1, 1, 1);
    ads_name ea, eb, ss, res;
    name(a, ea);
    name(b, eb);
    ASSERT_EQ(acedSSAdd(ea, nullptr, ss), RTNORM);
    ASSERT_EQ(acedSSAdd(eb, ss, res), RTNORM);
    AcDbObjectId ia, ib;
    ASSERT_EQ(acdbGetObjectId(ia, ea), Acad::eOk);
    ASSERT_EQ(acdbGetObjectId(ib, eb), Acad::eOk);
    auto lit = [] { return kanhost::cur_doc()->highlighted; };

    EXPECT_EQ(acedRedraw(ss, 3), RTNORM);
    EXPECT_EQ(lit(), (std::set<AcDbObjectId>{ia, ib}));
    EXPECT_EQ(acedRedraw(ea, 1), RTNORM);
    EXPECT_EQ(acedRedraw(ea, 2), RTNORM);
    EXPECT_EQ(lit(), (std::set<AcDbObjectId>{ia, ib}));
    EXPECT_EQ(acedRedraw(ea, 4), RTNORM);
    EXPECT_EQ(lit(), (std::set<AcDbObjectId>{ib}));
    EXPECT_EQ(acedRedraw(nullptr, 1), RTNORM);  // the whole screen
    EXPECT_EQ(acedRedraw(eb, 0), RTERROR);
    EXPECT_EQ(acedRedraw(eb, 5), RTERROR);
    const ads_name nothing = {0x7fff0000, 1};
    EXPECT_EQ(acedRedraw(nothing, 3), RTERROR);
    EXPECT_EQ(lit(), (std::set<AcDbObjectId>{ib}));
    acedSSFree(ss);
}

TEST_F(EditorTest, LargeSetsHaveNoSmallLimit)
{
    for (int i = 0; i < 40000; ++i)
        db()->appendEntity({kanhost::Tag::text(0, L"POINT"), kanhost::Tag::text(8, L"0"),
                            kanhost::Tag::point(10, i, 0, 0)});
    ads_name ss;
    ASSERT_EQ(acedSSGet(L"_X", nullptr, nullptr, nullptr, ss), RTNORM);
    std::int32_t n = 0;
    acedSSLength(ss, &n);
    EXPECT_EQ(n, 40000);
    ads_name e;
    EXPECT_EQ(acedSSName(ss, 39999, e), RTNORM);
}

TEST_F(EditorTest, WindowCrossingLastPreviousAndPickFirst)
{
    auto inside = line(1, 1, 2, 2);
    auto crosses = line(2, 2, 20, 2);
    auto away = circle(50, 50, 1);
    ads_point w1 = {0, 0, 0}, w2 = {5, 5, 0};
    ads_name ss;
    ASSERT_EQ(acedSSGet(L"W", w1, w2, nullptr, ss), RTNORM);
    EXPECT_EQ(members(ss), (std::vector<std::vector<std::int64_t>>{inside}));
    ASSERT_EQ(acedSSGet(L"C", w1, w2, nullptr, ss), RTNORM);
    EXPECT_EQ(members(ss), (std::vector<std::vector<std::int64_t>>{inside, crosses}));
    ASSERT_EQ(acedSSGet(L"P", nullptr, nullptr, nullptr, ss), RTNORM);
    EXPECT_EQ(members(ss), (std::vector<std::vector<std::int64_t>>{inside, crosses}));
    ASSERT_EQ(acedSSGet(L"L", nullptr, nullptr, nullptr, ss), RTNORM);
    EXPECT_EQ(members(ss), (std::vector<std::vector<std::int64_t>>{away}));

    resbuf *g = nullptr, *p = nullptr;
    ASSERT_EQ(acedSSGetFirst(&g, &p), RTNORM);
    EXPECT_EQ(p, nullptr);  // nothing picked first yet
    EXPECT_EQ(acedSSSetFirst(ss, nullptr), RTNORM);
    ASSERT_EQ(acedSSGetFirst(&g, &p), RTNORM);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->restype, RTPICKS);
    EXPECT_EQ(members(p->resval.rlname), (std::vector<std::vector<std::int64_t>>{away}));
    ads_name pset = {p->resval.rlname[0], p->resval.rlname[1]};
    acutRelRb(g);
    acutRelRb(p);
    // the set outlives the released buffer
    std::int32_t n = 0;
    EXPECT_EQ(acedSSLength(pset, &n), RTNORM);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(acedSSSetFirst(nullptr, nullptr), RTNORM);
    ASSERT_EQ(acedSSGetFirst(nullptr, &p), RTNORM);
    EXPECT_EQ(p, nullptr);
}

TEST_F(EditorTest, InteractiveSelectionFromTheInputSource)
{
    auto a = line(0, 0, 10, 0);
    auto b = line(0, 5, 10, 5);
    auto c = circle(30, 30, 2);
    using V = std::vector<std::vector<std::int64_t>>;
    struct Row {
        const char* what;
        std::wstring lines;
        int rc;
        V expected;
    };
    Row rows[] = {
        {"pick by point", L"pick 5,0.2\n\n", RTNORM, {a}},
        {"plain point picks", L"5,4.9\n\n", RTNORM, {b}},
        {"window line", L"window -1,-1 11,6\n\n", RTNORM, {a, b}},
        {"crossing typed in steps", L"c\n5,-1\n6,1\n\n", RTNORM, {a}},
        {"all then last again", L"all\nlast\n\n", RTNORM, {a, b, c}},
        {"pick far away, then Enter", L"pick 100,100\n\n", RTERROR, {}},
        {"escape", L"pick 5,0\n<esc>\n", RTCAN, {}},
    };
    for (auto& r : rows) {
        in().clear();
        in().push_lines(r.lines);
        ads_name ss;
        int rc = acedSSGet(nullptr, nullptr, nullptr, nullptr, ss);
        EXPECT_EQ(rc, r.rc) << r.what;
        if (rc == RTNORM) {
            EXPECT_EQ(members(ss), r.expected) << r.what;
        }
        EXPECT_FALSE(in().failed()) << r.what << ": " << winport::wide_to_utf8(in().failure());
    }
    in().clear();
    in().push_lines(L"previous\n\n");
    ads_name ss;
    ASSERT_EQ(acedSSGet(nullptr, nullptr, nullptr, nullptr, ss), RTNORM);
    EXPECT_EQ(members(ss), (V{a, b, c}));  // the last selection that gave objects
    // typed answers work the same
    in().clear();
    ads_name eb;
    name(b, eb);
    in().push(kanhost::InputAnswer::entity(eb));
    in().push(kanhost::InputAnswer::window(29, 29, 31, 31));    // inside the circle: nothing
    in().push(kanhost::InputAnswer::crossing(29, 29, 31, 31));  // its outline does not cross
    in().push(kanhost::InputAnswer::crossing(31, 29, 33, 31));
    in().push(kanhost::InputAnswer::enter());
    ASSERT_EQ(acedSSGet(nullptr, nullptr, nullptr, nullptr, ss), RTNORM);
    EXPECT_EQ(members(ss), (V{b, c}));
}

TEST_F(EditorTest, BadSelectionLineFailsTheScriptLine)
{
    line(0, 0, 1, 1);
    in().set_stream(kanhost::text_lines(L"wibble\n", "select.scr"));
    ads_name ss;
    EXPECT_EQ(acedSSGet(nullptr, nullptr, nullptr, nullptr, ss), RTCAN);
    ASSERT_TRUE(in().failed());
    EXPECT_NE(in().failure().find(L"select.scr:1:"), std::wstring::npos);
    EXPECT_NE(in().failure().find(L"wibble"), std::wstring::npos);
}

} // namespace

// Picks and windows keep the extents of every entity from one call to the
// next; whatever changes what an entity shows must be seen by the next one.
TEST_F(EditorTest, PicksAndWindowsSeeEveryChangeOfWhatAnEntityShows)
{
    using Ids = std::vector<std::vector<std::int64_t>>;
    auto picked = [](double x, double y) {
        ads_point p = {x, y, 0};
        ads_name ss;
        return acedSSGet(nullptr, p, nullptr, nullptr, ss) == RTNORM ? members(ss) : Ids{};
    };
    auto window = [](double x1, double y1, double x2, double y2) {
        ads_point a = {x1, y1, 0}, b = {x2, y2, 0};
        ads_name ss;
        return acedSSGet(L"W", a, b, nullptr, ss) == RTNORM ? members(ss) : Ids{};
    };
    // moves the entity's points of codes 10 and 11 by (dx, dy)
    auto move = [](const ads_name e, double dx, double dy) {
        resbuf* rb = acdbEntGet(e);
        for (resbuf* r = rb; r; r = r->rbnext)
            if (r->restype == 10 || r->restype == 11)
                r->resval.rpoint[0] += dx, r->resval.rpoint[1] += dy;
        ASSERT_EQ(acdbEntMod(rb), RTNORM);
        acutRelRb(rb);
    };

    // a plain entity, moved, erased and brought back
    auto l = line(0, 0, 10, 0);
    ads_name el;
    name(l, el);
    EXPECT_EQ(picked(5, 0), Ids{l});
    EXPECT_EQ(window(-1, -1, 11, 1), Ids{l});
    move(el, 0, 20);
    EXPECT_EQ(picked(5, 0), Ids{});
    EXPECT_EQ(window(-1, -1, 11, 1), Ids{});
    EXPECT_EQ(picked(5, 20), Ids{l});
    EXPECT_EQ(window(-1, 19, 11, 21), Ids{l});
    ASSERT_EQ(acdbEntDel(el), RTNORM);
    EXPECT_EQ(picked(5, 20), Ids{});
    ASSERT_EQ(acdbEntDel(el), RTNORM);
    EXPECT_EQ(picked(5, 20), Ids{l});

    // a block reference follows its definition's entities and its attributes
    ads_point base = {0, 0, 0}, a = {10, 0, 0}, b = {12, 0, 0}, ins = {100, 50, 0}, tag_at = {100, 40, 0};
    ASSERT_EQ(ent_make(acutBuildList(RTDXF0, L"BLOCK", 2, L"B2", 70, 2, 10, base, 0)), RTNORM);
    ASSERT_EQ(ent_make(acutBuildList(RTDXF0, L"LINE", 8, L"0", 10, a, 11, b, 0)), RTNORM);
    ASSERT_EQ(ent_make(acutBuildList(RTDXF0, L"ATTDEF", 8, L"0", 10, base, 40, 1.0, 1, L"", 3, L"p", 2, L"t", 70, 0, 0)),
              RTNORM);
    ASSERT_EQ(ent_make(acutBuildList(RTDXF0, L"ENDBLK", 0)), RTNORM);
    ASSERT_EQ(ent_make(acutBuildList(RTDXF0, L"INSERT", 8, L"0", 2, L"B2", 10, ins, 66, 1, 0)), RTNORM);
    ASSERT_EQ(ent_make(acutBuildList(RTDXF0, L"ATTRIB", 8, L"0", 10, tag_at, 40, 1.0, 1, L"x", 2, L"t", 70, 0, 0)),
              RTNORM);
    ASSERT_EQ(ent_make(acutBuildList(RTDXF0, L"SEQEND", 8, L"0", 0)), RTNORM);
    ads_name insert;
    acdbEntLast(insert);
    ASSERT_EQ(type_of(insert), L"INSERT");
    const Ids ref{{insert[0], insert[1]}};
    EXPECT_EQ(picked(111, 50), ref);
    EXPECT_EQ(picked(100.3, 40.5), ref);

    AcDbObjectId block = db()->blockRecordId(L"B2");
    ASSERT_FALSE(block.isNull());
    ads_name inner;
    ASSERT_EQ(acdbGetAdsName(inner, db()->blockEntities(block).at(0)), Acad::eOk);
    move(inner, 0, 6);
    EXPECT_EQ(picked(111, 50), Ids{});
    EXPECT_EQ(picked(111, 56), ref);
    EXPECT_EQ(window(99, 39, 113, 57), ref);
    EXPECT_EQ(window(99, 39, 113, 55), Ids{});

    ads_name attrib;
    ASSERT_EQ(acdbEntNext(insert, attrib), RTNORM);
    move(attrib, 0, -10);
    EXPECT_EQ(picked(100.3, 40.5), Ids{});
    EXPECT_EQ(picked(100.3, 30.5), ref);

    // a new entity in the definition, drawn in every reference
    kanhost::Tags more{kanhost::Tag::text(0, L"LINE"), kanhost::Tag::text(8, L"0"),
                       kanhost::Tag::point(10, 30, 0, 0), kanhost::Tag::point(11, 32, 0, 0)};
    ASSERT_FALSE(db()->appendEntity(more, block).isNull());
    EXPECT_EQ(picked(131, 50), ref);
}

// Each step of the user's selection says what it found; a caller that tells
// the user itself what it takes turns that off, and it comes back on.
TEST_F(EditorTest, ASelectionSaysWhatEachStepFoundUnlessItsCallerTellsIt)
{
    line(0, 0, 10, 0);
    line(0, 5, 10, 5);
    for (int echo : {1, 0, 1}) {
        SCOPED_TRACE(echo);
        const int before = kanhost_selection_echo(echo);
        kanhost::output().clear();
        in().clear();
        in().push_lines(L"window -1,-1 11,6\npick 100,100\n\n");
        ads_name ss;
        ASSERT_EQ(acedSSGet(nullptr, nullptr, nullptr, nullptr, ss), RTNORM);
        acedSSFree(ss);
        const std::wstring out = kanhost::output().text();
        EXPECT_EQ(out.find(L"2 found") != std::wstring::npos, echo == 1) << winport::wide_to_utf8(out);
        EXPECT_EQ(out.find(L"0 found") != std::wstring::npos, echo == 1) << winport::wide_to_utf8(out);
        EXPECT_EQ(kanhost_selection_echo(1), echo);
        kanhost_selection_echo(before);
    }
    EXPECT_EQ(kanhost_selection_echo(1), 1);
}
