// The frame of every job: the PJL job header, the two KORVA text lines, the job-begin
// commands and identification comments at the start; 'EB', the job-information block
// and the PJL trailer at the end. Comments are formatted into growing strings and sent
// as 'EP' pieces of at most 255 bytes, so no text can overrun a fixed buffer.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "device/escapes/driver_escapes.h"
#include "device/fax/fax_job.h"
#include "device/jobs/drawing_services.h"
#include "device/jobs/job_flow.h"
#include "device/jobs/settings_glue.h"
#include "device/korva/command_layer.h"
#include "device/pages/page_color.h"
#include "settings/items/item_access.h"
#include "settings/jobticket/job_header.h"
#include "settings/jobticket/job_info.h"
#include "settings/model/model_context.h"
#include "settings/model/model_reader.h"
#include "settings/monitor/pravik_client.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"
#include "settings/services/trace_log.h"
#include "win/windows.h"

namespace kelv::graphics {
namespace {

constexpr size_t kCommentPiece = 255;
constexpr size_t kAnsiArea = 260;  // bytes of converted text, without the terminator

// Null comes back both for a null Pdev and for a Pdev with no layer, so a caller that must tell
// failure from success tests the result before it sends.
device::CommandLayer* Layer(Pdev* pdev) {
    return pdev != nullptr ? static_cast<device::CommandLayer*>(pdev->command_layer) : nullptr;
}

// UTF-16 text in the ANSI code page, at most `limit` bytes.
std::string ToAnsi(const WCHAR* text, size_t limit) {
    // Null and empty text give the same empty string, so callers need no test of their own before
    // they pass a name in.
    if (text == nullptr || text[0] == 0) return {};
    // Plain ASCII that fits the area is the same bytes in every ANSI code page.
    size_t ascii = 0;
    while (ascii <= kAnsiArea && text[ascii] != 0 && text[ascii] < 0x80) ++ascii;
    // The scan stops at index 261 at the latest. A text of exactly 260 ASCII characters ends with
    // ascii at 260 on its terminator and is copied here; one of 261 fails the first test, so
    // nothing past the scanned range is read.
    if (ascii <= kAnsiArea && text[ascii] == 0) {
        std::string out(std::min(ascii, limit), '\0');
        for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(text[i]);
        return out;
    }
    char buffer[kAnsiArea + 1] = {};
    // The length of -1 makes the terminator part of the conversion, so a positive result means a
    // terminated string in the buffer. Zero is a failure, which includes a result that does not
    // fit, and gives an empty string.
    const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, static_cast<int>(sizeof buffer), nullptr, nullptr);
    std::string out = n > 0 ? std::string(buffer) : std::string();
    if (out.size() > limit) out.resize(limit);
    return out;
}

// Asks twice, first with no buffer to learn the size and then with a block of that size. Any
// failure, a null printer or lack of memory gives an empty name, so a comment can still be written
// without the port.
std::string PortName(HANDLE printer) {
    DWORD needed = 0;
    if (printer == nullptr) return {};
    (void)GetPrinterW(printer, 5, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_5W)) return {};
    // The port name lies in this same block behind the fixed structure, so the block has to be as
    // large as the reported size and must live until ToAnsi has made its own copy.
    std::unique_ptr<BYTE[]> info(new (std::nothrow) BYTE[needed]);
    if (info == nullptr || !GetPrinterW(printer, 5, info.get(), needed, &needed)) return {};
    const auto* level5 = reinterpret_cast<const PRINTER_INFO_5W*>(info.get());
    return ToAnsi(level5->pPortName, kAnsiArea);
}

int WriteRaw(Pdev* pdev, const void* bytes, size_t length) {
    // The layer takes a 32-bit length. A longer block is refused here, because the cast would
    // otherwise send just the low 32 bits of its size.
    if (length > UINT32_MAX) return -1;
    return device::WriteRawData(Layer(pdev), bytes, static_cast<uint32_t>(length));
}

