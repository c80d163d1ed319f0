// kelv print and its print-time side: accounting, fax jobs of one or several recipients
// and the document monitor, and model files that cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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

// A model that reads but whose record tables are empty gives a printer no first
// settings: the add names what the model lacks, the A4 paper the user paper sizes start
// from, and installs nothing. With that paper the same model is added under the name.
TEST_F(PrintCommand, AModelWithoutPapersIsRefusedNamingWhatItLacks) {
    const std::string head = "file: BARE.DDD\ntitle: \"Bare\"\nversion: \"V:1.0.0\"\nmodel_name: \"Bare\"\n";
    const std::string a4 =
        "features:\n"
        "  - {id: 8, name: \"Paper Size\", list_kind: 2, default: 1, options: [{name: \"A4\", target_kind: 10, "
        "target_id: 9, value: {type: i16, value: 9}}]}\n"
        "papers:\n"
        "  - {id: 9, name: \"A4\", paper_kind: 1, size: [2100, 2970, 2100, 2970], bounds: [2016, 2886, 2016, 2886], "
        "margins: [42, 42, 42, 42], word1: 9}\n";
    const auto Add = [&](const std::string& source) {
        const auto files = kelv::testing::CompileModelSource(source);
        EXPECT_EQ(files.size(), 1u);
        if (!files.empty()) WriteHostFile("BARE.DDD", std::string(files[0].bytes.begin(), files[0].bytes.end()));
        return RunKelv("printer add Bare --driver-dir " + BuildOut() + " --model " + root() + "/BARE.DDD");
    };
    const KelvRun bare = Add(head);
    EXPECT_EQ(bare.status, 1) << bare.out;
    EXPECT_NE(bare.out.find("model file " + root() +
                            "/BARE.DDD cannot be read: the printer's first settings cannot be made from it: it "
                            "gives no default for items 5889-5928 (the user paper sizes are those of its A4 paper: "
                            "the paper size feature, item 8, needs an option of value 9 that names a paper record); "
                            "nothing was installed"),
              std::string::npos)
        << bare.out;
    EXPECT_EQ(bare.out.find("error 0"), std::string::npos) << bare.out;
    EXPECT_FALSE(Exists(std::string(kDriverFolder) + "BARE.DDD"));
    // The refused add left no printer of the name behind: the same name is added now.
    const KelvRun paper = Add(head + a4);
    EXPECT_EQ(paper.status, 0) << paper.out;
    EXPECT_NE(paper.out.find("added printer \"Bare\""), std::string::npos) << paper.out;
}

