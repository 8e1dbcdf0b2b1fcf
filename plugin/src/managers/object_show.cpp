/*
 * Drives the dialog library's object dialog over the drawing's measurements. object_show_command
 * builds the item list without notebook records, reopens the dialog in a loop and acts on each
 * answer. Items are tied to block references through their selection sets. apply_object_changes
 * matches every measurement to its item through one map, renames changed ones, moves or rewrites
 * their notes, and erases those dropped in the dialog. Other answers zoom to the selected items'
 * entities or set group 60 of the name, description and displayed-value attributes from the
 * dialog's flags.
 */
#include "managers/object_show.h"

#include "spine/dialog_library.h"
#include "model/drawing.h"
#include "export/export_driver.h"
#include "model/layers.h"
#include "lists/lists.h"
#include "model/measurement.h"
#include "lists/notes.h"
#include "export/object_records.h"
#include "spine/settings.h"
#include "spine/units_record.h"

#include "kandlg/layer_names.h"
#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"
#include "winport/cp1250.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kanplug {

namespace {

// Answers of the object dialog; any other value, including the default of 2 used when the dialog
// is missing, closes it.
constexpr int kResultApply = 1;
constexpr int kResultList = 3;
constexpr int kResultShow = 4;
constexpr int kResultPick = 6;
constexpr int kResultVisibility = 7;

// DXF group 60 of an attribute, where 1 hides it and 0 shows it.
constexpr int kVisibilityGroup = 60;

// Measurement texts are compared by the layer-name rules.
bool same_text(std::wstring_view a, std::wstring_view b) { return kan_layers::layer_names_equal(a, b); }

// A null text reads as empty.
std::wstring wide(const char* boundary_text) { return boundary_text ? from_boundary(boundary_text) : std::wstring(); }

std::wstring text_group(const resbuf* data, int code)
{
    const resbuf* g = find_dxf_group(data, code);
    return g && g->resval.rstring ? std::wstring(g->resval.rstring) : std::wstring();
}

bool is_entity_type(const resbuf* data, const wchar_t* type)
{
    return winport::wide_iequals(text_group(data, 0), type);
}

bool is_code(const object_record& item, const char* code)
{
    // Item type codes are compared without case.
    return winport::wide_iequals(wide(item.type_code), from_boundary(code));
}

void say_empty_list()
{
    host_message_box(adsw_acadMainWnd(), tr(L"Ta lista nie zawiera żadnych obiektów.").c_str(),
                     tr(L"Kantemor").c_str(), KAN_MB_OK);
}

object_record* item_list_without_notebook()
{
    // The export list with its notebook records dropped.
    object_record* items = build_export_list();
    return drop_notebook_records(&items);
}

// Calls visit(reference, record) for every measurement of the drawing: a
// block reference on a measurement layer whose value attribute follows it.
template <class Visit>
void for_each_measurement(Visit&& visit)
{
    for_each_insert([&](const ads_name insert) {
        resbuf* data = acdbEntGet(insert);
        // Only references on a measurement layer whose record reads and has a displayed value are
        // visited.
        const bool on_layer = data && is_on_measurement_layer(data);
        acutRelRb(data);
        measurement_record m;
        if (on_layer && read_measurement_record(m, insert) == RTNORM && !m.value.empty())
            visit(insert, m);
        return true;
    });
}

bool replace_text_group(resbuf* data, int code, const std::wstring& text)
{
    // Frees the group's old string and puts a host copy of the new text in its place; false, with
    // the data untouched, when the group is missing.
    resbuf* g = find_dxf_group(data, code);
    if (!g)
        return false;
    acad_free(g->resval.rstring);
    g->resval.rstring = dup_host_text(text.c_str());
    return true;
}

// The picked entity belongs to the item's selection set.
bool holds_entity(const object_record& item, const ads_name entity)
{
    // False for an item without a selection set.
    return holds_selection_set(item) && acedSSMemb(entity, item.entities) == RTNORM;
}

enum class pick_result { picked, nothing, cancelled };

// Asks for one entity until the user picks one, gives Enter (nothing) or
// cancels.
pick_result pick_entity(ads_name picked)
{
    const std::wstring prompt = tr(L"\nPodaj obiekt:");
    for (;;) {
        ads_point at;
        const int rc = acedEntSel(prompt.c_str(), picked, at);
        if (rc == RTNORM)
            return pick_result::picked;
        if (rc == RTNONE)
            return pick_result::nothing;
        // A miss asks again.
        if (rc != RTERROR)
            return pick_result::cancelled;
    }
}

// The text of an attribute that the item gives back: a text the code page
// cannot hold comes back altered, and is left as stored while the user
// did not change it.
bool text_changed(const resbuf* attribute, const char* given)
{
    const resbuf* g = find_dxf_group(attribute, 1);
    const std::wstring stored = g && g->resval.rstring ? g->resval.rstring : L"";
    // The comparison is made in the item's narrow encoding, so a stored text that the code page
    // alters still counts as unchanged when the item hands back that altered form; a null given
    // text reads as empty.
    return to_boundary(stored) != (given ? given : "");
}

} // namespace

