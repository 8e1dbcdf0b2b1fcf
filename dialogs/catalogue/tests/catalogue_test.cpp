// The open rule, the standard notes and new profiles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "kancatalog/catalogue.h"
#include "temp_catalogue.h"
#include "winport/cp1250.h"
#include "winport/ini.h"

using namespace kancatalog;
using kancatalog_test::ScopedEnv;
using kancatalog_test::TempCatalogue;

namespace {

// Records what the dialog frame would show.
struct Notices {
    std::vector<std::string> shown;  // the messages
    std::vector<CatalogueNotice> all;
    OpenFailureNotice notice()
    {
        return [this](const CatalogueNotice& m) {
            shown.push_back(m.message);
            all.push_back(m);
        };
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

// The rule connects at once, so that a file the engine refuses is known
// (and named) when the dialog is made.
TEST(OpenRule, PresentFileIsConnectedWithTheSettings)
{
    TempCatalogue cat;
    Notices n;
    Database db;
    CatalogueSettings s = cat.settings();
    s.password = "sekret";
    ASSERT_TRUE(open_catalogue_database(db, s, n.notice()));
    EXPECT_TRUE(n.shown.empty());
    EXPECT_TRUE(db.connected());
    EXPECT_EQ(db.params().path, cat.path());
    EXPECT_EQ(db.params().user, "SYSDBA");
    EXPECT_EQ(db.params().password, "sekret");
    EXPECT_EQ(db.params().dialect, 1);
    EXPECT_EQ(db.params().charset, "WIN1250");
    Statement q(db, "SELECT jednostka FROM odl ORDER BY id");
    q.execute();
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
        // The catalogue is named, with the system's reason.
        EXPECT_EQ(opened.all[0].kind, CatalogueNotice::Kind::cannot_open);
        EXPECT_EQ(opened.all[0].file, path);
        EXPECT_FALSE(opened.all[0].detail.empty());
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

// Damage the engine finds when it attaches is the open rule's failure,
// naming the file with the engine's text; damage it finds in a query is the
// query's error. Either way no notes come from a damaged file.
TEST(StandardNotes, DamagedFileGivesTheEngineMessage)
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
            EXPECT_TRUE(get_ntk_from_db(cat.settings(), "L", n.notice()).empty());
            ASSERT_EQ(n.all.size(), 1u) << "notes read from a damaged file";
            EXPECT_EQ(n.all[0].kind, CatalogueNotice::Kind::cannot_open);
            EXPECT_EQ(n.all[0].file, cat.path());
            EXPECT_FALSE(n.all[0].detail.empty());
        } catch (const DatabaseError& e) {
            EXPECT_FALSE(std::string(e.what()).empty());
            EXPECT_TRUE(n.shown.empty()) << "one message for one fault";
        }
    }
    // A file that is plainly not a database is named, the engine's text too.
    write_file(cat.path(), std::string(20000, 'x'));
    Notices n;
    EXPECT_TRUE(get_ntk_from_db(cat.settings(), "L", n.notice()).empty());
    ASSERT_EQ(n.all.size(), 1u);
    EXPECT_EQ(n.all[0].file, cat.path());
    EXPECT_NE(n.all[0].detail.find(cat.path()), std::string::npos) << n.all[0].detail;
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

namespace {

// The runtime folder of this test process: the engine keeps the lock
// folder it was first given for the whole process, so it outlives a case.
const std::string& process_runtime_dir()
{
    static const TempCatalogue folder;
    static const std::string run = [] {
        const std::string dir = folder.dir() + "/run";
        std::filesystem::create_directory(dir);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        return dir;
    }();
    return run;
}

// The user's folders: data (the copy) inside the test's own, and the
// process's runtime folder (the lock folder).
struct UserFolders {
    explicit UserFolders(const TempCatalogue& shipped)
        : data(shipped.dir() + "/data"), runtime(process_runtime_dir()),
          data_env("XDG_DATA_HOME", data), runtime_env("XDG_RUNTIME_DIR", runtime)
    {
    }
    std::string copy() const { return data + "/Kantemor/parts.fdb"; }
    std::string data, runtime;
    ScopedEnv data_env, runtime_env;
};

bool has_unit(const ConnectionParams& params, const std::string& unit)
{
    Database db(params);
    db.set_end_action(EndAction::rollback);
    Statement q(db, "SELECT COUNT(*) AS N FROM jednostki WHERE NAZWA=:N");
    q.param("N").set_text(unit);
    q.execute();
    const bool found = q.fetch() && q.as_int("N") > 0;
    q.close();
    return found;
}

void add_unit(const ConnectionParams& params, const std::string& unit)
{
    Database db(params);
    Statement ins(db, "INSERT INTO jednostki (NAZWA) VALUES (:N)");
    ins.param("N").set_text(unit);
    ins.execute();
    db.disconnect();  // commits
}

ConnectionParams file_params(const std::string& path)
{
    CatalogueSettings s;
    s.path = path;
    return connection_params(s);
}

// The files of a folder whose names begin with prefix.
std::vector<std::string> files_starting(const std::string& dir, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0)
            out.push_back(e.path().string());
    }
    return out;
}

} // namespace

