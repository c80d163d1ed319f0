// Resolution reduction: reduced sizes, weight tables and averaged rows worked out by hand,
// refused configurations, rows the reducer cannot take, and the settings that switch it on.
#include "graphics/image_reduction.h"

#include <gtest/gtest.h>

#include <vector>

#include "settings/items/item_access.h"

namespace kelv::graphics {
namespace {

// Checks the reducer against sizes, weights and pixel values worked out beforehand, and checks
// what it refuses. Ready returns an initialised but unconfigured reducer, owned through a deleter
// that calls DestroyImageReducer; a test that feeds rows successfully configures it first. The
// last test goes through PrepareImageReduction with settings in a devmode buffer, and there the
// state's reducer is a bare pointer that the test destroys by hand.
struct ReducerDeleter {
    void operator()(ImageReducer* r) const { DestroyImageReducer(r); }
};
using Reducer = std::unique_ptr<ImageReducer, ReducerDeleter>;

Reducer Ready(uint32_t x_dpi, uint32_t y_dpi, uint32_t target) {
    Reducer r(CreateImageReducer());
    EXPECT_EQ(InitImageReducer(r.get(), 1, x_dpi, y_dpi, target), 1);
    return r;
}

TEST(ImageReductionTest, ReducedSizes) {
    const struct {
        // Drawn sides are halved by 300 / 600 before the limits apply. In the last row 100000
        // gives 50000; cut to 16 bits it would be 34464 and give 17232.
        uint32_t source_w, source_h, dest_w, dest_h, out_w, out_h;
    } rows[] = {
        {3000, 2000, 600, 400, 300, 200},  // 600 dpi to 300
        {4000, 2000, 100, 400, 286, 200},  // 50 would be a ratio of 80: 4000 / 14 + 1
        {10, 10, 50, 50, 10, 10},          // drawn larger: never more than the source
        {100, 100, 1, 1, 8, 8},            // at least 1, then the ratio limit
        {60000, 5, 100000, 2, 50000, 1},  // destinations are not cut to 16 bits
    };
    Reducer r = Ready(600, 600, 300);
    for (const auto& row : rows) {
        uint32_t w = 0, h = 0;
        ASSERT_EQ(ComputeReducedSize(r.get(), row.source_w, row.source_h, row.dest_w, row.dest_h, &w, &h), 1);
        EXPECT_EQ(w, row.out_w) << row.source_w << " into " << row.dest_w;
        EXPECT_EQ(h, row.out_h) << row.source_h << " into " << row.dest_h;
    }
    uint32_t w, h;
    EXPECT_EQ(ComputeReducedSize(r.get(), 0, 10, 10, 10, &w, &h), 0);
    EXPECT_EQ(ComputeReducedSize(r.get(), 10, 10, 10, 0, &w, &h), 0);
    Reducer fresh(CreateImageReducer());
    EXPECT_EQ(ComputeReducedSize(fresh.get(), 10, 10, 10, 10, &w, &h), 0);  // not initialised
    EXPECT_EQ(InitImageReducer(fresh.get(), 2, 600, 600, 300), 0);
    EXPECT_EQ(InitImageReducer(fresh.get(), 1, 600, 0, 300), 0);
}

TEST(ImageReductionTest, WeightTables) {
    // The two weights of an input shared by neighbouring entries add up to 256, as 85 and 171 do
    // for input 2 of 7 to 3. In 3 to 3 each entry is one input, and both its weights are whole.
    const struct {
        uint32_t n, m;
        std::vector<WeightEntry> entries;
    } rows[] = {
        {3, 2, {{0, 256, 1, 128}, {1, 128, 2, 256}}},
        {4, 2, {{0, 256, 1, 256}, {2, 256, 3, 256}}},
        {5, 2, {{0, 256, 2, 128}, {2, 128, 4, 256}}},
        // 256 / 3 = 85 and 512 / 3 = 170: first weights 171 and 86.
        {7, 3, {{0, 256, 2, 85}, {2, 171, 4, 170}, {4, 86, 6, 256}}},
        {3, 3, {{0, 256, 0, 256}, {1, 256, 1, 256}, {2, 256, 2, 256}}},
    };
    for (const auto& row : rows) {
        std::vector<WeightEntry> table;
        ASSERT_TRUE(BuildWeightTable(row.n, row.m, &table));
        ASSERT_EQ(table.size(), row.entries.size());
        for (size_t i = 0; i < table.size(); ++i) {
            const WeightEntry& a = table[i];
            const WeightEntry& b = row.entries[i];
            EXPECT_TRUE(a.first == b.first && a.first_weight == b.first_weight && a.last == b.last &&
                        a.last_weight == b.last_weight)
                << row.n << " -> " << row.m << " entry " << i << ": " << a.first << "/" << a.first_weight << " "
                << a.last << "/" << a.last_weight;
        }
    }
    std::vector<WeightEntry> table;
    EXPECT_FALSE(BuildWeightTable(2, 3, &table));
    // No outputs would mean a division by zero.
    EXPECT_FALSE(BuildWeightTable(5, 0, &table));
}

TEST(ImageReductionTest, RowsAreAveragedAcrossAndDown) {
    // Three pixels 0, 90, 255 to two: (0 x 256 + 90 x 128 + 192) / 384 = 30 and
    // (90 x 128 + 255 x 256 + 192) / 384 = 200; the same down three rows of one pixel.
    Reducer across = Ready(600, 600, 300);
    ASSERT_EQ(ConfigureImageReducer(across.get(), 3, 1, 2, 1), 1);
    const uint8_t row[3] = {0, 90, 255};
    // The height is one row to one, so the first row already completes the output; 2 is its size
    // in bytes, 2 pixels of 1 byte.
    ASSERT_EQ(ReduceRow(across.get(), row, 3, 8), 2);
    uint8_t out[8] = {};
    // Asking for 8 bytes yields just the 2 that the row has.
    EXPECT_EQ(CopyReducedRow(across.get(), out, sizeof out), 2u);
    EXPECT_EQ(out[0], 30);
    EXPECT_EQ(out[1], 200);
    EXPECT_EQ(ReduceRow(across.get(), row, 3, 8), -1);  // past the input height

    Reducer down = Ready(600, 600, 300);
    ASSERT_EQ(ConfigureImageReducer(down.get(), 1, 3, 1, 2), 1);
    const uint8_t column[3][3] = {{0, 0, 0}, {90, 90, 90}, {255, 255, 255}};  // 24-bit pixels
    // The first vertical entry ends at row 1, so row 0 is only buffered.
    EXPECT_EQ(ReduceRow(down.get(), column[0], 3, 24), 0);
    ASSERT_EQ(ReduceRow(down.get(), column[1], 3, 24), 3);
    EXPECT_EQ(CopyReducedRow(down.get(), out, 3), 3u);
    EXPECT_EQ(out[0], 30);
    EXPECT_EQ(out[2], 30);
    // Row 1 is not fed again: the reducer kept it in its first slot.
    ASSERT_EQ(ReduceRow(down.get(), column[2], 3, 24), 3);  // row 1 is shared with the second output row
    EXPECT_EQ(CopyReducedRow(down.get(), out, 3), 3u);
    EXPECT_EQ(out[1], 200);

    // An image of 37 x 23 to 11 x 7 gives exactly 7 rows; a flat colour stays flat.
    Reducer both = Ready(600, 600, 300);
    // Neither ratio is whole (23 / 7 is about 3.3), so some rows and columns are shared between
    // outputs.
    ASSERT_EQ(ConfigureImageReducer(both.get(), 37, 23, 11, 7), 1);
    std::vector<uint8_t> flat(37 * 3);
    // The three components differ, 40, 41 and 42, so a mix-up between them would show. Equal
    // inputs average to themselves whatever the weights: (v x total + total / 2) / total rounds
    // down to v.
    for (size_t i = 0; i < flat.size(); ++i) flat[i] = static_cast<uint8_t>(40 + i % 3);
    int rows_out = 0;
    for (int y = 0; y < 23; ++y) {
        const int64_t n = ReduceRow(both.get(), flat.data(), flat.size(), 24);
        ASSERT_GE(n, 0);
        if (n > 0) {
            ++rows_out;
            std::vector<uint8_t> got(33);
            ASSERT_EQ(CopyReducedRow(both.get(), got.data(), got.size()), 33u);
            for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], 40 + i % 3);
        }
    }
    EXPECT_EQ(rows_out, 7);
    EXPECT_EQ(ReduceRow(both.get(), flat.data(), 30, 24), -1);  // a short row is refused
}

