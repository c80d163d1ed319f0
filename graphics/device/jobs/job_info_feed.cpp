// Job-information feed: one page record per physical page start that is sent, and the
// job-level values just before the trailer writes the block.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/fax/fax_job.h"
#include "device/jobs/job_flow.h"
#include "settings/items/item_access.h"
#include "settings/jobticket/job_info.h"

namespace kelv::graphics {
namespace {

// Fills the job-information block of a physical device in two steps: page records while pages go
// out, then the job-wide values, some of which are totals known only at the end.
// CreateJobInfoForPdev has to store the block in pdev->job_info first; without it the fill
// functions return quietly. Both fill functions read the same job options, document page state and
// layout, and flag the parts they fill in the present table, indexed by part number.
// WriteJobInfoChunk then hands out the text in pieces until DestroyJobInfoForPdev frees the block.
settings::JobInfo* Info(Pdev* pdev) { return static_cast<settings::JobInfo*>(pdev->job_info); }

void Present(settings::JobInfo* info, int key) { info->present[key] = 1; }

struct TrayRow {
    WORD tray;
    uint32_t intray;
};
// The tray of a side and its INTRAY number.
constexpr TrayRow kTrayTable[] = {
    {7, 0},   {1, 1},     {272, 1},   {3, 2},     {271, 2},   {2, 3},   {261, 3},
    {257, 4}, {262, 4},   {4, 5},     {260, 5},   {265, 201}, {266, 202}, {267, 203},
};
static_assert(sizeof kTrayTable / sizeof kTrayTable[0] == 14);
constexpr uint32_t kUnknownTray = 32768;

}  // namespace

// Different trays can share an INTRAY number, for example 1 and 272 both give 1, so the result
// cannot be turned back into a tray. A tray without a row, such as 264, gives 32768.
uint32_t MapTrayToJobInfo(WORD tray) {
    for (const TrayRow& row : kTrayTable)
        if (row.tray == tray) return row.intray;
    return kUnknownTray;
}

int CreateJobInfoForPdev(Pdev* pdev) {
    // A second call keeps the existing block, so page records already appended are not lost.
    if (pdev->job_info == nullptr) {
        settings::JobInfo* info = settings::CreateJobInfo(100, 100);
        if (info == nullptr) return -1;
        settings::SetJobInfoLineEnd(info, 0);
        pdev->job_info = info;
    }
    return 0;
}

void DestroyJobInfoForPdev(Pdev* pdev) {
    if (pdev->job_info != nullptr) settings::DestroyJobInfo(Info(pdev));
    // Clearing the pointer makes a repeated call harmless and lets CreateJobInfoForPdev build a
    // new block.
    pdev->job_info = nullptr;
}

// The buffer must have room for kJobInfoChunkBytes, because that constant is passed on as the
// limit. A missing argument or block gives -1; warnings from the writer are dropped.
int WriteJobInfoChunk(Pdev* pdev, char* buffer, uint32_t* more) {
    if (pdev == nullptr || Info(pdev) == nullptr || buffer == nullptr || more == nullptr) return -1;
    uint16_t warnings = 0;
    const size_t n = settings::WriteJobInfoBlock(Info(pdev), buffer, kJobInfoChunkBytes, more, &warnings);
    return static_cast<int>(n);
}

int FillPageRecord(Pdev* pdev, int custom_size) {
    settings::JobInfo* info = Info(pdev);
    if (info == nullptr) return 0;
    // Form registration keeps a single page record: once one exists, later pages return success
    // without adding another.
    if (pdev->job_options.form_registration && settings::GetPageRecordCount(info->pages) != 0) return 0;
    settings::JobPageRecord record{};
    const PaperBlock& paper = pdev->geometry.sheet_paper;
    // The short side is written first, so a sheet of 2970 by 2100 and one of 2100 by 2970 both
    // give "210.0X297.0". A custom size puts "*" in front.
    const int s = std::min(paper.width, paper.length), l = std::max(paper.width, paper.length);
    std::snprintf(record.paperSize, sizeof record.paperSize, custom_size ? "*%d.%dX%d.%d" : "%d.%dX%d.%d", s / 10,
                  s % 10, l / 10, l % 10);
    const DocPageState& d = pdev->doc_page;
    const JobOptions& o = pdev->job_options;
    // The blank test comes first, so a blank page gets mode 3 whatever the colour option says. The
    // option and the record number modes differently: option 2 becomes 1 and option 1 becomes 2.
    if (d.mode_source == kModeSourceBlank) {
        record.mode = 3;
    } else if (o.color_mode == 2) {
        record.mode = 1;
    } else if (o.color_mode == 1) {
        record.mode = 2;
    } else if (o.color_mode != 0) {
        record.mode = 0;
    } else {
        // With colour option 0 the page decides: only a page-mode source with colour class 2 gives
        // 1, everything else gives 2.
        record.mode = d.mode_source == kModeSourcePage && d.page_color_class == 2 ? 1 : 2;
    }
    record.colorCount = o.color_usage && record.mode == 1 && d.page_colors.active ? d.page_colors.count : 0;
    record.inputTray = MapTrayToJobInfo(d.side_tray);
    if (o.booklet) {
        record.duplex = 2;
    } else if (o.per_page_duplex) {
        // Sheet and layout values are numbered differently: sheet mode 2 and layout 2 both become
        // 1, while sheet mode 3 and layout 1 both become 2.
        record.duplex = d.sheet_duplex_mode == 2 ? 1 : d.sheet_duplex_mode == 3 ? 2 : 0;
    } else {
        const LONG layout = pdev->geometry.layout.duplex_layout;
        record.duplex = layout == 1 ? 2 : layout == 2 ? 1 : 0;
    }
    // Appending comes before marking, so a failed append does not mark parts as present.
    if (!settings::AppendPageRecord(info->pages, &record)) return -1;
    for (int part : {24, settings::kPartSize, settings::kPartMode, settings::kPartColors, settings::kPartInTray,
                     settings::kPartDuplex})
        Present(info, part);
    return 0;
}

void FillJobInfo(Pdev* pdev) {
    settings::JobInfo* info = Info(pdev);
    if (info == nullptr) return;
    const JobOptions& o = pdev->job_options;
    const DocPageState& d = pdev->doc_page;
    // The version holds one field per byte below the top one: 0x01020013 is printed as "1.2.19".
    const DWORD v = o.pdl_version;
    char version[32];
    std::snprintf(version, sizeof version, "%d.%d.%d", static_cast<int>((v >> 16) & 0xFF),
                  static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF));
    settings::SetJobInfoPdl(info, 1, version);
    // The fax members, read as the fax job options take them (items 381, 376, 1800).
    // A fax job's own state, once prepared, decides whether pages are drawn.
    const FaxJobState* fax_state = GetFaxJobState(pdev);
    const bool fax = pdev->fax_device != 0;
    const bool fax_no_draw =
        fax && (fax_state != nullptr ? fax_state->no_draw != 0 : GetPdevSettingWord(pdev, 381) == 1);
    const bool fax_cover = fax && GetPdevSettingWord(pdev, 376) == 1;
    const bool fax_delayed = fax && GetPdevSettingWord(pdev, 1800) == 1;
    // Form registration wins over fax, and a fax that draws no pages is reported as 0 like an
    // ordinary job.
    settings::SetJobInfoJobType(info, o.form_registration ? 3 : fax && !fax_no_draw ? 1 : 0);
    if (fax_delayed)
        info->storedJobType = 3;
    else
        info->storedJobType = o.destination == 1 ? 1 : o.destination == 2 ? 2 : o.destination == 3 ? 5 : 0;
    Present(info, 5);
    // At most one of the two counts carries the copies: 3 collated copies give jobCopies 3 and
    // pageCopies 1, uncollated ones the reverse. Destination 2 counts as collated.
    if (o.driver_copies) {
        info->jobCopies = info->pageCopies = 1;
    } else if (o.collate || o.destination == 2) {
        info->jobCopies = o.copies;
        info->pageCopies = 1;
    } else {
        info->jobCopies = 1;
        info->pageCopies = o.copies;
    }
    Present(info, 6);
    Present(info, 7);
    const LONG layout = pdev->geometry.layout.duplex_layout;
    info->duplexType = o.booklet || layout == 1 ? 2 : layout == 2 ? 1 : 0;
    Present(info, 8);
    info->nup = pdev->geometry.layout.nup;
    Present(info, 9);
    info->poster = o.poster ? o.poster_columns * o.poster_rows : 1;
    Present(info, 10);
    if (!o.booklet) {
        info->bookletType = 0;
        info->bookletThreshold = 1;
    } else {
        info->bookletType = o.booklet_division == 0 ? 1 : o.booklet_division == 1 ? 2 : 3;
        info->bookletThreshold = o.booklet_division == 0 ? 1 : o.sheets_per_division;
    }
    Present(info, 11);
    info->pageOrder = o.reverse_order ? 1 : 0;
    Present(info, 13);
    info->slipSheet = o.slip_sheets == 1 ? 1 : o.slip_sheets == 2 ? 2 : 0;
    Present(info, 17);
    info->tonerSave = o.toner_save ? 1 : 0;
    Present(info, 18);
    info->logicalPages = d.logical_pages;
    Present(info, 20);
    // The sheet still open at the end counts as a sheet too.
    const uint32_t sheets = d.sheets_done + (d.sides_on_sheet > 0 ? 1u : 0u);
    if (o.booklet) {
        // Four sides fit on a booklet sheet, rounded up: 10 sides in 2 copies give 2 * (13 / 4) =
        // 6 sheets.
        info->estimatedSheets = o.copies * ((d.physical_sides + 3u) / 4u);
    } else if (o.poster) {
        info->estimatedSheets = sheets * o.copies * o.poster_columns * o.poster_rows;
    } else if (o.form_registration) {
        info->estimatedSheets = 0;
    } else if (fax_cover && !fax_no_draw) {
        // The cover adds one sheet, and this branch does not multiply by the copies.
        info->estimatedSheets = sheets + 1;
    } else {
        info->estimatedSheets = sheets * o.copies;
    }
    // A cover-only fax prints its cover page alone: one page on one sheet.
    if (d.fax_cover_counted) info->logicalPages = info->estimatedSheets = 1;
    Present(info, 21);
}

}  // namespace kelv::graphics
