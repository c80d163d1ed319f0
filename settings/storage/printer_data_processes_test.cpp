// Printer data shared by processes, on the real store: writers and readers of one
// printer in several forked processes. Same-length rewrites are never read torn, a
// reader during a save waits for it and never meets a missing record (whichever user
// saves, whether the reader read before, whether the save comes from another thread or
// the printer was renamed), a writer killed at any step of a save leaves the record as
// it was or as saved (and its lock blocks nobody), a record that is there but cannot be
// read fails the load instead of giving the defaults, and an installable option that no
// writer touches keeps its value.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/lock_wait.h"
#include "platform/testhooks.h"
#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"
#include "settings/model/model_context_test_support.h"
#include "settings/storage/printer_data.h"
#include "settings/storage/store_test_support.h"
#include "testing/child_process.h"

namespace kelv::settings {
namespace {

using kelv::testing::ChildProcess;
using testing::ContextPtr;

constexpr DWORD kBlobBytes = kPrinterDataBytes;  // 9 pieces, every save the same length

// A blob whose every byte is the mark of the save that wrote it: a torn read shows two.
std::vector<uint8_t> Marked(uint8_t mark) {
    return std::vector<uint8_t>(kBlobBytes, mark);
}
// The mark of a whole blob; -1 for a mix of saves.
int MarkOf(const std::vector<uint8_t>& blob) {
    for (uint8_t b : blob)
        if (b != blob.front()) return -1;
    return blob.empty() ? -1 : blob.front();
}

// Reads the blob in this process; its mark, 200 when it cannot be read, 201 when absent,
// 204 when the lock's wait ran out (a holder that kept it for seconds).
int ReadMark(HANDLE printer) {
    std::vector<uint8_t> blob(kBlobBytes);
    DWORD length = kBlobBytes;
    if (!ReadStoredPrinterValue(printer, kStoredPrinterData, blob.data(), &length)) {
        if (GetLastError() == ERROR_TIMEOUT) return 204;
        std::vector<uint8_t> raw(4);
        DWORD type = 0, needed = 0;
        bool present = GetPrinterDataW(printer, const_cast<LPWSTR>(u"PrinterDataSize"), &type, raw.data(), 4,
                                       &needed) == ERROR_SUCCESS;
        return present ? 200 : 201;
    }
    if (length != kBlobBytes) return 202;
    int mark = MarkOf(blob);
    return mark < 0 ? 203 : mark;
}

// Runs `step` (a read or a save) again while it fails because the lock's wait ran out:
// on a busy machine one save can hold the lock longer than that wait, which is the
// lock's answer to a holder that does not let go, not a torn or missing blob. False
// for any other failure, or when the lock is not had within a minute.
template <typename Step>
bool AgainWhileTimedOut(Step step) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        if (step()) return true;
        if (GetLastError() != ERROR_TIMEOUT || std::chrono::steady_clock::now() > give_up) return false;
    }
}

// The step hook of a child: kills the process at the n-th step it reaches, or stops
// there until the parent lets it go on.
ChildProcess* g_self = nullptr;
int g_steps_seen = 0;
int g_stop_at = 0;
bool g_kill = true;
void StepHook(const char* step) {
    if (std::strncmp(step, "chunk.", 6) != 0) return;  // the steps of a save only
    if (++g_steps_seen != g_stop_at) return;
    if (g_kill) raise(SIGKILL);
    g_self->Ready();
}

class BlobProcessesTest : public testing::PrinterStoreTest {
  protected:
    static HANDLE OwnHandle(const char16_t* name = testing::kTestPrinter) { return OpenForAdmin(name); }
    // A child that saves the blob with `mark`, killed at (or stopped at) step `stop_at`;
    // it runs as `user` when one is given, on the printer of that name.
    static ChildProcess* Writer(uint8_t mark, int stop_at, bool kill, const char16_t* user = nullptr,
                                const char16_t* printer_name = testing::kTestPrinter) {
        return new ChildProcess([=](ChildProcess& self) {
            if (user) kelv::testhooks::SetUserName(user);
            g_self = &self;
            g_steps_seen = 0;
            g_stop_at = stop_at;
            g_kill = kill;
            kelv::testhooks::SetStepHook(&StepHook);
            HANDLE printer = OwnHandle(printer_name);
            if (!printer) return 100;
            std::vector<uint8_t> blob = Marked(mark);
            return WriteStoredPrinterValue(printer, blob.data(), kBlobBytes, kStoredPrinterData) ? 0 : 101;
        });
    }
    static ChildProcess* Reader() {
        return new ChildProcess([](ChildProcess&) {
            HANDLE printer = OwnHandle();
            return printer ? ReadMark(printer) : 100;
        });
    }
    void WriteHere(uint8_t mark) {
        std::vector<uint8_t> blob = Marked(mark);
        auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(WriteStoredPrinterValue(printer_, blob.data(), kBlobBytes, kStoredPrinterData));
        // A dead writer's lock is dropped by the kernel: the save is not held up by it. The
        // bound is loose, as a busy machine takes seconds for a save of its own.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "a lock held us up";
    }
};

