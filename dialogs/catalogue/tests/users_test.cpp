// The catalogue for several users of one machine and of an office: each
// opens a copy of their own with a lock folder of their own, and a catalogue
// on a Firebird server is shared through the server. Each user is a probe
// process of its own; when the tests run as root the second one runs as
// "nobody", so that the users really differ.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fb_server.h"
#include "kancatalog/catalogue.h"
#include "temp_catalogue.h"
#include "winport/ini.h"

using namespace kancatalog;
using kancatalog_test::FirebirdServer;
using kancatalog_test::TempCatalogue;

namespace {

constexpr unsigned nobody = 65534;

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool as_root() { return ::geteuid() == 0; }

// One user of the machine: a home folder of theirs below the test's folder
// (data and runtime folders), and a probe run in it.
struct User {
    User(const std::string& base, const std::string& name, bool other)
        : home(base + "/" + name), other(other && as_root())
    {
        std::filesystem::create_directories(home + "/run");
        std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
        if (this->other) {
            for (const std::string& p : {home, home + "/run"})
                EXPECT_EQ(::chown(p.c_str(), nobody, nobody), 0);
        }
    }

    // Starts the probe in the background; its output goes to home/out, and
    // its status to home/out.rc once whole (written aside, then renamed).
    void start(const std::string& shipped, const std::string& ini, const std::string& unit,
               const std::string& go) const
    {
        const std::string as = other ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
        const std::string cmd = "cd / && env -i PATH=/usr/bin:/bin HOME='" + home + "' XDG_DATA_HOME='" + home +
                                "/data' XDG_RUNTIME_DIR='" + home + "/run' " + as + "'" KAN_OPEN_PROBE "' '" +
                                shipped + "' '" + ini + "' '" + unit + "' '" + go + "' >'" + out() +
                                "' 2>&1; echo $? >'" + out() + ".rc.new'; mv '" + out() + ".rc.new' '" + out() + ".rc'";
        ASSERT_EQ(std::system(("(" + cmd + ") &").c_str()), 0);
    }
    std::string out() const { return home + "/out"; }
    std::string output() const { return read_file(out()); }

    // Waits until the probe prints the text or ends.
    bool waits_for(const std::string& text) const
    {
        for (int i = 0; i < 3000; ++i) {
            if (output().find(text) != std::string::npos)
                return true;
            if (std::filesystem::exists(out() + ".rc"))
                return output().find(text) != std::string::npos;
            ::usleep(10000);
        }
        return false;
    }
    std::string status() const
    {
        for (int i = 0; i < 3000 && !std::filesystem::exists(out() + ".rc"); ++i)
            ::usleep(10000);
        return read_file(out() + ".rc");
    }

