/*
 * Keeps each measurement's note, a list of parameters with an optional tick word, as an xrecord in
 * a dictionary of the drawing, under a note key worked out from the measurement. Counts (W) and
 * typed lengths (LPP) key by type, name, description and list, so twins of the same texts share
 * one entry; other types key by their handle. Reading turns entries into dialog nodes, with the
 * standard parameters after the stored ones; writing goes through write_entry_of_key, which
 * changes an entry in place, and not at all when nothing differs. note_key_index and
 * note_key_holders tally in memory which measurements hold which keys, so renames and list moves
 * can be refused before they would merge notes. plan_note_moves works from the records as they
 * stand, so it runs before new texts are stored, and carry_out_note_moves runs after.
 */
#include "lists/notes.h"

#include "spine/dialog_library.h"
#include "model/drawing.h"
#include "model/layers.h"
#include "lists/lists.h"
#include "model/measurement.h"

#include "kandlg/layer_names.h"
#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace kanplug {

namespace {

// Texts and keys compare by the layer-name rule rather than character for character, and every
// type and key test below goes through here.
bool same_text(const std::wstring& a, const std::wstring& b)
{
    return kan_layers::layer_names_equal(std::wstring_view(a), std::wstring_view(b));
}

bool is_type(const std::wstring& code, const wchar_t* wanted) { return same_text(code, wanted); }

// The default source of standard parameters; set_standard_notes_source can put another in its
// place.
object_node* catalogue_notes(const std::wstring& type_code) { return standard_notes_of_type(type_code); }
standard_notes_source g_standard = &catalogue_notes;

// Keys of counts and typed lengths hold no handle, so every twin gets the same one. Example: a
// count named "A" with description "B" in list "L1" gives "pmr_ntk-A-B-L1"; any other type with
// handle "1F" gives "pmr_ntk1F".
std::wstring key_of(const std::wstring& handle, const measurement_record& r, const std::wstring& list)
{
    if (is_type(r.type_code, L"W"))
        return L"pmr_ntk-" + r.name + L"-" + r.description + L"-" + list;
    if (is_type(r.type_code, L"LPP"))
        return L"pmr_ntk-LPP-" + r.name + L"-" + r.description + L"-" + list;
    return L"pmr_ntk" + handle;
}

// 0 with the key set; -3 without a handle; -4 when the key is longer than kNoteKeyMax. key is
// cleared first, so it is empty on any failure. A handle is needed even for the types whose key
// does not use it.
int key_of_record(const std::wstring& handle, const measurement_record& r, const std::wstring& list,
                  std::wstring& key)
{
    key.clear();
    if (handle.empty())
        return -3;
    std::wstring k = key_of(handle, r, list);
    if (k.size() > kNoteKeyMax)
        return -4;
    key = std::move(k);
    return 0;
}

// The handle comes from group 5 of the entity and the texts from its measurement record; the given
// name, description and list take the place of the stored ones, which lets a key be computed for
// texts not yet stored. -1 when the reference is missing or cannot be read.
int key_with_texts(const ads_name reference, const std::wstring* list, const std::wstring* name,
                   const std::wstring* description, std::wstring& key)
{
    key.clear();
    if (!reference || ads_name_nil(reference))
        return -1;
    resbuf* data = acdbEntGet(reference);
    if (!data)
        return -1;
    const resbuf* h = find_dxf_group(data, 5);
    std::wstring handle = h && h->resval.rstring ? h->resval.rstring : L"";
    acutRelRb(data);
    if (handle.empty())
        return -3;
    measurement_record r;
    if (read_measurement_record(r, reference) != RTNORM)
        return -1;
    if (name)
        r.name = *name;
    if (description)
        r.description = *description;
    return key_of_record(handle, r, list ? *list : r.list_name, key);
}

int key_with_list(const ads_name reference, const std::wstring* list, std::wstring& key)
{
    return key_with_texts(reference, list, nullptr, nullptr, key);
}

// Both names must be present and not nil.
bool names_given(const ads_name a, const ads_name b)
{
    return a && b && !ads_name_nil(a) && !ads_name_nil(b);
}

// The entry's object under the key; false when there is none.
bool entry_of(const ads_name dictionary, const std::wstring& key, ads_name out)
{
    return find_dictionary_entry(dictionary, key.c_str(), out);
}

// Puts a new entry under the key in place of the one there: the new
// object exists before the old one leaves, and the old one comes back when
// the new one cannot be added.
bool replace_entry(const ads_name dictionary, const std::wstring& key, const resbuf* data)
{
    // The new xrecord is made before anything is removed, so a failure here leaves the old entry
    // untouched.
    ads_name made;
    if (create_xrecord(data, made) != RTNORM)
        return false;
    ads_name old = {0, 0};
    bool had = entry_of(dictionary, key, old);
    if (had)
        acdbDictRemove(dictionary, key.c_str());
    if (acdbDictAdd(dictionary, key.c_str(), made) != RTNORM) {
        acdbEntDel(made);
        if (had)
            acdbDictAdd(dictionary, key.c_str(), old);
        return false;
    }
    if (had)
        acdbEntDel(old);
    return true;
}

// A null text from the dialog library counts as empty.
std::wstring text(const char* boundary) { return boundary ? from_boundary(boundary) : std::wstring(); }

enum class entry_copy { none, made, failed };

// A copy of the entry under from, added under to; old is the entry copied,
// for the caller to remove once nothing needs it. none: there is no entry
// under from.
entry_copy copy_entry(const ads_name dictionary, const std::wstring& from, const std::wstring& to, ads_name old)
{
    if (!entry_of(dictionary, from, old))
        return entry_copy::none;
    // The old chain is copied as it is, and the old entry stays under from until the caller
    // removes it.
    xrecord_handle h;
    h.read(old);
    ads_name made;
    if (create_xrecord(h.chain(), made) != RTNORM)
        return entry_copy::failed;
    // The copy made here is erased again when it cannot be added, so no xrecord is left outside
    // the dictionary.
    if (acdbDictAdd(dictionary, to.c_str(), made) != RTNORM) {
        acdbEntDel(made);
        return entry_copy::failed;
    }
    return entry_copy::made;
}

// Every count and typed length of the list, with its key there and its key
// in the other list. `unkeyed` is set when one of them would get a key
// too long to be stored in the other list.
std::map<std::wstring, std::wstring> list_note_moves(const std::wstring& old_name, const std::wstring& new_name,
                                                     bool* unkeyed = nullptr)
{
    std::map<std::wstring, std::wstring> moves;
    if (unkeyed)
        *unkeyed = false;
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
        // to_rc is worked out first so that `unkeyed` is reported even when the old key cannot be
        // formed.
        const int to_rc = key_with_list(ent, &new_name, to);
        if (to_rc == -4 && unkeyed)
            *unkeyed = true;
        // Pairs are kept only when both keys form and differ. Twins share their from key, and
        // emplace keeps the first pair, so two counts N/D of list "A" give one move out of
        // "pmr_ntk-N-D-A".
        if (key_with_list(ent, nullptr, from) == 0 && to_rc == 0 && !same_text(from, to))
            moves.emplace(from, to);
        return true;
    });
    return moves;
}

} // namespace

