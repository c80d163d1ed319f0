// Text rules and number text: character rules over single-byte and double-byte code
// pages, number parsing at the 32-bit limits, fixed-point texts and byte limits.
#include "framework/text_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "framework_test_support.h"

namespace kelv::ui {
namespace {

// Byte lists of the test's own: letters, a forbidden Q, a forbidden double-byte pair,
// a list with a value above a byte, and an empty double-byte list.
constexpr UINT kLetters = 100, kForbidQ = 101, kForbidFullwidthA = 102, kBadList = 103, kEmpty = 104;
const UINT kDigitsList[] = {kSingleByteDigitRanges, 0};
const UINT kDoubleList[] = {kDoubleByteDigitRanges, 0};
const UINT kLettersList[] = {kLetters, 0};
// Joining two lists widens what is allowed: a character passes if either list covers it.
const UINT kLettersAndDigits[] = {kLetters, kSingleByteDigitRanges, 0};
const UINT kForbidQList[] = {kForbidQ, 0};
const UINT kForbidPairList[] = {kForbidFullwidthA, 0};
const UINT kBadListIds[] = {kBadList, 0};
// This differs from passing nullptr. A null list means no rule, while a list whose string holds no
// values allows no character at all.
const UINT kEmptyList[] = {kEmpty, 0};

class TextRulesTest : public testing::ResourceStringsTest {
  protected:
    void SetUp() override {
        ResourceStringsTest::SetUp();
        // The strings hold hex byte values. In an allowed list they work as ranges, so 0x30,0x39
        // covers the digits 0 to 9; the forbidden lists here name one byte or one lead and trail
        // pair. The blanks and the tab in kLetters are deliberate input for the list parser.
        InstallStrings({{kSingleByteDigitRanges, u"0x30,0x39"},
                        {kDoubleByteDigitRanges, u"0x81,0x40,0x9F,0xFC"},
                        {kDoubleByteBlank, u"0x81,0x40"},
                        {kPlusSign, u"+"},
                        {kMinusSign, u"-"},
                        {kDecimalSeparator, u"."},
                        {kRangeTextFormat, u"%1s - %2s %3s"},
                        {kUnitMillimetres, u"mm"},
                        {kUnitInches, u"in"},
                        {kLetters, u"0x41, 0x5A,\t0x61,0x7A"},
                        {kForbidQ, u"0x51"},
                        {kForbidFullwidthA, u"0x82,0x60"},
                        {kBadList, u"0x30,0x130"},
                        {kEmpty, u" "}});
    }
};

// The fields from text to decimals follow the argument order of ValidateText. A null list pointer
// means that rule is not applied.
struct RuleRow {
    const char* what;
    const char16_t* text;
    const UINT* single_allowed;
    const UINT* double_allowed;
    const UINT* single_forbidden;
    const UINT* double_forbidden;
    DWORD flags;
    int decimals;
    BOOL valid;
};

// The array is taken by reference so that its length is deduced from the rows. Each failure prints
// the row's name, since the reported source line is the same for all rows.
template <size_t N>
void ExpectRows(const RuleRow (&rows)[N]) {
    for (const RuleRow& r : rows)
        EXPECT_EQ(ValidateText(r.text, r.single_allowed, r.double_allowed, r.single_forbidden, r.double_forbidden,
                               r.flags, r.decimals),
                  r.valid)
            << r.what;
}

// With the matching flags, a sign or separator is taken out before the digit rule runs. That is
// why "-12" and "1.25" pass a list that holds digits only, while "-12" without kTextSigned fails
// on its sign. Something must remain afterwards, so "-" and "." alone are refused. kTextEmptyValid
// has a second effect on fixed-point text: it lets "1.234" through with 2 decimals.
TEST_F(TextRulesTest, CharacterRulesInTheSingleBytePage) {
    const RuleRow rows[] = {
        {"no rules", u"any text!", nullptr, nullptr, nullptr, nullptr, 0, 0, TRUE},
        {"letters", u"Abc", kLettersList, nullptr, nullptr, nullptr, 0, 0, TRUE},
        {"a digit among letters", u"Ab1", kLettersList, nullptr, nullptr, nullptr, 0, 0, FALSE},
        {"two lists joined", u"Ab1", kLettersAndDigits, nullptr, nullptr, nullptr, 0, 0, TRUE},
        {"forbidden Q", u"AQB", kLettersList, nullptr, kForbidQList, nullptr, 0, 0, FALSE},
        {"no exact ANSI form", u"A\u4E00", nullptr, nullptr, nullptr, nullptr, 0, 0, FALSE},
        {"a byte value above 0xFF refuses the list", u"1", kBadListIds, nullptr, nullptr, nullptr, 0, 0, FALSE},
        {"empty", u"", nullptr, nullptr, nullptr, nullptr, 0, 0, FALSE},
        {"empty with 0x200", u"", nullptr, nullptr, nullptr, nullptr, kTextEmptyValid, 0, TRUE},
        {"blanks", u"   ", nullptr, nullptr, nullptr, nullptr, 0, 0, TRUE},
        {"blanks with 0x100", u"   ", nullptr, nullptr, nullptr, nullptr, kTextBlanksInvalid, 0, FALSE},
        {"a tab counts as blank", u" \t", nullptr, nullptr, nullptr, nullptr, kTextBlanksInvalid, 0, FALSE},
        {"a letter among blanks", u" a ", nullptr, nullptr, nullptr, nullptr, kTextBlanksInvalid, 0, TRUE},
        // 0xA0 is no blank for isspace on an unsigned byte.
        {"no-break space", u"\u00A0", nullptr, nullptr, nullptr, nullptr, kTextBlanksInvalid, 0, TRUE},
        {"signed number", u"-12", kDigitsList, nullptr, nullptr, nullptr, kTextNumeric | kTextSigned, 0, TRUE},
        {"unsigned refuses a sign", u"+12", kDigitsList, nullptr, nullptr, nullptr, kTextNumeric | kTextUnsigned, 0,
         FALSE},
        {"a kept sign breaks the digit rule", u"-12", kDigitsList, nullptr, nullptr, nullptr, kTextNumeric, 0, FALSE},
        {"sign alone", u"-", kDigitsList, nullptr, nullptr, nullptr, kTextNumeric | kTextSigned, 0, FALSE},
        {"fixed point", u"1.25", kDigitsList, nullptr, nullptr, nullptr, kTextNumeric | kTextFixedPoint, 2, TRUE},
        {"two separators", u"1.2.5", kDigitsList, nullptr, nullptr, nullptr, kTextNumeric | kTextFixedPoint, 2,
         FALSE},
        {"too many decimals", u"1.234", kDigitsList, nullptr, nullptr, nullptr, kTextNumeric | kTextFixedPoint, 2,
         FALSE},
        {"extra decimals with 0x200", u"1.234", kDigitsList, nullptr, nullptr, nullptr,
         kTextNumeric | kTextFixedPoint | kTextEmptyValid, 2, TRUE},
        {"decimals past 9", u"1.2", kDigitsList, nullptr, nullptr, nullptr, kTextNumeric | kTextFixedPoint, 10, FALSE},
        {"separator alone", u".", kDigitsList, nullptr, nullptr, nullptr, kTextFixedPoint, 2, FALSE},
    };
    ExpectRows(rows);
}

TEST_F(TextRulesTest, DoubleByteCharactersInCodePage932) {
    // The page must be set before the rows run, because it decides how many bytes a character
    // takes and so whether the single-byte or the double-byte lists judge it.
    kelv::testhooks::SetAnsiCodePage(932);
    // U+FF21 (fullwidth A) is 0x82 0x60, U+3000 (ideographic space) 0x81 0x40, U+4E00 0x88 0xEA;
    // U+FF71 (halfwidth katakana) is the single byte 0xB1.
    const RuleRow rows[] = {
        {"inside the range", u"\uFF21\u4E00", nullptr, kDoubleList, nullptr, nullptr, 0, 0, TRUE},
        {"no double-byte list allows all", u"\uFF21", kLettersList, nullptr, nullptr, nullptr, 0, 0, TRUE},
        {"an empty double-byte list allows none", u"\uFF21", nullptr, kEmptyList, nullptr, nullptr, 0, 0, FALSE},
        {"a forbidden pair", u"\u4E00\uFF21", nullptr, kDoubleList, nullptr, kForbidPairList, 0, 0, FALSE},
        {"single bytes keep their own rule", u"A\uFF21", kLettersList, kDoubleList, nullptr, nullptr, 0, 0, TRUE},
        {"a single byte outside it", u"\uFF71", kLettersList, kDoubleList, nullptr, nullptr, 0, 0, FALSE},
        {"double-byte blanks", u"\u3000\u3000", nullptr, nullptr, nullptr, nullptr, kTextBlanksInvalid, 0, FALSE},
        {"blank and a character", u"\u3000\uFF21", nullptr, nullptr, nullptr, nullptr, kTextBlanksInvalid, 0, TRUE},
    };
    ExpectRows(rows);
    // A lead byte at the end of the bytes is no character.
    EXPECT_FALSE(ValidateAnsiText("A\x82", 2, nullptr, nullptr, nullptr, nullptr, 0, 0));
    // The same lead byte passes once its trail byte 0x60 follows. No lists are given in either
    // call, so the refusal above comes from the incomplete pair and not from a character rule.
    EXPECT_TRUE(ValidateAnsiText("A\x82\x60", 3, nullptr, nullptr, nullptr, nullptr, 0, 0));
    // Byte counts: a double-byte character counts two.
    EXPECT_EQ(GetAnsiByteLength(u"A\uFF21"), 3);
}

TEST_F(TextRulesTest, HexByteLists) {
    // Values are hexadecimal with or without the 0x prefix, so "30" reads as 0x30, not as decimal
    // 30. An empty text is a valid list of no values, whereas one value above 0xFF refuses the
    // whole list.
    const struct {
        const char16_t* text;
        BOOL ok;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {u"0x30,0x39", TRUE, {0x30, 0x39}},
        {u"30 ,\t39,", TRUE, {0x30, 0x39}},  // blanks after a value, a separator at the end
        {u"0xff", TRUE, {0xFF}},
        {u"0x100", FALSE, {}},
        {u"0x1FFFFFFFFFFFFFFFF", FALSE, {}},  // no wrap back under a byte
        {u"", TRUE, {}},
    };
    for (const auto& r : rows) {
        uint8_t out[8] = {};
        size_t count = 0;
        // The parser is given a length, which leaves out the closing zero.
        const size_t n = std::char_traits<char16_t>::length(r.text);
        EXPECT_EQ(ParseHexByteList(r.text, n, out, sizeof out, &count), r.ok) << kelv::testing::U8(r.text);
        if (r.ok) {
            EXPECT_EQ(std::vector<uint8_t>(out, out + count), r.bytes) << kelv::testing::U8(r.text);
        }
    }
    // Room for one byte against two values: the list is refused as a whole, not cut to the part
    // that fits.
    uint8_t one[1];
    size_t count = 0;
    EXPECT_FALSE(ParseHexByteList(u"1,2", 3, one, 1, &count));  // more values than room
}

// A plain TEST is enough, as this parser needs none of the fixture's strings. The accepted range
// spans both readings of 32 bits, from -2147483648 to 4294967295, and values above 2147483647 come
// back as negative LONGs with the same bits: 4294967295 gives -1. The digit count is limited too,
// and leading zeros count towards it.
TEST(ParseDecimalAnsi, TheThirtyTwoBitLimits) {
    const struct {
        const char* text;
        BOOL ok;
        LONG value;
    } rows[] = {
        {"4294967295", TRUE, static_cast<LONG>(0xFFFFFFFF)},
        {"4294967296", FALSE, 0},
        {"+4294967296", FALSE, 0},
        {"+42", TRUE, 42},
        {"-2147483648", TRUE, INT32_MIN},
        {"-2147483649", FALSE, 0},
        {"-9999999999", FALSE, 0},
        {"12345678901", FALSE, 0},  // eleven digits
        {"0000000001", TRUE, 1},
        {"", FALSE, 0},
        {"-", FALSE, 0},
        {"12a", FALSE, 0},
        {" 12", FALSE, 0},
        {"--1", FALSE, 0},
    };
    for (const auto& r : rows) {
        // No row expects 77, so a call that reports success without storing a value is caught.
        LONG value = 77;
        EXPECT_EQ(ParseDecimalAnsi(r.text, &value), r.ok) << r.text;
        // The output is compared on success only; what a refused text leaves in it is not part of
        // this test.
        if (r.ok) {
            EXPECT_EQ(value, r.value) << r.text;
        }
    }
    LONG v = 0;
    EXPECT_FALSE(ParseDecimalAnsi(nullptr, &v));
}

// The result is the number scaled by ten to the power of decimals, with missing digits filled by
// zeros: "1.2" with 2 decimals gives 120. kTextSnapHalf lowers the first decimal digit to 0 or 5
// and leaves later ones alone, so "2.73" becomes 253. The 32-bit limits apply after scaling, which
// is why "4294967295" is refused with 2 decimals. In "-0.5" the sign has to survive an integer
// part of zero.
TEST_F(TextRulesTest, FixedPointTexts) {
    const struct {
        const char* text;
        int decimals;
        DWORD flags;
        BOOL ok;
        LONG value;
    } rows[] = {
        {"1.2", 2, 0, TRUE, 120},
        {"1.", 2, 0, TRUE, 100},
        {"1", 2, 0, TRUE, 100},
        {".5", 2, 0, FALSE, 0},  // empty integer part
        {"1.234", 2, 0, FALSE, 0},
        {"1.234", 2, kTextEmptyValid, TRUE, 123},
        {"2.7", 1, kTextSnapHalf, TRUE, 25},
        {"2.3", 1, kTextSnapHalf, TRUE, 20},
        {"2.73", 2, kTextSnapHalf, TRUE, 253},
        {"-1.5", 1, 0, TRUE, -15},
        {"-0.5", 1, 0, TRUE, -5},
        {"1.2.3", 2, 0, FALSE, 0},
        {"1.-5", 2, 0, FALSE, 0},
        {"--1", 1, 0, FALSE, 0},
        {"42949672.95", 2, 0, TRUE, static_cast<LONG>(0xFFFFFFFF)},
        {"42949672.96", 2, 0, FALSE, 0},  // one past the largest: refused, not wrapped
        {"4294967295", 2, 0, FALSE, 0},
        {"-21474836.48", 2, 0, TRUE, INT32_MIN},
        {"-21474836.49", 2, 0, FALSE, 0},
        {"1.5", 10, 0, FALSE, 0},  // decimals 0-9
        {"7", 0, 0, TRUE, 7},
        {"7.", 0, 0, TRUE, 7},
    };
    for (const auto& r : rows) {
        LONG value = 77;
        EXPECT_EQ(ParseFixedPoint(r.text, &value, r.decimals, r.flags), r.ok) << r.text << " " << r.decimals;
        if (r.ok) {
            EXPECT_EQ(value, r.value) << r.text;
        }
    }
}

// is_signed decides how the 32 bits are read, so -1 formatted as unsigned is 4294967295. The
// fraction is padded with zeros on the left, giving "0.05" for 5. When formatting,
// kTextBlanksInvalid drops a fraction made up of zeros: 100 becomes "1", but 105 stays "1.05". The
// INT32_MIN rows matter because its magnitude, 2147483648, does not fit a LONG.
TEST_F(TextRulesTest, FormattedNumbers) {
    const struct {
        int decimals;
        BOOL is_signed;
        DWORD flags;
        LONG value;
        const char16_t* text;
    } rows[] = {
        {2, FALSE, kTextFixedPoint, 5, u"0.05"},
        {2, FALSE, kTextFixedPoint, 100, u"1.00"},
        {2, FALSE, kTextFixedPoint | kTextBlanksInvalid, 100, u"1"},
        {2, FALSE, kTextFixedPoint | kTextBlanksInvalid, 105, u"1.05"},
        {1, TRUE, kTextFixedPoint, -15, u"-1.5"},
        {1, TRUE, kTextFixedPoint, INT32_MIN, u"-214748364.8"},
        {0, TRUE, kTextFixedPoint, INT32_MIN, u"-2147483648"},
        {2, FALSE, kTextFixedPoint, -1, u"42949672.95"},  // unsigned: all bits set
        {9, FALSE, kTextFixedPoint, 7, u"0.000000007"},
    };
    for (const auto& r : rows) {
        WCHAR* text = nullptr;
        // An assertion that stops the test is needed here, since the next line reads through the
        // pointer and must not run on null.
        ASSERT_TRUE(FormatFixedPoint(&text, r.decimals, r.is_signed, r.flags, r.value)) << r.value;
        EXPECT_EQ(std::u16string(text), r.text);
        // The text is allocated for the caller, who releases it with GlobalFree after comparing.
        GlobalFree(text);
    }
    WCHAR* text = nullptr;
    EXPECT_FALSE(FormatFixedPoint(&text, 2, FALSE, 0, 5));  // not a fixed-point format
    EXPECT_FALSE(FormatFixedPoint(&text, 10, FALSE, kTextFixedPoint, 5));
    // Both refusals leave the pointer as it was, so there is nothing to release.
    EXPECT_EQ(text, nullptr);
    ASSERT_TRUE(FormatNumberText(&text, 0, TRUE, settings::kTypeInt32, INT32_MIN));
    EXPECT_EQ(std::u16string(text), u"-2147483648");
    GlobalFree(text);
    ASSERT_TRUE(FormatNumberText(&text, 1, TRUE, settings::kTypeInt16, 46));
    EXPECT_EQ(std::u16string(text), u"4.6");
    GlobalFree(text);
}

TEST_F(TextRulesTest, RangeTextsFitTheirBuffer) {
    HINSTANCE module = settings::GetResourceModule();
    WCHAR out[32] = {};
    // Both ends share the decimals, so 5 and 240 with 1 decimal give 0.5 and 24.0, and the zero
    // fraction is kept. The argument after the decimals picks the unit: 0 for millimetres, 1 for
    // inches.
    ASSERT_TRUE(FormatRangeText(module, 5, 240, 1, 0, out, 32));
    EXPECT_EQ(std::u16string(out), u"0.5 - 24.0 mm");
    ASSERT_TRUE(FormatRangeText(module, -10, 10, 0, 1, out, 32));
    EXPECT_EQ(std::u16string(out), u"-10 - 10 in");
    // A buffer the text does not fit gets nothing rather than a cut range.
    WCHAR small[10] = {u'x'};
    EXPECT_FALSE(FormatRangeText(module, 5, 240, 1, 0, small, 10));
    EXPECT_EQ(small[0], 0);
}

TEST_F(TextRulesTest, TruncationKeepsWholeCharacters) {
    kelv::testhooks::SetAnsiCodePage(932);
    std::u16string text = u"AB\uFF21C";  // 1 + 1 + 2 + 1 bytes
    BOOL cut = FALSE;
    // A and B use 2 bytes, and the fullwidth A would bring the total to 4, past the limit of 3.
    // The text ends there; C is not moved up, although its single byte would fit.
    ASSERT_TRUE(TruncateToAnsiBytes(3, text.data(), &cut));
    EXPECT_TRUE(cut);
    // Truncation works in the string's own buffer and leaves size() unchanged, so the result is
    // read through c_str() up to the new closing zero.
    EXPECT_EQ(std::u16string(text.c_str()), u"AB");  // never half a character
    std::u16string fits = u"AB\uFF21";
    // Exactly 4 bytes against a limit of 4 is no cut. The flag is still TRUE from the call before,
    // so the check below also shows that it is reset.
    ASSERT_TRUE(TruncateToAnsiBytes(4, fits.data(), &cut));
    EXPECT_FALSE(cut);
    EXPECT_EQ(std::u16string(fits.c_str()), u"AB\uFF21");
    std::u16string foreign = u"\u00E9";  // no form in 932
    // A character with no form in the code page makes the call fail instead of being replaced by a
    // substitute, and the byte length reports 0 for the same text.
    EXPECT_FALSE(TruncateToAnsiBytes(4, foreign.data(), &cut));
    EXPECT_EQ(GetAnsiByteLength(foreign.c_str()), 0);
}

}  // namespace
}  // namespace kelv::ui
