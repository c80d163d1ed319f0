// Spool temp files, the growable record tables, the temp-file registry and the page
// store's record chain. A page in the store is a span of raw KORVA bytes with
// little-endian records between them, chained by the distance to the next header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/wintypes.h"

namespace kelv::device {

inline constexpr size_t kTempPathChars = 260;
// What a call on a spool file, a record table, the temp-file registry or the page store's
// record chain answers when it fails.
inline constexpr int kSpoolFailed = -1;

// One temporary file with its own position and size bookkeeping. The file is made by the
// first write that needs it; until then the record is open with no file and no name.
struct SpoolFile {
    HMODULE resource_module;        // retry box texts; none = built-in texts
    HANDLE file;                    // INVALID_HANDLE_VALUE when closed or not made yet
    char16_t name[kTempPathChars];  // full path; empty when none
    uint32_t size;                  // largest position reached by writing
    uint32_t position;              // current position
    uint32_t usable;                // cleared when the user cancels a failed write
    // While buffering (a page being stored), what is written at or past `flushed` gathers
    // in `buffer`; when the buffering ends the bytes stay there (`cached` bytes from
    // `cache_start`), so a page read back at once costs no read. They reach the file only
    // when something needs the buffer or reads past them (`unwritten` until then): a page
    // held only until its colour is known, then emptied, is never written. A read of a
    // whole page fills the buffer with it.
    uint32_t buffering;
    uint32_t flushed;  // bytes in the file while buffering
    uint8_t* buffer;
    uint32_t capacity;
    uint32_t cache_start;
    uint32_t cached;
    uint32_t unwritten;  // the cached bytes are not yet in the file
};

// Growable table of fixed-size records. Empty: all zero.
struct RecordArray {
    uint16_t capacity;       // records that fit the block
    uint16_t record_length;  // bytes
    uint16_t growth_step;    // records
    uint8_t* block;
};

enum PageCursorState : int16_t { kCursorIdle = 0, kCursorReading = 1, kCursorWriting = 2 };
inline constexpr uint32_t kNoRecord = 0xFFFFFFFFu;

struct PageStoreCursor {
    int16_t state;
    uint32_t first_record;  // position of the page's first record header, kNoRecord none
    uint32_t last_record;   // position of the last header written, kNoRecord none
    uint32_t next_record;   // position of the next header to read
    uint32_t end;           // position where the page's bytes end
    uint32_t read_position;
};

// One per stored page in the stream's span table (12 bytes).
struct StoredPageSpan {
    uint32_t start;
    uint32_t end;
    uint32_t first_record;  // kNoRecord when the page has no record
};
static_assert(sizeof(StoredPageSpan) == 12);

// Page-store record header as it lies in the spool file (little-endian).
inline constexpr uint32_t kRecordHeaderSize = 8;
inline constexpr uint32_t kRecordTypeOffset = 0;
inline constexpr uint32_t kRecordLengthOffset = 2;
inline constexpr uint32_t kRecordDistanceOffset = 4;
struct PageStoreRecordHeader {
    uint16_t type;
    uint16_t length;    // data bytes
    uint32_t distance;  // to the next record's header; 0 for the last of the page
};

enum PageStoreRecordType : uint16_t {
    kRecordPageStart = 0,  // 60 bytes
    kRecordFB = 1,
    kRecordED = 2,
    kRecordTransform = 3,  // 72 bytes
    kRecordAR = 4,
};
inline constexpr int kEndOfPage = 3;  // ReadPageRecordHeader at the end of a span

// --- SpoolFile (0 or kSpoolFailed unless stated) ---
int ResetSpoolFile(SpoolFile* file, int clean, HMODULE resource_module);
// Opens the record for use; a temp folder that cannot take the file fails the first
// write that needs it.
[[nodiscard]] int CreateSpoolFile(SpoolFile* file);
[[nodiscard]] int DeleteSpoolFile(SpoolFile* file);
// Cuts an open file to nothing, for use again: 0, or kSpoolFailed when it cannot be.
[[nodiscard]] int EmptySpoolFile(SpoolFile* file);
int IsSpoolFileOpen(const SpoolFile* file);  // 1 or kSpoolFailed
[[nodiscard]] int64_t WriteSpoolFile(SpoolFile* file, const void* bytes, uint32_t count);
[[nodiscard]] int64_t ReadSpoolFile(SpoolFile* file, void* buffer, uint32_t count);
[[nodiscard]] int64_t SeekSpoolFile(SpoolFile* file, int64_t position);
[[nodiscard]] int64_t SeekSpoolFileEnd(SpoolFile* file);
int64_t GetSpoolFileSize(const SpoolFile* file);
int AskSpoolRetry(const SpoolFile* file);
// Gathers the writes that follow in memory until EndSpoolBuffer writes them at once.
[[nodiscard]] int BeginSpoolBuffer(SpoolFile* file);
[[nodiscard]] int EndSpoolBuffer(SpoolFile* file);
// Reads `length` bytes from `start` into memory in one read, for the reads that follow.
[[nodiscard]] int PrefetchSpoolFile(SpoolFile* file, uint32_t start, uint32_t length);

// --- temp-file registry ---
// Copies the driver's key path (ending with a backslash, at most 127 characters).
[[nodiscard]] int SetTempFileRegistryBase(const char16_t* key_path);
void PathToKeyName(char16_t* path);
[[nodiscard]] int RegisterTempFile(const char16_t* full_path);
[[nodiscard]] int UnregisterTempFile(const char16_t* full_path);
[[nodiscard]] int CleanStaleTempFiles();

// --- RecordArray ---
void InitRecordArray(RecordArray* array);
[[nodiscard]] int CreateRecordArray(RecordArray* array, uint16_t record_length, uint16_t growth_step);
[[nodiscard]] int GrowRecordArray(RecordArray* array);
[[nodiscard]] int PutRecord(RecordArray* array, uint32_t index, const void* record);
[[nodiscard]] int GetRecord(const RecordArray* array, uint32_t index, void* record);
[[nodiscard]] int ClearRecord(RecordArray* array, uint32_t index, uint8_t fill);
void FreeRecordArray(RecordArray* array);
uint16_t RecordArrayCapacity(const RecordArray* array);
uint16_t RecordArrayRecordLength(const RecordArray* array);

// --- PageStoreCursor ---
void ResetPageStoreCursor(PageStoreCursor* cursor);
[[nodiscard]] int BeginPageWrite(PageStoreCursor* cursor, SpoolFile* file);
[[nodiscard]] int AppendPageStoreRecord(PageStoreCursor* cursor, SpoolFile* file, uint16_t type,
                                        uint16_t length, const void* data);
// The first record position (kNoRecord as kSpoolFailed when the page has none), or
// kSpoolFailed when not writing.
[[nodiscard]] int64_t EndPageWrite(PageStoreCursor* cursor, SpoolFile* file);
[[nodiscard]] int BeginPageRead(PageStoreCursor* cursor, const StoredPageSpan* span);
[[nodiscard]] int64_t ReadPageBytes(PageStoreCursor* cursor, SpoolFile* file, uint32_t maximum, void* buffer);
[[nodiscard]] int ReadPageRecordHeader(PageStoreCursor* cursor, SpoolFile* file,
                                       PageStoreRecordHeader* header);
[[nodiscard]] int ReadPageRecordData(PageStoreCursor* cursor, SpoolFile* file, uint16_t length, void* buffer);
[[nodiscard]] int EndPageRead(PageStoreCursor* cursor);

// Answers of the retry box (IDOK, IDCANCEL).
inline constexpr int kRetryOk = 1;
inline constexpr int kRetryCancel = 2;
// Shows the retry box (MessageBoxW, OK and Cancel, owned by the active window) and
// answers kRetryOk for OK; any other answer, or a box that cannot be shown, is Cancel.
int ShowRetryPrompt(const char16_t* caption, const char16_t* text);

}  // namespace kelv::device
