// Operations on names: delete, copy, move, attributes and folders. Each one honours the
// handles open in this process (a file open without delete sharing stays) and answers
// the code Windows gives for read-only files, folders and missing names.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fs/fs_internal.h"
#include "win/kernel.h"

namespace kelv::platform::fs {
namespace {

constexpr size_t kCopyChunk = 64 * 1024;

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

bool IsReadOnly(const struct stat& st) {
    return (st.st_mode & S_IWUSR) == 0;
}

// What a delete or a rename asks of the handles open on the file.
constexpr ShareRequest kDeleteRequest{false, false, true,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};

// Copies the bytes of `from` to `to`; answers the Windows code of the first failure.
DWORD CopyBytes(int from, int to) {
    std::string chunk(kCopyChunk, '\0');
    for (;;) {
        ssize_t n = read(from, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == EIO ? ERROR_READ_FAULT : ErrorFromErrno(errno);
        if (n == 0) return ERROR_SUCCESS;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(to, chunk.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0)
                return w < 0 && errno == EIO ? ERROR_WRITE_FAULT : ErrorFromErrno(w < 0 ? errno : ENOSPC);
            done += w;
        }
    }
}

DWORD CopyFileLocked(const std::string& source, const std::string& target, bool fail_if_exists) {
    struct stat src;
    if (stat(source.c_str(), &src) != 0) return ErrorFromErrno(errno, source);
    if (!S_ISREG(src.st_mode)) return ERROR_ACCESS_DENIED;
    int from = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (from < 0) return ErrorFromErrno(errno, source);
    FileIdentity from_id{src.st_dev, src.st_ino};
    if (!ShareGate(from_id).Allows(
            ShareRequest{true, false, false, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE})) {
        close(from);
        return ERROR_SHARING_VIOLATION;
    }

    struct stat dst;
    if (stat(target.c_str(), &dst) == 0) {
        DWORD error = ERROR_SUCCESS;
        FileIdentity to_id{dst.st_dev, dst.st_ino};
        if (fail_if_exists)
            error = ERROR_FILE_EXISTS;
        else if (!S_ISREG(dst.st_mode) || IsReadOnly(dst))
            error = ERROR_ACCESS_DENIED;
        else if (to_id == from_id || !ShareGate(to_id).Allows(ShareRequest{false, true, false, 0}))
            error = ERROR_SHARING_VIOLATION;
        else if (IsMapped(to_id))
            error = ERROR_USER_MAPPED_FILE;
        if (error != ERROR_SUCCESS) {
            close(from);
            return error;
        }
    } else if (errno != ENOENT) {
        close(from);
        return ErrorFromErrno(errno, target);
    }

    int to = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, NewFileMode(target));
    if (to < 0) {
        DWORD error = ErrorFromErrno(errno, target);
        close(from);
        return error;
    }
    DWORD error = ERROR_SUCCESS;
    switch (CurrentWriteFault()) {
        case testhooks::WriteFault::kFailingWrites:
            error = ERROR_WRITE_FAULT;
            break;
        case testhooks::WriteFault::kDiskFull:
            error = ERROR_DISK_FULL;
            break;
        case testhooks::WriteFault::kNone:
            error = CopyBytes(from, to);
            break;
    }
    if (error == ERROR_SUCCESS) {
        // A copy keeps the last-write time and the read-only attribute of its source.
        struct timespec times[2] = {src.st_atim, src.st_mtim};
        futimens(to, times);
        if (IsReadOnly(src)) fchmod(to, src.st_mode & 0555);
    }
    close(from);
    if (close(to) != 0 && error == ERROR_SUCCESS) error = ErrorFromErrno(errno);
    if (error != ERROR_SUCCESS) unlink(target.c_str());  // never leave a partial copy
    return error;
}

// The host path that a move to `target_text` renames to. A target that names the
// source itself in other letter case renames to the new spelling.
std::string MoveTarget(const std::string& source, const std::string& target,
                       std::u16string_view target_text) {
    if (source != target) return target;
    size_t cut = target_text.find_last_of(u"\\/");
    std::u16string last(target_text.substr(cut == std::u16string_view::npos ? 0 : cut + 1));
    while (!last.empty() && (last.back() == u'.' || last.back() == u' ')) last.pop_back();
    return target.substr(0, target.rfind('/') + 1) + ToUtf8(last);
}

}  // namespace
}  // namespace kelv::platform::fs

using namespace kelv::platform;
using namespace kelv::platform::fs;

