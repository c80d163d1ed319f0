// Fax and form-registration jobs on the fax test model (a fax-only device with cover
// fonts, a cover form file and the page-processing library double), gathered in
// memory and read back with the KORVA reader: the cover page's records, one job per
// recipient or one for all, a failing recipient, cover-only jobs, the form job and its
// form file, form file paths, and a page through the page-processing hook.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "device/fax/fax_job.h"
#include "device/jobs/job_flow.h"
#include "device/jobs/pdev_test_support.h"
#include "device/jobs/settings_glue.h"
#include "device/korva/korva_decoder.h"
#include "device/pages/page_hook.h"
#include "platform/testhooks.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context.h"
#include "settings/monitor/pravik_client.h"
#include "settings/services/module_services.h"
#include "testing/pravik_install.h"
#include "testing/root_fixture.h"
#include "win/windows.h"

namespace kelv::graphics {
namespace {

using testing::SamplePrinterTest;

// Plays fax documents, form registrations and hooked pages through the driver's entry points, and
// tests some of the helpers below them directly. FaxJobTest directs the document's own job to
// sink_ and those of further recipients to recipient_sinks_. Enable builds a device, Run plays a
// complete document on it, and Decoded and Outline turn a sink's bytes into short lists to
// compare. Run empties sink_ but leaves recipient_sinks_ alone, so a test that runs several
// documents has to clear them itself. PageHookTest adds captured debug output, in which the
// page-processing library's double reports what it was given.
struct Recipient {
    std::u16string number;
    std::u16string name;
};

// Copies no terminator; the texts end properly because SendList starts from a zeroed block. The
// caller has to keep the text inside its field, as nothing here checks the length.
void PutUnits(std::vector<BYTE>& block, size_t byte_offset, const std::u16string& text) {
    std::memcpy(block.data() + byte_offset, text.data(), text.size() * 2);
}

// A send list as the fax dialogs hand it over.
std::vector<BYTE> SendList(const std::vector<Recipient>& recipients, const std::u16string& subject) {
    // A 1442-byte header followed by 742 bytes per recipient, so two recipients make 1442 + 2 x
    // 742 = 2926 bytes.
    std::vector<BYTE> block(settings::kFaxBlockHeaderBytes + settings::kFaxRecipientBytes * recipients.size(), 0);
    PutUnits(block, 0, u"TSND001");
    // The count follows the 16 bytes of the tag text. Just its low byte is written, which is
    // enough for lists of up to 255.
    block[16] = static_cast<BYTE>(recipients.size());
    PutUnits(block, 18, subject);
    for (size_t k = 0; k < recipients.size(); ++k) {
        // The recipient field offsets count 16-bit units, hence the doubling; the entry's own
        // offset is in bytes.
        const size_t at = settings::kFaxBlockHeaderBytes + settings::kFaxRecipientBytes * k;
        PutUnits(block, at + 2 * settings::kRcpNumber, recipients[k].number);
        PutUnits(block, at + 2 * settings::kRcpName, recipients[k].name);
    }
    return block;
}

struct Job {
    std::vector<uint8_t> bytes;
    bool aborted = false;
    std::vector<std::string> lines;
};

// An empty sink is accepted without decoding cleanly, because a cancelled job has its bytes
// cleared.
Job Decoded(const device::MemorySink& sink) {
    Job job;
    job.bytes = sink.bytes;
    job.aborted = sink.aborted;
    const device::DecodeResult decoded = device::DecodeKorvaJob(job.bytes.data(), job.bytes.size());
    EXPECT_TRUE(decoded.ok || job.bytes.empty()) << decoded.error << " at " << decoded.error_offset;
    job.lines = device::CommandLines(decoded);
    return job;
}

// The page-level outline of a job: page starts, the cover's text runs (by their
// text), the drawn page (by its rectangle), page ends and the job end.
std::vector<std::string> Outline(const Job& job) {
    // Commands that match no case are left out, so a test can compare the order of pages without
    // listing fonts, colours or positions. Cover texts count only when they are exactly "Ann" or
    // "Bob", quotes included.
    std::vector<std::string> out;
    for (const std::string& line : job.lines) {
        const std::string name = line.substr(0, 2);
        if (name == "Ec" || name == "FB" || name == "ED" || name == "EB" || name == "EE" || name == "EF") {
            out.push_back(name);
        } else if (name == "CG") {
            out.push_back("page");
        } else if (name == "Dd" && line.find("\"Ann\"") != std::string::npos) {
            out.push_back("cover Ann");
        } else if (name == "Dd" && line.find("\"Bob\"") != std::string::npos) {
            out.push_back("cover Bob");
        }
    }
    return out;
}

// Gives the raw bytes as a string, so that header texts such as phone numbers can be searched for
// without decoding.
std::string Text(const Job& job) { return std::string(job.bytes.begin(), job.bytes.end()); }

class FaxJobTest : public SamplePrinterTest {
  protected:
    std::string ModelFile() override { return BuildOut() + "/KVFAX.DDD"; }
    std::u16string PrinterName() override { return u"Fax"; }

    void SetUp() override {
        SamplePrinterTest::SetUp();
        // A fatal failure in the base set-up returns just from that function, so it has to be
        // asked for here before going on.
        if (HasFatalFailure()) return;
        SYSTEMTIME t{};
        t.wYear = 2026, t.wMonth = 12, t.wDay = 15, t.wHour = 1, t.wMinute = 2, t.wSecond = 3;
        // A fixed clock and system version keep jobs the same from one run to the next.
        testhooks::SetFixedClock(t, 5000);
        testhooks::SetOsVersion(6, 1, 7601, 2);
        // Both sinks are handed over by address, so the jobs write straight into the fixture's
        // members.
        SetJobOutputSinkForTesting(&sink_);
        SetRecipientJobSinksForTesting(&recipient_sinks_);
    }
    void TearDown() override {
        // The driver keeps plain pointers to members of this fixture, so they are withdrawn before
        // the fixture goes away.
        SetRecipientJobSinksForTesting(nullptr);
        SetJobOutputSinkForTesting(nullptr);
        testhooks::ClearFixedClock();
        SamplePrinterTest::TearDown();
    }