void set_standard_notes_source(standard_notes_source source)
{
    // A null source brings back the catalogue.
    g_standard = source ? source : &catalogue_notes;
}

bool find_notes_dictionary(ads_name out)
{
    // out is cleared first, so it is empty whenever false comes back.
    ads_name_clear(out);
    ads_name nod;
    return acdbNamedObjDict(nod) == RTNORM && find_dictionary_entry(nod, kNotesDictionaryName, out);
}

// 0 when the dictionary was found, 1 when it was made, -1 otherwise; callers treat anything below
// zero as failure.
int open_notes_dictionary(ads_name out)
{
    if (find_notes_dictionary(out))
        return 0;
    ads_name nod;
    if (acdbNamedObjDict(nod) != RTNORM)
        return -1;
    // A key without an object name is not a dictionary that can be used.
    if (resbuf* found = acdbDictSearch(nod, kNotesDictionaryName, 0)) {
        acutRelRb(found);
        return -1;
    }
    return add_dictionary(nod, kNotesDictionaryName, out, 0) == RTNORM ? 1 : -1;
}

// The key under the list the measurement's record names.
int note_key_of_measurement(const ads_name reference, std::wstring& key)
{
    return key_with_list(reference, nullptr, key);
}

int note_key_renamed(const ads_name reference, const std::wstring& name, const std::wstring& description,
                     std::wstring& key)
{
    return key_with_texts(reference, nullptr, &name, &description, key);
}

int note_key_in_list(const ads_name reference, const std::wstring& list, std::wstring& key)
{
    return key_with_list(reference, &list, key);
}

// Standard parameters depend on the type code alone; null for a nil reference or an unreadable
// record.
object_node* standard_notes_of_measurement(const ads_name reference)
{
    measurement_record r;
    if (!reference || ads_name_nil(reference) || read_measurement_record(r, reference) != RTNORM)
        return nullptr;
    return g_standard(r.type_code);
}

namespace {

// What an entry holds besides its parameters is the tick word (group 90).
struct stored_entry {
    std::vector<note_parameter> parameters;
    const resbuf* tick = nullptr;
};

// Each parameter is a run of groups 300 to 304 closed by 304; a 91 before the run gives its flags,
// and the first 90 is the tick word. Example: 91(3), 300..304, 300..304, 90 gives two parameters,
// the first with flags 3, the second with default flags, and the tick at the 90. Groups after the
// last 304 make no parameter.
stored_entry parse_entry(const resbuf* chain)
{
    stored_entry e;
    note_parameter pending;
    for (const resbuf* rb = chain; rb; rb = rb->rbnext) {
        if (rb->restype == 90 && !e.tick)
            e.tick = rb;
        if (rb->restype == 91)
            pending.flags = static_cast<std::int16_t>(rb->resval.rint);
        if (rb->restype < 300 || rb->restype > 304)
            continue;
        pending.texts[rb->restype - 300] = rb->resval.rstring ? rb->resval.rstring : L"";
        if (rb->restype == 304) {
            e.parameters.push_back(pending);
            pending = note_parameter();
        }
    }
    return e;
}

// The parameters under the key, the standard ones (a list to take over, or
// null) after those the entry does not name.
object_node* read_notes_of_key(const ads_name dictionary, const std::wstring& key, object_node* standard)
{
    ads_name entry;
    if (!entry_of(dictionary, key, entry))
        return standard;
    xrecord_handle h;
    h.read(entry);
    object_node* head = nullptr;
    std::uint32_t kind = 0;
    for (const note_parameter& p : parse_entry(h.chain()).parameters) {
        // A standard parameter of the same name as a stored one is dropped, since the stored one
        // takes its place; del_obj gives back the new head of the standard list.
        for (object_node* s = standard; s;) {
            object_node* next = s->next;
            if (same_text(text(s->name), p.texts[0]))
                standard = dialog().del_obj(s);
            s = next;
        }
        const std::string b[5] = {to_boundary(p.texts[0]), to_boundary(p.texts[1]), to_boundary(p.texts[2]),
                                  to_boundary(p.texts[3]), to_boundary(p.texts[4])};
        // Stored parameters get kinds 1, 2, … in stored order. Writing uses the kind to find the
        // stored parameter a node came from (parameter_of_kind).
        head = dialog().add_obj(head, static_cast<int>(++kind), b[0].c_str(), b[1].c_str(), b[2].c_str(),
                                b[3].c_str(), b[4].c_str(), nullptr, p.flags, nullptr);
    }
    // With no stored parameters, for example an entry holding only its tick word, the standard
    // list comes back unchanged.
    if (!head)
        return standard;
    // Standard nodes are spliced after the stored ones and numbered on, so their kinds lie past
    // the stored count and writing finds no stored parameter for them.
    if (standard) {
        object_node* tail = head;
        while (tail->next)
            tail = tail->next;
        tail->next = standard;
        standard->previous = tail;
        for (object_node* s = standard; s; s = s->next)
            s->kind = ++kind;
    }
    return head;
}

} // namespace

