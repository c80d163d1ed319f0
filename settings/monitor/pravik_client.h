// The document monitor's client binding: its library, found through the monitor's own
// registry key and loaded by that absolute path, the records handed to it, and the
// registration and launch of one job. The binding is process-wide: one library, one
// table of its exports and one reference count under one lock.
#pragma once

#include <cstdint>

#include "settings/model/model_reader.h"
#include "win/windows.h"

namespace kelv::settings {

struct DriverDevmode;
struct PrinterData;

// Registry key of the installed monitor (HKEY_LOCAL_MACHINE, 32-bit view): its default
// value names the monitor program, the value "QltApi" its client library.
inline constexpr char kPravikKey[] = "SOFTWARE\\Kaldo\\Ventorima\\Client\\Pravik";
inline constexpr char kPravikLibraryValue[] = "QltApi";
// Error of a library that lacks a required export.
inline constexpr LONG kPravikIncompleteLibrary = -996;

// Results of RegisterPravikJob and LaunchPravik.
inline constexpr int kPravikRegistered = 1;
inline constexpr int kPravikUnavailable = 3;
inline constexpr int kPravikTextTooLong = 5;
inline constexpr int kPravikMissingArgument = 6;
inline constexpr int kPravikBadKind = 7;

// Job kind codes of a destination.
inline constexpr uint32_t kPravikJobPrint = 0;
inline constexpr uint32_t kPravikJobFax = 1;
inline constexpr uint32_t kPravikJobSecure = 3;      // item 334 is 1
inline constexpr uint32_t kPravikJobHold = 4;        // item 334 is 2
inline constexpr uint32_t kPravikJobDelayed = 5;     // item 334 is 4
inline constexpr uint32_t kPravikJobDelayedFax = 6;  // item 1800 is 1
inline constexpr uint32_t kPravikJobForm = 8;        // item 336 is 1
inline constexpr uint32_t kPravikJobStored = 9;      // item 334 is 3

// Exchanged records: ANSI texts, NUL-terminated and zero-filled; the pointer fields
// are 64 bits wide in every build.
#pragma pack(push, 4)
struct PravikDestination {
    uint32_t size;  // 812
    uint32_t jobKind;
    uint32_t registered;  // seconds since 1970
    char portName[260];
    char jobId[64];
    char documentName[260];
    char faxRecipient[32];
    char faxNumber[32];
    uint32_t printFlag;
    uint32_t delaySeconds;
    uint8_t reserved[64];
    char jobType[80];
};
struct PravikJobHeader {
    uint32_t size;  // 608
    uint32_t destinationCount;
    uint32_t style;  // 3
    uint32_t param;  // 11
    char portName[260];
    char printerName[256];
    char userName[64];
    uint32_t reserved;
    uint64_t destinations;  // address of the PravikDestination array
};
struct PravikJobHeaderV1 {
    uint32_t destinationCount;
    uint32_t kind;
    uint32_t param;
    char portName[260];
    char printerName[256];
    uint64_t destinations;  // address of the first PravikDestinationV1 (at byte 536)
};
struct PravikDestinationV1 {
    uint32_t size;  // 660
    uint32_t faxFlag;
    uint32_t registered;
    char portName[260];
    char jobId[64];
    char documentName[260];
    char faxRecipient[32];
    char faxNumber[32];
};
#pragma pack(pop)
static_assert(sizeof(PravikDestination) == 812 && offsetof(PravikDestination, jobId) == 272 &&
              offsetof(PravikDestination, faxRecipient) == 596 &&
              offsetof(PravikDestination, printFlag) == 660 && offsetof(PravikDestination, jobType) == 732);
static_assert(sizeof(PravikJobHeader) == 608 && offsetof(PravikJobHeader, userName) == 532 &&
              offsetof(PravikJobHeader, destinations) == 600);
static_assert(sizeof(PravikJobHeaderV1) == 536 && offsetof(PravikJobHeaderV1, destinations) == 528);
static_assert(sizeof(PravikDestinationV1) == 660 && offsetof(PravikDestinationV1, faxRecipient) == 596);

// What a job is registered as. Texts are ANSI; null means absent.
struct PravikJobDescription {
    uint16_t kind = 0;  // 0 print, 1 fax
    uint32_t printFlag = 0;
    uint16_t jobKind = 0;
    const char* portName = nullptr;
    const char* documentName = nullptr;
    const char* jobType = nullptr;
    const char* printerName = nullptr;
    const char* userName = nullptr;
    const char* unused = nullptr;
    const char* faxRecipient = nullptr;
    const char* faxNumber = nullptr;
    BYTE delayHour = 0;
    BYTE delayMinute = 0;
};

// A job as the drivers know it, for RegisterPrintJobWithPravik.
struct PravikJobSource {
    HINSTANCE resourceModule = nullptr;
    HANDLE printer = nullptr;
    ModelReader* mainReader = nullptr;
    ModelReader* linkedReader = nullptr;
    DriverDevmode* devmode = nullptr;
    PrinterData* printerData = nullptr;
    uint32_t faxJob = 0;
    const WCHAR* ownerName = nullptr;
    const WCHAR* documentName = nullptr;
    const WCHAR* portName = nullptr;
    const WCHAR* printerName = nullptr;
    const void* unused = nullptr;
    const BYTE* faxBlock = nullptr;  // FaxSendListBlock
    uint16_t recipientIndex = 0;
    uint16_t recipientCount = 0;
};

// Smallest out buffer of a job id: "client.job" stays below 48 characters.
inline constexpr size_t kPravikJobIdBytes = 48;

HANDLE LoadPravikClient(DWORD flag, LONG* error);
HANDLE AcquirePravikClient(DWORD flag);
LONG ReleasePravikClient(HANDLE client);
[[nodiscard]] BOOL ProbePravikClient();
[[nodiscard]] int RegisterPravikJob(HANDLE* client, char* job_id, const PravikJobDescription* job);
HANDLE RegisterPrintJobWithPravik(const PravikJobSource* source, char* job_id);
[[nodiscard]] int LaunchPravik(HANDLE client);
[[nodiscard]] LONG SetPravikJobData(HANDLE client, PravikJobHeader* header);
void ConvertPravikJobToV1(const PravikJobHeader* header, BYTE* output);

// References the binding holds now (0: no library loaded).
LONG GetPravikReferenceCount();

// The delay of a job kind 5 requested for `hour`:`minute`, `now` seconds after local
// midnight: always into the future, the next day when the time has come.
uint32_t PravikDelaySeconds(BYTE hour, BYTE minute, uint32_t now);

}  // namespace kelv::settings
