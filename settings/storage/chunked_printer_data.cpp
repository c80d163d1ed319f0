// Chunked printer data: blobs longer than one printer-data value kept as a size value
// and numbered 768-byte pieces. Hard part: the pieces are separate values that other
// processes read and write at the same time, so writers of one blob take turns (a lock
// file shared by every process of the root), the size value is removed before the
// pieces are replaced and written back last, every piece is checked for its exact
// length, and a reader that sees the size change under it reports failure instead of
// mixed bytes.
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "settings/services/md5_digest.h"
#include "settings/storage/printer_data_internal.h"
#include "settings/storage/printer_data.h"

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

// Writers of one blob (by printer and base name) in this process take turns.
std::mutex g_writers_mutex;
std::map<std::u16string, std::mutex>& WriterLocks() {
    static auto* locks = new std::map<std::u16string, std::mutex>;
    return *locks;
}
std::mutex& ProcessWriterLock(HANDLE printer, const WCHAR* base_name) {
    std::u16string key = std::u16string(base_name) + u'|';
    for (auto v = reinterpret_cast<uintptr_t>(printer); v; v >>= 4)
        key.push_back(static_cast<char16_t>(u'a' + (v & 0xF)));
    std::lock_guard lock(g_writers_mutex);
    return WriterLocks()[key];
}

// How long a writer waits for another process's writer, and when a lock file left by a
// process that died is taken as abandoned.
constexpr DWORD kLockWaitMs = 3000;
constexpr DWORD kLockPollMs = 2;
constexpr uint64_t kStaleLockTicks = 30ull * 10000000ull;  // 30 s in 100-ns units

uint64_t FileTimeTicks(const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// The lock file of one blob of one printer: in the temp folder, named by a digest of
// the printer's name and the blob's base name (so no name can leave the folder).
}  // namespace

std::u16string detail::ChunkLockFilePath(HANDLE printer, const WCHAR* base_name) {
    auto* info = static_cast<PRINTER_INFO_1W*>(GetPrinterInfo(printer, 1));
    if (!info) return {};
    std::u16string key = info->pName ? std::u16string(info->pName) : std::u16string();
    GlobalFree(info);
    key += u'|';
    key += base_name;
    detail::Md5 md5;
    for (char16_t c : key) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)};
        md5.Update(bytes, 2);
    }
    uint8_t digest[16];
    md5.Final(digest);
    WCHAR folder[MAX_PATH + 1] = {};
    DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    if (n == 0 || n > MAX_PATH) return {};
    std::u16string path(folder, n);
    path += u"kelv-pd-";
    static const char16_t kHex[] = u"0123456789abcdef";
    for (uint8_t b : digest) {
        path.push_back(kHex[b >> 4]);
        path.push_back(kHex[b & 0xF]);
    }
    return path + u".lck";
}

namespace {

// Removes a lock file that has not been touched for a long time (its owner died).
void BreakStaleLock(const std::u16string& path) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    FILETIME written{};
    bool read = GetFileTime(file, nullptr, nullptr, &written);
    CloseHandle(file);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    if (read && FileTimeTicks(now) > FileTimeTicks(written) + kStaleLockTicks)
        (void)DeleteFileW(path.c_str());
}

// Writers of one blob, in this process and in every other of the root, take turns.
class BlobWriteLock {
  public:
    BlobWriteLock(HANDLE printer, const WCHAR* base_name)
        : in_process_(ProcessWriterLock(printer, base_name)) {
        std::u16string path = detail::ChunkLockFilePath(printer, base_name);
        if (path.empty()) return;
        for (DWORD waited = 0;; waited += kLockPollMs) {
            file_ = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            if (file_ != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS || waited >= kLockWaitMs)
                return;
            if (waited % 500 == 0) BreakStaleLock(path);
            Sleep(kLockPollMs);
        }
    }
    ~BlobWriteLock() {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    }
    BlobWriteLock(const BlobWriteLock&) = delete;
    BlobWriteLock& operator=(const BlobWriteLock&) = delete;
    bool held() const { return file_ != INVALID_HANDLE_VALUE; }

