// The life of a page or dialog between its activation and deactivation. An activation
// after a refused deactivation keeps the unit the user chose, so the page shows again
// exactly what was refused.
#include "framework/window_life_cycle.h"

#include <string>

#include "framework/binding.h"
#include "framework/labels.h"
#include "settings/model/model_context.h"
#include "settings/services/module_services.h"
#include "ui/consistency_checks.h"
#include "win/commctrl.h"

namespace kelv::ui {
namespace {

// Shows or hides and disables a control of a read-only sheet by its flags and state.
void PresentReadOnly(HWND window, const ControlDescriptor& descriptor) {
    if (descriptor.control_id == kNoId) return;
    HWND control = GetDlgItem(window, descriptor.control_id);
    if (control == nullptr) return;
    const uint16_t flags = GetControlFlags(&descriptor);
    if ((flags & kFlagEnabledWhenReadOnly) != 0) {
        EnableWindow(control, TRUE);
        return;
    }
    if ((flags & kFlagUntouchedWhenReadOnly) != 0 || !IsWindowEnabled(control)) return;
    EnableWindow(control, FALSE);
    uint16_t state = 0;
    uint16_t second = 0;
    const uint16_t setting = GetSelectedSettingId(window, &descriptor);
    const bool hidden = setting != 0 && GetSettingDisplayState(window, setting, &state, &second) && state == 6;
    ShowWindow(control, hidden ? SW_HIDE : SW_SHOW);
}

bool IsNotification(UINT message, LPARAM lparam, int code) {
    return message == WM_NOTIFY && lparam != 0 &&
           reinterpret_cast<const NMHDR*>(lparam)->code == static_cast<UINT>(code);
}

}  // namespace

BOOL ApplyPendingTitle(HWND window, SheetState* state) {
    if (window == nullptr || state == nullptr) return FALSE;
    if (state->pending_title_setting == 0) return TRUE;
    WORD kind = 0;
    WORD options = 0;
    WCHAR* name = nullptr;
    settings::ModelRecord* record = nullptr;
    settings::ModelApiError error = 0;
    BOOL done = FALSE;
    if (settings::GetItemModelRecord(state->context, state->pending_title_setting, &kind, &options, &name, &record,
                                     &error)) {
        std::u16string caption;
        for (const WCHAR* p = name; p != nullptr && *p != 0; ++p)
            if (*p != u'\n') caption.push_back(*p);
        done = SetWindowTextW(window, caption.c_str());
        if (name != nullptr) GlobalFree(name);
        (void)settings::ReleaseItemModelRecord(record);
    }
    state->pending_title_setting = 0;
    return done;
}

int32_t ActivateWindow(MessageRecord* record, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                       const ControlDescriptor* controls, int32_t count) {
    SheetState* state = GetSheetState(window);
    PageRecord* page = GetPageRecord(window);
    int32_t number = kNoWindow;
    if (record == nullptr || window == nullptr || state == nullptr || state->context == nullptr || page == nullptr ||
        record->devmode == nullptr || record->printer_data == nullptr || settings::GetResourceModule() == nullptr ||
        !GetMessageWindowNumber(record, &number) || number == kNoWindow)
        return 0;
    state->active_window = number;
    if (wparam != kReactivation) state->current_unit = state->measure_system;
    state->skip_edit_check = 0;
    ControlTable* table = FindControlTable(window, number);
    if (table == nullptr) return 0;
    const bool rebuilt = table->stale != 0;
    if (rebuilt && !LoadWindowOptionLists(window, record, page, controls, count)) return 0;
    table->stale = 0;
    state->apply_pass = 0;
    if (rebuilt) {
        const settings::SettingsRef ref{state->context, record->devmode, record->printer_data};
        (void)ReconcilePaperWithForms(state->printer, &ref);
    }
    if (!ReadBindingValues(record, controls, count) || !SyncControlSelections(record, controls, count) ||
        !EvaluateWindowConstraints(record, controls, count, 1, nullptr) ||
        !SyncControlSelections(record, controls, count))
        return 0;
    (void)BroadcastToControls(record, message, wparam, lparam, controls, count, 0);
    (void)UpdateValueTexts(record, controls, count, kLabelsAll);
    if (state->editable == 0) {
        HandlerArgs args{record, controls, count, static_cast<uint16_t>(record->frame_kind)};
        DisableWindowControls(window, message, wparam, lparam, number, &args);
    }
    return 0;
}

int32_t DeactivateWindow(MessageRecord* record, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                         const ControlDescriptor* controls, int32_t count) {
    int32_t number = kNoWindow;
    if (!GetMessageWindowNumber(record, &number) || number == kNoWindow) return 0;
    const int32_t answer = BroadcastToControls(record, message, wparam, lparam, controls, count, 0);
    if (answer == 1) {
        NMHDR activate{window, 0, static_cast<UINT>(PSN_SETACTIVE)};
        (void)SetMessageCode(record, WM_NOTIFY);
        (void)ActivateWindow(record, window, WM_NOTIFY, kReactivation, reinterpret_cast<LPARAM>(&activate), controls,
                             count);
    }
    return answer;
}

int32_t DefaultSetActive(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                         HandlerArgs* args) {
    (void)window_number;
    if (!IsNotification(message, lparam, PSN_SETACTIVE) || args == nullptr) return 1;
    return ActivateWindow(args->record, window, message, wparam, lparam, args->controls, args->count);
}

int32_t DefaultKillActive(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                          HandlerArgs* args) {
    (void)window_number;
    if (!IsNotification(message, lparam, PSN_KILLACTIVE) || args == nullptr) return 1;
    SetWindowLongPtrW(window, DWLP_MSGRESULT, 1);
    return DeactivateWindow(args->record, window, message, wparam, lparam, args->controls, args->count);
}

void DisableWindowControls(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                           HandlerArgs* args) {
    (void)message;
    (void)wparam;
    (void)lparam;
    if (window == nullptr) return;
    for (const ControlDescriptor& button : kCommonButtonTable) PresentReadOnly(window, button);
    if (args != nullptr && args->controls != nullptr)
        for (int32_t i = 0; i < args->count; ++i) PresentReadOnly(window, args->controls[i]);
    const ControlTable* table = FindControlTable(window, window_number);
    if (table == nullptr || table->extra_ids == nullptr) return;
    for (const int32_t* id = table->extra_ids; *id != kNoId; ++id) {
        HWND control = GetDlgItem(window, *id);
        if (control == nullptr || !IsWindowEnabled(control)) continue;
        ShowWindow(control, SW_SHOW);
        EnableWindow(control, FALSE);
    }
}

}  // namespace kelv::ui
