// The length measurements: a chain of picked points, a picked arc, circle or
// polyline, a selection joined into one chain, separate selected objects
// whose lengths are added, and a typed length placed at marked points. A
// length is measured as it is (type "L") or times a height (type "P").
#pragma once

#include "model/blocks.h"
#include "spine/command_row.h"
#include "model/drawing.h"

#include "kanhost/ads.h"

#include <array>
#include <string>
#include <vector>

namespace kanplug {

// ---- Command handlers (the command table's rows give mode and variant) ---------------

int line_chain_command(const command_row& row);
int arc_length_command(const command_row& row);
int circle_length_command(const command_row& row);
int polyline_length_command(const command_row& row);
int selected_chain_command(const command_row& row);
int selected_lengths_command(const command_row& row);
int typed_length_command(const command_row& row);

// ---- Workers: (sign, block name, height flag or variant) -> 0, or -1 ---------------------

int measure_line_chain(int sign, const std::wstring& block_name, int with_height);
int measure_arc_length(int sign, const std::wstring& block_name, int with_height);
// variant 0 the circumference, 1 times the height, 2 times the slant height
// of a cone of the circle's radius.
int measure_circle_length(int sign, const std::wstring& block_name, int variant);
int measure_polyline_length(int sign, const std::wstring& block_name, int with_height);
int measure_selected_chain(int sign, const std::wstring& block_name, int with_height);
// Prepares its own layer and block name.
int measure_selected_lengths(int sign);
int measure_typed_length(int sign, const std::wstring& block_name, int unused = 0);

// The formula text of a swept angle in degrees: the host's text at the
// drawing's angular precision when that text is the angle, else the angle
// with ten decimals (a rounded text would make the formula measure another
// arc than the value).
std::wstring sweep_angle_text(double sweep);

// ---- The chain of selected objects ----------------------------------------------------

struct chain_segment {
    entity_name source{};
    ads_point start = {0, 0, 0};
    ads_point end = {0, 0, 0};
    double bulge = 0;  // tan(sweep / 4), positive counter-clockwise
    // The normal of the plane an arc piece turns in: its object's.
    double normal[3] = {0, 0, 1};
    // A piece of an ellipse or a spline (no bulge): its length along the
    // curve, the area between the curve and its chord as a vector (half
    // the sum of the cross products of its points, taken about its start:
    // its z is the plan area, positive when the curve runs
    // counter-clockwise round it seen from above; its part along a plane's
    // normal the area in that plane), and the points it is drawn through
    // from start to end.
    bool curve = false;
    double curve_length = 0;
    double curve_area[3] = {0, 0, 0};
    std::vector<polyline_vertex> path;
};
using segment_list = std::vector<chain_segment>;

bool points_equal(const ads_point a, const ads_point b);
void swap_points(ads_point a, ads_point b);
// The pieces of a LINE, ARC, CIRCLE (two half circles), ELLIPSE (whole:
// two halves), SPLINE (closed: two halves), LWPOLYLINE, 2D or 3D POLYLINE
// (no mesh), or of a measurement reference whose block begins with a
// LWPOLYLINE, in the coordinates of model space (object coordinates turned
// into the world's); false, nothing added, for any other entity.
bool add_entity_segments(segment_list& list, const ads_name entity);
// A block reference on a measurement layer whose attributes hold a value.
bool is_measurement_reference(const ads_name entity);
// The pieces of what a block reference that is no measurement draws: the
// lines, arcs, circles, ellipses, splines and polylines of its block,
// references inside it opened too, each placed by the whole transform of
// the references it lies in. False, nothing added, when a reference would
// stretch one of its arcs (or circles) into no arc.
bool add_reference_contents(segment_list& list, const ads_name reference);
// The length of a piece: along its curve, its arc or its chord in space.
double segment_length(const chain_segment& s);
// Turns a piece round: its ends change places, its bulge and area their sign.
void reverse_segment(chain_segment& s);
// The chain grown from the first piece of `work` by the pieces that continue
// it at either end (turned round where they must be), taken out of `work`.
segment_list grow_chain(segment_list& work);
// The message that the selected objects form no one chain.
void tell_not_one_chain();
// Orders the pieces into one continuous chain: 0, or -1 with the message
// that they form none (a branch, a gap). An empty list is no chain.
int chain_segments(segment_list& list);
// The vertices of the chain's outline: each piece's start with its bulge,
// the points a curve piece is drawn through, the last piece's end.
void segments_to_vertices(const segment_list& list, vertex_list& vertices);
// True when a piece of the chain is an ellipse's or a spline's.
bool chain_has_curve(const segment_list& list);
// The area the chain closes (from its last end back to its first start)
// in the plane of the unit normal: its chords, its arcs' segments and its
// curves' areas, each taken as seen from the normal's side; the plan area
// by default.
double chain_area(const segment_list& list, const std::array<double, 3>& normal = {0, 0, 1});
// The user selects lines, arcs, circles, ellipses, splines, polylines
// (lightweight and old-style) and measurements; their pieces are ordered
// into one chain and made vertices, closed when the chain ends at its
// start. 1 with a chain; 0 when nothing was selected or nothing selected
// gives a piece (the user is told); -1 when some selected object gives no
// piece (it is named on the command line and the user is told: the chain
// would cross its gap) or the pieces form no chain (told by
// chain_segments).
int select_object_chain(segment_list& pieces, vertex_list& list);

// ---- Separate selected objects ------------------------------------------------------

// 1 LINE, 2 ARC, 3 LWPOLYLINE, 4 POLYLINE (no mesh), 5 CIRCLE, 6 ELLIPSE,
// 7 SPLINE, 0 any other.
int entity_kind_code(const ads_name entity);
// The length of the object (along a circle, an ellipse or a spline); -1
// for a curve that gives no piece to measure.
double entity_length(const ads_name entity, int kind);
// False when the entity gives no point.
bool entity_label_point(const ads_name entity, int kind, ads_point out);

} // namespace kanplug
