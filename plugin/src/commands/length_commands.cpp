#include "commands/length_commands.h"

#include "spine/dialog_library.h"
#include "model/input.h"
#include "model/layers.h"
#include "model/outline_plane.h"
#include "commands/measuring_command.h"
#include "commands/selected_objects.h"
#include "lists/notes.h"
#include "spine/settings.h"
#include "spine/units_record.h"
#include "model/vertex_list.h"

#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/geom.h"
#include "kanhost/host.h"
#include "winport/numbers.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <optional>

namespace kanplug {

namespace {

constexpr double kPi = 3.141592653589793;

const wchar_t* const kZeroLength = N_(L"Wskazany odcinek ma zerową długość!");
const wchar_t* const kZeroArc = N_(L"Wskazany łuk ma zerową długość!");

double distance_3d(const ads_point a, const ads_point b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

void copy_point(const ads_point from, ads_point to)
{
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

const std::wstring& layer() { return ready_measurement_layer(); }

bool type_is(const resbuf* data, const wchar_t* type)
{
    const resbuf* t = find_dxf_group(data, 0);
    return t && t->resval.rstring && wcscasecmp(t->resval.rstring, type) == 0;
}

// Radius R and angle theta of a polyline piece of bulge b (b > 0) over the
// chord d.
void arc_of_bulge(double b, double d, double& radius, double& theta)
{
    radius = (b * b + 1) * d / (4 * b);
    theta = 4 * std::atan(b);
}

// How an arc piece is written when the radius and the angle would not give
// its length back: its numbers are printed with ten decimals, so a nearly
// straight piece (an angle of 1e-12, a radius of 1e14) or a nearly whole
// circle (a radius of 1e10 times an angle short of 2 pi by 4e-8) would lose
// it in the last decimal of the angle.
constexpr double kFlatAngle = 0.1;

// How much longer than its chord d an arc of the angle theta is:
// d (theta / (2 sin(theta / 2)) - 1), by its series where the difference
// would cancel.
double arc_excess(double theta, double d)
{
    const double x = theta / 2;
    const double x2 = x * x;
    // theta - 2 sin(theta / 2) = 2 (x - sin x)
    const double over = x < 1e-2 ? 2 * x * x2 / 6 * (1 - x2 / 20 * (1 - x2 / 42 * (1 - x2 / 72)))
                                 : theta - 2 * std::sin(x);
    return d * over / (2 * std::sin(x));
}

// The term of an arc piece of bulge b (b > 0) over the chord d, and its
// length, which the term gives back. `arc_term` writes the piece by its
// radius and angle where those hold its length.
std::wstring arc_piece_term(double b, double d, double& length,
                            const std::function<std::wstring(double radius, double theta)>& arc_term)
{
    double radius = 0, theta = 0;
    arc_of_bulge(b, d, radius, theta);
    length = radius * theta;
    if (theta < kFlatAngle) {
        // The chord and the arc's excess over it, both lengths; an arc that
        // is its chord to the printed decimals is written as one.
        const double excess = arc_excess(theta, d);
        if (excess < 5e-11) {
            length = d;
            return measured_number(d);
        }
        length = d + excess;
        return L"(" + measured_number(d) + L"+" + measured_number(excess) + L")";
    }
    const double rest = 4 * std::atan(1 / b);  // 2 pi - theta, not cancelled
    if (rest < kFlatAngle) {
        // The whole circle less the short arc it leaves over the chord.
        const double excess = arc_excess(rest, d);
        length = 2 * kPi * radius - (d + excess);
        return L"(@2.0*pi*" + measured_number(radius) + L"-(" + measured_number(d) + L"+" +
               measured_number(excess) + L"))";
    }
    return arc_term(radius, theta);
}

// The tail of the length workers: without a height kind 1 and the notes
// "L", with one the worker's own.
measurement_step length_step(bool with_height, int kind_with_height, const wchar_t* notes_with_height,
                             const wchar_t* zero_alert = nullptr, height_form form = height_form::wrap)
{
    return {with_height ? kind_with_height : 1, with_height ? notes_with_height : L"L", with_height, zero_alert, form};
}

const wchar_t* length_type(bool with_height) { return with_height ? L"P" : L"L"; }

// The rest of a length worker once the value is known: the fields asked,
// then the block at base with its outline. 0 either way.
int finish_length(worker_fields& f, const measurement_step& step, measured& m, const std::wstring& block_name,
                  const ads_point base, const std::function<void()>& outline)
{
    notes_list notes;
    if (!confirm_measurement(f, step, m, notes))
        return 0;
    write_measured(block_name, base, base, texts_of(f, m, length_type(step.with_height)), notes, outline);
    return 0;
}

// Each piece of a polyline from one vertex to the next (and from the last
// to the first when it is closed), as a chain piece of the source from the
// one vertex's point to the other's, handed with its first vertex.
template <class Piece>
void for_each_piece(const vertex_list& polyline, const entity_name& source, Piece&& piece)
{
    const std::vector<polyline_vertex>& v = polyline.vertices;
    const std::size_t n = v.size();
    if (n < 2)
        return;
    const std::size_t pieces = polyline.closed ? n : n - 1;
    for (std::size_t i = 0; i < pieces; ++i) {
        const polyline_vertex& a = v[i];
        const polyline_vertex& b = v[(i + 1) % n];
        chain_segment s;
        s.source = source;
        s.start[0] = a.x, s.start[1] = a.y, s.start[2] = a.z;
        s.end[0] = b.x, s.end[1] = b.y, s.end[2] = b.z;
        piece(s, a);
    }
}

// The pieces of a polyline's vertices (in the coordinates of its space)
// moved by the offset; its arcs turn in the plane of the polyline's data.
void add_polyline_pieces(segment_list& list, const vertex_list& polyline, const entity_name& source,
                         const ads_point offset, const resbuf* data)
{
    const kanhost::Ocs ocs = object_coordinates(data);
    for_each_piece(polyline, source, [&](chain_segment& s, const polyline_vertex& a) {
        for (int k = 0; k < 3; ++k)
            s.start[k] += offset[k], s.end[k] += offset[k];
        s.bulge = a.bulge;
        copy_point(ocs.az, s.normal);
        list.push_back(s);
    });
}

// A point of an entity's own plane in the coordinates of its space.
void to_space(const resbuf* data, ads_point p)
{
    const kanhost::Ocs ocs = object_coordinates(data);
    ocs.to_world(p, p);
}

// ---- Curves that are no arcs: ellipses and splines ---------------------------------------

polyline_vertex vertex_of(const kanhost::CurvePoint& p) { return {p.x, p.y, 0, p.z}; }

double distance_of(const kanhost::CurvePoint& a, const kanhost::CurvePoint& b)
{
    return std::hypot(std::hypot(b.x - a.x, b.y - a.y), b.z - a.z);
}

// The length of the points from index `from` to `to` and the area they
// close with the chord back, as a vector (taken about the first: far from
// the origin the products would round the area away; its z is the plan
// area).
struct path_measure {
    double length = 0;
    double area[3] = {0, 0, 0};
};
path_measure measure_path(const std::vector<kanhost::CurvePoint>& p, std::size_t from, std::size_t to)
{
    path_measure m;
    const double x0 = p[from].x, y0 = p[from].y, z0 = p[from].z;
    double twice[3] = {0, 0, 0};
    for (std::size_t i = from + 1; i <= to; ++i) {
        m.length += distance_of(p[i - 1], p[i]);
        const double ax = p[i - 1].x - x0, ay = p[i - 1].y - y0, az = p[i - 1].z - z0;
        const double bx = p[i].x - x0, by = p[i].y - y0, bz = p[i].z - z0;
        twice[0] += ay * bz - by * az;
        twice[1] += az * bx - bz * ax;
        twice[2] += ax * by - bx * ay;
    }
    for (int k = 0; k < 3; ++k)
        m.area[k] = twice[k] / 2;
    return m;
}

// A curve piece drawn through the points from `from` to `to`.
chain_segment curve_piece(const entity_name& source, const std::vector<kanhost::CurvePoint>& drawn, std::size_t from,
                          std::size_t to, double length, const double area[3])
{
    chain_segment s;
    s.source = source;
    s.curve = true;
    s.start[0] = drawn[from].x, s.start[1] = drawn[from].y, s.start[2] = drawn[from].z;
    s.end[0] = drawn[to].x, s.end[1] = drawn[to].y, s.end[2] = drawn[to].z;
    s.curve_length = length;
    for (int k = 0; k < 3; ++k)
        s.curve_area[k] = area[k];
    for (std::size_t i = from + 1; i < to; ++i)
        s.path.push_back(vertex_of(drawn[i]));
    return s;
}

kanhost::CurvePoint point_of(const resbuf* rb) { return {rb->resval.rpoint[0], rb->resval.rpoint[1], rb->resval.rpoint[2]}; }

// An ELLIPSE (its centre and major axis in world coordinates, the minor
// axis the normal crossed with the major one times the ratio, parameters
// 41 to 42): its length integrated, the segment between an arc and its
// chord a b / 2 (s - sin s) for the parameter sweep s; a whole ellipse is
// two halves, so that its chain closes.
bool add_ellipse_pieces(segment_list& list, const resbuf* data, const entity_name& source,
                        const pick_transform* where = nullptr)
{
    const resbuf* c = find_dxf_group(data, 10);
    const resbuf* major = find_dxf_group(data, 11);
    const resbuf* ratio_group = find_dxf_group(data, 40);
    const resbuf* p0_group = find_dxf_group(data, 41);
    const resbuf* p1_group = find_dxf_group(data, 42);
    const resbuf* normal_group = find_dxf_group(data, 210);
    if (!c || !major)
        return false;
    const double ratio = ratio_group ? ratio_group->resval.rreal : 1;
    double n[3] = {0, 0, 1};
    if (normal_group) {
        const double* v = normal_group->resval.rpoint;
        const double l = std::hypot(std::hypot(v[0], v[1]), v[2]);
        if (l > 0)
            n[0] = v[0] / l, n[1] = v[1] / l, n[2] = v[2] / l;
    }
    double mv[3] = {major->resval.rpoint[0], major->resval.rpoint[1], major->resval.rpoint[2]};
    double nv[3] = {ratio * (n[1] * mv[2] - n[2] * mv[1]), ratio * (n[2] * mv[0] - n[0] * mv[2]),
                    ratio * (n[0] * mv[1] - n[1] * mv[0])};
    double cv[3] = {c->resval.rpoint[0], c->resval.rpoint[1], c->resval.rpoint[2]};
    double p0 = p0_group ? p0_group->resval.rreal : 0, p1 = p1_group ? p1_group->resval.rreal : 2 * kPi;
    if (where) {
        // A reference's image of an ellipse is an ellipse, its axes' images
        // two conjugate semi-diameters; turned back to its own axes, its
        // parameters move by the same angle.
        where->apply(cv);
        where->apply_linear(mv);
        where->apply_linear(nv);
        const double uv = mv[0] * nv[0] + mv[1] * nv[1] + mv[2] * nv[2];
        const double uu = mv[0] * mv[0] + mv[1] * mv[1] + mv[2] * mv[2];
        const double vv = nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2];
        const double shift = uv == 0 ? 0 : std::atan2(2 * uv, uu - vv) / 2;
        const double co = std::cos(shift), si = std::sin(shift);
        for (int k = 0; k < 3; ++k) {
            const double u = mv[k], v = nv[k];
            mv[k] = u * co + v * si;
            nv[k] = v * co - u * si;
        }
        p0 -= shift;
        p1 -= shift;
    }
    const double a = std::hypot(std::hypot(mv[0], mv[1]), mv[2]);
    const double b = std::hypot(std::hypot(nv[0], nv[1]), nv[2]);
    if (!(a > 0) || !(b > 0))
        return false;
    while (p1 <= p0)
        p1 += 2 * kPi;
    while (p1 - p0 > 2 * kPi + 1e-12)
        p1 -= 2 * kPi;
    const bool whole = p1 - p0 >= 2 * kPi - 1e-12;
    if (whole)
        p1 = p0 + 2 * kPi;
    auto at = [&](double t) {
        const double co = std::cos(t), si = std::sin(t);
        return kanhost::CurvePoint{cv[0] + mv[0] * co + nv[0] * si, cv[1] + mv[1] * co + nv[1] * si,
                               cv[2] + mv[2] * co + nv[2] * si};
    };
    // The major axis crossed with the minor one: the plane's normal times
    // a b, which the segments' areas take as their own.
    const double cross[3] = {mv[1] * nv[2] - mv[2] * nv[1], mv[2] * nv[0] - mv[0] * nv[2],
                             mv[0] * nv[1] - mv[1] * nv[0]};
    std::vector<kanhost::CurvePoint> first_point;
    auto piece = [&](double t0, double t1, bool back_to_start) {
        // One step each 5 degrees, counted on the sweep less a billionth of
        // a step: a reference's transform moves both parameters by a
        // rounded angle, and a sweep of whole steps (a half ellipse) must
        // not gain one there, or its copy is drawn through other points.
        const int steps = std::max(8, int(std::ceil((t1 - t0) / (kPi / 36) - 1e-9)));
        std::vector<kanhost::CurvePoint> drawn;
        for (int i = 0; i <= steps; ++i)
            drawn.push_back(at(t0 + (t1 - t0) * i / steps));
        if (back_to_start)
            drawn.back() = first_point.front();
        const double sweep = t1 - t0;
        const double k = (sweep - std::sin(sweep)) / 2;
        const double area[3] = {cross[0] * k, cross[1] * k, cross[2] * k};
        list.push_back(curve_piece(source, drawn, 0, drawn.size() - 1, kanhost::ellipse_arc_length(a, b, t0, t1),
                                   area));
        if (first_point.empty())
            first_point.push_back(drawn.front());
    };
    if (whole) {
        piece(p0, p0 + kPi, false);
        piece(p0 + kPi, p1, true);
    } else {
        piece(p0, p1, false);
    }
    return true;
}

kanhost::SplineData spline_of(const resbuf* data)
{
    kanhost::SplineData s;
    for (const resbuf* rb = data; rb; rb = rb->rbnext) {
        switch (rb->restype) {
        case 70: s.closed = (rb->resval.rint & 1) != 0; break;
        case 71: s.degree = rb->resval.rint; break;
        case 40: s.knots.push_back(rb->resval.rreal); break;
        case 41: s.weights.push_back(rb->resval.rreal); break;
        case 10: s.control.push_back(point_of(rb)); break;
        case 11: s.fit.push_back(point_of(rb)); break;
        case 12: s.start_tangent = point_of(rb); break;
        case 13: s.end_tangent = point_of(rb); break;
        default: break;
        }
    }
    return s;
}

// The points a spline is drawn through, placed by the references it lies
// in: a reference draws its block's curve moved, which for a fit spline
// under unequal scales is not the fit through the moved fit points.
std::vector<kanhost::CurvePoint> placed_spline_points(const kanhost::SplineData& spline, int per_span,
                                                      const pick_transform* where)
{
    std::vector<kanhost::CurvePoint> points = kanhost::spline_points(spline, per_span);
    if (where)
        for (kanhost::CurvePoint& p : points) {
            ads_point q = {p.x, p.y, p.z};
            where->apply(q);
            p = {q[0], q[1], q[2]};
        }
    return points;
}

// A SPLINE, as the host draws it (kanhost::spline_points): drawn through
// 16 points a span, measured on ever finer points until two rounds agree
// to a few parts in ten billion (their error falls four times a round, so
// the finer one, extrapolated, is closer still). A closed one is two
// halves.
bool add_spline_pieces(segment_list& list, const resbuf* data, const entity_name& source,
                       const pick_transform* where = nullptr)
{
    const kanhost::SplineData spline = spline_of(data);
    constexpr int kDrawn = 16;
    const std::vector<kanhost::CurvePoint> drawn = placed_spline_points(spline, kDrawn, where);
    if (drawn.size() < 2)
        return false;
    const std::size_t last = drawn.size() - 1;
    ads_point a = {drawn.front().x, drawn.front().y, drawn.front().z}, b = {drawn.back().x, drawn.back().y,
                                                                             drawn.back().z};
    const bool closed = points_equal(a, b) && last >= 2;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    if (closed)
        ranges = {{0, last / 2}, {last / 2, last}};
    else
        ranges = {{0, last}};
    std::vector<path_measure> before, now;
    auto measure = [&](std::size_t factor, std::vector<path_measure>& out) {
        const std::vector<kanhost::CurvePoint> fine = placed_spline_points(spline, int(kDrawn * factor), where);
        out.clear();
        for (const auto& r : ranges)
            out.push_back(measure_path(fine, r.first * factor, std::min(r.second * factor, fine.size() - 1)));
    };
    std::size_t factor = 1;
    measure(factor, before);
    for (;;) {
        factor *= 2;
        measure(factor, now);
        bool agreed = true;
        for (std::size_t i = 0; i < now.size(); ++i) {
            const double l = now[i].length;
            const double* a = now[i].area;
            const double* b = before[i].area;
            agreed = agreed && std::fabs(now[i].length - before[i].length) <= 3e-10 * l &&
                     std::hypot(std::hypot(a[0] - b[0], a[1] - b[1]), a[2] - b[2]) <= 3e-10 * l * l;
        }
        for (std::size_t i = 0; i < now.size(); ++i) {
            before[i].length = (4 * now[i].length - before[i].length) / 3;
            for (int k = 0; k < 3; ++k)
                before[i].area[k] = (4 * now[i].area[k] - before[i].area[k]) / 3;
        }
        if (agreed || factor >= 4096 || drawn.size() * factor > 2000000)
            break;
    }
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        std::vector<kanhost::CurvePoint> points = drawn;
        if (closed && i + 1 == ranges.size())
            points.back() = points.front();
        list.push_back(curve_piece(source, points, ranges[i].first, ranges[i].second, before[i].length,
                                   before[i].area));
    }
    return true;
}

// A CIRCLE: two half circles (bulge 1), counter-clockwise in its plane.
bool add_circle_pieces(segment_list& list, const resbuf* data, const entity_name& source)
{
    const resbuf* c = find_dxf_group(data, 10);
    const resbuf* r = find_dxf_group(data, 40);
    if (!c || !r || !(r->resval.rreal > 0))
        return false;
    ads_point east, west;
    acutPolar(c->resval.rpoint, 0, r->resval.rreal, east);
    acutPolar(c->resval.rpoint, kPi, r->resval.rreal, west);
    to_space(data, east);
    to_space(data, west);
    const double bulge = object_coordinates(data).mirrors() ? -1 : 1;
    chain_segment s;
    s.source = source;
    s.bulge = bulge;
    copy_point(object_coordinates(data).az, s.normal);
    copy_point(east, s.start);
    copy_point(west, s.end);
    list.push_back(s);
    copy_point(west, s.start);
    copy_point(east, s.end);
    list.push_back(s);
    return true;
}

// The length of a piece: along its curve, its arc or its chord in space.
double piece_length(const chain_segment& p)
{
    if (p.curve)
        return p.curve_length;
    return vertex_piece_length({p.start[0], p.start[1], p.bulge, p.start[2]}, {p.end[0], p.end[1], 0, p.end[2]});
}

// The text of the reference's attribute of the tag (ignoring case), if it
// has one.
std::optional<std::wstring> attribute_text(const ads_name insert, const wchar_t* wanted)
{
    ads_name ent;
    if (acdbEntNext(insert, ent) != RTNORM)
        return std::nullopt;
    for (;;) {
        resbuf* data = acdbEntGet(ent);
        bool end = !data || type_is(data, L"SEQEND") || !type_is(data, L"ATTRIB");
        const resbuf* tag = find_dxf_group(data, 2);
        const resbuf* text = find_dxf_group(data, 1);
        std::optional<std::wstring> found;
        if (!end && tag && tag->resval.rstring && wcscasecmp(tag->resval.rstring, wanted) == 0)
            found = text && text->resval.rstring ? text->resval.rstring : L"";
        acutRelRb(data);
        if (found)
            return found;
        ads_name next;
        if (end || acdbEntNext(ent, next) != RTNORM)
            return std::nullopt;
        ads_name_set(next, ent);
    }
}

// True when one of the attributes after the reference is its value.
bool reference_has_value(const ads_name insert) { return attribute_text(insert, L"att_wartosc").has_value(); }

// A reference's map from its block's coordinates to those of its space:
// the block's base point to the insertion point, the x, y and z scales,
// the turn about the reference's normal, its object coordinates. True when
// it only moves (no turn, scales of 1, the world's z as its normal).
bool reference_transform(const resbuf* data, const resbuf* base, pick_transform& out)
{
    const resbuf* at = find_dxf_group(data, 10);
    const resbuf* x = find_dxf_group(data, 41);
    const resbuf* y = find_dxf_group(data, 42);
    const resbuf* z = find_dxf_group(data, 43);
    const resbuf* turn = find_dxf_group(data, 50);
    const double sx = x ? x->resval.rreal : 1, sy = y ? y->resval.rreal : 1, sz = z ? z->resval.rreal : 1;
    const double angle = turn ? turn->resval.rreal : 0;
    const kanhost::Ocs ocs = object_coordinates(data);
    const double c = std::cos(angle), s = std::sin(angle);
    const double own[3][3] = {{c * sx, -s * sy, 0}, {s * sx, c * sy, 0}, {0, 0, sz}};
    double own_map[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        own_map[i][3] = at ? at->resval.rpoint[i] : 0;
        for (int j = 0; j < 3; ++j) {
            own_map[i][j] = own[i][j];
            own_map[i][3] -= own[i][j] * (base ? base->resval.rpoint[j] : 0);
        }
    }
    double world[4][4];
    ocs.matrix(world);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            out.m[i][j] = 0;
            for (int k = 0; k < 4; ++k)
                out.m[i][j] += world[i][k] * own_map[k][j];
        }
    return angle == 0 && sx == 1 && sy == 1 && sz == 1 && ocs.az[0] == 0 && ocs.az[1] == 0 && ocs.az[2] > 0;
}

// A piece moved into the space of the references it lies in: its ends
// and the points it is drawn through placed; an arc piece turns in its
// plane's image, which must keep circles circles (false otherwise), its
// bulge still signed as seen from the side of its normal that does not
// point down.
bool place_piece(chain_segment& s, const pick_transform& where)
{
    where.apply(s.start);
    where.apply(s.end);
    for (polyline_vertex& v : s.path) {
        ads_point p = {v.x, v.y, v.z};
        where.apply(p);
        v.x = p[0], v.y = p[1], v.z = p[2];
    }
    if (s.bulge == 0 || where.moves_only())
        return true;
    const double up = s.normal[2] < 0 ? -1 : 1;
    const double seen[3] = {up * s.normal[0], up * s.normal[1], up * s.normal[2]};
    const pick_transform plane = where.after(kanhost::ocs_of_normal(seen));
    if (!plane_keeps_circles(plane))
        return false;
    // The images of the plane's axes crossed: the side the arc now turns
    // counter-clockwise seen from.
    const double ax[3] = {plane.m[0][0], plane.m[1][0], plane.m[2][0]};
    const double ay[3] = {plane.m[0][1], plane.m[1][1], plane.m[2][1]};
    double normal[3] = {ax[1] * ay[2] - ax[2] * ay[1], ax[2] * ay[0] - ax[0] * ay[2], ax[0] * ay[1] - ax[1] * ay[0]};
    const double length = std::hypot(std::hypot(normal[0], normal[1]), normal[2]);
    if (!(length > 0))
        return false;
    for (double& n : normal)
        n /= length;
    if (normal[2] < 0)
        s.bulge = -s.bulge;
    copy_point(normal, s.normal);
    return true;
}

// Pieces made in the coordinates of a block, placed where the references
// draw them; none is added when one cannot be placed.
bool add_placed(segment_list& list, segment_list own, const pick_transform* where)
{
    if (where)
        for (chain_segment& s : own)
            if (!place_piece(s, *where))
                return false;
    list.insert(list.end(), own.begin(), own.end());
    return true;
}

// The pieces of a LINE, ARC, CIRCLE, ELLIPSE, SPLINE or polyline, in the
// coordinates of its space, then placed by the references it lies in; false
// when they would stretch one of its arcs into no arc.
bool add_drawn_pieces(segment_list& list, const resbuf* data, const ads_name entity, const entity_name& source,
                      const pick_transform* where)
{
    if (type_is(data, L"ELLIPSE"))
        return add_ellipse_pieces(list, data, source, where), true;
    if (type_is(data, L"SPLINE"))
        return add_spline_pieces(list, data, source, where), true;
    segment_list own;
    if (type_is(data, L"LINE")) {
        const resbuf* a = find_dxf_group(data, 10);
        const resbuf* b = find_dxf_group(data, 11);
        if (a && b) {
            chain_segment s;
            s.source = source;
            copy_point(a->resval.rpoint, s.start);
            copy_point(b->resval.rpoint, s.end);
            own.push_back(s);
        }
    } else if (type_is(data, L"ARC")) {
        const resbuf* c = find_dxf_group(data, 10);
        const resbuf* r = find_dxf_group(data, 40);
        const resbuf* a0 = find_dxf_group(data, 50);
        const resbuf* a1 = find_dxf_group(data, 51);
        if (c && r && a0 && a1) {
            chain_segment s;
            s.source = source;
            acutPolar(c->resval.rpoint, a0->resval.rreal, r->resval.rreal, s.start);
            acutPolar(c->resval.rpoint, a1->resval.rreal, r->resval.rreal, s.end);
            to_space(data, s.start);
            to_space(data, s.end);
            s.bulge = std::tan(normal_sweep(a0->resval.rreal, a1->resval.rreal) / 4);
            if (object_coordinates(data).mirrors())
                s.bulge = -s.bulge;
            copy_point(object_coordinates(data).az, s.normal);
            own.push_back(s);
        }
    } else if (type_is(data, L"CIRCLE")) {
        add_circle_pieces(own, data, source);
    } else if (type_is(data, L"LWPOLYLINE") || (type_is(data, L"POLYLINE") && entity_kind_code(entity) == 4)) {
        vertex_list polyline;
        const ads_point origin = {0, 0, 0};
        if (read_polyline_vertices(polyline, entity) == 0)
            add_polyline_pieces(own, polyline, source, origin, data);
    }
    return add_placed(list, std::move(own), where);
}

// How deep references are opened inside one another.
constexpr std::size_t kDeepestReference = 64;

// The pieces of what a reference's block draws, placed by the reference
// after the references around it (`outer`); references inside it are
// opened too, a block that inserts itself (at any depth) not again, as the
// drawing shows it. False when an arc of it would be stretched.
bool add_block_pieces(segment_list& list, const resbuf* reference, const entity_name& source,
                      const pick_transform& outer, std::vector<std::wstring>& open)
{
    const resbuf* block = find_dxf_group(reference, 2);
    if (!block || !block->resval.rstring)
        return true;
    const std::wstring name = block->resval.rstring;
    if (open.size() >= kDeepestReference || std::find(open.begin(), open.end(), name) != open.end())
        return true;
    resbuf* record = acdbTblSearch(L"BLOCK", name.c_str(), 0);
    const resbuf* first = find_dxf_group(record, -2);
    pick_transform own;
    reference_transform(reference, find_dxf_group(record, 10), own);
    const pick_transform where = outer.after(own);
    bool placed = true;
    open.push_back(name);
    ads_name ent = {0, 0};
    if (first)
        ads_name_set(first->resval.rlname, ent);
    while (first) {
        resbuf* data = acdbEntGet(ent);
        if (!data)
            break;
        if (type_is(data, L"INSERT"))
            placed = add_block_pieces(list, data, source, where, open) && placed;
        else
            placed = add_drawn_pieces(list, data, ent, source, &where) && placed;
        acutRelRb(data);
        ads_name next;
        if (acdbEntNext(ent, next) != RTNORM)
            break;
        ads_name_set(next, ent);
    }
    open.pop_back();
    acutRelRb(record);
    return placed;
}

void add_reference_pieces(segment_list& list, const resbuf* data, const ads_name entity, const entity_name& source)
{
    const resbuf* follows = find_dxf_group(data, 66);
    const resbuf* block = find_dxf_group(data, 2);
    const resbuf* at = find_dxf_group(data, 10);
    if (!type_is(data, L"INSERT") || !follows || follows->resval.rint != 1 || !block || !block->resval.rstring ||
        !at || std::wcslen(block->resval.rstring) > 255 || !reference_has_value(entity))
        return;
    // A length's block draws nothing but what it measured (the separate
    // lengths: a copy of each object), and all of it counts.
    const std::optional<std::wstring> type = attribute_text(entity, L"att_typ");
    if (type && wcscasecmp(type->c_str(), L"L") == 0) {
        std::vector<std::wstring> open;
        add_block_pieces(list, data, source, pick_transform{}, open);
        return;
    }
    resbuf* record = acdbTblSearch(L"BLOCK", block->resval.rstring, 0);
    const resbuf* first = find_dxf_group(record, -2);
    if (first) {
        // The outline is kept relative to the block's base point, which the
        // reference puts at its insertion point, turned and scaled as the
        // reference is.
        pick_transform where;
        reference_transform(data, find_dxf_group(record, 10), where);
        resbuf* outline = acdbEntGet(first->resval.rlname);
        vertex_list polyline;
        if (type_is(outline, L"LWPOLYLINE") && read_polyline_vertices(polyline, first->resval.rlname) == 0 &&
            polyline.vertices.size() >= 2) {
            segment_list own;
            const ads_point origin = {0, 0, 0};
            add_polyline_pieces(own, polyline, source, origin, outline);
            add_placed(list, std::move(own), &where);
        }
        acutRelRb(outline);
    }
    acutRelRb(record);
}


} // namespace

