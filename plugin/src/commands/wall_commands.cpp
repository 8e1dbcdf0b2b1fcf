/*
 * Builds the wall, stair and count measurements and runs two drawing edits, copying by vectors and
 * offsetting a picked chain. Each measuring worker picks its geometry, checks it, asks the
 * measurement dialog for its fields and notes, and only then opens a measurement block, draws the
 * outline and stores the formula with its value. A worker's dialog fields are kept under its
 * worker name between runs, so the last values typed are offered again. Heights are typed as sums
 * of numbers, each marked '@'. The marks are kept or dropped by the drawing's rule for heights.
 * The copy and offset commands do their work through host commands issued by acedCommand.
 */
#include "commands/wall_commands.h"

#include "model/blocks.h"
#include "spine/dialog_library.h"
#include "model/drawing.h"
#include "model/input.h"
#include "model/layers.h"
#include "lists/notes.h"
#include "commands/measuring_command.h"
#include "spine/settings.h"
#include "spine/units_record.h"

#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"
#include "winport/numbers.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace kanplug {

namespace {

// A marked height text longer than this is refused by read_height_terms, so callers report it as
// unreadable.
constexpr std::size_t kMarkedHeightMax = 1023;
// The colour number write_stairs gives the stair hatch.
constexpr int kByLayer = 256;

const wchar_t* const kZeroLength = N_(L"Wskazany odcinek ma zerową długość!");
const wchar_t* const kZeroArea = N_(L"Wskazany obszar ma zerową powierzchnię!");
const wchar_t* const kBadHeight = N_(L"Wysokość musi być większa od 0!");
const wchar_t* const kBadHeights = N_(L"Podano niepoprawne wysokości!");
const wchar_t* const kUnreadableHeight = N_(L"Wysokość nie jest liczbą ani sumą liczb!");

// The layer every outline, hatch and measurement block of this file is placed on.
const std::wstring& layer() { return ready_measurement_layer(); }

// A worker's second own field (the end height, the landings' count), made
// on its first run like the others and kept while the module is loaded.
prompt_field& second_field_of_worker(const char* worker, const wchar_t* label, int kind)
{
    // Static and keyed by worker name, so a field and the user's last value survive between runs;
    // label and kind count only on the first call for a worker, and later calls return the field
    // as it stands.
    static std::map<std::string, prompt_field> fields;
    auto found = fields.find(worker);
    if (found != fields.end())
        return found->second;
    return fields.emplace(worker, make_prompt_field(tr(label), L"", kind)).first->second;
}

measurement_texts texts_of(const worker_fields& f, std::wstring formula, std::wstring value,
                           const wchar_t* type_code, int alignment = 1)
{
    measurement_texts t;
    t.name = f.name.value;
    t.description = f.description.value;
    t.formula = std::move(formula);
    t.value = std::move(value);
    t.type_code = type_code;
    t.alignment = alignment;
    return t;
}

// A typed height in brackets, under the drawing's one rule for heights:
// each number marked constant (real units) when the drawing keeps heights
// constant, else plain, in drawing units, rescaled with the wall's length.
std::wstring height_bracket(const height_terms& height, bool constant)
{
    // E.g. typed "2.5+0.3" is marked "@2.5+@0.3" and gives "(@2.5+@0.3)" with constant heights,
    // "(2.5+0.3)" otherwise.
    std::wstring text = height.marked;
    if (!constant)
        text.erase(std::remove(text.begin(), text.end(), L'@'), text.end());
    return L"(" + text + L")";
}

// Both count fields of a stair worker, made together; the one of the kind.
prompt_field& count_field(const char* worker, worker_fields& f, int stair_kind)
{
    // Made whichever kind is asked, under the same worker key as the flights' field; flights count
    // in f.extra, landings in this second field.
    prompt_field& landings = second_field_of_worker(worker, L"Liczba spoczników:", 3);
    return stair_kind == kLandings ? landings : f.extra;
}

// The count is marked constant, so it is never rescaled; e.g. area 12.5 and count 3 give the
// area's text followed by "*@3".
std::wstring stair_formula(double area, int count) { return measured_number(area) + L"*@" + std::to_wstring(count); }

const wchar_t* stair_type(int stair_kind) { return stair_kind == kLandings ? L"SPOCZ" : L"BIEG"; }

// The tail of a stair worker: the count asked with the notes of the kind,
// then the outline hatched and the area times the count written. The area
// comes as two factors, multiplied by the count in that order.
void write_stairs(int stair_kind, const std::wstring& block_name, worker_fields& f, prompt_field& count,
                  const ads_point* outline, int points, const ads_point label, double factor1, double factor2)
{
    notes_list notes;
    // Nothing is drawn or stored when the dialog is not accepted.
    if (!ask_measurement(2, stair_type(stair_kind), notes, f, &count))
        return;
    const int n = count_of_field(count);
    // The area as one number: every unmarked number of a stair formula is
    // rescaled as an area, so the two sides written apart would be scaled
    // twice over.
    const std::wstring formula = stair_formula(factor1 * factor2, n);
    begin_measurement_block(block_name, outline[0], layer());
    add_outline_polyline(outline, points, true, layer().c_str());
    add_outline_hatch(outline, points, false, kByLayer);
    // The value multiplies count and both factors, e.g. a 3 by 4 rectangle with count 2 gives 24.
    store_measurement(outline[0], label,
                      texts_of(f, formula, measured_number(n * factor1 * factor2), stair_type(stair_kind)), notes);
}

int stair_command(const wchar_t* base, measuring_worker worker, int stair_kind)
{
    // The layer is readied before a name is made or the user is asked anything; a failure ends the
    // command with -1.
    if (prepare_measurement_layer(2) < 0)
        return -1;
    // An empty name means no unique block name could be made, and the command stops with -1.
    std::wstring name = unique_block_name(base);
    if (name.empty())
        return -1;
    // A stair worker takes the stair kind where the other workers take a sign, so stair values are
    // never negated.
    return worker(stair_kind, name, 0);
}

const wchar_t* stair_base(int stair_kind) { return stair_kind == kLandings ? L"tiv_pdm_spocz" : L"tiv_pdm_bieg"; }

void erase_entity(const ads_name ent)
{
    if (!ads_name_nil(ent))
        acdbEntDel(ent);
}

} // namespace

