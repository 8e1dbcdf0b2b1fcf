// The plug-in's start-up and its small services in the kanhost program: the
// splash and the about box answered by the script, the updater started
// without waiting, the manual opened with the desktop's opener and left open
// at unload; and the same from a tree laid out by `cmake --install`.
#include "test_support.h"

#include "winport/cp1250.h"
#include "winport/ini.h"
#include "winport/paths.h"
#include "winport/process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Holds the host's exit status, or -1 when the shell did not exit normally, with everything it
// wrote to standard output and standard error.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// Splits text at each newline. A last piece without a newline still counts, and a trailing newline
// adds no empty line, so "a\nb\n" and "a\nb" both give {"a", "b"} and empty text gives none.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// Adds a shell line to the body and makes the file executable (0755) so the host can start it as a
// program.
void write_program(const std::string& path, const std::string& body)
{
    kanplug_test::write_file(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
}

// Waits (by polling, at most about ten seconds) until the file exists.
bool appears(const std::string& path)
{
    // 200 tries with 50 ms pauses make about ten seconds. The check after the loop gives the
    // answer even when the file appeared during the last pause.
    for (int i = 0; i < 200 && !winport::file_exists(path); ++i)
        usleep(50 * 1000);
    return winport::file_exists(path);
}

// Waits the same way until the file holds at least `count` lines: programs
// started one after another write their lines when the system runs them.
bool lines_appear(const std::string& path, size_t count)
{
    // Counts newline characters rather than pieces, so a line still being written without its
    // newline is not counted yet.
    auto enough = [&] {
        std::string text = kanplug_test::read_file(path);
        return size_t(std::count(text.begin(), text.end(), '\n')) >= count;
    };
    for (int i = 0; i < 200 && !enough(); ++i)
        usleep(50 * 1000);
    return enough();
}

class Services : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = kanplug_test::make_temp_dir("kanplug_svc");
        ASSERT_FALSE(dir.empty());
        mkdir((dir + "/bin").c_str(), 0755);
        mkdir((dir + "/registry").c_str(), 0755);
        // Stand-ins for programs that run on their own: each says how it
        // was called, waits until the test lets it go, and then says so.
        waiting_program_ = "echo \"$@\" >> \"$0.log\"\necho $$ >> \"$0.pids\"\n"
                           "i=0\nwhile [ ! -e '" + dir + "/go' ] && [ $i -lt 200 ]; do\n"
                           "  sleep 0.05; i=$((i+1))\ndone\necho done >> \"$0.finished\"\n";
        write_program(dir + "/bin/xdg-open", waiting_program_);
    }
    void TearDown() override
    {
        release();
        kanplug_test::remove_tree(dir);
    }

    // The programs started by the run may end now.
    void release() { kanplug_test::write_file(dir + "/go", ""); }

    // A copy of the build's tree, so that its Kantemor folder can differ.
    std::string copy_stage()
    {
        // The copy lets a test delete or rename parts of the tree (updater, manual, dialog
        // library) without touching the build's staged tree.
        std::string stage = dir + "/stage";
        std::string cmd = "cp -r '" KANPLUG_STAGE_DIR "' '" + stage + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return stage;
    }

    void put_updater(const std::string& stage)
    {
        mkdir((stage + "/Kantemor/update").c_str(), 0755);
        write_program(stage + "/Kantemor/update/update.app", waiting_program_);
    }

    void write_registry(const std::string& text)
    {
        // Converted to code page 1250 before writing, so the non-ASCII letters in the expected
        // dialog texts check the reading side's conversion back.
        kanplug_test::write_file(dir + "/registry/machine.ini", winport::utf8_to_cp1250(text));
    }

    // env is pasted into the command unquoted after PATH and XDG_CONFIG_HOME, so it can hold
    // several assignments. A later PATH assignment there replaces the one with the bin folder. An
    // empty drawing means the host starts without one.
    Outcome run(const std::string& program, const std::string& script, const std::string& env = "",
                const std::string& drawing = "")
    {
        kanplug_test::write_file(dir + "/run.scr", script);
        Outcome r;
        std::string cmd = "cd '" + dir + "' && PATH='" + dir + "/bin':\"$PATH\" XDG_CONFIG_HOME='" +
                          dir + "/config' " + env + " '" + program +
                          "' --script run.scr " + drawing + " >out.txt 2>err.txt";
        int st = std::system(cmd.c_str());
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.out = kanplug_test::read_file(dir + "/out.txt");
        r.err = kanplug_test::read_file(dir + "/err.txt");
        return r;
    }

    // Lies under the same per-test XDG_CONFIG_HOME that run sets, so the host's settings never
    // leave the test folder.
    std::string settings_file() const { return dir + "/config/Kantemor/Kantemor.ini"; }

    std::string dir;

