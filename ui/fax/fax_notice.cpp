// The sender notice (dialog 3880, window 57): the cover sheet's sender is not a stored
// sender; its one button ends the dialog.
#include "fax_page_internal.h"
#include "framework/control_kinds.h"
#include "framework/push_buttons.h"
#include "framework/window_life_cycle.h"
#include "settings/services/module_services.h"
#include "ui/fax/fax_page.h"

namespace kelv::ui {
namespace faxpage {
namespace {

// Shows a modal message whose text is loaded from string 5217 as the dialog starts, and leaves its
// single button to the framework's end-dialog action. NoticeProcedure passes messages on to the
// framework, which reaches the handlers through kNoticeTable.
int32_t NoticeTextHandler(MessageRecord* record, UINT message, WPARAM, LPARAM, const ControlDescriptor*, const void*) {
    if (message == WM_INITDIALOG) {
        // The buffer starts empty, so a string that cannot be loaded leaves the text control
        // blank; LoadStringW cuts a longer one to 511 characters.
        WCHAR text[512] = {};
        (void)LoadStringW(settings::GetResourceModule(), 5217, text, 512);
        SetDlgItemTextW(record->window, 4879, text);
    }
    return 0;
}

constexpr ButtonActionData kEnd{kActionEndDialog, nullptr};
const ControlDescriptor kNoticeControls[] = {
    {4879, 0, nullptr, kKindStaticText, NoticeTextHandler, nullptr, kNoId, kNoId, nullptr},
    {1092, 0, nullptr, kKindPushButton, nullptr, &kEnd, kNoId, kNoId, nullptr},
};
constexpr ControlTable kNoticeTable{kNoticeControls, 2, 0, nullptr, nullptr, 0};

}  // namespace

INT_PTR CALLBACK NoticeProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Posted, not sent: it is taken from the queue only after the initialisation has returned.
    if (message == WM_INITDIALOG) PostMessageW(window, kFaxWindowShownMessage, 0, 0);
    if (HandleFaxWindowShown(window, message, kFaxNoticeWindow)) return 0;
    return DispatchFrameworkMessage(window, message, wparam, lparam, static_cast<int32_t>(kFaxNoticeWindow),
                                    kFrameModalDialog);
}

}  // namespace faxpage

const ControlTable* FaxNoticeTable() {
    return &faxpage::kNoticeTable;
}

}  // namespace kelv::ui
