#include "export/object_records.h"

#include "spine/dialog_library.h"
#include "model/drawing.h"
#include "model/formula_numbers.h"
#include "model/layers.h"
#include "lists/lists.h"
#include "model/measurement.h"
#include "lists/notebook.h"
#include "lists/notes.h"
#include "spine/units_record.h"

#include "formula/rescale.h"
#include "kandlg/layer_names.h"
#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "winport/cp1250.h"
#include "winport/numbers.h"

#include <array>
#include <cstring>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kanplug {

namespace {

bool same_text(std::wstring_view a, std::wstring_view b) { return kan_layers::layer_names_equal(a, b); }

std::wstring_view group_text(const resbuf* data, int code)
{
    const resbuf* rb = find_dxf_group(data, code);
    return rb && rb->resval.rstring ? std::wstring_view(rb->resval.rstring) : std::wstring_view();
}

bool is_code(std::wstring_view code, const wchar_t* wanted) { return winport::wide_iequals(code, wanted); }

std::wstring wide(const char* text) { return text ? from_boundary(text) : std::wstring(); }

void free_texts(object_record& r)
{
    for (char** t : {&r.name, &r.description, &r.formula, &r.value, &r.unit}) {
        free_text(*t);
        *t = nullptr;
    }
}

void put_type_code(object_record& r, std::wstring_view code)
{
    put_boundary_field(r.type_code, sizeof r.type_code, code);
}

// A text of the drawing with its numbers printed with ten decimals. The
// constants of a formula stay marked '@', so that a change of unit in the
// export dialog never scales them; a value is a number alone.
std::wstring normalised(const std::wstring& text, bool formula = false)
{
    auto n = formula::rescale_formula(text, 1.0, 10, formula);
    return n ? *n : text;
}

void append_record(object_record*& head, object_record*& tail, object_record* r)
{
    r->previous = tail;
    if (tail)
        tail->next = r;
    else
        head = r;
    tail = r;
}

// What one walk of the drawing needs to make items.
struct collect_context {
    std::wstring unit_name;
    double multiplier = 1.0;
    ads_name notes = {0, 0};
    object_record* head = nullptr;
    object_record* tail = nullptr;
    // The counted items by their name, description and type, folded: a
    // take-off of thousands of counts must not search the list for each.
    std::unordered_map<std::wstring, object_record*> counted;
    // Items made from the reference being walked, whose notes wait for the
    // rest of its attributes: the note key is made of all of them.
    struct waiting_item {
        object_record* item;
        std::array<std::int64_t, 2> reference;
        std::size_t made;  // the item's place in the list
    };
    std::vector<waiting_item> waiting;
    // The names the code page cannot hold, each once (null: not wanted).
    std::vector<std::wstring>* unwritable = nullptr;
    std::unordered_map<std::wstring, bool> unwritable_seen;
    // Items made so far; each goes to the end of the list as it is made.
    std::size_t made = 0;
    // The note key of each item made, by its place in the list (empty:
    // none), for its tick word.
    std::vector<std::wstring> note_keys;
};

// Names that same_text takes for one give one key.
std::wstring counted_key(std::wstring_view name, std::wstring_view description, std::wstring_view type_code)
{
    std::wstring key;
    key.reserve(name.size() + description.size() + type_code.size() + 2);
    for (std::wstring_view part : {name, description, type_code}) {
        for (wchar_t ch : part)
            key += static_cast<wchar_t>(kan_layers::fold_layer_letter(static_cast<char32_t>(ch)));
        key += L'\0';
    }
    return key;
}

void attach_notes(object_record& r, object_node* notes)
{
    r.children = notes_to_object_records(notes);
    if (notes && dialog().del_obj_list)
        dialog().del_obj_list(notes);
}

// The notes of the items made from one reference. When the reference is
// the one whose attributes were just read whole (`handle`, `record`), the
// key is made of them; otherwise the reference is read again.
void attach_waiting_notes(collect_context& c, const ads_name walked, const std::wstring& handle,
                          const measurement_record* record)
{
    // a drawing without a notes dictionary has no notes and no tick words
    // to find under any key
    if (ads_name_nil(c.notes)) {
        c.waiting.clear();
        return;
    }
    for (auto& w : c.waiting) {
        const ads_name ref = {w.reference[0], w.reference[1]};
        std::wstring key;
        const bool known = record && ads_name_equal(ref, walked);
        const int rc = known ? note_key_of_record(handle, *record, key) : note_key_of_measurement(ref, key);
        if (rc != 0)
            continue;
        attach_notes(*w.item, read_notes_under_key(c.notes, key));
        if (c.note_keys.size() <= w.made)
            c.note_keys.resize(w.made + 1);
        c.note_keys[w.made] = std::move(key);
    }
    c.waiting.clear();
}

object_record* measurement_to_object_record(const measurement_record& m, const ads_name reference,
                                            collect_context& c, bool rescaled)
{
    object_record* r = new_object_record();
    if (!r)
        return nullptr;
    ads_name set;
    if (acedSSAdd(reference, nullptr, set) == RTNORM)
        ads_name_set(set, r->entities);
    // each text is printed once: rescaled, or else with its numbers only
    // normalised
    std::optional<std::wstring> formula, value;
    if (rescaled) {
        formula = scale_formula_for_type(m.formula, c.multiplier, m.type_code, true);
        value = rescale_formula(m.value, value_unit_factor(m.type_code, c.multiplier, m.formula), 10);
    }
    if (!formula)
        formula = normalised(m.formula, true);
    if (!value)
        value = normalised(m.value);
    set_item_text(r->name, m.name);
    set_item_text(r->description, m.description);
    set_item_text(r->formula, *formula);
    set_item_text(r->value, *value);
    set_item_text(r->unit, unit_of_kind(kind_of_type_code(m.type_code), c.unit_name));
    put_type_code(*r, m.type_code);
    r->ticked = 1;
    r->flags = rescaled ? -1 : 0;
    c.waiting.push_back({r, {reference[0], reference[1]}, c.made++});
    return r;
}

// Counts ("W") and typed lengths ("LPP") of one name, description and type
// make one item whose formula adds up their formulas and whose selection
// set holds every block reference. The formula is kept whole however long it
// grows, so that it always adds up to the value.
void merge_counted_item(collect_context& c, const measurement_record& m, const ads_name reference)
{
    const auto found = c.counted.find(counted_key(m.name, m.description, m.type_code));
    if (found != c.counted.end()) {
        object_record* r = found->second;
        ads_name set = {r->entities[0], r->entities[1]}, result;
        acedSSAdd(reference, set, result);
        const std::wstring part = normalised(m.formula, true);
        set_item_text(r->formula, wide(r->formula) + L"+" + part);
        const double sum = winport::parse_number_prefix(wide(r->value), nullptr) +
                           winport::parse_number_prefix(normalised(m.value), nullptr);
        set_item_text(r->value, winport::format_fixed_w(sum, is_code(m.type_code, L"W") ? 0 : 10));
        return;
    }
    if (object_record* r = measurement_to_object_record(m, reference, c, false)) {
        append_record(c.head, c.tail, r);
        // keyed by the drawing's texts, as they are looked up: the item's
        // code-page texts would give every name the code page cannot hold
        // a key of its own ("?" in place of what it lost), and one text
        // to two names that differ only there
        c.counted.emplace(counted_key(m.name, m.description, m.type_code), r);
    }
}

void take_measurement(collect_context& c, const measurement_record& m, const ads_name reference)
{
    if (!active_list().empty() && !same_text(m.list_name, active_list()))
        return;
    if (m.name.empty() && m.description.empty() && m.formula.empty())
        return;
    if (c.unwritable && !winport::fits_cp1250(m.name) && c.unwritable_seen.emplace(m.name, true).second)
        c.unwritable->push_back(m.name);
    if (is_code(m.type_code, L"W") || is_code(m.type_code, L"LPP")) {
        merge_counted_item(c, m, reference);
        return;
    }
    if (object_record* r = measurement_to_object_record(m, reference, c, true))
        append_record(c.head, c.tail, r);
}

// Walks the block references and their attributes, the only entities that
// hold measurements: a reference on a measurement layer starts a
// measurement, its value attribute completes it. The rest of a finished
// take-off (tens of thousands of lines, arcs and texts) is never read.
//
// The notes of an item are keyed by its reference's attributes, all of
// them up to the first off the measurement layers, as the reference is read
// on its own; they are read in the same walk.
void collect_list_items(collect_context& c)
{
    ads_name current = {0, 0};
    // read into the same records for every reference: their texts keep
    // their room from one measurement to the next
    measurement_record m, whole;
    std::wstring handle;
    reference_reader reader;
    for_each_insert([&](const ads_name insert) {
        bool is_insert = false;
        clear_measurement_record(whole);
        bool reading_whole = true, any = false;
        reader.for_each_attribute_text(insert, [&](const resbuf* data) {
            is_insert = same_text(group_text(data, 0), L"INSERT");
            handle.assign(group_text(data, 5));
            if (data && is_on_measurement_layer(data))
                ads_name_set(insert, current);
        }, [&](const ads_name, const resbuf* attribute) {
            any = true;
            if (!is_on_measurement_layer(attribute)) {
                reading_whole = false;
                return true;
            }
            const int code = read_measurement_attribute(attribute, m);
            if (reading_whole)
                copy_measurement_field(code, m, whole);
            if (code == kAttValue && !ads_name_nil(current)) {
                take_measurement(c, m, current);
                clear_measurement_record(m);
                ads_name_clear(current);
            }
            return true;
        });
        attach_waiting_notes(c, insert, handle, is_insert && any ? &whole : nullptr);
        return true;
    });
}

void read_export_checks(collect_context& c)
{
    std::size_t place = 0;
    for (object_record* r = c.head; r; r = r->next, ++place) {
        if (holds_selection_set(*r)) {
            int tick = -1;
            if (place < c.note_keys.size() && !c.note_keys[place].empty())
                read_note_flags_of_key(c.notes, c.note_keys[place], tick);
            else
                read_note_flags(c.notes, r->entities, tick);
            r->flags = tick;
        }
        r->ticked = (r->flags & 1) ? 1 : 0;
    }
}

// Notebook items and the entries they came from, while the items live.
std::unordered_map<const object_record*, std::array<std::int64_t, 2>>& notebook_entries()
{
    static std::unordered_map<const object_record*, std::array<std::int64_t, 2>> entries;
    return entries;
}

void append_notebook_records(collect_context& c)
{
    ads_name dictionary;
    if (!find_notebook_dictionary(dictionary, false))
        return;
    std::vector<std::array<std::int64_t, 2>> objects;
    object_node* entries = read_notebook_entries(dictionary, &objects);
    std::size_t i = 0;
    for (const object_node* n = entries; n; n = n->next, ++i)
        if (object_record* r = note_to_object_record(n)) {
            append_record(c.head, c.tail, r);
            if (i < objects.size())
                notebook_entries()[r] = objects[i];
        }
    if (entries && dialog().del_obj_list)
        dialog().del_obj_list(entries);
}

} // namespace

