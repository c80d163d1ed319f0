// Contract tests of RAW jobs: the bytes reach the output file, pages are counted,
// aborting removes the output, and calls out of order answer the spooler's codes.
// Processes of their own show what another process sees of a job being written, one
// killed midway, and one whose file meets the host's file size limit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "testing/child_process.h"
#include "testing/root_fixture.h"
#include "win/windows.h"

namespace {

using kelv::testing::ChildProcess;
using kelv::testing::RootTest;

constexpr DWORD kPrinterHasJobsQueued = 3009;  // the spooler's ERROR_PRINTER_HAS_JOBS_QUEUED

// Bytes numbered by their place in the job: a piece missing, doubled or out of order
// shows in the file.
std::string Numbered(size_t from, size_t count) {
    // The value depends on the absolute position, so Numbered(0, 300) followed by Numbered(300,
    // 2048) equals Numbered(0, 2348). Position 36 holds 36 * 7 % 251 = 1. The pattern repeats
    // after 251 bytes, so the tests compare sizes or whole contents as well.
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((from + i) * 7 % 251);
    return bytes;
}

// Sets up one driver, one printer and an open handle to it for each test. The helpers work on the
// job of printer_, and a handle carries one job at a time, so a test has to end or abort a job
// before it starts the next.
class JobsTest : public RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        DRIVER_INFO_3W driver{};
        driver.pName = const_cast<LPWSTR>(u"Job Driver");
        driver.pDriverPath = const_cast<LPWSTR>(u"drv.so");
        driver.pDataFile = const_cast<LPWSTR>(u"m.DDD");
        driver.pConfigFile = const_cast<LPWSTR>(u"ui.so");
        // The driver has to be installed before the printer, which refers to it by name through
        // pDriverName. The level passed with each call must match the structure behind the
        // pointer: 3 for DRIVER_INFO_3W, 2 for PRINTER_INFO_2W.
        ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&driver)));
        PRINTER_INFO_2W info{};
        info.pPrinterName = const_cast<LPWSTR>(u"Job Printer");
        info.pDriverName = driver.pName;
        info.pPortName = const_cast<LPWSTR>(u"FILE:");
        info.Attributes = PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS;  // the cases read jobs after their end
        HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
        ASSERT_NE(added, nullptr);
        ClosePrinter(added);
        // Opened without PRINTER_DEFAULTSW, so the jobs run on the access a plain open gives. A
        // test that removes the printer opens a second handle asking for PRINTER_ALL_ACCESS.
        ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Job Printer"), &printer_, nullptr));
    }
    void TearDown() override {
        // googletest runs TearDown also after a SetUp that failed, when printer_ may still be
        // null, and the result is not checked here. The handle is closed while the root it belongs
        // to is still set up.
        ClosePrinter(printer_);
        RootTest::TearDown();
    }
    // Returns the job's id, or 0 with the reason in GetLastError. A null output leaves the choice
    // of the file to the spooler.
    DWORD Start(const char16_t* output, const char16_t* datatype = nullptr) {
        DOC_INFO_1W doc{const_cast<LPWSTR>(u"Doc"), const_cast<LPWSTR>(output), const_cast<LPWSTR>(datatype)};
        return StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
    }
    BOOL Write(const std::string& bytes) {
        DWORD written = 0;
        BOOL ok = WritePrinter(printer_, const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()),
                               &written);
        // A write is all or nothing: the count is the full size on success and 0 on failure.
        // EXPECT is needed because ASSERT only works in functions returning void. Callers read
        // GetLastError after this helper, so nothing that changes it may be added behind
        // WritePrinter.
        EXPECT_EQ(written, ok ? bytes.size() : 0u);
        return ok;
    }
    JOB_INFO_1W Job(DWORD id, std::vector<uint8_t>* storage) {
        DWORD needed = 0;
        // The size query has to fail and still report the bytes needed; the second call then fills
        // a buffer of exactly that size.
        EXPECT_FALSE(GetJobW(printer_, id, 1, nullptr, 0, &needed));
        storage->assign(needed, 0);
        EXPECT_TRUE(GetJobW(printer_, id, 1, storage->data(), needed, &needed));
        // Only the structure is copied. Its string pointers lead into *storage, so the strings
        // last until the vector is destroyed or passed to another Job call.
        return *reinterpret_cast<JOB_INFO_1W*>(storage->data());
    }
    bool Exists(const std::string& relative) {
        struct stat st;
        // Any failure of stat counts as absent, a missing parent folder included.
        return stat((root() + "/" + relative).c_str(), &st) == 0;
    }
    HANDLE printer_ = nullptr;
};

