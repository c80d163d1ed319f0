// "kelv faxcover" on the sample printer: the cover sheet's placed texts for two
// recipients, the long number cut and shrunk, the comment's lines spaced.
#include <gtest/gtest.h>

#include <string>

#include "command_test_support.h"

namespace {

class FaxCoverCommand : public kelv::testing::SamplePrinterCommand {};

// The doubled backslash reaches the command as the two characters \n, which must split the comment
// into two placed texts 49 units (4.9 mm) apart. The 120-digit number must come out as its first
// 100 digits and "...", at size 50 where the short number has 120. Setting 1804 to 0 shows up as
// layout 0 in the headings.
TEST_F(FaxCoverCommand, ListsEachRecipientsSheet) {
    const std::string number(120, '5');
    const KelvRun run =
        RunKelv("faxcover Demo --to '0301234,Berg,Berg & Sons' --to '" + number +
                ",Lund' --subject 'Quarterly report' --comment 'one\\ntwo' --set 1820=Kelv --set 1804=0");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string expectations[] = {
        "cover sheet 1 (layout 0, narrow)",
        "     350    680   110    1  To:",
        "     680    669   145    1  Berg",
        "     680    762    90    1  Berg & Sons",
        "     680    864   120    1  0301234",
        "     680   1010   145    1  Kelv",
        "     680   1640   130    1  Quarterly report",
        "     680   1744   110    1  one",
        "     680   1793   110    1  two",
        "cover sheet 2 (layout 0, narrow)",
        "     680    864    50    1  " + number.substr(0, 100) + "...",
    };
    for (const std::string& expected : expectations)
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
}

// Status 2 stands for a bad command line, here a missing value and an unknown item; status 1 for a
// printer that cannot be opened.
TEST_F(FaxCoverCommand, RefusesBadArguments) {
    EXPECT_EQ(RunKelv("faxcover Demo --to").status, 2);
    EXPECT_EQ(RunKelv("faxcover Demo --set 99999=1").status, 2);
    EXPECT_EQ(RunKelv("faxcover Nobody").status, 1);
}

}  // namespace
