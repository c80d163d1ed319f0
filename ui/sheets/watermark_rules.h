// The rules the watermark pages keep for what comes from outside: stamp names made from
// a text (cut in ANSI bytes, never inside a double-byte character), texts read within
// their fields, the stored form's path, and stamp store writes that other processes
// cannot interleave.
#pragma once

#include <cstddef>
#include <string>

#include "settings/items/driver_devmode.h"
#include "settings/model/model_context.h"
#include "settings/storage/stamps.h"
#include "win/windows.h"

namespace kelv::ui {

// Stamp names hold at most 32 ANSI bytes of the system code page.
inline constexpr size_t kStampNameBytes = 32;

// The leading part of `text` (at most `units` units, cut at the first NUL) whose ANSI
// form has at most 32 bytes, whole characters only; `out` is always terminated. FALSE
// for a null argument.
[[nodiscard]] BOOL MakeStampNameFromText(const WCHAR* text, size_t units, WCHAR (&out)[settings::kStampNameUnits]);

// A text field of `units` units as a string: up to its first NUL, or the whole field
// when it has none.
std::u16string TextWithinField(const WCHAR* field, size_t units);

// The stored form's file: folder + "\" + name + "." + extension. The folder must be an
// absolute drive path ("X:\...") of at most 127 ANSI bytes without a ".." part, the
// name a plain file name (no separators, colons or dots' parent parts) of 1-8 ANSI
// bytes; nothing is cut. FALSE when any rule is broken.
inline constexpr size_t kStoredFormFolderBytes = 127;
inline constexpr size_t kStoredFormNameBytes = 8;
[[nodiscard]] BOOL BuildStoredFormPath(const WCHAR* folder, const WCHAR* name, const WCHAR* extension,
                                       std::u16string* path);

// The user's stamp store is shared by every process of the user: a store is one write
// made under the printer data lock, so the 32-stamp limit is checked where the write is
// made. The result is the store's.
[[nodiscard]] int StoreStampUnderLock(const WCHAR* printer_name, HANDLE printer, const settings::StampRecord* record,
                                      settings::ModelContext* context);
[[nodiscard]] int StoreStampUnderLockAt(const WCHAR* printer_name, HANDLE printer,
                                        const settings::StampRecord* record, const settings::StampPlace& place);
[[nodiscard]] int DeleteStampUnderLock(const WCHAR* printer_name, HANDLE printer, const WCHAR* name,
                                       settings::ModelContext* context);

// The stamp of the settings: name 297, text 299, colour 301, colour code 300, 1287,
// 302, position 303, 1288 and the font 304, the texts read within their fields. FALSE
// when a setting cannot be read.
[[nodiscard]] BOOL ReadStampSettings(settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                                     settings::StampRecord* record);
// The nine settings from a record in the order 297, 299, 301, 1287, 302, 303, 1288,
// 300, 304; FALSE at the first one refused.
[[nodiscard]] BOOL WriteStampSettings(settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                                      const settings::StampRecord& record);

}  // namespace kelv::ui
