/*
 * Reads each model-space entity of the drawing into an Item whose runs of points, fills, texts and
 * snap primitives sit in one shared DrawList, and keeps a grid index over the items' boxes for
 * views. A Builder works one entity at a time and descends into blocks through insert_block, with
 * a Context that carries the combined map, the inherited colour and the layer. Its out and list
 * pointers must be set first, as build does, because every geometry helper appends there. rebuild
 * reads everything; refresh reads again only new, revived or changed items and moves the rest into
 * fresh lists in item order. Both end with index, which query depends on.
 */
#include "scene.h"

#include "kanhost/geom.h"
#include "kanhost/ocs.h"
#include "kanhost/text_box.h"

#include "winport/cp1250.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <string>
#include <unordered_map>

namespace kanwin {

namespace {

constexpr double kPi = 3.14159265358979323846;

using kanhost::Tag;
using kanhost::Tags;

// Lookups that fall back to a default when the tag is missing: real_of takes the tag's first real,
// int_of its integer, text_of its string (empty when absent).
const Tag* tag(const Tags& t, int code) { return kanhost::find_tag(t, code); }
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
std::wstring text_of(const Tags& t, int code)
{
    const Tag* g = tag(t, code);
    return g ? g->s : std::wstring();
}
// Upper-cases each wide character, so layer and block names compare without regard to case; every
// name used as a map key in this file goes through it.
std::wstring folded(std::wstring s)
{
    for (auto& c : s)
        c = wchar_t(std::towupper(wint_t(c)));
    return s;
}

// 2D affine map: x' = a x + b y + e, y' = c x + d y + f.
struct Xf {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    P2 operator()(double x, double y) const { return {a * x + b * y + e, c * x + d * y + f}; }
    // Composition: the result applies this map first and o after it, as o(this(p)). For example,
    // this a translation with e = 1 and o a scale with a = 2 give r.a = 2 and r.e = 2, so x = 3
    // goes to 8.
    Xf then(const Xf& o) const
    {
        Xf r;
        r.a = o.a * a + o.b * c, r.b = o.a * b + o.b * d;
        r.c = o.c * a + o.d * c, r.d = o.c * b + o.d * d;
        r.e = o.a * e + o.b * f + o.e, r.f = o.c * e + o.d * f + o.f;
        return r;
    }
    // The square root of the absolute determinant: the factor by which lengths grow when the map
    // scales alike in every direction, used for radii, text heights and hatch spacing.
    double scale() const { return std::sqrt(std::fabs(a * d - b * c)); }
    // True when the linear part is a rotation with a uniform scale (a equal to d and b equal to
    // minus c, within a relative 1e-9), the maps under which a circle stays a circle of radius r
    // times scale().
    bool similar() const { return std::fabs(a - d) < 1e-9 * (std::fabs(a) + 1) && std::fabs(b + c) < 1e-9 * (std::fabs(b) + 1); }
    // The angle the map turns the x axis through, in radians.
    double angle() const { return std::atan2(c, a); }
};

// The plan of a planar entity's object coordinates (its plane at the
// height of its elevation) in those of the space it lies in.
Xf ocs_of(std::wstring_view type, const Tags& t)
{
    Xf x;
    const kanhost::Ocs o = kanhost::entity_ocs(type, t);
    if (o.world)
        return x;
    // With an object plane, the map's columns are the plane's x and y axes taken in x and y, and
    // the offset is the plane's z axis times its height, which moves the plane's origin along that
    // axis.
    const double z = kanhost::plane_height(t);
    x.a = o.ax[0], x.b = o.ay[0], x.e = o.az[0] * z;
    x.c = o.ax[1], x.d = o.ay[1], x.f = o.az[1] * z;
    return x;
}

// A layer as drawing needs it: its colour, and whether its entities are left out.
struct LayerInfo {
    Rgb colour;
    bool hidden = false;
};

// A block's entities in order and its base point, read once per block record and cached in blocks
// by slot.
struct BlockInfo {
    std::vector<AcDbObjectId> entities;
    double bx = 0, by = 0;
};

// What one entity is drawn with: inherited colour (BYBLOCK) and layer
// (entities on layer "0" inside a block take the reference's).
struct Context {
    Xf xf;
    Rgb block_colour{255, 255, 255};
    std::wstring block_layer;  // folded
};

// Holds state across entities: the layer table read at construction, the block cache, and the
// targets out (the item whose box grows) and list (where runs, fills, texts and snaps go), which
// build sets before each entity. used, when set, collects the slot of every block record that a
// lookup finds.
struct Builder {
    AcDbDatabase& db;
    std::unordered_map<std::wstring, LayerInfo> layers;
    std::unordered_map<std::int64_t, BlockInfo> blocks;
    Item* out = nullptr;
    DrawList* list = nullptr;
    std::set<std::int64_t>* used = nullptr;

    // Records are read as copies: one read from the file stays packed in the
    // database, as it is while the host works without the window.
    explicit Builder(AcDbDatabase& d) : db(d)
    {
        Tags copy;
        const Tags* t = &copy;
        for (auto id : db.tableRecords(L"LAYER")) {
            if (!db.copyTags(id, copy) || db.isErased(id))
                continue;
            LayerInfo li;
            // A negative colour index marks the layer hidden, as does bit 1 of tag 70. The colour
            // comes from the index's absolute value and is replaced by tag 420's packed RGB when
            // present, e.g. 0xFF8000 gives 255, 128, 0.
            std::int64_t ci = int_of(*t, 62, 7);
            li.hidden = ci < 0 || (int_of(*t, 70, 0) & 1);
            li.colour = index_colour(int(std::llabs(ci)));
            if (const Tag* tc = tag(*t, 420))
                li.colour = {std::uint8_t((tc->i >> 16) & 255), std::uint8_t((tc->i >> 8) & 255), std::uint8_t(tc->i & 255)};
            // A later record with the same folded name replaces an earlier one.
            layers[folded(text_of(*t, 2))] = li;
        }
    }

    // Block records by folded name, read in one walk of the table: a drawing
    // of many measurements holds as many blocks.
    std::unordered_map<std::wstring, AcDbObjectId> block_names;
    bool block_names_read = false;

    const BlockInfo* block(const std::wstring& name)
    {
        // The name table is filled on the first lookup only, so a drawing that never references a
        // block never walks it.
        if (!block_names_read) {
            block_names_read = true;
            Tags t;
            for (auto id : db.tableRecords(L"BLOCK_RECORD"))
                if (db.copyTags(id, t))
                    block_names.emplace(folded(text_of(t, 2)), id);
        }
        auto named = block_names.find(folded(name));
        if (named == block_names.end())
            return nullptr;
        AcDbObjectId rec = named->second;
        // Every lookup that finds a record notes its slot in used, whether it is cached or not.
        if (used)
            used->insert(rec.slot());
        // Entities and base are read once per record. The pointer returned stays valid as more
        // blocks are cached, because unordered_map keeps references to its elements valid through
        // insertions.
        auto it = blocks.find(rec.slot());
        if (it != blocks.end())
            return &it->second;
        BlockInfo bi;
        bi.entities = db.blockEntities(rec);
        const AcGePoint3d o = db.blockOrigin(rec);
        bi.bx = o.x, bi.by = o.y;
        return &blocks.emplace(rec.slot(), std::move(bi)).first->second;
    }

