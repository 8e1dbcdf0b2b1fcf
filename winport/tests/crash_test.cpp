/*
 * Tests the fatal-signal crash handler by crashing forked children on purpose and checking the
 * report file, the signal that ended the child, and the trace written by its callbacks. Each child
 * sends that trace through a pipe, which the parent reads to end of file before reaping the child,
 * so said holds everything in order. ask writes the context string and the application name and
 * returns g_answer, which decides whether a report is written; tell writes the outcome, path and
 * error. Other tests cover handing on to an earlier handler, removal, stack overflow, report paths
 * built from TMPDIR, and reports left pending for the next start.
 */
#include "winport/crash.h"

#include "winport/paths.h"
#include "test_support.h"

#include <cfenv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace winport;
using winport_test::read_file;
using winport_test::ScratchFolder;
using winport_test::write_file;

namespace {

// Read through a volatile at run time, so the faulting store cannot be proven invalid and dropped;
// the address check expects this value.
volatile uintptr_t g_low_address = 0x10;

// The child reports what its callbacks saw through this pipe.
int g_pipe = -1;
// What ask returns; each child that depends on it sets it before crashing.
bool g_answer = true;

// Uses write, which is async-signal-safe unlike stdio, because the callbacks run inside the signal
// handler.
void say(const char* s) { (void)!write(g_pipe, s, std::strlen(s)); }

bool ask(void* context, const char* name)
{
    say(static_cast<const char*>(context));
    say("ask:");
    say(name);
    say(";");
    return g_answer;
}

void tell(void*, const char*, CrashOutcome outcome, const char* path, int error)
{
    // Gives text such as "cannot_create:/tmp/x/Kantemor.dmp:ENOENT;"; any error other than ENOENT
    // or ELOOP is "other", and zero adds nothing.
    say(outcome == CrashOutcome::written ? "written:" : outcome == CrashOutcome::cannot_create ? "cannot_create:" : "cannot_write:");
    say(path);
    say(error == ENOENT ? ":ENOENT" : error == ELOOP ? ":ELOOP" : error ? ":other" : "");
    say(";");
}

// Installed ahead of the crash handler as the earlier handler; exit code 42 shows the parent it
// ran instead of the default action.
void previous_handler(int, siginfo_t*, void*)
{
    say("previous;");
    _exit(42);
}

void install_previous(int sig)
{
    struct sigaction sa{};
    sa.sa_sigaction = previous_handler;
    sa.sa_flags = SA_SIGINFO;
    sigaction(sig, &sa, nullptr);
}

void crash(int sig)
{
    switch (sig) {
    case SIGSEGV: *reinterpret_cast<volatile int*>(g_low_address) = 1; break; // not null: no sanitizer objects first
    case SIGFPE: { // a trapped floating-point division: no sanitizer stops it before it happens
        feenableexcept(FE_DIVBYZERO);
        volatile double one = 1.0, zero = 0.0;
        // With the exception enabled, the division raises SIGFPE instead of giving infinity.
        volatile double r = one / zero;
        (void)r;
        break;
    }
    case SIGILL: __builtin_trap();
    case SIGABRT: std::abort();
    // SIGBUS and any other signal are sent with raise.
    default: raise(sig);
    }
}

struct Child {
    int status = 0;
    std::string said;
};

// Runs body in a forked child (without core files) and collects what it said.
template <class F>
Child in_child(const std::string& tmpdir, F body)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    // The child keeps only the pipe's write end, which its callbacks use through g_pipe.
    if (pid == 0) {
        close(fds[0]);
        g_pipe = fds[1];
        // Disables core files so crashing children leave nothing behind.
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        // The report path follows TMPDIR, so each child writes into the test's scratch folder.
        setenv("TMPDIR", tmpdir.c_str(), 1);
        // What came before is the system's default, also in a sanitizer
        // build, whose runtime installs handlers of its own.
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(sig, SIG_DFL);
        body();
        // Reached only if body did not crash; _exit skips the exit handlers inherited from the
        // test process.
        _exit(0);
    }
    // Closing the parent's write end lets read see end of file once the child dies, instead of
    // blocking.
    close(fds[1]);
    Child c;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) c.said.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    // Reaped only after the pipe is drained, so the child never blocks on a full pipe.
    waitpid(pid, &c.status, 0);
    return c;
}

