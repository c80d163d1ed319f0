// The summary line under the settings preview and the tips over the preview's status
// icons, built from the settings at every activation and refresh.
#pragma once

#include <cstdint>

#include "framework/dispatch.h"
#include "framework/sheet_state.h"
#include "settings/items/driver_devmode.h"
#include "settings/items/item_types.h"
#include "settings/model/model_context.h"
#include "win/windows.h"

namespace kelv::ui {

// ---- the summary line ----------------------------------------------------------------------------

inline constexpr int kSummaryChars = 128;
inline constexpr int kSummaryControl = 3838;

// TRUE when `format` takes exactly one number, an unsigned one ("%u" or "%lu", with
// optional flags and width), and otherwise only "%%": the zoom text may then be formatted.
[[nodiscard]] BOOL IsSingleUnsignedFormat(const WCHAR* format);

// The paper size, the output size when it is not the paper's (262 not 267), and the zoom
// (string 9243 formatted with it) or, with more than one page per sheet or a booklet,
// string 9244; each part cut to what the 128 units leave. FALSE when a string, choice
// text or zoom is missing.
[[nodiscard]] BOOL BuildSummaryText(const MessageRecord* record, WCHAR (&out)[kSummaryChars]);

// The handler of the summary static 3838: after the kind's default, at initialisation
// its tool is added; at each activation and refresh the line is rebuilt and the tool
// moved over the control and given the line. Models of device class 3 and 4 hide it.
int32_t SummaryTextHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor, const void* kind_data);

// ---- tips over the preview's status icons ---------------------------------------------------------

inline constexpr int kSummaryTipCount = 6;
inline constexpr int kSummaryTipChars = 256;
inline constexpr UINT_PTR kSummaryTipFirstTool = 7000;

struct SummaryTipEntry {
    int32_t has_text;
    WCHAR text[kSummaryTipChars];
};
struct SummaryTipBlock {
    SummaryTipEntry entries[kSummaryTipCount];
};

// Appends "label" + string 5314 + the text of the setting's option whose value equals
// `value` (of `type`), cut at its last carriage return; the label is the setting's name,
// or string `string_id` when not -3. Nothing passes 256 units. FALSE when no option
// matches or the setting has no model record.
[[nodiscard]] BOOL AppendOptionText(settings::ModelContext* context, uint16_t setting, int string_id,
                                    WCHAR (&text)[kSummaryTipChars], settings::ItemValueType type,
                                    uint64_t value);
// The six entries in order from the preview's settings; the first entry that fails is
// left cleared and ends the building (later entries keep their texts).
[[nodiscard]] BOOL BuildSummaryTipTexts(HWND dialog, settings::DriverDevmode* devmode, SummaryTipBlock* block);
// The sheet's block and the frame kind's tooltip window (made when absent), and tools
// 7000-7005 of the dialog.
[[nodiscard]] BOOL CreateSummaryTips(MessageRecord* record);
// The entries rebuilt; each tool with text gets the 32 x 32 place of its icon in the
// preview control `icon_control_id`, the others an empty rectangle. TRUE when every step
// succeeded.
[[nodiscard]] BOOL UpdateSummaryTips(MessageRecord* record, int32_t icon_control_id);
// TRUE when there was a block to free.
BOOL FreeSummaryTips(SheetState* state);

}  // namespace kelv::ui
