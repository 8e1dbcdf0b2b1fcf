// What each point group of an entity is when the entity moves: a position
// moves with it, a direction, size or scale stays as it is. One table for
// every kind, used wherever the host moves records.
#include "internal.h"

#include <cmath>

namespace kanhost {

namespace {

enum class Role {
    kept,       // a direction, a size, a scale, a point of an image's pixels
    position,   // a point in world coordinates
    planar,     // a point in the entity's own plane (its object coordinates)
    elevation,  // only its z is the entity's height above its plane
};

// The kinds whose points lie in their own plane (group 210).
bool planar_kind(const std::wstring& type) {
    static const wchar_t* kinds[] = {L"CIRCLE", L"ARC",   L"TEXT",    L"ATTRIB", L"ATTDEF",   L"INSERT",
                                     L"SOLID",  L"TRACE", L"LWPOLYLINE", L"POLYLINE", L"VERTEX", L"HATCH",
                                     L"MPOLYGON"};
    for (const wchar_t* k : kinds)
        if (type == k) return true;
    return false;
}

bool is_dimension(const std::wstring& type) {
    return type == L"DIMENSION" || type == L"ARC_DIMENSION" || type == L"LARGE_RADIAL_DIMENSION";
}

// Where the walk through a record stands: what the codes that repeat mean
// depends on the subclass, the part of a multileader, the edge of a hatch
// boundary.
struct Walk {
    std::wstring type;
    bool hatch = false;            // a HATCH or MPOLYGON
    std::wstring subclass;
    std::int64_t flags = 0;        // POLYLINE and VERTEX 70
    int mleaderPart = 0;           // 0 outside, 1 context, 2 leader, 3 leader line
    bool mleaderBlock = false;     // in the block content of the context
    int mleaderMatrix = 0;         // 47 values seen in the block content
    bool boundary = false;         // inside the boundary paths of a hatch
    bool polylinePath = false;
    int edge = 0;                  // 1 line, 2 arc, 3 ellipse, 4 spline
    bool seeds = false;
    bool pattern = false;          // in the pattern lines of a hatch
    bool embedded = false;         // the multiline text of an attribute
    bool firstTen = true;

    void see(const Tag& t) {
        switch (t.code) {
        case 100: subclass = t.s; break;
        case 101: embedded = true; break;
        case 300: if (type == L"MULTILEADER" || type == L"MLEADER") mleaderPart = 1; break;
        case 301: mleaderPart = 0; break;
        case 302: if (mleaderPart) mleaderPart = 2; break;
        case 303: if (mleaderPart) mleaderPart = 1; break;
        case 304: if (mleaderPart == 2) mleaderPart = 3; break;
        case 305: if (mleaderPart == 3) mleaderPart = 2; break;
        case 296: if (mleaderPart == 1) mleaderBlock = t.i == 1; break;
        case 290: if (mleaderPart == 1 && t.i == 1) mleaderBlock = false; break;
        case 91: boundary = hatch; break;
        case 92:
            if (boundary) {
                polylinePath = (t.i & 2) != 0;
                edge = 0;
            }
            break;
        case 72: if (boundary && !polylinePath) edge = (int)t.i; break;
        case 75: boundary = false; break;  // the hatch style follows the paths
        case 78: pattern = hatch; break;
        case 98:
            if (hatch) boundary = false, seeds = true;
            break;
        default: break;
        }
    }

