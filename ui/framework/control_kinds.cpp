// The default handlers of the control kinds, looked up by the low 16 bits of a kind
// code. A kind gets its row here when its default handler is built; until then its
// controls are served by their own handlers only. A radio button that its group does not
// list, or that stands past the setting's options, and a check box over fewer than two
// options are disabled rather than indexed; range halves of 16-bit messages are clamped.
#include "framework/control_kinds.h"

#include <algorithm>

#include "framework/binding.h"
#include "framework/edit_fields.h"
#include "framework/list_controls.h"
#include "framework/options_list.h"
#include "framework/page_records.h"
#include "framework/picture_control.h"
#include "framework/push_buttons.h"
#include "framework/ui_utilities.h"
#include "settings/constraints/constraint_engine.h"
#include "settings/model/option_lists.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"
#include "win/commctrl.h"

namespace kelv::ui {
namespace {

// Only the low 16 bits of `kind` take part in the lookup, although the field holds a 64-bit kind
// code. Two rows whose codes differ only above bit 15 would therefore collide, and
// LookupKindHandler would return the earlier one.
struct KindHandlerRow {
    uint64_t kind;
    ControlHandler handler;
};

// Ended by a row whose handler is null.
constexpr KindHandlerRow kKindHandlerTable[] = {
    {kKindRadioButton, DefaultRadioHandler},   {kKindCheckBox, DefaultCheckHandler},
    {kKindScrollBar, DefaultScrollHandler},     {kKindStaticText, DefaultStaticHandler},
    {kKindFileNameText, DefaultFileNameTextHandler}, {kKindTrackbar, DefaultTrackbarHandler},
    {kKindGroupBox, DefaultGroupHandler},       {kKindUpDown, DefaultUpDownHandler},
    {kKindIcon, DefaultIconHandler},           {kKindEditField, DefaultEditHandler},
    {kKindPushButton, DefaultButtonHandler},   {kKindComboBox, DefaultComboHandler},
    {kKindListBox, DefaultListHandler},        {kKindPicture, DefaultPictureHandler},
    {0, nullptr},
};

// Marks a binding that has no setting behind it. GetShownValue then returns the raw value without
// conversion, and DefaultScrollHandler drops the move instead of writing it.
constexpr uint16_t kNoSetting = 0xFFFF;

// Separates activation from a plain refresh inside the branches guarded by IsActivationOrRefresh.
// Ranges, page size and tick marks are sent on activation only, while positions and states are
// shown again both times.
bool IsActivation(UINT message, LPARAM lparam) {
    return GetNotificationCode(message, lparam) == -200;
}

// A null result is possible even for a valid record, when the dialog has no control with that id.
// ApplyDisplayState and the icon functions test for it before they use the window.
HWND ControlWindow(const MessageRecord* record, const ControlDescriptor* descriptor) {
    return record != nullptr && descriptor != nullptr ? GetDlgItem(record->window, descriptor->control_id) : nullptr;
}

// A value as the slot of its binding's type (sign-extended through 32 bits).
uint64_t SlotOf(int32_t value) {
    // The upper 32 bits of the slot are zero: -1 becomes 0x00000000FFFFFFFF. A reader has to take
    // the low 32 bits as signed to get -1 back; read as a 64-bit number the slot would be
    // 4294967295.
    return static_cast<uint64_t>(static_cast<uint32_t>(value));
}

// The value through the constraint engine; a change asks for the refresh. The result of
// `ChangeControlSetting`.
int ChangeTo(MessageRecord* record, const ControlDescriptor* descriptor, SettingValue* binding, const void* value) {
    // The engine may hand back a block of changed items in `changed`. After kChangeDone the block
    // goes on to RequestControlRefresh and is not freed here; for other results this function must
    // free it, or it would leak.
    WORD* changed = nullptr;
    const int result = ChangeControlSetting(record, descriptor, binding, binding->type, value, &changed);
    if (result == kChangeDone) {
        (void)RequestControlRefresh(record, 1, changed, descriptor);
    } else if (changed != nullptr) {
        GlobalFree(changed);
    }
    return result;
}

// ---- check box ----

// A check box stands for a two-option setting: option 0 checks it; any other index
// (a setting of more options included) clears it.
void ShowCheckState(MessageRecord* record, const ControlDescriptor* descriptor) {
    HWND window = record->window;
    const settings::OptionList* list = GetSelectedOptionList(window, descriptor);
    if (list == nullptr || list->count < 2 || list->entries == nullptr) {
        EnableWindow(ControlWindow(record, descriptor), FALSE);
        return;
    }
    CheckDlgButton(window, descriptor->control_id,
                   GetSelectedOptionIndex(window, descriptor) == 0 ? BST_CHECKED : BST_UNCHECKED);
    uint16_t state = 0;
    (void)RefreshDisplayState(window, descriptor, &state);
}

// ---- radio button ----

// The button's option index n: the place of its id in the group; -1 when the group does
// not list it or the setting has no option n.
int32_t RadioPosition(const RadioSpec* spec, int32_t control_id, const settings::OptionList* list) {
    // With ids {101, 102, 103} and a list of two options, control 102 gives 1. Control 103 is
    // found at place 2, which is not below the count of 2, so it gives -1. Callers may index
    // `entries` with a result of 0 or more without further checks, because a null list or null
    // entries also gives -1.
    if (spec == nullptr || spec->ids == nullptr || list == nullptr || list->entries == nullptr) return -1;
    for (int32_t n = 0; n < spec->count; ++n)
        if (spec->ids[n] == control_id) return n < list->count ? n : -1;
    return -1;
}

// Returns false only when the constraint check of this button's option fails, which makes
// ShowRadioGroup stop. A button that was disabled for want of an option or binding still returns
// true, so the rest of the group is shown.
bool ShowRadioState(MessageRecord* record, const ControlDescriptor* descriptor, const RadioSpec* spec) {
    HWND window = record->window;
    HWND button = ControlWindow(record, descriptor);
    const settings::OptionList* list = GetSelectedOptionList(window, descriptor);
    const SettingValue* binding = GetSelectedBinding(window, descriptor);
    const int32_t n = RadioPosition(spec, descriptor->control_id, list);
    if (n < 0 || binding == nullptr) {
        EnableWindow(button, FALSE);
        return true;
    }
    CheckDlgButton(window, descriptor->control_id,
                   GetSelectedOptionIndex(window, descriptor) == n ? BST_CHECKED : BST_UNCHECKED);
    // The check is limited to this button's own option by passing n as both ends. The buttons of a
    // group therefore each run their own check, and one button can end up in a different state
    // from its neighbours.
    if (!CheckOptionConstraints(window, record->devmode, record->printer_data, binding->setting, binding->type, list,
                                n, n, nullptr))
        return false;
    uint16_t state = 0;
    // The state is built from two sources before it is applied once: the control's own state, or 0
    // when there is none, and then the code of option n, merged in by RaiseConflictCode. Applying
    // them one after the other would let the second overwrite the first.
    if (!GetControlDisplayState(window, descriptor, &state, nullptr)) state = 0;
    uint16_t option = 0;
    if (GetOptionDisplayState(window, binding->setting, n, &option, nullptr)) settings::RaiseConflictCode(&state, option);
    (void)ApplyDisplayState(button, state);
    return true;
}

// `spec` must not be null. DefaultRadioHandler meets this because it calls here only after
// RadioPosition returned 0 or more, which it cannot do for a null spec. Ids without a descriptor
// are skipped.
void ShowRadioGroup(MessageRecord* record, const RadioSpec* spec) {
    for (int32_t k = 0; spec->ids != nullptr && k < spec->count; ++k) {
        const ControlDescriptor* button = FindControlDescriptor(record->window, record->window_number, spec->ids[k]);
        if (button != nullptr && !ShowRadioState(record, button, spec)) return;
    }
}

// ---- scroll bar ----

struct ScrollRow {
    int code[2];  // for direction 0 and for the other direction
    int action;
};
enum ScrollAction { kToMax, kToMin, kPlusOne, kMinusOne, kPlusPage, kMinusPage, kThumb };
// The two columns swap each pair of opposite scroll codes, so the same arrow raises the value in
// one direction and lowers it in the other. Code 0 means plus one for direction 0 but matches {1,
// 0}, minus one, for any other direction. The thumb codes 4 and 5 act alike in both.
constexpr ScrollRow kScrollRows[] = {
    {{6, 7}, kToMax},    {{7, 6}, kToMin},    {{0, 1}, kPlusOne}, {{1, 0}, kMinusOne},
    {{2, 3}, kPlusPage}, {{3, 2}, kMinusPage}, {{4, 4}, kThumb},   {{5, 5}, kThumb},
};

// A scroll bar over a negative minimum runs from 0, as DefaultScrollHandler sets it up, so the
// value is shifted by the minimum. With a minimum of -50, the value -20 stands at position 30;
// ComputeScrollValue adds the minimum again when the thumb is moved.
void ShowScrollPosition(MessageRecord* record, const ControlDescriptor* descriptor, int32_t minimum) {
    const SettingValue* binding = GetSelectedBinding(record->window, descriptor);
    if (binding == nullptr) return;
    int64_t value = settings::GetTypedValueAsInt(binding->type, &binding->slot);
    if (minimum < 0) value = std::min<int64_t>(value - minimum, INT32_MAX);
    // The display state is applied first, and a bar that turns out disabled or hidden keeps its
    // old position. When no state can be had, the position is still set.
    uint16_t state = 0;
    if (RefreshDisplayState(record->window, descriptor, &state) && (state == kStateDisabled || state == kStateHidden))
        return;
    // A position that stays needs no repaint of the bar.
    HWND control = ControlWindow(record, descriptor);
    if (GetScrollPos(control, SB_CTL) != static_cast<int>(value))
        SetScrollPos(control, SB_CTL, static_cast<int>(value), TRUE);
}

// ---- trackbar ----

bool ShownRange(MessageRecord* record, const ControlDescriptor* descriptor, bool convert, int32_t* minimum,
                int32_t* maximum) {
    // Without `convert` the range stays in stored units and no binding is needed. With it, both
    // ends pass through the same conversion as the value in GetShownValue, so that range and
    // position share one unit in the control.
    if (!GetControlValueRange(record, descriptor, minimum, maximum)) return false;
    if (!convert) return true;
    const SettingValue* binding = GetSelectedBinding(record->window, descriptor);
    if (binding == nullptr) return false;
    LONG low = 0, high = 0;
    const uint64_t low_slot = SlotOf(*minimum), high_slot = SlotOf(*maximum);
    (void)ConvertDisplayValue(kStoredToShown, binding->setting, binding->type, &low_slot, &low);
    (void)ConvertDisplayValue(kStoredToShown, binding->setting, binding->type, &high_slot, &high);
    *minimum = low;
    *maximum = high;
    return true;
}

// The range in its shown form, sent packed into a range message.
bool SetShownRange(MessageRecord* record, const ControlDescriptor* descriptor, bool convert, UINT message,
                   WPARAM wparam, LPARAM (*pack)(int32_t, int32_t)) {
    // `pack` has to match `message`, since the range messages put the two ends in different halves
    // of lparam: TBM_SETRANGE goes with PackTrackbarRange and UDM_SETRANGE with PackUpDownRange.
    // On false nothing has been sent.
    int32_t minimum = 0, maximum = 0;
    if (!ShownRange(record, descriptor, convert, &minimum, &maximum)) return false;
    SendMessageW(ControlWindow(record, descriptor), message, wparam, pack(minimum, maximum));
    return true;
}

void ShowTrackbarPosition(MessageRecord* record, const ControlDescriptor* descriptor, const TrackbarSpec* spec) {
    LONG value = 0;
    if (!GetShownValue(record->window, descriptor, spec->convert != 0, &value)) return;
    uint16_t state = 0;
    if (GetControlDisplayState(record->window, descriptor, &state, nullptr) &&
        (state == kStateDisabled || state == kStateHidden))
        return;
    HWND control = ControlWindow(record, descriptor);
    // The position is sent only when it differs, which spares a repaint, for example when a
    // refresh follows the user's own drag and the thumb already stands at the value.
    if (SendMessageW(control, TBM_GETPOS, 0, 0) != value) SendMessageW(control, TBM_SETPOS, TRUE, value);
}

// ---- icon ----

// The saved procedure of a subclassed icon, in page-data list 2 under the control and its
// dialog (pages of one sheet share their record).
WNDPROC* SavedIconProcedure(HWND dialog, int32_t control_id) {
    // The id is widened through 32 unsigned bits, so an id of -1 becomes 0xFFFFFFFF.
    // SubclassIconControl and RestoreIconControl build the key in the same way; a different
    // widening in one of them would miss the record.
    return static_cast<WNDPROC*>(FindPageData(2, dialog, static_cast<uint64_t>(static_cast<uint32_t>(control_id)),
                                              reinterpret_cast<uint64_t>(dialog)));
}

// Puts the saved procedure back and frees its block.
void RestoreIconControl(HWND dialog, int32_t control_id) {
    // A missing record means there is nothing to undo, so a second call does nothing. That happens
    // when the page handler restores the control first and WM_NCDESTROY arrives later by some
    // other route.
    WNDPROC* saved = SavedIconProcedure(dialog, control_id);
    if (saved == nullptr) return;
    HWND control = GetDlgItem(dialog, control_id);
    if (control != nullptr && *saved != nullptr)
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(*saved));
    (void)RemovePageData(2, dialog, static_cast<uint64_t>(static_cast<uint32_t>(control_id)),
                         reinterpret_cast<uint64_t>(dialog));
    // The block is freed only after its record has left the page data; otherwise a lookup in
    // between could return a pointer to freed memory.
    GlobalFree(saved);
}

// Window procedure of an icon control whose spec has paint_mode 1. It holds no state of its own:
// on each message it finds the dialog, the id and the saved procedure again, and passes most
// messages on to that procedure.
LRESULT CALLBACK IconControlProc(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    HWND dialog = GetParent(control);
    const int32_t id = GetDlgCtrlID(control);
    WNDPROC* saved = SavedIconProcedure(dialog, id);
    // The procedure is copied out of the block before the message is handled. On WM_NCDESTROY,
    // RestoreIconControl frees the block, yet the last call below still needs the procedure.
    const WNDPROC procedure = saved != nullptr ? *saved : nullptr;
    // WM_SHOWWINDOW goes to DefWindowProcW and ends here, so the saved procedure does not see it.
    if (message == WM_SHOWWINDOW) {
        (void)DefWindowProcW(control, message, wparam, lparam);
        return 0;
    }
    if (message == WM_PAINT) {
        PAINTSTRUCT paint{};
        BeginPaint(control, &paint);
        int number = kNoWindow;
        // The control knows only its parent, so it asks the dialog for the window number by
        // message. `number` starts as kNoWindow and keeps that value if the dialog does not fill
        // it in.
        SendMessageW(dialog, kUmGetWindowNumber, 0, reinterpret_cast<LPARAM>(&number));
        const ControlDescriptor* descriptor = FindControlDescriptor(dialog, number, id);
        settings::OptionList* list = descriptor != nullptr ? GetSelectedOptionList(dialog, descriptor) : nullptr;
        // The selected option is looked up again at each paint, so a changed setting needs no more
        // than the invalidation in RefreshIcon to bring the new icon. An index outside the list
        // leaves the present icon in place.
        const int32_t index = descriptor != nullptr ? GetSelectedOptionIndex(dialog, descriptor) : -1;
        if (list != nullptr && index >= 0 && index < list->count)
            SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(settings::GetOptionListEntryIcon(list, index)), 0);
        EndPaint(control, &paint);
    } else if (message == WM_NCDESTROY) {
        // The control ends subclassed: its own procedure comes back before it goes.
        RestoreIconControl(dialog, id);
    }
    return procedure != nullptr ? CallWindowProcW(procedure, control, message, wparam, lparam) : 0;
}

