// Spool files, the temp-file registry and the page store over the stand-in's files and
// registry: pages written and read back record by record, files cut short, disk-full
// retries and the clean-up of files left behind.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "device/korva/korva_encoder.h"
#include "device/output/driver_io.h"
#include "device/output/output_stream.h"
#include "device/output/output_stream_internal.h"
#include "device/output/spool_file.h"
#include "platform/testhooks.h"
#include "testing/root_fixture.h"
#include "win/windows.h"

namespace kelv::device {
namespace {

constexpr char16_t kBase[] = u"Software\\Kelv Korva\\";

class PageStoreTest : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        ASSERT_EQ(SetTempFileRegistryBase(kBase), 0);
        stream_ = CreateOutputStream(nullptr);
        ASSERT_NE(stream_, nullptr);
        ASSERT_EQ(OpenOnMemorySink(stream_, &sink_), 0);
    }
    void TearDown() override {
        DestroyOutputStream(stream_);
        // Boxes a retrying writer showed after the test took its own, and unused
        // answers, would meet the next test of this process.
        kelv::testhooks::ScriptMessageBoxAnswers({});
        (void)kelv::testhooks::TakeMessageBoxes();
        RootTest::TearDown();
    }
    bool Registered(const std::u16string& path) {
        std::u16string sub = path;
        PathToKeyName(sub.data());
        HKEY h = nullptr;
        const std::u16string full = std::u16string(kBase) + u"TempFile\\" + sub;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(full.c_str()), 0, KEY_READ, &h) !=
            ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(h);
        return true;
    }
    static bool Exists(const std::u16string& path) {
        return GetFileAttributesW(reinterpret_cast<LPCWSTR>(path.c_str())) != INVALID_FILE_ATTRIBUTES;
    }
    // The host path of a path on drive C.
    std::string Host(const std::u16string& path) const {
        EXPECT_EQ(path.rfind(u"C:\\", 0), 0u) << kelv::testing::U8(path);
        std::string host = root() + "/c/" + kelv::testing::U8(path.substr(3));
        for (char& c : host)
            if (c == '\\') c = '/';
        return host;
    }
    std::string TempFolder() const {
        char16_t folder[kTempPathChars + 1] = {};
        EXPECT_TRUE(GetDriverTempFolder(folder, kTempPathChars + 1));
        std::string host = Host(folder);
        host.pop_back();  // the ending backslash
        return host;
    }
    // What the user's temp folder holds, by host path.
    std::vector<std::string> TempFiles() const {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(TempFolder()))
            files.push_back(entry.path().string());
        return files;
    }

    MemorySink sink_;
    OutputStream* stream_ = nullptr;
};

// What reading one stored page gives: raw runs as "raw:<bytes>", records as "rec<type>:<length>".
std::vector<std::string> ReadPage(OutputStream* s, uint16_t page) {
    std::vector<std::string> out;
    if (OpenStoredPage(s, page) != 0) return {"cannot open"};
    for (int guard = 0; guard < 100; ++guard) {
        char buffer[64];
        std::string raw;
        int64_t n;
        while ((n = ReadStoredBytes(s, sizeof buffer, buffer)) > 0)
            raw.append(buffer, static_cast<size_t>(n));
        if (n < 0) return {"bytes failed"};
        if (!raw.empty()) out.push_back("raw:" + raw);
        PageStoreRecordHeader h{};
        int r = ReadStoredRecordHeader(s, &h);
        if (r == kEndOfPage) return out;
        if (r != 0) return {"header failed"};
        std::vector<uint8_t> data(h.length);
        if (ReadStoredRecordData(s, h.length, data.data()) != 0) return {"data failed"};
        out.push_back("rec" + std::to_string(h.type) + ":" + std::to_string(h.length) +
                      (h.length ? ":" + std::to_string(data[0]) : ""));
    }
    return {"no end"};
}

