#include "export/export_driver.h"

#include "spine/dialog_library.h"
#include "model/drawing.h"
#include "lists/lists.h"
#include "lists/notebook.h"
#include "lists/notes.h"
#include "export/object_records.h"
#include "spine/settings.h"
#include "spine/units_record.h"
#include "export/workbook.h"

#include "kandlg/layer_names.h"
#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"
#include "winport/cp1250.h"
#include "winport/numbers.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace kanplug {

namespace {

constexpr int kFlagBitsGroup = 93;
constexpr int kGroupingGroup = 94;

const wchar_t* const kEmptyListMessage = L"Ta lista nie zawiera żadnych obiektów.";

// The group of the code set to the value, appended when absent.
bool put_long(resbuf*& chain, int code, std::int32_t value)
{
    if (resbuf* g = find_dxf_group(chain, code)) {
        g->resval.rlong = value;
        return true;
    }
    resbuf* rb = acutBuildList(code, value, 0);
    if (!rb)
        return false;
    resbuf** tail = &chain;
    while (*tail)
        tail = &(*tail)->rbnext;
    *tail = rb;
    return true;
}

std::int32_t flag_bits(const export_options& options)
{
    export_options copy = options;
    std::int32_t bits = 0;
    for (int i = 0; i < kExportOptionFlags; ++i)
        if (*export_option_flag(copy, i))
            bits |= 1 << i;
    return bits;
}

void say_empty_list()
{
    host_message_box(adsw_acadMainWnd(), tr(kEmptyListMessage).c_str(), L"Kantemor", KAN_MB_OK);
}

// Measurements whose value is not a finite number (blocks another program
// put on a measurement layer: "abc", "nan", "1e400") have no quantity that
// both files could state: they are left out of the export, and named.
object_record* leave_out_values_not_numbers(object_record* items)
{
    std::wstring names;
    for (object_record* r = items; r;) {
        object_record* next = r->next;
        const bool notebook = std::strcmp(r->type_code, kNotebookTypeCode) == 0;
        const auto value = winport::parse_number(std::string_view(r->value ? r->value : ""));
        if (!notebook && !(value && std::isfinite(*value))) {
            names += L"\n" + from_boundary(r->name ? r->name : "") + L" (" + from_boundary(r->value ? r->value : "") +
                     L")";
            if (r->previous)
                r->previous->next = r->next;
            else
                items = r->next;
            if (r->next)
                r->next->previous = r->previous;
            r->next = r->previous = nullptr;
            free_object_record(r);
        }
        r = next;
    }
    if (!names.empty())
        host_message_box(adsw_acadMainWnd(),
                         (tr(L"Obiekty, których wartość nie jest liczbą, pominięto w eksporcie:") + names).c_str(),
                         L"Kantemor", KAN_MB_OK);
    return items;
}

// The export's items; the names the take-off file cannot hold are named,
// since the file writes "?" for what they lose and two such names may
// come out as one text there.
object_record* export_list()
{
    std::vector<std::wstring> unwritable;
    object_record* items = build_export_list(&unwritable);
    if (!unwritable.empty()) {
        std::wstring names;
        for (const std::wstring& n : unwritable)
            names += L"\n" + n;
        host_message_box(adsw_acadMainWnd(),
                         (tr(L"Tych nazw obiektów nie można zapisać w pliku obmiaru (strona kodowa 1250): znaki "
                             "spoza niej zapisano jako \"?\".") +
                          names)
                             .c_str(),
                         L"Kantemor", KAN_MB_OK);
    }
    return leave_out_values_not_numbers(items);
}

// The first block reference of an item's selection set.
bool first_reference(const object_record& item, ads_name out)
{
    return holds_selection_set(item) && acedSSName(item.entities, 0, out) == RTNORM;
}

const object_record* child_of_kind(const object_record* children, std::uint32_t kind)
{
    for (const object_record* c = children; c; c = c->next)
        if (static_cast<std::uint32_t>(c->entities[0]) == kind)
            return c;
    return nullptr;
}

// A workbook export puts the evaluated value into every item's value text
// ("5" becomes "5.0000000000"), so an item's value still names its entry
// when both read as the same number.
bool values_equal(const resbuf* group, const char* text)
{
    if (rb_text_equals(group, text))
        return true;
    if (!group || !group->resval.rstring || !text)
        return false;
    const auto stored = winport::parse_number(std::wstring_view(group->resval.rstring));
    const auto given = winport::parse_number(std::string_view(text));
    return stored && given && *stored == *given;
}

bool notebook_entry_matches(const resbuf* data, const object_record& item)
{
    const char* texts[5] = {item.name, item.description, item.formula, item.value, item.unit};
    const int codes[5] = {3, 4, 300, 301, 302};
    for (int i = 0; i < 5; ++i) {
        const resbuf* group = find_dxf_group(data, codes[i]);
        if (!(codes[i] == 301 ? values_equal(group, texts[i]) : rb_text_equals(group, texts[i])))
            return false;
    }
    if (active_list().empty())
        return true;
    const std::string list = to_boundary(active_list());
    return rb_text_equals(find_dxf_group(data, 303), list.c_str());
}

// The tick word stored for an item: its flags, unless the ticked mark says
// otherwise (then all bits or none).
std::int32_t stored_flags(const object_record& item)
{
    if (((item.flags & 1) != 0) == (item.ticked != 0))
        return item.flags;
    return item.ticked ? -1 : 0;
}

// The entry's tick word set to the flags, written only when that changes
// what it holds: no tick word reads as -1, so none is added for -1.
void store_notebook_flags(const ads_name object, std::int32_t flags)
{
    xrecord_handle h;
    h.read(object);
    const resbuf* now = find_dxf_group(h.chain(), 90);
    if (now ? now->resval.rlong == flags : flags == -1)
        return;
    resbuf* data = h.copy_chain();
    if (data && put_long(data, 90, flags) && h.set_chain(data) == RTNORM)
        h.write();
    acutRelRb(data);
}

void write_back_notebook_flags(const object_record& item, const ads_name dictionary)
{
    ads_name own;
    if (notebook_entry_of(item, own)) {
        // The tick of a notebook item goes back to the very entry it was
        // read from.
        store_notebook_flags(own, stored_flags(item));
        return;
    }
    for_each_dictionary_entry(dictionary, [&](const ads_name object) {
        xrecord_handle h;
        h.read(object);
        if (find_dxf_group(h.chain(), 90) && notebook_entry_matches(h.chain(), item))
            store_notebook_flags(object, stored_flags(item));
    });
}

} // namespace