// A buffer of a writer's reported size; a negative size or no memory gives null. The
// writers fill it from the front and report what they wrote, and only that is sent: the
// header's size is a bound of tens of KB, so the buffer is left unzeroed (zeroing made
// every one of its pages present for the few that a header uses).
std::unique_ptr<char[]> SizedBuffer(int size) {
    if (size < 0) return nullptr;
    // The extra byte is room for a terminator. Callers pass size + 1 as the capacity to the
    // writers, so the two must change together.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(size) + 1]);
    if (buffer != nullptr) buffer[0] = 0;
    return buffer;
}

// With the document monitor in use (items 8201 and 1321 on, its client at hand) the job
// of this header is registered with it; the Pdev holds the handle for the launch once
// the job is committed. The id out is empty when nothing was registered.
void RegisterMonitorJob(Pdev* pdev, WORD copy_index, char* id) {
    id[0] = 0;
    if (GetPdevSettingValue(pdev, 8201) == 0 || GetPdevSettingValue(pdev, 1321) == 0 || !settings::ProbePravikClient())
        return;
    // A handle a failed job left behind is let go before the next registration.
    if (pdev->monitor_handle != nullptr) {
        (void)ReleasePravikJob(pdev->monitor_handle);
        pdev->monitor_handle = nullptr;
    }
    settings::PravikJobSource source;
    source.resourceModule = settings::GetResourceModuleHandle();
    source.printer = pdev->printer;
    source.mainReader = pdev->main_reader;
    source.linkedReader = pdev->linked_reader;
    source.devmode = &pdev->devmode;
    source.printerData = pdev->printer_data;
    source.documentName = pdev->job_options.document_name;
    const FaxJobState* fax = GetFaxJobState(pdev);
    // One recipient is the value for a job that is not a fax; the fax branch below overrides it.
    source.recipientCount = 1;
    if (pdev->fax_device && fax != nullptr && fax->block != nullptr) {
        source.faxJob = 1;
        source.faxBlock = fax->block;
        // With a job per recipient, copy 2 is registered as index 2 with a count of 1. Otherwise a
        // single job stands for the whole list and is registered from index 0 with the number of
        // recipients it serves.
        source.recipientIndex = fax->per_recipient ? copy_index : 0;
        source.recipientCount = fax->per_recipient ? 1 : FaxRecipientsServed(pdev);
    }
    pdev->monitor_handle = settings::RegisterPrintJobWithPravik(&source, id);
    // The caller decides by the first byte of the id, so whatever a failed registration left there
    // is wiped.
    if (pdev->monitor_handle == nullptr) id[0] = 0;
}

// The booklet side count of the stored pages, the value of the booklet-type attribute.
uint16_t BookletPatchSides(Pdev* pdev) {
    if (pdev->doc_page.stored_pages == 0) return 0;
    // The pages are passed as first and last index, so 5 stored pages become 0 to 4. The test for
    // zero above is needed because there is no last index to pass then.
    return BookletSideCount(0, pdev->doc_page.stored_pages - 1, static_cast<int>(pdev->job_options.cover_flag));
}

