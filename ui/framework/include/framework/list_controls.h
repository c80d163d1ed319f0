// List and combo boxes bound to settings.
#pragma once

#include "framework/dispatch.h"
#include "framework/window_tables.h"

namespace kelv::ui {

// Checks every option of the setting the control shows, each as the proposed value, into
// the option's result of the window's constraint state; FALSE on error.
[[nodiscard]] BOOL EvaluateOptionStates(MessageRecord* record, const ControlDescriptor* descriptor);

}  // namespace kelv::ui