    // The layer that an entity is drawn on, and whether it shows.
    bool layer_of(const Tags& t, const Context& ctx, std::wstring& layer) const
    {
        layer = folded(text_of(t, 8));
        // Entities on layer 0, or with no layer, inside a block take the reference's layer from
        // the context. A layer that is missing from the table shows.
        if ((layer == L"0" || layer.empty()) && !ctx.block_layer.empty())
            layer = ctx.block_layer;
        auto it = layers.find(layer);
        return it == layers.end() || !it->second.hidden;
    }

    // Tag 420's packed RGB wins; otherwise the index in tag 62 is used, 256 when absent. Zero
    // takes the block colour from the context. 256, a negative index or one over 256 take the
    // layer's colour, or index 7 when the layer is unknown. Any other index goes through
    // index_colour.
    Rgb colour_of(const Tags& t, const Context& ctx, const std::wstring& layer) const
    {
        if (const Tag* tc = tag(t, 420))
            return {std::uint8_t((tc->i >> 16) & 255), std::uint8_t((tc->i >> 8) & 255), std::uint8_t(tc->i & 255)};
        std::int64_t ci = int_of(t, 62, 256);
        if (ci == 0)
            return ctx.block_colour;
        if (ci == 256 || ci < 0 || ci > 256) {
            auto it = layers.find(layer);
            return it == layers.end() ? index_colour(7) : it->second.colour;
        }
        return index_colour(int(ci));
    }

    void add_point_box(double x, double y) { out->box.add(x, y); }

    // A run of points; with bulges (one per point), its arcs too.
    void add_path(const std::vector<P2>& pts, Rgb c, bool closed, const std::vector<double>* bulges = nullptr)
    {
        // Appends the points, and the bulges when given, at the ends of the shared lists, so first
        // and first_bulge are offsets that hold only in this DrawList. bulges must hold one value
        // per point, the same count that move_over copies later.
        DrawList::Run r;
        r.first = std::uint32_t(list->pts.size());
        r.count = std::uint32_t(pts.size());
        r.colour = c;
        r.closed = closed;
        list->pts.append(pts.data(), pts.size());
        if (bulges) {
            r.first_bulge = std::uint32_t(list->bulges.size());
            list->bulges.append(bulges->data(), bulges->size());
        }
        list->runs.push_back(r);
        // the box takes in the arcs' points as well as the ends
        std::vector<P2> all;
        const std::vector<P2>* box_pts = &pts;
        // The run is expanded by run_points only to measure its box; the list keeps the compact
        // form with bulges.
        if (bulges) {
            list->run_points(r, all);
            box_pts = &all;
        }
        for (const auto& p : *box_pts)
            add_point_box(p.x, p.y);
    }

    void snap_seg(P2 a, P2 b) { list->snaps.push_back(SnapPrim::seg(a, b)); }
    void snap_point(P2 a) { list->snaps.push_back(SnapPrim::point(a)); }

    // An arc in entity coordinates (radians), drawn through the map; its
    // snap geometry stays an arc while the map keeps circles round.
    void arc_points(std::vector<P2>& pts, const Xf& xf, double cx, double cy, double r, double start, double sweep,
                    bool first)
    {
        // One piece per 5 degrees of sweep (pi/36), at least two. A quarter turn gives 18 pieces
        // and 19 points, or 18 points when first is false, because the caller already holds the
        // start point.
        int n = std::max(2, int(std::ceil(std::fabs(sweep) / (kPi / 36))));
        for (int i = first ? 0 : 1; i <= n; ++i) {
            double a = start + sweep * i / n;
            pts.push_back(xf(cx + r * std::cos(a), cy + r * std::sin(a)));
        }
    }
    void snap_arc(const Xf& xf, double cx, double cy, double r, double start, double sweep)
    {
        // Under a similar map the snap stays one arc: the centre is mapped, the radius times
        // scale, and the start turned by the map's rotation. Otherwise the arc is sampled as
        // arc_points does it and snapped as its chords.
        if (xf.similar()) {
            P2 c = xf(cx, cy);
            bool mirrored = xf.a * xf.d - xf.b * xf.c < 0;
            double rot = std::atan2(xf.c, xf.a);
            if (mirrored) {
                // a mirror turns the sweep round
                P2 s0 = xf(cx + r * std::cos(start), cy + r * std::sin(start));
                list->snaps.push_back(SnapPrim::arc(c, r * xf.scale(), std::atan2(s0.y - c.y, s0.x - c.x), -sweep));
            } else {
                list->snaps.push_back(SnapPrim::arc(c, r * xf.scale(), start + rot, sweep));
            }
            return;
        }
        std::vector<P2> pts;
        arc_points(pts, xf, cx, cy, r, start, sweep, true);
        for (size_t i = 1; i < pts.size(); ++i)
            snap_seg(pts[i - 1], pts[i]);
    }

    // A vertex with the start and end widths of the segment it begins.
    struct Vtx : kanhost::Vertex {
        double w0 = 0, w1 = 0;
        Vtx(double x_, double y_, double bulge_, double w0_, double w1_) : kanhost::Vertex{x_, y_, bulge_}, w0(w0_), w1(w1_) {}
    };

