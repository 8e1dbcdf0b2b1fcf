// The whole update procedure against a local server: which versions offer
// an update, each question answered both ways, a cancelled, broken, missing,
// slow or over-size download, relocations, an unusable or unsigned version
// file, a replayed older one, setup names that would reach the updater's own
// files, links planted at the names it writes, a setup swapped on the server
// or while the install question is up, one updater per user (and another
// user's lock), a system install the user cannot write, and the setup run
// with the host closed before and started again after.
#include "fixture.h"
#include "update.h"

#include "kanforms/kanforms.h"
#include "winport/process.h"
#include "winport/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <unistd.h>
#include <sys/stat.h>

using namespace kanupdate;
using namespace kanupdate_test;
using kanforms::mrNo;
using kanforms::mrYes;

namespace {

// The exact texts the updater shows. The tests compare whole strings, so any change to the
// updater's wording must be made here as well.
const char* kDownloadQuestion = "Na serwerze dostępna jest aktualizacja.\nCzy chcesz ją teraz pobrać?";
const char* kInstallQuestion = "Czy zainstalować aktualizację?";
const char* kCloseNotice = "Przed rozpoczęciem aktualizacji należy zamknąć aplikację!";
// The setup name every publish in this file uses; it is served under /files/ with the same name.
const char* kSetupName = "kantemor1.2setup.exe";
// How a stopped update's message ends: with the partial download deleted,
// or with nothing downloaded.
const char* kDeletedTail = "\nAktualizacja została przerwana, a pobrany plik usunięty.";
const char* kStoppedTail = "\nAktualizacja została przerwana.";

// What the driver was shown, one line each: "message: text" or "form: class".
std::vector<std::string> shown(const kanforms::HeadlessDriver& d)
{
    std::vector<std::string> out;
    for (const auto& r : d.shown())
        out.push_back(r.kind == kanforms::ShownRecord::Kind::form ? "form: " + r.form_class : "message: " + r.text);
    return out;
}

kanforms::ProgramDriver::FormScript until_closed()
{
    // The window is left to run: the script waits up to 400 steps of 100 ms of virtual time for it
    // to close by itself, without asserting that it did.
    return [](kanforms::FormSession& s) {
        for (int i = 0; i < 400 && !s.form().modal_ended(); ++i)
            s.wait(100);
    };
}

// Each test gets a fresh installation at version 2.5.10 and a scripted driver. The setup is a
// shell script that appends to setup-ran in the scratch folder, so any run of it leaves a trace.
// local is the name of a download placed directly in the updater's folder.
class Procedure : public ::testing::Test {
protected:
    Installation inst;
    kanforms::ProgramDriver driver;
    std::string setup_body = marker_script(inst.dir / "setup-ran");
    std::string local = inst.folder + kSetupName;

    // After the procedure, the driver must have recorded no failure and used every scripted
    // answer, so a test that scripts one answer too many fails here.
    bool run(std::vector<std::string> args = {"acad"})
    {
        kanforms::DriverScope scope(driver);
        bool result = RunUpdate(inst.settings, args);
        EXPECT_FALSE(driver.failure()) << *driver.failure();
        EXPECT_EQ(driver.pending(), 0u) << "answers left over";
        return result;
    }
    // 2.5.11 is one step above the installed 2.5.10, in the last part only.
    void publish_newer(bool signed_ = true) { inst.publish(2, 5, 11, kSetupName, setup_body, signed_); }
    // Yes to both questions, with the download in between.
    kanforms::ProgramDriver& accept_update()
    {
        // The download question, the window left to finish, then the install question. Any further
        // prompt needs an answer chained onto the returned driver.
        return driver.message(mrYes).form("Tfrm_update", until_closed()).message(mrYes);
    }
};

// A stand-in for the running CAD host: a program whose executable has the
// host's file name.
class StandInHost {
public:
    // /bin/sleep is copied under the host's file name into a folder of its own and started for 600
    // s. A search for running programs by executable name then finds it, while the process itself
    // only sleeps.
    StandInHost(const ScratchDir& dir, const std::string& exe_name)
    {
        mkdir((dir / "running").c_str(), 0755);
        path_ = dir / ("running/" + exe_name);
        write_text(path_, read_text("/bin/sleep"), true);
        pid_ = winport::start_process(path_, {"600"});
    }
    ~StandInHost() { end(); }
    int pid() const { return pid_; }
    bool running() const { return winport::process_running(pid_); }
    // The destructor also calls this, so a test that never closes the host does not leave it
    // running.
    void end() { winport::terminate_process(pid_, 100); }
    // The answer of a user who closes the host at the notice.
    kanforms::ProgramDriver::MessageAnswer closed_by_user()
    {
        // The host is ended inside the answer, so it is gone by the time the notice is dismissed,
        // as if the user had closed it while the message was up.
        return [this](const kanforms::MessageRequest&) {
            end();
            return kanforms::mrOk;
        };
    }

private:
    std::string path_;
    int pid_ = 0;
};

} // namespace