// Asks for the size, fills the context, registers the job with the monitor and then has the header
// written into one buffer. Registration has to come before the write, since the id it returns is
// part of the context. The bytes are sent in one call at the end, so a failure before that leaves
// nothing in the stream.
int WriteJobHeaderBytes(Pdev* pdev, WORD copy_index) {
    // The printing instructions kelvui pushed go in front of the header.
    const EscapeState* escapes = static_cast<const EscapeState*>(pdev->escapes);
    const void* spinfo = escapes != nullptr ? escapes->sp_info.bytes : nullptr;
    // The size is forced to 0 when there are no bytes, so the size query and the writer below get
    // the same matching pair.
    const DWORD spinfo_size = spinfo != nullptr ? escapes->sp_info.size : 0;
    const int size = settings::GetJobHeaderSize(pdev->printer, &pdev->devmode, pdev->main_reader,
                                                pdev->linked_reader, spinfo, spinfo_size);
    auto buffer = SizedBuffer(size);
    if (buffer == nullptr) return -1;
    settings::JobHeaderContext context;
    context.devmode = &pdev->devmode;
    context.printerData = pdev->printer_data;
    context.userText = pdev->job_options.document_name;
    context.writeJobControlLines = 1;
    context.printer = pdev->printer;
    if (pdev->job_options.booklet_type_patch) context.backPatchValue = BookletPatchSides(pdev);
    settings::FaxRecipientRange fax_range;
    context.faxRange = FaxHeaderRange(pdev, copy_index, &fax_range);
    // The job owner's name, cut to 64 UTF-16 units and terminated.
    WCHAR owner[257] = {};
    // The buffer has 257 units and the call is told 256, so one unit stays in hand. The cut at
    // index 64 leaves at most 64 units of name, and the copy of 65 units takes the terminator
    // along.
    DWORD length = 256;
    if (settings::GetJobOwnerName(owner, &length)) {
        owner[64] = 0;
        std::memcpy(context.callerArea, owner, 65 * sizeof(WCHAR));
    }
    char monitor_id[settings::kPravikJobIdBytes + 16] = {};
    // The handle stays in the Pdev even if the header then fails; the next registration or
    // ReleaseJobResources lets it go.
    RegisterMonitorJob(pdev, copy_index, monitor_id);
    if (monitor_id[0] != 0) {
        context.monitorAvailable = 1;
        // The copy stops one byte short of the field, so the last byte keeps the value the context
        // was created with.
        std::memcpy(context.monitorJobId, monitor_id, std::min(sizeof context.monitorJobId - 1, sizeof monitor_id));
    }
    const int written = settings::WriteJobHeader(pdev->main_reader, pdev->linked_reader, &context, spinfo,
                                                 spinfo_size, buffer.get(), static_cast<size_t>(size) + 1);
    if (written < 0) return -1;
    return WriteRaw(pdev, buffer.get(), static_cast<size_t>(written));
}

// In PJL mode the trailer is three parts in a fixed order: the UEL, the job information in chunks,
// and the job end. Otherwise it is one block from the trailer writer. An error in any send returns
// -1 at once and the later parts are not written.
int WriteTrailerBytes(Pdev* pdev) {
    if (pdev->job_options.pjl_mode) {
        auto uel = SizedBuffer(settings::GetUelSize());
        if (uel == nullptr) return -1;
        const int n = settings::WriteJobUel(uel.get(), static_cast<size_t>(settings::GetUelSize()) + 1);
        if (n < 0 || WriteRaw(pdev, uel.get(), static_cast<size_t>(n)) != 0) return -1;
        char chunk[kJobInfoChunkBytes];
        // Starts at 1 so that the writer is asked at least once; after that the writer itself sets
        // it.
        uint32_t more = 1;
        // Ends when the writer reports no more, or writes nothing at all.
        while (more != 0) {
            const int bytes = WriteJobInfoChunk(pdev, chunk, &more);
            // A negative count ends the loop just as zero does, and the job end is still written
            // after it.
            if (bytes <= 0) break;
            if (WriteRaw(pdev, chunk, static_cast<size_t>(bytes)) != 0) return -1;
        }
        const int size = settings::GetJobEndSize(pdev->main_reader, pdev->linked_reader);
        auto end = SizedBuffer(size);
        if (end == nullptr) return -1;
        const int m = settings::WriteJobEnd(pdev->main_reader, pdev->linked_reader, end.get(),
                                            static_cast<size_t>(size) + 1);
        return m < 0 ? -1 : WriteRaw(pdev, end.get(), static_cast<size_t>(m));
    }
    const int size = settings::GetJobTrailerSize(pdev->main_reader, pdev->linked_reader);
    auto trailer = SizedBuffer(size);
    if (trailer == nullptr) return -1;
    const int n = settings::WriteJobTrailer(pdev->main_reader, pdev->linked_reader, trailer.get(),
                                            static_cast<size_t>(size) + 1);
    return n < 0 ? -1 : WriteRaw(pdev, trailer.get(), static_cast<size_t>(n));
}

}  // namespace

int HasCommandLayer(Pdev* pdev) { return pdev != nullptr && pdev->command_layer != nullptr ? 1 : 0; }

