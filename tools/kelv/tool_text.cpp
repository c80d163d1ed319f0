// Text of the command line (UTF-8) to and from the driver's UTF-16, through the
// platform's own conversion so kelv sees text as the driver does; the reasons of
// Windows codes; files read with a bound.
#include "command.h"
#include "device_text.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>
#include "platform/testhooks.h"
#include "settings/devmode/devmode_input.h"
#include "win/nls.h"
#include "win/kernel.h"
#include "win/spooler.h"

namespace kelv::tool {

namespace {

// The record getpwuid returns may be overwritten by a later call, so the name is copied at once. A
// uid without an entry still gets a text: 1234 becomes "uid 1234".
std::string UserOf(uid_t uid) {
    const passwd* pw = getpwuid(uid);
    return pw && pw->pw_name ? std::string(pw->pw_name) : "uid " + std::to_string(uid);
}

}  // namespace

// True only when the caller is not root and the system root exists under another owner; the two
// strings are written only then. A failed stat gives false, so a root not made yet is not reported
// as someone else's.
bool RootOwnedByAnother(std::string* owner, std::string* caller) {
    struct stat st;
    const uid_t me = geteuid();
    if (me == 0 || stat(testhooks::Root().c_str(), &st) != 0 || st.st_uid == me) return false;
    *owner = UserOf(st.st_uid);
    *caller = UserOf(me);
    return true;
}

std::u16string Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    // The first call only measures. The length is passed explicitly, so no NUL is counted: the two
    // bytes of "é" give chars 1.
    const int chars = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(chars > 0 ? chars : 0), u'\0');
    if (chars > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), chars);
    return out;
}

std::string Narrow(const char16_t* text) {
    if (text == nullptr || *text == u'\0') return {};
    // Length -1 makes the count include the closing NUL: "é" gives 3, cut to 2 below. A count of 1
    // is the NUL alone and 0 a failure; both return empty text.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return {};
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    out.resize(out.size() - 1);  // the NUL
    return out;
}

// Goes through the pointer form, so text after an embedded NUL is dropped.
std::string Narrow(const std::u16string& text) { return Narrow(text.c_str()); }

std::string Shown(const std::u16string& text) { return Printable(Narrow(text).c_str()); }
std::string Shown(const char16_t* text) { return Printable(Narrow(text).c_str()); }

// False means malformed UTF-8 or a character outside the ANSI code page; empty input succeeds with
// empty output. The strict flag makes the conversion fail on malformed bytes, where Wide passes no
// such flag.
bool AnsiFromUtf8(const std::string& utf8, std::string* ansi) {
    ansi->clear();
    if (utf8.empty()) return true;
    const int chars =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (chars <= 0) return false;
    std::u16string wide(static_cast<size_t>(chars), u'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(), chars);
    // No best fit: a character the page lacks is refused, never replaced by a look-alike.
    BOOL used_default = FALSE;
    // The measuring call already reports through used_default whether a character had no exact
    // match, so refusal comes before ansi is filled. On a Western page "é" takes one byte, while
    // "Ł" sets the flag instead of turning into "L".
    const int bytes =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), chars, nullptr, 0, nullptr, &used_default);
    if (bytes <= 0 || used_default) return false;
    ansi->resize(static_cast<size_t>(bytes));
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), chars, ansi->data(), bytes, nullptr, &used_default);
    return !used_default;
}

#ifndef ERROR_PRINTER_HAS_JOBS_QUEUED
#define ERROR_PRINTER_HAS_JOBS_QUEUED 3009L
#endif

