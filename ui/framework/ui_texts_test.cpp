// Texts of the user interface: resource messages, bounded appends, parenthesised parts,
// help paths, measure decimals and edge values.
#include <gtest/gtest.h>

#include <string>

#include "framework/ui_utilities.h"
#include "framework_test_support.h"

namespace kelv::ui {
namespace {

class UiTextsTest : public testing::ResourceStringsTest {
  protected:
    void SetUp() override {
        ResourceStringsTest::SetUp();
        InstallStrings({{10, u"%1s has %2d"}, {11, u"Caption"}, {12, u"Body"}, {13, u"%1d"}, {14, u"<%1s>"}});
    }
};

TEST_F(UiTextsTest, FormattedTextsMustFitTheirCapacity) {
    WCHAR* text = nullptr;
    ASSERT_TRUE(FormatResourceString(nullptr, &text, 0, 10, u"Tray", 4));
    EXPECT_EQ(std::u16string(text), u"Tray has 4");
    GlobalFree(text);
    // Capacity 10: an expansion of 9 characters fails, one of 8 succeeds.
    EXPECT_FALSE(FormatResourceString(nullptr, &text, 10, 14, u"1234567"));
    EXPECT_EQ(text, nullptr);
    ASSERT_TRUE(FormatResourceString(nullptr, &text, 10, 14, u"123456"));
    EXPECT_EQ(std::u16string(text), u"<123456>");
    GlobalFree(text);
    EXPECT_FALSE(FormatResourceString(nullptr, &text, 0, 99, 1));  // no such string
    ASSERT_TRUE(FormatResourceString(nullptr, &text, 0, 13, INT32_MIN));
    GlobalFree(text);
}

TEST_F(UiTextsTest, MessageBoxesTakeTheirTextsFromTheModule) {
    kelv::testhooks::ScriptMessageBoxAnswers({IDOK});
    EXPECT_EQ(ShowMessageBox(nullptr, 11, nullptr, MB_OK, 12, nullptr), IDOK);
    EXPECT_EQ(ShowMessageBox(nullptr, 99, nullptr, MB_OK, 12, nullptr), -1);  // no caption string
    EXPECT_EQ(ShowMessageBox(nullptr, -3, u"Given", MB_OK, -3, nullptr), -1);  // no text
    const auto boxes = kelv::testhooks::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"Caption");
    EXPECT_EQ(boxes[0].text, u"Body");
    kelv::testhooks::ScriptMessageBoxAnswers({});
}

TEST(UiTexts, BoundedCopies) {
    WCHAR buffer[8] = u"abc";
    AppendTextBounded(buffer, u"defghij", 8);
    EXPECT_EQ(std::u16string(buffer), u"abcdefg");
    AppendTextBounded(buffer, u"x", 8);  // full: nothing added
    EXPECT_EQ(std::u16string(buffer), u"abcdefg");
    WCHAR unterminated[4] = {u'a', u'b', u'c', u'd'};
    AppendTextBounded(unterminated, u"x", 4);
    EXPECT_EQ(unterminated[3], u'd');

    const struct {
        const char16_t* text;
        size_t capacity;
        BOOL ok;
        const char16_t* out;
    } rows[] = {
        {u"A4 (210 x 297)", 16, TRUE, u"210 x 297"},
        {u"a(b)c)", 16, TRUE, u"b)c"},
        {u"x()", 16, TRUE, u""},
        {u"(", 16, FALSE, nullptr},
        {u"ab", 16, FALSE, nullptr},
        {u")(", 16, FALSE, nullptr},
        {u"A4 (210 x 297)", 9, FALSE, nullptr},  // does not fit its buffer
        {u"A4 (210 x 297)", 10, TRUE, u"210 x 297"},
    };
    for (const auto& r : rows) {
        WCHAR out[16] = {};
        size_t length = 0;
        EXPECT_EQ(ExtractParenthesized(out, r.capacity, &length, r.text, u'(', u')'), r.ok)
            << kelv::testing::U8(r.text);
        if (r.ok) {
            EXPECT_EQ(std::u16string(out), r.out);
        }
    }
    EXPECT_EQ(std::u16string(GetFileNamePart(u"C:\\drv\\kv.chm")), u"kv.chm");
    EXPECT_EQ(std::u16string(GetFileNamePart(u"kv.chm")), u"kv.chm");

    WCHAR help[kHelpPathChars] = u"old";
    EXPECT_FALSE(CopyHelpPath(help, std::u16string(260, u'h').c_str()));
    EXPECT_EQ(std::u16string(help), u"old");
    ASSERT_TRUE(CopyHelpPath(help, std::u16string(259, u'h').c_str()));
    EXPECT_EQ(std::u16string(help).size(), 259u);
}

TEST(UiTexts, MeasureDecimalsAndEdges) {
    const struct {
        settings::DDMID item;
        int unit;
        BOOL known;
        int decimals;
    } rows[] = {{460, 1, TRUE, 2}, {460, 0, TRUE, 1}, {1827, 1, TRUE, 2}, {268, 1, TRUE, 1},
                {268, 0, TRUE, 0}, {324, 0, TRUE, 0}, {8, 1, FALSE, 0}};
    for (const auto& r : rows) {
        int decimals = -1;
        EXPECT_EQ(GetMeasureDecimals(r.item, r.unit, &decimals), r.known) << r.item;
        if (r.known) {
            EXPECT_EQ(decimals, r.decimals) << r.item;
        }
    }
    EdgeValues edges{{1, 2, 3, 4}};
    ASSERT_TRUE(SetEdgeValues(&edges, 2, 0, 0, 30, 0));
    EXPECT_EQ(edges.edge[2], 30);
    EXPECT_EQ(edges.edge[0], 1);
    ASSERT_TRUE(SetEdgeValues(&edges, 4, 5, 6, 7, 8));
    LONG a = 0, b = 0, c = 0, d = 0;
    ASSERT_TRUE(GetEdgeValues(&edges, 4, &a, &b, &c, &d));
    EXPECT_EQ((std::vector<LONG>{a, b, c, d}), (std::vector<LONG>{5, 6, 7, 8}));
    EXPECT_EQ(InchToMetricUnits(100), 254);
}

}  // namespace
}  // namespace kelv::ui
