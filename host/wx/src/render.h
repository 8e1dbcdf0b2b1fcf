// Drawing the scene into a plain RGB buffer: the window's picture and the
// benchmark's offscreen bitmap are made the same way. Lines and fills are
// rasterised here (a toolkit call per segment is far too slow for a large
// drawing); texts big enough to read are handed back for the toolkit.
#pragma once

#include "scene.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace kanwin {

// World <-> pixels: the view's centre at the middle of the picture, units
// per pixel alike in x and y, y up in the world and down on the screen.
struct ViewXf {
    double cx = 0, cy = 0, upp = 1;
    int w = 1, h = 1;
    P2 to_screen(double x, double y) const { return {(x - cx) / upp + w / 2.0, h / 2.0 - (y - cy) / upp}; }
    P2 to_world(double sx, double sy) const { return {cx + (sx - w / 2.0) * upp, cy + (h / 2.0 - sy) * upp}; }
    Box world_box() const;
};

// Pixels of 32 bits, 0x00RRGGBB (the layout of the toolkit's image
// surfaces, so that a picture is drawn where it is shown from), rows
// `stride` pixels apart: its own, or another's.
class Raster {
public:
    Raster(int w, int h) : w_(w), h_(h), stride_(w), own_(std::size_t(w) * h), px_(own_.data()) {}
    Raster(int w, int h, std::uint32_t* pixels, int stride) : w_(w), h_(h), stride_(stride), px_(pixels) {}
    Raster(const Raster&) = delete;
    Raster& operator=(const Raster&) = delete;
    int width() const { return w_; }
    int height() const { return h_; }
    void clear(Rgb c);
    void line(double x0, double y0, double x1, double y1, Rgb c, int thick = 1);
    // Even-odd fill of rings in pixel coordinates.
    void fill(const std::vector<std::vector<P2>>& rings, Rgb c);
    Rgb at(int x, int y) const
    {
        const std::uint32_t p = px_[std::size_t(y) * stride_ + x];
        return {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)};
    }

private:
    static std::uint32_t pixel(Rgb c) { return (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b; }
    void span(int y, int x0, int x1, Rgb c);
    void bresenham(int ax, int ay, int bx, int by, Rgb c);
    int w_, h_, stride_;
    std::vector<std::uint32_t> own_;
    std::uint32_t* px_;
};

// A text for the toolkit: pixel position of its baseline's start, pixel
// height, angle (radians, counter-clockwise on the screen).
struct TextJob {
    double x = 0, y = 0, px_height = 0, angle = 0, width_factor = 1;  // x, y: the alignment point
    double align = 0;       // the share of the line's length before it
    std::string_view text;  // UTF-8, one line
    Rgb colour;
};

extern const Rgb kBackground;
extern const Rgb kHighlight;

// Draws the live items in view, the highlighted ones (ids sorted) over the
// rest in the highlight colour. Texts too small to read become a stroke
// along their baseline; the others go to texts.
void render_scene(const Scene& scene, const ViewXf& view, const std::vector<AcDbObjectId>& highlighted,
                  Raster& raster, std::vector<TextJob>& texts);

} // namespace kanwin
