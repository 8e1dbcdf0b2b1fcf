/*
 * Reads polyline vertices from the host's entity data into a vertex_list and offers small helpers
 * around it: accessors, a bounding-box centre, piece lengths and drawing. read_polyline_vertices
 * picks the reader by entity type. Lightweight polylines are read from their own group list.
 * Old-style ones are read by walking the VERTEX entities that follow them. Both readers remember
 * where their append began and hand only those new vertices to to_space, which moves them from the
 * polyline's object coordinates into world coordinates, so vertices already in the list are never
 * transformed twice.
 */
#include "model/vertex_list.h"

#include "kanhost/dbapi.h"
#include "kanhost/geom.h"
#include "kanhost/ocs.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <string>

namespace kanplug {

namespace {

// The entity type from group 0; an empty string when the group or its text is missing, which
// matches no polyline type.
std::wstring type_of(const resbuf* data)
{
    const resbuf* g = find_dxf_group(data, 0);
    return g && g->resval.rstring ? std::wstring(g->resval.rstring) : std::wstring();
}

// Only bit 1 of group 70 is tested; a missing group counts as open.
bool closed_flag(const resbuf* data)
{
    const resbuf* g = find_dxf_group(data, 70);
    return g && (g->resval.rint & 1) != 0;
}

// The vertices from `from` on, read in the polyline's object coordinates,
// moved into those of its space; a mirror turns the bulges round.
void to_space(const resbuf* data, std::vector<polyline_vertex>& vertices, std::size_t from)
{
    const kanhost::Ocs ocs = object_coordinates(data);
    // World object coordinates need no transform, so the vertices stay as read.
    if (ocs.world)
        return;
    for (std::size_t i = from; i < vertices.size(); ++i) {
        polyline_vertex& v = vertices[i];
        const double p[3] = {v.x, v.y, v.z};
        double w[3];
        ocs.to_world(p, w);
        v.x = w[0], v.y = w[1], v.z = w[2];
        // A mirroring transform reverses the arc's turning direction as seen from the normal, so
        // each bulge changes sign to keep the same arc.
        if (ocs.mirrors())
            v.bulge = -v.bulge;
    }
}

// The vertices of a lightweight polyline in the order of their groups: a
// bulge belongs to the last vertex before it.
void read_lightweight(const resbuf* data, std::vector<polyline_vertex>& out)
{
    // Vertices appended before this call are left out of the transform below.
    const std::size_t from = out.size();
    const resbuf* elevation = find_dxf_group(data, 38);
    // Every vertex of a lightweight polyline shares one height, group 38, which is 0 when the
    // group is absent.
    const double z = elevation ? elevation->resval.rreal : 0;
    // A group 42 that comes before any group 10 has no vertex to belong to and is skipped.
    bool have_vertex = false;
    for (const resbuf* rb = data; rb; rb = rb->rbnext) {
        if (rb->restype == 10) {
            out.push_back({rb->resval.rpoint[0], rb->resval.rpoint[1], 0, z});
            have_vertex = true;
        } else if (rb->restype == 42 && have_vertex) {
            out.back().bulge = rb->resval.rreal;
        }
    }
    to_space(data, out, from);
}

// A 3D polyline's vertices keep their own z; a 2D one lies at the height
// of its own point. Only the vertices the host draws are read.
void read_old_style(const ads_name polyline, std::vector<polyline_vertex>& out)
{
    const std::size_t from = out.size();
    resbuf* own = acdbEntGet(polyline);
    const resbuf* flags = find_dxf_group(own, 70);
    // Bit 8 of the polyline's group 70 marks a 3D polyline, whose vertices carry their own z.
    const bool three_d = flags && (flags->resval.rint & 8) != 0;
    const resbuf* at_point = find_dxf_group(own, 10);
    // A 2D polyline's vertices take the z of the polyline's own group 10, or 0 when that group is
    // missing.
    const double elevation = at_point ? at_point->resval.rpoint[2] : 0;
    ads_name at, next;
    ads_name_set(polyline, at);
    // The walk ends at the first entity that is not a VERTEX (the SEQEND), or when no next entity
    // can be had.
    while (acdbEntNext(at, next) == RTNORM) {
        resbuf* data = acdbEntGet(next);
        bool vertex = wcscasecmp(type_of(data).c_str(), L"VERTEX") == 0;
        const resbuf* vertex_flags = vertex ? find_dxf_group(data, 70) : nullptr;
        // A fitted polyline keeps its frame's control points among its
        // vertices; they are not drawn, and the host leaves them out.
        if (vertex && kanhost::outline_vertex(vertex_flags ? vertex_flags->resval.rint : 0)) {
            polyline_vertex v;
            if (const resbuf* p = find_dxf_group(data, 10)) {
                v.x = p->resval.rpoint[0];
                v.y = p->resval.rpoint[1];
                v.z = three_d ? p->resval.rpoint[2] : elevation;
            }
            if (const resbuf* b = find_dxf_group(data, 42))
                v.bulge = b->resval.rreal;
            out.push_back(v);
        }
        // The data is released before the loop can break, so the SEQEND's data is freed too.
        acutRelRb(data);
        if (!vertex)
            break;
        ads_name_set(next, at);
    }
    // The object coordinates come from the polyline's own data, which is why `own` is released
    // only after this call.
    to_space(own, out, from);
    acutRelRb(own);
}

} // namespace

vertex_list* vertex_list_create() { return new vertex_list(); }

void vertex_list_free(vertex_list* list)
{
    if (list)
        list->vertices.clear();
    delete list;
}

std::size_t vertex_list_size(const vertex_list& list) { return list.vertices.size(); }

bool vertex_list_at(const vertex_list& list, std::size_t i, polyline_vertex& out)
{
    if (i >= list.vertices.size())
        return false;
    out = list.vertices[i];
    return true;
}

bool vertex_list_closed(const vertex_list& list) { return list.closed; }
void vertex_list_set_closed(vertex_list& list, bool closed) { list.closed = closed; }
vertex_list vertex_list_copy(const vertex_list& list) { return list; }

int read_polyline_vertices(vertex_list& list, const ads_name ent)
{
    resbuf* data = acdbEntGet(ent);
    std::wstring type = type_of(data);
    int rc = 0;
    // The type is compared ignoring case, so a lower-case type is accepted as well.
    if (wcscasecmp(type.c_str(), L"LWPOLYLINE") == 0) {
        list.closed = closed_flag(data);
        read_lightweight(data, list.vertices);
    } else if (wcscasecmp(type.c_str(), L"POLYLINE") == 0) {
        list.closed = closed_flag(data);
        read_old_style(ent, list.vertices);
    } else {
        // Neither the vertices nor the closed flag change for any other entity type.
        rc = -1;
    }
    acutRelRb(data);
    return rc;
}

void vertex_list_centre(const vertex_list& list, ads_point centre)
{
    if (list.vertices.empty())
        return;
    // The box starts at the first vertex rather than at infinities, so the result always lies
    // inside the vertices' extent.
    double min_x = list.vertices[0].x, max_x = min_x;
    double min_y = list.vertices[0].y, max_y = min_y;
    for (const auto& v : list.vertices) {
        min_x = std::min(min_x, v.x);
        max_x = std::max(max_x, v.x);
        min_y = std::min(min_y, v.y);
        max_y = std::max(max_y, v.y);
    }
    centre[0] = (min_x + max_x) / 2;
    centre[1] = (min_y + max_y) / 2;
    centre[2] = 0;
}

void vertex_list_assign(vertex_list& list, const vertex_list& other)
{
    if (&list != &other)
        list.vertices = other.vertices;
}

// The radius is r = (b² + 1)·chord / (4b) and the swept angle is 4·atan(b). For bulge 1 over a
// chord of 2: r = 2·2/4 = 1, the angle is π, and the length is π, a half circle. fabs makes a
// clockwise (negative) bulge give the same length as a counter-clockwise one.
double vertex_piece_length(const polyline_vertex& a, const polyline_vertex& b)
{
    const double chord = std::hypot(std::hypot(b.x - a.x, b.y - a.y), b.z - a.z);
    if (a.bulge == 0)
        return chord;
    const double bulge = std::fabs(a.bulge);
    const double radius = (bulge * bulge + 1) * chord / (4 * bulge);
    return radius * 4 * std::atan(bulge);
}

int vertex_list_draw(const vertex_list& list, const ACHAR* layer, ads_name out)
{
    ads_name made;
    // The drawing call is given a copy, so the caller's const list is never passed on.
    vertex_list copy = vertex_list_copy(list);
    int rc = add_vertex_list_polyline_on_layer(copy, layer, made);
    if (out)
        ads_name_set(made, out);
    return rc;
}

} // namespace kanplug