private:
    std::string waiting_program_;
};

// The about box is expected to show DisplayName, v_info and the two user-info values. The
// uninstall section is named by product_code followed by _is1.
const char* kRegistry =
    "[SOFTWARE\\VELISTRA\\Kantemor]\n"
    "v_info=\"1.2.3\"\n"
    "product_code=\"{TEST}\"\n"
    "[SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{TEST}_is1]\n"
    "DisplayName=\"Kantemor 1.2\"\n"
    "Inno Setup: User Info: Name=\"Jan Kowalski\"\n"
    "Inno Setup: User Info: Organization=\"Pracownia Łąka\"\n";

} // namespace

TEST_F(Services, SplashAboutHelpAndUpdaterInTheHost)
{
    std::string stage = copy_stage();
    put_updater(stage);
    write_registry(kRegistry);
    std::string sample = kanplug_test::read_file("samples/sample.dxf");
    ASSERT_FALSE(sample.empty());
    kanplug_test::write_file(dir + "/sample.dxf", sample);
    // The box is first off and turns on after clicking Label1; autohide=1 read after the run shows
    // that choice was saved.
    const std::string script =
        "_ARXLOAD kanplug\n"
        "form Tfrm_hi\n"
        "expect-checked cb off\n"
        "wait 3000\n"                 // unticked: the splash stays
        "click Label1\n"
        "expect-checked cb on\n"
        "click SpeedButton1\n"
        "TIV_INFO\n"
        "form Tfrm_nfo\n"
        "expect-text Tfrm_nfo \"Kantemor - Informacje o programie\"\n"
        "expect-text lbl_app \"Kantemor 1.2\"\n"
        "expect-text lbl_ver \"1.2.3\"\n"
        "expect-text lbl_us \"Jan Kowalski\"\n"
        "expect-text lbl_comp \"Pracownia Łąka\"\n"
        "click Button1\n"
        "TIV_HELP\n"
        "TIV_HELPS\n"
        "_ARXUNLOAD kanplug\n";
    Outcome r = run(stage + "/kanhost", script, "KAN_REGISTRY_DIR='" + dir + "/registry'",
                    "sample.dxf");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\nWczytywanie aplikacji Kantemor"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("zbudowane"), std::string::npos) << r.out;
    EXPECT_EQ(winport::IniFile(settings_file()).read_raw("HELLO", "autohide"), std::string("1"));

    // The updater was started with the host's kind, and the host did not
    // wait for it: it is still running after the host has ended.
    std::string updater = stage + "/Kantemor/update/update.app";
    ASSERT_TRUE(appears(updater + ".log"));
    EXPECT_EQ(kanplug_test::read_file(updater + ".log"), "acad\n");
    EXPECT_FALSE(winport::file_exists(updater + ".finished"));

    // Both help commands opened the manual; unloading left the viewers open.
    std::string manual = stage + "/Kantemor/help/kantemor-instr.pdf";
    // Both help commands start an opener, each writing its pid when the system runs it, so the
    // test waits for two lines. Both log lines are the manual's path, so their order does not
    // matter.
    ASSERT_TRUE(lines_appear(dir + "/bin/xdg-open.pids", 2));
    EXPECT_EQ(lines_of(kanplug_test::read_file(dir + "/bin/xdg-open.log")),
              (std::vector<std::string>{manual, manual}));
    EXPECT_FALSE(winport::file_exists(dir + "/bin/xdg-open.finished"));
    std::vector<std::string> viewers = lines_of(kanplug_test::read_file(dir + "/bin/xdg-open.pids"));
    EXPECT_EQ(viewers.size(), 2u);
    // Signal 0 sends nothing; kill returns 0 only while the process still exists.
    for (const std::string& pid : viewers)
        EXPECT_EQ(kill(std::stoi(pid), 0), 0) << pid;

    release();
    EXPECT_TRUE(appears(updater + ".finished"));
    EXPECT_TRUE(appears(dir + "/bin/xdg-open.finished"));
}