// The sample model damaged in one byte of its record index (the place of the record that
// holds the fax cover layout's choices, 1804): it reads, but no document's settings can
// start from its defaults. The add refuses it naming the setting, where it once added
// a printer whose every print, sheet and capability failed.
TEST_F(PrintCommand, AModelWhoseDocumentDefaultsCannotBeMadeIsRefused) {
    std::ifstream in(BuildOut() + "/KVC5500.DDD", std::ios::binary);
    std::string model((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(model.size(), 3909u);
    ASSERT_EQ(static_cast<unsigned char>(model[3909]), 0x22u) << "the sample model's record index moved";
    model[3909] = static_cast<char>(0x80);
    WriteHostFile("damaged/DAMAGED.DDD", model);
    for (const char* linked : {"KVC5500L.DDD", "KVC5500L.cfg"})
        std::filesystem::copy_file(BuildOut() + "/" + linked, root() + "/damaged/" + linked);
    const KelvRun add =
        RunKelv("printer add Damaged --driver-dir " + BuildOut() + " --model " + root() + "/damaged/DAMAGED.DDD");
    EXPECT_EQ(add.status, 1) << add.out;
    EXPECT_NE(add.out.find("cannot be read: the printer's first settings cannot be made from it: it gives no default "
                           "for item 1804; nothing was installed"),
              std::string::npos)
        << add.out;
    EXPECT_EQ(RunKelv("printer list").out.find("Damaged"), std::string::npos);
}

// Accounting on the sample model (5203, the user asked at print time by 5164): the
// print-time dialog appears; a user id the rules accept prints, the job's owner line
// coming from the job-control library the model names (installed with the printer); a
// user id they refuse is answered with its message, and a cancel stops the print.
class AccountingPrint : public PrintCommand {
  protected:
    void SetUp() override {
        PrintCommand::SetUp();
        const auto settings = RunKelv("settings Demo --set 5203=1 --set 5164=1");
        ASSERT_EQ(settings.status, 0) << settings.out;
    }
    KelvRun PrintWith(const std::string& job, const std::string& script) {
        WriteHostFile("script.txt", script);
        return RunKelv("print Demo " + Page("a.svg", "", "black") + " -o " + root() + "/" + job + " --script " +
                       root() + "/script.txt");
    }
};

// The id and passcode answered at the prompt reach the job, the passcode in its stored
// (scrambled) form.
TEST_F(AccountingPrint, AnAcceptedUserIdPrints) {
    const auto run = PrintWith("valid.prn", "dialog 3550\nset 1343 \"ada\"\nset 1347 \"1234\"\nclick 1092\n");
    ASSERT_EQ(run.status, 0) << run.out;
    const auto dump = RunKelv("dump " + root() + "/valid.prn");
    ASSERT_EQ(dump.status, 0) << dump.out;
    EXPECT_NE(dump.out.find("PJL @PJL SET JOBATTR=\\\"@OWNER=user@host\\\""), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("PJL @PJL SET JOBATTR=\\\"@ACCTID=ada\\\""), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("PJL @PJL SET JOBATTR=\\\"@ACCTPASS="), std::string::npos) << dump.out;
    EXPECT_EQ(dump.out.find("@ACCTPASS=1234"), std::string::npos) << dump.out;
}

// Without a script nobody answers the prompt: kelv says so, not only that printing was
// cancelled.
TEST_F(AccountingPrint, AnUnansweredPromptIsNamed) {
    const auto run = RunKelv("print Demo " + Page("a.svg", "", "black") + " -o " + root() + "/none.prn");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("kelv print: StartDocW failed: the print-time prompt for the user id and passcode went "
                           "unanswered (answer it with --script FILE)"),
              std::string::npos)
        << run.out;
    EXPECT_FALSE(Exists("none.prn"));
}

TEST_F(AccountingPrint, ARefusedUserIdSaysWhyAndACancelStops) {
    const auto run = PrintWith("refused.prn",
                               "dialog 3550\nset 1343 \"\xE6\x97\xA5\xE6\x9C\xAC\"\nset 1347 \"1234\"\nclick 1092\n"
                               "box IDOK \"User ID: enter from 1 to 32 characters (32 single-byte or 16 double-byte "
                               "characters at most).\"\nclick 1091\nbox IDOK \"Printing was cancelled.\"\n");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(run.out.find("script line"), std::string::npos) << run.out;
    EXPECT_FALSE(Exists("refused.prn"));
}

// Without the job-control library the model names, an accounting job is refused before
// it starts, with a message naming the library and the setting that needs it.
TEST_F(AccountingPrint, AMissingJobControlLibraryIsNamed) {
    std::filesystem::remove(root() + "/" + kDriverFolder + "libscanner.so");
    const auto run = PrintWith("missing.prn", "");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("kelv print: the driver says: The print-time prompt (setting 5203) writes the job owner "
                           "through the job-control library C:\\Windows\\System32\\spool\\drivers\\x64\\3\\Scanner, "
                           "which cannot be loaded: nothing was printed."),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("could not be drawn"), std::string::npos) << run.out;
    EXPECT_FALSE(Exists("missing.prn"));
}

// Fax printing as an application does it: the recipients in a one-time address file
// named by the DEVMODE, the fax items in the DEVMODE's private part. A fax printer
// alone: the cases below print to it only.
class FaxPrintCommand : public PrintCommand {
  protected:
    std::string PrinterName() const override { return "Fax"; }
    std::string ModelFile() const override { return "KVFAX.DDD"; }
    std::string Dump(const std::string& file) {
        const auto run = RunKelv("dump " + root() + "/" + file);
        EXPECT_EQ(run.status, 0) << file << run.out;
        return run.out;
    }
    static constexpr char kTwoRecipients[] = " --fax-to 0301234,Berg --fax-to 0405678,Lund --set 376=1";
};

