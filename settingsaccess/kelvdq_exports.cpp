// kelvdq: the item engine exported under its two C names for the graphics module,
// which loads this library at run time instead of linking the engine.
#include <type_traits>

#include "settings/items/item_engine.h"
#include "settingsaccess/dma_api.h"
#include "settingsaccess/kelvdq.h"

DMA_EXPORT WORD DMA_CALL dma_GetValue(WORD id, kelv::settings::DriverDevmode* devmode,
                                      kelv::settings::PrinterData* printer_data, WORD* type, LONG* size,
                                      void* value_slot, WORD* block) {
    return kelv::settings::dma_GetValue(id, devmode, printer_data, type, size, value_slot, block);
}

DMA_EXPORT WORD DMA_CALL dma_SetValue(WORD id, kelv::settings::DriverDevmode* devmode,
                                      kelv::settings::PrinterData* printer_data, WORD type, LONG size,
                                      const void* value_slot) {
    return kelv::settings::dma_SetValue(id, devmode, printer_data, type, size, value_slot);
}

// The exports keep the shape the loaders expect.
static_assert(std::is_same_v<decltype(&dma_GetValue), DmaGetValueProc>);
static_assert(std::is_same_v<decltype(&dma_SetValue), DmaSetValueProc>);

// The library needs no set-up or tear-down.
DMA_EXPORT BOOL DMA_CALL DllMain(void*, DWORD, void*) {
    return TRUE;
}
