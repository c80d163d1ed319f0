// Base types, constants, error codes and fixed-layout records of the Windows API,
// with Windows widths on Linux x86_64: WCHAR is UTF-16 (char16_t), LONG and DWORD are
// 32 bits, handles are pointer-sized. Every record is checked for size and key offsets.
#pragma once

#include <cstddef>
#include <cstdint>

// Keeps the symbol exported even when the library is built with hidden visibility as the default.
#define KELV_API __attribute__((visibility("default")))
#define WINAPI
#define CALLBACK
#define APIENTRY
#ifdef __cplusplus
// C linkage leaves the name unmangled, so it can be found by its plain text at run time; it also
// rules out overloads.
#define KELV_EXTERN_C extern "C"
#else
#define KELV_EXTERN_C
#endif
// A Win32 function exported by the stand-in.
#define WINBASEAPI KELV_EXTERN_C KELV_API
// Pointer-sized fields follow the build's width. Records are checked against the
// 64-bit Windows layouts; the 32-bit settings-access build skips those checks.
#define KELV_LP64_LAYOUT(condition) (sizeof(void*) != 8 || (condition))

typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
// Four bytes, not a C++ bool. Any nonzero value counts as true, so test against FALSE or zero
// rather than comparing with TRUE.
typedef int32_t BOOL;
typedef BOOL* PBOOL;
typedef BOOL* LPBOOL;
typedef uint8_t BYTE;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef uint8_t UCHAR;
// One byte, so it cannot replace the four-byte BOOL in a record without moving the fields behind
// it.
typedef uint8_t BOOLEAN;
typedef char CHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef uint16_t WORD;
typedef WORD* PWORD;
typedef WORD* LPWORD;
typedef int32_t INT;
typedef uint32_t UINT;
// Built on int32_t because the native long is 64 bits on x86_64 Linux. A long* therefore cannot
// stand in for a LONG*, and printf needs %d, not %ld.
typedef int32_t LONG;
typedef LONG* PLONG;
typedef LONG* LPLONG;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef DWORD* PDWORD;
typedef DWORD* LPDWORD;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORDLONG;
typedef uint64_t DWORD64;
typedef intptr_t INT_PTR;
// Holds a pointer without loss. Casting a pointer to DWORD instead would drop its upper half on
// x86_64.
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef ptrdiff_t SSIZE_T;
typedef SIZE_T* PSIZE_T;
typedef float FLOAT;
// Literals need the u"" prefix. L"" gives wchar_t, which is 4 bytes on Linux, so wcslen and its
// relatives do not work on these strings either. A character beyond U+FFFF takes two units.
typedef char16_t WCHAR;
typedef WCHAR* PWSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* PCWSTR;
// Signed on purpose: the top bit marks failure, and SUCCEEDED and FAILED only look at the sign.
typedef LONG HRESULT;
typedef WORD LANGID;
typedef DWORD LCID;
typedef DWORD LCTYPE;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef WORD ATOM;

// Stops the build if a base type has the wrong width, before the record checks below fail in less
// obvious ways.
static_assert(sizeof(WCHAR) == 2 && sizeof(LONG) == 4 && sizeof(DWORD) == 4 && sizeof(BOOL) == 4);
static_assert(sizeof(WPARAM) == sizeof(void*) && sizeof(LPARAM) == sizeof(void*));

// Handles are opaque pointers; distinct struct tags keep them from mixing.
#define KELV_DECLARE_HANDLE(name) \
    struct name##__ {             \
        int unused;               \
    };                            \
    typedef struct name##__* name
