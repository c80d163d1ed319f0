// "kelv dma" on a printer that "kelv printer add" installed: settings read and written
// through the installed settings-access library, printer-wide ones kept by the printer,
// the DEVMODE kept by the caller.
#include <gtest/gtest.h>

#include <string>

#include "testing/root_fixture.h"

namespace {

class DmaCommand : public kelv::testing::RootTest {
  protected:
    using Run = KelvRun;
    Run kelv(const std::string& args) const { return RunKelv(args); }
    void AddSample() {
        const Run add = kelv("printer add Demo --driver-dir '" + BuildOut() + "' --model '" + BuildOut() +
                             "/KVC5500.DDD'");
        ASSERT_EQ(add.status, 0) << add.out;
    }
};

TEST_F(DmaCommand, ReadsAndWritesSettingsAsAnApplication) {
    AddSample();
    Run run = kelv("dma Demo get 0x000E");  // resolution pair of the default DEVMODE
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("0x000E = 39322200"), std::string::npos) << run.out;  // 600 x 600

    // A printer-wide text is saved with the printer and read back by the next caller.
    run = kelv("dma Demo set 0x0401 Office");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("printer data saved"), std::string::npos) << run.out;
    run = kelv("dma Demo get 1025");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("0x0401 = \"Office\""), std::string::npos) << run.out;

    // A DEVMODE setting stays in the caller's DEVMODE file.
    const std::string file = root() + "/app.devmode";
    run = kelv("dma Demo set 0x0129 Sample --devmode '" + file + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("printer data saved"), std::string::npos) << run.out;
    run = kelv("dma Demo get 0x0129 --devmode '" + file + "'");
    EXPECT_NE(run.out.find("0x0129 = \"Sample\""), std::string::npos) << run.out;
    run = kelv("dma Demo set 0x0130 Courier,-30,700 --devmode '" + file + "'");
    EXPECT_NE(run.out.find("font \"Courier\", height -30, weight 700"), std::string::npos) << run.out;
}

TEST_F(DmaCommand, RefusesWhatTheApiRefuses) {
    AddSample();
    struct Case {
        const char* args;
        int status;
        const char* text;
    };
    const Case cases[] = {
        {"dma Demo get 0x023A", 1, "not a setting identifier"},
        {"dma Demo set 0x0129 " "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ", 1, "result -6"},
        {"dma Demo set 0x0007 many", 1, "result -10"},
        {"dma Demo get", 2, "usage"},
        {"dma Nobody get 7", 1, "no printer"},
    };
    for (const Case& c : cases) {
        const Run run = kelv(c.args);
        EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.out;
        EXPECT_NE(run.out.find(c.text), std::string::npos) << c.args << "\n" << run.out;
    }
}

}  // namespace
