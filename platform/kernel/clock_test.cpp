// Clocks under the fixed-clock hook and FILETIME conversions with their range checks.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/testhooks.h"
#include "testing/root_fixture.h"
#include "win/windows.h"

namespace {

// Checks the clock calls and the SYSTEMTIME and FILETIME conversions. One test pins the clock
// through the test hook, reads it back through each call and then releases it. The others need no
// pinned clock: they build dates with Time, convert them and compare the result as one 64-bit
// number from Ticks, or check that bad input is refused.
class ClockTest : public kelv::testing::RootTest {};

// Leaves wDayOfWeek at 0, so a test that compares whole structures has to set it itself.
SYSTEMTIME Time(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0) {
    SYSTEMTIME t = {};
    t.wYear = y;
    t.wMonth = mo;
    t.wDay = d;
    t.wHour = h;
    t.wMinute = mi;
    t.wSecond = s;
    t.wMilliseconds = ms;
    return t;
}

ULONGLONG Ticks(const FILETIME& f) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return (ULONGLONG(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}

TEST_F(ClockTest, FixedClockAnswersTheSetTimeAndTick) {
    SYSTEMTIME fixed = Time(2024, 2, 29, 13, 45, 30, 250);
    fixed.wDayOfWeek = 4;
    kelv::testhooks::SetFixedClock(fixed, 123456);
    SYSTEMTIME local = {}, system = {};
    GetLocalTime(&local);
    GetSystemTime(&system);
    // Comparing bytes works because SYSTEMTIME is eight WORDs with no padding; it covers the
    // weekday too.
    EXPECT_EQ(std::memcmp(&local, &fixed, sizeof(fixed)), 0);
    EXPECT_EQ(std::memcmp(&system, &fixed, sizeof(fixed)), 0);
    EXPECT_EQ(GetTickCount(), 123456u);
    EXPECT_EQ(GetTickCount64(), 123456u);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&now, &back));
    EXPECT_EQ(back.wYear, 2024);
    EXPECT_EQ(back.wMilliseconds, 250);
    kelv::testhooks::ClearFixedClock();
    GetLocalTime(&local);
    EXPECT_GE(local.wYear, 2024);
}

TEST_F(ClockTest, SystemTimeAndFileTimeRoundTrip) {
    const struct {
        SYSTEMTIME time;
        ULONGLONG ticks;
        // Expected weekday, 0 being Sunday. The input carries 0 throughout, so a match shows that
        // the conversion back computed it.
        WORD day_of_week;
    } cases[] = {
        {Time(1601, 1, 1), 0, 1},
        {Time(1970, 1, 1), 116444736000000000ull, 4},
        {Time(2000, 2, 29, 23, 59, 59, 999), 125963423999990000ull, 2},
        {Time(2024, 12, 31, 12, 0, 0), 133801200000000000ull, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticks);
        FILETIME f;
        ASSERT_TRUE(SystemTimeToFileTime(&c.time, &f));
        EXPECT_EQ(Ticks(f), c.ticks);
        SYSTEMTIME back;
        ASSERT_TRUE(FileTimeToSystemTime(&f, &back));
        EXPECT_EQ(back.wYear, c.time.wYear);
        EXPECT_EQ(back.wMonth, c.time.wMonth);
        EXPECT_EQ(back.wDay, c.time.wDay);
        EXPECT_EQ(back.wHour, c.time.wHour);
        EXPECT_EQ(back.wSecond, c.time.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.time.wMilliseconds);
        EXPECT_EQ(back.wDayOfWeek, c.day_of_week);
    }
}

TEST_F(ClockTest, InvalidTimesAreRefused) {
    const SYSTEMTIME bad[] = {
        Time(1600, 12, 31), Time(2023, 2, 29),    Time(2024, 13, 1),       Time(2024, 4, 31),
        Time(2024, 1, 0),   Time(2024, 1, 1, 24), Time(2024, 1, 1, 0, 60), Time(2024, 1, 1, 0, 0, 0, 1000),
    };
    for (const SYSTEMTIME& t : bad) {
        SCOPED_TRACE(testing::Message() << t.wYear << "-" << t.wMonth << "-" << t.wDay);
        FILETIME f = {};
        // Clears the code left by the previous case, which would otherwise satisfy the check
        // below.
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&t, &f));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // The low half comes first, so this sets the top bit of the 64-bit value.
    FILETIME negative = {0, 0x80000000u};
    SYSTEMTIME out;
    EXPECT_FALSE(FileTimeToSystemTime(&negative, &out));
}

TEST_F(ClockTest, CompareFileTimeOrdersByBothHalves) {
    // Neighbouring values, 0x1FFFFFFFF and 0x200000000: comparing low halves first would reverse
    // the order.
    FILETIME a = {0xFFFFFFFFu, 1}, b = {0, 2};
    EXPECT_EQ(CompareFileTime(&a, &b), -1);
    EXPECT_EQ(CompareFileTime(&b, &a), 1);
    EXPECT_EQ(CompareFileTime(&a, &a), 0);
}

}  // namespace
