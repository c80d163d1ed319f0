// Fax jobs: the fax options and send list of a job, the cover page (form, texts) and
// the per-recipient jobs at document end. The document's own spooler job carries the
// first recipient; every further recipient gets a job of its own, closed by its own
// result, so one failing recipient never cancels the others.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "device/fax/fax_job.h"
#include "device/jobs/settings_glue.h"
#include "device/korva/command_layer.h"
#include "device/output/driver_io.h"
#include "device/output/output_stream_internal.h"
#include "device/pages/page_hook.h"
#include "settings/services/trace_log.h"

namespace kelv::graphics {
namespace {

// Chooses how a fax document reaches the printer and writes the parts that differ from an ordinary
// print. PrepareFaxJob loads the send list and options into the FaxJobState hung on the Pdev, and
// this must come before output begins, because BeginFaxOrFormOutput and EndFaxOrFormDocument pick
// their path from it. A job for all recipients gets its cover at the beginning; a job per
// recipient holds its pages until the document ends, then replays them for one recipient after
// another. For that replay the single output stream is lent to each further job and handed back.
// The cover page likewise borrows the page geometry and puts it back.
constexpr BYTE kCustomPaper = 'Q';
// The cover form file is copied through a buffer of this size, so its length never decides how
// much memory is taken.
constexpr size_t kCopyBlock = 16384;
constexpr WORD kCoverTray = 7;

// Null sends further recipients' jobs to the spooler. Otherwise slot k takes the job of recipient
// index k + 1, as index 0 belongs to the document's own job.
std::vector<device::MemorySink>* g_recipient_sinks = nullptr;

device::CommandLayer* Layer(Pdev* pdev) { return static_cast<device::CommandLayer*>(pdev->command_layer); }

// The stream's destination while a further recipient's job borrows it.
struct SavedJob {
    // These fields decide where the stream's bytes go and whether it still accepts them.
    // BeginRecipientJob fills them and EndRecipientJob writes them back, so a field added to one
    // must be added to the other.
    HANDLE job = nullptr;
    bool own_job = false;
    device::MemorySink* sink = nullptr;
    bool (*to_job)(device::OutputStream*, const uint8_t*, uint32_t) = nullptr;
    void (*abort_job)(device::OutputStream*) = nullptr;
    // Kept per job: a further recipient's failure must not mark the document's job as failed, nor
    // the reverse.
    bool failed = false;
    int16_t mode = 0;
};

// Lends the document's stream to the job of recipient `index`, which must be 1 or more. The old
// destination goes into `saved` for EndRecipientJob.
int BeginRecipientJob(Pdev* pdev, WORD index, SavedJob* saved) {
    device::OutputStream* s = PdevStream(pdev);
    if (s == nullptr) return -1;
    // Buffered bytes still belong to the job before, so they leave while the stream points there.
    // The failed flag is saved after this, so a failure during the flush stays with that job.
    if (!s->failed) (void)device::FlushOutput(s);
    saved->job = s->job;
    saved->own_job = s->own_job;
    saved->sink = s->sink;
    saved->to_job = s->to_job;
    saved->abort_job = s->abort_job;
    saved->failed = s->failed;
    saved->mode = s->mode;
    if (g_recipient_sinks != nullptr) {
        // Grows to just the slot needed and leaves longer vectors alone, so sinks prepared
        // beforehand keep their settings. Index 2 needs size 2 and uses slot 1.
        if (g_recipient_sinks->size() < index) g_recipient_sinks->resize(index);
        return device::OpenOnMemorySink(s, &(*g_recipient_sinks)[index - 1]);
    }
    return device::OpenOwnRawJob(s, pdev->printer, pdev->job_options.document_name);
}

// Closes a further recipient's job by its own result and gives the stream back.
int EndRecipientJob(Pdev* pdev, int success, const SavedJob& saved) {
    device::OutputStream* s = PdevStream(pdev);
    int result = success ? 0 : -1;
    // The last buffered bytes may be the first to fail, so the flush has to come before the choice
    // between closing and cancelling.
    if (s->mode != device::kModeClosed && !s->failed && device::FlushOutput(s) != 0) result = -1;
    if (s->failed) result = -1;
    if (s->sink != nullptr) {
        // A cancelled job leaves no bytes in a test sink, just as the spooler would drop them.
        if (result != 0) {
            s->sink->bytes.clear();
            s->sink->aborted = true;
        }
    } else if (s->job != nullptr) {
        // AbortPrinter discards what was spooled. Closing in the ordinary way would let a partial
        // fax go out.
        if (result != 0) {
            (void)AbortPrinter(s->job);
            (void)ClosePrinter(s->job);
        } else if (!device::CloseRawPrinterJob(s->job)) {
            result = -1;
        }
    }
    s->job = saved.job;
    s->own_job = saved.own_job;
    s->sink = saved.sink;
    s->to_job = saved.to_job;
    s->abort_job = saved.abort_job;
    s->failed = saved.failed;
    s->mode = saved.mode;
    // Bytes a failed recipient left in the buffer would otherwise be written into the document's
    // own job.
    s->buffered = 0;
    return result;
}

// The cover copy of the page geometry: portrait, one cell, no layout, 600 dpi.
PageGeometry CoverGeometry(const PageGeometry& real, const PaperBlock& cover_paper) {
    // Starts from a full copy so that fields not named below keep the job's values. What is reset
    // is whatever would turn, scale, shift or tile the cover.
    PageGeometry g = real;
    g.page_orientation = 0;
    g.layout.duplex_layout = 0;
    g.layout.binding_position = 0;
    g.layout.binding_front = g.layout.binding_back = 0;
    g.layout.scaling = 0;
    g.layout.scale_percent = 100;
    g.layout.fit_to_page = 0;
    g.layout.nup = 1;
    g.layout.columns = g.layout.rows = 1;
    g.layout.nup_order = 0;
    g.layout.landscape = g.layout.cell_rotated = g.layout.effective_landscape = 0;
    g.layout.nup_in_booklet = 0;
    g.layout.rotation_180 = 0;
    g.layout.shift_mode = 0;
    g.layout.shift_x = g.layout.shift_y = 0;
    // Applies to the cover form file. EmitFaxCoverPage puts the job's own resolution back before
    // the texts are sent.
    g.resolution_x = g.resolution_y = 600;
    g.page_paper = cover_paper;
    return g;
}

// Works from the geometry the Pdev holds at the time, so EmitFaxCoverPage calls it again after
// each change of geometry.
int SendCoverTransform(Pdev* pdev) {
    AffineMatrix m{};
    if (CurrentCellTransform(pdev, &m) != 0) return -1;
    return SetPageTransform(pdev, &m);
}

// The page start carries the code in one byte. Code 9 passes as 9, while 0x100 would shrink to 0
// in the cast and so becomes 'Q', as does 0.
BYTE CoverPaperCode(WORD printer_code) {
    return printer_code == 0 || printer_code > 0xFF || printer_code == kCustomPaper ? kCustomPaper
                                                                                     : static_cast<BYTE>(printer_code);
}

}  // namespace

void SetRecipientJobSinksForTesting(std::vector<device::MemorySink>* sinks) { g_recipient_sinks = sinks; }

// Refuses bytes outside an open page, so the cover's form and texts can follow only after its page
// start. The length check keeps the cast below from cutting a size above 32 bits.
int WriteJobBytes(Pdev* pdev, const void* bytes, size_t length) {
    if (pdev == nullptr || !pdev->doc_page.page_open || length > UINT32_MAX) return -1;
    return device::WriteRawData(Layer(pdev), bytes, static_cast<uint32_t>(length));
}

// Items 374 and 375 are 258-byte text fields.
constexpr size_t kFaxTextUnits = 129;

// ---- fax options ----------------------------------------------------------------------------------

int FetchFaxJobOptions(Pdev* pdev) {
    // Can be called again at any time: the state is created once and its options are read afresh.
    // PrepareFaxJob needs both effects, first to have a state for the send list, then to settle
    // per_recipient once the list is there.
    if (pdev == nullptr) return -1;
    if (pdev->fax_data == nullptr) {
        pdev->fax_data = new (std::nothrow) FaxJobState;
        if (pdev->fax_data == nullptr) return -1;
    }
    FaxJobState* s = GetFaxJobState(pdev);
    // Other devices keep the zeroed state, which means no cover, no recipients and no job per
    // recipient.
    if (!pdev->fax_device) return 0;
    s->no_draw = GetPdevSettingWord(pdev, 381) == 1 ? 1 : 0;
    s->cover_page = GetPdevSettingWord(pdev, 376) == 1 ? 1 : 0;
    // With item 376 = 1, item 377 = 0 gives kind 1 and item 377 = 2 gives kind 2. With item 376 =
    // 0 the kind is 0 whatever item 377 says.
    s->cover_kind = s->cover_page ? (GetPdevSettingValue(pdev, 377) != 0 ? 2 : 1) : 0;
    // Has to be set before per_recipient, since FaxRecipientsServed takes the smaller of this
    // count and the list's. A count of 9 with 3 listed serves 3; with 1 listed there is a single
    // job.
    s->recipient_count = GetPdevSettingWord(pdev, 380);
    s->delayed = GetPdevSettingWord(pdev, 1800) == 1 ? 1 : 0;
    // A count above what the send list holds is served only as far as the list goes.
    s->per_recipient = GetPdevSettingWord(pdev, 379) == 0 && FaxRecipientsServed(pdev) >= 2 && s->cover_page &&
                               !s->no_draw
                           ? 1
                           : 0;
    return 0;
}

// The job's one-time send list (item 375), which the fax send sheet wrote when the user
// chose the recipients at the start of the document: a file of at most the largest block.
bool ReadOneTimeFaxList(Pdev* pdev, std::vector<BYTE>* bytes) {
    const WCHAR* text = GetPdevSettingString(pdev, 375);
    if (text == nullptr) return false;
    WCHAR name[kFaxTextUnits] = {};
    size_t n = 0;
    while (n + 1 < kFaxTextUnits && text[n] != 0) ++n;
    // n stops at 128, so reaching it means the name may have been cut by the field. Such a name is
    // refused instead of opening some other file; 127 characters is the longest accepted.
    if (n == 0 || n + 1 == kFaxTextUnits) return false;
    std::memcpy(name, text, n * sizeof(WCHAR));
    HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // The header plus 65535 recipients, the most a WORD can count: 1442 + 742 x 65535 = 48,628,412
    // bytes.
    constexpr size_t kLargestBlock = 1442 + size_t{742} * 65535;
    BYTE chunk[8192];
    DWORD got = 0;
    bool ok = true;
    while (ok && ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        bytes->insert(bytes->end(), chunk, chunk + got);
        // Tested after each chunk, so an oversized file is given up at most 8192 bytes past the
        // limit instead of being read whole.
        ok = bytes->size() <= kLargestBlock;
    }
    CloseHandle(file);
    return ok && !bytes->empty();
}

// Loads the send list by preference: the caller's block, then the one-time file, then the
// printer's stored list. Devices without fax succeed untouched.
int PrepareFaxJob(Pdev* pdev, DWORD length, const void* data) {
    if (pdev == nullptr || !pdev->fax_device) return 0;
    if (FetchFaxJobOptions(pdev) != 0) return -1;
    // Without a list handed over, the job's own one-time list comes before the printer's.
    std::vector<BYTE> one_time;
    if (data == nullptr && ReadOneTimeFaxList(pdev, &one_time)) {
        // `data` now points into one_time, which is declared outside this block so that it
        // outlives the fetch below. The size limit of the reader keeps the length well within a
        // DWORD.
        length = static_cast<DWORD>(one_time.size());
        data = one_time.data();
    }
    if (FetchJobFaxBlock(pdev, length, data) != 0) {
        settings::TracePrint(u"fax job: no send list could be read\n");
        return -1;
    }
    // The first fetch ran before the list was loaded, so its choice between one job and several
    // could not count the recipients held.
    return FetchFaxJobOptions(pdev);
}

// The block goes first because its pointer lives in the state. The state is freed even when that
// release fails, and clearing fax_data makes a second call return 0.
int ReleaseFaxJobState(Pdev* pdev) {
    FaxJobState* s = GetFaxJobState(pdev);
    if (s == nullptr) return 0;
    const int result = ReleaseFaxBlock(pdev);
    delete s;
    pdev->fax_data = nullptr;
    return result;
}

// Runs when output begins, because the covers are written at the document's end and need the sheet
// as it was at the start. The sizes go unused here; EmitFaxCoverPage derives them from the paper
// again.
void FetchFaxCoverPaper(Pdev* pdev) {
    FaxJobState* s = GetFaxJobState(pdev);
    if (s == nullptr) return;
    s->cover_paper = pdev->geometry.sheet_paper;
    float width = 0, length = 0;
    s->cover_paper_code = PaperCodeFor(pdev, s->cover_paper, &width, &length);
}

// Stops at the first item that fails, so FALSE can leave the new settings partly filled.
BOOL CopyFaxSettings(DriverDevmode* new_devmode, DriverDevmode* old_devmode, settings::PrinterData* printer_data) {
    if (new_devmode == nullptr || old_devmode == nullptr) return FALSE;
    for (const DDMID id : {374, 375}) {
        WORD type = 0;
        LONG size = 0;
        const WCHAR* text = nullptr;
        if (GetItemValue(id, old_devmode, printer_data, &type, &size, &text) != settings::kItemDone ||
            type != settings::kTypeString || text == nullptr)
            return FALSE;
        // Read within the field; a text that fills it is cut before its last unit.
        WCHAR copy[kFaxTextUnits] = {};
        // n is at most 128, which leaves the zeroed last unit of `copy` as terminator. A field of
        // 129 units without one comes out as 128 characters.
        size_t n = 0;
        while (n + 1 < kFaxTextUnits && text[n] != 0) ++n;
        std::memcpy(copy, text, n * sizeof(WCHAR));
        const WCHAR* pointer = copy;  // a text goes by its pointer
        if (SetItemValue(id, new_devmode, printer_data, settings::kTypeString, static_cast<LONG>((n + 1) * sizeof(WCHAR)),
                         &pointer) != settings::kItemDone)
            return FALSE;
    }
    for (const DDMID id : {376, 377, 379, 380, 381}) {
        WORD type = 0;
        LONG size = 0;
        uint64_t value = 0;
        if (GetItemValue(id, old_devmode, printer_data, &type, &size, &value) != settings::kItemDone ||
            SetItemValueVar(new_devmode, printer_data, id, type, value) != settings::kItemDone)
            return FALSE;
    }
    return TRUE;
}

// Fills the caller's `range`. With three recipients served, a job for all gets 0 to 2, while copy
// 1 of a job per recipient gets 1 to 1. A cover-only job gets null, so its header names nobody.
const settings::FaxRecipientRange* FaxHeaderRange(Pdev* pdev, WORD copy_index, settings::FaxRecipientRange* range) {
    const FaxJobState* s = GetFaxJobState(pdev);
    if (s == nullptr || !pdev->fax_device || s->no_draw || s->block == nullptr || range == nullptr) return nullptr;
    const WORD served = FaxRecipientsServed(pdev);
    // Without this, served - 1 would wrap to 65535 in the cast below.
    if (served == 0) return nullptr;
    range->block = s->block;
    range->blockLength = s->block_length;
    if (s->per_recipient) {
        if (copy_index >= served) return nullptr;
        range->first = range->last = copy_index;
    } else {
        range->first = 0;
        range->last = static_cast<uint16_t>(served - 1);
    }
    return range;
}

// ---- the cover page ---------------------------------------------------------------------------------

int EmbedCoverForm(Pdev* pdev) {
    const int size = EstimateCoverFormRecordSize(pdev);
    // No form name is set, which is no failure: the cover goes on without a form.
    if (size == 0) return 0;
    if (size < 0) return -1;
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[static_cast<size_t>(size)]());
    if (buffer == nullptr) return -1;
    const int n = BuildCoverFormRecord(pdev, buffer.get(), static_cast<size_t>(size));
    if (n <= 0) return n;
    return WriteJobBytes(pdev, buffer.get(), static_cast<size_t>(n));
}

