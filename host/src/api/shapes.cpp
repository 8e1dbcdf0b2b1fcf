// Entity outlines as segments, arcs and points, read from the records.
#include "api/shapes.h"

#include "api/geom.h"
#include "api/text.h"
#include "kanhost/text_box.h"
#include "kanhost/ocs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace kanhost {

namespace {

struct Prim {
    enum Kind { Seg, Arc, Pt } k = Pt;
    double ax = 0, ay = 0, bx = 0, by = 0;
    double cx = 0, cy = 0, r = 0, start = 0, sweep = 0;
};

// 2D affine map of the plan: x' = a x + b y + e, y' = c x + d y + f.
struct Xf {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    bool identity = true;
    void apply(double& x, double& y) const
    {
        double nx = a * x + b * y + e, ny = c * x + d * y + f;
        x = nx, y = ny;
    }
    // True when circles stay circles: a turn, a uniform scale, a mirror.
    bool similar() const
    {
        const double tol = 1e-12 * (std::fabs(a) + std::fabs(b) + std::fabs(c) + std::fabs(d));
        return (std::fabs(a - d) <= tol && std::fabs(b + c) <= tol) || (std::fabs(a + d) <= tol && std::fabs(b - c) <= tol);
    }
};

// 3D affine map: p' = m p (the last column the move).
struct Xf3 {
    double m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    bool identity = true;
    Xf3 then(const Xf3& o) const  // first this, then o
    {
        Xf3 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j) {
                double v = j == 3 ? o.m[i][3] : 0;
                for (int k = 0; k < 3; ++k)
                    v += o.m[i][k] * m[k][j];
                r.m[i][j] = v;
            }
        r.identity = identity && o.identity;
        return r;
    }
    // The plan of the map for points of the plane at height z.
    Xf plan(double z = 0) const
    {
        Xf x;
        x.a = m[0][0], x.b = m[0][1], x.e = m[0][2] * z + m[0][3];
        x.c = m[1][0], x.d = m[1][1], x.f = m[1][2] * z + m[1][3];
        x.identity = identity;
        return x;
    }
};

Xf3 ocs_xf(const Ocs& o)
{
    Xf3 x;
    if (o.world)
        return x;
    for (int i = 0; i < 3; ++i)
        x.m[i][0] = o.ax[i], x.m[i][1] = o.ay[i], x.m[i][2] = o.az[i];
    x.identity = false;
    return x;
}

using Prims = std::vector<Prim>;

Prim seg(double ax, double ay, double bx, double by)
{
    Prim p;
    p.k = Prim::Seg;
    p.ax = ax, p.ay = ay, p.bx = bx, p.by = by;
    return p;
}
Prim pt(double x, double y)
{
    Prim p;
    p.k = Prim::Pt;
    p.ax = x, p.ay = y;
    return p;
}
Prim arc(double cx, double cy, double r, double start, double sweep)
{
    Prim p;
    p.k = Prim::Arc;
    p.cx = cx, p.cy = cy, p.r = r, p.start = start, p.sweep = sweep;
    return p;
}

const Tag* tag(const Tags& t, int code) { return find_tag(t, code); }
double real_of(const Tags& t, int code, double dflt)
{
    const Tag* g = tag(t, code);
    return g ? g->r[0] : dflt;
}
std::int64_t int_of(const Tags& t, int code, std::int64_t dflt)
{
    const Tag* g = tag(t, code);
    return g ? g->i : dflt;
}

void add_polyline(Prims& out, const std::vector<Vertex>& v, bool closed)
{
    size_t n = v.size();
    if (n == 1)
        out.push_back(pt(v[0].x, v[0].y));
    for (size_t i = 0; i + 1 < n || (closed && i < n && n > 1); ++i) {
        const Vertex& a = v[i];
        const Vertex& b = v[(i + 1) % n];
        if (a.bulge != 0) {
            BulgeArc ba = bulge_arc(a, b);
            if (ba.r > 0) {
                out.push_back(arc(ba.cx, ba.cy, ba.r, ba.start, ba.sweep));
                continue;
            }
        }
        out.push_back(seg(a.x, a.y, b.x, b.y));
    }
}

// A text's outline: the box its alignment puts it in (nothing for a text
// that shows nothing).
void text_box(Prims& out, const Tags& t, std::wstring_view type)
{
    TextLayout l;
    if (!text_layout(t, type, l))
        return;
    for (int k = 0; k < 4; ++k)
        out.push_back(seg(l.box[k][0], l.box[k][1], l.box[(k + 1) % 4][0], l.box[(k + 1) % 4][1]));
}

