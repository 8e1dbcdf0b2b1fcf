/*
 * Decodes BMP and JPEG bytes into a Picture held as 8-bit RGB triples, rows from the top. It also
 * records Canvas drawing calls as a list of operations rather than painting pixels.
 * load_from_bytes picks the decoder from the leading bytes: the BMP decoder reads through a
 * bounds-checked Reader and handles palette, run-length, 16-, 24- and 32-bit forms, while JPEG
 * goes through libjpeg, whose error exit becomes a longjmp. Both decoders fill local outputs, so a
 * failed load leaves the Picture unchanged, and pictures with more than kMaxPixels pixels are
 * refused.
 */
#include "kanforms/graphics.h"

#include "internal.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <jpeglib.h>

namespace kanforms {

namespace {

// Cap on width times height for both formats, compared in 64-bit arithmetic so large header values
// cannot overflow the product.
constexpr long long kMaxPixels = 64LL * 1024 * 1024;

// Little-endian reads at absolute offsets; need throws before any byte past size is read, and it
// tests at against size first so that size minus at cannot wrap.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::uint32_t u16(std::size_t at) const {
        need(at, 2);
        return data[at] | (data[at + 1] << 8);
    }
    std::uint32_t u32(std::size_t at) const {
        need(at, 4);
        return data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) | (static_cast<std::uint32_t>(data[at + 3]) << 24);
    }
    void need(std::size_t at, std::size_t n) const {
        if (at > size || n > size - at)
            throw Error("bitmap is cut short");
    }
};

// Shift and width of a bit mask of a 16- or 32-bit pixel.
void mask_shape(std::uint32_t mask, int& shift, int& bits) {
    shift = 0;
    bits = 0;
    if (!mask)
        return;
    while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++bits;
    }
}

// Scales the masked field to 0..255 with rounding; e.g. a 5-bit field holding 16 gives (16*255 +
// 15) / 31 = 132.
std::uint8_t from_mask(std::uint32_t v, std::uint32_t mask) {
    int shift, bits;
    mask_shape(mask, shift, bits);
    if (!bits)
        return 0;
    std::uint32_t x = (v & mask) >> shift;
    std::uint32_t max = (bits >= 32) ? 0xFFFFFFFFu : ((1u << bits) - 1);
    return static_cast<std::uint8_t>((x * 255 + max / 2) / max);
}

