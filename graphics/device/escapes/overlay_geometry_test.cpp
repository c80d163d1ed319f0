// Overlay and poster geometry worked out by hand on an A4 page at 600 dpi (printable
// 201.6 x 288.6 mm, 4.2 mm offsets): where an overlay's origin lands, the quarter
// turns of overlays drawn across the page, the overlay paper rectangle of booklet cells
// and landscape overlays, and which quarter of a 2 x 2 poster each tile shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "device/escapes/escape_fixture.h"
#include "device/escapes/escape_test_support.h"

namespace kelv::graphics::testing {
namespace {

struct Point {
    float x, y;
};

Point Apply(const AffineMatrix& m, float x, float y) {
    return {m.m[0] * x + m.m[2] * y + m.m[4], m.m[1] * x + m.m[3] * y + m.m[5]};
}

constexpr PaperBlock kA4{9, 2100, 2970, 2016, 2886, 42, 42, {0, 0}, 42, 42, 42, 42, 0, 1};
// Points: the printable corner 4.2 mm in, 201.6 x 288.6 mm printable.
constexpr float kInset = 42 * 72 / 254.0f;
constexpr float kPrintableW = 2016 * 72 / 254.0f;
constexpr float kPrintableH = 2886 * 72 / 254.0f;
// Device pixels of the printable area at 600 dpi.
constexpr float kPixelsW = 2016 * 600 / 254.0f;
constexpr float kPixelsH = 2886 * 600 / 254.0f;

class OverlayGeometryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(device_.ok());
        Pdev* p = device_.pdev();
        p->geometry.page_paper = p->geometry.sheet_paper = kA4;
        PageLayout& l = p->geometry.layout;
        l.nup = 1, l.columns = 1, l.rows = 1, l.scale_percent = 100;
        p->job_options.nup = 1;
    }
    Pdev* pdev() { return device_.pdev(); }

    device::MemorySink sink_;
    fixture::EscapeDevice device_{&sink_};
};

TEST_F(OverlayGeometryTest, PlacementMovesTheOverlayOriginInDeviceUnits) {
    AffineMatrix at_origin{}, moved{}, cell{};
    ASSERT_EQ(OverlayTransform(pdev(), &at_origin, 0, 0, 0), 0);
    ASSERT_EQ(CurrentCellTransform(pdev(), &cell), 0);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(at_origin.m[i], cell.m[i], 1e-3) << i;
    // Device (0, 0) is the printable corner: 4.2 mm in, 4.2 + 288.6 mm up.
    const Point corner = Apply(at_origin, 0, 0);
    EXPECT_NEAR(corner.x, kInset, 0.01);
    EXPECT_NEAR(corner.y, kInset + kPrintableH, 0.01);
    // 600 and 1200 pixels are one inch right and two inches down.
    ASSERT_EQ(OverlayTransform(pdev(), &moved, 600, 1200, 0), 0);
    const Point shifted = Apply(moved, 0, 0);
    EXPECT_NEAR(shifted.x, corner.x + 72, 0.05);
    EXPECT_NEAR(shifted.y, corner.y - 144, 0.05);
    EXPECT_NEAR(moved.m[0], 0.12f, 1e-6);
    EXPECT_NEAR(moved.m[3], -0.12f, 1e-6);
    // A placement that moves the origin off the paper, and turn codes beyond 2.
    EXPECT_EQ(OverlayTransform(pdev(), &moved, -600, 0, 0), -1);
    EXPECT_EQ(OverlayTransform(pdev(), &moved, 0, 0, 3), -1);
}

TEST_F(OverlayGeometryTest, OverlaysDrawnAcrossThePageAreTurnedOntoThePrintableArea) {
    // A landscape overlay over a portrait page turned left, a portrait overlay over a
    // landscape frame turned right: either way its printable corners fill the sheet's.
    const std::vector<std::pair<float, float>> sheet = {
        {kInset, kInset}, {kInset + kPrintableW, kInset}, {kInset, kInset + kPrintableH},
        {kInset + kPrintableW, kInset + kPrintableH}};
    for (int flag : {1, 2}) {
        AffineMatrix m{};
        ASSERT_EQ(OverlayTransform(pdev(), &m, 0, 0, flag), 0);
        EXPECT_EQ(m.m[0], 0.0f) << flag;
        EXPECT_EQ(m.m[3], 0.0f) << flag;
        const float corners[4][2] = {{0, 0}, {kPixelsH, 0}, {0, kPixelsW}, {kPixelsH, kPixelsW}};
        std::vector<bool> hit(4, false);
        for (const auto& c : corners) {
            const Point p = Apply(m, c[0], c[1]);
            bool found = false;
            for (size_t i = 0; i < sheet.size(); ++i) {
                if (std::fabs(p.x - sheet[i].first) < 0.05 && std::fabs(p.y - sheet[i].second) < 0.05) {
                    found = !hit[i];
                    hit[i] = true;
                }
            }
            EXPECT_TRUE(found) << "turn " << flag << ": corner (" << c[0] << ", " << c[1] << ") lands at (" << p.x
                               << ", " << p.y << ")";
        }
    }
    // The left turn takes the overlay's upper left corner to the sheet's lower left.
    AffineMatrix left{};
    ASSERT_EQ(OverlayTransform(pdev(), &left, 0, 0, 1), 0);
    const Point p = Apply(left, 0, 0);
    EXPECT_NEAR(p.x, kInset, 0.05);
    EXPECT_NEAR(p.y, kInset, 0.05);
}

