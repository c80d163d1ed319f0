// Document tab 1 and the windows it opens: the layout sub-sheet's pages, the paper
// margins page, the job-type dialogs and the paired-value dialog. Their tables are
// constant data; the page procedures and the few handlers that add to the framework's
// defaults live beside them, a file per page.
#pragma once

#include <cstdint>
#include <span>

#include "framework/dispatch.h"
#include "framework/sheet_state.h"
#include "framework/window_tables.h"
#include "win/windows.h"

namespace kelv::ui {

// A window of these pages with its template, for the template check.
struct Tab1Window {
    uint32_t window;
    uint16_t template_id;
    const ControlTable* table;
};
std::span<const Tab1Window> Tab1Windows();

extern const ControlTable kPaperTabTable;       // window 1
extern const ControlTable kBindingPageTable;    // window 14
extern const ControlTable kPosterPageTable;     // window 29
extern const ControlTable kAreaPageTable;       // window 39
extern const ControlTable kMarginPageTable;     // window 28
extern const ControlTable kSecuredJobTable;     // window 22
extern const ControlTable kStoredJobTable;      // window 42
extern const ControlTable kTimedJobTable;       // window 43
extern const ControlTable kNumberedJobTable;    // window 44
extern const ControlTable kPairedValueTable;    // window 55

INT_PTR CALLBACK PaperTabProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK BindingPageProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK PosterPageProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK AreaPageProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK MarginPageProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK SecuredJobProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK StoredJobProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK TimedJobProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK NumberedJobProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK PairedValueProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The icon of layout icon controls 1645 and 1646 for setting 382 (with `option_count`
// options) and setting 437: 0 with the icon, 1 when none applies.
int LookupLayoutIcon(int32_t control_id, int64_t value382, int32_t option_count, int64_t value437, int32_t* icon);
// The margin edge icons 1661-1664 by orientation (1 portrait, 2 landscape): 0, or 1 for none.
int LookupMarginIcon(int32_t control_id, int64_t orientation, int32_t* icon);

// A number as "%ld%s%0*ld" with `decimals` (1 or 2) digits after the separator, written
// within `capacity` units; FALSE (and an empty text) when it does not fit.
[[nodiscard]] BOOL FormatFixedPoint(int64_t value, int decimals, const WCHAR* separator, WCHAR* out,
                                    size_t capacity);

// The margins page's state when the sheet ends with the page still open.
void FreeMarginPageState(SheetState* sheet);

// A value read from the window's current settings; FALSE when the read fails.
[[nodiscard]] BOOL ReadCurrentSetting(const MessageRecord* record, uint16_t setting, int64_t* value);
// A number written straight to the current settings in the item's own type.
[[nodiscard]] BOOL WriteCurrentSetting(const MessageRecord* record, uint16_t setting, int64_t value);

}  // namespace kelv::ui