    // A polyline with bulges and widths: the centre line (and its snaps),
    // and a fill where it has a width.
    void polyline(const std::vector<Vtx>& v, bool closed, const Xf& xf, Rgb c)
    {
        size_t n = v.size();
        if (n == 0)
            return;
        // A single vertex becomes a run of that point twice, which the renderer's Pen draws as a
        // small cross, plus a snap point.
        if (n == 1) {
            P2 p = xf(v[0].x, v[0].y);
            add_path({p, p}, c, false);
            snap_point(p);
            return;
        }
        // Where the map keeps circles round (and unmirrored) the arcs stay
        // bulges; elsewhere they are drawn as points.
        const bool round = xf.similar();
        // pts and bulges grow together: during the loop bulges holds one entry per segment begun,
        // which is one fewer than pts.
        std::vector<P2> pts;
        std::vector<double> bulges;
        pts.push_back(xf(v[0].x, v[0].y));
        bool wide = false, bulged = false;
        size_t segs = closed ? n : n - 1;
        for (size_t i = 0; i < segs; ++i) {
            const Vtx& a = v[i];
            const Vtx& b = v[(i + 1) % n];
            // Any segment with a start or end width sets wide, which sends the whole polyline to
            // wide_fill.
            wide = wide || a.w0 > 0 || a.w1 > 0;
            P2 from = pts.back();
            if (a.bulge != 0) {
                kanhost::BulgeArc arc = bulge_arc(a, b);
                // A bulge whose arc has no positive radius falls through to a straight segment.
                if (arc.r > 0) {
                    snap_arc(xf, arc.cx, arc.cy, arc.r, arc.start, arc.sweep);
                    if (round) {
                        bulges.push_back(a.bulge);
                        pts.push_back(xf(b.x, b.y));
                        bulged = true;
                    } else {
                        // A sampled arc: the zeros padded in keep bulges one behind pts, so each
                        // sampled chord is drawn straight.
                        arc_points(pts, xf, arc.cx, arc.cy, arc.r, arc.start, arc.sweep, false);
                        bulges.resize(pts.size() - 1, 0.0);
                    }
                    continue;
                }
            }
            P2 q = xf(b.x, b.y);
            snap_seg(from, q);
            bulges.push_back(0);
            pts.push_back(q);
        }
        // A closed polyline's last point is its first again. It is dropped, and the bulge left at
        // the end belongs to the closing segment.
        if (closed && pts.size() > 1)
            pts.pop_back();
        // For an open polyline this adds a zero for the last point: 3 points with 2 bulges become
        // 3 and 3.
        bulges.resize(pts.size(), 0.0);
        if (wide)
            wide_fill(v, closed, xf, c);
        // Bulges are passed only when some arc was kept whole; otherwise the run is plain points.
        add_path(pts, c, closed, bulged ? &bulges : nullptr);
    }

    // A circle or an arc (radians) in entity coordinates: while the map
    // keeps circles round (and unmirrored), its ends (and middle past a half
    // turn) with their bulges, else its points.
    void arc_path(const Xf& xf, double cx, double cy, double r, double start, double sweep, bool circle, Rgb c)
    {
        // A map that is not similar, or a radius that is not positive (zero or NaN), is sampled
        // into points; a circle drops its repeated end.
        if (!xf.similar() || !(r > 0)) {
            std::vector<P2> pts;
            arc_points(pts, xf, cx, cy, r, start, sweep, true);
            if (circle)
                pts.pop_back();
            add_path(pts, c, circle);
            return;
        }
        // A circle, or a sweep past a half turn, is split in two, and each piece's bulge is
        // tan(piece/4): a full circle gives two half turns with bulge tan(pi/4) = 1. Every point
        // carries its piece's bulge. An open arc's last point gets 0, while a circle's second
        // bulge leads back to its first point.
        const int pieces = circle || std::fabs(sweep) > kPi ? 2 : 1;
        const double piece = sweep / pieces, bulge = std::tan(piece / 4);
        std::vector<P2> pts;
        for (int k = 0; k <= pieces; ++k) {
            const double a = start + piece * k;
            pts.push_back(xf(cx + r * std::cos(a), cy + r * std::sin(a)));
        }
        if (circle)
            pts.pop_back();
        std::vector<double> bulges(pts.size(), bulge);
        if (!circle)
            bulges.back() = 0;
        add_path(pts, c, circle, &bulges);
    }

    // Wide segments as quadrilaterals (arcs in pieces), one fill each.
    void wide_fill(const std::vector<Vtx>& v, bool closed, const Xf& xf, Rgb c)
    {
        // Works in entity coordinates and maps each quad's corners at the end. Each segment's
        // centre path (sampled through the identity map when it bulges) is cut into pieces whose
        // widths vary linearly from w0 to w1; half the width goes to each side along the normal. A
        // straight segment from width 2 to 0 gives half widths 1 and 0: a quad whose end corners
        // meet.
        size_t n = v.size();
        size_t segs = closed ? n : n - 1;
        Fill f;
        f.colour = c;
        for (size_t i = 0; i < segs; ++i) {
            const Vtx& a = v[i];
            const Vtx& b = v[(i + 1) % n];
            if (a.w0 <= 0 && a.w1 <= 0)
                continue;
            std::vector<P2> centre;
            centre.push_back({a.x, a.y});
            kanhost::BulgeArc arc = bulge_arc(a, b);
            if (arc.r > 0) {
                Xf id;
                arc_points(centre, id, arc.cx, arc.cy, arc.r, arc.start, arc.sweep, false);
            } else {
                centre.push_back({b.x, b.y});
            }
            for (size_t k = 0; k + 1 < centre.size(); ++k) {
                double t0 = double(k) / double(centre.size() - 1), t1 = double(k + 1) / double(centre.size() - 1);
                double w0 = (a.w0 + (a.w1 - a.w0) * t0) / 2, w1 = (a.w0 + (a.w1 - a.w0) * t1) / 2;
                P2 p = centre[k], q = centre[k + 1];
                double dx = q.x - p.x, dy = q.y - p.y, len = std::hypot(dx, dy);
                // A piece of zero length has no normal and is skipped.
                if (len <= 0)
                    continue;
                double nx = -dy / len, ny = dx / len;
                f.rings.push_back({xf(p.x + nx * w0, p.y + ny * w0), xf(q.x + nx * w1, q.y + ny * w1),
                                   xf(q.x - nx * w1, q.y - ny * w1), xf(p.x - nx * w0, p.y - ny * w0)});
            }
        }
        // All quads of the polyline go in one Fill with the polyline's colour, and no Fill is
        // added when no segment has a width.
        if (!f.rings.empty())
            list->fills.push_back(std::move(f));
    }

    void text(const Tags& t, const std::wstring& type, const Xf& xf, Rgb c)
    {
        // Lays the text out with the host and stores one Text per non-empty line, its UTF-8 bytes
        // appended to the shared chars.
        kanhost::TextLayout l;
        if (!kanhost::text_layout(t, type, l))
            return;
        const double ca = std::cos(l.angle), sa = std::sin(l.angle);
        const double sc = xf.scale();
        for (const auto& line : l.lines) {
            if (line.text.empty())
                continue;
            // each line held at its alignment point, where the drawing
            // measures it again with the font it is drawn in
            Text tx;
            tx.at = xf(line.x, line.y);
            tx.height = l.height * sc;
            // The direction comes from mapping a unit step along the text's angle, so a rotated or
            // mirrored map turns the stroke with it.
            const P2 dirp = xf(line.x + ca, line.y + sa);
            const double turned = std::atan2(dirp.y - tx.at.y, dirp.x - tx.at.x);
            tx.cos = float(std::cos(turned)), tx.sin = float(std::sin(turned));
            tx.width_factor = float(l.width_factor);
            tx.length = float(0.6 * tx.height * l.width_factor * double(line.text.size()));
            tx.align = float(l.align);
            const std::string utf8 = winport::wide_to_utf8(line.text);
            tx.first = std::uint32_t(list->chars.size());
            tx.size = std::uint32_t(utf8.size());
            list->chars.append(utf8.data(), utf8.size());
            tx.colour = c;
            list->texts.push_back(tx);
        }
        // the box for the index and picking in the view
        for (const auto& corner : l.box) {
            const P2 p = xf(corner[0], corner[1]);
            add_point_box(p.x, p.y);
        }
    }

