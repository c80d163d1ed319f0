// kelvui's property sheets: running the common property-sheet library, document
// properties with and without a window, the sheet instance behind every sheet and what
// it writes back at OK, and the printer events, forms and upgrade of a printer.
#pragma once

#include <cstdint>

#include "framework/sheet_state.h"
#include "settings/items/driver_devmode.h"
#include "settings/model/model_context.h"
#include "win/compstui.h"
#include "win/spooler.h"
#include "win/windows.h"

namespace kelv::ui {

// The DEVMODE size kelvui reports to the print system.
inline constexpr LONG kReportedDevmodeBytes = 1604;
inline constexpr LONG kPublicDevmodeBytes = 220;

// Sheet kinds of the sheet callback.
inline constexpr WORD kDeviceSheet = 1;
inline constexpr WORD kDocumentSheet = 2;
inline constexpr WORD kFaxSendSheet = 4;

// Kinds of temporary file names.
inline constexpr int kTempDocumentSettings = 2;
inline constexpr int kTempFaxList = 4;
// Items 374 and 375 hold a file name of at most this many units, terminator included.
inline constexpr size_t kSettingsFileUnits = 129;

// ---- entry-point helpers -----------------------------------------------------------------------

// "CommonPropertySheetUIW" of "compstui.dll": the library's answer in *result; -1 when
// the library or the function is missing (the result location is then not used).
LONG RunCommonPropertySheet(HWND owner, PFNPROPSHEETUI callback, LPARAM lparam, DWORD* result);
LONG RunDocumentProperties(HWND owner, HANDLE printer, LPWSTR device_name, DEVMODEW* output, DEVMODEW* input,
                           DWORD mode);
LONG DocumentPropertiesWithoutUi(DOCUMENTPROPERTYHEADER* header);
LONG CALLBACK FaxSendSheetCallback(PPROPSHEETUI_INFO info, LPARAM lparam);
UINT CALLBACK AcceptPropertyPage(HWND window, UINT message, LPPROPSHEETPAGEW page);
// The fax send sheet shown by the print-time events; `name` is the title after the
// sheet's own text (at most 127 characters are kept).
LONG ShowFaxSendSheet(HWND owner, HANDLE printer, const WCHAR* name, DEVMODEW* output, DEVMODEW* input,
                      DWORD mode);
// The print-time events show the fax send sheet through this module from now on.
void RegisterFaxSendSheet();
// A new temporary file "QZF....tmp" in the user's temp folder (else the Windows, system
// or current folder). FALSE with an empty buffer when no name can be made: the fixed
// fallback names would be shared by every user, so none is given.
[[nodiscard]] BOOL MakeTempFileName(WCHAR* buffer, int kind);
// The two directory-service values of the printer record; TRUE when both were written.
[[nodiscard]] BOOL WriteDsDriverValues(HANDLE printer, settings::PrinterData* record);

// A settings file named by a DEVMODE from outside (items 374 and 375) is used only when
// this driver made it: "QZF" name directly in the user's temp folder, registered as a
// temporary file of this user.
[[nodiscard]] bool IsOwnSettingsFile(settings::ModelReader* reader, const WCHAR* name);

// ---- the sheet instance ------------------------------------------------------------------------

LONG PropertySheetCallback(WORD kind, PPROPSHEETUI_INFO info, LPARAM lparam, void* header,
                           LPFNPSPCALLBACKW page_callback);
PageRecord* CreateSheetInstance(HANDLE printer, DEVMODEW* input);
void DestroySheetInstance(PageRecord* root);
// FALSE when the printer's record could not be stored (the user was told).
[[nodiscard]] BOOL ApplyDeviceSheet(PageRecord* root);
// The SET_RESULT steps of the document and the fax send sheet: 1, or -1.
LONG WriteBackDocumentSheet(PPROPSHEETUI_INFO info, const SETRESULT_INFO* result);
LONG WriteBackFaxSendSheet(PPROPSHEETUI_INFO info, const SETRESULT_INFO* result);

// Whether the size fields of the records from the spooler and applications are right.
[[nodiscard]] bool IsValidSheetInfo(const PROPSHEETUI_INFO* info);

// ---- printer events, forms and upgrade ---------------------------------------------------------

[[nodiscard]] BOOL AddModelPaperForms(HANDLE printer, settings::ModelContext* context);
[[nodiscard]] BOOL UpgradePrinterData(HANDLE printer, settings::ModelContext* context, BOOL full);
[[nodiscard]] BOOL OpenPrinterAsShellUser(const WCHAR* name, HANDLE* printer, PRINTER_DEFAULTSW* defaults);

}  // namespace kelv::ui
