// Consistency checks of a sheet's settings: repairs that keep the paper in step with the
// spooler's forms and the output destination in step with the finisher, the checks made
// when a sheet opens with the warnings they leave, and the fit of paper margins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/dispatch.h"
#include "framework/page_services.h"
#include "framework/ui_utilities.h"
#include "settings/constraints/conflict_report.h"
#include "settings/constraints/constraint_engine.h"
#include "settings/constraints/paper_fit.h"
#include "settings/storage/paper_margins.h"
#include "win/windows.h"

namespace kelv::ui {

// Index 0 or 1: that text, status 0; index 2 or more: null, status 1; no texts: null, status 0.
const WCHAR* GetWarningText(const WarningTexts* texts, uint32_t index, int* status);
// Frees both texts and the pair and clears the pointer; FALSE for a null pointer.
[[nodiscard]] BOOL FreeWarningTexts(WarningTexts** texts);

// Results of `ReconcilePaperWithForms`.
inline constexpr int kReconcileDone = 0;
inline constexpr int kReconcileFailed = 1;
inline constexpr int kReconcileNoMatch = 2;

// A paper size given as a spooler form index becomes the model paper of that form:
// 0 done or nothing to do, 1 failure, 2 no form or no model paper of its name.
int ReconcilePaperWithForms(HANDLE printer, const settings::SettingsRef* settings);

// Recomputes the output destination (item 266) from the finisher state and resolves the
// model rules of the new destination; nonzero on success.
BOOL UpdateFinisherDependentSetting(settings::ModelContext* context, settings::DriverDevmode* devmode,
                                    settings::PrinterData* printer_data);

// ---- the checks of a sheet that opens --------------------------------------------------

// Repairs the settings, resets user paper margins that no longer fit their paper and
// answers at most two warning texts (null when there is nothing to say). `second_devmode`
// is not read. FALSE, with no texts, on any failure; repairs made so far stay made.
[[nodiscard]] BOOL CollectApplyWarnings(HINSTANCE module, HANDLE printer, settings::ModelContext* context,
                                        settings::DriverDevmode* devmode, const void* second_devmode,
                                        settings::PrinterData* printer_data, int form_check,
                                        DWORD check_flags, int paper_check, int message_id,
                                        const settings::SizeDisplayOptions options, HWND window,
                                        WarningTexts** out);

// Results of `RunConsistencyPass`; lower codes are those of a pass that ended early.
inline constexpr int kPassFailed = 1;
inline constexpr int kPassNothingToReport = 3;
inline constexpr int kPassReported = 4;
// The paper check, the rule re-check, the secure-print rule and the finisher; with
// changed items `text` receives the message naming them (message `message_id`).
[[nodiscard]] int RunConsistencyPass(int form_check, HINSTANCE module, HANDLE printer,
                                     settings::ModelContext* context, settings::DriverDevmode* devmode,
                                     const void* second_devmode, settings::PrinterData* printer_data,
                                     int message_id, const settings::SizeDisplayOptions options,
                                     WCHAR** text);

// The paper must be one the model knows: else item 8 takes the model default and is
// listed. 0, or 1 on failure.
[[nodiscard]] int CheckPaperSetting(int form_check, HANDLE printer, const settings::SettingsRef* settings,
                                    settings::ChangedList* changed);

// Item ids the rule re-check walks: inclusive ranges, in order.
struct ItemIdRange {
    settings::DDMID first;
    settings::DDMID last;
};
struct ItemIdTable {
    const ItemIdRange* ranges;
    size_t count;
};
const ItemIdTable& RuleRecheckRanges();
const ItemIdTable& RuleRecheckItems();
// Carries out the model rules of each item's current value again, then derives the
// user-side finishing positions from the device-side ones; 0, or 1 on failure.
[[nodiscard]] int ReapplyItemRules(HANDLE printer, const settings::SettingsRef* settings,
                                   settings::ChangedList* changed, const ItemIdTable& table);

// Results of `CheckPaperLimitWarning`.
inline constexpr int kLimitWarningMade = 11;
inline constexpr int kLimitNoConflict = 12;
[[nodiscard]] int CheckPaperLimitWarning(HINSTANCE module, HANDLE printer, settings::ModelContext* context,
                                         settings::DriverDevmode* devmode,
                                         settings::PrinterData* printer_data,
                                         const settings::SizeDisplayOptions options, WCHAR** text);

// ---- paper margins -----------------------------------------------------------------------

// Results of the margin checks.
inline constexpr int kMarginsFit = 1;
inline constexpr int kMarginsTooLarge = -1;
inline constexpr int kMarginsCheckFailed = 0;
// Modes: 0 a margin being edited (edge 0-3), 1 the stored margins against a proposed size
// (axis 0 width, 1 length).
inline constexpr int kMarginModeEdit = 0;
inline constexpr int kMarginModeSize = 1;
// Most user and custom papers the sheet checks.
inline constexpr size_t kMarginPaperCount = 21;

[[nodiscard]] int CheckMarginsAgainstPaper(HANDLE printer, const settings::SettingsRef* settings,
                                           WORD paper_id, int index, const EdgeValues* margins,
                                           const settings::PaperSize* size,
                                           const settings::PaperMarginSet* set, BOOL per_user, int mode);
// The margins of a window's settings with edge `index` set to `value` (mode 0), or its
// paper's stored margins against a width (index 0) or length of `value` (mode 1).
[[nodiscard]] int CheckMarginsFitPaper(const MessageRecord* record, const EdgeValues* margins, WORD paper_id,
                                       int index, LONG value, int mode);
// -1 with the ids of the papers whose margins do not fit at their positions in `ids`
// (zeros elsewhere), 1 when all fit, 0 on failure.
[[nodiscard]] int FindPapersWithBadMargins(HANDLE printer, settings::DriverDevmode* devmode,
                                           settings::PrinterData* printer_data,
                                           settings::ModelContext* context, BOOL per_user,
                                           WORD (&ids)[kMarginPaperCount]);
// The listed papers take the default margins, printer-wide or per user; item 463 then
// records the target.
[[nodiscard]] BOOL ResetPaperMargins(HANDLE printer, const settings::SettingsRef* settings, BOOL per_user,
                                     const WORD (&ids)[kMarginPaperCount]);
// One line per listed paper; appended to `*text`, or a new text (in message `message_id`
// unless it is -3).
[[nodiscard]] BOOL BuildPaperMarginWarning(HINSTANCE module, const settings::SettingsRef* settings,
                                           int message_id, const WORD (&ids)[kMarginPaperCount], WCHAR** text,
                                           BOOL append);
[[nodiscard]] BOOL FormatDefaultMarginText(HINSTANCE module, std::u16string* out);
[[nodiscard]] BOOL FormatUserPaperLine(HINSTANCE module, const settings::SettingsRef* settings, WORD paper_id,
                                       std::u16string* out);

}  // namespace kelv::ui
