/*
 * Picture keeps one cairo RGB24 image surface, and its Raster writes straight into that surface's
 * pixel memory. draw rasterises the scene into those pixels with render_scene, then draws the
 * collected text jobs over them with wx through a cairo graphics context. paint copies the
 * finished surface onto a wx DC. Because raster_ points into surface_, the raster is dropped
 * before the surface is destroyed. Direct pixel writes are bracketed by flush and mark_dirty so
 * cairo and the raster see each other's changes.
 */
#include "drawing.h"

#include <wx/dc.h>
#include <wx/dcgraph.h>
#include <wx/font.h>
#include <wx/graphics.h>

#include <cmath>
#include <map>

namespace kanwin {

namespace {

// Past this many readable texts in one picture the rest stay strokes: a
// view of thousands of labels is unreadable anyway.
constexpr std::size_t kMaxTexts = 4000;

const wxFont& font_of(int px)
{
    // Fonts are cached by pixel height for the life of the program, one per height asked for.
    static std::map<int, wxFont> fonts;
    auto it = fonts.find(px);
    if (it == fonts.end())
        it = fonts.emplace(px, wxFont(wxFontInfo(wxSize(0, px)).Family(wxFONTFAMILY_SWISS))).first;
    return it->second;
}

} // namespace

Picture::~Picture()
{
    if (surface_)
        cairo_surface_destroy(surface_);
}

void Picture::draw(const Scene& scene, const ViewXf& view, const std::vector<AcDbObjectId>& highlighted)
{
    // The surface and raster are made again only when the view's size changes; otherwise each draw
    // reuses them.
    if (!raster_ || raster_->width() != view.w || raster_->height() != view.h) {
        // The raster points into the old surface's pixels, so it must go first.
        raster_.reset();
        if (surface_)
            cairo_surface_destroy(surface_);
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, view.w, view.h);
        if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface_);
            surface_ = nullptr;
            // After a failed create, ok() is false and width() and height() give 0.
            return;
        }
        auto* pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface_));
        // The stride is in bytes; dividing by 4 gives the row length in 32-bit pixels.
        raster_ = std::make_unique<Raster>(view.w, view.h, pixels, cairo_image_surface_get_stride(surface_) / 4);
    }
    // render_scene gets the highlighted ids in ascending order.
    std::vector<AcDbObjectId> sorted = highlighted;
    std::sort(sorted.begin(), sorted.end());
    // Flushing before the raster writes, and marking dirty after, keeps cairo's view of the pixels
    // in step.
    cairo_surface_flush(surface_);
    render_scene(scene, view, sorted, *raster_, texts_);
    cairo_surface_mark_dirty(surface_);
    if (!texts_.empty())
        draw_texts();
}

void Picture::draw_texts()
{
    cairo_t* cr = cairo_create(surface_);
    wxGraphicsContext* gc = wxGraphicsRenderer::GetCairoRenderer()->CreateContextFromNativeContext(cr);
    {
        wxGCDC dc(gc);  // owns gc
        std::size_t n = 0;
        for (const auto& t : texts_) {
            // Only the first kMaxTexts jobs are drawn.
            if (++n > kMaxTexts)
                break;
            // A cap height of 20 px gives a 27 px font; sizes below 1 or above 2000 are skipped.
            int px = int(std::lround(t.px_height * 1.35));  // cap height to the font's full height
            if (px < 1 || px > 2000)
                continue;
            dc.SetFont(font_of(px));
            dc.SetTextForeground(wxColour(t.colour.r, t.colour.g, t.colour.b));
            // wx takes the angle in degrees.
            const double deg = t.angle * 180 / 3.14159265358979323846;
            const wxString line = wxString::FromUTF8(t.text.data(), t.text.size());
            // the line as this font draws it, its share before the alignment point
            wxCoord w = 0, h = 0;
            dc.GetTextExtent(line, &w, &h);
            const double ca = std::cos(t.angle), sa = std::sin(t.angle);
            // With align 0.5 and a 100-pixel line, back is 50: the text starts half its width
            // before the alignment point.
            const double back = t.align * double(w);
            // top left = baseline start moved up by the ascent
            const double up = px * 0.9;
            // The start moves back along the text direction and up by the ascent, both turned by
            // the angle; screen y grows downward, hence the signs.
            const double tx = t.x - ca * back - sa * up, ty = t.y + sa * back - ca * up;
            // Near-zero angles use plain DrawText.
            if (std::fabs(deg) < 0.01)
                dc.DrawText(line, int(std::lround(tx)), int(std::lround(ty)));
            else
                dc.DrawRotatedText(line, int(std::lround(tx)), int(std::lround(ty)), deg);
        }
    }
    // The DC, which owns gc, has already been destroyed at the end of the block above, so the
    // cairo context is no longer in use.
    cairo_destroy(cr);
    // The flush writes the text drawing into the pixels that raster() exposes.
    cairo_surface_flush(surface_);
}

void Picture::paint(wxDC& dc) const
{
    auto* cr = static_cast<cairo_t*>(dc.GetImpl()->GetCairoContext());
    if (!surface_ || !cr)
        return;
    cairo_save(cr);
    cairo_set_source_surface(cr, surface_, 0, 0);
    // Nearest-neighbour filtering copies the pixels without smoothing.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
}

} // namespace kanwin
