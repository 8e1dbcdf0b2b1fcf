#include "commands/measuring_command.h"

#include "model/blocks.h"
#include "spine/dialog_library.h"
#include "model/drawing.h"
#include "model/layers.h"
#include "model/outline_crossing.h"
#include "model/outline_plane.h"
#include "lists/notes.h"
#include "spine/settings.h"
#include "spine/units_record.h"
#include "model/vertex_list.h"

#include "kandlg/layer_names.h"
#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"
#include "winport/numbers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kanplug {

namespace {
constexpr double kHalfTurn = 3.141592653589793;
} // namespace

int run_measuring_command(int mode, const wchar_t* base_name, measuring_worker worker, int variant)
{
    if (prepare_measurement_layer(mode) < 0)
        return -1;
    std::wstring name = unique_block_name(base_name);
    if (name.empty())
        return -1;
    return worker(sign_of_mode(mode), name, variant);
}

bool linear_mode_has_height(int mode) { return mode != 0 && mode != 1; }
bool area_mode_has_height(int mode) { return mode != 2 && mode != 3; }

int run_area_command(const command_row& row, const wchar_t* base_name, measuring_worker worker)
{
    return run_measuring_command(row.arg1, base_name, worker, area_mode_has_height(row.arg1));
}

int run_linear_command(const command_row& row, const wchar_t* base_name, measuring_worker worker)
{
    return run_measuring_command(row.arg1, base_name, worker, linear_mode_has_height(row.arg1));
}

int circle_variant(const command_row& row, bool with_height) { return row.arg2 != 0 ? 2 : with_height ? 1 : 0; }

double normal_sweep(double start, double end)
{
    double sweep = end - start;
    while (sweep > 2 * kHalfTurn)
        sweep -= 2 * kHalfTurn;
    while (sweep < 0)
        sweep += 2 * kHalfTurn;
    return sweep;
}

worker_fields& fields_of_worker(const char* worker, const wchar_t* extra_label, int extra_kind)
{
    static std::map<std::string, worker_fields> fields;
    auto found = fields.find(worker);
    if (found != fields.end())
        return found->second;
    worker_fields f;
    f.name = make_prompt_field(tr(L"Nazwa:"), L"", 0);
    f.description = make_prompt_field(tr(L"Opis:"), L"", 0);
    f.extra = make_prompt_field(tr(extra_label ? extra_label : L"Wysokość:"), L"", extra_kind);
    return fields.emplace(worker, f).first->second;
}

void notes_list::reset()
{
    if (head_ && dialog().del_obj_list)
        dialog().del_obj_list(head_);
    head_ = nullptr;
}

namespace {

// A parameter row as the new-object dialog shows it: name, description,
// formula, value, unit.
struct offered_row {
    std::array<std::string, 5> texts;
};

offered_row row_of(const object_node& n)
{
    offered_row r;
    const char* given[5] = {n.name, n.description, n.formula, n.value, n.unit};
    for (int i = 0; i < 5; ++i)
        r.texts[i] = given[i] ? given[i] : "";
    return r;
}

std::vector<offered_row> rows_of(const object_node* list)
{
    std::vector<offered_row> rows;
    for (const object_node* n = list; n; n = n->next)
        if (n->kind != static_cast<std::uint32_t>(-1))
            rows.push_back(row_of(*n));
    return rows;
}

bool among(const std::vector<offered_row>& rows, const offered_row& row)
{
    return std::any_of(rows.begin(), rows.end(), [&](const offered_row& r) { return r.texts == row.texts; });
}

// Made as the dialog makes its rows: without flags, so that a stored
// parameter of the name keeps its own.
object_node* list_of_rows(const std::vector<offered_row>& rows)
{
    object_node* head = nullptr;
    std::uint32_t kind = 0;
    for (const offered_row& r : rows)
        head = dialog().add_obj(head, static_cast<int>(++kind), r.texts[0].c_str(), r.texts[1].c_str(),
                                r.texts[2].c_str(), r.texts[3].c_str(), r.texts[4].c_str(), nullptr, -1, nullptr);
    return head;
}

// The dialog's rows for a measurement confirmed under other texts than
// those whose parameters it was offered. The offered rows left as they were
// belong to the offered name: in their place come the confirmed name's
// (its shared note, else the type's standard ones), but for those the user
// deleted. A row the user typed or changed stays, in place of the
// confirmed name's row of the same name.
object_node* rows_of_confirmed(const std::wstring& type, const std::wstring& name, const std::wstring& description,
                               const std::vector<offered_row>& offered, object_node* given)
{
    const std::vector<offered_row> returned = rows_of(given);
    object_node* base = shared_notes_offer(type, name, description, standard_notes_of_type(type));
    std::vector<offered_row> rows;
    for (const offered_row& r : rows_of(base)) {
        const bool deleted = among(offered, r) && !among(returned, r);
        if (!deleted)
            rows.push_back(r);
    }
    for (const offered_row& r : returned) {
        if (among(offered, r))
            continue;
        const auto same = std::find_if(rows.begin(), rows.end(), [&](const offered_row& o) {
            return kan_layers::layer_names_equal(from_boundary(o.texts[0].c_str()), from_boundary(r.texts[0].c_str()));
        });
        if (same != rows.end())
            *same = r;
        else
            rows.push_back(r);
    }
    if (base && dialog().del_obj_list)
        dialog().del_obj_list(base);
    if (given && dialog().del_obj_list)
        dialog().del_obj_list(given);
    return list_of_rows(rows);
}

// The first refusal of the worker's number fields, then of its own check.
std::wstring refusal_of_fields(std::initializer_list<const prompt_field*> number_fields,
                               const std::function<std::wstring()>& check)
{
    for (const prompt_field* f : number_fields)
        if (f) {
            std::wstring refused = field_refusal(*f);
            if (!refused.empty())
                return refused;
        }
    return check ? check() : std::wstring();
}

} // namespace

