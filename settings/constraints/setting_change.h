// A setting change carried through the constraint engine without a dialog, for tools
// and scripts: the check of the proposed value, the conflict it reports with the rules'
// proposed changes and message, and, when the conflict allows it, the change applied
// together with the changes the fired rules prescribe.
#pragma once

#include <string>
#include <vector>

#include "settings/constraints/conflict_report.h"
#include "settings/constraints/constraint_engine.h"

namespace kelv::settings {

struct SettingChangeReport {
    ConstraintStatus status = kConstraintDone;
    ConflictCode code = 0;
    ConflictDetail detail = 0;
    std::vector<WORD> fired7;
    std::vector<WORD> fired8;
    std::vector<WORD> involved;
    std::vector<WORD> affected;
    std::vector<ProposedChange> proposed;
    std::u16string message;  // empty when no resource module or nothing fired
    bool applied = false;
    std::vector<WORD> changed;  // the item itself and what the rules changed
};

// Whether a conflict code lets the change go through (with the rules' resolution) when
// nobody can be asked: codes 0, 3, 4, 5, 7, 8 and 9 do; 2 and 10-13 keep the old value;
// 1, 6, 14, 15 refuse it.
bool ConflictAllowsChange(ConflictCode code);

// Checks the change (mode 1) and, with `apply`, applies it when its conflict allows.
// The conflict message comes from `module` (none without one). Returns the check's
// status, or the status of applying (1 when the rules never settle).
[[nodiscard]] ConstraintStatus ApplySettingChange(HINSTANCE module, HANDLE printer,
                                                  const SettingsRef* settings, const ItemChange* change,
                                                  bool apply, SettingChangeReport* report);

// The report as text lines (LF), items by number and, with a resource module, by name.
std::u16string FormatSettingChangeReport(HINSTANCE module, const SettingsRef* settings,
                                         const ItemChange* change, const SettingChangeReport& report);

}  // namespace kelv::settings
