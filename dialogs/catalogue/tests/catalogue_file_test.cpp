// The built catalogue file: its schema as the dialogs' statements use it
// and the built-in rows.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kancatalog/catalogue.h"
#include "temp_catalogue.h"
#include "winport/cp1250.h"
#include "winport/numbers.h"

using namespace kancatalog;
using kancatalog_test::TempCatalogue;

namespace {

class CatalogueFile : public ::testing::Test {
protected:
    TempCatalogue cat;
    // Declared after cat, so it connects only once the temporary catalogue exists.
    Database db{cat.params()};

    // Rows of a query as texts by field name.
    std::vector<std::map<std::string, std::string>> rows(const std::string& sql)
    {
        Statement q(db, sql);
        q.execute();
        std::vector<std::map<std::string, std::string>> out;
        while (q.fetch()) {
            std::map<std::string, std::string> r;
            for (size_t i = 0; i < q.field_count(); ++i)
                r[q.field_name(i)] = q.as_text(i);
            out.push_back(std::move(r));
        }
        return out;
    }

    double number(const std::string& text)
    {
        // A text that does not parse records a failure and gives NaN, so any comparison made with
        // it fails too.
        auto v = winport::parse_number(text);
        EXPECT_TRUE(v.has_value()) << text;
        return v.value_or(NAN);
    }
};

} // namespace

TEST_F(CatalogueFile, IsDialectOneWithEveryColumnTheDialogsName)
{
    // The dialogs' statements are written for dialect 1.
    EXPECT_EQ(db.database_dialect(), 1);
    // Column order matters where the dialogs insert by position.
    const std::map<std::string, std::vector<std::string>> columns = {
        {"PROFILES", {"ID", "ID2", "WERSJA", "OWN", "KOD", "OPIS", "JEDNOSTKA", "CENA", "WARTOSC",
                      "OBRAZ"}},
        {"TEKSTY", {"ID", "TEKST"}},
        {"CON", {"ID", "IDNAD", "IDPOD", "OWNPOD", "OWNNAD", "REQUIRED"}},
        {"JEDNOSTKI", {"NAZWA"}},
        {"ODL", {"ID", "JEDNOSTKA", "MUL"}},
        {"PARAM_DOD", {"TYP_SDS", "NOTE"}},
        {"WSPOL", {"ID", "ID_NAD", "TEKST", "B_TA"}},
        {"RODZAJ_RURY", {"ID", "RODZAJ", "RODZAJ_WYKOPU", "WBUDOWANY"}},
        {"SZEROKOSCI", {"SREDNICA", "NIEUM_ZEL", "UM_ZEL", "NIEUM_KAM", "UM_KAM"}},
    };
    for (const auto& [table, expected] : columns) {
        SCOPED_TRACE(table);
        // TRIM is needed because system tables pad names with blanks; fields are read in the
        // table's own position order.
        Statement q(db,
                    "SELECT TRIM(RDB$FIELD_NAME) AS NAME FROM RDB$RELATION_FIELDS "
                    "WHERE RDB$RELATION_NAME = :T ORDER BY RDB$FIELD_POSITION");
        q.param("T").set_text(table);
        q.execute();
        std::vector<std::string> got;
        while (q.fetch())
            got.push_back(q.as_text("NAME"));
        EXPECT_EQ(got, expected);
    }
    // A step of 0 reads each generator without moving it; the lower-case "wsp_gen" is expected to
    // resolve as well as "WSP_GEN".
    for (const char* gen : {"GEN_AAA", "NEW_CON", "wsp_gen", "RODZAJ_RURY_GEN"})
        EXPECT_NO_THROW(db.generator(gen, 0)) << gen;
}

TEST_F(CatalogueFile, StatementsOfTheDialogsRun)
{
    // The last statement is the text initial_profile_list_sql builds, so the list the dialog opens
    // with must run on the built file.
    const char* statements[] = {
        "SELECT nazwa FROM jednostki ORDER BY nazwa",
        "SELECT jednostka FROM odl ORDER BY id",
        "SELECT * FROM odl ORDER BY mul",
        "SELECT rodzaj FROM rodzaj_rury",
        "SELECT * FROM rodzaj_rury",
        "SELECT * FROM SZEROKOSCI",
        "SELECT GEN_ID(GEN_AAA, 0) AS id FROM RDB$DATABASE",
        "select TEKSTY.TEKST, PROFILES.ID, PROFILES.ID2, PROFILES.OWN, PROFILES.KOD, "
        "PROFILES.OPIS, PROFILES.CENA, PROFILES.JEDNOSTKA, PROFILES.OBRAZ, PROFILES.WARTOSC "
        "from PROFILES, TEKSTY where PROFILES.OWN=TEKSTY.ID and PROFILES.ID2 not in "
        "(select IDPOD from CON where OWNPOD=PROFILES.OWN) ORDER BY kod",
    };
    for (const char* sql : statements) {
        SCOPED_TRACE(sql);
        EXPECT_NO_THROW(rows(sql));
    }
}

