// Resend of a stored print file as a RAW spooler job with a fresh job header.
#pragma once

#include <cstdint>

#include "ui/printtime/document_events.h"

namespace kelv::ui::printtime {

// Which check a file failed that is not a stored print file, each with its text.
enum class StoredFileCheck {
    kPassed,
    kUnreadable,          // "it cannot be read"
    kLongLine,            // "a line before its data is longer than 1024 bytes"
    kNoDataStart,         // "no \"@PL>\" or \"@PJL ENTER LANGUAGE=\" line starts its data"
    kZeroByteAtEnd,       // "its end holds a zero byte"
    kNoUelAtEnd,          // "no UEL in its last 1024 bytes (nor before its own job information)"
    kTrailerBeforeData,   // "its last UEL lies before its data"
};
const char* StoredFileCheckText(StoredFileCheck check);

// Data start after the first "@PL>" (kind 1) or "@PJL ENTER LANGUAGE=" (kind 2) line;
// trailer start at the last UEL within the last 1024 bytes, or, when the file ends with
// its own job-information block ("@PJL COMMENT QZJOBINFO END", kind 3), the UEL before
// that block, however long it is. FALSE for a file that is not one.
BOOL ScanStoredPrintFile(HANDLE file, int64_t* file_size, int64_t* data_start, int64_t* trailer_start, int* kind);
// The same, answering the check that failed.
StoredFileCheck CheckStoredPrintFile(HANDLE file, int64_t* file_size, int64_t* data_start, int64_t* trailer_start,
                                     int* kind);
// Mode 0 the header, mode 1 the trailer of frame kind 1 or 3.
BOOL WriteStoredJobFrame(ModelContext* model, DriverDevmode* settings, PrinterData* printer_data, HANDLE job,
                         const char* job_id, int mode, int frame_kind);
HANDLE RegisterResendWithMonitor(char* job_id, DriverDevmode* settings, PrinterData* printer_data,
                                 const char16_t* printer_name, const char16_t* port_name);
// 0 sent, -2 the file cannot be opened, -1 any other failure.
int SendStoredPrintFile(ModelContext* model, DriverDevmode* settings, PrinterData* printer_data, const char16_t* path,
                        const char16_t* printer_name, const char16_t* port_name, BOOL prompt);
// What a send came to beyond its answer: the spooler job it started (0 before one was
// started) and, when the file was refused, the check it failed.
struct StoredSendOutcome {
    DWORD job_id = 0;
    StoredFileCheck check = StoredFileCheck::kPassed;
};
int SendStoredPrintFile(ModelContext* model, DriverDevmode* settings, PrinterData* printer_data, const char16_t* path,
                        const char16_t* printer_name, const char16_t* port_name, BOOL prompt,
                        StoredSendOutcome* outcome);
// Item 1830's stored print file, sent to the printer; 1 sent or nothing named, -1.
int RegisterStoredForm(HANDLE printer, DriverDevmode* settings, PrinterData* printer_data, ModelContext* model);

}  // namespace kelv::ui::printtime
