// Internal seam of the chunked printer data: the three spooler calls it makes, so
// that tests can fail one write in the middle of a blob or let a second writer in
// between two pieces of a read.
#pragma once

#include <string>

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

// The lock file that writers of one blob of one printer hold, in every process of the
// root; empty when the printer's name cannot be read.
std::u16string ChunkLockFilePath(HANDLE printer, const WCHAR* base_name);

}  // namespace kelv::settings::detail
