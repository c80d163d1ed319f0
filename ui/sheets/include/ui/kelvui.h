// The exports of kelvui that this system's print side calls, with C linkage, for
// modules and tools that load the library.
#pragma once

#include "win/windows.h"

extern "C" {
// What DevQueryPrintEx receives from the print system.
typedef struct _DEVQUERYPRINT_INFO {
    WORD cbSize;
    WORD Level;
    HANDLE hPrinter;
    DEVMODEW* pDevMode;
    LPWSTR pszErrorStr;
    DWORD cchErrorStr;
    DWORD cchNeeded;
} DEVQUERYPRINT_INFO, *PDEVQUERYPRINT_INFO;

typedef DWORD (*DrvDeviceCapabilitiesProc)(HANDLE printer, LPWSTR device_name, WORD capability, void* output,
                                           DEVMODEW* devmode);
typedef BOOL (*DrvConvertDevModeProc)(LPWSTR printer_name, DEVMODEW* input, DEVMODEW* output, LONG* size,
                                      DWORD mode);
typedef BOOL (*DevQueryPrintExProc)(PDEVQUERYPRINT_INFO info);
typedef BOOL (*DllInitializeProc)(HINSTANCE module, ULONG reason, void* reserved);
}

namespace kelv::ui {
inline constexpr const char* kDeviceCapabilitiesExport = "DrvDeviceCapabilities";
inline constexpr const char* kConvertDevModeExport = "DrvConvertDevMode";
inline constexpr const char* kQueryPrintExport = "DevQueryPrintEx";
inline constexpr const char* kInitializeExport = "DllInitialize";
inline constexpr const char* kDocumentEventExport = "DrvDocumentEvent";

// The error-text formatter of DevQueryPrintEx: characters written; `needed` (optional)
// receives the characters the whole text needs, terminator included.
DWORD FormatErrorText(HINSTANCE resources, WCHAR* buffer, DWORD size, DWORD* needed, const WCHAR* format, ...);
}  // namespace kelv::ui
