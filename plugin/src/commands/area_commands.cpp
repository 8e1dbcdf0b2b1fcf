/*
 * Measures plane areas, and with a height volumes, of picked shapes, and writes each one as a
 * measurement with a formula, a value and a hatched outline. Each command handler passes a worker
 * to run_area_command; the circle instead goes to run_measuring_command with a variant. Every
 * worker follows the same order: pick the shape, build the formula text and the signed value, let
 * confirm_measurement ask the user through an area_step, then call write_measured with a lambda
 * that draws. The rectangle, triangle and polygon pick, formula and draw pieces are public so that
 * other families can reuse them.
 */
#include "commands/area_commands.h"

#include "model/blocks.h"
#include "spine/dialog_library.h"
#include "model/input.h"
#include "model/layers.h"
#include "commands/length_commands.h"
#include "model/measurement.h"
#include "model/outline_plane.h"
#include "commands/measuring_command.h"
#include "spine/settings.h"
#include "model/vertex_list.h"

#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/extents.h"
#include "kanhost/host.h"

#include <algorithm>
#include <cmath>

namespace kanplug {

namespace {

constexpr double kPi = 3.141592653589793;
// Colour index given to every hatch in this file; 256 is the BYLAYER colour that the header
// promises for add_area_hatch.
constexpr int kByLayer = 256;


// In this file it is used only for drawing inside write_measured callbacks; area_of_outline
// chooses its own layer, so measuring alone creates no layer.
const std::wstring& layer() { return ready_measurement_layer(); }

// The type codes of a worker: as written to `att_typ` and asked for the
// standard notes, without and with a height.
struct area_codes {
    const wchar_t* plain;
    const wchar_t* with_height;
    const wchar_t* of(bool height) const { return height ? with_height : plain; }
};
constexpr area_codes kProduct = {L"P", L"3D"};  // formulas that multiply lengths
constexpr area_codes kArea = {L"M", L"3P"};     // formulas of one area number

// The step's leading count is 3 with a height and 2 without; then come the code for that case, the
// height flag, the alert for a zero result and the height form, which is wrap unless the caller
// asks otherwise (only the triangle passes own).
measurement_step area_step(const area_codes& codes, bool with_height, const wchar_t* zero_alert,
                           height_form form = height_form::wrap)
{
    return {with_height ? 3 : 2, codes.of(with_height), with_height, zero_alert, form};
}

// A sign of 0 gives no prefix, just as +1 does.
std::wstring minus_of(int sign) { return sign < 0 ? L"-" : L""; }

// Ignores z, so a shape is measured by its projection onto the plan.
double distance_2d(const ads_point a, const ads_point b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// Keeps x and y of each point with a third field of 0, so every edge is straight (circle_outline
// uses 1.0 for half circles); z is dropped, and a count of 0 gives an empty closed list.
vertex_list outline_of(const ads_point* points, int count)
{
    vertex_list list;
    list.closed = true;
    for (int i = 0; i < count; ++i)
        list.vertices.push_back({points[i][0], points[i][1], 0});
    return list;
}

// A circle as the hatch boundary: two half circles.
vertex_list circle_outline(const ads_point centre, double radius)
{
    vertex_list list;
    list.closed = true;
    // The two vertices lie at angles 0 and pi, and the 1.0 on each turns its edge into a half
    // circle; centre (5, 5) with radius 2 gives (7, 5) and (3, 5).
    list.vertices.push_back({centre[0] + radius, centre[1], 1.0});
    list.vertices.push_back({centre[0] - radius, centre[1], 1.0});
    return list;
}

// The outline (world coordinates) and its hatch in the plane of the
// normal, where the measured object lies.
void draw_outline_and_hatch(const vertex_list& outline, int sign, const std::array<double, 3>& normal = {0, 0, 1})
{
    // The hatch gets true only for a minus area, and it gets the same normal as the polyline, so
    // both lie in one plane.
    add_vertex_list_polyline(outline, layer().c_str(), normal);
    add_vertex_list_hatch(outline, sign < 0, kByLayer, normal);
}

} // namespace

// ---- Command handlers -------------------------------------------------------------------

int rectangle_area_command(const command_row& row)
{
    return run_area_command(row, L"tiv_pdm_prostakat", &measure_rectangle);
}

int triangle_area_command(const command_row& row)
{
    return run_area_command(row, L"tiv_pdm_trojkat", &measure_triangle);
}

int polygon_area_command(const command_row& row)
{
    return run_area_command(row, L"tiv_pdm_polyline", &measure_polygon);
}

int arc_segment_area_command(const command_row& row)
{
    return run_area_command(row, L"tiv_pdm_prostakat", &measure_arc_segment);
}

int circle_area_command(const command_row& row)
{
    // circle_variant turns the row and its height mode into the 0, 1 or 2 that measure_circle_area
    // takes as its third argument.
    return run_measuring_command(row.arg1, L"tiv_pdm_prostakat", &measure_circle_area,
                                 circle_variant(row, area_mode_has_height(row.arg1)));
}

int polyline_area_command(const command_row& row)
{
    return run_area_command(row, L"tiv_pdm_polyline", &measure_polyline_area);
}

int selected_chain_area_command(const command_row& row)
{
    return run_area_command(row, L"tiv_pdm_polyline", &measure_selected_chain_area);
}

// ---- Shapes ------------------------------------------------------------------------------

const wchar_t* zero_area_alert(bool with_height)
{
    return with_height ? N_(L"Wskazany obszar ma zerową kubaturę!") : N_(L"Wskazany obszar ma zerową powierzchnię!");
}

namespace {

// The host's area of the outline, through a temporary polyline of it (the
// picked entity may lie in a block, in the block's own coordinates); the
// user is told when the host could not measure it.
std::optional<double> area_of_outline(const vertex_list& list)
{
    ads_name temporary;
    std::optional<double> area;
    // On the measurement layer once it is there; before, on the layer that
    // is current: the measurement layers are made only for what stays, so
    // that a command cancelled later leaves no layer behind.
    const std::wstring& measurement = current_measurement_layer();
    const std::wstring on = layer_exists(measurement) ? measurement : current_layer();
    add_vertex_list_polyline_on_layer(list, on.c_str(), temporary);
    // The temporary polyline is measured only when its name is not nil, and it is deleted at once,
    // so it never outlives this call.
    if (!ads_name_nil(temporary)) {
        area = area_of_entity(temporary);
        acdbEntDel(temporary);
    }
    // A nil name and a failed measurement both end here, with an alert and an empty result; the
    // callers in this file answer that by returning 0.
    if (!area) {
        alert_user(kAreaNotMeasured);
        return area;
    }
    // The area passes through beyond_area_noise together with the diagonal of the vertices' plan
    // bounding box, so the result also depends on the outline's size.
    kanhost::Extents extent;
    for (const polyline_vertex& v : list.vertices)
        extent.add(v.x, v.y);
    return beyond_area_noise(*area, extent.diagonal());
}

// The area a selected chain closes: the host's of its polyline (laid into
// the plan), or, when an ellipse or a spline gives a piece (which no
// polyline holds), the chain's own in its plane.
std::optional<double> area_of_chain(const segment_list& pieces, const vertex_list& list,
                                    const std::array<double, 3>& plane)
{
    if (!chain_has_curve(pieces))
        return area_of_outline(list);
    kanhost::Extents extent;
    for (const polyline_vertex& v : list.vertices)
        extent.add(v.x, v.y);
    // A plane that is_plan_normal accepts is replaced by exactly (0, 0, 1) before chain_area runs.
    const std::array<double, 3> normal = is_plan_normal(plane) ? std::array<double, 3>{0, 0, 1} : plane;
    return beyond_area_noise(chain_area(pieces, normal), extent.diagonal());
}

} // namespace

// Omits the normal that draw_outline_and_hatch passes; in this file it hatches only outlines that
// lie in the plan.
int add_area_hatch(const vertex_list& outline, int sign) { return add_vertex_list_hatch(outline, sign < 0, kByLayer); }

bool pick_rectangle_area(rectangle_area& r)
{
    if (!pick_rectangle(r.corners[0], r.corners[1], r.corners[2], r.corners[3], r.centre))
        return false;
    // Picking happens in the user coordinate system; the corners and the centre are turned into
    // world coordinates before the sides are measured.
    for (ads_point& p : r.corners)
        point_ucs_to_wcs(p);
    point_ucs_to_wcs(r.centre);
    // For corners (0,0), (0,3), (4,3), (4,0), side1 is 3 and side2 is 4.
    r.side1 = distance_2d(r.corners[0], r.corners[1]);
    r.side2 = distance_2d(r.corners[1], r.corners[2]);
    return true;
}

std::wstring rectangle_formula(int sign, const rectangle_area& r)
{
    return minus_of(sign) + measured_number(r.side1) + L"*" + measured_number(r.side2);
}

void draw_rectangle_area(const rectangle_area& r, int sign) { draw_outline_and_hatch(outline_of(r.corners, 4), sign); }

double heron_area(double a, double b, double c)
{
    // For sides 3, 4, 5: p = 6, the differences 3, 2, 1 all exceed 6e-9, and the area is
    // sqrt(6*3*2*1) = 6.
    const double p = (a + b + c) / 2;
    // Points on one line leave p - a, p - b or p - c as rounding noise of
    // the sides (even below 0), and the root magnifies it: a noise of 1e-13
    // gives an area of about a millionth of p squared. A triangle that flat
    // (a billionth of p) is none.
    if (!(std::min({p - a, p - b, p - c}) > 1e-9 * p))
        return 0;
    return std::sqrt(p * (p - a) * (p - b) * (p - c));
}

bool pick_triangle_area(triangle_area& t)
{
    // Points on one line have no centroid and leave this one as it is.
    t.centroid[0] = std::nan("");
    if (!pick_triangle(t.points[0], t.points[1], t.points[2], t.centroid))
        return false;
    // When the NaN is still there, the first point becomes the centroid and so the label point.
    if (std::isnan(t.centroid[0]))
        for (int i = 0; i < 3; ++i)
            t.centroid[i] = t.points[0][i];
    t.a = distance_2d(t.points[0], t.points[1]);
    t.b = distance_2d(t.points[1], t.points[2]);
    t.c = distance_2d(t.points[2], t.points[0]);
    t.area = heron_area(t.a, t.b, t.c);
    return true;
}

std::wstring triangle_formula(int sign, const triangle_area& t, const std::wstring& factor)
{
    const std::wstring a = measured_number(t.a), b = measured_number(t.b), c = measured_number(t.c);
    // Sides 3, 4, 5 with no factor give "sqrt(p*(p-3)*(p-4)*(p-5)) gdzie p=(3+4+5)/@2.0", with the
    // numbers as measured_number prints them; a factor such as "2.5*" goes right after the sign.
    return minus_of(sign) + factor + L"sqrt(p*(p-" + a + L")*(p-" + b + L")*(p-" + c + L")) gdzie p=(" + a + L"+" +
           b + L"+" + c + L")/@2.0";
}

void draw_triangle_area(const triangle_area& t, int sign) { draw_outline_and_hatch(outline_of(t.points, 3), sign); }

bool pick_polygon_area(polygon_area& p)
{
    point_chain chain;
    if (!pick_point_chain(chain))
        return false;
    for (int i = 0; i < 3; ++i)
        p.centre[i] = chain.centre[i];
    // The outline, the first point and the centre are set before the count check, so a chain of
    // one or two points still returns true with area 0 and can be drawn.
    p.outline = outline_of(chain.points.get(), chain.count);
    for (int i = 0; i < 3; ++i)
        p.first[i] = chain.points[0][i];
    // The host gives no area of one or two points (its last one stays).
    if (chain.count < 3) {
        p.area = 0;
        return true;
    }
    // A true answer from refuse_crossing_outline ends the pick with false before the host is asked
    // for an area.
    if (refuse_crossing_outline(p.outline))
        return false;
    // The area is measured on the picked points themselves; a failure alerts the user and returns
    // false.
    std::optional<double> area = area_of_points(chain.points.get(), chain.count);
    if (!area) {
        alert_user(kAreaNotMeasured);
        return false;
    }
    p.area = *area;
    return true;
}

void draw_polygon_area(const polygon_area& p, int sign) { draw_outline_and_hatch(p.outline, sign); }

// Sector r^2*sweep/2 minus triangle r^2*sin(sweep)/2; radius 1 with sweep pi gives pi/2, half the
// disc.
double circular_segment_area(double radius, double sweep) { return radius * radius * (sweep - std::sin(sweep)) / 2; }

std::wstring circular_segment_formula(int sign, double radius, const std::wstring& angle_text)
{
    // The angle is no length: marked constant inside the sine as well.
    const std::wstring r = measured_number(radius);
    // Radius 2 with angle text "90" gives "@0.5*2*2*(@90/@180.0*pi-sin(@90))" after the sign
    // prefix.
    return minus_of(sign) + L"@0.5*" + r + L"*" + r + L"*(@" + angle_text + L"/@180.0*pi-sin(@" + angle_text + L"))";
}

// ---- Workers ----------------------------------------------------------------------------

int measure_rectangle(int sign, const std::wstring& block_name, int with_height)
{
    worker_fields& f = fields_of_worker("measure_rectangle");
    rectangle_area r;
    // Every early return gives 0, the same value a finished measurement returns.
    if (!pick_rectangle_area(r))
        return 0;
    measured m;
    m.formula = rectangle_formula(sign, r);
    m.value = sign * r.side1 * r.side2;
    notes_list notes;
    // A false answer from confirm_measurement ends the worker without writing anything.
    if (!confirm_measurement(f, area_step(kProduct, with_height, zero_area_alert(false)), m, notes))
        return 0;
    // The first corner is the base and the centre the label point; the lambda captures r and sign
    // by reference, so it may run only before this function returns.
    write_measured(block_name, r.corners[0], r.centre, texts_of(f, m, kProduct.of(with_height)), notes,
                   [&] { draw_rectangle_area(r, sign); });
    return 0;
}

int measure_triangle(int sign, const std::wstring& block_name, int with_height)
{
    worker_fields& f = fields_of_worker("measure_triangle");
    triangle_area t;
    if (!pick_triangle_area(t))
        return 0;
    measured m;
    m.value = sign * t.area;
    m.formula = triangle_formula(sign, t);
    notes_list notes;
    // Unlike the other workers, the triangle passes height_form::own and applies the height itself
    // below.
    if (!confirm_measurement(f, area_step(kProduct, with_height, zero_area_alert(with_height), height_form::own), m,
                             notes))
        return 0;
    // m.height is read after confirmation: the formula is rebuilt with the height text as the
    // factor before the root, and the value is multiplied, so area 6 with height 2.5 gives 15.
    if (with_height) {
        // The height stands before the root, marked when the drawing keeps
        // heights constant.
        m.formula = triangle_formula(sign, t, (is_height_constant() ? L"@" : L"") + measured_number(m.height) + L"*");
        m.value *= m.height;
    }
    write_measured(block_name, t.points[0], t.centroid, texts_of(f, m, kProduct.of(with_height)), notes,
                   [&] { draw_triangle_area(t, sign); });
    return 0;
}

int measure_polygon(int sign, const std::wstring& block_name, int with_height)
{
    worker_fields& f = fields_of_worker("measure_polygon");
    polygon_area p;
    if (!pick_polygon_area(p))
        return 0;
    measured m;
    // The formula is just the host's area as one number, which is why kArea is used and not
    // kProduct.
    m.formula = minus_of(sign) + measured_number(p.area);
    m.value = sign * p.area;
    notes_list notes;
    if (!confirm_measurement(f, area_step(kArea, with_height, zero_area_alert(false)), m, notes))
        return 0;
    write_measured(block_name, p.first, p.centre, texts_of(f, m, kArea.of(with_height)), notes,
                   [&] { draw_polygon_area(p, sign); });
    return 0;
}

int measure_arc_segment(int sign, const std::wstring& block_name, int with_height)
{
    worker_fields& f = fields_of_worker("measure_arc_segment");
    double radius = 0, start_angle = 0, end_angle = 0;
    ads_point centre;
    circle_plane plane;
    if (!pick_arc(radius, start_angle, end_angle, centre, &plane))
        return 0;
    ads_point s, e, middle;
    acutPolar(centre, start_angle, radius, s);
    acutPolar(centre, end_angle, radius, e);
    // Adding pi when the arc crosses angle 0 keeps the middle on the arc: from 350° to 10° the
    // plain mean is 180°, and adding pi gives 0°.
    acutPolar(centre, (start_angle + end_angle) / 2 + (end_angle < start_angle ? kPi : 0), radius, middle);
    const double sweep = normal_sweep(start_angle, end_angle);
    measured m;
    m.formula = circular_segment_formula(sign, radius, sweep_angle_text(sweep));
    m.value = sign * circular_segment_area(radius, sweep);
    notes_list notes;
    if (!confirm_measurement(f, area_step(kProduct, with_height, zero_area_alert(false)), m, notes))
        return 0;
    // The label stands inside the segment, on the chord's perpendicular
    // towards the arc.
    const double c = distance_2d(s, middle);
    // Radius 1, start 0, end pi: s = (1, 0), e = (-1, 0), middle = (0, 1), c = sqrt 2, k ≈ 0.293,
    // k/c ≈ 0.207, so the label lands at (0, 0.414), between the chord and the arc; the max keeps
    // the root's argument from going below zero.
    const double k = radius - std::sqrt(std::max(0.0, radius * radius - c * c / 4));
    ads_point label = {(s[0] + e[0]) / 2 + k / c * (e[1] - s[1]), (s[1] + e[1]) / 2 - k / c * (e[0] - s[0]), 0};
    write_measured(block_name, s, label, texts_of(f, m, kProduct.of(with_height)), notes, [&] {
        if (!is_plan_normal(plane.normal)) {
            // In the arc's own plane, closed by its chord.
            vertex_list outline = arc_vertices(centre, plane.start_angle, plane.end_angle, radius, plane.normal);
            outline.closed = true;
            draw_outline_and_hatch(outline, sign, plane.normal);
            return;
        }
        // In the plan, the hatch uses vertices read back from the last entity collected in the
        // measurement block; nothing is hatched if the outline call fails, nothing was collected,
        // or the read does not return 0.
        if (add_arc_chord_outline(s, e, middle) != RTNORM || measurement_block().collected.empty())
            return;
        ads_name outline = {measurement_block().collected.back()[0], measurement_block().collected.back()[1]};
        vertex_list list;
        if (read_polyline_vertices(list, outline) == 0)
            add_area_hatch(list, sign);
    });
    return 0;
}

int measure_circle_area(int sign, const std::wstring& block_name, int variant)
{
    worker_fields& f = fields_of_worker("measure_circle_area");
    ads_point centre;
    double radius = 0;
    circle_plane plane;
    if (!pick_circle(centre, radius, &plane))
        return 0;
    measured m;
    // Variant 2 puts the cone's third into the formula as constants ahead of "pi*r*r".
    m.formula = minus_of(sign) + (variant == 2 ? L"(@1.0/@3.0)*" : L"") + L"pi*" + measured_number(radius) + L"*" +
                measured_number(radius);
    m.value = sign * kPi * radius * radius;
    notes_list notes;
    // The circle gets no zero alert, and any non-zero variant counts as having a height.
    if (!confirm_measurement(f, area_step(kProduct, variant != 0, nullptr), m, notes))
        return 0;
    // The value takes the third only after confirmation, while the formula carries it from the
    // start: radius 1 gives pi, which becomes pi/3 here for a cone.
    if (variant == 2)
        m.value /= 3;
    write_measured(block_name, centre, centre, texts_of(f, m, kProduct.of(variant != 0)), notes, [&] {
        add_circle_outline(centre, radius, layer().c_str(), plane.normal);
        if (variant == 2)
            add_circle_diameters(centre, radius);
        // Plan circles are hatched over the two half circles of circle_outline; other circles over
        // circle_vertices in their own plane.
        if (is_plan_normal(plane.normal))
            add_area_hatch(circle_outline(centre, radius), sign);
        else
            add_vertex_list_hatch(circle_vertices(centre, radius, plane.normal), sign < 0, kByLayer, plane.normal);
    });
    return 0;
}

int measure_polyline_area(int sign, const std::wstring& block_name, int with_height)
{
    worker_fields& f = fields_of_worker("measure_polyline_area");
    ads_name entity;
    vertex_list list, shown;
    std::array<double, 3> plane = {0, 0, 1};
    // The pick fills list, which is measured, and shown and plane, which are used for drawing and
    // placing the label.
    if (!pick_polyline_vertices(entity, list, true, &shown, &plane))
        return 0;
    if (!list.closed) {
        int answer = host_message_box(adsw_acadMainWnd(),
                                      tr(L"Wskazana polilinia jest niedomknięta. Czy chcesz ją domknąć?").c_str(),
                                      tr(L"Niedomknięta polilinia").c_str(), KAN_MB_YESNOCANCEL);
        // Cancel returns -1; No keeps the outline open but still measures it; the chosen flag is
        // copied to shown so that the drawing matches.
        if (answer == KAN_IDCANCEL)
            return -1;
        list.closed = answer == KAN_IDYES;
        shown.closed = list.closed;
    }
    // The host closes an open outline by its first vertex: so is it checked.
    if (refuse_crossing_outline(list))
        return 0;
    const std::optional<double> area = area_of_outline(list);
    if (!area)
        return 0;
    measured m;
    m.formula = minus_of(sign) + measured_number(*area);
    m.value = sign * *area;
    notes_list notes;
    if (!confirm_measurement(f, area_step(kArea, with_height, zero_area_alert(false)), m, notes))
        return 0;
    // The base is the first measured vertex, with its z; the label is the centre of the drawn
    // outline.
    ads_point base = {list.vertices[0].x, list.vertices[0].y, list.vertices[0].z};
    ads_point label;
    vertex_list_centre(shown, label);  // over the outline, where it is drawn
    write_measured(block_name, base, label, texts_of(f, m, kArea.of(with_height)), notes,
                   [&] { draw_outline_and_hatch(shown, sign, plane); });
    return 0;
}

int measure_selected_chain_area(int sign, const std::wstring& block_name, int with_height)
{
    worker_fields& f = fields_of_worker("measure_selected_chain_area");
    segment_list pieces;
    vertex_list list;
    int chained = select_object_chain(pieces, list);
    // Zero or a negative value is passed straight back, so the caller sees -1 when no chain forms.
    if (chained <= 0)
        return chained;
    close_open_outline(list);
    std::vector<std::array<double, 3>> arc_normals;
    // Pieces that are not curves but carry a bulge give their normals to outline_in_own_plane
    // along with the vertices.
    for (const chain_segment& piece : pieces)
        if (!piece.curve && piece.bulge != 0)
            arc_normals.push_back({piece.normal[0], piece.normal[1], piece.normal[2]});
    std::array<double, 3> plane = {0, 0, 1};
    // The copy is taken before outline_in_own_plane gets list, so drawing and label use the
    // vertices as they were selected, whatever that call does to list.
    const vertex_list shown = list;
    if (!outline_in_own_plane(list, arc_normals, &plane) || refuse_crossing_outline(list))
        return 0;
    const std::optional<double> area = area_of_chain(pieces, list, plane);
    if (!area)
        return 0;
    measured m;
    // A minus area is put in parentheses, for example "(-12.5)", unlike the bare "-" of the other
    // workers.
    m.formula = sign < 0 ? L"(-" + measured_number(*area) + L")" : measured_number(*area);
    m.value = sign * *area;
    notes_list notes;
    if (!confirm_measurement(f, area_step(kArea, with_height, zero_area_alert(false)), m, notes))
        return 0;
    // x and y come from the first vertex of list; z comes from the start of the first piece.
    ads_point base = {list.vertices[0].x, list.vertices[0].y, pieces.front().start[2]};
    ads_point label;
    vertex_list_centre(shown, label);
    write_measured(block_name, base, label, texts_of(f, m, kArea.of(with_height)), notes,
                   [&] { draw_outline_and_hatch(shown, sign, plane); });
    return 0;
}

} // namespace kanplug
