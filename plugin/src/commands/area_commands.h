// The area measurements: a rectangle by two corners, a triangle, a polygon
// of picked points, the circular segment under a picked arc, a circle (also
// as a cylinder or a cone), a picked polyline and a chain of selected
// objects. An area is measured as it is (modes 2 and 3) or times a height
// into a volume (modes 4 and 5). Every area is drawn as its outline and
// hatched; a minus area's hatch is turned by a right angle.
//
// The input, formula and drawing of the rectangle, triangle and polygon are
// kept apart from their workers so that other area families (the roofs)
// measure the same shapes.
#pragma once

#include "spine/command_row.h"
#include "model/drawing.h"

#include "kanhost/ads.h"

#include <string>
#include <vector>

namespace kanplug {

// ---- Command handlers (the command table's rows give mode and variant) ---------------

int rectangle_area_command(const command_row& row);
int triangle_area_command(const command_row& row);
int polygon_area_command(const command_row& row);
int arc_segment_area_command(const command_row& row);
int circle_area_command(const command_row& row);
int polyline_area_command(const command_row& row);
int selected_chain_area_command(const command_row& row);

// ---- Workers: (sign, block name, height flag or variant) -> 0, or -1 ---------------------

int measure_rectangle(int sign, const std::wstring& block_name, int with_height);
int measure_triangle(int sign, const std::wstring& block_name, int with_height);
int measure_polygon(int sign, const std::wstring& block_name, int with_height);
int measure_arc_segment(int sign, const std::wstring& block_name, int with_height);
// variant 0 the circle's area, 1 the cylinder of the height, 2 the cone.
int measure_circle_area(int sign, const std::wstring& block_name, int variant);
// -1 when the question on an open polyline is cancelled.
int measure_polyline_area(int sign, const std::wstring& block_name, int with_height);
// -1 when the selected objects form no chain.
int measure_selected_chain_area(int sign, const std::wstring& block_name, int with_height);

// ---- Shapes shared with the other area families ---------------------------------------

// The host's "Wskazany obszar ma zerową powierzchnię!" and, with a height,
// "... kubaturę!".
const wchar_t* zero_area_alert(bool with_height);

// The ANSI31 hatch of an area over the closed outline, colour BYLAYER,
// turned by a right angle for a minus area (sign < 0).
int add_area_hatch(const vertex_list& outline, int sign);

// A rectangle picked by two corners, in world coordinates: the corners in
// the order round it (first, (x1, y2), opposite, (x2, y1)), the centre, and
// the sides first -> second and second -> opposite.
struct rectangle_area {
    ads_point corners[4] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    ads_point centre = {0, 0, 0};
    double side1 = 0, side2 = 0;
};
bool pick_rectangle_area(rectangle_area& r);
// "side1*side2", "-" in front for a minus area.
std::wstring rectangle_formula(int sign, const rectangle_area& r);
// The closed outline of the four corners and its hatch, in the current block.
void draw_rectangle_area(const rectangle_area& r, int sign);

// A triangle of three picked points in world coordinates, its centroid (the
// first point when the points are on one line), the sides
// a = |p1 p2|, b = |p2 p3|, c = |p3 p1| and the area by Heron's rule (0 for
// points on one line).
struct triangle_area {
    ads_point points[3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    ads_point centroid = {0, 0, 0};
    double a = 0, b = 0, c = 0;
    double area = 0;
};
bool pick_triangle_area(triangle_area& t);
double heron_area(double a, double b, double c);
// "sqrt(p*(p-a)*(p-b)*(p-c)) gdzie p=(a+b+c)/@2.0" with the sign in front
// and the factor (a formula text ending in "*", or empty) before the root.
std::wstring triangle_formula(int sign, const triangle_area& t, const std::wstring& factor = std::wstring());
void draw_triangle_area(const triangle_area& t, int sign);

// The points of a polygon picked as a chain (at most 2000) in world
// coordinates, as a closed outline, the first of them, the centre of their
// bounding box and the host's area of them (0 for fewer than three points).
struct polygon_area {
    vertex_list outline;
    ads_point first = {0, 0, 0};
    ads_point centre = {0, 0, 0};
    double area = 0;
};
bool pick_polygon_area(polygon_area& p);
void draw_polygon_area(const polygon_area& p, int sign);

// The circular segment between an arc of radius r and sweep sigma (radians)
// and its chord: r^2 (sigma - sin sigma) / 2.
double circular_segment_area(double radius, double sweep);
// The formula of that area from the radius and the angle text in degrees.
std::wstring circular_segment_formula(int sign, double radius, const std::wstring& angle_text);

} // namespace kanplug
