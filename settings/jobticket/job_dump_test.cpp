// Whole jobs written by the job-ticket writers, listed by "kelv dump" end to end in
// both dialects (header with its placeholder, pages, job-information block, trailer),
// malformed frames named with their offset, and "kelv jobheader" on the sample printer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "settings/items/item_access.h"
#include "settings/jobticket/job_header.h"
#include "settings/jobticket/job_info.h"
#include "settings/model/model_test_support.h"

namespace kelv::settings {
namespace {

// The three command records take three different routes through the header writer: a literal line
// with no item, a marker (text starting with %) that yields the placeholder, and a line whose
// value is read from item 12. The caps argument becomes section 26, where 0x40000 selects the PJL
// dialect and 0x4000000 allows the placeholder.
std::string Model(uint32_t caps) {
    return "file: DUMP.DDD\ntitle: \"Dump\"\nversion: \"Dump:1.0.1\"\nformat_version: 0x2000\n"
           "model_name: \"Dump Printer\"\nsections: {2: 400, 5: 2, 26: " +
           std::to_string(caps) +
           "}\ncommands:\n"
           "  - {id: 1, item: 0, conditions: [], command: \"@PJL JOB NAME=\", value_text: \"\\\"T\\\"\"}\n"
           "  - {id: 2, item: 0, conditions: [], command: \"%MARK\"}\n"
           "  - {id: 3, item: 12, conditions: [], command: \"@QTY=\"}\n";
}

class JobDumpTest : public testing::ModelFileTest {
  protected:
    void SetUp() override {
        ModelFileTest::SetUp();
        devmode_ = static_cast<DriverDevmode*>(AllocDevmodeBuffer(0));
        printer_data_ = static_cast<PrinterData*>(GlobalAlloc(GPTR, sizeof(PrinterData)));
        context_.devmode = devmode_;
        context_.printerData = printer_data_;
        context_.printer = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x5150));
        // The expected listings rest on these four values. Item 12 = 2 gives the @QTY=2 line,
        // while 321 = 2, 446 = 1 and 1328 = 1 together open the marker's placeholder branch;
        // change one of those three and the PAD line is gone.
        ASSERT_EQ(SetItemValueDirect(devmode_, printer_data_, 12, 2, 2, 2), 0);
        ASSERT_EQ(SetItemValueDirect(devmode_, printer_data_, 321, 3, 2, 2), 0);
        ASSERT_EQ(SetItemValueDirect(devmode_, printer_data_, 446, 8, 1, 1), 0);
        ASSERT_EQ(SetItemValueDirect(devmode_, printer_data_, 1328, 1, 4, 1), 0);
    }
    void TearDown() override {
        // Each buffer goes back through the counterpart of the call that made it in SetUp, before
        // the base class takes down its own part.
        FreeDevmodeBuffer(devmode_);
        GlobalFree(printer_data_);
        ModelFileTest::TearDown();
    }
    // Header, two text lines and four commands, the UEL, the block, the job end.
    std::string Job() {
        std::string header(2048, '\0');
        const int n = WriteJobHeader(&main_, &linked_, &context_, nullptr, 0, header.data(), header.size());
        EXPECT_GT(n, 0);
        // EXPECT_GT does not stop the function, and a fatal assertion cannot be used in one that
        // returns a value. A negative result is therefore turned into an empty header here, before
        // it could become a huge size_t.
        std::string job = header.substr(0, n > 0 ? static_cast<size_t>(n) : 0);
        job += "%QZMRQ-1.5.1%\n%WINNT-6.1,MRQDRV-2702.1%\n";
        // The int{} casts give the list one element type, since it mixes characters with numbers
        // such as 0x90. The bytes read as E A 144, E c 1 0 5, E D, E B, which are the four command
        // lines in kPages.
        for (int b :
             {int{'E'}, int{'A'}, 0x90, int{'E'}, int{'c'}, 1, 0, 5, int{'E'}, int{'D'}, int{'E'}, int{'B'}})
            job.push_back(static_cast<char>(b));
        char text[1024];
        // Nine is the escape byte plus the eight characters of %-12345X. The terminator is not
        // counted but is written, so the append below can treat the buffer as a C string.
        EXPECT_EQ(WriteJobUel(text, sizeof text), 9);
        job += text;
        JobInfo* info = CreateJobInfo(1, 4);
        SetJobInfoPdl(info, 1, "1.5.1");
        SetJobInfoJobType(info, 0);
        info->present[24] = info->present[27] = info->present[33] = 1;
        // Zero-initialised so that unset fields stay out of the expected line: position 1 and A4
        // come back as PAGEINFO=SIZE[A4]:POS[1].
        JobPageRecord page{};
        page.position = 1;
        std::strcpy(page.paperSize, "A4");
        EXPECT_TRUE(AppendPageRecord(info->pages, &page));
        uint32_t more = 0;
        uint16_t warnings = 0;
        const size_t block = WriteJobInfoBlock(info, text, sizeof text, &more, &warnings);
        // The same buffer serves the exit sequence, the block and the job end in turn, so each
        // piece must be appended before the next writer overwrites it.
        job.append(text, block);
        DestroyJobInfo(info);
        const int end = WriteJobEnd(&main_, &linked_, text, sizeof text);
        EXPECT_GT(end, 0);
        job.append(text, static_cast<size_t>(end));
        return job;
    }
    // Runs the dump on the bytes and strips the first ten characters of each output line: eight
    // hex digits of offset and two spaces. The expectations therefore hold whatever the length of
    // the header before them. A line of ten characters or fewer is kept whole.
    std::vector<std::string> Dump(const std::string& bytes, int* status) {
        WriteHostFile("job.prn", bytes);
        const KelvRun run = RunKelv("dump '" + root() + "/job.prn'");
        *status = run.status;
        std::vector<std::string> lines;
        std::istringstream in(run.out);
        std::string line;
        while (std::getline(in, line)) lines.push_back(line.size() > 10 ? line.substr(10) : line);
        return lines;
    }