object_node* read_measurement_notes(const ads_name dictionary, const ads_name reference, bool with_standard)
{
    // Nothing can be built without the library's add_obj.
    if (!names_given(dictionary, reference) || !dialog().add_obj)
        return nullptr;
    std::wstring key;
    if (note_key_of_measurement(reference, key) != 0)
        return nullptr;
    object_node* standard = with_standard ? standard_notes_of_measurement(reference) : nullptr;
    return read_notes_of_key(dictionary, key, standard);
}

int note_key_of_record(const std::wstring& handle, const measurement_record& record, std::wstring& key)
{
    return key_of_record(handle, record, record.list_name, key);
}

object_node* read_notes_under_key(const ads_name dictionary, const std::wstring& key)
{
    if (!dictionary || ads_name_nil(dictionary) || !dialog().add_obj)
        return nullptr;
    return read_notes_of_key(dictionary, key, nullptr);
}

namespace {

// The key a count or typed length of the name and description gets in the
// active list; empty for the other types, whose key is their handle.
std::wstring shared_key(const std::wstring& type_code, const std::wstring& name, const std::wstring& description)
{
    if (!(is_type(type_code, L"W") || is_type(type_code, L"LPP")))
        return std::wstring();
    measurement_record r;
    r.type_code = type_code;
    r.name = name;
    r.description = description;
    return key_of(L"", r, active_list());
}

} // namespace

// Types with handle keys give an empty shared key, so they always fit.
bool note_key_fits(const std::wstring& type_code, const std::wstring& name, const std::wstring& description)
{
    return shared_key(type_code, name, description).size() <= kNoteKeyMax;
}

note_key_owner new_note_key_owner(const std::wstring& type_code, const std::wstring& name,
                                  const std::wstring& description)
{
    // The list is the active one at the time of the call.
    return note_key_owner{type_code, name, description, active_list()};
}

namespace {

bool is_shared_type(const std::wstring& code) { return is_type(code, L"W") || is_type(code, L"LPP"); }

std::wstring folded(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    // Each character is folded separately, so the folded text has the length of the original.
    for (wchar_t ch : text)
        out += static_cast<wchar_t>(kan_layers::fold_layer_letter(static_cast<char32_t>(ch)));
    return out;
}

// The dictionary compares keys ignoring case, as twins' texts are compared.
std::wstring folded_key(const note_key_owner& o)
{
    measurement_record r;
    r.type_code = o.type_code;
    r.name = o.name;
    r.description = o.description;
    return folded(key_of(L"", r, o.list));
}

std::wstring folded_identity(const note_key_owner& o)
{
    // a count and a typed length are told apart by their type alone
    const std::wstring type = is_type(o.type_code, L"W") ? L"W" : L"LPP";
    // The fields are kept apart by NUL, so texts that make one key can still be told apart.
    // Example: name "a-b" with description "c" and name "a" with description "b-c" in list L both
    // give the key "pmr_ntk-a-b-c-L", but differ here; that is the collision other_owner finds.
    return type + L'\0' + folded(o.name) + L'\0' + folded(o.description) + L'\0' + folded(o.list);
}

} // namespace

bool is_shared_note_type(const std::wstring& type_code) { return is_shared_type(type_code); }

// Two handle-keyed owners never meet by their texts; a shared owner and a handle-keyed one never
// share a key.
bool same_note_key_owner(const note_key_owner& a, const note_key_owner& b)
{
    if (!is_shared_type(a.type_code) && !is_shared_type(b.type_code))
        return true;
    return is_shared_type(a.type_code) && is_shared_type(b.type_code) && folded_identity(a) == folded_identity(b);
}

note_key_index note_key_index::of_drawing()
{
    note_key_index index;
    // Every insert on a measurement layer with a readable record is added; add keeps only counts
    // and typed lengths.
    for_each_insert([&](const ads_name ent) {
        resbuf* data = acdbEntGet(ent);
        const bool measured = data && is_on_measurement_layer(data);
        acutRelRb(data);
        measurement_record r;
        if (measured && read_measurement_record(r, ent) == RTNORM)
            index.add({ent[0], ent[1]}, r);
        return true;
    });
    return index;
}

