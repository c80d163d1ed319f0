// `kelv dump` on jobs with images: row-coded, JPEG, uncompressed palette and outside-
// compressor data are checked under their commands and written as PNG; corrupt row-coded
// data is named with its offset in the job and the reason; a picture kelv print turned
// reads back turned; without libjpeg each use of it says why.
#include <gtest/gtest.h>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "device/korva/command_layer.h"
#include "device/korva/korva_decoder.h"
#include "device/korva/korva_test_support.h"
#include "document/svg_image.h"
#include "dump_images.h"
#include "graphics/image_compression.h"
#include "graphics/row_coder.h"
#include "print_cmd_test_support.h"
#include "testing/root_fixture.h"
// This file makes its JPEG pictures with the linked library itself: the binding's
// declarations only.
#define KELV_JPEG_NO_MACROS
#include "platform/jpeg/jpeg_binding.h"

namespace kelv::tool {
namespace {

using device::ImageRecord;

std::vector<uint8_t> RowCode(uint32_t width, uint32_t height, uint32_t bits, const std::vector<uint8_t>& rows) {
    graphics::RowCoder* coder = graphics::CreateRowCoder(width, height, bits);
    std::vector<uint8_t> out(rows.size() * 2 + 64);
    size_t length = 0;
    const size_t row_bytes = rows.size() / height;
    for (uint32_t y = 0; y < height; ++y) {
        length += static_cast<size_t>(graphics::EncodeRow(coder, rows.data() + y * row_bytes, out.data() + length,
                                                          static_cast<uint32_t>(out.size() - length)));
    }
    length += static_cast<size_t>(graphics::FinishRowCoder(coder, out.data() + length,
                                                           static_cast<uint32_t>(out.size() - length)));
    out.resize(length);
    return out;
}

std::vector<uint8_t> GreyJpeg(uint32_t width, uint32_t height, const std::vector<uint8_t>& rows) {
    jpeg_compress_struct c;
    jpeg_error_mgr errors;
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = width;
    c.image_height = height;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    for (uint32_t y = 0; y < height; ++y) {
        JSAMPROW row = const_cast<uint8_t*>(rows.data()) + static_cast<size_t>(y) * width;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    free(buffer);
    return out;
}

class KelvDumpImages : public kelv::testing::RootTest {
  protected:
    // A one-page job whose images are the given headers, each followed by its data.
    std::string Job(const std::vector<std::pair<ImageRecord, std::vector<uint8_t>>>& images) {
        device::testing::MemoryStream m;
        device::CommandLayer* layer = device::CreateCommandLayer({m.stream, 0x01020000, 0, 0});
        EXPECT_NE(layer, nullptr);
        const std::string head = "\x1B%-12345X@PJL JOB\n%QZMRQ-1.5.1%\n%WINNT-6.1,MRQDRV-2702.1%\n";
        EXPECT_EQ(device::WriteRawData(layer, head.data(), static_cast<uint32_t>(head.size())), 0);
        EXPECT_EQ(device::StartJobCommand(layer, 2, 1, 0), 0);
        EXPECT_EQ(device::StartPageCommand(layer, 2, 0, 'Q', 210, 297), 0);
        EXPECT_EQ(device::ResetCommandLayerForPage(layer), 0);
        for (const auto& [record, data] : images) {
            EXPECT_EQ(device::EmitImage(layer, record), 0);
            EXPECT_EQ(device::WriteRawData(layer, data.data(), static_cast<uint32_t>(data.size())), 0);
        }
        EXPECT_EQ(device::EndPageCommand(layer), 0);
        EXPECT_EQ(device::EndJobCommand(layer), 0);
        const std::string tail = "\x1B%-12345X@PJL EOJ\n";
        EXPECT_EQ(device::WriteRawData(layer, tail.data(), static_cast<uint32_t>(tail.size())), 0);
        device::DestroyCommandLayer(layer);
        return std::string(m.Bytes().begin(), m.Bytes().end());
    }
    static ImageRecord Record(uint16_t width, uint16_t height, uint8_t format, uint8_t bits, uint8_t method,
                              size_t length) {
        ImageRecord r{};
        r.placement[2] = 1;
        r.placement[5] = 1;
        r.width = width;
        r.height = height;
        r.mask_flag = 1;
        r.source_flag = 2;
        r.colour_format = format;
        r.palette_form = 8;
        r.method[0] = 1;
        r.method[1] = bits;
        r.method[2] = method;
        r.data_length = static_cast<uint32_t>(length);
        return r;
    }
    // Pixels of a PNG kelv wrote: rows of 1 or 3 bytes per pixel.
    std::vector<uint8_t> ReadPng(const std::string& path, uint32_t channels) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
        image.format = channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
        std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
        if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) return {};
        return pixels;
    }
};

TEST_F(KelvDumpImages, DecodesEachImageUnderItsCommandAndWritesPngs) {
    // 8 x 4 RGB (blue, green, red in the job), row-coded.
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 32; ++i) rgb.insert(rgb.end(), {static_cast<uint8_t>(i), 100, 200});
    const std::vector<uint8_t> coded = RowCode(8, 4, 24, rgb);
    // 16 x 16 grey JPEG of inverted grey (as the compressor sends grey): ink 60 is
    // luminance 195, which the picture shows.
    std::vector<uint8_t> grey(256, 255 - 60);
    const std::vector<uint8_t> jpeg = GreyJpeg(16, 16, grey);
    // 4 x 2 RGB palette of 1 bit, uncompressed: index 1 is red (blue, green, red entries).
    const uint8_t palette[6] = {0, 0, 0, 0, 0, 255};
    ImageRecord paletted = Record(4, 2, 11, 1, 1, 2);
    paletted.palette.entries = 2;
    paletted.palette.byte_length = 6;
    paletted.palette.bytes = palette;
    ImageRecord outside = Record(16, 2, 10, 1, 7, 5);
    outside.palette.entries = 2;
    outside.palette.byte_length = 2;
    const uint8_t grey_palette[2] = {0, 255};
    outside.palette.bytes = grey_palette;
    // 4 x 1 grey palette of 1 bit, as a mask drawn with SRCAND goes out: index 0 is ink
    // 0x00 (white), index 1 ink 0xFF (black); 3 x 1 grey, ink 0, 0x40, 0xFF.
    ImageRecord mask = Record(4, 1, 10, 1, 1, 1);
    mask.palette.entries = 2;
    mask.palette.byte_length = 2;
    mask.palette.bytes = grey_palette;
    WriteHostFile("job.prn", Job({{Record(8, 4, 4, 8, 8, coded.size()), coded},
                                  {Record(16, 16, 5, 8, 4, jpeg.size()), jpeg},
                                  {paletted, {0x50, 0xA0}},
                                  {outside, {1, 2, 3, 4, 5}},
                                  {mask, {0x60}},
                                  {Record(3, 1, 3, 8, 1, 3), {0x00, 0x40, 0xFF}}}));
    const std::string pngs = root() + "/pngs";
    const KelvRun run = RunKelv("dump '" + root() + "/job.prn' --images '" + pngs + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("image: 8x4 format 4, 8 bits, row coder, " + std::to_string(coded.size()) +
                           " bytes: decoded to 96 bytes, written to " + pngs + "/image-1.png"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("image: 16x16 format 5, 8 bits, JPEG, " + std::to_string(jpeg.size()) +
                           " bytes: JPEG of 1 components"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("outside compressor mode 1, 5 bytes: not decoded, taken by its length"), std::string::npos)
        << run.out;

    std::vector<uint8_t> expected_rgb;
    for (int i = 0; i < 32; ++i) expected_rgb.insert(expected_rgb.end(), {200, 100, static_cast<uint8_t>(i)});
    EXPECT_EQ(ReadPng(pngs + "/image-1.png", 3), expected_rgb);
    const std::vector<uint8_t> decoded_grey = ReadPng(pngs + "/image-2.png", 1);
    ASSERT_EQ(decoded_grey.size(), 256u);
    EXPECT_NEAR(decoded_grey[100], 195, 2);
    const std::vector<uint8_t> red_and_black = {0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 0,   // 0101
                                                255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0};  // 1010
    EXPECT_EQ(ReadPng(pngs + "/image-3.png", 3), red_and_black);
    EXPECT_EQ(ReadPng(pngs + "/image-4.png", 1), (std::vector<uint8_t>{255, 0, 0, 255}));  // 0110
    EXPECT_EQ(ReadPng(pngs + "/image-5.png", 1), (std::vector<uint8_t>{255, 0xBF, 0}));
}

TEST_F(KelvDumpImages, CorruptRowCodedDataIsNamedWithItsOffsetAndReason) {
    // 2 x 1 grey: a literal (+4), then in the next byte a run of 2 pixels where 1 is left.
    const std::vector<uint8_t> bad = {0xA0, 0x2F, 0xFF};  // 10 100 0 00 | 0 010 1111
    const std::vector<uint8_t> good = RowCode(2, 1, 8, {7, 7});
    const std::string job = Job({{Record(2, 1, 3, 8, 8, good.size()), good}, {Record(2, 1, 3, 8, 8, bad.size()), bad}});
    WriteHostFile("bad.prn", job);
    const size_t data_at = job.find(std::string(bad.begin(), bad.end()));
    const KelvRun run = RunKelv("dump '" + root() + "/bad.prn'");
    EXPECT_EQ(run.status, 1) << run.out;
    char offset[16];
    std::snprintf(offset, sizeof offset, "%08zX", data_at + 1);
    EXPECT_NE(run.out.find(std::string(offset) + "  error: image at "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("row-coded data: run of 2 pixels passes the image end (1 pixels left)"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("EB    ; EndJobCommand"), std::string::npos) << run.out;  // the listing is whole

    // A row-coded image whose data decodes to fewer pixels than its command says.
    const std::string short_job = Job({{Record(3, 1, 3, 8, 8, good.size()), good}});
    WriteHostFile("short.prn", short_job);
    const KelvRun short_run = RunKelv("dump '" + root() + "/short.prn'");
    EXPECT_EQ(short_run.status, 1);
    EXPECT_NE(short_run.out.find("row-coded data: end code after 0 of 1 rows"), std::string::npos) << short_run.out;
}

// Without libjpeg a picture on a page and a JPEG image of a job say why they cannot be
// read, and rows asked for as a JPEG band go as they are; once the library is there again,
// each use binds it anew.
TEST_F(KelvDumpImages, WithoutTheJpegLibraryEachUseSaysWhy) {
    std::vector<uint8_t> grey(256);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i);
    const std::vector<uint8_t> picture = GreyJpeg(16, 16, grey);
    const std::string job_text = Job({{Record(16, 16, 5, 8, 4, picture.size()), picture}});
    const std::vector<uint8_t> job(job_text.begin(), job_text.end());
    const device::DecodeResult listing = device::DecodeKorvaJob(job.data(), job.size());
    ASSERT_TRUE(listing.ok) << listing.error;
    // 64 x 32 smooth RGB rows, which JPEG makes smaller.
    std::vector<uint8_t> band;
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            band.insert(band.end(), {static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 8), 128});
    device::SpoolFile store{};
    (void)device::ResetSpoolFile(&store, 0, nullptr);
    // The band coded as JPEG: the compression answer, the rows after it and their method.
    const auto code_band = [&](std::vector<uint8_t>* rows, uint8_t* method) {
        *rows = band;
        *method = graphics::kMethodNone;
        uint8_t format = graphics::kFormatRgb;
        uint32_t length = static_cast<uint32_t>(rows->size());
        graphics::CompressionRequest r{};
        r.image_present = 1;
        r.bits_per_pixel = 24;
        r.width = 64;
        r.height = 32;
        r.method = method;
        r.method_asked = graphics::kMethodJpeg;
        r.colour_format = &format;
        r.data_length = &length;
        r.band_store = &store;
        r.rop_kind = 2;
        r.rop_code = 0xCC;
        const uint32_t result = graphics::CompressImage(&r, rows->data());
        rows->resize(length);
        return result;
    };

    const std::string missing = "libkelv-no-such-jpeg.so.62";
    struct Restore {
        std::string file;
        ~Restore() { (void)jpeg::testing::SetJpegLibraryFile(file); }
    } restore{jpeg::testing::SetJpegLibraryFile(missing)};
    const std::string why = "JPEG: the picture library " + missing + " could not be loaded: " + missing;
    document::SvgPicture decoded;
    std::string error;
    EXPECT_FALSE(document::DecodePicture(picture.data(), picture.size(), &decoded, &error));
    EXPECT_EQ(error.rfind(why, 0), 0u) << error;
    uint32_t width = 0, height = 0;
    EXPECT_FALSE(document::PictureSize(picture.data(), picture.size(), &width, &height));
    const ImageDump dump = DumpImages(job, listing, "");
    EXPECT_FALSE(dump.ok);
    EXPECT_NE(dump.error.find(": " + why), std::string::npos) << dump.error;
    std::vector<uint8_t> rows;
    uint8_t method = 0;
    EXPECT_EQ(code_band(&rows, &method), graphics::kNotCompressed);
    EXPECT_EQ(method, graphics::kMethodNone);
    EXPECT_EQ(rows, band);

    (void)jpeg::testing::SetJpegLibraryFile(restore.file);
    EXPECT_TRUE(document::DecodePicture(picture.data(), picture.size(), &decoded, &error)) << error;
    EXPECT_EQ(decoded.width, 16u);
    EXPECT_TRUE(DumpImages(job, listing, "").ok);
    EXPECT_EQ(code_band(&rows, &method), graphics::kCompressed);
    EXPECT_EQ(method, graphics::kMethodJpeg);
    EXPECT_LT(rows.size(), band.size());
    if (device::IsSpoolFileOpen(&store) == 1) (void)device::DeleteSpoolFile(&store);
}

// A picture that the printer takes turned a quarter (the sample model's A4 feeds that way)
// reaches the job turned, whatever the band compression (item 330): uncompressed and
// row-coded its turned pixels are exact, JPEG-coded close. Turned row i holds the
// picture's column i read from the bottom up; the job's pixels are blue, green, red,
// which kelv dump's pictures give back as red, green, blue.
class PrintedPicture : public PrintCommand {
  protected:
    // Prints a picture `kWidth` wide with band compression `compression`, checks the listing
    // names the image as `listed` and returns the mean difference of its samples from the
    // turned picture. A width of 68 gives rows without padding, which are read where they
    // lie; 70 gives padded rows, which are copied first. A `noisy` picture, whose samples
    // are scrambled, codes to more than its rows.
    double TurnedDifference(const std::string& compression, uint32_t kWidth, const std::string& listed,
                            bool noisy = false) {
        constexpr uint32_t kHeight = 66;  // both sides over 64, so that it is turned
        const auto pixel = [noisy](uint32_t x, uint32_t y) {
            if (noisy) {
                const uint32_t v = (x * 73856093u) ^ (y * 19349663u) * 2654435761u;
                return std::array<uint8_t, 3>{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                                              static_cast<uint8_t>(v >> 24)};
            }
            return std::array<uint8_t, 3>{static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 3),
                                          static_cast<uint8_t>(60 + x + y)};
        };
        std::vector<uint8_t> picture, turned;  // turned: kWidth rows of kHeight pixels
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const auto p = pixel(x, y);
                picture.insert(picture.end(), p.begin(), p.end());
            }
        for (uint32_t i = 0; i < kWidth; ++i)
            for (uint32_t k = 0; k < kHeight; ++k) {
                const auto p = pixel(i, kHeight - 1 - k);
                turned.insert(turned.end(), p.begin(), p.end());
            }
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = kWidth;
        image.height = kHeight;
        image.format = PNG_FORMAT_RGB;
        if (png_image_write_to_file(&image, (root() + "/picture.png").c_str(), 0, picture.data(), 0, nullptr) == 0)
            return 1000;
        WriteHostFile("picture.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='210mm' height='297mm' "
                                     "viewBox='0 0 794 1123'>\n<image x='100' y='100' width='420' height='396' "
                                     "href='picture.png'/>\n</svg>\n");
        const auto run = RunKelv("print Demo " + root() + "/picture.svg --set 330=" + compression + " -o " + root() +
                                 "/job.prn");
        EXPECT_EQ(run.status, 0) << run.out;
        const auto dump = RunKelv("dump " + root() + "/job.prn --images " + root() + "/images");
        EXPECT_EQ(dump.status, 0) << dump.out;
        EXPECT_NE(dump.out.find(listed), std::string::npos) << listed << "\n" << dump.out;
        png_image read{};
        read.version = PNG_IMAGE_VERSION;
        if (png_image_begin_read_from_file(&read, (root() + "/images/image-1.png").c_str()) == 0) return 1000;
        read.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> printed(PNG_IMAGE_SIZE(read));
        if (png_image_finish_read(&read, nullptr, printed.data(), 0, nullptr) == 0 || printed.size() != turned.size())
            return 1000;
        double difference = 0;
        for (size_t i = 0; i < turned.size(); ++i) difference += std::abs(printed[i] - turned[i]);
        return difference / static_cast<double>(turned.size());
    }
};

