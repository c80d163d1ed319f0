// Caller DEVMODEs of every origin: an application's DEVMODE comes without a buffer
// size, so its only declared size is dmSize + dmDriverExtra. The settings core reads
// such a DEVMODE through a zero-filled full-size copy of its declared bytes, so no
// item read can go past what the caller declared; a field beyond that counts as absent.
#pragma once

#include <cstddef>

#include "settings/items/driver_devmode.h"
#include "settings/items/item_types.h"

namespace kelv::settings {

// Bytes up to and including dmDriverExtra: a DEVMODE must hold at least these.
inline constexpr size_t kDevmodeHeaderBytes = 72;

// dmSize + dmDriverExtra of a caller's DEVMODE (0 for none).
size_t DeclaredDevmodeSize(const void* devmode);

// A zero-filled 5896-byte copy of the declared bytes of `devmode` (at most 5896), freed
// with FreeDevmodeBuffer; null without an input or memory.
DriverDevmode* CopyInputDevmode(const void* devmode, size_t* declared);

// Whether the field of `id` in a DEVMODE laid out as the driver's own lies wholly inside
// `declared` bytes (DEVMODE items only; printer-record items answer false).
bool ItemInsideDeclaredSize(DDMID id, size_t declared);

// Small typed helpers over GetItemValue / SetItemValueDirect.
[[nodiscard]] bool ReadItemNumber(DDMID id, DriverDevmode* devmode, PrinterData* printer_data, LONG* value);
[[nodiscard]] bool WriteItemNumber(DDMID id, DriverDevmode* devmode, PrinterData* printer_data, LONG value);

}  // namespace kelv::settings
