// Test double of the printing-instruction maker: answers the four exports with a small
// text block made from the SPINFO bytes, reports every call as debugger output
// ("nelk: <export> ..."), and fails any export named in KELV_DOUBLE_FAIL.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win/windows.h"

namespace {

bool Fails(const char* name) {
    const char* list = std::getenv("KELV_DOUBLE_FAIL");
    return list != nullptr && std::strstr(list, name) != nullptr;
}

void Record(const std::string& line) {
    OutputDebugStringA(("nelk: " + line).c_str());
}

struct Maker {
    std::string block;
};

}  // namespace

KELV_EXTERN_C KELV_API void* NELKMaker_Initialize(HANDLE printer) {
    Record("NELKMaker_Initialize " + std::string(printer != nullptr ? "printer" : "null"));
    if (Fails("NELKMaker_Initialize")) return nullptr;
    return new Maker();
}

KELV_EXTERN_C KELV_API BOOL NELKMaker_SetSPSetting(void* handle, const void* data, uint32_t size,
                                                   const uint32_t* parameters) {
    Record("NELKMaker_SetSPSetting " + std::to_string(size) + " " + std::to_string(parameters[0]) + " " +
           std::to_string(parameters[1]));
    if (Fails("NELKMaker_SetSPSetting")) return FALSE;
    auto* maker = static_cast<Maker*>(handle);
    maker->block = "@NELK " + std::string(static_cast<const char*>(data), size) + " C" +
                   std::to_string(parameters[1]) + "\n";
    return TRUE;
}

KELV_EXTERN_C KELV_API BOOL NELKMaker_GetNelk(void* handle, char* buffer, uint32_t size, uint32_t* reported) {
    auto* maker = static_cast<Maker*>(handle);
    Record("NELKMaker_GetNelk " + std::string(buffer != nullptr ? "buffer " : "query ") +
           std::to_string(size));
    // The block has no terminator of its own: the caller adds it.
    if (buffer == nullptr && Fails("NELKMaker_GetNelk_query")) {
        *reported = 0;  // a failed query that reports no block
        return FALSE;
    }
    *reported = static_cast<uint32_t>(maker->block.size());
    if (buffer != nullptr && Fails("NELKMaker_GetNelk_buffer")) return FALSE;
    if (buffer == nullptr) return TRUE;
    if (size < maker->block.size()) return FALSE;
    std::memcpy(buffer, maker->block.data(), maker->block.size());
    return TRUE;
}

KELV_EXTERN_C KELV_API void NELKMaker_finalize(void* handle) {
    Record("NELKMaker_finalize");
    delete static_cast<Maker*>(handle);
}
