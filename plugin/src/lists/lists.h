// The named lists of a drawing: one group 301 per list name and the active
// list in group 303 of the units record "pm_jednostka"; the active list
// held per drawing (loaded when the plug-in starts, at every load-drawing
// message and when a drawing becomes active) and read for the drawing
// commands work on; the lists command.
#pragma once

#include "spine/command_row.h"

#include "kanhost/ads.h"

#include <string>

namespace kanplug {

constexpr std::size_t kListNameMax = 511;

// The active list name; empty: no list (every measurement).
const std::wstring& active_list();
// Takes the current drawing's group 303; -1 (and no list) when the drawing
// has no units record.
int load_active_list();
// -1 null name, -2 a name given where the drawing has no units record, -3 a
// name that is not a list of the drawing; 0 set (an empty name, no list, is
// always taken).
int set_active_list(const wchar_t* name);

// A new NULL-terminated table of the list names in their order, or null
// when there are none (free with free_list_names).
ACHAR** read_list_names();
void free_list_names(ACHAR** table);

// 0 done (or nothing to do for a null or empty name), -1 when the drawing
// cannot take it, or (rename, delete) the list does not exist, or (rename)
// another list has the new name, or the list's shared notes would land on
// the notes of other measurements.
int add_list(const wchar_t* name);
int rename_list(const wchar_t* old_name, const wchar_t* new_name);
int delete_list(const wchar_t* name);
// Every measurement, shared note, notebook entry and comment of the list
// goes to the other name; -1 for a null name, else 0.
int rename_list_in_drawing(const wchar_t* old_name, const wchar_t* new_name);

// The drawing's list whose code-page form a dialog gave back (so that a name
// with characters the code page cannot hold can still be chosen); the text
// itself when no list has that form.
std::wstring list_of_boundary(const char* text);

int lists_command(const command_row& row);

} // namespace kanplug