TEST_F(BlobProcessesTest, SameLengthSavesAreNeverReadTornOrMissing) {
    WriteHere(1);
    constexpr int kWriters = 2, kReaders = 2, kSaves = 60, kReads = 250;
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int w = 0; w < kWriters; ++w) {
        children.emplace_back(new ChildProcess([w](ChildProcess&) {
            HANDLE printer = OwnHandle();
            int faults = 0;
            for (int i = 0; i < kSaves; ++i) {
                std::vector<uint8_t> blob = Marked(static_cast<uint8_t>(2 + (w * kSaves + i) % 190));
                if (!AgainWhileTimedOut([&] {
                        return WriteStoredPrinterValue(printer, blob.data(), kBlobBytes, kStoredPrinterData);
                    }))
                    ++faults;
            }
            return std::min(faults, 99);
        }));
    }
    for (int r = 0; r < kReaders; ++r) {
        children.emplace_back(new ChildProcess([](ChildProcess&) {
            HANDLE printer = OwnHandle();
            int faults = 0;
            for (int i = 0; i < kReads; ++i) {
                int mark = 0;
                if (!AgainWhileTimedOut([&] {
                        mark = ReadMark(printer);
                        if (mark != 204) return true;
                        SetLastError(ERROR_TIMEOUT);
                        return false;
                    }) ||
                    mark >= 200)
                    ++faults;
            }
            return std::min(faults, 99);
        }));
    }
    for (size_t i = 0; i < children.size(); ++i)
        EXPECT_EQ(children[i]->Wait(), 0) << (i < kWriters ? "writer " : "reader ") << i;
    int mark = ReadMark(printer_);
    EXPECT_GE(mark, 2);
    EXPECT_LT(mark, 200);
}

TEST_F(BlobProcessesTest, AWriterKilledAtAnyStepLeavesTheBlobAsItWasOrAsSaved) {
    // Steps of a save over a stored blob: the lock, the recovery value, the size value
    // removed, nine pieces, the size value written, the recovery value removed.
    constexpr int kSteps = 14;
    for (int step = 1; step <= kSteps; ++step) {
        SCOPED_TRACE(step);
        WriteHere(1);  // also puts back what the killed writer before left
        std::unique_ptr<ChildProcess> writer(Writer(2, step, true));
        EXPECT_TRUE(writer->Signalled());
        // Until the recovery value is gone the blob as it was stands; after it, the new one.
        int expected = step < kSteps ? 1 : 2;
        std::unique_ptr<ChildProcess> reader(Reader());
        EXPECT_EQ(reader->Wait(), expected) << "read in another process";
        EXPECT_EQ(ReadMark(printer_), expected);
    }
    // A save that is not killed reaches every step.
    std::unique_ptr<ChildProcess> writer(Writer(3, kSteps + 1, true));
    EXPECT_EQ(writer->Wait(), 0);
    EXPECT_EQ(ReadMark(printer_), 3);
    WriteHere(4);
    EXPECT_EQ(ReadMark(printer_), 4);
}

TEST_F(BlobProcessesTest, AReaderDuringASaveWaitsForItsEnd) {
    // The blob's lock is the same for every user of the printer.
    struct Case {
        const char* name;
        bool writer_dies;
        const char16_t* writer_user;
    };
    for (const Case& c : {Case{"writer goes on", false, nullptr}, Case{"writer killed", true, nullptr},
                          Case{"writer is another user", false, u"bob"}}) {
        SCOPED_TRACE(c.name);
        WriteHere(1);
        std::unique_ptr<ChildProcess> writer(Writer(2, 6, false, c.writer_user));  // stopped between pieces
        ASSERT_TRUE(writer->WaitReady());
        std::unique_ptr<ChildProcess> reader(Reader());
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        int status = 0;
        EXPECT_EQ(waitpid(reader->pid(), &status, WNOHANG), 0) << "the reader went past a save under way";
        if (c.writer_dies) {
            writer->Kill();
        } else {
            writer->Go();
            EXPECT_EQ(writer->Wait(), 0);
        }
        EXPECT_EQ(reader->Wait(), c.writer_dies ? 1 : 2);
    }
}