// Sizes the control for a system icon, saves its window procedure and, for paint_mode 1, installs
// IconControlProc. The saved block also marks the control as set up, even in other paint modes,
// where the procedure itself is left alone.
bool SubclassIconControl(MessageRecord* record, const ControlDescriptor* descriptor, const IconSpec* spec) {
    HWND dialog = record->window;
    HWND control = ControlWindow(record, descriptor);
    const settings::OptionList* list = GetSelectedOptionList(dialog, descriptor);
    if (control == nullptr || list == nullptr || list->count < 1) return false;
    // A second activation stops here. Without this test the procedure saved next would be
    // IconControlProc itself, which would then call itself without end.
    if (SavedIconProcedure(dialog, descriptor->control_id) != nullptr) return true;
    RECT window_rect{}, client{};
    GetWindowRect(control, &window_rect);
    GetClientRect(control, &client);
    // The difference between window and client size is the border, which is added so that the
    // client area fits the icon exactly. With a 32 pixel icon, a window 40 wide and a client area
    // 36 wide, cx is 32 + 40 - 36 = 36.
    const int cx = GetSystemMetrics(SM_CXICON) + (window_rect.right - window_rect.left) - client.right;
    const int cy = GetSystemMetrics(SM_CYICON) + (window_rect.bottom - window_rect.top) - client.bottom;
    SetWindowPos(control, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER);
    auto* block = static_cast<WNDPROC*>(GlobalAlloc(GPTR, sizeof(WNDPROC)));
    if (block == nullptr) return false;
    *block = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWLP_WNDPROC));
    const uint64_t key = static_cast<uint64_t>(static_cast<uint32_t>(descriptor->control_id));
    // The block is registered before the procedure is replaced, because IconControlProc finds the
    // old procedure through this record and may receive messages as soon as it is installed. Until
    // registration succeeds the block belongs to this function, which frees it on failure.
    if (AddPageData(2, dialog, key, reinterpret_cast<uint64_t>(dialog), block) != 0) {
        GlobalFree(block);
        return false;
    }
    if (spec->paint_mode == 1 &&
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(IconControlProc)) == 0) {
        (void)RemovePageData(2, dialog, key, reinterpret_cast<uint64_t>(dialog));
        GlobalFree(block);
        return false;
    }
    return true;
}

