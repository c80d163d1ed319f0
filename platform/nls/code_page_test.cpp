// Code-page facts: CPINFO, lead-byte ranges, the ANSI and OEM pages, and the
// consistency of every page's tables as seen through the conversion functions.
#include <gtest/gtest.h>
#include <iconv.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "testing/root_fixture.h"
#include "win/kernel.h"
#include "win/nls.h"

namespace {

using kelv::testing::RootTest;

// Checks code page behaviour through the public calls: GetCPInfo, GetACP, GetOEMCP, the lead-byte
// queries and the two conversion functions. Expected sizes and lead ranges are written out as
// rows, while the mappings are checked by converting bytes to a character and back, and for 1252
// against the host's iconv. Tests that need another ANSI page switch it through the hook, and
// expect to begin with 1252 as ANSI and 437 as OEM. Refusals are checked by clearing the last
// error first and reading it after the call.
class CodePageTest : public RootTest {};

struct CpInfoRow {
    UINT code_page;
    UINT max_char_size;
    // First and last byte of each range in turn. Slots not listed in a row are zero, so 932
    // expects 81 9F E0 FC and then zeros.
    std::array<BYTE, MAX_LEADBYTES> lead_bytes;
};

TEST_F(CodePageTest, CpInfoGivesSizeDefaultAndLeadByteRanges) {
    const CpInfoRow rows[] = {
        {1252, 1, {}},          {437, 1, {}},           {932, 2, {0x81, 0x9F, 0xE0, 0xFC}},
        {936, 2, {0x81, 0xFE}}, {949, 2, {0x81, 0xFE}}, {950, 2, {0x81, 0xFE}},
        {CP_UTF8, 4, {}},       {CP_SYMBOL, 1, {}},
    };
    for (const CpInfoRow& row : rows) {
        CPINFO info;
        // The fill makes a field that GetCPInfo leaves unwritten show up as 0xCC, which matters
        // most for the lead-byte slots that must be zero.
        std::memset(&info, 0xCC, sizeof(info));
        ASSERT_TRUE(GetCPInfo(row.code_page, &info)) << row.code_page;
        EXPECT_EQ(info.MaxCharSize, row.max_char_size) << row.code_page;
        EXPECT_EQ(info.DefaultChar[0], '?') << row.code_page;
        EXPECT_EQ(info.DefaultChar[1], 0) << row.code_page;
        for (int i = 0; i < MAX_LEADBYTES; ++i)
            EXPECT_EQ(info.LeadByte[i], row.lead_bytes[i]) << row.code_page << " " << i;
    }
}

TEST_F(CodePageTest, CpInfoRefusesUnknownPagesAndNullRecord) {
    // The cast gives the list one element type, which the range-for needs to deduce it.
    for (UINT code_page : {1251u, 65000u, 50220u, 20127u, unsigned(CP_MACCP)}) {
        CPINFO info;
        // Cleared on each pass, or the error left by the previous page would satisfy the check.
        SetLastError(0);
        EXPECT_FALSE(GetCPInfo(code_page, &info)) << code_page;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << code_page;
    }
    SetLastError(0);
    EXPECT_FALSE(GetCPInfo(1252, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(CodePageTest, AnsiAndOemPagesFollowTheHook) {
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(GetOEMCP(), 437u);
    CPINFO info;
    ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
    EXPECT_EQ(info.MaxCharSize, 1u);
    // These pages serve as ANSI and OEM page at once, unlike the 1252 and 437 pair.
    for (UINT double_byte : {932u, 936u, 949u, 950u}) {
        kelv::testhooks::SetAnsiCodePage(double_byte);
        EXPECT_EQ(GetACP(), double_byte);
        EXPECT_EQ(GetOEMCP(), double_byte);
        ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
        EXPECT_EQ(info.MaxCharSize, 2u);
        ASSERT_TRUE(GetCPInfo(CP_THREAD_ACP, &info));
        EXPECT_EQ(info.MaxCharSize, 2u);
    }
}

struct LeadRangeRow {
    UINT code_page;
    // Both ends are included; an empty list means that no byte of the page is a lead byte.
    std::vector<std::pair<int, int>> ranges;
};

TEST_F(CodePageTest, LeadBytesAreExactlyTheWindowsRanges) {
    const LeadRangeRow rows[] = {
        {932, {{0x81, 0x9F}, {0xE0, 0xFC}}},
        {936, {{0x81, 0xFE}}},
        {949, {{0x81, 0xFE}}},
        {950, {{0x81, 0xFE}}},
        {1252, {}},
        {437, {}},
        {CP_UTF8, {}},
    };
    for (const LeadRangeRow& row : rows) {
        for (int byte = 0; byte < 256; ++byte) {
            bool expected = false;
            // For 932, 0xA0 falls between the two ranges and stays false, while 0xE0 opens the
            // second and gives true.
            for (auto [first, last] : row.ranges) expected |= byte >= first && byte <= last;
            EXPECT_EQ(IsDBCSLeadByteEx(row.code_page, static_cast<BYTE>(byte)), expected ? TRUE : FALSE)
                << row.code_page << " byte 0x" << std::hex << byte;
        }
    }
    // FALSE alone looks like an ordinary non-lead byte, so the last error is what marks the page
    // as unknown.
    SetLastError(0);
    EXPECT_FALSE(IsDBCSLeadByteEx(1251, 0x81));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(CodePageTest, LeadByteOfTheAnsiPage) {
    EXPECT_FALSE(IsDBCSLeadByte(0x82));
    kelv::testhooks::SetAnsiCodePage(932);
    EXPECT_TRUE(IsDBCSLeadByte(0x82));
    EXPECT_FALSE(IsDBCSLeadByte(0xA0));
    EXPECT_TRUE(IsDBCSLeadByte(0xE0));
}

// Every byte sequence that a page decodes comes back from the encoder as bytes that
// decode to the same character, with no default character and no best fit.
TEST_F(CodePageTest, EveryMappedCharacterRoundTrips) {
    for (UINT code_page : {1252u, 437u, 932u, 936u, 949u, 950u}) {
        // Counts the sequences that decode. Without the minimum checked after the loop, a page
        // that decoded nothing would skip every code and still pass.
        int mapped = 0;
        // Codes below 0x100 stand for one byte, the others for lead * 256 + trail: 0x8140 becomes
        // the bytes 81 40.
        for (int code = 0; code < 0x10000; ++code) {
            bool pair = code >= 0x100;
            // A high byte that is not a lead byte would make two separate characters, not one
            // pair.
            if (pair && !IsDBCSLeadByteEx(code_page, static_cast<BYTE>(code >> 8))) continue;
            // A lead byte on its own is an incomplete sequence.
            if (!pair && IsDBCSLeadByteEx(code_page, static_cast<BYTE>(code))) continue;
            std::string bytes =
                pair ? std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)}
                     : std::string(1, static_cast<char>(code));
            WCHAR unit[2] = {};
            // The strict flag turns an invalid sequence into a failure instead of a default
            // character. Room for two units lets a sequence that yields two return 2, and so be
            // skipped as well.
            if (MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(),
                                    static_cast<int>(bytes.size()), unit, 2) != 1)
                continue;
            ++mapped;
            char back[3] = {};
            // Starts as TRUE so that the encoder has to clear it.
            BOOL used = TRUE;
            int written =
                WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, unit, 1, back, 3, nullptr, &used);
            ASSERT_GE(written, 1) << code_page << " code 0x" << std::hex << code;
            EXPECT_FALSE(used) << code_page << " code 0x" << std::hex << code;
            WCHAR again[2] = {};
            ASSERT_EQ(MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, back, written, again, 2), 1);
            // Characters are compared, not bytes, because a page may hold one character under two
            // codes and the encoder can return only one of them.
            EXPECT_EQ(again[0], unit[0]) << code_page << " code 0x" << std::hex << code;
        }
        // Single-byte pages map every byte; the double-byte pages thousands of pairs.
        EXPECT_GE(mapped, code_page == 1252 || code_page == 437 ? 256 : 9000) << code_page;
    }
}

