/*
 * Measures one pipe-network section on a longitudinal drawing and rebuilds the network summaries.
 * measure_network_section picks a start point, or reuses the end of the previous section in the
 * same drawing (kept per drawing in the static section_state). It takes the horizontal length,
 * lets the section dialog fill network_segment_params, then asks the object dialog for
 * descriptions and notes. network_section_blocks turns the length and parameters into five
 * quantities that make_network_block writes, and make_manhole_block adds the manholes.
 * update_network_summaries then regroups every exported manhole and pipe into notebook entries
 * through write_notebook_entry, and empty_type_attribute blanks a reference's type attribute so it
 * drops out of those counts.
 */
#include "commands/network_commands.h"

#include "model/blocks.h"
#include "spine/dialog_library.h"
#include "model/drawing.h"
#include "model/formula_numbers.h"
#include "model/input.h"
#include "kandlg/layer_names.h"
#include "model/layers.h"
#include "model/measurement.h"
#include "lists/notes.h"
#include "commands/measuring_command.h"
#include "lists/notebook.h"
#include "export/object_records.h"
#include "spine/settings.h"
#include "spine/units_record.h"

#include "lists/lists.h"

#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"
#include "winport/cp1250.h"
#include "winport/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <tuple>

namespace kanplug {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kVolumePlusMode = 4;
constexpr int kVolumeKind = 3;
constexpr const wchar_t* kManholeType = L"STUD";
constexpr const wchar_t* kPipeType = L"RUR";
constexpr const wchar_t* kSummaryPrefix = L"pmr_ntk";

// n10 writes measured lengths such as the section length and c10 the values typed in the dialog;
// the blocks' formulas mix both.
std::wstring n10(double v) { return measured_number(v); }
std::wstring c10(double v) { return constant_number(v); }

// Where the next section of one drawing starts: a point of one drawing
// means nothing in another.
struct section_chain {
    ads_point start = {0, 0, 0};  // WCS
    ads_point base = {0, 0, 0};   // UCS, the end point's rubber band
    // True until a start is known; a section that ends in a manhole sets it again so the next one
    // asks for a new start.
    bool new_start = true;
};

// A drawing told apart by its document, database and file, so that a new
// document made where a closed one lived does not take over its chain.
struct drawing_identity {
    const void* document = nullptr;
    const void* database = nullptr;
    std::wstring file;
    bool operator<(const drawing_identity& o) const
    {
        return std::tie(document, database, file) < std::tie(o.document, o.database, o.file);
    }
};

// What lives from one section to the next while the module is loaded.
struct section_state {
    network_segment_params params{};
    // These strings own the bytes that params.section_length and params.unit_name point to, so
    // they must outlive the dialog call that reads them.
    std::string length_text;
    std::string unit_text;
    // make_fields builds the three prompts once; later sections reuse the same fields and so keep
    // what the user last typed.
    bool fields_made = false;
    prompt_field section;
    prompt_field start_manhole;
    prompt_field end_manhole;
    std::map<drawing_identity, section_chain> chains;
};

section_state& state()
{
    static section_state s;
    return s;
}

drawing_identity current_drawing()
{
    drawing_identity id;
    AcApDocManager* docs = acDocManagerPtr();
    AcApDocument* doc = docs ? docs->curDocument() : nullptr;
    if (doc) {
        id.document = doc;
        id.database = doc->database();
        id.file = doc->fileName() ? doc->fileName() : L"";
    }
    return id;
}

// With no document manager, only an identity without a document counts as open, which is what
// current_drawing returns in that case.
bool drawing_is_open(const drawing_identity& id)
{
    AcApDocManager* docs = acDocManagerPtr();
    if (!docs)
        return id.document == nullptr;
    for (int i = 0; i < docs->documentCount(); ++i)
        if (docs->document(i) == id.document)
            return true;
    return false;
}

// The chain of the current drawing; chains of closed drawings are dropped.
section_chain& chain_of_current_drawing(section_state& s)
{
    // Closed drawings are pruned on each call; operator[] then creates a default chain with
    // new_start true for a drawing seen for the first time.
    for (auto it = s.chains.begin(); it != s.chains.end();)
        it = drawing_is_open(it->first) ? std::next(it) : s.chains.erase(it);
    return s.chains[current_drawing()];
}

void make_fields(section_state& s)
{
    if (s.fields_made)
        return;
    const std::wstring hint = tr(L"Przykład: s3-s4");
    s.section = make_prompt_field(tr(L"Opis odcinka:"), L"", 0, hint.c_str());
    s.start_manhole = make_prompt_field(tr(L"Opis studni początkowej:"), L"", 0);
    s.end_manhole = make_prompt_field(tr(L"Opis studni końcowej:"), L"", 0);
    s.fields_made = true;
}

void copy_point(const ads_point from, ads_point to) { std::copy(from, from + 3, to); }

std::wstring field_text(const char* field, std::size_t size)
{
    // strnlen bounds the read by the field size, so a field filled to its end without a
    // terminating zero is still read whole.
    return from_boundary(std::string(field, strnlen(field, size)).c_str());
}

bool is_type(const std::wstring& code, const wchar_t* wanted) { return winport::wide_iequals(code, wanted); }

// Groups of one summary table, in the order they were opened.
struct summary_group {
    std::wstring name;
    std::wstring unit;
    int count = 0;
    double sum = 0;
};

void add_to_table(std::vector<summary_group>& table, const std::wstring& name, const std::wstring& unit,
                  double value)
{
    // Groups are matched with layer_names_equal rather than ==, so names that function treats as
    // equal share one group; a new group is appended, keeping the order of first appearance.
    auto g = std::find_if(table.begin(), table.end(),
                          [&](const summary_group& x) { return kan_layers::layer_names_equal(x.name, name); });
    if (g == table.end()) {
        table.push_back({name, L"", 0, 0});
        g = table.end() - 1;
    }
    // The first non-empty unit seen for a group is kept and later units are ignored.
    if (g->unit.empty())
        g->unit = unit;
    ++g->count;
    g->sum += value;
}

std::wstring wide_of(const char* text) { return text ? from_boundary(text) : std::wstring(); }

// The measurement written with its attributes and the note.
int write_network_measurement(const ads_point insertion, const ads_point label, const measurement_texts& texts,
                              const object_node* notes)
{
    ads_name made;
    // The note is attached only when the measurement was written; the function returns 0 either
    // way.
    if (write_measurement(insertion, label, texts, made) == RTNORM)
        store_measurement_note(made, notes);
    return 0;
}

measurement_texts texts_for(const std::wstring& name, const std::wstring& description, const std::wstring& formula,
                            double value, const std::wstring& type_code)
{
    measurement_texts t;
    t.name = name;
    t.description = description;
    t.formula = formula;
    t.value = n10(value);
    t.type_code = type_code;
    return t;
}

// The manholes' cross: the text height of the drawing's style (8 when the
// style has none) or TEXTSIZE, whichever is larger.
double manhole_marker_size()
{
    text_style_info info;
    const double style = read_text_style(current_text_style().c_str(), info) && info.height > 0 ? info.height : 8.0;
    return std::max(style, marker_size());
}

// The cascade note of a start manhole, made in the dialog library's heap.
object_node* cascade_note()
{
    // Without the library's add_obj there is no cascade note, and the start manhole gets none.
    if (!dialog().add_obj)
        return nullptr;
    const std::string name = to_boundary(tr(L"kaskada"));
    const std::string description = to_boundary(tr(L"Występuje kaskada"));
    return dialog().add_obj(nullptr, 0, name.c_str(), description.c_str(), "", "", "", "", -1, nullptr);
}

} // namespace