    // Reads the tags in order up to the first 98. 91 opens the boundary loops, 92 starts each new
    // loop and 78 closes them; inside them each 10 adds a vertex and 42 sets the bulge of the last
    // one. 53 starts a pattern family (in degrees), 43 and 44 set its base, and 45 and 46 its
    // offset.
    void hatch(const Tags& t, const Xf& xf, Rgb c)
    {
        std::vector<std::vector<P2>> rings;
        std::vector<Vtx> loop;
        bool first10 = true, in_loops = false;
        // Turns the gathered loop into a ring of mapped points with arcs sampled, wrapping from
        // the last vertex back to the first; the repeated first point is then removed. A loop of
        // fewer than two vertices is dropped.
        auto flush = [&] {
            if (loop.size() > 1) {
                std::vector<P2> ring;
                ring.push_back(xf(loop[0].x, loop[0].y));
                for (size_t i = 0; i < loop.size(); ++i) {
                    const Vtx& a = loop[i];
                    const Vtx& b = loop[(i + 1) % loop.size()];
                    if (a.bulge != 0) {
                        kanhost::BulgeArc arc = bulge_arc(a, b);
                        if (arc.r > 0) {
                            arc_points(ring, xf, arc.cx, arc.cy, arc.r, arc.start, arc.sweep, false);
                            continue;
                        }
                    }
                    ring.push_back(xf(b.x, b.y));
                }
                ring.pop_back();
                rings.push_back(std::move(ring));
            }
            loop.clear();
        };
        std::vector<std::pair<double, P2>> lines;  // angle, base; offsets follow
        std::vector<P2> offsets;
        for (size_t i = 0; i < t.size(); ++i) {
            const Tag& g = t[i];
            if (g.code == 98)
                break;
            if (g.code == 91)
                in_loops = true;
            if (g.code == 78) {
                flush();
                in_loops = false;
            }
            if (in_loops && g.code == 92)
                flush();
            if (g.code == 10 && in_loops) {
                // The first 10 tag seen, wherever it is, is not a vertex: inside the loops it is
                // skipped, and before them it only clears the flag.
                if (first10) {
                    first10 = false;
                    continue;
                }
                loop.push_back({g.r[0], g.r[1], 0, 0, 0});
            } else if (g.code == 10) {
                first10 = false;
            } else if (g.code == 42 && in_loops && !loop.empty()) {
                loop.back().bulge = g.r[0];
            } else if (g.code == 53) {
                lines.push_back({g.r[0] * kPi / 180, {0, 0}});
                offsets.push_back({0, 0});
            } else if (g.code == 43 && !lines.empty()) {
                lines.back().second.x = g.r[0];
            } else if (g.code == 44 && !lines.empty()) {
                lines.back().second.y = g.r[0];
            } else if (g.code == 45 && !offsets.empty()) {
                offsets.back().x = g.r[0];
            } else if (g.code == 46 && !offsets.empty()) {
                offsets.back().y = g.r[0];
            }
        }
        flush();
        if (rings.empty())
            return;
        // The boundary is boxed and snapped as chords whether it is filled or patterned.
        for (const auto& r : rings) {
            for (const auto& p : r)
                add_point_box(p.x, p.y);
            for (size_t i = 0; i < r.size(); ++i)
                snap_seg(r[i], r[(i + 1) % r.size()]);
        }
        // Bit 1 of tag 70 gives one even-odd fill of all rings. Otherwise each pattern family is
        // cut to the rings, and the boundaries are drawn as closed runs.
        if (int_of(t, 70, 0) & 1) {
            Fill f;
            f.rings = rings;
            f.colour = c;
            list->fills.push_back(std::move(f));
            return;
        }
        for (size_t k = 0; k < lines.size(); ++k)
            pattern_lines(rings, lines[k].first, lines[k].second, offsets[k], xf, c);
        for (auto& r : rings)
            add_path(r, c, true);
    }

    // One family of pattern lines clipped to the rings (even-odd): each
    // line of the family is cut where it crosses the boundary.
    void pattern_lines(const std::vector<std::vector<P2>>& rings, double angle, P2 base, P2 offset, const Xf& xf,
                       Rgb c)
    {
        // Works in mapped coordinates, with u along the line direction and v across it, both
        // measured from the mapped base.
        P2 b = xf(base.x, base.y);
        double ca = std::cos(angle), sa = std::sin(angle);
        // across the lines: the offset's component normal to the direction
        double step = -offset.x * sa + offset.y * ca;
        // The spacing is scaled by the map's size; a step of zero or NaN draws nothing.
        step *= xf.scale();
        if (!(std::fabs(step) > 0))
            return;
        step = std::fabs(step);
        double vmin = 1e300, vmax = -1e300;
        for (const auto& r : rings)
            for (const auto& p : r) {
                double v = -(p.x - b.x) * sa + (p.y - b.y) * ca;
                vmin = std::min(vmin, v), vmax = std::max(vmax, v);
            }
        // A family that would need more than 20000 lines across the rings' span is skipped.
        if ((vmax - vmin) / step > 20000)
            return;
        std::vector<double> cuts;
        // Lines start at the multiple of step at or below vmin. Example: a 10 by 10 square at the
        // origin, angle 0, base 0 and offset (0, 3) give step 3 and lines at v = 0, 3, 6 and 9.
        // Each crosses the left and right edges at u = 0 and 10, giving four segments from x = 0
        // to 10.
        for (double v = std::floor(vmin / step) * step; v <= vmax; v += step) {
            cuts.clear();
            for (const auto& r : rings)
                for (size_t i = 0; i < r.size(); ++i) {
                    const P2& p = r[i];
                    const P2& q = r[(i + 1) % r.size()];
                    double vp = -(p.x - b.x) * sa + (p.y - b.y) * ca, vq = -(q.x - b.x) * sa + (q.y - b.y) * ca;
                    // An edge counts when its ends lie on opposite sides, one at or below v and
                    // one above. This half-open test counts a vertex lying on the line once.
                    if ((vp <= v) == (vq <= v))
                        continue;
                    double s = (v - vp) / (vq - vp);
                    double x = p.x + (q.x - p.x) * s, y = p.y + (q.y - p.y) * s;
                    cuts.push_back((x - b.x) * ca + (y - b.y) * sa);
                }
            std::sort(cuts.begin(), cuts.end());
            // Sorted crossings paired in order give the inside stretches under the even-odd rule;
            // an odd one left over is dropped.
            for (size_t i = 0; i + 1 < cuts.size(); i += 2) {
                P2 p{b.x + cuts[i] * ca - v * sa, b.y + cuts[i] * sa + v * ca};
                P2 q{b.x + cuts[i + 1] * ca - v * sa, b.y + cuts[i + 1] * sa + v * ca};
                add_path({p, q}, c, false);
            }
        }
    }

