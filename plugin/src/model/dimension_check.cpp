#include "model/dimension_check.h"

#include "spine/dialog_library.h"
#include "model/drawing.h"
#include "model/formula_numbers.h"
#include "spine/units_record.h"

#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"
#include "winport/numbers.h"

#include <algorithm>
#include <map>
#include <cmath>
#include <cwctype>
#include <ctime>
#include <cwchar>

namespace kanplug {

namespace {

constexpr int kShow = 1;
constexpr int kChange = 6;
constexpr int kChangeAll = 8;
constexpr std::size_t kLongestOverride = 511;
constexpr const wchar_t* kViewName = L"Kantemor_view";

// The dimension's data with the extended data of "ACAD", where its own
// style overrides are kept.
resbuf* dimension_data(const ads_name ent)
{
    resbuf app{};
    app.restype = RTSTR;
    app.resval.rstring = const_cast<ACHAR*>(L"ACAD");
    return acdbEntGetX(ent, &app);
}

struct entity_data {
    explicit entity_data(const ads_name ent) : chain(dimension_data(ent)) {}
    ~entity_data() { acutRelRb(chain); }
    entity_data(const entity_data&) = delete;
    entity_data& operator=(const entity_data&) = delete;
    resbuf* chain;
};

bool is_linear_dimension_data(const resbuf* data)
{
    const resbuf* type = find_dxf_group(data, 0);
    if (!type || !type->resval.rstring || wcscasecmp(type->resval.rstring, L"DIMENSION") != 0)
        return false;
    const resbuf* flags = find_dxf_group(data, 70);
    int kind = flags ? (flags->resval.rint & 7) : 0;
    return kind == 0 || kind == 1;
}

int dimension_kind(const resbuf* data)
{
    const resbuf* flags = find_dxf_group(data, 70);
    return flags ? (flags->resval.rint & 7) : 0;
}

// The override text (group 1), empty when there is none.
std::wstring override_text(const resbuf* data)
{
    const resbuf* g = find_dxf_group(data, 1);
    if (!g || !g->resval.rstring)
        return std::wstring();
    std::wstring text = g->resval.rstring;
    if (text.size() > kLongestOverride)
        text.resize(kLongestOverride);
    return text;
}

// No override, or one of just "<>": the dimension shows its measurement
// (times its style's linear scale factor).
bool shows_measurement(const std::wstring& text) { return text.empty() || text == L"<>"; }

// The dimension's own override of a style variable (extended data "ACAD",
// "DSTYLE", "{" code value ... "}"): the value after the code, or null.
const resbuf* style_override(const resbuf* data, int code)
{
    const resbuf* rb = find_dxf_group(data, -3);
    bool acad = false, dstyle = false;
    for (; rb; rb = rb->rbnext) {
        if (rb->restype == 1001) {
            acad = rb->resval.rstring && wcscasecmp(rb->resval.rstring, L"ACAD") == 0;
            dstyle = false;
        } else if (acad && rb->restype == 1000) {
            dstyle = rb->resval.rstring && wcscasecmp(rb->resval.rstring, L"DSTYLE") == 0;
        } else if (acad && dstyle && rb->restype == 1002 && rb->resval.rstring &&
                   std::wcscmp(rb->resval.rstring, L"}") == 0) {
            dstyle = false;
        } else if (acad && dstyle && rb->restype == 1070 && rb->rbnext) {
            if (rb->resval.rint == code)
                return rb->rbnext;
            rb = rb->rbnext;  // the value of another variable
        }
    }
    return nullptr;
}

// The linear scale factor (DIMLFAC, group 144) in force for the dimension:
// its own override, else its style's: the length a dimension shows is its
// measurement times it. 1 when neither has one.
double linear_scale_factor(const resbuf* data)
{
    double f = 1.0;
    if (const resbuf* own = style_override(data, 144)) {
        f = own->resval.rreal;
    } else if (const resbuf* style = find_dxf_group(data, 3); style && style->resval.rstring) {
        resbuf* record = acdbTblSearch(L"DIMSTYLE", style->resval.rstring, 0);
        if (const resbuf* factor = find_dxf_group(record, 144))
            f = factor->resval.rreal;
        acutRelRb(record);
    }
    return f > 0 && std::isfinite(f) ? f : 1.0;
}

double shown_length(const resbuf* data) { return dimension_measured_length(data) * linear_scale_factor(data); }

// The number an override begins with (after blanks), its first ',' read as
// the decimal point; nothing when it begins with none.
bool override_number(std::wstring text, double& value)
{
    std::size_t comma = text.find(L',');
    if (comma != std::wstring::npos)
        text[comma] = L'.';
    std::size_t used = 0;
    value = winport::parse_number_prefix(std::wstring_view(text), &used);
    return used > 0 && std::isfinite(value);
}

// An override that holds the measurement ("<>", alone or in a text of the
// user's) or that does not begin with a number: the check cannot tell what
// it should say, so it never calls it wrong and never overwrites it.
bool override_is_judged(const std::wstring& text)
{
    if (shows_measurement(text))
        return true;
    double value = 0;
    return text.find(L"<>") == std::wstring::npos && override_number(text, value);
}

std::string rounded(double value, int precision)
{
    std::string text;
    round_and_format(value, precision, &text);
    return text;
}

std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

bool matches(const resbuf* data, const units_record& units)
{
    std::wstring text = override_text(data);
    if (!override_is_judged(text))
        return true;
    if (shows_measurement(text))
        return rounded(shown_length(data), units.precision) ==
               rounded(dimension_measured_length(data) * units.multiplier, units.precision);
    double written = 0;
    override_number(text, written);
    double measured = dimension_measured_length(data) * units.multiplier;
    return rounded(written, units.precision) == rounded(measured, units.precision);
}

std::vector<std::string> boundary_texts(const std::vector<std::wstring>& texts)
{
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const auto& t : texts)
        out.push_back(to_boundary(t));
    return out;
}

void select_and_grip(const ads_name ent)
{
    ads_name set;
    if (acedSSAdd(ent, nullptr, set) != RTNORM)
        return;
    acedSSSetFirst(set, nullptr);
    acedSSFree(set);
}

void stamp(std::int32_t date)
{
    units_record units;
    read_units_record(units);
    units.last_check_date = date;
    write_units_record(units);
}

void stamp_today() { stamp(dimension_check_date()); }

// The date of a daily check that changed nothing, by the drawing's serial:
// the drawing takes it with its next measurement, so that a command
// cancelled after the check leaves the drawing as it was.
std::map<std::int64_t, std::int32_t>& pending_dates()
{
    static std::map<std::int64_t, std::int32_t> dates;
    return dates;
}

std::int64_t working_serial()
{
    const AcDbDatabase* db = acdbHostApplicationServices()->workingDatabase();
    return db ? db->serial() : -1;
}

} // namespace

