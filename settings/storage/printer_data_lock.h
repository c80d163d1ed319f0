// The printer data's cross-process lock: every writer of a printer's record (the sheets,
// the commands, the print-time events) reads the stored record again and writes it back
// while it holds this lock, so that two processes never write over each other's changes.
#pragma once

#include "win/windows.h"

namespace kelv::settings {

class PrinterDataLock {
  public:
    // One lock file for the spooler's printers: held exclusively until destroyed. When
    // the file cannot be opened, or another process keeps the lock past a bounded wait,
    // it is not held (traced, the last error ERROR_TIMEOUT or the open's) and the caller
    // stores nothing.
    explicit PrinterDataLock(const WCHAR* printer_name = nullptr);
    ~PrinterDataLock();
    PrinterDataLock(const PrinterDataLock&) = delete;
    PrinterDataLock& operator=(const PrinterDataLock&) = delete;
    bool held() const { return held_; }
    // Why the lock is not held: a Windows code (ERROR_TIMEOUT when another process keeps it).
    DWORD error() const { return error_; }

  private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    bool held_ = false;
    DWORD error_ = ERROR_SUCCESS;
};

}  // namespace kelv::settings