    // Builds the settings block as an application would pass it: the model's defaults, A4 paper,
    // and the tail behind the driver's part. The caller ends the returned device with DisablePdev.
    Pdev* Enable() {
        // The buffer is shared by successive calls, so a second device overwrites it. Tests with
        // two devices work on the settings inside each Pdev instead.
        devmode_.assign(kCreateDcDevmodeBytes, 0);
        auto* d = reinterpret_cast<DriverDevmode*>(devmode_.data());
        settings::PrinterData printer_data{};
        settings::ModelContext* context = settings::OpenModelContext(printer_);
        EXPECT_NE(context, nullptr);
        (void)settings::FillDefaultSettings(context, d, &printer_data, u"Fax");
        (void)settings::CloseModelContext(context);
        // Marks form name (0x10000), paper size (0x2), length (0x4) and width (0x8) as valid; a
        // DEVMODE field counts only when its bit is set.
        d->dm.dmFields |= 0x10000 | 0x2 | 0x4 | 0x8;
        std::memset(d->dm.dmFormName, 0, sizeof d->dm.dmFormName);
        // Four bytes are the two letters; the terminator comes from the memset before.
        std::memcpy(d->dm.dmFormName, u"A4", 4);
        // Paper 9 is A4 in the Windows numbering, and the sizes are in 0.1 mm, so 2100 x 2970
        // stands for 210 x 297 mm.
        d->dm.dmPaperSize = 9, d->dm.dmPaperWidth = 2100, d->dm.dmPaperLength = 2970;
        // Covers everything behind the public DEVMODEW, the tail included, so that the announced
        // size matches the buffer.
        d->dm.dmDriverExtra = static_cast<WORD>(kCreateDcDevmodeBytes - sizeof(DEVMODEW));
        const WORD marker = kCreateDcTailMarker;
        // The marker sits directly behind the driver's own structure.
        std::memcpy(devmode_.data() + sizeof(DriverDevmode), &marker, sizeof marker);
        GDIINFO gdi{};
        DEVINFO dev{};
        HSURF patterns[6] = {};
        std::u16string name = u"Fax";
        return reinterpret_cast<Pdev*>(EnablePdev(reinterpret_cast<DEVMODEW*>(devmode_.data()), name.data(), 6,
                                                  patterns, sizeof gdi, reinterpret_cast<ULONG*>(&gdi), sizeof dev,
                                                  &dev, reinterpret_cast<HDEV>(this), name.data(), printer_));
    }

    // The size is in bytes and includes the terminator: "LOGO" is (4 + 1) x 2 = 10. A failed
    // assertion leaves this helper but not the calling test.
    static void SetText(Pdev* pdev, DDMID id, const std::u16string& text) {
        ASSERT_EQ(settings::SetItemValueDirect(&pdev->devmode, pdev->printer_data, id, settings::kTypeString,
                                               static_cast<LONG>((text.size() + 1) * 2), text.c_str()),
                  settings::kItemDone)
            << id;
    }

    // A fax document of `pages` drawn pages to the recipients, with the items set.
    bool Run(const std::vector<std::pair<DDMID, int64_t>>& items, const std::vector<Recipient>& recipients,
             int pages, BOOL* ended = nullptr) {
        // Answers whether the document could be started; how it ended goes to `ended`.
        sink_ = device::MemorySink{};
        Pdev* pdev = Enable();
        if (pdev == nullptr) return false;
        // The items have to be in place before PrepareFaxJob, which reads the cover, count and
        // one-job options from them.
        for (const auto& [id, value] : items) Set(pdev, id, value);
        const std::vector<BYTE> list = SendList(recipients, u"Quarterly");
        // Handing the list over before the document starts means that DocStartDoc keeps it and
        // does not look for the printer's stored one.
        EXPECT_EQ(PrepareFaxJob(pdev, static_cast<DWORD>(list.size()), list.data()), 0);
        const BOOL started = DocStartDoc(pdev, const_cast<WCHAR*>(u"Report"), 7);
        EXPECT_TRUE(started);
        // The page loop does nothing when the start was refused, and the device is still disabled
        // below.
        for (int i = 0; started && i < pages; ++i) {
            EXPECT_TRUE(DocStartPage(pdev));
            EXPECT_EQ(EnsurePageForDrawing(pdev), 0);
            EXPECT_EQ(FillRectangleMark(pdev, RECTL{100, 200, 1000, 400}, 0), 0);
            EXPECT_TRUE(DocSendPage(pdev));
        }
        // A job per recipient is written in this call, so the sinks of further recipients are
        // filled only after it.
        const BOOL end = started ? DocEndDoc(pdev, 0) : FALSE;
        if (ended != nullptr) *ended = end;
        DisablePdev(reinterpret_cast<DHPDEV>(pdev));
        return started != FALSE;
    }

