// kanhost: the CAD host as a program. Opens drawings, loads plug-in modules
// and runs command lines from the terminal or from a script file.
#include "kanhost/host.h"
#include "kanhost/signals.h"

#include "winport/cp1250.h"
#include "winport/numbers.h"

#ifdef KANHOST_WITH_FORMS
#include "kanforms/base.h"
#include "kanforms/driver.h"
#include "kanforms/window_view.h"
#include "winport/paths.h"

#include <dlfcn.h>
#endif

#include <clocale>
#include <memory>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* kUsage =
    "usage: kanhost [--load MODULE]... [--script FILE] [--gui] [--pickbox SIZE] [--quiet] [--] [DRAWING.dxf]...\n"
    "  --load MODULE   load a plug-in module (a path, or a name looked up as\n"
    "                  MODULE, libMODULE.so, MODULE.so in $KANHOST_MODULE_PATH,\n"
    "                  the program's folder and its Kantemor folder)\n"
    "  --script FILE   read the command lines from FILE instead of the terminal\n"
    "  --gui           the main window: the drawing, the command line, forms and\n"
    "                  message boxes as windows (needs a display, libkanhost_wx.so\n"
    "                  and libkanforms_wx.so in the program's folder; not with --script)\n"
    "  --pickbox SIZE  half the side of the pick box in drawing units (1.0)\n"
    "  --quiet         do not print the command line's text\n"
    "  --              the arguments after it are drawings, also names beginning with \"-\"\n"
    "Exit status: 0 done, 1 a script line failed, 2 bad arguments or no window view,\n"
    "3 aborted by a module, 4 a drawing or module could not be loaded; ended by\n"
    "SIGTERM, SIGHUP or SIGINT: every changed drawing is kept in its recovery file first.\n";

void print_utf8(const std::wstring& text)
{
    std::string s = winport::wide_to_utf8(text);
    std::fwrite(s.data(), 1, s.size(), stdout);
}

int fail(int code, const std::wstring& message)
{
    std::fflush(stdout);
    std::string s = winport::wide_to_utf8(message);
    std::fprintf(stderr, "kanhost: %s\n", s.c_str());
    return code;
}


#ifdef KANHOST_WITH_FORMS
// The main window (libkanhost_wx.so beside the program), loaded like the
// forms' view so that kanhost needs no toolkit; it shares the view's.
class MainWindowView {
public:
    ~MainWindowView()
    {
        if (session_)
            close_(session_);
    }
    bool open(kanforms::Driver* forms, bool echo, std::string& why)
    {
        const std::string path = winport::exe_dir() + "/libkanhost_wx.so";
        void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* e = dlerror();
            why = "the main window cannot be loaded: " + std::string(e ? e : path);
            return false;
        }
        auto open_window = reinterpret_cast<void* (*)(kanforms::Driver*, int, char*, unsigned long)>(
            dlsym(lib, "kanhost_wx_open"));
        lines_ = reinterpret_cast<kanhost::LineStream* (*)(void*)>(dlsym(lib, "kanhost_wx_lines"));
        close_ = reinterpret_cast<void (*)(void*)>(dlsym(lib, "kanhost_wx_close"));
        if (!open_window || !lines_ || !close_) {
            why = "the main window " + path + " lacks its entry points";
            return false;
        }
        char reason[512] = {};
        session_ = open_window(forms, echo ? 1 : 0, reason, sizeof reason);
        if (!session_)
            why = std::string("the main window cannot start: ") + reason;
        return session_ != nullptr;
    }
    bool is_open() const { return session_ != nullptr; }
    std::unique_ptr<kanhost::LineStream> lines() { return std::unique_ptr<kanhost::LineStream>(lines_(session_)); }

private:
    void* session_ = nullptr;
    kanhost::LineStream* (*lines_)(void*) = nullptr;
    void (*close_)(void*) = nullptr;
};
#endif

} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    std::vector<std::string> drawings, modules;
    std::string script;
    bool quiet = false;
    bool gui = false;
    double pickbox = 0;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // After "--" every argument is a drawing, also one whose name
        // begins with "-".
        if (options_ended) {
            drawings.push_back(a);
            continue;
        }
        if (a == "--") {
            options_ended = true;
            continue;
        }
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kanhost: %s needs a value\n%s", what, kUsage);
                return nullptr;
            }
            return argv[++i];
        };
        if (a == "--load") {
            const char* v = value("--load");
            if (!v)
                return 2;
            modules.push_back(v);
        } else if (a == "--script") {
            const char* v = value("--script");
            if (!v)
                return 2;
            script = v;
        } else if (a == "--pickbox") {
            const char* v = value("--pickbox");
            if (!v)
                return 2;
            auto d = winport::parse_number(std::string_view(v));
            if (!d || !(*d > 0)) {
                std::fprintf(stderr, "kanhost: --pickbox needs a size above 0\n");
                return 2;
            }
            pickbox = *d;
        } else if (a == "--gui") {
            gui = true;
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "kanhost: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        } else {
            drawings.push_back(a);
        }
    }

    if (gui && !script.empty()) {
        std::fprintf(stderr, "kanhost: --gui and --script do not go together\n%s", kUsage);
        return 2;
    }
    // A logout, a shutdown or a closed terminal keeps the changes in
    // recovery files before the program ends.
    kanhost::catch_ending_signals();
