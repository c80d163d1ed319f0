// "kelv ui NAME document|device": the printer's own sheets opened through compstui as an
// application, the printers folder or the printer's properties open them, driven by
// scripts: pictures of every page, the colour mode carried into a job by the returned
// DEVMODE, and two processes applying different items of one printer.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "command_test_support.h"

namespace {

class UiDriverCommand : public kelv::testing::SamplePrinterCommand {
  protected:
    bool Exists(const std::string& path) const { return std::ifstream(path).good(); }
    // The job options kelv print reports for a page printed with `arguments`.
    std::string JobOptions(const std::string& arguments) {
        const std::string page = WriteFile("page.svg",
                                           "<svg xmlns='http://www.w3.org/2000/svg'>\n  <rect x='10' y='10' "
                                           "width='96' height='48' fill='red'/>\n</svg>\n");
        const auto run = RunKelv("print Demo " + page + " " + arguments + " --show-device -o " + root() + "/j.prn");
        EXPECT_EQ(run.status, 0) << run.out;
        const size_t at = run.out.find("job options:");
        return at == std::string::npos ? run.out : run.out.substr(at, run.out.find('\n', at) - at);
    }
};

// Each sheet a case of its own, so that each stays short.
class UiDriverPictures : public UiDriverCommand, public ::testing::WithParamInterface<const char*> {};

TEST_P(UiDriverPictures, EveryPageOfTheSheet) {
    const std::string kind = GetParam();
    const std::string dir = root() + "/" + kind;
    const auto run = RunKelv("ui Demo " + kind + " --snapshot '" + dir + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("sheet: cancelled"), std::string::npos) << run.out;
    EXPECT_TRUE(Exists(dir + "/page-0.png")) << run.out;
    EXPECT_TRUE(Exists(dir + "/page-1.png")) << run.out;
    EXPECT_EQ(run.out.find("kelv ui: "), std::string::npos) << run.out;
}
INSTANTIATE_TEST_SUITE_P(BothSheets, UiDriverPictures, ::testing::Values("document", "device"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Without a DEVMODE of its own a job takes the printer's defaults: Auto Colour (0), and
// the job header asks for no render mode.
TEST_F(UiDriverCommand, DefaultsPrintInColour) {
    EXPECT_NE(JobOptions("").find("colour mode 0,"), std::string::npos);
    const auto colour = RunKelv("dump " + root() + "/j.prn");
    EXPECT_EQ(colour.out.find("RENDERMODE"), std::string::npos) << colour.out.substr(0, 800);
}

TEST_F(UiDriverCommand, BlackAndWhiteReachesTheJob) {
    const std::string script = WriteFile("bw.txt", "dialog sheet\nchoose 12320 #1\nchoose 1079 \"Black and White\"\nclick 1\n");
    const std::string devmode = root() + "/d.bin";
    const auto run = RunKelv("ui Demo document --host app --script " + script + " --devmode-out " + devmode);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("sheet: OK"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("changed: item 270 = 1\n"), std::string::npos) << run.out;
    // The returned DEVMODE carries Black and White (colour mode 1) into the job, whose
    // header asks the printer for grey rendering; an application's sheet leaves the
    // printer's defaults as they were (DefaultsPrintInColour shows those).
    EXPECT_NE(JobOptions("--devmode " + devmode).find("colour mode 1,"), std::string::npos);
    const auto grey = RunKelv("dump " + root() + "/j.prn");
    EXPECT_NE(grey.out.find("@PJL SET RENDERMODE=GRAYSCALE"), std::string::npos) << grey.out.substr(0, 800);
    const std::string listing = RunKelv("settings Demo").out;
    const size_t colour = listing.find(" dmColor ");
    ASSERT_NE(colour, std::string::npos) << listing;
    const std::string line = listing.substr(colour, listing.find('\n', colour) - colour);
    EXPECT_EQ(line.back(), '2') << line << " (DMCOLOR_COLOR)";
}

// A booklet reaches the job through an application's DEVMODE and the document sheet: no
// control of the sheet offers the layout (the layout sub-sheet's page holds it among the
// settings it keeps), so the application sets it (and 2-sided printing in the public
// part), the printer gets its booklet finisher first, the sheet is opened with the layout
// sub-sheet confirmed and OK, and the DEVMODE it gives back prints four pages as one
// sheet: two sides of two pages each.
TEST_F(UiDriverCommand, ABookletKeptByTheSheetPrints) {
    const std::string app = root() + "/app.bin";
    KelvRun finisher{0, ""}, layout{0, ""};
    // Two stores, two processes at once: the printer's record and the application's file.
    std::thread record([&] { finisher = RunKelv("settings Demo --set 4359=2"); });
    std::thread devmode([&] { layout = RunKelv("dma Demo set 321 2 --devmode " + app); });
    record.join();
    devmode.join();
    ASSERT_EQ(finisher.status, 0) << finisher.out;
    ASSERT_NE(finisher.out.find("item 4359 (Finisher): conflict code 0"), std::string::npos) << finisher.out;
    ASSERT_EQ(layout.status, 0) << layout.out;
    std::string bytes = kelv::testing::ReadWholeFile(app);
    // dmFields at 72 (DM_DUPLEX 0x1000), dmDuplex at 94: long-edge 2-sided printing.
    ASSERT_GE(bytes.size(), 96u);
    bytes[73] = static_cast<char>(bytes[73] | 0x10);
    bytes[94] = 2;
    bytes[95] = 0;
    std::ofstream(app, std::ios::binary | std::ios::trunc) << bytes;

    const std::string script = WriteFile(
        "booklet.txt", "dialog sheet\nchoose 12320 #0\nclick 1354\nclick 1\ndialog sheet\nsnapshot layout\nclick 1\n");
    const std::string back = root() + "/back.bin";
    const auto sheet =
        RunKelv("ui Demo document --host app --devmode-in " + app + " --script " + script + " --devmode-out " + back);
    ASSERT_EQ(sheet.status, 0) << sheet.out;
    EXPECT_NE(sheet.out.find("sheet: OK"), std::string::npos) << sheet.out;
    EXPECT_NE(sheet.out.find("#32770 text=\"Page Layout\""), std::string::npos) << sheet.out;
    EXPECT_EQ(sheet.out.find("changed: item 321 "), std::string::npos) << sheet.out;
    EXPECT_EQ(sheet.out.find("changed: item 16 "), std::string::npos) << sheet.out;

    const std::string page = WriteFile("page.svg",
                                       "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='200'>"
                                       "<rect x='10' y='10' width='50' height='50'/></svg>\n");
    const auto printed = RunKelv("print Demo " + page + " " + page + " " + page + " " + page + " --devmode " + back +
                                 " -o " + root() + "/b.prn");
    ASSERT_EQ(printed.status, 0) << printed.out;
    ASSERT_NE(printed.out.find("printed 4 pages"), std::string::npos) << printed.out;
    const std::string dump = RunKelv("dump " + root() + "/b.prn").out;
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = dump.find(what); at != std::string::npos; at = dump.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("StartPageCommand"), 2u) << dump.substr(0, 2000);  // one sheet, both sides
    EXPECT_EQ(count("SetTransform"), 4u) << dump.substr(0, 2000);      // two pages on each
    EXPECT_NE(dump.find("@DPLX=ON"), std::string::npos) << dump.substr(0, 800);
}

// The listing after OK reads both DEVMODEs as a job does: the settings-package part
// (items 1793-1887 and the bits 2305-2560) comes from the settings file or the stored
// package, never from the bytes the application may keep behind the 1604. An application's
// DEVMODE from the settings-access library carries that part inline; the sheet gives back
// the 1604 bytes and a settings file. Only what the user changed is listed.
struct PackageListingCase {
    const char* name;
    const char* host;
    bool application_devmode;  // written by `kelv dma`, 5896 bytes
    const char* script;
    std::vector<std::string> package_changes;  // the package items listed, in order
};
void PrintTo(const PackageListingCase& c, std::ostream* out) { *out << c.name; }

class UiDriverPackageListing : public UiDriverCommand, public ::testing::WithParamInterface<PackageListingCase> {};

TEST_P(UiDriverPackageListing, ListsOnlyWhatTheUserChanged) {
    const PackageListingCase& c = GetParam();
    std::string devmode_in;
    if (c.application_devmode) {
        const std::string app = root() + "/app.bin";
        const auto dma = RunKelv("dma Demo set 12 1 --devmode " + app);  // one copy, as the defaults have it
        ASSERT_EQ(dma.status, 0) << dma.out;
        ASSERT_EQ(kelv::testing::ReadWholeFile(app).size(), 5896u);
        devmode_in = " --devmode-in " + app;
    }
    const std::string script = WriteFile("sheet.txt", c.script);
    const auto run = RunKelv(std::string("ui Demo document --host ") + c.host + devmode_in + " --script " + script);
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_NE(run.out.find("sheet: OK"), std::string::npos) << run.out;
    std::vector<std::string> listed;
    for (size_t at = run.out.find("changed: item "); at != std::string::npos;
         at = run.out.find("changed: item ", at + 1)) {
        const std::string line = run.out.substr(at, run.out.find('\n', at) - at);
        const int id = std::stoi(line.substr(14));
        if ((id >= 1793 && id <= 1887) || (id >= 2305 && id <= 2560)) listed.push_back(line);
    }
    EXPECT_EQ(listed, c.package_changes) << run.out;
}

// A fresh printer's options agree: the fax card type it starts with is a fax card that
// is installed.
TEST_F(UiDriverCommand, AFreshPrintersFaxCardTypeIsAnInstalledCard) {
    const std::string script = WriteFile("options.txt", "dialog sheet\nchoose 12320 #1\nsnapshot options\nclick 2\n");
    const auto run = RunKelv("ui Demo device --script " + script);
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string list = kelv::testing::SnapshotLine(run.out, "options", 1046);
    EXPECT_NE(list.find("\"Fax Card Type\tG3 Single Line\""), std::string::npos) << list;
    EXPECT_NE(list.find("\"Fax Card\tInstalled\""), std::string::npos) << list;
}

// The fax card type is a setting of the fax card: while the card is not installed the
// options list leaves it out (a setting the model makes unavailable has no line), at once
// and when the sheet is opened again; installed again, it shows the type it kept.
TEST_F(UiDriverCommand, TheFaxCardTypeIsUnavailableWithoutTheFaxCard) {
    const std::string type_line = "\"Fax Card Type\tG3 Single Line\"";
    const std::string remove = WriteFile("remove.txt",
                                         "dialog sheet\nchoose 12320 #1\nsnapshot before\n"
                                         "choose 1046 \"Fax Card\tInstalled\"\nchoose 3742 \"Not Installed\"\n"
                                         "snapshot removed\nclick 1\n");
    const auto removed = RunKelv("ui Demo device --script " + remove);
    ASSERT_EQ(removed.status, 0) << removed.out;
    const std::string before = kelv::testing::SnapshotLine(removed.out, "before", 1046);
    EXPECT_NE(before.find(type_line), std::string::npos) << before;
    const std::string after = kelv::testing::SnapshotLine(removed.out, "removed", 1046);
    EXPECT_NE(after.find("\"Fax Card\tNot Installed\""), std::string::npos) << after;
    EXPECT_EQ(after.find("\"Fax Card Type\t"), std::string::npos) << after;

    const std::string reinstall = WriteFile("reinstall.txt",
                                            "dialog sheet\nchoose 12320 #1\nsnapshot reopened\n"
                                            "choose 1046 \"Fax Card\tNot Installed\"\nchoose 3742 \"Installed\"\n"
                                            "snapshot installed\nclick 2\n");
    const auto reopened = RunKelv("ui Demo device --script " + reinstall);
    ASSERT_EQ(reopened.status, 0) << reopened.out;
    const std::string stored = kelv::testing::SnapshotLine(reopened.out, "reopened", 1046);
    EXPECT_NE(stored.find("\"Fax Card\tNot Installed\""), std::string::npos) << stored;
    EXPECT_EQ(stored.find("\"Fax Card Type\t"), std::string::npos) << stored;
    const std::string installed = kelv::testing::SnapshotLine(reopened.out, "installed", 1046);
    EXPECT_NE(installed.find(type_line), std::string::npos) << installed;
}

// OK on an unchanged sheet of a fresh printer lists no change: what the sheet stores
// itself as it saves (the public fields it brings in line, where the settings are kept,
// the document's settings file) is listed apart, with why.
struct UnchangedSheetRow {
    const char* host;
    std::vector<std::string> stored;  // the sheet's own items listed, in order
};
void PrintTo(const UnchangedSheetRow& r, std::ostream* out) { *out << r.host; }

class UiDriverUnchangedSheet : public UiDriverCommand, public ::testing::WithParamInterface<UnchangedSheetRow> {};

TEST_P(UiDriverUnchangedSheet, ListsNoChangeOfTheUsers) {
    const UnchangedSheetRow& r = GetParam();
    const std::string script = WriteFile("ok.txt", "dialog sheet\nclick 1\n");
    const auto run = RunKelv(std::string("ui Demo document --host ") + r.host + " --script " + script);
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_NE(run.out.find("sheet: OK"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("changed: "), std::string::npos) << run.out;
    std::vector<std::string> stored;
    for (size_t at = run.out.find("stored by the sheet as it saves: "); at != std::string::npos;
         at = run.out.find("stored by the sheet as it saves: ", at + 1)) {
        const size_t item = at + std::string("stored by the sheet as it saves: ").size();
        stored.push_back(run.out.substr(item, run.out.find(" = ", item) - item));
    }
    EXPECT_EQ(stored, r.stored) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    FreshPrinter, UiDriverUnchangedSheet,
    ::testing::Values(UnchangedSheetRow{"preferences", {"item 6", "item 17", "item 439"}},
                      UnchangedSheetRow{"defaults", {"item 6", "item 17"}},
                      UnchangedSheetRow{"app", {"item 6", "item 17", "item 374", "item 439"}}),
    [](const ::testing::TestParamInfo<UnchangedSheetRow>& info) { return std::string(info.param.host); });

// Job Priority is the first line of the detail list (tab 4): "High" is value 1 of item 1859.
constexpr char kJobPriorityHigh[] = "dialog sheet\nchoose 12320 #3\nchoose 3300 #0\nchoose 3303 \"High\"\nclick 1\n";
INSTANTIATE_TEST_SUITE_P(
    DevmodeForms, UiDriverPackageListing,
    ::testing::Values(PackageListingCase{"ApplicationDevmodeUntouched", "app", true, "dialog sheet\nclick 1\n", {}},
                      PackageListingCase{"ApplicationDevmodeJobPriority", "app", true, kJobPriorityHigh,
                                         {"changed: item 1859 = 1"}},
                      PackageListingCase{"PreferencesJobPriority", "preferences", false, kJobPriorityHigh,
                                         {"changed: item 1859 = 1"}}),
    [](const ::testing::TestParamInfo<PackageListingCase>& info) { return std::string(info.param.name); });

// The detail list shows a value on every line: the job mark, whose field holds no
// character, reads as its one choice, and choosing its line shows no value to pick.
TEST_F(UiDriverCommand, DetailListJobMarkReadsNone) {
    const std::string script = WriteFile(
        "mark.txt", "dialog sheet\nchoose 12320 #3\nsnapshot tab\nchoose 3300 #14\nsnapshot mark\nclick 2\n");
    const auto run = RunKelv("ui Demo document --script " + script);
    ASSERT_EQ(run.status, 0) << run.out;
    for (const char* line : {"\"Economy Mode\tOff\", \"Job Mark\tNone\", \"Collate in Printer\tOff\"",
                             "ListBox id=3300 text=\"\" focused selection=14",
                             "Static id=3304 text=\"\" disabled hidden",
                             "Static id=3309 text=\"Choose a value below.\" disabled hidden",
                             "ComboBox id=3303 text=\"\" disabled hidden"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
}

TEST_F(UiDriverCommand, BadDevmodeFilesAreRefused) {
    const std::string shorter = WriteFile("short.bin", std::string(100, '\0'));
    const auto run = RunKelv("print Demo x.svg --devmode " + shorter + " -o " + root() + "/j.prn");
    EXPECT_NE(run.status, 0);
    const auto ui = RunKelv("ui Demo document --host nobody");
    EXPECT_EQ(ui.status, 2) << ui.out;
}

// Two processes open the device sheet of one printer; each changes another installable
// option and applies while the other's sheet is open. Both changes are stored.
TEST_F(UiDriverCommand, TwoProcessesApplyDifferentItems) {
    // The sample's duplex unit is installed and its finisher staples: one process takes the
    // duplex unit out, the other puts the booklet finisher in (lines 8 and 6 of the options
    // tab's list, the combo box below edits the selected line). Both sheets are open with
    // their choices made before either applies: the second applies once the first's picture
    // is written, and the first once the second process has ended.
    const std::string first = WriteFile(
        "a.txt", "dialog sheet\nchoose 12320 #1\nchoose 1046 #8\nchoose 3742 \"Not Installed\"\npng chosen\n"
                 "await \"C:\\\\second-ended\"\nclick 1\n");
    const std::string second = WriteFile(
        "b.txt", "dialog sheet\nchoose 12320 #1\nchoose 1046 #6\nchoose 3742 \"Booklet Finisher\"\n"
                 "await \"C:\\\\shots\\\\chosen.png\"\nclick 1\n");
    const auto before = RunKelv("settings Demo");
    KelvRun a{0, ""}, b{0, ""};
    std::thread one([&] { a = RunKelv("ui Demo device --snapshot '" + root() + "/c/shots' --script " + first); });
    std::thread two([&] { b = RunKelv("ui Demo device --script " + second); });
    two.join();
    WriteHostFile("c/second-ended", "");
    one.join();
    ASSERT_EQ(a.status, 0) << a.out;
    ASSERT_EQ(b.status, 0) << b.out;
    EXPECT_NE(a.out.find("sheet: OK"), std::string::npos) << a.out;
    EXPECT_NE(b.out.find("sheet: OK"), std::string::npos) << b.out;
    const auto after = RunKelv("settings Demo");
    // The settings listing shows each installable option's value on its line.
    auto line = [](const std::string& listing, const std::string& id) {
        const size_t at = listing.find("  " + id + " ");
        return at == std::string::npos ? std::string() : listing.substr(at, listing.find('\n', at) - at);
    };
    EXPECT_NE(line(before.out, "4103"), line(after.out, "4103")) << after.out;
    EXPECT_NE(line(before.out, "4359"), line(after.out, "4359")) << after.out;
}

// A button that cannot act on a printer on FILE: tells why, in a box the run lists: the
// device's web page (no network address), Help (no help file installed) and Read from
// Printer (a port of this computer; with no address stored nothing changes to apply).
struct WhyRow {
    const char* name;
    const char* kind;
    const char* steps;
    const char* box;
};

class UiDriverWhy : public UiDriverCommand, public ::testing::WithParamInterface<WhyRow> {};

TEST_P(UiDriverWhy, ButtonsThatCannotActSayWhy) {
    const WhyRow& row = GetParam();
    const std::string script = WriteFile("why.txt", std::string("dialog sheet\n") + row.steps + "click 2\n");
    const auto run = RunKelv(std::string("ui Demo ") + row.kind + " --script " + script);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find(row.box), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("kelv ui: "), std::string::npos) << run.out;
    // Nothing changed: Apply stays disabled.
    const std::string apply = kelv::testing::SnapshotLine(run.out, "after", 12321);
    if (!apply.empty()) {
        EXPECT_NE(apply.find(" disabled"), std::string::npos) << apply;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UiDriverWhy,
    ::testing::Values(
        // The device library says why it could not ask the printer, then the page why
        // nothing opened.
        WhyRow{"WebPage", "document", "click 3831\nbox IDOK\n",
               "box: \"The printer's web page cannot be opened: the printer is not connected through a network port, "
               "so it has no network address.\" (answer 1)"},
        WhyRow{"Help", "document", "click 9\nbox IDOK\n",
               "box: \"No help is installed for this printer's driver.\" (answer 1)"},
        WhyRow{"Read", "device", "choose 12320 #1\nclick 1749\nbox IDOK\nsnapshot after\n",
               "box: \"The printer cannot be asked: its port FILE: is not a network port"}),
    [](const ::testing::TestParamInfo<WhyRow>& info) { return std::string(info.param.name); });

// The zoom percentage is typed only with manual zoom on; off, it follows the paper sizes
// and its field is disabled.
TEST_F(UiDriverCommand, ZoomFieldFollowsManualZoom) {
    const std::string script = WriteFile("zoom.txt", "dialog sheet\nsnapshot off\nclick 1184\nsnapshot on\nclick 2\n");
    const auto run = RunKelv("ui Demo document --script " + script);
    ASSERT_EQ(run.status, 0) << run.out;
    // The field and its label, greyed together.
    for (const int id : {1010, 1177}) {
        const std::string off = kelv::testing::SnapshotLine(run.out, "off", id);
        const std::string on = kelv::testing::SnapshotLine(run.out, "on", id);
        EXPECT_NE(off.find(" disabled"), std::string::npos) << off;
        EXPECT_EQ(on.find(" disabled"), std::string::npos) << on;
    }
}

// Fields that apply only with a switch on are disabled while it is off, their labels
// greyed with them: the comment text without Job Comment (Details tab), the image type
// list with the same adjustment for every type (the image adjustment page), the poster
// overlap sizes with no overlap.
TEST_F(UiDriverCommand, FieldsFollowTheirSwitch) {
    const std::string script = WriteFile("switches.txt",
                                         "dialog sheet\nchoose 12320 #3\nsnapshot comment-off\nclick 3292\n"
                                         "snapshot comment-on\nclick 3292\nchoose 12320 #1\nclick 1087\n"
                                         "choose 12320 #0\nclick 1354\nclick 2\n"
                                         "dialog sheet\nsnapshot type-off\nclick 1317\nsnapshot type-on\nclick 2\n"
                                         "dialog sheet\nchoose 12320 #1\nchoose 1648 #1\nsnapshot poster-off\nclick 2786\n"
                                         "snapshot poster-on\nclick 2\n");
    const auto run = RunKelv("ui Demo document --script " + script);
    ASSERT_EQ(run.status, 0) << run.out;
    const struct {
        const char* snapshot;
        int id;
        bool disabled;
    } rows[] = {
        {"comment-off", 3294, true}, {"comment-on", 3294, false}, {"type-off", 1098, true}, {"type-on", 1098, false},
        {"comment-off", 3293, true}, {"comment-on", 3293, false}, {"type-off", 3530, true}, {"type-on", 3530, false},
        {"poster-off", 2774, true},  {"poster-off", 2778, true},  {"poster-on", 2774, false}, {"poster-on", 2778, false},
    };
    for (const auto& row : rows) {
        const std::string line = kelv::testing::SnapshotLine(run.out, row.snapshot, row.id);
        ASSERT_FALSE(line.empty()) << row.snapshot << " " << row.id << "\n" << run.out;
        EXPECT_EQ(line.find(" disabled") != std::string::npos, row.disabled) << row.snapshot << ": " << line;
    }
    EXPECT_EQ(run.out.find("kelv ui: "), std::string::npos) << run.out;
}

}  // namespace