// A writer halted (SIGSTOP) in the middle of a save holds the lock for as long as it is
// stopped: other processes wait a few seconds, then readers take the last whole blob
// (the recovery value) where the save has kept one and fail otherwise, and writers
// fail; nobody hangs, and nothing stored changes until the writer goes on.
class StoppedWriterTest : public BlobProcessesTest {
  protected:
    // Halts a writer at `stop_at`, then reads and writes from other processes. Each of them
    // times its own wait, so that the time a busy machine takes to start it is not counted.
    void Check(int stop_at, int reader_answer) {
        WriteHere(1);
        std::unique_ptr<ChildProcess> writer(Writer(2, stop_at, false));
        ASSERT_TRUE(writer->WaitReady());
        ASSERT_EQ(kill(writer->pid(), SIGSTOP), 0);
        const auto start = std::chrono::steady_clock::now();
        // A reader reads twice: once its wait ran out, its next read waits no more.
        std::unique_ptr<ChildProcess> reader(new ChildProcess([](ChildProcess&) {
            HANDLE printer = OwnHandle();
            if (!printer) return 100;
            auto from = std::chrono::steady_clock::now();
            int first = ReadMark(printer);
            if (int late = WaitedAFewSeconds(from)) return late;
            auto again = std::chrono::steady_clock::now();
            int second = ReadMark(printer);
            if (std::chrono::steady_clock::now() - again > std::chrono::milliseconds(1000)) return 110;
            return first == second ? first : 120;
        }));
        std::unique_ptr<ChildProcess> other_writer(new ChildProcess([](ChildProcess&) {
            HANDLE printer = OwnHandle();
            if (!printer) return 100;
            std::vector<uint8_t> blob = Marked(3);
            auto from = std::chrono::steady_clock::now();
            bool saved = WriteStoredPrinterValue(printer, blob.data(), kBlobBytes, kStoredPrinterData);
            if (int late = WaitedAFewSeconds(from)) return late;
            return saved ? 0 : 101;
        }));
        EXPECT_EQ(reader->Wait(), reader_answer);
        EXPECT_EQ(other_writer->Wait(), 101) << "a second writer fails";
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000))
            << "a save under way is waited for";
        ASSERT_EQ(kill(writer->pid(), SIGCONT), 0);
        writer->Go();
        EXPECT_EQ(writer->Wait(), 0);
        EXPECT_EQ(ReadMark(printer_), 2) << "the stopped save ends as saved";
    }
    // 0 when a wait that began at `from` took a few seconds (the lock's wait, not a hang);
    // 130 when it was shorter, 131 when longer.
    static int WaitedAFewSeconds(std::chrono::steady_clock::time_point from) {
        const auto waited = std::chrono::steady_clock::now() - from;
        if (waited < std::chrono::milliseconds(2000)) return 130;
        return waited < std::chrono::milliseconds(4500) ? 0 : 131;
    }
};

// A writer halted (SIGSTOP) in a save holds the lock while it is stopped: other
// processes wait a few seconds, then readers take the last whole blob (the recovery
// value) where the save has kept one and fail where it has not, and writers fail;
// nobody hangs, and nothing stored changes until the writer goes on.
TEST_F(StoppedWriterTest, BeforeItWroteReadersAndWritersFailWithinSeconds) {
    Check(1, 204);  // the lock taken, nothing written yet: nothing whole to read
}

TEST_F(StoppedWriterTest, BetweenTwoPiecesReadersGetTheLastWholeBlob) {
    Check(6, 1);
}

