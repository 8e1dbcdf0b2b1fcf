// The crash report, the updater start, help and about inside the test
// process: crash runs happen in forked children, whose message boxes come
// back through a pipe.
#include "spine/services.h"

#include "spine/application.h"
#include "spine/dialog_library.h"
#include "spine/reactors.h"
#include "test_support.h"

#include "kanhost/host.h"
#include "winport/cp1250.h"
#include "winport/crash.h"
#include "winport/paths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace kanplug;

namespace {

// Write end of the pipe, set only in a forked child; the parent reads the other end.
int g_report_pipe = -1;

// The handler that was there before the plug-in's: it hands the message
// boxes shown so far to the parent and ends the child with 42.
void previous_handler(int)
{
    // Each message box becomes one "caption|text" line, and the whole text goes to the parent in a
    // single write.
    std::string all;
    for (const auto& box : kanhost::message_boxes())
        all += winport::wide_to_utf8(box.caption) + "|" + winport::wide_to_utf8(box.text) + "\n";
    (void)!write(g_report_pipe, all.data(), all.size());
    // `_exit` ends the child without exit handlers, so the copied test process state is never torn
    // down twice; 42 tells the parent this handler ran.
    _exit(42);
}

struct CrashRun {
    // The child's exit code, or -1 when it did not exit normally.
    int status = -1;
    std::string boxes;  // "caption|text" lines
};

// Forks; the child answers the message boxes with `answers`, installs the
// filter (and takes it away again when `removed`), then crashes when told
// to, else ends with 42 as the previous handler does.
CrashRun crash_child(const std::wstring& name, const std::string& temp_dir,
                     const std::vector<std::wstring>& answers, bool removed, bool crash = true)
{
    int fds[2];
    // The pipe is made before the fork so parent and child share both ends.
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        g_report_pipe = fds[1];
        // The report is written below `TMPDIR`, so each case picks its own folder.
        setenv("TMPDIR", temp_dir.c_str(), 1);
        kanhost::reset_host();
        for (const auto& a : answers)
            kanhost::input().push_line(a);
        // This handler is set before the filter, so the filter finds it as the one that was there
        // before. A status of 42 after a crash shows the crash reached it.
        std::signal(SIGSEGV, previous_handler);
        install_crash_filter(name);
        if (removed)
            remove_crash_filter();
        if (crash)
            std::raise(SIGSEGV);
        // Reached when no crash was asked for, or when the raised signal returned; either way the
        // boxes go to the parent and the child ends with 42.
        previous_handler(0);
    }
    // The parent closes its write end, so `read` returns 0 once the child's copy closes at exit.
    close(fds[1]);
    CrashRun run;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        run.boxes.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return run;
}

} // namespace

// Each case runs two children in the same folder: one that crashes and must show nothing, then one
// that starts without crashing, answers the question and reports its boxes.
TEST(CrashFilter, TheCrashWritesItsReportAndTheNextStartAsksWhetherToKeepIt)
{
    std::string dir = kanplug_test::make_temp_dir("kanplug_crash");
    const std::string question =
        "Coś złego stało się z programem. Czy chcesz zapisać plik diagnostyczny?";
    struct Case {
        const char* what;
        std::wstring name;
        std::string temp;  // below dir
        std::vector<std::wstring> answers;  // at the next start
        bool removed;
        std::string boxes;     // expected at the next start, with @ for dir
        std::string report;    // file expected below dir, or ""
    };
    const Case cases[] = {
        {"yes keeps the report", L"Kantemor", "", {L"yes", L"ok"}, false,
         "Kantemor|" + question + "\nKantemor|Zapisano plik '@/Kantemor.dmp'\n", "Kantemor.dmp"},
        {"no deletes it and shows nothing more", L"Kantemor", "", {L"no"}, false,
         "Kantemor|" + question + "\n", ""},
        {"an application without a name", L"", "", {L"yes", L"ok"}, false,
         "Aplikacja|" + question + "\nAplikacja|Zapisano plik '@/Aplikacja.dmp'\n", "Aplikacja.dmp"},
        {"a temporary folder that is not there: nothing to ask about", L"Kantemor", "/brak", {}, false, "", ""},
        {"taken away: the crash goes straight on", L"Kantemor", "", {}, true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The crash itself shows nothing: no message box inside the handler.
        CrashRun crashed = crash_child(c.name, dir + c.temp, {}, c.removed);
        EXPECT_EQ(crashed.status, 42);
        EXPECT_EQ(crashed.boxes, "");
        CrashRun next = crash_child(c.name, dir + c.temp, c.answers, false, false);
        std::string expected = c.boxes;
        // Every @ in the expected text is replaced by the case's folder.
        for (std::size_t at; (at = expected.find('@')) != std::string::npos;)
            expected.replace(at, 1, dir);
        EXPECT_EQ(next.boxes, expected);
        if (!c.report.empty()) {
            std::string report = kanplug_test::read_file(dir + "/" + c.report);
            EXPECT_NE(report.find("SIGSEGV"), std::string::npos) << report;
            // A kept report is removed so the next case starts with an empty folder, as checked
            // below.
            std::remove((dir + "/" + c.report).c_str());
        }
        EXPECT_FALSE(winport::file_exists(dir + "/Kantemor.dmp"));
        EXPECT_FALSE(winport::file_exists(dir + "/Kantemor.dmp.new")) << "asked about once";
    }
    kanplug_test::remove_tree(dir);
}

// Answers other than yes or no leave the report waiting as Kantemor.dmp.new, so a third start asks
// again.
TEST(CrashFilter, OnlyAnAnswerOfNoDeletesTheWaitingReport)
{
    std::string dir = kanplug_test::make_temp_dir("kanplug_crash");
    const std::string question =
        "Kantemor|Coś złego stało się z programem. Czy chcesz zapisać plik diagnostyczny?\n";
    const struct {
        const char* what;
        std::vector<std::wstring> answers;
    } unanswered[] = {
        {"a line that is no button", {L"chyba"}},
        {"input that ended", {}},
    };
    for (const auto& c : unanswered) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(crash_child(L"Kantemor", dir, {}, false).status, 42);
        EXPECT_EQ(crash_child(L"Kantemor", dir, c.answers, false, false).boxes, question);
        EXPECT_TRUE(winport::file_exists(dir + "/Kantemor.dmp.new")) << "the report still waits";
        EXPECT_FALSE(winport::file_exists(dir + "/Kantemor.dmp"));
        // The next start asks again, and Yes keeps the crash's report.
        EXPECT_EQ(crash_child(L"Kantemor", dir, {L"yes", L"ok"}, false, false).boxes,
                  question + "Kantemor|Zapisano plik '" + dir + "/Kantemor.dmp'\n");
        EXPECT_NE(kanplug_test::read_file(dir + "/Kantemor.dmp").find("SIGSEGV"), std::string::npos);
        EXPECT_FALSE(winport::file_exists(dir + "/Kantemor.dmp.new"));
        std::remove((dir + "/Kantemor.dmp").c_str());
    }
    kanplug_test::remove_tree(dir);
}

