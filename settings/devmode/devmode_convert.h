// DEVMODE version conversion: bringing DEVMODEs written by older driver versions, or for
// another model, into the current layout, and the printer's default DEVMODE in that
// layout. Every conversion ends converted, copied or replaced by the model defaults.
#pragma once

#include <cstddef>
#include <span>

#include "settings/items/driver_devmode.h"
#include "settings/items/item_types.h"
#include "win/windows.h"

namespace kelv::settings {

struct ModelContext;

struct DevmodeIdentity {
    WORD size = 0;           // item 4
    WORD spec_version = 0;   // item 2
    WORD driver_extra = 0;   // item 5
    WORD version = 0;        // item 257
    WORD revision = 0;       // item 258
    WCHAR model_name[32] = {};  // item 259 (not always terminated)
};

// The first driver-part version laid out as the current one.
inline constexpr WORD kIntermediateVersion = 0x5003;

// Outcomes of ConvertDevmode.
inline constexpr int kConverted = 0;
inline constexpr int kCopied = 1;
inline constexpr int kDefaultsUsed = 2;
inline constexpr int kConvertFailed = -1;

// `DevmodeConvertResult` of ConvertDevmodeRequest.
inline constexpr int kRequestConverted = 1;
inline constexpr int kRequestCopied = 2;
inline constexpr int kRequestDefaults = 3;
inline constexpr int kRequestTooSmall = -1;
inline constexpr int kRequestFailed = -2;

// Modes of ConvertDevmodeRequest (as CDM_CONVERT and CDM_DRIVER_DEFAULT).
inline constexpr DWORD kConvertModeConvert = 1;
inline constexpr DWORD kConvertModeDriverDefault = 4;

// FALSE when a field cannot be read, dmDriverExtra is below 69 (no model name), or a
// current default cannot be read. The model name is read at dmSize + 4 only when the
// DEVMODE declares it.
[[nodiscard]] BOOL ReadDevmodeIdentity(ModelContext* context, const DEVMODEW* devmode, DevmodeIdentity* identity,
                                       DevmodeIdentity* current);
// TRUE when items 2, 4, 5 and 257 pass ValidateItemValue (operation 2, no context).
[[nodiscard]] BOOL ValidateDevmodeIdentity(const DEVMODEW* devmode);

// The output holds 1604 bytes.
int ConvertDevmode(const DEVMODEW* input, DEVMODEW* output, const WCHAR* device_name, ModelContext* context);
// `source` is a full-size bounded copy of a caller's DEVMODE.
int ConvertRecentDevmode(const WCHAR* device_name, ModelContext* context, const DevmodeIdentity* identity,
                         DriverDevmode* source, const DevmodeIdentity* current, DEVMODEW* output);
// Bytes copied, or -1.
int CopyDevmodeBase(DriverDevmode* source, DriverDevmode* target);
[[nodiscard]] BOOL ConvertOldDevmode(const DevmodeIdentity* identity, DriverDevmode* source, size_t declared,
                                     const DevmodeIdentity* intermediate, DriverDevmode* out,
                                     const WCHAR* device_name, ModelContext* context);
[[nodiscard]] BOOL FixOldDevmodeItems(const DevmodeIdentity* identity, const BYTE* old, size_t declared,
                                      DriverDevmode* out, const WCHAR* device_name, ModelContext* context);
[[nodiscard]] BOOL FinishOldDevmode(WORD version, int layout_kind, const BYTE* old, size_t declared,
                                    DriverDevmode* out, const WCHAR* device_name, ModelContext* context);
[[nodiscard]] BOOL MovePrinterItemsToDevmode(const WCHAR* device_name, ModelContext* context, DEVMODEW* output);

// The printer-wide settings that older versions kept in the printer record, and the
// DEVMODE items they move to.
struct PrinterItemMove {
    DDMID printer_item;
    DDMID devmode_item;
};
std::span<const PrinterItemMove> PrinterItemMoves();
[[nodiscard]] BOOL CopyPrinterItemsToDevmode(PrinterData* printer_data, DriverDevmode* devmode);

// Sets the last error as DrvConvertDevMode reports it.
int ConvertDevmodeRequest(const WCHAR* printer_name, ModelContext* context, const DEVMODEW* input,
                          DEVMODEW* output, LONG* size, DWORD mode);

// A PRINTER_INFO_2W block (GlobalFree) whose pDevMode points at `buffer` (1604 bytes),
// which receives the printer's default DEVMODE in the current layout with the enforced
// settings applied; null on failure.
PRINTER_INFO_2W* GetPrinterDefaultDevmode(HANDLE printer, ModelContext* context, DEVMODEW* buffer, LONG* size,
                                          BOOL* ok);

}  // namespace kelv::settings
