// The whole update procedure against a local server: which versions offer
// an update, each question answered both ways, a cancelled or broken
// download, an unusable version file, a setup whose signature fails, and
// the setup run with the host closed before and started again after.
#include "fixture.h"
#include "update.h"

#include "kanforms/kanforms.h"
#include "winport/process.h"
#include "winport/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>
#include <sys/stat.h>

using namespace kanupdate;
using namespace kanupdate_test;
using kanforms::mrNo;
using kanforms::mrYes;

namespace {

const char* kDownloadQuestion = "Na serwerze dostępna jest aktualizacja.\nCzy chcesz ją teraz pobrać?";
const char* kInstallQuestion = "Czy zainstalować aktualizację?";
const char* kCloseNotice = "Przed rozpoczęciem aktualizacji należy zamknąć aplikację!";
const char* kSetupName = "kantemor1.2setup.exe";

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
    return [](kanforms::FormSession& s) {
        for (int i = 0; i < 400 && !s.form().modal_ended(); ++i)
            s.wait(100);
    };
}

class Procedure : public ::testing::Test {
protected:
    Installation inst;
    kanforms::ProgramDriver driver;
    std::string setup_body = marker_script(inst.dir / "setup-ran");
    std::string local = inst.folder + kSetupName;

    bool run(std::vector<std::string> args = {"acad"})
    {
        kanforms::DriverScope scope(driver);
        bool result = RunUpdate(inst.settings, args);
        EXPECT_FALSE(driver.failure()) << *driver.failure();
        EXPECT_EQ(driver.pending(), 0u) << "answers left over";
        return result;
    }
    void publish_newer(bool signed_ = true) { inst.publish(2, 5, 11, kSetupName, setup_body, signed_); }
    // Yes to both questions, with the download in between.
    kanforms::ProgramDriver& accept_update()
    {
        return driver.message(mrYes).form("Tfrm_update", until_closed()).message(mrYes);
    }
};

// A stand-in for the running CAD host: a program whose executable has the
// host's file name.
class StandInHost {
public:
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
    void end() { winport::terminate_process(pid_, 100); }
    // The answer of a user who closes the host at the notice.
    kanforms::ProgramDriver::MessageAnswer closed_by_user()
    {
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
    EXPECT_EQ(read_text(inst.folder + "kantini.ini").find("[kantemor]"), 0u) << "the version file is kept";
}

TEST(ProcedureSilent, NothingIsAskedWhenTheVersionsCannotBeCompared)
{
    struct Row {
        const char* what;
        std::function<void(Installation&)> spoil;
    } rows[] = {
        {"server unreachable", [](Installation& i) { i.settings.server = unreachable_base(); }},
        {"no version file", [](Installation& i) { i.server.remove(kVersionFilePath); }},
        {"server error", [](Installation& i) {
             i.server.put(kVersionFilePath, Document{500, "[kantemor]\nwersja=9\nsetup=" + i.setup_address(kSetupName)});
         }},
        {"not an ini file", [](Installation& i) { i.put_version_file("<html><body>Kantemor</body></html>"); }},
        {"no setup key", [](Installation& i) { i.put_version_file("[kantemor]\nwersja=9\nsubwersja=0\npomoc=0\n"); }},
        {"setup in another section", [](Installation& i) {
             i.put_version_file("[inna]\nwersja=9\nsetup=" + i.setup_address(kSetupName) + "\n");
         }},
        {"setup name that leaves the folder", [](Installation& i) {
             i.put_version_file("[kantemor]\nwersja=9\nsetup=" + i.setup_address("..") + "\n");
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
        EXPECT_FALSE(exists(inst.folder + kSetupName)) << r.what;
    }
}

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

TEST_F(Procedure, RefusingTheInstallLeavesTheSetupForTheNextRun)
{
    publish_newer();
    write_text(inst.folder + "kantemor1.1setup.exe", "the last version's setup");
    write_text(inst.folder + "inne.txt", "kept");
    driver.message(mrYes).form("Tfrm_update", until_closed()).message(mrNo).message(kanforms::mrOk);
    EXPECT_FALSE(run());
    EXPECT_EQ(shown(driver), (std::vector<std::string>{
                                 std::string("message: ") + kDownloadQuestion,
                                 "form: Tfrm_update",
                                 std::string("message: ") + kInstallQuestion,
                                 "message: Program instalacyjny znajduje się w katalogu " + local,
                             }));
    EXPECT_EQ(driver.shown()[0].caption, "Kantemor update");
    EXPECT_EQ(driver.shown()[0].buttons, kanforms::MsgButtons::yes_no);
    EXPECT_EQ(driver.shown()[3].buttons, kanforms::MsgButtons::ok);
    EXPECT_EQ(read_text(local), setup_body);
    EXPECT_FALSE(exists(inst.folder + "kantemor1.1setup.exe")) << "older setups go before a download";
    EXPECT_TRUE(exists(inst.folder + "inne.txt"));
    EXPECT_FALSE(exists(inst.dir / "setup-ran"));

    // The next run finds the setup and asks only the second question.
    kanforms::ProgramDriver again;
    again.message(mrNo).message(kanforms::mrOk);
    kanforms::DriverScope scope(again);
    EXPECT_FALSE(RunUpdate(inst.settings, {"acad"}));
    ASSERT_EQ(again.shown().size(), 2u);
    EXPECT_EQ(again.shown()[0].text, kInstallQuestion);
    const auto requests = inst.server.requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), std::string("/files/") + kSetupName), 1);
}

