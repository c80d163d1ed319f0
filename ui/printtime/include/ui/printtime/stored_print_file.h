// Resend of a stored print file as a RAW spooler job with a fresh job header.
#pragma once

#include <cstdint>

#include "ui/printtime/document_events.h"

namespace kelv::ui::printtime {

// Data start after the first "@PL>" (kind 1) or "@PJL ENTER LANGUAGE=" (kind 2) line;
// trailer start at the last UEL within the last 1024 bytes; kind 3 when a
// "@PJL COMMENT QZJOBINFO END" line follows it. FALSE for a file that is not one.
BOOL ScanStoredPrintFile(HANDLE file, int64_t* file_size, int64_t* data_start, int64_t* trailer_start, int* kind);
// Mode 0 the header, mode 1 the trailer of frame kind 1 or 3.
BOOL WriteStoredJobFrame(ModelContext* model, DriverDevmode* settings, PrinterData* printer_data, HANDLE job,
                         const char* job_id, int mode, int frame_kind);
HANDLE RegisterResendWithMonitor(char* job_id, DriverDevmode* settings, PrinterData* printer_data,
                                 const char16_t* printer_name, const char16_t* port_name);
// 0 sent, -2 the file cannot be opened, -1 any other failure.
int SendStoredPrintFile(ModelContext* model, DriverDevmode* settings, PrinterData* printer_data, const char16_t* path,
                        const char16_t* printer_name, const char16_t* port_name, BOOL prompt);
// Item 1830's stored print file, sent to the printer; 1 sent or nothing named, -1.
int RegisterStoredForm(HANDLE printer, DriverDevmode* settings, PrinterData* printer_data, ModelContext* model);

}  // namespace kelv::ui::printtime