// The installed version is 2.5.10. Only server versions above it, compared by major part, then
// minor, then last, bring the download question. It is answered No, so nothing is fetched.
TEST_F(Procedure, AnUpdateIsOfferedOnlyForAHigherServerVersion)
{
    struct Row {
        int server[3];
        bool offered;
    } rows[] = {
        {{2, 5, 11}, true}, {{2, 6, 0}, true}, {{3, 0, 0}, true},
        {{2, 5, 10}, false}, {{2, 4, 99}, false}, {{1, 9, 999}, false},
    };
    for (const Row& r : rows) {
        inst.publish(r.server[0], r.server[1], r.server[2], kSetupName, setup_body);
        kanforms::ProgramDriver d;
        // For offered rows the shown list must hold exactly the download question; for the rest it
        // must be empty.
        if (r.offered)
            d.message(mrNo);
        kanforms::DriverScope scope(d);
        EXPECT_FALSE(RunUpdate(inst.settings, {"acad"}));
        std::vector<std::string> expected;
        if (r.offered)
            expected.push_back(std::string("message: ") + kDownloadQuestion);
        EXPECT_EQ(shown(d), expected) << r.server[0] << "." << r.server[1] << "." << r.server[2];
        EXPECT_FALSE(exists(local)) << "No downloads nothing";
    }
    // Every row fetched and checked a version file, so one is left in the updater's folder at the
    // end.
    EXPECT_EQ(read_text(inst.folder + "kantini.ini").find("[kantemor]"), 0u) << "the version file is kept";
}

// Each row spoils a fresh, correctly published installation in one way. Every row must then end
// quietly: no message, no window and no download folder.
TEST(ProcedureSilent, NothingIsAskedWhenTheVersionsCannotBeCompared)
{
    struct Row {
        const char* what;
        std::function<void(Installation&)> spoil;
    } rows[] = {
        {"server unreachable", [](Installation& i) { i.settings.server = unreachable_base(); }},
        {"no version file", [](Installation& i) { i.server.remove(kVersionFilePath); }},
        {"server error", [](Installation& i) {
             // The body names version 9 and a setup, but status 500 alone must stop the update.
             i.server.put(kVersionFilePath, Document{500, "[kantemor]\nwersja=9\nsetup=" + i.setup_address(kSetupName)});
         }},
        {"not an ini file", [](Installation& i) { i.put_version_file("<html><body>Kantemor</body></html>"); }},
        {"no setup key", [](Installation& i) { i.put_version_file("[kantemor]\nwersja=9\nsubwersja=0\npomoc=0\n"); }},
        {"setup in another section", [](Installation& i) {
             i.put_version_file("[inna]\nwersja=9\nsetup=" + i.setup_address(kSetupName) + "\n");
         }},
        {"version file without its signature", [](Installation& i) {
             i.publish(2, 5, 11, kSetupName, "x", false);
         }},
        {"version file signed by another key", [](Installation& i) {
             SigningKey stranger;
             const std::string text = i.version_file(2, 5, 11, i.setup_address(kSetupName), "x");
             // The text stays as the installation's key signed it; only the signature is replaced,
             // by one made with a new key.
             i.server.put(std::string(kVersionFilePath) + ".sig", Document{200, stranger.sign(text)});
         }},
        {"version file changed after signing", [](Installation& i) {
             const std::string text = i.version_file(2, 5, 11, i.setup_address(kSetupName), "x");
             // The signature still covers the text without the extra line, so the served file no
             // longer matches it.
             i.server.put(kVersionFilePath, Document{200, text + "wersja=9\r\n"});
         }},
        {"replay of an older signed version file", [](Installation& i) {
             // The file is signed properly, but 2.5.9 is below the installed 2.5.10, so a genuine
             // older file must offer nothing.
             i.publish(2, 5, 9, "kantemor1.1setup.exe", "the older setup");
         }},
        // Weighed as it stands, -1.99999.0 would be above 2.5.10.
        {"a signed version with a part outside 0-999", [](Installation& i) {
             i.publish(-1, 99999, 0, kSetupName, "x");
         }},
        {"a signed version whose minor reaches into the major", [](Installation& i) {
             // A minor part of 1000 is outside 0-999, so it must be refused rather than carried
             // into the major part.
             i.publish(2, 1000, 0, kSetupName, "x");
         }},
        {"installed version with one dot", [](Installation& i) { i.set_installed("3.1"); }},
        {"no installed version", [](Installation&) {
             winport::registry_erase_value(winport::RegistryHive::local_machine, "SOFTWARE\\VELISTRA\\Kantemor",
                                           "v_info");
         }},
    };
    for (const Row& r : rows) {
        Installation inst;
        inst.publish(2, 5, 11, kSetupName, "x");
        r.spoil(inst);
        kanforms::ProgramDriver d;
        kanforms::DriverScope scope(d);
        EXPECT_FALSE(RunUpdate(inst.settings, {"acad"})) << r.what;
        EXPECT_TRUE(d.shown().empty()) << r.what;
        EXPECT_TRUE(inst.private_folders().empty()) << r.what;
        // Rows whose name starts with "version file" are those where the fetched file failed its
        // check. For these rows the file must not be kept in the updater's folder.
        if (std::string(r.what).rfind("version file", 0) == 0) {
            EXPECT_FALSE(exists(inst.folder + "kantini.ini")) << r.what << ": an unchecked version file is not kept";
        }
    }
}

