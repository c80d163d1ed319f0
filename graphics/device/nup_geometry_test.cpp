// The arithmetic of N-up cells, booklets and the job-information texts, from tables of
// cases worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/job_flow.h"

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
