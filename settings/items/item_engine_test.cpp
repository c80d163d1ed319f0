// Item engine: reads and writes through dma_GetValue/dma_SetValue checked against the
// bytes of the DEVMODE and printer record, the result codes, the special items and the
// linked writes.
#include "settings/items/item_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace kelv::settings {
namespace {

struct Read {
    ItemResult result;
    WORD type;
    LONG size;
    uint64_t value;
    WORD block;
};

class ItemEngineTest : public ::testing::Test {
  protected:
    std::unique_ptr<DriverDevmode> dm_ = std::make_unique<DriverDevmode>();
    std::unique_ptr<PrinterData> pd_ = std::make_unique<PrinterData>();

    uint8_t* DmBytes() { return reinterpret_cast<uint8_t*>(dm_.get()); }
    uint8_t* PdBytes() { return reinterpret_cast<uint8_t*>(pd_.get()); }
    uint32_t DmWord(size_t offset) {
        uint32_t v = 0;
        std::memcpy(&v, DmBytes() + offset, 4);
        return v;
    }

    Read Get(DDMID id) { return GetFrom(id, dm_.get(), pd_.get()); }
    static Read GetFrom(DDMID id, DriverDevmode* dm, PrinterData* pd) {
        Read r{};
        uint8_t slot[8] = {};
        r.result = dma_GetValue(id, dm, pd, &r.type, &r.size, slot, &r.block);
        std::memcpy(&r.value, slot, 8);
        return r;
    }
    ItemResult Set(DDMID id, WORD type, LONG size, uint64_t value) {
        uint8_t slot[8];
        std::memcpy(slot, &value, 8);
        return dma_SetValue(id, dm_.get(), pd_.get(), type, size, slot);
    }
    ItemResult SetPointer(DDMID id, WORD type, LONG size, const void* pointer) {
        uint8_t slot[8] = {};
        std::memcpy(slot, &pointer, sizeof pointer);
        return dma_SetValue(id, dm_.get(), pd_.get(), type, size, slot);
    }
    // A snapshot of both records, to prove that a failure changed nothing.
    std::vector<uint8_t> Snapshot() {
        std::vector<uint8_t> all(DmBytes(), DmBytes() + sizeof(DriverDevmode));
        all.insert(all.end(), PdBytes(), PdBytes() + sizeof(PrinterData));
        return all;
    }
};

TEST_F(ItemEngineTest, ReadsNumbersAtTheirStoredWidthAndPlace) {
    struct Case {
        DDMID id;
        int block;  // 0 DEVMODE base, 1 extension, 2 printer record
        size_t offset;
        std::vector<uint8_t> stored;
        WORD type;
        LONG size;
        uint64_t value;
    };
    const Case cases[] = {
        {8, 0, 78, {0x09, 0x00}, 2, 2, 9},                       // dmPaperSize
        {7, 0, 76, {0xFE, 0xFF}, 2, 2, 0xFFFE},                  // signed 16-bit, not extended
        {6, 0, 72, {0x01, 0x02, 0x03, 0x04}, 5, 4, 0x04030201},  // dmFields
        {257, 0, 220, {0x38, 0x52}, 3, 2, 0x5238},
        {270, 0, 316, {0x02}, 3, 2, 2},  // byte exchanged as 16-bit
        {346, 0, 797, {0x7F}, 8, 1, 0x7F},
        {306, 0, 588, {0x10, 0x27, 0, 0}, 10, 4, 10000},  // lfHeight of the first font
        {1825, 1, 2052, {0xFF, 0xFF, 0xFF, 0xFF}, 4, 4, 0xFFFFFFFF},
        {1863, 1, 3816, {0x34, 0x12}, 2, 2, 0x1234},
        {8202, 2, 0, {0x04, 0x18}, 3, 2, 6148},
        {5168, 2, 3980, {0x01, 0, 0, 0x80}, 1, 4, 0x80000001},  // a whole word, not a bit item
        {8205, 2, 1124, {0x02, 0x08, 0x01, 0x01}, 5, 4, 0x01010802},
        {4353, 2, 3048, {0xAA}, 8, 1, 0xAA},
        {5889 + 10, 2, 3156, {0x10, 0x08}, 3, 2, 0x0810},     // width of user paper slot 10
        {6160 + 1, 2, 1608 + 10 + 2, {0x05, 0x00}, 3, 2, 5},  // field 1 of record 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        dm_ = std::make_unique<DriverDevmode>();
        pd_ = std::make_unique<PrinterData>();
        uint8_t* base = c.block == 2 ? PdBytes() : DmBytes() + (c.block == 1 ? 1604 : 0);
        std::memcpy(base + c.offset, c.stored.data(), c.stored.size());
        const Read r = Get(c.id);
        EXPECT_EQ(r.result, kItemDone);
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.size, c.size);
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.block, c.block);
    }
}

