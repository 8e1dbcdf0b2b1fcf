// The user's copy of the catalogue: made whole or not at all, and renewed
// from a newer installed catalogue with what the user stored. The catalogue
// is built as the build makes it, and the copy is read back with isql-fb.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kancatalog/catalogue.h"
#include "catalogue_tools.h"
#include "temp_catalogue.h"

using namespace kancatalog;
using kancatalog_test::TempCatalogue;
using kancatalog_test::ScopedEnv;
using kancatalog_test::isql_rows;
using kancatalog_test::quoted;

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Makes the catalogue as the build does (see catalogue_tools.h).
void build_catalogue(const std::string& path, const std::string& extra_sql = std::string())
{
    ASSERT_EQ(kancatalog_test::build_catalogue(path, extra_sql), "");
}

bool holds(const std::vector<std::string>& rows, const std::string& row)
{
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

ConnectionParams file_params(const std::string& path)
{
    CatalogueSettings s;
    s.path = path;
    return connection_params(s);
}

void run(Database& db, const std::string& sql)
{
    Statement s(db, sql);
    s.execute();
}

// Two profiles of the user's as the profile export stores them, the first
// with its picture (when given) and a link to the second.
void store_two_linked_profiles(Database& db, const std::string* picture)
{
    const std::int32_t wall = insert_profile(db, ProfileRow{"SCIANA-1", "Sciana dzialowa", "m2", 12.5, 1});
    if (picture)
        ASSERT_TRUE(write_profile_picture(db, wall, *picture));
    const std::int32_t plaster = insert_profile(db, ProfileRow{"TYNK", "Tynk gipsowy", "m2", 3.25, 2});
    Statement link(db, "INSERT INTO CON VALUES (GEN_ID(NEW_CON, 1), :NAD, :POD, 1, 1, 2.5)");
    link.param("NAD").set_int(wall);
    link.param("POD").set_int(plaster);
    link.execute();
}

// What a user does through the dialogs, with the dialogs' statements: a
// pipe material added and two built-in ones renamed (pipe materials); a
// group with a coefficient, a coefficient in a built-in group, one changed
// and one removed (slope tree); a profile with its picture and a link to a
// second one (profile export); and a unit, a standard note and a trench
// width band of the user's own, which only other tools write.
void work_as_the_user(const std::string& copy, const std::string& picture)
{
    Database db(file_params(copy));
    run(db, "INSERT INTO rodzaj_rury (ID, RODZAJ, RODZAJ_WYKOPU, WBUDOWANY) "
            "VALUES (GEN_ID(RODZAJ_RURY_GEN, 1), 'PE', 1, 0)");
    run(db, "UPDATE rodzaj_rury SET RODZAJ='PP-HM' WHERE RODZAJ='PP'");
    run(db, "UPDATE rodzaj_rury SET RODZAJ='stal nierdzewna' WHERE RODZAJ='stal'");
    const std::int64_t group = db.generator("WSP_GEN", 1);
    Statement ins(db, "INSERT INTO wspol VALUES (:ID, :NAD, :TEKST, :B)");
    ins.param("ID").set_int(group);
    ins.param("NAD").set_int(0);
    ins.param("TEKST").set_text("Moje dachy");
    ins.param("B").set_double(0);
    ins.execute();
    ins.param("ID").set_int(db.generator("WSP_GEN", 1));
    ins.param("NAD").set_int(group);
    ins.param("TEKST").set_text("Mansarda");
    ins.param("B").set_double(2.924);
    ins.execute();
    ins.param("ID").set_int(db.generator("WSP_GEN", 1));
    ins.param("NAD").set_int(1);
    ins.param("TEKST").set_text("4 st.");
    ins.param("B").set_double(1.002);
    ins.execute();
    run(db, "UPDATE wspol SET TEKST='3 st. (papa)', B_TA=1.0015 WHERE ID=2");
    run(db, "DELETE FROM wspol WHERE ID=3");
    store_two_linked_profiles(db, &picture);
    run(db, "INSERT INTO jednostki (NAZWA) VALUES ('wlasna')");
    run(db, "INSERT INTO param_dod (TYP_SDS, NOTE) VALUES ('l', 'moja uwaga')");
    run(db, "INSERT INTO szerokosci VALUES ('2500', 2.95, 3.55, 3.35, 3.95)");
    db.disconnect();  // commits
}

// The rows of the user's kinds, each as one text.
const char* const materials_query = "SELECT RODZAJ || '|' || WBUDOWANY FROM RODZAJ_RURY";
const char* const coefficients_query =
    "SELECT COALESCE(p.TEKST, '-') || '/' || c.TEKST || '|' || CAST(c.B_TA * 10000 AS INTEGER) "
    "FROM WSPOL c LEFT JOIN WSPOL p ON p.ID = c.ID_NAD";
const char* const profiles_query =
    "SELECT KOD || '|' || OWN || '|' || (ID - ID2) || '|' || COALESCE(HASH(OBRAZ), 0) FROM PROFILES";
const char* const links_query =
    "SELECT p.KOD || '>' || c.KOD || '|' || CAST(l.REQUIRED * 10 AS INTEGER) FROM CON l "
    "JOIN PROFILES p ON p.ID2 = l.IDNAD AND p.OWN = l.OWNNAD "
    "JOIN PROFILES c ON c.ID2 = l.IDPOD AND c.OWN = l.OWNPOD";
const char* const numbering_query =
    "SELECT 'rury ' || IIF(GEN_ID(RODZAJ_RURY_GEN, 0) >= (SELECT MAX(ID) FROM RODZAJ_RURY), 'ok', 'za malo') "
    "FROM RDB$DATABASE UNION ALL "
    "SELECT 'wspol ' || IIF(GEN_ID(WSP_GEN, 0) >= (SELECT MAX(ID) FROM WSPOL), 'ok', 'za malo') FROM RDB$DATABASE "
    "UNION ALL SELECT 'profile ' || IIF(GEN_ID(GEN_AAA, 0) >= (SELECT MAX(ID) FROM PROFILES), 'ok', 'za malo') "
    "FROM RDB$DATABASE UNION ALL "
    "SELECT 'con ' || IIF(GEN_ID(NEW_CON, 0) >= (SELECT MAX(ID) FROM CON), 'ok', 'za malo') FROM RDB$DATABASE";

// A catalogue installed in a folder of its own and a user's data and runtime
// folders beside it, the environment naming them while a case runs, so the
// dialogs' code finds the user's copy there.
class CatalogueUpgrade : public ::testing::Test {
protected:
    CatalogueUpgrade()
    {
        std::filesystem::create_directories(run_dir);
        std::filesystem::permissions(run_dir, std::filesystem::perms::owner_all);
    }

    TempCatalogue shipped;
    const std::string data = shipped.dir() + "/data", run_dir = shipped.dir() + "/run";
    const ScopedEnv data_env{"XDG_DATA_HOME", data};
    const ScopedEnv runtime_env{"XDG_RUNTIME_DIR", run_dir};
    const std::string copy = data + "/Kantemor/parts.fdb";
};

} // namespace