    // Mapped by the context's map alone, with no object plane. Fewer than two points draw nothing,
    // and bit 1 of tag 70 closes the run.
    void spline(const Tags& t, const Xf& xf, Rgb c)
    {
        // the host's own curve of the spline, which picking and measuring see
        std::vector<P2> pts;
        for (const kanhost::CurvePoint& p : kanhost::spline_points(kanhost::spline_of_tags(t), 16))
            pts.push_back(xf(p.x, p.y));
        if (pts.size() < 2)
            return;
        for (size_t i = 1; i < pts.size(); ++i)
            snap_seg(pts[i - 1], pts[i]);
        add_path(std::move(pts), c, (int_of(t, 70, 0) & 1) != 0);
    }

    // The blocks being drawn, from the outermost in: a block that inserts
    // itself (at any depth) is not entered again.
    std::vector<const BlockInfo*> open_blocks;

    void insert_block(const std::wstring& name, const Xf& xf, const Context& ctx, Rgb colour, const std::wstring& layer)
    {
        // Finding the same BlockInfo pointer in open_blocks means the block contains itself,
        // directly or deeper, so it is drawn no further.
        const BlockInfo* bi = block(name);
        if (!bi || std::find(open_blocks.begin(), open_blocks.end(), bi) != open_blocks.end())
            return;
        // The inner context replaces the outer one: the reference's own colour and layer become
        // what BYBLOCK colours and layer 0 inherit.
        Context inner;
        inner.xf = xf;
        inner.block_colour = colour;
        inner.block_layer = layer;
        std::vector<AcDbObjectId> ents = bi->entities;  // the cache may grow while drawing
        open_blocks.push_back(bi);
        for (auto e : ents)
            entity(e, inner);
        open_blocks.pop_back();
    }