TEST_F(CatalogueFile, LengthUnitsConvertThroughTheirMultipliers)
{
    const auto units = rows("SELECT * FROM odl ORDER BY id");
    std::map<std::string, double> mul;
    double last = 0;
    for (const auto& u : units) {
        const double m = number(u.at("MUL"));
        // Starting from 0, the first multiplier must be positive and each next one larger.
        EXPECT_GT(m, last) << u.at("JEDNOSTKA") << ": the configuration lists units by size";
        last = m;
        mul[u.at("JEDNOSTKA")] = m;
    }
    const std::map<std::string, double> expected = {
        {"mm", 0.001}, {"cm", 0.01}, {"dm", 0.1}, {"m", 1.0}, {"km", 1000.0}};
    for (const auto& [name, metres] : expected) {
        ASSERT_EQ(mul.count(name), 1u) << name;
        EXPECT_DOUBLE_EQ(mul[name], metres) << name;
    }
    // A power is written after the unit's name by the dialogs, so no row
    // may carry one itself.
    for (const auto& [name, m] : mul) {
        // Unit names ending in 2 or 3 are refused, as "m2" would get a second power added.
        EXPECT_NE(name.back(), '2') << name;
        EXPECT_NE(name.back(), '3') << name;
    }
    std::set<std::string> profile_units;
    for (const auto& r : rows("SELECT nazwa FROM jednostki ORDER BY nazwa"))
        profile_units.insert(r.at("NAZWA"));
    for (const char* u : {"mm", "m", "m2", "m3", "szt.", "kpl.", "kg", "t", "r-g"})
        EXPECT_EQ(profile_units.count(u), 1u) << u;
}

TEST_F(CatalogueFile, EveryMeasurementTypeHasLowerCaseNotes)
{
    std::map<std::string, int> per_type;
    for (const auto& r : rows("SELECT typ_sds, note FROM param_dod")) {
        const std::string& t = r.at("TYP_SDS");
        // Each stored code must equal its notes_key form, and every note must have text.
        EXPECT_EQ(t, notes_key(t)) << "stored type codes are lower case";
        EXPECT_FALSE(r.at("NOTE").empty()) << t;
        ++per_type[t];
    }
    for (const char* code : {"L", "P", "3D", "3P", "S", "M", "LPP", "W", "RF", "RPF", "POP",
                             "POP_POW", "BIEG", "SPOCZ", "STUD", "SIEC", "SZAL", "PODS", "RUR",
                             "OBS"})
        EXPECT_GE(per_type[notes_key(code)], 2) << code;
}

TEST_F(CatalogueFile, SlopeTreeHoldsGroupsOfCoefficientsOfTheirPitch)
{
    std::map<std::string, std::map<std::string, std::string>> by_id;
    for (const auto& r : rows("SELECT * FROM wspol"))
        by_id[r.at("ID")] = r;
    ASSERT_FALSE(by_id.empty());
    int coefficients = 0;
    std::int64_t max_id = 0;
    for (const auto& [id, r] : by_id) {
        const std::string caption = winport::cp1250_to_utf8(r.at("TEKST"));
        SCOPED_TRACE(caption);
        max_id = std::max<std::int64_t>(max_id, std::stoll(id));
        const double b = number(r.at("B_TA"));
        // Root children are groups with B_TA 0; every other node must hang under a group.
        if (r.at("ID_NAD") == "0") {
            EXPECT_EQ(b, 0.0) << "nodes below the root are groups";
            continue;
        }
        ASSERT_EQ(by_id.count(r.at("ID_NAD")), 1u) << "parent exists";
        EXPECT_EQ(number(by_id[r.at("ID_NAD")].at("B_TA")), 0.0) << "parent is a group";
        ++coefficients;
        // The caption is the pitch: degrees or a fall in per cent.
        size_t used = 0;
        // The caption is converted to UTF-8 first so "°" compares in the same encoding as the
        // literal below.
        const double pitch = winport::parse_number_prefix(caption, &used);
        ASSERT_GT(used, 0u);
        const std::string unit = caption.substr(used);
        double expected = 0;
        // 30° gives 1/cos 30° = 1.1547; 100% gives sqrt(1 + 1) = 1.4142, the same as 45°.
        if (unit == "°")
            expected = 1.0 / std::cos(pitch * 3.141592653589793 / 180.0);
        else if (unit == "%")
            expected = std::sqrt(1.0 + (pitch / 100.0) * (pitch / 100.0));
        else
            ADD_FAILURE() << "caption is neither degrees nor per cent";
        EXPECT_NEAR(b, expected, 0.0005);
    }
    EXPECT_GE(coefficients, 12);
    // A new node takes the next generator value, which must be free.
    EXPECT_EQ(db.generator("wsp_gen", 0), max_id);
}