TEST_F(CatalogueUpgrade, WhatTheUserStoredIsCarriedIntoANewerCatalogue)
{
    const CatalogueSettings s = installed_catalogue_settings("", shipped.dir());
    std::vector<CatalogueNotice> told;
    std::vector<std::string> whole_when_told;
    auto open = [&] {
        Database db;
        ASSERT_TRUE(open_catalogue_database(db, s, [&](const CatalogueNotice& n) {
            told.push_back(n);
            // The message comes once the new copy is in place.
            const auto m = isql_rows(copy, materials_query);
            whole_when_told.push_back(holds(m, "PE|0") && holds(m, "PE-HD|1") ? "whole" : "not yet");
        }));
    };
    open();
    const std::string picture = std::string("BM") + std::string(300, '\x11') + std::string(1, '\0') + "koniec";
    work_as_the_user(copy, picture);
    const auto materials = isql_rows(copy, materials_query);
    const auto coefficients = isql_rows(copy, coefficients_query);
    const auto profiles = isql_rows(copy, profiles_query);
    ASSERT_TRUE(holds(materials, "PE|0"));
    ASSERT_EQ(isql_rows(copy, links_query), std::vector<std::string>{"SCIANA-1>TYNK|25"});

    // The same SQL files built again: other bytes, the same catalogue.
    build_catalogue(shipped.path());
    open();
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(isql_rows(copy, materials_query), materials);
    EXPECT_EQ(isql_rows(copy, coefficients_query), coefficients);
    EXPECT_EQ(isql_rows(copy, profiles_query), profiles);
    for (const auto& e : std::filesystem::directory_iterator(data + "/Kantemor"))
        EXPECT_EQ(e.path().filename().string().rfind("parts-", 0), std::string::npos) << e.path();

    // A newer version: a built-in material more (the number the user's
    // took), one the user renamed renamed too, a group of coefficients more
    // (the numbers the user's took) and a unit more.
    const std::string newer = shipped.dir() + "/newer.sql";
    write_file(newer, "INSERT INTO RODZAJ_RURY VALUES (9, 'PE-HD', 1, 1);\n"
                      "SET GENERATOR RODZAJ_RURY_GEN TO 9;\n"
                      "UPDATE RODZAJ_RURY SET RODZAJ = 'stal czarna' WHERE ID = 2;\n"
                      "INSERT INTO WSPOL VALUES (35, 0, 'Zielone dachy', 0);\n"
                      "INSERT INTO WSPOL VALUES (36, 35, 'ekstensywne', 1.001);\n"
                      "INSERT INTO WSPOL VALUES (37, 35, 'intensywne', 1.002);\n"
                      "SET GENERATOR WSP_GEN TO 37;\n"
                      "INSERT INTO JEDNOSTKI VALUES ('mp');\n");
    build_catalogue(shipped.path(), newer);
    open();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, CatalogueNotice::Kind::copy_outdated);
    EXPECT_EQ(told[0].message, copy_outdated_message());
    EXPECT_EQ(whole_when_told, std::vector<std::string>{"whole"});
    // The old copy is kept aside as it was.
    EXPECT_EQ(isql_rows(told[0].file, materials_query), materials);
    EXPECT_EQ(isql_rows(told[0].file, profiles_query), profiles);
    // The message names what was carried and what the new version changed too.
    const std::string& detail = told[0].detail;
    for (const char* part : {"rodzaje rur: dodane 1, zmienione 1 (PP-HM, PE)",
                             "współczynniki nachylenia: dodane 3, zmienione 1, usunięte 1",
                             "profile użytkownika: dodane 2, z obrazami 1 (SCIANA-1, TYNK)",
                             "powiązania profili: dodane 1", "jednostki: dodane 1 (wlasna)",
                             "uwagi standardowe: dodane 1 (moja uwaga)", "szerokości wykopów: dodane 1 (2500)",
                             "obowiązuje jego wersja:\nrodzaje rur: stal nierdzewna"})
        EXPECT_NE(detail.find(part), std::string::npos) << part << "\n" << detail;

    // The new copy, read by isql-fb: the new rows and the user's.
    const auto now_materials = isql_rows(copy, materials_query);
    for (const char* m : {"żeliwo|1", "stal czarna|1", "kamionka|1", "PP-HM|1", "GRP|1", "PE-HD|1", "PE|0"})
        EXPECT_TRUE(holds(now_materials, m)) << m;
    EXPECT_FALSE(holds(now_materials, "PP|1"));
    EXPECT_FALSE(holds(now_materials, "stal nierdzewna|1"));
    EXPECT_EQ(now_materials.size(), 10u);
    const auto now_coefficients = isql_rows(copy, coefficients_query);
    for (const char* c : {"-/Moje dachy|0", "Moje dachy/Mansarda|29240", "Dachy płaskie (do 10°)/4 st.|10020",
                          "Dachy płaskie (do 10°)/3 st. (papa)|10015", "-/Zielone dachy|0",
                          "Zielone dachy/ekstensywne|10010", "Zielone dachy/intensywne|10020"})
        EXPECT_TRUE(holds(now_coefficients, c)) << c;
    EXPECT_EQ(now_coefficients.size(), coefficients.size() + 3);
    const std::string removed = "Dachy płaskie (do 10°)/5°|10040";
    EXPECT_FALSE(holds(now_coefficients, removed));
    EXPECT_TRUE(holds(isql_rows(shipped.path(), coefficients_query), removed));
    EXPECT_EQ(isql_rows(copy, profiles_query), profiles) << "the same pictures, ID = ID2";
    EXPECT_EQ(isql_rows(copy, links_query), std::vector<std::string>{"SCIANA-1>TYNK|25"});
    EXPECT_TRUE(holds(isql_rows(copy, "SELECT NAZWA FROM JEDNOSTKI"), "wlasna"));
    EXPECT_TRUE(holds(isql_rows(copy, "SELECT NAZWA FROM JEDNOSTKI"), "mp"));
    EXPECT_TRUE(holds(isql_rows(copy, "SELECT TYP_SDS || '|' || NOTE FROM PARAM_DOD"), "l|moja uwaga"));
    EXPECT_TRUE(holds(isql_rows(copy, "SELECT SREDNICA FROM SZEROKOSCI"), "2500"));
    EXPECT_EQ(isql_rows(copy, numbering_query),
              (std::vector<std::string>{"con ok", "profile ok", "rury ok", "wspol ok"}));

    // Opened again: nothing more to do.
    open();
    EXPECT_EQ(told.size(), 1u);

    // A copy that does not keep the catalogue it was made from (made before
    // copies kept it): the rows the copy marks as the user's are carried;
    // what only a base could tell from the catalogue's own (the user's
    // coefficient group) follows the new catalogue, and is not shown as
    // the user's.
    std::filesystem::remove(copy + ".base");
    const std::string newest = shipped.dir() + "/newest.sql";
    write_file(newest, read_file(newer) + "INSERT INTO JEDNOSTKI VALUES ('mp2');\n");
    build_catalogue(shipped.path(), newest);
    open();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].kind, CatalogueNotice::Kind::copy_outdated);
    EXPECT_TRUE(holds(isql_rows(copy, materials_query), "PE|0"));
    EXPECT_FALSE(holds(isql_rows(copy, coefficients_query), "Moje dachy/Mansarda|29240"));
    EXPECT_EQ(told[1].detail.find("współczynniki"), std::string::npos) << told[1].detail;
    EXPECT_EQ(isql_rows(copy, profiles_query), profiles);
    EXPECT_EQ(isql_rows(copy, links_query), std::vector<std::string>{"SCIANA-1>TYNK|25"});
    EXPECT_TRUE(holds(isql_rows(copy, "SELECT NAZWA FROM JEDNOSTKI"), "mp2"));
    EXPECT_TRUE(std::filesystem::exists(copy + ".base"));
}