double segment_length(const chain_segment& s) { return piece_length(s); }

void tell_not_one_chain()
{
    host_message_box(adsw_acadMainWnd(), L"Wskazanie elementy nie tworzą ciągłej polilinii", L"", KAN_MB_OK);
}

void reverse_segment(chain_segment& s)
{
    swap_points(s.start, s.end);
    s.bulge = -s.bulge;
    for (double& a : s.curve_area)
        a = -a;
    std::reverse(s.path.begin(), s.path.end());
}

// ---- Command handlers -------------------------------------------------------------------

int line_chain_command(const command_row& row)
{
    return run_linear_command(row, L"tiv_pdm_line", &measure_line_chain);
}

int arc_length_command(const command_row& row)
{
    return run_linear_command(row, L"tiv_pdm_line", &measure_arc_length);
}

int circle_length_command(const command_row& row)
{
    return run_measuring_command(row.arg1, L"tiv_pdm_line", &measure_circle_length,
                                 circle_variant(row, linear_mode_has_height(row.arg1)));
}

int polyline_length_command(const command_row& row)
{
    return run_linear_command(row, L"tiv_pdm_line", &measure_polyline_length);
}

int selected_chain_command(const command_row& row)
{
    return run_linear_command(row, L"tiv_pdm_line", &measure_selected_chain);
}

