// What was chosen is what prints: jobs made by kelv print with the sample printer, read
// back as the printer takes them (kelv dump) and as it prints them (kelv render): turned
// watermarks and text, the application's paper source, see-through and black-and-white
// pages.
#include <png.h>

#include <cmath>
#include <functional>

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
bool Bluish(const uint8_t* p) { return p[2] > 180 && p[0] < 120; }
bool Dark(const uint8_t* p) { return p[0] < 100 && p[1] < 100 && p[2] < 100; }

class PrintedAsChosen : public PrintCommand {
  protected:
    // Prints `pages` with `options`, checks the run, renders the job at 24 dpi over the
    // printable area of an A4 sheet; the pictures' paths.
    std::vector<std::string> PrintAndRender(const std::string& pages, const std::string& options,
                                            std::string* out = nullptr) {
        const auto run = RunKelv("print Demo " + pages + " -o " + root() + "/job.prn " + options);
        EXPECT_EQ(run.status, 0) << run.out;
        if (out != nullptr) *out = run.out;
        std::filesystem::remove_all(root() + "/pictures");
        const auto drawn = RunKelv("render " + root() + "/job.prn --dpi 24 --size 190x272 -o " + root() + "/pictures");
        EXPECT_EQ(drawn.status, 0) << drawn.out;
        std::vector<std::string> pictures;
        for (int n = 1; Exists("pictures/page-" + std::to_string(n) + ".png"); ++n)
            pictures.push_back(root() + "/pictures/page-" + std::to_string(n) + ".png");
        return pictures;
    }
    std::string Listing() { return RunKelv("dump " + root() + "/job.prn").out; }
};

// A watermark lies within the page and turned by its angle (item 311, tenths of a degree
// counter-clockwise): level, at 45 degrees (a new watermark's angle), upright and at 30
// degrees; the printer's own font carries the turn in its matrix.
TEST_F(PrintedAsChosen, AWatermarkTurnsByItsAngleAndStaysOnThePage) {
    const std::string page = Page("page.svg", "", "white");
    const struct {
        int tenths;
        const char* matrix;  // 'Db' of the printer's font at 600 dpi: its em along the baseline, then down
    } rows[] = {{0, "Db 800 0 -0 800 0 0"},
                {450, "Db 565.685 -565.685 565.685 565.685 0 0"},
                {900, "Db 0 -800 800 0 0 0"},
                {3000, "Db 692.82 -400 400 692.82 0 0"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.tenths);
        const auto pictures = PrintAndRender(
            page, "--set 297=Draft --set 299=SECRETSECRET --set 300=1 --set 305=\"Kelv Sans\" --set 311=" +
                      std::to_string(r.tenths));
        EXPECT_NE(Listing().find(r.matrix), std::string::npos);
        ASSERT_EQ(pictures.size(), 1u);
        const Picture p = ReadPicture(pictures[0]);
        const InkShape mark = ShapeOf(p, Red);
        ASSERT_GT(mark.pixels, 100u);
        EXPECT_LT(AxisGap(mark.angle, r.tenths / 10.0), 4) << mark.angle;
        EXPECT_TRUE(mark.left > 1 && mark.top > 1 && mark.right + 2 < p.width && mark.bottom + 2 < p.height)
            << mark.left << "," << mark.top << " - " << mark.right << "," << mark.bottom;
    }
}

// Text under an SVG transform that turns or skews prints so: a line turned by
// rotate(-30) rises at 30 degrees, a tall letter under skewX(20) leans back by 20; no
// warning says it was drawn upright.
TEST_F(PrintedAsChosen, SvgTextTurnsAndSkewsAsItsTransformSays) {
    const auto page = [&](const std::string& name, const std::string& text) {
        WriteHostFile(name, "<svg xmlns='http://www.w3.org/2000/svg'>\n" + text + "\n</svg>\n");
        return root() + "/" + name;
    };
    const struct {
        const char* text;
        double angle;  // of the ink's long axis, as seen
    } rows[] = {
        {"<text x='100' y='300' font-family='Arial' font-size='40' transform='rotate(-30 100 300)'>TURNED TEXT</text>", 30},
        {"<text x='300' y='500' font-family='Arial' font-size='400' transform='skewX(20)'>l</text>", 110},
        {"<text x='100' y='300' font-family='Kelv Sans' font-size='40' transform='rotate(-30 100 300)'>TURNED TEXT</text>", 30},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        std::string out;
        const auto pictures = PrintAndRender(page("page.svg", r.text), "", &out);
        EXPECT_EQ(out.find("upright"), std::string::npos) << out;
        ASSERT_EQ(pictures.size(), 1u);
        const InkShape text = ShapeOf(ReadPicture(pictures[0]), Dark);
        ASSERT_GT(text.pixels, 50u);
        EXPECT_LT(AxisGap(text.angle, r.angle), 4) << text.angle;
    }
}

