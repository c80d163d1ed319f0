// Contract of the folder queries (two-call size convention), the current folder and
// temporary file names.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>

#include "fs/fs_test_support.h"
#include "platform/testhooks.h"

namespace kelv::platform::fs::test {
namespace {

// The user every case runs as: the temp folder is that user's own.
class SystemFoldersTest : public FsTest {
  protected:
    void SetUp() override {
        FsTest::SetUp();
        kelv::testhooks::SetUserName(u"alice");
    }
};

// One folder query in the shape (buffer, size) -> length.
struct FolderQuery {
    const char* name;
    DWORD (*query)(WCHAR* buffer, DWORD size);
    std::u16string expected;
};

const FolderQuery kQueries[] = {
    {"GetWindowsDirectoryW", [](WCHAR* b, DWORD n) -> DWORD { return GetWindowsDirectoryW(b, n); },
     u"C:\\Windows"},
    {"GetSystemDirectoryW", [](WCHAR* b, DWORD n) -> DWORD { return GetSystemDirectoryW(b, n); },
     u"C:\\Windows\\System32"},
    {"GetTempPathW", [](WCHAR* b, DWORD n) { return GetTempPathW(n, b); }, u"C:\\Users\\alice\\AppData\\Local\\Temp\\"},
    {"GetCurrentDirectoryW", [](WCHAR* b, DWORD n) { return GetCurrentDirectoryW(n, b); }, u"C:\\"},
};

TEST_F(SystemFoldersTest, FolderQueriesAnswerLengthOrNeededSize) {
    for (const FolderQuery& q : kQueries) {
        SCOPED_TRACE(q.name);
        const DWORD length = static_cast<DWORD>(q.expected.size());
        // Size query with no buffer: the size needed, NUL included.
        EXPECT_EQ(q.query(nullptr, 0), length + 1);
        // One short: the needed size again, the buffer untouched.
        std::u16string buffer(length + 8, u'#');
        EXPECT_EQ(q.query(buffer.data(), length), length + 1);
        EXPECT_EQ(buffer, std::u16string(length + 8, u'#'));
        // Exactly enough: the length without the NUL, and the text.
        EXPECT_EQ(q.query(buffer.data(), length + 1), length);
        EXPECT_EQ(std::u16string(buffer.c_str()), q.expected);
        // A null buffer with a size is refused, not written through.
        SetLastError(0);
        EXPECT_EQ(q.query(nullptr, 10), 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST_F(SystemFoldersTest, SystemFoldersExistOnceAsked) {
    WCHAR buffer[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, buffer), 0u);
    ASSERT_GT(GetSystemDirectoryW(buffer, MAX_PATH), 0u);
    EXPECT_EQ(GetFileAttributesW(u"C:\\Users\\alice\\AppData\\Local\\Temp"),
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    // Another user gets a folder of their own; a name that is no file name is made one.
    kelv::testhooks::SetUserName(u"bob");
    ASSERT_GT(GetTempPathW(MAX_PATH, buffer), 0u);
    EXPECT_EQ(std::u16string(buffer), u"C:\\Users\\bob\\AppData\\Local\\Temp\\");
    kelv::testhooks::SetUserName(u"..\\x:y");
    ASSERT_GT(GetTempPathW(MAX_PATH, buffer), 0u);
    EXPECT_EQ(std::u16string(buffer), u"C:\\Users\\.._x_y\\AppData\\Local\\Temp\\");
    EXPECT_EQ(GetFileAttributesW(u"C:\\Windows\\System32"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

// The folders are there after every query, also when something removed them since the
// last one.
TEST_F(SystemFoldersTest, FolderQueriesMakeRemovedFoldersAgain) {
    struct Case {
        const char* removed;  // relative to the root
        const char16_t* folder;
    } cases[] = {
        {"c/Users/alice/AppData/Local/Temp", u"C:\\Users\\alice\\AppData\\Local\\Temp"},
        {"c/Users", u"C:\\Users\\alice\\AppData\\Local\\Temp"},
        {"c/Windows/System32", u"C:\\Windows\\System32"},
        {"c", u"C:\\Windows"},
    };
    WCHAR buffer[MAX_PATH];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        for (const FolderQuery& q : kQueries) ASSERT_GT(q.query(buffer, MAX_PATH), 0u);
        std::filesystem::remove_all(root() + "/" + c.removed);
        for (const FolderQuery& q : kQueries) ASSERT_GT(q.query(buffer, MAX_PATH), 0u);
        EXPECT_EQ(GetFileAttributesW(c.folder), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    }
}

TEST_F(SystemFoldersTest, CurrentFolderChangesOnlyToExistingFolders) {
    WriteHostFile("c/Jobs/Today/file.txt", "x");
    struct Case {
        const char16_t* path;
        DWORD error;  // 0: changed
        const char16_t* current;
    } cases[] = {
        {u"c:\\jobs", 0, u"C:\\Jobs"},
        {u"today", 0, u"C:\\Jobs\\Today"},  // relative to the current folder
        {u"file.txt", ERROR_DIRECTORY, u"C:\\Jobs\\Today"},
        {u"C:\\absent", ERROR_FILE_NOT_FOUND, u"C:\\Jobs\\Today"},
        {u"C:\\absent\\deeper", ERROR_PATH_NOT_FOUND, u"C:\\Jobs\\Today"},
        {u"..\\..", 0, u"C:\\"},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(SetCurrentDirectoryW(c.path) != FALSE, c.error == 0) << U8(c.path);
        if (c.error) {
            EXPECT_EQ(GetLastError(), c.error) << U8(c.path);
        }
        WCHAR buffer[MAX_PATH];
        ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, buffer), 0u);
        EXPECT_EQ(std::u16string(buffer), c.current) << U8(c.path);
    }
    // Relative file names follow the current folder.
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Jobs\\Today"));
    ScopedHandle file(Open(u"file.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    EXPECT_TRUE(file.valid());
    // The current folder is the process's: the next test starts from the root again.
    EXPECT_TRUE(SetCurrentDirectoryW(u"C:\\"));
}

TEST_F(SystemFoldersTest, TempFileNamesUsePrefixHexNumberAndCreateTheFile) {
    WCHAR folder[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    WCHAR first[MAX_PATH], second[MAX_PATH];
    UINT a = GetTempFileNameW(folder, u"QZPextra", 0, first);
    UINT b = GetTempFileNameW(folder, u"QZP", 0, second);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    const std::regex form(R"(C:\\Users\\alice\\AppData\\Local\\Temp\\QZP[0-9A-F]{1,4}\.tmp)");
    for (const WCHAR* name : {first, second}) {
        EXPECT_TRUE(std::regex_match(U8(name), form)) << U8(name);
        EXPECT_EQ(GetFileAttributesW(name), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL)) << U8(name);
    }
    // The number answered is the one in the name.
    char hex[16];
    snprintf(hex, sizeof hex, "%X.tmp", a);
    EXPECT_TRUE(U8(first).ends_with(hex)) << U8(first);
}

TEST_F(SystemFoldersTest, AGivenUniqueNumberOnlyNamesTheFile) {
    struct Case {
        const char16_t* folder;
        const char16_t* prefix;
        UINT unique;
        const char16_t* name;
        UINT answer;
    } cases[] = {
        {u"C:\\Spool", u"QZF", 0x1A2B, u"C:\\Spool\\QZF1A2B.tmp", 0x1A2B},
        {u"C:\\Spool\\", u"CSV", 0x7, u"C:\\Spool\\CSV7.tmp", 0x7},
        {u"C:\\Spool", nullptr, 0x12345, u"C:\\Spool\\2345.tmp", 0x2345},  // the low 16 bits count
        {u"C:\\Spool", u"telephone", 0xFFFF, u"C:\\Spool\\telFFFF.tmp", 0xFFFF},
    };
    for (const Case& c : cases) {
        WCHAR buffer[MAX_PATH];
        EXPECT_EQ(GetTempFileNameW(c.folder, c.prefix, c.unique, buffer), c.answer) << U8(c.name);
        EXPECT_EQ(std::u16string(buffer), c.name);
    }
    EXPECT_FALSE(HostExists("c/Spool"));  // nothing created, the folder not even looked at
}

TEST_F(SystemFoldersTest, TempFileNamesSkipNamesInUse) {
    ASSERT_TRUE(CreateDirectoryW(u"C:\\few", nullptr));
    // Take many names; every answer must be a new file.
    std::set<std::u16string> names;
    for (int i = 0; i < 300; ++i) {
        WCHAR buffer[MAX_PATH];
        ASSERT_NE(GetTempFileNameW(u"C:\\few", u"tmp", 0, buffer), 0u);
        EXPECT_TRUE(names.insert(buffer).second) << U8(buffer);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root() + "/c/few"),
                            std::filesystem::directory_iterator()),
              300);
}

TEST_F(SystemFoldersTest, TempFileNameRefusals) {
    WriteHostFile("c/file.txt", "x");
    const std::u16string long_folder = u"C:\\" + std::u16string(250, u'f');
    struct Case {
        const WCHAR* folder;
        WCHAR* buffer;
        DWORD error;
    };
    WCHAR buffer[MAX_PATH];
    const Case cases[] = {
        {u"C:\\absent", buffer, ERROR_DIRECTORY},
        {u"C:\\file.txt", buffer, ERROR_DIRECTORY},
        {long_folder.c_str(), buffer, ERROR_BUFFER_OVERFLOW},
        {u"C:\\..\\..\\tmp", buffer, ERROR_ACCESS_DENIED},
        {nullptr, buffer, ERROR_INVALID_PARAMETER},
        {u"C:\\", nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(GetTempFileNameW(c.folder, u"QZP", 0, c.buffer), 0u) << (c.folder ? U8(c.folder) : "null");
        EXPECT_EQ(GetLastError(), c.error) << (c.folder ? U8(c.folder) : "null");
    }
    testhooks::SetAccessDenied(true);
    EXPECT_EQ(GetTempFileNameW(u"C:\\", u"QZP", 0, buffer), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// Files made directly in the user's own temp folder are the user's alone, however they
// are made; files elsewhere (the Windows temp folder, a subfolder) follow the umask.
TEST_F(SystemFoldersTest, FilesInTheUsersTempFolderAreTheirsAlone) {
    const mode_t saved = umask(022);
    WCHAR folder[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    const std::string temp = root() + "/c/Users/alice/AppData/Local/Temp/";
    auto mode = [](const std::string& host) {
        struct stat st {};
        return stat(host.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
    };
    WCHAR name[MAX_PATH];
    ASSERT_NE(GetTempFileNameW(folder, u"own", 0, name), 0u);
    const std::string made = U8(name).substr(U8(name).rfind('\\') + 1);
    HANDLE file = CreateFileW((std::u16string(folder) + u"new.csv").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    ASSERT_TRUE(CopyFileW((std::u16string(folder) + u"new.csv").c_str(), (std::u16string(folder) + u"copy.tmp").c_str(),
                          FALSE));
    ASSERT_TRUE(CreateDirectoryW((std::u16string(folder) + u"sub").c_str(), nullptr));
    file = CreateFileW((std::u16string(folder) + u"sub\\deeper.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    WCHAR windows[MAX_PATH], windows_temp[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);  // made when asked
    ASSERT_NE(GetTempFileNameW(windows, u"win", 0, windows_temp), 0u);
    umask(saved);
    EXPECT_EQ(mode(temp + made), 0600);
    EXPECT_EQ(mode(temp + "new.csv"), 0600);
    EXPECT_EQ(mode(temp + "copy.tmp"), 0600);
    EXPECT_EQ(mode(temp + "sub/deeper.txt"), 0644);
    EXPECT_EQ(mode(root() + "/c/Windows/" + U8(windows_temp).substr(11)), 0644);
}


// Runs `change` in a process of its own, as another program or user would, and waits
// for it: true when it did its work. `change` makes system calls only (nothing that
// allocates): the child of a process with threads may not take their locks.
bool InAnotherProcess(const std::function<bool()>& change) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) _exit(change() ? 0 : 1);
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The temp folder found once is not trusted later: a folder removed by another process
// is made again, a profile another user took is refused, and a folder replaced by a link
// out of the root is not followed.
TEST_F(SystemFoldersTest, TheTempFolderNoticesWhatOtherProcessesDidToIt) {
    namespace fs = std::filesystem;
    WCHAR folder[MAX_PATH];
    WCHAR name[MAX_PATH];
    const fs::path profile = root() + "/c/Users/alice";
    const fs::path temp = profile / "AppData/Local/Temp";
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);

    // Removed: made again at the next ask, and a temp file can be made in it.
    const std::string local = (profile / "AppData/Local").string(), app_data = (profile / "AppData").string();
    const std::string temp_name = temp.string();
    ASSERT_TRUE(InAnotherProcess([&] {
        return rmdir(temp_name.c_str()) == 0 && rmdir(local.c_str()) == 0 && rmdir(app_data.c_str()) == 0;
    }));
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    EXPECT_TRUE(fs::is_directory(temp));
    EXPECT_NE(GetTempFileNameW(folder, u"own", 0, name), 0u);

    // Taken by another user: refused until it is the user's own again.
    if (geteuid() == 0) {
        ASSERT_TRUE(InAnotherProcess([&] { return chown(profile.c_str(), 4321, 4321) == 0; }));
        SetLastError(0);
        EXPECT_EQ(GetTempPathW(MAX_PATH, folder), 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        ASSERT_EQ(chown(profile.c_str(), 0, 0), 0);
        EXPECT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    }

    // Replaced by a link to a folder out of the root: no file is made through it.
    const fs::path outside = root() + "-outside";
    fs::create_directories(outside);
    const std::string old_name = (profile / "AppData/Local/Old").string(), outside_name = outside.string();
    ASSERT_TRUE(InAnotherProcess([&] {
        return rename(temp_name.c_str(), old_name.c_str()) == 0 && symlink(outside_name.c_str(), temp_name.c_str()) == 0;
    }));
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    SetLastError(0);
    EXPECT_EQ(GetTempFileNameW(folder, u"out", 0, name), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Open(std::u16string(folder) + u"new.csv", GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(fs::is_empty(outside));
    fs::remove(temp);
    fs::remove_all(outside);
}

}  // namespace
}  // namespace kelv::platform::fs::test
