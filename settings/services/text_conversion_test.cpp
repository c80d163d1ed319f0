// Text conversion: sizes measured over the whole text (double-byte pages, UTF-8,
// surrogate pairs), truncation to whole characters and the copies.
#include "settings/services/text_conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/testhooks.h"
#include "testing/root_fixture.h"

namespace kelv::settings {
namespace {

// The tests count on an ANSI code page of 1252 at the start, which none of them sets.
class TextConversionTest : public kelv::testing::RootTest {};

TEST_F(TextConversionTest, ResolvesUnknownPagesToAnsi) {
    EXPECT_EQ(ResolveCodePage(0), 1252u);
    EXPECT_EQ(ResolveCodePage(12345), 1252u);
    EXPECT_EQ(ResolveCodePage(932), 932u);
    // Page 0 is looked up at each call, so a change of the ANSI page takes effect at once.
    kelv::testhooks::SetAnsiCodePage(932);
    EXPECT_EQ(ResolveCodePage(0), 932u);
}

// Each case is measured, converted into a buffer, copied, and then converted back, so both
// directions must agree on the same bytes.
TEST_F(TextConversionTest, WideToNarrowSizesTheWholeText) {
    struct Case {
        UINT code_page;
        std::u16string text;
        std::string bytes;
    };
    // The 932 literal is split before "b" because a \x escape takes every hexadecimal digit that
    // follows it.
    const Case cases[] = {
        {1252, u"abc", "abc"},
        {932, u"a\u3042b",
         "a\x82\xa0"
         "b"},                                             // hiragana A is two bytes
        {65001, u"\u00e9\u20ac", "\xc3\xa9\xe2\x82\xac"},  // 2 + 3 bytes from 2 units
        {65001, u"x\U0001F600", "x\xf0\x9f\x98\x80"},      // a surrogate pair is 4 bytes
        {1252, u"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code_page);
        // Measuring counts the terminator, while the conversion below does not: the 932 text needs
        // 5 bytes and reports 4 written.
        EXPECT_EQ(WideToNarrowBuffer(c.code_page, c.text.c_str(), nullptr, 0),
                  static_cast<int>(c.bytes.size()) + 1);
        char buffer[32];
        // The filler makes a missing terminator visible when the buffer is read back as a string.
        std::memset(buffer, 'Z', sizeof buffer);
        EXPECT_EQ(WideToNarrowBuffer(c.code_page, c.text.c_str(), buffer, sizeof buffer),
                  static_cast<int>(c.bytes.size()));
        EXPECT_EQ(std::string(buffer), c.bytes);
        char* copy = WideToNarrowCopy(c.code_page, c.text.c_str());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(std::string(copy), c.bytes);
        GlobalFree(copy);

        int count = -1;
        WCHAR* wide = NarrowToWideCopy(c.code_page, c.bytes.c_str(), &count);
        ASSERT_NE(wide, nullptr);
        EXPECT_EQ(std::u16string(wide), c.text);
        // The count is in UTF-16 units without the terminator, so "x" and one surrogate pair give
        // 3.
        EXPECT_EQ(count, static_cast<int>(c.text.size()));
        GlobalFree(wide);
    }
    char buffer[4];
    // Only size 0 asks for a measurement; a negative size, or a null buffer with a real size,
    // answers 0.
    EXPECT_EQ(WideToNarrowBuffer(1252, u"abc", buffer, -1), 0);
    EXPECT_EQ(WideToNarrowBuffer(1252, u"abc", nullptr, 4), 0);
}

TEST_F(TextConversionTest, SmallBuffersGetWholeCharactersOnly) {
    struct Case {
        UINT code_page;
        std::u16string text;
        int size;
        std::string expected;
    };
    // The size includes the terminator. In 932 the three characters take 1 + 2 + 2 bytes: size 4
    // leaves room for 3, so two characters fit, and size 3 leaves room for 2, so only "a" does.
    const Case cases[] = {
        {1252, u"abcdef", 4, "abc"},
        {932, u"a\u3042\u3044", 4, "a\x82\xa0"},  // the second double-byte character does not fit
        {932, u"a\u3042\u3044", 3, "a"},
        {65001, u"x\U0001F600", 4, "x"},  // never half a surrogate pair
        {1252, u"abc", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.code_page << " size " << c.size);
        char buffer[16];
        std::memset(buffer, 'Z', sizeof buffer);
        EXPECT_EQ(WideToNarrowBuffer(c.code_page, c.text.c_str(), buffer, c.size),
                  static_cast<int>(c.expected.size()));
        EXPECT_EQ(std::string(buffer), c.expected);
        EXPECT_EQ(buffer[c.size], 'Z');  // nothing past the given size
    }
    WCHAR wide[3];
    wide[2] = u'Z';
    // The text needs 3 units and a terminator, one more than the buffer has. Two units would fit,
    // but the second is a high surrogate and is dropped as well, leaving 1.
    EXPECT_EQ(NarrowToWideBuffer(65001, wide, "x\xf0\x9f\x98\x80", 3), 1);
    EXPECT_EQ(std::u16string(wide), u"x");
}

TEST_F(TextConversionTest, NarrowToWideCountsCharacters) {
    WCHAR buffer[16];
    // A lead byte just before the terminator ends the text.
    EXPECT_EQ(NarrowToWideBuffer(932, buffer, "ab\x82", 16), 2);
    EXPECT_EQ(std::u16string(buffer), u"ab");
    EXPECT_EQ(NarrowToWideBuffer(932, buffer, "\x82\xa0z", 16), 2);
    EXPECT_EQ(std::u16string(buffer), u"\u3042z");
    // Size 0 only counts, so a null buffer is allowed: six bytes make two characters.
    EXPECT_EQ(NarrowToWideBuffer(65001, nullptr, "\xe2\x82\xac\xe2\x82\xac", 0), 2);
    // A null text answers 0 before the buffer is touched, so the buffer keeps its earlier text.
    EXPECT_EQ(NarrowToWideBuffer(65001, buffer, nullptr, 16), 0);
}

}  // namespace
}  // namespace kelv::settings
