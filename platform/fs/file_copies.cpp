// Whole-file copies shared by the modules of the process. What is hard: a held copy
// must never answer for a file that changed since it was read, by this process or
// another. A copy is handed out again only for the same file with the same size, write
// and change times, and is held at all only when the file had not changed for a while
// before it was read, so that no later write can keep the stamp it read.
#include "platform/file_copies.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "fs/fs_internal.h"
#include "win/kernel.h"

namespace kelv::platform::fs {
namespace {

constexpr int64_t kSettleNanoseconds = kFileSettleMilliseconds * 1'000'000;
// Files whose copies are held (model files and their linked files): old ones give way.
constexpr size_t kHeldCopies = 4;

int64_t Nanoseconds(const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

using CopyTable = HeldReads<FileIdentity, FileCopy>;
CopyTable& Copies() {
    static CopyTable* table = new CopyTable(kHeldCopies);  // copies may be handed out after static destructors
    return *table;
}

std::shared_ptr<const FileCopy> Fail(DWORD error) {
    SetLastError(error);
    return nullptr;
}

// The file's bytes read into a new block, or null with the last error set.
std::shared_ptr<const FileCopy> ReadWhole(int fd, int64_t size) {
    auto* copy = new (std::nothrow) FileCopy;
    if (copy == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    std::shared_ptr<FileCopy> owned(copy, [](FileCopy* c) {
        if (c->bytes != nullptr) HeapFree(GetProcessHeap(), 0, const_cast<uint8_t*>(c->bytes));
        delete c;
    });
    if (size == 0) return owned;
    // A zero-filled block of this size is made present in one call, not page by page.
    auto* block = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, static_cast<SIZE_T>(size)));
    if (block == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    owned->bytes = block;
    owned->size = static_cast<size_t>(size);
    size_t done = 0;
    while (done < owned->size) {
        const ssize_t n = pread(fd, block + done, owned->size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail(ErrorFromErrno(errno));
        if (n == 0) return Fail(ERROR_HANDLE_EOF);
        done += static_cast<size_t>(n);
    }
    return owned;
}

}  // namespace

FileStamp StampOf(const struct stat& st) {
    return FileStamp{FileIdentity{st.st_dev, st.st_ino}, static_cast<int64_t>(st.st_size), Nanoseconds(st.st_mtim),
                     Nanoseconds(st.st_ctim)};
}

int64_t FileClockNow() {
    timespec now{};
    if (syscall(SYS_clock_gettime, CLOCK_REALTIME, &now) != 0) return 0;  // nothing counts as settled
    return Nanoseconds(now);
}

bool StampSettled(const FileStamp& stamp, int64_t now) {
    return stamp.changed < now - kSettleNanoseconds && stamp.written < now - kSettleNanoseconds;
}

}  // namespace kelv::platform::fs

namespace kelv::platform {

std::shared_ptr<const FileCopy> ReadFileCopy(HANDLE handle, uint64_t most) {
    using namespace fs;
    std::shared_ptr<FileObject> file = LookupHandleAs<FileObject>(handle);
    if (!file) return Fail(ERROR_INVALID_HANDLE);
    if (!file->can_read()) return Fail(ERROR_ACCESS_DENIED);
    struct stat st;
    if (fstat(file->fd(), &st) != 0) return Fail(ErrorFromErrno(errno));
    if (!S_ISREG(st.st_mode)) return Fail(ERROR_FILE_INVALID);
    if (static_cast<uint64_t>(st.st_size) > most) return Fail(ERROR_FILE_TOO_LARGE);
    const FileStamp seen = StampOf(st);
    if (std::shared_ptr<const FileCopy> held = Copies().Find(seen.identity, seen)) return held;
    // Read afresh. The stamp is taken after the clock, so that a write after it cannot
    // keep a settled stamp.
    const int64_t now = FileClockNow();
    if (fstat(file->fd(), &st) != 0) return Fail(ErrorFromErrno(errno));
    if (static_cast<uint64_t>(st.st_size) > most) return Fail(ERROR_FILE_TOO_LARGE);
    const FileStamp stamp = StampOf(st);
    std::shared_ptr<const FileCopy> copy = ReadWhole(file->fd(), stamp.size);
    if (copy == nullptr || !StampSettled(stamp, now)) return copy;
    Copies().Hold(stamp.identity, stamp, copy);  // the file's older copy gives way
    return copy;
}

}  // namespace kelv::platform
