// Plane geometry shared by picking, the area and offset commands.
#pragma once

#include "kanhost/geom.h"

#include <vector>

namespace kanhost {

// Area (always >= 0) enclosed by the vertices as a closed outline, arcs
// included, and the length of the outline (the closing segment only when
// closed).
struct AreaPerimeter {
    double area = 0, perimeter = 0;
};
AreaPerimeter polyline_area(const std::vector<Vertex>& v, bool closed);

double point_segment_distance(double px, double py, double ax, double ay, double bx, double by);
// Distance to the arc from `start` sweeping `sweep` (signed radians).
double point_arc_distance(double px, double py, double cx, double cy, double r, double start,
                          double sweep);
bool angle_on_arc(double a, double start, double sweep);
bool segments_cross(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                    double dy);

} // namespace kanhost
