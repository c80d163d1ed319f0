// "kelv ui NAME fax": the fax page's phone-book registration button driven by scripts
// on the fax test model, where the phone-book tool is not registered.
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

void ExpectAll(const std::string& out, const std::vector<std::string>& present) {
    for (const std::string& text : present) EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    EXPECT_EQ(out.find("kelv ui: script"), std::string::npos) << out;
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
