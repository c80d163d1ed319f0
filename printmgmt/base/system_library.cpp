// Loading and freeing platform libraries by name.
#include "printmgmt/base/system_library.h"

#include <cstring>

#include "win/kernel.h"

namespace kelv::pm {

// Tries the loaders that the mode allows, and frees by mode too, asking for the platform family
// only in mode 1.
HMODULE LoadSystemLibrary(const char* name, int mode) {
    if (!name) return nullptr;
    if (mode == 1) return LoadLibraryA(name);
    if (mode == 2) return LoadLibraryExA(name, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    HMODULE module = LoadLibraryA(name);
    return module ? module : LoadLibraryExA(name, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

BOOL FreeSystemLibrary(HMODULE module, int mode) {
    if (mode == 0) return FreeLibrary(module);
    if (mode != 1) return 0;
    OSVERSIONINFOA info;
    std::memset(&info, 0, sizeof info);
    // GetVersionExA uses this size to tell which structure layout it was given, and fails when it
    // is not set.
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info)) return 0;
    if (info.dwPlatformId != VER_PLATFORM_WIN32_NT) return 1;
    return FreeLibrary(module);
}

}  // namespace kelv::pm
