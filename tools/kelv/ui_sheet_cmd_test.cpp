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

// The details tab's About button opens the about dialog of each model on the model's
// logo, a banner of blues with the texts in white over it (no stray square of the model's
// blue): the model's name as the title, the driver's product line, its version and the
// model data's in words (the numbers of the resource language and of the sheet's host
// left out), the fixed text and the model's own line. The element of capability bit 60
// stays hidden, as the models lack that bit.
class AboutDialogCommand : public UiSheetCommand {
  protected:
    void ExpectAboutOnLogo(const std::string& printer, const std::string& details_tab, const std::string& title,
                           const std::string& product) {
        const std::string dir = root() + "/about";
        const auto run = Sheet("document",
                               "dialog sheet\nchoose 12320 " + details_tab +
                                   "\nclick 3312\nclick 2\ndialog 510\nsnapshot about\npng about\nend 1\n",
                               "--host app --snapshot " + dir, printer);
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_TRUE(Has(SnapshotLine(run.out, "about", 1219), "text=\"" + title + "\""))
            << SnapshotLine(run.out, "about", 1219);
        EXPECT_TRUE(Has(run.out, "id=1220 text=\"" + product +
                                     "\nVersion 2.7.2.1 (02070403), model data 51120128\nFor network printers that speak KORVA.\""))
            << run.out;
        EXPECT_TRUE(Has(SnapshotLine(run.out, "about", 1222), "(c) 2026 Kelv")) << SnapshotLine(run.out, "about", 1222);
        EXPECT_TRUE(Has(SnapshotLine(run.out, "about", 1217), "hidden")) << SnapshotLine(run.out, "about", 1217);
        kelv::testing::PngPixels about;
        ASSERT_TRUE(kelv::testing::ReadPng(dir + "/about.png", &about));
        int banner = 0, stray = 0, white_on_banner = 0;
        for (int y = 0; y < about.height; ++y) {
            // A row of the logo starts (past the frame) in the logo's darkest blue.
            const bool logo_row = about.At(8, y) == 0x102B57;
            for (int x = 0; x < about.width; ++x) {
                const uint32_t p = about.At(x, y);
                banner += p == 0x102B57;
                stray += p == 0x3366CC;
                white_on_banner += logo_row && p == 0xFFFFFF;
            }
        }
        EXPECT_GT(banner, 1500);
        EXPECT_EQ(stray, 0);
        EXPECT_GT(white_on_banner, 500);  // the texts, in white over the logo
    }
};

TEST_F(AboutDialogCommand, TheSampleModelShowsItselfOnItsLogo) {
    ExpectAboutOnLogo("Demo", "#3", "KV-C5500 Colour MFP", "Kelv Printer Driver");
}

// The fax model's sheet has its fax tab first.
TEST_F(AboutDialogCommand, TheFaxModelShowsItselfOnItsLogo) {
    const auto fax = kelv::testing::AddPrinterFromTemplate(root(), "Fax", "KVFAX.DDD");
    ASSERT_EQ(fax.status, 0) << fax.out;
    ExpectAboutOnLogo("Fax", "#4", "KV-F100 Fax", "Kelv Fax Driver");
}

