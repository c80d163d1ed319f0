// List and combo boxes bound to settings: the choices of a setting or one line per bound
// setting, their icons and colour swatches, owner drawing, and the selections, key
// presses and double clicks that change settings.
#pragma once

#include <cstdint>
#include <string>

#include "framework/dispatch.h"
#include "framework/edit_fields.h"
#include "framework/window_tables.h"
#include "settings/items/driver_devmode.h"
#include "settings/model/option_lists.h"

namespace kelv::ui {

inline constexpr uint16_t kKindListBox = 2;

// `ListSpec` list types.
inline constexpr uint16_t kListChoices = 1;
inline constexpr uint16_t kListSettings = 2;
// Layout flags of a settings list.
inline constexpr uint8_t kLineTitle = 0x01;
inline constexpr uint8_t kLineTabbedValue = 0x02;
// `ListSpec` flags.
inline constexpr uint16_t kListDoubleClickSteps = 0x01;
inline constexpr uint16_t kListCheckMode = 0x02;
inline constexpr uint16_t kListStateIcons = 0x04;
inline constexpr uint16_t kListEditable = 0x08;
inline constexpr uint16_t kListFilledByCallback = 0x10;
inline constexpr uint16_t kListOwnerDrawn = 0x20;
inline constexpr uint16_t kListNoRefill = 0x40;
inline constexpr uint16_t kListKeepContents = 0x80;
inline constexpr uint16_t kListSwatches = 0x100;
inline constexpr uint16_t kListEntryIcons = 0x200;

// Icons of list entries and the texts lists show.
inline constexpr int32_t kIconConflict = 859;
inline constexpr int32_t kIconChanged = 384;
inline constexpr int32_t kIconUnchecked = 252;
inline constexpr int32_t kIconChecked = 253;
inline constexpr int32_t kStringNoSettings = 391;
inline constexpr int32_t kStringShownDisabled = 5157;
// Units of an entry's text an owner-drawn list draws.
inline constexpr int kDrawTextChars = 127;

struct ListSpec;
// Column 0 list box, 1 combo box.
using ListFillCallback = int32_t (*)(MessageRecord* record, const ControlDescriptor* descriptor,
                                     const ListSpec* spec, int column);
using ListDrawCallback = int32_t (*)(MessageRecord* record, DRAWITEMSTRUCT* item,
                                     const ControlDescriptor* descriptor, const ListSpec* spec, int column);
// The icon resource of an entry; 0 for none.
using ListIconCallback = int32_t (*)(int32_t control_id, const settings::OptionListEntry* entry,
                                     settings::DriverDevmode* devmode, settings::PrinterData* printer_data);
// Draws an entry's text itself in place of TextOutW; TRUE when drawn.
using ListTextCallback = BOOL (*)(MessageRecord* record, const ControlDescriptor* descriptor, DRAWITEMSTRUCT* item,
                                  int column, int x, int y);

struct ListSpec {
    uint16_t type;
    uint8_t layout;
    uint16_t tab_stop;  // dialog units
    uint16_t flags;
    EditFieldSpec* edit;  // the edit part of an editable combo box
    ListFillCallback fill;  // flag 0x10
    ListDrawCallback draw;  // flag 0x20
    ListIconCallback icon;  // flag 0x200
};

// The messages and codes of one operation for a list box (column 0) and a combo box (1).
struct ListMessageRow {
    UINT value[2];
};
struct ListMessages {
    ListMessageRow select_string, add, set_data, get_data, get_text, get_selection, get_text_length, reset,
        set_selection, tab_stops, selection_code, kill_focus_code, close_up_code, remove, insert, error, no_space,
        sorted_style;
};
extern const ListMessages kListMessageTable;

int32_t DefaultListHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor, const void* kind_data);
int32_t DefaultComboHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                            const ControlDescriptor* descriptor, const void* kind_data);
int32_t ListControlHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor, const ListSpec* spec, int column);

[[nodiscard]] BOOL RefillListControl(MessageRecord* record, const ControlDescriptor* descriptor, const ListSpec* spec,
                                     int column, BOOL add, BOOL reset);
[[nodiscard]] BOOL AddListEntry(MessageRecord* record, const ControlDescriptor* descriptor, const ListSpec* spec,
                                int column, int32_t binding, int32_t option, int32_t position);
// The default owner drawing of an entry; `text` draws the text itself when given.
int32_t DrawListEntry(MessageRecord* record, DRAWITEMSTRUCT* item, const ControlDescriptor* descriptor,
                      const ListSpec* spec, int column, ListTextCallback text);
// Checks every option of the setting the control shows, each as the proposed value, into
// the option's result of the window's constraint state; FALSE on error.
[[nodiscard]] BOOL EvaluateOptionStates(MessageRecord* record, const ControlDescriptor* descriptor);
// FALSE when the edit part of an editable combo box holds a text its rules refuse.
[[nodiscard]] BOOL ValidateComboEdit(MessageRecord* record, const ControlDescriptor* descriptor, const ListSpec* spec);

// *out: null when the text has no carriage return, else a GlobalAlloc'ed copy cut at the
// last one; FALSE only when memory runs out.
[[nodiscard]] BOOL CutAtLastCarriageReturn(const WCHAR* text, WCHAR** out);
// The part of an option text a list shows: before its last carriage return.
size_t ListTextLength(const WCHAR* text);
// Colours of an owner-drawn entry by its state, set into its DC; the previous ones out.
[[nodiscard]] BOOL SetDrawItemColors(const DRAWITEMSTRUCT* item, COLORREF* background, COLORREF* text,
                                     COLORREF* old_background, COLORREF* old_text);
[[nodiscard]] BOOL FillDrawItemRect(const DRAWITEMSTRUCT* item, COLORREF color);
// The text of entry `index` of a list (column 0) or combo box (1), whatever its length.
[[nodiscard]] BOOL GetListEntryText(HWND control, int column, int32_t index, std::u16string* text);

}  // namespace kelv::ui
