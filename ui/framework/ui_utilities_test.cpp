// Stored and shown forms of setting values, the size display options of a sheet, and
// finding a sheet through a window.
#include "framework/ui_utilities.h"

#include <gtest/gtest.h>

#include "platform/testhooks.h"

namespace kelv::ui {
namespace {

using settings::kTypeInt16;
using settings::kTypeInt32;
using settings::kTypeUInt32;

// One call of ConvertDisplayValue and what it must give back. The out field is checked for refused
// rows too: there it repeats the input, as in 77 with converted FALSE and out 77.
struct ConversionRow {
    int direction;
    settings::DDMID item;
    settings::ItemValueType type;
    LONG value;
    BOOL converted;
    LONG out;
};

TEST(ConvertDisplayValue, TableOfItems) {
    const ConversionRow rows[] = {
        {kShownToStored, 268, kTypeInt16, 15, TRUE, 150},
        {kStoredToShown, 268, kTypeInt16, 155, TRUE, 15},
        {kStoredToShown, 311, kTypeInt16, -5, TRUE, 0},  // truncates toward zero
        {kStoredToShown, 1856, kTypeInt32, -905, TRUE, -90},
        {kShownToStored, 393, kTypeInt32, -3, TRUE, 256},
        {kShownToStored, 393, kTypeInt32, 0, TRUE, 2048},
        {kShownToStored, 393, kTypeInt32, -4, TRUE, 128},
        {kShownToStored, 392, kTypeInt32, 4, TRUE, 128},  // the lane's top bit
        {kShownToStored, 403, kTypeInt32, -3, TRUE, 0x10000},
        {kStoredToShown, 393, kTypeInt32, 100, TRUE, -4},
        {kStoredToShown, 393, kTypeInt32, 256, TRUE, -3},
        {kStoredToShown, 393, kTypeInt32, 300, TRUE, -2},
        {kStoredToShown, 394, kTypeUInt32, 0x800000, TRUE, 4},
        {kStoredToShown, 20, kTypeInt16, 77, FALSE, 77},  // no conversion: unchanged
        {kShownToStored, 391, kTypeInt32, 3, FALSE, 3},
        {kShownToStored, 393, kTypeInt32, 40, FALSE, 40},  // no such level: refused
    };
    // The row's value is kept in both widths so that the pointer passed on fits its type: 32-bit
    // rows point at v32, 16-bit rows at v16.
    for (const ConversionRow& r : rows) {
        int32_t v32 = r.value;
        int16_t v16 = static_cast<int16_t>(r.value);
        const void* value =
            (r.type == kTypeInt32 || r.type == kTypeUInt32) ? static_cast<const void*>(&v32) : &v16;
        // No row expects 12345, so a refused conversion passes only if the function itself writes
        // the unchanged input to out.
        LONG out = 12345;
        EXPECT_EQ(ConvertDisplayValue(r.direction, r.item, r.type, value, &out), r.converted)
            << "item " << r.item << " value " << r.value;
        EXPECT_EQ(out, r.out) << "item " << r.item << " value " << r.value;
    }
    // A null input or a null output must be refused without being touched.
    LONG out = 0;
    EXPECT_FALSE(ConvertDisplayValue(kShownToStored, 268, kTypeInt16, nullptr, &out));
    int16_t v = 1;
    EXPECT_FALSE(ConvertDisplayValue(kShownToStored, 268, kTypeInt16, &v, nullptr));
}

TEST(ConvertDisplayValue, ShortTypesReadOnlySixteenBits) {
    // A 16-bit value whose slot carries other bits above it: only the low 16 count.
    const int32_t slot = 0x7FFF0000 | 0xFFF6;  // -10 in the low half
    LONG out = 0;
    // The low half 0xFFF6 is -10 as a signed 16-bit number, and -10 / 10 is -1. Read as 32 bits
    // the slot would be 2147483638 and the result would differ.
    EXPECT_TRUE(ConvertDisplayValue(kStoredToShown, 268, kTypeInt16, &slot, &out));
    EXPECT_EQ(out, -1);
}

// The results fit value * 100 / 254, rounded: 15 gives 5.9 and so 6, 2100 gives 826.8 and so 827.
// For items 268 and 324 the value 50 gives 19.7 but must come out as 19 in size, the margin limit;
// items 5889 and 8 go well beyond that limit.
TEST(MetricToInchUnits, ConvertsAndClampsMarginItems) {
    EXPECT_EQ(MetricToInchUnits(50, 268), 19);
    EXPECT_EQ(MetricToInchUnits(15, 268), 6);
    EXPECT_EQ(MetricToInchUnits(-50, 324), -19);
    EXPECT_EQ(MetricToInchUnits(2100, 5889), 827);
    EXPECT_EQ(MetricToInchUnits(-2100, 8), -827);
}

// The first option needs both bit 34 and measurement system 1, while the second follows bit 35
// whatever the system is. Bit 34 is bit 2 of word 1 (34 - 32), so 3u << 2 sets bits 34 and 35
// together.
TEST(SizeDisplayOptions, CapabilityBitsAndMeasurementSystem) {
    struct Row {
        uint32_t word1;  // capability bits 32-63
        int16_t system;
        int32_t inches;
        int32_t tenths;
    };
    const Row rows[] = {
        {0, 1, 0, 0},       {1u << 2, 1, 1, 0},  // bit 34, U.S.
        {1u << 2, 0, 0, 0},                      // bit 34, metric
        {1u << 3, 0, 0, 1},                      // bit 35
        {3u << 2, 1, 1, 1},
    };
    for (const Row& r : rows) {
        SheetState state;
        state.capabilities.words[1] = r.word1;
        state.measure_system = r.system;
        // Starting from -1 shows up an option that the call leaves unwritten, since 0 is a valid
        // answer.
        int32_t options[2] = {-1, -1};
        ASSERT_TRUE(GetSizeDisplayOptions(&state, options));
        EXPECT_EQ(options[0], r.inches) << r.word1 << "/" << r.system;
        EXPECT_EQ(options[1], r.tenths) << r.word1 << "/" << r.system;
    }
    int32_t options[2];
    EXPECT_FALSE(GetSizeDisplayOptions(nullptr, options));
}

// The way to a sheet goes from the window's DWLP_USER slot to its page record and from there to
// the sheet; a gap at either step must give null.
TEST(SheetStateAccess, FoundThroughThePageRecordOfTheWindow) {
    SheetState sheet;
    PageRecord record;
    record.sheet = &sheet;
    HWND page = testhooks::CreateHeadlessWindow(true);
    HWND bare = testhooks::CreateHeadlessWindow(true);
    SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(&record));
    EXPECT_EQ(GetSheetState(page), &sheet);
    EXPECT_EQ(GetSheetState(bare), nullptr);
    EXPECT_EQ(GetSheetState(nullptr), nullptr);
    // This record has no sheet set, so the window must answer null just as it did when it had no
    // record.
    PageRecord orphan;
    SetWindowLongPtrW(bare, DWLP_USER, reinterpret_cast<LONG_PTR>(&orphan));
    EXPECT_EQ(GetSheetState(bare), nullptr);
    DestroyWindow(page);
    // The record is still alive on the stack here, so null must come from the window being gone.
    EXPECT_EQ(GetSheetState(page), nullptr);
}

// The settings core's conflict texts reach the sheet through the lookup the framework
// registered when it loaded: options and capabilities of the window's own sheet.
TEST(SheetStateAccess, SettingsCoreFindsTheSheetThroughTheRegisteredLookup) {
    SheetState sheet;
    sheet.measure_system = 1;
    sheet.capabilities.words[1] = (1u << 2) | (1u << 16);  // bits 34 and 48
    PageRecord record;
    record.sheet = &sheet;
    HWND page = testhooks::CreateHeadlessWindow(true);
    HWND bare = testhooks::CreateHeadlessWindow(true);
    SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(&record));
    settings::SheetFacts facts;
    ASSERT_TRUE(settings::LookUpSheet(page, &facts));
    // Bit 34 together with system 1 turns the first option on; bit 35 is clear, so the second
    // stays 0. Bit 48 is bit 16 of word 1.
    EXPECT_EQ(facts.size_options[0], 1);
    EXPECT_EQ(facts.size_options[1], 0);
    EXPECT_TRUE(settings::TestCapabilityBit(&facts.capabilities, settings::CapabilityBit(48)));
    // A lookup without a page record, or without a window, must report failure to the settings
    // core.
    EXPECT_FALSE(settings::LookUpSheet(bare, &facts));
    EXPECT_FALSE(settings::LookUpSheet(nullptr, &facts));
    DestroyWindow(page);
    DestroyWindow(bare);
}

}  // namespace
}  // namespace kelv::ui
