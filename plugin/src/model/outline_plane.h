// The plane an outline lies in, and the outline laid into the plan by a
// turn that keeps every length, angle and area: a planar entity drawn in a
// tilted plane is measured in its own plane.
#pragma once

#include "model/drawing.h"

#include <array>
#include <optional>

namespace kanplug {

// The outline's plane: its unit normal, turned so that it does not point
// down (bulges are signed as seen from that side, as the vertex readers
// sign them), or along `hint` when the vertices alone leave it open (they
// lie on one line) or the plane stands upright; nothing when the vertices
// lie in no one plane (within a millionth of the outline's extent).
std::optional<std::array<double, 3>> outline_plane(const vertex_list& outline, const double* hint = nullptr);

// True when the normal is the world's z (within a billionth).
bool is_plan_normal(const std::array<double, 3>& normal);

// Turns the outline about its first vertex so that the plane of `normal`
// becomes horizontal, at the first vertex's height. Bulges keep their
// sign: seen from the normal's side before, from above after.
void lay_into_plan(vertex_list& outline, const std::array<double, 3>& normal);

} // namespace kanplug
