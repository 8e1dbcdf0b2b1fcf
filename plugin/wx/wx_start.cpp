#include "wx_start.h"

#include "spine/dialog_library.h"
#include "objmgr_dialog.h"
#include "objmgr_script.h"

#include "kanhost/edapi.h"
#include "kanhost/host.h"
#include "winport/paths.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace {

// The toolkit's application inside a host: nothing to set up, no main loop
// of its own (the dialog runs its modal loop).
class wxDLLApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// A failed check of the toolkit goes to the error output. Its own handler
// would open a modal box and wait for a person, which stops a scripted run
// of the host for good.
void report_toolkit_check(const wxString& file, int line, const wxString& function, const wxString& condition,
                          const wxString& message)
{
    std::fprintf(stderr, "wxWidgets: %s:%d: %s: %s %s\n", static_cast<const char*>(file.utf8_str()), line,
                 static_cast<const char*>(function.utf8_str()), static_cast<const char*>(condition.utf8_str()),
                 static_cast<const char*>(message.utf8_str()));
}

// Whether this module started the toolkit (and so ends it). A toolkit that
// the host started before (the forms' window view) is used as it is.
bool g_started = false;
wxLocale* g_locale = nullptr;

bool display_available()
{
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

} // namespace

namespace kanplug {

wxAppConsole* create_wx_app()
{
    wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "kanplug");
    wxSetAssertHandler(report_toolkit_check);
    return new wxDLLApp;
}

// The installation's one locale folder ("kantemor" and "Kantemor" are one
// folder where the names of files ignore case).
std::string wx_catalogue_prefix() { return winport::exe_dir() + "/Kantemor/locale"; }

bool start_wx_locale()
{
    // Without a display the toolkit would only complain on stderr.
    if (!display_available())
        return false;
    if (!g_started && wxTheApp) {
        wxSetAssertHandler(report_toolkit_check);
    } else if (!g_started) {
        int argc = 0;
        wxChar* argv[] = {nullptr};
        if (!wxEntryStart(argc, argv))
            return false;
        if (!wxTheApp || !wxTheApp->CallOnInit()) {
            wxEntryCleanup();
            return false;
        }
        g_started = true;
    }
    delete_wx_locale();
    // A system language the machine has no locale for is not worth a
    // message box: the texts then stay English.
    wxLogNull quiet;
    g_locale = new wxLocale(wxLANGUAGE_DEFAULT, wxLOCALE_LOAD_DEFAULT);
    wxLocale::AddCatalogLookupPathPrefix(wxString::FromUTF8(wx_catalogue_prefix().c_str()));
    g_locale->AddCatalog("wxgui");
    return true;
}

void delete_wx_locale()
{
    delete g_locale;
    g_locale = nullptr;
}

bool run_objmgr_dialog(objmgr_session& session)
{
    if (!start_wx_locale()) {
        acutPrintf(L"%ls", tr(L"\nMenedżer obiektów potrzebuje ekranu graficznego, a żadnego nie ma.\n").c_str());
        return false;
    }
    if (objmgr_scripted()) {
        run_scripted_objmgr(session);
    } else {
        // owned by the host's main window when the host shows one
        auto* owner = static_cast<wxWindow*>(host_window_native(adsw_acadMainWnd()));
        GUIObjMgr dialog(owner, session.rows, session.list_choices, session.chosen_list, session.units);
        // the owner takes no input while the dialog is open (the modal loop
        // alone leaves it looking enabled)
        const bool owner_was_enabled = owner && owner->IsEnabled();
        if (owner_was_enabled)
            owner->Disable();
        dialog.ShowModal();
        if (owner_was_enabled)
            owner->Enable();
    }
    delete_wx_locale();
    // The locale set the numbers' locale of the whole process.
    std::setlocale(LC_NUMERIC, "C");
    return true;
}

} // namespace kanplug

namespace {

wxAppInitializer g_app_factory(&kanplug::create_wx_app);

// The toolkit, once started, stays until the program ends; its libraries
// were loaded before this module and go after it.
struct toolkit_stop {
    ~toolkit_stop()
    {
        kanplug::delete_wx_locale();
        if (g_started)
            wxEntryCleanup();
        g_started = false;
    }
} g_toolkit_stop;
const bool g_registered = (kanplug::set_objmgr_dialog(&kanplug::run_objmgr_dialog), true);

} // namespace
