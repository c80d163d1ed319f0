// Compression choice and dispatch: the choice table with its size threshold, the row
// coder in memory and through the band store, JPEG against the reference encoder's bytes
// (kept only when smaller, errors sent uncompressed), and the outside compressor through
// its test double.
#include "graphics/image_compression.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "graphics/row_coder.h"
#include "image_compression_internal.h"
#include "platform/testhooks.h"
#include "testing/root_fixture.h"
#include "win/windows.h"

namespace kelv::graphics {
namespace {

// An image with everything a request points to. RequestFor stores addresses of these fields, so an
// Image must stay in place and outlive the request made from it.
struct Image {
    uint8_t format;
    uint8_t bits;
    uint16_t width, height;
    std::vector<uint8_t> rows;
    std::vector<uint8_t> palette;
    // Preset, because a refused compression may leave the method unwritten; the tests then expect
    // to find this value again.
    uint8_t method = kMethodNone;
    uint32_t length = 0;
};

// Builds a request with rop_kind 2 and, by default, code 0xCC, the pair that allows JPEG. Other
// tests vary just the asked method, the binding or the code.
CompressionRequest RequestFor(Image& image, uint8_t asked, device::SpoolFile* store,
                              CompressionLibBinding* binding = nullptr, uint32_t rop_code = 0xCC) {
    // Taken afresh from the vector, which compression never resizes, so a second request on the
    // same image starts with its full length again.
    image.length = static_cast<uint32_t>(image.rows.size());
    CompressionRequest r{};
    r.image_present = 1;
    r.bits_per_pixel = image.bits;
    r.width = image.width;
    r.height = image.height;
    r.method = &image.method;
    r.method_asked = asked;
    r.colour_format = &image.format;
    r.data_length = &image.length;
    r.band_store = store;
    r.rop_kind = 2;
    r.rop_code = rop_code;
    r.palette = image.palette.empty() ? nullptr : image.palette.data();
    r.palette_entry_kind = 8;
    // An RGB palette has three bytes per entry, so 768 bytes count as 256 entries. palette_length
    // below stays in bytes.
    r.palette_entries = static_cast<uint16_t>(image.format == kFormatRgbPalette ? image.palette.size() / 3
                                                                                 : image.palette.size());
    r.palette_length = static_cast<uint16_t>(image.palette.size());
    r.binding = binding;
    return r;
}

// A smooth picture: what JPEG and the row coder are for.
Image Gradient(uint8_t format, uint16_t width, uint16_t height) {
    Image image{format, static_cast<uint8_t>(format == kFormatRgb ? 24 : 8), width, height, {}, {}};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            if (format == kFormatRgb) {
                // For the 64 by 40 pictures used here no channel wraps: the largest values are
                // 252, 195 and 204.
                image.rows.push_back(static_cast<uint8_t>(x * 4));
                image.rows.push_back(static_cast<uint8_t>(y * 5));
                image.rows.push_back(static_cast<uint8_t>((x + y) * 2));
            } else {
                // At 64 by 40 the sum reaches 189 + 78 = 267, which wraps to 11. Values from 200
                // to 255 occur as well, and the palette test needs them as indices past its 200
                // entries.
                image.rows.push_back(static_cast<uint8_t>((x * 3 + y * 2) & 0xFF));
            }
        }
    }
    return image;
}

// Bytes at random (the row coder cannot shrink them) or black and white at random (nor
// can JPEG).
Image Noise(uint8_t format, uint16_t width, uint16_t height, bool black_and_white = false) {
    Image image{format, static_cast<uint8_t>(format == kFormatRgb ? 24 : 8), width, height, {}, {}};
    // The fixed seed gives the same noise on every run, so whether an image shrinks does not vary
    // between runs.
    std::mt19937 random(7);
    image.rows.resize(static_cast<size_t>(width) * height * (format == kFormatRgb ? 3 : 1));
    for (uint8_t& b : image.rows) {
        // Both ways draw one number per byte. The black and white form has hard edges between
        // neighbours, which cost JPEG many bytes.
        b = black_and_white ? (random() % 2 == 0 ? 0 : 255) : static_cast<uint8_t>(random());
    }
    return image;
}