// As void*, it accepts any typed handle without a cast, but C++ needs a cast for the way back.
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE* LPHANDLE;
KELV_DECLARE_HANDLE(HINSTANCE);
// An alias, not a separate handle type, so module and instance handles can be passed for one
// another.
typedef HINSTANCE HMODULE;
KELV_DECLARE_HANDLE(HKEY);
typedef HKEY* PHKEY;
KELV_DECLARE_HANDLE(HWND);
KELV_DECLARE_HANDLE(HDC);
KELV_DECLARE_HANDLE(HBITMAP);
KELV_DECLARE_HANDLE(HICON);
KELV_DECLARE_HANDLE(HRSRC);
KELV_DECLARE_HANDLE(HFONT);
KELV_DECLARE_HANDLE(HBRUSH);
KELV_DECLARE_HANDLE(HPEN);
KELV_DECLARE_HANDLE(HMENU);
KELV_DECLARE_HANDLE(HPALETTE);
KELV_DECLARE_HANDLE(HRGN);
// Untyped, so one parameter can take a font, brush, pen or bitmap. The compiler cannot catch the
// wrong kind here.
typedef HANDLE HGDIOBJ;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef HICON HCURSOR;
// In C++ this signature takes no arguments, so the pointer must be cast to the real function type,
// such as WSAStartup_fn*, before the call.
typedef int (*FARPROC)();

#define TRUE 1
#define FALSE 0
// Counts the terminating NUL, which leaves 259 characters for the path.
#define MAX_PATH 260
// Not null, so a null test misses it. CreateActCtxW, for one, returns this value on failure. The
// cast through LONG_PTR sets all bits at either pointer width.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define INFINITE 0xFFFFFFFFu

// The first argument is the low byte: MAKEWORD(2, 1) is 0x0102. Both arguments are masked to 8
// bits, so excess bits cannot spill into the other half.
#define MAKEWORD(a, b) ((WORD)(((BYTE)((DWORD_PTR)(a) & 0xff)) | ((WORD)((BYTE)((DWORD_PTR)(b) & 0xff))) << 8))
// The high half is widened to DWORD before the shift. The result is signed, so it is negative when
// bit 15 of b is set.
#define MAKELONG(a, b) ((LONG)(((WORD)((DWORD_PTR)(a) & 0xffff)) | ((DWORD)((WORD)((DWORD_PTR)(b) & 0xffff))) << 16))
// The result is unsigned. A packed coordinate of -5 comes out as 65531 and needs a cast to SHORT
// to get its sign back.
#define LOWORD(l) ((WORD)((DWORD_PTR)(l) & 0xffff))
// The WORD cast drops everything above bit 31, so a 64-bit LPARAM works as well as a 32-bit one.
#define HIWORD(l) ((WORD)((DWORD_PTR)(l) >> 16))
#define LOBYTE(w) ((BYTE)((DWORD_PTR)(w) & 0xff))
#define HIBYTE(w) ((BYTE)((DWORD_PTR)(w) >> 8))
// The primary language fills the low 10 bits and the sublanguage the bits above: LANG_JAPANESE
// with SUBLANG_DEFAULT gives 0x0400 | 0x11 = 0x0411.
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
// Puts the sort order above the 16-bit language identifier, so with SORT_DEFAULT the LCID equals
// the LANGID.
#define MAKELCID(lgid, srtid) ((DWORD)((((DWORD)((WORD)(srtid))) << 16) | ((DWORD)((WORD)(lgid)))))

// HRESULT values.
#define S_OK ((HRESULT)0)
// A success code: SUCCEEDED(S_FALSE) is true, while a comparison with S_OK is false.
#define S_FALSE ((HRESULT)1)
// The cast matters on Linux, where the L literal is a 64-bit positive number. As HRESULT it
// becomes -2147467263, which FAILED recognises.
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
// Wraps a system error code in its low 16 bits: 0x57 is 87, ERROR_INVALID_PARAMETER. E_OUTOFMEMORY
// wraps 14 in the same way.
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