// Arcs through a general map become segments; picking needs no more. Only
// the prims from `from` on are mapped.
void transform(Prims& ps, const Xf& xf, std::size_t from = 0)
{
    if (xf.identity)
        return;
    thread_local Prims out;
    out.clear();
    const bool similar = xf.similar();
    const double scale = std::sqrt(std::fabs(xf.a * xf.d - xf.b * xf.c));
    const bool mirrored = xf.a * xf.d - xf.b * xf.c < 0;
    for (std::size_t i = from; i < ps.size(); ++i) {
        Prim p = ps[i];
        if (p.k == Prim::Arc && similar) {
            // A mirror runs the arc the other way round.
            double sx = p.cx + p.r * std::cos(p.start), sy = p.cy + p.r * std::sin(p.start);
            xf.apply(sx, sy);
            xf.apply(p.cx, p.cy);
            p.r *= scale;
            p.start = std::atan2(sy - p.cy, sx - p.cx);
            if (mirrored)
                p.sweep = -p.sweep;
            if (p.sweep < 0) {
                p.start += p.sweep;
                p.sweep = -p.sweep;
            }
            out.push_back(p);
            continue;
        }
        if (p.k == Prim::Arc) {
            int n = std::max(4, int(std::ceil(std::fabs(p.sweep) / (2 * M_PI) * 48)));
            double px = p.cx + p.r * std::cos(p.start), py = p.cy + p.r * std::sin(p.start);
            xf.apply(px, py);
            for (int i = 1; i <= n; ++i) {
                double a = p.start + p.sweep * i / n;
                double qx = p.cx + p.r * std::cos(a), qy = p.cy + p.r * std::sin(a);
                xf.apply(qx, qy);
                out.push_back(seg(px, py, qx, qy));
                px = qx, py = qy;
            }
            continue;
        }
        xf.apply(p.ax, p.ay);
        xf.apply(p.bx, p.by);
        out.push_back(p);
    }
    ps.resize(from);
    ps.insert(ps.end(), out.begin(), out.end());
}

// A block reference's map from its block's coordinates to those of the
// space it lies in: the base point moved to the insertion point, the x, y
// and z scales, the turn about the reference's normal and its object
// coordinates.
Xf3 insert_xf(AcDbDatabase& db, const Tags& t, AcDbObjectId& block)
{
    const Tag* name = tag(t, 2);
    block = name ? db.blockRecordId(name->s) : AcDbObjectId();
    double base[3] = {0, 0, 0};
    if (!block.isNull()) {
        // not opened: a pick asks this of every block reference
        AcGePoint3d o = db.blockOrigin(block);
        base[0] = o.x, base[1] = o.y, base[2] = o.z;
    }
    const Tag* ins = tag(t, 10);
    const double sx = real_of(t, 41, 1), sy = real_of(t, 42, 1), sz = real_of(t, 43, 1);
    const double rot = real_of(t, 50, 0) * M_PI / 180.0;
    const double cs = std::cos(rot), sn = std::sin(rot);
    Xf3 xf;
    const double l[3][3] = {{cs * sx, -sn * sy, 0}, {sn * sx, cs * sy, 0}, {0, 0, sz}};
    for (int i = 0; i < 3; ++i) {
        xf.m[i][3] = ins ? ins->r[i] : 0;
        for (int j = 0; j < 3; ++j) {
            xf.m[i][j] = l[i][j];
            xf.m[i][3] -= l[i][j] * base[j];
        }
    }
    xf.identity = false;
    return xf.then(ocs_xf(entity_ocs(L"INSERT", t)));
}

void shape_into(AcDbDatabase& db, AcDbObjectId id, int depth, Prims& out);

// The blocks being drawn out, from the outermost in: a block that inserts
// itself (at any depth) is not entered again.
thread_local std::vector<AcDbObjectId> open_blocks;

void block_shape(AcDbDatabase& db, AcDbObjectId block, int depth, Prims& out)
{
    if (block.isNull() || std::find(open_blocks.begin(), open_blocks.end(), block) != open_blocks.end())
        return;
    open_blocks.push_back(block);
    for (auto e : db.blockEntities(block)) {
        if (db.typeOf(e) == L"ATTDEF")
            continue;
        shape_into(db, e, depth + 1, out);
    }
    open_blocks.pop_back();
}

