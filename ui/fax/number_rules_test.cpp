// The recipient rules as tables: speed-dial numbers by card kind, weights, the codes
// of a new recipient, the destination limit of card kind 1, equality, the attributes
// text's strings and the width fitting.
#include "ui/fax/number_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kelv::ui {
namespace {

// Runs the recipient rules on settings and recipients built in memory, so no devmode or model file
// is needed. Context and Make produce the inputs, and List owns heap copies of recipients in a
// real pointer list and frees them when a test ends. Plain rules are checked row by row from
// tables. The list tests depend on the order of checks in CheckNewRecipient: each list is arranged
// so that the earlier checks pass and the expected code comes from the rule under test.
FaxRuleContext Context(int card, bool sip, uint16_t max, uint32_t model_limit = 100) {
    FaxRuleContext c;
    c.card_kind = card;
    c.sip_fax = sip;
    c.speed_dial_max = max;
    c.model_limit = model_limit;
    return c;
}

// The record starts zeroed, which ends both texts, since memcpy brings no terminator. Sizes are
// doubled because the characters are 16 bits wide.
FaxRecipient Make(uint16_t kind, const std::u16string& number, const std::u16string& name = u"") {
    FaxRecipient r{};
    r.AddressKind = kind;
    std::memcpy(r.Number, number.data(), 2 * std::min<size_t>(number.size(), 128));
    std::memcpy(r.Name, name.data(), 2 * std::min<size_t>(name.size(), 40));
    return r;
}

// A list that frees its recipients.
struct List {
    PtrList* list = CreatePtrList();
    ~List() {
        // Recipients are freed while the list can still hand out their pointers; the list itself
        // goes last.
        for (int32_t i = GetPtrListCount(list) - 1; i >= 0; --i) GlobalFree(PtrListAt(list, i));
        (void)DestroyPtrList(&list);
    }
    // Pushes a heap copy because the argument is often a temporary. It returns void, as
    // ASSERT_TRUE requires.
    void Add(const FaxRecipient& r) {
        auto* copy = static_cast<FaxRecipient*>(GlobalAlloc(GPTR, sizeof r));
        *copy = r;
        ASSERT_TRUE(PtrListPush(list, kRecipientKey, kRecipientSubkey, copy));
    }
};

// Card kind 3 accepts even "abc" without SIP fax, and card kind 0 with SIP fax still answers with
// its own message 5042.
TEST(FaxRules, SpeedDialNumberRows) {
    const struct {
        int card;
        bool sip;
        uint16_t max;
        const char* text;
        UINT message;
    } rows[] = {
        {0, false, 200, "***", 0},     {0, false, 200, "19*", 0},     {0, false, 200, "21*", 5035},
        {0, false, 200, "1*", 5042},   {0, false, 200, "000", 5042},  {0, false, 200, "150", 0},
        {0, false, 200, "201", 5035},  {0, false, 200, "", 5042},     {1, false, 200, "0", 5101},
        {1, false, 200, "300", 5100},  {1, false, 200, "**", 5042},   {2, false, 600, "0", 5194},
        {2, false, 600, "601", 5194},  {2, false, 600, "12", 0},      {2, false, 600, "05**", 0},
        {2, false, 600, "07**", 5194}, {2, false, 600, "050*", 0},    {2, false, 600, "123*", 5194},
        {2, false, 600, "1#2", 5194},  {3, false, 600, "abc", 0},     {3, true, 600, "0", 5194},
        {0, true, 600, "0", 5042},     {0, false, 0xFFFF, "9999", 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CheckSpeedDialNumber(Context(row.card, row.sip, row.max), row.text), row.message)
            << row.card << (row.sip ? " sip " : " ") << row.text;
}

// "12*3" weighs 0 because its fourth character is not a star, and "5" weighs 1 because it is
// padded to "0005" first.
TEST(FaxRules, WeightRows) {
    const struct {
        int card;
        uint16_t kind;
        const char16_t* number;
        int weight;
    } rows[] = {
        {2, 1, u"05**", 100}, {2, 1, u"20**", 1}, {2, 1, u"1234", 1},  {2, 1, u"00**", 99},
        {2, 1, u"12**", 100}, {2, 1, u"000*", 9}, {2, 1, u"050*", 10}, {2, 1, u"200*", 1},
        {2, 1, u"123*", 10},  {2, 1, u"12*3", 0}, {2, 1, u"5", 1},     {2, 0, u"0301", 1},
        {0, 1, u"12*", 1},    {1, 1, u"12", 0},   {3, 1, u"12", 0},
    };
    for (const auto& row : rows) {
        // Starting from -1 keeps a weight that was never written from passing as 0.
        int w = -1;
        ASSERT_TRUE(DestinationWeight(Context(row.card, false, 600), Make(row.kind, row.number), &w));
        EXPECT_EQ(w, row.weight) << row.card << " "
                                 << std::string(row.number,
                                                row.number + std::char_traits<char16_t>::length(row.number));
    }
}

TEST(FaxRules, NewRecipientCodes) {
    // Card kind 2: a total of 550 takes "000*" (9) but not "00**" (99).
    {
        const FaxRuleContext c = Context(2, false, 9999);
        List l;
        // Five groups of 100 and five of 10 make 550. Adding 99 gives 649, over the limit, while
        // adding 9 gives 559 and passes.
        for (const char16_t* n :
             {u"05**", u"15**", u"25**", u"35**", u"45**", u"150*", u"250*", u"350*", u"450*", u"550*"})
            l.Add(Make(1, n));
        int total = 0;
        ASSERT_TRUE(DestinationTotal(c, l.list, &total));
        EXPECT_EQ(total, 550);
        int code = -1;
        EXPECT_FALSE(CheckNewRecipient(c, l.list, Make(1, u"00**"), &code));
        EXPECT_EQ(code, 6);
        EXPECT_TRUE(CheckNewRecipient(c, l.list, Make(1, u"000*"), &code));
    }
    // Four-digit speed dial: "12", "012" and "0012" are one entry.
    {
        const FaxRuleContext c = Context(2, false, 9999);
        List l;
        l.Add(Make(1, u"12", u"A"));
        int code = -1;
        // The names must match too, since equality of speed-dial entries includes them.
        EXPECT_FALSE(CheckNewRecipient(c, l.list, Make(1, u"0012", u"A"), &code));
        EXPECT_EQ(code, 2);
        EXPECT_TRUE(RecipientsEqual(c, Make(1, u"012", u"A"), Make(1, u"12", u"A")));
        // With three-digit speed dial, leading zeros are significant.
        EXPECT_FALSE(RecipientsEqual(Context(0, false, 999), Make(1, u"012", u"A"), Make(1, u"12", u"A")));
    }
    // The list is full at 50, or at the model's limit with four-digit speed dial.
    {
        List l;
        // Fifty different numbers: a 1, the last digit of i, then i / 10 fives, so i = 23 gives
        // "1355".
        for (int i = 0; i < 50; ++i)
            l.Add(Make(0, u"1" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) +
                              std::u16string(static_cast<size_t>(i / 10), u'5')));
        int code = -1;
        EXPECT_FALSE(CheckNewRecipient(Context(0, false, 999), l.list, Make(0, u"777"), &code));
        EXPECT_EQ(code, 1);
        // SIP fax switches to the model's limit, set to 50 here, so the same full list gives code
        // 5 instead of 1.
        EXPECT_FALSE(CheckNewRecipient(Context(0, true, 999, 50), l.list, Make(0, u"777"), &code));
        EXPECT_EQ(code, 5);
    }
    // Fields too long for the job attributes.
    {
        List l;
        int code = -1;
        // The list is empty, so the 128-digit number alone causes the refusal.
        EXPECT_FALSE(
            CheckNewRecipient(Context(0, false, 999), l.list, Make(0, std::u16string(128, u'1')), &code));
        EXPECT_EQ(code, 3);
    }
}

TEST(FaxRules, CardKindOneSendsToTwelveDestinations) {
    List l;
    // The numbers run from "3" to twelve threes, so no two are equal.
    for (int i = 0; i < 12; ++i) l.Add(Make(0, std::u16string(static_cast<size_t>(i + 1), u'3')));
    l.Add(Make(1, u"12"));  // speed dial does not count
    FaxRuleContext c = Context(1, false, 999);
    int code = -1;
    // The total is already 12, so a thirteenth number is refused, while the speed-dial entry below
    // is exempt.
    EXPECT_FALSE(CheckNewRecipient(c, l.list, Make(0, u"999"), &code));
    EXPECT_EQ(code, 4);
    EXPECT_TRUE(CheckNewRecipient(c, l.list, Make(1, u"13"), &code));
    // Exactly twelve destinations are still allowed in a finished list.
    EXPECT_TRUE(CheckFaxDestinationLimit(c, l.list, &code));
    // List::Add applies none of the rules, which lets the list reach 13.
    l.Add(Make(0, u"999"));
    EXPECT_FALSE(CheckFaxDestinationLimit(c, l.list, &code));
    EXPECT_EQ(code, 4);
    // One cover sheet for all: no limit.
    c.cover_sheet = true;
    EXPECT_TRUE(CheckFaxDestinationLimit(c, l.list, &code));
    // "999" is already listed, so another number is needed to stay clear of the duplicate check.
    EXPECT_TRUE(CheckNewRecipient(c, l.list, Make(0, u"998"), &code));
}

TEST(FaxRules, TrimKeepsTheLastDigits) {
    FaxRecipient r = Make(1, u"12345");
    ASSERT_TRUE(TrimSpeedDialNumber(Context(0, false, 999), &r));
    EXPECT_EQ(std::u16string(r.Number), u"345");
    // Trimming changes the record in place, so each case starts from a new one.
    r = Make(1, u"12345");
    ASSERT_TRUE(TrimSpeedDialNumber(Context(2, false, 999), &r));
    EXPECT_EQ(std::u16string(r.Number), u"2345");
    // Address kind 0 keeps its full number.
    r = Make(0, u"12345");
    ASSERT_TRUE(TrimSpeedDialNumber(Context(0, false, 999), &r));
    EXPECT_EQ(std::u16string(r.Number), u"12345");
}

TEST(FaxRules, EqualityOfOtherRecipientsCountsTheirBoxes) {
    const FaxRuleContext c = Context(0, false, 999);
    FaxRecipient a = Make(0, u"0301", u"A");
    a.BoxKind = 1;
    a.BoxNumber = 5;
    FaxRecipient b = a;
    EXPECT_TRUE(RecipientsEqual(c, a, b));
    b.BoxNumber = 6;
    EXPECT_FALSE(RecipientsEqual(c, a, b));
    b = a;
    b.RelayId = 9;  // not a relay box: ignored
    EXPECT_TRUE(RecipientsEqual(c, a, b));
    // RelayId differs as well but was just shown to be ignored, so the prefix alone makes the two
    // unequal.
    b.LinePrefix = 2;
    EXPECT_FALSE(RecipientsEqual(c, a, b));
}

TEST(FaxRules, AttributeStrings) {
    FaxRecipient r = Make(0, u"1");
    r.CommMode = 1;
    r.BoxKind = 1;
    r.FCode[0] = u'7';
    r.LinePrefix = 2;
    // The two card kinds differ only in the string for CommMode 1. The last id is 5072 plus the
    // line prefix 2.
    EXPECT_EQ(RecipientAttributeStrings(Context(1, false, 0), r),
              (std::vector<UINT>{5198, 5068, 5070, 5074}));
    EXPECT_EQ(RecipientAttributeStrings(Context(0, false, 0), r),
              (std::vector<UINT>{5066, 5068, 5070, 5074}));
    // Address kind 2 has no line prefix string, so the expected list ends with the password's id.
    r = Make(2, u"a@b");
    r.CommMode = 2;
    r.BoxKind = 2;
    r.FCodePassword[0] = u'1';
    EXPECT_EQ(RecipientAttributeStrings(Context(0, false, 0), r), (std::vector<UINT>{5067, 5069, 5071}));
}

// The third and fourth rows differ only in padding, and the last shows that the text is cut at the
// carriage return before it is padded.
TEST(FaxRules, FitTextToWidthRows) {
    const struct {
        const char16_t* text;
        int width;
        bool pad;
        const char16_t* fitted;
    } rows[] = {
        {u"abcdefghij", 8, false, u"abcde..."}, {u"abcdefgh", 8, false, u"abcdefgh"},
        {u"abc", 6, true, u"abc   "},           {u"abc", 6, false, u"abc"},
        {u"ab\rcdefghijk", 6, true, u"ab    "},
    };
    for (const auto& row : rows) {
        std::u16string out;
        FitTextToWidth(row.text, &out, row.width, row.pad);
        EXPECT_EQ(out, row.fitted);
    }
    EXPECT_TRUE(IsBlank(u"   "));
    EXPECT_FALSE(IsBlank(u" x "));
}

}  // namespace
}  // namespace kelv::ui
