// The watermark tab of "kelv ui NAME document" driven by scripts: a stamp chosen from the
// list, a new stamp named after its text and stored, and the page annotation dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_test_support.h"

namespace {

class WatermarkTab : public kelv::testing::SamplePrinterCommand {
  protected:
    KelvRun Run(const std::string& name, const std::string& script) {
        WriteHostFile(name, script);
        return RunKelv("ui Demo document --host app --script " + root() + "/" + name);
    }
    struct Row {
        const char* what;
        std::string steps;  // after the tab is chosen
        std::vector<std::string> lines;  // in the output
        std::vector<std::string> absent;
    };
    // Each row's steps run in a sheet of its own, confirmed with OK.
    void ExpectRows(const std::vector<Row>& rows) {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.what);
            // The dialog's steps come after the sheet's; the sheet's OK closes the run.
            std::string script = "dialog sheet\nchoose 12320 #2\n";
            const size_t dialog = r.steps.find("dialog 525\n");
            if (dialog == std::string::npos) {
                script += r.steps + "click 1\n";
            } else {
                script += r.steps.substr(0, dialog);
                script += r.steps.substr(dialog, r.steps.find("dialog sheet\n") - dialog);
            }
            const auto run = Run("row" + std::to_string(++rows_run_) + ".txt", script);
            ASSERT_EQ(run.status, 0) << run.out;
            for (const std::string& line : r.lines) EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
            for (const std::string& line : r.absent) EXPECT_EQ(run.out.find(line), std::string::npos) << run.out;
        }
    }
    int rows_run_ = 0;
    // The page number (the list's fourth item) turned on in the dialog of the tab, with the
    // size step given; the job printed with the DEVMODE the sheet gave back, as dumped.
    std::string PrintWithPageNumber(const std::string& name, const std::string& size_step) {
        WriteHostFile(name + ".txt",
                      "dialog sheet\nchoose 12320 #2\nclick 1091\nclick 1\ndialog 536\n"
                      "choose 1578 #3\nclick 1369\n" +
                          size_step + "click 1092\n");
        const std::string devmode = root() + "/" + name + ".bin";
        const auto run = RunKelv("ui Demo document --host app --script " + root() + "/" + name +
                                 ".txt --devmode-out " + devmode);
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("changed: item 1299 = 1"), std::string::npos) << run.out;
        WriteHostFile("page.svg",
                      "<svg xmlns='http://www.w3.org/2000/svg'><rect x='10' y='10' width='96' "
                      "height='48' fill='red'/></svg>\n");
        const std::string page = root() + "/page.svg";
        const auto print = RunKelv("print Demo " + page + " " + page + " --devmode " + devmode + " -o " +
                                   root() + "/" + name + ".prn");
        EXPECT_EQ(print.status, 0) << print.out;
        return RunKelv("dump " + root() + "/" + name + ".prn").out;
    }
};

// Stamps chosen from the tab's list: each row is the steps after the tab is chosen; the
// sheet is confirmed with OK.
TEST_F(WatermarkTab, ScriptedRows) {
    ExpectRows({
        {"a stamp of the list becomes the document's",
         "choose 1361 #2\n",
         {"changed: item 297 = \"Draft\"", "changed: item 299 = \"DRAFT\""},
         {}},
        {"(None) leaves the document without a stamp",
         "choose 1361 #2\nchoose 1361 #0\n",
         {"sheet: OK"},
         {"changed: item 297", "changed: item 299"}},
    });
}

// The list's label names what the list chooses, as the model names its setting.
TEST_F(WatermarkTab, TheListIsLabelled) {
    ExpectRows({{"the tab as shown", "snapshot tab\n", {"Static id=1363 text=\"Watermark:\""}, {}}});
}

// New stamps made in the stamp dialog the tab opens.
TEST_F(WatermarkTab, NewStampRows) {
    ExpectRows({
        {"New opens the dialog on a document without a stamp; OK takes the default stamp",
         "click 1358\ndialog 525\nclick 1408\ndialog sheet\n",
         {"changed: item 297 = \"Stamp\"", "changed: item 299 = \"Stamp\""},
         {}},
        {"a new stamp is named after its text, cut to 32 bytes, and stored",
         "choose 1361 #1\nclick 1358\ndialog 525\nset 1388 \"\"\ntype 1388 \"Quarterly Review Of Board Meeting Notes\"\n"
         "click 1369\nclick 1408\ndialog sheet\n",
         {"changed: item 297 = \"Quarterly Review Of Board Meetin\"",
          "changed: item 299 = \"Quarterly Review Of Board Meeting Notes\""},
         {}},
    });
}

