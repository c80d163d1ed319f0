// The page colour set and the image colour classifiers: counting and overflow, the
// modes, the near-grey tolerance, the palette short cut and the page's colour mark.
#include "device/pages/page_color.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

namespace kelv::graphics {

// The page's colour state as the job controller would answer it.
namespace {
struct FakePage {
    int decided = 0;
    int exact = 1;
    int mark_result = 0;
    int marks = 0;
} g_page;
}  // namespace

int IsPageColorDecided(Pdev*) { return g_page.decided; }
int IsExactGreyTest(Pdev*) { return g_page.exact; }
int MarkPageColor(Pdev*) {
    ++g_page.marks;
    return g_page.mark_result;
}

namespace {

// The stubs ignore their argument, so a made-up address will do. It has to be non-null, because
// the classifier answers -1 for a null device, and nothing may read through it.
Pdev* const kAnyPdev = reinterpret_cast<Pdev*>(uintptr_t{0x1000});

class PageColorTest : public ::testing::Test {
  protected:
    void SetUp() override { g_page = FakePage{}; }
    void TearDown() override { g_page = FakePage{}; }
};

TEST_F(PageColorTest, SetCountsUntilOverflowThenStops) {
    PageColorSet set{};
    ASSERT_EQ(InitPageColorSet(&set, 1, 3, kColorSetSkipWhite), 0);
    // White is skipped by the mode and the second red is a duplicate, so five calls leave three
    // colours. That equals the capacity, and a set that is exactly full is still active.
    for (uint32_t c : {0xFF0000u, 0xFFFFFFu, 0xFF0000u, 0x00FF00u, 0x0000FFu}) {
        ASSERT_EQ(AddPageColor(&set, c), 0);
    }
    EXPECT_EQ(set.count, 3);
    EXPECT_EQ(set.active, 1u);
    uint8_t code = 0;
    ASSERT_EQ(EncodePageColorByte(&set, 2, &code), 0);
    // The count goes in the high nibble: 3 x 16 + 2 = 50. The capacity limit of 15 is what keeps
    // an active set's count within four bits.
    EXPECT_EQ(code, 3 * 16 + 2);
    ASSERT_EQ(EncodePageColorByte(&set, 1, &code), 0);
    EXPECT_EQ(code, 1);

    // A fourth distinct colour in a set of capacity 3 sets the count to 4 as the overflow mark and
    // clears active.
    ASSERT_EQ(AddPageColor(&set, 0xFFFF00), 0);
    EXPECT_EQ(set.count, 4);
    EXPECT_EQ(set.active, 0u);
    EXPECT_EQ(set.colors[3], kPageColorWhite) << "the overflowing colour is not stored";
    // Once the set is inactive the colour code passes unchanged, so the overflow count of 4 does
    // not reach the page record.
    ASSERT_EQ(EncodePageColorByte(&set, 2, &code), 0);
    EXPECT_EQ(code, 2);
    const std::vector<uint32_t> kept(set.colors, set.colors + 3);
    EXPECT_EQ(kept, (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF}));
}

TEST_F(PageColorTest, ModesTreatWhiteAndGreys) {
    struct Row {
        int32_t mode;
        std::vector<uint32_t> colors;
        std::vector<uint32_t> expected;
    };
    // In the grey-as-black mode 0x404040 and 0xC0C0C0 fold into the black already stored and white
    // is dropped, which leaves one colour. 0x404041 has unequal bytes, so it is kept as a colour
    // of its own.
    const Row rows[] = {
        {kColorSetSkipWhite, {0xFFFFFF, 0x404040, 0x000000}, {0x404040, 0x000000}},
        {kColorSetEveryColor, {0xFFFFFF, 0x404040, 0xFFFFFF}, {0xFFFFFF, 0x404040}},
        {kColorSetGreyAsBlack, {0x000000, 0x404040, 0xC0C0C0, 0xFFFFFF}, {0x000000}},
        {kColorSetGreyAsBlack, {0x404041, 0x404040}, {0x404041, 0x000000}},
    };
    for (const Row& row : rows) {
        PageColorSet set{};
        ASSERT_EQ(InitPageColorSet(&set, 1, 15, row.mode), 0);
        for (uint32_t c : row.colors) ASSERT_EQ(AddPageColor(&set, c), 0);
        EXPECT_EQ(std::vector<uint32_t>(set.colors, set.colors + set.count), row.expected) << "mode " << row.mode;
    }
    PageColorSet bad{};
    // Init takes any mode number without complaint here; an unknown mode shows up as -1 when the
    // first colour is added.
    ASSERT_EQ(InitPageColorSet(&bad, 1, 15, 7), 0);
    EXPECT_EQ(AddPageColor(&bad, 0x123456), -1);
}

TEST_F(PageColorTest, BadArgumentsAreRefused) {
    PageColorSet set{};
    EXPECT_EQ(InitPageColorSet(nullptr, 1, 3, 0), -1);
    EXPECT_EQ(InitPageColorSet(&set, 1, 16, 0), -1);
    // Any non-zero active value is stored as 1, so 7 reads back as 1.
    EXPECT_EQ(InitPageColorSet(&set, 7, 15, 0), 0);
    EXPECT_EQ(set.active, 1u);
    EXPECT_EQ(DisablePageColorSet(nullptr), -1);
    EXPECT_EQ(DisablePageColorSet(&set), 0);
    EXPECT_EQ(set.active, 0u);
    uint8_t code = 0;
    EXPECT_EQ(EncodePageColorByte(nullptr, 2, &code), -1);
    EXPECT_EQ(EncodePageColorByte(&set, 2, nullptr), -1);
    EXPECT_EQ(AddColorListToSet(&set, nullptr), -1);
    EXPECT_EQ(AddPageColor(nullptr, 0), -1);
    ColorClassCell* cell = nullptr;
    EXPECT_EQ(CreateColorClassCell(nullptr), -1);
    ASSERT_EQ(CreateColorClassCell(&cell), 0);
    // A new cell holds 0, which is none of the kImageClass values, so "nothing classified yet" can
    // be told from a result.
    EXPECT_EQ(cell->image_class, 0);
    EXPECT_EQ(FreeColorClassCell(&cell), 0);
    EXPECT_EQ(cell, nullptr);
    EXPECT_EQ(FreeColorClassCell(nullptr), -1);
}

TEST_F(PageColorTest, ListMergeStopsWhenTheSetOverflows) {
    PageColorSet stored{};
    ASSERT_EQ(InitPageColorSet(&stored, 1, 15, kColorSetSkipWhite), 0);
    for (uint32_t c : {0x010000u, 0x020000u, 0x030000u}) ASSERT_EQ(AddPageColor(&stored, c), 0);
    PageColorSet set{};
    ASSERT_EQ(InitPageColorSet(&set, 1, 2, kColorSetSkipWhite), 0);
    ASSERT_EQ(AddPageColor(&set, 0x020000), 0);
    // The set already holds 0x020000. From the list, 0x010000 takes slot 1, 0x020000 is a
    // duplicate, and 0x030000 overflows the capacity of 2, giving count 3. An overflow is a normal
    // end, so the result is 0.
    EXPECT_EQ(AddColorListToSet(&set, &stored), 0);
    EXPECT_EQ(set.count, 3);
    EXPECT_EQ(set.active, 0u);
    EXPECT_EQ(set.colors[1], 0x010000u);
}

TEST_F(PageColorTest, NearGreyTolerance) {
    struct Row {
        uint8_t r, g, b;
        bool near;
    };
    const Row rows[] = {
        {200, 203, 199, false},  // mean 200.67, tolerance 2: 203 is above 202.67
        {100, 104, 98, true},    // mean 100.67, tolerance 5
        {100, 106, 100, true},   // mean 102: 106 <= 107
        {100, 108, 100, false},  // mean 102.67: 108 above 107.67
        {0, 0, 0, true},
        {255, 255, 255, true},
        {190, 196, 191, false},  // mean 192.33: tolerance 2
        {188, 194, 189, true},   // mean 190.33: tolerance 5
    };
    for (const Row& row : rows) {
        EXPECT_EQ(IsNearGrey(row.r, row.g, row.b), row.near) << int(row.r) << "," << int(row.g) << "," << int(row.b);
    }
    // Every pixel against the test written with the float mean and the tolerance table.
    const float tolerances[4] = {5, 5, 5, 2};
    int wrong = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                const float mean = (static_cast<float>(r) + g + b) / 3.0f;
                // The whole part of the mean divided by 64 picks the band: 190.33 gives index 2
                // and tolerance 5, 192.33 gives index 3 and tolerance 2. The largest mean, 255,
                // also gives 3, so the index stays inside the table.
                const float tolerance = tolerances[static_cast<size_t>(mean) / 64];
                // Checking the smallest and the largest component is enough, since the third lies
                // between them.
                const bool expected = (r == g && g == b) || (std::min({r, g, b}) >= mean - tolerance &&
                                                             std::max({r, g, b}) <= mean + tolerance);
                // The counter rises only on a mismatch, and only the first five are printed;
                // otherwise one wrong tolerance could flood the log from 16.7 million
                // combinations.
                if (IsNearGrey(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)) != expected &&
                    ++wrong <= 5)
                    ADD_FAILURE() << r << "," << g << "," << b;
            }
    EXPECT_EQ(wrong, 0);
}