// ReadCoverFormFile closes the handle when it answers 0 or -1, so the loop has to run until one of
// these comes. CloseHandle is needed just where no read has taken place.
int CopyCoverFormFile(Pdev* pdev) {
    HANDLE file = OpenCoverFormFile(pdev);
    if (file == INVALID_HANDLE_VALUE) return -1;
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[kCopyBlock]);
    if (buffer == nullptr) {
        CloseHandle(file);
        return -1;
    }
    int result = 0;
    for (;;) {
        const int n = ReadCoverFormFile(file, kCopyBlock, buffer.get());
        // The handle is already closed here. An earlier write failure is reported in preference to
        // the read failure.
        if (n < 0) return result != 0 ? result : -1;
        if (n == 0) break;
        // After a failed write the rest is read but not written.
        if (result == 0) result = WriteJobBytes(pdev, buffer.get(), static_cast<size_t>(n));
    }
    return result;
}

// Sizes the buffer by the estimate and sends the count really built, which is smaller when the
// cover has empty texts.
int EmitCoverPageRecords(Pdev* pdev, const BYTE* cover_record) {
    settings::CoverSheetSettings cover;
    settings::FaxLinePrefixInfo prefix;
    PaperBlock paper{};
    if (ReadCoverSheetSettings(pdev, &cover) != 0 || FillFaxLinePrefixInfo(pdev, &prefix) != 0 ||
        GetFaxCoverPaperBlock(pdev, &paper, nullptr, nullptr) != 0)
        return -1;
    const int size = EstimateCoverRecordsSize(cover_record, &cover, &prefix, pdev);
    if (size <= 0) return -1;
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[static_cast<size_t>(size)]());
    if (buffer == nullptr) return -1;
    const int n = BuildCoverRecords(cover_record, &cover, &prefix, pdev, &paper, buffer.get(),
                                    static_cast<size_t>(size));
    if (n < 0) return -1;
    return WriteJobBytes(pdev, buffer.get(), static_cast<size_t>(n));
}

