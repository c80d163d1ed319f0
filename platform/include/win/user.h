// Windows, messages, dialogs and standard controls of the user-interface stand-in.
// There is no screen: windows keep their state, run their procedures and paint into
// off-screen surfaces; tests and kelv drive them by scripts (platform/testhooks.h).
// A message box shows nothing; it answers from the test script or with its default
// button, and every box is recorded.
//
// Window and GDI handles fit in 32 bits and survive a round trip through a signed
// 32-bit value, as handles do on 64-bit Windows.
#pragma once

#include "win/resources.h"
#include "win/wintypes.h"

// ---------------------------------------------------------------- message boxes

#define MB_OK 0x00000000L
// The low four bits are a number, not flags: MB_YESNOCANCEL is 3 although MB_OKCANCEL is 1 and
// MB_ABORTRETRYIGNORE is 2. Mask with MB_TYPEMASK and compare; testing a single bit mistakes one
// button set for another.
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
// The icon field is also compared as a whole. For a type of 0x134 the masks give 4 (MB_YESNO),
// 0x30 (MB_ICONEXCLAMATION) and 0x100 (MB_DEFBUTTON2). MB_USERICON, 0x80, lies inside this mask
// too, so it takes the place of a standard icon.
#define MB_ICONMASK 0x000000F0L
#define MB_USERICON 0x00000080L
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_DEFMASK 0x00000F00L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_HELP 0x00004000L
#define MB_SETFOREGROUND 0x00010000L

// These are both the answers of a message box and the usual control ids of its buttons in a
// dialog. They start at 1, which leaves 0 free to report that no box was shown.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9
#define IDTRYAGAIN 10
#define IDCONTINUE 11

#ifndef ERROR_INVALID_INDEX
// Guarded because another header may define the same code first; a second definition with
// different tokens would not compile cleanly.
#define ERROR_INVALID_INDEX 1413L
#endif
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_CLASS_HAS_WINDOWS 1412L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_INVALID_MENU_HANDLE 1401L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_INVALID_DWP_HANDLE 1405L
#define ERROR_WINDOW_OF_OTHER_THREAD 1408L
#define ERROR_INVALID_THREAD_ID 1444L
#define ERROR_TIMEOUT 1460L
#define ERROR_TLW_WITH_WSCHILD 1406L
#define ERROR_CONTROL_ID_NOT_FOUND 1421L
#define ERROR_NO_MORE_ITEMS_USER 259L
#define ERROR_STACK_OVERFLOW 1001L
// The same number as the usual ERROR_INVALID_PARAMETER, under a separate name so that the two
// definitions cannot clash when both headers are included.
#define ERROR_INVALID_PARAMETER_USER 87L

// ---------------------------------------------------------------- basic types

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
// Unlike a window procedure, a dialog procedure answers whether it handled the message. For most
// messages the actual result goes into the DWLP_MSGRESULT slot, and an unhandled message is left
// by returning FALSE, not by calling DefWindowProcW.
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
// The arguments are the window, the WM_TIMER message number, the timer's id and a tick count in
// milliseconds. The tick count is 32 bits wide and wraps after about 49.7 days, so compare times
// by unsigned subtraction.
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
// The arguments are the text, a character position, the text's length and one of the WB_ codes.
// The meaning of the answer depends on that code: a position for WB_LEFT and WB_RIGHT, a yes or no
// for WB_ISDELIMITER.
typedef int(CALLBACK* EDITWORDBREAKPROCW)(LPWSTR, int, int, int);
typedef DWORD COLORREF;
typedef int* LPINT;

#ifndef RGB  // declared by both the GDI and the windowing header
// Red sits in the lowest byte, the reverse of the usual hexadecimal colour notation: RGB(0x12,
// 0x34, 0x56) is 0x12 | 0x3400 | 0x560000 = 0x00563412. Each component is cut to a byte, so 256
// becomes 0 instead of spilling into the next colour.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#endif
#define GetRValue(c) (LOBYTE(c))
// The colour is cut to 16 bits before the shift: 0x00563412 gives 0x3412, and shifting that by 8
// leaves 0x34.
#define GetGValue(c) (LOBYTE(((WORD)(c)) >> 8))
#define GetBValue(c) (LOBYTE((c) >> 16))
// MAKELONG yields a signed 32-bit value, so the DWORD cast is needed before widening to 64 bits.
// Without it a high word of 0x8000 or more would fill the upper half with ones; with it, words 0
// and 0xFFFF give 0x00000000FFFF0000.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))
// Coordinates may be negative, for example left of the client area during mouse capture. The cast
// to short restores the sign: a low word of 0xFFFE becomes -2, where LOWORD alone would give
// 65534.
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))
// Puts a 16-bit atom where a class name is expected. Such a value has only its low word set, which
// is how it is told apart from a pointer to text; it must never be dereferenced.
#define MAKEINTATOM(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))

// The pointer-sized wParam is aligned to 8 bytes, so four bytes of padding follow message. The
// members end at 44 and the size is rounded up to 48, as the assertion below checks.
typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *PMSG, *LPMSG;
static_assert(sizeof(MSG) == 48 && offsetof(MSG, wParam) == 16 && offsetof(MSG, time) == 32 &&
              offsetof(MSG, pt) == 36);

typedef struct tagWNDCLASSEXW {
    // Must hold sizeof(WNDCLASSEXW) before the call; the size is how a structure that begins with
    // cbSize identifies its layout. WNDCLASSW has no such member and no small icon.
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    // Extra bytes kept for each window of the class and reached through the non-negative indexes
    // of GetWindowLongPtrW. An index addresses a byte, so a second pointer-sized value starts at
    // 8, and both together need 16 bytes here.
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    // Holds either a real brush or a system colour number plus one. The one is added because
    // COLOR_SCROLLBAR is 0 and would otherwise look like no brush at all.
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
} WNDCLASSEXW, *PWNDCLASSEXW;
static_assert(sizeof(WNDCLASSEXW) == 80 && offsetof(WNDCLASSEXW, hInstance) == 24 &&
              offsetof(WNDCLASSEXW, lpszClassName) == 64);

typedef struct tagWNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
} WNDCLASSW, *PWNDCLASSW;
static_assert(sizeof(WNDCLASSW) == 72 && offsetof(WNDCLASSW, lpszClassName) == 64);

// The lParam of WM_NCCREATE and WM_CREATE points here, and lpCreateParams carries the last
// argument of CreateWindowExW. That makes it the usual way to hand a window its object before
// other messages need it.
typedef struct tagCREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    // Size and position run backwards, cy, cx, y, x, compared with the x, y, width, height of
    // CreateWindowExW. Fill or read them by name, since an initializer in call order would swap
    // them.
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;
static_assert(sizeof(CREATESTRUCTW) == 80 && offsetof(CREATESTRUCTW, style) == 48 &&
              offsetof(CREATESTRUCTW, lpszName) == 56 && offsetof(CREATESTRUCTW, dwExStyle) == 72);

