// The measurement block: the outline entities collected into one block
// definition with eight attribute definitions, its one reference with eight
// attributes on the measurement layer, read back as a measurement record;
// every failed step leaving nothing behind. End to end: a measuring command
// of a test module driven by the host's script lines, the saved drawing read
// by ezdxf.
#include "model/blocks.h"
#include "spine/dialog_library.h"
#include "drawing_fixture.h"
#include "model/layers.h"
#include "model/measurement.h"
#include "spine/settings.h"
#include "test_support.h"
#include "spine/units_record.h"

#include "kanhost/database.h"
#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"
#include "winport/cp1250.h"
#include "winport/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

using namespace kanplug;

namespace {

// Pi to double precision, used for the arc angles, the bulges and the expected hatch angle of a
// quarter turn.
constexpr double kPi = 3.14159265358979323846;

// Keeps the order of the ids, because the tests compare whole vectors and so check the order of
// entities as well as their types.
std::vector<std::wstring> types_of(const AcDbObjectIdArray& ids)
{
    std::vector<std::wstring> types;
    for (const AcDbObjectId& id : ids)
        types.push_back(kanhost::working_database()->objectType(id));
    return types;
}

// Model-space entities in database order; an empty vector means a failed or discarded measurement
// left nothing drawn.
std::vector<std::wstring> model_space_types() { return types_of(kanhost::working_database()->modelSpaceEntities()); }

// Returns the string of the first group with this code. A group holding a null string gives an
// empty string, and a missing group gives "?", so a missing group never passes for an expected
// empty value.
std::wstring tr_text(const resbuf* data, int code)
{
    for (const resbuf* rb = data; rb; rb = rb->rbnext)
        if (rb->restype == code)
            return rb->resval.rstring ? rb->resval.rstring : L"";
    return L"?";
}

// First group with this code, or nullptr. Several assertions dereference the result directly, so
// they assume the group is present.
const resbuf* group(const resbuf* data, int code)
{
    for (const resbuf* rb = data; rb; rb = rb->rbnext)
        if (rb->restype == code)
            return rb;
    return nullptr;
}

// Flags stay -1 when group 70 is missing, so a missing group cannot match an expected 0 or 1.
// Visibility is always overwritten by attributes_of.
struct attribute_seen {
    int visibility = -1;
    int flags = -1;
    double y = 0;
    std::wstring value, layer;
};

// The ATTRIBs after the reference, by tag, and the layer of its SEQEND.
std::map<std::wstring, attribute_seen> attributes_of(const ads_name ref, std::wstring* seqend_layer = nullptr)
{
    // Steps forward from the reference with acdbEntNext and keys each ATTRIB by its tag (group 2).
    // A repeated tag keeps only the last one read. If the reference is the last entity, the loop
    // never runs and the map is empty.
    std::map<std::wstring, attribute_seen> out;
    ads_name ent, next;
    ads_name_set(ref, ent);
    while (acdbEntNext(ent, next) == RTNORM) {
        ads_name_set(next, ent);
        resbuf* d = acdbEntGet(ent);
        std::wstring type = tr_text(d, 0);
        if (type == L"ATTRIB") {
            attribute_seen a;
            // An ATTRIB without group 60 counts as visible (0), so a missing group and an explicit
            // 0 read the same.
            if (const resbuf* g = group(d, 60))
                a.visibility = g->resval.rint;
            else
                a.visibility = 0;
            a.flags = group(d, 70) ? group(d, 70)->resval.rint : -1;
            a.y = group(d, 10) ? group(d, 10)->resval.rpoint[1] : 0;
            a.value = tr_text(d, 1);
            a.layer = tr_text(d, 8);
            out[tr_text(d, 2)] = a;
        } else if (type == L"SEQEND" && seqend_layer) {
            *seqend_layer = tr_text(d, 8);
        }
        // The list is released before the loop may break, so every list fetched here is freed.
        acutRelRb(d);
        // Stops at the first entity that is not an ATTRIB, normally the SEQEND. Entities after the
        // SEQEND are never read.
        if (type != L"ATTRIB")
            break;
    }
    return out;
}

// Each test starts the plugin with fake dialogs, begins measuring and clears any forced attribute
// failure. It then opens a new document, prepares the measurement layer in mode 2 and reads the
// Standard text height that the label-spacing test scales by.
class MeasurementBlock : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kanplug_test::start_plugin(KANPLUG_FAKE_DIALOGS, true));
        kanplug_test::start_measuring();
        // An empty tag means no attribute is forced to fail.
        fail_attribute_for_tests(L"");
        kanhost::new_document();
        // prepare_measurement_layer reports success as 0. The layer name is read only after it has
        // run, because the tests place every entity on that layer.
        ASSERT_EQ(prepare_measurement_layer(2), 0);
        layer = current_measurement_layer();
        text_style_info info;
        // read_text_style returns 1 when the style is found.
        ASSERT_EQ(read_text_style(L"Standard", info), 1);
        height = info.height;
    }
    void TearDown() override
    {
        // The forced failure is cleared before measuring ends, in case a test stopped on an
        // assertion with the failure still set.
        fail_attribute_for_tests(L"");
        kanplug_test::end_measuring();
        unbind_dialog_library();
    }

    // A rectangle with its hatch, written as one measurement.
    int rectangle(const std::wstring& name, const measurement_texts& texts, ads_name ref,
                  const ads_point base = nullptr)
    {
        // With the default base the rectangle is (1,2), (5,2), (5,5), (1,5): 4 wide, 3 high,
        // counter-clockwise from the base.
        ads_point origin = {1, 2, 0};
        const double* b = base ? base : origin;
        ads_point pts[4] = {{b[0], b[1], 0}, {b[0] + 4, b[1], 0}, {b[0] + 4, b[1] + 3, 0}, {b[0], b[1] + 3, 0}};
        // The block must be begun before the outline and hatch are added, because both are
        // collected into it. write_measurement then turns the collected entities into the
        // definition and its one reference.
        begin_measurement_block(name, pts[0], layer);
        EXPECT_EQ(add_outline_polyline(pts, 4, true, layer.c_str()), RTNORM);
        EXPECT_EQ(add_outline_hatch(pts, 4, true, 70), RTNORM);
        // The first corner serves as both the insertion point and the label point.
        return write_measurement(pts[0], pts[0], texts, ref);
    }

    // Non-ASCII name and description test the wide-string path. The formula 4 times 3 and the
    // value 12 use ten decimals; profile and list name stay empty.
    measurement_texts room()
    {
        measurement_texts t;
        t.name = L"Pokój 1";
        t.description = L"parter, ściana północna";
        t.formula = L"(4.0000000000)*(3.0000000000)";
        t.value = L"12.0000000000";
        t.type_code = L"M";
        return t;
    }

    std::wstring layer;
    double height = 0;
};

} // namespace