// Writes one whole page: page start, form, texts, page end. Failures are gathered by OR into
// `result`, and the later blocks are skipped once it is nonzero, but the geometry and page flags
// are reset on both outcomes.
int EmitFaxCoverPage(Pdev* pdev, const BYTE* cover_record) {
    FaxJobState* s = GetFaxJobState(pdev);
    if (s == nullptr || cover_record == nullptr) return -1;
    DocPageState& d = pdev->doc_page;
    PaperBlock model_paper{};
    WORD model_code = 0;
    if (GetFaxCoverPaperBlock(pdev, &model_paper, &model_code, nullptr) != 0) {
        settings::TracePrint(u"fax cover: the model has no cover paper\n");
        return -1;
    }
    // The cover changes the Pdev's geometry in place. This copy is put back before returning,
    // since the document's pages may follow in the same job.
    const PageGeometry real = pdev->geometry;
    const PageGeometry cover = CoverGeometry(real, model_paper);
    d.header_sent = 1;
    PaperBlock sheet = real.sheet_paper;
    BYTE paper_code = 0;
    float width = 0, length = 0;
    // A stored form and a cover-only job use the model's cover paper, jobs per recipient the sheet
    // saved at the start, and a job for all the current sheet. Paper sizes are in 0.1 mm and the
    // page start takes millimetres: 2100 becomes 210.
    if (s->no_draw || s->cover_kind == 2) {
        sheet = model_paper;
        paper_code = CoverPaperCode(model_code);
        width = sheet.width / 10.0f;
        length = sheet.length / 10.0f;
    } else if (s->per_recipient) {
        sheet = s->cover_paper;
        paper_code = static_cast<BYTE>(s->cover_paper_code);
        width = sheet.width / 10.0f;
        length = sheet.length / 10.0f;
    } else {
        paper_code = PaperCodeFor(pdev, sheet, &width, &length);
    }
    pdev->geometry.sheet_paper = sheet;
    d.mode_source = kModeSourcePage;
    d.page_color_class = 1;
    d.side_tray = kCoverTray;
    int result = PageStartOrRecord(pdev, 1, 0, paper_code, width, length, 1);
    result |= SendPrintModeFlags(pdev);
    d.content_begun = 1;
    result |= WriteStepLabel(pdev, 1);
    if (result == 0 && s->cover_kind == 2) result |= EmbedCoverForm(pdev);
    if (result == 0) {
        // The cover geometry was copied before the sheet was chosen and would bring the document's
        // sheet back, so the chosen sheet is carried across.
        const PaperBlock sheet_now = pdev->geometry.sheet_paper;
        pdev->geometry = cover;
        pdev->geometry.sheet_paper = sheet_now;
        result |= SendCoverTransform(pdev);
        if (result == 0 && s->cover_kind == 1) result |= CopyCoverFormFile(pdev);
    }
    if (result == 0) {
        // The form file was placed at 600 dpi; the texts are scaled to the job's resolution, so
        // the transform has to be sent again.
        pdev->geometry.resolution_x = real.resolution_x;
        pdev->geometry.resolution_y = real.resolution_y;
        result |= SendCoverTransform(pdev);
        if (result == 0) result |= EmitCoverPageRecords(pdev, cover_record);
    }
    if (result == 0) {
        result |= WriteStepLabel(pdev, 3);
        d.content_begun = 0;
        result |= SendPageFB(pdev);
        result |= SendPageEnd(pdev);
        result |= WriteStepLabel(pdev, 2);
    }
    // Done on failure too, because the caller may go on with the next recipient's job from this
    // geometry.
    pdev->geometry = real;
    d.content_begun = 0;
    d.header_sent = 0;
    if (result != 0) {
        // The caller fails the job the page belongs to.
        settings::TracePrint(u"fax cover: the cover page failed\n");
        return -1;
    }
    return 0;
}

