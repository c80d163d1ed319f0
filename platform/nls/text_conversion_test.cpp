// MultiByteToWideChar and WideCharToMultiByte: round trips per page, broken input,
// unmappable characters, size queries, short buffers and argument checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/testhooks.h"
#include "testing/root_fixture.h"
#include "win/kernel.h"
#include "win/nls.h"

namespace {

using kelv::testing::RootTest;
using kelv::testing::U8;

// Exercises both conversion functions through tables of rows, each run in a loop that names the
// row on failure. ToWide and ToNarrow wrap the usual pair of calls, a size query and then an
// exact-size write, so the tests built on them also check that the two agree. Hex and HexUnits
// turn results into printable text before they are compared. Tests of short buffers and refused
// calls use the functions directly and clear the last error first, so that the code they read
// comes from the call under test.
class TextConversionTest : public RootTest {};

// The loop variable is unsigned so that bytes from 0x80 up print as two digits and are not
// sign-extended. Four chars hold two digits, the space and the terminator.
std::string Hex(const std::string& bytes) {
    std::string out;
    char piece[4];
    for (unsigned char b : bytes) {
        std::snprintf(piece, sizeof(piece), "%02X ", b);
        out += piece;
    }
    return out;
}

// Prints four digits per unit, so embedded zeros and lone surrogates show up in a failure message.
// Six chars hold the digits, the space and the terminator.
std::string HexUnits(const std::u16string& units) {
    std::string out;
    char piece[6];
    for (char16_t u : units) {
        std::snprintf(piece, sizeof(piece), "%04X ", unsigned(u));
        out += piece;
    }
    return out;
}

// The whole conversion by size query, then into a buffer of exactly that size.
std::u16string ToWide(UINT code_page, DWORD flags, const std::string& bytes) {
    // Passes the explicit size, not -1, so zeros inside `bytes` are converted like other bytes and
    // no terminator is added.
    int needed =
        MultiByteToWideChar(code_page, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    // Failures come back as marker text, which then differs from the expected string and shows up
    // in the comparison. Empty input lands here too, because a length of 0 is refused.
    if (needed <= 0) return u"<fail>";
    std::u16string out(needed, u'\0');
    int written = MultiByteToWideChar(code_page, flags, bytes.data(), static_cast<int>(bytes.size()),
                                      out.data(), needed);
    return written == needed ? out : u"<mismatch>";
}

// Both calls receive `used`, so the value left for the caller is the one from the real write. For
// CP_UTF8 it must stay null, as must `default_char`, or the call is refused.
std::string ToNarrow(UINT code_page, DWORD flags, const std::u16string& text,
                     const char* default_char = nullptr, BOOL* used = nullptr) {
    int needed = WideCharToMultiByte(code_page, flags, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                     default_char, used);
    if (needed <= 0) return "<fail>";
    std::string out(needed, '\0');
    int written = WideCharToMultiByte(code_page, flags, text.data(), static_cast<int>(text.size()),
                                      out.data(), needed, default_char, used);
    return written == needed ? out : "<mismatch>";
}

// A row is checked in both directions, so only bytes that come back unchanged belong here. A text
// that encodes through a best-fit mapping would fail the last check of the loop.
struct RoundTripRow {
    UINT code_page;
    std::string bytes;
    std::u16string text;
};

TEST_F(TextConversionTest, RoundTripsPerPage) {
    const RoundTripRow rows[] = {
        {1252, "Caf\xE9 \x80 \x9F", u"Café € Ÿ"},
        {1252, "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
        {437, "\x80\x9D\xE1", u"Ç¥ß"},
        {932, "\x93\xFA\x96\x7B", u"日本"},
        {932, "\x95\x5C\x5C", u"表\\"},  // 0x5C as a trail byte is not a backslash
        {932, "a\xB1\xDF", u"aｱﾟ"},      // half-width katakana are single bytes
        {932, "\x87\x40\xFA\x40", u"①ⅰ"},
        {932, "\xF0\x40", u"\uE000"},  // user-defined area
        {932, "\x80\xA0\xFD\xFE\xFF", u"\u0080\uF8F0\uF8F1\uF8F2\uF8F3"},
        {936, "\xD6\xD0\xCE\xC4\x80", u"中文€"},
        {936, "\x81\x40", u"丂"},  // GBK extension
        {949, "\xC7\xD1\xB1\xB9", u"한국"},
        {949, "\x81\x41", u"갂"},  // UHC extension
        {950, "\xA4\xA4\xA4\xE5", u"中文"},
        {950, "\xA3\xE1", u"€"},
        {CP_UTF8, "\xE6\x97\xA5 \xC3\xA9 \xF0\x9F\x98\x80", u"日 é \U0001F600"},
        {CP_SYMBOL, "\x10\x41\xFF", u"\u0010\uF041\uF0FF"},
    };
    for (const RoundTripRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "page " << row.code_page << " bytes " << Hex(row.bytes));
        EXPECT_EQ(HexUnits(ToWide(row.code_page, 0, row.bytes)), HexUnits(row.text));
        if (row.code_page != CP_SYMBOL) {  // the symbol page takes no flags
            EXPECT_EQ(HexUnits(ToWide(row.code_page, MB_ERR_INVALID_CHARS, row.bytes)), HexUnits(row.text));
        }
        // Starts as TRUE so that the later EXPECT_FALSE passes only if the call really stored
        // FALSE.
        BOOL used = TRUE;
        BOOL* used_arg = row.code_page == CP_UTF8 ? nullptr : &used;
        EXPECT_EQ(Hex(ToNarrow(row.code_page, 0, row.text, nullptr, used_arg)), Hex(row.bytes));
        if (used_arg) {
            EXPECT_FALSE(used);
        }
        // WC_NO_BEST_FIT_CHARS is valid only for table pages; the UTF-8 and symbol pages refuse it
        // with ERROR_INVALID_FLAGS.
        if (row.code_page != CP_UTF8 && row.code_page != CP_SYMBOL) {
            EXPECT_EQ(Hex(ToNarrow(row.code_page, WC_NO_BEST_FIT_CHARS, row.text)), Hex(row.bytes));
        }
    }
}

// Every unit 1252 knows goes to the one byte that reads back as it, with or without best
// fit; every other unit, surrogates and U+FFFF among them, to the default character.
TEST_F(TextConversionTest, Page1252EncodesEachUnitAsTheByteThatReadsBackAsIt) {
    std::string bytes(256, '\0');
    // The bytes run from 0 to 255 in order, so a position in `decoded` is also the byte value that
    // produced the unit there. The lookup further down depends on this.
    for (int b = 0; b < 256; ++b) bytes[b] = static_cast<char>(b);
    const std::u16string decoded = ToWide(1252, 0, bytes);
    ASSERT_EQ(decoded.size(), 256u);
    std::u16string all(0x10000, u'\0');
    // One string holds all 65536 units in order, so the index into the result is the unit itself.
    // That works only because page 1252 gives one byte per unit; the size check below confirms it
    // before the loop indexes.
    for (unsigned unit = 0; unit < 0x10000; ++unit) all[unit] = static_cast<char16_t>(unit);
    for (DWORD flags : {DWORD{0}, DWORD{WC_NO_BEST_FIT_CHARS}}) {
        SCOPED_TRACE(flags);
        BOOL used = FALSE;
        const std::string narrow = ToNarrow(1252, flags, all, "*", &used);
        ASSERT_EQ(narrow.size(), all.size());
        EXPECT_TRUE(used);
        size_t mapped = 0;
        for (unsigned unit = 0; unit < 0x10000; ++unit) {
            // Finds the expected byte by searching the decoded page: U+20AC is at position 0x80,
            // so the encoder must have written 0x80 for it.
            const size_t byte = decoded.find(static_cast<char16_t>(unit));
            if (byte == std::u16string::npos) {
                ASSERT_EQ(narrow[unit], '*') << "unit " << unit;
            } else {
                // The cast keeps bytes from 0x80 up positive; as a signed char, 0x80 would compare
                // as a huge number.
                ASSERT_EQ(static_cast<unsigned char>(narrow[unit]), byte) << "unit " << unit;
                ++mapped;
            }
        }
        // Reaching 256 also shows that no two bytes decode to the same unit, since a duplicate
        // would be found once and leave the total short.
        EXPECT_EQ(mapped, 256u);
    }
}

TEST_F(TextConversionTest, AnsiAndOemPagesFollowTheHook) {
    EXPECT_EQ(ToWide(CP_ACP, 0, "\x80"), u"€");
    EXPECT_EQ(ToWide(CP_OEMCP, 0, "\x80"), u"Ç");
    // Before this call byte 0x80 reads as two different characters under CP_ACP and CP_OEMCP.
    // Afterwards both aliases, and CP_THREAD_ACP, must work as page 932.
    kelv::testhooks::SetAnsiCodePage(932);
    EXPECT_EQ(ToWide(CP_ACP, 0, "\x93\xFA"), u"日");
    EXPECT_EQ(ToWide(CP_OEMCP, 0, "\x93\xFA"), u"日");
    EXPECT_EQ(ToNarrow(CP_THREAD_ACP, 0, u"本"), "\x96\x7B");
}

// With -1 the terminator counts as a character: "abc" needs 3 + 1 = 4 units, and two double-byte
// characters need 2 * 2 + 1 = 5 bytes. Building a string from the bare pointer afterwards relies
// on that terminator having been written.
TEST_F(TextConversionTest, MinusOneIncludesTheTerminator) {
    WCHAR wide[8];
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -1, nullptr, 0), 4);
    ASSERT_EQ(MultiByteToWideChar(1252, 0, "abc", -1, wide, 8), 4);
    EXPECT_EQ(std::u16string(wide), u"abc");
    char narrow[8];
    EXPECT_EQ(WideCharToMultiByte(932, 0, u"日本", -1, nullptr, 0, nullptr, nullptr), 5);
    ASSERT_EQ(WideCharToMultiByte(932, 0, u"日本", -1, narrow, 8, nullptr, nullptr), 5);
    EXPECT_EQ(std::string(narrow), "\x93\xFA\x96\x7B");
    // Without -1 the count is exact and nothing is terminated.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 2, nullptr, 0), 2);
}

