// "kelv ui NAME sample": the dialog framework's sample sheet opened through compstui as
// printing preferences on the printer's defaults, driven by a script, with a PNG and a
// control listing per page: editable and read-only, Apply against OK and Cancel, the
// dialog, nested sheet and file dialog of its buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command_test_support.h"
#include "testing/png_pixels.h"
#include "testing/root_fixture.h"
#include "testing/template_root.h"

namespace {

using Image = kelv::testing::PngPixels;
using kelv::testing::ReadPng;
using kelv::testing::SnapshotLine;

class UiCommand : public kelv::testing::RootTest {
  protected:
    void AddSample() {
        const auto add = kelv::testing::AddPrinterFromTemplate(root(), "Demo", "KVC5500.DDD");
        ASSERT_EQ(add.status, 0) << add.out;
    }
    std::string WriteScript(const std::string& text) {
        const std::string path = root() + "/script.txt";
        std::ofstream(path) << text;
        return path;
    }
};

// Pixels of one colour in the image.
int Count(const Image& image, uint32_t colour) {
    int n = 0;
    for (uint32_t p : image.pixels) n += p == colour;
    return n;
}

TEST_F(UiCommand, SnapshotsEveryPageWithItsControls) {
    AddSample();
    const std::string dir = root() + "/shots";
    const KelvRun run = RunKelv("ui Demo sample --snapshot '" + dir + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    // Confirmed without a change: the first page of the pass still reports the result.
    EXPECT_NE(run.out.find("sheet: OK, result CPSUI_OK\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("setting "), std::string::npos) << run.out;
    for (int id : {60000, 60001, 60003, 60002}) {
        EXPECT_NE(run.out.find("snapshot: " + dir + "/page-" + std::to_string(id) + ".png"), std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("controls: " + dir + "/page-" + std::to_string(id) + ".txt"), std::string::npos)
            << run.out;
    }
    // The listing: each control shows its setting of the printer's defaults, the labels
    // the framework wrote the settings' names.
    std::ifstream in(dir + "/page-60000.txt");
    const std::string general((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* line : {"Edit id=6002 text=\"1\"", "Button id=6009 text=\"&Portrait\" checked=1",
                             "Button id=6010 text=\"&Landscape\" checked=0", "Button id=6012 text=\"Booklet\" checked=0",
                             "Static id=6015 text=\"Account:\"", "msctls_trackbar32 id=6005 text=\"\" pos=1 range=1..999"})
        EXPECT_NE(general.find(line), std::string::npos) << line << "\n" << general;

    // The selected entries of the owner-drawn lists on the paper page are drawn in the
    // highlight colour: a row of the paper source (about 230 x 15 pixels) and one of the
    // summary (about 170 x 15); the about page has no selection.
    const uint32_t highlight = 0x0078D7;
    Image paper, about;
    ASSERT_TRUE(ReadPng(dir + "/page-60001.png", &paper));
    ASSERT_TRUE(ReadPng(dir + "/page-60002.png", &about));
    EXPECT_GT(Count(paper, highlight), 4000);
    EXPECT_EQ(Count(about, highlight), 0);
}

// The pictures page: the device picture of the model (with the printer's control panel,
// 8 x 6 pixels of 0x3366CC) shows; the booklet's illustration (an open booklet: two white
// pages about 17 x 20 pixels inside black edges 22 pixels high) is hidden while no booklet
// is chosen and absent from the picture, and drawn once a click on the general page
// chooses one: the shown page has at least one page edge more in black and one page's
// inside more in white.
TEST_F(UiCommand, AControlHiddenBySettingsIsAbsentFromThePicture) {
    AddSample();
    ASSERT_EQ(RunKelv("settings Demo --set 4359=2").status, 0);  // booklets need the booklet finisher
    const std::string plain = root() + "/plain", booklet = root() + "/booklet";
    ASSERT_EQ(RunKelv("ui Demo sample --snapshot '" + plain + "'").status, 0);
    const std::string script = WriteScript("dialog sheet\nclick 6012\nchoose 12320 #2\nclick 1\n");
    const KelvRun run = RunKelv("ui Demo sample --script '" + script + "' --snapshot '" + booklet + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    std::ifstream in(plain + "/page-60003.txt");
    const std::string listing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(listing.find("Static id=1105 text=\"\" disabled hidden"), std::string::npos) << listing;
    Image hidden, shown;
    ASSERT_TRUE(ReadPng(plain + "/page-60003.png", &hidden));
    ASSERT_TRUE(ReadPng(booklet + "/page-60003.png", &shown));
    EXPECT_GE(Count(shown, 0x000000) - Count(hidden, 0x000000), 2 * (22 + 17));
    EXPECT_GE(Count(shown, 0xFFFFFF) - Count(hidden, 0xFFFFFF), 17 * 20);
    EXPECT_EQ(Count(hidden, 0x3366CC), 48);
    EXPECT_EQ(Count(shown, 0x3366CC), 48);
}

// 2-sided printing is a setting of the duplex unit: once the printer's options say the
// unit is not installed, the paper page's summary of settings has no line for it, while
// the other settings keep theirs.
TEST_F(UiCommand, TheSummaryLeavesOutTwoSidedPrintingWithoutTheDuplexUnit) {
    AddSample();
    const std::string script = WriteScript("dialog sheet\nchoose 12320 #1\nsnapshot paper\nclick 2\n");
    const KelvRun installed = RunKelv("ui Demo sample --script '" + script + "'");
    ASSERT_EQ(installed.status, 0) << installed.out;
    const std::string with_unit = SnapshotLine(installed.out, "paper", 6111);
    EXPECT_NE(with_unit.find("\"2-Sided Printing\tOff\""), std::string::npos) << with_unit;

    ASSERT_EQ(RunKelv("settings Demo --set 4103=0").status, 0);  // the duplex unit: Not Installed
    const KelvRun missing = RunKelv("ui Demo sample --script '" + script + "'");
    ASSERT_EQ(missing.status, 0) << missing.out;
    const std::string without_unit = SnapshotLine(missing.out, "paper", 6111);
    EXPECT_EQ(without_unit.find("\"2-Sided Printing\t"), std::string::npos) << without_unit;
    for (const char* line : {"\"Paper Size\tLetter\"", "\"Orientation\tPortrait\"", "\"Colour Mode\tAuto Colour\""})
        EXPECT_NE(without_unit.find(line), std::string::npos) << line << "\n" << without_unit;
}

// The paper page's paper source lists the trays the printer has: the sample printer starts
// without the paper feed unit (trays 3 and 4) and the high capacity tray.
TEST_F(UiCommand, ThePaperSourceListsTheTraysThePrinterHas) {
    AddSample();
    const std::string script = WriteScript("dialog sheet\nchoose 12320 #1\nsnapshot paper\nclick 2\n");
    const KelvRun lacking = RunKelv("ui Demo sample --script '" + script + "'");
    ASSERT_EQ(lacking.status, 0) << lacking.out;
    EXPECT_TRUE(SnapshotLine(lacking.out, "paper", 6113).ends_with("items=[\"Auto\", \"Tray 1\", \"Tray 2\", \"Bypass Tray\"]"))
        << lacking.out;
}

// A read-only sheet greys its fields: the copies and account fields lose their white
// (about 56 x 15 and 226 x 60 pixels inside their borders).
TEST_F(UiCommand, ReadOnlySheetGreysItsFields) {
    AddSample();
    const std::string editable = root() + "/editable", read_only = root() + "/read-only";
    ASSERT_EQ(RunKelv("ui Demo sample --snapshot '" + editable + "'").status, 0);
    const KelvRun run = RunKelv("ui Demo sample --readonly --snapshot '" + read_only + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    std::ifstream in(read_only + "/page-60000.txt");
    const std::string general((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(general.find("Edit id=6002 text=\"1\" disabled"), std::string::npos) << general;
    EXPECT_NE(general.find("Button id=6012 text=\"Booklet\" checked=0 disabled"), std::string::npos) << general;
    Image shown, greyed;
    ASSERT_TRUE(ReadPng(editable + "/page-60000.png", &shown));
    ASSERT_TRUE(ReadPng(read_only + "/page-60000.png", &greyed));
    ASSERT_EQ(shown.width, greyed.width);
    EXPECT_GT(Count(shown, 0xFFFFFF) - Count(greyed, 0xFFFFFF), 10000);
}

// The template's own labels are greyed with their controls: in a read-only sheet the
// copies field's, the slider's and the scroll bar's on the general page and the form
// file's on the paper page are disabled (grey, no black ink in the copies label's place),
// while an editable sheet shows them black.
TEST_F(UiCommand, ReadOnlySheetGreysTheLabelsOfItsFields) {
    AddSample();
    const std::string script =
        WriteScript("dialog sheet\nsnapshot general\npng general\nchoose 12320 #1\nsnapshot paper\nclick 2\n");
    const std::string editable = root() + "/editable", read_only = root() + "/read-only";
    const KelvRun shown = RunKelv("ui Demo sample --script '" + script + "' --snapshot '" + editable + "'");
    const KelvRun greyed = RunKelv("ui Demo sample --readonly --script '" + script + "' --snapshot '" + read_only + "'");
    ASSERT_EQ(shown.status, 0) << shown.out;
    ASSERT_EQ(greyed.status, 0) << greyed.out;
    const struct {
        const char* snapshot;
        int id;
    } rows[] = {{"general", 6001}, {"general", 6004}, {"general", 6006}, {"paper", 6105}};
    for (const auto& row : rows) {
        EXPECT_EQ(SnapshotLine(shown.out, row.snapshot, row.id).find(" disabled"), std::string::npos) << shown.out;
        EXPECT_NE(SnapshotLine(greyed.out, row.snapshot, row.id).find(" disabled"), std::string::npos) << greyed.out;
    }
    // The copies label's place in the sheet's picture: black text (darker than the grey
    // of disabled text in every channel), or none.
    auto black_in_label = [](const Image& image) {
        int n = 0;
        for (int y = 74; y < 92; ++y)
            for (int x = 20; x < 140; ++x) {
                const uint32_t p = image.At(x, y);
                n += (p >> 16) < 0x50 && ((p >> 8) & 0xFF) < 0x50 && (p & 0xFF) < 0x50;
            }
        return n;
    };
    Image black, grey;
    ASSERT_TRUE(ReadPng(editable + "/general.png", &black));
    ASSERT_TRUE(ReadPng(read_only + "/general.png", &grey));
    EXPECT_GT(black_in_label(black), 20);
    EXPECT_EQ(black_in_label(grey), 0);
}

// A script's `png` step pictures the sheet whole: frame and title bar around the client.
TEST_F(UiCommand, PngStepPicturesTheSheetWithItsTitleBar) {
    AddSample();
    const std::string dir = root() + "/pictures";
    const std::string script = WriteScript("dialog sheet\npng sheet\nclick 2\n");
    const KelvRun run = RunKelv("ui Demo sample --script '" + script + "' --snapshot '" + dir + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("picture: " + dir + "/sheet.png"), std::string::npos) << run.out;
    Image sheet;
    ASSERT_TRUE(ReadPng(dir + "/sheet.png", &sheet));
    // The raised frame's outer corner and the caption bar (its light blue) above the client.
    EXPECT_EQ(sheet.At(0, 0), 0xE3E3E3u);
    EXPECT_EQ(sheet.At(4, 4), 0x99B4D1u);
    EXPECT_EQ(sheet.At(sheet.width / 2, sheet.height - 1), 0x696969u);
    // "Demo Printing Preferences" in black in the bar.
    int ink = 0;
    for (int y = 3; y < 25; ++y)
        for (int x = 3; x < 200; ++x) ink += sheet.At(x, y) == 0;
    EXPECT_GT(ink, 50);
}

TEST_F(UiCommand, BoxCommandAnswersAndPicturesTheBox) {
    const std::string file = root() + "/box.png";
    const KelvRun run = RunKelv("box 'Delete the sender?' --type yesno --icon question --answer IDNO --png '" + file + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("box: IDNO\n"), std::string::npos) << run.out;
    Image box;
    ASSERT_TRUE(ReadPng(file, &box));
    EXPECT_EQ(box.At(4, 4), 0x99B4D1u);
    EXPECT_GT(box.width, 2 * 75);  // two buttons side by side
    const KelvRun defaulted = RunKelv("box 'Retry?' --type retrycancel --default 2");
    EXPECT_NE(defaulted.out.find("box: IDCANCEL\n"), std::string::npos) << defaulted.out;
    EXPECT_EQ(RunKelv("box 'x' --type maybe").status, 2);
}

// Apply against OK and Cancel: a check box click (booklet on, which brings 2-sided
// printing with it by the model's rule) enables Apply; what the sheet reports and what
// stays of the change (after Apply, Cancel goes back to the applied settings).
TEST_F(UiCommand, ApplyOkAndCancelAfterApply) {
    AddSample();
    ASSERT_EQ(RunKelv("settings Demo --set 4359=2").status, 0);  // booklets need the booklet finisher
    const struct {
        const char* what;
        const char* steps;
        const char* answer;
        bool changed;
    } rows[] = {
        {"OK", "click 6012\nclick 1\n", "sheet: OK, result CPSUI_OK", true},
        // A sheet cancelled after an apply answers as a confirmed one (as the property
        // sheet does once a page applied), and the applied settings stay.
        {"Apply, another click, then Cancel", "click 6012\nclick 12321\nclick 6012\nclick 2\n",
         "sheet: OK, result CPSUI_OK", true},
        {"a silent Cancel", "click 6012\nclick 2\n", "sheet: cancelled, result CPSUI_CANCEL", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string script = WriteScript(std::string("dialog sheet\nsnapshot before\n") + r.steps);
        const KelvRun run = RunKelv("ui Demo sample --script '" + script + "'");
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find(r.answer), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("setting 321: 0 -> 2\n") != std::string::npos, r.changed) << run.out;
        EXPECT_EQ(run.out.find("setting 16: 1 -> 2\n") != std::string::npos, r.changed) << run.out;
        // Apply is disabled until something changes.
        EXPECT_NE(run.out.find("id=12321 text=\"&Apply\" disabled"), std::string::npos) << run.out;
    }
}

// The copies, one setting shown four ways: each control changes it within the model's
// range of 1 to 999 and the others follow; an up-down step starts from what the field
// holds and stops at the least; a 0 typed is refused.
TEST_F(UiCommand, EveryCopiesControlChangesTheSetting) {
    AddSample();
    const std::string script = WriteScript(
        "dialog sheet\n"
        "set 6002 \"5\"\nscroll 6003 SB_LINEUP\nsnapshot a\n"
        "scroll 6005 SB_THUMBPOSITION 1\nsnapshot b\n"
        "scroll 6003 SB_LINEDOWN\nsnapshot c\n"
        "scroll 6007 SB_PAGEDOWN\nsnapshot d\n"
        "set 6002 \"0\"\nclick 1\n");
    const KelvRun run = RunKelv("ui Demo sample --script '" + script + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    const struct {
        const char* snapshot;
        const char* copies;
    } rows[] = {{"a", "6"}, {"b", "1"}, {"c", "1"}, {"d", "11"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.snapshot);
        const size_t at = run.out.find(std::string("snapshot ") + r.snapshot + ":\n");
        ASSERT_NE(at, std::string::npos) << run.out;
        const std::string listing = run.out.substr(at, run.out.find("snapshot ", at + 1) - at);
        const std::string n = r.copies;
        EXPECT_NE(listing.find("Edit id=6002 text=\"" + n + "\""), std::string::npos) << listing;
        EXPECT_NE(listing.find("id=6003 text=\"\" focused pos=" + n + " "), std::string::npos) << listing;
        EXPECT_NE(listing.find("id=6005 text=\"\" pos=" + n + " "), std::string::npos) << listing;
    }
    EXPECT_NE(run.out.find("setting 12: 1 -> 11\n"), std::string::npos) << run.out;
}

TEST_F(UiCommand, BadScriptsAndArgumentsAreRefused) {
    AddSample();
    const std::string bad = WriteScript("dialog sheet\nfrobnicate 1\n");
    const KelvRun refused = RunKelv("ui Demo sample --script '" + bad + "'");
    EXPECT_EQ(refused.status, 2);
    const KelvRun missing = RunKelv("ui Nobody sample");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(RunKelv("ui Demo").status, 2);
}

// The paper page's buttons: the details dialog, the nested sheet of two pages (each
// pictured as it is shown) and the profile file, whose name goes into its setting.
TEST_F(UiCommand, ButtonsOpenTheDialogTheNestedSheetAndTheFileDialog) {
    AddSample();
    const std::string dir = root() + "/buttons";
    const std::string script = WriteScript(
        "dialog sheet\nchoose 12320 #1\nclick 6107\nclick 6108\n"
        "file \"C:\\\\Windows\\\\System32\\\\spool\\\\drivers\\\\x64\\\\3\\\\KVC5500.DDD\"\nclick 6109\nclick 1\n"
        "dialog 60010\nsnapshot details\npng details\nclick 1091\n"
        "dialog sheet\nchoose 12320 #1\nclick 2\n");
    const KelvRun run = RunKelv("ui Demo sample --script '" + script + "' --snapshot '" + dir + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("picture: " + dir + "/details.png"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("ComboBox id=6302 text=\"Off\" selection=0 items=[\"Off\", \"2 Holes\", \"4 Holes\"]"),
              std::string::npos)
        << run.out;
    for (int id : {60020, 60021})
        EXPECT_NE(run.out.find("snapshot: " + dir + "/page-" + std::to_string(id) + ".png"), std::string::npos)
            << run.out;
    EXPECT_NE(run.out.find("sheet: OK, result CPSUI_OK\nsetting 1832: \"\" -> \"KVC5500.DDD\"\n"), std::string::npos)
        << run.out;
}

// The sample sheet's texts: the nested sheet's page of the default font is called Fonts,
// and in the paper page's summary a long setting name keeps clear of its value ("2-Sided
// Printing  Off"): the ink gap before the value is at least twice the blank between the
// name's own words, so that the two do not read as one phrase.
TEST_F(UiCommand, SampleSheetTextsReadAsAUserExpects) {
    AddSample();
    const std::string dir = root() + "/texts";
    const std::string script = WriteScript("dialog sheet\nchoose 12320 #1\nclick 6108\nclick 2\n"
                                           "dialog sheet\nsnapshot more\nclick 2\n");
    const KelvRun run = RunKelv("ui Demo sample --script '" + script + "' --snapshot '" + dir + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("SysTabControl32 id=12320 text=\"\" selection=0 tabs=[\"Fonts\", \"Prompt\"]"),
              std::string::npos)
        << run.out;

    Image page;
    ASSERT_TRUE(ReadPng(dir + "/page-60001.png", &page));
    // The summary is the lower of the page's two lists, its first row chosen: the lowest
    // run of highlight in a column through both lists gives its rows' top and height.
    const auto highlight = [&](int x, int y) {
        const uint32_t p = page.At(x, y);
        return (p >> 16) < 0x40 && (p & 0xFF) > 0xA0;
    };
    const int column = page.width * 3 / 4;
    int top = -1, bottom = -1;
    for (int y = page.height - 1; y >= 0 && top < 0; --y)
        if (highlight(column, y)) {
            bottom = y + 1;
            while (y > 0 && highlight(column, y - 1)) --y;
            top = y;
        }
    ASSERT_GE(top, 0) << "no chosen row";
    int left = column, right = column;
    while (left > 0 && highlight(left - 1, top)) --left;
    while (right + 1 < page.width && highlight(right + 1, top)) ++right;
    // The third row, "2-Sided Printing" and its value: the gaps between inked columns.
    const int row_top = top + 2 * (bottom - top);
    std::vector<int> gaps;
    int last_ink = -1;
    for (int x = left; x <= right; ++x) {
        bool ink = false;
        for (int y = row_top; y < row_top + (bottom - top); ++y) ink = ink || (page.At(x, y) & 0xFF) < 0x80;
        if (!ink) continue;
        if (last_ink >= 0 && x - last_ink > 1) gaps.push_back(x - last_ink - 1);
        last_ink = x;
    }
    ASSERT_GE(gaps.size(), 2u);
    std::sort(gaps.begin(), gaps.end());
    const int before_value = gaps.back(), between_words = gaps[gaps.size() - 2];
    EXPECT_GE(before_value, 2 * between_words) << "the value " << before_value << " pixels after the name, its words "
                                                << between_words << " apart";
}

// A profile whose name has a character the ANSI code page lacks is refused naming its
// path; the length message's maximums do not apply to it. The setting keeps its value.
TEST_F(UiCommand, ProfileNameOutsideTheCodePageIsRefusedByName) {
    AddSample();
    WriteHostFile("c/profiles/abcd\u0141fghi.icm", "profile");
    const std::string script = WriteScript(
        "dialog sheet\nchoose 12320 #1\nfile \"C:\\\\profiles\\\\abcd\u0141fghi.icm\"\nclick 6109\nbox IDOK\nclick 1\n");
    const KelvRun run = RunKelv("ui Demo sample --script '" + script + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("box: \"The path C:\\profiles\\abcd\u0141fghi.icm is too long or holds characters that "
                           "cannot be used here.\" (answer 1)"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("at most"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("setting 1832"), std::string::npos) << run.out;
}

}  // namespace
