// Test double of the outside colour-conversion library: each export reports its call
// as debugger output ("zul: <export> <arguments>"), fails when its name is in
// KELV_DOUBLE_FAIL, and ZUL_CreateParam_End32 answers "do not convert this group" (1)
// while KELV_ZUL_SKIP is set. The conversion inverts every byte, so its effect shows.
#include <cstdlib>
#include <cstring>
#include <string>

#include "win/windows.h"

namespace {

constexpr DWORD kContext = 0x2151;

bool Fails(const char* name) {
    const char* list = std::getenv("KELV_DOUBLE_FAIL");
    return list != nullptr && std::strstr(list, name) != nullptr;
}

void Report(const std::string& text) { OutputDebugStringA(("zul: " + text).c_str()); }

std::string Num(uint64_t v) { return std::to_string(v); }

}  // namespace

KELV_EXTERN_C KELV_API DWORD ZUL_LoadZUL32(const char* data_path) {
    Report(std::string("ZUL_LoadZUL32 ") + (data_path ? data_path : "(null)"));
    return Fails("ZUL_LoadZUL32") ? 0 : kContext;
}

KELV_EXTERN_C KELV_API int ZUL_FreeZUL32(DWORD context) {
    Report("ZUL_FreeZUL32 " + Num(context));
    return Fails("ZUL_FreeZUL32") ? -1 : 0;
}

KELV_EXTERN_C KELV_API int ZUL_CreateParam_Begin32(DWORD context, DWORD mode, DWORD position) {
    Report("ZUL_CreateParam_Begin32 " + Num(context) + " " + Num(mode) + " " + Num(position));
    return Fails("ZUL_CreateParam_Begin32") ? -1 : 0;
}

KELV_EXTERN_C KELV_API int ZUL_CreateParam32(DWORD context, const BYTE* rows, DWORD width, DWORD height) {
    Report("ZUL_CreateParam32 " + Num(context) + " " + Num(width) + "x" + Num(height) + " first " +
           Num(rows && width && height ? rows[0] : 0));
    return Fails("ZUL_CreateParam32") ? -1 : 0;
}

KELV_EXTERN_C KELV_API int ZUL_CreateParam_End32(DWORD context, DWORD last_band, DWORD position) {
    Report("ZUL_CreateParam_End32 " + Num(context) + " " + Num(last_band) + " " + Num(position));
    if (Fails("ZUL_CreateParam_End32")) return -1;
    return std::getenv("KELV_ZUL_SKIP") != nullptr ? 1 : 0;
}

KELV_EXTERN_C KELV_API int ZUL_DeleteParam32(DWORD context, DWORD last_band, DWORD position) {
    Report("ZUL_DeleteParam32 " + Num(context) + " " + Num(last_band) + " " + Num(position));
    return 0;
}

KELV_EXTERN_C KELV_API int ZUL_ColorConvert32(DWORD context, const BYTE* rows, BYTE* out, DWORD width,
                                              DWORD height) {
    Report("ZUL_ColorConvert32 " + Num(context) + " " + Num(width) + "x" + Num(height));
    if (Fails("ZUL_ColorConvert32")) return -1;
    const size_t bytes = size_t{width} * height * 3;
    for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<BYTE>(255 - rows[i]);
    return 0;
}
