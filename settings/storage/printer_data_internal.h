// Internal seam of the chunked printer data: the three spooler calls it makes, so
// that tests can fail one write in the middle of a blob or let a writer that takes no
// lock in between two pieces of a read; and the whole-blob read that tells an absent
// blob from one that cannot be read.
#pragma once

#include <string>
#include <vector>

#include "win/windows.h"

namespace kelv::settings::detail {

struct PrinterDataIo {
    DWORD (*get)(HANDLE printer, LPWSTR name, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed);
    DWORD (*set)(HANDLE printer, LPWSTR name, DWORD type, LPBYTE data, DWORD size);
    DWORD (*remove)(HANDLE printer, LPWSTR name);
};

// The spooler's own calls.
const PrinterDataIo& SpoolerPrinterDataIo();
// Replaces the calls (null: back to the spooler's).
void SetPrinterDataIo(const PrinterDataIo* io);

// The lock file of one blob of one printer that its readers (shared) and writers
// (exclusive) lock in every process of the root; empty when the printer's name cannot
// be read.
std::u16string ChunkLockFilePath(HANDLE printer, const WCHAR* base_name);
// The value that keeps a blob as it was while a save replaces it ("<base>Recovery").
std::u16string RecoveryValueName(const WCHAR* base_name);

// A whole blob read under the lock: kAbsent when nothing is stored, kUnreadable when
// something is stored but cannot be read whole.
enum class BlobRead { kRead, kAbsent, kUnreadable };
BlobRead ReadBlob(HANDLE printer, const WCHAR* base_name, const WCHAR* size_name, std::vector<BYTE>* out);

}  // namespace kelv::settings::detail
