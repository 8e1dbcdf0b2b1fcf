// Pictures, image lists and the canvas that owner-drawing handlers paint on.
#pragma once

#include "kanforms/base.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kanforms {

// A decoded picture: 24-bit RGB rows from the top. Windows bitmaps (1, 4, 8,
// 16, 24 and 32 bits, uncompressed or RLE) and JPEG files load from a file
// or from bytes; anything else, or damaged data, is an Error naming what is
// wrong. A failed load leaves the picture as it was.
class Picture {
public:
    enum class Format { none, bmp, jpeg };

    bool empty() const { return width_ == 0 || height_ == 0; }
    int width() const { return width_; }
    int height() const { return height_; }
    Format format() const { return format_; }
    // RGB of a pixel; Error outside the picture.
    Color pixel(int x, int y) const;
    const std::vector<std::uint8_t>& rgb() const { return rgb_; }

    // The file name is code page 1250, as every toolkit text.
    void load_from_file(const std::string& path);
    void load_from_bytes(const std::uint8_t* data, std::size_t size);
    void load_from_bytes(const std::vector<std::uint8_t>& bytes) { load_from_bytes(bytes.data(), bytes.size()); }
    void assign_rgb(int width, int height, std::vector<std::uint8_t> rgb);
    void clear();

private:
    int width_ = 0;
    int height_ = 0;
    Format format_ = Format::none;
    std::vector<std::uint8_t> rgb_;
};

class Form;

// Image lists are components (made with Form::add<ImageList>).
class ImageListBase {
public:
    int width = 16;
    int height = 16;
    int count() const { return static_cast<int>(images_.size()); }
    const Picture& get(int i) const;
    int add(const Picture& picture);
    void clear() { images_.clear(); }

private:
    std::vector<Picture> images_;
};

// What an owner-drawing handler did, recorded for tests and replayed by a view.
struct CanvasOp {
    enum class Kind { fill_rect, frame_rect, line, text, draw_image } kind;
    Rect rect;            // fill_rect, frame_rect, text (its cell), draw_image
    Point from, to;       // line
    Color color = 0;      // brush for fills, pen for frames and lines, font for text
    std::string text;     // text
    int image_index = -1; // draw_image
};

// Headless canvas: it keeps the drawing state like a device context and
// records every operation.
class Canvas {
public:
    Color brush_color = clWindow;
    Color pen_color = clBlack;
    Color font_color = clWindowText;
    bool font_bold = false;
    void fill_rect(const Rect& r);
    void frame_rect(const Rect& r);
    void move_to(int x, int y) { pos_ = {x, y}; }
    void line_to(int x, int y);
    void text_out(int x, int y, const std::string& text);
    void text_rect(const Rect& r, int x, int y, const std::string& text);
    void draw_image(const Rect& r, int image_index);
    // Width of a text in the headless metrics: 6 pixels a character, as
    // stand-in for "MS Sans Serif" 8 point (views measure for real).
    int text_width(const std::string& text) const;
    int text_height(const std::string& text) const;

    const std::vector<CanvasOp>& ops() const { return ops_; }
    void clear_ops() { ops_.clear(); }

private:
    Point pos_;
    std::vector<CanvasOp> ops_;
};

} // namespace kanforms