std::int32_t dimension_check_date()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday - 20000000;
}

bool is_linear_dimension(const ads_name ent)
{
    entity_data data(ent);
    return is_linear_dimension_data(data.chain);
}

double dimension_measured_length(const resbuf* data)
{
    if (!data)
        return 0;
    if (const resbuf* m = find_dxf_group(data, 42))
        if (m->resval.rreal > 0)
            return m->resval.rreal;
    const resbuf* p13 = find_dxf_group(data, 13);
    const resbuf* p14 = find_dxf_group(data, 14);
    if (!p13 || !p14)
        return 0;
    double dx = p14->resval.rpoint[0] - p13->resval.rpoint[0];
    double dy = p14->resval.rpoint[1] - p13->resval.rpoint[1];
    if (dimension_kind(data) != 0)
        return std::hypot(dx, dy);
    // A rotated dimension measures the distance of its points along its
    // rotation, whatever the angle's quadrant.
    const resbuf* rotation = find_dxf_group(data, 50);
    double a = rotation ? rotation->resval.rreal : 0;
    return std::fabs(dx * std::cos(a) + dy * std::sin(a));
}

bool dimension_text_matches(const ads_name ent)
{
    units_record units;
    read_units_record(units);
    entity_data data(ent);
    return matches(data.chain, units);
}

