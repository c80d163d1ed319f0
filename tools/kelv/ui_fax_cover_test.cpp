// "kelv ui NAME fax": the cover-sheet dialog (4100) and its form-file choice (4200) in
// the fax send sheet of the fax test model, driven by scripts. Each case is a script
// with what must come out: settings, boxes shown, control states, the stored forms, the
// preview's pixels and the sample print's job.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "testing/png_pixels.h"
#include "testing/root_fixture.h"
#include "testing/template_root.h"

namespace {

class FaxCoverCommand : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        const auto add = kelv::testing::AddPrinterFromTemplate(root(), "Fax", "KVFAX.DDD");
        ASSERT_EQ(add.status, 0) << add.out;
    }
    std::string WriteScript(const std::string& text, const std::string& name = "script.txt") {
        const std::string path = root() + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    KelvRun Sheet(const std::string& script, const std::string& shots = "") {
        return RunKelv("ui Fax fax" + (shots.empty() ? std::string() : " --snapshot '" + shots + "'") + " --script '" +
                       WriteScript(script) + "'");
    }
    // Files of the user's temporary folder whose name starts with "QZF".
    int SampleTempFiles() {
        int n = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root()))
            n += entry.path().filename().string().starts_with("QZF");
        return n;
    }
};

// Adds recipient Ada and opens the cover-sheet dialog.
constexpr char kAdaThenCover[] = "dialog sheet\nset 4018 \"0312345678\"\nset 4019 \"Ada\"\nclick 4003\nclick 4024\n";

void ExpectAll(const std::string& out, const std::vector<std::string>& present) {
    for (const std::string& text : present) EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    EXPECT_EQ(out.find("kelv ui: script"), std::string::npos) << out;
}

// Form choice: a browsed form joins the combo and shows its name; a name of nine
// characters is refused (5032) and the chosen form stays; OK stores the forms, and the
// next sheet offers them, most recent first, without a selection while none is chosen.
// A stored form that has vanished cannot be taken (5033); defaults then OK fail the same.
TEST_F(FaxCoverCommand, FormChoiceRows) {
    WriteHostFile("c/forms/cover.kcf", "form");
    WriteHostFile("c/forms/memo.kcf", "form");
    WriteHostFile("c/forms/ninechars.kcf", "form");
    const KelvRun first = Sheet(std::string(kAdaThenCover) +
                                "click 1\n"
                                "dialog 4100\nchoose 4103 #1\nclick 4105\nsnapshot cover\nclick 1092\n"
                                "dialog 4200\nfile \"C:\\\\forms\\\\memo.kcf\"\nclick 4209\n"
                                "file \"C:\\\\forms\\\\cover.kcf\"\nclick 4209\n"
                                "file \"C:\\\\forms\\\\ninechars.kcf\"\nclick 4209\n"
                                "box IDOK\nsnapshot forms\nclick 1092\n");
    ASSERT_EQ(first.status, 0) << first.out;
    ExpectAll(first.out, {"Edit id=4201 text=\"cover\"", "ComboBox id=4202 text=\"cover\"",
                          "items=[\"cover\", \"memo\"]",
                          "box: \"This file cannot be a cover sheet form.", "Edit id=4104 text=\"cover\"",
                          "setting 377: 1\n", "setting 1830: \"C:\\forms\\cover.kcf\"\n", "sheet: OK\n"});

    std::filesystem::remove(root() + "/c/forms/cover.kcf");
    const KelvRun second = Sheet(std::string(kAdaThenCover) +
                                 "click 2\n"
                                 "dialog 4100\nclick 4105\nclick 1091\n"
                                 "dialog 4200\nsnapshot stored\nchoose 4202 #0\nclick 1092\nbox IDOK\n"
                                 "click 1090\nclick 1092\nbox IDOK\nclick 1091\n");
    EXPECT_EQ(second.status, 0) << second.out;
    ExpectAll(second.out, {"ComboBox id=4202 text=\"\" selection=-1 items=[\"cover\", \"memo\"]",
                           "box: \"The form file cannot be opened. Choose an existing form file.\" (answer 1)",
                           "sheet: cancelled\n"});
    // Both refusals were shown: the vanished form and the empty path after defaults.
    size_t shown = 0;
    for (size_t at = second.out.find("The form file cannot be opened"); at != std::string::npos;
         at = second.out.find("The form file cannot be opened", at + 1))
        ++shown;
    EXPECT_EQ(shown, 2u) << second.out;
}

