// The PJL job header writer, driven by the model's job-header command records, and
// the trailer, UEL and job-end writers. Every writer is given the capacity of its
// output and fails with -310 rather than write past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "settings/items/driver_devmode.h"
#include "settings/model/model_reader.h"
#include "win/windows.h"

namespace kelv::settings {

// Error codes of the job-ticket writers.
inline constexpr int kJtRecordFailed = -110;
inline constexpr int kJtNoCommandText = -120;
inline constexpr int kJtNoValue = -130;
inline constexpr int kJtSectionMissing = -140;
inline constexpr int kJtUnknownTest = -160;
inline constexpr int kJtTypeUnsupported = -170;
inline constexpr int kJtNotEqualityType = -175;
inline constexpr int kJtItemUnusable = -210;
inline constexpr int kJtBadValueType = -220;
inline constexpr int kJtSizeMismatch = -230;
inline constexpr int kJtCopyFailed = -310;
inline constexpr int kJtNegativeLength = -320;
inline constexpr int kJtNoMemoryBlock = -350;
inline constexpr int kJtAnsiFailed = -340;
inline constexpr int kJtUnknownItem = -410;
inline constexpr int kJtConditionType = -420;
inline constexpr int kJtNullArgument = -440;
inline constexpr int kJtUnknownCombinator = -450;
inline constexpr int kJtCapabilities = -460;
inline constexpr int kJtControlLibrary = -510;
inline constexpr int kJtLookupFailed = -610;
inline constexpr int kJtOwnerKind = -620;
inline constexpr int kJtNoBlock = -720;
inline constexpr int kJtBlockRead = -730;

// Recipients whose fax attribute lines a header carries. `blockLength` is the length
// of the block in bytes: a recipient is only read when the block holds it.
struct FaxRecipientRange {
    uint16_t first = 0;
    uint16_t last = 0;  // inclusive, 0-based
    const uint8_t* block = nullptr;
    uint32_t blockLength = 0;
};

inline constexpr size_t kMonitorJobIdBytes = 50;
inline constexpr size_t kCallerAreaBytes = 130;

// Input of one header.
struct JobHeaderContext {
    DriverDevmode* devmode = nullptr;
    PrinterData* printerData = nullptr;
    uint32_t monitorAvailable = 0;
    char monitorJobId[kMonitorJobIdBytes] = {};  // ANSI, at most 47 characters
    uint8_t callerArea[kCallerAreaBytes] = {};   // the writer never reads it
    const WCHAR* userText = nullptr;
    uint32_t writeJobControlLines = 0;
    const FaxRecipientRange* faxRange = nullptr;
    HANDLE printer = nullptr;
    uint16_t backPatchValue = 0;     // 0: a placeholder of spaces is written
    uint32_t placeholderOffset = 0;  // out: offset of the placeholder in the buffer
};

// Lengths of the back-patch placeholder.
inline constexpr size_t kPlaceholderPjl = 38;
inline constexpr size_t kPlaceholderBare = 20;

[[nodiscard]] int GetJobHeaderSize(HANDLE printer, DriverDevmode* devmode, ModelReader* main,
                                   ModelReader* linked, const void* spinfo, DWORD spinfo_size);
// Bytes written (without the NUL that follows them), or a negative code.
[[nodiscard]] int WriteJobHeader(ModelReader* main, ModelReader* linked, JobHeaderContext* context,
                                 const void* spinfo, DWORD spinfo_size, char* output, size_t capacity);
[[nodiscard]] int GetJobTrailerSize(ModelReader* main, ModelReader* linked);
[[nodiscard]] int WriteJobTrailer(ModelReader* main, ModelReader* linked, char* output, size_t capacity);
[[nodiscard]] int GetUelSize();
[[nodiscard]] int WriteJobUel(char* output, size_t capacity);
[[nodiscard]] int GetJobEndSize(ModelReader* main, ModelReader* linked);
[[nodiscard]] int WriteJobEnd(ModelReader* main, ModelReader* linked, char* output, size_t capacity);
[[nodiscard]] int WriteAnsiText(const WCHAR* text, char* output, size_t capacity);
[[nodiscard]] int WriteAnsiTextPair(const WCHAR* first, const WCHAR* second, char* output, size_t capacity);

// Overwrites the placeholder the header left at `offset` with the back-patch
// attribute of `value`; FALSE unless the whole placeholder lies inside the buffer and
// still holds only spaces.
[[nodiscard]] BOOL PatchJobHeaderPlaceholder(char* buffer, size_t size, size_t offset, bool pjl,
                                             uint16_t value);

// The delayed-print time "%04d:%02d:%02d:%02d:%02d" for an hour and minute: today, or
// tomorrow when that time of day has passed. One rule for the job header and the
// document monitor's delayed jobs. FALSE when the date cannot be formed.
[[nodiscard]] BOOL FormatDelayedPrintTime(int hour, int minute, char* output, size_t capacity);

// What a user reads when the job-control library the model names cannot be loaded
// (the library's path in the resource module's words); empty when the model names
// none or the words cannot be loaded. One text for the print-time check and the
// header's own failure (kJtControlLibrary).
std::u16string JobControlMissingText(ModelReader* main);

// The current time the delayed-print texts start from; tests replace it (null
// restores the clock).
using JobClock = int64_t (*)();
void SetJobHeaderClock(JobClock clock);

}  // namespace kelv::settings
