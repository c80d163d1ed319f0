// kelv print of what the sheets stored: the printing defaults and preferences a job
// starts from, --set on top of them, and the settings of the Details tab doing what
// their names say.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <iterator>
#include <regex>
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

// A job whose application passes no DEVMODE prints what the sheets stored: the user's
// printing preferences, else the printer's defaults; --set goes on top of either.
class StoredSettingsPrint : public PrintCommand {
  protected:
    // The document sheet run as `host` with `script`, which ends it with OK; its output.
    std::string Sheet(const std::string& host, const std::string& script) {
        WriteHostFile("sheet.txt", script);
        const auto run = RunKelv("ui Demo document --host " + host + " --script " + root() + "/sheet.txt");
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("sheet: OK"), std::string::npos) << run.out;
        return run.out;
    }
    // Settings of the detail list are named for what they do: each row is chosen on the
    // Details tab (by its place in the list), and the list shows its name and choice.
    struct DetailRow {
        int index;
        const char *name, *choice;
    };
    void ChooseDetails(std::initializer_list<DetailRow> rows) {
        std::string script = "dialog sheet\nchoose 12320 #3\n";
        for (const DetailRow& row : rows)
            script += "choose 3300 #" + std::to_string(row.index) + "\nchoose 3303 \"" + row.choice + "\"\n";
        const std::string chosen = Sheet("preferences", script + "snapshot details\nclick 1\n");
        const std::string list = kelv::testing::SnapshotLine(chosen, "details", 3300);
        for (const DetailRow& row : rows) {
            const std::string shown = "\"" + std::string(row.name) + "\t" + row.choice + "\"";
            EXPECT_NE(list.find(shown), std::string::npos) << shown << "\n" << list;
        }
    }
    // The papers `kelv print --show-device` reports and the job's listing, in one text.
    std::string Printed(const std::string& options = "") {
        const auto run = RunKelv("print Demo " + Page("a.svg", "", "black") + " -o " + root() + "/job.prn --show-device" +
                                 options);
        EXPECT_EQ(run.status, 0) << run.out;
        return run.out + RunKelv("dump " + root() + "/job.prn").out;
    }
    // What an application of another user of the machine prints when it passes no DEVMODE
    // to CreateDC: the job's listing.
    std::string PrintedByAnotherUser() {
        kelv::testhooks::SetUserName(u"second");
        HDC dc = CreateDCW(nullptr, u"Demo", nullptr, nullptr);
        EXPECT_NE(dc, nullptr);
        DOCINFOW info{sizeof(DOCINFOW), u"other.svg", nullptr, nullptr, 0};
        const int job = dc != nullptr ? StartDocW(dc, &info) : 0;
        EXPECT_GT(job, 0);
        if (job > 0) {
            EXPECT_GT(StartPage(dc), 0);
            EXPECT_GT(EndPage(dc), 0);
            EXPECT_GT(EndDoc(dc), 0);
        }
        if (dc != nullptr) DeleteDC(dc);
        kelv::testhooks::SetUserName(u"");
        return RunKelv("dump " + root() + "/" + kSpoolFolder + std::to_string(job) + ".prn").out;
    }
};

constexpr char kA3Landscape[] = "dialog sheet\nchoose 12320 #0\nchoose 1006 \"A3\"\nclick 3837\nclick 1\n";
constexpr char kLetterTwoUp[] =
    "dialog sheet\nchoose 12320 #0\nchoose 1006 \"Letter\"\nclick 3836\nchoose 1351 \"2 Pages\"\nclick 1\n";