// A path in the setting is the file system's bytes: UTF-8 names, names no
// code page 1250 can write, and the code page 1250 bytes of an older
// settings file all reach their file.
TEST(Settings, ANamedCatalogueIsFoundByItsFileSystemName)
{
    TempCatalogue shipped;
    struct Case {
        const char* folder;       // UTF-8, as made on disk
        std::string written;      // the setting's bytes
    };
    const Case cases[] = {
        {"kat-żółw", shipped.dir() + "/kat-żółw/parts.fdb"},
        {"kat-Ωmega", shipped.dir() + "/kat-Ωmega/parts.fdb"},
        {"kat-źdźbło", winport::utf8_to_cp1250(shipped.dir() + "/kat-źdźbło/parts.fdb")},
    };
    const std::string ini = shipped.dir() + "/Kantemor.ini";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string dir = shipped.dir() + "/" + c.folder;
        std::filesystem::create_directory(dir);
        std::filesystem::copy_file(shipped.path(), dir + "/parts.fdb");
        ASSERT_TRUE(winport::IniFile(ini).write_string("KATALOG", "KatalogPlik", c.written));
        const CatalogueSettings s = installed_catalogue_settings(ini, shipped.dir());
        EXPECT_FALSE(s.server);
        EXPECT_TRUE(s.template_path.empty());
        EXPECT_EQ(s.path, dir + "/parts.fdb");
        Database db;
        Notices n;
        ASSERT_TRUE(open_catalogue_database(db, s, n.notice()));
        EXPECT_TRUE(n.shown.empty());
        db.disconnect();
        EXPECT_TRUE(has_unit(db.params(), "mm"));
    }
}

// A file the engine cannot open is named, with the engine's own text.
TEST(OpenRule, AFileTheEngineRefusesIsNamedWithTheEnginesText)
{
    TempCatalogue cat;
    const std::string bad = cat.dir() + "/kat-Ωmega.fdb";
    write_file(bad, std::string(8192, 'x'));
    CatalogueSettings s;
    s.path = bad;
    Database db;
    Notices n;
    EXPECT_FALSE(open_catalogue_database(db, s, n.notice()));
    ASSERT_EQ(n.all.size(), 1u);
    EXPECT_EQ(winport::cp1250_to_utf8(n.all[0].message), "Nie można otworzyć bazy danych");
    EXPECT_EQ(n.all[0].file, bad);
    EXPECT_NE(n.all[0].detail.find("not a valid database"), std::string::npos) << n.all[0].detail;
    EXPECT_FALSE(db.has_path());
    // Not the user's copy: nothing is renamed or made.
    EXPECT_EQ(read_file(bad), std::string(8192, 'x'));
    EXPECT_EQ(files_starting(cat.dir(), "kat-").size(), 1u);
}

TEST(Settings, TheEnginesConnectionFormNamesAServer)
{
    const std::pair<const char*, bool> cases[] = {
        {"serwer:/srv/kantemor/parts.fdb", true},
        {"serwer.biuro.local/3051:/srv/parts.fdb", true},
        {"127.0.0.1/gds_db:/srv/parts.fdb", true},
        {"[::1]/3050:/srv/parts.fdb", true},
        {"inet://serwer/srv/parts.fdb", true},
        {"inet4://10.0.0.2:3051//srv/parts.fdb", true},
        {"/srv/kantemor/parts.fdb", false},
        {"/srv/a:b/parts.fdb", false},
        {"./kat:1/parts.fdb", false},
        {"../kat:1/parts.fdb", false},
        {"~/parts.fdb", false},
        {"C:\\Kantemor\\parts.fdb", false},
        {"parts.fdb", false},
        {"serwer:", false},
        {"serwer/:/srv/parts.fdb", false},
        {"inet://", false},
    };
    for (const auto& [name, server] : cases)
        EXPECT_EQ(is_server_connection(name), server) << name;
}

