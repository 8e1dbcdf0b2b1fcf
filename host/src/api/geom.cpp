/*
 * Supplies the plane and curve geometry behind polylines, splines and ellipses as free functions
 * on doubles and Vertex lists. These cover bulge arcs, polyline area and perimeter,
 * point-to-segment and point-to-arc distances, and a segment crossing test. spline_of_tags reads a
 * spline from tags and spline_points samples it. spline_points first tries the rational B-spline
 * of the control points; when those data do not form a valid spline, it uses a cubic through the
 * fit points, solved per coordinate by open_moments or closed_moments. The ellipse helpers give a
 * step count, the minor axis vector and an arc length found by adaptive Gauss-Legendre quadrature.
 */
#include "api/geom.h"

#include "kanhost/database.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kanhost {

// A vertex belongs to the outline unless bit 16 is set, or bit 128 is set without bit 64.
bool outline_vertex(int flags) { return !(flags & 16) && !((flags & 128) && !(flags & 64)); }

BulgeArc bulge_arc(const Vertex& a, const Vertex& b)
{
    BulgeArc arc;
    double dx = b.x - a.x, dy = b.y - a.y;
    double c = std::hypot(dx, dy);
    // Bulge 1 gives θ = π, a half circle, and a negative bulge gives a negative sweep.
    double theta = 4 * std::atan(a.bulge);  // signed sweep
    // A bulge below 1e-9 leaves the arc off its chord by less than a
    // billionth of it, and its centre so far out (the radius 1e9 chords and
    // more) that distances to it would be lost to rounding: it is drawn and
    // picked as its chord.
    if (c == 0 || theta == 0 || std::fabs(a.bulge) < 1e-9)
        return arc;
    // The radius comes from the chord and the half sweep: bulge 1 on a chord of 2 gives r =
    // 2/(2·sin(π/2)) = 1.
    arc.r = c / (2 * std::sin(std::fabs(theta) / 2));
    // centre: from the chord's middle along its left normal (for positive
    // bulge) by the apothem, which turns negative past a half circle
    double mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
    // h is 0 for a half circle, so in the bulge-1 example the centre sits on the chord's middle.
    double h = (c / 2) / std::tan(theta / 2);  // signed
    double nx = -dy / c, ny = dx / c;
    arc.cx = mx + nx * h;
    arc.cy = my + ny * h;
    // start is the angle of a as seen from the centre, and adding the signed sweep reaches b.
    arc.start = std::atan2(a.y - arc.cy, a.x - arc.cx);
    arc.sweep = theta;
    return arc;
}

// Area is the shoelace sum plus the circular segment each bulge adds or removes. Perimeter sums
// chords and arc lengths rθ.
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
            // This is the segment between arc and chord, r²/2·(θ − sin θ), signed by the bulge's
            // direction.
            double seg = r * r / 2 * (theta - std::sin(theta));
            segs += bulge > 0 ? seg : -seg;
        }
        // The closing chord of an open polyline counts toward the area only.
        if (!closing || closed)
            out.perimeter += len;
    }
    // Two vertices, (0,0) with bulge 1 and (2,0) with bulge 0, closed: the shoelace sum is 0 and
    // the arc adds π/2, so the area is π/2 and the perimeter is π + 2.
    out.area = std::fabs(twice / 2 + segs);
    return out;
}

