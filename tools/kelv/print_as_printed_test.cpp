// What was chosen is what prints: jobs made by kelv print with the sample printer, read
// back as the printer takes them (kelv dump) and as it prints them (kelv render): turned
// watermarks and text, the application's paper source, see-through and black-and-white
// pages.
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "print_cmd_test_support.h"

namespace kelv::tool {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(uint32_t x, uint32_t y) const { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }
};

Picture ReadPicture(const std::string& path) {
    Picture p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return p;
    image.format = PNG_FORMAT_RGB;
    p.width = image.width;
    p.height = image.height;
    p.rgb.assign(static_cast<size_t>(p.width) * p.height * 3, 0);
    if (png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr) == 0) p = Picture{};
    return p;
}

using Ink = std::function<bool(const uint8_t*)>;

// Where the ink lies: its box, how much of it, and the direction of its long axis in
// degrees as seen on the page (counter-clockwise from the right, 0 to 180).
struct InkShape {
    uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
    size_t pixels = 0;
    double angle = 0;
};

InkShape ShapeOf(const Picture& p, const Ink& ink) {
    InkShape s;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            if (!ink(p.at(x, y))) continue;
            ++s.pixels;
            s.left = std::min(s.left, x), s.right = std::max(s.right, x);
            s.top = std::min(s.top, y), s.bottom = std::max(s.bottom, y);
            const double ux = x, uy = -static_cast<double>(y);  // y up, as seen
            sx += ux, sy += uy, sxx += ux * ux, syy += uy * uy, sxy += ux * uy;
        }
    if (s.pixels == 0) return s;
    const double n = static_cast<double>(s.pixels);
    const double cxx = sxx / n - (sx / n) * (sx / n), cyy = syy / n - (sy / n) * (sy / n);
    const double cxy = sxy / n - (sx / n) * (sy / n);
    s.angle = 0.5 * std::atan2(2 * cxy, cxx - cyy) * 180 / kPi;
    if (s.angle < 0) s.angle += 180;
    return s;
}

// The smallest turn between two axis directions, in degrees.
double AxisGap(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 180.0);
    return std::min(d, 180 - d);
}

bool Red(const uint8_t* p) { return p[0] > 180 && p[1] < 140 && p[2] < 120; }
// Red, or red let through white as a see-through stamp's preview shows it.
bool Reddish(const uint8_t* p) { return p[0] > 200 && p[1] < 190 && p[0] - p[2] > 90; }
bool Bluish(const uint8_t* p) { return p[2] > 180 && p[0] < 120; }
bool Dark(const uint8_t* p) { return p[0] < 100 && p[1] < 100 && p[2] < 100; }

class PrintedAsChosen : public PrintCommand {
  protected:
    // Prints `pages` with `options`, checks the run, renders the job at `dpi` over the
    // printable area of the sample printer's Letter sheet; the pictures' paths.
    std::vector<std::string> PrintAndRender(const std::string& pages, const std::string& options,
                                            std::string* out = nullptr, int dpi = 24) {
        const auto run = RunKelv("print Demo " + pages + " -o " + root() + "/job.prn " + options);
        EXPECT_EQ(run.status, 0) << run.out;
        if (out != nullptr) *out = run.out;
        std::filesystem::remove_all(root() + "/pictures");
        // The printable area is 8.1 x 10.67 inches.
        const std::string size = std::to_string(dpi * 81 / 10) + "x" + std::to_string(dpi * 1067 / 100);
        const auto drawn = RunKelv("render " + root() + "/job.prn --dpi " + std::to_string(dpi) + " --size " + size +
                                   " -o " + root() + "/pictures");
        EXPECT_EQ(drawn.status, 0) << drawn.out;
        std::vector<std::string> pictures;
        for (int n = 1; Exists("pictures/page-" + std::to_string(n) + ".png"); ++n)
            pictures.push_back(root() + "/pictures/page-" + std::to_string(n) + ".png");
        return pictures;
    }
    std::string Listing() { return RunKelv("dump " + root() + "/job.prn").out; }
};

// A see-through watermark lies in the middle of the page turned by its angle (item 311,
// tenths of a degree counter-clockwise): level, at 45 degrees (a new watermark's angle),
// upright and at 300 degrees. The printer's own font carries the turn in its matrix (its
// em along the baseline, then down from it); the dots are of the watermark's colour
// (code 1: red 255, green 51, blue 0), the dot screen's colour operand red first as every
// colour operand.
class WatermarkAngle : public PrintedAsChosen, public ::testing::WithParamInterface<int> {};

