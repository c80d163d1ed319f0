// DEVMODE field synchronisation: public fields and dmFields bits derived from private
// items and private items derived from public fields, brought in line after a merge
// and before a DEVMODE is saved. Every routine returns TRUE only when every read and
// write succeeded; a failure returns at once and keeps the writes already made.
#pragma once

#include "settings/items/driver_devmode.h"
#include "settings/items/item_types.h"
#include "settings/model/model_capabilities.h"

namespace kelv::settings {

struct ModelContext;

[[nodiscard]] BOOL UpdateScaleFlag(DriverDevmode* devmode);
[[nodiscard]] BOOL UpdatePaperSizeFlags(DriverDevmode* devmode);
[[nodiscard]] BOOL UpdateCollateFlag(ModelContext* context, DriverDevmode* devmode,
                                     PrinterData* printer_data);

// Who collates: 1 the driver, 2 the printer (new language), 3 the printer; 0 when an
// argument is missing.
inline constexpr int kCollateByDriver = 1;
inline constexpr int kCollateByPrinterNew = 2;
inline constexpr int kCollateByPrinter = 3;
int GetCollateMode(const ModelCapabilities* capabilities, DriverDevmode* devmode, PrinterData* printer_data);

[[nodiscard]] BOOL SyncDevmodeColor(DriverDevmode* devmode, PrinterData* printer_data);
// 1 (DMCOLOR_MONOCHROME) when ColorMode is 1 and item 345 is 1, else 2 (DMCOLOR_COLOR).
WORD DeriveDevmodeColor(ItemValueType source_type, const void* source_slot, ItemValueType mode_type,
                        const void* mode_slot);
// `direction` is the item that leads: 17 (dmTTOption) or 292 (font_subst).
[[nodiscard]] BOOL SyncTrueTypeOption(DriverDevmode* devmode, PrinterData* printer_data, DDMID direction);
[[nodiscard]] BOOL SyncIcmMethod(DriverDevmode* devmode, PrinterData* printer_data);
[[nodiscard]] BOOL UpdateColorAdjustMask(DriverDevmode* devmode, PrinterData* printer_data);
[[nodiscard]] BOOL CopyPaperSourceItem(DriverDevmode* devmode, PrinterData* printer_data, int32_t excluded,
                                       DDMID source, DDMID destination);
[[nodiscard]] BOOL SyncDefaultSource(DriverDevmode* devmode, PrinterData* printer_data);
[[nodiscard]] BOOL SyncColorModeFromDevmode(ModelContext* context, DriverDevmode* devmode,
                                            PrinterData* printer_data, DriverDevmode* input);
[[nodiscard]] BOOL SyncMediaTypeFromDevmode(ModelContext* context, DriverDevmode* devmode,
                                            PrinterData* printer_data);

}  // namespace kelv::settings