// ---- the job flows ------------------------------------------------------------------------------------

int EmitFaxPerRecipient(Pdev* pdev) {
    // Replays the held pages once per recipient, each time with a new header and cover. Further
    // recipients' failures are traced and do not change the answer, which is recipient 0's result.
    FaxJobState* s = GetFaxJobState(pdev);
    if (s == nullptr) return -1;
    std::unique_ptr<BYTE[]> record(new (std::nothrow) BYTE[settings::kCoverRecipientBytes]());
    if (record == nullptr) return -1;
    const WORD served = FaxRecipientsServed(pdev);
    const uint32_t cache = device::EnableStateCache(Layer(pdev), 0);
    int own = 0;
    // The document's own job (recipient 0) keeps its monitor registration for the
    // launch at the document's end; each further recipient's is launched with its job.
    void* own_monitor = nullptr;
    bool set_aside = false;
    for (WORD i = 0; i < served; ++i) {
        SavedJob saved;
        int result = 0;
        // Happens once, before the first further recipient: the next WriteJobStart would otherwise
        // meet the handle of the document's own job.
        if (i > 0 && !set_aside) {
            own_monitor = pdev->monitor_handle;
            pdev->monitor_handle = nullptr;
            set_aside = true;
        }
        if (i > 0 && BeginRecipientJob(pdev, i, &saved) != 0) {
            settings::TracePrint(u"fax job: no job could be opened for recipient %u\n", i + 1);
            continue;
        }
        // The record holds one recipient at a time and is filled again on each turn. From here on,
        // the first failure skips the remaining steps of this recipient.
        if (s->cover_page && GetFaxRecipient(pdev, i, record.get()) != 0) result = -1;
        if (result == 0) result = WriteJobStart(pdev, i);
        if (result == 0 && s->cover_page) result = EmitFaxCoverPage(pdev, record.get());
        if (result == 0) result = EmitCopies(pdev);
        if (result == 0) result = FinishJobOutput(pdev);
        (void)ResetPageGraphicsState(pdev, 1);
        if (i == 0) {
            // The document's own job: the document's end closes it by this result.
            own = result;
        } else if (EndRecipientJob(pdev, result == 0 ? 1 : 0, saved) != 0) {
            settings::TracePrint(u"fax job: the job of recipient %u failed and was cancelled\n", i + 1);
            // A cancelled job must not be launched, so its registration is dropped and the handle
            // cleared for the next recipient.
            if (pdev->monitor_handle != nullptr) (void)ReleasePravikJob(pdev->monitor_handle);
            pdev->monitor_handle = nullptr;
        } else if (LaunchMonitorJob(pdev) != 0) {
            settings::TracePrint(u"fax job: the document monitor did not take recipient %u\n", i + 1);
        }
        // A cancelled document ends the loop for everybody, unlike a failure of one recipient's
        // job.
        if (pdev->doc_page.aborted) break;
    }
    if (set_aside) {
        // A handle still held here belongs to a further recipient. It is released before the
        // document's own handle returns to its place.
        if (pdev->monitor_handle != nullptr) (void)ReleasePravikJob(pdev->monitor_handle);
        pdev->monitor_handle = own_monitor;
    }
    (void)device::EnableStateCache(Layer(pdev), cache);
    return own != 0 ? -1 : 0;
}

