// Byte-range locks on open files. Each lock belongs to the handle that took it, as open
// file description locks of the host: every process sees them and the kernel drops
// them when the handle's descriptor closes, so a process that dies never leaves one
// behind. The handle's own list keeps its ranges apart (the host would merge two
// ranges of one owner into one, and an unlock of the one would free the other).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "fs/fs_internal.h"
#include "win/kernel.h"

namespace kelv::platform::fs {
namespace {

BOOL FailBool(DWORD error) {
    SetLastError(error);
    return FALSE;
}

uint64_t Join(DWORD low, DWORD high) {
    return (static_cast<uint64_t>(high) << 32) | low;
}

// The range as the host takes it: offsets and lengths must fit its signed 64-bit range.
bool HostRange(uint64_t offset, uint64_t length, struct flock* lock) {
    if (length == 0 || offset > static_cast<uint64_t>(LLONG_MAX) ||
        length > static_cast<uint64_t>(LLONG_MAX) - offset)
        return false;
    lock->l_whence = SEEK_SET;
    lock->l_start = static_cast<off_t>(offset);
    lock->l_len = static_cast<off_t>(length);
    return true;
}

bool Overlaps(const FileObject::HeldRange& r, uint64_t offset, uint64_t length) {
    return offset < r.offset + r.length && r.offset < offset + length;
}

BOOL LockRange(HANDLE handle, DWORD flags, uint64_t offset, uint64_t length) {
    std::shared_ptr<FileObject> file = LookupHandleAs<FileObject>(handle);
    if (!file) return FailBool(ERROR_INVALID_HANDLE);
    bool exclusive = (flags & LOCKFILE_EXCLUSIVE_LOCK) != 0;
    if (exclusive ? !file->can_write() : !file->can_read()) return FailBool(ERROR_ACCESS_DENIED);
    struct flock lock{};
    if (!HostRange(offset, length, &lock)) return FailBool(ERROR_INVALID_PARAMETER);
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    {
        // The range is the handle's from here on, so that a second thread cannot take it twice.
        std::lock_guard guard(file->lock_mutex());
        for (const auto& held : file->held_ranges())
            if (Overlaps(held, offset, length)) return FailBool(ERROR_LOCK_VIOLATION);
        file->held_ranges().push_back({offset, length});
    }
    bool wait = (flags & LOCKFILE_FAIL_IMMEDIATELY) == 0;
    int rc;
    do {
        rc = fcntl(file->fd(), wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return TRUE;
    int error = errno;
    std::lock_guard guard(file->lock_mutex());
    auto& held = file->held_ranges();
    for (auto it = held.begin(); it != held.end(); ++it) {
        if (it->offset == offset && it->length == length) {
            held.erase(it);
            break;
        }
    }
    return FailBool(error == EAGAIN || error == EACCES ? ERROR_LOCK_VIOLATION : ErrorFromErrno(error));
}

BOOL UnlockRange(HANDLE handle, uint64_t offset, uint64_t length) {
    std::shared_ptr<FileObject> file = LookupHandleAs<FileObject>(handle);
    if (!file) return FailBool(ERROR_INVALID_HANDLE);
    struct flock lock{};
    if (!HostRange(offset, length, &lock)) return FailBool(ERROR_NOT_LOCKED);
    lock.l_type = F_UNLCK;
    std::lock_guard guard(file->lock_mutex());
    auto& held = file->held_ranges();
    for (auto it = held.begin(); it != held.end(); ++it) {
        if (it->offset != offset || it->length != length) continue;
        if (fcntl(file->fd(), F_OFD_SETLK, &lock) != 0) return FailBool(ErrorFromErrno(errno));
        held.erase(it);
        return TRUE;
    }
    return FailBool(ERROR_NOT_LOCKED);
}

}  // namespace
}  // namespace kelv::platform::fs

using namespace kelv::platform::fs;

WINBASEAPI BOOL WINAPI LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD bytes_low, DWORD bytes_high,
                                  LPOVERLAPPED overlapped) {
    if (reserved != 0 || !overlapped) return FailBool(ERROR_INVALID_PARAMETER);
    return LockRange(file, flags, Join(overlapped->Offset, overlapped->OffsetHigh), Join(bytes_low, bytes_high));
}

WINBASEAPI BOOL WINAPI UnlockFileEx(HANDLE file, DWORD reserved, DWORD bytes_low, DWORD bytes_high,
                                    LPOVERLAPPED overlapped) {
    if (reserved != 0 || !overlapped) return FailBool(ERROR_INVALID_PARAMETER);
    return UnlockRange(file, Join(overlapped->Offset, overlapped->OffsetHigh), Join(bytes_low, bytes_high));
}

WINBASEAPI BOOL WINAPI LockFile(HANDLE file, DWORD offset_low, DWORD offset_high, DWORD bytes_low,
                                DWORD bytes_high) {
    return LockRange(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, Join(offset_low, offset_high),
                     Join(bytes_low, bytes_high));
}

WINBASEAPI BOOL WINAPI UnlockFile(HANDLE file, DWORD offset_low, DWORD offset_high, DWORD bytes_low,
                                  DWORD bytes_high) {
    return UnlockRange(file, Join(offset_low, offset_high), Join(bytes_low, bytes_high));
}
