// The wait dialog of the phone-book tool (dialog 3909, window 58): it looks at the running
// tool every 500 ms and ends when the tool has ended; its button stops the tool and
// marks the run cancelled. It opens only with a running tool: without one there is
// nothing to wait for, and neither the poll nor the stop touches a process handle.
#include "fax_page_internal.h"
#include "framework/control_kinds.h"
#include "framework/push_buttons.h"
#include "framework/window_life_cycle.h"
#include "settings/services/module_services.h"
#include "ui/fax/fax_page.h"
#include "ui/fax/phone_book.h"

namespace kelv::ui {
namespace faxpage {
namespace {

constexpr UINT_PTR kPollTimer = 1;

PhoneBookRun* Run(const MessageRecord* record) {
    SheetState* state = Sheet(record);
    return state != nullptr ? static_cast<PhoneBookRun*>(ToolProcess(state)) : nullptr;
}

int32_t WaitTextHandler(MessageRecord* record, UINT message, WPARAM, LPARAM, const ControlDescriptor*, const void*) {
    if (message != WM_INITDIALOG) return 0;
    PhoneBookRun* run = Run(record);
    if (run == nullptr || !run->started) {
        // Nothing runs: the dialog does not stay open.
        PostMessageW(record->window, WM_COMMAND, MAKEWPARAM(1092, BN_CLICKED), 0);
        return 0;
    }
    WCHAR text[512] = {};
    (void)LoadStringW(settings::GetResourceModule(), 5225, text, 512);
    SetDlgItemTextW(record->window, 4909, text);
    SetTimer(record->window, kPollTimer, kPhoneBookPollMs, nullptr);
    return 0;
}

int32_t WaitDialogHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM, const ControlDescriptor*,
                          const void*) {
    if (message != WM_TIMER || wparam != kPollTimer) return 0;
    PhoneBookRun* run = Run(record);
    // A look, not a wait: the timer already paces the polls, and a tick that blocked
    // would keep the dialog from ever reaching its button.
    if (run == nullptr || PollPhoneBookTool(run, 0)) {
        KillTimer(record->window, kPollTimer);
        if (run != nullptr) run->cancelled = false;
        EndDialog(record->window, IDOK);
        if (SheetState* state = Sheet(record)) ToolCancelled(state) = 0;
    }
    return 0;
}

int32_t StopHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                    const ControlDescriptor* descriptor, const void* kind_data) {
    if (message != WM_COMMAND) return 0;
    KillTimer(record->window, kPollTimer);
    PhoneBookRun* run = Run(record);
    if (run != nullptr && run->started && !PollPhoneBookTool(run, 0)) {
        CancelPhoneBookTool(run);
        if (SheetState* state = Sheet(record)) ToolCancelled(state) = run->cancelled ? 1 : 0;
    }
    return DefaultButtonHandler(record, message, wparam, lparam, descriptor, kind_data);
}

constexpr ButtonActionData kEnd{kActionEndDialog, nullptr};
const ControlDescriptor kWaitControls[] = {
    {kNoId, 0, nullptr, 0, WaitDialogHandler, nullptr, kNoId, kNoId, nullptr},
    {4909, 0, nullptr, kKindStaticText, WaitTextHandler, nullptr, kNoId, kNoId, nullptr},
    {1092, 0, nullptr, kKindPushButton, StopHandler, &kEnd, kNoId, kNoId, nullptr},
};
constexpr ControlTable kWaitTable{kWaitControls, 3, 0, nullptr, nullptr, 0};

}  // namespace

INT_PTR CALLBACK WaitProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) PostMessageW(window, kFaxWindowShownMessage, 0, 0);
    if (HandleFaxWindowShown(window, message, kFaxWaitWindow)) return 0;
    return DispatchFrameworkMessage(window, message, wparam, lparam, static_cast<int32_t>(kFaxWaitWindow),
                                    kFrameModalDialog);
}

}  // namespace faxpage

const ControlTable* FaxWaitTable() {
    return &faxpage::kWaitTable;
}

}  // namespace kelv::ui