// A copy made on a full disk is never taken as whole: nothing of it is
// left, and the user is told the folder and the system's reason. With room
// enough for the copy alone it is made and used; the installed catalogue
// kept beside it follows once there is room.
TEST(UserCopy, ACopyThatDoesNotFitIsRemovedAndTheUserToldWhy)
{
    TempCatalogue shipped;
    const std::string data = shipped.dir() + "/data", run_dir = shipped.dir() + "/run";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(run_dir);
    std::filesystem::permissions(run_dir, std::filesystem::perms::owner_all);
    if (::geteuid() != 0 || ::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (it takes root with CAP_SYS_ADMIN): "
                     << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{data};
    const ScopedEnv data_env("XDG_DATA_HOME", data);
    const ScopedEnv runtime_env("XDG_RUNTIME_DIR", run_dir);
    const std::string folder = data + "/Kantemor", copy = folder + "/parts.fdb";
    const CatalogueSettings s = installed_catalogue_settings("", shipped.dir());
    std::vector<CatalogueNotice> told;
    auto notice = [&told](const CatalogueNotice& n) { told.push_back(n); };
    auto files = [&folder] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::string installed = read_file(shipped.path());
    ASSERT_GT(installed.size(), 1024u * 1024u) << "the catalogue must not fit in 1 MB for this case";

    Database db;
    EXPECT_FALSE(open_catalogue_database(db, s, notice));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, CatalogueNotice::Kind::cannot_open);
    EXPECT_EQ(told[0].message, open_failure_message());
    EXPECT_EQ(told[0].file, folder);
    EXPECT_EQ(told[0].detail, copy_failed_detail() + std::strerror(ENOSPC));
    EXPECT_EQ(files(), std::vector<std::string>{"parts.fdb.lock"}) << "no part of the copy is left";
    EXPECT_FALSE(db.has_path());

    // Room for the copy, not for the installed catalogue beside it.
    ASSERT_EQ(::mount("tmpfs", data.c_str(), "tmpfs", MS_REMOUNT, "size=3m,mode=0700"), 0) << std::strerror(errno);
    ASSERT_TRUE(open_catalogue_database(db, s, notice));
    db.disconnect();
    // The installed catalogue that does not fit beside it is told, once.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].kind, CatalogueNotice::Kind::base_not_kept);
    EXPECT_EQ(told[1].message, base_not_kept_message());
    EXPECT_EQ(told[1].file, copy + ".base");
    EXPECT_EQ(told[1].detail, std::strerror(ENOSPC));
    ASSERT_TRUE(open_catalogue_database(db, s, notice));
    db.disconnect();
    EXPECT_EQ(told.size(), 2u);
    // Whole: its size, and every row of a table read back by isql-fb.
    EXPECT_EQ(std::filesystem::file_size(copy), installed.size());
    EXPECT_EQ(isql_rows(copy, "SELECT COUNT(*) FROM SZEROKOSCI"), std::vector<std::string>{"14"});
    EXPECT_EQ(files(), (std::vector<std::string>{"parts.fdb", "parts.fdb.installed", "parts.fdb.lock"}));

    ASSERT_EQ(::mount("tmpfs", data.c_str(), "tmpfs", MS_REMOUNT, "size=8m,mode=0700"), 0) << std::strerror(errno);
    ASSERT_TRUE(open_catalogue_database(db, s, notice));
    db.disconnect();
    EXPECT_EQ(told.size(), 2u);
    EXPECT_TRUE(read_file(copy + ".base") == installed) << "the installed catalogue kept beside the copy";
}