TEST_F(CatalogueFile, PipeMaterialsPointAtTrenchWidthColumns)
{
    std::set<std::string> names;
    std::int64_t max_id = 0;
    for (const auto& r : rows("SELECT * FROM rodzaj_rury")) {
        // Names are compared in cp1250 upper case, so two names differing only in case fail.
        const std::string n = winport::cp1250_upper(r.at("RODZAJ"));
        EXPECT_TRUE(names.insert(n).second) << "names are unique without regard to case";
        const double kind = number(r.at("RODZAJ_WYKOPU"));
        EXPECT_GE(kind, 0);
        EXPECT_LE(kind, 3) << "column kind + 2 is one of the four width columns";
        EXPECT_NE(r.at("WBUDOWANY"), "0") << "built-in rows cannot be deleted";
        max_id = std::max<std::int64_t>(max_id, std::stoll(r.at("ID")));
    }
    for (const char* m : {"ŻELIWO", "STAL", "KAMIONKA", "BETON"})
        EXPECT_EQ(names.count(winport::utf8_to_cp1250(m)), 1u) << m;
    // As in the slope tree, the next generated ID must be free.
    EXPECT_EQ(db.generator("RODZAJ_RURY_GEN", 0), max_id);
}

TEST_F(CatalogueFile, TrenchWidthsGrowWithTheDiameterBand)
{
    const auto bands = rows("SELECT * FROM SZEROKOSCI");
    ASSERT_GE(bands.size(), 8u);
    const char* cols[] = {"NIEUM_ZEL", "UM_ZEL", "NIEUM_KAM", "UM_KAM"};
    int last_bound = 50;  // the first band is shown as "50-" and its bound
    std::map<std::string, double> last;
    for (const auto& b : bands) {
        SCOPED_TRACE(b.at("SREDNICA"));
        const int bound = winport::parse_leading_int(b.at("SREDNICA"));
        EXPECT_GT(bound, last_bound) << "the section dialog looks bands up by bound";
        last_bound = bound;
        for (const char* c : cols) {
            const double w = number(b.at(c));
            // The bound is in millimetres: a band of 200 needs each width above 0.2 m.
            EXPECT_GT(w, bound / 1000.0) << c << ": wider than the pipe, in metres";
            EXPECT_LT(w, 5.0) << c;
            // Widths never shrink from one band to the next; the first band compares against 0.
            EXPECT_GE(w, last[c]) << c;
            last[c] = w;
        }
        // A supported trench is never narrower than an unsupported one.
        EXPECT_GE(number(b.at("UM_ZEL")), number(b.at("NIEUM_ZEL")));
        EXPECT_GE(number(b.at("UM_KAM")), number(b.at("NIEUM_KAM")));
    }
}

TEST_F(CatalogueFile, ProfileTypesNameBothOwners)
{
    std::map<std::string, std::string> types;
    for (const auto& r : rows("SELECT * FROM TEKSTY"))
        types[r.at("ID")] = r.at("TEKST");
    // PROFILES.OWN is joined to TEKSTY.ID, and OWN 1 marks a profile as the user's, so both 0 and
    // 1 must be present.
    EXPECT_EQ(types.count("0"), 1u);
    EXPECT_EQ(types.count("1"), 1u);
}
