// The forms' window view (libkanforms_wx), loaded by name at run time so that
// a program runs where wxWidgets is not installed. Its library stays loaded
// until the program ends (the toolkit's libraries cannot go earlier).
#pragma once

#include "kanforms/driver.h"

#include <string>

namespace kanforms {

// Whether the environment names a display (X or Wayland).
bool display_named();

class WindowView {
public:
    WindowView() = default;
    WindowView(const WindowView&) = delete;
    WindowView& operator=(const WindowView&) = delete;
    ~WindowView();
    // Loads the view from library_path and starts it; false with the reason.
    bool open(const std::string& library_path, std::string& why);
    // The view's driver while it is open.
    Driver* driver() const { return driver_; }

private:
    Driver* driver_ = nullptr;
    void (*close_)(Driver*) = nullptr;
};

} // namespace kanforms