// Returns string literals, which the caller must not free. A code without a case gives just
// "error", so the number ErrorText adds is what tells such codes apart.
const char* ErrorReason(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
            return "file not found";
        case ERROR_PATH_NOT_FOUND:
            return "path not found";
        case ERROR_ACCESS_DENIED:
            return "access denied";
        case ERROR_INVALID_PARAMETER:
            return "invalid parameter";
        case ERROR_BADDB:
        case ERROR_REGISTRY_CORRUPT:
            return "the store file is damaged";
        case ERROR_CANTOPEN:
            return "the store file cannot be opened";
        case ERROR_CANTREAD:
            return "the store file cannot be read";
        case ERROR_CANTWRITE:
            return "the store file cannot be written";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return "no space left on the disk of the system root";
        case ERROR_FILE_TOO_LARGE:
            return "a file of the system root would grow past the largest file this process may write";
        case ERROR_SHARING_VIOLATION:
            return "another process holds the file";
        case ERROR_TIMEOUT:
            return "another process holds the lock and did not let go in time";
        case ERROR_BUSY:
            return "the store is busy: another process holds its write lock and did not let go in time";
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return "not enough memory";
        case ERROR_UNKNOWN_PRINTER_DRIVER:
            return "unknown printer driver";
        case ERROR_INVALID_PRINTER_NAME:
            return "no printer of that name";
        case ERROR_PRINTER_ALREADY_EXISTS:
            return "the printer already exists";
        case ERROR_PRINTER_HAS_JOBS_QUEUED:
            return "a job is printing on the printer; remove it once the job has ended";
        case ERROR_FILE_EXISTS:
            return "the file exists";
        default:
            return "error";
    }
}

// Builds reason, then a cause if one is found, then the number: code 5 gives "access denied (error
// 5)", or "access denied: the system root is on a read-only file system (error 5)".
std::string ErrorText(DWORD code) {
    std::string text = ErrorReason(code);
    // The store's codes say what failed, the host's file system tells why.
    if (code == ERROR_CANTOPEN || code == ERROR_CANTREAD || code == ERROR_CANTWRITE || code == ERROR_ACCESS_DENIED) {
        // The root, or the nearest folder above it when it could not even be made.
        std::string folder = kelv::testhooks::Root();
        struct statvfs fs;
        int rc;
        // Cuts one path component per failure: /srv/kelv/root, then /srv/kelv, then /srv. It stops
        // once the only slash left is the leading one, or none is left; if statvfs still fails, no
        // cause is added.
        while ((rc = statvfs(folder.c_str(), &fs)) != 0 && folder.rfind('/') != 0 && folder.rfind('/') != std::string::npos)
            folder.resize(folder.rfind('/'));
        if (rc == 0) {
            if (fs.f_flag & ST_RDONLY)
                text += ": the system root is on a read-only file system";
            else if (fs.f_bavail == 0)
                text += ": no space left on the disk of the system root";
        }
    }
    return text + " (error " + std::to_string(code) + ")";
}

std::string OpenPrinterFailure(const std::string& name, DWORD code) {
    if (code == ERROR_INVALID_PRINTER_NAME) return "no printer \"" + name + "\" (error " + std::to_string(code) + ")";
    return "printer \"" + name + "\" cannot be opened: " + ErrorText(code);
}

// Tells a deleted printer from other failures. The last error is saved first and put back at the
// end, because the probing calls change it and the caller may still want to report it.
bool PrinterRemovedMeanwhile(HANDLE printer, const std::string& name) {
    const DWORD saved = GetLastError();
    bool gone = false;
    if (printer != nullptr) {
        DWORD needed = 0;
        // A query with no buffer is expected to fail even for a living printer, so failure alone
        // proves nothing; only ERROR_INVALID_HANDLE counts as gone.
        gone = !GetPrinterW(printer, 1, nullptr, 0, &needed) && GetLastError() == ERROR_INVALID_HANDLE;
    } else {
        std::u16string wide = Wide(name);
        HANDLE probe = nullptr;
        if (OpenPrinterW(wide.data(), &probe, nullptr))
            ClosePrinter(probe);
        else
            gone = GetLastError() == ERROR_INVALID_PRINTER_NAME;
    }
    SetLastError(saved);
    return gone;
}