CrashCallbacks callbacks()
{
    CrashCallbacks cb;
    cb.ask = ask;
    cb.tell = tell;
    // The handler hands this text back to ask, which writes it before anything else.
    cb.context = const_cast<char*>("ctx-");
    return cb;
}

} // namespace

TEST(CrashHandler, WritesAReportForEachFatalSignalAndEndsBySignal)
{
    struct Case {
        int sig;
        const char* name;
    } cases[] = {
        {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"}, {SIGABRT, "SIGABRT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder dir;
        // A fresh folder per signal; the old file checks that the report replaces it rather than
        // being added to it.
        std::string report = dir.file("Kantemor.dmp");
        write_file(report, "an old report that must be replaced");
        Child child = in_child(dir.path(), [&] {
            g_answer = true;
            if (!install_crash_handler("Kantemor", callbacks())) _exit(3);
            crash(c.sig);
        });
        ASSERT_TRUE(WIFSIGNALED(child.status)) << child.status;
        EXPECT_EQ(WTERMSIG(child.status), c.sig);
        // Exactly one ask and one tell, in that order.
        EXPECT_EQ(child.said, "ctx-ask:Kantemor;written:" + report + ";");
        std::string text = read_file(report);
        // rfind at position 0 checks a prefix: the header line with the signal's number and name.
        EXPECT_EQ(text.rfind("Kantemor crash report\nsignal: " + std::to_string(c.sig) + " (" + c.name + ")\n", 0), 0u)
            << text.substr(0, 200);
        EXPECT_NE(text.find("\nbacktrace:\n"), std::string::npos);
        EXPECT_NE(text.find("\nmemory map:\n"), std::string::npos);
        EXPECT_NE(text.find("crash_test"), std::string::npos); // the program's own frames and mapping
        EXPECT_EQ(text.find("an old report"), std::string::npos);
        struct stat st{};
        ASSERT_EQ(stat(report.c_str(), &st), 0);
        // Only the owner may read or write the report.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST(CrashHandler, TheFaultAddressIsReported)
{
    ScratchFolder dir;
    Child child = in_child(dir.path(), [] {
        install_crash_handler("Kantemor", callbacks());
        int* volatile p = reinterpret_cast<int*>(g_low_address);
        *p = 1;
    });
    EXPECT_TRUE(WIFSIGNALED(child.status));
    EXPECT_NE(read_file(dir.file("Kantemor.dmp")).find("\naddress: 0x10\n"), std::string::npos);
}

TEST(CrashHandler, AnsweringNoWritesAndTellsNothing)
{
    ScratchFolder dir;
    Child child = in_child(dir.path(), [] {
        // Answering no leaves no file and no tell, and the process still dies by the original
        // signal.
        g_answer = false;
        install_crash_handler("Kantemor", callbacks());
        crash(SIGSEGV);
    });
    ASSERT_TRUE(WIFSIGNALED(child.status));
    EXPECT_EQ(WTERMSIG(child.status), SIGSEGV);
    EXPECT_EQ(child.said, "ctx-ask:Kantemor;");
    EXPECT_TRUE(dir.entries().empty());
}

TEST(CrashHandler, FailuresToCreateTheFileAreTold)
{
    ScratchFolder dir;
    // No such temporary folder.
    Child missing = in_child(dir.file("missing"), [] {
        install_crash_handler("Kantemor", callbacks());
        crash(SIGFPE);
    });
    // ENOENT comes from a TMPDIR that does not exist.
    EXPECT_EQ(missing.said, "ctx-ask:Kantemor;cannot_create:" + dir.file("missing/Kantemor.dmp") + ":ENOENT;");
    EXPECT_TRUE(WIFSIGNALED(missing.status));

    // A symbolic link planted at the report's place is not followed.
    ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("Kantemor.dmp").c_str()), 0);
    write_file(dir.file("victim"), "precious");
    Child planted = in_child(dir.path(), [] {
        install_crash_handler("Kantemor", callbacks());
        crash(SIGSEGV);
    });
    EXPECT_EQ(planted.said, "ctx-ask:Kantemor;written:" + dir.file("Kantemor.dmp") + ";");
    // The link is replaced by a regular file, and its target keeps its contents.
    EXPECT_EQ(read_file(dir.file("victim")), "precious");
    struct stat st{};
    ASSERT_EQ(lstat(dir.file("Kantemor.dmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    // A folder that cannot be written.
    ASSERT_EQ(mkdir(dir.file("ro").c_str(), 0555), 0);
    Child readonly = in_child(dir.file("ro"), [] {
        // Root ignores folder permissions, so the child first drops to an unprivileged user and
        // exits with 9 if it cannot.
        if (geteuid() == 0 && (setgid(winport_test::kNobody) != 0 || setuid(winport_test::kNobody) != 0)) _exit(9);
        install_crash_handler("Kantemor", callbacks());
        crash(SIGSEGV);
    });
    // The error code is not fixed here, so only the text up to it is compared.
    EXPECT_EQ(readonly.said.rfind("ctx-ask:Kantemor;cannot_create:" + dir.file("ro/Kantemor.dmp") + ":", 0), 0u)
        << readonly.said;
}

TEST(CrashHandler, HandsOnToThePreviousHandler)
{
    ScratchFolder dir;
    for (int sig : {SIGSEGV, SIGABRT, SIGFPE}) {
        SCOPED_TRACE(sig);
        Child child = in_child(dir.path(), [sig] {
            install_previous(sig);
            install_crash_handler("App", callbacks());
            crash(sig);
        });
        // The child exits with 42 instead of dying by the signal, because the earlier handler ran
        // after the report was written.
        ASSERT_TRUE(WIFEXITED(child.status)) << child.status;
        EXPECT_EQ(WEXITSTATUS(child.status), 42);
        EXPECT_EQ(child.said, "ctx-ask:App;written:" + dir.file("App.dmp") + ";previous;");
    }
}

TEST(CrashHandler, RemovalRestoresThePreviousHandlers)
{
    ScratchFolder dir;
    Child child = in_child(dir.path(), [] {
        install_previous(SIGSEGV);
        struct sigaction before{};
        sigaction(SIGSEGV, nullptr, &before);
        stack_t stack_before{};
        sigaltstack(nullptr, &stack_before);
        install_crash_handler("App", callbacks());
        // The second install must not record the crash handler itself as the earlier one, or
        // removal would not restore it.
        install_crash_handler("App", callbacks()); // twice: the first previous handlers stay
        if (!crash_handler_installed()) _exit(4);
        remove_crash_handler();
        if (crash_handler_installed()) _exit(5);
        struct sigaction after{};
        sigaction(SIGSEGV, nullptr, &after);
        if (after.sa_sigaction != before.sa_sigaction) _exit(6);
        stack_t stack_after{};
        sigaltstack(nullptr, &stack_after);
        // Only whether an alternate stack is enabled is compared, since the handler may set up a
        // stack of its own.
        if ((stack_after.ss_flags & SS_DISABLE) != (stack_before.ss_flags & SS_DISABLE)) _exit(7);
        // After removal the crash goes straight to previous_handler: the trace is only "previous;"
        // and no file appears.
        crash(SIGSEGV);
    });
    ASSERT_TRUE(WIFEXITED(child.status)) << child.status;
    EXPECT_EQ(WEXITSTATUS(child.status), 42);
    EXPECT_EQ(child.said, "previous;");
    EXPECT_TRUE(dir.entries().empty());
}

TEST(CrashHandler, StackOverflowIsStillReported)
{
    ScratchFolder dir;
    Child child = in_child(dir.path(), [] {
        install_crash_handler("Deep", callbacks());
        // A 1 MiB stack overflows quickly; the handler must then run on a stack other than the
        // exhausted one.
        rlimit small{1 << 20, 1 << 20};
        setrlimit(RLIMIT_STACK, &small);
        struct Recurse {
            static int down(volatile char* above, int n)
            {
                if (n < 0) return 0; // never: keeps the compiler from seeing an endless loop
                volatile char frame[1024];
                frame[0] = static_cast<char>(n);
                // Adding above[0] after the call keeps it from being a tail call, so every level
                // keeps its 1024-byte frame.
                return down(frame, n + 1) + above[0];
            }
        };
        volatile char start[1] = {0};
        Recurse::down(start, 0);
    });
    ASSERT_TRUE(WIFSIGNALED(child.status));
    EXPECT_EQ(WTERMSIG(child.status), SIGSEGV);
    EXPECT_EQ(child.said, "ctx-ask:Deep;written:" + dir.file("Deep.dmp") + ";");
}

TEST(CrashHandler, ReportPathFollowsTheTemporaryFolder)
{
    // Saved and restored because this test changes TMPDIR in the test process itself, not in a
    // child.
    std::string old = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", "/var/tmp/", 1);
    EXPECT_EQ(crash_report_path("Kantemor"), "/var/tmp/Kantemor.dmp");
    EXPECT_EQ(crash_report_path(""), "/var/tmp/Aplikacja.dmp");
    // An empty name becomes "Aplikacja" and slashes become underscores, keeping the file inside
    // the folder; the slash ending TMPDIR is not doubled.
    EXPECT_EQ(crash_report_path("../x/y"), "/var/tmp/.._x_y.dmp");
    if (old.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", old.c_str(), 1);
}

// A report waits for the next start only when it is whole: one cut short
// (the file-size limit stands in for a full disk) is told as not written
// and left nowhere, and a waiting file without a report's end is not
// offered.
TEST(CrashHandler, AReportCutShortIsNotOfferedAsAWholeOne)
{
    ScratchFolder dir;
    // The next start looks in the temporary folder the crash wrote to.
    auto pending_there = [&dir] {
        const char* was = std::getenv("TMPDIR");
        const std::string old = was ? was : "";
        setenv("TMPDIR", dir.path().c_str(), 1);
        const bool pending = crash_report_pending("Kantemor");
        if (was) setenv("TMPDIR", old.c_str(), 1);
        else unsetenv("TMPDIR");
        return pending;
    };
    Child whole = in_child(dir.path(), [] {
        CrashCallbacks cb = callbacks();
        // With pending set, the report goes to "Kantemor.dmp.new", where the next start looks for
        // it.
        cb.pending = true;
        install_crash_handler("Kantemor", cb);
        crash(SIGSEGV);
    });
    EXPECT_EQ(whole.said, "ctx-ask:Kantemor;written:" + dir.file("Kantemor.dmp.new") + ";");
    EXPECT_TRUE(pending_there());
    const std::string report = read_file(dir.file("Kantemor.dmp.new"));
    // the same report without its last lines, as a full disk leaves it
    write_file(dir.file("Kantemor.dmp.new"), report.substr(0, report.size() / 2));
    EXPECT_FALSE(pending_there());

    std::remove(dir.file("Kantemor.dmp.new").c_str());
    Child cut = in_child(dir.path(), [] {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // child, so the handler sees the failure.
        signal(SIGXFSZ, SIG_IGN);
        rlimit small{300, 300};
        // 300 bytes, too few for a whole report.
        setrlimit(RLIMIT_FSIZE, &small);
        CrashCallbacks cb = callbacks();
        cb.pending = true;
        install_crash_handler("Kantemor", cb);
        crash(SIGSEGV);
    });
    EXPECT_EQ(cut.said, "ctx-ask:Kantemor;cannot_write:" + dir.file("Kantemor.dmp.new") + ":other;");
    // The partial file is removed, leaving the folder empty.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
    EXPECT_FALSE(pending_there());
}