TEST_P(WatermarkAngle, TurnsOnThePageAsItsAngleSays) {
    const int tenths = GetParam();
    const auto pictures = PrintAndRender(Page("page.svg", "", "white"),
                                         "--set 297=Draft --set 299=SECRET --set 300=1 --set 1287=1 --set "
                                         "305='Kelv Sans' --set 306=96 --set 311=" + std::to_string(tenths),
                                         nullptr, 48);
    ASSERT_EQ(pictures.size(), 1u);
    const std::string listing = Listing();
    EXPECT_NE(listing.find(" 2 4 255 51 0 1 8 8 <BBBBEEEEBBBBEEEE>"), std::string::npos) << listing;
    const size_t at = listing.find("  Db ");
    ASSERT_NE(at, std::string::npos) << listing;
    std::istringstream numbers(listing.substr(at + 5));
    double m[4] = {};
    for (double& v : m) numbers >> v;
    const double turn = std::atan2(-m[1], m[0]) * 180 / kPi;
    EXPECT_LT(std::fabs(std::remainder(turn - tenths / 10.0, 360.0)), 0.5) << turn;
    EXPECT_NEAR(m[2], -m[1], 0.5);
    EXPECT_NEAR(m[3], m[0], 0.5);
    const Picture p = ReadPicture(pictures[0]);
    const InkShape mark = ShapeOf(p, Red);
    ASSERT_GT(mark.pixels, 100u);
    EXPECT_EQ(ShapeOf(p, Bluish).pixels, 0u);
    EXPECT_LT(AxisGap(mark.angle, tenths / 10.0), 4) << mark.angle;
    // Within the page, its middle at the page's middle.
    EXPECT_TRUE(mark.left > 1 && mark.top > 1 && mark.right + 2 < p.width && mark.bottom + 2 < p.height)
        << mark.left << "," << mark.top << " - " << mark.right << "," << mark.bottom;
    EXPECT_NEAR((mark.left + mark.right) / 2.0, p.width / 2.0, 16);
    EXPECT_NEAR((mark.top + mark.bottom) / 2.0, p.height / 2.0, 16);
}

INSTANTIATE_TEST_SUITE_P(Tenths, WatermarkAngle, ::testing::Values(0, 450, 900, 3000));

// The watermark tab's preview and the printed page show a stamp turned alike: the
// built-in stamp "Confidential" (45 degrees, see-through, in a circle) chosen on the tab
// prints at the angle its preview shows, as dots of its own colour.
TEST_F(PrintedAsChosen, AStampPrintsTurnedAsItsPreviewShowsIt) {
    WriteHostFile("stamp.txt", "dialog sheet\nchoose 12320 #2\nchoose 1361 #1\npng preview\nclick 1\n");
    const auto sheet = RunKelv("ui Demo document --host app --script " + root() + "/stamp.txt --snapshot " + root() +
                               "/snap --devmode-out " + root() + "/stamp.bin");
    ASSERT_EQ(sheet.status, 0) << sheet.out;
    const InkShape preview = ShapeOf(ReadPicture(root() + "/snap/preview.png"), Reddish);
    const auto pictures = PrintAndRender(Page("page.svg", "", "white"), "--devmode " + root() + "/stamp.bin");
    ASSERT_EQ(pictures.size(), 1u);
    const Picture p = ReadPicture(pictures[0]);
    const InkShape printed = ShapeOf(p, Red);
    ASSERT_GT(preview.pixels, 50u);
    ASSERT_GT(printed.pixels, 50u);
    // The preview's few pixels, its circle among them, place its text less exactly.
    EXPECT_LT(AxisGap(preview.angle, 45), 8) << preview.angle;
    EXPECT_LT(AxisGap(printed.angle, preview.angle), 8) << printed.angle << " against " << preview.angle;
    EXPECT_EQ(ShapeOf(p, Bluish).pixels, 0u);
    EXPECT_EQ(ShapeOf(p, Dark).pixels, 0u) << "the circle prints in the stamp's colour";
}

