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
#include <unistd.h>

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
using kancatalog_test::read_text;

namespace {

// The number after "units " in a probe's output; -1 without one.
long units_told(const std::string& output)
{
    const size_t at = output.find("units ");
    return at == std::string::npos ? -1 : std::strtol(output.c_str() + at + 6, nullptr, 10);
}

// One account with a host that stays (the engine loaded, between its
// statement sequences), the engine as the dialog library sets it up.
class KilledHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(home + "/run");
        std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
        staying = ::popen((env + " " + probe + "- " + quoted(go) + " between 2>&1").c_str(), "r");
        ASSERT_NE(staying, nullptr);
        while (stays.find("ready\n") == std::string::npos && std::fgets(line, sizeof line, staying))
            stays += line;
        ASSERT_NE(stays.find("ready\n"), std::string::npos) << stays;
    }
    void TearDown() override
    {
        if (staying)
            ends_staying_host();
    }
    // Lets the staying host go on (it counts the units) and waits for its end.
    void ends_staying_host()
    {
        std::ofstream(go).put('\n');
        while (std::fgets(line, sizeof line, staying))
            stays += line;
        EXPECT_EQ(::pclose(staying), 0) << stays;
        staying = nullptr;
    }
    // The lock folder a probe's output names.
    static std::string lock_told(const std::string& output)
    {
        const size_t at = output.find("lock ");
        return at == std::string::npos ? std::string() : output.substr(at + 5, output.find('\n', at) - at - 5);
    }
    // A probe that stores the unit and ends; its output.
    std::string start(const std::string& unit, const std::string& more_env = std::string())
    {
        const std::string out = shipped.dir() + "/" + unit;
        EXPECT_EQ(std::system((env + more_env + " " + probe + unit + " - >" + quoted(out) + " 2>&1").c_str()), 0)
            << read_text(out);
        return read_text(out);
    }
    std::vector<std::string> folders_left() const
    {
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(locks))
            left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        return left;
    }

    TempCatalogue shipped;
    const std::string home = shipped.dir() + "/user";
    const std::string locks = home + "/run/Kantemor/engine-locks";
    const std::string env = "env -u FIREBIRD_LOCK FIREBIRD=" + quoted(KAN_ENGINE_DIR) +
                            " XDG_DATA_HOME=" + quoted(home + "/data") + " XDG_RUNTIME_DIR=" +
                            quoted(home + "/run") + " XDG_CACHE_HOME=" + quoted(home + "/cache");
    const std::string probe = quoted(KAN_OPEN_PROBE) + " " + quoted(shipped.dir()) + " '' ";
    const std::string go = shipped.dir() + "/go";
    FILE* staying = nullptr;
    std::string stays;
    char line[4096];
};

} // namespace

TEST_F(KilledHost, AStartBesideARunningHostEndsAfterAHostDiedHoldingAnEngineMutex)
{
    // A host that dies holding the engine's mutex while it opens the copy.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string dies = shipped.dir() + "/dies";
    const std::string dying = env + " LD_PRELOAD=" + quoted(KAN_HELD_MUTEX_EXIT) + " ASAN_OPTIONS=" +
                              quoted(std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                                     "verify_asan_link_order=0") +
                              " " + probe + "kto-zginal - >" + quoted(dies) + " 2>&1";
    const int died = std::system(dying.c_str());
    ASSERT_TRUE(WIFEXITED(died) && WEXITSTATUS(died) == 86) << "the probe did not die holding the mutex: " << died
                                                            << "\n" << read_text(dies);

    // The next start beside the running host ends and stores its row.
    const std::string started = start("kto-nastepny");
    EXPECT_EQ(started.find("notice"), std::string::npos) << started;

    // The running host goes on and reads what the other stored.
    ends_staying_host();
    const std::string copy = home + "/data/Kantemor/parts.fdb";
    const std::vector<std::string> stored = kancatalog_test::isql_rows(copy, "SELECT TRIM(NAZWA) FROM jednostki");
    EXPECT_EQ(std::count(stored.begin(), stored.end(), "kto-nastepny"), 1) << "the start's row is not in the copy";
    EXPECT_EQ(std::count(stored.begin(), stored.end(), "kto-zginal"), 0) << "the dead host's row was stored";
    EXPECT_EQ(units_told(started), static_cast<long>(stored.size())) << started;
    EXPECT_EQ(units_told(stays), static_cast<long>(stored.size())) << stays;

    // Every host's lock folder went with it, the dead one's with the next
    // start.
    EXPECT_EQ(folders_left(), std::vector<std::string>{});
}

// A start removes the lock folders of processes that are no longer running
// (a process number with another start time is another process) and keeps
// those of running ones and anything else there; a running host's folder
// passed down to a process it started is not taken by that process.
TEST_F(KilledHost, AStartRemovesOnlyTheLockFoldersOfEndedProcesses)
{
    const std::string running = lock_told(stays);
    ASSERT_EQ(running.rfind(locks + "/", 0), 0u) << stays;
    // A process number of this machine with another start time is an ended
    // process; the same number on another machine (a home shared by
    // several) may be running there.
    char machine[256] = {};
    ASSERT_EQ(::gethostname(machine, sizeof machine - 1), 0);
    const std::string ended = std::to_string(::getpid()) + "-1";
    const std::string elsewhere = std::to_string(::getpid()) + "-2";
    for (const std::string& name : {ended, elsewhere, std::string("notatki")}) {
        std::filesystem::create_directories(locks + "/" + name);
        std::ofstream(locks + "/" + name + "/fb_init").put('\n');
    }
    std::ofstream(locks + "/" + ended + "/machine") << machine << '\n';
    std::ofstream(locks + "/" + elsewhere + "/machine") << machine << "-inna\n";

    const std::string started = start("kto-potomny", " FIREBIRD_LOCK=" + quoted(running));
    const std::string own = lock_told(started);
    EXPECT_EQ(own.rfind(locks + "/", 0), 0u) << started;
    EXPECT_NE(own, running) << "the start took the running host's folder";
    std::vector<std::string> kept{"notatki", elsewhere, running.substr(locks.size() + 1)};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(folders_left(), kept);
    EXPECT_FALSE(std::filesystem::is_empty(running)) << "the running host's locks were touched";

    ends_staying_host();
    std::vector<std::string> left{"notatki", elsewhere};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(folders_left(), left);
    EXPECT_EQ(kancatalog_test::isql_rows(home + "/data/Kantemor/parts.fdb",
                                         "SELECT TRIM(NAZWA) FROM jednostki WHERE NAZWA = 'kto-potomny'"),
              std::vector<std::string>{"kto-potomny"});
}
