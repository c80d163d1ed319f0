// National-language support: code pages (1252 and the double-byte pages 932, 936,
// 949, 950), lead bytes, locale values and the UTF-16 string helpers of the API.
#pragma once

#include <cstdarg>

#include "win/wintypes.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_COMPOSITECHECK 0x00000200
#define WC_DEFAULTCHAR 0x00000040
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
    UINT MaxCharSize;
    BYTE DefaultChar[MAX_DEFAULTCHAR];
    BYTE LeadByte[MAX_LEADBYTES];
} CPINFO, *LPCPINFO;
static_assert(sizeof(CPINFO) == 20);
WINBASEAPI BOOL WINAPI GetCPInfo(UINT code_page, LPCPINFO info);
WINBASEAPI BOOL WINAPI IsDBCSLeadByte(BYTE test_char);
WINBASEAPI BOOL WINAPI IsDBCSLeadByteEx(UINT code_page, BYTE test_char);

// Locale values.
#define LOCALE_NOUSEROVERRIDE 0x80000000
#define LOCALE_RETURN_NUMBER 0x20000000
#define LOCALE_ILANGUAGE 0x00000001
#define LOCALE_SLANGUAGE 0x00000002
#define LOCALE_ICOUNTRY 0x00000005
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

// UTF-16 string helpers.
WINBASEAPI int WINAPI lstrlenW(LPCWSTR text);
WINBASEAPI LPWSTR WINAPI lstrcpyW(LPWSTR target, LPCWSTR source);
WINBASEAPI LPWSTR WINAPI lstrcpynW(LPWSTR target, LPCWSTR source, int size);
WINBASEAPI LPWSTR WINAPI lstrcatW(LPWSTR target, LPCWSTR source);
WINBASEAPI int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b);
WINBASEAPI int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b);
WINBASEAPI int WINAPI lstrlenA(LPCSTR text);
WINBASEAPI int WINAPI _wtoi(const WCHAR* text);
WINBASEAPI long WINAPI _wtol(const WCHAR* text);
WINBASEAPI int WINAPI _wcsicmp(const WCHAR* a, const WCHAR* b);
WINBASEAPI int WINAPI _wcsnicmp(const WCHAR* a, const WCHAR* b, SIZE_T count);

// Windows formatting: in the W forms %s is UTF-16 and %hs narrow, l means 32 bits;
// output is cut at 1024 characters as on Windows.
WINBASEAPI int wsprintfW(LPWSTR buffer, LPCWSTR format, ...);
WINBASEAPI int WINAPI wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args);
WINBASEAPI int wsprintfA(LPSTR buffer, LPCSTR format, ...);
WINBASEAPI int WINAPI wvsprintfA(LPSTR buffer, LPCSTR format, va_list args);