std::vector<dimension_ref> collect_wrong_dimensions()
{
    units_record units;
    read_units_record(units);
    std::vector<dimension_ref> wrong;
    // Runs before the first measurement of each day: a finished take-off
    // holds tens of thousands of entities, few of them dimensions.
    for_each_entity_of_type(L"DIMENSION", [&](const ads_name at) {
        entity_data data(at);
        if (is_linear_dimension_data(data.chain) && !matches(data.chain, units)) {
            dimension_ref ref{};
            ref.name[0] = at[0];
            ref.name[1] = at[1];
            wrong.push_back(ref);
        }
        return wrong.size() < kMaxWrongDimensions;
    });
    return wrong;
}

std::wstring dimension_current_text(const ads_name ent)
{
    entity_data data(ent);
    std::wstring text = override_text(data.chain);
    if (!shows_measurement(text))
        return text;
    return winport::format_fixed_w(shown_length(data.chain), 10);
}

std::wstring dimension_corrected_text(const ads_name ent)
{
    units_record units;
    read_units_record(units);
    entity_data data(ent);
    const std::wstring value = widen(rounded(dimension_measured_length(data.chain) * units.multiplier, units.precision));
    // Only the number of a text the user wrote is replaced: "5.3 m" becomes
    // "5.00 m", its unit stays.
    std::wstring text = override_text(data.chain);
    // a dimension that already shows the true length keeps its "<>"
    if (shows_measurement(text) && matches(data.chain, units))
        return text.empty() ? L"<>" : text;
    double written = 0;
    if (shows_measurement(text) || !override_is_judged(text) || !override_number(text, written))
        return value;
    std::size_t blanks = 0;
    while (blanks < text.size() && std::iswspace(text[blanks]))
        ++blanks;
    std::wstring number = text;
    std::size_t comma = number.find(L',');
    if (comma != std::wstring::npos)
        number[comma] = L'.';
    std::size_t used = 0;
    winport::parse_number_prefix(std::wstring_view(number), &used);
    return text.substr(0, blanks) + value + text.substr(std::max(used, blanks));
}

int set_dimension_override(const ads_name ent, const std::wstring& text)
{
    resbuf* change = acutBuildList(-1, ent, 1, text.c_str(), 0);
    if (!change)
        return RTERROR;
    int rc = acdbEntMod(change);
    acutRelRb(change);
    return rc;
}

int zoom_to_dimension(const ads_name ent)
{
    entity_data data(ent);
    if (!is_linear_dimension_data(data.chain))
        return RTERROR;
    ads_point text_point = {0, 0, 0};
    if (const resbuf* g = find_dxf_group(data.chain, 11))
        text_point[0] = g->resval.rpoint[0], text_point[1] = g->resval.rpoint[1],
        text_point[2] = g->resval.rpoint[2];
    resbuf from{}, to{};
    from.restype = RTENAME;
    from.resval.rlname[0] = ent[0];
    from.resval.rlname[1] = ent[1];
    to.restype = RTSHORT;
    to.resval.rint = 2;
    ads_point display;
    if (acedTrans(text_point, &from, &to, 0, display) != RTNORM)
        display[0] = text_point[0], display[1] = text_point[1], display[2] = text_point[2];
    acedCommand(RTSTR, L"_view", RTSTR, L"_s", RTSTR, kViewName, RTNONE);
    double view_height = 0, view_width = 0;
    if (resbuf* view = acdbTblSearch(L"VIEW", kViewName, 0)) {
        if (const resbuf* h = find_dxf_group(view, 40))
            view_height = h->resval.rreal;
        if (const resbuf* w = find_dxf_group(view, 41))
            view_width = w->resval.rreal;
        acutRelRb(view);
    }
    double height = 0;
    if (view_width > 0)
        height = 4 * dimension_measured_length(data.chain) * view_height / view_width;
    zoom_to_point(display, height, 0);
    return RTNORM;
}