typedef struct tagWINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    // SWP_ flags. Most of them switch something off, so x and y count only without SWP_NOMOVE, and
    // cx and cy only without SWP_NOSIZE.
    UINT flags;
} WINDOWPOS, *LPWINDOWPOS, *PWINDOWPOS;
static_assert(sizeof(WINDOWPOS) == 40 && offsetof(WINDOWPOS, flags) == 32);

typedef struct tagWINDOWPLACEMENT {
    // Set to sizeof(WINDOWPLACEMENT), 44, before the structure is passed. It contains no pointers,
    // so its layout is the same for 32-bit and 64-bit code.
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
} WINDOWPLACEMENT;
static_assert(sizeof(WINDOWPLACEMENT) == 44 && offsetof(WINDOWPLACEMENT, rcNormalPosition) == 28);

typedef struct tagMINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
} MINMAXINFO;
static_assert(sizeof(MINMAXINFO) == 40);

// BeginPaint fills this and EndPaint needs the same contents, so keep it unchanged between the two
// calls. The members end at 36 + 32 = 68, which the 8-byte alignment of hdc rounds up to 72.
typedef struct tagPAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;
static_assert(sizeof(PAINTSTRUCT) == 72 && offsetof(PAINTSTRUCT, rcPaint) == 12);

// The common head of what the lParam of WM_NOTIFY points to. Longer notification structures start
// with it, so check hwndFrom or idFrom together with code before casting to one of them; different
// controls may reuse a code.
typedef struct tagNMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
} NMHDR, *LPNMHDR;
static_assert(sizeof(NMHDR) == 24 && offsetof(NMHDR, code) == 16);

typedef struct tagHELPINFO {
    UINT cbSize;
    int iContextType;
    int iCtrlId;
    // What this handle is depends on iContextType: a window for HELPINFO_WINDOW, a menu for
    // HELPINFO_MENUITEM. Check the type first, because nothing in the handle itself tells the two
    // apart.
    HANDLE hItemHandle;
    DWORD_PTR dwContextId;
    POINT MousePos;
} HELPINFO, *LPHELPINFO;
static_assert(sizeof(HELPINFO) == 40 && offsetof(HELPINFO, hItemHandle) == 16 &&
              offsetof(HELPINFO, MousePos) == 32);
#define HELPINFO_WINDOW 0x0001
typedef void(CALLBACK* MSGBOXCALLBACK)(LPHELPINFO help);
typedef struct tagMSGBOXPARAMSW {
    UINT cbSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpszText;  // a text, or a string resource id of hInstance
    LPCWSTR lpszCaption;
    DWORD dwStyle;
    LPCWSTR lpszIcon;  // an icon resource of hInstance with MB_USERICON
    DWORD_PTR dwContextHelpId;
    MSGBOXCALLBACK lpfnMsgBoxCallback;
    DWORD dwLanguageId;
} MSGBOXPARAMSW, *LPMSGBOXPARAMSW;
typedef const MSGBOXPARAMSW* LPCMSGBOXPARAMSW;
static_assert(sizeof(MSGBOXPARAMSW) == 80 && offsetof(MSGBOXPARAMSW, dwStyle) == 40 &&
              offsetof(MSGBOXPARAMSW, lpfnMsgBoxCallback) == 64 && offsetof(MSGBOXPARAMSW, dwLanguageId) == 72);
#define HELPINFO_MENUITEM 0x0002

// The lParam of WM_DRAWITEM. The five leading UINTs end at 20 and hwndItem starts at 24, so four
// bytes of padding lie between them. A procedure that draws must leave hDC as it found it, with
// its original objects selected again.
typedef struct tagDRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    // An index for list and combo boxes, a command id for menus. For an empty list box that has
    // the focus it is (UINT)-1: there is no item to draw, only a focus mark, and itemData must not
    // be used.
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
} DRAWITEMSTRUCT, *LPDRAWITEMSTRUCT;
static_assert(sizeof(DRAWITEMSTRUCT) == 64 && offsetof(DRAWITEMSTRUCT, hwndItem) == 24 &&
              offsetof(DRAWITEMSTRUCT, rcItem) == 40 && offsetof(DRAWITEMSTRUCT, itemData) == 56);

// The lParam of WM_MEASUREITEM, where the receiver writes itemHeight, and itemWidth for menus. For
// fixed-height lists the message comes before WM_INITDIALOG, so a dialog procedure cannot rely on
// state it sets up there.
typedef struct tagMEASUREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemWidth;
    UINT itemHeight;
    ULONG_PTR itemData;
} MEASUREITEMSTRUCT, *LPMEASUREITEMSTRUCT;
static_assert(sizeof(MEASUREITEMSTRUCT) == 32 && offsetof(MEASUREITEMSTRUCT, itemData) == 24);

// Sent for items that are going away, so that memory hung on itemData can be released by its
// owner. It has no state or drawing members, which puts hwndItem at 16 instead of the 24 of
// DRAWITEMSTRUCT.
typedef struct tagDELETEITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    HWND hwndItem;
    ULONG_PTR itemData;
} DELETEITEMSTRUCT, *LPDELETEITEMSTRUCT;
static_assert(sizeof(DELETEITEMSTRUCT) == 32 && offsetof(DELETEITEMSTRUCT, hwndItem) == 16);

typedef struct tagSCROLLINFO {
    UINT cbSize;
    UINT fMask;
    int nMin;
    // The range includes both ends, and with a page size the largest reachable position is nMax -
    // nPage + 1. For 0 to 99 with a page of 10 that is 90, where the last page shows 90 to 99.
    int nMax;
    UINT nPage;
    int nPos;
    int nTrackPos;
} SCROLLINFO, *LPSCROLLINFO;
typedef const SCROLLINFO* LPCSCROLLINFO;
static_assert(sizeof(SCROLLINFO) == 28);

// Dialog templates keep their packed layout (2-byte alignment).
#pragma pack(push, 2)
typedef struct {
    // The three parts 4 + 4 + 5 * 2 make 18 bytes. With natural alignment the size would be 20,
    // and code stepping from this header to the variable-length menu, class and title that follow
    // would start two bytes too far.
    DWORD style;
    DWORD dwExtendedStyle;
    // Number of DLGITEMTEMPLATE entries that follow the header. Each entry starts on a 4-byte
    // boundary, so a reader has to round its position up after the variable-length data before it.
    WORD cdit;
    short x;
    short y;
    short cx;
    short cy;
} DLGTEMPLATE, *LPDLGTEMPLATE;
typedef const DLGTEMPLATE* LPCDLGTEMPLATEW;
// One control of a plain dialog template, followed by its class, its title and its creation data.
// Position and size are in dialog units relative to the dialog's client area, not in pixels.
typedef struct {
    DWORD style;
    DWORD dwExtendedStyle;
    short x;
    short y;
    short cx;
    short cy;
    WORD id;
} DLGITEMTEMPLATE;
#pragma pack(pop)
static_assert(sizeof(DLGTEMPLATE) == 18 && sizeof(DLGITEMTEMPLATE) == 18);