// Realizes the shown option's palette in the control; the number of colours changed.
UINT RealizeIconPalette(MessageRecord* record, const ControlDescriptor* descriptor) {
    // A missing list, control, palette or valid index gives 0, which DefaultIconHandler takes as
    // no repaint needed. The index test matters because GetSelectedOptionIndex can lie outside the
    // list.
    settings::OptionList* list = GetSelectedOptionList(record->window, descriptor);
    const int32_t index = GetSelectedOptionIndex(record->window, descriptor);
    HWND control = ControlWindow(record, descriptor);
    if (list == nullptr || control == nullptr || index < 0 || index >= list->count) return 0;
    HPALETTE palette = settings::GetOptionListEntryPalette(list, index);
    if (palette == nullptr) return 0;
    HDC dc = GetDC(control);
    HPALETTE old = SelectPalette(dc, palette, FALSE);
    const UINT changed = RealizePalette(dc);
    // The old palette is selected back before the DC is released, so the DC does not keep hold of
    // a palette that belongs to the option list.
    SelectPalette(dc, old, FALSE);
    ReleaseDC(control, dc);
    return changed;
}

// The display state is refreshed only when bit 0 of `state_switch` is set and bit 0 of
// `state_override` is clear. The palette is realized before the invalidation, so that the repaint
// already finds its colours mapped.
void RefreshIcon(MessageRecord* record, const ControlDescriptor* descriptor, const IconSpec* spec) {
    if ((spec->state_switch & 1) != 0 && (spec->state_override & 1) == 0)
        (void)RefreshDisplayState(record->window, descriptor, nullptr);
    (void)RealizeIconPalette(record, descriptor);
    InvalidateRect(ControlWindow(record, descriptor), nullptr, TRUE);
}

