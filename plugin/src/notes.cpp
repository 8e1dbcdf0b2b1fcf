/*
 * Stores the parameters of measurements as xrecords in a notes dictionary and reads them back for
 * the dialog library. Each measurement's entry lives under the key that key_with_list builds.
 * Writers turn an object_node or object_record list into a resbuf chain and swap it in through
 * replace_entry. The reader turns the chain back into dialog nodes and appends the standard notes
 * of the measurement's type. Static initialisation registers note_writer, so notes of new
 * measurements go through write_measurement_notes. g_standard holds the replaceable source of
 * standard notes. Renaming a list carries the shared notes of counts and typed lengths over to
 * keys built with the new list name.
 */
#include "notes.h"

#include "dialog_library.h"
#include "drawing.h"
#include "layers.h"
#include "measurement.h"
#include "measurement_note_store.h"

#include "kandlg/layer_names.h"
#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace kanplug {

namespace {

// Equality goes through the layer-name comparison, which gives the case-insensitive matching that
// keys, names and list names rely on.
bool same_text(const std::wstring& a, const std::wstring& b)
{
    return kan_layers::layer_names_equal(std::wstring_view(a), std::wstring_view(b));
}

bool is_type(const std::wstring& code, const wchar_t* wanted) { return same_text(code, wanted); }

object_node* catalogue_notes(const std::wstring& type_code) { return standard_notes_of_type(type_code); }
standard_notes_source g_standard = &catalogue_notes;

// For example, a count named "A" with description "B" in list "L" gets "pmr_ntk-A-B-L" whatever
// its handle, while any other type gets "pmr_ntk" followed by its handle, so it keeps its note to
// itself.
std::wstring key_of(const std::wstring& handle, const measurement_record& r, const std::wstring& list)
{
    if (is_type(r.type_code, L"W"))
        return L"pmr_ntk-" + r.name + L"-" + r.description + L"-" + list;
    if (is_type(r.type_code, L"LPP"))
        return L"pmr_ntk-LPP-" + r.name + L"-" + r.description + L"-" + list;
    return L"pmr_ntk" + handle;
}

int key_with_list(const ads_name reference, const std::wstring* list, std::wstring& key)
{
    // Cleared first, so every failure leaves the key empty; the key is assigned only once it has
    // passed the length check.
    key.clear();
    if (!reference || ads_name_nil(reference))
        return -1;
    resbuf* data = acdbEntGet(reference);
    if (!data)
        return -1;
    // The handle comes from group 5 and is copied before the entity data is released.
    const resbuf* h = find_dxf_group(data, 5);
    std::wstring handle = h && h->resval.rstring ? h->resval.rstring : L"";
    acutRelRb(data);
    if (handle.empty())
        return -3;
    measurement_record r;
    if (read_measurement_record(r, reference) != RTNORM)
        return -1;
    // A null list means the measurement's own list, which is the case for the ordinary key.
    std::wstring k = key_of(handle, r, list ? *list : r.list_name);
    if (k.size() > kNoteKeyMax)
        return -4;
    key = k;
    return 0;
}

bool names_given(const ads_name a, const ads_name b)
{
    return a && b && !ads_name_nil(a) && !ads_name_nil(b);
}

// The entry's object under the key; false when there is none.
bool entry_of(const ads_name dictionary, const std::wstring& key, ads_name out)
{
    resbuf* found = acdbDictSearch(dictionary, key.c_str(), 0);
    if (!found)
        return false;
    // Group -1 of the search result holds the entry's object name.
    const resbuf* n = find_dxf_group(found, -1);
    bool ok = n != nullptr;
    if (ok)
        ads_name_set(n->resval.rlname, out);
    acutRelRb(found);
    return ok;
}

// Puts a new entry under the key in place of the one there: the new
// object exists before the old one leaves, and the old one comes back when
// the new one cannot be added.
bool replace_entry(const ads_name dictionary, const std::wstring& key, const resbuf* data)
{
    ads_name made;
    // The new xrecord exists before anything is touched, so a failure here leaves the old entry in
    // place.
    if (create_xrecord(data, made) != RTNORM)
        return false;
    ads_name old = {0, 0};
    bool had = entry_of(dictionary, key, old);
    // The old entry is only taken out of the dictionary, not deleted, so that it can be put back
    // under the same key.
    if (had)
        acdbDictRemove(dictionary, key.c_str());
    if (acdbDictAdd(dictionary, key.c_str(), made) != RTNORM) {
        acdbEntDel(made);
        if (had)
            acdbDictAdd(dictionary, key.c_str(), old);
        return false;
    }
    // The old object is deleted only after the new one is in the dictionary.
    if (had)
        acdbEntDel(old);
    return true;
}

std::wstring text(const char* boundary) { return boundary ? from_boundary(boundary) : std::wstring(); }

resbuf* note_data(const object_node* notes, bool& ok)
{
    ok = true;
    resbuf* head = nullptr;
    resbuf** tail = &head;
    for (const object_node* n = notes; n; n = n->next) {
        // A kind with all bits set (-1) marks a node that is not stored.
        if (n->kind == static_cast<std::uint32_t>(-1))
            continue;
        // Flags are stored as their low 16 bits, sign-extended, so 65535 goes in as -1; the reader
        // converts them back the same way.
        const std::wstring name = text(n->name), description = text(n->description),
                           formula = text(n->formula), value = text(n->value), unit = text(n->unit);
        *tail = acutBuildList(91, static_cast<int>(static_cast<std::int16_t>(n->flags)), 300, name.c_str(), 301,
                              description.c_str(), 302, formula.c_str(), 303, value.c_str(), 304,
                              unit.c_str(), 0);
        // On a failed build, the chain made so far is still returned with ok false, so the caller
        // can release it.
        if (!*tail) {
            ok = false;
            break;
        }
        // Each build adds six groups, so the tail is moved to the end of the chain before the next
        // node.
        while (*tail)
            tail = &(*tail)->rbnext;
    }
    return head;
}

int note_writer(const ads_name reference, const object_node* notes)
{
    ads_name dictionary;
    if (open_notes_dictionary(dictionary) < 0)
        return -1;
    int rc = write_measurement_notes(dictionary, reference, notes);
    // Removed (1) and stored (0) both count as success for the registered writer.
    return rc == 0 || rc == 1 ? 0 : -1;
}

// The notes of every new measurement go through the full writer.
const bool g_installed = [] {
    // Runs during this file's static initialisation, so the writer is set before any command uses
    // it.
    set_measurement_note_writer(&note_writer);
    return true;
}();

// Every count and typed length of the list, with its key there and its key
// in the other list.
std::map<std::wstring, std::wstring> list_note_moves(const std::wstring& old_name, const std::wstring& new_name)
{
    // Only inserts on the measurement layer that are counts or typed lengths in the old list are
    // considered. Moves that leave the key equal (ignoring case), such as a change in case only,
    // are dropped. Measurements sharing one key add one move, because emplace keeps the first.
    std::map<std::wstring, std::wstring> moves;
    for_each_insert([&](const ads_name ent) {
        resbuf* data = acdbEntGet(ent);
        bool measured = data && is_on_measurement_layer(data);
        acutRelRb(data);
        measurement_record r;
        if (!measured || read_measurement_record(r, ent) != RTNORM)
            return true;
        if (!(is_type(r.type_code, L"W") || is_type(r.type_code, L"LPP")) || !same_text(r.list_name, old_name))
            return true;
        std::wstring from, to;
        if (key_with_list(ent, nullptr, from) == 0 && key_with_list(ent, &new_name, to) == 0 &&
            !same_text(from, to))
            moves.emplace(from, to);
        return true;
    });
    return moves;
}

} // namespace

