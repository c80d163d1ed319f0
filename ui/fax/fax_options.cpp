// The transmission options of the recipient being edited: dialog 4400 (window 31) with
// the line prefix, mode, mailbox or relay box and F-code, and its reduced form 4423
// (window 49) for fax card kind 1. Both edit the entry settings on the framework's copy.
// The mailbox password and the F-code password are password fields.
#include <string>

#include "fax_page_internal.h"
#include "framework/control_kinds.h"
#include "framework/page_records.h"
#include "framework/push_buttons.h"
#include "framework/text_rules.h"
#include "framework/ui_utilities.h"
#include "framework/window_life_cycle.h"
#include "settings/items/item_ids.h"
#include "settings/services/module_services.h"
#include "ui/fax/fax_page.h"

namespace kelv::ui {
namespace faxpage {
namespace {

// Fills the controls of two modal dialogs from the settings and writes each accepted value back as
// the user leaves a field. The framework calls the handlers named in the control tables; a handler
// that refuses its value returns 1. OK broadcasts kUmValidate to the same handlers first, then
// makes the checks that involve several settings, and only then lets the default button action
// close the dialog. Whether the line prefix was "none" at opening is kept in the sheet state,
// where both the prefix list and OK read it.
constexpr UINT kDigits[] = {9219, 0};
constexpr UINT kDbcs[] = {9233, 0};
constexpr UINT kRelaySingle[] = {9230, 0};
constexpr UINT kCodeSingle[] = {9229, 0};

// Kind data of a numeric field: its setting and largest value.
struct NumericField {
    // The three values work together: max_chars limits typing and bounds the text before
    // conversion, high bounds the number after it. The relay id has 2 and 99, the mailbox number 3
    // and 999.
    uint16_t setting;
    int max_chars;
    LONG high;
};

// Shows the stored number at start and refresh, and checks the typed one on leaving the field and
// at validation. A refused text is replaced by the stored number, and the 1 returned stops OK. An
// accepted text stays as typed: "007" is stored as 7 but not rewritten at once.
int32_t NumericFieldHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                            const ControlDescriptor* descriptor, const void* kind_data) {
    const auto* field = static_cast<const NumericField*>(kind_data);
    const int id = descriptor->control_id;
    HWND edit = GetDlgItem(record->window, id);
    const int code = message == WM_COMMAND ? HIWORD(wparam) : 0;
    if (message == WM_INITDIALOG) SendMessageW(edit, EM_LIMITTEXT, static_cast<WPARAM>(field->max_chars), 0);
    if (message == WM_INITDIALOG || IsActivationOrRefresh(message, lparam)) {
        const std::string n = std::to_string(NumberOr(record, field->setting, 0));
        SetWindowTextW(edit, std::u16string(n.begin(), n.end()).c_str());
        return 0;
    }
    if (message == kUmValidate || (message == WM_COMMAND && code == EN_KILLFOCUS)) {
        const std::u16string text = ControlText(record->window, id);
        // The length is tested before std::stol runs, so the conversion cannot overflow, and the
        // digit test keeps it from throwing. An empty text fails here and becomes -1, which the
        // range test below refuses; a blank field therefore never counts as 0.
        const bool digits = !text.empty() && static_cast<int>(text.size()) <= field->max_chars &&
                            text.find_first_not_of(u"0123456789") == std::u16string::npos;
        const LONG value = digits ? std::stol(std::string(text.begin(), text.end())) : -1;
        if (value < 0 || value > field->high) {
            const std::string n = std::to_string(NumberOr(record, field->setting, 0));
            SetWindowTextW(edit, std::u16string(n.begin(), n.end()).c_str());
            SetFocus(edit);
            return 1;
        }
        (void)WriteNumber(record, field->setting, value);
    }
    return 0;
}

// The fields of a box kind and their labels: the mailbox's number and password, the
// relay box's id, print switch and destinations. Only the chosen kind's apply; with
// `enable` they are enabled too (a click, where the user may edit).
void ShowBoxFields(MessageRecord* record, LONG kind, bool enable) {
    // Each field stands beside its label, so the two are greyed together.
    static constexpr int kMailbox[] = {4404, 4414, 4405, 4415};
    static constexpr int kRelay[] = {4407, 4416, 4408, 4417, 4409, 4418};
    // Without `enable` the chosen kind's controls are left as they are, so a field that is
    // disabled for another reason is not opened. With kind 1 and no `enable` this loop changes
    // nothing and the next one disables the relay controls; kind 0 disables both groups in either
    // case.
    for (int id : kMailbox)
        if (kind != 1 || enable) EnableWindow(GetDlgItem(record->window, id), kind == 1 ? TRUE : FALSE);
    for (int id : kRelay)
        if (kind != 2 || enable) EnableWindow(GetDlgItem(record->window, id), kind == 2 ? TRUE : FALSE);
}

// The radio buttons of the box kind: 4402, 4403, 4406 write 0, 1, 2.
int32_t BoxKindHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                       const ControlDescriptor* descriptor, const void*) {
    const int id = descriptor->control_id;
    // The control number decides the value, so one handler serves three table entries. A stored
    // value outside 0 to 2 leaves the three buttons unchecked.
    const LONG value = id == 4402 ? 0 : id == 4403 ? 1 : 2;
    if (message == WM_INITDIALOG || IsActivationOrRefresh(message, lparam)) {
        SendMessageW(GetDlgItem(record->window, id), BM_SETCHECK,
                     NumberOr(record, settings::kItemFaxBoxKind, 0) == value ? BST_CHECKED : BST_UNCHECKED,
                     0);
    } else if (message == WM_COMMAND && HIWORD(wparam) == BN_CLICKED) {
        (void)WriteNumber(record, settings::kItemFaxBoxKind, value);
        // The checks of the whole group are set here, so the display does not depend on the
        // buttons clearing one another.
        for (int other : {4402, 4403, 4406})
            SendMessageW(GetDlgItem(record->window, other), BM_SETCHECK, other == id ? BST_CHECKED : BST_UNCHECKED, 0);
        // A click means the user may edit, so the fields of the new kind are enabled and not
        // merely left alone.
        ShowBoxFields(record, value, true);
    }
    return 0;
}

// Puts the stored text back into a field and returns to it; the result 1 is the refusal that the
// caller passes on. `message` is the number of a text to show, not a window message, and 0 shows
// none. The caller must restore the setting first, because the field is filled from it; a failed
// read empties the field.
int32_t RestoreText(MessageRecord* record, int id, uint16_t setting, int message, bool show) {
    if (show && message != 0) (void)Box(record->window, message, MB_OK | MB_ICONWARNING);
    std::u16string kept;
    (void)ReadText(record, setting, &kept);
    SetDlgItemTextW(record->window, id, kept.c_str());
    SetFocus(GetDlgItem(record->window, id));
    return 1;
}

// Relay destinations: the list rules at the loss of focus and at validation.
int32_t RelayNumbersHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                            const ControlDescriptor* descriptor, const void* kind_data) {
    const bool check = message == kUmValidate || (message == WM_COMMAND && HIWORD(wparam) == EN_KILLFOCUS);
    // A message box or a SetFocus during a check makes the field lose the focus again. Such a
    // nested call must end here, or the same fault would be reported twice.
    if (check && CheckInProgress()) return 0;
    // Read before TextFieldHandler runs, because that call may store the typed list and this is
    // then the only copy of the accepted one.
    std::u16string before;
    (void)ReadText(record, settings::kItemFaxRelayNumbers, &before);
    const int32_t result = TextFieldHandler(record, message, wparam, lparam, descriptor, kind_data);
    // The last of the box fields: their states follow the box kind once all are set up.
    if (message == WM_INITDIALOG || IsActivationOrRefresh(message, lparam))
        ShowBoxFields(record, NumberOr(record, settings::kItemFaxBoxKind, 0), false);
    if (!check || result != 0) return result;
    // Leaving the field for Cancel checks nothing: the list is thrown away with the dialog.
    if (message == WM_COMMAND && GetFocus() == GetDlgItem(record->window, 1091)) return result;
    // Lives until the function returns, so it covers the message box and the change of focus
    // below.
    const CheckScope scope;
    std::u16string list;
    // An empty list passes here. Whether one is allowed depends on the box kind, which
    // OptionsOkHandler tests once all the fields are stored.
    if (!ReadText(record, settings::kItemFaxRelayNumbers, &list) || list.empty()) return result;
    // Zero accepts the list; another result is the number of the text to show.
    const UINT error = CheckRelayNumbers(list.c_str());
    if (error == 0) return result;
    // At OK as on leaving the field the user hears what is wrong with the list before
    // it is replaced; a later check of the replaced list would name another fault.
    (void)Box(record->window, static_cast<int>(error), MB_OK | MB_ICONWARNING);
    // The settings keep the last accepted list; the field keeps what was typed, selected,
    // so a list with one wrong entry is corrected, not typed again.
    (void)WriteText(record, settings::kItemFaxRelayNumbers, before, 120);
    HWND field = GetDlgItem(record->window, 4409);
    SetFocus(field);
    SendMessageW(field, EM_SETSEL, 0, -1);
    // The refusal makes the broadcast in OptionsOkHandler nonzero, so the dialog stays open while
    // setting and field differ.
    return 1;
}

