// Conversions between the stored and the shown form of setting values (tenths,
// power-of-two levels, millimetres and inches) and the sheet's size display options.
#pragma once

#include <cstdint>

#include "framework/sheet_state.h"
#include "settings/items/item_types.h"
#include "win/windows.h"

namespace kelv::ui {

// Directions of `ConvertDisplayValue`.
inline constexpr int kShownToStored = 1;
inline constexpr int kStoredToShown = 2;

// TRUE when the setting has a conversion (out = the converted value); otherwise out =
// the value unchanged and FALSE. The value is read as 32 bits for types 4 and 5, else as
// a signed 16-bit number. Null pointers give FALSE.
[[nodiscard]] BOOL ConvertDisplayValue(int direction, settings::DDMID item, settings::ItemValueType type,
                                       const void* value, LONG* out);

// A length in 0.1 mm as 0.01 inch; items 268, 269 and 324 clamped to -19..19.
LONG MetricToInchUnits(LONG value, settings::DDMID item);

// [0] sizes in inches (capability bit 34 and a U.S. measurement system), [1] inch user
// sizes in tenths (capability bit 35). FALSE for a null pointer.
[[nodiscard]] BOOL GetSizeDisplayOptions(const SheetState* state, int32_t options[2]);

// {control id, help id} pairs ended by a zero control id: the help id of the pair whose
// control (GetDlgItem of the window's parent) is `window`; 0 when none.
DWORD FindHelpIdForWindow(const DWORD* pairs, HWND window);

// ANSI copies (the system's ANSI code page) from the global heap, freed by the caller.
// `WideToAnsi` takes the page's substitute for characters it lacks; `WideToAnsiExact`
// fails, returning nothing, when any character has no exact form. Lengths: bytes
// without the terminator, or characters with it for `AnsiToWide`.
[[nodiscard]] BOOL WideToAnsi(const WCHAR* text, char** out, DWORD* length);
[[nodiscard]] BOOL WideToAnsiExact(const WCHAR* text, char** out, DWORD* length);
[[nodiscard]] BOOL AnsiToWide(const char* text, WCHAR** out, DWORD* length);

}  // namespace kelv::ui