// Groups read per level of nesting, their room kept from entity to entity:
// a pick looks at every entity of the drawing.
struct ScratchTags {
    Tags own, sub;
};
ScratchTags& scratch(int depth)
{
    // one room a level, however deep: a level's groups stay where they are
    // while the levels inside it are read
    thread_local std::vector<std::unique_ptr<ScratchTags>> levels;
    while (levels.size() <= std::size_t(depth))
        levels.push_back(std::make_unique<ScratchTags>());
    return *levels[std::size_t(depth)];
}

// The groups an outline is made of, whatever the entity: the rest are not
// even read.
bool shape_group(int code)
{
    switch (code) {
    case 1: case 2: case 3: case 10: case 11: case 12: case 13: case 14: case 38: case 40: case 41: case 42: case 43:
    case 44: case 50: case 51: case 70: case 71: case 72: case 73: case 74: case 91: case 92: case 93: case 94: case 95: case 96: case 97:
    case 98: case 210: return true;
    default: return false;
    }
}

// Points of an ellipse (centre c, the plan of its major and minor axis
// ends m and n from the centre) from parameter p0 to p1 as segments.
void ellipse_pieces(Prims& out, double cx, double cy, double mx, double my, double nx, double ny, double p0,
                    double p1)
{
    const int n = ellipse_steps(p1 - p0);
    double px = 0, py = 0;
    for (int i = 0; i <= n; ++i) {
        const double a = p0 + (p1 - p0) * i / n;
        const double qx = cx + mx * std::cos(a) + nx * std::sin(a), qy = cy + my * std::cos(a) + ny * std::sin(a);
        if (i)
            out.push_back(seg(px, py, qx, qy));
        px = qx, py = qy;
    }
}

// A hatch's boundary loops as the file gives them: polylines with bulges,
// or edges (lines, arcs, elliptic arcs, splines by their control or fit
// points). A loop that does not read as its counts say ends the outline.
void hatch_shape(Prims& out, const Tags& t)
{
    std::size_t i = 0;
    const std::size_t n = t.size();
    auto take = [&](int code) -> const Tag* { return i < n && t[i].code == code ? &t[i++] : nullptr; };
    auto count = [&](int code) -> std::int64_t {
        const Tag* g = take(code);
        return g ? std::max<std::int64_t>(0, g->i) : -1;
    };
    while (i < n && t[i].code != 91)
        ++i;
    const std::int64_t loops = count(91);
    for (std::int64_t l = 0; l < loops; ++l) {
        while (i < n && t[i].code != 92 && t[i].code != 98)
            ++i;
        const Tag* flags = take(92);
        if (!flags)
            return;
        if (flags->i & 2) {
            take(72);
            take(73);
            const std::int64_t k = count(93);
            std::vector<Vertex> v;
            for (std::int64_t j = 0; j < k; ++j) {
                const Tag* p = take(10);
                if (!p)
                    return;
                const Tag* b = take(42);
                v.push_back({p->r[0], p->r[1], b ? b->r[0] : 0});
            }
            add_polyline(out, v, true);
            continue;
        }
        const std::int64_t edges = count(93);
        for (std::int64_t e = 0; e < edges; ++e) {
            const std::int64_t type = count(72);
            if (type == 1) {
                const Tag *a = take(10), *b = take(11);
                if (!a || !b)
                    return;
                out.push_back(seg(a->r[0], a->r[1], b->r[0], b->r[1]));
            } else if (type == 2 || type == 3) {
                const Tag* c = take(10);
                const Tag* m = type == 3 ? take(11) : nullptr;
                const Tag *r = take(40), *s0 = take(50), *s1 = take(51), *ccw = take(73);
                if (!c || !r || !s0 || !s1 || (type == 3 && !m))
                    return;
                // a clockwise edge keeps its angles mirrored
                double a0 = s0->r[0] * M_PI / 180, a1 = s1->r[0] * M_PI / 180;
                if (ccw && ccw->i == 0)
                    std::swap(a0, a1), a0 = -a0, a1 = -a1;
                while (a1 < a0)
                    a1 += 2 * M_PI;
                if (type == 2)
                    out.push_back(arc(c->r[0], c->r[1], r->r[0], a0, a1 - a0));
                else
                    ellipse_pieces(out, c->r[0], c->r[1], m->r[0], m->r[1], -m->r[1] * r->r[0], m->r[0] * r->r[0], a0,
                                   a1);
            } else if (type == 4) {
                take(94);
                take(73);
                const std::int64_t knots = count(95), controls = count(96);
                if (knots < 0 || controls < 0)
                    return;
                for (std::int64_t k = 0; k < knots; ++k)
                    take(40);
                std::vector<Vertex> v;
                for (std::int64_t k = 0; k < controls; ++k) {
                    const Tag* p = take(10);
                    if (!p)
                        return;
                    v.push_back({p->r[0], p->r[1], 0});
                    take(42);
                }
                const std::int64_t fits = std::max<std::int64_t>(0, count(97));
                std::vector<Vertex> fit;
                for (std::int64_t k = 0; k < fits; ++k)
                    if (const Tag* p = take(11))
                        fit.push_back({p->r[0], p->r[1], 0});
                take(12);
                take(13);
                add_polyline(out, fit.size() > 1 ? fit : v, false);
            } else {
                return;
            }
        }
    }
}