    std::vector<BYTE> devmode_;
    device::MemorySink sink_;
    std::vector<device::MemorySink> recipient_sinks_;
};

// ---- cover page records ---------------------------------------------------------------------------

TEST_F(FaxJobTest, CoverRecordsAreTheHeaderThenFontSizeAndTextRuns) {
    Pdev* pdev = Enable();
    ASSERT_NE(pdev, nullptr);
    // The expected positions and advances below are worked out for 600 dpi, so the device has to
    // be at that resolution.
    ASSERT_EQ(GetPdevSettingWord(pdev, 20), 600);
    ASSERT_EQ(GetPdevSettingWord(pdev, 21), 600);
    Set(pdev, 380, 1);
    const std::vector<BYTE> list = SendList({{u"0311", u"Ann"}}, u"Quarterly");
    ASSERT_EQ(PrepareFaxJob(pdev, static_cast<DWORD>(list.size()), list.data()), 0);
    std::vector<BYTE> record(settings::kCoverRecipientBytes);
    // Index 0 is the only valid one here, as the list holds a single recipient.
    ASSERT_EQ(GetFaxRecipient(pdev, 0, record.data()), 0);
    // The subject of the send list rides in the record after the recipient.
    EXPECT_EQ(record[742], 'Q');
    settings::CoverSheetSettings cover;
    settings::FaxLinePrefixInfo prefix;
    PaperBlock paper{};
    ASSERT_EQ(ReadCoverSheetSettings(pdev, &cover), 0);
    ASSERT_EQ(FillFaxLinePrefixInfo(pdev, &prefix), 0);
    ASSERT_EQ(GetFaxCoverPaperBlock(pdev, &paper, nullptr, nullptr), 0);
    // A4 with 4.2 mm margins: printable 201.6 x 288.6 mm, offsets 4.2 mm.
    EXPECT_EQ(paper.width, 2100);
    EXPECT_EQ(paper.printable_width, 2016);
    EXPECT_EQ(paper.h_offset, 42);
    EXPECT_EQ(paper.v_offset, 42);

    // 19 is the length of the block header, so more than that means at least one text was counted.
    const int estimate = EstimateCoverRecordsSize(record.data(), &cover, &prefix, pdev);
    ASSERT_GT(estimate, 19);
    std::vector<BYTE> buffer(static_cast<size_t>(estimate), 0);
    const int n = BuildCoverRecords(record.data(), &cover, &prefix, pdev, &paper, buffer.data(), buffer.size());
    ASSERT_GT(n, 19);
    // A caller allocates by the estimate, so the built size may never pass it.
    ASSERT_LE(n, estimate);
    const BYTE header[19] = {'A', 'R', 'A', 'K', 2, 'A', 'L', 1, 0, 0, 0, 0x0D, 'A', 'M', 2, 4, 0, 0, 0};
    EXPECT_EQ(std::memcmp(buffer.data(), header, sizeof header), 0);
    const device::DecodeResult decoded = device::DecodeKorvaCommands(buffer.data(), static_cast<size_t>(n));
    ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.error_offset;
    const std::vector<std::string> lines = device::CommandLines(decoded);

    // The table's entries in order: 'DA' when the font changes, 'Db' when the size does,
    // a 'Dd' per text; empty texts add nothing but count 15 in the estimate.
    settings::CoverSheetEntry* table = nullptr;
    int count = 0;
    settings::ModelCapabilities caps;
    // The field table is built a second time from the same inputs, so the expected line can be
    // derived from the entry's own position and size.
    ASSERT_TRUE(settings::GetCapabilityWords(pdev->main_reader, &caps));
    ASSERT_TRUE(settings::BuildCoverSheetFieldTable(record.data(), &cover, &prefix, &table, &count, 0, &caps));
    int empty = 0;
    const settings::CoverSheetEntry* ann = nullptr;
    for (int i = 0; i < count; ++i) {
        if (table[i].text[0] == 0) ++empty;
        if (std::u16string(table[i].text) == u"Ann") ann = &table[i];
    }
    // The estimate is exact apart from 15 bytes for each empty text, which is counted but not
    // written. Two empty texts would make the difference 30.
    EXPECT_EQ(estimate - n, 15 * empty);
    ASSERT_NE(ann, nullptr);
    // "Ann" in Kelv Sans (font 1, sent as id 1 | 2): each character 556/1000 em, so
    // at s tenths of a point and 600 dpi an advance is 556 s / 1000 x 600 / 72 / 10.
    const float advance = 556.0f * ann->size / 1000.0f * 600.0f / 72.0f / 10.0f;
    char expected[160];
    // Positions are in 0.1 mm and become device units by 600 / 254, so 254, one inch, gives 600.
    // All three letters carry the same advance.
    std::snprintf(expected, sizeof expected, "Dd %g %g 2 3 %g %g %g 3 \"Ann\"",
                  static_cast<double>(static_cast<float>(ann->x) * 600.0f / 254.0f),
                  static_cast<double>(static_cast<float>(ann->y) * 600.0f / 254.0f), static_cast<double>(advance),
                  static_cast<double>(advance), static_cast<double>(advance));
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(expected)), lines.end()) << expected;
    EXPECT_EQ(lines[4], "DA 3");
    // The table comes back as a global block owned by the caller. `ann` points into it, so it is
    // freed after the last use.
    GlobalFree(table);

    // One byte short: refused, and nothing of the block is left in the buffer.
    std::vector<BYTE> small(static_cast<size_t>(n) - 1, 0);
    // One byte less than the true size must fail even though earlier records would have fitted,
    // since a partly written block could be sent by mistake.
    EXPECT_EQ(BuildCoverRecords(record.data(), &cover, &prefix, pdev, &paper, small.data(), small.size()), -1);
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](BYTE b) { return b == 0; }));
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));
}

TEST_F(FaxJobTest, CoverFormRecordNamesTheFormAndTheFileIsReadInPieces) {
    Pdev* pdev = Enable();
    ASSERT_NE(pdev, nullptr);
    // Item 1830 is not set yet, and without a form name there is no record and no error.
    EXPECT_EQ(EstimateCoverFormRecordSize(pdev), 0);
    // Folder and extension are dropped, which leaves "Cover1" with its six characters as the name.
    SetText(pdev, 1830, u"C:\\Forms\\Cover1.frm");
    // 'Eg', length 6, "Cover1", the identity matrix as floats and kind 0: 35 bytes.
    const BYTE expected[35] = {'E', 'g', 0, 6, 'C', 'o', 'v', 'e', 'r', '1',  // length and name
                               0x3F, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,      // 1, 0, 0
                               0x3F, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,      // 1, 0, 0
                               0};
    // 2 bytes of tag, 2 of length, 6 of name, 24 of matrix and 1 of kind make 35, that is 6 + 29.
    ASSERT_EQ(EstimateCoverFormRecordSize(pdev), 35);
    BYTE buffer[40] = {};
    ASSERT_EQ(BuildCoverFormRecord(pdev, buffer, 35), 35);
    EXPECT_EQ(std::memcmp(buffer, expected, 35), 0);
    // Comes after the comparison, so the refused call cannot disturb the bytes being checked.
    EXPECT_EQ(BuildCoverFormRecord(pdev, buffer, 34), -1);

    HANDLE file = OpenCoverFormFile(pdev);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    BYTE bytes[16] = {};
    // The test model's form file is six bytes long, so a request for 16 is answered with the
    // smaller count and the file stays open.
    ASSERT_EQ(ReadCoverFormFile(file, sizeof bytes, bytes), 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 6), "ARBABD");
    // The answer 0 closes the handle, so the test must not close it again.
    EXPECT_EQ(ReadCoverFormFile(file, sizeof bytes, bytes), 0);  // and closed
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));
}

