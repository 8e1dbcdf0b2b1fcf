/*
 * Works out where TEXT, ATTRIB, ATTDEF and MTEXT put their lines and their four box corners, from
 * their group tags. text_layout resets the output, then sends MTEXT to multi_line and every other
 * type to single_line. Both strip formatting codes and estimate each character's width from the
 * height, times the width factor for single-line text. Both map local coordinates through Place
 * into the box and into each line's anchor point. text_layout_group reports whether a group code
 * belongs to a fixed set that contains the codes read here.
 */
#include "kanhost/text_box.h"

#include "kanhost/database.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

namespace kanhost {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Below the baseline, as a share of the capitals' height.
constexpr double kDescender = 0.333;
// From one baseline of an MTEXT to the next, as a share of its height.
constexpr double kLineSpacing = 1.67;

// The value is the first real of the first tag with that code, or the fallback when there is no
// such tag.
double real_or(const std::vector<Tag>& t, int code, double fallback)
{
    const Tag* g = find_tag(t, code);
    return g ? g->r[0] : fallback;
}

int int_or(const std::vector<Tag>& t, int code, int fallback)
{
    const Tag* g = find_tag(t, code);
    return g ? int(g->i) : fallback;
}

// TEXT, ATTRIB and ATTDEF without their "%%" codes: the special characters
// as what they show, the underline, overline and strike marks dropped.
std::wstring plain_text(const std::wstring& s)
{
    std::wstring out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // "%%d" shows as the degree sign, "%%p" as plus-minus, "%%c" as the diameter sign and
        // "%%%" as one "%". The k, o and u toggles vanish. Case is ignored, so "%%D" counts too.
        // Any other code, such as "%%x", and a "%%" at the very end are kept as written.
        if (s[i] == L'%' && i + 2 < s.size() && s[i + 1] == L'%') {
            const wchar_t code = wchar_t(std::towlower(s[i + 2]));
            const wchar_t* shown = code == L'd' ? L"\u00b0" : code == L'p' ? L"\u00b1" : code == L'c' ? L"\u2300"
                                                                              : code == L'%' ? L"%" : nullptr;
            if (shown || code == L'k' || code == L'o' || code == L'u') {
                out += shown ? shown : L"";
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

std::vector<std::wstring> split_lines(const std::wstring& s)
{
    // The list starts with one empty line, so "" gives one empty line and "a\n" gives two lines:
    // "a" and "".
    std::vector<std::wstring> lines(1);
    for (wchar_t c : s)
        if (c == L'\n')
            lines.emplace_back();
        else
            lines.back() += c;
    return lines;
}

// The lines of an MTEXT wrapped at the width of its box (none when 0):
// a word that does not fit starts a line, a word longer than the box
// stands on one of its own.
std::vector<std::wstring> wrap(const std::vector<std::wstring>& paragraphs, double box_width, double char_width)
{
    std::vector<std::wstring> out;
    for (const std::wstring& p : paragraphs) {
        // A non-positive box or character width turns wrapping off, and each paragraph passes
        // through whole.
        if (box_width <= 0 || char_width <= 0) {
            out.push_back(p);
            continue;
        }
        std::wstring line;
        std::size_t i = 0;
        // Each pass takes one maximal run of spaces or of non-spaces, so words and gaps alternate.
        while (i < p.size()) {
            std::size_t end = i;
            const bool space = p[i] == L' ';
            while (end < p.size() && (p[end] == L' ') == space)
                ++end;
            const std::wstring piece = p.substr(i, end - i);
            i = end;
            if (space) {
                // a wrapped line starts with its word
                if (!line.empty() || out.empty())
                    line += piece;
                continue;
            }
            // The first piece of a line is always taken, even when it is wider than the box.
            // Otherwise the line plus the word must fit at char_width per character. With
            // char_width 2.5 and a box of 20, "abcde " (6 characters) plus "fgh" (3) gives 22.5,
            // so "fgh" starts a new line.
            if (line.empty() || double(line.size() + piece.size()) * char_width <= box_width) {
                line += piece;
                continue;
            }
            // Spaces left at the end of the finished line are dropped before it is emitted.
            while (!line.empty() && line.back() == L' ')
                line.pop_back();
            out.push_back(line);
            line = piece;
        }
        while (!line.empty() && line.back() == L' ')
            line.pop_back();
        out.push_back(line);
    }
    // empty lines at the end take no room
    while (!out.empty() && out.back().find_first_not_of(L' ') == std::wstring::npos)
        out.pop_back();
    return out;
}

// Local coordinates of the text (x along its baseline from its start) into
// its object coordinates: slant, shift to the alignment point, mirror,
// turn, move.
struct Place {
    double ox = 0, oy = 0, angle = 0, slant = 0, sx = 1, sy = 1, shift_x = 0, shift_y = 0;
    // The steps run in a fixed order: shear x by y times the slant, shift to the alignment point,
    // scale by sx and sy for mirroring, rotate by angle, then translate to ox, oy. With a slant of
    // tan(15°) ≈ 0.268, the local point (0, 2.5) moves to x ≈ 0.67 before the shift.
    void apply(double x, double y, double& outx, double& outy) const
    {
        x += y * slant;
        x += shift_x, y += shift_y;
        x *= sx, y *= sy;
        const double c = std::cos(angle), s = std::sin(angle);
        outx = ox + x * c - y * s;
        outy = oy + x * s + y * c;
    }
};

// The corners go lower-left, lower-right, upper-right, upper-left in local space, each mapped
// through the same Place.
void set_box(TextLayout& out, const Place& at, double x0, double y0, double x1, double y1)
{
    const double corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int k = 0; k < 4; ++k)
        at.apply(corners[k][0], corners[k][1], out.box[k][0], out.box[k][1]);
}

// The function fails when the content or point 10 is missing, or when nothing is left once the
// "%%" codes are stripped. ATTDEF keeps its shown text in group 2, and the other types keep it in
// group 1.
bool single_line(const std::vector<Tag>& t, std::wstring_view type, TextLayout& out)
{
    const Tag* content = find_tag(t, type == L"ATTDEF" ? 2 : 1);
    const Tag* p1 = find_tag(t, 10);
    if (!content || !p1)
        return false;
    const std::wstring text = plain_text(content->s);
    if (text.empty())
        return false;
    // The height defaults to 2.5 and the width factor to 1. The factor is taken as an absolute
    // value, so a negative one cannot turn the width negative.
    const double h = real_or(t, 40, 2.5), wf = std::fabs(real_or(t, 41, 1));
    int halign = int_or(t, 72, 0);
    // TEXT holds its vertical alignment in group 73; ATTRIB and ATTDEF hold it in group 74.
    int valign = int_or(t, type == L"TEXT" ? 73 : 74, 0);
    const Tag* p2 = find_tag(t, 11);
    // The alignment point is group 11 when present, otherwise the insertion point 10.
    const double ax = p2 ? p2->r[0] : p1->r[0], ay = p2 ? p2->r[1] : p1->r[1];
    Place at;
    at.angle = real_or(t, 50, 0) * kPi / 180;
    at.slant = std::tan(real_or(t, 51, 0) * kPi / 180);
    const int mirror = int_or(t, 71, 0);
    // Bit 2 of group 71 mirrors the text in X, and bit 4 mirrors it in Y.
    at.sx = (mirror & 2) ? -1 : 1, at.sy = (mirror & 4) ? -1 : 1;
    // The estimated width is characters × height × factor; "ABCD" at height 2.5 and factor 1 is 10
    // wide.
    double width = double(text.size()) * h * wf, cap = h;
    out.width_factor = wf;
    bool x_middle = false;
    // Left, baseline text is placed at point 10 and ignores group 11.
    if (halign == 0 && valign == 0) {
        at.ox = p1->r[0], at.oy = p1->r[1];
    } else if (halign == 3 || halign == 5) {
        // aligned and fitted: between the two points, on the baseline
        at.ox = (p1->r[0] + ax) / 2, at.oy = (p1->r[1] + ay) / 2;
        // For aligned (3) and fitted (5) text, the distance between points 10 and 11 sets the
        // width. With p1 (0,0), p2 (20,0) and "ABCD" at 2.5, the stretch is 2. Aligned text then
        // has cap height 5, while fitted text keeps 2.5 and gets width factor 2. Both then lay out
        // as centred on the baseline.
        const double length = std::hypot(ax - p1->r[0], ay - p1->r[1]);
        // Points that coincide leave the angle and the estimated width as they were.
        if (length > 1e-12) {
            at.angle = std::atan2(ay - p1->r[1], ax - p1->r[0]);
            if (width > 1e-9) {
                // aligned: the height follows the length; fitted: only the width
                const double stretch = length / width;
                width = length;
                if (halign == 3)
                    cap *= stretch;
                else
                    out.width_factor = wf * stretch;
            }
        }
        halign = 1, valign = 0;
    } else {
        at.ox = ax, at.oy = ay;
        // halign 4 is centred in x and centred vertically over the whole cap-plus-descender box.
        if (halign == 4)
            halign = 1, x_middle = true;
    }
    // The descender reaches a third of the cap height below the baseline.
    const double descender = cap * kDescender;
    // 0 gives left (0), 1 centre (0.5) and 2 right (1.0); any other value is treated as left.
    out.align = halign == 1 ? 0.5 : halign == 2 ? 1.0 : 0.0;
    // The shift puts the alignment point at the local origin; centred text of width 10 shifts by
    // -5.
    const double shift_x = -out.align * width;
    double shift_y = 0;
    // At cap 2.5, the descender is 0.8325 and x_middle gives -2.5 + 1.666 = -0.834. That puts the
    // middle of the span from -0.8325 to 2.5 on the point. valign 1 (bottom) lifts the descender
    // onto the point, 2 centres the cap height, and 3 hangs the text from its top.
    if (x_middle)
        shift_y = -cap + (cap + descender) / 2;
    else if (valign == 1)
        shift_y = descender;
    else if (valign == 2)
        shift_y = -cap / 2;
    else if (valign == 3)
        shift_y = -cap;
    at.shift_x = shift_x, at.shift_y = shift_y;
    // The box runs along the baseline from 0 to the width and from the descender up to the cap
    // height.
    set_box(out, at, 0, -descender, width, cap);
    TextLayout::Line line;
    line.text = text;
    // A local x of -shift_x cancels the horizontal shift, so the line's point is the alignment
    // point moved only by the vertical shift. out.align tells which fraction of the line lies
    // before that point.
    at.apply(-shift_x, 0, line.x, line.y);
    out.lines.push_back(line);
    // a text written backwards runs the other way from its point
    if (at.sx < 0)
        out.align = 1 - out.align;
    out.angle = at.angle;
    out.height = cap;
    return true;
}

// The function fails without point 10, or when wrapping leaves no line.
bool multi_line(const std::vector<Tag>& t, TextLayout& out)
{
    const Tag* p = find_tag(t, 10);
    if (!p)
        return false;
    // The text is every group-3 chunk in tag order, followed by the group-1 text last.
    std::wstring raw;
    for (const Tag& g : t)
        if (g.code == 3)
            raw += g.s;
    if (const Tag* last = find_tag(t, 1))
        raw += last->s;
    const double h = real_or(t, 40, 2.5), box_width = real_or(t, 41, 0);
    // Each character is estimated as wide as the height.
    const std::vector<std::wstring> lines = wrap(split_lines(plain_mtext(raw)), box_width, h);
    if (lines.empty())
        return false;
    std::size_t longest = 0;
    for (const std::wstring& l : lines)
        longest = std::max(longest, l.size());
    // Without a box width, the width is the longest line times the height, and at least one
    // character's worth.
    double width = box_width > 0 ? box_width : double(std::max<std::size_t>(longest, 1)) * h;
    // A line is 1.333 heights tall, and baselines lie height × group 44 (default 1) × 1.67 apart.
    const double line_height = h * (1 + kDescender), gap = h * real_or(t, 44, 1) * kLineSpacing;
    const double n = double(lines.size());
    // The height is the baseline spacing times (n-1) plus one line's height. For h 2.5 and 3
    // lines: 4.175 × 2 + 3.3325 = 11.6825.
    double height = line_height * n + (gap - line_height) * (n - 1);
    // the extents a CAD program wrote with the text, where it did
    if (const Tag* written = find_tag(t, 42))
        width = written->r[0];
    if (const Tag* written = find_tag(t, 43))
        height = written->r[0];
    Place at;
    at.ox = p->r[0], at.oy = p->r[1];
    // A non-zero direction vector in group 11 wins over the angle in group 50.
    if (const Tag* dir = find_tag(t, 11); dir && (dir->r[0] != 0 || dir->r[1] != 0))
        at.angle = std::atan2(dir->r[1], dir->r[0]);
    else
        at.angle = real_or(t, 50, 0) * kPi / 180;
    // attachment 1 to 9: top, middle, bottom rows of left, centre, right
    const int attach = std::clamp(int_or(t, 71, 1), 1, 9);
    // attach 1 puts the box's top-left on the point (col 0, row 0, top 0). attach 5 centres it
    // (col 1, row 1, top at half the height). attach 9 puts its bottom-right there. Values outside
    // 1 to 9 are clamped.
    const int col = (attach - 1) % 3, row = (attach - 1) / 3;
    out.align = col / 2.0;
    const double left = -out.align * width, top = row / 2.0 * height;
    set_box(out, at, left, top - height, left + width, top);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        TextLayout::Line line;
        line.text = lines[k];
        // The first baseline lies one height below the top, and each further one a full spacing
        // lower.
        at.apply(0, top - h - gap * double(k), line.x, line.y);
        out.lines.push_back(line);
    }
    out.angle = at.angle;
    out.height = h;
    return true;
}

} // namespace

// The output is reset first, so a failure leaves a default layout. Every type except "MTEXT" is
// laid out as single-line text.
bool text_layout(const std::vector<Tag>& tags, std::wstring_view type, TextLayout& out)
{
    out = TextLayout();
    return type == L"MTEXT" ? multi_line(tags, out) : single_line(tags, type, out);
}

bool text_layout_group(int code)
{
    switch (code) {
    case 1: case 2: case 3: case 10: case 11: case 40: case 41: case 42: case 43: case 44: case 50: case 51:
    case 71: case 72:
    case 73: case 74: case 210: return true;
    default: return false;
    }
}

// Braces vanish, "^I" becomes four spaces, "\P" and "\N" break the line, and "\~" becomes a space.
// "\\", "\{" and "\}" keep the escaped character, and the L, O, K toggles (either case) and "\X"
// are dropped. "\S1^2;" gives "1/2". Any other code, such as "\fArial|b0;", is skipped through its
// ';', or to the end when no ';' follows.
std::wstring plain_mtext(std::wstring_view s)
{
    std::wstring r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const wchar_t ch = s[i];
        if (ch == L'{' || ch == L'}')
            continue;
        if (ch == L'^' && i + 1 < s.size() && s[i + 1] == L'I') {
            r += L"    ";
            ++i;
            continue;
        }
        // A backslash as the last character is kept as itself.
        if (ch != L'\\' || i + 1 >= s.size()) {
            r += ch;
            continue;
        }
        const wchar_t code = s[++i];
        switch (code) {
        case L'P': case L'N': r += L'\n'; break;
        case L'~': r += L' '; break;
        case L'\\': case L'{': case L'}': r += code; break;
        case L'L': case L'l': case L'O': case L'o': case L'K': case L'k': case L'X': break;
        case L'S': {
            const std::size_t end = s.find(L';', i);
            // The stacked text lies between the 'S' and the ';', or runs to the end when no ';'
            // follows.
            std::wstring frac(s.substr(i + 1, end == std::wstring_view::npos ? std::wstring_view::npos : end - i - 1));
            for (auto& f : frac)
                if (f == L'^' || f == L'#')
                    f = L'/';
            r += frac;
            // i stops on the ';', and the loop's ++i steps past it.
            i = end == std::wstring_view::npos ? s.size() : end;
            break;
        }
        default: {
            const std::size_t end = s.find(L';', i);
            i = end == std::wstring_view::npos ? s.size() : end;
            break;
        }
        }
    }
    return r;
}

} // namespace kanhost