// ---- Command handlers ---------------------------------------------------------------------

int wall_command(const command_row& row)
{
    // Both wall commands pass row.arg1 on and share one block base name; only the worker differs.
    return run_measuring_command(row.arg1, L"tiv_pdm_wall", &measure_wall, 0);
}

int wall_two_heights_command(const command_row& row)
{
    return run_measuring_command(row.arg1, L"tiv_pdm_wall", &measure_wall_two_heights, 0);
}

int flights_polygon_command(const command_row&)
{
    return stair_command(stair_base(kFlights), &measure_stairs_polygon, kFlights);
}

int landings_polygon_command(const command_row&)
{
    return stair_command(stair_base(kLandings), &measure_stairs_polygon, kLandings);
}

int flights_rectangle_command(const command_row&)
{
    return stair_command(stair_base(kFlights), &measure_stairs_rectangle, kFlights);
}

int landings_rectangle_command(const command_row&)
{
    return stair_command(stair_base(kLandings), &measure_stairs_rectangle, kLandings);
}

int count_command(const command_row&) { return run_measuring_command(0, L"tyv_pdm_point", &measure_count, 0); }

int copy_command(const command_row&) { return copy_measurements_command(); }

int offset_command(const command_row&) { return offset_chain_command(); }

// ---- Field numbers --------------------------------------------------------------------------

std::optional<height_terms> read_height_terms(std::wstring_view typed)
{
    // The number texts are copied as typed, not reformatted; e.g. "2.5-0.3" gives marked
    // "@2.5-@0.3" and sum 2.2.
    const std::optional<std::vector<winport::typed_term>> terms = winport::typed_sum_terms(typed);
    if (!terms)
        return std::nullopt;
    height_terms out;
    for (const winport::typed_term& t : *terms) {
        // A sign goes before every term but a positive first one, so a leading minus is kept and
        // no text starts with '+'.
        if (t.negative || !out.marked.empty())
            out.marked += t.negative ? L'-' : L'+';
        out.marked += L"@" + std::wstring(t.number.begin(), t.number.end());
        out.sum += t.value;
    }
    // An over-long text reads as no height at all.
    if (out.marked.size() > kMarkedHeightMax)
        return std::nullopt;
    return out;
}

int count_of_field(const prompt_field& field)
{
    // ask_measurement took the dialog only with a whole count of 1 or more.
    return static_cast<int>(field_number(field).value());
}

