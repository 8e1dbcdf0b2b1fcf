#include "commands/roof_commands.h"

#include "commands/area_commands.h"
#include "spine/dialog_library.h"
#include "commands/measuring_command.h"

#include "kanhost/host.h"

#include <winport/numbers.h>

#include <algorithm>
#include <array>

namespace kanplug {

namespace {

constexpr int kAreaKind = 2;

std::wstring minus_of(int sign) { return sign < 0 ? L"-" : L""; }

// The tail the three roofs share once the plan area is known and not 0:
// the standard notes and the dialog with the coefficient, then the
// coefficient. False when the measurement goes no further (cancelled, or a
// coefficient of 0: silently; the notes are freed).
bool ask_roof(worker_fields& fields, const wchar_t* type_code, notes_list& notes, double& coefficient)
{
    if (!ask_measurement(kAreaKind, type_code, notes, fields, &slope_field()))
        return false;
    coefficient = slope_coefficient(slope_field());
    if (!(coefficient > 0)) {
        alert_user(L"Współczynnik nachylenia musi być większy od 0!");
        notes.reset();
        return false;
    }
    return true;
}

// The rest of a roof once its plan area is measured: the zero check, the
// dialog and the coefficient, then the block. formula(c) gives the formula
// for the coefficient c; the value is the signed plan area times c.
template <class Formula, class Outline>
void finish_roof(const char* worker, const wchar_t* type_code, double signed_area, Formula&& formula,
                 const std::wstring& block_name, const ads_point base, const ads_point label, Outline&& outline)
{
    worker_fields& f = fields_of_worker(worker);
    if (signed_area == 0) {
        alert_user(zero_area_alert(false));
        return;
    }
    notes_list notes;
    double c = 0;
    if (!ask_roof(f, type_code, notes, c))
        return;
    measured m;
    m.formula = formula(c);
    m.value = signed_area * c;
    if (!formula_fits_attribute(m.formula))
        return;
    write_measured(block_name, base, label, texts_of(f, m, type_code), notes, outline);
}

} // namespace

prompt_field& slope_field()
{
    // Made on first use, so that its label is in the language the settings
    // chose and the dialog library is bound.
    static prompt_field field = make_prompt_field(tr(L"Współczynnik nachylenia:"), L"", 4);
    return field;
}

double slope_coefficient(const prompt_field& field) { return field_number(field).value_or(0.0); }

std::wstring roof_triangle_formula(int sign, double a, double b, double c, double coefficient)
{
    const std::wstring ta = measured_number(a), tb = measured_number(b), tc = measured_number(c);
    return minus_of(sign) + L"sqrt(p*(p-" + ta + L")*(p-" + tb + L")*(p-" + tc + L"))*" +
           constant_number(coefficient) + L" gdzie p=(" + ta + L"+" + tb + L"+" + tc + L")/@2.0";
}

std::wstring roof_rectangle_formula(int sign, double side1, double side2, double coefficient)
{
    return minus_of(sign) + L"(" + measured_number(side1) + L"*" + measured_number(side2) + L")*" +
           constant_number(coefficient);
}

std::wstring roof_polygon_formula(int sign, double area, double coefficient)
{
    return minus_of(sign) + measured_number(area) + L"*" + constant_number(coefficient);
}

// ---- Command handlers -------------------------------------------------------------------

int roof_triangle_command(const command_row& row)
{
    return run_measuring_command(row.arg1, L"tiv_pdm_trojkat_r", &measure_roof_triangle, 0);
}

int roof_rectangle_command(const command_row& row)
{
    return run_measuring_command(row.arg1, L"tiv_pdm_prostakat_r", &measure_roof_rectangle, 0);
}

int roof_polygon_command(const command_row& row)
{
    return run_measuring_command(row.arg1, L"tiv_pdm_polyline_r", &measure_roof_polygon, 0);
}

int roof_coefficients_command(const command_row&)
{
    if (!dialog().bmgr)
        return 0;
    // The tree is only viewed and edited here: what it returns is not used.
    std::array<char, 512> name{};
    dialog().bmgr(reinterpret_cast<kan_window>(adsw_acadMainWnd()), name.data(), static_cast<int>(name.size()), 0);
    return 0;
}

// ---- Workers ----------------------------------------------------------------------------

int measure_roof_triangle(int sign, const std::wstring& block_name, int)
{
    triangle_area t;
    if (!pick_triangle_area(t))
        return 0;
    finish_roof(
        "measure_roof_triangle", L"RF", sign * t.area,
        [&](double c) { return roof_triangle_formula(sign, t.a, t.b, t.c, c); }, block_name, t.points[0],
        t.centroid, [&] { draw_triangle_area(t, sign); });
    return 0;
}

int measure_roof_rectangle(int sign, const std::wstring& block_name, int)
{
    rectangle_area r;
    if (!pick_rectangle_area(r))
        return 0;
    finish_roof(
        "measure_roof_rectangle", L"RF", sign * r.side1 * r.side2,
        [&](double c) { return roof_rectangle_formula(sign, r.side1, r.side2, c); }, block_name, r.corners[0],
        r.centre, [&] { draw_rectangle_area(r, sign); });
    return 0;
}

int measure_roof_polygon(int sign, const std::wstring& block_name, int)
{
    polygon_area p;
    if (!pick_polygon_area(p))
        return 0;
    finish_roof(
        "measure_roof_polygon", L"RPF", sign * p.area,
        [&](double c) { return roof_polygon_formula(sign, p.area, c); }, block_name, p.first, p.centre,
        [&] { draw_polygon_area(p, sign); });
    return 0;
}

} // namespace kanplug
