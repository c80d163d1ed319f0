// The list of built pages: one row per window, added with the page's own file.
#include "sheet_pages.h"

#include <array>

#include "image_detail_pages.h"

namespace kelv::ui {
namespace {

// Rows: {window, procedure or nullptr, &table}.
constexpr std::array<SheetPage, 8> kSheetPages{{
    // Tabs 2 and 4 and the windows they open.
    {kImageTabWindow, ImageTabProcedure, &kImageTabTable, 505},
    {kImageTabWindow, ImageTabProcedure, &kImageTabMonoTable, 537},
    {kImageAdjustWindow, nullptr, &kImageAdjustTable},
    {kColourSampleWindow, nullptr, &kColourSampleTable},
    {kColourProfileWindow, nullptr, &kColourProfileTable},
    {kDetailTabWindow, DetailTabProcedure, &kDetailTabTable},
    {kFontDialogWindow, nullptr, &kFontDialogTable},
    {kSizeDialogWindow, nullptr, &kSizeDialogTable},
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
