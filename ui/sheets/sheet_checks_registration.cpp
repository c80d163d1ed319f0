// Hands the sheets' consistency checks and host detection to the dialog framework. The
// library's link options name the symbol below, so every program that links the checks
// links this file and the framework finds them from the first sheet on.
#include "framework/page_services.h"
#include "ui/consistency_checks.h"
#include "ui/sheet_host.h"

namespace kelv::ui {
namespace {
constexpr SheetChecks kSheetChecks{&UpdateFinisherDependentSetting, &ReconcilePaperWithForms,
                                   &CollectApplyWarnings, &FreeWarningTexts, &DetectSheetHost};
}  // namespace
}  // namespace kelv::ui

extern "C" const bool kelv_sheet_checks_registered =
    (kelv::ui::SetSheetChecks(&kelv::ui::kSheetChecks), true);
