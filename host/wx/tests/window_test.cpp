// The host's main window on a virtual display: kanhost --gui with the
// plug-in on the sample plan, worked through the window's own events (the
// action list of KANHOST_GUI_ACTIONS: clicks on the drawing, typed
// commands, the new-object dialog's widgets), against the same
// measurements typed as a script; the pictures checked for what a person
// sees. Without a display the cases skip themselves.
#include "render.h"
#include "screen.h"

#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/init.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>
#include <sstream>
#include <string>

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// The first file of a folder whose name starts with prefix; empty when none.
std::string first_file(const std::string& folder, const std::string& prefix)
{
    std::string found;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (found.empty() && std::string(e->d_name).rfind(prefix, 0) == 0)
                found = folder + "/" + e->d_name;
        ::closedir(d);
    }
    return found;
}

int run(const std::string& cmd)
{
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// One new-object dialog, as a script's lines or as the window's actions.
std::string dialog(bool typed, const std::string& name, const std::string& height = "")
{
    std::string press = typed ? "click" : "press";
    // a script names the form's class, the window's actions its window
    std::string s = std::string(typed ? "form Tpmr_nowe\n" : "form pmr_nowe\nexpect-owned\n") + "set p1 \"" + name +
                    "\"\nset p2 \"plan\"\n";
    if (!height.empty())
        s += "set p3 \"" + height + "\"\n";
    return s + press + " Button1\n";
}

// The same take-off: a room by its rectangle, a wall along a polyline of
// three corners, a count of the three columns (their centres).
std::string takeoff(bool typed)
{
    auto at = [typed](const char* xy) {
        std::string p = xy;
        if (typed)
            return p + "\n";
        p[p.find(',')] = ' ';
        return "click " + p + "\n";
    };
    std::string cmd = typed ? "" : "type ";
    std::string enter = typed ? "\n" : "rclick\n";
    return cmd + "TIV_DIM_ARRAY_P\n" + at("0,0") + at("5,5") + dialog(typed, "pokój") + (typed ? "" : "expect-focus\n") +
           cmd + "TIV_DIM_WALL_P\n" + at("0,0") + at("12,0") + at("12,5") + enter + dialog(typed, "ściana", "2.5") +
           cmd + "TIV_DIM_POINT\n" + at("2.5,2.5") + at("7,1.6") + at("7,3.75") + enter + dialog(typed, "słupy");
}

class Window : public ::testing::Test {
protected:
    // The session's language unless a test gives its own: Polish, whatever
    // the account's.
    static constexpr const char* kLanguage = "LANGUAGE=pl LC_MESSAGES=pl_PL.UTF-8 ";
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "no display";
        char tmpl[] = "/tmp/kanhost_wx_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // the catalogue beside the dialog library admits one process at a time
        ASSERT_EQ(run("cp -r '" KANHOST_WX_STAGE_DIR "' '" + dir + "/stage'"), 0);
        ASSERT_EQ(run("cp '" KANHOST_WX_SOURCE_DIR "/plugin/samples/plan.dxf' '" + dir + "/plan.dxf'"), 0);
    }
    void TearDown() override
    {
        if (!dir.empty() && !std::getenv("KANHOST_WX_KEEP_TEST_DIR"))
            run("rm -rf '" + dir + "'");
    }

    // kanhost started in the background; its output goes to out.txt.
    pid_t start_kanhost(const std::string& args, const std::string& env)
    {
        const std::string cmd = "cd '" + dir + "' && LSAN_OPTIONS=suppressions='" KANHOST_WX_SOURCE_DIR
                                "/forms/wx/tests/gui_leaks.supp' " + kLanguage + env + " XDG_CONFIG_HOME='" + dir +
                                "/config' exec '" + dir + "/stage/kanhost' " + args + " >out.txt 2>&1";
        const pid_t pid = fork();
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    }
    // True once the file is there; false when kanhost ended before it came
    // (its status kept) or it never came.
    bool wait_for_file(const std::string& name, pid_t pid, int& status)
    {
        struct stat st {};
        for (int round = 0; round < 3000; ++round) {
            if (::stat((dir + "/" + name).c_str(), &st) == 0)
                return true;
            if (waitpid(pid, &status, WNOHANG) == pid)
                return false;
            usleep(100 * 1000);
        }
        return false;
    }

    // True when kanhost ended by itself; else it is killed.
    bool wait_for_end(pid_t pid, int& status)
    {
        for (int round = 0; round < 3000; ++round) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return true;
            usleep(100 * 1000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return false;
    }

    int kanhost(const std::string& args, const std::string& env, std::string& out)
    {
        // Under the sanitizers the desktop libraries' caches (fonts, the
        // session bus) are kept until the process ends: not our leaks.
        std::string cmd = "cd '" + dir + "' && LSAN_OPTIONS=suppressions='" KANHOST_WX_SOURCE_DIR
                          "/forms/wx/tests/gui_leaks.supp' " + kLanguage + env + " XDG_CONFIG_HOME='" + dir + "/config' '" + dir +
                          "/stage/kanhost' " + args + " >out.txt 2>&1";
        int rc = run(cmd);
        out = read_file(dir + "/out.txt");
        return rc;
    }
    std::string measurements(const std::string& drawing)
    {
        run("/usr/bin/python3 '" KANHOST_WX_SOURCE_DIR "/host/wx/tests/measurements.py' '" + dir + "/" + drawing +
            "' >'" + dir + "/m.txt' 2>&1");
        return read_file(dir + "/m.txt");
    }

    std::string dir;
};

struct Shot {
    wxImage image;
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // what differs from the background
    long highlight = 0;                     // pixels of the highlight colour
};

Shot look(const std::string& path)
{
    static wxInitializer init;
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    Shot s;
    EXPECT_TRUE(s.image.LoadFile(path, wxBITMAP_TYPE_PNG)) << path;
    if (!s.image.IsOk())
        return s;
    s.x0 = s.image.GetWidth(), s.y0 = s.image.GetHeight();
    for (int y = 0; y < s.image.GetHeight(); ++y)
        for (int x = 0; x < s.image.GetWidth(); ++x) {
            kanwin::Rgb c{s.image.GetRed(x, y), s.image.GetGreen(x, y), s.image.GetBlue(x, y)};
            if (c == kanwin::kHighlight)
                ++s.highlight;
            if (c == kanwin::kBackground)
                continue;
            s.x0 = std::min(s.x0, x), s.x1 = std::max(s.x1, x);
            s.y0 = std::min(s.y0, y), s.y1 = std::max(s.y1, y);
        }
    return s;
}

TEST_F(Window, ClicksMeasureWhatTheTypedScriptMeasures)
{
    std::string out;
    write_file(dir + "/typed.scr", takeoff(true) + "_SAVEAS typed.dxf\n");
    ASSERT_EQ(kanhost("--quiet --load kanplug --script typed.scr plan.dxf", "", out), 0) << out;
    std::string typed = measurements("typed.dxf");

    // the plug-in's splash comes first, over the main window
    write_file(dir + "/actions.txt", "form frm_hi\nexpect-owned\npress SpeedButton1\nexpect-focus\n"
                                     "screenshot open.png\n" + takeoff(false) +
                                         // everything in a window: selected and highlighted
                                         "drag -3 -3 14 10\nscreenshot selected.png\n"
                                         "type _SAVEAS gui.dxf\nclose\n");
    ASSERT_EQ(kanhost("--gui --load kanplug plan.dxf", "KANHOST_GUI_ACTIONS=actions.txt", out), 0) << out;
    EXPECT_EQ(out.find("kanhost: actions:"), std::string::npos) << out;
    std::string clicked = measurements("gui.dxf");

    // against the geometry: 5 x 5 room, (12 + 5) x 2.5 wall, three columns
    std::map<std::string, std::pair<double, int>> found;  // value, references
    std::istringstream rows(typed);
    for (std::string row; std::getline(rows, row);) {
        std::vector<std::string> f;
        std::istringstream cells(row);
        for (std::string c; std::getline(cells, c, '|');)
            f.push_back(c);
        ASSERT_GE(f.size(), 6u) << row;
        found[f[0]].first = std::strtod(f[5].c_str(), nullptr);
        ++found[f[0]].second;
    }
    EXPECT_NEAR(found["pokój"].first, 5.0 * 5.0, 1e-9) << typed;
    EXPECT_NEAR(found["ściana"].first, (12.0 + 5.0) * 2.5, 1e-9) << typed;
    EXPECT_EQ(found["słupy"].second, 3) << typed;
    EXPECT_EQ(clicked, typed);

    // zoomed to the plan's extents: the drawing fills the picture, centred
    Shot open = look(dir + "/open.png");
    ASSERT_TRUE(open.image.IsOk());
    int w = open.image.GetWidth(), h = open.image.GetHeight();
    ASSERT_GT(open.x1, open.x0);
    double width_share = double(open.x1 - open.x0) / w, height_share = double(open.y1 - open.y0) / h;
    EXPECT_GT(std::max(width_share, height_share), 0.85);
    EXPECT_LT(std::abs(open.x0 - (w - 1 - open.x1)), w / 10);
    EXPECT_LT(std::abs(open.y0 - (h - 1 - open.y1)), h / 10);
    EXPECT_EQ(open.highlight, 0);

    Shot selected = look(dir + "/selected.png");
    EXPECT_GT(selected.highlight, 2000) << "the selection is not drawn highlighted";
}

// Where the drawing area and the dialog over it are on the screen, and the
// view the host holds (the player's "geometry").
struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;           // the drawing area
    int dx = 0, dy = 0, dw = 0, dh = 0;       // the dialog
    bool dialog = false, view = false;
    double cx = 0, cy = 0, height = 0;        // the view: its centre and height in drawing units
    std::map<std::string, std::vector<int>> rects;  // frame, command, status: x, y, width, height
};

