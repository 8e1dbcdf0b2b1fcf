// Pictures: bitmaps decoded by hand, JPEG through libjpeg, damaged data.
#include "kanforms/kanforms.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <jpeglib.h>

#include "winport/paths.h"

using namespace kanforms;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores the low 16 bits of v little-endian, the byte order of every multi-byte field in a bitmap
// file; 0x7C00 becomes 0x00 then 0x7C.
void put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
}
// Byte i receives bits 8*i to 8*i+7, so 54 is written as 54, 0, 0, 0.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = (v >> (8 * i)) & 0xFF;
}

// A bitmap file with a 40-byte header; pixel rows as given (bottom row first
// unless the height is negative), palette as BGRX quads.
Bytes bitmap(int width, int height, int bpp, const Bytes& palette, const Bytes& pixels, unsigned compression = 0) {
    // 14 bytes of file header plus the 40-byte info header; fields not written below, such as the
    // image size, stay zero, so the decoder must work out row sizes from width, height and depth.
    Bytes b(14 + 40);
    b[0] = 'B';
    b[1] = 'M';
    // Offset of the pixel data: both headers plus the palette, which sits directly after the info
    // header.
    put32(b, 10, static_cast<std::uint32_t>(14 + 40 + palette.size()));
    put32(b, 14, 40);
    put32(b, 18, static_cast<std::uint32_t>(width));
    put32(b, 22, static_cast<std::uint32_t>(height));
    put16(b, 26, 1);
    put16(b, 28, bpp);
    put32(b, 30, compression);
    // Colours-used count, one per four-byte quad: 8 palette bytes give 2 entries, an empty palette
    // gives 0.
    put32(b, 46, static_cast<std::uint32_t>(palette.size() / 4));
    b.insert(b.end(), palette.begin(), palette.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    // The total file size is known only once palette and pixels are appended.
    put32(b, 2, static_cast<std::uint32_t>(b.size()));
    return b;
}

// Encodes a w by h picture of one colour as a JPEG in memory, so the decoding tests need no file.
Bytes jpeg_of(int w, int h, Color fill) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows the output buffer itself; out and size hold the result only
    // after jpeg_finish_compress, which is why the bytes are copied after that call and the buffer
    // released with free.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = w;
    info.image_height = h;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // Quality 100 keeps the round-trip error small, but JPEG still alters samples slightly, hence
    // the tolerance in near.
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    // One row is filled once and written for every scanline, since every row of the picture is the
    // same.
    std::vector<unsigned char> row(w * 3);
    for (int x = 0; x < w; ++x) {
        // The low byte of the colour goes to the red sample, the next to green, the third to blue,
        // matching JCS_RGB.
        row[x * 3] = fill & 0xFF;
        row[x * 3 + 1] = (fill >> 8) & 0xFF;
        row[x * 3 + 2] = (fill >> 16) & 0xFF;
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    Bytes bytes(out, out + size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

// Compares the three low bytes of two colours, allowing each channel to differ by up to 3; the top
// byte is ignored. 200 against 197 passes, 200 against 196 fails.
bool near(Color a, Color b) {
    for (int s = 0; s < 24; s += 8) {
        int d = static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF);
        if (d < -3 || d > 3)
            return false;
    }
    return true;
}

} // namespace

TEST(Pictures, BitmapsOfEveryDepthDecode) {
    const Color red = rgb(255, 0, 0), green = rgb(0, 255, 0), blue = rgb(0, 0, 255), white = rgb(255, 255, 255);
    // Quads are blue, green, red, unused, so index 0 is red, 1 green, 2 blue and 3 white.
    const Bytes pal = {0, 0, 255, 0, /*red*/ 0, 255, 0, 0, /*green*/ 255, 0, 0, 0, /*blue*/ 255, 255, 255, 0};
    struct Case {
        const char* what;
        Bytes file;
        int w, h;
        std::vector<std::pair<Point, Color>> pixels;
    };
    // In the first case rows of two 3-byte pixels are padded from 6 to 8 bytes and the first
    // stored row is y = 1. The 4-bit row 0x12, 0x30 gives indices 1, 2, 3, high nibble first; the
    // 1-bit row 0x80 sets pixel 0, the second 0x80 pixel 8. Run-length pairs 3,1 and 1,3 give
    // three greens and a white, and 0,1 ends the picture. In 16 bits, 0x7C00 has all five red bits
    // set, expanding to 255.
    const std::vector<Case> cases = {
        {"24 bits, bottom-up, padded rows", bitmap(2, 2, 24, {}, {0, 0, 255, 0, 255, 0, 0, 0, /*row y=1*/ 255, 0, 0, 255, 255, 255, 0, 0}), 2, 2,
         {{{0, 1}, red}, {{1, 1}, green}, {{0, 0}, blue}, {{1, 0}, white}}},
        {"24 bits, top-down", bitmap(1, -2, 24, {}, {0, 0, 255, 0, 255, 0, 0, 0}), 1, 2, {{{0, 0}, red}, {{0, 1}, blue}}},
        {"8 bits with palette", bitmap(3, 1, 8, pal, {2, 1, 3, 0}), 3, 1, {{{0, 0}, blue}, {{1, 0}, green}, {{2, 0}, white}}},
        {"4 bits", bitmap(3, 1, 4, pal, {0x12, 0x30, 0, 0}), 3, 1, {{{0, 0}, green}, {{1, 0}, blue}, {{2, 0}, white}}},
        {"1 bit", bitmap(9, 1, 1, Bytes(pal.begin(), pal.begin() + 8), {0x80, 0x80, 0, 0}), 9, 1,
         {{{0, 0}, green}, {{1, 0}, red}, {{8, 0}, green}}},
        {"8 bits run-length", bitmap(4, 1, 8, pal, {3, 1, 1, 3, 0, 1}, 1), 4, 1,
         {{{0, 0}, green}, {{2, 0}, green}, {{3, 0}, white}}},
        {"32 bits", bitmap(1, 1, 32, {}, {255, 0, 0, 0}), 1, 1, {{{0, 0}, blue}}},
        {"16 bits 5-5-5", bitmap(1, 1, 16, {}, {0x00, 0x7C, 0, 0}), 1, 1, {{{0, 0}, red}}},
    };
    for (const auto& c : cases) {
        Picture p;
        // ASSERT stops the test at the first case that throws, since checking its pixels would
        // mean nothing.
        ASSERT_NO_THROW(p.load_from_bytes(c.file)) << c.what;
        EXPECT_EQ(p.format(), Picture::Format::bmp) << c.what;
        EXPECT_EQ(p.width(), c.w) << c.what;
        EXPECT_EQ(p.height(), c.h) << c.what;
        for (const auto& [at, colour] : c.pixels)
            EXPECT_EQ(p.pixel(at.x, at.y), colour) << c.what << " at " << at.x << "," << at.y;
    }
}

TEST(Pictures, JpegDecodesThroughTheLibrary) {
    Picture p;
    p.load_from_bytes(jpeg_of(16, 8, rgb(200, 100, 50)));
    EXPECT_EQ(p.format(), Picture::Format::jpeg);
    EXPECT_EQ(p.width(), 16);
    EXPECT_EQ(p.height(), 8);
    // A pixel away from the edges is compared with tolerance, because JPEG encoding changes the
    // colour slightly.
    EXPECT_TRUE(near(p.pixel(7, 3), rgb(200, 100, 50)));
}

TEST(Pictures, DamagedDataIsAnErrorAndKeepsThePicture) {
    Picture p;
    // The picture starts as one pixel stored blue, green, red as 1, 2, 3, so it reads back as
    // rgb(3, 2, 1); every failing load below must leave exactly this.
    p.load_from_bytes(bitmap(1, 1, 24, {}, {1, 2, 3, 0}));
    Bytes jpeg = jpeg_of(8, 8, rgb(1, 2, 3));
    Bytes cut_jpeg(jpeg.begin(), jpeg.begin() + 40);
    Bytes bmp = bitmap(4, 4, 24, {}, Bytes(16, 0));  // rows of 12 bytes need 48
    // Ten billion pixels declared with no pixel data behind them.
    Bytes huge = bitmap(100000, 100000, 24, {}, {});
    // The palette holds one entry, so index 5 lies outside it.
    Bytes bad_index = bitmap(1, 1, 8, Bytes(4, 0), {5, 0, 0, 0});
    // A depth of 2 bits per pixel, which the load must refuse.
    Bytes deep = bitmap(1, 1, 2, {}, {0, 0, 0, 0});
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"bitmap header only", {'B', 'M', 0, 0}},
        {"pixels cut short", bmp},
        {"too large", huge},
        {"colour beyond the palette", bad_index},
        {"2 bits a pixel", deep},
        {"cut JPEG", cut_jpeg},
    };
    // All cases reuse one picture, so a failure that clears or partly replaces it also breaks the
    // checks of every later case.
    for (const auto& [what, bytes] : cases) {
        EXPECT_THROW(p.load_from_bytes(bytes), Error) << what;
        EXPECT_EQ(p.width(), 1) << what;
        EXPECT_EQ(p.pixel(0, 0), rgb(3, 2, 1)) << what;
    }
}

TEST(Pictures, LoadFromFileNamesTheFileOnError) {
    const std::string dir = winport::temp_dir();
    const std::string good = dir + "/kanforms_test_pikton.bmp";
    Bytes bmp = bitmap(1, 1, 24, {}, {9, 8, 7, 0});
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is loaded.
    std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
    // Each add runs after the Form base is built, in declaration order, so the image list and
    // image exist once f is constructed.
    struct F : Form {
        F() : Form("Tfrm_objmgr", "frm_objmgr") {}
        ImageList& images = add<ImageList>("ImageList1");
        Image& img = add<Image>("img_obraz");
    } f;
    f.img.picture.load_from_file(good);
    EXPECT_EQ(f.img.picture.pixel(0, 0), rgb(7, 8, 9));
    // add returns the index of the stored picture, 0 for the first; get with an index not yet
    // filled throws.
    EXPECT_EQ(f.images.add(f.img.picture), 0);
    EXPECT_EQ(f.images.get(0).width(), 1);
    EXPECT_THROW(f.images.get(1), Error);
    // After removal the same load must fail, and its message must name the file.
    std::remove(good.c_str());
    try {
        f.img.picture.load_from_file(good);
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("kanforms_test_pikton.bmp"), std::string::npos);
    }
}
