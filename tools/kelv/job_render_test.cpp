// `kelv render`'s drawing of jobs: small one-page jobs at 96 dpi (one device pixel is one
// picture pixel), each command's pixels worked out from its operands.
#include "job_render.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/korva/command_layer.h"
#include "device/korva/korva_test_support.h"

namespace kelv::tool {
namespace {

using device::CommandLayer;
using device::PointFix;

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

// A whole job at 96 dpi: header, one page drawn by `draw`, trailer.
std::vector<uint8_t> Job(const std::function<void(CommandLayer*)>& draw, uint32_t pdl = 0x01020000) {
    device::testing::MemoryStream m;
    CommandLayer* layer = device::CreateCommandLayer({m.stream, pdl, 0, 0});
    EXPECT_NE(layer, nullptr);
    const std::string head = "\x1B%-12345X@PJL JOB\n%QZMRQ-1.5.1%\n%WINNT-6.1,MRQDRV-2702.1%\n";
    EXPECT_EQ(device::WriteRawData(layer, head.data(), static_cast<uint32_t>(head.size())), 0);
    EXPECT_EQ(device::StartJobCommand(layer, 2, 1, 0), 0);
    EXPECT_EQ(device::SetSwitchFA(layer, 1, 96), 0);
    EXPECT_EQ(device::StartPageCommand(layer, 2, 0, 'Q', 210, 297), 0);
    EXPECT_EQ(device::ResetCommandLayerForPage(layer), 0);
    draw(layer);
    EXPECT_EQ(device::EndPageCommand(layer), 0);
    EXPECT_EQ(device::EndJobCommand(layer), 0);
    const std::string tail = "\x1B%-12345X@PJL EOJ\n";
    EXPECT_EQ(device::WriteRawData(layer, tail.data(), static_cast<uint32_t>(tail.size())), 0);
    device::DestroyCommandLayer(layer);
    return m.Bytes();
}

void Colour(CommandLayer* l, uint8_t target, uint32_t rgb) {
    const uint8_t c[3] = {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)};
    ASSERT_EQ(device::SetColor(l, target, 4, c), 0);
}

void FillRect(CommandLayer* l, LONG left, LONG top, LONG right, LONG bottom) {
    ASSERT_EQ(device::SetPaintOperation(l, 2), 0);
    ASSERT_EQ(device::AddRectangle(l, RECTL{left, top, right, bottom}), 0);
}

PointFix P(int x, int y) { return PointFix{x * 16, y * 16}; }

uint32_t Pixel(const RenderedPage& page, uint32_t x, uint32_t y) {
    const uint8_t* p = page.rgb.data() + (static_cast<size_t>(y) * page.width + x) * 3;
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

RenderedPage Draw(const std::vector<uint8_t>& job, uint32_t w = 16, uint32_t h = 16) {
    RenderOptions options;
    options.width = w;
    options.height = h;
    const RenderResult r = RenderJob(job, options);

    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.pages.size(), 1u);
    return r.pages.empty() ? RenderedPage{} : r.pages[0];
}

struct Expected {
    uint32_t x, y, rgb;
};

void ExpectPixels(const RenderedPage& page, const std::vector<Expected>& rows) {
    for (const Expected& e : rows)
        EXPECT_EQ(Pixel(page, e.x, e.y), e.rgb) << "pixel " << e.x << "," << e.y;
}

TEST(JobRender, RectanglesStrokesAndColours) {
    const RenderedPage page = Draw(Job([](CommandLayer* l) {
        Colour(l, 2, kRed);
        FillRect(l, 2, 2, 6, 6);  // pixels 2..5
        // A 2-pixel blue line along y = 12 from x 1 to 9 with flat ends: rows 11 and 12.
        Colour(l, 1, kBlue);
        ASSERT_EQ(device::SetLineWidth(l, 2), 0);
        ASSERT_EQ(device::SetLineCap(l, 1), 0);
        ASSERT_EQ(device::BeginPath(l), 0);
        ASSERT_EQ(device::MoveTo(l, P(1, 12)), 0);
        const PointFix end = P(9, 12);
        ASSERT_EQ(device::AddPolyline(l, 1, &end), 0);
        ASSERT_EQ(device::SetPaintOperation(l, 1), 0);
        ASSERT_EQ(device::EndPath(l), 0);
        // Grey is ink: level 64 of 255 prints as luminance 191.
        const uint8_t grey = 64;
        ASSERT_EQ(device::SetColor(l, 2, 3, &grey), 0);
        FillRect(l, 10, 2, 12, 4);
    }));
    ExpectPixels(page, {{2, 2, kRed}, {5, 5, kRed}, {1, 1, kWhite}, {6, 6, kWhite}, {6, 2, kWhite},
                        {1, 11, kBlue}, {8, 12, kBlue}, {0, 12, kWhite}, {9, 12, kWhite}, {4, 10, kWhite},
                        {4, 13, kWhite}, {10, 2, 0xBFBFBF}, {11, 3, 0xBFBFBF}, {12, 3, kWhite}});
}

TEST(JobRender, FillRulesClipsAndRasterOperations) {
    const RenderedPage page = Draw(Job([](CommandLayer* l) {
        // Two squares traced the same way round, 0..8 and 2..6: even-odd leaves the inner one empty.
        auto squares = [&](int dx) {
            ASSERT_EQ(device::BeginPath(l), 0);
            for (int inset : {0, 2}) {
                ASSERT_EQ(device::MoveTo(l, P(dx + inset, inset)), 0);
                const PointFix rest[3] = {P(dx + 8 - inset, inset), P(dx + 8 - inset, 8 - inset),
                                          P(dx + inset, 8 - inset)};
                ASSERT_EQ(device::AddPolyline(l, 3, rest), 0);
                ASSERT_EQ(device::ClosePath(l), 0);
            }
            ASSERT_EQ(device::SetPaintOperation(l, 2), 0);
            ASSERT_EQ(device::EndPath(l), 0);
        };
        Colour(l, 2, kGreen);
        ASSERT_EQ(device::SetFillRule(l, 1), 0);
        squares(0);
        ASSERT_EQ(device::SetFillRule(l, 2), 0);
        squares(8);
        // A clip of x 0..3 on rows 10..16: only its part of a black bar prints.
        ASSERT_EQ(device::SetClipRect(l, RECTL{0, 10, 3, 16}), 0);
        Colour(l, 2, kBlack);
        FillRect(l, 0, 10, 16, 12);
        ASSERT_EQ(device::ResetClip(l), 0);
        // Inverting the destination (binary operation 6) over black and white rows 12..13.
        FillRect(l, 0, 12, 8, 14);
        ASSERT_EQ(device::SetRasterOp(l, 1, 6), 0);
        FillRect(l, 4, 12, 12, 14);
    }));
    ExpectPixels(page, {{1, 1, kGreen}, {4, 4, kWhite}, {9, 1, kGreen}, {12, 4, kGreen}, {2, 10, kBlack},
                        {3, 10, kWhite}, {15, 11, kWhite}, {2, 12, kBlack}, {5, 12, kWhite}, {9, 13, kBlack},
                        {13, 13, kWhite}});
}

TEST(JobRender, PicturesArePlacedByTheirMatrix) {
    // 2 x 1 RGB pixels (blue, green, red in the job): red, then blue.
    const std::vector<uint8_t> rows = {0, 0, 255, 255, 0, 0};
    auto image = [&](float x, float y, float scale) {
        device::ImageRecord r{};
        r.placement[0] = x;
        r.placement[1] = y;
        r.placement[2] = scale;
        r.placement[5] = 1;
        r.width = 2;
        r.height = 1;
        r.mask_flag = 1;
        r.source_flag = 2;
        r.colour_format = 4;
        r.palette_form = 8;
        r.method[0] = 1;
        r.method[1] = 8;
        r.method[2] = 1;
        r.data_length = static_cast<uint32_t>(rows.size());
        return r;
    };
    const RenderedPage page = Draw(Job([&](CommandLayer* l) {
        ASSERT_EQ(device::EmitImage(l, image(2, 3, 1)), 0);
        ASSERT_EQ(device::WriteRawData(l, rows.data(), static_cast<uint32_t>(rows.size())), 0);
        // A destination given right to left (x 8 back to 6): scale -1, the picture mirrored.
        ASSERT_EQ(device::EmitImage(l, image(8, 5, -1)), 0);
        ASSERT_EQ(device::WriteRawData(l, rows.data(), static_cast<uint32_t>(rows.size())), 0);
    }));
    ExpectPixels(page, {{2, 3, kRed}, {3, 3, kBlue}, {4, 3, kWhite}, {2, 4, kWhite}, {7, 5, kRed},
                        {6, 5, kBlue}, {8, 5, kWhite}, {5, 5, kWhite}});
}

TEST(JobRender, PageTransformsPlaceCellsRelativeToTheFirst) {
    // Device to points at 96 dpi: 0.75 point per pixel, y up from 700 points.
    const RenderedPage page = Draw(Job([](CommandLayer* l) {
        const float first[6] = {0.75f, 0, 0, -0.75f, 10, 700};
        const float second[6] = {0.75f, 0, 0, -0.75f, 16, 700};  // 6 points = 8 pixels further right
        Colour(l, 2, kBlue);
        ASSERT_EQ(device::SetTransform(l, first), 0);
        FillRect(l, 0, 0, 2, 2);
        ASSERT_EQ(device::SetTransform(l, second), 0);
        FillRect(l, 0, 0, 2, 2);
    }));
    ExpectPixels(page, {{0, 0, kBlue}, {1, 1, kBlue}, {2, 0, kWhite}, {8, 0, kBlue}, {9, 1, kBlue},
                        {10, 0, kWhite}, {7, 0, kWhite}});
}

TEST(JobRender, StoredGlyphsHatchesAndEllipses) {
    const RenderedPage page = Draw(Job(
        [](CommandLayer* l) {
            Colour(l, 2, kRed);
            // An outline glyph in 1/64 pixel: the square (1,-5)..(5,-1) from its origin.
            ASSERT_EQ(device::SetGlyphMemoryOffset(l, 0), 0);
            const uint32_t header = 28;  // 8 + 4 points x 4 + 3 code bytes = 27, padded to 28
            const uint16_t counts[2] = {4, 6};
            ASSERT_EQ(device::WriteTypedValue(l, 14, &header, 4), 0);
            for (uint16_t c : counts) ASSERT_EQ(device::WriteTypedValue(l, 4, &c, 2), 0);
            const int16_t points[8] = {1 * 64, -5 * 64, 5 * 64, -5 * 64, 5 * 64, -1 * 64, 1 * 64, -1 * 64};
            for (int16_t v : points) ASSERT_EQ(device::WriteTypedValue(l, 4, &v, 2), 0);
            const uint8_t codes[4] = {0x12, 0x22, 0x56, 0x22};  // move, 3 lines, close, end; pad
            ASSERT_EQ(device::WriteTypedValue(l, 8, codes, 4), 0);
            ASSERT_EQ(device::DrawStoredGlyph(l, 0, 6, 0), 0);  // covers pixels 1..4, rows 1..4
            ASSERT_EQ(device::DrawStoredGlyph(l, 10, 6, 0), 0);
            // Horizontal hatch, black on a transparent background: a line every 8 pixels, row 4 of each.
            const uint8_t white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
            ASSERT_EQ(device::SetBrushBackground(l, 2, 4, 2, white), 0);
            ASSERT_EQ(device::SetHatchBrush(l, 0, 0, 2, 4, 2, black), 0);
            FillRect(l, 0, 8, 8, 16);
            // An ellipse of radii 3 and 2 about (12, 12): pixels wholly inside and those beyond its axes' ends.
            Colour(l, 2, kGreen);
            ASSERT_EQ(device::SetPaintOperation(l, 2), 0);
            ASSERT_EQ(device::AddArc(l, 12, 12, 3, 2, 0, 360), 0);
        },
        0x01010000));
    ExpectPixels(page, {{1, 1, kRed}, {4, 4, kRed}, {0, 1, kWhite}, {5, 4, kWhite}, {11, 2, kRed},
                        {3, 12, kBlack}, {3, 11, kWhite}, {3, 13, kWhite}, {12, 12, kGreen}, {13, 11, kGreen},
                        {8, 12, kWhite}, {15, 12, kWhite}, {12, 14, kWhite}, {12, 9, kWhite}});
    // Near text: the first glyph's box (1,1)-(5,5) widened by 2 pixels across and 1 along.
    ASSERT_EQ(page.text.size(), 16u * 16u);
    EXPECT_EQ(page.text[3 * 16 + 6], 1);  // x 6, y 3
    EXPECT_EQ(page.text[5 * 16 + 0], 1);
    EXPECT_EQ(page.text[3 * 16 + 8], 0);
    EXPECT_EQ(page.text[7 * 16 + 3], 0);
    // Compared outside text, a page differing only in its glyphs matches.
    RenderedPage blank = page;
    for (size_t i = 0; i < 16 * 6; ++i) blank.rgb[3 * i] = blank.rgb[3 * i + 1] = blank.rgb[3 * i + 2] = 255;
    size_t looked = 0;
    EXPECT_GT(CountDifferentPixels(page, blank, 64), 0u);
    EXPECT_EQ(CountDifferentPixels(page, blank, 64, true, &looked), 0u);
    EXPECT_LT(looked, 16u * 16u);
}

TEST(JobRender, PagesWithoutSizeAreMeasuredAndBrokenJobsSayWhere) {
    std::vector<uint8_t> job = Job([](CommandLayer* l) {
        Colour(l, 2, kRed);
        FillRect(l, 3, 4, 20, 10);
    });
    RenderResult r = RenderJob(job, RenderOptions{});
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(r.pages[0].width, 20u);
    EXPECT_EQ(r.pages[0].height, 10u);
    // At 48 dpi a 96-dpi job is drawn at half size.
    RenderOptions half;
    half.dpi = 48;
    r = RenderJob(job, half);
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(r.pages[0].width, 10u);
    EXPECT_EQ(Pixel(r.pages[0], 5, 3), kRed);
    // Cut after the rectangle's opcode: the fault is named with its offset.
    job.resize(job.size() - 30);
    r = RenderJob(job, RenderOptions{});
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_GT(r.error_offset, 0u);
    // Pages compare by the means of 3 x 3 neighbourhoods: a black pixel moved one place
    // leaves the means (127.5, 170, 255, 255) against (127.5, 170, 170, 255).
    const std::vector<uint8_t> one = {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    const std::vector<uint8_t> moved = {255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255};
    const RenderedPage a{4, 1, one, {}}, b{4, 1, moved, {}};
    EXPECT_EQ(CountDifferentPixels(a, b, 64), 1u);
    EXPECT_EQ(CountDifferentPixels(a, b, 90), 0u);
    EXPECT_EQ(CountDifferentPixels(a, RenderedPage{1, 1, {0, 0, 0}, {}}, 64), SIZE_MAX);
}

// Device-font runs are drawn in a real face (DejaVu Sans) at the run's em size and
// advances. DejaVu Sans's 'I' is a stem from 201 to 403 of 2048 units across and up to
// 1493: at an em of 20 pixels, 1.96 to 3.93 pixels right of the glyph's origin and 14.6
// pixels up. Run at (10, 30) with one advance of 10 between its glyphs: stems over
// pixel columns 12..13 and 22..23, from row 16 down to the baseline; none over column
// 16 or above row 15. A box standing for a glyph left its middle white.
TEST(JobRender, DeviceFontRunsAreDrawnInARealFace) {
    const auto run = [](int mode) {
        return Job([mode](CommandLayer* l) {
            Colour(l, 2, kBlue);
            ASSERT_EQ(device::SelectFont(l, 0x41), 0);
            const float matrix[6] = {20, 0, 0, -20, 0, 0};
            ASSERT_EQ(device::SetFontMatrix(l, matrix), 0);
            const uint16_t codes[2] = {'I', 'I'};
            const float advances[1] = {10};
            ASSERT_EQ(device::ShowGlyphs(l, 10, 30, 2, mode, codes, advances), 0);
        });
    };
    for (int mode : {0, 1}) {  // one advance for the run ('DC'), one per gap ('DD')
        RenderOptions options;
        options.width = options.height = 40;
        const RenderResult r = RenderJob(run(mode), options);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.pages.size(), 1u);
        ExpectPixels(r.pages[0], {{12, 20, kBlue}, {12, 28, kBlue}, {22, 20, kBlue}, {22, 28, kBlue},
                                  {16, 20, kWhite}, {26, 20, kWhite}, {12, 12, kWhite}, {12, 32, kWhite}});
        EXPECT_EQ(r.limits.count("device-font text drawn in DejaVu Sans"), 1u) << mode;
        EXPECT_EQ(r.limits.count("device-font text drawn as boxes"), 0u);
    }
}

}  // namespace
}  // namespace kelv::tool
