// kelvgr's side of the settings core: the item engine reached in kelvdq (loaded at run
// time by the name in kelvgr's own string table), the driver folder, and the string
// services of the graphics module.
#pragma once

#include <cstddef>

#include "settings/items/driver_devmode.h"
#include "settings/items/item_types.h"
#include "win/windows.h"

namespace kelv::graphics {

// Module lock slot of the kelvdq binding, and the string id of kelvdq's file name.
inline constexpr int kLockSettingsAccess = 4;
inline constexpr UINT kSettingsAccessNameId = 32766;

[[nodiscard]] BOOL BindSettingsAccess(HINSTANCE module);
void ReleaseSettingsAccess();
// Reference count of the binding (for diagnostics and tests).
WORD GetSettingsAccessRefCount();

// Item access through kelvdq. Strings and LOGFONTWs answer a pointer into their block.
[[nodiscard]] settings::ItemResult GetItemValue(settings::DDMID id, settings::DriverDevmode* devmode,
                                                settings::PrinterData* printer_data, WORD* type, LONG* size,
                                                void* value_slot);
[[nodiscard]] settings::ItemResult SetItemValue(settings::DDMID id, settings::DriverDevmode* devmode,
                                                settings::PrinterData* printer_data, WORD type, LONG size,
                                                const void* value_slot);
// Writes a number of the type's size (types 1-3: 2 bytes, 4-6: 4, 8: 1, others 0).
[[nodiscard]] settings::ItemResult SetItemValueVar(settings::DriverDevmode* devmode,
                                                   settings::PrinterData* printer_data, settings::DDMID id,
                                                   WORD type, uint64_t value);

// The printer's driver folder (up to and including the last backslash of the driver
// path) in a new zero-filled global block; null when there is none.
WCHAR* GetDriverDirectory(HANDLE printer);
// The driver folder followed by the file the model's string n names (1 colour data, 4
// colour library, 5 compression library), in a new global block of exactly its size;
// null when a step fails or the name is not a plain file name.
WCHAR* GetDriverDirFilePath(HANDLE printer, int n);

// The paper family of the process from now on: 1 (Letter family) or 2 (A4 family)
// answer 1; other values are refused with 0.
BOOL SetLocalePaperFamily(int family);

// String and memory services.
int AnsiToWideSized(WCHAR* buffer, int buffer_bytes, int* bytes_out, const char* text, int text_length);
// FALSE for a buffer of fewer than 1 unit or a missing argument.
BOOL AnsiToWideBuffer(WCHAR* buffer, const char* text, int units);
void CopyWideText(WCHAR* buffer, const WCHAR* text, size_t units);
size_t BoundedStrLen(const char* text, size_t n);
DWORD VersionAtLeast(DWORD a, DWORD b);

// Fax and monitor services of the job flows (fax_settings_glue.cpp).
// The 2166-byte cover record of recipient n: the recipient at 0, the block's two cover
// texts at 742 and 824. FALSE when the block of `length` bytes does not hold them.
[[nodiscard]] BOOL CopyFaxRecipientEntry(const BYTE* block, DWORD length, WORD n, BYTE* record);
// Releases a document-monitor job handle: 1 released, 3 the release failed, 6 no handle.
LONG ReleasePravikJob(HANDLE job);

}  // namespace kelv::graphics
