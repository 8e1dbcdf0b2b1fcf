#include "commands/length_commands.h"

#include "spine/dialog_library.h"
#include "model/input.h"
#include "model/layers.h"
#include "commands/measuring_command.h"
#include "lists/notes.h"
#include "spine/settings.h"
#include "spine/units_record.h"
#include "model/vertex_list.h"

#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"
#include "winport/numbers.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

namespace kanplug {

namespace {

constexpr double kPi = 3.141592653589793;

const wchar_t* const kZeroLength = N_(L"Wskazany odcinek ma zerową długość!");
const wchar_t* const kZeroArc = N_(L"Wskazany łuk ma zerową długość!");
const wchar_t* const kNoPieces = N_(L"Wskazane obiekty nie zawierają odcinków do zmierzenia!");

double distance_3d(const ads_point a, const ads_point b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

void copy_point(const ads_point from, ads_point to)
{
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

const std::wstring& layer() { return ready_measurement_layer(); }

bool type_is(const resbuf* data, const wchar_t* type)
{
    const resbuf* t = find_dxf_group(data, 0);
    return t && t->resval.rstring && wcscasecmp(t->resval.rstring, type) == 0;
}

// Radius R and angle theta of a polyline piece of bulge b (b > 0) over the
// chord d.
void arc_of_bulge(double b, double d, double& radius, double& theta)
{
    radius = (b * b + 1) * d / (4 * b);
    theta = 4 * std::atan(b);
}

// The tail of the length workers: without a height kind 1 and the notes
// "L", with one the worker's own.
measurement_step length_step(bool with_height, int kind_with_height, const wchar_t* notes_with_height,
                             const wchar_t* zero_alert = nullptr, height_form form = height_form::wrap)
{
    return {with_height ? kind_with_height : 1, with_height ? notes_with_height : L"L", with_height, zero_alert, form};
}

const wchar_t* length_type(bool with_height) { return with_height ? L"P" : L"L"; }

// The rest of a length worker once the value is known: the fields asked,
// then the block at base with its outline. 0 either way.
int finish_length(worker_fields& f, const measurement_step& step, measured& m, const std::wstring& block_name,
                  const ads_point base, const std::function<void()>& outline)
{
    notes_list notes;
    if (!confirm_measurement(f, step, m, notes))
        return 0;
    write_measured(block_name, base, base, texts_of(f, m, length_type(step.with_height)), notes, outline);
    return 0;
}

// The pieces of a polyline's vertices (in the coordinates of its space)
// moved by the offset.
void add_polyline_pieces(segment_list& list, const vertex_list& polyline, const entity_name& source,
                         const ads_point offset)
{
    const std::vector<polyline_vertex>& v = polyline.vertices;
    const std::size_t n = v.size();
    if (n < 2)
        return;
    const std::size_t pieces = polyline.closed ? n : n - 1;
    for (std::size_t i = 0; i < pieces; ++i) {
        const polyline_vertex& a = v[i];
        const polyline_vertex& b = v[(i + 1) % n];
        chain_segment s;
        s.source = source;
        s.start[0] = a.x + offset[0], s.start[1] = a.y + offset[1], s.start[2] = a.z + offset[2];
        s.end[0] = b.x + offset[0], s.end[1] = b.y + offset[1], s.end[2] = b.z + offset[2];
        s.bulge = a.bulge;
        list.push_back(s);
    }
}

// A point of an entity's own plane in the coordinates of its space.
void to_space(const resbuf* data, ads_point p)
{
    const kanhost::Ocs ocs = object_coordinates(data);
    ocs.to_world(p, p);
}

// True when one of the attributes after the reference is its value.
bool reference_has_value(const ads_name insert)
{
    ads_name ent;
    if (acdbEntNext(insert, ent) != RTNORM)
        return false;
    for (;;) {
        resbuf* data = acdbEntGet(ent);
        bool end = !data || type_is(data, L"SEQEND") || !type_is(data, L"ATTRIB");
        const resbuf* tag = find_dxf_group(data, 2);
        bool value = !end && tag && tag->resval.rstring && wcscasecmp(tag->resval.rstring, L"att_wartosc") == 0;
        acutRelRb(data);
        if (value)
            return true;
        ads_name next;
        if (end || acdbEntNext(ent, next) != RTNORM)
            return false;
        ads_name_set(next, ent);
    }
}

void add_reference_pieces(segment_list& list, const resbuf* data, const ads_name entity, const entity_name& source)
{
    const resbuf* follows = find_dxf_group(data, 66);
    const resbuf* block = find_dxf_group(data, 2);
    const resbuf* at = find_dxf_group(data, 10);
    if (!type_is(data, L"INSERT") || !follows || follows->resval.rint != 1 || !block || !block->resval.rstring ||
        !at || std::wcslen(block->resval.rstring) > 255 || !reference_has_value(entity))
        return;
    resbuf* record = acdbTblSearch(L"BLOCK", block->resval.rstring, 0);
    const resbuf* first = find_dxf_group(record, -2);
    if (first) {
        // The outline is kept relative to the block's base point, which the
        // reference puts at its insertion point.
        const resbuf* base = find_dxf_group(record, 10);
        ads_point offset;
        copy_point(at->resval.rpoint, offset);
        if (base)
            for (int i = 0; i < 3; ++i)
                offset[i] -= base->resval.rpoint[i];
        resbuf* outline = acdbEntGet(first->resval.rlname);
        vertex_list polyline;
        if (type_is(outline, L"LWPOLYLINE") && read_polyline_vertices(polyline, first->resval.rlname) == 0)
            add_polyline_pieces(list, polyline, source, offset);
        acutRelRb(outline);
    }
    acutRelRb(record);
}

// The user's selection through a filter, which is released either way.
bool select_with_filter(resbuf* filter, ads_name set, int& count)
{
    bool selected = select_objects(filter, set, &count);
    acutRelRb(filter);
    return selected;
}

// A selected object that gives no piece is named, not left out unseen.
void tell_left_out(const ads_name entity)
{
    resbuf* data = acdbEntGet(entity);
    const resbuf* type = find_dxf_group(data, 0);
    const resbuf* handle = find_dxf_group(data, 5);
    const std::wstring what = type && type->resval.rstring ? type->resval.rstring : L"?";
    const std::wstring which = handle && handle->resval.rstring ? handle->resval.rstring : L"?";
    acutRelRb(data);
    acutPrintf(tr(L"\nObiekt %ls (uchwyt %ls) nie daje odcinków do zmierzenia i nie wchodzi do pomiaru.\n").c_str(),
               what.c_str(), which.c_str());
}

void chain_message()
{
    host_message_box(adsw_acadMainWnd(), L"Wskazanie elementy nie tworzą ciągłej polilinii", L"", KAN_MB_OK);
}

void reverse(chain_segment& s)
{
    swap_points(s.start, s.end);
    s.bulge = -s.bulge;
}

} // namespace

// ---- Command handlers -------------------------------------------------------------------

int line_chain_command(const command_row& row)
{
    return run_linear_command(row, L"tiv_pdm_line", &measure_line_chain);
}

int arc_length_command(const command_row& row)
{
    return run_linear_command(row, L"tiv_pdm_line", &measure_arc_length);
}

int circle_length_command(const command_row& row)
{
    return run_measuring_command(row.arg1, L"tiv_pdm_line", &measure_circle_length,
                                 circle_variant(row, linear_mode_has_height(row.arg1)));
}

int polyline_length_command(const command_row& row)
{
    return run_linear_command(row, L"tiv_pdm_line", &measure_polyline_length);
}

int selected_chain_command(const command_row& row)
{
    return run_linear_command(row, L"tiv_pdm_line", &measure_selected_chain);
}

int selected_lengths_command(const command_row& row) { return measure_selected_lengths(sign_of_mode(row.arg1)); }

int typed_length_command(const command_row&)
{
    return run_measuring_command(0, L"tiv_pdm_line", &measure_typed_length, 0);
}

// ---- Workers ----------------------------------------------------------------------------

std::wstring sweep_angle_text(double sweep)
{
    const double degrees = sweep * 180.0 / kPi;
    ACHAR buffer[64] = L"";
    std::wstring text;
    if (acdbAngToS(sweep, 0, -1, buffer, sizeof buffer / sizeof buffer[0]) == RTNORM)
        text = buffer;
    std::optional<double> read = winport::parse_number(std::wstring_view(text));
    if (!read || std::fabs(*read - degrees) > 1e-9)
        text = winport::format_fixed_w(degrees, 10);
    return text;
}

int measure_line_chain(int sign, const std::wstring& block_name, int with_height)
{
    worker_fields& f = fields_of_worker("measure_line_chain");
    point_chain chain;
    if (!pick_line_chain(chain))
        return 0;
    const ads_point* points = chain.points.get();
    measured m;
    double sum = 0;
    m.formula = (sign > 0 ? L"(" : L"-(") + chain_length_terms(chain, sum) + L")";
    m.value = sign * sum;
    return finish_length(f, length_step(with_height, 3, L"3P"), m, block_name, points[0],
                         [&] { add_outline_polyline(points, chain.count, false, layer().c_str()); });
}

int measure_arc_length(int sign, const std::wstring& block_name, int with_height)
{
    worker_fields& f = fields_of_worker("measure_arc_length");
    double radius = 0, start_angle = 0, end_angle = 0;
    ads_point centre;
    if (!pick_arc(radius, start_angle, end_angle, centre))
        return 0;
    ads_point start;
    acutPolar(centre, start_angle, radius, start);
    const double sweep = normal_sweep(start_angle, end_angle);
    measured m;
    m.formula = std::wstring(sign < 1 ? L"-" : L"") + L"(@" + sweep_angle_text(sweep) + L"/@180.0*pi)*" +
                measured_number(radius);
    m.value = sign * sweep * radius;
    return finish_length(f, length_step(with_height, 3, L"3D", kZeroArc), m, block_name, start,
                         [&] { add_arc_outline(centre, start_angle, end_angle, radius, layer().c_str()); });
}

int measure_circle_length(int sign, const std::wstring& block_name, int variant)
{
    worker_fields& f = fields_of_worker("measure_circle_length");
    ads_point centre;
    double radius = 0;
    if (!pick_circle(centre, radius))
        return 0;
    measured m;
    m.formula = std::wstring(sign < 1 ? L"-" : L"") + L"@2.0*pi*" + measured_number(radius);
    m.value = sign * 2 * kPi * radius;
    notes_list notes;
    if (!confirm_measurement(f, length_step(variant != 0, 3, L"3D", nullptr, height_form::own), m, notes))
        return 0;
    if (variant == 2) {
        // The cone's lateral surface pi r s, s = sqrt(h^2 + r^2) with h and r
        // in one unit: a height kept constant is in real units, so it goes
        // into the formula in drawing units, where it rescales with r.
        units_record units;
        read_units_record(units);
        const double h = is_height_constant() && units.multiplier > 0 ? m.height / units.multiplier : m.height;
        const std::wstring r = measured_number(radius), hd = measured_number(h);
        m.formula = std::wstring(sign < 1 ? L"-" : L"") + L"pi*" + r + L"*sqrt(" + hd + L"*" + hd + L"+" + r +
                    L"*" + r + L")";
        m.value = sign * kPi * radius * std::sqrt(h * h + radius * radius);
    } else if (variant) {
        m.formula = multiply_formula_by_height(m.formula, m.height);
        m.value *= m.height;
    }
    write_measured(block_name, centre, centre, texts_of(f, m, length_type(variant != 0)), notes, [&] {
        add_circle_outline(centre, radius, layer().c_str());
        if (variant == 2)
            add_circle_diameters(centre, radius);
    });
    return 0;
}

int measure_polyline_length(int sign, const std::wstring& block_name, int with_height)
{
    worker_fields& f = fields_of_worker("measure_polyline_length");
    ads_name entity;
    vertex_list list;
    if (!pick_polyline_vertices(entity, list))
        return 0;
    const std::size_t n = list.vertices.size();
    const std::size_t pieces = list.closed ? n : n - 1;
    measured m;
    m.formula = sign < 0 ? L"-(" : L"";
    double sum = 0;
    for (std::size_t t = 0; t < pieces; ++t) {
        const polyline_vertex& a = list.vertices[t];
        const polyline_vertex& b = list.vertices[(t + 1) % n];
        double d = std::hypot(b.x - a.x, b.y - a.y);
        double bulge = std::fabs(a.bulge);
        if (t > 0)
            m.formula += L"+";
        if (bulge == 0) {
            const double length = vertex_piece_length(a, b);
            m.formula += measured_number(length);
            sum += length;
        } else {
            double radius = 0, theta = 0;
            arc_of_bulge(bulge, d, radius, theta);
            m.formula += L"(" + measured_number(radius) + L"*" + constant_number(theta) + L")";
            sum += radius * theta;
        }
    }
    if (sign < 0)
        m.formula += L")";
    m.value = sign * sum;
    ads_point base = {list.vertices[0].x, list.vertices[0].y, 0};
    return finish_length(f, length_step(with_height, 2, L"P", kZeroLength), m, block_name, base,
                         [&] { add_vertex_list_polyline(list, layer().c_str()); });
}

int measure_selected_chain(int sign, const std::wstring& block_name, int with_height)
{
    worker_fields& f = fields_of_worker("measure_selected_chain");
    segment_list pieces;
    vertex_list list;
    int chained = select_object_chain(pieces, list);
    if (chained <= 0)
        return chained;
    const std::size_t n = list.vertices.size();
    const std::size_t m_pieces = list.closed ? n : n - 1;
    measured m;
    m.formula = sign >= 0 ? L"(" : L"-(";
    double sum = 0;
    bool written = false;
    for (std::size_t t = 0; t < m_pieces; ++t) {
        const polyline_vertex& a = list.vertices[t];
        const polyline_vertex& b = list.vertices[(t + 1) % n];
        double d = std::hypot(b.x - a.x, b.y - a.y);
        const double length = vertex_piece_length(a, b);
        if (length == 0)
            continue;
        if (written)
            m.formula += L"+";
        written = true;
        double bulge = std::fabs(a.bulge);
        if (bulge == 0) {
            m.formula += measured_number(length);
            sum += length;
        } else {
            double radius = 0, theta = 0;
            arc_of_bulge(bulge, d, radius, theta);
            m.formula += L"((@" + sweep_angle_text(theta) + L"/@180.0*pi)*" + measured_number(radius) + L")";
            sum += radius * theta;
        }
    }
    m.formula += L")";
    m.value = written ? sign * sum : 0;
    ads_point base = {list.vertices[0].x, list.vertices[0].y, pieces.front().start[2]};
    return finish_length(f, length_step(with_height, 2, L"P", kZeroLength), m, block_name, base,
                         [&] { add_vertex_list_polyline(list, layer().c_str()); });
}

int measure_selected_lengths(int sign)
{
    worker_fields& f = fields_of_worker("measure_selected_lengths");
    if (prepare_measurement_layer(sign <= 0 ? 1 : 0) < 0)
        return -1;
    std::wstring block_name = unique_block_name(L"tiv_pdm_polyline");
    if (block_name.empty())
        return -1;
    resbuf* filter = acutBuildList(-4, L"<OR", RTDXF0, L"LINE", RTDXF0, L"ARC", RTDXF0, L"POLYLINE", RTDXF0,
                                   L"LWPOLYLINE", -4, L"OR>", 0);
    ads_name set;
    int count = 0;
    if (!select_with_filter(filter, set, count))
        return 0;
    struct kept {
        ads_name ent;
        int kind;
    };
    std::vector<kept> objects;
    for (int i = 0; i < count; ++i) {
        kept k;
        if (acedSSName(set, i, k.ent) != RTNORM)
            continue;
        k.kind = entity_kind_code(k.ent);
        if (k.kind != 0)
            objects.push_back(k);
        else
            tell_left_out(k.ent);
    }
    measured m;
    double sum = 0;
    ads_point label = {0, 0, 0};
    for (std::size_t i = 0; i < objects.size(); ++i) {
        acedRedraw(objects[i].ent, 4);
        double length = entity_length(objects[i].ent, objects[i].kind);
        if (sign == -1)
            m.formula += L"-(" + measured_number(length) + L")";
        else
            m.formula += (i > 0 ? L"+" : L"") + measured_number(length);
        sum += length;
        if (i == 0)
            entity_label_point(objects[i].ent, objects[i].kind, label);
    }
    if (objects.empty()) {
        acedSSFree(set);
        alert_user(kNoPieces);
        return -1;
    }
    if (sum == 0) {
        acedSSFree(set);
        alert_user(kZeroLength);
        return 0;
    }
    if (!formula_fits_attribute(m.formula)) {
        acedSSFree(set);
        return 0;
    }
    m.value = sign == -1 ? -sum : sum;
    notes_list notes;
    if (!ask_measurement(1, L"L", notes, f, nullptr)) {
        acedSSFree(set);
        acedCommand(RTSTR, L"_regen", RTNONE);
        return 0;
    }
    begin_measurement_block(block_name, label, layer());
    for (const kept& k : objects) {
        if (copy_entity_into_block(k.ent, k.kind) != 0) {
            acedSSFree(set);
            discard_collected_entities();
            return -7;
        }
    }
    acedSSFree(set);
    ads_name reference;
    if (store_measurement(label, label, texts_of(f, m, L"L"), notes, reference) != 0)
        return -7;
    bring_to_front(reference);
    return 0;
}

int measure_typed_length(int sign, const std::wstring& block_name, int)
{
    worker_fields& f = fields_of_worker("measure_typed_length", L"Długość:", 1);
    const double size = marker_size();
    marked_points marked;
    if (!pick_marked_points(marked))
        return 0;
    notes_list notes;
    if (!ask_measurement(1, L"LPP", notes, f, &f.extra))
        return 0;
    const double x = sum_of_signed_numbers(f.extra.value);
    if (!(x > 0)) {
        alert_user(L"Długość musi być większa od 0!");
        return 0;
    }
    measured m;
    m.formula = constant_number(x);
    measurement_texts texts = texts_of(f, m, L"LPP", 257);
    texts.value = constant_number(sign * x);
    write_at_marked_points(block_name, marked, size, texts, notes);
    return 0;
}

// ---- The chain of selected objects -----------------------------------------------------------

int select_object_chain(segment_list& pieces, vertex_list& list)
{
    resbuf* filter = acutBuildList(-4, L"<OR", RTDXF0, L"LINE", RTDXF0, L"ARC", RTDXF0, L"LWPOLYLINE", RTDXF0,
                                   L"POLYLINE", -4, L"<AND", RTDXF0, L"INSERT", 66, 1, 8,
                                   L"pmrlyrp.*,pmrlyrm.*,pmrlyrpl.*,pmrlyrml.*,pmrlyrp3.*,pmrlyrm3.*", -4, L"AND>",
                                   -4, L"OR>", 0);
    ads_name set;
    int count = 0;
    if (!select_with_filter(filter, set, count))
        return 0;
    pieces.clear();
    for (int i = 0; i < count; ++i) {
        ads_name ent;
        if (acedSSName(set, i, ent) == RTNORM && !add_entity_segments(pieces, ent))
            tell_left_out(ent);
    }
    acedSSFree(set);
    if (pieces.empty()) {
        alert_user(kNoPieces);
        return 0;
    }
    if (chain_segments(pieces) != 0)
        return -1;
    segments_to_vertices(pieces, list);
    // A chain back at its start is closed: its last vertex is its first.
    if (list.vertices.size() > 2 && points_equal(pieces.front().start, pieces.back().end)) {
        list.vertices.pop_back();
        list.closed = true;
    }
    return 1;
}

bool points_equal(const ads_point a, const ads_point b)
{
    return std::fabs(a[0] - b[0]) < 1e-10 && std::fabs(a[1] - b[1]) < 1e-10 && std::fabs(a[2] - b[2]) < 1e-10;
}

void swap_points(ads_point a, ads_point b)
{
    for (int i = 0; i < 3; ++i)
        std::swap(a[i], b[i]);
}

bool add_entity_segments(segment_list& list, const ads_name entity)
{
    resbuf* data = acdbEntGet(entity);
    if (!data)
        return false;
    const std::size_t before = list.size();
    const entity_name source = {entity[0], entity[1]};
    const ads_point origin = {0, 0, 0};
    if (type_is(data, L"LINE")) {
        const resbuf* a = find_dxf_group(data, 10);
        const resbuf* b = find_dxf_group(data, 11);
        if (a && b) {
            chain_segment s;
            s.source = source;
            copy_point(a->resval.rpoint, s.start);
            copy_point(b->resval.rpoint, s.end);
            list.push_back(s);
        }
    } else if (type_is(data, L"ARC")) {
        const resbuf* c = find_dxf_group(data, 10);
        const resbuf* r = find_dxf_group(data, 40);
        const resbuf* a0 = find_dxf_group(data, 50);
        const resbuf* a1 = find_dxf_group(data, 51);
        if (c && r && a0 && a1) {
            chain_segment s;
            s.source = source;
            acutPolar(c->resval.rpoint, a0->resval.rreal, r->resval.rreal, s.start);
            acutPolar(c->resval.rpoint, a1->resval.rreal, r->resval.rreal, s.end);
            to_space(data, s.start);
            to_space(data, s.end);
            s.bulge = std::tan(normal_sweep(a0->resval.rreal, a1->resval.rreal) / 4);
            if (object_coordinates(data).mirrors())
                s.bulge = -s.bulge;
            list.push_back(s);
        }
    } else if (type_is(data, L"LWPOLYLINE") || (type_is(data, L"POLYLINE") && entity_kind_code(entity) == 4)) {
        vertex_list polyline;
        if (read_polyline_vertices(polyline, entity) == 0)
            add_polyline_pieces(list, polyline, source, origin);
    } else if (is_on_measurement_layer(data)) {
        add_reference_pieces(list, data, entity, source);
    }
    acutRelRb(data);
    return list.size() > before;
}

int chain_segments(segment_list& list)
{
    if (list.empty()) {
        chain_message();
        return -1;
    }
    segment_list work(list.begin() + 1, list.end());
    segment_list chain{list.front()};
    for (bool found = true; found && !work.empty();) {
        found = false;
        for (std::size_t i = 0; i < work.size(); ++i) {
            chain_segment& s = work[i];
            if (!points_equal(s.start, chain.back().end) && points_equal(s.end, chain.back().end))
                reverse(s);
            if (points_equal(s.start, chain.back().end)) {
                chain.push_back(s);
                work.erase(work.begin() + static_cast<std::ptrdiff_t>(i));
                found = true;
                break;
            }
        }
    }
    for (bool found = true; found && !work.empty();) {
        found = false;
        for (std::size_t i = 0; i < work.size(); ++i) {
            chain_segment& s = work[i];
            if (!points_equal(s.end, chain.front().start) && points_equal(s.start, chain.front().start))
                reverse(s);
            if (points_equal(s.end, chain.front().start)) {
                chain.insert(chain.begin(), s);
                work.erase(work.begin() + static_cast<std::ptrdiff_t>(i));
                found = true;
                break;
            }
        }
    }
    if (!work.empty()) {
        chain_message();
        return -1;
    }
    list.swap(chain);
    return 0;
}

void segments_to_vertices(const segment_list& list, vertex_list& vertices)
{
    vertices.vertices.clear();
    for (const chain_segment& s : list)
        vertices.vertices.push_back({s.start[0], s.start[1], s.bulge, s.start[2]});
    if (!list.empty())
        vertices.vertices.push_back({list.back().end[0], list.back().end[1], 0, list.back().end[2]});
}

// ---- Separate selected objects -----------------------------------------------------------------

int entity_kind_code(const ads_name entity)
{
    resbuf* data = acdbEntGet(entity);
    // A mesh is a POLYLINE whose vertices are no path: nothing to measure.
    const resbuf* flags = find_dxf_group(data, 70);
    const bool mesh = flags && (flags->resval.rint & (16 | 64)) != 0;
    int kind = type_is(data, L"LINE") ? 1 : type_is(data, L"ARC") ? 2 : type_is(data, L"LWPOLYLINE") ? 3
             : type_is(data, L"POLYLINE") && !mesh ? 4 : 0;
    acutRelRb(data);
    return kind;
}

double entity_length(const ads_name entity, int kind)
{
    if (kind == 3 || kind == 4) {
        // The pieces themselves, so that a 3D polyline counts its climb.
        vertex_list list;
        if (read_polyline_vertices(list, entity) != 0)
            return 0;
        const std::size_t n = list.vertices.size();
        const std::size_t pieces = n < 2 ? 0 : list.closed ? n : n - 1;
        double length = 0;
        for (std::size_t i = 0; i < pieces; ++i)
            length += vertex_piece_length(list.vertices[i], list.vertices[(i + 1) % n]);
        return length;
    }
    resbuf* data = acdbEntGet(entity);
    double length = 0;
    if (kind == 1) {
        const resbuf* a = find_dxf_group(data, 10);
        const resbuf* b = find_dxf_group(data, 11);
        if (a && b)
            length = distance_3d(a->resval.rpoint, b->resval.rpoint);
    } else if (kind == 2) {
        const resbuf* r = find_dxf_group(data, 40);
        const resbuf* a0 = find_dxf_group(data, 50);
        const resbuf* a1 = find_dxf_group(data, 51);
        if (r && a0 && a1)
            length = r->resval.rreal * normal_sweep(a0->resval.rreal, a1->resval.rreal);
    }
    acutRelRb(data);
    return length;
}

bool entity_label_point(const ads_name entity, int kind, ads_point out)
{
    if (kind == 3 || kind == 4) {
        vertex_list list;
        if (read_polyline_vertices(list, entity) != 0 || list.vertices.empty())
            return false;
        out[0] = list.vertices[0].x, out[1] = list.vertices[0].y, out[2] = list.vertices[0].z;
        return true;
    }
    resbuf* data = acdbEntGet(entity);
    bool found = false;
    if (kind == 2) {
        const resbuf* c = find_dxf_group(data, 10);
        const resbuf* r = find_dxf_group(data, 40);
        const resbuf* a0 = find_dxf_group(data, 50);
        if ((found = c && r && a0)) {
            acutPolar(c->resval.rpoint, a0->resval.rreal, r->resval.rreal, out);
            to_space(data, out);
        }
    } else if (kind == 1) {
        const resbuf* p = find_dxf_group(data, 10);
        if ((found = p != nullptr))
            copy_point(p->resval.rpoint, out);
    }
    acutRelRb(data);
    return found;
}

} // namespace kanplug