  private:
    std::lock_guard<std::mutex> in_process_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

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

// Reads pieces 1..n of a blob of `size` bytes into `buffer`; *read receives the bytes
// read. Each piece must hold exactly its share, and the size value must still be
// `size` afterwards.
bool ReadPieces(HANDLE printer, const WCHAR* base_name, const WCHAR* size_name, DWORD size, BYTE* buffer,
                DWORD* read) {
    *read = 0;
    DWORD pieces = PieceCount(size);
    for (DWORD k = 1; k <= pieces; ++k) {
        DWORD want = size - *read < kChunkPieceBytes ? size - *read : kChunkPieceBytes;
        std::u16string name = PieceName(base_name, k);
        DWORD type = 0;
        DWORD needed = 0;
        DWORD rc = Io().get(printer, name.data(), &type, buffer + *read, want, &needed);
        if (rc != ERROR_SUCCESS || needed != want) return false;
        *read += want;
    }
    DWORD after = 0;
    return ReadSizeValue(printer, size_name, &after) == ERROR_SUCCESS && after == size;
}

BOOL WriteBlob(HANDLE printer, const void* data, DWORD length, const WCHAR* base_name,
               const WCHAR* size_name) {
    if (!printer || !base_name || !size_name || (!data && length)) return FALSE;
    DWORD pieces = PieceCount(length);
    if (pieces > kChunkMaxPieces) return FALSE;
    BlobWriteLock lock(printer, base_name);
    if (!lock.held()) return FALSE;
    // Readers meet an absent blob while the pieces change, never a torn one.
    DWORD rc = Io().remove(printer, const_cast<LPWSTR>(size_name));
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return FALSE;
    const auto* bytes = static_cast<const BYTE*>(data);
    DWORD done = 0;
    for (DWORD k = 1; k <= pieces; ++k) {
        DWORD n = length - done < kChunkPieceBytes ? length - done : kChunkPieceBytes;
        std::u16string name = PieceName(base_name, k);
        if (Io().set(printer, name.data(), REG_BINARY, const_cast<BYTE*>(bytes + done), n) != ERROR_SUCCESS)
            return FALSE;
        done += n;
    }
    BYTE size_bytes[4] = {static_cast<BYTE>(length), static_cast<BYTE>(length >> 8),
                          static_cast<BYTE>(length >> 16), static_cast<BYTE>(length >> 24)};
    return Io().set(printer, const_cast<LPWSTR>(size_name), REG_DWORD, size_bytes, 4) == ERROR_SUCCESS;
}

BOOL DeleteBlob(HANDLE printer, const WCHAR* base_name, const WCHAR* size_name) {
    if (!printer || !base_name || !size_name) return FALSE;
    BlobWriteLock lock(printer, base_name);
    if (!lock.held()) return FALSE;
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
    DWORD size = 0;
    if (ReadSizeValue(printer, StoredValueSizeName(index), &size) != ERROR_SUCCESS || size == 0) {
        *length = 0;
        return FALSE;
    }
    if (PieceCount(size) > kChunkMaxPieces) {
        *length = 0;
        return FALSE;
    }
    if (!buffer) {
        *length = size;
        return TRUE;
    }
    if (*length < size) {
        *length = 0;
        return FALSE;
    }
    DWORD read = 0;
    if (!ReadPieces(printer, StoredValueBaseName(index), StoredValueSizeName(index), size,
                    static_cast<BYTE*>(buffer), &read)) {
        // What was read may mix two writers' pieces: none of it is handed out.
        std::memset(buffer, 0, size);
        *length = 0;
        return FALSE;
    }
    *length = size;
    return TRUE;
}

BOOL ReadChunkedPrinterData(HANDLE printer, BYTE** block, DWORD* length, const WCHAR* base_name,
                            const WCHAR* size_name) {
    if (!printer || !block || !length || !base_name || !size_name) return FALSE;
    *block = nullptr;
    *length = 0;
    DWORD size = 0;
    if (ReadSizeValue(printer, size_name, &size) != ERROR_SUCCESS) return FALSE;
    if (PieceCount(size) > kChunkMaxPieces) return FALSE;
    auto* data = static_cast<BYTE*>(GlobalAlloc(GPTR, size ? size : 1));
    if (!data) return FALSE;
    DWORD read = 0;
    if (!ReadPieces(printer, base_name, size_name, size, data, &read)) {
        GlobalFree(data);
        return FALSE;
    }
    *block = data;
    *length = size;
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

BOOL NeedsOneTimePrinterInit(HANDLE) {
    return FALSE;
}

}  // namespace kelv::settings
