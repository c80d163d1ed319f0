// The fax recipient page (window 0, template 4000) and its sub-dialogs: the
// transmission options (windows 31 and 49), the sender notice (57) and the wait dialog
// of the phone-book tool (58). Each window is a framework table held as data; the
// sheets take the tables and the page's procedure from the functions below.
#pragma once

#include <cstdint>

#include "framework/window_tables.h"
#include "win/windows.h"

namespace kelv::ui {

inline constexpr uint32_t kFaxPageWindow = 0;
inline constexpr uint32_t kFaxOptionsWindow = 31;
inline constexpr uint32_t kFaxReducedOptionsWindow = 49;
inline constexpr uint32_t kFaxSenderWindow = 32;
inline constexpr uint32_t kFaxNoticeWindow = 57;
inline constexpr uint32_t kFaxWaitWindow = 58;

// The page's dialog procedure: the framework's, with its own apply and destroy.
INT_PTR CALLBACK FaxPageProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The control tables of the page and of its built sub-dialogs.
const ControlTable* FaxPageTable();
const ControlTable* FaxOptionsTable();
const ControlTable* FaxReducedOptionsTable();
const ControlTable* FaxNoticeTable();
const ControlTable* FaxWaitTable();
const ControlTable* FaxSenderTable();
// The sender-information dialog (template 4300, window 32), for the button that opens it.
const SubDialogDescriptor* FaxSenderDialog();

// Told of each fax window once it is shown with its values (the page at each
// activation, a dialog when it opens), for tools that picture the windows; null: none.
using FaxWindowShown = void (*)(HWND window, uint32_t window_number);
void SetFaxWindowShownHook(FaxWindowShown hook);
// The message a fax window posts to itself to report that it is shown.
inline constexpr UINT kFaxWindowShownMessage = 0x8000 + 49;
// Reports the window when the message is the shown message; true then.
bool HandleFaxWindowShown(HWND window, UINT message, uint32_t window_number);

// The settings 1794-1818 of the recipient being edited on the page.
inline constexpr uint16_t kEntrySettings[] = {1794, 1795, 1797, 1798, 1796, 1810, 1811,
                                              1812, 1813, 1814, 1815, 1816, 1817, 1818};

}  // namespace kelv::ui
