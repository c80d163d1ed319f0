// The one channel through which every byte of a print job leaves the graphics module:
// a 2048-byte write-behind buffer feeding the spooler job, the page store and/or a file
// by mode. Errors are sticky: after a failed destination write nothing more is written
// and an attached job is cancelled, so a printer never receives a stream with holes.
#pragma once

#include <cstdint>
#include <vector>

#include "win/wintypes.h"

namespace kelv::device {

struct OutputStream;  // opaque to its users

// Modes of the stream: which destinations a flush feeds.
enum OutputMode : int16_t {
    kModeClosed = 0,
    kModeSpooler = 1,
    kModePageStore = 2,
    kModeFile = 3,
    kModeSpoolerAndFile = 4,
    kModeHookFile = 5,  // temporary redirection for the page-processing hook
};

inline constexpr uint32_t kStreamBufferSize = 2048;
inline constexpr uint32_t kSpoolerPieceSize = 1000000;  // largest single WritePrinter call

// A memory destination standing in for a spooler job: pre-built records (the fax cover
// page) and tests gather a stream in memory. `fail_after_bytes` makes the write that
// would pass that many bytes fail, as a spooler write can.
struct MemorySink {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> write_sizes;  // one entry per destination write
    uint64_t fail_after_bytes = UINT64_MAX;
    bool aborted = false;  // set when the stream cancelled the job
};

// What a call of the stream answers when it fails; the calls below answer 0 or this unless
// stated.
inline constexpr int kStreamFailed = -1;

// --- life and modes ---
OutputStream* CreateOutputStream(HMODULE resource_module);
void DestroyOutputStream(OutputStream* stream);
[[nodiscard]] int OpenOnSpoolerJob(OutputStream* stream, HANDLE job);
[[nodiscard]] int OpenOwnRawJob(OutputStream* stream, HANDLE printer, const char16_t* document_name);
[[nodiscard]] int OpenOnMemorySink(OutputStream* stream, MemorySink* sink);
int HasOutputJob(const OutputStream* stream);
[[nodiscard]] int CloseOwnRawJob(OutputStream* stream);
[[nodiscard]] int CloseOutputStream(OutputStream* stream);
[[nodiscard]] int SetOutputMode(OutputStream* stream, int mode);
int GetOutputMode(const OutputStream* stream);
// 1 once a destination write has failed; nothing is written afterwards until a new job
// is attached.
int HasStreamFailed(const OutputStream* stream);

// --- files ---
[[nodiscard]] int OpenOutputFile(OutputStream* stream, const char16_t* path, uint32_t* size_before,
                                 int create);
[[nodiscard]] int CloseOutputFile(OutputStream* stream, uint32_t* file_size);
[[nodiscard]] int AttachOutputFile(OutputStream* stream, const char16_t* path, uint32_t* size, int create,
                                   int mode);
[[nodiscard]] int DetachOutputFile(OutputStream* stream, int mode);
[[nodiscard]] int StartCopyFile(OutputStream* stream, const char16_t* path);
[[nodiscard]] int EndCopyFile(OutputStream* stream);
// Resource string id of the retry box text for file writes (4 while copying to a file).
void SetFileMessageId(OutputStream* stream, uint32_t message_id);

// --- writing ---
// The count written, 0 for a count of 0, or kStreamFailed.
[[nodiscard]] int64_t WriteOutput(OutputStream* stream, uint32_t count, const void* bytes);
// Bytes the buffer still takes (0 when the stream takes none): writes that add up to no more
// than this only fill the buffer, so one write of them all does exactly what they would.
uint32_t OutputRoom(const OutputStream* stream);
// 0 or kStreamFailed; the buffer is empty afterwards in every case.
[[nodiscard]] int FlushOutput(OutputStream* stream);

// --- stored pages (the page store seen from the stream) ---
struct PageStoreRecordHeader;
void ResetStoredPages(OutputStream* stream);
void FreeStoredPages(OutputStream* stream);
[[nodiscard]] int OpenPageStore(OutputStream* stream, uint16_t first_page, uint16_t record_length,
                                uint16_t growth_step);
[[nodiscard]] int ClosePageStore(OutputStream* stream);
// Removes the spool file a closed page store kept for the job (none open: nothing).
int ReleaseIdleSpoolFile(OutputStream* stream);
int IsPageStoreOpen(const OutputStream* stream);
[[nodiscard]] int OpenPageSpan(OutputStream* stream, uint16_t page);
[[nodiscard]] int ClosePageSpan(OutputStream* stream);
[[nodiscard]] int WriteStoredRecord(OutputStream* stream, uint16_t type, uint16_t length, const void* data);
[[nodiscard]] int PutStoredPageRecord(OutputStream* stream, uint16_t page, uint16_t length,
                                      const void* record);
[[nodiscard]] int GetStoredPageRecord(OutputStream* stream, uint16_t page, uint16_t length, void* record);
[[nodiscard]] int AppendToPageStore(OutputStream* stream, uint32_t count, const void* bytes);
[[nodiscard]] int OpenStoredPage(OutputStream* stream, uint16_t page);
[[nodiscard]] int64_t ReadStoredBytes(OutputStream* stream, uint32_t maximum, void* buffer);
[[nodiscard]] int ReadStoredRecordHeader(OutputStream* stream, PageStoreRecordHeader* header);
[[nodiscard]] int ReadStoredRecordData(OutputStream* stream, uint16_t length, void* buffer);
uint16_t StoredPageCount(const OutputStream* stream);

}  // namespace kelv::device
