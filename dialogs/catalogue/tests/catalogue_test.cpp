// The open rule, the standard notes and new profiles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kancatalog/catalogue.h"
#include "temp_catalogue.h"
#include "winport/cp1250.h"
#include "winport/ini.h"

using namespace kancatalog;
using kancatalog_test::TempCatalogue;

namespace {

// Records what the dialog frame would show.
struct Notices {
    std::vector<std::string> shown;
    OpenFailureNotice notice()
    {
        return [this](const std::string& m) { shown.push_back(m); };
    }
};

std::vector<std::string> names_of(const std::vector<StandardNote>& notes)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].kind, static_cast<int>(i) + 1) << "kinds follow reading order";
        out.push_back(winport::cp1250_to_utf8(notes[i].name));
    }
    return out;
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

} // namespace

TEST(OpenRule, PresentFileSetsTheConnectionWithoutConnecting)
{
    TempCatalogue cat;
    Notices n;
    Database db;
    CatalogueSettings s = cat.settings();
    s.password = "sekret";
    ASSERT_TRUE(open_catalogue_database(db, s, n.notice()));
    EXPECT_TRUE(n.shown.empty());
    EXPECT_FALSE(db.connected());
    EXPECT_EQ(db.params().path, cat.path());
    EXPECT_EQ(db.params().user, "SYSDBA");
    EXPECT_EQ(db.params().password, "sekret");
    EXPECT_EQ(db.params().dialect, 1);
    EXPECT_EQ(db.params().charset, "WIN1250");
    Statement q(db, "SELECT jednostka FROM odl ORDER BY id");
    q.execute();
    EXPECT_TRUE(db.connected());
    EXPECT_TRUE(q.fetch());
}

TEST(OpenRule, MissingOrUnreadableFileIsReportedOnceAndGivesNoNotes)
{
    TempCatalogue cat;
    const std::string folder_in_its_place = cat.dir() + "/folder.fdb";
    std::filesystem::create_directory(folder_in_its_place);
    const std::string paths[] = {cat.dir() + "/missing.fdb", folder_in_its_place, ""};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        CatalogueSettings s;
        s.path = path;

        Notices opened;
        Database db(cat.params());  // a dialog's connection, set up before
        EXPECT_FALSE(open_catalogue_database(db, s, opened.notice()));
        ASSERT_EQ(opened.shown.size(), 1u);
        EXPECT_EQ(winport::cp1250_to_utf8(opened.shown[0]), "Nie można otworzyć bazy danych");
        EXPECT_FALSE(db.has_path()) << "the dialog works without data";
        Statement q(db, "SELECT 1 FROM RDB$DATABASE");
        EXPECT_THROW(q.execute(), DatabaseError);

        Notices queried;
        EXPECT_TRUE(get_ntk_from_db(s, "L", queried.notice()).empty());
        EXPECT_EQ(queried.shown.size(), 1u);

        // Without a notice to call the rule still just fails.
        EXPECT_FALSE(open_catalogue_database(db, s, nullptr));
    }
}

TEST(StandardNotes, TypeCodesFindTheirNotesInStoredOrder)
{
    TempCatalogue cat;
    struct NotesCase {
        const char* code;
        std::vector<std::string> names;
    };
    const NotesCase cases[] = {
        {"L", {"materiał", "przekrój", "sposób montażu"}},
        {"l", {"materiał", "przekrój", "sposób montażu"}},
        {"RF", {"pokrycie dachu", "kąt nachylenia", "ocieplenie"}},
        {"Pop_Pow", {"kategoria gruntu", "rodzaj przekroju"}},
        {"3D", {"materiał", "klasa betonu", "zbrojenie"}},
        {"STUD", {"materiał studni", "średnica studni", "rodzaj włazu"}},
        {"NTK", {}},
        {"", {}},
        {"l' OR '1'='1", {}},
    };
    for (const NotesCase& c : cases) {
        SCOPED_TRACE(c.code);
        Notices n;
        EXPECT_EQ(names_of(get_ntk_from_db(cat.settings(), c.code, n.notice())), c.names);
        EXPECT_TRUE(n.shown.empty());
    }
}

