// Fax attribute lines of one recipient, written out by hand: field order, relay
// numbers, explicit zero padding, scrambled passwords, the limits and refusals.
#include "settings/jobticket/fax_lines.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "settings/items/item_access.h"
#include "settings/jobticket/job_header.h"
#include "settings/model/model_test_support.h"
#include "settings/services/le_bytes.h"

namespace kelv::settings {
namespace {

// Builds recipients unit by unit in a zeroed buffer and compares the formatted lines with
// hand-written text. The first tests call the formatter and the block checks directly, through the
// Line helper where a whole line is expected. The fixture further down installs a small fax model
// and a two-recipient block, then writes a complete job header, so that the range, count and
// refusal rules are seen from the caller's side. A last test fixes the clock to check how a
// delayed print time picks its day.
struct Recipient {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kFaxRecipientBytes, 0);
    void Word(int unit, uint16_t v) { detail::put_le16(bytes.data() + 2 * unit, v); }
    // Writes no terminating zero and relies on the zeroed buffer for it, so a shorter text put
    // over a longer one keeps the old tail.
    void Text(int unit, const std::u16string& s) {
        for (size_t i = 0; i < s.size(); ++i) Word(unit + static_cast<int>(i), s[i]);
    }
};

// Returns the line itself, or "fail" and the out length, which lets one comparison tell a refusal
// (0) from fields that are too long (4294967295).
std::string Line(int type, const Recipient& r, const FaxLinePrefixInfo& p, bool pjl, bool four = false,
                 uint32_t capacity = 512) {
    std::vector<char> out(capacity + 1, 0);
    uint32_t length = 0;
    if (!FormatFaxRecipientAttributes(type, r.bytes.data(), &p, capacity, pjl, false, out.data(), &length,
                                      four))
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
    // The 9 is prefixA, chosen by selector 2, and its set flag gives {21}. Box kind 1 gives 4, the
    // mailbox as 0012 and the password; mode 1 is doubled to {32}.
    EXPECT_EQ(Line(1, r, p, true), "@PJL SET JOBATTR=\"@FANU=90123456{400121234}{21}{32}{5777}\"\r\n");
    // Line type 2 carries the mailbox password scrambled ("1234" is stored as lA6lbg==).
    EXPECT_EQ(Line(2, r, p, false), "@FAEN=90123456{40012lA6lbg==}{21}{32}{5777}\r\n");
    // The main length counts the plain password.
    uint32_t length = 0;
    EXPECT_TRUE(
        FormatFaxRecipientAttributes(2, r.bytes.data(), &p, 512, true, false, nullptr, &length, false));
    // 8 + 11 + 4 + 4 = 27: the F-code is missing because it counts against the other limit.
    EXPECT_EQ(length, std::string("90123456{400121234}{21}{32}").size());
    // The F-code password has its own field, {6...}, and is written plainly here because line type
    // 4 does not scramble.
    r.Text(kRcpFCodePassword, u"55");
    EXPECT_EQ(Line(4, r, p, false), "@SFNU=90123456{400121234}{21}{32}{5777}{655}\r\n");
    // Too small a capacity: length 0.
    EXPECT_EQ(Line(1, r, p, true, false, 20), "fail 0");
}

// Covers the relay box, the quoted form of address kind 1 and a recipient with no number at all.
TEST(FaxLines, RelayNumbersAndSpeedDial) {
    FaxLinePrefixInfo p;
    Recipient r;
    r.Text(kRcpNumber, u"5551234");
    r.Word(kRcpBoxKind, 2);
    r.Word(kRcpRelayId, 5);
    r.Word(kRcpRelayPrint, 1);
    r.Text(kRcpRelayNumbers, u"1,2,33");
    // The relay field reads as 1, relay id 0005, print flag 1, then 0001, 0002 and 0033.
    EXPECT_EQ(Line(1, r, p, false), "@FANU=5551234{100051000100020033}{20}{30}\r\n");
    // The last digit of the earlier text stays behind, so the field now reads "1,2343"; its second
    // number has more than two digits and is refused.
    r.Text(kRcpRelayNumbers, u"1,234");
    EXPECT_EQ(Line(1, r, p, false), "fail 0");
    Recipient speed;
    speed.Word(kRcpAddressKind, 1);
    speed.Text(kRcpNumber, u"12");
    EXPECT_EQ(Line(1, speed, p, false, true), "@FANU='0012'\r\n");
    EXPECT_EQ(Line(1, speed, p, false, false), "@FANU='12'\r\n");
    // A blank fax-number recipient (a sample print's with an empty list): no number, and
    // its mailbox and relay box numbers stay out of the line while its box kind is 0.
    Recipient blank;
    blank.Word(kRcpMailboxId, 1);
    blank.Word(kRcpRelayId, 1);
    EXPECT_EQ(Line(1, blank, p, false), "@FANU={20}{30}\r\n");
}

// Quotes, braces, line ends and letters outside the dial alphabet must all fail with length 0,
// apart from the too-long case, which has its own value.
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
    // The number fills all 129 units without a terminator; with {20} and {30} the main length is
    // 137, past 128.
    EXPECT_EQ(Line(1, r, p, true), "fail 4294967295");
    Recipient bad_mode;
    bad_mode.Text(kRcpNumber, u"1");
    // 2 is the highest mode the formatter takes.
    bad_mode.Word(kRcpMode, 3);
    EXPECT_EQ(Line(1, bad_mode, p, true), "fail 0");
}

