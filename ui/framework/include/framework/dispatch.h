// Message dispatch: every dialog procedure maps a window message to one of 38 slots,
// takes the slot's default handler from the table of its frame kind (or a page's own),
// and lets the framework build a `MessageRecord` for the one call of the handler.
#pragma once

#include <cstdint>

#include "framework/window_tables.h"
#include "settings/items/driver_devmode.h"
#include "settings/model/model_context.h"
#include "win/windows.h"

namespace kelv::ui {

struct SettingsSnapshot;

// Frame kinds of the dialog procedures.
inline constexpr uint16_t kFrameMainPage = 1;
inline constexpr uint16_t kFrameNestedPage = 3;
inline constexpr uint16_t kFrameModalDialog = 4;

inline constexpr int kSlotCount = 38;
inline constexpr int kSlotCommand = 0;
inline constexpr int kSlotKillActive = 3;
inline constexpr int kSlotApply = 5;

// The framework's window messages.
inline constexpr UINT kUmRefresh = 2524;
inline constexpr UINT kUmValidate = 2526;
inline constexpr UINT kUmCancel = 2527;
inline constexpr UINT kUmShowWarnings = 2528;
inline constexpr UINT kUmGetWindowNumber = 2529;
inline constexpr UINT kUmControl0 = 2530;
inline constexpr UINT kUmControl2 = 2532;
inline constexpr UINT kUmControl7 = 2537;

struct MessageSlotRow {
    uint16_t message;
    int16_t code;  // the notification code of WM_NOTIFY rows
    uint16_t slot;
};
// 38 rows (row n carries slot n) and the end row of message 0.
extern const MessageSlotRow kMessageSlotTable[kSlotCount + 1];

struct MessageRecord {
    UINT message;
    int32_t action_result;
    HWND window;
    HWND owner;
    int32_t editable;
    int32_t window_number;
    int32_t refresh_requested;
    WORD* changed_ids;  // 0-ended, owned by the record
    ControlHandler kind_default;
    const ControlDescriptor* refresh_source;
    int32_t button_action;
    settings::ModelContext* context;
    settings::DriverDevmode* devmode;
    settings::PrinterData* printer_data;
    int16_t frame_kind;
};

struct HandlerArgs {
    MessageRecord* record;
    const ControlDescriptor* controls;
    int32_t count;
    uint16_t frame_kind;
};

using SlotHandler = int32_t (*)(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                int32_t window_number, HandlerArgs* args);

// The handler tables by frame kind: the slots this layer serves; the life-cycle slots
// (initialisation, activation, apply, reset, help, destroy, warnings) are filled by the
// window life cycle.
const SlotHandler* GetSlotHandlerTable(uint16_t frame_kind);

// TRUE with the slot (and its handler, which may be null) of a message; a WM_NOTIFY
// without an NMHDR or with a code not in the table has no slot.
[[nodiscard]] BOOL LookupMessageSlot(UINT message, WPARAM wparam, LPARAM lparam, uint16_t frame_kind,
                                     SlotHandler* handler, int32_t* slot);
// Replaces the found handler when the wanted slot is the found one; FALSE for slots
// outside 0-37 or a null handler pointer.
[[nodiscard]] BOOL OverrideMessageHandler(SlotHandler replacement, int32_t wanted_slot, SlotHandler* handler,
                                          int32_t found_slot);
int32_t InvokeMessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                             uint16_t frame_kind, SlotHandler handler, int32_t slot = -1);

// Greys each label of the {label id, control id} pairs (ended by 0) with its shown
// control, or makes it black again: run after every message the window's handlers take.
void FollowControlLabels(HWND window, const int32_t* pairs);
// Tests: every message record allocation fails while set.
void FailMessageRecordAllocationsForTest(bool fail);

// A dialog procedure's result: the handler's signed 32-bit result, sign-extended, so
// that -1 and -2 keep their meaning.
inline INT_PTR DialogResult(int32_t result) {
    return static_cast<INT_PTR>(result);
}

BOOL FillMessageRecord(MessageRecord* record, HWND window, HWND owner, int32_t window_number, UINT message,
                       uint16_t frame_kind);