    // Draws one entity under the context's map, adding to out's box and to the list. It is skipped
    // when its tags can't be copied, when tag 60 is 1, for ATTDEF, and on a hidden layer. xf puts
    // the object plane under the context's map. LINE, 3DFACE, ELLIPSE, SPLINE, POINT and a
    // dimension's snaps use ctx.xf directly.
    void entity(AcDbObjectId id, const Context& ctx)
    {
        Tags t;
        if (!db.copyTags(id, t))
            return;
        if (int_of(t, 60, 0) == 1)
            return;
        std::wstring type = db.objectType(id);
        if (type == L"ATTDEF")
            return;
        std::wstring layer;
        if (!layer_of(t, ctx, layer))
            return;
        Rgb c = colour_of(t, ctx, layer);
        Xf xf = ocs_of(type, t).then(ctx.xf);
        if (type == L"LINE") {
            const Tag *a = tag(t, 10), *b = tag(t, 11);
            if (a && b) {
                P2 p = ctx.xf(a->r[0], a->r[1]), q = ctx.xf(b->r[0], b->r[1]);
                snap_seg(p, q);
                add_path({p, q}, c, false);
            }
        } else if (type == L"CIRCLE" || type == L"ARC") {
            const Tag* ct = tag(t, 10);
            if (!ct)
                return;
            double r = real_of(t, 40, 0);
            double s = 0, sw = 2 * kPi;
            if (type == L"ARC") {
                s = real_of(t, 50, 0) * kPi / 180;
                double e = real_of(t, 51, 360) * kPi / 180;
                // Degrees in the file, radians here. The sweep is brought into (0, 2 pi]: 350 to
                // 10 gives -340 degrees, then 20; equal start and end give a full turn.
                sw = e - s;
                while (sw <= 0)
                    sw += 2 * kPi;
                while (sw > 2 * kPi)
                    sw -= 2 * kPi;
            }
            snap_arc(xf, ct->r[0], ct->r[1], r, s, sw);
            arc_path(xf, ct->r[0], ct->r[1], r, s, sw, type == L"CIRCLE", c);
        } else if (type == L"LWPOLYLINE") {
            std::vector<Vtx> v;
            // Tag 43 is the default width of every vertex, replaced for a vertex by 40 and 41 when
            // they follow its 10.
            double cw = real_of(t, 43, 0);
            for (const auto& g : t) {
                if (g.code == 10)
                    v.push_back({g.r[0], g.r[1], 0, cw, cw});
                else if (g.code == 42 && !v.empty())
                    v.back().bulge = g.r[0];
                else if (g.code == 40 && !v.empty())
                    v.back().w0 = g.r[0];
                else if (g.code == 41 && !v.empty())
                    v.back().w1 = g.r[0];
            }
            polyline(v, int_of(t, 70, 0) & 1, xf, c);
        } else if (type == L"POLYLINE") {
            std::vector<Vtx> v;
            double w0 = real_of(t, 40, 0), w1 = real_of(t, 41, 0);
            Tags st;
            // Vertices come from sub-entities. Those whose tag 70 flags fail outline_vertex are
            // left out, and a missing width falls back to the polyline's 40 and 41.
            for (auto s : db.subEntities(id)) {
                if (db.typeOf(s) != L"VERTEX" || !db.copyTags(s, st))
                    continue;
                if (!kanhost::outline_vertex(int(int_of(st, 70, 0))))
                    continue;
                const Tag* p = tag(st, 10);
                if (p)
                    v.push_back({p->r[0], p->r[1], real_of(st, 42, 0), real_of(st, 40, w0), real_of(st, 41, w1)});
            }
            polyline(v, int_of(t, 70, 0) & 1, xf, c);
        } else if (type == L"INSERT") {
            const Tag* ins = tag(t, 10);
            const BlockInfo* bi = block(text_of(t, 2));
            double ix = ins ? ins->r[0] : 0, iy = ins ? ins->r[1] : 0;
            double sx = real_of(t, 41, 1), sy = real_of(t, 42, 1);
            double rot = real_of(t, 50, 0) * kPi / 180;
            // Rotation times scale, with the offset chosen so that the block's base lands on the
            // insertion point. Base (1, 0), point (5, 5), scale 2 and no rotation give e = 3 and f
            // = 5, so the base maps to (5, 5).
            Xf m;
            double cs = std::cos(rot), sn = std::sin(rot);
            m.a = cs * sx, m.b = -sn * sy, m.c = sn * sx, m.d = cs * sy;
            double bx = bi ? bi->bx : 0, by = bi ? bi->by : 0;
            m.e = ix - (m.a * bx + m.b * by);
            m.f = iy - (m.c * bx + m.d * by);
            // the insertion point and rotation are in the reference's own plane
            Xf total = m.then(ocs_of(type, t)).then(ctx.xf);
            // block() is asked for the same name twice; the second lookup hits the cache.
            insert_block(text_of(t, 2), total, ctx, c, layer);
            // The insertion point itself is snapped and boxed through xf, the object plane under
            // the context's map.
            P2 at = xf(ix, iy);
            snap_point(at);
            add_point_box(at.x, at.y);
            Tags st;
            for (auto s : db.subEntities(id)) {
                if (db.typeOf(s) != L"ATTRIB" || !db.copyTags(s, st))
                    continue;
                // Attributes with bit 1 of tag 70 set, or with tag 60 equal to 1, are skipped. The
                // rest are drawn as texts in the reference's own context, not inside the block.
                if ((int_of(st, 70, 0) & 1) || int_of(st, 60, 0) == 1)
                    continue;
                std::wstring alayer;
                if (!layer_of(st, ctx, alayer))
                    continue;
                text(st, L"ATTRIB", ocs_of(L"ATTRIB", st).then(ctx.xf), colour_of(st, ctx, alayer));
            }
        } else if (type == L"DIMENSION") {
            // A dimension's picture is its block, drawn under the context's map with no map of its
            // own; its points from tags 13, 14 and 10 become snap points.
            insert_block(text_of(t, 2), ctx.xf, ctx, c, layer);
            for (int code : {13, 14, 10})
                if (const Tag* p = tag(t, code))
                    snap_point(ctx.xf(p->r[0], p->r[1]));
        } else if (type == L"TEXT" || type == L"MTEXT" || type == L"ATTRIB") {
            text(t, type, xf, c);
        } else if (type == L"HATCH") {
            hatch(t, xf, c);
        } else if (type == L"SOLID" || type == L"TRACE" || type == L"3DFACE") {
            std::vector<P2> q;
            for (int code = 10; code <= 13; ++code)
                if (const Tag* p = tag(t, code))
                    q.push_back(type == L"3DFACE" ? ctx.xf(p->r[0], p->r[1]) : xf(p->r[0], p->r[1]));
            // Four corners are reordered so that they go round; three stay a triangle. 3DFACE is
            // outlined with the context's map, while the others are filled through the object
            // plane.
            if (q.size() == 4 && type != L"3DFACE")
                std::swap(q[2], q[3]);  // the file's order is a zigzag
            for (const auto& p : q)
                add_point_box(p.x, p.y);
            for (size_t i = 0; i < q.size(); ++i)
                snap_seg(q[i], q[(i + 1) % q.size()]);
            if (type == L"3DFACE") {
                add_path(q, c, true);
            } else {
                Fill f;
                f.rings.push_back(q);
                f.colour = c;
                list->fills.push_back(std::move(f));
            }
        } else if (type == L"ELLIPSE") {
            const Tag *ct = tag(t, 10), *mj = tag(t, 11);
            if (!ct || !mj)
                return;
            // Parameters run from 41 to 42 and default to a full turn; an end at or before the
            // start gains a turn.
            double ratio = real_of(t, 40, 1), p0 = real_of(t, 41, 0), p1 = real_of(t, 42, 2 * kPi);
            if (p1 <= p0)
                p1 += 2 * kPi;
            double mx = mj->r[0], my = mj->r[1];
            const Tag* normal = tag(t, 210);
            const kanhost::CurvePoint minor = kanhost::ellipse_minor_axis(mj->r, normal ? normal->r : nullptr, ratio);
            double nx = minor.x, ny = minor.y;
            // as the host picks it, so that a pick on the line drawn finds it
            int n = kanhost::ellipse_steps(p1 - p0);
            std::vector<P2> pts;
            for (int i = 0; i <= n; ++i) {
                double a = p0 + (p1 - p0) * i / n;
                pts.push_back(ctx.xf(ct->r[0] + mx * std::cos(a) + nx * std::sin(a),
                                     ct->r[1] + my * std::cos(a) + ny * std::sin(a)));
            }
            for (size_t i = 1; i < pts.size(); ++i)
                snap_seg(pts[i - 1], pts[i]);
            // An arc primitive at the mapped centre, with radius, start and sweep all zero.
            list->snaps.push_back(SnapPrim::arc(ctx.xf(ct->r[0], ct->r[1]), 0, 0, 0));
            // Drawn as an open run, even for a full ellipse, whose last point repeats its first.
            add_path(pts, c, false);
        } else if (type == L"SPLINE") {
            spline(t, ctx.xf, c);
        } else if (type == L"POINT") {
            if (const Tag* p = tag(t, 10)) {
                P2 q = ctx.xf(p->r[0], p->r[1]);
                snap_point(q);
                // Two equal points, which the renderer's Pen draws as a small cross.
                add_path({q, q}, c, false);
            }
        }
    }
};

} // namespace

// 0 to 9 come from the table, 250 to 255 are greys, 10 to 249 are computed as hue, saturation and
// value, and anything else takes the table's entry 7. Example 15: hue 0, k = 5, value 0.6,
// saturation 0.5; then c = 0.3, x = 0 and m = 0.3, giving 153, 77, 77.
Rgb index_colour(int i)
{
    static const Rgb basic[10] = {{0, 0, 0},       {255, 0, 0},   {255, 255, 0},   {0, 255, 0},   {0, 255, 255},
                                  {0, 0, 255},     {255, 0, 255}, {255, 255, 255}, {128, 128, 128}, {192, 192, 192}};
    if (i >= 0 && i < 10)
        return basic[i];
    if (i >= 250 && i <= 255) {
        static const std::uint8_t grey[6] = {51, 91, 132, 173, 214, 255};
        std::uint8_t g = grey[i - 250];
        return {g, g, g};
    }
    // Only negative values and values over 255 reach here.
    if (i < 10 || i > 249)
        return basic[7];
    // 24 hues of 15 degrees, five shades each, full and half saturation
    double hue = double((i / 10) - 1) * 15.0;
    int k = i % 10;
    static const double value[5] = {1.0, 0.8, 0.6, 0.5, 0.3};
    double v = value[k / 2];
    double s = (k % 2) ? 0.5 : 1.0;
    double c = v * s, h = hue / 60.0, x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1)), m = v - c;
    double r = 0, g = 0, b = 0;
    if (h < 1) r = c, g = x;
    else if (h < 2) r = x, g = c;
    else if (h < 3) g = c, b = x;
    else if (h < 4) g = x, b = c;
    else if (h < 5) r = x, b = c;
    else r = c, b = x;
    return {std::uint8_t(std::lround((r + m) * 255)), std::uint8_t(std::lround((g + m) * 255)),
            std::uint8_t(std::lround((b + m) * 255))};
}

// Expands a run into its points, sampling arcs where it has bulges, and appends them to out.
void DrawList::run_points(const Run& r, std::vector<P2>& out) const
{
    for_each_point(pts.data() + r.first, r.first_bulge == kNoBulges ? nullptr : bulges.data() + r.first_bulge,
                   r.count, r.closed, [&](const P2& q) { out.push_back(q); });
}

