// The list of built pages: one row per window, added with the page's own file.
#include "sheet_pages.h"

#include <array>

#include "ui/fax/fax_page.h"

namespace kelv::ui {
namespace {

// Rows: {window, procedure or nullptr, &table}.
const std::array<SheetPage, 5> kSheetPages{{
    {kFaxPageWindow, FaxPageProcedure, FaxPageTable()},
    {kFaxOptionsWindow, nullptr, FaxOptionsTable()},
    {kFaxReducedOptionsWindow, nullptr, FaxReducedOptionsTable()},
    {kFaxNoticeWindow, nullptr, FaxNoticeTable()},
    {kFaxWaitWindow, nullptr, FaxWaitTable()},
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
