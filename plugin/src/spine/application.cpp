#include "spine/application.h"

#include "spine/commands.h"
#include "spine/dialog_library.h"
#include "lists/lists.h"
#include "spine/reactors.h"
#include "spine/services.h"
#include "spine/settings.h"

#include "kanhost/host.h"

namespace kanplug {

AcRx::AppRetCode CkanplugApp::onInitApp(void* pkt)
{
    // Without its dialog library the module refuses to load; the host and
    // the user's unsaved drawings go on.
    if (!dialog_library_bound()) {
        report_unbound_library();
        return AcRx::kRetError;
    }
    AcRx::AppRetCode rc = AcRxArxApp::onInitApp(pkt);
    acrxRegisterAppMDIAware(pkt);
    load_application();
    register_commands();
    // The host sends no activation for the drawing already open.
    load_active_list();
    return rc;
}

AcRx::AppRetCode CkanplugApp::onUnloadApp(void* pkt)
{
    AcRx::AppRetCode rc = AcRxArxApp::onUnloadApp(pkt);
    unload_application();
    return rc;
}

AcRx::AppRetCode CkanplugApp::onLoadDwg(void* pkt)
{
    AcRx::AppRetCode rc = AcRxArxApp::onLoadDwg(pkt);
    register_commands();
    attach_database_reactor();
    load_active_list();
    return rc;
}

AcRx::AppRetCode CkanplugApp::onUnloadDwg(void* pkt) { return AcRxArxApp::onUnloadDwg(pkt); }

AcRx::AppRetCode CkanplugApp::onInvokeFunction(void* pkt)
{
    AcRx::AppRetCode rc = AcRxArxApp::onInvokeFunction(pkt);
    dispatch_command();
    return rc;
}

std::wstring kantemor_title(const std::wstring& title, const std::wstring& suffix)
{
    constexpr std::size_t kLongestTitle = 511;
    std::size_t dash = title.find(L'-');
    if (dash == std::wstring::npos || dash == 0)
        return title;
    std::wstring result = title.substr(0, dash - 1) + suffix;
    if (result.size() > kLongestTitle)
        result.resize(kLongestTitle);
    return result;
}

void append_title()
{
    HostWindow w = adsw_acadMainWnd();
    ACHAR buffer[1536];
    if (host_window_get_title(w, buffer, 1536) <= 0)
        return;
    std::wstring title = buffer;
    std::wstring changed = kantemor_title(title, tr(L" + Kantemor"));
    if (changed != title)
        host_window_set_title(w, changed.c_str());
}

int load_application()
{
    install_crash_filter(L"Kantemor");
    std::wstring hello = tr(L"\nWczytywanie aplikacji Kantemor");
    acutPrintf(L"%ls", hello.c_str());
    append_title();
    LaunchUpdater();
    load_palette();
    load_settings();
    char path[KAN_SETTINGS_PATH_MAX + 1];
    if (settings_file_path(path, sizeof path) >= 0) {
        call_set_ini(path);
    } else {
        // Cut, the path would name another file: the dialogs keep no
        // settings rather than someone else's.
        std::wstring text = tr(L"\nŚcieżka pliku ustawień jest dłuższa niż 519 znaków: ustawienia okien nie "
                               "będą zapisywane.");
        acutPrintf(L"%ls", text.c_str());
    }
    call_show_hello(reinterpret_cast<kan_window>(adsw_acadMainWnd()), 3000);
    create_event_manager();
    return 0;
}

int unload_application()
{
    delete_event_manager();
    call_on_exit();
    // The manual's viewer is the user's window now: it stays open. The
    // crash handler goes before the module's code does.
    help_viewer_process() = 0;
    remove_crash_filter();
    return 0;
}

} // namespace kanplug