// ---- Texts of the section ----------------------------------------------------------

std::wstring pipe_diameter_text(double diameter)
{
    std::wstring t = winport::format_fixed_w(diameter, 6);
    // Trailing zeros are trimmed only when there is a decimal point, so an integer keeps its
    // zeros: 0.2 gives "0.200000" then "0.2", and 200 gives "200.000000", then "200.", then "200".
    if (t.find(L'.') != std::wstring::npos) {
        while (!t.empty() && t.back() == L'0')
            t.pop_back();
        if (!t.empty() && t.back() == L'.')
            t.pop_back();
    }
    return t;
}

std::wstring manhole_name(const std::wstring& diameter) { return tr(L"studnia") + L" " + diameter + L"mm."; }

double round_to_thousandth(double value)
{
    // The magnitude is rounded and the sign restored, so negatives round away from zero like
    // positives. For 2.0006 the scaled value is 2000.6, whole is 2000, and the fraction 0.6
    // exceeds 0.5, giving 2.001; -2.0006 gives -2.001. A fraction of exactly 0.5 stays down.
    const double scaled = std::fabs(value) * 1000.0;
    double whole = std::floor(scaled);
    if (scaled - whole > 0.5)
        whole += 1;
    return std::copysign(whole / 1000.0, value);
}