// System error codes (GetLastError, registry and spooler results).
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_CANT_ACCESS_FILE 1920L
#define ERROR_INVALID_HANDLE 6L
// Separate from ERROR_OUTOFMEMORY (14), so code that tests for lack of memory may have to accept
// both.
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_BAD_FORMAT 11L
#define ERROR_INVALID_ACCESS 12L
#define ERROR_INVALID_DATA 13L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NOT_READY 21L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_GEN_FAILURE 31L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_HANDLE_EOF 38L
#define ERROR_HANDLE_DISK_FULL 39L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_PRINT_CANCELLED 63L
#define ERROR_FILE_EXISTS 80L
#define ERROR_CANNOT_MAKE 82L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BUFFER_OVERFLOW 111L
#define ERROR_DISK_FULL 112L
#define ERROR_FILE_TOO_LARGE 223L
#define ERROR_BAD_DRIVER_LEVEL 119L
#define ERROR_CALL_NOT_IMPLEMENTED 120L
// ERROR_MORE_DATA is a different code for a similar case; registry value queries use that one when
// the buffer is too small.
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_INVALID_LEVEL 124L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_NEGATIVE_SEEK 131L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_BUSY 170L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_NO_DATA 232L
#define ERROR_MORE_DATA 234L
// The ordinary end of an enumeration, such as a loop over registry keys, rather than a fault.
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_NOACCESS 998L
#define ERROR_INVALID_FLAGS 1004L
#define ERROR_BADDB 1009L
#define ERROR_BADKEY 1010L
#define ERROR_CANTOPEN 1011L
#define ERROR_CANTREAD 1012L
#define ERROR_CANTWRITE 1013L
#define ERROR_REGISTRY_CORRUPT 1015L
#define ERROR_KEY_DELETED 1018L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_CANCELLED 1223L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_TIMEOUT 1460L
#define ERROR_INVALID_USER_BUFFER 1784L
#define ERROR_UNKNOWN_PRINTER_DRIVER 1797L
#define ERROR_INVALID_PRINTER_NAME 1801L
#define ERROR_PRINTER_ALREADY_EXISTS 1802L
#define ERROR_PRINTER_DRIVER_IN_USE 3001L
#define ERROR_INVALID_PRINTER_COMMAND 1803L
#define ERROR_INVALID_DATATYPE 1804L
#define ERROR_INVALID_ENVIRONMENT 1805L
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_INVALID_FORM_NAME 1902L
#define ERROR_INVALID_FORM_SIZE 1903L
#define ERROR_INVALID_PRINTER_STATE 1906L
#define ERROR_SPL_NO_STARTDOC 3003L
#define ERROR_PRINTER_NOT_FOUND 3012L

// Geometry.
typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *PPOINT, *LPPOINT;
// One type with POINT, not just the same layout, so overloads cannot tell them apart. SIZEL and
// RECTL are likewise aliases.
typedef POINT POINTL;
typedef POINT* PPOINTL;
typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE, *PSIZE, *LPSIZE;
typedef SIZE SIZEL;
typedef SIZE* PSIZEL;
typedef struct tagRECT {
    LONG left;
    LONG top;
    // By Windows convention right and bottom lie just outside the rectangle, so the width is right
    // - left with no 1 added.
    LONG right;
    LONG bottom;
} RECT, *PRECT, *LPRECT;
typedef RECT RECTL;
typedef RECT* PRECTL;
typedef const RECT* LPCRECT;
static_assert(sizeof(POINT) == 8 && sizeof(SIZE) == 8 && sizeof(RECT) == 16);

// The first three members are integers in native order, so on x86 their bytes in memory run
// opposite to the printed text; Data4 keeps the printed order. IID and CLSID are the same type.
typedef struct _GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID, IID, CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
static_assert(sizeof(GUID) == 16);

// The halves match QuadPart only on a little-endian machine: 0x100000002 gives LowPart 2 and
// HighPart 1. The sign lives in HighPart. The halves are reached through u.
typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;
static_assert(sizeof(LARGE_INTEGER) == 8);

// Padding after nLength and after bInheritHandle brings the 64-bit size to 24. With 4-byte
// pointers it is smaller, hence the guarded check.
typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;
static_assert(KELV_LP64_LAYOUT(sizeof(SECURITY_ATTRIBUTES) == 24));

