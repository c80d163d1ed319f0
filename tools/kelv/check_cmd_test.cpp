// "kelv check" on a printer of the sample model that "kelv printer add" installed: the
// warnings a document sheet shows when it opens.
#include <gtest/gtest.h>

#include <string>

#include "testing/root_fixture.h"

namespace {

class CheckCommand : public kelv::testing::RootTest {
  protected:
    void AddSample() {
        const KelvRun add = RunKelv("printer add Demo --driver-dir '" + BuildOut() + "' --model '" +
                                    BuildOut() + "/KVC5500.DDD'");
        ASSERT_EQ(add.status, 0) << add.out;
    }
    void Expect(const std::string& args, int status, const std::string& part) {
        SCOPED_TRACE(args);
        const KelvRun run = RunKelv(args);
        EXPECT_EQ(run.status, status) << run.out;
        EXPECT_NE(run.out.find(part), std::string::npos) << run.out;
    }
};

TEST_F(CheckCommand, NothingToSayOnTheDefaults) {
    AddSample();
    Expect("check Demo", 0, "no warnings\n");
}

// A paper given as an index that names no paper of the model is refused with the
// model's papers, as kelv print refuses it.
TEST_F(CheckCommand, AnUnknownPaperIsRefusedWithTheChoices) {
    AddSample();
    Expect("check Demo --set 8=4000", 2,
           "kelv check: item 8 (Paper Size) does not offer the value 4000; its choices: 8 (A3), 9 (A4)");
}

// User paper 1, 5 mm wide, cannot hold margins of 4.6 mm on either side.
TEST_F(CheckCommand, MarginsThatFillAUserPaperAreReset) {
    AddSample();
    Expect("check Demo --set 463=1 --set 5889=50 --set 5929=Slip", 0,
           "warning 1:\n  These settings were changed to resolve a conflict:\n  Slip (5 x 297mm) margins: "
           "4.6 mm\n");
}

TEST_F(CheckCommand, UsageAndUnknownPrinters) {
    Expect("check Nobody", 1, "no printer");
    Expect("check", 2, "usage: kelv check NAME");
}

}  // namespace