TEST_F(JobsTest, BytesReachTheOutputFileAndPagesAreCounted) {
    // Puts the folder C:\out in place before a job names a file in it; the host sees it as c/out
    // under the root.
    WriteHostFile("c/out/.keep", "");
    // The datatype is given in lower case and read back as "RAW" below: it is matched without
    // regard to case and reported in the spooler's own spelling.
    DWORD id = Start(u"C:\\out\\job.prn", u"raw");
    ASSERT_NE(id, 0u);
    std::vector<uint8_t> storage;
    EXPECT_EQ(Job(id, &storage).Status, static_cast<DWORD>(JOB_STATUS_SPOOLING));
    for (const char* page : {"page one;", "page two;"}) {
        ASSERT_TRUE(StartPagePrinter(printer_));
        ASSERT_TRUE(Write(page));
        ASSERT_TRUE(EndPagePrinter(printer_));
    }
    // Written outside any page, so it reaches the file without raising the page count. The
    // explicit length keeps the leading NUL, at which a plain literal would end. The file then
    // holds 9 + 9 + 5 = 23 bytes.
    ASSERT_TRUE(Write(std::string("\0tail", 5)));
    EXPECT_EQ(Job(id, &storage).TotalPages, 2u);
    ASSERT_TRUE(EndDocPrinter(printer_));
    EXPECT_EQ(ReadHostFile("c/out/job.prn"), std::string("page one;page two;\0tail", 23));
    JOB_INFO_1W job = Job(id, &storage);
    EXPECT_EQ(job.JobId, id);
    EXPECT_EQ(job.Status, static_cast<DWORD>(JOB_STATUS_PRINTED));
    EXPECT_EQ(job.TotalPages, 2u);
    EXPECT_EQ(std::u16string(job.pDocument), u"Doc");
    EXPECT_EQ(std::u16string(job.pPrinterName), u"Job Printer");
    EXPECT_EQ(std::u16string(job.pDatatype), u"RAW");
}

// A service printing for the user it impersonates submits the job as that user.
TEST_F(JobsTest, TheJobBelongsToTheThreadsUserAlsoWhileImpersonating) {
    kelv::testhooks::SetUserName(u"service");
    kelv::testhooks::PlantProcess(u"explorer.exe", u"alice");
    DWORD ids[256];
    DWORD bytes = 0;
    ASSERT_TRUE(EnumProcesses(ids, sizeof ids, &bytes));
    HANDLE token = nullptr;
    // Looks for the planted process by its module name, as a program would that wants the desktop
    // user's token, and stops at the first token found. Each process handle is closed in its own
    // round; the token stays usable without it.
    for (DWORD i = 0; i < bytes / sizeof(DWORD) && token == nullptr; ++i) {
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[i]);
        HMODULE module = nullptr;
        DWORD got = 0;
        WCHAR name[260] = {};
        if (process && EnumProcessModules(process, &module, sizeof module, &got) &&
            GetModuleBaseNameW(process, module, name, 260) > 0 && std::u16string(name) == u"explorer.exe") {
            EXPECT_TRUE(OpenProcessToken(process, TOKEN_ALL_ACCESS, &token));
        }
        if (process) CloseHandle(process);
    }
    ASSERT_NE(token, nullptr);
    const struct {
        bool impersonate;
        // The third row repeats the first to show that the user's name does not stick to the
        // handle or the thread once impersonation has ended.
        const char16_t* owner;
    } cases[] = {{false, u"service"}, {true, u"alice"}, {false, u"service"}};
    for (const auto& c : cases) {
        if (c.impersonate) {
            ASSERT_TRUE(ImpersonateLoggedOnUser(token));
        }
        const DWORD id = Start(nullptr);
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(EndDocPrinter(printer_));
        if (c.impersonate) {
            ASSERT_TRUE(RevertToSelf());
        }
        std::vector<uint8_t> storage;
        // Read after RevertToSelf, so the name is the one recorded with the job and not that of
        // whoever asks.
        EXPECT_EQ(std::u16string(Job(id, &storage).pUserName), c.owner);
    }
    CloseHandle(token);
    // Planted processes are state of the hooks, not of this fixture, and would otherwise still be
    // listed for a later test.
    kelv::testhooks::ClearPlantedProcesses();
}

