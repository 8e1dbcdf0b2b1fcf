// A host of the user killed while it held one of the engine's mutexes must
// not stop the user's other hosts: the engine's mutexes in its lock files
// are not robust, and a process that waits on one whose holder is gone
// waits for ever (while it holds the copy's guard, so every other host is
// refused too). The probe that dies is preloaded with a shared object that
// ends it right after it took the mutex of the engine's trace file, so the
// case does not depend on when a kill lands. If the start beside the
// running host never ends, the test's time limit shows the fault.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue_tools.h"
#include "temp_catalogue.h"

using kancatalog_test::TempCatalogue;
using kancatalog_test::quoted;

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The number after "units " in a probe's output; -1 without one.
long units_told(const std::string& output)
{
    const size_t at = output.find("units ");
    return at == std::string::npos ? -1 : std::strtol(output.c_str() + at + 6, nullptr, 10);
}

} // namespace

TEST(CatalogueKilledHost, AStartBesideARunningHostEndsAfterAHostDiedHoldingAnEngineMutex)
{
    TempCatalogue shipped;
    const std::string home = shipped.dir() + "/user";
    std::filesystem::create_directories(home + "/run");
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
    // One account, the engine as the dialog library sets it up.
    const std::string env = "env -u FIREBIRD_LOCK FIREBIRD=" + quoted(KAN_ENGINE_DIR) +
                            " XDG_DATA_HOME=" + quoted(home + "/data") + " XDG_RUNTIME_DIR=" +
                            quoted(home + "/run") + " XDG_CACHE_HOME=" + quoted(home + "/cache");
    const std::string probe = quoted(KAN_OPEN_PROBE) + " " + quoted(shipped.dir()) + " '' ";

    // A host that stays: the engine loaded, between its statement sequences.
    const std::string go = shipped.dir() + "/go";
    FILE* staying = ::popen((env + " " + probe + "- " + quoted(go) + " between 2>&1").c_str(), "r");
    ASSERT_NE(staying, nullptr);
    std::string stays;
    char line[4096];
    while (stays.find("ready\n") == std::string::npos && std::fgets(line, sizeof line, staying))
        stays += line;
    ASSERT_NE(stays.find("ready\n"), std::string::npos) << stays;

    // A host that dies holding the engine's mutex while it opens the copy.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string dies = shipped.dir() + "/dies";
    const std::string dying = env + " LD_PRELOAD=" + quoted(KAN_HELD_MUTEX_EXIT) + " ASAN_OPTIONS=" +
                              quoted(std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                                     "verify_asan_link_order=0") +
                              " " + probe + "kto-zginal - >" + quoted(dies) + " 2>&1";
    const int died = std::system(dying.c_str());
    ASSERT_TRUE(WIFEXITED(died) && WEXITSTATUS(died) == 86) << "the probe did not die holding the mutex: " << died
                                                            << "\n" << read_file(dies);

    // The next start beside the running host ends and stores its row.
    const std::string starts = shipped.dir() + "/starts";
    EXPECT_EQ(std::system((env + " " + probe + "kto-nastepny - >" + quoted(starts) + " 2>&1").c_str()), 0)
        << read_file(starts);
    const std::string started = read_file(starts);
    EXPECT_EQ(started.find("notice"), std::string::npos) << started;

    // The running host goes on and reads what the other stored.
    std::ofstream(go).put('\n');
    while (std::fgets(line, sizeof line, staying))
        stays += line;
    EXPECT_EQ(::pclose(staying), 0) << stays;

    const std::string copy = home + "/data/Kantemor/parts.fdb";
    const std::vector<std::string> stored = kancatalog_test::isql_rows(copy, "SELECT TRIM(NAZWA) FROM jednostki");
    EXPECT_EQ(std::count(stored.begin(), stored.end(), "kto-nastepny"), 1) << "the start's row is not in the copy";
    EXPECT_EQ(std::count(stored.begin(), stored.end(), "kto-zginal"), 0) << "the dead host's row was stored";
    EXPECT_EQ(units_told(started), static_cast<long>(stored.size())) << started;
    EXPECT_EQ(units_told(stays), static_cast<long>(stored.size())) << stays;

    // Every host's lock folder went with it, the dead one's with the next
    // start.
    const std::string locks = home + "/run/Kantemor/engine-locks";
    ASSERT_TRUE(std::filesystem::is_directory(locks));
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(locks))
        left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << left.front();
}
