// Windows and message boxes of the user-interface stand-in. Windows here are headless:
// they hold their window longs and are never drawn. A message box shows nothing; it
// answers from the test script (platform/testhooks.h) or, without one, with its
// default button, and every box is recorded.
#pragma once

#include "win/wintypes.h"

// Message box styles: buttons (low 4 bits), icons, default button.
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_CANCELTRYCONTINUE 0x00000006L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x000000F0L
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_DEFMASK 0x00000F00L
#define MB_APPLMODAL 0x00000000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L

// Answers.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDTRYAGAIN 10
#define IDCONTINUE 11

// Window long slots of a dialog (64-bit layout).
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC 8
#define DWLP_USER 16
#define GWLP_USERDATA (-21)

#ifndef ERROR_INVALID_INDEX
#define ERROR_INVALID_INDEX 1413L
#endif

// 0 when the box cannot be shown (an unknown owner window or no text).
WINBASEAPI int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// The active window of the calling thread. Headless windows are never activated, so
// the answer is null: boxes owned by "the active window" have no owner.
WINBASEAPI HWND WINAPI GetActiveWindow(void);

WINBASEAPI BOOL WINAPI IsWindow(HWND window);
WINBASEAPI BOOL WINAPI DestroyWindow(HWND window);
// 0 with ERROR_INVALID_WINDOW_HANDLE for an unknown window, ERROR_INVALID_INDEX for a
// slot the window does not have.
WINBASEAPI LONG_PTR WINAPI GetWindowLongPtrW(HWND window, int index);
WINBASEAPI LONG_PTR WINAPI SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
