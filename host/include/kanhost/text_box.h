// Where a text entity lies (TEXT, ATTRIB, ATTDEF, MTEXT): its lines, the
// point each line is held at by its alignment, and the box round it, for
// the extents, picking and the window's picture alike.
//
// Without the font's metrics a text is taken as mono-spaced, as ezdxf
// estimates it: every character as wide as the text is high (times its
// width factor), a descender of a third of that height below the
// baseline, the lines of an MTEXT 5/3 of its height apart (times its line
// spacing factor). Real fonts are narrower, so a text drawn from its
// alignment point stays inside its box.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kanhost {

struct Tag;

struct TextLayout {
    struct Line {
        std::wstring text;
        double x = 0, y = 0;  // the point of its baseline that the alignment holds
    };
    std::vector<Line> lines;
    double align = 0;         // the share of a line's length before that point: 0 left, 0.5 centre, 1 right
    double angle = 0;         // of the baseline, radians counter-clockwise
    double height = 0;        // of the capitals
    double width_factor = 1;  // along the baseline (a fitted text's stretch included)
    double box[4][2] = {};    // bottom left, bottom right, top right, top left
};

// The layout of a text entity of that type from its groups, in its object
// coordinates; false when it shows nothing (no text, no insertion point).
bool text_layout(const std::vector<Tag>& tags, std::wstring_view type, TextLayout& out);

// An MTEXT's content without its inline codes, lines split by "\n".
std::wstring plain_mtext(std::wstring_view text);

// The groups text_layout reads.
bool text_layout_group(int code);

} // namespace kanhost