int selected_lengths_command(const command_row& row) { return measure_selected_lengths(sign_of_mode(row.arg1)); }

int typed_length_command(const command_row&)
{
    return run_measuring_command(0, L"tiv_pdm_line", &measure_typed_length, 0);
}

// ---- Workers ----------------------------------------------------------------------------

std::wstring sweep_angle_text(double sweep)
{
    const double degrees = sweep * 180.0 / kPi;
    ACHAR buffer[64] = L"";
    std::wstring text;
    if (acdbAngToS(sweep, 0, -1, buffer, sizeof buffer / sizeof buffer[0]) == RTNORM)
        text = buffer;
    std::optional<double> read = winport::parse_number(std::wstring_view(text));
    if (!read || std::fabs(*read - degrees) > 1e-9)
        text = winport::format_fixed_w(degrees, 10);
    return text;
}

int measure_line_chain(int sign, const std::wstring& block_name, int with_height)
{
    worker_fields& f = fields_of_worker("measure_line_chain");
    point_chain chain;
    if (!pick_line_chain(chain))
        return 0;
    const ads_point* points = chain.points.get();
    measured m;
    double sum = 0;
    m.formula = (sign > 0 ? L"(" : L"-(") + chain_length_terms(chain, sum) + L")";
    m.value = sign * sum;
    return finish_length(f, length_step(with_height, 3, L"3P"), m, block_name, points[0],
                         [&] { add_outline_polyline(points, chain.count, false, layer().c_str()); });
}

