// The dimension check on drawings of linear dimensions: which texts agree
// with the measured lengths in real units, which dimensions are listed, the
// texts shown for them, their correction and the once-a-day run.
#include "model/dimension_check.h"
#include "spine/units_record.h"

#include "kanhost/database.h"
#include "kanhost/dbapi.h"
#include "kanhost/host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace kanplug;

namespace {

// The fields of one test dimension that add() turns into a DIMENSION entity; an unset optional
// field, or a zero measurement, leaves its group out of the entity.
struct dim {
    int type = 0;                       // group 70 bits 0-2 (32 is added, as drawings have it)
    double measured = 0;                // group 42; 0 leaves it out
    std::optional<std::wstring> text;   // group 1
    // Definition points, written as groups 13 and 14 with z at 0.
    double p13[2] = {0, 0};
    double p14[2] = {0, 0};
    std::optional<double> rotation;     // group 50, degrees
};

// Each test starts from a reset host and a new document, so the entities and units record of one
// test never reach the next.
class Dimensions : public ::testing::Test {
protected:
    void SetUp() override
    {
        kanhost::reset_host();
        kanhost::new_document();
    }
    void TearDown() override { kanhost::reset_host(); }

    // Reads the stored units record and rewrites only the multiplier, precision and last check
    // date, so its other fields keep their stored values.
    static void units(double multiplier, int precision, int last_check = 0)
    {
        units_record r;
        read_units_record(r);
        r.multiplier = multiplier;
        r.precision = precision;
        r.last_check_date = last_check;
        ASSERT_EQ(write_units_record(r), 0);
    }

    // acdbEntLast gives the entity made most recently, so this must follow the acdbEntMake of the
    // entity wanted, with nothing made in between.
    static void name_of_last(ads_name out) { ASSERT_EQ(acdbEntLast(out), RTNORM); }

    // Adds the dimension and gives its entity name.
    static void add(const dim& d, ads_name out)
    {
        // The text point (1, 1) is the one ZoomOnlyToLinearDimensions expects the view to be
        // centred on.
        ads_point def = {0, 0, 0}, text_point = {1, 1, 0};
        ads_point a = {d.p13[0], d.p13[1], 0}, b = {d.p14[0], d.p14[1], 0};
        // Group 70 carries 32 plus the type: 0 (rotated) is written as 32, 1 (aligned) as 33, 2
        // (angular) as 34.
        resbuf* head = acutBuildList(RTDXF0, L"DIMENSION", 10, def, 11, text_point, 70, 32 + d.type,
                                     13, a, 14, b, 0);
        // The optional groups go after the last group of the built chain, so the tail is found
        // before any of them is linked.
        resbuf* tail = head;
        while (tail->rbnext)
            tail = tail->rbnext;
        // Links the new chain and moves the tail to its end, so a later append joins after all of
        // it.
        auto append = [&](resbuf* more) {
            tail->rbnext = more;
            while (tail->rbnext)
                tail = tail->rbnext;
        };
        // Without group 42 the measured length must come from points 13 and 14 and the rotation.
        if (d.measured != 0)
            append(acutBuildList(42, d.measured, 0));
        if (d.text)
            append(acutBuildList(1, d.text->c_str(), 0));
        // Group 50 is stored in radians: 90 degrees goes in as pi/2.
        if (d.rotation)
            append(acutBuildList(50, *d.rotation * M_PI / 180, 0));
        ASSERT_EQ(acdbEntMake(head), RTNORM);
        acutRelRb(head);
        name_of_last(out);
    }

    // Gives the last group 1 string in the entity's data, or nullopt when it has none; the data
    // chain is released before returning.
    static std::optional<std::wstring> override_of(const ads_name ent)
    {
        std::optional<std::wstring> text;
        resbuf* data = acdbEntGet(ent);
        for (resbuf* rb = data; rb; rb = rb->rbnext)
            if (rb->restype == 1 && rb->resval.rstring)
                text = rb->resval.rstring;
        acutRelRb(data);
        return text;
    }
};

} // namespace

