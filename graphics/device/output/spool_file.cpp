// Spool temp files with their own position and size bookkeeping, the disk-full retry
// box, and the page store's record chain: each record header carries the distance to
// the next, completed when the next record is written, so a page is read back as raw
// bytes and records without an index. Every length read back is checked against the
// page's end, so a file cut short is an error, never a read past the data.
#include <cstring>
#include <new>
#include <string>

#include "device/korva/byte_cursor.h"
#include "device/output/driver_io.h"
#include "device/output/spool_file.h"
#include "win/windows.h"

namespace kelv::device {

namespace {

constexpr UINT kSpoolTextString = 5;
constexpr UINT kSpoolCaptionString = 6;
constexpr int kSpoolTextChars = 511;
constexpr char16_t kBuiltInCaption[] = u"警告";
constexpr char16_t kBuiltInText[] =
    u"印刷作業ファイルに書き込めませんでした。\n%cドライブに十分な空きがあるかどうか確認してください。\n\n"
    u"[OK]を押すと再試行します。\n[キャンセル]を押すと印刷を中止します。";

// An open record may have no file yet: it is made when the first bytes must reach it.
bool Usable(const SpoolFile* f) {
    return f != nullptr && f->usable;
}

bool HasFile(const SpoolFile* f) {
    return f->file != INVALID_HANDLE_VALUE && f->file != nullptr;
}

// Makes the record's file on the first write that needs it: most stored pages are read
// back from memory and never need one. False, with no file, when it cannot be made.
bool MakeFile(SpoolFile* f) {
    if (HasFile(f)) return true;
    if (!MakeDriverTempFileName(f->name)) {
        f->name[0] = 0;
        return false;
    }
    f->file = OpenDriverFile(f->name, kOpenCreateAlways);
    if (f->file == INVALID_HANDLE_VALUE) {
        (void)DeleteFileW(reinterpret_cast<LPCWSTR>(f->name));
        f->name[0] = 0;
        return false;
    }
    (void)RegisterTempFile(f->name);  // a failed registration does not fail the write
    return true;
}

// A page larger than this is written (and read back) in pieces. Text pages fit whole; a
// photo page of megabytes goes out a quarter megabyte at a time, as the buffer grown to
// megabytes (each doubling fresh memory) cost more memory than the picture's own copy.
constexpr uint32_t kBufferLimit = 256u << 10;

// Also drops bytes not yet written: the file is emptied or goes.
void ForgetBuffer(SpoolFile* f) {
    f->buffering = 0;
    f->flushed = 0;
    f->cache_start = 0;
    f->cached = 0;
    f->unwritten = 0;
}

void ClearRecordFields(SpoolFile* f, HMODULE module) {
    f->resource_module = module;
    f->file = INVALID_HANDLE_VALUE;
    f->name[0] = 0;
    f->size = 0;
    f->position = 0;
    f->usable = 0;
    delete[] f->buffer;
    f->buffer = nullptr;
    f->capacity = 0;
    ForgetBuffer(f);
}

bool Reserve(SpoolFile* f, uint32_t bytes) {
    if (bytes <= f->capacity) return true;
    uint32_t capacity = f->capacity < 65536 ? 65536 : f->capacity;
    while (capacity < bytes) capacity = capacity > UINT32_MAX / 2 ? bytes : capacity * 2;
    auto* grown = new (std::nothrow) uint8_t[capacity];
    if (grown == nullptr) return false;
    if (f->buffer != nullptr) std::memcpy(grown, f->buffer, f->capacity);
    delete[] f->buffer;
    f->buffer = grown;
    f->capacity = capacity;
    return true;
}

// Writes at the record's position, asking to retry while the disk refuses. Every access
// to the file seeks first, so the record's position alone says where the next one is.
int64_t WriteThrough(SpoolFile* f, const uint8_t* p, uint32_t count) {
    if (!MakeFile(f) || SeekDriverFile(f->file, f->position) != f->position) return kSpoolFailed;
    uint32_t total = 0;
    for (;;) {
        uint32_t done = 0;
        BOOL ok = WriteDriverFile(f->file, p + total, count - total, &done);
        total += done;
        f->position += done;
        if (f->position > f->size) f->size = f->position;
        if (ok && total == count) return total;
        if (AskSpoolRetry(f) != kRetryOk) {
            f->usable = 0;
            return kSpoolFailed;
        }
        if (SeekDriverFile(f->file, f->position) != f->position) return kSpoolFailed;
    }
}

// The gathered bytes to the file; they stay in the buffer as read cache.
int FlushBuffer(SpoolFile* f) {
    if (!f->buffering || f->size == f->flushed) return 0;
    const uint32_t position = f->position;
    const uint32_t size = f->size;
    const uint32_t start = f->flushed;
    f->position = start;
    const bool written = WriteThrough(f, f->buffer, size - start) == static_cast<int64_t>(size - start);
    f->position = position;
    if (!written) return kSpoolFailed;
    f->flushed = size;
    f->cache_start = start;
    f->cached = size - start;
    return 0;
}

// The held page's bytes to the file before the buffer is used for anything else or a
// read goes past them. Bytes that did not get there stay held, so no read takes the
// file's old bytes for them.
int WriteHeld(SpoolFile* f) {
    if (!f->unwritten) return 0;
    const uint32_t position = f->position;
    f->position = f->cache_start;
    const bool written = WriteThrough(f, f->buffer, f->cached) == static_cast<int64_t>(f->cached);
    f->position = position;
    if (!written) return kSpoolFailed;
    f->unwritten = 0;
    return 0;
}

// Closes and removes a file the record still holds.
void DropHeldFile(SpoolFile* f) {
    if (f->file != INVALID_HANDLE_VALUE && f->file != nullptr) {
        (void)CloseDriverFile(f->file);
        f->file = INVALID_HANDLE_VALUE;
        if (f->name[0] != 0 && DeleteFileW(reinterpret_cast<LPCWSTR>(f->name)))
            (void)UnregisterTempFile(f->name);
    }
}

bool WriteAt(SpoolFile* f, uint32_t position, const uint8_t* bytes, uint32_t n) {
    return SeekSpoolFile(f, position) == position && WriteSpoolFile(f, bytes, n) == static_cast<int64_t>(n);
}

}  // namespace

int ResetSpoolFile(SpoolFile* f, int clean, HMODULE module) {
    if (f == nullptr) return kSpoolFailed;
    if (clean) (void)CleanStaleTempFiles();
    DropHeldFile(f);
    ClearRecordFields(f, module);
    return 0;
}

int CreateSpoolFile(SpoolFile* f) {
    if (f == nullptr) return kSpoolFailed;
    DropHeldFile(f);
    ClearRecordFields(f, f->resource_module);
    f->usable = 1;
    return 0;
}

int DeleteSpoolFile(SpoolFile* f) {
    if (f == nullptr) return kSpoolFailed;
    int result = 0;
    if (f->file != INVALID_HANDLE_VALUE && f->file != nullptr) {
        if (!CloseDriverFile(f->file)) result = kSpoolFailed;
        f->file = INVALID_HANDLE_VALUE;
    }
    if (f->name[0] != 0) {
        if (DeleteFileW(reinterpret_cast<LPCWSTR>(f->name))) {
            (void)UnregisterTempFile(f->name);
        } else {
            result = kSpoolFailed;  // stays registered; a later clean-up removes it
        }
    }
    ClearRecordFields(f, f->resource_module);
    return result;
}

int EmptySpoolFile(SpoolFile* f) {
    if (!Usable(f)) return kSpoolFailed;
    // Every read stays inside the size this record keeps, so the file is emptied by
    // forgetting its bytes: the next store of the job writes over them, and cutting the
    // file for each page held for its colour cost more than the page. The file goes
    // with the job.
    f->size = 0;
    f->position = 0;
    ForgetBuffer(f);
    return 0;
}

int IsSpoolFileOpen(const SpoolFile* f) {
    return Usable(f) ? 1 : kSpoolFailed;
}

int64_t WriteSpoolFile(SpoolFile* f, const void* bytes, uint32_t count) {
    if (!Usable(f) || (count != 0 && bytes == nullptr)) return kSpoolFailed;
    if (count == 0) return 0;
    if (WriteHeld(f) != 0) return kSpoolFailed;
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (f->buffering) {
        const uint64_t end = static_cast<uint64_t>(f->position) + count;
        if (f->position >= f->flushed && end - f->flushed <= kBufferLimit && end <= UINT32_MAX &&
            Reserve(f, static_cast<uint32_t>(end - f->flushed))) {
            f->cached = 0;  // the buffer holds gathered bytes again
            std::memcpy(f->buffer + (f->position - f->flushed), p, count);
            f->position = static_cast<uint32_t>(end);
            if (f->position > f->size) f->size = f->position;
            return count;
        }
        // Before the gathered bytes, or too many of them: they go first.
        if (FlushBuffer(f) != 0) return kSpoolFailed;
        f->cached = 0;
        const int64_t written = WriteThrough(f, p, count);
        f->flushed = f->size;
        return written;
    }
    f->cached = 0;
    return WriteThrough(f, p, count);
}

int BeginSpoolBuffer(SpoolFile* f) {
    if (!Usable(f)) return kSpoolFailed;
    if (WriteHeld(f) != 0) return kSpoolFailed;
    if (f->buffering && FlushBuffer(f) != 0) return kSpoolFailed;
    f->buffering = 1;
    f->flushed = f->size;
    f->cached = 0;
    return 0;
}

int EndSpoolBuffer(SpoolFile* f) {
    if (f == nullptr || !f->buffering) return 0;
    f->buffering = 0;
    if (!Usable(f)) {
        f->cached = 0;
        return kSpoolFailed;
    }
    // The gathered bytes are held, not written: most pages are read back at once and
    // then emptied.
    if (f->size != f->flushed) {
        f->cache_start = f->flushed;
        f->cached = f->size - f->flushed;
        f->unwritten = 1;
    }
    return 0;
}

int PrefetchSpoolFile(SpoolFile* f, uint32_t start, uint32_t length) {
    if (!Usable(f) || static_cast<uint64_t>(start) + length > f->size) return kSpoolFailed;
    if (f->buffering) return FlushBuffer(f);  // the gathered bytes are read from the buffer
    if (f->cached != 0 && start >= f->cache_start && start + length <= f->cache_start + f->cached) return 0;
    if (WriteHeld(f) != 0) return kSpoolFailed;
    if (length > kBufferLimit || !Reserve(f, length)) return 0;  // read as it is asked for
    f->cached = 0;
    uint32_t done = 0;
    if (!HasFile(f) || SeekDriverFile(f->file, start) != start ||
        !ReadDriverFile(f->file, f->buffer, length, &done) || done != length)
        return kSpoolFailed;
    f->cache_start = start;
    f->cached = length;
    return 0;
}

int64_t ReadSpoolFile(SpoolFile* f, void* buffer, uint32_t count) {
    if (!Usable(f) || (count != 0 && buffer == nullptr)) return kSpoolFailed;
    if (static_cast<uint64_t>(f->position) + count > f->size) return kSpoolFailed;
    if (count == 0) return 0;
    if (f->cached != 0 && f->position >= f->cache_start &&
        static_cast<uint64_t>(f->position) + count <= static_cast<uint64_t>(f->cache_start) + f->cached) {
        std::memcpy(buffer, f->buffer + (f->position - f->cache_start), count);
        f->position += count;
        return count;
    }
    if (f->buffering && static_cast<uint64_t>(f->position) + count > f->flushed && FlushBuffer(f) != 0)
        return kSpoolFailed;
    if (WriteHeld(f) != 0) return kSpoolFailed;
    // Bytes past the record's memory were written, so the file is there.
    if (!HasFile(f) || SeekDriverFile(f->file, f->position) != f->position) return kSpoolFailed;
    uint32_t done = 0;
    if (!ReadDriverFile(f->file, buffer, count, &done)) return kSpoolFailed;
    f->position += done;
    return done;
}

int64_t SeekSpoolFile(SpoolFile* f, int64_t position) {
    // Only the record's position moves: each read or write of the file seeks to it.
    if (!Usable(f) || position < 0 || position > f->size) return kSpoolFailed;
    f->position = static_cast<uint32_t>(position);
    return position;
}

int64_t SeekSpoolFileEnd(SpoolFile* f) {
    // Every write to the file goes through this record, so its size is the file's end;
    // asking the file system for it on each stored record cost more than the write.
    if (!Usable(f)) return kSpoolFailed;
    return SeekSpoolFile(f, f->size);
}

int64_t GetSpoolFileSize(const SpoolFile* f) {
    return Usable(f) ? static_cast<int64_t>(f->size) : kSpoolFailed;
}

int AskSpoolRetry(const SpoolFile* f) {
    if (f == nullptr) return kRetryCancel;
    char16_t drive = u' ';
    if (f->name[0] != 0 && f->name[1] == u':') {
        drive = f->name[0];
        if (drive >= u'a' && drive <= u'z') drive = static_cast<char16_t>(drive - u'a' + u'A');
    }
    char16_t caption[32] = {};
    char16_t text[kSpoolTextChars + 1] = {};
    if (f->resource_module == nullptr ||
        LoadStringW(f->resource_module, kSpoolCaptionString, reinterpret_cast<LPWSTR>(caption), 32) == 0) {
        std::memcpy(caption, kBuiltInCaption, sizeof kBuiltInCaption);
    }
    if (f->resource_module == nullptr ||
        LoadStringW(f->resource_module, kSpoolTextString, reinterpret_cast<LPWSTR>(text),
                    kSpoolTextChars + 1) == 0) {
        std::u16string t(kBuiltInText);
        size_t at = t.find(u"%c");
        if (at != std::u16string::npos) t.replace(at, 2, 1, drive);
        std::memcpy(text, t.c_str(), (t.size() + 1) * sizeof(char16_t));
    }
    return ShowRetryPrompt(caption, text);
}

// --- page-store cursor ---

void ResetPageStoreCursor(PageStoreCursor* c) {
    if (c == nullptr) return;
    c->state = kCursorIdle;
    c->first_record = c->last_record = c->next_record = kNoRecord;
    c->end = 0;
    c->read_position = 0;
}

int BeginPageWrite(PageStoreCursor* c, SpoolFile* f) {
    if (c == nullptr || c->state != kCursorIdle) return kSpoolFailed;
    int64_t end = SeekSpoolFileEnd(f);
    if (end < 0) return kSpoolFailed;
    c->state = kCursorWriting;
    c->first_record = c->last_record = kNoRecord;
    c->end = static_cast<uint32_t>(end);
    return 0;
}

int AppendPageStoreRecord(PageStoreCursor* c, SpoolFile* f, uint16_t type, uint16_t length,
                          const void* data) {
    if (c == nullptr || c->state != kCursorWriting || (length != 0 && data == nullptr) || !Usable(f))
        return kSpoolFailed;
    const uint32_t p = f->size;  // the new header's position
    c->end = p;
    if (c->last_record != kNoRecord) {
        uint8_t distance[4];
        ByteWriter w(distance, sizeof distance);
        (void)w.put_le32(p - c->last_record);
        if (!WriteAt(f, c->last_record + kRecordDistanceOffset, distance, 4)) return kSpoolFailed;
    } else {
        c->first_record = p;
    }
    c->last_record = p;
    // A short record goes out with its header in one write.
    constexpr uint32_t kJoined = 256;
    uint8_t record[kRecordHeaderSize + kJoined];
    ByteWriter w(record, kRecordHeaderSize);
    (void)w.put_le16(type);
    (void)w.put_le16(length);
    (void)w.put_le32(0);
    if (length <= kJoined) {
        if (length != 0) std::memcpy(record + kRecordHeaderSize, data, length);
        if (!WriteAt(f, p, record, kRecordHeaderSize + length)) return kSpoolFailed;
    } else {
        if (!WriteAt(f, p, record, kRecordHeaderSize)) return kSpoolFailed;
        if (WriteSpoolFile(f, data, length) != length) return kSpoolFailed;
    }
    c->end += kRecordHeaderSize + length;
    return c->end == f->size ? 0 : kSpoolFailed;
}

int64_t EndPageWrite(PageStoreCursor* c, SpoolFile* f) {
    if (c == nullptr || c->state != kCursorWriting) return kSpoolFailed;
    c->state = kCursorIdle;
    if (f != nullptr) c->end = f->size;
    return c->first_record == kNoRecord ? kSpoolFailed : static_cast<int64_t>(c->first_record);
}

int BeginPageRead(PageStoreCursor* c, const StoredPageSpan* span) {
    if (c == nullptr || span == nullptr || c->state != kCursorIdle || span->end < span->start)
        return kSpoolFailed;
    if (span->first_record != kNoRecord &&
        (span->first_record < span->start || span->first_record > span->end)) {
        return kSpoolFailed;
    }
    c->state = kCursorReading;
    c->read_position = span->start;
    c->end = span->end;
    c->first_record = span->first_record;
    c->next_record = span->first_record != kNoRecord ? span->first_record : span->end;
    return 0;
}

int64_t ReadPageBytes(PageStoreCursor* c, SpoolFile* f, uint32_t maximum, void* buffer) {
    if (c == nullptr || c->state != kCursorReading || c->read_position > c->next_record) return kSpoolFailed;
    uint32_t n = c->next_record - c->read_position;
    if (maximum < n) n = maximum;
    if (n == 0) return 0;
    if (SeekSpoolFile(f, c->read_position) != c->read_position) return kSpoolFailed;
    if (ReadSpoolFile(f, buffer, n) != n) return kSpoolFailed;
    c->read_position += n;
    return n;
}

int ReadPageRecordHeader(PageStoreCursor* c, SpoolFile* f, PageStoreRecordHeader* header) {
    if (c == nullptr || header == nullptr || c->state != kCursorReading) return kSpoolFailed;
    if (c->read_position == c->end) return kEndOfPage;
    if (c->read_position != c->next_record || c->read_position > c->end) return kSpoolFailed;
    if (c->end - c->read_position < kRecordHeaderSize) return kSpoolFailed;  // header cut short
    uint8_t bytes[kRecordHeaderSize];
    if (SeekSpoolFile(f, c->read_position) != c->read_position ||
        ReadSpoolFile(f, bytes, sizeof bytes) != 8) {
        return kSpoolFailed;
    }
    ByteReader r(bytes, sizeof bytes);
    uint32_t type = 0, length = 0, distance = 0;
    (void)r.get_le16(type);
    (void)r.get_le16(length);
    (void)r.get_le32(distance);
    const uint64_t here = c->read_position;
    const uint64_t data_end = here + kRecordHeaderSize + length;
    if (data_end > c->end) return kSpoolFailed;  // data runs past the page
    uint64_t next = distance == 0 ? c->end : here + distance;
    if (distance != 0 && (next < data_end || next > c->end)) return kSpoolFailed;
    header->type = static_cast<uint16_t>(type);
    header->length = static_cast<uint16_t>(length);
    header->distance = distance;
    c->read_position += kRecordHeaderSize;
    c->next_record = static_cast<uint32_t>(next);
    return 0;
}

int ReadPageRecordData(PageStoreCursor* c, SpoolFile* f, uint16_t length, void* buffer) {
    if (c == nullptr || c->state != kCursorReading) return kSpoolFailed;
    if (length == 0) return 0;
    if (static_cast<uint64_t>(c->read_position) + length > c->next_record) return kSpoolFailed;
    if (SeekSpoolFile(f, c->read_position) != c->read_position ||
        ReadSpoolFile(f, buffer, length) != length) {
        return kSpoolFailed;
    }
    c->read_position += length;
    return 0;
}

int EndPageRead(PageStoreCursor* c) {
    if (c == nullptr || c->state != kCursorReading) return kSpoolFailed;
    c->state = kCursorIdle;
    return 0;
}

}  // namespace kelv::device
