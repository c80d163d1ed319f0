// Pictures of SVG `image` elements: PNG in each colour type (palette with transparency,
// grey, 16-bit, RGB with alpha) and JPEG (grey, colour; CMYK refused) turned into DIBs,
// from files and data: URIs, and damaged or oversize pictures named in the error.
#include "document/svg_image.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "document/svg_document.h"
#include "testing/root_fixture.h"

namespace kelv::document {
namespace {

struct PngSpec {
    uint32_t width, height;
    int colour_type, bit_depth;
    std::vector<uint8_t> rows;  // packed as libpng takes them
    std::vector<png_color> palette;
    std::vector<uint8_t> palette_alpha;
};

void AppendBytes(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
void NoFlush(png_structp) {}

std::vector<uint8_t> MakePng(const PngSpec& s) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
    png_set_IHDR(png, info, s.width, s.height, s.bit_depth, s.colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
    if (!s.palette_alpha.empty()) {
        png_set_tRNS(png, info, s.palette_alpha.data(), static_cast<int>(s.palette_alpha.size()), nullptr);
    }
    png_set_compression_level(png, 1);  // the pictures of the tests are large, not kept
    png_write_info(png, info);
    const size_t row_bytes = s.rows.size() / s.height;
    for (uint32_t y = 0; y < s.height; ++y) png_write_row(png, s.rows.data() + y * row_bytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> MakeJpeg(uint32_t width, uint32_t height, int components, J_COLOR_SPACE space,
                              const std::vector<uint8_t>& rows) {
    jpeg_compress_struct c;
    jpeg_error_mgr errors;
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = width;
    c.image_height = height;
    c.input_components = components;
    c.in_color_space = space;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    for (uint32_t y = 0; y < height; ++y) {
        JSAMPROW row = const_cast<uint8_t*>(rows.data()) + static_cast<size_t>(y) * width * components;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    free(buffer);
    return out;
}

// The JPEG with the size its frame header declares changed (its data stays as it is).
std::vector<uint8_t> JpegOfSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height) {
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = static_cast<uint8_t>(height >> 8), jpeg[i + 6] = static_cast<uint8_t>(height);
            jpeg[i + 7] = static_cast<uint8_t>(width >> 8), jpeg[i + 8] = static_cast<uint8_t>(width);
            break;
        }
    return jpeg;
}

bool Painted(const SvgPicture& p, uint32_t x, uint32_t y) {
    return p.mask.empty() || (p.mask[y * p.mask_stride + x / 8] & (0x80 >> (x % 8))) != 0;
}

TEST(SvgPictureTest, PngColourTypesBecomeDibs) {
    // Palette of 2 bits: entry 1 fully transparent, entry 2 half over white.
    PngSpec palette{4, 2, PNG_COLOR_TYPE_PALETTE, 2, {0x1B, 0xE4}, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}},
                    {255, 0, 128}};
    SvgPicture p;
    std::string error;
    std::vector<uint8_t> bytes = MakePng(palette);
    ASSERT_TRUE(DecodePicture(bytes.data(), bytes.size(), &p, &error)) << error;
    EXPECT_EQ(p.bits_per_pixel, 8);
    EXPECT_EQ(p.stride, 4u);
    ASSERT_EQ(p.palette.size(), 4u);
    EXPECT_EQ(p.palette[0].rgbRed, 255);
    EXPECT_EQ(p.palette[2].rgbBlue, 255);    // blue over white stays full blue
    EXPECT_EQ(p.palette[2].rgbRed, 127);     // (0 x 128 + 255 x 127 + 127) / 255
    EXPECT_EQ(p.palette[3].rgbGreen, 9);     // past the alpha table: opaque
    EXPECT_EQ((std::vector<uint8_t>(p.bits.begin(), p.bits.begin() + 4)), (std::vector<uint8_t>{0, 1, 2, 3}));
    EXPECT_EQ((std::vector<uint8_t>(p.bits.begin() + 4, p.bits.end())), (std::vector<uint8_t>{3, 2, 1, 0}));
    EXPECT_FALSE(Painted(p, 1, 0));
    EXPECT_TRUE(Painted(p, 2, 0));
    EXPECT_FALSE(Painted(p, 2, 1));
    EXPECT_EQ(p.mask_stride, 4u);

    // Grey of 16 bits is cut to 8 and gets the grey palette; no mask without alpha.
    PngSpec grey16{2, 1, PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34, 0xFF, 0xFF}, {}, {}};
    bytes = MakePng(grey16);
    ASSERT_TRUE(DecodePicture(bytes.data(), bytes.size(), &p, &error)) << error;
    EXPECT_EQ(p.bits_per_pixel, 8);
    ASSERT_EQ(p.palette.size(), 256u);
    EXPECT_EQ(p.palette[0x80].rgbRed, 0x80);
    EXPECT_EQ(p.bits[0], 0x12);
    EXPECT_EQ(p.bits[1], 0xFF);
    // The row's padding is zero though the palette picture left 2 and 3 there: rows
    // are not zeroed before decoding, so the padding is written on its own.
    EXPECT_EQ(p.bits[2], 0);
    EXPECT_EQ(p.bits[3], 0);
    EXPECT_TRUE(p.mask.empty());