// A copy the engine refuses is kept aside under a dated name and made again
// from the installed file, and the user is told where the old one is.
TEST(UserCopy, ARefusedCopyIsKeptAsideAndMadeAgain)
{
    struct Damage {
        const char* what;
        std::string (*bytes)(const std::string& good);
    };
    const Damage damages[] = {
        {"overwritten", [](const std::string&) { return std::string(16384, '\x5a'); }},
        {"cut short", [](const std::string& good) { return good.substr(0, good.size() / 3); }},
        {"empty", [](const std::string&) { return std::string(); }},
    };
    TempCatalogue shipped;
    UserFolders user(shipped);
    const CatalogueSettings s = installed_catalogue_settings("", shipped.dir());
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        std::filesystem::remove_all(user.data);
        Database db;
        Notices n;
        ASSERT_TRUE(open_catalogue_database(db, s, n.notice()));
        db.disconnect();
        add_unit(db.params(), "wlasna");
        const std::string damaged = d.bytes(read_file(user.copy()));
        write_file(user.copy(), damaged);

        ASSERT_TRUE(open_catalogue_database(db, s, n.notice()));
        ASSERT_EQ(n.all.size(), 1u);
        const CatalogueNotice& told = n.all[0];
        EXPECT_EQ(told.kind, CatalogueNotice::Kind::copy_damaged);
        EXPECT_EQ(told.message, copy_damaged_message());
        EXPECT_FALSE(told.detail.empty());
        // parts-YYYY-MM-DD-HHMMSS.fdb beside the copy, with the damaged bytes.
        const std::string name = std::filesystem::path(told.file).filename().string();
        EXPECT_EQ(std::filesystem::path(told.file).parent_path(), std::filesystem::path(user.copy()).parent_path());
        ASSERT_EQ(name.size(), std::string("parts-2026-01-02-030405.fdb").size()) << name;
        EXPECT_EQ(name.substr(0, 6), "parts-");
        EXPECT_EQ(name.substr(name.size() - 4), ".fdb");
        EXPECT_EQ(read_file(told.file), damaged);
        db.disconnect();
        // The new copy is the installed catalogue again.
        EXPECT_TRUE(has_unit(db.params(), "mm"));
        EXPECT_FALSE(has_unit(db.params(), "wlasna"));
        // Once made again, it is simply used.
        ASSERT_TRUE(open_catalogue_database(db, s, n.notice()));
        EXPECT_EQ(n.all.size(), 1u);
    }
}

namespace {

// The content's version as the build writes it.
void set_version(const ConnectionParams& params, const std::string& version)
{
    Database db(params);
    Statement up(db, "UPDATE WERSJA_KATALOGU SET WERSJA=:V");
    up.param("V").set_text(version);
    up.execute();
    db.disconnect();  // commits
}

} // namespace

