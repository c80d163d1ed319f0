// File primitives of the graphics module, the output stream's file destination with its
// retry box, and temporary-file naming. Temporary files are made only in the user's own
// temp folder; there is no fallback to shared folders or a fixed shared name.
#include <cstring>

#include "device/output/driver_io.h"
#include "device/output/output_stream_internal.h"
#include "device/output/spool_file.h"
#include "win/windows.h"

namespace kelv::device {

namespace {

// Wraps the Win32 file calls and makes a disk file a destination of the output stream. Opening or
// starting a copy stores the handle in the stream together with FileWriteWithRetry and
// CloseStreamFile; from then on FlushOutput reaches the file through the stream's mode and these
// pointers. Closing runs the other way: flush while the mode still names the file, then change the
// mode, then close the handle. Temporary names come from the system's temp path and pass through
// CanonicalPath before a caller sees them.
constexpr char16_t kDriverPrefix[] = u"QZP";
constexpr UINT kCaptionString = 6;
constexpr int kCaptionChars = 31;
constexpr int kTextChars = 511;

// Writes every byte, asking the user to retry after a short write; false on Cancel.
bool FileWriteWithRetry(OutputStream* s, const uint8_t* bytes, uint32_t n) {
    if (s->file == INVALID_HANDLE_VALUE) return false;
    while (n > 0) {
        uint32_t done = 0;
        (void)WriteDriverFile(s->file, bytes, n, &done);
        // Only the count decides progress, not the call's result. If 1500 of 4000 bytes went out,
        // the next attempt starts at byte 1500 with 2500 left, so nothing is written twice.
        bytes += done;
        n -= done;
        if (n == 0) break;
        char16_t caption[kCaptionChars + 1] = {};
        char16_t text[kTextChars + 1] = {};
        // Without a resource module both strings stay empty, and the box is still shown.
        if (s->resource_module != nullptr) {
            (void)LoadStringW(s->resource_module, kCaptionString, reinterpret_cast<LPWSTR>(caption),
                              kCaptionChars + 1);
            (void)LoadStringW(s->resource_module, s->message_id, reinterpret_cast<LPWSTR>(text),
                              kTextChars + 1);
        }
        // OK goes round again with the remaining bytes, however often the write falls short. Any
        // other answer returns false, which makes the stream fail for good.
        if (ShowRetryPrompt(caption, text) != kRetryOk) return false;
    }
    return true;
}

// Resetting the handle makes a second call harmless: it finds no file and returns 0. Clearing
// to_file makes a later delivery in a file mode fail instead of using a closed handle.
int CloseStreamFile(OutputStream* s) {
    if (s->file == INVALID_HANDLE_VALUE) return 0;
    BOOL ok = CloseDriverFile(s->file);
    s->file = INVALID_HANDLE_VALUE;
    s->to_file = nullptr;
    return ok ? 0 : kStreamFailed;
}

}  // namespace

HANDLE OpenDriverFile(const char16_t* path, uint32_t flags) {
    if (path == nullptr) return INVALID_HANDLE_VALUE;
    const DWORD access = (flags & kOpenReadOnly) ? GENERIC_READ : (GENERIC_READ | GENERIC_WRITE);
    // CREATE_ALWAYS empties an existing file, while OPEN_ALWAYS keeps its contents with the
    // pointer at the start. The share mode of 0 below keeps others from opening the file while
    // this handle is open.
    const DWORD disposition = (flags & kOpenCreateAlways) ? CREATE_ALWAYS : OPEN_ALWAYS;
    return CreateFileW(reinterpret_cast<LPCWSTR>(path), access, 0, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

BOOL CloseDriverFile(HANDLE file) {
    if (file == INVALID_HANDLE_VALUE || file == nullptr) return FALSE;
    return CloseHandle(file);
}

BOOL ReadDriverFile(HANDLE file, void* buffer, uint32_t count, uint32_t* done) {
    if (done != nullptr) *done = 0;
    if (file == INVALID_HANDLE_VALUE || file == nullptr || buffer == nullptr) return FALSE;
    if (count == 0) return TRUE;
    DWORD n = 0;
    BOOL ok = ReadFile(file, buffer, count, &n, nullptr);
    // A failed read reports 0 bytes, so the buffer must not be used then. Success with 0 bytes
    // means the end of the file.
    if (done != nullptr) *done = ok ? n : 0;
    return ok;
}

BOOL WriteDriverFile(HANDLE file, const void* buffer, uint32_t count, uint32_t* done) {
    if (done != nullptr) *done = 0;
    if (file == INVALID_HANDLE_VALUE || file == nullptr || buffer == nullptr) return FALSE;
    if (count == 0) return TRUE;
    DWORD n = 0;
    BOOL ok = WriteFile(file, buffer, count, &n, nullptr);
    // A short write still moved the file pointer by what it wrote.
    if (done != nullptr) *done = n;
    return ok;
}

int64_t SeekDriverFile(HANDLE file, uint32_t position) {
    if (file == INVALID_HANDLE_VALUE || file == nullptr) return kStreamFailed;
    DWORD r = SetFilePointer(file, static_cast<LONG>(position), nullptr, FILE_BEGIN);
    // Without a high part SetFilePointer returns the low 32 bits of the position, and 0xFFFFFFFF
    // is its error value.
    return r == INVALID_SET_FILE_POINTER ? kStreamFailed : static_cast<int64_t>(r);
}

int64_t SeekDriverFileEnd(HANDLE file, int32_t distance) {
    if (file == INVALID_HANDLE_VALUE || file == nullptr) return kStreamFailed;
    DWORD r = SetFilePointer(file, distance, nullptr, FILE_END);
    return r == INVALID_SET_FILE_POINTER ? kStreamFailed : static_cast<int64_t>(r);
}

BOOL GetDriverTempFolder(char16_t* folder, uint32_t size) {
    if (folder == nullptr || size == 0) return FALSE;
    folder[0] = 0;
    char16_t raw[kTempPathChars + 1] = {};
    DWORD n = GetTempPathW(kTempPathChars, reinterpret_cast<LPWSTR>(raw));
    // GetTempPathW returns 0 on failure and the size it needs when the buffer is too small; in
    // both cases raw holds no usable path.
    if (n == 0 || n > kTempPathChars) return FALSE;
    std::u16string canonical;
    if (!CanonicalPath(raw, canonical)) return FALSE;
    if (canonical.back() != u'\\') canonical += u'\\';
    // The + 1 is the terminator: a folder of 20 characters needs a size of at least 21. On failure
    // the caller's buffer holds an empty string.
    if (canonical.size() + 1 > size) return FALSE;
    std::memcpy(folder, canonical.c_str(), (canonical.size() + 1) * sizeof(char16_t));
    return TRUE;
}

BOOL MakeTempFileName(char16_t* name, const char16_t* prefix) {
    if (name == nullptr || prefix == nullptr) return FALSE;
    name[0] = 0;
    char16_t folder[kTempPathChars + 1] = {};
    if (!GetDriverTempFolder(folder, kTempPathChars + 1)) return FALSE;
    char16_t made[kTempPathChars + 1] = {};
    // A unique number of 0 lets the system choose a free name and create the empty file at once,
    // which reserves the name. The caller therefore owns a real file and has to delete it.
    if (GetTempFileNameW(reinterpret_cast<LPCWSTR>(folder), reinterpret_cast<LPCWSTR>(prefix), 0,
                         reinterpret_cast<LPWSTR>(made)) == 0) {
        return FALSE;
    }
    std::u16string canonical;
    // The file already exists here, so a name that cannot be handed out must be deleted, or it
    // would stay behind in the temp folder.
    if (!CanonicalPath(made, canonical) || canonical.size() >= kTempPathChars) {
        (void)DeleteFileW(reinterpret_cast<LPCWSTR>(made));
        return FALSE;
    }
    std::memcpy(name, canonical.c_str(), (canonical.size() + 1) * sizeof(char16_t));
    return TRUE;
}

BOOL MakeDriverTempFileName(char16_t* name) {
    return MakeTempFileName(name, kDriverPrefix);
}

// --- the stream's file destination ---

int OpenOutputFile(OutputStream* s, const char16_t* path, uint32_t* size_before, int create) {
    if (s == nullptr || path == nullptr) return kStreamFailed;
    HANDLE file = OpenDriverFile(path, create ? kOpenCreateAlways : 0);
    if (file == INVALID_HANDLE_VALUE) return kStreamFailed;
    // Seeking to the end gives the old size and also places the pointer so that new bytes are
    // appended to a file opened without `create`.
    int64_t end = SeekDriverFileEnd(file, 0);
    if (end < 0) {
        (void)CloseDriverFile(file);
        return kStreamFailed;
    }
    if (size_before != nullptr) *size_before = static_cast<uint32_t>(end);
    s->file = file;
    s->to_file = FileWriteWithRetry;
    s->close_file = CloseStreamFile;
    s->mode = kModeFile;
    return 0;
}

int CloseOutputFile(OutputStream* s, uint32_t* file_size) {
    if (s == nullptr) return kStreamFailed;
    // Flushing comes first so that the size read next includes the buffered bytes. A failed flush
    // is remembered, but the file is closed all the same.
    int result = FlushOutput(s);
    int64_t end = SeekDriverFileEnd(s->file, 0);
    if (end < 0) result = kStreamFailed;
    if (file_size != nullptr) *file_size = end < 0 ? 0 : static_cast<uint32_t>(end);
    s->mode = kModeSpooler;
    if (CloseStreamFile(s) != 0) result = kStreamFailed;
    return result == 0 ? 0 : kStreamFailed;
}

int AttachOutputFile(OutputStream* s, const char16_t* path, uint32_t* size, int create, int mode) {
    if (OpenOutputFile(s, path, size, create) != 0) return kStreamFailed;
    return SetOutputMode(s, mode);
}

int DetachOutputFile(OutputStream* s, int mode) {
    int r = CloseOutputFile(s, nullptr);
    // Both steps run even if the first fails. CloseOutputFile has emptied the buffer, so the flush
    // inside SetOutputMode has nothing left to send.
    return (r | SetOutputMode(s, mode)) == 0 ? 0 : kStreamFailed;
}

int StartCopyFile(OutputStream* s, const char16_t* path) {
    if (s == nullptr || s->mode != kModeSpooler || path == nullptr) return kStreamFailed;
    HANDLE file = OpenDriverFile(path, kOpenCreateAlways);
    if (file == INVALID_HANDLE_VALUE) return kStreamFailed;
    // Bytes buffered so far belong to the job alone, so they go out before the mode adds the file.
    // Opening the file earlier means that a bad path leaves the stream as it was.
    if (FlushOutput(s) != 0) {
        (void)CloseDriverFile(file);
        return kStreamFailed;
    }
    s->file = file;
    s->to_file = FileWriteWithRetry;
    s->close_file = CloseStreamFile;
    s->mode = kModeSpoolerAndFile;
    return 0;
}

int EndCopyFile(OutputStream* s) {
    if (s == nullptr) return kStreamFailed;
    // The last buffered bytes must go out while the mode still names both destinations; after the
    // change the copy would lose them.
    int r = FlushOutput(s);
    s->mode = kModeSpooler;
    r |= CloseStreamFile(s);
    return r == 0 ? 0 : kStreamFailed;
}

}  // namespace kelv::device