TEST(ImageReductionTest, ConfigurationsThatAreRefused) {
    Reducer r = Ready(600, 600, 300);
    EXPECT_EQ(ConfigureImageReducer(r.get(), 0, 10, 1, 1), 0);
    EXPECT_EQ(ConfigureImageReducer(r.get(), 10, 10, 11, 10), 0);   // output larger than input
    EXPECT_EQ(ConfigureImageReducer(r.get(), 150, 10, 10, 10), 0);  // 15 to 1
    EXPECT_EQ(ConfigureImageReducer(r.get(), 140, 10, 10, 10), 1);  // 14 to 1
    // 70000 / 6000 is 11, within the ratio, so it is the side limit of 65535 that refuses this.
    EXPECT_EQ(ConfigureImageReducer(r.get(), 70000, 10, 6000, 10), 0);
    Reducer unconfigured = Ready(600, 600, 300);
    const uint8_t row[3] = {1, 2, 3};
    // Initialised but not configured: the vertical table is still empty.
    EXPECT_EQ(ReduceRow(unconfigured.get(), row, 3, 24), -1);
    // The depth is tested before the row length, so 16 bits is what ends this call.
    EXPECT_EQ(ReduceRow(r.get(), row, 3, 16), -1);
}

TEST(ImageReductionTest, PreparedOnlyForCopiedColourImagesWithTheSettingOn) {
    auto* devmode = static_cast<settings::DriverDevmode*>(settings::AllocDevmodeBuffer(0));
    ASSERT_NE(devmode, nullptr);
    // The settings shared by the calls below: 600 dpi both ways and a target of 300, which halves
    // the drawn size.
    ASSERT_EQ(settings::SetItemValueDirect(devmode, nullptr, 20, 2, 2, 600), 0);
    ASSERT_EQ(settings::SetItemValueDirect(devmode, nullptr, 21, 2, 2, 600), 0);
    ASSERT_EQ(settings::SetItemValueDirect(devmode, nullptr, 350, 3, 2, 300), 0);
    SURFOBJ source{};
    source.iBitmapFormat = BMF_24BPP;
    // 600 by 400 halves to 300 by 200, the sizes expected below.
    const RECTL mirrored{600, 0, 0, 400};  // right < left: the size is still 600
    ReductionState state{};
    // Reduction off (item 1302 is 0).
    EXPECT_EQ(PrepareImageReduction(devmode, &state, &source, 3000, 2000, &mirrored, 2, 0xCC), 0);
    // The switch is read before a reducer is made, so this destroys null, which does nothing.
    DestroyImageReducer(state.reducer);
    state = {};
    ASSERT_EQ(settings::SetItemValueDirect(devmode, nullptr, 1302, 1, 4, 1), 0);
    EXPECT_EQ(PrepareImageReduction(devmode, &state, &source, 3000, 2000, &mirrored, 2, 0xCC), 1);
    EXPECT_EQ(state.output_width, 300u);
    EXPECT_EQ(state.output_height, 200u);
    EXPECT_NE(state.reducer, nullptr);
    DestroyImageReducer(state.reducer);
    // Clears the pointer just destroyed, so that the null check further down shows the three
    // refused calls made no reducer.
    state = {};
    EXPECT_EQ(PrepareImageReduction(devmode, &state, &source, 3000, 2000, &mirrored, 2, 0x88), 0);
    EXPECT_EQ(PrepareImageReduction(devmode, &state, &source, 3000, 2000, &mirrored, 3, 0xCC), 0);
    source.iBitmapFormat = BMF_1BPP;
    EXPECT_EQ(PrepareImageReduction(devmode, &state, &source, 3000, 2000, &mirrored, 2, 0xCC), 0);
    EXPECT_EQ(state.reducer, nullptr);
    source.iBitmapFormat = BMF_32BPP;
    // 4000 x 300 / 600 is 2000, held down to the source's 100, so nothing shrinks. This refusal
    // comes after the reducer is made, which is why it is destroyed next.
    const RECTL larger{0, 0, 4000, 4000};
    EXPECT_EQ(PrepareImageReduction(devmode, &state, &source, 100, 100, &larger, 2, 0xCC), 0);  // not smaller
    DestroyImageReducer(state.reducer);
    settings::FreeDevmodeBuffer(devmode);
}

}  // namespace
}  // namespace kelv::graphics