// A newer catalogue installed while another host has a dialog open on the
// copy: a host in the middle of a statement sequence holds the copy, and
// another host's dialog waits for it at most its bound and is then told
// which file is held, with nothing stored; a dialog left open between its
// sequences holds nothing, so the copy is renewed under it, with its row,
// and its next sequence reads the renewed copy. Each host is a process of
// its own with the engine as the dialog library sets it up.
TEST_F(CatalogueUpgrade, ADialogLeftOpenStopsNeitherAnotherDialogNorARenewal)
{
    const std::string env = "env -u FIREBIRD_LOCK FIREBIRD=" + quoted(KAN_ENGINE_DIR) + " XDG_DATA_HOME=" + quoted(data) +
                            " XDG_RUNTIME_DIR=" + quoted(run_dir) + " ";
    // A host whose unit is written and committed when the go file appears,
    // or (between) committed at once and counted when it appears.
    struct Host {
        std::string out, go;
    };
    auto start = [&](const std::string& unit, const char* mode) {
        const Host h{shipped.dir() + "/" + unit + ".out", shipped.dir() + "/" + unit + ".go"};
        const std::string cmd = "(" + env + quoted(KAN_OPEN_PROBE) + " " + quoted(shipped.dir()) + " '' " + unit + " " +
                                quoted(h.go) + " " + mode + " >" + quoted(h.out) + " 2>&1; echo $? >" +
                                quoted(h.out + ".rc") + ") &";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        for (int i = 0; i < 600 && read_file(h.out).find("ready") == std::string::npos; ++i)
            ::usleep(50000);
        EXPECT_NE(read_file(h.out).find("ready"), std::string::npos) << read_file(h.out);
        return h;
    };
    auto finish = [&](const Host& h) {
        write_file(h.go, "go\n");
        for (int i = 0; i < 600 && !std::filesystem::exists(h.out + ".rc"); ++i)
            ::usleep(50000);
        EXPECT_EQ(read_file(h.out + ".rc"), "0\n") << read_file(h.out);
        return read_file(h.out);
    };
    // This process's dialog, with a short bound.
    CatalogueSettings s = installed_catalogue_settings("", shipped.dir());
    s.guard_wait_ms = 300;
    std::vector<CatalogueNotice> told;
    auto open = [&](const char* unit) {
        told.clear();
        Database db;
        const bool opened = open_catalogue_database(db, s, [&told](const CatalogueNotice& n) { told.push_back(n); });
        if (opened) {
            Statement ins(db, "INSERT INTO jednostki (NAZWA) VALUES (:N)");
            ins.param("N").set_text(unit);
            ins.execute();
            db.commit();
            EXPECT_FALSE(db.connected()) << "the copy is held past its sequence";
        }
        return opened;
    };
    ASSERT_TRUE(open("trzeci"));
    EXPECT_TRUE(told.empty());

    const Host writing = start("pierwszy", "");
    EXPECT_FALSE(open("czwarty")) << "attached beside a host in the middle of its sequence";
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, CatalogueNotice::Kind::cannot_open);
    EXPECT_EQ(told[0].file, copy);
    EXPECT_EQ(told[0].detail, guard_held_detail(copy, copy + ".lock", 300));
    EXPECT_NE(told[0].detail.find(copy + ".lock"), std::string::npos) << told[0].detail;
    EXPECT_NE(finish(writing).find("units "), std::string::npos);
    EXPECT_EQ(isql_rows(copy, "SELECT COUNT(*) FROM JEDNOSTKI WHERE NAZWA = 'trzeci'"), std::vector<std::string>{"1"});

    const Host left_open = start("drugi", "between");
    const std::string newer = shipped.dir() + "/newer.sql";
    write_file(newer, "INSERT INTO JEDNOSTKI VALUES ('mp');\n");
    build_catalogue(shipped.path(), newer);
    ASSERT_TRUE(open("piaty")) << "stopped by a dialog left open";
    ASSERT_EQ(told.size(), 1u) << "not renewed under a dialog left open";
    EXPECT_EQ(told[0].kind, CatalogueNotice::Kind::copy_outdated);
    // The host's next sequence reads the renewed copy: the built-in units,
    // the newer one, and the three stored by the hosts.
    const std::string said = finish(left_open);
    const auto units = isql_rows(copy, "SELECT NAZWA FROM JEDNOSTKI");
    EXPECT_NE(said.find("units " + std::to_string(units.size()) + "\n"), std::string::npos) << said;
    for (const char* unit : {"pierwszy", "drugi", "trzeci", "piaty", "mp"})
        EXPECT_EQ(std::count(units.begin(), units.end(), unit), 1) << unit;
    EXPECT_EQ(std::count(units.begin(), units.end(), "czwarty"), 0) << "stored by a dialog told it was not";
}