// Two users of the system, made for the test (useradd) and removed after it.
class TwoUsersTest : public BlobProcessesTest {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "making users needs root (useradd)";
        BlobProcessesTest::SetUp();
        set_up_ = true;
        for (int i = 0; i < 2; ++i) {
            std::string name = "kelvt" + std::to_string(getpid() % 100000) + char('a' + i);
            if (std::system(("useradd --system --no-create-home --shell /usr/sbin/nologin " + name +
                             " >/dev/null 2>&1").c_str()) != 0)
                GTEST_SKIP() << "useradd failed";
            made_.push_back(name);
            passwd* pw = getpwnam(name.c_str());
            ASSERT_NE(pw, nullptr);
            ids_.push_back({pw->pw_uid, pw->pw_gid});
        }
        // The store is shared by every user of the root, as a system's is; the system's
        // temp folder is made afresh by the first save.
        std::filesystem::remove_all(std::filesystem::path(root()) / "c" / "Windows" / "Temp");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root())) {
            std::filesystem::permissions(entry.path(),
                                         entry.is_directory() ? std::filesystem::perms::all
                                                              : std::filesystem::perms(0666));
        }
        std::filesystem::permissions(root(), std::filesystem::perms::all);
    }
    void TearDown() override {
        for (const std::string& name : made_) (void)!std::system(("userdel " + name + " >/dev/null 2>&1").c_str());
        if (set_up_) BlobProcessesTest::TearDown();
    }
    // As user `who` under the usual umask: saves (mark > 0) or reads (mark 0) the user's
    // own fax send list, a chunked blob under the lock file every user of the root shares;
    // with `record`, saves the printer's record instead. 105: refused.
    int AsUser(int who, uint8_t mark, bool record = false) {
        auto [uid, gid] = ids_[who];
        std::unique_ptr<ChildProcess> child(new ChildProcess([=](ChildProcess&) {
            umask(022);
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) return 90;
            kelv::testhooks::SetUserName(who == 0 ? u"ann" : u"ben");
            HANDLE printer = OwnHandle();
            if (!printer) return 100;
            std::vector<uint8_t> blob = Marked(mark);
            if (record)
                return WriteStoredPrinterValue(printer, blob.data(), kBlobBytes, kStoredPrinterData) ? 0
                       : GetLastError() == ERROR_ACCESS_DENIED                                        ? 105
                                                                                                      : 101;
            if (mark == 0) {
                BYTE* block = nullptr;
                DWORD length = 0;
                if (!ReadChunkedPrinterData(printer, &block, &length, u"FaxSendList", u"FaxSendListSize")) return 201;
                blob.assign(block, block + length);
                GlobalFree(block);
                return length == kBlobBytes ? MarkOf(blob) : 202;
            }
            if (!WriteChunkedPrinterData(printer, blob.data(), kBlobBytes, u"FaxSendList", u"FaxSendListSize"))
                return GetLastError() == ERROR_ACCESS_DENIED ? 105 : 101;
            return 0;
        }));
        return child->Wait();
    }
    bool set_up_ = false;
    std::vector<std::string> made_;
    std::vector<std::pair<uid_t, gid_t>> ids_;
};

// Users other than the root's owner each keep a list of their own through the one lock
// file, whoever made it; the printer's record is the owner's alone to save.
TEST_F(TwoUsersTest, EachUserSavesWhoeverMadeTheLockFile) {
    ASSERT_EQ(AsUser(0, 1), 0) << "the first user makes the lock file";
    EXPECT_EQ(AsUser(1, 2), 0) << "the second user saves through it";
    EXPECT_EQ(AsUser(0, 0), 1) << "each user reads their own";
    EXPECT_EQ(AsUser(0, 3), 0);
    EXPECT_EQ(AsUser(1, 0), 2);
    EXPECT_EQ(AsUser(0, 0), 3);
    EXPECT_EQ(AsUser(1, 4, true), 105);
}

// A save in a thread of this process, stopped between two pieces until Go.
class WriterThread {
  public:
    WriterThread(HANDLE printer, uint8_t mark) {
        thread_ = std::thread([this, printer, mark] {
            {
                std::lock_guard lock(g_mutex);
                g_writer = std::this_thread::get_id();
            }
            std::vector<uint8_t> blob = Marked(mark);
            ok_ = WriteStoredPrinterValue(printer, blob.data(), kBlobBytes, kStoredPrinterData);
        });
    }
    ~WriterThread() {
        Go();
        if (thread_.joinable()) thread_.join();
        kelv::testhooks::SetStepHook(nullptr);
        std::lock_guard lock(g_mutex);
        g_writer = {};
        g_steps = 0;
        g_stopped = g_go = false;
    }
    static void Hook(const char* step) {
        if (std::strncmp(step, "chunk.", 6) != 0) return;  // the steps of a save only
        std::unique_lock lock(g_mutex);
        if (std::this_thread::get_id() != g_writer || ++g_steps != 6) return;
        g_stopped = true;
        g_changed.notify_all();
        g_changed.wait(lock, [] { return g_go; });
    }
    bool WaitStopped() {
        std::unique_lock lock(g_mutex);
        return g_changed.wait_for(lock, std::chrono::seconds(10), [] { return g_stopped; });
    }
    void Go() {
        std::lock_guard lock(g_mutex);
        g_go = true;
        g_changed.notify_all();
    }
    bool Finish() {
        Go();
        thread_.join();
        return ok_;
    }

