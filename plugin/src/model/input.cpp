/*
 * Asks the user on the command line for the geometry of a measuring command (points, chains of
 * points, corners, segments, rectangles, triangles, selections, and picked arcs, circles or
 * polylines) and draws temporary LINE marks as feedback, erasing them before each operation
 * returns. Every point request goes through measure, which flattens the base point and the answer
 * to z = 0 unless the units record keeps z. Points are converted from UCS to WCS before any mark
 * is drawn through them. Picked entities come with a pick_transform built from the host's
 * nested-selection matrix and composed with the entity's own object coordinates, and similarity or
 * plane_keeps_circles decides whether arcs stay arcs under it. Marks go on the layer from
 * input_marks_layer: the current measurement layer, or else CLAYER.
 */
#include "model/input.h"

#include "spine/dialog_library.h"
#include "model/drawing.h"
#include "model/layers.h"
#include "spine/units_record.h"

#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cwchar>
#include <vector>

namespace kanplug {

namespace {

// 256 is the DXF colour number for BYLAYER; kRed is colour index 1. kKeepZFlag is bit 3 of the
// units record's format flags.
constexpr int kBylayer = 256;
constexpr int kRed = 1;
constexpr int kKeepZFlag = 1 << 3;

void copy_point(const ads_point from, ads_point to)
{
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

bool same_point(const ads_point a, const ads_point b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Builds the entity's DXF list (type, layer group 8, colour 62, ends 10 and 11), makes it with
// acdbEntMake and takes its name from acdbEntLast, the newest entity. A null or empty layer falls
// back to "0". out is cleared first, so every failure leaves it nil. A line that was made but
// whose name cannot be read still returns RTERROR.
int make_line(const ads_point start, const ads_point end, const ACHAR* layer, int colour,
              ads_name out)
{
    ads_name_clear(out);
    resbuf* data = acutBuildList(RTDXF0, L"LINE", 8, layer && *layer ? layer : L"0", 62, colour,
                                 10, start, 11, end, 0);
    if (!data)
        return RTERROR;
    int rc = acdbEntMake(data);
    acutRelRb(data);
    if (rc == RTNORM && acdbEntLast(out) != RTNORM)
        rc = RTERROR;
    return rc;
}

// Deletes only a non-nil name and then clears it, so a second call on the same name, or a call on
// a slot never filled, deletes nothing.
void erase_name(ads_name name)
{
    if (!ads_name_nil(name))
        acdbEntDel(name);
    ads_name_clear(name);
}

// Reads the units record on every call, so a change of the flag applies from the next point
// request.
bool keeps_z()
{
    units_record record;
    read_units_record(record);
    return (record.format_flags & kKeepZFlag) != 0;
}

using host_point_call = int (*)(const ads_point, const ACHAR*, ads_point);

// With z kept, the host gets the base and answer untouched. Otherwise a copy of the base with z =
// 0 is passed (a null base stays null, so no rubber band is drawn), and the answer's z is zeroed
// whatever rc is. Example: base (3, 4, 7) is passed as (3, 4, 0), and an answer (5, 1, 2) comes
// back as (5, 1, 0).
int measure(host_point_call call, const ads_point base, const ACHAR* prompt, ads_point result)
{
    if (keeps_z())
        return call(base, prompt, result);
    ads_point flat;
    const double* given = nullptr;
    if (base) {
        copy_point(base, flat);
        flat[2] = 0;
        given = flat;
    }
    int rc = call(given, prompt, result);
    result[2] = 0;
    return rc;
}

// The height of the current text style, the user asked to choose one first
// when the drawing lacks it.
double current_style_height()
{
    ensure_text_style();
    text_style_info info;
    read_text_style(current_text_style().c_str(), info);
    return info.height;
}

// The entity's type is the string of DXF group 0. The result is empty when that group has no
// string.
std::wstring entity_type(const ads_name ent)
{
    std::wstring type;
    resbuf* data = acdbEntGet(ent);
    if (const resbuf* g = find_dxf_group(data, 0))
        if (g->resval.rstring)
            type = g->resval.rstring;
    acutRelRb(data);
    return type;
}

bool is_type(const ads_name ent, const wchar_t* type)
{
    // The comparison ignores case, so "line" matches "LINE".
    return wcscasecmp(entity_type(ent).c_str(), type) == 0;
}

bool drawing_is_empty()
{
    // acdbEntNext with a nil name asks for the first entity of the drawing. Only when there is
    // none is the user alerted and true returned.
    ads_name none = {0, 0}, first;
    if (acdbEntNext(none, first) == RTNORM)
        return false;
    acedAlert(tr(L"Brak obiektów w rysunku!").c_str());
    return true;
}

// Picks until an entity of the type is picked (true, its data) or the user
// gives up (false).
double real_group(const resbuf* data, int code)
{
    // Gives 0 when the group is missing, for example group 50 on a CIRCLE.
    const resbuf* g = find_dxf_group(data, code);
    return g ? g->resval.rreal : 0;
}

// Leaves out as the caller set it when the group is missing.
void point_group(const resbuf* data, int code, ads_point out)
{
    if (const resbuf* g = find_dxf_group(data, code))
        copy_point(g->resval.rpoint, out);
}

} // namespace

// ---- Temporary marks --------------------------------------------------------

std::wstring input_marks_layer()
{
    // The measurement layer is used only when one is set and it still exists in the drawing.
    if (!current_measurement_layer().empty() && layer_exists(current_measurement_layer()))
        return current_measurement_layer();
    // Input outside a measuring command marks on the current layer.
    std::wstring layer = L"0";
    resbuf value{};
    // The host allocates the CLAYER string. It is copied and then freed, and "0" stays when the
    // variable cannot be read as a string.
    if (acedGetVar(L"CLAYER", &value) == RTNORM && value.restype == RTSTR && value.resval.rstring) {
        layer = value.resval.rstring;
        acad_free(value.resval.rstring);
    }
    return layer;
}

int add_temp_line(const ads_point start, const ads_point end, ads_name out, const ACHAR* layer)
{
    return make_line(start, end, layer, kBylayer, out);
}

// Each arm reaches half of size from the point, at the point's z. Example: point (10, 10) with
// size 4 gives (8, 10)-(12, 10) and (10, 8)-(10, 12).
bool add_temp_cross(const ads_point point, const ACHAR* layer, ads_name horizontal,
                    ads_name vertical, double size)
{
    double h = size / 2;
    ads_point left = {point[0] - h, point[1], point[2]};
    ads_point right = {point[0] + h, point[1], point[2]};
    ads_point low = {point[0], point[1] - h, point[2]};
    ads_point high = {point[0], point[1] + h, point[2]};
    bool ok = make_line(left, right, layer, kBylayer, horizontal) == RTNORM;
    // make_line comes first in the condition, so the vertical line is tried even when the
    // horizontal one failed.
    ok = make_line(low, high, layer, kBylayer, vertical) == RTNORM && ok;
    if (!ok)
        acutPrintf(L"%ls", tr(L"\nBłąd tworzenia entity : point.").c_str());
    return ok;
}

void add_start_marker(const ads_point point, ads_name marker)
{
    ads_name_clear(marker);
    // q is a quarter of the text height, so the square's side 2q is half of it. Example: height 2
    // gives q = 0.5, corners at ±0.5 around the point and a side of 1.
    double q = current_style_height() / 4;
    const double x = point[0], y = point[1], z = point[2];
    const ads_point corners[5] = {
        {x + q, y + q, z}, {x - q, y + q, z}, {x - q, y - q, z}, {x + q, y - q, z}, {x + q, y + q, z}};
    std::wstring layer = input_marks_layer();
    // corners[4] repeats corners[0], so four segments close the square.
    for (int i = 0; i < 4; ++i) {
        ads_name line;
        if (make_line(corners[i], corners[i + 1], layer.c_str(), kRed, line) != RTNORM)
            continue;
        // The first line that is made creates the set (acedSSAdd with a null set); each later one
        // is added into it.
        if (ads_name_nil(marker)) {
            if (acedSSAdd(line, nullptr, marker) != RTNORM)
                ads_name_clear(marker);
        } else {
            acedSSAdd(line, marker, marker);
        }
        // A line the set could not take must not outlive the input.
        if (ads_name_nil(marker) || acedSSMemb(line, marker) != RTNORM)
            acdbEntDel(line);
    }
}

int erase_selection_entities(const ads_name set)
{
    // A nil set counts as success and nothing is freed. The caller's name is not cleared here.
    if (ads_name_nil(set))
        return RTNORM;
    std::int32_t length = 0;
    int rc = acedSSLength(set, &length);
    if (rc == RTNORM) {
        for (std::int32_t i = 0; i < length; ++i) {
            ads_name ent;
            if (acedSSName(set, i, ent) == RTNORM)
                acdbEntDel(ent);
        }
    }
    // The set is freed even when its length could not be read and nothing was erased.
    acedSSFree(set);
    return rc;
}

int delete_entities(const ads_name* names, int count)
{
    for (int i = 0; i < count; ++i)
        if (!ads_name_nil(names[i]))
            acdbEntDel(names[i]);
    // Returns count as given, not the number of entities actually deleted.
    return count;
}

// ---- Coordinates ------------------------------------------------------------

void point_ucs_to_wcs(ads_point point)
{
    // The point is copied so the host's transform reads an input separate from the array it
    // writes.
    ads_point in;
    copy_point(point, in);
    trans_ucs_to_wcs(in, point);
}

void point_wcs_to_ucs(ads_point point)
{
    ads_point in;
    copy_point(point, in);
    trans_wcs_to_ucs(in, point);
}

void points_centre(const ads_point* points, int count, ads_point centre)
{
    if (!points || count <= 0)
        return;
    // Takes the centre of the bounding box, not the mean. Example: (0, 0), (4, 0), (1, 6) give (2,
    // 3), where the mean would be (5/3, 2).
    double min_x = points[0][0], max_x = min_x, min_y = points[0][1], max_y = min_y;
    for (int i = 1; i < count; ++i) {
        min_x = std::min(min_x, points[i][0]);
        max_x = std::max(max_x, points[i][0]);
        min_y = std::min(min_y, points[i][1]);
        max_y = std::max(max_y, points[i][1]);
    }
    centre[0] = (min_x + max_x) / 2;
    centre[1] = (min_y + max_y) / 2;
    centre[2] = points[0][2];
}

// ---- Input ------------------------------------------------------------------

int get_measure_point(const ads_point base, const ACHAR* prompt, ads_point result)
{
    return measure(&acedGetPoint, base, prompt, result);
}

int get_measure_corner(const ads_point base, const ACHAR* prompt, ads_point result)
{
    return measure(&acedGetCorner, base, prompt, result);
}

bool pick_point_chain(ads_point* points, int capacity, int& count, ads_point centre)
{
    count = 0;
    if (!points || capacity < 1)
        return false;
    const wchar_t* const chain_prompt = N_(L"\nCofnij/<Następny Punkt>:");
    // The first point has no base, so no rubber band is drawn for it.
    if (get_measure_point(nullptr, tr(chain_prompt).c_str(), points[0]) != RTNORM)
        return false;
    ads_point last;
    // last stays in UCS, because the host draws the rubber band from it. The stored points go to
    // WCS, where the marks are drawn.
    copy_point(points[0], last);
    point_ucs_to_wcs(points[0]);
    const std::wstring layer = input_marks_layer();
    ads_name marker;
    add_start_marker(points[0], marker);
    // Names are kept as pairs of int64, since ads_name arrays cannot be stored in a vector.
    std::vector<std::array<std::int64_t, 2>> lines;  // line i joins point i and i + 1

    auto erase_marks = [&] {
        erase_selection_entities(marker);
        for (auto& l : lines) {
            ads_name n = {l[0], l[1]};
            erase_name(n);
        }
        lines.clear();
    };

    int n = 0;  // index of the last point taken
    int rc = RTNONE;
    for (;;) {
        // A full buffer ends the chain like Enter (rc RTNONE). The ++n turns the last index into a
        // count. Example: capacity 3 gives points 0 to 2, n = 2, and a count of 3.
        if (n + 1 >= capacity) {
            acutPrintf(L"%ls", tr(L"\nOsiągnięto największą liczbę punktów.").c_str());
            rc = RTNONE;
            ++n;
            break;
        }
        // The prompt and its keyword in the session's language; the Polish
        // word stays the global one, taken in every language.
        acutPrintf(L"%ls", tr(chain_prompt).c_str());
        // The translated keyword and the literal Cofnij are both offered, so either one is
        // accepted.
        const std::wstring keywords = tr(N_(L"Cofnij")) + L"|Cofnij";
        acedInitGet(0, keywords.c_str());
        rc = get_measure_point(last, nullptr, points[n + 1]);
        if (rc == RTNORM) {
            // The same point given twice is skipped, so no zero-length segment is drawn or
            // counted.
            if (same_point(points[n + 1], last))
                continue;
            copy_point(points[n + 1], last);
            point_ucs_to_wcs(points[n + 1]);
            ads_name line;
            // When a rubber-band line cannot be made, all marks go and the chain fails with count
            // still 0.
            if (add_temp_line(points[n], points[n + 1], line, layer.c_str()) != RTNORM) {
                erase_marks();
                return false;
            }
            lines.push_back({line[0], line[1]});
            ++n;
            continue;
        }
        if (rc == RTKWORD) {
            ACHAR word[64] = L"";
            acedGetInput(word, sizeof word / sizeof word[0]);
            // Cofnij undoes only when at least one segment exists: it drops the last line and
            // returns to the previous point, converted back to UCS as the new base. With one point
            // it is ignored.
            if (wcscasecmp(word, L"Cofnij") == 0 && n >= 1) {
                ads_name line = {lines.back()[0], lines.back()[1]};
                erase_name(line);
                lines.pop_back();
                --n;
                copy_point(points[n], last);
                point_wcs_to_ucs(last);
            }
            continue;
        }
        // Enter ends the chain; Escape, and any failure of the host's
        // request, cancels it (the failed answer is no point).
        ++n;
        break;
    }
    erase_marks();
    // Only RTNONE, from Enter or a full buffer, gives a result. Example: a first point, two more
    // and then Enter leave n = 2, which ++n turns into a count of 3.
    if (rc != RTNONE)
        return false;
    count = n;
    points_centre(points, n, centre);
    return true;
}

bool pick_point_chain(point_chain& chain)
{
    // Passes the struct's own buffer with its fixed capacity.
    return pick_point_chain(chain.points.get(), kChainCapacity, chain.count, chain.centre);
}

bool pick_marked_points(marked_points& marked)
{
    return pick_marked_points(marked.points.get(), kMaxMarkedPoints, marked.count);
}

bool pick_marked_points(ads_point* points, int capacity, int& count)
{
    count = 0;
    if (!points || capacity < 1)
        return false;
    // The number of points taken is capped by the smaller of the caller's capacity and
    // kMaxMarkedPoints.
    const int limit = std::min(capacity, kMaxMarkedPoints);
    text_style_info info;
    read_text_style(current_text_style().c_str(), info);
    // The cross size is the larger of the style's height and TEXTSIZE.
    const double size = std::max(info.height, real_variable(L"TEXTSIZE"));
    const std::wstring layer = input_marks_layer();
    const std::wstring prompt = tr(L"\nPodaj lokalizację <KONIEC>: ");
    std::vector<std::array<std::int64_t, 4>> crosses;  // two lines per point

    auto erase_cross = [](const std::array<std::int64_t, 4>& c) {
        ads_name a = {c[0], c[1]}, b = {c[2], c[3]};
        erase_name(a);
        erase_name(b);
    };
    auto erase_all = [&] {
        for (const auto& c : crosses)
            erase_cross(c);
        crosses.clear();
    };

    int k = 0;
    for (;;) {
        if (k >= limit) {
            acutPrintf(L"%ls", tr(L"\nOsiągnięto największą liczbę punktów.").c_str());
            break;
        }
        int rc = get_measure_point(nullptr, prompt.c_str(), points[k]);
        if (rc == RTNONE)
            break;
        // Escape takes back the last point and its cross. Escape with no point left ends the input
        // with false.
        if (rc == RTCAN) {
            if (k == 0)
                return false;
            --k;
            erase_cross(crosses.back());
            crosses.pop_back();
            continue;
        }
        // Any other failed request erases all crosses and gives false.
        if (rc != RTNORM) {
            erase_all();
            return false;
        }
        point_ucs_to_wcs(points[k]);
        ads_name h, v;
        // A failed cross is not checked. Its nil names are stored anyway, and erase_name skips
        // them later.
        add_temp_cross(points[k], layer.c_str(), h, v, size);
        crosses.push_back({h[0], h[1], v[0], v[1]});
        ++k;
    }
    // Crosses are erased on success too. Ending with no point gives false.
    erase_all();
    if (k == 0)
        return false;
    count = k;
    return true;
}

bool pick_segment(ads_point first, ads_point second)
{
    if (get_measure_point(nullptr, tr(L"\nPodaj początek odcinka: ").c_str(), first) != RTNORM)
        return false;
    // The second point uses the first as its rubber-band base. Both stay in UCS, unconverted.
    return get_measure_point(first, tr(L"\nPodaj koniec odcinka: ").c_str(), second) == RTNORM;
}

bool pick_rectangle(ads_point first, ads_point corner2, ads_point opposite, ads_point corner4,
                    ads_point centre)
{
    ads_point a = {0, 0, 0}, b = {0, 0, 0};
    if (get_measure_point(nullptr, tr(L"\nPodaj pierwszy punkt prostokąta: ").c_str(), a) != RTNORM)
        return false;
    // acedGetCorner rubber-bands a rectangle from a. The other two corners mix the picked
    // coordinates. Example: a (1, 2) and b (5, 7) give corner2 (1, 7), corner4 (5, 2) and centre
    // (3, 4.5).
    if (get_measure_corner(a, tr(L"\nPodaj następny punkt: ").c_str(), b) != RTNORM)
        return false;
    copy_point(a, first);
    copy_point(b, opposite);
    corner2[0] = a[0], corner2[1] = b[1], corner2[2] = b[2];
    corner4[0] = b[0], corner4[1] = a[1], corner4[2] = a[2];
    centre[0] = (a[0] + b[0]) / 2, centre[1] = (a[1] + b[1]) / 2, centre[2] = a[2];
    return true;
}

bool pick_triangle(ads_point first, ads_point second, ads_point third, ads_point centroid)
{
    if (get_measure_point(nullptr, tr(L"\nPodaj pierwszy punkt trójkąta: ").c_str(), first) != RTNORM)
        return false;
    const std::wstring next = tr(L"\nPodaj następny punkt: ");
    if (get_measure_point(first, next.c_str(), second) != RTNORM)
        return false;
    ads_point base;
    // A UCS copy of the second point is kept as the base for the last request, before the points
    // go to WCS.
    copy_point(second, base);
    point_ucs_to_wcs(first);
    point_ucs_to_wcs(second);
    const std::wstring layer = input_marks_layer();
    ads_name lines[3] = {{0, 0}, {0, 0}, {0, 0}};
    auto erase_lines = [&] {
        for (auto& l : lines)
            erase_name(l);
    };
    // Until this line exists nothing is drawn, so a failure here has nothing to erase.
    if (add_temp_line(first, second, lines[0], layer.c_str()) != RTNORM)
        return false;
    if (get_measure_point(base, tr(L"\nPodaj ostatni punkt: ").c_str(), third) != RTNORM) {
        erase_lines();
        return false;
    }
    point_ucs_to_wcs(third);
    if (add_temp_line(second, third, lines[1], layer.c_str()) != RTNORM ||
        add_temp_line(third, first, lines[2], layer.c_str()) != RTNORM) {
        erase_lines();
        return false;
    }
    // The lines are erased before the centroid is worked out, so none survive either way.
    erase_lines();
    ads_point mid_23 = {(second[0] + third[0]) / 2, (second[1] + third[1]) / 2,
                        (second[2] + third[2]) / 2};
    ads_point mid_12 = {(first[0] + second[0]) / 2, (first[1] + second[1]) / 2,
                        (first[2] + second[2]) / 2};
    ads_point at;
    // Intersects two medians: first with the middle of side 2-3, and third with the middle of side
    // 1-2; with flag 1 only within the segments. Example: (0, 0), (6, 0), (0, 3) give the middles
    // (3, 1.5) and (3, 0) and meet at (2, 1).
    if (acdbInters(first, mid_23, third, mid_12, 1, at) == RTNORM)
        copy_point(at, centroid);
    return true;
}

bool select_objects(const resbuf* filter, ads_name set, int* count)
{
    ads_name_clear(set);
    acutPrintf(L"%ls", tr(L"\nPodaj obiekty:\n").c_str());
    // With null mode and points, the user selects in any way the host offers.
    if (acedSSGet(nullptr, nullptr, nullptr, filter, set) != RTNORM) {
        ads_name_clear(set);
        return false;
    }
    // Without a count wanted, any set the host gave is returned, even an empty one.
    if (!count)
        return true;
    std::int32_t length = 0;
    if (acedSSLength(set, &length) != RTNORM)
        length = 0;
    *count = static_cast<int>(length);
    if (length == 0) {
        acedSSFree(set);
        ads_name_clear(set);
        return false;
    }
    return true;
}

void pick_transform::apply(ads_point p) const
{
    double out[3];
    for (int i = 0; i < 3; ++i)
        out[i] = m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2] + m[i][3];
    p[0] = out[0], p[1] = out[1], p[2] = out[2];
}

void pick_transform::apply_linear(double v[3]) const
{
    double out[3];
    // Leaves out the fourth column, so a direction is turned and scaled but not moved.
    for (int i = 0; i < 3; ++i)
        out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    v[0] = out[0], v[1] = out[1], v[2] = out[2];
}

pick_transform pick_transform::after(const pick_transform& inner) const
{
    pick_transform out;
    // The product this × inner, so points go through inner first.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            out.m[i][j] = 0;
            for (int k = 0; k < 4; ++k)
                out.m[i][j] += m[i][k] * inner.m[k][j];
        }
    return out;
}

bool pick_transform::moves_only() const
{
    // Tests only the linear 3×3 block; the translation column may be anything.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (m[i][j] != (i == j ? 1 : 0))
                return false;
    return true;
}

bool pick_transform::similarity(double& scale, double& turn, bool& mirrored) const
{
    // Reads the plan (x, y) parts of the images of the x and y axes. They must be equally long and
    // square within a tolerance of 1e-9 relative to the longer one. Example: x image (0, 2) and y
    // image (-2, 0) give scale 2, turn π/2 and a positive cross product 4, so no mirror.
    const double ax = m[0][0], ay = m[1][0], bx = m[0][1], by = m[1][1];
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    const double tolerance = 1e-9 * std::max(la, lb);
    if (la == 0 || std::fabs(la - lb) > tolerance || std::fabs(ax * bx + ay * by) > tolerance * std::max(la, lb))
        return false;
    scale = la;
    turn = std::atan2(ay, ax);
    mirrored = ax * by - ay * bx < 0;
    return true;
}

pick_transform pick_transform::after(const kanhost::Ocs& ocs) const
{
    pick_transform own;
    // The Ocs writes its matrix into own, which then runs before this transform.
    ocs.matrix(own.m);
    return after(own);
}

int pick_nested_entity(const ACHAR* prompt, ads_name entity, ads_point pick_point, pick_transform* transform)
{
    ads_matrix matrix;
    resbuf* containers = nullptr;
    // The container list of nested references is released unused; only the matrix is kept.
    int rc = acedNEntSelP(prompt, entity, pick_point, 0, matrix, &containers);
    acutRelRb(containers);
    if (transform) {
        *transform = pick_transform{};
        if (rc == RTNORM)
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    transform->m[i][j] = matrix[i][j];
    }
    return rc;
}

bool plane_keeps_circles(const pick_transform& where, double& scale)
{
    // Unlike similarity, this uses the full 3D axis images, so a tilted plane can still pass.
    const double x[3] = {where.m[0][0], where.m[1][0], where.m[2][0]};
    const double y[3] = {where.m[0][1], where.m[1][1], where.m[2][1]};
    const double lx = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    const double ly = std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
    const double tolerance = 1e-9 * std::max(lx, ly);
    if (lx == 0 || std::fabs(lx - ly) > tolerance || std::fabs(x[0] * y[0] + x[1] * y[1] + x[2] * y[2]) > tolerance * lx)
        return false;
    scale = lx;
    return true;
}

bool plane_keeps_circles(const pick_transform& where)
{
    double scale = 1;
    return plane_keeps_circles(where, scale);
}

namespace {

void tell_unequal_scales()
{
    acedAlert(tr(L"Wskazany obiekt leży w bloku o różnych skalach osi: jego łuków nie można zmierzyć!").c_str());
}

// A picked arc or circle as the drawing shows it; false for one that the
// references' transform does not keep circular. An object of another kind
// is said to be one and the prompt asked again.
bool picked_circle_data(const wchar_t* prompt, const wchar_t* type, const wchar_t* not_that, ads_point centre,
                        double& radius, double* start_angle, double* end_angle, circle_plane* plane)
{
    // An empty drawing is reported before any prompt.
    if (drawing_is_empty())
        return false;
    std::wstring text = tr(prompt);
    resbuf* data = nullptr;
    pick_transform where;
    // Picks again until the type matches. A pick that fails, such as Escape, returns false.
    while (!data) {
        ads_name ent;
        ads_point at;
        if (pick_nested_entity(text.c_str(), ent, at, &where) != RTNORM)
            return false;
        if (is_type(ent, type))
            data = acdbEntGet(ent);
        else
            acutPrintf(L"%ls", tr(not_that).c_str());
    }
    // Group 10 is the centre, 40 the radius, and 50 and 51 the angles (0 for a circle, which has
    // neither).
    point_group(data, 10, centre);
    radius = real_group(data, 40);
    double start = real_group(data, 50), end = real_group(data, 51);
    // the numbers are in the arc's own plane, itself inside the references
    where = where.after(object_coordinates(data));
    acutRelRb(data);
    double scale = 1, turn = 0;
    bool mirrored = false;
    // A failed similarity leaves scale, turn and mirrored at their defaults, so the angles below
    // become the raw ones.
    const bool similar = where.similarity(scale, turn, mirrored);
    if (!similar) {
        // A plane tilted against the plan: the circle stays one in its own
        // plane when the plane's two axes keep their lengths alike and stay
        // square. Its radius and sweep are then measured there; its angles
        // are its own plane's.
        if (!plane_keeps_circles(where, scale)) {
            tell_unequal_scales();
            return false;
        }
        turn = 0;
    }
    // Its ends where the drawing shows them, for the plane's own angles.
    ads_point ends[2] = {{centre[0] + radius * std::cos(start), centre[1] + radius * std::sin(start), centre[2]},
                         {centre[0] + radius * std::cos(end), centre[1] + radius * std::sin(end), centre[2]}};
    where.apply(centre);
    radius *= scale;
    // A mirror runs the arc the other way round: its ends change places.
    if (start_angle)
        *start_angle = mirrored ? turn - end : turn + start;
    // Example: with a mirror, turn 0, start 0 and end π/2 become start -π/2 and end 0.
    if (end_angle)
        *end_angle = mirrored ? turn - start : turn + end;
    if (plane) {
        *plane = circle_plane{};
        plane->start_angle = mirrored ? turn - end : turn + start;
        plane->end_angle = mirrored ? turn - start : turn + end;
        // When the map is a plan similarity, the default z normal and the angles above are kept.
        if (!similar) {
            // The images of the plane's axes crossed: the side the arc turns
            // counter-clockwise seen from.
            const double x[3] = {where.m[0][0], where.m[1][0], where.m[2][0]};
            const double y[3] = {where.m[0][1], where.m[1][1], where.m[2][1]};
            // The cross product x × y, normalised, is the side from which the mapped arc turns
            // counter-clockwise.
            double n[3] = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
            const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (int i = 0; i < 3; ++i)
                plane->normal[i] = n[i] / length;
            const kanhost::Ocs own = kanhost::ocs_of_normal(plane->normal.data());
            double angles[2];
            for (int k = 0; k < 2; ++k) {
                where.apply(ends[k]);
                double d[3];
                for (int i = 0; i < 3; ++i)
                    d[i] = ends[k][i] - centre[i];
                // Each mapped end's angle is measured from the centre against the axes of the Ocs
                // derived from that normal.
                angles[k] = std::atan2(d[0] * own.ay[0] + d[1] * own.ay[1] + d[2] * own.ay[2],
                                       d[0] * own.ax[0] + d[1] * own.ax[1] + d[2] * own.ax[2]);
            }
            plane->start_angle = angles[0];
            plane->end_angle = angles[1];
        }
    }
    return true;
}

bool is_mesh(const ads_name ent)
{
    resbuf* data = acdbEntGet(ent);
    const resbuf* flags = find_dxf_group(data, 70);
    // Bits 16 and 64 of group 70 mark a polygon mesh and a polyface mesh.
    bool mesh = is_type(ent, L"POLYLINE") && flags && (flags->resval.rint & (16 | 64)) != 0;
    acutRelRb(data);
    return mesh;
}

} // namespace

bool pick_arc(double& radius, double& start_angle, double& end_angle, ads_point centre, circle_plane* plane)
{
    // The prompt is passed raw, since picked_circle_data translates it.
    return picked_circle_data(L"Podaj łuk:\n", L"ARC", N_(L"\nWybrany obiekt nie jest łukiem\n"), centre, radius,
                              &start_angle, &end_angle, plane);
}

bool pick_circle(ads_point centre, double& radius, circle_plane* plane)
{
    // A circle has no angles to return, so both angle pointers are null.
    return picked_circle_data(L"Podaj koło:\n", L"CIRCLE", N_(L"\nWybrany obiekt nie jest kołem\n"), centre, radius,
                              nullptr, nullptr, plane);
}

bool pick_polyline(ads_name entity, pick_transform* transform)
{
    ads_name_clear(entity);
    if (drawing_is_empty())
        return false;
    ads_name ent;
    ads_point at;
    // A single attempt: a missed pick or a wrong type ends with false, without asking again.
    if (pick_nested_entity(tr(L"\nWskaż polilinię:\n").c_str(), ent, at, transform) != RTNORM) {
        acutPrintf(L"%ls", tr(L"\nNie wskazano obiektu!\n").c_str());
        return false;
    }
    // A mesh is a POLYLINE too, but its vertices are no path to measure.
    if ((!is_type(ent, L"LWPOLYLINE") && !is_type(ent, L"POLYLINE")) || is_mesh(ent)) {
        acutPrintf(L"%ls", tr(L"\nWybrany obiekt nie jest polilinią\n").c_str());
        return false;
    }
    // entity is filled only for an accepted polyline and otherwise stays nil.
    ads_name_set(ent, entity);
    return true;
}

bool transform_vertex_list(vertex_list& list, const pick_transform& transform)
{
    double scale = 1, turn = 0;
    bool mirrored = false;
    // Straight segments survive any affine map; only bulges need a similarity. All bulges are
    // checked before any vertex moves, so a refusal leaves the list as it was.
    const bool similar = transform.similarity(scale, turn, mirrored);
    if (!similar)
        for (const polyline_vertex& v : list.vertices)
            if (v.bulge != 0) {
                tell_unequal_scales();
                return false;
            }
    for (polyline_vertex& v : list.vertices) {
        ads_point p = {v.x, v.y, v.z};
        transform.apply(p);
        v.x = p[0], v.y = p[1], v.z = p[2];
        // A mirror reverses the turning direction, so the bulge changes sign. A uniform scale
        // leaves it as it is.
        if (mirrored)
            v.bulge = -v.bulge;
    }
    return true;
}

} // namespace kanplug