int measure_arc_length(int sign, const std::wstring& block_name, int with_height)
{
    worker_fields& f = fields_of_worker("measure_arc_length");
    double radius = 0, start_angle = 0, end_angle = 0;
    ads_point centre;
    circle_plane plane;
    if (!pick_arc(radius, start_angle, end_angle, centre, &plane))
        return 0;
    ads_point start;
    acutPolar(centre, start_angle, radius, start);
    const double sweep = normal_sweep(start_angle, end_angle);
    measured m;
    m.formula = std::wstring(sign < 1 ? L"-" : L"") + L"(@" + sweep_angle_text(sweep) + L"/@180.0*pi)*" +
                measured_number(radius);
    m.value = sign * sweep * radius;
    return finish_length(f, length_step(with_height, 3, L"3D", kZeroArc), m, block_name, start,
                         [&] {
                             if (is_plan_normal(plane.normal))
                                 add_arc_outline(centre, start_angle, end_angle, radius, layer().c_str());
                             else
                                 add_arc_outline(centre, plane.start_angle, plane.end_angle, radius,
                                                 layer().c_str(), plane.normal);
                         });
}

int measure_circle_length(int sign, const std::wstring& block_name, int variant)
{
    worker_fields& f = fields_of_worker("measure_circle_length");
    ads_point centre;
    double radius = 0;
    circle_plane plane;
    if (!pick_circle(centre, radius, &plane))
        return 0;
    measured m;
    m.formula = std::wstring(sign < 1 ? L"-" : L"") + L"@2.0*pi*" + measured_number(radius);
    m.value = sign * 2 * kPi * radius;
    notes_list notes;
    if (!confirm_measurement(f, length_step(variant != 0, 3, L"3D", nullptr, height_form::own), m, notes))
        return 0;
    if (variant == 2) {
        // The cone's lateral surface pi r s, s = sqrt(h^2 + r^2) with h and r
        // in one unit: a height kept constant is in real units, so it goes
        // into the formula in drawing units, where it rescales with r.
        units_record units;
        read_units_record(units);
        const double h = is_height_constant() && units.multiplier > 0 ? m.height / units.multiplier : m.height;
        const std::wstring r = measured_number(radius), hd = measured_number(h);
        m.formula = std::wstring(sign < 1 ? L"-" : L"") + L"pi*" + r + L"*sqrt(" + hd + L"*" + hd + L"+" + r +
                    L"*" + r + L")";
        m.value = sign * kPi * radius * std::sqrt(h * h + radius * radius);
    } else if (variant) {
        m.formula = multiply_formula_by_height(m.formula, m.height);
        m.value *= m.height;
    }
    write_measured(block_name, centre, centre, texts_of(f, m, length_type(variant != 0)), notes, [&] {
        add_circle_outline(centre, radius, layer().c_str(), plane.normal);
        if (variant == 2)
            add_circle_diameters(centre, radius);
    });
    return 0;
}

