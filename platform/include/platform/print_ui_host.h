// The print system's side of a driver's property sheets: kelv, acting as the
// printers folder (printing preferences), the printer's properties (printer defaults,
// device properties) or an application, opens a driver's DrvDocumentPropertySheets or
// DrvDevicePropertySheets through "compstui.dll" with CPSFUNC_ADD_PFNPROPSHEETUIW, as
// the print system does.
#pragma once

#include <string>

#include "win/compstui.h"

namespace kelv::platform {

enum class SheetHostKind {
    kPrintingPreferences,  // the user's defaults: fMode with DM_USER_DEFAULT
    kPrinterDefaults,      // the printer-wide defaults: DM_USER_DEFAULT too (told apart by title)
    kApplication,          // an application's document sheet for one job (no Apply)
    kDeviceProperties,     // DEVICEPROPERTYHEADER
};

struct DriverSheetRequest {
    HWND owner = nullptr;  // the window the sheet belongs to (its frame's owner)
    PFNPROPSHEETUI driver = nullptr;
    SheetHostKind kind = SheetHostKind::kPrintingPreferences;
    HANDLE printer = nullptr;
    std::u16string printer_name;
    DEVMODEW* input = nullptr;
    DEVMODEW* output = nullptr;
    bool read_only = false;  // DM_NOPERMISSION / DPS_NOPERMISSION
};

// The printer UI library "printui.dll" (in-process, without exports) holds the title
// the printers folder gives a printing-preferences sheet, after the printer's name.
inline constexpr UINT kPrintingPreferencesTitleId = 15380;
inline constexpr char16_t kPrintingPreferencesTitle[] = u"Printing Preferences";

// CommonPropertySheetUIW's answer (CPSUI_OK, CPSUI_CANCEL or an error below 0); *result
// receives the Result the driver reported through SET_RESULT (CPSUI_CANCEL when none).
KELV_API LONG OpenDriverSheet(const DriverSheetRequest& request, DWORD* result);

}  // namespace kelv::platform
