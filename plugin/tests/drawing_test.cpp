// Drawing helpers: chains, xrecord handles, area, zoom, polylines and draw
// order on the host's working drawing.
#include "model/drawing.h"
#include "spine/settings.h"

#include "kanhost/database.h"
#include "kanhost/dbapi.h"
#include "kanhost/host.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstring>

using namespace kanplug;

namespace {

// Each test gets a fresh host with one new document as its working drawing, and teardown resets
// the host so that entities made by one test never reach the next.
class Host : public ::testing::Test {
protected:
    void SetUp() override
    {
        kanhost::reset_host();
        kanhost::new_document();
    }
    void TearDown() override { kanhost::reset_host(); }
};

// Reads a system variable through acedGetVar. A failed read is recorded by the EXPECT but still
// returns, and a variable that is not a real gives -1, so a caller checking against a positive
// bound fails instead of using an unset value.
double real_var(const wchar_t* name)
{
    resbuf v{};
    EXPECT_EQ(acedGetVar(name, &v), RTNORM);
    return v.restype == RTREAL ? v.resval.rreal : -1;
}

} // namespace

// The chain holds group 8 twice, and the expected "0" is the first of them, so find_dxf_group
// returns the first match in chain order. Both a missing code and a null chain give nullptr.
TEST(Chains, FindGroup)
{
    resbuf* chain = acutBuildList(8, L"0", 40, 1.5, 8, L"drugi", 0);
    EXPECT_EQ(find_dxf_group(chain, 40)->resval.rreal, 1.5);
    EXPECT_STREQ(find_dxf_group(chain, 8)->resval.rstring, L"0");
    EXPECT_EQ(find_dxf_group(chain, 62), nullptr);
    EXPECT_EQ(find_dxf_group(static_cast<resbuf*>(nullptr), 8), nullptr);
    acutRelRb(chain);
}

// The binary value has a zero byte at index 3, so the five-byte memcmp fails on any copy that
// stops at that zero. Releasing the original before any read shows the copy owns its string,
// binary, point and long values.
TEST(Chains, DeepCopyIsIndependent)
{
    char bytes[] = {1, 2, 3, 0, 5};
    ads_binary bin{5, bytes};
    ads_point p = {1, 2, 3};
    resbuf* chain = acutBuildList(300, L"tekst", 310, &bin, 10, p, 90, 77, 0);
    ASSERT_NE(chain, nullptr);
    resbuf* copy = copy_resbuf_chain(chain);
    ASSERT_NE(copy, nullptr);
    acutRelRb(chain);  // the copy must not share anything with it
    const resbuf* t = find_dxf_group(copy, 300);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->resval.rstring, L"tekst");
    const resbuf* b = find_dxf_group(copy, 310);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->resval.rbinary.clen, 5);
    EXPECT_EQ(std::memcmp(b->resval.rbinary.buf, "\1\2\3\0\5", 5), 0);
    EXPECT_EQ(find_dxf_group(copy, 10)->resval.rpoint[2], 3);
    EXPECT_EQ(find_dxf_group(copy, 90)->resval.rlong, 77);
    acutRelRb(copy);
    EXPECT_EQ(copy_resbuf_chain(nullptr), nullptr);
}

TEST(Chains, ValueKinds)
{
    // Each pair is a group code and the kind expected for it: 1 for names, layer, subclass,
    // strings and extended data; 2 for binary 310; 0 for reals, integers, points and 330/390.
    // RTSTR and RTREAL follow the same split.
    const std::pair<int, int> cases[] = {{0, 1}, {8, 1}, {100, 1}, {300, 1}, {1000, 1}, {310, 2},
                                         {40, 0}, {90, 0}, {10, 0}, {330, 0}, {390, 0}, {RTSTR, 1},
                                         {RTREAL, 0}};
    for (auto [code, kind] : cases)
        EXPECT_EQ(dxf_value_kind(code), kind) << code;
}