    // Grey of 1 bit spreads to 0 and 255.
    PngSpec grey1{3, 1, PNG_COLOR_TYPE_GRAY, 1, {0xA0}, {}, {}};
    bytes = MakePng(grey1);
    ASSERT_TRUE(DecodePicture(bytes.data(), bytes.size(), &p, &error)) << error;
    EXPECT_EQ((std::vector<uint8_t>(p.bits.begin(), p.bits.begin() + 3)), (std::vector<uint8_t>{255, 0, 255}));

    // RGB with alpha: blue, green, red in memory; alpha 0 masked, 128 over white.
    PngSpec rgba{3, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {10, 20, 30, 255, 0, 0, 0, 0, 200, 100, 0, 128}, {}, {}};
    bytes = MakePng(rgba);
    ASSERT_TRUE(DecodePicture(bytes.data(), bytes.size(), &p, &error)) << error;
    EXPECT_EQ(p.bits_per_pixel, 24);
    EXPECT_EQ(p.stride, 12u);
    EXPECT_EQ((std::vector<uint8_t>(p.bits.begin(), p.bits.begin() + 3)), (std::vector<uint8_t>{30, 20, 10}));
    EXPECT_FALSE(Painted(p, 1, 0));
    EXPECT_TRUE(Painted(p, 2, 0));
    EXPECT_EQ(p.bits[6], 127);  // blue 0 at alpha 128
    EXPECT_EQ(p.bits[8], 227);  // red 200: (200 x 128 + 255 x 127 + 127) / 255
}

TEST(SvgPictureTest, JpegGreyAndColourCmykRefused) {
    std::vector<uint8_t> grey(16 * 8, 200);
    SvgPicture p;
    std::string error;
    std::vector<uint8_t> bytes = MakeJpeg(16, 8, 1, JCS_GRAYSCALE, grey);
    ASSERT_TRUE(DecodePicture(bytes.data(), bytes.size(), &p, &error)) << error;
    EXPECT_EQ(p.bits_per_pixel, 8);
    EXPECT_EQ(p.palette.size(), 256u);
    EXPECT_NEAR(p.bits[5], 200, 2);

    std::vector<uint8_t> rgb;
    for (int i = 0; i < 16 * 8; ++i) rgb.insert(rgb.end(), {250, 10, 10});  // red
    bytes = MakeJpeg(16, 8, 3, JCS_RGB, rgb);
    ASSERT_TRUE(DecodePicture(bytes.data(), bytes.size(), &p, &error)) << error;
    EXPECT_EQ(p.bits_per_pixel, 24);
    EXPECT_EQ(p.stride, 48u);
    EXPECT_NEAR(p.bits[2], 250, 6);  // red is the third byte
    EXPECT_NEAR(p.bits[0], 10, 6);

    std::vector<uint8_t> cmyk(16 * 8 * 4, 100);
    bytes = MakeJpeg(16, 8, 4, JCS_CMYK, cmyk);
    EXPECT_FALSE(DecodePicture(bytes.data(), bytes.size(), &p, &error));
    EXPECT_NE(error.find("CMYK"), std::string::npos) << error;
}

TEST(SvgPictureTest, DamagedAndOversizePicturesAreRefused) {
    PngSpec rgb{40, 40, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(40 * 40 * 3), {}, {}};
    for (size_t i = 0; i < rgb.rows.size(); ++i) rgb.rows[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> png = MakePng(rgb);
    std::vector<uint8_t> gradient;
    for (int i = 0; i < 64 * 64; ++i) gradient.push_back(static_cast<uint8_t>(i));
    const std::vector<uint8_t> jpeg = MakeJpeg(64, 64, 1, JCS_GRAYSCALE, gradient);
    // An IHDR claiming 70000 x 10, and one claiming 20000 x 20000 (over 2^28 pixels).
    auto with_size = [&](uint32_t w, uint32_t h) {
        PngSpec small{1, 1, PNG_COLOR_TYPE_GRAY, 8, {0}, {}, {}};
        std::vector<uint8_t> b = MakePng(small);
        const uint8_t size[8] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w),
                                 uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h)};
        std::copy(size, size + 8, b.begin() + 16);
        const uint32_t crc = static_cast<uint32_t>(crc32(0, b.data() + 12, 17));
        const uint8_t c[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
        std::copy(c, c + 4, b.begin() + 29);
        return b;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"truncated PNG", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2), "PNG: "},
        {"truncated JPEG", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2), "JPEG: "},
        {"PNG too wide", with_size(70000, 10), "PNG: "},
        {"PNG too many pixels", with_size(20000, 20000), "more than 2^28 pixels"},
        // 16384 x 16384 grey needs 256 MiB of rows; a few dozen bytes cannot hold them.
        {"PNG larger than its data", with_size(16384, 16384), "16384 x 16384 pixels declared, but only"},
        // 16384 x 16384 grey is 2048 x 2048 blocks, at least two bits each: 1 MiB of data.
        {"JPEG larger than its data", JpegOfSize(jpeg, 16384, 16384), "16384 x 16384 pixels declared, but only"},
        {"not a picture", {'G', 'I', 'F', '8'}, "neither a PNG nor a JPEG"},
        {"palette index past the palette",
         MakePng(PngSpec{2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 5}, {{255, 0, 0}, {0, 0, 255}}, {}}),
         "PNG: pixel 1,0 has palette index 5, outside its palette of 2 colours"},
    };
    for (const auto& c : cases) {
        SvgPicture p;
        std::string error;
        EXPECT_FALSE(DecodePicture(c.bytes.data(), c.bytes.size(), &p, &error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

// A picture of `width` x `height` from its packed rows (padding added here).
SvgPicture Picture(uint32_t width, uint32_t height, uint16_t bits, const std::vector<uint8_t>& packed,
                   std::vector<RGBQUAD> palette = {}) {
    SvgPicture p;
    p.width = width, p.height = height, p.bits_per_pixel = bits;
    p.stride = (width * (bits / 8u) + 3u) & ~3u;
    p.bits.assign(static_cast<size_t>(p.stride) * height, 0);
    const size_t row = width * (bits / 8u);
    for (uint32_t y = 0; y < height; ++y)
        std::copy(packed.begin() + static_cast<ptrdiff_t>(y * row), packed.begin() + static_cast<ptrdiff_t>((y + 1) * row),
                  p.bits.begin() + static_cast<ptrdiff_t>(y) * p.stride);
    p.palette = std::move(palette);
    return p;
}

// Each device pixel is the rounded mean of the source pixels it covers; a grey picture
// stays 8-bit, a coloured palette becomes 24-bit; a pixel is painted when at least half
// of its source pixels are; a side already no larger than the device's is kept.
TEST(SvgPictureTest, LargePicturesAreReducedToTheDevicePixelsTheyCover) {
    std::vector<RGBQUAD> grey;
    for (int i = 0; i < 256; ++i) grey.push_back(RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0});
    SvgPicture masked = Picture(4, 1, 24, std::vector<uint8_t>(12, 200));
    masked.bits[0] = 10;  // the painted pixel's blue
    masked.mask_stride = 4;
    masked.mask = {0x80, 0, 0, 0};  // only the first pixel painted
    const struct {
        const char* name;
        SvgPicture source;
        uint32_t width, height;
        uint32_t out_width, out_height;
        uint16_t out_bits;
        std::vector<uint8_t> bits;  // with padding
        std::vector<uint8_t> mask;
    } cases[] = {
        // Blocks of 2 x 2: blue (0+10+2+4)/4 = 4, green 32/4 = 8, red 48/4 = 12; then
        // 300/4 = 75, 150/4 = 37.5 -> 38, 50/4 = 12.5 -> 13.
        {"colour 4 x 2 to 2 x 1",
         Picture(4, 2, 24, {0, 0, 0, 10, 20, 30, 100, 0, 0, 200, 0, 0, 2, 4, 6, 4, 8, 12, 0, 100, 0, 0, 50, 50}), 2, 1,
         2, 1, 24, {4, 8, 12, 75, 38, 13, 0, 0}, {}},
        // (10 + 20 + 30 + 41) / 4 = 25.25 -> 25, still on the grey palette.
        {"grey 2 x 2 to 1 x 1", Picture(2, 2, 8, {10, 20, 30, 41}, grey), 1, 1, 1, 1, 8, {25, 0, 0, 0}, {}},
        // Red and blue: blue 255/2 -> 128, green 0, red 128.
        {"palette 2 x 1 to 1 x 1", Picture(2, 1, 8, {0, 1}, {RGBQUAD{0, 0, 255, 0}, RGBQUAD{255, 0, 0, 0}}), 1, 1, 1,
         1, 24, {128, 0, 128, 0}, {}},
        // Only the height is larger: rows 0 and 1 then 2 and 3 of one column.
        {"colour 1 x 4 to 1 x 2 in a box 8 wide", Picture(1, 4, 24, {0, 0, 0, 2, 2, 2, 10, 10, 10, 20, 20, 21}), 8, 2,
         1, 2, 24, {1, 1, 1, 0, 15, 15, 16, 0}, {}},
        // One of two painted: painted, with that pixel's colour; none of two: left.
        {"mask 4 x 1 to 2 x 1", masked, 2, 1, 2, 1, 24, {10, 200, 200, 0, 0, 0, 0, 0}, {0x80, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SvgPicture out;
        ASSERT_TRUE(ReducePicture(c.source, c.width, c.height, &out)) << c.name;
        EXPECT_EQ(out.width, c.out_width) << c.name;
        EXPECT_EQ(out.height, c.out_height) << c.name;
        EXPECT_EQ(out.bits_per_pixel, c.out_bits) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(out.bits.begin(), out.bits.end()), c.bits) << c.name;
        EXPECT_EQ(out.mask, c.mask) << c.name;
        EXPECT_EQ(out.palette.size(), c.out_bits == 8 ? 256u : 0u) << c.name;
    }
    SvgPicture out;
    EXPECT_FALSE(ReducePicture(Picture(2, 2, 24, std::vector<uint8_t>(12, 1)), 2, 5, &out));
    EXPECT_EQ(out.width, 0u);
}

class SvgImageElementTest : public kelv::testing::RootTest {};

TEST_F(SvgImageElementTest, ImagesFromFilesAndDataUrisAndErrorsNameTheImage) {
    PngSpec rgb{2, 2, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}, {}};
    const std::vector<uint8_t> png = MakePng(rgb);
    WriteHostFile("pics/a.png", std::string(png.begin(), png.end()));
    WriteHostFile("pics/cut.png", std::string(png.begin(), png.begin() + 30));
    static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    for (size_t i = 0; i < png.size(); i += 3) {
        const uint32_t v = png[i] << 16 | (i + 1 < png.size() ? png[i + 1] << 8 : 0) | (i + 2 < png.size() ? png[i + 2] : 0);
        encoded += kBase64[v >> 18 & 63];
        encoded += kBase64[v >> 12 & 63];
        encoded += i + 1 < png.size() ? kBase64[v >> 6 & 63] : '=';
        encoded += i + 2 < png.size() ? kBase64[v & 63] : '=';
    }
    WriteHostFile("pics/page.svg", "<svg xmlns:xlink='http://www.w3.org/1999/xlink'>\n"
                                   "  <image x='10' y='20' width='1in' height='48' href='a.png'/>\n"
                                   "  <image xlink:href='data:image/png;base64," + encoded + "'/>\n"
                                   "  <image x='50' href='a.png'/>\n</svg>\n");
    SvgPage page;
    std::string error;
    ASSERT_TRUE(LoadSvgPage(root() + "/pics/page.svg", &page, &error)) << error;
    ASSERT_EQ(page.images.size(), 3u);
    EXPECT_EQ(page.images[2].picture, page.images[0].picture);  // decoded once for the page
    EXPECT_EQ(page.images[0].name, "a.png");
    // 2 x 2 pixels in a box of 96 x 48 keep their shape, centred: 48 x 48 from x 34.
    EXPECT_DOUBLE_EQ(page.images[0].width, 48);
    EXPECT_DOUBLE_EQ(page.images[0].x, 34);
    EXPECT_EQ(page.images[0].line, 2);
    EXPECT_EQ(page.images[0].picture->bits[0], 3);  // blue first
    EXPECT_EQ(page.images[1].name, "data: URI");
    EXPECT_DOUBLE_EQ(page.images[1].width, 2);  // the picture's own size
    EXPECT_EQ(page.images[1].picture->bits, page.images[0].picture->bits);

    const std::vector<uint8_t> index =
        MakePng(PngSpec{2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 5}, {{255, 0, 0}, {0, 0, 255}}, {}});
    WriteHostFile("pics/index.png", std::string(index.begin(), index.end()));
    std::filesystem::create_directories(root() + "/pics/sub");
    ASSERT_EQ(mkfifo((root() + "/pics/pipe").c_str(), 0600), 0);  // read without waiting for a writer
    const struct {
        const char* element;
        const char* expected;
    } cases[] = {
        {"<image href='cut.png'/>", ":2:1: image \"cut.png\": PNG: "},
        {"<image href='missing.png'/>", ":2:1: image \"missing.png\": cannot be read"},
        {"<image href='index.png'/>", ":2:1: image \"index.png\": PNG: pixel 1,0 has palette index 5"},
        {"<image href='pipe'/>", ":2:1: image \"pipe\": is not a regular file"},
        {"<image href='sub'/>", ":2:1: image \"sub\": is not a regular file"},
        {"<image href='data:image/png,abc'/>", ":2:1: image \"data: URI\": a data: URI must hold base64"},
        {"<image href='data:image/png;base64,@@@'/>", ":2:1: image \"data: URI\": the data: URI is not valid"},
        {"<image/>", ":2:1: image without href"},
        {"<image href='a.png' width='x'/>", ":2:1: image width \"x\" is not a length"},
    };
    for (const auto& c : cases) {
        const std::string path = root() + "/pics/bad.svg";
        WriteHostFile("pics/bad.svg", std::string("<svg>\n") + c.element + "\n</svg>");
        EXPECT_FALSE(LoadSvgPage(path, &page, &error)) << c.element;
        EXPECT_EQ(error.rfind(path + c.expected, 0), 0u) << c.element << " gave " << error;
    }
}

// A pattern in defs is read when a shape names it: its image is the tile; one of shapes
// is refused as what it is, not as undefined.
TEST_F(SvgImageElementTest, PatternsInDefsAreReadWhereShapesNameThem) {
    PngSpec spec{2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}, {}, {}};
    const std::vector<uint8_t> png = MakePng(spec);
    WriteHostFile("pat/t.png", std::string(png.begin(), png.end()));
    WriteHostFile("pat/page.svg", "<svg>\n<defs><pattern id='p'><image href='t.png'/></pattern>\n"
                                  "<pattern id='v'><rect width='1' height='1'/></pattern></defs>\n"
                                  "<rect width='10' height='10' fill='url(#p)'/>\n"
                                  "<rect width='10' height='10' fill='url(#p)'/>\n</svg>\n");
    SvgPage page;
    std::string error;
    ASSERT_TRUE(LoadSvgPage(root() + "/pat/page.svg", &page, &error)) << error;
    ASSERT_EQ(page.patterns.size(), 1u);
    EXPECT_EQ(page.patterns[0].id, "p");
    EXPECT_EQ(page.patterns[0].tile->width, 2u);
    WriteHostFile("pat/shapes.svg", "<svg>\n<defs><pattern id='v'><rect width='1' height='1'/></pattern></defs>\n"
                                    "<rect width='10' height='10' fill='url(#v)'/>\n</svg>\n");
    EXPECT_FALSE(LoadSvgPage(root() + "/pat/shapes.svg", &page, &error));
    EXPECT_NE(error.find(":2:7: pattern without an image tile"), std::string::npos) << error;
}