TEST(StandardNotes, NamesAreTrimmedAndEmptyNotesKept)
{
    TempCatalogue cat;
    {
        Database db(cat.params());
        Statement ins(db, "INSERT INTO param_dod (typ_sds, note) VALUES (:t, :n)");
        const char* notes[] = {"  z blankami  ", "\t\r\nsterujące\x01", "", "   "};
        for (const char* note : notes) {
            ins.param("t").set_text("test");
            ins.param("n").set_text(winport::utf8_to_cp1250(note));
            ins.execute();
        }
        ins.param("t").set_text("test");
        ins.param("n").set_null();
        ins.execute();
        // Keys only fold A to Z: a Polish capital stays as it is.
        ins.param("t").set_text(winport::utf8_to_cp1250("Ż"));
        ins.param("n").set_text("x");
        ins.execute();
    }
    Notices n;
    EXPECT_EQ(names_of(get_ntk_from_db(cat.settings(), "TEST", n.notice())),
              (std::vector<std::string>{"z blankami", "sterujące", "", "", ""}));
    EXPECT_EQ(names_of(get_ntk_from_db(cat.settings(), winport::utf8_to_cp1250("Ż"),
                                       n.notice())),
              (std::vector<std::string>{"x"}));
    EXPECT_EQ(notes_key(winport::utf8_to_cp1250("ŻAbc_3D")), winport::utf8_to_cp1250("Żabc_3d"));
    EXPECT_TRUE(n.shown.empty());
}

TEST(StandardNotes, DamagedFileRaisesTheEngineMessage)
{
    TempCatalogue cat;
    const std::string good = read_file(cat.path());
    struct DamageCase {
        const char* name;
        std::string bytes;
    };
    // Every 97th byte flipped from an offset on: the header, the page
    // inventory, records and indexes in turn.
    auto scrambled_from = [&](size_t start) {
        std::string b = good;
        for (size_t i = start; i < b.size(); i += 97)
            b[i] = static_cast<char>(b[i] ^ 0x5A);
        return b;
    };
    const DamageCase cases[] = {
        {"text", "not a database\n"},
        {"empty", ""},
        {"truncated", good.substr(0, 16384)},
        {"header only", good.substr(0, 8192)},
        {"overwritten header", std::string(1024, '\x7F') + good.substr(1024)},
        {"scrambled", scrambled_from(0)},
        {"scrambled after the header", scrambled_from(8192)},
        {"scrambled pages", scrambled_from(16384)},
        {"scrambled second half", scrambled_from(good.size() / 4)},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(cat.path(), c.bytes);
        Notices n;
        try {
            get_ntk_from_db(cat.settings(), "L", n.notice());
            ADD_FAILURE() << "notes read from a damaged file";
        } catch (const DatabaseError& e) {
            EXPECT_FALSE(std::string(e.what()).empty());
        }
        EXPECT_TRUE(n.shown.empty()) << "a file that exists is not the open rule's failure";
    }
    // A file that is plainly not a database names the file in the message.
    write_file(cat.path(), std::string(20000, 'x'));
    try {
        get_ntk_from_db(cat.settings(), "L", nullptr);
        FAIL() << "read notes from a file of x";
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find(cat.path()), std::string::npos) << e.what();
    }
}

TEST(Profiles, InsertedProfileHasItsNumberInIdAndId2)
{
    TempCatalogue cat;
    std::vector<std::int32_t> numbers;
    {
        Database db(cat.params());
        db.start();
        const std::int64_t before = db.generator("GEN_AAA", 0);
        for (int i = 0; i < 3; ++i) {
            ProfileRow row{"K" + std::to_string(i), winport::utf8_to_cp1250("Ściana działowa"),
                           "m2", 12.5 + i, 3};
            numbers.push_back(insert_profile(db, row));
        }
        EXPECT_EQ(numbers[0], before + 1);
        EXPECT_EQ(db.generator("GEN_AAA", 0), numbers.back());
        db.commit();
    }
    Database db(cat.params());
    Statement q(db, "SELECT * FROM PROFILES ORDER BY ID");
    q.execute();
    for (size_t i = 0; i < numbers.size(); ++i) {
        ASSERT_TRUE(q.fetch());
        EXPECT_EQ(q.as_int("ID"), numbers[i]);
        EXPECT_EQ(q.as_int("ID2"), numbers[i]);
        EXPECT_EQ(q.as_int("WERSJA"), 1);
        EXPECT_EQ(q.as_int("OWN"), 1);
        EXPECT_EQ(q.as_text("KOD"), "K" + std::to_string(i));
        EXPECT_EQ(winport::cp1250_to_utf8(q.as_text("OPIS")), "Ściana działowa");
        EXPECT_EQ(q.as_text("JEDNOSTKA"), "m2");
        EXPECT_EQ(q.as_double("CENA"), 12.5 + static_cast<double>(i));
        EXPECT_EQ(q.as_double("WARTOSC"), 3.0);
        EXPECT_TRUE(q.is_null("OBRAZ"));
    }
    EXPECT_FALSE(q.fetch());
}

