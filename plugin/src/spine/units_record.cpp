/*
 * Reads and writes the drawing's units record, an xrecord kept under kUnitsRecordKey in the
 * named-object dictionary, and answers text-style queries from the STYLE table. A read starts from
 * defaults. With no record it may take the header's $INSUNITS; otherwise it keeps the first group
 * of each code, checks the multiplier and precision ranges, and reports refused values once per
 * drawing. A write either copies the existing chain, overwriting or appending each group, or
 * builds a new chain and adds a new xrecord. The text style is one process-wide string, filled by
 * the first read that meets a non-empty group 302 while it is empty, and written back on every
 * write.
 */
#include "spine/units_record.h"

#include "model/drawing.h"
#include "spine/settings.h"
#include "spine/dialog_library.h"

#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"
#include "winport/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <set>
#include <vector>

namespace kanplug {

namespace {

// Shared by take_group, style_to_store and the current_text_style accessors; take_group fills it
// only while it is empty, so a style already set by set_current_text_style or an earlier read is
// not replaced by another drawing's record.
std::wstring g_text_style;
// The plug-in's single record: plugin_units_record hands it out by reference and
// reload_units_record refills it in place.
units_record g_units;

// Precision (group 90) is accepted only in 0..10; anything else is refused and reported.
constexpr int kMaxPrecision = 10;
constexpr double kLeastMultiplier = 1e-6;
constexpr double kGreatestMultiplier = 1e6;
// A longer unit name (group 300) is cut to this many characters rather than refused.
constexpr std::size_t kLongestUnitName = 511;

// Starts from the struct's member defaults and replaces only the unit name and precision from the
// settings; multiplier, lengths and flags keep their struct values.
units_record defaults()
{
    units_record r;
    r.unit_name = from_boundary(settings().default_unit);
    r.precision = get_precision();
    return r;
}

// A value of the record that was not taken: its group, what it held and
// what stands in for it.
struct refused_value {
    // The group code (40 or 90 in take_group), the stored value as text, and the value the record
    // kept in its place.
    int code;
    std::wstring held, taken;
};

std::wstring general_text(double v)
{
    // Each char of the formatted number is copied as one wide character.
    const std::string t = winport::format_general(v);
    return std::wstring(t.begin(), t.end());
}

// Each refused value is told once per drawing, however often the record
// is read: the drawing's serial number and the group.
std::set<std::pair<std::int64_t, int>> g_told;

void tell_refused(const std::vector<refused_value>& refused)
{
    const AcDbDatabase* db = acdbHostApplicationServices()->workingDatabase();
    // Without a working database every refusal shares the serial -1.
    const std::int64_t serial = db ? db->serial() : -1;
    for (const refused_value& v : refused) {
        // A pair already in the set is skipped; nothing here clears the set, so it stays told for
        // the life of the process.
        if (!g_told.insert({serial, v.code}).second)
            continue;
        std::wstring text = tr(L"\nZapis jednostek rysunku: wartość %s (kod %s) jest nieprawidłowa; przyjęto %s.\n");
        const std::wstring values[] = {v.held, std::to_wstring(v.code), v.taken};
        // Fills the three %s in order. from moves past each inserted value, so a value that itself
        // contains %s is not substituted again; held 0, code 40, taken 1 gives "...wartość 0 (kod
        // 40)... przyjęto 1.".
        std::size_t from = 0;
        for (const std::wstring& value : values) {
            const std::size_t at = text.find(L"%s", from);
            if (at == std::wstring::npos)
                break;
            text.replace(at, 2, value);
            from = at + value.size();
        }
        // Passed as an argument to "%ls" so that a % inside the text is not read as a format.
        acutPrintf(L"%ls", text.c_str());
    }
}

// Keep the groups this record reads; anything else of the record belongs
// to other readers.
void take_group(units_record& r, const resbuf* rb, std::vector<refused_value>& refused)
{
    switch (rb->restype) {
    case 40:
        // A multiplier of 0 would zero every rescaled value; a negative, an
        // infinite or an undefined one would turn every quantity as wrong,
        // and one beyond a millionfold either way would give quantities
        // that no number of the formulas and files can state.
        if (rb->resval.rreal >= kLeastMultiplier && rb->resval.rreal <= kGreatestMultiplier)
            r.multiplier = rb->resval.rreal;
        else
            refused.push_back({40, general_text(rb->resval.rreal), general_text(r.multiplier)});
        break;
    case 41: r.drawing_length = rb->resval.rreal; break;
    case 42: r.real_length = rb->resval.rreal; break;
    case 90:
        // For example a stored 12 is refused and reported as held "12", with the current precision
        // (such as 2) as taken.
        if (rb->resval.rlong >= 0 && rb->resval.rlong <= kMaxPrecision)
            r.precision = rb->resval.rlong;
        else
            refused.push_back({90, std::to_wstring(rb->resval.rlong), std::to_wstring(r.precision)});
        break;
    // Groups 91, 92 and 95 are taken as stored, without range checks.
    case 91: r.last_check_date = rb->resval.rlong; break;
    case 92: r.reserved = rb->resval.rlong; break;
    case 95: r.format_flags = rb->resval.rlong; break;
    case 300:
        // A null string leaves the default unit name in place.
        if (rb->resval.rstring) {
            r.unit_name = rb->resval.rstring;
            if (r.unit_name.size() > kLongestUnitName)
                r.unit_name.resize(kLongestUnitName);
        }
        break;
    case 302:
        // Only a non-empty style is taken, and only while none is set.
        if (g_text_style.empty() && rb->resval.rstring && *rb->resval.rstring)
            g_text_style = rb->resval.rstring;
        break;
    default: break;
    }
}

resbuf* lookup_record(ads_name dict)
{
    // No named-object dictionary or no entry gives nullptr; a non-null chain is the caller's to
    // release with acutRelRb.
    if (acdbNamedObjDict(dict) != RTNORM)
        return nullptr;
    return acdbDictSearch(dict, kUnitsRecordKey, 0);
}

// Sets the value of the first group of the code, or appends one at the end.
bool set_group(resbuf*& chain, short code, const resbuf& value)
{
    // Only the first group of the code is changed and later duplicates stay, which is why the
    // reader keeps the first occurrence of each code. A missing group is linked at the tail, so
    // the other groups keep their order.
    resbuf* rb = find_dxf_group(chain, code);
    if (!rb) {
        rb = acutNewRb(code);
        if (!rb)
            return false;
        resbuf** tail = &chain;
        while (*tail)
            tail = &(*tail)->rbnext;
        *tail = rb;
    }
    if (dxf_value_kind(code) == 1) {
        // The old string is freed and the new one is duplicated, so the chain owns its own copy.
        // False when the duplicate could not be made.
        acad_free(rb->resval.rstring);
        rb->resval.rstring = dup_host_text(value.resval.rstring);
        return rb->resval.rstring != nullptr;
    }
    // Numeric kinds copy the whole value union.
    rb->resval = value.resval;
    return true;
}

bool set_text(resbuf*& chain, short code, const std::wstring& text)
{
    resbuf v{};
    // The cast only lends the wstring's buffer: set_group passes it to dup_host_text and stores
    // that result.
    v.resval.rstring = const_cast<ACHAR*>(text.c_str());
    return set_group(chain, code, v);
}
bool set_real(resbuf*& chain, short code, double d)
{
    resbuf v{};
    v.resval.rreal = d;
    return set_group(chain, code, v);
}
bool set_long(resbuf*& chain, short code, std::int32_t n)
{
    resbuf v{};
    v.resval.rlong = n;
    return set_group(chain, code, v);
}

std::wstring style_to_store()
{
    // An empty style is written as "STANDARD".
    return g_text_style.empty() ? std::wstring(L"STANDARD") : g_text_style;
}

bool fill_record(resbuf*& chain, const units_record& r)
{
    // Each setter runs even after an earlier one failed (ok sits to the right of &&), so one
    // failure does not stop the rest. The call order is the append order in a new chain: 300, 40,
    // 41, 42, 90, 91, 92, 95, 302.
    bool ok = set_text(chain, 300, r.unit_name);
    ok = set_real(chain, 40, r.multiplier) && ok;
    ok = set_real(chain, 41, r.drawing_length) && ok;
    ok = set_real(chain, 42, r.real_length) && ok;
    ok = set_long(chain, 90, r.precision) && ok;
    ok = set_long(chain, 91, r.last_check_date) && ok;
    ok = set_long(chain, 92, r.reserved) && ok;
    ok = set_long(chain, 95, r.format_flags) && ok;
    ok = set_text(chain, 302, style_to_store()) && ok;
    return ok;
}

} // namespace

namespace {

// The drawing header's length unit ($INSUNITS): its code and its size in
// metres, for the units that have one; nothing for a unitless drawing (0,
// or no $INSUNITS at all) and for units a take-off does not use.
struct header_unit {
    int code;
    double metres;
    const wchar_t* name;
};

std::optional<header_unit> drawing_header_unit()
{
    // Only header codes 1, 2, 4, 5 and 6 are known; 0, 3 and any other code give nothing.
    static const header_unit units[] = {
        {1, 0.0254, N_(L"cale")},        {2, 0.3048, N_(L"stopy")},  {4, 0.001, N_(L"milimetry")},
        {5, 0.01, N_(L"centymetry")},    {6, 1.0, N_(L"metry")},
    };
    resbuf rb{};
    // Nothing when the variable cannot be read or is not a short.
    if (acedGetVar(L"INSUNITS", &rb) != RTNORM || rb.restype != RTSHORT)
        return std::nullopt;
    for (const header_unit& u : units)
        if (u.code == rb.resval.rint)
            return u;
    return std::nullopt;
}

// A drawing never set up for measuring, whose header names its length
// unit, is measured in metres from the start: one drawing unit is that
// unit's size in metres.
void take_header_unit(units_record& record, const header_unit& unit)
{
    // The name becomes "m" whatever the header unit. Millimetres give multiplier 0.001 and lengths
    // 1 to 0.001, so metres_per_drawing_unit returns 0.001 × 1.0 = 0.001.
    record.unit_name = L"m";
    record.multiplier = unit.metres;
    record.drawing_length = 1.0;
    record.real_length = unit.metres;
}

// Serials already told about a header unit, kept apart from g_told.
std::set<std::int64_t> g_header_unit_told;

} // namespace

// True only when there is no record and the header unit is one of the known ones.
bool units_from_drawing_header()
{
    ads_name dict;
    if (resbuf* found = lookup_record(dict)) {
        // Only the record's existence matters here, so the chain is released at once.
        acutRelRb(found);
        return false;
    }
    return drawing_header_unit().has_value();
}

void tell_units_from_drawing_header()
{
    if (!units_from_drawing_header())
        return;
    const AcDbDatabase* db = acdbHostApplicationServices()->workingDatabase();
    // No message without a working database, or when this drawing's serial was already told.
    if (!db || !g_header_unit_told.insert(db->serial()).second)
        return;
    // Read again; units_from_drawing_header has just found it.
    const header_unit unit = *drawing_header_unit();
    const std::wstring text =
        fill_text(tr(L"\nRysunek nie ma jeszcze ustawień pomiarów; jego nagłówek ($INSUNITS %ls) podaje "
                     "jednostkę: %ls. Jedna jednostka rysunku to %ls m (zmiana: TIV_CONFIG).\n"),
                  {std::to_wstring(unit.code), tr(unit.name), general_text(unit.metres)});
    acutPrintf(L"%ls", text.c_str());
}

// Always returns 0, whatever the drawing holds.
int read_units_record(units_record& record)
{
    record = defaults();
    ads_name dict;
    resbuf* found = lookup_record(dict);
    // With no record, the header unit (if known) replaces the settings' unit name.
    if (!found) {
        if (const std::optional<header_unit> unit = drawing_header_unit())
            take_header_unit(record, *unit);
        return 0;
    }
    xrecord_handle h;
    // Group -1 holds the xrecord's entity name, which h reads; the lookup chain is released before
    // h's chain is walked.
    if (const resbuf* name = find_dxf_group(found, -1))
        h.read(name->resval.rlname);
    acutRelRb(found);
    // The writer replaces the first group of a code: a duplicate further
    // on is never what was stored last.
    std::set<int> seen;
    std::vector<refused_value> refused;
    // Only the first group of each code is taken; a chain with 40 = 2.0 and then 40 = 5.0 gives
    // 2.0.
    for (const resbuf* rb = h.chain(); rb; rb = rb->rbnext)
        if (seen.insert(rb->restype).second)
            take_group(record, rb, refused);
    // Refusals are reported once the whole chain has been read.
    tell_refused(refused);
    return 0;
}

units_record& plugin_units_record() { return g_units; }

int reload_units_record() { return read_units_record(g_units); }

int write_units_record(const units_record& record)
{
    ads_name dict;
    resbuf* found = lookup_record(dict);
    if (found) {
        xrecord_handle h;
        if (const resbuf* name = find_dxf_group(found, -1))
            h.read(name->resval.rlname);
        acutRelRb(found);
        // The copy is filled and released whatever happens; set_chain only runs when every group
        // was filled. -1 comes from a failed fill or a failed write.
        resbuf* data = h.copy_chain();
        bool ok = fill_record(data, record);
        if (ok)
            h.set_chain(data);
        acutRelRb(data);
        return ok && h.write() == RTNORM ? 0 : -1;
    }
    // No named-object dictionary: nothing to add the record to.
    if (ads_name_nil(dict))
        return -1;
    // A new chain opens with a group 2 holding the key, and fill_record appends the record's
    // groups after it.
    resbuf* data = acutBuildList(2, kUnitsRecordKey, 0);
    const int rc = data && fill_record(data, record) ? add_units_record(dict, data) : -1;
    acutRelRb(data);
    return rc;
}

std::optional<double> metres_of_unit(std::wstring_view unit_name)
{
    static const struct {
        const wchar_t* name;
        double metres;
    } units[] = {{L"mm", 0.001}, {L"cm", 0.01}, {L"dm", 0.1}, {L"m", 1.0}, {L"km", 1000.0}};
    // Blanks at both ends are trimmed and the input is lowercased against lowercase names, so " CM
    // " matches cm; "m m" matches nothing.
    while (!unit_name.empty() && std::iswspace(unit_name.front()))
        unit_name.remove_prefix(1);
    while (!unit_name.empty() && std::iswspace(unit_name.back()))
        unit_name.remove_suffix(1);
    for (const auto& u : units)
        if (unit_name.size() == std::wcslen(u.name) &&
            std::equal(unit_name.begin(), unit_name.end(), u.name,
                       [](wchar_t a, wchar_t b) { return std::towlower(a) == b; }))
            return u.metres;
    return std::nullopt;
}

std::optional<double> metres_per_drawing_unit(const units_record& record)
{
    const std::optional<double> metres = metres_of_unit(record.unit_name);
    if (!metres)
        return std::nullopt;
    // A multiplier of 100 with unit "cm" gives 100 × 0.01 = 1 metre per drawing unit.
    return record.multiplier * *metres;
}

bool find_units_record(ads_name nod, xrecord_handle& h)
{
    if (acdbNamedObjDict(nod) != RTNORM) {
        // The cleared name tells callers that the drawing has no dictionary at all.
        ads_name_clear(nod);
        return false;
    }
    ads_name record;
    if (!find_dictionary_entry(nod, kUnitsRecordKey, record))
        return false;
    h.read(record);
    return true;
}

int add_units_record(const ads_name nod, const resbuf* chain)
{
    ads_name made;
    if (create_xrecord(chain, made) != RTNORM)
        return -1;
    if (acdbDictAdd(nod, kUnitsRecordKey, made) != RTNORM) {
        // The new xrecord is deleted again, so a failed add leaves no unattached object.
        acdbEntDel(made);
        return -1;
    }
    return 0;
}

const std::wstring& current_text_style() { return g_text_style; }
void set_current_text_style(const std::wstring& name) { g_text_style = name; }

int read_text_style(const wchar_t* name, text_style_info& info)
{
    // A null or empty name returns 0 without scanning the table.
    if (!name || !*name)
        return 0;
    // The first call rewinds to the start of STYLE; each later call moves on one record.
    for (resbuf* rec = acdbTblNext(L"STYLE", 1); rec; rec = acdbTblNext(L"STYLE", 0)) {
        const resbuf* n = find_dxf_group(rec, 2);
        bool wanted = n && n->resval.rstring && wcscasecmp(n->resval.rstring, name) == 0;
        if (!wanted) {
            // Every record that is not the one sought is released.
            acutRelRb(rec);
            continue;
        }
        // info is reset only on a match, so a return of 0 leaves the caller's values untouched.
        info = text_style_info();
        if (const resbuf* g = find_dxf_group(rec, 70))
            info.flags = g->resval.rint;
        if (const resbuf* g = find_dxf_group(rec, 40))
            info.height = g->resval.rreal;
        // A style height of 0 takes the TEXTSIZE system variable, when that reads as a real.
        if (info.height == 0) {
            resbuf v{};
            if (acedGetVar(L"TEXTSIZE", &v) == RTNORM && v.restype == RTREAL)
                info.height = v.resval.rreal;
        }
        if (const resbuf* g = find_dxf_group(rec, 50))
            info.oblique_angle = g->resval.rreal;
        if (const resbuf* g = find_dxf_group(rec, 71))
            info.generation_flags = g->resval.rint;
        acutRelRb(rec);
        // The first match ends the walk; the rest of the table is not read.
        return 1;
    }
    return 0;
}

ACHAR** text_style_names()
{
    std::vector<std::wstring> names;
    // Names are gathered in table order; records without a name are skipped.
    for (resbuf* rec = acdbTblNext(L"STYLE", 1); rec; rec = acdbTblNext(L"STYLE", 0)) {
        if (const resbuf* n = find_dxf_group(rec, 2))
            if (n->resval.rstring)
                names.emplace_back(n->resval.rstring);
        acutRelRb(rec);
    }
    return make_text_table(names);
}

} // namespace kanplug
