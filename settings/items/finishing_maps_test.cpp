// Stamp placement, finishing-position maps, the tray item map and the stubs of the
// outside service.
#include <gtest/gtest.h>

#include <span>

#include "settings/items/finishing_maps.h"
#include "settings/items/outside_service.h"
#include "settings/items/stamp_placement.h"
#include "settings/items/tray_item_map.h"
#include "win/windows.h"

namespace kelv::settings {
namespace {

// Checks four independent helpers against fixed numbers: finishing maps, stamp tiling, tray item
// ids and the outside service calls. Finishing positions go to the device and back, with fixed
// cases added because a round trip alone would pass if both directions shared a mistake. The tests
// share no state and can run in any order.
TEST(FinishingMapsTest, BindingEdgeBothWays) {
    const uint16_t to_device[][2] = {{0, 0}, {1, 3}, {3, 3}, {2, 4}, {7, 4}, {4, 2}, {8, 2}, {5, 1}, {6, 1}};
    for (const auto& row : to_device) {
        // 99 is no device edge, so a call that succeeds without writing is noticed.
        uint16_t device = 99;
        EXPECT_EQ(MapBindingEdgeToDevice(row[0], &device), 0);
        EXPECT_EQ(device, row[1]) << row[0];
    }
    uint16_t device = 0;
    EXPECT_EQ(MapBindingEdgeToDevice(9, &device), 1);

    struct Derive {
        uint16_t orientation, pages, device;
        int result;
        uint16_t user;
    };
    // Device 0 succeeds even with 3 pages, a count without a layout class, while device 1 fails
    // there. Device 5 fails because the edges end at 4.
    const Derive derive[] = {{1, 1, 0, 0, 0},  {2, 3, 0, 0, 0},  {1, 1, 1, 0, 6}, {1, 2, 1, 0, 5},
                             {1, 1, 2, 0, 8},  {2, 1, 2, 0, 4},  {2, 2, 3, 0, 1}, {2, 4, 3, 0, 3},
                             {1, 16, 4, 0, 2}, {1, 32, 4, 0, 7}, {2, 3, 1, 1, 0}, {1, 1, 5, 1, 0}};
    for (const Derive& d : derive) {
        SCOPED_TRACE(::testing::Message() << d.orientation << "/" << d.pages << "/" << d.device);
        const FinishingLayout layout{d.orientation, d.pages, 0, d.device};
        uint16_t user = 0;
        EXPECT_EQ(DeriveUserBindingEdge(&layout, &user), d.result);
        if (d.result == 0) {
            EXPECT_EQ(user, d.user);
        }
    }
}

TEST(FinishingMapsTest, FinishingPositionsRoundTripInBothLayoutClasses) {
    // Every user value of both columns maps to a device value and back, in either class.
    const uint16_t staple_values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const uint16_t punch_values[] = {0, 1, 2, 3, 4, 5};
    // The layouts alternate between the classes: the first and third are same, the second and
    // fourth cross.
    const FinishingLayout layouts[] = {{1, 1, 0, 0}, {1, 2, 0, 0}, {2, 2, 0, 0}, {2, 16, 0, 0}};
    for (const FinishingLayout& base : layouts) {
        for (DDMID item : {DDMID{320}, DDMID{341}}) {
            const std::span<const uint16_t> values = item == 320 ? std::span<const uint16_t>(staple_values)
                                                                 : std::span<const uint16_t>(punch_values);
            for (uint16_t v : values) {
                SCOPED_TRACE(::testing::Message() << item << " value " << v << " layout " << base.orientation
                                                  << "/" << base.pages_per_sheet);
                FinishingLayout layout = base;
                layout.user_value = v;
                uint16_t device = 0;
                ASSERT_EQ(MapFinishingPositionToDevice(item, &layout, &device), 0);
                // The device result becomes the input of the reverse call. Staple 5 in portrait
                // with 2 pages gives 257, and 257 under that layout must give 5 again.
                layout.device_value = device;
                uint16_t user = 0;
                ASSERT_EQ(DeriveUserFinishingPosition(item, &layout, &user), 0);
                EXPECT_EQ(user, v);
            }
        }
    }
    struct Case {
        DDMID item;
        FinishingLayout layout;
        int result;
        uint16_t device;
    };
    // Staple 13 depends on the layout: 2313 with one page, 2827 with two. Staple 9 and value 0
    // pass where the layout has no class, but staple 3 fails; punch 6 is not in the table.
    const Case cases[] = {
        {320, {1, 1, 3, 0}, 0, 257},   {320, {1, 2, 3, 0}, 0, 771},   {320, {2, 3, 3, 0}, 1, 0},
        {320, {2, 3, 9, 0}, 0, 1542},  {341, {1, 1, 2, 0}, 0, 257},   {341, {1, 1, 6, 0}, 1, 0},
        {320, {1, 1, 13, 0}, 0, 2313}, {320, {1, 2, 13, 0}, 0, 2827}, {320, {0, 1, 0, 0}, 0, 0},
        {321, {1, 1, 3, 0}, 1, 0},
    };
    for (const Case& c : cases) {
        uint16_t device = 0;
        EXPECT_EQ(MapFinishingPositionToDevice(c.item, &c.layout, &device), c.result);
        if (c.result == 0) {
            EXPECT_EQ(device, c.device);
        }
    }
}

TEST(StampPlacementTest, TilesAndAlignment) {
    StampPlacement p{};
    // Tile counts round up to cover the page: 210 / 100 gives 3 across and 297 / 50 gives 6 down.
    EXPECT_EQ(ComputeStampPlacement(210, 297, 100, 50, 0, 0, 0, &p), 18);
    EXPECT_EQ(p.tiles_across, 3);
    EXPECT_EQ(p.tiles_down, 6);
    float x = 0, y = 0;
    // Tiles are numbered along a row first: 17 is 5 * 3 + 2, so row 5 and column 2. Index 18 is
    // one past the last.
    EXPECT_EQ(GetStampTilePoint(&p, 10, 5, 17, &x, &y), 0);
    EXPECT_FLOAT_EQ(x, 10 + 2 * 100);
    EXPECT_FLOAT_EQ(y, 5 + 5 * 50);
    EXPECT_EQ(GetStampTilePoint(&p, 0, 0, 18, &x, &y), -1);

    // A quarter turn: the extent is (sh, sw) and the stamp moves down by its width.
    EXPECT_EQ(ComputeStampPlacement(210, 297, 100, 50, 90, 0, 0, &p), 5 * 3);
    // Turned by 90 degrees the stamp takes 50 by 100, hence 5 tiles across and 3 down.
    EXPECT_NEAR(p.tile_width, 50, 1e-3);
    EXPECT_NEAR(p.tile_height, 100, 1e-3);
    EXPECT_NEAR(p.y_offset, 100, 1e-3);
    EXPECT_NEAR(p.matrix[1], 1, 1e-6);

    // Centred on the page.
    EXPECT_EQ(ComputeStampPlacement(210, 297, 100, 50, 0, 0, 0x202, &p), 1);
    // Half of the free space goes before the stamp: (210 - 100) / 2 is 55 and (297 - 50) / 2 is
    // 123.5.
    EXPECT_FLOAT_EQ(p.x_offset, 55);
    EXPECT_FLOAT_EQ(p.y_offset, 123.5f);
    EXPECT_EQ(GetStampTilePoint(&p, 1, 1, 0, &x, &y), 0);
    EXPECT_FLOAT_EQ(x, 56);
    // Right and bottom.
    EXPECT_EQ(ComputeStampPlacement(210, 297, 100, 50, 0, 0, 0x303, &p), 1);
    EXPECT_FLOAT_EQ(p.x_offset, 110);
    EXPECT_FLOAT_EQ(p.y_offset, 247);
    // Turning about the centre keeps the stamp's own extent.
    EXPECT_EQ(ComputeStampPlacement(210, 297, 100, 50, 180, 2, 0x101, &p), 1);
    EXPECT_NEAR(p.x_offset, 100, 1e-3);
    EXPECT_NEAR(p.y_offset, 50, 1e-3);
    EXPECT_EQ(ComputeStampPlacement(210, 297, 100, 50, 0, 0, 0, nullptr), -1);
}

TEST(TrayItemMapTest, RowsByTrayCodeAndByFirstItem) {
    DDMID ids[kTrayItemCount] = {};
    ASSERT_TRUE(GetTrayItemIds(257, ids));
    // The fourth id breaks the step of 15 that the others keep, so the row cannot be computed from
    // its first id. kTrayItemCount must not exceed the six ids listed here.
    const DDMID expected[] = {6148, 6163, 6178, 6298, 6193, 6208};
    for (int i = 0; i < kTrayItemCount; ++i) EXPECT_EQ(ids[i], expected[i]);
    EXPECT_FALSE(GetTrayItemIds(4, ids));
    DDMID fifth = 0, sixth = 0;
    ASSERT_TRUE(GetTrayDescriptionItemIds(6224, &fifth, &sixth));
    EXPECT_EQ(fifth, 6269);
    EXPECT_EQ(sixth, 6284);
    EXPECT_FALSE(GetTrayDescriptionItemIds(6160, &fifth, &sixth));
}

TEST(OutsideServiceTest, AnswersNotAvailable) {
    int a = 1;
    EXPECT_EQ(GetServiceState(&a), kServiceNotAvailable);
    EXPECT_EQ(RunServiceRequest(&a, &a), kServiceRequestNotAvailable);
    EXPECT_EQ(PrepareServiceRequest(&a, &a, &a, &a), kServiceNotAvailable);
    // A null argument wins over the not-available answer.
    EXPECT_EQ(PrepareServiceRequest(&a, nullptr, &a, &a), kServiceBadArgument);
    EXPECT_EQ(FreeServiceResult(nullptr), kServiceBadArgument);
    // Both blocks come from GlobalAlloc and are handed over to FreeServiceResult, so the test does
    // not touch them after the call.
    auto* result = static_cast<ServiceResult*>(GlobalAlloc(GPTR, sizeof(ServiceResult)));
    result->data = GlobalAlloc(GPTR, 32);
    EXPECT_EQ(FreeServiceResult(result), 1);
}

}  // namespace
}  // namespace kelv::settings
