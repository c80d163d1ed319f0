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

// The string table of a registered module, read through its handle like any module's
// (LoadStringW). Setting or removing a string reaches handles already loaded. Without
// strings the module has no resources. A virtual module is also found by a full path in
// the system folder, as the system's own libraries are, also by data-only loads.
KELV_API void SetVirtualModuleString(const std::string& name, UINT id, const std::u16string& text);
KELV_API void RemoveVirtualModuleString(const std::string& name, UINT id);

}  // namespace kelv::platform
