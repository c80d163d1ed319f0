// Chunked printer data: blobs longer than one printer-data value kept as a size value
// and numbered 768-byte pieces. Hard part: the pieces are separate values that other
// processes read and write at the same time, and a process may die in the middle of a
// save. So every access holds a lock on the blob's lock file (readers shared, writers
// exclusive; the kernel drops a dead process's lock), and a writer first keeps the
// blob as it was in a recovery value: as long as that value exists, the blob as it was
// is the blob, whatever state the pieces are in. The next writer puts it back.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/kept_files.h"
#include "platform/lock_wait.h"
#include "platform/testhooks.h"
#include "settings/services/md5_digest.h"
#include "settings/services/trace_log.h"
#include "settings/storage/printer_data.h"
#include "settings/storage/printer_data_internal.h"
#include "win/advapi.h"

namespace kelv::settings {
namespace detail {
namespace {

const PrinterDataIo kSpoolerIo = {&GetPrinterDataW, &SetPrinterDataW, &DeletePrinterDataW};
std::atomic<const PrinterDataIo*> g_io{&kSpoolerIo};

}  // namespace

const PrinterDataIo& SpoolerPrinterDataIo() {
    return kSpoolerIo;
}

void SetPrinterDataIo(const PrinterDataIo* io) {
    g_io.store(io ? io : &kSpoolerIo);
}

}  // namespace detail

namespace {

using detail::PrinterDataIo;

const PrinterDataIo& Io() {
    return *detail::g_io.load();
}

struct StoredValueName {
    const WCHAR* base;
    const WCHAR* size;
};
constexpr StoredValueName kStoredValueNames[kStoredPrinterValueCount] = {
    {u"FontSubTable", u"FontSubTableSize"},         {u"SysTTFontList", u"SysTTFontListSize"},
    {u"PrinterData", u"PrinterDataSize"},           {u"UserSettingInfo", u"UserSettingInfoSize"},
    {u"PaperMarginArray", u"PaperMarginArraySize"},
};

}  // namespace

namespace {

// The printer's name as the spooler answers it now (a rename shows at once). A name
// too long for the buffer on the stack is read into a block of its own.
std::u16string PrinterName(HANDLE printer) {
    alignas(PRINTER_INFO_1W) BYTE buffer[1024];
    DWORD needed = 0;
    if (GetPrinterW(printer, 1, buffer, sizeof buffer, &needed)) {
        const auto* info = reinterpret_cast<const PRINTER_INFO_1W*>(buffer);
        return info->pName ? std::u16string(info->pName) : std::u16string();
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
    auto* info = static_cast<PRINTER_INFO_1W*>(GetPrinterInfo(printer, 1));
    if (!info) return {};
    std::u16string name = info->pName ? std::u16string(info->pName) : std::u16string();
    GlobalFree(info);
    return name;
}

// The folder of the lock files: the system's temp folder, one for every user of the
// root (a user's own temp folder would give each user a lock of their own).
const std::u16string& LockFolderName() {
    static const std::u16string folder = [] {
        WCHAR windows[MAX_PATH + 1] = {};
        UINT n = GetWindowsDirectoryW(windows, MAX_PATH + 1);
        return (n == 0 || n > MAX_PATH ? std::u16string(u"C:\\Windows") : std::u16string(windows, n)) +
               u"\\Temp\\";
    }();
    return folder;
}

// Security attributes that let every user of the root use a lock file or its folder
// (a null DACL): every user's saves take the same locks.
struct SharedAccess {
    SharedAccess() {
        descriptor.Revision = SECURITY_DESCRIPTOR_REVISION;
        descriptor.Control = SE_DACL_PRESENT;
        descriptor.Dacl = nullptr;
        attributes.nLength = sizeof attributes;
        attributes.lpSecurityDescriptor = &descriptor;
    }
    SharedAccess(const SharedAccess&) = delete;
    SharedAccess& operator=(const SharedAccess&) = delete;
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{};
};

// Makes the lock folder when a root does not have it yet.
bool MakeLockFolder() {
    WCHAR windows[MAX_PATH + 1] = {};
    if (GetWindowsDirectoryW(windows, MAX_PATH + 1) == 0) return false;  // makes the Windows folder
    const std::u16string& folder = LockFolderName();
    SharedAccess everyone;
    return CreateDirectoryW(folder.c_str(), &everyone.attributes) || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

// The lock file of one blob of one printer: in the folder that every user of the root
// shares, named by a digest of the printer's name and the blob's base name (so no name
// can leave the folder). It stays while its printer lives: a file removed while someone
// waits on it would split the lock in two.
std::u16string detail::ChunkLockFilePath(HANDLE printer, const WCHAR* base_name) {
    std::u16string key = PrinterName(printer);
    if (key.empty()) return {};
    key += u'|';
    key += base_name;
    detail::Md5 md5;
    for (char16_t c : key) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)};
        md5.Update(bytes, 2);
    }
    uint8_t digest[16];
    md5.Final(digest);
    std::u16string path = LockFolderName();
    path += u"kelv-pd-";
    static const char16_t kHex[] = u"0123456789abcdef";
    for (uint8_t b : digest) {
        path.push_back(kHex[b >> 4]);
        path.push_back(kHex[b & 0xF]);
    }
    return path + u".rwl";
}

std::u16string detail::RecoveryValueName(const WCHAR* base_name) {
    return std::u16string(base_name) + u"Recovery";
}

namespace {

// Byte 0 of the lock file is the turnstile, byte 1 the blob. A writer holds the
// turnstile while it waits for the readers to leave, so that a stream of readers never
// keeps it out; readers pass the turnstile one at a time and hold the blob shared.
constexpr DWORD kTurnstileByte = 0;
constexpr DWORD kBlobByte = 1;

HANDLE OpenLockFile(const WCHAR* path) {
    SharedAccess everyone;
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &everyone.attributes,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PATH_NOT_FOUND && MakeLockFolder())
        file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &everyone.attributes,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file;
}

// How long a lock is waited for: a save takes milliseconds, so a holder that keeps it for
// seconds is stopped (a process halted under a debugger or by a signal) and would hold
// every other process for good. The kernel drops the lock of a holder that dies.
constexpr DWORD kLockWaitMs = 3000;
// Once a wait of this process (in any of its modules) ran out on a lock file, the next
// ones wait this long only, until the lock is had again: a job reads the record many times.
constexpr DWORD kStuckLockWaitMs = 100;
constexpr DWORD kLockPollMaxMs = 20;

class BlobLock {
  public:
    enum Mode { kReader, kWriter };
    BlobLock(HANDLE printer, const WCHAR* base_name, Mode mode) {
        path_ = detail::ChunkLockFilePath(printer, base_name);
        if (path_.empty()) return;
        // Kept open for the process: opening one costs more than the read it guards (a
        // page printed reads three blobs). The path comes from the printer's name asked
        // afresh, so a renamed printer gets the lock file of its new name.
        file_ = platform::LendKeptFile(path_.c_str(), &OpenLockFile);
        if (file_ == INVALID_HANDLE_VALUE) {
            if (mode == kReader) OpenForReadingOnly(path_);
            return;
        }
        lent_ = true;
        const auto wait =
            std::chrono::milliseconds(platform::LockWaitFor(path_.c_str(), kLockWaitMs, kStuckLockWaitMs));
        const auto until = std::chrono::steady_clock::now() + wait;
        turnstile_ = Take(kTurnstileByte, true, until);
        if (!turnstile_ || !Take(kBlobByte, mode == kWriter, until)) {
            Drop(false);
            if (timed_out_) {
                TracePrint(u"printer data lock %s not had within %u ms: another process holds it\n", path_.c_str(),
                           static_cast<unsigned>(wait.count()));
                // For the debugger: every whole wait of a process shows.
                const std::string note = "printer data lock not had within " + std::to_string(wait.count()) +
                                         " ms: another process holds it\n";
                OutputDebugStringA(note.c_str());
                SetLastError(ERROR_TIMEOUT);
            }
            return;
        }
        held_ = true;
        platform::MarkLockStuck(path_.c_str(), false);
        if (mode == kReader) turnstile_ = !Release(kTurnstileByte);  // else the handle is not kept
    }
    ~BlobLock() { Drop(true); }
    BlobLock(const BlobLock&) = delete;
    BlobLock& operator=(const BlobLock&) = delete;
    bool held() const { return held_; }
    // The wait ran out: another process holds the lock and does not let go.
    bool timed_out() const { return timed_out_; }

