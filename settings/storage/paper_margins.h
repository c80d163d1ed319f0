// Paper margins: four margins per paper id, kept printer-wide (chunked value
// `PaperMarginArray`) and, in per-user mode, in the user's "Paper Margin" key, with the
// rotation between the stored order and the order a caller shows them in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/model/model_context.h"
#include "win/windows.h"

namespace kelv::settings {

// One stored record, 20 bytes little-endian: paper id, 2 reserved bytes, m0..m3.
inline constexpr size_t kPaperMarginsBytes = 20;
struct PaperMargins {
    WORD paper_id;
    BYTE reserved[2];
    LONG margins[4];  // stored order
};
static_assert(sizeof(PaperMargins) == kPaperMarginsBytes && offsetof(PaperMargins, margins) == 4);

struct PaperMarginSet {
    PaperMargins* array;  // global block, or null for an empty set
    DWORD size;           // bytes
    DWORD count;
};

inline constexpr LONG kDefaultPaperMargin = 46;
// Result codes.
inline constexpr SHORT kMarginOk = 1;
inline constexpr SHORT kMarginNotPerUser = -2;
inline constexpr SHORT kMarginWriteFailed = -3;
inline constexpr SHORT kMarginNoMemory = -4;
inline constexpr SHORT kMarginBadArgument = -5;
inline constexpr SHORT kMarginNotFound = -100;
inline constexpr SHORT kMarginKeyNotCreated = -1;
// Orientations and rotation directions.
inline constexpr int kMarginPortrait = 1;
inline constexpr int kMarginLandscape = 2;
inline constexpr int kStoredFromDisplayed = 1;
inline constexpr int kDisplayedFromStored = 2;

PaperMarginSet* LoadPaperMarginSet(HANDLE printer);
[[nodiscard]] SHORT SavePaperMarginSet(HANDLE printer, const PaperMarginSet* set);
SHORT FreePaperMarginSet(PaperMarginSet* set);
[[nodiscard]] SHORT FindPaperMargins(HANDLE printer, const PaperMarginSet* set, WORD paper_id, LONG* margins);
[[nodiscard]] SHORT SetPaperMargins(HANDLE printer, PaperMarginSet* set, WORD paper_id, const LONG* margins);
SHORT GetDefaultPaperMargins(LONG* margins);
[[nodiscard]] SHORT RotatePaperMargins(int direction, int orientation, LONG* stored, LONG* displayed);
[[nodiscard]] SHORT GetPaperMarginsRotated(HANDLE printer, WORD paper_id, LONG* displayed,
                                           const PaperMarginSet* set, int orientation);
[[nodiscard]] SHORT SetPaperMarginsRotated(HANDLE printer, WORD paper_id, const LONG* displayed,
                                           PaperMarginSet* set, int orientation);
[[nodiscard]] SHORT GetDefaultMarginsRotated(LONG* displayed, int orientation);

// Per-user store. `seed_base` is the model's registry key string of section 30.
[[nodiscard]] SHORT OpenUserPaperMarginKey(HANDLE printer, ModelContext* context, const WCHAR* seed_base,
                                           HKEY* key, WCHAR** path_copy);
[[nodiscard]] SHORT ReadUserPaperMargins(HANDLE printer, ModelContext* context, const WCHAR* seed_base,
                                         WORD paper_id, LONG* margins);
[[nodiscard]] SHORT WriteUserPaperMarginsStored(HANDLE printer, ModelContext* context, const WCHAR* seed_base,
                                                WORD paper_id, const LONG* margins);
[[nodiscard]] SHORT ReadUserPaperMarginsRotated(HANDLE printer, ModelContext* context, WORD paper_id,
                                                LONG* displayed, const WCHAR* seed_base, int orientation);
[[nodiscard]] SHORT WriteUserPaperMargins(HANDLE printer, ModelContext* context, WORD paper_id,
                                          const LONG* displayed, const WCHAR* seed_base, int orientation);
[[nodiscard]] SHORT ResetUserPaperMargins(HANDLE printer, ModelContext* context, BOOL per_user,
                                          const WCHAR* seed_base);
[[nodiscard]] SHORT ResolvePaperMargins(HANDLE printer, ModelContext* context, WORD paper_id, LONG* displayed,
                                        const WCHAR* seed_base, const PaperMarginSet* set, BOOL per_user,
                                        int orientation);

// The per-user operations with the per-user base given (the forms above resolve it
// from the model context).
struct PerUserMarginPlace {
    const WCHAR* base;       // per-user base, ending with a backslash
    const WCHAR* seed_base;  // HKEY_LOCAL_MACHINE seed base
};
[[nodiscard]] SHORT OpenUserPaperMarginKeyAt(HANDLE printer, const PerUserMarginPlace& place, HKEY* key,
                                             WCHAR** path_copy);
[[nodiscard]] SHORT ReadUserPaperMarginsAt(HANDLE printer, const PerUserMarginPlace& place, WORD paper_id,
                                           LONG* margins);
[[nodiscard]] SHORT WriteUserPaperMarginsAt(HANDLE printer, const PerUserMarginPlace& place, WORD paper_id,
                                            const LONG* margins);
[[nodiscard]] SHORT ResetUserPaperMarginsAt(HANDLE printer, const PerUserMarginPlace& place, BOOL per_user);
[[nodiscard]] SHORT ResolvePaperMarginsAt(HANDLE printer, const PerUserMarginPlace& place, WORD paper_id,
                                          LONG* displayed, const PaperMarginSet* set, BOOL per_user,
                                          int orientation);

}  // namespace kelv::settings
