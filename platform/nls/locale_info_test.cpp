// GetLocaleInfoW: the built-in values of the user's and other locales, values set by
// the hooks, numbers, size queries and refusals; the default identifiers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/testhooks.h"
#include "testing/root_fixture.h"
#include "win/kernel.h"
#include "win/nls.h"

namespace {

using kelv::testing::RootTest;

// Exercises GetLocaleInfoW and the default-identifier functions against a user locale chosen
// through the hooks. Most value checks go through the Value helper, which turns a result into a
// string; size, number and refusal checks call the function directly to see its return value,
// buffer and last error. Tests set the user locale before they query, since LOCALE_USER_DEFAULT is
// resolved at the time of the call. The last test expects 0x0409 to be in force at its start.
class LocaleInfoTest : public RootTest {};

// Reads a value as a string, without the terminator that the returned count includes. A failed
// call gives "<fail>", which matches no expected value, so a comparison shows the failure plainly.
std::u16string Value(LCID lcid, LCTYPE type) {
    WCHAR buffer[80];
    int written = GetLocaleInfoW(lcid, type, buffer, 80);
    if (written <= 0) return u"<fail>";
    return std::u16string(buffer, written - 1);
}

// The user locale is set first and then `asked` is queried, so a row can tell the user's own
// values from those of another locale.
struct LocaleRow {
    LCID user;
    LCID asked;
    LCTYPE type;
    std::u16string value;
};

TEST_F(LocaleInfoTest, BuiltInValues) {
    const LocaleRow rows[] = {
        {0x0409, LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, u"1"},
        {0x0409, LOCALE_USER_DEFAULT, LOCALE_IMEASURE, u"1"},
        {0x0409, LOCALE_USER_DEFAULT, LOCALE_IDATE, u"0"},
        {0x0409, LOCALE_USER_DEFAULT, LOCALE_ILANGUAGE, u"0409"},
        {0x0409, LOCALE_USER_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, u"1252"},
        {0x0409, LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, u"."},
        {0x0409, LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, u","},
        {0x0409, LOCALE_USER_DEFAULT, LOCALE_SDATE, u"/"},
        {0x0409, LOCALE_USER_DEFAULT, LOCALE_STIME, u":"},
        {0x0409, LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, u"M/d/yyyy"},
        {0x0411, LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, u"81"},
        {0x0411, LOCALE_USER_DEFAULT, LOCALE_IMEASURE, u"0"},
        {0x0411, LOCALE_USER_DEFAULT, LOCALE_IDATE, u"2"},
        {0x0411, LOCALE_USER_DEFAULT, LOCALE_ILANGUAGE, u"0411"},
        {0x0411, LOCALE_USER_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, u"932"},
        {0x0411, LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, u"yyyy/MM/dd"},
        {0x0411, LOCALE_SYSTEM_DEFAULT, LOCALE_ICOUNTRY, u"81"},
        {0x0411, LOCALE_USER_DEFAULT | LOCALE_NOUSEROVERRIDE, LOCALE_ICOUNTRY, u"81"},
        {0x0409, 0x0411, LOCALE_ICOUNTRY, u"81"},
        {0x0409, MAKELCID(0x0411, 1), LOCALE_IDATE, u"2"},  // a sort order changes nothing
        {0x0409, 0x0407, LOCALE_SDECIMAL, u","},
        {0x0409, 0x0809, LOCALE_IDATE, u"1"},
        {0x0409, 0x0804, LOCALE_ICOUNTRY, u"86"},
        {0x0409, 0x0404, LOCALE_ICOUNTRY, u"886"},
        {0x0409, 0x0412, LOCALE_IDEFAULTANSICODEPAGE, u"949"},
        {0x0409, LOCALE_INVARIANT, LOCALE_IMEASURE, u"0"},
    };
    for (const LocaleRow& row : rows) {
        // Set again for each row, so no row depends on the one before it.
        kelv::testhooks::SetUserDefaultLcid(row.user);
        EXPECT_EQ(kelv::testing::U8(Value(row.asked, row.type)), kelv::testing::U8(row.value))
            << std::hex << "user " << row.user << " asked " << row.asked << " type " << row.type;
    }
}

TEST_F(LocaleInfoTest, HookValuesWinForTheUserLocaleOnly) {
    kelv::testhooks::SetUserDefaultLcid(0x0411);
    // Deliberately different from the table's "81" and ".", so the checks show which source
    // answered.
    kelv::testhooks::SetLocaleValue(LOCALE_ICOUNTRY, u"593");
    kelv::testhooks::SetLocaleValue(LOCALE_SDECIMAL, u",");
    EXPECT_EQ(Value(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY), u"593");
    // Naming the user's locale by its own identifier reaches the hook values just as
    // LOCALE_USER_DEFAULT does.
    EXPECT_EQ(Value(0x0411, LOCALE_SDECIMAL), u",");
    EXPECT_EQ(Value(LOCALE_USER_DEFAULT, LOCALE_IDATE), u"2");  // not set: the table's
    EXPECT_EQ(Value(0x0409, LOCALE_ICOUNTRY), u"1");            // another locale: the table's
}

TEST_F(LocaleInfoTest, UnlistedUserLocaleAnswersWhatTheHooksSet) {
    // 0x040C has no row in the built-in table, so only hook values and the computed identifier can
    // answer.
    kelv::testhooks::SetUserDefaultLcid(0x040C);
    kelv::testhooks::SetLocaleValue(LOCALE_ICOUNTRY, u"33");
    EXPECT_EQ(Value(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY), u"33");
    // Built from the identifier itself, with lower-case hex digits.
    EXPECT_EQ(Value(LOCALE_USER_DEFAULT, LOCALE_ILANGUAGE), u"040c");
    WCHAR buffer[8];
    SetLastError(0);
    // Neither set by a hook nor present in the table, so the call fails instead of borrowing
    // another locale's value.
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(LocaleInfoTest, ReturnNumber) {
    kelv::testhooks::SetUserDefaultLcid(0x0411);
    // The expected numbers cover both bases: the language "0411" is read as hexadecimal, the
    // others as decimal.
    struct Row {
        LCTYPE type;
        DWORD number;
    } rows[] = {{LOCALE_ICOUNTRY, 81},
                {LOCALE_ILANGUAGE, 0x0411},
                {LOCALE_IDEFAULTANSICODEPAGE, 932},
                {LOCALE_IDATE, 2}};
    for (const Row& row : rows) {
        WCHAR buffer[2] = {};
        // The size query answers in WCHAR units: 2 of them hold one DWORD, whatever the number is.
        EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, row.type | LOCALE_RETURN_NUMBER, nullptr, 0), 2);
        ASSERT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, row.type | LOCALE_RETURN_NUMBER, buffer, 2), 2);
        DWORD number;
        // The buffer holds the raw bytes of the DWORD, not digits, so it is copied out instead of
        // being read as text.
        std::memcpy(&number, buffer, sizeof(number));
        EXPECT_EQ(number, row.number) << row.type;
    }
    WCHAR one[1];
    SetLastError(0);
    // One unit is only half a DWORD, so the number is refused.
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY | LOCALE_RETURN_NUMBER, one, 1), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    WCHAR buffer[8];
    SetLastError(0);
    // The buffer is large enough here, so the refusal comes from the type: a decimal separator has
    // no numeric form.
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL | LOCALE_RETURN_NUMBER, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FLAGS));
}