void note_key_index::add(const reference& r, const measurement_record& m)
{
    add(r, note_key_owner{m.type_code, m.name, m.description, m.list_name});
}

void note_key_index::add(const reference& r, const note_key_owner& owner)
{
    // Handle-keyed measurements cannot collide by their texts and are not tracked.
    if (!is_shared_type(owner.type_code))
        return;
    // A reference added again first leaves its old place, so each reference counts once.
    remove(r);
    placed p{folded_key(owner), folded_identity(owner)};
    held& h = by_key_[p.key][p.identity];
    // by_key_ maps folded key to identity to count; the owner recorded is that of the first
    // reference of the identity.
    if (h.count++ == 0)
        h.owner = owner;
    of_reference_.emplace(r, std::move(p));
}

// False for a reference the index does not hold. Empty levels are erased, so a key stays in
// by_key_ only while some reference holds it. was receives the owner recorded for the identity,
// whose texts fold the same as the reference's own.
bool note_key_index::remove(const reference& r, note_key_owner* was)
{
    const auto found = of_reference_.find(r);
    if (found == of_reference_.end())
        return false;
    auto key = by_key_.find(found->second.key);
    auto identity = key->second.find(found->second.identity);
    if (was)
        *was = identity->second.owner;
    if (--identity->second.count == 0)
        key->second.erase(identity);
    if (key->second.empty())
        by_key_.erase(key);
    of_reference_.erase(found);
    return true;
}

// Twins of the same identity are no collision; any other identity under the same folded key is,
// and the first one in map order is given back.
std::optional<note_key_owner> note_key_index::other_owner(const note_key_owner& owner) const
{
    if (!is_shared_type(owner.type_code))
        return std::nullopt;
    const auto key = by_key_.find(folded_key(owner));
    if (key == by_key_.end())
        return std::nullopt;
    const std::wstring identity = folded_identity(owner);
    for (const auto& h : key->second)
        if (h.first != identity)
            return h.second.owner;
    return std::nullopt;
}

std::vector<note_key_index::reference> note_key_index::references_in_list(const std::wstring& list) const
{
    std::vector<reference> out;
    const std::wstring wanted = folded(list);
    for (const auto& r : of_reference_) {
        const std::wstring& identity = r.second.identity;
        // The identity ends with the folded list after its last NUL, so only that part is
        // compared.
        if (identity.compare(identity.rfind(L'\0') + 1, std::wstring::npos, wanted) == 0)
            out.push_back(r.first);
    }
    return out;
}

std::wstring note_key_owner_words(const note_key_owner& owner)
{
    // Words for the messages that name the other owner; an empty list gets its own wording.
    return L"\"" + owner.name + L"\" / \"" + owner.description + L"\" (" +
           (owner.list.empty() ? tr(L"bez listy") : fill_text(tr(L"lista \"%ls\""), {owner.list})) + L")";
}

// For an object about to be made, so only the texts are known: the standard list comes back
// unchanged when the type has no shared key, the key is too long, or the drawing has no notes
// dictionary. The dictionary is only looked up, never made.
object_node* shared_notes_offer(const std::wstring& type_code, const std::wstring& name,
                                const std::wstring& description, object_node* standard)
{
    const std::wstring key = shared_key(type_code, name, description);
    ads_name dictionary;
    if (key.empty() || !dialog().add_obj || key.size() > kNoteKeyMax || !find_notes_dictionary(dictionary))
        return standard;
    return read_notes_of_key(dictionary, key, standard);
}

