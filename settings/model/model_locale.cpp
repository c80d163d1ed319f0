// Locale paper defaults. Only the user's country is cached for the process; the
// per-model flag of the paper series is applied on every call, so two models that
// differ in it each get their own answer.
#include "settings/model/model_locale.h"

#include <algorithm>
#include <optional>

#include "settings/services/module_services.h"

namespace kelv::settings {

// Countries grouped by their two values (paper series, 8K/16K).
const std::array<LocalePaperRow, kLocalePaperRowCount> kLocalePaperDefaults = {{
    {1, 4, 0},   {2, 4, 0},                                                                    // series 4
    {51, 3, 0},  {52, 3, 0}, {54, 3, 0},  {55, 3, 0},  {56, 3, 0},  {57, 3, 0},  {58, 3, 0},   // series 3
    {593, 3, 0},                                                                               //
    {60, 2, 0},  {62, 2, 0}, {63, 2, 0},  {65, 2, 0},  {66, 2, 0},  {82, 2, 0},  {84, 2, 0},   // series 2
    {886, 2, 0}, {86, 2, 1}, {852, 2, 1},                                                      //
    {81, 1, 0},                                                                                // series 1
    {7, 0, 0},   {20, 0, 0}, {27, 0, 0},  {30, 0, 0},  {31, 0, 0},  {32, 0, 0},  {33, 0, 0},   // series 0
    {34, 0, 0},  {36, 0, 0}, {39, 0, 0},  {40, 0, 0},  {41, 0, 0},  {43, 0, 0},  {44, 0, 0},   //
    {45, 0, 0},  {46, 0, 0}, {47, 0, 0},  {48, 0, 0},  {49, 0, 0},  {61, 0, 0},  {64, 0, 0},   //
    {90, 0, 0},  {91, 0, 0}, {212, 0, 0}, {351, 0, 0}, {353, 0, 0}, {358, 0, 0}, {359, 0, 0},  //
    {420, 0, 0},                                                                               //
}};

namespace {

constexpr UINT kResourceLangStringId = 5146;
constexpr int kLangIdChars = 4;

bool g_country_read = false;
std::optional<int> g_country;  // none when the locale cannot be read
int g_process_family = 0;      // set for the process by the graphics module; 0 none

// The user's country code, read once; under the locale-defaults lock.
std::optional<int> UserCountry() {
    ModuleLockGuard lock(LocaleDefaultsLockSlot());
    if (!g_country_read) {
        WCHAR buffer[16] = {};
        if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buffer, 16) > 0)
            g_country = _wtoi(buffer);
        else
            g_country.reset();
        g_country_read = true;
    }
    return g_country;
}

const LocalePaperRow* RowOf(int country) {
    auto it = std::find_if(kLocalePaperDefaults.begin(), kLocalePaperDefaults.end(),
                           [&](const LocalePaperRow& r) { return r.country == country; });
    return it != kLocalePaperDefaults.end() ? &*it : nullptr;
}

}  // namespace

int GetLocalePaperFamily(int flag) {
    {
        ModuleLockGuard lock(LocaleDefaultsLockSlot());
        if (g_process_family != 0) return g_process_family;
    }
    if (flag == 0) return kPaperFamilyA4;
    std::optional<int> c = UserCountry();
    if (!c) return kPaperFamilyA4;
    const int v = *c;
    const bool letter = (v >= 1 && v <= 2) || (v >= 50 && v <= 54) || (v >= 56 && v <= 59) ||
                        (v >= 500 && v <= 592) || (v >= 594 && v <= 599);
    return letter ? kPaperFamilyLetter : kPaperFamilyA4;
}

int GetLocalePaperSeries(int flag) {
    std::optional<int> c = UserCountry();
    if (!c) return kLocaleUnreadable;
    const LocalePaperRow* row = RowOf(*c);
    int series = row != nullptr ? row->paper_series : 0;
    if (flag != 0 && series == 2)
        series = 1;
    else if (flag != 0 && series == 3)
        series = 0;
    return series;
}

int GetLocale8K16KDefault() {
    std::optional<int> c = UserCountry();
    if (!c) return kLocaleUnreadable;
    const LocalePaperRow* row = RowOf(*c);
    return row != nullptr ? row->k8_16k : 0;
}

void ResetLocalePaperCache() {
    ModuleLockGuard lock(LocaleDefaultsLockSlot());
    g_country_read = false;
    g_country.reset();
    g_process_family = 0;
}

void SetProcessPaperFamily(int family) {
    ModuleLockGuard lock(LocaleDefaultsLockSlot());
    g_process_family = family;
}

BOOL GetResourceLangId(int* out) {
    if (out == nullptr) return FALSE;
    HINSTANCE module = GetResourceModule();
    if (module == nullptr) return FALSE;
    WCHAR buffer[kLangIdChars + 1] = {};
    if (LoadStringW(module, kResourceLangStringId, buffer, kLangIdChars + 1) <= 0) return FALSE;
    *out = _wtoi(buffer);
    return TRUE;
}

}  // namespace kelv::settings
