// Window and control tables: every page and dialog of kelvui is described by constant
// tables (its controls, their bound settings, kinds, handlers and help), and each sheet
// keeps its own copy of the control tables in a `WindowTable` indexed by window number.
#pragma once

#include <cstdint>

#include "framework/ptr_list.h"
#include "win/windows.h"

namespace kelv::ui {

// Window numbers 0-58; -4 names no window. Any other number, negative ones included, is
// absent for every lookup.
inline constexpr uint32_t kWindowCount = 59;
inline constexpr int32_t kNoWindow = -4;
// A control id or resource id of -3: the dialog itself, or none.
inline constexpr int32_t kNoId = -3;

struct MessageRecord;
struct ControlDescriptor;

// A control's handler and its kind's default: the result's meaning depends on the message.
using ControlHandler = int32_t (*)(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                   const ControlDescriptor* descriptor, const void* kind_data);

// `ControlFlags` bits.
inline constexpr uint16_t kFlagEnabledWhenReadOnly = 1;
inline constexpr uint16_t kFlagNoDefaults = 2;
inline constexpr uint16_t kFlagUntouchedWhenReadOnly = 4;

// Bound-setting id words: the setting in the low 16 bits, evaluation flags above (bit 0
// at activation, bit 1 after a change).
inline constexpr uint32_t kEvaluateAtActivation = 0x10000;
inline constexpr uint32_t kEvaluateAfterChange = 0x20000;

struct ControlDescriptor {
    int32_t control_id;
    int32_t bound_count;
    const uint32_t* bound_ids;
    uint16_t kind;  // ControlKind 0-15
    ControlHandler handler;
    const void* kind_data;
    int32_t label_id;
    int32_t mnemonic_id;
    const uint16_t* flags;  // null: 0
};

struct ControlTable {
    const ControlDescriptor* controls;
    uint16_t count;
    uint32_t help_base;
    const int32_t* help_map;   // {control id, help id} pairs ended by control id 0
    const int32_t* extra_ids;  // ended by -3
    uint32_t stale;            // run time only: rebuild the option lists at the next activation
    // {label id, control id} pairs ended by label id 0: fixed labels of the template that no
    // descriptor names, greyed and shown again with their control (a label shared by two
    // controls, one of them hidden, follows the one shown).
    const int32_t* control_labels = nullptr;
};

struct WndInfo;

struct PageInfo {
    uint16_t template_id;
    DLGPROC dialog_procedure;
    uint32_t page_number;
    int32_t title_id;     // -3: no fixed title
    uint32_t title_item;  // with title -3: the setting whose display name is the title; 0 none
    const WndInfo* const* sub_windows;
    uint32_t sub_window_count;
};

struct WndInfo {
    uint32_t number;
    uint32_t reserved;
    const ControlTable* table;
    const PageInfo* page;  // only for windows that can be a tab
};

struct SubDialogDescriptor {
    uint32_t template_id;
    uint32_t reserved;
    DLGPROC dialog_procedure;
    int32_t window_number;  // or -4
    int32_t title_id;       // -3: the template's caption
    uint16_t title_setting;
};

// The action of a push button and its argument record.
struct ButtonActionData {
    int32_t action;
    const void* argument;
};
inline constexpr int32_t kActionOk = 1;
inline constexpr int32_t kActionCancel = 2;
inline constexpr int32_t kActionRestoreDefaults = 3;
inline constexpr int32_t kActionHelp = 6;
inline constexpr uint16_t kKindPushButton = 6;

// The five push buttons searched after every window's own controls.
inline constexpr int kCommonButtonCount = 5;
extern const ControlDescriptor kCommonButtonTable[kCommonButtonCount];

// One row of the window inventory: the dialog templates of a window (0 for none), the
// frame kind of its dialog procedure (0 without one) and its help base.
struct WindowInventoryRow {
    uint32_t number;
    uint16_t templates[2];
    uint16_t frame_kind;
    uint32_t help_base;
};
inline constexpr int kWindowInventoryCount = 38;
extern const WindowInventoryRow kWindowInventory[kWindowInventoryCount];
const WindowInventoryRow* FindWindowInventoryRow(uint32_t number);

// A sheet's run-time tables.
struct WindowTable {
    ControlTable** slots;  // kWindowCount copies, null where the sheet has no such window
    PtrList* option_cache;
};

WindowTable* CreateWindowTable(const WndInfo* const* list, uint32_t count);
[[nodiscard]] BOOL FreeWindowTable(WindowTable* table);
ControlTable** CopyControlTables(const WndInfo* const* list, uint32_t count);
[[nodiscard]] BOOL FreeControlTables(ControlTable** slots);

ControlTable** GetWindowTable(HWND window);
PtrList* GetOptionListCache(HWND window);
ControlTable* FindControlTable(HWND window, int32_t number);
[[nodiscard]] BOOL GetControlTable(HWND window, int32_t number, const ControlDescriptor** controls,
                                   int32_t* count);
const ControlDescriptor* GetControlArray(HWND window, int32_t number);
int32_t GetControlCount(HWND window, int32_t number);
const ControlDescriptor* FindControlDescriptor(HWND window, int32_t number, int32_t control_id);
[[nodiscard]] BOOL GetControlId(const ControlDescriptor* descriptor, int32_t* id);
int32_t GetBoundSettingCount(const ControlDescriptor* descriptor);
const void* GetKindData(const ControlDescriptor* descriptor);
[[nodiscard]] BOOL GetDescriptorKind(const ControlDescriptor* descriptor, uint16_t* kind);
// Index 0-65535 into an array the caller knows the length of; a negative index is absent.
const ControlDescriptor* GetDescriptorAt(const ControlDescriptor* controls, int32_t index);
[[nodiscard]] BOOL FindBoundSetting(const ControlDescriptor* descriptor, uint16_t setting, int32_t* index);
uint16_t GetControlFlags(const ControlDescriptor* descriptor);
// The descriptor of `window_number`'s table whose bound ids are the very same array as
// `descriptor`'s and whose kind is `kind`.
const ControlDescriptor* FindSiblingControl(HWND window, int32_t window_number,
                                            const ControlDescriptor* descriptor, uint16_t kind);
const PageInfo** CollectTabPages(const WndInfo* const* list, uint32_t count, uint16_t* tab_count);
const SubDialogDescriptor* GetSubDialogAt(const SubDialogDescriptor* dialogs, int32_t index);

}  // namespace kelv::ui
