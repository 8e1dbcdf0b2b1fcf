// Measurement layers: the prefix of a measurement mode followed by a layer
// name, in pairs of one kind (plus and minus) in the palette colours of the
// settings, and the choice of the layer a measuring command writes on.
#pragma once

#include "kanhost/ads.h"

#include <cstdint>
#include <string>

namespace kanplug {

// The measurement layer of the running (or last) measuring command; empty
// at first. Not tied to a drawing.
std::wstring& current_measurement_layer();

// True when the name begins, ignoring case, with the whole prefix of the
// mode (dot included).
bool layer_belongs_to_mode(const std::wstring& layer, int mode);
bool has_measurement_layer_prefix(const wchar_t* layer);
// The entity's layer (group 8) has a measurement prefix; false for no data.
bool is_on_measurement_layer(const resbuf* entity_data);
// True when the working drawing has a layer of exactly that name (ignoring
// case, as the host does).
bool layer_exists(const std::wstring& name);

// A new layer with the true colour 0x00RRGGBB; RTNORM (also when the name
// exists: nothing is added then), RTERROR when the drawing refuses it.
int add_layer(const std::wstring& name, std::uint32_t rgb);
// A new name (when not null) and the palette colour of the index (when
// above 0) for an existing layer; RTNORM, nothing for an unknown layer.
int change_layer(const std::wstring& name, const wchar_t* new_name, int colour_index);

// Makes sure a text style is set for the measurement attributes: with none
// set (or one the drawing lacks), "Wybierz styl" is shown, the configuration
// runs, and "STANDARD" is taken when it leaves none. Runs before any block is
// started.
void ensure_text_style();

// Chooses the measurement layer of the mode for the command about to run
// and makes it current. 0, or -1 when the user chose none. A layer that
// must be new is only named here: ready_measurement_layer makes it.
int prepare_measurement_layer(int mode);
// The measurement layer to draw on: a new pair that prepare_measurement_layer
// named is made now (and the layer made current), so that a command ended
// before it draws adds no layer.
const std::wstring& ready_measurement_layer();
// The command has ended: a pair it named but never drew on is not made later.
void forget_unmade_measurement_layers();

// The drawing's current layer (CLAYER), read and set.
std::wstring current_layer();
void set_current_layer(const std::wstring& name);

// Hooks for pieces that arrive with the layer manager and the configuration
// command: the chooser among several layers of one mode (gives the chosen
// name, empty for none; without a chooser the first layer of the mode is
// taken) and the configuration run when no text style is set.
using measurement_layer_chooser = std::wstring (*)(int mode);
void set_measurement_layer_chooser(measurement_layer_chooser chooser);
using configuration_runner = void (*)();
void set_configuration_runner(configuration_runner runner);

} // namespace kanplug
