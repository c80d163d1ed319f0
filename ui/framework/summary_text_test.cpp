// Choice texts shortened for the summary line.
#include <gtest/gtest.h>

#include <string>

#include "framework/summary_text.h"
#include "framework_test_support.h"

namespace kelv::ui {
namespace {

using StripValueDetailTest = testing::ResourceStringsTest;

TEST_F(StripValueDetailTest, ChoiceTextsLoseTheirDetail) {
    struct Case {
        const char16_t* separator;  // string 2009
        const char16_t* text;
        int mode;
        const char16_t* result;
    };
    const Case cases[] = {
        {u"-", u"A4 (210 x 297 mm)", 0, u"A4 "},
        {u"-", u"A (1) B (2)", 0, u"A (1) B "},
        {u"-", u"Plain", 0, u"Plain"},
        {u" ", u"A4 (210 x 297 mm)", 1, u"A4"},
        {u"-", u"A4-(210 x 297 mm)", 1, u"A4"},
        {u"-", u"A4 (210 x 297 mm)", 1, u"A4 "},  // the last character is no separator
        {u" ", u"(210 x 297 mm)", 1, u""},        // nothing left: no separator looked at
        {u" ", u"Plain ", 1, u"Plain "},          // not shortened: the blank stays
        {u"--", u"A4-(x)", 1, u"A4-"},            // the separator is a single character
        {u"-", u"Letter (8.5 x 11 in) wide", 2, u"Letter  wide"},
        {u"-", u"a (b) c (d) e", 2, u"a (b) c  e"},
        {u"-", u"a) b (c", 2, u"a) b (c"},  // no ")" after the last "("
        {u"-", u"a (b", 2, u"a (b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        InstallStrings({{2009, c.separator}});
        std::u16string text = c.text;
        ASSERT_TRUE(StripValueDetail(text.data(), c.mode));
        EXPECT_EQ(std::u16string(text.c_str()), c.result);
    }
    WCHAR text[] = u"A (b)";
    EXPECT_FALSE(StripValueDetail(text, 3));
    EXPECT_FALSE(StripValueDetail(nullptr, 0));
    EXPECT_EQ(std::u16string(text), u"A (b)");
}

}  // namespace
}  // namespace kelv::ui
