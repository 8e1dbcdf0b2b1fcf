// The measurement helpers on a drawing: attribute codes, the names used
// before in "Kantemor_NamesDict" (also through a saved and reloaded file),
// unique block names against definitions and references, the new-object
// dialog of the stand-in library answered by script lines, and formulas
// multiplied by a height.
#include "spine/dialog_library.h"
#include "model/drawing.h"
#include "model/measurement.h"
#include "spine/settings.h"
#include "spine/units_record.h"

#include "kanhost/database.h"
#include "kanhost/dbapi.h"
#include "kanhost/host.h"
#include "winport/cp1250.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <dlfcn.h>

using namespace kanplug;

namespace {

class MeasurementDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        kanhost::reset_host();
        reset_settings();
        bind_dialog_library(KANPLUG_FAKE_DIALOGS);
        kanhost::new_document();
    }
    void TearDown() override
    {
        kanhost::reset_host();
        unbind_dialog_library();
    }

    // The 301 groups of a kind's record, in order.
    std::vector<std::wstring> stored_names(int kind)
    {
        std::vector<std::wstring> names;
        ads_name rec;
        EXPECT_EQ(open_names_record(kind, rec), 0);
        xrecord_handle h;
        h.read(rec);
        for (const resbuf* rb = h.chain(); rb; rb = rb->rbnext) {
            EXPECT_EQ(rb->restype, 301);
            names.emplace_back(rb->resval.rstring);
        }
        return names;
    }

    // What the stand-in new_obj was shown last.
    std::string shown()
    {
        void* lib = dlopen(KANPLUG_FAKE_DIALOGS, RTLD_NOW | RTLD_NOLOAD);
        auto fn = lib ? reinterpret_cast<const char* (*)()>(dlsym(lib, "fake_last_new_obj")) : nullptr;
        std::string s = fn ? winport::cp1250_to_utf8(fn()) : std::string("?");
        if (lib)
            dlclose(lib);
        return s;
    }
};

void add_insert(const wchar_t* block)
{
    ads_point p = {0, 0, 0};
    resbuf* b = acutBuildList(RTDXF0, L"BLOCK", 2, block, 10, p, 70, 0, 0);
    ASSERT_EQ(acdbEntMake(b), RTNORM);
    acutRelRb(b);
    resbuf* line = acutBuildList(RTDXF0, L"LINE", 10, p, 11, p, 0);
    ASSERT_EQ(acdbEntMake(line), RTNORM);
    acutRelRb(line);
    resbuf* e = acutBuildList(RTDXF0, L"ENDBLK", 0);
    ASSERT_EQ(acdbEntMake(e), RTNORM);
    acutRelRb(e);
    resbuf* ins = acutBuildList(RTDXF0, L"INSERT", 2, block, 10, p, 0);
    ASSERT_EQ(acdbEntMake(ins), RTNORM);
    acutRelRb(ins);
}

} // namespace

TEST_F(MeasurementDrawing, AttributeCodesByTagIgnoringCase)
{
    struct Case {
        const wchar_t* tag;
        int code;
    };
    const Case cases[] = {
        {L"att_nazwa", 1},   {L"ATT_OPIS", 2}, {L"att_Profil", 3},        {L"att_wzor", 4},
        {L"att_typ", 5},     {L"att_list", 6}, {L"att_wartosc", 7},       {L"att_wartosc_wysw", 0},
        {L"att_nazwa2", 0},  {L"", 0},
    };
    for (const Case& c : cases) {
        resbuf* data = acutBuildList(RTDXF0, L"ATTRIB", 2, c.tag, 1, L"x", 0);
        EXPECT_EQ(attribute_code(data), c.code) << winport::wide_to_utf8(c.tag);
        acutRelRb(data);
    }
    resbuf* untagged = acutBuildList(RTDXF0, L"ATTRIB", 1, L"x", 0);
    EXPECT_EQ(attribute_code(untagged), 0);
    acutRelRb(untagged);
    EXPECT_EQ(attribute_code(nullptr), 0);
}