// The version is packed with its most significant part in the highest byte, so a plain integer
// comparison orders versions correctly. A null Pdev counts as below every gate.
int PdlVersionAtLeast(Pdev* pdev, DWORD gate) {
    return pdev != nullptr && pdev->job_options.pdl_version >= gate ? 1 : 0;
}

// A header value of 0 selects the trailer, for which copy_index is not used. For a header, the
// presence of prepared headers in the Pdev decides: without them the header is built now, with
// them the slot for this copy is sent.
int WriteJobTicket(Pdev* pdev, int header, WORD copy_index) {
    if (pdev == nullptr || pdev->command_layer == nullptr) return -1;
    if (header == 0) return WriteTrailerBytes(pdev);
    if (pdev->job_headers == nullptr) return WriteJobHeaderBytes(pdev, copy_index);
    // A ready header: slot n of the block, patched only inside its own bytes.
    const uint8_t* bytes = nullptr;
    uint32_t length = 0, placeholder = 0;
    if (ReadyJobHeader(pdev, copy_index, &bytes, &length, &placeholder) != 0) {
        settings::TracePrint(u"Ready job header %u is missing or longer than its slot\n", copy_index);
        return -1;
    }
    // The patch is made in a private copy, so the prepared block keeps its placeholder and the
    // slot can be sent again with another side count.
    std::string copy(reinterpret_cast<const char*>(bytes), length);
    // A placeholder offset of 0 means the header has no place to patch, and it is then sent
    // unchanged.
    if (pdev->job_options.booklet_type_patch && placeholder != 0) {
        const uint16_t sides = BookletPatchSides(pdev);
        if (!settings::PatchJobHeaderPlaceholder(copy.data(), copy.size(), placeholder,
                                                 pdev->job_options.pjl_mode != 0, sides))
            return -1;
    }
    return WriteRaw(pdev, copy.data(), copy.size());
}

int WriteStreamBanner(Pdev* pdev) {
    if (Layer(pdev) == nullptr) return -1;
    const DWORD v = pdev->job_options.pdl_version;
    char line[64];
    // The percent signs are passed as arguments so they need no escaping, and 10 is the line feed.
    // A version of 0x01010902 gives "%QZMRQ-1.9.2%"; the top byte is not printed.
    int n = std::snprintf(line, sizeof line, "%sQZMRQ-%d.%d.%d%s%c", "%", static_cast<int>((v >> 16) & 0xFF),
                          static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF), "%", 10);
    if (n <= 0 || WriteRaw(pdev, line, static_cast<size_t>(n)) != 0) return -1;
    OSVERSIONINFOW os{};
    // GetVersionExW fails unless the structure's size is set first. On failure the line reports
    // 5.0 from the defaults below.
    os.dwOSVersionInfoSize = sizeof os;
    DWORD major = 5, minor = 0;
    if (GetVersionExW(&os)) {
        major = os.dwMajorVersion;
        minor = os.dwMinorVersion;
    }
    // The system version is printed in hexadecimal and the driver's in decimal, so a reported 10.0
    // gives "%WINNT-a.0,MRQDRV-2702.1%".
    n = std::snprintf(line, sizeof line, "%s%s%x.%x,%s%d%d%02d.%d%s%c", "%", "WINNT-", static_cast<unsigned>(major),
                      static_cast<unsigned>(minor), "MRQDRV-", 2, 7, 2, 1, "%", 10);
    return n <= 0 ? -1 : WriteRaw(pdev, line, static_cast<size_t>(n));
}

