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

// Each value has its own case in glyph_picture's switch.
enum class Glyph {
    up, down, settings, units, columns, rows, group, remove,
    pick, add, expand_all, hide_name, hide_description, hide_value, zoom, edit, edit_all, list, table
};

// Builds a new 16 by 16 picture on each call. Pixels go row by row from the top, three bytes each,
// taken from the art table chosen in the switch.
inline kanforms::Picture glyph_picture(Glyph g)
{
    // Each table holds 16 rows, indexed by y from the top, with one character per pixel.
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
    static const char* const pick[] = {
        "                ", " #              ", " ##             ", " #+#            ",
        " #++#           ", " #+++#          ", " #++++#         ", " #+++++#        ",
        " #++++++#       ", " #+++####       ", " #+#+#          ", " ## #+#         ",
        "     #+#        ", "      #+#       ", "       #        ", "                "};
    static const char* const add[] = {
        "                ", "                ", "      ####      ", "      ####      ",
        "      ####      ", "      ####      ", "  ############  ", "  ############  ",
        "  ############  ", "  ############  ", "      ####      ", "      ####      ",
        "      ####      ", "      ####      ", "                ", "                "};
    static const char* const expand_all[] = {
        "                ", " #######        ", " #     #        ", " #  #  #        ",
        " # ### #        ", " #  #  #        ", " #     #        ", " #######        ",
        "    +           ", "    +  #######  ", "    +  #     #  ", "    +  #     #  ",
        "    +++# ### #  ", "       #     #  ", "       #     #  ", "       #######  "};
    // The three letter tables serve only the hide toggles, and each is drawn with the stroke
    // across it.
    static const char* const letter_n[] = {
        "                ", "                ", "   ##     ##    ", "   ###    ##    ",
        "   ####   ##    ", "   ## ##  ##    ", "   ##  ## ##    ", "   ##   ####    ",
        "   ##    ###    ", "   ##     ##    ", "   ##     ##    ", "   ##     ##    ",
        "                ", "                ", "                ", "                "};
    static const char* const letter_o[] = {
        "                ", "                ", "     #####      ", "    ##   ##     ",
        "   ##     ##    ", "   ##     ##    ", "   ##     ##    ", "   ##     ##    ",
        "   ##     ##    ", "   ##     ##    ", "    ##   ##     ", "     #####      ",
        "                ", "                ", "                ", "                "};
    static const char* const letter_w[] = {
        "                ", "                ", " ##          ## ", " ##          ## ",
        " ##          ## ", " ##    ##    ## ", " ##    ##    ## ", " ##   ####   ## ",
        "  ## ##  ## ##  ", "  ####    ####  ", "  ###      ###  ", "   #        #   ",
        "                ", "                ", "                ", "                "};
    static const char* const zoom[] = {
        "                ", "    #####       ", "   ##   ##      ", "  ##     ##     ",
        "  #       #     ", "  #       #     ", "  #       #     ", "  ##     ##     ",
        "   ##   ###     ", "    ########    ", "         ####   ", "          ####  ",
        "           #### ", "            ##  ", "                ", "                "};
    static const char* const edit[] = {
        "                ", "           ##   ", "          ####  ", "         ####   ",
        "        ####    ", "       ####     ", "      ####      ", "     ####       ",
        "    ####        ", "   ####         ", "  ++##          ", "  +++           ",
        "  ++            ", "                ", "                ", "                "};
    static const char* const edit_all[] = {
        "                ", "           ##   ", "          ####  ", "         ####   ",
        "        ####    ", "       ####     ", "      ####      ", "     ####       ",
        "    ####        ", "   ####         ", "  ++##          ", "  +++           ",
        "                ", " ++++++++++++++ ", "                ", " ++++++++++++++ "};
    static const char* const list[] = {
        "                ", "                ", " ##  ########## ", " ##  ########## ",
        "                ", "                ", " ##  ########## ", " ##  ########## ",
        "                ", "                ", " ##  ########## ", " ##  ########## ",
        "                ", "                ", "                ", "                "};
    static const char* const table[] = {
        "                ", " ############## ", " #+++#++++#+++# ", " ############## ",
        " #   #    #   # ", " ############## ", " #   #    #   # ", " ############## ",
        " #   #    #   # ", " ############## ", " #   #    #   # ", " ############## ",
        "                ", "                ", "                ", "                "};
    // Every case below sets art. Cases that leave ink or second alone keep these starting values:
    // ink 0x000000, and second 0x0000C0 as used by remove's neighbours without a second ink.
    const char* const* art = up;
    // The hiding toggles show their letter struck through.
    bool struck = false;
    // In 0xBBGGRR the low byte is red. For example, 0x0000C0 has C0 in red and 0 in green and
    // blue.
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
    // Pick keeps ink at 0x000000; its second ink, 0xFFFFFF, has every byte full.
    case Glyph::pick: art = pick; second = 0xFFFFFF; break;
    case Glyph::add: art = add; ink = 0x008000; break;
    case Glyph::expand_all: art = expand_all; ink = 0x404040; second = 0x808080; break;
    case Glyph::hide_name: art = letter_n; ink = 0x800000; struck = true; break;
    case Glyph::hide_description: art = letter_o; ink = 0x800000; struck = true; break;
    case Glyph::hide_value: art = letter_w; ink = 0x800000; struck = true; break;
    case Glyph::zoom: art = zoom; ink = 0x404040; break;
    case Glyph::edit: art = edit; ink = 0x0080C0; second = 0x404040; break;
    case Glyph::edit_all: art = edit_all; ink = 0x0080C0; second = 0x404040; break;
    case Glyph::list: art = list; ink = 0x404040; break;
    case Glyph::table: art = table; ink = 0x404040; second = 0x808080; break;
    }
    constexpr int size = 16;
    // The transparent colour, in the bottom-left pixel as everywhere else.
    const std::uint32_t clear = 0xFF00FF;
    std::vector<std::uint8_t> rgb;
    rgb.reserve(size * size * 3);
    for (int y = 0; y < size; ++y) {
        const std::string row = art[y];
        for (int x = 0; x < size; ++x) {
            // A row shorter than 16 reads as blank at its end. For example, a 15-character row
            // gives a clear pixel at x = 15.
            char ch = x < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(x)] : ' ';
            // A stroke two pixels wide from the bottom left to the top right.
            if (struck && y >= 1 && y <= 14 && (x == 15 - y || x == 16 - y))
                ch = '+';
            // Any character other than "#" or "+", blanks included, becomes the transparent
            // colour.
            const std::uint32_t c = ch == '#' ? ink : ch == '+' ? second : clear;
            // Bytes go low first, so each pixel is stored red, green, blue. For example, 0x800000
            // gives 0x00, 0x00, 0x80, and clear gives 0xFF, 0x00, 0xFF.
            rgb.push_back(static_cast<std::uint8_t>(c & 0xFF));
            rgb.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
            rgb.push_back(static_cast<std::uint8_t>((c >> 16) & 0xFF));
        }
    }
    kanforms::Picture p;
    // The buffer holds exactly 16 × 16 × 3 = 768 bytes, matching the size given here.
    p.assign_rgb(size, size, std::move(rgb));
    return p;
}

} // namespace kandlg