int measure_polyline_length(int sign, const std::wstring& block_name, int with_height)
{
    worker_fields& f = fields_of_worker("measure_polyline_length");
    ads_name entity;
    vertex_list list, shown;
    std::array<double, 3> plane = {0, 0, 1};
    if (!pick_polyline_vertices(entity, list, false, &shown, &plane))
        return 0;
    const std::size_t n = list.vertices.size();
    const std::size_t pieces = list.closed ? n : n - 1;
    measured m;
    m.formula = sign < 0 ? L"-(" : L"";
    double sum = 0;
    for (std::size_t t = 0; t < pieces; ++t) {
        const polyline_vertex& a = list.vertices[t];
        const polyline_vertex& b = list.vertices[(t + 1) % n];
        double d = std::hypot(std::hypot(b.x - a.x, b.y - a.y), b.z - a.z);
        double bulge = std::fabs(a.bulge);
        if (t > 0)
            m.formula += L"+";
        if (bulge == 0) {
            const double length = vertex_piece_length(a, b);
            m.formula += measured_number(length);
            sum += length;
        } else {
            double length = 0;
            m.formula += arc_piece_term(bulge, d, length, [](double radius, double theta) {
                return L"(" + measured_number(radius) + L"*" + constant_number(theta) + L")";
            });
            sum += length;
        }
    }
    if (sign < 0)
        m.formula += L")";
    m.value = sign * sum;
    ads_point base = {list.vertices[0].x, list.vertices[0].y, 0};
    return finish_length(f, length_step(with_height, 2, L"P", kZeroLength), m, block_name, base,
                         [&] { add_vertex_list_polyline(shown, layer().c_str(), plane); });
}

