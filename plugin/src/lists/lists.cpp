/*
 * Keeps the measurement lists of a drawing: their names as 301 groups of the units record, the
 * active list as its 303 group, and an in-memory copy of the active name for each database.
 * Adding, renaming and deleting edit a copy of the record's chain and write it back. Renaming and
 * deleting then carry the name change to the measurements' attributes, shared notes, notebook
 * entries and comments through rename_list_in_drawing. lists_command drives these steps from the
 * lists dialog and reopens it after each change until a list is chosen or the dialog is closed.
 * Every incoming name passes through cut before it is compared or stored.
 */
#include "lists/lists.h"

#include "model/blocks.h"
#include "spine/dialog_library.h"
#include "model/drawing.h"
#include "model/layers.h"
#include "lists/notebook.h"
#include "lists/notes.h"
#include "spine/units_record.h"

#include "kandlg/layer_names.h"
#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"

#include <cwchar>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kanplug {

namespace {

// The active list of each drawing the plug-in has seen, by its database's
// serial number: the drawing commands work on decides which one is meant. A
// database made after another was freed may get the freed one's address, but
// never its number, so it never inherits a list it did not choose.
std::map<std::int64_t, std::wstring> g_lists;

std::wstring& active_slot()
{
    const AcDbDatabase* db = acdbHostApplicationServices()->workingDatabase();
    // With no working database the slot under -1 is used. operator[] makes an empty slot for a
    // database not seen before, so a drawing has no active list until load_active_list or
    // set_active_list fills it.
    return g_lists[db ? db->serial() : -1];
}

bool same_name(const std::wstring& a, const std::wstring& b)
{
    // Every comparison of list names in this file comes through here, so the rules of layer names
    // decide which names count as one list.
    return kan_layers::layer_names_equal(std::wstring_view(a), std::wstring_view(b));
}

std::wstring cut(const wchar_t* text)
{
    // Null reads as the empty name, which the callers treat as no list.
    std::wstring s = text ? text : L"";
    if (s.size() > kListNameMax)
        s.resize(kListNameMax);
    return s;
}

void say(const wchar_t* text)
{
    host_message_box(adsw_acadMainWnd(), tr(text).c_str(), L"Kantemor", KAN_MB_OK);
}

// The units record of the working drawing, read into h; false when none.
bool open_record(xrecord_handle& h)
{
    ads_name nod;
    return find_units_record(nod, h);
}

// The 301 group of a list, ignoring case.
resbuf* list_group(resbuf* chain, const std::wstring& name)
{
    for (resbuf* rb = chain; rb; rb = rb->rbnext)
        if (rb->restype == 301 && rb->resval.rstring && same_name(rb->resval.rstring, name))
            return rb;
    return nullptr;
}

bool set_text(resbuf* rb, const std::wstring& text)
{
    // The copy is made before the old text is freed. On failure the group keeps its old text and
    // the caller gets false.
    ACHAR* t = dup_host_text(text.c_str());
    if (!t)
        return false;
    acad_free(rb->resval.rstring);
    rb->resval.rstring = t;
    return true;
}

void append(resbuf*& chain, resbuf* rb)
{
    resbuf** tail = &chain;
    // The walk starts at the head pointer itself, so an empty chain receives rb as its head.
    while (*tail)
        tail = &(*tail)->rbnext;
    *tail = rb;
}

// Group 303 of the record set to the name (appended when absent).
bool store_active(xrecord_handle& h, const std::wstring& name)
{
    // Only a copy of the handle's chain is edited. set_chain hands it back and write stores it,
    // and the copy is released whether or not they succeed.
    resbuf* data = h.copy_chain();
    resbuf* g = find_dxf_group(data, 303);
    bool ok;
    if (g) {
        ok = set_text(g, name);
    } else {
        resbuf* rb = acutBuildList(303, name.c_str(), 0);
        ok = rb != nullptr;
        if (ok)
            append(data, rb);
    }
    ok = ok && h.set_chain(data) == RTNORM && h.write() == RTNORM;
    acutRelRb(data);
    return ok;
}

void regen() { acedCommand(RTSTR, L"_regen", RTNONE); }

bool is_type(const resbuf* data, const wchar_t* type)
{
    const resbuf* t = find_dxf_group(data, 0);
    return t && t->resval.rstring && same_name(t->resval.rstring, type);
}

void move_attributes(const std::wstring& old_name, const std::wstring& new_name)
{
    ads_name ent, next;
    // acdbEntNext from a nil name gives the drawing's first entity, so the loop visits each entity
    // in order until there is no next one.
    ads_name none = {0, 0};
    if (acdbEntNext(none, ent) != RTNORM)
        return;
    for (;;) {
        resbuf* data = acdbEntGet(ent);
        // Only measurement-layer attributes tagged att_list whose value names the old list get the
        // new name. acdbEntMod writes the edited chain back.
        if (data && is_type(data, L"ATTRIB") && is_on_measurement_layer(data)) {
            const resbuf* tag = find_dxf_group(data, 2);
            resbuf* value = find_dxf_group(data, 1);
            if (tag && tag->resval.rstring && same_name(tag->resval.rstring, L"att_list") && value &&
                value->resval.rstring && same_name(value->resval.rstring, old_name) && set_text(value, new_name))
                acdbEntMod(data);
        }
        acutRelRb(data);
        if (acdbEntNext(ent, next) != RTNORM)
            break;
        // The next entity becomes the current one for the following pass.
        ads_name_set(next, ent);
    }
}

// A dictionary of the named-object dictionary, when there is one.
bool find_dictionary(const wchar_t* name, ads_name out)
{
    ads_name nod;
    if (acdbNamedObjDict(nod) != RTNORM)
        return false;
    return find_dictionary_entry(nod, name, out);
}

// In each xrecord given, every group of the code naming the old list names
// the new one.
void rename_groups(const ads_name object, short code, const std::wstring& old_name, const std::wstring& new_name)
{
    xrecord_handle h;
    h.read(object);
    resbuf* data = h.copy_chain();
    bool changed = false;
    for (resbuf* rb = data; rb; rb = rb->rbnext)
        if (rb->restype == code && rb->resval.rstring && same_name(rb->resval.rstring, old_name) &&
            set_text(rb, new_name))
            changed = true;
    // The record is written only when at least one group changed. A failing write is not reported
    // to the caller.
    if (changed && h.set_chain(data) == RTNORM)
        h.write();
    acutRelRb(data);
}

void move_notebook(const std::wstring& old_name, const std::wstring& new_name)
{
    ads_name dict;
    if (!find_dictionary(L"ntkpmrdct", dict))
        return;
    for_each_dictionary_entry(dict, [&](const ads_name entry) { rename_groups(entry, 303, old_name, new_name); });
}

void move_comments(const std::wstring& old_name, const std::wstring& new_name)
{
    ads_name dict;
    if (!find_dictionary(L"commentpmrdct", dict))
        return;
    resbuf* found = acdbDictSearch(dict, L"pmr_comments", 0);
    if (!found)
        return;
    ads_name rec = {0, 0};
    // The -1 group carries the entity name of the found comments xrecord. Without it rec stays nil
    // and nothing is renamed.
    if (const resbuf* n = find_dxf_group(found, -1))
        ads_name_set(n->resval.rlname, rec);
    acutRelRb(found);
    if (!ads_name_nil(rec))
        rename_groups(rec, 301, old_name, new_name);
}

std::wstring active_list_source() { return active_slot(); }

// This runs at static initialisation and registers the source, so other code reads the active list
// from this file's slots.
const bool g_source_installed = [] {
    set_active_list_source(&active_list_source);
    return true;
}();

} // namespace