TEST_F(PageStoreTest, PagesAreWrittenAndReadBackRecordByRecord) {
    ASSERT_EQ(OpenPageStore(stream_, 1, 16, 2), 0);
    EXPECT_EQ(IsPageStoreOpen(stream_), 1);
    const std::string big(3000, 'b');  // larger than the buffer: written directly
    uint8_t start[60] = {7};
    uint8_t transform[72] = {9};
    for (uint16_t page = 1; page <= 3; ++page) {
        ASSERT_EQ(OpenPageSpan(stream_, page), 0);
        EXPECT_EQ(GetOutputMode(stream_), kModePageStore);
        ASSERT_EQ(WriteStoredRecord(stream_, kRecordPageStart, sizeof start, start), 0);
        ASSERT_EQ(WriteOutput(stream_, 4, "draw"), 4);
        ASSERT_EQ(WriteStoredRecord(stream_, kRecordTransform, sizeof transform, transform), 0);
        if (page == 2) {
            ASSERT_EQ(WriteOutput(stream_, 3000, big.data()), 3000);
        }
        ASSERT_EQ(WriteOutput(stream_, 1, "!"), 1);
        ASSERT_EQ(WriteStoredRecord(stream_, kRecordFB, 0, nullptr), 0);
        ASSERT_EQ(WriteStoredRecord(stream_, kRecordED, 0, nullptr), 0);
        uint8_t side[16] = {static_cast<uint8_t>(page)};
        ASSERT_EQ(PutStoredPageRecord(stream_, page, 16, side), 0);
        ASSERT_EQ(ClosePageSpan(stream_), 0);
        EXPECT_EQ(GetOutputMode(stream_), kModeSpooler);
    }
    EXPECT_EQ(StoredPageCount(stream_), 3);
    EXPECT_TRUE(sink_.bytes.empty());  // nothing of a stored page reached the job

    EXPECT_EQ(ReadPage(stream_, 2), (std::vector<std::string>{"rec0:60:7", "raw:draw", "rec3:72:9",
                                                              "raw:" + big + "!", "rec1:0", "rec2:0"}));
    EXPECT_EQ(ReadPage(stream_, 1),
              (std::vector<std::string>{"rec0:60:7", "raw:draw", "rec3:72:9", "raw:!", "rec1:0", "rec2:0"}));
    uint8_t side[16] = {};
    ASSERT_EQ(GetStoredPageRecord(stream_, 3, 16, side), 0);
    EXPECT_EQ(side[0], 3);
    EXPECT_EQ(GetStoredPageRecord(stream_, 3, 15, side), kStreamFailed);  // wrong record length
    EXPECT_EQ(GetStoredPageRecord(stream_, 0, 16, side), kStreamFailed);  // before the first stored page
    EXPECT_EQ(OpenStoredPage(stream_, 4), kStreamFailed);                 // not stored
    EXPECT_EQ(OpenPageSpan(stream_, 7), kStreamFailed);                   // pages are stored in order
    ASSERT_EQ(ClosePageStore(stream_), 0);
    EXPECT_EQ(IsPageStoreOpen(stream_), 0);
}

TEST_F(PageStoreTest, ARawOnlyPageHasNoRecords) {
    ASSERT_EQ(OpenPageStore(stream_, 5, 4, 1), 0);
    ASSERT_EQ(OpenPageSpan(stream_, 5), 0);
    ASSERT_EQ(WriteOutput(stream_, 5, "plain"), 5);
    ASSERT_EQ(ClosePageSpan(stream_), 0);
    EXPECT_EQ(ReadPage(stream_, 5), (std::vector<std::string>{"raw:plain"}));
    ASSERT_EQ(ClosePageStore(stream_), 0);
}