TEST_F(ItemEngineTest, EveryResultCodeAndNothingChangesOnFailure) {
    const char16_t sixty_six[34] = u"012345678901234567890123456789012";
    struct Case {
        const char* what;
        DDMID id;
        bool devmode;
        bool printer;
        WORD type;
        LONG size;
        ItemResult result;
    };
    const Case cases[] = {
        {"outside all ranges", 26, true, true, 3, 2, kItemUnknownId},
        {"pseudo item is not an engine item", 0x9029, true, true, 1, 4, kItemUnknownId},
        {"above all ranges", 0x8001, true, true, 3, 2, kItemUnknownId},
        {"no row inside a range", 289, true, true, 3, 2, kItemMissing},
        {"no row in the printer record", 5122, true, true, 3, 2, kItemMissing},
        {"block 0 without a DEVMODE", 8, false, true, 2, 2, kItemMissing},
        {"block 1 without a DEVMODE", 1793, false, true, 3, 2, kItemMissing},
        {"block 2 without a printer record", 8202, true, false, 3, 2, kItemMissing},
        {"bit item without a mask", 0x1031, true, true, 1, 4, kItemMissing},
        {"wrong type", 270, true, true, 5, 4, kItemWrongType},
        {"wrong size for the exchange type", 270, true, true, 3, 4, kItemWrongSize},
        {"wrong size for the stored type", 8, true, true, 2, 4, kItemWrongSize},
        {"string type for a number", 8, true, true, 6, 8, kItemWrongType},
        {"caller size above the field", 19, true, true, 6, 66, kItemDoesNotFit},
        {"string longer than the field", 19, true, true, 6, 64, kItemDoesNotFit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = Snapshot();
        uint8_t slot[8] = {};
        const void* text = sixty_six;
        if (c.type == kTypeString)
            std::memcpy(slot, &text, sizeof text);
        else
            slot[0] = 3;
        DriverDevmode* dm = c.devmode ? dm_.get() : nullptr;
        PrinterData* pd = c.printer ? pd_.get() : nullptr;
        EXPECT_EQ(dma_SetValue(c.id, dm, pd, c.type, c.size, slot), c.result);
        EXPECT_EQ(Snapshot(), before);
        if (c.result != kItemWrongType && c.result != kItemWrongSize && c.result != kItemDoesNotFit) {
            WORD type = 77;
            LONG size = 77;
            uint8_t out[8];
            std::memset(out, 0xCC, 8);
            EXPECT_EQ(dma_GetValue(c.id, dm, pd, &type, &size, out, nullptr), c.result);
            EXPECT_EQ(type, 77);
            EXPECT_EQ(size, 77);
            EXPECT_EQ(out[0], 0xCC);
        }
    }
}

TEST_F(ItemEngineTest, MissingArgumentsAnswerMissing) {
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[8] = {};
    EXPECT_EQ(dma_GetValue(8, dm_.get(), pd_.get(), nullptr, &size, slot, nullptr), kItemMissing);
    EXPECT_EQ(dma_GetValue(8, dm_.get(), pd_.get(), &type, nullptr, slot, nullptr), kItemMissing);
    EXPECT_EQ(dma_GetValue(8, dm_.get(), pd_.get(), &type, &size, nullptr, nullptr), kItemMissing);
    EXPECT_EQ(dma_SetValue(8, dm_.get(), pd_.get(), 2, 2, nullptr), kItemMissing);
    EXPECT_EQ(SetPointer(19, kTypeString, 64, nullptr), kItemMissing);
    EXPECT_EQ(SetPointer(304, kTypeLogFont, 92, nullptr), kItemMissing);
    // Reading a printer-record item needs only the printer record.
    EXPECT_EQ(GetFrom(8202, nullptr, pd_.get()).result, kItemDone);
}

TEST_F(ItemEngineTest, ByteStoredItemTakesTheLowByteOfEitherType) {
    EXPECT_EQ(Set(270, kTypeUInt16, 2, 0x0102), kItemDone);
    EXPECT_EQ(DmBytes()[316], 0x02);
    EXPECT_EQ(DmBytes()[317], 0x00);  // the next field is untouched
    EXPECT_EQ(Set(270, kTypeByte, 1, 0x07), kItemDone);
    EXPECT_EQ(DmBytes()[316], 0x07);
    const Read r = Get(270);
    EXPECT_EQ(r.type, 3);
    EXPECT_EQ(r.size, 2);
    EXPECT_EQ(r.value, 7u);
}

TEST_F(ItemEngineTest, BitItemsIncludingInvertedAndSharedBits) {
    // 1281 is bit 0 of the word at 288: the first byte of the value decides.
    EXPECT_EQ(Set(1281, kTypeOnOff, 4, 2), kItemDone);
    EXPECT_EQ(DmWord(288), 0x1u);
    EXPECT_EQ(Set(1281, kTypeOnOff, 1 /* any size */, 256), kItemDone);
    EXPECT_EQ(DmWord(288), 0x0u);

    // 1284 is bit 3, stored inverted, and looks only at bit 0 of the first byte.
    EXPECT_EQ(Set(1284, kTypeOnOff, 4, 2), kItemDone);
    EXPECT_EQ(DmWord(288), 0x8u);
    EXPECT_EQ(Get(1284).value, 0u);
    EXPECT_EQ(Set(1284, kTypeUInt32, 4, 1), kItemDone);  // exchange type 5
    EXPECT_EQ(DmWord(288), 0x0u);
    const Read inverted = Get(1284);
    EXPECT_EQ(inverted.type, 5);
    EXPECT_EQ(inverted.size, 4);
    EXPECT_EQ(inverted.value, 1u);

    // 1296 is bit 15 exchanged as a byte.
    EXPECT_EQ(Set(1296, kTypeByte, 1, 1), kItemDone);
    EXPECT_EQ(DmWord(288), 0x8000u);
    const Read as_byte = Get(1296);
    EXPECT_EQ(as_byte.type, 8);
    EXPECT_EQ(as_byte.size, 1);
    EXPECT_EQ(as_byte.value, 1u);
    EXPECT_EQ(Set(1296, kTypeByte, 4, 1), kItemWrongSize);

    // The whole flag word 260 sees the bits.
    EXPECT_EQ(Get(260).value, 0x8000u);

    // 4161 (0x1041) is the same bit as 4111 (0x100F): bit 14 of the printer word at 8.
    EXPECT_EQ(Set(4111, kTypeOnOff, 4, 1), kItemDone);
    EXPECT_EQ(pd_->option_bits, 0x4000u);
    EXPECT_EQ(Get(4161).value, 1u);
    EXPECT_EQ(Set(4161, kTypeOnOff, 4, 0), kItemDone);
    EXPECT_EQ(Get(4111).value, 0u);

    // Extension bits run word after word: 2528 is bit 31 of the word at 3984.
    EXPECT_EQ(Set(2528, kTypeOnOff, 4, 1), kItemDone);
    EXPECT_EQ(dm_->extension.flag_words[6], 0x80000000u);
    EXPECT_EQ(Get(1875).value, 0x80000000u);
}

TEST_F(ItemEngineTest, ByteLanesKeepTheOtherBitsOfTheWord) {
    std::memcpy(DmBytes() + 356, "\x11\x22\x33\x44", 4);
    EXPECT_EQ(Set(393, kTypeUInt32, 4, 0x1234), kItemDone);
    EXPECT_EQ(DmWord(356), 0x44331211u);
    EXPECT_EQ(Get(392).value, 0x11u);
    EXPECT_EQ(Get(393).value, 0x1200u);  // not shifted down
    EXPECT_EQ(Get(394).value, 0x330000u);
    EXPECT_EQ(Set(403, kTypeUInt32, 4, 0xFFFFFFFF), kItemDone);
    EXPECT_EQ(DmWord(368), 0x00FF0000u);
}

TEST_F(ItemEngineTest, Item14PacksPrintQualityAndYResolution) {
    EXPECT_EQ(Set(14, kTypeUInt32, 4, 600u * 65536 + 400), kItemDone);
    EXPECT_EQ(dm_->dm.dmPrintQuality, 600);
    EXPECT_EQ(dm_->dm.dmYResolution, 400);
    EXPECT_EQ(dm_->dm.dmColor, 0);  // the field between them stays
    EXPECT_EQ(Get(14).value, 600u * 65536 + 400);
    dm_->dm.dmPrintQuality = DMRES_HIGH;
    dm_->dm.dmYResolution = 600;
    EXPECT_EQ(Get(14).value, static_cast<uint32_t>(-4 * 65536 + 600));
}

TEST_F(ItemEngineTest, FontAnglePairsAreWrittenTogether) {
    EXPECT_EQ(Set(311, kTypeLogFontField, 4, 900), kItemDone);
    EXPECT_EQ(dm_->priv.first_font.lfEscapement, 900);
    EXPECT_EQ(dm_->priv.first_font.lfOrientation, 900);
    EXPECT_EQ(Get(311).value, 900u);
    EXPECT_EQ(Set(309, kTypeLogFontField, 4, 0), kItemDone);
    EXPECT_EQ(Get(311).result, kItemMissing);

    EXPECT_EQ(Set(364, kTypeLogFontField, 4, 450), kItemDone);
    EXPECT_EQ(dm_->priv.second_font.lfEscapement, 450);
    EXPECT_EQ(dm_->priv.second_font.lfOrientation, 450);
    EXPECT_EQ(Set(362, kTypeLogFontField, 4, 1), kItemDone);
    EXPECT_EQ(Get(364).result, kItemDone);  // 364 does not compare the pair
}

TEST_F(ItemEngineTest, StringsFitTheirFieldAndTheCallerSize) {
    const std::u16string s31(31, u'a');
    const std::u16string s32(32, u'b');
    EXPECT_EQ(SetPointer(19, kTypeString, 64, s31.c_str()), kItemDone);
    EXPECT_EQ(std::u16string(dm_->dm.dmFormName), s31);
    EXPECT_EQ(SetPointer(19, kTypeString, 64, s32.c_str()), kItemDoesNotFit);
    EXPECT_EQ(SetPointer(19, kTypeString, 62, s31.c_str()), kItemDoesNotFit);

    // The rest of the field stays as it was.
    EXPECT_EQ(SetPointer(19, kTypeString, 64, u"xy"), kItemDone);
    EXPECT_EQ(dm_->dm.dmFormName[3], u'a');

    const Read r = Get(19);
    EXPECT_EQ(r.type, 6);
    EXPECT_EQ(r.size, 6);
    EXPECT_EQ(r.value, 102u);  // the field's offset in block 0
    const Read ext = Get(1795);
    EXPECT_EQ(ext.value, 4u);
    EXPECT_EQ(ext.block, 1);
}

TEST_F(ItemEngineTest, StringReadsAndWritesStayInsideTheirBuffers) {
    // A field without a terminator reports its own length, not one unit more.
    for (auto& c : dm_->dm.dmDeviceName) c = u'n';
    EXPECT_EQ(Get(1).size, 64);
    // An odd-length field (329, 49 bytes) without a terminator.
    std::memset(DmBytes() + 693, 'x', 49);
    EXPECT_EQ(Get(329).size, 49);

    // A caller buffer of exactly its size without a terminator is not read past its end.
    auto exact = std::make_unique<char16_t[]>(4);
    for (int i = 0; i < 4; ++i) exact[i] = u'z';
    const auto before = Snapshot();
    EXPECT_EQ(SetPointer(19, kTypeString, 8, exact.get()), kItemDoesNotFit);
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(ItemEngineTest, LogFontNeedsAWholeRecord) {
    LOGFONTW font{};
    font.lfHeight = -12;
    font.lfWeight = 700;
    font.lfCharSet = 128;
    std::memcpy(font.lfFaceName, u"Mono", 10);
    EXPECT_EQ(SetPointer(304, kTypeLogFont, 92, &font), kItemDone);
    const uint8_t expected[] = {0xF4, 0xFF, 0xFF, 0xFF};  // lfHeight -12 at 588
    EXPECT_EQ(std::memcmp(DmBytes() + 588, expected, 4), 0);
    EXPECT_EQ(DmWord(604), 700u);
    EXPECT_EQ(DmBytes()[608 + 3], 128);
    EXPECT_EQ(Get(305).size, 10);  // the face name field, 4 units and NUL
    const Read r = Get(304);
    EXPECT_EQ(r.type, 9);
    EXPECT_EQ(r.size, 92);
    EXPECT_EQ(r.value, 588u);

    // A short record would be read past its end: refused, nothing written.
    auto small = std::make_unique<uint8_t[]>(60);
    const auto before = Snapshot();
    EXPECT_EQ(SetPointer(357, kTypeLogFont, 60, small.get()), kItemDoesNotFit);
    EXPECT_EQ(SetPointer(357, kTypeLogFont, 93, &font), kItemDoesNotFit);
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(ItemEngineTest, BindingEdgeWritesTheDeviceEdge) {
    struct Case {
        uint16_t user;
        ItemResult result;
        uint16_t device;
    };
    const Case cases[] = {{0, kItemDone, 0}, {1, kItemDone, 3},   {3, kItemDone, 3}, {2, kItemDone, 4},
                          {7, kItemDone, 4}, {4, kItemDone, 2},   {8, kItemDone, 2}, {5, kItemDone, 1},
                          {6, kItemDone, 1}, {9, kItemMissing, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        EXPECT_EQ(Set(267, kTypeUInt16, 2, c.user), c.result);
        EXPECT_EQ(DmBytes()[308], c.user);  // the first store stays even when the link fails
        EXPECT_EQ(DmBytes()[686], c.device);
    }
}

TEST_F(ItemEngineTest, FinishingPositionsFollowOrientationAndPagesPerSheet) {
    struct Case {
        DDMID item;
        uint16_t orientation;
        uint8_t pages;
        uint16_t user;
        ItemResult result;
        size_t device_offset;
        uint16_t device;
    };
    const Case cases[] = {
        {320, 1, 1, 3, kItemDone, 688, 257},   // staple, portrait, 1 up: row 1
        {320, 1, 2, 3, kItemDone, 688, 771},   // 2 up turns the sheet: row 3
        {320, 2, 3, 9, kItemDone, 688, 1542},  // no layout class, row 9 needs none
        {320, 2, 3, 3, kItemMissing, 688, 0},  // no layout class
        {341, 1, 1, 2, kItemDone, 794, 257},   // punch value 2 finds row 1
        {341, 2, 1, 2, kItemDone, 794, 771},  {341, 1, 1, 9, kItemMissing, 794, 0},  // no such punch value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.item << " " << c.user);
        dm_ = std::make_unique<DriverDevmode>();
        dm_->dm.dmOrientation = static_cast<SHORT>(c.orientation);
        DmBytes()[379] = c.pages;  // item 295
        EXPECT_EQ(Set(c.item, kTypeUInt16, 2, c.user), c.result);
        uint16_t device = 0;
        std::memcpy(&device, DmBytes() + c.device_offset, 2);
        EXPECT_EQ(device, c.device);
    }
}

}  // namespace
}  // namespace kelv::settings
