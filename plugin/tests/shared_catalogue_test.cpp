// Two hosts measuring at once against one catalogue: the first holds the
// slope tree open (its connection open) while the second measures a circle,
// whose standard notes come from the catalogue. The first host reads its
// lines from a pipe the test writes, one handful at a time: once it has read
// the tree's first line, it cannot leave the tree before the test hands it
// the next, so the second host measures while the first provably holds its
// connection.
#include "program_fixture.h"

#include "winport/paths.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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

TEST_F(SharedCatalogue, ASecondHostMeasuresWhileTheFirstHoldsTheSlopeTreeOpen)
{
    copy_plan();
    start_first_host();
    hand("TIV_ROOF_MUL\n");
    // Read only once the command has made the tree, with its connection,
    // and asks for the tree's first line; the tree stays open until the next.
    hand("form Tfrm_Bta\n");

    kanplug_test::write_file(dir + "/second.scr", "TIV_DIM_CIRCLE_P\npick 10.8,6\nform Tpmr_nowe\nset p1 \"okrąg\"\n"
                                                  "click Button1\n_SAVEAS second.dxf\n");
    std::string out;
    const int second = std::system(host("--script second.scr plan.dxf >second.txt 2>&1").c_str());
    out = kanplug_test::read_file(dir + "/second.txt");
    EXPECT_EQ(WIFEXITED(second) ? WEXITSTATUS(second) : -1, 0) << out;
    EXPECT_EQ(out.find("lock"), std::string::npos) << out;

    // The tree was still waiting: these lines answer it, then the prompt.
    hand("expect-enabled btn_ok off\nclick btn_close\n_SAVEAS first.dxf\n");
    EXPECT_EQ(end_first_host(), "0\n") << kanplug_test::read_file(dir + "/first.txt");
    EXPECT_TRUE(winport::file_exists(dir + "/first.dxf")) << kanplug_test::read_file(dir + "/first.txt");

    auto found = read_measurements(dir + "/second.dxf");
    ASSERT_EQ(found.count("okrąg"), 1u) << out;
    // The circle's standard notes were read from the catalogue meanwhile.
    const std::string notes = "/usr/bin/python3 -c \"import ezdxf; d = ezdxf.readfile('" + dir +
                              "/second.dxf'); n = d.rootdict['pmrntkspec']; "
                              "print(sorted(t.value for k, e in n.items() for t in e.tags if t.code == 300))\" >'" +
                              dir + "/notes.txt' 2>&1";
    ASSERT_EQ(std::system(notes.c_str()), 0) << kanplug_test::read_file(dir + "/notes.txt");
    EXPECT_EQ(kanplug_test::read_file(dir + "/notes.txt"), "['materiał', 'przekrój', 'sposób montażu']\n");
}

} // namespace