TEST_F(PageStoreTest, AClosedStoreLeavesItsFileEmptyForTheNextStoreOfTheJob) {
    ASSERT_EQ(OpenPageStore(stream_, 5, 4, 1), 0);
    // The first page reaches the file when the second is stored.
    for (uint16_t page = 5; page <= 6; ++page) {
        ASSERT_EQ(OpenPageSpan(stream_, page), 0);
        ASSERT_EQ(WriteOutput(stream_, 5, "first"), 5);
        ASSERT_EQ(ClosePageSpan(stream_), 0);
    }
    const std::u16string name = stream_->spool.name;
    ASSERT_FALSE(name.empty());
    ASSERT_EQ(ClosePageStore(stream_), 0);
    // Closed: nothing is stored, read or written, and the file holds nothing.
    EXPECT_EQ(IsPageStoreOpen(stream_), 0);
    EXPECT_EQ(WriteStoredRecord(stream_, kRecordFB, 0, nullptr), kStreamFailed);
    EXPECT_EQ(AppendToPageStore(stream_, 1, "x"), kStreamFailed);
    EXPECT_EQ(OpenStoredPage(stream_, 5), kStreamFailed);
    EXPECT_TRUE(Exists(name));
    EXPECT_EQ(SeekSpoolFileEnd(&stream_->spool), 0);
    // The next store of the job writes into the same file from its start.
    ASSERT_EQ(OpenPageStore(stream_, 9, 4, 1), 0);
    EXPECT_EQ(std::u16string(stream_->spool.name), name);
    ASSERT_EQ(OpenPageSpan(stream_, 9), 0);
    ASSERT_EQ(WriteOutput(stream_, 3, "two"), 3);
    ASSERT_EQ(ClosePageSpan(stream_), 0);
    EXPECT_EQ(ReadPage(stream_, 9), (std::vector<std::string>{"raw:two"}));
    // An open store keeps its file; a closed one gives it up at the job's end.
    EXPECT_EQ(ReleaseIdleSpoolFile(stream_), 0);
    EXPECT_TRUE(Exists(name));
    ASSERT_EQ(ClosePageStore(stream_), 0);
    EXPECT_EQ(ReleaseIdleSpoolFile(stream_), 0);
    EXPECT_FALSE(Exists(name));
    EXPECT_FALSE(Registered(name));
}

// A page read back at once (to learn its colour) is not written: stores of such pages
// make no spool file at all. A page the store keeps while the next page is stored
// reaches a file made then, whole, and reads as before.
TEST_F(PageStoreTest, AHeldPageReachesAFileOnlyWhenTheNextPageIsStored) {
    for (int store = 0; store < 2; ++store) {
        ASSERT_EQ(OpenPageStore(stream_, 1, 4, 1), 0);
        ASSERT_EQ(OpenPageSpan(stream_, 1), 0);
        ASSERT_EQ(WriteOutput(stream_, 5, "first"), 5);
        ASSERT_EQ(ClosePageSpan(stream_), 0);
        EXPECT_EQ(ReadPage(stream_, 1), (std::vector<std::string>{"raw:first"}));
        EXPECT_EQ(stream_->spool.name[0], 0);
        EXPECT_TRUE(TempFiles().empty());
        if (store == 0) {
            ASSERT_EQ(ClosePageStore(stream_), 0);
        }
    }
    ASSERT_EQ(OpenPageSpan(stream_, 2), 0);
    const std::u16string name = stream_->spool.name;
    const std::string host = Host(name);
    EXPECT_EQ(TempFiles(), std::vector<std::string>{host});
    EXPECT_TRUE(Registered(name));
    EXPECT_EQ(kelv::testing::ReadWholeFile(host), "first");
    ASSERT_EQ(WriteOutput(stream_, 6, "second"), 6);
    ASSERT_EQ(ClosePageSpan(stream_), 0);
    EXPECT_EQ(ReadPage(stream_, 1), (std::vector<std::string>{"raw:first"}));
    EXPECT_EQ(ReadPage(stream_, 2), (std::vector<std::string>{"raw:second"}));
    EXPECT_EQ(kelv::testing::ReadWholeFile(host), "firstsecond");
    ASSERT_EQ(ClosePageStore(stream_), 0);
}

