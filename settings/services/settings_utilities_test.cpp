// The small shared routines: job owner names, unit conversions, INI numbers, the
// positional formatter, text copies, file helpers, the system-only library probe and
// the stamp colours.
#include "settings/services/settings_utilities.h"

#include <gtest/gtest.h>

#include "platform/testhooks.h"
#include "platform/virtual_modules.h"
#include "settings/services/module_services.h"
#include "testing/root_fixture.h"

namespace kelv::settings {
namespace {

using UtilitiesTest = kelv::testing::RootTest;

// The default user name is planted before the loop, so a row that wrongly falls back to the
// registry shows up as "Someone Else". Only the last row, where GetUserNameW fails, may return it.
TEST_F(UtilitiesTest, JobOwnerIsTheSubmittingUserNeverAnotherPerson) {
    // A default user name that must never appear on somebody else's job.
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    const char16_t other[] = u"Someone Else";
    // The size is in bytes and takes in the terminator: 13 UTF-16 units, so 26.
    ASSERT_EQ(RegSetValueExW(key, u"DefaultUserName", 0, REG_SZ, reinterpret_cast<const BYTE*>(other),
                             sizeof(other)),
              ERROR_SUCCESS);
    RegCloseKey(key);
    struct Row {
        const char16_t* user;  // empty: GetUserNameW fails
        const char16_t* owner;
    } rows[] = {
        {u"alice", u"alice"},           {u"System", u"UnknownUser"}, {u"SYSTEM", u"UnknownUser"},
        {u"  \u3000 ", u"UnknownUser"}, {u"", u"Someone Else"},  // no user at all: the machine's default user
    };
    for (const Row& r : rows) {
        kelv::testhooks::SetUserName(r.user);
        WCHAR buffer[64] = {};
        // The length goes in as the capacity and comes back as the name's length, so each pass
        // sets it again. Left at 5 after "alice", it would be below the minimum for the next call.
        DWORD length = 64;
        ASSERT_TRUE(GetJobOwnerName(buffer, &length));
        EXPECT_EQ(std::u16string(buffer), r.owner);
        EXPECT_EQ(length, std::u16string(r.owner).size());
    }
    // One short of kJobOwnerMinChars: "UnknownUser" takes 11 characters and its terminator the
    // twelfth.
    WCHAR small[11] = {};
    DWORD length = 11;
    EXPECT_FALSE(GetJobOwnerName(small, &length));
    EXPECT_FALSE(GetJobOwnerName(nullptr, &length));
}

// Results round to the nearest unit, alike on both sides of zero: 2100 tenths of a millimetre are
// 826.77 hundredths of an inch, so 827, and -2100 gives -827. The rows 1 (0.39) and 2 (0.79) lie
// on either side of the rounding point.
TEST(Utilities, UnitConversions) {
    struct Row {
        LONG tenth_mm, hundredth_inch;
    } to_inch[] = {{2100, 827}, {-2100, -827}, {0, 0}, {2970, 1169}, {1, 0}, {2, 1}};
    for (const Row& r : to_inch)
        EXPECT_EQ(TenthMmToHundredthInch(r.tenth_mm), r.hundredth_inch) << r.tenth_mm;
    // These rows are read from right to left, the second field being the input. They are exact
    // (850 * 2.54 = 2159), so they check the factor and the sign but not rounding.
    const Row to_mm[] = {{2159, 850}, {-2159, -850}, {2794, 1100}, {0, 0}};
    for (const Row& r : to_mm)
        EXPECT_EQ(HundredthInchToTenthMm(r.hundredth_inch), r.tenth_mm) << r.hundredth_inch;

    WORD whole = 0, fraction = 0;
    ASSERT_TRUE(SplitHundredths(FALSE, 1234, &whole, &fraction));
    EXPECT_EQ(whole, 12);
    EXPECT_EQ(fraction, 34);
    // The single decimal is cut, not rounded: 1234 % 100 = 34, and 34 / 10 = 3.
    ASSERT_TRUE(SplitHundredths(TRUE, 1234, &whole, &fraction));
    EXPECT_EQ(fraction, 3);
    EXPECT_FALSE(SplitHundredths(TRUE, 1234, nullptr, &fraction));
    // Unlike ParseIniNumber, which refuses "12a", WideToInt keeps the digits before the first
    // other character.
    EXPECT_EQ(WideToInt(u"42abc"), 42);
    EXPECT_EQ(WideToInt(nullptr), 0);
}

// The whole text must be a number: a sign, a leading blank or a trailing letter fails it. The
// value is compared only for accepted texts, so what a failed call leaves in it is not fixed here.
TEST(Utilities, IniNumbers) {
    struct Row {
        const char16_t* text;
        bool ok;
        DWORD value;
    } rows[] = {
        {u"0x1A", true, 26}, {u"0XfF", true, 255}, {u"26", true, 26},        {u"0", true, 0},
        {u"0x", false, 0},   {u"12a", false, 0},   {u"", false, 0},          {u"-1", false, 0},
        {u" 1", false, 0},   {u"0x1G", false, 0},  {u"4294967296", true, 0},  // wraps
    };
    for (const Row& r : rows) {
        DWORD v = 77;
        EXPECT_EQ(ParseIniNumber(r.text, &v) != FALSE, r.ok) << kelv::testing::U8(r.text);
        if (r.ok) {
            EXPECT_EQ(v, r.value) << kelv::testing::U8(r.text);
        }
    }
}

TEST(Utilities, PositionalFormatter) {
    const WCHAR* a = u"A";
    const WCHAR* b = u"B";
    // Widens a pointer to the 8-byte slot that the formatter reads for s and S.
    auto text = [](const WCHAR* s) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(s)); };
    // The capital conversions S and D use up their argument but print nothing, which is why
    // "%s%D%s" gives "AB" without the 5. The -7 is stored as 0xFFFFFFF9 with the upper half of the
    // slot zero, so d must read the low 32 bits as signed.
    struct Row {
        const char16_t* format;
        std::vector<uint64_t> args;
        // Counts the terminator: with 7, "A and " fills six characters and leaves no room for "B".
        // With 3, the five characters of "long " are dropped whole and the later "A" is still
        // written.
        int capacity;
        const char16_t* expected;
    } rows[] = {
        {u"%2s-%1s", {text(a), text(b)}, 0, u"B-A"},
        {u"%s%D%s", {text(a), 5, text(b)}, 0, u"AB"},
        {u"%s=%d", {text(a), static_cast<uint32_t>(-7)}, 0, u"A=-7"},
        {u"100%%", {}, 0, u"100%"},
        {u"%3s", {text(a)}, 0, u"%3s"},                    // index past the placeholders: its own characters
        {u"%x %", {}, 0, u"%x %"},                         // no placeholder: literal
        {u"%1S%1s", {text(a), text(b)}, 0, u"B"},          // one index taken twice: elements in turn
        {u"%s and %s", {text(a), text(b)}, 7, u"A and "},  // "B" would reach the capacity
        {u"long %s", {text(a)}, 3, u"A"},                  // a piece that does not fit is left out
    };
    for (const Row& r : rows) {
        // Left unfilled, so reading it back as a string depends on the formatter terminating its
        // output.
        WCHAR out[64];
        const int n = FormatPositionalTextArgs(out, r.capacity, r.format, r.args.data());
        EXPECT_EQ(std::u16string(out), r.expected) << kelv::testing::U8(r.format);
        EXPECT_EQ(n, static_cast<int>(std::u16string(r.expected).size())) << kelv::testing::U8(r.format);
    }
    WCHAR out[64];
    // Arguments in the call come in index order: %1 first.
    EXPECT_EQ(FormatPositionalText(out, 0, u"%2s-%1d-%3s", 12, a, b), 6);
    // %1d took 12, %2s took a and %3s took b, so the order of the output is independent of the
    // order of the arguments.
    EXPECT_EQ(std::u16string(out), u"A-12-B");