namespace {

// The texts of the drawing that lost characters to the code page, by the
// form they took; none where two texts took one form.
std::unordered_map<std::string, std::optional<std::wstring>>& whole_texts()
{
    static std::unordered_map<std::string, std::optional<std::wstring>> texts;
    return texts;
}

void remember_whole_text(std::wstring_view text, const std::string& boundary)
{
    // a text the code page holds (and no zero cuts short) comes back whole
    if (text.find(L'\0') == std::wstring_view::npos && winport::fits_cp1250(text))
        return;
    auto [at, made] = whole_texts().emplace(boundary, std::wstring(text));
    if (!made && at->second && *at->second != text)
        at->second.reset();
}

} // namespace

std::wstring whole_item_text(const char* text)
{
    if (!text)
        return std::wstring();
    // most drawings hold no text the code page cannot, and nothing is
    // looked up for them
    if (whole_texts().empty())
        return from_boundary(text);
    const auto found = whole_texts().find(text);
    if (found != whole_texts().end() && found->second)
        return *found->second;
    return from_boundary(text);
}

char* item_text(std::wstring_view text)
{
    // a text the code page holds whole (and no zero cuts short), as most
    // are, goes straight into the heap's text and is not remembered
    if (text.find(L'\0') == std::wstring_view::npos) {
        char* out = alloc_text(static_cast<int>(text.size()) + 1);
        if (out && winport::fitting_cp1250_into(text, out)) {
            out[text.size()] = '\0';
            return out;
        }
        free_text(out);
    }
    const std::string b = to_boundary(text);
    remember_whole_text(text, b);
    char* out = alloc_text(static_cast<int>(b.size()) + 1);
    if (out)
        std::memcpy(out, b.c_str(), b.size() + 1);
    return out;
}