// The kinds an outline is made for, told apart once an entity.
enum class Shape { line, circle, arc, lwpolyline, polyline, insert, text, hatch, solid, ellipse, spline, dimension, other };

Shape shape_kind(std::wstring_view type)
{
    static const std::pair<std::wstring_view, Shape> kinds[] = {
        {L"LINE", Shape::line},        {L"CIRCLE", Shape::circle},     {L"ARC", Shape::arc},
        {L"LWPOLYLINE", Shape::lwpolyline}, {L"POLYLINE", Shape::polyline}, {L"INSERT", Shape::insert},
        {L"TEXT", Shape::text},        {L"MTEXT", Shape::text},        {L"ATTRIB", Shape::text},
        {L"ATTDEF", Shape::text},      {L"HATCH", Shape::hatch},       {L"SOLID", Shape::solid},
        {L"3DFACE", Shape::solid},     {L"TRACE", Shape::solid},       {L"ELLIPSE", Shape::ellipse},
        {L"SPLINE", Shape::spline},    {L"DIMENSION", Shape::dimension},
    };
    for (const auto& [name, kind] : kinds)
        if (name.size() == type.size() && name[0] == type[0] && name == type)
            return kind;
    return Shape::other;
}

// Those of a text's box.
bool text_group(int code) { return code == 210 || text_layout_group(code); }

// The outline from `from` on, drawn in the entity's object coordinates,
// moved into the coordinates of its space.
void to_space(Prims& out, std::wstring_view type, const Tags& t, std::size_t from)
{
    const Ocs o = entity_ocs(type, t);
    if (!o.world)
        transform(out, ocs_xf(o).plan(plane_height(t)), from);
}

