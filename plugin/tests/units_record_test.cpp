// The units record "pm_jednostka" and the text styles, written into a
// drawing, saved as DXF, loaded again and read back.
#include "model/drawing.h"
#include "spine/settings.h"
#include "test_support.h"
#include "spine/units_record.h"

#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace kanplug;

namespace {

// Fixture giving each test a fresh drawing, the default settings, no chosen text style and a
// temporary folder of its own for saved files.
class Drawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        kanhost::reset_host();
        // The host is reset before a new drawing is opened, so each test reads and writes the
        // units record of its own drawing.
        kanhost::new_document();
        reset_settings();
        // Tests on text styles depend on no style being chosen at the start.
        set_current_text_style(L"");
        dir = kanplug_test::make_temp_dir("kanplug_units");
    }
    void TearDown() override
    {
        // The host is reset before the folder that holds the saved drawing is removed.
        kanhost::reset_host();
        kanplug_test::remove_tree(dir);
    }
    // Saves the active drawing and makes the reloaded file the active one.
    void save_and_reload()
    {
        std::wstring err;
        std::string path = dir + "/rysunek.dxf";
        // An ASSERT in a void helper only returns from the helper; the calling test goes on unless
        // it checks for a fatal failure itself.
        ASSERT_TRUE(kanhost::save_document(kanhost::active_document(), path, &err)) << err.c_str();
        ASSERT_NE(kanhost::open_document(path, &err), nullptr);
    }
    // Group codes of the record in their order.
    std::vector<int> record_codes()
    {
        std::vector<int> codes;
        ads_name dict;
        acdbNamedObjDict(dict);
        resbuf* found = acdbDictSearch(dict, L"pm_jednostka", 0);
        // A drawing without the record gives an empty list.
        if (!found)
            return codes;
        xrecord_handle h;
        // Group -1 of the dictionary entry holds the record's entity name; xrecord_handle reads
        // the record's chain through it.
        h.read(find_dxf_group(found, -1)->resval.rlname);
        // The search result is released once the entity name has been read from it; the chain
        // walked below belongs to h.
        acutRelRb(found);
        for (const resbuf* rb = h.chain(); rb; rb = rb->rbnext)
            codes.push_back(rb->restype);
        return codes;
    }
    void put_record(resbuf* data)
    {
        ads_name dict, made;
        acdbNamedObjDict(dict);
        // The record is stored under pm_jednostka, the key that record_codes searches for.
        ASSERT_EQ(create_xrecord(data, made), RTNORM);
        ASSERT_EQ(acdbDictAdd(dict, L"pm_jednostka", made), RTNORM);
        acutRelRb(data);
    }
    std::string dir;
};

} // namespace

// The drawing's header unit ($INSUNITS), set as a drawing of another
// program holds it.
void set_header_unit(int code)
{
    resbuf rb{};
    rb.restype = RTSHORT;
    rb.resval.rint = static_cast<short>(code);
    // As with any ASSERT in a void function, a failure only returns from set_header_unit.
    ASSERT_EQ(acedSetVar(L"INSUNITS", &rb), RTNORM);
}

TEST_F(Drawing, WithoutRecordEverythingIsDefaultFromTheSettings)
{
    set_header_unit(0);  // unitless
    std::strcpy(settings().default_unit, "cm");
    settings().default_precision = 4;
    units_record r;
    // Multiplier is set to 9 before reading, to show that a read without a record overwrites it
    // with 1.
    r.multiplier = 9;
    EXPECT_EQ(read_units_record(r), 0);
    EXPECT_EQ(r.unit_name, L"cm");
    EXPECT_EQ(r.precision, 4);
    EXPECT_EQ(r.multiplier, 1.0);
    EXPECT_EQ(r.drawing_length, 1.0);
    EXPECT_EQ(r.real_length, 1.0);
    EXPECT_EQ(r.last_check_date, 0);
    // Reserved reads as 1 even when no record exists.
    EXPECT_EQ(r.reserved, 1);
    EXPECT_EQ(r.format_flags, 0);
}