// ---------------------------------------------------------------- styles

#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// WS_BORDER and WS_DLGFRAME together: 0x00800000 | 0x00400000. To ask for a title bar, compare
// style & WS_CAPTION with WS_CAPTION; a nonzero result alone is also given by a window with just a
// thin border.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
// This bit and the next have other meanings on top-level windows, where they stand for the
// minimize and maximize boxes. WS_OVERLAPPEDWINDOW therefore contains both: 0x00C00000 +
// 0x00080000 + 0x00040000 + 0x00020000 + 0x00010000 = 0x00CF0000.
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_OVERLAPPEDWINDOW 0x00CF0000L
// WS_POPUP | WS_BORDER | WS_SYSMENU, written as one number.
#define WS_POPUPWINDOW 0x80880000L
#define WS_CHILDWINDOW WS_CHILD

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTEXTHELP 0x00000400L
#define WS_EX_STATICEDGE 0x00020000L
#define WS_EX_CONTROLPARENT 0x00010000L

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_PARENTDC 0x0080
#define CS_SAVEBITS 0x0800
#define CS_GLOBALCLASS 0x4000

// The smallest int, which no real coordinate uses. It is meant for the x and width of an
// overlapped window; child and popup windows do not get a default place from it.
#define CW_USEDEFAULT ((int)0x80000000)
#define HWND_DESKTOP ((HWND)0)
#define HWND_TOP ((HWND)0)
// The small values in this group are not windows. HWND_TOP to HWND_NOTOPMOST are places in the
// z-order for SetWindowPos, while HWND_MESSAGE is a parent for CreateWindowExW that makes a
// message-only window.
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)
#define HWND_MESSAGE ((HWND)-3)

// Dialog styles.
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_LOCALEDIT 0x20L
// Says that font data follows the title in the template. A parser must test it before it looks for
// the first control: without the bit those fields are absent, and reading them would shift
// everything after them.
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_3DLOOK 0x0004L
#define DS_FIXEDSYS 0x0008L
#define DS_NOFAILCREATE 0x0010L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L
#define DS_CONTEXTHELP 0x2000L
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

// Static control styles.
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ICON 0x00000003L
#define SS_BLACKRECT 0x00000004L
#define SS_GRAYRECT 0x00000005L
#define SS_WHITERECT 0x00000006L
#define SS_BLACKFRAME 0x00000007L
#define SS_GRAYFRAME 0x00000008L
#define SS_WHITEFRAME 0x00000009L
#define SS_SIMPLE 0x0000000BL
#define SS_LEFTNOWORDWRAP 0x0000000CL
#define SS_OWNERDRAW 0x0000000DL
#define SS_BITMAP 0x0000000EL
#define SS_ETCHEDHORZ 0x00000010L
#define SS_ETCHEDVERT 0x00000011L
#define SS_ETCHEDFRAME 0x00000012L
// Covers the kind of static control, which is a number from 0 to 0x12. SS_ICON is 3 and not
// SS_CENTER with SS_RIGHT, so compare style & SS_TYPEMASK as a whole.
#define SS_TYPEMASK 0x0000001FL
#define SS_NOPREFIX 0x00000080L
#define SS_NOTIFY 0x00000100L
#define SS_CENTERIMAGE 0x00000200L
#define SS_RIGHTJUST 0x00000400L
#define SS_REALSIZEIMAGE 0x00000800L
#define SS_SUNKEN 0x00001000L
#define SS_ENDELLIPSIS 0x00004000L
#define SS_PATHELLIPSIS 0x00008000L
// Both bits of SS_ELLIPSISMASK, and so equal to SS_ENDELLIPSIS | SS_PATHELLIPSIS. A test of one
// bit alone takes this style for one of the other two.
#define SS_WORDELLIPSIS 0x0000C000L
#define SS_ELLIPSISMASK 0x0000C000L

// Button styles.
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_3STATE 0x00000005L
#define BS_AUTO3STATE 0x00000006L
#define BS_GROUPBOX 0x00000007L
#define BS_USERBUTTON 0x00000008L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_PUSHBOX 0x0000000AL
#define BS_OWNERDRAW 0x0000000BL
// Button kinds are numbers under this mask: BS_AUTOCHECKBOX is 3, which also has the bits of
// BS_DEFPUSHBUTTON and BS_CHECKBOX. Mask first when asking whether a button is the default one,
// and keep the bits above the mask when changing the kind.
#define BS_TYPEMASK 0x0000000FL
#define BS_LEFTTEXT 0x00000020L
#define BS_ICON 0x00000040L
#define BS_BITMAP 0x00000080L
#define BS_PUSHLIKE 0x00001000L
#define BS_MULTILINE 0x00002000L
#define BS_NOTIFY 0x00004000L
#define BS_FLAT 0x00008000L

// Edit styles.
#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_UPPERCASE 0x0008L
#define ES_LOWERCASE 0x0010L
#define ES_PASSWORD 0x0020L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_NOHIDESEL 0x0100L
#define ES_READONLY 0x0800L
#define ES_WANTRETURN 0x1000L
#define ES_NUMBER 0x2000L

// List box styles.
#define LBS_NOTIFY 0x0001L
#define LBS_SORT 0x0002L
#define LBS_NOREDRAW 0x0004L
#define LBS_MULTIPLESEL 0x0008L
#define LBS_OWNERDRAWFIXED 0x0010L
#define LBS_OWNERDRAWVARIABLE 0x0020L
// Matters for owner-drawn list boxes. With it the list keeps the texts; without it the string
// pointer passed to LB_ADDSTRING is kept as the item's data, and LB_GETTEXT yields that value
// instead of characters.
#define LBS_HASSTRINGS 0x0040L
#define LBS_USETABSTOPS 0x0080L
#define LBS_NOINTEGRALHEIGHT 0x0100L
#define LBS_WANTKEYBOARDINPUT 0x0400L
#define LBS_EXTENDEDSEL 0x0800L
#define LBS_DISABLENOSCROLL 0x1000L
#define LBS_NOSEL 0x4000L
// WS_BORDER | WS_VSCROLL | LBS_SORT | LBS_NOTIFY: 0x00800000 + 0x00200000 + 2 + 1. Because of the
// sorting, the index where a string lands is the answer of LB_ADDSTRING and not the number of
// items added so far.
#define LBS_STANDARD 0x00A00003L

