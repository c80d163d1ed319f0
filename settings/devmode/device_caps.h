// Device capabilities: the answers to the print system's capability queries, from the
// model data file, the printer's settings and the spooler's forms.
#pragma once

#include <cstdint>
#include <span>

#include "settings/items/driver_devmode.h"
#include "settings/items/item_types.h"
#include "win/windows.h"

namespace kelv::settings {

struct ModelContext;

// Capability indexes (the print system's DC_ numbers).
inline constexpr WORD kDcFields = 1;
inline constexpr WORD kDcPapers = 2;
inline constexpr WORD kDcPaperSize = 3;
inline constexpr WORD kDcMinExtent = 4;
inline constexpr WORD kDcMaxExtent = 5;
inline constexpr WORD kDcBins = 6;
inline constexpr WORD kDcDuplex = 7;
inline constexpr WORD kDcSize = 8;
inline constexpr WORD kDcExtra = 9;
inline constexpr WORD kDcVersion = 10;
inline constexpr WORD kDcDriver = 11;
inline constexpr WORD kDcBinNames = 12;
inline constexpr WORD kDcEnumResolutions = 13;
inline constexpr WORD kDcFileDependencies = 14;
inline constexpr WORD kDcTrueType = 15;
inline constexpr WORD kDcPaperNames = 16;
inline constexpr WORD kDcOrientation = 17;
inline constexpr WORD kDcCopies = 18;
inline constexpr WORD kDcEmfCompliant = 20;
inline constexpr WORD kDcCollate = 22;
inline constexpr WORD kDcPrintRate = 26;
inline constexpr WORD kDcPrintRateUnit = 27;
inline constexpr WORD kDcMediaReady = 29;
inline constexpr WORD kDcStaple = 30;
inline constexpr WORD kDcPrintRatePpm = 31;
inline constexpr WORD kDcColorDevice = 32;

// Needs bits of a row.
inline constexpr uint64_t kNeedsContext = 1;
inline constexpr uint64_t kNeedsDevmode = 2;
inline constexpr uint64_t kNeedsPrinterData = 4;

// Slot sizes of the answers, in characters.
inline constexpr size_t kPaperNameSlot = 64;
inline constexpr size_t kBinNameSlot = 24;

inline constexpr LONG kCapabilityFailed = -1;  // GDI_ERROR

using DeviceCapsHandler = LONG (*)(HANDLE printer, WORD index, void* output, uint64_t needs,
                                   DriverDevmode* devmode, PrinterData* printer_data, ModelContext* context);
struct DeviceCapsRow {
    uint64_t index;
    DeviceCapsHandler handler;
    uint64_t needs;
};
// The rows, ended by a row without a handler. The user-interface module answers from
// this table; the graphics module from a copy with a DC_COLLATE row of its own.
std::span<const DeviceCapsRow> DeviceCapsTable();

LONG DeviceCapabilitiesCore(HANDLE printer, const WCHAR* device_name, WORD index, void* output,
                            const DEVMODEW* devmode);
// The same query over the given rows (ended by a row without a handler).
LONG DeviceCapabilitiesFromTable(std::span<const DeviceCapsRow> table, HANDLE printer,
                                 const WCHAR* device_name, WORD index, void* output, const DEVMODEW* devmode);

// A new 5896-byte buffer (FreeDevmodeBuffer) with the printer's default DEVMODE and the
// caller's DEVMODE merged in; null when the default cannot be built or the merge fails.
DriverDevmode* MakeWorkingDevmode(HANDLE printer, const WCHAR* device_name, ModelContext* context,
                                  PrinterData* printer_data, const DEVMODEW* devmode);

WORD GetDevmodeItemWord(DriverDevmode* devmode, DDMID id);
// The option count of the resolution feature; with `pairs`, each option's x and y.
LONG GetResolutionOptions(ModelContext* context, LONG* pairs);

struct TrayOption {
    WCHAR* name = nullptr;  // global block
    WORD value = 0;
    WORD flags = 0;  // 1 also listed under item 265, 2 available
};
inline constexpr WORD kTrayAlsoPaperSource = 1;
inline constexpr WORD kTrayAvailable = 2;
[[nodiscard]] BOOL ListTrayOptions(ModelContext* context, DDMID item, LONG* count, TrayOption** entries);
BOOL FreeTrayOptionList(LONG count, TrayOption* entries);

struct ReportedTray {
    WORD value = 0;
    WCHAR name[kBinNameSlot + 1] = {};
};
[[nodiscard]] BOOL ListAvailableBins(HANDLE printer, ModelContext* context, DriverDevmode* devmode,
                                     PrinterData* printer_data, LONG* count, ReportedTray** trays);
[[nodiscard]] BOOL ListReportedBins(HANDLE printer, ModelContext* context, DriverDevmode* devmode,
                                    PrinterData* printer_data, LONG* count, ReportedTray** trays);

struct DriverPaper {
    WORD number = 0;
    WCHAR name[kPaperNameSlot] = {};
    LONG width = 0;   // 0.1 mm
    LONG length = 0;
};
// Entry count; with `entries` (room for as many as a count pass found, `capacity`)
// fills them. 0 on failure.
LONG ListDriverPapers(HANDLE printer, DriverDevmode* devmode, PrinterData* printer_data, ModelContext* context,
                      DriverPaper* entries, LONG capacity, BOOL custom_allowed);

}  // namespace kelv::settings
