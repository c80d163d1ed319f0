// Contract of processes: a program under the root started with a Windows command line
// gets the words Windows' rules make of it, in the same system (KELV_ROOT); waits
// time out or end with the exit code; termination; SearchPathW; the process status
// and token functions find a planted shell process and impersonate its user.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "testing/root_fixture.h"
#include "win/fs.h"
#include "win/kernel.h"
#include "win/loader.h"

namespace {

// Starts a small shell script under the test's root as if it were a Windows program and judges it
// by the file it writes, its exit code and the last error. SetUp writes the script and a file that
// cannot run, Start launches a line with C:\tools as the working folder, and the tests then wait,
// read codes or terminate. Planted processes and the thread's impersonation outlive a test, so
// TearDown undoes both. Other tests search for files, impersonate a planted user and take loader
// functions by name.
class Processes : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        // child.exe OUT CODE PAUSE WORDS...: writes the words and the root, waits, exits.
        WriteHostFile("c/tools/child.exe",
                      "#!/bin/sh\nout=\"$1\"; code=\"$2\"; pause=\"$3\"; shift 3\n"
                      "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$out\"\n"
                      "printf 'root=%s\\n' \"$KELV_ROOT\" >> \"$out\"\n"
                      // A pause that ends in code 0 is the sleep itself, so that a kill ends it:
                      // an orphaned sleep would hold the test's output open until it ends.
                      "[ \"$code\" = 0 ] && exec sleep \"$pause\"\nsleep \"$pause\"\nexit \"$code\"\n");
        // CreateProcessW refuses a file without the execute bit. data.exe below is left without
        // it, which a failure case relies on.
        chmod((root() + "/c/tools/child.exe").c_str(), 0755);
        WriteHostFile("c/tools/data.exe", "not a program\n");
    }
    void TearDown() override {
        kelv::testhooks::ClearPlantedProcesses();
        RevertToSelf();
        RootTest::TearDown();
    }
    bool Start(const std::u16string& line, PROCESS_INFORMATION* info, LPCWSTR application = nullptr) {
        // CreateProcessW takes a writable command line, so the constant text is copied first.
        std::u16string buffer = line;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        return CreateProcessW(application, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, u"C:\\tools", &startup,
                              info) != FALSE;
    }
};