TEST_F(JobsTest, WithoutAnOutputFileTheJobGoesToTheSpoolFolder) {
    DWORD first = Start(nullptr);
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(Write("abc"));
    ASSERT_TRUE(EndDocPrinter(printer_));
    // The second job writes nothing. The spool file is named after the id, so if the finished
    // job's id were used again, the "abc" read back at the end would have been replaced.
    DWORD second = Start(nullptr);
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, first);
    ASSERT_TRUE(EndDocPrinter(printer_));
    EXPECT_EQ(ReadHostFile("c/Windows/System32/spool/PRINTERS/" + std::to_string(first) + ".prn"), "abc");
}

// The spool folder is looked at at each job: one removed since the last job (a clean-up,
// another process) is made again, with the folders missing on the way to it.
TEST_F(JobsTest, ASpoolFolderRemovedBetweenJobsIsMadeAgain) {
    // The first row leaves one folder to make, the second three: System32, spool and PRINTERS.
    for (const char* removed : {"c/Windows/System32/spool/PRINTERS", "c/Windows/System32"}) {
        SCOPED_TRACE(removed);
        // This job makes sure the folder was already used by this process, so a result remembered
        // from then would make the next Start fail.
        DWORD before = Start(nullptr);
        ASSERT_NE(before, 0u);
        ASSERT_TRUE(EndDocPrinter(printer_));
        std::filesystem::remove_all(root() + "/" + removed);
        DWORD id = Start(nullptr);
        ASSERT_NE(id, 0u) << GetLastError();
        ASSERT_TRUE(Write("abc"));
        ASSERT_TRUE(EndDocPrinter(printer_));
        EXPECT_EQ(ReadHostFile("c/Windows/System32/spool/PRINTERS/" + std::to_string(id) + ".prn"), "abc");
    }
}

TEST_F(JobsTest, AbortRemovesTheJobAndItsOutput) {
    WriteHostFile("c/out/.keep", "");
    DWORD id = Start(u"C:\\out\\aborted.prn");
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(Write("partial"));
    ASSERT_TRUE(AbortPrinter(printer_));
    EXPECT_FALSE(Exists("c/out/aborted.prn"));
    DWORD needed = 0;
    // This size query fails for an existing job too, as in the Job helper, so the error code is
    // what shows that the id is unknown. The job is gone although the printer keeps its printed
    // jobs.
    EXPECT_FALSE(GetJobW(printer_, id, 1, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(AbortPrinter(printer_));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SPL_NO_STARTDOC));
}