// Text under an SVG transform that turns or skews prints so, a page each: a line turned
// by rotate(-30) rises at 30 degrees, in a TrueType face and in the printer's own; a tall
// letter under skewX(20) leans back by 20. No warning says it was drawn upright.
TEST_F(PrintedAsChosen, SvgTextTurnsAndSkewsAsItsTransformSays) {
    const struct {
        const char* text;
        double angle;  // of the ink's long axis, as seen
    } rows[] = {
        {"<text x='100' y='300' font-family='Arial' font-size='40' transform='rotate(-30 100 300)'>TURNED TEXT</text>", 30},
        {"<text x='100' y='300' font-family='Kelv Sans' font-size='40' transform='rotate(-30 100 300)'>TURNED TEXT</text>",
         30},
        {"<text x='300' y='500' font-family='Arial' font-size='400' transform='skewX(20)'>l</text>", 110},
    };
    std::string pages;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const std::string name = "text" + std::to_string(i) + ".svg";
        WriteHostFile(name, std::string("<svg xmlns='http://www.w3.org/2000/svg'>\n") + rows[i].text + "\n</svg>\n");
        pages += root() + "/" + name + " ";
    }
    std::string out;
    const auto pictures = PrintAndRender(pages, "", &out);
    EXPECT_EQ(out.find("upright"), std::string::npos) << out;
    ASSERT_EQ(pictures.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].text);
        const InkShape text = ShapeOf(ReadPicture(pictures[i]), Dark);
        ASSERT_GT(text.pixels, 50u);
        EXPECT_LT(AxisGap(text.angle, rows[i].angle), 4) << text.angle;
    }
}

// Text elements one after another each print in their own colour, size and length,
// whether the colour, the font or both change from the one before, and text after a
// shape too.
TEST_F(PrintedAsChosen, TextInTurnPrintsInEachOnesColourAndSize) {
    WriteHostFile("runs.svg", "<svg xmlns='http://www.w3.org/2000/svg'>\n"
                              "<text x='100' y='100' font-family='DejaVu Sans' font-size='40' fill='red'>HHHH</text>\n"
                              "<text x='100' y='250' font-family='DejaVu Sans' font-size='40' fill='blue'>HHHHHHHH</text>\n"
                              "<text x='100' y='450' font-family='DejaVu Sans' font-size='80' fill='blue'>HH</text>\n"
                              "<rect x='100' y='520' width='100' height='20' fill='black'/>\n"
                              "<text x='100' y='650' font-family='DejaVu Sans' font-size='40' fill='red'>HHHH</text>\n"
                              "</svg>\n");
    const auto pictures = PrintAndRender(root() + "/runs.svg", "");
    ASSERT_EQ(pictures.size(), 1u);
    const Picture page = ReadPicture(pictures[0]);
    // Bands of rows (24 dpi), one item in each.
    const auto band = [&page](uint32_t top, uint32_t bottom) {
        Picture p;
        p.width = page.width;
        p.height = bottom - top;
        p.rgb.assign(page.at(0, top), page.at(0, bottom));
        return p;
    };
    ASSERT_GE(page.height, 190u);
    const struct {
        uint32_t top, bottom;
        Ink ink, other;
        int size;     // of the text in page units; 0 for the rect
        int letters;  // of the text
    } rows[] = {
        {0, 40, Red, Bluish, 40, 4}, {40, 80, Bluish, Red, 40, 8}, {80, 120, Bluish, Red, 80, 2},
        {120, 145, Dark, Red, 0, 0}, {145, 190, Red, Bluish, 40, 4},
    };
    InkShape first;  // of the first row
    for (const auto& row : rows) {
        SCOPED_TRACE(row.top);
        const Picture p = band(row.top, row.bottom);
        const InkShape ink = ShapeOf(p, row.ink);
        EXPECT_GT(ink.pixels, 10u);
        EXPECT_EQ(ShapeOf(p, row.other).pixels, 0u);
        if (row.size == 0 || ink.pixels == 0) continue;
        if (first.pixels == 0) first = ink;
        // Heights by the size, widths by the size and the letters, against the first row.
        const double height = ink.bottom - ink.top + 1, width = ink.right - ink.left + 1;
        const double first_height = first.bottom - first.top + 1, first_width = first.right - first.left + 1;
        const double scale = row.size / 40.0, length = scale * row.letters / 4;
        EXPECT_NEAR(height, first_height * scale, 1 + first_height * scale * 0.15) << height;
        EXPECT_NEAR(width, first_width * length, 1 + first_width * length * 0.15) << width;
    }
}