object_record* drop_notebook_records(object_record** head)
{
    if (!head)
        return nullptr;
    // next is saved before a record can be freed, and each dropped record is unlinked on both
    // sides first; dropping the head moves *head on.
    object_record* r = *head;
    while (r) {
        object_record* next = r->next;
        if (std::strcmp(r->type_code, kNotebookTypeCode) == 0) {
            if (r->previous)
                r->previous->next = r->next;
            else
                *head = r->next;
            if (r->next)
                r->next->previous = r->previous;
            r->next = r->previous = nullptr;
            free_object_record(r);
        }
        r = next;
    }
    return *head;
}

bool find_item_of_entity(object_record* list, const ads_name reference, object_record** item)
{
    // The first item whose selection set holds the reference wins; *item becomes null when none
    // does.
    for (object_record* r = list; r; r = r->next)
        if (holds_entity(*r, reference)) {
            if (item)
                *item = r;
            return true;
        }
    if (item)
        *item = nullptr;
    return false;
}

int update_measurement_texts(const ads_name reference, const object_record* item)
{
    // -1 for no item, -2 for a nil reference, 0 otherwise.
    if (!item)
        return -1;
    if (ads_name_nil(reference))
        return -2;
    const std::wstring name = wide(item->name);
    const std::wstring description = wide(item->description);
    for_each_attribute(reference, [&](const ads_name, resbuf* data) {
        const int code = attribute_code(data);
        // Only the name and description attributes are written, and only when the item's text
        // differs, so texts left alone keep characters the code page cannot carry.
        if ((code == kAttName && text_changed(data, item->name) && replace_text_group(data, 1, name)) ||
            (code == kAttDescription && text_changed(data, item->description) &&
             replace_text_group(data, 1, description)))
            acdbEntMod(data);
        return true;
    });
    // The reference is updated once, after its attributes have changed.
    acdbEntUpd(reference);
    return 0;
}

namespace {

// The item of every block reference the items' selection sets hold (the
// first item for one held twice, as find_item_of_entity finds it), read in
// one walk of the sets, so that a take-off of thousands of measurements is
// matched in one pass of the drawing.
std::map<std::array<std::int64_t, 2>, object_record*> items_by_entity(object_record* list)
{
    std::map<std::array<std::int64_t, 2>, object_record*> items;
    for (object_record* r = list; r; r = r->next) {
        std::int32_t n = 0;
        if (!holds_selection_set(*r) || acedSSLength(r->entities, &n) != RTNORM)
            continue;
        for (std::int32_t i = 0; i < n; ++i) {
            ads_name e;
            if (acedSSName(r->entities, i, e) == RTNORM)
                items.emplace(std::array<std::int64_t, 2>{e[0], e[1]}, r);
        }
    }
    return items;
}

} // namespace