TEST(Profiles, TooLongCodeIsRefusedAndStoresNothing)
{
    TempCatalogue cat;
    Database db(cat.params());
    ProfileRow row{std::string(30, 'K'), "", "m", 0, 0};
    EXPECT_THROW(insert_profile(db, row), DatabaseError);
    Statement q(db, "SELECT COUNT(*) AS N FROM PROFILES");
    q.execute();
    ASSERT_TRUE(q.fetch());
    EXPECT_EQ(q.as_int("N"), 0);
}

TEST(Settings, PasswordComesFromTheSettingsFileWithTheBuiltInDefault)
{
    TempCatalogue cat;
    const std::string ini = cat.dir() + "/Kantemor.ini";
    EXPECT_EQ(catalogue_password(""), "masterkey");
    EXPECT_EQ(catalogue_password(ini), "masterkey");  // no file yet
    winport::IniFile f(ini);
    ASSERT_TRUE(f.write_string("HELLO", "autohide", "1"));
    EXPECT_EQ(catalogue_password(ini), "masterkey");  // file without the key
    ASSERT_TRUE(f.write_string("KATALOG", "KatalogHaslo", "tajne;haslo"));
    EXPECT_EQ(catalogue_password(ini), "tajne;haslo");
    const CatalogueSettings s = catalogue_settings(ini);
    EXPECT_EQ(s.password, "tajne;haslo");
    EXPECT_EQ(s.path, default_catalogue_path());
    EXPECT_EQ(std::filesystem::path(s.path).filename(), "parts.fdb");
    EXPECT_EQ(std::filesystem::path(s.path).parent_path().filename(), "Kantemor");
    // The embedded engine takes any password.
    CatalogueSettings here = cat.settings();
    here.password = s.password;
    Notices n;
    EXPECT_EQ(get_ntk_from_db(here, "L", n.notice()).size(), 3u);
}

// The installed file is a template: each user opens a copy of their own in
// the data folder, made on first use and kept, unless a setting names a
// file of its own.
TEST(Settings, TheUsersOwnCopyIsMadeOnFirstUseAndASettingMayNameAnotherFile)
{
    TempCatalogue shipped;
    const std::string data = shipped.dir() + "/data";
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const std::string ini = shipped.dir() + "/Kantemor.ini";

    const CatalogueSettings s = installed_catalogue_settings(ini, shipped.dir());
    EXPECT_EQ(s.template_path, shipped.path());
    EXPECT_EQ(s.path, data + "/Kantemor/parts.fdb");
    EXPECT_FALSE(std::filesystem::exists(s.path));
    Database db;
    Notices n;
    ASSERT_TRUE(open_catalogue_database(db, s, n.notice()));
    EXPECT_TRUE(n.shown.empty());
    Statement ins(db, "INSERT INTO jednostki (NAZWA) VALUES (:N)");
    ins.param("N").set_text("wlasna");
    ins.execute();
    db.disconnect();  // commits
    EXPECT_EQ(std::filesystem::status(s.path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Made once: the row stays, the template is unchanged.
    ASSERT_TRUE(open_catalogue_database(db, s, n.notice()));
    Statement count(db, "SELECT COUNT(*) AS N FROM jednostki WHERE NAZWA=:N");
    count.param("N").set_text("wlasna");
    count.execute();
    ASSERT_TRUE(count.fetch());
    EXPECT_EQ(count.as_int("N"), 1);
    count.close();
    db.disconnect();
    EXPECT_EQ(std::filesystem::file_size(shipped.path()), std::filesystem::file_size(kancatalog_test::installed_catalogue()));

    // Without XDG_DATA_HOME the folder lies below the home folder.
    ::unsetenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    EXPECT_EQ(user_data_dir(), std::string(home ? home : "/") + "/.local/share/Kantemor");

    winport::IniFile(ini).write_string("KATALOG", "KatalogPlik", "/nowhere/inny.fdb");
    const CatalogueSettings named = installed_catalogue_settings(ini, shipped.dir());
    EXPECT_EQ(named.path, "/nowhere/inny.fdb");
    EXPECT_TRUE(named.template_path.empty());
    EXPECT_FALSE(open_catalogue_database(db, named, n.notice()));
    EXPECT_EQ(n.shown.size(), 1u);
    if (old)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
}
