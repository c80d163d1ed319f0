// Job and page controller: the page geometry read when the job output begins (paper
// blocks in 0.1 mm, tray, layout), the page store under the page sequencer, the output
// stream of the document and the page-colour queries of the rendering services. Layout
// values outside their lists are refused with a trace line that names the item.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "device/jobs/drawing_services.h"
#include "device/jobs/job_flow.h"
#include "device/jobs/settings_glue.h"
#include "device/korva/command_layer.h"
#include "device/output/driver_io.h"
#include "device/output/output_stream.h"
#include "device/output/spool_file.h"
#include "device/pages/page_color.h"
#include "settings/items/item_access.h"
#include "settings/model/model_capabilities.h"
#include "settings/model/model_records.h"
#include "settings/services/module_services.h"
#include "settings/services/trace_log.h"

namespace kelv::graphics {
namespace {

// While this is non-null, OpenJobOutput writes to the sink instead of the printer, and
// CloseJobOutput clears the sink where it would cancel the spooler job. The atomic guards the
// pointer itself, not the sink's contents.
std::atomic<device::MemorySink*> g_test_sink{nullptr};

// 18432 page units make 254 tenths of a millimetre, which is one inch. Adding 9216, half the
// divisor, rounds to nearest: 108 units give 1 and 109 give 2. The product is formed in 64 bits
// because a large LONG times 254 would overflow 32, and the result is clamped to what a WORD
// holds, so negative sizes become 0.
WORD ToTenthMm(LONG page_units) {
    const int64_t v = (static_cast<int64_t>(page_units) * 254 + 9216) / 18432;
    return static_cast<WORD>(std::clamp<int64_t>(v, 0, 0xFFFF));
}

// Centres the printable area by halving what it leaves free, rounded up: width 2100 with 2015
// printable leaves 85 and gives an offset of 43. The min turns a printable size larger than the
// paper into offset 0 instead of a wrapped WORD.
void FillOffsets(PaperBlock* b) {
    b->h_offset = static_cast<WORD>((b->width - std::min(b->printable_width, b->width) + 1) / 2);
    b->v_offset = static_cast<WORD>((b->length - std::min(b->printable_length, b->length) + 1) / 2);
}

// The result is -1 in every case, so a caller can trace and fail in one return statement.
int Refuse(DDMID item, int value) {
    settings::TracePrint(u"ReadLayoutOptions: item %d has the invalid value %d\n", static_cast<int>(item), value);
    return -1;
}

}  // namespace

// Builds the block in a local and copies it out at the end, so a failed call leaves *out as it
// was. ReadPageGeometry must have restored the escape paper code and own margins before this runs,
// since both are read from the geometry.
int ReadPrintableArea(Pdev* pdev, PaperBlock* out, LONG* orientation) {
    const PaperSelection& s = pdev->document_paper;
    PaperBlock b{};
    const WORD escape_code = pdev->geometry.escape_paper_code;
    // The first non-zero source wins: the escape's paper code, then the page paper's id, then item
    // 262.
    b.paper_code = escape_code != 0 ? escape_code
                   : pdev->page_paper.paper_id != 0 ? pdev->page_paper.paper_id
                                                    : GetPdevSettingWord(pdev, 262);
    b.width = ToTenthMm(s.width);
    b.length = ToTenthMm(s.length);
    b.printable_width = ToTenthMm(s.right - s.left);
    b.printable_length = ToTenthMm(s.bottom - s.top);
    // The swap has to come before FillOffsets, otherwise the horizontal offset would be worked out
    // from the length.
    if (s.landscape) {
        std::swap(b.width, b.length);
        std::swap(b.printable_width, b.printable_length);
    }
    FillOffsets(&b);
    pdev->doc_page.non_standard_paper =
        s.paper != nullptr && GetPaperRecordPrinterCode(s.paper) == 0xFFFF ? 1 : 0;
    // The DEVMODE values 1 (portrait) and 2 (landscape) become 0 and 1, the values
    // GetOrientationCode compares against. Anything else fails the read.
    switch (pdev->devmode.dm.dmOrientation) {
        case 1: *orientation = 0; break;
        case 2: *orientation = 1; break;
        default: return -1;
    }
    // Paper code 256 is exempt here and from the job's own margins below, so it keeps the margins
    // of its selection.
    if (b.paper_code != 256 && pdev->job_options.whole_paper_printable) {
        b.h_offset = b.v_offset = 0;
        b.printable_width = b.width;
        b.printable_length = b.length;
    }
    b.left = b.h_offset;
    b.top = b.v_offset;
    // The right and bottom margins are what remains after the offset and the printable size. With
    // 85 free units the left margin is 43 and the right 42, so the parts add up to the paper
    // width. The max covers a printable size larger than the paper.
    b.right = static_cast<WORD>(std::max(0, b.width - b.printable_width - b.left));
    b.bottom = static_cast<WORD>(std::max(0, b.length - b.top - b.printable_length));
    const WORD* own = pdev->geometry.own_margins;
    // The job's own margins are in the order left, top, right, bottom. They are taken when each
    // opposite pair leaves some paper between them; the sums are ints, so two large WORDs cannot
    // wrap and pass the test. The printable size and offsets stay as computed above.
    if (b.paper_code != 256 && pdev->job_options.own_margins && own[0] + own[2] < b.width &&
        own[1] + own[3] < b.length) {
        b.left = own[0], b.top = own[1], b.right = own[2], b.bottom = own[3];
    }
    *out = b;
    return 0;
}

// Describes the output sheet, where ReadPrintableArea describes the document page. There is no
// landscape swap and no exception for code 256, and opposite margins are equal.
void ReadPaperBlock(Pdev* pdev, PaperBlock* out) {
    const PaperSelection& s = pdev->output_paper;
    PaperBlock b{};
    b.paper_code = GetPdevSettingWord(pdev, 262);
    b.width = ToTenthMm(s.width);
    b.length = ToTenthMm(s.length);
    b.printable_width = ToTenthMm(s.right - s.left);
    b.printable_length = ToTenthMm(s.bottom - s.top);
    FillOffsets(&b);
    b.duplex_capable = 1;
    // Duplex is ruled out by a paper record of kind 0; a selection without a record stays capable.
    if (s.paper != nullptr && s.paper->kind == 0) b.duplex_capable = 0;
    if (pdev->job_options.whole_paper_printable) {
        b.h_offset = b.v_offset = 0;
        b.printable_width = b.width;
        b.printable_length = b.length;
    }
    b.left = b.right = b.h_offset;
    b.top = b.bottom = b.v_offset;
    *out = b;
}

// Besides returning the tray this changes job state: it records the first page's tray and may set
// the cover flag or end cover mode. It reads the side count, the layout and the sheet paper, so
// those must be current before the call.
WORD ResolvePageTray(Pdev* pdev) {
    settings::ModelCapabilities caps;
    const bool mask16 = settings::GetCapabilityWords(pdev->main_reader, &caps) && (caps.words[0] & 16) != 0;
    const WORD source = static_cast<WORD>(pdev->devmode.dm.dmDefaultSource);
    JobOptions& o = pdev->job_options;
    WORD tray = 0;
    bool from_source = false;
    // Two orders of precedence. With the capability bit set and item 457 not 2, the DEVMODE source
    // wins unless it is 15, which hands the choice to item 265. Otherwise item 265 wins, and its
    // value 258 hands the choice back to the DEVMODE source.
    if (mask16 && (GetPdevSettingWord(pdev, 457) & 0xFF) != 2) {
        from_source = source != 15;
        tray = from_source ? source : GetPdevSettingWord(pdev, 265);
    } else {
        tray = GetPdevSettingWord(pdev, 265);
        from_source = tray == 258;
        if (from_source) tray = source;
    }
    // A tray the application chose leaves no room for a cover from another tray.
    if (from_source && o.cover_mode == 1) o.cover_mode = 0;
    DocPageState& d = pdev->doc_page;
    // No side is done yet, so this is the tray that booklets and N-up jobs keep for the whole run.
    // The cover flag set here means the cover tray cannot take duplex, which limits the cover to
    // its front.
    if (d.physical_sides == 0) {
        d.first_page_tray = tray;
        if (o.cover_mode == 1 && !IsDuplexAllowed(pdev, &pdev->geometry.sheet_paper, o.cover_tray))
            o.cover_flag = 1;
    }
    // A booklet returns before the cover test, so a cover tray never applies to it. An N-up job
    // goes on, and its cover may still replace the first page's tray.
    if (o.booklet) return d.first_page_tray;
    if (pdev->geometry.layout.nup > 1) tray = d.first_page_tray;
    if (o.cover_mode == 1) {
        // The cover sheet: its front, and its back when the cover paper takes one.
        const bool cover_side = o.duplex == 2 ? d.physical_sides == 0 || (d.physical_sides == 1 && !o.cover_flag)
                                              : d.physical_sides == 0;
        // With duplex 2 and a cover that takes both sides, sides 0 and 1 come from the cover tray.
        // At side 2 cover mode is switched off, and later calls skip this block. With the cover
        // flag set, that already happens at side 1.
        if (cover_side)
            tray = o.cover_tray;
        else
            o.cover_mode = 0;
    }
    return tray;
}

namespace {

// The feed code that items 326 and 344 give a paper: 1 or 2, 0 when they do not decide.
int FeedCodeOfItem(WORD value, WORD paper_code) {
    // Four values decide by themselves, while 1542 leaves it to the paper: code 9 gives 2 and code
    // 8 gives 1. A 0 lets DecideImageRotation ask its next source.
    switch (value) {
        case 257: case 514: return 1;
        case 771: case 1028: return 2;
        case 1542:
            switch (paper_code) {
                case 1: case 9: case 13: case 258: case 283: return 2;
                case 3: case 8: case 12: case 257: case 282: return 1;
                default: return 0;
            }
        default: return 0;
    }
}

// The feed code of a tray's listed code for the paper: 1 or 2, 0 when it decides nothing.
int FeedCodeOfListed(Pdev* pdev, WORD tray, WORD code) {
    switch (code) {
        case 1: return 1;
        case 2: return 2;
        case 3:
            // Listed code 3 needs a further choice. On tray 4 it follows the low byte of item 438,
            // where 1 gives 2 and any other value gives 1; on other trays it counts as 2.
            if (tray == 4) return (GetPdevSettingWord(pdev, 438) & 0xFF) == 1 ? 2 : 1;
            return 2;
        default: return 0;
    }
}

// Reads the tray's model record into the cache; the paper's listed code when the record
// lists more pairs than the cache keeps (-1 when it does not list the paper).
int ReadTrayFeeds(Pdev* pdev, WORD tray, WORD paper_code) {
    // The cache is marked valid before the lookup, so a tray without a record is remembered as an
    // empty list and is not looked up again for each page. The listed field tells whether a record
    // was found.
    TrayFeedCache& c = pdev->tray_feeds;
    c = TrayFeedCache{};
    c.valid = 1;
    c.main_reader = pdev->main_reader;
    c.linked_reader = pdev->linked_reader;
    c.tray = tray;
    settings::ModelRecord* record = nullptr;
    if (settings::GetModelRecord(true, pdev->main_reader, pdev->linked_reader, 5, tray, 0, &record) !=
            settings::kModelOk ||
        record == nullptr)
        return -1;
    // The owner releases the record on return, so t must not be kept beyond this method; the cache
    // takes copies of the values.
    const settings::ModelRecordPtr owned(record);
    const auto* t = static_cast<const settings::ModelTray*>(record);
    c.listed = 1;
    // The papers and codes form pairs by index. Taking the shorter length keeps the loop inside
    // both lists if they differ.
    const size_t pairs = std::min(t->papers.size(), t->codes.size());
    int found = -1;
    for (size_t i = 0; i < pairs; ++i) {
        // The first match wins, as it does in the cache search of FeedCodeOfTray. The search goes
        // on past the last cache slot, so a paper that the cache cannot hold is still found.
        if (found < 0 && t->papers[i] == paper_code) found = t->codes[i];
        if (i < kTrayFeedSlots) {
            c.papers[i] = t->papers[i];
            c.codes[i] = t->codes[i];
            c.count = static_cast<WORD>(i + 1);
        }
    }
    // An overflowing record leaves the cache incomplete, so FeedCodeOfTray reads the record again
    // on each call instead of taking a missing paper as unlisted.
    c.overflow = pairs > kTrayFeedSlots ? 1 : 0;
    return found;
}

// The feed code the model's tray record gives the paper: 1 or 2, 0 when not listed.
// The record is read once per job and again when the tray or the model changes.
int FeedCodeOfTray(Pdev* pdev, WORD tray, WORD paper_code) {
    const TrayFeedCache& c = pdev->tray_feeds;
    // The cached list belongs to one tray and one pair of model readers; a change in any of them
    // forces a new read. ReadPageGeometry clears the valid mark for a new job.
    if (!c.valid || c.overflow || c.tray != tray || c.main_reader != pdev->main_reader ||
        c.linked_reader != pdev->linked_reader) {
        const int code = ReadTrayFeeds(pdev, tray, paper_code);
        return code < 0 ? 0 : FeedCodeOfListed(pdev, tray, static_cast<WORD>(code));
    }
    for (WORD i = 0; i < c.count; ++i)
        if (c.papers[i] == paper_code) return FeedCodeOfListed(pdev, tray, c.codes[i]);
    return 0;
}

}  // namespace

// Compares the way the paper is fed with the way the layout needs it and returns 1 when they
// differ. Item 326 is asked first, then item 344, then the tray's record; if none decides, the
// image is not rotated.
int DecideImageRotation(Pdev* pdev) {
    if (pdev == nullptr || !pdev->job_options.image_rotation_check) return 0;
    const PageGeometry& g = pdev->geometry;
    // When the sheet has paper code 267, the page's own paper stands in for it in the lookups
    // below.
    const PaperBlock& paper = g.sheet_paper.paper_code == 267 ? g.page_paper : g.sheet_paper;
    int feed = FeedCodeOfItem(pdev->job_options.item_326, paper.paper_code);
    if (feed == 0) feed = FeedCodeOfItem(pdev->job_options.item_344, paper.paper_code);
    if (feed == 0) feed = FeedCodeOfTray(pdev, pdev->doc_page.current_tray, paper.paper_code);
    if (feed == 0) return 0;
    const int nup = pdev->job_options.booklet ? 2 : g.layout.nup;
    const bool landscape = g.layout.landscape != 0;
    // One page per side expects feed 1 in portrait and 2 in landscape; 2 or 8 pages per side
    // reverse this, and a booklet counts as 2. A portrait 2-up job therefore expects 2, and a
    // paper fed as 1 gives rotation 1.
    const int expected = nup == 2 || nup == 8 ? (landscape ? 1 : 2) : (landscape ? 2 : 1);
    return feed != expected ? 1 : 0;
}

// The pointer is stored without taking ownership, so the sink must outlive the job that uses it.
// Passing null sends later jobs to the printer again.
void SetJobOutputSinkForTesting(device::MemorySink* sink) { g_test_sink = sink; }

device::OutputStream* PdevStream(Pdev* pdev) {
    return pdev != nullptr ? static_cast<device::OutputStream*>(pdev->output_stream) : nullptr;
}

namespace {
// A poster is one page per side enlarged over its grid of sheets.
int ReadPosterLayout(const JobOptions& o, PageLayout* l) {
    // Runs after the N-up and scaling values are read, because it overwrites them. Both grid
    // errors name item 296, and each side of the grid may be 1 to 4 sheets.
    if (o.poster_columns < 1 || o.poster_columns > 4) return Refuse(296, o.poster_columns);
    if (o.poster_rows < 1 || o.poster_rows > 4) return Refuse(296, o.poster_rows);
    l->nup_order = 0, l->nup = 1, l->columns = 1, l->rows = 1;
    l->cell_rotated = 0, l->effective_landscape = l->landscape;
    l->poster_columns = o.poster_columns, l->poster_rows = o.poster_rows;
    l->cell_alignment = 0;
    // A grid of several sheets sets its own enlargement, so the user's scale is dropped. A 1 by 1
    // poster keeps it, and an active scale then turns off fit to page.
    if (o.poster_columns * o.poster_rows != 1) l->scaling = 0, l->scale_percent = 100;
    if (l->scaling) l->fit_to_page = 0;
    return 0;
}
}  // namespace

// Fills the layout in place, so after a refusal it is partly set and must not be used. The poster
// and booklet steps come last because they build on or replace values read earlier.
int ReadLayoutOptions(Pdev* pdev, PageLayout* l) {
    const JobOptions& o = pdev->job_options;
    *l = PageLayout{};
    const WORD rotation = GetPdevSettingWord(pdev, 437) & 0xFF;
    if (rotation > 3) return Refuse(437, rotation);
    l->rotation_180 = static_cast<BYTE>(rotation);
    // The DEVMODE counts simplex 1, vertical 2 and horizontal 3; the layout uses 0, 2 and 1. A bad
    // value is refused even for posters and booklets, since their override comes after the switch.
    switch (pdev->devmode.dm.dmDuplex) {
        case 1: l->duplex_layout = 0; break;
        case 2: l->duplex_layout = 2; break;
        case 3: l->duplex_layout = 1; break;
        default: return Refuse(16, pdev->devmode.dm.dmDuplex);
    }
    if (o.poster || o.booklet) l->duplex_layout = 0;
    switch (GetPdevSettingWord(pdev, 267)) {
        case 0: l->binding_position = 0; break;
        case 1: case 3: l->binding_position = 1; break;
        case 2: case 7: l->binding_position = 2; break;
        case 4: case 8: l->binding_position = 4; break;
        case 5: case 6: l->binding_position = 3; break;
        default: return Refuse(267, GetPdevSettingWord(pdev, 267));
    }
    if (o.poster || o.booklet) l->binding_position = 0;
    // Without a binding edge the two widths stay at the zero set by the reset above.
    if (l->binding_position != 0) {
        l->binding_front = GetPdevSettingWord(pdev, 268);
        l->binding_back = GetPdevSettingWord(pdev, 269);
    }
    const WORD shift = GetPdevSettingWord(pdev, 459) & 0xFF;
    // Unknown shift modes fall back to 0 and are not refused. The offsets are read for mode 1
    // alone, and the SHORT cast makes them signed: 0xFFF6 is -10.
    l->shift_mode = shift == 1 || shift == 2 ? shift : 0;
    if (l->shift_mode == 1) {
        l->shift_x = static_cast<SHORT>(GetPdevSettingWord(pdev, 460));
        l->shift_y = static_cast<SHORT>(GetPdevSettingWord(pdev, 461));
    }
    l->scaling = GetPdevSettingWord(pdev, 1281) != 0 ? 1 : 0;
    // With scaling off the percentage is 100, which always passes the check; with it on, 25 to 400
    // are accepted, both ends included.
    l->scale_percent = l->scaling ? GetPdevSettingWord(pdev, 263) : 100;
    if (l->scale_percent <= 24 || l->scale_percent > 400) return Refuse(263, l->scale_percent);
    l->fit_to_page = GetPdevSettingWord(pdev, 1283) != 0 ? 1 : 0;
    l->nup_order = GetPdevSettingWord(pdev, 264);
    if (l->nup_order > 6) return Refuse(264, l->nup_order);
    // 0: the model has no N-up setting, one page per side.
    l->nup = GetPdevSettingWord(pdev, 295);
    if (l->nup == 0) l->nup = 1;
    // Columns times rows equals the page count for each accepted value, for example 2 by 4 for 8.
    switch (l->nup) {
        case 1: l->columns = 1, l->rows = 1; break;
        case 2: l->columns = 1, l->rows = 2; break;
        case 4: l->columns = 2, l->rows = 2; break;
        case 8: l->columns = 2, l->rows = 4; break;
        case 16: l->columns = 4, l->rows = 4; break;
        case 32: l->columns = 4, l->rows = 8; break;
        default: return Refuse(295, l->nup);
    }
    WORD landscape = GetPdevSettingWord(pdev, 294);
    // Item 294 set to 0 defers to the DEVMODE orientation, which uses the same 1 and 2.
    if (landscape == 0) landscape = static_cast<WORD>(pdev->devmode.dm.dmOrientation);
    if (landscape != 1 && landscape != 2) return Refuse(294, landscape);
    l->landscape = landscape == 2 ? 1 : 0;
    // These are the layouts with twice as many rows as columns, whose cells lie turned on the
    // sheet. The exclusive or then gives the direction of a cell: a portrait sheet with 2 pages
    // has landscape cells, and a landscape sheet has portrait ones.
    l->cell_rotated = l->nup == 2 || l->nup == 8 || l->nup == 32 ? 1 : 0;
    l->effective_landscape = l->landscape ^ l->cell_rotated;
    const WORD alignment = GetPdevSettingWord(pdev, 382);
    l->cell_alignment = alignment >= 1 && alignment <= 4 ? alignment : 0;
    l->poster_columns = l->poster_rows = 1;
    if (o.poster && ReadPosterLayout(o, l) != 0) return -1;
    if (o.booklet) {
        const WORD binding = GetPdevSettingWord(pdev, 322);
        if (binding > 1) return Refuse(322, binding);
        l->booklet_binding = binding == 0 ? 1 : 2;
        l->nup_in_booklet = l->nup > 1 ? 1 : 0;
        l->booklet_cell = GetPdevSettingWord(pdev, 1291) != 0 ? 1 : 0;
        if (l->booklet_cell) {
            l->booklet_cell_1292 = GetPdevSettingWord(pdev, 1292) != 0 ? 1 : 0;
            l->booklet_cell_offset = GetPdevSettingWord(pdev, 324);
        }
        // A booklet with divisions needs a sheet count to divide by.
        if (o.booklet_division != 0 && o.sheets_per_division == 0)
            return Refuse(o.booklet_division == 1 ? 4364 : 323, 0);
    }
    return 0;
}

// With flag 0, a booklet or N-up job gets the code stored by the last full computation. Other jobs
// compute it on each call, as it follows the current page orientation. ReadPageGeometry passes 1
// so that a stored code exists from the start.
int GetOrientationCode(Pdev* pdev, int flag) {
    const PageLayout& l = pdev->geometry.layout;
    const LONG orientation = pdev->geometry.page_orientation;
    int code = 0;
    if (pdev->job_options.booklet) {
        if (!flag) return pdev->doc_page.orientation_code;
        // Pages grouped inside a booklet follow the cell direction, single ones the page
        // orientation. Binding 1 gives 3 for portrait and 2 for landscape; binding 2 gives 4 and
        // 1.
        const int b = l.nup_in_booklet ? l.effective_landscape : orientation;
        if (l.booklet_binding == 1) code = b == 0 ? 3 : b == 1 ? 2 : 0;
        else if (l.booklet_binding == 2) code = b == 1 ? 1 : b == 0 ? 4 : 0;
    } else if (l.nup > 1) {
        if (!flag) return pdev->doc_page.orientation_code;
        code = l.effective_landscape ? 3 : 1;
    } else if (pdev->job_options.poster && l.poster_columns == 2 && l.poster_rows == 1) {
        // Two landscape sheets one above the other; a landscape page goes on two
        // portrait sheets side by side.
        code = orientation == 0 ? 3 : orientation == 1 ? 1 : 0;
    } else {
        code = orientation == 0 ? 1 : orientation == 1 ? 3 : 0;
    }
    pdev->doc_page.orientation_code = code;
    return code;
}

BYTE GetTrayMediaCode(WORD tray) {
    // The printer's input codes follow the job-information tray numbers.
    const uint32_t code = MapTrayToJobInfo(tray);
    // A code that does not fit a byte becomes 0 instead of being cut to an unrelated low byte.
    return code > 0xFF ? 0 : static_cast<BYTE>(code);
}

// Rebuilds the geometry and resets the page counters at job start. Errors are gathered with
// bitwise or and the remaining steps still run, so the state is filled even when the result is -1.
int ReadPageGeometry(Pdev* pdev) {
    PageGeometry& g = pdev->geometry;
    int result = 0;
    // The own margins and the escape paper code are set outside this read, so they are carried
    // over the reset; ReadPrintableArea needs both just below.
    const PageGeometry kept = g;
    g = PageGeometry{};
    std::memcpy(g.own_margins, kept.own_margins, sizeof g.own_margins);
    g.escape_paper_code = kept.escape_paper_code;
    const WORD quality = static_cast<WORD>(pdev->devmode.dm.dmPrintQuality);
    // A DEVMODE quality below 1 is a named level, not a resolution. For example -4, the high
    // setting, becomes 600, while 1200 is used as it stands.
    g.resolution_x = g.resolution_y = static_cast<SHORT>(quality) < 1 ? 600 : quality;
    result |= ReadPrintableArea(pdev, &g.page_paper, &g.page_orientation);
    ReadPaperBlock(pdev, &g.sheet_paper);
    result |= ReadLayoutOptions(pdev, &g.layout);
    DocPageState& d = pdev->doc_page;
    // The counters must be zero before ResolvePageTray, which takes zero physical sides as the
    // sign to record the first page's tray.
    d.sheets_done = d.physical_sides = d.logical_pages = d.cells_used = d.sides_on_sheet = 0;
    d.first_stored = d.stored_pages = 0;
    d.overlay_page = 0;
    d.image_rotation = 0;
    d.sheet_duplex_mode = 0;
    pdev->tray_feeds.valid = 0;
    d.printed_side = 1;
    d.current_tray = ResolvePageTray(pdev);
    (void)GetOrientationCode(pdev, 1);
    result |= CreateJobColorMatching(pdev);
    // Zero sizes leave nothing to divide a page by.
    if (g.page_paper.printable_width == 0 || g.page_paper.printable_length == 0 || g.sheet_paper.width == 0 ||
        g.sheet_paper.length == 0) {
        settings::TracePrint(u"ReadPageGeometry: the page has no printable area\n");
        result = -1;
    }
    pdev->saved_geometry = g;
    return result != 0 ? -1 : 0;
}

// ---- page colour queries ------------------------------------------------------------------------

namespace {
bool AllOpen(Pdev* pdev) {
    const DocPageState& d = pdev->doc_page;
    return d.document_open && d.page_open && d.header_sent;
}
}  // namespace

// Returns 0 just while a page is open and its colour class is still 0. A null device or a closed
// page counts as decided, so the caller has nothing to test.
int IsPageColorDecided(Pdev* pdev) {
    if (pdev == nullptr) return 1;
    return AllOpen(pdev) && pdev->doc_page.page_color_class == 0 ? 0 : 1;
}

// A 0 has two meanings: the colour is already decided, or the job allows a grey tolerance.
int IsExactGreyTest(Pdev* pdev) {
    if (IsPageColorDecided(pdev)) return 0;
    return pdev->job_options.grey_tolerance ? 0 : 1;
}

// Works once per page: after the class is set, a second call returns -1 and changes nothing.
int MarkPageColor(Pdev* pdev) {
    if (pdev == nullptr || !AllOpen(pdev) || pdev->doc_page.page_color_class != 0) return -1;
    pdev->doc_page.page_color_class = 2;
    return 0;
}

// ---- page store ---------------------------------------------------------------------------------

int BeginPageStore(Pdev* pdev, WORD first_index, WORD capacity_step) {
    // The store word carries the state of the page store: 0 when closed, kStoreMode when open, and
    // kind and storing bits added while a page is written. Opening requires an open page and a
    // closed store.
    DocPageState& d = pdev->doc_page;
    if (!d.page_open || d.store_word != 0) return -1;
    if (device::OpenPageStore(PdevStream(pdev), first_index, kStoredPageRecordBytes, capacity_step) != 0) return -1;
    d.store_word = kStoreMode;
    d.first_stored = first_index;
    d.stored_pages = 0;
    return 0;
}

int BeginStoredPage(Pdev* pdev, WORD index, LONG color_class, LONG kind) {
    DocPageState& d = pdev->doc_page;
    // The kind needs at least one bit of 0x3E and none outside it: 0x02 passes, while 0, 0x01 and
    // 0x40 are refused.
    if (d.store_word != kStoreMode || (kind & ~0x3E) != 0 || (kind & 0x3E) == 0) return -1;
    d.page_color_class = color_class;
    const JobOptions& o = pdev->job_options;
    (void)InitPageColorSet(&d.page_colors, o.color_usage, std::min<WORD>(o.color_usage_capacity, 15),
                           o.color_usage_mode);
    if (device::OpenPageSpan(PdevStream(pdev), index) != 0) return -1;
    // Held pages for the page hook keep their page end as a record: the hook runs there.
    if (kind == kKindHeld && o.page_hook_mode) kind |= kStoreED;
    d.store_word = kind | kStoreMode | kStoreStoring;
    return 0;
}

namespace {
// Writing byte by byte fixes the order in the record and needs no alignment of the target.
void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

void WritePaperBlock(uint8_t* p, const PaperBlock& b) {
    // The 14 words fill bytes 0 to 27 and the duplex value bytes 28 to 31. Words 7, 8 and 13 are
    // zero, and the margins go left, right, top, bottom. ReadPaperBlockBytes uses the same
    // positions, so the two must change together.
    const WORD words[14] = {b.paper_code, b.width,  b.length, b.printable_width, b.printable_length,
                            b.h_offset,   b.v_offset, 0,      0,                 b.left,
                            b.right,      b.top,    b.bottom, 0};
    for (int i = 0; i < 14; ++i) PutLe16(p + i * 2, words[i]);
    PutLe32(p + 28, b.duplex_capable);
}

void ReadPaperBlockBytes(const uint8_t* p, PaperBlock* b) {
    auto w = [p](int i) { return static_cast<WORD>(p[i * 2] | p[i * 2 + 1] << 8); };
    *b = PaperBlock{};
    b->paper_code = w(0), b->width = w(1), b->length = w(2), b->printable_width = w(3);
    b->printable_length = w(4), b->h_offset = w(5), b->v_offset = w(6);
    b->left = w(9), b->right = w(10), b->top = w(11), b->bottom = w(12);
    // The top byte is widened to unsigned before the shift, since shifting it by 24 as an int
    // could reach the sign bit.
    b->duplex_capable = static_cast<DWORD>(p[28] | p[29] << 8 | p[30] << 16 | static_cast<uint32_t>(p[31]) << 24);
}

int EndStoredPage(Pdev* pdev, WORD index) {
    DocPageState& d = pdev->doc_page;
    if ((d.store_word & (kStoreMode | kStoreStoring)) != (kStoreMode | kStoreStoring) || d.store_word > 0x803F)
        return -1;
    // Layout: paper block at 0, orientation at 32, colour set from 36 with its slots at 48, colour
    // class at 112. The 64 bytes between 48 and 112 have room for 16 slots of 4 bytes. Zero
    // filling leaves unused bytes defined.
    uint8_t record[kStoredPageRecordBytes] = {};
    WritePaperBlock(record, pdev->geometry.page_paper);
    PutLe32(record + 32, static_cast<uint32_t>(pdev->geometry.page_orientation));
    PutLe32(record + 36, d.page_colors.active);
    PutLe16(record + 40, d.page_colors.count);
    PutLe16(record + 42, d.page_colors.capacity);
    PutLe32(record + 44, static_cast<uint32_t>(d.page_colors.mode));
    for (int i = 0; i < kPageColorSlots; ++i) PutLe32(record + 48 + i * 4, d.page_colors.colors[i]);
    PutLe32(record + 112, static_cast<uint32_t>(d.page_color_class));
    int result = device::PutStoredPageRecord(PdevStream(pdev), index, kStoredPageRecordBytes, record);
    // The span is closed even when the record could not be written, so the stream is not left
    // inside a page.
    result |= device::ClosePageSpan(PdevStream(pdev));
    // Clearing the low six bits returns the word to plain kStoreMode, the one value with which
    // EndPageStore will close an open store.
    d.store_word &= ~0x3F;
    ++d.stored_pages;
    return result != 0 ? -1 : 0;
}

// Returns 0 when no page is being stored, so FinishFormRegistration can call it without checking
// first.
int CloseStoredPage(Pdev* pdev, WORD index) {
    if (!(pdev->doc_page.store_word & kStoreStoring)) return 0;
    return EndStoredPage(pdev, index);
}

// Closing a store that is not open succeeds. A page still being stored gives -1 and must be ended
// first.
int EndPageStore(Pdev* pdev) {
    DocPageState& d = pdev->doc_page;
    if (!(d.store_word & kStoreMode)) return 0;
    if (d.store_word != kStoreMode) return -1;
    const int result = device::ClosePageStore(PdevStream(pdev));
    d.store_word = 0;
    return result;
}

// ---- output -------------------------------------------------------------------------------------

int CreateOutputStreamForPdev(Pdev* pdev) {
    // An existing stream is reused, so a repeated call neither leaks nor replaces it.
    if (pdev->output_stream == nullptr)
        pdev->output_stream = device::CreateOutputStream(settings::GetResourceModule());
    pdev->doc_page.store_word = 0;
    return pdev->output_stream != nullptr ? 0 : -1;
}

void DestroyOutputStreamForPdev(Pdev* pdev) {
    if (pdev->output_stream == nullptr) return;
    // The stored pages are released through the stream, so this comes before it is destroyed.
    // Clearing the pointer makes a second call harmless.
    device::FreeStoredPages(PdevStream(pdev));
    device::DestroyOutputStream(PdevStream(pdev));
    pdev->output_stream = nullptr;
}

int OpenJobOutput(Pdev* pdev) {
    pdev->doc_page.store_word = 0;
    (void)InitPageColorSet(&pdev->doc_page.page_colors, 0, 0, 0);
    device::OutputStream* stream = PdevStream(pdev);
    if (stream == nullptr) return -1;
    // The pointer is loaded once, so the sink that was tested is the one opened even if another
    // thread changes it meanwhile.
    if (device::MemorySink* sink = g_test_sink.load()) return device::OpenOnMemorySink(stream, sink);
    // The engine has started the spooler job on the printer handle; the bytes go there.
    return device::OpenOnSpoolerJob(stream, pdev->printer);
}

// Returns 0 when the caller reports success and the stream closes without error. A discarded job
// gives -1 even if the close itself worked.
int CloseJobOutput(Pdev* pdev, int success) {
    device::OutputStream* stream = PdevStream(pdev);
    if (stream == nullptr) return -1;
    // Asked before the close because the answer describes the stream as it was; it decides below
    // whether there is a spooler job to cancel.
    const bool attached = device::HasOutputJob(stream) != 0;
    const int closed = device::CloseOutputStream(stream);
    (void)device::ReleaseIdleSpoolFile(stream);
    if (!success || closed != 0) {
        // A discarded or failed job: the spooler job is cancelled so nothing
        // half-written prints.
        if (device::MemorySink* sink = g_test_sink.load()) {
            sink->bytes.clear();
            sink->aborted = true;
        } else if (attached) {
            (void)AbortPrinter(pdev->printer);
        }
        return -1;
    }
    return 0;
}

// ---- stored output and folders ------------------------------------------------------------------

int OpenStoredOutputFile(Pdev* pdev) {
    device::OutputStream* stream = PdevStream(pdev);
    if (stream == nullptr || pdev->stored_output_file != nullptr) return -1;
    // GPTR zeroes the memory, so an empty first unit in the failure path means no name was made
    // and there is no file to delete.
    auto* name = static_cast<char16_t*>(GlobalAlloc(GPTR, (MAX_PATH + 1) * sizeof(char16_t)));
    if (name == nullptr) return -1;
    // The copy goes beside the job: the printer still receives every byte, since the
    // outside service the copy is meant for may not take it.
    if (!device::MakeDriverTempFileName(name) || device::StartCopyFile(stream, name) != 0) {
        if (name[0] != 0) (void)DeleteFileW(reinterpret_cast<LPCWSTR>(name));
        GlobalFree(name);
        return -1;
    }
    // The device now owns the name; DeleteStoredOutputFile frees it. Until then another open is
    // refused.
    pdev->stored_output_file = name;
    return 0;
}

// Ends the copy but keeps the file and its name, so the file can still be read until
// DeleteStoredOutputFile runs.
int CloseStoredOutputFile(Pdev* pdev) {
    device::OutputStream* stream = PdevStream(pdev);
    if (stream == nullptr || pdev->stored_output_file == nullptr) return -1;
    return device::EndCopyFile(stream);
}

int DeleteStoredOutputFile(Pdev* pdev) {
    if (pdev == nullptr) return 0;
    // The replay values are reset even when there is no stored file, so this also serves as a
    // plain reset.
    pdev->replayed_sheet_paper = PaperBlock{};
    pdev->replayed_duplex_mode = 0;
    if (pdev->stored_output_file == nullptr) return 0;
    int result = 0;
    // A file still open elsewhere is left for the next clean-up to delete.
    if (!DeleteFileW(reinterpret_cast<LPCWSTR>(pdev->stored_output_file)) &&
        GetLastError() != ERROR_FILE_NOT_FOUND)
        result = device::RegisterTempFile(pdev->stored_output_file);
    GlobalFree(pdev->stored_output_file);
    pdev->stored_output_file = nullptr;
    return result;
}

namespace {

bool IsFolderSeparator(char16_t c) { return c == u'\\' || c == u'/' || c == 0xA5; }

// One folder level; an existing folder counts as made.
int CreateFolderLevel(HINSTANCE resources, const std::u16string& level) {
    // Creating first and then looking at the error needs no separate existence test, which another
    // process could outdate.
    if (CreateDirectoryW(reinterpret_cast<LPCWSTR>(level.c_str()), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        return 0;
    WCHAR text[256] = {}, caption[256] = {};
    if (resources == nullptr || LoadStringW(resources, 2, text, 256) <= 0)
        CopyWideText(text, u"The folder could not be created.", 256);
    if (resources == nullptr || LoadStringW(resources, 6, caption, 256) <= 0) CopyWideText(caption, u"Warning", 256);
    const int answer = MessageBoxW(GetActiveWindow(), text, caption, MB_OKCANCEL | MB_ICONWARNING | MB_SETFOREGROUND);
    // OK gives -1 and any other answer -2. CreateFolderPath stops on either and passes it on, so
    // the caller can tell them apart.
    return answer == IDOK ? -1 : -2;
}

}  // namespace

// Makes the levels from the outside in, because CreateDirectoryW creates just the last one. For
// C:\a\b the scan starts at index 3, makes C:\a at the next separator and the full path at the
// end. For \\s\h\x the two separators after s and h are passed over and the full path is made.
int CreateFolderPath(HINSTANCE resources, const WCHAR* path) {
    if (path == nullptr || path[0] == 0) return 0;
    const std::u16string p(path);
    size_t i = 0;
    int passing = 0;  // separators whose folders are not ours to make
    if (p.size() >= 2 && IsFolderSeparator(p[0]) && IsFolderSeparator(p[1])) {
        i = 2;
        passing = 2;  // the server and the share
    } else if (p.size() >= 2 && p[1] == u':') {
        i = p.size() >= 3 && IsFolderSeparator(p[2]) ? 3 : 2;  // the drive and its root
    }
    for (; i < p.size(); ++i) {
        if (!IsFolderSeparator(p[i])) continue;
        if (passing > 0) {
            --passing;
            continue;
        }
        // A doubled separator ends no new level, so the same folder is not created twice.
        if (IsFolderSeparator(p[i - 1])) continue;
        const int result = CreateFolderLevel(resources, p.substr(0, i));
        if (result != 0) return result;
    }
    // With a trailing separator the loop has already made the last level.
    if (IsFolderSeparator(p.back())) return 0;
    return CreateFolderLevel(resources, p);
}

}  // namespace kelv::graphics
