// Item access over the item engine: pointers in place of offsets for strings and
// fonts, the always-on pseudo item, and effective values that the colour mode and the
// colour items switch off.
#include "settings/items/item_access.h"

#include <cstring>

#include "settings/items/item_engine.h"
#include "settings/items/item_ids.h"
#include "win/windows.h"

namespace kelv::settings {
namespace {

// Reads and writes numbered settings in a DEVMODE and the printer-wide record through the item
// engine, and works out which of them take effect. A value travels in a slot of kValueSlotBytes
// bytes with its type and size beside it. The effective readers fetch the stored value, look up
// the items that control it, and zero the slot if it is switched off; the stored data stays as it
// is. No state is kept between calls.
constexpr uint32_t kForcedKorvaVersion = 0x01010802;
constexpr int kHighQualityDpi = 600;

bool InRange(DDMID id, DDMID first, DDMID last) {
    return id >= first && id <= last;
}

// Reads a controlling item as a number; false when it cannot be read.
bool ReadControl(DDMID id, DriverDevmode* devmode, PrinterData* printer_data, uint32_t* value) {
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    // Controls are read as stored, so a control is not itself subject to being switched off.
    if (GetItemValue(id, devmode, printer_data, &type, &size, slot) != kItemDone) return false;
    uint32_t v = 0;
    std::memcpy(&v, slot, sizeof v);
    *value = v;
    return true;
}

int Activity(bool in_force) {
    return in_force ? kItemInForce : kItemSwitchedOff;
}

// Bytes of the slot cleared when an item is switched off.
size_t ClearedBytes(DDMID id) {
    // These ids are the same set that GetItemActivity can switch off. An id added there but not
    // here would clear 0 bytes, and GetEffectiveItem would return its stored value as if it were
    // in force.
    if (id == 273 || InRange(id, 392, 400) || id == 1303 || id == 1304 || id == 1307 || id == 1308 ||
        id == 1311 || id == 1317 || id == 1318) {
        return 4;
    }
    if (InRange(id, 274, 288) || id == 291) return 2;
    if (id == 454) return 1;
    if (id == 1832 || id == 1833) return kValueSlotBytes;
    return 0;
}

}  // namespace

ItemResult GetItemValue(DDMID id, DriverDevmode* devmode, PrinterData* printer_data, WORD* type, LONG* size,
                        void* value_slot) {
    // Answered without the engine, so both buffers may be null. Four bytes of the slot are
    // written; the rest keep what the caller had there.
    if (id == kAlwaysOnItem) {
        if (type == nullptr || size == nullptr || value_slot == nullptr) return kItemMissing;
        *type = kTypeOnOff;
        *size = 4;
        const uint32_t on = 1;
        std::memcpy(value_slot, &on, sizeof on);
        return kItemDone;
    }
    WORD block = 0;
    const ItemResult result = dma_GetValue(id, devmode, printer_data, type, size, value_slot, &block);
    if (result != kItemDone) return result;
    // The engine gives strings and fonts as an offset within their block: offset 16 in the
    // extension becomes devmode + 1604 + 16. The pointer is valid as long as the caller's buffer.
    if (*type == kTypeString || *type == kTypeLogFont) {
        uint64_t offset = 0;
        std::memcpy(&offset, value_slot, sizeof offset);
        uint8_t* base = block == kBlockPrinterData ? reinterpret_cast<uint8_t*>(printer_data)
                                                   : reinterpret_cast<uint8_t*>(devmode) +
                                                         (block == kBlockExtension ? kDevmodeBaseBytes : 0);
        void* pointer = base + offset;
        std::memcpy(value_slot, &pointer, sizeof pointer);
    }
    return result;
}

ItemResult SetItemValue(DDMID id, DriverDevmode* devmode, PrinterData* printer_data, WORD type, LONG size,
                        const void* value_slot) {
    return dma_SetValue(id, devmode, printer_data, type, size, value_slot);
}

// Any failure returns 0, so a stored 0 and an unreadable item look the same here.
uint64_t GetTypedItemValue(DriverDevmode* devmode, PrinterData* printer_data, DDMID id, WORD expected_type) {
    if (devmode == nullptr) return 0;
    LONG expected_size = 0;
    switch (expected_type) {
        case kTypeOnOff:
        case kTypeInt32:
        case kTypeUInt32:
            expected_size = 4;
            break;
        case kTypeInt16:
        case kTypeUInt16:
            expected_size = 2;
            break;
        case kTypeByte:
            expected_size = 1;
            break;
        case kTypeString:
            expected_size = -1;
            break;  // any size
        default:
            return 0;
    }
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    if (GetItemValue(id, devmode, printer_data, &type, &size, slot) != kItemDone) return 0;
    // Sizes are compared, not types: a kTypeUInt32 item read as kTypeOnOff passes, as both take 4
    // bytes.
    if (expected_size >= 0 && size != expected_size) return 0;
    uint64_t value = 0;
    std::memcpy(&value, slot, sizeof value);
    return value;
}

int SetItemValueDirect(DriverDevmode* devmode, PrinterData* printer_data, DDMID id, WORD type, LONG size,
                       uint64_t value) {
    // A null devmode is refused even when the item lives in printer_data.
    if (devmode == nullptr) return -1;
    uint8_t slot[kValueSlotBytes];
    // The copy takes as many bytes as the slot has, so kValueSlotBytes must not exceed the 8 bytes
    // of value.
    std::memcpy(slot, &value, sizeof slot);
    return dma_SetValue(id, devmode, printer_data, type, size, slot);
}

int SetItemValueDirect(DriverDevmode* devmode, PrinterData* printer_data, DDMID id, WORD type, LONG size,
                       const void* pointer) {
    if (devmode == nullptr) return -1;
    uint8_t slot[kValueSlotBytes] = {};
    // The address itself goes into the slot, not the data behind it.
    std::memcpy(slot, &pointer, sizeof pointer);
    return dma_SetValue(id, devmode, printer_data, type, size, slot);
}

// The id groups do not overlap, so the order of the checks has no effect on the answer. Ids
// outside them are in force without a control being read.
int GetItemActivity(DDMID id, DriverDevmode* devmode, PrinterData* printer_data) {
    uint32_t color_mode = 0;
    uint32_t item293 = 0;
    const bool needs_293 = InRange(id, 273, 277) || InRange(id, 282, 288) || id == 1303 || id == 1304 ||
                           id == 1832 || id == 1833;
    const bool needs_both = InRange(id, 278, 281) || id == 291;
    const bool color_only = InRange(id, 392, 400) || id == 1317;
    const bool gray_only = id == 454 || id == 1308 || id == 1311 || id == 1318;
    if (needs_293) {
        if (!ReadControl(kItemColorMatching, devmode, printer_data, &item293)) return kItemControlUnreadable;
        return Activity(item293 == 2 || item293 == 4);
    }
    if (needs_both) {
        if (!ReadControl(kItemColorMode, devmode, printer_data, &color_mode)) return kItemControlUnreadable;
        if (!ReadControl(kItemColorMatching, devmode, printer_data, &item293)) return kItemControlUnreadable;
        // Colour mode 2 with matching 4 is in force; colour mode 1 or matching 3 switches the item
        // off.
        return Activity(color_mode != 1 && (item293 == 2 || item293 == 4));
    }
    if (color_only || gray_only) {
        if (!ReadControl(kItemColorMode, devmode, printer_data, &color_mode)) return kItemControlUnreadable;
        // The two groups are opposites: mode 1 switches the first off and puts the second in
        // force.
        return Activity(color_only ? color_mode != 1 : color_mode == 1);
    }
    if (id == 1307) {
        uint32_t item271 = 0;
        if (!ReadControl(kItemColorKind, devmode, printer_data, &item271)) return kItemControlUnreadable;
        // The low byte decides, so 0x0108 still counts as 8.
        return Activity((item271 & 0xFF) == 8);
    }
    return kItemInForce;
}

int GetEffectiveItem(DDMID id, DriverDevmode* devmode, PrinterData* printer_data, WORD* type, LONG* size,
                     void* value_slot) {
    constexpr int kFailed = 3;
    if (type == nullptr || size == nullptr || value_slot == nullptr) return kFailed;
    if (GetItemValue(id, devmode, printer_data, type, size, value_slot) != kItemDone) return kFailed;
    auto* slot = static_cast<uint8_t*>(value_slot);
    uint32_t control = 0;
    // This item and the next bypass GetItemActivity. If their control cannot be read, the stored
    // value stands and the call succeeds, whereas the general path fails.
    if (id == kItemHighQualityOnly) {
        // The quality is compared as a signed 16-bit number: 300 clears the value, 600 keeps it.
        if (ReadControl(kItemPrintQuality, devmode, printer_data, &control) &&
            static_cast<int16_t>(control) != kHighQualityDpi) {
            std::memset(slot, 0, 4);
        }
        return 0;
    }
    if (id == kItemKorvaVersion) {
        if (ReadControl(kItemFormRegistration, devmode, printer_data, &control) && control == 1) {
            std::memcpy(slot, &kForcedKorvaVersion, 4);
        }
        return 0;
    }
    switch (GetItemActivity(id, devmode, printer_data)) {
        case kItemInForce:
            return 0;
        case kItemSwitchedOff:
            std::memset(slot, 0, ClearedBytes(id));
            return 0;
        // The slot already holds the stored value here, so callers must go by the result.
        default:
            return kFailed;
    }
}

uint64_t GetEffectiveItemValue(DriverDevmode* devmode, PrinterData* printer_data, DDMID id) {
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    // The failure mark is an ordinary uint64_t; ReadEffectiveItemValue reports failure separately.
    if (GetEffectiveItem(id, devmode, printer_data, &type, &size, slot) != 0) return kEffectiveValueFailed;
    uint64_t value = 0;
    std::memcpy(&value, slot, sizeof value);
    return value;
}

BOOL ReadEffectiveItemValue(DriverDevmode* devmode, PrinterData* printer_data, DDMID id, uint64_t* value) {
    if (value == nullptr) return FALSE;
    *value = 0;
    // The output is already 0 here, so a failed read leaves 0 and not an old value.
    WORD type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    if (GetEffectiveItem(id, devmode, printer_data, &type, &size, slot) != 0) return FALSE;
    std::memcpy(value, slot, sizeof *value);
    return TRUE;
}

void* AllocDevmodeBuffer(int size_class) {
    // GPTR zero-fills the buffer; the result is null when the allocation fails.
    return GlobalAlloc(GPTR, GetDevmodeBufferSize(size_class));
}

size_t GetDevmodeBufferSize(int size_class) {
    // Any class other than the base one gets the full 5896 bytes instead of 1604.
    return size_class == kDevmodeBaseClass ? kDevmodeBaseBytes : kDriverDevmodeBytes;
}

void CopyDevmodeBuffer(void* target, const void* source, int size_class) {
    if (target == nullptr || source == nullptr) return;
    // Both buffers must hold the size of this class; memmove lets them overlap.
    std::memmove(target, source, GetDevmodeBufferSize(size_class));
}

void ClearDevmodeBuffer(void* buffer, int size_class) {
    if (buffer == nullptr) return;
    std::memset(buffer, 0, GetDevmodeBufferSize(size_class));
}

void FreeDevmodeBuffer(void* buffer) {
    if (buffer != nullptr) GlobalFree(buffer);
}

}  // namespace kelv::settings