bool ask_measurement(int quantity_kind, const std::wstring& notes_type, notes_list& notes, worker_fields& fields,
                     prompt_field* field3, prompt_field* field4, prompt_field* field5,
                     const std::function<std::wstring()>& check)
{
    notes.reset();
    // A count or typed length named as its twins is offered their shared
    // note, so that the dialog shows what the entry holds.
    const note_key_owner offered_to = new_note_key_owner(notes_type, fields.name.value, fields.description.value);
    *notes.slot() = shared_notes_offer(notes_type, fields.name.value, fields.description.value,
                                       standard_notes_of_type(notes_type));
    const std::vector<offered_row> offered = rows_of(notes.get());
    // Made at the first name that needs it, for every round of the dialog.
    std::optional<note_key_index> keys;
    // A name and description that together make a note key too long to be
    // stored, or the key of measurements of other texts, are refused, and
    // the dialog shown again with what was typed: the measurement never
    // loses its parameters, or takes another's, after the dialog.
    for (;;) {
        if (ask_new_object(quantity_kind, notes.slot(), &fields.name, &fields.description, field3, field4,
                           field5) != 0) {
            notes.reset();
            return false;
        }
        const note_key_owner owner = new_note_key_owner(notes_type, fields.name.value, fields.description.value);
        std::optional<note_key_owner> other;
        const bool fits = note_key_fits(notes_type, fields.name.value, fields.description.value);
        if (fits && is_shared_note_type(notes_type)) {
            if (!keys)
                keys = note_key_index::of_drawing();
            other = keys->other_owner(owner);
        }
        // A number field's text is read whole, however it came (typed,
        // pasted, set by a script): one that is not the number meant is
        // refused with the dialog shown again, never taken as another.
        const std::wstring refused =
            !fits ? tr(L"Nazwa i opis są razem za długie, by zapisać parametry obiektu. Należy je skrócić.")
            : other ? fill_text(tr(L"Obiekt o tej nazwie i opisie miałby ten sam klucz notatki co obiekty %ls: "
                                   "obiekty dzieliłyby parametry. Należy zmienić nazwę lub opis."),
                                {note_key_owner_words(*other)})
                    : refusal_of_fields({field3, field4, field5}, check);
        if (refused.empty()) {
            if (!same_note_key_owner(owner, offered_to) && dialog().add_obj) {
                object_node* given = *notes.slot();
                *notes.slot() = nullptr;
                *notes.slot() = rows_of_confirmed(notes_type, owner.name, owner.description, offered, given);
            }
            return true;
        }
        host_message_box(adsw_acadMainWnd(), refused.c_str(), L"Kantemor", KAN_MB_OK);
    }
}

double height_of_field(const prompt_field& field)
{
    // ask_measurement took the dialog only with a height above 0.
    return field_number(field).value();
}

std::wstring measured_number(double value) { return winport::format_fixed_w(value, 10); }
std::wstring constant_number(double value) { return L"@" + measured_number(value); }

int store_measurement(const ads_point insertion, const ads_point label, const measurement_texts& texts,
                      const notes_list& notes, ads_name reference)
{
    ads_name made;
    if (write_measurement(insertion, label, texts, made) != RTNORM)
        return -1;
    store_measurement_note(made, notes.get());
    if (reference)
        ads_name_set(made, reference);
    return 0;
}

void alert_user(const wchar_t* text) { acedAlert(tr(text).c_str()); }

