// kelvgr's copy of the device-capabilities table: the settings core's rows, with a
// DC_COLLATE row that asks who collates for this printer (the graphics module has no
// user interface to answer it).
#pragma once

#include <cstdint>
#include <span>

#include "settings/devmode/device_caps.h"
#include "settings/model/model_context.h"

namespace kelv::graphics {

// 1 when the driver or the printer collates (collate mode 1 or 2), else 0; 0 also when
// the context, DEVMODE or printer record is missing or the model's capability words
// cannot be read.
LONG CollateCapability(settings::ModelContext* context, settings::DriverDevmode* devmode,
                       settings::PrinterData* printer_data, uint64_t needs);

std::span<const settings::DeviceCapsRow> GraphicsDeviceCapsTable();

// The capability query over kelvgr's table.
LONG GraphicsDeviceCapabilities(HANDLE printer, const WCHAR* device_name, WORD index, void* output,
                                const DEVMODEW* devmode);

}  // namespace kelv::graphics
