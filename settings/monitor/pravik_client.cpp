// The document monitor's client binding and the registration of one job.
#include "settings/monitor/pravik_client.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "settings/services/module_services.h"

namespace kelv::settings {

namespace {

// The monitor library's exports in the order they are looked up; the last three are
// optional. Only some are ever called.
constexpr const char* kExports[] = {
    "QltSetGroupStyle",
    "QltCreateJobId",
    "QltSetJobId",
    "QltUnInitializePravik",
    "QltInitializePravik",
    "QltSetDestinationCount",
    "QltSetPortName",
    "QltSetFriendlyName",
    "QltSetParamStyle",
    "QltCreateClientId",
    "QltExecPravik",
    "QltExecPravikPreferences",
    "QltSetJobDestinations",
    "QltSetQltData",
    "QltExecPravikWithStatus",
    "QltExecPravikPreferencesWithStatus",
    "QltSetQltDataEx",
};
constexpr size_t kExportCount = sizeof kExports / sizeof kExports[0];
// The Export values below are positions in kExports, so inserting or moving a name there means
// changing them too. This check catches a changed count but not a changed order.
static_assert(kExportCount == 17);
// Positions 0 to 13 must all be present for the library to be accepted. Plain kSetData at 13 is
// the last of these, and kSetDataEx at 16 may be missing.
constexpr size_t kRequiredExports = 14;
enum Export : size_t {
    kCreateJobId = 1,
    kUnInitialize = 3,
    kInitialize = 4,
    kCreateClientId = 9,
    kExec = 10,
    kSetData = 13,
    kSetDataEx = 16,
};

using InitializeFn = HANDLE (*)(DWORD);
using CreateIdFn = BOOL (*)(HANDLE, char*);
using HandleFn = LONG (*)(HANDLE);
using SetDataFn = BOOL (*)(HANDLE, void*);

// The process-wide binding; every field is read and written under `mutex` only.
struct Binding {
    // The lock covers loading, unloading and copying the table. Calls into the monitor are made
    // outside it, through a Table copy.
    std::mutex mutex;
    HMODULE library = nullptr;
    FARPROC exports[kExportCount] = {};
    bool extendedData = false;
    // One for each client that was initialized and not yet released, plus those being initialized
    // at the moment. The library stays loaded while this is above 0.
    LONG references = 0;
};
Binding& TheBinding() {
    // Made in static storage and never destroyed: it outlives the library users' static
    // destructors, and nothing is left on the heap when the module holding it is unloaded.
    alignas(Binding) static unsigned char storage[sizeof(Binding)];
    static Binding* binding = new (storage) Binding;
    return *binding;
}

// A copy of the table taken under the lock while a reference is held, so the calls
// made through it cannot outlive the library.
struct Table {
    FARPROC exports[kExportCount] = {};
    bool extendedData = false;
    template <typename Fn>
    Fn Get(size_t index) const {
        // The cast checks nothing: Fn has to match the real signature of the export at this index,
        // and the result is null for an optional export the library lacks.
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(exports[index]));
    }
};

// The caller holds the mutex. It does not touch the reference count, so it serves both the last
// release and a bind that failed before any reference was counted.
void UnloadLocked(Binding& b) {
    if (b.library != nullptr) FreeLibrary(b.library);
    b.library = nullptr;
    std::memset(b.exports, 0, sizeof b.exports);
    b.extendedData = false;
}

// Drops one reference; unloads with the last. Never below 0.
void DropReference() {
    Binding& b = TheBinding();
    std::lock_guard lock(b.mutex);
    // A release too many is ignored. A count below 0 would make TakeReference skip the load, as it
    // loads only when the count is exactly 0.
    if (b.references == 0) return;
    if (--b.references == 0) UnloadLocked(b);
}

// A registry text read within its size and terminated there; false when absent or empty.
bool ReadKeyText(HKEY key, const char* value, char* buffer, DWORD size, bool default_value) {
    // With the buffer cleared first, a failed read that writes nothing leaves an empty text and
    // not old bytes.
    std::memset(buffer, 0, size);
    LONG status;
    if (default_value) {
        LONG length = static_cast<LONG>(size);
        // A null subkey makes this call read the default value of the key itself, so the `value`
        // argument plays no part in this branch.
        status = RegQueryValueA(key, nullptr, buffer, &length);
    } else {
        DWORD type = 0;
        DWORD length = size;
        status = RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &length);
        if (status == ERROR_SUCCESS && type != REG_SZ && type != REG_EXPAND_SZ) status = ERROR_INVALID_DATA;
    }
    // Registry texts may be stored without a terminator, so the last byte is forced to 0. The size
    // must therefore be at least 1.
    buffer[size - 1] = 0;
    return status == ERROR_SUCCESS && buffer[0] != 0;
}