TEST_F(OverlayGeometryTest, WhenOverlaysAreDrawnLandscape) {
    struct Row {
        int booklet, landscape, orientation, cell_rotated, nup, poster_2x1;
        int overlay_landscape, turn;
    };
    const Row rows[] = {
        {0, 0, 0, 0, 1, 0, 0, 0},  // portrait one-up
        {0, 1, 1, 0, 1, 0, 1, 0},  // landscape one-up: drawn landscape in a landscape frame
        {0, 0, 0, 1, 2, 0, 1, 1},  // portrait 2-up: the sheet is across the pages
        {0, 1, 1, 1, 2, 0, 0, 2},  // landscape 2-up: a portrait overlay
        {0, 0, 0, 0, 4, 0, 0, 0},  // 4-up follows the landscape setting
        {1, 0, 0, 0, 1, 0, 1, 1},  // booklet: inverted
        {0, 0, 0, 0, 1, 1, 1, 1},  // 2 x 1 poster: inverted
    };
    for (const Row& r : rows) {
        Pdev* p = pdev();
        p->job_options.booklet = static_cast<DWORD>(r.booklet);
        p->job_options.poster = static_cast<DWORD>(r.poster_2x1);
        p->job_options.poster_columns = 2, p->job_options.poster_rows = 1;
        p->geometry.layout.landscape = r.landscape;
        p->geometry.page_orientation = r.orientation;
        p->geometry.layout.cell_rotated = r.cell_rotated;
        p->geometry.layout.nup = static_cast<WORD>(r.nup);
        EXPECT_EQ(OverlayIsLandscape(p), r.overlay_landscape) << &r - rows;
        EXPECT_EQ(OverlayQuarterTurn(p), r.turn) << &r - rows;
    }
}

// The overlay information's paper rectangle (floats at 28) for a page rectangle.
std::vector<float> PaperRect(Pdev* pdev) {
    Bytes out(44, 0);
    EXPECT_EQ(ServeEscape(pdev, kEscGetOverlayInfo, 0, nullptr, 44, out.data()), 1);
    std::vector<float> r;
    for (size_t at = 28; at < 44; at += 4) {
        const uint32_t bits = Get32(out, at);
        float f = 0;
        std::memcpy(&f, &bits, 4);
        r.push_back(f);
    }
    return r;
}

TEST_F(OverlayGeometryTest, OverlayPaperOfBookletCellsAndLandscapeOverlays) {
    Pdev* p = pdev();
    p->devmode.dm.dmPrintQuality = 600;
    // 0, 0.5, 4 and 5 inches: 0, 300, 2400 and 3000 pixels.
    p->output_paper.left = 0, p->output_paper.top = 9216, p->output_paper.right = 4 * 18432;
    p->output_paper.bottom = 5 * 18432;
    EXPECT_EQ(PaperRect(p), (std::vector<float>{0, 300, 2400, 3000}));
    // A landscape page one-up: drawn landscape, left with top and right with bottom.
    p->geometry.page_orientation = 1;
    EXPECT_EQ(PaperRect(p), (std::vector<float>{300, 0, 3000, 2400}));
    p->geometry.page_orientation = 0;
    // An annotation pass in a booklet cell: the sheet's printable 200 x 254 mm are
    // 4724.41 x 6000 pixels, k = min(4724.41 / 6000, 3000 / 4724.41) = 0.635. Bottom =
    // 2400 / k = 3779.53, right = ((3000 + 300) / 2 - 300) / k + 300 = 2426.0; a
    // booklet overlay is drawn landscape, so the values swap.
    p->job_options.booklet = 1;
    p->geometry.sheet_paper.printable_width = 2000, p->geometry.sheet_paper.printable_length = 2540;
    p->doc_page.annotation_pass = 1;
    const std::vector<float> r = PaperRect(p);
    const float expected[4] = {300, 0, 3779.53f, 2425.98f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[i], expected[i], 0.02) << i;
    // Outside the annotation pass only the swap applies.
    p->doc_page.annotation_pass = 0;
    EXPECT_EQ(PaperRect(p), (std::vector<float>{300, 0, 3000, 2400}));
}

// ---- poster tiles -----------------------------------------------------------------------------