    Role role(int code) const {
        if (mleaderPart == 1) {
            // base point, text and block places, the plane's origin; the
            // normals, the text direction, the block's scale and the plane's
            // axes stay
            return code == 10 || code == 12 || code == 15 || code == 110 ? Role::position : Role::kept;
        }
        if (code < 10 || code > 18) return Role::kept;
        if (mleaderPart == 2) return code == 11 ? Role::kept : Role::position;  // 11: the dogleg
        if (mleaderPart == 3) return Role::position;  // vertices and breaks
        if (type == L"MULTILEADER" || type == L"MLEADER") return Role::kept;  // the block's scale
        if (hatch) {
            if (seeds) return code == 10 ? Role::planar : Role::kept;
            if (!boundary) return code == 10 && firstTen ? Role::elevation : Role::kept;
            if (polylinePath) return code == 10 ? Role::planar : Role::kept;
            if (edge == 3 && code == 11) return Role::kept;  // the major axis, from the centre
            if (edge == 4 && (code == 12 || code == 13)) return Role::kept;  // tangents
            return code <= 11 ? Role::planar : Role::kept;
        }
        if (embedded) return code == 10 ? Role::position : Role::kept;
        if (subclass == L"AcDbHelix") return code == 12 ? Role::kept : Role::position;  // 12: the axis
        if (type == L"SPLINE" || type == L"HELIX")
            return code == 12 || code == 13 ? Role::kept : Role::position;  // tangents
        if (type == L"MTEXT" || type == L"ELLIPSE" || type == L"RAY" || type == L"XLINE" ||
            type == L"TOLERANCE" || type == L"ACAD_TABLE")
            return code == 10 ? Role::position : Role::kept;
        bool underlay = type.size() > 8 && type.compare(type.size() - 8, 8, L"UNDERLAY") == 0;
        if (type == L"IMAGE" || type == L"WIPEOUT" || underlay)
            return code == 10 ? Role::position : Role::kept;  // the pixel vectors, size and clip boundary
        if (type == L"MLINE") return code == 10 || code == 11 ? Role::position : Role::kept;  // 12, 13: directions
        if (type == L"VIEWPORT") return code == 10 ? Role::position : Role::kept;  // the rest is the view
        if (type == L"POLYLINE") {
            bool flat = !(flags & (8 | 16 | 64));
            return code == 10 && flat ? Role::elevation : Role::kept;  // a 3D one's 10 is a dummy
        }
        if (type == L"VERTEX") {
            if ((flags & 128) && !(flags & 64)) return Role::kept;  // a face record points at vertices
            return code == 10 ? (flags & (32 | 64) ? Role::position : Role::planar) : Role::kept;
        }
        if (is_dimension(type)) {
            if (code == 12) return Role::kept;  // where the picture is shown; the picture itself moves
            return code == 11 || code == 16 ? Role::planar : Role::position;
        }
        if (planar_kind(type)) return Role::planar;
        return Role::position;  // LINE, POINT, 3DFACE, LEADER, MESH, LIGHT, SHAPE, OLE2FRAME, ...
    }
};

// The world displacement seen in the plane whose normal is n (the arbitrary
// axis rule of the format).
void to_plane(const double n[3], const double d[3], double out[3]) {
    double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(len > 0)) {
        out[0] = d[0], out[1] = d[1], out[2] = d[2];
        return;
    }
    double z[3] = {n[0] / len, n[1] / len, n[2] / len};
    double x[3];
    if (std::fabs(z[0]) < 1.0 / 64 && std::fabs(z[1]) < 1.0 / 64)
        x[0] = z[2], x[1] = 0, x[2] = -z[0];  // world Y x N
    else
        x[0] = -z[1], x[1] = z[0], x[2] = 0;  // world Z x N
    double xl = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    for (double& c : x) c /= xl;
    double y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    out[0] = d[0] * x[0] + d[1] * x[1] + d[2] * x[2];
    out[1] = d[0] * y[0] + d[1] * y[1] + d[2] * y[2];
    out[2] = d[0] * z[0] + d[1] * z[1] + d[2] * z[2];
}

} // namespace

void move_tags(const std::wstring& type, Tags& tags, double dx, double dy, double dz) {
    const double d[3] = {dx, dy, dz};
    double p[3] = {dx, dy, dz};
    if (planar_kind(type) || is_dimension(type)) {
        double n[3] = {0, 0, 1};
        for (const Tag& t : tags)
            if (t.code == 210 && t.kind() == ValueKind::point) n[0] = t.r[0], n[1] = t.r[1], n[2] = t.r[2];
        to_plane(n, d, p);
    }
    Walk w;
    w.type = type;
    w.hatch = type == L"HATCH" || type == L"MPOLYGON";
    if (type == L"POLYLINE" || type == L"VERTEX") {
        // the flags come after the point they tell about
        const Tag* f = find_tag(tags, 70);
        w.flags = f ? f->i : 0;
    }
    bool elevated = false;
    for (Tag& g : tags) {
        w.see(g);
        if (g.code == 38 && type == L"LWPOLYLINE") {
            g.r[0] += p[2];
            elevated = true;
        }
        if ((g.code == 43 || g.code == 44) && w.pattern && !w.seeds) {
            // a pattern line's base point, in the hatch's plane
            g.r[0] += p[g.code - 43];
            continue;
        }
        if (g.code == 47 && w.mleaderPart == 1 && w.mleaderBlock) {
            // the block's matrix, row by row: its last column is the place
            int at = w.mleaderMatrix++;
            if (at == 3 || at == 7 || at == 11) g.r[0] += d[at / 4];
            continue;
        }
        if (g.kind() != ValueKind::point) continue;
        Role r = w.role(g.code);
        if (g.code == 10) w.firstTen = false;
        const double* by = r == Role::planar ? p : d;
        switch (r) {
        case Role::kept: break;
        case Role::elevation: g.r[2] += p[2]; break;
        case Role::position:
        case Role::planar:
            g.r[0] += by[0];
            g.r[1] += by[1];
            // a point of two coordinates lies in its plane, whose height
            // the entity keeps elsewhere
            if (g.dims == 3) g.r[2] += by[2];
            break;
        }
    }
    if (type == L"LWPOLYLINE" && !elevated && p[2] != 0) {
        std::size_t at = 0;
        while (at < tags.size() && tags[at].code != 10) ++at;
        tags.insert(tags.begin() + (long)at, Tag::real(38, p[2]));
    }
}

} // namespace kanhost