double point_segment_distance(double px, double py, double ax, double ay, double bx, double by)
{
    double dx = bx - ax, dy = by - ay;
    double l2 = dx * dx + dy * dy;
    // t is the projection of p onto ab, clamped so the nearest point stays on the segment. A
    // zero-length segment gives t = 0, the distance to a.
    double t = l2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / l2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

bool angle_on_arc(double a, double start, double sweep)
{
    const double two_pi = 2 * M_PI;
    if (std::fabs(sweep) >= two_pi)
        return true;
    // Moves the start so the arc runs counterclockwise, then takes a's angle past s in [0, 2π).
    // For example, start 0 and sweep −π/2 give s = −π/2, and a = −0.3 lies 1.27 past s, within
    // 1.57, so it is on the arc.
    double s = sweep >= 0 ? start : start + sweep;
    double d = std::fmod(a - s, two_pi);
    if (d < 0)
        d += two_pi;
    return d <= std::fabs(sweep) + 1e-12;
}

double point_arc_distance(double px, double py, double cx, double cy, double r, double start, double sweep)
{
    double a = std::atan2(py - cy, px - cx);
    // Inside the arc's angular range the nearest point lies on the radius, so the distance is |d −
    // r|; outside it, the nearer endpoint is used.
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
    // The segments cross when each one straddles the other's line. Collinear cases fall back to a
    // bounding-box check of the touching point, so shared endpoints and overlaps count as
    // crossing.
    if (o1 != o2 && o3 != o4)
        return true;
    return (o1 == 0 && on(ax, ay, bx, by, cx, cy)) || (o2 == 0 && on(ax, ay, bx, by, dx, dy)) ||
           (o3 == 0 && on(cx, cy, dx, dy, ax, ay)) || (o4 == 0 && on(cx, cy, dx, dy, bx, by));
}

namespace {

// The rational B-spline of the control points, `per_span` steps per knot
// span (de Boor on homogeneous points); empty when its data disagree.
std::vector<CurvePoint> control_curve(const SplineData& s, int per_span)
{
    std::vector<CurvePoint> out;
    const std::size_t n = s.control.size();
    const int p = s.degree;
    // A valid spline needs degree at least 1, more control points than the degree, and n + p + 1
    // knots; degree 3 with 4 points needs 8 knots.
    if (p < 1 || n <= std::size_t(p) || s.knots.size() != n + std::size_t(p) + 1)
        return out;
    std::vector<double> w = s.weights;
    // Weights of the wrong count become all 1. Any weight that is not positive, NaN included,
    // rejects the data.
    if (w.size() != n)
        w.assign(n, 1.0);
    for (double v : w)
        if (!(v > 0))
            return out;
    const std::vector<double>& t = s.knots;
    // The domain runs from t[p] to t[n] and must not be empty.
    if (!(t[n] > t[std::size_t(p)]))
        return out;
    // De Boor in span k on points scaled by their weights, with the weight kept as a fourth
    // coordinate. Dividing by it at the end gives the rational point.
    auto at = [&](std::size_t k, double u) {
        std::vector<std::array<double, 4>> d(std::size_t(p) + 1);
        for (int j = 0; j <= p; ++j) {
            const CurvePoint& c = s.control[k - std::size_t(p) + std::size_t(j)];
            const double wi = w[k - std::size_t(p) + std::size_t(j)];
            d[std::size_t(j)] = {c.x * wi, c.y * wi, c.z * wi, wi};
        }
        for (int r = 1; r <= p; ++r)
            for (int j = p; j >= r; --j) {
                const std::size_t i = k - std::size_t(p) + std::size_t(j);
                const double den = t[i + std::size_t(p - r) + 1] - t[i];
                // Repeated knots give a zero denominator, and then a = 0 keeps the left point.
                const double a = den > 0 ? (u - t[i]) / den : 0;
                for (int c = 0; c < 4; ++c)
                    d[std::size_t(j)][std::size_t(c)] =
                        (1 - a) * d[std::size_t(j) - 1][std::size_t(c)] + a * d[std::size_t(j)][std::size_t(c)];
            }
        const std::array<double, 4>& h = d[std::size_t(p)];
        return CurvePoint{h[0] / h[3], h[1] / h[3], h[2] / h[3]};
    };
    std::size_t last = 0;
    // Each nonzero span from p to n−1 gives per_span samples starting at its left knot, and the
    // domain end is evaluated last. Knots 0,0,0,0,1,1,1,1 with per_span 4 give u = 0, .25, .5,
    // .75, 1.
    for (std::size_t k = std::size_t(p); k < n; ++k) {
        if (!(t[k + 1] > t[k]))
            continue;
        for (int i = 0; i < per_span; ++i)
            out.push_back(at(k, t[k] + (t[k + 1] - t[k]) * i / per_span));
        last = k;
    }
    out.push_back(at(last, t[n]));
    return out;
}

// Second derivatives of a cubic through the values y at the parameters x:
// `slope0` and `slope1` the first derivatives wanted at the ends (none:
// no bending there).
std::vector<double> open_moments(const std::vector<double>& x, const std::vector<double>& y, const double* slope0,
                                 const double* slope1)
{
    // Solves the tridiagonal system in the moments M0..Mn by forward elimination and back
    // substitution. Every step x[i+1] − x[i] must be positive.
    const std::size_t n = x.size() - 1;
    std::vector<double> a(n + 1), b(n + 1), c(n + 1), r(n + 1);
    // A free end keeps the row M = 0. A given slope replaces it with 2h·M0 + h·M1 = 6((y1 − y0)/h
    // − slope).
    b[0] = 1, b[n] = 1;
    if (slope0) {
        const double h = x[1] - x[0];
        b[0] = 2 * h, c[0] = h, r[0] = 6 * ((y[1] - y[0]) / h - *slope0);
    }
    if (slope1) {
        const double h = x[n] - x[n - 1];
        a[n] = h, b[n] = 2 * h, r[n] = 6 * (*slope1 - (y[n] - y[n - 1]) / h);
    }
    for (std::size_t i = 1; i < n; ++i) {
        const double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
        a[i] = h0, b[i] = 2 * (h0 + h1), c[i] = h1;
        r[i] = 6 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
    }
    for (std::size_t i = 1; i <= n; ++i) {
        const double m = a[i] / b[i - 1];
        b[i] -= m * c[i - 1];
        r[i] -= m * r[i - 1];
    }
    std::vector<double> out(n + 1);
    out[n] = r[n] / b[n];
    for (std::size_t i = n; i-- > 0;)
        out[i] = (r[i] - c[i] * out[i + 1]) / b[i];
    return out;
}

// The same for a closed cubic: y[n] = y[0], its moments and slopes equal
// there (dense elimination; a fit holds a few points).
std::vector<double> closed_moments(const std::vector<double>& x, const std::vector<double>& y)
{
    // In the periodic system the neighbours of M0 are M(n−1) and M1, so row 0 uses the last
    // interval and y[n−1] on its left side.
    const std::size_t n = x.size() - 1;  // unknowns M0 .. M(n-1)
    std::vector<std::vector<double>> m(n, std::vector<double>(n + 1, 0));
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t prev = (i + n - 1) % n;
        const double h0 = i ? x[i] - x[i - 1] : x[n] - x[n - 1];
        const double h1 = x[i + 1] - x[i];
        const double y0 = i ? y[i - 1] : y[n - 1];
        // This uses += because with n = 2 the previous and next unknowns share a column.
        m[i][prev] += h0;
        m[i][i] += 2 * (h0 + h1);
        m[i][(i + 1) % n] += h1;
        m[i][n] = 6 * ((y[i + 1] - y[i]) / h1 - (y[i] - y0) / h0);
    }
    // Gauss-Jordan elimination with partial pivoting clears each column from every other row,
    // which leaves a diagonal system.
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t pivot = col;
        for (std::size_t row = col + 1; row < n; ++row)
            if (std::fabs(m[row][col]) > std::fabs(m[pivot][col]))
                pivot = row;
        std::swap(m[col], m[pivot]);
        for (std::size_t row = 0; row < n; ++row) {
            if (row == col || m[row][col] == 0)
                continue;
            const double f = m[row][col] / m[col][col];
            for (std::size_t k = col; k <= n; ++k)
                m[row][k] -= f * m[col][k];
        }
    }
    std::vector<double> out(n + 1);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = m[i][n] / m[i][i];
    out[n] = out[0];
    return out;
}

