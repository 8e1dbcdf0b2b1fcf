/*
 * Measures the reveals of a door or window opening as one area measurement. measure_opening takes
 * the jamb width from a picked rectangle and fills the static opening_record with the current unit
 * and type. It converts the record to the dialog's opening_params and reads the answer back.
 * reveal_faces drives both opening_formula and opening_value, so the formula and its value list
 * the same faces.
 */
#include "commands/openings.h"

#include "model/blocks.h"
#include "spine/dialog_library.h"
#include "model/input.h"
#include "model/layers.h"
#include "model/measurement.h"
#include "commands/measuring_command.h"
#include "spine/units_record.h"

#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"

#include <cstring>
#include <vector>

namespace kanplug {

namespace {

// The unit name is cut to 63 characters before it is stored in the record.
constexpr std::size_t kUnitNameMax = 63;

std::wstring face(double depth, double length)
{
    return measured_number(depth) + L"*" + measured_number(length);
}

// A text field of the record, also one that fills its whole size.
std::wstring field_text(const char* field, std::size_t size)
{
    // strnlen bounds the read, so a field filled to its end without a terminating zero is still
    // read whole.
    return from_boundary(std::string(field, strnlen(field, size)).c_str());
}

int opening_command(int door)
{
    // Returns -1 without measuring when the layer cannot be prepared or no unique block name is
    // available.
    if (prepare_measurement_layer(0) < 0)
        return -1;
    std::wstring name = unique_block_name(L"tiv_pdm_line");
    if (name.empty())
        return -1;
    return measure_opening(door, name);
}

} // namespace

opening_record& openings_record()
{
    static opening_record record;
    return record;
}

void opening_to_boundary(const opening_record& r, opening_params& out)
{
    // The params are reset first, so fields not copied below start from their default values.
    out = opening_params{};
    out.upper_depth = r.upper_depth;
    out.lower_depth = r.lower_depth;
    out.left_depth = r.left_depth;
    out.right_depth = r.right_depth;
    out.height = r.height;
    put_boundary_field(out.name, sizeof out.name, r.name);
    put_boundary_field(out.description, sizeof out.description, r.description);
    out.type = r.type;
    put_boundary_field(out.unit_name, sizeof out.unit_name, r.unit_name);
}

void opening_from_boundary(const opening_params& in, opening_record& r)
{
    r.upper_depth = in.upper_depth;
    r.lower_depth = in.lower_depth;
    r.left_depth = in.left_depth;
    r.right_depth = in.right_depth;
    r.height = in.height;
    r.name = field_text(in.name, sizeof in.name);
    r.description = field_text(in.description, sizeof in.description);
    r.type = in.type;
    r.unit_name = field_text(in.unit_name, sizeof in.unit_name);
}

namespace {

struct reveal_face {
    double depth, length;
};

// The faces in the formula's order, in drawing units.
std::vector<reveal_face> reveal_faces(const opening_record& r, double width, double multiplier)
{
    // A multiplier of 0 or below is taken as 1. Depths and height are in the drawing's unit and
    // divided by it, while width is already in drawing units. With width 1, multiplier 1, height
    // 2.1, upper and right depths 0.2 and the others 0 or -1, the faces are 0.2*1 and 0.2*2.1, for
    // a value of 0.62.
    const double f = multiplier > 0 ? multiplier : 1.0;
    const double height = r.height / f;
    std::vector<reveal_face> faces;
    for (const reveal_face face : {reveal_face{r.upper_depth, width}, reveal_face{r.right_depth, height},
                                   reveal_face{r.lower_depth, width}, reveal_face{r.left_depth, height}})
        if (face.depth > 0)
            faces.push_back({face.depth / f, face.length});
    return faces;
}

// Depths confirmed in another unit mean nothing here: the dialog offers its
// defaults again, for the reveals that were ticked.
void forget_other_unit(opening_record& r, const std::wstring& unit)
{
    // Only ticked depths, those above 0, are reset to -1; unticked depths of 0 stay unticked.
    if (r.lengths_unit == unit)
        return;
    for (double* depth : {&r.upper_depth, &r.lower_depth, &r.left_depth, &r.right_depth})
        if (*depth > 0)
            *depth = -1;
}

} // namespace

std::wstring opening_formula(const opening_record& r, double width, double multiplier)
{
    std::wstring formula;
    for (const reveal_face& f : reveal_faces(r, width, multiplier))
        formula += (formula.empty() ? L"" : L"+") + face(f.depth, f.length);
    return formula;
}

double opening_value(const opening_record& r, double width, double multiplier)
{
    double value = 0;
    for (const reveal_face& f : reveal_faces(r, width, multiplier))
        value += f.depth * f.length;
    return value;
}

int measure_opening(int door, const std::wstring& block_name)
{
    ads_point first, corner2, second, corner4, centre;
    if (!pick_rectangle(first, corner2, second, corner4, centre))
        return 0;
    // Only the two jamb points are used, and the width is their distance in WCS.
    point_ucs_to_wcs(first);
    point_ucs_to_wcs(second);
    const double width = acutDistance(first, second);
    if (width == 0) {
        alert_user(L"Wskazany odcinek ma zerową długość!");
        return 0;
    }
    notes_list notes;
    *notes.slot() = standard_notes_of_type(L"P");
    units_record units;
    read_units_record(units);
    opening_record& record = openings_record();
    // Each dialog gets the current unit, and a change of unit resets the ticked depths before the
    // dialog shows them.
    record.unit_name = units.unit_name.substr(0, kUnitNameMax);
    forget_other_unit(record, record.unit_name);
    record.height = 0;  // the dialog offers the type's default height
    record.type = door;
    opening_params params;
    opening_to_boundary(record, params);
    if (!dialog().exp_wneki || dialog().exp_wneki(reinterpret_cast<kan_window>(adsw_acadMainWnd()), &params) != 1)
        return 0;
    opening_from_boundary(params, record);
    // Records the unit these depths were confirmed in, for the next opening.
    record.lengths_unit = record.unit_name;

    measurement_texts texts;
    texts.name = record.name;
    texts.description = record.description;
    texts.formula = opening_formula(record, width, units.multiplier);
    if (texts.formula.empty()) {
        // every reveal unticked: the opening has no face to measure
        alert_user(N_(L"Nie zaznaczono żadnej ościeży otworu: nie ma czego zmierzyć!"));
        return 0;
    }
    texts.value = measured_number(opening_value(record, width, units.multiplier));
    texts.type_code = L"P";
    begin_measurement_block(block_name, first, current_measurement_layer());
    add_line_entity(first, second);
    // The jamb line belongs to the block, and the block and its labels are both placed at the
    // first jamb point.
    store_measurement(first, first, texts, notes);
    return 0;
}

int door_command(const command_row&) { return opening_command(1); }
int window_command(const command_row&) { return opening_command(0); }

} // namespace kanplug
