// Entry points of an optional outside service that this build does not provide:
// callers are told it is not available and go on without it.
#pragma once

namespace kelv::settings {

inline constexpr int kServiceNotAvailable = -100;

// A result record of the service: its data block is the second field.
struct ServiceResult {
    void* header;
    void* data;
};

// Frees the record's data block and the record (both from the global heap); 1, or -1 for null.
int FreeServiceResult(ServiceResult* result);
int GetServiceState();    // always -100
int RunServiceRequest();  // always -101
// -1 when any argument is null or 0, -5 when 16 bytes cannot be allocated, else -100.
int PrepareServiceRequest(void* a, void* b, void* c, void* d);

}  // namespace kelv::settings