// The mailbox password: empty or exactly four characters.
int32_t BoxPasswordHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor, const void* kind_data) {
    const bool check = message == kUmValidate || (message == WM_COMMAND && HIWORD(wparam) == EN_KILLFOCUS);
    if (check && CheckInProgress()) return 0;
    // The password as it was before the shared handler can store the new one; it is put back if
    // the check fails.
    const std::u16string before = [&] {
        std::u16string t;
        (void)ReadText(record, settings::kItemFaxBoxPassword, &t);
        return t;
    }();
    const int32_t result = TextFieldHandler(record, message, wparam, lparam, descriptor, kind_data);
    // A refusal by the shared handler is passed on unchanged, and messages that ask for no check
    // end here too.
    if (!check || result != 0) return result;
    const CheckScope scope;
    std::u16string text;
    (void)ReadText(record, settings::kItemFaxBoxPassword, &text);
    if (CheckBoxPassword(text.c_str())) return result;
    if (message == kUmValidate) {
        SetFocus(GetDlgItem(record->window, 4403));
    } else {
        // Strings 5077, 5078 and 5079 fill the three places of text 5011, in that order.
        WCHAR args[3][128] = {};
        for (int i = 0; i < 3; ++i)
            (void)LoadStringW(settings::GetResourceModule(), static_cast<UINT>(5077 + i), args[i], 128);
        WCHAR* shown = nullptr;
        if (FormatResourceString(record->window, &shown, 0, 5011, args[0], args[1], args[2]) && shown != nullptr) {
            (void)ShowMessageBox(record->window, kCaption, nullptr, MB_OK | MB_ICONWARNING, -3, shown);
            // The formatted text is a global memory block that belongs to this function once the
            // call has succeeded.
            GlobalFree(shown);
        }
    }
    (void)WriteText(record, settings::kItemFaxBoxPassword, before, 10);
    // Message 0 with `show` false: the user has had the explanation where one is given, so this
    // only refills the field from the restored setting.
    return RestoreText(record, 4405, settings::kItemFaxBoxPassword, 0, false);
}