// Combo box styles.
#define CBS_SIMPLE 0x0001L
#define CBS_DROPDOWN 0x0002L
// The three kinds share the two lowest bits, so 3 is a kind of its own. Test style & 3 for
// equality; looking for CBS_DROPDOWN by its bit also matches this one, which has no edit field.
#define CBS_DROPDOWNLIST 0x0003L
#define CBS_OWNERDRAWFIXED 0x0010L
#define CBS_OWNERDRAWVARIABLE 0x0020L
#define CBS_AUTOHSCROLL 0x0040L
#define CBS_OEMCONVERT 0x0080L
#define CBS_SORT 0x0100L
#define CBS_HASSTRINGS 0x0200L
#define CBS_NOINTEGRALHEIGHT 0x0400L
#define CBS_DISABLENOSCROLL 0x0800L

// Scroll bar styles and bars.
#define SBS_HORZ 0x0000L
#define SBS_VERT 0x0001L
#define SB_HORZ 0
#define SB_VERT 1
// With this value the window handle in the scroll calls is the scroll bar control itself. With
// SB_HORZ and SB_VERT it is the window that owns the bar.
#define SB_CTL 2
#define SB_BOTH 3

// ---------------------------------------------------------------- messages

#define WM_NULL 0x0000
// An answer of -1 here makes the creation fail, whereas WM_NCCREATE, which comes earlier, fails it
// by answering FALSE. The handle is valid in both, but CreateWindowExW has not returned yet, so
// the caller's variable is still unset.
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
// Ends a message loop instead of reaching a window procedure: GetMessageW answers 0 when it takes
// this message. Request it through PostQuitMessage.
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_SHOWWINDOW 0x0018
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_GETMINMAXINFO 0x0024
#define WM_NEXTDLGCTL 0x0028
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_DELETEITEM 0x002D
#define WM_VKEYTOITEM 0x002E
#define WM_CHARTOITEM 0x002F
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_COMPAREITEM 0x0039
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
#define WM_NOTIFYFORMAT 0x0055
#define WM_CONTEXTMENU 0x007B
#define WM_STYLECHANGING 0x007C
#define WM_STYLECHANGED 0x007D
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_NCCREATE 0x0081
// The last message a window gets, after its children are gone, which makes it the place to release
// data kept for the window. After WM_DESTROY further messages still arrive and may need that data.
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_NCLBUTTONDOWN 0x00A1

// WM_NCHITTEST answers.
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTHSCROLL 6
#define HTVSCROLL 7
#define HTBORDER 18
#define WM_GETDLGCODE 0x0087
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_INITDIALOG 0x0110
// The low word of wParam is the id and the high word the notification code; lParam is the
// control's handle. From a menu both the code and lParam are 0, so BN_CLICKED, also 0, is told
// from a menu choice by lParam.
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUSELECT 0x011F
#define WM_ENTERIDLE 0x0121
#define MSGF_DIALOGBOX 0  // WM_ENTERIDLE's wParam: a dialog box's loop is idle
#define MSGF_MENU 2
#define WM_CTLCOLORMSGBOX 0x0132
// The WM_CTLCOLOR messages ask the parent for a background brush. A dialog procedure returns the
// brush directly as its answer, an exception to the DWLP_MSGRESULT rule; the brush must outlive
// the call, as the asker does not free it.
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MOUSEWHEEL 0x020A
#define WM_PARENTNOTIFY 0x0210
#define WM_ENTERMENULOOP 0x0211
#define WM_EXITMENULOOP 0x0212
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
#define WM_UNDO 0x0304
#define WM_QUERYNEWPALETTE 0x030F
#define WM_PALETTEISCHANGING 0x0310
#define WM_PALETTECHANGED 0x0311
#define WM_PRINTCLIENT 0x0318
#define WM_THEMECHANGED 0x031A
// From here to 0x7FFF the numbers belong to the window class. The same number means different
// things to different classes, so send such a message only to a window whose class is known.
#define WM_USER 0x0400
#define WM_APP 0x8000

// WM_SIZE, WM_SHOWWINDOW, WM_ACTIVATE.
#define SIZE_RESTORED 0
#define WA_INACTIVE 0
#define WA_ACTIVE 1

// Mouse key state in wParam.
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008

// WM_GETDLGCODE answers.
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
// The same bit as DLGC_WANTALLKEYS. The lParam of WM_GETDLGCODE may point to the message in
// question, so a control can claim single keys instead of all keyboard input.
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// Dialog messages.
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
// Stands in the high word of the DM_GETDEFID answer when the dialog has a default button, whose id
// is then the low word. An answer of 0 means there is none, so check the high word before using
// the id.
#define DC_HASDEFID 0x534B

// Virtual keys.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_F1 0x70
#define VK_F4 0x73

// Scroll codes (WM_HSCROLL / WM_VSCROLL) and SCROLLINFO masks.
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
// The position comes in the high word of wParam and is limited to 16 bits. For longer ranges ask
// GetScrollInfo with SIF_TRACKPOS while the thumb is being dragged.
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8
#define SIF_RANGE 0x0001
#define SIF_PAGE 0x0002
#define SIF_POS 0x0004
#define SIF_DISABLENOSCROLL 0x0008
#define SIF_TRACKPOS 0x0010
// 1 + 2 + 4 + 0x10 = 0x17. SIF_DISABLENOSCROLL is left out because it is an instruction for
// setting, to grey an unneeded bar instead of hiding it, and not a value to read.
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)
#define ESB_ENABLE_BOTH 0x0000
#define ESB_DISABLE_LTUP 0x0001
#define ESB_DISABLE_RTDN 0x0002
#define ESB_DISABLE_BOTH 0x0003
#define SBM_SETPOS 0x00E0
#define SBM_GETPOS 0x00E1
#define SBM_SETRANGE 0x00E2
#define SBM_GETRANGE 0x00E3
#define SBM_SETRANGEREDRAW 0x00E6
#define SBM_SETSCROLLINFO 0x00E9
#define SBM_GETSCROLLINFO 0x00EA

// Button messages and notifications.
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BM_GETIMAGE 0x00F6
#define BM_SETIMAGE 0x00F7
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
// This bit and BST_FOCUS are added to the check state in the BM_GETSTATE answer. Mask with 3
// before comparing with BST_CHECKED: a checked button that is held down and has the focus answers
// 1 + 4 + 8 = 13.
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008
#define BN_CLICKED 0
#define BN_DOUBLECLICKED 5
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7