// The flags add to the text: 1 starts the job clock, 2 puts the elapsed time before the text, 4
// puts the date, document and port before that. The order within the comment is fixed. Flag 1 is
// handled before the text and the layer are tested, so the clock can start with a null text and no
// layer. Elapsed times mean something only after a call with flag 1.
int WriteStreamComment(Pdev* pdev, const WCHAR* text, DWORD flags) {
    if (pdev == nullptr) return -1;
    if (flags & 1) pdev->doc_page.job_start_tick = GetTickCount();
    if (text == nullptr) return 0;
    if (pdev->command_layer == nullptr) return -1;
    std::string date, names, time;
    if (flags & 4) {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        char part[64];
        std::snprintf(part, sizeof part, "[%04d,%02d/%02d,%02d:%02d:%02d]", now.wYear, now.wMonth, now.wDay,
                      now.wHour, now.wMinute, now.wSecond);
        date = part;
        // Both names share what remains of one 261-byte area.
        size_t room = kAnsiArea > date.size() ? kAnsiArea - date.size() : 0;
        std::string document = ToAnsi(pdev->job_options.document_name, room);
        // The document name is served first and the port gets the rest. The date takes 21 bytes,
        // which leaves 239; a document name of 100 bytes leaves 139 for the port. The brackets are
        // not counted.
        room -= std::min(room, document.size());
        std::string port = PortName(pdev->printer);
        if (port.size() > room) port.resize(room);
        names = "[" + document + "][" + port + "]";
    }
    if (flags & 2) {
        char part[32] = {'['};
        // The unsigned difference stays right when the tick counter wraps: a start at 0xFFFFFFF0
        // and a reading of 0x10 give 32 ms.
        const long elapsed = static_cast<long>(GetTickCount() - pdev->doc_page.job_start_tick);
        // to_chars writes no terminator, so the string is taken from the range up to the returned
        // end.
        char* end = std::to_chars(part + 1, part + sizeof part - 3, elapsed).ptr;
        time.assign(part, end).append("ms]");
    }
    const std::string converted = ToAnsi(text, kAnsiArea);
    std::string comment;
    comment.reserve(date.size() + names.size() + time.size() + converted.size() + 2);
    comment.append(1, '"').append(date).append(names).append(time).append(converted).append(1, '"');
    int result = 0;
    // The quotes enclose the whole comment and not each piece: 600 bytes go out as 255, 255 and
    // 90, with the opening quote in the first and the closing one in the last. A failed piece does
    // not stop the rest, but it shows in the result.
    for (size_t at = 0; at < comment.size(); at += kCommentPiece) {
        const size_t piece = std::min(kCommentPiece, comment.size() - at);
        result |= device::WriteComment(Layer(pdev), static_cast<uint32_t>(piece), comment.data() + at);
    }
    return result;
}

int StartJobClock(Pdev* pdev) { return WriteStreamComment(pdev, nullptr, 1); }

// One binding serves both slots, each filled only if the job's version reaches its own gate. The
// slots are cleared without unbinding, so a binding from an earlier job must already have been
// released.
void BindJobCompressor(Pdev* pdev) {
    if (pdev == nullptr) return;
    pdev->compression[0] = pdev->compression[1] = nullptr;
    const bool slot_a = PdlVersionAtLeast(pdev, kGateCompressorA) != 0;
    const bool slot_b = PdlVersionAtLeast(pdev, kGateCompressorB) != 0;
    if (pdev->job_options.page_hook_mode != 0 || (!slot_a && !slot_b)) return;
    WCHAR* path = GetDriverDirFilePath(pdev->printer, kModelStringCompressor);
    // A missing library or a failed binding is silent: the job goes on without it.
    CompressionLibBinding* binding = path != nullptr ? BindCompressionLib(path) : nullptr;
    // The path belongs to this function and is needed only for the binding, so it is freed whether
    // or not the binding succeeded.
    if (path != nullptr) GlobalFree(path);
    if (binding == nullptr) return;
    if (slot_a) pdev->compression[0] = binding;
    if (slot_b) pdev->compression[1] = binding;
}

