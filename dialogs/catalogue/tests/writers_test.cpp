// Hosts of one user that come and go, several side by side, each adding
// pipe materials to the user's copy in a few short runs and ending, while
// the copy is made, renewed by a catalogue built again and by a newer one:
// every row a host was told it committed is in the user's catalogue
// afterwards, once, read by isql-fb. And the same for the layer alone on one
// file: processes that attach three times and end lose no committed row.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "catalogue_tools.h"
#include "temp_catalogue.h"
#include "winport/paths.h"

using kancatalog_test::TempCatalogue;
using kancatalog_test::quoted;
using kancatalog_test::text_lines;

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Loops side by side, each running the probe `runs` times one after another
// (run i of loop l gets the name "L<l>-<i>" as its last argument); returns
// when every loop has ended. Loop l's output is "<dir>/loop.<l>".
class WriterLoops {
public:
    WriterLoops(std::string dir, int loops, int runs) : dir_(std::move(dir)), loops_(loops), runs_(runs) {}

    void run(const std::string& env, const std::string& probe_before_name, const std::string& after_name)
    {
        std::string cmd = "(";
        for (int l = 1; l <= loops_; ++l)
            cmd += " ( for i in $(seq 1 " + std::to_string(runs_) + "); do " + env + " " + probe_before_name +
                   " L" + std::to_string(l) + "-$i " + after_name + " || echo \"run $i ended with $?\"; done >" +
                   quoted(log(l)) + " 2>" + quoted(log(l) + ".err") + " ) &";
        cmd += " wait )";
        const int rc = std::system(cmd.c_str());
        EXPECT_EQ(rc, 0) << cmd;
        ended_ = true;
    }

    std::string log(int loop) const { return dir_ + "/loop." + std::to_string(loop); }
    bool ended() const { return ended_; }

    // Lines beginning "committed " in every loop's output so far.
    int committed_so_far() const
    {
        int n = 0;
        for (int l = 1; l <= loops_; ++l)
            for (const std::string& line : text_lines(read_file(log(l))))
                n += line.rfind("committed ", 0) == 0;
        return n;
    }

    // Waits until the loops have committed at least n rows, or ended.
    void wait_for_rows(int n) const
    {
        while (!ended_ && committed_so_far() < n)
            ::usleep(20000);
    }

    // What the loops were told: committed names (with how often each was
    // told), and every other line besides notices (errors shown, runs that
    // failed). What the runs wrote to their error output comes with it.
    struct Told {
        std::map<std::string, int> committed;
        int notices = 0, held = 0;
        std::vector<std::string> errors;
        std::string error_output;
    };
    Told told() const
    {
        Told t;
        for (int l = 1; l <= loops_; ++l) {
            for (const std::string& line : text_lines(read_file(log(l)))) {
                if (line.rfind("committed ", 0) == 0)
                    ++t.committed[line.substr(10)];
                else if (line.rfind("notice ", 0) == 0)
                    ++t.notices;
                else if (line.rfind("held ", 0) == 0)
                    ++t.held;  // told, nothing stored: the wait's bound on a busy machine
                else
                    t.errors.push_back(line);
            }
            t.error_output += read_file(log(l) + ".err");
        }
        return t;
    }

private:
    std::string dir_;
    int loops_, runs_;
    std::atomic<bool> ended_{false};
};

// The pipe materials of the user's rows in a catalogue, read by isql-fb,
// each with how often it is there.
std::map<std::string, int> stored_user_materials(const std::string& db)
{
    std::map<std::string, int> stored;
    for (const std::string& name :
         kancatalog_test::isql_rows(db, "SELECT TRIM(RODZAJ) FROM RODZAJ_RURY WHERE WBUDOWANY = 0"))
        ++stored[name];
    return stored;
}

// The folder for the case's files: a memory file system when the machine
// has one (as a user's runtime folder is, and as data folders may be),
// where the engine's pages meet most quickly; else the temporary folder.
std::string memory_folder()
{
    std::error_code ec;
    return std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                                                              : winport::temp_dir();
}

// Every committed row is stored once, and nothing else of the user's.
void expect_every_committed_row_stored_once(const WriterLoops::Told& told, const std::map<std::string, int>& stored)
{
    std::vector<std::string> lost;
    for (const auto& [name, n] : told.committed) {
        EXPECT_EQ(n, 1) << name << " told committed more than once";
        const auto at = stored.find(name);
        if (at == stored.end())
            lost.push_back(name);
        else
            EXPECT_EQ(at->second, 1) << name << " stored " << at->second << " times";
    }
    EXPECT_TRUE(lost.empty()) << lost.size() << " of " << told.committed.size()
                              << " committed rows lost, the first " << lost.front();
    for (const auto& [name, n] : stored)
        EXPECT_EQ(told.committed.count(name), 1u) << name << " stored but never told committed";
}

} // namespace

struct HostRunsCase {
    const char* name;
    bool installs;  // the catalogue built again, then a newer one, mid-run
};

class CatalogueWriters : public ::testing::TestWithParam<HostRunsCase> {};

