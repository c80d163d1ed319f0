// kelv print as a program, the job's settings and the printer behind it: settings a
// printer cannot carry out or a model does not offer are refused or replaced and named,
// stored jobs are resent, and models are installed side by side or refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <iterator>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "command_test_support.h"
#include "print_cmd_test_support.h"
#include "platform/testhooks.h"
#include "testing/model_sources.h"
#include "testing/pravik_install.h"
#include "testing/root_fixture.h"
#include "testing/template_root.h"
#include "win/windows.h"

namespace kelv::tool {
namespace {

TEST_F(PrintCommand, BadPagesAndSettingsStopBeforeAnyJob) {
    const std::string good = Page("good.svg", "", "red");
    WriteHostFile("bad.svg", "<svg>\n  <rect width='4' height='x'/>\n</svg>\n");
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {good + " " + root() + "/bad.svg", root() + "/bad.svg:2:3: rect height \"x\" is not a length"},
        {good + " --set 20=abc", "\"abc\" is not a number for item 20"},
        {good + " --set x=1", "\"x\" is not an item number"},
        {good + " --set 12=70000", "the value of item 12 is out of the item's range (-32768 to 32767)"},
        {Page("set.svg", "kelv:set='7'", "red"), "kelv:set expects ITEM=VALUE"},
    };
    for (const auto& c : cases) {
        const auto run = RunKelv("print Demo " + c.args + " -o " + root() + "/job.prn");
        EXPECT_EQ(run.status, 1) << c.args;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    }
    EXPECT_FALSE(Exists(std::string(kSpoolFolder) + "1.prn"));
    EXPECT_FALSE(Exists("job.prn"));
    EXPECT_EQ(RunKelv("print Demo " + good).status, 2);  // no -o
    EXPECT_EQ(RunKelv("print Nobody " + good + " -o " + root() + "/job.prn").status, 1);
}


// Values no choice of the model offers are refused before any job, naming the item and
// what it offers as kelv settings names them; the last copy count offered prints.
TEST_F(PrintCommand, ValuesTheModelDoesNotOfferAreRefusedNamingItsChoices) {
    const std::string page = Page("page.svg", "", "red");
    const struct {
        const char* set;
        const char* message;
    } cases[] = {
        {"12=1000", "--set 12=1000: item 12 (Copies) does not offer the value 1000; its choices: 1 to 999"},
        {"12=0", "item 12 (Copies) does not offer the value 0; its choices: 1 to 999"},
        {"8=99", "item 8 (Paper Size) does not offer the value 99; its choices: 8 (A3), 9 (A4), 11 (A5)"},
        {"16=7", "item 16 (2-Sided Printing) does not offer the value 7; its choices: 1 (Off), 2 (Long Edge), 3 "
                 "(Short Edge)"},
        {"7=9", "item 7 (Orientation) does not offer the value 9; its choices: 1 (Portrait), 2 (Landscape)"},
        {"321=5", "item 321 (Booklet) does not offer the value 5; its choices: 0 (Off), 2 (On)"},
        {"295=3", "item 295 (Pages per Sheet) does not offer the value 3; its choices: 1 (1 Page), 2 (2 Pages), 4 "
                  "(4 Pages)"},
    };
    for (const auto& c : cases) {
        const auto run = RunKelv("print Demo " + page + " --set " + c.set + " -o " + root() + "/job.prn");
        EXPECT_EQ(run.status, 1) << c.set << "\n" << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    }
    EXPECT_FALSE(Exists("job.prn"));
    EXPECT_NE(PrintedJob(page + " --set 12=999").find("@PJL SET QTY=999"), std::string::npos);
}

// A printer without a finisher cannot be made to staple or to deliver to the finisher
// tray. The job carries out what the rules say and the driver tells the user.
TEST_F(PrintCommand, WithoutAFinisherNothingStaplesAndTheUserIsTold) {
    const std::string job = root() + "/job.prn";
    ASSERT_EQ(RunKelv("settings Demo --set 4359=0").status, 0);
    const auto run = RunKelv("print Demo " + Page("page.svg", "", "red") + " --set 320=1 --set 469=2 -o " + job);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("kelv print: the driver says: The printer cannot carry out some settings of this job; "
                           "they were changed:\nStaple needs the finisher.\nThe finisher tray needs the "
                           "finisher.\nStaple: Off (was Top Left)\nOutput Tray: Auto (was Finisher Tray)\n"),
              std::string::npos)
        << run.out;
    const std::string listing = RunKelv("dump " + job).out;
    EXPECT_NE(listing.find("@PJL SET STAPLE=0"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("@PJL SET STAPLE=1"), std::string::npos) << listing;
}

// The sample printer starts without the paper feed unit: a job that asks for tray 4 is fed
// from the paper tray's default, the application's paper source (tray 1, the printer's
// input 1), and the user told.
TEST_F(PrintCommand, ATrayThePrinterLacksIsNotFedFrom) {
    const std::string job = root() + "/job.prn";
    const auto run = RunKelv("print Demo " + Page("page.svg", "", "red") + " --set 265=257 -o " + job);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("they were changed:\nTrays 3 and 4 need the paper feed unit.\nPaper Tray: Application's "
                           "Choice (was Tray 4)\n"),
              std::string::npos)
        << run.out;
    const std::string listing = RunKelv("dump " + job).out;
    EXPECT_NE(listing.find(":INTRAY[1]:"), std::string::npos) << listing;
}

