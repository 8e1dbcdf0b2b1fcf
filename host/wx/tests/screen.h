// The screen as the display holds it at one moment, read from its root
// window: no window of a program is asked to paint first, so a picture
// that a program failed to bring up to date shows as it is.
#pragma once

#include <cstdint>
#include <memory>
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

// A top-level window that the display shows, and the one it stands for
// (its WM_TRANSIENT_FOR, 0 when none).
struct Top {
    unsigned long id = 0;
    unsigned long transient_for = 0;
};

// The display's top-level windows in their stacking order, bottom first:
// as the window manager lists them (_NET_CLIENT_LIST_STACKING) when one
// runs, else as the server stacks the root's children. Each change of that
// order is an event the watch waits for.
class Stacking {
public:
    Stacking();
    ~Stacking();
    Stacking(const Stacking&) = delete;
    Stacking& operator=(const Stacking&) = delete;
    bool ok() const;
    // whether a window manager announces itself on the root window
    bool managed() const;
    std::vector<Top> windows() const;
    // Waits for the next change of the windows or their order; false when
    // none came within the guard's seconds (a display that stopped).
    bool next_change(int guard_seconds);

private:
    struct Connection;
    std::unique_ptr<Connection> c_;
};

} // namespace screen
