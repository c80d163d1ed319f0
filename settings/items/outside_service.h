// Entry points of an optional outside service that this build does not provide:
// callers are told it is not available and go on without it.
#pragma once

namespace kelv::settings {

// Results of the service's entry points.
inline constexpr int kServiceBadArgument = -1;
inline constexpr int kServiceNoMemory = -5;
inline constexpr int kServiceNotAvailable = -100;
inline constexpr int kServiceRequestNotAvailable = -101;

// A result record of the service: its data block is the second field.
struct ServiceResult {
    void* header;
    void* data;
};

// Frees the record's data block and the record (both from the global heap); 1, or
// kServiceBadArgument for null.
int FreeServiceResult(ServiceResult* result);
// Asked whether it serves a printer (by its name); always kServiceNotAvailable.
int GetServiceState(const void* subject);
// Runs a request for a window over a blob; always kServiceRequestNotAvailable.
int RunServiceRequest(void* window, const void* blob);
// kServiceBadArgument when any argument is null or 0, kServiceNoMemory when 16 bytes
// cannot be allocated, else kServiceNotAvailable.
int PrepareServiceRequest(void* a, void* b, void* c, void* d);

}  // namespace kelv::settings