  private:
    // A reader that may not write the lock folder still takes its turn with the writers
    // (without the turnstile). When no writer ever made the lock file, the blob is read
    // without one; the pieces' checks still stand.
    void OpenForReadingOnly(const std::u16string& path) {
        file_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ != INVALID_HANDLE_VALUE) {
            held_ = Take(kBlobByte, false,
                         std::chrono::steady_clock::now() +
                             std::chrono::milliseconds(platform::LockWaitFor(path.c_str(), kLockWaitMs, kStuckLockWaitMs)));
            if (!held_) Drop(false);
            return;
        }
        held_ = GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
    }
    // Takes the byte, trying again until `until` (the host's clock: a test's fixed tick
    // count must not stop the wait).
    bool Take(DWORD byte, bool exclusive, std::chrono::steady_clock::time_point until) {
        OVERLAPPED at{};
        at.Offset = byte;
        const DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY;
        for (DWORD pause = 1;; pause = pause * 2 > kLockPollMaxMs ? kLockPollMaxMs : pause * 2) {
            if (LockFileEx(file_, flags, 0, 1, 0, &at)) return true;
            if (GetLastError() != ERROR_LOCK_VIOLATION) return false;
            if (std::chrono::steady_clock::now() >= until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        }
        timed_out_ = true;
        platform::MarkLockStuck(path_.c_str(), true);
        return false;
    }
    bool Release(DWORD byte) {
        OVERLAPPED at{};
        at.Offset = byte;
        return UnlockFileEx(file_, 0, 1, 0, &at) != FALSE;
    }
    // Lets go of the bytes held; a kept handle stays open only when that worked, so it
    // never goes back holding a byte.
    void Drop(bool keep) {
        if (file_ == INVALID_HANDLE_VALUE) return;
        if (held_ && !Release(kBlobByte)) keep = false;
        if (turnstile_ && !Release(kTurnstileByte)) keep = false;
        if (lent_)
            platform::GiveBackKeptFile(file_, keep);
        else
            CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
        held_ = turnstile_ = lent_ = false;
    }
    std::u16string path_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    bool timed_out_ = false;
    bool lent_ = false;       // from the kept handles
    bool turnstile_ = false;  // byte 0 held
    bool held_ = false;       // byte 1 held (or no lock file to hold)
};

// A store call's refusal as the failure of the save: its code as the last error.
bool Refused(DWORD code) {
    SetLastError(code);
    return false;
}

// "<base><k>", k in decimal without leading zeros.
std::u16string PieceName(const WCHAR* base_name, DWORD piece) {
    std::u16string digits;
    for (DWORD v = piece; v; v /= 10) digits.insert(digits.begin(), static_cast<char16_t>(u'0' + v % 10));
    return std::u16string(base_name) + digits;
}

DWORD PieceCount(DWORD length) {
    return (length + kChunkPieceBytes - 1) / kChunkPieceBytes;
}

// The stored size value: ERROR_SUCCESS with *size, or the spooler's code. A value
// that is not a 4-byte number counts as unreadable.
DWORD ReadSizeValue(HANDLE printer, const WCHAR* size_name, DWORD* size) {
    DWORD type = 0;
    DWORD needed = 0;
    BYTE bytes[4] = {};
    DWORD rc = Io().get(printer, const_cast<LPWSTR>(size_name), &type, bytes, sizeof bytes, &needed);
    if (rc != ERROR_SUCCESS) return rc;
    if (needed != sizeof bytes) return ERROR_INVALID_DATA;
    *size = static_cast<DWORD>(bytes[0]) | (static_cast<DWORD>(bytes[1]) << 8) |
            (static_cast<DWORD>(bytes[2]) << 16) | (static_cast<DWORD>(bytes[3]) << 24);
    return ERROR_SUCCESS;
}

// Reads pieces 1..n of a blob of `size` bytes into `buffer`. Each piece must hold
// exactly its share, and the size value must still be `size` afterwards (a writer that
// takes no lock may have been at work).
bool ReadPieces(HANDLE printer, const WCHAR* base_name, const WCHAR* size_name, DWORD size, BYTE* buffer) {
    DWORD read = 0;
    for (DWORD k = 1, pieces = PieceCount(size); k <= pieces; ++k) {
        DWORD want = size - read < kChunkPieceBytes ? size - read : kChunkPieceBytes;
        std::u16string name = PieceName(base_name, k);
        DWORD type = 0;
        DWORD needed = 0;
        DWORD rc = Io().get(printer, name.data(), &type, buffer + read, want, &needed);
        if (rc != ERROR_SUCCESS || needed != want) return false;
        read += want;
    }
    DWORD after = 0;
    return ReadSizeValue(printer, size_name, &after) == ERROR_SUCCESS && after == size;
}

// The recovery value: the blob as it was before a save began (REG_BINARY, its bytes),
// or REG_NONE when there was none. kAbsent: no save was cut short.
enum class Recovery { kAbsent, kBlob, kNoBlob, kUnreadable };
Recovery ReadRecovery(HANDLE printer, const WCHAR* base_name, std::vector<BYTE>* bytes) {
    std::u16string name = detail::RecoveryValueName(base_name);
    DWORD type = 0;
    DWORD needed = 0;
    DWORD rc = Io().get(printer, name.data(), &type, nullptr, 0, &needed);
    if (rc == ERROR_FILE_NOT_FOUND) return Recovery::kAbsent;
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) return Recovery::kUnreadable;
    if (type == REG_NONE) return Recovery::kNoBlob;
    if (type != REG_BINARY || needed > kChunkMaxBytes) return Recovery::kUnreadable;
    bytes->assign(needed, 0);
    DWORD size = needed;
    if (Io().get(printer, name.data(), &type, bytes->data(), size, &needed) != ERROR_SUCCESS || needed != size)
        return Recovery::kUnreadable;
    return Recovery::kBlob;
}