// A plain cast would wrap: 40000 would become -25536. Clamping gives 32767 instead, and -40000
// gives -32768, so a large value stays at its own end of the range.
int16_t ClampToHalf(int32_t value) {
    return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

}  // namespace

// Returns null for a kind without a row, so the caller has to test the result. The end row is
// recognized by its null handler before its kind is compared; a lookup of kind 0 therefore ends
// the search instead of matching it.
ControlHandler LookupKindHandler(uint16_t kind) {
    for (const KindHandlerRow& row : kKindHandlerTable) {
        if (row.handler == nullptr) break;
        if (static_cast<uint16_t>(row.kind) == kind) return row.handler;
    }
    return nullptr;
}

int32_t GetListItemHeight(HWND dialog, int32_t control_id) {
    const int height = IsTallListControl(control_id) ? 26 : 15;
    HDC dc = GetDC(dialog);
    // The row height is 26 for the controls IsTallListControl picks out and 15 for others, scaled
    // by the vertical resolution of the dialog's DC. It is a height in pixels and has to be asked
    // for again if the resolution changes.
    const int scaled = ScaleForDpi(dc, height, LOGPIXELSY);
    if (dc != nullptr) ReleaseDC(dialog, dc);
    return scaled;
}

// ---- display states ----

BOOL ApplyDisplayState(HWND control, uint16_t state) {
    if (control == nullptr) return FALSE;
    const bool hidden = state == kStateHidden;
    // Three states disable the control; every other state enables it, kStateEditReadOnly included.
    // That is why ApplyComboDisplayState changes the read-only state before it calls here.
    const bool enabled = !(state == kStateDisabled || state == kStateHidden || state == kStateShownDisabled);
    if (hidden) {
        // Hiding a window does not disable it, so both are done. The other branch undoes both,
        // which lets a control return from hidden to usable in one call.
        EnableWindow(control, FALSE);
        ShowWindow(control, SW_HIDE);
    } else {
        ShowWindow(control, SW_SHOW);
        EnableWindow(control, enabled ? TRUE : FALSE);
    }
    return TRUE;
}

// A combo box is given no read-only form here, so a read-only state is shown as disabled. The
// other states follow ApplyDisplayState unchanged.
BOOL ApplyComboDisplayState(HWND control, uint16_t state) {
    return ApplyDisplayState(control, state == kStateEditReadOnly ? kStateDisabled : state);
}

BOOL ApplyEditDisplayState(HWND control, int32_t control_id, uint16_t state) {
    if (control == nullptr) return FALSE;
    HWND dialog = GetParent(control);
    const BOOL read_only = state == kStateEditReadOnly ? TRUE : FALSE;
    // The read-only style is sent for each state, with FALSE for all but kStateEditReadOnly, so a
    // field that was read-only before becomes writable again. The field itself stays enabled while
    // read-only, and its text can still be selected.
    SendDlgItemMessageW(dialog, control_id, EM_SETREADONLY, static_cast<WPARAM>(read_only), 0);
    if (state == kStateHidden) {
        EnableWindow(control, FALSE);
        ShowWindow(control, SW_HIDE);
    } else {
        ShowWindow(control, SW_SHOW);
        EnableWindow(control, state == kStateDisabled ? FALSE : TRUE);
    }
    return TRUE;
}

// Applies the state by the rule of the control's kind: edit fields and combo boxes have their own,
// all others share ApplyDisplayState. On FALSE `*state` is left as it was, so callers set it
// beforehand. TRUE means that a state was found, even if the dialog has no such control window.
BOOL RefreshDisplayState(HWND dialog, const ControlDescriptor* descriptor, uint16_t* state) {
    int32_t id = 0;
    uint16_t shown = 0;
    if (!GetControlId(descriptor, &id) || !GetControlDisplayState(dialog, descriptor, &shown, nullptr)) return FALSE;
    HWND control = GetDlgItem(dialog, id);
    if (descriptor->kind == kKindEditField) {
        (void)ApplyEditDisplayState(control, id, shown);
    } else if (descriptor->kind == kKindComboBox) {
        (void)ApplyComboDisplayState(control, shown);
    } else {
        (void)ApplyDisplayState(control, shown);
    }
    if (state != nullptr) *state = shown;
    return TRUE;
}

BOOL GetShownValue(HWND dialog, const ControlDescriptor* descriptor, BOOL convert, LONG* value) {
    const SettingValue* binding = GetSelectedBinding(dialog, descriptor);
    if (binding == nullptr || value == nullptr) return FALSE;
    *value = settings::GetTypedValueAsInt(binding->type, &binding->slot);
    // `*value` already holds the stored number at this point, so it is the answer when no
    // conversion is wanted or when the binding has no setting to convert by.
    if (!convert || binding->setting == kNoSetting) return TRUE;
    return ConvertDisplayValue(kStoredToShown, binding->setting, binding->type, &binding->slot, value);
}

