// The drawing as the window draws it: every main entity of model space
// read once from its record into world-space polylines (arcs as bulges),
// fills and texts (blocks expanded, colours and visibility resolved), with
// the exact segments and arcs that object snaps need, and a grid over the
// drawing so that a view visits only what it can show.
#pragma once

#include "kanhost/database.h"
#include "kanhost/extents.h"

#include "pool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

namespace kanwin {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
// The colour of an index of the 256-colour palette of CAD drawings (7 is
// white: the window's background is dark).
Rgb index_colour(int index);

struct P2 {
    double x = 0, y = 0;
};

using Box = kanhost::Extents;

// Rings filled by the even-odd rule (solid hatches, wide segments, solids).
struct Fill {
    std::vector<std::vector<P2>> rings;
    Rgb colour;
};
struct Text {
    P2 at;              // the point of its baseline that its alignment holds
    double height = 1;  // drawing units
    float cos = 1, sin = 0;  // of its angle
    float width_factor = 1;
    float length = 0;  // of the baseline as a stroke, drawing units
    float align = 0;   // the share of its length before `at`: 0 left, 0.5 centre, 1 right
    std::uint32_t first = 0, size = 0;  // the string of one line (UTF-8) in DrawList::chars
    Rgb colour;
    double angle() const { return std::atan2(double(sin), double(cos)); }  // radians
};
// Exact geometry for object snaps: a segment from a to b, a point at a, or
// an arc (a circle when it sweeps a whole turn; its centre alone when its
// radius is 0).
struct SnapPrim {
    enum Kind : std::uint8_t { Seg, Arc, Point } kind = Seg;
    double ax = 0, ay = 0, bx = 0, by = 0;  // an arc's centre, start and signed sweep (radians)
    double r = 0;                           // an arc's radius

    static SnapPrim seg(P2 a, P2 b) { return {Seg, a.x, a.y, b.x, b.y, 0}; }
    static SnapPrim point(P2 a) { return {Point, a.x, a.y, 0, 0, 0}; }
    static SnapPrim arc(P2 centre, double r, double start, double sweep)
    {
        return {Arc, centre.x, centre.y, start, sweep, r};
    }
    double cx() const { return ax; }
    double cy() const { return ay; }
    double start() const { return bx; }
    double sweep() const { return by; }
};

// An entity of model space: its box and where its geometry lies in the
// draw list (first and count of each kind), and the colour it has as a dot.
struct Item {
    AcDbObjectId id;
    Box box;
    std::uint32_t first_run = 0, runs = 0;
    std::uint32_t first_text = 0, texts = 0;
    std::uint32_t first_snap = 0, snaps = 0;
    std::uint32_t first_fill = 0, fills = 0;
    Rgb dot;
    bool has_dot = false;
    bool alive = true;
};

// The geometry of every item, in one array of each kind, item after item,
// so that a redraw of the whole drawing reads memory in order and nothing
// is kept twice. Arcs are kept as the bulges of their runs' segments (the
// points along them are made when they are drawn), except where a block
// mirrors them or its scale is not the same in x and y.
struct DrawList {
    static constexpr std::uint32_t kNoBulges = 0xFFFFFFFFu;
    // Points drawn as one line; a run with bulges has one per point, that
    // of the segment from it to the next (the last: back to the first, when
    // closed).
    struct Run {
        std::uint32_t first = 0, count = 0;
        std::uint32_t first_bulge = kNoBulges;
        Rgb colour;
        bool closed = false;
    };
    Pool<Run> runs;
    Pool<P2> pts;
    Pool<double> bulges;
    Pool<Text> texts;
    Pool<char> chars;
    Pool<SnapPrim> snaps;
    std::vector<Fill> fills;