namespace {

// The dot colour of an item: that of its first line, fill or text.
void take_dot(Item& it, const DrawList& l)
{
    // When the item drew nothing there is no dot, and the renderer then leaves a dot-sized item
    // blank.
    const Rgb* dot = it.runs ? &l.runs[it.first_run].colour
                     : it.fills ? &l.fills[it.first_fill].colour
                     : it.texts ? &l.texts[it.first_text].colour : nullptr;
    it.has_dot = dot != nullptr;
    if (dot)
        it.dot = *dot;
}

// An item's geometry read again from the drawing, at the ends of the lists.
void build(Builder& b, DrawList& l, Item& it)
{
    // Counts are the differences in list sizes around one entity call, so an item's geometry is
    // one contiguous stretch of each list. The default Context is the identity map with no block
    // layer.
    it.box = Box();
    it.alive = true;
    it.first_run = std::uint32_t(l.runs.size());
    it.first_text = std::uint32_t(l.texts.size());
    it.first_snap = std::uint32_t(l.snaps.size());
    it.first_fill = std::uint32_t(l.fills.size());
    b.out = &it;
    b.list = &l;
    b.entity(it.id, Context());
    it.runs = std::uint32_t(l.runs.size()) - it.first_run;
    it.texts = std::uint32_t(l.texts.size()) - it.first_text;
    it.snaps = std::uint32_t(l.snaps.size()) - it.first_snap;
    it.fills = std::uint32_t(l.fills.size()) - it.first_fill;
    take_dot(it, l);
}

// An item's geometry as it was, moved from the old lists to the ends of the new.
void move_over(DrawList& from, DrawList& to, Item& it)
{
    // Each run's points and bulges, and each text's characters, are copied and re-based to the new
    // offsets; a run with bulges has exactly count of them. Fills are moved, leaving from's
    // entries empty, so from must be thrown away afterwards, as refresh does.
    const std::uint32_t first_run = std::uint32_t(to.runs.size());
    for (std::uint32_t k = 0; k < it.runs; ++k) {
        DrawList::Run r = from.runs[it.first_run + k];
        const std::uint32_t first = std::uint32_t(to.pts.size());
        to.pts.append(from.pts.data() + r.first, r.count);
        if (r.first_bulge != DrawList::kNoBulges) {
            const std::uint32_t first_bulge = std::uint32_t(to.bulges.size());
            to.bulges.append(from.bulges.data() + r.first_bulge, r.count);
            r.first_bulge = first_bulge;
        }
        r.first = first;
        to.runs.push_back(r);
    }
    it.first_run = first_run;
    const std::uint32_t first_text = std::uint32_t(to.texts.size());
    for (std::uint32_t k = 0; k < it.texts; ++k) {
        Text t = from.texts[it.first_text + k];
        const std::uint32_t first = std::uint32_t(to.chars.size());
        to.chars.append(from.chars.data() + t.first, t.size);
        t.first = first;
        to.texts.push_back(t);
    }
    it.first_text = first_text;
    const std::uint32_t first_snap = std::uint32_t(to.snaps.size());
    to.snaps.append(from.snaps.data() + it.first_snap, it.snaps);
    it.first_snap = first_snap;
    const std::uint32_t first_fill = std::uint32_t(to.fills.size());
    for (std::uint32_t k = 0; k < it.fills; ++k)
        to.fills.push_back(std::move(from.fills[it.first_fill + k]));
    it.first_fill = first_fill;
}

void forget(Item& it)
{
    // Zero counts mean a dead item adds nothing to a picture or to a later move_over. Its box
    // stays, but index and query skip dead items.
    it.alive = false;
    it.runs = it.texts = it.snaps = it.fills = 0;
    it.has_dot = false;
}

// The lists grow by doubling while the drawing is read (in place): give
// back what they hold spare.
void fit(DrawList& l)
{
    l.runs.shrink_to_fit();
    l.pts.shrink_to_fit();
    l.bulges.shrink_to_fit();
    l.texts.shrink_to_fit();
    l.chars.shrink_to_fit();
    l.snaps.shrink_to_fit();
    l.fills.shrink_to_fit();
}

} // namespace

void Scene::rebuild(AcDbDatabase& db)
{
    // Items are laid out in model-space order, so an item's index is its position there. by_slot_
    // is sized to the largest slot, and used_blocks_ is refilled with every block record reached.
    items_.clear();
    by_slot_.clear();
    list_ = DrawList();
    // The serial is kept so that refresh can tell when incremental reading is not enough.
    serial_ = db.serial();
    order_ = db.modelSpaceEntities();
    items_.reserve(order_.size());
    std::int64_t last_slot = -1;
    for (auto id : order_)
        last_slot = std::max(last_slot, id.slot());
    by_slot_.assign(std::size_t(last_slot + 1), kNone);
    used_blocks_.clear();
    Builder b(db);
    b.used = &used_blocks_;
    for (auto id : order_) {
        items_.emplace_back();
        Item& it = items_.back();
        it.id = id;
        build(b, list_, it);
        set_index(id, std::uint32_t(items_.size() - 1));
    }
    fit(list_);
    items_.shrink_to_fit();
    index();
}

bool Scene::refresh(AcDbDatabase& db, const std::set<AcDbObjectId>& changed, bool full)
{
    // A full request or a different serial means a complete rebuild.
    if (full || db.serial() != serial_) {
        rebuild(db);
        return true;
    }
    std::vector<AcDbObjectId> now = db.modelSpaceEntities();
    // the items to read again: new, brought back or changed
    std::vector<bool> redo(items_.size(), false);
    bool any = false;
    // When the entity list changed, unknown ids are appended as new items, so item order may stop
    // matching order_. Items that came back are read again, and live ones no longer present are
    // forgotten.
    if (now != order_) {
        std::set<std::int64_t> present;
        for (auto id : now) {
            present.insert(id.slot());
            const std::uint32_t known = index_of(id);
            if (known == kNone) {
                items_.emplace_back();
                items_.back().id = id;
                redo.push_back(true);
                set_index(id, std::uint32_t(items_.size() - 1));
            } else if (!items_[known].alive) {
                redo[known] = true;
            }
        }
        for (auto& it : items_)
            if (it.alive && !present.count(it.id.slot()))
                forget(it);
        order_ = std::move(now);
        any = true;
    }
    // A changed id is read again only when it is known and alive; new and forgotten items are
    // handled above.
    for (auto id : changed) {
        const std::uint32_t f = index_of(id);
        if (f == kNone || !items_[f].alive)
            continue;
        redo[f] = true;
        any = true;
    }
    // Returns false, leaving the lists as they are, when nothing needs reading.
    if (!any)
        return false;
    // The lists laid out again in the items' order, so that an item read
    // again leaves nothing of its old geometry behind.
    DrawList next;
    Builder b(db);
    b.used = &used_blocks_;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        Item& it = items_[i];
        if (redo[i])
            build(b, next, it);
        else if (it.alive)
            move_over(list_, next, it);
    }
    list_ = std::move(next);
    fit(list_);
    index();
    return true;
}

