/*
 * Measures roof areas as a triangle, a rectangle or a polygon. Each command runs its worker
 * through run_measuring_command. A worker picks the figure in plan and stops on a zero area. It
 * then asks for the notes and the slope coefficient through ask_roof, and writes a measurement
 * whose value and formula are the plan area times the coefficient. The coefficient lives in one
 * static prompt field shared by the three workers, so its text persists from one roof measurement
 * to the next. The coefficients command only opens the dialog library's tree.
 */
#include "roof_commands.h"

#include "area_commands.h"
#include "dialog_library.h"
#include "measuring_command.h"

#include "kanhost/host.h"

#include <winport/numbers.h>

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
    // The coefficient is read from the field only after the dialog has run, so it is the value
    // just entered.
    coefficient = slope_coefficient(slope_field());
    if (coefficient == 0) {
        notes.reset();
        return false;
    }
    return true;
}

measured roof_measured(const std::wstring& formula, double value)
{
    measured m;
    m.formula = formula;
    m.value = value;
    return m;
}

} // namespace

prompt_field& slope_field()
{
    // Made on first use, so that its label is in the language the settings
    // chose and the dialog library is bound.
    static prompt_field field = make_prompt_field(tr(L"Współczynnik nachylenia:"), L"", 4);
    return field;
}

double slope_coefficient(const prompt_field& field)
{
    std::size_t used = 0;
    const double c = winport::parse_number_prefix(std::wstring_view(field.value), &used);
    // Text that does not start with a number gives 0, which ask_roof treats as a quiet stop.
    return used ? c : 0.0;
}

// Heron's formula with p as half the perimeter. For sides 3, 4, 5: p = 6 and sqrt(6·3·2·1) = 6,
// times the coefficient. A negative sign puts a leading minus before the whole expression.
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
    // Without the dialog library's bmgr function, the command does nothing.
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
    worker_fields& f = fields_of_worker("measure_roof_triangle");
    triangle_area t;
    if (!pick_triangle_area(t))
        return 0;
    // The zero check comes before the dialog, so no notes are asked for a degenerate triangle.
    double value = sign * t.area;
    if (value == 0) {
        alert_user(zero_area_alert(false));
        return 0;
    }
    notes_list notes;
    double c = 0;
    if (!ask_roof(f, L"RF", notes, c))
        return 0;
    // The value carries the sign, and the formula repeats it through its leading minus.
    measured m = roof_measured(roof_triangle_formula(sign, t.a, t.b, t.c, c), value * c);
    if (!formula_fits_attribute(m.formula))
        return 0;
    write_measured(block_name, t.points[0], t.centroid, texts_of(f, m, L"RF"), notes,
                   [&] { draw_triangle_area(t, sign); });
    return 0;
}

int measure_roof_rectangle(int sign, const std::wstring& block_name, int)
{
    worker_fields& f = fields_of_worker("measure_roof_rectangle");
    rectangle_area r;
    if (!pick_rectangle_area(r))
        return 0;
    // The area already includes the sign, so the value is just the coefficient times it.
    const double area = r.side1 * r.side2 * sign;
    if (area == 0) {
        alert_user(zero_area_alert(false));
        return 0;
    }
    notes_list notes;
    double c = 0;
    if (!ask_roof(f, L"RF", notes, c))
        return 0;
    measured m = roof_measured(roof_rectangle_formula(sign, r.side1, r.side2, c), c * area);
    if (!formula_fits_attribute(m.formula))
        return 0;
    write_measured(block_name, r.corners[0], r.centre, texts_of(f, m, L"RF"), notes,
                   [&] { draw_rectangle_area(r, sign); });
    return 0;
}

int measure_roof_polygon(int sign, const std::wstring& block_name, int)
{
    worker_fields& f = fields_of_worker("measure_roof_polygon");
    polygon_area p;
    if (!pick_polygon_area(p))
        return 0;
    if (p.area == 0) {
        alert_user(zero_area_alert(false));
        return 0;
    }
    notes_list notes;
    double c = 0;
    if (!ask_roof(f, L"RPF", notes, c))
        return 0;
    // The polygon's area is checked for zero without its sign, and the sign enters only in the
    // value and the formula.
    measured m = roof_measured(roof_polygon_formula(sign, p.area, c), sign * p.area * c);
    if (!formula_fits_attribute(m.formula))
        return 0;
    // The polygon is stored under type code "RPF", whereas the triangle and the rectangle use
    // "RF".
    write_measured(block_name, p.first, p.centre, texts_of(f, m, L"RPF"), notes,
                   [&] { draw_polygon_area(p, sign); });
    return 0;
}

} // namespace kanplug