const std::wstring& active_list() { return active_slot(); }

int load_active_list()
{
    std::wstring& list = active_slot();
    // The slot is cleared first, so a drawing without a units record (-1) has no active list.
    list.clear();
    xrecord_handle h;
    if (!open_record(h))
        return -1;
    if (const resbuf* g = find_dxf_group(h.chain(), 303))
        list = cut(g->resval.rstring);
    return 0;
}

int set_active_list(const wchar_t* name)
{
    if (!name)
        return -1;
    const std::wstring wanted = cut(name);
    xrecord_handle h;
    if (!open_record(h)) {
        // No list at all is always a choice, also where no list was made.
        if (!wanted.empty())
            return -2;
        active_slot().clear();
        return 0;
    }
    // A non-empty name must match a 301 group. The name stored is the caller's cut name, not the
    // group's own spelling.
    if (!wanted.empty() && !list_group(const_cast<resbuf*>(h.chain()), wanted))
        return -3;
    if (!store_active(h, wanted))
        return -2;
    // The in-memory slot changes only after the record has been written.
    active_slot() = wanted;
    return 0;
}

ACHAR** read_list_names()
{
    xrecord_handle h;
    if (!open_record(h))
        return nullptr;
    std::vector<std::wstring> names;
    for (const resbuf* rb = h.chain(); rb; rb = rb->rbnext)
        if (rb->restype == 301)
            names.push_back(rb->resval.rstring ? rb->resval.rstring : L"");
    // The result is null both when there is no record and when the record names no list.
    if (names.empty())
        return nullptr;
    return make_text_table(names);
}

