// The module's application object and the sequences of its life: load,
// every drawing, every invoked command, unload.
#pragma once

#include "kanhost/edapi.h"

#include <string>

namespace kanplug {

class CkanplugApp : public AcRxArxApp {
public:
    AcRx::AppRetCode onInitApp(void* pkt) override;
    AcRx::AppRetCode onUnloadApp(void* pkt) override;
    AcRx::AppRetCode onLoadDwg(void* pkt) override;
    AcRx::AppRetCode onUnloadDwg(void* pkt) override;
    AcRx::AppRetCode onInvokeFunction(void* pkt) override;
    void registerServerComponents() override {}
};

int load_application();
int unload_application();

// The main-window title with " + Kantemor" (translated) in place of
// everything from the character before the first '-'; unchanged when there
// is no '-' or it comes first. At most 511 characters.
std::wstring kantemor_title(const std::wstring& title, const std::wstring& suffix);
// Gives the host's main window the title above; the host names the active
// drawing in it anew at every switch, so this runs then too.
void append_title();

} // namespace kanplug
