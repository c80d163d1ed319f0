// Setting changes through the constraint engine: the planning mode of each setting, the
// plan, the user's answer to a conflict, the resolution applied to the working settings
// and the list of settings that changed.
#pragma once

#include <cstdint>

#include "settings/constraints/conflict_report.h"
#include "settings/constraints/constraint_engine.h"
#include "win/windows.h"

namespace kelv::ui {

// Change modes.
inline constexpr WORD kUserChange = 0;
inline constexpr WORD kDefaultChange = 1;

struct SettingConflictRow {
    uint16_t setting;
    uint16_t planning_mode;
    uint16_t alternative_mode;
};
inline constexpr int kSettingConflictRows = 62;
// Ended by a row with setting 0.
extern const SettingConflictRow kSettingConflictTable[kSettingConflictRows + 1];

// The planning mode of a change: the alternative mode for a user's change that gives a
// value when the alternative has no bit 2, otherwise the planning mode. Unlisted
// settings behave as {id, 4, 2}.
uint16_t SelectPlanningMode(uint16_t setting, WORD change_mode, bool has_value);

// 1 failure, 3 nothing to change, 4 changes applied (*changed: a GlobalAlloc'ed 0-ended
// list), 10 a warning was shown and nothing applied, 11 not applied (the user was asked
// or could not be).
[[nodiscard]] settings::ConstraintStatus ChangeSettingChecked(
    HWND window, HANDLE printer, WORD change_mode, settings::ModelContext* context,
    settings::DriverDevmode* devmode, settings::PrinterData* printer_data, uint16_t setting,
    settings::ItemValueType type, const void* value, WORD** changed, settings::ConstraintResult* result);
[[nodiscard]] settings::ConstraintStatus ResolveSettingChange(
    HWND window, HANDLE printer, WORD change_mode, settings::ModelContext* context,
    settings::DriverDevmode* devmode, settings::PrinterData* printer_data, uint16_t setting,
    settings::ItemValueType type, const void* value, WORD** changed, settings::ConstraintResult* result);
[[nodiscard]] settings::ConstraintStatus PlanSettingChange(HWND window, HANDLE printer, WORD change_mode,
                                                           const settings::SettingsRef* settings,
                                                           const settings::ItemChange* change,
                                                           const settings::ConstraintResult* result,
                                                           WORD planning_mode, WORD* choice_kind,
                                                           settings::RangePrompt* prompt);
[[nodiscard]] settings::ConstraintStatus PresentConflictChoice(
    HWND window, HANDLE printer, const settings::SettingsRef* settings, const settings::ItemChange* change,
    const settings::ConstraintResult* result, WORD choice_kind, settings::RangePrompt* prompt,
    const settings::ChoiceSet* choices);
// 1, 3 or 4.
[[nodiscard]] settings::ConstraintStatus ApplyConflictResolution(const settings::SettingsRef* settings,
                                                                 const settings::ItemChange* change,
                                                                 WORD count,
                                                                 const settings::ItemChange* changes,
                                                                 settings::ChangedList* changed,
                                                                 const settings::ConstraintResult* result);
// 0 done; non-zero for other settings than 7 and 295 or a failing read, derivation or write.
[[nodiscard]] int RecomputeFinishingSettings(const settings::SettingsRef* settings,
                                             const settings::ItemChange* change);
// Decimals and format flags (1 converted, 2 inch lengths, 4 no edit field) of the edit
// field of the sheet's active window that shows the setting.
BOOL GetEditFieldFormat(HWND window, WORD change_mode, uint16_t setting, LONG* decimals, WORD* flags);
// Ends the changed list with 0 and hands it out as a GlobalAlloc'ed block (the list is
// emptied); a failure frees the list and is returned.
[[nodiscard]] settings::ConstraintStatus TakeChangedList(settings::ChangedList* changed, WORD** out);

}  // namespace kelv::ui