TEST_F(PageColorTest, ScanReadsEachPixelLayout) {
    // 1 bpp grey palette black/white: the row stops once both entries are seen.
    const uint8_t grey_palette[2] = {0x00, 0xFF};
    // The highest bit is the leftmost pixel, so pixel 0 takes entry 0 and pixel 1 takes entry 1.
    // Twelve pixels need the second byte.
    const uint8_t bits[2] = {0b01000000, 0};
    PageColorSet set{};
    ASSERT_EQ(InitPageColorSet(&set, 1, 15, kColorSetEveryColor), 0);
    ASSERT_EQ(ScanImageColors(&set, bits, 12, 1, 1, false, grey_palette), 0);
    EXPECT_EQ(std::vector<uint32_t>(set.colors, set.colors + set.count), (std::vector<uint32_t>{0, 0xFFFFFF}));

    // 4 bpp colour palette: high nibble first.
    uint8_t palette[16 * 3] = {};
    palette[1 * 3] = 0x11;
    palette[2 * 3 + 1] = 0x22;
    const uint8_t nibbles[2] = {0x21, 0x10};  // 3 pixels: 2, 1, 1
    ASSERT_EQ(InitPageColorSet(&set, 1, 15, kColorSetSkipWhite), 0);
    ASSERT_EQ(ScanImageColors(&set, nibbles, 3, 1, 4, true, palette), 0);
    // Entry 0 is black, which this mode would count. Its absence shows that the unused low nibble
    // of the last byte is not read as a pixel.
    EXPECT_EQ(std::vector<uint32_t>(set.colors, set.colors + set.count),
              (std::vector<uint32_t>{0x002200, 0x110000}));

    // 24 bpp in memory order; the scan stops at the row end after the overflow.
    const uint8_t rgb[] = {1, 2, 3, 4, 5, 6, /* row 2 */ 7, 8, 9, 10, 11, 12};
    ASSERT_EQ(InitPageColorSet(&set, 1, 1, kColorSetSkipWhite), 0);
    ASSERT_EQ(ScanImageColors(&set, rgb, 2, 2, 24, true, nullptr), 0);
    EXPECT_EQ(set.count, 2);
    EXPECT_EQ(set.colors[0], 0x010203u);

    // 24 bpp without the colour flag: grey bytes.
    ASSERT_EQ(InitPageColorSet(&set, 1, 15, kColorSetSkipWhite), 0);
    // With the flag off a pixel is one byte even at 24 bits, so two pixels use only the bytes 1
    // and 2, each repeated into all three components.
    ASSERT_EQ(ScanImageColors(&set, rgb, 2, 1, 24, false, nullptr), 0);
    EXPECT_EQ(std::vector<uint32_t>(set.colors, set.colors + set.count),
              (std::vector<uint32_t>{0x010101, 0x020202}));

    // Colour pixels at 8 bits need a palette, and 16 bits is not a supported depth; both are
    // refused.
    EXPECT_EQ(ScanImageColors(&set, rgb, 2, 1, 8, true, nullptr), -1);
    EXPECT_EQ(ScanImageColors(&set, rgb, 2, 1, 16, true, nullptr), -1);
    EXPECT_EQ(ScanImageColors(nullptr, rgb, 2, 1, 24, true, nullptr), -1);
}

