// The record behind the opaque OutputStream, shared by the files that attach its
// destinations. Destinations are reached through the entry points below, set by the
// operation that attaches each one, so the buffering core stays free of host calls.
#pragma once

#include <cstdint>

#include "device/output/output_stream.h"
#include "device/output/spool_file.h"

namespace kelv::device {

struct OutputStream {
    int16_t mode;
    // The mode a page span returns to: the spooler, or the spooler with a file copy.
    int16_t mode_before_span = kModeSpooler;
    HANDLE job;    // spooler job or printer handle; none when closed
    bool own_job;  // opened by OpenOwnRawJob
    uint16_t first_stored_page;
    uint16_t stored_pages;
    RecordArray page_records;  // one side record per stored page
    uint32_t buffered;
    uint8_t buffer[kStreamBufferSize];
    SpoolFile spool;
    HMODULE resource_module;
    HANDLE file;          // modes 3, 4, 5; INVALID_HANDLE_VALUE when none
    uint32_t message_id;  // retry box text of file writes
    RecordArray spans;    // StoredPageSpan per stored page
    PageStoreCursor cursor;
    bool failed;  // sticky: a destination write failed
    // Between OpenPageStore and ClosePageStore. The spool file stays (emptied) after a
    // store closes, so the next store of the job need not make a temporary file again.
    bool store_open = false;

    // Destinations: each writes all n bytes or answers false.
    bool (*to_job)(OutputStream* stream, const uint8_t* bytes, uint32_t n);
    bool (*to_file)(OutputStream* stream, const uint8_t* bytes, uint32_t n);
    bool (*to_store)(OutputStream* stream, const uint8_t* bytes, uint32_t n);
    void (*abort_job)(OutputStream* stream);   // cancels the attached job
    int (*close_file)(OutputStream* stream);   // closes the file of modes 3-5
    void (*free_store)(OutputStream* stream);  // releases the page store's tables and file
    MemorySink* sink;                          // memory destination, when attached
};

// Marks the stream failed and cancels its job once.
void FailStream(OutputStream* stream);

// Hands `count` bytes to `write` in pieces of at most 1,000,000 bytes, as a spooler job
// takes them. A failed call or a full piece written short fails the whole write (0
// written); otherwise `written` is the sum, which a short last piece leaves below count.
template <typename WriteFn>
bool WriteInPieces(WriteFn write, const uint8_t* bytes, uint32_t count, uint32_t* written) {
    if (written != nullptr) *written = 0;
    uint32_t total = 0;
    while (total < count) {
        const uint32_t piece = count - total < kSpoolerPieceSize ? count - total : kSpoolerPieceSize;
        uint32_t done = 0;
        if (!write(bytes + total, piece, &done)) return false;
        total += done;
        if (done < piece) {
            if (piece == kSpoolerPieceSize) return false;
            break;
        }
    }
    if (written != nullptr) *written = total;
    return true;
}

}  // namespace kelv::device
