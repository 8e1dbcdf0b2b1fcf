// The roof measurements: the plan area of a triangle, a rectangle or a
// polygon times a slope coefficient, typed or taken from the catalogue's
// tree of standard slopes; and the command that only opens that tree.
#pragma once

#include "spine/command_row.h"
#include "model/measurement.h"

#include <string>

namespace kanplug {

int roof_triangle_command(const command_row& row);
int roof_rectangle_command(const command_row& row);
int roof_polygon_command(const command_row& row);
// TIV_ROOF_MUL: the tree of standard slopes, to view and edit it.
int roof_coefficients_command(const command_row& row);

int measure_roof_triangle(int sign, const std::wstring& block_name, int variant);
int measure_roof_rectangle(int sign, const std::wstring& block_name, int variant);
int measure_roof_polygon(int sign, const std::wstring& block_name, int variant);

// The coefficient field the three roof commands share: the last coefficient
// typed in any of them is offered by all.
prompt_field& slope_field();

// The coefficient as the field holds it, read whole; 0 when it is no number.
double slope_coefficient(const prompt_field& field);

// The formulas of the three shapes times the coefficient (a marked
// constant), "-" in front for a minus area.
std::wstring roof_triangle_formula(int sign, double a, double b, double c, double coefficient);
std::wstring roof_rectangle_formula(int sign, double side1, double side2, double coefficient);
std::wstring roof_polygon_formula(int sign, double area, double coefficient);

} // namespace kanplug