// Appends the entity's outline to `out`.
void shape_into(AcDbDatabase& db, AcDbObjectId id, int depth, Prims& out)
{
    // Copies: a pick or a window looks at every entity once, and unpacking
    // them all for good would cost a large drawing its memory.
    Tags& t = scratch(depth).own;
    Tags& st = scratch(depth).sub;
    if (!db.copyTags(id, t, shape_group))
        return;
    const std::wstring_view type = db.typeOf(id);
    const Shape kind = shape_kind(type);
    const std::size_t from = out.size();
    if (kind == Shape::line) {
        const Tag *a = tag(t, 10), *b = tag(t, 11);
        if (a && b)
            out.push_back(seg(a->r[0], a->r[1], b->r[0], b->r[1]));
    } else if (kind == Shape::circle || kind == Shape::arc) {
        const Tag* c = tag(t, 10);
        if (c) {
            double r = real_of(t, 40, 0);
            double s = 0, sw = 2 * M_PI;
            if (kind == Shape::arc) {
                s = real_of(t, 50, 0) * M_PI / 180.0;
                double e = real_of(t, 51, 360) * M_PI / 180.0;
                sw = e - s;
                while (sw <= 0)
                    sw += 2 * M_PI;
                while (sw > 2 * M_PI)
                    sw -= 2 * M_PI;
            }
            out.push_back(arc(c->r[0], c->r[1], r, s, sw));
        }
    } else if (kind == Shape::lwpolyline) {
        std::vector<Vertex> v;
        for (const auto& g : t) {
            if (g.code == 10)
                v.push_back({g.r[0], g.r[1], 0});
            else if (g.code == 42 && !v.empty())
                v.back().bulge = g.r[0];
        }
        add_polyline(out, v, int_of(t, 70, 0) & 1);
    } else if (kind == Shape::polyline) {
        std::vector<Vertex> v;
        for (auto s : db.subEntities(id)) {
            if (db.typeOf(s) != L"VERTEX" || !db.copyTags(s, st, shape_group))
                continue;
            if (!outline_vertex(int(int_of(st, 70, 0))))
                continue;
            const Tag* p = find_tag(st, 10);
            if (p)
                v.push_back({p->r[0], p->r[1], real_of(st, 42, 0)});
        }
        add_polyline(out, v, int_of(t, 70, 0) & 1);
    } else if (kind == Shape::insert) {
        AcDbObjectId block;
        const Xf xf = insert_xf(db, t, block).plan();
        block_shape(db, block, depth, out);
        transform(out, xf, from);
        if (!block.isNull()) {
            // the insertion point, where the block's base point lands
            AcGePoint3d o = db.blockOrigin(block);
            double x = o.x, y = o.y;
            xf.apply(x, y);
            out.push_back(pt(x, y));
        } else if (const Tag* ins = tag(t, 10)) {
            out.push_back(pt(ins->r[0], ins->r[1]));
            to_space(out, type, t, out.size() - 1);
        }
        for (auto s : db.subEntities(id))
            if (db.typeOf(s) == L"ATTRIB" && db.copyTags(s, st, text_group)) {
                const std::size_t at = out.size();
                text_box(out, st, L"ATTRIB");
                to_space(out, L"ATTRIB", st, at);
            }
    } else if (kind == Shape::text) {
        text_box(out, t, type);
    } else if (kind == Shape::hatch) {
        hatch_shape(out, t);
    } else if (kind == Shape::solid) {
        std::vector<Vertex> v;
        for (int c = 10; c <= 13; ++c)
            if (const Tag* p = tag(t, c))
                v.push_back({p->r[0], p->r[1], 0});
        add_polyline(out, v, true);
    } else if (kind == Shape::ellipse) {
        const Tag *c = tag(t, 10), *m = tag(t, 11), *normal = tag(t, 210);
        if (c && m) {
            double ratio = real_of(t, 40, 1), p0 = real_of(t, 41, 0), p1 = real_of(t, 42, 2 * M_PI);
            if (p1 <= p0)
                p1 += 2 * M_PI;
            // drawn as seen from above, whatever plane it lies in
            const CurvePoint n = ellipse_minor_axis(m->r, normal ? normal->r : nullptr, ratio);
            ellipse_pieces(out, c->r[0], c->r[1], m->r[0], m->r[1], n.x, n.y, p0, p1);
        }
    } else if (kind == Shape::spline) {
        // the curve as the window draws it
        std::vector<Vertex> v;
        for (const CurvePoint& p : spline_points(spline_of_tags(t), 16))
            v.push_back({p.x, p.y, 0});
        add_polyline(out, v, false);
    } else if (kind == Shape::dimension) {
        const Tag *a = tag(t, 13), *b = tag(t, 14);
        if (a && b)
            out.push_back(seg(a->r[0], a->r[1], b->r[0], b->r[1]));
        for (int c : {10, 11})
            if (const Tag* p = tag(t, c))
                out.push_back(pt(p->r[0], p->r[1]));
    } else {
        std::vector<Vertex> v;
        for (const auto& g : t)
            if (g.code == 10)
                v.push_back({g.r[0], g.r[1], 0});
        add_polyline(out, v, false);
    }
    if (kind != Shape::insert)
        to_space(out, type, t, from);
}

Prims shape(AcDbDatabase& db, AcDbObjectId id, int depth)
{
    Prims out;
    shape_into(db, id, depth, out);
    return out;
}

double distance(const Prim& p, double x, double y)
{
    switch (p.k) {
    case Prim::Seg: return point_segment_distance(x, y, p.ax, p.ay, p.bx, p.by);
    case Prim::Arc: return point_arc_distance(x, y, p.cx, p.cy, p.r, p.start, p.sweep);
    case Prim::Pt: return std::hypot(x - p.ax, y - p.ay);
    }
    return std::numeric_limits<double>::infinity();
}