std::vector<network_block_texts> network_section_blocks(double x, const network_segment_params& p)
{
    // Mean depth of the two ends plus bedding. With heights 2 and 3, bedding 0.1, trench width 1
    // and x 10: depth 2.6, excavation 26, formwork 52 (both walls) and bedding 1.
    const double depth = (p.start_height + p.end_height) / 2 + p.bedding;
    const std::wstring heights =
        n10(x) + L"*((" + c10(p.start_height) + L" +" + c10(p.end_height) + L")/@2+" + c10(p.bedding) + L")*";
    const std::wstring pipe_name = tr(L"długość rury") + L" " + pipe_diameter_text(p.pipe_diameter) + L" " +
                                   field_text(p.pipe_material, sizeof p.pipe_material);
    // Each block's name is the previous name plus its suffix; the first entry's empty suffix is
    // replaced by the caller's block name. Backfill subtracts the pipe's circular cross-section,
    // pi*d*d/4, from trench width times cover.
    return {
        {L"", L"SIEC", tr(L"ilość wykopu"), heights + c10(p.trench_width), x * depth * p.trench_width},
        {L"_1", L"SZAL", tr(L"ilość szalunków"), heights + L"@2", x * depth * 2},
        {L"2", L"PODS", tr(L"ilość podsypki"), n10(x) + L"*" + c10(p.trench_width) + L"*" + c10(p.bedding),
         x * p.trench_width * p.bedding},
        {L"3", L"RUR", pipe_name, n10(x), x},
        {L"4", L"OBS", tr(L"ilość zasypki i obsypki"),
         n10(x) + L"*(" + c10(p.trench_width) + L"*" + c10(p.cover) + L"-pi*(" + c10(p.pipe_diameter) +
             L"/@2)^@2)",
         x * (p.trench_width * p.cover - kPi * p.pipe_diameter * p.pipe_diameter / 4)},
    };
}

network_segment_params& network_params() { return state().params; }

// Dropping every chain makes each drawing's next section ask for its start point.
void reset_network_section_for_tests() { state().chains.clear(); }

// ---- The command -------------------------------------------------------------------

int dim_linear_command(const command_row&)
{
    // Returns -1 without measuring when the layer cannot be prepared or no unique block name is
    // available.
    if (prepare_measurement_layer(kVolumePlusMode) < 0)
        return -1;
    const std::wstring name = unique_block_name(L"tiv_pdm_linear");
    if (name.empty())
        return -1;
    return measure_network_section(name);
}

int measure_network_section(const std::wstring& block_name)
{
    section_state& s = state();
    make_fields(s);
    units_record units;
    read_units_record(units);
    section_chain& chain = chain_of_current_drawing(s);
    // Method 0 forces a fresh start point for every section; any other method chains each
    // section's start to the previous end.
    if (get_network_method() == 0)
        chain.new_start = true;

    if (chain.new_start) {
        ads_point picked;
        if (get_measure_point(nullptr, tr(L"\nPodaj punkt początkowy: ").c_str(), picked) != RTNORM)
            return -1;
        // base stays in UCS for the rubber band of the end prompt, while start is kept in WCS
        // because the UCS may change between sections.
        copy_point(picked, chain.base);
        point_ucs_to_wcs(picked);
        copy_point(picked, chain.start);
        chain.new_start = false;
    } else {
        // A chained start is converted back into the current UCS so the rubber band starts at the
        // previous end.
        copy_point(chain.start, chain.base);
        point_wcs_to_ucs(chain.base);
    }
    ads_point end;
    if (get_measure_point(chain.base, tr(L"\nPodaj punkt końcowy: ").c_str(), end) != RTNORM)
        return -2;
    point_ucs_to_wcs(end);

    // Only the x difference counts, since x is the distance along the network on a longitudinal
    // drawing: a pick from (0,5) to (12,3) gives x 12.
    const double x = std::fabs(end[0] - chain.start[0]);
    if (x == 0) {
        alert_user(L"Wskazany odcinek ma zerową długość!");
        return 0;
    }
    network_segment_params& p = s.params;
    // The length shown in the dialog is scaled by the units multiplier and rounded to the units'
    // precision; x itself stays in drawing units for the formulas.
    round_and_format(x * units.multiplier, units.precision, &s.length_text);
    s.unit_text = to_boundary(units.unit_name);
    p.section_length = s.length_text.data();
    p.unit_name = s.unit_text.data();
    // A missing get_linear, or any result other than 1, ends the command quietly with 0.
    if (!dialog().get_linear || dialog().get_linear(reinterpret_cast<kan_window>(adsw_acadMainWnd()), &p) != 1)
        return 0;

    // The end-manhole prompt is offered only when the dialog named an end manhole.
    const bool with_end = p.end_manhole[0] != '\0';
    notes_list notes;
    *notes.slot() = standard_notes_of_type(L"SIEC");
    // A non-zero result from ask_new_object means cancel, and the standard notes are released
    // before returning.
    if (ask_new_object(kVolumeKind, notes.slot(), &s.section, &s.start_manhole, with_end ? &s.end_manhole : nullptr,
                       nullptr, nullptr) != 0) {
        notes.reset();
        return 0;
    }

    std::wstring name;
    bool first = true;
    // With block_name "B" the five blocks are "B", "B_1", "B_12", "B_123" and "B_1234", the start
    // manhole "B_12345" and the end manhole "B_123456". The notes go only to the first block and
    // are reset once it is written.
    for (const network_block_texts& b : network_section_blocks(x, p)) {
        name = first ? block_name : name + b.suffix;
        make_network_block(name, first ? notes.get() : nullptr, b.name, s.section.value, b.formula, b.value,
                           b.type_code, chain.start, end);
        if (first)
            notes.reset();
        first = false;
    }

    notes_list cascade;
    // A positive cascade value adds the cascade note, and only to the start manhole.
    if (p.cascade > 0)
        *cascade.slot() = cascade_note();
    name += L"5";
    make_manhole_block(name, cascade.get(), manhole_name(field_text(p.start_manhole, sizeof p.start_manhole)),
                       s.start_manhole.value, c10(p.start_height), p.start_height, chain.start);
    if (with_end) {
        // An end manhole closes the chain, so the next section asks for a start point.
        chain.new_start = true;
        name += L"6";
        make_manhole_block(name, nullptr, manhole_name(field_text(p.end_manhole, sizeof p.end_manhole)),
                           s.end_manhole.value, c10(p.end_height), p.end_height, end);
    }
    // The end becomes the stored start in either case, so chaining resumes from here whenever
    // new_start stays false.
    copy_point(end, chain.start);
    // The summaries are rebuilt from every exported record after each section rather than updated
    // by this section alone.
    update_network_summaries();
    return 0;
}

