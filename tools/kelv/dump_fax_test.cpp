// kelv dump's fax parts: a send list listed with its passwords hidden, a list that lies
// about its count, and fax attribute lines named field by field with passwords masked.
#include "dump_fax.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ui/fax/send_list.h"

namespace kelv::tool {
namespace {

std::vector<uint8_t> Block(uint16_t count, size_t recipients) {
    std::vector<uint8_t> b(1442 + 742 * recipients, 0);
    std::memcpy(b.data(), u"TSND001", 16);
    std::memcpy(b.data() + 16, &count, 2);
    std::memcpy(b.data() + 18, u"Hi", 4);
    for (size_t i = 0; i < recipients; ++i) {
        ui::FaxRecipient r{};
        std::memcpy(r.Number, u"0301", 8);
        std::memcpy(r.Name, u"Berg", 8);
        r.BoxKind = 1;
        r.BoxNumber = 5;
        std::memcpy(r.BoxPassword, u"9876", 8);
        std::memcpy(r.FCodePassword, u"4242", 8);
        std::memcpy(b.data() + 1442 + 742 * i, &r, 742);
    }
    return b;
}

TEST(DumpFax, SendListShowsRecipientsWithoutPasswords) {
    const auto block = Block(1, 1);
    ASSERT_TRUE(IsFaxSendListFile(block));
    std::string out;
    ASSERT_TRUE(ListFaxSendList(block, &out));
    EXPECT_NE(out.find("fax send list TSND001: 1 recipient, 2184 bytes"), std::string::npos) << out;
    EXPECT_NE(out.find("cover line: \"Hi\""), std::string::npos) << out;
    EXPECT_NE(out.find("recipient 1: fax number 0301, name \"Berg\""), std::string::npos) << out;
    EXPECT_NE(out.find("mailbox 5 password (set)"), std::string::npos) << out;
    EXPECT_NE(out.find("F-code password (set)"), std::string::npos) << out;
    EXPECT_EQ(out.find("9876"), std::string::npos) << out;
    EXPECT_EQ(out.find("4242"), std::string::npos) << out;

    // A list of three that holds two records and part of the third: the two are listed
    // and the third is named as the one cut short.
    auto lying = Block(3, 2);
    lying.resize(lying.size() + 100);
    EXPECT_FALSE(ListFaxSendList(lying, &out));
    EXPECT_NE(out.find("recipient 2: fax number 0301"), std::string::npos) << out;
    EXPECT_NE(out.find("error: recipient 3 lies beyond the end of the list (3026 bytes)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("recipient 1 lies"), std::string::npos) << out;
    EXPECT_FALSE(IsFaxSendListFile(std::vector<uint8_t>(10, 0)));
}

TEST(DumpFax, AttributeLinesAreNamedAndMasked) {
    const std::string line = "@PJL SET JOBATTR=\"@FANU=0301234{400059876}{20}{30}{512}{6secret}\"";
    const std::string shown = DescribeFaxLine(line);
    EXPECT_EQ(
        shown,
        "@PJL SET JOBATTR=\"@FANU=0301234{40005(set)}{20}{30}{512}{6(set)}\"\n"
        "          fax @FANU: number 0301234, mailbox 0005 password (set), number kind 0, mode 0, F-code 12, "
        "F-code password (set)");
    EXPECT_EQ(DescribeFaxLine("@PJL SET COPIES=1"), "@PJL SET COPIES=1");
}

}  // namespace
}  // namespace kelv::tool
