// Per-user settings (the settings file shared with the dialog library), the
// palette and the fixed tables that a measurement mode selects.
#pragma once

#include "kandlg/boundary.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kanplug {

constexpr int kModeCount = 6;
constexpr int kPaletteSize = 256;
constexpr const char* kSettingsSection = "VIVOVUVEV";

// Layer prefixes of the six measurement modes (mode as index).
extern const wchar_t* const measurement_layer_prefixes[kModeCount];

// The settings block of the plug-in's life: its per-user fields are the
// settings themselves; its text buffers hold KAN_TEXT_SIZE bytes each.
settings_block& settings();
std::uint32_t* palette();
// Built-in defaults into the per-user fields, an all-zero palette.
void reset_settings();

// The settings file's path (UTF-8) into buffer; creates the "Kantemor"
// folder when missing. 0, or -1 when the path does not fit the buffer (the
// buffer is then left empty).
int settings_file_path(char* buffer, std::size_t size);
std::string settings_file_path();

// Reads the section into settings() and passes a configured language to the
// dialog library; 1.
int load_settings();
// Writes the section; 0, or -1 when a value could not be written (the user
// is told once, with the file and the system's reason).
int save_settings();
// Reads the palette beside the dialog library; 0, or 1 (with a message
// box and an all-zero palette) when the file cannot be opened.
int load_palette();
// The same from a given file, without a message; 0 or 1.
int load_palette_file(const std::string& path);
// Reads palette lines from text (8-bit) into the palette.
void read_palette_text(const std::string& text, std::uint32_t* entries);

int sign_of_mode(int mode);
int colour_of_mode(int mode);
int partner_colour_of_mode(int mode);
std::wstring default_list_name_of_mode(int mode);
int get_precision();
void set_network_method(int flag);
int get_network_method();
int hex_digit_value(int character);

// A layer's true colour (group 420) becomes the palette entry of the index
// and the layer is updated; RTNORM when there is nothing to do.
int recolour_layer(const wchar_t* layer_name, int colour_index);

} // namespace kanplug
