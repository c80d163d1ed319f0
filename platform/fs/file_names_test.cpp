// Contract of the name operations: delete, copy, move, attributes, folders, and the
// refusal of names that would leave the root or break Windows name rules.
#include <fcntl.h>
#include <sys/stat.h>

#include "fs/fs_test_support.h"
#include "platform/testhooks.h"

namespace kelv::platform::fs::test {
namespace {

class FileNamesTest : public FsTest {
  protected:
    // Mode 0444 clears the owner's write bit, which is what the file code reads as the read-only
    // attribute. A failed ASSERT here leaves this helper but not the calling test.
    void MakeReadOnly(const std::string& relative) const {
        ASSERT_EQ(chmod((root() + "/" + relative).c_str(), 0444), 0);
    }
};

TEST_F(FileNamesTest, AttributesTellFoldersFilesAndReadOnlyFiles) {
    WriteHostFile("c/dir/plain.txt", "x");
    WriteHostFile("c/dir/locked.txt", "x");
    MakeReadOnly("c/dir/locked.txt");
    // Lookup ignores letter case, so Plain.TXT finds plain.txt. A file with no attribute bits
    // answers FILE_ATTRIBUTE_NORMAL instead of 0. A missing last name is file not found, while a
    // missing folder before it, or a file used as a folder, is path not found.
    struct Case {
        const char16_t* path;
        DWORD attributes;
        DWORD error;
    } cases[] = {
        {u"C:\\dir", FILE_ATTRIBUTE_DIRECTORY, 0},
        {u"C:\\DIR\\Plain.TXT", FILE_ATTRIBUTE_NORMAL, 0},
        {u"C:\\dir\\locked.txt", FILE_ATTRIBUTE_READONLY, 0},
        {u"C:\\", FILE_ATTRIBUTE_DIRECTORY, 0},
        {u"C:\\dir\\absent.txt", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {u"C:\\absent\\x.txt", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {u"C:\\dir\\plain.txt\\x", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(GetFileAttributesW(c.path), c.attributes) << U8(c.path);
        // A successful call need not touch the last error, so the code is compared for failures
        // alone.
        if (c.error) {
            EXPECT_EQ(GetLastError(), c.error) << U8(c.path);
        }
    }
}

TEST_F(FileNamesTest, DeleteFileAnswersWindowsCodes) {
    WriteHostFile("c/gone.txt", "x");
    WriteHostFile("c/locked.txt", "x");
    MakeReadOnly("c/locked.txt");
    std::filesystem::create_directories(root() + "/c/folder");
    // The second row depends on the first: the same name, once deleted, must be not found. The
    // folder gets access denied because DeleteFileW tests for a folder before it unlinks.
    struct Case {
        const char16_t* path;
        bool deleted;
        DWORD error;
    } cases[] = {
        {u"C:\\GONE.txt", true, 0},
        {u"C:\\gone.txt", false, ERROR_FILE_NOT_FOUND},
        {u"C:\\nowhere\\gone.txt", false, ERROR_PATH_NOT_FOUND},
        {u"C:\\locked.txt", false, ERROR_ACCESS_DENIED},
        {u"C:\\folder", false, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(DeleteFileW(c.path) != FALSE, c.deleted) << U8(c.path);
        if (!c.deleted) {
            EXPECT_EQ(GetLastError(), c.error) << U8(c.path);
        }
    }
    EXPECT_FALSE(HostExists("c/gone.txt"));
    EXPECT_TRUE(HostExists("c/locked.txt"));
    EXPECT_TRUE(HostExists("c/folder"));
}

TEST_F(FileNamesTest, OpenHandlesWithoutDeleteSharingKeepTheirFile) {
    WriteHostFile("c/open.txt", "x");
    // The refused share mode comes first, so the file is still there for the second round.
    // FILE_SHARE_DELETE alone is enough, because the delete request itself tolerates other readers
    // and writers.
    for (DWORD share : {DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}, DWORD{FILE_SHARE_DELETE}}) {
        // Closed at the end of each round; otherwise the first handle would still block the delete
        // in the second.
        ScopedHandle file(Open(u"C:\\open.txt", GENERIC_READ, share, OPEN_EXISTING));
        ASSERT_TRUE(file.valid());
        bool deleted = DeleteFileW(u"C:\\open.txt");
        EXPECT_EQ(deleted, (share & FILE_SHARE_DELETE) != 0) << share;
        if (!deleted) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        }
    }
    EXPECT_FALSE(HostExists("c/open.txt"));
}

TEST_F(FileNamesTest, CopyFileCopiesBytesTimeAndReadOnlyState) {
    // The explicit length keeps the zero byte and what follows it, which shows that the copy does
    // not stop at a terminator.
    WriteHostFile("c/src.bin", std::string("a\0b", 3));
    // Access and last-write time are set to a fixed past moment, so a copy stamped with the
    // current time would fail the check below.
    struct timespec times[2] = {{1577836800, 0}, {1577836800, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root() + "/c/src.bin").c_str(), times, 0), 0);
    MakeReadOnly("c/src.bin");
    // TRUE does no harm as the target is absent. The target is made read-only after its bytes are
    // written, with mode 0444 & 0555 = 0444.
    ASSERT_TRUE(CopyFileW(u"C:\\src.bin", u"C:\\dst.bin", TRUE));
    EXPECT_EQ(ReadHostFile("c/dst.bin"), std::string("a\0b", 3));
    struct stat st;
    ASSERT_EQ(stat((root() + "/c/dst.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1577836800);
    EXPECT_EQ(GetFileAttributesW(u"C:\\dst.bin"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

TEST_F(FileNamesTest, CopyFileRefusalsLeaveTheTargetAlone) {
    WriteHostFile("c/src.txt", "new");
    WriteHostFile("c/old.txt", "old");
    WriteHostFile("c/locked.txt", "old");
    MakeReadOnly("c/locked.txt");
    std::filesystem::create_directories(root() + "/c/folder");
    // Each refusal comes from a different point in the copy. TRUE stops at an existing target
    // before its kind matters; with FALSE a read-only file or a folder is denied. A missing target
    // folder shows up when the target is opened for creation. SRC.TXT resolves to the source
    // itself and is caught by file identity, since opening it with truncation would empty the
    // source.
    struct Case {
        const char16_t* source;
        const char16_t* target;
        BOOL fail_if_exists;
        DWORD error;  // 0: copied
    } cases[] = {
        {u"C:\\src.txt", u"C:\\old.txt", TRUE, ERROR_FILE_EXISTS},
        {u"C:\\src.txt", u"C:\\locked.txt", FALSE, ERROR_ACCESS_DENIED},
        {u"C:\\src.txt", u"C:\\folder", FALSE, ERROR_ACCESS_DENIED},
        {u"C:\\absent.txt", u"C:\\x.txt", FALSE, ERROR_FILE_NOT_FOUND},
        {u"C:\\folder", u"C:\\x.txt", FALSE, ERROR_ACCESS_DENIED},
        {u"C:\\src.txt", u"C:\\nowhere\\x.txt", FALSE, ERROR_PATH_NOT_FOUND},
        {u"C:\\src.txt", u"C:\\SRC.TXT", FALSE, ERROR_SHARING_VIOLATION},
        {u"C:\\src.txt", u"C:\\old.txt", FALSE, 0},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(CopyFileW(c.source, c.target, c.fail_if_exists) != FALSE, c.error == 0) << U8(c.target);
        if (c.error) {
            EXPECT_EQ(GetLastError(), c.error) << U8(c.source) << " -> " << U8(c.target);
        }
    }
    // The source must survive the attempt to copy it onto itself.
    EXPECT_EQ(ReadHostFile("c/src.txt"), "new");
    EXPECT_EQ(ReadHostFile("c/old.txt"), "new");
    EXPECT_EQ(ReadHostFile("c/locked.txt"), "old");
    EXPECT_FALSE(HostExists("c/x.txt"));
}

TEST_F(FileNamesTest, AFailedCopyLeavesNoPartialTarget) {
    WriteHostFile("c/src.txt", "payload");
    struct Case {
        testhooks::WriteFault fault;
        DWORD error;
    } cases[] = {
        {testhooks::WriteFault::kFailingWrites, ERROR_WRITE_FAULT},
        {testhooks::WriteFault::kDiskFull, ERROR_DISK_FULL},
    };
    for (const Case& c : cases) {
        // The copy looks at this fault after it has created the target, so an empty dst.txt exists
        // by then and must be unlinked again.
        testhooks::SetWriteFault(c.fault);
        EXPECT_FALSE(CopyFileW(u"C:\\src.txt", u"C:\\dst.txt", FALSE));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_FALSE(HostExists("c/dst.txt"));
    }
}

TEST_F(FileNamesTest, MoveFileRenamesWithoutReplacing) {
    WriteHostFile("c/a.txt", "a");
    WriteHostFile("c/b.txt", "b");
    WriteHostFile("c/dir/inner.txt", "i");
    // The order matters. The refusals run while a.txt is still in place; then a.txt moves into
    // dir, and dir is renamed with both files inside. The drive folder is refused before any
    // lookup. For B.TXT both names resolve to the same host path, so the move takes the new
    // spelling from the text of the target and skips the already-exists check.
    struct Case {
        const char16_t* source;
        const char16_t* target;
        DWORD error;  // 0: moved
    } cases[] = {
        {u"C:\\a.txt", u"C:\\b.txt", ERROR_ALREADY_EXISTS},
        {u"C:\\absent.txt", u"C:\\c.txt", ERROR_FILE_NOT_FOUND},
        {u"C:\\a.txt", u"C:\\nowhere\\a.txt", ERROR_PATH_NOT_FOUND},
        {u"C:\\", u"C:\\root", ERROR_ACCESS_DENIED},
        {u"C:\\a.txt", u"C:\\dir\\moved.txt", 0},
        {u"C:\\dir", u"C:\\Renamed", 0},
        {u"C:\\b.txt", u"C:\\B.TXT", 0},  // a change of letter case only
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(MoveFileW(c.source, c.target) != FALSE, c.error == 0)
            << U8(c.source) << " -> " << U8(c.target);
        if (c.error) {
            EXPECT_EQ(GetLastError(), c.error) << U8(c.source);
        }
    }
    // Reached through two moves: a.txt into dir, then dir to Renamed.
    EXPECT_EQ(ReadHostFile("c/Renamed/moved.txt"), "a");
    EXPECT_EQ(ReadHostFile("c/Renamed/inner.txt"), "i");
    // Together with the next check this shows a real rename to the new spelling, not a success
    // that changed nothing.
    EXPECT_EQ(ReadHostFile("c/B.TXT"), "b");
    EXPECT_FALSE(HostExists("c/b.txt"));
}

TEST_F(FileNamesTest, FoldersAreCreatedAndRemovedWithWindowsCodes) {
    WriteHostFile("c/file.txt", "x");
    // The steps build on each other: jobs must exist for "remove full" to fail, and must be
    // removed before Spool can go. CreateDirectoryW makes a single level, so a\b without a is path
    // not found. RemoveDirectoryW checks the kind of the entry first, which is why a file gives
    // ERROR_DIRECTORY.
    struct Step {
        const char* what;
        // RemoveDirectoryW fits this pointer directly; the create lambdas capture nothing, so they
        // convert to it, and they supply the null security argument.
        BOOL (*call)(LPCWSTR);
        const char16_t* path;
        DWORD error;  // 0: success
    } steps[] = {
        {"create", [](LPCWSTR p) { return CreateDirectoryW(p, nullptr); }, u"C:\\Spool", 0},
        {"create again", [](LPCWSTR p) { return CreateDirectoryW(p, nullptr); }, u"C:\\spool",
         ERROR_ALREADY_EXISTS},
        {"create over a file", [](LPCWSTR p) { return CreateDirectoryW(p, nullptr); }, u"C:\\file.txt",
         ERROR_ALREADY_EXISTS},
        {"create deep", [](LPCWSTR p) { return CreateDirectoryW(p, nullptr); }, u"C:\\a\\b",
         ERROR_PATH_NOT_FOUND},
        {"create inside", [](LPCWSTR p) { return CreateDirectoryW(p, nullptr); }, u"C:\\spool\\jobs", 0},
        {"remove full", RemoveDirectoryW, u"C:\\spool", ERROR_DIR_NOT_EMPTY},
        {"remove a file", RemoveDirectoryW, u"C:\\file.txt", ERROR_DIRECTORY},
        {"remove absent", RemoveDirectoryW, u"C:\\absent", ERROR_FILE_NOT_FOUND},
        {"remove the drive", RemoveDirectoryW, u"C:\\", ERROR_ACCESS_DENIED},
        {"remove inner", RemoveDirectoryW, u"C:\\SPOOL\\JOBS", 0},
        {"remove emptied", RemoveDirectoryW, u"C:\\spool", 0},
    };
    for (const Step& s : steps) {
        SetLastError(0);
        EXPECT_EQ(s.call(s.path) != FALSE, s.error == 0) << s.what;
        if (s.error) {
            EXPECT_EQ(GetLastError(), s.error) << s.what;
        }
    }
    // Checks the spelling used at creation, although the later steps wrote the name in other
    // letter case.
    EXPECT_FALSE(HostExists("c/Spool"));
}

TEST_F(FileNamesTest, TheCurrentFolderIsHeldOpen) {
    ASSERT_TRUE(CreateDirectoryW(u"C:\\work", nullptr));
    ASSERT_TRUE(CreateDirectoryW(u"C:\\work\\here", nullptr));
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\work\\here"));
    // A parent of the current folder is held as well. C:\work is also not empty, but the
    // current-folder check runs before rmdir, so the answer is a sharing violation and not
    // ERROR_DIR_NOT_EMPTY.
    for (const char16_t* path : {u"C:\\work\\here", u"C:\\work"}) {
        EXPECT_FALSE(RemoveDirectoryW(path)) << U8(path);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << U8(path);
        // MoveFileW makes the same check before it looks at the source or the target on disk.
        EXPECT_FALSE(MoveFileW(path, u"C:\\elsewhere")) << U8(path);
    }
    EXPECT_TRUE(HostExists("c/work/here"));
    // The current folder is the process's: the next test starts from the root again.
    EXPECT_TRUE(SetCurrentDirectoryW(u"C:\\"));
}

TEST_F(FileNamesTest, AccessDeniedHookRefusesEveryChange) {
    WriteHostFile("c/keep.txt", "x");
    std::filesystem::create_directories(root() + "/c/dir");
    // The name calls ask this hook once their paths resolve and before they change anything on
    // disk.
    testhooks::SetAccessDenied(true);
    EXPECT_FALSE(DeleteFileW(u"C:\\keep.txt"));
    EXPECT_FALSE(CopyFileW(u"C:\\keep.txt", u"C:\\copy.txt", FALSE));
    EXPECT_FALSE(MoveFileW(u"C:\\keep.txt", u"C:\\moved.txt"));
    EXPECT_FALSE(CreateDirectoryW(u"C:\\new", nullptr));
    EXPECT_FALSE(RemoveDirectoryW(u"C:\\dir"));
    // This is the code of RemoveDirectoryW, the last call made; the calls above are checked for
    // their result and, further down, for their effect on the host.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Reading attributes does not ask the hook, so it still works.
    EXPECT_EQ(GetFileAttributesW(u"C:\\keep.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(HostExists("c/keep.txt") && HostExists("c/dir"));
    EXPECT_FALSE(HostExists("c/copy.txt") || HostExists("c/moved.txt") || HostExists("c/new"));
}

TEST_F(FileNamesTest, NamesThatLeaveTheRootOrBreakTheRulesAreRefusedEverywhere) {
    // 300 letters in one name, over the 255 that a Windows file name may have.
    const std::u16string long_name = u"C:\\" + std::u16string(300, u'n');
    struct Case {
        std::u16string path;
        DWORD error;
    } cases[] = {
        {u"C:\\..\\..\\etc\\passwd", ERROR_ACCESS_DENIED},
        {u"..\\..\\x.txt", ERROR_ACCESS_DENIED},
        {u"/etc/passwd", ERROR_ACCESS_DENIED},
        {u"\\\\?\\C:\\x.txt", ERROR_ACCESS_DENIED},
        {u"\\\\server\\share\\x.txt", ERROR_ACCESS_DENIED},
        {u"NUL", ERROR_ACCESS_DENIED},
        {u"C:\\temp\\com1.txt", ERROR_ACCESS_DENIED},
        {u"C:\\a<b.txt", ERROR_INVALID_NAME},
        {long_name, ERROR_INVALID_NAME},
        {u"", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // Cut to 40 bytes so that the 300-letter name does not flood the failure message.
        SCOPED_TRACE(U8(c.path).substr(0, 40));
        // Points into the row's own string, which outlives the calls below.
        const WCHAR* path = c.path.c_str();
        SetLastError(0);
        EXPECT_EQ(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetLastError(), c.error);
        // Delete, attributes and folder creation return as soon as the path fails to resolve,
        // without setting a code of their own, so the code seen is the one from resolving the
        // path.
        EXPECT_FALSE(DeleteFileW(path));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_FALSE(CreateDirectoryW(path, nullptr));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_FALSE(CopyFileW(u"C:\\Windows\\win.ini", path, FALSE));
        EXPECT_FALSE(SetCurrentDirectoryW(path));
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Null names are refused like empty ones.
    EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesW(nullptr), INVALID_FILE_ATTRIBUTES);
    // Nothing appeared outside the root or in it.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(root()).parent_path() / "x.txt"));
    // Holds because this test seeds nothing: whatever CREATE_ALWAYS or CreateDirectoryW had made
    // on drive C would show up here.
    EXPECT_TRUE(std::filesystem::is_empty(root() + "/c"));
}

}  // namespace
}  // namespace kelv::platform::fs::test
