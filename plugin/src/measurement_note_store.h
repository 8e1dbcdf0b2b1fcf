// Where a new measurement's note goes: the additional parameters that the
// new-object dialog handed back are stored with the measurement's block
// reference. Until the notes of the drawing have their own reader and
// writer this keeps the smallest form of them: one xrecord per measurement
// in the dictionary "pmrntkspec", six groups per parameter (91 flags, 300
// name, 301 description, 302 formula, 303 value, 304 unit). A writer of
// the full notes replaces it with set_measurement_note_writer.
#pragma once

#include "kandlg/boundary.h"
#include "kanhost/ads.h"

#include <string>

namespace kanplug {

using measurement_note_writer = int (*)(const ads_name reference, const object_node* notes);
void set_measurement_note_writer(measurement_note_writer writer);

// The entry key of the measurement: "pmr_ntk" and the reference's handle;
// for typed lengths and counts ("LPP", "W") "pmr_ntk-name-description-list",
// shared by all such measurements. Empty when the reference cannot be read.
std::wstring measurement_note_key(const ads_name reference);

// Stores the list (null: nothing is stored) as the measurement's note. 0, or
// -1 when it could not be stored (the user is told).
int store_measurement_note(const ads_name reference, const object_node* notes);

} // namespace kanplug
