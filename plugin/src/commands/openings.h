// Door and window openings: the user picks the two jamb points, the dialog
// library's openings dialog asks for the depths of the four reveals, the
// opening height, the name and the description, and one area measurement
// adds the reveal faces.
#pragma once

#include "spine/command_row.h"

#include "kandlg/boundary.h"

#include <cstdint>
#include <string>

namespace kanplug {

// The one record of the plug-in exchanged with the openings dialog; its
// values carry over from one opening to the next while the module is
// loaded. Lengths in the drawing's unit (what the dialog shows); a depth
// below 0 asks the dialog for its default depth, a height of 0 for the
// type's default height.
struct opening_record {
    double upper_depth = -1;
    double lower_depth = 0.0;
    double left_depth = -1;
    double right_depth = -1;
    double height = 0;  // set before every dialog
    std::wstring name;
    std::wstring description;
    std::int32_t type = 0;  // 0 window, 1 door; set before every dialog
    std::wstring unit_name;
    std::wstring lengths_unit;  // the unit of the confirmed depths; empty: none confirmed
};
opening_record& openings_record();

// The record as it crosses to the dialog (texts cut to their fields) and
// back.
void opening_to_boundary(const opening_record& record, opening_params& out);
void opening_from_boundary(const opening_params& in, opening_record& record);

// The reveal faces of an opening of width w (drawing units): upper, right,
// lower and left terms, each only when its depth is above 0, joined by "+";
// empty when none. The record's lengths are in the drawing's unit and are
// written in drawing units (divided by the multiplier), so that the formula
// rescales as every area does. The value adds the same faces.
std::wstring opening_formula(const opening_record& record, double width, double multiplier = 1.0);
double opening_value(const opening_record& record, double width, double multiplier = 1.0);

// Door flag 1 door (default height 2.1), 0 window (1.6).
int measure_opening(int door, const std::wstring& block_name);

int door_command(const command_row& row);
int window_command(const command_row& row);

} // namespace kanplug
