// Share modes between processes: a handle open in one process refuses the opens, deletes
// and moves of another process that its share mode does not allow, with
// ERROR_SHARING_VIOLATION, and stops doing so when it is closed or its process dies.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string_view>

#include "fs/fs_test_support.h"
#include "platform/lock_wait.h"
#include "platform/testhooks.h"
#include "testing/child_process.h"

namespace kelv::platform::fs::test {
namespace {

using kelv::testing::ChildProcess;

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kShareRW = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kDelete = 0x00010000;
constexpr char16_t kFile[] = u"C:\\spool\\job.spl";

class ShareModesTest : public FsTest {
  protected:
    void SetUp() override {
        FsTest::SetUp();
        ASSERT_TRUE(CreateDirectoryW(u"C:\\spool", nullptr));
        ScopedHandle make(Open(kFile, kReadWrite, kShareAll, CREATE_NEW));
        ASSERT_TRUE(make.valid());
    }
    // A child that opens the file with `access`/`share` and holds it until killed or let go.
    static ChildProcess* Holder(DWORD access, DWORD share) {
        return new ChildProcess([access, share](ChildProcess& self) {
            HANDLE file = Open(kFile, access, share, OPEN_EXISTING);
            if (file == INVALID_HANDLE_VALUE) return 1;
            self.Ready();
            CloseHandle(file);
            self.Ready(false);
            return 0;
        });
    }
};

TEST_F(ShareModesTest, OpensOfAnotherProcessAreCheckedAgainstItsHandles) {
    struct Case {
        const char* name;
        DWORD held_access, held_share;  // the other process's handle
        DWORD access, share;            // this process's open
        bool opens;
    } cases[] = {
        {"readers sharing reading", GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
        {"reader that does not share writing", GENERIC_READ, FILE_SHARE_READ, kReadWrite, kShareAll, false},
        {"writer, new open shares no writing", kReadWrite, kShareAll, GENERIC_READ, FILE_SHARE_READ, false},
        {"writer sharing all, new writer", kReadWrite, kShareAll, kReadWrite, kShareAll, true},
        {"exclusive holder", kReadWrite, 0, GENERIC_READ, kShareAll, false},
        {"holder without delete sharing, delete access", GENERIC_READ, kShareRW, kDelete, kShareAll, false},
        {"holder sharing delete, delete access", GENERIC_READ, kShareAll, kDelete, kShareAll, true},
        {"attributes only beside an exclusive holder", kReadWrite, 0, 0, 0, true},
        {"attribute-only holder refuses nothing", 0, 0, kReadWrite, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ChildProcess> holder(Holder(c.held_access, c.held_share));
        ASSERT_TRUE(holder->WaitReady());
        SetLastError(0);
        ScopedHandle mine(Open(kFile, c.access, c.share, OPEN_EXISTING));
        EXPECT_EQ(mine.valid(), c.opens);
        if (!c.opens) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        }
        mine.Reset();
        holder->Go();
        ASSERT_TRUE(holder->WaitReady()) << "the holder closed its handle";
        EXPECT_EQ(holder->Wait(), 0);
        // Closed in the other process: nothing refuses any more.
        ScopedHandle after(Open(kFile, kReadWrite, 0, OPEN_EXISTING));
        EXPECT_TRUE(after.valid());
    }
}

TEST_F(ShareModesTest, TheOtherProcessSeesThisProcessesHandlesToo) {
    // The other process starts first, so that it knows nothing of this handle but what
    // every process can see.
    ChildProcess other([](ChildProcess& self) {
        self.Ready();
        HANDLE writer = Open(kFile, kReadWrite, kShareAll, OPEN_EXISTING);
        if (writer != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) return 1;
        HANDLE reader = Open(kFile, GENERIC_READ, kShareAll, OPEN_EXISTING);
        if (reader == INVALID_HANDLE_VALUE) return 2;
        CloseHandle(reader);
        if (DeleteFileW(kFile) || GetLastError() != ERROR_SHARING_VIOLATION) return 3;
        if (MoveFileW(kFile, u"C:\\spool\\moved.spl") || GetLastError() != ERROR_SHARING_VIOLATION) return 4;
        HANDLE source = Open(u"C:\\spool\\other.spl", kReadWrite, 0, CREATE_NEW);
        if (source == INVALID_HANDLE_VALUE) return 5;
        CloseHandle(source);
        if (CopyFileW(u"C:\\spool\\other.spl", kFile, FALSE) || GetLastError() != ERROR_SHARING_VIOLATION)
            return 6;
        return 0;
    });
    ASSERT_TRUE(other.WaitReady());
    ScopedHandle mine(Open(kFile, kReadWrite, FILE_SHARE_READ, OPEN_EXISTING));
    ASSERT_TRUE(mine.valid());
    other.Go();
    EXPECT_EQ(other.Wait(), 0);
}

// A process whose root is named through a link keeps its handles in the share table of
// the folder the link leads to at that open, also when the link was moved since the
// process last looked at its root.
TEST_F(ShareModesTest, AHolderWhoseRootLinkWasMovedCountsInTheRootItNowLeadsTo) {
    const std::string other = root() + "/other", link = root() + "/link";
    ASSERT_EQ(mkdir(other.c_str(), 0777), 0);
    ASSERT_EQ(symlink(other.c_str(), link.c_str()), 0);
    ChildProcess holder([&](ChildProcess& self) {
        kelv::testhooks::SetRoot(link);
        // A file opened (and its share table used) while the link leads to the other folder.
        HANDLE before = Open(u"C:\\before.spl", kReadWrite, 0, CREATE_NEW);
        if (before == INVALID_HANDLE_VALUE) return 1;
        CloseHandle(before);
        if (unlink(link.c_str()) != 0 || symlink(root().c_str(), link.c_str()) != 0) return 2;
        HANDLE file = Open(kFile, kReadWrite, 0, OPEN_EXISTING);
        if (file == INVALID_HANDLE_VALUE) return 3;
        self.Ready();
        CloseHandle(file);
        return 0;
    });
    ASSERT_TRUE(holder.WaitReady());
    ScopedHandle refused(Open(kFile, GENERIC_READ, kShareAll, OPEN_EXISTING));
    EXPECT_FALSE(refused.valid());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    holder.Go();
    EXPECT_EQ(holder.Wait(), 0);
    ScopedHandle opened(Open(kFile, kReadWrite, 0, OPEN_EXISTING));
    EXPECT_TRUE(opened.valid());
    EXPECT_TRUE(std::filesystem::exists(other + "/c/before.spl"));
}

TEST_F(ShareModesTest, AKilledHolderRefusesNothing) {
    std::unique_ptr<ChildProcess> holder(Holder(kReadWrite, 0));
    ASSERT_TRUE(holder->WaitReady());
    EXPECT_FALSE(DeleteFileW(kFile));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    ScopedHandle refused(Open(kFile, GENERIC_READ, kShareAll, OPEN_EXISTING));
    EXPECT_FALSE(refused.valid());
    holder->Kill();
    ScopedHandle opened(Open(kFile, kReadWrite, 0, OPEN_EXISTING));
    EXPECT_TRUE(opened.valid());
    opened.Reset();
    EXPECT_TRUE(DeleteFileW(kFile));
}

// A process stopped (SIGSTOP) inside an open, holding the file's gate: opens, deletes
// and moves of the file in other processes wait a bounded time, then fail as a sharing
// violation; once the holder goes on, they succeed.
ChildProcess* g_gate_holder = nullptr;
void StopInGate(const char* step) {
    if (std::string_view(step) != "share.gate") return;
    kelv::testhooks::SetStepHook(nullptr);
    g_gate_holder->Ready(false);
    raise(SIGSTOP);
}

TEST_F(ShareModesTest, AHolderStoppedInTheGateHoldsOthersOnlyForABoundedTime) {
    std::unique_ptr<ChildProcess> holder(new ChildProcess([](ChildProcess& self) {
        g_gate_holder = &self;
        kelv::testhooks::SetStepHook(&StopInGate);
        ScopedHandle file(Open(kFile, GENERIC_READ, kShareAll, OPEN_EXISTING));
        return file.valid() ? 0 : 1;
    }));
    ASSERT_TRUE(holder->WaitReady());
    struct ShortWait {
        ShortWait() { platform::SetLockWait(200); }
        ~ShortWait() { platform::SetLockWait(0); }
    } short_wait;
    const auto start = std::chrono::steady_clock::now();
    ScopedHandle refused(Open(kFile, GENERIC_READ, kShareAll, OPEN_EXISTING));
    EXPECT_FALSE(refused.valid());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(DeleteFileW(kFile));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    kill(holder->pid(), SIGCONT);
    EXPECT_EQ(holder->Wait(), 0);
    ScopedHandle opened(Open(kFile, kReadWrite, 0, OPEN_EXISTING));
    EXPECT_TRUE(opened.valid());
}

TEST_F(ShareModesTest, TheShareFileIsEveryUsersWhateverTheUmaskOfItsMaker) {
    const std::string share_file = root() + "/share-modes.lck";
    struct Umask {
        Umask() : old(umask(077)) {}
        ~Umask() { umask(old); }
        mode_t old;
    } tight;
    auto mode = [&] {
        struct stat st{};
        return stat(share_file.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
    };
    // The file as this process first meets it, and the file made anew once it was looked at.
    ASSERT_EQ(chmod(share_file.c_str(), 0600), 0);
    ScopedHandle first(Open(kFile, GENERIC_READ, kShareAll, OPEN_EXISTING));
    ASSERT_TRUE(first.valid());
    EXPECT_EQ(mode(), 0666u);
    first.Reset();
    ASSERT_EQ(unlink(share_file.c_str()), 0);
    ScopedHandle again(Open(kFile, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    ASSERT_TRUE(again.valid());
    EXPECT_EQ(mode(), 0666u);
    // A handle of the new file still keeps another process's refused open out.
    std::unique_ptr<ChildProcess> writer(new ChildProcess([](ChildProcess&) {
        ScopedHandle file(Open(kFile, kReadWrite, kShareAll, OPEN_EXISTING));
        return !file.valid() && GetLastError() == ERROR_SHARING_VIOLATION ? 0 : 1;
    }));
    EXPECT_EQ(writer->Wait(), 0);
}

}  // namespace
}  // namespace kelv::platform::fs::test