TEST_F(Processes, CommandLineWordsExitCodeAndTheSameRoot) {
    PROCESS_INFORMATION info{};
    // The script takes args.txt, 7 and 0 as file, code and pause, then writes the other eight
    // words. "c:\dir\\" has two backslashes before its quote, giving one backslash and the closing
    // quote; a\\\"b has three, giving one backslash and a literal quote. The program's name has no
    // extension, so .exe is added.
    ASSERT_TRUE(Start(uR"(C:\tools\child args.txt 7 0 plain "two words" "a\"b" "c:\dir\\" x\y "" a\\\"b "say ""hi""")", &info));
    // The wait also means that the file is complete before it is read.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 7u);
    const std::string expected = std::string("[plain]\n[two words]\n[a\"b]\n[c:\\dir\\]\n[x\\y]\n[]\n[a\\\"b]\n") +
                                 "[say \"hi\"]\nroot=" + root() + "\n";
    EXPECT_EQ(ReadHostFile("c/tools/args.txt"), expected);
    EXPECT_TRUE(CloseHandle(info.hThread));
    EXPECT_TRUE(CloseHandle(info.hProcess));
    EXPECT_FALSE(CloseHandle(info.hProcess));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_FAILED);
}

TEST_F(Processes, TimeOutStillActiveAndTermination) {
    PROCESS_INFORMATION info{};
    // Code 0 makes the script turn into a 30 second sleep, so the short wait times out and the
    // kill hits the sleep itself.
    ASSERT_TRUE(Start(u"C:\\tools\\child.exe out.txt 0 30", &info, u"C:\\tools\\child.exe"));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 50), WAIT_TIMEOUT);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_TRUE(TerminateProcess(info.hProcess, code));  // ended with the code read, as a cancel button does
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    // The code given to TerminateProcess comes back, so this ended process still reads
    // STILL_ACTIVE; only the wait above tells that it ended.
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_FALSE(TerminateProcess(info.hProcess, 1));  // already ended
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);

    struct Case {
        const char16_t* line;
        DWORD error;
    };
    // The bare name is searched for and not found, while the two with backslashes are taken as
    // paths; the error tells which check stopped each.
    const Case failures[] = {
        {u"missing.exe", ERROR_FILE_NOT_FOUND},
        {u"C:\\tools\\data.exe", ERROR_BAD_EXE_FORMAT},  // not executable
        {u"..\\..\\..\\bin\\sh -c true", ERROR_ACCESS_DENIED},  // outside the root
    };
    for (const Case& c : failures) {
        SetLastError(0);
        EXPECT_FALSE(Start(c.line, &info)) << kelv::testing::U8(c.line);
        EXPECT_EQ(GetLastError(), c.error) << kelv::testing::U8(c.line);
    }
}

TEST_F(Processes, SearchPathFindsProgramsWithTheirExtension) {
    WCHAR buffer[MAX_PATH];
    LPWSTR part = nullptr;
    // The first folder has no such file and is passed over. "C:\tools\" and "child.exe" have 9
    // characters each, so success returns 18, and the short buffer below gets 19, with the
    // terminator.
    const DWORD n = SearchPathW(u"C:\\nowhere;C:\\tools", u"child", u".exe", MAX_PATH, buffer, &part);
    EXPECT_EQ(std::u16string(buffer), u"C:\\tools\\child.exe");
    EXPECT_EQ(n, 18u);
    EXPECT_EQ(std::u16string(part), u"child.exe");
    EXPECT_EQ(SearchPathW(u"C:\\tools", u"child.exe", nullptr, 4, buffer, nullptr), 19u);  // size needed
    EXPECT_EQ(SearchPathW(u"C:\\tools", u"other", u".exe", MAX_PATH, buffer, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Processes, ShellProcessFoundAndItsUserImpersonated) {
    kelv::testhooks::SetUserName(u"service");
    // A second planted process makes the search below choose by name.
    kelv::testhooks::PlantProcess(u"svchost.exe", u"SYSTEM");
    const DWORD shell = kelv::testhooks::PlantProcess(u"explorer.exe", u"alice");
    DWORD ids[4096];
    DWORD needed = 0;
    ASSERT_TRUE(EnumProcesses(ids, sizeof ids, &needed));
    HANDLE found = nullptr;
    for (DWORD i = 0; i < needed / sizeof(DWORD) && found == nullptr; ++i) {
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[i]);
        ASSERT_NE(process, nullptr) << ids[i];
        HMODULE module = nullptr;
        DWORD bytes = 0;
        WCHAR name[260] = {};
        ASSERT_TRUE(EnumProcessModules(process, &module, sizeof module, &bytes));
        ASSERT_GT(GetModuleBaseNameW(process, module, name, 260), 0u);
        if (std::u16string(name) == u"explorer.exe") {
            EXPECT_EQ(ids[i], shell);
            found = process;
        } else {
            CloseHandle(process);
        }
    }
    ASSERT_NE(found, nullptr);
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(found, TOKEN_ALL_ACCESS, &token));
    auto user = [] {
        WCHAR name[64];
        DWORD size = 64;
        return GetUserNameW(name, &size) ? std::u16string(name) : std::u16string();
    };
    ASSERT_TRUE(ImpersonateLoggedOnUser(token));
    EXPECT_EQ(user(), u"alice");
    EXPECT_TRUE(RevertToSelf());
    EXPECT_EQ(user(), u"service");
    CloseHandle(token);
    CloseHandle(found);
    // Above Linux's highest process id, 4194304, and below the first planted one, 0x7F000000, so
    // no process has it.
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 12345678), nullptr);
    EXPECT_FALSE(EnumProcesses(nullptr, 0, &needed));
}

}  // namespace

namespace {

TEST(KernelModule, LoaderFunctionsTakenByNameFromKernel32) {
    HMODULE kernel = LoadLibraryA("KERNEL32");
    ASSERT_NE(kernel, nullptr);
    for (const char* name : {"LoadLibraryExA", "FreeLibrary", "GetProcAddress"})
        EXPECT_NE(reinterpret_cast<void*>(GetProcAddress(kernel, name)), nullptr) << name;
    auto load = reinterpret_cast<HMODULE(WINAPI*)(LPCSTR, HANDLE, DWORD)>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "LoadLibraryExA")));
    // Case and the missing extension make no difference: "KERNEL32" and "kernel32.dll" give one
    // handle. Each of the two loads is paired with a FreeLibrary.
    HMODULE again = load("kernel32.dll", nullptr, 8);
    EXPECT_EQ(again, kernel);
    EXPECT_TRUE(FreeLibrary(again));
    EXPECT_TRUE(FreeLibrary(kernel));
}

}  // namespace
