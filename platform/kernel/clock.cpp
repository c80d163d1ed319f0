// Clocks and time conversions. Times come from the host unless the test hooks fix
// them; a fixed clock has no time-zone offset, so local and system time agree.
// FILETIME counts 100 ns units since 1601-01-01; calendar arithmetic is done on
// day numbers so that every field is range-checked before it is used.
#include <time.h>

#include <mutex>
#include <optional>

#include "core/core.h"
#include "win/kernel.h"

namespace {

constexpr int64_t kTicksPerMillisecond = 10000;
constexpr int64_t kTicksPerSecond = 10000000;
// 864,000,000,000, far beyond 32 bits, which is why the constants are int64_t.
constexpr int64_t kTicksPerDay = kTicksPerSecond * 86400;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDaysTo1970 = 134774;
// The largest positive 64-bit tick count falls within the year 30828, so this is the last year
// that fits completely, and TicksOf cannot overflow below the limit.
constexpr int kLastYear = 30827;

// Reads the tick and the time under one lock, so both come from the same setting. An empty result
// means the host clock applies; *tick is written even then, so callers must look at the result
// first.
std::optional<SYSTEMTIME> FixedTime(DWORD* tick = nullptr) {
    kelv::platform::HookState& hooks = kelv::platform::Hooks();
    std::lock_guard lock(hooks.mutex);
    if (tick) *tick = hooks.fixed_tick;
    return hooks.fixed_local_time;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count as months of the previous year, which puts the leap day at the
    // very end of the counted year.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of a year that begins in March. For 2024-02-29 the month index is 11, giving 337 + 29 -
    // 1 = 365; the function then returns 19782.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same 400-year eras of 146097 days and years starting in
// March.
void CivilFromDays(int64_t z, int64_t* year, unsigned* month, unsigned* day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last term acts only on the final day of
    // an era: 146096 gives year 399, not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month index with March as 0, so 10 and 11 are January and February, which belong to the next
    // calendar year.
    const unsigned mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int64_t>(yoe) + era * 400 + (*month <= 2);
}

// month must be 1 to 12, since it indexes the table. 1900 is not a leap year, 2000 is.
unsigned DaysInMonth(unsigned year, unsigned month) {
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// 100 ns units since 1601 of a valid SYSTEMTIME (the day of week is ignored).
std::optional<int64_t> TicksOf(const SYSTEMTIME& t) {
    // The order matters: the month test comes before DaysInMonth, so short-circuiting keeps the
    // table index in range.
    if (t.wYear < 1601 || t.wYear > kLastYear || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
        t.wDay > DaysInMonth(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 ||
        t.wMilliseconds > 999)
        return std::nullopt;
    int64_t days = DaysFromCivil(t.wYear, t.wMonth, t.wDay) + kDaysTo1970;
    return days * kTicksPerDay + ((t.wHour * 60 + t.wMinute) * 60 + t.wSecond) * kTicksPerSecond +
           t.wMilliseconds * kTicksPerMillisecond;
}

// Expects ticks of 0 or more. Division truncates toward zero, so a negative count would give a
// negative remainder and wrong time fields.
SYSTEMTIME TimeOfTicks(int64_t ticks) {
    int64_t days = ticks / kTicksPerDay;
    int64_t rest = ticks % kTicksPerDay;
    int64_t year;
    unsigned month, day;
    CivilFromDays(days - kDaysTo1970, &year, &month, &day);
    SYSTEMTIME t;
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    // Day 0 gives 1, Monday in the SYSTEMTIME numbering where Sunday is 0.
    t.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    t.wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
    t.wMinute = static_cast<WORD>(rest / (60 * kTicksPerSecond) % 60);
    t.wSecond = static_cast<WORD>(rest / kTicksPerSecond % 60);
    t.wMilliseconds = static_cast<WORD>(rest / kTicksPerMillisecond % 1000);
    return t;
}

FILETIME FileTimeOf(int64_t ticks) {
    return {static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu),
            static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32)};
}

// A value with the top bit set comes back negative, which the callers must refuse or handle.
int64_t TicksOfFileTime(const FILETIME& f) {
    return static_cast<int64_t>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
}

int64_t HostUtcTicks() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Moves the 1970 epoch back to 1601 by 11,644,473,600 seconds; nanoseconds are cut to whole
    // 100 ns units.
    return (static_cast<int64_t>(now.tv_sec) + kDaysTo1970 * 86400) * kTicksPerSecond + now.tv_nsec / 100;
}

// Offset of local time from UTC at the given moment, in 100 ns units.
int64_t HostLocalOffset(int64_t utc_ticks) {
    time_t seconds = static_cast<time_t>(utc_ticks / kTicksPerSecond - kDaysTo1970 * 86400);
    struct tm local;
    if (!localtime_r(&seconds, &local)) return 0;
    // tm_gmtoff is in seconds east of UTC, so UTC+9 gives 32400 s, or 324,000,000,000 ticks. It
    // already includes daylight saving at that moment.
    return static_cast<int64_t>(local.tm_gmtoff) * kTicksPerSecond;
}

int64_t NowUtcTicks() {
    // A fixed time that is not a valid date yields 0, which is 1601-01-01.
    if (std::optional<SYSTEMTIME> fixed = FixedTime()) return TicksOf(*fixed).value_or(0);
    return HostUtcTicks();
}

}  // namespace