// The built-in 1252 table against the host's converter: equal except for the five
// bytes Windows keeps as C1 controls.
TEST_F(CodePageTest, Page1252AgreesWithTheHostConverter) {
    // Naming the byte order keeps iconv from writing a byte order mark, so a mapped byte yields
    // just its two-byte unit.
    iconv_t cd = iconv_open("UTF-16LE", "CP1252");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int byte = 0; byte < 256; ++byte) {
        char in = static_cast<char>(byte);
        char out[4];
        // iconv advances the pointers and reduces the counts, so all four are set up anew for each
        // byte.
        char* in_ptr = &in;
        size_t in_left = 1;
        char* out_ptr = out;
        size_t out_left = sizeof(out);
        // Puts the converter back in its initial state, so that a byte it refused cannot affect
        // the next one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        bool host_maps = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<size_t>(-1);
        WCHAR ours = 0;
        ASSERT_EQ(MultiByteToWideChar(1252, MB_ERR_INVALID_CHARS, &in, 1, &ours, 1), 1);
        if (byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D) {
            EXPECT_FALSE(host_maps);
            EXPECT_EQ(ours, byte);
        } else {
            ASSERT_TRUE(host_maps) << byte;
            // The low byte comes first: 0x80 gives AC 20, which is U+20AC. The casts stop a
            // negative char from spreading its sign into the upper bits.
            EXPECT_EQ(ours, static_cast<uint8_t>(out[0]) | (static_cast<uint8_t>(out[1]) << 8)) << byte;
        }
    }
    iconv_close(cd);
}

}  // namespace