// A browsed path longer than the setting holds is refused with its message, not cut;
// the form chosen before stays.
TEST_F(FaxCoverCommand, LongFormPathIsRefused) {
    const std::string deep(120, 'd');
    WriteHostFile("c/forms/" + deep + "/a.kcf", "form");
    WriteHostFile("c/forms/memo.kcf", "form");
    const KelvRun run = Sheet(std::string(kAdaThenCover) +
                              "click 1\n"
                              "dialog 4100\nchoose 4103 #1\nclick 4105\nclick 1092\n"
                              "dialog 4200\nfile \"C:\\\\forms\\\\memo.kcf\"\nclick 4209\n"
                              "file \"C:\\\\forms\\\\" + deep + "\\\\a.kcf\"\nclick 4209\nbox IDOK\n"
                              "click 1092\n");
    ASSERT_EQ(run.status, 0) << run.out;
    ExpectAll(run.out, {"box: \"This file cannot be a cover sheet form.", "setting 1830: \"C:\\forms\\memo.kcf\"\n"});
    EXPECT_EQ(run.out.find(deep), std::string::npos) << run.out;
}

// Cover limits: the one-line text keeps 40 bytes of 41; the notes refuse a 17th line
// (here a wrapped one);
// a date of zeros becomes a blank; with the resource language 1033 the honorific combos
// are hidden and layout 0 is not offered. The texts reach the send list.
TEST_F(FaxCoverCommand, CoverLimitsAndOptions) {
    const std::string forty(40, 'x');
    // 641 characters would wrap into a 17th line of 40: the last is refused.
    const KelvRun run = Sheet(std::string(kAdaThenCover) +
                              "click 1\n"
                              "dialog 4100\nset 4107 \"" + forty + "y\"\ntype 4108 \"" + std::string(641, 'n') + "\"\n"
                              "set 4114 \"000\"\nclick 4110\nsnapshot limits\nclick 1092\n");
    ASSERT_EQ(run.status, 0) << run.out;
    ExpectAll(run.out, {"Edit id=4107 text=\"" + forty + "\"", "ComboBox id=4112", "ComboBox id=4111",
                        "cover line \"" + forty + "\"", "cover notes \"" + std::string(640, 'n') + "\"",
                        "setting 1805: \" \"\n", "sheet: OK\n"});
    // Hidden honorifics; the layout combo without option 0.
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("id=4112") != std::string::npos || line.find("id=4111") != std::string::npos) {
            EXPECT_NE(line.find("hidden"), std::string::npos) << line;
        }
        if (line.find("id=4115") != std::string::npos) {
            EXPECT_EQ(line.find("Detailed"), std::string::npos) << line;
        }
    }
}