// Each row is used twice: `replaced` is the result without the strict flag, and with the flag the
// same bytes must be refused. Valid input therefore cannot be a row here.
struct BrokenInputRow {
    const char* what;
    UINT code_page;
    std::string bytes;
    std::u16string replaced;  // without MB_ERR_INVALID_CHARS
};

TEST_F(TextConversionTest, BrokenInputIsReplacedOrRefused) {
    const BrokenInputRow rows[] = {
        {"lead byte at the end", 932, "a\x82", u"a\u30FB"},
        {"lead byte before a non-trail byte keeps that byte", 932, "\x82\x20z", u"\u30FB z"},
        {"lead byte before the terminator keeps the terminator", 932, std::string("\x82\0", 2),
         std::u16string(u"\u30FB\0", 2)},
        {"unassigned pair is one character", 932, "\x85\x40x", u"\u30FBx"},
        {"unassigned single byte", 936, "\xFF", u"\u30FB"},
        {"lead byte at the end", 950, "\xA4", u"\u30FB"},
        {"949 trail byte outside its ranges", 949, "\xB0\x5B", u"\u30FB["},
        {"truncated UTF-8", CP_UTF8, "\xE6\x97", u"\uFFFD"},
        {"stray continuation byte", CP_UTF8, "a\x80z", u"a\uFFFDz"},
        {"overlong form", CP_UTF8, "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"encoded surrogate", CP_UTF8, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", CP_UTF8, "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"broken sequence before ASCII", CP_UTF8,
         "\xF0\x9F\x98"
         "A",
         u"\uFFFD"
         "A"},
    };
    for (const BrokenInputRow& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(HexUnits(ToWide(row.code_page, 0, row.bytes)), HexUnits(row.replaced));
        // Sixteen units are more than any row produces, so a 0 result cannot come from a short
        // buffer.
        WCHAR buffer[16];
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(row.code_page, MB_ERR_INVALID_CHARS, row.bytes.data(),
                                      static_cast<int>(row.bytes.size()), buffer, 16),
                  0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
    }
}

