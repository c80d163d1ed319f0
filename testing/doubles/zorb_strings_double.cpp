// Test double of the job-control string library: each export writes a short text that
// shows its arguments, reports the call as debugger output ("zorb: <export> ..."), and
// fails when its name is in KELV_DOUBLE_FAIL. Texts honour the announced size.
#include <cstdlib>
#include <cstring>
#include <string>

#include "win/windows.h"

namespace {

// The variable is read again on each call, so a test can change the failing exports between calls.
// The match is a plain substring search, so the names may be separated by anything.
bool Fails(const char* name) {
    const char* list = std::getenv("KELV_DOUBLE_FAIL");
    return list != nullptr && std::strstr(list, name) != nullptr;
}

// Shared body of the exports. `size` is only read, never written back, and must not be null.
BOOL Answer(const char* name, const std::string& args, const std::string& text, char* buffer,
            uint16_t* size) {
    // The report comes before both failure checks, so a call that is made to fail still shows in
    // the debugger output.
    OutputDebugStringA(
        ("zorb: " + std::string(name) + " " + args + " size " + std::to_string(*size)).c_str());
    if (Fails(name)) return FALSE;
    // The size must also cover the closing zero: "@NUP=2" has 6 characters and needs a size of at
    // least 7. A shorter one fails with the buffer untouched.
    if (text.size() + 1 > *size) return FALSE;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return TRUE;
}

}  // namespace

KELV_EXTERN_C KELV_API BOOL QBGetZORBStringOfNup(uint16_t code, char* buffer, uint16_t* size, uint32_t*) {
    return Answer("QBGetZORBStringOfNup", std::to_string(code), "@NUP=" + std::to_string(code), buffer, size);
}

KELV_EXTERN_C KELV_API BOOL QBGetZORBStringOfHostAddress(char* buffer, uint16_t* size, uint32_t*) {
    // With empty arguments the report carries two spaces between the export's name and "size".
    return Answer("QBGetZORBStringOfHostAddress", "", "@HOSTADDR=127.0.0.1", buffer, size);
}

KELV_EXTERN_C KELV_API BOOL QBGetZORBStringOfJobOwnerStringFromUserHostName(uint16_t kind, uint16_t nup,
                                                                            uint16_t tray, char* buffer,
                                                                            uint16_t* size, uint32_t*) {
    const std::string args = std::to_string(kind) + " " + std::to_string(nup) + " " + std::to_string(tray);
    return Answer("QBGetZORBStringOfJobOwnerStringFromUserHostName", args, "@OWNER=user@host", buffer, size);
}

KELV_EXTERN_C KELV_API BOOL QBGetZORBStringOfJobOwnerFromInputA(uint16_t kind, const char* name, uint16_t nup,
                                                                uint16_t tray, char* buffer, uint16_t* size,
                                                                uint32_t*) {
    // `name` is joined as a zero-terminated string, so it must not be null.
    const std::string args =
        std::to_string(kind) + " " + name + " " + std::to_string(nup) + " " + std::to_string(tray);
    return Answer("QBGetZORBStringOfJobOwnerFromInputA", args, std::string("@OWNER=") + name, buffer, size);
}

KELV_EXTERN_C KELV_API BOOL QBGetZORBStringOfHostNameEx(uint32_t constant, char* buffer, uint16_t* size,
                                                        void*, uint32_t*) {
    // The constant shows only in the report; the text is the same for each value.
    return Answer("QBGetZORBStringOfHostNameEx", std::to_string(constant), "@HOSTNAME=kelvhost", buffer,
                  size);
}