TEST(CrashFilter, MessagesHoldTheirPathAndStayWithin259Characters)
{
    EXPECT_EQ(crash_cannot_write_message("/tmp/K.dmp", 28),
              L"Nie udało się zapisać pliku '/tmp/K.dmp' (błąd 28)");
    // The path alone is over 300 characters, so each message is cut to 259 and its trailing "(błąd
    // …)" part does not survive.
    std::string deep = "/tmp/" + std::string(300, 'a') + "/Kantemor.dmp";
    for (const std::wstring& m : {crash_written_message(deep), crash_cannot_create_message(deep, 2),
                                  crash_cannot_write_message(deep, 5)}) {
        EXPECT_EQ(m.size(), 259u);
        EXPECT_EQ(m.find(L"(błąd"), std::wstring::npos);
    }
}

TEST(Updater, AProgramThatIsNotThereIsAFailedStart)
{
    // The test program's folder has no Kantemor/update beside it.
    ASSERT_FALSE(winport::file_exists(updater_path()));
    EXPECT_EQ(updater_path(), winport::exe_dir() + "/Kantemor/update/update.app");
    // A missing updater gives -1 rather than a start.
    EXPECT_EQ(LaunchUpdater(), -1);
}

TEST(About, UninstallKeyOfTheProductCode)
{
    std::string dir = kanplug_test::make_temp_dir("kanplug_reg");
    // Product code reads go to ini files in this folder; with none there, the built-in code is
    // returned.
    setenv("KAN_REGISTRY_DIR", dir.c_str(), 1);
    EXPECT_EQ(product_code(), KANPLUG_PRODUCT_CODE);  // nothing installed
    kanplug_test::write_file(dir + "/machine.ini",
                             "[SOFTWARE\\VELISTRA\\Kantemor]\nproduct_code=\"{ABC}\"\n");
    EXPECT_EQ(product_code(), "{ABC}");
    EXPECT_EQ(uninstall_key(product_code()),
              "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{ABC}_is1");
    // A 600-character code gives a key cut to 511 characters.
    EXPECT_EQ(uninstall_key(std::string(600, 'x')).size(), 511u);
    // Unset so later tests read no registry folder.
    unsetenv("KAN_REGISTRY_DIR");
    kanplug_test::remove_tree(dir);
}

TEST(ModuleLife, LoadInstallsTheCrashFilterAndUnloadTakesItAway)
{
    kanplug_test::temp_config_home home;
    kanhost::reset_host();
    reset_event_manager_for_tests();
    bind_dialog_library(KANPLUG_FAKE_DIALOGS);
    kanhost::new_document();
    // Static, so the capture-less lambda below can reach the app and convert to the plain function
    // pointer the loader takes.
    static CkanplugApp app;
    static CkanplugApp* current = &app;
    std::wstring err;
    ASSERT_TRUE(kanhost::load_module_entry(
        "kanplug", [](AcRx::AppMsgCode msg, void* pkt) { return current->dispatch(msg, pkt); }, &err));
    EXPECT_TRUE(winport::crash_handler_installed());
    EXPECT_EQ(crash_application_name(), L"Kantemor");
    // The fake library has no about box: the command does nothing.
    EXPECT_EQ(kanhost::invoke_function(L"TIV_INFO"), RTNORM);
    ASSERT_TRUE(kanhost::unload_module("kanplug", &err));
    // Unloading must take the crash handler away again.
    EXPECT_FALSE(winport::crash_handler_installed());
    kanhost::reset_host();
    reset_event_manager_for_tests();
    unbind_dialog_library();
}
