// The list of built pages: one row per window, added with the page's own file.
#include "sheet_pages.h"

#include <array>

namespace kelv::ui {
namespace {

// Rows: {window, procedure or nullptr, &table}.
constexpr std::array<SheetPage, 0> kSheetPages{};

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
