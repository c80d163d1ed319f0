// Page sequencer: turns the application's logical pages into the printer's sheet
// sides. It decides at each page boundary what is sent now, what is held in the page
// store, when a blank back face finishes a duplex sheet, and advances the 16-bit
// counters; a page that would wrap a counter fails the job instead.
#include "device/fax/fax_job.h"
#include "device/jobs/job_flow.h"
#include "device/korva/command_layer.h"
#include "device/pages/page_color.h"
#include "settings/model/model_capabilities.h"
#include "settings/model/model_records.h"
#include "settings/services/trace_log.h"

namespace kelv::graphics {
namespace {

// Opens, fills and closes the physical sides of a job while logical pages arrive as cells on them.
// BeginPhysicalPage finishes a sheet that no longer matches, places inserts, chooses between
// storing and sending, and writes the page start. BeginLogicalPage and EndLogicalPage bracket the
// drawing of one cell, and the last cell of a side leads to EndPhysicalPage, which closes or
// replays the stored page and counts the side. The state is shared through `doc_page`,
// `job_options` and `geometry`, so the order of updates matters: a side is counted when it ends,
// but its sheet is counted when the next page begins.
device::CommandLayer* Layer(Pdev* pdev) { return static_cast<device::CommandLayer*>(pdev->command_layer); }

bool Duplex(Pdev* pdev) { return pdev->job_options.duplex == 2; }

// Mode 0 means the colour is decided from the page's content; `color_usage` asks for the same
// treatment in the other modes.
bool ColorDetection(Pdev* pdev) { return pdev->job_options.color_mode == 0 || pdev->job_options.color_usage; }

// One more on a 16-bit counter; false (and a trace line) when it would wrap.
bool Advance(WORD* counter, const char16_t* name) {
    if (*counter == 0xFFFF) {
        settings::TracePrint(u"The %s count would pass 65535: the job is stopped\n", name);
        return false;
    }
    ++*counter;
    return true;
}

// Called once a side is complete. A blank back face passes `not_printed`, so it counts as a
// physical side but not as a printed one.
int CountPhysicalSide(Pdev* pdev, int not_printed) {
    DocPageState& d = pdev->doc_page;
    if (!Advance(&d.physical_sides, u"physical page") || !Advance(&d.sides_on_sheet, u"side")) return -1;
    if (!not_printed && !Advance(&d.printed_side, u"printed side")) return -1;
    d.cells_used = 0;
    return 0;
}

// Runs at the start of a page, for the sheet before it. In duplex the third page finds two sides
// on the sheet, counts one sheet and starts again at 0; a change closes the sheet even when it is
// half used.
int CountSheet(Pdev* pdev, int changed) {
    DocPageState& d = pdev->doc_page;
    const WORD per_sheet = Duplex(pdev) ? 2 : 1;
    if (changed || d.sides_on_sheet >= per_sheet) {
        if (!Advance(&d.sheets_done, u"sheet")) return -1;
        if (d.sides_on_sheet >= per_sheet || changed) d.sides_on_sheet = 0;
    }
    return 0;
}

int BeginHoldStore(Pdev* pdev) {
    if (pdev->doc_page.store_word & kStoreStoring) return -1;
    return BeginPageStore(pdev, pdev->doc_page.physical_sides, 80);
}

// Stored pages must have consecutive indexes: with `first_stored` 3 and two pages stored, the next
// side has to be 5. The sum is taken in 32 bits so it cannot wrap.
int StoreHeldPage(Pdev* pdev) {
    DocPageState& d = pdev->doc_page;
    if (pdev->job_options.booklet || pdev->job_options.poster ||
        static_cast<uint32_t>(d.stored_pages) + d.first_stored != d.physical_sides)
        return -1;
    // The store is opened by the first held page and shared by those that follow.
    if (!(d.store_word & kStoreMode) && BeginHoldStore(pdev) != 0) return -1;
    return BeginStoredPage(pdev, d.physical_sides, d.page_color_class, kKindHeld);
}

// With `hold_pages` the page joins the common store as a held page. Otherwise it gets a store of
// its own, which ReplayFirstStoredPage sends and closes as soon as the colour is known.
int StoreColorPage(Pdev* pdev) {
    DocPageState& d = pdev->doc_page;
    if (d.store_word & kStoreStoring) return -1;
    LONG kind = kKindColorDetect;
    if (pdev->job_options.hold_pages) {
        if (!(d.store_word & kStoreMode) && BeginPageStore(pdev, d.physical_sides, 80) != 0) return -1;
        kind = kKindHeld;
    } else if (BeginPageStore(pdev, d.physical_sides, 1) != 0) {
        return -1;
    }
    return BeginStoredPage(pdev, d.physical_sides, d.page_color_class, kind);
}

int BeginBookletStore(Pdev* pdev) {
    if (pdev->job_options.poster) return -1;
    settings::ModelCapabilities caps;
    // When the capability words cannot be read, or bit 1024 is not set, the driver takes on the
    // reversed imposition itself.
    if (!(settings::GetCapabilityWords(pdev->main_reader, &caps) && (caps.words[0] & 1024) != 0))
        pdev->job_options.reverse_imposition = 1;
    return BeginPageStore(pdev, pdev->doc_page.physical_sides, 80);
}

int StoreBookletPage(Pdev* pdev) {
    DocPageState& d = pdev->doc_page;
    if (!pdev->job_options.booklet || pdev->job_options.poster ||
        static_cast<uint32_t>(d.stored_pages) + d.first_stored != d.physical_sides)
        return -1;
    return BeginStoredPage(pdev, d.physical_sides, d.page_color_class, kKindBooklet);
}

// Replays a page held only until its colour was known, then leaves page-store mode.
int ReplayFirstStoredPage(Pdev* pdev) {
    DocPageState& d = pdev->doc_page;
    // The page is still open, so the count is still 0; anything else means that the store holds
    // more than this one page.
    if (d.stored_pages != 0) return -1;
    const WORD index = d.first_stored;
    int result = EndStoredPage(pdev, index);
    if (result == 0) result = ReplayStoredPage(pdev, index, kReplayPageStart, nullptr, -1);
    // Leaves store mode even when the replay failed, and keeps the earlier error.
    result |= EndPageStore(pdev);
    return result;
}

int EndBookletPage(Pdev* pdev) {
    DocPageState& d = pdev->doc_page;
    int result = CloseStoredPage(pdev, d.physical_sides);
    const JobOptions& o = pdev->job_options;
    // With division 2 the booklet goes out as soon as the stored range completes a division.
    // Ending the store clears its mode, so the next page opens a new one in BeginPhysicalPage.
    if (result == 0 && o.booklet_division == 2 && d.stored_pages != 0 &&
        IsBookletDivisionComplete(d.first_stored, d.first_stored + d.stored_pages - 1, o.sheets_per_division,
                                  static_cast<int>(o.cover_flag)) == 1) {
        result |= EmitBooklet(pdev);
        result |= EndPageStore(pdev);
    }
    return result;
}

// In mode 0 a page whose class is still 0 is sent as 1, like a monochrome page; modes other than
// 0, 1 and 2 give 3.
BYTE SheetColorCode(Pdev* pdev) {
    switch (pdev->job_options.color_mode) {
        case 2: return 2;
        case 1: return 1;
        case 0: return pdev->doc_page.page_color_class == 2 ? 2 : 1;
        default: return 3;
    }
}

int SendPhysicalPageSetup(Pdev* pdev) {
    DocPageState& d = pdev->doc_page;
    if (!d.page_open) return -1;
    // Only mode 0 takes its code from the page class, so the class is checked only there.
    if (pdev->job_options.color_mode == 0 && d.page_color_class != 0 && d.page_color_class != 1 &&
        d.page_color_class != 2)
        return -1;
    const BYTE color = SheetColorCode(pdev);
    d.mode_source = kModeSourcePage;
    d.side_tray = d.current_tray;
    float width = 0, length = 0;
    const BYTE paper = PaperCodeFor(pdev, pdev->geometry.sheet_paper, &width, &length);
    return PageStartOrRecord(pdev, color, GetTrayMediaCode(d.current_tray), paper, width, length,
                             d.orientation_code);
}

// Compares the code and both dimensions; a difference in other fields, such as `duplex_capable`,
// does not count as other paper.
bool SamePaper(const PaperBlock& a, const PaperBlock& b) {
    return a.paper_code == b.paper_code && a.width == b.width && a.length == b.length;
}

// dmDuplex as a sheet's duplex mode: 2 long edge, 3 short edge, anything else simplex.
LONG DuplexModeOf(Pdev* pdev) {
    const short duplex = pdev->devmode.dm.dmDuplex;
    return duplex == 2 ? 2 : duplex == 3 ? 3 : 1;
}

// Writes the page start of a blank sheet for EmitBlankPage. Unlike SendPhysicalPageSetup it takes
// the tray as a parameter, since an insert may come from a tray other than the current one.
int SendSheetSetup(Pdev* pdev, WORD tray) {
    DocPageState& d = pdev->doc_page;
    const JobOptions& o = pdev->job_options;
    PageGeometry& g = pdev->geometry;
    int result = 0;
    if (o.per_page_duplex && !o.hold_pages) {
        // Zero means that no duplex mode has been set yet, so the first sheet announces one. Later
        // sheets send a back-face skip when the paper has changed, and then take over the new
        // paper.
        if (d.sheet_duplex_mode != 0) {
            if (o.paper_follows_page && !SamePaper(g.page_paper, g.sheet_paper) && !d.non_standard_paper) {
                result |= SendSkipBackFace(pdev);
                g.sheet_paper = g.page_paper;
            }
        } else {
            d.sheet_duplex_mode = DuplexModeOf(pdev);
            result |= SendDuplexMode(pdev, static_cast<int>(d.sheet_duplex_mode));
            g.sheet_paper = g.page_paper;
        }
    }
    const BYTE color = pdev->job_options.color_mode != 0 ? 3 : 1;
    d.mode_source = PdlVersionAtLeast(pdev, kGateEmptyPages) ? kModeSourceBlank : kModeSourceJob;
    d.side_tray = tray;
    float width = 0, length = 0;
    const BYTE paper = PaperCodeFor(pdev, pdev->geometry.sheet_paper, &width, &length);
    result |= PageStartOrRecord(pdev, color, GetTrayMediaCode(tray), paper, width, length, d.orientation_code);
    return result != 0 ? -1 : 0;
}

void RestoreHookPdlVersion(Pdev* pdev) {
    DocPageState& d = pdev->doc_page;
    // A saved version of 0 means that nothing was lowered. Clearing it after the restore makes a
    // repeated call harmless.
    if (!pdev->job_options.page_hook_mode || d.hook_saved_pdl_version == 0) return;
    pdev->job_options.pdl_version = d.hook_saved_pdl_version;
    // The option and the command layer were lowered together in BeginPhysicalPage and have to come
    // back together.
    device::SetPdlVersion(Layer(pdev), d.hook_saved_pdl_version);
    d.hook_saved_pdl_version = 0;
}

int SendPageBaseTransform(Pdev* pdev) {
    AffineMatrix m{};
    // A stored page keeps the identity, placed when replayed; N-up cells inside a
    // booklet cell keep their cell's transform, in the booklet cell's device units.
    if (!(pdev->doc_page.store_word & kStoreTransforms) || pdev->geometry.layout.nup_in_booklet) {
        if (CurrentCellTransform(pdev, &m) != 0) return -1;
    } else {
        SetIdentityMatrix(&m);
    }
    return SetPageTransform(pdev, &m);
}

}  // namespace

// Answers 1 unless the model explicitly marks the option as unusable, so a missing reader or an
// unknown value does not block the option.
int IsOptionUsable(Pdev* pdev, WORD value, WORD kind) {
    if (pdev == nullptr || pdev->main_reader == nullptr) return 1;
    const settings::ItemValueView view{&value, sizeof value};
    uint16_t found = 0;
    settings::ModelRecord* record = nullptr;
    if (settings::FindOptionByValue(false, pdev->main_reader, pdev->linked_reader, kind, &view, &found, &record) !=
            settings::kModelOk ||
        record == nullptr)
        return 1;
    // Takes ownership, so the record is released on each return below.
    const settings::ModelRecordPtr owned(record);
    // Trays carry their usability in the byte the model reader keeps unread, or as a
    // flag in their spare word; a tray paper in its value byte.
    if (found == 5 || found == 6) {
        // The cast relies on the kind found: 5 and 6 are read as trays and 19 as a tray paper,
        // while other kinds count as usable.
        const auto* tray = static_cast<const settings::ModelTray*>(record);
        return tray->byte == 1 || tray->word != 0 ? 1 : 0;
    }
    if (found == 19) return static_cast<const settings::ModelTrayPaper*>(record)->value == 1 ? 1 : 0;
    return 1;
}

// The automatic tray depends on the paper, a named tray on its own usability, and the manual feed
// on both plus the loaded paper type. A media setting other than 0 must also be usable.
int IsDuplexAllowed(Pdev* pdev, const PaperBlock* paper, WORD tray) {
    if (pdev == nullptr || paper == nullptr) return 0;
    if (tray == kTrayAutomatic) {
        if (paper->duplex_capable == 0) return 0;
    } else {
        if (!IsOptionUsable(pdev, tray, kOptionKindTray)) return 0;
        // The manual feed also asks the paper and the paper type loaded there.
        if (tray == kTrayManual &&
            (paper->duplex_capable == 0 || !IsOptionUsable(pdev, GetPdevSettingWord(pdev, 388), kOptionKindTrayPaper)))
            return 0;
    }
    const WORD media = GetPdevSettingWord(pdev, 266);
    return media == 0 || IsOptionUsable(pdev, media, kOptionKindMedia) ? 1 : 0;
}

// Compares the new page with the open sheet and at once stores the new values in the shared state.
// A caller that needs the old duplex mode must save it first, as BeginPhysicalPage does.
int DetectPageChanges(Pdev* pdev, PageChanges* out) {
    *out = PageChanges{};
    DocPageState& d = pdev->doc_page;
    JobOptions& o = pdev->job_options;
    PageGeometry& g = pdev->geometry;
    if (o.tray_follows_page || o.cover_mode == 1) {
        const WORD tray = ResolvePageTray(pdev);
        if (tray != d.current_tray) {
            d.current_tray = tray;
            out->changed = 1;
        }
    }
    if (o.paper_follows_page && !SamePaper(g.page_paper, g.sheet_paper)) {
        if (!d.non_standard_paper) g.sheet_paper = g.page_paper;
        // One counted side means that this page is the second of the job, the back of the first
        // sheet; with setting 265 at 7 the job then moves to the automatic tray.
        if (o.cover_mode == 1 && Duplex(pdev) && d.physical_sides == 1 && GetPdevSettingWord(pdev, 265) == 7)
            d.current_tray = 7;
        // Only the automatic tray picks another paper by itself.
        out->paper_changed = d.current_tray == 7 ? 1 : 0;
        out->changed = 1;
    }
    if (o.per_page_duplex) {
        const LONG mode = DuplexModeOf(pdev);
        // The mode is 1, 2 or 3, so the initial 0 makes the first page report a change, and its
        // mode gets announced.
        if (mode != d.sheet_duplex_mode) {
            d.sheet_duplex_mode = mode;
            o.duplex = mode == 1 ? 1 : 2;
            out->changed = out->duplex_changed = 1;
        }
    }
    return 0;
}

// `pending` tells whether a page about to begin still waits to be stored. It is cleared once that
// page is stored, so several inserts at one place do not store it twice.
int ApplyInsertSheets(Pdev* pdev, int* pending) {
    DocPageState& d = pdev->doc_page;
    JobOptions& o = pdev->job_options;
    int result = 0;
    for (WORD& position : o.insert_positions) {
        // A position names the sheet that the insert takes: position 3 goes out when two sheets
        // are done. Zero marks an empty or used slot.
        if (position == 0 || static_cast<uint32_t>(position) != static_cast<uint32_t>(d.sheets_done) + 1) continue;
        // A page about to begin is stored first, so the insert goes out before it.
        if (ColorDetection(pdev) && *pending) {
            result |= StoreColorPage(pdev);
            *pending = 0;
        } else if (o.hold_pages && *pending) {
            result |= StoreHeldPage(pdev);
            *pending = 0;
        }
        // The insert starts from a reset command layer, so settings of the page before it do not
        // carry over.
        result |= ResetPageGraphicsState(pdev, 0);
        result |= EmitBlankPage(pdev, o.insert_tray);
        // The insert's back face is skipped where the version allows it; otherwise a second blank
        // side is sent if the cover tray and paper allow duplex.
        if (PdlVersionAtLeast(pdev, kGateBlankBackFaceFC))
            result |= SendSkipBackFace(pdev);
        else if (NeedsBlankBackFace(pdev, 2))
            result |= EmitBlankPage(pdev, o.insert_tray);
        // Emptying the slot keeps the insert from going out again when a later page of the same
        // sheet checks the list.
        position = 0;
        // EmitBlankPage leaves this flag at 0, but the page now being opened still needs it.
        d.header_sent = 1;
    }
    return result != 0 ? -1 : 0;
}

int RefreshPageAfterReset(Pdev* pdev) {
    DocPageState& d = pdev->doc_page;
    if (!d.continued) return 0;
    // The printable area cannot be changed once drawing has started, because the cell's transform
    // has already been sent.
    if (d.content_begun) return -1;
    PageGeometry& g = pdev->geometry;
    const int result = ReadPrintableArea(pdev, &g.page_paper, &g.page_orientation);
    if (d.non_standard_paper && pdev->job_options.paper_follows_page) ReadPaperBlock(pdev, &g.sheet_paper);
    return result;
}

// Sends the page as soon as its colour is known instead of waiting for its end. Returning 0
// without a replay is the normal answer when the conditions are not met.
int ReplayDecidedColorPage(Pdev* pdev) {
    DocPageState& d = pdev->doc_page;
    if (!(d.document_open && d.page_open && d.header_sent && d.content_begun)) return 0;
    // Only a page held until its colour is known, whose colour now is, and whose colours
    // are not being counted.
    if ((d.store_word & (kStoreMode | kStoreStoring)) != (kStoreMode | kStoreStoring) || (d.store_word & kStoreHeld))
        return 0;
    if (d.page_color_class == 0 || d.page_colors.count != 0) return 0;
    return ReplayFirstStoredPage(pdev);
}

int ResetPageGraphicsState(Pdev* pdev, int flag) {
    // The font state is reset on request or with a form overlay; the command layer is reset in
    // every case.
    if (flag || pdev->job_options.form_overlay) {
        device::ResetFontState(Layer(pdev));
        device::SetGlyphResetPerPage(Layer(pdev), 1);
    }
    return device::ResetCommandLayerForPage(Layer(pdev));
}

// Type 2 asks about an insert or cover sheet and looks only at the paper and the cover tray. Other
// types need a sheet with exactly one side used, and a booklet never gets a blank here.
int NeedsBlankBackFace(Pdev* pdev, int type) {
    if (!Duplex(pdev)) return 0;
    if (type == 2) return IsDuplexAllowed(pdev, &pdev->geometry.sheet_paper, pdev->job_options.cover_tray);
    const DocPageState& d = pdev->doc_page;
    if (d.sides_on_sheet != 1 || !IsDuplexAllowed(pdev, &pdev->geometry.sheet_paper, d.current_tray) ||
        pdev->job_options.booklet)
        return 0;
    if (pdev->job_options.reverse_order) return 1;
    // Type 1 with driver copies needs a real blank page only when the version has no command to
    // skip the back face.
    if (type == 1 && pdev->job_options.driver_copies) return PdlVersionAtLeast(pdev, kGateBlankBackFaceFC) ? 0 : 1;
    return 0;
}

int FinishDuplexSheet(Pdev* pdev, int flag) {
    DocPageState& d = pdev->doc_page;
    // With no side or both sides used there is nothing to finish.
    if (d.sides_on_sheet != 1) return 0;
    const bool hold = pdev->job_options.hold_pages != 0;
    int result = 0;
    // The blank back face is stored as a monochrome page of its own; the page being
    // opened keeps its colour state.
    const LONG color_class = d.page_color_class;
    const PageColorSet colors = d.page_colors;
    if (hold) {
        if (!(d.store_word & kStoreMode)) return -1;
        // The blank back face takes the next physical index, so the stored pages stay consecutive,
        // as StoreHeldPage demands.
        result |= BeginStoredPage(pdev, d.physical_sides, 1, kKindHeld);
    }
    if (flag || pdev->job_options.reverse_order) result |= EmitBlankPage(pdev, d.current_tray);
    result |= WriteStepLabel(pdev, 8);
    if (hold) result |= CloseStoredPage(pdev, d.physical_sides);
    d.page_color_class = color_class;
    d.page_colors = colors;
    // Brings the sheet to two sides, which lets the CountSheet call that follows in
    // BeginPhysicalPage close it.
    result |= CountPhysicalSide(pdev, 1);
    return result != 0 ? -1 : 0;
}

// `tray` matters only when a blank page is really sent; the skip command does not use it.
int SkipOrBlankBackFace(Pdev* pdev, WORD tray, int kind) {
    if (PdlVersionAtLeast(pdev, kGateBlankBackFaceFC)) return SendSkipBackFace(pdev);
    if (kind == 2 && NeedsBlankBackFace(pdev, 2)) return EmitBlankPage(pdev, tray);
    return 0;
}

// Sends a complete side with nothing on it: page start, identity transform, empty body and page
// end. It leaves `header_sent` at 0, so a caller in the middle of opening a page must set it
// again.
int EmitBlankPage(Pdev* pdev, WORD tray) {
    DocPageState& d = pdev->doc_page;
    d.header_sent = 1;
    int result = SendSheetSetup(pdev, tray);
    AffineMatrix identity;
    SetIdentityMatrix(&identity);
    result |= SetPageTransform(pdev, &identity);
    // Newer versions mark the page as empty with a switch; older ones get the ordinary page body
    // command.
    result |= PdlVersionAtLeast(pdev, kGateEmptyPages) ? device::SetSwitchFE(Layer(pdev), 17) : SendPageFB(pdev);
    result |= SendPageEnd(pdev);
    d.header_sent = 0;
    return result != 0 ? -1 : 0;
}

// Opens one physical side. The order is fixed: finish the old sheet, count it, place inserts,
// choose the store, adjust version and duplex mode, and write the page start last so that it lands
// in the chosen store.
int BeginPhysicalPage(Pdev* pdev) {
    DocPageState& d = pdev->doc_page;
    JobOptions& o = pdev->job_options;
    d.header_sent = 1;
    // Class 0 means that the colour is still undecided, which is the state detection starts from.
    d.page_color_class = o.color_mode == 0 ? 0 : o.color_mode;
    int result = ResetPageGraphicsState(pdev, 0);
    (void)GetOrientationCode(pdev, 0);
    // Must be read before DetectPageChanges, which overwrites the mode with that of the new page.
    const LONG previous_duplex = d.sheet_duplex_mode;
    // With per-page duplex the sheet to finish is two-sided by its own mode, whatever the
    // new page asks for: a one-sided sheet has no back face to finish.
    const bool sheet_two_sided = o.per_page_duplex ? previous_duplex >= 2 : Duplex(pdev) != 0;
    PageChanges changes{};
    result |= DetectPageChanges(pdev, &changes);
    if (changes.changed && sheet_two_sided) {
        // The open sheet is finished before a page of other paper, tray or duplex mode;
        // its back face is of the sheet's own duplex mode.
        const LONG new_mode = d.sheet_duplex_mode;
        const WORD new_duplex = o.duplex;
        // Going from mode 2 to 1 has already set `o.duplex` to 1, and NeedsBlankBackFace would
        // then see a one-sided job. The old mode is put in place for the finishing and the new one
        // restored afterwards.
        if (o.per_page_duplex) {
            d.sheet_duplex_mode = previous_duplex;
            o.duplex = 2;
        }
        result |= FinishDuplexSheet(pdev, NeedsBlankBackFace(pdev, 0));
        d.sheet_duplex_mode = new_mode;
        o.duplex = new_duplex;
        // Finishing the sheet may have sent a blank page, which clears this flag.
        d.header_sent = 1;
    }
    // The first page of a job has no earlier sheet to count.
    if (d.physical_sides >= 1) result |= CountSheet(pdev, changes.changed);
    if (result != 0) return -1;
    // Inserts: in reverse order they follow the stored page; otherwise they go out now,
    // and a page stored for them is no longer free.
    int free_page = 1;
    if (o.insert_sheets) {
        if (o.reverse_order) {
            // The page is stored now; its inserts are added by EndPhysicalPage once the page is
            // complete.
            result |= StoreHeldPage(pdev);
            free_page = 0;
        } else {
            result |= ApplyInsertSheets(pdev, &free_page);
        }
    }
    // What happens to the page: held for booklets, colour detection or replay.
    if (o.poster) {
        result |= StorePosterPage(pdev);
    } else if (o.booklet) {
        // The store is opened at the first page of a booklet, and again after EndBookletPage has
        // sent a finished division.
        if (!(d.store_word & kStoreMode)) result |= BeginBookletStore(pdev);
        result |= StoreBookletPage(pdev);
    } else if (ColorDetection(pdev) && free_page) {
        result |= StoreColorPage(pdev);
    } else if (o.hold_pages && free_page) {
        result |= StoreHeldPage(pdev);
    }
    // The hook library reads pages of version 1.9.1 at most: the page is written so and
    // the job's own version comes back when the page ends.
    if (o.page_hook_mode && o.pdl_version > kPageHookPdlCap) {
        // Zero in the saved field means that no version was saved, so this is written only when
        // the version is really lowered.
        d.hook_saved_pdl_version = o.pdl_version;
        o.pdl_version = kPageHookPdlCap;
        device::SetPdlVersion(Layer(pdev), kPageHookPdlCap);
    }
    // The old sheet's back face is skipped before the new mode is announced, and both go out ahead
    // of the page start. On the first page the previous mode is 0 and there is nothing to skip.
    if (o.per_page_duplex && !o.hold_pages && (changes.paper_changed || changes.duplex_changed)) {
        if (previous_duplex != 0) result |= SendSkipBackFace(pdev);
        if (changes.duplex_changed) result |= SendDuplexMode(pdev, static_cast<int>(d.sheet_duplex_mode));
    }
    if (result != 0) return -1;
    return SendPhysicalPageSetup(pdev);
}

// Must run once per cell, before its drawing. The flag set here makes a second call fail, and
// EndLogicalPage clears it.
int BeginLogicalPage(Pdev* pdev) {
    DocPageState& d = pdev->doc_page;
    if (d.content_begun) return -1;
    d.content_begun = 1;
    int result = WriteStepLabel(pdev, 1);
    if (pdev->job_options.form_overlay) result |= SendFormOverlayPlacement(pdev);
    result |= SendPageBaseTransform(pdev);
    result |= SendPrintModeFlags(pdev);
    if (pdev->job_options.image_rotation_check) d.image_rotation = DecideImageRotation(pdev);
    return result != 0 ? -1 : 0;
}

int EndLogicalPage(Pdev* pdev) {
    DocPageState& d = pdev->doc_page;
    if (!d.content_begun) {
        // Nothing was drawn: skipped, or printed as a blank page.
        if (pdev->job_options.skip_blank_pages) return 0;
        // Opening the page for a blank cell may set `has_marks`, so a page that had none before is
        // set back to unmarked.
        const DWORD marks = d.has_marks;
        if (EnsurePageForDrawing(pdev) != 0) return -1;
        if (!marks) d.has_marks = 0;
    }
    int result = WriteStepLabel(pdev, 3);
    d.content_begun = 0;
    d.continued = 0;
    // An overlay page takes no cell. With `page_flag` set a page still fills a cell but is not
    // counted as a logical page.
    if (!d.overlay_page) {
        if (!d.page_flag && !Advance(&d.logical_pages, u"logical page")) return -1;
        if (!Advance(&d.cells_used, u"cell")) return -1;
        // With four cells per side, the fourth one ends the side; CountPhysicalSide then sets the
        // cell count back to 0.
        if (d.cells_used >= pdev->geometry.layout.nup) result |= EndPhysicalPage(pdev);
    }
    return result != 0 ? -1 : 0;
}

// Closes the side in a fixed order: marks, body end, page end, version, inserts, store, and
// counters last. The cell's drawing must already be closed by EndLogicalPage.
int EndPhysicalPage(Pdev* pdev) {
    DocPageState& d = pdev->doc_page;
    if (d.content_begun) return -1;
    int result = 0;
    if (pdev->job_options.poster && pdev->job_options.poster_marks) result |= DrawPosterMarks(pdev);
    result |= SendPageFB(pdev);
    result |= SendPageEnd(pdev);
    result |= WriteStepLabel(pdev, 2);
    // The version comes back after the page end, so the whole page is written in the lowered one.
    RestoreHookPdlVersion(pdev);
    if (pdev->job_options.insert_sheets && pdev->job_options.reverse_order) {
        // No page is about to begin here, so the inserts must not store one.
        int no_page = 0;
        result |= ApplyInsertSheets(pdev, &no_page);
    }
    if (d.store_word & kStoreStoring) {
        const JobOptions& o = pdev->job_options;
        // `hold_pages` is tested first because StoreColorPage also stores its page as held when
        // that option is set, and such a page must be closed rather than replayed.
        if (o.hold_pages) {
            result |= CloseStoredPage(pdev, d.physical_sides);
        } else if (o.booklet) {
            result |= EndBookletPage(pdev);
        } else if (o.poster) {
            result |= EndPosterPage(pdev);
        } else if (ColorDetection(pdev)) {
            result |= ReplayFirstStoredPage(pdev);
        } else {
            // A page being stored without an option that explains it has no way to be completed,
            // so the job fails.
            return -1;
        }
    }
    if (result != 0) return -1;
    // The side is counted after the store is closed, because closing still uses `physical_sides`
    // as the index of this page.
    result |= CountPhysicalSide(pdev, 0);
    d.header_sent = 0;
    d.has_marks = 0;
    return result != 0 ? -1 : 0;
}

}  // namespace kelv::graphics
