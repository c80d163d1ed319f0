// Resend of a stored print file: a PJL job with a KORVA body that the driver once made
// for a form goes to the printer again as a RAW spooler job of its own, with a job
// header made afresh from the current settings and, when the file's own end does not
// fit the printer's frame, a fresh trailer. Offsets are 64-bit; a trailer that would
// lie before the data start is refused; a failure after the job began aborts it.
#include <algorithm>
#include <cstring>
#include <string>

#include "settings/devmode/devmode_input.h"
#include "settings/items/item_access.h"
#include "settings/jobticket/job_header.h"
#include "settings/jobticket/job_info.h"
#include "settings/model/model_reader.h"
#include "settings/monitor/pravik_client.h"
#include "settings/services/settings_utilities.h"
#include "settings/storage/printer_data.h"
#include "ui/printtime/print_prompt.h"
#include "ui/printtime/stored_print_file.h"

namespace kelv::ui::printtime {
namespace {

// Serves both as the longest line accepted before the data and as the size of the tail searched
// for the last UEL.
constexpr size_t kLineBytes = 1024;
constexpr char kUel[] = "\x1b%-12345X";
constexpr char kJobInfoEnd[] = "@PJL COMMENT QZJOBINFO END";
constexpr DWORD kCopyBlock = 512;

bool Seek(HANDLE file, int64_t offset) {
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != FALSE;
}

// Success with no bytes read means the end of the file: *end is set and *c stays as it was. Reads
// are not buffered here, so the file pointer stays right behind the last byte returned.
bool ReadByte(HANDLE file, char* c, bool* end) {
    DWORD read = 0;
    if (!ReadFile(file, c, 1, &read, nullptr)) return false;
    *end = read == 0;
    return true;
}

// A short write counts as a failure, because a gap would damage the job stream.
bool WriteAll(HANDLE job, const void* data, DWORD size) {
    DWORD written = 0;
    return WritePrinter(job, const_cast<void*>(data), size, &written) && written == size;
}

// The line must be zero-terminated; the scan adds the terminator before calling this.
bool StartsWith(const char* line, const char* prefix) { return std::strncmp(line, prefix, std::strlen(prefix)) == 0; }

}  // namespace

// The texts are static and must not be freed. The return after the switch serves values outside
// the enumeration.
const char* StoredFileCheckText(StoredFileCheck check) {
    switch (check) {
        case StoredFileCheck::kPassed:
            return "it is a stored print file";
        case StoredFileCheck::kUnreadable:
            return "it cannot be read";
        case StoredFileCheck::kLongLine:
            return "a line before its data is longer than 1024 bytes";
        case StoredFileCheck::kNoDataStart:
            return "no \"@PL>\" or \"@PJL ENTER LANGUAGE=\" line starts its data";
        case StoredFileCheck::kZeroByteAtEnd:
            return "its end holds a zero byte";
        case StoredFileCheck::kNoUelAtEnd:
            return "no UEL in its last 1024 bytes (nor before its own job information)";
        case StoredFileCheck::kTrailerBeforeData:
            return "its last UEL lies before its data";
    }
    return "unknown check";
}

// Reduces the detailed check to yes or no; the output values are those of CheckStoredPrintFile.
BOOL ScanStoredPrintFile(HANDLE file, int64_t* file_size, int64_t* data_start, int64_t* trailer_start, int* kind) {
    return CheckStoredPrintFile(file, file_size, data_start, trailer_start, kind) == StoredFileCheck::kPassed ? TRUE
                                                                                                             : FALSE;
}

// Finds the data by reading lines forward, then the trailer by walking back from the end. The
// outputs are zero unless the result is kPassed. kind is 1 for "@PL>", 2 for "@PJL ENTER
// LANGUAGE=", and 3 when the file ends with its job information, whichever line started the data.
StoredFileCheck CheckStoredPrintFile(HANDLE file, int64_t* file_size, int64_t* data_start, int64_t* trailer_start,
                                     int* kind) {
    *file_size = *data_start = *trailer_start = 0;
    *kind = 0;
    if (file == nullptr || file == INVALID_HANDLE_VALUE || !Seek(file, 0)) return StoredFileCheck::kUnreadable;
    char line[kLineBytes + 1];
    // Counts every byte consumed, line ends included, so after the loop it is the offset just
    // behind the line that starts the data. A file beginning with "@PL>" and LF has its data at 5.
    int64_t position = 0;
    int found = 0;
    while (found == 0) {
        size_t n = 0;
        bool end = false, terminated = false;
        while (n < kLineBytes) {
            char c = 0;
            if (!ReadByte(file, &c, &end)) return StoredFileCheck::kUnreadable;
            if (end) break;
            ++position;
            if (c == '\n') {
                terminated = true;
                break;
            }
            line[n++] = c;
        }
        // Reached when 1024 bytes came without LF. One more LF, or CR and LF, still makes a valid
        // line; anything else is too long.
        if (!terminated && !end) {
            // A line of 1024 bytes must end there: LF, or CR LF.
            char c = 0;
            if (!ReadByte(file, &c, &end)) return StoredFileCheck::kUnreadable;
            if (end) return StoredFileCheck::kNoDataStart;
            ++position;
            if (c == '\r') {
                if (!ReadByte(file, &c, &end)) return StoredFileCheck::kUnreadable;
                if (end) return StoredFileCheck::kNoDataStart;
                ++position;
            }
            if (c != '\n') return StoredFileCheck::kLongLine;
        }
        // The array has one byte more than kLineBytes, so a full line still has room for its
        // terminator.
        line[n] = 0;
        // The end of the file is tested last, so a final line without LF can still match. A CR
        // left at the end of the line does not disturb the prefix test.
        if (StartsWith(line, "@PL>"))
            found = 1;
        else if (StartsWith(line, "@PJL ENTER LANGUAGE="))
            found = 2;
        else if (end)
            return StoredFileCheck::kNoDataStart;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) return StoredFileCheck::kUnreadable;
    const int64_t total = size.QuadPart;
    // The file is read backwards from its last byte, a block at a time, with the bytes
    // that follow the one at hand kept in `next` for the two marks looked for. The last
    // UEL is looked for in the last 1024 bytes; a file that ends with its own
    // job-information block is followed back past that block, which grows with the
    // job's pages, to the UEL before it.
    constexpr int64_t kBlock = 4096;
    constexpr size_t kMarkBytes = sizeof kJobInfoEnd;  // the longer mark and its LF
    std::string next;
    char block[kBlock];
    for (int64_t block_end = total; block_end > 0;) {
        // The last block read may be shorter: a file of 5000 bytes is read from 904 to 4999, then
        // from 0 to 903.
        const int64_t block_start = std::max<int64_t>(0, block_end - kBlock);
        const auto want = static_cast<DWORD>(block_end - block_start);
        DWORD read = 0;
        if (!Seek(file, block_start) || !ReadFile(file, block, want, &read, nullptr) || read != want)
            return StoredFileCheck::kUnreadable;
        for (int64_t at = block_end - 1; at >= block_start; --at) {
            // For a file of 5000 bytes, offset 3976 is the last one examined unless the
            // job-information mark has been met, which lifts the limit.
            if (total - at > static_cast<int64_t>(kLineBytes) && found != 3) return StoredFileCheck::kNoUelAtEnd;
            const char c = block[at - block_start];
            // This holds for the bytes between the end of the file and the UEL found; the print
            // data before that UEL may contain zeros.
            if (c == 0) return StoredFileCheck::kZeroByteAtEnd;
            // The LF in front requires the mark to stand at the start of a line. From here on the
            // walk goes past the block to the UEL before it.
            if (c == '\n' && next.compare(0, sizeof kJobInfoEnd - 1, kJobInfoEnd) == 0) found = 3;
            // c is the ESC, so the 8 characters "%-12345X" are compared with what follows it;
            // sizeof counts the ESC and the terminator as well, hence the 2.
            if (c == '\x1b' && next.compare(0, sizeof kUel - 2, kUel + 1) == 0) {
                // In a short file the walk can reach the UEL that opens the job, which is no
                // trailer; using it would give a body of negative length.
                if (at < position) return StoredFileCheck::kTrailerBeforeData;
                *trailer_start = at;
                *data_start = position;
                *file_size = total;
                *kind = found;
                return StoredFileCheck::kPassed;
            }
            // The walk runs backwards, so each byte goes to the front, and the one farthest from
            // the current position drops out once 27 are held.
            next.insert(next.begin(), c);
            if (next.size() > kMarkBytes) next.pop_back();
        }
        block_end = block_start;
    }
    // The whole file was walked without a UEL, which happens when it has no more than 1024 bytes
    // or when nothing precedes its job information.
    return StoredFileCheck::kNoUelAtEnd;
}

namespace {

// The job-information block of a form registration, as the printer's PJL mode ends a job.
bool WriteFormRegistrationInfo(HANDLE job) {
    settings::JobInfo* info = settings::CreateJobInfo(1, 1);
    // Without the object the block is left out and the job goes on; a failed write, by contrast,
    // fails the frame.
    if (info == nullptr) return true;
    char version[32] = {};
    wsprintfA(version, "%d.%d.%d", 1, 8, 2);
    settings::SetJobInfoLineEnd(info, 0);
    settings::SetJobInfoPdl(info, 1, version);
    settings::SetJobInfoJobType(info, 3);
    char block[1025] = {};
    uint32_t more = 0;
    uint16_t warnings = 0;
    const size_t n = settings::WriteJobInfoBlock(info, block, sizeof block, &more, &warnings);
    settings::DestroyJobInfo(info);
    return WriteAll(job, block, static_cast<DWORD>(n));
}

// Runs a pair of size and write functions: the size gives the buffer, plus one byte for a
// terminator, and the count returned by write is what goes to the printer. A negative value from
// either one means failure.
template <typename Size, typename Write>
bool WritePart(HANDLE job, Size size_of, Write write) {
    const int size = size_of();
    if (size < 0) return false;
    std::string buffer(static_cast<size_t>(size) + 1, '\0');
    const int n = write(buffer.data(), buffer.size());
    return n >= 0 && WriteAll(job, buffer.data(), static_cast<DWORD>(n));
}

}  // namespace

// Mode 0 writes the job header and any other mode the end of the job. job_id matters for the
// header alone, where null means no monitor, and frame_kind for the end alone. A FALSE result can
// come after part of the frame was sent, so the caller has to abort the job.
BOOL WriteStoredJobFrame(ModelContext* model, DriverDevmode* d, PrinterData* p, HANDLE job, const char* job_id,
                         int mode, int frame_kind) {
    settings::ModelReader* main = model->main;
    settings::ModelReader* linked = model->linked;
    if (mode == 0) {
        const int s = settings::GetJobHeaderSize(job, d, main, linked, nullptr, 0);
        if (s < 0) return FALSE;
        // Items 336, 321 and 295 are set for this header in a copy, so the caller's devmode keeps
        // its own values.
        auto* copy = static_cast<DriverDevmode*>(GlobalAlloc(GPTR, kDevmodeBytes));
        if (copy == nullptr) return FALSE;
        std::memcpy(copy, d, kDevmodeBytes);
        bool ok = settings::WriteItemNumber(336, copy, p, 1) && settings::WriteItemNumber(321, copy, p, 0) &&
                  settings::WriteItemNumber(295, copy, p, 1);
        std::string header(static_cast<size_t>(s) + 1, '\0');
        if (ok) {
            settings::JobHeaderContext context;
            context.devmode = copy;
            context.printerData = p;
            context.monitorAvailable = job_id != nullptr ? 1 : 0;
            if (job_id != nullptr) {
                // A fixed number of bytes is copied, not up to the terminator, so job_id must
                // point at a buffer as long as the context's field.
                std::memcpy(context.monitorJobId, job_id, sizeof context.monitorJobId - 1);
                context.monitorJobId[sizeof context.monitorJobId - 1] = 0;
            }
            context.writeJobControlLines = 1;
            context.printer = job;
            const int n = settings::WriteJobHeader(main, linked, &context, nullptr, 0, header.data(), header.size());
            ok = n >= 0 && WriteAll(job, header.data(), static_cast<DWORD>(n));
        }
        GlobalFree(copy);
        return ok ? TRUE : FALSE;
    }
    if (frame_kind == 3) {
        // The three parts have to arrive in this order, and the first failure stops the rest.
        return WritePart(job, [] { return settings::GetUelSize(); },
                         [](char* out, size_t cap) { return settings::WriteJobUel(out, cap); }) &&
                       WriteFormRegistrationInfo(job) &&
                       WritePart(job, [&] { return settings::GetJobEndSize(main, linked); },
                                 [&](char* out, size_t cap) { return settings::WriteJobEnd(main, linked, out, cap); })
                   ? TRUE
                   : FALSE;
    }
    return WritePart(job, [&] { return settings::GetJobTrailerSize(main, linked); },
                     [&](char* out, size_t cap) { return settings::WriteJobTrailer(main, linked, out, cap); })
               ? TRUE
               : FALSE;
}

// Describes the job to the monitor and returns the client handle, or nullptr when registration
// fails. job_id receives the id that the job header then carries, so this has to run before the
// header is written.
HANDLE RegisterResendWithMonitor(char* job_id, DriverDevmode* d, PrinterData* p, const char16_t* printer_name,
                                 const char16_t* port_name) {
    auto ansi = [](const char16_t* text, size_t limit) {
        std::string out;
        if (text == nullptr) return out;
        const size_t units = std::char_traits<char16_t>::length(text);
        // Two bytes are allowed for each unit and the terminator, so 10 units get 22 bytes, up to
        // the limit. Text that does not fit gives an empty string, not a cut one: with a limit of
        // 80, 79 ASCII characters convert and 80 do not.
        std::string buffer(std::min(2 * (units + 1), limit), '\0');
        const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, buffer.data(), static_cast<int>(buffer.size()), nullptr,
                                          nullptr);
        if (n > 0) out.assign(buffer.c_str());
        return out;
    };
    WORD type = 0;
    LONG size = 0;
    const char16_t* item_338 = nullptr;
    if (settings::GetItemValue(338, d, p, &type, &size, &item_338) != settings::kItemDone) item_338 = nullptr;
    char16_t owner[130] = {};
    DWORD owner_length = 130;
    if (!settings::GetJobOwnerName(owner, &owner_length)) owner[0] = 0;
    // The description holds pointers into these strings, so they must live until RegisterPravikJob
    // returns. Item 338 serves as both document name and job type, with different limits.
    const std::string port = ansi(port_name, 260), document = ansi(item_338, 260), job_type = ansi(item_338, 80),
                      printer = ansi(printer_name, 256), user = ansi(owner, 64);
    settings::PravikJobDescription description;
    description.kind = 0;
    description.jobKind = 8;
    description.portName = port.c_str();
    description.documentName = document.c_str();
    description.jobType = job_type.c_str();
    description.printerName = printer.c_str();
    description.userName = user.c_str();
    HANDLE client = nullptr;
    return settings::RegisterPravikJob(&client, job_id, &description) == 1 ? client : nullptr;
}