TEST_F(FaxPrintCommand, OneJobPerRecipientOrOneForAll) {
    const std::string page = Page("a.svg", "", "black");
    const std::string to = kTwoRecipients;
    // A job each: each names its own recipient in its header and on its cover page,
    // then carries the document's page.
    auto run = RunKelv("print Fax " + page + " -o " + root() + "/each.prn" + to + " --set 379=0");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("fax recipient 2 as job 2: " + root() + "/each-2.prn"), std::string::npos) << run.out;
    const struct {
        std::string file, number, name, other;
    } jobs[] = {{"each.prn", "0301234", "Berg", "0405678"}, {"each-2.prn", "0405678", "Lund", "0301234"}};
    for (const auto& job : jobs) {
        const std::string out = Dump(job.file);
        EXPECT_NE(out.find("@FANU=" + job.number), std::string::npos) << out;
        EXPECT_EQ(out.find("@FANU=" + job.other), std::string::npos) << out;
        EXPECT_NE(out.find('"' + job.name + '"'), std::string::npos) << out;
        EXPECT_EQ(Count(out, "  Ec "), 2u) << out;  // cover page and the page
        EXPECT_NE(out.find("JOBTYPE=TELSEND"), std::string::npos) << out;
    }
    // One job for all: both numbers in one header, one cover page.
    run = RunKelv("print Fax " + page + " -o " + root() + "/all.prn" + to + " --set 379=1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("fax recipient 2"), std::string::npos) << run.out;
    const std::string all = Dump("all.prn");
    EXPECT_NE(all.find("@FANU=0301234"), std::string::npos) << all;
    EXPECT_NE(all.find("@FANU=0405678"), std::string::npos) << all;
    // One decoded fax line per recipient.
    EXPECT_EQ(Count(all, "fax @FANU: number "), 2u) << all;
    EXPECT_EQ(Count(all, "  Ec "), 2u) << all;
    EXPECT_FALSE(Exists("all-2.prn"));
    // The jobs deleted their one-time address files.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root() + "/c/Users"))
        EXPECT_NE(entry.path().filename().string().rfind("kfx", 0), 0u) << entry.path();
}

// --fax-to replaces the recipients of the printer's send list and keeps the cover texts
// stored with it (by `kelv dma` here, as by the fax sheet); the job's cover page prints
// them.
TEST_F(FaxPrintCommand, RecipientsGivenKeepTheStoredCoverTexts) {
    ASSERT_EQ(RunKelv("dma Fax set 0xA001 'Quarterly figures'").status, 0);
    ASSERT_EQ(RunKelv("dma Fax set 0xA002 'Two pages follow'").status, 0);
    const auto run = RunKelv("print Fax " + Page("a.svg", "", "black") + " -o " + root() + "/kept.prn" +
                             " --fax-to 0301234,Berg --set 376=1");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string cover = Dump("kept.prn");
    EXPECT_NE(cover.find("\"Quarterly figures\""), std::string::npos) << cover;
    EXPECT_NE(cover.find("\"Two pages follow\""), std::string::npos) << cover;
    for (const auto& [id, text] : {std::pair{"0xA001", "Quarterly figures"}, std::pair{"0xA002", "Two pages follow"}}) {
        const auto got = RunKelv(std::string("dma Fax get ") + id);
        EXPECT_EQ(got.status, 0) << got.out;
        EXPECT_NE(got.out.find(text), std::string::npos) << id << ": " << got.out;
    }
}

// A number the job header cannot write (a fax attribute line's main length is at most
// 128: the number and the fields "{20}" and "{30}" the line adds, so 120 digits without
// a line prefix) is refused naming it, before the send list is replaced and any job made,
// where the job once failed at its first page as "a shape could not be drawn".
TEST_F(FaxPrintCommand, ANumberTooLongForItsFaxLineIsRefusedBeforeAnyJob) {
    const std::string page = Page("a.svg", "", "black"), fits(120, '1'), too_long(121, '1');
    const auto kept = RunKelv("print Fax " + page + " -o " + root() + "/fits.prn --fax-to " + fits + ",Long");
    EXPECT_EQ(kept.status, 0) << kept.out;
    const auto refused = RunKelv("print Fax " + page + " -o " + root() + "/long.prn --fax-to " + too_long + ",Long");
    EXPECT_EQ(refused.status, 2) << refused.out;
    EXPECT_NE(refused.out.find("--fax-to " + too_long + ": the number, with the line prefix and the fields the fax "
                                                         "job adds to it, is longer than the 128 characters"),
              std::string::npos)
        << refused.out;
    EXPECT_FALSE(Exists("long.prn"));
}