void set_standard_notes_source(standard_notes_source source)
{
    // Null restores the catalogue source.
    g_standard = source ? source : &catalogue_notes;
}

int open_notes_dictionary(ads_name out)
{
    ads_name_clear(out);
    ads_name nod;
    if (acdbNamedObjDict(nod) != RTNORM)
        return -1;
    // An existing dictionary gives 0; only when none is found is one added, giving 1.
    if (resbuf* found = acdbDictSearch(nod, kNotesDictionaryName, 0)) {
        const resbuf* n = find_dxf_group(found, -1);
        bool ok = n != nullptr;
        if (ok)
            ads_name_set(n->resval.rlname, out);
        acutRelRb(found);
        return ok ? 0 : -1;
    }
    return add_dictionary(nod, kNotesDictionaryName, out, 0) == RTNORM ? 1 : -1;
}

int note_key_of_measurement(const ads_name reference, std::wstring& key)
{
    return key_with_list(reference, nullptr, key);
}

int note_key_in_list(const ads_name reference, const std::wstring& list, std::wstring& key)
{
    return key_with_list(reference, &list, key);
}

object_node* standard_notes_of_measurement(const ads_name reference)
{
    measurement_record r;
    if (!reference || ads_name_nil(reference) || read_measurement_record(r, reference) != RTNORM)
        return nullptr;
    return g_standard(r.type_code);
}