    std::string home;
    bool other;
};

// Lets everyone through the test's folder and read the installed file.
void open_to_others(const TempCatalogue& cat)
{
    std::filesystem::permissions(cat.dir(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                std::filesystem::perms::group_exec |
                                                std::filesystem::perms::others_read |
                                                std::filesystem::perms::others_exec);
    std::filesystem::permissions(cat.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                                 std::filesystem::perms::group_read |
                                                 std::filesystem::perms::others_read);
}

std::vector<std::string> units_at(const ConnectionParams& params)
{
    Database db(params);
    db.set_end_action(EndAction::rollback);
    Statement q(db, "SELECT NAZWA FROM jednostki WHERE NAZWA STARTING WITH 'kto-' ORDER BY NAZWA");
    q.execute();
    std::vector<std::string> out;
    while (q.fetch())
        out.push_back(q.as_text(size_t{0}));
    return out;
}

} // namespace

// Two users at once, each in their own transaction on their own copy; each
// engine keeps its locks in a folder that only its user can enter.
TEST(CatalogueUsers, EachUserOpensTheirOwnCopyWithTheirOwnLockFolder)
{
    TempCatalogue shipped;
    open_to_others(shipped);
    const User first(shipped.dir(), "pierwszy", false), second(shipped.dir(), "drugi", true);
    const std::string go = shipped.dir() + "/go";
    first.start(shipped.dir(), "", "kto-pierwszy", go);
    second.start(shipped.dir(), "", "kto-drugi", go);
    ASSERT_TRUE(first.waits_for("ready\n")) << first.output();
    ASSERT_TRUE(second.waits_for("ready\n")) << second.output();
    // The copy's locks in a folder of the probe's own process ("<pid>-<start
    // time>") below the user's folder, while it runs.
    std::vector<std::string> own_folders;
    for (const User* u : {&first, &second}) {
        SCOPED_TRACE(u->home);
        const std::string lock = u->home + "/run/Kantemor/engine-locks";
        const std::string out = u->output();
        const std::string named = "lock " + lock + "/";
        const size_t at = out.find(named);
        ASSERT_NE(at, std::string::npos) << out;
        const std::string own = out.substr(at + named.size(), out.find('\n', at) - at - named.size());
        EXPECT_EQ(own.find_first_not_of("0123456789-"), std::string::npos) << own;
        EXPECT_EQ(std::count(own.begin(), own.end(), '-'), 1) << own;
        for (const std::string& dir : {lock, lock + "/" + own}) {
            struct stat st {};
            ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
            EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
            EXPECT_EQ(st.st_uid, u->other ? nobody : ::geteuid()) << dir;
        }
        bool engine_files = false;
        for (const auto& entry : std::filesystem::directory_iterator(lock + "/" + own))
            engine_files = engine_files || entry.path().filename().string().rfind("fb", 0) == 0;
        EXPECT_TRUE(engine_files) << "the engine kept no locks in " << lock << "/" << own;
        own_folders.push_back(lock + "/" + own);
    }
    std::ofstream(go).put('\n');
    EXPECT_EQ(first.status(), "0\n") << first.output();
    EXPECT_EQ(second.status(), "0\n") << second.output();

    for (const User* u : {&first, &second})
        EXPECT_EQ(u->output().find("notice"), std::string::npos) << u->output();
    for (const std::string& own : own_folders)
        EXPECT_FALSE(std::filesystem::exists(own)) << own << " left behind by its ended process";
    // Each user's row is in that user's copy alone.
    EXPECT_EQ(units_at(connection_params(CatalogueSettings{first.home + "/data/Kantemor/parts.fdb"})),
              (std::vector<std::string>{"kto-pierwszy"}));
    EXPECT_EQ(units_at(connection_params(CatalogueSettings{second.home + "/data/Kantemor/parts.fdb"})),
              (std::vector<std::string>{"kto-drugi"}));
}

// An office's catalogue on a Firebird server: two users write through it at
// once (one in each of the engine's two connection forms); a wrong password
// is named with the server's own text.
TEST(CatalogueServer, TwoUsersWriteThroughTheServerAtOnce)
{
    FirebirdServer server;
    if (!server.failure().empty())
        GTEST_SKIP() << server.failure();
    TempCatalogue office;
    open_to_others(office);
    const std::string forms[] = {
        server.connection(office.path()),
        "inet://127.0.0.1:" + std::to_string(server.port()) + "/" + office.path(),
    };
    const User first(office.dir(), "pierwszy", false), second(office.dir(), "drugi", true);
    const User* users[] = {&first, &second};
    const std::string go = office.dir() + "/go";
    for (int i = 0; i < 2; ++i) {
        const std::string ini = users[i]->home + "/Kantemor.ini";
        winport::IniFile f(ini);
        ASSERT_TRUE(f.write_string("KATALOG", "KatalogPlik", forms[i]));
        ASSERT_TRUE(f.write_string("KATALOG", "KatalogHaslo", server.password()));
        ::chmod(ini.c_str(), 0644);
        const CatalogueSettings s = installed_catalogue_settings(ini, office.dir());
        EXPECT_TRUE(s.server) << forms[i];
        EXPECT_EQ(s.path, forms[i]);
        users[i]->start("/nowhere", ini, i == 0 ? "kto-pierwszy" : "kto-drugi", go);
    }
    ASSERT_TRUE(first.waits_for("ready\n")) << first.output();
    ASSERT_TRUE(second.waits_for("ready\n")) << second.output();
    std::ofstream(go).put('\n');
    EXPECT_EQ(first.status(), "0\n") << first.output();
    EXPECT_EQ(second.status(), "0\n") << second.output();
    EXPECT_EQ(first.output().find("notice"), std::string::npos) << first.output();
    // Both rows went to the one file on the server; neither user made a copy.
    CatalogueSettings through;
    through.path = forms[0];
    through.server = true;
    through.password = server.password();
    EXPECT_EQ(units_at(connection_params(through)), (std::vector<std::string>{"kto-drugi", "kto-pierwszy"}));
    EXPECT_FALSE(std::filesystem::exists(first.home + "/data"));

    // A wrong password: the catalogue is named, the server's text follows.
    const std::string ini = first.home + "/zle.ini";
    winport::IniFile(ini).write_string("KATALOG", "KatalogPlik", forms[0]);
    winport::IniFile(ini).write_string("KATALOG", "KatalogHaslo", "zle-haslo");
    const User third(office.dir(), "trzeci", false);
    third.start("/nowhere", ini, "kto-trzeci", "-");
    EXPECT_EQ(third.status(), "1\n") << third.output();
    EXPECT_NE(third.output().find("notice 0 " + forms[0] + "\n"), std::string::npos) << third.output();
    EXPECT_NE(third.output().find("password"), std::string::npos) << third.output();
}

// A catalogue file the user cannot write: the dialogs that only read read
// it (through a copy of the user's own), a dialog that writes is told that
// it is read-only, and the file stays as it is.
TEST(CatalogueUsers, AFileTheUserCannotWriteIsReadAndAWriterIsTold)
{
    if (!as_root())
        GTEST_SKIP() << "a file this user cannot write needs another user: the tests run as root";
    TempCatalogue office;
    open_to_others(office);
    const User reader(office.dir(), "czytelnik", true);
    const std::string ini = office.dir() + "/Kantemor.ini";
    ASSERT_TRUE(winport::IniFile(ini).write_string("KATALOG", "KatalogPlik", office.path()));
    ::chmod(ini.c_str(), 0644);
    Database db(connection_params(CatalogueSettings{office.path()}));
    Statement count(db, "SELECT COUNT(*) FROM jednostki");
    count.execute();
    ASSERT_TRUE(count.fetch());
    const std::string units = "units " + std::to_string(count.as_int(size_t{0})) + "\n";
    count.close();
    db.disconnect();
    const std::string shipped = read_file(office.path());

    reader.start("/nowhere", ini, "-", "-");
    EXPECT_EQ(reader.status(), "0\n") << reader.output();
    EXPECT_NE(reader.output().find(units), std::string::npos) << reader.output();
    EXPECT_EQ(reader.output().find("notice"), std::string::npos) << reader.output();

    const User writer(office.dir(), "piszacy", true);
    writer.start("/nowhere", ini, "kto-piszacy", "-");
    EXPECT_EQ(writer.status(), "1\n") << writer.output();
    EXPECT_NE(writer.output().find("notice 3 " + office.path() + "\n"), std::string::npos) << writer.output();
    EXPECT_NE(writer.output().find("error "), std::string::npos) << writer.output();
    EXPECT_EQ(read_file(office.path()), shipped);
    EXPECT_TRUE(units_at(connection_params(CatalogueSettings{office.path()})).empty());
}
