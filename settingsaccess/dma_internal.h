// What the `DMA_` calls share: item location, ANSI conversion that reports every
// failure and truncation, and the field tables of the element types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "settings/items/item_engine.h"
#include "settingsaccess/dma_api.h"

namespace kelv::settingsaccess {

using settings::DDMID;
using settings::ItemValueType;

// One field of an element: its offset, width in bytes and the item it holds.
struct ElementField {
    uint16_t offset;
    uint16_t bytes;
    DDMID item;
};

struct ElementLayout {
    DWORD type;
    DWORD size;
    std::span<const ElementField> fields;
};

// Stamps, both sender forms and recipients; null for other types (margin sets are
// handled apart).
const ElementLayout* ElementLayoutOf(DWORD type);

// The margin items in the order the displayed margins fill them.
inline constexpr DDMID kMarginItems[4] = {1827, 1828, 1826, 1825};

// The stored value type of an item, 0 when it has none.
ItemValueType ItemValueTypeOf(DDMID item);

// An item located in the handle's buffers.
struct ItemPlace {
    settings::ItemLocation at;
    uint8_t* storage = nullptr;  // the item's bytes (`ItemStoragePointer`)
};
// Locates the item of a mapped identifier; false when the engine cannot.
bool LocateItem(const DMAHandle* handle, DDMID item, ItemPlace* place);
// The address of an item's storage from its block and offset, or null.
uint8_t* ItemStoragePointer(uint16_t block, size_t offset, settings::DriverDevmode* devmode,
                            settings::PrinterData* printer_data);

// A UTF-16 field's text up to its first NUL, read within `bytes`.
std::u16string ReadWideField(const uint8_t* field, size_t bytes);
// Zero-fills the field and writes the text with its terminator; false when the text
// and its terminator do not fit.
bool WriteWideField(uint8_t* field, size_t bytes, const std::u16string& text);

// UTF-16 to ANSI bytes (no terminator); false when the conversion fails.
bool WideToAnsi(const std::u16string& text, std::string* out);
// ANSI bytes to UTF-16; false when the conversion fails.
bool AnsiToWide(const char* text, size_t bytes, std::u16string* out);
// The bytes of a caller's text before its NUL, looking at most at `limit` bytes.
size_t BoundedLength(const char* text, size_t limit);

// The element array of a type in the handle, null for other types.
DMAElementArray* ElementArrayOf(DMAHandle* handle, DWORD type);
// Element `index` (0-based) of an array whose stride holds `size` bytes, or null when
// the array cannot hold it.
BYTE* ElementAt(const DMAElementArray& array, DWORD index, DWORD size);

}  // namespace kelv::settingsaccess