// With the resource language 1041 the honorific combos are shown and layout 0 is
// offered. The root's resource module says 1041 in place of 1033 (a copy of its own).
TEST_F(FaxCoverCommand, JapaneseTextsShowTheHonorifics) {
    std::string module;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root()))
        if (entry.path().filename() == "kelvrs.xrs") module = entry.path().string();
    ASSERT_FALSE(module.empty());
    std::string bytes;
    {
        std::ifstream in(module, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string from("1\0" "0\0" "3\0" "3\0", 8), to("1\0" "0\0" "4\0" "1\0", 8);
    const size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(bytes.find(from, at + 1), std::string::npos);
    bytes.replace(at, from.size(), to);
    std::filesystem::remove(module);  // a file of its own, whatever the old one shared
    std::ofstream(module, std::ios::binary) << bytes;
    const KelvRun run = Sheet(std::string(kAdaThenCover) + "click 2\n" + "dialog 4100\nsnapshot japanese\nclick 1091\n");
    EXPECT_EQ(run.status, 0) << run.out;
    ExpectAll(run.out, {"items=[\"Detailed\", \"Standard\"]"});
    std::istringstream lines(run.out);
    std::string line;
    int shown = 0;
    while (std::getline(lines, line))
        if (line.find("id=4112") != std::string::npos || line.find("id=4111") != std::string::npos) {
            EXPECT_EQ(line.find("hidden"), std::string::npos) << line;
            ++shown;
        }
    EXPECT_EQ(shown, 2) << run.out;
}

using Image = kelv::testing::PngPixels;
using kelv::testing::ReadPng;

bool Dark(uint32_t c) {
    return ((c >> 16) & 0xFF) < 128 && ((c >> 8) & 0xFF) < 128 && (c & 0xFF) < 128;
}

// The preview's client origin: the page bitmap's top edge, a black line of 203 pixels,
// lies at (5, 5) of it.
bool FindPreviewOrigin(const Image& image, int* ox, int* oy) {
    for (int j = 0; j < image.height; ++j)
        for (int i = 0; i + 203 <= image.width; ++i) {
            int n = 0;
            while (n < 203 && image.At(i + n, j) == 0) ++n;
            if (n == 203 && (i + 203 == image.width || image.At(i + 203, j) != 0)) {
                *ox = i - 5;
                *oy = j - 5;
                return true;
            }
        }
    return false;
}

// The picture a sheet run (its exit status and output) took of the cover dialog in `dir`
// (`png cover`), and its preview's origin.
::testing::AssertionResult ReadPreview(int status, const std::string& out, const std::string& dir, Image* image,
                                       int* ox, int* oy) {
    if (status != 0) return ::testing::AssertionFailure() << out;
    if (!ReadPng(dir + "/cover.png", image)) return ::testing::AssertionFailure() << "no picture\n" << out;
    if (!FindPreviewOrigin(*image, ox, oy)) return ::testing::AssertionFailure() << "no page in the preview";
    return ::testing::AssertionSuccess();
}

// The preview places each text of the cover sheet at the pixel the page geometry gives
// for print quality 600: the recipient's name starts exactly there.
TEST_F(FaxCoverCommand, PreviewTextAtTheComputedPixels) {
    ASSERT_EQ(RunKelv("settings Fax --set 20=600").status, 0);
    const KelvRun layout = RunKelv("faxcover Fax --to 0312345678,Adaline --set 20=600");
    ASSERT_EQ(layout.status, 0) << layout.out;
    int x = -1, y = -1;
    std::istringstream lines(layout.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        int fx = 0, fy = 0, size = 0, font = 0;
        std::string text;
        if ((fields >> fx >> fy >> size >> font >> text) && text == "Adaline") x = fx, y = fy;
    }
    ASSERT_GE(x, 0) << layout.out;
    // 202 mm onto 203 pixels, whole millimetres, origin (7, 7).
    const int px = static_cast<int>((x / 10) * 203.0 / 202.0) + 7;
    const int py = static_cast<int>((y / 10) * 203.0 / 202.0) + 7;
    const std::string dir = root() + "/shots";
    const KelvRun run = Sheet("dialog sheet\nset 4018 \"0312345678\"\nset 4019 \"Adaline\"\nclick 4003\nclick 4024\n"
                              "dialog 4100\npng cover\nclick 1091\ndialog sheet\nclick 2\n",
                              dir);
    Image image;
    int ox = -1, oy = -1;
    ASSERT_TRUE(ReadPreview(run.status, run.out, dir, &image, &ox, &oy));
    int dark = 0, left = 0;
    for (int j = oy + py; j < oy + py + 6 && j < image.height; ++j) {
        for (int i = ox + px; i < ox + px + 30 && i < image.width; ++i) dark += Dark(image.At(i, j));
        for (int i = ox + px - 4; i < ox + px; ++i) left += Dark(image.At(i, j));
    }
    EXPECT_GT(dark, 3) << "no text at " << px << "," << py;
    EXPECT_EQ(left, 0) << "text left of " << px << "," << py;
}

// The preview shows the whole page: the page bitmap (203 x 287 pixels at (5, 5)) ends
// in its shadow, three grey rows, inside the control.
TEST_F(FaxCoverCommand, PreviewShowsTheWholePage) {
    const std::string dir = root() + "/shots";
    const KelvRun run = Sheet(std::string(kAdaThenCover) +
                                  "dialog 4100\npng cover\nclick 1091\ndialog sheet\nclick 2\n",
                              dir);
    Image image;
    int ox = -1, oy = -1;
    ASSERT_TRUE(ReadPreview(run.status, run.out, dir, &image, &ox, &oy));
    ASSERT_LT(oy + 5 + 286, image.height);
    for (int row = 284; row < 287; ++row)
        EXPECT_EQ(image.At(ox + 5 + 100, oy + 5 + row), 0x808080u) << "page row " << row;
}

// The jobs a run left in the root.
std::vector<std::string> JobsIn(const std::string& root) {
    std::vector<std::string> jobs;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.path().extension() == ".prn") jobs.push_back(entry.path().string());
    return jobs;
}