// The line prefix: a prefix set when the dialog opened cannot be taken back to none.
int32_t LinePrefixHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                          const ControlDescriptor* descriptor, const void* kind_data) {
    // Without a sheet state the handler does no more than the shared combo handler.
    SheetState* state = Sheet(record);
    if (message == WM_INITDIALOG && state != nullptr) {
        // Starts at 1 so that only a successful read of 0 counts as "none"; a setting that cannot
        // be read is treated as a prefix that was set.
        LONG prefix = 1;
        (void)SetLinePrefixWasNone(
            state, ReadNumber(record, settings::kItemFaxLinePrefix, &prefix) && prefix == 0 ? 1 : 0);
    }
    const int32_t result = ChoiceComboHandler(record, message, wparam, lparam, descriptor, kind_data);
    if ((message == WM_INITDIALOG || IsActivationOrRefresh(message, lparam)) && state != nullptr) {
        int32_t was_none = 0;
        (void)GetLinePrefixWasNone(state, &was_none);
        // Shown as unavailable: the "none" entry goes when a prefix was set at opening.
        HWND combo = GetDlgItem(record->window, descriptor->control_id);
        // The count of 3 marks a list that still has its "none" row. Once it is down to 2, a
        // refresh must not delete another row.
        if (was_none == 0 && SendMessageW(combo, CB_GETCOUNT, 0, 0) == 3) {
            SendMessageW(combo, CB_DELETESTRING, 0, 0);
            // With the first row gone each prefix stands one row higher: prefix 1 is row 0 and
            // prefix 2 is row 1.
            SendMessageW(combo, CB_SETCURSEL,
                         static_cast<WPARAM>(NumberOr(record, settings::kItemFaxLinePrefix, 1) - 1), 0);
        }
    }
    if (message == WM_COMMAND && HIWORD(wparam) == CBN_SELCHANGE && state != nullptr) {
        int32_t was_none = 0;
        (void)GetLinePrefixWasNone(state, &was_none);
        HWND combo = GetDlgItem(record->window, descriptor->control_id);
        // The opposite step of the shift above: row 1 of the shortened list is stored as prefix 2.
        // It must come after the shared handler, so that this value is the one that stays. A list
        // with its "none" row needs no correction, since row and prefix are equal there.
        if (was_none == 0)
            (void)WriteNumber(record, settings::kItemFaxLinePrefix,
                              static_cast<LONG>(SendMessageW(combo, CB_GETCURSEL, 0, 0)) + 1);
    }
    return result;
}