// Walks the choice table with methods as plain numbers: 8 is the row coder, 4 JPEG, 7 and 6 the
// bitmap modes 1 and 2, and 1 none. A changed constant therefore fails here too.
TEST(ImageCompressionChoiceTest, ChoosesByAskedMethodFormSizeAndRasterOperation) {
    const struct {
        uint8_t asked, format, bits;
        uint32_t length;
        uint32_t rop_code;
        uint8_t chosen;
    } rows[] = {
        {8, kFormatRgb, 24, 1024, 0xCC, 8},
        {8, kFormatRgb, 24, 1020, 0xCC, 1},  // 20 x 17 RGB pixels: never compressed
        {8, kFormatRgb, 24, 1023, 0xCC, 1},
        {8, kFormatGrey, 8, 4096, 0x66, 8},
        {8, kFormatRgbPalette, 8, 4096, 0xCC, 8},
        {8, kFormatGreyPalette, 8, 4096, 0xCC, 8},
        {8, kFormatRgbPalette, 4, 4096, 0xCC, 1},
        {8, kFormatRgbPalette, 1, 4096, 0xCC, 7},
        {4, kFormatRgb, 24, 4096, 0xCC, 4},
        {4, kFormatRgb, 24, 4096, 0x88, 8},  // another raster operation: row-coded instead
        {4, kFormatGrey, 8, 4096, 0xCC, 4},
        {4, kFormatGreyPalette, 8, 4096, 0xCC, 4},
        {4, kFormatRgbPalette, 8, 4096, 0xCC, 8},
        {4, kFormatGreyPalette, 1, 4096, 0xCC, 7},
        {7, kFormatGreyPalette, 1, 4096, 0xCC, 7},
        {6, kFormatRgbPalette, 1, 4096, 0xCC, 6},
        {6, kFormatRgb, 24, 4096, 0xCC, 1},
        {7, kFormatGrey, 8, 4096, 0xCC, 1},
        {1, kFormatRgb, 24, 4096, 0xCC, 1},
        {5, kFormatRgb, 24, 4096, 0xCC, 1},
    };
    for (const auto& row : rows) {
        // The 10 by 10 size need not fit the row's length, because ChooseCompression judges the
        // size by data_length and never looks at width or height.
        Image image{row.format, row.bits, 10, 10, std::vector<uint8_t>(row.length), {}};
        CompressionRequest r = RequestFor(image, row.asked, nullptr, nullptr, row.rop_code);
        // Starts at a value no row expects, which shows that the method is written even when none
        // is chosen.
        uint8_t method = 0;
        EXPECT_EQ(ChooseCompression(&r, &method), row.chosen == 1 ? 1 : 0);
        EXPECT_EQ(method, row.chosen) << "asked " << int(row.asked) << " format " << int(row.format) << " bits "
                                      << int(row.bits) << " length " << row.length;
        // Repeats each case without an image. The method still holds the earlier choice, so this
        // also shows that it is reset.
        r.image_present = 0;
        EXPECT_EQ(ChooseCompression(&r, &method), 1);
        EXPECT_EQ(method, kMethodNone);
    }
}

TEST(ImageCompressionChoiceTest, ImageSizesAreWorkedOutIn64Bits) {
    // 20 pixels of 24 bits are 60 bytes, times 17 rows. This is the size the choice table lists as
    // too small.
    EXPECT_EQ(ImageDataBytes(20, 17, 24), 1020u);
    EXPECT_EQ(ImageDataBytes(9, 3, 1), 6u);    // rows of 2 bytes
    // Just below the 32-bit limit of 4294967295, so the largest 8-bit image is still accepted.
    EXPECT_EQ(ImageDataBytes(65535, 65535, 8), 4294836225u);
    EXPECT_EQ(ImageDataBytes(65535, 65535, 24), 0u);  // over 4 GiB
    // Only 65536 bytes of data, yet refused, because the limit on a side holds whatever the total
    // is.
    EXPECT_EQ(ImageDataBytes(65536, 1, 8), 0u);
    EXPECT_EQ(ImageDataBytes(1, 65536, 8), 0u);
}