TEST_F(MeasurementBlock, WrittenOnceAndReadBackWithAllEightAttributes)
{
    ads_name ref;
    // The return value is RTNORM and ref names the INSERT that was made.
    ASSERT_EQ(rectangle(L"tiv_pdm_prostakat1", room(), ref), RTNORM);
    EXPECT_FALSE(ads_name_nil(ref));

    measurement_record r;
    ASSERT_EQ(read_measurement_record(r, ref), RTNORM);
    EXPECT_EQ(r.name, L"Pokój 1");
    EXPECT_EQ(r.description, L"parter, ściana północna");
    EXPECT_EQ(r.formula, L"(4.0000000000)*(3.0000000000)");
    EXPECT_EQ(r.value, L"12.0000000000");
    EXPECT_EQ(r.type_code, L"M");
    // Fields that were never set come back as empty strings, not as missing ones.
    EXPECT_EQ(r.profile, L"");
    EXPECT_EQ(r.list_name, L"");

    std::wstring seqend_layer;
    auto attrs = attributes_of(ref, &seqend_layer);
    // Eight distinct tags, one attribute for each definition.
    ASSERT_EQ(attrs.size(), 8u);
    // The shown attribute carries three decimals, where the stored value carries ten.
    EXPECT_EQ(attrs[L"att_wartosc_wysw"].value, L"12.000");
    for (const auto& [tag, a] : attrs)
        EXPECT_EQ(a.layer, layer) << winport::wide_to_utf8(tag);
    // The SEQEND is on the measurement layer too, so no part of the reference lands on another
    // layer.
    EXPECT_EQ(seqend_layer, layer);

    // Model space keeps only the reference; the outline went into the
    // definition, after it the eight attribute definitions in their order.
    EXPECT_EQ(model_space_types(), std::vector<std::wstring>{L"INSERT"});
    resbuf* insert = acdbEntGet(ref);
    EXPECT_EQ(tr_text(insert, 8), layer);
    EXPECT_EQ(tr_text(insert, 2), L"tiv_pdm_prostakat1");
    // Colour 256 is BYLAYER, so the reference takes its colour from the measurement layer.
    EXPECT_EQ(group(insert, 62)->resval.rint, 256);
    acutRelRb(insert);
    AcDbObjectId block = kanhost::working_database()->blockRecordId(L"tiv_pdm_prostakat1");
    ASSERT_FALSE(block.isNull());
    auto inside = kanhost::working_database()->blockEntities(block);
    std::vector<std::wstring> expected = {L"LWPOLYLINE", L"HATCH"};
    expected.insert(expected.end(), 8, L"ATTDEF");
    EXPECT_EQ(types_of(inside), expected);
    std::vector<std::wstring> tags;
    // Starts at 2 to skip the LWPOLYLINE and the HATCH, leaving the eight ATTDEFs.
    for (std::size_t i = 2; i < inside.size(); ++i) {
        // Group 2 of an ATTDEF is its tag. A missing tag shows as "?" and fails the comparison.
        const kanhost::Tag* t = kanhost::find_tag(*kanhost::working_database()->recordTags(inside[i]), 2);
        tags.push_back(t ? t->s : L"?");
    }
    EXPECT_EQ(tags, std::vector<std::wstring>(kAttributeDefinitionTags, kAttributeDefinitionTags + 8));
    // The collected list is emptied once the block is written, so the next measurement starts
    // clean.
    EXPECT_TRUE(measurement_block().collected.empty());
}

TEST_F(MeasurementBlock, DisplayedValueFollowsTheUnitOfTheDrawing)
{
    units_record u;
    read_units_record(u);
    // Multiplier 2 scales each length in the formula by 2.
    u.multiplier = 2;
    ASSERT_EQ(write_units_record(u), 0);
    // An area formula holds the area itself, a length times a height two
    // lengths: each number takes the factor of its type.
    struct Case {
        const wchar_t* type;
        const wchar_t* formula;
        const wchar_t* shown;
    };
    // Traced: M takes the area 12 times 2 squared, giving 48. P (4)*(3) becomes 8 times 6, giving
    // 48. With @3 only the 4 is scaled, so 8 times 3 gives 24. L 4+3 becomes 8+6, giving 14. W
    // stays at 12. The value field is still 12, so the shown number comes from the formula.
    const Case cases[] = {{L"M", L"12.0000000000", L"48.000"},
                          {L"P", L"(4.0000000000)*(3.0000000000)", L"48.000"},
                          {L"P", L"(4.0000000000)*(@3.0000000000)", L"24.000"},
                          {L"L", L"4.0000000000+3.0000000000", L"14.000"},
                          {L"W", L"12", L"12.000"}};
    int n = 0;
    for (const Case& c : cases) {
        measurement_texts t = room();
        t.type_code = c.type;
        t.formula = c.formula;
        ads_name ref;
        // Bases 10 apart keep the rectangles from overlapping. Each case also gets its own block
        // name, because a name that is already taken fails.
        ads_point base = {10.0 * n, 0, 0};
        ASSERT_EQ(rectangle(L"tiv_pdm_m" + std::to_wstring(n++), t, ref, base), RTNORM);
        EXPECT_EQ(attributes_of(ref)[L"att_wartosc_wysw"].value, c.shown) << winport::wide_to_utf8(c.type);
    }
}

