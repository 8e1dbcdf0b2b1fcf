#include "model/outline_plane.h"

#include <algorithm>
#include <cmath>

namespace kanplug {

namespace {

using vec = std::array<double, 3>;

vec cross(const vec& a, const vec& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const vec& a, const vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const vec& a) { return std::sqrt(dot(a, a)); }
vec scaled(const vec& a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
vec of(const polyline_vertex& v) { return {v.x, v.y, v.z}; }
vec minus(const vec& a, const vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

} // namespace

bool is_plan_normal(const vec& normal)
{
    return std::fabs(normal[0]) <= 1e-9 && std::fabs(normal[1]) <= 1e-9 && normal[2] > 0;
}

std::optional<vec> outline_plane(const vertex_list& outline, const double* hint)
{
    const auto& v = outline.vertices;
    if (v.empty())
        return hint ? std::optional<vec>(vec{hint[0], hint[1], hint[2]}) : std::nullopt;
    // Newell's normal: the chords' areas projected on the three planes.
    vec n = {0, 0, 0};
    double extent = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const vec a = of(v[i]), b = of(v[(i + 1) % v.size()]);
        n[0] += (a[1] - b[1]) * (a[2] + b[2]);
        n[1] += (a[2] - b[2]) * (a[0] + b[0]);
        n[2] += (a[0] - b[0]) * (a[1] + b[1]);
        extent = std::max(extent, norm(minus(a, of(v[0]))));
    }
    const double length = norm(n);
    // Vertices on one line (or one point) span no plane of their own.
    const bool spanned = extent > 0 && length > 1e-12 * extent * extent;
    if (spanned) {
        n = scaled(n, 1 / length);
        for (const polyline_vertex& p : v)
            if (std::fabs(dot(minus(of(p), of(v[0])), n)) > 1e-6 * extent)
                return std::nullopt;
    }
    if (hint && norm(vec{hint[0], hint[1], hint[2]}) > 0) {
        vec h = scaled(vec{hint[0], hint[1], hint[2]}, 1 / norm(vec{hint[0], hint[1], hint[2]}));
        // The entity's own plane, when the vertices lie in it: it says which
        // side an upright plane is seen from.
        if (!spanned || std::fabs(std::fabs(dot(h, n)) - 1) <= 1e-9)
            n = h;
        else
            return std::nullopt;
    } else if (!spanned) {
        return vec{0, 0, 1};
    }
    if (n[2] < 0 || (n[2] == 0 && !hint))
        n = scaled(n, -1);
    return n;
}

void lay_into_plan(vertex_list& outline, const vec& normal)
{
    if (outline.vertices.empty() || is_plan_normal(normal))
        return;
    const vec z = {0, 0, 1};
    const vec n = scaled(normal, 1 / norm(normal));
    vec axis = cross(n, z);
    const double s = norm(axis), c = dot(n, z);
    if (s <= 1e-15)
        axis = {1, 0, 0};  // pointing straight down: half a turn about x
    else
        axis = scaled(axis, 1 / s);
    const double sine = s <= 1e-15 ? 0 : s;
    const vec pivot = of(outline.vertices[0]);
    for (polyline_vertex& p : outline.vertices) {
        const vec r = minus(of(p), pivot);
        // Rodrigues: r cos + (k x r) sin + k (k . r)(1 - cos)
        const vec kr = cross(axis, r);
        const double along = dot(axis, r) * (1 - c);
        const vec t = {r[0] * c + kr[0] * sine + axis[0] * along, r[1] * c + kr[1] * sine + axis[1] * along,
                       r[2] * c + kr[2] * sine + axis[2] * along};
        p.x = pivot[0] + t[0];
        p.y = pivot[1] + t[1];
        p.z = pivot[2];
    }
}

} // namespace kanplug
