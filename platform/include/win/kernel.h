// Kernel services of the stand-in: last error, global and private heaps, critical
// sections, thread-local slots, OS version, clocks, user and computer names, handles.
#pragma once

#include "win/wintypes.h"

WINBASEAPI DWORD WINAPI GetLastError(void);
WINBASEAPI VOID WINAPI SetLastError(DWORD code);
// number * numerator / denominator through 64 bits, rounded half away from zero; -1
// when denominator is 0 or the result does not fit 32 bits.
WINBASEAPI int WINAPI MulDiv(int number, int numerator, int denominator);

// Global and local heap. Blocks are fixed (the handle is the pointer); any library
// of the process may free a block that another allocated.
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
WINBASEAPI HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
WINBASEAPI HGLOBAL WINAPI GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
WINBASEAPI HGLOBAL WINAPI GlobalFree(HGLOBAL mem);
WINBASEAPI SIZE_T WINAPI GlobalSize(HGLOBAL mem);
WINBASEAPI LPVOID WINAPI GlobalLock(HGLOBAL mem);
WINBASEAPI BOOL WINAPI GlobalUnlock(HGLOBAL mem);
WINBASEAPI HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
WINBASEAPI HLOCAL WINAPI LocalFree(HLOCAL mem);

// Private heaps: destroying a heap frees every block still in it.
#define HEAP_NO_SERIALIZE 0x00000001
#define HEAP_GENERATE_EXCEPTIONS 0x00000004
#define HEAP_ZERO_MEMORY 0x00000008
WINBASEAPI HANDLE WINAPI HeapCreate(DWORD options, SIZE_T initial, SIZE_T maximum);
WINBASEAPI BOOL WINAPI HeapDestroy(HANDLE heap);
WINBASEAPI LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
WINBASEAPI LPVOID WINAPI HeapReAlloc(HANDLE heap, DWORD flags, LPVOID mem, SIZE_T bytes);
WINBASEAPI BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID mem);
WINBASEAPI SIZE_T WINAPI HeapSize(HANDLE heap, DWORD flags, LPCVOID mem);
WINBASEAPI HANDLE WINAPI GetProcessHeap(void);

// Critical sections are recursive. The record has the Windows size; the stand-in
// keeps its lock behind the first field.
typedef struct _RTL_CRITICAL_SECTION {
    PVOID DebugInfo;
    LONG LockCount;
    LONG RecursionCount;
    HANDLE OwningThread;
    HANDLE LockSemaphore;
    ULONG_PTR SpinCount;
} CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION;
static_assert(KELV_LP64_LAYOUT(sizeof(CRITICAL_SECTION) == 40));
WINBASEAPI VOID WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs);
WINBASEAPI BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spin);
WINBASEAPI VOID WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs);
WINBASEAPI BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs);
WINBASEAPI VOID WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs);
WINBASEAPI VOID WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs);

WINBASEAPI LONG WINAPI InterlockedIncrement(LONG volatile* value);
WINBASEAPI LONG WINAPI InterlockedDecrement(LONG volatile* value);
WINBASEAPI LONG WINAPI InterlockedExchange(LONG volatile* target, LONG value);
WINBASEAPI LONG WINAPI InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand);

#define TLS_OUT_OF_INDEXES ((DWORD)0xFFFFFFFF)
WINBASEAPI DWORD WINAPI TlsAlloc(void);
WINBASEAPI BOOL WINAPI TlsFree(DWORD index);
WINBASEAPI LPVOID WINAPI TlsGetValue(DWORD index);
WINBASEAPI BOOL WINAPI TlsSetValue(DWORD index, LPVOID value);

// Operating system version (configurable through the test hooks).
#define VER_MINORVERSION 0x0000001
#define VER_MAJORVERSION 0x0000002
#define VER_BUILDNUMBER 0x0000004
#define VER_PLATFORMID 0x0000008
#define VER_SERVICEPACKMINOR 0x0000010
#define VER_SERVICEPACKMAJOR 0x0000020
#define VER_SUITENAME 0x0000040
#define VER_PRODUCT_TYPE 0x0000080
#define VER_EQUAL 1
#define VER_GREATER 2
#define VER_GREATER_EQUAL 3
#define VER_LESS 4
#define VER_LESS_EQUAL 5
#define ERROR_OLD_WIN_VERSION 1150L
WINBASEAPI BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info);
WINBASEAPI BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info);
WINBASEAPI DWORD WINAPI GetVersion(void);
WINBASEAPI BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD type_mask, DWORDLONG condition_mask);
WINBASEAPI ULONGLONG WINAPI VerSetConditionMask(ULONGLONG condition_mask, DWORD type_mask, BYTE condition);

// Clocks (a fixed clock can be set through the test hooks).
WINBASEAPI DWORD WINAPI GetTickCount(void);
WINBASEAPI ULONGLONG WINAPI GetTickCount64(void);
WINBASEAPI VOID WINAPI GetLocalTime(LPSYSTEMTIME time);
WINBASEAPI VOID WINAPI GetSystemTime(LPSYSTEMTIME time);
WINBASEAPI VOID WINAPI GetSystemTimeAsFileTime(LPFILETIME time);
WINBASEAPI BOOL WINAPI FileTimeToSystemTime(const FILETIME* file_time, LPSYSTEMTIME system_time);
WINBASEAPI BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* system_time, LPFILETIME file_time);
WINBASEAPI BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* file_time, LPFILETIME local_time);
WINBASEAPI LONG WINAPI CompareFileTime(const FILETIME* a, const FILETIME* b);
WINBASEAPI VOID WINAPI Sleep(DWORD milliseconds);

