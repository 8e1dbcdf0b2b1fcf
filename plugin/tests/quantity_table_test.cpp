// The table of every measuring family against its geometry: drawings in
// metres, centimetres and millimetres shown in metres (heights scaled and
// kept constant), written by tests/quantity_table.py with ezdxf, measured by
// kanhost with the plug-in, each saved drawing read back by ezdxf and every
// measurement checked against the geometry the script computes itself.
#include "program_fixture.h"

#include <cstdlib>
#include <sstream>
#include <string>

namespace {

class QuantityTable : public ::testing::Test, protected kanplug_test::plan_program {
protected:
    void SetUp() override { set_up(); }
    void TearDown() override { tear_down(); }

    // The script's output; its exit status in status.
    std::string python(const std::string& action, int& status)
    {
        const std::string log = dir + "/" + action + ".log";
        const std::string cmd = "/usr/bin/python3 '" + here() + "/tests/quantity_table.py' " + action + " '" + dir +
                                "' >'" + log + "' 2>&1";
        const int st = std::system(cmd.c_str());
        status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return kanplug_test::read_file(log);
    }
};

} // namespace

TEST_F(QuantityTable, EveryStoredQuantityEqualsItsGeometryInEveryDrawingUnit)
{
    int status = 0;
    const std::string drawings = python("write", status);
    ASSERT_EQ(status, 0) << drawings;
    std::istringstream names(drawings);
    std::string name;
    while (names >> name) {
        SCOPED_TRACE(name);
        std::string out;
        EXPECT_EQ(run(name + ".scr", name + ".dxf", out, false), 0) << out;
        kanplug_test::write_file(dir + "/" + name + ".out", out);
    }
    const std::string faults = python("check", status);
    EXPECT_EQ(status, 0) << faults;
}