TEST_F(JobsTest, CallsOutOfOrderAnswerTheSpoolerCodes) {
    struct Row {
        const char* what;
        // The lambdas capture nothing, which lets them convert to this plain function pointer; the
        // handle has to come in as the argument.
        BOOL (*call)(HANDLE);
    };
    const Row without_job[] = {
        {"StartPagePrinter", [](HANDLE h) { return StartPagePrinter(h); }},
        {"EndPagePrinter", [](HANDLE h) { return EndPagePrinter(h); }},
        {"EndDocPrinter", [](HANDLE h) { return EndDocPrinter(h); }},
        {"AbortPrinter", [](HANDLE h) { return AbortPrinter(h); }},
        {"WritePrinter",
         [](HANDLE h) {
             DWORD written = 0;
             char byte = 0;
             return WritePrinter(h, &byte, 1, &written);
         }},
    };
    for (const Row& row : without_job) {
        SCOPED_TRACE(row.what);
        EXPECT_FALSE(row.call(printer_));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SPL_NO_STARTDOC));
    }
    // A refused start must leave the handle without a job, otherwise the valid Start further down
    // would fail as a second one.
    EXPECT_EQ(Start(nullptr, u"EMF"), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATATYPE));
    DOC_INFO_1W doc{};
    EXPECT_EQ(StartDocPrinterW(printer_, 2, reinterpret_cast<LPBYTE>(&doc)), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
    ASSERT_NE(Start(nullptr), 0u);
    // The refused second start leaves the first job open, which the EndDocPrinter after it
    // confirms by succeeding.
    EXPECT_EQ(Start(nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_STATE));
    ASSERT_TRUE(EndDocPrinter(printer_));
    HANDLE server = nullptr;
    // A null name opens the print server itself. The handle is valid but has no printer behind it,
    // so it cannot take a job.
    ASSERT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
    DOC_INFO_1W server_doc{};
    EXPECT_EQ(StartDocPrinterW(server, 1, reinterpret_cast<LPBYTE>(&server_doc)), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    ClosePrinter(server);
}

TEST_F(JobsTest, OutputFilesOutsideTheRootAreRefused) {
    // Three ways out of the root: climbing above the drive with "..", an absolute host path, and a
    // network share.
    for (const char16_t* path :
         {u"C:\\..\\..\\escape.prn", u"/tmp/escape.prn", u"\\\\server\\share\\x.prn"}) {
        SCOPED_TRACE(kelv::testing::U8(path));
        EXPECT_EQ(Start(path), 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    DWORD needed = 0;
    // A refused start must not leave a job record behind either, so id 1 is unknown.
    EXPECT_FALSE(GetJobW(printer_, 1, 1, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(JobsTest, WriteFaultsFailTheWriteAndTheJobGoesOn) {
    WriteHostFile("c/out/.keep", "");
    ASSERT_NE(Start(u"C:\\out\\faults.prn"), 0u);
    ASSERT_TRUE(Write("one;"));
    struct Row {
        kelv::testhooks::WriteFault fault;
        DWORD error;
    };
    // Each fault has its own error code, and the same job stays open through both failures.
    for (Row row : {Row{kelv::testhooks::WriteFault::kFailingWrites, ERROR_WRITE_FAULT},
                    Row{kelv::testhooks::WriteFault::kDiskFull, ERROR_DISK_FULL}}) {
        kelv::testhooks::SetWriteFault(row.fault);
        EXPECT_FALSE(Write("lost;"));
        EXPECT_EQ(GetLastError(), row.error);
    }
    kelv::testhooks::SetWriteFault(kelv::testhooks::WriteFault::kNone);
    ASSERT_TRUE(Write("two;"));
    ASSERT_TRUE(EndDocPrinter(printer_));
    // Neither refused "lost;" leaves a byte in the file, not even a part, and the later write
    // follows directly on the first.
    EXPECT_EQ(ReadHostFile("c/out/faults.prn"), "one;two;");
}

// A job written in pieces of every size, small ones gathered and large ones on their
// own: each ended page is in the file at once, the file never holds bytes that were not
// written before them, and the job's end (EndDocPrinter, or its handle closed with the
// job open) leaves every byte in order.
TEST_F(JobsTest, PiecesOfAnySizeReachTheFileInOrderAndEachEndedPageAtOnce) {
    WriteHostFile("c/out/.keep", "");
    // The pages hold 101, 81920, 65537, 70000, 1000006 and 69632 bytes. The third steps across
    // 65536 in single bytes, and the fifth puts a large piece between small ones, where gathered
    // bytes have to go out first to keep the order.
    const std::vector<std::vector<size_t>> pages = {
        {1, 100}, std::vector<size_t>(40, 2048), {65535, 1, 1}, {70000}, {3, 1000000, 3}, {2048, 65536, 2048}};
    // The second round uses the same path, so it also shows that a job replaces an older file:
    // leftovers of the first round's 1287206 bytes would break the size check on the first page of
    // 101.
    for (const bool close_handle : {false, true}) {
        SCOPED_TRACE(close_handle ? "ended by ClosePrinter" : "ended by EndDocPrinter");
        ASSERT_NE(Start(u"C:\\out\\pieces.prn"), 0u);
        std::string written;
        for (const std::vector<size_t>& page : pages) {
            ASSERT_TRUE(StartPagePrinter(printer_));
            for (size_t size : page) {
                const std::string piece = Numbered(written.size(), size);
                ASSERT_TRUE(Write(piece));
                written += piece;
            }
            const std::string before_end = ReadHostFile("c/out/pieces.prn");
            // Until the page ends the file may lag behind the writes, but what it holds has to be
            // an exact beginning of them.
            EXPECT_LE(before_end.size(), written.size());
            EXPECT_TRUE(written.compare(0, before_end.size(), before_end) == 0) << "not a beginning of the job";
            ASSERT_TRUE(EndPagePrinter(printer_));
            // Comparing inside EXPECT_TRUE keeps a failure from printing both strings, which grow
            // beyond a megabyte.
            EXPECT_TRUE(ReadHostFile("c/out/pieces.prn") == written) << "an ended page is not in the file";
        }
        // These bytes belong to no page, so no EndPagePrinter brings them out and the end of the
        // job has to.
        const std::string tail = Numbered(written.size(), 10);
        ASSERT_TRUE(Write(tail));
        written += tail;
        if (close_handle) {
            ClosePrinter(printer_);
            // Closing invalidated printer_; TearDown needs an open handle again.
            ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Job Printer"), &printer_, nullptr));
        } else {
            ASSERT_TRUE(EndDocPrinter(printer_));
        }
        const std::string file = ReadHostFile("c/out/pieces.prn");
        EXPECT_EQ(file.size(), written.size());
        EXPECT_TRUE(file == written) << "the job's bytes are not the written ones in order";
    }
}

// Another process sees a job that has begun as soon as its first bytes are written (the
// printer is not removed under it) and each page once it has ended; a writer killed
// midway leaves a beginning of its job and lets the printer go.
TEST_F(JobsTest, AnotherProcessSeesAJobBegunAndItsEndedPagesAndAKilledWriterLetsGo) {
    WriteHostFile("c/out/.keep", "");
    constexpr size_t kHeader = 300, kPiece = 2048, kPagePieces = 10;
    // Runs in the child with a handle of its own. Each return code from 1 to 6 names the step that
    // failed. Ready reports to the parent and then waits, so the parent can look at the file at a
    // known point.
    ChildProcess writer([&](ChildProcess& self) {
        HANDLE printer = nullptr;
        if (!OpenPrinterW(const_cast<LPWSTR>(u"Job Printer"), &printer, nullptr)) return 1;
        DOC_INFO_1W doc{const_cast<LPWSTR>(u"Doc"), const_cast<LPWSTR>(u"C:\\out\\killed.prn"), nullptr};
        if (StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc)) == 0) return 2;
        size_t at = 0;
        auto put = [&](size_t size) {
            std::string piece = Numbered(at, size);
            at += size;
            DWORD written = 0;
            return WritePrinter(printer, piece.data(), static_cast<DWORD>(size), &written) && written == size;
        };
        if (!put(kHeader)) return 3;
        self.Ready();
        for (int page = 0; page < 2; ++page) {
            if (!StartPagePrinter(printer)) return 4;
            for (size_t i = 0; i < kPagePieces; ++i)
                if (!put(kPiece)) return 5;
            // Only the first page is ended. The second stays open, and the parent may find all,
            // some or none of its bytes.
            if (page == 0 && !EndPagePrinter(printer)) return 6;
        }
        self.Ready();  // killed while it waits here, its second page open
        return 0;
    });
    ASSERT_TRUE(writer.WaitReady());
    // The 300 header bytes lie outside any page, yet the job's first write is in the file without
    // waiting for a page to end.
    EXPECT_TRUE(ReadHostFile("c/out/killed.prn") == Numbered(0, kHeader));
    HANDLE admin = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Job Printer"), &admin, &all));
    EXPECT_FALSE(DeletePrinter(admin));
    EXPECT_EQ(GetLastError(), kPrinterHasJobsQueued);
    writer.Go();
    ASSERT_TRUE(writer.WaitReady());
    // With the numbers above, ended is 300 + 20480 = 20780 and all_written is 41260; any length
    // between them is accepted as long as the content is a beginning of the job.
    const size_t ended = kHeader + kPiece * kPagePieces, all_written = ended + kPiece * kPagePieces;
    const std::string seen = ReadHostFile("c/out/killed.prn");
    EXPECT_GE(seen.size(), ended) << "the ended page is not in the file";
    EXPECT_LE(seen.size(), all_written);
    EXPECT_TRUE(seen == Numbered(0, seen.size()));
    writer.Kill();
    const std::string left = ReadHostFile("c/out/killed.prn");
    EXPECT_GE(left.size(), ended);
    EXPECT_TRUE(left == Numbered(0, left.size()));
    // The same handle was refused while the writer lived, so the dead process's unfinished job no
    // longer counts as queued.
    EXPECT_TRUE(DeletePrinter(admin)) << GetLastError();
    ClosePrinter(admin);
}

// A job whose file meets the host's file size limit (the signal that would end the
// process ignored): the call whose bytes cannot go fails, at the latest EndDocPrinter,
// and the job with its end missing is gone as an aborted one. The rows put the limit
// inside the job and within its last few bytes.
TEST_F(JobsTest, BytesTheFileCannotTakeFailTheirCallAtTheLatestEndDocAndLeaveNoJob) {
    WriteHostFile("c/out/.keep", "");
    constexpr size_t kPiece = 2048, kJob = 1100000;
    struct Row {
        // At 600000 the 293rd piece, ending at 600064, is the first that does not fit, so writes
        // fail. At 1099995 only the last piece, 224 bytes from 1099776 on, crosses the limit, and
        // the failure shows at EndDocPrinter alone.
        rlim_t limit;  // bytes the file may reach
        bool writes_fail;
    } rows[] = {{600000, true}, {kJob - 5, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.limit);
        enum : int { kWriteFailed = 1, kEndDocFailed = 2, kWriteFault = 4 };
        ChildProcess writer([&](ChildProcess&) {
            HANDLE printer = nullptr;
            if (!OpenPrinterW(const_cast<LPWSTR>(u"Job Printer"), &printer, nullptr)) return 64;
            DOC_INFO_1W doc{const_cast<LPWSTR>(u"Doc"), const_cast<LPWSTR>(u"C:\\out\\limited.prn"), nullptr};
            const DWORD id = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
            // The result has to fit an exit status: three flag bits with the id above them, at
            // most 7 * 8 + 7 = 63. Job 1 with all flags gives 15. The setup failures 64 to 66 have
            // low bits 0 to 2, which match neither expected value, 7 or 6.
            if (id == 0 || id >= 8) return 65;
            // By default SIGXFSZ ends the process; ignored, the write beyond the limit returns an
            // error instead. The limit is set in the child after the job has started and does not
            // touch the parent.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit files{row.limit, row.limit};
            if (setrlimit(RLIMIT_FSIZE, &files) != 0) return 66;
            int result = 0;
            DWORD error = 0;
            for (size_t at = 0; at < kJob; at += kPiece) {
                std::string piece = Numbered(at, std::min(kPiece, kJob - at));
                DWORD written = 0;
                if (!WritePrinter(printer, piece.data(), static_cast<DWORD>(piece.size()), &written)) {
                    result |= kWriteFailed;
                    // The loop goes on after a failure, and error keeps the latest code. A failing
                    // EndDocPrinter overwrites it, so kWriteFault then speaks of that call.
                    error = GetLastError();
                }
            }
            if (!EndDocPrinter(printer)) {
                result |= kEndDocFailed;
                error = GetLastError();
            }
            if (error == ERROR_WRITE_FAULT) result |= kWriteFault;
            return result | static_cast<int>(id << 3);
        });
        const int status = writer.Wait();
        ASSERT_GE(status, 8) << status;
        EXPECT_EQ(status & 7, (row.writes_fail ? kWriteFailed : 0) | kEndDocFailed | kWriteFault);
        EXPECT_FALSE(Exists("c/out/limited.prn"));
        DWORD needed = 0;
        // Asked from the parent after the child has ended, so the job is gone for other processes
        // too, not just for its writer.
        EXPECT_FALSE(GetJobW(printer_, static_cast<DWORD>(status >> 3), 1, nullptr, 0, &needed)) << "the job stays";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

}  // namespace
