// File and spooler primitives of the graphics module and its temporary-file naming.
#pragma once

#include <cstdint>
#include <string>

#include "win/wintypes.h"

namespace kelv::device {

// Flags of OpenDriverFile.
inline constexpr uint32_t kOpenCreateAlways = 1;  // else open or create
inline constexpr uint32_t kOpenReadOnly = 2;      // else read and write

HANDLE OpenDriverFile(const char16_t* path, uint32_t flags);
BOOL CloseDriverFile(HANDLE file);
BOOL ReadDriverFile(HANDLE file, void* buffer, uint32_t count, uint32_t* done);
BOOL WriteDriverFile(HANDLE file, const void* buffer, uint32_t count, uint32_t* done);
int64_t SeekDriverFile(HANDLE file, uint32_t position);
int64_t SeekDriverFileEnd(HANDLE file, int32_t distance);

// A new, empty temporary file in the user's temp folder with that prefix; its full
// canonical path (at most 260 characters) in `name`. No fallback to shared folders or
// fixed names: false when the temp folder cannot be used.
BOOL MakeTempFileName(char16_t* name, const char16_t* prefix);
// The same with the driver's prefix "QZP".
BOOL MakeDriverTempFileName(char16_t* name);
// The user's temp folder, canonical, ending with a backslash; false when unusable.
BOOL GetDriverTempFolder(char16_t* folder, uint32_t size);

// Canonical form of an absolute Windows path: backslashes only, no empty, "." or ".."
// parts, upper-case drive letter. False for relative, UNC or device paths and for ".."
// above the drive.
bool CanonicalPath(const char16_t* path, std::u16string& out);
// Whether `path` (canonical) is a file of ours directly inside `folder` (canonical,
// ending with a backslash): the name starts with `prefix` and ends with ".tmp".
bool IsOwnTempFile(const std::u16string& path, const std::u16string& folder, const char16_t* prefix);

HANDLE OpenRawPrinterJob(HANDLE printer, const char16_t* document_name);
BOOL CloseRawPrinterJob(HANDLE job);
BOOL WritePrinterChunked(HANDLE job, const void* bytes, uint32_t count, uint32_t* written);

}  // namespace kelv::device
