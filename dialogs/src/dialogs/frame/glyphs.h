// The pictures of the dialogs' small buttons that have no caption: drawn
// from rows of characters ("#" ink, "+" the second ink, anything else the
// transparent colour of the bottom-left pixel), so that each button shows
// what it does and not a blank face.
#pragma once

#include <kanforms/controls.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kandlg {

enum class Glyph { up, down, settings, units, columns, rows, group, remove };

inline kanforms::Picture glyph_picture(Glyph g)
{
    static const char* const up[] = {
        "                ", "                ", "       ##       ", "      ####      ",
        "     ######     ", "    ########    ", "   ##########   ", "  ############  ",
        "      ####      ", "      ####      ", "      ####      ", "      ####      ",
        "      ####      ", "      ####      ", "                ", "                "};
    static const char* const down[] = {
        "                ", "                ", "      ####      ", "      ####      ",
        "      ####      ", "      ####      ", "      ####      ", "      ####      ",
        "  ############  ", "   ##########   ", "    ########    ", "     ######     ",
        "      ####      ", "       ##       ", "                ", "                "};
    static const char* const settings[] = {
        "                ", "       ##       ", "   ##  ##  ##   ", "   ##########   ",
        "    ###  ###    ", "   ###    ###   ", " ####      #### ", " ####      #### ",
        "   ###    ###   ", "    ###  ###    ", "   ##########   ", "   ##  ##  ##   ",
        "       ##       ", "                ", "                ", "                "};
    static const char* const units[] = {
        "                ", "                ", "                ", "                ",
        " ## ##   ## ##  ", " ####### ###### ", " ##  ##  ## ##  ", " ##  ##  ## ##  ",
        " ##  ##  ## ##  ", " ##  ##  ## ##  ", "                ", "   ++++++++++   ",
        "    ++++++++    ", "     ++++++     ", "      ++++      ", "                "};
    static const char* const columns[] = {
        "                ", " ####  ##  #### ", " #  #  ##  #  # ", " #  #  ##  #  # ",
        " #  #  ##  #  # ", " #  #  ##  #  # ", " #  #  ##  #  # ", " #  #  ##  #  # ",
        " #  #  ##  #  # ", " #  #      #  # ", " ####   ++ #### ", "        ++      ",
        "  ++  ++       ", "   ++++         ", "    ++          ", "                "};
    static const char* const rows[] = {
        "                ", " ############## ", " #            # ", " ############## ",
        "                ", " ############## ", " #            # ", " ############## ",
        "                ", " ########       ", "            ++  ", "           ++   ",
        "  ++     ++     ", "   ++  ++       ", "    +++         ", "                "};
    static const char* const group[] = {
        "                ", "  ###      ###  ", "  #          #  ", "  #  ######  #  ",
        "  #          #  ", "  #  ######  #  ", "  #          #  ", "  #  ######  #  ",
        "  #          #  ", "  #  ######  #  ", "  #          #  ", "  ###      ###  ",
        "                ", "                ", "                ", "                "};
    static const char* const remove[] = {
        "                ", "                ", "  ##        ##  ", "  ###      ###  ",
        "   ###    ###   ", "    ###  ###    ", "     ######     ", "      ####      ",
        "      ####      ", "     ######     ", "    ###  ###    ", "   ###    ###   ",
        "  ###      ###  ", "  ##        ##  ", "                ", "                "};
    const char* const* art = up;
    std::uint32_t ink = 0x000000, second = 0x0000C0;  // 0xBBGGRR
    switch (g) {
    case Glyph::up: art = up; ink = 0x008000; break;
    case Glyph::down: art = down; ink = 0x008000; break;
    case Glyph::settings: art = settings; ink = 0x404040; break;
    case Glyph::units: art = units; ink = 0x800000; second = 0x008000; break;
    case Glyph::columns: art = columns; ink = 0x404040; second = 0x008000; break;
    case Glyph::rows: art = rows; ink = 0x404040; second = 0x008000; break;
    case Glyph::group: art = group; ink = 0x800000; break;
    case Glyph::remove: art = remove; ink = 0x0000C0; break;
    }
    constexpr int size = 16;
    // The transparent colour, in the bottom-left pixel as everywhere else.
    const std::uint32_t clear = 0xFF00FF;
    std::vector<std::uint8_t> rgb;
    rgb.reserve(size * size * 3);
    for (int y = 0; y < size; ++y) {
        const std::string row = art[y];
        for (int x = 0; x < size; ++x) {
            const char ch = x < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(x)] : ' ';
            const std::uint32_t c = ch == '#' ? ink : ch == '+' ? second : clear;
            rgb.push_back(static_cast<std::uint8_t>(c & 0xFF));
            rgb.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
            rgb.push_back(static_cast<std::uint8_t>((c >> 16) & 0xFF));
        }
    }
    kanforms::Picture p;
    p.assign_rgb(size, size, std::move(rgb));
    return p;
}

} // namespace kandlg