// An application that sets only its paper source (item 13, dmDefaultSource) gets that
// tray: Tray 2 (code 3) is the printer's input 2, for the whole job or from the page
// that asks for it (the DC reset between pages).
TEST_F(PrintedAsChosen, TheApplicationsPaperSourceFeedsTheJob) {
    const std::string first = Page("first.svg", "", "red");
    const std::string second = Page("second.svg", "kelv:set='13=3'", "red");
    const auto run = RunKelv("print Demo " + first + " -o " + root() + "/job.prn --set 13=3");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string whole = Listing();
    EXPECT_NE(whole.find(":INTRAY[2]:"), std::string::npos) << whole;
    EXPECT_EQ(whole.find(":INTRAY[1]:"), std::string::npos) << whole;
    const auto paged = RunKelv("print Demo " + first + " " + second + " -o " + root() + "/job.prn");
    ASSERT_EQ(paged.status, 0) << paged.out;
    const std::string listing = Listing();
    const size_t one = listing.find(":INTRAY[1]:"), two = listing.find(":INTRAY[2]:");
    ASSERT_NE(one, std::string::npos) << listing;
    ASSERT_NE(two, std::string::npos) << listing;
    EXPECT_LT(one, two) << listing;
}

// A see-through watermark prints as dots of its own colour (code 1: red 255, green 51,
// blue 0): the dot screen's colour operand, like every colour operand, is red first.
TEST_F(PrintedAsChosen, ASeeThroughWatermarkPrintsInItsColour) {
    const auto pictures = PrintAndRender(Page("page.svg", "", "white"),
                                         "--set 297=Draft --set 299=SECRET --set 300=1 --set 1287=1 --set 311=0");
    EXPECT_NE(Listing().find("4 255 51 0 1 8 8 <BBBBEEEEBBBBEEEE>"), std::string::npos);
    ASSERT_EQ(pictures.size(), 1u);
    const Picture p = ReadPicture(pictures[0]);
    EXPECT_GT(ShapeOf(p, [](const uint8_t* c) { return c[0] > 200 && c[2] < 150 && c[0] > c[1] + 60; }).pixels, 50u);
    EXPECT_EQ(ShapeOf(p, Bluish).pixels, 0u);
}

// A black-and-white job (item 270 = 1) starts its pages as monochrome and prints in grey:
// its red rectangle is pictured grey, as a colour job's stays red.
TEST_F(PrintedAsChosen, ABlackAndWhiteJobIsPicturedInGrey) {
    const std::string page = Page("page.svg", "", "red");
    for (const char* mode : {"1", "2"}) {
        SCOPED_TRACE(mode);
        const auto pictures = PrintAndRender(page, std::string("--set 270=") + mode);
        ASSERT_EQ(pictures.size(), 1u);
        const Picture p = ReadPicture(pictures[0]);
        const uint8_t* inside = p.at(10, 8);  // the rectangle spans 10..106 by 10..58 units of 1/96 inch
        if (mode[0] == '1') {
            EXPECT_NE(Listing().find("MODE[MONOCHROME]"), std::string::npos);
            EXPECT_TRUE(inside[0] == inside[1] && inside[1] == inside[2] && inside[0] < 200)
                << int{inside[0]} << " " << int{inside[1]} << " " << int{inside[2]};
        } else {
            EXPECT_TRUE(Red(inside)) << int{inside[0]} << " " << int{inside[1]} << " " << int{inside[2]};
        }
    }
}

// The page processing hook (item 1343) needs a page-processing library the sample model
// does not name: the job is refused before it starts, and the user told why.
TEST_F(PrintedAsChosen, APageHookWithoutItsLibraryIsToldBeforePrinting) {
    const auto run = RunKelv("print Demo " + Page("page.svg", "", "red") + " -o " + root() + "/hook.prn --set 1343=1");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("kelv print: the driver says: The page processing hook (setting 1343) passes every page "
                           "through a page-processing library, but this printer's model names none: nothing was "
                           "printed. Turn the hook off."),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("error 3003"), std::string::npos) << run.out;
    EXPECT_FALSE(Exists("hook.prn"));
}

}  // namespace
}  // namespace kelv::tool