// A recipient's name in characters beyond ASCII prints on the cover page, as the job
// of the document and as a further recipient's job. With a cover font that lacks one
// of them (a model of the case's own) the further recipient's job cannot be made: it
// is named, and the print fails.
TEST_F(FaxPrintCommand, CoverTextsOfTheCodePagePrintAndARecipientWithoutAJobIsNamed) {
    const std::string kMuellerInDump = "\"M\\xFCller\"";  // the cover's text in code page 1252
    const std::string page = Page("a.svg", "", "black");
    auto run = RunKelv("print Fax " + page + " -o " + root() + "/one.prn --fax-to '0301234,M\xC3\xBCller' --set 376=1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(Dump("one.prn").find(kMuellerInDump), std::string::npos);
    const std::string two = " --fax-to 0301234,Berg --fax-to '0405678,M\xC3\xBCller' --set 376=1 --set 379=0";
    run = RunKelv("print Fax " + page + " -o " + root() + "/two.prn" + two);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(Dump("two-2.prn").find(kMuellerInDump), std::string::npos);

    std::string source = kelv::testing::ReadWholeFile(BuildOut() + "/../fax_model/kvfax.yaml");
    const std::string full = "last: 255\n      face: \"Kelv Sans\"";
    const size_t at = source.find(full);
    ASSERT_NE(at, std::string::npos) << "the fax model's cover font no longer reads as expected";
    source.replace(at, full.size(), "last: 126\n      face: \"Kelv Sans\"");
    const auto files = kelv::testing::CompileModelSource(source);
    ASSERT_FALSE(files.empty());
    WriteHostFile(std::string(kDriverFolder) + "KVFAX.DDD", std::string(files[0].bytes.begin(), files[0].bytes.end()));
    run = RunKelv("print Fax " + page + " -o " + root() + "/short.prn" + two);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("fax recipient 2 (0405678, M\xC3\xBCller): no job was made for it"), std::string::npos)
        << run.out;
    EXPECT_TRUE(Exists("short.prn"));
    EXPECT_FALSE(Exists("short-2.prn"));
}