namespace {

WCHAR* CopyToPdevHeap(Pdev* pdev, const WCHAR* text, size_t units) {
    // The zeroed extra unit is the terminator, so the source need not end after `units`. The copy
    // belongs to the Pdev's heap.
    auto* out = static_cast<WCHAR*>(HeapAlloc(pdev->heap, HEAP_ZERO_MEMORY, (units + 1) * sizeof(WCHAR)));
    if (out != nullptr) std::memcpy(out, text, units * sizeof(WCHAR));
    return out;
}

// The job asks the store for the driver information once; the job's steps use what it read.
void ReadJobDriverFiles(Pdev* pdev) {
    if (pdev->driver_files_read != 0 || pdev->heap == nullptr) return;
    // Set before the query, so a failed query is not repeated and both strings stay null for the
    // job. Without a heap the flag is left alone, and a later call can still try.
    pdev->driver_files_read = 1;
    // Room for the usual paths at the first ask; a longer answer is asked for again.
    std::vector<BYTE> buffer(2048);
    DWORD needed = 0;
    if (!GetPrinterDriverW(pdev->printer, nullptr, 2, buffer.data(), static_cast<DWORD>(buffer.size()), &needed)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed < sizeof(DRIVER_INFO_2W)) return;
        buffer.assign(needed, 0);
        if (!GetPrinterDriverW(pdev->printer, nullptr, 2, buffer.data(), needed, &needed)) return;
    }
    DRIVER_INFO_2W info;
    // The pointers in the structure lead into the local buffer, so the strings have to be copied
    // out before this function returns.
    std::memcpy(&info, buffer.data(), sizeof info);
    if (info.pDataFile != nullptr && info.pDataFile[0] != 0)
        pdev->driver_data_file =
            CopyToPdevHeap(pdev, info.pDataFile, std::char_traits<char16_t>::length(info.pDataFile));
    if (info.pDriverPath != nullptr) {
        // The module's own folder ends at the last backslash of its path, whatever its name.
        size_t end = std::char_traits<char16_t>::length(info.pDriverPath);
        while (end > 0 && info.pDriverPath[end - 1] != u'\\') --end;
        // The backslash is kept: "C:\drv\x.dll" gives the seven units "C:\drv\", to which a file
        // name can be added directly. A path with no backslash leaves the folder null.
        if (end > 0) pdev->driver_folder = CopyToPdevHeap(pdev, info.pDriverPath, end);
    }
}

}  // namespace

// Null means the store gave no data file or the copy failed, so callers must test for it. The Pdev
// itself must not be null.
const WCHAR* JobDriverDataFile(Pdev* pdev) {
    ReadJobDriverFiles(pdev);
    return pdev->driver_data_file;
}

const WCHAR* JobDriverFolder(Pdev* pdev) {
    ReadJobDriverFiles(pdev);
    return pdev->driver_folder;
}

int CreateJobColorMatching(Pdev* pdev) {
    if (pdev == nullptr) return -1;
    // Matching that is already set up is kept, so a repeated call costs nothing and loses no
    // state.
    if (pdev->color_match != nullptr) return 0;
    // The outside colour-conversion library and its data are files beside the driver,
    // named by the model (colour_match checks they are plain file names).
    const WCHAR* folder = JobDriverFolder(pdev);
    std::u16string library, data;
    const bool named = settings::GetModelUiString(pdev->main_reader, kModelStringColorLibrary, &library) ==
                           settings::kModelOk &&
                       settings::GetModelUiString(pdev->main_reader, kModelStringColorData, &data) ==
                           settings::kModelOk;
    // This takes pointers into the two strings, so it has to come after both are filled, and the
    // strings must live through the call below. If either name is missing, null is passed in place
    // of the pair.
    const ColorLibraryFiles files{library.c_str(), data.c_str()};
    ColorMatchState* match = nullptr;
    const int created = CreateColorMatching(&match, &pdev->devmode, pdev->printer_data, settings::GetResourceModule(),
                                            folder, named ? &files : nullptr);
    // Stored before the result is tested, so that ReleaseJobResources can free whatever was
    // created even when the set-up failed.
    pdev->color_match = match;
    if (created != 0) {
        settings::TracePrint(u"CreateJobColorMatching: colour matching could not be set up (%d)\n", created);
        return -1;
    }
    return 0;
}

int WriteStepLabel(Pdev* pdev, int label) {
    static const char16_t* const kLabels[] = {nullptr,
                                              u"StartPage",
                                              u"EndPage of Physical",
                                              u"EndPage of Logical",
                                              u"EndJob",
                                              nullptr,
                                              u"EndJob without EndPage",
                                              u"EndJob with left Nup",
                                              u"skip backface of duplex"};
    // Numbers 0 and 5 have no text and are refused like numbers out of range. Label 4 goes out
    // with the elapsed time in front, such as "[1250ms]EndJob".
    if (label < 1 || label > 8 || kLabels[label] == nullptr) return -1;
    return WriteStreamComment(pdev, kLabels[label], 2);
}