// Writes the size value and pieces of a blob: the size value is removed first, so that
// a reader without the lock meets an absent blob rather than a torn one, and is
// written back last.
bool WritePieces(HANDLE printer, const BYTE* bytes, DWORD length, const WCHAR* base_name,
                 const WCHAR* size_name) {
    DWORD rc = Io().remove(printer, const_cast<LPWSTR>(size_name));
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return Refused(rc);
    testhooks::ReachStep("chunk.size-removed");
    DWORD done = 0;
    for (DWORD k = 1, pieces = PieceCount(length); k <= pieces; ++k) {
        DWORD n = length - done < kChunkPieceBytes ? length - done : kChunkPieceBytes;
        std::u16string name = PieceName(base_name, k);
        rc = Io().set(printer, name.data(), REG_BINARY, const_cast<BYTE*>(bytes + done), n);
        if (rc != ERROR_SUCCESS) return Refused(rc);
        done += n;
        testhooks::ReachStep("chunk.piece");
    }
    BYTE size_bytes[4] = {static_cast<BYTE>(length), static_cast<BYTE>(length >> 8),
                          static_cast<BYTE>(length >> 16), static_cast<BYTE>(length >> 24)};
    rc = Io().set(printer, const_cast<LPWSTR>(size_name), REG_DWORD, size_bytes, 4);
    if (rc != ERROR_SUCCESS) return Refused(rc);
    testhooks::ReachStep("chunk.size-written");
    return true;
}