// A spool file that cannot be made fails the write that needs it, with no retry box (it
// is no full disk), and loses nothing: the page held stays readable, and once the temp
// folder can be used again the store goes on.
TEST_F(PageStoreTest, AFileThatCannotBeMadeFailsTheWriteThatNeedsIt) {
    const std::string temp = TempFolder();
    std::filesystem::remove_all(temp);
    std::ofstream(temp) << "in the way";  // the temp folder is a file
    ASSERT_EQ(OpenPageStore(stream_, 1, 4, 1), 0);
    ASSERT_EQ(OpenPageSpan(stream_, 1), 0);
    ASSERT_EQ(WriteOutput(stream_, 5, "first"), 5);
    ASSERT_EQ(ClosePageSpan(stream_), 0);
    EXPECT_EQ(ReadPage(stream_, 1), (std::vector<std::string>{"raw:first"}));
    EXPECT_EQ(OpenPageSpan(stream_, 2), kStreamFailed);
    EXPECT_EQ(ReadPage(stream_, 1), (std::vector<std::string>{"raw:first"}));
    SpoolFile band{};
    ASSERT_EQ(ResetSpoolFile(&band, 0, nullptr), 0);
    ASSERT_EQ(CreateSpoolFile(&band), 0);
    EXPECT_EQ(WriteSpoolFile(&band, "band", 4), kSpoolFailed);
    EXPECT_TRUE(kelv::testhooks::TakeMessageBoxes().empty());

    std::filesystem::remove(temp);  // the folder is made again when asked for
    EXPECT_EQ(WriteSpoolFile(&band, "band", 4), 4);
    EXPECT_EQ(DeleteSpoolFile(&band), 0);
    ASSERT_EQ(OpenPageSpan(stream_, 2), 0);
    EXPECT_EQ(kelv::testing::ReadWholeFile(Host(stream_->spool.name)), "first");
    ASSERT_EQ(WriteOutput(stream_, 6, "second"), 6);
    ASSERT_EQ(ClosePageSpan(stream_), 0);
    EXPECT_EQ(ReadPage(stream_, 1), (std::vector<std::string>{"raw:first"}));
    EXPECT_EQ(ReadPage(stream_, 2), (std::vector<std::string>{"raw:second"}));
    ASSERT_EQ(ClosePageStore(stream_), 0);
}

class SpoolFileTest : public PageStoreTest {
  protected:
    void SetUp() override {
        PageStoreTest::SetUp();
        ASSERT_EQ(ResetSpoolFile(&file_, 0, nullptr), 0);
        file_.file = INVALID_HANDLE_VALUE;
        ASSERT_EQ(CreateSpoolFile(&file_), 0);
    }
    void TearDown() override {
        (void)DeleteSpoolFile(&file_);
        PageStoreTest::TearDown();
    }
    std::vector<uint8_t> FileBytes() {
        std::vector<uint8_t> b(file_.size);
        EXPECT_EQ(SeekSpoolFile(&file_, 0), 0);
        EXPECT_EQ(ReadSpoolFile(&file_, b.data(), file_.size), file_.size);
        return b;
    }
    SpoolFile file_{};
};

TEST_F(SpoolFileTest, RecordHeadersChainByDistance) {
    PageStoreCursor cursor{};
    ResetPageStoreCursor(&cursor);
    ASSERT_EQ(BeginPageWrite(&cursor, &file_), 0);
    ASSERT_EQ(WriteSpoolFile(&file_, "ab", 2), 2);
    const uint8_t data[3] = {1, 2, 3};
    ASSERT_EQ(AppendPageStoreRecord(&cursor, &file_, kRecordTransform, 3, data), 0);
    ASSERT_EQ(WriteSpoolFile(&file_, "cd", 2), 2);
    ASSERT_EQ(AppendPageStoreRecord(&cursor, &file_, kRecordAR, 0, nullptr), 0);
    EXPECT_EQ(EndPageWrite(&cursor, &file_), 2);
    const std::vector<uint8_t> expected = {
        'a',  'b',                                       // raw bytes before the first record
        0x03, 0x00, 0x03, 0x00, 0x0D, 0x00, 0x00, 0x00,  // type 3, length 3, next header 13 bytes on
        1,    2,    3,    'c',  'd',                     // data, raw
        0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // type 4, last record of the page: distance 0
    };
    EXPECT_EQ(FileBytes(), expected);
}