TEST_F(Services, WithoutUpdaterManualOrInstalledValuesNothingFailsOrPretends)
{
    std::string stage = copy_stage();
    std::string cmd = "rm -rf '" + stage + "/Kantemor/update' '" + stage + "/Kantemor/help'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // An empty registry file stands for nothing installed: the about box is expected to show only
    // "Kantemor" and empty version and user fields.
    write_registry("");  // nothing installed
    // A splash that the user asked to hide closes itself after three seconds.
    mkdir((dir + "/config").c_str(), 0755);
    mkdir((dir + "/config/Kantemor").c_str(), 0755);
    kanplug_test::write_file(settings_file(), "[HELLO]\r\nautohide=1\r\n");
    const std::string script =
        "_ARXLOAD kanplug\n"
        "form Tfrm_hi\n"
        "expect-checked cb on\n"
        "wait 3000\n"
        "TIV_INFO\n"
        "form Tfrm_nfo\n"
        "expect-text lbl_app \"Kantemor\"\n"
        "expect-text lbl_ver \"\"\n"
        "expect-text lbl_us \"\"\n"
        "expect-text lbl_comp \"\"\n"
        "enter\n"
        "TIV_HELP\n"
        "_ARXUNLOAD kanplug\n";
    Outcome r = run(stage + "/kanhost", script, "KAN_REGISTRY_DIR='" + dir + "/registry'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\nWczytywanie aplikacji Kantemor"), std::string::npos) << r.out;
    // The assertion's message treats any bracket in the output as a message box having been shown.
    EXPECT_EQ(r.out.find("["), std::string::npos) << "no message box: " << r.out;
    // No opener log: a missing manual is reported in the output and never handed to xdg-open.
    EXPECT_FALSE(winport::file_exists(dir + "/bin/xdg-open.log"));
    EXPECT_NE(r.out.find("Nie znaleziono podręcznika: " + stage + "/Kantemor/help/kantemor-instr.pdf"),
              std::string::npos)
        << r.out;
    // The splash closing itself leaves the saved choice at 1.
    EXPECT_EQ(winport::IniFile(settings_file()).read_raw("HELLO", "autohide"), std::string("1"));
}

