/*
 * Builds each measurement as a named block from shared state g_block: begin_measurement_block sets
 * the name, base point and layer, the outline, hatch, line and copy functions draw entities and
 * collect them, and write_measurement turns the collected entities plus eight attribute
 * definitions into a block definition, inserts one reference with eight attributes and a SEQEND,
 * and erases what it made when a step fails. Entities come either from the object interface
 * (append_and_collect) or from entity-data lists (make_and_collect); for a normal that is not the
 * plan view, world vertices are first turned into the plane's object coordinates.
 * write_measurement_at_points reuses the new definition at further points, and
 * discard_collected_entities erases what was drawn when no block is made.
 */
#include "model/blocks.h"

#include "spine/dialog_library.h"
#include "model/dimension_check.h"
#include "model/layers.h"
#include "model/measurement.h"
#include "spine/units_record.h"

#include "kanhost/database.h"
#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/ocs.h"
#include "winport/numbers.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

namespace kanplug {

namespace {

// The measurement being built; begin_measurement_block resets it and collected is emptied once the
// definition owns the entities or they are discarded.
current_block g_block;
std::wstring g_failing_tag;
// Passes before the attribute of g_failing_tag fails: 1 lets the first attempt through and fails
// every later one, 0 fails from the first.
int g_failing_passes = 0;

constexpr double kPi = 3.14159265358979323846;

entity_name as_entity(const ads_name n) { return {n[0], n[1]}; }

AcDbDatabase* db() { return acdbHostApplicationServices()->workingDatabase(); }

std::wstring current_layer_name()
{
    // Zero-initialised so restype can be checked after a failed acedGetVar.
    resbuf v{};
    std::wstring name = L"0";
    if (acedGetVar(L"CLAYER", &v) == RTNORM && v.restype == RTSTR && v.resval.rstring)
        name = v.resval.rstring;
    // The host allocates the returned string; it is freed after being copied.
    if (v.restype == RTSTR)
        acad_free(v.resval.rstring);
    return name;
}

// The layer of the measurement being made; outside one, the current layer.
std::wstring block_layer() { return g_block.layer.empty() ? current_layer_name() : g_block.layer; }

// Appends an entity made through the object interface to model space and
// collects it; RTNORM, or RTERROR (the entity is deleted then).
int append_and_collect(AcDbEntity* entity)
{
    // Until appendAcDbEntity succeeds the database does not own the entity, so each failure before
    // that deletes it; afterwards it is closed, not deleted.
    AcDbDatabase* d = db();
    AcDbBlockTableRecord* space = nullptr;
    if (!d || acdbOpenObject(space, d->modelSpaceId(), AcDb::kForWrite) != Acad::eOk) {
        delete entity;
        return RTERROR;
    }
    AcDbObjectId id;
    Acad::ErrorStatus es = space->appendAcDbEntity(id, entity);
    space->close();
    if (es != Acad::eOk) {
        delete entity;
        return RTERROR;
    }
    entity->close();
    ads_name name;
    // The entity stays in the drawing and RTNORM is returned even if its name cannot be got, but
    // then it is not collected.
    if (acdbGetAdsName(name, id) == Acad::eOk)
        collect_entity(name);
    return RTNORM;
}

// Makes the entity through the entity-data interface and collects it.
int make_and_collect(resbuf* data)
{
    if (!data)
        return RTERROR;
    int rc = acdbEntMake(data);
    // The list is released whatever the outcome, so callers hand it over and must not release it.
    acutRelRb(data);
    if (rc == RTNORM)
        collect_last_entity();
    return rc;
}

int polyline_of(const vertex_list& list, const wchar_t* layer)
{
    // Vertices are added in order, index i as position, each with its bulge; z is not used.
    auto* pl = new AcDbPolyline();
    for (std::size_t i = 0; i < list.vertices.size(); ++i) {
        const polyline_vertex& v = list.vertices[i];
        pl->addVertexAt(static_cast<unsigned>(i), AcGePoint2d(v.x, v.y), v.bulge);
    }
    pl->setClosed(list.closed);
    // A null or empty layer leaves the polyline's layer unset here, unlike the plane version that
    // falls back to block_layer.
    if (layer && *layer)
        pl->setLayer(layer);
    return append_and_collect(pl);
}

bool is_network_code(const std::wstring& code)
{
    // For these codes make_measurement_attributes gives the name attribute flags 3 instead of 2.
    static const wchar_t* const codes[] = {L"SIEC", L"OBS", L"PODS", L"RUR", L"SZAL", L"STUD"};
    for (const wchar_t* c : codes)
        if (wcscasecmp(code.c_str(), c) == 0)
            return true;
    return false;
}

void tell(const wchar_t* text)
{
    // The translated text is passed as an argument to %ls, so a % in it is printed as is.
    std::wstring t = tr(text);
    acutPrintf(L"%ls", t.c_str());
}

} // namespace

const current_block& measurement_block() { return g_block; }

int begin_measurement_block(const std::wstring& name, const ads_point base, const std::wstring& layer)
{
    // The style question may open the configuration: it must come before
    // anything of the measurement is drawn.
    ensure_text_style();
    ready_measurement_layer();
    g_block.name = name;
    g_block.base[0] = base[0];
    g_block.base[1] = base[1];
    g_block.base[2] = base[2];
    g_block.layer = layer;
    // Entities collected for an earlier measurement and never written are only forgotten here, not
    // erased.
    g_block.collected.clear();
    return 0;
}

void collect_entity(const ads_name ent)
{
    // Null and nil names are ignored.
    if (ent && !ads_name_nil(ent))
        g_block.collected.push_back(as_entity(ent));
}

bool collect_last_entity()
{
    ads_name last;
    // False when the drawing has no entity to name.
    if (acdbEntLast(last) != RTNORM)
        return false;
    collect_entity(last);
    return true;
}

void discard_collected_entities()
{
    for (const entity_name& e : g_block.collected) {
        ads_name n = {e[0], e[1]};
        AcDbObjectId id;
        // acdbEntDel toggles: an entity erased already must stay erased.
        if (acdbGetObjectId(id, n) == Acad::eOk && id.isValid() && !id.isErased())
            acdbEntDel(n);
    }
    // Cleared so a later discard or definition does not see the erased entities.
    g_block.collected.clear();
}

// ---- Outline entities ----------------------------------------------------------------------

int add_outline_polyline(const ads_point* points, int count, bool closed, const wchar_t* layer)
{
    // The points' z is dropped and every bulge is 0, so each segment is straight.
    vertex_list list;
    list.closed = closed;
    for (int i = 0; i < count; ++i)
        list.vertices.push_back({points[i][0], points[i][1], 0});
    return polyline_of(list, layer);
}

int add_vertex_list_polyline(const vertex_list& list, const wchar_t* layer) { return polyline_of(list, layer); }

int add_circle_outline(const ads_point centre, double radius, const wchar_t* layer)
{
    vertex_list list;
    list.closed = true;
    // Bulge 1 is a half circle, so two vertices closed make a full circle: radius 2 about (0,0)
    // gives (2,0) and (-2,0).
    list.vertices.push_back({centre[0] + radius, centre[1], 1.0});
    list.vertices.push_back({centre[0] - radius, centre[1], 1.0});
    return polyline_of(list, layer);
}

int add_arc_outline(const ads_point centre, double start_angle, double end_angle, double radius,
                    const wchar_t* layer)
{
    // The sweep is brought into 0 to 2π: start 350° and end 10° give −340°, plus 360° is 20°.
    double sweep = end_angle - start_angle;
    if (sweep < 0)
        sweep += 2 * kPi;
    if (sweep > 2 * kPi)
        sweep -= 2 * kPi;
    vertex_list list;
    // The bulge tan(sweep/4) on the first vertex draws the arc counter-clockwise to the second; a
    // quarter turn gives tan(π/8), about 0.414.
    list.vertices.push_back({centre[0] + radius * std::cos(start_angle),
                             centre[1] + radius * std::sin(start_angle), std::tan(sweep / 4)});
    list.vertices.push_back({centre[0] + radius * std::cos(end_angle), centre[1] + radius * std::sin(end_angle), 0});
    return polyline_of(list, layer);
}

int add_arc_chord_outline(const ads_point start, const ads_point end, const ads_point on_arc)
{
    // The host's PLINE draws an arc through on_arc to end, then "_L" returns to lines and "_C"
    // closes with a straight segment: an arc and its chord.
    int rc = acedCommand(RTSTR, L"_.PLINE", RT3DPOINT, start, RTSTR, L"_A", RTSTR, L"_S", RT3DPOINT, on_arc,
                         RT3DPOINT, end, RTSTR, L"_L", RTSTR, L"_C", RTNONE);
    if (rc != RTNORM)
        return rc;
    // The host's command draws on the current layer; the outline belongs
    // on the measurement's.
    ads_name made;
    // If the last entity cannot be named the layer is left as drawn, but collecting is still
    // tried.
    if (acdbEntLast(made) == RTNORM) {
        const std::wstring layer = block_layer();
        resbuf* change = acutBuildList(-1, made, 8, layer.c_str(), 0);
        acdbEntMod(change);
        acutRelRb(change);
    }
    collect_last_entity();
    return rc;
}

namespace {

bool is_plan(const std::array<double, 3>& n)
{
    // Plan means the normal lies along world z, pointing up, within 1e-9; a downward normal is not
    // plan.
    return std::fabs(n[0]) <= 1e-9 && std::fabs(n[1]) <= 1e-9 && n[2] > 0;
}

// The world's vertices in the plane's object coordinates (x, y), the
// height of the first along the normal in elevation.
vertex_list in_own_plane(const vertex_list& list, const kanhost::Ocs& ocs, double& elevation)
{
    // Each vertex is projected by dot product onto the plane's x and y axes; only the first vertex
    // sets the elevation, and the own vertices' z is 0.
    vertex_list own;
    own.closed = list.closed;
    elevation = 0;
    for (std::size_t i = 0; i < list.vertices.size(); ++i) {
        const polyline_vertex& v = list.vertices[i];
        const double p[3] = {v.x, v.y, v.z};
        auto along = [&](const double* axis) { return p[0] * axis[0] + p[1] * axis[1] + p[2] * axis[2]; };
        own.vertices.push_back({along(ocs.ax), along(ocs.ay), v.bulge, 0});
        if (i == 0)
            elevation = along(ocs.az);
    }
    return own;
}

// A point of the plane at the angle of its object coordinates about the
// centre.
void point_at(const kanhost::Ocs& ocs, const ads_point centre, double angle, double radius, ads_point out)
{
    // Angle 0 lies along the plane's x axis, π/2 along its y axis.
    const double c = radius * std::cos(angle), s = radius * std::sin(angle);
    for (int i = 0; i < 3; ++i)
        out[i] = centre[i] + c * ocs.ax[i] + s * ocs.ay[i];
}

} // namespace

int add_vertex_list_polyline(const vertex_list& list, const wchar_t* layer, const std::array<double, 3>& normal)
{
    // A plan normal uses world x and y directly through the object interface.
    if (is_plan(normal))
        return polyline_of(list, layer);
    const kanhost::Ocs ocs = kanhost::ocs_of_normal(normal.data());
    double elevation = 0;
    const vertex_list own = in_own_plane(list, ocs, elevation);
    const std::wstring on = layer && *layer ? std::wstring(layer) : block_layer();
    // LWPOLYLINE data: vertex count 90, closed flag 70, elevation 38, then a 10/42 pair per vertex
    // and the normal 210 last.
    resbuf* head = acutBuildList(RTDXF0, L"LWPOLYLINE", 8, on.c_str(), 100, L"AcDbPolyline", 90,
                                 static_cast<int>(own.vertices.size()), 70, own.closed ? 1 : 0, 38, elevation, 0);
    if (!head)
        return RTERROR;
    resbuf* tail = head;
    while (tail->rbnext)
        tail = tail->rbnext;
    for (const polyline_vertex& v : own.vertices) {
        const ads_point p = {v.x, v.y, 0};
        // Each vertex point has z 0; the height comes from group 38.
        tail->rbnext = acutBuildList(10, p, 42, v.bulge, 0);
        if (!tail->rbnext) {
            // The whole chain is released on any allocation failure, since nothing owns it yet.
            acutRelRb(head);
            return RTERROR;
        }
        while (tail->rbnext)
            tail = tail->rbnext;
    }
    const ads_point z = {ocs.az[0], ocs.az[1], ocs.az[2]};
    tail->rbnext = acutBuildList(210, z, 0);
    if (!tail->rbnext) {
        acutRelRb(head);
        return RTERROR;
    }
    return make_and_collect(head);
}

// The two points at angles 0 and π in the plane, in world coordinates with z, for
// add_vertex_list_polyline to project back into the plane.
vertex_list circle_vertices(const ads_point centre, double radius, const std::array<double, 3>& normal)
{
    const kanhost::Ocs ocs = kanhost::ocs_of_normal(normal.data());
    vertex_list list;
    list.closed = true;
    ads_point east, west;
    point_at(ocs, centre, 0, radius, east);
    point_at(ocs, centre, kPi, radius, west);
    list.vertices.push_back({east[0], east[1], 1.0, east[2]});
    list.vertices.push_back({west[0], west[1], 1.0, west[2]});
    return list;
}

vertex_list arc_vertices(const ads_point centre, double start_angle, double end_angle, double radius,
                         const std::array<double, 3>& normal)
{
    // Same sweep normalisation as the plan add_arc_outline.
    double sweep = end_angle - start_angle;
    if (sweep < 0)
        sweep += 2 * kPi;
    if (sweep > 2 * kPi)
        sweep -= 2 * kPi;
    const kanhost::Ocs ocs = kanhost::ocs_of_normal(normal.data());
    vertex_list list;
    ads_point start, end;
    point_at(ocs, centre, start_angle, radius, start);
    point_at(ocs, centre, end_angle, radius, end);
    list.vertices.push_back({start[0], start[1], std::tan(sweep / 4), start[2]});
    list.vertices.push_back({end[0], end[1], 0, end[2]});
    return list;
}

int add_circle_outline(const ads_point centre, double radius, const wchar_t* layer,
                       const std::array<double, 3>& normal)
{
    // A plan circle takes the two-dimensional path.
    if (is_plan(normal))
        return add_circle_outline(centre, radius, layer);
    return add_vertex_list_polyline(circle_vertices(centre, radius, normal), layer, normal);
}

int add_arc_outline(const ads_point centre, double start_angle, double end_angle, double radius,
                    const wchar_t* layer, const std::array<double, 3>& normal, bool closed)
{
    // Only an open plan arc takes the two-dimensional path, which never sets closed; a closed arc
    // always goes through the plane version.
    if (is_plan(normal) && !closed)
        return add_arc_outline(centre, start_angle, end_angle, radius, layer);
    vertex_list list = arc_vertices(centre, start_angle, end_angle, radius, normal);
    list.closed = closed;
    return add_vertex_list_polyline(list, layer, normal);
}

int add_line_entity(const ads_point start, const ads_point end)
{
    std::wstring layer = block_layer();
    // Colour 256 is ByLayer.
    return make_and_collect(acutBuildList(RTDXF0, L"LINE", 8, layer.c_str(), 62, 256, 10, start, 11, end, 0));
}

// A hundredth of the longer of two distances: lowest to highest vertex and leftmost to rightmost;
// the square (0,0), (200,0), (200,200), (0,200) gives 282.8 and 200, so scale 2.83.
double hatch_scale(const vertex_list& list)
{
    if (list.vertices.empty())
        return 1.0;
    // The first point found of each extreme, distances between the points.
    const polyline_vertex *lowest = &list.vertices[0], *highest = lowest, *leftmost = lowest, *rightmost = lowest;
    for (const polyline_vertex& v : list.vertices) {
        if (v.y < lowest->y)
            lowest = &v;
        if (v.y > highest->y)
            highest = &v;
        if (v.x < leftmost->x)
            leftmost = &v;
        if (v.x > rightmost->x)
            rightmost = &v;
    }
    double tall = std::hypot(highest->x - lowest->x, highest->y - lowest->y);
    double wide = std::hypot(rightmost->x - leftmost->x, rightmost->y - leftmost->y);
    double scale = std::max(tall, wide) / 100;
    // A pattern of scale 0 cannot be drawn; an outline that small has no
    // area to fill anyway.
    return scale > 0 && std::isfinite(scale) ? scale : 1.0;
}

namespace {

// A hatch of the vertex list (in the coordinates of the plane of the normal
// az, at the elevation), closed back to its first vertex.
int add_hatch_in_plane(const vertex_list& list, bool rotated, int colour_index, const double az[3],
                       double elevation)
{
    // A non-associative ANSI31 hatch, its angle 0 or 90°, on the measurement layer only when one
    // is set.
    auto* h = new AcDbHatch();
    h->setNormal(AcGeVector3d(az[0], az[1], az[2]));
    h->setElevation(elevation);
    h->setAssociative(false);
    h->setPattern(AcDbHatch::kPreDefined, L"ANSI31");
    h->setHatchStyle(AcDbHatch::kNormal);
    h->setPatternAngle(rotated ? kPi / 2 : 0);
    h->setPatternScale(hatch_scale(list));
    h->setColorIndex(static_cast<std::int16_t>(colour_index));
    if (!g_block.layer.empty())
        h->setLayer(g_block.layer.c_str());
    AcGePoint2dArray vertices;
    AcGeDoubleArray bulges;
    for (const polyline_vertex& v : list.vertices) {
        vertices.emplace_back(v.x, v.y);
        bulges.push_back(v.bulge);
    }
    // The loop is closed by repeating the first vertex with bulge 0, so the last vertex's bulge
    // shapes the segment back to the start.
    vertices.push_back(vertices.front());
    bulges.push_back(0);
    if (h->appendLoop(AcDbHatch::kExternal | AcDbHatch::kPolyline, vertices, bulges) != Acad::eOk ||
        h->evaluateHatch() != Acad::eOk) {
        // The hatch is not in the database yet, so it is deleted here.
        delete h;
        return RTERROR;
    }
    return append_and_collect(h);
}

} // namespace

int add_vertex_list_hatch(const vertex_list& list, bool rotated, int colour_index)
{
    if (list.vertices.empty())
        return RTERROR;
    // World plan at elevation 0.
    const double up[3] = {0, 0, 1};
    return add_hatch_in_plane(list, rotated, colour_index, up, 0);
}

int add_vertex_list_hatch(const vertex_list& list, bool rotated, int colour_index,
                          const std::array<double, 3>& normal)
{
    // An empty list also goes to the plan overload, which returns RTERROR for it.
    if (is_plan(normal) || list.vertices.empty())
        return add_vertex_list_hatch(list, rotated, colour_index);
    const kanhost::Ocs ocs = kanhost::ocs_of_normal(normal.data());
    double elevation = 0;
    const vertex_list own = in_own_plane(list, ocs, elevation);
    return add_hatch_in_plane(own, rotated, colour_index, ocs.az, elevation);
}

int add_outline_hatch(const ads_point* points, int count, bool rotated, int colour_index)
{
    vertex_list list;
    list.closed = true;
    for (int i = 0; i < count; ++i)
        list.vertices.push_back({points[i][0], points[i][1], 0});
    return add_vertex_list_hatch(list, rotated, colour_index);
}

// Kind 1 redraws a line from its endpoints, kind 2 redraws an arc, kinds 3 to 7 copy the entity
// with the host's COPY over a zero displacement; other kinds do nothing and return 0.
int copy_entity_into_block(const ads_name ent, int kind)
{
    if (kind < 1 || kind > 7)
        return 0;
    resbuf* data = acdbEntGet(ent);
    const std::wstring& layer = ready_measurement_layer();
    int rc = RTERROR;
    if (data && kind == 1) {
        const resbuf* a = find_dxf_group(data, 10);
        const resbuf* b = find_dxf_group(data, 11);
        if (a && b)
            rc = make_and_collect(acutBuildList(RTDXF0, L"LINE", 8, layer.c_str(), 62, 256, 10,
                                                a->resval.rpoint, 11, b->resval.rpoint, 0));
    } else if (data && kind == 2) {
        const resbuf* c = find_dxf_group(data, 10);
        const resbuf* r = find_dxf_group(data, 40);
        const resbuf* s = find_dxf_group(data, 50);
        const resbuf* e = find_dxf_group(data, 51);
        // the copy keeps the arc's plane: its numbers are in it
        const resbuf* n = find_dxf_group(data, 210);
        const ads_point up = {0, 0, 1};
        if (c && r && s && e)
            rc = make_and_collect(acutBuildList(RTDXF0, L"ARC", 8, layer.c_str(), 62, 256, 10, c->resval.rpoint,
                                                40, r->resval.rreal, 50, s->resval.rreal, 51, e->resval.rreal, 210,
                                                n ? n->resval.rpoint : up, 0));
    } else if (data) {
        ads_point origin = {0, 0, 0};
        ads_name before;
        // The last entity before COPY is remembered: if it is still the last one afterwards, COPY
        // made nothing.
        bool had = acdbEntLast(before) == RTNORM;
        rc = acedCommand(RTSTR, L"_COPY", RTENAME, ent, RTSTR, L"", RT3DPOINT, origin, RT3DPOINT, origin, RTNONE);
        ads_name copy;
        if (rc == RTNORM && acdbEntLast(copy) == RTNORM && !(had && ads_name_equal(before, copy))) {
            // The copy goes onto the measurement layer with colour ByLayer before it is collected.
            resbuf* change = acutBuildList(-1, copy, 8, layer.c_str(), 62, 256, 0);
            rc = change ? acdbEntMod(change) : RTERROR;
            acutRelRb(change);
            if (rc == RTNORM)
                collect_entity(copy);
        } else {
            rc = RTERROR;
        }
    }
    acutRelRb(data);
    if (rc == RTNORM)
        return 0;
    // A failed line copy still returns 0 without a message; kinds 2 to 7 print one and return -1.
    if (kind >= 2)
        acutPrintf(L"%ls", L"Błąd w dwarEndStructElem\n");
    return kind >= 2 ? -1 : 0;
}

// ---- Block assembly ----------------------------------------------------------------------------

const wchar_t* const kAttributeDefinitionTags[8] = {
    L"att_nazwa", L"att_opis", L"att_profil", L"att_typ", L"att_wzor", L"att_list", L"att_wartosc_wysw", L"att_wartosc",
};

namespace {

struct definition_row {
    const wchar_t* tag;
    const wchar_t* prompt;
    int flags;
};
// Tag, prompt and flags of the eight attribute definitions, in the order of
// kAttributeDefinitionTags.
const definition_row kDefinitions[8] = {
    {L"att_nazwa", L"Nazwa obszaru:", 1}, {L"att_opis", L"Opis:", 1},   {L"att_profil", L"prof:", 3},
    {L"att_typ", L"typ", 1},              {L"att_wzor", L"Wzór:", 1},   {L"att_list", L"Lista:", 1},
    {L"att_wartosc_wysw", L"Wartość:", 1}, {L"att_wartosc", L"Wartość", 1},
};

// The style the attributes are written in, with its values (defaults when
// the drawing lacks it).
struct style_values {
    std::wstring name;
    text_style_info info;
};
style_values attribute_style()
{
    style_values s;
    // Height 8 holds only when the current style cannot be read; a read style replaces all its
    // values.
    s.info.height = 8;
    s.name = current_text_style();
    text_style_info found;
    if (!s.name.empty() && read_text_style(s.name.c_str(), found))
        s.info = found;
    return s;
}

// visibility becomes group 60, flags group 70.
struct attribute_row {
    const wchar_t* tag;
    std::wstring value;
    int visibility;
    int flags;
    double line;  // in text heights below the first label line
};

// Who says which list a new measurement belongs to (the named lists).
std::wstring (*g_active_list)() = nullptr;

} // namespace

// With no source set, new measurements get an empty list attribute.
void set_active_list_source(std::wstring (*source)()) { g_active_list = source; }

int add_attribute_definition(const ads_point point, const wchar_t* tag, const wchar_t* prompt, int flags)
{
    // -1 without a measurement layer; make_attribute_definitions then counts the definition as not
    // made.
    if (g_block.layer.empty())
        return -1;
    style_values style = attribute_style();
    resbuf* data = acutBuildList(RTDXF0, L"ATTDEF", 8, g_block.layer.c_str(), 62, 256, 10, point, 40, 0.01, 1, L"",
                                 72, 1, 11, point, 3, prompt, 2, tag, 70, flags, 74, 2, 0);
    // The style group 7 is added only when the style can be read.
    if (data && !style.name.empty() && read_text_style(style.name.c_str(), style.info)) {
        resbuf* tail = data;
        while (tail->rbnext)
            tail = tail->rbnext;
        tail->rbnext = acutBuildList(7, style.name.c_str(), 0);
    }
    return make_and_collect(data);
}

int make_attribute_definitions(const ads_point point)
{
    int made = 0;
    for (const definition_row& d : kDefinitions)
        if (add_attribute_definition(point, d.tag, d.prompt, d.flags) == RTNORM)
            ++made;
    // 1 only when all eight are made; those made stay collected, so a discard erases them too.
    return made == 8 ? 1 : 0;
}

int define_block_by_command()
{
    if (g_block.name.empty() || g_block.collected.empty())
        return RTERROR;
    // The BLOCK command's input: name, base point, each collected entity, then an empty string to
    // end the selection.
    resbuf* head = acutBuildList(RTSTR, L"_block", RTSTR, g_block.name.c_str(), RT3DPOINT, g_block.base, 0);
    if (!head)
        return RTERROR;
    resbuf* tail = head;
    while (tail->rbnext)
        tail = tail->rbnext;
    for (const entity_name& e : g_block.collected) {
        ads_name n = {e[0], e[1]};
        tail->rbnext = acutBuildList(RTENAME, n, 0);
        // If a list allocation fails, the remaining entities are left out of the block.
        if (!tail->rbnext)
            break;
        tail = tail->rbnext;
    }
    tail->rbnext = acutBuildList(RTSTR, L"", 0);
    int rc = acedCmd(head);
    acutRelRb(head);
    // RTNORM from the command alone is not taken as success: the definition must exist afterwards.
    return rc == RTNORM && block_definition_exists(g_block.name) ? RTNORM : RTERROR;
}

int insert_measurement_block(const std::wstring& name, const ads_point point, const std::wstring& layer)
{
    if (name.empty()) {
        // An empty name also clears the name of the measurement being built.
        g_block.name.clear();
        return RTERROR;
    }
    // Group 66 set to 1 leaves the reference pending until its attributes and SEQEND are made.
    resbuf* data = acutBuildList(RTDXF0, L"INSERT", 100, L"AcDbBlockReference", 8, layer.c_str(), 2, name.c_str(),
                                 10, point, 62, 256, 66, 1, 0);
    int rc = data ? acdbEntMake(data) : RTERROR;
    acutRelRb(data);
    if (rc != RTNORM) {
        tell(L"\nBłąd tworzenia entity : INSERT.");
        return RTERROR;
    }
    return RTNORM;
}

namespace {

int add_attribute(const ads_point point, const attribute_row& row, int alignment, const style_values& style)
{
    if (g_block.layer.empty())
        return -1;
    // The test seam names a style no drawing has: the host refuses the
    // attribute as it would any damaged one.
    const bool failing = !g_failing_tag.empty() && wcscasecmp(g_failing_tag.c_str(), row.tag) == 0 &&
                         g_failing_passes-- <= 0;
    // The test seam's style name makes the host refuse the attribute; every other attribute gets
    // the read style.
    std::wstring style_name = failing ? std::wstring(L"?bez stylu?") : style.name;
    resbuf* data = acutBuildList(RTDXF0, L"ATTRIB", 8, g_block.layer.c_str(), 62, 256, 60, row.visibility, 10, point,
                                 40, style.info.height, 1, row.value.c_str(), 51, style.info.oblique_angle, 71,
                                 static_cast<int>(style.info.generation_flags), 72, alignment, 11, point, 2, row.tag,
                                 70, row.flags, 0);
    if (data && !style_name.empty()) {
        resbuf* tail = data;
        while (tail->rbnext)
            tail = tail->rbnext;
        tail->rbnext = acutBuildList(7, style_name.c_str(), 0);
    }
    int rc = data ? acdbEntMake(data) : RTERROR;
    acutRelRb(data);
    return rc;
}

} // namespace

int make_measurement_attributes(const ads_point label, const measurement_texts& texts)
{
    units_record units;
    read_units_record(units);
    style_values style = attribute_style();
    double h = style.info.height;
    // Bit 256 of the alignment moves the whole stack down 1.5 text heights and is removed before
    // use: label y 100 and height 8 give y0 88, so att_opis goes at 88 − 12 = 76.
    int alignment = texts.alignment;
    double y0 = label[1];
    if (alignment & 256) {
        y0 -= 1.5 * h;
        alignment &= ~256;
    }
    // Bits 1, 2 and 4 of format_flags set group 60 to 1 for the name, description and displayed
    // value; the other five always get 0.
    const int f = units.format_flags;
    const std::wstring list = g_active_list ? g_active_list() : std::wstring();
    const attribute_row rows[8] = {
        {L"att_nazwa", texts.name, f & 1 ? 1 : 0, is_network_code(texts.type_code) ? 3 : 2, 0},
        {L"att_opis", texts.description, f & 2 ? 1 : 0, 0, 1.5},
        {L"att_wartosc_wysw", displayed_value_text(texts.formula, texts.type_code, units.multiplier), f & 4 ? 1 : 0, 0, 4.5},
        {L"att_profil", L"", 0, 1, 7.5},
        {L"att_typ", texts.type_code, 0, 1, 7.5},
        {L"att_wzor", texts.formula, 0, 1, 7.5},
        {L"att_list", list, 0, 1, 7.5},
        {L"att_wartosc", texts.value, 0, 1, 7.5},
    };
    int made = 0;
    for (const attribute_row& row : rows) {
        ads_point p = {label[0], y0 - row.line * h, label[2]};
        if (add_attribute(p, row, alignment, style) == RTNORM)
            ++made;
    }
    // 1 only when all eight are made; those made stay on the pending reference until the caller
    // ends or drops it.
    return made == 8 ? 1 : 0;
}

int end_attributes()
{
    // SEQEND closes the pending reference and its attributes into the drawing.
    resbuf* data = acutBuildList(RTDXF0, L"SEQEND", 8, g_block.layer.c_str(), 0);
    int rc = data ? acdbEntMake(data) : RTERROR;
    acutRelRb(data);
    if (rc != RTNORM) {
        tell(L"\nBłąd tworzenia entity : SEQUEND.");
        return RTERROR;
    }
    return RTNORM;
}

int find_measurement_reference(const std::wstring& name, ads_name out)
{
    ads_name_clear(out);
    int found = RTNONE;
    // The callback keeps only an exact name match, ignoring case, and returns false to stop at the
    // first one; RTNONE stays when none matches.
    for_each_insert_named(literal_pattern(name), [&](const ads_name ent) {
        resbuf* data = acdbEntGet(ent);
        const resbuf* b = find_dxf_group(data, 2);
        if (b && b->resval.rstring && wcscasecmp(b->resval.rstring, name.c_str()) == 0) {
            ads_name_set(ent, out);
            found = RTNORM;
        }
        acutRelRb(data);
        return found != RTNORM;
    });
    return found;
}

void remove_block_definition(const std::wstring& name)
{
    AcDbDatabase* d = db();
    if (!d || name.empty())
        return;
    AcDbBlockTable* table = nullptr;
    if (d->getBlockTable(table, AcDb::kForRead) != Acad::eOk)
        return;
    AcDbBlockTableRecord* rec = nullptr;
    // A name with no definition returns without change.
    Acad::ErrorStatus es = table->getAt(name.c_str(), rec, AcDb::kForWrite);
    table->close();
    if (es != Acad::eOk || !rec)
        return;
    rec->erase();
    rec->close();
}

void fail_attribute_for_tests(const std::wstring& tag, int passes)
{
    g_failing_tag = tag;
    g_failing_passes = passes;
}

namespace {

int give_up(const wchar_t* why)
{
    tell(why);
    tell(L"\nPomiar nie został zapisany.");
    return RTERROR;
}

} // namespace

bool formula_fits_attribute(const std::wstring& formula)
{
    // A longer formula is refused and the two %d are filled in order: first with the formula's
    // length, then with kMaxFormulaLength.
    if (formula.size() <= kMaxFormulaLength)
        return true;
    std::wstring text = tr(L"\nWzór pomiaru ma %d znaków, a rysunek przechowuje najwyżej %d; pomiar nie zostanie zapisany.");
    for (std::size_t n : {formula.size(), kMaxFormulaLength}) {
        std::size_t at = text.find(L"%d");
        if (at != std::wstring::npos)
            text.replace(at, 2, std::to_wstring(n));
    }
    acutPrintf(L"%ls", text.c_str());
    return false;
}

int write_measurement(const ads_point insertion, const ads_point label, const measurement_texts& texts,
                      ads_name reference)
{
    // Cleared first, so any failure leaves reference nil.
    ads_name_clear(reference);
    const std::wstring name = g_block.name;
    if (!formula_fits_attribute(texts.formula)) {
        discard_collected_entities();
        return RTERROR;
    }
    // Every failure before the block is defined discards the collected entities, the attribute
    // definitions made included.
    if (name.empty() || g_block.layer.empty() || !layer_exists(g_block.layer)) {
        discard_collected_entities();
        return give_up(N_(L"\nBrak nazwy bloku lub warstwy pomiaru."));
    }
    if (block_name_taken(name)) {
        discard_collected_entities();
        return give_up(N_(L"\nNazwa bloku pomiaru jest już zajęta."));
    }
    if (make_attribute_definitions(g_block.base) != 1) {
        discard_collected_entities();
        return give_up(N_(L"\nBłąd tworzenia definicji atrybutów."));
    }
    if (define_block_by_command() != RTNORM) {
        discard_collected_entities();
        // A failed BLOCK may still leave a definition, so it is removed by name.
        remove_block_definition(name);
        return give_up(N_(L"\nBłąd tworzenia bloku pomiaru."));
    }
    // The entities belong to the definition now.
    g_block.collected.clear();
    // From here a failure removes the definition, which takes the drawn entities with it.
    if (insert_measurement_block(name, insertion, g_block.layer) != RTNORM) {
        remove_block_definition(name);
        return give_up(L"");
    }
    bool attributes = make_measurement_attributes(label, texts) == 1;
    if (!attributes)
        acdbEntMake(nullptr);  // a part that fails drops the pending reference
    bool ended = attributes ? end_attributes() == RTNORM : false;
    ads_name made;
    // The new reference is found by block name, as the first match.
    bool found = find_measurement_reference(name, made) == RTNORM;
    if (!attributes || !ended || !found) {
        // The reference goes before its definition.
        if (found)
            acdbEntDel(made);
        remove_block_definition(name);
        // After a failed SEQEND end_attributes has printed the cause; otherwise the attribute
        // message is printed.
        return give_up(attributes ? L"" : N_(L"\nBłąd tworzenia atrybutów pomiaru."));
    }
    ads_name_set(made, reference);
    // the day's dimension check goes into the drawing with its measurement
    write_pending_check_date();
    return RTNORM;
}

int write_measurement_at_points(const std::wstring& block_name, const ads_point* points, int count,
                                const std::wstring& layer, const measurement_texts& texts, ads_name reference)
{
    // The definition and first reference go at the last point, with the label at the same point;
    // the rest follow backwards, so count must be at least 1. Count 3: points[2], then points[1]
    // (made 1), then points[0] (made 2).
    if (write_measurement(points[count - 1], points[count - 1], texts, reference) != RTNORM)
        return RTERROR;
    // A point that fails ends the run; the references made so far stay
    // (reference names the last of them, for its note) and the user is
    // told how many of the points hold the measurement.
    auto stopped = [&](int made, const wchar_t* why) {
        tell(why);
        std::wstring text = tr(L"\nPomiar zapisano tylko w %d z %d wskazanych punktów.");
        for (int n : {made, count}) {
            std::size_t at = text.find(L"%d");
            if (at != std::wstring::npos)
                text.replace(at, 2, std::to_wstring(n));
        }
        acutPrintf(L"%ls", text.c_str());
        return RTERROR;
    };
    for (int i = count - 2; i >= 0; --i) {
        const int made = count - 1 - i;
        if (insert_measurement_block(block_name, points[i], layer) != RTNORM)
            return stopped(made, L"\nBłąd wstawiania bloku pomiaru.");
        if (make_measurement_attributes(points[i], texts) != 1) {
            acdbEntMake(nullptr);
            return stopped(made, L"\nBłąd tworzenia atrybutów pomiaru.");
        }
        if (end_attributes() != RTNORM)
            return stopped(made, L"\nBłąd tworzenia atrybutów pomiaru.");
        ads_name last;
        // The attributes and SEQEND were made, so that point counts among those holding the
        // measurement.
        if (acdbEntLast(last) != RTNORM)
            return stopped(made + 1, L"");
        // reference follows each new reference, ending on the last one made.
        ads_name_set(last, reference);
    }
    return RTNORM;
}

} // namespace kanplug