// Static messages and notifications.
#define STM_SETICON 0x0170
#define STM_GETICON 0x0171
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173
#define STN_CLICKED 0
#define STN_DBLCLK 1
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2

// Edit messages and notifications.
#define EM_GETSEL 0x00B0
// The start and end are character positions and the end is not included. 0 and -1 select the whole
// text, and a start of -1 removes the selection.
#define EM_SETSEL 0x00B1
#define EM_GETRECT 0x00B2
#define EM_SETRECT 0x00B3
#define EM_SETRECTNP 0x00B4
#define EM_SCROLL 0x00B5
#define EM_LINESCROLL 0x00B6
#define EM_SCROLLCARET 0x00B7
#define EM_GETMODIFY 0x00B8
#define EM_SETMODIFY 0x00B9
#define EM_GETLINECOUNT 0x00BA
#define EM_LINEINDEX 0x00BB
// Takes the position of a character and not a line number, as does EM_LINEFROMCHAR. Turn a line
// number into a position with EM_LINEINDEX first.
#define EM_LINELENGTH 0x00C1
#define EM_REPLACESEL 0x00C2
// The first WORD of the buffer must hold its size in characters before the message is sent. The
// copied line gets no terminating null, so the caller adds one at the returned length.
#define EM_GETLINE 0x00C4
#define EM_LIMITTEXT 0x00C5
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_CANUNDO 0x00C6
#define EM_UNDO 0x00C7
#define EM_LINEFROMCHAR 0x00C9
#define EM_SETPASSWORDCHAR 0x00CC
#define EM_EMPTYUNDOBUFFER 0x00CD
#define EM_GETFIRSTVISIBLELINE 0x00CE
#define EM_SETREADONLY 0x00CF
#define EM_SETWORDBREAKPROC 0x00D0
#define EM_GETWORDBREAKPROC 0x00D1
#define EM_GETPASSWORDCHAR 0x00D2
#define EM_GETLIMITTEXT 0x00D5
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_ERRSPACE 0x0500
#define EN_MAXTEXT 0x0501
#define WB_LEFT 0
#define WB_RIGHT 1
#define WB_ISDELIMITER 2

// List box messages and notifications.
#define LB_OKAY 0
// Message answers are pointer-sized LRESULTs, so compare them as signed values. LB_ERR is
// negative, which lets one test for a value below 0 catch LB_ERRSPACE as well.
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)
#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
#define LB_SETSEL 0x0185
// For lists with a single selection; LB_SETSEL is its counterpart for LBS_MULTIPLESEL and
// LBS_EXTENDEDSEL. An index of -1 clears the selection and still answers LB_ERR, so that answer is
// not a failure in this case.
#define LB_SETCURSEL 0x0186
#define LB_GETSEL 0x0187
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_SELECTSTRING 0x018C
#define LB_GETTOPINDEX 0x018E
#define LB_FINDSTRING 0x018F
#define LB_GETSELCOUNT 0x0190
#define LB_SETTABSTOPS 0x0192
#define LB_SETTOPINDEX 0x0197
#define LB_GETITEMRECT 0x0198
#define LB_GETITEMDATA 0x0199
#define LB_SETITEMDATA 0x019A
#define LB_SETCARETINDEX 0x019E
#define LB_GETCARETINDEX 0x019F
#define LB_SETITEMHEIGHT 0x01A0
#define LB_GETITEMHEIGHT 0x01A1
#define LB_FINDSTRINGEXACT 0x01A2
#define LB_SELITEMRANGEEX 0x0183
#define LB_GETSELITEMS 0x0191
#define LB_SELITEMRANGE 0x019B
#define LB_SETANCHORINDEX 0x019C
#define LB_GETANCHORINDEX 0x019D
// Notification codes travel in the high word of wParam, where -2 arrives as 0xFFFE. Cast the word
// to short before comparing, otherwise the test never matches; CBN_ERRSPACE needs the same.
#define LBN_ERRSPACE (-2)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBN_SELCANCEL 3
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5

// Combo box messages and notifications.
#define CB_OKAY 0
#define CB_ERR (-1)
#define CB_ERRSPACE (-2)
#define CB_GETEDITSEL 0x0140
#define CB_LIMITTEXT 0x0141
#define CB_SETEDITSEL 0x0142
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_FINDSTRING 0x014C
#define CB_SELECTSTRING 0x014D
#define CB_SETCURSEL 0x014E
#define CB_SHOWDROPDOWN 0x014F
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CB_SETITEMHEIGHT 0x0153
#define CB_GETITEMHEIGHT 0x0154
#define CB_GETDROPPEDSTATE 0x0157
#define CB_FINDSTRINGEXACT 0x0158
#define CB_GETTOPINDEX 0x015B
#define CB_SETTOPINDEX 0x015C
#define CB_SETMINVISIBLE 0x1701
#define CB_GETMINVISIBLE 0x1702
#define CBN_ERRSPACE (-1)
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
// The numbers do not match those of list boxes: 3 is LBN_SELCANCEL there, and LBN_SETFOCUS is 4.
// Find out which control sent the code before interpreting it.
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_EDITCHANGE 5
#define CBN_EDITUPDATE 6
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
#define CBN_SELENDOK 9
#define CBN_SELENDCANCEL 10

// Owner draw.
#define ODT_MENU 1
#define ODT_LISTBOX 2
#define ODT_COMBOBOX 3
#define ODT_BUTTON 4
#define ODT_STATIC 5
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004
#define ODS_SELECTED 0x0001
#define ODS_GRAYED 0x0002
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010
#define ODS_DEFAULT 0x0020
#define ODS_COMBOBOXEDIT 0x1000

// ---------------------------------------------------------------- window longs

#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
#define GCLP_MENUNAME (-8)
#define GCLP_HBRBACKGROUND (-10)
#define GCLP_HCURSOR (-12)
#define GCLP_HICON (-14)
#define GCLP_HMODULE (-16)
#define GCL_CBWNDEXTRA (-18)
#define GCL_CBCLSEXTRA (-20)
#define GCLP_WNDPROC (-24)
#define GCL_STYLE (-26)
#define GCLP_HICONSM (-34)

// Window long slots of a dialog (64-bit layout).
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC 8
// Each slot is 8 bytes wide, so this one ends at 24, inside the 30 bytes of DLGWINDOWEXTRA. A
// private dialog class must reserve at least DLGWINDOWEXTRA bytes and put its own data behind
// them.
#define DWLP_USER 16
#define DLGWINDOWEXTRA 30

// GetWindow relations.
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
// Goes by the parent alone, while GetParent may answer the owner of a popup window. GA_ROOTOWNER
// follows both kinds of link up to the top.
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

