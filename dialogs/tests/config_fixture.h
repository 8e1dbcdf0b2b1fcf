// What the configuration and layer dialogs are tested over: a settings
// block with its own buffers, as the plug-in keeps it, and a copy of the
// built catalogue for this test process.
#pragma once

#include "scratch.h"

#include <kandlg/boundary.h>
#include <kanforms/base.h>
#include <winport/cp1250.h>
#include <winport/paths.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace config_test {

// Fixture literals are UTF-8; the buffers hold code page 1250.
inline std::string cp(const char* utf8) { return winport::utf8_to_cp1250(utf8); }

// The buffer must hold KAN_TEXT_SIZE bytes; the whole buffer is zeroed and at most KAN_TEXT_SIZE -
// 1 bytes are copied, so a longer text is cut and the result always ends in a zero.
inline void put(char* buffer, const std::string& cp1250)
{
    std::memset(buffer, 0, KAN_TEXT_SIZE);
    std::strncpy(buffer, cp1250.c_str(), KAN_TEXT_SIZE - 1);
}

// A palette in which every entry is told apart: 0xRRGGBB = i, 255 - i, i / 2.
inline std::uint32_t palette_entry(int i)
{
    // For i = 10: red 10, green 245, blue 5, giving 0x0AF505; no two indices give the same value.
    return (static_cast<std::uint32_t>(i) << 16) | (static_cast<std::uint32_t>(255 - i) << 8) |
           static_cast<std::uint32_t>(i / 2);
}
inline kanforms::Color toolkit_colour(int i)
{
    // The same triple as palette_entry, so colours the dialog shows can be compared with palette
    // entries.
    return kanforms::rgb(i, 255 - i, i / 2);
}

// Owns every buffer the block points to, so the block stays valid only as long as this object
// does.
struct Settings {
    std::uint32_t palette[256];
    char area[KAN_TEXT_SIZE];
    char linear[KAN_TEXT_SIZE];
    char volume[KAN_TEXT_SIZE];
    char drawing_unit[KAN_TEXT_SIZE];
    char default_unit[KAN_TEXT_SIZE];
    std::vector<std::string> style_names{"STANDARD", "Opisy", "Wymiary"};
    // Points into the strings of style_names, which must not change after construction or these
    // pointers dangle.
    std::vector<char*> styles;
    settings_block block{};

    Settings()
    {
        for (int i = 0; i < 256; ++i)
            palette[i] = palette_entry(i);
        put(area, "vivovuvev_powierzchniowy");
        put(linear, "vivovuvev_liniowy");
        put(volume, cp("vivovuvev_objętościowy"));
        put(drawing_unit, "m");
        put(default_unit, "cm");
        for (std::string& s : style_names)
            styles.push_back(s.data());
        // The null entry ends the style list for the library.
        styles.push_back(nullptr);
        block.palette = palette;
        block.area_list_name = area;
        block.linear_list_name = linear;
        block.volume_list_name = volume;
        // Tells the library the size of each text buffer it may write.
        block.text_size = KAN_TEXT_SIZE;
        // Six distinct colour indices, so a swapped pair shows up in the comparison.
        block.colour_area_plus = 10;
        block.colour_area_minus = 20;
        block.colour_linear_plus = 80;
        block.colour_linear_minus = 30;
        block.colour_volume_plus = 40;
        block.colour_volume_minus = 50;
        block.text_styles = styles.data();
        block.chosen_style = 0;
        block.drawing_precision = 2;
        block.default_precision = 3;
        block.drawing_unit = drawing_unit;
        block.default_unit = default_unit;
        block.drawing_length = 2.5;
        block.real_length = 5;
        block.network_method = 0;
        block.keep_z = 0;
        block.multiline_cells = 1;
        block.heights_not_rescaled = 0;
    }
    Settings(const Settings&) = delete;
    // Copying is removed because a copy's block would still point at the original's buffers.
    Settings& operator=(const Settings&) = delete;

    // Everything the dialog may change, as one comparable record.
    struct Values {
        std::string area, linear, volume, drawing_unit, default_unit;
        int colours[6];
        int chosen_style, drawing_precision, default_precision;
        double drawing_length, real_length;
        int network_method, keep_z, multiline_cells, heights_not_rescaled;
        // Doubles are compared by bytes, so a NaN equals itself while 0.0 and -0.0 differ.
        bool operator==(const Values& o) const
        {
            return area == o.area && linear == o.linear && volume == o.volume &&
                   drawing_unit == o.drawing_unit && default_unit == o.default_unit &&
                   std::memcmp(colours, o.colours, sizeof colours) == 0 &&
                   chosen_style == o.chosen_style && drawing_precision == o.drawing_precision &&
                   default_precision == o.default_precision &&
                   std::memcmp(&drawing_length, &o.drawing_length, sizeof(double)) == 0 &&
                   std::memcmp(&real_length, &o.real_length, sizeof(double)) == 0 &&
                   network_method == o.network_method && keep_z == o.keep_z &&
                   multiline_cells == o.multiline_cells &&
                   heights_not_rescaled == o.heights_not_rescaled;
        }
    };
    // Reads each text buffer up to its first zero, together with the block's current numbers.
    Values values() const
    {
        const settings_block& b = block;
        return {area, linear, volume, drawing_unit, default_unit,
                {b.colour_area_plus, b.colour_area_minus, b.colour_linear_plus,
                 b.colour_linear_minus, b.colour_volume_plus, b.colour_volume_minus},
                b.chosen_style, b.drawing_precision, b.default_precision, b.drawing_length,
                b.real_length, b.network_method, b.keep_z, b.multiline_cells,
                b.heights_not_rescaled};
    }
};

// gtest prints Values through this in failure messages; the four flags are printed without
// separators, for example 0010.
inline void PrintTo(const Settings::Values& v, std::ostream* os)
{
    *os << v.area << "|" << v.linear << "|" << v.volume << "|" << v.drawing_unit << "|"
        << v.default_unit << "| colours";
    for (int c : v.colours)
        *os << " " << c;
    *os << " | style " << v.chosen_style << " | precision " << v.drawing_precision << "/"
        << v.default_precision << " | lengths " << v.drawing_length << "/" << v.real_length
        << " | flags " << v.network_method << v.keep_z << v.multiline_cells
        << v.heights_not_rescaled;
}

// A folder of this process holding a copy of the built catalogue.
inline const std::string& catalogue_copy_dir()
{
    // Made once per process and shared by every test that uses it, so a change one test makes to
    // the catalogue is seen by later tests.
    static const std::string dir = [] {
        std::string d = winport::path_join(scratch_dir(), "catalogue");
        winport::make_dirs(d);
        std::ifstream in(KANDLG_TEST_CATALOGUE, std::ios::binary);
        std::ofstream out(winport::path_join(d, "parts.fdb"), std::ios::binary);
        out << in.rdbuf();
        return d;
    }();
    return dir;
}

// A folder of this process without any catalogue.
inline const std::string& no_catalogue_dir()
{
    // Empty folder for cases that run without any catalogue; it is also made once per process.
    static const std::string dir = [] {
        std::string d = winport::path_join(scratch_dir(), "no-catalogue");
        winport::make_dirs(d);
        return d;
    }();
    return dir;
}

} // namespace config_test