void free_list_names(ACHAR** table) { free_text_table(table); }

int add_list(const wchar_t* name)
{
    if (!name || !*name)
        return 0;
    const std::wstring list = cut(name);
    xrecord_handle h;
    if (open_record(h)) {
        resbuf* data = h.copy_chain();
        // A duplicate name shows a message but still returns 0.
        if (list_group(data, list)) {
            acutRelRb(data);
            say(L"Lista już istnieje!");
            return 0;
        }
        resbuf* rb = acutBuildList(301, list.c_str(), 0);
        bool ok = rb != nullptr;
        if (ok)
            append(data, rb);
        ok = ok && h.set_chain(data) == RTNORM && h.write() == RTNORM;
        acutRelRb(data);
        return ok ? 0 : -1;
    }
    // With no units record, a new one is made holding the record key and this first list.
    ads_name nod;
    if (acdbNamedObjDict(nod) != RTNORM)
        return -1;
    resbuf* data = acutBuildList(2, kUnitsRecordKey, 301, list.c_str(), 0);
    const int rc = data ? add_units_record(nod, data) : -1;
    acutRelRb(data);
    return rc;
}

int rename_list(const wchar_t* old_name, const wchar_t* new_name)
{
    if (!old_name || !new_name || !*new_name)
        return 0;
    const std::wstring from = cut(old_name), to = cut(new_name);
    xrecord_handle h;
    // With no record, data is null, list_group finds nothing, and the "does not exist" message is
    // shown.
    resbuf* data = open_record(h) ? h.copy_chain() : nullptr;
    resbuf* g = list_group(data, from);
    if (!g) {
        acutRelRb(data);
        say(L"Lista nie istnieje!");
        return -1;
    }
    // Two lists of one name would mix their measurements and notes.
    resbuf* other = list_group(data, to);
    // A new name that matches the renamed list itself is allowed, so a name can be respelled in a
    // form same_name treats as equal.
    if (other && other != g) {
        acutRelRb(data);
        say(L"Lista już istnieje!");
        return -1;
    }
    // The group's stored spelling, not the caller's, is what the notes and drawing entries are
    // matched against.
    const std::wstring stored = g->resval.rstring ? g->resval.rstring : L"";
    // Checked before anything changes: a rename that cannot carry every
    // note of the list along does not happen.
    switch (check_list_notes_move(stored, to)) {
    case list_notes_move::possible:
        break;
    case list_notes_move::collides:
        acutRelRb(data);
        say(L"Notatki listy pokryłyby się z notatkami innych obiektów: lista nie została zmieniona.");
        return -1;
    case list_notes_move::too_long:
        acutRelRb(data);
        say(L"Nazwa listy jest za długa, by obiekty listy zachowały swoje parametry: lista nie została "
            "zmieniona.");
        return -1;
    }
    // The record is written before anything in the drawing changes. If setting or writing fails,
    // nothing else is moved.
    bool ok = set_text(g, to) && h.set_chain(data) == RTNORM && h.write() == RTNORM;
    acutRelRb(data);
    if (!ok)
        return -1;
    rename_list_in_drawing(stored.c_str(), to.c_str());
    regen();
    return 0;
}

