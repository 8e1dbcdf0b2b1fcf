// Two hosts measuring at once against one catalogue: the first holds the
// slope tree open (its connection open) while the second measures a circle,
// whose standard notes come from the catalogue. The first host reads its
// lines from a pipe, so it waits inside the tree for as long as the test
// wants, with no timing involved.
#include "program_fixture.h"

#include "winport/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

class SharedCatalogue : public ::testing::Test, protected kanplug_test::plan_program {
protected:
    void SetUp() override { set_up(); }
    void TearDown() override { tear_down(); }

    std::string host(const std::string& rest) const
    {
        return "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' XDG_DATA_HOME='" + dir + "/data' '" + dir +
               "/stage/kanhost' --load kanplug " + rest;
    }
};

TEST_F(SharedCatalogue, ASecondHostMeasuresWhileTheFirstHoldsTheSlopeTreeOpen)
{
    copy_plan();
    const std::string fifo = dir + "/first.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string first = host("plan.dxf <'" + fifo + "' >first.txt 2>&1; echo $? >first.rc");
    std::FILE* runner = popen(("(" + first + ") &").c_str(), "r");
    ASSERT_NE(runner, nullptr);
    const int in = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(in, 0);
    auto say = [in](const std::string& lines) {
        ASSERT_EQ(::write(in, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    };
    // The tree is open once the host asks what to do in it: its next line.
    say("TIV_ROOF_MUL\nform Tfrm_Bta\nexpect-enabled btn_ok off\n");
    say("_SAVEAS first-open.dxf\n");  // not read before the tree is done

    kanplug_test::write_file(dir + "/second.scr", "TIV_DIM_CIRCLE_P\npick 10.8,6\nform Tpmr_nowe\nset p1 \"okrąg\"\n"
                                                  "click Button1\n_SAVEAS second.dxf\n");
    // The second host cannot know when the first reached the tree, so it
    // starts once the first host's output shows the tree waiting.
    for (int i = 0; i < 600 && kanplug_test::read_file(dir + "/first.txt").find("Tfrm_Bta") == std::string::npos;
         ++i)
        usleep(100000);
    std::string out;
    const int second = std::system(host("--script second.scr plan.dxf >second.txt 2>&1").c_str());
    out = kanplug_test::read_file(dir + "/second.txt");
    EXPECT_EQ(WIFEXITED(second) ? WEXITSTATUS(second) : -1, 0) << out;
    EXPECT_EQ(out.find("lock"), std::string::npos) << out;

    say("click btn_close\n_SAVEAS first.dxf\n");
    ::close(in);
    pclose(runner);
    for (int i = 0; i < 600 && !winport::file_exists(dir + "/first.rc"); ++i)
        usleep(100000);
    EXPECT_EQ(kanplug_test::read_file(dir + "/first.rc"), "0\n") << kanplug_test::read_file(dir + "/first.txt");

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
