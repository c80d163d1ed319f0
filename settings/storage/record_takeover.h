// Take-over of stored printer records: a `PrinterData` written by an older driver
// version (or for another model) brought into the current 6148-byte layout, step by
// step, or replaced by the model defaults. Never a half-converted record.
#pragma once

#include <cstddef>

#include "settings/items/driver_devmode.h"
#include "settings/model/model_context.h"
#include "win/windows.h"

namespace kelv::settings {

// `PrinterDataIdentity`.
struct PrinterDataIdentity {
    WORD revision;        // item 8203
    WORD format_version;  // item 8204
    WORD size;            // item 8202
    WORD model_code;      // item 5137
};

// Outcomes.
inline constexpr int kTakeOverConverted = 0;
inline constexpr int kTakeOverCopied = 1;
inline constexpr int kTakeOverDefaults = 2;
inline constexpr int kTakeOverFailed = -1;

inline constexpr WORD kOldLayoutLimit = 0x5000;
inline constexpr WCHAR kDefaultsDeviceName[] = u"DummyName";

// `stored` holds `stored_size` bytes of the record as it was stored (any length);
// nothing beyond them is read.
[[nodiscard]] int TakeOverPrinterData(const BYTE* stored, size_t stored_size, PrinterData* out,
                                      ModelContext* context);
[[nodiscard]] BOOL ReadPrinterDataIdentity(const BYTE* stored, size_t stored_size,
                                           PrinterDataIdentity* identity, PrinterDataIdentity* current,
                                           ModelContext* context);
[[nodiscard]] int CopyPrinterDataBase(const PrinterDataIdentity& identity, const BYTE* stored,
                                      size_t stored_size, const PrinterDataIdentity& current,
                                      PrinterData* out);
[[nodiscard]] int ConvertRecentPrinterData(const PrinterDataIdentity& identity, const BYTE* stored,
                                           size_t stored_size, const PrinterDataIdentity& current,
                                           PrinterData* out, ModelContext* context);
[[nodiscard]] BOOL ConvertOldPrinterData(const PrinterDataIdentity& identity, const BYTE* stored,
                                         size_t stored_size, const PrinterDataIdentity& intermediate,
                                         PrinterData* work, ModelContext* context);
// The printer record filled with the defaults under "DummyName".
[[nodiscard]] BOOL FillPrinterDataDefaults(ModelContext* context, PrinterData* out);

}  // namespace kelv::settings
