// The arithmetic of N-up cells, booklets and the job-information texts, from tables of
// cases worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "device/jobs/job_flow.h"

namespace kelv::graphics {
namespace {

TEST(BookletArithmetic, SideCountsDivisionsAndSubsets) {
    struct Side {
        int first, last, cover, sides;
    };
    for (const Side& r : std::vector<Side>{{0, 7, 0, 4}, {0, 4, 0, 4}, {0, 4, 1, 3}, {8, 15, 1, 4}, {0, 0, 0, 2}})
        EXPECT_EQ(BookletSideCount(r.first, r.last, r.cover), r.sides) << r.first << ".." << r.last;
    EXPECT_EQ(IsBookletDivisionComplete(0, 7, 2, 0), 1);
    EXPECT_EQ(IsBookletDivisionComplete(0, 6, 2, 0), 2);
    EXPECT_EQ(IsBookletDivisionComplete(0, 5, 2, 1), 1);  // 6 >= 4 x 2 - 2 with a cover
    EXPECT_EQ(IsBookletDivisionComplete(0, 7, 0, 0), 2);  // no sheet count: never complete
    int pairs[3][2] = {};
    ASSERT_EQ(SplitBookletSubsets(20, 0, 2, pairs, 3), 3);
    EXPECT_EQ(std::vector<int>({pairs[0][0], pairs[0][1], pairs[1][0], pairs[1][1], pairs[2][0], pairs[2][1]}),
              std::vector<int>({0, 7, 8, 15, 16, 19}));
    ASSERT_EQ(SplitBookletSubsets(20, 1, 2, pairs, 3), 3);
    EXPECT_EQ(pairs[0][0], 16);  // reverse: the last subset first
    EXPECT_EQ(SplitBookletSubsets(20, 0, 0, nullptr, 0), 0);  // no sheets per subset: nothing to divide
}

TEST(BookletArithmetic, PagePositions) {
    struct Row {
        int last, order;
        std::vector<std::pair<int, int>> sides;  // (half 0, half 1), -100 blank
    };
    const Row rows[] = {
        {7, 0, {{4, 3}, {2, 5}, {6, 1}, {0, 7}}},
        {7, 1, {{0, 7}, {6, 1}, {2, 5}, {4, 3}}},
        {4, 0, {{4, 3}, {2, -100}, {-100, 1}, {0, -100}}},
    };
    for (const Row& row : rows) {
        for (int i = 0; i < static_cast<int>(row.sides.size()); ++i) {
            EXPECT_EQ(BookletPagePosition(0, row.last, i, 2, 0, row.order, 0), row.sides[i].first) << i;
            EXPECT_EQ(BookletPagePosition(0, row.last, i, 2, 1, row.order, 0), row.sides[i].second) << i;
        }
    }
}

TEST(BookletArithmetic, CellRotationCodesFitAndHalfSheet) {
    // Even pages keep the alignment; odd pages mirror it across, or, for turned pages,
    // along; anything else is centred.
    struct Code {
        int page, rotated, alignment, code;
    };
    for (const Code& r : std::vector<Code>{{0, 0, 0, 0}, {2, 1, 3, 3}, {4, 0, 4, 4}, {0, 0, 7, 4}, {1, 0, 0, 1},
                                           {1, 0, 2, 3}, {3, 0, 1, 0}, {1, 1, 0, 3}, {1, 1, 1, 2}, {1, 0, 4, 4}})
        EXPECT_EQ(BookletRotationCode(r.page, r.rotated, r.alignment), r.code)
            << r.page << " " << r.rotated << " " << r.alignment;
    EXPECT_FLOAT_EQ(BookletFitScale(100, 50), 0.25f);  // min(2, 50 x 0.5 / 100)
    EXPECT_FLOAT_EQ(BookletFitScale(50, 200), 0.25f);  // min(0.25, 2)
    EXPECT_EQ(BookletFitScale(0, 200), 0.0f);

    // An A4 sheet at 600 dpi: printable 2016 x 2886 (0.1 mm) = 4762.20 x 6817.32 dots,
    // f = min(0.698545, 3408.66 / 4762.20) = 0.698545; the half sheet scaled back by f
    // is 4879.66 across and 6817.32 along; the margins (42 each side) add 198.43.
    PaperBlock sheet{9, 2100, 2970, 2016, 2886, 42, 42, {0, 0}, 42, 42, 42, 42, 0, 1};
    float rect[4] = {}, size[2] = {};
    ASSERT_EQ(BookletCellRect(600, sheet, 0, 0, 0, rect, size), 0);
    EXPECT_NEAR(rect[0], 0, 0.01);
    EXPECT_NEAR(rect[1], 6817.32, 0.01);
    EXPECT_NEAR(rect[2], 4879.66, 0.01);
    EXPECT_NEAR(rect[3], 0, 0.01);
    EXPECT_NEAR(size[0], 5078.09, 0.01);
    EXPECT_NEAR(size[1], 7015.75, 0.01);
    // Offsets of 50 and 30 and a shift of 100: the right edge moves in by 236.22 / f.
    ASSERT_EQ(BookletCellRect(600, sheet, 50, 30, 100, rect, size), 0);
    EXPECT_NEAR(rect[0], 118.11, 0.01);
    EXPECT_NEAR(rect[1], 70.87 + 6817.32, 0.01);
    EXPECT_NEAR(rect[2], 118.11 + 4541.50, 0.01);
    EXPECT_NEAR(rect[3], 70.87, 0.01);
    EXPECT_NEAR(size[0], 4739.93, 0.01);
    EXPECT_NEAR(size[1], 7015.75, 0.01);
    EXPECT_EQ(BookletCellRect(0, sheet, 0, 0, 0, rect, size), -1);
    sheet.printable_width = 0;
    EXPECT_EQ(BookletCellRect(600, sheet, 0, 0, 0, rect, size), -1);
}

TEST(BookletArithmetic, NupCellsInsideBookletCells) {
    // 2-up inside the booklet cells of an A4 sheet at 600 dpi (printable 4762.20 x
    // 6817.32 dots from 99.21), the booklet cell items on with a binding offset of 100
    // (236.22 dots). The cell is the half sheet scaled back by f = 0.698545, less the
    // offset at that scale (338.16 dots): 4739.93 dots across with its margins, its
    // printable area 99.21 .. 4640.71 across and 99.21 .. 6916.54 along.
    PageGeometry g{};
    g.resolution_x = g.resolution_y = 600;
    g.page_paper = PaperBlock{9, 2100, 2970, 2016, 2886, 42, 42, {0, 0}, 42, 42, 42, 42, 0, 1};
    g.sheet_paper = g.page_paper;
    PageLayout& l = g.layout;
    l.nup = 2, l.columns = 1, l.rows = 2, l.cell_rotated = 1, l.effective_landscape = 1, l.scale_percent = 100;
    l.nup_in_booklet = 1, l.booklet_cell = 1, l.booklet_cell_offset = 100;
    JobOptions options{};
    options.nup = 2;
    // The cell matrix runs from the cell (y upward) to the sheet (y down from its top):
    // {0, s, s, 0, dx, dy}, s the fit of the cell into half the sheet. Without item 1292
    // s = f: dx = 4960.63 - s x 99.21 - 4861.42 = 29.908 and dy = 99.21 x (1 - s); the
    // odd page's half lies 6817.32 - s x 4541.50 = 3644.88 further. Item 1292 takes
    // 338.16 off the near edges of the turned sheet's printable area: s = 4424.04 /
    // 6817.32 = 0.648942, dx = 99.21 x (1 - s) + ... = 34.829, dy = 437.37 - 64.38. With
    // binding 2 the cell takes the far corner (code 2) and turns a half about the
    // printable area: {0, -s, -s, 0, s x 99.21 + 4861.42, 7015.75 - 99.21 x (1 - s) -
    // 3644.88}.
    struct Row {
        int binding, page, item_1292, code;
        float matrix[6];
    };
    const float f = 0.698545f, s = 0.648942f;
    const Row rows[] = {
        {1, 0, 0, 0, {0, f, f, 0, 29.908f, 29.908f}},
        {1, 1, 0, 1, {0, f, f, 0, 29.908f, 3674.790f}},
        {1, 0, 1, 0, {0, s, s, 0, 34.829f, 372.990f}},
        {2, 0, 0, 2, {0, -f, -f, 0, 4930.722f, 3340.958f}},
    };
    for (const Row& row : rows) {
        l.booklet_binding = row.binding;
        l.booklet_cell_1292 = row.item_1292;
        BookletCell cell{};
        ASSERT_EQ(BuildBookletCell(&cell, options, g, 0, row.binding == 2, row.page), 0);
        EXPECT_NEAR(cell.page_width, 4739.93, 0.01);
        EXPECT_NEAR(cell.page_height, 7015.75, 0.01);
        EXPECT_NEAR(cell.x0, 99.21, 0.01);
        EXPECT_NEAR(cell.x1, 4640.71, 0.01);
        EXPECT_NEAR(cell.y1, 6916.54, 0.01);
        EXPECT_NEAR(cell.binding_offset, 236.22, 0.01);
        EXPECT_EQ(cell.rotation_code, row.code);
        AffineMatrix m{};
        ASSERT_EQ(BookletCellMatrix(&m, cell), 0) << row.binding << " " << row.page << " " << row.item_1292;
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(m.m[i], row.matrix[i], 0.01) << row.binding << " " << row.page << " " << row.item_1292 << " " << i;
    }
    // The items off: no offset, the cell as wide as the half sheet scaled back.
    l.booklet_cell = 0;
    BookletCell cell{};
    ASSERT_EQ(BuildBookletCell(&cell, options, g, 0, 0, 0), 0);
    EXPECT_NEAR(cell.x1, 99.21 + 4879.66, 0.01);
    EXPECT_EQ(cell.binding_offset, 0);
    // A stored page transform takes its variant by its flags.
    EXPECT_EQ(BookletCellVariantFor(0), kWholeCell);
    EXPECT_EQ(BookletCellVariantFor(0x40 | 0x80), kCellWithoutOffset);
    EXPECT_EQ(BookletCellVariantFor(0x80), kCellWithout1292);
    EXPECT_EQ(BookletCellVariantFor(0x100), kWholeCell);
    // Nothing printable on the sheet: no cell.
    g.sheet_paper.printable_length = 0;
    EXPECT_EQ(BuildBookletCell(&cell, options, g, 0, 0, 0), -1);
}

TEST(NupGeometry, CellOrderStatesAndPositions) {
    struct Row {
        int nup, landscape, order, state;
    };
    for (const Row& r : std::vector<Row>{{1, 0, 3, 4}, {2, 1, 1, 1}, {2, 1, 0, 5}, {2, 0, 1, 5}, {2, 0, 0, 1},
                                         {4, 1, 3, 1}, {4, 1, 6, 4}, {4, 0, 3, 4}, {4, 0, 6, 7}, {4, 0, 0, 4}})
        EXPECT_EQ(CellOrderState(r.nup, r.landscape, r.order), r.state) << r.nup << " " << r.order;
    // 2 x 2, state 4: rows counted upward, so the first cell is top left.
    int u = 0, v = 0;
    CellPosition(4, 0, 2, 2, &u, &v);
    EXPECT_EQ(u, 0);
    EXPECT_EQ(v, 1);
    CellPosition(4, 3, 2, 2, &u, &v);
    EXPECT_EQ(u, 1);
    EXPECT_EQ(v, 0);
    CellPosition(7, 0, 2, 2, &u, &v);
    EXPECT_EQ(u, 1);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(RotatesPage(1, 1), 1);
    EXPECT_EQ(RotatesPage(1, 0), 0);
    EXPECT_EQ(RotatesPage(2, 0), 1);
    EXPECT_EQ(RotatesPage(3, 0), 1);
}

TEST(NupGeometry, ScaleAndZeroSizes) {
    PageGeometry g{};
    g.resolution_x = g.resolution_y = 600;
    g.page_paper = PaperBlock{2100, 2100, 2970, 2016, 2886, 42, 42, {0, 0}, 42, 42, 42, 42, 0, 1};
    g.sheet_paper = g.page_paper;
    g.layout.nup = 1, g.layout.columns = 1, g.layout.rows = 1, g.layout.scaling = 1, g.layout.scale_percent = 150;
    NupLayout layout{};
    ASSERT_EQ(BuildNupLayout(g, &layout), 0);
    EXPECT_FLOAT_EQ(ComputePageScale(layout), 1.5f);
    AffineMatrix m{};
    ASSERT_EQ(BuildNupCellMatrix(layout, 1, 1, &m), 0);
    EXPECT_FLOAT_EQ(m.m[0], 1.5f);
    for (float value : m.m) EXPECT_TRUE(std::isfinite(value));
    // Nothing printable, or no resolution: refused before any division.
    PageGeometry empty = g;
    empty.page_paper.printable_width = 0;
    EXPECT_EQ(BuildNupLayout(empty, &layout), -1);
    empty = g;
    empty.resolution_x = 0;
    EXPECT_EQ(BuildNupLayout(empty, &layout), -1);
    EXPECT_EQ(CellTransform(nullptr, &m, g, 32, 0), -1);
    EXPECT_EQ(CellTransform(nullptr, &m, g, 0, 2), -1);
}

TEST(NupGeometry, DeviceToPointTransform) {
    AffineMatrix identity{{1, 0, 0, 1, 0, 0}}, out{};
    ASSERT_EQ(MakeDeviceToPointTransform(&identity, &out, 600, 600, 842, 10, 20), 0);
    const float expected[6] = {0.12f, 0, 0, -0.12f, 10, 862};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(out.m[i], expected[i]) << i;
    const AffineMatrix before = out;
    EXPECT_NE(MakeDeviceToPointTransform(&identity, &out, 0, 600, 842, 0, 0), 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out.m[i], before.m[i]);
}

TEST(JobInformation, TrayNumbers) {
    struct Row {
        WORD tray;
        uint32_t intray;
    };
    for (const Row& r : std::vector<Row>{{7, 0},     {1, 1},     {272, 1},   {3, 2},   {271, 2},
                                         {2, 3},     {261, 3},   {257, 4},   {262, 4}, {4, 5},
                                         {260, 5},   {265, 201}, {266, 202}, {267, 203}, {5, 32768}})
        EXPECT_EQ(MapTrayToJobInfo(r.tray), r.intray) << r.tray;
}

}  // namespace
}  // namespace kelv::graphics
