/*
 * Exercises the process helpers by driving real programs such as /bin/sh and /bin/sleep. The
 * helpers cover running, starting, waiting for and terminating programs, detached starts, finding
 * processes by name and opening documents through an xdg-open found in PATH. It also covers the
 * per-thread last error and its texts, including library loading. Small shell scripts write what
 * they received to a file, which the test reads back, polling with await_file when the program
 * runs on its own. A program ended by a signal is expected to report 128 plus the signal number.
 * EnvVar changes a variable for a scope and restores it afterwards.
 */
#include "winport/process.h"

#include "test_support.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace winport;
using winport_test::read_file;
using winport_test::ScratchFolder;
using winport_test::write_file;

namespace {

// Returns the one-letter state from /proc/<pid>/stat, or 0 when nothing usable was read. The
// command name sits in parentheses and may itself hold spaces or ')', so the last ')' is searched.
// For "12 (a) b) S 1", close lands on the ')' before " S" and s[close + 2] is 'S'.
char proc_state_letter(int pid)
{
    std::string s = read_file("/proc/" + std::to_string(pid) + "/stat");
    auto close = s.rfind(')');
    // The size check covers an empty or truncated read, so an empty string gives 0 instead of
    // reading past the end.
    return close == std::string::npos || close + 2 >= s.size() ? 0 : s[close + 2];
}

bool contains(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

void make_script(const std::string& path, const std::string& body)
{
    // The shebang is what lets the file run once its mode is 0755.
    write_file(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
}

// Waits (at most 5 s) until the file exists and is not empty.
std::string await_file(const std::string& path)
{
    // 500 tries of 10 ms give the 5 s limit; an empty file counts as not yet written, so the
    // scripts always write a non-empty line.
    for (int i = 0; i < 500; ++i) {
        std::string s = read_file(path);
        if (!s.empty()) return s;
        usleep(10000);
    }
    return {};
}

// had_ tells an unset variable from one set to an empty string, so the destructor removes only
// what was not there before.
class EnvVar {
public:
    EnvVar(const char* name, const std::string& value) : name_(name)
    {
        if (const char* o = std::getenv(name)) old_ = o, had_ = true;
        setenv(name, value.c_str(), 1);
    }
    ~EnvVar()
    {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

} // namespace

TEST(Process, RunGivesTheExitCode)
{
    struct Case {
        const char* program;
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {"/bin/sh", {"-c", "exit 3"}, 3},
        {"sh", {"-c", "exit 0"}, 0}, // looked up in PATH
        {"/bin/true", {}, 0},
        {"false", {}, 1},
        {"/bin/sh", {"-c", "kill -KILL $$"}, 128 + SIGKILL},
        {"/bin/sh", {"-c", "exit 255"}, 255},
    };
    // Each case is checked twice: through run_process, which waits, and through start_process plus
    // wait_process.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program + (c.args.empty() ? "" : " " + c.args.back()));
        EXPECT_EQ(run_process(c.program, c.args), c.code);
        int pid = start_process(c.program, c.args);
        ASSERT_GT(pid, 0);
        // -2 is a sentinel no case produces, so a code left unset is noticed.
        int code = -2;
        EXPECT_EQ(wait_process(pid, 10000, &code), WaitResult::ended);
        EXPECT_EQ(code, c.code);
        // Asking again later still gives the same answer.
        code = -2;
        // A timeout of 0 returns at once; the child was reaped by the first wait, yet the same
        // code must come back.
        EXPECT_EQ(wait_process(pid, 0, &code), WaitResult::ended);
        EXPECT_EQ(code, c.code);
        EXPECT_FALSE(process_running(pid));
    }
}

TEST(Process, ArgumentsArriveVerbatimWithoutAShell)
{
    ScratchFolder dir;
    // Each argument would change meaning through a shell: splitting, globbing, a command
    // substitution that would create pwned, a separator, quotes, an option-like word, an empty
    // string and non-ASCII bytes.
    std::vector<std::string> tricky = {"a b", "$(touch " + dir.file("pwned") + ")", "*", "", ";ls", "'\"", "-x",
                                       "zażółć"};
    // sh -c takes the next argument as $0, so dir.file("args") names the output; printf writes the
    // count, then each argument on its own line.
    std::vector<std::string> args = {"-c", "printf '%s\\n' \"$#\" \"$@\" > \"$0.out\"", dir.file("args")};
    args.insert(args.end(), tricky.begin(), tricky.end());
    ASSERT_EQ(run_process("/bin/sh", args), 0);
    std::string expected = std::to_string(tricky.size()) + "\n";
    for (const auto& t : tricky) expected += t + "\n";
    EXPECT_EQ(read_file(dir.file("args.out")), expected);
    // Only args.out exists, proving the substitution never ran.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"args.out"});
}

TEST(Process, StartsFreshWithoutInheritedFilesOrIgnoredSignals)
{
    ScratchFolder dir;
    // Without close-on-exec a plain exec would carry descriptor 42 into the child; the script
    // exits 7 if it sees it.
    int fd = open(dir.file("open").c_str(), O_CREAT | O_WRONLY, 0644); // no close-on-exec
    ASSERT_GE(fd, 0);
    ASSERT_EQ(dup2(fd, 42), 42);
    EXPECT_EQ(run_process("/bin/sh", {"-c", "[ -e /proc/$$/fd/42 ] && exit 7; exit 0"}), 0);
    close(42);
    close(fd);

    // The host may ignore signals; the started program must not.
    auto old = signal(SIGTERM, SIG_IGN);
    // SIGTERM is ignored here, so the child dies of its own TERM, giving 128 + 15, only if the
    // ignored disposition was reset for it.
    EXPECT_EQ(run_process("/bin/sh", {"-c", "kill -TERM $$; exit 0"}), 128 + SIGTERM);
    sigset_t block, saved;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    // The same holds for the signal mask: SIGUSR1 blocked here must be unblocked in the child. The
    // old mask and handler are restored so later tests see the usual state.
    pthread_sigmask(SIG_BLOCK, &block, &saved);
    EXPECT_EQ(run_process("/bin/sh", {"-c", "kill -USR1 $$; exit 0"}), 128 + SIGUSR1);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    signal(SIGTERM, old);
}

TEST(Process, StartFailuresReportTheSystemError)
{
    ScratchFolder dir;
    // A PATH folder that may not be searched would turn "not found" into
    // "permission denied", as it does for execvp.
    EnvVar path("PATH", "/usr/bin:/bin");
    // The script has a shebang but mode 0644, so running it is refused with EACCES; the scratch
    // folder itself also gives EACCES.
    write_file(dir.file("not-executable"), "#!/bin/sh\nexit 0\n");
    chmod(dir.file("not-executable").c_str(), 0644);
    struct Case {
        std::string program;
        int error;
    } cases[] = {
        {"/no/such/program", ENOENT},
        {"no-such-program-anywhere", ENOENT},
        {"", ENOENT},
        {dir.file("not-executable"), EACCES},
        {dir.path(), EACCES},
    };
    // Every start function is checked, with the last error cleared first so a stale value cannot
    // pass. start_process and start_detached return 0 on failure, run_process nullopt.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        set_last_error(0);
        EXPECT_EQ(start_process(c.program, {"x"}), 0);
        EXPECT_EQ(last_error(), c.error);
        EXPECT_EQ(last_error_text(), std::strerror(c.error));
        set_last_error(0);
        EXPECT_EQ(start_detached(c.program, {"x"}), 0);
        EXPECT_EQ(last_error(), c.error);
        set_last_error(0);
        EXPECT_EQ(run_process(c.program), std::nullopt);
        EXPECT_EQ(last_error(), c.error);
    }
    // Ids 0 and -1 are refused rather than taken as real processes.
    EXPECT_EQ(wait_process(0, 0), WaitResult::failed);
    EXPECT_FALSE(process_running(0));
    EXPECT_FALSE(process_running(-1));
}

TEST(Process, WaitTimesOutAndTerminateEnds)
{
    int pid = start_process("/bin/sleep", {"30"});
    ASSERT_GT(pid, 0);
    // sleep 30 is still running after 100 ms, so the wait times out.
    EXPECT_EQ(wait_process(pid, 100), WaitResult::timed_out);
    EXPECT_TRUE(process_running(pid));
    EXPECT_TRUE(terminate_process(pid));
    // process_running is already false right after terminate_process returns, so the ending is
    // complete by then.
    EXPECT_FALSE(process_running(pid));
    int code = 0;
    EXPECT_EQ(wait_process(pid, 0, &code), WaitResult::ended);
    EXPECT_EQ(code, 128 + SIGTERM);
    // Terminating a process that was already reaped still reports success.
    EXPECT_TRUE(terminate_process(pid)); // already gone

    // A program that ignores the request to end is killed after the grace time.
    ScratchFolder dir;
    // trap '' TERM makes the shell ignore TERM, and exec sleep keeps that. The ready file is
    // written only after the trap is set, so the terminate below cannot come first.
    int stubborn = start_process("/bin/sh", {"-c", "trap '' TERM; echo ready > \"$0\"; exec sleep 30", dir.file("ready")});
    ASSERT_GT(stubborn, 0);
    ASSERT_EQ(await_file(dir.file("ready")), "ready\n");
    // 100 ms is the grace time before SIGKILL, so the expected code is 128 + 9.
    EXPECT_TRUE(terminate_process(stubborn, 100));
    EXPECT_EQ(wait_process(stubborn, 0, &code), WaitResult::ended);
    EXPECT_EQ(code, 128 + SIGKILL);
}

TEST(Process, DetachedProcessesAndFindingByName)
{
    ScratchFolder dir;
    // A name of its own, so that other test runs on the machine do not count.
    std::string name = "KanTestHost" + std::to_string(getpid());
    // The cases show that matching ignores case and accepts a ".exe" suffix. A partial suffix, a
    // shortened or lengthened name and an empty name all find nothing.
    std::string lower = name, upper = name;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string program = dir.file(name);
    // Running a copy of sleep under the unique name gives the process that name.
    ASSERT_EQ(run_process("/bin/cp", {"/bin/sleep", program}), 0);
    int pid = start_detached(program, {"30"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(process_running(pid));
    struct Case {
        std::string name;
        bool found;
    } cases[] = {
        {name, true}, {lower, true}, {upper + ".EXE", true}, {lower + ".ex", false},
        {name.substr(0, name.size() - 1), false}, {name + "X", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(contains(find_processes(c.name), pid), c.found) << c.name;
    // Exactly one match: the detached program.
    EXPECT_EQ(find_processes(lower), std::vector<int>{pid});
    EXPECT_EQ(wait_process(pid, 50), WaitResult::timed_out);
    EXPECT_TRUE(terminate_process(pid));
    int code = 0;
    EXPECT_EQ(wait_process(pid, 5000, &code), WaitResult::ended);
    // A detached program is not a child, so the wait can see it end but not learn its code, giving
    // -1.
    EXPECT_EQ(code, -1); // not our child: no exit code
    EXPECT_FALSE(process_running(pid));
    EXPECT_TRUE(find_processes(name).empty());

    char self[4096];
    // readlink does not terminate the string, hence the room left for the 0 added below; the test
    // binary's base name must find this process.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    EXPECT_TRUE(contains(find_processes(strrchr(self, '/') + 1), getpid()));
}

TEST(Process, ADetachedProgramDoesNotReadItsCallersInput)
{
    ScratchFolder dir;
    std::string out = dir.file("read.txt");
    // The pipe is filled with one line, its write end closed, and made stdin only while
    // start_detached runs.
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(write(input[1], "TIV_DIM_LINE_P\n", 15), 15);
    close(input[1]);
    int saved = dup(0);
    ASSERT_GE(saved, 0);
    dup2(input[0], 0);
    // cat writes to a .part file that is renamed when done, so out appears only with its full
    // content.
    int pid = start_detached("/bin/sh", {"-c", "cat > \"$0.part\"; mv \"$0.part\" \"$0\"", out});
    dup2(saved, 0);
    close(saved);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_process(pid, 5000), WaitResult::ended);
    std::ifstream in(out);
    ASSERT_TRUE(in.good());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Empty text means the detached program read from something other than the caller's stdin.
    EXPECT_EQ(text, "");
    // The caller's line is still there for the caller.
    char line[32] = {};
    // All 15 bytes are still unread in the pipe.
    EXPECT_EQ(read(input[0], line, sizeof line), 15);
    EXPECT_STREQ(line, "TIV_DIM_LINE_P\n");
    close(input[0]);
}

TEST(Process, OpenDocumentPassesThePathAsOneArgument)
{
    ScratchFolder dir;
    // The fake xdg-open, found first in PATH, writes its argument count and arguments to the file
    // named by KAN_OPENER_OUT.
    make_script(dir.file("xdg-open"), "printf '%s\\n' \"$#\" \"$@\" > \"$KAN_OPENER_OUT\"");
    EnvVar path("PATH", dir.path() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
    // A document starting with '-' arrives with "./" in front, so it cannot be read as an option;
    // other paths and URLs arrive unchanged.
    struct Case {
        std::string document;
        std::string received;
    } cases[] = {
        {dir.file("instrukcja obsługi.pdf"), dir.file("instrukcja obsługi.pdf")},
        {"/tmp/a b;$(touch " + dir.file("pwned") + ").pdf", "/tmp/a b;$(touch " + dir.file("pwned") + ").pdf"},
        {"--help", "./--help"},
        {"-x.pdf", "./-x.pdf"},
        {"https://example.invalid/a?b&c", "https://example.invalid/a?b&c"},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        std::string out = dir.file("out" + std::to_string(i++));
        // A fresh output file per case, so a slow opener from an earlier case cannot satisfy this
        // one.
        EnvVar target("KAN_OPENER_OUT", out);
        int pid = open_document(c.document);
        ASSERT_GT(pid, 0);
        // The leading "1" proves the document arrived as a single argument.
        EXPECT_EQ(await_file(out), "1\n" + c.received + "\n");
    }
    EXPECT_FALSE(winport::process_running(0));
    auto entries = dir.entries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "pwned"), 0);
}

TEST(Process, OpenDocumentReportsAnOpenerThatFails)
{
    ScratchFolder dir;
    // PATH holds only the scratch folder, which at first contains no xdg-open.
    EnvVar path("PATH", dir.path());
    constexpr int kVerdictMs = 10000;
    // No opener at all.
    EXPECT_EQ(open_document("/tmp/x.pdf", kVerdictMs), 0);
    EXPECT_EQ(last_error(), ENOENT);
    struct Case {
        const char* what;
        std::string body;
        int verdict_ms;
        bool opened;
        int error;
    } cases[] = {
        {"no viewer found", "exit 3", kVerdictMs, false, ENOEXEC},
        {"the viewer failed", "exit 4", kVerdictMs, false, ENOEXEC},
        {"killed", "kill -9 $$", kVerdictMs, false, ENOEXEC},
        {"handed to a viewer", "exit 0", kVerdictMs, true, 0},
        // A viewer that runs in the opener's place: still running when the
        // wait is over.
        {"showing the document", "/bin/sleep 5", 300, true, 0},
    };
    // Exit 3, exit 4 and a kill each give 0 with ENOEXEC. Exit 0 counts as opened, and so does an
    // opener still running when verdict_ms runs out.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        make_script(dir.file("xdg-open"), c.body);
        int pid = open_document("/tmp/x.pdf", c.verdict_ms);
        EXPECT_EQ(pid != 0, c.opened);
        if (!c.opened) {
            EXPECT_EQ(last_error(), c.error);
        }
        // Any sleep left over is ended with a 100 ms grace time before the next case.
        if (pid) terminate_process(pid, 100);
    }
    // An opener that is not runnable (the shell may pass it over as if it
    // were not there).
    make_script(dir.file("xdg-open"), "exit 0");
    // Mode 0644 leaves the opener present but not runnable.
    ASSERT_EQ(chmod(dir.file("xdg-open").c_str(), 0644), 0);
    EXPECT_EQ(open_document("/tmp/x.pdf", kVerdictMs), 0);
    EXPECT_TRUE(last_error() == EACCES || last_error() == ENOENT) << last_error();
}


TEST(LastError, TextsOfSystemAndLoaderErrors)
{
    set_last_error(EACCES);
    EXPECT_EQ(last_error(), EACCES);
    EXPECT_EQ(last_error_text(), std::strerror(EACCES));
    EXPECT_EQ(system_error_text(ENOENT), std::strerror(ENOENT));

    EXPECT_EQ(load_library("/no/such/library.so"), nullptr);
    // A loader failure sets the last error to -1, and the text then carries the loader's message
    // naming the path.
    EXPECT_EQ(last_error(), -1);
    EXPECT_NE(last_error_text().find("/no/such/library.so"), std::string::npos) << last_error_text();

    void* m = load_library("libm.so.6");
    ASSERT_NE(m, nullptr) << last_error_text();
    auto cosine = reinterpret_cast<double (*)(double)>(library_symbol(m, "cos"));
    ASSERT_NE(cosine, nullptr);
    // cos(0) is exactly 1, so exact comparison holds.
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(library_symbol(m, "no_such_symbol_here"), nullptr);
    EXPECT_NE(last_error_text().find("no_such_symbol_here"), std::string::npos) << last_error_text();
    // A null handle is rejected with EINVAL.
    EXPECT_EQ(library_symbol(nullptr, "cos"), nullptr);
    EXPECT_EQ(last_error(), EINVAL);
    free_library(m);
    free_library(nullptr);

    // Each thread has its own last error, as on Windows.
    set_last_error(ENOENT);
    // The thread changes only its own copy; this thread's ENOENT stays.
    std::thread([] { set_last_error(EPERM); }).join();
    EXPECT_EQ(last_error(), ENOENT);
}

// Once a detached program has ended, the system may hand its id to an
// unrelated process; that one must not pass for it, and above all must not
// be terminated in its place.
TEST(Process, AReusedIdIsNotTheProcessThatWasStarted)
{
    // Writing ns_last_pid makes the next process in this pid namespace get that value plus one;
    // the file is writable only with privilege.
    if (access("/proc/sys/kernel/ns_last_pid", W_OK) != 0) GTEST_SKIP() << "cannot choose process ids here";
    // Orphans come to this process, so that the ended program can be reaped
    // and its id become free again whatever the system's init does.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int pid = start_detached("/bin/true");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(wait_process(pid, 5000), WaitResult::ended);
    // WNOHANG, so nothing blocks if the ended program was already reaped; reaping it here frees
    // its id.
    waitpid(pid, nullptr, WNOHANG);

    // A middle process gets pid - 1 and stays; its child, not ours, gets pid.
    int ids[2], hold[2];
    ASSERT_EQ(pipe(ids), 0);
    ASSERT_EQ(pipe(hold), 0);
    // Setting pid - 2 makes the middle process pid - 1 and its child pid, unless another process
    // takes an id first.
    write_file("/proc/sys/kernel/ns_last_pid", std::to_string(pid - 2));
    pid_t middle = fork();
    if (middle == 0) {
        close(hold[1]);
        pid_t other = fork();
        if (other == 0) {
            execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            _exit(127);
        }
        (void)!write(ids[1], &other, sizeof other);
        char c;
        (void)!read(hold[0], &c, 1); // until the test is done
        kill(other, SIGKILL);
        waitpid(other, nullptr, 0);
        _exit(0);
    }
    close(ids[1]);
    close(hold[0]);
    pid_t other = 0;
    ASSERT_EQ(read(ids[0], &other, sizeof other), static_cast<ssize_t>(sizeof other));
    close(ids[0]);
    // If another process took the id first, there is nothing to check, and the test skips at the
    // end.
    bool reused = other == pid;
    if (reused) {
        EXPECT_FALSE(process_running(pid));
        // Terminating must report success for the ended program while leaving the unrelated
        // process alive; 'Z' would mean it died and awaits reaping.
        EXPECT_TRUE(terminate_process(pid));
        EXPECT_EQ(kill(other, 0), 0) << "the unrelated process was terminated";
        EXPECT_NE(proc_state_letter(other), 'Z');
    }
    // Closing hold ends the middle process's wait; it kills and reaps its sleep, exits, and is
    // reaped here before the subreaper role is dropped.
    close(hold[1]);
    waitpid(middle, nullptr, 0);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    if (!reused) GTEST_SKIP() << "another process took the id first";
}
