// The picture of a view as a toolkit bitmap: the rasterised scene with its
// readable texts drawn over it by the toolkit.
#pragma once

#include "render.h"

#include <wx/bitmap.h>

#include <memory>
#include <vector>

namespace kanwin {

class Picture {
public:
    // Draws the view into the bitmap (made or resized to the view's size).
    void draw(const Scene& scene, const ViewXf& view, const std::vector<AcDbObjectId>& highlighted);
    const wxBitmap& bitmap() const { return bitmap_; }
    // The last picture's pixels before the texts were drawn.
    const Raster* raster() const { return raster_.get(); }

private:
    std::unique_ptr<Raster> raster_;
    std::vector<TextJob> texts_;
    wxBitmap bitmap_;
};

} // namespace kanwin
