// Consistency checks of a sheet's settings: repairs that keep the paper in step with the
// spooler's forms and the output destination in step with the finisher.
#pragma once

#include "settings/constraints/constraint_engine.h"
#include "win/windows.h"

namespace kelv::ui {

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

}  // namespace kelv::ui