int measure_selected_chain(int sign, const std::wstring& block_name, int with_height)
{
    worker_fields& f = fields_of_worker("measure_selected_chain");
    segment_list pieces;
    vertex_list list;
    int chained = select_object_chain(pieces, list);
    if (chained <= 0)
        return chained;
    measured m;
    m.formula = sign >= 0 ? L"(" : L"-(";
    double sum = 0;
    bool written = false;
    for (const chain_segment& piece : pieces) {
        // The chord in space: an arc piece of a tilted object lies in its
        // own plane, and its radius and angle are those of that plane.
        const double d = distance_3d(piece.start, piece.end);
        const double length = piece_length(piece);
        if (length == 0)
            continue;
        if (written)
            m.formula += L"+";
        written = true;
        double bulge = std::fabs(piece.bulge);
        if (piece.curve) {
            // A length along the curve, in parentheses as an arc's.
            m.formula += L"(" + measured_number(length) + L")";
            sum += length;
        } else if (bulge == 0) {
            m.formula += measured_number(length);
            sum += length;
        } else {
            double arc = 0;
            m.formula += arc_piece_term(bulge, d, arc, [](double radius, double theta) {
                return L"((@" + sweep_angle_text(theta) + L"/@180.0*pi)*" + measured_number(radius) + L")";
            });
            sum += arc;
        }
    }
    m.formula += L")";
    m.value = written ? sign * sum : 0;
    ads_point base = {list.vertices[0].x, list.vertices[0].y, pieces.front().start[2]};
    // Drawn in the chain's plane when it lies in one, else as the plan
    // sees it.
    std::vector<std::array<double, 3>> arc_normals;
    for (const chain_segment& piece : pieces)
        if (!piece.curve && piece.bulge != 0)
            arc_normals.push_back({piece.normal[0], piece.normal[1], piece.normal[2]});
    const std::array<double, 3> plane = chain_plane(list, arc_normals).value_or(std::array<double, 3>{0, 0, 1});
    return finish_length(f, length_step(with_height, 2, L"P", kZeroLength), m, block_name, base,
                         [&] { add_vertex_list_polyline(list, layer().c_str(), plane); });
}