// For callers that need neither the spooler's job id nor the reason why a file was refused.
int SendStoredPrintFile(ModelContext* model, DriverDevmode* d, PrinterData* p, const char16_t* path,
                        const char16_t* printer_name, const char16_t* port_name, BOOL prompt) {
    StoredSendOutcome outcome;
    return SendStoredPrintFile(model, d, p, path, printer_name, port_name, prompt, &outcome);
}

// Returns 0 when the job was sent, -2 when the file cannot be opened and -1 for other failures.
// outcome->check tells which test of the file failed.
int SendStoredPrintFile(ModelContext* model, DriverDevmode* d, PrinterData* p, const char16_t* path,
                        const char16_t* printer_name, const char16_t* port_name, BOOL prompt,
                        StoredSendOutcome* outcome) {
    *outcome = StoredSendOutcome{};
    if (model == nullptr || d == nullptr || p == nullptr || path == nullptr) return -1;
    // Share mode 0 keeps others from opening the file while it is in use, so the offsets found by
    // the check still hold during the copy.
    HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -2;
    HANDLE job = nullptr;
    bool started = false;
    // The aborted job is gone; the caller is told the error of the step that failed.
    auto fail = [&]() {
        // Read first, because the cleanup calls may change the last error.
        const DWORD error = GetLastError();
        if (job != nullptr) {
            if (started) AbortPrinter(job);
            ClosePrinter(job);
        }
        CloseHandle(file);
        outcome->job_id = 0;
        SetLastError(error);
        return -1;
    };
    // After a failed open the handle is cleared, so that fail() does not close it.
    if (!OpenPrinterW(const_cast<LPWSTR>(printer_name), &job, nullptr)) {
        job = nullptr;
        return fail();
    }
    // The prompt comes before StartDocPrinterW, so a refusal leaves no job to abort.
    if (prompt && PromptAtPrintTime(job, d, p, model, FALSE) == 0) return fail();
    std::u16string name(path);
    const size_t slash = name.find_last_of(u'\\');
    // The document is named after the file alone: "C:\forms\a.prn" gives "a.prn".
    if (slash != std::u16string::npos) name = name.substr(slash + 1);
    DOC_INFO_1W doc{};
    doc.pDocName = name.data();
    outcome->job_id = StartDocPrinterW(job, 1, reinterpret_cast<LPBYTE>(&doc));
    if (outcome->job_id == 0) return fail();
    started = true;
    if (!StartPagePrinter(job)) return fail();
    int64_t file_size = 0, data_start = 0, trailer_start = 0;
    int kind = 0;
    // The document has already begun here, so a file that does not pass makes fail() abort the
    // job.
    outcome->check = CheckStoredPrintFile(file, &file_size, &data_start, &trailer_start, &kind);
    if (outcome->check != StoredFileCheck::kPassed) return fail();
    LONG monitor_on = 0, use_monitor = 0;
    if (!settings::ReadItemNumber(8201, d, p, &monitor_on) || !settings::ReadItemNumber(1321, d, p, &use_monitor))
        return fail();
    HANDLE client = nullptr;
    // The job id is read into a buffer as long as the header context's own.
    char job_id[kMonitorIdBytes] = {};
    bool registered = false;
    // The monitor is optional: if an item is off, the client does not answer or registration
    // fails, the job is sent without an id.
    if (monitor_on != 0 && use_monitor != 0 && settings::ProbePravikClient()) {
        client = RegisterResendWithMonitor(job_id, d, p, printer_name, port_name);
        registered = client != nullptr;
    }
    // Bit 0x40000 of this model value asks for the frame with job information, kind 3; other
    // models get the plain trailer, kind 1.
    const uint32_t word0 = settings::GetModelSectionValue(model->main, 26, 4, 0);
    const int frame_kind = (word0 & 0x40000) != 0 ? 3 : 1;
    if (!WriteStoredJobFrame(model, d, p, job, registered ? job_id : nullptr, 0, frame_kind)) return fail();
    // When the file's own end fits the printer, it is copied to the last byte and no trailer
    // follows. Otherwise the copy stops at the old trailer: with 10000 bytes, a trailer at 9900,
    // kind 1 and frame 3, it ends at 9900. A file of kind 2 matches neither frame and gets a fresh
    // trailer.
    const int64_t body_end = kind == frame_kind ? file_size : trailer_start;
    char block[kCopyBlock];
    if (!Seek(file, data_start)) return fail();
    // The last block may be short: a body of 1300 bytes goes out as 512, 512 and 276.
    for (int64_t at = data_start; at < body_end;) {
        const DWORD want = static_cast<DWORD>(std::min<int64_t>(kCopyBlock, body_end - at));
        DWORD read = 0;
        // The size is known and the file is held open exclusively, so a short read is an error,
        // not the end.
        if (!ReadFile(file, block, want, &read, nullptr) || read != want || !WriteAll(job, block, want)) return fail();
        at += want;
    }
    if (kind != frame_kind && !WriteStoredJobFrame(model, d, p, job, nullptr, 1, frame_kind)) return fail();
    EndPagePrinter(job);
    EndDocPrinter(job);
    ClosePrinter(job);
    CloseHandle(file);
    // The client is started once the complete job is with the spooler, not for a job that was
    // aborted.
    if (registered) (void)settings::LaunchPravik(client);
    return 0;
}

