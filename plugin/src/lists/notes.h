// The notes of the measurements: the additional parameters of each
// measurement, one xrecord per measurement in the dictionary "pmrntkspec"
// of the named-object dictionary (six groups per parameter: 91 flags, 300
// name, 301 description, 302 formula, 303 value, 304 unit; optionally one
// 90, the export tick word). Lists cross to the dialog library as
// object_node lists made with its add_obj.
#pragma once

#include "kandlg/boundary.h"
#include "kanhost/ads.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kanplug {

struct measurement_record;

constexpr const wchar_t* kNotesDictionaryName = L"pmrntkspec";
constexpr std::size_t kNoteKeyMax = 1023;

// A count or typed length as its note key is made: its type, name,
// description and list.
struct note_key_owner {
    std::wstring type_code, name, description, list;
};

// One parameter as an entry stores it: flags -1 when it has no group 91;
// name, description, formula, value and unit.
struct note_parameter {
    int flags = -1;
    std::wstring texts[5];
};

// 0 found, 1 created, -1 when it cannot be had (out is then empty).
int open_notes_dictionary(ads_name out);
// Finds the notes dictionary without making it; false (out empty) when the
// drawing has none: for reading, which must leave the drawing as it was.
bool find_notes_dictionary(ads_name out);

// The key of a measurement's entry: "pmr_ntk" and the reference's handle;
// for counts ("W") "pmr_ntk-name-description-list" and for typed lengths
// ("LPP") "pmr_ntk-LPP-name-description-list", so that measurements of one
// type with equal name, description and list share one note, and the other
// type never takes it over. 0 with the key; -1 the reference cannot be
// read, -3 it has no handle, -4 the key is longer than kNoteKeyMax.
int note_key_of_measurement(const ads_name reference, std::wstring& key);
// The key the measurement would have under another name and description.
int note_key_renamed(const ads_name reference, const std::wstring& name, const std::wstring& description,
                     std::wstring& key);
// The same key for the measurement as if it belonged to another list.
int note_key_in_list(const ads_name reference, const std::wstring& list, std::wstring& key);

// The key of a measurement already read: its reference's handle (group 5)
// and its attributes as read_measurement_record gives them. The same codes.
int note_key_of_record(const std::wstring& handle, const measurement_record& record, std::wstring& key);
// The parameters stored under a key, as read_measurement_notes gives them
// without standard notes. Null when none.
object_node* read_notes_under_key(const ads_name dictionary, const std::wstring& key);

// The measurement's parameters, numbered in reading order; with standard
// notes, the catalogue's parameters of its type that the note does not name
// (ignoring case) follow, numbered after the stored ones. Null when none.
object_node* read_measurement_notes(const ads_name dictionary, const ads_name reference,
                                    bool with_standard);
// Replaces the measurement's entry by one made from the list (nodes of kind
// -1 left out; a node of flags -1 stored without them). The stored tick word
// stays, and a text that comes back as the code-page form of the stored one
// keeps the stored text. An existing entry is changed in place; a new one
// is made whole before it goes in. -1 empty names, -2 no key (too long a
// key is told), 1 the list was null (the entry is removed), 0 stored, -3 it
// could not be stored (the user is told).
int write_measurement_notes(const ads_name dictionary, const ads_name reference,
                            const object_node* notes);
// The same from a list of the plug-in's child items: each keeps the flags
// of the stored parameter of its kind (the first word of its entities); an
// item the dialog made has none. A null list keeps the tick word.
int write_record_notes(const ads_name dictionary, const ads_name reference, const object_record* items);
// The note of a new measurement from what the new-object dialog gave (null:
// none). A count or typed length whose twins already share an entry has
// the dialog's parameters merged into it, never put in its place. 0, or -1
// when it could not be stored (the user is told).
int store_measurement_note(const ads_name reference, const object_node* notes);
// Whether a measurement of the type with the name and description gets a
// note key that fits (counts and typed lengths are keyed by their texts and
// the active list; every other type fits).
bool note_key_fits(const std::wstring& type_code, const std::wstring& name, const std::wstring& description);
// The owner a new measurement of the type with the name and description
// would be in the active list.
note_key_owner new_note_key_owner(const std::wstring& type_code, const std::wstring& name,
                                  const std::wstring& description);
// What the new-object dialog offers a new measurement of the type with the
// name and description in the active list: for a count or typed length
// the parameters its twins share, followed by the standard ones (taken
// over) they do not name; for other types the standard ones.
object_node* shared_notes_offer(const std::wstring& type_code, const std::wstring& name,
                                const std::wstring& description, object_node* standard);
// The parameters stored under a key, in order (none when there is no entry).
std::vector<note_parameter> read_note_parameters(const ads_name dictionary, const std::wstring& key);
// The entry under the key given these parameters, its tick word kept (no
// parameters: the entry keeps only its tick word, or goes). Changed in
// place, and not at all when nothing differs. 0 stored, 1 removed, -3 it
// could not be stored (the user is told).
int write_note_parameters(const ads_name dictionary, const std::wstring& key,
                          const std::vector<note_parameter>& parameters);

