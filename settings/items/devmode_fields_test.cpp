// DEVMODE field synchronisation: public fields and dmFields bits derived from
// private items and back, each case set up item by item through the item
// engine.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "settings/items/devmode_fields.h"
#include "settings/items/item_access.h"

namespace kelv::settings {
namespace {

// Drives the synchronisation routines with real item storage: a test writes items with Set, runs a
// routine, and compares what Get reads back or the raw dmFields bits. Both helpers work on the
// fixture's devmode_ and printer_data_, which start zeroed for each test because gtest builds a
// new fixture. Rows within one test share that storage, so a loop must reset it or set every item
// its routine depends on.
class DevmodeFieldsTest : public ::testing::Test {
  protected:
    void Set(DDMID id, int32_t value) {
        WORD type = 0;
        LONG size = 0;
        uint8_t slot[kValueSlotBytes] = {};
        // The read only supplies the item's type and size for the direct write; the value read is
        // dropped. A failed ASSERT here leaves Set, not the calling test, which runs on.
        ASSERT_EQ(GetItemValue(id, &devmode_, &printer_data_, &type, &size, slot), kItemDone) << id;
        ASSERT_EQ(SetItemValueDirect(&devmode_, &printer_data_, id, type, size, static_cast<uint32_t>(value)),
                  kItemDone)
            << id;
    }
    void Set(std::initializer_list<std::pair<DDMID, int32_t>> values) {
        for (auto [id, value] : values) Set(id, value);
    }
    int32_t Get(DDMID id) {
        WORD type = 0;
        LONG size = 0;
        uint8_t slot[kValueSlotBytes] = {};
        EXPECT_EQ(GetItemValue(id, &devmode_, &printer_data_, &type, &size, slot), kItemDone) << id;
        int32_t value = 0;
        // Assembles the bytes low end first. A two-byte item is then sign-extended: FB FF gives
        // 65531, returned as -5.
        for (int i = 0; i < 4 && i < size; ++i) value |= static_cast<int32_t>(slot[i]) << (8 * i);
        return size == 2 ? static_cast<int16_t>(value) : value;
    }
    DriverDevmode devmode_{};
    PrinterData printer_data_{};
};

// Negative adjustments count like positive ones: -5 in item 278 gives the full mask 7.
TEST_F(DevmodeFieldsTest, ColorAdjustMaskCountsTheGroupsInForce) {
    struct Row {
        int32_t separate;  // bit item 1314
        std::initializer_list<std::pair<DDMID, int32_t>> adjust;
        int32_t mask;
    } rows[] = {
        {0, {}, 0},
        {0, {{278, -5}}, 7},
        {0, {{275, 9}}, 0},  // a separate group's item does not count in common
                             // mode
        {1, {{280, 3}}, 2},
        {1, {{275, 1}, {285, -1}}, 5},
        {1, {{274, 4}}, 0},  // the common group does not count in separate mode
    };
    for (const Row& r : rows) {
        // Without the reset, item 278 from the second row would still be -5 in the third and turn
        // its expected 0 into 7.
        devmode_ = DriverDevmode{};
        Set(1314, r.separate);
        Set(r.adjust);
        ASSERT_TRUE(UpdateColorAdjustMask(&devmode_, &printer_data_));
        EXPECT_EQ(Get(273), r.mask);
    }
}

// A gray-only printer forces ColorMode 2 down to 1 first, and dmColor is derived from the result.
// That is why the first two rows differ only through item 345: 0 gives 2, 1 gives 1.
TEST_F(DevmodeFieldsTest, DevmodeColorFollowsColorModeAndTheGrayOnlyPrinter) {
    struct Row {
        int32_t gray_only;   // 5202
        int32_t color_mode;  // 270
        int32_t item345;
        int32_t color_mode_after;
        int32_t dm_color;
    } rows[] = {
        {1, 2, 0, 1, 2}, {1, 2, 1, 1, 1}, {0, 2, 1, 2, 2}, {0, 1, 1, 1, 1}, {0, 0, 0, 0, 2},
    };
    for (const Row& r : rows) {
        devmode_ = DriverDevmode{};
        printer_data_ = PrinterData{};
        Set({{5202, r.gray_only}, {270, r.color_mode}, {345, r.item345}});
        ASSERT_TRUE(SyncDevmodeColor(&devmode_, &printer_data_));
        EXPECT_EQ(Get(270), r.color_mode_after);
        EXPECT_EQ(Get(15), r.dm_color);
        EXPECT_NE(devmode_.dm.dmFields & DM_COLOR, 0u);
    }
}

// With 292 leading, substitution 0 turns option 2 into 3 and substitution 1 turns it into 1. With
// 17 leading, option 3 changes substitution 5 to 2 but keeps 0.
TEST_F(DevmodeFieldsTest, TrueTypeOptionAndFontSubstitutionAgree) {
    struct Row {
        DDMID direction;
        int32_t tt;     // 17
        int32_t subst;  // 292
        int32_t tt_after;
        int32_t subst_after;
    } rows[] = {
        {292, 2, 0, 3, 0}, {292, 2, 1, 1, 1}, {17, 1, 0, 1, 1}, {17, 3, 5, 3, 2}, {17, 3, 0, 3, 0},
    };
    for (const Row& r : rows) {
        Set({{17, r.tt}, {292, r.subst}});
        ASSERT_TRUE(SyncTrueTypeOption(&devmode_, &printer_data_, r.direction));
        EXPECT_EQ(Get(17), r.tt_after);
        EXPECT_EQ(Get(292), r.subst_after);
    }
    // Only 17 and 292 name a direction, so another item number must be refused.
    EXPECT_FALSE(SyncTrueTypeOption(&devmode_, &printer_data_, 18));
}

// Item 13 starts at 7, a value no row uses as tray, so a copy is visible. Only mode 1 with tray 3
// copies; tray 258 is left out even in mode 1.
TEST_F(DevmodeFieldsTest, DefaultSourceCopiesTheTraySourceUnlessExcluded) {
    struct Row {
        int32_t mode;  // 457
        int32_t tray;  // 265
        int32_t source_after;
    } rows[] = {{1, 258, 7}, {2, 3, 7}, {0, 3, 7}, {1, 3, 3}};
    for (const Row& r : rows) {
        Set({{13, 7}, {457, r.mode}, {265, r.tray}});
        ASSERT_TRUE(SyncDefaultSource(&devmode_, &printer_data_));
        EXPECT_EQ(Get(13), r.source_after) << r.mode << " " << r.tray;
    }
}

TEST_F(DevmodeFieldsTest, FlagsFollowTheirSwitches) {
    Set({{1324, 1}, {1331, 1}, {293, 3}});
    ASSERT_TRUE(UpdateScaleFlag(&devmode_));
    ASSERT_TRUE(UpdatePaperSizeFlags(&devmode_));
    ASSERT_TRUE(SyncIcmMethod(&devmode_, &printer_data_));
    EXPECT_EQ(devmode_.dm.dmFields,
              static_cast<DWORD>(DM_SCALE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_ICMMETHOD));
    EXPECT_EQ(Get(22), 2);
    // Runs on the bits left by the first half, so it proves that the scale and paper size flags
    // are cleared, while DM_ICMMETHOD stays set.
    Set({{1324, 0}, {1331, 0}, {293, 1}});
    ASSERT_TRUE(UpdateScaleFlag(&devmode_));
    ASSERT_TRUE(UpdatePaperSizeFlags(&devmode_));
    ASSERT_TRUE(SyncIcmMethod(&devmode_, &printer_data_));
    EXPECT_EQ(devmode_.dm.dmFields, static_cast<DWORD>(DM_ICMMETHOD));
    EXPECT_EQ(Get(22), 1);
    EXPECT_FALSE(UpdateScaleFlag(nullptr));
}

// Rows go from the strongest reason to the weakest: no 0x20000 bit, driver collation or a hard
// disk each leave the work to the driver. The new language then needs both bit 0x10000 and the
// version: 0x01010903 qualifies, 0x01010902 does not.
TEST_F(DevmodeFieldsTest, CollateModeNamesWhoCollates) {
    struct Row {
        uint32_t capability_word;
        int32_t driver_collate;  // 8211
        int32_t hard_disk;       // 4099
        uint32_t korva_version;  // 8205
        int mode;
    } rows[] = {
        {0x00000, 0, 0, 0x01010903, kCollateByDriver},  {0x20000, 1, 0, 0, kCollateByDriver},
        {0x20000, 0, 1, 0, kCollateByDriver},           {0x30000, 0, 0, 0x01010903, kCollateByPrinterNew},
        {0x30000, 0, 0, 0x01010902, kCollateByPrinter}, {0x20000, 0, 0, 0x01010903, kCollateByPrinter},
    };
    for (const Row& r : rows) {
        printer_data_ = PrinterData{};
        Set({{8211, r.driver_collate}, {4099, r.hard_disk}, {8205, static_cast<int32_t>(r.korva_version)}});
        ModelCapabilities capabilities;
        capabilities.words[0] = r.capability_word;
        EXPECT_EQ(GetCollateMode(&capabilities, &devmode_, &printer_data_), r.mode)
            << std::hex << r.capability_word;
    }
    EXPECT_EQ(GetCollateMode(nullptr, &devmode_, &printer_data_), 0);
}

}  // namespace
}  // namespace kelv::settings
