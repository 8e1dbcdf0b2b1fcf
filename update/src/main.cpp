// update: keeps the installation current. Started by the plug-in with the
// single argument "acad"; everything runs from here, with message boxes and
// the download window shown as windows where there is a display, else
// answered by a line script (a file, or standard input).
#include "update.h"

#include "kanforms/kanforms.h"
#include "kanforms/window_view.h"
#include "winport/crash.h"
#include "winport/paths.h"

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* kUsage =
    "usage: update.app [--script FILE] [acad]\n"
    "  --script FILE  answer the message boxes and the download window from FILE\n"
    "                 (the form toolkit's line scripts); without it they open as\n"
    "                 windows where there is a display, else standard input answers\n"
    "  acad           the host is AutoCAD (anything else: IntelliCAD)\n"
    "Exit status: 0 done, 1 a script line failed or the script ended early,\n"
    "2 bad arguments or an unreadable script.\n";

void tell_crash(void*, const char*, winport::CrashOutcome outcome, const char* path, int)
{
    // Inside a signal handler: write(2) only.
    const char* what = outcome == winport::CrashOutcome::written ? "update: crash report written to "
                                                                   : "update: the crash report could not be written: ";
    if (::write(2, what, std::strlen(what)) < 0 || ::write(2, path, std::strlen(path)) < 0 ||
        ::write(2, "\n", 1) < 0)
        return;
}

struct LineReader {
    std::unique_ptr<std::ifstream> file;
    std::string name = "stdin";
    int line = 0;
    std::optional<std::string> next()
    {
        std::string text;
        std::istream& in = file ? static_cast<std::istream&>(*file) : std::cin;
        if (!std::getline(in, text))
            return std::nullopt;
        ++line;
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        return text;
    }
};

} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    LineReader reader;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--script") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "update: --script needs a file\n%s", kUsage);
                return 2;
            }
            reader.name = argv[++i];
            reader.file = std::make_unique<std::ifstream>(reader.name, std::ios::binary);
            if (!*reader.file) {
                std::fprintf(stderr, "update: cannot read the script %s\n", reader.name.c_str());
                return 2;
            }
        } else if (a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            args.push_back(a);
        }
    }

    winport::CrashCallbacks crash;
    crash.tell = tell_crash;
    winport::install_crash_handler("update", crash);
    kanforms::set_application_title("update");

    kanforms::ScriptDriver driver([&] { return reader.next(); },
                                  [&] { return reader.name + ":" + std::to_string(reader.line); });
    // Started by the plug-in there is nobody at standard input: the
    // questions go to the user's screen. The view lies beside the host,
    // two folders up (Kantemor/update/).
    kanforms::WindowView view;
    if (!reader.file && kanforms::display_named()) {
        std::string why;
        if (!view.open(winport::exe_dir() + "/../../libkanforms_wx.so", why))
            std::fprintf(stderr, "update: %s; the answers are read from standard input\n", why.c_str());
    }
    kanforms::DriverScope scope(view.driver() ? *view.driver() : static_cast<kanforms::Driver&>(driver));
    try {
        kanupdate::RunUpdate(kanupdate::read_settings(winport::exe_dir()), args);
    } catch (const kanforms::DriverError&) {
    } catch (const std::exception& e) {
        try {
            kanforms::show_exception(e);
        } catch (const kanforms::DriverError&) {
        }
    }
    if (driver.failure()) {
        std::fprintf(stderr, "update: %s\n", driver.failure()->c_str());
        return 1;
    }
    return 0;
}
