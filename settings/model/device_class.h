// The device class of a model and the small model-dependent rules built on it and on
// the capability bits: fax jobs, the print-time prompt, the resolution limit for long
// papers, the raised copies limit and the probe for the print-time prompt component.
#pragma once

#include "settings/items/driver_devmode.h"
#include "settings/model/model_capabilities.h"
#include "settings/model/model_reader.h"
#include "win/windows.h"

namespace kelv::settings {

// 1-4 from the first byte of section 23 (0-3); 0 for another byte or no reader.
using DeviceClass = int;
inline constexpr DeviceClass kDeviceClassNone = 0;
inline constexpr DeviceClass kDeviceClassFax = 2;
inline constexpr DeviceClass kDeviceClassPrintAndFax = 4;

DeviceClass GetModelDeviceClass(ModelReader* reader);
BOOL IsDeviceClass3Or4(ModelReader* reader);
// Class 2, or class 4 with item 334 (JobType) 5.
BOOL IsFaxJob(ModelReader* reader, DriverDevmode* devmode);
BOOL IsUserPromptNeeded(DriverDevmode* devmode, PrinterData* printer_data, BOOL fax);
// Keeps the longer paper side within 28000 device pixels by lowering the resolution.
[[nodiscard]] BOOL CapResolutionForPaper(DriverDevmode* devmode);
// With capability bit 62: 999 when printer item 4365 is below the model default of
// pseudo-item 0x801A.
[[nodiscard]] BOOL GetCopiesLimitOverride(DriverDevmode* devmode, PrinterData* printer_data,
                                          ModelReader* main, ModelReader* linked, DWORD* copies_limit);
// With capability bit 43: whether the print-time prompt component can be created.
[[nodiscard]] BOOL ProbeAuthComponent(ModelReader* reader, DWORD* available);

// The component's class and interface.
extern const CLSID kAuthComponentClass;
extern const IID kAuthComponentInterface;

}  // namespace kelv::settings