// The first run keeps a checked version file. After the server drops the file, the second run must
// fetch again and, finding nothing, stay silent rather than offer the update from the kept copy.
TEST_F(Procedure, ALaterFailedFetchDoesNotReuseTheLastVersionFile)
{
    publish_newer();
    driver.message(mrNo);
    EXPECT_FALSE(run());
    inst.server.remove(kVersionFilePath);
    kanforms::ProgramDriver d;
    kanforms::DriverScope scope(d);
    EXPECT_FALSE(RunUpdate(inst.settings, {"acad"}));
    EXPECT_TRUE(d.shown().empty());
}

TEST_F(Procedure, RefusingTheInstallTellsWhereTheCheckedSetupLies)
{
    publish_newer();
    write_text(inst.folder + "kantemor1.1setup.exe", "the last version's setup");
    write_text(inst.folder + "inne.txt", "kept");
    // Yes to the download, then No to the install. The setup stays in a new download folder, and
    // the final OK-only message names its full path. Files already in the updater's folder, an
    // older setup among them, are left alone, and the setup never runs.
    driver.message(mrYes).form("Tfrm_update", until_closed()).message(mrNo).message(kanforms::mrOk);
    EXPECT_FALSE(run());
    const auto folders = inst.private_folders();
    ASSERT_EQ(folders.size(), 1u);
    const std::string kept = folders[0] + kSetupName;
    EXPECT_EQ(shown(driver), (std::vector<std::string>{
                                 std::string("message: ") + kDownloadQuestion,
                                 "form: Tfrm_update",
                                 std::string("message: ") + kInstallQuestion,
                                 "message: Program instalacyjny znajduje się w katalogu " + kept,
                             }));
    // The first box is the yes/no download question; the fourth is a notice with only an OK
    // button.
    EXPECT_EQ(driver.shown()[0].caption, "Kantemor update");
    EXPECT_EQ(driver.shown()[0].buttons, kanforms::MsgButtons::yes_no);
    EXPECT_EQ(driver.shown()[3].buttons, kanforms::MsgButtons::ok);
    EXPECT_EQ(read_text(kept), setup_body);
    struct stat st;
    ASSERT_EQ(stat(folders[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the download folder is the user's alone";
    EXPECT_TRUE(exists(inst.folder + "kantemor1.1setup.exe")) << "nothing but the download is touched";
    EXPECT_TRUE(exists(inst.folder + "inne.txt"));
    EXPECT_FALSE(exists(inst.dir / "setup-ran"));
}

TEST_F(Procedure, ANameThatIsNoSetupOfTheProductIsRefusedAndNothingIsDeleted)
{
    write_text(inst.folder + "update.app", "the updater");
    write_text(inst.folder + "update.ini", "[update]\n");
    const std::string base = inst.server.base() + "/files/";
    // The last segment of each address names one of three things: a file the updater owns, its
    // version file, or a path part that climbs out of the folder. Each must be refused with a
    // single OK message before any download folder is made.
    const std::string names[] = {
        base + "update.app",                          // the updater itself
        base + "update.ini",                          // its key and server
        base + "kantini.ini",
        base + "kantemor1.2setup.exe/../../update.app",  // the last segment counts
        base + "kantemor1.2setup..\\..\\update.app",  // a folder part
        base + "..",
    };
    for (const std::string& address : names) {
        // Only the version file changes between rows, and it is properly signed, so the refusal
        // rests on the name alone.
        inst.put_version_file(inst.version_file(2, 5, 11, address, setup_body));
        kanforms::ProgramDriver d;
        d.message(kanforms::mrOk);
        kanforms::DriverScope scope(d);
        EXPECT_FALSE(RunUpdate(inst.settings, {"acad"})) << address;
        ASSERT_EQ(d.shown().size(), 1u) << address;
        EXPECT_EQ(d.shown()[0].text.rfind("Nazwa programu instalacyjnego w pliku wersji jest nieprawidłowa: ", 0), 0u)
            << d.shown()[0].text;
        EXPECT_EQ(read_text(inst.folder + "update.app"), "the updater") << address;
        EXPECT_EQ(read_text(inst.folder + "update.ini"), "[update]\n") << address;
        EXPECT_TRUE(inst.private_folders().empty()) << address;
    }
    // The name check on its own: an upper-case name with a hyphen passes, while
    // "kantemor2.0setup.exe" does not.
    EXPECT_TRUE(setup_name_acceptable("KANTEMOR1.3-Setup.EXE"));
    EXPECT_FALSE(setup_name_acceptable("kantemor2.0setup.exe"));
}

// Each row serves a different bad setup behind a version file that promises 4000 bytes. The
// answers are Yes to the download, then the row's window script, then OK to the error message when
// one is expected. No row may reach the install question, and no download folder may remain.
TEST_F(Procedure, ACancelledOrBrokenDownloadInstallsNothing)
{
    const std::string failed = "Nie udało się pobrać programu instalacyjnego: ";
    struct Row {
        const char* what;
        Document setup;
        kanforms::ProgramDriver::FormScript script;
        std::string reason{}; // what the user is told, its start (none: nothing)
        const char* tail = nullptr; // and its end
        // When not zero, this replaces the download time limit in the settings.
        long time_limit_s = 0;
        std::string address{}; // of the setup, when not the server's
    } rows[] = {
        {"cancelled", Document{200, std::string(4000, 'x'), true, 100, std::string::npos},
         [](kanforms::FormSession& s) {
             s.wait(100);
             s.click("Button1");
         }},
        {"broken off", Document{200, std::string(4000, 'x'), true, std::string::npos, 100}, until_closed(),
         failed + "połączenie zostało przerwane przed końcem dokumentu", kDeletedTail},
        {"not on the server", Document{404, "<html>not here</html>"}, until_closed(),
         failed + "serwer odpowiedział 404 Not Found", kStoppedTail},
        {"a server error", Document{500, "<html>error</html>"}, until_closed(),
         failed + "serwer odpowiedział 500 Internal Server Error", kStoppedTail},
        {"longer than the version file says", Document{200, std::string(5000, 'x')}, until_closed(),
         failed + "dokument jest większy niż 4000 B", kStoppedTail},
        {"longer without saying so", Document{200, std::string(5000, 'x'), false}, until_closed(),
         failed + "dokument jest większy niż 4000 B", kStoppedTail},
        // Not stalled for long, but longer in all than a download may take.
        {"slower than the whole download may take", Document{200, std::string(4000, 'x'), true, 100,
                                                             std::string::npos},
         until_closed(), failed + "przekroczono czas pobierania", kDeletedTail, 1},
        {"no server at the address", Document{}, until_closed(), failed + "nie można połączyć się z serwerem",
         kStoppedTail, 0, unreachable_base() + "/files/" + kSetupName},
        {"an address of no server", Document{}, until_closed(), failed + "nieprawidłowy adres", kStoppedTail, 0,
         "http://[::1/files/" + std::string(kSetupName)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The version file gives the size of a setup of 4000 bytes.
        setup_body = std::string(4000, 'x');
        publish_newer();
        if (!r.address.empty())
            inst.put_version_file(inst.version_file(2, 5, 11, r.address, setup_body));
        inst.server.put(std::string("/files/") + kSetupName, r.setup);
        // hold() arms holding again after the previous row's release(), so rows with hold_after
        // really stall after 100 bytes.
        inst.server.hold();
        kanforms::ProgramDriver d;
        // In the cancel row, Button1 is clicked after 100 ms while the server holds the rest. A
        // cancel brings no message of its own, so that row shows two entries.
        d.message(mrYes).form("Tfrm_update", r.script);
        if (!r.reason.empty())
            d.message(kanforms::mrOk);
        kanforms::DriverScope scope(d);
        UpdateSettings settings = inst.settings;
        // Only the slow row sets a limit: 1 s, which its stalled transfer runs past.
        if (r.time_limit_s)
            settings.download_time_limit_s = r.time_limit_s;
        EXPECT_FALSE(RunUpdate(settings, {"acad"}));
        // The download question and the window, plus the error message when the row expects one.
        ASSERT_EQ(d.shown().size(), !r.reason.empty() ? 3u : 2u) << "no further question";
        if (!r.reason.empty()) {
            const std::string& text = d.shown()[2].text;
            EXPECT_EQ(text, r.reason + r.tail);
        }
        EXPECT_TRUE(inst.private_folders().empty());
        EXPECT_FALSE(d.failure());
        // Any answer still held from this row is let go, so its connection thread can end.
        inst.server.release();
    }
}

TEST_F(Procedure, ASetupSwappedOnTheServerIsDeletedAndNotRun)
{
    // Two setups take the signed one's place under the published name, both without
    // Content-Length. The first is the same size with one byte changed; it arrives whole and is
    // caught by its hash. The second is longer and is caught by the size the version file gives.
    // Both end with a warning, no download folder and no run.
    publish_newer();
    // Another setup under the name: a different one of the same size, which
    // arrives whole and is deleted, then one with something added, which is
    // refused at its first bytes, before anything of it is kept.
    std::string other = setup_body;
    // The second-to-last byte lies inside the script's text, so the size stays equal and only the
    // SHA-256 differs.
    other[other.size() - 2] = 'X';
    const struct {
        std::string swapped;
        std::string told;
    } rows[] = {
        {other, std::string("Program instalacyjny nie zgadza się z podpisanym plikiem wersji.") + kDeletedTail},
        {setup_body + "rm -rf ~\n", "Nie udało się pobrać programu instalacyjnego: dokument jest większy niż " +
                                        std::to_string(setup_body.size()) + " B" + kStoppedTail},
    };
    for (const auto& r : rows) {
        inst.server.put(std::string("/files/") + kSetupName, Document{200, r.swapped, false});
        kanforms::ProgramDriver d;
        d.message(mrYes).form("Tfrm_update", until_closed()).message(kanforms::mrOk);
        kanforms::DriverScope scope(d);
        EXPECT_FALSE(RunUpdate(inst.settings, {"acad"}));
        ASSERT_EQ(d.shown().size(), 3u);
        EXPECT_EQ(d.shown()[2].icon, kanforms::MsgIcon::warning);
        EXPECT_EQ(d.shown()[2].text, r.told);
        EXPECT_TRUE(inst.private_folders().empty());
        EXPECT_FALSE(exists(inst.dir / "setup-ran"));
    }
}

TEST_F(Procedure, AVersionFileWithoutTheSetupsHashOrAUsableKeyIsRefused)
{
    // First comes a signed version file with no sha256 line: the update must stop with a message
    // before any download. Then a public key the updater cannot use must stop it at the signature
    // check.
    inst.put_version_file("[kantemor]\r\nwersja=2\r\nsubwersja=5\r\npomoc=11\r\nsetup=" +
                          inst.setup_address(kSetupName) + "\r\n");
    driver.message(kanforms::mrOk);
    EXPECT_FALSE(run());
    ASSERT_EQ(driver.shown().size(), 1u);
    EXPECT_EQ(driver.shown()[0].text, "Plik wersji nie podaje skrótu SHA-256 programu instalacyjnego.\n"
                                      "Aktualizacja została przerwana.");

    publish_newer();
    inst.settings.public_key = "AAAA";
    kanforms::ProgramDriver d;
    d.message(kanforms::mrOk);
    kanforms::DriverScope scope(d);
    EXPECT_FALSE(RunUpdate(inst.settings, {"acad"}));
    ASSERT_EQ(d.shown().size(), 1u);
    EXPECT_EQ(d.shown()[0].text.rfind("Klucz do sprawdzania podpisu pliku wersji jest nieprawidłowy.", 0), 0u);
}

TEST_F(Procedure, ASetupSwappedWhileTheInstallQuestionIsUpIsNotWhatRuns)
{
    publish_newer();
    // The answer to the install question comes after the swap.
    kanforms::ProgramDriver d;
    // At the install question, the answer script replaces the downloaded setup with another marker
    // script, by a rename inside its download folder, and then says Yes. The run must execute the
    // checked bytes and never the swapped file.
    d.message(mrYes).form("Tfrm_update", until_closed()).message([&](const kanforms::MessageRequest&) {
        const auto folders = inst.private_folders();
        EXPECT_EQ(folders.size(), 1u);
        for (const std::string& f : folders) {
            const std::string swapped = f + "swapped";
            write_text(swapped, marker_script(inst.dir / "swapped-ran"), true);
            // rename replaces the name in one step, so it never points at a half-written file.
            EXPECT_EQ(rename(swapped.c_str(), (f + kSetupName).c_str()), 0);
        }
        return kanforms::mrYes;
    });
    kanforms::DriverScope scope(d);
    EXPECT_TRUE(RunUpdate(inst.settings, {"acad"}));
    EXPECT_EQ(read_text(inst.dir / "setup-ran"), "ran\n") << "the checked bytes ran";
    EXPECT_FALSE(exists(inst.dir / "swapped-ran"));
    // The download folder is expected to be removed once the setup has run.
    EXPECT_TRUE(inst.private_folders().empty()) << "the download goes once it has run";
}

TEST_F(Procedure, OneUpdaterRunsPerUser)
{
    publish_newer();
    // While this descriptor holds an exclusive flock, the run must return at once without asking
    // anything. Closing the descriptor drops the lock, and the next run asks the download
    // question.
    int held = open(inst.settings.lock_file.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(run()) << "nothing is asked while another updater runs";
    close(held);
    driver.message(mrNo);
    EXPECT_FALSE(run());
    EXPECT_EQ(driver.shown().size(), 1u);
}

TEST_F(Procedure, WithTheHostClosedTheSetupRunsAndTheHostStartsAgain)
{
    publish_newer();
    write_text(inst.host_dir + inst.settings.host_program, marker_script(inst.dir / "host-started"), true);
    StandInHost host(inst.dir, inst.settings.host_program);
    ASSERT_TRUE(host.running());
    bool running_at_notice = false;
    accept_update().message([&](const auto& box) {
        running_at_notice = host.running();
        EXPECT_EQ(box.text, kCloseNotice);
        host.end(); // the user closes the host
        return kanforms::mrOk;
    });
    EXPECT_TRUE(run({"ACAD"}));
    EXPECT_TRUE(running_at_notice) << "AutoCAD gets no close request";
    EXPECT_EQ(read_text(inst.dir / "setup-ran"), "ran\n") << "the setup ran and was waited for";
    EXPECT_TRUE(eventually([&] { return exists(inst.dir / "host-started"); }));
}

TEST_F(Procedure, AHostThatIsNotClosedInTimeStopsTheUpdate)
{
    publish_newer();
    // The host gets only 300 ms to close. Left running after the OK to the notice, it must stop
    // the update: a fifth message says so, the setup does not run, and the download folder is
    // removed.
    inst.settings.host_close_wait_ms = 300;
    StandInHost host(inst.dir, inst.settings.host_program);
    accept_update().message(kanforms::mrOk).message(kanforms::mrOk);
    EXPECT_FALSE(run());
    ASSERT_EQ(driver.shown().size(), 5u);
    EXPECT_EQ(driver.shown()[3].text, kCloseNotice);
    EXPECT_EQ(driver.shown()[4].text.rfind("Aplikacja nie została zamknięta.", 0), 0u);
    EXPECT_TRUE(host.running());
    EXPECT_FALSE(exists(inst.dir / "setup-ran"));
    EXPECT_TRUE(inst.private_folders().empty());
}

TEST_F(Procedure, AnIntelliCadHostIsAskedToClose)
{
    publish_newer();
    write_text(inst.host_dir + "icad.exe", marker_script(inst.dir / "host-started"), true);
    // With the host running as icad.exe, one OK to the notice is enough. The host is gone after
    // the run, the setup ran, and the host is started again.
    StandInHost host(inst.dir, "icad.exe");
    accept_update().message(kanforms::mrOk);
    EXPECT_TRUE(run({}));
    EXPECT_FALSE(host.running());
    EXPECT_EQ(driver.shown().back().text, kCloseNotice);
    EXPECT_TRUE(exists(inst.dir / "setup-ran"));
    EXPECT_TRUE(eventually([&] { return exists(inst.dir / "host-started"); }));
}

TEST_F(Procedure, WithoutARunningHostNothingIsClosedOrStarted)
{
    publish_newer();
    write_text(inst.host_dir + inst.settings.host_program, marker_script(inst.dir / "host-started"), true);
    accept_update();
    EXPECT_TRUE(run());
    EXPECT_EQ(shown(driver).size(), 3u) << "no notice";
    EXPECT_TRUE(exists(inst.dir / "setup-ran"));
    usleep(300 * 1000);
    EXPECT_FALSE(exists(inst.dir / "host-started"));
}

TEST_F(Procedure, ASetupThatCannotStartIsReportedAndTheHostStillRestarts)
{
    // Signed, but not a program this system can run.
    setup_body = "MZ not an ELF file";
    publish_newer();
    const std::string& exe = inst.settings.host_program;
    // substr drops the last four characters, so "acad4242-1.exe" becomes "acad4242-1": the host is
    // installed without its extension.
    write_text(inst.host_dir + exe.substr(0, exe.size() - 4), marker_script(inst.dir / "host-started"), true);
    StandInHost host(inst.dir, inst.settings.host_program);
    accept_update().message(host.closed_by_user()).message(kanforms::mrOk);
    EXPECT_TRUE(run());
    ASSERT_EQ(driver.shown().size(), 5u);
    EXPECT_EQ(driver.shown()[4].caption, "Kantemor update error");
    EXPECT_FALSE(driver.shown()[4].text.empty());
    EXPECT_TRUE(eventually([&] { return exists(inst.dir / "host-started"); }))
        << "a host installed without \".exe\" is found too";
}

TEST_F(Procedure, AHostThatCannotStartAgainIsReported)
{
    // No host program exists in host/, so starting it again after the setup fails and is reported
    // in a fifth message with the error caption.
    publish_newer();
    StandInHost host(inst.dir, inst.settings.host_program);
    accept_update().message(host.closed_by_user()).message(kanforms::mrOk);
    EXPECT_TRUE(run());
    ASSERT_EQ(driver.shown().size(), 5u);
    EXPECT_EQ(driver.shown()[4].caption, "Kantemor update error");
}

TEST_F(Procedure, ASetupBehindRelocationsIsFollowedOverHttpAndHttpsOnly)
{
    publish_newer();
    const std::string base = inst.server.base();
    const std::string at = std::string("/files/") + kSetupName;
    // Two relocations, one of them to the full address, before the setup.
    inst.server.put(at, relocation("/mirror/a"));
    inst.server.put("/mirror/a", relocation(base + "/mirror/" + kSetupName, 301));
    inst.server.put(std::string("/mirror/") + kSetupName, Document{200, setup_body});
    accept_update();
    EXPECT_TRUE(run());
    EXPECT_EQ(read_text(inst.dir / "setup-ran"), "ran\n") << "the signed bytes, from wherever they came, ran";

    const std::string failed = "Nie udało się pobrać programu instalacyjnego: ";
    struct Row {
        const char* what;
        Document setup;
        std::string told;
    } rows[] = {
        {"a relocation loop", relocation("/loop"), failed + "zbyt wiele przekierowań (więcej niż 10)"},
        {"to a local file", relocation("file:///etc/passwd"), failed + "adres nie jest adresem http ani https"},
        {"to another protocol", relocation("ftp://127.0.0.1:9/" + std::string(kSetupName)),
         failed + "adres nie jest adresem http ani https"},
        {"a relocation that names no place", Document{302, "<html>moved</html>"},
         failed + "serwer odpowiedział 302 Found"},
    };
    // /loop points back at the setup's path, which in the loop row points to /loop, so the chain
    // never ends and only the limit of 10 relocations stops it.
    inst.server.put("/loop", relocation(at));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        inst.server.put(at, r.setup);
        kanforms::ProgramDriver d;
        d.message(mrYes).form("Tfrm_update", until_closed()).message(kanforms::mrOk);
        kanforms::DriverScope scope(d);
        EXPECT_FALSE(RunUpdate(inst.settings, {"acad"}));
        ASSERT_EQ(d.shown().size(), 3u);
        EXPECT_EQ(d.shown()[2].text, r.told + kStoppedTail);
        EXPECT_TRUE(inst.private_folders().empty());
        EXPECT_FALSE(d.failure());
    }
}

// Each row plants a symbolic link, at a name the updater writes, that points at a file outside its
// folder. In every row the target must keep its text and nothing new may appear outside. The
// version file must replace its link with a regular file, and a link at the lock must stop the run
// without a word.
TEST_F(Procedure, ALinkPlantedAtAFileNameTheUpdaterWritesIsNeverFollowed)
{
    publish_newer();
    const std::string outside = inst.dir / "outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    const std::string victim = outside + "/victim.txt";
    struct Row {
        const char* what;
        std::string name;
        std::string link_to;
        bool runs; // the questions come
    } rows[] = {
        {"the version file", inst.folder + "kantini.ini", victim, true},
        {"the version file, by a relative link", inst.folder + "kantini.ini", "../outside/victim.txt", true},
        {"the setup's name beside the updater", inst.folder + kSetupName, victim, true},
        {"the lock", inst.settings.lock_file, victim, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        write_text(victim, "precious");
        // The previous row's leftovers are removed first, so that symlink can create the name.
        std::remove(r.name.c_str());
        ASSERT_EQ(symlink(r.link_to.c_str(), r.name.c_str()), 0);
        kanforms::ProgramDriver d;
        if (r.runs)
            d.message(mrYes).form("Tfrm_update", until_closed()).message(mrNo).message(kanforms::mrOk);
        kanforms::DriverScope scope(d);
        EXPECT_FALSE(RunUpdate(inst.settings, {"acad"}));
        EXPECT_EQ(d.shown().size(), r.runs ? 4u : 0u);
        EXPECT_FALSE(d.failure());
        EXPECT_EQ(read_text(victim), "precious");
        DIR* folder = opendir(outside.c_str());
        ASSERT_NE(folder, nullptr);
        std::vector<std::string> names;
        while (dirent* e = readdir(folder))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(folder);
        EXPECT_EQ(names, std::vector<std::string>{"victim.txt"}) << "nothing else is made outside";
        struct stat st;
        // lstat looks at the name itself, not at what a link there points to.
        ASSERT_EQ(lstat((inst.folder + "kantini.ini").c_str(), &st), 0);
        if (r.runs) {
            EXPECT_TRUE(S_ISREG(st.st_mode)) << "the version file took the link's place";
            EXPECT_EQ(read_text(inst.folder + "kantini.ini").find("[kantemor]"), 0u);
        }
        // The No to the install left this row's download folder behind; clearing it lets the next
        // row start without one.
        for (const std::string& f : inst.private_folders()) {
            EXPECT_EQ(read_text(f + kSetupName), setup_body);
            std::remove((f + kSetupName).c_str());
            rmdir(f.c_str());
        }
        std::remove(r.name.c_str());
    }
}

namespace {

// Sets an environment variable (or, without a value, removes it) for one
// scope.
class EnvSetting {
public:
    // The earlier value, if any, is kept so the destructor restores the environment exactly,
    // including a variable that was unset.
    EnvSetting(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old, had_ = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvSetting()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the string literals used
    // here do.
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// 65534 is the usual id of the unprivileged user and group nobody on Linux.
constexpr unsigned kNobody = 65534;

// Gives the file or folder to another user where the tests may (as root);
// elsewhere it stays the tester's, opened to everyone or closed to the
// tester as mode says.
void give_away(const std::string& path, mode_t mode)
{
    // Only root may give files to another user; elsewhere the mode alone stands in for the other
    // ownership.
    if (geteuid() == 0) {
        EXPECT_EQ(chown(path.c_str(), kNobody, kNobody), 0) << path;
    }
    EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
}

} // namespace

// Files of another owner at each lock name in the shared temporary folder, and a runtime folder
// that is not the user's own, must not block the update. With no lock named in the settings, the
// default lands in the cache folder and the run goes on to the download question.
TEST_F(Procedure, AnotherUsersLockInTheSharedTemporaryFolderDoesNotBlock)
{
    // The shared temporary folder holds locks of another user at every
    // name an updater of this user might have used; the runtime folder is
    // another user's too.
    const std::string shared = inst.dir / "tmp", runtime = inst.dir / "run", cache = inst.dir / "cache";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    // 01777 adds the sticky bit, as on a system temporary folder. chmod sets it because the mode
    // given to mkdir is reduced by the umask.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    give_away(runtime, 0777);
    for (const std::string& name : {std::string("kantemor-update.lock"),
                                    "kantemor-update-" + std::to_string(getuid()) + ".lock",
                                    std::string("update.lock")}) {
        write_text(shared + "/" + name, "");
        give_away(shared + "/" + name, 0400);
    }
    EnvSetting tmp("TMPDIR", shared.c_str()), run_dir("XDG_RUNTIME_DIR", runtime.c_str()),
        cache_home("XDG_CACHE_HOME", cache.c_str());
    // The settings name no lock: the default is taken.
    inst.settings.lock_file.clear();
    const std::string lock_file = cache + "/Kantemor/update/update.lock";
    EXPECT_EQ(UpdateSettings::default_lock_file(), lock_file);
    publish_newer();
    driver.message(mrNo);
    EXPECT_FALSE(run());
    EXPECT_EQ(shown(driver), std::vector<std::string>{std::string("message: ") + kDownloadQuestion});

    // This user's own second updater is still kept out.
    int held = open(lock_file.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    kanforms::ProgramDriver d;
    kanforms::DriverScope scope(d);
    EXPECT_FALSE(RunUpdate(inst.settings, {"acad"}));
    EXPECT_TRUE(d.shown().empty());
    close(held);
}

namespace {

// The names in a folder, sorted; "." and ".." left out.
std::vector<std::string> list_dir(const std::string& folder)
{
    std::vector<std::string> out;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// With no runtime or cache folder, the last candidate for the lock's folder
// is in the shared temporary folder, where another user may plant a link at
// its name: the updater names that path and why it is not taken.
TEST_F(Procedure, WithoutAFolderOfTheUsersOwnTheLinkInTheWayIsNamed)
{
    const std::string shared = inst.dir / "tmp", elsewhere = inst.dir / "elsewhere";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0777), 0);
    // The per-user fallback folder in the shared folder would have this name, built from the
    // effective uid. A link there, to a folder anyone can write, must be refused and not followed.
    const std::string planted = shared + "/Kantemor-" + std::to_string(geteuid());
    ASSERT_EQ(symlink(elsewhere.c_str(), planted.c_str()), 0);
    // The cache folder cannot be made below a file.
    write_text(inst.dir / "file", "");
    // This path lies below a regular file, so the cache folder can never be made.
    const std::string no_cache = inst.dir / "file/cache";
    EnvSetting tmp("TMPDIR", shared.c_str()), run_dir("XDG_RUNTIME_DIR", nullptr),
        cache_home("XDG_CACHE_HOME", no_cache.c_str());
    inst.settings.lock_file.clear();
    std::string refusal;
    // An empty result means there is no lock path; the reason names the link's full path.
    EXPECT_EQ(UpdateSettings::default_lock_file(&refusal), "");
    EXPECT_EQ(refusal, planted + " is a symbolic link");
    publish_newer();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(run());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "update: no folder of this user's own for the lock (" + planted +
                        " is a symbolic link); no update runs\n");
    EXPECT_TRUE(driver.shown().empty());
    EXPECT_TRUE(list_dir(elsewhere).empty()) << "nothing was made through the link";
}

// A full updater folder: the checked version file cannot be kept, and the
// run ends saying so with the system's reason, not without a word.
TEST_F(Procedure, AFullUpdateFolderEndsTheRunWithAMessage)
{
    // Mounting a 16 KiB tmpfs over the updater's folder needs root; otherwise the test is skipped.
    if (geteuid() != 0 || mount("tmpfs", inst.folder.c_str(), "tmpfs", 0, "size=16k,mode=0755") != 0)
        GTEST_SKIP() << "a small file system of the test's own needs root";
    struct Unmount {
        std::string at;
        // MNT_DETACH unmounts even while something still uses the mount, so the scratch folder can
        // be removed afterwards.
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{inst.folder};
    // Filled up to its last byte.
    const int fill = open((inst.folder + "filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fill, 0);
    const std::string block(4096, 'x');
    // Whole blocks are written until one fails, then single bytes until none fit, so not one byte
    // is left free.
    while (write(fill, block.data(), block.size()) > 0) {
    }
    while (write(fill, "x", 1) > 0) {
    }
    close(fill);
    publish_newer();
    driver.message(kanforms::mrOk);
    EXPECT_FALSE(run());
    // The message carries the file's path, the system's text for ENOSPC and the stopped tail.
    EXPECT_EQ(shown(driver), std::vector<std::string>{"message: Nie można zapisać pliku wersji " + inst.folder +
                                                      "kantini.ini: " + std::strerror(ENOSPC) + kStoppedTail});
    EXPECT_EQ(list_dir(inst.folder), std::vector<std::string>{"filler"}) << "no part of the file is left";
}

TEST(SystemInstall, AUserWhoCannotWriteTheUpdateFolderIsToldAnAdministratorCanInstall)
{
    // The updater's folder is readable but read-only. The run happens in a child process, so
    // switching to nobody when running as root leaves the test process as it was. The bits are 1
    // if the update started, 2 for a wrong message, 4 for a driver failure and 8 for a version
    // file missing from the user's cache; 255 means the user switch failed.
    Installation inst;
    inst.publish(2, 5, 11, kSetupName, "#!/bin/sh\n");
    // Installed by an administrator: the user (another one than the owner,
    // where the tests run as root) reads the folders but cannot write them.
    const std::string cache = inst.dir / "cache";
    ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(cache.c_str(), kNobody, kNobody), 0);
    }
    // 0755 on the scratch folder lets another user reach update/ below it; 0555 lets everyone read
    // and enter update/ but not write to it.
    ASSERT_EQ(chmod(inst.dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(inst.folder.c_str(), 0555), 0);
    pid_t child = fork();
    if (child == 0) {
        // Each check that fails sets its bit of the exit status.
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(255);
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
        UpdateSettings settings = inst.settings;
        settings.lock_file.clear();
        kanforms::ProgramDriver d;
        d.message(kanforms::mrOk);
        bool started;
        {
            kanforms::DriverScope scope(d);
            started = RunUpdate(settings, {"acad"});
        }
        int failed = 0;
        if (started)
            failed |= 1;
        if (d.shown().size() != 1 ||
            d.shown()[0].text != "Na serwerze dostępna jest nowsza wersja programu (2.5.11).\nProgram jest "
                                 "zainstalowany dla wszystkich użytkowników komputera: aktualizację może "
                                 "zainstalować administrator." ||
            d.shown()[0].buttons != kanforms::MsgButtons::ok)
            failed |= 2;
        if (d.failure())
            failed |= 4;
        if (read_text(cache + "/Kantemor/update/kantini.ini").find("[kantemor]") != 0)
            failed |= 8; // the checked version file was kept where the user can write
        _exit(failed);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "bits of the checks that failed";
    // Write access comes back so the scratch folder can be removed. The folder must hold neither a
    // version file nor a download folder.
    chmod(inst.folder.c_str(), 0755);
    EXPECT_FALSE(exists(inst.folder + "kantini.ini"));
    EXPECT_TRUE(inst.private_folders().empty());
    // No request under /files/ means the setup was never fetched.
    for (const std::string& path : inst.server.requests())
        EXPECT_NE(path.rfind("/files/", 0), 0u) << "nothing is downloaded: " << path;
}
