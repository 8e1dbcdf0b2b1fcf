// Polyline vertices and the arcs their bulges make, for the host and for
// whatever draws or measures its polylines.
#pragma once

namespace kanhost {

struct Vertex {
    double x = 0, y = 0, bulge = 0;
};

// The arc of a polyline segment with a bulge (not 0): its centre, radius,
// start angle and signed sweep (positive counter-clockwise). A radius of 0
// when there is no arc (no bulge, or both ends at one point).
struct BulgeArc {
    double cx = 0, cy = 0, r = 0, start = 0, sweep = 0;
};
BulgeArc bulge_arc(const Vertex& a, const Vertex& b);

// True for a VERTEX (its flags, group 70) that is a point of its polyline's
// outline: not a polyface's face record (its point is 0) nor a spline
// frame's control point.
bool outline_vertex(int flags);

} // namespace kanhost