// ChildWindowFromPointEx.
#define CWP_ALL 0x0000
#define CWP_SKIPINVISIBLE 0x0001
#define CWP_SKIPDISABLED 0x0002
#define CWP_SKIPTRANSPARENT 0x0004

// ShowWindow.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// SetWindowPos.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
// Needed after a change of frame styles through SetWindowLongPtrW: it makes the window work out
// its client area again. It is usually combined with SWP_NOMOVE, SWP_NOSIZE and SWP_NOZORDER, so
// that nothing else changes.
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOSENDCHANGING 0x0400

// PeekMessage.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// Invalidation.
#define RDW_INVALIDATE 0x0001
#define RDW_ERASE 0x0004
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100

// ---------------------------------------------------------------- system values

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CMONITORS 80

// As a brush this is written (HBRUSH)(COLOR_SCROLLBAR + 1), so COLOR_WINDOW, 5, becomes 6.
// GetSysColor takes the plain number, and mixing the two forms picks the neighbouring colour.
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_3DFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_3DSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_HOTLIGHT 26

// Cursors and icons of the system, by id.
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_HAND MAKEINTRESOURCEW(32649)
// Icons and cursors use the same numbers, 32512 being both this and IDC_ARROW. What is meant
// follows from the call, LoadIconW or LoadCursorW, so a mixed-up name loads something else without
// an error from the compiler.
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDI_ERROR MAKEINTRESOURCEW(32513)
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_WARNING MAKEINTRESOURCEW(32515)
#define IDI_INFORMATION MAKEINTRESOURCEW(32516)

// Menus.
#define MF_STRING 0x0000
#define MF_GRAYED 0x0001
#define MF_DISABLED 0x0002
#define MF_CHECKED 0x0008
#define MF_POPUP 0x0010
#define MF_END 0x0080
#define MF_SEPARATOR 0x0800
// MF_BYCOMMAND, MF_ENABLED, MF_UNCHECKED and MF_STRING are all 0 and only make calls readable.
// Test for the opposite bit instead, for example that MF_BYPOSITION is not set.
#define MF_BYCOMMAND 0x0000
#define MF_BYPOSITION 0x0400
#define MF_ENABLED 0x0000
#define MF_UNCHECKED 0x0000
#define TPM_LEFTALIGN 0x0000
#define TPM_RIGHTBUTTON 0x0002
#define TPM_NONOTIFY 0x0080
// Makes TrackPopupMenu answer the chosen command id instead of only success or failure, though its
// type stays BOOL. An answer of 0 then means that nothing was chosen, so menu items need ids other
// than 0.
#define TPM_RETURNCMD 0x0100

// ---------------------------------------------------------------- functions

// Message boxes: 0 when the box cannot be shown (an unknown owner window).
// They are modal dialogs: the owner is disabled while the box is open.
WINBASEAPI int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
WINBASEAPI int WINAPI MessageBoxIndirectW(LPCMSGBOXPARAMSW params);
WINBASEAPI BOOL WINAPI MessageBeep(UINT type);

// Classes. The system classes "Button", "Edit", "Static", "ListBox", "ComboBox",
// "ScrollBar" and the dialog class "#32770" always exist.
WINBASEAPI ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* wc);
WINBASEAPI ATOM WINAPI RegisterClassW(const WNDCLASSW* wc);
// Fails while windows of the class still exist, so destroy them first. A module that is unloaded
// with its class still registered leaves a procedure pointer to code that is gone.
WINBASEAPI BOOL WINAPI UnregisterClassW(LPCWSTR name, HINSTANCE instance);
WINBASEAPI BOOL WINAPI GetClassInfoExW(HINSTANCE instance, LPCWSTR name, WNDCLASSEXW* wc);
WINBASEAPI int WINAPI GetClassNameW(HWND window, LPWSTR buffer, int size);
WINBASEAPI ULONG_PTR WINAPI GetClassLongPtrW(HWND window, int index);
// Changes the value for the whole class and not just for the window passed, which only identifies
// the class.
WINBASEAPI ULONG_PTR WINAPI SetClassLongPtrW(HWND window, int index, LONG_PTR value);

// Windows.
WINBASEAPI HWND WINAPI CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x,
                                       int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                       LPVOID param);
// Supplies 0 for the extended style. For a child window the menu argument m carries the control
// id, cast to HMENU, which GetDlgItem later looks for.
#define CreateWindowW(c, t, s, x, y, w, h, p, m, i, a) CreateWindowExW(0, c, t, s, x, y, w, h, p, m, i, a)
WINBASEAPI BOOL WINAPI DestroyWindow(HWND window);
WINBASEAPI BOOL WINAPI IsWindow(HWND window);
WINBASEAPI LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Forwards to a procedure saved when a window was subclassed. Use it instead of calling the saved
// pointer, as the value from GWLP_WNDPROC may be a handle that only this function understands.
WINBASEAPI LRESULT WINAPI CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wparam,
                                          LPARAM lparam);

// Window longs: 0 with ERROR_INVALID_WINDOW_HANDLE for an unknown window,
// ERROR_INVALID_INDEX for a slot the window does not have.
WINBASEAPI LONG_PTR WINAPI GetWindowLongPtrW(HWND window, int index);
// Answers the previous value, and that may rightly be 0. To tell this from a failure, call
// SetLastError(0) before and look at GetLastError after an answer of 0.
WINBASEAPI LONG_PTR WINAPI SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
// Reads only 32 bits, enough for styles and ids. Procedure addresses and object pointers need the
// Ptr form, or their upper half is lost.
WINBASEAPI LONG WINAPI GetWindowLongW(HWND window, int index);
WINBASEAPI LONG WINAPI SetWindowLongW(HWND window, int index, LONG value);

// Properties.
WINBASEAPI BOOL WINAPI SetPropW(HWND window, LPCWSTR name, HANDLE data);
WINBASEAPI HANDLE WINAPI GetPropW(HWND window, LPCWSTR name);
WINBASEAPI HANDLE WINAPI RemovePropW(HWND window, LPCWSTR name);

// Relations.
WINBASEAPI HWND WINAPI GetParent(HWND window);
WINBASEAPI HWND WINAPI SetParent(HWND window, HWND parent);
WINBASEAPI HWND WINAPI GetAncestor(HWND window, UINT flags);
WINBASEAPI HWND WINAPI GetWindow(HWND window, UINT relation);
// Searches direct children only, so a control inside a nested dialog must be looked up through
// that inner dialog.
WINBASEAPI HWND WINAPI GetDlgItem(HWND dialog, int id);
WINBASEAPI int WINAPI GetDlgCtrlID(HWND window);
WINBASEAPI BOOL WINAPI IsChild(HWND parent, HWND window);
WINBASEAPI HWND WINAPI GetDesktopWindow(void);
WINBASEAPI HWND WINAPI ChildWindowFromPointEx(HWND parent, POINT point, UINT flags);
WINBASEAPI HWND WINAPI ChildWindowFromPoint(HWND parent, POINT point);
WINBASEAPI HWND WINAPI WindowFromPoint(POINT point);
// Returning FALSE stops the enumeration. EnumChildWindows also visits children of children, so a
// callback that wants one level has to compare the parent itself.
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);
WINBASEAPI BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM data);