TEST(PosterTiles, ATwoByTwoPosterShowsOneQuarterOfThePageOnEachSheet) {
    PageGeometry g{};
    g.resolution_x = g.resolution_y = 600;
    g.page_paper = g.sheet_paper = kA4;
    const PosterPageRecord page{kA4, 0, 2, 2, 0};
    PosterTileRecord t{};
    ASSERT_EQ(PosterTileGeometry(g, page, &t), 0);
    EXPECT_EQ(t.counts[0], 2);
    EXPECT_EQ(t.counts[1], 2);
    EXPECT_EQ(t.turned, 0);
    EXPECT_FLOAT_EQ(t.scale, 2.0f);  // two sheets' printable width on a page of one
    EXPECT_FLOAT_EQ(t.paper[0], t.tile[0] + 2 * t.overlap);
    EXPECT_EQ(t.long_axis, 0);
    EXPECT_EQ(t.direction[0], 1);
    EXPECT_EQ(t.direction[1], -1);  // the page reads downward, the point space runs up
    EXPECT_EQ(t.first[1], 1);
    EXPECT_EQ(t.last[1], 0);
    PosterGeometry grid{};
    ASSERT_EQ(PosterGridFromTiles(t, &grid), 0);
    // Tiles run along x first: top left, top right, bottom left, bottom right. The
    // centre of each quarter of the page lands at the centre of its sheet's printable
    // area.
    const float quarter[4][2] = {{0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}};
    for (int n = 0; n < 4; ++n) {
        AffineMatrix m{};
        ASSERT_EQ(PosterTileOffset(&m, grid, n), 0) << n;
        const Point c = Apply(m, quarter[n][0] * kPixelsW, quarter[n][1] * kPixelsH);
        EXPECT_NEAR(c.x, kInset + kPrintableW / 2, 0.05) << n;
        EXPECT_NEAR(c.y, kInset + kPrintableH / 2, 0.05) << n;
    }
    AffineMatrix m{};
    EXPECT_EQ(PosterTileOffset(&m, grid, 4), -1);  // columns x rows
    EXPECT_EQ(PosterTileOffset(&m, grid, -1), -1);
    // With poster marks the tiles overlap by 10 mm on each side.
    const PosterPageRecord marked{kA4, 0, 2, 2, 1};
    ASSERT_EQ(PosterTileGeometry(g, marked, &t), 0);
    EXPECT_NEAR(t.overlap, 28.35f, 0.01);
    EXPECT_NEAR(t.tile[0], kPrintableW - 2 * 28.346f, 0.01);
}

TEST(PosterTiles, TwoByOneAndTileOrientations) {
    PageGeometry g{};
    g.resolution_x = g.resolution_y = 600;
    g.page_paper = g.sheet_paper = kA4;
    PosterTileRecord t{};
    // A portrait page on two landscape sheets, one above the other.
    ASSERT_EQ(PosterTileGeometry(g, PosterPageRecord{kA4, 0, 2, 1, 0}, &t), 0);
    EXPECT_EQ(t.turned, 1);
    EXPECT_EQ(t.counts[0], 1);
    EXPECT_EQ(t.counts[1], 2);
    EXPECT_FLOAT_EQ(t.tile[0], kPrintableH);
    EXPECT_FLOAT_EQ(t.poster[1], 2 * kPrintableW);
    // A landscape page on two portrait sheets side by side.
    PaperBlock landscape = kA4;
    std::swap(landscape.printable_width, landscape.printable_length);
    ASSERT_EQ(PosterTileGeometry(g, PosterPageRecord{landscape, 1, 2, 1, 0}, &t), 0);
    EXPECT_EQ(t.turned, 0);
    EXPECT_EQ(t.counts[0], 2);
    EXPECT_EQ(t.counts[1], 1);
    EXPECT_EQ(PosterTileGeometry(g, PosterPageRecord{kA4, 0, 0, 2, 0}, &t), -1);

    struct Row {
        float m[4];
        int result, long_axis, dx, dy, first_x, first_y;
    };
    const Row rows[] = {
        {{2, 0, 0, -2}, 0, 0, 1, -1, 0, 2},
        {{-2, 0, 0, 2}, 0, 0, -1, 1, 1, 0},
        {{0, 2, 2, 0}, 0, 1, 1, 1, 0, 0},
        {{0, -2, -2, 0}, 0, 1, -1, -1, 1, 2},
        {{1, 1, 1, 1}, -1, 0, 0, 0, 0, 0},  // fits no turn
        {{1, 0, 1, 0}, -1, 0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        PosterTileRecord tile{};
        tile.counts[0] = 2, tile.counts[1] = 3;
        tile.tile[0] = tile.tile[1] = tile.paper[0] = tile.paper[1] = 100;
        std::memcpy(tile.matrix.m, r.m, sizeof r.m);
        ASSERT_EQ(SetTileOrientation(&tile), r.result) << &r - rows;
        if (r.result != 0) continue;
        EXPECT_EQ(tile.long_axis, r.long_axis) << &r - rows;
        EXPECT_EQ(tile.direction[0], r.dx) << &r - rows;
        EXPECT_EQ(tile.direction[1], r.dy) << &r - rows;
        EXPECT_EQ(tile.first[0], r.first_x) << &r - rows;
        EXPECT_EQ(tile.first[1], r.first_y) << &r - rows;
    }
    // A tile of no extent.
    PosterTileRecord empty{};
    empty.counts[0] = empty.counts[1] = 1;
    empty.matrix = AffineMatrix{{1, 0, 0, -1, 0, 0}};
    EXPECT_EQ(SetTileOrientation(&empty), -1);
}

}  // namespace
}  // namespace kelv::graphics::testing
