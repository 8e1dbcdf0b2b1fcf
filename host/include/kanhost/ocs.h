// Object coordinates: the plane a planar entity (arc, circle, lightweight or
// 2D polyline, block reference, text, solid, hatch) is drawn in, set by its
// normal (group 210) through the arbitrary-axis algorithm of the DXF
// format. Every reader of such an entity's numbers, in the host, its window
// and the plug-in, turns them into the coordinates of the space the entity
// lies in through this one map.
#pragma once

#include "kanhost/database.h"

#include <string_view>

namespace kanhost {

struct Ocs {
    // The object's x and y axes and its normal in world coordinates.
    double ax[3] = {1, 0, 0}, ay[3] = {0, 1, 0}, az[3] = {0, 0, 1};
    // The normal is the world's z: object coordinates are world coordinates.
    bool world = true;

    void to_world(const double p[3], double out[3]) const;
    // The map as a 4x4 matrix (object to world coordinates).
    void matrix(double m[4][4]) const;
    // Seen from above the object's plane turns clockwise (its normal points
    // down): arcs run the other way round and bulges change sign.
    bool mirrors() const { return ax[0] * ay[1] - ax[1] * ay[0] < 0; }
};

// The system of a normal (any length but 0; a zero normal is the world's z).
Ocs ocs_of_normal(const double n[3]);
// True for the entity kinds whose points are object coordinates; `flags` is
// a POLYLINE's group 70 (a 3D polyline or a mesh keeps world coordinates).
bool keeps_object_coordinates(std::wstring_view type, int flags);
// The system an entity's numbers are in, read from its groups: the world's
// for a kind that keeps world coordinates or has no normal.
Ocs entity_ocs(std::wstring_view type, int flags, const double* normal);
Ocs entity_ocs(std::wstring_view type, const Tags& tags);
// The height of a planar entity's plane along its normal: its elevation
// (38), else the z of its point (10).
double plane_height(const Tags& tags);

} // namespace kanhost