#ifdef KANHOST_WITH_FORMS
    // The host asks in the language of the forms, which the plug-in sets.
    kanhost::set_session_language([] { return kanforms::ui_language(); });
    kanforms::WindowView view;
    if (gui) {
        // The window draws into bitmaps and uses no OpenGL: without this
        // the toolkit loads the display's whole GL driver (with a software
        // one, tens of megabytes) only to choose its visual.
        ::setenv("GDK_GL", "disable", 0);
        std::string why;
        if (!view.open(winport::exe_dir() + "/libkanforms_wx.so", why)) {
            std::fprintf(stderr, "kanhost: --gui: %s\n", why.c_str());
            return 2;
        }
    }
    // The main window owns every dialog; the lines come from it.
    MainWindowView main_window;
    if (gui) {
        std::string why;
        if (!main_window.open(view.driver(), !quiet, why)) {
            std::fprintf(stderr, "kanhost: --gui: %s\n", why.c_str());
            return 2;
        }
    }
    // The window view answers from the start: the modules' start-up forms
    // (the splash) open as windows too.
    std::optional<kanforms::DriverScope> early_view;
    if (view.driver())
        early_view.emplace(*view.driver());
#else
    if (gui) {
        std::fprintf(stderr, "kanhost: --gui: this kanhost was built without the form toolkit\n");
        return 2;
    }
#endif

    if (!quiet && !gui)
        kanhost::output().set_echo([](const std::wstring& t) {
            print_utf8(t);
            std::fflush(stdout);
        });
    if (pickbox > 0)
        kanhost::set_pick_box(pickbox);

    // The input first: a drawing with a newer recovery file asks whether
    // to open that, and the script or the terminal answers.
    auto& in = kanhost::input();
    if (!script.empty()) {
        std::wstring err;
        auto lines = kanhost::file_lines(script, &err);
        if (!lines)
            return fail(2, err);
        in.set_stream(std::move(lines));
        in.set_strict(true);
    } else {
#ifdef KANHOST_WITH_FORMS
        in.set_stream(main_window.is_open() ? main_window.lines() : kanhost::terminal_lines());
#else
        in.set_stream(kanhost::terminal_lines());
#endif
        in.set_strict(false);
    }

    for (const auto& d : drawings) {
        std::wstring err;
        if (!kanhost::open_document(d, &err))
            return fail(4, err);
    }
    if (drawings.empty())
        kanhost::new_document();
    // A person is offered the changes that a crash or a kill left in
    // recovery files (a script, which could not know of them, is not).
    if (script.empty())
        kanhost::offer_recovery_files();
    for (const auto& m : modules) {
        std::wstring err;
        if (!kanhost::load_module(m, &err))
            return fail(4, err);
    }
#ifdef KANHOST_WITH_FORMS
    // Modal forms and their message boxes take their answers from the same
    // lines as the command prompt.
    int form_line = 0;
    kanforms::ScriptDriver forms(
        [&]() -> std::optional<std::string> {
            std::wstring text;
            if (!kanhost::input().next_line(text, form_line))
                return std::nullopt;
            return winport::wide_to_utf8(text);
        },
        [&]() { return kanhost::input().stream_name() + ":" + std::to_string(form_line); });
    // A person at the terminal is told what each form waits for, and a
    // line that does not fit is asked again.
    if (script.empty())
        forms.tell = [](const std::string& text) {
            kanhost::output().write(L"\n" + winport::utf8_to_wide(text));
        };
    // With --gui the forms open as windows instead.
    kanforms::DriverScope form_scope(view.driver() ? *view.driver() : static_cast<kanforms::Driver&>(forms));
    kanhost::add_failure_probe([&](std::wstring& why) {
        if (!forms.failure())
            return false;
        why = winport::utf8_to_wide(*forms.failure());
        return true;
    });
#endif
    bool ok = kanhost::run_script();
    kanhost::output().write(L"\n");
    if (!ok) {
        // Nothing the script changed is lost: a line failed, and what was
        // changed before it is kept where the next start offers it.
        const int status = fail(1, in.failure());
        kanhost::note_stopped_documents();
        return status;
    }
    kanhost::note_unsaved_documents();
    kanhost::reset_host();
    return 0;
}
