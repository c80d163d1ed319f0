// The kind data of an edit field: how it shows and reads back its setting. The field record and
// its number format are writable records shared by every field that points to them.
#pragma once

#include <cstdint>

#include "framework/dispatch.h"
#include "framework/text_rules.h"
#include "framework/window_tables.h"

namespace kelv::ui {

// `EditFieldSpec` flags.
inline constexpr uint16_t kEditNumeric = 0x0001;
inline constexpr uint16_t kEditText = 0x0002;
inline constexpr uint16_t kEditSigned = 0x0010;
inline constexpr uint16_t kEditUnsigned = 0x0020;
inline constexpr uint16_t kEditFixedPoint = 0x0040;
inline constexpr uint16_t kEditBlanksInvalidOrTrim = 0x0100;
inline constexpr uint16_t kEditEmptyValidOrCut = 0x0200;
inline constexpr uint16_t kEditLength = 0x0400;
inline constexpr uint16_t kEditSnapHalf = 0x1000;
inline constexpr uint16_t kEditPasscode = 0x2000;

struct NumberFormat {
    int32_t decimals;
    int32_t convert;  // non-zero: the shown value is converted for display
};

struct EditFieldSpec;
using EditAcceptCallback = int32_t (*)(MessageRecord* record, UINT message,
                                       const ControlDescriptor* descriptor, EditFieldSpec* spec,
                                       int32_t check, void* value);

struct EditFieldSpec {
    uint16_t flags;
    int32_t max_chars;
    const TextRules* rules;       // text fields
    NumberFormat* number_format;  // numbers
    uint8_t events;               // bit 2 PSN_KILLACTIVE, 3 loss of focus, 4 UM_VALIDATE
    EditAcceptCallback accept;
};

// Event-mask bits: when the rules are checked.
inline constexpr uint8_t kEditCheckOnKillActive = 1u << 2;
inline constexpr uint8_t kEditCheckOnKillFocus = 1u << 3;
inline constexpr uint8_t kEditCheckOnValidate = 1u << 4;

// Results of the accept callback.
inline constexpr int32_t kAcceptGoOn = 1;
inline constexpr int32_t kAcceptRejected = 2;

// What a field remembers while its window is active, in page-data list 0 under its
// control id and dialog window. Texts of number fields stay null.
struct PendingEditText {
    WCHAR* stored;        // the last committed text, in stored form (scrambled for passcodes)
    size_t stored_chars;  // room, terminator included
    WCHAR* window_text;   // the last text accepted in the control
    size_t window_chars;
    int32_t busy;           // an up-down step: the loss of focus does not commit
    int32_t message_shown;  // the field's rule message is open
};
PendingEditText* FindPendingEditText(HWND window, int32_t control_id);

// The value a field reads back: a number, or for text fields a GlobalAlloc'ed text.
struct EditValue {
    LONG number;
    WCHAR* text;
};

int32_t DefaultEditHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor, const void* kind_data);
int32_t DefaultComboEditHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                const ControlDescriptor* descriptor, const void* kind_data);

[[nodiscard]] BOOL InitEditField(HWND window, MessageRecord* record, const ControlDescriptor* descriptor,
                                 EditFieldSpec* spec);
[[nodiscard]] BOOL ShowEditValue(MessageRecord* record, const ControlDescriptor* descriptor, EditFieldSpec* spec);
// 0 valid, -2 invalid, -1 failure. An invalid number reads as the maximum + 1 in its shown form.
[[nodiscard]] int32_t ReadEditValue(MessageRecord* record, const ControlDescriptor* descriptor, EditValue* value,
                                    EditFieldSpec* spec, int32_t check);
// 1 value ready, 2 invalid and handled, 3 disabled, -1 failure.
[[nodiscard]] int32_t CheckEditField(MessageRecord* record, UINT message, const ControlDescriptor* descriptor,
                                     EditFieldSpec* spec, int32_t check, EditValue* value);
// 1 committed, 2 invalid or not accepted, 3 unchanged or disabled, -1 failure.
int32_t CommitEditField(MessageRecord* record, UINT message, const ControlDescriptor* descriptor, EditFieldSpec* spec,
                        int32_t check);
// 1 keeps the page (or vetoes OK), 0 otherwise.
int32_t CheckEditOnLeave(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                         const ControlDescriptor* descriptor, EditFieldSpec* spec, int32_t check);
BOOL ClearPendingEditText(MessageRecord* record, const ControlDescriptor* descriptor);
// Mode 1 shown to stored, 2 stored to shown; TRUE for the length settings.
BOOL ConvertLengthForEdit(HWND window, int mode, uint16_t setting, settings::ItemValueType type, const void* value,
                          LONG* out, EditFieldSpec* spec);
// EN_CHANGE of an edit field (kLimitEdit) or CBN_EDITCHANGE of a combo edit (kLimitCombo).
int32_t TrackEditChange(MessageRecord* record, const ControlDescriptor* descriptor, EditFieldSpec* spec, int mode);
// The rule message of an invalid text; nothing when the rules have none or it is open.
void ShowTextRuleMessage(MessageRecord* record, const ControlDescriptor* descriptor, EditFieldSpec* spec);

}  // namespace kelv::ui
