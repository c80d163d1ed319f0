// The item engine: reads and writes one settings item by identifier in the caller's
// DriverDevmode and PrinterData. What is hard: the special items (14, the byte
// lanes, bit items with the inverted 1284, the two font angle pairs) and the linked
// writes of the finishing items, all checked before anything is written.
#include <bit>
#include <cstring>

#include "settings/items/item_ids.h"
#include "settings/items/item_table_internal.h"
#include "settings/services/le_bytes.h"
#include "settings/items/finishing_maps.h"
#include "settings/items/item_engine.h"

namespace kelv::settings {
namespace {

using detail::get_le16;
using detail::get_le32;
using detail::put_le16;
using detail::put_le32;

constexpr size_t kBlockSizes[] = {kDevmodeBaseBytes, kDevmodeExtensionBytes, kPrinterDataBytes};
constexpr int kPointerBytes = sizeof(void*);
constexpr uint32_t kLogFontBytes = sizeof(LOGFONTW);

// Offsets inside the DEVMODE of the fields that special items combine.
constexpr size_t kPrintQualityOffset = 90;
constexpr size_t kYResolutionOffset = 96;
constexpr size_t kFirstFontEscapement = 596;
constexpr size_t kFirstFontOrientation = 600;
constexpr size_t kSecondFontOrientation = 828;

// The byte lane that a byte item (392-403) owns in its word; 0 for other items.
uint32_t ByteLaneMask(DDMID id) {
    if (id < 392 || id > 403) return 0;
    static constexpr uint32_t kLanes[] = {0xFF, 0xFF00, 0xFF0000};
    return kLanes[(id - 392) % 3];
}

// Number of UTF-16 units before the first NUL, looking at most at `limit` units.
size_t CountUnits(const uint8_t* text, size_t limit, bool* terminated) {
    for (size_t i = 0; i < limit; ++i) {
        if (get_le16(text + 2 * i) == 0) {
            *terminated = true;
            return i;
        }
    }
    *terminated = false;
    return limit;
}

// Writes a LOGFONTW into its stored form, field by field.
void StoreLogFont(uint8_t* field, const LOGFONTW& font) {
    put_le32(field + 0, static_cast<uint32_t>(font.lfHeight));
    put_le32(field + 4, static_cast<uint32_t>(font.lfWidth));
    put_le32(field + 8, static_cast<uint32_t>(font.lfEscapement));
    put_le32(field + 12, static_cast<uint32_t>(font.lfOrientation));
    put_le32(field + 16, static_cast<uint32_t>(font.lfWeight));
    const BYTE bytes[8] = {font.lfItalic,  font.lfUnderline,     font.lfStrikeOut,
                           font.lfCharSet, font.lfOutPrecision,  font.lfClipPrecision,
                           font.lfQuality, font.lfPitchAndFamily};
    std::memcpy(field + 20, bytes, sizeof bytes);
    for (int i = 0; i < LF_FACESIZE; ++i) put_le16(field + 28 + 2 * i, font.lfFaceName[i]);
}

const void* SlotPointer(const void* slot) {
    const void* pointer = nullptr;
    std::memcpy(&pointer, slot, sizeof pointer);
    return pointer;
}

// Writes a 16-bit value into a linked item.
ItemResult WriteLinked(DDMID id, DriverDevmode* devmode, PrinterData* printer_data, uint16_t value) {
    uint8_t slot[kValueSlotBytes] = {};
    put_le16(slot, value);
    return dma_SetValue(id, devmode, printer_data, kTypeUInt16, 2, slot);
}

// 320 and 341: the device-side position follows the chosen one, the orientation and
// the pages per sheet.
ItemResult UpdateFinishingPosition(DDMID id, DriverDevmode* devmode, PrinterData* printer_data,
                                   uint16_t value) {
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    if (dma_GetValue(kItemPagesPerSheet, devmode, printer_data, &type, &size, slot, nullptr) != kItemDone) {
        return kItemMissing;
    }
    const uint16_t pages = get_le16(slot);
    std::memset(slot, 0, sizeof slot);
    const ItemResult orientation_result =
        dma_GetValue(kItemOrientation, devmode, printer_data, &type, &size, slot, nullptr);
    if (orientation_result != kItemDone) return orientation_result;
    const FinishingLayout layout{get_le16(slot), pages, value, 0};
    uint16_t device = 0;
    if (MapFinishingPositionToDevice(id, &layout, &device) != 0) return kItemMissing;
    return WriteLinked(id == kItemStaple ? kItemDeviceStaple : kItemDevicePunch, devmode, printer_data,
                       device);
}

}  // namespace

int GetValueTypeSize(ItemValueType type) {
    switch (type) {
        case kTypeOnOff:
        case kTypeInt32:
        case kTypeUInt32:
        case kTypeLogFontField:
            return 4;
        case kTypeInt16:
        case kTypeUInt16:
            return 2;
        case kTypeByte:
            return 1;
        case kTypeString:
        case kTypeLogFont:
            return kPointerBytes;
        default:
            return 0;
    }
}

ItemResult LookupItemLayout(DDMID id, DriverDevmode* devmode, PrinterData* printer_data,
                            ItemLocation* location) {
    const int16_t index = detail::ItemRowIndex(id);
    if (index == detail::kIndexOutside) return kItemUnknownId;
    if (index == detail::kIndexNoRow || location == nullptr) return kItemMissing;
    const detail::IndexedRow& entry = detail::IndexedRowAt(index);
    const ItemLayoutRow& row = detail::LayoutRowAt(index);

    uint8_t* base = nullptr;
    switch (entry.block) {
        case kBlockDevmodeBase:
            base = reinterpret_cast<uint8_t*>(devmode);
            break;
        case kBlockExtension:
            base = devmode ? reinterpret_cast<uint8_t*>(devmode) + kDevmodeBaseBytes : nullptr;
            break;
        default:
            base = reinterpret_cast<uint8_t*>(printer_data);
            break;
    }
    if (base == nullptr) return kItemMissing;
    const int slot_size = GetValueTypeSize(row.type);
    if (slot_size == 0) return kItemMissing;
    // The value must lie inside its block (the tables are checked, this guards them).
    const size_t width = row.length != 0 ? row.length : (entry.is_bit ? 4u : static_cast<size_t>(slot_size));
    const size_t block_size = kBlockSizes[entry.block];
    if (row.offset + width > block_size) return kItemMissing;

    location->type = row.type;
    location->exchange = row.exchange;
    location->length = row.length;
    location->offset = row.offset;
    location->block = entry.block;
    location->address = base + row.offset;
    location->slot_size = slot_size;
    location->block_size = block_size;
    location->mask = entry.mask;
    location->is_bit = entry.is_bit;
    return kItemDone;
}

ItemResult dma_GetValue(DDMID id, DriverDevmode* devmode, PrinterData* printer_data, WORD* type, LONG* size,
                        void* value_slot, WORD* block) {
    if (type == nullptr || size == nullptr || value_slot == nullptr) return kItemMissing;
    ItemLocation at;
    const ItemResult found = LookupItemLayout(id, devmode, printer_data, &at);
    if (found != kItemDone) return found;
    const uint8_t* dm = reinterpret_cast<const uint8_t*>(devmode);

    if (id == kItemFirstFontAngle &&
        get_le32(dm + kFirstFontEscapement) != get_le32(dm + kFirstFontOrientation)) {
        return kItemMissing;
    }

    // The value and the width at which it goes into the slot.
    uint64_t value = 0;
    int width = 4;
    const uint32_t lane = ByteLaneMask(id);
    if (id == kItemResolutionPair) {
        const int64_t quality = static_cast<int16_t>(get_le16(dm + kPrintQualityOffset));
        const int64_t y_resolution = static_cast<int16_t>(get_le16(dm + kYResolutionOffset));
        value = static_cast<uint32_t>(quality * 65536 + y_resolution);
    } else if (lane != 0) {
        value = get_le32(at.address) & lane;
    } else if (at.is_bit) {
        if (at.mask == 0) return kItemMissing;
        const bool set = (get_le32(at.address) & at.mask) != 0;
        value = (id == kItemInvertedBit) ? !set : set;
    } else if (at.type == kTypeString || at.type == kTypeLogFont) {
        value = at.offset;
        width = kPointerBytes;
    } else {
        width = at.slot_size;
        value = detail::get_le(at.address, width);
    }

    ItemValueType reported_type = at.type;
    int reported_size = at.slot_size;
    if (at.exchange != 0) {
        reported_size = GetValueTypeSize(at.exchange);
        if (reported_size == 0) return kItemMissing;
        reported_type = at.exchange;
    }
    if (at.type == kTypeString) {
        // A field without a terminator reports its own length, never more.
        bool terminated = false;
        const size_t units = CountUnits(at.address, at.length / 2, &terminated);
        reported_size = terminated ? static_cast<int>(2 * units + 2) : static_cast<int>(at.length);
    } else if (at.type == kTypeLogFont) {
        reported_size = kLogFontBytes;
    }

    // The slot is cleared for the reported size and the value goes in at its own
    // width: one write of the wider of the two does both (the value is zero-extended).
    auto* slot = static_cast<uint8_t*>(value_slot);
    const bool place = at.type == kTypeString || at.type == kTypeLogFont;
    detail::put_le(slot, place ? kValueSlotBytes : (reported_size > width ? reported_size : width), value);
    *type = reported_type;
    *size = reported_size;
    if (block != nullptr) *block = at.block;
    return kItemDone;
}

ItemResult dma_SetValue(DDMID id, DriverDevmode* devmode, PrinterData* printer_data, WORD type, LONG size,
                        const void* value_slot) {
    if (value_slot == nullptr) return kItemMissing;
    ItemLocation at;
    const ItemResult found = LookupItemLayout(id, devmode, printer_data, &at);
    if (found != kItemDone) return found;
    const auto* slot = static_cast<const uint8_t*>(value_slot);
    if (at.is_bit && at.mask == 0) return kItemMissing;

    if (at.is_bit && at.exchange == 0) size = 4;
    int expected = 0;
    if (type == at.type) {
        expected = at.slot_size;
    } else if (at.exchange != 0 && type == at.exchange) {
        expected = GetValueTypeSize(at.exchange);
    } else {
        return kItemWrongType;
    }

    // Checks: nothing is written unless they all pass.
    const uint8_t* text = nullptr;
    size_t text_bytes = 0;
    if (at.type == kTypeString) {
        text = static_cast<const uint8_t*>(SlotPointer(slot));
        if (text == nullptr) return kItemMissing;
        if (size < 0 || static_cast<uint32_t>(size) > at.length) return kItemDoesNotFit;
        // Never look past the caller's size or the field.
        bool terminated = false;
        const size_t units = CountUnits(text, static_cast<size_t>(size) / 2, &terminated);
        if (!terminated) return kItemDoesNotFit;
        text_bytes = 2 * units + 2;
        if (text_bytes > at.length || text_bytes > static_cast<size_t>(size)) return kItemDoesNotFit;
    } else if (at.type == kTypeLogFont) {
        if (SlotPointer(slot) == nullptr) return kItemMissing;
        // The caller's record must be a whole LOGFONTW.
        if (size != static_cast<LONG>(kLogFontBytes)) return kItemDoesNotFit;
    } else if (size != expected) {
        return kItemWrongSize;
    }
    const uint32_t lane = ByteLaneMask(id);
    if (at.is_bit) {
        uint32_t word = get_le32(at.address);
        const bool on = (id == kItemInvertedBit) ? (slot[0] & 1) == 0 : slot[0] != 0;
        word = on ? (word | at.mask) : (word & ~at.mask);
        put_le32(at.address, word);
    } else if (lane != 0) {
        const uint32_t word = (get_le32(at.address) & ~lane) | (get_le32(slot) & lane);
        put_le32(at.address, word);
    } else if (id == kItemResolutionPair) {
        const uint32_t pair = get_le32(slot);
        auto* dm = reinterpret_cast<uint8_t*>(devmode);
        put_le16(dm + kPrintQualityOffset, static_cast<uint16_t>(pair >> 16));
        put_le16(dm + kYResolutionOffset, static_cast<uint16_t>(pair));
    } else if (at.type == kTypeString) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(at.address, text, text_bytes);  // host UTF-16 is the stored form
        } else {
            for (size_t i = 0; i + 1 < text_bytes; i += 2) put_le16(at.address + i, get_le16(text + i));
        }
    } else if (at.type == kTypeLogFont) {
        LOGFONTW font;
        std::memcpy(&font, SlotPointer(slot), sizeof font);
        StoreLogFont(at.address, font);
    } else {
        detail::put_le(at.address, at.slot_size, detail::get_le(slot, at.slot_size));
    }

    // Linked items, after the store (which stays when they fail).
    auto* dm = reinterpret_cast<uint8_t*>(devmode);
    switch (id) {
        case kItemFirstFontAngle:
            put_le32(dm + kFirstFontOrientation, get_le32(at.address));
            return kItemDone;
        case kItemSecondFontAngle:
            put_le32(dm + kSecondFontOrientation, get_le32(at.address));
            return kItemDone;
        case kItemBindingEdge: {
            uint16_t device = 0;
            if (MapBindingEdgeToDevice(at.address[0], &device) != 0) return kItemMissing;
            return WriteLinked(kItemDeviceBindingEdge, devmode, printer_data, device);
        }
        case kItemStaple:
        case kItemPunch:
            return UpdateFinishingPosition(id, devmode, printer_data, at.address[0]);
        default:
            return kItemDone;
    }
}

}  // namespace kelv::settings