// The counts and typed lengths of the drawing by their note keys. A "-"
// inside a name, description or list makes different texts give one key
// ("a-b"/"c" and "a"/"b-c"), so a name is checked against the index before
// it is given: an operation that names or renames makes the index in one
// walk and keeps it up to date as it goes, and each check is one look-up.
class note_key_index {
public:
    using reference = std::array<std::int64_t, 2>;
    // Every count and typed length on the measurement layers.
    static note_key_index of_drawing();
    // Counts and typed lengths only; another type is passed over.
    void add(const reference& r, const measurement_record& m);
    void add(const reference& r, const note_key_owner& owner);
    // What the reference was added as; false when it was not.
    bool remove(const reference& r, note_key_owner* was = nullptr);
    // A measurement already keyed as the owner would be whose type, name,
    // description or list differ from the owner's (ignoring case): the two
    // would share one note. Nothing for other types.
    std::optional<note_key_owner> other_owner(const note_key_owner& owner) const;
    // The references added with the list (ignoring case).
    std::vector<reference> references_in_list(const std::wstring& list) const;

private:
    struct held {
        note_key_owner owner;
        std::size_t count = 0;
    };
    // folded key -> folded type, name, description and list -> owner
    std::unordered_map<std::wstring, std::unordered_map<std::wstring, held>> by_key_;
    struct placed {
        std::wstring key, identity;
    };
    std::map<reference, placed> of_reference_;
};
// Counts ("W") and typed lengths ("LPP"), keyed by their texts.
bool is_shared_note_type(const std::wstring& type_code);
// Whether two owners are twins: one type, and texts and list equal ignoring
// case. True for the other types, whose key is their own handle.
bool same_note_key_owner(const note_key_owner& a, const note_key_owner& b);
// The words that name an owner in a message: "name" / "description" (list).
std::wstring note_key_owner_words(const note_key_owner& owner);

// The shared notes of counts and typed lengths that are given a new name
// and description: planned before the measurements are renamed, carried out
// after. A note is moved to its new key, or copied while other
// measurements still hold the old one.
struct note_moves {
    std::vector<std::pair<std::wstring, std::wstring>> keys;  // old, new
};
// False, with the user told, when a new key already holds a note (two
// notes would become one), is already the key of measurements of other
// texts (the index, which follows a rename that may go ahead), or would be
// too long to hold one: the rename must not go ahead.
bool plan_note_moves(const std::vector<std::array<std::int64_t, 2>>& references, const std::wstring& name,
                     const std::wstring& description, note_key_index& index, note_moves& moves);
// How many measurements of the drawing hold each note key (keys compared
// ignoring case, as everywhere), counted in one walk: a rename of many
// measurements then asks the drawing nothing per note it moves.
class note_key_holders {
public:
    note_key_holders();
    bool held(const std::wstring& key) const;
    // A measurement that held `from` holds `to` now.
    void moved(const std::wstring& from, const std::wstring& to);

private:
    std::unordered_map<std::wstring, int> counts_;  // by folded key
};
// Without holders the drawing is walked for each move to learn whether
// twins still hold the old key; with them, they tell.
void carry_out_note_moves(const note_moves& moves, const note_key_holders* holders = nullptr);
// True, with the user told, when a measurement whose key holds no
// parameters would be renamed, bringing the parameters given in a dialog,
// to texts whose key holds the parameters of other measurements: its rows
// would be written over theirs. (A note of its own is plan_note_moves'.)
bool refuse_parameters_over_note(const ads_name reference, const std::wstring& name,
                                 const std::wstring& description);

bool has_measurement_notes(const ads_name dictionary, const ads_name reference);
// The catalogue's standard parameters of the measurement's type, or null.
object_node* standard_notes_of_measurement(const ads_name reference);

// The export tick word (group 90) of the entry of the selection set's first
// measurement into tick: -1 when there is no entry, no tick word or no key.
// 0.
int read_note_flags(const ads_name dictionary, const ads_name selection, int& tick);
// The same for the entry under a key.
int read_note_flags_of_key(const ads_name dictionary, const std::wstring& key, int& tick);
// Sets the tick word of the measurement's entry (replaced, or appended
// after the parameters); an entry that does not exist is made holding only
// the tick word (-1 when it cannot be). A tick word that already says the
// tick, or none for a tick, is left alone. 0, also when no key can be formed.
int write_note_flag(const ads_name dictionary, const ads_name reference, int tick);
// For a count or typed length: true when another measurement of the drawing
// has the same key (type, name and description ignoring case, and list),
// so that its note must stay when this one goes. False for other types.
bool is_shared_note(const ads_name dictionary, const ads_name reference);

// Where the standard parameters of a type code come from (tests give their
// own; by default the catalogue through the dialog library).
using standard_notes_source = object_node* (*)(const std::wstring& type_code);
void set_standard_notes_source(standard_notes_source source);

// The shared notes of the counts and typed lengths of a list keyed by the
// list's name, carried over to another name (empty: no list). Every new
// entry is made before its old one goes. False, with nothing changed, when
// a moved note would land on the note of other measurements.
enum class list_notes_move {
    possible,
    collides,  // a moved note would land on the note of other measurements
    too_long,  // a count or typed length of the list would get a key too long
};
list_notes_move check_list_notes_move(const std::wstring& old_name, const std::wstring& new_name);
bool move_list_notes_possible(const std::wstring& old_name, const std::wstring& new_name);
bool move_list_notes(const std::wstring& old_name, const std::wstring& new_name);

} // namespace kanplug