int32_t OptionsOkHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                         const ControlDescriptor* descriptor, const void* kind_data) {
    // Closes the dialog only after each field and then the settings together have been accepted.
    // Each refusal returns 0 before DefaultButtonHandler is reached, which is what keeps the
    // dialog open.
    if (message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED) return 0;
    const ControlDescriptor* controls = nullptr;
    int32_t count = 0;
    if (GetControlTable(record->window, record->window_number, &controls, &count) &&
        BroadcastToControls(record, kUmValidate, 0, 0, controls, count, 0) != 0)
        return 0;
    std::u16string relay;
    (void)ReadText(record, settings::kItemFaxRelayNumbers, &relay);
    // The window number is tested because the reduced dialog has no relay field to correct; a box
    // kind of 2 left in the settings must not block its OK.
    if (record->window_number == static_cast<int32_t>(kFaxOptionsWindow) && relay.empty() &&
        NumberOr(record, settings::kItemFaxBoxKind, 0) == 2) {
        (void)Box(record->window, 5012, MB_OK | MB_ICONWARNING);
        SetFocus(GetDlgItem(record->window, 4409));
        return 0;
    }
    SheetState* state = Sheet(record);
    int32_t was_none = 0;
    // Going from "none" to a prefix is confirmed, because LinePrefixHandler will not offer "none"
    // the next time the dialog opens. It is asked last, so the user is not questioned about a
    // dialog that another check would hold back.
    if (state != nullptr && GetLinePrefixWasNone(state, &was_none) && was_none == 1 &&
        NumberOr(record, settings::kItemFaxLinePrefix, 0) != 0 &&
        Box(record->window, 4651, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) {
        SetFocus(GetDlgItem(record->window, 4422));
        return 0;
    }
    return DefaultButtonHandler(record, message, wparam, lparam, descriptor, kind_data);
}

// The position of a text is the value stored: 61343 stands for 0, 61344 for 1, 61345 for 2.
// LinePrefixHandler relies on this order and on there being three; the 0 ends the list.
constexpr int kPrefixTexts[] = {61343, 61344, 61345, 0};
constexpr ChoiceCombo kPrefixChoice{settings::kItemFaxLinePrefix, kPrefixTexts};
constexpr int kModeTexts[] = {61346, 61347, 61348, 0};
constexpr ChoiceCombo kModeChoice{settings::kItemFaxCommMode, kModeTexts};
constexpr int kRelayPrintTexts[] = {61349, 61350, 0};
constexpr ChoiceCombo kRelayPrintChoice{settings::kItemFaxRelayPrint, kRelayPrintTexts};
constexpr NumericField kBoxNumberField{settings::kItemFaxBoxNumber, 3, 999};
constexpr NumericField kRelayIdField{settings::kItemFaxRelayId, 2, 99};
// In the text fields the first size is twice the character limit plus one, the bytes of the text
// with its end: (4 + 1) * 2 = 10, (59 + 1) * 2 = 120, (20 + 1) * 2 = 42. The handlers that write
// an old text back pass the same 10 and 120, so they must change together.
constexpr TextField kBoxPasswordField{settings::kItemFaxBoxPassword, 10, 4, kDigits, kDbcs, nullptr, 5040, 0};
constexpr TextField kRelayNumbersField{
    settings::kItemFaxRelayNumbers, 120, 59, kRelaySingle, kDbcs, nullptr, 5012, 0};
constexpr TextField kFCodeField{settings::kItemFaxFCode, 42, 20, kCodeSingle, kDbcs, nullptr, 5038, 0};
constexpr TextField kFCodePasswordField{
    settings::kItemFaxFCodePassword, 42, 20, kCodeSingle, kDbcs, nullptr, 5039, 0};
constexpr ButtonActionData kOk{kActionOk, nullptr};

constexpr uint16_t kCombo = 1, kEdit = 4, kRadio = kKindRadioButton, kButton = kKindPushButton;

// The order matters: the entry of 4409 follows those of the other box fields, because its handler
// sets the enabled state of them all at start.
const ControlDescriptor kOptionsControls[] = {
    {4422, 0, nullptr, kCombo, LinePrefixHandler, &kPrefixChoice, kNoId, kNoId, nullptr},
    {4401, 0, nullptr, kCombo, ChoiceComboHandler, &kModeChoice, kNoId, kNoId, nullptr},
    {4402, 0, nullptr, kRadio, BoxKindHandler, nullptr, kNoId, kNoId, nullptr},
    {4403, 0, nullptr, kRadio, BoxKindHandler, nullptr, kNoId, kNoId, nullptr},
    {4404, 0, nullptr, kEdit, NumericFieldHandler, &kBoxNumberField, kNoId, kNoId, nullptr},
    {4405, 0, nullptr, kEdit, BoxPasswordHandler, &kBoxPasswordField, kNoId, kNoId, nullptr},
    {4406, 0, nullptr, kRadio, BoxKindHandler, nullptr, kNoId, kNoId, nullptr},
    {4407, 0, nullptr, kEdit, NumericFieldHandler, &kRelayIdField, kNoId, kNoId, nullptr},
    {4408, 0, nullptr, kCombo, ChoiceComboHandler, &kRelayPrintChoice, kNoId, kNoId, nullptr},
    {4409, 0, nullptr, kEdit, RelayNumbersHandler, &kRelayNumbersField, kNoId, kNoId, nullptr},
    {4411, 0, nullptr, kEdit, TextFieldHandler, &kFCodeField, kNoId, kNoId, nullptr},
    {4412, 0, nullptr, kEdit, TextFieldHandler, &kFCodePasswordField, kNoId, kNoId, nullptr},
    {1092, 0, nullptr, kButton, OptionsOkHandler, &kOk, kNoId, kNoId, nullptr},
};
// Leaves out the box kind and its fields but shares the remaining handlers and their data, so a
// change to one of these affects both dialogs.
const ControlDescriptor kReducedControls[] = {
    {4422, 0, nullptr, kCombo, LinePrefixHandler, &kPrefixChoice, kNoId, kNoId, nullptr},
    {4401, 0, nullptr, kCombo, ChoiceComboHandler, &kModeChoice, kNoId, kNoId, nullptr},
    {4411, 0, nullptr, kEdit, TextFieldHandler, &kFCodeField, kNoId, kNoId, nullptr},
    {4412, 0, nullptr, kEdit, TextFieldHandler, &kFCodePasswordField, kNoId, kNoId, nullptr},
    {1092, 0, nullptr, kButton, OptionsOkHandler, &kOk, kNoId, kNoId, nullptr},
};
// Pairs of control and help number, ended by 0. Both tables use the list, so it also names
// controls that the reduced dialog lacks.
constexpr int32_t kOptionsHelp[] = {4422, 30900, 4401, 38200, 4402, 38400, 4403, 38500, 4404, 38600, 4405, 38700,
                                    4406, 38800, 4407, 38900, 4408, 39100, 4409, 39200, 4411, 39300, 4412, 39400,
                                    1092, 1520, 4413, 38300, 1091, 1530, 1090, 1540, 1341, 7777, 0};
// The fixed labels, greyed with their fields.
constexpr int32_t kOptionsLabels[] = {4421, 4422, 4410, 4401, 4414, 4404, 4415, 4405, 4416, 4407,
                                      4417, 4408, 4418, 4409, 4419, 4411, 4420, 4412, 0};
constexpr ControlTable kOptionsTable{kOptionsControls, static_cast<uint16_t>(std::size(kOptionsControls)), 39500,
                                     kOptionsHelp, nullptr, 0, kOptionsLabels};
constexpr ControlTable kReducedTable{kReducedControls, static_cast<uint16_t>(std::size(kReducedControls)), 39500,
                                     kOptionsHelp, nullptr, 0, kOptionsLabels};

}  // namespace

