// The measurement-layer manager: layer pairs of one list name shown by
// kind in the dialog library's layer manager, and what the user asks of
// them carried out in the drawing (make one current, create, rename, delete
// with its measurements). The same dialog over one mode is the chooser of
// the measuring commands.
#pragma once

#include "spine/command_row.h"

#include "kanhost/ads.h"

#include <optional>
#include <string>

namespace kanplug {

// The handler of "C:TIV_LYRS" and of the configuration's "Warstwy"; 0.
int layers_command();
int layers_command_handler(const command_row& row);
// The layer chooser of the measuring commands; 0. Its outcome is
// current_measurement_layer (empty when the user chose none).
int choose_measurement_layer(int mode);

// The palette index a layer's colour stands for in the manager: the entry
// whose colour is the layer's true colour (group 420) when there is one,
// else the magnitude of group 62 (a negative one only says the layer is
// off). None when neither names an index.
std::optional<int> layer_palette_index(const resbuf* layer_record);

// Erases every entity of the drawing (model space) on the layer, ignoring
// case; their number.
int erase_layer_entities(const std::wstring& layer);
// Removes a measurement layer with everything on it: the references and
// their notes, the measurement blocks no reference uses any more, and the
// layer itself when nothing refers to it. True when the layer is gone.
bool delete_layer_with_measurements(const std::wstring& layer);
// True when an entity of the drawing (model space, sub-entities and block
// definitions included) or the current layer names the layer.
bool layer_in_use(const std::wstring& layer);

} // namespace kanplug