// A drive-absolute ("C:\...") or UNC path: the library is never searched for.
bool IsAbsolutePath(const char* path) {
    // Setting bit 0x20 folds an ASCII letter to lower case, so 'C' (0x43) becomes 'c' (0x63).
    // "C:lib.dll" is refused because a drive without a slash is relative to the current directory.
    // The tests stop at the first mismatch, so a short text is not read past its end.
    const bool drive = ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' &&
                       (path[2] == '\\' || path[2] == '/');
    const bool unc = path[0] == '\\' && path[1] == '\\';
    return drive || unc;
}

bool FileExists(const char* path) {
    WCHAR wide[MAX_PATH + 1] = {};
    // The conversion includes the terminator and fails when the result needs more than MAX_PATH
    // characters, so an overlong path counts as not existing.
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) == 0) return false;
    const DWORD attributes = GetFileAttributesW(wide);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The monitor's library path from its key; false when the monitor is not installed.
bool FindMonitorLibrary(char* library, DWORD size) {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    // Platform 1 is the Windows 95 family and 2 the NT family. The structure size has to be set
    // before the call, or the call fails.
    if (!GetVersionExA(&version) || (version.dwPlatformId != 1 && version.dwPlatformId != 2)) return false;
    HKEY key = nullptr;
    // The flag selects the 32-bit view of the registry, so 32-bit and 64-bit processes look at the
    // same key.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPravikKey, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return false;
    char program[MAX_PATH] = {};
    // The key's default value must name an existing program before the library value is read at
    // all. The results are joined into one flag so that the key is closed on every outcome.
    const bool found = ReadKeyText(key, nullptr, program, sizeof program, true) && FileExists(program) &&
                       ReadKeyText(key, kPravikLibraryValue, library, size, false) && IsAbsolutePath(library);
    RegCloseKey(key);
    return found;
}

// Loads the library for the first reference and counts one; false with `error` set
// when it cannot be bound.
bool TakeReference(Table* table, LONG* error) {
    char path[128] = {};
    // This lookup runs on each call, even when the library is already bound. When it fails,
    // `error` keeps what the caller put there; a failed load sets it to 0 and a missing required
    // export to its own code.
    if (!FindMonitorLibrary(path, sizeof path)) return false;
    Binding& b = TheBinding();
    std::lock_guard lock(b.mutex);
    if (b.references == 0) {
        b.library = LoadLibraryA(path);
        if (b.library == nullptr) {
            *error = 0;
            return false;
        }
        for (size_t i = 0; i < kExportCount; ++i) {
            b.exports[i] = GetProcAddress(b.library, kExports[i]);
            if (b.exports[i] == nullptr && i < kRequiredExports) {
                // The count is still 0 at this point, so after the unload the next call starts
                // again from a clean binding.
                UnloadLocked(b);
                *error = kPravikIncompleteLibrary;
                return false;
            }
        }
        b.extendedData = b.exports[kSetDataEx] != nullptr;
    }
    // Counted only once the binding is complete, and in the same locked section as the copy below,
    // so no other thread can unload the library between the two.
    ++b.references;
    std::memcpy(table->exports, b.exports, sizeof b.exports);
    table->extendedData = b.extendedData;
    return true;
}

