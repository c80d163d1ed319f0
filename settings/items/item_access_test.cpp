// Item access: pointers into the caller's buffers, typed reads, writes by value and
// the effective values that the colour items switch off.
#include "settings/items/item_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "win/windows.h"

namespace kelv::settings {
namespace {

// GoogleTest builds a new fixture object for each test, so every test starts with its own pair of
// buffers and writes made in one cannot show up in another.
class ItemAccessTest : public ::testing::Test {
  protected:
    std::unique_ptr<DriverDevmode> dm_ = std::make_unique<DriverDevmode>();
    std::unique_ptr<PrinterData> pd_ = std::make_unique<PrinterData>();
    // A raw byte view lets the tests place values at the engine's own offsets; offsets from 1604
    // on fall in the extension behind the base DEVMODE.
    uint8_t* DmBytes() { return reinterpret_cast<uint8_t*>(dm_.get()); }
};

TEST_F(ItemAccessTest, AlwaysOnPseudoItemNeedsNoBuffer) {
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    EXPECT_EQ(GetItemValue(kAlwaysOnItem, nullptr, nullptr, &type, &size, &slot), kItemDone);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(slot, 1u);
    // Needing no buffer does not make the output pointers optional: a null size still fails.
    EXPECT_EQ(GetItemValue(kAlwaysOnItem, nullptr, nullptr, &type, nullptr, &slot), kItemMissing);
}

TEST_F(ItemAccessTest, StringsAndFontsComeBackAsPointersIntoTheirBlock) {
    struct Case {
        DDMID id;
        const void* expected;
    };
    // One case per block: 19 and 357 lie in the base, 1795 is 4 bytes into the extension and 5121
    // is in the PrinterData. 357 starts at 816, so its orientation field, 12 bytes in, is the 828
    // that the engine writes for the second font angle.
    const Case cases[] = {
        {19, DmBytes() + 102},
        {1795, DmBytes() + 1604 + 4},
        {5121, reinterpret_cast<uint8_t*>(pd_.get()) + 18},
        {357, DmBytes() + 816},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        WORD type = 0;
        LONG size = 0;
        void* pointer = nullptr;
        EXPECT_EQ(GetItemValue(c.id, dm_.get(), pd_.get(), &type, &size, &pointer), kItemDone);
        EXPECT_EQ(pointer, c.expected);
    }
}

TEST_F(ItemAccessTest, TypedReadsNeedTheReportedSize) {
    DmBytes()[316] = 5;  // item 270, stored as a byte, reported as 16-bit
    dm_->dm.dmCopies = 3;
    struct Case {
        DDMID id;
        WORD expected_type;
        uint64_t value;
    };
    // Only the size has to match. Item 12 is 2 bytes wide, so it reads as kTypeInt16 but gives 0
    // as kTypeInt32, which needs 4. Item 270 gives 0 as a byte because its reported width counts,
    // not its stored one.
    const Case cases[] = {
        {270, kTypeUInt16, 5},      {270, kTypeByte, 0},         {12, kTypeInt16, 3},    {12, kTypeInt32, 0},
        {12, kTypeLogFontField, 0}, {306, kTypeLogFontField, 0}, {304, kTypeLogFont, 0}, {26, kTypeUInt16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.id << " as " << c.expected_type);
        EXPECT_EQ(GetTypedItemValue(dm_.get(), pd_.get(), c.id, c.expected_type), c.value);
    }
    // For a string the returned number is the address of the field itself, so it is valid only as
    // long as dm_ lives.
    const auto text = GetTypedItemValue(dm_.get(), pd_.get(), 19, kTypeString);
    EXPECT_EQ(reinterpret_cast<const void*>(text), DmBytes() + 102);
    EXPECT_EQ(GetTypedItemValue(nullptr, pd_.get(), 8202, kTypeUInt16), 0u);
}

TEST_F(ItemAccessTest, DirectWritesReportTheEngineResult) {
    EXPECT_EQ(SetItemValueDirect(dm_.get(), pd_.get(), 12, kTypeInt16, 2, uint64_t{7}), kItemDone);
    EXPECT_EQ(dm_->dm.dmCopies, 7);
    // The snapshot covers the whole structure, so the comparison below also catches a rejected
    // write that changes a byte outside its own item.
    const std::vector<uint8_t> before(DmBytes(), DmBytes() + sizeof(DriverDevmode));
    // Item 12 accepts the type but is 2 bytes wide; the engine compares sizes before it stores, so
    // 9 must not arrive.
    EXPECT_EQ(SetItemValueDirect(dm_.get(), pd_.get(), 12, kTypeInt16, 4, uint64_t{9}), kItemWrongSize);
    EXPECT_EQ(SetItemValueDirect(dm_.get(), pd_.get(), 26, kTypeInt16, 2, uint64_t{9}), kItemUnknownId);
    EXPECT_EQ(std::vector<uint8_t>(DmBytes(), DmBytes() + sizeof(DriverDevmode)), before);
    EXPECT_EQ(SetItemValueDirect(nullptr, pd_.get(), 8202, kTypeUInt16, 2, uint64_t{1}), -1);
    // The cast selects the untyped pointer overload. 64 is only an upper bound: the engine stops
    // at the terminator, so the 12 bytes of "Model" with its NUL are looked at and nothing behind
    // them.
    EXPECT_EQ(
        SetItemValueDirect(dm_.get(), pd_.get(), 259, kTypeString, 64, static_cast<const void*>(u"Model")),
        kItemDone);
    EXPECT_EQ(std::u16string(dm_->priv.model_name), u"Model");
}

TEST_F(ItemAccessTest, ColourItemsSwitchOtherItemsOff) {
    // Stored values of the switched items.
    std::memcpy(DmBytes() + 356, "\x11\x22\x33\x00", 4);  // 392-394
    DmBytes()[1506] = 0x44;                               // 454
    std::memcpy(DmBytes() + 328 + 2 * 4, "\x55\x00", 2);  // 278
    struct Case {
        uint8_t color_mode;  // 270
        uint8_t item293;
        DDMID id;
        uint64_t effective;
        int activity;
    };
    // Colour mode 1 switches 392 off and leaves 454 in force, and mode 2 does the reverse. 278
    // needs both mode 2 and 293 equal to 4. 393 owns the second byte lane of its word and is not
    // shifted down, so the stored 0x22 reads as 0x2200. 12 has no controlling item; its 0 is
    // simply the stored value.
    const Case cases[] = {
        {1, 2, 392, 0, kItemSwitchedOff}, {1, 2, 454, 0x44, kItemInForce},   {2, 2, 392, 0x11, kItemInForce},
        {2, 2, 454, 0, kItemSwitchedOff}, {2, 2, 393, 0x2200, kItemInForce}, {2, 4, 278, 0x55, kItemInForce},
        {1, 4, 278, 0, kItemSwitchedOff}, {2, 3, 278, 0, kItemSwitchedOff},  {2, 3, 12, 0, kItemInForce},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.id << " with ColorMode " << int{c.color_mode});
        // Both controlling bytes are set anew in each case because the cases share one buffer.
        DmBytes()[316] = c.color_mode;
        DmBytes()[377] = c.item293;  // 293 is the third byte of 291-295 at 375
        EXPECT_EQ(GetItemActivity(c.id, dm_.get(), pd_.get()), c.activity);
        EXPECT_EQ(GetEffectiveItemValue(dm_.get(), pd_.get(), c.id), c.effective);
    }
    // The low byte of 271 controls 1307.
    dm_->priv.flags0 = 1u << 26;  // 1307 is bit 26 of the word at 288
    // The bytes are stored low first. Low byte 8 keeps 1307 in force; in the second pattern the 8
    // sits in the high byte and the low byte is 9, which switches it off.
    std::memcpy(DmBytes() + 318, "\x08\x01", 2);
    EXPECT_EQ(GetEffectiveItemValue(dm_.get(), pd_.get(), 1307), 1u);
    std::memcpy(DmBytes() + 318, "\x09\x08", 2);
    EXPECT_EQ(GetEffectiveItemValue(dm_.get(), pd_.get(), 1307), 0u);
    // A controlling item that cannot be read (no DEVMODE for 270) fails the read.
    WORD type = 0;
    uint64_t slot = 0;
    EXPECT_EQ(GetItemActivity(392, nullptr, pd_.get()), kItemControlUnreadable);
    // Here the DEVMODE is present and the null size pointer is what makes the read fail.
    EXPECT_EQ(GetEffectiveItem(392, dm_.get(), pd_.get(), &type, nullptr, &slot), 3);
}

// A failed read is told apart from a flag word whose every bit is set.
TEST_F(ItemAccessTest, EffectiveReadsReportFailureApartFromTheValue) {
    // Item 6 reads this field, so its genuine value now equals kEffectiveValueFailed.
    dm_->dm.dmFields = 0xFFFFFFFF;
    uint64_t value = 1;
    ASSERT_TRUE(ReadEffectiveItemValue(dm_.get(), pd_.get(), 6, &value));
    EXPECT_EQ(value, 0xFFFFFFFFu);
    // The variable still holds 0xFFFFFFFF from the successful read, so the 0 expected next proves
    // that a failure clears it.
    EXPECT_FALSE(ReadEffectiveItemValue(nullptr, pd_.get(), 6, &value));  // no DEVMODE to read
    EXPECT_EQ(value, 0u);
    EXPECT_FALSE(ReadEffectiveItemValue(dm_.get(), pd_.get(), 0x7000, &value));  // outside every range
    EXPECT_FALSE(ReadEffectiveItemValue(dm_.get(), pd_.get(), 6, nullptr));
}

TEST_F(ItemAccessTest, SpecialEffectiveValues) {
    DmBytes()[797] = 1;  // 346
    // The stored 1 of item 346 stays in place throughout; at 300 it reads as 0 and at 600 as
    // itself.
    dm_->dm.dmPrintQuality = 300;
    EXPECT_EQ(GetEffectiveItemValue(dm_.get(), pd_.get(), 346), 0u);
    dm_->dm.dmPrintQuality = 600;
    EXPECT_EQ(GetEffectiveItemValue(dm_.get(), pd_.get(), 346), 1u);

    pd_->settings_a[1124 - 16] = 0x07;  // 8205
    EXPECT_EQ(GetEffectiveItemValue(dm_.get(), pd_.get(), 8205), 7u);
    // Setting 336 replaces the value that is read for 8205, not the stored 7, which the read
    // without a DEVMODE returns again.
    DmBytes()[750] = 1;  // 336
    EXPECT_EQ(GetEffectiveItemValue(dm_.get(), pd_.get(), 8205), 0x01010802u);
    // Without a DEVMODE, 336 cannot be read and the stored value stands.
    EXPECT_EQ(GetEffectiveItemValue(nullptr, pd_.get(), 8205), 7u);

    EXPECT_EQ(GetEffectiveItemValue(dm_.get(), pd_.get(), 26), kEffectiveValueFailed);
    EXPECT_EQ(GetEffectiveItemValue(dm_.get(), pd_.get(), 0x9029), 1u);
}

TEST(DevmodeBufferTest, SizeClasses) {
    // Only 1 selects the base size; 0 and 2 stand for any other class.
    for (int size_class : {0, 1, 2}) {
        SCOPED_TRACE(size_class);
        const size_t bytes = size_class == 1 ? 1604u : 5896u;
        EXPECT_EQ(GetDevmodeBufferSize(size_class), bytes);
        auto* buffer = static_cast<uint8_t*>(AllocDevmodeBuffer(size_class));
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(GlobalSize(buffer), bytes);
        for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(buffer[i], 0) << i;
        // A non-zero pattern is needed because the new copy is zero-filled: comparing zeros would
        // pass even if nothing were copied.
        std::memset(buffer, 0x5A, bytes);
        auto* copy = static_cast<uint8_t*>(AllocDevmodeBuffer(size_class));
        CopyDevmodeBuffer(copy, buffer, size_class);
        EXPECT_EQ(std::memcmp(copy, buffer, bytes), 0);
        ClearDevmodeBuffer(copy, size_class);
        // Checking the last byte shows that the clear reaches the end of the size class.
        EXPECT_EQ(copy[bytes - 1], 0);
        FreeDevmodeBuffer(copy);
        FreeDevmodeBuffer(buffer);
    }
}

}  // namespace
}  // namespace kelv::settings