namespace {

// What one check did: found wrong dimensions, changed some of them.
struct check_outcome {
    bool found = false;
    bool changed = false;
};

check_outcome check_dimensions(bool as_command)
{
    std::vector<dimension_ref> list = collect_wrong_dimensions();
    if (list.empty()) {
        if (as_command)
            host_message_box(adsw_acadMainWnd(), tr(L"Wymiary są poprawne").c_str(), L"Kantemor",
                             KAN_MB_OK);
        return {};
    }
    bool changed = false;
    std::vector<std::wstring> current, corrected;
    for (const auto& ref : list) {
        current.push_back(dimension_current_text(ref.name));
        corrected.push_back(dimension_corrected_text(ref.name));
    }
    auto show_dim = dialog().show_dim;
    while (show_dim && !list.empty()) {
        // The tables are made anew for every call: the dialog only reads them,
        // and an entry that was changed has left them.
        std::vector<dimension_ref> refs = list;
        refs.push_back(dimension_ref{});
        std::vector<std::string> texts = boundary_texts(current);
        std::vector<std::string> values = boundary_texts(corrected);
        std::vector<char*> text_table, value_table;
        for (auto& t : texts)
            text_table.push_back(&t[0]);
        for (auto& v : values)
            value_table.push_back(&v[0]);
        text_table.push_back(nullptr);
        value_table.push_back(nullptr);
        dimension_ref* chosen = nullptr;
        int result = show_dim(reinterpret_cast<kan_window>(adsw_acadMainWnd()), refs.data(), text_table.data(),
                              value_table.data(), &chosen);
        std::size_t index = list.size();
        if (chosen >= refs.data() && chosen < refs.data() + list.size())
            index = static_cast<std::size_t>(chosen - refs.data());
        if (result == kShow) {
            if (index < list.size()) {
                zoom_to_dimension(list[index].name);
                select_and_grip(list[index].name);
            }
            continue;
        }
        if (result == kChange) {
            if (index < list.size()) {
                set_dimension_override(list[index].name, corrected[index]);
                changed = true;
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
                current.erase(current.begin() + static_cast<std::ptrdiff_t>(index));
                corrected.erase(corrected.begin() + static_cast<std::ptrdiff_t>(index));
            }
            continue;
        }
        if (result == kChangeAll) {
            for (std::size_t i = 0; i < list.size(); ++i)
                set_dimension_override(list[i].name, corrected[i]);
            changed = changed || !list.empty();
        }
        // Close, and anything the dialog may give after an error, ends the
        // check.
        break;
    }
    return {true, changed};
}

} // namespace

int CheckDimensions(bool as_command)
{
    if (check_dimensions(as_command).found)
        stamp_today();
    return 0;
}

int daily_dimension_check()
{
    units_record units;
    read_units_record(units);
    const std::int32_t today = dimension_check_date();
    const auto pending = pending_dates().find(working_serial());
    if (units.last_check_date >= today || (pending != pending_dates().end() && pending->second >= today))
        return 0;
    if (check_dimensions(false).changed) {
        pending_dates().erase(working_serial());
        stamp(today);
    } else {
        pending_dates()[working_serial()] = today;
    }
    return 0;
}

void write_pending_check_date()
{
    const auto pending = pending_dates().find(working_serial());
    if (pending == pending_dates().end())
        return;
    const std::int32_t date = pending->second;
    pending_dates().erase(pending);
    units_record units;
    read_units_record(units);
    if (units.last_check_date < date)
        stamp(date);
}

int len_test_command(const command_row& row)
{
    return CheckDimensions(row.arg1 != 0);
}

} // namespace kanplug