// Sample Print with an empty send list sends nothing: the button says a recipient is
// needed, and no job or temporary file is made.
TEST_F(FaxCoverCommand, SamplePrintWithoutARecipientSendsNothing) {
    const KelvRun run = Sheet("dialog sheet\nclick 4023\nclick 4024\n"
                              "dialog 4100\nclick 4101\nbox IDOK\nclick 1091\n");
    EXPECT_EQ(run.status, 0) << run.out;
    ExpectAll(run.out, {"box: \"A sample fax goes to a recipient of the list, and the list is empty. Add a recipient "
                        "on the Fax page first.\" (answer 1)"});
    EXPECT_EQ(run.out.find("A sample fax with a blank page"), std::string::npos) << run.out;
    EXPECT_EQ(SampleTempFiles(), 0);
    EXPECT_TRUE(JobsIn(root()).empty()) << run.out;
}

// Sample Print names the recipient selected on the fax page (leaving the page for the
// cover dialog keeps the selection), and OK prints one job of the sample document, a
// print job without a fax line whose one page is the cover sheet to that recipient, though
// the fax page's cover switch is off; no temporary file stays behind.
TEST_F(FaxCoverCommand, SamplePrintNamesTheSelectedRecipient) {
    const KelvRun run = Sheet("dialog sheet\nset 4018 \"0311\"\nset 4019 \"Ada\"\nclick 4003\n"
                              "set 4018 \"0322\"\nset 4019 \"Bob\"\nclick 4003\nchoose 4002 #1\nclick 4024\n"
                              "dialog 4100\nclick 4101\nbox IDOK\nclick 1091\n");
    EXPECT_EQ(run.status, 0) << run.out;
    ExpectAll(run.out, {"box: \"A sample fax with a blank page goes through port FILE: to:\\n\\nNumber: 0322\\nName: Bob\\n"});
    EXPECT_EQ(SampleTempFiles(), 0);
    const std::vector<std::string> jobs = JobsIn(root());
    ASSERT_EQ(jobs.size(), 1u) << run.out;
    const KelvRun dump = RunKelv("dump '" + jobs[0] + "'");
    EXPECT_EQ(dump.status, 0) << dump.out;
    EXPECT_NE(dump.out.find("@USID=SamplePrint"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("JOBINFO JOBTYPE=PRINT"), std::string::npos) << dump.out;
    EXPECT_EQ(dump.out.find("@FANU="), std::string::npos) << dump.out;
    EXPECT_NE(run.out.find("setting 376: 0\n"), std::string::npos) << run.out;
    ExpectAll(dump.out, {"; StartPageCommand", "\"FACSIMILE\"    ; ShowGlyphs", "\"Bob\"    ; ShowGlyphs",
                         "\"0322\"    ; ShowGlyphs", "; EndPageCommand", "JOBINFO PHYSICALPAGES=1\n"});
}

// Script steps go to the window in front, in the order written, as a user's clicks: the
// box the cover dialog opens is answered by the cover dialog's `box` step though the
// sheet's own script still has its OK to click, and that OK waits until the cover dialog
// is closed. A box the script leaves unanswered is named.
struct FrontRow {
    const char* name;
    std::string script;
    size_t jobs;
    std::vector<std::string> expected;
};

const FrontRow kFrontRows[] = {
    {"CancelSendsNothing", std::string(kAdaThenCover) + "click 1\ndialog 4100\nclick 4101\nbox IDCANCEL\nclick 1091\n", 0,
     {"Name: Ada\\n", "(answer 2)", "sheet: OK\n"}},
    {"TheSheetWaitsForTheDialog", std::string(kAdaThenCover) + "click 1\ndialog 4100\nset 4107 \"Hello\"\n", 0,
     {"cover line \"Hello\"", "sheet: OK\n"}},
    {"UnansweredBoxIsNamed", std::string(kAdaThenCover) + "click 1\ndialog 4100\nclick 4101\nclick 1091\n", 1,
     {"kelv ui: message box \"A sample fax with a blank page goes through port FILE: to:",
      "was left unanswered by the script; it took its default button (answer 1)", "sheet: OK\n"}},
};

class FaxCoverFront : public FaxCoverCommand, public ::testing::WithParamInterface<FrontRow> {};

TEST_P(FaxCoverFront, StepsGoToTheWindowInFront) {
    const FrontRow& row = GetParam();
    const KelvRun run = Sheet(row.script);
    EXPECT_EQ(run.status, 0) << run.out;
    ExpectAll(run.out, row.expected);
    EXPECT_EQ(JobsIn(root()).size(), row.jobs) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Rows, FaxCoverFront, ::testing::ValuesIn(kFrontRows),
                         [](const ::testing::TestParamInfo<FrontRow>& info) { return info.param.name; });

}  // namespace