// Writes up to three comments. The first needs only the stream; the other two depend on the data
// file path and the system version, and when either is unavailable the result of the first is
// returned as it stands.
int WriteJobLabels(Pdev* pdev) {
    // The text is empty and not null, because a null text would end the call before anything is
    // sent.
    int result = WriteStreamComment(pdev, u"", 4);
    const WCHAR* path = JobDriverDataFile(pdev);
    if (path == nullptr) return result;
    const WCHAR* slash = nullptr;
    for (const WCHAR* p = path; *p != 0; ++p)
        if (*p == u'\\') slash = p;
    OSVERSIONINFOW os{};
    os.dwOSVersionInfoSize = sizeof os;
    if (slash == nullptr || !GetVersionExW(&os)) return result;
    const uint32_t main_version = pdev->main_reader != nullptr ? pdev->main_reader->packed_version : 0;
    const uint32_t linked_version = pdev->linked_reader != nullptr ? pdev->linked_reader->packed_version : 0;
    const auto version = static_cast<unsigned long>(
        settings::GetEffectiveItemValue(&pdev->devmode, pdev->printer_data, 8205) & 0xFFFFFFFFu);
    WCHAR line[1024];
    std::u16string file(slash + 1);
    // With the name cut to 260 units, up to 127 of service pack text, seven hexadecimal numbers of
    // at most 8 digits and 12 units of punctuation, the line needs at most 455 of its 1024 units.
    if (file.size() > 260) file.resize(260);
    std::u16string service(os.szCSDVersion);
    // The numbers are hexadecimal, so a build of 19045 appears as 4a65.
    wsprintfW(line, u"[%s:%lx:%lx][%lx:%lx:%lx:%lx:%s][%lx]", file.c_str(), static_cast<unsigned long>(main_version),
              static_cast<unsigned long>(linked_version), static_cast<unsigned long>(os.dwMajorVersion),
              static_cast<unsigned long>(os.dwMinorVersion), static_cast<unsigned long>(os.dwBuildNumber),
              static_cast<unsigned long>(os.dwPlatformId), service.c_str(), version);
    result |= WriteStreamComment(pdev, line, 2);
    wsprintfW(line, u"[PF%s][DRV-x64]", u"02070403");
    result |= WriteStreamComment(pdev, line, 2);
    return result;
}

int SendJobBegin(Pdev* pdev) {
    // Fields 2 and 1 in the upper four bits; the carried low four bits stay 0.
    return device::StartJobCommand(Layer(pdev), 2, 1, 0);
}

// Item 386 decides which item holds the resolution: 14 when it is 1, otherwise 348. A stored 0 is
// replaced, so callers never get 0.
WORD GetJobResolution(Pdev* pdev) {
    const WORD value =
        GetPdevSettingWord(pdev, GetPdevSettingWord(pdev, 386) == 1 ? static_cast<DDMID>(14) : static_cast<DDMID>(348));
    return value == 0 ? 200 : value;
}

int SendJobResolution(Pdev* pdev) {
    if (pdev == nullptr) return -1;
    return device::SetSwitchFA(Layer(pdev), 1, GetJobResolution(pdev));
}

int SendPrintModeFlags(Pdev* pdev) {
    const JobOptions& o = pdev->job_options;
    // A negative value in either mode means nothing is sent, and that counts as success.
    if (o.print_mode_1 < 0 || o.print_mode_2 < 0) return 0;
    // The first switch takes the modes as bits, 1 and 4, so both on give 5. The second takes the
    // value of print_mode_1 itself, so a mode of 2 is sent as bit 1 here and as 2 there.
    int result = device::SetSwitchFF(Layer(pdev), (o.print_mode_1 ? 1 : 0) | (o.print_mode_2 ? 4 : 0), 0);
    result |= device::SetSwitchAI(Layer(pdev), static_cast<uint8_t>(o.print_mode_1));
    return result;
}

int SendSkipBackFace(Pdev* pdev) { return device::SkipBackFace(Layer(pdev)); }