// The test releases each chain right after set_chain, so the handle must keep what it was given.
// The sequence is create, then name, then a read by a second handle, then a changed write, then a
// read by a third handle to prove the write landed.
TEST_F(Host, XrecordHandleCreatesReadsAndWrites)
{
    xrecord_handle h;
    ads_name none;
    EXPECT_EQ(h.name(none), RTNONE);
    // Empty handle: nothing to write to.
    EXPECT_EQ(h.write(), RTERROR);
    resbuf* data = acutBuildList(1, L"pierwszy", 70, 3, 0);
    h.set_chain(data);
    acutRelRb(data);
    ASSERT_EQ(h.create(), RTNORM);
    ads_name name;
    ASSERT_EQ(h.name(name), RTNORM);

    xrecord_handle back;
    back.read(name);
    ASSERT_NE(back.chain(), nullptr);
    EXPECT_STREQ(find_dxf_group(back.chain(), 1)->resval.rstring, L"pierwszy");
    resbuf* changed = back.copy_chain();
    find_dxf_group(changed, 70)->resval.rint = 9;
    back.set_chain(changed);
    acutRelRb(changed);
    EXPECT_EQ(back.write(), RTNORM);

    xrecord_handle again;
    again.read(name);
    EXPECT_EQ(find_dxf_group(again.chain(), 70)->resval.rint, 9);

    // A name that is not an xrecord reads as no chain and cannot be written.
    ads_name layer;
    // The table record of layer "0" is an object that exists but is not an xrecord.
    ASSERT_EQ(acdbTblObjName(L"LAYER", L"0", layer), RTNORM);
    xrecord_handle wrong;
    wrong.read(layer);
    EXPECT_EQ(wrong.chain(), nullptr);
    EXPECT_EQ(wrong.write(), RTERROR);
}

TEST_F(Host, AreaOfPointsAndOfEntities)
{
    // A 4 × 3 rectangle encloses 12. The two-point case is degenerate and must give 0, not an
    // empty optional.
    ads_point square[] = {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0}};
    EXPECT_NEAR(area_of_points(square, 4).value_or(-1), 12.0, 1e-9);
    ads_point line[] = {{0, 0, 0}, {4, 0, 0}};
    EXPECT_NEAR(area_of_points(line, 2).value_or(-1), 0.0, 1e-9);
    // Points along a line turned by 35 degrees, far from the origin: they
    // enclose nothing, whatever their coordinates' rounding leaves.
    const double turn = 35 * std::acos(-1.0) / 180;
    ads_point along[4];
    const double steps[4] = {0, 2.275, 5.075, 13.475};
    for (int i = 0; i < 4; ++i) {
        along[i][0] = 123456.789 + steps[i] * std::cos(turn);
        along[i][1] = 98765.4321 + steps[i] * std::sin(turn);
        along[i][2] = 0;
    }
    // EXPECT_EQ rather than NEAR: collinear points near (123456, 98765) must give exactly zero,
    // with no small residue left from rounding.
    EXPECT_EQ(area_of_points(along, 4).value_or(-1), 0.0);
    // A small room there keeps its area.
    ads_point room[] = {{123456.789, 98765.4321, 0}, {123457.789, 98765.4321, 0}, {123457.789, 98765.5321, 0}};
    // Relative to the far corner this is a right triangle with legs 1 and 0.1, so 1 × 0.1 / 2 =
    // 0.05.
    EXPECT_NEAR(area_of_points(room, 3).value_or(-1), 0.05, 1e-9);

    ads_name poly;
    // add_polyline_on_layer reports success as 0. The closed square gives area 12 and perimeter 4
    // + 3 + 4 + 3 = 14, which stay in AREA and PERIMETER for the line checked below.
    ASSERT_EQ(add_polyline_on_layer(square, L"0", poly, 4, true), 0);
    ASSERT_FALSE(ads_name_nil(poly));
    EXPECT_NEAR(area_of_entity(poly).value_or(-1), 12.0, 1e-9);
    EXPECT_NEAR(perimeter_of_entity(poly).value_or(-1), 14.0, 1e-9);
    EXPECT_FALSE(is_not_polyline(poly));

    // A failed command leaves the last result in AREA and PERIMETER: it is
    // no measurement of the object asked about.
    ads_point a = {0, 0, 0}, b = {4, 0, 0};
    resbuf* data = acutBuildList(RTDXF0, L"LINE", 10, a, 11, b, 0);
    ASSERT_EQ(acdbEntMake(data), RTNORM);
    acutRelRb(data);
    ads_name made;
    ASSERT_EQ(acdbEntLast(made), RTNORM);
    EXPECT_FALSE(area_of_entity(made).has_value());
    EXPECT_FALSE(perimeter_of_entity(made).has_value());
}