TEST_P(CatalogueWriters, HostsOfOneUserThatComeAndGoLoseNoCommittedRow)
{
    constexpr int loops = 6, runs = 24, rounds = 2;
    const kancatalog_test::ScopedEnv in_memory("TMPDIR", memory_folder());
    TempCatalogue shipped;
    const std::string home = shipped.dir() + "/user";
    std::filesystem::create_directories(home + "/run");
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
    // One account: one data folder, one runtime folder; no copy yet. The
    // engine as the dialog library sets it up.
    const std::string env = "env -u FIREBIRD_LOCK FIREBIRD=" + quoted(KAN_ENGINE_DIR) +
                            " XDG_DATA_HOME=" + quoted(home + "/data") + " XDG_RUNTIME_DIR=" +
                            quoted(home + "/run") + " XDG_CACHE_HOME=" + quoted(home + "/cache");
    WriterLoops writers(shipped.dir(), loops, runs);
    std::thread running([&] {
        writers.run(env, quoted(KAN_WRITER_PROBE) + " host " + quoted(shipped.dir()) + " " + quoted(KAN_ENGINE_DIR),
                    std::to_string(rounds));
    });
    const int all = loops * runs * rounds;
    if (GetParam().installs) {
        // While they write: the same catalogue built again, then a newer
        // one, with a built-in material that takes the number of a host's
        // first row.
        writers.wait_for_rows(all / 5);
        EXPECT_EQ(kancatalog_test::build_catalogue(shipped.path()), "");
        writers.wait_for_rows(all * 2 / 5);
        const std::string newer = shipped.dir() + "/newer.sql";
        std::ofstream(newer) << "INSERT INTO RODZAJ_RURY VALUES (9, 'PE-HD', 1, 1);\n"
                                "SET GENERATOR RODZAJ_RURY_GEN TO 9;\n";
        EXPECT_EQ(kancatalog_test::build_catalogue(shipped.path(), newer), "");
    }
    running.join();
    WriterLoops::Told told = writers.told();
    EXPECT_TRUE(told.errors.empty()) << told.errors.size() << " errors, the first: " << told.errors.front() << "\n"
                                     << told.error_output.substr(0, 4000);
    EXPECT_FALSE(told.committed.empty());
    // The copy is renewed at the latest by the next dialog; the user is
    // told once.
    const std::string reader = shipped.dir() + "/reader";
    const std::string read = env + " " + quoted(KAN_OPEN_PROBE) + " " + quoted(shipped.dir()) + " '' - - >" +
                             quoted(reader) + " 2>&1";
    EXPECT_EQ(std::system(read.c_str()), 0) << read_file(reader);
    for (const std::string& line : text_lines(read_file(reader)))
        told.notices += line.rfind("notice ", 0) == 0;
    EXPECT_EQ(told.notices, GetParam().installs ? 1 : 0);
    const std::string copy = home + "/data/Kantemor/parts.fdb";
    expect_every_committed_row_stored_once(told, stored_user_materials(copy));
    EXPECT_EQ(kancatalog_test::isql_rows(copy, "SELECT 'built-in ' || TRIM(RODZAJ) FROM RODZAJ_RURY WHERE RODZAJ = "
                                               "'PE-HD' AND WBUDOWANY = 1")
                  .size(),
              GetParam().installs ? 1u : 0u)
        << "the newer catalogue did not reach the user";
    // One copy kept aside for the renewal, none without.
    int aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(home + "/data/Kantemor"))
        aside += e.path().filename().string().rfind("parts-", 0) == 0;
    EXPECT_EQ(aside, GetParam().installs ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Installs, CatalogueWriters,
                         ::testing::Values(HostRunsCase{"NothingInstalled", false},
                                           HostRunsCase{"NewerCataloguesInstalledMidRun", true}),
                         [](const ::testing::TestParamInfo<HostRunsCase>& info) { return info.param.name; });

// The layer's promise on its own, with the engine configured as the dialog
// library configures it and one lock folder, as the processes of one user
// share them: processes that attach three times through a guarded
// connection, insert one row in the second attachment and end never lose a
// row whose commit and disconnection returned.
TEST(CatalogueAttachments, ShortProcessesOnOneGuardedFileLoseNoCommittedRow)
{
    constexpr int loops = 4, runs = 60;
    const kancatalog_test::ScopedEnv in_memory("TMPDIR", memory_folder());
    TempCatalogue db;
    const std::string locks = db.dir() + "/locks";
    std::filesystem::create_directories(locks);
    std::filesystem::permissions(locks, std::filesystem::perms::owner_all);
    const std::string env = "env FIREBIRD=" + quoted(KAN_ENGINE_DIR) + " FIREBIRD_LOCK=" + quoted(locks);
    WriterLoops writers(db.dir(), loops, runs);
    writers.run(env, quoted(KAN_WRITER_PROBE) + " attach " + quoted(db.path()) + " " + quoted(db.path() + ".lock"),
                "");
    const WriterLoops::Told told = writers.told();
    EXPECT_TRUE(told.errors.empty()) << told.errors.size() << " errors, the first: " << told.errors.front() << "\n"
                                     << told.error_output.substr(0, 4000);
    EXPECT_FALSE(told.committed.empty());
    expect_every_committed_row_stored_once(told, stored_user_materials(db.path()));
}
