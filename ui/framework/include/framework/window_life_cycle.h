// The life of a page or dialog: its caption from a pending title setting, activation,
// deactivation, and the read-only presentation of its controls.
#pragma once

#include <cstdint>

#include "framework/dispatch.h"
#include "framework/sheet_state.h"
#include "framework/window_tables.h"
#include "win/windows.h"

namespace kelv::ui {

// The WPARAM of a re-activation after a refused deactivation: the unit is kept.
inline constexpr WPARAM kReactivation = static_cast<WPARAM>(-201);

// With a pending title setting in the sheet, its display name (line feeds removed, the
// lines joined directly) becomes the window's caption and the setting is cleared.
[[nodiscard]] BOOL ApplyPendingTitle(HWND window, SheetState* state);

int32_t ActivateWindow(MessageRecord* record, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                       const ControlDescriptor* controls, int32_t count);
// The controls' answer to PSN_KILLACTIVE; 1 keeps the page, which is shown again as it is.
int32_t DeactivateWindow(MessageRecord* record, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                         const ControlDescriptor* controls, int32_t count);
// Slot handlers: PSN_SETACTIVE answers 0; PSN_KILLACTIVE sets DWLP_MSGRESULT to 1 and
// answers the deactivation's result (non-zero keeps the page). Other messages: 1.
int32_t DefaultSetActive(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                         HandlerArgs* args);
int32_t DefaultKillActive(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                          HandlerArgs* args);
void DisableWindowControls(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                           HandlerArgs* args);

}  // namespace kelv::ui