    // From the 20th piece on the rest of the format is literal.
    FormatPiece pieces[kMaxFormatPieces];
    int placeholders = 0;
    // Eleven placeholders and ten commas would make 21 pieces. The first 19 hold ten placeholders
    // and nine commas, and the twentieth takes the remaining ",%s" as plain text.
    const std::u16string many = u"%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s";
    EXPECT_EQ(ParsePositionalFormat(many.c_str(), pieces, &placeholders), kMaxFormatPieces);
    EXPECT_EQ(placeholders, 10);
    EXPECT_FALSE(pieces[kMaxFormatPieces - 1].placeholder);
    EXPECT_EQ(pieces[kMaxFormatPieces - 1].length, 3);  // ",%s"
}

// An index other than -1 overrides the code, so code 99 with index 2 succeeds, while -2 is merely
// out of range. Colours have red in the low byte: 0x0033FF is red FF, green 33, blue 00.
TEST(Utilities, StampColours) {
    struct Row {
        int code, index;
        bool ok;
        DWORD color;
    } rows[] = {
        {1, -1, true, 0x0033FF}, {6, -1, true, 0x93518D}, {7, -1, true, 0x000000}, {8, -1, false, 0},
        {0, -1, false, 0},       {99, 2, true, 0x00CCFF}, {0, 7, false, 0},        {0, -2, false, 0},
    };
    for (const Row& r : rows) {
        // Starts as a value no row expects, so the black of code 7 (0x000000) proves that the
        // colour was written.
        DWORD color = 0xFFFFFFFF;
        EXPECT_EQ(GetStampColorRgb(r.code, &color, r.index) != FALSE, r.ok) << r.code << "/" << r.index;
        if (r.ok) {
            EXPECT_EQ(color, r.color) << r.code << "/" << r.index;
        }
    }
}

