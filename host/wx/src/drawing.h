// The picture of a view: the rasterised scene with its readable texts
// drawn over it by the toolkit, in one image surface of the view's size
// that the window is painted from.
#pragma once

#include "render.h"

#include <cairo.h>

#include <memory>
#include <vector>

class wxDC;

namespace kanwin {

class Picture {
public:
    Picture() = default;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    ~Picture();

    // Draws the view into the surface (made or resized to the view's size).
    void draw(const Scene& scene, const ViewXf& view, const std::vector<AcDbObjectId>& highlighted);
    bool ok() const { return surface_ != nullptr; }
    int width() const { return raster_ ? raster_->width() : 0; }
    int height() const { return raster_ ? raster_->height() : 0; }
    // Paints the picture at the DC's origin (a window's or a bitmap's).
    void paint(wxDC& dc) const;
    // The last picture's pixels, texts included.
    const Raster* raster() const { return raster_.get(); }

private:
    void draw_texts();

    cairo_surface_t* surface_ = nullptr;
    std::unique_ptr<Raster> raster_;
    std::vector<TextJob> texts_;
};

} // namespace kanwin