  private:
    static inline std::mutex g_mutex;
    static inline std::condition_variable g_changed;
    static inline std::thread::id g_writer;
    static inline int g_steps = 0;
    static inline bool g_stopped = false;
    static inline bool g_go = false;
    std::thread thread_;
    bool ok_ = false;
};

TEST_F(BlobProcessesTest, AReaderThatReadBeforeStillWaitsForASave) {
    // This thread has read the blob before, so it has its lock file at hand; the save
    // comes from another process, from another thread of this one, or from another
    // process that opened the printer by the name it was given since.
    enum class From { kProcess, kThread, kRenamedPrinter };
    constexpr char16_t kNewName[] = u"Kelv Store Printer Renamed";
    // The reader waits as long as the save takes: on a busy machine the save that goes on
    // may well take longer than the usual wait, after which a reader takes the last whole
    // record for one held by a stopped process. That answer is right, but not the case.
    struct LongWait {
        LongWait() { platform::SetLockWait(60000); }
        ~LongWait() { platform::SetLockWait(0); }
    } long_wait;
    for (From from : {From::kProcess, From::kThread, From::kRenamedPrinter}) {
        SCOPED_TRACE(static_cast<int>(from));
        WriteHere(1);
        ASSERT_EQ(ReadMark(printer_), 1);
        if (from == From::kRenamedPrinter) {
            DWORD needed = 0;
            (void)GetPrinterW(printer_, 2, nullptr, 0, &needed);
            std::vector<BYTE> buffer(needed);
            ASSERT_TRUE(GetPrinterW(printer_, 2, buffer.data(), needed, &needed));
            auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
            info->pPrinterName = const_cast<LPWSTR>(kNewName);
            ASSERT_TRUE(SetPrinterW(printer_, 2, buffer.data(), 0));
        }
        std::unique_ptr<ChildProcess> child;
        std::unique_ptr<WriterThread> thread;
        if (from == From::kThread) {
            kelv::testhooks::SetStepHook(&WriterThread::Hook);
            thread = std::make_unique<WriterThread>(printer_, 2);
            ASSERT_TRUE(thread->WaitStopped());
        } else {
            child.reset(
                Writer(2, 6, false, nullptr, from == From::kRenamedPrinter ? kNewName : testing::kTestPrinter));
            ASSERT_TRUE(child->WaitReady());
        }
        std::atomic<bool> let_go{false};
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            let_go = true;
            if (thread) thread->Go();
            if (child) child->Go();
        });
        const int mark = ReadMark(printer_);
        EXPECT_TRUE(let_go) << "the reader went past a save under way";
        release.join();
        EXPECT_EQ(mark, 2);
        if (thread) {
            EXPECT_TRUE(thread->Finish());
        }
        if (child) {
            EXPECT_EQ(child->Wait(), 0);
        }
    }
}

// The printer-wide record of the sample printer, loaded and saved by several processes.
class RecordProcessesTest : public testing::PrinterModelTest {
  protected:
    void SetUp() override {
        PrinterModelTest::SetUp();
        kelv::testhooks::SetUserName(u"alice");
        ASSERT_NE(AddPrinter("Shared Printer", ""), nullptr);
    }
    static HANDLE OwnHandle() {
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
        HANDLE h = nullptr;
        return OpenPrinterW(const_cast<LPWSTR>(u"Shared Printer"), &h, &defaults) ? h : nullptr;
    }
    static uint64_t Value(PrinterData* record, DDMID id) {
        WORD type = 0;
        LONG size = 0;
        uint8_t slot[kValueSlotBytes] = {};
        if (GetItemValue(id, nullptr, record, &type, &size, slot) != kItemDone) return ~0ull;
        uint64_t v = 0;
        std::memcpy(&v, slot, size > 0 && size <= 8 ? static_cast<size_t>(size) : 0);
        return v;
    }
    static bool SetValue(PrinterData* record, DDMID id, uint8_t value) {
        WORD type = 0;
        LONG size = 0;
        uint8_t slot[kValueSlotBytes] = {};
        if (GetItemValue(id, nullptr, record, &type, &size, slot) != kItemDone) return false;
        std::memset(slot, 0, sizeof slot);
        slot[0] = value;
        return SetItemValue(id, nullptr, record, type, size, slot) == kItemDone;
    }
};