// preserveAspectRatio: xMidYMid meet unless told otherwise, none stretches, slice fills
// the box and is clipped to it; a clip-path clips a picture as any element.
TEST_F(SvgImageElementTest, PicturesKeepTheirAspectRatio) {
    PngSpec wide{2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}, {}, {}};
    const std::vector<uint8_t> png = MakePng(wide);
    WriteHostFile("ar/w.png", std::string(png.begin(), png.end()));
    WriteHostFile("ar/page.svg", "<svg>\n"
                                 "<clipPath id='c'><rect width='10' height='10'/></clipPath>\n"
                                 "<image width='100' height='100' href='w.png'/>\n"
                                 "<image width='100' height='100' href='w.png' preserveAspectRatio='none'/>\n"
                                 "<image width='100' height='100' href='w.png' preserveAspectRatio='xMinYMax meet'/>\n"
                                 "<image width='100' height='100' href='w.png' preserveAspectRatio='xMidYMid slice'/>\n"
                                 "<image width='100' height='100' href='w.png' clip-path='url(#c)'/>\n"
                                 "</svg>\n");
    SvgPage page;
    std::string error;
    ASSERT_TRUE(LoadSvgPage(root() + "/ar/page.svg", &page, &error)) << error;
    ASSERT_EQ(page.images.size(), 5u);
    const double expected[][4] = {{0, 25, 100, 50}, {0, 0, 100, 100}, {0, 50, 100, 50}, {-50, 0, 200, 100},
                                  {0, 25, 100, 50}};
    for (size_t i = 0; i < 5; ++i) {
        const SvgImage& im = page.images[i];
        EXPECT_EQ((std::vector<double>{im.x, im.y, im.width, im.height}),
                  (std::vector<double>(expected[i], expected[i] + 4)))
            << i;
    }
    EXPECT_TRUE(page.images[0].clips.empty());
    ASSERT_EQ(page.images[3].clips.size(), 1u);  // the slice, clipped to its box
    EXPECT_DOUBLE_EQ(page.images[3].clips[0].figures[0].segments[1].points[0].x, 100);
    ASSERT_EQ(page.images[4].clips.size(), 1u);
    EXPECT_DOUBLE_EQ(page.images[4].clips[0].figures[0].segments[1].points[0].x, 10);
}

