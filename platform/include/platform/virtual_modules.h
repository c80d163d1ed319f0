// Modules that exist only in-process: the stand-in's own system libraries
// ("ws2_32.dll", "iphlpapi.dll", ...) and test doubles. LoadLibrary finds them by
// name before looking for a file; GetProcAddress answers their exports.
#pragma once

#include <string>
#include <vector>

#include "win/wintypes.h"

namespace kelv::platform {

struct VirtualExport {
    std::string name;
    void* address;
};

// Registers (or replaces) a module by its Windows file name, matched without regard
// to case and with or without the ".dll" ending.
KELV_API void RegisterVirtualModule(const std::string& name, std::vector<VirtualExport> exports);
KELV_API void UnregisterVirtualModule(const std::string& name);

}  // namespace kelv::platform
