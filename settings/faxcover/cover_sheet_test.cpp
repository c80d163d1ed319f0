// The cover sheet's field table: template choice, every placed entry of a whole sheet,
// the shrinking of long numbers and addresses, wrapped comments and fixed-width fields.
#include "settings/faxcover/cover_sheet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "settings/services/module_test_support.h"

namespace kelv::settings {
namespace {

// Builds whole field tables from one filled sheet and compares their entries as plain values. The
// table tests change a few fields of the fixture's recipient, settings or prefixes, call Build,
// and pick entries by text or by position. Positions follow the template groups: heading,
// recipient, sender, texts, which gives 21 entries for the default sheet. A template row added or
// dropped therefore shifts the fixed indexes and totals used below.
struct Entry {
    int x, y, size, font;
    std::u16string text;
    bool operator==(const Entry&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Entry;
// without it a failed comparison would print raw bytes instead of positions and text.
void PrintTo(const Entry& e, std::ostream* os) {
    *os << "{" << e.x << ", " << e.y << ", " << e.size << ", " << e.font << ", \""
        << kelv::testing::U8(e.text) << "\"}";
}

// Copies up to N units, so a text that fills the field leaves no terminator. That is intended: the
// settings texts need not end inside their fields, and the tests rely on producing such fields.
template <size_t N>
void Put(char16_t (&field)[N], const std::u16string& text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(N, text.size()) * sizeof(char16_t));
}

// Holds the inputs as members so that a test can change one field and build again; the changes
// stay in force for later builds within the same test.
class CoverSheetTest : public ModuleFixture {
  protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        InstallDriverModule();
        // Stops the test early if there is no resource module, since the expected labels come from
        // string ids in the templates.
        ASSERT_NE(GetResourceModule(), nullptr);
        settings_ = CoverSheetSettings{};
        settings_.layout = 0;
        Put(settings_.date, u"12/15");  // fills its field: no terminator
        settings_.recipientHonorific = 1;
        settings_.companyHonorific = 3;
        settings_.prefixFlag = 1;
        Put(settings_.senderName, u"Kelv Office");
        Put(settings_.senderCompany, u"Kelv Ltd");
        Put(settings_.senderTelephone, u"030-555");
        Put(settings_.senderFax, u"030-556");
        Put(settings_.senderMail, u"office@kelv.example");
        Put(prefix_.prefixA, u"9,");
        Put(prefix_.prefixB, u"8,");
        SetWord(kRcpAddressKind, 0);
        // Selector 2 picks prefixA, so the default number appears as "9,0301234"; selector 1 would
        // pick prefixB.
        SetWord(kRcpLinePrefix, 2);
        SetText(kRcpNumber, kRcpNumberUnits, u"0301234");
        SetText(kRcpName, 41, u"Berg");
        SetText(kRcpCompany, 83, u"Berg & Sons");
        SetText(kCoverText1, 41, u"Quarterly report");
        SetText(kCoverText2, 671, u"Line one\r\nLine two");
    }

    // Stores the low byte first, as the record's 16-bit fields are laid out, and works by unit
    // index like the kRcp constants.
    void SetWord(int unit, uint16_t value) {
        recipient_[unit * 2] = static_cast<BYTE>(value);
        recipient_[unit * 2 + 1] = static_cast<BYTE>(value >> 8);
    }
    // Clears the whole field first, so a shorter text leaves nothing of a longer one set earlier
    // in the same test. A text of `units` characters or more fills the field and leaves no
    // terminator.
    void SetText(int unit, size_t units, const std::u16string& text) {
        std::memset(&recipient_[unit * 2], 0, units * 2);
        std::memcpy(&recipient_[unit * 2], text.data(), std::min(units, text.size()) * 2);
    }

    // Builds the table from the fixture's members, copies it into values and frees it, so callers
    // own no global memory. If the build fails the result is empty, because EXPECT_TRUE records
    // the failure but lets the code go on.
    std::vector<Entry> Build(uint32_t variant = 0, bool bit64 = false) {
        ModelCapabilities caps;
        if (bit64) caps.words[2] |= 1u;  // bit 64
        CoverSheetEntry* table = nullptr;
        int count = -1;
        EXPECT_TRUE(
            BuildCoverSheetFieldTable(recipient_, &settings_, &prefix_, &table, &count, variant, &caps));
        std::vector<Entry> entries;
        if (table == nullptr) return entries;
        EXPECT_LE(count, kCoverSheetEntries);
        for (int i = 0; i < count; ++i) {
            const CoverSheetEntry& e = table[i];
            size_t n = 0;
            while (n < 129 && e.text[n] != 0) ++n;
            EXPECT_LT(n, 129u) << "entry " << i << " unterminated";
            entries.push_back({e.x, e.y, e.size, e.font, std::u16string(e.text, n)});
        }
        GlobalFree(table);
        return entries;
    }
    // The entries whose text is `text`.
    std::vector<Entry> Find(const std::vector<Entry>& entries, const std::u16string& text) {
        std::vector<Entry> found;
        for (const Entry& e : entries)
            if (e.text == text) found.push_back(e);
        return found;
    }