namespace {

// A point of the world as the user's coordinates show it, x and y at the
// drawing's precision.
std::pair<std::wstring, std::wstring> shown_point(const ads_point world, int precision)
{
    ads_point shown;
    trans_wcs_to_ucs(world, shown);
    return {winport::format_fixed_w(shown[0], precision), winport::format_fixed_w(shown[1], precision)};
}

} // namespace

bool refuse_crossing_outline(const vertex_list& outline)
{
    const std::optional<outline_crossing> crossing = find_outline_crossing(outline);
    if (!crossing)
        return false;
    ads_point world = {crossing->x, crossing->y, outline.vertices.empty() ? 0.0 : outline.vertices[0].z};
    units_record units;
    read_units_record(units);
    const auto at = shown_point(world, units.precision);
    const std::wstring text = tr(L"Obrys wskazanego obszaru przecina sam siebie w punkcie (%ls, %ls): taki obrys "
                                 "nie ma jednego pola. Niczego nie zapisano.");
    acedAlert(fill_text(text, {at.first, at.second}).c_str());
    return true;
}

void close_open_outline(vertex_list& outline)
{
    if (outline.closed || outline.vertices.empty())
        return;
    outline.closed = true;
    const polyline_vertex& a = outline.vertices.front();
    const polyline_vertex& b = outline.vertices.back();
    const ads_point first = {a.x, a.y, a.z}, last = {b.x, b.y, b.z};
    units_record units;
    read_units_record(units);
    const auto from = shown_point(first, units.precision), to = shown_point(last, units.precision);
    const std::wstring text = tr(L"Wskazany obrys jest otwarty: zostanie domknięty odcinkiem prostym między jego "
                                 "końcami (%ls, %ls) i (%ls, %ls).\n");
    acutPrintf(L"%ls", fill_text(text, {from.first, from.second, to.first, to.second}).c_str());
}

bool confirm_measurement(worker_fields& fields, const measurement_step& step, measured& m, notes_list& notes)
{
    if (step.zero_alert && m.value == 0) {
        alert_user(step.zero_alert);
        return false;
    }
    if (!formula_fits_attribute(m.formula))
        return false;
    if (!ask_measurement(step.quantity_kind, step.notes_type, notes, fields,
                         step.with_height ? &fields.extra : nullptr))
        return false;
    m.height = 1;
    if (!step.with_height)
        return true;
    m.height = height_of_field(fields.extra);
    if (step.form == height_form::own)
        return true;
    m.formula = multiply_formula_by_height(m.formula, m.height);
    m.value *= m.height;
    return true;
}

measurement_texts texts_of(const worker_fields& fields, const measured& m, const wchar_t* type_code, int alignment)
{
    measurement_texts t;
    t.name = fields.name.value;
    t.description = fields.description.value;
    t.formula = m.formula;
    t.value = measured_number(m.value);
    t.type_code = type_code;
    t.alignment = alignment;
    return t;
}

int write_measured(const std::wstring& block_name, const ads_point base, const ads_point label,
                   const measurement_texts& texts, const notes_list& notes, const std::function<void()>& outline,
                   ads_name reference)
{
    begin_measurement_block(block_name, base, current_measurement_layer());
    outline();
    return store_measurement(base, label, texts, notes, reference);
}

bool pick_line_chain(point_chain& chain)
{
    if (!pick_point_chain(chain))
        return false;
    if (chain.count < 2) {
        alert_user(L"Wskazany odcinek ma zerową długość!");
        return false;
    }
    return true;
}

std::wstring chain_length_terms(const point_chain& chain, double& sum)
{
    std::wstring terms;
    sum = 0;
    for (int i = 1; i < chain.count; ++i) {
        const double d = acutDistance(chain.points[i - 1], chain.points[i]);
        terms += (i > 1 ? L"+" : L"") + measured_number(d);
        sum += d;
    }
    return terms;
}

