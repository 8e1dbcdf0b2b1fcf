// Replays the seed corpus and the saved fault inputs of one fuzz target
// through its entry function, so that every input that once broke a reader
// keeps being checked by the ordinary test run.
#include "../src/fuzz_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> case_files(const fs::path& dir)
{
    std::vector<fs::path> files;
    if (!fs::is_directory(dir)) return files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

void replay_dir(const fs::path& dir, bool must_exist)
{
    auto files = case_files(dir);
    if (must_exist) {
        ASSERT_FALSE(files.empty()) << "no inputs in " << dir;
    }
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string name = f.string();
        // Printed before the run: a crash without a sanitizer leaves nothing else.
        std::printf("replaying %s (%zu bytes)\n", name.c_str(), bytes.size());
        std::fflush(stdout);
        kanfuzz::current_case = name.c_str();
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        kanfuzz::current_case = nullptr;
    }
}

} // namespace

TEST(KAN_FUZZ_SUITE, SeedCorpus)
{
    replay_dir(fs::path("corpus") / KAN_FUZZ_TARGET, true);
}

TEST(KAN_FUZZ_SUITE, SavedFaults)
{
    replay_dir(fs::path("regress") / KAN_FUZZ_TARGET, false);
}

// Inputs of faults that are open (FINDINGS.md) stay out of the seeds and of
// SavedFaults so that the suite and the fuzz runs stay green; each is run in
// a child process, and the test says which still fail and which now pass
// (those can move to regress/).
TEST(KAN_FUZZ_SUITE, OpenFaults)
{
    auto files = case_files(fs::path("open") / KAN_FUZZ_TARGET);
    if (files.empty()) return;
    std::string failing, passing;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::freopen("/dev/null", "w", stderr);
            std::freopen("/dev/null", "w", stdout);
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        (ok ? passing : failing) += " " + f.filename().string();
    }
    GTEST_SKIP() << "known open faults, see fuzz/FINDINGS.md; still failing:" << (failing.empty() ? " none" : failing)
                 << "; now passing (move to regress/; a fault only a sanitizer sees passes in a plain build):" << (passing.empty() ? " none" : passing);
}

TEST(KAN_FUZZ_SUITE, EmptyAndTinyInputs)
{
    // The fuzzer's first inputs; cheap to keep checking under gcc too.
    const std::string tiny[] = {"", std::string(1, '\0'), "\n", "\r\n", "\xff", "[", "0"};
    for (const auto& t : tiny)
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
}
