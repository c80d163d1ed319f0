// National-language support: code pages (1252 and the double-byte pages 932, 936,
// 949, 950), lead bytes, locale values and the UTF-16 string helpers of the API.
#pragma once

#include <cstdarg>

#include "win/wintypes.h"

// Code pages. CP_ACP and CP_THREAD_ACP are the ANSI page (GetACP); CP_OEMCP is 437
// beside the single-byte ANSI page 1252 and the ANSI page itself beside a double-byte one.
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_SYMBOL 42
#define CP_UTF8 65001

// MultiByteToWideChar flags (MB_COMPOSITE and MB_USEGLYPHCHARS are not supported and
// answer ERROR_INVALID_FLAGS).
#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008

// WideCharToMultiByte flags. WC_COMPOSITECHECK is accepted; text is taken as already
// composed. WC_ERR_INVALID_CHARS is for CP_UTF8 only.
#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_COMPOSITECHECK 0x00000200
#define WC_NO_BEST_FIT_CHARS 0x00000400

#define MAX_DEFAULTCHAR 2
#define MAX_LEADBYTES 12

WINBASEAPI int WINAPI MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR text, int bytes, LPWSTR buffer,
                                          int size);
WINBASEAPI int WINAPI WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR text, int chars, LPSTR buffer,
                                          int size, LPCSTR default_char, LPBOOL used_default);
WINBASEAPI UINT WINAPI GetACP(void);
WINBASEAPI UINT WINAPI GetOEMCP(void);

typedef struct _cpinfo {
    UINT MaxCharSize;                   // bytes of the longest character
    BYTE DefaultChar[MAX_DEFAULTCHAR];  // the page's default character
    BYTE LeadByte[MAX_LEADBYTES];       // lead-byte ranges as pairs, ending in 0,0
} CPINFO, *LPCPINFO;
static_assert(sizeof(CPINFO) == 20);
static_assert(offsetof(CPINFO, DefaultChar) == 4 && offsetof(CPINFO, LeadByte) == 6);
WINBASEAPI BOOL WINAPI GetCPInfo(UINT code_page, LPCPINFO info);
WINBASEAPI BOOL WINAPI IsDBCSLeadByte(BYTE test_char);
WINBASEAPI BOOL WINAPI IsDBCSLeadByteEx(UINT code_page, BYTE test_char);

// Locale values. The values of the user's locale come from the test hooks when set
// there, else from the built-in table of the user LCID; the system locale is the
// user's.
#define LANGIDFROMLCID(lcid) ((WORD)(lcid))
#define LOCALE_NOUSEROVERRIDE 0x80000000
#define LOCALE_USE_CP_ACP 0x40000000
#define LOCALE_RETURN_NUMBER 0x20000000
#define LOCALE_ILANGUAGE 0x00000001
#define LOCALE_SLANGUAGE 0x00000002
#define LOCALE_ICOUNTRY 0x00000005
#define LOCALE_IDEFAULTCODEPAGE 0x0000000B
#define LOCALE_IDEFAULTANSICODEPAGE 0x00001004
#define LOCALE_IMEASURE 0x0000000D
#define LOCALE_SDATE 0x0000001D
#define LOCALE_STIME 0x0000001E
#define LOCALE_SSHORTDATE 0x0000001F
#define LOCALE_IDATE 0x00000021
#define LOCALE_SDECIMAL 0x0000000E
#define LOCALE_STHOUSAND 0x0000000F
WINBASEAPI int WINAPI GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR buffer, int size);
WINBASEAPI LCID WINAPI GetUserDefaultLCID(void);
WINBASEAPI LCID WINAPI GetSystemDefaultLCID(void);
WINBASEAPI LANGID WINAPI GetUserDefaultLangID(void);
WINBASEAPI LANGID WINAPI GetSystemDefaultLangID(void);
WINBASEAPI LANGID WINAPI GetUserDefaultUILanguage(void);

// UTF-16 string helpers. Null arguments give 0 or NULL instead of a fault.
WINBASEAPI int WINAPI lstrlenW(LPCWSTR text);
WINBASEAPI LPWSTR WINAPI lstrcpyW(LPWSTR target, LPCWSTR source);
// Copies at most size - 1 characters and always terminates; size 0 writes nothing.
WINBASEAPI LPWSTR WINAPI lstrcpynW(LPWSTR target, LPCWSTR source, int size);
WINBASEAPI LPWSTR WINAPI lstrcatW(LPWSTR target, LPCWSTR source);
// -1, 0 or 1. lstrcmpW orders letters alphabetically, a lower-case letter before its
// upper case; lstrcmpiW ignores case over ASCII, Latin-1, Latin Extended-A, Greek,
// Cyrillic and the full-width Latin letters.
WINBASEAPI int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b);
WINBASEAPI int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b);
WINBASEAPI int WINAPI lstrlenA(LPCSTR text);
// Leading white space, a sign, decimal digits; overflow gives the limit of the
// 32-bit result (INT_MAX/INT_MIN) as the C runtime does.
WINBASEAPI int WINAPI _wtoi(const WCHAR* text);
WINBASEAPI long WINAPI _wtol(const WCHAR* text);
// The C runtime's comparisons in the "C" locale: ASCII letters fold to lower case.
WINBASEAPI int WINAPI _wcsicmp(const WCHAR* a, const WCHAR* b);
WINBASEAPI int WINAPI _wcsnicmp(const WCHAR* a, const WCHAR* b, SIZE_T count);

// Windows formatting: in the W forms %s is UTF-16 and %hs narrow, l means 32 bits;
// output is cut at 1024 characters as on Windows.
#define WSPRINTF_LIMIT 1024
WINBASEAPI int wsprintfW(LPWSTR buffer, LPCWSTR format, ...);
WINBASEAPI int WINAPI wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args);
WINBASEAPI int wsprintfA(LPSTR buffer, LPCSTR format, ...);
WINBASEAPI int WINAPI wvsprintfA(LPSTR buffer, LPCSTR format, va_list args);
