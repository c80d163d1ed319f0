// What the tests of kelv beside other processes share: a root with the sample printer,
// kelv run with a bound on its time, kelv started and stopped once its job has begun, a
// child stopped at a step of a writer while it holds a lock, and the locks such a child
// may hold.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/testhooks.h"
#include "settings/items/driver_devmode.h"
#include "settings/items/item_access.h"
#include "settings/jobticket/fax_send_list.h"
#include "settings/storage/paper_margins.h"
#include "settings/storage/printer_data.h"
#include "settings/storage/printer_data_lock.h"
#include "testing/child_process.h"
#include "testing/root_fixture.h"
#include "testing/template_root.h"
#include "win/windows.h"

namespace kelv::tool {

using kelv::testing::ChildProcess;
using Clock = std::chrono::steady_clock;

// What each lock is waited for in the commands these cases run, in milliseconds.
inline constexpr char kShortWait[] = "300";
// Any command that takes longer waited on a stopped process: a command takes a second
// or two on a busy machine, a wait without bound was 20 s or more.
inline constexpr auto kBound = std::chrono::seconds(10);
inline constexpr char16_t kModelFile[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\KVC5500.DDD";
// The lock every sheet takes while it stores a printer's record.
inline constexpr char16_t kSheetLockFile[] = u"C:\\Windows\\System32\\spool\\PRINTERS\\kelv-printer-data.lock";

// The step hook of a child: at its step the child tells the parent and stops itself.
inline const char* g_stop_step = nullptr;
inline ChildProcess* g_self = nullptr;
inline void StopAtStep(const char* step) {
    if (g_stop_step == nullptr || std::strcmp(step, g_stop_step) != 0) return;
    g_stop_step = nullptr;
    g_self->Ready(false);
    raise(SIGSTOP);
}

inline HANDLE AdminHandle() {
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    return OpenPrinterW(const_cast<LPWSTR>(u"Demo"), &printer, &admin) ? printer : nullptr;
}

class KelvBesideOthers : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        setenv("KELV_LOCK_WAIT_MS", kShortWait, 1);
        const auto add = kelv::testing::AddPrinterFromTemplate(root(), "Demo", "KVC5500.DDD");
        ASSERT_EQ(add.status, 0) << add.out;
    }
    void TearDown() override {
        if (stopped_) {
            kill(stopped_->pid(), SIGCONT);
            stopped_->Kill();
            stopped_.reset();
        }
        unsetenv("KELV_LOCK_WAIT_MS");
        RootTest::TearDown();
    }
    struct Timed {
        int status;
        std::string out;
        Clock::duration took;
    };
    // kelv on this root, killed when it takes 20 s (status 124): a hang fails the case,
    // not the program.
    Timed Kelv(const std::string& args) const { return KelvOn(root(), args); }
    Timed KelvOn(const std::string& system_root, const std::string& args) const {
        const auto start = Clock::now();
        const KelvRun run = RunKelvOn(system_root, args, 20);
        return Timed{run.status, run.out, Clock::now() - start};
    }
    // A child that runs `body` with its step hook stopping it at `step`; the case goes on
    // once the child has stopped there.
    void StopChildAt(const char* step, std::function<void()> body) {
        stopped_ = std::make_unique<ChildProcess>([=](ChildProcess& self) {
            g_self = &self;
            g_stop_step = step;
            kelv::testhooks::SetStepHook(&StopAtStep);
            body();
            return 0;
        });
        ASSERT_TRUE(stopped_->WaitReady()) << "the child never reached " << step;
        // Stopped for sure before the commands start.
        for (int i = 0; i < 1000; ++i) {
            std::ifstream stat("/proc/" + std::to_string(stopped_->pid()) + "/stat");
            std::string pid, name, state;
            stat >> pid >> name >> state;
            if (state == "T") return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        FAIL() << "the child did not stop";
    }
    // The spool files of jobs in the root's spool folder; with `written`, only those a job
    // has written something to (its job header is out).
    int SpoolFiles(bool written = false) const {
        int n = 0;
        std::error_code ec;
        for (const auto& entry :
             std::filesystem::directory_iterator(root() + "/c/Windows/System32/spool/PRINTERS", ec))
            n += entry.path().extension() == ".prn" && (!written || entry.file_size(ec) > 0) ? 1 : 0;
        return n;
    }
    // kelv started by the case with `words` (its path first), all it prints going to the
    // file `out`; once `begun` holds, asked each millisecond within the bound, the child is
    // stopped (SIGSTOP). The child's id (negative when the fork failed) and whether it began.
    struct Begun {
        pid_t pid;
        bool begun;
    };
    static Begun KelvStoppedOnceBegun(std::vector<std::string> words, const std::string& out,
                                      const std::function<bool()>& begun) {
        const pid_t child = fork();
        if (child < 0) return {child, false};
        if (child == 0) {
            const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            std::vector<char*> argv;
            for (std::string& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        bool started = false;
        for (const auto until = Clock::now() + kBound; !started && Clock::now() < until;) {
            started = begun();
            if (started)
                kill(child, SIGSTOP);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return {child, started};
    }
    // `remove` run beside the stopped child `print`, which is then let go to its end. A
    // print stopped inside a store transaction holds the store: it is let go on a little
    // and stopped again, until the remove meets the running job alone. What the last
    // remove answered.
    static Timed RemoveBesideStoppedPrint(pid_t print, bool running, const std::function<Timed()>& remove) {
        Timed answer{};
        for (int tries = 0; running && tries < 20; ++tries) {
            answer = remove();
            if (answer.out.find("the store is busy") == std::string::npos) break;
            kill(print, SIGCONT);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            kill(print, SIGSTOP);
        }
        kill(print, SIGCONT);
        return answer;
    }
    // A row's command with PAGE, OUT and DRIVERS standing for a page, a job file and the built drivers.
    std::string CommandOf(const char* row) const {
        std::string command = row;
        if (const size_t at = command.find("PAGE"); at != std::string::npos) command.replace(at, 4, "'" + Page() + "'");
        if (const size_t at = command.find("OUT"); at != std::string::npos)
            command.replace(at, 3, "'" + root() + "/job.prn'");
        if (const size_t at = command.find("DRIVERS"); at != std::string::npos)
            command.replace(at, 7, "'" + BuildOut() + "'");
        return command;
    }
    std::string Page() const {
        WriteHostFile("page.svg",
                      "<svg xmlns='http://www.w3.org/2000/svg'><rect x='10' y='10' width='96' height='48'/></svg>\n");
        return root() + "/page.svg";
    }
    struct Row {
        std::string args;
        const char* says;
    };
    // Each command fails within the bound, saying `says` among its words.
    // The commands run side by side: each is refused on its own.
    void ExpectRefusedInTime(const std::vector<Row>& rows) {
        std::vector<std::future<Timed>> runs;
        for (const Row& r : rows) runs.push_back(std::async(std::launch::async, [this, &r] { return Kelv(r.args); }));
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            const Timed run = runs[i].get();
            EXPECT_NE(run.status, 0) << r.args << "\n" << run.out;
            EXPECT_NE(run.status, 124) << r.args << ": still waiting after 20 s";
            EXPECT_LT(run.took, kBound) << r.args << "\n" << run.out;
            EXPECT_NE(run.out.find(r.says), std::string::npos) << r.args << ": " << r.says << "\n" << run.out;
        }
    }
    std::unique_ptr<ChildProcess> stopped_;
};

// What a stopped process was doing: the step it stopped at and the command that got it
// there, for each lock a command may meet.
enum class Holder { kModelFileGate, kStoreCommit, kPrinterDataLock, kPrinterDataKept, kSheetSave, kRecordWriter };
inline void Hold(Holder holder) {
    switch (holder) {
        case Holder::kModelFileGate: {  // an open of the model data file
            HANDLE file = CreateFileW(kModelFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
            break;
        }
        case Holder::kStoreCommit: {  // a store transaction, before its commit
            HANDLE printer = AdminHandle();
            DWORD value = 1;
            if (printer)
                (void)SetPrinterDataW(printer, const_cast<LPWSTR>(u"KelvStopped"), REG_DWORD,
                                      reinterpret_cast<BYTE*>(&value), sizeof value);
            break;
        }
        case Holder::kPrinterDataLock:    // a save that took the lock and kept nothing yet
        case Holder::kPrinterDataKept: {  // a save that kept the record as it was, then stopped
            HANDLE printer = AdminHandle();
            std::vector<BYTE> record(kelv::settings::kPrinterDataBytes);
            DWORD length = static_cast<DWORD>(record.size());
            if (printer && kelv::settings::ReadStoredPrinterValue(printer, kelv::settings::kStoredPrinterData,
                                                                  record.data(), &length))
                (void)kelv::settings::WriteStoredPrinterValue(printer, record.data(), length,
                                                              kelv::settings::kStoredPrinterData);
            break;
        }
        case Holder::kRecordWriter: {  // a writer of the record that took the lock every writer takes
            kelv::settings::PrinterDataLock lock;
            break;
        }
        case Holder::kSheetSave: {  // a sheet's save that took the sheets' lock
            (void)CreateDirectoryW(u"C:\\Windows\\System32\\spool\\PRINTERS", nullptr);
            HANDLE file = CreateFileW(kSheetLockFile, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            OVERLAPPED at{};
            if (file != INVALID_HANDLE_VALUE && LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at))
                kelv::testhooks::ReachStep("sheet.locked");
            break;
        }
    }
}
inline const char* StepOf(Holder holder) {
    switch (holder) {
        case Holder::kModelFileGate:
            return "share.gate";
        case Holder::kStoreCommit:
            return "store.commit";
        case Holder::kSheetSave:
            return "sheet.locked";
        case Holder::kRecordWriter:
            return "printer-data.locked";
        case Holder::kPrinterDataKept:
            return "chunk.recovery-written";
        default:
            return "chunk.locked";
    }
}

}  // namespace kelv::tool