// Process, user and machine.
#define UNLEN 256
#define MAX_COMPUTERNAME_LENGTH 15
WINBASEAPI BOOL WINAPI GetUserNameW(LPWSTR buffer, LPDWORD size);
WINBASEAPI BOOL WINAPI GetComputerNameW(LPWSTR buffer, LPDWORD size);
WINBASEAPI LPWSTR WINAPI GetCommandLineW(void);
WINBASEAPI VOID WINAPI OutputDebugStringW(LPCWSTR text);
WINBASEAPI VOID WINAPI OutputDebugStringA(LPCSTR text);
WINBASEAPI DWORD WINAPI GetCurrentProcessId(void);
WINBASEAPI DWORD WINAPI GetCurrentThreadId(void);

// Closes any kernel handle of the stand-in (files, mappings, ...).
WINBASEAPI BOOL WINAPI CloseHandle(HANDLE handle);

// Activation contexts: there are no side-by-side assemblies here, so a context is a
// token and activating it succeeds and changes nothing.
typedef struct tagACTCTXW {
    ULONG cbSize;
    DWORD dwFlags;
    LPCWSTR lpSource;
    USHORT wProcessorArchitecture;
    USHORT wLangId;
    LPCWSTR lpAssemblyDirectory;
    LPCWSTR lpResourceName;
    LPCWSTR lpApplicationName;
    HMODULE hModule;
} ACTCTXW, *PACTCTXW;
typedef const ACTCTXW* PCACTCTXW;
#define ACTCTX_FLAG_RESOURCE_NAME_VALID 0x00000008
#define ACTCTX_FLAG_HMODULE_VALID 0x00000080
WINBASEAPI HANDLE WINAPI CreateActCtxW(PCACTCTXW context);
WINBASEAPI BOOL WINAPI ActivateActCtx(HANDLE context, ULONG_PTR* cookie);
WINBASEAPI BOOL WINAPI DeactivateActCtx(DWORD flags, ULONG_PTR cookie);
WINBASEAPI VOID WINAPI ReleaseActCtx(HANDLE context);
WINBASEAPI VOID WINAPI AddRefActCtx(HANDLE context);
WINBASEAPI BOOL WINAPI GetCurrentActCtx(HANDLE* context);

// Processes: programs under the root started with a Windows command line (its words
// reach the program as its arguments, split by Windows' rules), waited for, ended.
typedef struct _STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE* lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;
static_assert(sizeof(void*) != 8 || sizeof(STARTUPINFOW) == 104);
typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;
#define STILL_ACTIVE 259
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#ifndef ERROR_BAD_EXE_FORMAT
#define ERROR_BAD_EXE_FORMAT 193L
#endif
#define PROCESS_TERMINATE 0x0001
#define PROCESS_VM_READ 0x0010
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_ALL_ACCESS 0x001FFFFF
#define SYNCHRONIZE 0x00100000L
#define TOKEN_ALL_ACCESS 0x000F01FF
#define TOKEN_QUERY 0x0008
#define TOKEN_IMPERSONATE 0x0004
#define TOKEN_DUPLICATE 0x0002
WINBASEAPI BOOL WINAPI CreateProcessW(LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES process_security,
                                      LPSECURITY_ATTRIBUTES thread_security, BOOL inherit, DWORD flags,
                                      LPVOID environment, LPCWSTR directory, LPSTARTUPINFOW startup,
                                      LPPROCESS_INFORMATION info);
WINBASEAPI DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
WINBASEAPI BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD code);
WINBASEAPI BOOL WINAPI TerminateProcess(HANDLE process, UINT code);
WINBASEAPI DWORD WINAPI SearchPathW(LPCWSTR path, LPCWSTR file, LPCWSTR extension, DWORD size, LPWSTR buffer,
                                    LPWSTR* file_part);
WINBASEAPI HANDLE WINAPI OpenProcess(DWORD access, BOOL inherit, DWORD process_id);
// Process status: the processes of this system (this one, those it started and those
// a test planted), each with its first module's base name.
WINBASEAPI BOOL WINAPI EnumProcesses(DWORD* ids, DWORD bytes, DWORD* needed);
WINBASEAPI BOOL WINAPI EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, LPDWORD needed);
WINBASEAPI DWORD WINAPI GetModuleBaseNameW(HANDLE process, HMODULE module, LPWSTR name, DWORD size);
// Tokens: a process's user; impersonating it makes this thread that user (its
// GetUserNameW, its HKEY_CURRENT_USER) until RevertToSelf.
WINBASEAPI BOOL WINAPI OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
WINBASEAPI BOOL WINAPI ImpersonateLoggedOnUser(HANDLE token);
WINBASEAPI BOOL WINAPI RevertToSelf(void);
