// Document and page state: the state machine between the engine's document and page
// calls and the job controller. Pages open lazily at the first drawing call; a failure
// while starting, sending or ending a page aborts the document, whose output is then
// discarded, never sent half.
#include <cstring>

#include "device/escapes/driver_escapes.h"
#include "device/fax/fax_job.h"
#include "device/jobs/drawing_services.h"
#include "device/jobs/job_flow.h"
#include "device/korva/command_layer.h"
#include "device/pages/page_color.h"
#include "settings/items/item_access.h"
#include "settings/model/model_capabilities.h"
#include "settings/model/model_reader.h"
#include "settings/services/module_services.h"
#include "settings/services/trace_log.h"

namespace kelv::graphics {
namespace {

// Copies at most 260 characters and then writes the terminator at the index reached, so the target
// needs room for 261. A longer name is cut, and a null source gives an empty string.
void CopyName(WCHAR* target, const WCHAR* source) {
    size_t i = 0;
    for (; source != nullptr && i < 260 && source[i] != 0; ++i) target[i] = source[i];
    target[i] = 0;
}

// Leaves aborted, store_word and the page counters alone. DocEndDoc still has to see aborted after
// AbortDocument has cleared these bits.
void ClearDocumentBits(Pdev* pdev) {
    DocPageState& d = pdev->doc_page;
    d.document_open = d.page_open = d.header_sent = d.content_begun = d.has_marks = 0;
}

}  // namespace

BOOL IsPageOpen(Pdev* pdev) { return pdev != nullptr && pdev->doc_page.page_open ? TRUE : FALSE; }

// The watermark mode is asked first: while it is set, only the two pass options decide, and a set
// annotation_pass is not looked at.
int IsOverlayPass(Pdev* pdev) {
    if (pdev == nullptr) return 0;
    if (pdev->doc_page.watermark_mode != 0)
        return pdev->job_options.watermark_pass_a || pdev->job_options.watermark_pass_b ? 1 : 0;
    return pdev->doc_page.annotation_pass != 0 ? 1 : 0;
}

// Here the annotation pass is asked first, the reverse of IsOverlayPass, so it decides when both
// are set. Of the watermark passes only pass a gives 1; pass b alone gives 0.
int OverlayKeepsClip(Pdev* pdev) {
    if (pdev == nullptr) return 0;
    if (pdev->doc_page.annotation_pass != 0) return pdev->job_options.annotation_with_booklet ? 0 : 1;
    if (pdev->doc_page.watermark_mode != 0 && (pdev->job_options.watermark_pass_a || pdev->job_options.watermark_pass_b))
        return pdev->job_options.watermark_pass_a ? 1 : 0;
    return 0;
}

int IsWatermarkScreened(Pdev* pdev) {
    if (pdev == nullptr || pdev->doc_page.watermark_mode == 0) return 0;
    if (!pdev->job_options.watermark_pass_a && !pdev->job_options.watermark_pass_b) return 0;
    return pdev->job_options.watermark_see_through != 0 ? 1 : 0;
}

// An overlay can only be drawn into a page whose header has gone out, because EnsurePageForDrawing
// starts no page during an overlay pass. Zero for both arguments ends the overlay.
int SetOverlayPassMode(Pdev* pdev, int watermark, int annotation) {
    DocPageState& d = pdev->doc_page;
    if (!d.document_open || !d.page_open || !d.header_sent) return -1;
    d.annotation_pass = annotation;
    if (watermark == 0) {
        d.watermark_mode = 0;
        return 0;
    }
    d.watermark_mode = 1;
    const JobOptions& o = pdev->job_options;
    return o.watermark_pass_a || o.watermark_pass_b || o.annotations ? 0 : -1;
}

// Rebuilds all per-document state from the current devmode. It does not stop at the first failure:
// the output stream is created even when an option is invalid, so the caller must run
// CleanupDocument after a -1.
int ResetJobState(Pdev* pdev, HANDLE printer) {
    if (pdev == nullptr) return -1;
    std::memset(&pdev->job_options, 0, sizeof pdev->job_options);
    settings::ModelCapabilities caps;
    const BOOL have_caps = settings::GetCapabilityWords(pdev->main_reader, &caps);
    int result = ReadJobOptions(pdev, &pdev->job_options, GetPdlVersion(pdev, &pdev->devmode, pdev->printer_data),
                                &pdev->devmode, pdev->printer_data, have_caps ? &caps : nullptr);
    // Has to follow ReadJobOptions, which fills the same structure.
    if (pdev->extra_data != nullptr) pdev->job_options.hold_pages = 1;
    std::memset(&pdev->geometry, 0, sizeof pdev->geometry);
    pdev->doc_page = DocPageState{};
    pdev->job_options.printer = printer;
    // Device-font aliases: mask 2048 chooses the 15-group table, else mask 4096 the
    // 7-group one.
    const bool japanese = have_caps && (caps.words[0] & 2048) != 0;
    // The 2048 bit wins when both are set: a word of 6144 selects table 1, 4096 alone selects
    // table 0, and neither bit, or no capabilities at all, selects table 1 again.
    const bool western = have_caps && (caps.words[0] & 4096) != 0;
    (void)SelectFontAliasTable(japanese ? 1 : western ? 0 : 1);
    result |= CreateOutputStreamForPdev(pdev);
    return result != 0 ? -1 : 0;
}

// Needs the stream and options that ResetJobState prepared. The command layer, colour cell and
// band store are all attempted before their results are checked together, and a failure leaves the
// clearing up to the caller.
int BeginDocument(Pdev* pdev, const WCHAR* document_name, const WCHAR* output_name) {
    if (pdev == nullptr) return -1;
    pdev->doc_page.aborted = 0;
    // Glyphs are downloaded into the printer's glyph memory, whose size the model gives;
    // a form-registration job keeps none.
    constexpr int kModelSectionGlyphMemory = 6;
    const uint32_t glyph_capacity =
        GetPdevSettingWord(pdev, 336) == 1
            ? 0
            : settings::GetModelSectionValue(pdev->main_reader, kModelSectionGlyphMemory, 4, 0);
    pdev->command_layer = device::CreateCommandLayer(
        {PdevStream(pdev), pdev->job_options.pdl_version, static_cast<uint32_t>(pdev->job_options.page_hook_mode),
         glyph_capacity});
    // Glyphs defined on one page are drawn by offset on the next, unless pages are
    // printed out of their order or more than once (poster, booklet, reverse order):
    // then each page defines its own.
    const WORD layout = GetPdevSettingWord(pdev, 321);
    // Layout 1 or 2, or a non-zero item 1312, turns the reset on; layout 0 with item 1312 at 0
    // leaves glyphs shared between pages.
    device::SetGlyphResetPerPage(static_cast<device::CommandLayer*>(pdev->command_layer),
                                 layout == 1 || layout == 2 || GetPdevSettingWord(pdev, 1312) != 0 ? 1 : 0);
    ColorClassCell* cell = nullptr;
    const int cell_result = CreateColorClassCell(&cell);
    pdev->color_class_cell = cell;
    const int band_compression =
        pdev->job_options.page_hook_mode != 0
            ? 0
            : static_cast<int>(settings::GetEffectiveItemValue(&pdev->devmode, pdev->printer_data, 330));
    const int band_result =
        CreateBandStore(&pdev->band_state, &pdev->band_store, band_compression, settings::GetResourceModule());
    if (pdev->job_options.image_rotation_check) pdev->rotate_buffer = CreateRotateBuffer();
    (void)StartJobClock(pdev);
    BindJobCompressor(pdev);
    // Set before the checks below, so after a failed start CleanupDocument still finds the
    // document open and clears its bits.
    pdev->doc_page.document_open = 1;
    pdev->doc_page.store_word = 0;
    // The names can only be stored after ResetJobState, which zeroes the whole options structure.
    CopyName(pdev->job_options.document_name, document_name);
    CopyName(pdev->job_options.output_file, output_name);
    // The job information is created last, and only when the three earlier pieces exist.
    if (pdev->command_layer == nullptr || cell_result != 0 || band_result != 0 || CreateJobInfoForPdev(pdev) != 0) {
        settings::TracePrint(u"BeginDocument: the document could not be set up\n");
        return -1;
    }
    // The output is opened only once everything else is set up, so a failed setup returns before
    // this point.
    return OpenJobOutput(pdev);
}

// Refuses bad options and layouts before BeginDocument opens the output. Each refusal cleans up
// and sets kPdevError, which makes DocStartPage fail until the next DocStartDoc clears it.
BOOL DocStartDoc(Pdev* pdev, const WCHAR* document_name, DWORD job_id) {
    settings::TraceDevmodeDump(u"<INPUT  DEVMODE>", &pdev->devmode.dm);
    pdev->flags |= kPdevSawStartDoc;
    pdev->flags &= ~kPdevError;
    // A job id of 0 keeps the one already stored.
    if (job_id != 0) pdev->job_id = job_id;
    // A continued job keeps its open document, options and counters, so the reset below must not
    // run.
    if (pdev->flags & kPdevContinuesJob) return TRUE;
    int result = ResetJobState(pdev, pdev->printer);
    if (result == 0) {
        if (StartFaxOrFormJob(pdev) != 0) {
            CleanupDocument(pdev);
            pdev->flags |= kPdevError;
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Layout values are checked before any byte is written.
        PageLayout layout{};
        if (ReadLayoutOptions(pdev, &layout) != 0) {
            CleanupDocument(pdev);
            pdev->flags |= kPdevError;
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    } else {
        settings::TracePrint(u"DrvStartDoc: item 16 (dmDuplex) or another job option is invalid\n");
        CleanupDocument(pdev);
        pdev->flags &= ~(kPdevKeptOnReset | kPdevInPage);
        pdev->flags |= kPdevError;
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    result |= BeginDocument(pdev, document_name, nullptr);
    // kPdevKeptOnReset stays clear until the first DocStartPage. That is how DocEndDoc tells a
    // document without pages from one that needs EndDocument.
    pdev->flags &= ~(kPdevKeptOnReset | kPdevInPage);
    if (result != 0) {
        CleanupDocument(pdev);
        pdev->flags |= kPdevError;
        return FALSE;
    }
    return TRUE;
}

// Only counts the page and sets flags. The page itself is opened later, by EnsurePageForDrawing,
// so a page without marks can still be recognised.
BOOL DocStartPage(Pdev* pdev) {
    settings::TraceDevmodeDump(u"<INPUT  DEVMODE>", &pdev->devmode.dm);
    if (pdev->flags & kPdevError) return FALSE;
    // A repeated start inside the same page must not raise the page number again.
    if (pdev->flags & kPdevInPage) return TRUE;
    // Each page the application starts gets its own number, 1 for the first of the
    // document; the page annotation prints it. It stops at 65535 rather than wrap to 0.
    if (pdev->doc_page.page_number != 0xFFFF) ++pdev->doc_page.page_number;
    if (!IsPageOpen(pdev)) pdev->flags |= kPdevKeptOnReset;
    ResetClipCache(pdev);
    pdev->flags |= kPdevInPage;
    // The continuation ends with the first page started, so a later DocStartDoc does a full reset.
    pdev->flags &= ~kPdevContinuesJob;
    return TRUE;
}

BOOL DocSendPage(Pdev* pdev) {
    bool flush_failed = false;
    // Pending bands belong to the page still open, so they go out before EndPage. A failure is
    // only remembered, because the page must still be ended and its flag cleared.
    if (!pdev->doc_page.aborted && pdev->doc_page.page_open) flush_failed = FlushBands(pdev, 1) != 0;
    const int ended = EndPage(pdev);
    // Cleared on failure too; otherwise the next DocStartPage would be taken for a repeat.
    pdev->flags &= ~kPdevInPage;
    return !flush_failed && ended == 0 ? TRUE : FALSE;
}

// Takes one of three ways: a requested abort, a full end once a page was started, or a plain
// close. A requested abort returns TRUE, since discarding the output is then the wanted outcome.
BOOL DocEndDoc(Pdev* pdev, FLONG flags) {
    int result = 0;
    if (flags & ED_ABORTDOC) {
        (void)AbortDocument(pdev);
        result = -1;
    } else if (pdev->flags & kPdevKeptOnReset) {
        result = EndDocument(pdev);
    } else if (pdev->doc_page.document_open) {
        // A document without a page ends without trailer work and sends nothing.
        (void)CloseJobOutput(pdev, 0);
        (void)ReleaseJobResources(pdev);
        ClearDocumentBits(pdev);
    }
    if (pdev->doc_page.aborted && !(flags & ED_ABORTDOC)) result = -1;
    CleanupDocument(pdev);
    pdev->flags &= ~(kPdevSawStartDoc | kPdevKeptOnReset | kPdevContinuesJob | kPdevInPage);
    // A job whose output was discarded is reported as failed, with the stream's error.
    if (result != 0 && !(flags & ED_ABORTDOC)) {
        // Set after CleanupDocument, so that no call made while cleaning up can replace the code.
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

// A replaced device is left untouched. Otherwise a document still open is aborted, so disabling
// the device after one drawn page sends nothing.
void DocDisable(Pdev* pdev) {
    if (pdev == nullptr || (pdev->flags & kPdevReplaced)) return;
    if (pdev->doc_page.document_open && !pdev->doc_page.aborted) (void)AbortDocument(pdev);
    CleanupDocument(pdev);
}

// To be called before each mark. The first call on a page starts it through EnsurePageStarted;
// later calls find content_begun set and only check whether a held colour page can go out.
int EnsurePageForDrawing(Pdev* pdev) {
    DocPageState& d = pdev->doc_page;
    if (d.aborted) return -1;
    if (!d.document_open) {
        pdev->flags |= kPdevError;
        return -1;
    }
    d.has_marks = 1;
    // Overlay marks go into a page already begun, so neither a page start nor a colour replay is
    // wanted here.
    if (IsOverlayPass(pdev)) return 0;
    if (!d.content_begun) {
        const int started = EnsurePageStarted(pdev);
        if (started != 0) {
            pdev->flags |= kPdevError;
            return started;
        }
        if (!d.content_begun) return -1;
    }
    // A page held until its colour was known goes out as soon as it is.
    if (ReplayDecidedColorPage(pdev) != 0) {
        pdev->flags |= kPdevError;
        return -1;
    }
    return 0;
}

// Opens up to three levels in order: the page, the physical side and the logical page. It returns
// -1 when content has already begun, so the caller tests that first.
int EnsurePageStarted(Pdev* pdev) {
    DocPageState& d = pdev->doc_page;
    if (d.aborted || pdev->command_layer == nullptr || !d.document_open || d.content_begun) return -1;
    if (!d.page_open) {
        if (BeginPage(pdev) != 0 || d.aborted) return -1;
    }
    int result = RefreshPageAfterReset(pdev);
    // In N-up the header stays sent between cells. For 4-up, page 1 begins the side and pages 2 to
    // 4 only begin a logical page on it.
    if (result == 0 && !d.header_sent) result |= BeginPhysicalPage(pdev);
    if (result == 0) result |= BeginLogicalPage(pdev);
    if (result != 0) {
        (void)AbortDocument(pdev);
        return -1;
    }
    return 0;
}

int BeginPage(Pdev* pdev) {
    DocPageState& d = pdev->doc_page;
    // Pages cannot be opened while the store is both in store mode and storing.
    if (d.aborted || !d.document_open || ((d.store_word & kStoreMode) && (d.store_word & kStoreStoring))) return -1;
    d.page_open = 1;
    int result = ReadPageGeometry(pdev);
    pdev->saved_devmode = pdev->devmode;
    result |= ResetPageGraphicsState(pdev, 0);
    int special = 0;
    if (result == 0) result |= BeginFaxOrFormOutput(pdev, &special);
    // With header_at_end the job start is left to EndDocument, which writes it before the stored
    // pages are replayed. A fax or form job that sets special does not use it.
    if (result == 0 && !special && !pdev->job_options.header_at_end) result |= WriteJobStart(pdev, 0);
    if (result == 0 && pdev->job_options.cover_mode == 2 && !pdev->job_options.hold_pages &&
        PdlVersionAtLeast(pdev, kGateEmptyPages)) {
        result |= EmitBlankPage(pdev, pdev->job_options.cover_tray);
        result |= SkipOrBlankBackFace(pdev, pdev->job_options.cover_tray, 2);
    }
    if (result != 0) {
        (void)AbortDocument(pdev);
        return -1;
    }
    return 0;
}

// Returns -1 at once for an aborted document, which is how DocSendPage reports an earlier failure.
int EndPage(Pdev* pdev) {
    if (pdev->doc_page.aborted || pdev->command_layer == nullptr) return -1;
    int result = PadAbandonedAppImage(pdev);
    result |= EndLogicalPage(pdev);
    // From here the rest of the job is held: BeginPage adds no cover sheet, and a stored job is
    // sent by EmitCopies at the document end. The options keep this until ResetJobState clears
    // them.
    if (pdev->doc_page.page_flag != 0) {
        pdev->job_options.hold_pages = 1;
        pdev->geometry = pdev->saved_geometry;
    }
    if (result != 0) {
        (void)AbortDocument(pdev);
        return -1;
    }
    return 0;
}

// Closes from the inside out: logical page, physical side, back face, then replay or end sheet,
// trailer and commit. Results are gathered in one value, so an early failure turns the final close
// into a discard.
int EndDocument(Pdev* pdev) {
    DocPageState& d = pdev->doc_page;
    if (d.aborted || !d.document_open) return -1;
    int result = PadAbandonedAppImage(pdev);
    WriteBackAppSettings(pdev);
    if (d.content_begun) {
        result |= WriteStepLabel(pdev, 6);
        result |= EndLogicalPage(pdev);
        // A page still marked as begun after its end counts as a failure.
        if (d.content_begun) result = -1;
    }
    // A side can be left partly filled: 4-up of 6 pages has two cells on its second side, which is
    // closed here.
    if (result == 0 && d.header_sent) {
        result |= WriteStepLabel(pdev, 7);
        result |= EndPhysicalPage(pdev);
        if (d.header_sent) result = -1;
    }
    // Must come before the replay, because a held job stores the blank face as its last page.
    // Three duplex pages in reverse order then come out as blank, 3, 2, 1.
    if (result == 0 && NeedsBlankBackFace(pdev, 1) == 1) result |= FinishDuplexSheet(pdev, 1);
    ++d.documents_ended;
    if (result == 0 && d.logical_pages != 0) {
        int special = 0;
        result |= EndFaxOrFormDocument(pdev, &special);
        const bool service = pdev->job_options.service_send != 0;
        if (special) {
            // Fax, form and hook jobs have written their own ends.
        } else if (d.store_word & kStoreMode) {
            if (service) result |= OpenStoredOutputFile(pdev);
            if (pdev->job_options.header_at_end) result |= WriteJobStart(pdev, 0);
            // Holding is asked before booklet, so a job with both goes through EmitCopies. A
            // stored job with neither has no way to be sent and fails.
            if (pdev->job_options.hold_pages) {
                result |= EmitCopies(pdev);
            } else if (pdev->job_options.booklet) {
                result |= EmitBooklet(pdev);
            } else {
                result = -1;
            }
            if (result == 0) result |= FinishJobOutput(pdev);
            // Tested without regard to result, so a file that was opened is also closed after a
            // failed replay.
            if (service && pdev->stored_output_file != nullptr) {
                result |= CloseStoredOutputFile(pdev);
                (void)SendStoredOutputToService(pdev);
            }
            result |= EndPageStore(pdev);
        } else {
            if (pdev->job_options.end_sheet) {
                result |= ResetPageGraphicsState(pdev, 0);
                // Only an end sheet from the tray in use needs the back face dealt with first.
                if (pdev->job_options.end_sheet_tray == d.current_tray)
                    result |= SkipOrBlankBackFace(pdev, pdev->job_options.end_sheet_tray, 2);
                result |= EmitBlankPage(pdev, pdev->job_options.end_sheet_tray);
            }
            if (result == 0) result |= FinishJobOutput(pdev);
        }
        // The one point where a job with pages is committed: 1 keeps the output, 0 discards it.
        result |= CloseJobOutput(pdev, result == 0 ? 1 : 0);
        // Committed: the document monitor follows the job from now on.
        if (result == 0) result |= LaunchMonitorJob(pdev);
    } else {
        // Nothing placed (blank pages skipped): the empty job is committed; a failed
        // step discards it.
        result |= CloseJobOutput(pdev, result == 0 ? 1 : 0);
    }
    result |= ReleaseJobResources(pdev);
    ClearDocumentBits(pdev);
    return result != 0 ? -1 : 0;
}

// Works once per document; a second call returns -1. The aborted mark outlives the cleared bits
// and makes later drawing and page calls fail until the next document resets it.
int AbortDocument(Pdev* pdev) {
    DocPageState& d = pdev->doc_page;
    if (d.aborted || !d.document_open) return -1;
    d.aborted = 1;
    (void)CloseJobOutput(pdev, 0);
    (void)ReleaseJobResources(pdev);
    ClearDocumentBits(pdev);
    return 0;
}

// Also runs after EndDocument and AbortDocument, which have already released the job resources, so
// ReleaseJobResources has to stand a second call. It leaves aborted as it is.
void CleanupDocument(Pdev* pdev) {
    pdev->job_options.printer = nullptr;
    pdev->doc_page.store_word = 0;
    if (pdev->doc_page.document_open) ClearDocumentBits(pdev);
    DestroyOutputStreamForPdev(pdev);
    (void)ReleaseJobResources(pdev);
}

}  // namespace kelv::graphics