// An application that sets only its paper source (item 13, dmDefaultSource) on a new
// printer gets that tray: Tray 2 (code 3) is the printer's input 2.
TEST_F(PrintedAsChosen, TheApplicationsPaperSourceFeedsTheJob) {
    const auto run = RunKelv("print Demo " + Page("page.svg", "", "red") + " -o " + root() + "/job.prn --set 13=3");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string listing = Listing();
    EXPECT_NE(listing.find(":INTRAY[2]:"), std::string::npos) << listing;
    EXPECT_EQ(listing.find(":INTRAY[1]:"), std::string::npos) << listing;
}

// A page that asks for its own paper source (the DC reset before it) is fed from it, the
// page before from the default, Tray 1.
TEST_F(PrintedAsChosen, APagesOwnPaperSourceFeedsThatPage) {
    const auto run = RunKelv("print Demo " + Page("first.svg", "", "red") + " " +
                             Page("second.svg", "kelv:set='13=3'", "red") + " -o " + root() + "/job.prn");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string listing = Listing();
    const size_t one = listing.find(":INTRAY[1]:"), two = listing.find(":INTRAY[2]:");
    ASSERT_NE(one, std::string::npos) << listing;
    ASSERT_NE(two, std::string::npos) << listing;
    EXPECT_LT(one, two) << listing;
}

// A black-and-white job (item 270 = 1) starts its pages as monochrome and prints in grey:
// its red rectangle is pictured grey.
TEST_F(PrintedAsChosen, ABlackAndWhiteJobIsPicturedInGrey) {
    const auto pictures = PrintAndRender(Page("page.svg", "", "red"), "--set 270=1");
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_NE(Listing().find("Ec 1 "), std::string::npos);
    const Picture p = ReadPicture(pictures[0]);
    const uint8_t* inside = p.at(10, 8);  // the rectangle spans 10..106 by 10..58 units of 1/96 inch
    EXPECT_TRUE(inside[0] == inside[1] && inside[1] == inside[2] && inside[0] < 200)
        << int{inside[0]} << " " << int{inside[1]} << " " << int{inside[2]};
}

// A job damaged on its way (one byte of its page transform) stretches a dashed outline
// with round ends past any page: kelv render counts the line it cannot draw and ends,
// where the round ends' countless pieces kept it busy for good.
TEST_F(PrintedAsChosen, ADamagedTransformStretchingALineEndsTheDrawing) {
    WriteHostFile("dash.svg", "<svg xmlns='http://www.w3.org/2000/svg'><rect x='10' y='10' width='200' height='50' "
                              "fill='green' stroke='black' stroke-dasharray='4 2'/></svg>\n");
    ASSERT_EQ(RunKelv("print Demo " + root() + "/dash.svg -o " + root() + "/job.prn").status, 0);
    std::ifstream in(root() + "/job.prn", std::ios::binary);
    std::string job((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t transform = job.find("Aa");
    ASSERT_NE(transform, std::string::npos);
    job[transform + 6] = static_cast<char>(0xFC);  // the second number's exponent
    WriteHostFile("damaged.prn", job);
    ASSERT_NE(RunKelv("dump " + root() + "/damaged.prn").out.find("e+36"), std::string::npos);
    const auto drawn = RunKelv("render " + root() + "/damaged.prn -o " + root() + "/pictures");
    EXPECT_EQ(drawn.status, 0) << drawn.out;
    EXPECT_NE(drawn.out.find("limit: line wider than a million pixels not drawn (1)"), std::string::npos) << drawn.out;
}

// The page processing hook (item 1343) needs the page-processing library the model names
// (the sample model's is no library there is): the job is refused before it starts, and
// the user told why, not failed at its end.
TEST_F(PrintedAsChosen, APageHookWithoutItsLibraryIsToldBeforePrinting) {
    const auto run = RunKelv("print Demo " + Page("page.svg", "", "red") + " -o " + root() + "/hook.prn --set 1343=1");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("kelv print: the driver says: The page processing hook (setting 1343) passes every page "
                           "through the page-processing library C:\\Windows\\System32\\spool\\drivers\\x64\\3\\UI "
                           "14, which cannot be loaded: nothing was printed. Install the library, or turn the hook "
                           "off."),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("error 3003"), std::string::npos) << run.out;
    EXPECT_FALSE(Exists("hook.prn"));
}

// A PNG of `width` x `height` RGB pixels, empty when it could not be made.
std::string RgbPng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    std::string png(rgb.size() + rgb.size() / 8 + 4096, '\0');  // room for pixels that do not pack
    png_alloc_size_t size = png.size();
    if (png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr) == 0) return {};
    png.resize(size);
    return png;
}