void apply_object_changes(object_record* list)
{
    ads_name notes;
    // Notes are read and written only when the notes dictionary opens.
    const bool have_notes = open_notes_dictionary(notes) >= 0;
    std::vector<std::array<std::int64_t, 2>> erased;
    std::vector<std::pair<object_record*, std::vector<std::array<std::int64_t, 2>>>> changed;
    std::map<const object_record*, std::size_t> changed_at;
    const std::map<std::array<std::int64_t, 2>, object_record*> items = items_by_entity(list);
    note_key_index keys;
    // Every measurement's key goes into the index first. Then a measurement held by a changed item
    // is gathered under that item, and one held by an unchanged item is left alone. One held by no
    // item is erased as deleted in the dialog, unless it belongs to another list or has no texts
    // at all.
    for_each_measurement([&](const ads_name reference, const measurement_record& m) {
        keys.add({reference[0], reference[1]}, m);
        auto found = items.find({reference[0], reference[1]});
        if (found != items.end()) {
            object_record* item = found->second;
            if (!item->changed)
                return;
            // changed_at gives each item its place in changed, keeping one item's references
            // together in the order first met; references r1 of A, r2 of B and r3 of A give A {r1,
            // r3}, then B {r2}.
            auto at = changed_at.emplace(item, changed.size());
            if (at.second)
                changed.push_back({item, {}});
            changed[at.first->second].second.push_back({reference[0], reference[1]});
            return;
        }
        // Measurements of a list other than the active one were never in the dialog.
        if (!active_list().empty() && !same_text(m.list_name, active_list()))
            return;
        // The item list never holds a measurement without name, description
        // and formula, so such a one was not deleted in the dialog.
        if (m.name.empty() && m.description.empty() && m.formula.empty())
            return;
        erased.push_back({reference[0], reference[1]});
    });
    // What goes holds no key that a rename could share.
    for (const auto& e : erased)
        keys.remove(e);
    // Changed after the walk too: a renamed count or typed length takes its
    // shared note to the new key, or keeps its name when that key holds
    // another note. Who still holds a key is counted once, when a note
    // first moves, and followed through the renames after.
    std::optional<note_key_holders> holders;
    for (auto& c : changed) {
        object_record* item = c.first;
        // The item's first reference stands for all of them; every entry in changed gets a
        // reference when it is added.
        ads_name first = {c.second[0][0], c.second[0][1]};
        std::wstring name, description;
        // name and description become what the references will carry: the item's text where the
        // dialog changed it, the stored text otherwise.
        for_each_attribute(first, [&](const ads_name, resbuf* data) {
            const int code = attribute_code(data);
            const bool given = code == kAttName ? text_changed(data, item->name)
                                                : code == kAttDescription && text_changed(data, item->description);
            const resbuf* g = find_dxf_group(data, 1);
            const std::wstring stored = g && g->resval.rstring ? g->resval.rstring : L"";
            if (code == kAttName)
                name = given ? wide(item->name) : stored;
            if (code == kAttDescription)
                description = given ? wide(item->description) : stored;
            return true;
        });
        // An item without parameters, as it was read and as it comes back,
        // has nothing to write: renamed to the texts of counts that share
        // a note, it takes theirs instead of emptying it.
        std::wstring old_key;
        const bool had_no_parameters = !have_notes || note_key_of_measurement(first, old_key) != 0 ||
                                       read_note_parameters(notes, old_key).empty();
        const bool had_none = !item->children && had_no_parameters;
        note_moves moves;
        // When over is set, renamed is false: no reference gets new texts and no note moves are
        // planned.
        const bool over = item->children && had_no_parameters && refuse_parameters_over_note(first, name, description);
        const bool renamed = !over && plan_note_moves(c.second, name, description, keys, moves);
        // The holders are built once, at the first item with a note to move, and kept for the
        // items after it.
        if (!moves.keys.empty() && !holders)
            holders.emplace();
        for (const auto& r : c.second) {
            ads_name reference = {r[0], r[1]};
            if (!renamed)
                continue;
            std::wstring from, to;
            // Each reference's key before and after its texts change is handed to the holders.
            if (holders)
                note_key_of_measurement(reference, from);
            update_measurement_texts(reference, item);
            if (holders && note_key_of_measurement(reference, to) == 0)
                holders->moved(from, to);
        }
        // Moves run only after every reference of the item has its new texts.
        carry_out_note_moves(moves, holders ? &*holders : nullptr);
        for (const auto& r : c.second) {
            ads_name reference = {r[0], r[1]};
            // Notes are written only for an item that had children or note parameters.
            if (have_notes && !had_none)
                write_record_notes(notes, reference, item->children);
        }
    }
    // Erased after the walk, which goes on from each reference to the next.
    for (const auto& e : erased) {
        ads_name reference = {e[0], e[1]};
        // The reference's notes are cleared before the reference is erased.
        if (have_notes)
            write_measurement_notes(notes, reference, nullptr);
        acdbEntDel(reference);
    }
}

void add_matching_measurements(const object_record* item, ads_name set)
{
    if (!item)
        return;
    // A measurement matches on type code, name and description, all compared by same_text.
    const std::wstring type = wide(item->type_code);
    const std::wstring name = wide(item->name);
    const std::wstring description = wide(item->description);
    for_each_measurement([&](const ads_name reference, const measurement_record& m) {
        if (!same_text(m.type_code, type) || !same_text(m.name, name) ||
            !same_text(m.description, description))
            return;
        ads_name result;
        // The first match makes a new set whose name goes into set; later matches are added to it,
        // and the caller frees it.
        if (ads_name_nil(set)) {
            if (acedSSAdd(reference, nullptr, result) == RTNORM)
                ads_name_set(result, set);
        } else {
            acedSSAdd(reference, set, result);
        }
    });
}

