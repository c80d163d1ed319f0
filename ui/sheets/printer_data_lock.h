// The printer data's cross-process lock: a sheet that stores a printer's record reads
// the stored one again and writes it back while it holds this lock, so that two
// processes applying sheets of one printer never write over each other's changes.
#pragma once

#include "win/windows.h"

namespace kelv::ui {

class PrinterDataLock {
  public:
    // One lock file for the spooler's printers: held exclusively until destroyed. When
    // the file cannot be opened, or another process keeps the lock past a bounded wait,
    // it is not held (traced) and the caller stores nothing.
    explicit PrinterDataLock(const WCHAR* printer_name);
    ~PrinterDataLock();
    PrinterDataLock(const PrinterDataLock&) = delete;
    PrinterDataLock& operator=(const PrinterDataLock&) = delete;
    bool held() const { return held_; }

  private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    bool held_ = false;
};

}  // namespace kelv::ui
