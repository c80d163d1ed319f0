// The printer data's cross-process lock over a byte-range lock of one file in the
// spooler's folder (the same file for every user and process of the system).
#include "printer_data_lock.h"

#include "settings/services/trace_log.h"

namespace kelv::ui {
namespace {
constexpr char16_t kLockFolder[] = u"C:\\Windows\\System32\\spool\\PRINTERS";
constexpr char16_t kLockFile[] = u"C:\\Windows\\System32\\spool\\PRINTERS\\kelv-printer-data.lock";
}  // namespace

PrinterDataLock::PrinterDataLock(const WCHAR*) {
    (void)CreateDirectoryW(kLockFolder, nullptr);
    file_ = CreateFileW(kLockFile, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
        (void)settings::TracePrint(u"PrinterDataLock: the lock file cannot be opened, going on unlocked\n");
        return;
    }
    OVERLAPPED at{};
    held_ = LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != FALSE;
    if (!held_) (void)settings::TracePrint(u"PrinterDataLock: the lock cannot be taken, going on unlocked\n");
}

PrinterDataLock::~PrinterDataLock() {
    if (file_ == INVALID_HANDLE_VALUE) return;
    if (held_) {
        OVERLAPPED at{};
        (void)UnlockFileEx(file_, 0, 1, 0, &at);
    }
    CloseHandle(file_);
}

}  // namespace kelv::ui
