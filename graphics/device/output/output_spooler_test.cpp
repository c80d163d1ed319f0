// The output stream over the stand-in's spooler and files: RAW jobs in pieces, a
// failed write that cancels the job, our own RAW jobs, and file copies of a job.
#include <sys/stat.h>

#include <vector>

#include "device/korva/korva_encoder.h"
#include "device/output/driver_io.h"
#include "device/output/output_stream.h"
#include "device/output/spool_file.h"
#include "platform/testhooks.h"
#include "testing/root_fixture.h"
#include "win/windows.h"

namespace kelv::device {
namespace {

// Runs the output stream against a printer and files kept under the fixture's root, then compares
// the bytes that arrived on the host side. SetUp registers a driver and a printer and creates an
// unattached stream; StartJob begins a document on the printer and attaches the stream to it.
// Tests that start such a job end it themselves with EndDocPrinter when they want its output.
// Write faults and message box answers are scripted through process-wide hooks, so they have to be
// reset.
class SpoolerOutputTest : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        DRIVER_INFO_3W driver{};
        driver.pName = const_cast<LPWSTR>(u"Korva Driver");
        driver.pDriverPath = const_cast<LPWSTR>(u"kelvgr.so");
        driver.pDataFile = const_cast<LPWSTR>(u"m.DDD");
        driver.pConfigFile = const_cast<LPWSTR>(u"kelvui.so");
        ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&driver)));
        PRINTER_INFO_2W info{};
        info.pPrinterName = const_cast<LPWSTR>(u"Korva Printer");
        info.pDriverName = driver.pName;
        info.pPortName = const_cast<LPWSTR>(u"FILE:");
        HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
        ASSERT_NE(added, nullptr);
        ClosePrinter(added);
        ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Korva Printer"), &printer_, nullptr));
        // Puts a file into c/out, the host side of the C:\out folder that the tests write to.
        WriteHostFile("c/out/.keep", "");
        stream_ = CreateOutputStream(nullptr);
        ASSERT_NE(stream_, nullptr);
    }
    void TearDown() override {
        // The stream goes before the printer handle, because destroying it may still flush
        // buffered bytes into the job on that handle.
        DestroyOutputStream(stream_);
        ClosePrinter(printer_);
        // Unused answers and untaken boxes would meet the next test of this process.
        kelv::testhooks::ScriptMessageBoxAnswers({});
        (void)kelv::testhooks::TakeMessageBoxes();
        RootTest::TearDown();
    }
    // Starts the document's job into C:\out\<name>.
    void StartJob(const char16_t* output) {
        // The output name sends the job's bytes to a file that the test can read back.
        DOC_INFO_1W doc{const_cast<LPWSTR>(u"Doc"), const_cast<LPWSTR>(output), const_cast<LPWSTR>(u"RAW")};
        ASSERT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
        ASSERT_EQ(OpenOnSpoolerJob(stream_, printer_), 0);
    }
    bool HostExists(const std::string& relative) {
        struct stat st;
        return stat((root() + "/" + relative).c_str(), &st) == 0;
    }

    HANDLE printer_ = nullptr;
    OutputStream* stream_ = nullptr;
};

// The bytes run 5, 18, 31 and so on, and repeat after 256. As 1,000,000 is not a multiple of 256,
// a lost or swapped piece of that size would show in the comparison.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 13 + 5);
    return s;
}

TEST_F(SpoolerOutputTest, LargeWritesReachTheJobWhole) {
    StartJob(u"C:\\out\\job.prn");
    const std::string data = Pattern(3000000);
    // Seven bytes stay in the 2048-byte buffer. The large write does not fit behind them, so the
    // header must be flushed first to keep the order.
    ASSERT_EQ(WriteOutput(stream_, 7, "header;"), 7);
    ASSERT_EQ(WriteOutput(stream_, 3000000, data.data()), 3000000);
    ASSERT_EQ(CloseOutputStream(stream_), 0);
    // CloseOutputStream only lets go of the borrowed job; ending the document is left to the test.
    ASSERT_TRUE(EndDocPrinter(printer_));
    EXPECT_EQ(ReadHostFile("c/out/job.prn"), "header;" + data);
}