// Each setting of the model has a name of its own: the names in the details tab's list
// and the paper tab's output order label are all different (the colour settings 454 and
// 455 once read "Output Order" and "Output Face" there).
TEST_F(UiSheetCommand, SettingsOfTheDocumentSheetHaveNamesOfTheirOwn) {
    const auto run = Sheet("document", "dialog sheet\nsnapshot paper\nchoose 12320 #3\nsnapshot details\nclick 2\n");
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<std::string> names;
    std::string label = SnapshotLine(run.out, "paper", 1178);  // text="Ou&tput Order:"
    const size_t open = label.find('"');
    ASSERT_NE(open, std::string::npos) << run.out;
    label = label.substr(open + 1, label.find(':', open) - open - 1);
    label.erase(std::remove(label.begin(), label.end(), '&'), label.end());
    names.push_back(label);
    const std::string list = SnapshotLine(run.out, "details", 3300);
    for (size_t at = list.find("items=[\""); at != std::string::npos && at < list.size();) {
        at = list.find('"', at) + 1;
        const size_t tab = list.find('\t', at), end = list.find('"', at);
        if (tab == std::string::npos || end == std::string::npos) break;
        names.push_back(list.substr(at, std::min(tab, end) - at));
        at = list.find('"', end + 1);
    }
    ASSERT_GT(names.size(), 40u) << list;
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
        << "two settings named " << *std::adjacent_find(sorted.begin(), sorted.end());
    for (const char* name : {"Send Pure Greys as Grey", "Print Solid Colours as Black"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

// Texts as the dialogs show them: an access key inside the name of the detail chosen,
// the units of the custom paper sizes in words like the other dialogs' and its name field
// labelled with a colon, the size dialog's units titled "Units" as in the other dialogs,
// the custom tray name and paper colour in title case beside the other labels of the
// options page.
TEST_F(UiSheetCommand, DialogTextsReadAlike) {
    const auto document = Sheet("document", "dialog sheet\nchoose 12320 #3\nsnapshot details\nclick 3313\nclick 2\n"
                                            "dialog 3820\nsnapshot size\nclick 1091\n");
    ASSERT_EQ(document.status, 0) << document.out;
    const auto device = Sheet("device", "dialog sheet\nchoose 12320 #1\nsnapshot options\nchoose 12320 #0\n"
                                        "click 1065\nclick 1\ndialog 514\nsnapshot papers\nclick 1305\n");
    ASSERT_EQ(device.status, 0) << device.out;
    const struct {
        const std::string& out;
        const char* snapshot;
        int id;
        const char* text;
    } rows[] = {
        {document.out, "details", 3304, "Job P&riority:"}, {device.out, "papers", 1565, "&Millimetres"},
        {device.out, "papers", 1566, "&Inches"},           {device.out, "papers", 1274, "Paper &name:"},
        {device.out, "options", 1748, "Custom Name:"},      {device.out, "options", 3740, "Paper Colour:"},
        {document.out, "size", 3828, "Units"},
    };
    for (const auto& row : rows)
        EXPECT_TRUE(Has(SnapshotLine(row.out, row.snapshot, row.id), "text=\"" + std::string(row.text) + "\""))
            << row.id << ": " << SnapshotLine(row.out, row.snapshot, row.id);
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

// Pixels of `image` in the rectangle [x0, x1) x [y0, y1), row by row.
std::vector<uint32_t> Region(const kelv::testing::PngPixels& image, int x0, int y0, int x1, int y1) {
    std::vector<uint32_t> pixels;
    for (int y = y0; y < y1 && y < image.height; ++y)
        for (int x = x0; x < x1 && x < image.width; ++x) pixels.push_back(image.At(x, y));
    return pixels;
}

// The settings preview (on the fax model) numbers the four pages of a sheet in the page
// order chosen: right then down, down then right, left then down and down then left each
// give a picture of their own.
TEST_F(UiSheetCommand, PreviewNumbersThePagesInTheOrderChosen) {
    const auto fax = kelv::testing::AddPrinterFromTemplate(root(), "Fax", "KVFAX.DDD");
    ASSERT_EQ(fax.status, 0) << fax.out;
    const std::string dir = root() + "/orders";
    std::string script = "dialog sheet\nchoose 12320 #1\nchoose 1351 \"4 Pages\"\nbox IDOK\n";
    for (int order = 2; order <= 5; ++order)
        script += "choose 1107 #" + std::to_string(order) + "\npng order-" + std::to_string(order) + "\n";
    const auto run = Sheet("document", script + "click 2\n", "--host app --snapshot " + dir, "Fax");
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<std::vector<uint32_t>> previews;
    for (int order = 2; order <= 5; ++order) {
        kelv::testing::PngPixels image;
        ASSERT_TRUE(kelv::testing::ReadPng(dir + "/order-" + std::to_string(order) + ".png", &image));
        previews.push_back(Region(image, 180, 260, 395, 410));  // the preview, below the order's combo box
    }
    for (size_t a = 0; a < previews.size(); ++a)
        for (size_t b = a + 1; b < previews.size(); ++b) EXPECT_NE(previews[a], previews[b]) << a + 2 << " " << b + 2;
}

// Poster off shows the page alone: the pictogram of the sheets it prints on stays empty
// (it was the page's pictogram a second time); 2 x 2 shows both.
TEST_F(UiSheetCommand, PosterOffShowsOnePictogram) {
    const std::string dir = root() + "/poster";
    const auto run = Sheet("document",
                           "dialog sheet\nclick 1354\nclick 1\ndialog sheet\nchoose 12320 #1\npng off\n"
                           "choose 1648 #2\npng tiles\nclick 2\ndialog sheet\nclick 2\n",
                           "--host app --snapshot " + dir);
    ASSERT_EQ(run.status, 0) << run.out;
    auto drawn = [](const kelv::testing::PngPixels& image) {
        const uint32_t face = image.At(300, 300);
        int n = 0;
        for (uint32_t p : Region(image, 196, 96, 228, 132)) n += p != face;  // the second pictogram's place
        return n;
    };
    kelv::testing::PngPixels off, tiles;
    ASSERT_TRUE(kelv::testing::ReadPng(dir + "/off.png", &off));
    ASSERT_TRUE(kelv::testing::ReadPng(dir + "/tiles.png", &tiles));
    EXPECT_EQ(drawn(off), 0);
    EXPECT_GT(drawn(tiles), 100);
}

// The watermark dialog's angle scale reads -90, 0 and 90 under the ends and the middle of
// its trackbar: "90" ends at the trackbar's right end, not under its 45-degree tick.
TEST_F(UiSheetCommand, WatermarkAngleScaleStandsUnderItsEnds) {
    const std::string dir = root() + "/stamp";
    const auto run = Sheet("document", "dialog sheet\nchoose 12320 #2\nclick 1358\nclick 2\ndialog 525\npng stamp\nend 2\n",
                           "--host app --snapshot " + dir);
    ASSERT_EQ(run.status, 0) << run.out;
    kelv::testing::PngPixels stamp;
    ASSERT_TRUE(kelv::testing::ReadPng(dir + "/stamp.png", &stamp));
    // The scale's row (below the trackbar, above the angle field), right of the middle.
    int rightmost = 0;
    for (int y = 192; y < 210; ++y)
        for (int x = 300; x < stamp.width - 10; ++x) {
            const uint32_t p = stamp.At(x, y);
            if ((p >> 16) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60) rightmost = std::max(rightmost, x);
        }
    EXPECT_GE(rightmost, 350);
}

// The halftone list has a pictogram for each of the model's choices: "Fine", its second
// row, shows its dot screen in black beside its name.
TEST_F(UiSheetCommand, HalftoneChoicesHaveTheirPictograms) {
    const std::string dir = root() + "/image";
    const auto run = Sheet("document", "dialog sheet\nchoose 12320 #1\npng image\nclick 2\n", "--snapshot " + dir);
    ASSERT_EQ(run.status, 0) << run.out;
    kelv::testing::PngPixels image;
    ASSERT_TRUE(kelv::testing::ReadPng(dir + "/image.png", &image));
    int black = 0;
    for (uint32_t p : Region(image, 166, 297, 196, 321)) black += p == 0x000000;  // the second row's icon
    EXPECT_GT(black, 40);
}

// The device picture of a printer without a finisher (the sample sheet's pictures page)
// shows the printer with no stray orange dash beside it: right of the printer's body, where
// the dash stood 40 pixels off, there is only the page's background, and the printer's own
// exit tray stands against its right side below the scanner.
TEST_F(UiSheetCommand, DevicePictureHasNoStrayMark) {
    const auto no_finisher = RunKelv("settings Demo --set 4359=0");
    ASSERT_EQ(no_finisher.status, 0) << no_finisher.out;
    const std::string dir = root() + "/device";
    const auto run = Sheet("sample", "dialog sheet\nchoose 12320 #2\npng pictures\nclick 2\n", "--snapshot " + dir);
    ASSERT_EQ(run.status, 0) << run.out;
    kelv::testing::PngPixels pictures;
    ASSERT_TRUE(kelv::testing::ReadPng(dir + "/pictures.png", &pictures));
    int orange = 0, panel = 0;
    for (uint32_t p : pictures.pixels) {
        orange += p == 0xCC9900;
        panel += p == 0x3366CC;  // the printer's control panel: the picture is there
    }
    EXPECT_EQ(orange, 0);
    EXPECT_EQ(panel, 48);
    // The picture's place from its control panel, 8 x 6 pixels at (60, 3) of the printer.
    int panel_x = pictures.width, panel_y = pictures.height;
    for (int y = 0; y < pictures.height; ++y)
        for (int x = 0; x < pictures.width; ++x)
            if (pictures.At(x, y) == 0x3366CC) {
                panel_x = std::min(panel_x, x);
                panel_y = std::min(panel_y, y);
            }
    ASSERT_LT(panel_x, pictures.width);
    const int left = panel_x - 60, top = panel_y - 3;
    ASSERT_TRUE(left + 130 <= pictures.width && top + 40 <= pictures.height && left >= 0 && top >= 0);
    const uint32_t background = pictures.At(left + 90, top);
    int marks = 0;
    for (int y = top; y < top + 40; ++y)
        for (int x = left + 90; x < left + 130; ++x) marks += pictures.At(x, y) != background;
    EXPECT_EQ(marks, 0) << "beside the printer, background " << std::hex << background;
    // The exit tray (10 x 5 at (80, 20)): a white sheet on a grey shelf.
    EXPECT_EQ(pictures.At(left + 82, top + 22), 0xFFFFFFu);
    EXPECT_EQ(pictures.At(left + 85, top + 24), 0x505050u);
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
