/*
 * Reads the X display named by $DISPLAY: a rectangle of the root window's pixels, whether a
 * viewable top-level window has an exact rectangle, and the stacking order of the top-level
 * windows. grab and window_shown each open and close their own connection per call. Stacking holds
 * one connection for its whole life and selects property and substructure events on the root, so
 * next_change can wake on each change of the order. windows() takes the manager's stacking list
 * when managed() finds the check property, and otherwise the root's children.
 */
#include "screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/select.h>

#include <algorithm>

namespace screen {

namespace {

// A channel of a pixel as 8 bits, whatever the width of its mask.
std::uint32_t channel(unsigned long pixel, unsigned long mask)
{
    // A zero mask returns at once, because the loop below would never find a set bit.
    if (!mask)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    const unsigned long top = mask >> shift;
    // Scales the field to 0..255. With a 5-bit mask 0xF800, shift is 11 and top is 31, so a field
    // of 31 gives 255 and a field of 16 gives 16*255/31 = 131.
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
        // Clips to the screen: x=-10 with width 100 gives x0=0 and x1=90. A rectangle wholly off
        // the screen leaves the grab empty.
        const int x0 = std::max(x, 0), y0 = std::max(y, 0);
        const int x1 = std::min(x + width, a.width), y1 = std::min(y + height, a.height);
        if (x1 > x0 && y1 > y0)
            if (XImage* image = XGetImage(display, root, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes,
                                          ZPixmap)) {
                // Keeps the clipped origin, so Grab::at indexes from it and not from the requested
                // corner.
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
    // XQueryTree lists the root's children bottom first, so windows() keeps the server's stacking
    // order.
    if (XQueryTree(display, root, &up, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable)
                continue;
            int sx = 0, sy = 0;
            Window child = 0;
            // Takes the window's origin to root coordinates, since its attributes give it relative
            // to its parent.
            XTranslateCoordinates(display, children[i], root, 0, 0, &sx, &sy, &child);
            // The first match ends the loop.
            found = sx == x && sy == y && a.width == width && a.height == height;
        }
        if (children)
            XFree(children);
    }
    XCloseDisplay(display);
    return found;
}

struct Stacking::Connection {
    Display* display = nullptr;
    Window root = 0;
    Atom stacking = 0;
    Atom check = 0;
};

Stacking::Stacking() : c_(new Connection)
{
    c_->display = XOpenDisplay(nullptr);
    if (!c_->display)
        return;
    c_->root = DefaultRootWindow(c_->display);
    c_->stacking = XInternAtom(c_->display, "_NET_CLIENT_LIST_STACKING", False);
    c_->check = XInternAtom(c_->display, "_NET_SUPPORTING_WM_CHECK", False);
    // the manager's list is a property of the root; the server's own order
    // changes with the root's children
    XSelectInput(c_->display, c_->root, PropertyChangeMask | SubstructureNotifyMask);
    // Waits until the server has applied the selection, so no change after the constructor returns
    // is missed.
    XSync(c_->display, False);
}

Stacking::~Stacking()
{
    if (c_->display)
        XCloseDisplay(c_->display);
}

bool Stacking::ok() const { return c_->display != nullptr; }

namespace {

std::vector<unsigned long> window_list(Display* display, Window w, Atom property)
{
    std::vector<unsigned long> list;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Asks for up to 4096 window ids. Xlib hands format-32 items back as unsigned long. A property
    // of another type, or no property, gives an empty list.
    if (XGetWindowProperty(display, w, property, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32) {
        const auto* ids = reinterpret_cast<const unsigned long*>(data);
        list.assign(ids, ids + count);
    }
    if (data)
        XFree(data);
    return list;
}

} // namespace

// A manager counts only when the root's check property holds a window id.
bool Stacking::managed() const { return ok() && !window_list(c_->display, c_->root, c_->check).empty(); }

std::vector<Top> Stacking::windows() const
{
    std::vector<Top> tops;
    if (!ok())
        return tops;
    std::vector<unsigned long> ids;
    if (managed()) {
        ids = window_list(c_->display, c_->root, c_->stacking);
    } else {
        Window up = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(c_->display, c_->root, &up, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes a;
                // Override-redirect windows are left out because they are not managed top-level
                // windows.
                if (XGetWindowAttributes(c_->display, children[i], &a) && a.map_state == IsViewable &&
                    !a.override_redirect)
                    ids.push_back(children[i]);
            }
            if (children)
                XFree(children);
        }
    }
    for (unsigned long id : ids) {
        Top t;
        t.id = id;
        Window owner = 0;
        // Without a hint, transient_for stays 0.
        if (XGetTransientForHint(c_->display, id, &owner))
            t.transient_for = owner;
        tops.push_back(t);
    }
    return tops;
}

bool Stacking::next_change(int guard_seconds)
{
    if (!ok())
        return false;
    // Events that are already queued do not make the socket readable, so select runs only when the
    // queue is empty.
    if (!XPending(c_->display)) {
        const int fd = ConnectionNumber(c_->display);
        fd_set read;
        FD_ZERO(&read);
        FD_SET(fd, &read);
        timeval guard{guard_seconds, 0};
        // A timeout returns 0 and an error returns -1; both report that no change came.
        if (select(fd + 1, &read, nullptr, nullptr, &guard) <= 0)
            return false;
    }
    // every event queued is taken: the order is read afresh after them
    XEvent e;
    XNextEvent(c_->display, &e);
    while (XPending(c_->display))
        XNextEvent(c_->display, &e);
    return true;
}

} // namespace screen