TEST_F(PageColorTest, ClassifierTable) {
    const uint8_t grey_rgb[] = {10, 10, 10, 200, 200, 200};
    const uint8_t near_rgb[] = {10, 10, 10, 100, 104, 98};
    const uint8_t color_rgb[] = {10, 10, 10, 255, 0, 0};
    const uint8_t bw_palette[] = {0, 0, 0, 255, 255, 255};
    const uint8_t mixed_palette[] = {0, 0, 0, 255, 0, 0};
    const uint8_t only_black[] = {0x00};   // 1 bpp, 8 pixels of index 0
    const uint8_t uses_red[] = {0x01};     // the last pixel takes entry 1
    const uint8_t index_five[] = {0x50};   // 4 bpp, one pixel of index 5
    struct Row {
        const char* name;
        int exact;
        const uint8_t* rows;
        uint32_t width;
        const uint8_t* palette;
        uint32_t entries;
        int format;
        int bits;
        int cell;
        int result;
        int marks;
    };
    // The last three numbers of a row are the expected cell, result and marks. Near grey counts as
    // colour under the exact test and as class 3 otherwise. A palette with a colour entry does not
    // decide by itself: the pixels must use that entry. Rows that cannot be classified leave class
    // 4, return -1 and do not mark the page.
    const Row table[] = {
        {"exact grey rgb", 1, grey_rgb, 2, nullptr, 0, 4, 24, 2, 0, 0},
        {"near grey rgb, exact test", 1, near_rgb, 2, nullptr, 0, 4, 24, 1, 0, 1},
        {"near grey rgb, near test", 0, near_rgb, 2, nullptr, 0, 4, 24, 3, 0, 0},
        {"colour rgb", 0, color_rgb, 2, nullptr, 0, 4, 24, 1, 0, 1},
        {"black-white palette", 1, uses_red, 8, bw_palette, 2, 11, 1, 2, 0, 0},
        {"mixed palette, grey pixels", 1, only_black, 8, mixed_palette, 2, 11, 1, 2, 0, 0},
        {"mixed palette, red pixel", 1, uses_red, 8, mixed_palette, 2, 11, 1, 1, 0, 1},
        {"palette index beyond the palette", 1, index_five, 1, mixed_palette, 2, 11, 4, 4, -1, 0},
        {"palette with 2 bits", 1, uses_red, 4, mixed_palette, 2, 11, 2, 4, -1, 0},
        {"grey format", 1, grey_rgb, 2, nullptr, 0, 3, 8, 4, -1, 0},
    };
    for (const Row& row : table) {
        // Marks add up over calls, so each row needs a fresh page.
        g_page = FakePage{};
        g_page.exact = row.exact;
        ColorClassCell cell{0};
        PageColorSet set{};
        // The set is inactive, so no colours are collected and only the classification is tested.
        ASSERT_EQ(InitPageColorSet(&set, 0, 15, 0), 0);
        EXPECT_EQ(ClassifyImageColor(&cell, &set, kAnyPdev, row.rows, row.width, 1, row.palette, row.entries,
                                     row.format, row.bits),
                  row.result)
            << row.name;
        EXPECT_EQ(cell.image_class, row.cell) << row.name;
        EXPECT_EQ(g_page.marks, row.marks) << row.name;
    }
}