// With the writer's lock held: puts back the blob that a cut-short save kept, then
// removes the recovery value. False when a recovery value remains.
bool FinishCutShortSave(HANDLE printer, const WCHAR* base_name, const WCHAR* size_name) {
    std::vector<BYTE> kept;
    Recovery recovery = ReadRecovery(printer, base_name, &kept);
    std::u16string name = detail::RecoveryValueName(base_name);
    switch (recovery) {
        case Recovery::kAbsent:
            return true;
        case Recovery::kUnreadable:
            return Refused(ERROR_INVALID_DATA);
        case Recovery::kNoBlob: {
            DWORD rc = Io().remove(printer, const_cast<LPWSTR>(size_name));
            if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return Refused(rc);
            break;
        }
        case Recovery::kBlob:
            if (!WritePieces(printer, kept.data(), static_cast<DWORD>(kept.size()), base_name, size_name))
                return false;
            break;
    }
    DWORD rc = Io().remove(printer, name.data());
    return rc == ERROR_SUCCESS || Refused(rc);
}

// The blob of the size value and pieces, read with the lock held.
detail::BlobRead ReadCurrentBlob(HANDLE printer, const WCHAR* base_name, const WCHAR* size_name,
                                 std::vector<BYTE>* out) {
    DWORD size = 0;
    DWORD rc = ReadSizeValue(printer, size_name, &size);
    if (rc == ERROR_FILE_NOT_FOUND) return detail::BlobRead::kAbsent;
    if (rc != ERROR_SUCCESS || PieceCount(size) > kChunkMaxPieces) return detail::BlobRead::kUnreadable;
    out->assign(size, 0);
    if (!ReadPieces(printer, base_name, size_name, size, out->data())) {
        std::fill(out->begin(), out->end(), BYTE{0});
        out->clear();
        return detail::BlobRead::kUnreadable;
    }
    return detail::BlobRead::kRead;
}