// Messages.
WINBASEAPI LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Returns before the message is handled, unlike SendMessageW. Do not post a pointer to a local
// variable: it would be dead by the time the receiver looks at it.
WINBASEAPI BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
WINBASEAPI BOOL WINAPI PostThreadMessageW(DWORD thread, UINT message, WPARAM wparam, LPARAM lparam);
WINBASEAPI VOID WINAPI PostQuitMessage(int exit_code);
// Has three kinds of answer despite its type: positive for a message, 0 for WM_QUIT and -1 for an
// error such as an invalid window. Loop while the answer is greater than 0; a plain nonzero test
// keeps running on errors.
WINBASEAPI BOOL WINAPI GetMessageW(LPMSG msg, HWND window, UINT first, UINT last);
WINBASEAPI BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT first, UINT last, UINT remove);
WINBASEAPI BOOL WINAPI TranslateMessage(const MSG* msg);
WINBASEAPI LRESULT WINAPI DispatchMessageW(const MSG* msg);
// Call it before TranslateMessage and DispatchMessageW in the loop of a modeless dialog. A nonzero
// answer means the message has been dealt with, and passing it on would process it twice.
WINBASEAPI BOOL WINAPI IsDialogMessageW(HWND dialog, LPMSG msg);
WINBASEAPI BOOL WINAPI InSendMessage(void);
WINBASEAPI DWORD WINAPI GetWindowThreadProcessId(HWND window, LPDWORD process);
WINBASEAPI LRESULT WINAPI SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam);
WINBASEAPI DWORD WINAPI GetMessagePos(void);
WINBASEAPI LONG WINAPI GetMessageTime(void);

// Timers on the platform clock.
WINBASEAPI UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc);
WINBASEAPI BOOL WINAPI KillTimer(HWND window, UINT_PTR id);

// State.
WINBASEAPI BOOL WINAPI ShowWindow(HWND window, int command);
// Looks at the ancestors too, so a control with WS_VISIBLE set is not visible by this answer while
// its dialog is hidden. Read the style to learn the window's own setting.
WINBASEAPI BOOL WINAPI IsWindowVisible(HWND window);
// The answer is nonzero when the window was disabled before, not when the call succeeded. To
// restore a state later, disable the window again if that answer was nonzero.
WINBASEAPI BOOL WINAPI EnableWindow(HWND window, BOOL enable);
WINBASEAPI BOOL WINAPI IsWindowEnabled(HWND window);
WINBASEAPI HWND WINAPI SetFocus(HWND window);
WINBASEAPI HWND WINAPI GetFocus(void);
WINBASEAPI HWND WINAPI GetActiveWindow(void);
WINBASEAPI HWND WINAPI SetActiveWindow(HWND window);
WINBASEAPI HWND WINAPI GetForegroundWindow(void);
WINBASEAPI BOOL WINAPI SetForegroundWindow(HWND window);
WINBASEAPI HWND WINAPI GetCapture(void);
WINBASEAPI HWND WINAPI SetCapture(HWND window);
WINBASEAPI BOOL WINAPI ReleaseCapture(void);

// Positions. Rectangles of children are relative to the parent's client area; the
// screen is the desktop window of 1920 x 1080 pixels (scaled with the DPI).
WINBASEAPI BOOL WINAPI SetWindowPos(HWND window, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
WINBASEAPI BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
WINBASEAPI BOOL WINAPI GetWindowRect(HWND window, LPRECT rect);
WINBASEAPI BOOL WINAPI GetClientRect(HWND window, LPRECT rect);
// The window rectangle that holds a client rectangle: the frame and title bar of a
// top-level window of that style added.
WINBASEAPI BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD ex_style);
WINBASEAPI BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
// Converts an array in place. A RECT can be passed as two points with a count of 2. An answer of 0
// is also correct when the offset is zero.
WINBASEAPI int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
WINBASEAPI BOOL WINAPI ClientToScreen(HWND window, LPPOINT point);
WINBASEAPI BOOL WINAPI ScreenToClient(HWND window, LPPOINT point);
WINBASEAPI BOOL WINAPI GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);
WINBASEAPI BOOL WINAPI GetCursorPos(LPPOINT point);

// Text.
WINBASEAPI BOOL WINAPI SetWindowTextW(HWND window, LPCWSTR text);
WINBASEAPI int WINAPI GetWindowTextW(HWND window, LPWSTR buffer, int size);
WINBASEAPI int WINAPI GetWindowTextLengthW(HWND window);
WINBASEAPI BOOL WINAPI SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
WINBASEAPI UINT WINAPI GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size);
WINBASEAPI BOOL WINAPI SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed);
// The number alone cannot show a failure, as 0 is also a valid entry. Pass translated to tell an
// empty or malformed field from a typed 0, and use is_signed when a minus sign is allowed.
WINBASEAPI UINT WINAPI GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed);
WINBASEAPI BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check);
WINBASEAPI UINT WINAPI IsDlgButtonChecked(HWND dialog, int id);
// Checks one button and clears the others whose ids lie from first to last. The ids of a group
// must therefore be consecutive, with no foreign button between them.
WINBASEAPI BOOL WINAPI CheckRadioButton(HWND dialog, int first, int last, int check);

// Scroll bars: SB_CTL controls, and a window's own SB_VERT and SB_HORZ bars.
WINBASEAPI BOOL WINAPI ShowScrollBar(HWND window, int bar, BOOL show);
WINBASEAPI BOOL WINAPI EnableScrollBar(HWND window, UINT bar, UINT arrows);
WINBASEAPI int WINAPI SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL redraw);
WINBASEAPI BOOL WINAPI GetScrollInfo(HWND window, int bar, LPSCROLLINFO info);
WINBASEAPI int WINAPI SetScrollPos(HWND window, int bar, int pos, BOOL redraw);
WINBASEAPI int WINAPI GetScrollPos(HWND window, int bar);
WINBASEAPI BOOL WINAPI SetScrollRange(HWND window, int bar, int min, int max, BOOL redraw);
WINBASEAPI BOOL WINAPI GetScrollRange(HWND window, int bar, LPINT min, LPINT max);