    BYTE recipient_[kCoverRecipientBytes] = {};
    CoverSheetSettings settings_{};
    FaxLinePrefixInfo prefix_;
};

// Walks each template up to its end row, which is not counted. The string ids are compared in row
// order, and rows with id 0 are left out because they take their text from the settings or the
// recipient. The wide sender block has nine rows against seven, the two extra ones being the mail
// label and address.
TEST_F(CoverSheetTest, TemplatesHoldTheirRows) {
    struct Case {
        CoverGroup group;
        uint16_t layout;
        bool wide;
        int rows;
        std::vector<uint16_t> string_ids;
    };
    const Case cases[] = {
        {kCoverHeading, 0, false, 2, {1774}},
        {kCoverHeading, 1, true, 2, {1775}},
        {kCoverRecipient, 0, false, 7, {1776, 1778}},
        {kCoverRecipient, 0, true, 7, {1776, 1778}},
        {kCoverRecipient, 1, false, 5, {1777, 1779}},
        {kCoverRecipient, 1, true, 5, {1777, 1779}},
        {kCoverSender, 0, false, 7, {1780, 1782, 1784}},
        {kCoverSender, 0, true, 9, {1780, 1782, 1784, 1816}},
        {kCoverSender, 1, false, 7, {1781, 1783, 1785}},
        {kCoverSender, 1, true, 9, {1781, 1783, 1785, 1817}},
        {kCoverTexts, 0, false, 4, {1786, 1788}},
        {kCoverTexts, 1, true, 4, {1787, 1789}},
    };
    for (const Case& c : cases) {
        const CoverSheetTemplateRow* row = GetCoverSheetTemplate(c.group, c.layout, c.wide);
        int rows = 0;
        std::vector<uint16_t> ids;
        for (; row->kind != kCoverEnd; ++row, ++rows) {
            if (row->stringId != 0) ids.push_back(row->stringId);
            // The wide variants move the left columns to 200 and 530 and the right edge to 1900.
            if (c.wide && c.group != kCoverHeading) {
                EXPECT_TRUE(row->x == 200 || row->x == 530 || row->x == 1900) << row->x;
            }
        }
        EXPECT_EQ(rows, c.rows) << c.group << " " << c.layout << " " << c.wide;
        EXPECT_EQ(ids, c.string_ids);
    }
}

// Bit 64 is bit 0 of the third 32-bit word (64 = 2 x 32 + 0). Setting only bit 1 must not count,
// and variant 1 turns the wide templates off even when the capability is present.
TEST_F(CoverSheetTest, CapabilityBitIsWordTwoBitZero) {
    ModelCapabilities caps;
    caps.words[2] = 1;
    EXPECT_TRUE(IsWideCoverSheet(&caps, 0));
    EXPECT_FALSE(IsWideCoverSheet(&caps, 1));
    EXPECT_TRUE(IsWideCoverSheet(&caps, 2));
    caps.words[2] = 2;
    EXPECT_FALSE(IsWideCoverSheet(&caps, 0));
}

// Right-aligned texts move left by (size / 10) x 25.4 / 72 x (length x 0.5) x 10.
TEST_F(CoverSheetTest, NarrowLayoutZeroPlacesEveryField) {
    // Coordinates are truncated, not rounded. For the date, 10 x 25.4 / 72 x (5 x 0.5) x 10 =
    // 88.2, and 1397 - 88.2 = 1308.8 becomes 1308; likewise 1750 - 148.2 = 1601.8 becomes 1601.
    // The list also fixes the order of the entries, and the two-line comment turns one template
    // row into two entries.
    const std::vector<Entry> expected = {
        {1697, 518, 100, 1, u"FAX"},    // 1750 - 52.9
        {1308, 518, 100, 1, u"12/15"},  // 1397 - 88.2
        {350, 680, 110, 1, u"To:"},
        {680, 669, 145, 1, u"Berg"},
        {1601, 676, 120, 1, u"Mr./Ms."},  // 1750 - 148.2
        {680, 762, 90, 1, u"Berg & Sons"},
        {1702, 762, 90, 1, u"Co."},  // 1750 - 47.6
        {350, 870, 90, 1, u"Fax:"},
        {680, 864, 120, 1, u"9,0301234"},
        {350, 1021, 110, 1, u"From:"},
        {680, 1010, 145, 1, u"Kelv Office"},
        {680, 1101, 90, 1, u"Kelv Ltd"},
        {350, 1335, 90, 1, u"Tel:"},
        {680, 1323, 140, 1, u"030-555"},
        {350, 1418, 90, 1, u"Fax:"},
        {680, 1406, 140, 1, u"030-556"},
        {350, 1650, 100, 1, u"Subject:"},
        {680, 1640, 130, 1, u"Quarterly report"},
        {350, 1744, 90, 1, u"Comment:"},
        {680, 1744, 110, 1, u"Line one"},
        {680, 1793, 110, 1, u"Line two"},
    };
    EXPECT_EQ(Build(), expected);
}

// Layout and width are independent choices: layout selects the wording, such as "To:" or "To",
// while width selects the columns and whether the mail rows exist. The label's x tells the widths
// apart, 350 for narrow and 200 for wide.
TEST_F(CoverSheetTest, TemplateChoiceByLayoutAndVariant) {
    struct Case {
        uint16_t layout;
        bool bit64;
        uint32_t variant;
        int x_label;  // x of the recipient label
        const char16_t* heading;
        const char16_t* label;
        bool mail;
    };
    const Case cases[] = {
        {0, false, 0, 350, u"FAX", u"To:", false},    {0, true, 0, 200, u"FAX", u"To:", true},
        {0, true, 1, 350, u"FAX", u"To:", false},     {1, false, 0, 350, u"FACSIMILE", u"To", false},
        {1, true, 2, 200, u"FACSIMILE", u"To", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "layout " << c.layout << " bit64 " << c.bit64 << " variant " << c.variant);
        settings_.layout = c.layout;
        const std::vector<Entry> entries = Build(c.variant, c.bit64);
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries[0].text, c.heading);
        const std::vector<Entry> labels = Find(entries, c.label);
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_EQ(labels[0].x, c.x_label);
        EXPECT_EQ(Find(entries, u"office@kelv.example").size(), c.mail ? 1u : 0u);
        // Layout 1 has no honorifics.
        EXPECT_EQ(Find(entries, u"Mr./Ms.").size(), c.layout == 0 ? 1u : 0u);
    }
    // The wide sender block: nine rows, ending with the mail label and address.
    settings_.layout = 1;
    const std::vector<Entry> wide = Build(0, true);
    EXPECT_EQ(Find(wide, u"E-mail"), (std::vector<Entry>{{200, 1501, 90, 1, u"E-mail"}}));
    EXPECT_EQ(Find(wide, u"office@kelv.example"),
              (std::vector<Entry>{{530, 1495, 120, 1, u"office@kelv.example"}}));
}

// A fixed recipient replaces the recipient block with two entries, so the sender's label follows
// at index 4, after two heading entries and these two.
TEST_F(CoverSheetTest, FixedRecipientShowsOnlyItsLabelAndText) {
    settings_.fixedRecipient = 1;
    Put(settings_.fixedRecipientText, u"All branch offices");
    const std::vector<Entry> entries = Build();
    EXPECT_EQ(std::vector<Entry>(entries.begin() + 2, entries.begin() + 4),
              (std::vector<Entry>{{350, 680, 110, 1, u"To:"}, {680, 669, 145, 1, u"All branch offices"}}));
    EXPECT_EQ(entries[4].text, u"From:");
    // A direct address (kind 1) has no fax label or number.
    settings_.fixedRecipient = 0;
    SetWord(kRcpAddressKind, 1);
    const std::vector<Entry> direct = Build();
    // Both spellings are looked up because Find compares whole texts: the prefixed number alone
    // would not show that a bare one is absent.
    EXPECT_TRUE(Find(direct, u"9,0301234").empty());
    EXPECT_TRUE(Find(direct, u"0301234").empty());
    EXPECT_EQ(Find(direct, u"Fax:").size(), 1u);  // the sender's only
}

// A prefix is put only when the flag is set and the selector names one; with flag 0 the selector 2
// has no effect. Find matches the whole text, so "0301234" cannot be satisfied by a prefixed
// number.
TEST_F(CoverSheetTest, PrefixAndHonorificsFollowTheirSelectors) {
    struct Case {
        uint16_t prefix_flag, selector;
        const char16_t* number;
    };
    for (const Case& c : {Case{1, 2, u"9,0301234"}, Case{1, 1, u"8,0301234"}, Case{1, 0, u"0301234"},
                          Case{0, 2, u"0301234"}}) {
        settings_.prefixFlag = c.prefix_flag;
        SetWord(kRcpLinePrefix, c.selector);
        EXPECT_EQ(Find(Build(), c.number).size(), 1u) << kelv::testing::U8(c.number);
    }
    struct Honorific {
        uint16_t value;
        const char16_t* recipient;
        const char16_t* company;
    };
    for (const Honorific& h : {Honorific{1, u"Mr./Ms.", u"Inc."}, Honorific{2, u"Dr.", u"Dept."},
                               Honorific{3, u"Attn.", u"Co."}}) {
        settings_.recipientHonorific = h.value;
        settings_.companyHonorific = h.value;
        const std::vector<Entry> entries = Build();
        EXPECT_EQ(Find(entries, h.recipient).size(), 1u);
        EXPECT_EQ(Find(entries, h.company).size(), 1u);
    }
    // Values outside 1 to 3 drop the row instead of leaving an empty entry: 21 - 2 = 19.
    settings_.recipientHonorific = 4;
    settings_.companyHonorific = 0;
    EXPECT_EQ(Build().size(), 19u);  // both honorific rows skipped
}

// 107 / L x 2 / (25.4 / 72) x 10 for numbers at or past the limit; 137 / L for mail.
TEST_F(CoverSheetTest, LongNumbersAndAddressesShrink) {
    // Without this the prefix would add two characters and move every length against its limit.
    settings_.prefixFlag = 0;
    struct Case {
        size_t length;
        bool wide;
        int size;
        size_t shown;  // characters of the entry
    };
    // Shrinking starts at 51 characters in the narrow table and 52 in the wide one. For 51, 107 /
    // 51 x 2 / (25.4 / 72) x 10 = 118.9, truncated to 118. The size comes from the full length
    // even when the text is cut: 120 characters give 50, whereas the 103 shown would give 58. Only
    // the narrow table cuts.
    const Case cases[] = {
        {50, false, 120, 50},  {51, false, 118, 51}, {100, false, 60, 100},
        {120, false, 50, 103},  // cut to 100 and "..."
        {51, true, 120, 51},   {52, true, 116, 52},  {120, true, 50, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.length << (c.wide ? " wide" : " narrow"));
        const std::u16string number(c.length, u'5');
        SetText(kRcpNumber, kRcpNumberUnits, number);
        const std::vector<Entry> entries = Build(0, c.wide);
        // Index 8 is the recipient's number: two heading entries, then label, name, honorific,
        // company, its honorific and the fax label come before it.
        const Entry& e = entries[8];
        EXPECT_EQ(e.size, c.size);
        ASSERT_EQ(e.text.size(), c.shown);
        if (c.shown == 103) {
            EXPECT_EQ(e.text, number.substr(0, 100) + u"...");
        }
    }
    // The limit for mail is 66 characters, although the formula would already give 119 at 65. At
    // 128 characters the address still fits an entry, with one unit left for the terminator.
    for (const auto& [length, size] : std::vector<std::pair<size_t, int>>{{65, 120}, {66, 117}, {128, 60}}) {
        Put(settings_.senderMail, std::u16string(length, u'm'));
        const std::vector<Entry> entries = Build(0, true);
        EXPECT_EQ(entries.back().text, u"Line two");
        const std::vector<Entry> mail = Find(entries, std::u16string(length, u'm'));
        ASSERT_EQ(mail.size(), 1u) << length;
        EXPECT_EQ(mail[0].size, size) << length;
    }
}

TEST_F(CoverSheetTest, CommentsWrapIntoSpacedLines) {
    std::u16string twenty;
    for (int i = 0; i < 20; ++i)
        twenty += u"line " + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u"\r\n";
    SetText(kCoverText2, 671, twenty);
    std::vector<Entry> entries = Build();
    // Only the first 16 of the 20 lines are placed and the rest are dropped. They start at 1744
    // and step by 49, so the last is at 1744 + 49 x 15 = 2479. The other 19 entries are the
    // default 21 without their two comment lines.
    std::vector<Entry> comment(entries.end() - 16, entries.end());
    for (int j = 0; j < 16; ++j) {
        EXPECT_EQ(comment[j].y, 1744 + 49 * j);
        EXPECT_EQ(comment[j].text, u"line " + std::u16string(1, static_cast<char16_t>(u'a' + j)));
    }
    EXPECT_EQ(entries.size(), 19u + 16u);

    // A long line breaks at 40 bytes; an empty line between two breaks stays a line.
    SetText(kCoverText2, 671, std::u16string(90, u'w') + u"\r\n\r\nend");
    entries = Build();
    comment.assign(entries.end() - 5, entries.end());
    EXPECT_EQ(comment, (std::vector<Entry>{{680, 1744, 110, 1, std::u16string(40, u'w')},
                                           {680, 1793, 110, 1, std::u16string(40, u'w')},
                                           {680, 1842, 110, 1, std::u16string(10, u'w')},
                                           {680, 1891, 110, 1, u""},
                                           {680, 1940, 110, 1, u"end"}}));
}

// Line width is counted in bytes of the ANSI code page, not in UTF-16 units. In code page 932 the
// kana takes two bytes, so 39 + 2 = 41 passes the limit of 40 and the whole character moves to the
// next line.
TEST_F(CoverSheetTest, DoubleByteCharactersAreNeverSplit) {
    kelv::testhooks::SetAnsiCodePage(932);
    // 39 single bytes, then a double-byte character that would pass byte 40.
    SetText(kCoverText2, 671, std::u16string(39, u'a') + u"\u3042b");
    const std::vector<Entry> entries = Build();
    const std::vector<Entry> comment(entries.end() - 2, entries.end());
    EXPECT_EQ(comment[0].text, std::u16string(39, u'a'));
    EXPECT_EQ(comment[1].text, u"\u3042b");
    // Puts a single-byte code page back so that the override does not outlast this test.
    kelv::testhooks::SetAnsiCodePage(1252);
}

TEST_F(CoverSheetTest, FullFieldsAreReadWithinThemAndEntriesEndAtTheirSize) {
    // Every text fills its field: the next field must not run into it.
    Put(settings_.fixedRecipientText, std::u16string(29, u'f'));
    settings_.recipientHonorific = 0x4141;  // would read as "AA" after an unbounded text
    Put(settings_.senderMail, std::u16string(129, u'm'));
    // The name field ends at unit 172, exactly where the company starts, so a read that ran on
    // would append company characters and the exact match below would fail.
    SetText(kRcpName, 41, std::u16string(41, u'n'));
    SetText(kRcpCompany, 83, std::u16string(83, u'c'));
    SetText(kCoverText1, 41, std::u16string(41, u's'));
    std::vector<Entry> entries = Build(0, true);
    EXPECT_EQ(Find(entries, std::u16string(41, u'n')).size(), 1u);
    // The company's 83 characters need three lines, but only two are allowed, so the last three
    // characters are dropped.
    EXPECT_EQ(Find(entries, std::u16string(40, u'c')).size(), 2u);  // wrapped: 40 + 40 (two lines)
    EXPECT_EQ(Find(entries, std::u16string(41, u's')).size(), 1u);
    EXPECT_EQ(Find(entries, std::u16string(128, u'm')).size(), 1u);  // cut at the entry's size
    // The fixed text is read only when this is set, so it needs a second build.
    settings_.fixedRecipient = 1;
    entries = Build();
    EXPECT_EQ(Find(entries, std::u16string(29, u'f')).size(), 1u);
}

TEST_F(CoverSheetTest, MissingArgumentsFail) {
    // Starts the outputs at values a failure must overwrite, which shows that both are cleared
    // even when an argument is missing.
    CoverSheetEntry* table = reinterpret_cast<CoverSheetEntry*>(1);
    int count = 5;
    EXPECT_FALSE(BuildCoverSheetFieldTable(nullptr, &settings_, &prefix_, &table, &count, 0, nullptr));
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(count, 0);
    // Without capability words the narrow templates apply; without a prefix none is put.
    ASSERT_TRUE(BuildCoverSheetFieldTable(recipient_, &settings_, nullptr, &table, &count, 0, nullptr));
    // The wide templates would give 23 entries, two more for the mail rows, so 21 confirms the
    // narrow choice.
    EXPECT_EQ(count, 21);
    EXPECT_EQ(std::u16string(table[8].text), u"0301234");
    GlobalFree(table);
}

}  // namespace
}  // namespace kelv::settings