namespace {

// A text that comes back from the dialogs as the code-page form of the
// stored one was not touched: the stored text stays, with the characters
// the code page cannot hold.
std::wstring kept_text(const char* boundary, const std::wstring* stored)
{
    // A null text counts as empty before the comparison.
    const std::string given = boundary ? boundary : "";
    if (stored && to_boundary(*stored) == given)
        return *stored;
    return text(boundary);
}

// The parameter's run; group 91 only when it has flags, so that a
// parameter stored without them stays so.
bool append_parameter(resbuf**& tail, int flags, const std::wstring (&texts)[5])
{
    if (flags != -1) {
        *tail = acutBuildList(91, static_cast<int>(static_cast<std::int16_t>(flags)), 0);
        if (!*tail)
            return false;
        tail = &(*tail)->rbnext;
    }
    *tail = acutBuildList(300, texts[0].c_str(), 301, texts[1].c_str(), 302, texts[2].c_str(), 303,
                          texts[3].c_str(), 304, texts[4].c_str(), 0);
    if (!*tail)
        return false;
    while (*tail)
        tail = &(*tail)->rbnext;
    return true;
}

// After the first failure nothing more is appended and built stays false; the partial chain is
// still returned so it can be freed.
resbuf* parameters_data(const std::vector<note_parameter>& parameters, bool& built)
{
    built = true;
    resbuf* data = nullptr;
    resbuf** tail = &data;
    for (const note_parameter& p : parameters)
        if (built)
            built = append_parameter(tail, p.flags, p.texts);
    return data;
}

// The parameter texts of a dialog's node or item against the stored
// parameter of its place (kind 1 is the first; none for a new one).
template <class Node>
void parameter_texts(const Node& n, const note_parameter* stored, std::wstring (&out)[5])
{
    // The five texts in the order of groups 300 to 304: name, description, formula, value, unit.
    const char* given[5] = {n.name, n.description, n.formula, n.value, n.unit};
    for (int i = 0; i < 5; ++i)
        out[i] = kept_text(given[i], stored ? &stored->texts[i] : nullptr);
}

const note_parameter* parameter_of_kind(const stored_entry& e, std::int64_t kind)
{
    // Kinds count from 1. Example: with two stored parameters, kind 2 gives the second and kind 0
    // or 3 gives null.
    return kind >= 1 && static_cast<std::size_t>(kind) <= e.parameters.size() ? &e.parameters[kind - 1] : nullptr;
}

void say_note_failed()
{
    host_message_box(adsw_acadMainWnd(), tr(L"Nie można dodać notatki").c_str(), L"Kantemor", KAN_MB_OK);
}

// The note entry of the reference: removed when there is nothing to write
// (but for its tick word when keep_tick is set), otherwise given the data
// `build` makes from what is stored (setting `built` false when it could
// not make all of it), followed by the stored tick word. An entry that
// exists is changed in place, and not at all when nothing differs. The
// codes of write_measurement_notes.
using entry_builder = std::function<resbuf*(const stored_entry& stored, bool& built)>;

// Declared here because write_note_entry calls it.
int write_entry_of_key(const ads_name dictionary, const std::wstring& key, bool nothing, bool keep_tick,
                       const entry_builder& build);

// -1 without names, -2 without a key, otherwise the codes of write_entry_of_key.
int write_note_entry(const ads_name dictionary, const ads_name reference, bool nothing, bool keep_tick,
                     const entry_builder& build)
{
    if (!names_given(dictionary, reference))
        return -1;
    std::wstring key;
    const int key_rc = note_key_of_measurement(reference, key);
    if (key_rc != 0) {
        // Parameters that cannot be keyed would be lost without a word.
        if (key_rc == -4 && !nothing)
            say_note_failed();
        return -2;
    }
    return write_entry_of_key(dictionary, key, nothing, keep_tick, build);
}

int write_entry_of_key(const ads_name dictionary, const std::wstring& key, bool nothing, bool keep_tick,
                       const entry_builder& build)
{
    ads_name old = {0, 0};
    xrecord_handle h;
    // Without an entry the handle holds no chain, so stored is empty and has no tick.
    const bool had = entry_of(dictionary, key, old);
    if (had)
        h.read(old);
    const stored_entry stored = parse_entry(h.chain());
    resbuf* data = nullptr;
    bool built = true;
    if (!nothing)
        data = build(stored, built);
    // The stored tick word is copied after the new parameters while h still holds the chain it
    // points into. It is dropped when the entry is removed without keep_tick, or when the build
    // failed.
    if (built && stored.tick && (!nothing || keep_tick)) {
        resbuf** tail = &data;
        while (*tail)
            tail = &(*tail)->rbnext;
        *tail = acutBuildList(90, static_cast<int>(stored.tick->resval.rlong), 0);
        built = *tail != nullptr;
    }
    // Only when there is nothing to write and no tick to keep. Example: nothing with keep_tick and
    // a stored tick of 1 leaves data holding only that 90, so the entry is rewritten to just its
    // tick word and 1 is still returned.
    if (nothing && !data) {
        if (had) {
            acdbDictRemove(dictionary, key.c_str());
            acdbEntDel(old);
        }
        return 1;
    }
    bool ok = built;
    // An identical chain is not written, so an unchanged note leaves the drawing unchanged.
    if (ok && had && same_chain(h.chain(), data))
        ok = true;
    else if (ok && had && data)
        ok = h.set_chain(data) == RTNORM && h.write() == RTNORM;
    else if (ok)
        ok = replace_entry(dictionary, key, data);
    // data is freed whether or not it was stored.
    acutRelRb(data);
    if (ok)
        return nothing ? 1 : 0;
    say_note_failed();
    return -3;
}

} // namespace

int write_measurement_notes(const ads_name dictionary, const ads_name reference, const object_node* notes)
{
    // A null list removes the whole entry, tick word included.
    return write_note_entry(dictionary, reference, !notes, false, [&](const stored_entry& stored, bool& built) {
        built = true;
        resbuf* data = nullptr;
        resbuf** tail = &data;
        for (const object_node* n = notes; n && built; n = n->next) {
            // Nodes of kind -1 are skipped and stored nothing.
            if (n->kind == static_cast<std::uint32_t>(-1))
                continue;
            std::wstring texts[5];
            parameter_texts(*n, parameter_of_kind(stored, n->kind), texts);
            built = append_parameter(tail, n->flags, texts);
        }
        return data;
    });
}

int write_record_notes(const ads_name dictionary, const ads_name reference, const object_record* items)
{
    // Unlike write_measurement_notes, an empty list keeps the tick word.
    return write_note_entry(dictionary, reference, !items, true, [&](const stored_entry& stored, bool& built) {
        built = true;
        resbuf* data = nullptr;
        resbuf** tail = &data;
        for (const object_record* r = items; r && built; r = r->next) {
            // A child read from the note keeps its kind in the first word
            // of its entities; one the dialog made has none, and no flags.
            const note_parameter* own = parameter_of_kind(stored, r->entities[0]);
            std::wstring texts[5];
            parameter_texts(*r, own, texts);
            // A child the dialog made has kind 0, finds no stored parameter and is stored without
            // group 91.
            built = append_parameter(tail, r->entities[0] > 0 ? r->flags : -1, texts);
        }
        return data;
    });
}

