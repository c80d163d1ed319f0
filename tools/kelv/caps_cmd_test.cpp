// "kelv caps" on a printer that "kelv printer add" installed: the answers come from the
// driver's kelvui loaded the way the print system loads it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/root_fixture.h"
#include "testing/template_root.h"

namespace {

class CapsCommand : public kelv::testing::RootTest {
  protected:
    KelvRun kelv(const std::string& args) const { return RunKelv(args); }
    void AddSample() {
        const auto add = kelv::testing::AddPrinterFromTemplate(root(), "Demo", "KVC5500.DDD");
        ASSERT_EQ(add.status, 0) << add.out;
    }
};

TEST_F(CapsCommand, PrintsWhatAPrintDialogAsks) {
    AddSample();
    const KelvRun all = kelv("caps Demo");
    ASSERT_EQ(all.status, 0) << all.out;
    for (const char* line : {"papers: 7\n", "      9  A4                       210.0 x 297.0 mm\n",
                             "smallest paper: 148.0 x 210.0 mm\n", "largest paper: 297.0 x 420.0 mm\n",
                             "      4  Bypass Tray\n", "  1200 x 1200 dpi\n", "duplex: yes\n", "copies: at most 999\n",
                             "colour: yes\n", "dmSize 220, dmDriverExtra 1384"})
        EXPECT_NE(all.out.find(line), std::string::npos) << line << "\n" << all.out;

    const KelvRun bins = kelv("caps Demo DC_BINNAMES");
    ASSERT_EQ(bins.status, 0) << bins.out;
    // The sample printer starts without the paper feed unit and the high capacity tray:
    // their trays are not offered.
    EXPECT_EQ(bins.out.rfind("bins: 4\n      7  Auto\n      1  Tray 1\n      3  Tray 2\n      4  Bypass Tray\n", 0), 0u)
        << bins.out;
    const KelvRun version = kelv("caps Demo 10");
    EXPECT_EQ(version.out, "10: 1025\n");
    const KelvRun unknown = kelv("caps Demo 20");  // no row for DC_EMF_COMPLIANT
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.out, "20: not answered (-1)\n");
}

TEST_F(CapsCommand, BadArgumentsAndMissingPrinters) {
    EXPECT_EQ(kelv("caps").status, 2);
    const KelvRun nonsense = kelv("caps Demo nonsense");
    EXPECT_EQ(nonsense.status, 2);
    EXPECT_EQ(nonsense.out.find("usage:"), std::string::npos) << nonsense.out;
    EXPECT_NE(nonsense.out.find("unknown capability nonsense"), std::string::npos) << nonsense.out;
    const KelvRun missing = kelv("caps Nowhere");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("no printer \"Nowhere\""), std::string::npos) << missing.out;
}

// A test program run by hand, without KELV_BUILD_OUT, keeps its printer templates in a
// temporary folder: nothing lands in the folder it was started from.
TEST_F(CapsCommand, TemplatesOfAProgramRunByHandStayOutOfItsFolder) {
    namespace fs = std::filesystem;
    const fs::path started = fs::path(root()) / "started-here";
    const fs::path temp = fs::path(root()) / "temp";
    fs::create_directories(started);
    fs::create_directories(temp);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        unsetenv("KELV_BUILD_OUT");
        setenv("TMPDIR", temp.c_str(), 1);
        if (chdir(started.c_str()) != 0) _exit(2);
        // A name no other case used, so the process's own cache does not answer.
        (void)kelv::testing::AddPrinterFromTemplate(root(), "By Hand", "KVC5500.DDD");
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(fs::exists(started / "test-templates"));
    EXPECT_TRUE(fs::is_empty(started));
    EXPECT_FALSE(fs::is_empty(temp));  // the child's templates, left behind by _exit
}

}  // namespace
