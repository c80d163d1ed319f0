// The user's locale defaults for paper (paper family, paper series, 8K/16K) and the
// language of the resource texts, as the model defaults of a few items use them.
#pragma once

#include <array>
#include <cstdint>

#include "win/windows.h"

namespace kelv::settings {

// One row of `LocalePaperDefaults`.
struct LocalePaperRow {
    int32_t country;
    uint8_t paper_series;  // default of item 4356
    uint8_t k8_16k;        // default of item 4358
};
inline constexpr int kLocalePaperRowCount = 50;
extern const std::array<LocalePaperRow, kLocalePaperRowCount> kLocalePaperDefaults;

inline constexpr int kPaperFamilyLetter = 1;
inline constexpr int kPaperFamilyA4 = 2;
inline constexpr int kLocaleUnreadable = 254;

// 1 (Letter family) or 2; with flag 0 always 2 without looking at the locale.
int GetLocalePaperFamily(int flag);
// The paper series of the user's country (0 when not listed, 254 when the locale
// cannot be read); with the flag, 2 becomes 1 and 3 becomes 0.
int GetLocalePaperSeries(int flag);
int GetLocale8K16KDefault();
// Forgets the cached country and the process's paper family (tests).
void ResetLocalePaperCache();
// The family `GetLocalePaperFamily` answers from now on in this process (0: the
// locale's again).
void SetProcessPaperFamily(int family);

// Language id of the resource texts (resource string 5146); FALSE when absent.
[[nodiscard]] BOOL GetResourceLangId(int* out);

}  // namespace kelv::settings
