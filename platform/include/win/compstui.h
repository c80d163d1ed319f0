// The common property-sheet library ("compstui.dll", in-process): a caller's
// PFNPROPSHEETUI and those it adds (CPSFUNC_ADD_PFNPROPSHEETUIW) put pages into one
// property sheet; each is told INIT, GET_INFO_HEADER (the top one only), SET_RESULT
// and DESTROY. Also the headers the print system hands to a driver's
// DrvDocumentPropertySheets and DrvDevicePropertySheets.
#pragma once

#include "win/commctrl.h"

typedef LONG_PTR(CALLBACK* PFNCOMPROPSHEET)(HANDLE sheet, UINT function, LPARAM lparam1, LPARAM lparam2);

typedef struct _PROPSHEETUI_INFO {
    WORD cbSize;
    WORD Version;
    WORD Flags;
    WORD Reason;
    HANDLE hComPropSheet;
    PFNCOMPROPSHEET pfnComPropSheet;
    LPARAM lParamInit;
    ULONG_PTR UserData;
    ULONG_PTR Result;
} PROPSHEETUI_INFO, *PPROPSHEETUI_INFO;
static_assert(sizeof(void*) != 8 || (sizeof(PROPSHEETUI_INFO) == 48 && offsetof(PROPSHEETUI_INFO, UserData) == 32));

typedef LONG(CALLBACK* PFNPROPSHEETUI)(PPROPSHEETUI_INFO info, LPARAM lparam);

#define PROPSHEETUI_INFO_VERSION 0x0100

#define PROPSHEETUI_REASON_INIT 0
#define PROPSHEETUI_REASON_GET_INFO_HEADER 1
#define PROPSHEETUI_REASON_DESTROY 2
#define PROPSHEETUI_REASON_SET_RESULT 3
#define PROPSHEETUI_REASON_GET_ICON 4

typedef struct _PROPSHEETUI_INFO_HEADER {
    WORD cbSize;
    WORD Flags;
    LPWSTR pTitle;
    HWND hWndParent;
    HINSTANCE hInst;
    union {
        HICON hIcon;
        ULONG_PTR IconID;
    };
} PROPSHEETUI_INFO_HEADER, *PPROPSHEETUI_INFO_HEADER;
static_assert(sizeof(void*) != 8 || sizeof(PROPSHEETUI_INFO_HEADER) == 40);

#define PSUIHDRF_OBSOLETE 0x0001
#define PSUIHDRF_NOAPPLYNOW 0x0002
#define PSUIHDRF_PROPTITLE 0x0004
#define PSUIHDRF_USEHICON 0x0008
#define PSUIHDRF_DEFTITLE 0x0010
#define PSUIHDRF_EXACT_PTITLE 0x0020

typedef struct _SETRESULT_INFO {
    WORD cbSize;
    WORD wReserved;
    HANDLE hSetResult;
    LRESULT Result;
} SETRESULT_INFO, *PSETRESULT_INFO;
static_assert(sizeof(void*) != 8 || sizeof(SETRESULT_INFO) == 24);

#define CPSUI_CANCEL 0
#define CPSUI_OK 1
#define CPSUI_RESTARTWINDOWS 2
#define CPSUI_REBOOTSYSTEM 3

#define ERR_CPSUI_GETLASTERROR (-1)

#define CPSFUNC_ADD_HPROPSHEETPAGE 0
#define CPSFUNC_ADD_PROPSHEETPAGEW 1
#define CPSFUNC_ADD_PFNPROPSHEETUIW 5
#define CPSFUNC_DELETE_HCOMPROPSHEET 6
#define CPSFUNC_SET_HSTARTPAGE 7
#define CPSFUNC_GET_PAGECOUNT 8
#define CPSFUNC_SET_RESULT 9

// fMode of a document sheet.
#ifndef DM_UPDATE
#define DM_UPDATE 1
#define DM_COPY 2
#define DM_PROMPT 4
#define DM_MODIFY 8
#define DM_IN_BUFFER DM_MODIFY
#define DM_IN_PROMPT DM_PROMPT
#define DM_OUT_BUFFER DM_COPY
#define DM_OUT_DEFAULT DM_UPDATE
#endif
#define DM_ADVANCED 0x10
#define DM_NOPERMISSION 0x20
#define DM_USER_DEFAULT 0x40

// Modes of a driver's DrvConvertDevMode: convert a DEVMODE, or give the driver's default.
#define CDM_CONVERT 0x01
#define CDM_DRIVER_DEFAULT 0x04

typedef struct _DOCUMENTPROPERTYHEADER {
    WORD cbSize;
    WORD Reserved;
    HANDLE hPrinter;
    LPWSTR pszPrinterName;
    DEVMODEW* pdmIn;
    DEVMODEW* pdmOut;
    DWORD cbOut;
    DWORD fMode;
} DOCUMENTPROPERTYHEADER, *PDOCUMENTPROPERTYHEADER;
static_assert(sizeof(void*) != 8 || sizeof(DOCUMENTPROPERTYHEADER) == 48);

#define DPS_NOPERMISSION 0x0001

typedef struct _DEVICEPROPERTYHEADER {
    WORD cbSize;
    WORD Flags;
    HANDLE hPrinter;
    LPWSTR pszPrinterName;
} DEVICEPROPERTYHEADER, *PDEVICEPROPERTYHEADER;
static_assert(sizeof(void*) != 8 || sizeof(DEVICEPROPERTYHEADER) == 24);

typedef LONG(WINAPI* CommonPropertySheetUIWProc)(HWND owner, PFNPROPSHEETUI callback, LPARAM lparam, LPDWORD result);
WINBASEAPI LONG WINAPI CommonPropertySheetUIW(HWND owner, PFNPROPSHEETUI callback, LPARAM lparam, LPDWORD result);

// The print system's document properties: the printer's configuration module's
// DrvDocumentPropertySheets, through CommonPropertySheetUIW when fMode has DM_PROMPT
// (IDOK or IDCANCEL), else without a window (IDOK); fMode 0 answers the DEVMODE size the
// driver reports. -1 on failure.
WINBASEAPI LONG WINAPI DocumentPropertiesW(HWND owner, HANDLE printer, LPWSTR device_name, DEVMODEW* output,
                                           DEVMODEW* input, DWORD mode);
// The document sheet with its advanced settings: 1 after OK, 0 after Cancel; without an
// output the DEVMODE size, as DocumentPropertiesW with fMode 0.
WINBASEAPI LONG WINAPI AdvancedDocumentPropertiesW(HWND owner, HANDLE printer, LPWSTR device_name,
                                                   DEVMODEW* output, DEVMODEW* input);
