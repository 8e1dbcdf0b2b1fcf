// The steps every measuring command shares: the wrapper that sets up the
// measurement layer and the block name, the worker's own fields kept from
// one run to the next, the catalogue's standard notes and the new-object
// dialog, the height, the printing of measured numbers, and the block with
// its attributes and note written as one step.
#pragma once

#include "model/blocks.h"
#include "spine/command_row.h"
#include "model/drawing.h"
#include "model/input.h"
#include "model/measurement.h"

#include "kandlg/boundary.h"
#include "kanhost/ads.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kanplug {

// A worker: (sign +1 or -1, unique block name, variant) -> 0 in every
// ordinary case (cancel and messages included).
using measuring_worker = int (*)(int sign, const std::wstring& block_name, int variant);

// Prepares the measurement layer of the mode (-1 when refused), makes a
// unique name from the base, and runs the worker with the sign of the mode.
// A drawing with no free name ends the command before any input (-1).
int run_measuring_command(int mode, const wchar_t* base_name, measuring_worker worker, int variant);

// Linear families: true for the modes that measure with a height (neither 0
// nor 1); area families: neither 2 nor 3.
bool linear_mode_has_height(int mode);
bool area_mode_has_height(int mode);

// A command of the area or the linear families: the row's first argument is
// the mode, and the worker's variant says whether the mode has a height.
int run_area_command(const command_row& row, const wchar_t* base_name, measuring_worker worker);
int run_linear_command(const command_row& row, const wchar_t* base_name, measuring_worker worker);

// The variant of a circle worker: 2 for the cone a row's second argument
// asks for, else 1 with a height and 0 without.
int circle_variant(const command_row& row, bool with_height);

// The sweep from the start angle to the end angle, counterclockwise, in
// [0, 2 pi] (radians).
double normal_sweep(double start, double end);

// The fields of one worker, made on its first run and kept while the module
// is loaded: "Nazwa:", "Opis:" and the worker's own (height "Wysokość:",
// length "Długość:" ...), labels translated when they are made.
struct worker_fields {
    prompt_field name;
    prompt_field description;
    prompt_field extra;
};
// The fields of the worker called `worker` (its own name); extra_label of
// kind extra_kind (null: a height field).
worker_fields& fields_of_worker(const char* worker, const wchar_t* extra_label = nullptr, int extra_kind = 1);

// The notes list of one run; given back to the dialog library however the
// run ends.
class notes_list {
public:
    notes_list() = default;
    ~notes_list() { reset(); }
    notes_list(const notes_list&) = delete;
    notes_list& operator=(const notes_list&) = delete;
    object_node** slot() { return &head_; }
    const object_node* get() const { return head_; }
    void reset();

private:
    object_node* head_ = nullptr;
};

// The standard notes of the type and the new-object dialog with the fields
// (null ones stay hidden). True when confirmed; the notes are then those
// the dialog returned. The dialog is shown again, with what was typed, after
// a message while a further field's text is refused by its rule or check
// gives a refusal (translated).
bool ask_measurement(int quantity_kind, const std::wstring& notes_type, notes_list& notes, worker_fields& fields,
                     prompt_field* field3, prompt_field* field4 = nullptr, prompt_field* field5 = nullptr,
                     const std::function<std::wstring()>& check = {});

// The height of a field that ask_measurement took (a number above 0).
double height_of_field(const prompt_field& field);

// A measured number with ten decimals, and the same marked constant.
std::wstring measured_number(double value);
std::wstring constant_number(double value);

// The current block (started with begin_measurement_block and holding its
// outline) written as the measurement with its attributes at `label`, then
// its note. 0 when written; -1 when not (what was made is gone, the user was
// told, no note). The reference when one is wanted.
int store_measurement(const ads_point insertion, const ads_point label, const measurement_texts& texts,
                      const notes_list& notes, ads_name reference = nullptr);

// Tells the user in the host's alert box (translated).
void alert_user(const wchar_t* text);
// The alert when the host could not measure an area.
inline constexpr const wchar_t* kAreaNotMeasured = L"Nie udało się obliczyć pola wskazanego obszaru!";
// An outline (in world coordinates, taken closed) whose pieces cross or
// touch each other has no area of its own: the user is told where, in the
// coordinates of the screen, and true is returned; nothing is to be stored.
bool refuse_crossing_outline(const vertex_list& outline);
// An outline of selected objects that does not end where it starts is
// closed by the straight side between its ends, and the command line says
// so, with both ends: what is measured is what is drawn and that side.
void close_open_outline(vertex_list& outline);