TEST_F(Dimensions, MeasuredLengthFromTheMeasurementOrTheDefinitionPoints)
{
    struct Case {
        const char* what;
        dim d;
        double length;
    };
    // Group 42, when present, wins over the points (2.5 though the points lie 9 apart). Else an
    // aligned one measures the distance: (1,1) to (4,5) gives 5. A rotated one measures the point
    // difference along its angle, 0 when absent: dx 3 at 0 or 180, dy 4 at 90 or 270, (3,3) at -45
    // gives 0, (-3,3) at 135 gives 3√2, (2,0) at 30 gives √3.
    const Case cases[] = {
        {"the measurement", {0, 2.5, std::nullopt, {0, 0}, {9, 9}, 0.0}, 2.5},
        {"aligned from its points", {1, 0, std::nullopt, {1, 1}, {4, 5}, std::nullopt}, 5},
        {"rotated at 0 degrees", {0, 0, std::nullopt, {1, 1}, {4, 5}, 0.0}, 3},
        {"rotated at 90 degrees", {0, 0, std::nullopt, {1, 1}, {4, 5}, 90.0}, 4},
        {"rotated without an angle", {0, 0, std::nullopt, {1, 1}, {4, 5}, std::nullopt}, 3},
        {"rotated at 180 degrees", {0, 0, std::nullopt, {1, 1}, {4, 5}, 180.0}, 3},
        {"rotated at 270 degrees", {0, 0, std::nullopt, {1, 1}, {4, 5}, 270.0}, 4},
        {"rotated at -45 degrees along a point pair at 45", {0, 0, std::nullopt, {0, 0}, {3, 3}, -45.0}, 0},
        {"rotated at 135 degrees", {0, 0, std::nullopt, {0, 0}, {-3, 3}, 135.0}, 3 * std::sqrt(2.0)},
        {"rotated at 30 degrees", {0, 0, std::nullopt, {0, 0}, {2, 0}, 30.0}, std::sqrt(3.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ads_name ent;
        add(c.d, ent);
        resbuf* data = acdbEntGet(ent);
        EXPECT_NEAR(dimension_measured_length(data), c.length, 1e-9);
        acutRelRb(data);
    }
    // No data gives a length of 0.
    EXPECT_EQ(dimension_measured_length(nullptr), 0);
}

TEST_F(Dimensions, TextMatchesTheMeasurementInRealUnits)
{
    struct Case {
        const char* what;
        double multiplier;
        int precision;
        std::optional<std::wstring> text;
        double measured;
        bool matches;
    };
    // A text agrees when its number equals measurement times multiplier at the stored precision:
    // at multiplier 2 a measurement of 2.5 is 5 in real units, so "5" agrees and "2.5" does not;
    // "2.499" rounds to 2.50 at precision 2 but stays apart from 2.500 at 3.
    const Case cases[] = {
        {"no text at multiplier 1", 1, 2, std::nullopt, 2.5, true},
        {"no text at multiplier 2", 2, 2, std::nullopt, 2.5, false},
        {"an empty text at multiplier 2", 2, 2, L"", 2.5, false},
        {"a comma", 1, 2, L"2,50", 2.5, true},
        {"a number with its unit", 1, 2, L"2.50 m", 2.5, true},
        {"the drawing's value where real units are wanted", 2, 2, L"2.5", 2.5, false},
        {"the real value", 2, 2, L"5", 2.5, true},
        {"equal once rounded", 1, 2, L"2.499", 2.5, true},
        {"different at the finer precision", 1, 3, L"2.499", 2.5, false},
        {"a wrong number", 1, 2, L"3.10", 2.5, false},
        {"a negative number", 1, 2, L"-2.5", 2.5, false},
        // "<>" alone shows the measurement as no text does.
        {"the measurement itself at multiplier 2", 2, 2, L"<>", 2.5, false},
        {"the measurement itself at multiplier 1", 1, 2, L"<>", 2.5, true},
        // Texts the check cannot judge are never listed, so never replaced.
        {"the measurement with a unit", 2, 2, L"<> mm", 2.5, true},
        {"a number after the measurement", 1, 2, L"<>x2", 2.5, true},
        {"a note without a number", 1, 2, L"patrz rys. 3", 2.5, true},
        {"a number that does not lead", 1, 2, L"ok. 3", 2.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The units are rewritten for each case, so only that case's multiplier and precision hold
        // when its dimension is judged.
        units(c.multiplier, c.precision);
        ads_name ent;
        add({0, c.measured, c.text, {0, 0}, {0, 0}, std::nullopt}, ent);
        EXPECT_EQ(dimension_text_matches(ent), c.matches);
    }
}

// Of the six dimensions only the linear ones whose texts disagree are listed: the angular one, the
// note and the plain TEXT are all left out, and the list keeps the order they were made in.
TEST_F(Dimensions, OnlyWrongLinearDimensionsAreListedInDrawingOrder)
{
    units(1, 2);
    ads_name right, wrong_a, angular, wrong_b, aligned_wrong, note;
    add({0, 2.5, L"2.50", {0, 0}, {0, 0}, std::nullopt}, right);
    add({0, 2.5, L"7", {0, 0}, {0, 0}, std::nullopt}, wrong_a);
    add({2, 1.0, L"45", {0, 0}, {0, 0}, std::nullopt}, angular);  // not linear
    add({0, 1.25, L"1,3", {0, 0}, {0, 0}, std::nullopt}, wrong_b);
    add({1, 0, L"4", {0, 0}, {3, 4}, std::nullopt}, aligned_wrong);
    add({0, 2.0, L"patrz opis", {0, 0}, {0, 0}, std::nullopt}, note);
    // A plain TEXT with the same "7" as wrong_a must not be taken for a dimension.
    ads_point p = {0, 0, 0};
    resbuf* text = acutBuildList(RTDXF0, L"TEXT", 10, p, 40, 1.0, 1, L"7", 0);
    acdbEntMake(text);
    acutRelRb(text);

    EXPECT_TRUE(is_linear_dimension(right));
    EXPECT_TRUE(is_linear_dimension(aligned_wrong));
    EXPECT_FALSE(is_linear_dimension(angular));

    std::vector<dimension_ref> list = collect_wrong_dimensions();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(ads_name_equal(list[0].name, wrong_a));
    EXPECT_TRUE(ads_name_equal(list[1].name, wrong_b));
    EXPECT_TRUE(ads_name_equal(list[2].name, aligned_wrong));

    EXPECT_EQ(dimension_current_text(wrong_a), L"7");
    // Corrected texts are the measurement in real units at precision 2: 1.25 for "1,3", and 5.00
    // for the aligned one whose points (0,0) to (3,4) lie 5 apart.
    EXPECT_EQ(dimension_corrected_text(wrong_a), L"2.50");
    EXPECT_EQ(dimension_corrected_text(wrong_b), L"1.25");
    EXPECT_EQ(dimension_corrected_text(aligned_wrong), L"5.00");
}

TEST_F(Dimensions, WithoutTextTheMeasurementIsShownAndItsRealValueOffered)
{
    units(2, 2);
    ads_name ent;
    add({0, 1.2345, std::nullopt, {0, 0}, {0, 0}, std::nullopt}, ent);
    // With no text the current text is the bare measurement with ten decimals, while the
    // correction is 1.2345 times 2 = 2.469, rounded to 2.47.
    EXPECT_EQ(dimension_current_text(ent), L"1.2345000000");
    EXPECT_EQ(dimension_corrected_text(ent), L"2.47");
    ASSERT_EQ(set_dimension_override(ent, L"2.47"), RTNORM);
    EXPECT_EQ(override_of(ent), std::optional<std::wstring>(L"2.47"));
    EXPECT_TRUE(dimension_text_matches(ent));
    // At multiplier 1 and precision 0 the same 1.2345 rounds to 1.
    units(1, 0);
    EXPECT_EQ(dimension_corrected_text(ent), L"1") << "no decimal point at precision 0";
}

// A change replaces the number of the user's text and keeps the rest; a
// dimension that shows its measurement gets the number alone.
TEST_F(Dimensions, AChangeReplacesOnlyTheNumber)
{
    // Measured 2.5 at multiplier 2 is 5 in real units, so each correction carries 5.00; the
    // leading spaces and unit of a user's text stay around it.
    units(2, 2);
    const struct {
        std::optional<std::wstring> text;
        const wchar_t* corrected;
    } cases[] = {
        {L"5.3 m", L"5.00 m"},
        {L"  2,7m2", L"  5.00m2"},
        {L"<>", L"5.00"},
        {std::nullopt, L"5.00"},
    };
    for (const auto& c : cases) {
        ads_name ent;
        add({0, 2.5, c.text, {0, 0}, {0, 0}, std::nullopt}, ent);
        EXPECT_FALSE(dimension_text_matches(ent));
        EXPECT_EQ(dimension_corrected_text(ent), c.corrected);
        // Setting the corrected text as the override must make the dimension agree.
        ASSERT_EQ(set_dimension_override(ent, dimension_corrected_text(ent)), RTNORM);
        EXPECT_TRUE(dimension_text_matches(ent));
    }
}

// The length a dimension shows is its measurement times the linear scale
// factor in force for it: its own override (extended data "ACAD", DSTYLE,
// 144), else its style's. One that shows the true length is right and keeps
// its "<>"; one that does not is corrected to the true length.
TEST_F(Dimensions, TheFactorInForceIsTheDimensionsOwnOverrideElseItsStyle)
{
    // A dimension style whose group 144 scales shown lengths by 2.5.
    kanhost::Tags style{kanhost::Tag::text(0, L"DIMSTYLE"), kanhost::Tag::text(2, L"TIMES25"),
                        kanhost::Tag::integer(70, 0), kanhost::Tag::real(144, 2.5)};
    ASSERT_FALSE(kanhost::working_database()->addTableRecord(L"DIMSTYLE", style).isNull());
    // Each dimension measures 5.0 between (0,0) and (5,0), so at multiplier 2.5 its true length is
    // 12.5: a factor of 2.5 shows 12.5 and is right, a factor of 1 shows 5.0 and is corrected to
    // 12.500 at precision 3.
    units(2.5, 3);
    const struct {
        const char* what;
        const wchar_t* style;
        std::optional<double> own;
        std::optional<std::wstring> text;
        bool right;
        const wchar_t* corrected;
    } cases[] = {
        {"its own factor shows the true length", L"STANDARD", 2.5, L"<>", true, L"<>"},
        {"its own factor without a text", L"STANDARD", 2.5, std::nullopt, true, L"<>"},
        {"its own factor of 1 over the style's 2.5", L"TIMES25", 1.0, L"<>", false, L"12.500"},
        {"the style's factor", L"TIMES25", std::nullopt, L"<>", true, L"<>"},
        {"no factor anywhere", L"STANDARD", std::nullopt, L"<>", false, L"12.500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ads_point def = {0, 0, 0}, text_point = {1, 1, 0}, a = {0, 0, 0}, b = {5, 0, 0};
        resbuf* head = acutBuildList(RTDXF0, L"DIMENSION", 10, def, 11, text_point, 70, 32 + 1, 13, a, 14, b, 42,
                                     5.0, 3, c.style, 0);
        resbuf* tail = head;
        // Unlike add(), this walks to the end before linking, so the tail can lag behind the
        // chain's end until the next append.
        auto append = [&](resbuf* more) {
            while (tail->rbnext)
                tail = tail->rbnext;
            tail->rbnext = more;
        };
        if (c.text)
            append(acutBuildList(1, c.text->c_str(), 0));
        if (c.own)
            append(acutBuildList(-3, 1001, L"ACAD", 1000, L"DSTYLE", 1002, L"{", 1070, 40, 1040, 1.0, 1070, 144,
                                 1040, *c.own, 1002, L"}", 0));
        ASSERT_EQ(acdbEntMake(head), RTNORM);
        acutRelRb(head);
        ads_name ent;
        name_of_last(ent);
        EXPECT_EQ(dimension_text_matches(ent), c.right);
        EXPECT_EQ(dimension_current_text(ent), c.right ? L"12.5000000000" : L"5.0000000000");
        EXPECT_EQ(dimension_corrected_text(ent), c.corrected);
    }
}

TEST_F(Dimensions, AtMostTheFirst1999WrongDimensionsAreListed)
{
    units(1, 2);
    std::vector<std::int64_t> order;
    // Two more wrong dimensions than the limit, each measuring 1 with the text "9"; ent[1] is kept
    // to tell them apart.
    for (std::size_t i = 0; i < kMaxWrongDimensions + 2; ++i) {
        ads_name ent;
        add({0, 1.0, L"9", {0, 0}, {0, 0}, std::nullopt}, ent);
        order.push_back(ent[1]);
    }
    std::vector<dimension_ref> list = collect_wrong_dimensions();
    // The list stops at the limit and keeps the earliest made, so the last listed is the one at
    // index limit minus 1.
    ASSERT_EQ(list.size(), kMaxWrongDimensions);
    EXPECT_EQ(list.front().name[1], order.front());
    EXPECT_EQ(list.back().name[1], order[kMaxWrongDimensions - 1]);
}

TEST_F(Dimensions, CommandSaysWhenAllAreRightAndStampsOnlyWhenItFoundWrongOnes)
{
    units(1, 2, 0);
    ads_name ok;
    add({0, 2.5, std::nullopt, {0, 0}, {0, 0}, std::nullopt}, ok);
    // The "ok" answers the one message box the clean check shows.
    kanhost::input().push_lines(L"ok");
    EXPECT_EQ(CheckDimensions(true), 0);
    ASSERT_EQ(kanhost::message_boxes().size(), 1u);
    EXPECT_EQ(kanhost::message_boxes()[0].text, L"Wymiary są poprawne");
    EXPECT_EQ(kanhost::message_boxes()[0].caption, L"Kantemor");
    EXPECT_TRUE(kanhost::message_boxes()[0].owned_by_main_window);
    units_record r;
    read_units_record(r);
    EXPECT_EQ(r.last_check_date, 0) << "a clean drawing is not stamped by the command";

    // The daily run stays silent; having changed nothing it leaves the
    // drawing as it was, and the date goes in with the next measurement.
    kanhost::message_boxes().clear();
    EXPECT_EQ(daily_dimension_check(), 0);
    EXPECT_TRUE(kanhost::message_boxes().empty());
    read_units_record(r);
    EXPECT_EQ(r.last_check_date, 0);
    // The date held back by the daily run is written only here.
    write_pending_check_date();
    read_units_record(r);
    EXPECT_EQ(r.last_check_date, dimension_check_date());

    // With a wrong dimension (and no list to show it in) the command stamps.
    units(1, 2, 0);
    ads_name wrong;
    add({0, 2.5, L"3", {0, 0}, {0, 0}, std::nullopt}, wrong);
    EXPECT_EQ(CheckDimensions(true), 0);
    EXPECT_TRUE(kanhost::message_boxes().empty());
    read_units_record(r);
    EXPECT_EQ(r.last_check_date, dimension_check_date());
    // The wrong text "3" is left as it was, since no list was shown to correct it in.
    EXPECT_EQ(override_of(wrong), std::optional<std::wstring>(L"3")) << "nothing is changed unasked";
}

TEST_F(Dimensions, DailyCheckRunsOncePerDay)
{
    const std::int32_t today = dimension_check_date();
    // Only bounds the stored form of the date; its layout is not read here.
    EXPECT_GT(today, 260000);  // a date of this century in its stored form
    struct Case {
        std::int32_t stored;
        bool runs;
    };
    // A stored date of 0 or yesterday lets the check run and the pending write stamps today;
    // today's date means no run, so the stored value stays.
    for (const Case& c : {Case{0, true}, Case{today - 1, true}, Case{today, false}}) {
        SCOPED_TRACE(c.stored);
        units(1, 2, c.stored);
        EXPECT_EQ(daily_dimension_check(), 0);
        units_record r;
        read_units_record(r);
        EXPECT_EQ(r.last_check_date, c.stored) << "a check that changed nothing changes nothing";
        write_pending_check_date();
        read_units_record(r);
        EXPECT_EQ(r.last_check_date, c.runs ? today : c.stored);
    }
}

TEST_F(Dimensions, ZoomOnlyToLinearDimensions)
{
    ads_name linear, angular;
    add({0, 2.0, std::nullopt, {0, 0}, {2, 0}, std::nullopt}, linear);
    add({2, 1.0, std::nullopt, {0, 0}, {0, 0}, std::nullopt}, angular);
    // An angular dimension is refused with RTERROR and gets no zoom.
    EXPECT_EQ(zoom_to_dimension(angular), RTERROR);
    EXPECT_EQ(zoom_to_dimension(linear), RTNORM);
    // The view in force before the zoom must be saved as a named VIEW record.
    resbuf* view = acdbTblSearch(L"VIEW", L"Kantemor_view", 0);
    EXPECT_NE(view, nullptr) << "the view before the zoom is kept";
    acutRelRb(view);
    resbuf centre{};
    // VIEWCTR must be the text point (1, 1) that add() gave the dimension.
    ASSERT_EQ(acedGetVar(L"VIEWCTR", &centre), RTNORM);
    EXPECT_NEAR(centre.resval.rpoint[0], 1, 1e-9) << "centred on the text point";
    EXPECT_NEAR(centre.resval.rpoint[1], 1, 1e-9);
}
