// Conversions between the stored and the shown form of setting values (tenths,
// power-of-two levels, millimetres and inches) and the sheet's size display options.
#pragma once

#include <cstdint>

#include "framework/sheet_state.h"
#include "settings/items/item_types.h"
#include "settings/services/display_values.h"
#include "win/windows.h"

namespace kelv::ui {

// The value conversions are the settings core's: its conflict texts show values too.
using settings::ConvertDisplayValue;
using settings::kShownToStored;
using settings::kStoredToShown;
using settings::MetricToInchUnits;

// [0] sizes in inches (capability bit 34 and a U.S. measurement system), [1] inch user
// sizes in tenths (capability bit 35). FALSE for a null pointer.
[[nodiscard]] BOOL GetSizeDisplayOptions(const SheetState* state, int32_t options[2]);

// {control id, help id} pairs ended by a zero control id: the help id of the pair whose
// control (GetDlgItem of the window's parent) is `window`; 0 when none.
DWORD FindHelpIdForWindow(const DWORD* pairs, HWND window);

// Messages and texts from the resource module.
// A GlobalAlloc'ed text of `capacity` characters (<= 0: 256) from resource string `id`
// expanded with the 32-bit or text arguments; FALSE and no text when the string is
// missing or the expansion has capacity - 1 characters or more.
[[nodiscard]] BOOL FormatResourceString(HWND owner, WCHAR** out, int capacity, UINT id, ...);
// MessageBoxW with a caption and a text from the resource module (id -3: the text given);
// -1 without a box when the caption id has no string or there is no text.
int ShowMessageBox(HWND owner, int caption_id, const WCHAR* caption, UINT type, int text_id, const WCHAR* text);
// Appends what fits of `text` to `buffer` of `capacity` characters; a full buffer gets nothing.
void AppendTextBounded(WCHAR* buffer, const WCHAR* text, size_t capacity);
// The text between the first opening and the last closing character after it, into
// `out` of `capacity` characters; FALSE when there is none or it does not fit.
[[nodiscard]] BOOL ExtractParenthesized(WCHAR* out, size_t capacity, size_t* length, const WCHAR* text,
                                        WCHAR opening, WCHAR closing);
// The part behind the last backslash, or the path itself.
const WCHAR* GetFileNamePart(const WCHAR* path);
// A help file path: copied only whole (fewer than 260 units), else refused.
inline constexpr size_t kHelpPathChars = 260;
[[nodiscard]] BOOL CopyHelpPath(WCHAR (&target)[kHelpPathChars], const WCHAR* path);

// 0.01 inch as 0.1 mm.
LONG InchToMetricUnits(LONG value);
// Decimals a length setting shows in a unit (1 inch): FALSE for settings without them.
[[nodiscard]] BOOL GetMeasureDecimals(settings::DDMID item, int unit, int* decimals);

// Four margins addressed by edge 0-3, or all at once with index 4.
struct EdgeValues {
    LONG edge[4];
};
BOOL SetEdgeValues(EdgeValues* record, int index, LONG e0, LONG e1, LONG e2, LONG e3);
BOOL GetEdgeValues(const EdgeValues* record, int index, LONG* e0, LONG* e1, LONG* e2, LONG* e3);

// ANSI copies (the system's ANSI code page) from the global heap, freed by the caller.
// `WideToAnsi` takes the page's substitute for characters it lacks; `WideToAnsiExact`
// fails, returning nothing, when any character has no exact form. Lengths: bytes
// without the terminator, or characters with it for `AnsiToWide`.
[[nodiscard]] BOOL WideToAnsi(const WCHAR* text, char** out, DWORD* length);
[[nodiscard]] BOOL WideToAnsiExact(const WCHAR* text, char** out, DWORD* length);
[[nodiscard]] BOOL AnsiToWide(const char* text, WCHAR** out, DWORD* length);

}  // namespace kelv::ui
