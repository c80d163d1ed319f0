// Files kept open for the process: a kept handle is lent again only while it is still
// the file at its name (another process may have removed or replaced it), to one user at
// a time, and never to a forked child; locks taken through kept handles exclude other
// processes as those of handles opened for each use do.
#include <atomic>
#include <cstdio>
#include <string>

#include "fs/fs_test_support.h"
#include "platform/kept_files.h"
#include "testing/child_process.h"

namespace kelv::platform::fs::test {
namespace {

using kelv::testing::ChildProcess;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr char16_t kLock[] = u"C:\\locks\\printer.lck";
constexpr char16_t kOther[] = u"C:\\locks\\other.lck";
constexpr DWORD kExclusiveNow = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;

std::atomic<int> g_opens{0};
HANDLE CountedOpen(const WCHAR* path) {
    ++g_opens;
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS, 0, nullptr);
}

bool LockByte(HANDLE file) {
    OVERLAPPED at{};
    return LockFileEx(file, kExclusiveNow, 0, 1, 0, &at) != FALSE;
}
bool UnlockByte(HANDLE file) {
    OVERLAPPED at{};
    return UnlockFileEx(file, 0, 1, 0, &at) != FALSE;
}

class KeptFilesTest : public FsTest {
  protected:
    void SetUp() override {
        FsTest::SetUp();
        ASSERT_TRUE(CreateDirectoryW(u"C:\\locks", nullptr));
        g_opens = 0;
    }
    // The table is the process's: nothing this test kept is lent to the next.
    void TearDown() override {
        ForgetKeptFile(kLock);
        FsTest::TearDown();
    }
    // In a child process: 0 when the byte of the file now at the lock's name can be
    // locked (through a handle opened for it), 1 when another holds it.
    static int LockableElsewhere() {
        ChildProcess child([](ChildProcess&) {
            ScopedHandle file(CreateFileW(kLock, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
            if (!file.valid()) return 2;
            return LockByte(file.get()) ? 0 : 1;
        });
        return child.Wait();
    }
};

TEST_F(KeptFilesTest, AFileAnotherProcessRemovedOrReplacedIsOpenedAnew) {
    struct Case {
        const char* name;
        void (*change)(const std::string& folder);  // run in another process; the locks' host folder
        int opens;                                  // of this process, for its loan after the change
    } cases[] = {
        {"left as it was", [](const std::string&) {}, 0},
        {"removed", [](const std::string&) { (void)DeleteFileW(kLock); }, 1},
        {"removed and made again",
         [](const std::string&) {
             (void)DeleteFileW(kLock);
             ScopedHandle made(CountedOpen(kLock));
         },
         1},
        {"another file moved over it",
         [](const std::string& folder) {
             { ScopedHandle made(CountedOpen(kOther)); }
             (void)std::rename((folder + "/other.lck").c_str(), (folder + "/printer.lck").c_str());
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE first = LendKeptFile(kLock, &CountedOpen);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        GiveBackKeptFile(first, true);
        g_opens = 0;
        ChildProcess changer([&](ChildProcess&) {
            c.change(root() + "/c/locks");
            return 0;
        });
        ASSERT_EQ(changer.Wait(), 0);
        HANDLE again = LendKeptFile(kLock, &CountedOpen);
        ASSERT_NE(again, INVALID_HANDLE_VALUE);
        EXPECT_EQ(g_opens.load(), c.opens);
        // The lock is taken on the file at the name, which another process locks.
        ASSERT_TRUE(LockByte(again));
        EXPECT_EQ(LockableElsewhere(), 1) << "the lock went to a file no longer at the name";
        ASSERT_TRUE(UnlockByte(again));
        EXPECT_EQ(LockableElsewhere(), 0);
        GiveBackKeptFile(again, true);
    }
}

TEST_F(KeptFilesTest, KeptHandlesLockAsHandlesOfTheirOwnDo) {
    HANDLE held = LendKeptFile(kLock, &CountedOpen);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(LockByte(held));
    // A second user in this process gets a handle of its own, which the first one's lock
    // excludes; so it does another process's.
    HANDLE second = LendKeptFile(kLock, &CountedOpen);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_NE(second, held);
    EXPECT_FALSE(LockByte(second));
    EXPECT_EQ(LockableElsewhere(), 1);
    ChildProcess child_user([](ChildProcess&) {
        HANDLE file = LendKeptFile(kLock, &CountedOpen);
        if (file == INVALID_HANDLE_VALUE) return 2;
        const bool locked = LockByte(file);
        GiveBackKeptFile(file, !locked);
        return locked ? 0 : 1;
    });
    EXPECT_EQ(child_user.Wait(), 1);
    GiveBackKeptFile(second, true);
    ASSERT_TRUE(UnlockByte(held));
    GiveBackKeptFile(held, true);

    // A forked child keeps none of its parent's handles: the one this process kept would
    // share its locks with the parent's, and exclude nothing.
    ChildProcess child([](ChildProcess& self) {
        HANDLE file = LendKeptFile(kLock, &CountedOpen);
        if (file == INVALID_HANDLE_VALUE || !LockByte(file)) return 2;
        self.Ready();
        GiveBackKeptFile(file, UnlockByte(file));
        return 0;
    });
    ASSERT_TRUE(child.WaitReady());
    HANDLE kept = LendKeptFile(kLock, &CountedOpen);
    ASSERT_NE(kept, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(LockByte(kept)) << "the child locked through its parent's handle";
    child.Go();
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_TRUE(LockByte(kept));
    EXPECT_TRUE(UnlockByte(kept));
    GiveBackKeptFile(kept, true);
    EXPECT_EQ(g_opens.load(), 2) << "the idle handles were not lent again";
}

}  // namespace
}  // namespace kelv::platform::fs::test
