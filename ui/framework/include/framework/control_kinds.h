// Control kinds and their default handlers: what a check box, radio button, group box,
// static text, file-name text, scroll bar, trackbar and up-down show of their bound
// setting, how what the user does reaches the setting, and how display states become
// window states.
#pragma once

#include <cstdint>

#include "framework/dispatch.h"

namespace kelv::ui {

// `ControlKind` codes.
inline constexpr uint16_t kKindRadioButton = 5;
inline constexpr uint16_t kKindCheckBox = 7;
inline constexpr uint16_t kKindScrollBar = 8;
inline constexpr uint16_t kKindUpDown = 9;
inline constexpr uint16_t kKindStaticText = 10;
inline constexpr uint16_t kKindFileNameText = 11;
inline constexpr uint16_t kKindTrackbar = 12;
inline constexpr uint16_t kKindIcon = 13;
inline constexpr uint16_t kKindGroupBox = 15;

// `DisplayState` values.
inline constexpr uint16_t kStateShow = 0;
inline constexpr uint16_t kStateDisabled = 1;
inline constexpr uint16_t kStateHidden = 6;
inline constexpr uint16_t kStateNotApplicable = 7;
inline constexpr uint16_t kStateEditReadOnly = 14;
inline constexpr uint16_t kStateShownDisabled = 15;

// Kind data.
struct RadioSpec {
    int32_t count;
    const int32_t* ids;  // button n stands for option n
};
struct ScrollSpec {
    uint32_t direction;  // 0: the top or up end is the high end
    uint16_t page_step;
};
struct TrackbarSpec {
    uint16_t page_size;
    uint16_t tick_frequency;  // 0: no ticks
    uint32_t convert;         // non-zero: values are shown converted
};
struct UpDownSpec {
    int32_t convert;
};
inline constexpr uint16_t kStaticOptionText = 1;
inline constexpr uint16_t kStaticResourceString = 2;
inline constexpr uint16_t kStaticStateOnly = 3;
struct StaticSpec {
    uint16_t mode;
    int32_t string_id;  // the low 16 bits, signed; only ids above 0 are loaded
};
struct IconSpec {
    uint16_t paint_mode;     // 1: the framework paints the control
    uint8_t state_switch;    // bit 0: the setting's display state applies...
    uint8_t state_override;  // ... unless bit 0 here is set
};
struct FileNameTextSpec {
    int32_t source;  // a control of the same window whose shown binding is followed; -3 none
};

[[nodiscard]] BOOL ApplyDisplayState(HWND control, uint16_t state);
[[nodiscard]] BOOL ApplyComboDisplayState(HWND control, uint16_t state);
// `control` is the edit field; read-only goes through its parent dialog.
[[nodiscard]] BOOL ApplyEditDisplayState(HWND control, int32_t control_id, uint16_t state);
[[nodiscard]] BOOL RefreshDisplayState(HWND dialog, const ControlDescriptor* descriptor, uint16_t* state);
// The value of the shown binding, in its shown form when asked.
[[nodiscard]] BOOL GetShownValue(HWND dialog, const ControlDescriptor* descriptor, BOOL convert, LONG* value);

// The state a group box or push button takes from the conflict code of its setting: the
// code itself on an editable sheet or when it is 0 or 6, else shown disabled.
uint16_t ConstraintDisplayState(int32_t editable, uint16_t code);
// Checks the bound setting as it is and applies that state; FALSE (control unchanged)
// without a binding or when the check fails.
[[nodiscard]] BOOL RefreshConstraintState(MessageRecord* record, const ControlDescriptor* descriptor);

// The value a scroll code leads to, clamped to the range; FALSE for codes a scroll bar of
// that direction does not serve. The thumb position counts from 0 when the range starts
// below 0.
[[nodiscard]] BOOL ComputeScrollValue(uint32_t direction, uint16_t page_step, int code, WORD thumb, int32_t current,
                                      int32_t minimum, int32_t maximum, int32_t* value);

// 16-bit halves of a range message: each bound clamped to what a signed 16-bit half holds.
LPARAM PackUpDownRange(int32_t lower, int32_t upper);
LPARAM PackTrackbarRange(int32_t minimum, int32_t maximum);

int32_t DefaultCheckHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                            const ControlDescriptor* descriptor, const void* kind_data);
int32_t DefaultRadioHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                            const ControlDescriptor* descriptor, const void* kind_data);
int32_t DefaultGroupHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                            const ControlDescriptor* descriptor, const void* kind_data);
int32_t DefaultStaticHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                             const ControlDescriptor* descriptor, const void* kind_data);
int32_t DefaultFileNameTextHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                   const ControlDescriptor* descriptor, const void* kind_data);
int32_t DefaultScrollHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                             const ControlDescriptor* descriptor, const void* kind_data);
// The shown option's icon in a static control, subclassed from its first activation to
// the apply, the reset or its end, whichever comes first.
int32_t DefaultIconHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor, const void* kind_data);
// Range and position of an up-down; its steps go through the buddy edit field.
int32_t DefaultUpDownHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                             const ControlDescriptor* descriptor, const void* kind_data);
// The value an up-down step leads to through its buddy edit field: 1 a new value (stored
// form, clamped to the range), 2 unchanged (the current value), 0 failure. `inch`: the
// buddy shows a length in 0.01 inch, one step each.
int32_t StepUpDownValue(HWND dialog, MessageRecord* record, WPARAM wparam, LPARAM lparam,
                        const ControlDescriptor* descriptor, const UpDownSpec* spec, BOOL inch, LONG* value);
int32_t DefaultTrackbarHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                               const ControlDescriptor* descriptor, const void* kind_data);

}  // namespace kelv::ui
