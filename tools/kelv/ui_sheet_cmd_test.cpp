// The driver's sheets as a user meets them through "kelv ui": the about dialog's texts,
// the job passcode that goes with its user id and its label, the custom paper labels'
// access keys, margin and font size fields that read their kind of value, a
// user-defined paper that stays, custom paper sizes kept exactly in inches, the sample
// sheet's check boxes, choices marked by their state, and application DEVMODEs shorter
// than the driver's or than they declare.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "command_test_support.h"
#include "testing/png_pixels.h"

namespace {

using kelv::testing::SnapshotLine;

class UiSheetCommand : public kelv::testing::SamplePrinterCommand {
  protected:
    // `kelv ui PRINTER KIND` driven by `script`, with further arguments.
    KelvRun Sheet(const std::string& kind, const std::string& script, const std::string& more = "",
                  const std::string& printer = "Demo") {
        const std::string file = WriteFile("script.txt", script);
        return RunKelv("ui " + printer + " " + kind + " --script " + file + " " + more);
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

// The details tab's About button opens the about dialog with the driver's product, its
// version and the model's version; the element of capability bit 60 stays hidden, as the
// sample model lacks that bit.
TEST_F(UiSheetCommand, AboutDialogShowsTheDriverAndItsVersions) {
    const auto run = Sheet("document",
                           "dialog sheet\nchoose 12320 #3\nclick 3312\nclick 2\n"
                           "dialog 510\nsnapshot about\npng about\nend 1\n",
                           "--host app --snapshot " + root());
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(SnapshotLine(run.out, "about", 1219), "text=\"Version 3.12\""))
        << SnapshotLine(run.out, "about", 1219);
    const size_t body = run.out.find("id=1220 text=\"KV-C5500 Colour MFP driver\nVersion 2.7.2.1  Model data ");
    ASSERT_NE(body, std::string::npos) << run.out;
    const std::string text = run.out.substr(body, run.out.find('"', body + 14) - body);
    EXPECT_EQ(text.find('%'), std::string::npos) << text;
    EXPECT_TRUE(Has(SnapshotLine(run.out, "about", 1222), "(c) 2026 Kelv"))
        << SnapshotLine(run.out, "about", 1222);
    EXPECT_TRUE(Has(SnapshotLine(run.out, "about", 1217), "hidden")) << SnapshotLine(run.out, "about", 1217);
}

// A job user id emptied in the job-type dialog takes its stored passcode along: the next
// user id typed there does not inherit the passcode of the one before.
TEST_F(UiSheetCommand, EmptiedJobUserIdTakesItsPasscodeAlong) {
    const std::string open = "dialog sheet\nchoose 12320 #0\nclick 3833\nclick 1\n";
    const auto first = Sheet("document", open + "dialog 533\nset 1549 \"KELV\"\nset 1550 \"1234\"\nclick 1092\n");
    ASSERT_EQ(first.status, 0) << first.out;
    ASSERT_TRUE(Has(RunKelv("settings Demo").out, "5130 Job Passcode                 ********"));
    const auto second = Sheet("document", open + "dialog 533\nset 1549 \"\"\nsnapshot emptied\nset 1549 \"ANNA\"\n"
                                                 "click 1092\n");
    ASSERT_EQ(second.status, 0) << second.out;
    EXPECT_TRUE(Has(SnapshotLine(second.out, "emptied", 1550), "text=\"\""))
        << SnapshotLine(second.out, "emptied", 1550);
    const std::string stored = RunKelv("settings Demo").out;
    EXPECT_TRUE(Has(stored, "5129 Job User ID                  \"ANNA\"")) << stored;
    EXPECT_FALSE(Has(stored, "5130 Job Passcode ")) << stored;
}

// The passcode's label says how many digits it takes: the printer's minimum (kept in its
// record) up to what the field holds.
TEST_F(UiSheetCommand, PasscodeLabelNamesTheDigitsItTakes) {
    const auto minimum = RunKelv("settings Demo --set 4366=4");
    ASSERT_EQ(minimum.status, 0) << minimum.out;
    const auto run = Sheet("document",
                           "dialog sheet\nchoose 12320 #0\nclick 3833\nclick 1\n"
                           "dialog 533\nsnapshot job\nclick 1091\n");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(SnapshotLine(run.out, "job", 1546), "text=\"&Passcode (4-4 digits):\""))
        << SnapshotLine(run.out, "job", 1546);
}

// The width and length labels of the custom paper sizes carry their access keys (W and
// L) with the range in the unit shown.
TEST_F(UiSheetCommand, CustomPaperLabelsCarryTheirAccessKeys) {
    const auto run = Sheet("device",
                           "dialog sheet\nclick 1065\nclick 1\ndialog 514\nsnapshot mm\nclick 1566\n"
                           "snapshot inches\nclick 1305\n");
    ASSERT_EQ(run.status, 0) << run.out;
    const struct {
        const char* shot;
        int id;
        const char* text;
    } rows[] = {
        {"mm", 1275, "&Width (90.0 - 304.8 mm):"},
        {"mm", 1276, "&Length (148.0 - 1200.0 mm):"},
        {"inches", 1275, "&Width (3.54 - 12.00 inch):"},
        {"inches", 1276, "&Length (5.83 - 47.24 inch):"},
    };
    for (const auto& row : rows)
        EXPECT_TRUE(Has(SnapshotLine(run.out, row.shot, row.id), "text=\"" + std::string(row.text) + "\""))
            << SnapshotLine(run.out, row.shot, row.id);
}

// A margin field takes no sign: "+5.0" is no margin, and the field keeps the one it had.
TEST_F(UiSheetCommand, MarginFieldTakesNoSign) {
    const auto run = Sheet("document",
                           "dialog sheet\nchoose 12320 #0\nclick 1354\nclick 1\n"
                           "dialog sheet\nchoose 12320 #2\nclick 1658\nclick 1666\nset 1666 \"+5.0\"\n"
                           "click 1681\nsnapshot signed\nclick 2\n");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(SnapshotLine(run.out, "signed", 1666), "text=\"4.6\""))
        << SnapshotLine(run.out, "signed", 1666);
}

