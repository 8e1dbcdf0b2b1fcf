// Looking is no change: on a drawing with a measurement and its note, every
// command of the plug-in cancelled at its first question (a prompt, a
// message box or a dialog) leaves the drawing byte for byte as it was
// opened, and the host asks no save question when it ends.
#include "program_fixture.h"

#include "spine/commands.h"

#include <map>
#include <string>

namespace {

class CancelProgram : public ::testing::Test, protected kanplug_test::plan_program {
protected:
    void SetUp() override { set_up(); }
    void TearDown() override { tear_down(); }
};

// What each command shows first, answered by cancelling it; a command not
// named here asks with a prompt ("<esc>").
const std::map<std::string, const char*>& first_answers()
{
    static const std::map<std::string, const char*> answers = {
        {"TIV_CONFIG", "escape"}, {"TIV_LYRS", "escape"},    {"TIV_ROOF_MUL", "escape"},
        {"TIV_OBJ_SHOW", "escape"}, {"TIV_NTK", "escape"}, {"TIV_INFO", "escape"},
        {"TIV_EXP_ADV", "escape"}, {"tiv_lists", "escape"},
    };
    return answers;
}

// Commands that ask nothing: they show help, or act at once as they are
// asked to.
bool asks_nothing(const std::string& name)
{
    return name == "TIV_HELP" || name == "TIV_HELPS" || name == "TIV_MYTEST" || name == "TIV_objmgr2";
}

std::string cancelling_script()
{
    std::string script;
    for (const auto& row : kanplug::command_table()) {
        const std::string name = winport::wide_to_utf8(row.name + 2);
        if (asks_nothing(name))
            continue;
        auto a = first_answers().find(name);
        script += name + "\n" + (a != first_answers().end() ? a->second : "<esc>") + "\n";
    }
    return script;
}

TEST_F(CancelProgram, EveryCommandCancelledAtItsFirstQuestionLeavesTheDrawingAsItWas)
{
    make_plan(1.0);
    std::string out;
    // The opened drawing is one the host wrote: one wall length with a
    // parameter, so that the object show and the export have an item.
    ASSERT_EQ(run_script("measure.scr",
                         "TIV_DIM_LINE_P\n0,0\n4,0\n\n"
                         "form Tpmr_nowe\nset p1 \"ściana\"\nclick Button1\n_SAVEAS opened.dxf\n",
                         "plan.dxf", out),
              0)
        << out;
    ASSERT_EQ(read_measurements(dir + "/opened.dxf").count("ściana"), 1u) << out;
    const std::string opened = kanplug_test::read_file(dir + "/opened.dxf");
    ASSERT_FALSE(opened.empty());

    const std::string script = cancelling_script();
    ASSERT_EQ(run_script("quit.scr", script + "_QUIT\n", "opened.dxf", out, false), 0) << out;
    EXPECT_EQ(out.find("Zapisać zmiany"), std::string::npos) << out;
    EXPECT_EQ(out.find("were not saved"), std::string::npos) << out;

    ASSERT_EQ(run_script("save.scr", script + "_SAVEAS after.dxf\n", "opened.dxf", out), 0) << out;
    const std::string after = kanplug_test::read_file(dir + "/after.dxf");
    EXPECT_EQ(after.size(), opened.size());
    EXPECT_TRUE(after == opened) << "the drawing changed: " << out;
    EXPECT_EQ(after.find("ntkpmrdct"), std::string::npos);
    EXPECT_EQ(after.find("commentpmrdct"), std::string::npos);
}

} // namespace