int make_network_block(const std::wstring& block_name, const object_node* notes, const std::wstring& name,
                       const std::wstring& description, const std::wstring& formula, double value,
                       const std::wstring& type_code, const ads_point start, const ads_point end)
{
    const std::wstring layer = ready_measurement_layer();
    begin_measurement_block(block_name, start, layer);
    // The section's line is drawn wide and is not part of the block.
    resbuf* line =
        acutBuildList(RTDXF0, L"LINE", 8, layer.c_str(), 62, 256, 370, 50, 10, start, 11, end, 0);
    // The line is made only when its list could be built, on the measurement layer with colour 256
    // (BYLAYER) and group 370 set to 50.
    if (line)
        acdbEntMake(line);
    acutRelRb(line);
    // The block is inserted at the start point and its labels go to the midpoint of the section.
    const ads_point middle = {(start[0] + end[0]) / 2, (start[1] + end[1]) / 2, (start[2] + end[2]) / 2};
    return write_network_measurement(start, middle, texts_for(name, description, formula, value, type_code), notes);
}

int make_manhole_block(const std::wstring& block_name, const object_node* notes, const std::wstring& name,
                       const std::wstring& description, const std::wstring& formula, double value,
                       const ads_point point)
{
    // The text style is ensured before its height is read for the marker size.
    ensure_text_style();
    const double size = manhole_marker_size();
    begin_measurement_block(block_name, point, current_measurement_layer());
    add_marker_cross(point, size);
    return write_network_measurement(point, point, texts_for(name, description, formula, value, kManholeType),
                                     notes);
}

// ---- Summaries -----------------------------------------------------------------------

std::wstring summary_key(const std::wstring& tail, const std::wstring& list)
{
    const std::wstring prefix = kSummaryPrefix;
    // With list "L" and tail "_ct_s1" the key is "pmr_ntk_L__ct_s1"; with no list it is
    // "pmr_ntk_ct_s1".
    return list.empty() ? prefix + tail : prefix + L"_" + list + L"_" + tail;
}

