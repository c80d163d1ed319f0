// The texts beside the controls: each label shows the display name of the setting its
// control shows, with a keyboard mnemonic and a suffix, and follows the setting's display
// state. Also the handlers several pages share: unit radios and unit labels, range texts,
// restoring the user's defaults in a read-only sheet, the web-page button, and showing a
// control only while another one shows a given setting.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/control_kinds.h"
#include "framework/dispatch.h"
#include "framework/window_tables.h"
#include "win/windows.h"

namespace kelv::ui {

// A label's buffer, terminator included.
inline constexpr size_t kLabelChars = 257;
// Units of the escaped name, and of each of the mnemonic, suffix and marker texts.
inline constexpr size_t kLabelNameChars = 254;
inline constexpr size_t kLabelPartChars = 16;

// kelvrs strings of labels.
inline constexpr int32_t kMnemonicMarkerString = 5188;
inline constexpr int32_t kLabelSuffixString = 466;
inline constexpr int32_t kButtonSuffixString = 477;
inline constexpr int32_t kMillimetreString = 460;
inline constexpr int32_t kInchString = 461;

// The push button whose label has no suffix.
inline constexpr int32_t kButtonWithoutSuffix = 1353;

// The name with every '&' doubled and its mnemonic letter marked, then the extra text,
// the whole mnemonic text when its letter is not in the name, and the suffix, into `out`
// of `capacity` units. What does not fit is cut from the name first.
[[nodiscard]] BOOL BuildMnemonicLabel(HINSTANCE module, WCHAR* out, size_t capacity, const WCHAR* name,
                                      int32_t mnemonic_id, int32_t suffix_id, const WCHAR* extra);
// The same with the name from kelvrs string `name_id`; FALSE for -3.
[[nodiscard]] BOOL LoadMnemonicLabel(HINSTANCE module, WCHAR* out, size_t capacity, int32_t name_id,
                                     int32_t mnemonic_id, int32_t suffix_id, const WCHAR* extra);
// The same with the setting's display name from the model of the window's sheet.
[[nodiscard]] BOOL SettingMnemonicLabel(HWND window, WCHAR* out, size_t capacity, uint16_t setting,
                                        int32_t mnemonic_id, int32_t suffix_id, const WCHAR* extra);
// Marks the letter after the marker's first character in `mnemonic` with an '&' before its
// first occurrence in the (escaped) name, either case; TRUE when marked, else the name is
// copied unchanged. `out` has `capacity` units.
[[nodiscard]] BOOL MarkMnemonic(WCHAR* out, size_t capacity, const WCHAR* name, const WCHAR* mnemonic,
                                const WCHAR* marker);

// Modes of `UpdateValueTexts`.
inline constexpr int kLabelsAll = 0;
inline constexpr int kLabelsChanged = 1;
[[nodiscard]] BOOL UpdateValueTexts(MessageRecord* record, const ControlDescriptor* controls, int32_t count,
                                    int mode);
// Shows, hides, enables or disables a label or control by the display state.
void ShowControlState(HWND window, const ControlDescriptor* descriptor, int32_t editable, uint16_t state);

// Unit 0 millimetres, 1 inches.
[[nodiscard]] BOOL SetUnitLabels(HWND window, int unit, const int32_t* ids);
[[nodiscard]] BOOL FormatSettingRangeText(HWND window, uint16_t setting, LONG minimum, LONG maximum, int unit,
                                          WCHAR* out, size_t capacity);

int32_t RangeTextHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                         const ControlDescriptor* descriptor, const void* kind_data);
int32_t UnitLabelHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                         const ControlDescriptor* descriptor, const void* kind_data);
int32_t UnitRadioHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                         const ControlDescriptor* descriptor, const void* kind_data);
int32_t ResetUserSettingsHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                 const ControlDescriptor* descriptor, const void* kind_data);
int32_t WebPageButtonHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                             const ControlDescriptor* descriptor, const void* kind_data);


// Kind data of controls shown only while another control shows a setting (and value).
struct RelatedSettingTest {
    int32_t control_id;
    uint16_t setting;
    int32_t mode;  // 1: the value must match as well
    int32_t value;
    int32_t partner_id;  // -3 none
};
[[nodiscard]] BOOL MatchControlSetting(MessageRecord* record, HWND window, const ControlDescriptor* descriptor,
                                       const RelatedSettingTest* test, int32_t* matched);
[[nodiscard]] BOOL ShowByRelatedSetting(MessageRecord* record, HWND window, const ControlDescriptor* descriptor,
                                        const RelatedSettingTest* test);

}  // namespace kelv::ui
