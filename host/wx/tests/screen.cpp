#include "screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace screen {

namespace {

// A channel of a pixel as 8 bits, whatever the width of its mask.
std::uint32_t channel(unsigned long pixel, unsigned long mask)
{
    if (!mask)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    const unsigned long top = mask >> shift;
    return std::uint32_t(((pixel & mask) >> shift) * 255 / top);
}

} // namespace

Grab grab(int x, int y, int width, int height)
{
    Grab g;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return g;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes a;
    if (XGetWindowAttributes(display, root, &a)) {
        const int x0 = std::max(x, 0), y0 = std::max(y, 0);
        const int x1 = std::min(x + width, a.width), y1 = std::min(y + height, a.height);
        if (x1 > x0 && y1 > y0)
            if (XImage* image = XGetImage(display, root, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes,
                                          ZPixmap)) {
                g.x = x0, g.y = y0, g.width = x1 - x0, g.height = y1 - y0;
                g.pixels.resize(std::size_t(g.width) * std::size_t(g.height));
                for (int row = 0; row < g.height; ++row)
                    for (int col = 0; col < g.width; ++col) {
                        const unsigned long p = XGetPixel(image, col, row);
                        g.pixels[std::size_t(row) * std::size_t(g.width) + std::size_t(col)] =
                            channel(p, image->red_mask) << 16 | channel(p, image->green_mask) << 8 |
                            channel(p, image->blue_mask);
                    }
                XDestroyImage(image);
            }
    }
    XCloseDisplay(display);
    return g;
}

bool window_shown(int x, int y, int width, int height)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Window root = DefaultRootWindow(display);
    Window parent = 0, up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (XQueryTree(display, root, &up, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable)
                continue;
            int sx = 0, sy = 0;
            Window child = 0;
            XTranslateCoordinates(display, children[i], root, 0, 0, &sx, &sy, &child);
            found = sx == x && sy == y && a.width == width && a.height == height;
        }
        if (children)
            XFree(children);
    }
    XCloseDisplay(display);
    return found;
}

} // namespace screen
