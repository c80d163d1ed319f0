// The exports of kelvui that this system's print side calls, with C linkage, for
// modules and tools that load the library.
#pragma once

#include "win/compstui.h"
#include "win/spooler.h"
#include "win/windows.h"

#ifndef QCP_DEVICEPROFILE
#define QCP_DEVICEPROFILE 0x0000
#define QCP_SOURCEPROFILE 0x0001
// The values repeat because they belong to different arguments of DrvQueryColorProfile: the first
// two say which profile is asked for, the last two say through `flags` whether the answer is
// profile data or a file name.
#define QCP_PROFILEMEMORY 0x0001
#define QCP_PROFILEDISK 0x0002
#endif

extern "C" {
// What DevQueryPrintEx receives from the print system.
typedef struct _DEVQUERYPRINT_INFO {
    WORD cbSize;
    WORD Level;
    HANDLE hPrinter;
    DEVMODEW* pDevMode;
    LPWSTR pszErrorStr;
    // This size and cchNeeded count characters, not bytes, as do `size` and `needed` of
    // FormatErrorText below.
    DWORD cchErrorStr;
    DWORD cchNeeded;
} DEVQUERYPRINT_INFO, *PDEVQUERYPRINT_INFO;

// These types are for pointers obtained at run time, where the compiler cannot compare them with
// the function behind the name. A changed export therefore needs its type changed by hand.
typedef DWORD (*DrvDeviceCapabilitiesProc)(HANDLE printer, LPWSTR device_name, WORD capability, void* output,
                                           DEVMODEW* devmode);
typedef BOOL (*DrvConvertDevModeProc)(LPWSTR printer_name, DEVMODEW* input, DEVMODEW* output, LONG* size,
                                      DWORD mode);
typedef BOOL (*DevQueryPrintExProc)(PDEVQUERYPRINT_INFO info);
typedef BOOL (*DllInitializeProc)(HINSTANCE module, ULONG reason, void* reserved);
typedef BOOL (*DrvQueryColorProfileProc)(HANDLE printer, DEVMODEW* devmode, ULONG query, VOID* profile, ULONG* size,
                                         ULONG* flags);
typedef LONG (*DrvDocumentPropertiesProc)(HWND owner, HANDLE printer, LPWSTR device_name, DEVMODEW* output,
                                          DEVMODEW* input, DWORD mode);
typedef LONG (*DrvAdvancedDocumentPropertiesProc)(HWND owner, HANDLE printer, LPWSTR device_name, DEVMODEW* output,
                                                  DEVMODEW* input);
typedef BOOL (*PrinterPropertiesProc)(HWND owner, HANDLE printer);
typedef BOOL (*DrvPrinterEventProc)(LPWSTR printer_name, INT event, DWORD flags, LPARAM lparam);
typedef BOOL (*DrvUpgradePrinterProc)(DWORD level, LPBYTE info);

// The sheets: a PFNPROPSHEETUI each, for "compstui.dll".
LONG DrvDocumentPropertySheets(PPROPSHEETUI_INFO info, LPARAM lparam);
// C linkage keeps C++ name mangling off both sheet functions, so that they can be found under the
// plain names given below.
LONG DrvDevicePropertySheets(PPROPSHEETUI_INFO info, LPARAM lparam);
}

namespace kelv::ui {
// Narrow strings, because GetProcAddress takes export names in that form even in a Unicode
// program. A misspelt name compiles and only shows as a null pointer at run time.
inline constexpr const char* kDeviceCapabilitiesExport = "DrvDeviceCapabilities";
inline constexpr const char* kConvertDevModeExport = "DrvConvertDevMode";
inline constexpr const char* kQueryPrintExport = "DevQueryPrintEx";
inline constexpr const char* kInitializeExport = "DllInitialize";
// This export has a name here but no procedure type above, so a caller has to supply the signature
// itself. The two sheet exports have none either, since PFNPROPSHEETUI already describes them.
inline constexpr const char* kDocumentEventExport = "DrvDocumentEvent";
inline constexpr const char* kDocumentPropertySheetsExport = "DrvDocumentPropertySheets";
inline constexpr const char* kDevicePropertySheetsExport = "DrvDevicePropertySheets";
inline constexpr const char* kPrinterPropertiesExport = "PrinterProperties";
inline constexpr const char* kDocumentPropertiesExport = "DrvDocumentProperties";
inline constexpr const char* kAdvancedDocumentPropertiesExport = "DrvAdvancedDocumentProperties";
inline constexpr const char* kQueryColorProfileExport = "DrvQueryColorProfile";
inline constexpr const char* kPrinterEventExport = "DrvPrinterEvent";
inline constexpr const char* kUpgradePrinterExport = "DrvUpgradePrinter";

// The error-text formatter of DevQueryPrintEx: characters written; `needed` (optional)
// receives the characters the whole text needs, terminator included.
DWORD FormatErrorText(HINSTANCE resources, WCHAR* buffer, DWORD size, DWORD* needed, const WCHAR* format, ...);
}  // namespace kelv::ui