// A newer installed catalogue (another version of its content) reaches the
// user with the user's rows carried into it, the old copy kept aside; the
// same catalogue installed again, or written again with other bytes, is no
// change; a copy of unknown origin is kept.
TEST(UserCopy, ANewerInstalledCatalogueReachesTheUser)
{
    TempCatalogue shipped;
    UserFolders user(shipped);
    const CatalogueSettings s = installed_catalogue_settings("", shipped.dir());
    Database db;
    Notices n;
    ASSERT_TRUE(open_catalogue_database(db, s, n.notice()));
    db.disconnect();
    add_unit(db.params(), "wlasna");
    // Installs the catalogue again, with a unit more unless none is named
    // and with another version when one is named, and opens the user's
    // catalogue.
    auto install_and_open = [&](const char* unit, const char* version) {
        if (unit)
            add_unit(file_params(shipped.path()), unit);
        if (version)
            set_version(file_params(shipped.path()), version);
        std::filesystem::last_write_time(shipped.path(), std::filesystem::last_write_time(shipped.path()) +
                                                             std::chrono::seconds(10));
        ASSERT_TRUE(open_catalogue_database(db, s, n.notice()));
        db.disconnect();
    };

    // The same file installed again (written later, same bytes).
    install_and_open(nullptr, nullptr);
    EXPECT_TRUE(n.all.empty());
    EXPECT_TRUE(has_unit(db.params(), "wlasna"));
    // Other bytes, the same version: not a newer catalogue.
    install_and_open("inna", nullptr);
    EXPECT_TRUE(n.all.empty());
    EXPECT_TRUE(has_unit(db.params(), "wlasna"));
    EXPECT_FALSE(has_unit(db.params(), "inna"));

    // A newer catalogue: the new copy has its rows and the user's; the
    // former copy is kept aside as it was.
    install_and_open("nowa", "2");
    ASSERT_EQ(n.all.size(), 1u);
    EXPECT_EQ(n.all[0].kind, CatalogueNotice::Kind::copy_outdated);
    EXPECT_EQ(n.all[0].message, copy_outdated_message());
    EXPECT_NE(n.all[0].detail.find("jednostki: dodane 1 (wlasna)"), std::string::npos) << n.all[0].detail;
    EXPECT_TRUE(has_unit(db.params(), "nowa"));
    EXPECT_TRUE(has_unit(db.params(), "inna"));
    EXPECT_TRUE(has_unit(db.params(), "wlasna"));
    EXPECT_TRUE(has_unit(file_params(n.all[0].file), "wlasna"));
    EXPECT_FALSE(has_unit(file_params(n.all[0].file), "nowa"));
    // Once renewed, it is simply used.
    install_and_open(nullptr, nullptr);
    EXPECT_EQ(n.all.size(), 1u);

    // A copy that does not say what it was made from is kept, and from
    // then on compared with the file installed now.
    add_unit(db.params(), "wlasna2");
    std::filesystem::remove(user.copy() + ".installed");
    install_and_open("nowsza", "3");
    EXPECT_EQ(n.all.size(), 1u);
    EXPECT_TRUE(has_unit(db.params(), "wlasna2"));
    EXPECT_FALSE(has_unit(db.params(), "nowsza"));
    EXPECT_TRUE(std::filesystem::exists(user.copy() + ".installed"));
    install_and_open("najnowsza", "4");
    ASSERT_EQ(n.all.size(), 2u);
    EXPECT_EQ(n.all[1].kind, CatalogueNotice::Kind::copy_outdated);
    EXPECT_TRUE(has_unit(db.params(), "najnowsza"));
    EXPECT_TRUE(has_unit(db.params(), "wlasna"));
    EXPECT_TRUE(has_unit(db.params(), "wlasna2"));
}

// A catalogue made read-only (as an office may hand one out) is read by the
// dialogs that only read; a dialog that writes is told so and still reads.
TEST(OpenRule, AReadOnlyCatalogueIsReadAndAWriterIsTold)
{
    TempCatalogue cat;
    const std::string gfix = "FIREBIRD_LOCK='" + cat.dir() + "' '" KAN_GFIX "' -mode read_only -user SYSDBA '" +
                             cat.path() + "' >'" + cat.dir() + "/gfix.txt' 2>&1";
    ASSERT_EQ(std::system(gfix.c_str()), 0) << read_file(cat.dir() + "/gfix.txt");
    for (const CatalogueUse use : {CatalogueUse::read, CatalogueUse::write}) {
        SCOPED_TRACE(use == CatalogueUse::read ? "reader" : "writer");
        Database db;
        Notices n;
        ASSERT_TRUE(open_catalogue_database(db, cat.settings(), n.notice(), use));
        Statement q(db, "SELECT COUNT(*) FROM odl");
        q.execute();
        ASSERT_TRUE(q.fetch());
        EXPECT_EQ(q.as_int(size_t{0}), 5);
        q.close();
        if (use == CatalogueUse::read) {
            EXPECT_TRUE(n.all.empty());
            continue;
        }
        ASSERT_EQ(n.all.size(), 1u);
        EXPECT_EQ(n.all[0].kind, CatalogueNotice::Kind::read_only);
        EXPECT_EQ(n.all[0].message, read_only_message());
        EXPECT_EQ(n.all[0].file, cat.path());
        Statement ins(db, "INSERT INTO jednostki (NAZWA) VALUES ('x')");
        EXPECT_THROW(ins.execute(), DatabaseError);
    }
    // Standard notes only read.
    Notices n;
    EXPECT_EQ(get_ntk_from_db(cat.settings(), "L", n.notice()).size(), 3u);
    EXPECT_TRUE(n.all.empty());
}
