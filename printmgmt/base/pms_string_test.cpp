// The library string: capacity steps, in-place changes, erase and the
// multibyte-aware character search.
#include "printmgmt/base/pms_string.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testhooks.h"
#include "printmgmt/base/pm_memory.h"

namespace kelv::pm {
namespace {

// Storage behaviour is judged from outside: get_capacity shows which buffer step was chosen, and
// comparing c_str pointers shows whether a text moved or whether two empty strings share one text.
// Most cases are tables of input and expected result, run on a new string for each row. Two cases
// change state beyond the string, the ANSI code page and the allocation failure switch, and put a
// working setting back before they end.
TEST(PmsString, AssignChoosesTheCapacityStep) {
    struct Row {
        uint64_t length;
        uint64_t capacity;
    };
    // The terminating NUL needs a byte, so 63 characters fill the 64 step and 64 characters go up
    // to 128. From 1024 characters on the size is exact: 1024 + 1 = 1025.
    for (Row row : {Row{1, 64}, Row{63, 64}, Row{64, 128}, Row{127, 128}, Row{255, 256}, Row{511, 512},
                    Row{1023, 1024}, Row{1024, 1025}, Row{1500, 1501}}) {
        std::string text(row.length, 'x');
        CPmsString s;
        s.assign(text.data(), text.size());
        EXPECT_EQ(s.get_capacity(), row.capacity) << row.length;
        EXPECT_EQ(s.get_length(), row.length);
        EXPECT_EQ(std::string(s.c_str()), text);
    }
}

TEST(PmsString, EmptyStringsShareOneTextAndOwnNothing) {
    CPmsString a, b("");
    EXPECT_EQ(a.c_str(), b.c_str());
    EXPECT_EQ(a.get_capacity(), 0u);
    EXPECT_STREQ(a.c_str(), "");
    CPmsString c("abc");
    // Assigning no bytes gives the buffer back and returns to the shared empty text.
    c.assign("", 0);
    EXPECT_EQ(c.c_str(), a.c_str());
    EXPECT_EQ(c.get_capacity(), 0u);
}

TEST(PmsString, AppendStaysInPlaceUntilTheBufferIsFull) {
    CPmsString s;
    s.assign(std::string(60, 'a').c_str());
    const char* before = s.c_str();
    s.append("bcd", 3);  // 63 < 64
    EXPECT_EQ(s.c_str(), before);
    EXPECT_EQ(s.get_capacity(), 64u);
    s.append('e');  // 64: moves
    EXPECT_EQ(s.get_capacity(), 128u);
    EXPECT_EQ(std::string(s.c_str()), std::string(60, 'a') + "bcde");
}

TEST(PmsString, SelfAssignmentAndOwnBytesAreSafe) {
    CPmsString s("hello world");
    s.assign(s);
    s.assign(s.c_str());
    EXPECT_STREQ(s.c_str(), "hello world");
    s.assign(s.c_str() + 6, 5);  // a tail of its own text
    EXPECT_STREQ(s.c_str(), "world");
    std::string big(100, 'z');
    s.assign(big.c_str());
    // 200 bytes and a NUL do not fit the 128 step, so the source sits in the buffer being replaced
    // and must stay readable until it is copied.
    s.append(s.c_str(), s.get_length());  // doubles from its own bytes into a new buffer
    EXPECT_EQ(std::string(s.c_str()), std::string(200, 'z'));
    s.assign(s.c_str() + 150, 50);
    EXPECT_EQ(std::string(s.c_str()), std::string(50, 'z'));
}

TEST(PmsString, Erase) {
    struct Row {
        const char* text;
        uint64_t pos, count;
        const char* expected;
    };
    // A count past the end is cut to what is left: from position 5 of 8, a count of 100 removes 3.
    // A position equal to the length removes nothing.
    const Row rows[] = {
        {"abcdefgh", 2, 3, "abfgh"},    {"abcdefgh", 5, CPmsString::npos, "abcde"},
        {"abcdefgh", 5, 100, "abcde"},  {"abcdefgh", 0, CPmsString::npos, ""},
        {"abcdefgh", 8, 1, "abcdefgh"}, {"", 0, 1, ""},
        {"abcdefgh", 0, 8, ""},         {"abcdefgh", 0, 1, "bcdefgh"},
    };
    for (const Row& row : rows) {
        CPmsString s(row.text);
        s.erase(row.pos, row.count);
        EXPECT_STREQ(s.c_str(), row.expected) << row.text << " " << row.pos;
        EXPECT_EQ(s.get_length(), std::string(row.expected).size());
    }
    CPmsString big(std::string(200, 'q').c_str());
    big.erase(5);
    EXPECT_EQ(big.get_length(), 5u);
    EXPECT_EQ(big.get_capacity(), 256u);  // the buffer stays
    big.assign(std::string(200, 'q').c_str());
    big.erase(0);
    EXPECT_EQ(big.get_capacity(), 0u);  // freed
}

TEST(PmsString, FindChar) {
    CPmsString s("1.3.6");
    EXPECT_EQ(s.find_char('.', 0), 1u);
    EXPECT_EQ(s.find_char('.', 2), 3u);
    EXPECT_EQ(s.find_char('.', 4), CPmsString::npos);
    EXPECT_EQ(s.find_char('.', 5), CPmsString::npos);
    // The terminator is not part of the text, so searching for NUL finds nothing.
    EXPECT_EQ(s.find_char('\0', 0), CPmsString::npos);
    EXPECT_EQ(CPmsString().find_char('a', 0), CPmsString::npos);
}

TEST(PmsString, FindCharSkipsTrailBytesOfDoubleByteCharacters) {
    testhooks::SetAnsiCodePage(932);
    // 0x83 0x5C is one character whose trail byte is a backslash; the real one follows.
    const char text[] = "\x83\x5c\\";
    CPmsString s(text);
    EXPECT_EQ(s.find_char('\\', 0), 2u);
    // The same object now answers differently, so the code page is consulted at search time: in
    // 1252 each byte is a character and position 1 matches.
    testhooks::SetAnsiCodePage(1252);
    EXPECT_EQ(s.find_char('\\', 0), 1u);
}

TEST(PmsString, CompareAsUnsignedBytes) {
    struct Row {
        const char* a;
        const char* b;
        int expected;
    };
    const Row rows[] = {{"abc", "abc", 0}, {"abc", "abd", -1}, {"abd", "abc", 1},
                        {"ab", "abc", -1}, {"", "a", -1},      {"\xe9", "z", 1}};
    // 0xE9 counts as 233 and sorts after z (122); as a signed char it would be negative and sort
    // first.
    for (const Row& row : rows) {
        CPmsString a(row.a), b(row.b);
        EXPECT_EQ(a.compare(b), row.expected) << row.a << " vs " << row.b;
        EXPECT_EQ(a.equals(b), row.expected == 0);
    }
}

TEST(PmsString, FailedAllocationLeavesTheSharedEmptyText) {
    CPmsString empty;
    CPmsString s("short");
    FailAllocationsAfter(0);
    s.append(std::string(100, 'x').c_str());  // needs a new buffer
    ClearAllocationFailure();
    // The earlier text is lost along with the append; the string does not fall back to "short".
    EXPECT_TRUE(s.is_empty());
    EXPECT_EQ(s.c_str(), empty.c_str());
    FailAllocationsAfter(0);
    s.assign("new text");
    ClearAllocationFailure();
    EXPECT_TRUE(s.is_empty());
    EXPECT_EQ(s.get_capacity(), 0u);
}

}  // namespace
}  // namespace kelv::pm
