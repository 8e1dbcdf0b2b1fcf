// The measurement block writer. A measurement is one block definition of its
// own (the outline entities and eight attribute definitions) and exactly one
// reference of it on the measurement layer with eight attributes. The
// entities drawn for a measurement are collected into the current block,
// which then becomes the definition.
//
// write_measurement runs the whole sequence as one checked step: when any
// part fails, whatever it made is removed again and the user is told, so a
// drawing never keeps half a measurement.
//
// The temporary lines and point crosses of the interactive input
// (add_temp_line, add_wide_line, add_point_cross) live with the input code;
// add_point_cross collects its lines here with collect_entity.
#pragma once

#include "model/drawing.h"

#include "kanhost/ads.h"

#include <array>
#include <string>
#include <vector>

namespace kanplug {

using entity_name = std::array<std::int64_t, 2>;

struct current_block {
    std::wstring name;
    ads_point base = {0, 0, 0};
    std::wstring layer;                  // the measurement layer
    std::vector<entity_name> collected;  // in collection order
};
// The one current block of the plug-in.
const current_block& measurement_block();

// Empties the collector and keeps name, base point and layer.
int begin_measurement_block(const std::wstring& name, const ads_point base, const std::wstring& layer);
void collect_entity(const ads_name ent);
// The drawing's last entity; true when there was one.
bool collect_last_entity();
// Erases every collected entity still in the drawing and empties the
// collector (a measurement given up before its block was defined).
void discard_collected_entities();

// ---- Outline entities (each collected; 0 or RTNORM when made) --------------------

// A lightweight polyline through the points' x and y, no bulges.
int add_outline_polyline(const ads_point* points, int count, bool closed, const wchar_t* layer);
int add_vertex_list_polyline(const vertex_list& list, const wchar_t* layer);
// A closed polyline of two vertices at angles 0 and pi, bulge 1 each.
int add_circle_outline(const ads_point centre, double radius, const wchar_t* layer);
// An open polyline of two vertices: start with bulge tan(sweep / 4), end.
int add_arc_outline(const ads_point centre, double start_angle, double end_angle, double radius,
                    const wchar_t* layer);
// An arc through the point on it, closed by its chord (host "_.PLINE").
int add_arc_chord_outline(const ads_point start, const ads_point end, const ads_point on_arc);

// Outlines in the plane of a unit normal (its bulges seen from the
// normal's side), drawn where they lie: a lightweight polyline with that
// normal, its vertices in the plane's object coordinates at the height of
// the first one. The world's z draws as the plan outlines above do.
int add_vertex_list_polyline(const vertex_list& list, const wchar_t* layer, const std::array<double, 3>& normal);
// Two half circles about the centre (world coordinates) in the plane.
int add_circle_outline(const ads_point centre, double radius, const wchar_t* layer,
                       const std::array<double, 3>& normal);
// The arc from the start angle to the end angle, both of the plane's
// object coordinates, about the centre (world coordinates); closed by its
// chord when asked.
int add_arc_outline(const ads_point centre, double start_angle, double end_angle, double radius,
                    const wchar_t* layer, const std::array<double, 3>& normal, bool closed = false);
// The vertices of a circle (two half circles) or an arc in the plane, in
// world coordinates.
vertex_list circle_vertices(const ads_point centre, double radius, const std::array<double, 3>& normal);
vertex_list arc_vertices(const ads_point centre, double start_angle, double end_angle, double radius,
                         const std::array<double, 3>& normal);
// A LINE on the current layer, colour by layer.
int add_line_entity(const ads_point start, const ads_point end);
// An "ANSI31" hatch over the closed outline, rotated by pi/2 when asked,
// in the colour index, on the block's layer.
int add_outline_hatch(const ads_point* points, int count, bool rotated, int colour_index);
int add_vertex_list_hatch(const vertex_list& list, bool rotated, int colour_index);
// The hatch over an outline of world coordinates in the plane of the unit
// normal, lying in that plane; the world's z hatches as above.
int add_vertex_list_hatch(const vertex_list& list, bool rotated, int colour_index,
                          const std::array<double, 3>& normal);
// The pattern scale of an outline: the larger of its height and width over
// 100; 1.0 for no points.
double hatch_scale(const vertex_list& list);
// kind 1 LINE, 2 ARC (new entities of the same geometry), 3 to 7 (the
// polylines, a circle, an ellipse, a spline) a copy (host "_COPY") moved
// onto the measurement layer, colour by layer. 0, or -1 with "Błąd w
// dwarEndStructElem\n" for kinds 2 to 7.
int copy_entity_into_block(const ads_name ent, int kind);

// ---- Block assembly -----------------------------------------------------------------

// The attribute tags in the order of the definitions.
extern const wchar_t* const kAttributeDefinitionTags[8];
// One ATTDEF / ATTRIB on the block's layer; -1 when the block has no layer,
// else the host's result.
int add_attribute_definition(const ads_point point, const wchar_t* tag, const wchar_t* prompt,
                             int flags);
// 1 when all eight were made and collected.
int make_attribute_definitions(const ads_point point);
// Host "_block" with the name, the base point and the collected entities:
// RTNORM, or RTERROR (nothing defined, the entities stay collected).
int define_block_by_command();
// Starts the reference (its attributes follow); RTNORM, or RTERROR with
// "\nBłąd tworzenia entity : INSERT." (translated).
int insert_measurement_block(const std::wstring& name, const ads_point point, const std::wstring& layer);

struct measurement_texts {
    std::wstring name;
    std::wstring description;
    std::wstring formula;
    std::wstring value;      // "%.10lf" as the caller printed it
    std::wstring type_code;
    int alignment = 1;       // horizontal alignment; +256: labels 1.5 heights lower
};
// The eight ATTRIBs: 1 when all were made, else 0 (the host then drops the
// whole reference).
int make_measurement_attributes(const ads_point label, const measurement_texts& texts);
// The SEQEND: RTNORM, or RTERROR with "\nBłąd tworzenia entity : SEQUEND."
int end_attributes();

// The one reference whose block name is `name` (ignoring case); RTNORM, or
// RTNONE when there is none.
int find_measurement_reference(const std::wstring& name, ads_name out);
// Removes the block definition of that name (nothing when there is none).
void remove_block_definition(const std::wstring& name);

// Longest formula one attribute of the drawing holds.
constexpr std::size_t kMaxFormulaLength = 10240;
// True when the formula fits one attribute; otherwise the user is told and
// the measurement must not be started.
bool formula_fits_attribute(const std::wstring& formula);

// Where the list name of a new measurement comes from (the named lists);
// without a source the list is empty.
void set_active_list_source(std::wstring (*source)());

// The measurement of the current block: attribute definitions at the base
// point, the definition, the reference at `insertion` with its attributes
// at `label`. RTNORM with the reference's name in `reference`; otherwise
// RTERROR: the entities, definition and reference it made are gone, the
// user was told, and the caller writes no note. A formula longer than
// kMaxFormulaLength is refused before anything is made.
int write_measurement(const ads_point insertion, const ads_point label, const measurement_texts& texts,
                      ads_name reference);

// A measurement standing at several points (count >= 1): write_measurement
// with the reference at the last point, then a reference of the same block
// with its attributes at each other point down to the first. RTNORM with the
// first point's reference in `reference`; otherwise RTERROR, and the caller
// writes no note.
int write_measurement_at_points(const std::wstring& block_name, const ads_point* points, int count,
                                const std::wstring& layer, const measurement_texts& texts, ads_name reference);

// Test seam: an attribute tag whose ATTRIB the writer makes the host refuse
// (empty: none), after the first `passes` ATTRIBs of that tag went through.
void fail_attribute_for_tests(const std::wstring& tag, int passes = 0);

} // namespace kanplug
