// Stubs of the optional outside service: every request answers "not available".
#include "settings/items/outside_service.h"

#include "win/windows.h"

namespace kelv::settings {

int FreeServiceResult(ServiceResult* result) {
    if (result == nullptr) return kServiceBadArgument;
    if (result->data != nullptr) GlobalFree(result->data);
    GlobalFree(result);
    return 1;
}

int GetServiceState(const void*) {
    return kServiceNotAvailable;
}

int RunServiceRequest(void*, const void*) {
    return kServiceRequestNotAvailable;
}

int PrepareServiceRequest(void* a, void* b, void* c, void* d) {
    if (a == nullptr || b == nullptr || c == nullptr || d == nullptr) return kServiceBadArgument;
    // The request block is only probed: the service is absent, so it goes back at once.
    HGLOBAL block = GlobalAlloc(GPTR, 16);
    if (block == nullptr) return kServiceNoMemory;
    GlobalFree(block);
    return kServiceNotAvailable;
}

}  // namespace kelv::settings
