// Item access: the layer through which the rest of the driver reads and writes
// settings (typed reads, writes by value, effective values that other items switch
// off) and the settings buffers themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/items/driver_devmode.h"
#include "settings/items/item_types.h"

namespace kelv::settings {

// Reads one item; for strings and LOGFONTWs the slot receives a pointer into the
// caller's buffer. Item 0x9029 is always on and needs no buffer.
[[nodiscard]] ItemResult GetItemValue(DDMID id, DriverDevmode* devmode, PrinterData* printer_data, WORD* type,
                                      LONG* size, void* value_slot);
// Writes one item from the caller's slot (a pointer for strings and LOGFONTWs).
[[nodiscard]] ItemResult SetItemValue(DDMID id, DriverDevmode* devmode, PrinterData* printer_data, WORD type,
                                      LONG size, const void* value_slot);

// The slot's content when the item reads at the size of `expected_type`; 0 on any failure.
uint64_t GetTypedItemValue(DriverDevmode* devmode, PrinterData* printer_data, DDMID id, WORD expected_type);

// Writes a value given by value (numbers in the low bytes); -1 without a DEVMODE,
// else the engine's `ItemResult`.
[[nodiscard]] int SetItemValueDirect(DriverDevmode* devmode, PrinterData* printer_data, DDMID id, WORD type,
                                     LONG size, uint64_t value);
// The same for a string or LOGFONTW given by pointer.
[[nodiscard]] int SetItemValueDirect(DriverDevmode* devmode, PrinterData* printer_data, DDMID id, WORD type,
                                     LONG size, const void* pointer);
[[nodiscard]] inline int SetItemValueDirect(DriverDevmode* devmode, PrinterData* printer_data, DDMID id, WORD type,
                                            LONG size, const WCHAR* text) {
    return SetItemValueDirect(devmode, printer_data, id, type, size, static_cast<const void*>(text));
}
// A pointer to a text pointer is no value: its bytes would be read as the text.
int SetItemValueDirect(DriverDevmode*, PrinterData*, DDMID, WORD, LONG, const WCHAR* const*) = delete;
int SetItemValueDirect(DriverDevmode*, PrinterData*, DDMID, WORD, LONG, WCHAR* const*) = delete;

// Whether an item is in force under the colour items that control it.
inline constexpr int kItemInForce = 1;
inline constexpr int kItemSwitchedOff = 2;
inline constexpr int kItemControlUnreadable = 3;
[[nodiscard]] int GetItemActivity(DDMID id, DriverDevmode* devmode, PrinterData* printer_data);

// The value as read, cleared when a controlling item switches it off; 0 done, 3 failure.
[[nodiscard]] int GetEffectiveItem(DDMID id, DriverDevmode* devmode, PrinterData* printer_data, WORD* type,
                                   LONG* size, void* value_slot);
inline constexpr uint64_t kEffectiveValueFailed = 0xFFFFFFFFu;
// The ordinary numeric read of the print path: the effective slot, or 0xFFFFFFFF.
uint64_t GetEffectiveItemValue(DriverDevmode* devmode, PrinterData* printer_data, DDMID id);
// The same read with its outcome apart from the value, for words where 0xFFFFFFFF is a
// value (a flag word): FALSE and 0 when the read failed.
[[nodiscard]] BOOL ReadEffectiveItemValue(DriverDevmode* devmode, PrinterData* printer_data, DDMID id,
                                          uint64_t* value);

// Settings buffers from the global heap, zero-filled: class 1 is the 1604-byte base,
// any other class the full 5896-byte DriverDevmode.
inline constexpr int kDevmodeBaseClass = 1;
void* AllocDevmodeBuffer(int size_class);
size_t GetDevmodeBufferSize(int size_class);
void CopyDevmodeBuffer(void* target, const void* source, int size_class);
void ClearDevmodeBuffer(void* buffer, int size_class);
void FreeDevmodeBuffer(void* buffer);

}  // namespace kelv::settings
