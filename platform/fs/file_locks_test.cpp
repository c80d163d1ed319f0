// Contract of LockFileEx/UnlockFileEx: shared and exclusive ranges between handles and
// between processes, the codes Windows answers, and locks that go with their handle or
// with a process killed while holding them.
#include <atomic>
#include <chrono>
#include <thread>

#include "fs/fs_test_support.h"
#include "testing/child_process.h"

namespace kelv::platform::fs::test {
namespace {

using kelv::testing::ChildProcess;

// Runs the lock calls on handles that all open one path with full sharing, so a refusal comes from
// the lock rules, the access or the arguments. Most calls use flags that fail at once, which turns
// a conflict into a return value and an error code. Where a lock has to wait, a second thread
// makes the call while the test's own thread frees the range or kills the child process holding
// it. The cases build on their own earlier calls, since a range left locked, or left in a handle's
// list, decides what later calls answer.
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr char16_t kFile[] = u"C:\\locked.dat";

class FileLocksTest : public FsTest {
  protected:
    // OPEN_ALWAYS creates the file on the first call and opens it on later ones. Each call is a
    // separate open and so a separate lock owner, even within one process.
    static HANDLE OpenShared(DWORD access = kReadWrite) { return Open(kFile, access, kShareAll, OPEN_ALWAYS); }
    // Splits 64-bit values into the halves that LockFileEx joins again: offset 1 << 40 travels as
    // low 0, high 256.
    static BOOL Lock(HANDLE file, DWORD flags, uint64_t offset, uint64_t length) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        return LockFileEx(file, flags, 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &at);
    }
    static BOOL Unlock(HANDLE file, uint64_t offset, uint64_t length) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        return UnlockFileEx(file, 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &at);
    }
    static constexpr DWORD kExclusiveNow = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
    // Shared is the absence of LOCKFILE_EXCLUSIVE_LOCK.
    static constexpr DWORD kSharedNow = LOCKFILE_FAIL_IMMEDIATELY;
};

TEST_F(FileLocksTest, RangesOfTwoHandlesConflictAsOnWindows) {
    ScopedHandle a(OpenShared());
    ScopedHandle b(OpenShared());
    ASSERT_TRUE(a.valid() && b.valid());
    // Ranges are half-open: [109, 110) touches the last byte of a's lock, while [110, 115) starts
    // just after it and [90, 100) ends just before it.
    struct Case {
        const char* name;
        DWORD first;  // flags of a's lock on [100, 110)
        uint64_t offset, length;
        DWORD second;  // flags of b's lock
        bool granted;
    } cases[] = {
        {"shared beside shared", kSharedNow, 100, 10, kSharedNow, true},
        {"exclusive over shared", kSharedNow, 105, 10, kExclusiveNow, false},
        {"shared over exclusive", kExclusiveNow, 109, 1, kSharedNow, false},
        {"exclusive next to exclusive", kExclusiveNow, 110, 5, kExclusiveNow, true},
        {"exclusive before", kExclusiveNow, 90, 10, kExclusiveNow, true},
        {"far past the end of the file", kExclusiveNow, (1ull << 40), 1ull << 33, kExclusiveNow, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Lock(a.get(), c.first, 100, 10));
        SetLastError(0);
        // BOOL against bool compares cleanly because LockRange returns exactly TRUE or FALSE.
        EXPECT_EQ(Lock(b.get(), c.second, c.offset, c.length), c.granted);
        if (c.granted)
            EXPECT_TRUE(Unlock(b.get(), c.offset, c.length));
        else
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
        EXPECT_TRUE(Unlock(a.get(), 100, 10));
    }
}

