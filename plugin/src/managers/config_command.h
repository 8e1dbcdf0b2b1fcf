// The configuration command: the dialog library's configuration dialog over
// the settings block, and what a confirmed configuration changes in the
// drawing (units record, displayed values, default layer colours, text
// style of the measurement attributes) and in the settings file.
#pragma once

#include "spine/command_row.h"

namespace kanplug {

// The user picks a segment; its length, 0 when cancelled or of no length
// (the user is told).
double pick_reference_length();
// Gives the current text style to the stored attributes of every
// measurement (the displayed value keeps its own).
void apply_text_style_to_all();
// Evaluates every measurement's formula again at the drawing's unit
// multiplier and rewrites its displayed value.
void recompute_displayed_values();
// The six default measurement layers that carry a true colour get the
// palette colour of their mode.
void recolour_default_layers();

// The handler of "C:TIV_CONFIG"; 0.
int config_command();
int config_command_handler(const command_row& row);

} // namespace kanplug
