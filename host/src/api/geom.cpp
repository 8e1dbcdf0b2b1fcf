#include "api/geom.h"

#include <algorithm>
#include <cmath>

namespace kanhost {

bool outline_vertex(int flags) { return !(flags & 16) && !((flags & 128) && !(flags & 64)); }

BulgeArc bulge_arc(const Vertex& a, const Vertex& b)
{
    BulgeArc arc;
    double dx = b.x - a.x, dy = b.y - a.y;
    double c = std::hypot(dx, dy);
    double theta = 4 * std::atan(a.bulge);  // signed sweep
    if (c == 0 || theta == 0)
        return arc;
    arc.r = c / (2 * std::sin(std::fabs(theta) / 2));
    // centre: from the chord's middle along its left normal (for positive
    // bulge) by the apothem, which turns negative past a half circle
    double mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
    double h = (c / 2) / std::tan(theta / 2);  // signed
    double nx = -dy / c, ny = dx / c;
    arc.cx = mx + nx * h;
    arc.cy = my + ny * h;
    arc.start = std::atan2(a.y - arc.cy, a.x - arc.cx);
    arc.sweep = theta;
    return arc;
}

AreaPerimeter polyline_area(const std::vector<Vertex>& v, bool closed)
{
    AreaPerimeter out;
    size_t n = v.size();
    if (n == 0)
        return out;
    double twice = 0;
    double segs = 0;
    // Taken about the first vertex: products of coordinates far from the
    // origin would round away the area itself.
    const double x0 = v[0].x, y0 = v[0].y;
    for (size_t i = 0; i < n; ++i) {
        const Vertex& a = v[i];
        const Vertex& b = v[(i + 1) % n];
        bool closing = i + 1 == n;
        twice += (a.x - x0) * (b.y - y0) - (b.x - x0) * (a.y - y0);
        double c = std::hypot(b.x - a.x, b.y - a.y);
        // the area always counts the outline as closed; the closing
        // segment of an open polyline is straight
        double bulge = (closing && !closed) ? 0 : a.bulge;
        double len = c;
        if (bulge != 0 && c > 0) {
            double theta = 4 * std::atan(std::fabs(bulge));
            double r = c / (2 * std::sin(theta / 2));
            len = r * theta;
            double seg = r * r / 2 * (theta - std::sin(theta));
            segs += bulge > 0 ? seg : -seg;
        }
        if (!closing || closed)
            out.perimeter += len;
    }
    out.area = std::fabs(twice / 2 + segs);
    return out;
}

double point_segment_distance(double px, double py, double ax, double ay, double bx, double by)
{
    double dx = bx - ax, dy = by - ay;
    double l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / l2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

bool angle_on_arc(double a, double start, double sweep)
{
    const double two_pi = 2 * M_PI;
    if (std::fabs(sweep) >= two_pi)
        return true;
    double s = sweep >= 0 ? start : start + sweep;
    double d = std::fmod(a - s, two_pi);
    if (d < 0)
        d += two_pi;
    return d <= std::fabs(sweep) + 1e-12;
}

double point_arc_distance(double px, double py, double cx, double cy, double r, double start, double sweep)
{
    double a = std::atan2(py - cy, px - cx);
    if (angle_on_arc(a, start, sweep))
        return std::fabs(std::hypot(px - cx, py - cy) - r);
    double e = start + sweep;
    return std::min(std::hypot(px - (cx + r * std::cos(start)), py - (cy + r * std::sin(start))),
                    std::hypot(px - (cx + r * std::cos(e)), py - (cy + r * std::sin(e))));
}

bool segments_cross(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy)
{
    auto orient = [](double px, double py, double qx, double qy, double rx, double ry) {
        double v = (qx - px) * (ry - py) - (qy - py) * (rx - px);
        return (v > 0) - (v < 0);
    };
    auto on = [](double px, double py, double qx, double qy, double rx, double ry) {
        return std::min(px, qx) <= rx && rx <= std::max(px, qx) && std::min(py, qy) <= ry && ry <= std::max(py, qy);
    };
    int o1 = orient(ax, ay, bx, by, cx, cy), o2 = orient(ax, ay, bx, by, dx, dy);
    int o3 = orient(cx, cy, dx, dy, ax, ay), o4 = orient(cx, cy, dx, dy, bx, by);
    if (o1 != o2 && o3 != o4)
        return true;
    return (o1 == 0 && on(ax, ay, bx, by, cx, cy)) || (o2 == 0 && on(ax, ay, bx, by, dx, dy)) ||
           (o3 == 0 && on(cx, cy, dx, dy, ax, ay)) || (o4 == 0 && on(cx, cy, dx, dy, bx, by));
}

} // namespace kanhost