// stands beyond every number, so the next material added is never refused.
TEST_F(CatalogueUpgrade, MaterialsAddedAroundARenewalAreEachKeptOnce)
{
    const CatalogueSettings s = installed_catalogue_settings("", shipped.dir());
    int notices = 0;
    // One material added as the dialog adds it: opened when the dialog is
    // made, the number drawn and the row inserted in one operation.
    auto add = [&](const std::string& name) {
        Database db;
        ASSERT_TRUE(open_catalogue_database(db, s, [&](const CatalogueNotice&) { ++notices; }));
        db.disconnect();
        Statement ins(db, "INSERT INTO rodzaj_rury (ID, RODZAJ, RODZAJ_WYKOPU, WBUDOWANY) "
                          "VALUES (:ID, :RODZAJ, 1, 0)");
        ins.param("ID").set_int(db.generator("RODZAJ_RURY_GEN", 1));
        ins.param("RODZAJ").set_text(name);
        EXPECT_NO_THROW(ins.execute()) << name;
        db.commit();
        db.disconnect();
    };
    const std::vector<std::string> before = {"PE-1", "PE-2", "PE-3"}, after = {"PE-4", "PE-5", "PE-6"};
    for (const std::string& name : before)
        add(name);
    const std::string newer = shipped.dir() + "/newer.sql";
    write_file(newer, "INSERT INTO RODZAJ_RURY VALUES (9, 'PE-HD', 1, 1);\n"
                      "SET GENERATOR RODZAJ_RURY_GEN TO 9;\n");
    build_catalogue(shipped.path(), newer);
    for (const std::string& name : after)
        add(name);
    EXPECT_EQ(notices, 1);

    const auto materials = isql_rows(copy, materials_query);
    EXPECT_TRUE(holds(materials, "PE-HD|1"));
    for (const auto* names : {&before, &after})
        for (const std::string& name : *names)
            EXPECT_EQ(std::count(materials.begin(), materials.end(), name + "|0"), 1) << name;
    EXPECT_EQ(isql_rows(copy, "SELECT COUNT(*) - COUNT(DISTINCT ID) FROM RODZAJ_RURY"), std::vector<std::string>{"0"});
    EXPECT_TRUE(holds(isql_rows(copy, numbering_query), "rury ok"));
}