TEST(FaxSettingsGlue, RecipientEntriesComeOnlyFromBlocksThatHoldThem) {
    // Needs no device: the copy works on the block alone, so this test runs without the fixture.
    std::vector<BYTE> block = SendList({{u"0311", u"Ann"}, {u"0422", u"Bob"}}, u"Quarterly");
    const std::u16string comment = u"Call back";
    // The comment field starts at byte 100, right behind the subject (18 + 82 = 100), and runs to
    // the header's end at 1442.
    std::memcpy(block.data() + 100, comment.data(), comment.size() * 2);
    struct Row {
        // `n` counts from 0, so 1 is the second recipient and 2 lies beyond a list of two.
        const char* name;
        DWORD length;
        WORD n;
        BOOL result;
    };
    // 2926 bytes. One byte less cuts into the second entry, and 1000 bytes do not even hold the
    // header, which is why recipient 0 is refused there as well.
    const DWORD whole = static_cast<DWORD>(block.size());
    const Row rows[] = {
        {"second recipient", whole, 1, TRUE},
        {"beyond the count", whole, 2, FALSE},
        {"block shorter than its recipients", whole - 1, 1, FALSE},
        {"block shorter than its header", 1000, 0, FALSE},
    };
    for (const Row& row : rows) {
        // Filled with 0xEE so that bytes the copy failed to write would show up in the
        // comparisons.
        std::vector<BYTE> record(settings::kCoverRecipientBytes, 0xEE);
        EXPECT_EQ(CopyFaxRecipientEntry(block.data(), row.length, row.n, record.data()), row.result) << row.name;
        // After a refusal the contents of the record are not examined.
        if (!row.result) continue;
        // The recipient at 0, the subject (82 bytes) at 742, the comment (1342) at 824.
        EXPECT_EQ(std::memcmp(record.data(), block.data() + 1442 + 742, 742), 0);
        EXPECT_EQ(std::memcmp(record.data() + 742, block.data() + 18, 82), 0);
        EXPECT_EQ(std::memcmp(record.data() + 824, block.data() + 100, 1342), 0);
        EXPECT_EQ(record[742], 'Q');
        EXPECT_EQ(record[824], 'C');
    }
    // A monitor job handle: none answers 6; one the monitor does not release, 3.
    EXPECT_EQ(ReleasePravikJob(nullptr), 6);
    int unknown = 0;
    // The address of a local variable serves as a handle the monitor never gave out.
    EXPECT_EQ(ReleasePravikJob(&unknown), 3);
}

// ---- fax jobs -------------------------------------------------------------------------------------

TEST_F(FaxJobTest, EachRecipientGetsItsOwnJobWithHeaderCoverAndPages) {
    const std::vector<Recipient> two = {{u"0311", u"Ann"}, {u"0422", u"Bob"}};
    // Item 379 = 0 together with a cover and two served recipients is what selects a job per
    // recipient.
    ASSERT_TRUE(Run({{376, 1}, {379, 0}, {380, 2}}, two, 1));
    // One sink for two recipients, because the first recipient's job is the document's own and
    // goes to sink_.
    ASSERT_EQ(recipient_sinks_.size(), 1u);
    const Job first = Decoded(sink_);
    const Job second = Decoded(recipient_sinks_[0]);
    ASSERT_FALSE(first.aborted);
    ASSERT_FALSE(second.aborted);
    // Cover and document page each run from "Ec" to "ED", and "EB" ends the job once. The page
    // appears in both jobs, as the held pages are replayed.
    const std::vector<std::string> ann = {"Ec", "cover Ann", "FB", "ED", "Ec", "page", "FB", "ED", "EB"};
    const std::vector<std::string> bob = {"Ec", "cover Bob", "FB", "ED", "Ec", "page", "FB", "ED", "EB"};
    EXPECT_EQ(Outline(first), ann);
    EXPECT_EQ(Outline(second), bob);
    // Each header names its own recipient's number only.
    EXPECT_NE(Text(first).find("0311"), std::string::npos);
    EXPECT_EQ(Text(first).find("0422"), std::string::npos);
    EXPECT_NE(Text(second).find("0422"), std::string::npos);
    EXPECT_EQ(Text(second).find("0311"), std::string::npos);
}

TEST_F(FaxJobTest, OneJobForAllRecipientsAndCoverOnlyJobs) {
    // The tests on a recipient count above the list rely on there being exactly three entries.
    const std::vector<Recipient> three = {{u"0311", u"Ann"}, {u"0422", u"Bob"}, {u"0533", u"Cy"}};
    struct Row {
        const char* name;
        std::vector<std::pair<DDMID, int64_t>> items;
        // Left empty, it means that just the number of further jobs is checked. The smaller of 9
        // and 3 is 3, so two sinks are expected.
        std::vector<std::string> outline;
        bool numbers;  // the header carries the recipients (a cover-only job is printed)
    };
    // The "no cover" row has item 379 = 0 and still gives a single job, because jobs per recipient
    // require a cover.
    const Row rows[] = {
        {"one job", {{376, 1}, {379, 1}, {380, 3}}, {"Ec", "FB", "ED", "Ec", "page", "FB", "ED", "EB"}, true},
        {"no cover", {{376, 0}, {379, 0}, {380, 3}}, {"Ec", "page", "FB", "ED", "EB"}, true},
        {"cover only", {{376, 1}, {379, 1}, {380, 3}, {381, 1}}, {"Ec", "FB", "ED", "EB"}, false},
        // A count above what the send list holds serves the list's recipients.
        {"count above the list", {{376, 1}, {379, 0}, {380, 9}}, {}, true},
    };
    for (const Row& row : rows) {
        // Run does not do this, and sinks left from one row would be counted in the next.
        recipient_sinks_.clear();
        ASSERT_TRUE(Run(row.items, three, 1)) << row.name;
        const Job job = Decoded(sink_);
        if (row.outline.empty()) {
            EXPECT_EQ(recipient_sinks_.size(), 2u) << row.name;
            continue;
        }
        // No sink may have been added, since a single job goes to sink_ alone.
        EXPECT_TRUE(recipient_sinks_.empty()) << row.name;
        EXPECT_EQ(Outline(job), row.outline) << row.name;
        // A cover-only job is printed, not sent.
        EXPECT_NE(Text(job).find(row.numbers ? "JOBTYPE=TELSEND" : "JOBTYPE=PRINT"), std::string::npos) << row.name;
        // FaxHeaderRange answers null for a cover-only job, so none of the numbers may appear in
        // its header. In the other rows all three must.
        for (const char* number : {"0311", "0422", "0533"})
            EXPECT_EQ(Text(job).find(number) != std::string::npos, row.numbers) << row.name << " " << number;
    }
}