Extents extents(const Prims& ps)
{
    Extents e;
    for (const auto& p : ps) {
        switch (p.k) {
        case Prim::Seg:
            e.add(p.ax, p.ay);
            e.add(p.bx, p.by);
            break;
        case Prim::Pt: e.add(p.ax, p.ay); break;
        case Prim::Arc:
            e.add(p.cx + p.r * std::cos(p.start), p.cy + p.r * std::sin(p.start));
            e.add(p.cx + p.r * std::cos(p.start + p.sweep), p.cy + p.r * std::sin(p.start + p.sweep));
            for (int q = 0; q < 4; ++q)
                if (angle_on_arc(q * M_PI / 2, p.start, p.sweep))
                    e.add(p.cx + p.r * std::cos(q * M_PI / 2), p.cy + p.r * std::sin(q * M_PI / 2));
            break;
        }
    }
    return e;
}

double nearest(const Prims& ps, double x, double y)
{
    double best = std::numeric_limits<double>::infinity();
    for (const auto& p : ps)
        best = std::min(best, distance(p, x, y));
    return best;
}

struct Rect {
    double x0, y0, x1, y1;
    bool inside(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
    bool seg_touches(double ax, double ay, double bx, double by) const
    {
        if (inside(ax, ay) || inside(bx, by))
            return true;
        return segments_cross(ax, ay, bx, by, x0, y0, x1, y0) || segments_cross(ax, ay, bx, by, x1, y0, x1, y1) ||
               segments_cross(ax, ay, bx, by, x1, y1, x0, y1) || segments_cross(ax, ay, bx, by, x0, y1, x0, y0);
    }
};

bool touches(const Prim& p, const Rect& r)
{
    switch (p.k) {
    case Prim::Pt: return r.inside(p.ax, p.ay);
    case Prim::Seg: return r.seg_touches(p.ax, p.ay, p.bx, p.by);
    case Prim::Arc: {
        int n = 64;
        double px = p.cx + p.r * std::cos(p.start), py = p.cy + p.r * std::sin(p.start);
        for (int i = 1; i <= n; ++i) {
            double a = p.start + p.sweep * i / n;
            double qx = p.cx + p.r * std::cos(a), qy = p.cy + p.r * std::sin(a);
            if (r.seg_touches(px, py, qx, qy))
                return true;
            px = qx, py = qy;
        }
        return false;
    }
    }
    return false;
}

// The entity's extents as the database keeps them; `ps` holds its outline
// when it had to be made now, and is empty otherwise.
Extents kept_extents(AcDbDatabase& db, AcDbObjectId id, Prims& ps)
{
    ps.clear();
    return db.entityExtents(id, [&] {
        shape_into(db, id, 0, ps);
        return extents(ps);
    });
}

} // namespace

bool pick_at(AcDbDatabase& db, const double p[3], double box, AcDbObjectId& out)
{
    double best = std::numeric_limits<double>::infinity();
    Prims ps;
    // An outline within `box` of the point has its extents within `box` of
    // it in x and in y; the margin covers the rounding of either.
    const double margin = box + 1e-9 * (std::fabs(p[0]) + std::fabs(p[1]) + box);
    db.forEachModelSpaceEntity([&](AcDbObjectId id) {
        const Extents e = kept_extents(db, id, ps);
        if (!e.valid || p[0] < e.minx - margin || p[0] > e.maxx + margin || p[1] < e.miny - margin ||
            p[1] > e.maxy + margin)
            return true;
        if (ps.empty())
            shape_into(db, id, 0, ps);
        // later entities lie on top: they win a tie
        double d = nearest(ps, p[0], p[1]);
        if (d <= box && d <= best) {
            best = d;
            out = id;
        }
        return true;
    });
    return best <= box;
}

namespace {

// An infinite line (XLINE) or a half line (RAY) touches the rectangle: the
// part of it inside the rectangle (clipped slab by slab) is not empty. No
// window holds one.
bool endless_line_touches(const Tags& t, bool ray, const Rect& r)
{
    const Tag *p = tag(t, 10), *d = tag(t, 11);
    if (!p || !d)
        return false;
    double lo = ray ? 0 : -std::numeric_limits<double>::infinity(), hi = std::numeric_limits<double>::infinity();
    const double from[2] = {p->r[0], p->r[1]}, dir[2] = {d->r[0], d->r[1]};
    const double min[2] = {r.x0, r.y0}, max[2] = {r.x1, r.y1};
    for (int k = 0; k < 2; ++k) {
        if (dir[k] == 0) {
            if (from[k] < min[k] || from[k] > max[k])
                return false;
            continue;
        }
        double t0 = (min[k] - from[k]) / dir[k], t1 = (max[k] - from[k]) / dir[k];
        if (t0 > t1)
            std::swap(t0, t1);
        lo = std::max(lo, t0), hi = std::min(hi, t1);
    }
    return lo <= hi;
}

} // namespace