namespace {

// What the user stores in the cases below: rows the copy marks as the
// user's (a pipe material, two profiles and their link) and a unit, which
// only a base tells from the catalogue's own.
void store_the_users_rows(const std::string& copy)
{
    Database db(file_params(copy));
    run(db, "INSERT INTO rodzaj_rury (ID, RODZAJ, RODZAJ_WYKOPU, WBUDOWANY) "
            "VALUES (GEN_ID(RODZAJ_RURY_GEN, 1), 'PE', 1, 0)");
    store_two_linked_profiles(db, nullptr);
    run(db, "INSERT INTO jednostki (NAZWA) VALUES ('wlasna')");
    db.disconnect();  // commits
}

// A newer version that removed two built-in materials and added one.
const char* const newer_version_sql = "DELETE FROM RODZAJ_RURY WHERE ID IN (7, 8);\n"
                                      "INSERT INTO RODZAJ_RURY VALUES (9, 'PE-RC', 3, 1);\n"
                                      "SET GENERATOR RODZAJ_RURY_GEN TO 9;\n"
                                      "INSERT INTO JEDNOSTKI VALUES ('mp');\n";

// The user's copy after an upgrade to `installed`, read by isql-fb: every
// row the copy marks as the user's there once, every built-in material
// exactly as the installed catalogue has it, and the unit as told.
void expect_the_users_rows_in_the_new_version(const std::string& copy, const std::string& installed,
                                              bool unit_carried)
{
    const auto materials = isql_rows(copy, materials_query);
    std::vector<std::string> built_in, users;
    for (const std::string& m : materials)
        (m.size() > 2 && m.compare(m.size() - 2, 2, "|0") == 0 ? users : built_in).push_back(m);
    EXPECT_EQ(users, std::vector<std::string>{"PE|0"});
    EXPECT_EQ(built_in, isql_rows(installed, materials_query)) << "the built-in materials of the new version";
    EXPECT_EQ(isql_rows(copy, "SELECT KOD || '|' || OWN FROM PROFILES"),
              (std::vector<std::string>{"SCIANA-1|1", "TYNK|1"}));
    EXPECT_EQ(isql_rows(copy, links_query), std::vector<std::string>{"SCIANA-1>TYNK|25"});
    const auto units = isql_rows(copy, "SELECT NAZWA FROM JEDNOSTKI");
    EXPECT_EQ(std::count(units.begin(), units.end(), "mp"), 1);
    EXPECT_EQ(std::count(units.begin(), units.end(), "wlasna"), unit_carried ? 1 : 0);
    EXPECT_EQ(isql_rows(copy, numbering_query),
              (std::vector<std::string>{"con ok", "profile ok", "rury ok", "wspol ok"}));
}

enum class BaseState { kept, missing, damaged, stale, other_version };

struct BaseCase {
    const char* name;
    BaseState base;
    const char* note;  // the start of the line the message adds about the base; "" none
};

class CatalogueBase : public CatalogueUpgrade, public ::testing::WithParamInterface<BaseCase> {};

} // namespace

