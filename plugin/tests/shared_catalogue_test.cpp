// Two hosts measuring at once against one catalogue: the first holds the
// slope tree open (its connection open) while the second measures a circle,
// whose standard notes come from the catalogue. The first host reads its
// lines from a pipe the test writes, one handful at a time: once it has read
// the tree's first line, it cannot leave the tree before the test hands it
// the next, so the second host measures while the first provably holds its
// connection. The same runs with the second host as another user of the
// machine (when the tests run as root), and with both hosts measuring
// through a catalogue on a Firebird server that the test starts.
#include "program_fixture.h"

#if __has_include("fb_server.h")
#include "fb_server.h"
#define KANPLUG_SERVER_TESTS 1
#endif

#include "winport/paths.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

class SharedCatalogue : public ::testing::Test, protected kanplug_test::plan_program {
protected:
    void SetUp() override
    {
        set_up();
        // A host that ended early makes a write fail instead of ending the test.
        ::signal(SIGPIPE, SIG_IGN);
    }
    void TearDown() override
    {
        end_first_host();
        tear_down();
    }

    std::string host(const std::string& rest) const
    {
        return "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' XDG_DATA_HOME='" + dir + "/data' '" + dir +
               "/stage/kanhost' --load kanplug " + rest;
    }

    // The second user's host: folders of that user's own below u2/ (owned
    // by "nobody" when the test runs as root, and then run as "nobody").
    std::string second_user_host(const std::string& rest) const
    {
        const std::string home = dir + "/u2";
        const std::string as = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
        return "cd '" + dir + "' && env -u FIREBIRD_LOCK HOME='" + home + "' XDG_CONFIG_HOME='" + home + "/config' XDG_DATA_HOME='" +
               home + "/data' XDG_RUNTIME_DIR='" + home + "/run' " + as + "'" + dir +
               "/stage/kanhost' --load kanplug " + rest;
    }
    void make_second_user()
    {
        const std::string home = dir + "/u2";
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
        for (const std::string& p : {home, home + "/run", home + "/config", home + "/config/Kantemor"}) {
            ASSERT_EQ(::mkdir(p.c_str(), 0700), 0) << p;
            if (::geteuid() == 0)
                ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0) << p;
        }
    }
#ifdef KANPLUG_SERVER_TESTS
    // Both users' settings name the catalogue on the server.
    void use_server(const kancatalog_test::FirebirdServer& server)
    {
        const std::string office = dir + "/office";
        ASSERT_EQ(::mkdir(office.c_str(), 0755), 0);
        ASSERT_EQ(std::system(("cp '" + dir + "/stage/Kantemor/parts.fdb' '" + office + "/parts.fdb'").c_str()), 0);
        const std::string settings = "[KATALOG]\nKatalogPlik=" + server.connection(office + "/parts.fdb") +
                                     "\nKatalogHaslo=" + server.password() + "\n";
        for (const std::string& config : {dir + "/config/Kantemor", dir + "/u2/config/Kantemor"}) {
            ASSERT_TRUE(winport::make_dirs(config));
            kanplug_test::write_file(config + "/Kantemor.ini", settings);
            ::chmod((config + "/Kantemor.ini").c_str(), 0644);
        }
        // The second user's settings file is that user's, to write as the
        // dialogs close.
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown((dir + "/u2/config/Kantemor/Kantemor.ini").c_str(), 65534, 65534), 0);
        }
    }
#endif

    // The first host, its lines from the pipe `in`.
    void start_first_host()
    {
        const std::string fifo = dir + "/first.fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        runner_ = popen(host("plan.dxf <'" + fifo + "' >first.txt 2>&1; echo $? >first.rc").c_str(), "r");
        ASSERT_NE(runner_, nullptr);
        in_ = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(in_, 0);
    }

    // Hands the lines to the first host and comes back once it has read them
    // all: whatever it does next, it does without another line.
    void hand(const std::string& lines)
    {
        ASSERT_EQ(::write(in_, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()))
            << kanplug_test::read_file(dir + "/first.txt");
        for (int i = 0; i < 6000 && unread() > 0; ++i)
            usleep(10000);
        ASSERT_EQ(unread(), 0) << "the first host reads no more lines:\n"
                               << kanplug_test::read_file(dir + "/first.txt");
    }

    // The end of its lines ends the first host; its exit status.
    std::string end_first_host()
    {
        if (in_ >= 0)
            ::close(in_);
        in_ = -1;
        if (runner_)
            pclose(runner_);
        runner_ = nullptr;
        return kanplug_test::read_file(dir + "/first.rc");
    }

    void measure_while_the_first_holds_the_tree(const std::function<std::string(const std::string&)>& second_host,
                                                const std::string& out_dir);