int delete_list(const wchar_t* name)
{
    if (!name || !*name)
        return 0;
    const std::wstring list = cut(name);
    xrecord_handle h;
    resbuf* data = open_record(h) ? h.copy_chain() : nullptr;
    resbuf* g = list_group(data, list);
    if (!g) {
        acutRelRb(data);
        say(L"Lista nie istnieje!");
        return -1;
    }
    const std::wstring stored = g->resval.rstring ? g->resval.rstring : L"";
    // A deleted list's notes move to the empty name. The check comes first, so a refused delete
    // leaves the record and drawing untouched.
    if (!move_list_notes_possible(stored, L"")) {
        acutRelRb(data);
        say(L"Notatki listy pokryłyby się z notatkami innych obiektów: lista nie została usunięta.");
        return -1;
    }
    // Unlink the group from the copy; the rest goes back as it was.
    resbuf** link = &data;
    // g was found in this same chain, so the walk reaches it.
    while (*link != g)
        link = &(*link)->rbnext;
    *link = g->rbnext;
    // g is cut off from its successor so that acutRelRb frees only that group.
    g->rbnext = nullptr;
    acutRelRb(g);
    bool ok = h.set_chain(data) == RTNORM && h.write() == RTNORM;
    acutRelRb(data);
    if (!ok)
        return -1;
    // In the drawing a delete is a rename to the empty name, so the list's attributes, notes,
    // notebook entries and comments end up naming no list.
    rename_list_in_drawing(stored.c_str(), L"");
    regen();
    return 0;
}

int rename_list_in_drawing(const wchar_t* old_name, const wchar_t* new_name)
{
    if (!old_name || !new_name)
        return -1;
    const std::wstring from = cut(old_name), to = cut(new_name);
    // The shared notes are keyed by the measurements' list: they move while
    // the measurements still name the old one.
    move_list_notes(from, to);
    move_attributes(from, to);
    move_notebook(from, to);
    move_comments(from, to);
    xrecord_handle h;
    // The stored active list changes only when it named the old list. The in-memory slot below
    // follows the same rule.
    if (open_record(h)) {
        const resbuf* g = find_dxf_group(h.chain(), 303);
        if (g && g->resval.rstring && same_name(g->resval.rstring, from))
            store_active(h, to);
    }
    if (same_name(active_slot(), from))
        active_slot() = to;
    return 0;
}

std::wstring list_of_boundary(const char* text)
{
    // Null reads as the empty text.
    const std::string given = text ? text : "";
    std::wstring found = from_boundary(given.c_str());
    ACHAR** names = read_list_names();
    // A stored name whose boundary form equals the dialog text exactly is returned in its own wide
    // spelling. Otherwise the code-page reading of the text is used.
    for (ACHAR** n = names; n && *n; ++n)
        if (to_boundary(*n) == given) {
            found = *n;
            break;
        }
    free_list_names(names);
    return found;
}

int lists_command(const command_row&)
{
    if (!dialog().show_lists)
        return 0;
    constexpr int kSize = 512;
    char current[kSize];
    char second[kSize];
    // current carries the active list into the dialog, and the chosen list comes back in it.
    // second receives a new name for a rename.
    put_boundary_field(current, kSize, active_list());
    for (;;) {
        ACHAR** names = read_list_names();
        std::vector<std::string> texts;
        std::vector<char*> table;
        if (names) {
            // texts is filled completely before table takes pointers into it, so no later growth
            // moves a string that a pointer refers to. names can be freed before the dialog
            // because texts holds copies.
            for (ACHAR** n = names; *n; ++n)
                texts.push_back(to_boundary(*n));
            for (std::string& t : texts)
                table.push_back(t.data());
            table.push_back(nullptr);
        }
        free_list_names(names);
        second[0] = '\0';
        const int rc = dialog().show_lists(reinterpret_cast<kan_window>(adsw_acadMainWnd()),
                                           names ? table.data() : nullptr, current, kSize, second, kSize);
        const std::wstring chosen = list_of_boundary(current);
        const std::wstring renamed = from_boundary(second);
        switch (rc) {
        case 1:
            // On success the command ends. If the list cannot be made active, the dialog opens
            // again.
            if (set_active_list(chosen.c_str()) == 0)
                return 0;
            break;
        case 4: {
            // Whether the renamed list was the active one is taken before the rename, which
            // changes the active name.
            const bool was_active = same_name(active_list(), chosen) && !active_list().empty();
            if (rename_list(chosen.c_str(), renamed.c_str()) == 0 && was_active) {
                put_boundary_field(current, kSize, renamed);
                set_active_list(renamed.c_str());
            }
            break;
        }
        case 6:
            add_list(chosen.c_str());
            break;
        case 7:
            delete_list(chosen.c_str());
            // After a delete the active list is cleared, whether or not the delete succeeded.
            set_active_list(L"");
            break;
        // Any other dialog result closes the command without changes.
        default:
            return 0;
        }
        // The dialog opens again on the list that is active now.
        put_boundary_field(current, kSize, active_list());
    }
}

} // namespace kanplug
