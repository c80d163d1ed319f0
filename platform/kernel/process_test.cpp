// User and computer names with their two size rules, debugger output capture, the
// command line and CloseHandle of a bad handle.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "testing/child_process.h"
#include "testing/root_fixture.h"
#include "win/windows.h"

namespace {

// Checks the names, command line, debug output, handle and id functions through their Windows
// entry points. Where a known answer is needed, a hook plants it first; other tests compare with
// the host's account database, its /proc link or getpid. Work that changes or replaces the process
// happens in a forked child, since expectations recorded there would not reach the parent: the
// child reports through a pipe or its exit code, and the parent judges.
class ProcessTest : public kelv::testing::RootTest {};

// The command lines these tests build are ASCII.
std::string Ascii(const char16_t* text) {
    std::string out;
    for (; *text; ++text) out += static_cast<char>(*text);
    return out;
}

TEST_F(ProcessTest, UserNameCountsTheTerminatorAndReportsTheNeededSize) {
    kelv::testhooks::SetUserName(u"alice");
    // "alice" needs six units, five letters and the terminator, so 5 is the largest size that
    // fails and 6 the smallest that succeeds. The same 6 is reported either way.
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
    // The name has 23 characters and the limit is 15, so "PRINT-SERVER-NU" is what remains after
    // the cut.
    kelv::testhooks::SetComputerName(u"print-server-number-one");
    WCHAR buffer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = 4;
    SetLastError(0);
    EXPECT_FALSE(GetComputerNameW(buffer, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    // 15 characters plus the terminator. The size reported by the failed call goes straight into
    // the next one, the way a caller retries.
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

// The host user's name follows the effective user: a process that becomes another user
// names that one, and itself again once it turns back, though it asked before the change.
TEST_F(ProcessTest, HostUserNameFollowsTheEffectiveUser) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may become another user";
    std::string own, other_name;
    uid_t other = 0;
    // Copied into a string at once, because getpwent may overwrite the storage getpwuid returned.
    if (const passwd* entry = getpwuid(0)) own = entry->pw_name;
    setpwent();
    while (const passwd* entry = getpwent()) {
        // Other accounts with id 0 or with the same name are passed over, since the answers before
        // and after the change could not be told apart.
        if (entry->pw_uid != 0 && entry->pw_name[0] != '\0' && entry->pw_name != own) {
            other = entry->pw_uid;
            other_name = entry->pw_name;
            break;
        }
    }
    endpwent();
    if (own.empty() || other_name.empty()) GTEST_SKIP() << "no second user in the account database";
    auto name = [] {
        WCHAR buffer[UNLEN + 1];
        DWORD size = UNLEN + 1;
        return GetUserNameW(buffer, &size) ? kelv::testing::U8(buffer) : std::string("(failed)");
    };
    // Asking before the fork hands the child whatever answer this process keeps, so a stale name
    // would show in the comparison below.
    ASSERT_EQ(name(), own);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string answers = name();
        // seteuid leaves the saved user id at 0, which is what lets the next line turn back.
        answers += seteuid(other) == 0 ? "|" + name() : "|(seteuid failed)";
        answers += seteuid(0) == 0 ? "|" + name() : "|(seteuid failed)";
        const ssize_t written = write(out[1], answers.data(), answers.size());
        // _exit skips the exit handlers and buffered output copied from the parent. A short write
        // gives status 1.
        _exit(written == static_cast<ssize_t>(answers.size()) ? 0 : 1);
    }
    // The read loop ends only when every write end is closed, so the parent's copy has to go
    // first.
    close(out[1]);
    std::string answers;
    char chunk[256];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;)
        answers.append(chunk, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(answers, own + "|" + other_name + "|" + own);
}

TEST_F(ProcessTest, DebugOutputIsCapturedPerCall) {
    kelv::testhooks::CaptureDebugOutput(true);
    OutputDebugStringW(u"DrvEndDoc RetValue = 1\n");
    OutputDebugStringA("ascii text");
    // A null string adds no entry, hence two lines from three calls.
    OutputDebugStringW(nullptr);
    std::vector<std::u16string> lines = kelv::testhooks::TakeDebugOutput();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], u"DrvEndDoc RetValue = 1\n");
    EXPECT_EQ(lines[1], u"ascii text");
    EXPECT_TRUE(kelv::testhooks::TakeDebugOutput().empty());
}

// The child side of the next test (disabled: only that test runs it): prints its own
// command line.
TEST(ProcessChild, DISABLED_PrintsItsCommandLine) {
    std::fprintf(stderr, "COMMAND LINE[%s]\n", Ascii(GetCommandLineW()).c_str());
}

// Arguments are joined as a Windows program sees them: blanks and quotes quoted, backslashes
// doubled only before a quote. Expectations worked out by hand from those rules.
TEST_F(ProcessTest, CommandLineQuotesArgumentsAsWindowsParsesThem) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=ProcessChild.DISABLED_PrintsItsCommandLine";
    std::vector<std::string> args = {self, filter, "--gtest_also_run_disabled_tests", "plain", "two words", R"(say "hi")", R"(C:\dir\)",
                                     R"(C:\my dir\)", R"(a\"b)", ""};
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(err[1], 2);
        close(err[0]);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(self.c_str(), argv.data());
        _exit(127);
    }
    close(err[1]);
    std::string output;
    char chunk[4096];
    // Read to the end before waiting: a child blocked on a full pipe would not exit.
    for (ssize_t n; (n = read(err[0], chunk, sizeof chunk)) > 0;) output.append(chunk, static_cast<size_t>(n));
    close(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    const std::string expected = self + " " + filter + " --gtest_also_run_disabled_tests" + R"( plain "two words" "say \"hi\"" C:\dir\ "C:\my dir\\" "a\\\"b" "")";
    EXPECT_NE(output.find("COMMAND LINE[" + expected + "]"), std::string::npos) << output;
    EXPECT_NE(Ascii(GetCommandLineW()).find("platform_kernel_test"), std::string::npos);
}

TEST_F(ProcessTest, CloseHandleRefusesUnknownHandles) {
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(0x12345)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_NE(GetCurrentProcessId(), 0u);
    EXPECT_NE(GetCurrentThreadId(), 0u);
}

// The id is read once per process; a forked child, and a child of its own, answer theirs.
TEST_F(ProcessTest, AForkedChildAnswersItsOwnProcessId) {
    using kelv::testing::ChildProcess;
    const DWORD parent = GetCurrentProcessId();
    ASSERT_EQ(parent, static_cast<DWORD>(getpid()));
    ChildProcess child([parent](ChildProcess&) {
        // The parent has already asked, so an id kept across the fork would show here as the
        // parent's. Code 1 means the child's own id is wrong, 2 that the grandchild's is, or that
        // the child's changed afterwards.
        const DWORD own = GetCurrentProcessId();
        if (own == parent || own != static_cast<DWORD>(getpid())) return 1;
        ChildProcess grandchild([own](ChildProcess&) {
            const DWORD id = GetCurrentProcessId();
            return id != own && id == static_cast<DWORD>(getpid()) ? 0 : 1;
        });
        return grandchild.Wait() == 0 && GetCurrentProcessId() == own ? 0 : 2;
    });
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(GetCurrentProcessId(), parent);
}

}  // namespace