// In a record that is not editable, only kStateShow and kStateHidden pass through; any other code
// turns into kStateDisabled. For example, kStateEditReadOnly stays as it is while editable is
// nonzero and becomes kStateDisabled when it is 0.
uint16_t ConstraintDisplayState(int32_t editable, uint16_t code) {
    return editable != 0 || code == kStateShow || code == kStateHidden ? code : kStateDisabled;
}

// Takes the state from a fresh constraint check of the setting, not from GetControlDisplayState as
// RefreshDisplayState does. When the check does not finish, the control keeps its present state.
BOOL RefreshConstraintState(MessageRecord* record, const ControlDescriptor* descriptor) {
    if (record == nullptr || descriptor == nullptr) return FALSE;
    const SettingValue* binding = GetSelectedBinding(record->window, descriptor);
    SheetState* sheet = GetSheetState(record->window);
    if (binding == nullptr || sheet == nullptr) return FALSE;
    settings::ConstraintResult* result = settings::AllocConstraintResult();
    if (result == nullptr) return FALSE;
    const bool checked = settings::CheckConstraints(0, sheet->printer, record->context, record->devmode,
                                                    record->printer_data, nullptr, binding->setting, binding->type,
                                                    nullptr, result, nullptr, 0) == settings::kConstraintDone;
    // The code is copied out first, because the result is freed before `checked` is tested. In
    // this order both the good and the failed check release it.
    const uint16_t code = result->code;
    (void)settings::FreeConstraintResult(result);
    if (!checked) return FALSE;
    return ApplyDisplayState(ControlWindow(record, descriptor), ConstraintDisplayState(record->editable, code));
}

BOOL ComputeScrollValue(uint32_t direction, uint16_t page_step, int code, WORD thumb, int32_t current,
                        int32_t minimum, int32_t maximum, int32_t* value) {
    // `minimum` must not exceed `maximum`, since std::clamp requires this. Any direction other
    // than 0 uses the second column.
    const int column = direction == 0 ? 0 : 1;
    const ScrollRow* row = nullptr;
    for (const ScrollRow& r : kScrollRows)
        if (r.code[column] == code) row = &r;
    if (row == nullptr || value == nullptr) return FALSE;
    // The sum is formed in 64 bits, so a step from a value near INT32_MAX cannot overflow before
    // the clamp. With current 95, a page step of 10 and a maximum of 100, `next` is 105 and the
    // result is 100.
    int64_t next = current;
    switch (row->action) {
        case kToMax: next = maximum; break;
        case kToMin: next = minimum; break;
        case kPlusOne: next = int64_t{current} + 1; break;
        case kMinusOne: next = int64_t{current} - 1; break;
        case kPlusPage: next = int64_t{current} + page_step; break;
        case kMinusPage: next = int64_t{current} - page_step; break;
        // Undoes the shift of a bar that starts at 0 over a negative minimum: thumb 30 with a
        // minimum of -50 gives -20. With a minimum of 0 or more the bar carries the real values
        // and nothing is added.
        default: next = int64_t{thumb} + (minimum < 0 ? minimum : 0); break;
    }
    *value = static_cast<int32_t>(std::clamp<int64_t>(next, minimum, maximum));
    return TRUE;
}

// UDM_SETRANGE wants the upper end in the low half and the lower end in the high half, the reverse
// of the trackbar's order. The range 0 to 40000 is sent as 32767 in the low half and 0 in the high
// half.
LPARAM PackUpDownRange(int32_t lower, int32_t upper) {
    return MAKELPARAM(static_cast<WORD>(ClampToHalf(upper)), static_cast<WORD>(ClampToHalf(lower)));
}

// TBM_SETRANGE wants the minimum in the low half and the maximum in the high half. Swapping this
// function with PackUpDownRange would turn the range round without any error from the control.
LPARAM PackTrackbarRange(int32_t minimum, int32_t maximum) {
    return MAKELPARAM(static_cast<WORD>(ClampToHalf(minimum)), static_cast<WORD>(ClampToHalf(maximum)));
}

// ---- handlers ----

int32_t DefaultCheckHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                            const ControlDescriptor* descriptor, const void*) {
    if (record == nullptr || descriptor == nullptr) return 0;
    if (IsActivationOrRefresh(message, lparam)) {
        ShowCheckState(record, descriptor);
        return 0;
    }
    if (message != WM_COMMAND) return 0;
    if (HIWORD(wparam) != BN_CLICKED) return 1;
    const settings::OptionList* list = GetSelectedOptionList(record->window, descriptor);
    SettingValue* binding = GetSelectedBinding(record->window, descriptor);
    if (list == nullptr || list->count < 2 || list->entries == nullptr || binding == nullptr) {
        EnableWindow(ControlWindow(record, descriptor), FALSE);
        return 0;
    }
    // The state of the box after the click picks the option: checked takes entries[0], cleared
    // takes entries[1]. This mirrors ShowCheckState, and the two must change together.
    const int32_t option = IsDlgButtonChecked(record->window, descriptor->control_id) == BST_CHECKED ? 0 : 1;
    // The click has already altered the box on screen, so a change that was not made has to be
    // shown back from the setting.
    if (ChangeTo(record, descriptor, binding, &list->entries[option].value) == kChangeNotMade)
        ShowCheckState(record, descriptor);
    return 0;
}

int32_t DefaultRadioHandler(MessageRecord* record, UINT message, WPARAM, LPARAM lparam,
                            const ControlDescriptor* descriptor, const void* kind_data) {
    if (record == nullptr || descriptor == nullptr) return 0;
    const auto* spec = static_cast<const RadioSpec*>(kind_data);
    if (IsActivationOrRefresh(message, lparam)) {
        (void)ShowRadioState(record, descriptor, spec);
        return 0;
    }
    if (message != WM_COMMAND) return 0;
    // A command from a button that is not checked is ignored. Only the button that ends up checked
    // writes its option, so one choice does not lead to two competing changes.
    if (IsDlgButtonChecked(record->window, descriptor->control_id) != BST_CHECKED) return 0;
    const settings::OptionList* list = GetSelectedOptionList(record->window, descriptor);
    SettingValue* binding = GetSelectedBinding(record->window, descriptor);
    const int32_t n = RadioPosition(spec, descriptor->control_id, list);
    if (n < 0 || binding == nullptr) {
        EnableWindow(ControlWindow(record, descriptor), FALSE);
        return 0;
    }
    // The whole group is shown again, not just this button, because choosing it also cleared the
    // button that was checked before.
    if (ChangeTo(record, descriptor, binding, &list->entries[n].value) == kChangeNotMade) ShowRadioGroup(record, spec);
    return 0;
}