void list_name_table::load()
{
    texts.clear();
    table.clear();
    current = nullptr;
    ACHAR** names = read_list_names();
    for (ACHAR** n = names; n && *n; ++n)
        texts.push_back(to_boundary(*n));
    for (std::string& t : texts)
        table.push_back(&t[0]);
    table.push_back(nullptr);
    for (std::size_t i = 0; names && names[i]; ++i)
        if (!current && !active_list().empty() &&
            kan_layers::layer_names_equal(std::wstring_view(names[i]), std::wstring_view(active_list())))
            current = table[i];
    free_list_names(names);
}

std::uint8_t* export_option_flag(export_options& o, int index)
{
    std::uint8_t* const flags[kExportOptionFlags] = {&o.col0, &o.col1, &o.col2, &o.col3, &o.col4,
                                                     &o.xls,  &o.pd,   &o.ntk,  &o.all,  &o.shn,
                                                     &o.sho,  &o.shwz, &o.shwa, &o.shj};
    return index >= 0 && index < kExportOptionFlags ? flags[index] : nullptr;
}

namespace {

// The options of a drawing that stores none.
export_options default_export_options()
{
    export_options o{};
    o.col0 = o.col1 = o.col2 = o.col3 = o.col4 = 1;
    o.pd = o.ntk = 1;
    return o;
}

// The group of the code set to the value; an absent group that would read
// back as the value is not added.
bool put_long_unless_default(resbuf*& chain, int code, std::int32_t value, std::int32_t absent)
{
    return (!find_dxf_group(chain, code) && value == absent) || put_long(chain, code, value);
}

} // namespace

int load_export_options(export_options* options)
{
    if (!options)
        return -1;
    *options = default_export_options();
    export_options& o = *options;
    o.drawing_name = item_text(drawing_name());
    units_record units;
    read_units_record(units);
    // The coefficient the values are computed with: a drawing that stores
    // none, or one the units record refuses, is not scaled (1, never 0).
    o.scale = units.multiplier;
    o.format_flags = units.format_flags;
    ads_name nod;
    xrecord_handle h;
    if (!find_units_record(nod, h))
        return 0;
    for (const resbuf* rb = h.chain(); rb; rb = rb->rbnext) {
        if (rb->restype == kFlagBitsGroup)
            for (int i = 0; i < kExportOptionFlags; ++i)
                *export_option_flag(o, i) = (rb->resval.rlong >> i) & 1;
        else if (rb->restype == kGroupingGroup)
            o.grouping_mode = rb->resval.rlong;
    }
    return 0;
}