    DriverDevmode* devmode_ = nullptr;
    PrinterData* printer_data_ = nullptr;
    JobHeaderContext context_;
};

// Shared by both dialects, because the page part of Job() does not depend on the model. EA 144 is
// the operand byte 0x90 in decimal.
const std::vector<std::string> kPages = {"TEXT %QZMRQ-1.5.1%",
                                         "TEXT %WINNT-6.1,MRQDRV-2702.1%",
                                         "EA 144    ; StartJobCommand",
                                         "Ec 1 0 5    ; StartPageCommand",
                                         "ED    ; EndPageCommand",
                                         "EB    ; EndJobCommand",
                                         "PJL \\x1B%-12345X"};
const std::vector<std::string> kBlock = {"JOBINFO VERSION=1.2.0",
                                         "JOBINFO BEGIN",
                                         "JOBINFO PDLTYPE=PDL[KORVA]:VERSION[1.5.1]",
                                         "JOBINFO JOBTYPE=PRINT",
                                         "JOBINFO PHYSICALPAGES=1",
                                         "JOBINFO PAGEINFOBEGIN",
                                         "JOBINFO PAGEINFO=SIZE[A4]:POS[1]",
                                         "JOBINFO PAGEINFOEND",
                                         "JOBINFO END"};

// The first list is taken by value and grown in place, so the order of the arguments is the order
// in the listing: header, pages, block, trailer.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b,
                              const std::vector<std::string>& c, const std::vector<std::string>& d) {
    a.insert(a.end(), b.begin(), b.end());
    a.insert(a.end(), c.begin(), c.end());
    a.insert(a.end(), d.begin(), d.end());
    return a;
}

TEST_F(JobDumpTest, ListsWholeJobsOfBothDialects) {
    // 0x40000 together with 0x4000000 gives PJL with a placeholder. Job() must run after this
    // load, since its writers read the dialect from the loaded model.
    ASSERT_EQ(Load(Install(Model(0x40000 | 0x4000000))), kModelOk);
    int status = -1;
    std::vector<std::string> lines = Dump(Job(), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lines, Join({"PJL \\x1B%-12345X@PJL JOB NAME=\\\"T\\\"", "PAD 38 spaces", "CMD @QTY=2"}, kPages,
                          kBlock, {"PJL @PJL EOJ"}));
    // The readers of the first model are released before the second load fills main_ and linked_
    // again.
    ReleaseModelReaders(&main_, &linked_);
    // Without 0x40000 the same records give the bare dialect. The placeholder shrinks from 38 to
    // 20 spaces and the trailer becomes @EOJO, while the literal first line stays as it was
    // because it has no value item.
    ASSERT_EQ(Load(Install(Model(0x4000000))), kModelOk);
    lines = Dump(Job(), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lines, Join({"PJL \\x1B%-12345X@PJL JOB NAME=\\\"T\\\"", "PAD 20 spaces", "CMD @QTY=2"}, kPages,
                          kBlock, {"CMD @EOJO"}));
}

