// Polyline vertices and the arcs their bulges make, for the host and for
// whatever draws or measures its polylines.
#pragma once

namespace kanhost {

struct Vertex {
    double x = 0, y = 0, bulge = 0;
};

// The arc of a polyline segment with a bulge (not 0): its centre, radius,
// start angle and signed sweep (positive counter-clockwise). A radius of 0
// when there is no arc (no bulge, a bulge below 1e-9, whose arc is its
// chord, or both ends at one point).
struct BulgeArc {
    double cx = 0, cy = 0, r = 0, start = 0, sweep = 0;
};
BulgeArc bulge_arc(const Vertex& a, const Vertex& b);

// True for a VERTEX (its flags, group 70) that is a point of its polyline's
// outline: not a polyface's face record (its point is 0) nor a spline
// frame's control point.
bool outline_vertex(int flags);

} // namespace kanhost

#include <vector>

namespace kanhost {

// A point of a curve, in space.
struct CurvePoint {
    double x = 0, y = 0, z = 0;
};

// A SPLINE as its groups hold it: degree (71), knots (40), weights (41),
// control points (10), fit points (11), the tangents at the ends of a fit
// (12, 13; zero when the file gives none) and the closed flag (70, bit 0).
struct SplineData {
    int degree = 3;
    std::vector<double> knots, weights;
    std::vector<CurvePoint> control, fit;
    CurvePoint start_tangent, end_tangent;
    bool closed = false;
};

// The points of the curve a spline draws, from its start to its end, with
// `per_span` steps per knot span or per fit interval. The curve is the
// rational B-spline of its control points when they and the knots agree
// (as many knots as control points and the degree and one, the weights one
// each or all 1); otherwise, with two fit points or more, the cubic through
// the fit points in the parameter of their chord lengths, leaving its ends
// along the tangents given or without bending (second derivative 0), closed
// round through the first point again when the spline is closed. Empty when
// it has no curve.
std::vector<CurvePoint> spline_points(const SplineData& spline, int per_span);

struct Tag;
// The spline of a SPLINE entity's groups.
SplineData spline_of_tags(const std::vector<Tag>& tags);

// The chords an ellipse's arc of the parameter sweep is drawn and picked
// by: each off the curve by at most 1e-5 of the major semi-axis (a chord
// over the parameter step h leaves the curve by a h^2 / 8 at most), which
// keeps a pick on the curve of an ellipse of 100 000 units within a unit.
int ellipse_steps(double sweep);

// An ELLIPSE's minor axis end from its centre, in world coordinates: the
// unit normal (group 210; null or zero for the world's z) crossed with the
// major axis end (group 11), times the ratio (group 40).
CurvePoint ellipse_minor_axis(const double major[3], const double normal[3], double ratio);

// The length of the arc of an ellipse of semi-axes a and b from parameter
// t0 to t1 (t1 > t0), integrated to 1e-13 of itself.
double ellipse_arc_length(double a, double b, double t0, double t1);

} // namespace kanhost