TEST_F(RecordProcessesTest, AnInstallableOptionNoWriterTouchesIsNeverReset) {
    HANDLE printer = OwnHandle();
    ContextPtr context(OpenModelContext(printer));
    ASSERT_NE(context, nullptr);
    auto record = std::make_unique<PrinterData>();
    ASSERT_TRUE(LoadPrinterData(printer, record.get(), context.get()));
    const uint64_t default_value = Value(record.get(), kItemOptionFinisher);
    const uint8_t installed = default_value == 2 ? 1 : 2;
    ASSERT_TRUE(SetValue(record.get(), kItemOptionFinisher, installed));
    ASSERT_TRUE(SavePrinterData(printer, record.get(), context.get(), TRUE));
    ASSERT_TRUE(LoadPrinterData(printer, record.get(), context.get()));
    ASSERT_EQ(Value(record.get(), kItemOptionFinisher), installed);

    constexpr int kWriters = 2, kReaders = 2, kSaves = 25, kLoads = 80;
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int p = 0; p < kWriters + kReaders; ++p) {
        const bool writer = p < kWriters;
        children.emplace_back(new ChildProcess([=](ChildProcess&) {
            HANDLE own = OwnHandle();
            ContextPtr own_context(OpenModelContext(own));
            if (!own || !own_context) return 100;
            auto mine = std::make_unique<PrinterData>();
            int faults = 0;
            for (int i = 0; i < (writer ? kSaves : kLoads); ++i) {
                if (!AgainWhileTimedOut(
                        [&] { return LoadPrinterData(own, mine.get(), own_context.get()); }) ||
                    Value(mine.get(), kItemOptionFinisher) != installed) {
                    ++faults;
                    continue;
                }
                if (!writer) continue;
                if (!SetValue(mine.get(), kItemPaperSwitch8K16K, static_cast<uint8_t>(i & 1)) ||
                    !AgainWhileTimedOut(
                        [&] { return SavePrinterData(own, mine.get(), own_context.get(), TRUE); }))
                    ++faults;
            }
            return std::min(faults, 99);
        }));
    }
    for (size_t i = 0; i < children.size(); ++i) EXPECT_EQ(children[i]->Wait(), 0) << "process " << i;
    ASSERT_TRUE(LoadPrinterData(printer, record.get(), context.get()));
    EXPECT_EQ(Value(record.get(), kItemOptionFinisher), installed);
    ClosePrinter(printer);
}

// The step hook of a user's saving child: killed just before the n-th commit of the
// store that it reaches (each write is one, or one group of them).
int g_store_steps = 0;
int g_kill_at_store_step = 0;
void KillAtStoreStep(const char* step) {
    if (std::strcmp(step, "store.commit") == 0 && ++g_store_steps == g_kill_at_store_step) raise(SIGKILL);
}

