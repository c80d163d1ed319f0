// The list of built pages: one row per window, added with the page's own file.
#include "sheet_pages.h"

#include <array>

#include "device_pages.h"

namespace kelv::ui {
namespace {

// Rows: {window, procedure or nullptr, &table}.
constexpr std::array<SheetPage, 7> kSheetPages{{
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

}  // namespace kelv::ui