// Gives each test a fresh root folder and a reset spool file that is not open yet; the code under
// test creates it when it first needs it.
class ImageCompressionTest : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        (void)device::ResetSpoolFile(&store_, 0, nullptr);
    }
    void TearDown() override {
        // Tests that stay in memory never create the file, so it is deleted only if open, and
        // before the base class ends the root.
        if (device::IsSpoolFileOpen(&store_) == 1) (void)device::DeleteSpoolFile(&store_);
        RootTest::TearDown();
    }

    // The reference encoder's bytes for the same rows (P6 for three components, P5 for one).
    std::vector<uint8_t> ReferenceJpeg(const Image& image, const std::vector<uint8_t>& rows) {
        const std::string in = root() + "/reference.pnm";
        const std::string out = root() + "/reference.jpg";
        {
            std::ofstream f(in, std::ios::binary);
            // The header names width, height and the largest value, 255; the raw rows follow
            // directly. Only the format and size come from `image`, so a caller can pass rows it
            // has changed.
            f << (image.format == kFormatRgb ? "P6\n" : "P5\n") << image.width << " " << image.height << "\n255\n";
            f.write(reinterpret_cast<const char*>(rows.data()), static_cast<std::streamsize>(rows.size()));
        }
        // These settings have to match those of JpegCompressImage, since the tests compare byte
        // for byte; another quality or DCT method would change the stream.
        const std::string command = "cjpeg -quality 83 -dct fast -baseline '" + in + "' > '" + out + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << "cjpeg (libjpeg-turbo-progs) is needed: " << command;
        std::ifstream f(out, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }

    device::SpoolFile store_{};
};

TEST_F(ImageCompressionTest, RowCodedImagesDecodeBackAndNeverGrow) {
    for (uint8_t format : {kFormatRgb, kFormatGrey, kFormatRgbPalette}) {
        // The palette format has no gradient of its own: it borrows the grey one, one byte per
        // pixel, and is given its format on the next line.
        Image image = Gradient(format == kFormatRgb ? kFormatRgb : kFormatGrey, 64, 40);
        image.format = format;
        // Kept because compression overwrites the rows in place, and the decoded result has to be
        // compared with what they were.
        const std::vector<uint8_t> original = image.rows;
        CompressionRequest r = RequestFor(image, kMethodRowCoder, &store_);
        ASSERT_EQ(CompressImage(&r, image.rows.data()), kCompressed);
        EXPECT_EQ(image.method, kMethodRowCoder);
        EXPECT_EQ(image.format, format);
        ASSERT_LT(image.length, original.size());
        std::vector<uint8_t> decoded;
        RowDecodeError error;
        // Decoding is given just the coded length, since the vector behind it still ends in old
        // row bytes.
        ASSERT_TRUE(DecodeRowCodedImage(image.rows.data(), image.length, 64, 40, format == kFormatRgb ? 24 : 8,
                                        &decoded, &error))
            << error.offset << " " << error.reason;
        EXPECT_EQ(decoded, original);
    }
    // Noise does not get smaller: rows, length and method stay as they were.
    Image noise = Noise(kFormatRgb, 40, 30);
    const std::vector<uint8_t> original = noise.rows;
    CompressionRequest r = RequestFor(noise, kMethodRowCoder, &store_);
    EXPECT_EQ(CompressImage(&r, noise.rows.data()), kNotCompressed);
    EXPECT_EQ(noise.method, kMethodNone);
    EXPECT_EQ(noise.length, original.size());
    EXPECT_EQ(noise.rows, original);
}

