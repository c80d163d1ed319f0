// Locale identifiers and GetLocaleInfoW. Values come from a small built-in table of
// locales; for the user's locale a test may set any value through the hooks, which
// then wins. The user locale is also the system locale and the UI language here.
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "core/core.h"
#include "win/kernel.h"
#include "win/nls.h"

namespace kelv::platform::nls {
namespace {

// Answers locale queries from a fixed table, with values set through the hooks taking precedence
// for the user's locale. GetLocaleInfoW strips the modifier flags, finds the type's row, resolves
// the identifier, and then takes the hook value, the computed identifier or the table's text, in
// that order. All values are kept as text and parsed only when a number is asked for. Of the flags
// masked here only LOCALE_RETURN_NUMBER changes the result; the others are accepted and ignored.
// The hooks are shared state, so each helper that reads them holds their mutex and returns a copy.
constexpr LCTYPE kTypeFlags = LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP | LOCALE_RETURN_NUMBER;
constexpr LCID kLocaleCustomDefault = 0x0C00;
// Two units, since a DWORD is four bytes and a WCHAR two. Sizes passed to and returned from
// GetLocaleInfoW count units, not bytes.
constexpr int kNumberUnits = sizeof(DWORD) / sizeof(WCHAR);  // what LOCALE_RETURN_NUMBER writes

// One locale's values, numbers included, as the text a caller receives. The order of the fields
// must match the columns of kLocales, which is initialized by position.
struct LocaleRow {
    LCID lcid;
    const char16_t* language;    // LOCALE_SLANGUAGE
    const char16_t* country;     // LOCALE_ICOUNTRY: the telephone country code
    const char16_t* measure;     // LOCALE_IMEASURE: 0 metric, 1 U.S.
    const char16_t* date_order;  // LOCALE_IDATE: 0 month-day-year, 1 day-month-year, 2 year-month-day
    const char16_t* ansi_page;   // LOCALE_IDEFAULTANSICODEPAGE
    const char16_t* oem_page;    // LOCALE_IDEFAULTCODEPAGE
    const char16_t* decimal;     // LOCALE_SDECIMAL
    const char16_t* thousand;    // LOCALE_STHOUSAND
    const char16_t* date_sep;    // LOCALE_SDATE
    const char16_t* time_sep;    // LOCALE_STIME
    const char16_t* short_date;  // LOCALE_SSHORTDATE
};

// clang-format off
const LocaleRow kLocales[] = {
    // lcid  language                                   ctry    meas  date  ansi     oem      dec   thou  date  time  short date
    {0x0409, u"English (United States)",                u"1",   u"1", u"0", u"1252", u"437",  u".", u",", u"/", u":", u"M/d/yyyy"},
    {0x0809, u"English (United Kingdom)",               u"44",  u"0", u"1", u"1252", u"850",  u".", u",", u"/", u":", u"dd/MM/yyyy"},
    {0x0407, u"German (Germany)",                       u"49",  u"0", u"1", u"1252", u"850",  u",", u".", u".", u":", u"dd.MM.yyyy"},
    {0x0411, u"Japanese (Japan)",                       u"81",  u"0", u"2", u"932",  u"932",  u".", u",", u"/", u":", u"yyyy/MM/dd"},
    {0x0804, u"Chinese (Simplified, China)",            u"86",  u"0", u"2", u"936",  u"936",  u".", u",", u"/", u":", u"yyyy/M/d"},
    {0x0404, u"Chinese (Traditional, Taiwan)",          u"886", u"0", u"2", u"950",  u"950",  u".", u",", u"/", u":", u"yyyy/M/d"},
    {0x0412, u"Korean (Korea)",                         u"82",  u"0", u"2", u"949",  u"949",  u".", u",", u"-", u":", u"yyyy-MM-dd"},
    {0x007F, u"Invariant Language (Invariant Country)", u"1",   u"0", u"0", u"1252", u"437",  u".", u",", u"/", u":", u"MM/dd/yyyy"},
};
// clang-format on

enum class ValueForm { kText, kDecimal, kHex };

// Ties a type to its column in LocaleRow. The form decides whether the value may be returned as a
// number and in which base it is parsed.
struct TypeRow {
    LCTYPE type;
    ValueForm form;
    const char16_t* LocaleRow::*field;  // null: computed from the identifier
};

// Types stand here without modifier flags, because the lookup compares them after masking. A type
// that is not listed is refused with ERROR_INVALID_FLAGS.
const TypeRow kTypes[] = {
    {LOCALE_ILANGUAGE, ValueForm::kHex, nullptr},
    {LOCALE_SLANGUAGE, ValueForm::kText, &LocaleRow::language},
    {LOCALE_ICOUNTRY, ValueForm::kDecimal, &LocaleRow::country},
    {LOCALE_IMEASURE, ValueForm::kDecimal, &LocaleRow::measure},
    {LOCALE_IDATE, ValueForm::kDecimal, &LocaleRow::date_order},
    {LOCALE_IDEFAULTANSICODEPAGE, ValueForm::kDecimal, &LocaleRow::ansi_page},
    {LOCALE_IDEFAULTCODEPAGE, ValueForm::kDecimal, &LocaleRow::oem_page},
    {LOCALE_SDECIMAL, ValueForm::kText, &LocaleRow::decimal},
    {LOCALE_STHOUSAND, ValueForm::kText, &LocaleRow::thousand},
    {LOCALE_SDATE, ValueForm::kText, &LocaleRow::date_sep},
    {LOCALE_STIME, ValueForm::kText, &LocaleRow::time_sep},
    {LOCALE_SSHORTDATE, ValueForm::kText, &LocaleRow::short_date},
};

LCID UserLcid() {
    std::lock_guard lock(Hooks().mutex);
    return Hooks().user_lcid;
}

// Nullopt means that no value was set; an empty string that was set still counts as a value and
// hides the table's.
std::optional<std::u16string> HookValue(LCTYPE type) {
    std::lock_guard lock(Hooks().mutex);
    auto it = Hooks().locale_values.find(type);
    if (it == Hooks().locale_values.end()) return std::nullopt;
    return it->second;
}

// The default identifiers name the user's locale; a sort order does not change values.
LCID ResolveLcid(LCID lcid) {
    // Keeps the low 16 bits, which drops the sort order: 0x00010411 becomes 0x0411.
    LANGID language = LANGIDFROMLCID(lcid);
    if (language == LANG_NEUTRAL || language == LOCALE_USER_DEFAULT || language == LOCALE_SYSTEM_DEFAULT ||
        language == kLocaleCustomDefault)
        return LANGIDFROMLCID(UserLcid());
    return language;
}

// Matches the whole language identifier, with no fallback to a related one: 0x0C07 does not find
// the row of 0x0407. Callers must handle null.
const LocaleRow* FindLocale(LCID lcid) {
    for (const LocaleRow& row : kLocales)
        if (row.lcid == lcid) return &row;
    return nullptr;
}

std::u16string HexLanguage(LCID lcid) {
    static const char16_t kDigits[] = u"0123456789abcdef";
    std::u16string text(4, u'0');
    // Fills from the last digit backwards: 0x040C gives c, 0, 4, 0 and so "040c". Bits above the
    // low 16 are not shown.
    for (int i = 3; i >= 0; --i, lcid >>= 4) text[i] = kDigits[lcid & 0xF];
    return text;
}

// The leading number of a value, in the base of its form.
DWORD ParseNumber(const std::u16string& text, ValueForm form) {
    DWORD value = 0;
    unsigned base = form == ValueForm::kHex ? 16 : 10;
    // Stops at the first character that is no digit in the base, so text without a leading digit
    // gives 0.
    for (char16_t c : text) {
        unsigned digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            break;
        // "81" in base 10 goes 8, then 8 * 10 + 1 = 81; "0411" in base 16 ends at 0x0411. Values
        // beyond 32 bits wrap.
        value = value * base + digit;
    }
    return value;
}

// Sets the last error and returns 0, which is how GetLocaleInfoW reports failure; every success
// returns at least 1.
int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

}  // namespace
}  // namespace kelv::platform::nls