// A name and a description are taken whole, as the take-off must carry
// them; the other fields are cut to their limits.
TEST_F(MeasurementDrawing, AttributesFillTheirFieldsNamesWholeOthersCutToTheirLimits)
{
    measurement_record r;
    struct Case {
        const wchar_t* tag;
        std::wstring value;
        std::wstring measurement_record::*field;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"att_nazwa", std::wstring(600, L'n'), &measurement_record::name, std::wstring(600, L'n')},
        {L"att_opis", std::wstring(2000, L'd'), &measurement_record::description, std::wstring(2000, L'd')},
        {L"att_typ", std::wstring(30, L'T'), &measurement_record::type_code, std::wstring(20, L'T')},
        {L"att_wzor", std::wstring(10300, L'1'), &measurement_record::formula, std::wstring(10240, L'1')},
        {L"att_profil", L"cegła", &measurement_record::profile, L"{pmrcegła"},
        {L"att_profil", L"", &measurement_record::profile, L""},  // no profile, not "{pmr"
        {L"att_list", L"lista 1", &measurement_record::list_name, L"lista 1"},
    };
    for (const Case& c : cases) {
        resbuf* data = acutBuildList(RTDXF0, L"ATTRIB", 2, c.tag, 1, c.value.c_str(), 0);
        read_measurement_attribute(data, r);
        acutRelRb(data);
        EXPECT_EQ(r.*c.field, c.expected) << winport::wide_to_utf8(c.tag);
    }
}

TEST_F(MeasurementDrawing, NamesRememberedOncePerKindInTheOrderFirstUsed)
{
    EXPECT_EQ(names_used_before(2), nullptr);  // the record is new: no names
    EXPECT_EQ(remember_name(L"Kuchnia", 2), 0);
    EXPECT_EQ(stored_names(2), std::vector<std::wstring>{L"Kuchnia"});
    EXPECT_EQ(remember_name(L"KUCHNIA", 2), 1);
    EXPECT_EQ(remember_name(L"Łazienka", 2), 0);
    EXPECT_EQ(remember_name(L"ŁAZIENKA", 2), 1);  // Polish capitals too
    EXPECT_EQ(remember_name(L"Kuchnia", 1), 0);   // another kind, its own record
    EXPECT_EQ(remember_name(L"Ściana", 6), 0);    // kind 6 is kind 2
    EXPECT_EQ(remember_name(L"", 2), 1);          // no name: nothing to offer
    EXPECT_EQ(stored_names(2), (std::vector<std::wstring>{L"Kuchnia", L"Łazienka", L"Ściana"}));
    EXPECT_EQ(stored_names(1), std::vector<std::wstring>{L"Kuchnia"});

    // The records live in "Kantemor_NamesDict" under their kinds' names and
    // come back from the file.
    std::string text = kanhost::save_dxf_text(*kanhost::working_database());
    auto reloaded = kanhost::load_dxf_text(text);
    ASSERT_TRUE(reloaded);
    kanhost::adopt_document(std::move(reloaded), "again.dxf");
    ACHAR** table = names_used_before(2);
    ASSERT_NE(table, nullptr);
    std::vector<std::wstring> names;
    for (ACHAR** t = table; *t; ++t)
        names.emplace_back(*t);
    free_text_table(table);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Kuchnia", L"Łazienka", L"Ściana"}));
    ads_name nod, dict;
    ASSERT_EQ(acdbNamedObjDict(nod), RTNORM);
    resbuf* d = acdbDictSearch(nod, L"Kantemor_NamesDict", 0);
    ASSERT_NE(d, nullptr);
    ads_name_set(find_dxf_group(d, -1)->resval.rlname, dict);
    acutRelRb(d);
    for (const wchar_t* key : {L"typLiniowy", L"typPowierzchniowy"}) {
        resbuf* rec = acdbDictSearch(dict, key, 0);
        EXPECT_NE(rec, nullptr) << winport::wide_to_utf8(key);
        acutRelRb(rec);
    }
    EXPECT_EQ(std::wstring(names_record_name(0)), L"typWyliczeniowy");
    EXPECT_EQ(std::wstring(names_record_name(3)), L"typObjetosciowy");
    EXPECT_EQ(std::wstring(names_record_name(-1)), L"typObjetosciowy");
}

