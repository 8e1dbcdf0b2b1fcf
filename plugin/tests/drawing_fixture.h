// The start and the end the tests on a drawing in this process share: a
// fresh host, the settings at their defaults, a dialog library bound, the
// text style the measurements are written in and no measurement layer
// chosen yet. A fixture puts its own steps between them.
#pragma once

#include "spine/dialog_library.h"
#include "model/drawing.h"
#include "model/layers.h"
#include "model/measurement.h"
#include "spine/settings.h"
#include "spine/units_record.h"

#include "kanhost/host.h"

#include <gtest/gtest.h>

#include <vector>

namespace kanplug_test {

// A fresh host, the settings at their defaults (with the installation's
// palette when asked for), then the dialog library from the path.
inline void start_plugin(const char* dialog_library, bool palette = false)
{
    kanhost::reset_host();
    kanplug::reset_settings();
    if (palette) {
        ASSERT_EQ(kanplug::load_palette_file("color.tab"), 0);
    }
    kanplug::bind_dialog_library(dialog_library);
}

// The text style "Standard"; no measurement layer chosen.
inline void start_measuring()
{
    kanplug::set_current_text_style(L"Standard");
    kanplug::current_measurement_layer().clear();
}

// Both undone, and the host's drawings gone.
inline void end_measuring()
{
    kanplug::current_measurement_layer().clear();
    kanplug::set_current_text_style(L"");
    kanhost::reset_host();
}

// Every measurement of the drawing as it reads back now, in drawing order.
inline std::vector<kanplug::measurement_record> stored_measurements()
{
    std::vector<kanplug::measurement_record> found;
    kanplug::for_each_insert([&](const ads_name ent) {
        kanplug::measurement_record r;
        if (kanplug::read_measurement_record(r, ent) == RTNORM)
            found.push_back(r);
        return true;
    });
    return found;
}

} // namespace kanplug_test
