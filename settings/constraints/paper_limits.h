// Two computations after a setting change, outside the rule engine: the paper-limit
// check of the paired-page layout (item 296 while item 321 is 1) against the printable
// paper and output sizes scaled by the zoom, and the output destination (item 266)
// derived from the finishing options and settings.
#pragma once

#include "settings/constraints/constraint_engine.h"
#include "win/windows.h"

namespace kelv::settings {

inline constexpr int kPaperFits = 0;
inline constexpr int kPaperTooLarge = 13;
inline constexpr int kPaperTooSmall = 14;
// 0 fits, 13 too large, 14 too small, 1 failure; with 13 and 14 `related` receives a
// zero-terminated global block of the related items (null otherwise).
[[nodiscard]] int CheckPaperLimitConflict(const SettingsRef* settings, const ItemChange* change,
                                          WORD** related);
// 9 go on, 3 keep, 1 failure (warning boxes 715 and 716).
[[nodiscard]] ConstraintStatus ConfirmPaperLimitConflict(HWND window, const SettingsRef* settings,
                                                         const ItemChange* change);
// Printable width and length (0.1 mm) of a paper id: 0 done, 1 when its record cannot be read.
[[nodiscard]] int GetPrintableSize(const SettingsRef* settings, WORD paper, LONG* width, LONG* length);
// Recomputes item 266 and stores it when it differs; `change` receives item 266, its
// type and the new value (in `value`). FALSE when a read or the write fails.
[[nodiscard]] BOOL ResolveOutputTray(ModelContext* context, DriverDevmode* devmode, PrinterData* printer_data,
                                     ItemChange* change, uint64_t* value);

}  // namespace kelv::settings