// Returns 1 when item 1830 names no file, as there is nothing to do, or when the file was sent.
// Any failure gives -1, including a file that cannot be opened.
int RegisterStoredForm(HANDLE printer, DriverDevmode* d, PrinterData* p, ModelContext* model) {
    WORD type = 0;
    LONG size = 0;
    const char16_t* path = nullptr;
    if (settings::GetItemValue(1830, d, p, &type, &size, &path) != settings::kItemDone || path == nullptr ||
        path[0] == 0)
        return 1;
    const std::u16string file(path);
    std::u16string name, port;
    // Printer information level 5 is tried first and level 2 is the fallback; both hold the name
    // and the port. The strings lie inside the returned block, so they are copied before it is
    // freed, and null ones become empty.
    if (auto* info5 = static_cast<PRINTER_INFO_5W*>(settings::GetPrinterInfo(printer, 5))) {
        name = info5->pPrinterName != nullptr ? info5->pPrinterName : u"";
        port = info5->pPortName != nullptr ? info5->pPortName : u"";
        GlobalFree(info5);
    } else if (auto* info2 = static_cast<PRINTER_INFO_2W*>(settings::GetPrinterInfo(printer, 2))) {
        name = info2->pPrinterName != nullptr ? info2->pPrinterName : u"";
        port = info2->pPortName != nullptr ? info2->pPortName : u"";
        GlobalFree(info2);
    } else {
        return -1;
    }
    // Sent without a prompt. The -2 for a file that cannot be opened is folded into -1 here.
    return SendStoredPrintFile(model, d, p, file.c_str(), name.c_str(), port.c_str(), FALSE) == 0 ? 1 : -1;
}

}  // namespace kelv::ui::printtime