WINBASEAPI DWORD WINAPI GetTickCount(void) {
    // Keeps the low 32 bits, so the count wraps after about 49.7 days. Unsigned subtraction of two
    // readings still gives the right interval across one wrap.
    return static_cast<DWORD>(GetTickCount64());
}

WINBASEAPI ULONGLONG WINAPI GetTickCount64(void) {
    DWORD fixed_tick = 0;
    // The fixed tick counts only while a fixed time is set too; on its own it has no effect.
    if (FixedTime(&fixed_tick)) return fixed_tick;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<ULONGLONG>(now.tv_sec) * 1000 + static_cast<ULONGLONG>(now.tv_nsec) / 1000000;
}

WINBASEAPI VOID WINAPI GetLocalTime(LPSYSTEMTIME time) {
    if (!time) return;
    if (std::optional<SYSTEMTIME> fixed = FixedTime()) {
        *time = *fixed;
        return;
    }
    // One reading serves both the time and its offset, so they cannot fall on different sides of a
    // daylight-saving change.
    int64_t utc = HostUtcTicks();
    *time = TimeOfTicks(utc + HostLocalOffset(utc));
}

WINBASEAPI VOID WINAPI GetSystemTime(LPSYSTEMTIME time) {
    if (!time) return;
    if (std::optional<SYSTEMTIME> fixed = FixedTime()) {
        *time = *fixed;
        return;
    }
    *time = TimeOfTicks(HostUtcTicks());
}

WINBASEAPI VOID WINAPI GetSystemTimeAsFileTime(LPFILETIME time) {
    if (time) *time = FileTimeOf(NowUtcTicks());
}

WINBASEAPI BOOL WINAPI FileTimeToSystemTime(const FILETIME* file_time, LPSYSTEMTIME system_time) {
    // The top bit would make the tick count negative, which TimeOfTicks cannot take.
    if (!file_time || !system_time || (file_time->dwHighDateTime & 0x80000000u)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SYSTEMTIME t = TimeOfTicks(TicksOfFileTime(*file_time));
    // Catches the tail of the positive range that lies in the year 30828. The caller's record is
    // untouched on failure.
    if (t.wYear > kLastYear) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *system_time = t;
    return TRUE;
}

WINBASEAPI BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* system_time, LPFILETIME file_time) {
    // A null pointer and an invalid date both end as an empty value, so one test below covers
    // them.
    std::optional<int64_t> ticks = system_time ? TicksOf(*system_time) : std::nullopt;
    if (!ticks || !file_time) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *file_time = FileTimeOf(*ticks);
    return TRUE;
}

WINBASEAPI BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* file_time, LPFILETIME local_time) {
    if (!file_time || !local_time) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t ticks = TicksOfFileTime(*file_time);
    // The offset is the one in force at the file's own time, not today's.
    if (!FixedTime()) ticks += HostLocalOffset(ticks);
    // Refuses inputs with the top bit set, and also times near 1601 that a zone west of UTC moves
    // below zero: 0 at UTC-5 becomes -180,000,000,000.
    if (ticks < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *local_time = FileTimeOf(ticks);
    return TRUE;
}

// Compares as unsigned, so values with the top bit set rank highest. Both pointers are read
// without a test and must not be null.
WINBASEAPI LONG WINAPI CompareFileTime(const FILETIME* a, const FILETIME* b) {
    uint64_t x = (static_cast<uint64_t>(a->dwHighDateTime) << 32) | a->dwLowDateTime;
    uint64_t y = (static_cast<uint64_t>(b->dwHighDateTime) << 32) | b->dwLowDateTime;
    return x < y ? -1 : x > y ? 1 : 0;
}
