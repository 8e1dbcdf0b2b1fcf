// Operations on the polyline vertex lists that the polyline and selection
// measurements pass around (the list itself is in drawing.h): vertices with
// the bulge of the segment that starts at each, and a closed flag.
#pragma once

#include "model/drawing.h"

#include "kanhost/ads.h"

#include <cstddef>

namespace kanplug {

// A new empty list on the heap, and its release (null is allowed).
vertex_list* vertex_list_create();
void vertex_list_free(vertex_list* list);

std::size_t vertex_list_size(const vertex_list& list);
// Copies vertex i out; false (out unchanged) when there is no such vertex.
bool vertex_list_at(const vertex_list& list, std::size_t i, polyline_vertex& out);
bool vertex_list_closed(const vertex_list& list);
void vertex_list_set_closed(vertex_list& list, bool closed);
vertex_list vertex_list_copy(const vertex_list& list);

// Appends the vertices of a LWPOLYLINE (a vertex is a group 10, its bulge
// the 42 that follows it before the next 10, 0 when none) or of an old-style
// POLYLINE (its VERTEX entities up to the SEQEND that the host draws: not
// the frame's control points of a fitted one), and takes the polyline's
// closed flag. 0, or -1 when the entity is no polyline (nothing changes).
int read_polyline_vertices(vertex_list& list, const ads_name ent);
// Centre of the vertices' bounding box in x and y (z 0: the list keeps
// none). Nothing for an empty list.
void vertex_list_centre(const vertex_list& list, ads_point centre);
// The other list's vertices in place of this one's; the closed flag stays.
void vertex_list_assign(vertex_list& list, const vertex_list& other);
// The length of the piece from a to b: their distance in space for a
// straight piece (a 3D polyline's pieces climb), an arc of a's bulge over
// their chord in space for an arc piece (a tilted polyline's arc lies in
// its own plane, and its chord and angle are the same seen from any side).
double vertex_piece_length(const polyline_vertex& a, const polyline_vertex& b);
// A lightweight polyline of the list on the layer; its name into out when
// one is given (nil when it could not be made).
int vertex_list_draw(const vertex_list& list, const ACHAR* layer, ads_name out);

} // namespace kanplug