int32_t DefaultGroupHandler(MessageRecord* record, UINT message, WPARAM, LPARAM lparam,
                            const ControlDescriptor* descriptor, const void*) {
    // `record` and `descriptor` go on untested, since RefreshConstraintState returns FALSE when
    // either is null.
    if (IsActivationOrRefresh(message, lparam)) (void)RefreshConstraintState(record, descriptor);
    return 0;
}

int32_t DefaultStaticHandler(MessageRecord* record, UINT message, WPARAM, LPARAM lparam,
                             const ControlDescriptor* descriptor, const void* kind_data) {
    const auto* spec = static_cast<const StaticSpec*>(kind_data);
    if (record == nullptr || descriptor == nullptr || spec == nullptr || !IsActivationOrRefresh(message, lparam)) return 0;
    HWND window = record->window;
    if (spec->mode == kStaticOptionText) {
        const settings::OptionList* list = GetSelectedOptionList(window, descriptor);
        const int32_t index = GetSelectedOptionIndex(window, descriptor);
        if (list != nullptr && list->entries != nullptr && index >= 0 && index < list->count)
            SetDlgItemTextW(window, descriptor->control_id, list->entries[index].text);
    } else if (spec->mode == kStaticResourceString) {
        // The low 16 bits are read as a signed number: 0x12345 gives 0x2345, while 0x8001 comes
        // out negative and is not loaded. An id that is not positive, or a string that fails to
        // load, leaves the control's present text.
        const auto id = static_cast<int16_t>(spec->string_id & 0xFFFF);
        WCHAR text[257] = {};
        HINSTANCE module = settings::GetResourceModule();
        if (id > 0 && module != nullptr && LoadStringW(module, static_cast<UINT>(id), text, 257) > 0)
            SetDlgItemTextW(window, descriptor->control_id, text);
    } else if (spec->mode != kStaticStateOnly) {
        // An unknown mode leaves before the display state is refreshed, so such a control is not
        // touched at all.
        return 0;
    }
    (void)RefreshDisplayState(window, descriptor, nullptr);
    return 0;
}

int32_t DefaultFileNameTextHandler(MessageRecord* record, UINT message, WPARAM, LPARAM lparam,
                                   const ControlDescriptor* descriptor, const void* kind_data) {
    const auto* spec = static_cast<const FileNameTextSpec*>(kind_data);
    if (record == nullptr || descriptor == nullptr || !IsActivationOrRefresh(message, lparam)) return 0;
    HWND window = record->window;
    // The binding of the source control has to be selected before the list is read below, so that
    // the option looked up is the source's and not this control's own. If it cannot be selected,
    // the text stays as it was.
    if (spec != nullptr && spec->source != kNoId &&
        !SelectBindingLikeControl(window, record, descriptor, record->window_number, spec->source))
        return 0;
    const settings::OptionList* list = GetSelectedOptionList(window, descriptor);
    const WCHAR* text = nullptr;
    if (list != nullptr && list->entries != nullptr && list->count > 0) {
        // A free-text list is read at entry 0 without asking for the selected index. Other kinds
        // use the selected option, and an index outside the list leaves `text` null.
        const int32_t index = list->kind == settings::kListFreeText ? 0 : GetSelectedOptionIndex(window, descriptor);
        if (index >= 0 && index < list->count) text = list->entries[index].text;
    }
    const WCHAR* name = nullptr;
    // The name is what follows the last carriage return, since each one found moves `name` on. The
    // text "Label\rfile.dat" shows "file.dat"; a text without a carriage return, or no text at
    // all, clears the control.
    for (const WCHAR* c = text; c != nullptr && *c != 0; ++c)
        if (*c == u'\r') name = c + 1;
    SetDlgItemTextW(window, descriptor->control_id, name != nullptr ? name : u"");
    (void)RefreshDisplayState(window, descriptor, nullptr);
    return 0;
}

int32_t DefaultScrollHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                             const ControlDescriptor* descriptor, const void* kind_data) {
    const auto* spec = static_cast<const ScrollSpec*>(kind_data);
    if (record == nullptr || descriptor == nullptr || spec == nullptr) return 0;
    int32_t minimum = 0, maximum = 0;
    if (IsActivationOrRefresh(message, lparam)) {
        if (!GetControlValueRange(record, descriptor, &minimum, &maximum)) return 0;
        if (IsActivation(message, lparam)) {
            if (minimum < 0) {
                // The span is computed in 64 bits and capped, because the distance from a negative
                // minimum to a large maximum can exceed an int. A range of -50 to 50 becomes 0 to
                // 100 on the bar.
                const int64_t span = std::min<int64_t>(int64_t{maximum} - minimum, INT32_MAX);
                SetScrollRange(ControlWindow(record, descriptor), SB_CTL, 0, static_cast<int>(span), FALSE);
            } else {
                SetScrollRange(ControlWindow(record, descriptor), SB_CTL, minimum, maximum, FALSE);
            }
        }
        ShowScrollPosition(record, descriptor, minimum);
        return 0;
    }
    if (message != WM_HSCROLL && message != WM_VSCROLL) return 0;
    SettingValue* binding = GetSelectedBinding(record->window, descriptor);
    if (binding == nullptr || !GetControlValueRange(record, descriptor, &minimum, &maximum)) return 0;
    int32_t value = 0;
    // The new value is worked out from the setting, not from where the bar stands. Codes without a
    // row in kScrollRows, such as SB_ENDSCROLL, return 1 and change nothing.
    if (!ComputeScrollValue(spec->direction, spec->page_step, LOWORD(wparam), HIWORD(wparam),
                            settings::GetTypedValueAsInt(binding->type, &binding->slot), minimum, maximum, &value))
        return 1;
    if (binding->setting == kNoSetting) return 0;
    const uint64_t slot = SlotOf(value);
    (void)ChangeTo(record, descriptor, binding, &slot);
    return 0;
}