TEST_F(UtilitiesTest, TextCopiesInTheCodePage) {
    char* narrow = nullptr;
    DWORD length = 0;
    ASSERT_TRUE(WideToNarrowAlloc(u"Caf\u00E9", &narrow, &length, 1252));
    EXPECT_EQ(length, 4u);
    // Where char is signed, the byte would compare as a negative number without the cast.
    EXPECT_EQ(static_cast<uint8_t>(narrow[3]), 0xE9);
    WCHAR* wide = nullptr;
    ASSERT_TRUE(NarrowToWideAlloc(narrow, &wide, &length, 1252));
    EXPECT_EQ(length, 5u);  // with the terminator
    EXPECT_EQ(std::u16string(wide), u"Caf\u00E9");
    GlobalFree(narrow);
    GlobalFree(wide);
    EXPECT_FALSE(WideToNarrowAlloc(nullptr, &narrow, &length, 0));
    // No terminator on purpose: only the count of 3 stops the scan.
    const WCHAR unterminated[3] = {u'a', u'b', u'c'};
    EXPECT_EQ(WideStrLenBounded(unterminated, 3), 3u);
    EXPECT_EQ(WideStrLenBounded(u"ab", 10), 2u);
}

TEST_F(UtilitiesTest, Files) {
    WriteHostFile("c/data/five.bin", "12345");
    EXPECT_EQ(GetFileSizeByName(u"C:\\data\\five.bin"), 5u);
    // An absent file answers 0, the same as an empty one, so the size alone does not show that a
    // file exists.
    EXPECT_EQ(GetFileSizeByName(u"C:\\data\\absent.bin"), 0u);
    EXPECT_FALSE(IsFileOlderThan(u"C:\\data\\absent.bin", 0));
    EXPECT_FALSE(IsFileOlderThan(u"C:\\data\\five.bin", 3600));  // just written
    SYSTEMTIME later{};
    later.wYear = 2100;  // long after the file was written
    later.wMonth = 1;
    later.wDay = 1;
    kelv::testhooks::SetFixedClock(later, 0);
    EXPECT_TRUE(IsFileOlderThan(u"C:\\data\\five.bin", 3600));
    SYSTEMTIME earlier = later;
    earlier.wYear = 2000;  // the file lies in the future
    kelv::testhooks::SetFixedClock(earlier, 0);
    // Even a limit of 0 seconds must not make it old; a negative age taken as unsigned would look
    // huge.
    EXPECT_FALSE(IsFileOlderThan(u"C:\\data\\five.bin", 0));
    kelv::testhooks::ClearFixedClock();
    EXPECT_TRUE(DeleteFilePath(u"C:\\data\\five.bin"));
    EXPECT_EQ(GetFileSizeByName(u"C:\\data\\five.bin"), 0u);
    GlobalFreeIfSet(nullptr);
    GlobalFreeIfSet(GlobalAlloc(GPTR, 8));

    WCHAR folder[kTraceFolderChars] = {};
    ASSERT_TRUE(EnsureTraceFolder(folder));
    EXPECT_EQ(std::u16string(folder), u"C:\\DEBUG_LOG\\WIN2000");
    EXPECT_NE(GetFileAttributesW(folder) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    ASSERT_TRUE(EnsureTraceFolder(folder));  // already there
}

// Has the shape of the library's export: the answer goes through the pointer, and the returned 0
// is S_OK.
LONG ProtectedProbe(BOOL* answer) {
    *answer = TRUE;
    return 0;
}

TEST_F(UtilitiesTest, ProtectedModeProbeUsesOnlyTheSystemLibrary) {
    kelv::testhooks::SetOsVersion(6, 1, 7601, 2);
    // A file of that name in the driver folder or the current folder is never loaded.
    WriteHostFile("c/Windows/System32/spool/drivers/x64/3/ieframe.dll", "not a library");
    EXPECT_FALSE(IsIeProtectedModeProcess());
    kelv::platform::RegisterVirtualModule(
        "ieframe.dll", {{"IEIsProtectedModeProcess", reinterpret_cast<void*>(&ProtectedProbe)}});
    // The same process got FALSE a moment ago, so a failed load must not be remembered as the
    // answer.
    EXPECT_TRUE(IsIeProtectedModeProcess());
    kelv::testhooks::SetOsVersion(5, 1, 2600, 2);  // before Vista there is no such mode
    ResetModuleState();
    // The library is still registered here, so FALSE has to come from the Windows version.
    EXPECT_FALSE(IsIeProtectedModeProcess());
    kelv::platform::UnregisterVirtualModule("ieframe.dll");
}

TEST_F(UtilitiesTest, UserPaperName) {
    WCHAR buffer[64] = {};
    ASSERT_TRUE(FormatUserPaperName(2, buffer));
    // No resource module here: the built-in name, then slot + 1.
    EXPECT_EQ(std::u16string(buffer), u"\u30E6\u30FC\u30B6\u30FC\u5B9A\u7FA93");
    EXPECT_FALSE(FormatUserPaperName(0, nullptr));
}

}  // namespace
}  // namespace kelv::settings
