// The printer data's cross-process lock over a byte-range lock of one file in the
// spooler's folder (the same file for every user and process of the system).
#include "settings/storage/printer_data_lock.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "platform/kept_files.h"
#include "platform/lock_wait.h"
#include "platform/testhooks.h"
#include "settings/services/trace_log.h"
#include "win/advapi.h"

namespace kelv::settings {
namespace {
constexpr char16_t kLockFolder[] = u"C:\\Windows\\System32\\spool\\PRINTERS";
constexpr char16_t kLockFile[] = u"C:\\Windows\\System32\\spool\\PRINTERS\\kelv-printer-data.lock";
// How long the lock is waited for, and the longest pause between two tries. Once a wait
// of this process ran out, the next ones wait the short time only, until the lock is had.
constexpr DWORD kWaitMs = 3000;
constexpr DWORD kStuckWaitMs = 100;
constexpr int kPollMaxMs = 20;

// Folder and file are every user's: each user's writers take the same lock.
HANDLE OpenLockFile(const WCHAR* path) {
    SECURITY_DESCRIPTOR descriptor{};
    descriptor.Revision = SECURITY_DESCRIPTOR_REVISION;
    descriptor.Control = SE_DACL_PRESENT;
    descriptor.Dacl = nullptr;
    SECURITY_ATTRIBUTES everyone{sizeof everyone, &descriptor, FALSE};
    (void)CreateDirectoryW(kLockFolder, &everyone);
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &everyone, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

PrinterDataLock::PrinterDataLock(const WCHAR*) {
    // Kept open for the process: a sheet takes the lock at every save.
    file_ = platform::LendKeptFile(kLockFile, &OpenLockFile);
    if (file_ == INVALID_HANDLE_VALUE) {
        error_ = GetLastError();
        (void)TracePrint(u"PrinterDataLock: the lock file cannot be opened, nothing is stored\n");
        SetLastError(error_);
        return;
    }
    // A store of a record takes milliseconds: a holder that keeps the lock for seconds is
    // stopped and would hold every writer for good. The save then fails: going on without
    // the lock could write over what the holder is storing.
    const DWORD wait_ms = platform::LockWaitFor(kLockFile, kWaitMs, kStuckWaitMs);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (int pause_ms = 1;; pause_ms = std::min(pause_ms * 2, kPollMaxMs)) {
        OVERLAPPED at{};
        held_ = LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != FALSE;
        if (held_ || GetLastError() != ERROR_LOCK_VIOLATION || std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    }
    if (held_) {
        platform::MarkLockStuck(kLockFile, false);
        testhooks::ReachStep("printer-data.locked");
        return;
    }
    error_ = GetLastError() == ERROR_LOCK_VIOLATION ? ERROR_TIMEOUT : GetLastError();
    if (error_ == ERROR_TIMEOUT) {
        platform::MarkLockStuck(kLockFile, true);
        const std::string note = "printer data writers' lock not had within " + std::to_string(wait_ms) +
                                 " ms: another process holds it\n";
        OutputDebugStringA(note.c_str());
    }
    (void)TracePrint(u"PrinterDataLock: the lock cannot be taken (another process holds it), nothing is stored\n");
    SetLastError(error_);
}

PrinterDataLock::~PrinterDataLock() {
    if (file_ == INVALID_HANDLE_VALUE) return;
    OVERLAPPED at{};
    // Kept only when it holds nothing.
    platform::GiveBackKeptFile(file_, !held_ || UnlockFileEx(file_, 0, 1, 0, &at));
}

}  // namespace kelv::settings