// Runs the same picture through both routes and expects one stream. The spool route is called
// directly, because CompressImage takes it only when no output block can be had.
TEST_F(ImageCompressionTest, RowCodingThroughTheBandStoreGivesTheSameBytes) {
    Image image = Gradient(kFormatRgb, 50, 30);
    const std::vector<uint8_t> original = image.rows;
    // Copied before anything is coded, so both routes start from equal rows.
    Image in_memory = image;
    CompressionRequest r = RequestFor(in_memory, kMethodRowCoder, &store_);
    ASSERT_EQ(CompressImage(&r, in_memory.rows.data()), kCompressed);

    image.length = static_cast<uint32_t>(image.rows.size());
    RowCoder* coder = CreateRowCoder(50, 30, 24);
    // 50 RGB pixels make rows of 150 bytes. The call uses up the coder, which is why the noise
    // case below creates another.
    ASSERT_EQ(RowCodeImageInSpool(coder, &store_, 150, 30, &image.method, &image.length, image.rows.data()), 0u);
    // The store is left open afterwards, and the second call in this test reuses it.
    EXPECT_EQ(device::IsSpoolFileOpen(&store_), 1);
    EXPECT_EQ(image.method, kMethodRowCoder);
    ASSERT_EQ(image.length, in_memory.length);
    // Compares the coded bytes only; what lies behind them is left over from the original rows.
    EXPECT_TRUE(std::equal(image.rows.begin(), image.rows.begin() + image.length, in_memory.rows.begin()));

    // Through the spool file "reaching the data length" already counts as not smaller.
    Image noise = Noise(kFormatGrey, 40, 30);
    const std::vector<uint8_t> rows = noise.rows;
    noise.length = static_cast<uint32_t>(noise.rows.size());
    coder = CreateRowCoder(40, 30, 8);
    EXPECT_EQ(RowCodeImageInSpool(coder, &store_, 40, 30, &noise.method, &noise.length, noise.rows.data()),
              kMethodNotSmaller);
    EXPECT_EQ(noise.rows, rows);
    EXPECT_EQ(noise.method, kMethodNone);
}

// Each reference is made before CompressImage runs, because the stream replaces the rows. Lengths
// are asserted first, which keeps the comparison inside both buffers.
TEST_F(ImageCompressionTest, JpegEqualsTheReferenceEncoderOnTheSameRows) {
    // RGB rows go as they lie in memory; grey rows are inverted before coding and a grey
    // palette image becomes grey first (one component, format 5).
    Image rgb = Gradient(kFormatRgb, 64, 40);
    const std::vector<uint8_t> rgb_reference = ReferenceJpeg(rgb, rgb.rows);
    CompressionRequest r = RequestFor(rgb, kMethodJpeg, &store_);
    ASSERT_EQ(CompressImage(&r, rgb.rows.data()), kCompressed);
    EXPECT_EQ(rgb.method, kMethodJpeg);
    EXPECT_EQ(rgb.format, kFormatJpeg);
    ASSERT_EQ(rgb.length, rgb_reference.size());
    EXPECT_TRUE(std::equal(rgb_reference.begin(), rgb_reference.end(), rgb.rows.begin()));

    Image grey = Gradient(kFormatGrey, 64, 40);
    std::vector<uint8_t> inverted = grey.rows;
    // Mirrors InvertRows, so the reference encoder sees the rows the JPEG library is given.
    for (uint8_t& b : inverted) b = static_cast<uint8_t>(255 - b);
    const std::vector<uint8_t> grey_reference = ReferenceJpeg(grey, inverted);
    r = RequestFor(grey, kMethodJpeg, &store_);
    ASSERT_EQ(CompressImage(&r, grey.rows.data()), kCompressed);
    ASSERT_EQ(grey.length, grey_reference.size());
    EXPECT_TRUE(std::equal(grey_reference.begin(), grey_reference.end(), grey.rows.begin()));

    // The palette maps index i to grey (i * 3 + 1) & 0xFF; indices past its 200 entries read as black.
    Image paletted = Gradient(kFormatGrey, 64, 40);
    paletted.format = kFormatGreyPalette;
    // The mask makes the palette wrap: entry 84 is 253, entry 85 is 256 and so becomes 0, and
    // entry 100 is 301, which becomes 45.
    for (int i = 0; i < 200; ++i) paletted.palette.push_back(static_cast<uint8_t>((i * 3 + 1) & 0xFF));
    std::vector<uint8_t> grey_rows;
    // Lookup and inversion in one step: index 100 gives 45 and then 210. An index of 200 or more
    // is black, which inverts to 255.
    for (uint8_t index : paletted.rows) grey_rows.push_back(static_cast<uint8_t>(index < 200 ? 255 - paletted.palette[index] : 255));
    // Lends only its size and a one-component format to the reference; the converted rows are
    // passed separately.
    Image shape = paletted;
    shape.format = kFormatGrey;
    const std::vector<uint8_t> paletted_reference = ReferenceJpeg(shape, grey_rows);
    r = RequestFor(paletted, kMethodJpeg, &store_);
    ASSERT_EQ(CompressImage(&r, paletted.rows.data()), kCompressed);
    EXPECT_EQ(paletted.format, kFormatJpeg);
    ASSERT_EQ(paletted.length, paletted_reference.size());
    EXPECT_TRUE(std::equal(paletted_reference.begin(), paletted_reference.end(), paletted.rows.begin()));
}