std::string BigEndian(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// An RGB PNG of `width` x `height` whose every row differs from its neighbours, made at
// least 256 KiB however well its pixels pack (a private chunk that readers skip), so
// that kelv reads it from its file a piece at a time.
std::string LargePng(uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
            p[0] = static_cast<uint8_t>(y), p[1] = static_cast<uint8_t>(y / 256 * 40 + x / 64);
            p[2] = static_cast<uint8_t>(x / 8);
        }
    std::string png = RgbPng(width, height, rgb);
    if (png.empty()) return {};
    std::string chunk = "keLv" + std::string(300000, '\0');
    const auto crc =
        static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size())));
    png.insert(33, BigEndian(300000) + chunk + BigEndian(crc));  // after the header chunk
    return png;
}

// Each page's "image: " lines of a job's listing, the operands up to the format.
std::vector<std::vector<std::string>> ImagesPerPage(const std::string& listing) {
    std::vector<std::vector<std::string>> pages;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("  Ec ") != std::string::npos) pages.emplace_back();
        const size_t at = line.find("image: ");
        if (at != std::string::npos && !pages.empty())
            pages.back().push_back(line.substr(at + 7, line.find(' ', at + 7) - at - 7));
    }
    return pages;
}

// A picture whose rows fill megabytes at its place is read from its file and drawn a
// strip of rows at a time, never held whole, and prints as the same picture decoded
// whole does (the file named again by a one-pixel element on the page, off the part
// compared): the strips meet on the page (the sample printer turns those of more than
// 64 rows on its sheet), at the picture's own pixels, mirrored, and reduced to fewer
// pixels. The page of each, and the picture's 2048 x 1536 pixels: at 600 dpi a unit is
// 6.25 pixels, so 327.68 x 245.76 units are its own pixels, 320 x 240 units 2000 x 1500
// pixels (a scale of 5/32, which the page's arithmetic keeps exact).
struct LargePlacement {
    const char* name;
    const char* image;  // the attributes of the image element
    uint32_t across, down;
};

class LargePicture : public PrintedAsChosen, public ::testing::WithParamInterface<LargePlacement> {
  protected:
    static void SetUpTestSuite() { png_ = new std::string(LargePng(2048, 1536)); }
    static void TearDownTestSuite() {
        delete png_;
        png_ = nullptr;
    }
    static std::string* png_;
};
std::string* LargePicture::png_ = nullptr;

