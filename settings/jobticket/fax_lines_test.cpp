// Fax attribute lines of one recipient, written out by hand: field order, relay
// numbers, explicit zero padding, scrambled passwords, the limits and refusals.
#include "settings/jobticket/fax_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/services/le_bytes.h"

namespace kelv::settings {
namespace {

struct Recipient {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kFaxRecipientBytes, 0);
    void Word(int unit, uint16_t v) { detail::put_le16(bytes.data() + 2 * unit, v); }
    void Text(int unit, const std::u16string& s) {
        for (size_t i = 0; i < s.size(); ++i) Word(unit + static_cast<int>(i), s[i]);
    }
};

std::string Line(int type, const Recipient& r, const FaxLinePrefixInfo& p, bool pjl, bool four = false,
                 uint32_t capacity = 512) {
    std::vector<char> out(capacity + 1, 0);
    uint32_t length = 0;
    if (!FormatFaxRecipientAttributes(type, r.bytes.data(), &p, capacity, pjl, false, out.data(), &length, four))
        return "fail " + std::to_string(length);
    return std::string(out.data(), length);
}

TEST(FaxLines, FieldsInOrder) {
    FaxLinePrefixInfo p;
    p.prefixA[0] = u'9';
    p.flagA = 1;
    Recipient r;
    r.Word(kRcpAddressKind, 0);
    r.Text(kRcpNumber, u"0123456");
    r.Word(kRcpLinePrefix, 2);
    r.Word(kRcpBoxKind, 1);
    r.Word(kRcpMailboxId, 12);
    r.Text(kRcpMailboxPassword, u"1234");
    r.Word(kRcpMode, 1);
    r.Text(kRcpFCode, u"777");
    EXPECT_EQ(Line(1, r, p, true), "@PJL SET JOBATTR=\"@FANU=90123456{400121234}{21}{32}{5777}\"\r\n");
    // Line type 2 carries the mailbox password scrambled ("1234" is stored as lA6lbg==).
    EXPECT_EQ(Line(2, r, p, false), "@FAEN=90123456{40012lA6lbg==}{21}{32}{5777}\r\n");
    // The main length counts the plain password.
    uint32_t length = 0;
    EXPECT_TRUE(FormatFaxRecipientAttributes(2, r.bytes.data(), &p, 512, true, false, nullptr, &length, false));
    EXPECT_EQ(length, std::string("90123456{400121234}{21}{32}").size());
    r.Text(kRcpFCodePassword, u"55");
    EXPECT_EQ(Line(4, r, p, false), "@SFNU=90123456{400121234}{21}{32}{5777}{655}\r\n");
    // Too small a capacity: length 0.
    EXPECT_EQ(Line(1, r, p, true, false, 20), "fail 0");
}

TEST(FaxLines, RelayNumbersAndSpeedDial) {
    FaxLinePrefixInfo p;
    Recipient r;
    r.Text(kRcpNumber, u"5551234");
    r.Word(kRcpBoxKind, 2);
    r.Word(kRcpRelayId, 5);
    r.Word(kRcpRelayPrint, 1);
    r.Text(kRcpRelayNumbers, u"1,2,33");
    EXPECT_EQ(Line(1, r, p, false), "@FANU=5551234{100051000100020033}{20}{30}\r\n");
    r.Text(kRcpRelayNumbers, u"1,234");
    EXPECT_EQ(Line(1, r, p, false), "fail 0");
    Recipient speed;
    speed.Word(kRcpAddressKind, 1);
    speed.Text(kRcpNumber, u"12");
    EXPECT_EQ(Line(1, speed, p, false, true), "@FANU='0012'\r\n");
    EXPECT_EQ(Line(1, speed, p, false, false), "@FANU='12'\r\n");
}

TEST(FaxLines, RefusedFieldsAndLimits) {
    FaxLinePrefixInfo p;
    for (const std::u16string& number : {std::u16string(u"555\"1"), std::u16string(u"555}{1"),
                                         std::u16string(u"555\r\n1"), std::u16string(u"555x")}) {
        Recipient r;
        r.Text(kRcpNumber, number);
        EXPECT_EQ(Line(1, r, p, true), "fail 0");
    }
    EXPECT_TRUE(IsDialString("0-12 34,p*#"));
    EXPECT_FALSE(IsDialString("12a"));
    Recipient r;
    r.Text(kRcpNumber, std::u16string(129, u'1'));
    EXPECT_EQ(Line(1, r, p, true), "fail 4294967295");
    Recipient bad_mode;
    bad_mode.Text(kRcpNumber, u"1");
    bad_mode.Word(kRcpMode, 3);
    EXPECT_EQ(Line(1, bad_mode, p, true), "fail 0");
}

TEST(FaxLines, BlockLengthCoversItsCount) {
    std::vector<uint8_t> block(kFaxBlockHeaderBytes + kFaxRecipientBytes, 0);
    detail::put_le16(block.data() + kFaxCountOffset, 2);
    uint16_t count = 0;
    EXPECT_FALSE(FaxBlockHoldsRecipients(block.data(), static_cast<uint32_t>(block.size()), &count));
    EXPECT_EQ(count, 2);
    std::vector<uint8_t> recipient(kFaxRecipientBytes);
    EXPECT_FALSE(CopyFaxBlockRecipient(block.data(), static_cast<uint32_t>(block.size()), 1, recipient.data()));
    detail::put_le16(block.data() + kFaxCountOffset, 1);
    EXPECT_TRUE(CopyFaxBlockRecipient(block.data(), static_cast<uint32_t>(block.size()), 0, recipient.data()));
    EXPECT_FALSE(CopyFaxBlockRecipient(block.data(), static_cast<uint32_t>(block.size()), 1, recipient.data()));
    EXPECT_FALSE(CopyFaxBlockHeader(block.data(), 100, recipient.data()));
}

}  // namespace
}  // namespace kelv::settings