namespace {

kanhost::Ocs own_coordinates(const ads_name entity)
{
    resbuf* data = acdbEntGet(entity);
    const kanhost::Ocs ocs = object_coordinates(data);
    acutRelRb(data);
    return ocs;
}

// The normal of the entity's own plane as the references show it; none for
// one whose numbers are the world's (a 3D polyline has no plane of its own).
std::optional<std::array<double, 3>> shown_normal(const ads_name entity, const pick_transform& where)
{
    const kanhost::Ocs ocs = own_coordinates(entity);
    if (ocs.world)
        return std::nullopt;
    double x[3], y[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = where.m[i][0] * ocs.ax[0] + where.m[i][1] * ocs.ax[1] + where.m[i][2] * ocs.ax[2];
        y[i] = where.m[i][0] * ocs.ay[0] + where.m[i][1] * ocs.ay[1] + where.m[i][2] * ocs.ay[2];
    }
    return std::array<double, 3>{x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
}

} // namespace

bool pick_polyline_vertices(ads_name entity, vertex_list& list, bool for_area, vertex_list* shown,
                            std::array<double, 3>* shown_plane)
{
    if (shown_plane)
        *shown_plane = {0, 0, 1};
    pick_transform where;
    if (!pick_polyline(entity, &where))
        return false;
    if (read_polyline_vertices(list, entity) != 0 || list.vertices.empty()) {
        alert_user(L"Wskazana polilinia nie ma wierzchołków!");
        return false;
    }
    if (!transform_vertex_list(list, where))
        return false;
    const std::optional<std::array<double, 3>> normal = shown_normal(entity, where);
    const std::optional<std::array<double, 3>> plane = outline_plane(list, normal ? normal->data() : nullptr);
    if (!plane) {
        if (shown)
            *shown = list;
        if (!for_area)
            return true;  // a 3D polyline: its straight pieces measure as they are
        alert_user(N_(L"Wskazana polilinia nie leży w jednej płaszczyźnie: jej obrys nie ogranicza żadnego pola. "
                      "Niczego nie zapisano."));
        return false;
    }
    const bool arcs = std::any_of(list.vertices.begin(), list.vertices.end(),
                                  [](const polyline_vertex& v) { return v.bulge != 0; });
    // References that stretch a tilted plane (a z scale unlike the others)
    // turn its arcs into no arcs: only the plan part was checked so far.
    if (arcs && normal && !is_plan_normal(*plane) && !plane_keeps_circles(where.after(own_coordinates(entity)))) {
        alert_user(L"Wskazany obiekt leży w bloku o różnych skalach osi: jego łuków nie można zmierzyć!");
        return false;
    }
    if (shown)
        *shown = list;
    if (shown_plane)
        *shown_plane = *plane;
    if (!is_plan_normal(*plane) && (arcs || for_area))
        lay_into_plan(list, *plane);
    return true;
}

std::optional<std::array<double, 3>> chain_plane(const vertex_list& outline,
                                                 const std::vector<std::array<double, 3>>& arc_normals)
{
    // The first arc's plane is the one corners on one line (a circle's two
    // halves) lie in, and says which side an upright plane is seen from.
    std::optional<std::array<double, 3>> plane =
        outline_plane(outline, arc_normals.empty() ? nullptr : arc_normals.front().data());
    for (const std::array<double, 3>& n : arc_normals) {
        const double length = std::hypot(std::hypot(n[0], n[1]), n[2]);
        if (plane && length > 0 &&
            std::fabs(std::fabs(n[0] * (*plane)[0] + n[1] * (*plane)[1] + n[2] * (*plane)[2]) / length - 1) > 1e-9)
            plane.reset();
    }
    return plane;
}

bool outline_in_own_plane(vertex_list& outline, const std::vector<std::array<double, 3>>& arc_normals,
                          std::array<double, 3>* own_plane)
{
    const std::optional<std::array<double, 3>> plane = chain_plane(outline, arc_normals);
    if (!plane) {
        alert_user(N_(L"Wskazane obiekty nie leżą w jednej płaszczyźnie: ich obrys nie ogranicza żadnego pola. "
                      "Niczego nie zapisano."));
        return false;
    }
    lay_into_plan(outline, *plane);
    if (own_plane)
        *own_plane = *plane;
    return true;
}

void write_at_marked_points(const std::wstring& block_name, const marked_points& marked, double size,
                            const measurement_texts& texts, const notes_list& notes)
{
    const std::wstring& layer = current_measurement_layer();
    begin_measurement_block(block_name, marked.points[0], layer);
    add_marker_cross(marked.points[0], size);
    ads_name reference;
    write_measurement_at_points(block_name, marked.points.get(), marked.count, layer, texts, reference);
    // The references made, all of them or those before a failure, share
    // the note through the last one.
    if (!ads_name_nil(reference))
        store_measurement_note(reference, notes.get());
}

void add_marker_cross(const ads_point at, double size)
{
    ads_point a = {at[0] - size / 2, at[1], at[2]};
    ads_point b = {at[0] + size / 2, at[1], at[2]};
    ads_point c = {at[0], at[1] - size / 2, at[2]};
    ads_point d = {at[0], at[1] + size / 2, at[2]};
    add_line_entity(a, b);
    add_line_entity(c, d);
}

double marker_size()
{
    text_style_info style;
    if (!read_text_style(current_text_style().c_str(), style))
        style.height = 0;
    return std::max(style.height, real_variable(L"TEXTSIZE"));
}

void add_circle_diameters(const ads_point centre, double radius)
{
    for (double a : {0.0, kHalfTurn / 2}) {
        ads_point from, to;
        acutPolar(centre, a, radius, from);
        acutPolar(centre, a + kHalfTurn, radius, to);
        add_line_entity(from, to);
    }
}

} // namespace kanplug