object_node* read_measurement_notes(const ads_name dictionary, const ads_name reference, bool with_standard)
{
    // Without the dialog library's add_obj, no nodes can be made, so nothing is returned.
    if (!names_given(dictionary, reference) || !dialog().add_obj)
        return nullptr;
    std::wstring key;
    if (note_key_of_measurement(reference, key) != 0)
        return nullptr;
    // The standard notes are fetched before the entry is looked up, so a measurement with no entry
    // still gets them.
    object_node* standard = with_standard ? standard_notes_of_measurement(reference) : nullptr;
    ads_name entry;
    if (!entry_of(dictionary, key, entry))
        return standard;
    xrecord_handle h;
    h.read(entry);
    object_node* head = nullptr;
    std::uint32_t kind = 0;
    int flags = -1;
    std::wstring texts[5];
    // Groups 300 to 304 collect in texts, and a 304 closes one parameter. The 91 before it gives
    // the flags, or -1 when there is none, as for entries written from records.
    for (const resbuf* rb = h.chain(); rb; rb = rb->rbnext) {
        if (rb->restype == 91) {
            flags = static_cast<std::int16_t>(rb->resval.rint);
            continue;
        }
        if (rb->restype < 300 || rb->restype > 304)
            continue;
        texts[rb->restype - 300] = rb->resval.rstring ? rb->resval.rstring : L"";
        if (rb->restype != 304)
            continue;
        // next is saved before del_obj, since the node may be freed; del_obj returns the list's
        // new head.
        for (object_node* s = standard; s;) {
            object_node* next = s->next;
            if (same_text(text(s->name), texts[0]))
                standard = dialog().del_obj(s);
            s = next;
        }
        const std::string b[5] = {to_boundary(texts[0]), to_boundary(texts[1]), to_boundary(texts[2]),
                                  to_boundary(texts[3]), to_boundary(texts[4])};
        head = dialog().add_obj(head, static_cast<int>(++kind), b[0].c_str(), b[1].c_str(), b[2].c_str(),
                                b[3].c_str(), b[4].c_str(), nullptr, flags, nullptr);
        // Flags and texts are reset so the next parameter inherits nothing from this one.
        flags = -1;
        for (std::wstring& t : texts)
            t.clear();
    }
    if (!head)
        return standard;
    if (standard) {
        object_node* tail = head;
        while (tail->next)
            tail = tail->next;
        tail->next = standard;
        standard->previous = tail;
        // The standard notes are renumbered after the stored ones. Two stored parameters and two
        // remaining standard ones give kinds 1, 2, 3, 4.
        for (object_node* s = standard; s; s = s->next)
            s->kind = ++kind;
    }
    return head;
}

namespace {

// The note entry of the reference: removed when there is nothing to write,
// otherwise replaced by the data `build` makes (setting `built` false when
// it could not make all of it). The codes of write_measurement_notes.
int write_note_entry(const ads_name dictionary, const ads_name reference, bool nothing,
                     const std::function<resbuf*(bool& built)>& build)
{
    if (!names_given(dictionary, reference))
        return -1;
    std::wstring key;
    if (note_key_of_measurement(reference, key) != 0)
        return -2;
    // Removing an entry deletes its object as well, and the result is 1 whether or not there was
    // an entry.
    if (nothing) {
        ads_name old;
        if (entry_of(dictionary, key, old)) {
            acdbDictRemove(dictionary, key.c_str());
            acdbEntDel(old);
        }
        return 1;
    }
    bool built = false;
    resbuf* data = build(built);
    // When the build is incomplete, replace_entry is not attempted and the old note stays.
    bool ok = built && replace_entry(dictionary, key, data);
    acutRelRb(data);
    if (ok)
        return 0;
    host_message_box(adsw_acadMainWnd(), tr(L"Nie można dodać notatki").c_str(), L"Kantemor", KAN_MB_OK);
    return -3;
}

} // namespace

int write_measurement_notes(const ads_name dictionary, const ads_name reference, const object_node* notes)
{
    // A null list asks for the entry to be removed.
    return write_note_entry(dictionary, reference, !notes, [&](bool& built) { return note_data(notes, built); });
}

int write_record_notes(const ads_name dictionary, const ads_name reference, const object_record* items)
{
    return write_note_entry(dictionary, reference, !items, [&](bool& built) {
        built = true;
        resbuf* data = nullptr;
        resbuf** tail = &data;
        // Building stops at the first item whose groups cannot be made; the false flag then keeps
        // the old entry.
        for (const object_record* r = items; r && built; r = r->next) {
            const std::wstring name = text(r->name), description = text(r->description),
                               formula = text(r->formula), value = text(r->value), unit = text(r->unit);
            *tail = acutBuildList(300, name.c_str(), 301, description.c_str(), 302, formula.c_str(), 303,
                                  value.c_str(), 304, unit.c_str(), 0);
            built = *tail != nullptr;
            while (*tail)
                tail = &(*tail)->rbnext;
        }
        return data;
    });
}

bool has_measurement_notes(const ads_name dictionary, const ads_name reference)
{
    if (!names_given(dictionary, reference))
        return false;
    std::wstring key;
    ads_name entry;
    return note_key_of_measurement(reference, key) == 0 && entry_of(dictionary, key, entry);
}

