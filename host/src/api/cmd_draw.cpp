// Drawing commands: PLINE, LINE, COPY, OFFSET, BLOCK, ERASE, SELECT.
#include "api/commands.h"

#include "api/text.h"

#include <algorithm>
#include <cmath>

namespace kanhost {

// ---- entity helpers ---------------------------------------------------------------

std::vector<Vertex> polyline_vertices(AcDbDatabase& db, AcDbObjectId id, bool& closed, bool& ok)
{
    // Reads the vertices of a LWPOLYLINE or POLYLINE as x, y and bulge, dropping any z. `ok` turns
    // true only for those two kinds. Any other kind, a missing record or a mesh leaves `ok` false.
    std::vector<Vertex> v;
    ok = false;
    closed = false;
    const Tags* t = db.recordTags(id);
    if (!t)
        return v;
    std::wstring type = db.objectType(id);
    if (type == L"LWPOLYLINE") {
        for (const auto& g : *t) {
            // A 42 follows its vertex's 10, so it belongs to the vertex just pushed and bends the
            // segment that leaves it. A 42 before any 10 is ignored.
            if (g.code == 10)
                v.push_back({g.r[0], g.r[1], 0});
            else if (g.code == 42 && !v.empty())
                v.back().bulge = g.r[0];
            else if (g.code == 70)
                closed = (g.i & 1) != 0;
        }
        ok = true;
    } else if (type == L"POLYLINE") {
        // `closed` is read before the mesh test, so a mesh still reports its closed bit while
        // returning no vertices and `ok` false.
        if (const Tag* f = find_tag(*t, 70)) {
            closed = (f->i & 1) != 0;
            if (f->i & (16 | 64))
                return v;  // meshes have no outline
        }
        // Only VERTEX sub-entities count; any other kind among them is skipped.
        for (auto s : db.subEntities(id)) {
            if (db.objectType(s) != L"VERTEX")
                continue;
            const Tags* st = db.recordTags(s);
            const Tag* p = st ? find_tag(*st, 10) : nullptr;
            const Tag* b = st ? find_tag(*st, 42) : nullptr;
            const Tag* f = st ? find_tag(*st, 70) : nullptr;
            if (f && (f->i & 16))
                continue;  // spline frame points
            if (p)
                v.push_back({p->r[0], p->r[1], b ? b->r[0] : 0});
        }
        ok = true;
    }
    return v;
}

namespace {

// Uses CLAYER when it names an existing LAYER record; an empty value or an unknown layer falls
// back to "0".
std::wstring current_layer(Cmd& c)
{
    std::wstring l = text_var(L"CLAYER");
    if (l.empty() || c.db->tableRecord(L"LAYER", l).isNull())
        l = L"0";
    return l;
}

// Builds a new LWPOLYLINE from plain vertices. It has no normal or elevation, so it lies in the
// world's XY plane.
Tags lwpolyline_tags(const std::wstring& layer, const std::vector<Vertex>& v, bool closed)
{
    Tags t;
    t.push_back(Tag::text(0, L"LWPOLYLINE"));
    t.push_back(Tag::text(8, layer));
    t.push_back(Tag::integer(90, std::int64_t(v.size())));
    t.push_back(Tag::integer(70, closed ? 1 : 0));
    for (const auto& x : v) {
        t.push_back(Tag::point(10, x.x, x.y, 0, 2));
        // A zero bulge is left out, because a vertex without a 42 reads back as straight in
        // polyline_vertices.
        if (x.bulge != 0)
            t.push_back(Tag::real(42, x.bulge));
    }
    return t;
}

// Gives the bulge of an arc that leaves `from` heading along `dir` and ends at (ex, ey). The angle
// between tangent and chord is half the sweep, and the bulge is tan(sweep/4), so it equals
// tan(phi/2). Example: from (0,0), dir 0, end (0,2). The chord is at π/2, so phi is π/2 and the
// bulge is tan(π/4) = 1, a counter-clockwise half circle.
double bulge_tangent(const Vertex& from, double dir, double ex, double ey)
{
    double chord = std::atan2(ey - from.y, ex - from.x);
    double phi = chord - dir;
    // phi is wrapped into (-π, π] so that a chord pointing behind the tangent turns the arc the
    // short way.
    while (phi > M_PI)
        phi -= 2 * M_PI;
    while (phi < -M_PI)
        phi += 2 * M_PI;
    return std::tan(phi / 2);
}

// Gives the bulge of the arc from p through s to e. The angle at s between the two chords is π
// minus half the sweep, so tan(sweep/4) = 1/tan(alpha/2). Example: p (0,0), s (1,1), e (2,0).
// Alpha is π/2, which gives 1, and cr = -2 makes it -1 (clockwise).
double bulge_three_points(const Vertex& p, const double s[3], const double e[3])
{
    double ax = p.x - s[0], ay = p.y - s[1], bx = e[0] - s[0], by = e[1] - s[1];
    double cr = (s[0] - p.x) * (e[1] - s[1]) - (s[1] - p.y) * (e[0] - s[0]);
    double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    // Coincident or collinear points give 0, so the segment stays straight.
    if (la == 0 || lb == 0 || cr == 0)
        return 0;
    double alpha = std::acos(std::clamp((ax * bx + ay * by) / (la * lb), -1.0, 1.0));
    double b = 1 / std::tan(alpha / 2);
    return cr > 0 ? b : -b;
}

// Direction in which the outline leaves its last vertex.
double end_direction(const std::vector<Vertex>& v)
{
    // The end tangent is the chord's direction turned by half the sweep, and half the sweep is
    // 2·atan(bulge). Example: a bulge of 1 on the chord (0,0)→(0,2) gives π/2 + π/2 = π, heading
    // west at the top of the half circle. With fewer than two vertices the direction is 0, so a
    // first arc starts along +x.
    size_t n = v.size();
    if (n < 2)
        return 0;
    const Vertex& a = v[n - 2];
    const Vertex& b = v[n - 1];
    double chord = std::atan2(b.y - a.y, b.x - a.x);
    return chord + 2 * std::atan(a.bulge);  // the tangent turns by half the sweep
}

int cmd_pline(Cmd& c)
{
    double p[3];
    // There is no base point for the first pick. An empty answer fails, because a polyline needs a
    // start.
    int rc = c.point(L"\nSpecify start point: ", nullptr, p);
    if (rc != RTNORM)
        return rc == RTNONE ? c.fail(L"no start point") : rc;
    std::vector<Vertex> v{{p[0], p[1], 0}};
    bool arc_mode = false, closed = false;
    for (;;) {
        std::wstring kw;
        double q[3];
        // Each later pick is dragged from the last vertex.
        double base[3] = {v.back().x, v.back().y, 0};
        if (!arc_mode) {
            rc = c.point(L"\nSpecify next point or [Arc/Close/Undo]: ", base, q, L"Arc Close Undo", &kw);
        } else {
            rc = c.point(L"\nSpecify endpoint of arc or [CLose/Line/Second pt/Undo]: ", base, q,
                         L"CLose Line Second Undo", &kw);
        }
        // Enter ends the polyline as an open one.
        if (rc == RTNONE)
            break;
        if (rc == RTCAN || rc == RTERROR)
            return rc;
        if (rc == RTKWORD) {
            if (kw == L"Arc") {
                arc_mode = true;
            } else if (kw == L"Line") {
                arc_mode = false;
            } else if (kw == L"Undo") {
                // Undo never removes the start vertex. The new last vertex loses its bulge because
                // the segment that bulge described is gone.
                if (v.size() > 1) {
                    v.pop_back();
                    v.back().bulge = 0;
                }
            } else if (kw == L"Close" || kw == L"CLose") {
                if (v.size() < 2)
                    return c.fail(L"a polyline needs two points before it can be closed");
                // In arc mode the closing segment is a tangent arc back to the first vertex. Its
                // bulge sits on the last vertex, because that vertex's segment is the closing one
                // when flag 70 has bit 1.
                if (arc_mode)
                    v.back().bulge = bulge_tangent(v.back(), end_direction(v), v.front().x, v.front().y);
                closed = true;
                break;
            } else if (kw == L"Second") {
                // A three-point arc. Arc mode is not changed, so the next arc in arc mode
                // continues tangent to this one through end_direction.
                double s[3], e[3];
                rc = c.point(L"\nSpecify second point on arc: ", base, s);
                if (rc != RTNORM)
                    return rc == RTNONE ? c.fail(L"no second point") : rc;
                rc = c.point(L"\nSpecify end point of arc: ", s, e);
                if (rc != RTNORM)
                    return rc == RTNONE ? c.fail(L"no end point") : rc;
                v.back().bulge = bulge_three_points(v.back(), s, e);
                v.push_back({e[0], e[1], 0});
            }
            continue;
        }
        // A picked point in arc mode ends an arc tangent to the outline so far. In line mode the
        // last vertex keeps its bulge, which is 0 unless set before.
        if (arc_mode)
            v.back().bulge = bulge_tangent(v.back(), end_direction(v), q[0], q[1]);
        v.push_back({q[0], q[1], 0});
    }
    // Reached when the first prompt after the start point was answered with Enter, or when Undo
    // left only the start.
    if (v.size() < 2)
        return c.fail(L"a polyline needs at least two points");
    AcDbObjectId id = c.db->appendEntity(lwpolyline_tags(current_layer(c), v, closed));
    if (id.isNull())
        return c.fail(L"the polyline could not be made: " + last_error());
    return RTNORM;
}

int cmd_line(Cmd& c)
{
    double p[3];
    int rc = c.point(L"\nSpecify first point: ", nullptr, p);
    // Enter at the first point ends LINE quietly with nothing drawn.
    if (rc != RTNORM)
        return rc == RTNONE ? RTNORM : rc;
    double first[3] = {p[0], p[1], p[2]};
    std::wstring layer = current_layer(c);
    int made = 0;
    for (;;) {
        double q[3];
        std::wstring kw;
        // Close is offered only once two lines exist, so a closed figure has at least a triangle.
        rc = c.point(L"\nSpecify next point or [Close/Undo]: ", p, q, made >= 2 ? L"Close" : L"", &kw);
        if (rc == RTNONE)
            break;
        if (rc != RTNORM && rc != RTKWORD)
            return rc;
        // Close is the only keyword offered here, so any keyword draws the last line back to the
        // first point and then ends the loop.
        if (rc == RTKWORD)
            q[0] = first[0], q[1] = first[1], q[2] = first[2];
        Tags t;
        t.push_back(Tag::text(0, L"LINE"));
        t.push_back(Tag::text(8, layer));
        t.push_back(Tag::point(10, p[0], p[1], p[2]));
        t.push_back(Tag::point(11, q[0], q[1], q[2]));
        if (c.db->appendEntity(t).isNull())
            return c.fail(L"the line could not be made: " + last_error());
        ++made;
        if (rc == RTKWORD)
            break;
        // Each line starts where the last one ended; z is kept throughout.
        p[0] = q[0], p[1] = q[1], p[2] = q[2];
    }
    return RTNORM;
}

// Drops ids in a saved set that are no longer valid or have been erased since.
std::vector<AcDbObjectId> live(const std::vector<AcDbObjectId>& ids)
{
    std::vector<AcDbObjectId> out;
    for (auto id : ids)
        if (id.isValid() && !id.isErased())
            out.push_back(id);
    return out;
}

// Objects for a modify command: the pick-first set when there is one.
int objects(Cmd& c, std::vector<AcDbObjectId>& ids)
{
    // When PICKFIRST is not 0, a non-empty pick-first set is used instead of asking. It is used
    // once: it is cleared and kept as the previous set.
    auto first = live(c.doc->pickfirst);
    if (!first.empty() && number_var(L"PICKFIRST", 1) != 0) {
        ids = first;
        c.doc->pickfirst.clear();
        c.doc->previous = ids;
        return RTNORM;
    }
    int rc = c.select(ids);
    if (rc != RTNORM)
        return rc;
    // An empty selection fails here, so every modify command gets at least one object.
    if (ids.empty())
        return c.fail(L"nothing was selected");
    return RTNORM;
}

int cmd_copy(Cmd& c)
{
    std::vector<AcDbObjectId> ids;
    int rc = objects(c, ids);
    if (rc != RTNORM)
        return rc;
    double base[3];
    rc = c.point(L"\nSpecify base point: ", nullptr, base);
    if (rc != RTNORM)
        return rc == RTNONE ? c.fail(L"no base point") : rc;
    bool first = true;
    for (;;) {
        double q[3];
        rc = c.point(first ? L"\nSpecify second point or <use first point as displacement>: "
                           : L"\nSpecify second point or <exit>: ",
                     base, q);
        double d[3];
        // Enter at the first prompt takes the base point itself as the displacement. Example: base
        // (3,4,0) copies by (3,4,0). One round is made, then the loop ends at the check below.
        if (rc == RTNONE) {
            if (!first)
                break;
            d[0] = base[0], d[1] = base[1], d[2] = base[2];
        } else if (rc != RTNORM) {
            // Cancelling after at least one round keeps those copies and returns success.
            return first ? rc : RTNORM;
        } else {
            // Every displacement is measured from the same base point, so repeated picks make
            // independent copies of the originals.
            d[0] = q[0] - base[0], d[1] = q[1] - base[1], d[2] = q[2] - base[2];
        }
        // Each round gets its own mapping of original to copy. notify_deep_clone is called once
        // per round, after all its copies exist.
        AcDbIdMapping map(AcDb::kDcCopy);
        map.setDatabases(c.db, c.db);
        for (auto id : ids) {
            AcDbObjectId copy = c.db->copyEntity(id);
            // A failed copy or move aborts the command. Copies made before the failure stay in the
            // drawing.
            if (copy.isNull() || c.db->moveEntity(copy, d[0], d[1], d[2]) != Acad::eOk)
                return c.fail(L"an object could not be copied: " + last_error());
            // (a copy of a whole drawing takes the room the drawing does)
            c.db->packEntity(copy);
            map.assign(AcDbIdPair(id, copy, true));
        }
        notify_deep_clone(map);
        if (rc == RTNONE)
            break;
        first = false;
    }
    return RTNORM;
}

int cmd_erase(Cmd& c)
{
    std::vector<AcDbObjectId> ids;
    int rc = objects(c, ids);
    if (rc != RTNORM)
        return rc;
    for (auto id : ids)
        c.db->setErased(id, true);
    return RTNORM;
}

int cmd_select(Cmd& c)
{
    std::vector<AcDbObjectId> ids;
    int rc = c.select(ids);
    if (rc != RTNORM)
        return rc;
    // The selection becomes the pick-first set that the next modify command takes through
    // objects().
    c.doc->pickfirst = ids;
    return RTNORM;
}

int cmd_block(Cmd& c)
{
    std::wstring name;
    int rc = c.text(L"\nEnter block name: ", name);
    if (rc != RTNORM)
        return rc;
    if (name.empty())
        return c.fail(L"no block name");
    // An existing block name is refused before any point or selection is asked for.
    if (!c.db->blockRecordId(name).isNull())
        return c.fail(L"a block named " + name + L" already exists");
    double base[3];
    rc = c.point(L"\nSpecify insertion base point: ", nullptr, base);
    if (rc != RTNORM)
        return rc == RTNONE ? c.fail(L"no base point") : rc;
    std::vector<AcDbObjectId> ids;
    rc = c.select(ids);
    if (rc != RTNORM)
        return rc;
    Acad::ErrorStatus es = c.db->defineBlock(name, AcGePoint3d(base[0], base[1], base[2]), ids);
    if (es != Acad::eOk)
        return c.fail(L"the block " + name + L" could not be defined: " + last_error());
    // The pick-first set is cleared so that a later modify command does not take it.
    c.doc->pickfirst.clear();
    return RTNORM;
}

// ---- OFFSET -----------------------------------------------------------------------

struct Piece {
    // One segment of an outline. `ax`..`by` are its ends; for an arc, `a` holds its centre, radius
    // and angles. `bulge` is kept for rebuilding the polyline, since offsetting changes the radius
    // but not the sweep.
    bool arc = false;
    double ax, ay, bx, by;      // ends
    BulgeArc a;                 // arc
    double bulge = 0;
};

// Splits the outline into segments: n of them when closed, n−1 when open. The `n > 1` test also
// stops the loop when n is 0, where n − 1 would wrap round.
std::vector<Piece> pieces(const std::vector<Vertex>& v, bool closed)
{
    std::vector<Piece> out;
    size_t n = v.size();
    size_t m = closed ? n : n - 1;
    for (size_t i = 0; i < m && n > 1; ++i) {
        Piece p;
        p.ax = v[i].x, p.ay = v[i].y;
        p.bx = v[(i + 1) % n].x, p.by = v[(i + 1) % n].y;
        p.bulge = v[i].bulge;
        if (p.bulge != 0) {
            p.a = bulge_arc(v[i], v[(i + 1) % n]);
            // A bulge whose arc has no positive radius is treated as a straight segment.
            p.arc = p.a.r > 0;
        }
        // Segments between repeated vertices are dropped, so every piece has a direction.
        if (p.ax == p.bx && p.ay == p.by)
            continue;
        out.push_back(p);
    }
    return out;
}

// +1 when the point lies left of the piece (as it runs), -1 when right.
int side_of(const Piece& p, double x, double y)
{
    // For a straight piece, the sign of the cross product decides; a point on the line counts as
    // left.
    if (!p.arc) {
        double cr = (p.bx - p.ax) * (y - p.ay) - (p.by - p.ay) * (x - p.ax);
        return cr >= 0 ? 1 : -1;
    }
    // A counter-clockwise arc has its centre on its left, so for such an arc inside the circle
    // means left. For a clockwise arc inside means right.
    bool inside = std::hypot(x - p.a.cx, y - p.a.cy) < p.a.r;
    bool ccw = p.a.sweep > 0;
    return (inside == ccw) ? 1 : -1;
}

double piece_distance(const Piece& p, double x, double y)
{
    if (p.arc)
        return point_arc_distance(x, y, p.a.cx, p.a.cy, p.a.r, p.a.start, p.a.sweep);
    return point_segment_distance(x, y, p.ax, p.ay, p.bx, p.by);
}

// The piece moved by d to its left (d < 0: right); false when an arc
// would vanish.
bool offset_piece(Piece& p, double d)
{
    // Moves the segment along its unit left normal. Example: (0,0)–(10,0) with d = 2 moves by
    // (0,2), to y = 2.
    if (!p.arc) {
        double l = std::hypot(p.bx - p.ax, p.by - p.ay);
        double nx = -(p.by - p.ay) / l * d, ny = (p.bx - p.ax) / l * d;
        p.ax += nx, p.ay += ny, p.bx += nx, p.by += ny;
        return true;
    }
    // Moving left brings a counter-clockwise arc towards its centre, so its radius shrinks by d. A
    // clockwise arc grows instead.
    double r = p.a.sweep > 0 ? p.a.r - d : p.a.r + d;
    if (r <= 1e-12)
        return false;
    double s = p.a.start, e = p.a.start + p.a.sweep;
    p.a.r = r;
    // The ends are recomputed on the new radius at the same angles, so the sweep and the bulge are
    // unchanged.
    p.ax = p.a.cx + r * std::cos(s), p.ay = p.a.cy + r * std::sin(s);
    p.bx = p.a.cx + r * std::cos(e), p.by = p.a.cy + r * std::sin(e);
    return true;
}

bool line_meet(const Piece& a, const Piece& b, double& x, double& y)
{
    double d1x = a.bx - a.ax, d1y = a.by - a.ay, d2x = b.bx - b.ax, d2y = b.by - b.ay;
    double den = d1x * d2y - d1y * d2x;
    // The lines count as parallel when the sine of the angle between them is below 1e-12. That
    // test is relative to the lengths, so short and long segments are judged alike.
    if (std::fabs(den) < 1e-12 * std::hypot(d1x, d1y) * std::hypot(d2x, d2y))
        return false;
    // t is the parameter along a of the crossing of the two infinite lines, so a corner can extend
    // or trim either piece.
    double t = ((b.ax - a.ax) * d2y - (b.ay - a.ay) * d2x) / den;
    x = a.ax + t * d1x, y = a.ay + t * d1y;
    return true;
}

std::vector<Vertex> join(std::vector<Piece>& ps, bool closed)
{
    std::vector<Vertex> out;
    size_t n = ps.size();
    // corners between straight pieces meet where their lines cross
    for (size_t i = 0; i < n; ++i) {
        // In an open outline, the last piece has no following piece to meet.
        size_t j = i + 1;
        if (j == n && !closed)
            break;
        j %= n;
        Piece& a = ps[i];
        Piece& b = ps[j];
        double x, y;
        // Only two straight neighbours that are not parallel are joined this way. Beside an arc,
        // or between parallel lines, the ends stay apart.
        if (!a.arc && !b.arc && line_meet(a, b, x, y)) {
            a.bx = x, a.by = y;
            b.ax = x, b.ay = y;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const Piece& p = ps[i];
        // When a piece does not start where the last one ended, its start becomes a new vertex.
        // The previous end vertex keeps bulge 0, so the gap is bridged by a straight segment.
        if (!out.empty() && (std::fabs(out.back().x - p.ax) > 1e-9 || std::fabs(out.back().y - p.ay) > 1e-9))
            out.push_back({p.ax, p.ay, 0});
        else if (out.empty())
            out.push_back({p.ax, p.ay, 0});
        // The bulge goes on the vertex the piece starts from, which is where a LWPOLYLINE keeps
        // it.
        out.back().bulge = p.arc ? p.bulge : 0;
        out.push_back({p.bx, p.by, 0});
    }
    // In a closed outline the last end falls on the first start. It is removed because the closed
    // flag draws that segment.
    if (closed && out.size() > 1 && std::fabs(out.back().x - out.front().x) < 1e-9 &&
        std::fabs(out.back().y - out.front().y) < 1e-9)
        out.pop_back();
    return out;
}

int offset_one(Cmd& c, AcDbObjectId src, double dist, const double side[3])
{
    std::wstring type = c.db->objectType(src);
    const Tags* t = c.db->recordTags(src);
    if (!t)
        return c.fail(L"the object is not in the drawing");
    // The source's groups are edited in a copy and then written to a new entity, so the source
    // itself is never changed.
    Tags nt = *t;
    if (type == L"LWPOLYLINE" || type == L"LINE") {
        std::vector<Vertex> v;
        bool closed = false, ok = true;
        if (type == L"LINE") {
            const Tag *a = find_tag(*t, 10), *b = find_tag(*t, 11);
            if (!a || !b)
                return c.fail(L"the line has no end points");
            v = {{a->r[0], a->r[1], 0}, {b->r[0], b->r[1], 0}};
        } else {
            v = polyline_vertices(*c.db, src, closed, ok);
        }
        auto ps = pieces(v, closed);
        if (ps.empty())
            return c.fail(L"the object has no length to offset");
        // The piece nearest the side point decides which side is meant. The whole outline moves to
        // that side by the same signed distance.
        const Piece* near = &ps[0];
        double best = piece_distance(ps[0], side[0], side[1]);
        for (const auto& p : ps) {
            double d = piece_distance(p, side[0], side[1]);
            if (d < best)
                best = d, near = &p;
        }
        double d = dist * side_of(*near, side[0], side[1]);
        for (auto& p : ps)
            if (!offset_piece(p, d))
                return c.fail(L"the offset distance is larger than an arc's radius");
        auto nv = join(ps, closed);
        // For a LINE only the x and y of its two ends change; their z values stay.
        if (type == L"LINE") {
            for (auto& g : nt) {
                if (g.code == 10)
                    g.r[0] = nv.front().x, g.r[1] = nv.front().y;
                if (g.code == 11)
                    g.r[0] = nv.back().x, g.r[1] = nv.back().y;
            }
        } else {
            Tags out;
            bool done = false;
            for (const auto& g : nt) {
                // All vertex groups are replaced by the new vertices at the place of the first
                // one. Widths (40, 41) and 91 are not carried over.
                if (g.code == 10 || g.code == 42 || g.code == 40 || g.code == 41 || g.code == 91) {
                    if (!done) {
                        for (const auto& x : nv) {
                            out.push_back(Tag::point(10, x.x, x.y, 0, 2));
                            if (x.bulge != 0)
                                out.push_back(Tag::real(42, x.bulge));
                        }
                        done = true;
                    }
                    continue;
                }
                // The vertex count is rewritten, because bridging segments can add vertices.
                if (g.code == 90) {
                    out.push_back(Tag::integer(90, std::int64_t(nv.size())));
                    continue;
                }
                out.push_back(g);
            }
            nt = out;
        }
    } else if (type == L"CIRCLE" || type == L"ARC") {
        const Tag* cen = find_tag(*t, 10);
        double r = 0;
        if (const Tag* g = find_tag(*t, 40))
            r = g->r[0];
        if (!cen || r <= 0)
            return c.fail(L"the circle has no radius");
        // A side point inside the circle shrinks the radius. Example: r 5, dist 2 gives 3 inside
        // and 7 outside. An ARC keeps its angles.
        bool inside = std::hypot(side[0] - cen->r[0], side[1] - cen->r[1]) < r;
        double nr = inside ? r - dist : r + dist;
        if (nr <= 0)
            return c.fail(L"the offset distance is larger than the radius");
        for (auto& g : nt)
            if (g.code == 40)
                g.r[0] = nr;
    } else {
        return c.fail(L"a " + type + L" cannot be offset");
    }
    AcDbObjectId copy = c.db->copyEntity(src);
    if (copy.isNull() || c.db->replaceTags(copy, nt) != Acad::eOk)
        return c.fail(L"the offset object could not be made: " + last_error());
    return RTNORM;
}

int cmd_offset(Cmd& c)
{
    // Gives the distance of the last OFFSET, or -1 when there was none. Enter reuses it only when
    // it is above 0.
    double last = number_var(L"OFFSETDIST", -1);
    std::wstring prompt = L"\nSpecify offset distance";
    double dist = 0;
    int rc = c.number(Want::Dist, prompt + L": ", nullptr, dist);
    if (rc == RTNONE) {
        if (last <= 0)
            return c.fail(L"no offset distance was given");
        dist = last;
    } else if (rc != RTNORM) {
        return rc;
    }
    // Written as !(dist > 0) so that NaN is refused as well as 0 and negative values.
    if (!(dist > 0))
        return c.fail(L"the offset distance must be above 0");
    int made = 0;
    for (;;) {
        AcDbObjectId id;
        rc = c.entity(L"\nSelect object to offset or <exit>: ", id);
        if (rc == RTNONE)
            break;
        // When args_active() is false, a pick that hits nothing asks again. When it is true, the
        // command fails.
        if (rc == RTERROR) {
            if (!args_active())
                continue;  // nothing under the pick: ask again
            return c.fail(L"no object to offset");
        }
        // Cancelling after at least one offset counts as success. On that path OFFSETDIST is not
        // saved.
        if (rc != RTNORM)
            return made ? RTNORM : rc;
        double side[3];
        rc = c.point(L"\nSpecify point on side to offset: ", nullptr, side);
        if (rc != RTNORM)
            return rc == RTNONE ? c.fail(L"no side point") : rc;
        rc = offset_one(c, id, dist, side);
        if (rc != RTNORM)
            return rc;
        ++made;
    }
    // Only an exit by Enter reaches this point. It stores the distance in OFFSETDIST for the next
    // OFFSET.
    resbuf rb;
    rb.restype = RTREAL;
    rb.resval.rreal = dist;
    rb.rbnext = nullptr;
    acedSetVar(L"OFFSETDIST", &rb);
    return RTNORM;
}

} // namespace

// These give the commands above, which sit in an unnamed namespace, names that other files can
// link to.
int cmd_pline_entry(Cmd& c) { return cmd_pline(c); }
int cmd_line_entry(Cmd& c) { return cmd_line(c); }
int cmd_copy_entry(Cmd& c) { return cmd_copy(c); }
int cmd_offset_entry(Cmd& c) { return cmd_offset(c); }
int cmd_block_entry(Cmd& c) { return cmd_block(c); }
int cmd_erase_entry(Cmd& c) { return cmd_erase(c); }
int cmd_select_entry(Cmd& c) { return cmd_select(c); }

} // namespace kanhost