// `used_default` is true only if a default character was written. A best-fit mapping counts as a
// mapping, so the yen sign that becomes 0x5C on page 932 expects false.
struct UnmappableRow {
    const char* what;
    UINT code_page;
    DWORD flags;
    std::u16string text;
    const char* default_char;
    std::string bytes;
    bool used_default;
};

// Some rows differ only in the flag, to show that the same text maps with best fit and falls back
// to the default without it. In the symbol row the escape ends after four digits, so the text is
// U+F041 followed by a plain A, and only the A is replaced.
TEST_F(TextConversionTest, UnmappableCharactersBecomeTheDefault) {
    const UnmappableRow rows[] = {
        {"no mapping", 1252, 0, u"A\u3042B", nullptr, "A?B", true},
        {"caller's default", 1252, 0, u"A\u3042B", "*", "A*B", true},
        {"one default per character, not per byte", 1252, 0, u"\u0E01\u0E02", nullptr, "??", true},
        {"each half of a surrogate pair", 1252, 0, u"\U0001F600", nullptr, "??", true},
        {"unpaired surrogate", 932, 0,
         u"a\xD800"
         "b",
         nullptr, "a?b", true},
        {"best fit without the flag", 932, 0, u"\u00A5\u301C", nullptr, "\x5C\x81\x60", false},
        {"no best fit with the flag", 932, WC_NO_BEST_FIT_CHARS, u"\u00A5\u301C", nullptr, "??", true},
        {"exact mapping kept with the flag", 932, WC_NO_BEST_FIT_CHARS, u"\uFF5E", nullptr, "\x81\x60",
         false},
        {"duplicate codes take the Windows choice", 932, WC_NO_BEST_FIT_CHARS, u"\u7E8A\u2160", nullptr,
         "\xFA\x5C\x87\x54", false},
        {"double-byte default", 932, 0, u"x\u0E01", "\x81\x48", "x\x81\x48", true},
        {"no mapping", 936, WC_NO_BEST_FIT_CHARS, u"\u0E01", nullptr, "?", true},
        {"no mapping", 949, 0, u"\u0E01", nullptr, "?", true},
        {"no mapping", 950, 0, u"\u0E01", nullptr, "?", true},
        {"symbol page outside its block", CP_SYMBOL, 0, u"\uF041A", nullptr, "A?", true},
        {"composite check takes text as composed", 1252, WC_COMPOSITECHECK | WC_DEFAULTCHAR, u"é", nullptr,
         "\xE9", false},
    };
    for (const UnmappableRow& row : rows) {
        SCOPED_TRACE(testing::Message() << row.what << " (page " << row.code_page << ")");
        // Neither TRUE nor FALSE, so the comparison below fails if the function leaves the
        // variable alone.
        BOOL used = -1;
        EXPECT_EQ(Hex(ToNarrow(row.code_page, row.flags, row.text, row.default_char, &used)), Hex(row.bytes));
        EXPECT_EQ(used, row.used_default ? TRUE : FALSE);
    }
}