Geometry read_geometry(const std::string& path)
{
    Geometry g;
    std::istringstream in(read_file(path));
    for (std::string what; in >> what;) {
        if (what == "canvas")
            in >> g.x >> g.y >> g.w >> g.h;
        else if (what == "frame" || what == "command" || what == "status") {
            std::vector<int>& r = g.rects[what];
            r.assign(4, 0);
            in >> r[0] >> r[1] >> r[2] >> r[3];
        } else if (what == "dialog")
            g.dialog = bool(in >> g.dx >> g.dy >> g.dw >> g.dh);
        else if (what == "view")
            g.view = bool(in >> g.cx >> g.cy >> g.height);
    }
    return g;
}

// What the screen shows of the drawing area where no dialog lies over it,
// against the outline of a rectangle of the drawing drawn highlighted in
// the view: the rectangle's edges taken to screen pixels here, from the
// view's centre and height, with the drawing area's middle at the view's
// centre.
struct Behind {
    long visible = 0, highlight = 0, drawn = 0;  // pixels: seen, of the highlight colour, not background
    int samples = 0, hits = 0;                   // points of the outline seen, and drawn highlighted
};

Behind look_behind(const screen::Grab& shot, const Geometry& g, double x0, double y0, double x1, double y1)
{
    Behind b;
    if (!shot.ok())
        return b;
    auto colour = [](kanwin::Rgb c) { return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b; };
    const std::uint32_t highlight = colour(kanwin::kHighlight), background = colour(kanwin::kBackground);
    // a margin round the dialog for its frame, and along the area's edges
    const int margin = 12, edge = 3;
    auto seen = [&](int x, int y) {
        if (x < g.x + edge || y < g.y + edge || x >= g.x + g.w - edge || y >= g.y + g.h - edge)
            return false;
        if (!shot.holds(x, y))
            return false;
        return !(g.dialog && x >= g.dx - margin && x < g.dx + g.dw + margin && y >= g.dy - margin &&
                 y < g.dy + g.dh + margin);
    };
    for (int y = g.y; y < g.y + g.h; ++y)
        for (int x = g.x; x < g.x + g.w; ++x)
            if (seen(x, y)) {
                ++b.visible;
                const std::uint32_t c = shot.at(x, y);
                b.highlight += c == highlight;
                b.drawn += c != background;
            }
    if (!g.view || g.h <= 0 || g.height <= 0)
        return b;
    const double per_pixel = g.height / g.h;
    const double corners[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    const int steps = 400;
    for (int side = 0; side < 4; ++side)
        for (int i = 0; i < steps; ++i) {
            const double t = double(i) / steps;
            const double wx = corners[side][0] + t * (corners[side + 1][0] - corners[side][0]);
            const double wy = corners[side][1] + t * (corners[side + 1][1] - corners[side][1]);
            const int sx = g.x + int(std::floor((wx - g.cx) / per_pixel + g.w / 2.0));
            const int sy = g.y + int(std::floor(g.h / 2.0 - (wy - g.cy) / per_pixel));
            // a line a pixel either way of where it falls
            const int near = 2;
            if (!seen(sx - near, sy - near) || !seen(sx + near, sy + near))
                continue;
            ++b.samples;
            bool hit = false;
            for (int y = sy - near; y <= sy + near && !hit; ++y)
                for (int x = sx - near; x <= sx + near && !hit; ++x)
                    hit = shot.at(x, y) == highlight;
            b.hits += hit;
        }
    return b;
}

std::string describe(const Behind& b)
{
    return std::to_string(b.hits) + " of " + std::to_string(b.samples) + " points of the outline highlighted, " +
           std::to_string(b.highlight) + " of " + std::to_string(b.visible) + " pixels of the highlight colour, " +
           std::to_string(b.drawn) + " drawn";
}

// "Pokaż" in the list of measurements zooms to the selected one and
// highlights it, and the list opens again: the drawing behind it shows the
// zoom while the list is up, as the screen holds it (no window is asked
// to paint for the test). The room is 5 x 5 from 0,0; the list selects it
// when it opens.
TEST_F(Window, TheZoomOfShowIsDrawnBehindTheListThatOpensAgain)
{
    write_file(dir + "/actions.txt", "form frm_hi\npress SpeedButton1\n"
                                     "type TIV_DIM_ARRAY_P\nclick 0 0\nclick 5 5\n" + dialog(false, "pokój") +
                                         "type TIV_OBJ_SHOW\nform frm_objmgr2\n"
                                         "geometry before.txt\nwait-file looked-before\n"
                                         "press b_pok\nform frm_objmgr2\n"
                                         "geometry after.txt\nwait-file looked-after\n"
                                         "press b_an\nclose\nmsgbox no\n");
    const pid_t pid = start_kanhost("--gui --load kanplug plan.dxf", "KANHOST_GUI_ACTIONS=actions.txt");
    ASSERT_GT(pid, 0);
    int status = -1;
    bool ended = false;
    // The screen is read again until it shows what is looked for, or
    // kanhost has gone on.
    auto look = [&](const std::string& geometry, const std::string& looked, auto&& enough) {
        Behind b;
        if (!wait_for_file(geometry, pid, status)) {
            ended = true;
            ADD_FAILURE() << geometry << " never came\n" << read_file(dir + "/out.txt");
            return b;
        }
        const Geometry g = read_geometry(dir + "/" + geometry);
        EXPECT_TRUE(g.dialog && g.view) << read_file(dir + "/" + geometry);
        // a picture counts when the list was shown before and after it was taken
        auto list_shown = [&g] { return screen::window_shown(g.dx, g.dy, g.dw, g.dh); };
        bool taken = false;
        for (int round = 0; round < 300; ++round) {
            if (list_shown()) {
                const Behind now = look_behind(screen::grab(g.x, g.y, g.w, g.h), g, 0, 0, 5, 5);
                if (list_shown()) {
                    b = now, taken = true;
                    if (enough(b))
                        break;
                }
            }
            usleep(100 * 1000);
        }
        EXPECT_TRUE(taken) << "the list was never seen on the screen";
        write_file(dir + "/" + looked, "");
        return b;
    };
    // at first the plan at its extents, nothing highlighted
    const Behind before = look("before.txt", "looked-before", [](const Behind& b) { return b.drawn > 0; });
    // then the room fills the drawing area: its sides in the view, highlighted
    const Behind after = ended ? Behind() : look("after.txt", "looked-after", [](const Behind& b) {
        return b.samples >= 100 && b.hits >= b.samples * 9 / 10;
    });
    if (!ended) {
        EXPECT_TRUE(wait_for_end(pid, status)) << "kanhost did not end";
    }
    const std::string out = read_file(dir + "/out.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
    EXPECT_EQ(out.find("kanhost: actions:"), std::string::npos) << out;
    EXPECT_NE(out.find("Regenerating model."), std::string::npos) << out;

    EXPECT_GT(before.drawn, 0) << describe(before);
    EXPECT_EQ(before.highlight, 0) << describe(before);
    EXPECT_GE(after.samples, 100) << "the room's sides are not where the drawing area shows them: " << describe(after);
    EXPECT_GE(after.hits, after.samples * 9 / 10) << describe(after);
    // the zoomed room covers much of the drawing area, against nothing before
    EXPECT_GT(after.highlight, after.visible / 100) << describe(after);
}

// The plug-in's splash is a modal form over the main window: it stands
// above the main window as the display stacks them, with a window manager
// (its own list, bottom first) or without one (the server's order). Each
// change of the order is an event of the display; the order is judged once
// the splash and the window it stands for are both shown.
TEST_F(Window, TheSplashStandsAboveTheMainWindow)
{
    screen::Stacking stacking;
    ASSERT_TRUE(stacking.ok());
    write_file(dir + "/actions.txt", "form frm_hi\ngeometry splash.txt\nwait-file looked\npress SpeedButton1\nclose\n");
    const pid_t pid = start_kanhost("--gui --load kanplug plan.dxf", "KANHOST_GUI_ACTIONS=actions.txt");
    ASSERT_GT(pid, 0);
    int status = -1;
    if (!wait_for_file("splash.txt", pid, status)) {
        ADD_FAILURE() << "the splash never came\n" << read_file(dir + "/out.txt");
        return;
    }
    std::string order;  // the windows bottom first, each with the one it stands for
    bool judged = false, above = false;
    while (!judged) {
        const std::vector<screen::Top> tops = stacking.windows();
        order.clear();
        for (std::size_t i = 0; i < tops.size(); ++i) {
            order += " " + std::to_string(tops[i].id);
            if (tops[i].transient_for)
                order += "(over " + std::to_string(tops[i].transient_for) + ")";
            for (std::size_t j = 0; j < tops.size() && tops[i].transient_for; ++j)
                if (tops[j].id == tops[i].transient_for) {
                    judged = true;
                    above = i > j;
                }
        }
        if (!judged && !stacking.next_change(120))
            break;
    }
    write_file(dir + "/looked", "");
    EXPECT_TRUE(judged) << "the splash and the main window were never shown together:" << order;
    EXPECT_TRUE(above) << "the splash is below the window it stands for ("
                       << (stacking.managed() ? "window manager's" : "server's") << " order, bottom first):" << order;
    EXPECT_TRUE(wait_for_end(pid, status)) << "kanhost did not end";
    const std::string out = read_file(dir + "/out.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
    EXPECT_EQ(out.find("kanhost: actions:"), std::string::npos) << out;
}

// The window's menu bar holds a menu for the plug-in with every command it
// registered, each under its name, as the host lists them (HELP, without
// the window); choosing one runs it: its first prompt is asked.
TEST_F(Window, AMenuOfTheModuleHoldsItsCommandsAndRunsThem)
{
    std::string out;
    write_file(dir + "/help.scr", "HELP\n");
    ASSERT_EQ(kanhost("--load kanplug --script help.scr plan.dxf", "", out), 0) << out;
    std::vector<std::string> registered;
    {
        std::istringstream lines(out);
        bool in = false;
        for (std::string line; std::getline(lines, line);) {
            if (line == "Commands of the loaded modules:") {
                in = true;
                continue;
            }
            if (in && line.rfind("  ", 0) != 0)
                break;
            if (in)
                registered.push_back(line.substr(2));
        }
    }
    ASSERT_NE(std::find(registered.begin(), registered.end(), "TIV_DIM_AREA_P"), registered.end()) << out;

    write_file(dir + "/actions.txt", "form frm_hi\npress SpeedButton1\nmenus menus.txt\n"
                                     "menu kanplug TIV_DIM_AREA_P\nexpect-prompt \"Cofnij/<Następny Punkt>:\"\n"
                                     "key escape\nexpect-prompt Command:\nclose\nmsgbox no\n");
    ASSERT_EQ(kanhost("--gui --load kanplug plan.dxf", "KANHOST_GUI_ACTIONS=actions.txt", out), 0) << out;
    EXPECT_EQ(out.find("kanhost: actions:"), std::string::npos) << out;
    EXPECT_NE(out.find("Command: TIV_DIM_AREA_P"), std::string::npos) << out;
    // the menus as the player read them: a title, then its items indented
    std::map<std::string, std::vector<std::string>> menus;
    std::vector<std::string> titles;
    {
        std::istringstream lines(read_file(dir + "/menus.txt"));
        for (std::string line; std::getline(lines, line);) {
            if (line.empty())
                continue;
            if (line[0] != '\t')
                titles.push_back(line);
            else if (!titles.empty())
                menus[titles.back()].push_back(line.substr(1));
        }
    }
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.front(), "Plik");
    EXPECT_EQ(titles.back(), "kanplug");
    EXPECT_EQ(menus["kanplug"], registered);
}

// An X display of its own with one screen of the given size ("1280x720"),
// started for the test and ended with it; skipped where Xvfb is missing.
class OwnDisplay {
public:
    explicit OwnDisplay(const std::string& size)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            // Xvfb takes a free display and says which on the pipe once it is ready
            execlp("Xvfb", "Xvfb", "-displayfd", std::to_string(fds[1]).c_str(), "-screen", "0",
                   (size + "x24").c_str(), "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (!number.empty())
            name_ = ":" + number;
    }
    ~OwnDisplay()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;
    // ":N", empty when it did not start
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// On a small screen the window opens inside it whole: the frame, the
// command line and the status bar; on a large one at its usual size.
TEST_F(Window, TheWindowOpensInsideTheScreen)
{
    struct Row {
        int w, h;
    };
    for (const Row r : {Row{1280, 720}, Row{1366, 768}, Row{1920, 1080}}) {
        const std::string size = std::to_string(r.w) + "x" + std::to_string(r.h);
        SCOPED_TRACE(size);
        OwnDisplay display(size);
        if (display.name().empty())
            GTEST_SKIP() << "no Xvfb to start a display of " << size;
        std::remove((dir + "/g.txt").c_str());
        write_file(dir + "/actions.txt", "geometry g.txt\nclose\n");
        std::string out;
        ASSERT_EQ(kanhost("--gui plan.dxf", "DISPLAY=" + display.name() + " KANHOST_GUI_ACTIONS=actions.txt", out), 0)
            << out;
        const Geometry g = read_geometry(dir + "/g.txt");
        for (const char* part : {"frame", "command", "status"}) {
            SCOPED_TRACE(part);
            auto it = g.rects.find(part);
            ASSERT_NE(it, g.rects.end()) << read_file(dir + "/g.txt");
            const std::vector<int>& rect = it->second;
            EXPECT_GT(rect[2], 0);
            EXPECT_GT(rect[3], 0);
            EXPECT_GE(rect[0], 0);
            EXPECT_GE(rect[1], 0);
            EXPECT_LE(rect[0] + rect[2], r.w);
            EXPECT_LE(rect[1] + rect[3], r.h);
        }
        // room for the drawing still, and the usual size where it fits
        EXPECT_GT(g.h, r.h / 2);
        if (r.h >= 1000)
            EXPECT_EQ(g.rects.at("frame")[3], 800);
    }
}

// _ZOOM E over texts held at their alignment points: the view takes in
// every text's box as ezdxf gives it (ezdxf.bbox), and everything drawn lies
// inside those boxes (a right-aligned text ends at its point).
TEST_F(Window, ZoomExtentsShowsAlignedTextsWhole)
{
    write_file(dir + "/texts.py",
               "import sys, ezdxf\n"
               "from ezdxf import bbox\n"
               "from ezdxf.enums import TextEntityAlignment as TA\n"
               "doc = ezdxf.new('R2010')\n"
               "m = doc.modelspace()\n"
               "for text, at, align in (('Pomieszczenie techniczne', (0, 0), 'RIGHT'),\n"
               "                        ('Korytarz 12', (0, -6), 'TOP_CENTER'),\n"
               "                        ('Hol', (-30, 4), 'MIDDLE_LEFT'),\n"
               "                        ('Sala 104', (10, 0), 'BOTTOM_RIGHT')):\n"
               "    m.add_text(text, dxfattribs={'height': 2}).set_placement(at, align=TA[align])\n"
               "mt = m.add_mtext('Pokoj dzienny\\\\Paneks', dxfattribs={'char_height': 2, 'width': 14,\n"
               "                 'attachment_point': 9})\n"
               "mt.dxf.insert = (20, 14)\n"
               "doc.saveas(sys.argv[1])\n"
               "with open(sys.argv[2], 'w') as out:\n"
               "    for e in m:\n"
               "        b = bbox.extents([e])\n"
               "        out.write('%r %r %r %r\\n' % (b.extmin.x, b.extmin.y, b.extmax.x, b.extmax.y))\n");
    ASSERT_EQ(run("cd '" + dir + "' && /usr/bin/python3 texts.py texts.dxf boxes.txt"), 0);
    struct Box {
        double x0, y0, x1, y1;
    };
    std::vector<Box> boxes;
    {
        std::istringstream in(read_file(dir + "/boxes.txt"));
        for (Box b; in >> b.x0 >> b.y0 >> b.x1 >> b.y1;)
            boxes.push_back(b);
    }
    ASSERT_EQ(boxes.size(), 5u);
    Box all = boxes[0];
    for (const Box& b : boxes)
        all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1), std::max(all.y1, b.y1)};

    std::string out;
    write_file(dir + "/actions.txt", "type _ZOOM _E\ngeometry g.txt\nscreenshot z.png\nclose\n");
    ASSERT_EQ(kanhost("--gui texts.dxf", "KANHOST_GUI_ACTIONS=actions.txt", out), 0) << out;
    EXPECT_EQ(out.find("kanhost: actions:"), std::string::npos) << out;
    const Geometry g = read_geometry(dir + "/g.txt");
    ASSERT_TRUE(g.view && g.w > 0 && g.h > 0) << read_file(dir + "/g.txt");
    const double upp = g.height / g.h, width = upp * g.w;
    const double slack = 1e-6 * g.height;
    // nothing cut: the view holds every box, and is no larger than it must be
    EXPECT_LE(g.cx - width / 2, all.x0 + slack);
    EXPECT_GE(g.cx + width / 2, all.x1 - slack);
    EXPECT_LE(g.cy - g.height / 2, all.y0 + slack);
    EXPECT_GE(g.cy + g.height / 2, all.y1 - slack);
    EXPECT_GT(std::max((all.x1 - all.x0) / width, (all.y1 - all.y0) / g.height), 0.99);

    // every drawn pixel in a box: the boxes in pixels, a pixel either way
    // for the pen and the font's anti-aliasing
    const Shot z = look(dir + "/z.png");
    ASSERT_TRUE(z.image.IsOk());
    ASSERT_EQ(z.image.GetWidth(), g.w);
    auto px = [&](double x) { return (x - g.cx) / upp + g.w / 2.0; };
    auto py = [&](double y) { return g.h / 2.0 - (y - g.cy) / upp; };
    long drawn = 0, outside = 0;
    std::vector<long> in_box(boxes.size(), 0);
    std::string first_outside;
    for (int y = 0; y < z.image.GetHeight(); ++y)
        for (int x = 0; x < z.image.GetWidth(); ++x) {
            const kanwin::Rgb c{z.image.GetRed(x, y), z.image.GetGreen(x, y), z.image.GetBlue(x, y)};
            if (c == kanwin::kBackground)
                continue;
            ++drawn;
            bool inside = false;
            for (std::size_t k = 0; k < boxes.size(); ++k) {
                const Box& b = boxes[k];
                if (x + 0.5 >= px(b.x0) - 1.5 && x + 0.5 <= px(b.x1) + 1.5 && y + 0.5 >= py(b.y1) - 1.5 &&
                    y + 0.5 <= py(b.y0) + 1.5) {
                    inside = true;
                    ++in_box[k];
                }
            }
            if (!inside && outside++ == 0)
                first_outside = std::to_string(x) + "," + std::to_string(y);
        }
    EXPECT_EQ(outside, 0) << "of " << drawn << " drawn pixels, the first at " << first_outside;
    for (std::size_t k = 0; k < boxes.size(); ++k)
        EXPECT_GT(in_box[k], 20) << "text " << k << " is not drawn in its box";
}

// File/Open and Save as ask the file chooser for the drawing, starting in
// the drawing's folder, and the host's own commands take it; Save (Ctrl+S)
// saves the drawing where it is.
TEST_F(Window, TheFileMenuOpensAndSavesThroughTheChooser)
{
    write_file(dir + "/other.py", "import ezdxf, sys\n"
                                  "doc = ezdxf.new('R2010')\n"
                                  "doc.modelspace().add_line((0, 0), (3, 4))\n"
                                  "doc.saveas(sys.argv[1])\n");
    ASSERT_EQ(run("mkdir -p '" + dir + "/drugi folder' && cd '" + dir +
                  "' && /usr/bin/python3 other.py 'drugi folder/inny rysunek.dxf'"),
              0);
    const std::string other = dir + "/drugi folder/inny rysunek.dxf";
    write_file(dir + "/actions.txt", "menus menus.txt\n"
                                     "menu Plik \"Zapisz jako...\"\nchooser \"" + dir + "/kopia planu\" saveas.txt\n"
                                     "expect-prompt Command:\n"
                                     "menu Plik Otwórz...\nchooser \"" + other + "\" open.txt\n"
                                     "expect-prompt Command:\n"
                                     "type _LINE\ntype 10,10\ntype 20,10\nrclick\n"
                                     "menu Plik Zapisz\nexpect-prompt Command:\nclose\n");
    std::string out;
    ASSERT_EQ(kanhost("--gui plan.dxf", "KANHOST_GUI_ACTIONS=actions.txt", out), 0) << out;
    EXPECT_EQ(out.find("kanhost: actions:"), std::string::npos) << out;
    EXPECT_EQ(out.find("Enter file name: \n"), std::string::npos) << "a name was asked for on the command line\n" << out;

    // what the chooser was asked with
    EXPECT_EQ(read_file(dir + "/saveas.txt"), "save 1\ntitle Zapisz rysunek jako\nfolder " + dir +
                                                  "\nname plan.dxf\nfilter Rysunek DXF (*.dxf)|*.dxf|Wszystkie pliki "
                                                  "(*.*)|*.*\nmust-exist 0\n");
    // the open chooser starts where the drawing now is: the copy's folder
    EXPECT_EQ(read_file(dir + "/open.txt"), "save 0\ntitle Otwórz rysunek\nfolder " + dir +
                                                "\nname \nfilter Rysunek DXF (*.dxf)|*.dxf|Wszystkie pliki "
                                                "(*.*)|*.*\nmust-exist 1\n");
    // Save is Ctrl+S
    const std::string menus = read_file(dir + "/menus.txt");
    EXPECT_NE(menus.find("\tZapisz [Ctrl+S]\n"), std::string::npos) << menus;

    // the copy holds the plan, the other drawing its line and the one drawn
    write_file(dir + "/count.py", "import ezdxf, sys\n"
                                  "for f in sys.argv[1:]:\n"
                                  "    print(len(ezdxf.readfile(f).modelspace()))\n");
    run("cd '" + dir + "' && /usr/bin/python3 count.py plan.dxf 'kopia planu.dxf' 'drugi folder/inny rysunek.dxf'"
        " >count.txt 2>&1");
    std::istringstream counts(read_file(dir + "/count.txt"));
    int plan = -1, copy = -1, lines = -1;
    counts >> plan >> copy >> lines;
    EXPECT_GT(plan, 0) << read_file(dir + "/count.txt");
    EXPECT_EQ(copy, plan) << read_file(dir + "/count.txt");
    EXPECT_EQ(lines, 2) << read_file(dir + "/count.txt");
}

// One language at a time: the host's menus, its question and the buttons
// of its box speak the plug-in's language (its "lang" setting) whatever
// the environment's, and the environment's when the plug-in names none.
TEST_F(Window, TheHostSpeaksThePlugInsLanguage)
{
    struct Row {
        const char* environment;  // LANGUAGE
        const char* setting;      // the plug-in's lang, none when empty
        bool english;
    };
    const Row rows[] = {{"pl", "en", true}, {"en", "pl", false}, {"en", "", true}, {"pl", "", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string("LANGUAGE=") + r.environment + " lang=" + r.setting);
        run("mkdir -p '" + dir + "/config/Kantemor'");
        if (*r.setting)
            write_file(dir + "/config/Kantemor/Kantemor.ini", std::string("[VIVOVUVEV]\nlang=") + r.setting + "\n");
        else
            std::remove((dir + "/config/Kantemor/Kantemor.ini").c_str());
        write_file(dir + "/actions.txt", "form frm_hi\npress SpeedButton1\nmenus menus.txt\n"
                                         "type _LINE\ntype 0,0\ntype 1,1\nrclick\nclose\nmsgbox no labels.txt\n");
        std::string out;
        ASSERT_EQ(kanhost("--gui --load kanplug plan.dxf",
                          std::string("LANGUAGE=") + r.environment + " KANHOST_GUI_ACTIONS=actions.txt", out),
                  0)
            << out;
        EXPECT_EQ(out.find("kanhost: actions:"), std::string::npos) << out;
        EXPECT_NE(out.find(r.english ? "Save the changes to plan.dxf?" : "Zapisać zmiany w plan.dxf?"),
                  std::string::npos)
            << out;
        std::string labels = read_file(dir + "/labels.txt");
        // the desktop may show the mnemonic mark "&" as its own ("_")
        std::replace(labels.begin(), labels.end(), '_', '&');
        EXPECT_EQ(labels, r.english ? "&Yes\n&No\nCancel\n" : "&Tak\n&Nie\nAnuluj\n");
        const std::string menus = read_file(dir + "/menus.txt");
        EXPECT_EQ(menus.substr(0, menus.find('\n')), r.english ? "File" : "Plik") << menus;
        EXPECT_NE(menus.find(r.english ? "\tSave as...\n" : "\tZapisz jako...\n"), std::string::npos) << menus;
    }
}

// Escape at a box with only OK (what the desktop's box gives for it and
// for its close box) is OK: the command goes on, nothing asks again.
TEST_F(Window, EscapeAtABoxWithOnlyOkMeansOk)
{
    std::string out;
    // a length of two equal points: the plug-in says so in a box with OK
    write_file(dir + "/actions.txt", "form frm_hi\npress SpeedButton1\n"
                                     "type TIV_DIM_LINE_P\ntype 1,1\ntype 1,1\nrclick\nmsgbox escape\n"
                                     "expect-prompt Command:\nclose\nmsgbox no\n");
    ASSERT_EQ(kanhost("--gui --load kanplug plan.dxf", "KANHOST_GUI_ACTIONS=actions.txt", out), 0) << out;
    EXPECT_EQ(out.find("kanhost: actions:"), std::string::npos) << out;
    EXPECT_EQ(out.find("is not a button"), std::string::npos) << out;
    const std::string alert = "] Wskazany odcinek ma zerową długość!";
    const std::size_t first = out.find(alert);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(alert, first + 1), std::string::npos) << "asked again\n" << out;
}