// Accessors; all tolerate a null record.
HWND GetMessageWindow(const MessageRecord* record);
HWND GetMessageOwner(const MessageRecord* record);
[[nodiscard]] BOOL GetMessageWindowNumber(const MessageRecord* record, int32_t* out);
[[nodiscard]] BOOL GetMessageFrameKind(const MessageRecord* record, int16_t* out);
[[nodiscard]] BOOL GetMessageEditable(const MessageRecord* record, int32_t* out);
settings::ModelContext* GetMessageModelContext(const MessageRecord* record);
[[nodiscard]] BOOL GetMessageSettings(const MessageRecord* record, settings::DriverDevmode** devmode,
                                      settings::PrinterData** printer_data);
// A view of the settings the message's window edits: the DEVMODE and printer record of
// the message, the fax send list and both blobs of the window's current snapshot, all by
// pointer (the view owns nothing). FALSE without a record, an out or the window's page record.
[[nodiscard]] BOOL GetMessageSnapshot(const MessageRecord* record, SettingsSnapshot* out);
BOOL SetMessageCode(MessageRecord* record, UINT message);
BOOL SetActionResult(MessageRecord* record, int32_t result);
[[nodiscard]] BOOL GetActionResult(const MessageRecord* record, int32_t* out);
BOOL SetButtonActionState(MessageRecord* record, int32_t action);
int32_t GetButtonActionState(const MessageRecord* record);
[[nodiscard]] BOOL GetRefreshFlag(const MessageRecord* record, int32_t* out);
BOOL SetRefreshFlag(MessageRecord* record, int32_t value);
BOOL RequestControlRefresh(MessageRecord* record, int32_t flag, WORD* changed_ids,
                           const ControlDescriptor* source);
WORD* GetChangedSettingIds(const MessageRecord* record);
BOOL SetChangedSettingIds(MessageRecord* record, WORD* ids);
[[nodiscard]] BOOL IsSettingChanged(const MessageRecord* record, WORD setting);
ControlHandler GetKindDefaultHandler(const MessageRecord* record);
const ControlDescriptor* GetRefreshSourceControl(const MessageRecord* record);

// The control a message is for: its window's controls in table order, then the common buttons.
[[nodiscard]] BOOL FindMessageControl(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                      const ControlDescriptor* controls, int32_t count,
                                      const ControlDescriptor** out);
[[nodiscard]] BOOL FindTargetControl(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                     const ControlDescriptor* controls, int32_t count,
                                     const ControlDescriptor** out);
int32_t BroadcastToControls(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                            const ControlDescriptor* controls, int32_t count, int32_t default_result);

// The code of a WM_NOTIFY's NMHDR; 0 for other messages or without one.
inline int32_t GetNotificationCode(UINT message, LPARAM lparam) {
    const auto* header = reinterpret_cast<const NMHDR*>(lparam);
    return message == 78 && header != nullptr ? static_cast<int32_t>(header->code) : 0;
}
// PSN_SETACTIVE (-200) or UM_REFRESH: a control shows its setting again.
inline bool IsActivationOrRefresh(UINT message, LPARAM lparam) {
    return message == kUmRefresh || GetNotificationCode(message, lparam) == -200;
}

// The default kind handler of a control kind; null for kinds without one.
ControlHandler LookupKindHandler(uint16_t kind);

// Default slot handlers of this layer.
int32_t DefaultControlMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                              HandlerArgs* args);
int32_t DefaultPageCommand(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                           HandlerArgs* args);
int32_t DefaultQueryWindowNumber(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                 int32_t window_number, HandlerArgs* args);
int32_t DefaultBroadcast(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                         HandlerArgs* args);
// UM_CONTROL2: the target control moves to its next selectable option; 0 for other messages.
int32_t DefaultCycleValue(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                          HandlerArgs* args);
// WM_MEASUREITEM: the list item height of the control in WPARAM.
int32_t DefaultMeasureItem(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                           HandlerArgs* args);
// The item height of an owner-drawn list: 26 for the lists with pictures, else 15, scaled
// for the screen's vertical resolution.
int32_t GetListItemHeight(HWND dialog, int32_t control_id);

}  // namespace kelv::ui
