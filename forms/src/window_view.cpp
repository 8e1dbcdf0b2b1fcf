/*
 * Loads a window-view driver from a shared library at run time and keeps it until destruction.
 * open resolves the library's open and close entry points and starts the driver; on any failure it
 * fills why with a message and returns false. The destructor calls the stored close function only
 * when a driver was started.
 */
#include "kanforms/window_view.h"

#include <cstdlib>
#include <dlfcn.h>

namespace kanforms {

bool display_named()
{
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // True when either the X or the Wayland display variable is set and non-empty.
    return (x && *x) || (wayland && *wayland);
}

WindowView::~WindowView()
{
    if (driver_)
        close_(driver_);
}

bool WindowView::open(const std::string& path, std::string& why)
{
    // A second call after success returns true without loading the library again.
    if (driver_)
        return true;
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* e = dlerror();
        why = "the window view cannot be loaded: " + std::string(e ? e : path);
        return false;
    }
    auto open_view = reinterpret_cast<Driver* (*)(char*, unsigned long)>(dlsym(lib, "kanforms_wx_open"));
    close_ = reinterpret_cast<void (*)(Driver*)>(dlsym(lib, "kanforms_wx_close"));
    if (!open_view || !close_) {
        why = "the window view " + path + " lacks its entry points";
        return false;
    }
    // Zeroed so the message ends up empty if the library writes no reason.
    char reason[512] = {};
    driver_ = open_view(reason, sizeof reason);
    if (!driver_) {
        why = std::string("the window view cannot start: ") + reason;
        return false;
    }
    return true;
}

} // namespace kanforms