// The block has room for one recipient, 1442 + 742 = 2184 bytes, while a count of 2 would need
// 2926.
TEST(FaxLines, BlockLengthCoversItsCount) {
    std::vector<uint8_t> block(kFaxBlockHeaderBytes + kFaxRecipientBytes, 0);
    detail::put_le16(block.data() + kFaxCountOffset, 2);
    uint16_t count = 0;
    EXPECT_FALSE(FaxBlockHoldsRecipients(block.data(), static_cast<uint32_t>(block.size()), &count));
    // The count is reported although the check failed.
    EXPECT_EQ(count, 2);
    std::vector<uint8_t> recipient(kFaxRecipientBytes);
    EXPECT_FALSE(
        CopyFaxBlockRecipient(block.data(), static_cast<uint32_t>(block.size()), 1, recipient.data()));
    detail::put_le16(block.data() + kFaxCountOffset, 1);
    EXPECT_TRUE(
        CopyFaxBlockRecipient(block.data(), static_cast<uint32_t>(block.size()), 0, recipient.data()));
    // Index 1 is now refused by the count itself, since the block does cover its single recipient.
    EXPECT_FALSE(
        CopyFaxBlockRecipient(block.data(), static_cast<uint32_t>(block.size()), 1, recipient.data()));
    // The refusal has to come before the copy: the destination holds 742 bytes, less than a full
    // header.
    EXPECT_FALSE(CopyFaxBlockHeader(block.data(), 100, recipient.data()));
}

}  // namespace
}  // namespace kelv::settings

// ---- the fax lines inside a fax model's header ---------------------------------------------

namespace kelv::settings {
namespace {

// A small fax model: device class 2, PJL mode, the marker command between two lines.
constexpr char kFaxModel[] = R"(file: KVFAX.DDD
title: "KV-F100 Fax"
version: "KVFax:1.0.1"
format_version: 0x2000
model_name: "KV-F100 Fax"
sections: {2: 300, 5: 1, 23: 1, 24: 4, 25: 200, 26: 0x40000}
commands:
  - {id: 1, item: 0, conditions: [], command: "@PJL JOB NAME=", value_text: "\"FAX\""}
  - {id: 2, item: 0, conditions: [], command: "%FAXLINES"}
  - {id: 3, item: 0, conditions: [], command: "@PJL ENTER LANGUAGE=", value_text: "KORVA"}
)";

// Keeps the block, range and context as members because the header writer reaches them through
// pointers; each test changes them and calls Header() again.
class FaxHeaderTest : public testing::ModelFileTest {
  protected:
    void SetUp() override {
        ModelFileTest::SetUp();
        devmode_ = static_cast<DriverDevmode*>(AllocDevmodeBuffer(0));
        printer_data_ = static_cast<PrinterData*>(GlobalAlloc(GPTR, sizeof(PrinterData)));
        context_.devmode = devmode_;
        context_.printerData = printer_data_;
        context_.printer = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x5150));
        context_.faxRange = &range_;
        ASSERT_EQ(Load(Install(kFaxModel)), kModelOk);
        // The address kind stays 0, so this is an ordinary number and must pass the dial alphabet.
        Recipient a;
        a.Text(kRcpNumber, u"5551234");
        a.Word(kRcpMode, 0);
        Recipient b;
        b.Word(kRcpAddressKind, 2);
        b.Text(kRcpNumber, u"fax@example.test");
        b.Word(kRcpMode, 2);
        block_.assign(kFaxBlockHeaderBytes, 0);
        const std::u16string tag = u"TSND001";
        // Seven characters go in, and the zeroed block supplies the eighth unit as terminator. The
        // count follows at byte 16.
        for (size_t i = 0; i < tag.size(); ++i) detail::put_le16(block_.data() + 2 * i, tag[i]);
        detail::put_le16(block_.data() + kFaxCountOffset, 2);
        block_.insert(block_.end(), a.bytes.begin(), a.bytes.end());
        block_.insert(block_.end(), b.bytes.begin(), b.bytes.end());
        // The range points into block_, so the vector must not grow after this line.
        range_ = {0, 1, block_.data(), static_cast<uint32_t>(block_.size())};
        // Item 380 has to match the count in the block, or the fax lines are left out.
        ASSERT_EQ(SetItemValueDirect(devmode_, printer_data_, 380, 3, 2, 2), 0);
        // With item 4142 at 1 the second recipient gets an @SFNU line instead of @FANU.
        ASSERT_EQ(SetItemValueDirect(devmode_, printer_data_, 4142, 1, 4, 1), 0);
    }
    void TearDown() override {
        FreeDevmodeBuffer(devmode_);
        GlobalFree(printer_data_);
        ModelFileTest::TearDown();
    }
    std::string Header() {
        std::string buffer(4096, 0);
        const int n = WriteJobHeader(&main_, &linked_, &context_, nullptr, 0, buffer.data(), buffer.size());
        // A failure becomes text, so tests can compare errors and headers alike.
        if (n < 0) return "error " + std::to_string(n);
        return buffer.substr(0, static_cast<size_t>(n));
    }
    DriverDevmode* devmode_ = nullptr;
    PrinterData* printer_data_ = nullptr;
    JobHeaderContext context_;
    FaxRecipientRange range_;
    std::vector<uint8_t> block_;
};