// The blob as stored, read with the reader's lock held. A cut-short save's recovery
// value stands for the blob.
detail::BlobRead ReadBlobLocked(HANDLE printer, const WCHAR* base_name, const WCHAR* size_name,
                                std::vector<BYTE>* out) {
    switch (ReadRecovery(printer, base_name, out)) {
        case Recovery::kBlob:
            return detail::BlobRead::kRead;
        case Recovery::kNoBlob:
            out->clear();
            return detail::BlobRead::kAbsent;
        case Recovery::kUnreadable:
            out->clear();
            return detail::BlobRead::kUnreadable;
        case Recovery::kAbsent:
            break;
    }
    return ReadCurrentBlob(printer, base_name, size_name, out);
}

// A reader whose wait ran out: a save that holds the lock keeps the blob as it was in the
// recovery value, and that one value is the last whole blob, read without the lock.
// Without it (the holder has not begun to write, or is a stopped reader) nothing whole
// can be told apart from a save under way: the read fails with ERROR_TIMEOUT.
detail::BlobRead ReadKeptBlob(HANDLE printer, const WCHAR* base_name, std::vector<BYTE>* out) {
    switch (ReadRecovery(printer, base_name, out)) {
        case Recovery::kBlob:
            TracePrint(u"printer data %s: the last whole copy is read, a save under way holds the lock\n",
                       base_name);
            return detail::BlobRead::kRead;
        case Recovery::kNoBlob:
            out->clear();
            return detail::BlobRead::kAbsent;
        case Recovery::kAbsent:
        case Recovery::kUnreadable:
            break;
    }
    out->clear();
    TracePrint(u"printer data %s cannot be read: another process holds its lock\n", base_name);
    SetLastError(ERROR_TIMEOUT);
    return detail::BlobRead::kUnreadable;
}

BOOL WriteBlob(HANDLE printer, const void* data, DWORD length, const WCHAR* base_name,
               const WCHAR* size_name) {
    if (!printer || !base_name || !size_name || (!data && length)) return FALSE;
    if (PieceCount(length) > kChunkMaxPieces) return FALSE;
    BlobLock lock(printer, base_name, BlobLock::kWriter);
    if (!lock.held()) return FALSE;
    testhooks::ReachStep("chunk.locked");
    if (!FinishCutShortSave(printer, base_name, size_name)) return FALSE;
    // The blob as it is now is kept first: until the save is done, it stays the blob.
    std::vector<BYTE> before;
    detail::BlobRead state = ReadBlobLocked(printer, base_name, size_name, &before);
    std::u16string recovery = detail::RecoveryValueName(base_name);
    DWORD rc = state == detail::BlobRead::kRead
                   ? Io().set(printer, recovery.data(), REG_BINARY, before.data(), static_cast<DWORD>(before.size()))
                   : Io().set(printer, recovery.data(), REG_NONE, nullptr, 0);
    std::fill(before.begin(), before.end(), BYTE{0});
    if (rc != ERROR_SUCCESS) return Refused(rc);
    testhooks::ReachStep("chunk.recovery-written");
    if (!WritePieces(printer, static_cast<const BYTE*>(data), length, base_name, size_name)) {
        const DWORD error = GetLastError();
        (void)FinishCutShortSave(printer, base_name, size_name);  // the blob as it was, if that can be written
        return Refused(error);
    }
    rc = Io().remove(printer, recovery.data());
    if (rc != ERROR_SUCCESS) return Refused(rc);
    testhooks::ReachStep("chunk.done");
    return TRUE;
}

