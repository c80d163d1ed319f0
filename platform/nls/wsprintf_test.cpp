// wsprintfW/wsprintfA: a table of formats, arguments and expected text, the text
// widths of %s and %c in both forms, and the 1024-character cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <string>

#include "platform/testhooks.h"
#include "testing/root_fixture.h"
#include "win/nls.h"

namespace {

using kelv::testing::RootTest;
using kelv::testing::U8;

// Checks formatting by comparing whole results with the expected text. W and A wrap the va_list
// calls and return a string, so a table row can hold the result beside the text wanted; the tests
// of the limit and of null pointers call wsprintfW and wsprintfA directly, because they look at
// the buffer itself. Those buffers are filled with '#' where a write past the end has to show.
class WsprintfTest : public RootTest {};

// The 16 spare elements give the limit test an element just behind the allowed area to look at.
constexpr size_t kBufferSize = WSPRINTF_LIMIT + 16;

// The formatted text; the result must be its length.
std::u16string W(const char16_t* format, ...) {
    WCHAR buffer[kBufferSize];
    va_list args;
    va_start(args, format);
    int written = wvsprintfW(buffer, format, args);
    va_end(args);
    // A wrong count comes back as text that matches no row, so the comparison in the calling test
    // fails and prints the reason.
    if (written != lstrlenW(buffer)) return u"<length mismatch>";
    return buffer;
}

// The narrow counterpart of W, with the same check of the count.
std::string A(const char* format, ...) {
    char buffer[kBufferSize];
    va_list args;
    va_start(args, format);
    int written = wvsprintfA(buffer, format, args);
    va_end(args);
    if (written != lstrlenA(buffer)) return "<length mismatch>";
    return buffer;
}

struct WideRow {
    const char16_t* format;
    std::u16string got;
    std::u16string want;
};
// Takes the wanted text first, although the struct keeps it last, so that the rows read as result,
// format, arguments. __VA_OPT__ drops the comma for a format without arguments, such as "100%%".
#define WROW(want, format, ...)                            \
    WideRow {                                              \
        format, W(format __VA_OPT__(, ) __VA_ARGS__), want \
    }

TEST_F(WsprintfTest, WideFormats) {
    const WideRow rows[] = {
        WROW(u"42", u"%d", 42),
        WROW(u"-42", u"%i", -42),
        WROW(u"   42|", u"%5d|", 42),
        WROW(u"42   |", u"%-5d|", 42),
        WROW(u"-0042", u"%05d", -42),
        WROW(u"42   |", u"%-05d|", 42),  // left alignment pads with spaces
        WROW(u"0007|  0007", u"%.4d|%6.4d", 7, 7),
        WROW(u"4294967295", u"%u", -1),
        WROW(u"ff FF 0xff 0XFF 0", u"%x %X %#x %#X %#x", 255, 255, 255, 255, 0),
        WROW(u"1a", u"%0x", 26),
        WROW(u"0000BEEF", u"%08lX", LONG(0xBEEF)),
        WROW(u"-5 4294967291 fffffffb", u"%ld %lu %lx", LONG(-5), LONG(-5), LONG(-5)),
        WROW(u"-1 1 ffff", u"%hd %hu %hx", 65535, 65537, -1),
        WROW(u"-9000000000 18446744073709551615 123456789AB", u"%I64d %I64u %I64X", int64_t{-9000000000},
             UINT64_MAX, uint64_t{0x123456789AB}),
        WROW(u"-2147483648", u"%d", INT32_MIN),
        WROW(u"09:05", u"%02d:%02d", 9, 5),
        WROW(u"wide narrow wide narrow", u"%s %hs %ls %S", u"wide", "narrow", u"wide", "narrow"),
        WROW(u"(null) (null)", u"%s %hs", static_cast<const char16_t*>(nullptr),
             static_cast<const char*>(nullptr)),
        WROW(u"abc|  abc|abc  |", u"%.3s|%5.3s|%-5s|", u"abcdef", u"abcdef", u"abc"),
        WROW(u"ZqéN", u"%c%hc%lc%C", u'Z', 'q', u'é', 'N'),
        WROW(u"  Z|", u"%3c|", u'Z'),
        WROW(u"100%", u"100%%"),
        WROW(u"a,5", u"%s,%d", u"a", 5),
        WROW(u"+d y", u"%+d %y"),  // wsprintf knows no '+' flag and no 'y': both print as they are
        WROW(u"5 ", u"%d %", 5),   // a lone '%' at the end prints nothing
    };
    // The calls were already made while the table was built; this loop just compares.
    for (const WideRow& row : rows) EXPECT_EQ(U8(row.got), U8(row.want)) << U8(row.format);
}

// In the narrow form %s and %c take char text and the capitals take UTF-16, the reverse of the
// table above. The bytes E9 and 80 are é and € in Windows code page 1252.
TEST_F(WsprintfTest, NarrowFormats) {
    struct Row {
        const char* format;
        std::string got;
        std::string want;
    } rows[] = {
        {"%s %ls %S %hs", A("%s %ls %S %hs", "narrow", u"wide", u"wide", "narrow"),
         "narrow wide wide narrow"},
        {"%c%lc%C", A("%c%lc%C", 'c', u'é', u'€'), "c\xE9\x80"},
        {"%d %x %lu", A("%d %x %lu", -1, 255, 7u), "-1 ff 7"},
        {"%ls null", A("%ls", static_cast<const char16_t*>(nullptr)), "(null)"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.got, row.want) << row.format;
}

TEST_F(WsprintfTest, OtherWidthTextGoesThroughTheAnsiPage) {
    // Code page 932 stores these characters in two bytes, so the conversion changes the length:
    // four bytes become two UTF-16 units, and a single 日 becomes two bytes.
    kelv::testhooks::SetAnsiCodePage(932);
    EXPECT_EQ(W(u"%hs", "\x93\xFA\x96\x7B"), u"日本");
    EXPECT_EQ(W(u"%hc", 'A'), u"A");
    EXPECT_EQ(A("%ls", u"日本"), "\x93\xFA\x96\x7B");
    EXPECT_EQ(A("[%lc]", u'日'), "[\x93\xFA]");
}

TEST_F(WsprintfTest, PointerIsFullWidthHexadecimal) {
    // With 8-byte pointers this is 16 - 4 = 12 zeros ahead of the four digits.
    std::u16string expected(2 * sizeof(void*) - 4, u'0');
    expected += u"BEEF";
    EXPECT_EQ(W(u"%p", reinterpret_cast<void*>(0xBEEF)), expected);
}

TEST_F(WsprintfTest, OutputStopsAt1024CharactersWithTheTerminator) {
    const std::u16string long_wide(2000, u'x');
    const std::string long_narrow(2000, 'x');
    const std::u16string long_format(1500, u'y');
    WCHAR wide[kBufferSize];
    char narrow[kBufferSize];
    std::fill(std::begin(wide), std::end(wide), u'#');
    // The result counts the characters kept, 1023 of the 2000, and the NUL takes the last place.
    // The '#' after it must survive.
    EXPECT_EQ(wsprintfW(wide, u"%s", long_wide.c_str()), WSPRINTF_LIMIT - 1);
    EXPECT_EQ(wide[WSPRINTF_LIMIT - 1], 0);
    EXPECT_EQ(wide[WSPRINTF_LIMIT], u'#');

    std::fill(std::begin(wide), std::end(wide), u'#');
    // The same cut for plain characters of the format, which go to the output one at a time and
    // not through a string field.
    EXPECT_EQ(wsprintfW(wide, long_format.c_str()), WSPRINTF_LIMIT - 1);
    EXPECT_EQ(wide[WSPRINTF_LIMIT - 1], 0);
    EXPECT_EQ(wide[WSPRINTF_LIMIT], u'#');

    // A number that crosses the limit is cut like text.
    std::u16string head(1020, u'z');
    // 1020 characters and five digits make 1025, so three digits fit in the 1023. This is an
    // ASSERT because substr(1020) below throws if the text is shorter than that.
    ASSERT_EQ(wsprintfW(wide, u"%s%d", head.c_str(), 12345), WSPRINTF_LIMIT - 1);
    EXPECT_EQ(std::u16string(wide).substr(1020), u"123");

    std::fill(std::begin(narrow), std::end(narrow), '#');
    EXPECT_EQ(wsprintfA(narrow, "%s", long_narrow.c_str()), WSPRINTF_LIMIT - 1);
    EXPECT_EQ(narrow[WSPRINTF_LIMIT - 1], 0);
    EXPECT_EQ(narrow[WSPRINTF_LIMIT], '#');
}

TEST_F(WsprintfTest, NullBufferOrFormat) {
    EXPECT_EQ(wsprintfW(nullptr, u"%d", 5), 0);
    EXPECT_EQ(wsprintfA(nullptr, "%d", 5), 0);
    WCHAR wide[4] = {u'#'};
    // A null format still leaves a valid empty string, whereas a null buffer just gives 0.
    EXPECT_EQ(wsprintfW(wide, nullptr), 0);
    EXPECT_EQ(wide[0], 0);
}

}  // namespace
