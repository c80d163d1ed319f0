// Which window shows a document or device sheet: an application, the printers folder
// as the user's printing preferences, or the printer's properties as the printer-wide
// defaults. The print system does not say; the titles of the owning windows tell.
#pragma once

#include "win/windows.h"

namespace kelv::ui {

using SheetHost = WORD;
inline constexpr SheetHost kSheetHostPrinterDefaults = 0;  // the printers folder, not a preferences title
inline constexpr SheetHost kSheetHostOther = 1;            // an application, a job, a non-shell window
inline constexpr SheetHost kSheetHostOwnTitle = 2;         // the title holds resource string 751
inline constexpr SheetHost kSheetHostBuiltInTitle = 3;     // one of the built-in preferences titles
inline constexpr SheetHost kSheetHostSystemTitle = 4;      // the printer UI library's preferences title

// Sheet flags: 0x10 marks the device sheet (0x12) and the user-defaults document sheet (0x11).
inline constexpr WORD kSheetFlagPrinterWide = 0x10;
inline constexpr UINT kSheetHostTitleStringId = 751;
inline constexpr int kBuiltInPreferencesTitleCount = 45;

[[nodiscard]] SheetHost DetectSheetHost(HWND window, const WCHAR* printer_name, WORD flags);
[[nodiscard]] BOOL TitleContainsPattern(const WCHAR* title, const WCHAR* pattern, const WCHAR* printer_name);
[[nodiscard]] BOOL LoadPrintingPreferencesTitle(WCHAR* buffer, DWORD size);
[[nodiscard]] BOOL ReadUiLanguageId(WCHAR* buffer, DWORD size);

// The built-in titles in search order (index 0 is the first).
const WCHAR* BuiltInPreferencesTitle(int index);

}  // namespace kelv::ui
