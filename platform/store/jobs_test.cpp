// Contract tests of RAW jobs: the bytes reach the output file, pages are counted,
// aborting removes the output, and calls out of order answer the spooler's codes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "testing/root_fixture.h"
#include "win/windows.h"

namespace {

using kelv::testing::RootTest;

class JobsTest : public RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        DRIVER_INFO_3W driver{};
        driver.pName = const_cast<LPWSTR>(u"Job Driver");
        driver.pDriverPath = const_cast<LPWSTR>(u"drv.so");
        driver.pDataFile = const_cast<LPWSTR>(u"m.DDD");
        driver.pConfigFile = const_cast<LPWSTR>(u"ui.so");
        ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&driver)));
        PRINTER_INFO_2W info{};
        info.pPrinterName = const_cast<LPWSTR>(u"Job Printer");
        info.pDriverName = driver.pName;
        info.pPortName = const_cast<LPWSTR>(u"FILE:");
        HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
        ASSERT_NE(added, nullptr);
        ClosePrinter(added);
        ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Job Printer"), &printer_, nullptr));
    }
    void TearDown() override {
        ClosePrinter(printer_);
        RootTest::TearDown();
    }
    DWORD Start(const char16_t* output, const char16_t* datatype = nullptr) {
        DOC_INFO_1W doc{const_cast<LPWSTR>(u"Doc"), const_cast<LPWSTR>(output), const_cast<LPWSTR>(datatype)};
        return StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
    }
    BOOL Write(const std::string& bytes) {
        DWORD written = 0;
        BOOL ok = WritePrinter(printer_, const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()),
                               &written);
        EXPECT_EQ(written, ok ? bytes.size() : 0u);
        return ok;
    }
    JOB_INFO_1W Job(DWORD id, std::vector<uint8_t>* storage) {
        DWORD needed = 0;
        EXPECT_FALSE(GetJobW(printer_, id, 1, nullptr, 0, &needed));
        storage->assign(needed, 0);
        EXPECT_TRUE(GetJobW(printer_, id, 1, storage->data(), needed, &needed));
        return *reinterpret_cast<JOB_INFO_1W*>(storage->data());
    }
    bool Exists(const std::string& relative) {
        struct stat st;
        return stat((root() + "/" + relative).c_str(), &st) == 0;
    }
    HANDLE printer_ = nullptr;
};

TEST_F(JobsTest, BytesReachTheOutputFileAndPagesAreCounted) {
    WriteHostFile("c/out/.keep", "");
    DWORD id = Start(u"C:\\out\\job.prn", u"raw");
    ASSERT_NE(id, 0u);
    std::vector<uint8_t> storage;
    EXPECT_EQ(Job(id, &storage).Status, static_cast<DWORD>(JOB_STATUS_SPOOLING));
    for (const char* page : {"page one;", "page two;"}) {
        ASSERT_TRUE(StartPagePrinter(printer_));
        ASSERT_TRUE(Write(page));
        ASSERT_TRUE(EndPagePrinter(printer_));
    }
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
        EXPECT_EQ(std::u16string(Job(id, &storage).pUserName), c.owner);
    }
    CloseHandle(token);
    kelv::testhooks::ClearPlantedProcesses();
}

TEST_F(JobsTest, WithoutAnOutputFileTheJobGoesToTheSpoolFolder) {
    DWORD first = Start(nullptr);
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(Write("abc"));
    ASSERT_TRUE(EndDocPrinter(printer_));
    DWORD second = Start(nullptr);
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, first);
    ASSERT_TRUE(EndDocPrinter(printer_));
    EXPECT_EQ(ReadHostFile("c/Windows/System32/spool/PRINTERS/" + std::to_string(first) + ".prn"), "abc");
}

TEST_F(JobsTest, AbortRemovesTheJobAndItsOutput) {
    WriteHostFile("c/out/.keep", "");
    DWORD id = Start(u"C:\\out\\aborted.prn");
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(Write("partial"));
    ASSERT_TRUE(AbortPrinter(printer_));
    EXPECT_FALSE(Exists("c/out/aborted.prn"));
    DWORD needed = 0;
    EXPECT_FALSE(GetJobW(printer_, id, 1, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(AbortPrinter(printer_));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SPL_NO_STARTDOC));
}

TEST_F(JobsTest, CallsOutOfOrderAnswerTheSpoolerCodes) {
    struct Row {
        const char* what;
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
    EXPECT_EQ(Start(nullptr, u"EMF"), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATATYPE));
    DOC_INFO_1W doc{};
    EXPECT_EQ(StartDocPrinterW(printer_, 2, reinterpret_cast<LPBYTE>(&doc)), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
    ASSERT_NE(Start(nullptr), 0u);
    EXPECT_EQ(Start(nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_STATE));
    ASSERT_TRUE(EndDocPrinter(printer_));
    HANDLE server = nullptr;
    ASSERT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
    DOC_INFO_1W server_doc{};
    EXPECT_EQ(StartDocPrinterW(server, 1, reinterpret_cast<LPBYTE>(&server_doc)), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    ClosePrinter(server);
}

TEST_F(JobsTest, OutputFilesOutsideTheRootAreRefused) {
    for (const char16_t* path :
         {u"C:\\..\\..\\escape.prn", u"/tmp/escape.prn", u"\\\\server\\share\\x.prn"}) {
        SCOPED_TRACE(kelv::testing::U8(path));
        EXPECT_EQ(Start(path), 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    DWORD needed = 0;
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
    for (Row row : {Row{kelv::testhooks::WriteFault::kFailingWrites, ERROR_WRITE_FAULT},
                    Row{kelv::testhooks::WriteFault::kDiskFull, ERROR_DISK_FULL}}) {
        kelv::testhooks::SetWriteFault(row.fault);
        EXPECT_FALSE(Write("lost;"));
        EXPECT_EQ(GetLastError(), row.error);
    }
    kelv::testhooks::SetWriteFault(kelv::testhooks::WriteFault::kNone);
    ASSERT_TRUE(Write("two;"));
    ASSERT_TRUE(EndDocPrinter(printer_));
    EXPECT_EQ(ReadHostFile("c/out/faults.prn"), "one;two;");
}

}  // namespace