int StartFaxOrFormJob(Pdev* pdev) {
    // Checked before any output, so a bad form name refuses the document while nothing has been
    // sent.
    if (pdev->job_options.form_registration && !pdev->job_options.skip_form_file && CheckFormFilePath(pdev) != 0)
        return -1;
    if (!pdev->fax_device) return 0;
    const FaxJobState* s = GetFaxJobState(pdev);
    // A send list handed over before the document is kept; else the printer's own.
    if (s != nullptr && s->block != nullptr) return FetchFaxJobOptions(pdev);
    return PrepareFaxJob(pdev, 0, nullptr);
}

// Decides what replaces the ordinary job start. Form registrations and jobs per recipient write
// nothing yet and hold their pages; a job for all with a cover gets its header and cover now,
// ahead of the first page.
int BeginFaxOrFormOutput(Pdev* pdev, int* handled) {
    *handled = 0;
    if (pdev->job_options.form_registration) {
        pdev->job_options.hold_pages = 1;
        *handled = 1;
        return 0;
    }
    FaxJobState* s = GetFaxJobState(pdev);
    if (!pdev->fax_device || s == nullptr) return 0;
    if (s->per_recipient) {
        FetchFaxCoverPaper(pdev);
        pdev->job_options.hold_pages = 1;
        *handled = 1;
        return 0;
    }
    // Pages of a cover-only job are held and never sent.
    if (s->no_draw) pdev->job_options.hold_pages = 1;
    // With *handled still 0 the ordinary job start is written instead.
    if (!s->cover_page || pdev->job_options.header_at_end) return 0;
    *handled = 1;
    int result = WriteJobStart(pdev, 0);
    std::unique_ptr<BYTE[]> record(new (std::nothrow) BYTE[settings::kCoverRecipientBytes]());
    // The cover of a job for all is made from recipient 0's record. The null test stands before
    // the call that would write into the buffer.
    if (result == 0 && (record == nullptr || GetFaxRecipient(pdev, 0, record.get()) != 0)) result = -1;
    if (result == 0) result = EmitFaxCoverPage(pdev, record.get());
    if (result == 0 && s->no_draw) pdev->doc_page.fax_cover_counted = 1;
    return result;
}

// The order of the tests decides: a form registration wins over the page hook, and both win over
// fax. EndPageStore runs in each handled branch, even after a failure, so the held pages are let
// go.
int EndFaxOrFormDocument(Pdev* pdev, int* handled) {
    *handled = 0;
    if (pdev->job_options.page_hook_mode && !pdev->job_options.form_registration) {
        *handled = 1;
        int result = EmitHookedPages(pdev);
        result |= EndPageStore(pdev);
        return result;
    }
    if (pdev->job_options.form_registration) {
        *handled = 1;
        int result = FinishFormRegistration(pdev);
        result |= EndPageStore(pdev);
        return result;
    }
    FaxJobState* s = GetFaxJobState(pdev);
    if (!pdev->fax_device || s == nullptr) return 0;
    if (s->per_recipient) {
        *handled = 1;
        int result = EmitFaxPerRecipient(pdev);
        result |= EndPageStore(pdev);
        return result;
    }
    if (s->no_draw) {
        *handled = 1;
        // The cover went out when output began, so the job is just finished and the held pages are
        // dropped unsent.
        int result = FinishJobOutput(pdev);
        result |= EndPageStore(pdev);
        return result;
    }
    return 0;
}

}  // namespace kelv::graphics
