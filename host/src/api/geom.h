// Plane geometry shared by picking, the area and offset commands.
#pragma once

#include <vector>

namespace kanhost {

struct Vertex {
    double x = 0, y = 0, bulge = 0;
};

// The arc of a polyline segment with a bulge (not 0): its centre, radius,
// start angle and signed sweep (positive counter-clockwise).
struct BulgeArc {
    double cx = 0, cy = 0, r = 0, start = 0, sweep = 0;
};
BulgeArc bulge_arc(const Vertex& a, const Vertex& b);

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