WINBASEAPI BOOL WINAPI DeleteFileW(LPCWSTR path) {
    std::optional<std::string> host = ResolvePath(path);
    if (!host) return FALSE;
    if (WritesDenied()) return Fail(ERROR_ACCESS_DENIED);
    auto lock = ShareTableLock();
    struct stat st;
    if (lstat(host->c_str(), &st) != 0) return Fail(ErrorFromErrno(errno, *host));
    if (S_ISDIR(st.st_mode) || IsReadOnly(st)) return Fail(ERROR_ACCESS_DENIED);
    ShareGate gate(FileIdentity{st.st_dev, st.st_ino});
    if (!gate.Allows(kDeleteRequest)) return Fail(ERROR_SHARING_VIOLATION);
    if (unlink(host->c_str()) != 0) return Fail(ErrorFromErrno(errno, *host));
    return TRUE;
}

WINBASEAPI BOOL WINAPI CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL fail_if_exists) {
    std::optional<std::string> source = ResolvePath(existing);
    if (!source) return FALSE;
    std::optional<std::string> destination = ResolvePath(target);
    if (!destination) return FALSE;
    if (WritesDenied()) return Fail(ERROR_ACCESS_DENIED);
    auto lock = ShareTableLock();
    DWORD error = CopyFileLocked(*source, *destination, fail_if_exists != FALSE);
    return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

WINBASEAPI BOOL WINAPI MoveFileW(LPCWSTR existing, LPCWSTR target) {
    std::optional<std::string> source = ResolvePath(existing);
    if (!source) return FALSE;
    std::optional<std::string> destination = ResolvePath(target);
    if (!destination) return FALSE;
    if (WritesDenied() || IsDriveFolder(*source) || IsDriveFolder(*destination))
        return Fail(ERROR_ACCESS_DENIED);
    if (HoldsCurrentFolder(*source)) return Fail(ERROR_SHARING_VIOLATION);
    auto lock = ShareTableLock();
    struct stat st;
    if (lstat(source->c_str(), &st) != 0) return Fail(ErrorFromErrno(errno, *source));
    ShareGate gate(FileIdentity{st.st_dev, st.st_ino});
    if (!gate.Allows(kDeleteRequest)) return Fail(ERROR_SHARING_VIOLATION);
    std::string to = MoveTarget(*source, *destination, View(target));
    if (to == *source) return TRUE;
    bool same_file = *source == *destination;
    if (!same_file && lstat(to.c_str(), &st) == 0) return Fail(ERROR_ALREADY_EXISTS);
    // Never replaces what appears at the target meanwhile; a case-only rename may replace its own name.
    int result = same_file ? rename(source->c_str(), to.c_str())
                           : renameat2(AT_FDCWD, source->c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL && !same_file) {
        // A host file system without no-replace renames: the check above stands.
        result = rename(source->c_str(), to.c_str());
    }
    if (result != 0) return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno, to));
    return TRUE;
}

WINBASEAPI DWORD WINAPI GetFileAttributesW(LPCWSTR path) {
    std::optional<std::string> host = ResolvePath(path);
    if (!host) return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (stat(host->c_str(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno, *host));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if (IsReadOnly(st)) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

WINBASEAPI BOOL WINAPI CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
    std::optional<std::string> host = ResolvePath(path);
    if (!host) return FALSE;
    if (WritesDenied()) return Fail(ERROR_ACCESS_DENIED);
    // A new folder is its maker's to write, never everyone's by a loose umask.
    if (mkdir(host->c_str(), 0755) != 0) {
        if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
        return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno, *host));
    }
    // A folder for every user, as the system's temp folder: each may add files, and only
    // a file's owner removes it.
    if (SharedWithEveryone(security)) chmod(host->c_str(), 01777);
    return TRUE;
}

WINBASEAPI BOOL WINAPI RemoveDirectoryW(LPCWSTR path) {
    std::optional<std::string> host = ResolvePath(path);
    if (!host) return FALSE;
    if (WritesDenied() || IsDriveFolder(*host)) return Fail(ERROR_ACCESS_DENIED);
    struct stat st;
    if (lstat(host->c_str(), &st) != 0) return Fail(ErrorFromErrno(errno, *host));
    if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
    if (HoldsCurrentFolder(*host)) return Fail(ERROR_SHARING_VIOLATION);
    if (rmdir(host->c_str()) != 0)
        return Fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorFromErrno(errno, *host));
    return TRUE;
}