TEST_F(MeasurementBlock, FormatFlagsAndTypeCodeDecideVisibilityAndFlags)
{
    struct Case {
        int format_flags;
        const wchar_t* type;
        int name_visibility, description_visibility, shown_visibility, name_flags;
    };
    const Case cases[] = {
        {0, L"L", 0, 0, 0, 2}, {7, L"L", 1, 1, 1, 2}, {2, L"M", 0, 1, 0, 2},
        {0, L"RUR", 0, 0, 0, 3}, {0, L"stud", 0, 0, 0, 3}, {1, L"SIEC", 1, 0, 0, 3},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(winport::wide_to_utf8(c.type) + " " + std::to_string(c.format_flags));
        units_record u;
        read_units_record(u);
        u.format_flags = c.format_flags;
        ASSERT_EQ(write_units_record(u), 0);
        measurement_texts t = room();
        t.type_code = c.type;
        ads_name ref;
        ads_point base = {10.0 * n, 0, 0};
        ASSERT_EQ(rectangle(L"tiv_pdm_f" + std::to_wstring(n++), t, ref, base), RTNORM);
        auto a = attributes_of(ref);
        EXPECT_EQ(a[L"att_nazwa"].visibility, c.name_visibility);
        EXPECT_EQ(a[L"att_nazwa"].flags, c.name_flags);
        EXPECT_EQ(a[L"att_opis"].visibility, c.description_visibility);
        EXPECT_EQ(a[L"att_opis"].flags, 0);
        EXPECT_EQ(a[L"att_wartosc_wysw"].visibility, c.shown_visibility);
        EXPECT_EQ(a[L"att_wartosc_wysw"].flags, 0);
        // The five stored attributes are always visible with flags 1, whatever the format flags or
        // the type code.
        for (const wchar_t* stored : {L"att_profil", L"att_typ", L"att_wzor", L"att_list", L"att_wartosc"}) {
            EXPECT_EQ(a[stored].visibility, 0);
            EXPECT_EQ(a[stored].flags, 1);
        }
    }
}

TEST_F(MeasurementBlock, LabelsStandInLinesBelowTheLabelPoint)
{
    ASSERT_GT(height, 0);
    struct Case {
        int alignment;
        double first_line;  // in text heights below the label point
    };
    // Alignment 257 carries the 256 bit, which moves every line down by 1.5 text heights.
    const Case cases[] = {{1, 0}, {257, 1.5}};
    // Offsets in text heights below the first line. For alignment 257 with base y 100, the shown
    // value sits at 100 - (1.5 + 4.5) × height.
    const std::pair<const wchar_t*, double> lines[] = {
        {L"att_nazwa", 0},    {L"att_opis", 1.5},   {L"att_wartosc_wysw", 4.5}, {L"att_profil", 7.5},
        {L"att_typ", 7.5},    {L"att_wzor", 7.5},   {L"att_list", 7.5},         {L"att_wartosc", 7.5},
    };
    int n = 0;
    for (const Case& c : cases) {
        measurement_texts t = room();
        t.alignment = c.alignment;
        ads_name ref;
        // Bases 100 apart vertically, so the two label sets cannot meet.
        ads_point base = {0, 100.0 * n, 0};
        ASSERT_EQ(rectangle(L"tiv_pdm_a" + std::to_wstring(n++), t, ref, base), RTNORM);
        auto a = attributes_of(ref);
        for (const auto& [tag, line] : lines)
            EXPECT_NEAR(a[tag].y, base[1] - (c.first_line + line) * height, 1e-9)
                << c.alignment << " " << winport::wide_to_utf8(tag);
        // The alignment is written without the bit that lowers the labels.
        ads_name ent;
        // The entity after the reference is its first attribute; group 72 holds its horizontal
        // alignment.
        ASSERT_EQ(acdbEntNext(ref, ent), RTNORM);
        resbuf* d = acdbEntGet(ent);
        EXPECT_EQ(group(d, 72)->resval.rint, 1);
        acutRelRb(d);
    }
}

// One measurement at several points (counts, typed lengths) that fails at a
// later point: the references made stay, the last of them is named for the
// note, and the user is told how many points hold the measurement.
TEST_F(MeasurementBlock, SeveralPointsFailingHalfwayKeepTheReferencesMadeAndSaySo)
{
    // Four points 5 apart on the x axis.
    ads_point points[4] = {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {15, 0, 0}};
    // Written from the last point to the first: the third reference fails.
    fail_attribute_for_tests(L"att_wzor", 2);
    // Cleared so the search below sees only this call's messages.
    kanhost::output().clear();
    begin_measurement_block(L"tiv_pdm_kilka", points[0], layer);
    ads_name ref;
    EXPECT_EQ(write_measurement_at_points(L"tiv_pdm_kilka", points, 4, layer, room(), ref), RTERROR);
    fail_attribute_for_tests(L"");
    // Two references survive: those written at x 15 and x 10 before the third failed.
    EXPECT_EQ(model_space_types(), (std::vector<std::wstring>{L"INSERT", L"INSERT"}));
    ASSERT_FALSE(ads_name_nil(ref));
    resbuf* d = acdbEntGet(ref);
    // The reference returned is the last one made, at x 10, not the one at the first point.
    EXPECT_DOUBLE_EQ(group(d, 10)->resval.rpoint[0], 10);
    acutRelRb(d);
    const std::wstring said = kanhost::output().text();
    EXPECT_NE(said.find(L"Błąd tworzenia atrybutów pomiaru."), std::wstring::npos) << winport::wide_to_utf8(said);
    // The message reports the count of points the measurement holds, 2 of the 4.
    EXPECT_NE(said.find(L"tylko w 2 z 4"), std::wstring::npos) << winport::wide_to_utf8(said);
}