// The cubic through the fit points.
std::vector<CurvePoint> fit_curve(const SplineData& s, int per_span)
{
    // Drops consecutive repeated points so every chord, and so every parameter step, is positive.
    std::vector<CurvePoint> q;
    for (const CurvePoint& p : s.fit)
        if (q.empty() || std::hypot(std::hypot(p.x - q.back().x, p.y - q.back().y), p.z - q.back().z) > 0)
            q.push_back(p);
    // A closed fit needs at least three distinct points. The first point is appended to close the
    // curve unless it is already last.
    const bool closed = s.closed && q.size() > 2;
    if (closed && std::hypot(std::hypot(q.front().x - q.back().x, q.front().y - q.back().y),
                             q.front().z - q.back().z) > 0)
        q.push_back(q.front());
    std::vector<CurvePoint> out;
    if (q.size() < 2)
        return out;
    const std::size_t n = q.size() - 1;
    // t[i] is the chord length travelled along the fit points up to point i.
    std::vector<double> t(n + 1, 0);
    for (std::size_t i = 1; i <= n; ++i)
        t[i] = t[i - 1] + std::hypot(std::hypot(q[i].x - q[i - 1].x, q[i].y - q[i - 1].y), q[i].z - q[i - 1].z);
    // The parameter is the chord length: a tangent given is a unit one.
    auto unit = [](const CurvePoint& v, double* out3) {
        const double l = std::hypot(std::hypot(v.x, v.y), v.z);
        if (!(l > 0))
            return false;
        out3[0] = v.x / l, out3[1] = v.y / l, out3[2] = v.z / l;
        return true;
    };
    double t0[3], t1[3];
    // Tangents apply only to open curves, and a zero tangent leaves that end free.
    const bool has0 = !closed && unit(s.start_tangent, t0), has1 = !closed && unit(s.end_tangent, t1);
    std::array<std::vector<double>, 3> y, mom;
    for (int c = 0; c < 3; ++c) {
        for (const CurvePoint& p : q)
            y[std::size_t(c)].push_back(c == 0 ? p.x : c == 1 ? p.y : p.z);
        mom[std::size_t(c)] = closed ? closed_moments(t, y[std::size_t(c)])
                                     : open_moments(t, y[std::size_t(c)], has0 ? &t0[c] : nullptr,
                                                    has1 ? &t1[c] : nullptr);
    }
    // Evaluates interval i's cubic from its end values and moments, so it is exact at t[i] and
    // t[i+1].
    auto at = [&](std::size_t i, double u) {
        const double h = t[i + 1] - t[i], a = t[i + 1] - u, b = u - t[i];
        double v[3];
        for (std::size_t c = 0; c < 3; ++c) {
            const std::vector<double>& m = mom[c];
            v[c] = m[i] * a * a * a / (6 * h) + m[i + 1] * b * b * b / (6 * h) + (y[c][i] / h - m[i] * h / 6) * a +
                   (y[c][i + 1] / h - m[i + 1] * h / 6) * b;
        }
        return CurvePoint{v[0], v[1], v[2]};
    };
    // Each interval gives its start point and then per_span − 1 interior samples, and the final
    // point ends the list. With 3 points and per_span 4 this gives 9 points.
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 0; k < per_span; ++k)
            out.push_back(k ? at(i, t[i] + (t[i + 1] - t[i]) * k / per_span) : q[i]);
    out.push_back(q[n]);
    return out;
}

} // namespace