int32_t DefaultTrackbarHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                               const ControlDescriptor* descriptor, const void* kind_data) {
    const auto* spec = static_cast<const TrackbarSpec*>(kind_data);
    if (record == nullptr || descriptor == nullptr || spec == nullptr) return 0;
    HWND control = ControlWindow(record, descriptor);
    if (IsActivationOrRefresh(message, lparam)) {
        if (IsActivation(message, lparam)) {
            // Without a range no position is set either, as the trackbar would hold it to whatever
            // range it had before.
            if (!SetShownRange(record, descriptor, spec->convert != 0, TBM_SETRANGE, TRUE, PackTrackbarRange))
                return 0;
            SendMessageW(control, TBM_SETPAGESIZE, 0, spec->page_size);
            if (spec->tick_frequency != 0) SendMessageW(control, TBM_SETTICFREQ, spec->tick_frequency, 0);
        }
        ShowTrackbarPosition(record, descriptor, spec);
        return 0;
    }
    if (message != WM_HSCROLL && message != WM_VSCROLL) return 0;
    const int code = LOWORD(wparam);
    if (code != TB_LINEUP && code != TB_LINEDOWN && code != TB_THUMBPOSITION && code != TB_THUMBTRACK &&
        code != TB_ENDTRACK)
        return 1;  // page and end keys: the change comes with the following TB_ENDTRACK
    SettingValue* binding = GetSelectedBinding(record->window, descriptor);
    if (binding == nullptr) return 0;
    // The trackbar has already moved itself by the time the message arrives, so its position is
    // read back instead of being computed from the code as for a scroll bar.
    LONG value = static_cast<LONG>(SendMessageW(control, TBM_GETPOS, 0, 0));
    // The trackbar carries shown units in this mode, so its position is turned back into the
    // stored form before it is written. The display path converts the other way.
    if (spec->convert != 0) {
        const uint64_t shown = SlotOf(value);
        (void)ConvertDisplayValue(kShownToStored, binding->setting, binding->type, &shown, &value);
    }
    const uint64_t slot = SlotOf(value);
    if (ChangeTo(record, descriptor, binding, &slot) == kChangeNotMade) ShowTrackbarPosition(record, descriptor, spec);
    return 0;
}

namespace {

// For an edit field, `kind_data` points to a pointer to the spec, unlike the other kinds here,
// whose data is the spec itself. Both levels may be null, and either one gives null.
EditFieldSpec* BuddySpec(const ControlDescriptor* buddy) {
    const auto* holder = buddy != nullptr ? static_cast<EditFieldSpec* const*>(buddy->kind_data) : nullptr;
    return holder != nullptr ? *holder : nullptr;
}

// A shown up-down value in its stored form: back from 0.01 inch, then from the shown form.
LONG StoredStepValue(const SettingValue* binding, const UpDownSpec* spec, BOOL inch, LONG shown) {
    // The order matters: the inch step was the last one applied for display, so it is undone
    // first. A shown 100, one inch, becomes 254 tenths of a millimetre before any further
    // conversion. If that conversion fails, the unconverted value is kept.
    LONG value = inch ? settings::HundredthInchToTenthMm(shown) : shown;
    if (spec->convert != 0) {
        const int32_t wide = value;
        LONG stored = value;
        if (ConvertDisplayValue(kShownToStored, binding->setting, binding->type, &wide, &stored)) value = stored;
    }
    return value;
}

// The buddy's result of a step: shown again when nothing changed, else through its accept
// callback to the setting; a change not taken shows the setting again.
int32_t ApplyUpDownStep(MessageRecord* record, UINT message, const ControlDescriptor* descriptor,
                        const UpDownSpec* spec, const ControlDescriptor* buddy, EditFieldSpec* buddy_spec,
                        int32_t step, LONG value) {
    // Step 2 is the answer of StepUpDownValue for an unchanged value, so only the buddy's text is
    // written again and the setting is left alone.
    if (step == 2) {
        (void)ShowEditValue(record, buddy, buddy_spec);
        return 0;
    }
    SettingValue* binding = GetSelectedBinding(record->window, descriptor);
    if (binding == nullptr) return 1;
    // The callback receives the address of `value` and may change it, so the slot is built only
    // afterwards. Without a callback the value counts as accepted.
    bool taken = buddy_spec->accept == nullptr ||
                 buddy_spec->accept(record, message, buddy, buddy_spec, 1, &value) == kAcceptGoOn;
    if (taken) {
        const uint64_t slot = SlotOf(value);
        taken = ChangeTo(record, descriptor, binding, &slot) == kChangeDone;
    }
    // Both a refusal by the callback and any result other than kChangeDone end here. The up-down
    // has moved already, so its position and the buddy's text are both put back to the setting.
    if (!taken) {
        LONG shown = 0;
        if (GetShownValue(record->window, descriptor, spec->convert != 0, &shown))
            SendMessageW(ControlWindow(record, descriptor), UDM_SETPOS, 0,
                         MAKELPARAM(static_cast<WORD>(ClampToHalf(shown)), 0));
        (void)ShowEditValue(record, buddy, buddy_spec);
    }
    return 0;
}

}  // namespace