double& last_offset_distance()
{
    // Starts at 0, so the first offset of a session offers no default distance.
    static double distance = 0;
    return distance;
}

// ---- Walls ----------------------------------------------------------------------------------

int measure_wall(int sign, const std::wstring& block_name, int)
{
    worker_fields& f = fields_of_worker("measure_wall", L"Średnia wysokość:", 2);
    point_chain chain;
    if (!pick_line_chain(chain))
        return 0;
    double sum = 0;
    // The length terms open a bracket, with "-" in front for a minus wall; sum receives the
    // chain's total length.
    std::wstring formula = (sign < 0 ? L"-(" : L"(") + chain_length_terms(chain, sum);
    if (sum == 0) {
        alert_user(kZeroLength);
        return 0;
    }
    // The shortest full formula, an empty height bracket, is checked before the dialog, so the
    // user is not asked for a height when the lengths alone overfill the attribute.
    if (!formula_fits_attribute(formula + L")*()"))
        return 0;
    // Empty text when the height field reads as a sum, else the message to show.
    const auto fits = [&] { return read_height_terms(f.extra.value) ? std::wstring() : tr(kUnreadableHeight); };
    notes_list notes;
    if (!ask_measurement(2, L"S", notes, f, &f.extra, nullptr, nullptr, fits))
        return 0;
    // Read again, since the dialog has changed the field's value.
    const std::optional<height_terms> height = read_height_terms(f.extra.value);
    if (!height) {
        alert_user(kUnreadableHeight);
        return 0;
    }
    const double h = height->sum;
    // Written negated so that a NaN sum is refused too.
    if (!(h > 0)) {
        alert_user(kBadHeight);
        return 0;
    }
    // E.g. a height of 2.5 makes the formula end in ")*(@2.5)" with constant heights and ")*(2.5)"
    // otherwise.
    formula += L")*" + height_bracket(*height, is_height_constant());
    begin_measurement_block(block_name, chain.points[0], layer());
    add_outline_polyline(chain.points.get(), chain.count, false, layer().c_str());
    store_measurement(chain.points[0], chain.points[0], texts_of(f, formula, measured_number(h * sign * sum), L"S"),
                      notes);
    return 0;
}

int measure_wall_two_heights(int sign, const std::wstring& block_name, int)
{
    worker_fields& f = fields_of_worker("measure_wall_two_heights", L"Początkowa wysokość:", 2);
    prompt_field& end_field = second_field_of_worker("measure_wall_two_heights", L"Końcowa wysokość:", 2);
    ads_point segment[2];
    if (!pick_segment(segment[0], segment[1]))
        return 0;
    // Picked points are in the user's coordinates; the length and the outline use world ones.
    point_ucs_to_wcs(segment[0]);
    point_ucs_to_wcs(segment[1]);
    const double d = acutDistance(segment[0], segment[1]);
    if (d == 0) {
        alert_user(kZeroLength);
        return 0;
    }
    // Either height may be 0 (a gable's end), not both.
    f.extra.rule = end_field.rule = number_rule::sum_not_negative;
    const auto some_height = [&] {
        if (!read_height_terms(f.extra.value) || !read_height_terms(end_field.value))
            return tr(kUnreadableHeight);
        // An unreadable number counts as 0 here, so two blank heights give the heights message.
        return field_number(f.extra).value_or(0) == 0 && field_number(end_field).value_or(0) == 0
                   ? tr(kBadHeights)
                   : std::wstring();
    };
    notes_list notes;
    if (!ask_measurement(2, L"S", notes, f, &f.extra, &end_field, nullptr, some_height))
        return 0;
    const std::optional<height_terms> start = read_height_terms(f.extra.value);
    const std::optional<height_terms> end = read_height_terms(end_field.value);
    if (!start || !end) {
        alert_user(kUnreadableHeight);
        return 0;
    }
    const double a = start->sum;
    const double b = end->sum;
    // Both heights must be at least 0 and one above 0; e.g. 3 and 0 (a gable's end) pass.
    if (!(a >= 0 && b >= 0 && (a != 0 || b != 0))) {
        alert_user(kBadHeights);
        return 0;
    }
    const bool constant = is_height_constant();
    // The halving is marked constant so it is not rescaled; e.g. length 6 with heights 3 and 0
    // gives the value 6*(3+0)/2 = 9.
    const std::wstring formula = (sign < 0 ? L"-" : L"") + measured_number(d) + L"*(" +
                                 height_bracket(*start, constant) + L"+" + height_bracket(*end, constant) + L")/@2";
    begin_measurement_block(block_name, segment[0], layer());
    add_outline_polyline(segment, 2, false, layer().c_str());
    store_measurement(segment[0], segment[0],
                      texts_of(f, formula, measured_number(sign * d * (a + b) / 2), L"S"), notes);
    return 0;
}