// A picture is decoded no larger than the pixels it covers on a page of 600 dpi, 6.25
// pixels a unit, a row at a time (a JPEG first scaled by eighths): a large picture in a
// small place costs the small place's pixels. The same file in a larger place is
// decoded again for it.
TEST_F(SvgImageElementTest, PicturesAreDecodedForThePixelsTheyCover) {
    PngSpec big{1000, 800, PNG_COLOR_TYPE_RGB_ALPHA, 8, {}, {}, {}};
    for (uint32_t i = 0; i < 1000 * 800; ++i) big.rows.insert(big.rows.end(), {10, 20, 30, uint8_t(i % 1000 < 500 ? 255 : 0)});
    const std::vector<uint8_t> png = MakePng(big);
    WriteHostFile("big/p.png", std::string(png.begin(), png.end()));
    const std::vector<uint8_t> jpeg = MakeJpeg(800, 800, 1, JCS_GRAYSCALE, std::vector<uint8_t>(800 * 800, 128));
    WriteHostFile("big/j.jpg", std::string(jpeg.begin(), jpeg.end()));
    WriteHostFile("big/page.svg", "<svg>\n"
                                  "<image width='10' height='8' href='p.png'/>\n"
                                  "<image width='16' height='16' href='j.jpg'/>\n"
                                  "<g transform='scale(2)'><image width='100' height='80' href='p.png'/></g>\n"
                                  "</svg>\n");
    SvgPage page;
    std::string error;
    ASSERT_TRUE(LoadSvgPage(root() + "/big/page.svg", &page, &error)) << error;
    ASSERT_EQ(page.images.size(), 3u);
    const struct {
        uint32_t width, height;
    } expected[] = {
        {63, 50},    // 10 x 8 units: 62.5 x 50 pixels
        {100, 100},  // 16 units: 100 pixels, an eighth of 800
        {1000, 800}  // 200 x 160 units: 1250 x 1000 pixels, more than the picture has
    };
    for (size_t i = 0; i < 3; ++i) {
        const SvgPicture& p = *page.images[i].picture;
        EXPECT_EQ(p.width, expected[i].width) << i;
        EXPECT_EQ(p.height, expected[i].height) << i;
    }
    // The left half painted in blue 30, green 20, red 10; the right half transparent.
    const SvgPicture& small = *page.images[0].picture;
    EXPECT_EQ((std::vector<uint8_t>(small.bits.begin(), small.bits.begin() + 3)), (std::vector<uint8_t>{30, 20, 10}));
    EXPECT_TRUE(Painted(small, 0, 0));
    EXPECT_TRUE(Painted(small, 30, 49));  // source columns 477 to 492, all painted
    EXPECT_FALSE(Painted(small, 31, 0));  // 493 to 507: 7 painted of 15, fewer than half
    EXPECT_FALSE(Painted(small, 32, 0));
    EXPECT_NEAR(page.images[1].picture->bits[0], 128, 2);
    EXPECT_DOUBLE_EQ(page.images[0].width, 10);  // laid out by the pixels the file declares
    EXPECT_DOUBLE_EQ(page.images[2].width, 200);
}