// A stored page gathers in memory: writes into the gathered bytes, before them and past
// them, and reads across them, all see one file; at the end the file holds the same.
TEST_F(SpoolFileTest, GatheredWritesReachTheFileAsWritten) {
    ASSERT_EQ(WriteSpoolFile(&file_, "ab", 2), 2);
    ASSERT_EQ(BeginSpoolBuffer(&file_), 0);
    ASSERT_EQ(WriteSpoolFile(&file_, "cdef", 4), 4);
    ASSERT_EQ(SeekSpoolFile(&file_, 2), 2);
    ASSERT_EQ(WriteSpoolFile(&file_, "CD", 2), 2);  // inside the gathered bytes
    char read[8] = {};
    ASSERT_EQ(SeekSpoolFile(&file_, 1), 1);
    ASSERT_EQ(ReadSpoolFile(&file_, read, 4), 4);  // across the file and the gathered bytes
    EXPECT_EQ(std::string(read, 4), "bCDe");
    ASSERT_EQ(SeekSpoolFile(&file_, 0), 0);
    ASSERT_EQ(WriteSpoolFile(&file_, "A", 1), 1);  // before them
    ASSERT_EQ(SeekSpoolFileEnd(&file_), 6);
    ASSERT_EQ(WriteSpoolFile(&file_, "gh", 2), 2);
    ASSERT_EQ(EndSpoolBuffer(&file_), 0);
    const std::vector<uint8_t> bytes = FileBytes();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "AbCDefgh");
    ASSERT_EQ(PrefetchSpoolFile(&file_, 2, 6), 0);
    ASSERT_EQ(SeekSpoolFile(&file_, 3), 3);
    ASSERT_EQ(ReadSpoolFile(&file_, read, 4), 4);
    EXPECT_EQ(std::string(read, 4), "Defg");
    EXPECT_EQ(PrefetchSpoolFile(&file_, 4, 5), kSpoolFailed);  // past the end
}

TEST_F(SpoolFileTest, ReadsAndSeeksStayInsideTheWrittenSize) {
    ASSERT_EQ(WriteSpoolFile(&file_, "0123456789", 10), 10);
    char buffer[16];
    ASSERT_EQ(SeekSpoolFile(&file_, 5), 5);
    EXPECT_EQ(ReadSpoolFile(&file_, buffer, 10), kSpoolFailed);
    EXPECT_EQ(ReadSpoolFile(&file_, buffer, 5), 5);
    EXPECT_EQ(SeekSpoolFile(&file_, 10), 10);
    EXPECT_EQ(SeekSpoolFile(&file_, 11), kSpoolFailed);
    EXPECT_EQ(ReadSpoolFile(&file_, nullptr, 1), kSpoolFailed);
    EXPECT_EQ(WriteSpoolFile(&file_, nullptr, 1), kSpoolFailed);
}

TEST_F(SpoolFileTest, APageStoreCutShortIsAnErrorNotAReadPastTheData) {
    // A header claiming 500 data bytes on a page that ends 10 bytes after it.
    const uint8_t header[8] = {0, 0, 0xF4, 0x01, 0, 0, 0, 0};
    ASSERT_EQ(WriteSpoolFile(&file_, header, 8), 8);
    ASSERT_EQ(WriteSpoolFile(&file_, "0123456789", 10), 10);
    PageStoreCursor cursor{};
    ResetPageStoreCursor(&cursor);
    StoredPageSpan span{0, 18, 0};
    ASSERT_EQ(BeginPageRead(&cursor, &span), 0);
    PageStoreRecordHeader h{};
    EXPECT_EQ(ReadPageRecordHeader(&cursor, &file_, &h), kSpoolFailed);

    // A span reaching past the file and a distance pointing past the page.
    PageStoreCursor other{};
    ResetPageStoreCursor(&other);
    StoredPageSpan beyond{0, 4000, kNoRecord};
    ASSERT_EQ(BeginPageRead(&other, &beyond), 0);
    char buffer[64];
    EXPECT_EQ(ReadPageBytes(&other, &file_, sizeof buffer, buffer), kSpoolFailed);
    const uint8_t far[8] = {1, 0, 0, 0, 0xFF, 0, 0, 0};
    ASSERT_EQ(SeekSpoolFile(&file_, 0), 0);
    ASSERT_EQ(WriteSpoolFile(&file_, far, 8), 8);
    PageStoreCursor third{};
    ResetPageStoreCursor(&third);
    ASSERT_EQ(BeginPageRead(&third, &span), 0);
    EXPECT_EQ(ReadPageRecordHeader(&third, &file_, &h), kSpoolFailed);
}