    // The run's points with those along its arcs (for a closed run, not the
    // first again at the end), appended to out.
    void run_points(const Run& r, std::vector<P2>& out) const;
    std::string_view text(const Text& t) const { return std::string_view(chars.data() + t.first, t.size); }
};

// Calls f with each point of a run (see DrawList::Run) from its points and
// bulges (none: straight segments only): its own and those along its arcs,
// in pieces of at most five degrees as arcs are read from a drawing; for a
// closed run, not the first again at the end. Pieces shorter than
// `shortest` (drawing units) are joined into fewer: a view has no use for
// pieces of much less than a pixel. Inline: a redraw makes the points along
// every arc in view.
template <class F>
void for_each_point(const P2* p, const double* bulges, std::uint32_t count, bool closed, F&& f, double shortest = 0)
{
    if (!bulges) {
        for (std::uint32_t i = 0; i < count; ++i)
            f(p[i]);
        return;
    }
    if (count == 0)
        return;
    constexpr double kPiece = 3.14159265358979323846 / 36;
    const std::uint32_t segs = closed ? count : count - 1;
    f(p[0]);
    for (std::uint32_t i = 0; i < segs; ++i) {
        const P2& a = p[i];
        const P2& b = p[(i + 1) % count];
        const double bulge = bulges[i], ux = b.x - a.x, uy = b.y - a.y;
        if (bulge != 0 && (ux != 0 || uy != 0)) {
            // the centre lies off the chord's middle by (1 - b^2) / 4b of
            // the chord, to its left; the sweep is 4 atan b
            const double k = (1 - bulge * bulge) / (4 * bulge);
            const double cx = (a.x + b.x) / 2 - uy * k, cy = (a.y + b.y) / 2 + ux * k;
            const double sweep = 4 * std::atan(bulge);
            double dx = a.x - cx, dy = a.y - cy;
            int n = std::max(2, int(std::ceil(std::fabs(sweep) / kPiece)));
            if (shortest > 0) {
                const double length = std::sqrt(dx * dx + dy * dy) * std::fabs(sweep);
                if (length < shortest * n)
                    n = std::max(2, int(std::ceil(length / shortest)));
            }
            const double c = std::cos(sweep / n), s = std::sin(sweep / n);
            for (int j = 1; j < n; ++j) {
                const double nx = dx * c - dy * s;
                dy = dx * s + dy * c, dx = nx;
                f(P2{cx + dx, cy + dy});
            }
        }
        if (i + 1 < count)
            f(b);
    }
}

class Scene {
public:
    // Reads the whole drawing again.
    void rebuild(AcDbDatabase& db);
    // Brings the scene up to the drawing: entities added or erased since the
    // last call, those named changed, or everything when tables or blocks
    // changed (full). True when anything was redone.
    bool refresh(AcDbDatabase& db, const std::set<AcDbObjectId>& changed, bool full);

    const std::vector<Item>& items() const { return items_; }
    const Item* item(AcDbObjectId id) const;
    Box extents() const;
    // Indices of the live items whose boxes touch the box, each once.
    void query(const Box& b, std::vector<std::uint32_t>& out) const;
    std::int64_t database_serial() const { return serial_; }
    // Laid out again whenever the items change.
    const DrawList& draw_list() const { return list_; }
    // Whether the picture draws entities of this block definition.
    bool uses_block(AcDbObjectId block_record) const { return used_blocks_.count(block_record.slot()) != 0; }

private:
    void index();

    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    std::uint32_t index_of(AcDbObjectId id) const;
    void set_index(AcDbObjectId id, std::uint32_t i);

    std::vector<Item> items_;
    std::vector<std::uint32_t> by_slot_;  // items by their entities' slots in the database
    std::vector<AcDbObjectId> order_;  // model space as last seen
    std::int64_t serial_ = 0;
    std::set<std::int64_t> used_blocks_;
    DrawList list_;
    // The grid: cells of the extents' box; items too big for it apart.
    Box grid_box_;
    int gw_ = 0, gh_ = 0;
    std::vector<std::uint32_t> cell_first_;  // where each cell's items start in cell_items_ (and one past the last)
    std::vector<std::uint32_t> cell_items_;
    std::vector<std::uint32_t> big_;
    mutable std::vector<std::uint32_t> stamp_;
    mutable std::uint32_t stamp_now_ = 0;
};

} // namespace kanwin
