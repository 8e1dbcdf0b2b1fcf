// A window over a room whose fourth side is an arc inside a block
// reference, with a table block and a text beside it: every
// window-selecting command measures the room the window shows, the ones
// after the first on the same window too, and each says once what it
// measured and what it left out. A window of nothing, or of a text alone,
// ends each with a message.
#include "program_fixture.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using kanplug_test::number_of;
using kanplug_test::plan_program;

const double kPi = std::acos(-1.0);

class WindowSelection : public ::testing::Test, protected plan_program {
protected:
    void SetUp() override
    {
        set_up();
        const std::string cmd = "/usr/bin/python3 '" + here() + "/tests/window_room.py' '" + dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    void TearDown() override { tear_down(); }
};

std::string dialog(const std::string& name, const std::string& height = "")
{
    return "form Tpmr_nowe\nset p1 \"" + name + "\"\n" + (height.empty() ? "" : "set p3 \"" + height + "\"\n") +
           "click Button1\n";
}

// The output of each command of the script, in order.
std::vector<std::string> commands_of(const std::string& out)
{
    std::vector<std::string> parts;
    for (std::size_t at = out.find("Command: "); at != std::string::npos;) {
        const std::size_t next = out.find("Command: ", at + 1);
        parts.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return parts;
}

std::size_t count_of(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST_F(WindowSelection, TheRoomIsMeasuredAsTheWindowShowsItAndEachCommandSaysWhatItTook)
{
    const std::string window = "window -20,-20 600,320\n";
    std::string out;
    ASSERT_EQ(run_script("room.scr",
                         "tiv_dim_length\n" + window + "\n" + dialog("lengths") + "TIV_DIM_SELECTED_AREA_P\n" + window +
                             "\n" + dialog("area") + "TIV_DIM_SELECTED_AREA_P3\n" + window + "\n" +
                             dialog("volume", "250") + "TIV_DIM_SELECTED_P\n" + window + "\n" + dialog("perimeter") +
                             "_SAVEAS measured.dxf\n",
                         "room.dxf", out, false),
              0)
        << out;
    const auto found = read_measurements(dir + "/measured.dxf");
    const double area = 400 * 300 + kPi * 150 * 150 / 2;
    const double perimeter = 400 + 300 + 400 + kPi * 150;
    const struct {
        const char* name;
        double value;
    } stored[] = {{"lengths", perimeter}, {"area", area}, {"volume", area * 250}, {"perimeter", perimeter}};
    for (const auto& s : stored) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(found.count(s.name), 1u);
        EXPECT_NEAR(number_of(found.find(s.name)->second.record.value), s.value, 1e-9 * s.value);
    }
    // The host does not count the window's objects before the plug-in
    // sorts them; each command tells what it took and left out, once.
    EXPECT_EQ(out.find(" found"), std::string::npos) << out;
    const std::vector<std::string> parts = commands_of(out);
    ASSERT_GE(parts.size(), 4u) << out;
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(count_of(parts[i], "\nZmierzone obiekty: LINE 3, blok 1.\n"), 1u) << parts[i];
        const std::string repeats =
            i == 0 ? "" : ", pomiar powtarzający wskazane obiekty " + std::to_string(i);
        EXPECT_EQ(count_of(parts[i], "Pominięte obiekty: blok bez części obrysu 1, TEXT 1" + repeats + ".\n"), 1u)
            << parts[i];
    }
}

TEST_F(WindowSelection, AWindowThatGivesNothingEndsEveryCommandWithAMessage)
{
    const char* commands[] = {"tiv_dim_length", "TIV_DIM_SELECTED_P", "TIV_DIM_SELECTED_AREA_P",
                              "TIV_DIM_SELECTED_AREA_P3"};
    std::string script;
    for (const char* c : commands)
        script += std::string(c) + "\nwindow 5000,5000 5100,5100\n\n" + c + "\nwindow 1990,-10 2100,20\n\nok\n";
    std::string out;
    ASSERT_EQ(run_script("none.scr", script + "_SAVEAS none.dxf\n", "room.dxf", out, false), 0) << out;
    EXPECT_EQ(count_of(out, "Nie wybrano żadnego obiektu."), 4u) << out;
    EXPECT_EQ(count_of(out, "Wskazane obiekty nie zawierają odcinków do zmierzenia!"), 4u) << out;
    EXPECT_TRUE(read_measurements(dir + "/none.dxf").empty());
}