// The table while the caller holds a reference; false when nothing is bound.
bool CurrentTable(Table* table) {
    Binding& b = TheBinding();
    std::lock_guard lock(b.mutex);
    if (b.references == 0) return false;
    std::memcpy(table->exports, b.exports, sizeof b.exports);
    table->extendedData = b.extendedData;
    return true;
}

// An id the monitor wrote into its 64-byte buffer, accepted only with its terminator
// inside the buffer.
bool TakeMonitorId(CreateIdFn create, HANDLE client, std::string* id) {
    char buffer[64] = {};
    if (create == nullptr || !create(client, buffer)) return false;
    // The monitor is not told the buffer size, so the terminator is searched for within the 64
    // bytes and an id without one is rejected. An empty id is accepted.
    const void* end = std::memchr(buffer, 0, sizeof buffer);
    if (end == nullptr) return false;
    id->assign(buffer, static_cast<const char*>(end) - buffer);
    return true;
}

// Copies a text that the caller has checked to fit, zero-filling the field.
void PutText(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    if (text == nullptr) return;
    // At most size - 1 characters are copied, so the last byte stays 0: a 32-byte field holds up
    // to 31 characters.
    std::strncpy(field, text, size - 1);
}

// The limit counts the terminator, so a limit of 260 admits 259 characters. The text must not be
// null.
bool Fits(const char* text, size_t below) {
    return std::strlen(text) < below;
}

// Seconds since 1970 and since local midnight, read together.
void RegistrationClock(uint32_t* since_1970, uint32_t* since_midnight) {
    ModuleLockGuard lock(LocaltimeLockSlot());
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // The two halves form one count of 100-nanosecond ticks since 1601, which is why the distance
    // to 1970 is subtracted and the rest divided by 10000000.
    const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    constexpr uint64_t kTicksTo1970 = 116444736000000000ull;
    *since_1970 = ticks > kTicksTo1970 ? static_cast<uint32_t>((ticks - kTicksTo1970) / 10000000) : 0;
    SYSTEMTIME local{};
    GetLocalTime(&local);
    *since_midnight = (local.wHour * 60u + local.wMinute) * 60u + local.wSecond;
}

}  // namespace

// Gives the seconds from `now`, counted from midnight, to the next time the clock shows
// hour:minute. At 23:00 (82800) a request for 01:30 (5400) gives 5400 - 82800 + 86400 = 9000. A
// request for the present second waits a full day, so the result is not 0.
uint32_t PravikDelaySeconds(BYTE hour, BYTE minute, uint32_t now) {
    const int64_t requested = (static_cast<int64_t>(hour) * 60 + minute) * 60;
    const int64_t delay = requested > now ? requested - now : requested - now + 86400;
    return static_cast<uint32_t>(delay);
}

HANDLE LoadPravikClient(DWORD flag, LONG* error) {
    LONG ignored = 0;
    if (error == nullptr) error = &ignored;
    Table table;
    if (!TakeReference(&table, error)) return nullptr;
    HANDLE client = table.Get<InitializeFn>(kInitialize)(flag);
    // When initialization fails the reference goes back at once. Otherwise it belongs to the
    // returned client and ends with ReleasePravikClient, so each client needs exactly one release.
    if (client == nullptr) DropReference();
    return client;
}

HANDLE AcquirePravikClient(DWORD flag) {
    return LoadPravikClient(flag, nullptr);
}

LONG ReleasePravikClient(HANDLE client) {
    Table table;
    if (!CurrentTable(&table) || table.exports[kUnInitialize] == nullptr) return 0;
    // This must come before the reference is dropped, since dropping the last one unloads the code
    // being called. The reference goes whatever the monitor answers.
    const LONG result = table.Get<HandleFn>(kUnInitialize)(client);
    DropReference();
    return result;
}