TEST_F(TextConversionTest, Utf8SurrogatesAreReplacedOrRefused) {
    // The literals are split because a hex escape takes every hex digit that follows; without the
    // break, the letter b would become part of the number.
    EXPECT_EQ(Hex(ToNarrow(CP_UTF8, 0,
                           u"a\xD800"
                           "b\xDC00")),
              Hex("a\xEF\xBF\xBD"
                  "b\xEF\xBF\xBD"));
    // A proper pair is the counterpart to the case above: D83D DE00 joins to U+1F600 and gives
    // four bytes, not two replacements.
    EXPECT_EQ(Hex(ToNarrow(CP_UTF8, 0, u"\xD83D\xDE00")), Hex("\xF0\x9F\x98\x80"));
    char buffer[16];
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"a\xD800", 2, buffer, 16, nullptr, nullptr),
              0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
}

TEST_F(TextConversionTest, ShortBuffersNeverSplitACharacter) {
    // "日本" in 932 needs 4 bytes; 3 hold only the first character.
    char narrow[5] = {'#', '#', '#', '#', '#'};
    SetLastError(0);
    // The first character fills two bytes; the second would end at 4, past the limit of 3. The
    // call fails, yet the first pair stays in the buffer and the third byte keeps its '#'.
    EXPECT_EQ(WideCharToMultiByte(932, 0, u"日本", 2, narrow, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(Hex(std::string(narrow, 5)), Hex("\x93\xFA###"));

    // A surrogate pair does not fit in one unit.
    WCHAR wide[3] = {u'#', u'#', u'#'};
    SetLastError(0);
    // The letter takes one unit and the pair would need units 2 and 3, but only 2 are offered. The
    // second unit must keep its '#', not hold half a pair.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xF0\x9F\x98\x80", 5, wide, 2), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(HexUnits(std::u16string(wide, 3)), HexUnits(u"a##"));

    // One short for the terminator.
    SetLastError(0);
    // Three letters fit exactly, but the terminator asked for by -1 makes it 4 units against 3, so
    // the call fails.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -1, wide, 3), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

// The call is stored as a function so that one loop can run conversions in both directions with
// quite different arguments.
struct BadCallRow {
    const char* what;
    std::function<int()> call;
    DWORD error;
};

TEST_F(TextConversionTest, BadArgumentsAndFlagsAreRefused) {
    // Static, so the lambdas in the table can use the buffers without capturing them.
    static WCHAR wide[16];
    // Serves as input and as output, which the overlap rows need. In the second of them the text
    // covers bytes 2 to 5 and the output starts at byte 4, so the two share bytes 4 and 5.
    static char narrow[32] = "text";
    const BadCallRow rows[] = {
        {"MB null text", [] { return MultiByteToWideChar(1252, 0, nullptr, 3, wide, 16); },
         ERROR_INVALID_PARAMETER},
        {"MB zero length", [] { return MultiByteToWideChar(1252, 0, "a", 0, wide, 16); },
         ERROR_INVALID_PARAMETER},
        {"MB length below -1", [] { return MultiByteToWideChar(1252, 0, "a", -2, wide, 16); },
         ERROR_INVALID_PARAMETER},
        {"MB negative size", [] { return MultiByteToWideChar(1252, 0, "a", 1, wide, -1); },
         ERROR_INVALID_PARAMETER},
        {"MB null buffer with a size", [] { return MultiByteToWideChar(1252, 0, "a", 1, nullptr, 4); },
         ERROR_INVALID_PARAMETER},
        {"MB same buffer",
         [] { return MultiByteToWideChar(1252, 0, narrow, 4, reinterpret_cast<WCHAR*>(narrow), 8); },
         ERROR_INVALID_PARAMETER},
        {"MB overlapping buffer",
         [] { return MultiByteToWideChar(1252, 0, narrow + 2, 4, reinterpret_cast<WCHAR*>(narrow + 4), 8); },
         ERROR_INVALID_PARAMETER},
        {"MB unknown page", [] { return MultiByteToWideChar(1251, 0, "a", 1, wide, 16); },
         ERROR_INVALID_PARAMETER},
        {"MB Mac page", [] { return MultiByteToWideChar(CP_MACCP, 0, "a", 1, wide, 16); },
         ERROR_INVALID_PARAMETER},
        {"MB unknown flag", [] { return MultiByteToWideChar(1252, 0x100, "a", 1, wide, 16); },
         ERROR_INVALID_FLAGS},
        {"MB composite", [] { return MultiByteToWideChar(932, MB_COMPOSITE, "a", 1, wide, 16); },
         ERROR_INVALID_FLAGS},
        {"MB UTF-8 with precomposed",
         [] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, wide, 16); }, ERROR_INVALID_FLAGS},
        {"MB symbol with a flag",
         [] { return MultiByteToWideChar(CP_SYMBOL, MB_ERR_INVALID_CHARS, "a", 1, wide, 16); },
         ERROR_INVALID_FLAGS},
        {"WC null text", [] { return WideCharToMultiByte(1252, 0, nullptr, 1, narrow, 8, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"WC zero length", [] { return WideCharToMultiByte(1252, 0, u"a", 0, narrow, 8, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"WC null buffer with a size",
         [] { return WideCharToMultiByte(1252, 0, u"a", 1, nullptr, 8, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"WC same buffer",
         [] {
             // Two wide characters cover the first 4 bytes of the same array that receives the
             // output, so the ranges overlap from the first byte.
             return WideCharToMultiByte(1252, 0, reinterpret_cast<WCHAR*>(narrow), 2, narrow, 8, nullptr,
                                        nullptr);
         },
         ERROR_INVALID_PARAMETER},
        {"WC UTF-8 with a default character",
         [] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, 8, "?", nullptr); },
         ERROR_INVALID_PARAMETER},
        {"WC UTF-8 with used-default",
         [] {
             // Left without a value on purpose: the UTF-8 page refuses the pointer before anything
             // is stored through it.
             BOOL used;
             return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, 8, nullptr, &used);
         },
         ERROR_INVALID_PARAMETER},
        {"WC UTF-8 with no best fit",
         [] {
             return WideCharToMultiByte(CP_UTF8, WC_NO_BEST_FIT_CHARS, u"a", 1, narrow, 8, nullptr, nullptr);
         },
         ERROR_INVALID_FLAGS},
        {"WC invalid-chars flag off UTF-8",
         [] { return WideCharToMultiByte(1252, WC_ERR_INVALID_CHARS, u"a", 1, narrow, 8, nullptr, nullptr); },
         ERROR_INVALID_FLAGS},
        {"WC default-char flag without composite check",
         [] { return WideCharToMultiByte(1252, WC_DEFAULTCHAR, u"a", 1, narrow, 8, nullptr, nullptr); },
         ERROR_INVALID_FLAGS},
        {"WC two composite handlings",
         [] {
             // The composite check is present here, so the refusal comes from naming two handlings
             // at once. The row above covers a handling without the check.
             return WideCharToMultiByte(1252, WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS, u"a", 1, narrow,
                                        8, nullptr, nullptr);
         },
         ERROR_INVALID_FLAGS},
        {"WC symbol with a flag",
         [] {
             return WideCharToMultiByte(CP_SYMBOL, WC_NO_BEST_FIT_CHARS, u"a", 1, narrow, 8, nullptr,
                                        nullptr);
         },
         ERROR_INVALID_FLAGS},
        {"WC lone lead byte as default",
         [] { return WideCharToMultiByte(932, 0, u"\u0E01", 1, narrow, 8, "\x81", nullptr); },
         ERROR_INVALID_PARAMETER},
    };
    for (const BadCallRow& row : rows) {
        // Cleared for every row, since the rows share a few error codes and one left by the
        // previous row could otherwise pass for this one.
        SetLastError(0);
        EXPECT_EQ(row.call(), 0) << row.what;
        EXPECT_EQ(GetLastError(), row.error) << row.what;
    }
}

}  // namespace