int32_t StepUpDownValue(HWND dialog, MessageRecord* record, WPARAM wparam, LPARAM lparam,
                        const ControlDescriptor* descriptor, const UpDownSpec* spec, BOOL inch, LONG* value) {
    (void)lparam;
    // Returns 0 when no value can be worked out, 1 when `*value` holds a new stored value, and 2
    // when nothing changed. The caller must test for 0 before it uses `*value`.
    if (dialog == nullptr || record == nullptr || descriptor == nullptr || spec == nullptr || value == nullptr)
        return 0;
    const SettingValue* binding = GetSelectedBinding(dialog, descriptor);
    const ControlDescriptor* buddy = FindSiblingControl(dialog, record->window_number, descriptor, kKindEditField);
    EditFieldSpec* buddy_spec = BuddySpec(buddy);
    LONG current = 0;
    if (binding == nullptr || buddy_spec == nullptr ||
        !GetShownValue(dialog, descriptor, spec->convert != 0, &current))
        return 0;
    const LONG base = inch ? settings::TenthMmToHundredthInch(current) : current;
    // Moving the focus takes it from the edit field, which may answer by committing its text.
    // DefaultUpDownHandler marks the pending text busy around this call for that reason.
    SetFocus(GetDlgItem(dialog, descriptor->control_id));
    EditValue typed{};
    const bool usable = ReadEditValue(record, buddy, &typed, buddy_spec, 1) == 0;
    // The text is freed whether or not the field could be read as a number; only `typed.number` is
    // used from here on.
    if (typed.text != nullptr) GlobalFree(typed.text);
    int32_t minimum = 0, maximum = 0;
    if (!GetControlValueRange(record, descriptor, &minimum, &maximum)) return 0;
    // The high half is read as a signed 16-bit number, so 0xFFFF means -1 and not 65535. This
    // matches the clamping used when the position was set.
    LONG position = static_cast<int16_t>(HIWORD(wparam));
    if (position == current) {
        if (!usable || typed.number == current) {
            *value = current;
            return 2;
        }
        // The up-down stood at its range end and could not move.
        if (current == minimum)
            position = current - 1;
        else if (current == maximum)
            position = current + 1;
    }
    LONG start = base;
    // A typed number that was not yet committed is the starting point, but only if its stored form
    // lies within the range; otherwise the step starts from the setting's value.
    if (usable) {
        const LONG stored = StoredStepValue(binding, spec, inch, typed.number);
        if (stored >= minimum && stored <= maximum) start = typed.number;
    }
    // Only the distance moved is taken from the up-down, not its position. Without conversion or
    // inches, current 10, position 11 and a typed 20 give 21; with a maximum of 20 this is clamped
    // to 20.
    const LONG stored = StoredStepValue(binding, spec, inch, start + (position - current));
    *value = std::clamp<LONG>(stored, minimum, maximum);
    return 1;
}

int32_t DefaultUpDownHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                             const ControlDescriptor* descriptor, const void* kind_data) {
    const auto* spec = static_cast<const UpDownSpec*>(kind_data);
    if (record == nullptr || descriptor == nullptr || spec == nullptr) return 0;
    HWND control = ControlWindow(record, descriptor);
    if (IsActivationOrRefresh(message, lparam)) {
        // The range is sent before the position, because an up-down control limits UDM_SETPOS to
        // the range it has at that moment.
        if (IsActivation(message, lparam) &&
            !SetShownRange(record, descriptor, spec->convert != 0, UDM_SETRANGE, 0, PackUpDownRange))
            return 0;
        LONG value = 0;
        if (GetShownValue(record->window, descriptor, spec->convert != 0, &value))
            SendMessageW(control, UDM_SETPOS, 0, MAKELPARAM(static_cast<WORD>(ClampToHalf(value)), 0));
        (void)RefreshDisplayState(record->window, descriptor, nullptr);
        return 0;
    }
    if (message != WM_VSCROLL) return 0;
    const ControlDescriptor* buddy =
        FindSiblingControl(record->window, record->window_number, descriptor, kKindEditField);
    EditFieldSpec* buddy_spec = BuddySpec(buddy);
    if (buddy == nullptr || buddy_spec == nullptr) return 1;
    // The arrows of a read-only field do nothing, so the field's read-only style also locks the
    // up-down beside it.
    if ((GetWindowLongW(GetDlgItem(record->window, buddy->control_id), GWL_STYLE) & ES_READONLY) != 0) return 0;
    const SheetState* sheet = GetSheetState(record->window);
    // Inches are used only if the buddy is a length field and the sheet's current unit is 1;
    // without a sheet state the step stays in the stored unit.
    const BOOL inch = (buddy_spec->flags & kEditLength) != 0 && sheet != nullptr && sheet->current_unit == 1;
    // The buddy's loss of focus to the up-down must not commit its text meanwhile.
    PendingEditText* pending = FindPendingEditText(record->window, buddy->control_id);
    // The mark stays set until the step has been applied and is cleared at the single exit below.
    // A return added in between would leave the field marked busy.
    if (pending != nullptr) pending->busy = 1;
    LONG value = 0;
    const int32_t step = StepUpDownValue(record->window, record, wparam, lparam, descriptor, spec, inch, &value);
    const int32_t result =
        step == 0 ? 1 : ApplyUpDownStep(record, message, descriptor, spec, buddy, buddy_spec, step, value);
    if (pending != nullptr) pending->busy = 0;
    return result;
}

int32_t DefaultIconHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor, const void* kind_data) {
    const auto* spec = static_cast<const IconSpec*>(kind_data);
    if (record == nullptr || descriptor == nullptr || spec == nullptr) return 0;
    const int32_t code = GetNotificationCode(message, lparam);
    if (code == -200) {
        // Setup fails for an empty option list or a missing control, and then nothing is drawn or
        // refreshed. On a repeated activation it returns true at once, and only the refresh runs.
        if (!SubclassIconControl(record, descriptor, spec)) return 0;
        RefreshIcon(record, descriptor, spec);
        return 0;
    }
    if (message == kUmRefresh) {
        RefreshIcon(record, descriptor, spec);
        return 0;
    }
    // For WM_PALETTECHANGED, wparam names the window that caused the change. The control's own
    // change is skipped, since answering it would realize the palette again and send the same
    // message round in a loop.
    if (message == WM_QUERYNEWPALETTE ||
        (message == WM_PALETTECHANGED && reinterpret_cast<HWND>(wparam) != ControlWindow(record, descriptor))) {
        const UINT changed = RealizeIconPalette(record, descriptor);
        if (changed > 0) InvalidateRect(ControlWindow(record, descriptor), nullptr, TRUE);
        return static_cast<int32_t>(changed);
    }
    // Both codes end the page's use of the icon, so the original procedure goes back while the
    // control still exists.
    if (code == -202 || code == -203) {
        RestoreIconControl(record->window, descriptor->control_id);
        return 0;
    }
    // Gives the caller the spec's address through the pointer in lparam. The spec is not copied,
    // and a zero lparam returns 1 with nothing written.
    if (message == kUmControl0) {
        if (lparam == 0) return 1;
        *reinterpret_cast<const IconSpec**>(lparam) = spec;
        return 0;
    }
    return 0;
}

}  // namespace kelv::ui