// Time.
typedef struct _FILETIME {
    DWORD dwLowDateTime;  // 100 ns units since 1601-01-01, low half
    // The two halves align only to 4 bytes, so join them with a shift, as clock.cpp does, instead
    // of casting the record to a 64-bit pointer.
    DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;
static_assert(sizeof(FILETIME) == 8);

typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    // 0 is Sunday. It stands before wDay, which is easy to miss in a positional initialiser: 29
    // February 2024, a Thursday, starts {2024, 2, 4, 29}.
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;
static_assert(sizeof(SYSTEMTIME) == 16 && offsetof(SYSTEMTIME, wDay) == 6 && offsetof(SYSTEMTIME, wMilliseconds) == 14);

// Operating system version.
typedef struct _OSVERSIONINFOW {
    // The caller sets this to the size of its record before the call, which is how the 276-byte
    // form is told from the 284-byte extended one.
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *POSVERSIONINFOW, *LPOSVERSIONINFOW;
static_assert(sizeof(OSVERSIONINFOW) == 276 && offsetof(OSVERSIONINFOW, szCSDVersion) == 20);

typedef struct _OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
} OSVERSIONINFOA, *POSVERSIONINFOA, *LPOSVERSIONINFOA;
static_assert(sizeof(OSVERSIONINFOA) == 148);

// Repeats OSVERSIONINFOW field for field, so a pointer to it can be passed as the shorter type.
// The 8 additional bytes start at offset 276, and inserting a field earlier would break that.
typedef struct _OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXW, *POSVERSIONINFOEXW, *LPOSVERSIONINFOEXW;
static_assert(sizeof(OSVERSIONINFOEXW) == 284 && offsetof(OSVERSIONINFOEXW, wServicePackMajor) == 276);

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

// Fonts.
#define LF_FACESIZE 32
typedef struct tagLOGFONTW {
    // A negative value asks for a character height and a positive one for a cell height. 8 points
    // at 96 dpi is MulDiv(-8, 96, 72) = -11.
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    // Room for 31 units and the NUL; 28 + 64 gives the 92 bytes checked below.
    WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;
static_assert(sizeof(LOGFONTW) == 92 && offsetof(LOGFONTW, lfItalic) == 20 && offsetof(LOGFONTW, lfFaceName) == 28);

// The public DEVMODE.
#define CCHDEVICENAME 32
#define CCHFORMNAME 32
// Only the public part. A driver's private data follows it directly, so a copy must cover dmSize +
// dmDriverExtra bytes, not sizeof(DEVMODEW).
typedef struct _devicemodeW {
    WCHAR dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    // Locates the private data. Use this rather than sizeof, since a record made for another
    // DEVMODE version can have a shorter public part.
    WORD dmSize;
    WORD dmDriverExtra;
    // Says which members carry a value; setting a member without its DM_ bit leaves it open to
    // being ignored.
    DWORD dmFields;
    union {
        struct {
            SHORT dmOrientation;
            SHORT dmPaperSize;
            // A SHORT in these units reaches 3276.7 mm; A4 is 2970 long and 2100 wide.
            SHORT dmPaperLength;  // 0.1 mm
            SHORT dmPaperWidth;   // 0.1 mm
            SHORT dmScale;        // percent
            SHORT dmCopies;
            SHORT dmDefaultSource;
            // A positive value is a resolution in dpi; a negative one is one of the DMRES_ grades.
            SHORT dmPrintQuality;
        };
        // Overlays the eight printer SHORTs with 8 + 4 + 4 bytes. Writing dmPosition overwrites
        // orientation, paper size, length and width, so one record serves either a printer or a
        // display.
        struct {
            POINTL dmPosition;
            DWORD dmDisplayOrientation;
            DWORD dmDisplayFixedOutput;
        };
    };
    SHORT dmColor;
    SHORT dmDuplex;
    SHORT dmYResolution;
    SHORT dmTTOption;
    SHORT dmCollate;
    WCHAR dmFormName[CCHFORMNAME];
    // Ends at offset 168, already a multiple of 4, so no padding comes before dmBitsPerPel.
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    union {
        DWORD dmDisplayFlags;
        // Shares its four bytes with dmDisplayFlags; DM_NUP or DM_DISPLAYFLAGS in dmFields tells
        // which is meant.
        DWORD dmNup;
    };
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod;
    DWORD dmICMIntent;
    DWORD dmMediaType;
    DWORD dmDitherType;
    DWORD dmReserved1;
    DWORD dmReserved2;
    DWORD dmPanningWidth;
    DWORD dmPanningHeight;
} DEVMODEW, *PDEVMODEW, *LPDEVMODEW;
static_assert(sizeof(DEVMODEW) == 220);
static_assert(offsetof(DEVMODEW, dmSpecVersion) == 64 && offsetof(DEVMODEW, dmSize) == 68 &&
              offsetof(DEVMODEW, dmDriverExtra) == 70 && offsetof(DEVMODEW, dmFields) == 72);
// These names resolve through the anonymous struct in the union, so the check also pins where the
// printer view begins.
static_assert(offsetof(DEVMODEW, dmOrientation) == 76 && offsetof(DEVMODEW, dmPaperSize) == 78 &&
              offsetof(DEVMODEW, dmCopies) == 86 && offsetof(DEVMODEW, dmPrintQuality) == 90);
static_assert(offsetof(DEVMODEW, dmColor) == 92 && offsetof(DEVMODEW, dmCollate) == 100 &&
              offsetof(DEVMODEW, dmFormName) == 102 && offsetof(DEVMODEW, dmLogPixels) == 166);
static_assert(offsetof(DEVMODEW, dmBitsPerPel) == 168 && offsetof(DEVMODEW, dmNup) == 180 &&
              offsetof(DEVMODEW, dmICMMethod) == 188 && offsetof(DEVMODEW, dmMediaType) == 196 &&
              offsetof(DEVMODEW, dmPanningHeight) == 216);

#define DM_SPECVERSION 0x0401
// dmFields bits.
#define DM_ORIENTATION 0x00000001L
#define DM_PAPERSIZE 0x00000002L
#define DM_PAPERLENGTH 0x00000004L
#define DM_PAPERWIDTH 0x00000008L
#define DM_SCALE 0x00000010L
#define DM_POSITION 0x00000020L
#define DM_NUP 0x00000040L
#define DM_DISPLAYORIENTATION 0x00000080L
#define DM_COPIES 0x00000100L
#define DM_DEFAULTSOURCE 0x00000200L
#define DM_PRINTQUALITY 0x00000400L
#define DM_COLOR 0x00000800L
#define DM_DUPLEX 0x00001000L
#define DM_YRESOLUTION 0x00002000L
#define DM_TTOPTION 0x00004000L
#define DM_COLLATE 0x00008000L
#define DM_FORMNAME 0x00010000L
#define DM_LOGPIXELS 0x00020000L
#define DM_BITSPERPEL 0x00040000L
#define DM_PELSWIDTH 0x00080000L
#define DM_PELSHEIGHT 0x00100000L
#define DM_DISPLAYFLAGS 0x00200000L
#define DM_DISPLAYFREQUENCY 0x00400000L
#define DM_ICMMETHOD 0x00800000L
#define DM_ICMINTENT 0x01000000L
#define DM_MEDIATYPE 0x02000000L
#define DM_DITHERTYPE 0x04000000L
#define DM_PANNINGWIDTH 0x08000000L
#define DM_PANNINGHEIGHT 0x10000000L
#define DM_DISPLAYFIXEDOUTPUT 0x20000000L

#define DMORIENT_PORTRAIT 1
#define DMORIENT_LANDSCAPE 2
#define DMCOLOR_MONOCHROME 1
#define DMCOLOR_COLOR 2
#define DMDUP_SIMPLEX 1
#define DMDUP_VERTICAL 2
#define DMDUP_HORIZONTAL 3
#define DMCOLLATE_FALSE 0
#define DMCOLLATE_TRUE 1
#define DMTT_BITMAP 1
#define DMTT_DOWNLOAD 2
#define DMTT_SUBDEV 3
#define DMTT_DOWNLOAD_OUTLINE 4
#define DMRES_DRAFT (-1)
#define DMRES_LOW (-2)
#define DMRES_MEDIUM (-3)
#define DMRES_HIGH (-4)
#define DMBIN_UPPER 1
// Equal to DMBIN_UPPER, so a switch cannot have labels for both.
#define DMBIN_ONLYONE 1
#define DMBIN_LOWER 2
#define DMBIN_MIDDLE 3
#define DMBIN_MANUAL 4
#define DMBIN_ENVELOPE 5
#define DMBIN_ENVMANUAL 6
#define DMBIN_AUTO 7
#define DMBIN_TRACTOR 8
#define DMBIN_SMALLFMT 9
#define DMBIN_LARGEFMT 10
#define DMBIN_LARGECAPACITY 11
#define DMBIN_CASSETTE 14
#define DMBIN_FORMSOURCE 15
// Bins from 256 up are defined by the driver, so their meaning differs between printers.
#define DMBIN_USER 256
#define DMICMMETHOD_NONE 1
#define DMICMMETHOD_SYSTEM 2
#define DMICMMETHOD_DRIVER 3
#define DMICMMETHOD_DEVICE 4
#define DMICM_SATURATE 1
#define DMICM_CONTRAST 2
#define DMICM_COLORIMETRIC 3
#define DMICM_ABS_COLORIMETRIC 4
#define DMMEDIA_STANDARD 1
#define DMMEDIA_TRANSPARENCY 2
#define DMMEDIA_GLOSSY 3
#define DMMEDIA_USER 256

// Paper codes (dmPaperSize); the spooler's standard forms are seeded in this order.
#define DMPAPER_LETTER 1
#define DMPAPER_LETTERSMALL 2
#define DMPAPER_TABLOID 3
#define DMPAPER_LEDGER 4
#define DMPAPER_LEGAL 5
#define DMPAPER_STATEMENT 6
#define DMPAPER_EXECUTIVE 7
#define DMPAPER_A3 8
#define DMPAPER_A4 9
#define DMPAPER_A4SMALL 10
#define DMPAPER_A5 11
#define DMPAPER_B4 12
#define DMPAPER_B5 13
#define DMPAPER_FOLIO 14
#define DMPAPER_QUARTO 15
#define DMPAPER_10X14 16
#define DMPAPER_11X17 17
#define DMPAPER_NOTE 18
#define DMPAPER_ENV_9 19
#define DMPAPER_ENV_10 20
#define DMPAPER_ENV_11 21
#define DMPAPER_ENV_12 22
#define DMPAPER_ENV_14 23
#define DMPAPER_CSHEET 24
#define DMPAPER_DSHEET 25
#define DMPAPER_ESHEET 26
#define DMPAPER_ENV_DL 27
#define DMPAPER_ENV_C5 28
#define DMPAPER_ENV_C3 29
#define DMPAPER_ENV_C4 30
#define DMPAPER_ENV_C6 31
#define DMPAPER_ENV_C65 32
#define DMPAPER_ENV_B4 33
#define DMPAPER_ENV_B5 34
#define DMPAPER_ENV_B6 35
#define DMPAPER_ENV_ITALY 36
#define DMPAPER_ENV_MONARCH 37
#define DMPAPER_ENV_PERSONAL 38
#define DMPAPER_FANFOLD_US 39
#define DMPAPER_FANFOLD_STD_GERMAN 40
#define DMPAPER_FANFOLD_LGL_GERMAN 41
#define DMPAPER_ISO_B4 42
#define DMPAPER_JAPANESE_POSTCARD 43
// Codes from here up belong to the driver and must not be looked up among the standard sizes
// above.
#define DMPAPER_USER 256

// Locale identifiers.
#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define LANG_JAPANESE 0x11
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_NEUTRAL 0x00
#define SORT_DEFAULT 0x0
// A placeholder for the user's current locale, not a language: neutral language with sublanguage
// 1, 1 << 10. The system default uses sublanguage 2. Both need resolving before they are compared
// with a real LCID.
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_INVARIANT 0x007f