// A user's save of their own user ID and passcode (kept in several values of the user's
// key) killed before any commit of the store leaves both as they were or both as saved:
// never the new passcode beside the old user ID.
TEST_F(RecordProcessesTest, AUsersSaveKilledBeforeAnyCommitLeavesItsItemsAllOldOrAllNew) {
    const auto text = [](PrinterData* record, DDMID id) {
        WORD type = 0;
        LONG size = 0;
        uint8_t slot[kValueSlotBytes] = {};
        if (GetItemValue(id, nullptr, record, &type, &size, slot) != kItemDone) return std::u16string(u"?");
        const char16_t* chars = nullptr;
        std::memcpy(&chars, slot, sizeof chars);
        return chars ? std::u16string(chars) : std::u16string();
    };
    const auto set = [](PrinterData* record, DDMID id, const std::u16string& value, LONG size) {
        const char16_t* chars = value.c_str();
        uint8_t slot[kValueSlotBytes] = {};
        std::memcpy(slot, &chars, sizeof chars);
        return SetItemValue(id, nullptr, record, kTypeString, size, slot) == kItemDone;
    };
    // Saves the pair as this user's; in a child, killed at store step `kill_at` (0: never).
    const auto save = [&](const std::u16string& user, const std::u16string& code, int kill_at) {
        g_store_steps = 0;
        g_kill_at_store_step = kill_at;
        if (kill_at > 0) kelv::testhooks::SetStepHook(&KillAtStoreStep);
        HANDLE own = OwnHandle();
        ContextPtr own_context(OpenModelContext(own));
        auto before = std::make_unique<PrinterData>();
        if (!own || !own_context || !LoadPrinterData(own, before.get(), own_context.get())) return false;
        auto changed = std::make_unique<PrinterData>(*before);
        const bool ok = set(changed.get(), kItemUserId, user, 50) && set(changed.get(), kItemShortPasscode, code, 10) &&
                        UpdatePrinterData(own, own_context.get(), before.get(), changed.get(), TRUE);
        kelv::testhooks::SetStepHook(nullptr);
        ClosePrinter(own);
        return ok;
    };
    HANDLE printer = OwnHandle();
    ContextPtr context(OpenModelContext(printer));
    ASSERT_NE(context, nullptr);
    auto loaded = std::make_unique<PrinterData>();
    ASSERT_TRUE(save(u"olduser", u"1111", 0));
    std::u16string pair = u"olduser/1111";
    bool saved_whole = false;
    for (int kill_at = 1; kill_at < 200 && !saved_whole; ++kill_at) {
        // Each writer saves the other pair than the one stored: what it leaves is that one
        // or its own, whole.
        const bool old_stored = pair == u"olduser/1111";
        const std::u16string was = pair, saved = old_stored ? u"newuser/2222" : u"olduser/1111";
        ChildProcess writer([&](ChildProcess&) {
            return save(old_stored ? u"newuser" : u"olduser", old_stored ? u"2222" : u"1111", kill_at) ? 0 : 1;
        });
        saved_whole = writer.Wait() == 0;
        ASSERT_TRUE(LoadPrinterData(printer, loaded.get(), context.get()));
        pair = text(loaded.get(), kItemUserId) + u"/" + text(loaded.get(), kItemShortPasscode);
        EXPECT_TRUE(pair == was || pair == saved)
            << "killed at commit " << kill_at << ": " << std::string(pair.begin(), pair.end());
        if (saved_whole) {
            EXPECT_EQ(pair, saved);
        }
    }
    EXPECT_TRUE(saved_whole) << "the save never ran to its end";
    ClosePrinter(printer);
}

TEST_F(RecordProcessesTest, ARecordThatCannotBeReadFailsTheLoadAndChangesNothing) {
    HANDLE printer = OwnHandle();
    ContextPtr context(OpenModelContext(printer));
    ASSERT_NE(context, nullptr);
    auto record = std::make_unique<PrinterData>();
    ASSERT_TRUE(LoadPrinterData(printer, record.get(), context.get()));
    ASSERT_TRUE(SavePrinterData(printer, record.get(), context.get(), TRUE));
    // Piece 3 cut short by something outside the driver.
    BYTE piece[100] = {};
    ASSERT_EQ(SetPrinterDataW(printer, const_cast<LPWSTR>(u"PrinterData3"), REG_BINARY, piece, sizeof piece),
              static_cast<DWORD>(ERROR_SUCCESS));
    auto kept = std::make_unique<PrinterData>();
    std::memset(kept.get(), 0xAB, sizeof(PrinterData));
    EXPECT_FALSE(LoadPrinterData(printer, kept.get(), context.get()));
    std::vector<uint8_t> expected(sizeof(PrinterData), 0xAB);
    EXPECT_EQ(std::memcmp(kept.get(), expected.data(), expected.size()), 0) << "the caller keeps what it had";
    // Nothing stored at all still gives the model's defaults.
    ASSERT_TRUE(DeleteStoredPrinterValue(printer, kStoredPrinterData) ||
                DeletePrinterDataW(printer, const_cast<LPWSTR>(u"PrinterDataSize")) == ERROR_SUCCESS);
    EXPECT_TRUE(LoadPrinterData(printer, kept.get(), context.get()));
    EXPECT_EQ(kept->record_size, kPrinterDataBytes);
    ClosePrinter(printer);
}

}  // namespace
}  // namespace kelv::settings