// A drawing without a record whose header names a length unit is measured
// in metres from the start: one drawing unit is that unit's size in metres.
// Unitless and other codes keep the settings' defaults; a record, once
// there, is what counts.
TEST_F(Drawing, WithoutRecordTheHeaderUnitGivesTheMultiplierToMetres)
{
    std::strcpy(settings().default_unit, "cm");
    struct Case {
        int code;
        const wchar_t* unit;
        double multiplier;
        bool from_header;
    };
    // Codes 1, 2, 4, 5 and 6 give unit m with multipliers 0.0254, 0.3048, 0.001, 0.01 and 1. For
    // example, code 4 makes one drawing unit 0.001 m, so real_length is also 0.001. Codes 0, 3 and
    // 14 keep the settings' cm and 1.
    const Case cases[] = {
        {1, L"m", 0.0254, true}, {2, L"m", 0.3048, true},  {4, L"m", 0.001, true}, {5, L"m", 0.01, true},
        {6, L"m", 1.0, true},    {0, L"cm", 1.0, false},   {3, L"cm", 1.0, false}, {14, L"cm", 1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        set_header_unit(c.code);
        units_record r;
        EXPECT_EQ(read_units_record(r), 0);
        EXPECT_EQ(r.unit_name, c.unit);
        EXPECT_EQ(r.multiplier, c.multiplier);
        EXPECT_EQ(r.drawing_length, 1.0);
        EXPECT_EQ(r.real_length, c.multiplier);
        EXPECT_EQ(units_from_drawing_header(), c.from_header);
    }
    // Once a record is written, header code 1 no longer counts: the written cm and 2.54 are read
    // back.
    set_header_unit(1);
    units_record chosen;
    read_units_record(chosen);
    chosen.unit_name = L"cm";
    chosen.multiplier = 2.54;
    ASSERT_EQ(write_units_record(chosen), 0);
    units_record r;
    read_units_record(r);
    EXPECT_EQ(r.unit_name, L"cm");
    EXPECT_EQ(r.multiplier, 2.54);
    EXPECT_FALSE(units_from_drawing_header());
}

TEST_F(Drawing, NewRecordSurvivesSaveAndReload)
{
    units_record w;
    w.unit_name = L"mb ąę";
    w.multiplier = 0.025;
    w.precision = 3;
    w.drawing_length = 40;
    w.real_length = 1;
    w.last_check_date = 261215;
    // These flags sum to 41, the value checked after reload.
    w.format_flags = 32 | 8 | 1;
    ASSERT_EQ(write_units_record(w), 0);
    // A new record has group 2 first, then the record's nine groups in this fixed order.
    EXPECT_EQ(record_codes(), (std::vector<int>{2, 300, 40, 41, 42, 90, 91, 92, 95, 302}));
    save_and_reload();
    // The style is cleared after reload so that the read takes the style from the record.
    set_current_text_style(L"");
    units_record r;
    read_units_record(r);
    EXPECT_EQ(r.unit_name, w.unit_name);
    EXPECT_DOUBLE_EQ(r.multiplier, 0.025);
    EXPECT_EQ(r.precision, 3);
    EXPECT_DOUBLE_EQ(r.drawing_length, 40);
    EXPECT_DOUBLE_EQ(r.real_length, 1);
    EXPECT_EQ(r.last_check_date, 261215);
    EXPECT_EQ(r.reserved, 1);
    EXPECT_EQ(r.format_flags, 41);
    // No style was chosen: the record names the standard one.
    EXPECT_EQ(current_text_style(), L"STANDARD");
}

TEST_F(Drawing, ExistingRecordKeepsForeignGroupsAndGetsMissingOnesAppended)
{
    // Besides group 2, the record holds only two 301 groups, which are not among the groups the
    // write adds.
    put_record(acutBuildList(2, L"pm_jednostka", 301, L"lista A", 301, L"lista B", 0));
    units_record r;
    read_units_record(r);
    EXPECT_EQ(r.multiplier, 1.0);
    set_current_text_style(L"Opisy");
    r.precision = 1;
    ASSERT_EQ(write_units_record(r), 0);
    // The foreign 301 groups keep their place after group 2, and the record's ten groups are
    // appended behind them.
    EXPECT_EQ(record_codes(),
              (std::vector<int>{2, 301, 301, 300, 40, 41, 42, 90, 91, 92, 95, 302}));
    // A second write replaces values in place.
    r.precision = 5;
    ASSERT_EQ(write_units_record(r), 0);
    // A second write still gives 12 groups, so no group was appended twice.
    EXPECT_EQ(record_codes().size(), 12u);
    save_and_reload();
    units_record back;
    read_units_record(back);
    EXPECT_EQ(back.precision, 5);
}

TEST_F(Drawing, DamagingValuesFromADrawingGiveTheDefaults)
{
    struct Case {
        double multiplier;
        int precision;
        double expected_multiplier;
        int expected_precision;
    };
    // Multipliers of 0, negative, or outside 1e-6..1e6 read as 1. A precision outside 0..10 reads
    // as 2.
    const Case cases[] = {
        {0.0, 3, 1.0, 3},     // a zero multiplier would zero every value
        {2.5, 11, 2.5, 2},    // precision outside 0..10
        {2.5, -1, 2.5, 2},
        {-2.0, 0, 1.0, 0},    // a negative one would turn every value
        {1e308, 3, 1.0, 3},   // beyond any quantity a formula or file states
        {1e-7, 3, 1.0, 3},
        {1e6, 3, 1e6, 3},     // a millionfold either way is taken
        {1e-6, 3, 1e-6, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.multiplier);
        // Each case gets a new drawing, so its put_record holds the only record.
        kanhost::new_document();
        put_record(acutBuildList(2, L"pm_jednostka", 40, c.multiplier, 90, c.precision, 0));
        units_record r;
        read_units_record(r);
        EXPECT_EQ(r.multiplier, c.expected_multiplier);
        EXPECT_EQ(r.precision, c.expected_precision);
    }
}

TEST_F(Drawing, TextStyleIsTakenOnlyWhileNoneIsSet)
{
    put_record(acutBuildList(2, L"pm_jednostka", 302, L"Opisy", 0));
    units_record r;
    read_units_record(r);
    EXPECT_EQ(current_text_style(), L"Opisy");
    // The chosen style outlives the new drawing: "Opisy" stays set, so the second record's "Inny"
    // is not taken.
    kanhost::new_document();
    put_record(acutBuildList(2, L"pm_jednostka", 302, L"Inny", 0));
    read_units_record(r);
    EXPECT_EQ(current_text_style(), L"Opisy");
}

TEST_F(Drawing, ADuplicatedGroupIsReadWhereItIsWritten)
{
    // Each group appears twice. The read takes the first of each, and the write replaces those
    // same first ones, since the values read back are the written ones.
    put_record(acutBuildList(2, L"pm_jednostka", 40, 2.0, 90, 3, 300, L"cm", 40, 4.0, 90, 5, 300, L"mm", 0));
    units_record r;
    read_units_record(r);
    EXPECT_EQ(r.multiplier, 2.0);
    EXPECT_EQ(r.precision, 3);
    EXPECT_EQ(r.unit_name, L"cm");
    r.multiplier = 8.0;
    r.precision = 1;
    r.unit_name = L"dm";
    ASSERT_EQ(write_units_record(r), 0);
    units_record back;
    read_units_record(back);
    EXPECT_EQ(back.multiplier, 8.0);
    EXPECT_EQ(back.precision, 1);
    EXPECT_EQ(back.unit_name, L"dm");
}

TEST_F(Drawing, WriteWithoutDrawingReportsFailure)
{
    // After the reset no drawing is open, and the write returns -1.
    kanhost::reset_host();
    units_record r;
    EXPECT_EQ(write_units_record(r), -1);
}

TEST_F(Drawing, TextStylesByNameIgnoringCase)
{
    text_style_info info;
    // Found gives 1; an unknown, empty or null name gives 0. "STANDARD" finds the style listed as
    // "Standard".
    EXPECT_EQ(read_text_style(L"STANDARD", info), 1);
    EXPECT_EQ(read_text_style(L"nie ma", info), 0);
    EXPECT_EQ(read_text_style(L"", info), 0);
    EXPECT_EQ(read_text_style(nullptr, info), 0);
    // A style without height takes TEXTSIZE.
    resbuf v{};
    ASSERT_EQ(acedGetVar(L"TEXTSIZE", &v), RTNORM);
    // info still holds the STANDARD lookup, whose height is taken from TEXTSIZE.
    EXPECT_DOUBLE_EQ(info.height, v.resval.rreal);
    // The table ends with a null entry; a new drawing lists one style. It is released with
    // free_text_table.
    ACHAR** names = text_style_names();
    ASSERT_NE(names, nullptr);
    ASSERT_NE(names[0], nullptr);
    EXPECT_STREQ(names[0], L"Standard");
    EXPECT_EQ(names[1], nullptr);
    free_text_table(names);
}