TEST_F(MeasurementDrawing, UniqueNamesPassOverDefinitionsAndReferences)
{
    name_time t;
    t.day = 14;
    t.hour = 9;
    t.minute = 30;
    t.second = 1;
    t.millisecond = 500;
    const std::wstring first = unique_name_candidate(L"tiv_pdm_line", t, 0);
    EXPECT_EQ(make_unique_name(L"tiv_pdm_line", t).value_or(L"?"), first);

    // A definition without any reference takes the name as well.
    ads_point p = {0, 0, 0};
    resbuf* b = acutBuildList(RTDXF0, L"BLOCK", 2, first.c_str(), 10, p, 70, 0, 0);
    ASSERT_EQ(acdbEntMake(b), RTNORM);
    acutRelRb(b);
    resbuf* e = acutBuildList(RTDXF0, L"ENDBLK", 0);
    ASSERT_EQ(acdbEntMake(e), RTNORM);
    acutRelRb(e);
    EXPECT_TRUE(block_definition_exists(first));
    EXPECT_FALSE(insert_name_exists(first));
    const std::wstring second = unique_name_candidate(L"tiv_pdm_line", t, 1);
    EXPECT_EQ(make_unique_name(L"tiv_pdm_line", t).value_or(L"?"), second);

    // A reference of the second name, spelt in capitals.
    std::wstring upper = second;
    for (wchar_t& c : upper)
        c = std::towupper(c);
    add_insert(upper.c_str());
    EXPECT_TRUE(insert_name_exists(second));
    EXPECT_EQ(make_unique_name(L"tiv_pdm_line", t).value_or(L"?"), unique_name_candidate(L"tiv_pdm_line", t, 2));

    // No try left: the message, no name, and nothing new in the drawing.
    std::size_t blocks_before = kanhost::working_database()->tableRecords(L"BLOCK_RECORD").size();
    kanhost::output().clear();
    EXPECT_FALSE(make_unique_name(L"tiv_pdm_line", t, 2).has_value());
    EXPECT_NE(kanhost::output().text().find(L"Błąd - Przekroczona liczba elementów (2)"), std::wstring::npos)
        << winport::wide_to_utf8(kanhost::output().text());
    EXPECT_EQ(kanhost::working_database()->tableRecords(L"BLOCK_RECORD").size(), blocks_before);
    EXPECT_FALSE(unique_block_name(L"tiv_pdm_polyline").empty());
}

// The references are found through the host's selection patterns: a name
// holding a wildcard character must still be found as itself, and a name it
// would match as a pattern must not be taken for it.
TEST_F(MeasurementDrawing, ReferenceNamesWithWildcardCharactersAreTakenLiterally)
{
    struct Case {
        const wchar_t* in_drawing;
        const wchar_t* asked;
        bool taken;
    };
    const Case cases[] = {
        {L"a#1", L"a#1", true},   {L"a51", L"a#1", false},  {L"b.c", L"B.C", true},   {L"b-c", L"b.c", false},
        {L"x*y", L"x*y", true},   {L"xqqy", L"x*y", false}, {L"[q]", L"[q]", true},   {L"q", L"[q]", false},
        {L"t`u", L"t`u", true},   {L"~n", L"~n", true},     {L"m", L"~n", false},     {L"a,b", L"a,b", true},
        {L"b", L"a,b", false},    {L"ą?ż", L"Ą?Ż", true},   {L"ąxż", L"ą?ż", false},  {L"@1", L"@1", true},
        {L"z1", L"@1", false},
    };
    for (const Case& c : cases) {
        kanhost::new_document();
        add_insert(c.in_drawing);
        EXPECT_EQ(insert_name_exists(c.asked), c.taken)
            << winport::wide_to_utf8(c.in_drawing) << " / " << winport::wide_to_utf8(c.asked);
        EXPECT_EQ(block_name_taken(c.asked), c.taken) << winport::wide_to_utf8(c.asked);
    }

    // A base of such characters: the candidate a reference holds is passed over.
    kanhost::new_document();
    name_time t;
    const std::wstring base = L"k[1]*.";
    add_insert(unique_name_candidate(base, t, 0).c_str());
    EXPECT_EQ(make_unique_name(base, t).value_or(L"?"), unique_name_candidate(base, t, 1));
}