TEST_F(FaxJobTest, ResetCarriesTheJobsFaxItemsIntoTheNewSettings) {
    // Two devices stand for the settings before and after a reset. CopyFaxSettings is called
    // directly instead of going through one.
    Pdev* old_pdev = Enable();
    Pdev* new_pdev = Enable();
    ASSERT_NE(old_pdev, nullptr);
    ASSERT_NE(new_pdev, nullptr);
    SetText(old_pdev, 374, u"C:\\Temp\\job.spk");
    // Item 375 fills its whole 258-byte field without a terminator: read within the
    // field, it is cut before its last unit.
    BYTE* field = reinterpret_cast<BYTE*>(&old_pdev->devmode) + 1188;
    // 129 units of 2 bytes fill all 258 bytes, so no zero is left that could end the text.
    for (size_t i = 0; i < 129; ++i) std::memcpy(field + 2 * i, u"x", 2);
    // Values other than 0 are used throughout, so an item that was never written would be noticed
    // if its default is 0.
    const std::vector<std::pair<DDMID, int64_t>> items = {{376, 1}, {377, 2}, {379, 1}, {380, 3}, {381, 1}};
    for (const auto& [id, value] : items) Set(old_pdev, id, value);
    ASSERT_TRUE(CopyFaxSettings(&new_pdev->devmode, &old_pdev->devmode, new_pdev->printer_data));
    for (const auto& [id, value] : items) EXPECT_EQ(GetPdevSettingValue(new_pdev, id), value) << id;
    EXPECT_EQ(std::u16string(GetPdevSettingString(new_pdev, 374)), u"C:\\Temp\\job.spk");
    // 128 characters: the last of the 129 units gave way to the terminator.
    EXPECT_EQ(std::u16string(GetPdevSettingString(new_pdev, 375)), std::u16string(128, u'x'));
    EXPECT_FALSE(CopyFaxSettings(&new_pdev->devmode, nullptr, new_pdev->printer_data));
    DisablePdev(reinterpret_cast<DHPDEV>(old_pdev));
    DisablePdev(reinterpret_cast<DHPDEV>(new_pdev));
}

// With the document monitor in use, each recipient's job is registered for its own
// recipient when its header is written and launched once its job is done; the
// document's own job (the first recipient's) at the document's end. One job for all
// registers once.
TEST_F(FaxJobTest, EachRecipientsJobIsRegisteredWithTheMonitorAndLaunchedWithIt) {
    // Has to be in place before the documents run, as their jobs register with this double.
    ASSERT_TRUE(kelv::testing::InstallPravikDouble(root(), BuildOut()));
    // The double reports its calls as debug output. What earlier steps left there is taken and
    // thrown away next.
    testhooks::CaptureDebugOutput(true);
    (void)testhooks::TakeDebugOutput();
    const std::vector<Recipient> two = {{u"0311", u"Ann"}, {u"0422", u"Bob"}};
    // "0311" and "0422" as the monitor's ANSI number texts, in hex.
    const std::string ann = "30333131", bob = "30343232";
    struct Row {
        const char* name;
        LONG one_for_all;
        // With a job each, the first launch is Bob's, made as soon as his job is closed; Ann's
        // registration is set aside meanwhile and launched at the document's end. Registering both
        // before any launch is what the order proves.
        std::vector<std::string> calls;  // registrations by number, launches
    } rows[] = {
        {"a job each", 0, {ann, bob, "launch", "launch"}},
        {"one job for all", 1, {ann, "launch"}},
    };
    for (const Row& row : rows) {
        recipient_sinks_.clear();
        // Items 1321 and 8201 are set in this test alone, and with them the document monitor takes
        // part.
        ASSERT_TRUE(Run({{376, 1}, {379, row.one_for_all}, {380, 2}, {1321, 1}, {8201, 1}}, two, 1)) << row.name;
        std::vector<std::string> calls;
        for (const std::u16string& line : testhooks::TakeDebugOutput()) {
            const std::string text(line.begin(), line.end());
            // The number is searched for in the whole report line; "?" marks a registration that
            // names neither recipient, so it fails the comparison visibly.
            if (text.rfind("pravik: QltSetQltData", 0) == 0)
                calls.push_back(text.find(ann) != std::string::npos ? ann : text.find(bob) != std::string::npos ? bob : "?");
            if (text.rfind("pravik: QltExecPravik", 0) == 0) calls.push_back("launch");
        }
        EXPECT_EQ(calls, row.calls) << row.name;
        // A count other than 0 would mean that a job kept its hold on the monitor after the device
        // was closed.
        EXPECT_EQ(settings::GetPravikReferenceCount(), 0) << row.name;
    }
    testhooks::CaptureDebugOutput(false);
    kelv::testing::UninstallPravik();
}

TEST_F(FaxJobTest, AFailingRecipientDoesNotCancelTheOthers) {
    const std::vector<Recipient> three = {{u"0311", u"Ann"}, {u"0422", u"Bob"}, {u"0533", u"Cy"}};
    // Sized beforehand so the failure can be planted. BeginRecipientJob enlarges the vector only
    // when it is too short, so these two sinks are the ones used.
    recipient_sinks_.resize(2);
    // Slot 0 is the second recipient. Its job breaks after 100 bytes, long before it is complete.
    recipient_sinks_[0].fail_after_bytes = 100;
    BOOL ended = FALSE;
    ASSERT_TRUE(Run({{376, 1}, {379, 0}, {380, 3}}, three, 2, &ended));
    // The document's end reports the first recipient's job, which went well, so the answer stays
    // TRUE.
    EXPECT_TRUE(ended);
    ASSERT_EQ(recipient_sinks_.size(), 2u);
    EXPECT_FALSE(sink_.aborted);
    EXPECT_TRUE(recipient_sinks_[0].aborted);
    // EndRecipientJob clears the bytes, so no half fax is left behind.
    EXPECT_TRUE(recipient_sinks_[0].bytes.empty());
    EXPECT_FALSE(recipient_sinks_[1].aborted);
    // The third job comes after the broken one. Its single job end and its own number show that
    // the stream was usable again.
    const Job third = Decoded(recipient_sinks_[1]);
    EXPECT_EQ(std::count(third.lines.begin(), third.lines.end(), "EB"), 1);
    EXPECT_NE(Text(third).find("0533"), std::string::npos);
}

// ---- form registration ----------------------------------------------------------------------------

TEST_F(FaxJobTest, FormFilePathsAreBuiltOnlyFromPlainNames) {
    struct Row {
        const char16_t* folder;
        const char16_t* name;
        int result;
        // Null means that just the result and the length are checked.
        const char16_t* path;
    };
    // Adding the 9 characters of "\LOGO.KFM" puts this folder 2 over the limit of 260, while the
    // next one lands exactly on it.
    const std::u16string long_folder = u"C:\\" + std::u16string(250, u'f');  // 253 + "\LOGO.KFM" = 262
    const std::u16string fits = u"C:\\" + std::u16string(248, u'f');        // 251 + 9 = 260
    // The first two rows give the same path, so a folder that ends in a backslash does not get a
    // second one. The refused names would leave the folder, name a drive, hold a control character
    // or be empty.
    const Row rows[] = {
        {u"C:\\Forms", u"LOGO", 0, u"C:\\Forms\\LOGO.KFM"},
        {u"C:\\Forms\\", u"LOGO", 0, u"C:\\Forms\\LOGO.KFM"},
        {long_folder.c_str(), u"LOGO", -1, nullptr},
        {fits.c_str(), u"LOGO", 0, nullptr},
        {u"C:\\Forms", u"..\\boot", -1, nullptr},
        {u"C:\\Forms", u"a/b", -1, nullptr},
        {u"C:\\Forms", u"C:x", -1, nullptr},
        {u"C:\\Forms", u"..", -1, nullptr},
        {u"C:\\Forms", u"a\x01", -1, nullptr},
        {u"C:\\Forms", u"", -1, nullptr},
    };
    for (const Row& row : rows) {
        std::u16string path;
        EXPECT_EQ(MakeFormFilePath(row.folder, row.name, u"KFM", &path), row.result) << kelv::testing::U8(row.name);
        if (row.path != nullptr) {
            EXPECT_EQ(path, row.path);
        }
        // An accepted path has at most 260 characters, whichever folder it came from.
        if (row.result == 0) {
            EXPECT_LT(path.size(), 261u);
        }
    }
}

