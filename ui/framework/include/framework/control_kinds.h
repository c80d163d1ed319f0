// Display states of the controls: how a setting's state shows on a control of each kind.
#pragma once

#include <cstdint>

#include "framework/window_tables.h"
#include "win/windows.h"

namespace kelv::ui {

// Display states.
inline constexpr uint16_t kDisplayShown = 0;
inline constexpr uint16_t kDisplayDisabled = 1;
inline constexpr uint16_t kDisplayHidden = 6;
inline constexpr uint16_t kDisplayNotApplicable = 7;
inline constexpr uint16_t kDisplayReadOnlyEdit = 14;
inline constexpr uint16_t kDisplayShownDisabled = 15;

// The state on a control of any kind but edit fields and combo boxes, of a combo box, and
// of an edit field (read-only through EM_SETREADONLY sent by the parent dialog).
void ApplyDisplayState(HWND control, uint16_t state);
void ApplyComboDisplayState(HWND control, uint16_t state);
void ApplyEditDisplayState(HWND control, uint16_t state);
// Reads the state of the binding the control shows and applies it by its kind; FALSE when
// the control or its state cannot be had.
[[nodiscard]] BOOL RefreshDisplayState(HWND window, const ControlDescriptor* descriptor, uint16_t* state);

}  // namespace kelv::ui
