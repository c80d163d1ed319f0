// The output stream's spooler destination: the document's job or a RAW job of our own,
// written in pieces of at most 1,000,000 bytes. A failed write cancels the job
// (AbortPrinter) so that the printer never receives a stream with a hole in it.
#include <cstring>
#include <memory>
#include <new>

#include "device/output/driver_io.h"
#include "device/output/output_stream_internal.h"
#include "win/windows.h"

namespace kelv::device {

namespace {

// Connects the output stream to a Windows print job, either one the caller already started or a
// RAW job opened here. Attach installs SpoolerWrite and SpoolerAbort in the stream; flushed bytes
// then pass through SpoolerWrite and WritePrinterChunked to WritePrinter, and a failure comes back
// through SpoolerAbort. A job from OpenOwnRawJob is ended by CloseOwnRawJob, while a caller's job
// stays the caller's to end.
constexpr DWORD kPrinterNameChars = 255;
constexpr size_t kDocumentNameChars = 263;
constexpr char16_t kRawDatatype[] = u"RAW";

bool SpoolerWrite(OutputStream* s, const uint8_t* bytes, uint32_t n) {
    uint32_t written = 0;
    // A write that succeeds but comes up short also counts as a failure, since the rest would be
    // missing from the job.
    return WritePrinterChunked(s->job, bytes, n, &written) && written == n;
}

void SpoolerAbort(OutputStream* s) {
    if (s->job != nullptr) (void)AbortPrinter(s->job);
}

void Attach(OutputStream* s, HANDLE job, bool own) {
    s->job = job;
    s->own_job = own;
    // HasOutputJob accepts a job or a sink, so an old sink must not remain beside the new job. The
    // failure flag and leftover buffered bytes are cleared too, as they belong to an earlier job.
    s->sink = nullptr;
    s->to_job = SpoolerWrite;
    s->abort_job = SpoolerAbort;
    s->failed = false;
    s->buffered = 0;
    s->mode = kModeSpooler;
}

}  // namespace

int OpenOnSpoolerJob(OutputStream* s, HANDLE job) {
    if (s == nullptr) return kStreamFailed;
    (void)ResetSpoolFile(&s->spool, 1, s->resource_module);
    if (job == nullptr || job == INVALID_HANDLE_VALUE) {
        s->job = nullptr;
        s->mode = kModeClosed;
        return kStreamFailed;
    }
    // The handle is only borrowed: CloseOutputStream forgets it, and the caller still has to call
    // EndDocPrinter.
    Attach(s, job, false);
    return 0;
}

int OpenOwnRawJob(OutputStream* s, HANDLE printer, const char16_t* document_name) {
    if (s == nullptr) return kStreamFailed;
    HANDLE job = OpenRawPrinterJob(printer, document_name);
    if (job == nullptr) {
        s->mode = kModeClosed;
        return kStreamFailed;
    }
    Attach(s, job, true);
    return 0;
}

int CloseOwnRawJob(OutputStream* s) {
    if (s == nullptr || s->job == nullptr) return kStreamFailed;
    int flushed = s->failed ? kStreamFailed : FlushOutput(s);
    // Read after the flush, because the flush itself may fail and cancel the job. The handle is
    // closed in either case.
    bool failed = s->failed;
    BOOL closed = CloseRawPrinterJob(s->job);
    s->job = nullptr;
    s->own_job = false;
    s->mode = kModeClosed;
    // A cancelled job reports the failure that cancelled it.
    return closed && !failed && flushed == 0 ? 0 : kStreamFailed;
}

HANDLE OpenRawPrinterJob(HANDLE printer, const char16_t* document_name) {
    if (printer == nullptr) return nullptr;
    DWORD needed = 0;
    (void)GetPrinterW(printer, 1, nullptr, 0, &needed);
    // The first GetPrinterW call has no buffer and serves only to learn the size; 0 means that the
    // printer could not be queried.
    if (needed == 0) return nullptr;
    std::unique_ptr<BYTE[]> info(new (std::nothrow) BYTE[needed]);
    if (info == nullptr || !GetPrinterW(printer, 1, info.get(), needed, &needed)) return nullptr;
    const auto* level1 = reinterpret_cast<const PRINTER_INFO_1W*>(info.get());
    if (level1->pName == nullptr) return nullptr;
    // The job gets a printer handle of its own, opened by name, so ending it leaves the caller's
    // handle open. Longer names are cut at 255 characters.
    char16_t name[kPrinterNameChars + 1] = {};
    for (DWORD i = 0; i < kPrinterNameChars && level1->pName[i] != 0; ++i) name[i] = level1->pName[i];
    HANDLE job = nullptr;
    if (!OpenPrinterW(reinterpret_cast<LPWSTR>(name), &job, nullptr) || job == nullptr) return nullptr;
    char16_t document[kDocumentNameChars + 1] = {};
    for (size_t i = 0; document_name != nullptr && i < kDocumentNameChars && document_name[i] != 0; ++i) {
        document[i] = document_name[i];
    }
    // Three letters and the terminator fill the array exactly; the copy gives DOC_INFO_1W the
    // writable string its type asks for.
    char16_t datatype[4];
    std::memcpy(datatype, kRawDatatype, sizeof kRawDatatype);
    DOC_INFO_1W doc{reinterpret_cast<LPWSTR>(document), nullptr, reinterpret_cast<LPWSTR>(datatype)};
    // A job that does not start is not handed out: nothing would ever reach the printer.
    if (StartDocPrinterW(job, 1, reinterpret_cast<LPBYTE>(&doc)) == 0) {
        (void)ClosePrinter(job);
        return nullptr;
    }
    (void)StartPagePrinter(job);
    return job;
}

BOOL CloseRawPrinterJob(HANDLE job) {
    if (job == nullptr) return FALSE;
    // Each result is stored before they are combined: joining the calls with && would skip
    // ClosePrinter after an earlier failure and leak the handle.
    BOOL a = EndPagePrinter(job);
    BOOL b = EndDocPrinter(job);
    BOOL c = ClosePrinter(job);
    return a && b && c ? TRUE : FALSE;
}

BOOL WritePrinterChunked(HANDLE job, const void* bytes, uint32_t count, uint32_t* written) {
    if (written != nullptr) *written = 0;
    if (job == nullptr || (count != 0 && bytes == nullptr)) return FALSE;
    auto write = [job](const uint8_t* piece, uint32_t size, uint32_t* done) {
        DWORD n = 0;
        // The count is passed on even when the call fails.
        BOOL ok = WritePrinter(job, const_cast<uint8_t*>(piece), size, &n);
        *done = n;
        return ok != FALSE;
    };
    return WriteInPieces(write, static_cast<const uint8_t*>(bytes), count, written) ? TRUE : FALSE;
}

}  // namespace kelv::device