// With the paper feed unit, tray 3 is there: its job is fed from the printer's input 3.
TEST_F(PrintCommand, TrayThreeOfThePaperFeedUnitFeedsInputThree) {
    const std::string job = root() + "/job.prn";
    ASSERT_EQ(RunKelv("settings Demo --set 4357=1").status, 0);
    const auto run = RunKelv("print Demo " + Page("page.svg", "", "red") + " --set 265=2 -o " + job);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("they were changed"), std::string::npos) << run.out;
    const std::string listing = RunKelv("dump " + job).out;
    EXPECT_NE(listing.find(":INTRAY[3]:"), std::string::npos) << listing;
}

// An application's DEVMODE that asks the sample printer (a staple finisher) for a booklet
// on both sides prints each page on a side of its own, and the user is told.
TEST_F(PrintCommand, AnApplicationsBookletNeedsTheBookletFinisher) {
    const std::string app = root() + "/app.bin", job = root() + "/job.prn";
    const std::string page = Page("page.svg", "", "red");
    ASSERT_EQ(RunKelv("dma Demo set 321 2 --devmode " + app).status, 0);
    const auto run = RunKelv("print Demo " + page + " " + page + " " + page + " " + page + " --devmode " + app +
                             " --set 16=2 -o " + job);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Booklets need the booklet finisher.\nBooklet: Off (was On)\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(Count(RunKelv("dump " + job).out, "StartPageCommand"), 4u);
}

// With the booklet finisher, a booklet asked for on one side is printed on both, as its
// rule proposes: four pages on one sheet.
TEST_F(PrintCommand, ABookletOnOneSideIsPrintedOnBoth) {
    const std::string job = root() + "/job.prn";
    const std::string page = Page("page.svg", "", "red");
    ASSERT_EQ(RunKelv("settings Demo --set 4359=2").status, 0);
    const auto run = RunKelv("print Demo " + page + " " + page + " " + page + " " + page + " --set 321=2 -o " + job);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("they were changed:\nBooklet needs 2-sided printing.\n2-Sided Printing: Long Edge (was "
                           "Off)\nprinted 4 pages"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(Count(RunKelv("dump " + job).out, "StartPageCommand"), 2u);
}

TEST_F(PrintCommand, ResendSendsAStoredJobAgainWithAFreshHeader) {
    const std::string page = Page("a.svg", "", "black");
    ASSERT_EQ(RunKelv("print Demo " + page + " -o " + root() + "/job.prn").status, 0);
    const auto run = RunKelv("print Demo --resend " + root() + "/job.prn");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("resent"), std::string::npos) << run.out;
    // The body from after the language line is sent as it was stored.
    const std::string stored = ReadHostFile("job.prn");
    const std::string resent = ReadHostFile(std::string(kSpoolFolder) + "2.prn");
    const size_t language = stored.find("@PJL ENTER LANGUAGE=KORVA");
    ASSERT_NE(language, std::string::npos);
    const size_t start = stored.find('\n', language) + 1;
    const size_t end = stored.rfind("\x1b%-12345X");
    ASSERT_GT(end, start);
    const std::string body = stored.substr(start, end - start);
    EXPECT_NE(resent.find(body), std::string::npos);
    EXPECT_EQ(RunKelv("dump " + root() + "/" + kSpoolFolder + "2.prn").status, 0);
    EXPECT_EQ(RunKelv("print Demo --resend " + root() + "/missing.prn").status, 1);
}