void show_selected_items(object_record* list)
{
    ads_name set = {0, 0};
    for (const object_record* item = list; item; item = item->next) {
        if (!item->selected)
            continue;
        // W and LPP items are shown through every measurement with their texts, not through their
        // own selection set.
        if (is_code(*item, "W") || is_code(*item, "LPP")) {
            add_matching_measurements(item, set);
            continue;
        }
        if (!holds_selection_set(*item))
            continue;
        std::int32_t n = 0;
        acedSSLength(item->entities, &n);
        for (std::int32_t i = 0; i < n; ++i) {
            ads_name member, result;
            if (acedSSName(item->entities, i, member) != RTNORM)
                continue;
            // One set gathers the members of all items; it is made at the first member.
            if (ads_name_nil(set)) {
                if (acedSSAdd(member, nullptr, result) == RTNORM)
                    ads_name_set(result, set);
            } else {
                acedSSAdd(member, set, result);
            }
        }
    }
    // When nothing was found no set was made, so none is freed.
    if (ads_name_nil(set))
        return;
    std::int32_t n = 0;
    if (acedSSLength(set, &n) == RTNORM && n > 0)
        zoom_to_entities(set);
    // The set is freed here, after the zoom.
    acedSSFree(set);
}

void zoom_to_entities(const ads_name set)
{
    // Used when the box has no size; the height of the last name attribute that has one wins.
    double text_height = 1.0;
    bool have_box = false;
    double low[2] = {0, 0}, high[2] = {0, 0};
    std::int32_t n = 0;
    acedSSLength(set, &n);
    for (std::int32_t i = 0; i < n; ++i) {
        ads_name reference;
        if (acedSSName(set, i, reference) != RTNORM)
            continue;
        // Only each reference's name attribute counts; its insertion point, taken into the UCS,
        // widens the box.
        for_each_attribute(reference, [&](const ads_name, resbuf* data) {
            if (attribute_code(data) != kAttName)
                return true;
            if (const resbuf* h = find_dxf_group(data, 40))
                text_height = h->resval.rreal;
            if (const resbuf* p = find_dxf_group(data, 10)) {
                ads_point user;
                trans_wcs_to_ucs(p->resval.rpoint, user);
                if (!have_box) {
                    low[0] = high[0] = user[0];
                    low[1] = high[1] = user[1];
                    have_box = true;
                } else {
                    low[0] = std::min(low[0], user[0]);
                    low[1] = std::min(low[1], user[1]);
                    high[0] = std::max(high[0], user[0]);
                    high[1] = std::max(high[1], user[1]);
                }
            }
            return false;
        });
    }
    // The size comes from the box diagonal: points 30 apart in x and 40 in y give d 50 and size
    // 150. A single point gives 40 text heights, for example 100 for height 2.5.
    const double d = std::hypot(high[0] - low[0], high[1] - low[1]);
    const ads_point centre = {(low[0] + high[0]) / 2, (low[1] + high[1]) / 2, 0};
    const double size = d != 0 ? 3 * d : 40 * text_height;
    // The current view is saved under a fixed name so that its height and width can be read back
    // from the view table.
    acedCommand(RTSTR, L"_view", RTSTR, L"_s", RTSTR, kObjectViewName, RTNONE);
    double view_height = 0, view_width = 0;
    bool have_height = false, have_width = false;
    if (resbuf* view = acdbTblSearch(L"VIEW", kObjectViewName, 0)) {
        if (const resbuf* h = find_dxf_group(view, 40))
            view_height = h->resval.rreal, have_height = true;
        if (const resbuf* w = find_dxf_group(view, 41))
            view_width = w->resval.rreal, have_width = true;
        acutRelRb(view);
    }
    // A view without its size (or of no width) gives no shape to zoom to.
    if (!have_height || !have_width || view_width == 0 || view_height == 0)
        return;
    // The window has the view's shape, height to width r, and the area of a
    // square of the size.
    const double r = std::sqrt(std::fabs(view_height / view_width));
    // A view 300 high and 1200 wide gives r 0.5, so size 150 becomes 75 and 300: the view's shape,
    // with the area of 150 squared.
    zoom_to_point(centre, size * r, size / r);
    // The pick-first set is cleared and then set to the shown entities.
    acedSSSetFirst(nullptr, nullptr);
    acedSSSetFirst(set, nullptr);
}