// System values.
WINBASEAPI int WINAPI GetSystemMetrics(int index);
WINBASEAPI DWORD WINAPI GetSysColor(int index);
// The brush belongs to the system and must not be deleted by the caller.
WINBASEAPI HBRUSH WINAPI GetSysColorBrush(int index);
WINBASEAPI UINT WINAPI GetDoubleClickTime(void);

// Cursors (recorded, never shown) and icons.
WINBASEAPI HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR name);
WINBASEAPI HCURSOR WINAPI SetCursor(HCURSOR cursor);
WINBASEAPI HCURSOR WINAPI GetCursor(void);
// Bitmaps (RT_BITMAP) and icons (RT_GROUP_ICON) of a module; with no module, the
// system's icons (IDI_*).
WINBASEAPI HBITMAP WINAPI LoadBitmapW(HINSTANCE instance, LPCWSTR name);
WINBASEAPI HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name);

// Menus from MENU resources; TrackPopupMenu answers from the test script.
WINBASEAPI HMENU WINAPI LoadMenuW(HINSTANCE instance, LPCWSTR name);
WINBASEAPI HMENU WINAPI LoadMenuIndirectW(const void* menu_template);
WINBASEAPI HMENU WINAPI CreatePopupMenu(void);
// With MF_POPUP the id argument is the handle of the submenu. That submenu then belongs to the
// menu and goes away with it in DestroyMenu, so it must not be destroyed separately.
WINBASEAPI BOOL WINAPI AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text);
WINBASEAPI BOOL WINAPI DestroyMenu(HMENU menu);
WINBASEAPI HMENU WINAPI GetSubMenu(HMENU menu, int position);
WINBASEAPI int WINAPI GetMenuItemCount(HMENU menu);
// Answers (UINT)-1 for an entry that opens a submenu, as such an entry has no command id;
// GetSubMenu gives its menu instead.
WINBASEAPI UINT WINAPI GetMenuItemID(HMENU menu, int position);
WINBASEAPI int WINAPI GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int size, UINT flags);
WINBASEAPI DWORD WINAPI CheckMenuItem(HMENU menu, UINT item, UINT check);
WINBASEAPI BOOL WINAPI EnableMenuItem(HMENU menu, UINT item, UINT enable);
WINBASEAPI UINT WINAPI GetMenuState(HMENU menu, UINT item, UINT flags);
WINBASEAPI BOOL WINAPI TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND window,
                                      const RECT* unused);

// Painting (windows paint into off-screen surfaces).
WINBASEAPI BOOL WINAPI InvalidateRect(HWND window, const RECT* rect, BOOL erase);
WINBASEAPI BOOL WINAPI ValidateRect(HWND window, const RECT* rect);
WINBASEAPI BOOL WINAPI UpdateWindow(HWND window);
WINBASEAPI BOOL WINAPI RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags);
WINBASEAPI BOOL WINAPI GetUpdateRect(HWND window, LPRECT rect, BOOL erase);
// For use while handling WM_PAINT and always paired with EndPaint. It clears the update region; a
// handler that neither calls it nor validates the window gets WM_PAINT again and again.
WINBASEAPI HDC WINAPI BeginPaint(HWND window, LPPAINTSTRUCT paint);
WINBASEAPI BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT* paint);
// Each handle obtained here or from GetWindowDC is given back with ReleaseDC, while one from
// BeginPaint is given back with EndPaint.
WINBASEAPI HDC WINAPI GetDC(HWND window);
WINBASEAPI HDC WINAPI GetWindowDC(HWND window);

// Drawing of the user-interface side on memory DCs of 32 bits per pixel. Brushes are
// system colours, (HBRUSH)(COLOR_x + 1) or GetSysColorBrush.
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
// DT_VCENTER and DT_BOTTOM take effect only together with this flag. To centre several lines
// vertically, measure them with DT_CALCRECT and move the rectangle.
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
#define DT_CALCRECT 0x00000400
// Without it an ampersand marks the next character as underlined and is not drawn itself, so text
// from outside, such as a file name, needs this flag to show its ampersands.
#define DT_NOPREFIX 0x00000800
#define DT_INTERNAL 0x00001000
#define DT_EDITCONTROL 0x00002000
#define DT_PATH_ELLIPSIS 0x00004000
#define DT_END_ELLIPSIS 0x00008000
#define DT_MODIFYSTRING 0x00010000
#define DT_WORD_ELLIPSIS 0x00040000
#define DT_HIDEPREFIX 0x00100000
#define DT_PREFIXONLY 0x00200000
WINBASEAPI int WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush);
WINBASEAPI int WINAPI FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
WINBASEAPI BOOL WINAPI DrawFocusRect(HDC dc, const RECT* rect);
// Text in the dialog font (the template's size at the screen DPI) in black; answers
// the text's height. DT_CALCRECT measures without drawing.
WINBASEAPI int WINAPI DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format);
WINBASEAPI int WINAPI ReleaseDC(HWND window, HDC dc);

// Dialogs. DialogBoxParamW answers -1 (ERROR_RESOURCE_NAME_NOT_FOUND) for a missing
// template; the Indirect forms take a DIALOG or DIALOGEX template in memory.
WINBASEAPI INT_PTR WINAPI DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc,
                                          LPARAM param);
WINBASEAPI INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialog_template,
                                                  HWND owner, DLGPROC proc, LPARAM param);
WINBASEAPI HWND WINAPI CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc,
                                          LPARAM param);
WINBASEAPI HWND WINAPI CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialog_template,
                                                  HWND owner, DLGPROC proc, LPARAM param);
#define DialogBoxW(i, n, o, p) DialogBoxParamW(i, n, o, p, 0)
#define CreateDialogW(i, n, o, p) CreateDialogParamW(i, n, o, p, 0)
// For modal dialogs: it records the result that the DialogBox call will answer and lets the loop
// end after the current message, so code after it in the procedure still runs. A modeless dialog
// is closed with DestroyWindow.
WINBASEAPI BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
WINBASEAPI LRESULT WINAPI DefDlgProcW(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// Converts dialog units into pixels with the dialog's own font: a horizontal unit is a quarter of
// the average character width, a vertical one an eighth of the height. With a 6 by 13 font, 40 by
// 16 units become 60 by 26 pixels.
WINBASEAPI BOOL WINAPI MapDialogRect(HWND dialog, LPRECT rect);
// Holds the width in the low word and the height in the high word, for the system font. For a
// dialog with another font use MapDialogRect.
WINBASEAPI LONG WINAPI GetDialogBaseUnits(void);
WINBASEAPI HWND WINAPI GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
// Moves within the group that a WS_GROUP control begins and wraps round at its ends, as the arrow
// keys do. GetNextDlgTabItem walks the WS_TABSTOP controls instead.
WINBASEAPI HWND WINAPI GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