// The disk stays full until the test frees space after the first box: every box is
// answered OK, and the write then completes where it stopped.
TEST_F(SpoolFileTest, DiskFullRetriedAfterOkCompletesTheWrite) {
    const std::string data(3000, 'x');
    ASSERT_EQ(WriteSpoolFile(&file_, "ab", 2), 2);
    kelv::testhooks::SetWriteFault(kelv::testhooks::WriteFault::kDiskFull);
    // The user presses OK on each box until space is freed (a box nobody answers on a
    // worker thread waits seconds for other threads before it takes its default).
    kelv::testhooks::ScriptMessageBoxAnswers(std::vector<int>(10000, IDOK));
    int64_t written = 0;
    std::thread writer([&] { written = WriteSpoolFile(&file_, data.data(), 3000); });
    std::vector<kelv::testhooks::MessageBoxRecord> boxes;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (boxes.empty() && std::chrono::steady_clock::now() < give_up) {
        boxes = kelv::testhooks::TakeMessageBoxes();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kelv::testhooks::SetWriteFault(kelv::testhooks::WriteFault::kNone);  // space was freed
    writer.join();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND));
    EXPECT_EQ(boxes[0].caption, u"警告");  // built-in texts: the file has no resource module
    EXPECT_NE(boxes[0].text.find(u"Cドライブ"), std::u16string::npos);
    EXPECT_EQ(written, 3000);
    EXPECT_EQ(file_.size, 3002u);
    const std::vector<uint8_t> bytes = FileBytes();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "ab" + data);
}

TEST_F(SpoolFileTest, CancelMakesTheFileUnusable) {
    kelv::testhooks::ScriptMessageBoxAnswers({IDCANCEL});
    kelv::testhooks::SetWriteFault(kelv::testhooks::WriteFault::kDiskFull);
    EXPECT_EQ(WriteSpoolFile(&file_, "abc", 3), kSpoolFailed);
    kelv::testhooks::SetWriteFault(kelv::testhooks::WriteFault::kNone);
    EXPECT_EQ(kelv::testhooks::TakeMessageBoxes().size(), 1u);
    char buffer[4];
    EXPECT_EQ(IsSpoolFileOpen(&file_), kSpoolFailed);
    EXPECT_EQ(WriteSpoolFile(&file_, "abc", 3), kSpoolFailed);
    EXPECT_EQ(ReadSpoolFile(&file_, buffer, 0), kSpoolFailed);
    EXPECT_EQ(SeekSpoolFile(&file_, 0), kSpoolFailed);
    EXPECT_EQ(GetSpoolFileSize(&file_), kSpoolFailed);
}

TEST_F(SpoolFileTest, SpoolFilesAreRegisteredPerUserWhileTheyExist) {
    EXPECT_EQ(file_.name[0], 0);  // made by the first write
    EXPECT_TRUE(TempFiles().empty());
    ASSERT_EQ(WriteSpoolFile(&file_, "x", 1), 1);
    const std::u16string name(file_.name);
    EXPECT_TRUE(Exists(name));
    EXPECT_TRUE(Registered(name));
    ASSERT_EQ(DeleteSpoolFile(&file_), 0);
    EXPECT_FALSE(Registered(name));
    EXPECT_FALSE(Exists(name));
}