const std::string kUel = "\x1b%-12345X";

TEST_F(FaxHeaderTest, RecipientLinesAtTheMarker) {
    // Both fax lines stand where the marker command sits in the model, and they end in CR LF while
    // the lines around them end in LF alone. {22} comes from address kind 2, {34} from mode 2.
    EXPECT_EQ(Header(), kUel +
                            "@PJL JOB NAME=\"FAX\"\n"
                            "@PJL SET JOBATTR=\"@FANU=5551234{20}{30}\"\r\n"
                            "@PJL SET JOBATTR=\"@SFNU=fax@example.test{22}{34}\"\r\n"
                            "@PJL ENTER LANGUAGE=KORVA\n");
    // The range now starts at the second recipient, so the first one's line must vanish.
    range_.first = 1;
    EXPECT_EQ(Header(), kUel +
                            "@PJL JOB NAME=\"FAX\"\n"
                            "@PJL SET JOBATTR=\"@SFNU=fax@example.test{22}{34}\"\r\n"
                            "@PJL ENTER LANGUAGE=KORVA\n");
    // 300 + 9 + 20 + 84 + 66 + 4 x 200 + 91 + 183.
    EXPECT_EQ(GetJobHeaderSize(context_.printer, devmode_, &main_, &linked_, nullptr, 0),
              300 + 9 + 20 + 84 + 66 + 800 + 91 + 183);
}

// The cases build on one another: each restores what the one before it changed, so their order
// matters.
TEST_F(FaxHeaderTest, RangeAndCountChecks) {
    range_.last = 2;  // equal to the count
    EXPECT_EQ(Header(), "error -610");
    range_.last = 1;
    // The first index is now past the last one, which fails before the block is looked at.
    range_.first = 2;
    EXPECT_EQ(Header(), "error -610");
    range_.first = 0;
    // A count that differs from item 380: no fax lines and no error.
    ASSERT_EQ(SetItemValueDirect(devmode_, printer_data_, 380, 3, 2, 3), 0);
    // With item 380 at 3 this range is valid, so the call gets as far as comparing 3 with the
    // block's count of 2.
    range_.last = 2;
    EXPECT_EQ(Header(), kUel + "@PJL JOB NAME=\"FAX\"\n@PJL ENTER LANGUAGE=KORVA\n");
    // A block shorter than its own count is never read past its end.
    ASSERT_EQ(SetItemValueDirect(devmode_, printer_data_, 380, 3, 2, 2), 0);
    range_.last = 1;
    // The block still claims 2 recipients, in step with item 380, but its length covers one; that
    // is an error, not an omission.
    range_.blockLength = kFaxBlockHeaderBytes + kFaxRecipientBytes;
    EXPECT_EQ(Header(), "error -610");
    // A recipient with a refused number fails the header.
    range_.blockLength = static_cast<uint32_t>(block_.size());
    // Replaces the fourth character of the first number, so it reads 555"234.
    detail::put_le16(block_.data() + kFaxBlockHeaderBytes + 2 * (kRcpNumber + 3), u'"');
    EXPECT_EQ(Header(), "error -610");
}

// The fixed clock stands at 23:59 on the last day of a month, so a time already past has to roll
// over both day and month.
TEST(DelayedPrintTime, TodayOrTomorrow) {
    char text[32];
    std::tm at{};
    at.tm_year = 2026 - 1900;
    at.tm_mon = 1;
    at.tm_mday = 28;
    at.tm_hour = 23;
    at.tm_min = 59;
    // Leaves it to mktime to work out whether daylight saving applies.
    at.tm_isdst = -1;
    // Static because the clock is a lambda without captures, which could not name an ordinary
    // local.
    static int64_t now;
    now = static_cast<int64_t>(std::mktime(&at));
    SetJobHeaderClock([] { return now; });
    // The current minute itself still counts as today.
    ASSERT_TRUE(FormatDelayedPrintTime(23, 59, text, sizeof text));
    EXPECT_STREQ(text, "2026:02:28:23:59");
    ASSERT_TRUE(FormatDelayedPrintTime(23, 58, text, sizeof text));
    EXPECT_STREQ(text, "2026:03:01:23:58");
    // The text has 16 characters, so a 16-byte buffer has no room for the terminating zero.
    EXPECT_FALSE(FormatDelayedPrintTime(23, 58, text, 16));
    // Takes the fixed clock out again so that it does not outlast this test.
    SetJobHeaderClock(nullptr);
}

}  // namespace
}  // namespace kelv::settings