TEST_F(Procedure, ACancelledOrBrokenDownloadInstallsNothing)
{
    struct Row {
        const char* what;
        Document setup;
        kanforms::ProgramDriver::FormScript script;
    } rows[] = {
        {"cancelled", Document{200, std::string(5000, 'x'), true, 100, std::string::npos},
         [](kanforms::FormSession& s) {
             s.wait(100);
             s.click("Button1");
         }},
        {"broken off", Document{200, std::string(5000, 'x'), true, std::string::npos, 100}, until_closed()},
    };
    for (const Row& r : rows) {
        publish_newer();
        inst.server.put(std::string("/files/") + kSetupName, r.setup);
        kanforms::ProgramDriver d;
        d.message(mrYes).form("Tfrm_update", r.script);
        kanforms::DriverScope scope(d);
        EXPECT_FALSE(RunUpdate(inst.settings, {"acad"})) << r.what;
        EXPECT_EQ(d.shown().size(), 2u) << r.what << ": no further question";
        EXPECT_FALSE(exists(local)) << r.what;
        EXPECT_FALSE(d.failure()) << r.what;
        inst.server.release();
    }
}

TEST_F(Procedure, ASetupThatFailsItsSignatureIsDeletedAndNotRun)
{
    SigningKey stranger;
    struct Row {
        const char* what;
        std::function<void()> arrange;
        const char* reason;
    } rows[] = {
        {"no signature", [&] { publish_newer(false); }, "Nie znaleziono podpisu programu instalacyjnego na serwerze."},
        {"signature of another key", [&] {
             publish_newer();
             inst.server.put(std::string("/files/") + kSetupName + ".sig", Document{200, stranger.sign(setup_body)});
         }, "Podpis programu instalacyjnego jest nieprawidłowy."},
        {"setup changed on the way", [&] {
             publish_newer();
             inst.server.put(std::string("/files/") + kSetupName, Document{200, setup_body + "rm -rf ~\n"});
         }, "Podpis programu instalacyjnego jest nieprawidłowy."},
        {"signature not a signature", [&] {
             publish_newer();
             inst.server.put(std::string("/files/") + kSetupName + ".sig", Document{200, "<html>?</html>"});
         }, "Podpis programu instalacyjnego jest nieprawidłowy."},
        {"no usable key", [&] {
             publish_newer();
             inst.settings.public_key = "AAAA";
         }, "Klucz do sprawdzania podpisu programu instalacyjnego jest nieprawidłowy."},
    };
    const std::string key = inst.settings.public_key;
    for (const Row& r : rows) {
        inst.settings.public_key = key;
        r.arrange();
        kanforms::ProgramDriver d;
        d.message(mrYes).form("Tfrm_update", until_closed()).message(kanforms::mrOk);
        kanforms::DriverScope scope(d);
        EXPECT_FALSE(RunUpdate(inst.settings, {"acad"})) << r.what;
        ASSERT_EQ(d.shown().size(), 3u) << r.what;
        EXPECT_EQ(d.shown()[2].text,
                  std::string(r.reason) + "\nAktualizacja została przerwana, a pobrany plik usunięty.")
            << r.what;
        EXPECT_EQ(d.shown()[2].icon, kanforms::MsgIcon::warning);
        EXPECT_FALSE(exists(local)) << r.what;
        EXPECT_FALSE(exists(inst.dir / "setup-ran")) << r.what;
    }
}

TEST_F(Procedure, ASetupLeftFromAnEarlierRunIsCheckedAgain)
{
    publish_newer();
    write_text(local, setup_body + "echo changed since\n");
    driver.message(kanforms::mrOk);
    EXPECT_FALSE(run());
    EXPECT_EQ(shown(driver)[0].rfind("message: Podpis programu instalacyjnego jest nieprawidłowy.", 0), 0u);
    EXPECT_FALSE(exists(local));
}

TEST_F(Procedure, WithTheHostClosedTheSetupRunsAndTheHostStartsAgain)
{
    publish_newer();
    write_text(inst.host_dir + "acad.exe", marker_script(inst.dir / "host-started"), true);
    StandInHost host(inst.dir, "acad.exe");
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
    EXPECT_TRUE(exists(local)) << "the setup stays beside the updater";
}

TEST_F(Procedure, AnIntelliCadHostIsAskedToClose)
{
    publish_newer();
    write_text(inst.host_dir + "icad.exe", marker_script(inst.dir / "host-started"), true);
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
    write_text(inst.host_dir + "acad.exe", marker_script(inst.dir / "host-started"), true);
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
    write_text(inst.host_dir + "acad", marker_script(inst.dir / "host-started"), true);
    StandInHost host(inst.dir, "acad.exe");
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
    publish_newer();
    StandInHost host(inst.dir, "acad.exe");
    accept_update().message(host.closed_by_user()).message(kanforms::mrOk);
    EXPECT_TRUE(run());
    ASSERT_EQ(driver.shown().size(), 5u);
    EXPECT_EQ(driver.shown()[4].caption, "Kantemor update error");
}