private:
    // What the first host has not read of its lines yet.
    int unread() const
    {
        int n = 0;
        return ::ioctl(in_, FIONREAD, &n) == 0 ? n : -1;
    }

    std::FILE* runner_ = nullptr;
    int in_ = -1;
};

// The first host holds the slope tree open while the second measures a
// circle with its standard notes; second_host runs the second one.
void SharedCatalogue::measure_while_the_first_holds_the_tree(
    const std::function<std::string(const std::string&)>& second_host, const std::string& out_dir)
{
    copy_plan();
    start_first_host();
    hand("TIV_ROOF_MUL\n");
    // Read only once the command has made the tree, with its connection,
    // and asks for the tree's first line; the tree stays open until the next.
    hand("form Tfrm_Bta\n");

    kanplug_test::write_file(dir + "/second.scr", "TIV_DIM_CIRCLE_P\npick 10.8,6\nform Tpmr_nowe\nset p1 \"okrąg\"\n"
                                                  "click Button1\n_SAVEAS " + out_dir + "second.dxf\n");
    std::string out;
    const int second = std::system(second_host("--script second.scr plan.dxf >second.txt 2>&1").c_str());
    out = kanplug_test::read_file(dir + "/second.txt");
    EXPECT_EQ(WIFEXITED(second) ? WEXITSTATUS(second) : -1, 0) << out;
    EXPECT_EQ(out.find("lock"), std::string::npos) << out;
    EXPECT_EQ(out.find("Nie można"), std::string::npos) << out;

    // The tree was still waiting: these lines answer it, then the prompt.
    hand("expect-enabled btn_ok off\nclick btn_close\n_SAVEAS first.dxf\n");
    EXPECT_EQ(end_first_host(), "0\n") << kanplug_test::read_file(dir + "/first.txt");
    EXPECT_TRUE(winport::file_exists(dir + "/first.dxf")) << kanplug_test::read_file(dir + "/first.txt");

    const std::string drawing = dir + "/" + out_dir + "second.dxf";
    auto found = read_measurements(drawing);
    ASSERT_EQ(found.count("okrąg"), 1u) << out;
    // The circle's standard notes were read from the catalogue meanwhile.
    const std::string notes = "/usr/bin/python3 -c \"import ezdxf; d = ezdxf.readfile('" + drawing +
                              "'); n = d.rootdict['pmrntkspec']; "
                              "print(sorted(t.value for k, e in n.items() for t in e.tags if t.code == 300))\" >'" +
                              dir + "/notes.txt' 2>&1";
    ASSERT_EQ(std::system(notes.c_str()), 0) << kanplug_test::read_file(dir + "/notes.txt");
    EXPECT_EQ(kanplug_test::read_file(dir + "/notes.txt"), "['materiał', 'przekrój', 'sposób montażu']\n");
}

TEST_F(SharedCatalogue, ASecondHostMeasuresWhileTheFirstHoldsTheSlopeTreeOpen)
{
    measure_while_the_first_holds_the_tree([this](const std::string& rest) { return host(rest); }, "");
}

// Each user opens a copy of their own with a lock folder of their own.
TEST_F(SharedCatalogue, ASecondUserMeasuresWhileTheFirstHoldsTheSlopeTreeOpen)
{
    make_second_user();
    measure_while_the_first_holds_the_tree([this](const std::string& rest) { return second_user_host(rest); },
                                           "u2/");
    EXPECT_TRUE(winport::file_exists(dir + "/u2/data/Kantemor/parts.fdb"));
    EXPECT_TRUE(winport::file_exists(dir + "/data/Kantemor/parts.fdb"));
}

#ifdef KANPLUG_SERVER_TESTS
// An office's catalogue on a Firebird server: both users' hosts measure
// through it at once, and neither makes a copy of its own.
TEST_F(SharedCatalogue, TwoUsersMeasureThroughACatalogueOnAServer)
{
    kancatalog_test::FirebirdServer server;
    if (!server.failure().empty())
        GTEST_SKIP() << server.failure();
    make_second_user();
    use_server(server);
    measure_while_the_first_holds_the_tree([this](const std::string& rest) { return second_user_host(rest); },
                                           "u2/");
    EXPECT_FALSE(winport::file_exists(dir + "/data/Kantemor/parts.fdb"));
    EXPECT_FALSE(winport::file_exists(dir + "/u2/data/Kantemor/parts.fdb"));
}
#endif

} // namespace
