// The screen as the display holds it at one moment, read from its root
// window: no window of a program is asked to paint first, so a picture
// that a program failed to bring up to date shows as it is.
#pragma once

#include <cstdint>
#include <vector>

namespace screen {

struct Grab {
    int x = 0, y = 0, width = 0, height = 0;  // the part of the screen read
    std::vector<std::uint32_t> pixels;        // 0x00RRGGBB, rows top down
    bool ok() const { return width > 0 && height > 0; }
    bool holds(int sx, int sy) const { return sx >= x && sy >= y && sx < x + width && sy < y + height; }
    // a pixel at screen coordinates inside the part read
    std::uint32_t at(int sx, int sy) const
    {
        return pixels[std::size_t(sy - y) * std::size_t(width) + std::size_t(sx - x)];
    }
};

// A rectangle of the screen of $DISPLAY (clipped to it); an empty grab
// when it cannot be read.
Grab grab(int x, int y, int width, int height);

// Whether a window of exactly this rectangle is shown on the screen (a
// top-level window that the display maps).
bool window_shown(int x, int y, int width, int height);

} // namespace screen
