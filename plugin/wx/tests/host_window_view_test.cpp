// The host with its window view (kanhost --gui) on a display: the plug-in's
// start-up splash opens as a window as soon as the plug-in is loaded, also
// when it is loaded from the command line. Without a display it skips.
#include "test_support.h"

#include "winport/ini.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

namespace {

bool display_named()
{
    const char* x = std::getenv("DISPLAY");
    return x && *x;
}

TEST(HostWindowView, TheSplashOfAModuleLoadedAtStartOpensAsAWindow)
{
    if (!display_named())
        GTEST_SKIP() << "no display";
    const std::string dir = kanplug_test::make_temp_dir("kanplug_gui");
    const std::string settings = dir + "/config/Kantemor/Kantemor.ini";
    mkdir((dir + "/config").c_str(), 0755);
    mkdir((dir + "/config/Kantemor").c_str(), 0755);
    // A splash the user asked to hide closes itself after three seconds and
    // then stores the setting again: the file is written anew only when the
    // splash was shown.
    kanplug_test::write_file(settings, "[HELLO]\r\nautohide=1\r\n");
    utimbuf old{946684800, 946684800};
    ASSERT_EQ(utime(settings.c_str(), &old), 0);
    // the main window waits for its user; its action list closes it once the splash is gone
    kanplug_test::write_file(dir + "/close.actions", "close\n");
    const std::string cmd = "cd '" + dir + "' && KANHOST_GUI_ACTIONS=close.actions XDG_CONFIG_HOME='" + dir +
                            "/config' LSAN_OPTIONS=suppressions='" +
                            KANPLUG_WX_LEAKS + "' '" + KANHOST_PROGRAM +
                            "' --gui --quiet --load kanplug </dev/null >out.txt 2>&1";
    const int st = std::system(cmd.c_str());
    const std::string out = kanplug_test::read_file(dir + "/out.txt");
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << out;
    struct stat now {};
    ASSERT_EQ(stat(settings.c_str(), &now), 0);
    EXPECT_NE(now.st_mtime, old.modtime) << "the splash was not shown\n" << out;
    EXPECT_EQ(winport::IniFile(settings).read_raw("HELLO", "autohide"), std::string("1"));
    kanplug_test::remove_tree(dir);
}

} // namespace