TEST_F(SpoolerOutputTest, AFailedSpoolerWriteCancelsTheJobAndStaysFailed) {
    StartJob(u"C:\\out\\broken.prn");
    const std::string data = Pattern(5000);
    // With 5000 bytes the buffer is bypassed, so the spooler's result is known within the call
    // itself.
    ASSERT_EQ(WriteOutput(stream_, 5000, data.data()), 5000);
    kelv::testhooks::SetWriteFault(kelv::testhooks::WriteFault::kFailingWrites);
    EXPECT_EQ(WriteOutput(stream_, 5000, data.data()), kStreamFailed);
    // The fault is removed before the next write, so that only the stream's own failure flag can
    // refuse it.
    kelv::testhooks::SetWriteFault(kelv::testhooks::WriteFault::kNone);
    EXPECT_EQ(WriteOutput(stream_, 5000, data.data()), kStreamFailed);  // sticky: nothing more is written
    EXPECT_EQ(EmitEndJob(stream_), -1);
    EXPECT_EQ(CloseOutputStream(stream_), kStreamFailed);
    EXPECT_FALSE(HostExists("c/out/broken.prn"));  // the cancelled job left no output
}

TEST_F(SpoolerOutputTest, OwnRawJobsAreOpenedWrittenAndClosed) {
    ASSERT_EQ(OpenOwnRawJob(stream_, printer_, u"Fax recipient 2"), 0);
    EXPECT_EQ(HasOutputJob(stream_), 1);
    // These five bytes are still in the buffer, and it is CloseOwnRawJob that flushes them into
    // the job.
    ASSERT_EQ(WriteOutput(stream_, 5, "fax;2"), 5);
    ASSERT_EQ(CloseOwnRawJob(stream_), 0);
    EXPECT_EQ(HasOutputJob(stream_), 0);
    EXPECT_EQ(GetOutputMode(stream_), kModeClosed);
    // Without a printer no job is opened, and the stream stays closed.
    EXPECT_EQ(OpenOwnRawJob(stream_, nullptr, u"none"), kStreamFailed);
    EXPECT_EQ(GetOutputMode(stream_), kModeClosed);
}

TEST_F(SpoolerOutputTest, CopyFileReceivesWhatTheJobReceives) {
    StartJob(u"C:\\out\\main.prn");
    ASSERT_EQ(WriteOutput(stream_, 4, "pre;"), 4);
    // "pre;" is still buffered here. StartCopyFile flushes it to the job before adding the file,
    // which is why the copy below lacks it.
    ASSERT_EQ(StartCopyFile(stream_, u"C:\\out\\copy.prn"), 0);
    EXPECT_EQ(GetOutputMode(stream_), kModeSpoolerAndFile);
    ASSERT_EQ(WriteOutput(stream_, 5, "both;"), 5);
    // Flushes "both;" to the job and the copy, then returns to the spooler alone, so "post;"
    // reaches only the job.
    ASSERT_EQ(EndCopyFile(stream_), 0);
    ASSERT_EQ(WriteOutput(stream_, 5, "post;"), 5);
    ASSERT_EQ(CloseOutputStream(stream_), 0);
    ASSERT_TRUE(EndDocPrinter(printer_));
    EXPECT_EQ(ReadHostFile("c/out/main.prn"), "pre;both;post;");
    EXPECT_EQ(ReadHostFile("c/out/copy.prn"), "both;");
}

TEST_F(SpoolerOutputTest, CopyFileOnlyFromSpoolerMode) {
    StartJob(u"C:\\out\\job.prn");
    // The buffer is empty, so the mode changes without a delivery, although no page store is
    // attached.
    ASSERT_EQ(SetOutputMode(stream_, kModePageStore), 0);
    EXPECT_EQ(StartCopyFile(stream_, u"C:\\out\\copy.prn"), kStreamFailed);
    EXPECT_EQ(GetOutputMode(stream_), kModePageStore);
    ASSERT_EQ(SetOutputMode(stream_, kModeSpooler), 0);
    // The path fails to open before the stream is touched, so the mode stays as it was.
    EXPECT_EQ(StartCopyFile(stream_, u"C:\\no\\such\\folder\\copy.prn"), kStreamFailed);
    EXPECT_EQ(GetOutputMode(stream_), kModeSpooler);
}