int store_measurement_note(const ads_name reference, const object_node* notes)
{
    ads_name dictionary;
    if (open_notes_dictionary(dictionary) < 0) {
        // With nothing to store, a dictionary that cannot be had is no failure.
        if (!notes)
            return 0;
        say_note_failed();
        return -1;
    }
    measurement_record m;
    const bool shared = read_measurement_record(m, reference) == RTNORM &&
                        (is_type(m.type_code, L"W") || is_type(m.type_code, L"LPP"));
    // Handle-keyed measurements own their entry alone, so the dialog's list replaces it.
    if (!shared) {
        const int rc = write_measurement_notes(dictionary, reference, notes);
        return rc == 0 || rc == 1 ? 0 : -1;
    }
    // The entry belongs to the measurement's twins too: what the dialog
    // gave is merged into it. A stored parameter keeps its flags, and its
    // texts unless the dialog gave a formula or value of its own for it;
    // parameters of other names are added after the stored ones.
    const int rc = write_note_entry(dictionary, reference, false, true, [&](const stored_entry& stored, bool& built) {
        std::vector<note_parameter> merged = stored.parameters;
        const std::size_t kept = merged.size();
        for (const object_node* n = notes; n; n = n->next) {
            if (n->kind == static_cast<std::uint32_t>(-1))
                continue;
            note_parameter* same = nullptr;
            // Only parameters stored before the merge are searched, so two new nodes of the same
            // name are both appended. A name matches by text or by its code-page form.
            for (std::size_t i = 0; i < kept && !same; ++i)
                if (same_text(merged[i].texts[0], text(n->name)) || to_boundary(merged[i].texts[0]) == (n->name ? n->name : ""))
                    same = &merged[i];
            note_parameter given;
            given.flags = n->flags;
            parameter_texts(*n, same, given.texts);
            if (!same) {
                merged.push_back(given);
                continue;
            }
            // Example: stored "h" with formula "2*3"; the dialog gives "h" with empty formula and
            // value, and the stored texts stay. With a value "5", all five texts become the
            // dialog's, and the stored flags stay in either case.
            const bool bare = given.texts[2].empty() && given.texts[3].empty();
            if (!bare)
                for (int i = 0; i < 5; ++i)
                    same->texts[i] = given.texts[i];
        }
        return parameters_data(merged, built);
    });
    return rc == 0 || rc == 1 ? 0 : -1;
}

std::vector<note_parameter> read_note_parameters(const ads_name dictionary, const std::wstring& key)
{
    ads_name entry;
    // An empty key, a nil dictionary or a missing entry gives no parameters.
    if (key.empty() || !dictionary || ads_name_nil(dictionary) || !entry_of(dictionary, key, entry))
        return {};
    xrecord_handle h;
    h.read(entry);
    return parse_entry(h.chain()).parameters;
}

int write_note_parameters(const ads_name dictionary, const std::wstring& key,
                          const std::vector<note_parameter>& parameters)
{
    if (key.empty() || !dictionary || ads_name_nil(dictionary))
        return -1;
    // An empty list removes the parameters and keeps only the tick word, if there is one.
    return write_entry_of_key(dictionary, key, parameters.empty(), true,
                              [&](const stored_entry&, bool& built) { return parameters_data(parameters, built); });
}

namespace {

void say_not_renamed(const std::wstring& why)
{
    host_message_box(adsw_acadMainWnd(), why.c_str(), L"Kantemor", KAN_MB_OK);
}

// Whether the references may take the name and description as far as the
// index tells: none would share its note key with measurements of other
// texts. When they may, the index holds them under their new texts; when
// not, the user is told and the index is as it was.
bool take_names_in_index(const std::vector<std::array<std::int64_t, 2>>& references, const std::wstring& name,
                         const std::wstring& description, note_key_index& index)
{
    std::vector<std::pair<note_key_index::reference, note_key_owner>> taken;
    for (const auto& r : references) {
        note_key_owner was;
        // References the index does not hold (handle-keyed ones) take no part.
        if (index.remove(r, &was))
            taken.emplace_back(r, was);
    }
    for (const auto& t : taken) {
        note_key_owner renamed = t.second;
        renamed.name = name;
        renamed.description = description;
        // All taken references are out of the index before any is checked, so they do not collide
        // with one another. On a collision every one is put back as it was.
        if (const auto other = index.other_owner(renamed)) {
            for (const auto& back : taken)
                index.add(back.first, back.second);
            say_not_renamed(fill_text(tr(L"Obiekt o tej nazwie i opisie miałby ten sam klucz notatki co obiekty %ls: "
                                         "obiekty dzieliłyby parametry. Obiekt nie został zmieniony."),
                                      {note_key_owner_words(*other)}));
            return false;
        }
    }
    for (auto& t : taken) {
        t.second.name = name;
        t.second.description = description;
        index.add(t.first, t.second);
    }
    return true;
}

} // namespace

