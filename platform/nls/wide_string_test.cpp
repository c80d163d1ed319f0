// The UTF-16 string helpers: bounded copies, number parsing and the comparisons.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "testing/root_fixture.h"
#include "win/nls.h"

namespace {

using kelv::testing::RootTest;
using kelv::testing::U8;

// Pins down the Win32 and C runtime calls for UTF-16 text: what the copies leave in the buffer,
// how number text is parsed and how the comparisons order letters. The larger cases are tables
// whose rows give an input and the exact result; a loop feeds them to the calls and adds the input
// to the failure text. Null arguments are checked after the tables, since they have no text to
// print.
class WideStringTest : public RootTest {};

TEST_F(WideStringTest, LstrcpynWEdgeSizes) {
    struct Row {
        int size;
        bool returns_target;
        std::u16string written;  // what the buffer holds afterwards, up to the first '#'
    } rows[] = {
        {0, true, u""},  // nothing written at all
        {1, true, std::u16string(1, u'\0')},
        {3, true, std::u16string(u"ab\0", 3)},
        {4, true, std::u16string(u"abc\0", 4)},
        {10, true, std::u16string(u"abc\0", 4)},
        {-1, false, u""},  // a negative size is refused, not taken as unbounded
    };
    for (const Row& row : rows) {
        WCHAR buffer[12];
        // The '#' fill shows how far the call wrote. Size 3 leaves 'a', 'b', NUL and then '#', so
        // the held text is three units long with its NUL; sizes 0 and -1 leave '#' in front and
        // the held text is empty.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        LPWSTR result = lstrcpynW(buffer, u"abc", row.size);
        EXPECT_EQ(result, row.returns_target ? buffer : nullptr) << row.size;
        std::u16string held(buffer, 12);
        EXPECT_EQ(U8(held.substr(0, held.find(u'#'))), U8(row.written)) << row.size;
    }
    WCHAR buffer[4];
    EXPECT_EQ(lstrcpynW(buffer, nullptr, 4), nullptr);
    EXPECT_EQ(lstrcpynW(nullptr, u"abc", 4), nullptr);
}

TEST_F(WideStringTest, CopyConcatenateAndLength) {
    WCHAR buffer[16];
    EXPECT_EQ(lstrcpyW(buffer, u"kelv"), buffer);
    EXPECT_EQ(lstrcatW(buffer, u" ui"), buffer);
    EXPECT_EQ(std::u16string(buffer), u"kelv ui");
    EXPECT_EQ(lstrlenW(buffer), 7);
    EXPECT_EQ(lstrlenW(nullptr), 0);
    EXPECT_EQ(lstrlenA("abc"), 3);
    EXPECT_EQ(lstrlenA(nullptr), 0);
    // A null on either side makes the copy and the concatenation return null instead of the
    // target, while the length calls above answer 0.
    EXPECT_EQ(lstrcpyW(nullptr, u"x"), nullptr);
    EXPECT_EQ(lstrcpyW(buffer, nullptr), nullptr);
    EXPECT_EQ(lstrcatW(buffer, nullptr), nullptr);
}

TEST_F(WideStringTest, WtoiParsesAsTheCRuntime) {
    struct Row {
        const char16_t* text;
        int value;
    } rows[] = {
        {u"42", 42},
        {u"  -17x", -17},
        {u"+8", 8},
        {u"\t\n\v\f\r 5", 5},
        {u"12 34", 12},
        {u"", 0},
        {u"abc", 0},
        {u"- 5", 0},
        {u"0x1A", 0},
        {u"007", 7},
        {u"2147483647", INT_MAX},
        {u"2147483648", INT_MAX},
        {u"-2147483648", INT_MIN},
        {u"-2147483649", INT_MIN},
        {u"99999999999999999999999", INT_MAX},
        {u"-99999999999999999999999", INT_MIN},
        {u"\uFF11", 0},  // a full-width digit is not a digit here
    };
    // Both calls must agree, as long has 32 bits here. Parsing stops at the first unit that is not
    // a digit: "12 34" gives 12, "0x1A" gives 0, and "- 5" gives 0 because a space follows the
    // sign. Values out of range stick at the nearest limit.
    for (const Row& row : rows) {
        EXPECT_EQ(_wtoi(row.text), row.value) << U8(row.text);
        EXPECT_EQ(_wtol(row.text), row.value) << U8(row.text);
    }
    EXPECT_EQ(_wtoi(nullptr), 0);
}

// Reduces a result to -1, 0 or 1, so that a row need not fix the size of the difference _wcsicmp
// returns: 32 becomes 1 - 0 = 1.
int SignOf(int value) {
    return (value > 0) - (value < 0);
}

TEST_F(WideStringTest, Comparisons) {
    // lstrcmpW uses case just to break ties: "abc" sorts before "ABC", yet "B" sorts after "a".
    // _wcsicmp compares code units outside ASCII, so É (00C9) is below é (00E9) but Ÿ (0178) is
    // above ÿ (00FF).
    struct Row {
        const char16_t* a;
        const char16_t* b;
        int ignoring_case;  // lstrcmpiW
        int with_case;      // lstrcmpW
        int crt;            // _wcsicmp: ASCII only
    } rows[] = {
        {u"abc", u"ABC", 0, -1, 0},       {u"abc", u"abc", 0, 0, 0},
        {u"a", u"b", -1, -1, -1},         {u"B", u"a", 1, 1, 1},
        {u"A", u"b", -1, -1, -1},         {u"abc", u"ab", 1, 1, 1},
        {u"Émile", u"émile", 0, 1, -1},   {u"ÄRGER", u"ärger", 0, 1, -1},
        {u"Łódź", u"łÓDŹ", 0, 1, -1},     {u"ΑΒΓ", u"αβγ", 0, 1, -1},
        {u"ПРИВЕТ", u"привет", 0, 1, -1}, {u"ＡＢＣ", u"ａｂｃ", 0, 1, -1},
        {u"straße", u"STRASSE", 1, 1, 1}, {u"Ÿ", u"ÿ", 0, 1, 1},
    };
    for (const Row& row : rows) {
        std::string trace = U8(row.a) + " vs " + U8(row.b);
        EXPECT_EQ(lstrcmpiW(row.a, row.b), row.ignoring_case) << trace;
        // Swapping the arguments must flip the sign.
        EXPECT_EQ(lstrcmpiW(row.b, row.a), -row.ignoring_case) << trace;
        EXPECT_EQ(lstrcmpW(row.a, row.b), row.with_case) << trace;
        EXPECT_EQ(SignOf(_wcsicmp(row.a, row.b)), row.crt) << trace;
    }
    EXPECT_EQ(lstrcmpiW(nullptr, nullptr), 0);
    // A null sorts before text for the lstrcmp calls; _wcsicmp reports it with INT_MAX.
    EXPECT_EQ(lstrcmpiW(nullptr, u"a"), -1);
    EXPECT_EQ(lstrcmpW(u"a", nullptr), 1);
    EXPECT_EQ(_wcsicmp(nullptr, u"a"), INT_MAX);
}

TEST_F(WideStringTest, WcsnicmpStopsAfterCount) {
    EXPECT_EQ(_wcsnicmp(u"ABCx", u"abcy", 3), 0);
    // The fourth unit now counts, and x is below y.
    EXPECT_LT(_wcsnicmp(u"ABCx", u"abcy", 4), 0);
    EXPECT_EQ(_wcsnicmp(u"ab", u"AB", 10), 0);  // ends at the terminator
    EXPECT_GT(_wcsnicmp(u"abc", u"AB", 10), 0);
    EXPECT_EQ(_wcsnicmp(nullptr, nullptr, 0), 0);
}

}  // namespace