TEST_F(PageColorTest, DecidedPageStillFeedsTheSet) {
    g_page.decided = 1;
    const uint8_t color_rgb[] = {10, 10, 10, 255, 0, 0};
    // Starting from 1 shows that the call really overwrites the cell with "not examined" when the
    // page is already decided.
    ColorClassCell cell{1};
    PageColorSet set{};
    ASSERT_EQ(InitPageColorSet(&set, 1, 15, kColorSetSkipWhite), 0);
    EXPECT_EQ(ClassifyImageColor(&cell, &set, kAnyPdev, color_rgb, 2, 1, nullptr, 0, 4, 24), 0);
    EXPECT_EQ(cell.image_class, kImageClassNotExamined);
    EXPECT_EQ(g_page.marks, 0);
    EXPECT_EQ(set.count, 2);

    // A failing page mark fails the classification; no colours are collected then.
    g_page = FakePage{};
    g_page.mark_result = -1;
    // Starting the set afresh drops the two colours from the call above, so a count of 0 proves
    // that nothing was added.
    ASSERT_EQ(InitPageColorSet(&set, 1, 15, kColorSetSkipWhite), 0);
    EXPECT_EQ(ClassifyImageColor(&cell, &set, kAnyPdev, color_rgb, 2, 1, nullptr, 0, 4, 24), -1);
    EXPECT_EQ(set.count, 0);

    EXPECT_EQ(ClassifyImageColor(nullptr, &set, kAnyPdev, color_rgb, 2, 1, nullptr, 0, 4, 24), -1);
    // Put back to 1 so that the check below shows the cell being set to 4 even when the device is
    // null.
    cell.image_class = 1;
    EXPECT_EQ(ClassifyImageColor(&cell, &set, nullptr, color_rgb, 2, 1, nullptr, 0, 4, 24), -1);
    EXPECT_EQ(cell.image_class, kImageClassNotExamined);
}

