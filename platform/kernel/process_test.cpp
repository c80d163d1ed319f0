// User and computer names with their two size rules, debugger output capture, the
// command line and CloseHandle of a bad handle.
#include <gtest/gtest.h>

#include <string>

#include "platform/testhooks.h"
#include "testing/root_fixture.h"
#include "win/windows.h"

namespace {

class ProcessTest : public kelv::testing::RootTest {};

TEST_F(ProcessTest, UserNameCountsTheTerminatorAndReportsTheNeededSize) {
    kelv::testhooks::SetUserName(u"alice");
    const struct {
        DWORD size;
        bool ok;
    } cases[] = {{0, false}, {5, false}, {6, true}, {257, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        WCHAR buffer[300] = {};
        DWORD size = c.size;
        SetLastError(0);
        EXPECT_EQ(GetUserNameW(buffer, &size), c.ok ? TRUE : FALSE);
        EXPECT_EQ(size, 6u);
        if (c.ok) {
            EXPECT_EQ(std::u16string(buffer), u"alice");
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        }
    }
    kelv::testhooks::SetUserName(u"");
    WCHAR buffer[UNLEN + 1];
    DWORD size = UNLEN + 1;
    EXPECT_FALSE(GetUserNameW(buffer, &size));
}

TEST_F(ProcessTest, ComputerNameIsUpperCaseShortAndOverflowsWithTheNeededSize) {
    kelv::testhooks::SetComputerName(u"print-server-number-one");
    WCHAR buffer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = 4;
    SetLastError(0);
    EXPECT_FALSE(GetComputerNameW(buffer, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(size, 16u);
    ASSERT_TRUE(GetComputerNameW(buffer, &size));
    EXPECT_EQ(size, 15u);  // without the terminator on success
    EXPECT_EQ(std::u16string(buffer), u"PRINT-SERVER-NU");
}

TEST_F(ProcessTest, HostNamesAreAnsweredWithoutHooks) {
    WCHAR buffer[UNLEN + 1];
    DWORD size = UNLEN + 1;
    ASSERT_TRUE(GetUserNameW(buffer, &size));
    EXPECT_GT(size, 1u);
    size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(buffer, &size));
    EXPECT_GT(size, 0u);
}

TEST_F(ProcessTest, DebugOutputIsCapturedPerCall) {
    kelv::testhooks::CaptureDebugOutput(true);
    OutputDebugStringW(u"DrvEndDoc RetValue = 1\n");
    OutputDebugStringA("ascii text");
    OutputDebugStringW(nullptr);
    std::vector<std::u16string> lines = kelv::testhooks::TakeDebugOutput();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], u"DrvEndDoc RetValue = 1\n");
    EXPECT_EQ(lines[1], u"ascii text");
    EXPECT_TRUE(kelv::testhooks::TakeDebugOutput().empty());
}

TEST_F(ProcessTest, CommandLineStartsWithTheProgram) {
    std::u16string line = GetCommandLineW();
    EXPECT_NE(line.find(u"platform_kernel_test"), std::u16string::npos);
    EXPECT_EQ(GetCommandLineW(), GetCommandLineW());
}

TEST_F(ProcessTest, CloseHandleRefusesUnknownHandles) {
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(0x12345)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_NE(GetCurrentProcessId(), 0u);
    EXPECT_NE(GetCurrentThreadId(), 0u);
}

}  // namespace
