/*
 * Finds the snap point for the cursor. The scene's grid gives the items whose boxes touch a square
 * of the aperture around the cursor, and their snap primitives that pass within the aperture are
 * gathered. Each primitive then offers its candidate points by mode: ends, middles, centres, feet
 * of perpendiculars from a base and nearest points. Each pair of primitives offers its crossings.
 * A candidate wins first by class and then by distance to the cursor. Angles are radians, and an
 * arc runs from its start by a signed sweep.
 */
#include "snap.h"

#include <cmath>
#include <limits>

namespace kanwin {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Whether angle a lies on the arc. The angle gone from start in the sweep's direction is brought
// into [0, 2π) by fmod and compared with the sweep's size, with 1e-12 of slack. A whole turn holds
// every angle. Example: start 0, sweep −π/2 and a = −π/4 give d = π/4 ≤ π/2, so a is on the arc.
bool on_arc(double a, double start, double sweep)
{
    if (std::fabs(sweep) >= 2 * kPi - 1e-12)
        return true;
    double d = sweep > 0 ? a - start : start - a;
    d = std::fmod(d, 2 * kPi);
    if (d < 0)
        d += 2 * kPi;
    return d <= std::fabs(sweep) + 1e-12;
}

// The point of the primitive nearest c. A segment clamps its projection parameter to [0, 1], and a
// zero-length one gives its start. An arc projects c radially when that direction is on the arc,
// and otherwise takes its nearer end. An arc of radius 0 gives its centre.
P2 nearest_on(const SnapPrim& p, P2 c)
{
    switch (p.kind) {
    case SnapPrim::Point: return {p.ax, p.ay};
    case SnapPrim::Seg: {
        double dx = p.bx - p.ax, dy = p.by - p.ay, l2 = dx * dx + dy * dy;
        // Example: a segment from (0,0) to (10,0) and c = (12,3) give t = 1.2, clamped to 1, so
        // the result is (10,0).
        double t = l2 > 0 ? ((c.x - p.ax) * dx + (c.y - p.ay) * dy) / l2 : 0;
        t = std::fmax(0, std::fmin(1, t));
        return {p.ax + t * dx, p.ay + t * dy};
    }
    case SnapPrim::Arc: {
        if (p.r <= 0)
            return {p.cx(), p.cy()};
        double a = std::atan2(c.y - p.cy(), c.x - p.cx());
        if (on_arc(a, p.start(), p.sweep()))
            return {p.cx() + p.r * std::cos(a), p.cy() + p.r * std::sin(a)};
        P2 s{p.cx() + p.r * std::cos(p.start()), p.cy() + p.r * std::sin(p.start())};
        P2 e{p.cx() + p.r * std::cos(p.start() + p.sweep()), p.cy() + p.r * std::sin(p.start() + p.sweep())};
        return std::hypot(s.x - c.x, s.y - c.y) < std::hypot(e.x - c.x, e.y - c.y) ? s : e;
    }
    }
    // Reached only for a kind outside the three; the cursor itself is then the answer.
    return c;
}

double dist(P2 a, P2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Crossings of two primitives (segments and arcs).
void crossings(const SnapPrim& p, const SnapPrim& q, std::vector<P2>& out)
{
    if (p.kind == SnapPrim::Point || q.kind == SnapPrim::Point)
        return;
    // Solves a + t·r = c + u·s by cross products. Nearly parallel segments (|den| < 1e-15),
    // collinear overlaps among them, give nothing. The 1e-9 slack on t and u keeps crossings at
    // shared ends.
    if (p.kind == SnapPrim::Seg && q.kind == SnapPrim::Seg) {
        double rx = p.bx - p.ax, ry = p.by - p.ay, sx = q.bx - q.ax, sy = q.by - q.ay;
        double den = rx * sy - ry * sx;
        if (std::fabs(den) < 1e-15)
            return;
        double t = ((q.ax - p.ax) * sy - (q.ay - p.ay) * sx) / den;
        double u = ((q.ax - p.ax) * ry - (q.ay - p.ay) * rx) / den;
        const double e = 1e-9;
        if (t >= -e && t <= 1 + e && u >= -e && u <= 1 + e)
            out.push_back({p.ax + t * rx, p.ay + t * ry});
        return;
    }
    // With the arguments swapped, the segment-arc case below serves both orders.
    if (p.kind == SnapPrim::Arc && q.kind == SnapPrim::Seg) {
        crossings(q, p, out);
        return;
    }
    if (p.kind == SnapPrim::Seg) {  // q is an arc
        if (q.r <= 0)
            return;
        // Putting the segment's points a + t·d into the circle gives a·t² + b·t + c = 0. Each root
        // within [0, 1] (with slack) whose angle is on the arc is a crossing; a tangent yields the
        // same point for both roots.
        double dx = p.bx - p.ax, dy = p.by - p.ay;
        double fx = p.ax - q.cx(), fy = p.ay - q.cy();
        double a = dx * dx + dy * dy, b = 2 * (fx * dx + fy * dy), c = fx * fx + fy * fy - q.r * q.r;
        double disc = b * b - 4 * a * c;
        if (a <= 0 || disc < 0)
            return;
        for (double sgn : {-1.0, 1.0}) {
            double t = (-b + sgn * std::sqrt(disc)) / (2 * a);
            if (t < -1e-9 || t > 1 + 1e-9)
                continue;
            P2 x{p.ax + t * dx, p.ay + t * dy};
            if (on_arc(std::atan2(x.y - q.cy(), x.x - q.cx()), q.start(), q.sweep()))
                out.push_back(x);
        }
        return;
    }
    // two arcs
    if (p.r <= 0 || q.r <= 0)
        return;
    // Two circles meet only when the distance d between their centres lies between |r1 − r2| and
    // r1 + r2. Concentric ones (d = 0) give nothing.
    double d = std::hypot(q.cx() - p.cx(), q.cy() - p.cy());
    if (d <= 0 || d > p.r + q.r || d < std::fabs(p.r - q.r))
        return;
    // a is the distance from p's centre, along the line of centres, to the common chord; h is half
    // that chord. Example: radii 5 and 5 with centres 6 apart give a = 3 and h = 4. A crossing
    // counts only if it lies on both arcs.
    double a = (p.r * p.r - q.r * q.r + d * d) / (2 * d);
    double h = std::sqrt(std::fmax(0, p.r * p.r - a * a));
    double mx = p.cx() + a * (q.cx() - p.cx()) / d, my = p.cy() + a * (q.cy() - p.cy()) / d;
    for (double sgn : {-1.0, 1.0}) {
        P2 x{mx + sgn * h * (q.cy() - p.cy()) / d, my - sgn * h * (q.cx() - p.cx()) / d};
        if (on_arc(std::atan2(x.y - p.cy(), x.x - p.cx()), p.start(), p.sweep()) &&
            on_arc(std::atan2(x.y - q.cy(), x.x - q.cx()), q.start(), q.sweep()))
            out.push_back(x);
    }
}

} // namespace

SnapHit find_snap(const Scene& scene, P2 cursor, double aperture, unsigned modes, const P2* base)
{
    SnapHit best;
    // With no mode on, or an aperture that is not positive (NaN included), the hit stays empty.
    if (!modes || !(aperture > 0))
        return best;
    // Class 0 (ends, middles, centres, crossings) beats 1 (perpendicular feet), which beats 2
    // (nearest points). Starting at 3 lets the first offer within the aperture win. Within a class
    // the nearer point wins, and a tie keeps the earlier offer.
    int best_class = 3;
    double best_d = std::numeric_limits<double>::infinity();
    auto offer = [&](P2 at, SnapMode mode) {
        if (!(modes & mode))
            return;
        double d = dist(at, cursor);
        if (d > aperture)
            return;
        int cls = mode == kSnapNea ? 2 : mode == kSnapPer ? 1 : 0;
        if (cls < best_class || (cls == best_class && d < best_d)) {
            best_class = cls, best_d = d;
            best.found = true, best.mode = mode, best.at = at;
        }
    };
    // A square of twice the aperture asks the scene's grid for the items that could hold a snap.
    Box around;
    around.add(cursor.x - aperture, cursor.y - aperture);
    around.add(cursor.x + aperture, cursor.y + aperture);
    std::vector<std::uint32_t> ids;
    scene.query(around, ids);
    // primitives that pass within the aperture
    std::vector<SnapPrim> near;
    const auto& snaps = scene.draw_list().snaps;
    for (auto i : ids)
        for (std::uint32_t k = 0; k < scene.items()[i].snaps; ++k) {
            const SnapPrim& p = snaps[scene.items()[i].first_snap + k];
            bool centre_near = p.kind == SnapPrim::Arc && dist({p.cx(), p.cy()}, cursor) <= aperture;
            if (dist(nearest_on(p, cursor), cursor) <= aperture || centre_near)
                near.push_back(p);
            // More than 400 kept primitives ends the reading of the current item's primitives,
            // keeping the pairwise crossing search below small.
            if (near.size() > 400)
                break;
        }
    for (const auto& p : near) {
        switch (p.kind) {
        case SnapPrim::Point: offer({p.ax, p.ay}, kSnapEnd); break;
        case SnapPrim::Seg:
            offer({p.ax, p.ay}, kSnapEnd);
            offer({p.bx, p.by}, kSnapEnd);
            offer({(p.ax + p.bx) / 2, (p.ay + p.by) / 2}, kSnapMid);
            // The foot from base counts only when it falls within the segment. A zero-length
            // segment gets t = −1 and so no foot.
            if (base) {
                double dx = p.bx - p.ax, dy = p.by - p.ay, l2 = dx * dx + dy * dy;
                double t = l2 > 0 ? ((base->x - p.ax) * dx + (base->y - p.ay) * dy) / l2 : -1;
                if (t >= 0 && t <= 1)
                    offer({p.ax + t * dx, p.ay + t * dy}, kSnapPer);
            }
            break;
        case SnapPrim::Arc:
            offer({p.cx(), p.cy()}, kSnapCen);
            if (p.r > 0) {
                // A whole circle has no ends or middle. An arc's middle is at half its sweep from
                // the start.
                if (std::fabs(p.sweep()) < 2 * kPi - 1e-9) {
                    offer({p.cx() + p.r * std::cos(p.start()), p.cy() + p.r * std::sin(p.start())}, kSnapEnd);
                    offer({p.cx() + p.r * std::cos(p.start() + p.sweep()), p.cy() + p.r * std::sin(p.start() + p.sweep())}, kSnapEnd);
                    double m = p.start() + p.sweep() / 2;
                    offer({p.cx() + p.r * std::cos(m), p.cy() + p.r * std::sin(m)}, kSnapMid);
                }
                // Perpendicular feet on a circle lie along the direction from the centre to the
                // base and along its opposite. Each is offered only if it is on the arc; a base at
                // the centre has no direction and gives none.
                if (base && dist(*base, {p.cx(), p.cy()}) > 0) {
                    double a = std::atan2(base->y - p.cy(), base->x - p.cx());
                    for (double aa : {a, a + kPi})
                        if (on_arc(aa, p.start(), p.sweep()))
                            offer({p.cx() + p.r * std::cos(aa), p.cy() + p.r * std::sin(aa)}, kSnapPer);
                }
            }
            break;
        }
        if (p.kind != SnapPrim::Point && !(p.kind == SnapPrim::Arc && p.r <= 0))
            offer(nearest_on(p, cursor), kSnapNea);
    }
    // Every pair of kept primitives is tried, n(n−1)/2 pairs.
    if (modes & kSnapInt) {
        std::vector<P2> xs;
        for (std::size_t i = 0; i < near.size(); ++i)
            for (std::size_t j = i + 1; j < near.size(); ++j) {
                xs.clear();
                crossings(near[i], near[j], xs);
                for (const auto& x : xs)
                    offer(x, kSnapInt);
            }
    }
    return best;
}

} // namespace kanwin