TEST_F(MeasurementDrawing, NewObjectDialogShowsNamesAndRemembersTheConfirmedOne)
{
    units_record u;
    read_units_record(u);
    u.precision = 3;
    ASSERT_EQ(write_units_record(u), 0);
    ASSERT_EQ(remember_name(L"Salon", 2), 0);

    prompt_field name = make_prompt_field(L"Nazwa:", L"", 0);
    prompt_field description = make_prompt_field(L"Opis:", L"stary", 0);
    prompt_field height = make_prompt_field(L"Wysokość:", L"2.5", 1);
    object_node* notes = nullptr;

    kanhost::input().push_line(L"ok Kuchnia|parter|2.75");
    EXPECT_EQ(ask_new_object(2, &notes, &name, &description, &height, nullptr, nullptr), 0);
    EXPECT_EQ(shown(), "names=Salon;notes=0;rows=Nazwa:=,Opis:=stary,Wysokość:=2.5,;decimals=3");
    EXPECT_EQ(name.value, L"Kuchnia");
    EXPECT_EQ(description.value, L"parter");
    EXPECT_EQ(prompt_field_number(height), 2.75);
    EXPECT_EQ(stored_names(2), (std::vector<std::wstring>{L"Salon", L"Kuchnia"}));

    // Cancelled: the fields keep their texts and no name is remembered.
    kanhost::input().push_line(L"cancel");
    prompt_field other = make_prompt_field(L"Nazwa:", L"Garaż", 0);
    EXPECT_EQ(ask_new_object(2, &notes, &other, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(shown(), "names=Salon,Kuchnia;notes=0;rows=Nazwa:=Garaż,;decimals=3");
    EXPECT_EQ(other.value, L"Garaż");
    EXPECT_EQ(stored_names(2), (std::vector<std::wstring>{L"Salon", L"Kuchnia"}));

    // Another kind offers its own names (none yet).
    kanhost::input().push_line(L"ok");
    EXPECT_EQ(ask_new_object(1, nullptr, &other, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(shown(), "names=;notes=0;rows=Nazwa:=Garaż,;decimals=3");
    EXPECT_EQ(stored_names(1), std::vector<std::wstring>{L"Garaż"});
}

TEST_F(MeasurementDrawing, HeightMultipliesTheFormulaAsConstantOnlyWhenTheDrawingSaysSo)
{
    EXPECT_FALSE(is_height_constant());
    EXPECT_EQ(multiply_formula_by_height(L"2+3", 2.5), L"(2+3)*(2.5000000000)");
    units_record u;
    read_units_record(u);
    u.format_flags = 0x20 | 0x1;
    ASSERT_EQ(write_units_record(u), 0);
    EXPECT_TRUE(is_height_constant());
    EXPECT_EQ(multiply_formula_by_height(L"2+3", 2.5), L"(2+3)*(@2.5000000000)");
    std::wstring long_formula(10000, L'1');
    EXPECT_EQ(multiply_formula_by_height(long_formula, 1).size(), long_formula.size() + 18);
}

TEST_F(MeasurementDrawing, StandardNotesNeedACodeAndTheCatalogue)
{
    // The stand-in library has no catalogue: no list, and none for no code.
    EXPECT_EQ(standard_notes_of_type(L"P"), nullptr);
    EXPECT_EQ(standard_notes_of_type(L""), nullptr);
}