TEST_F(StoredSettingsPrint, ThePrintersDefaultsPrint) {
    Sheet("defaults", kA3Landscape);
    const std::string printed = Printed();
    EXPECT_NE(printed.find("document paper: \"A3\" 304781 x 215523"), std::string::npos) << printed;
    EXPECT_NE(printed.find(", landscape, record 8"), std::string::npos) << printed;
    EXPECT_NE(printed.find("PAGEINFO=SIZE[297.0X420.0]"), std::string::npos) << printed;
    const auto listed = RunKelv("settings Demo");
    EXPECT_NE(listed.out.find("default DEVMODE, from the printer's defaults:\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("      8 dmPaperSize                  8\n"), std::string::npos) << listed.out;
}

// This user's preferences (Letter, portrait, two pages per sheet) print for this user;
// another user of the machine, whose application passes no DEVMODE, still prints the
// printer's defaults.
TEST_F(StoredSettingsPrint, AUsersPreferencesPrintForThatUserOnly) {
    Sheet("defaults", kA3Landscape);
    Sheet("preferences", kLetterTwoUp);
    const std::string printed = Printed();
    EXPECT_NE(printed.find("document paper: \"Letter\" 156672 x 202752, printable 3628,3047 - 153043,199704 "
                           "(1/18432 in), record 1"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("JOBINFO NUP=2\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("PAGEINFO=SIZE[215.9X279.4]"), std::string::npos) << printed;
    const std::string other = PrintedByAnotherUser();
    EXPECT_NE(other.find("PAGEINFO=SIZE[297.0X420.0]"), std::string::npos) << other;
    EXPECT_NE(other.find("JOBINFO NUP=1\n"), std::string::npos) << other;
}

// The printer's properties open the printer-wide defaults, not the preferences of the
// user who opens them: what that user chose for themselves (B5, black and white) is
// neither shown there nor saved with the defaults, so another user does not print it.
TEST_F(StoredSettingsPrint, ThePrintersDefaultsSheetLeavesTheOpenersPreferencesOut) {
    Sheet("preferences", "dialog sheet\nchoose 12320 #0\nchoose 1006 \"B5\"\nchoose 12320 #1\n"
                         "choose 1079 \"Black and White\"\nclick 1\n");
    const std::string defaults = Sheet("defaults", "dialog sheet\nchoose 12320 #0\nclick 3837\nclick 1\n");
    EXPECT_NE(defaults.find("changed: item 7 = 2\n"), std::string::npos) << defaults;
    EXPECT_EQ(defaults.find("changed: item 8 "), std::string::npos) << defaults;
    EXPECT_EQ(defaults.find("changed: item 270 "), std::string::npos) << defaults;
    const std::string mine = Printed();
    EXPECT_NE(mine.find("PAGEINFO=SIZE[182.0X257.0]"), std::string::npos) << mine;
    EXPECT_NE(mine.find("RENDERMODE=GRAYSCALE"), std::string::npos) << mine;
    const std::string other = PrintedByAnotherUser();
    EXPECT_EQ(other.find("SIZE[182.0X257.0]"), std::string::npos) << other;
    EXPECT_EQ(other.find("RENDERMODE=GRAYSCALE"), std::string::npos) << other;
}

// A document whose settings nothing changes goes to the DC without a DEVMODE, as from an
// application printing with the defaults; its job is the one those defaults make when an
// application hands them over (as the sheet gave them back), a page with settings of its
// own among the pages. The listings are compared without offsets, the job's time and the
// milliseconds in its comments.
TEST_F(StoredSettingsPrint, AnUnchangedDocumentPrintsAsItsDefaultsHandedOver) {
    Sheet("preferences", kA3Landscape);
    WriteHostFile("ok.txt", "dialog sheet\nclick 1\n");
    const auto held =
        RunKelv("ui Demo document --script " + root() + "/ok.txt --devmode-out " + root() + "/held.devmode");
    ASSERT_EQ(held.status, 0) << held.out;
    const std::string pages = Page("a.svg", "", "black") + " " + Page("b.svg", "kelv:set='8=9'", "red") + " " +
                              Page("c.svg", "", "blue");
    const auto listing = [this](const std::string& arguments) {
        static const std::regex offset(R"(^[0-9A-F]{8}  )"), comment_size(R"(^EP [0-9]+ )"),
            milliseconds(R"(\[[0-9]+ms\])"), time(R"(\[[0-9]{4},[0-9]{2}/[0-9]{2},[0-9]{2}:[0-9]{2}:[0-9]{2}\])");
        std::istringstream lines(PrintedJob(arguments));
        std::string out;
        for (std::string line; std::getline(lines, line);) {
            line = std::regex_replace(std::regex_replace(line, offset, ""), comment_size, "EP ");
            out += std::regex_replace(std::regex_replace(line, milliseconds, "[ms]"), time, "[time]") + "\n";
        }
        return out;
    };
    const std::string plain = listing(pages);
    EXPECT_EQ(plain, listing(pages + " --devmode " + root() + "/held.devmode"));
    EXPECT_NE(plain.find("JOBINFO NUP=1\n"), std::string::npos) << plain;
    EXPECT_EQ(Count(plain, "PAGEINFO=SIZE[297.0X420.0]"), 2u) << plain;
    EXPECT_EQ(Count(plain, "PAGEINFO=SIZE[210.0X297.0]"), 1u) << plain;
}

TEST_F(StoredSettingsPrint, SetGoesOnTopOfThePreferences) {
    Sheet("preferences", kLetterTwoUp);
    const std::string printed = Printed(" --set 8=9");
    EXPECT_NE(printed.find("PAGEINFO=SIZE[210.0X297.0]"), std::string::npos) << printed;
    EXPECT_NE(printed.find("JOBINFO NUP=2\n"), std::string::npos) << printed;
    EXPECT_NE(RunKelv("settings Demo").out.find("default DEVMODE, from this user's printing preferences:\n"),
              std::string::npos);
}

// B4 and B5 are papers whose spooler forms the driver adds (past the system's forms, so
// a DEVMODE names them by another number than their paper id), unlike A3 or Letter.
// Chosen in the sheet or given by paper id, each prints on its paper, with the paper
// code of its record, and the driver changes nothing.
struct OwnFormPaper {
    const char *name, *script, *options, *size, *code;
};

class OwnFormPapers : public StoredSettingsPrint, public ::testing::WithParamInterface<OwnFormPaper> {};

TEST_P(OwnFormPapers, PrintAsChosen) {
    const OwnFormPaper& row = GetParam();
    if (row.script != nullptr) Sheet("preferences", row.script);
    const std::string printed = Printed(row.options);
    EXPECT_EQ(printed.find("changed"), std::string::npos) << printed;
    EXPECT_NE(printed.find(row.size), std::string::npos) << printed;
    EXPECT_TRUE(std::regex_search(printed, std::regex(std::string(" Ec [0-9]+ [0-9]+ ") + row.code + " ")))
        << row.code << "\n" << printed;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OwnFormPapers,
    ::testing::Values(OwnFormPaper{"B5InTheSheet", "dialog sheet\nchoose 12320 #0\nchoose 1006 \"B5\"\nclick 1\n", "",
                                   "PAGEINFO=SIZE[182.0X257.0]", "13"},
                      OwnFormPaper{"B4ByItsId", nullptr, " --set 8=12", "PAGEINFO=SIZE[257.0X364.0]", "12"},
                      OwnFormPaper{"B5ByItsId", nullptr, " --set 8=13", "PAGEINFO=SIZE[182.0X257.0]", "13"}),
    [](const ::testing::TestParamInfo<OwnFormPaper>& info) { return std::string(info.param.name); });

// The sheet saves a DEVMODE whose fields name no collation; --set names what it changes,
// as an application does, so collated copies go to the printer as one job's copies.
TEST_F(StoredSettingsPrint, SetCollateGoesOnTopOfPreferencesThatNameNoCollation) {
    Sheet("preferences", "dialog sheet\nclick 1\n");
    const std::string printed = Printed(" --set 12=3 --set 18=1");
    EXPECT_NE(printed.find("JOBINFO JOBCOPIES=3\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("JOBINFO PAGECOPIES=1\n"), std::string::npos) << printed;
}

// The Details tab's Toner Save box is the job's toner save; the detail list's paper
// source mode is named for what it does: kept in step, the job's tray follows the
// driver's paper source, and toner save stays off.
TEST_F(StoredSettingsPrint, TonerSaveBoxAndPaperSourceModeDoWhatTheySay) {
    const std::string ticked =
        Sheet("preferences", "dialog sheet\nchoose 12320 #3\nclick 1044\nsnapshot details\nclick 1\n");
    EXPECT_NE(kelv::testing::SnapshotLine(ticked, "details", 1044).find("text=\"Toner Sa&ve\" checked=1"),
              std::string::npos)
        << ticked;
    std::string printed = Printed();
    EXPECT_NE(printed.find("JOBINFO TONERSAVE=ON\n"), std::string::npos) << printed;

    const std::string mode = Sheet("preferences", "dialog sheet\nchoose 12320 #3\nclick 1044\nchoose 3300 #3\n"
                                                  "choose 3303 \"Kept in Step\"\nsnapshot details\nclick 1\n");
    EXPECT_NE(kelv::testing::SnapshotLine(mode, "details", 3300).find("\"Paper Source Mode\tKept in Step\""),
              std::string::npos)
        << mode;
    printed = Printed();
    EXPECT_NE(printed.find("JOBINFO TONERSAVE=OFF\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("@TRAY=CASSETTE"), std::string::npos) << printed;
}

// The band compression of the job's pictures, black and white drawn on a monochrome
// surface, the colours a colour device reports, the unit of a styled line's dashes and
// where the job's resolution comes from: each shows in the job.
TEST_F(StoredSettingsPrint, DetailListSettingsDoWhatTheirNamesSay) {
    ChooseDetails({{24, "Band Compression", "JPEG"},
                   {27, "Black and White as Monochrome", "On"},
                   {29, "Job Resolution from Print Quality", "On"},
                   {31, "Colours Reported", "16.7 Million"},
                   {38, "Line Style Unit", "1/25 inch"}});

    std::filesystem::copy_file(std::string(KELV_SOURCE_DIR) + "/graphics/render/picture_seeds/rgb.png",
                               root() + "/rgb.png");
    WriteHostFile("styled.svg", "<svg xmlns='http://www.w3.org/2000/svg' xmlns:kelv='urn:kelv'>\n"
                                "  <image width='8' height='8' href='rgb.png'/>\n"
                                "  <line y1='96' x2='96' y2='96' stroke='black' kelv:pen='cosmetic' "
                                "kelv:style='dash'/>\n</svg>\n");
    const auto printed = [&](const std::string& options) {
        const auto run =
            RunKelv("print Demo " + root() + "/styled.svg --show-device -o " + root() + "/job.prn" + options);
        EXPECT_EQ(run.status, 0) << run.out;
        return run.out + RunKelv("dump " + root() + "/job.prn").out;
    };
    // In colour: 0xFFFFFF colours, the picture as JPEG, and a dash of 3 units and a gap
    // of 1 at 24 pixels a unit (1/25 inch at 600 dpi): 72 and 24.
    std::string job = printed("");
    EXPECT_NE(job.find("24 bits per pixel, 1 planes, 16777215 colours"), std::string::npos) << job;
    EXPECT_NE(job.find("8 bits, JPEG,"), std::string::npos) << job;
    EXPECT_NE(job.find("AH 6 0 2 72 24    ; SetDashPattern"), std::string::npos) << job;
    // The job's resolution is the print quality, 600 dpi; off, the stored resolution,
    // which the sample model leaves at 0, read as 200.
    EXPECT_NE(job.find("FA 1 600    ; SetSwitchFA"), std::string::npos) << job;
    // Black and white: the page is drawn 1 bit deep.
    job = printed(" --set 270=1 --set 386=0");
    EXPECT_NE(job.find("1 bits per pixel, 1 planes, 2 colours"), std::string::npos) << job;
    EXPECT_NE(job.find("FA 1 200    ; SetSwitchFA"), std::string::npos) << job;
}

// The others switch what a job does inside the driver and are named for it (the
// page-processing hook is left off: it needs the model's page-processing library).
TEST_F(StoredSettingsPrint, DetailListSettingsAreNamedForWhatTheySwitch) {
    ChooseDetails({{11, "Per-Page Duplex Changes", "On"},
                   {16, "Outlines for Thin Black Text", "On"},
                   {23, "Picture Resolution Reduction", "On"},
                   {32, "Page Processing Hook", "Off"},
                   {36, "Group Pictures for Colour Matching", "On"},
                   {39, "Per-Application Presets", "On"},
                   {40, "Passthrough Escape Offered", "On"}});
    const auto run = RunKelv("print Demo " + Page("a.svg", "", "black") + " -o " + root() + "/job.prn");
    EXPECT_EQ(run.status, 0) << run.out;
}

}  // namespace
}  // namespace kelv::tool