std::vector<CurvePoint> spline_points(const SplineData& spline, int per_span)
{
    // Ensures at least one sample per span. The fit points are used only when the control data
    // fail validation.
    per_span = std::max(1, per_span);
    std::vector<CurvePoint> out = control_curve(spline, per_span);
    if (out.empty())
        out = fit_curve(spline, per_span);
    return out;
}

SplineData spline_of_tags(const std::vector<Tag>& tags)
{
    SplineData s;
    // Later tags with codes 70, 71, 12 and 13 override earlier ones. Codes 40, 41, 10 and 11
    // accumulate in order, and all other codes are ignored.
    for (const Tag& g : tags) {
        const CurvePoint p{g.r[0], g.r[1], g.r[2]};
        switch (g.code) {
        case 70: s.closed = (g.i & 1) != 0; break;
        case 71: s.degree = int(g.i); break;
        case 40: s.knots.push_back(g.r[0]); break;
        case 41: s.weights.push_back(g.r[0]); break;
        case 10: s.control.push_back(p); break;
        case 11: s.fit.push_back(p); break;
        case 12: s.start_tangent = p; break;
        case 13: s.end_tangent = p; break;
        default: break;
        }
    }
    return s;
}

int ellipse_steps(double sweep)
{
    // A chord of angle θ on a unit circle strays about θ²/8 from the arc, so this step keeps that
    // near 1e-5. A full turn gives ceil(2π/0.00894) = 703 steps, and the result is never below 8.
    static const double step = std::sqrt(8 * 1e-5);
    return std::max(8, int(std::ceil(std::fabs(sweep) / step)));
}

// The minor axis is ratio·(n × major), with n the unit normal, or (0,0,1) when normal is null,
// zero or not finite. Major (2,0,0) with ratio 0.5 gives (0,1,0).
CurvePoint ellipse_minor_axis(const double major[3], const double normal[3], double ratio)
{
    double n[3] = {0, 0, 1};
    if (normal) {
        const double l = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        if (l > 0 && std::isfinite(l))
            n[0] = normal[0] / l, n[1] = normal[1] / l, n[2] = normal[2] / l;
    }
    return {ratio * (n[1] * major[2] - n[2] * major[1]), ratio * (n[2] * major[0] - n[0] * major[2]),
            ratio * (n[0] * major[1] - n[1] * major[0])};
}

double ellipse_arc_length(double a, double b, double t0, double t1)
{
    // Gauss-Legendre of 8 points on ever finer pieces: the speed is
    // analytic, the sums agree quickly.
    static const double xs[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267, 0.9602898564975363};
    static const double ws[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};
    // The speed is that of (a·cos t, b·sin t). Each piece samples it at the four node pairs mid ±
    // half·xs[i].
    auto speed = [&](double t) { return std::hypot(a * std::sin(t), b * std::cos(t)); };
    auto sum = [&](int pieces) {
        const double h = (t1 - t0) / pieces;
        double total = 0;
        for (int k = 0; k < pieces; ++k) {
            const double mid = t0 + h * (k + 0.5), half = h / 2;
            for (int i = 0; i < 4; ++i)
                total += ws[i] * half * (speed(mid - half * xs[i]) + speed(mid + half * xs[i]));
        }
        return total;
    };
    // An empty or reversed range, or a NaN bound, gives 0.
    if (!(t1 > t0))
        return 0;
    // Starts near one piece per π/8, about 16 for a full turn. It doubles the count up to 12 times
    // and stops when two sums agree to 1e-14 relative; otherwise it returns the last sum.
    int pieces = std::max(4, int(std::ceil((t1 - t0) / (M_PI / 8))));
    double before = sum(pieces);
    for (int round = 0; round < 12; ++round) {
        pieces *= 2;
        const double now = sum(pieces);
        if (std::fabs(now - before) <= 1e-14 * std::fabs(now))
            return now;
        before = now;
    }
    return before;
}

} // namespace kanhost