// ---- The common tail of a worker ------------------------------------------------------

// What a worker measured: the formula and the signed value, both times the
// height once the measurement is confirmed.
struct measured {
    std::wstring formula;
    double value = 0;
    double height = 1;  // the height typed (1 without a height field)
};

// How the typed height enters the formula.
enum class height_form {
    // multiply_formula_by_height, the value times the height. Also where a
    // bare "*h" would rescale a height the drawing keeps constant.
    wrap,
    own,  // only read into `height`: the worker applies it itself
};

// What differs between the workers in the tail, in the order a worker
// gives it.
struct measurement_step {
    int quantity_kind = 1;
    const wchar_t* notes_type = L"";
    bool with_height = false;
    const wchar_t* zero_alert = nullptr;  // alert for a value of 0; null: no check
    height_form form = height_form::wrap;
};

// The tail before the block: a value of 0 alerted, a formula the drawing
// cannot hold refused, the standard notes and the new-object dialog (the
// height field third when with_height), then the height. False when the
// measurement goes no further (nothing was drawn, the notes are freed).
bool confirm_measurement(worker_fields& fields, const measurement_step& step, measured& m, notes_list& notes);

// The texts of the measurement's attributes.
measurement_texts texts_of(const worker_fields& fields, const measured& m, const wchar_t* type_code,
                           int alignment = 1);

// The block of the measurement: begun at `base` on the measurement layer,
// its outline drawn by `outline`, then written with its attributes at
// `label` and its note (store_measurement). 0, or -1 when not written.
int write_measured(const std::wstring& block_name, const ads_point base, const ads_point label,
                   const measurement_texts& texts, const notes_list& notes, const std::function<void()>& outline,
                   ads_name reference = nullptr);

// The chain of a length: picked, and fewer than two points alerted as a
// zero length (false, as when the input was cancelled).
bool pick_line_chain(point_chain& chain);
// The lengths of the chain's pieces joined by "+", their sum in `sum`.
std::wstring chain_length_terms(const point_chain& chain, double& sum);

// A picked polyline and its vertices as the drawing shows them (moved out of
// the block references it lies in); one without vertices, or one that the
// references would turn into no polyline, is alerted (false, as when nothing
// was picked). A polyline drawn in a tilted plane is measured in its own
// plane: its vertices are laid into the plan by a turn that keeps lengths
// and areas, when it has arc pieces (whose plan chords would be short) and
// always for an area; for an area, one whose vertices lie in no one plane
// is alerted too. `shown` takes the vertices where the drawing shows them
// (world coordinates, before any turn) and `plane` the unit normal of
// their plane (the world's z for one in the plan or in no one plane), for
// an outline drawn over the polyline.
bool pick_polyline_vertices(ads_name entity, vertex_list& list, bool for_area = false, vertex_list* shown = nullptr,
                            std::array<double, 3>* plane = nullptr);
// A chain's outline for its area: laid into the plan when it lies in a
// tilted plane; false, the user told, when it lies in no one plane, or
// when one of its arc pieces turns in another plane than its corners lie
// in (`arc_normals`: the normals of the arc pieces' planes). The plane's
// unit normal goes to `plane` when given.
bool outline_in_own_plane(vertex_list& outline, const std::vector<std::array<double, 3>>& arc_normals = {},
                          std::array<double, 3>* plane = nullptr);
// The unit normal of the one plane a chain's outline and its arc pieces
// lie in, as outline_in_own_plane finds it; none (nobody told) when there
// is none.
std::optional<std::array<double, 3>> chain_plane(const vertex_list& outline,
                                                 const std::vector<std::array<double, 3>>& arc_normals);

// The block of marked points: begun at the first one with a marker cross
// of the size, a reference of the texts at every point, then the note on
// the reference. Nothing more when the references cannot be written.
void write_at_marked_points(const std::wstring& block_name, const marked_points& marked, double size,
                            const measurement_texts& texts, const notes_list& notes);

// Two lines of the given length crossing at the point, collected into the
// current block.
void add_marker_cross(const ads_point at, double size);
// The size of a marker cross: the larger of the current text style's
// height and the drawing's TEXTSIZE.
double marker_size();
// The horizontal and the vertical diameter of a circle, collected.
void add_circle_diameters(const ads_point centre, double radius);

} // namespace kanplug
