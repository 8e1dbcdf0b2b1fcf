// Entity outlines as segments, arcs and points, read from the records.
#include "api/shapes.h"

#include "api/geom.h"
#include "api/text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kanhost {

namespace {

struct Prim {
    enum Kind { Seg, Arc, Pt } k = Pt;
    double ax = 0, ay = 0, bx = 0, by = 0;
    double cx = 0, cy = 0, r = 0, start = 0, sweep = 0;
};

// 2D affine map: x' = a x + b y + e, y' = c x + d y + f.
struct Xf {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    bool identity = true;
    void apply(double& x, double& y) const
    {
        double nx = a * x + b * y + e, ny = c * x + d * y + f;
        x = nx, y = ny;
    }
    Xf then(const Xf& o) const  // first this, then o
    {
        Xf r;
        r.a = o.a * a + o.b * c;
        r.b = o.a * b + o.b * d;
        r.c = o.c * a + o.d * c;
        r.d = o.c * b + o.d * d;
        r.e = o.a * e + o.b * f + o.e;
        r.f = o.c * e + o.d * f + o.f;
        r.identity = identity && o.identity;
        return r;
    }
};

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

void text_box(Prims& out, const Tags& t)
{
    const Tag* p = tag(t, 10);
    if (!p)
        return;
    double h = real_of(t, 40, 1.0);
    const Tag* s = tag(t, 1);
    double w = real_of(t, 41, 0);
    size_t len = s ? s->s.size() : 1;
    if (w <= 0 || tag(t, 0) == nullptr)
        w = std::max<double>(h * 0.6 * double(std::min<size_t>(len, 200)), h * 0.6);
    double x = p->r[0], y = p->r[1];
    out.push_back(seg(x, y, x + w, y));
    out.push_back(seg(x + w, y, x + w, y + h));
    out.push_back(seg(x + w, y + h, x, y + h));
    out.push_back(seg(x, y + h, x, y));
}

// Arcs through a general map become segments; picking needs no more. Only
// the prims from `from` on are mapped.
void transform(Prims& ps, const Xf& xf, std::size_t from = 0)
{
    if (xf.identity)
        return;
    thread_local Prims out;
    out.clear();
    for (std::size_t i = from; i < ps.size(); ++i) {
        Prim p = ps[i];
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

Xf insert_xf(AcDbDatabase& db, const Tags& t, AcDbObjectId& block)
{
    Xf xf;
    const Tag* name = tag(t, 2);
    block = name ? db.blockRecordId(name->s) : AcDbObjectId();
    double bx = 0, by = 0;
    if (!block.isNull()) {
        // not opened: a pick asks this of every block reference
        AcGePoint3d o = db.blockOrigin(block);
        bx = o.x, by = o.y;
    }
    const Tag* ins = tag(t, 10);
    double ix = ins ? ins->r[0] : 0, iy = ins ? ins->r[1] : 0;
    double sx = real_of(t, 41, 1), sy = real_of(t, 42, 1);
    double rot = real_of(t, 50, 0) * M_PI / 180.0;
    double cs = std::cos(rot), sn = std::sin(rot);
    xf.a = cs * sx, xf.b = -sn * sy, xf.c = sn * sx, xf.d = cs * sy;
    xf.e = ix - (xf.a * bx + xf.b * by);
    xf.f = iy - (xf.c * bx + xf.d * by);
    xf.identity = false;
    return xf;
}

void shape_into(AcDbDatabase& db, AcDbObjectId id, int depth, Prims& out);

void block_shape(AcDbDatabase& db, AcDbObjectId block, int depth, Prims& out)
{
    if (block.isNull() || depth > 8)
        return;
    for (auto e : db.blockEntities(block)) {
        if (db.typeOf(e) == L"ATTDEF")
            continue;
        shape_into(db, e, depth + 1, out);
    }
}

// Groups read per level of nesting, their room kept from entity to entity:
// a pick looks at every entity of the drawing.
struct ScratchTags {
    Tags own, sub;
};
ScratchTags& scratch(int depth)
{
    thread_local std::vector<ScratchTags> levels(16);
    return levels[std::size_t(std::min(depth, 15))];
}

// The groups an outline is made of, whatever the entity: the rest are not
// even read.
bool shape_group(int code)
{
    switch (code) {
    case 1: case 2: case 10: case 11: case 12: case 13: case 14: case 40: case 41: case 42: case 50: case 51:
    case 70: case 92: case 98: return true;
    default: return false;
    }
}

// The kinds an outline is made for, told apart once an entity.
enum class Shape { line, circle, arc, lwpolyline, polyline, insert, text, hatch, solid, ellipse, dimension, other };

Shape shape_kind(std::wstring_view type)
{
    static const std::pair<std::wstring_view, Shape> kinds[] = {
        {L"LINE", Shape::line},        {L"CIRCLE", Shape::circle},     {L"ARC", Shape::arc},
        {L"LWPOLYLINE", Shape::lwpolyline}, {L"POLYLINE", Shape::polyline}, {L"INSERT", Shape::insert},
        {L"TEXT", Shape::text},        {L"MTEXT", Shape::text},        {L"ATTRIB", Shape::text},
        {L"ATTDEF", Shape::text},      {L"HATCH", Shape::hatch},       {L"SOLID", Shape::solid},
        {L"3DFACE", Shape::solid},     {L"TRACE", Shape::solid},       {L"ELLIPSE", Shape::ellipse},
        {L"DIMENSION", Shape::dimension},
    };
    for (const auto& [name, kind] : kinds)
        if (name.size() == type.size() && name[0] == type[0] && name == type)
            return kind;
    return Shape::other;
}

// Those of a text's box.
bool text_group(int code) { return code == 1 || code == 10 || code == 40 || code == 41; }

// Appends the entity's outline to `out`.
void shape_into(AcDbDatabase& db, AcDbObjectId id, int depth, Prims& out)
{
    // Copies: a pick or a window looks at every entity once, and unpacking
    // them all for good would cost a large drawing its memory.
    Tags& t = scratch(depth).own;
    Tags& st = scratch(depth).sub;
    if (!db.copyTags(id, t, shape_group))
        return;
    const Shape kind = shape_kind(db.typeOf(id));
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
            const Tag* p = find_tag(st, 10);
            if (p)
                v.push_back({p->r[0], p->r[1], real_of(st, 42, 0)});
        }
        add_polyline(out, v, int_of(t, 70, 0) & 1);
    } else if (kind == Shape::insert) {
        AcDbObjectId block;
        Xf xf = insert_xf(db, t, block);
        const std::size_t from = out.size();
        block_shape(db, block, depth, out);
        transform(out, xf, from);
        const Tag* ins = tag(t, 10);
        if (ins)
            out.push_back(pt(ins->r[0], ins->r[1]));
        for (auto s : db.subEntities(id))
            if (db.typeOf(s) == L"ATTRIB" && db.copyTags(s, st, text_group))
                text_box(out, st);
    } else if (kind == Shape::text) {
        text_box(out, t);
    } else if (kind == Shape::hatch) {
        std::vector<Vertex> loop;
        bool first10 = true;
        auto flush = [&] {
            if (loop.size() > 1)
                add_polyline(out, loop, true);
            loop.clear();
        };
        for (const auto& g : t) {
            if (g.code == 98)
                break;
            if (g.code == 92)
                flush();
            if (g.code == 10) {
                if (first10) {
                    first10 = false;  // the elevation point
                    continue;
                }
                loop.push_back({g.r[0], g.r[1], 0});
            } else if (g.code == 42 && !loop.empty()) {
                loop.back().bulge = g.r[0];
            }
        }
        flush();
    } else if (kind == Shape::solid) {
        std::vector<Vertex> v;
        for (int c = 10; c <= 13; ++c)
            if (const Tag* p = tag(t, c))
                v.push_back({p->r[0], p->r[1], 0});
        add_polyline(out, v, true);
    } else if (kind == Shape::ellipse) {
        const Tag *c = tag(t, 10), *m = tag(t, 11);
        if (c && m) {
            double ratio = real_of(t, 40, 1), p0 = real_of(t, 41, 0), p1 = real_of(t, 42, 2 * M_PI);
            if (p1 <= p0)
                p1 += 2 * M_PI;
            double mx = m->r[0], my = m->r[1];
            double nx = -my * ratio, ny = mx * ratio;
            int n = 64;
            double px = 0, py = 0;
            for (int i = 0; i <= n; ++i) {
                double a = p0 + (p1 - p0) * i / n;
                double qx = c->r[0] + mx * std::cos(a) + nx * std::sin(a);
                double qy = c->r[1] + my * std::cos(a) + ny * std::sin(a);
                if (i)
                    out.push_back(seg(px, py, qx, qy));
                px = qx, py = qy;
            }
        }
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

std::vector<AcDbObjectId> select_window(AcDbDatabase& db, const double a[3], const double b[3], bool crossing)
{
    Rect r{std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[0], b[0]), std::max(a[1], b[1])};
    std::vector<AcDbObjectId> out;
    Prims ps;
    for (auto id : db.modelSpaceEntities()) {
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
        text_box(ps, *st);
        double d = nearest(ps, p[0], p[1]);
        if (d < best_attr) {
            best_attr = d;
            attr = s;
        }
    }
    Xf total;
    AcDbObjectId current = top;
    std::vector<AcDbObjectId> chain;
    double best_inner = std::numeric_limits<double>::infinity();
    AcDbObjectId inner;
    Xf inner_xf;
    for (int depth = 0; depth < 8; ++depth) {
        const Tags* t = db.recordTags(current);
        if (!t)
            break;
        AcDbObjectId block;
        Xf xf = insert_xf(db, *t, block).then(total);
        chain.insert(chain.begin(), current);
        AcDbObjectId found;
        double fd = std::numeric_limits<double>::infinity();
        for (auto e : db.blockEntities(block)) {
            if (db.objectType(e) == L"ATTDEF")
                continue;
            Prims ps = shape(db, e, depth + 1);
            transform(ps, xf);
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
    m[0][0] = inner_xf.a, m[0][1] = inner_xf.b, m[0][3] = inner_xf.e;
    m[1][0] = inner_xf.c, m[1][1] = inner_xf.d, m[1][3] = inner_xf.f;
    return true;
}

} // namespace kanhost