void set_item_text(char*& field, std::wstring_view text)
{
    char* copy = item_text(text);
    free_text(field);
    field = copy;
}

object_record* new_object_record()
{
    return static_cast<object_record*>(std::calloc(1, sizeof(object_record)));
}

bool holds_selection_set(const object_record& record)
{
    return std::strcmp(record.type_code, kNotebookTypeCode) != 0 &&
           (record.entities[0] != 0 || record.entities[1] != 0);
}

bool notebook_entry_of(const object_record& record, ads_name out)
{
    auto found = notebook_entries().find(&record);
    if (found == notebook_entries().end())
        return false;
    out[0] = found->second[0];
    out[1] = found->second[1];
    return true;
}

void free_object_record(object_record* record)
{
    if (!record)
        return;
    notebook_entries().erase(record);
    free_texts(*record);
    free_object_record_list(record->children);
    if (holds_selection_set(*record))
        acedSSFree(record->entities);
    std::free(record);
}

void free_object_record_list(object_record* head)
{
    while (head) {
        object_record* next = head->next;
        free_object_record(head);
        head = next;
    }
}

object_record* note_to_object_record(const object_node* node)
{
    if (!node)
        return nullptr;
    object_record* r = new_object_record();
    if (!r)
        return nullptr;
    const char* texts[5] = {node->name, node->description, node->formula, node->value, node->unit};
    char** fields[5] = {&r->name, &r->description, &r->formula, &r->value, &r->unit};
    for (int i = 0; i < 5; ++i) {
        *fields[i] = item_text(wide(texts[i]));
        if (!*fields[i]) {
            free_object_record(r);
            return nullptr;
        }
    }
    std::strcpy(r->type_code, kNotebookTypeCode);
    r->flags = node->flags;
    r->ticked = (node->flags & 1) ? 1 : 0;
    r->entities[0] = static_cast<std::int64_t>(node->kind);
    return r;
}