int update_network_summaries()
{
    std::vector<summary_group> manholes, pipes;
    object_record* items = build_export_list();
    // Each record is classified by its type code, compared case-insensitively; records of any
    // other type are skipped.
    for (const object_record* r = items; r; r = r->next) {
        const std::wstring type = field_text(r->type_code, sizeof r->type_code);
        std::vector<summary_group>* table =
            is_type(type, kManholeType) ? &manholes : is_type(type, kPipeType) ? &pipes : nullptr;
        if (table)
            add_to_table(*table, wide_of(r->name), wide_of(r->unit),
                         winport::parse_number_prefix(wide_of(r->value), nullptr));
    }
    // The export list is freed once counted; only the groups are used afterwards.
    free_object_record_list(items);

    // The summaries belong to the list they were counted from, so that each
    // list keeps its own.
    const std::wstring& list = active_list();
    for (const summary_group& g : manholes) {
        // Each group's count is at least 1, because a group is created only when a record is
        // added. Values 2.0 and 3.0 average to 2.5, written as "2.500".
        const std::wstring average = winport::format_fixed_w(round_to_thousandth(g.sum / g.count), 3);
        write_notebook_entry(summary_key(g.name, list).c_str(), (g.name + L" - wartość średnia").c_str(), L"",
                             average.c_str(), average.c_str(), g.unit.c_str(), list.c_str());
    }
    for (const summary_group& g : manholes) {
        const std::wstring count = std::to_wstring(g.count);
        write_notebook_entry(summary_key(L"_ct_" + g.name, list).c_str(), (g.name + L" - ilość").c_str(), L"",
                             count.c_str(), count.c_str(), L"szt.", list.c_str());
    }
    for (const summary_group& g : pipes) {
        const std::wstring sum = winport::format_fixed_w(round_to_thousandth(g.sum), 3);
        write_notebook_entry(summary_key(L"_s_" + g.name, list).c_str(), (g.name + L" - suma długości").c_str(),
                             L"", sum.c_str(), sum.c_str(), g.unit.c_str(), list.c_str());
    }
    return 0;
}

int write_notebook_entry(const wchar_t* key, const wchar_t* name, const wchar_t* description,
                         const wchar_t* formula, const wchar_t* value, const wchar_t* unit, const wchar_t* list)
{
    // Every argument must be non-null; the header's default gives list an empty string.
    if (!key || !name || !description || !formula || !value || !unit || !list)
        return -3;
    ads_name dictionary;
    if (open_notebook_dictionary(dictionary, false) < 0)
        return -1;
    // A rewrite keeps what the user set on the entry (an untick).
    ads_name old;
    const bool replacing = find_dictionary_entry(dictionary, key, old);
    // -1 is the flags value of a new entry; a replaced entry keeps the group-90 value of the old
    // one.
    std::int32_t flags = -1;
    if (replacing) {
        resbuf* was = acdbEntGet(old);
        if (const resbuf* f = find_dxf_group(was, 90))
            flags = f->resval.rlong;
        acutRelRb(was);
    }
    resbuf* data = acutBuildList(2, key, 3, name, 4, description, 300, formula, 301, value, 302, unit, 303, list, 90,
                                 flags, 0);
    if (!data)
        return -1;
    ads_name made;
    // The new xrecord is made before the old entry is removed, so a failure here leaves the old
    // entry in place.
    const int rc = create_xrecord(data, made);
    acutRelRb(data);
    if (rc != RTNORM)
        return -1;
    // The old xrecord is erased only when it was actually removed from the dictionary.
    if (replacing && acdbDictRemove(dictionary, key) == RTNORM)
        acdbEntDel(old);
    if (acdbDictAdd(dictionary, key, made) != RTNORM) {
        acdbEntDel(made);
        return -2;
    }
    return 0;
}

void empty_type_attribute(const ads_name reference)
{
    ads_name ent, next;
    ads_name_set(reference, ent);
    // Walks the entities that follow the reference, treating them as its attributes.
    while (acdbEntNext(ent, next) == RTNORM) {
        ads_name_set(next, ent);
        resbuf* data = acdbEntGet(ent);
        // A damaged reference without its value attribute must not reach
        // into the next measurement's attributes.
        const resbuf* type = data ? find_dxf_group(data, 0) : nullptr;
        const bool attribute = type && type->resval.rstring && winport::wide_iequals(type->resval.rstring, L"ATTRIB");
        // The walk stops at the first entity that is not an attribute on a measurement layer.
        if (!attribute || !is_on_measurement_layer(data)) {
            acutRelRb(data);
            return;
        }
        const int code = attribute_code(data);
        resbuf* value = find_dxf_group(data, 1);
        // Only a string value (group 1 of type 1) of the type attribute is emptied. The empty
        // string is allocated before the old one is freed, so a failed allocation leaves the
        // attribute unchanged.
        if (code == kAttTypeCode && value && value->restype == 1) {
            if (ACHAR* empty = dup_host_text(L"")) {
                acad_free(value->resval.rstring);
                value->resval.rstring = empty;
                if (acdbEntMod(data) == RTNORM)
                    acdbEntUpd(ent);
            }
        }
        acutRelRb(data);
        // The value attribute ends the walk, after any type attribute met before it has been
        // handled.
        if (code == kAttValue)
            return;
    }
}

} // namespace kanplug