// An upgrade with the base kept beside the copy as it should be, missing,
// damaged, stale (of the version before the copy's, as a renewal killed
// before it wrote the new base left it) and of another version: the user's
// rows are each there once, no built-in row twice and none the new version
// removed back, and the message counts only what the user stored.
TEST_P(CatalogueBase, AnUpgradeCarriesTheUsersRowsOnceWhateverTheBase)
{
    const CatalogueSettings s = installed_catalogue_settings("", shipped.dir());
    std::vector<CatalogueNotice> told;
    auto open = [&] {
        Database db;
        ASSERT_TRUE(open_catalogue_database(db, s, [&](const CatalogueNotice& n) { told.push_back(n); }));
    };
    const std::string base = copy + ".base", first = shipped.dir() + "/first.fdb";
    std::filesystem::copy_file(shipped.path(), first);
    if (GetParam().base == BaseState::stale) {
        // The copy made from a version between the first and the newer one.
        open();
        const std::string between = shipped.dir() + "/between.sql";
        write_file(between, "INSERT INTO JEDNOSTKI VALUES ('mp0');\n");
        build_catalogue(shipped.path(), between);
        open();
        ASSERT_EQ(told.size(), 1u);
        told.clear();
        std::filesystem::copy_file(first, base, std::filesystem::copy_options::overwrite_existing);
    } else {
        open();
    }
    store_the_users_rows(copy);
    const std::string newer = shipped.dir() + "/newer.sql";
    write_file(newer, newer_version_sql);
    switch (GetParam().base) {
    case BaseState::kept:
    case BaseState::stale: break;
    case BaseState::missing: std::filesystem::remove(base); break;
    case BaseState::damaged: write_file(base, std::string(std::filesystem::file_size(base), '\x5a')); break;
    case BaseState::other_version:
        // The newer catalogue itself, as a base of another version.
        build_catalogue(base, newer);
        break;
    }
    build_catalogue(shipped.path(), newer);
    const std::string installed = read_file(shipped.path());
    open();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, CatalogueNotice::Kind::copy_outdated);
    EXPECT_EQ(told[0].message, copy_outdated_message());
    const std::string& detail = told[0].detail;
    EXPECT_NE(detail.find("\nrodzaje rur: dodane 1 (PE)\n"), std::string::npos) << detail;
    EXPECT_NE(detail.find("\nprofile użytkownika: dodane 2 (SCIANA-1, TYNK)\n"), std::string::npos) << detail;
    EXPECT_NE(detail.find("\npowiązania profili: dodane 1"), std::string::npos) << detail;
    const bool used = GetParam().base == BaseState::kept;
    EXPECT_EQ(detail.find("jednostki: dodane 1 (wlasna)") != std::string::npos, used) << detail;
    EXPECT_EQ(detail.find("jednostki: dodane 1 (mp"), std::string::npos) << detail;
    EXPECT_EQ(detail.find("obowiązuje jego wersja"), std::string::npos) << detail;
    if (*GetParam().note)
        EXPECT_NE(detail.find(std::string("\n\n") + GetParam().note), std::string::npos) << detail;
    else
        EXPECT_EQ(detail.find("\n\n"), std::string::npos) << detail;
    expect_the_users_rows_in_the_new_version(copy, shipped.path(), used);
    // The new base is the installed catalogue's bytes; a damaged one is
    // kept aside under a dated name.
    EXPECT_TRUE(read_file(base) == installed);
    int kept_bases = 0;
    for (const auto& e : std::filesystem::directory_iterator(data + "/Kantemor")) {
        const std::string name = e.path().filename().string();
        kept_bases += name.rfind("parts.fdb-", 0) == 0 && name.size() > 5 &&
                      name.compare(name.size() - 5, 5, ".base") == 0;
    }
    EXPECT_EQ(kept_bases, GetParam().base == BaseState::damaged ? 1 : 0);

    // Told once: the next dialog says nothing, and the next upgrade uses
    // the new base.
    open();
    EXPECT_EQ(told.size(), 1u);
    const std::string newest = shipped.dir() + "/newest.sql";
    write_file(newest, std::string(newer_version_sql) + "INSERT INTO JEDNOSTKI VALUES ('mp2');\n");
    build_catalogue(shipped.path(), newest);
    open();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].detail.find("\n\n"), std::string::npos) << told[1].detail;
    EXPECT_NE(told[1].detail.find("\nrodzaje rur: dodane 1 (PE)\n"), std::string::npos) << told[1].detail;
}

INSTANTIATE_TEST_SUITE_P(
    Bases, CatalogueBase,
    ::testing::Values(BaseCase{"Kept", BaseState::kept, ""},
                      BaseCase{"Missing", BaseState::missing, "Obok Twojej kopii nie było katalogu"},
                      BaseCase{"Damaged", BaseState::damaged, "Katalogu zachowanego obok Twojej kopii nie można odczytać"},
                      BaseCase{"Stale", BaseState::stale, "Katalog zachowany obok Twojej kopii pochodzi z innej wersji"},
                      BaseCase{"OfAnotherVersion", BaseState::other_version,
                               "Katalog zachowany obok Twojej kopii pochodzi z innej wersji"}),
    [](const ::testing::TestParamInfo<BaseCase>& info) { return info.param.name; });

namespace {

// A host opening the catalogue (open_probe, as a reading dialog) in a
// process of its own, with the engine as the dialog library sets it up;
// its output goes to `out`. Its process id.
pid_t start_reading_host(const std::string& shipped_dir, const std::string& out)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0)
            ::_exit(126);
        ::unsetenv("FIREBIRD_LOCK");
        ::setenv("FIREBIRD", KAN_ENGINE_DIR, 1);
        ::execl(KAN_OPEN_PROBE, KAN_OPEN_PROBE, shipped_dir.c_str(), "", "-", "-", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

int wait_for(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The copy_outdated notices a host's output tells, each with its detail.
std::vector<std::string> renewals_told(const std::string& out)
{
    std::vector<std::string> told;
    const std::string text = read_file(out);
    const std::string mark = "notice " + std::to_string(static_cast<int>(CatalogueNotice::Kind::copy_outdated)) + " ";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
        const size_t detail = text.find("\ndetail ", at);
        const size_t end = text.find("\nlock ", at);
        told.push_back(detail == std::string::npos ? std::string() : text.substr(detail + 8, end - detail - 8));
    }
    return told;
}

} // namespace

