// Module loader: Windows module names ("kelvdq.dll") map to our shared libraries in the
// driver folder or to virtual modules registered in-process; data-only loads open
// resource containers. Resources are read with the functions of resources.h.
#pragma once

#include "win/wintypes.h"

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_IGNORE_CODE_AUTHZ_LEVEL 0x00000010
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040
// A bare name is looked up among the system's own modules only (virtual modules, then the
// system folder), never in the driver folder or the current directory.
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800

WINBASEAPI HMODULE WINAPI LoadLibraryW(LPCWSTR name);
WINBASEAPI HMODULE WINAPI LoadLibraryA(LPCSTR name);
WINBASEAPI HMODULE WINAPI LoadLibraryExW(LPCWSTR name, HANDLE reserved, DWORD flags);
WINBASEAPI HMODULE WINAPI LoadLibraryExA(LPCSTR name, HANDLE reserved, DWORD flags);
WINBASEAPI FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
WINBASEAPI BOOL WINAPI FreeLibrary(HMODULE module);
WINBASEAPI DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
WINBASEAPI HMODULE WINAPI GetModuleHandleW(LPCWSTR name);

#ifndef ERROR_BAD_EXE_FORMAT
#define ERROR_BAD_EXE_FORMAT 193L
#endif
#ifndef ERROR_DLL_INIT_FAILED
#define ERROR_DLL_INIT_FAILED 1114L
#endif

// Reasons of a module's entry point (DllMain, or DllInitialize when it has no DllMain).
// The loader calls it with DLL_PROCESS_ATTACH after loading (FALSE undoes the load,
// ERROR_DLL_INIT_FAILED) and DLL_PROCESS_DETACH before unloading; per-thread
// notifications are not sent.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3
typedef BOOL (*DLL_ENTRY_POINT)(HINSTANCE instance, DWORD reason, LPVOID reserved);

WINBASEAPI BOOL WINAPI DisableThreadLibraryCalls(HMODULE module);

// A module finds its own handle with FROM_ADDRESS and the address of one of its
// functions; a library already in the process but not loaded through LoadLibrary is
// taken in (and never unloaded).
#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004
WINBASEAPI BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module);