// The job id a "resent ... as job N" line names; 0 without one.
unsigned ResentJob(const std::string& out) {
    const size_t at = out.find(" as job ");
    return at == std::string::npos ? 0u : static_cast<unsigned>(std::stoul(out.substr(at + 8)));
}

// The body of a stored job: from after its language line up to its last UEL.
std::string StoredBody(const std::string& stored) {
    const size_t language = stored.find("@PJL ENTER LANGUAGE=KORVA");
    if (language == std::string::npos) return {};
    const size_t start = stored.find('\n', language) + 1;
    const size_t end = stored.rfind("\x1b%-12345X");
    return end == std::string::npos || end < start ? std::string() : stored.substr(start, end - start);
}

// Two users resend stored jobs of one file name from folders of their own at the same
// time, again and again: each resend sends its own file as a job it names, and no copy
// is left behind.
TEST_F(PrintCommand, ResendsAtOnceOfFilesOfOneNameEachSendTheirOwn) {
    std::filesystem::create_directories(root() + "/A");
    std::filesystem::create_directories(root() + "/B");
    ASSERT_EQ(RunKelv("print Demo " + Page("a.svg", "", "red") + " -o " + root() + "/A/job.prn").status, 0);
    ASSERT_EQ(RunKelv("print Demo " + Page("b1.svg", "", "blue") + " " + Page("b2.svg", "", "black") + " -o " +
                      root() + "/B/job.prn")
                  .status,
              0);
    const std::string bodies[] = {StoredBody(ReadHostFile("A/job.prn")), StoredBody(ReadHostFile("B/job.prn"))};
    ASSERT_FALSE(bodies[0].empty());
    ASSERT_FALSE(bodies[1].empty());
    ASSERT_NE(bodies[0], bodies[1]);
    for (int round = 0; round < 2; ++round) {
        std::future<KelvRun> runs[] = {
            std::async(std::launch::async, [this] { return RunKelv("print Demo --resend " + root() + "/A/job.prn"); }),
            std::async(std::launch::async, [this] { return RunKelv("print Demo --resend " + root() + "/B/job.prn"); })};
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE("round " + std::to_string(round) + (k == 0 ? ", A" : ", B"));
            const KelvRun run = runs[k].get();
            ASSERT_EQ(run.status, 0) << run.out;
            const unsigned job = ResentJob(run.out);
            ASSERT_NE(job, 0u) << run.out;
            const std::string sent = ReadHostFile(std::string(kSpoolFolder) + std::to_string(job) + ".prn");
            EXPECT_NE(sent.find(bodies[k]), std::string::npos) << "job " << job << " does not send its own file";
            EXPECT_EQ(sent.find(bodies[1 - k]), std::string::npos) << "job " << job << " sends the other file";
        }
    }
    ASSERT_TRUE(Exists("c/kelv/resend"));
    EXPECT_TRUE(std::filesystem::is_empty(root() + "/c/kelv/resend")) << "a resend left its copy behind";
}

