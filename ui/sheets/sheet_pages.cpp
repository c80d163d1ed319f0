// The list of built pages: one row per window, added with the page's own file.
#include "sheet_pages.h"

#include <array>

#include "device_pages.h"
#include "document_tab1.h"
#include "image_detail_pages.h"
#include "ui/fax/fax_cover.h"
#include "ui/fax/fax_page.h"
#include "watermark_pages.h"

namespace kelv::ui {
namespace {

// Rows: {window, procedure or nullptr, &table}.
const std::array<SheetPage, 38> kSheetPages{{
    // Document tab 1, paper and output, and the windows it opens.
    {1, PaperTabProc, &kPaperTabTable},
    {14, nullptr, &kBindingPageTable},
    {29, nullptr, &kPosterPageTable},
    {28, nullptr, &kMarginPageTable},
    {39, nullptr, &kAreaPageTable},
    {22, nullptr, &kSecuredJobTable},
    {42, nullptr, &kStoredJobTable},
    {43, nullptr, &kTimedJobTable},
    {44, nullptr, &kNumberedJobTable},
    {55, nullptr, &kPairedValueTable},
    // The fax recipient page of the fax send sheet and its dialogs.
    {kFaxPageWindow, FaxPageProcedure, FaxPageTable()},
    {kFaxOptionsWindow, nullptr, FaxOptionsTable()},
    {kFaxReducedOptionsWindow, nullptr, FaxReducedOptionsTable()},
    {kFaxNoticeWindow, nullptr, FaxNoticeTable()},
    {kFaxWaitWindow, nullptr, FaxWaitTable()},
    {kFaxCoverWindow, nullptr, FaxCoverTable()},
    {kFaxFormWindow, nullptr, FaxFormTable()},
    {kFaxSenderWindow, nullptr, FaxSenderTable()},
    // Document tabs 2 and 4 and the windows they open.
    {kImageTabWindow, ImageTabProcedure, &kImageTabTable, 505},
    {kImageTabWindow, ImageTabProcedure, &kImageTabMonoTable, 537},
    {kImageAdjustWindow, nullptr, &kImageAdjustTable},
    {kColourSampleWindow, nullptr, &kColourSampleTable},
    {kColourProfileWindow, nullptr, &kColourProfileTable},
    {kDetailTabWindow, DetailTabProcedure, &kDetailTabTable},
    {kFontDialogWindow, nullptr, &kFontDialogTable},
    {kSizeDialogWindow, nullptr, &kSizeDialogTable},
    // Document tab 3 (watermarks and forms), its dialogs, and the about dialog.
    {17, WatermarkTabProc, &kWatermarkTabTable},
    {18, nullptr, &kStampDialogTable},
    {19, nullptr, &kStampDialogTable},
    {25, nullptr, &kAnnotationDialogTable},
    {8, nullptr, &kAboutDialogTable},
    // The device sheet: its tabs and the dialogs they open.
    {kAccountingWindow, AccountingPageProcedure, &kAccountingPageTable},
    {kOptionsWindow, OptionsPageProcedure, &kOptionsPageTable},
    {kAccountingShortWindow, AccountingShortPageProcedure, &kAccountingShortPageTable},
    {kAccountDialogWindow, nullptr, &kAccountDialogTable},
    {kAddressBookWindow, nullptr, &kAddressBookTable},
    {kCustomPaperWindow, nullptr, &kCustomPaperTable},
    {kFontSubstitutionWindow, nullptr, &kFontSubstitutionTable},
}};

}  // namespace

std::span<const SheetPage> SheetPages() {
    return kSheetPages;
}

const SheetPage* FindSheetPage(uint32_t window) {
    for (const SheetPage& page : kSheetPages)
        if (page.window == window) return &page;
    return nullptr;
}

const SheetPage* FindSheetPage(uint32_t window, uint16_t template_id) {
    for (const SheetPage& page : kSheetPages)
        if (page.window == window && page.template_id == template_id) return &page;
    return FindSheetPage(window);
}

}  // namespace kelv::ui
