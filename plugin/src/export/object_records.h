// The plug-in's item tree handed to the export dialog and the tree object
// manager: one object_record per measurement of the active list (counts and
// typed lengths of equal name, description and type merged into one), with
// the measurement's note entries as child items, then the notebook entries
// of the list as items of type "NTK".
//
// Records and their texts live in the plug-in's heap. The dialog library
// makes and frees them only through the callbacks below, so every record
// that holds a host selection set releases it however it is freed.
#pragma once

#include "kandlg/boundary.h"
#include "kanhost/ads.h"

#include <string>
#include <vector>
#include <string_view>

namespace kanplug {

constexpr const char* kNotebookTypeCode = "NTK";
// Largest formula of a merged count or typed length; longer ones are kept
// whole (see merge_counted_item in the source).
constexpr std::size_t kItemFormulaMax = 10240;

// The callbacks: a record with every field zero; one record freed with its
// five texts, its whole child list and its selection set (not unlinked:
// the caller has done that); a whole list from the head (null allowed).
object_record* new_object_record();
void free_object_record(object_record* record);
void free_object_record_list(object_record* head);

// True when the record owns a host selection set: not "NTK" and an entities
// field that is not zero.
bool holds_selection_set(const object_record& record);
// The notebook entry (its xrecord) a notebook item of the export list was
// made from, by which its tick is stored again; false for any other record.
bool notebook_entry_of(const object_record& record, ads_name out);

// A new record from one notebook or note entry of the dialog library
// (texts copied, empty for NULL; type "NTK"; flags copied; ticked = bit 0
// of the flags; the kind in the first word of the entities field), or null.
object_record* note_to_object_record(const object_node* node);
// The same for a whole list, linked in order; null for no list. Conversion
// stops at the first node that cannot be converted.
object_record* notes_to_object_records(const object_node* list);

// 0 count, 1 length, 2 area, 3 volume; codes compared ignoring case.
int kind_of_type_code(std::wstring_view type_code);
// "szt.", the unit name, or the unit name followed by "2" or "3".
std::wstring unit_of_kind(int kind, const std::wstring& unit_name);

// The item list of the active list (every measurement when none is active)
// with the stored ticks read and the notebook entries appended; null when
// there is none. The measurements' names that code page 1250 cannot hold,
// and so the take-off file cannot, go to `unwritable` when it is given,
// each once, in the order of the drawing.
object_record* build_export_list(std::vector<std::wstring>* unwritable = nullptr);

// A boundary copy of a wide text from alloc_text (never null unless the
// heap is out). A text code page 1250 cannot hold is remembered whole.
char* item_text(std::wstring_view text);
// The wide text of a boundary text: the whole text of the drawing that
// item_text made it from when it comes back as it went (and no other text
// of the drawing has that form), else the code page's reading of it. The
// workbook, whose strings are Unicode, writes it so.
std::wstring whole_item_text(const char* text);
// Replaces a record's text field with a copy of the wide text.
void set_item_text(char*& field, std::wstring_view text);

} // namespace kanplug