void release_export_options(export_options& options)
{
    free_text(options.drawing_name);
    options.drawing_name = nullptr;
}

int store_export_options(const export_options* options)
{
    if (!options)
        return -1;
    ads_name nod;
    xrecord_handle h;
    const bool exists = find_units_record(nod, h);
    if (!exists && ads_name_nil(nod))
        return -1;
    // Options that read back as they are stored change nothing.
    resbuf* data = exists ? h.copy_chain() : acutBuildList(2, kUnitsRecordKey, 0);
    bool ok = data && put_long_unless_default(data, kFlagBitsGroup, flag_bits(*options),
                                              flag_bits(default_export_options())) &&
              put_long_unless_default(data, kGroupingGroup, options->grouping_mode, 0);
    const bool unchanged = exists ? same_chain(data, h.chain())
                                  : !find_dxf_group(data, kFlagBitsGroup) && !find_dxf_group(data, kGroupingGroup);
    if (ok && unchanged) {
        acutRelRb(data);
        return 0;
    }
    ok = ok && h.set_chain(data) == RTNORM;
    acutRelRb(data);
    if (!ok)
        return -1;
    if (exists)
        return h.write() == RTNORM ? 0 : -1;
    return add_units_record(nod, h.chain());
}

bool rb_text_equals(const resbuf* group, const char* text)
{
    if (!group || !group->resval.rstring)
        return !text || !*text;
    return text && from_boundary(text) == group->resval.rstring;
}

void write_back_note_flags(const object_record* list)
{
    ads_name dictionary;
    if (open_notes_dictionary(dictionary) < 0 || !dialog().del_obj_list)
        return;
    for (const object_record* item = list; item; item = item->next) {
        ads_name reference;
        if (!item->children || !first_reference(*item, reference))
            continue;
        object_node* notes = read_measurement_notes(dictionary, reference, false);
        for (object_node* n = notes; n; n = n->next)
            if (const object_record* child = child_of_kind(item->children, n->kind))
                n->flags = child->flags;
        write_measurement_notes(dictionary, reference, notes);
        dialog().del_obj_list(notes);
    }
}

void write_back_checks(const object_record* list)
{
    ads_name notes, notebook;
    const bool have_notes = open_notes_dictionary(notes) >= 0;
    const bool have_notebook = find_notebook_dictionary(notebook, false);
    for (const object_record* item = list; item; item = item->next) {
        if (std::strcmp(item->type_code, kNotebookTypeCode) == 0) {
            if (have_notebook)
                write_back_notebook_flags(*item, notebook);
            continue;
        }
        ads_name reference;
        if (have_notes && first_reference(*item, reference))
            write_note_flag(notes, reference, item->ticked ? 1 : 0);
    }
}

int export_command()
{
    units_record units;
    read_units_record(units);
    export_options options;
    load_export_options(&options);
    options.decimals = units.precision;
    char path[KAN_SETTINGS_PATH_MAX + 1];
    const std::string settings_path = settings_file_path(path, sizeof path) == 0 ? path : "";
    object_record* items = export_list();
    if (!items) {
        say_empty_list();
        release_export_options(options);
        return 0;
    }
    text_table comments = read_comments();
    list_name_table lists;
    for (;;) {
        lists.load();
        int result = 2;
        if (dialog().ex_adv)
            result = dialog().ex_adv(reinterpret_cast<kan_window>(adsw_acadMainWnd()), &items, comments,
                                     &alloc_text, &free_text, &new_object_record, &free_object_record,
                                     settings_path.c_str(), &options, &write_workbook, lists.table.data(),
                                     &lists.current);
        if (result == 3) {
            free_object_record_list(items);
            set_active_list(lists.current ? from_boundary(lists.current).c_str() : L"");
            // The comments belong to the list now shown.
            release_comment_table(comments);
            comments = read_comments();
            items = export_list();
            if (!items)
                say_empty_list();
            continue;
        }
        if (result != 4 && result != 5)
            break;
        store_export_options(&options);
        write_back_note_flags(items);
        write_back_checks(items);
        if (result == 5)
            break;
    }
    release_comment_table(comments);
    free_object_record_list(items);
    release_export_options(options);
    return 0;
}

int export_command_row(const command_row&) { return export_command(); }

} // namespace kanplug
