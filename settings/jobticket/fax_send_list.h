// The fax send list block's fetch, save and free, the per-user register of temporary
// fax files with its purge, and the grey conversion of the picture preview.
#pragma once

#include <cstdint>

#include "settings/model/model_reader.h"
#include "win/windows.h"

namespace kelv::settings {

// A new global block: a copy of the caller's block, or the printer's stored send list.
// Null when the block is shorter than its header, than its recipients, or has
// another tag.
BYTE* FetchFaxSendListBlock(HANDLE printer, DWORD reserved, DWORD length, const BYTE* block, uint16_t* count);
BOOL FreeFaxSendListBlock(BYTE* block);
[[nodiscard]] BOOL SaveFaxSendListBlock(HANDLE printer, DWORD reserved, const WCHAR* file_name,
                                        const BYTE* block, DWORD length);

// `FaxTempFileRecord`, 544 bytes.
inline constexpr DWORD kFaxTempRecordBytes = 544;
inline constexpr DWORD kFaxTempPathUnits = 260;
inline constexpr DWORD kFaxTempKeepSeconds = 604800;  // 7 days

// Purges register A (base A + "Telsend\TempFile") and register B (base B +
// "TempFile"); bases default to the model's registry keys. Only files directly in the
// temp folder are ever deleted; a record naming any other path loses its value only.
void PurgeFaxTempFiles(ModelReader* reader, const WCHAR* base_a, const WCHAR* base_b);
[[nodiscard]] BOOL RegisterFaxTempFile(ModelReader* reader, HWND window, const WCHAR* path);
// Registers with both bases given (tests and callers without a model).
[[nodiscard]] BOOL RegisterFaxTempFileUnder(const WCHAR* base_a, const WCHAR* base_b, HWND window,
                                            const WCHAR* path);

// Whether either register of this user holds a record of the file (names compared
// without case) and the file is a plain name directly in the user's temp folder.
[[nodiscard]] BOOL IsFaxTempFileRegistered(ModelReader* reader, const WCHAR* path);

void ConvertRgbToGray(const BYTE* pixels, BYTE* output, DWORD pixels_per_row, DWORD rows);

}  // namespace kelv::settings
