// Test double of the document monitor's client library. Every export reports its call
// as debugger output ("pravik: <export> ..."), so a test sees the call order; the data
// calls add the records' bytes in hex ("header=...", "dest0=..."; the address field of
// a record is left out). Switches, read at each call:
//   KELV_DOUBLE_FAIL       exports that answer failure (names separated by ',' or ' ')
//   KELV_PRAVIK_CLIENT_ID  the client id handed out (default "K7C")
//   KELV_PRAVIK_JOB_ID     the job id handed out (default "J" and a count from 1001);
//                          "unterminated" fills the whole 64-byte buffer with no NUL
// A missing export is made with the stand-in's HideExport.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win/windows.h"

namespace {

bool Fails(const char* name) {
    const char* list = std::getenv("KELV_DOUBLE_FAIL");
    if (list == nullptr) return false;
    const size_t n = std::strlen(name);
    for (const char* p = std::strstr(list, name); p != nullptr; p = std::strstr(p + 1, name)) {
        const bool starts = p == list || p[-1] == ',' || p[-1] == ' ';
        const bool ends = p[n] == 0 || p[n] == ',' || p[n] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

void Record(const std::string& line) {
    OutputDebugStringA(("pravik: " + line).c_str());
}

std::string Hex(const void* data, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    const auto* p = static_cast<const uint8_t*>(data);
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 15];
    }
    return out;
}

std::string HandleText(HANDLE client) {
    return std::to_string(reinterpret_cast<uintptr_t>(client));
}

std::atomic<uintptr_t> g_next_client{1};
std::atomic<unsigned> g_next_job{1001};

BOOL HandOut(const char* name, HANDLE client, char* buffer, const char* variable,
             const std::string& fallback) {
    Record(std::string(name) + " " + HandleText(client));
    if (Fails(name)) return FALSE;
    const char* chosen = std::getenv(variable);
    const std::string id = chosen != nullptr ? chosen : fallback;
    if (id == "unterminated") {
        std::memset(buffer, 'X', 64);
        return TRUE;
    }
    std::snprintf(buffer, 64, "%s", id.c_str());
    return TRUE;
}

uint64_t ReadAddress(const void* record, size_t offset) {
    uint64_t address = 0;
    std::memcpy(&address, static_cast<const uint8_t*>(record) + offset, sizeof address);
    return address;
}

uint32_t ReadCount(const void* record, size_t offset) {
    uint32_t count = 0;
    std::memcpy(&count, static_cast<const uint8_t*>(record) + offset, sizeof count);
    return count;
}

BOOL NotCalled(const char* name) {
    Record(std::string(name) + " (not expected)");
    return FALSE;
}

}  // namespace

KELV_EXTERN_C KELV_API HANDLE QltInitializePravik(DWORD flag) {
    Record("QltInitializePravik " + std::to_string(flag));
    if (Fails("QltInitializePravik")) return nullptr;
    return reinterpret_cast<HANDLE>(g_next_client++);
}

KELV_EXTERN_C KELV_API LONG QltUnInitializePravik(HANDLE client) {
    Record("QltUnInitializePravik " + HandleText(client));
    return Fails("QltUnInitializePravik") ? 0 : 1;
}

KELV_EXTERN_C KELV_API BOOL QltCreateClientId(HANDLE client, char* buffer) {
    return HandOut("QltCreateClientId", client, buffer, "KELV_PRAVIK_CLIENT_ID", "K7C");
}

KELV_EXTERN_C KELV_API BOOL QltCreateJobId(HANDLE client, char* buffer) {
    return HandOut("QltCreateJobId", client, buffer, "KELV_PRAVIK_JOB_ID",
                   "J" + std::to_string(g_next_job++));
}

KELV_EXTERN_C KELV_API BOOL QltExecPravik(HANDLE client) {
    Record("QltExecPravik " + HandleText(client));
    return Fails("QltExecPravik") ? FALSE : TRUE;
}

// The 608-byte header (its address field at 600 left out) and its 812-byte destinations.
KELV_EXTERN_C KELV_API BOOL QltSetQltDataEx(HANDLE client, const void* header) {
    std::string line = "QltSetQltDataEx " + HandleText(client) + " header=" + Hex(header, 600);
    const auto* destinations =
        reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(ReadAddress(header, 600)));
    const uint32_t count = ReadCount(header, 4);
    for (uint32_t i = 0; i < count && i < 8; ++i)
        line += " dest" + std::to_string(i) + "=" + Hex(destinations + i * 812, 812);
    Record(line);
    return Fails("QltSetQltDataEx") ? FALSE : TRUE;
}

// The older form: a 536-byte header (its address field at 528 left out) whose
// destinations of 660 bytes follow it; "follows" tells whether the address says so.
KELV_EXTERN_C KELV_API BOOL QltSetQltData(HANDLE client, const void* header) {
    const uint64_t address = ReadAddress(header, 528);
    const bool follows = address == reinterpret_cast<uintptr_t>(header) + 536;
    std::string line = "QltSetQltData " + HandleText(client) + " header=" + Hex(header, 528) +
                       (follows ? " follows" : " elsewhere");
    const auto* destinations = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
    const uint32_t count = ReadCount(header, 0);
    for (uint32_t i = 0; i < count && i < 8; ++i)
        line += " dest" + std::to_string(i) + "=" + Hex(destinations + i * 660, 660);
    Record(line);
    return Fails("QltSetQltData") ? FALSE : TRUE;
}

// Exports the binding looks up but never calls.
KELV_EXTERN_C KELV_API BOOL QltSetGroupStyle() {
    return NotCalled("QltSetGroupStyle");
}
KELV_EXTERN_C KELV_API BOOL QltSetJobId() {
    return NotCalled("QltSetJobId");
}
KELV_EXTERN_C KELV_API BOOL QltSetDestinationCount() {
    return NotCalled("QltSetDestinationCount");
}
KELV_EXTERN_C KELV_API BOOL QltSetPortName() {
    return NotCalled("QltSetPortName");
}
KELV_EXTERN_C KELV_API BOOL QltSetFriendlyName() {
    return NotCalled("QltSetFriendlyName");
}
KELV_EXTERN_C KELV_API BOOL QltSetParamStyle() {
    return NotCalled("QltSetParamStyle");
}
KELV_EXTERN_C KELV_API BOOL QltExecPravikPreferences() {
    return NotCalled("QltExecPravikPreferences");
}
KELV_EXTERN_C KELV_API BOOL QltSetJobDestinations() {
    return NotCalled("QltSetJobDestinations");
}
KELV_EXTERN_C KELV_API BOOL QltExecPravikWithStatus() {
    return NotCalled("QltExecPravikWithStatus");
}
KELV_EXTERN_C KELV_API BOOL QltExecPravikPreferencesWithStatus() {
    return NotCalled("QltExecPravikPreferencesWithStatus");
}