TEST_F(ImageCompressionTest, JpegIsKeptOnlyWhenSmallerAndErrorsSendTheRowsUncompressed) {
    // Grey noise of 32 x 32: the stream is longer than the rows. The grey bytes come back
    // as they were (inverted back).
    Image noise = Noise(kFormatGrey, 32, 32, true);
    const std::vector<uint8_t> original = noise.rows;
    CompressionRequest r = RequestFor(noise, kMethodJpeg, &store_);
    EXPECT_EQ(CompressImage(&r, noise.rows.data()), kNotCompressed);
    EXPECT_EQ(noise.rows, original);
    EXPECT_EQ(noise.format, kFormatGrey);
    EXPECT_EQ(noise.method, kMethodNone);
    EXPECT_EQ(noise.length, original.size());

    // A spool file that refuses writes: the library's error comes back through our exit.
    ASSERT_EQ(device::CreateSpoolFile(&store_), 0);
    WriteHostFile("c/read-only.bin", "x");
    // Opened for reading only, so the write through this handle fails once the handle stands in
    // for the store's own.
    HANDLE reader = CreateFileW(u"C:\\read-only.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // The real handle is kept aside and put back at the end; otherwise TearDown would work on the
    // wrong file and this handle would stay open.
    HANDLE own = store_.file;
    store_.file = reader;
    // A failed write asks the user whether to retry. Cancel is scripted as the answer, so the test
    // neither waits nor repeats the write.
    kelv::testhooks::ScriptMessageBoxAnswers({IDCANCEL});
    Image grey = Gradient(kFormatGrey, 128, 64);  // longer than one 4096-byte piece
    const std::vector<uint8_t> rows = grey.rows;
    r = RequestFor(grey, kMethodJpeg, &store_);
    // The library's error counts as a plain refusal, not as kCompressFailed, so the grey rows are
    // inverted back as in the case above.
    EXPECT_EQ(CompressImage(&r, grey.rows.data()), kNotCompressed);
    EXPECT_EQ(grey.rows, rows);
    EXPECT_EQ(grey.format, kFormatGrey);
    EXPECT_EQ(grey.method, kMethodNone);
    EXPECT_EQ(kelv::testhooks::TakeMessageBoxes().size(), 1u);  // the failed write was offered a retry
    kelv::testhooks::ScriptMessageBoxAnswers({});
    store_.file = own;
    // Set by hand along with the handle, so that the store is in working order again for TearDown.
    store_.usable = 1;
    CloseHandle(reader);
}

// Adds a drivers folder with two test libraries: one stands in for the bitmap compressor, the
// other lacks its entry points and serves the binding test.
class OutsideCompressorTest : public ImageCompressionTest {
  protected:
    void SetUp() override {
        ImageCompressionTest::SetUp();
        const auto target = std::filesystem::path(root()) / "c/drivers/libkelvqzcmpdouble.so";
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(std::filesystem::path(BuildOut()) / "libkelvqzcmpdouble.so", target);
        std::filesystem::copy_file(std::filesystem::path(BuildOut()) / "libkelvnelkdouble.so",
                                   target.parent_path() / "libkelvnelkdouble.so");
        kelv::testhooks::CaptureDebugOutput(true);
    }
    void TearDown() override {
        // Cleared here as well as in the tests, because a failed ASSERT leaves a test early and
        // the setting would carry over to the next one.
        unsetenv("KELV_DOUBLE_FAIL");
        unsetenv("KELV_QZCMP_GROW");
        (void)kelv::testhooks::TakeDebugOutput();
        kelv::testhooks::CaptureDebugOutput(false);
        ImageCompressionTest::TearDown();
    }
    // Asks for the .dll name although the copied file is a .so with a lib prefix; the platform's
    // loader has to match the two. The folder ends in a backslash, as CompressionLibPath adds
    // none.
    static CompressionLibBinding* Bind() {
        std::u16string path;
        EXPECT_TRUE(CompressionLibPath(u"C:\\drivers\\", u"kelvqzcmpdouble.dll", &path));
        return BindCompressionLib(path.c_str());
    }
    // A 1-bit image: white with a black bar.
    static Image Bars() {
        // 200 pixels at one bit are 25 bytes a row, 2500 in all, which is above the smallest size
        // that is compressed.
        Image image{kFormatGreyPalette, 1, 200, 100, std::vector<uint8_t>(25 * 100, 0xFF), {0, 255}};
        // Clears rows 40 to 59, which is 500 bytes.
        for (int y = 40; y < 60; ++y) std::fill_n(image.rows.begin() + y * 25, 25, 0x00);
        return image;
    }
};

TEST_F(OutsideCompressorTest, OneBitImagesGoThroughTheLibraryInItsTwoModes) {
    CompressionLibBinding* binding = Bind();
    ASSERT_NE(binding, nullptr);
    using Decode = int64_t (*)(const void*, uint32_t, void*, uint32_t);
    // The double exports its own decoder, so the test can check a round trip without knowing the
    // format of the stream.
    auto decode = reinterpret_cast<Decode>(reinterpret_cast<void*>(GetProcAddress(binding->module, "qzcmp_DecodeBitmap")));
    ASSERT_NE(decode, nullptr);
    // The first three requests end in mode 1 and the last in mode 2; one binding serves all four,
    // one image after the other.
    for (uint8_t asked : {kMethodRowCoder, kMethodJpeg, kMethodQzMode1, kMethodQzMode2}) {
        Image image = Bars();
        const std::vector<uint8_t> original = image.rows;
        CompressionRequest r = RequestFor(image, asked, &store_, binding);
        ASSERT_EQ(CompressImage(&r, image.rows.data()), kCompressed);
        const uint8_t expected = asked == kMethodQzMode2 ? kMethodQzMode2 : kMethodQzMode1;
        EXPECT_EQ(image.method, expected);
        EXPECT_EQ(image.rows[2], expected == kMethodQzMode1 ? 1 : 2);  // the mode in the double's header
        std::vector<uint8_t> decoded(original.size());
        EXPECT_EQ(decode(image.rows.data(), image.length, decoded.data(), static_cast<uint32_t>(decoded.size())),
                  static_cast<int64_t>(original.size()));
        EXPECT_EQ(decoded, original);
    }
    (void)kelv::testhooks::TakeDebugOutput();

    // Larger output stays as it was (method 1); failing calls leave rows and length alone.
    setenv("KELV_QZCMP_GROW", "1", 1);
    Image image = Bars();
    const std::vector<uint8_t> original = image.rows;
    CompressionRequest r = RequestFor(image, kMethodQzMode1, &store_, binding);
    (void)CompressImage(&r, image.rows.data());
    EXPECT_EQ(image.method, kMethodNone);
    EXPECT_EQ(image.rows, original);
    unsetenv("KELV_QZCMP_GROW");
    // These are the stages that run for each image. A failing load shows up at binding time and is
    // covered by the next test.
    for (const char* failing : {"qzcmp_InitBitmap", "qzcmp_CompressBitmap", "qzcmp_GetBitmap"}) {
        setenv("KELV_DOUBLE_FAIL", failing, 1);
        image = Bars();
        // A new request takes the length from the fresh rows, so each round starts from a whole
        // image.
        r = RequestFor(image, kMethodQzMode2, &store_, binding);
        EXPECT_EQ(CompressImage(&r, image.rows.data()), kNotCompressed) << failing;
        EXPECT_EQ(image.method, kMethodNone) << failing;
        EXPECT_EQ(image.length, original.size()) << failing;
        EXPECT_EQ(image.rows, original) << failing;
    }
    unsetenv("KELV_DOUBLE_FAIL");
    // Without a binding the rows go uncompressed.
    image = Bars();
    r = RequestFor(image, kMethodQzMode1, &store_, nullptr);
    EXPECT_EQ(CompressImage(&r, image.rows.data()), kNotCompressed);
    EXPECT_EQ(image.method, kMethodNone);
    EXPECT_EQ(UnbindCompressionLib(binding), 0);
    EXPECT_EQ(UnbindCompressionLib(nullptr), 1);
}

// Covers the ways a binding can be refused: by name, by a file that is missing or lacks the entry
// points, and by a library that gives no context.
TEST_F(OutsideCompressorTest, BindingNeedsAPlainNameEveryEntryPointAndAContext) {
    const struct {
        const char16_t* name;
        bool accepted;
    } names[] = {
        {u"kelvqzcmpdouble.dll", true}, {u"", false},          {u"..", false},
        {u"..\\evil.dll", false},       {u"sub/x.dll", false}, {u"D:x.dll", false},
        {u"\\\\host\\share\\x.dll", false},
    };
    for (const auto& n : names) {
        std::u16string path;
        EXPECT_EQ(CompressionLibPath(u"C:\\drivers\\", n.name, &path), n.accepted);
        if (n.accepted) {
            EXPECT_EQ(path, u"C:\\drivers\\kelvqzcmpdouble.dll");
        }
    }
    // This file does load, so the null comes from the missing entry points and not from
    // LoadLibraryW.
    EXPECT_EQ(BindCompressionLib(u"C:\\drivers\\libkelvnelkdouble.so"), nullptr);  // no qzcmp_ entry points
    EXPECT_EQ(BindCompressionLib(u"C:\\drivers\\missing.dll"), nullptr);
    setenv("KELV_DOUBLE_FAIL", "qzcmp_LoadCompress", 1);
    EXPECT_EQ(Bind(), nullptr);
    unsetenv("KELV_DOUBLE_FAIL");
    CompressionLibBinding* binding = Bind();
    ASSERT_NE(binding, nullptr);
    setenv("KELV_DOUBLE_FAIL", "qzcmp_FreeCompress", 1);
    // The double's failure code is handed through unchanged; the binding is released all the same
    // and must not be used after this.
    EXPECT_EQ(UnbindCompressionLib(binding), -1);
}

}  // namespace
}  // namespace kelv::graphics