// ---- Stairs ---------------------------------------------------------------------------------

int measure_stairs_rectangle(int stair_kind, const std::wstring& block_name, int)
{
    worker_fields& f = fields_of_worker("measure_stairs_rectangle", L"Liczba biegów:", 3);
    prompt_field& count = count_field("measure_stairs_rectangle", f, stair_kind);
    ads_point corners[4];
    ads_point centre;
    // The rectangle and its centre are picked in user coordinates and turned to world ones before
    // measuring.
    if (!pick_rectangle(corners[0], corners[1], corners[2], corners[3], centre))
        return 0;
    for (ads_point& c : corners)
        point_ucs_to_wcs(c);
    point_ucs_to_wcs(centre);
    const double d1 = acutDistance(corners[0], corners[1]);
    const double d2 = acutDistance(corners[1], corners[2]);
    // Zero when either side is zero, so a rectangle that has collapsed to a line or a point stores
    // nothing.
    if (d1 * d2 == 0) {
        alert_user(kZeroArea);
        return 0;
    }
    // The two sides go as the factors, so the area is d1*d2, written as one number.
    write_stairs(stair_kind, block_name, f, count, corners, 4, centre, d1, d2);
    return 0;
}

int measure_stairs_polygon(int stair_kind, const std::wstring& block_name, int)
{
    worker_fields& f = fields_of_worker("measure_stairs_polygon", L"Liczba biegów:", 3);
    prompt_field& count = count_field("measure_stairs_polygon", f, stair_kind);
    point_chain chain;
    if (!pick_point_chain(chain))
        return 0;
    const ads_point* points = chain.points.get();
    const int picked = chain.count;
    // A crossing outline is refused only when there are three or more points to form one.
    if (picked >= 3) {
        vertex_list outline;
        for (int i = 0; i < picked; ++i)
            outline.vertices.push_back({points[i][0], points[i][1], 0, points[i][2]});
        if (refuse_crossing_outline(outline))
            return 0;
    }
    // Fewer than three points enclose nothing; the host is not asked.
    std::optional<double> host_area = picked < 3 ? std::optional<double>(0.0) : area_of_points(points, picked);
    // No area from the host: the user is told and nothing is stored.
    if (!host_area) {
        alert_user(kAreaNotMeasured);
        return 0;
    }
    // Taken without its sign, so a negative host area counts by its size.
    const double area = std::fabs(*host_area);
    if (!(area > 0)) {
        alert_user(kZeroArea);
        return 0;
    }
    // The whole area is the first factor; 1.0 leaves it unchanged.
    write_stairs(stair_kind, block_name, f, count, points, picked, chain.centre, area, 1.0);
    return 0;
}

// ---- Counts ---------------------------------------------------------------------------------

int measure_count(int sign, const std::wstring& block_name, int)
{
    worker_fields& f = fields_of_worker("measure_count");
    // The marker size is read before any points are picked.
    const double size = marker_size();
    marked_points marked;
    if (!pick_marked_points(marked))
        return 0;
    notes_list notes;
    if (!ask_measurement(0, L"W", notes, f, nullptr))
        return 0;
    // Formula "1" and the sign as value, e.g. "-1" for a minus count, with alignment 257.
    const measurement_texts texts = texts_of(f, L"1", std::to_wstring(sign), L"W", 257);
    write_at_marked_points(block_name, marked, size, texts, notes);
    return 0;
}

// ---- Copying by vectors ------------------------------------------------------------------