using namespace kelv::platform::nls;

WINBASEAPI int WINAPI GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR buffer, int size) {
    // A null buffer is allowed only with size 0, the query for the needed size.
    if (size < 0 || (buffer == nullptr && size != 0)) return Fail(ERROR_INVALID_PARAMETER);
    LCTYPE base_type = type & ~kTypeFlags;
    const TypeRow* type_row = nullptr;
    for (const TypeRow& row : kTypes)
        if (row.type == base_type) type_row = &row;
    if (type_row == nullptr) return Fail(ERROR_INVALID_FLAGS);
    bool as_number = (type & LOCALE_RETURN_NUMBER) != 0;
    // Checked before the locale is looked at, so a text type asked for as a number gives
    // ERROR_INVALID_FLAGS even for an unknown locale.
    if (as_number && type_row->form == ValueForm::kText) return Fail(ERROR_INVALID_FLAGS);

    LCID lcid = ResolveLcid(locale);
    std::optional<std::u16string> value;
    // Both sides are without sort order, so the hooks also apply when the user's locale is named
    // by its own identifier instead of a default one.
    if (lcid == LANGIDFROMLCID(UserLcid())) value = HookValue(base_type);
    if (!value) {
        const LocaleRow* row = FindLocale(lcid);
        // The identifier can be computed without a table row, but only for the user's locale; any
        // other must be listed, or the call fails below.
        if (type_row->field == nullptr && (row != nullptr || lcid == LANGIDFROMLCID(UserLcid())))
            value = HexLanguage(lcid);
        else if (row != nullptr && type_row->field != nullptr)
            value = std::u16string(row->*type_row->field);
    }
    // Reached when the locale is not in the table and no hook supplied the value.
    if (!value) return Fail(ERROR_INVALID_PARAMETER);

    if (as_number) {
        if (size == 0) return kNumberUnits;
        if (size < kNumberUnits) return Fail(ERROR_INSUFFICIENT_BUFFER);
        DWORD number = ParseNumber(*value, type_row->form);
        // Copied as bytes because a WCHAR buffer need not be aligned for a DWORD.
        std::memcpy(buffer, &number, sizeof(number));
        return kNumberUnits;
    }
    // Counts the terminator: "81" needs 3 units.
    int needed = static_cast<int>(value->size()) + 1;
    if (size == 0) return needed;
    // Refused before anything is written, so a short buffer keeps its contents and never receives
    // a cut-off value.
    if (size < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, value->c_str(), needed * sizeof(WCHAR));
    return needed;
}

// Returns the identifier as set, with any sort order, while the LANGID functions below keep only
// its low 16 bits.
WINBASEAPI LCID WINAPI GetUserDefaultLCID(void) {
    return UserLcid();
}
WINBASEAPI LCID WINAPI GetSystemDefaultLCID(void) {
    return UserLcid();
}
WINBASEAPI LANGID WINAPI GetUserDefaultLangID(void) {
    return LANGIDFROMLCID(UserLcid());
}
WINBASEAPI LANGID WINAPI GetSystemDefaultLangID(void) {
    return LANGIDFROMLCID(UserLcid());
}
WINBASEAPI LANGID WINAPI GetUserDefaultUILanguage(void) {
    return LANGIDFROMLCID(UserLcid());
}