// A 12-byte header stores 16-bit sizes and 3-byte palette entries; headers of 40 bytes or more
// store 32-bit sizes and 4-byte entries. A negative height means rows are stored top first.
void decode_bmp(const std::uint8_t* bytes, std::size_t size, int& width, int& height, std::vector<std::uint8_t>& rgb) {
    Reader in{bytes, size};
    const std::uint32_t offset = in.u32(10);
    const std::uint32_t header = in.u32(14);
    long long w, h;
    int bpp;
    std::uint32_t compression = 0, colours = 0;
    // The palette follows the header, which starts after the 14-byte file header.
    std::size_t palette_at = 14 + header;
    int palette_entry = 4;
    if (header == 12) {
        w = in.u16(18);
        h = static_cast<std::int16_t>(in.u16(20));
        bpp = in.u16(24);
        palette_entry = 3;
    } else if (header >= 40) {
        w = static_cast<std::int32_t>(in.u32(18));
        h = static_cast<std::int32_t>(in.u32(22));
        bpp = in.u16(28);
        compression = in.u32(30);
        colours = in.u32(46);
    } else {
        throw Error("bitmap header of unknown size " + std::to_string(header));
    }
    const bool top_down = h < 0;
    if (top_down)
        h = -h;
    if (w <= 0 || h <= 0 || w * h > kMaxPixels)
        throw Error("bitmap size " + std::to_string(w) + " x " + std::to_string(h) + " is not acceptable");
    std::uint32_t rmask = 0, gmask = 0, bmask = 0;
    if (compression == 3) {
        if (bpp != 16 && bpp != 32)
            throw Error("bitmap with bit fields must have 16 or 32 bits a pixel");
        std::size_t at = header == 40 ? 14 + 40 : 14 + 40;
        rmask = in.u32(at);
        gmask = in.u32(at + 4);
        bmask = in.u32(at + 8);
        // With a 40-byte header the three masks sit between header and palette, so the palette
        // moves 12 bytes later.
        if (header == 40)
            palette_at += 12;
    } else if (compression != 0 && !(compression == 1 && bpp == 8) && !(compression == 2 && bpp == 4)) {
        throw Error("bitmap compression " + std::to_string(compression) + " with " + std::to_string(bpp) + " bits is not supported");
    }
    // Uncompressed 16- and 32-bit pixels use fixed masks; e.g. 0x7C00 gives a 5-bit red field at
    // shift 10.
    if (bpp == 16 && compression == 0) {
        rmask = 0x7C00;
        gmask = 0x03E0;
        bmask = 0x001F;
    }
    if (bpp == 32 && compression == 0) {
        rmask = 0xFF0000;
        gmask = 0x00FF00;
        bmask = 0x0000FF;
    }
    std::vector<std::uint8_t> palette;  // RGB triples
    if (bpp <= 8) {
        if (bpp != 1 && bpp != 4 && bpp != 8)
            throw Error("bitmap with " + std::to_string(bpp) + " bits a pixel is not supported");
        // A colour count of 0 means the full 2^bpp entries; e.g. 4 bits gives 16. File entries are
        // blue, green, red and are stored here as red, green, blue.
        std::uint32_t n = colours ? colours : (1u << bpp);
        if (n > 256)
            throw Error("bitmap palette of " + std::to_string(n) + " colours");
        // The whole palette is bounds-checked once before the loop reads it.
        in.need(palette_at, static_cast<std::size_t>(n) * palette_entry);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint8_t* p = bytes + palette_at + i * palette_entry;
            palette.insert(palette.end(), {p[2], p[1], p[0]});
        }
    } else if (bpp != 16 && bpp != 24 && bpp != 32) {
        throw Error("bitmap with " + std::to_string(bpp) + " bits a pixel is not supported");
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    rgb.assign(static_cast<std::size_t>(w) * h * 3, 0);
    // Pixels that fall outside the picture, which runs and deltas can produce, are dropped; an
    // index beyond the palette throws. y counts stored rows and is flipped for bottom-up files.
    auto put_index = [&](long long x, long long y, std::uint32_t index) {
        if (x < 0 || x >= w || y < 0 || y >= h)
            return;
        if (index * 3 + 2 >= palette.size())
            throw Error("bitmap pixel refers to colour " + std::to_string(index) + " beyond its palette");
        long long row = top_down ? y : h - 1 - y;
        std::uint8_t* d = &rgb[(row * w + x) * 3];
        std::memcpy(d, &palette[index * 3], 3);
    };
    if (offset >= size)
        throw Error("bitmap pixel data lies beyond the file");
    if (compression == 1 || compression == 2) {
        // Run-length encoding: pairs of (count, value) with escapes for line
        // end, picture end, delta and absolute runs.
        std::size_t at = offset;
        long long x = 0, y = 0;
        // In 4-bit runs even positions take the high nibble and odd ones the low nibble; 8-bit
        // runs use the byte as it is.
        auto nibble = [&](std::uint8_t v, int i) { return compression == 1 ? v : (i % 2 == 0 ? v >> 4 : v & 0x0F); };
        while (true) {
            in.need(at, 2);
            std::uint8_t count = bytes[at], value = bytes[at + 1];
            at += 2;
            if (count) {
                for (int i = 0; i < count; ++i)
                    put_index(x++, y, nibble(value, i));
            } else if (value == 0) {
                x = 0;
                ++y;
            } else if (value == 1) {
                break;
            } else if (value == 2) {
                in.need(at, 2);
                x += bytes[at];
                y += bytes[at + 1];
                at += 2;
            } else {
                const int n = value;
                const std::size_t used = compression == 1 ? n : (n + 1) / 2;
                in.need(at, used);
                for (int i = 0; i < n; ++i) {
                    std::uint8_t b = compression == 1 ? bytes[at + i] : bytes[at + i / 2];
                    put_index(x++, y, nibble(b, i));
                }
                // Absolute runs are padded to an even byte count; e.g. 5 pixels at 4 bits use 3
                // bytes and move at on by 4.
                at += (used + 1) & ~std::size_t(1);
            }
            // Stops once past the last row, even without a picture-end escape.
            if (y >= h)
                break;
        }
        return;
    }
    // Rows are padded to 4 bytes; e.g. width 5 at 24 bits gives (120 + 31) / 32 * 4 = 16 bytes.
    const std::size_t stride = ((static_cast<std::size_t>(w) * bpp + 31) / 32) * 4;
    // The whole pixel area is checked once, so the loops below read without further checks.
    in.need(offset, stride * h);
    for (long long y = 0; y < h; ++y) {
        const std::uint8_t* line = bytes + offset + stride * y;
        for (long long x = 0; x < w; ++x) {
            if (bpp <= 8) {
                std::uint32_t index;
                if (bpp == 8)
                    index = line[x];
                else if (bpp == 4)
                    index = (line[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
                else
                    index = (line[x / 8] >> (7 - x % 8)) & 1;
                put_index(x, y, index);
                continue;
            }
            long long row = top_down ? y : h - 1 - y;
            std::uint8_t* d = &rgb[(row * w + x) * 3];
            // 24-bit pixels are stored blue, green, red.
            if (bpp == 24) {
                d[0] = line[x * 3 + 2];
                d[1] = line[x * 3 + 1];
                d[2] = line[x * 3];
            } else {
                // 16- and 32-bit pixels are assembled little-endian before the masks are applied.
                std::uint32_t v = bpp == 16 ? (line[x * 2] | (line[x * 2 + 1] << 8))
                                            : (line[x * 4] | (line[x * 4 + 1] << 8) | (line[x * 4 + 2] << 16) |
                                               (static_cast<std::uint32_t>(line[x * 4 + 3]) << 24));
                d[0] = from_mask(v, rmask);
                d[1] = from_mask(v, gmask);
                d[2] = from_mask(v, bmask);
            }
        }
    }
}

// mgr must stay the first member, because libjpeg hands back a pointer to it and jpeg_fail casts
// that pointer to the whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default error exit, which ends the process, with formatting the message and
// jumping back to the setjmp in decode_jpeg_raw.
void jpeg_fail(j_common_ptr info) {
    auto* err = reinterpret_cast<JpegError*>(info->err);
    info->err->format_message(info, err->message);
    std::longjmp(err->jump, 1);
}

// Warning and trace messages are dropped.
void jpeg_quiet(j_common_ptr, int) {}

// Kept apart from any object with a destructor: longjmp leaves it.
bool decode_jpeg_raw(const std::uint8_t* bytes, std::size_t size, int& width, int& height, std::vector<std::uint8_t>& rgb,
                     char* message) {
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_fail;
    err.mgr.emit_message = jpeg_quiet;
    err.message[0] = 0;
    // A non-zero return means a libjpeg error jumped back here; the message is copied out with a
    // terminator and the decoder is freed.
    if (setjmp(err.jump)) {
        std::memcpy(message, err.message, JMSG_LENGTH_MAX);
        message[JMSG_LENGTH_MAX - 1] = 0;
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, const_cast<unsigned char*>(bytes), static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // CMYK and YCCK pictures are refused before decompression starts.
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        std::strcpy(message, "CMYK pictures are not supported");
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    // Besides the size cap, output must have exactly 3 components, matching the RGB layout written
    // below.
    if (static_cast<long long>(info.output_width) * info.output_height > kMaxPixels || info.output_components != 3) {
        std::strcpy(message, "picture size is not acceptable");
        jpeg_destroy_decompress(&info);
        return false;
    }
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    rgb.resize(static_cast<std::size_t>(width) * height * 3);
    // Each scanline is read straight into its place in the output, top row first.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &rgb[static_cast<std::size_t>(info.output_scanline) * width * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

Color Picture::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        throw Error("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is outside the picture");
    // Row-major offset; e.g. width 4, pixel (1, 2) starts at byte (2*4 + 1) * 3 = 27.
    const std::uint8_t* p = &rgb_[(static_cast<std::size_t>(y) * width_ + x) * 3];
    return kanforms::rgb(p[0], p[1], p[2]);
}

void Picture::load_from_bytes(const std::uint8_t* data, std::size_t size) {
    int w = 0, h = 0;
    std::vector<std::uint8_t> pixels;
    Format f;
    // The format is chosen by signature: "BM" for bitmaps, FF D8 FF for JPEG. Members are assigned
    // only after a decoder succeeds.
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
        decode_bmp(data, size, w, h, pixels);
        f = Format::bmp;
    } else if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        char message[JMSG_LENGTH_MAX] = {0};
        if (!decode_jpeg_raw(data, size, w, h, pixels, message))
            throw Error(std::string("damaged JPEG picture: ") + message);
        f = Format::jpeg;
    } else {
        throw Error("unknown picture format (neither a bitmap nor a JPEG picture)");
    }
    width_ = w;
    height_ = h;
    format_ = f;
    rgb_ = std::move(pixels);
}

void Picture::load_from_file(const std::string& path) {
    // The path is converted with to_utf8 before opening, and decoding errors are prefixed with the
    // path.
    std::ifstream in(internal::to_utf8(path), std::ios::binary);
    if (!in)
        throw Error("cannot open picture file " + path);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        load_from_bytes(bytes);
    } catch (const Error& e) {
        throw Error(path + ": " + e.what());
    }
}