// A job the driver wrote is resent whatever its length (its job-information block grows
// with its pages); a file that is not one is refused naming the check it failed.
TEST_F(PrintCommand, LongJobsAreResentAndARefusalNamesItsCheck) {
    std::string pages;
    for (int i = 0; i < 5; ++i) pages += " " + Page("p" + std::to_string(i) + ".svg", "", "black");
    ASSERT_EQ(RunKelv("print Demo" + pages + " -o " + root() + "/five.prn").status, 0);
    const auto run = RunKelv("print Demo --resend " + root() + "/five.prn");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string body = StoredBody(ReadHostFile("five.prn"));
    ASSERT_FALSE(body.empty());
    const std::string sent = ReadHostFile(std::string(kSpoolFolder) + std::to_string(ResentJob(run.out)) + ".prn");
    EXPECT_NE(sent.find(body), std::string::npos);
    const std::string uel = "\x1b%-12345X";
    const struct {
        std::string bytes;
        const char* says;
    } refused[] = {
        {"@PJL JOB\r\n@PJL SET QTY=1\r\n" + uel, "no \"@PL>\" or \"@PJL ENTER LANGUAGE=\" line starts its data"},
        {std::string(1030, 'x') + "\n@PL>K\n" + uel, "a line before its data is longer than 1024 bytes"},
        {"@PL>K\nbody" + uel + std::string(1100, 'z'), "no UEL in its last 1024 bytes"},
        {"@PL>K\nbody" + uel + std::string("a\0b", 3), "its end holds a zero byte"},
        {uel + "\n@PL>K\nbody", "its last UEL lies before its data"},
    };
    for (const auto& r : refused) {
        WriteHostFile("odd.prn", r.bytes);
        const auto odd = RunKelv("print Demo --resend " + root() + "/odd.prn");
        EXPECT_EQ(odd.status, 1) << odd.out;
        EXPECT_NE(odd.out.find(root() + "/odd.prn is not a stored print file: " + r.says), std::string::npos)
            << odd.out;
    }
}

// What a resend or a print is given beyond what it takes is named, and a job file's
// missing folder is told before anything prints.
TEST_F(PrintCommand, ExtraResendArgumentsAndMissingFoldersAreNamed) {
    const std::string page = Page("a.svg", "", "black");
    ASSERT_EQ(RunKelv("print Demo " + page + " -o " + root() + "/job.prn").status, 0);
    const struct {
        std::string args;
        int status;
        std::string says;
    } rows[] = {
        {"print Demo --resend " + root() + "/job.prn -o " + root() + "/out.prn", 2, "unexpected argument -o"},
        {"print Demo --resend", 2, "--resend needs the printer and a FILE"},
        {"print Demo " + page + " -o " + root() + "/missing/job.prn", 1,
         "-o " + root() + "/missing/job.prn: the folder " + root() + "/missing does not exist"},
    };
    for (const auto& r : rows) {
        const auto run = RunKelv(r.args);
        EXPECT_EQ(run.status, r.status) << r.args << "\n" << run.out;
        EXPECT_NE(run.out.find(r.says), std::string::npos) << r.args << "\n" << run.out;
    }
    EXPECT_FALSE(Exists(std::string(kSpoolFolder) + "2.prn")) << "a job was printed into the spool folder";
}

// Secure print on the sample model: the stored job carries the job's user id and
// passcode; a job printed at once carries neither.
TEST_F(PrintCommand, SecurePrintCarriesTheJobsUserIdAndPasscode) {
    const auto set = RunKelv("settings Demo --set 5129=ada --set 5130=4711");
    ASSERT_EQ(set.status, 0) << set.out;
    const std::string page = Page("a.svg", "", "black");
    const std::string secure = PrintedJob(page + " --set 334=1");
    for (const char* line : {"JOBINFO STOREDJOBTYPE=SECURITY\n", "PJL @PJL SET JOBATTR=\\\"@JOBUSER=ada\\\"\n",
                             "PJL @PJL SET JOBATTR=\\\"@JOBPASS=4711\\\"\n"})
        EXPECT_NE(secure.find(line), std::string::npos) << line << "\n" << secure;
    const std::string now = PrintedJob(page);
    EXPECT_NE(now.find("JOBINFO STOREDJOBTYPE=IMMEDIATE\n"), std::string::npos) << now;
    EXPECT_EQ(now.find("@JOB"), std::string::npos) << now;
}