TEST_F(PrintedPicture, TurnedUncompressedReadInPlace) {
    EXPECT_EQ(TurnedDifference("0", 68, "image: 66x68 format 4, 8 bits, uncompressed"), 0);
}

TEST_F(PrintedPicture, TurnedUncompressedCopied) {
    EXPECT_EQ(TurnedDifference("0", 70, "image: 66x70 format 4, 8 bits, uncompressed"), 0);
}

TEST_F(PrintedPicture, TurnedRowCoded) {
    EXPECT_EQ(TurnedDifference("1", 70, "image: 66x70 format 4, 8 bits, row coder"), 0);
}

TEST_F(PrintedPicture, TurnedRowCodedReadInPlace) {
    EXPECT_EQ(TurnedDifference("1", 68, "image: 66x68 format 4, 8 bits, row coder"), 0);
}

// Noise the row coder cannot shorten goes uncompressed, turned as the rest.
TEST_F(PrintedPicture, TurnedNoiseAskedRowCodedGoesUncompressed) {
    EXPECT_EQ(TurnedDifference("1", 68, "image: 66x68 format 4, 8 bits, uncompressed", true), 0);
}

TEST_F(PrintedPicture, TurnedJpegCodedReadInPlace) {
    EXPECT_LE(TurnedDifference("2", 68, "image: 66x68 format 5, 8 bits, JPEG"), 3);
}

TEST_F(PrintedPicture, TurnedJpegCodedCopied) {
    EXPECT_LE(TurnedDifference("2", 70, "image: 66x70 format 5, 8 bits, JPEG"), 3);
}

}  // namespace
}  // namespace kelv::tool
