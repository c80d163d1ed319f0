// The default handlers of the control kinds, looked up by the low 16 bits of a kind
// code. A kind gets its row here when its default handler is built; until then its
// controls are served by their own handlers only.
#include "framework/control_kinds.h"

#include "framework/binding.h"
#include "framework/dispatch.h"
#include "framework/edit_fields.h"

namespace kelv::ui {
namespace {

struct KindHandlerRow {
    uint64_t kind;
    ControlHandler handler;
};

// Ended by a row whose handler is null.
constexpr KindHandlerRow kKindHandlerTable[] = {
    {kKindEditField, DefaultEditHandler},
    {0, nullptr},
};

}  // namespace

ControlHandler LookupKindHandler(uint16_t kind) {
    for (const KindHandlerRow& row : kKindHandlerTable) {
        if (row.handler == nullptr) break;
        if (static_cast<uint16_t>(row.kind) == kind) return row.handler;
    }
    return nullptr;
}

namespace {

void Show(HWND control, bool shown, bool enabled) {
    EnableWindow(control, enabled ? TRUE : FALSE);
    ShowWindow(control, shown ? SW_SHOW : SW_HIDE);
}

void SetReadOnly(HWND control, bool read_only) {
    HWND parent = GetParent(control);
    if (parent != nullptr)
        SendDlgItemMessageW(parent, GetDlgCtrlID(control), EM_SETREADONLY, read_only ? TRUE : FALSE, 0);
    else
        SendMessageW(control, EM_SETREADONLY, read_only ? TRUE : FALSE, 0);
}

}  // namespace

void ApplyDisplayState(HWND control, uint16_t state) {
    if (control == nullptr) return;
    Show(control, state != kDisplayHidden, state != kDisplayDisabled && state != kDisplayHidden &&
                                               state != kDisplayShownDisabled);
}

void ApplyComboDisplayState(HWND control, uint16_t state) {
    if (control == nullptr) return;
    Show(control, state != kDisplayHidden,
         state != kDisplayDisabled && state != kDisplayHidden && state != kDisplayShownDisabled &&
             state != kDisplayReadOnlyEdit);
}

void ApplyEditDisplayState(HWND control, uint16_t state) {
    if (control == nullptr) return;
    SetReadOnly(control, state == kDisplayReadOnlyEdit);
    Show(control, state != kDisplayHidden, state != kDisplayDisabled && state != kDisplayHidden);
}

BOOL RefreshDisplayState(HWND window, const ControlDescriptor* descriptor, uint16_t* state) {
    if (window == nullptr || descriptor == nullptr || state == nullptr) return FALSE;
    HWND control = GetDlgItem(window, descriptor->control_id);
    const uint16_t setting = GetSelectedSettingId(window, descriptor);
    uint16_t second = 0;
    if (control == nullptr || setting == 0 || !GetSettingDisplayState(window, setting, state, &second)) return FALSE;
    if (descriptor->kind == kKindEditField)
        ApplyEditDisplayState(control, *state);
    else if (descriptor->kind == kKindComboBox)
        ApplyComboDisplayState(control, *state);
    else
        ApplyDisplayState(control, *state);
    return TRUE;
}

}  // namespace kelv::ui