TEST_F(FaxPrintCommand, APageResetKeepsTheJobsFaxSettingsAndACoverPrintsAlone) {
    const std::string page = Page("a.svg", "", "black");
    const std::string to = kTwoRecipients;
    // A first page of its own settings resets the DC after StartDoc: the job keeps the
    // fax settings it started with, so a page that turns the cover off and asks for one
    // job for all still goes to each recipient after their cover page.
    const std::string reset = Page("reset.svg", "kelv:set='376=0 379=1 380=1'", "blue");
    auto run = RunKelv("print Fax " + reset + " " + page + " -o " + root() + "/reset.prn" + to + " --set 379=0");
    ASSERT_EQ(run.status, 0) << run.out;
    for (const auto& job : {std::string("reset.prn"), std::string("reset-2.prn")}) {
        const std::string out = Dump(job);
        EXPECT_EQ(Count(out, "  Ec "), 3u) << job << out;  // cover page and both pages
    }
    // The cover page alone (item 381): the document's page is left out.
    run = RunKelv("print Fax " + page + " -o " + root() + "/cover.prn --fax-to 0301234,Berg --set 376=1 --set 381=1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Count(Dump("cover.prn"), "  Ec "), 1u);
    // A print that fails after writing its one-time address file deletes it as well.
    run = RunKelv("print Fax " + page + " -o " + root() + "/bad.prn --fax-to 0301234,Berg --set 376=banana");
    EXPECT_EQ(run.status, 1) << run.out;
    // The jobs deleted their one-time address files.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root() + "/c/Users"))
        EXPECT_NE(entry.path().filename().string().rfind("kfx", 0), 0u) << entry.path();
}

// The document monitor in use (1333 on, with 8201): with the monitor installed each job
// registers with it, one registration per recipient (379 = 0) or one for all (379 = 1),
// the monitor starts for each, and each job header carries the monitor's job id; with
// 1333 off nothing of this happens. One print per row.
struct MonitorRow {
    const char* name;
    const char* settings;
    size_t registrations;
    std::vector<std::string> jobs;
};

const MonitorRow kMonitorRows[] = {
    {"AJobEach", " --set 379=0 --set 1333=1", 2, {"each.prn", "each-2.prn"}},
    {"OneJobForAll", " --set 379=1 --set 1333=1", 1, {"all.prn"}},
    {"MonitorOff", " --set 379=0 --set 1333=0", 0, {"off.prn", "off-2.prn"}},
};

class FaxMonitorPrint : public FaxPrintCommand, public ::testing::WithParamInterface<MonitorRow> {
  protected:
    void TearDown() override {
        unsetenv("KELV_DEBUG_OUTPUT");
        kelv::testing::UninstallPravik();
        FaxPrintCommand::TearDown();
    }
};

TEST_P(FaxMonitorPrint, RegistersEachJobAndItsHeaderCarriesTheId) {
    const MonitorRow& row = GetParam();
    ASSERT_TRUE(kelv::testing::InstallPravikDouble(root(), BuildOut()));
    const auto settings = RunKelv("settings Fax --set 8201=1");
    ASSERT_EQ(settings.status, 0) << settings.out;
    setenv("KELV_DEBUG_OUTPUT", "1", 1);
    const auto run = RunKelv("print Fax " + Page("a.svg", "", "black") + " -o " + root() + "/" + row.jobs[0] +
                             kTwoRecipients + row.settings);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Count(run.out, "pravik: QltSetQltData"), row.registrations) << run.out;
    EXPECT_EQ(Count(run.out, "pravik: QltExecPravik"), row.registrations) << run.out;
    // Each registration loads the monitor's library afresh: each job's id is J1001.
    for (const std::string& job : row.jobs) {
        const std::string out = Dump(job);
        EXPECT_EQ(Count(out, "JOBATTR=\\\"@MNID=K7C.J1001\\\""), row.registrations == 0 ? 0u : 1u) << job << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FaxMonitorPrint, ::testing::ValuesIn(kMonitorRows),
                         [](const ::testing::TestParamInfo<MonitorRow>& info) { return info.param.name; });

// The printer's model data file or its linked file gone or damaged after the printer
// was added: the print names the file and what is wrong with it, and makes no job.
struct ModelFaultRow {
    const char* name;
    const char* file;   // in the driver folder
    const char* bytes;  // null: no file
    const char* says;
};

const ModelFaultRow kModelFaults[] = {
    {"MainMissing", "KVC5500.DDD", nullptr,
     "the model data file C:\\Windows\\System32\\spool\\drivers\\x64\\3\\KVC5500.DDD is missing"},
    {"MainDamaged", "KVC5500.DDD", "not a model data file",
     "the model data file C:\\Windows\\System32\\spool\\drivers\\x64\\3\\KVC5500.DDD is not a model data file, or its "
     "data is malformed"},
    {"LinkedMissing", "KVC5500L.DDD", nullptr,
     "the linked model data file C:\\Windows\\System32\\spool\\drivers\\x64\\3\\KVC5500L.DDD is missing"},
    {"LinkedDamaged", "KVC5500L.DDD", "not a model data file",
     "the linked model data file C:\\Windows\\System32\\spool\\drivers\\x64\\3\\KVC5500L.DDD is not a model data "
     "file, or its data is malformed"},
};

class ModelFaultPrint : public PrintCommand, public ::testing::WithParamInterface<ModelFaultRow> {};

TEST_P(ModelFaultPrint, NamesTheFileAndWhatIsWrong) {
    const ModelFaultRow& row = GetParam();
    std::filesystem::remove(root() + "/" + kDriverFolder + row.file);
    if (row.bytes != nullptr) WriteHostFile(std::string(kDriverFolder) + row.file, row.bytes);
    const auto run = RunKelv("print Demo " + Page("a.svg", "", "black") + " -o " + root() + "/job.prn");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find(std::string("kelv print: loading the printer's settings failed: ") + row.says + "\n"),
              std::string::npos)
        << run.out;
    EXPECT_FALSE(Exists("job.prn"));
}

INSTANTIATE_TEST_SUITE_P(Files, ModelFaultPrint, ::testing::ValuesIn(kModelFaults),
                         [](const ::testing::TestParamInfo<ModelFaultRow>& info) { return info.param.name; });

}  // namespace
}  // namespace kelv::tool
