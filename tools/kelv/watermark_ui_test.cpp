// The watermark tab of "kelv ui NAME document" driven by scripts: a stamp chosen from the
// list, a new stamp named after its text and stored, and the page annotation dialog.
#include <gtest/gtest.h>

#include <string>

#include "testing/root_fixture.h"
#include "testing/template_root.h"

namespace {

class WatermarkTab : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        const auto add = kelv::testing::AddPrinterFromTemplate(root(), "Demo", "KVC5500.DDD");
        ASSERT_EQ(add.status, 0) << add.out;
    }
    KelvRun Run(const std::string& name, const std::string& script) {
        WriteHostFile(name, script);
        return RunKelv("ui Demo document --host app --script " + root() + "/" + name);
    }
};

// Each row is the steps after the tab is chosen; the sheet is confirmed with OK.
TEST_F(WatermarkTab, ScriptedRows) {
    const struct {
        const char* what;
        std::string steps;
        std::vector<std::string> lines;  // in the output
        std::vector<std::string> absent;
    } rows[] = {
        {"a stamp of the list becomes the document's",
         "choose 1361 #2\n",
         {"changed: item 297 = \"Draft\"", "changed: item 299 = \"DRAFT\""},
         {}},
        {"(None) leaves the document without a stamp",
         "choose 1361 #2\nchoose 1361 #0\n",
         {"sheet: OK"},
         {"changed: item 297", "changed: item 299"}},
        {"a new stamp is named after its text, cut to 32 bytes, and stored",
         "choose 1361 #1\nclick 1358\ndialog 525\nset 1388 \"\"\ntype 1388 \"Quarterly Review Of Board Meeting Notes\"\n"
         "click 1369\nclick 1408\ndialog sheet\n",
         {"changed: item 297 = \"Quarterly Review Of Board Meetin\"",
          "changed: item 299 = \"Quarterly Review Of Board Meeting Notes\""},
         {}},
    };
    int n = 0;
    for (const auto& r : rows) {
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
        const auto run = Run("row" + std::to_string(++n) + ".txt", script);
        ASSERT_EQ(run.status, 0) << run.out;
        for (const std::string& line : r.lines) EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
        for (const std::string& line : r.absent) EXPECT_EQ(run.out.find(line), std::string::npos) << run.out;
    }
}

}  // namespace
