#include "model/outline_crossing.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kanplug {

namespace {

constexpr double kTwoPi = 6.283185307179586;

struct point {
    double x = 0, y = 0;
};

point operator+(point a, point b) { return {a.x + b.x, a.y + b.y}; }
point operator-(point a, point b) { return {a.x - b.x, a.y - b.y}; }
point operator*(double k, point a) { return {k * a.x, k * a.y}; }
double cross(point a, point b) { return a.x * b.y - a.y * b.x; }
double dot(point a, point b) { return a.x * b.x + a.y * b.y; }
double length(point a) { return std::hypot(a.x, a.y); }

// One piece of the outline: a chord from a to b, and for an arc piece its
// circle and the signed sweep from a (counter-clockwise positive).
struct piece {
    point a, b;
    bool arc = false;
    point centre;
    double radius = 0;
    double start = 0;  // angle of a seen from the centre
    double sweep = 0;
    point low, high;   // a box round the piece
};

piece make_piece(const polyline_vertex& from, const polyline_vertex& to)
{
    piece p;
    p.a = {from.x, from.y};
    p.b = {to.x, to.y};
    p.low = {std::min(p.a.x, p.b.x), std::min(p.a.y, p.b.y)};
    p.high = {std::max(p.a.x, p.b.x), std::max(p.a.y, p.b.y)};
    if (from.bulge == 0 || !std::isfinite(from.bulge))
        return p;
    const point chord = p.b - p.a;
    const double beta = from.bulge;
    // The centre lies on the chord's perpendicular, to the left for a
    // counter-clockwise arc: (1 - b^2) / (4 b) chords away from its middle.
    const point left = {-chord.y, chord.x};
    p.arc = true;
    p.centre = 0.5 * (p.a + p.b) + ((1 - beta * beta) / (4 * beta)) * left;
    p.radius = length(p.a - p.centre);
    p.start = std::atan2(p.a.y - p.centre.y, p.a.x - p.centre.x);
    p.sweep = 4 * std::atan(beta);
    // The whole circle's box holds the arc: coarse, enough to skip pairs.
    p.low = {p.centre.x - p.radius, p.centre.y - p.radius};
    p.high = {p.centre.x + p.radius, p.centre.y + p.radius};
    return p;
}

// The angle turned from the arc's start to q, in the arc's own sense, in
// [0, 2 pi).
double turn_to(const piece& p, point q)
{
    double t = std::atan2(q.y - p.centre.y, q.x - p.centre.x) - p.start;
    if (p.sweep < 0)
        t = -t;
    t = std::fmod(t, kTwoPi);
    return t < 0 ? t + kTwoPi : t;
}

// q, a point of the piece's line or circle, lies on the piece itself.
bool on_piece(const piece& p, point q, double eps)
{
    if (length(q - p.a) <= eps || length(q - p.b) <= eps)
        return true;
    if (!p.arc) {
        const point d = p.b - p.a;
        const double t = dot(q - p.a, d) / dot(d, d);
        return t >= 0 && t <= 1;
    }
    return turn_to(p, q) <= std::fabs(p.sweep);
}

void line_with_line(const piece& p, const piece& q, double eps, std::vector<point>& out)
{
    const point r = p.b - p.a, s = q.b - q.a;
    const double rr = length(r), ss = length(s);
    const double denominator = cross(r, s);
    if (std::fabs(denominator) <= 1e-12 * rr * ss) {
        // parallel: they meet only when on one line, over what both cover
        if (std::fabs(cross(q.a - p.a, r)) > eps * rr)
            return;
        const double t0 = dot(q.a - p.a, r) / (rr * rr), t1 = dot(q.b - p.a, r) / (rr * rr);
        const double lo = std::max(0.0, std::min(t0, t1)), hi = std::min(1.0, std::max(t0, t1));
        const double slack = eps / rr;
        if (lo > hi + slack)
            return;
        // a stretch in common: its middle; a single point: that point
        out.push_back(p.a + (hi - lo > slack ? 0.5 * (lo + hi) : std::min(std::max(lo, 0.0), 1.0)) * r);
        return;
    }
    const double t = cross(q.a - p.a, s) / denominator, u = cross(q.a - p.a, r) / denominator;
    if (t >= -eps / rr && t <= 1 + eps / rr && u >= -eps / ss && u <= 1 + eps / ss)
        out.push_back(p.a + t * r);
}

void line_with_arc(const piece& line, const piece& arc, double eps, std::vector<point>& out)
{
    const point d = line.b - line.a, f = line.a - arc.centre;
    const double a = dot(d, d), b = 2 * dot(f, d), c = dot(f, f) - arc.radius * arc.radius;
    double disc = b * b - 4 * a * c;
    // A line that touches the circle within the tolerance meets it once.
    const double touch = 2 * eps * arc.radius * 4 * a;
    if (disc < -touch)
        return;
    disc = std::max(0.0, disc);
    const double root = std::sqrt(disc);
    for (double t : {(-b - root) / (2 * a), (-b + root) / (2 * a)}) {
        const point q = line.a + t * d;
        if (on_piece(line, q, eps) && on_piece(arc, q, eps))
            out.push_back(q);
    }
}

void arc_with_arc(const piece& p, const piece& q, double eps, std::vector<point>& out)
{
    const point between = q.centre - p.centre;
    const double d = length(between);
    if (d <= eps && std::fabs(p.radius - q.radius) <= eps) {
        // one circle: they meet where an end of one lies on the other
        for (point e : {q.a, q.b})
            if (on_piece(p, e, eps))
                out.push_back(e);
        for (point e : {p.a, p.b})
            if (on_piece(q, e, eps))
                out.push_back(e);
        if (!out.empty()) {
            // A stretch in common, or ends only: p's middle tells. Two
            // halves of one circle share their ends and no middle; an arc
            // and the same arc turned back share it.
            const double middle = p.start + p.sweep / 2;
            const point m = p.centre + p.radius * point{std::cos(middle), std::sin(middle)};
            if (on_piece(q, m, eps))
                out.push_back(m);
        }
        return;
    }
    if (d <= eps || d > p.radius + q.radius + eps || d < std::fabs(p.radius - q.radius) - eps)
        return;
    const double along = (p.radius * p.radius - q.radius * q.radius + d * d) / (2 * d);
    const double h = std::sqrt(std::max(0.0, p.radius * p.radius - along * along));
    const point e = (1 / d) * between, n = {-e.y, e.x};
    for (double side : {-1.0, 1.0}) {
        const point x = p.centre + along * e + (side * h) * n;
        if (on_piece(p, x, eps) && on_piece(q, x, eps))
            out.push_back(x);
    }
}

void meeting_points(const piece& p, const piece& q, double eps, std::vector<point>& out)
{
    if (!p.arc && !q.arc)
        line_with_line(p, q, eps, out);
    else if (!p.arc)
        line_with_arc(p, q, eps, out);
    else if (!q.arc)
        line_with_arc(q, p, eps, out);
    else
        arc_with_arc(p, q, eps, out);
}

} // namespace

