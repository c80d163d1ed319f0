// CreateFileW and the calls on an open file. Each handle has its own file pointer and
// its own entry in the share-mode table; the hard parts are the dispositions' exact
// codes, the share checks done atomically with the open, and never reporting a short
// write as success.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "fs/fs_internal.h"
#include "win/kernel.h"

namespace kelv::platform::fs {
namespace {

// Specific access rights that callers may pass instead of the generic ones.
constexpr DWORD kFileReadData = 0x0001;
constexpr DWORD kFileWriteData = 0x0002;
constexpr DWORD kFileAppendData = 0x0004;
constexpr DWORD kDeleteAccess = 0x00010000;

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;

// Shifts Unix time to the 1601 epoch in 100-ns ticks; a rest below 100 ns is dropped. For
// 1577836800 s and 500000000 ns: 15778368000000000 + 5000000 + 116444736000000000 =
// 132223104005000000.
FILETIME ToFileTime(int64_t seconds, int64_t nanoseconds) {
    int64_t ticks = static_cast<int64_t>(kUnixEpochAsFileTime) + seconds * 10000000 + nanoseconds / 100;
    uint64_t value = ticks < 0 ? 0 : static_cast<uint64_t>(ticks);  // nothing before 1601
    return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

// The shared pointer keeps the object alive for the whole call, even if another thread closes the
// handle meanwhile. The error is set here, so callers just return their own failure value.
std::shared_ptr<FileObject> LookupFile(HANDLE handle) {
    std::shared_ptr<FileObject> file = LookupHandleAs<FileObject>(handle);
    if (!file) SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

// Sets the code and nothing else: a caller that holds an open descriptor closes it first, and
// turns errno into a code before that close can change it.
HANDLE Fail(DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

BOOL FailBool(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// A request for neither reading nor writing, such as attributes only or delete only, still needs a
// descriptor and gets a read-only one.
int OpenFlags(const ShareRequest& request) {
    int flags = O_CLOEXEC | O_NOCTTY;
    if (request.write) return flags | (request.read ? O_RDWR : O_WRONLY);
    return flags | O_RDONLY;
}

// On -1 errno is still that of fstat, and callers turn it into the last error.
int64_t FileSize(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Moves the file pointer; answers the new position or -1 with the last error set.
int64_t MovePointer(FileObject& file, int64_t distance, DWORD method) {
    // Nothing is stored here: the target is only worked out. Callers hold the file's mutex and set
    // the position once they accept the target, so a refusal leaves the pointer where it was.
    int64_t base;
    switch (method) {
        case FILE_BEGIN:
            base = 0;
            break;
        case FILE_CURRENT:
            base = file.position;
            break;
        case FILE_END:
            // Asked of the host each time, as another handle may have grown or cut the file since.
            base = FileSize(file.fd());
            if (base < 0) {
                SetLastError(ErrorFromErrno(errno));
                return -1;
            }
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
    }
    int64_t target;
    // Checked before the sign test, so that a sum past 64 bits is an invalid parameter and does
    // not wrap round into a negative seek.
    if (__builtin_add_overflow(base, distance, &target)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    // From position 9 a move of -10 gives -1 and is refused. Zero is fine, and so is a target past
    // the end, which leaves the file's size alone.
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return -1;
    }
    return target;
}

}  // namespace
}  // namespace kelv::platform::fs

using namespace kelv::platform;
using namespace kelv::platform::fs;

// Works in stages: the request is derived from the flags, a descriptor is got by the quick open or
// by the loop of attempts, the shares are checked on the file's identity, and only then is old
// content cut. The share table stays locked from before the successful open until the new share is
// registered. Each failure after the open has to close the descriptor itself, up to the point
// where the FileObject is given it.
WINBASEAPI HANDLE WINAPI CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                     DWORD disposition, DWORD flags, HANDLE) {
    // The valid dispositions run from 1 to 5, so 0 and 6 are refused before the path is looked at.
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return Fail(ERROR_INVALID_PARAMETER);
    bool delete_on_close = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    const bool no_follow = (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
    ShareRequest request;
    request.read = (access & (GENERIC_READ | GENERIC_ALL | kFileReadData)) != 0;
    request.write = (access & (GENERIC_WRITE | GENERIC_ALL | kFileWriteData | kFileAppendData)) != 0;
    // Deleting on close counts as delete access, so other handles must share deletion for this
    // open to pass.
    request.remove = (access & (GENERIC_ALL | kDeleteAccess)) != 0 || delete_on_close;
    request.share = share & (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (disposition == TRUNCATE_EXISTING && !request.write) return Fail(ERROR_INVALID_PARAMETER);

    // CREATE_ALWAYS counts as writing even with read access alone, because it empties a file that
    // is there.
    const bool writes = request.write || request.remove || disposition == CREATE_ALWAYS;
    // Mostly the file is there and may be opened as asked: opened at once, its kind and
    // rights are then looked at through the descriptor. Not blocking, so that a pipe
    // answers at once; any other failure than a missing file is told apart below. A path
    // named exactly as it is on disk, with no link on it, is opened in the one call that
    // shows so.
    const int open_flags = OpenFlags(request) | O_NONBLOCK | (no_follow ? O_NOFOLLOW : 0);
    std::optional<std::string> host;
    std::unique_lock<std::mutex> lock;
    int fd = -1;
    // CREATE_NEW must not open a file that exists, so it skips the quick open. Denied writes skip
    // it too: the path is resolved first below, so a bad path gets its own code before access is
    // refused.
    if (disposition != CREATE_NEW && !(writes && WritesDenied())) {
        lock = ShareTableLock();
        std::string as_written;
        fd = OpenAsWritten(View(path), open_flags, &as_written);
        if (fd >= 0)
            host = std::move(as_written);
        else
            lock.unlock();
    }
    // The quick open was not tried or did not succeed. The path is resolved without the share
    // table's lock, which is taken again before the loop.
    if (!host) {
        host = ResolvePath(path);
        if (!host) return INVALID_HANDLE_VALUE;
        if (writes && WritesDenied()) return Fail(ERROR_ACCESS_DENIED);
        lock = ShareTableLock();
    }

    bool existed = false;
    std::optional<FileIdentity> identity;
    // The name can appear or vanish between a look and an open, so a lost race goes round again,
    // at most 8 times. The loop is left with a descriptor or by returning an error.
    for (int attempt = 0; !identity && attempt < 8; ++attempt) {
        struct stat st;
        if (disposition != CREATE_NEW) {
            // On the first pass the descriptor may already be there from the quick open.
            if (fd < 0) fd = open(host->c_str(), open_flags);
            if (fd >= 0) {
                if (fstat(fd, &st) != 0) {
                    const DWORD error = ErrorFromErrno(errno);
                    close(fd);
                    return Fail(error);
                }
                existed = true;
                // The owner's write bit stands for the read-only attribute. It is tested here
                // because the host lets a privileged process open a 0444 file for writing.
                if (!S_ISREG(st.st_mode) || ((st.st_mode & S_IWUSR) == 0 && writes)) {
                    close(fd);
                    return Fail(ERROR_ACCESS_DENIED);  // a folder, a device, or a read-only file
                }
                // Taken from the descriptor and not from the name, so it is the identity of the
                // file really opened even if the name has since moved to another.
                identity = FileIdentity{st.st_dev, st.st_ino};
                break;
            }
        }
        // Here errno is still that of the open just above. A missing file skips the two looks by
        // name and goes straight to the branch that may create it.
        const bool missing = disposition != CREATE_NEW && errno == ENOENT;
        // O_NOFOLLOW makes the open of a link fail; lstat looks at the link itself, so that it can
        // be told from other failures.
        if (!missing && no_follow && lstat(host->c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return Fail(ERROR_CANT_ACCESS_FILE);
        if (!missing && stat(host->c_str(), &st) == 0) {
            existed = true;
            if (disposition == CREATE_NEW) return Fail(ERROR_FILE_EXISTS);
            if (!S_ISREG(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);  // a folder or a device
            bool read_only = (st.st_mode & S_IWUSR) == 0;
            if (read_only && (request.write || request.remove || disposition == CREATE_ALWAYS))
                return Fail(ERROR_ACCESS_DENIED);
            // Opened a second time, now blocking, since stat has shown a regular file. If this
            // fails as well, its errno gives the answer.
            fd = open(host->c_str(), OpenFlags(request) | (no_follow ? O_NOFOLLOW : 0));
            if (fd < 0 && errno == EACCES && !request.read && !request.write)
                fd = open(host->c_str(), O_PATH | O_CLOEXEC);  // attributes only
            // ENOENT means the file vanished after stat found it, so the loop tries again.
            if (fd < 0 && errno != ENOENT) return Fail(ErrorFromErrno(errno, *host));
            if (fd >= 0) break;
        } else {
            if (!missing && errno != ENOENT) return Fail(ErrorFromErrno(errno, *host));
            existed = false;
            // These two never create. MissingError picks the code, which differs for a missing
            // file and a missing folder.
            if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)
                return Fail(MissingError(*host));
            // O_EXCL makes this call succeed only if it created the file, so `existed` stays
            // right. When another opener wins, EEXIST sends the loop round: CREATE_NEW then
            // answers ERROR_FILE_EXISTS and the others open the winner's file.
            fd = open(host->c_str(), OpenFlags(request) | O_CREAT | O_EXCL | (no_follow ? O_NOFOLLOW : 0),
                      NewFileMode(*host));
            if (fd < 0 && errno != EEXIST) return Fail(ErrorFromErrno(errno, *host));
            // The mode is changed after the open, so this handle can still write through its
            // descriptor while later opens find the file read only.
            if (fd >= 0 && (flags & FILE_ATTRIBUTE_READONLY)) {
                fchmod(fd, 0444);
            } else if (fd >= 0 && SharedWithEveryone(security)) {
                fchmod(fd, 0666);  // read and written by every user of the root, whatever the umask
            }
            if (fd >= 0) break;
        }
    }
    if (fd < 0) return Fail(ERROR_SHARING_VIOLATION);  // the name kept changing under us

    // Not yet known when the descriptor came from the second open or from creating the file.
    if (!identity) identity = IdentityOf(fd);
    if (!identity) {
        DWORD error = ErrorFromErrno(errno);
        close(fd);
        return Fail(error);
    }
    // Handles of other processes count too: the gate keeps their opens out until this
    // handle's shares are set.
    ShareGate gate(*identity);
    // The check needs the identity and so comes after the open. The open never asks for
    // truncation, hence a refused caller leaves the content as it was.
    if (!gate.Allows(request)) {
        close(fd);
        return Fail(ERROR_SHARING_VIOLATION);
    }
    // A file that is already empty needs no cut, so it passes even while mapped.
    if (existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && FileSize(fd) != 0) {
        if (IsMapped(*identity)) {
            close(fd);
            return Fail(ERROR_USER_MAPPED_FILE);
        }
        if (ftruncate(fd, 0) != 0) {
            DWORD error = ErrorFromErrno(errno);
            close(fd);
            return Fail(error);
        }
    }
    // The entry goes into the table before the lock is released; a thread waiting in its own open
    // then sees this handle's shares.
    uint64_t token = RegisterShare(*identity, request);
    auto object = std::make_unique<FileObject>(fd, *host, *identity, request, token, delete_on_close);
    object->set_share_markers(gate.Join(request));
    lock.unlock();

    HANDLE handle = RegisterHandle(std::move(object));
    // Set last, so that no earlier step's code remains. OPEN_ALWAYS on a present file succeeds
    // with ERROR_ALREADY_EXISTS, while OPEN_EXISTING leaves ERROR_SUCCESS.
    SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return handle;
}

// Converts the path and leaves the rest to CreateFileW. Null is refused before the conversion, and
// the wide copy lives until the inner call returns.
WINBASEAPI HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                     DWORD disposition, DWORD flags, HANDLE template_file) {
    if (!path) return Fail(ERROR_PATH_NOT_FOUND);
    std::u16string wide = AnsiToUtf16(path);
    return CreateFileW(wide.c_str(), access, share, security, disposition, flags, template_file);
}

// Reads until the buffer is full or the file ends, so a short count with TRUE means the end was
// met. The count is zeroed first and is therefore defined on each refusal.
WINBASEAPI BOOL WINAPI ReadFile(HANDLE handle, LPVOID buffer, DWORD to_read, LPDWORD read,
                                LPOVERLAPPED overlapped) {
    if (read) *read = 0;
    if (overlapped) return FailBool(ERROR_INVALID_PARAMETER);
    std::shared_ptr<FileObject> file = LookupFile(handle);
    if (!file) return FALSE;
    if (!file->can_read()) return FailBool(ERROR_ACCESS_DENIED);
    if (!buffer && to_read) return FailBool(ERROR_NOACCESS);

    // Held over the transfer and the pointer's update, so two threads reading through one handle
    // do not get the same bytes.
    std::lock_guard lock(file->mutex());
    auto* bytes = static_cast<char*>(buffer);
    DWORD done = 0;
    while (done < to_read) {
        ssize_t n = pread(file->fd(), bytes + done, to_read - done, file->position + done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Kept before anything else can change errno. Bytes read before the failure still move
            // the pointer and are counted.
            int error = errno;
            file->position += done;
            if (read) *read = done;
            return FailBool(error == EIO ? ERROR_READ_FAULT : ErrorFromErrno(error));
        }
        if (n == 0) break;  // end of file
        done += static_cast<DWORD>(n);
    }
    file->position += done;
    if (read) *read = done;
    return TRUE;
}

// The mirror of ReadFile with pwrite. The test faults are asked about after the argument checks
// and before any byte is written, so they leave the file, the pointer and the zero count alone.
WINBASEAPI BOOL WINAPI WriteFile(HANDLE handle, LPCVOID buffer, DWORD to_write, LPDWORD written,
                                 LPOVERLAPPED overlapped) {
    if (written) *written = 0;
    if (overlapped) return FailBool(ERROR_INVALID_PARAMETER);
    std::shared_ptr<FileObject> file = LookupFile(handle);
    if (!file) return FALSE;
    if (!file->can_write()) return FailBool(ERROR_ACCESS_DENIED);
    if (!buffer && to_write) return FailBool(ERROR_NOACCESS);
    switch (CurrentWriteFault()) {
        case kelv::testhooks::WriteFault::kFailingWrites:
            return FailBool(ERROR_WRITE_FAULT);
        case kelv::testhooks::WriteFault::kDiskFull:
            return FailBool(ERROR_DISK_FULL);
        case kelv::testhooks::WriteFault::kNone:
            break;
    }

    std::lock_guard lock(file->mutex());
    const auto* bytes = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < to_write) {
        ssize_t n = pwrite(file->fd(), bytes + done, to_write - done, file->position + done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes is taken as a full disk; going on would loop without end. With room
        // for 10 of 16 bytes, the first pass lands 10 and the next fails, giving FALSE with a
        // count of 10.
        if (n <= 0) {
            // A write that stops short is a failure, with the bytes that did land counted.
            int error = n < 0 ? errno : ENOSPC;
            file->position += done;
            if (written) *written = done;
            return FailBool(error == EIO ? ERROR_WRITE_FAULT : ErrorFromErrno(error));
        }
        done += static_cast<DWORD>(n);
    }
    file->position += done;
    if (written) *written = done;
    return TRUE;
}

WINBASEAPI DWORD WINAPI SetFilePointer(HANDLE handle, LONG distance, PLONG distance_high, DWORD method) {
    std::shared_ptr<FileObject> file = LookupFile(handle);
    if (!file) return INVALID_SET_FILE_POINTER;
    // The halves are joined unsigned, so the low one is not sign-extended over the high one: high
    // 1 and low 16 make 4294967312, high -1 and low -16 make -16. Without a high half the distance
    // is a signed 32-bit number.
    int64_t move =
        distance_high
            ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distance_high)) << 32) |
                                   static_cast<uint32_t>(distance))
            : distance;
    std::lock_guard lock(file->mutex());
    int64_t target = MovePointer(*file, move, method);
    if (target < 0) return INVALID_SET_FILE_POINTER;
    if (!distance_high && target > static_cast<int64_t>(UINT32_MAX)) {
        // Without the high half the caller could not see where the pointer went.
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // Stored only after the last refusal, so a failed call does not move the pointer.
    file->position = target;
    if (distance_high) *distance_high = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
    SetLastError(ERROR_SUCCESS);  // tells a position of 0xFFFFFFFF from a failure
    return static_cast<DWORD>(target);
}

// Success is told by the return value, so the last error is not cleared as in SetFilePointer. The
// new position is written only on success.
WINBASEAPI BOOL WINAPI SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER new_position,
                                        DWORD method) {
    std::shared_ptr<FileObject> file = LookupFile(handle);
    if (!file) return FALSE;
    std::lock_guard lock(file->mutex());
    int64_t target = MovePointer(*file, distance.QuadPart, method);
    if (target < 0) return FALSE;
    file->position = target;
    if (new_position) new_position->QuadPart = target;
    return TRUE;
}

WINBASEAPI BOOL WINAPI SetEndOfFile(HANDLE handle) {
    std::shared_ptr<FileObject> file = LookupFile(handle);
    if (!file) return FALSE;
    if (!file->can_write()) return FailBool(ERROR_ACCESS_DENIED);
    // The file's mutex is taken before the share table's lock; code that needs both has to keep
    // this order or it may deadlock. The second lock keeps the mapping check and the cut together.
    std::lock_guard lock(file->mutex());
    auto share_lock = ShareTableLock();
    // Only cutting a mapped file is refused. Growing it, or setting the size it has, goes on to
    // ftruncate, which fills new space with zeros.
    if (file->position < FileSize(file->fd()) && IsMapped(file->identity()))
        return FailBool(ERROR_USER_MAPPED_FILE);
    if (ftruncate(file->fd(), file->position) != 0) return FailBool(ErrorFromErrno(errno));
    return TRUE;
}

// Returns the low 32 bits and hands the high ones out through the pointer: 4294967312 bytes give
// 16 and a high half of 1. A caller passing null sees the low half alone.
WINBASEAPI DWORD WINAPI GetFileSize(HANDLE handle, LPDWORD size_high) {
    std::shared_ptr<FileObject> file = LookupFile(handle);
    if (!file) return INVALID_FILE_SIZE;
    int64_t size = FileSize(file->fd());
    if (size < 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_FILE_SIZE;
    }
    if (size_high) *size_high = static_cast<DWORD>(static_cast<uint64_t>(size) >> 32);
    SetLastError(ERROR_SUCCESS);  // tells a size of 0xFFFFFFFF from a failure
    return static_cast<DWORD>(size);
}

WINBASEAPI BOOL WINAPI GetFileSizeEx(HANDLE handle, PLARGE_INTEGER size) {
    std::shared_ptr<FileObject> file = LookupFile(handle);
    if (!file) return FALSE;
    if (!size) return FailBool(ERROR_INVALID_PARAMETER);
    int64_t bytes = FileSize(file->fd());
    if (bytes < 0) return FailBool(ErrorFromErrno(errno));
    size->QuadPart = bytes;
    return TRUE;
}

// Asks by descriptor, so a file renamed since the open still answers. Each of the three outputs
// may be null and is then skipped.
WINBASEAPI BOOL WINAPI GetFileTime(HANDLE handle, LPFILETIME creation, LPFILETIME last_access,
                                   LPFILETIME last_write) {
    std::shared_ptr<FileObject> file = LookupFile(handle);
    if (!file) return FALSE;
    struct statx info;
    if (statx(file->fd(), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return FailBool(ErrorFromErrno(errno));
    // Host file systems without a birth time report the last change instead.
    const struct statx_timestamp& born = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime;
    if (creation) *creation = ToFileTime(born.tv_sec, born.tv_nsec);
    if (last_access) *last_access = ToFileTime(info.stx_atime.tv_sec, info.stx_atime.tv_nsec);
    if (last_write) *last_write = ToFileTime(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
    return TRUE;
}

// Needs write access, then waits for fsync, so a write error the host put off can still come out
// here.
WINBASEAPI BOOL WINAPI FlushFileBuffers(HANDLE handle) {
    std::shared_ptr<FileObject> file = LookupFile(handle);
    if (!file) return FALSE;
    if (!file->can_write()) return FailBool(ERROR_ACCESS_DENIED);
    if (fsync(file->fd()) != 0) return FailBool(errno == EIO ? ERROR_WRITE_FAULT : ErrorFromErrno(errno));
    return TRUE;
}
