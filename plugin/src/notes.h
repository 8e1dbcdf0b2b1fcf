// The notes of the measurements: the additional parameters of each
// measurement, one xrecord per measurement in the dictionary "pmrntkspec"
// of the named-object dictionary (six groups per parameter: 91 flags, 300
// name, 301 description, 302 formula, 303 value, 304 unit; optionally one
// 90, the export tick word). Lists cross to the dialog library as
// object_node lists made with its add_obj.
#pragma once

#include "kandlg/boundary.h"
#include "kanhost/ads.h"

#include <string>

namespace kanplug {

constexpr const wchar_t* kNotesDictionaryName = L"pmrntkspec";
constexpr std::size_t kNoteKeyMax = 1023;

// 0 found, 1 created, -1 when it cannot be had (out is then empty).
int open_notes_dictionary(ads_name out);

// The key of a measurement's entry: "pmr_ntk" and the reference's handle;
// for counts ("W") "pmr_ntk-name-description-list" and for typed lengths
// ("LPP") "pmr_ntk-LPP-name-description-list", so that measurements of one
// type with equal name, description and list share one note, and the other
// type never takes it over. 0 with the key; -1 the reference cannot be
// read, -3 it has no handle, -4 the key is longer than kNoteKeyMax.
int note_key_of_measurement(const ads_name reference, std::wstring& key);
// The same key for the measurement as if it belonged to another list.
int note_key_in_list(const ads_name reference, const std::wstring& list, std::wstring& key);

// The measurement's parameters, numbered in reading order; with standard
// notes, the catalogue's parameters of its type that the note does not name
// (ignoring case) follow, numbered after the stored ones. Null when none.
object_node* read_measurement_notes(const ads_name dictionary, const ads_name reference,
                                    bool with_standard);
// Replaces the measurement's entry by one made from the list (nodes of kind
// -1 left out). The new entry is made before the old one goes: a failure
// keeps the old note. -1 empty names, -2 no key, 1 the list was null (the
// entry is removed), 0 stored, -3 it could not be stored (the user is told).
int write_measurement_notes(const ads_name dictionary, const ads_name reference,
                            const object_node* notes);
// The same from a list of the plug-in's child items (every item, no flags:
// the parameters read back with flags -1).
int write_record_notes(const ads_name dictionary, const ads_name reference, const object_record* items);
bool has_measurement_notes(const ads_name dictionary, const ads_name reference);
// The catalogue's standard parameters of the measurement's type, or null.
object_node* standard_notes_of_measurement(const ads_name reference);

// The export tick word (group 90) of the entry of the selection set's first
// measurement into tick: -1 when there is no entry, no tick word or no key.
// 0.
int read_note_flags(const ads_name dictionary, const ads_name selection, int& tick);
// Sets the tick word of the measurement's entry (replaced, or appended
// after the parameters); an entry that does not exist is made holding only
// the tick word (-1 when it cannot be). 0, also when no key can be formed.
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
bool move_list_notes_possible(const std::wstring& old_name, const std::wstring& new_name);
bool move_list_notes(const std::wstring& old_name, const std::wstring& new_name);

} // namespace kanplug
