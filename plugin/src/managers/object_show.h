// The object show command: the measurements of the active list with their
// additional parameters in the dialog library's tree-grid object manager,
// opened in a loop; the plug-in carries the dialog's results out in the
// drawing (zoom to the selected measurements, pick one, hide labels,
// switch the list, apply the edits and deletions).
#pragma once

#include "spine/command_row.h"

#include "kandlg/boundary.h"
#include "kanhost/ads.h"

namespace kanplug {

constexpr const wchar_t* kObjectViewName = L"Kantemor_view";

// Handler of "C:TIV_OBJ_SHOW"; 0.
int object_show_command();
int object_show_command_row(const command_row& row);

// Unlinks every item of type "NTK" and frees it; the new head.
object_record* drop_notebook_records(object_record** head);

// The first item whose selection set holds the block reference: true with
// it in *item, else false and null.
bool find_item_of_entity(object_record* list, const ads_name reference, object_record** item);

// The measurement's "att_nazwa" and "att_opis" attributes take the item's
// name and description. -1 for a null item, -2 for an empty entity name,
// else 0.
int update_measurement_texts(const ads_name reference, const object_record* item);

// The dialog's edits and deletions carried into the drawing: names,
// descriptions and parameters of changed items; measurements of the active
// list that no item holds any more are erased with their notes.
void apply_object_changes(object_record* list);

// Zooms to and highlights the measurements of the selected items.
void show_selected_items(object_record* list);

// Adds the block reference of every measurement whose type code, name and
// description equal the item's (ignoring case). *set may be empty (nil): a
// new set is made. Free it with acedSSFree.
void add_matching_measurements(const object_record* item, ads_name set);

// Zooms the view to the measurements of the set (the view before saved as
// "Kantemor_view") and makes them the pick-first selection.
void zoom_to_entities(const ads_name set);

// Bits 0, 1 and 2 of the format flags: the name, description and
// displayed-value attributes of every measurement invisible (group 60).
void set_attribute_visibility(int flags);

} // namespace kanplug
