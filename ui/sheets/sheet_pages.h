// The built pages of kelvui's sheets. Each row gives one window its whole control table
// and, for a window that is a tab, the dialog procedure that runs its page. A tab with a
// row keeps its own template in the resource module; a tab without one gets its stand-in
// (standin_pages.h). Sub-windows (dialogs and sub-sheet pages opened from a tab) have
// rows without a procedure: their buttons' descriptors name their procedures.
#pragma once

#include <cstdint>
#include <span>

#include "framework/window_tables.h"
#include "win/windows.h"

namespace kelv::ui {

struct SheetPage {
    uint32_t window;
    DLGPROC procedure;  // tabs only
    const ControlTable* table;
    // A tab with variants (one window, two templates): the template this row is for; 0
    // for a window of one template.
    uint16_t template_id = 0;
};

std::span<const SheetPage> SheetPages();
const SheetPage* FindSheetPage(uint32_t window);
// The row of a window shown from this template: its variant's row, else its only row.
const SheetPage* FindSheetPage(uint32_t window, uint16_t template_id);

}  // namespace kelv::ui