// A stamp made on the tab reaches every page of a job printed with the DEVMODE the sheet
// gave back: its text is drawn on each page.
TEST_F(WatermarkTab, AStampFromTheTabIsOnEveryPage) {
    WriteHostFile("stamp.txt",
                  "dialog sheet\nchoose 12320 #2\nchoose 1361 #1\nclick 1358\ndialog 525\nchoose 1371 #1\nclick 1408\n");
    const std::string devmode = root() + "/d.bin";
    const auto run = RunKelv("ui Demo document --host app --script " + root() + "/stamp.txt --devmode-out " + devmode);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("changed: item 297 = \"Stamp\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("changed: item 305 = \"Liberation Sans\""), std::string::npos) << run.out;
    WriteHostFile("page.svg", "<svg xmlns='http://www.w3.org/2000/svg'><rect x='10' y='10' width='96' height='48' "
                              "fill='red'/></svg>\n");
    const std::string page = root() + "/page.svg";
    const auto print = RunKelv("print Demo " + page + " " + page + " " + page + " --devmode " + devmode + " -o " +
                               root() + "/j.prn");
    ASSERT_EQ(print.status, 0) << print.out;
    const auto dump = RunKelv("dump " + root() + "/j.prn");
    // Each page, from its start to its end, draws the stamp's five letters as stored
    // glyphs; the first page defines them, and they stay in the printer's memory for the
    // pages after it.
    const auto count = [](const std::string& body, const char* what) {
        int n = 0;
        for (size_t g = body.find(what); g != std::string::npos; g = body.find(what, g + 1)) ++n;
        return n;
    };
    size_t at = 0;
    int pages = 0;
    while ((at = dump.out.find("StartPageCommand", at)) != std::string::npos) {
        const size_t end = dump.out.find("EndPageCommand", at);
        ASSERT_NE(end, std::string::npos);
        const std::string body = dump.out.substr(at, end - at);
        EXPECT_EQ(count(body, " glyph "), pages == 0 ? 5 : 0) << "page " << pages + 1;
        EXPECT_EQ(count(body, "; DrawStoredGlyph"), 5) << "page " << pages + 1;
        ++pages;
        at = end;
    }
    EXPECT_EQ(pages, 3) << dump.out.substr(0, 2000);
}

// The stored stamp "Draft" is framed and set in the printer's own font: printed with the
// DEVMODE the sheet gave back, every page shows its five letters in that font.
TEST_F(WatermarkTab, AFramedStampInADeviceFontIsOnEveryPage) {
    WriteHostFile("draft.txt", "dialog sheet\nchoose 12320 #2\nchoose 1361 #2\nclick 1\n");
    const std::string devmode = root() + "/draft.bin";
    const auto run = RunKelv("ui Demo document --host app --script " + root() + "/draft.txt --devmode-out " + devmode);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("changed: item 299 = \"DRAFT\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("changed: item 302 = 1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("changed: item 305 = \"Kelv Sans\""), std::string::npos) << run.out;
    WriteHostFile("page.svg", "<svg xmlns='http://www.w3.org/2000/svg'><rect x='10' y='10' width='96' height='48' "
                              "fill='red'/></svg>\n");
    const std::string page = root() + "/page.svg";
    const auto print =
        RunKelv("print Demo " + page + " " + page + " --devmode " + devmode + " -o " + root() + "/draft.prn");
    ASSERT_EQ(print.status, 0) << print.out;
    const auto dump = RunKelv("dump " + root() + "/draft.prn");
    size_t at = 0;
    int pages = 0;
    while ((at = dump.out.find("StartPageCommand", at)) != std::string::npos) {
        const size_t end = dump.out.find("EndPageCommand", at);
        ASSERT_NE(end, std::string::npos);
        const std::string body = dump.out.substr(at, end - at);
        // The device font's glyph codes of D, R, A, F and T.
        EXPECT_NE(body.find(" 68 82 65 70 84    ; ShowGlyphs"), std::string::npos) << "page " << pages + 1 << body;
        ++pages;
        at = end;
    }
    EXPECT_EQ(pages, 2) << dump.out.substr(0, 2000);
}

// The page annotation's pages: each, from its start to its end, holds the text "Page N"
// ("Page %d" with the page's own number, 1 on the first page) as glyph codes of the
// printer's font: "Page " is 80 97 103 101 32, the digits from 49. The first page sets the
// font matrix given; the printer keeps its font from page to page, so the next pages
// set no other.
void ExpectAnnotationOnEveryPage(const std::string& dump, const std::string& matrix, int expected_pages) {
    size_t at = 0;
    int pages = 0;
    while ((at = dump.find("StartPageCommand", at)) != std::string::npos) {
        const size_t end = dump.find("EndPageCommand", at);
        ASSERT_NE(end, std::string::npos);
        const std::string body = dump.substr(at, end - at);
        if (pages == 0)
            EXPECT_NE(body.find(matrix), std::string::npos) << "page 1" << body;
        else
            EXPECT_EQ(body.find("; SetFontMatrix"), std::string::npos) << "page " << pages + 1 << body;
        const std::string text = " 80 97 103 101 32 " + std::to_string(48 + pages + 1) + "    ; ShowGlyphs";
        EXPECT_NE(body.find(text), std::string::npos) << "page " << pages + 1 << body;
        ++pages;
        at = end;
    }
    EXPECT_EQ(pages, expected_pages) << dump.substr(0, 2000);
}

// At 12 points chosen in the dialog every page carries the page number in a font of 100
// device units (12 points at 600 dpi).
TEST_F(WatermarkTab, AnAnnotationFromTheDialogIsOnEveryPageAtItsSize) {
    ExpectAnnotationOnEveryPage(PrintWithPageNumber("chosen", "choose 1583 \"12\"\n"),
                                " 100 0 -0 100 0 0    ; SetFontMatrix", 2);
}

// The printer's own default size is 10 points: a font of 83 device units at 600 dpi.
TEST_F(WatermarkTab, AnAnnotationAtTheDefaultSizeIsTenPoints) {
    ExpectAnnotationOnEveryPage(PrintWithPageNumber("default", ""), " 83 0 -0 83 0 0    ; SetFontMatrix", 2);
}

}  // namespace
