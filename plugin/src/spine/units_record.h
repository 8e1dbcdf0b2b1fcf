// The drawing's units record (the xrecord "pm_jednostka" of the named-object
// dictionary), the current text style and the text-style lookups.
#pragma once

#include "kanhost/ads.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kanplug {

constexpr const wchar_t* kUnitsRecordKey = L"pm_jednostka";

struct units_record {
    std::wstring unit_name;          // 300
    double multiplier = 1.0;         // 40
    std::int32_t precision = 2;      // 90
    double drawing_length = 1.0;     // 41
    double real_length = 1.0;        // 42
    std::int32_t last_check_date = 0; // 91
    std::int32_t reserved = 1;       // 92
    std::int32_t format_flags = 0;   // 95
};

// Defaults first (unit and precision from the settings), then what the
// working drawing's record holds. 0.
int read_units_record(units_record& record);
// A drawing without a record whose header names its length unit
// ($INSUNITS inches, feet, millimetres, centimetres or metres) reads as
// measured in metres, one drawing unit being that unit's size in metres.
// True for such a drawing.
bool units_from_drawing_header();
// Says so on the command line, once for each drawing opened.
void tell_units_from_drawing_header();
units_record& plugin_units_record();
int reload_units_record();
// Stores the record and the current text style in the working drawing:
// 0, or -1 when the drawing could not take it.
int write_units_record(const units_record& record);

// Metres in one of the length units the catalogue offers ("mm", "cm", "dm",
// "m", "km"; blanks around it and the letters' case do not matter); nothing
// for any other name.
std::optional<double> metres_of_unit(std::wstring_view unit_name);
// Metres in one drawing unit: the multiplier (real units in one drawing
// unit) times the metres of the real unit; nothing when the unit is none
// of those.
std::optional<double> metres_per_drawing_unit(const units_record& record);

class xrecord_handle;
// The record's entry in the named-object dictionary, read into h; the
// dictionary itself in nod (cleared when the drawing has none). False when
// the drawing has no record.
bool find_units_record(ads_name nod, xrecord_handle& h);
// A new record of the chain added to the named-object dictionary nod
// (deleted again when it cannot be added): 0, or -1.
int add_units_record(const ads_name nod, const resbuf* chain);

// One style name for the whole plug-in; empty while none is set.
const std::wstring& current_text_style();
void set_current_text_style(const std::wstring& name);

struct text_style_info {
    double height = 0;
    double oblique_angle = 0;
    std::int16_t flags = 0;
    std::int16_t generation_flags = 0;
};
// 1 when the style exists (names ignoring case), 0 otherwise.
int read_text_style(const wchar_t* name, text_style_info& info);
// A new NULL-terminated table of copies of the drawing's style names
// (free with free_text_table).
ACHAR** text_style_names();

} // namespace kanplug