TEST_F(Services, HelpSaysWhereTheManualIsWhenNoViewerCanShowIt)
{
    std::string stage = copy_stage();
    std::string cmd = "rm -rf '" + stage + "/Kantemor/update'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    write_registry("");
    mkdir((dir + "/empty").c_str(), 0755);
    const std::string manual = stage + "/Kantemor/help/kantemor-instr.pdf";
    // One run's extra environment, and whether the manual's location is expected to be printed
    // instead of the manual being shown.
    struct Row {
        const char* what;
        std::string env;
        bool told;
    };
    // Openers that find no viewer (xdg-open's status 3) or fail on their own.
    mkdir((dir + "/failing").c_str(), 0755);
    write_program(dir + "/failing/xdg-open", "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    mkdir((dir + "/broken").c_str(), 0755);
    write_program(dir + "/broken/xdg-open", "exit 4\n");
    const Row rows[] = {
        {"no display", "DISPLAY= WAYLAND_DISPLAY=", true},
        {"no opener", "DISPLAY=:7 PATH='" + dir + "/empty'", true},
        {"an opener that finds no viewer", "DISPLAY=:7 PATH='" + dir + "/failing':\"$PATH\"", true},
        {"an opener that fails", "DISPLAY=:7 PATH='" + dir + "/broken':\"$PATH\"", true},
        {"a display and an opener", "DISPLAY=:7", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The splash is answered with SpeedButton1 before TIV_HELP, as in the first test.
        Outcome r = run(stage + "/kanhost", "_ARXLOAD kanplug\nform Tfrm_hi\nclick SpeedButton1\nTIV_HELP\n", row.env);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find("Podręcznik programu: " + manual + "\n") != std::string::npos, row.told) << r.out;
    }
}

TEST_F(Services, MovingTheDialogLibraryAwayRefusesTheModuleWithTheSystemsMessage)
{
    std::string stage = copy_stage();
    // The library goes to the stage root under another name, so the message is expected to name
    // the missing Kantemor/libkandlg.so path.
    ASSERT_EQ(std::rename((stage + "/Kantemor/libkandlg.so").c_str(),
                          (stage + "/libkandlg.so.moved").c_str()),
              0);
    // "ok" answers what the host shows about the failed load, then the drawing is saved.
    Outcome r = run(stage + "/kanhost", "_ARXLOAD kanplug\nok\n_SAVEAS kept.dxf\n");
    EXPECT_NE(r.out.find("[GetLastError] " + stage + "/Kantemor/libkandlg.so: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("module kanplug failed to initialise"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Kantemor internal error!"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Wczytywanie aplikacji"), std::string::npos) << r.out;
    // Status 3 is read as the host having been aborted, as the failure message says.
    EXPECT_NE(r.status, 3) << "the host was not aborted: " << r.out << r.err;
}

TEST_F(Services, TheInstalledTreeRunsThePlugIn)
{
    std::string prefix = dir + "/opt/kantemor";
    // The installer takes the user and organisation from these variables; the installed about box
    // is expected to show them, with version 1.1.0 from the installed registry.
    std::string install = "KAN_INSTALL_USER='Jan Kowalski' KAN_INSTALL_ORGANIZATION='Biuro „Ćma”' '" KANPLUG_CMAKE
                          "' --install '" KANPLUG_BUILD_DIR "' --prefix '" + prefix + "' >'" + dir +
                          "/install.txt' 2>&1";
    ASSERT_EQ(std::system(install.c_str()), 0) << kanplug_test::read_file(dir + "/install.txt");

    // parts.fdb is expected only in builds made with the catalogue.
    const std::vector<std::string> files = {
        "kanhost", "libkanhost.so", "libkanforms.so", "Kantemor/libkanplug.so",
        "Kantemor/libkandlg.so", "Kantemor/color.tab", "Kantemor/locale/en/LC_MESSAGES/default.mo",
        "Kantemor/img/hello.bmp", "Kantemor/img/hello_close.bmp", "Kantemor/img/about.bmp", "Kantemor/pikton.bmp",
        "Kantemor/help/kantemor-instr.pdf", "Kantemor/update", "Kantemor/registry/machine.ini",
#if KANPLUG_WITH_CATALOGUE
        "Kantemor/parts.fdb",
#endif
    };
    for (const std::string& f : files)
        EXPECT_TRUE(winport::file_exists(prefix + "/" + f)) << f;
    // Nothing installed looks for its libraries in the build's tree.
    for (const char* f : {"kanhost", "Kantemor/libkanplug.so", "Kantemor/libkandlg.so"}) {
        // readelf -d lists the dynamic section, including any run path; grep -q exits 0 on a
        // match, so a nonzero status means the build folder is not referenced.
        std::string cmd = "readelf -d '" + prefix + "/" + f + "' | grep -q '" KANPLUG_BUILD_DIR "'";
        EXPECT_NE(std::system(cmd.c_str()), 0) << f;
    }

    const std::string script =
        "_ARXLOAD kanplug\n"
        "form Tfrm_hi\n"
        "click SpeedButton1\n"
        "TIV_INFO\n"
        "form Tfrm_nfo\n"
        "expect-text lbl_app \"Kantemor 1.1\"\n"
        "expect-text lbl_ver \"1.1.0\"\n"
        "expect-text lbl_us \"Jan Kowalski\"\n"
        "expect-text lbl_comp \"Biuro „Ćma”\"\n"
        "click Button1\n"
        "TIV_HELP\n"
        "_ARXUNLOAD kanplug\n";
    // The installed updater starts with the plug-in: it asks no real server.
    kanplug_test::write_file(prefix + "/Kantemor/update/update.ini", "[update]\nserver=http://127.0.0.1:9\n");
    // The installed registry file is the one read: no KAN_REGISTRY_DIR.
    Outcome r = run(prefix + "/kanhost", script);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\nWczytywanie aplikacji Kantemor"), std::string::npos) << r.out;
    ASSERT_TRUE(appears(dir + "/bin/xdg-open.log"));
    EXPECT_EQ(kanplug_test::read_file(dir + "/bin/xdg-open.log"),
              prefix + "/Kantemor/help/kantemor-instr.pdf\n");
    winport::IniFile registry(prefix + "/Kantemor/registry/machine.ini");
    // The install writes app_path, quoted, as the prefix it was installed into.
    EXPECT_EQ(registry.read_raw("SOFTWARE\\VELISTRA\\Kantemor", "app_path"), "\"" + prefix + "\"");
}