// A mode outside 1 to 3 sends nothing and returns success.
int SendDuplexMode(Pdev* pdev, int mode) {
    switch (mode) {
        case 1: return device::SetSwitchFH(Layer(pdev), 0, 2);
        case 2: return device::SetSwitchFH(Layer(pdev), 1, 2);
        case 3: return device::SetSwitchFH(Layer(pdev), 1, 1);
        default: return 0;
    }
}

// Each step runs only if the ones before it returned 0, so the stream stops at the first failure.
// The ticket comes first and also rejects a null Pdev, which the later steps rely on when they
// read the job options. A form registration job sends its form name and no resolution.
int WriteJobStart(Pdev* pdev, WORD copy_index) {
    int result = WriteJobTicket(pdev, 1, copy_index);
    if (result == 0) result = WriteStreamBanner(pdev);
    if (result == 0) result = SendJobBegin(pdev);
    if (result == 0 && pdev->job_options.form_registration) result = SendFormRegistrationName(pdev);
    // An overlay on a version below the gate is left out without an error, and the job goes on.
    if (result == 0 && pdev->job_options.form_overlay && PdlVersionAtLeast(pdev, 0x01010902))
        result = SendFormOverlayName(pdev);
    if (result == 0 && !pdev->job_options.form_registration) result = SendJobResolution(pdev);
    if (result == 0) result = WriteJobLabels(pdev);
    return result;
}

int SendJobEnd(Pdev* pdev) { return device::EndJobCommand(Layer(pdev)); }

// The steps run in this order even after a failure, so the stream still gets its end. FillJobInfo
// has to come before the ticket, because in PJL mode the trailer sends the job information.
int FinishJobOutput(Pdev* pdev) {
    int result = WriteStepLabel(pdev, 4);
    result |= SendJobEnd(pdev);
    FillJobInfo(pdev);
    result |= WriteJobTicket(pdev, 0, 0);
    return result;
}

// Every release is attempted even after one has failed, and the failures are gathered into a
// single -1. The pointers are set to null as they are let go, so the Pdev holds no stale ones
// afterwards.
int ReleaseJobResources(Pdev* pdev) {
    if (pdev == nullptr) return -1;
    int result = 0;
    // The release takes the address of a typed local, so the field in the Pdev has to be cleared
    // separately.
    auto* match = static_cast<ColorMatchState*>(pdev->color_match);
    result |= FreeColorMatching(&match);
    pdev->color_match = nullptr;
    auto* cell = static_cast<ColorClassCell*>(pdev->color_class_cell);
    result |= FreeColorClassCell(&cell);
    pdev->color_class_cell = nullptr;
    result |= DestroyBandStore(&pdev->band_state, &pdev->band_store);
    if (pdev->monitor_handle != nullptr) {
        // Here 1 is the success value, unlike the neighbouring calls, where 0 is.
        if (ReleasePravikJob(pdev->monitor_handle) != 1) result = -1;
        pdev->monitor_handle = nullptr;
    }
    if (FreeRotateBuffer(static_cast<RotateBuffer*>(pdev->rotate_buffer)) != 0) result = -1;
    pdev->rotate_buffer = nullptr;
    // The output functions find their layer through the Pdev, so nothing more can be sent for this
    // job after this point.
    device::DestroyCommandLayer(Layer(pdev));
    pdev->command_layer = nullptr;
    // Both slots can hold the same binding, and the first is null when only the second gate was
    // met. Taking whichever is set unbinds it exactly once.
    void* binding = pdev->compression[0] != nullptr ? pdev->compression[0] : pdev->compression[1];
    if (binding != nullptr) (void)UnbindCompressionLib(static_cast<CompressionLibBinding*>(binding));
    pdev->compression[0] = pdev->compression[1] = nullptr;
    FreeJobHeaders(pdev);
    result |= ReleaseFaxJobState(pdev);
    DestroyJobInfoForPdev(pdev);
    std::memset(&pdev->saved_geometry, 0, sizeof pdev->saved_geometry);
    (void)DeleteStoredOutputFile(pdev);
    return result != 0 ? -1 : 0;
}

}  // namespace kelv::graphics