BOOL DeleteBlob(HANDLE printer, const WCHAR* base_name, const WCHAR* size_name) {
    if (!printer || !base_name || !size_name) return FALSE;
    BlobLock lock(printer, base_name, BlobLock::kWriter);
    if (!lock.held()) return FALSE;
    if (!FinishCutShortSave(printer, base_name, size_name)) return FALSE;
    DWORD size = 0;
    DWORD rc = ReadSizeValue(printer, size_name, &size);
    if (rc == ERROR_FILE_NOT_FOUND) return TRUE;
    if (rc != ERROR_SUCCESS || size == 0 || PieceCount(size) > kChunkMaxPieces) return FALSE;
    // The size value goes first, so that no reader takes the remaining pieces for a blob.
    if (Io().remove(printer, const_cast<LPWSTR>(size_name)) != ERROR_SUCCESS) return FALSE;
    for (DWORD k = 1, pieces = PieceCount(size); k <= pieces; ++k) {
        std::u16string name = PieceName(base_name, k);
        DWORD code = Io().remove(printer, name.data());
        if (code != ERROR_SUCCESS && code != ERROR_FILE_NOT_FOUND) return FALSE;
    }
    return TRUE;
}

}  // namespace

detail::BlobRead detail::ReadBlob(HANDLE printer, const WCHAR* base_name, const WCHAR* size_name,
                                  std::vector<BYTE>* out) {
    out->clear();
    if (!printer || !base_name || !size_name) return BlobRead::kUnreadable;
    {
        BlobLock lock(printer, base_name, BlobLock::kReader);
        if (lock.timed_out()) return ReadKeptBlob(printer, base_name, out);
        if (!lock.held()) return BlobRead::kUnreadable;
        std::vector<BYTE> kept;
        if (ReadRecovery(printer, base_name, &kept) == Recovery::kAbsent)
            return ReadCurrentBlob(printer, base_name, size_name, out);
        std::fill(kept.begin(), kept.end(), BYTE{0});
    }
    // A save was cut short: put the blob back for every reader (those without the lock
    // too) when this handle may write; otherwise the kept blob is read as it is.
    {
        BlobLock lock(printer, base_name, BlobLock::kWriter);
        if (lock.held()) (void)FinishCutShortSave(printer, base_name, size_name);
    }
    BlobLock lock(printer, base_name, BlobLock::kReader);
    if (lock.timed_out()) return ReadKeptBlob(printer, base_name, out);
    if (!lock.held()) return BlobRead::kUnreadable;
    return ReadBlobLocked(printer, base_name, size_name, out);
}

const WCHAR* StoredValueBaseName(int index) {
    return index >= 0 && index < kStoredPrinterValueCount ? kStoredValueNames[index].base : nullptr;
}

const WCHAR* StoredValueSizeName(int index) {
    return index >= 0 && index < kStoredPrinterValueCount ? kStoredValueNames[index].size : nullptr;
}

BOOL WriteStoredPrinterValue(HANDLE printer, const void* data, DWORD length, int index) {
    if (!StoredValueBaseName(index) || length == 0) return FALSE;
    return WriteBlob(printer, data, length, StoredValueBaseName(index), StoredValueSizeName(index));
}

BOOL WriteChunkedPrinterData(HANDLE printer, const void* data, DWORD length, const WCHAR* base_name,
                             const WCHAR* size_name) {
    return WriteBlob(printer, data, length, base_name, size_name);
}

BOOL ReadStoredPrinterValue(HANDLE printer, int index, void* buffer, DWORD* length) {
    if (!StoredValueBaseName(index) || !printer || !length) return FALSE;
    std::vector<BYTE> blob;
    if (detail::ReadBlob(printer, StoredValueBaseName(index), StoredValueSizeName(index), &blob) !=
            detail::BlobRead::kRead ||
        blob.empty()) {
        *length = 0;
        return FALSE;
    }
    const DWORD size = static_cast<DWORD>(blob.size());
    BOOL ok = FALSE;
    if (!buffer) {
        *length = size;
        ok = TRUE;
    } else if (*length < size) {
        *length = 0;
    } else {
        std::memcpy(buffer, blob.data(), size);
        *length = size;
        ok = TRUE;
    }
    std::fill(blob.begin(), blob.end(), BYTE{0});
    return ok;
}