// The font size shows a whole size without decimals.
TEST_F(UiSheetCommand, FontSizeShowsWholeSizes) {
    const auto run = Sheet("document",
                           "dialog sheet\nchoose 12320 #3\nclick 3311\nclick 2\n"
                           "dialog 869\nsnapshot font\nclick 1091\n",
                           "--host app");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(SnapshotLine(run.out, "font", 1390), "text=\"10\""))
        << SnapshotLine(run.out, "font", 1390);
}

// Custom paper sizes shown in inches are rounded: tabbing through width and length and
// pressing OK keeps slot 1's stored 210.0 x 297.0 mm exactly.
TEST_F(UiSheetCommand, CustomPaperSizesInInchesKeepWhatTheUserLeft) {
    const auto run = Sheet("device", "dialog sheet\nclick 1065\nclick 1\n"
                                     "dialog 514\nclick 1566\nclick 1010\nclick 1011\nclick 1204\nsnapshot inches\n"
                                     "click 1306\n");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(SnapshotLine(run.out, "inches", 1010), "text=\"8.27\""))
        << SnapshotLine(run.out, "inches", 1010);
    const std::string stored = RunKelv("settings Demo").out;
    EXPECT_TRUE(Has(stored, "   5889                              2100 (0x834)")) << stored;
    EXPECT_TRUE(Has(stored, "   5909                              2970 (0xB9A)")) << stored;
}