TEST_F(PageStoreTest, CleanUpDeletesOnlyOurOwnLeftovers) {
    char16_t stale[kTempPathChars + 1] = {};
    ASSERT_TRUE(MakeDriverTempFileName(stale));  // a file of a crashed job
    ASSERT_EQ(RegisterTempFile(stale), 0);
    char16_t gone[kTempPathChars + 1] = {};
    ASSERT_TRUE(MakeDriverTempFileName(gone));
    ASSERT_EQ(RegisterTempFile(gone), 0);
    ASSERT_TRUE(DeleteFileW(reinterpret_cast<LPCWSTR>(gone)));
    WriteHostFile("c/precious/QZP1.tmp", "keep");
    const std::u16string outside = u"C:\\precious\\QZP1.tmp";
    ASSERT_EQ(RegisterTempFile(outside.c_str()), 0);
    char16_t folder[kTempPathChars + 1] = {};
    ASSERT_TRUE(GetDriverTempFolder(folder, kTempPathChars + 1));
    const std::u16string escape = std::u16string(folder) + u"..\\..\\precious\\QZP1.tmp";
    ASSERT_EQ(RegisterTempFile(escape.c_str()), 0);

    ASSERT_EQ(CleanStaleTempFiles(), 0);
    EXPECT_FALSE(Exists(stale));
    EXPECT_FALSE(Registered(stale));
    EXPECT_FALSE(Registered(gone));
    EXPECT_EQ(ReadHostFile("c/precious/QZP1.tmp"), "keep");  // not ours: only its entry goes
    EXPECT_FALSE(Registered(outside));
    EXPECT_FALSE(Registered(escape));
}

TEST_F(PageStoreTest, TheStreamCleansUpWhenAttachedToAJob) {
    char16_t stale[kTempPathChars + 1] = {};
    ASSERT_TRUE(MakeDriverTempFileName(stale));
    ASSERT_EQ(RegisterTempFile(stale), 0);
    OutputStream* s = CreateOutputStream(nullptr);
    ASSERT_EQ(OpenOnSpoolerJob(s, reinterpret_cast<HANDLE>(1)), 0);
    EXPECT_FALSE(Exists(stale));
    DestroyOutputStream(s);  // its job is never written to
}

TEST_F(PageStoreTest, RegistryBaseIsChecked) {
    EXPECT_EQ(SetTempFileRegistryBase(u"Software\\NoBackslash"), kSpoolFailed);
    EXPECT_EQ(SetTempFileRegistryBase(u"\\Rooted\\"), kSpoolFailed);
    EXPECT_EQ(SetTempFileRegistryBase(std::u16string(128, u'a').append(u"\\").c_str()), kSpoolFailed);
    EXPECT_EQ(SetTempFileRegistryBase(kBase), 0);
}

TEST(RecordArray, GrowsKeepingRecordsAndChecksIndexes) {
    RecordArray a{};
    InitRecordArray(&a);
    EXPECT_EQ(CreateRecordArray(&a, 0, 2), kSpoolFailed);
    ASSERT_EQ(CreateRecordArray(&a, 4, 2), 0);
    const uint32_t one = 0x11111111, two = 0x22222222;
    ASSERT_EQ(PutRecord(&a, 0, &one), 0);
    ASSERT_EQ(PutRecord(&a, 1, &two), 0);
    EXPECT_EQ(PutRecord(&a, 2, &one), kSpoolFailed);
    ASSERT_EQ(GrowRecordArray(&a), 0);
    EXPECT_EQ(RecordArrayCapacity(&a), 4);
    uint32_t back = 0;
    ASSERT_EQ(GetRecord(&a, 1, &back), 0);
    EXPECT_EQ(back, two);
    ASSERT_EQ(GetRecord(&a, 3, &back), 0);
    EXPECT_EQ(back, 0u);
    EXPECT_EQ(ClearRecord(&a, 4, 0), kSpoolFailed);
    FreeRecordArray(&a);
    EXPECT_EQ(RecordArrayCapacity(&a), 0);
}

}  // namespace
}  // namespace kelv::device