// A large PNG file is decoded as it is read, never held whole: its pixels are the file's,
// it is decoded again reduced for a small place, and a file cut short is refused as
// truncated.
TEST_F(SvgImageElementTest, LargePictureFilesAreDecodedAsTheyAreRead) {
    PngSpec noise{1300, 1100, PNG_COLOR_TYPE_RGB, 8, {}, {}, {}};
    uint32_t state = 1;
    for (uint32_t i = 0; i < 1300 * 1100 * 3; ++i) {
        state = state * 1664525u + 1013904223u;
        noise.rows.push_back(static_cast<uint8_t>(state >> 24));
    }
    const std::vector<uint8_t> png = MakePng(noise);
    ASSERT_GE(png.size(), size_t{4} << 20);
    WriteHostFile("large/p.png", std::string(png.begin(), png.end()));
    WriteHostFile("large/cut.png", std::string(png.begin(), png.begin() + (png.size() - 1000)));
    WriteHostFile("large/page.svg", "<svg>\n<image width='13' height='11' href='p.png'/>\n"
                                    "<image width='1300' height='1100' href='p.png'/>\n</svg>\n");
    WriteHostFile("large/cut.svg", "<svg>\n<image width='1300' height='1100' href='cut.png'/>\n</svg>\n");
    SvgPage page;
    std::string error;
    ASSERT_TRUE(LoadSvgPage(root() + "/large/page.svg", &page, &error)) << error;
    ASSERT_EQ(page.images.size(), 2u);
    const SvgPicture& whole = *page.images[1].picture;
    ASSERT_EQ(whole.width, 1300u);
    ASSERT_EQ(whole.height, 1100u);
    ASSERT_EQ(whole.stride, 3900u);
    std::vector<uint8_t> expected(noise.rows.size());
    for (size_t i = 0; i < noise.rows.size(); i += 3)  // blue, green, red
        expected[i] = noise.rows[i + 2], expected[i + 1] = noise.rows[i + 1], expected[i + 2] = noise.rows[i];
    EXPECT_TRUE(std::vector<uint8_t>(whole.bits.begin(), whole.bits.end()) == expected);
    EXPECT_GT(page.images[0].picture->width, 0u);  // decoded first for its small place
    EXPECT_LT(page.images[0].picture->width, 1300u);
    EXPECT_FALSE(LoadSvgPage(root() + "/large/cut.svg", &page, &error));
    EXPECT_NE(error.find("image \"cut.png\": PNG: the data ends early (truncated)"), std::string::npos) << error;
    // A large JPEG is decoded as it is read too (bytes after its end left unread), to the
    // pixels its bytes give in memory; one cut short is refused as truncated; one whose
    // header lies past the first piece read (a long marker segment before it) is read
    // whole, to the same pixels.
    std::vector<uint8_t> jpeg = MakeJpeg(1300, 1100, 3, JCS_RGB, noise.rows);
    SvgPicture in_memory;
    ASSERT_TRUE(DecodePicture(jpeg.data(), jpeg.size(), &in_memory, &error)) << error;
    ASSERT_GE(jpeg.size(), size_t{1} << 19);
    std::vector<uint8_t> late(jpeg.begin(), jpeg.begin() + 2);  // the start marker
    for (int segment = 0; segment < 2; ++segment) {
        late.insert(late.end(), {0xFF, 0xEF, 0x9C, 0x40});  // an application segment of 40000 bytes
        late.resize(late.size() + 40000 - 2, 'x');
    }
    late.insert(late.end(), jpeg.begin() + 2, jpeg.end());
    WriteHostFile("large/late.jpg", std::string(late.begin(), late.end()));
    WriteHostFile("large/jcut.jpg", std::string(jpeg.begin(), jpeg.begin() + jpeg.size() / 2));
    jpeg.resize(std::max(jpeg.size(), size_t{9} << 19));
    WriteHostFile("large/j.jpg", std::string(jpeg.begin(), jpeg.end()));
    for (const char* name : {"j.jpg", "late.jpg"}) {
        WriteHostFile("large/jpeg.svg",
                      std::string("<svg>\n<image width='1300' height='1100' href='") + name + "'/>\n</svg>\n");
        ASSERT_TRUE(LoadSvgPage(root() + "/large/jpeg.svg", &page, &error)) << name << ": " << error;
        ASSERT_EQ(page.images.size(), 1u) << name;
        EXPECT_EQ(page.images[0].picture->width, 1300u) << name;
        EXPECT_EQ(page.images[0].picture->height, 1100u) << name;
        EXPECT_TRUE(page.images[0].picture->bits == in_memory.bits) << name;
    }
    WriteHostFile("large/jcut.svg", "<svg>\n<image width='1300' height='1100' href='jcut.jpg'/>\n</svg>\n");
    EXPECT_FALSE(LoadSvgPage(root() + "/large/jcut.svg", &page, &error));
    EXPECT_NE(error.find("image \"jcut.jpg\": JPEG: the data ends early or is damaged (truncated)"), std::string::npos)
        << error;
}

