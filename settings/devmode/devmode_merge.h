// DEVMODE merge: bringing a caller's DEVMODE into the driver's own.
#pragma once

#include "settings/items/driver_devmode.h"

namespace kelv::settings {

struct ModelContext;

// TRUE when the DEVMODE is this driver's for this model: items 2, 4, 5, 257 and 259 all
// pass ValidateItemValue with operation 2.
[[nodiscard]] BOOL IsOwnDevmode(ModelContext* context, DriverDevmode* devmode, PrinterData* printer_data);

}  // namespace kelv::settings