const Item* Scene::item(AcDbObjectId id) const
{
    const std::uint32_t i = index_of(id);
    return i == kNone ? nullptr : &items_[i];
}

// A slot outside by_slot_, or one holding another id, gives kNone, so a slot now used by a
// different object does not match.
std::uint32_t Scene::index_of(AcDbObjectId id) const
{
    const std::int64_t s = id.slot();
    if (s < 0 || std::size_t(s) >= by_slot_.size())
        return kNone;
    const std::uint32_t i = by_slot_[std::size_t(s)];
    return i != kNone && items_[i].id == id ? i : kNone;
}

void Scene::set_index(AcDbObjectId id, std::uint32_t i)
{
    const std::size_t s = std::size_t(id.slot());
    // Grows by at least half again: 100 slots and slot 120 give 150.
    if (s >= by_slot_.size())
        by_slot_.resize(std::max(s + 1, by_slot_.size() + by_slot_.size() / 2), kNone);
    by_slot_[s] = i;
}

Box Scene::extents() const
{
    Box b;
    for (const auto& it : items_)
        if (it.alive)
            b.add(it.box);
    return b;
}

void Scene::index()
{
    // Builds a uniform grid over the live extents with sqrt(n)/2 cells a side, clamped to 1..256,
    // so 10000 items give 50 by 50. Items covering more than 64 cells go to big_ instead. Cell c's
    // items are stored from cell_first_[c] up to cell_first_[c+1] in cell_items_. stamp_ gets one
    // entry per item, which query needs.
    grid_box_ = extents();
    cell_first_.clear();
    cell_items_.clear();
    big_.clear();
    stamp_.assign(items_.size(), 0);
    stamp_now_ = 0;
    if (!grid_box_.valid) {
        gw_ = gh_ = 0;
        return;
    }
    int side = int(std::clamp(std::sqrt(double(items_.size())) / 2, 1.0, 256.0));
    gw_ = gh_ = side;
    const double w = std::max(grid_box_.maxx - grid_box_.minx, 1e-9);
    const double h = std::max(grid_box_.maxy - grid_box_.miny, 1e-9);
    // Each cell's items one after another: counted in a first walk, placed
    // in a second.
    cell_first_.assign(std::size_t(gw_) * gh_ + 1, 0);
    auto each_cell = [&](auto&& f) {
        for (std::uint32_t i = 0; i < items_.size(); ++i) {
            const Item& it = items_[i];
            if (!it.alive || !it.box.valid)
                continue;
            // Box edges are mapped to cell columns and rows and clamped, so that the maximum edge
            // lands in the last cell.
            int cx0 = std::clamp(int((it.box.minx - grid_box_.minx) / w * gw_), 0, gw_ - 1);
            int cx1 = std::clamp(int((it.box.maxx - grid_box_.minx) / w * gw_), 0, gw_ - 1);
            int cy0 = std::clamp(int((it.box.miny - grid_box_.miny) / h * gh_), 0, gh_ - 1);
            int cy1 = std::clamp(int((it.box.maxy - grid_box_.miny) / h * gh_), 0, gh_ - 1);
            if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > 64) {
                f(i, -1);
                continue;
            }
            for (int y = cy0; y <= cy1; ++y)
                for (int x = cx0; x <= cx1; ++x)
                    f(i, y * gw_ + x);
        }
    };
    each_cell([&](std::uint32_t, int cell) {
        if (cell >= 0)
            ++cell_first_[std::size_t(cell) + 1];
    });
    // Prefix sums turn counts into starts. The second walk fills each cell from its start in index
    // order, so each cell stays sorted.
    for (std::size_t c = 1; c < cell_first_.size(); ++c)
        cell_first_[c] += cell_first_[c - 1];
    cell_items_.resize(cell_first_.back());
    std::vector<std::uint32_t> at(cell_first_.begin(), cell_first_.end() - 1);
    each_cell([&](std::uint32_t i, int cell) {
        if (cell < 0)
            big_.push_back(i);
        else
            cell_items_[at[std::size_t(cell)]++] = i;
    });
}

void Scene::query(const Box& b, std::vector<std::uint32_t>& out) const
{
    out.clear();
    // Nothing is returned when there is no grid or the box is invalid.
    if (!grid_box_.valid || !b.valid || gw_ == 0)
        return;
    // Each query gets a new stamp, so an item in several cells is taken once; when the counter
    // wraps to zero every stamp is cleared.
    if (++stamp_now_ == 0) {
        std::fill(stamp_.begin(), stamp_.end(), 0);
        stamp_now_ = 1;
    }
    auto take = [&](std::uint32_t i) {
        if (stamp_[i] == stamp_now_)
            return;
        stamp_[i] = stamp_now_;
        const Item& it = items_[i];
        if (it.alive && it.box.touches(b))
            out.push_back(i);
    };
    // Items come out in index order, without using the grid or the stamps.
    if (b.minx <= grid_box_.minx && b.maxx >= grid_box_.maxx && b.miny <= grid_box_.miny && b.maxy >= grid_box_.maxy) {
        // the whole drawing in view
        for (std::uint32_t i = 0; i < items_.size(); ++i)
            if (items_[i].alive && items_[i].box.valid)
                out.push_back(i);
        return;
    }
    // Big items are tested on every query, even one whose box lies outside the grid.
    for (auto i : big_)
        take(i);
    double w = std::max(grid_box_.maxx - grid_box_.minx, 1e-9), h = std::max(grid_box_.maxy - grid_box_.miny, 1e-9);
    if (b.maxx < grid_box_.minx || b.minx > grid_box_.maxx || b.maxy < grid_box_.miny || b.miny > grid_box_.maxy)
        return;
    int cx0 = std::clamp(int((b.minx - grid_box_.minx) / w * gw_), 0, gw_ - 1);
    int cx1 = std::clamp(int((b.maxx - grid_box_.minx) / w * gw_), 0, gw_ - 1);
    int cy0 = std::clamp(int((b.miny - grid_box_.miny) / h * gh_), 0, gh_ - 1);
    int cy1 = std::clamp(int((b.maxy - grid_box_.miny) / h * gh_), 0, gh_ - 1);
    for (int y = cy0; y <= cy1; ++y)
        for (int x = cx0; x <= cx1; ++x)
            for (std::uint32_t k = cell_first_[std::size_t(y) * gw_ + x]; k < cell_first_[std::size_t(y) * gw_ + x + 1]; ++k)
                take(cell_items_[k]);
    // keep the drawing order: later entities lie on top
    std::sort(out.begin(), out.end());
}

} // namespace kanwin