void Picture::assign_rgb(int width, int height, std::vector<std::uint8_t> rgb_bytes) {
    // The byte count must be exactly width*height*3; e.g. 2 by 3 needs 18 bytes, and zero sizes
    // with empty data are accepted.
    if (width < 0 || height < 0 || rgb_bytes.size() != static_cast<std::size_t>(width) * height * 3)
        throw Error("picture data does not match its size");
    width_ = width;
    height_ = height;
    format_ = Format::none;
    rgb_ = std::move(rgb_bytes);
}

void Picture::clear() {
    width_ = height_ = 0;
    format_ = Format::none;
    rgb_.clear();
}

const Picture& ImageListBase::get(int i) const {
    if (i < 0 || i >= count())
        throw Error("image list has no image " + std::to_string(i));
    return images_[i];
}

int ImageListBase::add(const Picture& picture) {
    // Stores a copy and returns its zero-based index.
    images_.push_back(picture);
    return count() - 1;
}

// Fill uses the brush colour, frames and lines use the pen colour, and text uses the font colour;
// image index -1 marks operations that draw no image.
void Canvas::fill_rect(const Rect& r) { ops_.push_back({CanvasOp::Kind::fill_rect, r, {}, {}, brush_color, {}, -1}); }
void Canvas::frame_rect(const Rect& r) { ops_.push_back({CanvasOp::Kind::frame_rect, r, {}, {}, pen_color, {}, -1}); }
void Canvas::line_to(int x, int y) {
    // The line runs from the current pen position, which then moves to the end point.
    ops_.push_back({CanvasOp::Kind::line, {}, pos_, {x, y}, pen_color, {}, -1});
    pos_ = {x, y};
}
void Canvas::text_out(int x, int y, const std::string& text) {
    // The recorded bounds come from the fixed-width text estimate below.
    ops_.push_back({CanvasOp::Kind::text, {x, y, x + text_width(text), y + text_height(text)}, {x, y}, {}, font_color, text, -1});
}
void Canvas::text_rect(const Rect& r, int x, int y, const std::string& text) {
    ops_.push_back({CanvasOp::Kind::text, r, {x, y}, {}, font_color, text, -1});
}
void Canvas::draw_image(const Rect& r, int image_index) {
    ops_.push_back({CanvasOp::Kind::draw_image, r, {}, {}, 0, {}, image_index});
}

// Width is the longest line's character count times 6, with carriage returns ignored; e.g.
// "ab\r\ncde" gives 3 * 6 = 18.
int Canvas::text_width(const std::string& text) const {
    std::size_t longest = 0, current = 0;
    for (char c : text) {
        if (c == '\n') {
            longest = std::max(longest, current);
            current = 0;
        } else if (c != '\r') {
            ++current;
        }
    }
    return static_cast<int>(std::max(longest, current)) * 6;
}

int Canvas::text_height(const std::string& text) const {
    // Each line is 13 high; e.g. text with one newline gives 26.
    int lines = 1;
    for (char c : text)
        if (c == '\n')
            ++lines;
    return lines * 13;
}

} // namespace kanforms