// The sample sheet's check boxes of settings whose first option is off: ticked while the
// second option is chosen, named after it, and a tick chooses it.
TEST_F(UiSheetCommand, SampleCheckBoxesShowTheSettingsMeaning) {
    ASSERT_EQ(RunKelv("settings Demo --set 4359=2").status, 0);  // booklets need the booklet finisher
    const auto run = Sheet("sample", "dialog sheet\nsnapshot opened\nclick 6012\nsnapshot ticked\nclick 1\n");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string booklet = SnapshotLine(run.out, "opened", 6012);
    EXPECT_TRUE(Has(booklet, "text=\"Booklet\"")) << booklet;
    EXPECT_FALSE(Has(booklet, "checked=1")) << booklet;  // booklet is off by default
    EXPECT_TRUE(Has(SnapshotLine(run.out, "ticked", 6012), "checked=1"))
        << SnapshotLine(run.out, "ticked", 6012);
    EXPECT_TRUE(Has(SnapshotLine(run.out, "opened", 6014), "text=\"1200 dpi\""))
        << SnapshotLine(run.out, "opened", 6014);
    EXPECT_TRUE(Has(SnapshotLine(run.out, "opened", 6013), "text=\"Inch\""))
        << SnapshotLine(run.out, "opened", 6013);
    EXPECT_TRUE(Has(run.out, "setting 321: 0 -> 2")) << run.out;
}

// The picture's colours by how many pixels have them, the most frequent first: the
// dialog's face, then the settings preview's background pattern.
std::vector<std::pair<int, uint32_t>> ColoursByCount(const kelv::testing::PngPixels& image) {
    std::map<uint32_t, int> counts;
    for (uint32_t p : image.pixels) ++counts[p];
    std::vector<std::pair<int, uint32_t>> sorted;
    for (const auto& [colour, n] : counts) sorted.push_back({n, colour});
    std::sort(sorted.rbegin(), sorted.rend());
    return sorted;
}

// Rows from the first to the last that hold `colour`.
int RowsSpanned(const kelv::testing::PngPixels& image, uint32_t colour) {
    int first = -1, last = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.At(x, y) == colour) {
                if (first < 0) first = y;
                last = y;
                break;
            }
    return first < 0 ? 0 : last - first + 1;
}

// The settings preview of the paper tab (drawn on the fax model; the sample model's device
// class has none) shows whole, about 200 x 135 pixels, for every pages-per-sheet choice and
// each page order it takes: two pages per sheet ordered left to right or right to left,
// four across or down (the sheet asks to take such an order when four pages are chosen).
// A preview that cannot be drawn leaves its host in the dialog's face colour.
TEST_F(UiSheetCommand, PreviewOfEveryPagesPerSheetAndOrder) {
    const auto fax = kelv::testing::AddPrinterFromTemplate(root(), "Fax", "KVFAX.DDD");
    ASSERT_EQ(fax.status, 0) << fax.out;
    const std::string dir = root() + "/shots";
    std::string script = "dialog sheet\nchoose 12320 #1\npng one\nchoose 1351 \"2 Pages\"\n";
    const std::vector<std::pair<std::string, int>> shots = {{"two-0", 0}, {"two-1", 1}, {"four-2", 2},
                                                            {"four-3", 3}, {"four-4", 4}, {"four-5", 5}};
    for (const auto& [name, order] : shots) {
        if (name == "four-2") script += "choose 1351 \"4 Pages\"\nbox IDOK\n";
        script += "choose 1107 #" + std::to_string(order) + "\npng " + name + "\n";
    }
    const auto run = Sheet("document", script + "click 2\n", "--host app --snapshot " + dir, "Fax");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_FALSE(Has(run.out, "kelv ui: ")) << run.out;
    kelv::testing::PngPixels one;
    ASSERT_TRUE(kelv::testing::ReadPng(dir + "/one.png", &one));
    const auto colours = ColoursByCount(one);
    ASSERT_GE(colours.size(), 2u);
    const int face = colours[0].first;
    EXPECT_GE(RowsSpanned(one, colours[1].second), 130);
    for (const auto& [name, order] : shots) {
        SCOPED_TRACE(name);
        kelv::testing::PngPixels image;
        ASSERT_TRUE(kelv::testing::ReadPng(dir + "/" + name + ".png", &image));
        EXPECT_LT(std::abs(ColoursByCount(image)[0].first - face), 5000);
    }
}