bool plan_note_moves(const std::vector<std::array<std::int64_t, 2>>& references, const std::wstring& name,
                     const std::wstring& description, note_key_index& index, note_moves& moves)
{
    moves.keys.clear();
    ads_name dictionary;
    // Without a dictionary there is no entry to move; only the index check is left.
    if (open_notes_dictionary(dictionary) < 0)
        return take_names_in_index(references, name, description, index);
    for (const auto& r : references) {
        ads_name reference = {r[0], r[1]};
        measurement_record m;
        std::wstring from, to;
        // Only counts and typed lengths move their note; other types keep their handle key.
        if (read_measurement_record(m, reference) != RTNORM ||
            !(is_type(m.type_code, L"W") || is_type(m.type_code, L"LPP")))
            continue;
        // A name and description whose key cannot be formed could keep no
        // note: refused before anything is renamed, as the new-object
        // dialog refuses them.
        if (note_key_renamed(reference, name, description, to) == -4) {
            say_not_renamed(tr(L"Nazwa i opis są razem za długie, by zapisać parametry obiektu: obiekt nie został "
                               "zmieniony."));
            moves.keys.clear();
            return false;
        }
        if (note_key_of_measurement(reference, from) != 0 || to.empty() || same_text(from, to))
            continue;
        ads_name entry;
        // An old key with no entry has nothing to move.
        if (!entry_of(dictionary, from, entry))
            continue;
        // Moving onto a key that already has an entry would merge two notes, so the rename is
        // refused.
        if (entry_of(dictionary, to, entry)) {
            say_not_renamed(tr(L"Obiekt nie może otrzymać tej nazwy i opisu: obiekty o tej nazwie i opisie mają już "
                               "własną notatkę."));
            moves.keys.clear();
            return false;
        }
        // Twins in the selection give the same pair, and it is kept once.
        if (std::find(moves.keys.begin(), moves.keys.end(), std::make_pair(from, to)) == moves.keys.end())
            moves.keys.emplace_back(from, to);
    }
    // moves.keys is cleared on refusal so the caller carries out nothing.
    if (!take_names_in_index(references, name, description, index)) {
        moves.keys.clear();
        return false;
    }
    return true;
}

// true (with a message) only when the object has no parameters of its own and its new key already
// has some, the case plan_note_moves passes over because it finds nothing under the old key. It
// would otherwise show the parameters of the other objects.
bool refuse_parameters_over_note(const ads_name reference, const std::wstring& name,
                                 const std::wstring& description)
{
    ads_name dictionary;
    std::wstring from, to;
    if (!find_notes_dictionary(dictionary) || note_key_of_measurement(reference, from) != 0 ||
        note_key_renamed(reference, name, description, to) != 0 || same_text(from, to) ||
        !read_note_parameters(dictionary, from).empty() || read_note_parameters(dictionary, to).empty())
        return false;
    say_not_renamed(tr(L"Obiekt nie może otrzymać tej nazwy i opisu: obiekty o tej nazwie i opisie mają już "
                       "własną notatkę."));
    return true;
}

namespace {

std::wstring folded_key(const std::wstring& key)
{
    std::wstring folded(key);
    for (wchar_t& c : folded)
        c = static_cast<wchar_t>(kan_layers::fold_layer_letter(static_cast<char32_t>(c)));
    return folded;
}

// Calls visit(reference, key) for every measurement of the drawing with a
// note key, until visit gives false.
template <class Visit>
void for_each_note_key(Visit&& visit)
{
    for_each_insert([&](const ads_name ent) {
        resbuf* data = acdbEntGet(ent);
        const bool measured = data && is_on_measurement_layer(data);
        acutRelRb(data);
        std::wstring key;
        // Non-measurements and measurements without a key are passed over, since the lambda gives
        // true for them.
        return !(measured && note_key_of_measurement(ent, key) == 0) || visit(ent, key);
    });
}

} // namespace

note_key_holders::note_key_holders()
{
    // Every measurement key is counted, handle keys included, under its folded form.
    for_each_note_key([&](const ads_name, const std::wstring& key) {
        ++counts_[folded_key(key)];
        return true;
    });
}

bool note_key_holders::held(const std::wstring& key) const
{
    const auto found = counts_.find(folded_key(key));
    return found != counts_.end() && found->second > 0;
}

// A rename takes one holder from the old key (never below zero) and gives one to the new; an empty
// to only takes one away.
void note_key_holders::moved(const std::wstring& from, const std::wstring& to)
{
    if (same_text(from, to))
        return;
    const auto found = counts_.find(folded_key(from));
    if (found != counts_.end() && found->second > 0)
        --found->second;
    if (!to.empty())
        ++counts_[folded_key(to)];
}

// With holders, each rename must already have gone through moved(), or the old key still counts as
// held and its entry stays.
void carry_out_note_moves(const note_moves& moves, const note_key_holders* holders)
{
    ads_name dictionary;
    if (moves.keys.empty() || open_notes_dictionary(dictionary) < 0)
        return;
    for (const auto& m : moves.keys) {
        ads_name old;
        // When no copy was made, whether there was no entry or it failed, the old entry is left
        // alone.
        if (copy_entry(dictionary, m.first, m.second, old) != entry_copy::made)
            continue;
        // Twins that kept the old name and description keep their note.
        bool still_held = false;
        if (holders)
            still_held = holders->held(m.first);
        else
            for_each_note_key([&](const ads_name, const std::wstring& key) {
                still_held = same_text(key, m.first);
                return !still_held;
            });
        if (!still_held) {
            acdbDictRemove(dictionary, m.first.c_str());
            acdbEntDel(old);
        }
    }
}

bool has_measurement_notes(const ads_name dictionary, const ads_name reference)
{
    if (!names_given(dictionary, reference))
        return false;
    std::wstring key;
    ads_name entry;
    // true even for an entry holding only its tick word.
    return note_key_of_measurement(reference, key) == 0 && entry_of(dictionary, key, entry);
}