INT_PTR CALLBACK OptionsProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The shown message waits in the queue until initialisation is over; HandleFaxWindowShown then
    // consumes it before the framework sees it.
    if (message == WM_INITDIALOG) PostMessageW(window, kFaxWindowShownMessage, 0, 0);
    if (HandleFaxWindowShown(window, message, kFaxOptionsWindow)) return 0;
    return DispatchFrameworkMessage(window, message, wparam, lparam, static_cast<int32_t>(kFaxOptionsWindow),
                                    kFrameModalDialog);
}

INT_PTR CALLBACK ReducedOptionsProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) PostMessageW(window, kFaxWindowShownMessage, 0, 0);
    if (HandleFaxWindowShown(window, message, kFaxReducedOptionsWindow)) return 0;
    return DispatchFrameworkMessage(window, message, wparam, lparam, static_cast<int32_t>(kFaxReducedOptionsWindow),
                                    kFrameModalDialog);
}

}  // namespace faxpage

// The table is a constant of the program's lifetime, so callers may keep the pointer and must not
// free it.
const ControlTable* FaxOptionsTable() {
    return &faxpage::kOptionsTable;
}
const ControlTable* FaxReducedOptionsTable() {
    return &faxpage::kReducedTable;
}

}  // namespace kelv::ui
