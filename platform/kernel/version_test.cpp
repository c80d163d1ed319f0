// OS version answers under the configured version: record sizes, the packed
// GetVersion word and VerifyVersionInfoW's ordered comparison.
#include <gtest/gtest.h>

#include "platform/testhooks.h"
#include "testing/root_fixture.h"
#include "win/windows.h"

namespace {

// Sets a made-up system version through the test hook, then checks what the version calls answer
// for it. The hook has to run before the call under test, since the calls read the configured
// version each time. The comparison table goes through AtLeast, which builds the request and its
// condition mask the way a Windows program would.
class VersionTest : public kelv::testing::RootTest {};

TEST_F(VersionTest, GetVersionExChecksTheRecordSize) {
    kelv::testhooks::SetOsVersion(6, 1, 7601, VER_PLATFORM_WIN32_NT);
    // The wide record is 276 bytes: five 4-byte numbers and 128 two-byte characters. The extended
    // one adds 8. The 148 bytes of the narrow record must be refused here.
    const struct {
        DWORD size;
        bool ok;
    } cases[] = {{276, true}, {284, true}, {0, false}, {148, false}, {280, false}, {1000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // The full extended record, zeroed, backs every case, so a major version still 0 after a
        // refusal shows that nothing was written.
        OSVERSIONINFOEXW info = {};
        info.dwOSVersionInfoSize = c.size;
        SetLastError(0);
        EXPECT_EQ(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info)), c.ok ? TRUE : FALSE);
        if (c.ok) {
            EXPECT_EQ(info.dwMajorVersion, 6u);
            EXPECT_EQ(info.dwMinorVersion, 1u);
            EXPECT_EQ(info.dwBuildNumber, 7601u);
            EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
            EXPECT_EQ(info.dwMajorVersion, 0u);
        }
    }
    OSVERSIONINFOA narrow = {};
    narrow.dwOSVersionInfoSize = sizeof(narrow);
    ASSERT_TRUE(GetVersionExA(&narrow));
    EXPECT_EQ(narrow.dwBuildNumber, 7601u);
    EXPECT_FALSE(GetVersionExW(nullptr));
}

TEST_F(VersionTest, GetVersionPacksMajorMinorAndBuild) {
    kelv::testhooks::SetOsVersion(5, 1, 2600, VER_PLATFORM_WIN32_NT);
    // 2600 is 0x0A28 in the high word; below it come minor 1 and, in the lowest byte, major 5.
    EXPECT_EQ(GetVersion(), 0x0A280105u);
}

// Asks whether the configured system is at least major.minor. Both parts need a condition in the
// mask and a bit in the type mask, and the second mask call keeps the field set by the first.
bool AtLeast(DWORD major, DWORD minor) {
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    info.dwMajorVersion = major;
    info.dwMinorVersion = minor;
    ULONGLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION, mask) != FALSE;
}

TEST_F(VersionTest, VerifyComparesMajorAndMinorAsOneVersion) {
    // The rows cover a higher major with a lower minor (10.0 against 5.1), a lower major with a
    // higher minor (5.1 against 6.0), and equal majors where the minor decides (6.1 against 6.2).
    const struct {
        DWORD os_major, os_minor, major, minor;
        bool at_least;
    } cases[] = {
        {10, 0, 5, 1, true}, {10, 0, 6, 0, true},   {6, 0, 6, 0, true},  {5, 2, 5, 1, true},
        {5, 1, 5, 1, true},  {5, 0, 5, 1, false},   {5, 1, 6, 0, false}, {4, 0, 5, 1, false},
        {6, 1, 6, 2, false}, {10, 0, 10, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.os_major << "." << c.os_minor << " >= " << c.major << "." << c.minor);
        kelv::testhooks::SetOsVersion(c.os_major, c.os_minor, 1000, VER_PLATFORM_WIN32_NT);
        // Cleared so that the error code checked below must come from this round.
        SetLastError(0);
        EXPECT_EQ(AtLeast(c.major, c.minor), c.at_least);
        if (!c.at_least) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OLD_WIN_VERSION));
        }
    }
}

TEST_F(VersionTest, VerifyOtherConditionsAndBadArguments) {
    kelv::testhooks::SetOsVersion(6, 1, 7601, VER_PLATFORM_WIN32_NT);
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    // The minor number stays 0 although the system is 6.1. It plays no part, because none of the
    // type masks below names it.
    info.dwMajorVersion = 6;
    info.dwBuildNumber = 7600;
    info.dwPlatformId = VER_PLATFORM_WIN32_NT;
    EXPECT_TRUE(
        VerifyVersionInfoW(&info, VER_MAJORVERSION, VerSetConditionMask(0, VER_MAJORVERSION, VER_EQUAL)));
    EXPECT_FALSE(
        VerifyVersionInfoW(&info, VER_MAJORVERSION, VerSetConditionMask(0, VER_MAJORVERSION, VER_LESS)));
    // 7601 against 7600 is strictly greater. The major version is not compared in this call.
    EXPECT_TRUE(
        VerifyVersionInfoW(&info, VER_BUILDNUMBER, VerSetConditionMask(0, VER_BUILDNUMBER, VER_GREATER)));
    EXPECT_TRUE(VerifyVersionInfoW(&info, VER_PLATFORMID, VerSetConditionMask(0, VER_PLATFORMID, VER_EQUAL)));
    SetLastError(0);
    // The condition mask is valid here, so the empty type mask alone causes the refusal; the last
    // call turns this round.
    EXPECT_FALSE(VerifyVersionInfoW(&info, 0, VerSetConditionMask(0, VER_MAJORVERSION, VER_EQUAL)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(VerifyVersionInfoW(&info, VER_MAJORVERSION, 0));
}

}  // namespace