TEST_F(LocaleInfoTest, SizeQueriesAndShortBuffers) {
    kelv::testhooks::SetUserDefaultLcid(0x0411);
    // Two digits of "81" and the terminator.
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, nullptr, 0), 3);
    // The filler is not zero, so the string comparison at the end passes only if the call writes
    // the terminator itself.
    WCHAR buffer[3] = {u'#', u'#', u'#'};
    SetLastError(0);
    // Two units would hold the digits but not the terminator, which counts as too short.
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buffer, 2), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buffer, 3), 3);
    EXPECT_EQ(std::u16string(buffer), u"81");
}

TEST_F(LocaleInfoTest, Refusals) {
    WCHAR buffer[8];
    // Each row has a single thing wrong with its arguments, so the error seen belongs to that one
    // cause.
    struct Row {
        const char* what;
        LCID lcid;
        LCTYPE type;
        WCHAR* buffer;
        int size;
        DWORD error;
    } rows[] = {
        {"unknown type", LOCALE_USER_DEFAULT, 0x9999, buffer, 8, ERROR_INVALID_FLAGS},
        {"unknown locale", 0x0419, LOCALE_ICOUNTRY, buffer, 8, ERROR_INVALID_PARAMETER},
        {"null buffer with a size", LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, nullptr, 8,
         ERROR_INVALID_PARAMETER},
        {"negative size", LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buffer, -1, ERROR_INVALID_PARAMETER},
    };
    for (const Row& row : rows) {
        // Without the reset, rows that share ERROR_INVALID_PARAMETER could pass on the error left
        // by an earlier one.
        SetLastError(0);
        EXPECT_EQ(GetLocaleInfoW(row.lcid, row.type, row.buffer, row.size), 0) << row.what;
        EXPECT_EQ(GetLastError(), row.error) << row.what;
    }
}

TEST_F(LocaleInfoTest, DefaultIdentifiersFollowTheHook) {
    EXPECT_EQ(GetUserDefaultLCID(), 0x0409u);
    kelv::testhooks::SetUserDefaultLcid(0x0411);
    EXPECT_EQ(GetUserDefaultLCID(), 0x0411u);
    // There is no separate system or UI setting: one hook moves all five functions.
    EXPECT_EQ(GetSystemDefaultLCID(), 0x0411u);
    EXPECT_EQ(GetUserDefaultLangID(), 0x0411);
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0411);
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x0411);
}

}  // namespace