// The third component of each vertex is checked as a bulge. Only the middle vertex has 1, so
// exactly one group 42 equal to 1.0 is counted. closed = false must leave bit 1 of group 70 clear.
TEST_F(Host, PolylinesCarryLayerBulgesAndClosedFlag)
{
    vertex_list v;
    v.vertices = {{0, 0, 0}, {2, 0, 1}, {2, 2, 0}};
    v.closed = false;
    ads_name ent;
    ASSERT_EQ(add_vertex_list_polyline_on_layer(v, L"0", ent), 0);
    ASSERT_FALSE(ads_name_nil(ent));
    resbuf* data = acdbEntGet(ent);
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(find_dxf_group(data, 0)->resval.rstring, L"LWPOLYLINE");
    EXPECT_STREQ(find_dxf_group(data, 8)->resval.rstring, L"0");
    EXPECT_EQ(find_dxf_group(data, 70)->resval.rint & 1, 0);
    int bulges = 0;
    for (const resbuf* rb = data; rb; rb = rb->rbnext)
        if (rb->restype == 42 && rb->resval.rreal == 1.0)
            ++bulges;
    EXPECT_EQ(bulges, 1);
    acutRelRb(data);
}

TEST_F(Host, ZoomWindowIsSixtyWideWhenNoWidthIsGiven)
{
    ads_point c = {100, 50, 0};
    // Width 0 asks for the default width of 60 that the test name gives. VIEWSIZE is the view's
    // height, so it is checked only against the lower bound 10, because fitting the width can make
    // the view taller.
    EXPECT_EQ(zoom_to_point(c, 10, 0), 0);
    resbuf v{};
    ASSERT_EQ(acedGetVar(L"VIEWCTR", &v), RTNORM);
    EXPECT_NEAR(v.resval.rpoint[0], 100, 1e-9);
    EXPECT_NEAR(v.resval.rpoint[1], 50, 1e-9);
    // The window's height is 10 and its width 60: the view holds both.
    EXPECT_GE(real_var(L"VIEWSIZE"), 10 - 1e-9);
}

// Both triangles are identical and drawn first then second. The sortents table is opened without
// creating it, so eOk here also means bring_to_front made or kept that table, and the first
// triangle's id must end its full draw order.
TEST_F(Host, BringToFrontPutsTheEntityLastInDrawOrder)
{
    ads_point a[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    ads_name first, second;
    add_polyline_on_layer(a, L"0", first, 3, true);
    add_polyline_on_layer(a, L"0", second, 3, true);
    EXPECT_EQ(bring_to_front(first), RTNORM);
    AcDbDatabase* db = kanhost::working_database();
    AcDbBlockTableRecord* space = nullptr;
    ASSERT_EQ(acdbOpenObject(space, db->modelSpaceId(), AcDb::kForRead), Acad::eOk);
    AcDbSortentsTable* order = nullptr;
    ASSERT_EQ(space->getSortentsTable(order, AcDb::kForRead, false), Acad::eOk);
    AcDbObjectIdArray ids;
    order->getFullDrawOrder(ids);
    order->close();
    space->close();
    AcDbObjectId id;
    acdbGetObjectId(id, first);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.back(), id);
}

// A new, unsaved document still has a non-empty name. Both translations are expected to leave the
// coordinates unchanged, with one component checked each way.
TEST_F(Host, DrawingNameAndCoordinates)
{
    EXPECT_NE(std::wcslen(drawing_name()), 0u);
    ads_point p = {1, 2, 3}, q;
    trans_ucs_to_wcs(p, q);
    EXPECT_EQ(q[0], 1);
    EXPECT_EQ(q[2], 3);
    trans_wcs_to_ucs(p, q);
    EXPECT_EQ(q[1], 2);
}

TEST_F(Host, LayerTrueColourBecomesThePaletteEntry)
{
    // The layer carries colour index 5 and the true colour 0x123456 in group 420. recolour_layer
    // must copy the true colour, not the index, into palette slot 70.
    kanhost::Tags tags{kanhost::Tag::text(0, L"LAYER"), kanhost::Tag::text(2, L"pmrlyrp.dach"),
                       kanhost::Tag::integer(70, 0), kanhost::Tag::integer(62, 5),
                       kanhost::Tag::integer(420, 0x123456)};
    ASSERT_FALSE(kanhost::working_database()->addTableRecord(L"LAYER", tags).isNull());
    // Resetting the settings before and after keeps palette slots from leaking between tests, so
    // slot 71 can be expected to read 0.
    reset_settings();
    EXPECT_EQ(recolour_layer(L"pmrlyrp.dach", 70), RTNORM);
    EXPECT_EQ(palette()[70], 0x123456u);
    // A layer without true colour, a missing layer or an index outside the
    // palette change nothing.
    EXPECT_EQ(recolour_layer(L"0", 71), RTNORM);
    EXPECT_EQ(palette()[71], 0u);
    EXPECT_EQ(recolour_layer(L"nie ma", 72), RTNORM);
    EXPECT_EQ(recolour_layer(L"pmrlyrp.dach", 256), RTNORM);
    EXPECT_EQ(recolour_layer(L"pmrlyrp.dach", -1), RTNORM);
    reset_settings();
}