int read_note_flags(const ads_name dictionary, const ads_name selection, int& tick)
{
    tick = -1;
    ads_name first;
    // Only the first entity of the selection set is consulted, and every path returns 0.
    if (!names_given(dictionary, selection) || acedSSName(selection, 0, first) != RTNORM)
        return 0;
    std::wstring key;
    ads_name entry;
    if (note_key_of_measurement(first, key) != 0 || !entry_of(dictionary, key, entry))
        return 0;
    xrecord_handle h;
    h.read(entry);
    if (const resbuf* g = find_dxf_group(h.chain(), 90))
        tick = g->resval.rlong;
    return 0;
}

int write_note_flag(const ads_name dictionary, const ads_name reference, int tick)
{
    std::wstring key;
    if (!names_given(dictionary, reference) || note_key_of_measurement(reference, key) != 0)
        return 0;
    ads_name entry;
    // An existing entry is edited on a copy of its chain. Its parameters are kept, and the tick
    // replaces an existing group 90 or is appended at the end.
    if (entry_of(dictionary, key, entry)) {
        xrecord_handle h;
        h.read(entry);
        resbuf* data = h.copy_chain();
        if (resbuf* g = find_dxf_group(data, 90)) {
            g->resval.rlong = tick;
        } else {
            resbuf** tail = &data;
            while (*tail)
                tail = &(*tail)->rbnext;
            *tail = acutBuildList(90, tick, 0);
        }
        if (h.set_chain(data) == RTNORM)
            h.write();
        acutRelRb(data);
        return 0;
    }
    // A new entry holds only the tick; for the reader it has no parameters.
    resbuf* data = acutBuildList(90, tick, 0);
    ads_name made;
    int rc = data ? create_xrecord(data, made) : RTERROR;
    acutRelRb(data);
    if (rc != RTNORM)
        return -1;
    if (acdbDictAdd(dictionary, key.c_str(), made) != RTNORM) {
        acdbEntDel(made);
        return -1;
    }
    return 0;
}

bool is_shared_note(const ads_name dictionary, const ads_name reference)
{
    std::wstring key;
    measurement_record mine;
    if (!names_given(dictionary, reference) || note_key_of_measurement(reference, key) != 0 ||
        read_measurement_record(mine, reference) != RTNORM ||
        !(is_type(mine.type_code, L"W") || is_type(mine.type_code, L"LPP")))
        return false;
    bool shared = false;
    // The measurement itself is skipped. The walk returns false as soon as another
    // measurement-layer insert yields the same key, leaving shared true.
    for_each_insert([&](const ads_name ent) {
        if (ads_name_equal(ent, reference))
            return true;
        resbuf* data = acdbEntGet(ent);
        bool measured = data && is_on_measurement_layer(data);
        acutRelRb(data);
        std::wstring other;
        shared = measured && note_key_of_measurement(ent, other) == 0 && same_text(other, key);
        return !shared;
    });
    return shared;
}

bool move_list_notes_possible(const std::wstring& old_name, const std::wstring& new_name)
{
    ads_name dictionary;
    // Without a notes dictionary there is nothing to move, so nothing can collide.
    if (open_notes_dictionary(dictionary) < 0)
        return true;
    const auto moves = list_note_moves(old_name, new_name);
    for (const auto& m : moves) {
        ads_name entry;
        if (!entry_of(dictionary, m.first, entry))
            continue;
        // A move is refused only when its source entry exists and the target key is already taken.
        if (entry_of(dictionary, m.second, entry))
            return false;
    }
    return true;
}

bool move_list_notes(const std::wstring& old_name, const std::wstring& new_name)
{
    if (!move_list_notes_possible(old_name, new_name))
        return false;
    ads_name dictionary;
    if (open_notes_dictionary(dictionary) < 0)
        return true;
    bool ok = true;
    // The moves are computed again. For each one, the chain is copied into a new xrecord under the
    // new key before the old entry is removed and deleted. A failed move keeps its old entry,
    // marks the result false and goes on with the others.
    for (const auto& m : list_note_moves(old_name, new_name)) {
        ads_name old;
        if (!entry_of(dictionary, m.first, old))
            continue;
        xrecord_handle h;
        h.read(old);
        ads_name made;
        if (create_xrecord(h.chain(), made) != RTNORM) {
            ok = false;
            continue;
        }
        if (acdbDictAdd(dictionary, m.second.c_str(), made) != RTNORM) {
            acdbEntDel(made);
            ok = false;
            continue;
        }
        acdbDictRemove(dictionary, m.first.c_str());
        acdbEntDel(old);
    }
    return ok;
}

} // namespace kanplug