TEST_F(FaxJobTest, FormRegistrationStoresThePageAsANamedFormAndCopiesTheJobToItsFile) {
    sink_ = device::MemorySink{};
    Pdev* pdev = Enable();
    ASSERT_NE(pdev, nullptr);
    // The test model is a fax device, so the flag is cleared to send the job down the printing
    // path.
    pdev->fax_device = 0;
    // Item 336 turns on form registration; items 338 and 1829 give the form's name and folder.
    Set(pdev, 336, 1);
    SetText(pdev, 338, u"LOGO");
    SetText(pdev, 1829, u"C:\\Forms\\Kept\\");
    ASSERT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Report"), 7));
    ASSERT_TRUE(DocStartPage(pdev));
    ASSERT_EQ(EnsurePageForDrawing(pdev), 0);
    ASSERT_EQ(FillRectangleMark(pdev, RECTL{100, 200, 1000, 400}, 0), 0);
    ASSERT_TRUE(DocSendPage(pdev));
    ASSERT_TRUE(DocEndDoc(pdev, 0));
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));
    const Job job = Decoded(sink_);
    // The form name has to precede the page and the form's end has to follow it, both inside the
    // one job.
    EXPECT_EQ(Outline(job), (std::vector<std::string>{"EE", "Ec", "page", "FB", "ED", "EF", "EB"}));
    EXPECT_NE(std::find(job.lines.begin(), job.lines.end(), "EE 4 \"LOGO\""), job.lines.end());
    // The stored file is the same sequence of bytes as the job, header and job end included.
    EXPECT_EQ(ReadHostFile("c/Forms/Kept/LOGO.KFM"), Text(job));

    // A name that is no plain file name refuses the document before any byte.
    sink_ = device::MemorySink{};
    pdev = Enable();
    ASSERT_NE(pdev, nullptr);
    pdev->fax_device = 0;
    Set(pdev, 336, 1);
    SetText(pdev, 338, u"..\\x");
    // Cleared first, so the code read afterwards can only come from the refused start.
    SetLastError(0);
    EXPECT_FALSE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Report"), 7));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));
    // CheckFormFilePath runs before any output, so not even a job header may have been written.
    EXPECT_TRUE(sink_.bytes.empty());
}

// ---- page-processing hook ------------------------------------------------------------------------