int copy_measurements_command()
{
    resbuf* gripped = nullptr;
    resbuf* picked = nullptr;
    // Only the picked set is used; the gripped one is fetched so that both can be freed below.
    acedSSGetFirst(&gripped, &picked);
    std::int32_t length = 0;
    if (!picked || picked->restype != RTPICKS || acedSSLength(picked->resval.rlname, &length) != RTNORM ||
        length < 1) {
        host_message_box(adsw_acadMainWnd(), tr(L"Nie wskazano obiektów do kopiowania").c_str(), L"Kantemor",
                         KAN_MB_OK);
    } else {
        const ads_name& set = picked->resval.rlname;
        ads_point base = {0, 0, 0};
        bool has_base = false;
        ads_name first;
        // The first object's group 10 point is the base, turned into user coordinates for the
        // point prompts and the copy.
        if (acedSSName(set, 0, first) == RTNORM) {
            resbuf* data = acdbEntGet(first);
            if (const resbuf* at = find_dxf_group(data, 10)) {
                trans_wcs_to_ucs(at->resval.rpoint, base);
                has_base = true;
            }
            acutRelRb(data);
        }
        // An object without a point of its own: the user gives the base.
        if (!has_base)
            has_base = get_measure_point(nullptr, tr(L"\nWskaż punkt bazowy\n").c_str(), base) == RTNORM;
        const std::wstring prompt = tr(L"\nWskaż wektor\n");
        ads_point to;
        // Each vector point copies the set once more until the user gives no point; the set is
        // made current again before and after each copy so the next copy takes the same objects.
        while (has_base && get_measure_point(base, prompt.c_str(), to) == RTNORM) {
            acedSSSetFirst(set, nullptr);
            acedCommand(RTSTR, L"_COPY", RT3DPOINT, base, RT3DPOINT, to, RTSTR, L"", RTNONE);
            acedSSSetFirst(set, nullptr);
        }
        acedCommand(RTSTR, L"_regen", RTNONE);
    }
    // Both results are freed whichever branch ran, the selection set before its result buffer.
    for (resbuf* chain : {gripped, picked}) {
        if (chain && chain->restype == RTPICKS)
            acedSSFree(chain->resval.rlname);
        acutRelRb(chain);
    }
    return 0;
}

// ---- Offset chain ------------------------------------------------------------------------

int offset_chain_command()
{
    if (prepare_measurement_layer(1) < 0)
        return -1;
    point_chain picked;
    if (!pick_point_chain(picked))
        return 0;
    const ads_point* points = picked.points.get();
    ads_name chain = {0, 0};
    // A temporary open polyline through the picked points, which is what the host offsets.
    add_polyline_on_layer(points, layer().c_str(), chain, picked.count, false);
    if (ads_name_nil(chain))
        return 0;
    ads_point side;
    if (get_measure_point(nullptr, tr(L"\nWskaż kierunek przesunięcia\n").c_str(), side) != RTNORM) {
        // A cancelled side pick erases the temporary polyline, leaving the drawing as it was.
        erase_entity(chain);
        return 0;
    }
    double& last = last_offset_distance();
    std::wstring prompt = last > 0 ? tr(L"\nPodaj odległość o jaką obiekt ma być przesunięty <%lf>:\n")
                                   : tr(L"\nPodaj odległość o jaką obiekt ma być przesunięty:\n");
    // "%lf" in the prompt is replaced by the last distance's text with six decimal places.
    const std::size_t at = prompt.find(L"%lf");
    if (at != std::wstring::npos)
        prompt.replace(at, 3, winport::format_fixed_w(last, 6));
    // The prompt is cut to 511 characters.
    if (prompt.size() > 511)
        prompt.resize(511);
    ads_point from;
    trans_wcs_to_ucs(points[0], from);
    double typed = 0;
    // A typed distance becomes the new default; RTNONE (no entry) keeps the last one, and any
    // other result erases the polyline and ends.
    const int rc = acedGetDist(from, prompt.c_str(), &typed);
    if (rc == RTNORM)
        last = typed;
    else if (rc != RTNONE) {
        erase_entity(chain);
        return 0;
    }
    // The host refuses to offset by nothing; so does the command, before
    // the host is asked.
    if (!(last > 0)) {
        acutPrintf(L"%ls", tr(L"\nOdległość przesunięcia musi być większa od 0.").c_str());
        erase_entity(chain);
        return 0;
    }
    point_ucs_to_wcs(side);
    // The offset takes the distance, the polyline and the side point in world coordinates; the
    // empty string ends the host command.
    acedCommand(RTSTR, L"_OFFSET", RTREAL, last, RTENAME, chain, RT3DPOINT, side, RTSTR, L"", RTNONE);
    // Only the offset copy stays, since the temporary polyline is erased.
    erase_entity(chain);
    acedCommand(RTSTR, L"_regen", RTNONE);
    return 0;
}

} // namespace kanplug