void set_attribute_visibility(int flags)
{
    ads_name e = {0, 0}, next;
    for (int rc = acdbEntNext(nullptr, next); rc == RTNORM; rc = acdbEntNext(e, next)) {
        ads_name_set(next, e);
        resbuf* data = acdbEntGet(e);
        // Every entity from acdbEntNext is walked, and only attributes on a measurement layer are
        // changed.
        if (!data || !is_entity_type(data, L"ATTRIB") || !is_on_measurement_layer(data)) {
            acutRelRb(data);
            continue;
        }
        const std::wstring tag = text_group(data, 2);
        // Bit 0 of the flags is the name, bit 1 the description and bit 2 the displayed value, and
        // a set bit hides the attribute; other tags keep their visibility.
        int bit = -1;
        if (winport::wide_iequals(tag, L"att_nazwa"))
            bit = 0;
        else if (winport::wide_iequals(tag, L"att_opis"))
            bit = 1;
        else if (winport::wide_iequals(tag, L"att_wartosc_wysw"))
            bit = 2;
        if (bit >= 0) {
            const int invisible = (flags >> bit) & 1;
            if (resbuf* g = find_dxf_group(data, kVisibilityGroup)) {
                g->resval.rint = static_cast<short>(invisible);
            } else {
                // An attribute without group 60 gets one appended at the end of its data.
                resbuf* tail = data;
                while (tail->rbnext)
                    tail = tail->rbnext;
                tail->rbnext = acutBuildList(kVisibilityGroup, invisible, 0);
            }
            acdbEntMod(data);
            acdbEntUpd(e);
        }
        acutRelRb(data);
    }
}

int object_show_command()
{
    char path[KAN_SETTINGS_PATH_MAX + 1];
    // The dialog gets an empty path when the settings file path cannot be read.
    const std::string settings_path =
        settings_file_path(path, sizeof path) == 0 ? std::string(path) : std::string();
    units_record units;
    // Read once; the dialog edits its format flags, which the visibility answer applies and
    // stores.
    read_units_record(units);
    object_record* items = item_list_without_notebook();
    if (!items) {
        say_empty_list();
        return 0;
    }
    int reserved = 0;
    for (bool open = true; open;) {
        // List names are reloaded each round, since a list answer can change the active list.
        list_name_table lists;
        lists.load();
        // 2 closes the loop when the library has no object dialog.
        int result = 2;
        if (dialog().obj_mgr2)
            result = dialog().obj_mgr2(reinterpret_cast<kan_window>(adsw_acadMainWnd()), &items, &reserved,
                                       &alloc_text, &free_text, &new_object_record, &free_object_record,
                                       units.precision, settings_path.c_str(), &units.format_flags,
                                       lists.table.data(), &lists.current);
        switch (result) {
        case kResultShow:
            // The drawing is regenerated before the selected items are shown.
            acedCommand(RTSTR, L"_regen", RTNONE);
            show_selected_items(items);
            break;
        case kResultVisibility:
            set_attribute_visibility(units.format_flags);
            write_units_record(units);
            break;
        case kResultList:
            // Pending edits are written before the list is rebuilt for the list the dialog chose;
            // an empty current name clears the active list.
            apply_object_changes(items);
            free_object_record_list(items);
            reserved = 0;
            set_active_list(lists.current ? list_of_boundary(lists.current).c_str() : L"");
            items = item_list_without_notebook();
            if (!items)
                say_empty_list();
            break;
        case kResultPick: {
            ads_name picked;
            const pick_result picking = pick_entity(picked);
            // Enter picks nothing: the dialog opens again with its edits.
            if (picking == pick_result::nothing)
                break;
            if (picking == pick_result::cancelled) {
                open = false;
                break;
            }
            // The selection is replaced, so only items holding the picked entity stay selected.
            for (object_record* item = items; item; item = item->next)
                item->selected = holds_entity(*item, picked) ? 1 : 0;
            break;
        }
        case kResultApply:
            apply_object_changes(items);
            open = false;
            break;
        default:
            open = false;
            break;
        }
    }
    // The list is freed on every way out of the loop.
    free_object_record_list(items);
    return 0;
}

int object_show_command_row(const command_row&) { return object_show_command(); }

} // namespace kanplug
