// A resource as FindResourceW answers it, for the tests of the resource module's index.
#pragma once

#include <cstdint>
#include <string>

#include "testing/root_fixture.h"
#include "win/windows.h"

namespace kelv::testing {

// An id as a resource name: "#123".
inline std::u16string ResourceNumber(uint32_t id) {
    return u"#" + U16(std::to_string(id));
}

// The bytes of the resource FindResourceW finds, as text; "(none) " and the error when
// none, "(no data)" when it cannot be loaded.
inline std::string FoundResource(HMODULE module, LPCWSTR name, LPCWSTR type) {
    SetLastError(0);
    HRSRC resource = FindResourceW(module, name, type);
    if (resource == nullptr) return "(none) " + std::to_string(GetLastError());
    const auto* data = static_cast<const char*>(LockResource(LoadResource(module, resource)));
    if (data == nullptr) return "(no data)";
    return std::string(data, SizeofResource(module, resource));
}

}  // namespace kelv::testing