// Tab 1's output order marks a choice by its state: with stapling on, "Face Up" would
// turn the staple off, so its line in the open list carries the warning mark (yellow),
// and only that line (the mark is 16 pixels high, a line of the list about as much).
TEST_F(UiSheetCommand, OutputOrderChoicesCarryTheirStateMarks) {
    const std::string stapled = root() + "/stapled.bin";
    const auto staple = RunKelv("dma Demo set 320 1 --devmode " + stapled);  // Top Left
    ASSERT_EQ(staple.status, 0) << staple.out;
    const auto run = Sheet("document", "dialog sheet\ndropdown 1009\npng output-order\nclick 2\n",
                           "--host app --snapshot " + root() + " --devmode-in " + stapled);
    ASSERT_EQ(run.status, 0) << run.out;
    kelv::testing::PngPixels image;
    ASSERT_TRUE(kelv::testing::ReadPng(root() + "/output-order.png", &image));
    int first = -1, last = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.At(x, y) == 0xFFFF00) {
                if (first < 0) first = y;
                last = y;
            }
    ASSERT_GE(first, 0) << "no state mark";
    EXPECT_LT(last - first, 16);
}

// An application's DEVMODE of the public part alone (220 bytes) and one whose text fields
// fill their whole room without a terminator reach the sheet as the application holds
// them, with every trace of items on: nothing past the bytes they declare is read.
TEST_F(UiSheetCommand, ShortAndUnterminatedApplicationDevmodes) {
    constexpr char kDriverFolder[] = "c/Windows/System32/spool/drivers/x64/3/";
    const std::string full = root() + "/full.bin";
    const auto made = Sheet("document", "dialog sheet\nclick 1\n", "--host app --devmode-out " + full);
    ASSERT_EQ(made.status, 0) << made.out;
    std::string bytes = kelv::testing::ReadWholeFile(full);
    ASSERT_EQ(bytes.size(), 1604u);
    // Trace on (1) with public (0x10) and private (0x20) items in every dump.
    WriteHostFile(std::string(kDriverFolder) + "kelv.cfg", "[LOG]\r\nLog=49\r\n");
    std::string shorter = bytes.substr(0, 220);
    shorter[70] = shorter[71] = 0;  // dmDriverExtra
    std::string unterminated = bytes;
    for (size_t at : {size_t{0}, size_t{102}})  // dmDeviceName, dmFormName: 32 characters each
        for (size_t i = 0; i < 64; i += 2) unterminated[at + i] = 'X', unterminated[at + i + 1] = 0;
    for (const auto& [name, devmode] : {std::pair<std::string, std::string>{"short", shorter}, {"unterminated", unterminated}}) {
        SCOPED_TRACE(name);
        const std::string in = WriteFile(name + ".bin", devmode);
        const auto run = Sheet("document", "dialog sheet\nchoose 12320 #1\nchoose 12320 #0\nclick 1\n",
                               "--host app --devmode-in " + in);
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_TRUE(Has(run.out, "sheet: OK")) << run.out;
    }
}

// A DEVMODE file that holds fewer bytes than its DEVMODE declares (or not even the two
// sizes) is refused, saying so, before any sheet opens: no part of the driver reads
// past the end of what the application would hold.
TEST_F(UiSheetCommand, DevmodeDeclaringMoreThanItsFileHoldsIsRefused) {
    // dmSize 220 (0x00DC) at 68 and dmDriverExtra 1384 (0x0568) at 70: 1604 declared.
    std::string bytes(1604, '\0');
    bytes[68] = '\xDC';
    bytes[70] = '\x68';
    bytes[71] = '\x05';
    const struct {
        const char* name;
        std::string devmode;
        const char* says;
    } cases[] = {
        {"public part only", bytes.substr(0, 220), "holds 220 bytes where its DEVMODE declares 1604"},
        {"no sizes", bytes.substr(0, 40), "is too short for a DEVMODE (40 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = WriteFile("declared.bin", c.devmode);
        const auto run = Sheet("document", "dialog sheet\nclick 1\n", "--host app --devmode-in " + in);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_TRUE(Has(run.out, "kelv ui: " + in + " " + c.says)) << run.out;
        EXPECT_FALSE(Has(run.out, "sheet: ")) << run.out;
    }
}

}  // namespace