std::vector<uint8_t> FromHex(const std::string& hex) {
    // Takes two digits at a time; a single digit left at the end is ignored.
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The field after "name=" of the double's report, up to the next space.
std::string Field(const std::string& line, const std::string& name) {
    // The leading space keeps a name from matching the tail of a longer one. In "hook: callHB
    // page=12 names=x" the field "page" gives "12".
    const size_t at = line.find(" " + name + "=");
    if (at == std::string::npos) return {};
    const size_t start = at + name.size() + 2;
    // Skips the space and the equals sign. For the last field no space follows, and the rest of
    // the line is returned.
    return line.substr(start, line.find(' ', start) - start);
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    // The top byte is widened to unsigned before the shift, since shifting 0x80 or more into the
    // sign bit of an int would overflow. Offsets are not checked, so the callers assert the
    // block's size first.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

class PageHookTest : public FaxJobTest {
  protected:
    void SetUp() override {
        FaxJobTest::SetUp();
        // Capture begins after the base set-up, so HookLine does not have to deal with output from
        // it.
        testhooks::CaptureDebugOutput(true);
    }
    void TearDown() override {
        // The variable belongs to the process and would make the library fail in later tests too.
        unsetenv("KELV_DOUBLE_FAIL");
        (void)testhooks::TakeDebugOutput();
        testhooks::CaptureDebugOutput(false);
        FaxJobTest::TearDown();
    }
    // An open page of an ordinary job on the printer, colour item 270 set.
    Pdev* OpenPage(int64_t colour) {
        sink_ = device::MemorySink{};
        Pdev* pdev = Enable();
        // An assertion that returns is not possible in a function with a result, so the null case
        // is tested separately.
        EXPECT_NE(pdev, nullptr);
        if (pdev == nullptr) return nullptr;
        pdev->fax_device = 0;
        // Set before the document starts, so the whole job sees one colour choice.
        Set(pdev, 270, colour);
        EXPECT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Report"), 7));
        EXPECT_TRUE(DocStartPage(pdev));
        EXPECT_EQ(EnsurePageForDrawing(pdev), 0);
        return pdev;
    }
    // One page through the hook: drawn into the page file, then run.
    int HookPage(Pdev* pdev, PageHook* hook, std::u16string* page_file, std::u16string* output_file) {
        // The order matters: redirect, draw, record the page start, restore the stream, then run.
        // Drawn after the restore, the rectangle would go into the job instead of the page file.
        EXPECT_EQ(RedirectPageToHookFile(pdev, hook), 0);
        *page_file = hook->page_file;
        EXPECT_EQ(FillRectangleMark(pdev, RECTL{10, 20, 30, 40}, 0), 0);
        // 'Q' is the paper code and reappears as 81 in the page start that is sent. Sizes are in
        // millimetres.
        RecordHookPageStart(hook, HookPageStart{2, 0, 'Q', 210.0f, 297.0f, 1});
        EXPECT_EQ(RestoreStreamAfterHook(pdev, hook), 0);
        const int result = RunPageHook(pdev, hook);
        *output_file = hook->output_file;
        return result;
    }
    static std::string HookLine() {
        std::string found;
        for (const std::u16string& line : testhooks::TakeDebugOutput()) {
            const std::string text = kelv::testing::U8(line);
            // A later matching line replaces an earlier one, so the last call is what is returned;
            // empty means that the library was not called.
            if (text.rfind("hook: callHB", 0) == 0) found = text;
        }
        return found;
    }
};

TEST_F(PageHookTest, TheLibraryGetsTheBlocksAndThePageComesBackAsOneImage) {
    Pdev* pdev = OpenPage(1);
    ASSERT_NE(pdev, nullptr);
    Set(pdev, 16, 2);
    PageHook* hook = InitPageHook(pdev);
    ASSERT_NE(hook, nullptr);
    std::u16string page_file, output_file;
    ASSERT_EQ(HookPage(pdev, hook, &page_file, &output_file), 0);
    // Both temporary files are gone.
    EXPECT_EQ(GetFileAttributesW(page_file.c_str()), INVALID_FILE_ATTRIBUTES);
    // The hook's names are cleared along with the files, which is why HookPage copies the page
    // file's name before the run.
    EXPECT_TRUE(hook->page_file.empty() && hook->output_file.empty());

    const std::string line = HookLine();
    ASSERT_FALSE(line.empty());
    EXPECT_NE(Field(line, "page"), "0");  // the page's commands reached the page file
    EXPECT_EQ(Field(line, "names"), "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kelvhook.names");
    // HookParams: 236, colour (item 270), then the fixed values; 128 zero bytes at 96.
    const std::vector<uint8_t> params = FromHex(Field(line, "params"));
    ASSERT_EQ(params.size(), 236u);
    // Pairs of byte offset and expected 32-bit value. The word at 4 follows item 270, set to 1 by
    // OpenPage.
    const std::pair<size_t, uint32_t> words[] = {
        {0, 236}, {4, 1},  {8, 0},  {12, 1}, {16, 0}, {20, 0}, {24, 2}, {28, 4}, {32, 2},    {36, 1},
        {40, 8},  {44, 0}, {48, 0}, {52, 1}, {56, 0}, {60, 0}, {64, 8}, {68, 0}, {72, 2},    {76, 3},
        {80, 0},  {84, 1}, {88, 8192}, {92, 0xFF000000u}, {224, 2}, {228, 0}, {232, 0}};
    for (const auto& [offset, value] : words) EXPECT_EQ(Le32(params, offset), value) << "params at " << offset;
    for (size_t i = 96; i < 224; ++i) EXPECT_EQ(params[i], 0) << i;
    const std::vector<uint8_t> record = FromHex(Field(line, "record"));
    ASSERT_EQ(record.size(), 552u);
    EXPECT_EQ(Le32(record, 0), 552u);
    // Apart from the size in its first four bytes the record is all zero: 552 - 4 = 548.
    EXPECT_EQ(std::count(record.begin() + 4, record.end(), 0), 548);
    // HookPageContext: 600 dpi; the free-size paper 304.8 x 1200 mm is 7200 x 28346
    // pixels (28346.46); the temp folder; item 16 = 2 with item 321 not 2 gives 2.
    const std::vector<uint8_t> context = FromHex(Field(line, "context"));
    ASSERT_EQ(context.size(), 296u);
    EXPECT_EQ(Le32(context, 0), 296u);
    EXPECT_EQ(Le32(context, 4), 0x1000000u);
    EXPECT_EQ(Le32(context, 8), 0x800000u);
    EXPECT_EQ(Le32(context, 12), 0x800000u);
    // Six 16-bit words from 16 to 26 hold the resolution.
    for (size_t at = 16; at <= 26; at += 2) EXPECT_EQ(Le16(context, at), 600) << at;
    EXPECT_EQ(Le16(context, 28), 7200);
    // 1200 / 25.4 x 600 = 28346.46, and the fraction is cut off.
    EXPECT_EQ(Le16(context, 30), 28346);
    // Read as a C string, so it ends at the first zero within the block.
    const std::string folder(reinterpret_cast<const char*>(context.data() + 32));
    EXPECT_EQ(folder.rfind("C:\\Users\\", 0), 0u) << folder;
    EXPECT_EQ(folder.back(), '\\');
    EXPECT_EQ(Le16(context, 292), 2);

    // The hook is given back before the page and the document are finished in the ordinary way.
    FreePageHook(hook);
    ASSERT_TRUE(DocSendPage(pdev));
    ASSERT_TRUE(DocEndDoc(pdev, 0));
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));
    // The page: start with the recorded values, the point transform of a 1200 mm page
    // (12000 x 72 / 254 = 3401.57 points), the image of the file's six bytes, FB, ED.
    const Job job = Decoded(sink_);
    EXPECT_NE(Text(job).find("HOOKED"), std::string::npos);
    std::vector<std::string> page;
    bool in_hook = false;
    for (const std::string& l : job.lines) {
        // Collecting starts at the recorded page start, whose first value is 2, and stops at the
        // first page end. "EP" lines are passed over because they are not part of what is
        // compared.
        if (l.rfind("Ec 2", 0) == 0) in_hook = true;
        if (in_hook && l.rfind("EP", 0) != 0) page.push_back(l.substr(0, 2));
        if (in_hook && l == "ED") break;
    }
    EXPECT_EQ(page, (std::vector<std::string>{"Ec", "Aa", "Cq", "FB", "ED"}));
    EXPECT_NE(std::find(job.lines.begin(), job.lines.end(), "Ec 2 0 81 210 297"), job.lines.end());
    // 0.12 is 72 / 600, from pixels to points. The negative value with the page height as offset
    // turns the vertical axis round.
    EXPECT_NE(std::find(job.lines.begin(), job.lines.end(), "Aa 0.12 0 0 -0.12 0 3401.57"), job.lines.end());
}

TEST_F(PageHookTest, AnUnprocessedPageIsNotSentAndLeavesNoFiles) {
    Pdev* pdev = OpenPage(0);
    ASSERT_NE(pdev, nullptr);
    PageHook* hook = InitPageHook(pdev);
    ASSERT_NE(hook, nullptr);
    // Makes the double fail in its processing call, after the page file has been written.
    setenv("KELV_DOUBLE_FAIL", "callHB", 1);
    // What lies before this point was written by the job's start and is kept out of the search
    // below.
    const size_t before = sink_.bytes.size();
    std::u16string page_file, output_file;
    EXPECT_EQ(HookPage(pdev, hook, &page_file, &output_file), -1);
    // The library has to have been called; otherwise the -1 could come from an earlier step and
    // prove nothing.
    EXPECT_FALSE(HookLine().empty());
    EXPECT_EQ(GetFileAttributesW(page_file.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(output_file.c_str()), INVALID_FILE_ATTRIBUTES);
    // Nothing of the page reached the job.
    (void)device::FlushOutput(PdevStream(pdev));
    // Searched after a flush, because a page start still in the stream's buffer would not show in
    // the sink.
    EXPECT_EQ(std::string(sink_.bytes.begin() + static_cast<std::ptrdiff_t>(before), sink_.bytes.end()).find("Ec"),
              std::string::npos);
    FreePageHook(hook);
    // A colour the library cannot take: no hook.
    Set(pdev, 270, 3);
    EXPECT_EQ(InitPageHook(pdev), nullptr);
    (void)DocEndDoc(pdev, ED_ABORTDOC);
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));
}

