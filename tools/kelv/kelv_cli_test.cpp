// The kelv program as people and scripts use it: a fresh root, real commands, exit
// codes and what they print.
#include <gtest/gtest.h>
#include <string>

#include "testing/root_fixture.h"

namespace {

class KelvCli : public kelv::testing::RootTest {
  protected:
    using CliRun = KelvRun;
    CliRun kelv(const std::string& args) const { return RunKelv(args); }
};

TEST_F(KelvCli, AddListRemoveAPrinter) {
    // Without --model the driver folder's sample model is installed, and said so.
    CliRun add = kelv("printer add 'Office Colour' --driver-dir '" + BuildOut() + "'");
    ASSERT_EQ(add.status, 0) << add.out;
    EXPECT_NE(add.out.find("no --model given: installing the sample model " + BuildOut() + "/KVC5500.DDD"),
              std::string::npos)
        << add.out;
    CliRun list = kelv("printer list");
    ASSERT_EQ(list.status, 0) << list.out;
    EXPECT_NE(list.out.find("Office Colour"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("Kelv KORVA Driver"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("port:      FILE:"), std::string::npos) << list.out;

    CliRun again = kelv("printer add 'Office Colour' --driver-dir '" + BuildOut() + "'");
    EXPECT_NE(again.status, 0) << again.out;
    // The sheets of a printer added that way open.
    CliRun sheet = kelv("ui 'Office Colour' document --script /dev/null");
    EXPECT_NE(sheet.out.find("sheet: "), std::string::npos) << sheet.out;
    EXPECT_EQ(sheet.out.find("sheet: failed"), std::string::npos) << sheet.out;

    ASSERT_EQ(kelv("printer remove 'Office Colour'").status, 0);
    EXPECT_NE(kelv("printer list").out.find("no printers"), std::string::npos);

    // A network printer: the device sheet reads it at the port's address.
    ASSERT_EQ(kelv("printer add Net --port IP_192.0.2.7:1161 --driver-dir '" + BuildOut() + "'").status, 0);
    EXPECT_NE(kelv("printer list").out.find("port:      IP_192.0.2.7:1161"), std::string::npos);
}

TEST_F(KelvCli, RefusesBadUseWithAMessage) {
    struct Case {
        std::string args;
        const char* says;
    } cases[] = {
        {"frobnicate", "unknown command"},
        {"printer remove Nobody", "no printer of that name"},
        {"printer add", "usage"},
        {"printer add X --driver-dir /nonexistent/folder", "not found"},
        // a driver folder without a sample model, and no --model
        {"printer add X --driver-dir " + root(), "no --model given"},
        {"--script /nonexistent/script.txt printer list", "cannot open script"},
    };
    for (const Case& c : cases) {
        CliRun run = kelv(c.args);
        EXPECT_NE(run.status, 0) << c.args;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << c.args << ": " << run.out;
    }
    // A folder given as the job to list is named, not read.
    CliRun folder = kelv("dump '" + root() + "'");
    EXPECT_EQ(folder.status, 1) << folder.out;
    EXPECT_NE(folder.out.find("is a folder, not a job file"), std::string::npos) << folder.out;
}

// A script is checked whole before the command runs; its faults name the line.
TEST_F(KelvCli, ScriptsAreCheckedBeforeTheCommandRuns) {
    WriteHostFile("bad.script", "dialog 2001\n click\n");
    CliRun bad = kelv("--script '" + root() + "/bad.script' printer list");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.out.find("script line 2: wrong number of arguments for click"), std::string::npos) << bad.out;
    WriteHostFile("good.script", "# no dialog opens in a listing\ndialog 2001\n click 1\n");
    CliRun good = kelv("--script '" + root() + "/good.script' printer list");
    EXPECT_EQ(good.status, 0) << good.out;
}

}  // namespace
