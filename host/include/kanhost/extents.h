// An axis-aligned box in the drawing's x and y that grows to take in points
// and other boxes: the extents of entities, of a drawing, of what a window
// draws.
#pragma once

#include <algorithm>
#include <cmath>

namespace kanhost {

struct Extents {
    double minx = 0, miny = 0, maxx = 0, maxy = 0;
    bool valid = false;  // false until a first point is taken in

    void add(double x, double y)
    {
        if (!valid) {
            minx = maxx = x;
            miny = maxy = y;
            valid = true;
            return;
        }
        minx = std::min(minx, x), maxx = std::max(maxx, x);
        miny = std::min(miny, y), maxy = std::max(maxy, y);
    }
    void add(const Extents& e)
    {
        if (e.valid) {
            add(e.minx, e.miny);
            add(e.maxx, e.maxy);
        }
    }
    // The length of the box's diagonal (0 while it is empty).
    double diagonal() const { return valid ? std::hypot(maxx - minx, maxy - miny) : 0.0; }
    // Whether the two share a point (an edge counts).
    bool touches(const Extents& e) const
    {
        return valid && e.valid && minx <= e.maxx && e.minx <= maxx && miny <= e.maxy && e.miny <= maxy;
    }
};

} // namespace kanhost
