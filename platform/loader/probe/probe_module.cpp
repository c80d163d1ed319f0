// A small module for the loader's tests: an entry point (DllMain, or DllInitialize in one
// build) that reports attach and detach as debugger output, an export, and ways to tell
// its own module handle.
#include "win/windows.h"

#ifndef KELV_PROBE_ENTRY_NAME
#define KELV_PROBE_ENTRY_NAME DllMain
#endif

namespace {
HINSTANCE g_instance = nullptr;
}

KELV_EXTERN_C KELV_API BOOL KELV_PROBE_ENTRY_NAME(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_instance = instance;
        OutputDebugStringA("probe attach");
#ifdef KELV_PROBE_FAIL_ATTACH
        return FALSE;
#endif
    } else if (reason == DLL_PROCESS_DETACH) {
        OutputDebugStringA("probe detach");
    }
    return TRUE;
}

KELV_EXTERN_C KELV_API int ProbeAdd(int a, int b) {
    return a + b;
}

KELV_EXTERN_C KELV_API HINSTANCE ProbeInstance() {
    return g_instance;
}

KELV_EXTERN_C KELV_API HMODULE ProbeModuleFromAddress() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&ProbeAdd), &module))
        return nullptr;
    return module;
}
