/*
 * Records cross-section areas at route stations and turns them into volumes between neighbouring
 * stations. measure_cross_section picks a polygon the way the area commands do and accepts only a
 * description that parse_station can read. The volume command walks the inserts on the measurement
 * layer, sorts readable sections into groups by name in chainage order, merging those at the same
 * station, and can erase the volumes of an earlier run after asking once. make_all_volumes then
 * writes one block for each neighbouring pair: the mean of the two areas times the distance,
 * converted from metres to drawing units.
 */
#include "commands/cross_sections.h"

#include "commands/area_commands.h"
#include "spine/dialog_library.h"
#include "model/drawing.h"
#include "model/layers.h"
#include "lists/lists.h"
#include "commands/measuring_command.h"
#include "spine/settings.h"
#include "spine/units_record.h"

#include "kandlg/layer_names.h"
#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"
#include "winport/numbers.h"

#include <algorithm>
#include <cwctype>

namespace kanplug {

namespace {

const wchar_t* const kSectionType = L"POP_POW";
const wchar_t* const kVolumeType = L"POP";

bool is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// x = 2, y = 35.5 gives 2035.5.
double chainage(int x, double y) { return 1000.0 * x + y; }

double number_of_value(const std::wstring& text)
{
    std::size_t used = 0;
    return winport::parse_number_prefix(std::wstring_view(text), &used);
}

// The characters a block name cannot hold in a drawing file become "_";
// the name leaves room for the counter that makes it unique.
std::wstring volume_block_name(const std::wstring& group, const cross_section& a, const cross_section& b)
{
    // Group "A" with stations "0+100" and "0+150" gives "pdm_popA0+1000+150"; "+" and spaces stay,
    // control characters and the listed characters become "_", and anything past 200 characters is
    // cut.
    std::wstring name = L"pdm_pop" + group + a.station + b.station;
    for (wchar_t& c : name)
        if (c < 32 || std::wcschr(L"<>/\\\":;?*|,=`", c))
            c = L'_';
    if (name.size() > 200)
        name.resize(200);
    return name;
}

// The block name of a reference and the reference with its definition
// erased, so that the name can be given again.
void erase_volume(const entity_name& volume)
{
    // Group 2 holds the reference's block name; it is read before the entity is deleted and its
    // data freed.
    ads_name ent = {volume[0], volume[1]};
    resbuf* data = acdbEntGet(ent);
    const resbuf* block = find_dxf_group(data, 2);
    std::wstring name = block && block->resval.rstring ? block->resval.rstring : L"";
    acutRelRb(data);
    // The definition is removed only when the reference was deleted and no other insert still uses
    // that name.
    if (acdbEntDel(ent) == RTNORM && !name.empty() && !insert_name_exists(name))
        remove_block_definition(name);
}

} // namespace

// ---- Command handlers -------------------------------------------------------------------

int cross_section_area_command(const command_row& row)
{
    if (prepare_measurement_layer(row.arg1) < 0)
        return -1;
    std::wstring name = unique_block_name(L"tiv_pdm_polyline");
    if (name.empty())
        return -1;
    return measure_cross_section(sign_of_mode(row.arg1), name);
}

int measure_cross_section(int sign, const std::wstring& block_name)
{
    worker_fields& f = fields_of_worker("measure_cross_section");
    f.description.field_kind = 5;
    polygon_area p;
    if (!pick_polygon_area(p))
        return 0;
    measured m;
    m.formula = (sign < 0 ? L"-" : L"") + measured_number(p.area);
    m.value = sign * p.area;
    notes_list notes;
    *notes.slot() = standard_notes_of_type(kSectionType);
    for (;;) {
        // Any non-zero answer from ask_new_object ends the command with 0 and nothing written.
        if (ask_new_object(2, notes.slot(), &f.name, &f.description, nullptr, nullptr, nullptr) != 0)
            return 0;
        int x = 0;
        double y = 0;
        // parse_station works on the description itself, so "1+200,5" is stored as "1+200.5"; a
        // negative result prints the hint and asks again.
        if (parse_station(&f.description.value, &x, &y) >= 0)
            break;
        acutPrintf(L"%ls", tr(L"\nNie można rozpoznać wpisu. Wprowadź wpis postaci \"X + Y\", gdzie X, Y - "
                              "odległości od punktu początkowego")
                               .c_str());
    }
    write_measured(block_name, p.first, p.centre, texts_of(f, m, kSectionType), notes,
                   [&] { draw_polygon_area(p, sign); });
    return 0;
}

namespace {

bool in_active_list(const measurement_record& r)
{
    return active_list().empty() || kan_layers::layer_names_equal(r.list_name, active_list());
}

bool station_parses(const measurement_record& r)
{
    // This is a copy because parse_station may rewrite a comma in the text.
    std::wstring station = r.description;
    int x = 0;
    double y = 0;
    return parse_station(&station, &x, &y) >= 0;
}

// The sections left out, one line each: their name and the description
// that is no station.
void tell_unreadable_stations(const std::vector<measurement_record>& skipped)
{
    if (skipped.empty())
        return;
    std::wstring text = tr(L"Pominięto przekroje, których opis nie jest pikietażem postaci \"X + Y\":");
    for (const measurement_record& r : skipped)
        text += L"\n" + r.name + L": " + r.description;
    acedAlert(text.c_str());
}

} // namespace

int cross_section_volume_command(const command_row&)
{
    if (prepare_measurement_layer(4) < 0)
        return -1;
    // The stations are metres of the route; the volume needs the distance
    // in the drawing's units, which the units record names.
    units_record units;
    read_units_record(units);
    const std::optional<double> metres = metres_per_drawing_unit(units);
    // A missing or non-positive length alerts with the unit's name and ends with 0 before the
    // drawing is walked.
    if (!metres || !(*metres > 0)) {
        const std::wstring text = tr(L"Jednostka rysunku \"%ls\" nie jest żadną z jednostek długości mm, cm, dm, m, "
                                     "km: odległości między pikietami, podanej w metrach, nie można wyrazić w "
                                     "jednostkach rysunku. Nie wyliczono objętości.");
        acedAlert(fill_text(text, {units.unit_name}).c_str());
        return 0;
    }
    section_groups groups;
    std::vector<entity_name> earlier;
    std::vector<measurement_record> unreadable;
    // Shared by every call of the walk, so the question about earlier volumes is asked at most
    // once, at the first volume met.
    int answer = 0;  // not asked yet
    for_each_insert([&](const ads_name ent) {
        resbuf* data = acdbEntGet(ent);
        const bool measured_here = data && is_on_measurement_layer(data);
        acutRelRb(data);
        measurement_record r;
        // Skips inserts off the measurement layer, unreadable records, records with an empty
        // value, and records outside the active list.
        if (!measured_here || read_measurement_record(r, ent) != RTNORM || r.value.empty() || !in_active_list(r))
            return true;
        if (r.type_code == kSectionType) {
            if (station_parses(r))
                add_section_by_name(groups, r, ent);
            else
                unreadable.push_back(r);
        } else if (r.type_code == kVolumeType) {
            if (answer == 0)
                answer = host_message_box(adsw_acadMainWnd(),
                                          tr(L"W rysunku występują objętości wyliczne na podstawie przekrojów "
                                             "poprzecznych. Czy chcesz je usunąć?")
                                              .c_str(),
                                          tr(L"Kantemor").c_str(), KAN_MB_YESNOCANCEL);
            // Yes queues the volume for erasing, No keeps it, and Cancel is acted on after the
            // walk.
            if (answer == KAN_IDYES)
                earlier.push_back({ent[0], ent[1]});
        }
        return true;
    });
    // Cancel ends the command with nothing erased and no volume made, even when sections were
    // read.
    if (answer == KAN_IDCANCEL)
        return 0;
    // Erased after the walk, which must not lose its place in the drawing.
    for (const entity_name& volume : earlier)
        erase_volume(volume);
    // Units per metre is the inverse of metres per unit: a millimetre drawing with 0.001 gives
    // 1000.
    const int made = make_all_volumes(groups, 1.0 / *metres);
    tell_unreadable_stations(unreadable);
    alert_user(made > 0 ? L"Objętosci zostały wyliczone"
                        : L"Nie wyliczono żadnej objętości: potrzebne są co najmniej dwa przekroje o tej samej "
                          "nazwie w różnych pikietach.");
    return 0;
}

// ---- Stations ---------------------------------------------------------------------------

int parse_station(std::wstring* text, int* x, double* y)
{
    if (!text)
        return -1;
    if (!x)
        return -3;
    if (!y)
        return -4;
    std::wstring& t = *text;
    // The last "+" wins, and only without one is the last "-" used; either sign only splits X from
    // Y, so "2-350" reads as x = 2, y = 350.
    std::size_t sign = t.rfind(L'+');
    if (sign == std::wstring::npos)
        sign = t.rfind(L'-');
    const bool has_sign = sign != std::wstring::npos;
    std::size_t start = has_sign ? sign : 0;
    while (start < t.size() && !is_digit(t[start]))
        ++start;
    // If there is no digit at or after the sign, the result is -5 and x and y are left untouched.
    if (start == t.size())
        return -5;
    std::size_t end = start;
    while (end < t.size() && is_digit(t[end]))
        ++end;
    // A comma right after Y's first run of digits, followed by a digit, becomes a point in the
    // caller's text: "1+200,5" gives y = 200.5.
    if (end + 1 < t.size() && t[end] == L',' && is_digit(t[end + 1]))
        t[end] = L'.';
    std::size_t used = 0;
    *y = winport::parse_number_prefix(std::wstring_view(t).substr(start), &used);
    *x = 0;
    // Without a sign, x stays 0 and the result is 1: "350" gives x = 0, y = 350; "+350", with no
    // digit before its sign, also gives 1 below.
    if (start == 0 || !has_sign)
        return 1;
    std::size_t i = sign;
    while (i > 0 && !is_digit(t[i - 1]))
        --i;
    if (i == 0)
        return 1;
    const std::size_t digits_end = i;
    while (i > 0 && is_digit(t[i - 1]))
        --i;
    *x = winport::parse_leading_int(std::wstring_view(t).substr(i, digits_end - i));
    return 0;
}

// ---- The volume command -------------------------------------------------------------------

void add_section_by_name(section_groups& groups, const measurement_record& measurement, const ads_name reference)
{
    for (section_group& g : groups) {
        // An unmatched name starts a new group at the end.
        if (kan_layers::layer_names_equal(std::wstring_view(g.name), std::wstring_view(measurement.name))) {
            add_section_to_group(g, measurement, reference);
            return;
        }
    }
    groups.push_back({measurement.name, {}});
    add_section_to_group(groups.back(), measurement, reference);
}

void add_section_to_group(section_group& group, const measurement_record& measurement, const ads_name reference)
{
    std::wstring station = measurement.description;
    int x = 0;
    double y = 0;
    // The result is not checked here; the volume command adds only sections whose station already
    // parsed.
    parse_station(&station, &x, &y);
    // In order of the distance along the route: "0+1500" lies beyond
    // "1+200".
    const double at = chainage(x, y);
    // The new section goes before the first one at equal or greater chainage, which keeps the list
    // sorted; equal chainages written differently, such as 1+0 and 0+1000, are not merged, and the
    // newer one goes first.
    auto it = std::find_if(group.sections.begin(), group.sections.end(),
                           [&](const cross_section& s) { return at <= chainage(s.x, s.y); });
    const double value = number_of_value(measurement.value);
    // Same x and y merge: areas 10 then -2 give 8, and formulas are joined without a "+" when the
    // value is negative; the latest station text and reference replace the earlier ones.
    if (it != group.sections.end() && it->x == x && it->y == y) {
        it->formula += (value < 0 ? L"" : L"+") + measurement.formula;
    } else {
        it = group.sections.insert(it, cross_section{});
        it->formula = measurement.formula;
    }
    it->x = x;
    it->y = y;
    it->station = measurement.description;
    it->area += value;
    it->reference = {reference[0], reference[1]};
}

int make_all_volumes(const section_groups& groups, double units_per_metre)
{
    int made = 0;
    for (const section_group& g : groups) {
        // Each neighbouring pair in each group makes one volume; a group with one section makes
        // none, and only blocks whose write returns 0 are counted.
        for (auto a = g.sections.begin(); a != g.sections.end(); ++a) {
            auto b = std::next(a);
            if (b != g.sections.end() && make_volume_block(*a, *b, g.name, units_per_metre) == 0)
                ++made;
        }
    }
    return made;
}

namespace {

// The distance between the stations in drawing units, as the formula
// prints it, so that the value is what the formula gives.
double station_distance(const cross_section& a, const cross_section& b, double units_per_metre)
{
    // Stations 0+100 and 0+150 are 50 m apart, which is 50000 units in a millimetre drawing; the
    // product goes through measured_number's text, and the raw product is used only if that text
    // does not parse.
    const double metres = (b.x - a.x) * 1000.0 + b.y - a.y;
    return winport::parse_number(measured_number(metres * units_per_metre)).value_or(metres * units_per_metre);
}

} // namespace

std::wstring volume_formula(const cross_section& a, const cross_section& b, double units_per_metre)
{
    const bool minus = !b.formula.empty() && b.formula[0] == L'-';
    // A formula for b that starts with "-" is wrapped: "10" and "-2" over 50 units give
    // "(10+(-2))/@2*50", and volume_value gives (10 - 2) / 2 * 50 = 200.
    return L"(" + a.formula + L"+" + (minus ? L"(" + b.formula + L")" : b.formula) + L")/@2*" +
           measured_number(station_distance(a, b, units_per_metre));
}

double volume_value(const cross_section& a, const cross_section& b, double units_per_metre)
{
    return (a.area + b.area) / 2 * station_distance(a, b, units_per_metre);
}

int make_volume_block(const cross_section& a, const cross_section& b, const std::wstring& group_name,
                      double units_per_metre)
{
    // The block is placed at the insertion point (group 10) of the later section's reference;
    // without one, nothing is written and -1 is returned.
    ads_name ref = {b.reference[0], b.reference[1]};
    resbuf* data = acdbEntGet(ref);
    const resbuf* at = find_dxf_group(data, 10);
    const bool found = at != nullptr;
    ads_point base = {0, 0, 0};
    if (found)
        for (int i = 0; i < 3; ++i)
            base[i] = at->resval.rpoint[i];
    acutRelRb(data);
    if (!found)
        return -1;
    // A second run that keeps the volumes of the first makes a second set.
    std::wstring name = volume_block_name(group_name, a, b);
    if (block_name_taken(name))
        name = unique_block_name(name);
    if (name.empty())
        return -1;
    measurement_texts texts;
    texts.name = group_name;
    texts.description = a.station + L" - " + b.station;
    texts.formula = volume_formula(a, b, units_per_metre);
    texts.value = measured_number(volume_value(a, b, units_per_metre));
    texts.type_code = kVolumeType;
    notes_list none;
    const double size = marker_size();
    return write_measured(name, base, base, texts, none, [&] { add_marker_cross(base, size); });
}

} // namespace kanplug