// A large picture file is left open and decoded as it is drawn, a strip at a time, never
// held whole: drawn so, with transparent and half-transparent pixels, at its own pixels
// and reduced, it paints what the picture decoded whole paints. A second element naming
// the file has it decoded whole, for both.
class LargePictureFile : public SvgImageElementTest {
  protected:
    static constexpr uint32_t kWidth = 1800, kHeight = 1600;  // 8.6 MB of colour rows
    static void SetUpTestSuite() {
        PngSpec spec{kWidth, kHeight, PNG_COLOR_TYPE_RGB_ALPHA, 8, {}, {}, {}};
        spec.rows.resize(size_t{kWidth} * kHeight * 4);
        uint32_t state = 7;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                uint8_t* p = spec.rows.data() + (size_t{y} * kWidth + x) * 4;
                state = state * 1664525u + 1013904223u;
                p[0] = static_cast<uint8_t>(state >> 24), p[1] = static_cast<uint8_t>(x + y);
                p[2] = static_cast<uint8_t>(y);
                const uint32_t kind = state >> 8 & 3;  // a quarter transparent, a quarter half
                p[3] = kind == 0 ? 0 : kind == 1 ? 128 : 255;
            }
        png_ = new std::vector<uint8_t>(MakePng(spec));
        whole_ = new SvgPicture;
        std::string error;
        if (!DecodePicture(png_->data(), png_->size(), whole_, &error)) whole_->width = 0;
    }
    static void TearDownTestSuite() {
        delete png_;
        delete whole_;
        png_ = nullptr, whole_ = nullptr;
    }
    void SetUp() override {
        SvgImageElementTest::SetUp();
        ASSERT_EQ(whole_->width, kWidth);
        ASSERT_FALSE(whole_->mask.empty());
        WriteHostFile("strips/p.png", std::string(png_->begin(), png_->end()));
    }
    // The pixels of a `width` x `height` memory DC over green after `draw`.
    static std::vector<uint8_t> Painted(uint32_t width, uint32_t height, const std::function<void(HDC)>& draw) {
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateBitmap(static_cast<int>(width), static_cast<int>(height), 1, 32, nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
        const RECT all{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
        FillRect(dc, &all, green);
        DeleteObject(green);
        draw(dc);
        std::vector<uint8_t> pixels(size_t{width} * height * 4);
        EXPECT_EQ(GetBitmapBits(bitmap, static_cast<LONG>(pixels.size()), pixels.data()),
                  static_cast<LONG>(pixels.size()));
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        return pixels;
    }
    // The page of the picture over `width` x `height` units (pixels at 96 dpi), drawn
    // `times`, against the picture decoded whole, reduced as the page's drawing reduces
    // it, drawn once.
    void ExpectDrawnAsWhole(uint32_t width, uint32_t height, int times) {
        WriteHostFile("strips/page.svg", "<svg>\n<image width='" + std::to_string(width) + "' height='" +
                                             std::to_string(height) +
                                             "' preserveAspectRatio='none' href='p.png'/>\n</svg>\n");
        SvgPage page;
        std::string error;
        ASSERT_TRUE(LoadSvgPage(root() + "/strips/page.svg", &page, &error)) << error;
        ASSERT_EQ(page.images.size(), 1u);
        ASSERT_EQ(page.images[0].picture, nullptr);
        ASSERT_NE(page.images[0].deferred, nullptr);
        const auto by_strips = Painted(width, height, [&](HDC dc) {
            for (int i = 0; i < times; ++i) EXPECT_TRUE(DrawSvgPage(dc, page, 96, &error)) << error;
        });
        SvgPicture reduced;
        const bool smaller = ReducePicture(*whole_, width, height, &reduced);
        const auto at_once = Painted(width, height, [&](HDC dc) {
            const RECT box{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
            EXPECT_TRUE(DrawSvgPicture(dc, smaller ? reduced : *whole_, box));
        });
        EXPECT_TRUE(by_strips == at_once) << width << " x " << height;
    }
    static std::vector<uint8_t>* png_;
    static SvgPicture* whole_;
};
std::vector<uint8_t>* LargePictureFile::png_ = nullptr;
SvgPicture* LargePictureFile::whole_ = nullptr;

TEST_F(LargePictureFile, IsDrawnAStripAtATimeAtItsOwnPixels) { ExpectDrawnAsWhole(kWidth, kHeight, 1); }

// Reduced; drawn twice, as the file stays open.
TEST_F(LargePictureFile, IsDrawnAStripAtATimeReduced) { ExpectDrawnAsWhole(900, 800, 2); }

TEST_F(LargePictureFile, NamedTwiceIsDecodedWholeForBoth) {
    WriteHostFile("strips/twice.svg", "<svg>\n<image width='1800' height='1600' href='p.png'/>\n"
                                      "<image y='1700' width='1800' height='1600' href='p.png'/>\n</svg>\n");
    SvgPage page;
    std::string error;
    ASSERT_TRUE(LoadSvgPage(root() + "/strips/twice.svg", &page, &error)) << error;
    ASSERT_EQ(page.images.size(), 2u);
    ASSERT_NE(page.images[0].deferred, nullptr);
    ASSERT_NE(page.images[0].deferred->picture, nullptr);
    EXPECT_EQ(page.images[0].deferred->picture, page.images[1].picture);
    EXPECT_TRUE(page.images[1].picture->bits == whole_->bits);
}

// Drawn on a memory DC in the file's order: a rect under the picture shows through its
// transparent pixel; a rect after it covers it.
TEST_F(SvgImageElementTest, PicturesAreDrawnInTheFilesOrderWithTransparency) {
    // 2 x 1 palette picture: red, then a fully transparent pixel.
    PngSpec spec{2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, {{255, 0, 0}, {0, 0, 255}}, {255, 0}};
    const std::vector<uint8_t> png = MakePng(spec);
    WriteHostFile("draw/p.png", std::string(png.begin(), png.end()));
    // Rects without a stroke leave out their right and bottom pixel on a memory DC, as
    // GDI's Rectangle does with no pen.
    WriteHostFile("draw/page.svg", "<svg>\n"
                                   "  <rect x='0' y='0' width='9' height='5' fill='#00FF00'/>\n"
                                   "  <image x='0' y='0' width='4' height='2' href='p.png'/>\n"
                                   "  <rect x='0' y='3' width='2' height='2' fill='#0000FF'/>\n"
                                   "  <image x='4' y='3' width='2' height='1' href='p.png'/>\n</svg>\n");
    SvgPage page;
    std::string error;
    ASSERT_TRUE(LoadSvgPage(root() + "/draw/page.svg", &page, &error)) << error;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(8, 4, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    ASSERT_TRUE(DrawSvgPage(dc, page, 96));
    struct Expect {
        int x, y;
        COLORREF color;
    };
    const Expect expected[] = {
        {0, 0, RGB(255, 0, 0)}, {1, 1, RGB(255, 0, 0)},  // the red pixel, stretched 2 x 2
        {2, 0, RGB(0, 255, 0)}, {3, 1, RGB(0, 255, 0)},  // transparent: the rect shows
        {0, 3, RGB(0, 0, 255)}, {7, 2, RGB(0, 255, 0)},  // the later rect; untouched
        {4, 3, RGB(255, 0, 0)}, {5, 3, RGB(0, 255, 0)},  // the second picture at 1:1
    };
    for (const Expect& e : expected) EXPECT_EQ(GetPixel(dc, e.x, e.y), e.color) << e.x << "," << e.y;
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

}  // namespace
}  // namespace kelv::document
