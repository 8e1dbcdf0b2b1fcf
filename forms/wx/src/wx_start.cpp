// Starting wxWidgets inside a host program: once per process, or not at all
// when another part of the process (a plug-in module) has started it.
#include "kanforms/wx_driver.h"

#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

// An application with no main loop of its own: the dialogs run theirs.
class FormsApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// A failed check of the toolkit goes to the error output. The toolkit's own
// handler opens a modal box and waits for a person.
void report_toolkit_check(const wxString& file, int line, const wxString& function, const wxString& condition,
                          const wxString& message)
{
    std::fprintf(stderr, "wxWidgets: %s:%d: %s: %s %s\n", static_cast<const char*>(file.utf8_str()), line,
                 static_cast<const char*>(function.utf8_str()), static_cast<const char*>(condition.utf8_str()),
                 static_cast<const char*>(message.utf8_str()));
}

bool g_owned = false;

std::string display_name()
{
    const char* x = std::getenv("DISPLAY");
    if (x && *x)
        return x;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return wayland && *wayland ? wayland : "";
}

struct toolkit_stop {
    ~toolkit_stop() { kanforms::stop_wx(); }
} g_toolkit_stop;

} // namespace

namespace kanforms {

bool start_wx(std::string* why)
{
    wxSetAssertHandler(report_toolkit_check);
    if (wxTheApp)
        return true;
    const std::string display = display_name();
    if (display.empty()) {
        if (why)
            *why = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
        return false;
    }
    wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "kanforms_wx");
    wxApp::SetInstance(new FormsApp);
    int argc = 0;
    wxChar* argv[] = {nullptr};
    if (!wxEntryStart(argc, argv)) {
        if (why)
            *why = "the window toolkit cannot open the display " + display;
        return false;
    }
    if (!wxTheApp || !wxTheApp->CallOnInit()) {
        wxEntryCleanup();
        if (why)
            *why = "the window toolkit did not start";
        return false;
    }
    g_owned = true;
    return true;
}

void stop_wx()
{
    if (g_owned)
        wxEntryCleanup();
    g_owned = false;
}

} // namespace kanforms

namespace {

void tell(char* why, unsigned long size, const std::string& text)
{
    if (!why || size == 0)
        return;
    std::strncpy(why, text.c_str(), size - 1);
    why[size - 1] = '\0';
}

} // namespace

extern "C" kanforms::Driver* kanforms_wx_open(char* why, unsigned long why_size)
{
    try {
        std::string reason;
        if (!kanforms::start_wx(&reason)) {
            tell(why, why_size, reason);
            return nullptr;
        }
        return new kanforms::WxDriver;
    } catch (const std::exception& e) {
        tell(why, why_size, e.what());
    } catch (...) {
        tell(why, why_size, "the window view failed to start");
    }
    return nullptr;
}

extern "C" void kanforms_wx_close(kanforms::Driver* driver)
{
    try {
        delete driver;
        kanforms::stop_wx();
    } catch (...) {
    }
}