BOOL ProbePravikClient() {
    HANDLE client = AcquirePravikClient(0);
    if (client == nullptr) return FALSE;
    // The probe succeeds only if the monitor also shuts down with a nonzero answer; either way the
    // reference count ends where it began.
    return ReleasePravikClient(client);
}

LONG GetPravikReferenceCount() {
    Binding& b = TheBinding();
    std::lock_guard lock(b.mutex);
    return b.references;
}

// Builds the older layout as one block: the header, then the destinations directly behind it. The
// output must have room for all of them and should arrive zeroed, because user name, job type,
// print flag and delay are not carried over.
void ConvertPravikJobToV1(const PravikJobHeader* header, BYTE* output) {
    auto* v1 = reinterpret_cast<PravikJobHeaderV1*>(output);
    v1->destinationCount = header->destinationCount;
    v1->kind = header->style == 3 ? 2 : 0;
    v1->param = header->param;
    std::memcpy(v1->portName, header->portName, sizeof v1->portName);
    std::memcpy(v1->printerName, header->printerName, sizeof v1->printerName);
    auto* first = reinterpret_cast<PravikDestinationV1*>(output + sizeof(PravikJobHeaderV1));
    // The block holds its own address here, so it cannot be moved or copied elsewhere after the
    // conversion.
    v1->destinations = reinterpret_cast<uintptr_t>(first);
    const auto* from =
        reinterpret_cast<const PravikDestination*>(static_cast<uintptr_t>(header->destinations));
    for (uint32_t i = 0; i < header->destinationCount; ++i) {
        PravikDestinationV1& d = first[i];
        d.size = sizeof(PravikDestinationV1);
        // The job kind shrinks to a single flag: 1 for a delayed fax and 0 for the other kinds.
        d.faxFlag = from[i].jobKind == kPravikJobDelayedFax ? 1 : 0;
        d.registered = from[i].registered;
        std::memcpy(d.portName, from[i].portName, sizeof d.portName);
        std::memcpy(d.jobId, from[i].jobId, sizeof d.jobId);
        std::memcpy(d.documentName, from[i].documentName, sizeof d.documentName);
        std::memcpy(d.faxRecipient, from[i].faxRecipient, sizeof d.faxRecipient);
        std::memcpy(d.faxNumber, from[i].faxNumber, sizeof d.faxNumber);
    }
}

LONG SetPravikJobData(HANDLE client, PravikJobHeader* header) {
    Table table;
    if (!CurrentTable(&table)) return 0;
    // A library with the extended call gets the header as it is, and the conversion below is
    // needed only for one without it.
    if (table.extendedData) return table.Get<SetDataFn>(kSetDataEx)(client, header);
    if (table.exports[kSetData] == nullptr) return 0;
    const size_t size = header->destinationCount * sizeof(PravikDestinationV1) + sizeof(PravikJobHeaderV1);
    BYTE* block = static_cast<BYTE*>(GlobalAlloc(GPTR, size));
    if (block == nullptr) return 0;
    ConvertPravikJobToV1(header, block);
    const LONG result = table.Get<SetDataFn>(kSetData)(client, block);
    GlobalFree(block);
    return result;
}

