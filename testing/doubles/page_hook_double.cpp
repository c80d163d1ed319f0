// Test double of the page-processing library: its one export `callHB` reports each
// call as debugger output ("hook: callHB page=<bytes of the page file> params=<hex>
// record=<hex> context=<hex> names=<path>"), then writes the output file. Switches,
// read at each call:
//   KELV_DOUBLE_FAIL   "callHB" makes it answer 0 without writing anything
//   KELV_HOOK_OUTPUT   the bytes of the output file (default "HOOKED")
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win/windows.h"

namespace {

std::string Hex(const void* data, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    const auto* p = static_cast<const uint8_t*>(data);
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 15];
    }
    return out;
}

std::u16string Wide(const char* path) {
    WCHAR buffer[MAX_PATH + 1] = {};
    const int n = MultiByteToWideChar(CP_ACP, 0, path, -1, buffer, MAX_PATH);
    return n > 0 ? std::u16string(buffer) : std::u16string();
}

long long FileSize(const char* path) {
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    long long total = 0;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got != 0) total += got;
    CloseHandle(file);
    return total;
}

bool Fails() {
    const char* list = std::getenv("KELV_DOUBLE_FAIL");
    return list != nullptr && std::strstr(list, "callHB") != nullptr;
}

}  // namespace

KELV_EXTERN_C KELV_API int callHB(const char* page_file, const char* output_file,
                                                             const void* params, const void* record,
                                                             const void* context, void* work,
                                                             const char* names) {
    (void)work;
    const std::string line = "hook: callHB page=" + std::to_string(FileSize(page_file)) + " params=" +
                             Hex(params, 236) + " record=" + Hex(record, 552) + " context=" + Hex(context, 296) +
                             " names=" + names;
    OutputDebugStringA(line.c_str());
    if (Fails()) return 0;
    const char* chosen = std::getenv("KELV_HOOK_OUTPUT");
    const std::string bytes = chosen != nullptr ? chosen : "HOOKED";
    HANDLE file = CreateFileW(Wide(output_file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size() ? 1 : 0;
}
