// Every entity kind the plug-in makes, through acdbEntMake: read back with
// acdbEntGet (angles in radians), saved and loaded with the same values
// (angles in degrees in the file); and the small calls around them.
#include "support.h"

#include "winport/cp1250.h"

#include <cmath>
#include <cstring>
#include <functional>

using namespace dbtest;

namespace {

// Angles go into the chain in radians and the file holds them in degrees, so kPi / 6 in an ARC's
// group 50 reads back from the file as 30.
constexpr double kPi = 3.14159265358979323846;

// One value to check, found by its group code; for a point only the x is compared.
struct Expect {
    int code;
    double value;  // reals; for points the x
};

} // namespace

// Each row is made in a fresh Working, read back with acdbEntGet, then saved to text and loaded
// again. The reloaded drawing must dump the same, and its record must hold the file's values.
TEST(EntityKinds, MadeReadBackSavedAndLoaded) {
    ads_point a = {1, 2, 0}, b = {4, 6, 0}, c = {2, 9, 0}, d = {7, 1, 0}, e = {3, 3, 0};
    struct Row {
        const wchar_t* type;
        std::function<resbuf*()> data;
        std::vector<Expect> chain;   // values in the chain
        // Only the groups whose file value differs from the chain's (the angles, in degrees) are
        // listed here; an empty list checks nothing in the file.
        std::vector<Expect> file;    // values of the record as the file holds them
        // With null, group 1 is not checked.
        const wchar_t* text;         // group 1, or null
    };
    const std::vector<Row> rows = {
        {L"LINE", [&] { return acutBuildList(RTDXF0, L"LINE", 10, a, 11, b, 0); }, {{10, 1}, {11, 4}}, {}, nullptr},
        {L"ARC", [&] { return acutBuildList(RTDXF0, L"ARC", 10, a, 40, 2.5, 50, kPi / 6, 51, kPi, 0); },
         {{40, 2.5}, {50, kPi / 6}, {51, kPi}}, {{50, 30}, {51, 180}}, nullptr},
        {L"CIRCLE", [&] { return acutBuildList(RTDXF0, L"CIRCLE", 10, b, 40, 4.0, 0); }, {{10, 4}, {40, 4}}, {}, nullptr},
        {L"POINT", [&] { return acutBuildList(RTDXF0, L"POINT", 10, c, 0); }, {{10, 2}}, {}, nullptr},
        {L"TEXT", [&] { return acutBuildList(RTDXF0, L"TEXT", 10, a, 40, 0.5, 1, L"Zażółć", 50, kPi / 2, 0); },
         {{40, 0.5}, {50, kPi / 2}}, {{50, 90}}, L"Zażółć"},
        {L"MTEXT", [&] { return acutBuildList(RTDXF0, L"MTEXT", 10, b, 40, 0.3, 1, L"dwa\\Pwiersze", 0); },
         {{40, 0.3}}, {}, L"dwa\\Pwiersze"},
        {L"DIMENSION",
         [&] {
             // Group 42 is given as 5.0 and group 50 as kPi / 4, which the file must hold as 45.
             return acutBuildList(RTDXF0, L"DIMENSION", 1, L"<> m", 10, c, 11, e, 12, a, 13, a, 14, b, 42, 5.0, 50,
                                  kPi / 4, 70, 0, 0);
         },
         {{10, 2}, {11, 3}, {13, 1}, {14, 4}, {42, 5}, {50, kPi / 4}}, {{50, 45}}, L"<> m"},
        {L"LWPOLYLINE",
         [&] { return acutBuildList(RTDXF0, L"LWPOLYLINE", 90, 2, 70, 1, 10, a, 42, 1.0, 10, d, 0); },
         {{90, 2}, {70, 1}, {42, 1}}, {}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(winport::wide_to_utf8(row.type));
        Working w;
        // The list is released right after acdbEntMake; what is checked next comes from acdbEntGet
        // of the last entity, not from this list.
        resbuf* rb = row.data();
        ASSERT_EQ(acdbEntMake(rb), RTNORM) << winport::wide_to_utf8(kanhost::last_error());
        acutRelRb(rb);
        ads_name en;
        ASSERT_EQ(acdbEntLast(en), RTNORM);
        Chain got(acdbEntGet(en));
        EXPECT_EQ(got.text(0), row.type);
        // Picks the number to compare by group: groups 10 to 14 are points and give their x, 90 a
        // long, 70 an int, any other a real. For the LWPOLYLINE row, group 90 gives 2.
        auto value = [](const resbuf* r) {
            switch (r->restype == 10 || r->restype == 11 || r->restype == 12 || r->restype == 13 || r->restype == 14 ? 0 : 1) {
            case 0: return r->resval.rpoint[0];
            default: break;
            }
            if (r->restype == 90) return (double)r->resval.rlong;
            if (r->restype == 70) return (double)r->resval.rint;
            return r->resval.rreal;
        };
        // The chain is checked to 1e-12; the file values, which pass through degrees written as
        // text, are checked only to 1e-9.
        for (const Expect& x : row.chain) {
            const resbuf* r = got.find(x.code);
            ASSERT_TRUE(r) << "group " << x.code;
            EXPECT_NEAR(value(r), x.value, 1e-12) << "group " << x.code;
        }
        if (row.text) {
            EXPECT_EQ(got.text(1), row.text);
        }
        // The handle is taken before the save, so the same record can be found in the reloaded
        // drawing.
        std::wstring handle = got.text(5);

        std::unique_ptr<AcDbDatabase> back = kanhost::load_dxf_text(kanhost::save_dxf_text(*w.db));
        ASSERT_TRUE(back) << winport::wide_to_utf8(kanhost::last_error());
        EXPECT_EQ(dump(*back), dump(*w.db));
        const kanhost::Tags* tags = back->recordTags(back->idOfHandle(kanhost::parse_handle(handle)));
        ASSERT_TRUE(tags);
        for (const Expect& x : row.file) {
            const kanhost::Tag* t = kanhost::find_tag(*tags, x.code);
            ASSERT_TRUE(t) << "group " << x.code;
            EXPECT_NEAR(t->r[0], x.value, 1e-9) << "group " << x.code;
        }
    }
}

TEST(EntityKinds, HostMemoryUpdateRedrawAndTheLinetypeTable) {
    // texts handed to the host live in its memory
    char* p = static_cast<char*>(acad_malloc(16));
    ASSERT_TRUE(p);
    std::memset(p, 'x', 16);
    acad_free(p);
    int* z = static_cast<int*>(acad_calloc(8, sizeof(int)));
    ASSERT_TRUE(z);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(z[i], 0);
    acad_free(z);
    // Freeing null is expected to do nothing.
    acad_free(nullptr);

    Working w;
    ads_point a = {0, 0, 0}, b = {1, 1, 0};
    resbuf* rb = acutBuildList(RTDXF0, L"LINE", 10, a, 11, b, 0);
    ASSERT_EQ(acdbEntMake(rb), RTNORM);
    acutRelRb(rb);
    // A name of all zeros stands for no entity, and acdbEntUpd must refuse it.
    ads_name en, none = {0, 0};
    ASSERT_EQ(acdbEntLast(en), RTNORM);
    EXPECT_EQ(acdbEntUpd(en), RTNORM);
    EXPECT_NE(acdbEntUpd(none), RTNORM);
    // The lowercase name still finds the record, and group 2 gives the name back as the table
    // holds it.
    Chain lt(acdbTblSearch(L"LTYPE", L"continuous", 0));
    ASSERT_TRUE(lt.rb);
    EXPECT_EQ(lt.text(2), L"Continuous");
    std::vector<std::wstring> names;
    // A first argument of 1 starts at the first record and 0 goes on to the next; each chain is
    // released before the next one is fetched, and the loop ends on null.
    for (Chain r(acdbTblNext(L"LTYPE", 1)); r.rb; r.rb = acdbTblNext(L"LTYPE", 0)) {
        names.push_back(r.text(2));
        acutRelRb(r.rb);
    }
    // The table holds exactly these three linetypes, in this order.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"ByBlock", L"ByLayer", L"Continuous"}));
}