TEST_F(FileLocksTest, OwnRangesAndUnlocksFollowTheRules) {
    ScopedHandle a(OpenShared());
    ScopedHandle reader(OpenShared(GENERIC_READ));
    ASSERT_TRUE(a.valid() && reader.valid());
    ASSERT_TRUE(Lock(a.get(), kExclusiveNow, 0, 8));
    SetLastError(0);
    // [0, 8) and [4, 12) share bytes 4 to 7. The handle's own list refuses this; the host would
    // convert the lock of the same owner instead.
    EXPECT_FALSE(Lock(a.get(), kSharedNow, 4, 8)) << "a handle's own ranges never overlap";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    EXPECT_FALSE(Unlock(a.get(), 0, 4)) << "an unlock names a locked range exactly";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
    EXPECT_TRUE(Unlock(a.get(), 0, 8));
    EXPECT_FALSE(Unlock(a.get(), 0, 8));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));

    EXPECT_FALSE(Lock(reader.get(), kExclusiveNow, 0, 1)) << "exclusive needs write access";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Stays held to the end of the test, and is what makes LockFile on byte 0 fail below while
    // byte 1 is free.
    EXPECT_TRUE(Lock(reader.get(), kSharedNow, 0, 1));

    OVERLAPPED at{};
    EXPECT_FALSE(LockFileEx(a.get(), kExclusiveNow, 0, 0, 0, &at)) << "empty range";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(LockFileEx(a.get(), kExclusiveNow, 0, 1, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(LockFileEx(reinterpret_cast<HANDLE>(0x7777), kExclusiveNow, 0, 1, 0, &at));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // LockFile is the exclusive lock that does not wait.
    EXPECT_FALSE(LockFile(a.get(), 0, 0, 1, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    EXPECT_TRUE(LockFile(a.get(), 1, 0, 1, 0));
    EXPECT_TRUE(UnlockFile(a.get(), 1, 0, 1, 0));
}

TEST_F(FileLocksTest, ClosingTheHandleReleasesItsRanges) {
    ScopedHandle a(OpenShared());
    ScopedHandle b(OpenShared());
    ASSERT_TRUE(Lock(a.get(), kExclusiveNow, 0, 16));
    // The refused try must also leave b's own list, or the same range would be refused again after
    // a is closed.
    ASSERT_FALSE(Lock(b.get(), kExclusiveNow, 0, 16));
    a.Reset();
    EXPECT_TRUE(Lock(b.get(), kExclusiveNow, 0, 16));
}

TEST_F(FileLocksTest, AWaitingLockIsGrantedWhenTheHolderLetsGo) {
    ScopedHandle a(OpenShared());
    ScopedHandle b(OpenShared());
    ASSERT_TRUE(Lock(a.get(), kExclusiveNow, 0, 1));
    std::atomic<bool> granted{false};
    std::thread waiter([&] { granted = Lock(b.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1) != FALSE; });
    // Gives the thread time to reach the wait. If it starts late, granted is still false, so the
    // check passes but proves less.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(granted.load());
    EXPECT_TRUE(Unlock(a.get(), 0, 1));
    waiter.join();
    EXPECT_TRUE(granted.load());
}

TEST_F(FileLocksTest, OtherProcessesSeeTheLocksAndAKilledHolderLeavesNone) {
    { ScopedHandle make(OpenShared()); }
    // The child opens the file itself, so its locks hang on its own descriptor and go when the
    // kill closes it.
    ChildProcess holder([](ChildProcess& self) {
        HANDLE file = OpenShared();
        if (file == INVALID_HANDLE_VALUE || !Lock(file, kExclusiveNow, 0, 4) || !Lock(file, kSharedNow, 10, 2))
            return 1;
        self.Ready();  // waits here until killed
        return 0;
    });
    ASSERT_TRUE(holder.started());
    ASSERT_TRUE(holder.WaitReady());
    ScopedHandle mine(OpenShared());
    EXPECT_FALSE(Lock(mine.get(), kSharedNow, 3, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    EXPECT_TRUE(Lock(mine.get(), kSharedNow, 10, 2)) << "shared with shared";
    EXPECT_TRUE(Unlock(mine.get(), 10, 2));
    EXPECT_FALSE(Lock(mine.get(), kExclusiveNow, 11, 1));

    // A wait for the range ends when its holder is killed.
    std::atomic<bool> granted{false};
    // [0, 12) spans both ranges of the child, so both must go before it is granted. It also
    // overlaps each range tried above through this handle, so it would be refused at once if one
    // were still listed.
    std::thread waiter([&] { granted = Lock(mine.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 12) != FALSE; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(granted.load());
    holder.Kill();
    waiter.join();
    EXPECT_TRUE(granted.load());
}

}  // namespace
}  // namespace kelv::platform::fs::test