TEST_F(MeasurementBlock, EveryFailedStepLeavesNothingBehind)
{
    // A definition of the name that is already there (without reference).
    ads_point p = {0, 0, 0};
    // A BLOCK/ENDBLK pair made directly defines tiv_pdm_zajety with no reference, so that name is
    // taken before any case runs.
    resbuf* b = acutBuildList(RTDXF0, L"BLOCK", 2, L"tiv_pdm_zajety", 10, p, 70, 0, 0);
    ASSERT_EQ(acdbEntMake(b), RTNORM);
    acutRelRb(b);
    resbuf* e = acutBuildList(RTDXF0, L"ENDBLK", 0);
    ASSERT_EQ(acdbEntMake(e), RTNORM);
    acutRelRb(e);

    struct Case {
        const char* what;
        const wchar_t* failing_tag;
        std::size_t formula_length;
        const wchar_t* block;
        const wchar_t* message;
    };
    // The last case in the list uses an empty block name. The formula case fills 10240 + 1
    // characters and expects the limit to be named in the message. The taken-name case uses upper
    // case to check that block names match without regard to case.
    const Case cases[] = {
        {"first attribute", L"att_nazwa", 0, L"tiv_pdm_b1", L"Pomiar nie został zapisany."},
        {"middle attribute", L"att_wzor", 0, L"tiv_pdm_b2", L"Pomiar nie został zapisany."},
        {"last attribute", L"att_wartosc", 0, L"tiv_pdm_b3", L"Pomiar nie został zapisany."},
        {"formula too long", L"", kMaxFormulaLength + 1, L"tiv_pdm_b4", L"najwyżej 10240"},
        {"name taken", L"", 0, L"TIV_PDM_ZAJETY", L"Pomiar nie został zapisany."},
        {"no name", L"", 0, L"", L"Pomiar nie został zapisany."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fail_attribute_for_tests(c.failing_tag);
        measurement_texts t = room();
        if (c.formula_length)
            t.formula.assign(c.formula_length, L'1');
        kanhost::output().clear();
        std::size_t blocks_before = kanhost::working_database()->tableRecords(L"BLOCK_RECORD").size();
        // Starts non-nil to prove that a failure clears the name rather than leaving it untouched.
        ads_name ref = {1, 1};
        EXPECT_EQ(rectangle(c.block, t, ref), RTERROR);
        EXPECT_TRUE(ads_name_nil(ref));
        EXPECT_TRUE(model_space_types().empty()) << model_space_types().size();
        // The definition made for the failed measurement is removed, so the count of block records
        // is unchanged.
        EXPECT_EQ(kanhost::working_database()->tableRecords(L"BLOCK_RECORD").size(), blocks_before);
        // The empty name and the taken name are skipped: the first names no block, and the second
        // exists from before this test.
        if (*c.block && std::wstring(c.block) != L"TIV_PDM_ZAJETY") {
            EXPECT_FALSE(block_definition_exists(c.block));
        }
        EXPECT_NE(kanhost::output().text().find(c.message), std::wstring::npos)
            << winport::wide_to_utf8(kanhost::output().text());
    }
    fail_attribute_for_tests(L"");
    // The name freed by a failed measurement can be used again.
    ads_name ref;
    // tiv_pdm_b2 failed earlier, and its name is free again.
    EXPECT_EQ(rectangle(L"tiv_pdm_b2", room(), ref), RTNORM);
    EXPECT_EQ(model_space_types(), std::vector<std::wstring>{L"INSERT"});
    // The taken definition survived the failed attempt on its upper-case name.
    EXPECT_TRUE(block_definition_exists(L"tiv_pdm_zajety"));
}

TEST_F(MeasurementBlock, CircleAndArcOutlinesAreBulgedPolylines)
{
    ads_point centre = {5, 5, 0};
    begin_measurement_block(L"tiv_pdm_k", centre, layer);
    // A circle of radius 2 about (5,5) is collected as one polyline.
    ASSERT_EQ(add_circle_outline(centre, 2, layer.c_str()), RTNORM);
    ASSERT_EQ(measurement_block().collected.size(), 1u);
    // Each collected entry holds the two longs of an ads_name.
    ads_name circle = {measurement_block().collected[0][0], measurement_block().collected[0][1]};
    vertex_list v;
    AcDbObjectId id;
    ASSERT_EQ(acdbGetObjectId(id, circle), Acad::eOk);
    AcDbPolyline* pl = nullptr;
    ASSERT_EQ(acdbOpenObject(pl, id, AcDb::kForRead), Acad::eOk);
    // Two half circles: vertices (7,5) and (3,5), each with bulge 1, closed.
    EXPECT_EQ(pl->numVerts(), 2u);
    EXPECT_TRUE(pl->isClosed());
    for (unsigned i = 0; i < 2; ++i) {
        double bulge = 0;
        AcGePoint2d pt;
        pl->getBulgeAt(i, bulge);
        pl->getPointAt(i, pt);
        EXPECT_EQ(bulge, 1.0);
        EXPECT_NEAR(pt.x, i == 0 ? 7 : 3, 1e-12);
        EXPECT_NEAR(pt.y, 5, 1e-12);
    }
    pl->close();

    struct Case {
        double start, end, bulge;
    };
    // Bulge is tan(sweep/4). A quarter turn gives tan(π/8). From π/2 back to 0 the arc goes round
    // 3π/2, giving tan(3π/8). 5π/2 reduces to a quarter turn. A half turn gives tan(π/4) = 1.
    const Case cases[] = {
        {0, kPi / 2, std::tan(kPi / 8)},
        {kPi / 2, 0, std::tan(3 * kPi / 8)},     // a negative sweep goes round
        {0, 5 * kPi / 2, std::tan(kPi / 8)},     // more than a full turn
        {kPi, 2 * kPi, std::tan(kPi / 4)},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(add_arc_outline(centre, c.start, c.end, 2, layer.c_str()), RTNORM);
        auto last = measurement_block().collected.back();
        ads_name arc = {last[0], last[1]};
        ASSERT_EQ(acdbGetObjectId(id, arc), Acad::eOk);
        ASSERT_EQ(acdbOpenObject(pl, id, AcDb::kForRead), Acad::eOk);
        double b0 = -1, b1 = -1;
        AcGePoint2d p0, p1;
        pl->getBulgeAt(0, b0);
        pl->getBulgeAt(1, b1);
        pl->getPointAt(0, p0);
        pl->getPointAt(1, p1);
        EXPECT_FALSE(pl->isClosed());
        pl->close();
        EXPECT_NEAR(b0, c.bulge, 1e-12) << c.start << " " << c.end;
        // The end vertex carries bulge 0 and the polyline stays open, so only the first segment
        // curves.
        EXPECT_EQ(b1, 0.0);
        EXPECT_NEAR(p0.x, 5 + 2 * std::cos(c.start), 1e-12);
        EXPECT_NEAR(p1.y, 5 + 2 * std::sin(c.end), 1e-12);
    }
    // Removes the collected entities from the drawing, which leaves model space empty.
    discard_collected_entities();
    EXPECT_TRUE(model_space_types().empty());
}

TEST_F(MeasurementBlock, HatchScaleIsTheLargerExtentOverAHundred)
{
    struct Case {
        std::vector<polyline_vertex> points;
        double scale;
    };
    const Case cases[] = {
        {{{0, 50, 0}, {150, 0, 0}, {300, 50, 0}, {150, 100, 0}}, 3},
        {{{0, 0, 0}, {30, 0, 0}, {0, 400, 0}}, 4},  // the first of the two lowest points counts
        {{{-50, -50, 0}, {50, 50, 0}}, std::hypot(100.0, 100.0) / 100},       // points, not extents
        {{}, 1},
        {{{7, 7, 0}}, 1},  // no extent: a usable pattern all the same
    };
    for (const Case& c : cases) {
        vertex_list list;
        list.vertices = c.points;
        EXPECT_NEAR(hatch_scale(list), c.scale, 1e-12) << c.points.size();
    }
    // The hatch itself: pattern, scale, angle, colour, layer, one closed loop.
    ads_point pts[3] = {{0, 0, 0}, {200, 0, 0}, {0, 100, 0}};
    begin_measurement_block(L"tiv_pdm_h", pts[0], layer);
    ASSERT_EQ(add_outline_hatch(pts, 3, true, 70), RTNORM);
    auto h = measurement_block().collected.back();
    ads_name hn = {h[0], h[1]};
    AcDbObjectId id;
    ASSERT_EQ(acdbGetObjectId(id, hn), Acad::eOk);
    AcDbHatch* hatch = nullptr;
    ASSERT_EQ(acdbOpenObject(hatch, id, AcDb::kForRead), Acad::eOk);
    EXPECT_EQ(hatch->patternName(), L"ANSI31");
    EXPECT_NEAR(hatch->patternScale(), 2, 1e-12);
    EXPECT_NEAR(hatch->patternAngle(), kPi / 2, 1e-12);
    // The colour is the 70 passed to add_outline_hatch.
    EXPECT_EQ(hatch->colorIndex(), 70);
    EXPECT_EQ(hatch->layer(), layer);
    ASSERT_EQ(hatch->numLoops(), 1);
    int type = 0;
    AcGePoint2dArray vertices;
    AcGeDoubleArray bulges;
    hatch->getLoopAt(0, type, vertices, bulges);
    hatch->close();
    // The three corners come back as four vertices, because the loop repeats its first point at
    // the end.
    ASSERT_EQ(vertices.size(), 4u);
    EXPECT_EQ(vertices.back().x, vertices.front().x);
    EXPECT_EQ(vertices.back().y, vertices.front().y);
    discard_collected_entities();
}

TEST_F(MeasurementBlock, EntitiesCopiedIntoTheBlockComeOntoTheMeasurementLayer)
{
    ads_point a = {0, 0, 0}, b = {3, 4, 0};
    // The source line is on layer 0 with colour 3, so the copy has to change both.
    resbuf* line = acutBuildList(RTDXF0, L"LINE", 8, L"0", 62, 3, 10, a, 11, b, 0);
    ASSERT_EQ(acdbEntMake(line), RTNORM);
    acutRelRb(line);
    ads_name source;
    ASSERT_EQ(acdbEntLast(source), RTNORM);
    begin_measurement_block(L"tiv_pdm_c", a, layer);
    // Kinds 1 and 3 each copy the line into the block as a new entity.
    for (int kind : {1, 3}) {
        EXPECT_EQ(copy_entity_into_block(source, kind), 0);
        auto last = measurement_block().collected.back();
        ads_name copy = {last[0], last[1]};
        EXPECT_FALSE(ads_name_equal(copy, source));
        resbuf* d = acdbEntGet(copy);
        EXPECT_EQ(tr_text(d, 0), L"LINE");
        EXPECT_EQ(tr_text(d, 8), layer);
        // A missing colour group counts as BYLAYER, so both the absent group and an explicit 256
        // pass.
        EXPECT_EQ(group(d, 62) ? group(d, 62)->resval.rint : 256, 256);
        EXPECT_NEAR(group(d, 11)->resval.rpoint[1], 4, 1e-12);
        acutRelRb(d);
    }
    EXPECT_EQ(measurement_block().collected.size(), 2u);
    // Kinds 8 and 0 return 0 but collect nothing, as the unchanged count of 2 shows.
    EXPECT_EQ(copy_entity_into_block(source, 8), 0);  // other kinds do nothing
    EXPECT_EQ(copy_entity_into_block(source, 0), 0);
    EXPECT_EQ(measurement_block().collected.size(), 2u);
    kanhost::output().clear();
    ads_name none = {0, 0};
    // A nil name returns -1 and prints an error line.
    EXPECT_EQ(copy_entity_into_block(none, 2), -1);
    EXPECT_NE(kanhost::output().text().find(L"Błąd w dwarEndStructElem\n"), std::wstring::npos);
}

// ---- End to end ------------------------------------------------------------------------

namespace {

// A measuring command as the commands build it: layer set-up, two corners,
// the new-object dialog, the rectangle with its hatch, and a note written
// only for a measurement that was made.
void measure_rectangle()
{
    // A negative result means the layer could not be set up.
    if (prepare_measurement_layer(2) < 0)
        return;
    // An empty name means no free block name was found.
    std::wstring block = unique_block_name(L"tiv_pdm_prostakat");
    if (block.empty())
        return;
    ads_point a, c;
    // In the scripted tests these points come from the script lines "0,0" and "4,2.5".
    if (acedGetPoint(nullptr, L"\nPierwszy narożnik: ", a) != RTNORM)
        return;
    if (acedGetCorner(a, L"\nDrugi narożnik: ", c) != RTNORM)
        return;
    // Static, so each field is made once and shared by every run of the command.
    static prompt_field name = make_prompt_field(tr(L"Nazwa:"), L"", 0);
    static prompt_field description = make_prompt_field(tr(L"Opis:"), L"", 0);
    object_node* notes = standard_notes_of_type(L"M");
    // A nonzero result, such as the script's "cancel" line, ends the command before anything is
    // drawn.
    if (ask_new_object(2, &notes, &name, &description, nullptr, nullptr, nullptr) != 0)
        return;
    // fabs lets the corners be picked in either order.
    double w = std::fabs(c[0] - a[0]), h = std::fabs(c[1] - a[1]);
    measurement_texts t;
    t.name = name.value;
    t.description = description.value;
    // For corners (0,0) and (4,2.5) this gives "(4.0000000000)*(2.5000000000)" and the value
    // 10.0000000000.
    t.formula = L"(" + winport::format_fixed_w(w, 10) + L")*(" + winport::format_fixed_w(h, 10) + L")";
    t.value = winport::format_fixed_w(w * h, 10);
    t.type_code = L"M";
    // A formula longer than an attribute can hold stops the command before the block is begun.
    if (!formula_fits_attribute(t.formula))
        return;
    // Corners in the order first corner, (c.x, a.y), second corner, (a.x, c.y).
    ads_point pts[4] = {{a[0], a[1], 0}, {c[0], a[1], 0}, {c[0], c[1], 0}, {a[0], c[1], 0}};
    const std::wstring layer = current_measurement_layer();
    begin_measurement_block(block, pts[0], layer);
    add_outline_polyline(pts, 4, true, layer.c_str());
    add_outline_hatch(pts, 4, false, colour_of_mode(2));
    ads_name ref;
    // The note is written only after a successful measurement, so a failed one leaves no note.
    if (write_measurement(pts[0], pts[0], t, ref) != RTNORM)
        return;
    // An xrecord with the name in group 1, added to the named object dictionary under "kantest_"
    // plus the block name. The ezdxf view reports it as a "note" line.
    resbuf* data = acutBuildList(1, t.name.c_str(), 0);
    ads_name note, nod;
    if (create_xrecord(data, note) == RTNORM && acdbNamedObjDict(nod) == RTNORM)
        acdbDictAdd(nod, (L"kantest_" + block).c_str(), note);
    acutRelRb(data);
}

AcRx::AppRetCode test_module(AcRx::AppMsgCode msg, void*)
{
    // The command is defined with function code 1 both at load and for each drawing loaded.
    if (msg == AcRx::kInitAppMsg || msg == AcRx::kLoadDwgMsg)
        acedDefun(L"C:KANTEST_POMIAR", 1);
    // Only function code 1 runs the measurement; acedRetVoid hands the host an empty result.
    if (msg == AcRx::kInvkSubrMsg && acedGetFunCode() == 1) {
        measure_rectangle();
        acedRetVoid();
    }
    return AcRx::kRetOK;
}

class ScriptedMeasurement : public MeasurementBlock {
protected:
    void SetUp() override
    {
        // The base SetUp runs first, then the temporary directory is made and the module is
        // loaded.
        MeasurementBlock::SetUp();
        dir = kanplug_test::make_temp_dir("kanplug_measure");
        // The base fixture's document is replaced next. Clearing the stored layer name leaves the
        // command to prepare the layer in the new document.
        current_measurement_layer().clear();
        kanhost::new_document();
        std::wstring error;
        ASSERT_TRUE(kanhost::load_module_entry("kantest", &test_module, &error)) << winport::wide_to_utf8(error);
    }
    void TearDown() override
    {
        kanplug_test::remove_tree(dir);
        MeasurementBlock::TearDown();
    }
    bool run(const std::wstring& script)
    {
        // The script text is fed to the host as lines under the name pomiar.scr.
        kanhost::input().set_stream(kanhost::text_lines(script, "pomiar.scr"));
        return kanhost::run_script();
    }
    // What ezdxf reads from the saved drawing, one line per fact.
    std::vector<std::string> ezdxf_view(const std::string& file)
    {
        // The checker's standard output and errors both go into one file in the test's directory.
        std::string out = dir + "/ezdxf.txt";
        std::string cmd = "/usr/bin/python3 tests/check_measurement.py '" + file + "' >'" + out + "' 2>&1";
        // A nonzero exit fails the test and shows what the checker printed.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << kanplug_test::read_file(out);
        std::vector<std::string> lines;
        std::string text = kanplug_test::read_file(out), line;
        // Splits on '\n'. A last line without a newline is dropped.
        for (char ch : text) {
            if (ch == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += ch;
            }
        }
        return lines;
    }
    std::string dir;
};

bool has_line(const std::vector<std::string>& lines, const std::string& wanted)
{
    // Only a whole line equal to wanted counts.
    for (const auto& l : lines)
        if (l == wanted)
            return true;
    return false;
}

std::size_t lines_starting(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::size_t n = 0;
    for (const auto& l : lines)
        n += l.compare(0, prefix.size(), prefix) == 0;
    return n;
}

std::string join(const std::vector<std::string>& lines)
{
    std::string s;
    for (const auto& l : lines)
        s += l + "\n";
    return s;
}

} // namespace

TEST_F(ScriptedMeasurement, MeasurementWrittenFromScriptLinesAndReadByEzdxf)
{
    std::string file = dir + "/pomiar.dxf";
    // The script gives the command, two corners and the dialog answer "ok Salon|parter", which
    // yields the name Salon and the description parter. It then saves the drawing to the file.
    ASSERT_TRUE(run(L"KANTEST_POMIAR\n0,0\n4,2.5\nok Salon|parter\n_SAVEAS " + winport::utf8_to_wide(file) + L"\n"))
        << winport::wide_to_utf8(kanhost::input().failure());

    auto lines = ezdxf_view(file);
    std::string all = join(lines);
    EXPECT_TRUE(has_line(lines, "audit errors=0 fixes=0")) << all;
    EXPECT_TRUE(has_line(lines, "layer pmrlyrp.vivovuvev rgb=80FF00")) << all;
    EXPECT_TRUE(has_line(lines, "layer pmrlyrm.vivovuvev rgb=FF4000")) << all;
    // Exactly one INSERT, and it is the measurement's reference.
    ASSERT_EQ(lines_starting(lines, "insert "), 1u) << all;
    EXPECT_EQ(lines_starting(lines, "insert tiv_pdm_prostakat"), 1u) << all;
    EXPECT_EQ(lines_starting(lines, "modelspace "), 0u) << all;
    EXPECT_EQ(lines_starting(lines, "note kantest_tiv_pdm_prostakat"), 1u) << all;
    // Shown value 10.000 is 4 times 2.5. The five stored attributes carry flags 1, and the name
    // carries 2 as in the M case above.
    const char* attributes[] = {
        "attrib att_nazwa=Salon layer=pmrlyrp.vivovuvev flags=2 invisible=0",
        "attrib att_opis=parter layer=pmrlyrp.vivovuvev flags=0 invisible=0",
        "attrib att_wartosc_wysw=10.000 layer=pmrlyrp.vivovuvev flags=0 invisible=0",
        "attrib att_profil= layer=pmrlyrp.vivovuvev flags=1 invisible=0",
        "attrib att_typ=M layer=pmrlyrp.vivovuvev flags=1 invisible=0",
        "attrib att_wzor=(4.0000000000)*(2.5000000000) layer=pmrlyrp.vivovuvev flags=1 invisible=0",
        "attrib att_list= layer=pmrlyrp.vivovuvev flags=1 invisible=0",
        "attrib att_wartosc=10.0000000000 layer=pmrlyrp.vivovuvev flags=1 invisible=0",
    };
    for (const char* a : attributes)
        EXPECT_TRUE(has_line(lines, a)) << a << "\n" << all;
    EXPECT_EQ(lines_starting(lines, "block tiv_pdm_prostakat"), 1u) << all;
    for (const auto& l : lines)
        if (l.compare(0, 6, "block ") == 0) {
            EXPECT_NE(l.find(" LWPOLYLINE HATCH ATTDEF ATTDEF ATTDEF ATTDEF ATTDEF ATTDEF ATTDEF ATTDEF"),
                      std::string::npos)
                << l;
        }
    // The scale 0.0472 matches the distance from (0,0) to (4,2.5), about 4.717, over 100.
    EXPECT_TRUE(has_line(lines, "hatch pattern=ANSI31 scale=0.0472 loops=1 color=70")) << all;

    // The same drawing opened by the host again: the measurement reads back.
    auto db = kanhost::load_dxf(file);
    ASSERT_TRUE(db);
    kanhost::adopt_document(std::move(db), file);
    ads_name ref;
    ads_name_clear(ref);
    // The drawing holds one INSERT, and its name ends up in ref.
    for (const AcDbObjectId& id : kanhost::working_database()->modelSpaceEntities())
        if (kanhost::working_database()->objectType(id) == L"INSERT")
            acdbGetAdsName(ref, id);
    measurement_record r;
    ASSERT_EQ(read_measurement_record(r, ref), RTNORM);
    EXPECT_EQ(r.name, L"Salon");
    EXPECT_EQ(r.value, L"10.0000000000");
    EXPECT_EQ(r.formula, L"(4.0000000000)*(2.5000000000)");
    // The name is offered the next time.
    ACHAR** names = names_used_before(2);
    ASSERT_NE(names, nullptr);
    EXPECT_STREQ(names[0], L"Salon");
    free_text_table(names);
}

TEST_F(ScriptedMeasurement, FailedAttributeLeavesNoBlockNoReferenceAndNoNote)
{
    // The att_list attribute is forced to fail, so the whole measurement must fail.
    fail_attribute_for_tests(L"att_list");
    std::string file = dir + "/nieudany.dxf";
    ASSERT_TRUE(run(L"KANTEST_POMIAR\n0,0\n4,2.5\nok Salon|parter\n_SAVEAS " + winport::utf8_to_wide(file) + L"\n"))
        << winport::wide_to_utf8(kanhost::input().failure());
    EXPECT_NE(kanhost::output().text().find(L"Pomiar nie został zapisany."), std::wstring::npos);

    auto lines = ezdxf_view(file);
    std::string all = join(lines);
    EXPECT_TRUE(has_line(lines, "audit errors=0 fixes=0")) << all;
    // The saved file holds no reference, no block and no note.
    EXPECT_EQ(lines_starting(lines, "insert "), 0u) << all;
    EXPECT_EQ(lines_starting(lines, "block "), 0u) << all;
    EXPECT_EQ(lines_starting(lines, "modelspace "), 0u) << all;
    EXPECT_EQ(lines_starting(lines, "note "), 0u) << all;
    // The layer pair stays: it belongs to the drawing, not to the measurement.
    EXPECT_TRUE(has_line(lines, "layer pmrlyrp.vivovuvev rgb=80FF00")) << all;

    // The next measurement goes through.
    fail_attribute_for_tests(L"");
    // The same file is written again and now holds one reference and one note.
    ASSERT_TRUE(run(L"KANTEST_POMIAR\n0,0\n1,1\nok Salon|parter\n_SAVEAS " + winport::utf8_to_wide(file) + L"\n"));
    lines = ezdxf_view(file);
    EXPECT_EQ(lines_starting(lines, "insert "), 1u) << join(lines);
    EXPECT_EQ(lines_starting(lines, "note "), 1u) << join(lines);
}

TEST_F(ScriptedMeasurement, CancelledDialogDrawsNothing)
{
    std::string file = dir + "/anulowany.dxf";
    // The cancel line ends the command at the dialog, before the block is begun.
    ASSERT_TRUE(run(L"KANTEST_POMIAR\n0,0\n4,2.5\ncancel\n_SAVEAS " + winport::utf8_to_wide(file) + L"\n"));
    auto lines = ezdxf_view(file);
    EXPECT_EQ(lines_starting(lines, "insert "), 0u) << join(lines);
    EXPECT_EQ(lines_starting(lines, "modelspace "), 0u) << join(lines);
    EXPECT_EQ(lines_starting(lines, "block "), 0u) << join(lines);
}

TEST_F(ScriptedMeasurement, LongestFormulaSurvivesTheFileWhole)
{
    measurement_texts t = room();
    t.type_code = L"L";
    t.formula.clear();
    // Appends "1+" while four more characters still fit. The loop leaves two characters of room,
    // which "11" fills; the sum is 5119 + 11 = 5130.
    while (t.formula.size() + 4 <= kMaxFormulaLength)
        t.formula += L"1+";
    t.formula += L"11";  // 5119 ones and an eleven
    ASSERT_EQ(t.formula.size(), kMaxFormulaLength);
    ads_name ref;
    // This test prepares the layer in mode 0 itself, since the scripted setup cleared the stored
    // layer name.
    ASSERT_TRUE(prepare_measurement_layer(0) == 0);
    layer = current_measurement_layer();
    ASSERT_EQ(rectangle(L"tiv_pdm_line_dlugi", t, ref), RTNORM);
    std::string file = dir + "/dlugi.dxf";
    std::wstring error;
    // Saved directly, with no script involved.
    ASSERT_TRUE(kanhost::save_document(kanhost::active_document(), file, &error)) << winport::wide_to_utf8(error);
    auto lines = ezdxf_view(file);
    EXPECT_TRUE(has_line(lines, "audit errors=0 fixes=0")) << join(lines).substr(0, 2000);
    auto db = kanhost::load_dxf(file);
    ASSERT_TRUE(db);
    kanhost::adopt_document(std::move(db), file);
    ads_name again;
    ASSERT_EQ(find_measurement_reference(L"tiv_pdm_line_dlugi", again), RTNORM);
    measurement_record r;
    ASSERT_EQ(read_measurement_record(r, again), RTNORM);
    // The formula comes back whole after a save and reload.
    EXPECT_EQ(r.formula, t.formula);
    // Type L with the units unchanged shows the sum 5130 with three decimals.
    EXPECT_EQ(attributes_of(again)[L"att_wartosc_wysw"].value, L"5130.000");
}

TEST_F(MeasurementBlock, OnlyAReferenceWithSomethingAfterItReadsAsAMeasurement)
{
    ads_point a = {0, 0, 0}, b = {1, 1, 0};
    resbuf* line = acutBuildList(RTDXF0, L"LINE", 8, layer.c_str(), 10, a, 11, b, 0);
    ASSERT_EQ(acdbEntMake(line), RTNORM);
    acutRelRb(line);
    ads_name ent;
    ASSERT_EQ(acdbEntLast(ent), RTNORM);
    measurement_record r;
    // Prefilled so the test can check that a failed read clears the record.
    r.name = L"stare";
    EXPECT_EQ(read_measurement_record(r, ent), RTERROR);
    EXPECT_TRUE(r.name.empty());
    ads_name none = {0, 0};
    // A nil name also fails.
    EXPECT_EQ(read_measurement_record(r, none), RTERROR);

    // A reference without attributes, last in the drawing: nothing follows.
    ads_name ref;
    ASSERT_EQ(rectangle(L"tiv_pdm_r1", room(), ref), RTNORM);
    // A second INSERT of the same block, with no attributes, made last in the drawing.
    resbuf* bare = acutBuildList(RTDXF0, L"INSERT", 8, layer.c_str(), 2, L"tiv_pdm_r1", 10, a, 0);
    ASSERT_EQ(acdbEntMake(bare), RTNORM);
    acutRelRb(bare);
    ads_name last;
    ASSERT_EQ(acdbEntLast(last), RTNORM);
    // No ATTRIB follows this reference, so it does not read as a measurement.
    EXPECT_EQ(read_measurement_record(r, last), RTERROR);
    // The measurement's own reference is found by its name, not by being last.
    ads_name found;
    // The lookup matches the name without regard to case and returns the reference with
    // attributes, not the bare one made last.
    ASSERT_EQ(find_measurement_reference(L"TIV_PDM_R1", found), RTNORM);
    EXPECT_TRUE(ads_name_equal(found, ref));
    // An unknown name gives RTNONE, not RTERROR.
    EXPECT_EQ(find_measurement_reference(L"tiv_pdm_nie_ma", found), RTNONE);
}
