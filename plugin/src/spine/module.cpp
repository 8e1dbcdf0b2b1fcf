// The plug-in module: its static initialisation binds the dialog library
// before the host sends its first message, then makes the application
// object; the host calls acrxEntryPoint.
#include "spine/application.h"
#include "spine/dialog_library.h"

namespace {

// Bound before the host's first message; a library that cannot be bound
// makes the module refuse its initialisation. The library is freed when
// the module is released, after the host's unload message.
struct dialog_binding {
    dialog_binding() { kanplug::bind_dialog_library(); }
    ~dialog_binding() { kanplug::unbind_dialog_library(); }
} g_binding;

kanplug::CkanplugApp g_app;

} // namespace

extern "C" __attribute__((visibility("default"))) AcRx::AppRetCode
acrxEntryPoint(AcRx::AppMsgCode msg, void* pkt)
{
    return g_app.dispatch(msg, pkt);
}