std::vector<AcDbObjectId> select_window(AcDbDatabase& db, const double a[3], const double b[3], bool crossing)
{
    Rect r{std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[0], b[0]), std::max(a[1], b[1])};
    std::vector<AcDbObjectId> out;
    Prims ps;
    for (auto id : db.modelSpaceEntities()) {
        const std::wstring_view type = db.typeOf(id);
        if (type == L"XLINE" || type == L"RAY") {
            const Tags* t = db.recordTags(id);
            if (crossing && t && endless_line_touches(*t, type == L"RAY", r))
                out.push_back(id);
            continue;
        }
        const Extents e = kept_extents(db, id, ps);
        if (!e.valid)
            continue;
        bool in = r.inside(e.minx, e.miny) && r.inside(e.maxx, e.maxy);
        if (!in && crossing) {
            if (e.maxx < r.x0 || e.minx > r.x1 || e.maxy < r.y0 || e.miny > r.y1)
                continue;
            if (ps.empty())
                shape_into(db, id, 0, ps);
            for (const auto& p : ps)
                if (touches(p, r)) {
                    in = true;
                    break;
                }
        }
        if (in)
            out.push_back(id);
    }
    return out;
}

Extents entity_extents(AcDbDatabase& db, AcDbObjectId id)
{
    Prims ps;
    return kept_extents(db, id, ps);
}

Extents drawing_extents(AcDbDatabase& db)
{
    Extents e;
    for (auto id : db.modelSpaceEntities())
        e.add(entity_extents(db, id));
    return e;
}

bool nested_pick(AcDbDatabase& db, const double p[3], double box, AcDbObjectId& ent, double m[4][4],
                 std::vector<AcDbObjectId>& containers)
{
    containers.clear();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] = i == j ? 1 : 0;
    AcDbObjectId top;
    if (!pick_at(db, p, box, top))
        return false;
    ent = top;
    if (db.objectType(top) != L"INSERT")
        return true;
    // an attribute of the reference is picked as itself
    double best_attr = std::numeric_limits<double>::infinity();
    AcDbObjectId attr;
    for (auto s : db.subEntities(top)) {
        const Tags* st = db.recordTags(s);
        if (!st || db.objectType(s) != L"ATTRIB")
            continue;
        Prims ps;
        text_box(ps, *st, L"ATTRIB");
        to_space(ps, L"ATTRIB", *st, 0);
        double d = nearest(ps, p[0], p[1]);
        if (d < best_attr) {
            best_attr = d;
            attr = s;
        }
    }
    Xf3 total;
    AcDbObjectId current = top;
    std::vector<AcDbObjectId> chain, entered;
    double best_inner = std::numeric_limits<double>::infinity();
    AcDbObjectId inner;
    Xf3 inner_xf;
    for (int depth = 0;; ++depth) {
        const Tags* t = db.recordTags(current);
        if (!t)
            break;
        AcDbObjectId block;
        const Xf3 xf = insert_xf(db, *t, block).then(total);
        // a block that inserts itself is entered once
        if (block.isNull() || std::find(entered.begin(), entered.end(), block) != entered.end())
            break;
        entered.push_back(block);
        chain.insert(chain.begin(), current);
        AcDbObjectId found;
        double fd = std::numeric_limits<double>::infinity();
        const Xf plan = xf.plan();
        for (auto e : db.blockEntities(block)) {
            if (db.objectType(e) == L"ATTDEF")
                continue;
            Prims ps = shape(db, e, depth + 1);
            transform(ps, plan);
            double d = nearest(ps, p[0], p[1]);
            if (d < fd) {
                fd = d;
                found = e;
            }
        }
        if (found.isNull())
            break;
        best_inner = fd;
        inner = found;
        inner_xf = xf;
        containers = chain;
        if (db.objectType(found) != L"INSERT")
            break;
        current = found;
        total = xf;
    }
    if (!attr.isNull() && best_attr <= box && best_attr <= best_inner) {
        ent = attr;
        containers.clear();
        return true;
    }
    if (inner.isNull())
        return true;
    ent = inner;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] = inner_xf.m[i][j];
    return true;
}

} // namespace kanhost