int RegisterPravikJob(HANDLE* client, char* job_id, const PravikJobDescription* job) {
    // The texts are checked for null before Fits measures them. All argument checks come before
    // the client is acquired, so these early returns have nothing to release.
    if (client == nullptr || job_id == nullptr || job == nullptr || job->portName == nullptr ||
        job->documentName == nullptr || job->printerName == nullptr || job->userName == nullptr)
        return kPravikMissingArgument;
    if (job->kind == 0) {
        if (job->jobType == nullptr) return kPravikMissingArgument;
    } else if (job->kind == 1) {
        if (job->faxRecipient == nullptr || job->faxNumber == nullptr) return kPravikMissingArgument;
    } else {
        return kPravikBadKind;
    }
    if (!Fits(job->portName, 260) || !Fits(job->documentName, 260) || !Fits(job->printerName, 256) ||
        !Fits(job->userName, 64) || (job->kind == 0 && !Fits(job->jobType, 80)) ||
        (job->kind == 1 && (!Fits(job->faxRecipient, 32) || !Fits(job->faxNumber, 32))))
        return kPravikTextTooLong;

    HANDLE handle = AcquirePravikClient(0);
    if (handle == nullptr) return kPravikUnavailable;
    Table table;
    std::string client_id, monitor_job;
    // The client id is asked for before the job id, and a failure of either gives the client back.
    if (!CurrentTable(&table) || !TakeMonitorId(table.Get<CreateIdFn>(kCreateClientId), handle, &client_id) ||
        !TakeMonitorId(table.Get<CreateIdFn>(kCreateJobId), handle, &monitor_job)) {
        (void)ReleasePravikClient(handle);
        return kPravikUnavailable;
    }
    // Joined here first: only a text that fits reaches the caller's buffer.
    const std::string joined = client_id + "." + monitor_job;
    // The length excludes the terminator, so a text of exactly kPravikJobIdBytes characters is
    // already one too long.
    if (joined.size() >= kPravikJobIdBytes) {
        (void)ReleasePravikClient(handle);
        return kPravikTextTooLong;
    }

    uint32_t since_1970 = 0, since_midnight = 0;
    RegistrationClock(&since_1970, &since_midnight);
    PravikDestination destination{};
    destination.size = sizeof destination;
    destination.jobKind = job->jobKind;
    destination.registered = since_1970;
    PutText(destination.portName, sizeof destination.portName, job->portName);
    // The monitor gets just its own job id, while the caller gets both parts: ids "12" and "7" are
    // stored as "7" here and returned as "12.7".
    PutText(destination.jobId, sizeof destination.jobId, monitor_job.c_str());
    PutText(destination.documentName, sizeof destination.documentName, job->documentName);
    if (job->kind == 0) {
        PutText(destination.jobType, sizeof destination.jobType, job->jobType);
        destination.printFlag = job->printFlag;
    } else {
        PutText(destination.faxRecipient, sizeof destination.faxRecipient, job->faxRecipient);
        PutText(destination.faxNumber, sizeof destination.faxNumber, job->faxNumber);
    }
    if (job->jobKind == kPravikJobDelayed)
        destination.delaySeconds = PravikDelaySeconds(job->delayHour, job->delayMinute, since_midnight);

    PravikJobHeader header{};
    header.size = sizeof header;
    header.destinationCount = 1;
    header.style = 3;
    header.param = 11;
    PutText(header.portName, sizeof header.portName, job->portName);
    PutText(header.printerName, sizeof header.printerName, job->printerName);
    PutText(header.userName, sizeof header.userName, job->userName);
    // The header points at a local variable, so the data has to be handed over before this
    // function returns.
    header.destinations = reinterpret_cast<uintptr_t>(&destination);
    if (SetPravikJobData(handle, &header) == 0) {
        (void)ReleasePravikClient(handle);
        return kPravikUnavailable;
    }
    // The caller's buffer and client are written only after the monitor accepted the job, so a
    // failure leaves both untouched. From here on the caller owns the client and ends it with
    // LaunchPravik or ReleasePravikClient.
    std::memcpy(job_id, joined.c_str(), joined.size() + 1);
    *client = handle;
    return kPravikRegistered;
}

int LaunchPravik(HANDLE client) {
    if (client == nullptr) return kPravikMissingArgument;
    Table table;
    const bool started = CurrentTable(&table) && table.Get<HandleFn>(kExec)(client) != 0;
    // The client is released even when the start failed, so the handle must not be used after this
    // call whatever the result. Success needs both steps.
    const bool released = ReleasePravikClient(client) != 0;
    return started && released ? kPravikRegistered : kPravikUnavailable;
}

}  // namespace kelv::settings