// The page file gets the page start in its pixel-size form; the hook state keeps the
// millimetres, and the page sent in place of the hooked one starts in its normal form.
TEST_F(PageHookTest, ThePageFileGetsThePageStartInDevicePixels) {
    Pdev* pdev = OpenPage(1);
    ASSERT_NE(pdev, nullptr);
    PageHook* hook = InitPageHook(pdev);
    ASSERT_NE(hook, nullptr);
    ASSERT_EQ(hook->resolution, 600);
    // Attaching the hook to the device is what switches SendPageStart to pixel sizes. It is
    // detached before the stream is restored, so later page starts are written in millimetres.
    pdev->page_hook = hook;
    ASSERT_EQ(RedirectPageToHookFile(pdev, hook), 0);
    const std::u16string page_file = hook->page_file;
    // 210 x 297 mm at 600 dpi: 4960.6 and 7015.7 pixels, rounded to 4961 and 7016.
    ASSERT_EQ(SendPageStart(pdev, 1, 4, 'Q', 210.0f, 297.0f, 1), 0);
    pdev->page_hook = nullptr;
    ASSERT_EQ(RestoreStreamAfterHook(pdev, hook), 0);
    std::string page;
    // Read between the restore and the run, since the run removes the page file.
    HANDLE file = CreateFileW(page_file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got != 0) page.append(buffer, got);
    CloseHandle(file);
    const auto* bytes = reinterpret_cast<const uint8_t*>(page.data());
    const std::vector<std::string> lines = device::CommandLines(device::DecodeKorvaJob(bytes, page.size()));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Ec 1 4 81 4961 7016");
    // SendPageStart recorded these itself; the test does not call RecordHookPageStart here.
    EXPECT_EQ(hook->page_start.width, 210.0f);
    EXPECT_EQ(hook->page_start.height, 297.0f);
    ASSERT_EQ(RunPageHook(pdev, hook), 0);
    (void)device::FlushOutput(PdevStream(pdev));
    const Job job = Decoded(sink_);
    // The same page start as in the page file, now with millimetres, because it goes to the
    // printer's job.
    EXPECT_NE(std::find(job.lines.begin(), job.lines.end(), "Ec 1 4 81 210 297"), job.lines.end());
    FreePageHook(hook);
    (void)DocEndDoc(pdev, ED_ABORTDOC);
    DisablePdev(reinterpret_cast<DHPDEV>(pdev));
}

// The files in the driver's temporary folder (on the host).
size_t TempFileCount() {
    WCHAR temp[MAX_PATH + 1] = {};
    // SIZE_MAX is no possible count, so an unknown folder does not pass for an empty one.
    if (GetTempPathW(MAX_PATH + 1, temp) == 0) return SIZE_MAX;
    std::string path = kelv::testing::U8(temp);
    std::replace(path.begin(), path.end(), '\\', '/');
    // "C:\Users\x" becomes the test root followed by "/c/Users/x": the drive letter is put in
    // lower case and the colon dropped.
    const std::string host = testhooks::Root() + "/" + static_cast<char>(std::tolower(path[0])) + path.substr(2);
    std::error_code error;
    size_t n = 0;
    // With the error code given, a folder that cannot be opened yields no entries, and the count
    // is 0.
    for (const auto& entry : std::filesystem::directory_iterator(host, error)) n += entry.is_regular_file() ? 1 : 0;
    return n;
}

TEST_F(PageHookTest, AHookJobSendsEachPageAsTheLibrarysImageOrFails) {
    for (const bool fails : {false, true}) {
        // The working round comes first because the variable stays set until TearDown.
        if (fails) setenv("KELV_DOUBLE_FAIL", "callHB", 1);
        sink_ = device::MemorySink{};
        Pdev* pdev = Enable();
        ASSERT_NE(pdev, nullptr);
        pdev->fax_device = 0;
        // Here the hook is reached through the document flow itself instead of being called step
        // by step.
        Set(pdev, 1343, 1);
        Set(pdev, 270, 0);
        // Counted before the document starts, so the comparison after it shows whether a page or
        // output file was left.
        const size_t files = TempFileCount();
        ASSERT_TRUE(DocStartDoc(pdev, const_cast<WCHAR*>(u"Report"), 7));
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(DocStartPage(pdev));
            ASSERT_EQ(EnsurePageForDrawing(pdev), 0);
            ASSERT_EQ(FillRectangleMark(pdev, RECTL{10, 20, 30, 40}, 0), 0);
            // Succeeds in the failing round too: the pages are held, and the library sees them
            // only when the document ends.
            ASSERT_TRUE(DocSendPage(pdev));
        }
        EXPECT_EQ(DocEndDoc(pdev, 0), fails ? FALSE : TRUE);
        DisablePdev(reinterpret_cast<DHPDEV>(pdev));
        EXPECT_EQ(TempFileCount(), files) << (fails ? "failing" : "working");
        size_t calls = 0;
        for (const std::u16string& line : testhooks::TakeDebugOutput()) {
            const std::string text = kelv::testing::U8(line);
            if (text.rfind("hook: callHB", 0) == 0) {
                ++calls;
                EXPECT_NE(Field(text, "page"), "0");
            }
        }
        // A failure on the first page ends the job, so the second page is never handed over.
        EXPECT_EQ(calls, fails ? 1u : 2u);
        const Job job = Decoded(sink_);
        EXPECT_EQ(job.aborted, fails);
        if (fails) continue;
        std::vector<std::string> outline;
        for (const std::string& l : job.lines) {
            // "CG", the drawn rectangle, is kept in the list on purpose: its absence from the
            // expected outline shows that "Cq", the image, took its place.
            const std::string name = l.substr(0, 2);
            if (name == "Ec" || name == "Cq" || name == "CG" || name == "FB" || name == "ED" || name == "EB")
                outline.push_back(name);
        }
        // The drawn rectangles went to the library only.
        EXPECT_EQ(outline, (std::vector<std::string>{"Ec", "Cq", "FB", "ED", "Ec", "Cq", "FB", "ED", "EB"}));
    }
}

}  // namespace
}  // namespace kelv::graphics
