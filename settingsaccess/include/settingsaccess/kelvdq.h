// The exports of kelvdq, the 64-bit settings-access library: the item engine's read
// and write under their exported names, with C linkage, for modules that load it.
#pragma once

#include "settings/items/driver_devmode.h"
#include "settings/items/item_types.h"
#include "settingsaccess/dma_api.h"

extern "C" {
// Reads one item; strings and LOGFONTWs answer their offset inside `block`.
typedef WORD(DMA_CALL* DmaGetValueProc)(WORD id, kelv::settings::DriverDevmode* devmode,
                                kelv::settings::PrinterData* printer_data, WORD* type, LONG* size,
                                void* value_slot, WORD* block);
// Writes one item from the caller's 8-byte slot.
typedef WORD(DMA_CALL* DmaSetValueProc)(WORD id, kelv::settings::DriverDevmode* devmode,
                                kelv::settings::PrinterData* printer_data, WORD type, LONG size,
                                const void* value_slot);
}

namespace kelv::settingsaccess {
inline constexpr const char* kGetValueExport = "dma_GetValue";
inline constexpr const char* kSetValueExport = "dma_SetValue";
}  // namespace kelv::settingsaccess
