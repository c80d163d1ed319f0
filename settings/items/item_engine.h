// The item table and the item engine: where every settings item lives (block, type,
// offset, length) and the two operations that read and write one item by `DDMID`
// over the caller's `DriverDevmode` and `PrinterData`. The engine keeps no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "settings/items/driver_devmode.h"
#include "settings/items/item_types.h"

namespace kelv::settings {

// Blocks an item can live in.
inline constexpr uint16_t kBlockDevmodeBase = 0;  // DEVMODEW + DevmodePrivate
inline constexpr uint16_t kBlockExtension = 1;    // DevmodeExtension
inline constexpr uint16_t kBlockPrinterData = 2;  // PrinterData

// One row of `ItemLayoutTable`.
struct ItemLayoutRow {
    DDMID id;
    ItemValueType type;      // stored type
    ItemValueType exchange;  // 0, or the type callers may also exchange the value in
    size_t offset;           // inside the block; for a bit item, the word holding the bit
    uint32_t length;         // field bytes of strings (NUL included), 92 for a LOGFONTW, else 0
};

// One layout group: a block, an inclusive identifier range and its rows.
struct ItemLayoutGroup {
    uint16_t block;
    DDMID first;
    DDMID last;
    std::span<const ItemLayoutRow> rows;
};

// The 13 layout groups in search order.
std::span<const ItemLayoutGroup> ItemLayoutTable();

// One entry of `ItemBitMaskTable`: a bit item and its bit.
struct ItemBitMask {
    DDMID id;
    uint32_t mask;
};
// The four mask lists (0x501, 0x901, 0x1001, 0x1201), each ended by identifier 0.
std::span<const std::span<const ItemBitMask>> ItemBitMaskTable();

// Everything the engine knows about an item's place.
struct ItemLocation {
    ItemValueType type = 0;
    ItemValueType exchange = 0;
    uint32_t length = 0;
    size_t offset = 0;
    uint16_t block = 0;
    uint8_t* address = nullptr;  // the value (or its word) inside the caller's buffer
    int slot_size = 0;           // slot bytes of the stored type
    size_t block_size = 0;       // bytes of the item's block
    uint32_t mask = 0;           // bit items: the item's bit, 0 when it has none
    bool is_bit = false;
};

// Slot bytes of a value type; 0 for an invalid type.
int GetValueTypeSize(ItemValueType type);
// Whether `id` lies in one of the four bit-item ranges.
bool IsBitItem(DDMID id);
// The bit of a bit item from `ItemBitMaskTable`; FALSE when it has none.
[[nodiscard]] bool GetItemBitMask(DDMID id, uint32_t* mask);
// Finds the item's row and its address in the given buffers.
[[nodiscard]] ItemResult LookupItemLayout(DDMID id, DriverDevmode* devmode, PrinterData* printer_data,
                                          ItemLocation* location);

// Reads one item. Strings and LOGFONTWs answer the field's offset in `block`.
[[nodiscard]] ItemResult dma_GetValue(DDMID id, DriverDevmode* devmode, PrinterData* printer_data, WORD* type,
                                      LONG* size, void* value_slot, WORD* block);
// Writes one item from the caller's 8-byte slot (a pointer for strings and LOGFONTWs).
[[nodiscard]] ItemResult dma_SetValue(DDMID id, DriverDevmode* devmode, PrinterData* printer_data, WORD type,
                                      LONG size, const void* value_slot);

}  // namespace kelv::settings