// The tick of the first object of the selection; tick is -1 when there is none. 0 is always
// returned.
int read_note_flags(const ads_name dictionary, const ads_name selection, int& tick)
{
    tick = -1;
    ads_name first;
    if (!names_given(dictionary, selection) || acedSSName(selection, 0, first) != RTNORM)
        return 0;
    std::wstring key;
    if (note_key_of_measurement(first, key) != 0)
        return 0;
    return read_note_flags_of_key(dictionary, key, tick);
}

int read_note_flags_of_key(const ads_name dictionary, const std::wstring& key, int& tick)
{
    tick = -1;
    ads_name entry;
    if (!dictionary || ads_name_nil(dictionary) || !entry_of(dictionary, key, entry))
        return 0;
    xrecord_handle h;
    h.read(entry);
    // The first group 90 is read; an entry without one leaves tick at -1.
    if (const resbuf* g = find_dxf_group(h.chain(), 90))
        tick = g->resval.rlong;
    return 0;
}

int write_note_flag(const ads_name dictionary, const ads_name reference, int tick)
{
    std::wstring key;
    if (!names_given(dictionary, reference) || note_key_of_measurement(reference, key) != 0)
        return 0;
    // A tick word that already says the tick (none reads as ticked) is
    // left as it is: an unchanged take-off saves unchanged.
    int stored = -1;
    // Example: stored -1 (no entry or no group 90) has bit 0 set and reads as ticked, so a tick of
    // 1 writes nothing, while 0 does. Against a stored 5, a tick of 0 is written.
    read_note_flags_of_key(dictionary, key, stored);
    if (((stored & 1) != 0) == (tick != 0))
        return 0;
    ads_name entry;
    if (entry_of(dictionary, key, entry)) {
        xrecord_handle h;
        h.read(entry);
        // The copy is changed and set back; the tick word is replaced whole by the given value.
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
    // Without an entry the new xrecord holds only the tick word.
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
    // Only counts and typed lengths can share; handle keys are never shared.
    if (!names_given(dictionary, reference) || note_key_of_measurement(reference, key) != 0 ||
        read_measurement_record(mine, reference) != RTNORM ||
        !(is_type(mine.type_code, L"W") || is_type(mine.type_code, L"LPP")))
        return false;
    bool shared = false;
    for_each_insert([&](const ads_name ent) {
        if (ads_name_equal(ent, reference))
            return true;
        resbuf* data = acdbEntGet(ent);
        bool measured = data && is_on_measurement_layer(data);
        acutRelRb(data);
        std::wstring other;
        // The scan stops at the first other measurement with the same key.
        shared = measured && note_key_of_measurement(ent, other) == 0 && same_text(other, key);
        return !shared;
    });
    return shared;
}

list_notes_move check_list_notes_move(const std::wstring& old_name, const std::wstring& new_name)
{
    bool unkeyed = false;
    const auto moves = list_note_moves(old_name, new_name, &unkeyed);
    // A count or typed length whose key cannot be formed in the new list
    // could keep no note there: what it has would be left behind.
    if (unkeyed)
        return list_notes_move::too_long;
    // In the other list, a count or typed length of this one must not take
    // the key of measurements of other texts there.
    note_key_index index = note_key_index::of_drawing();
    std::vector<note_key_owner> moved;
    // All references of the old list leave the index before any is checked, so they do not collide
    // with one another. The index is local and is dropped afterwards.
    for (const auto& r : index.references_in_list(old_name)) {
        note_key_owner o;
        index.remove(r, &o);
        o.list = new_name;
        moved.push_back(std::move(o));
    }
    for (const note_key_owner& o : moved)
        if (index.other_owner(o))
            return list_notes_move::collides;
    ads_name dictionary;
    // Without a dictionary no entry can collide.
    if (!find_notes_dictionary(dictionary))
        return list_notes_move::possible;
    for (const auto& m : moves) {
        ads_name entry;
        // Only moves of an existing entry can collide.
        if (!entry_of(dictionary, m.first, entry))
            continue;
        if (entry_of(dictionary, m.second, entry))
            return list_notes_move::collides;
    }
    return list_notes_move::possible;
}

bool move_list_notes_possible(const std::wstring& old_name, const std::wstring& new_name)
{
    return check_list_notes_move(old_name, new_name) == list_notes_move::possible;
}

bool move_list_notes(const std::wstring& old_name, const std::wstring& new_name)
{
    // The check runs in full before any entry is touched.
    if (!move_list_notes_possible(old_name, new_name))
        return false;
    ads_name dictionary;
    // A dictionary that cannot be had is taken as nothing to move.
    if (open_notes_dictionary(dictionary) < 0)
        return true;
    bool ok = true;
    // list_note_moves finds measurements by their current list name, so this must run while they
    // still name the old list.
    for (const auto& m : list_note_moves(old_name, new_name)) {
        ads_name old;
        const entry_copy copied = copy_entry(dictionary, m.first, m.second, old);
        if (copied != entry_copy::made) {
            // An old key without an entry is no failure; a failed copy is, and it leaves the old
            // entry in place.
            ok = ok && copied == entry_copy::none;
            continue;
        }
        // The old entry goes right after its copy, with no check for holders left under the old
        // key.
        acdbDictRemove(dictionary, m.first.c_str());
        acdbEntDel(old);
    }
    return ok;
}

} // namespace kanplug
