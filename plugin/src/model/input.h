// The geometry a measuring command asks of the user on the command line:
// points, corners, segments, a chain of points with rubber-band lines and
// "Cofnij", marked points, rectangles, triangles, selections and one picked
// arc, circle or polyline. Every operation erases the temporary marks it
// drew before it returns, however the input ends (Enter, Escape, "Cofnij",
// a failure); nothing it draws outlives it.
//
// The host's point input works in the user coordinate system (UCS); the
// drawing is in world coordinates (WCS). Each operation says which system
// its points come back in.
#pragma once

#include "model/drawing.h"

#include "kanhost/ads.h"

#include <array>
#include <memory>
#include <string>

namespace kanplug {

// ---- Temporary marks --------------------------------------------------------

// A LINE on the layer, colour BYLAYER, for feedback that the caller erases;
// its name goes to out. RTNORM, or the host's error (out then nil).
int add_temp_line(const ads_point start, const ads_point end, ads_name out, const ACHAR* layer);
// Two LINEs of length size through the point, horizontal and vertical, on
// the layer. True when both were made; otherwise says so on the command line
// (a line that was made keeps its name, the other stays nil).
bool add_temp_cross(const ads_point point, const ACHAR* layer, ads_name horizontal,
                    ads_name vertical, double size);
// The square that marks the start of a point chain: four red LINEs on the
// measurement layer centred on the point, with half the height of the
// current text style as side. The lines come back in a new selection set
// (nil when none could be made).
void add_start_marker(const ads_point point, ads_name marker);

// Erases every entity of the set and frees it. RTNORM, or the set-length
// status when the set cannot be read (the set is freed all the same).
int erase_selection_entities(const ads_name set);
// Erases the first count names that are not nil; count.
int delete_entities(const ads_name* names, int count);

// The layer the temporary marks go on: the measurement layer of the command
// that asks for the input.
std::wstring input_marks_layer();

// ---- Coordinates ------------------------------------------------------------

void point_ucs_to_wcs(ads_point point);
void point_wcs_to_ucs(ads_point point);
// Centre of the points' bounding box in x and y, with the first point's z.
// Nothing for no points.
void points_centre(const ads_point* points, int count, ads_point centre);

// ---- Input ------------------------------------------------------------------

// acedGetPoint / acedGetCorner. Unless the drawing keeps z (units record
// format flags bit 3) the base is passed with z = 0 and the point comes back
// with z = 0, whatever the answer. The host's code. The prompt is passed as
// given (callers translate).
int get_measure_point(const ads_point base, const ACHAR* prompt, ads_point result);
int get_measure_corner(const ads_point base, const ACHAR* prompt, ads_point result);

// Points in WCS. Capacity is the size of the caller's array (at least 1);
// once it is full the chain ends as with Enter. True when the chain ended
// with Enter (or full): count points and the centre of their bounding box.
// Escape or a host failure: false. Enter right after the first point gives
// one point.
bool pick_point_chain(ads_point* points, int capacity, int& count, ads_point centre);

// The chain of a measuring command, in a buffer of the commands' capacity.
constexpr int kChainCapacity = 2000;
struct point_chain {
    std::unique_ptr<ads_point[]> points{new ads_point[kChainCapacity]};
    int count = 0;
    ads_point centre = {0, 0, 0};
};
bool pick_point_chain(point_chain& chain);

// At most this many marked points are taken in one input.
constexpr int kMaxMarkedPoints = 1000;
// Points in WCS, each marked with a cross while the user goes on; Escape
// takes back the last one, Escape with none left ends with false. True when
// at least one point was taken and the input ended with Enter (or the
// limit, or the caller's capacity, was reached).
bool pick_marked_points(ads_point* points, int capacity, int& count);
// The same into a buffer of the limit's size.
struct marked_points {
    std::unique_ptr<ads_point[]> points{new ads_point[kMaxMarkedPoints]};
    int count = 0;
};
bool pick_marked_points(marked_points& marked);

// Points in UCS; true when both were given.
bool pick_segment(ads_point first, ads_point second);
// Corners in UCS, in the order round the rectangle: first, (x1, y2),
// opposite, (x2, y1); the centre between the two picked corners.
bool pick_rectangle(ads_point first, ads_point corner2, ads_point opposite, ads_point corner4,
                    ads_point centre);
// Points and centroid in WCS. Three points on one line give true and leave
// the centroid as the caller set it.
bool pick_triangle(ads_point first, ads_point second, ads_point third, ads_point centroid);

// The user selects objects with the filter (none: every object). True when
// the host gave a selection; with a count wanted, only a non-empty one
// (an empty set is freed). The caller frees the set.
bool select_objects(const resbuf* filter, ads_name set, int* count);

// Where a picked entity lies: the transform of the block references it was
// picked through (nested ones composed), from the block's coordinates to
// the world's; the identity for an entity of model space.
struct pick_transform {
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    void apply(ads_point p) const;
    // A direction's image: the map without its move.
    void apply_linear(double v[3]) const;
    // This transform after `inner` (inner first).
    pick_transform after(const pick_transform& inner) const;
    // True when the map only moves (its linear part is the identity).
    bool moves_only() const;
    // True when the plan part keeps shapes (equal scales; any turn, also a
    // mirror): its scale, its turn in radians and whether it mirrors.
    bool similarity(double& scale, double& turn, bool& mirrored) const;
    // This transform after the entity's own object coordinates: from the
    // entity's numbers to the world's.
    pick_transform after(const kanhost::Ocs& ocs) const;
};

// The transform (from an entity's own plane) keeps circles circles: the
// images of the plane's x and y axes are equally long and square in space;
// their length in scale.
bool plane_keeps_circles(const pick_transform& where, double& scale);
bool plane_keeps_circles(const pick_transform& where);

// The user picks one entity, also inside a block. The host's code; the
// transform of the references it lies in when one is wanted.
int pick_nested_entity(const ACHAR* prompt, ads_name entity, ads_point pick_point,
                       pick_transform* transform = nullptr);
// Asked again until an arc (a circle) is picked or the user gives up; the
// geometry as the drawing shows it (moved out of the block references it
// lies in), angles in radians. One in a reference of unequal scales is no
// arc (circle) any more: the user is told and the result is false.
// `plane` takes the unit normal of the plane the arc (circle) is shown in
// and its angles in that plane's object coordinates, for an outline drawn
// over it: the world's z and the angles above for one in the plan.
struct circle_plane {
    std::array<double, 3> normal = {0, 0, 1};
    double start_angle = 0, end_angle = 0;
};
bool pick_arc(double& radius, double& start_angle, double& end_angle, ads_point centre,
              circle_plane* plane = nullptr);
bool pick_circle(ads_point centre, double& radius, circle_plane* plane = nullptr);
// One attempt: true with the name of a picked LWPOLYLINE or POLYLINE that
// is a path (no mesh), and the transform of the references it lies in.
bool pick_polyline(ads_name entity, pick_transform* transform = nullptr);
// The vertices moved by the transform (bulges turned with a mirror). False,
// the list unchanged and the user told, when an arc piece would not stay an
// arc (unequal scales).
bool transform_vertex_list(vertex_list& list, const pick_transform& transform);

} // namespace kanplug
