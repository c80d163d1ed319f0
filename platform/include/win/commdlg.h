// Common dialogs (open and save file names, colour choice), the shell's
// ShellExecuteW and HTML Help ("hhctrl.ocx"). None shows anything: the file and colour
// dialogs answer from a test's script (platform/testhooks.h) or else Cancel, and every
// call is recorded.
#pragma once

#include "win/user.h"

typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPWSTR lpstrFile;
    DWORD nMaxFile;
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    // In the Win32 contract both are character indexes into lpstrFile, not byte offsets: for
    // C:\a\b.txt the name starts at 5 and the extension, after its dot, at 7.
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
} OPENFILENAMEW, *LPOPENFILENAMEW;
// Pins the 64-bit layout that callers built against the Windows structure rely on. nMaxFile and
// nMaxFileTitle are each followed by 4 bytes of padding before the next pointer, which puts Flags
// at 96; the last two DWORDs fill 144 to 152. With other pointer sizes the check passes
// unconditionally.
static_assert(sizeof(void*) != 8 || (sizeof(OPENFILENAMEW) == 152 && offsetof(OPENFILENAMEW, Flags) == 96));
// Size of the shorter, older structure, which stops before pvReserved: 136 on 64-bit against the
// full 152. A callee given this lStructSize must not touch the last three fields.
#define OPENFILENAME_SIZE_VERSION_400W offsetof(OPENFILENAMEW, pvReserved)

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_SHOWHELP 0x00000010
#define OFN_NOVALIDATE 0x00000100
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_NONETWORKBUTTON 0x00020000
#define OFN_EXPLORER 0x00080000

#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define FNERR_BUFFERTOOSMALL 0x3003

typedef UINT_PTR(CALLBACK* LPCCHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagCHOOSECOLORW {
    DWORD lStructSize;
    HWND hwndOwner;
    // An HWND here, unlike the HINSTANCE in OPENFILENAMEW, matching the Windows SDK declaration.
    HWND hInstance;
    COLORREF rgbResult;
    // The pointer carries no count; by the Win32 contract it addresses 16 colours.
    COLORREF* lpCustColors;
    DWORD Flags;
    LPARAM lCustData;
    LPCCHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
} CHOOSECOLORW, *LPCHOOSECOLORW;
static_assert(sizeof(void*) != 8 || sizeof(CHOOSECOLORW) == 72);

#define CC_RGBINIT 0x00000001
#define CC_FULLOPEN 0x00000002
#define CC_PREVENTFULLOPEN 0x00000004
#define CC_SHOWHELP 0x00000008
#define CC_SOLIDCOLOR 0x00000080
#define CC_ANYCOLOR 0x00000100

WINBASEAPI BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW ofn);
WINBASEAPI BOOL WINAPI GetSaveFileNameW(LPOPENFILENAMEW ofn);
// Separates the two meanings of FALSE from a dialog call: zero after Cancel, a CDERR_ or FNERR_
// code after a failure.
WINBASEAPI DWORD WINAPI CommDlgExtendedError(void);
WINBASEAPI BOOL WINAPI ChooseColorW(LPCHOOSECOLORW cc);

// The shell: answers above 32 mean success.
WINBASEAPI HINSTANCE WINAPI ShellExecuteW(HWND window, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters,
                                          LPCWSTR directory, INT show);

// HTML Help, as "hhctrl.ocx" exports it.
#define HH_DISPLAY_TOPIC 0x0000
#define HH_DISPLAY_TOC 0x0001
#define HH_DISPLAY_INDEX 0x0002
#define HH_DISPLAY_SEARCH 0x0003
#define HH_GET_WIN_HANDLE 0x0006
#define HH_DISPLAY_TEXT_POPUP 0x000E
#define HH_HELP_CONTEXT 0x000F
#define HH_TP_HELP_CONTEXTMENU 0x0010
#define HH_TP_HELP_WM_HELP 0x0011
#define HH_CLOSE_ALL 0x0012
// Must keep the same signature as HtmlHelpW below, because a pointer looked up by name is cast to
// this type and the compiler cannot catch a mismatch.
typedef HWND(WINAPI* HtmlHelpWProc)(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data);
WINBASEAPI HWND WINAPI HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data);