TEST_F(JobDumpTest, NamesMalformedFrames) {
    // Offset 00000012 is hex for 18: nine bytes of exit sequence, eight of @PJL JOB and one line
    // end, so the error points at the second line. Thirty spaces match neither placeholder length,
    // 20 or 38. In the second case the literal is split after \x1B because the E that follows
    // would otherwise be read as another hex digit.
    struct Case {
        std::string job;
        std::string error;
    } cases[] = {
        {"\x1B%-12345X@PJL JOB\n" + std::string(30, ' ') + "\n",
         "00000012  error: malformed frame: a placeholder of 30 spaces"},
        {"\x1B"
         "E@PJL JOB\n",
         "00000000  error: malformed frame: an escape sequence that is not the universal exit"},
        {"\x1B%-12345X@PJL JOB\n@PJL EOJ",
         "00000012  error: malformed frame: a header or trailer line without its line end"},
    };
    for (const Case& c : cases) {
        WriteHostFile("bad.prn", c.job);
        const KelvRun run = RunKelv("dump '" + root() + "/bad.prn'");
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find(c.error), std::string::npos) << run.out;
    }
}

TEST_F(JobDumpTest, JobHeaderCommandOnTheSamplePrinter) {
    const KelvRun add = RunKelv("printer add Demo --driver-dir '" + BuildOut() + "' --model '" + BuildOut() +
                                "/KVC5500.DDD'");
    ASSERT_EQ(add.status, 0) << add.out;
    // Staple 2 (Two at Left: above 0, a position the model offers), 4 pages per sheet (2..16), copies 3,
    // tray 4, the manual feed (code 7 equality).
    const KelvRun run = RunKelv("jobheader Demo --set 320=2 --set 295=4 --set 12=3 --set 13=4 --out '" +
                                root() + "/sample.prn'");
    ASSERT_EQ(run.status, 0) << run.out;
    // The JOBATTR lines show a literal and an item value joined inside one pair of quotes; the QTY
    // line shows a number left unquoted.
    for (const char* line :
         {"  @PJL SET QTY=3\n", "  @PJL SET JOBATTR=\"@STPL=2\"\n", "  @PJL SET JOBATTR=\"@NUP=4\"\n",
          "  @PJL SET MEDIASOURCE=MANUAL\n", "  @PJL ENTER LANGUAGE=KORVA\n",
          "  @PJL COMMENT QZJOBINFO JOBCOPIES=3\n", "  \\x1B%-12345X@PJL EOJ\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
    EXPECT_EQ(run.out.find("@TRAY=CASSETTE"), std::string::npos);
    // The header alone is listed, and said to hold no page.
    const KelvRun dump = RunKelv("dump '" + root() + "/sample.prn'");
    // Status 1 here does not mean that the listing failed: the header lines are still printed, and
    // the message about missing pages follows.
    EXPECT_EQ(dump.status, 1) << dump.out;
    EXPECT_NE(dump.out.find("@PJL ENTER LANGUAGE=KORVA"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("sample.prn: no pages\n"), std::string::npos) << dump.out;
    // An unknown item id ends with status 2, apart from the status 1 of a header that is refused
    // later on.
    EXPECT_EQ(RunKelv("jobheader Demo --set 9999=1").status, 2);

    // Accounting writes the job owner through the job-control library the model names:
    // without it the header is refused in the words the print uses, not by a bare code.
    std::filesystem::remove(root() + "/c/Windows/System32/spool/drivers/x64/3/libscanner.so");
    // This part comes last because the library stays removed for the rest of the test. The file
    // lies under root()/c as libscanner.so, while the message names it by its Windows path on
    // drive C: and as Scanner.
    const KelvRun missing = RunKelv("jobheader Demo --set 5203=1");
    EXPECT_EQ(missing.status, 1) << missing.out;
    EXPECT_NE(
        missing.out.find("kelv jobheader: The print-time prompt (setting 5203) writes the job owner through "
                         "the job-control library C:\\Windows\\System32\\spool\\drivers\\x64\\3\\Scanner, "
                         "which cannot be loaded"),
        std::string::npos)
        << missing.out;
    EXPECT_EQ(missing.out.find("-510"), std::string::npos) << missing.out;
}

}  // namespace
}  // namespace kelv::settings
