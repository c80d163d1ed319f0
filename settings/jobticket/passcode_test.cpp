// Passcode scrambling: the byte routines' limits, the Base64 codec and the stored
// form of known passcodes (worked out by hand from the key bytes A5 3C 96 5A).
#include "settings/jobticket/passcode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kelv::settings {
namespace {

std::u16string Scramble(int mode, const std::u16string& text) {
    WCHAR* out = nullptr;
    if (!ScramblePasscode(mode, text.c_str(), &out)) return u"<failed>";
    std::u16string s(out);
    GlobalFree(out);
    return s;
}

TEST(Passcode, KnownStoredForms) {
    // "1234": 31^A5=94 32^3C=0E 33^96=A5 34^5A=6E -> Base64 of 94 0E A5 6E.
    EXPECT_EQ(Scramble(kScrambleMode, u"1234"), u"lA6lbg==");
    // "ab": 61^A5=C4 62^3C=5E -> Base64 of C4 5E.
    EXPECT_EQ(Scramble(kScrambleMode, u"ab"), u"xF4=");
    EXPECT_EQ(Scramble(2, u"lA6lbg=="), u"1234");
    EXPECT_EQ(Scramble(2, u"lA6l\r\nbg=="), u"1234");
    const std::u16string five = Scramble(kScrambleMode, u"abcde");
    EXPECT_EQ(five.size(), 8u);
    EXPECT_EQ(five.back(), u'=');
    for (const std::u16string& text : {std::u16string(u"1"), std::u16string(u"12"),
                                       std::u16string(u"Pass word 12"), std::u16string(u"~!@#$%^&*()_")})
        EXPECT_EQ(Scramble(2, Scramble(kScrambleMode, text)), text);
    EXPECT_EQ(Scramble(kScrambleMode, u""), u"<failed>");
    WCHAR* out = nullptr;
    EXPECT_FALSE(ScramblePasscode(kScrambleMode, nullptr, &out));
}

TEST(Passcode, ByteRoutineLimits) {
    const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    uint8_t out[8] = {};
    int count = -1;
    EXPECT_EQ(ScramblePasswordBytes(six, 6, out, &count, 5), kPasscodeTooSmall);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(ScramblePasswordBytes(nullptr, 6, out, &count, 5), kPasscodeNullPointer);
    EXPECT_EQ(ScramblePasswordBytes(six, 0, out, &count, 5), kPasscodeBadCount);
    char text[16] = {};
    int length = 0;
    EXPECT_EQ(Base64Encode(six, 4, text, &length, 7), kPasscodeTooSmall);
    EXPECT_EQ(Base64Encode(six, 4, text, &length, 8), kPasscodeOk);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(std::string(text, 8), "AQIDBA==");
    uint8_t decoded[16] = {};
    EXPECT_EQ(Base64Decode("AQID\nBA==", 9, decoded, &count, 8), kPasscodeTooSmall);
    EXPECT_EQ(Base64Decode("AQID\nBA==", 9, decoded, &count, 9), kPasscodeOk);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::memcmp(decoded, six, 4), 0);
    // A short last group is read within the given length only.
    EXPECT_EQ(Base64Decode("AQIDBA", 6, decoded, &count, 6), kPasscodeOk);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(GetBase64EncodedSize(5), 9);
    EXPECT_EQ(GetBase64EncodedSize(-1), kPasscodeNoMemory);
    EXPECT_TRUE(IsBase64Space(' '));
    EXPECT_TRUE(IsBase64Space('\t'));
    EXPECT_FALSE(IsBase64Space('A'));
}

}  // namespace
}  // namespace kelv::settings