TEST_P(LargePicture, PrintsAStripAtATimeAsItDoesDecodedWhole) {
    const LargePlacement& c = GetParam();
    ASSERT_GE(png_->size(), size_t{256} << 10);
    WriteHostFile("pics/big.png", *png_);
    const std::string head = "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='700'>\n<image " +
                             std::string(c.image) + " href='big.png'/>\n";
    WriteHostFile("pics/strips.svg", head + "</svg>\n");
    WriteHostFile("pics/whole.svg", head + "<image x='390' y='690' width='1' height='1' href='big.png'/>\n</svg>\n");
    const auto run = RunKelv("print Demo " + root() + "/pics/strips.svg " + root() + "/pics/whole.svg -o " + root() +
                             "/job.prn");
    ASSERT_EQ(run.status, 0) << run.out;
    if (std::string(c.name) == "OwnPixels") {
        // Strips of at most 2 MiB of rows, those turned on the sheet with their rows
        // across: their rows make the picture's; the picture decoded whole is one image.
        const std::string listing = Listing();
        const auto images = ImagesPerPage(listing);
        ASSERT_EQ(images.size(), 2u) << listing.substr(0, 2000);
        const std::string across = std::to_string(c.across), down = std::to_string(c.down);
        EXPECT_GT(images[0].size(), 1u);
        uint32_t rows = 0;
        for (const std::string& sides : images[0]) {
            const std::string first = sides.substr(0, sides.find('x')), second = sides.substr(sides.find('x') + 1);
            ASSERT_TRUE(first == across || second == across) << sides;
            const auto strip = static_cast<uint32_t>(std::stoul(second == across ? first : second));
            EXPECT_LE(strip * ((c.across * 3 + 3) / 4 * 4), uint32_t{2} << 20) << sides;
            rows += strip;
        }
        EXPECT_EQ(rows, c.down);
        ASSERT_EQ(images[1].size(), 2u);
        EXPECT_EQ(images[1][0], down + "x" + across);
    }
    // A column across the picture's left edge and all its rows, at the job's pixels.
    const auto drawn = RunKelv("render " + root() + "/job.prn --dpi 600 --size 240x1700 -o " + root() + "/pictures");
    ASSERT_EQ(drawn.status, 0) << drawn.out;
    const std::string strips = ReadHostFile("pictures/page-1.png");
    ASSERT_FALSE(strips.empty());
    EXPECT_TRUE(strips == ReadHostFile("pictures/page-2.png")) << "the strips print otherwise than the whole picture";
    const Picture drawing = ReadPicture(root() + "/pictures/page-1.png");
    ASSERT_EQ(drawing.height, 1700u);
    for (uint32_t y = 0; y < drawing.height; ++y) {
        const uint8_t* p = drawing.at(150, y);
        const bool white = p[0] == 255 && p[1] == 255 && p[2] == 255;
        ASSERT_EQ(white, y < 100 || y >= 100 + c.down) << "row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Places, LargePicture,
    ::testing::Values(LargePlacement{"OwnPixels", "x='16' y='16' width='327.68' height='245.76'", 2048, 1536},
                      LargePlacement{"Mirrored",
                                     "transform='scale(1 -1)' x='16' y='-261.76' width='327.68' height='245.76'", 2048,
                                     1536},
                      LargePlacement{"Reduced", "x='16' y='16' width='320' height='240'", 2000, 1500}),
    [](const ::testing::TestParamInfo<LargePlacement>& info) { return std::string(info.param.name); });

// Two pictures that meet on a device row between two pixels of a screen's 96 dpi, as
// the strips of a large picture do, show no seam there: a picture covers whole pixels.
TEST_F(PrintedAsChosen, PicturesMeetingBetweenPixelsShowNoSeam) {
    std::vector<uint8_t> navy(8 * 8 * 3, 0);
    for (size_t i = 2; i < navy.size(); i += 3) navy[i] = 128;
    const std::string png = RgbPng(8, 8, navy);
    ASSERT_FALSE(png.empty());
    WriteHostFile("navy.png", png);
    // 24.16 units are 151 device pixels at 600 dpi, 24.16 pixels at 96 dpi.
    WriteHostFile("meet.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>\n"
                              "<image width='48' height='24.16' preserveAspectRatio='none' href='navy.png'/>\n"
                              "<image y='24.16' width='48' height='23.84' preserveAspectRatio='none' "
                              "href='navy.png'/>\n</svg>\n");
    const auto pictures = PrintAndRender(root() + "/meet.svg", "", nullptr, 96);
    ASSERT_EQ(pictures.size(), 1u);
    const Picture p = ReadPicture(pictures[0]);
    ASSERT_GE(p.width, 48u);
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 48; ++x) {
            const uint8_t* at = p.at(x, y);
            ASSERT_TRUE(at[0] < 16 && at[1] < 16 && at[2] < 144) << x << "," << y << ": " << int{at[0]} << " "
                                                                  << int{at[1]} << " " << int{at[2]};
        }
}

// A large picture cut short is found so as it is drawn: the job is abandoned and the
// user told where, as for any picture that cannot be read.
TEST_F(PrintedAsChosen, ALargePictureCutShortIsToldAsItIsDrawn) {
    const std::string png = LargePng(2100, 1500);
    WriteHostFile("pics/cut.png", png.substr(0, png.size() - 1000));
    WriteHostFile("pics/cut.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='700'>\n<image "
                                  "width='336' height='240' href='cut.png'/>\n</svg>\n");
    const auto run = RunKelv("print Demo " + root() + "/pics/cut.svg -o " + root() + "/cut.prn");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(Count(run.out, "kelv print: " + root() + "/pics/cut.svg:2:1: image \"cut.png\": PNG: the data ends "
                                 "early (truncated)\n"),
              1u)
        << run.out;
    EXPECT_FALSE(Exists("cut.prn"));
}

}  // namespace
}  // namespace kelv::tool