// A logout, a shutdown or a kill (SIGTERM, SIGHUP, SIGINT) ends the window
// as it ends the terminal: the changed drawing is kept in its recovery file
// first, for the next start with a person. Escape at the empty command prompt
// cancels nothing and is no command.
TEST_F(Window, ASignalKeepsTheChangedDrawingForTheNextStart)
{
    struct Row {
        const char* what;
        int signal;
        bool plugin;
    };
    const Row rows[] = {
        {"SIGTERM with the plug-in loaded", SIGTERM, true},
        {"SIGHUP", SIGHUP, false},
        {"SIGINT", SIGINT, false},
    };
    const std::string folder = std::string(std::getenv("XDG_DATA_HOME")) + "/Kantemor/recovery";
    // The plan's model space and the line the test draws, as ezdxf reads
    // them, a line for each drawing: "<entities> <lines from 1000,1000 to
    // 1001,1000>".
    auto count = [this](const std::string& drawings) {
        write_file(dir + "/count.py", "import ezdxf, sys\n"
                                      "for f in sys.argv[1:]:\n"
                                      "    m = ezdxf.readfile(f).modelspace()\n"
                                      "    print(len(m), sum(1 for e in m if e.dxftype() == 'LINE' and "
                                      "tuple(e.dxf.start)[:2] == (1000, 1000) and tuple(e.dxf.end)[:2] == (1001, 1000)))\n");
        run("cd '" + dir + "' && /usr/bin/python3 count.py " + drawings + " >count.txt 2>&1");
        return read_file(dir + "/count.txt");
    };
    std::istringstream before(count("plan.dxf"));
    int plan_entities = -1, plan_lines = -1;
    before >> plan_entities >> plan_lines;
    ASSERT_GT(plan_entities, 0);
    ASSERT_EQ(plan_lines, 0);
    const std::string changed = std::to_string(plan_entities + 1) + " 1\n";

    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::remove((dir + "/ready.png").c_str());
        write_file(dir + "/actions.txt", std::string(r.plugin ? "form frm_hi\npress SpeedButton1\n" : "") +
                                             "key escape\ntype _LINE\ntype 1000,1000\ntype 1001,1000\nrclick\n"
                                             "screenshot ready.png\n");
        const std::string cmd = "cd '" + dir + "' && KANHOST_GUI_ACTIONS=actions.txt XDG_CONFIG_HOME='" + dir +
                                "/config' exec '" + dir + "/stage/kanhost' --gui " +
                                (r.plugin ? "--load kanplug " : "") + "plan.dxf >out.txt 2>&1";
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // the actions are done once the picture is there: the host waits
        struct stat st {};
        for (int waits = 0; waits < 600 && ::stat((dir + "/ready.png").c_str(), &st) != 0; ++waits)
            usleep(100 * 1000);
        kill(pid, r.signal);
        int status = 0;
        waitpid(pid, &status, 0);
        const std::string out = read_file(dir + "/out.txt");
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == r.signal) << status << "\n" << out;
        EXPECT_EQ(out.find("unknown command"), std::string::npos) << out;
        EXPECT_EQ(out.find("kanhost: actions:"), std::string::npos) << out;
        const std::string recovery = first_file(folder, "plan-");
        ASSERT_FALSE(recovery.empty()) << out;
        EXPECT_NE(out.find(recovery + " keeps them"), std::string::npos) << out;
        ASSERT_EQ(run("cp '" + recovery + "' '" + dir + "/recovered.dxf'"), 0);

        // The next start with a person offers the changes back (the session
        // tests answer it at a terminal); a script run is not asked: it names
        // the file, keeps it as it is and opens the plan as it was.
        write_file(dir + "/s.scr", "_SAVEAS offered.dxf\n");
        std::string again;
        EXPECT_EQ(kanhost("--script s.scr plan.dxf", "", again), 0) << again;
        EXPECT_NE(again.find("the recovery file " + recovery + " is newer than the drawing plan.dxf"),
                  std::string::npos)
            << again;
        EXPECT_EQ(read_file(recovery), read_file(dir + "/recovered.dxf"));
        EXPECT_EQ(count("recovered.dxf offered.dxf"), changed + std::to_string(plan_entities) + " 0\n");
        std::remove(recovery.c_str());
    }
}

} // namespace