BOOL ReadChunkedPrinterData(HANDLE printer, BYTE** block, DWORD* length, const WCHAR* base_name,
                            const WCHAR* size_name) {
    if (!printer || !block || !length || !base_name || !size_name) return FALSE;
    *block = nullptr;
    *length = 0;
    std::vector<BYTE> blob;
    if (detail::ReadBlob(printer, base_name, size_name, &blob) != detail::BlobRead::kRead) return FALSE;
    auto* data = static_cast<BYTE*>(GlobalAlloc(GPTR, blob.empty() ? 1 : blob.size()));
    if (data && !blob.empty()) std::memcpy(data, blob.data(), blob.size());
    std::fill(blob.begin(), blob.end(), BYTE{0});
    if (!data) return FALSE;
    *block = data;
    *length = static_cast<DWORD>(blob.size());
    return TRUE;
}

BOOL DeleteStoredPrinterValue(HANDLE printer, int index) {
    if (!StoredValueBaseName(index)) return FALSE;
    return DeleteBlob(printer, StoredValueBaseName(index), StoredValueSizeName(index));
}

BOOL DeleteChunkedPrinterData(HANDLE printer, const WCHAR* base_name, const WCHAR* size_name) {
    return DeleteBlob(printer, base_name, size_name);
}

void* GetPrinterInfo(HANDLE printer, DWORD level) {
    DWORD needed = 0;
    if (GetPrinterW(printer, level, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
        !needed)
        return nullptr;
    void* block = GlobalAlloc(GPTR, needed);
    if (!block) return nullptr;
    if (!GetPrinterW(printer, level, static_cast<LPBYTE>(block), needed, &needed)) {
        GlobalFree(block);
        return nullptr;
    }
    return block;
}

void* GetPrinterDriverInfo(HANDLE printer, DWORD level) {
    DWORD needed = 0;
    if (GetPrinterDriverW(printer, nullptr, level, nullptr, 0, &needed) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || !needed)
        return nullptr;
    void* block = GlobalAlloc(GPTR, needed);
    if (!block) return nullptr;
    if (!GetPrinterDriverW(printer, nullptr, level, static_cast<LPBYTE>(block), needed, &needed)) {
        GlobalFree(block);
        return nullptr;
    }
    return block;
}

void RemoveStoredValueLockFiles(HANDLE printer) {
    // The stored values', the fax send list's, and those of any other blob the printer
    // data holds (its values start with its base name; a name of no blob has no file).
    std::vector<std::u16string> names{u"FaxSendList"};
    for (int index = 0; index < kStoredPrinterValueCount; ++index) names.emplace_back(StoredValueBaseName(index));
    DWORD name_bytes = 0, data_bytes = 0, type = 0;
    if (EnumPrinterDataW(printer, 0, nullptr, 0, &name_bytes, &type, nullptr, 0, &data_bytes) == ERROR_SUCCESS) {
        std::vector<WCHAR> name(name_bytes / 2 + 1);
        std::vector<BYTE> data(data_bytes + 1);
        for (DWORD index = 0;; ++index) {
            DWORD name_needed = 0, data_needed = 0;
            if (EnumPrinterDataW(printer, index, name.data(), static_cast<DWORD>(name.size() * 2), &name_needed,
                                 &type, data.data(), static_cast<DWORD>(data.size()), &data_needed) != ERROR_SUCCESS)
                break;
            // Pieces are the base name with their number, the size and the kept blob with
            // a word after it.
            std::u16string base = name.data();
            while (!base.empty() && base.back() >= u'0' && base.back() <= u'9') base.pop_back();
            for (std::u16string_view tail : {std::u16string_view(u"Size"), std::u16string_view(u"Recovery")})
                if (base.size() > tail.size() && base.ends_with(tail)) base.resize(base.size() - tail.size());
            if (std::find(names.begin(), names.end(), base) == names.end()) names.push_back(base);
        }
    }
    for (const std::u16string& base : names) {
        const std::u16string path = detail::ChunkLockFilePath(printer, base.c_str());
        if (path.empty()) continue;
        platform::ForgetKeptFile(path.c_str());
        (void)DeleteFileW(path.c_str());
    }
}

BOOL NeedsOneTimePrinterInit(HANDLE) {
    return FALSE;
}

}  // namespace kelv::settings