object_record* notes_to_object_records(const object_node* list)
{
    object_record* head = nullptr;
    object_record* tail = nullptr;
    for (const object_node* n = list; n; n = n->next) {
        object_record* r = note_to_object_record(n);
        if (!r)
            break;
        append_record(head, tail, r);
    }
    return head;
}

int kind_of_type_code(std::wstring_view type_code)
{
    for (const wchar_t* c : {L"L", L"LPP", L"RUR", L"STUD"})
        if (is_code(type_code, c))
            return 1;
    if (is_code(type_code, L"W"))
        return 0;
    for (const wchar_t* c : {L"3D", L"3P", L"POP", L"SIEC", L"OBS", L"PODS"})
        if (is_code(type_code, c))
            return 3;
    return 2;
}

std::wstring unit_of_kind(int kind, const std::wstring& unit_name)
{
    switch (kind) {
    case 0: return L"szt.";
    case 1: return unit_name;
    case 3: return unit_name + L"3";
    default: return unit_name + L"2";
    }
}

object_record* build_export_list(std::vector<std::wstring>* unwritable)
{
    collect_context c;
    c.unwritable = unwritable;
    units_record units;
    read_units_record(units);
    c.unit_name = units.unit_name;
    c.multiplier = units.multiplier;
    find_notes_dictionary(c.notes);
    collect_list_items(c);
    read_export_checks(c);
    append_notebook_records(c);
    return c.head;
}

} // namespace kanplug
