// Where a local catalogue cannot be opened as it stands: a path with a ":"
// in a folder's name, and a user's own copy without a folder of the user's
// for the engine's locks. Each is told with what stands in the way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kancatalog/catalogue.h"
#include "temp_catalogue.h"
#include "winport/ini.h"

using namespace kancatalog;
using kancatalog_test::TempCatalogue;

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

} // namespace

// A path that begins with "/" is a file, never a server, whatever ":" it
// holds; the engine reads any ":" as a server's name and cannot open it, and
// the user is told which folder's name does it.
TEST(CataloguePath, AColonInAFolderNameIsAFileAndIsToldAsTheCause)
{
    TempCatalogue office;
    const std::string folder = office.dir() + "/kat:2024";
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/parts.fdb";
    std::filesystem::copy_file(office.path(), path);
    const std::string ini = office.dir() + "/Kantemor.ini";
    ASSERT_TRUE(winport::IniFile(ini).write_string("KATALOG", "KatalogPlik", path));
    const CatalogueSettings settings = installed_catalogue_settings(ini, "/nowhere");
    EXPECT_FALSE(settings.server);
    EXPECT_EQ(settings.path, path);
    EXPECT_FALSE(is_server_connection(path));

    std::vector<CatalogueNotice> told;
    Database db;
    EXPECT_FALSE(open_catalogue_database(
        db, settings, [&](const CatalogueNotice& n) { told.push_back(n); }, CatalogueUse::read));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, CatalogueNotice::Kind::cannot_open);
    EXPECT_EQ(told[0].file, path);
    EXPECT_EQ(told[0].detail, colon_path_detail(path));
    EXPECT_NE(told[0].detail.find("(" + folder + ")"), std::string::npos) << told[0].detail;
    EXPECT_FALSE(db.has_path());
}

// With no runtime folder and no cache folder, the last place for the lock
// folder is "Kantemor-<uid>" in the shared temporary folder, where another
// user may plant a link: the open rule says that no folder of the user's
// own can be had and names the link, and nothing is made through it (the
// engine would otherwise fall back to the machine's shared lock folder).
TEST(CataloguePath, ALinkPlantedAtTheLastLockFolderIsNamed)
{
    TempCatalogue shipped;
    const std::string home = shipped.dir() + "/home", tmp = shipped.dir() + "/tmp",
                      elsewhere = shipped.dir() + "/elsewhere";
    for (const std::string& d : {home, tmp, elsewhere})
        std::filesystem::create_directory(d);
    ::chmod(tmp.c_str(), 01777);
    const std::string planted = tmp + "/Kantemor-" + std::to_string(::geteuid());
    ASSERT_EQ(::symlink(elsewhere.c_str(), planted.c_str()), 0);
    // The cache folder cannot be made below a file.
    std::ofstream(home + "/file").put('\n');
    const std::string out = shipped.dir() + "/out";
    const std::string cmd = "cd / && env -i PATH=/usr/bin:/bin HOME='" + home + "' XDG_DATA_HOME='" + home +
                            "/data' XDG_CACHE_HOME='" + home + "/file/cache' TMPDIR='" + tmp + "' '" KAN_OPEN_PROBE
                            "' '" + shipped.dir() + "' '' - - >'" + out + "' 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << read_file(out);
    const std::string said = read_file(out);
    EXPECT_NE(said.find("notice 0 " + home + "/data/Kantemor/parts.fdb\n"), std::string::npos) << said;
    EXPECT_NE(said.find("detail " + no_private_folder_detail(planted + " jest dowiązaniem symbolicznym") + "\n"),
              std::string::npos)
        << said;
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << "nothing was made through the link";

    // In the session's language: through the translation the dialog
    // library sets, the reason as well as the sentence around it.
    const kancatalog_test::ScopedEnv no_runtime("XDG_RUNTIME_DIR", "");
    const kancatalog_test::ScopedEnv cache("XDG_CACHE_HOME", home + "/file/cache");
    const kancatalog_test::ScopedEnv temp("TMPDIR", tmp);
    use_text_translation([](const char* text) {
        const std::string t = text;
        return t == "%1 jest dowiązaniem symbolicznym" ? std::string("%1 is a symbolic link")
               : t.rfind("Nie ma folderu", 0) == 0     ? std::string("No folder of the user's own:")
                                                       : t;
    });
    std::string refusal;
    EXPECT_EQ(user_lock_dir(&refusal), "");
    EXPECT_EQ(refusal, planted + " is a symbolic link");
    EXPECT_EQ(no_private_folder_detail(refusal), "No folder of the user's own: " + refusal);
    use_text_translation(nullptr);
}
