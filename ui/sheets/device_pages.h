// The device sheet's pages and dialogs: the options-and-trays tab (window 6), the
// accounting tab in its two forms (windows 5 and 46), the accounting and address-book
// dialogs (windows 47 and 45), the custom paper sizes dialog (window 24) and the font
// substitution dialog (window 23). Their tables are constant data; the handlers add
// what a control's kind does not do.
#pragma once

#include <cstdint>
#include <string>

#include "framework/dispatch.h"
#include "framework/window_tables.h"
#include "win/windows.h"

namespace kelv::ui {

// Window numbers.
inline constexpr uint32_t kAccountingWindow = 5;
inline constexpr uint32_t kOptionsWindow = 6;
inline constexpr uint32_t kFontSubstitutionWindow = 23;
inline constexpr uint32_t kCustomPaperWindow = 24;
inline constexpr uint32_t kAddressBookWindow = 45;
inline constexpr uint32_t kAccountingShortWindow = 46;
inline constexpr uint32_t kAccountDialogWindow = 47;

// The tables.
extern const ControlTable kOptionsPageTable;
extern const ControlTable kAccountingPageTable;
extern const ControlTable kAccountingShortPageTable;
extern const ControlTable kAccountDialogTable;
extern const ControlTable kAddressBookTable;
extern const ControlTable kCustomPaperTable;
extern const ControlTable kFontSubstitutionTable;

// The tabs' dialog procedures.
INT_PTR CALLBACK OptionsPageProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK AccountingPageProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK AccountingShortPageProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK CustomPaperProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK FontSubstitutionProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Reads the options, trays and network data from the printer into the window's settings;
// nonzero when the printer answered.
BOOL ReadDeviceOptions(MessageRecord* record, const ControlDescriptor* button);

// Custom paper sizes: a size in 0.1 mm shown in millimetres (unit 0, one decimal) or
// inches (unit 1, two decimals), and a typed size back in 0.1 mm or 0.01 inch (-1 when
// refused).
std::u16string FormatSizeValue(LONG value, int unit);
LONG ParseSizeValue(const std::u16string& text, int unit);
// Writes the dialog's twenty sizes and names; FALSE when anything was not saved.
BOOL SaveCustomPaperSlots(HWND window, MessageRecord* record);

// The accounting settings tables.
struct AccountBindingRow {
    uint16_t account_mode;
    int32_t control_id;
    uint16_t setting;
};
// The setting control `control_id` shows under an `AccountMode`; FALSE without a row.
[[nodiscard]] BOOL FindAccountBinding(uint16_t account_mode, int32_t control_id, uint16_t* setting);
// What the user id edit (table 0) or passcode edit (table 1) shows for a mode value
// under an `AccountMode`: a setting, 36921 when nothing; `scrambled` tells the stored
// passcode is the scrambled form.
uint16_t SelectAccountSetting(int table, uint16_t mode_value, uint16_t account_mode, bool generated_id_allowed,
                              bool scrambled_model, bool* scrambled);

// The generated user id: "user\computer" (or the user alone), the computer replaced by
// "UnknownHost" and the user by "UnknownUser" when their names break the edit's rules.
[[nodiscard]] BOOL BuildDefaultUserId(int byte_limit, const UINT* single_allowed, const UINT* double_allowed,
                                      DWORD flags, BOOL user_only, WCHAR* out, size_t capacity);

}  // namespace kelv::ui
