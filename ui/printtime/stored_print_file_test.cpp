// The stored print file: the scan's kinds and refusals, and the resend as a spooler job
// whose bytes are read back from the spool folder.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context_test_support.h"
#include "settings/storage/printer_data.h"
#include "ui/printtime/stored_print_file.h"

namespace kelv::ui::printtime {
namespace {

// The hex escape ends at the percent sign, which is not a hex digit, so this is nine bytes.
const std::string kUel = "\x1b%-12345X";

// Scan writes through the host path c/stored.prn and opens the same file as C:\stored.prn. The
// file is replaced on each call and its handle closed, so one row does not affect the next.
class StoredPrintFileTest : public settings::testing::PrinterModelTest {
  protected:
    // Scans `bytes` written as C:\stored.prn.
    bool Scan(const std::string& bytes, int64_t* size, int64_t* start, int64_t* trailer, int* kind) {
        WriteHostFile("c/stored.prn", bytes);
        HANDLE file = CreateFileW(u"C:\\stored.prn", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        const BOOL ok = ScanStoredPrintFile(file, size, start, trailer, kind);
        CloseHandle(file);
        return ok != FALSE;
    }
};

// Offsets count from the first byte of the file: start is the byte after the language line,
// trailer the first byte of the UEL that ends the data. language is 9 + 10 + 27 = 46 bytes and
// body is 11, so the rows with one UEL after that body expect start 46 and trailer 57.
TEST_F(StoredPrintFileTest, ScanRows) {
    const std::string head = kUel + "@PJL JOB\r\n";
    const std::string body = "KORVA BODY\n";
    struct Row {
        const char* what;
        std::string bytes;
        bool ok;
        int kind;
        int64_t start, trailer;
    };
    const std::string language = head + "@PJL ENTER LANGUAGE=KORVA\r\n";
    const std::string pl = head + "@PL>KORVA\n";
    const std::string long_line = std::string(1024, 'x');
    // A job-information block as a long job ends with it: a line per page, past 1024 bytes.
    std::string pages_info = "@PJL COMMENT QZJOBINFO START\n";
    // Pages 1 to 9 give 47 bytes each and pages 10 to 40 give 48, so with the 29-byte START line
    // the block has 29 + 423 + 1488 = 1940 bytes. That puts the last UEL outside the file's last
    // 1024 bytes.
    for (int page = 1; page <= 40; ++page)
        pages_info += "@PJL COMMENT QZJOBINFO PAGE=" + std::to_string(page) + " PAPER=A4 SIDES=1\n";
    // The end-line row expects trailer 57 + 9 + 10 = 76, the last UEL and not the first one after
    // the body. The row with a line of exactly 1024 bytes expects start 1026 + 6 = 1032 and
    // trailer 1043. The zero-byte row passes its length, as the string would otherwise stop at the
    // zero.
    const std::vector<Row> rows = {
        {"its own job information of more than 1024 bytes after the last UEL",
         language + body + kUel + pages_info + "@PJL COMMENT QZJOBINFO END\n", true, 3,
         static_cast<int64_t>(language.size()), static_cast<int64_t>(language.size() + body.size())},
        {"as much text after the last UEL without the end of job information", language + body + kUel + pages_info,
         false, 0, 0, 0},
        {"the language line, the body, an end line and a final UEL",
         language + body + kUel + "@PJL EOJ\r\n" + kUel, true, 2, static_cast<int64_t>(language.size()),
         static_cast<int64_t>(language.size() + body.size() + kUel.size() + 10)},
        {"a @PL> line", pl + body + kUel, true, 1, static_cast<int64_t>(pl.size()),
         static_cast<int64_t>(pl.size() + body.size())},
        {"its own job information after the last UEL", language + body + kUel + "@PJL COMMENT QZJOBINFO START\n" +
                                                             "@PJL COMMENT QZJOBINFO END\n",
         true, 3, static_cast<int64_t>(language.size()), static_cast<int64_t>(language.size() + body.size())},
        {"a line of exactly 1024 bytes with CR LF", long_line + "\r\n@PL>K\n" + body + kUel, true, 1,
         static_cast<int64_t>(1026 + 6), static_cast<int64_t>(1026 + 6 + body.size())},
        {"a line of 1024 bytes followed by another byte", long_line + "y\n@PL>K\n" + body + kUel, false, 0, 0, 0},
        {"no UEL in the last 1024 bytes", language + body + std::string(1100, 'z'), false, 0, 0, 0},
        {"a zero byte near the end", language + body + kUel + std::string("a\0b", 3), false, 0, 0, 0},
        {"no language line", head + body + kUel, false, 0, 0, 0},
        {"the only UEL before the data start", kUel + "@PL>K\n", false, 0, 0, 0},
    };
    for (const Row& r : rows) {
        // No expected value is negative, so an output that the scan leaves unwritten shows up as
        // -1.
        int64_t size = -1, start = -1, trailer = -1;
        int kind = -1;
        EXPECT_EQ(Scan(r.bytes, &size, &start, &trailer, &kind), r.ok) << r.what;
        if (!r.ok) continue;
        EXPECT_EQ(kind, r.kind) << r.what;
        EXPECT_EQ(start, r.start) << r.what;
        EXPECT_EQ(trailer, r.trailer) << r.what;
        EXPECT_EQ(size, static_cast<int64_t>(r.bytes.size())) << r.what;
    }
}

TEST_F(StoredPrintFileTest, ResendSendsTheBodyBetweenAFreshHeaderAndTrailer) {
    HANDLE printer = AddPrinter("Sample", "");
    ASSERT_NE(printer, nullptr);
    {  // the job is read after its end
        // The first GetPrinterW call only asks for the size. The same buffer goes back to
        // SetPrinterW with one attribute added, so the other values stay as read. The attribute
        // keeps the finished job, which GetJobW and the spool file read below depend on.
        DWORD needed = 0;
        (void)GetPrinterW(printer, 2, nullptr, 0, &needed);
        std::vector<BYTE> level2(needed);
        ASSERT_TRUE(GetPrinterW(printer, 2, level2.data(), needed, &needed));
        reinterpret_cast<PRINTER_INFO_2W*>(level2.data())->Attributes |= PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS;
        ASSERT_TRUE(SetPrinterW(printer, 2, level2.data(), 0));
    }
    settings::ModelContext* model = settings::OpenModelContext(printer);
    ASSERT_NE(model, nullptr);
    auto* d = static_cast<DriverDevmode*>(settings::AllocDevmodeBuffer(0));
    auto* p = static_cast<PrinterData*>(GlobalAlloc(GPTR, sizeof(PrinterData)));
    ASSERT_TRUE(settings::FillDefaultSettings(model, d, p, u"Sample"));
    ASSERT_TRUE(settings::LoadPrinterData(printer, p, model));
    const std::string body = "BODY-OF-THE-FORM\n";
    const std::string stored = kUel + "@PJL JOB\r\n@PJL ENTER LANGUAGE=KORVA\r\n" + body + kUel + "@PJL EOJ\r\n" + kUel;
    WriteHostFile("c/forms/form1.prn", stored);
    // The missing file is tried first, so the later check that job 1 is form1.prn also shows that
    // the failed call took no job number.
    EXPECT_EQ(SendStoredPrintFile(model, d, p, u"C:\\forms\\missing.prn", u"Sample", u"FILE:", FALSE), -2);
    ASSERT_EQ(SendStoredPrintFile(model, d, p, u"C:\\forms\\form1.prn", u"Sample", u"FILE:", FALSE), 0);
    // The printer's first job.
    DWORD needed = 0;
    GetJobW(printer, 1, 1, nullptr, 0, &needed);
    std::vector<BYTE> job(needed);
    ASSERT_TRUE(GetJobW(printer, 1, 1, job.data(), needed, &needed));
    const auto* info = reinterpret_cast<const JOB_INFO_1W*>(job.data());
    EXPECT_EQ(std::u16string(info->pDocument), u"form1.prn");
    const std::string sent = ReadHostFile("c/Windows/System32/spool/PRINTERS/1.prn");
    // A fresh header before the body; the body from after the language line up to the
    // final UEL; then a fresh trailer, which begins with its own UEL.
    const std::string copied = body + kUel + "@PJL EOJ\r\n";
    // These are bytes 46 to 81 of the stored file: 17 of body, 9 of UEL and 10 of end line. The
    // final UEL at 82 is left out, since the fresh trailer brings its own.
    const size_t at = sent.find(copied);
    ASSERT_NE(at, std::string::npos);
    // The body straight after the stored language line would mean that the copy began before the
    // data start.
    EXPECT_EQ(sent.find("ENTER LANGUAGE=KORVA\r\n" + body), std::string::npos);
    EXPECT_EQ(sent.compare(0, kUel.size(), kUel), 0);
    EXPECT_NE(sent.substr(0, at).find("@PJL"), std::string::npos);
    const std::string trailer = sent.substr(at + copied.size());
    ASSERT_FALSE(trailer.empty());
    EXPECT_EQ(trailer.compare(0, kUel.size(), kUel), 0);
    settings::FreeDevmodeBuffer(d);
    GlobalFree(p);
    (void)settings::CloseModelContext(model);
}

}  // namespace
}  // namespace kelv::ui::printtime