// The exact test reads rows many bytes at a time: one changed byte anywhere, in any of a
// pixel's three places and in images of every length around the step, is colour.
TEST_F(PageColorTest, ExactTestFindsOneColourByteAnywhere) {
    for (uint32_t pixels = 1; pixels <= 80; ++pixels) {
        std::vector<uint8_t> rows(pixels * 3);
        // Greys step by 37 modulo 256 (pixel 7 gets 259 - 256 = 3), so neighbouring pixels differ
        // and only the bytes within one pixel may be compared.
        for (uint32_t i = 0; i < pixels; ++i) std::fill_n(rows.begin() + i * 3, 3, static_cast<uint8_t>(i * 37));
        ASSERT_EQ(GetImageGreyClass(nullptr, rows.data(), pixels, 1, 4, 24, false), kImageClassGrey) << pixels;
        for (size_t k = 0; k < rows.size(); ++k) {
            // Flipping one bit makes this byte differ from the other two of its pixel; the second
            // flip restores it, so each check sees exactly one changed byte.
            rows[k] ^= 0x10;
            EXPECT_EQ(GetImageGreyClass(nullptr, rows.data(), pixels, 1, 4, 24, false), kImageClassColor)
                << pixels << " pixels, byte " << k;
            rows[k] ^= 0x10;
        }
    }
}

TEST_F(PageColorTest, GreyClassForRotation) {
    const uint8_t grey_rgb[] = {10, 10, 10};
    const uint8_t color_rgb[] = {10, 11, 10};
    const ColorClassCell colour{1}, grey{2}, near{3};
    // Pixels and cell disagree on purpose, so the result shows which was used: the cell's class
    // with use_cell set, the pixels without it.
    EXPECT_EQ(GetImageGreyClass(&colour, grey_rgb, 1, 1, 4, 24, true), 1);
    EXPECT_EQ(GetImageGreyClass(&grey, color_rgb, 1, 1, 4, 24, true), 2);
    EXPECT_EQ(GetImageGreyClass(&colour, grey_rgb, 1, 1, 4, 24, false), 2);
    // A near-grey cell does not settle the question, so the pixels are tested exactly and 10, 11,
    // 10 is colour. With a format this test cannot read, the same cell gives -1.
    EXPECT_EQ(GetImageGreyClass(&near, color_rgb, 1, 1, 4, 24, true), 1);
    EXPECT_EQ(GetImageGreyClass(&near, color_rgb, 1, 1, 11, 8, true), -1);
}

}  // namespace
}  // namespace kelv::graphics