std::optional<outline_crossing> find_outline_crossing(const vertex_list& outline)
{
    double low_x = 0, low_y = 0, high_x = 0, high_y = 0;
    for (std::size_t i = 0; i < outline.vertices.size(); ++i) {
        const polyline_vertex& v = outline.vertices[i];
        if (!std::isfinite(v.x) || !std::isfinite(v.y))
            return std::nullopt;
        low_x = i ? std::min(low_x, v.x) : v.x, high_x = i ? std::max(high_x, v.x) : v.x;
        low_y = i ? std::min(low_y, v.y) : v.y, high_y = i ? std::max(high_y, v.y) : v.y;
    }
    const double extent = std::hypot(high_x - low_x, high_y - low_y);
    const double eps = 1e-9 * extent;
    // Near the vertex two neighbours share, a tangent's double root is
    // found only to the root of the rounding noise: a millionth.
    const double shared_eps = 1e-6 * extent;
    if (extent == 0)
        return std::nullopt;

    std::vector<polyline_vertex> corners;
    for (const polyline_vertex& v : outline.vertices)
        if (corners.empty() || std::hypot(v.x - corners.back().x, v.y - corners.back().y) > eps)
            corners.push_back(v);
        else if (v.bulge != 0)
            corners.back().bulge = v.bulge;  // the piece goes on from the repeated vertex
    while (corners.size() > 1 &&
           std::hypot(corners.back().x - corners[0].x, corners.back().y - corners[0].y) <= eps)
        corners.pop_back();
    const std::size_t n = corners.size();
    if (n < 2)
        return std::nullopt;
    // Straight pieces all along one line enclose nothing: that is the zero
    // area's to say, not a crossing's.
    if (std::none_of(corners.begin(), corners.end(), [](const polyline_vertex& v) { return v.bulge != 0; })) {
        std::size_t far = 0;
        for (std::size_t i = 1; i < n; ++i)
            if (std::hypot(corners[i].x - corners[0].x, corners[i].y - corners[0].y) >
                std::hypot(corners[far].x - corners[0].x, corners[far].y - corners[0].y))
                far = i;
        const point a = {corners[0].x, corners[0].y}, d = point{corners[far].x, corners[far].y} - a;
        const bool on_one_line = std::all_of(corners.begin(), corners.end(), [&](const polyline_vertex& v) {
            return std::fabs(cross(point{v.x, v.y} - a, d)) <= shared_eps * length(d);
        });
        if (on_one_line)
            return std::nullopt;
    }
    std::vector<piece> pieces;
    for (std::size_t i = 0; i < n; ++i)
        pieces.push_back(make_piece(corners[i], corners[(i + 1) % n]));

    std::vector<point> met;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const piece& p = pieces[i];
            const piece& q = pieces[j];
            if (p.high.x < q.low.x - eps || q.high.x < p.low.x - eps || p.high.y < q.low.y - eps ||
                q.high.y < p.low.y - eps)
                continue;
            // the vertices the two pieces share as neighbours
            std::vector<point> shared;
            if (j == i + 1)
                shared.push_back(p.b);
            if (i == (j + 1) % n)
                shared.push_back(p.a);
            met.clear();
            meeting_points(p, q, eps, met);
            for (point x : met) {
                const bool at_shared = std::any_of(shared.begin(), shared.end(),
                                                   [&](point s) { return length(x - s) <= shared_eps; });
                if (!at_shared)
                    return outline_crossing{x.x, x.y, i, j};
            }
        }
    }
    return std::nullopt;
}

} // namespace kanplug