// Printers of two models live side by side: each model data file is a driver of its
// own, and each printer prints with its own.
TEST_F(PrintCommand, PrintersOfTwoModelsPrintSideBySide) {
    ASSERT_EQ(RunKelv("printer add Fax --driver-dir " + BuildOut() + " --model " + BuildOut() + "/KVFAX.DDD").status, 0);
    const auto list = RunKelv("printer list");
    ASSERT_EQ(list.status, 0) << list.out;
    EXPECT_NE(list.out.find("Demo\n  driver:    Kelv KORVA Driver (KVC5500)\n  data file: "), std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("KVC5500.DDD\n  port"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("Fax\n  driver:    Kelv KORVA Driver (KVFAX)\n"), std::string::npos) << list.out;
    const std::string page = Page("a.svg", "", "black");
    auto printed = RunKelv("print Demo " + page + " -o " + root() + "/demo.prn");
    EXPECT_EQ(printed.status, 0) << printed.out;
    printed = RunKelv("print Fax " + page + " -o " + root() + "/fax.prn --fax-to 0301234,Berg");
    EXPECT_EQ(printed.status, 0) << printed.out;
}

// A second model file of an installed file's name with other contents is refused rather
// than installed over the first printer's model; the same file again makes one more
// printer of that model.
TEST_F(PrintCommand, AModelFileOfAnInstalledNameMustBeTheSameFile) {
    const auto list = RunKelv("printer list");
    ASSERT_EQ(list.status, 0) << list.out;
    std::filesystem::create_directories(root() + "/other");
    std::filesystem::copy_file(BuildOut() + "/KVFAX.DDD", root() + "/other/KVC5500.DDD");
    const auto other =
        RunKelv("printer add Other --driver-dir " + BuildOut() + " --model " + root() + "/other/KVC5500.DDD");
    EXPECT_EQ(other.status, 1) << other.out;
    EXPECT_NE(other.out.find("another KVC5500.DDD is installed for printer \"Demo\""), std::string::npos)
        << other.out;
    EXPECT_EQ(RunKelv("printer list").out, list.out);
    EXPECT_EQ(RunKelv("printer add Demo2 --driver-dir " + BuildOut() + " --model " + BuildOut() + "/KVC5500.DDD")
                  .status,
              0);
    const std::string page = Page("a.svg", "", "black");
    const auto printed = RunKelv("print Demo " + page + " -o " + root() + "/demo-2.prn");
    EXPECT_EQ(printed.status, 0) << printed.out;
}

// A model data file the reader refuses installs nothing: no printer, no driver, no
// file in the driver folder, and the reader's reason.
TEST_F(PrintCommand, AModelThatCannotBeReadInstallsNothing) {
    const std::string good = ReadHostFile(std::string(kDriverFolder) + "KVC5500.DDD");
    ASSERT_GT(good.size(), 4096u);
    const struct {
        const char* name;
        std::string bytes;
    } models[] = {
        {"EMPTY.DDD", ""},
        {"TEXT.DDD", "this is not a model data file\n"},
        {"HEAD.DDD", good.substr(0, 64)},
        {"HALF.DDD", good.substr(0, good.size() / 2)},
        {"LINKLESS.DDD", [&] {
             // The name of a linked file that is not there.
             std::string b = good;
             std::string missing = "NOSUCH.DDD";
             for (size_t i = 0; i < b.size(); ++i)
                 if (b.compare(i, 12, "KVC5500L.DDD") == 0) b.replace(i, 12, missing + std::string(2, '\0'));
             return b;
         }()},
    };
    const auto before = RunKelv("printer list").out;
    // The adds are independent of each other and run side by side, each printer named
    // after its file.
    std::vector<std::future<KelvRun>> runs;
    for (const auto& model : models) {
        WriteHostFile(model.name, model.bytes);
        runs.push_back(std::async(std::launch::async, [this, name = std::string(model.name)] {
            return RunKelv("printer add " + name + " --driver-dir " + BuildOut() + " --model " + root() + "/" + name);
        }));
    }
    for (size_t i = 0; i < std::size(models); ++i) {
        const auto& model = models[i];
        SCOPED_TRACE(model.name);
        const KelvRun run = runs[i].get();
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find(std::string("model file ") + root() + "/" + model.name + " cannot be read: "),
                  std::string::npos)
            << run.out;
        EXPECT_FALSE(Exists(std::string(kDriverFolder) + model.name));
    }
    // Nothing is ever removed here, so a printer or driver that any of the refused adds
    // left behind is still listed at the end.
    EXPECT_EQ(RunKelv("printer list").out, before);
}

}  // namespace
}  // namespace kelv::tool
