// The owner drawing of the options-and-trays list (a tray or an installable option per
// line, in up to four columns shortened with an ellipsis), the icon callbacks that give
// four combo boxes a picture per choice, and the lists whose items are tall.
#pragma once

#include <cstdint>
#include <string>

#include "framework/list_controls.h"
#include "settings/items/item_types.h"

namespace kelv::ui {

inline constexpr int32_t kEllipsisString = 477;
inline constexpr int32_t kTrayLoadedIcon = 1011;
inline constexpr int32_t kTrayEmptyIcon = 1012;

// The draw callback of the options-and-trays list.
int32_t OptionsListDrawCallback(MessageRecord* record, DRAWITEMSTRUCT* item, const ControlDescriptor* descriptor,
                                const ListSpec* spec, int column);
BOOL OptionsListRowText(MessageRecord* record, const ControlDescriptor* descriptor, DRAWITEMSTRUCT* item, int column,
                        int x, int y);
[[nodiscard]] BOOL DrawTrayColumns(MessageRecord* record, const settings::DDMID* tray_ids, DRAWITEMSTRUCT* item, int y,
                                   int x1, int x2, int x3, int x4);
[[nodiscard]] BOOL DrawOptionColumns(MessageRecord* record, const ControlDescriptor* descriptor, uint64_t value,
                                     DRAWITEMSTRUCT* item, int y, int x2, int x3, int x4);
// The text as it fits [left, right): whole, or cut and ended by the ellipsis (string 477,
// else "..."), or the ellipsis alone.
std::u16string FitTextToWidth(HDC dc, HINSTANCE module, int left, int top, int right, const WCHAR* text);
// Draws the text in [left, right), cut and ended by an ellipsis until it fits. TRUE.
BOOL DrawTruncatedText(HDC dc, HINSTANCE module, int left, int top, int right, const WCHAR* text);
// The text as a cell shows it: cut at its last carriage return and, with `strip`, without
// its last parenthesised part. A GlobalAlloc'ed copy.
[[nodiscard]] BOOL CopyCellText(HINSTANCE module, const WCHAR* text, BOOL strip, WCHAR** out);
// A tray's paper text: the first text's paper name (mode 1: what its parentheses hold),
// a blank, the second text. A GlobalAlloc'ed copy.
[[nodiscard]] BOOL BuildTrayPaperText(HINSTANCE module, const WCHAR* first, const WCHAR* second, int mode,
                                      WCHAR** out);
// The user's name for the setting's value through custom-name table 0 or 1; TRUE without
// a name when the value has none; FALSE when a read fails.
[[nodiscard]] BOOL ReadCustomValueName(MessageRecord* record, int table, uint16_t setting, BOOL* has_name,
                                       std::u16string* text);

// Icon callbacks of the pages-per-sheet, setting 264, colour-mode and setting 291 combos.
int32_t PagesPerSheetIcon(int32_t control_id, const settings::OptionListEntry* entry, settings::DriverDevmode* devmode,
                          settings::PrinterData* printer_data);
int32_t Setting264Icon(int32_t control_id, const settings::OptionListEntry* entry, settings::DriverDevmode* devmode,
                       settings::PrinterData* printer_data);
int32_t ColorModeIcon(int32_t control_id, const settings::OptionListEntry* entry, settings::DriverDevmode* devmode,
                      settings::PrinterData* printer_data);
int32_t Setting291Icon(int32_t control_id, const settings::OptionListEntry* entry, settings::DriverDevmode* devmode,
                       settings::PrinterData* printer_data);

// The lists whose items carry a picture.
[[nodiscard]] BOOL IsTallListControl(int32_t control_id);

}  // namespace kelv::ui