// A renewal killed (SIGKILL) at moments spread over its whole run, each
// followed by a start: after the start the copy holds every row of the
// user's once in the new version, the base is the new catalogue, nothing
// the killed renewal was writing is left beside the copy, one former copy
// is kept, and the user was told what was carried, once (twice when the
// kill came between the message and its record's removal).
TEST_F(CatalogueUpgrade, ARenewalKilledAtAnyMomentIsFinishedByTheNextStart)
{
    const CatalogueSettings s = installed_catalogue_settings("", shipped.dir());
    {
        Database db;
        ASSERT_TRUE(open_catalogue_database(db, s, nullptr));
    }
    store_the_users_rows(copy);
    const std::string folder = data + "/Kantemor", saved = shipped.dir() + "/saved";
    std::filesystem::create_directories(saved);
    for (const char* f : {"parts.fdb", "parts.fdb.installed", "parts.fdb.base"})
        std::filesystem::copy_file(folder + "/" + f, saved + "/" + f);
    const std::string newer = shipped.dir() + "/newer.sql", v2 = shipped.dir() + "/v2.fdb",
                      v2_read = shipped.dir() + "/v2-read.fdb";
    write_file(newer, newer_version_sql);
    build_catalogue(v2, newer);
    const std::string v2_bytes = read_file(v2);
    write_file(v2_read, v2_bytes);
    auto file_names = [&folder] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };

    // Each round from the copy as it was before the newer catalogue came.
    auto install_newer = [&](int round) {
        for (const std::string& name : file_names())
            std::filesystem::remove(folder + "/" + name);
        for (const char* f : {"parts.fdb", "parts.fdb.installed", "parts.fdb.base"})
            std::filesystem::copy_file(saved + "/" + f, folder + "/" + f);
        write_file(shipped.path(), v2_bytes);
        std::filesystem::last_write_time(shipped.path(), std::filesystem::file_time_type::clock::now() +
                                                             std::chrono::seconds(5 + round));
    };
    // The whole renewal, unkilled: how long it runs.
    install_newer(0);
    const std::string whole = shipped.dir() + "/whole.out";
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(wait_for(start_reading_host(shipped.dir(), whole)), 0) << read_file(whole);
    const auto run_for = std::chrono::steady_clock::now() - began;
    ASSERT_EQ(renewals_told(whole).size(), 1u) << read_file(whole);

    constexpr int rounds = 10;
    std::mt19937 random(std::random_device{}());
    std::uniform_real_distribution<double> within(0.0, 1.0);
    for (int round = 1; round <= rounds; ++round) {
        const double share = (round - 1 + within(random)) / rounds * 1.1;
        SCOPED_TRACE("killed after " + std::to_string(share) + " of a renewal");
        install_newer(round);
        const std::string killed = shipped.dir() + "/killed.out", start = shipped.dir() + "/start.out";
        const pid_t pid = start_reading_host(shipped.dir(), killed);
        std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(run_for * share));
        ::kill(pid, SIGKILL);
        wait_for(pid);
        ASSERT_EQ(wait_for(start_reading_host(shipped.dir(), start)), 0) << read_file(start);

        std::vector<std::string> told = renewals_told(killed);
        for (const std::string& t : renewals_told(start))
            told.push_back(t);
        EXPECT_GE(told.size(), 1u) << "the user was never told\n" << read_file(killed) << read_file(start);
        EXPECT_LE(told.size(), 2u) << read_file(killed) << read_file(start);
        for (const std::string& detail : told)
            EXPECT_NE(detail.find("\nrodzaje rur: dodane 1 (PE)"), std::string::npos) << detail;
        EXPECT_EQ(read_file(start).find("notice " + std::to_string(static_cast<int>(CatalogueNotice::Kind::cannot_open))),
                  std::string::npos)
            << read_file(start);
        expect_the_users_rows_in_the_new_version(copy, v2_read, true);
        EXPECT_TRUE(read_file(copy + ".base") == v2_bytes) << "the base is not the new catalogue";
        std::vector<std::string> kept, others;
        for (const std::string& name : file_names())
            (name.rfind("parts-", 0) == 0 ? kept : others).push_back(name);
        EXPECT_EQ(others, (std::vector<std::string>{"parts.fdb", "parts.fdb.base", "parts.fdb.installed",
                                                    "parts.fdb.lock"}));
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(holds(isql_rows(folder + "/" + kept[0], materials_query), "PE|0")) << "the former copy";
    }
}
