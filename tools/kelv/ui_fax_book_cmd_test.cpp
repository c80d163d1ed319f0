// "kelv ui NAME fax": the fax page's address-book file combo and the phone-book
// registration button driven by scripts on the fax test model (its address-book library
// cannot open a file that does not exist; the phone-book tool is not registered).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/root_fixture.h"
#include "testing/template_root.h"

namespace {

class FaxBookCommand : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        const auto add = kelv::testing::AddPrinterFromTemplate(root(), "Fax", "KVFAX.DDD");
        ASSERT_EQ(add.status, 0) << add.out;
    }
    KelvRun Sheet(const std::string& script, const std::string& extra = "") {
        const std::string path = root() + "/script.txt";
        std::ofstream(path) << script;
        return RunKelv("ui Fax fax" + extra + " --script '" + path + "'");
    }
};

constexpr char kAdaNumber[] = "recipient 1: kind 0 number \"0312345678\" name \"Ada\"";

void ExpectAll(const std::string& out, const std::vector<std::string>& present) {
    for (const std::string& text : present) EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    EXPECT_EQ(out.find("kelv ui: script"), std::string::npos) << out;
}

// A device name typed in the file combo is refused when the focus leaves it (5041) and
// the last accepted value (none) returns; a good path typed enables the address-book
// button, and the library's answer that the file cannot be opened (5008) leaves the
// list as it was; the path is the setting the sheet keeps.
TEST_F(FaxBookCommand, BookFileRulesAndTheLibrarysAnswer) {
    const KelvRun run = Sheet(
        "dialog sheet\nset 4018 \"0312345678\"\nset 4019 \"Ada\"\nclick 4003\n"
        "type 4008 \"C:\\\\Books\\\\CON.csv\"\nclick 4009\nbox IDOK\nsnapshot refused\n"
        "type 4008 \"C:\\\\Books\\\\team.csv\"\nsnapshot typed\nclick 4005\nbox IDOK\nsnapshot answered\n"
        "click 1\n");
    ASSERT_EQ(run.status, 0) << run.out;
    ExpectAll(run.out, {"box: \"The address-book file name cannot be used: it is too long, or holds a character or a "
                        "device name a file name may not hold.\" (answer 1)\n"
                        "box: \"The address-book file could not be opened.\" (answer 1)\n",
                        "send list: 1 recipient,", kAdaNumber, "setting 380: 1\n",
                        "setting 1799: \"C:\\Books\\team.csv\"\n"});
    auto line = [&](const std::string& snap, const std::string& control) {
        const size_t from = run.out.find("snapshot " + snap + ":");
        const size_t at = from == std::string::npos ? from : run.out.find(control, from);
        return at == std::string::npos ? std::string() : run.out.substr(at, run.out.find('\n', at) - at);
    };
    EXPECT_NE(line("refused", "ComboBox id=4008").find("text=\"\""), std::string::npos) << run.out;
    EXPECT_NE(line("refused", "Button id=4005").find("disabled"), std::string::npos) << run.out;
    EXPECT_NE(line("typed", "ComboBox id=4008").find("text=\"C:\\\\Books\\\\team.csv\""), std::string::npos)
        << run.out;
    EXPECT_EQ(line("typed", "Button id=4005").find("disabled"), std::string::npos) << run.out;
    EXPECT_NE(line("answered", "SysListView32 id=4002").find("rows=[{\"\" \"0312345678\" \"Ada\""),
              std::string::npos)
        << run.out;
}

// The registration button: disabled until the entry has a number and a name, disabled
// for a speed-dial entry; pressed without a registered tool it warns 5226.
TEST_F(FaxBookCommand, PhoneBookButtonFollowsTheEntry) {
    const KelvRun run = Sheet(
        "dialog sheet\nset 4018 \"0312345678\"\nsnapshot noname\nset 4019 \"Ada\"\nsnapshot named\nclick 4046\n"
        "box IDOK\nchoose 4016 #1\nset 4018 \"12\"\nsnapshot speed\nclick 2\n");
    ASSERT_EQ(run.status, 0) << run.out;
    auto line = [&](const std::string& snap, const std::string& control) {
        const size_t from = run.out.find("snapshot " + snap + ":");
        const size_t at = from == std::string::npos ? from : run.out.find(control, from);
        return at == std::string::npos ? std::string() : run.out.substr(at, run.out.find('\n', at) - at);
    };
    EXPECT_NE(line("noname", "Button id=4046").find("disabled"), std::string::npos) << run.out;
    EXPECT_EQ(line("named", "Button id=4046").find("disabled"), std::string::npos) << run.out;
    EXPECT_NE(line("speed", "Button id=4046").find("disabled"), std::string::npos) << run.out;
    ExpectAll(run.out, {"box: \"The phone-book tool is not installed.\" (answer 1)", "sheet: cancelled\n"});
}

}  // namespace
