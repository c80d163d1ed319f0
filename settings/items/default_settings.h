// Default settings: a fresh DriverDevmode and PrinterData filled with the default of
// every item, and the model's per-application presets applied when a known program
// prints.
#pragma once

#include "settings/items/driver_devmode.h"
#include "settings/model/model_reader.h"

namespace kelv::settings {

struct ModelContext;
struct DefaultsSnapshot;

// Zeroes the given buffers and fills every item that has a default. A row whose default
// cannot be made or stored is skipped (the rest of its group is still filled) and makes
// the result FALSE; items without a default are no failure. A fill of both buffers is
// made once per context and copied after that (the device name set each time).
[[nodiscard]] BOOL FillDefaultSettings(ModelContext* context, DriverDevmode* devmode,
                                       PrinterData* printer_data, const WCHAR* device_name);
// Frees a context's copy of its defaults (null is fine).
void FreeDefaultsSnapshot(DefaultsSnapshot* snapshot);

// FALSE when an item cannot be read or set; TRUE otherwise, whether or not a preset applied.
[[nodiscard]] BOOL ApplyApplicationPreset(ModelContext* context, DriverDevmode* devmode,
                                          PrinterData* printer_data);
// 1-based number of the first per-application preset record that names the running
// program (`program` overrides the running program's name), 0 when none does.
WORD FindApplicationPreset(ModelReader* main, ModelReader* linked, const WCHAR* program = nullptr);
// The running program's file name in a new global block, or null.
WCHAR* GetProgramFileName();
// Whether a preset record's name names the program: equal ignoring case, or with a
// leading "*" the rest of the name, in upper case, inside the program's name in upper case.
[[nodiscard]] BOOL PresetNameMatches(const WCHAR* record_name, const WCHAR* program);

}  // namespace kelv::settings
