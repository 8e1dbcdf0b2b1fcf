// The plug-in's own object manager ("C:TIV_objmgr2"): every measurement
// block reference of the drawing as a row with its additional parameters,
// gathered here, shown and edited by the wx dialog, and written back into
// the drawing on OK. The dialog is a separate library linked only into the
// module; it registers itself with set_objmgr_dialog, so that the rest of
// the plug-in (and its tests) builds and runs without the toolkit.
#pragma once

#include "spine/units_record.h"

#include "kanhost/ads.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kanplug {

// One additional parameter of a row.
struct objmgr_entry {
    std::wstring name;
    std::wstring description;
    std::wstring formula;
    std::wstring value;
    std::wstring unit;
    std::int32_t flags = -1;  // -1: the note stores none
    std::uint8_t deleted = 0;
};

// One row per measurement, or per group of references of one measurement
// block after merge_block_copies. A row that holds a selection set (set
// mark on) releases it when destroyed; a copy gets a selection set of its
// own holding the same block references.
struct objmgr_row {
    // The texts of the eight attributes, in the order of attribute_tag_index;
    // formula and value hold display forms once the row is prepared.
    std::wstring name;
    std::wstring description;
    std::wstring displayed_value;
    std::wstring profile;
    std::wstring type_code;
    std::wstring formula;
    std::wstring list;
    std::wstring value;
    std::vector<objmgr_entry> parameters;
    std::wstring block_name;  // group 2 of the block reference
    std::wstring handle;      // group 5 of the block reference
    std::wstring note_key;
    ads_name entities = {0, 0};  // the block reference, or a selection set
    std::wstring unit;
    std::uint8_t set_mark = 0;
    std::uint8_t changed = 0;
    std::uint8_t deleted = 0;
    std::uint8_t parameters_changed = 0;

    objmgr_row() = default;
    objmgr_row(const objmgr_row& other);
    objmgr_row(objmgr_row&& other) noexcept;
    objmgr_row& operator=(const objmgr_row& other);
    objmgr_row& operator=(objmgr_row&& other) noexcept;
    ~objmgr_row();

    // The attribute text of an index of attribute_tag_index (0 to 7).
    std::wstring& text(int index);
    const std::wstring& text(int index) const;
    // The block references the row holds, in set order.
    std::vector<std::array<std::int64_t, 2>> references() const;

private:
    void release_set();
    void copy_set_from(const objmgr_row& other);
    template <class Row>
    void take_fields(Row&& other);
};

using objmgr_rows = std::vector<objmgr_row>;

// 0 to 7 for "att_nazwa", "att_opis", "att_wartosc_wysw", "att_profil",
// "att_typ", "att_wzor", "att_list", "att_wartosc" (ignoring case), else -1.
int attribute_tag_index(const wchar_t* tag);

// ---- Gathering ---------------------------------------------------------------------

// Every block reference of the drawing on a measurement layer, read,
// prepared for display and merged; rows are appended.
void collect_rows(objmgr_rows& rows, const units_record& units);
// Block name, handle and entity from the block reference, the attribute
// texts up to its SEQEND and the note key. -1 when the entity cannot be
// read or its attributes end without SEQEND, else 0.
int read_row(const ads_name reference, objmgr_row& row);
// The parameters stored under the row's note key.
void read_row_notes(objmgr_row& row, const ads_name dictionary);
// Display formula (rescaled for the type, normalised to the precision,
// "GDZIE" clause in front), its value and the unit.
void prepare_row_values(objmgr_row& row, const units_record& units);
// Rows of one block name joined into the first (sorted by block name,
// descending): one selection set, formulas joined by "+", values added.
void merge_block_copies(objmgr_rows& rows);
// "*" (all lists) and the drawing's list names in their order. -1 for no
// array, else 0.
int read_list_choices(std::vector<std::wstring>* choices);

// ---- Writing back ------------------------------------------------------------------

// A deleted row erases its block references; a changed one gives their
// name, description, profile, type code and list attributes its texts.
void apply_row(const objmgr_row& row);
// When the row's parameters changed, its note entry is replaced by the
// parameters not deleted (none left: the entry goes). A deleted row's note
// is left to the erase of its references.
void write_row_notes(const ads_name dictionary, const objmgr_row& row);
// Both for every row in order, with the notes dictionary opened once. A
// renamed count or typed length takes its shared note to its new key; when
// that key holds another note already the user is told and the row keeps
// its name (its changed mark is cleared).
void apply_rows(objmgr_rows& rows);

// The rows whose list the choice shows: "*" every one, else an equal list
// name (case counts). Deleted rows are never shown.
bool row_shown(const objmgr_row& row, const std::wstring& choice);

// printf-style formatting into a wide string of any length.
std::wstring format_wstring(const wchar_t* format, ...);

// ---- The command ------------------------------------------------------------------

// What the dialog gets; it edits rows and chosen_list in place.
struct objmgr_session {
    objmgr_rows rows;
    std::vector<std::wstring> list_choices;
    std::wstring chosen_list;
    units_record units;
};

// Shows the dialog modally; false when it cannot be shown (no display: the
// runner has told the user).
using objmgr_dialog_runner = bool (*)(objmgr_session& session);
void set_objmgr_dialog(objmgr_dialog_runner runner);

// Handler of "C:TIV_objmgr2"; 0.
int object_manager_command();

} // namespace kanplug