int measure_selected_lengths(int sign)
{
    worker_fields& f = fields_of_worker("measure_selected_lengths");
    if (prepare_measurement_layer(sign <= 0 ? 1 : 0) < 0)
        return -1;
    std::wstring block_name = unique_block_name(L"tiv_pdm_polyline");
    if (block_name.empty())
        return -1;
    object_selection selection;
    const int selected = select_measured_objects(selection);
    if (selected <= 0)
        return selected;
    // The same pieces a chain of this selection would take: a reference's
    // only where they join the others.
    const segment_list joined = joined_pieces(selection);
    tell_selection(selection, joined);
    struct kept {
        ads_name ent;
        int kind;  // 0: a reference's or a measurement's pieces, drawn as they lie
        segment_list pieces;
    };
    std::vector<kept> objects;
    for (const selected_object& o : selection.objects) {
        if (!o.measured)
            continue;
        kept k;
        k.ent[0] = o.name[0], k.ent[1] = o.name[1];
        k.kind = o.role == selected_role::drawn ? entity_kind_code(k.ent) : 0;
        if (k.kind == 0)
            std::copy_if(joined.begin(), joined.end(), std::back_inserter(k.pieces),
                         [&](const chain_segment& s) { return s.source == o.name; });
        objects.push_back(k);
    }
    auto length_of = [](const kept& k) {
        if (k.kind != 0)
            return entity_length(k.ent, k.kind);
        double length = 0;
        for (const chain_segment& p : k.pieces)
            length += piece_length(p);
        return length;
    };
    measured m;
    double sum = 0;
    ads_point label = {0, 0, 0};
    for (std::size_t i = 0; i < objects.size(); ++i) {
        acedRedraw(objects[i].ent, 4);
        double length = length_of(objects[i]);
        if (sign == -1)
            m.formula += L"-(" + measured_number(length) + L")";
        else
            m.formula += (i > 0 ? L"+" : L"") + measured_number(length);
        sum += length;
        if (i == 0 && objects[i].kind != 0)
            entity_label_point(objects[i].ent, objects[i].kind, label);
        else if (i == 0)
            copy_point(objects[i].pieces.front().start, label);
    }
    if (sum == 0) {
        alert_user(kZeroLength);
        return 0;
    }
    if (!formula_fits_attribute(m.formula))
        return 0;
    m.value = sign == -1 ? -sum : sum;
    notes_list notes;
    if (!ask_measurement(1, L"L", notes, f, nullptr)) {
        acedCommand(RTSTR, L"_regen", RTNONE);
        return 0;
    }
    begin_measurement_block(block_name, label, layer());
    for (const kept& k : objects) {
        if (k.kind == 0) {
            // What a reference draws is shown piece by piece where it lies.
            for (const chain_segment& p : k.pieces) {
                vertex_list shown;
                segments_to_vertices({p}, shown);
                // its bulge is seen from the side of its normal that does
                // not point down, as the outline takes it
                const double up = p.normal[2] < 0 ? -1 : 1;
                const std::array<double, 3> plane = p.bulge != 0 ? std::array<double, 3>{up * p.normal[0], up * p.normal[1],
                                                                                          up * p.normal[2]}
                                                                 : std::array<double, 3>{0, 0, 1};
                add_vertex_list_polyline(shown, layer().c_str(), plane);
            }
        } else if (copy_entity_into_block(k.ent, k.kind) != 0) {
            discard_collected_entities();
            return -7;
        }
    }
    ads_name reference;
    if (store_measurement(label, label, texts_of(f, m, L"L"), notes, reference) != 0)
        return -7;
    bring_to_front(reference);
    return 0;
}

int measure_typed_length(int sign, const std::wstring& block_name, int)
{
    worker_fields& f = fields_of_worker("measure_typed_length", L"Długość:", 1);
    const double size = marker_size();
    marked_points marked;
    if (!pick_marked_points(marked))
        return 0;
    // The length may be given as a sum ("2,5 + 3 - 1").
    f.extra.rule = number_rule::positive_sum;
    notes_list notes;
    if (!ask_measurement(1, L"LPP", notes, f, &f.extra))
        return 0;
    const double x = field_number(f.extra).value_or(0);
    if (!(x > 0)) {
        alert_user(L"Długość musi być większa od 0!");
        return 0;
    }
    measured m;
    m.formula = constant_number(x);
    measurement_texts texts = texts_of(f, m, L"LPP", 257);
    texts.value = constant_number(sign * x);
    write_at_marked_points(block_name, marked, size, texts, notes);
    return 0;
}

// ---- The chain of selected objects -----------------------------------------------------------

int select_object_chain(segment_list& pieces, vertex_list& list)
{
    object_selection selection;
    const int selected = select_measured_objects(selection);
    if (selected <= 0)
        return selected;
    pieces.clear();
    if (chain_selection(selection, pieces) != 0)
        return -1;
    tell_selection(selection, pieces);
    segments_to_vertices(pieces, list);
    // A chain back at its start is closed: its last vertex is its first.
    if (list.vertices.size() > 2 && points_equal(pieces.front().start, pieces.back().end)) {
        list.vertices.pop_back();
        list.closed = true;
    }
    return 1;
}

bool points_equal(const ads_point a, const ads_point b)
{
    return std::fabs(a[0] - b[0]) < 1e-10 && std::fabs(a[1] - b[1]) < 1e-10 && std::fabs(a[2] - b[2]) < 1e-10;
}

void swap_points(ads_point a, ads_point b)
{
    for (int i = 0; i < 3; ++i)
        std::swap(a[i], b[i]);
}

bool add_entity_segments(segment_list& list, const ads_name entity)
{
    resbuf* data = acdbEntGet(entity);
    if (!data)
        return false;
    const std::size_t before = list.size();
    const entity_name source = {entity[0], entity[1]};
    if (type_is(data, L"INSERT")) {
        if (is_on_measurement_layer(data))
            add_reference_pieces(list, data, entity, source);
    } else {
        add_drawn_pieces(list, data, entity, source, nullptr);
    }
    acutRelRb(data);
    return list.size() > before;
}

bool is_measurement_reference(const ads_name entity)
{
    resbuf* data = acdbEntGet(entity);
    const resbuf* follows = find_dxf_group(data, 66);
    const bool measurement = data && type_is(data, L"INSERT") && is_on_measurement_layer(data) && follows &&
                             follows->resval.rint == 1 && reference_has_value(entity);
    acutRelRb(data);
    return measurement;
}

bool add_reference_contents(segment_list& list, const ads_name reference)
{
    resbuf* data = acdbEntGet(reference);
    if (!data || !type_is(data, L"INSERT")) {
        acutRelRb(data);
        return false;
    }
    segment_list own;
    std::vector<std::wstring> open;
    const bool placed = add_block_pieces(own, data, {reference[0], reference[1]}, pick_transform{}, open);
    acutRelRb(data);
    if (placed)
        list.insert(list.end(), own.begin(), own.end());
    return placed;
}

segment_list grow_chain(segment_list& work)
{
    if (work.empty())
        return {};
    segment_list chain{work.front()};
    work.erase(work.begin());
    for (bool found = true; found && !work.empty();) {
        found = false;
        for (std::size_t i = 0; i < work.size(); ++i) {
            chain_segment& s = work[i];
            if (!points_equal(s.start, chain.back().end) && points_equal(s.end, chain.back().end))
                reverse_segment(s);
            if (points_equal(s.start, chain.back().end)) {
                chain.push_back(s);
                work.erase(work.begin() + static_cast<std::ptrdiff_t>(i));
                found = true;
                break;
            }
        }
    }
    for (bool found = true; found && !work.empty();) {
        found = false;
        for (std::size_t i = 0; i < work.size(); ++i) {
            chain_segment& s = work[i];
            if (!points_equal(s.end, chain.front().start) && points_equal(s.start, chain.front().start))
                reverse_segment(s);
            if (points_equal(s.end, chain.front().start)) {
                chain.insert(chain.begin(), s);
                work.erase(work.begin() + static_cast<std::ptrdiff_t>(i));
                found = true;
                break;
            }
        }
    }
    return chain;
}