TEST_F(SpoolerOutputTest, OutputFileAttachAndDetach) {
    WriteHostFile("c/out/file.prn", "old;");
    uint32_t before = 0;
    // With `create` at 0 the existing file is kept: its 4 bytes are reported and the new ones
    // follow them.
    ASSERT_EQ(AttachOutputFile(stream_, u"C:\\out\\file.prn", &before, 0, kModeFile), 0);
    EXPECT_EQ(before, 4u);
    ASSERT_EQ(WriteOutput(stream_, 4, "new;"), 4);
    // No job is attached, yet the return to spooler mode succeeds, because closing the file has
    // left nothing to flush.
    ASSERT_EQ(DetachOutputFile(stream_, kModeSpooler), 0);
    EXPECT_EQ(ReadHostFile("c/out/file.prn"), "old;new;");
    uint32_t size = 0;
    EXPECT_EQ(OpenOutputFile(stream_, u"C:\\no\\such\\folder\\x.prn", &size, 1), kStreamFailed);
}

// A write that stays short shows the retry box once per attempt: OK writes the rest
// again, Cancel (or a box that could not be shown, 0) gives up.
TEST_F(SpoolerOutputTest, FileWriteFailureAsksAndCancelStops) {
    // The number of boxes equals the number of short attempts: two OKs and a Cancel make three.
    struct Row {
        std::vector<int> answers;
        size_t boxes;
    } rows[] = {
        {{IDCANCEL}, 1},
        {{IDOK, IDOK, IDCANCEL}, 3},
        {{0}, 1},
    };
    const std::string data = Pattern(4000);
    for (const Row& r : rows) {
        // A failed write stays failed: each row has a stream of its own.
        DestroyOutputStream(stream_);
        stream_ = CreateOutputStream(nullptr);
        ASSERT_NE(stream_, nullptr);
        // The 4000 bytes below exceed the buffer, so the file write and its boxes happen inside
        // WriteOutput.
        ASSERT_EQ(AttachOutputFile(stream_, u"C:\\out\\f.prn", nullptr, 1, kModeFile), 0);
        kelv::testhooks::ScriptMessageBoxAnswers(r.answers);
        kelv::testhooks::SetWriteFault(kelv::testhooks::WriteFault::kDiskFull);
        EXPECT_EQ(WriteOutput(stream_, 4000, data.data()), kStreamFailed);
        kelv::testhooks::SetWriteFault(kelv::testhooks::WriteFault::kNone);
        const auto boxes = kelv::testhooks::TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), r.boxes) << r.answers.size() << " answers";
        for (const auto& box : boxes) {
            EXPECT_EQ(box.type, static_cast<UINT>(MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND));
            EXPECT_EQ(box.owner, nullptr);  // no active window
        }
        // Ten bytes would fit the buffer and the fault is gone, so this refusal comes from the
        // failure flag alone.
        EXPECT_EQ(WriteOutput(stream_, 10, data.data()), kStreamFailed);  // and stays failed
    }
}

TEST_F(SpoolerOutputTest, TempFilesAreMadeInTheUsersTempFolderOnly) {
    char16_t folder[kTempPathChars + 1] = {};
    ASSERT_TRUE(GetDriverTempFolder(folder, kTempPathChars + 1));
    char16_t name[kTempPathChars + 1] = {};
    ASSERT_TRUE(MakeDriverTempFileName(name));
    const std::u16string made(name);
    EXPECT_TRUE(IsOwnTempFile(made, folder, u"QZP")) << kelv::testing::U8(made);
    // The name must belong to a file that exists already, not merely be free to use.
    EXPECT_NE(GetFileAttributesW(reinterpret_cast<LPCWSTR>(name)), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace kelv::device