namespace {

// Bytes is a std::string or a byte vector. Unless the result is kRead, bytes ends up empty and why
// holds the reason.
template <class Bytes>
BoundedRead ReadBounded(const std::string& path, size_t limit, Bytes* bytes, std::string* why) {
    bytes->clear();
    const std::string too_large = "larger than " + std::to_string(limit) + " bytes";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *why = std::strerror(errno);
        return BoundedRead::kFailed;
    }
    struct stat st;
    // A folder can be opened for reading and would fail only at read, so it is caught here with a
    // clearer reason.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        *why = S_ISDIR(st.st_mode) ? "a folder" : std::strerror(errno);
        close(fd);
        return BoundedRead::kFailed;
    }
    // Refuses a large regular file before reading any of it. A size equal to the limit passes.
    if (S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) > limit) {
        *why = too_large;
        close(fd);
        return BoundedRead::kTooLarge;
    }
    // A file's own size is read in one piece (and a byte more, to see one that grew);
    // anything else a megabyte at a time.
    constexpr size_t kPiece = 1 << 20;
    size_t first = S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) + 1 : kPiece;
    while (bytes->size() <= limit) {
        const size_t at = bytes->size();
        // One byte past the limit may be read, which is how excess is noticed. With limit 10 and a
        // 10-byte file, the first read asks for 11 and gets 10, the next asks for 1 and gets 0,
        // and the file is accepted; an eleventh byte would end the loop with size 11, too large.
        const size_t want = std::min(std::exchange(first, kPiece), limit + 1 - at);
        bytes->resize(at + want);
        const ssize_t n = read(fd, bytes->data() + at, want);
        // A signal interrupted the read before any data came: the growth is undone so the retry
        // starts at the same offset.
        if (n < 0 && errno == EINTR) {
            bytes->resize(at);
            continue;
        }
        if (n < 0) {
            *why = std::strerror(errno);
            bytes->clear();
            close(fd);
            return BoundedRead::kFailed;
        }
        bytes->resize(at + static_cast<size_t>(n));
        if (n == 0) break;
    }
    close(fd);
    if (bytes->size() > limit) {
        bytes->clear();
        *why = too_large;
        return BoundedRead::kTooLarge;
    }
    return BoundedRead::kRead;
}

}  // namespace

BoundedRead ReadBoundedFile(const std::string& path, size_t limit, std::string* bytes, std::string* why) {
    return ReadBounded(path, limit, bytes, why);
}

BoundedRead ReadBoundedFile(const std::string& path, size_t limit, std::vector<uint8_t>* bytes, std::string* why) {
    return ReadBounded(path, limit, bytes, why);
}

// The bound is 16 MiB, 16777216 bytes. Too large and unreadable both give false; why tells them
// apart.
bool ReadScriptFile(const std::string& path, std::string* text, std::string* why) {
    constexpr size_t kLongestScript = 16u << 20;
    return ReadBoundedFile(path, kLongestScript, text, why) == BoundedRead::kRead;
}

std::string DevmodeFileFault(const std::vector<uint8_t>& bytes) {
    // The end of dmDriverExtra, which lies after dmSize, so a file this long holds both size
    // fields. This must be checked before DeclaredDevmodeSize, which gets a pointer and no length.
    constexpr size_t kDeclaredSizesEnd = offsetof(DEVMODEW, dmDriverExtra) + sizeof(WORD);
    if (bytes.size() < kDeclaredSizesEnd)
        return "is too short for a DEVMODE (" + std::to_string(bytes.size()) + " bytes)";
    const size_t declared = settings::DeclaredDevmodeSize(bytes.data());
    // Only a shortfall is a fault; extra bytes at the end are accepted. 300 bytes with 320
    // declared gives "holds 300 bytes where its DEVMODE declares 320".
    if (bytes.size() < declared)
        return "holds " + std::to_string(bytes.size()) + " bytes where its DEVMODE declares " +
               std::to_string(declared);
    return {};
}

std::string Utf8FromAnsi(const char* ansi) {
    if (ansi == nullptr || *ansi == '\0') return {};
    const int chars = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
    if (chars <= 1) return {};
    std::u16string wide(static_cast<size_t>(chars), u'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide.data(), chars);
    // Passing the pointer stops at the converted NUL, which wide counts in its size, so it does
    // not reach the result.
    return Narrow(wide.c_str());
}

}  // namespace kelv::tool