int chain_segments(segment_list& list)
{
    segment_list work = list;
    segment_list chain = grow_chain(work);
    if (chain.empty() || !work.empty()) {
        tell_not_one_chain();
        return -1;
    }
    list.swap(chain);
    return 0;
}

void segments_to_vertices(const segment_list& list, vertex_list& vertices)
{
    vertices.vertices.clear();
    for (const chain_segment& s : list) {
        vertices.vertices.push_back({s.start[0], s.start[1], s.bulge, s.start[2]});
        vertices.vertices.insert(vertices.vertices.end(), s.path.begin(), s.path.end());
    }
    if (!list.empty())
        vertices.vertices.push_back({list.back().end[0], list.back().end[1], 0, list.back().end[2]});
}

bool chain_has_curve(const segment_list& list)
{
    return std::any_of(list.begin(), list.end(), [](const chain_segment& s) { return s.curve; });
}

double chain_area(const segment_list& list, const std::array<double, 3>& n)
{
    if (list.empty())
        return 0;
    const ads_point& o = list.front().start;
    double twice[3] = {0, 0, 0}, segments = 0;
    for (const chain_segment& s : list) {
        const double ax = s.start[0] - o[0], ay = s.start[1] - o[1], az = s.start[2] - o[2];
        const double bx = s.end[0] - o[0], by = s.end[1] - o[1], bz = s.end[2] - o[2];
        twice[0] += ay * bz - by * az;
        twice[1] += az * bx - bz * ax;
        twice[2] += ax * by - bx * ay;
        if (s.curve) {
            segments += s.curve_area[0] * n[0] + s.curve_area[1] * n[1] + s.curve_area[2] * n[2];
        } else if (s.bulge != 0) {
            // The chord in space; the bulge is signed as seen from the side
            // of the arc's normal that does not point down.
            const double d = std::hypot(std::hypot(s.end[0] - s.start[0], s.end[1] - s.start[1]),
                                        s.end[2] - s.start[2]);
            const double theta = 4 * std::atan(std::fabs(s.bulge));
            const double r = d / (2 * std::sin(theta / 2));
            const double segment = r * r / 2 * (theta - std::sin(theta));
            const double up = s.normal[2] < 0 ? -1 : 1;
            const double seen = up * (s.normal[0] * n[0] + s.normal[1] * n[1] + s.normal[2] * n[2]);
            segments += (s.bulge > 0) == (seen >= 0) ? segment : -segment;
        }
    }
    return std::fabs((twice[0] * n[0] + twice[1] * n[1] + twice[2] * n[2]) / 2 + segments);
}

// ---- Separate selected objects -----------------------------------------------------------------

int entity_kind_code(const ads_name entity)
{
    resbuf* data = acdbEntGet(entity);
    // A mesh is a POLYLINE whose vertices are no path: nothing to measure.
    const resbuf* flags = find_dxf_group(data, 70);
    const bool mesh = flags && (flags->resval.rint & (16 | 64)) != 0;
    int kind = type_is(data, L"LINE") ? 1 : type_is(data, L"ARC") ? 2 : type_is(data, L"LWPOLYLINE") ? 3
             : type_is(data, L"POLYLINE") && !mesh ? 4 : type_is(data, L"CIRCLE") ? 5 : type_is(data, L"ELLIPSE") ? 6
             : type_is(data, L"SPLINE") ? 7 : 0;
    acutRelRb(data);
    return kind;
}

double entity_length(const ads_name entity, int kind)
{
    if (kind >= 5 && kind <= 7) {
        // Its pieces along the curve; -1 when it gives none.
        segment_list pieces;
        if (!add_entity_segments(pieces, entity))
            return -1;
        double length = 0;
        for (const chain_segment& p : pieces)
            length += piece_length(p);
        return length;
    }
    if (kind == 3 || kind == 4) {
        // The pieces themselves, so that a 3D polyline counts its climb.
        vertex_list list;
        if (read_polyline_vertices(list, entity) != 0)
            return 0;
        const std::size_t n = list.vertices.size();
        const std::size_t pieces = n < 2 ? 0 : list.closed ? n : n - 1;
        double length = 0;
        for (std::size_t i = 0; i < pieces; ++i)
            length += vertex_piece_length(list.vertices[i], list.vertices[(i + 1) % n]);
        return length;
    }
    resbuf* data = acdbEntGet(entity);
    double length = 0;
    if (kind == 1) {
        const resbuf* a = find_dxf_group(data, 10);
        const resbuf* b = find_dxf_group(data, 11);
        if (a && b)
            length = distance_3d(a->resval.rpoint, b->resval.rpoint);
    } else if (kind == 2) {
        const resbuf* r = find_dxf_group(data, 40);
        const resbuf* a0 = find_dxf_group(data, 50);
        const resbuf* a1 = find_dxf_group(data, 51);
        if (r && a0 && a1)
            length = r->resval.rreal * normal_sweep(a0->resval.rreal, a1->resval.rreal);
    }
    acutRelRb(data);
    return length;
}

bool entity_label_point(const ads_name entity, int kind, ads_point out)
{
    if (kind >= 5 && kind <= 7) {
        segment_list pieces;
        if (!add_entity_segments(pieces, entity))
            return false;
        copy_point(pieces.front().start, out);
        return true;
    }
    if (kind == 3 || kind == 4) {
        vertex_list list;
        if (read_polyline_vertices(list, entity) != 0 || list.vertices.empty())
            return false;
        out[0] = list.vertices[0].x, out[1] = list.vertices[0].y, out[2] = list.vertices[0].z;
        return true;
    }
    resbuf* data = acdbEntGet(entity);
    bool found = false;
    if (kind == 2) {
        const resbuf* c = find_dxf_group(data, 10);
        const resbuf* r = find_dxf_group(data, 40);
        const resbuf* a0 = find_dxf_group(data, 50);
        if ((found = c && r && a0)) {
            acutPolar(c->resval.rpoint, a0->resval.rreal, r->resval.rreal, out);
            to_space(data, out);
        }
    } else if (kind == 1) {
        const resbuf* p = find_dxf_group(data, 10);
        if ((found = p != nullptr))
            copy_point(p->resval.rpoint, out);
    }
    acutRelRb(data);
    return found;
}

} // namespace kanplug
