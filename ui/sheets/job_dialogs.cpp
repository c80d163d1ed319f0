// The job-type dialogs (windows 22, 42, 43, 44) and the paired-value dialog (window 55) of
// document tab 1. Passcode fields keep the password style and the framework's scrambled
// copies; the paired-value check keeps its "message box open" flag in the sheet, so two
// sheets on two threads never see each other's box.
#include <array>
#include <cwchar>
#include <string>

#include "document_tab1.h"
#include "framework/binding.h"
#include "framework/control_kinds.h"
#include "framework/edit_fields.h"
#include "framework/labels.h"
#include "framework/list_controls.h"
#include "framework/push_buttons.h"
#include "framework/setting_change.h"
#include "framework/sheet_state.h"
#include "framework/ui_utilities.h"
#include "framework/window_life_cycle.h"
#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"
#include "settings/jobticket/passcode.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"
#include "ui/consistency_checks.h"
#include "win/commctrl.h"

namespace kelv::ui {
namespace {

// The binding lists below add this to a setting id with a bitwise or, so one 32-bit word carries
// both the id and the moments at which the binding is evaluated.
constexpr uint32_t kEval = kEvaluateAtActivation | kEvaluateAfterChange;
constexpr int32_t kCaption = 265;
constexpr int32_t kPasscodeLabel = 1546;
constexpr int32_t kPasscodeLabelText = 9431;
constexpr int32_t kPasscodeMnemonic = 9142;
constexpr int32_t kJobTypeText = 1555;
// Used by JobNumberLimit whenever the text of setting 435 yields no usable number.
constexpr int32_t kDefaultJobNumberLimit = 500;
constexpr uint16_t kFlagOne = kFlagEnabledWhenReadOnly;
constexpr uint16_t kFlagUntouched = kFlagUntouchedWhenReadOnly;

// The handlers below wrap the default of the control's kind: what must be in place first, such as
// field lengths, rules and the selected binding, is set before this call, and what corrects the
// shown result follows it. A kind without a default gives 0, which counts as no refusal.
int32_t RunDefault(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                   const ControlDescriptor* descriptor, const void* kind_data) {
    const ControlHandler fallback = GetKindDefaultHandler(record);
    return fallback != nullptr ? fallback(record, message, wparam, lparam, descriptor, kind_data) : 0;
}
bool HasCapability(const MessageRecord* record, settings::CapabilityId id) {
    return TestSheetCapability(GetSheetState(GetMessageWindow(record)), id) != FALSE;
}
void Warn(const MessageRecord* record, int32_t id) {
    (void)ShowMessageBox(GetMessageWindow(record), kCaption, nullptr, MB_ICONWARNING, id, nullptr);
}

// ---- edit specs chosen at run time -------------------------------------------------------------

// Texts of wide-character models take double-byte characters; the others printable ASCII.
constexpr UINT kPrintableAscii[] = {9279, 0};
constexpr UINT kWideDoubleBytes[] = {9280, 0};
constexpr UINT kDigitDoubleBytes[] = {9233, 0};
constexpr UINT kDigits[] = {9219, 0};
constexpr TextRules kWideTextRules{kPrintableAscii, kWideDoubleBytes, nullptr, nullptr, 425};
constexpr TextRules kShortTextRules{kPrintableAscii, kDigitDoubleBytes, nullptr, nullptr, 445};
constexpr TextRules kJobNumberRules{kDigits, kDigitDoubleBytes, nullptr, nullptr, 4726};
constexpr uint8_t kJobNumberChecks = 0x35;

// These specs are variables because the handlers choose flags, length and rules at run time. The
// control tables hold the address of the holder pointer as kind data, so a handler must update the
// spec before it calls RunDefault with that data. The values given here are the short forms.
EditFieldSpec g_job_text{kEditText | kEditEmptyValidOrCut, 12, nullptr, nullptr,
                         kEditCheckOnKillActive | kEditCheckOnValidate, nullptr};
EditFieldSpec* g_job_text_holder = &g_job_text;
EditFieldSpec g_job_user{kEditText | kEditBlanksInvalidOrTrim | kEditEmptyValidOrCut, 8, nullptr, nullptr,
                         kEditCheckOnKillActive | kEditCheckOnValidate, nullptr};
EditFieldSpec* g_job_user_holder = &g_job_user;
EditFieldSpec g_job_password{kEditText | kEditEmptyValidOrCut | kEditLength, 4, nullptr, nullptr,
                             kEditCheckOnKillActive | kEditCheckOnValidate, nullptr};
EditFieldSpec* g_job_password_holder = &g_job_password;
EditFieldSpec g_job_code{kEditText | kEditEmptyValidOrCut | kEditLength, 4, nullptr, nullptr,
                         kEditCheckOnKillActive | kEditCheckOnValidate, nullptr};
EditFieldSpec* g_job_code_holder = &g_job_code;
EditFieldSpec g_job_number{kEditText | kEditBlanksInvalidOrTrim, 3, &kJobNumberRules, nullptr, kJobNumberChecks,
                           nullptr};
EditFieldSpec* g_job_number_holder = &g_job_number;
// Hours and minutes share this one spec, so a change here applies to both fields.
NumberFormat g_two_digit_format{0, 0};
EditFieldSpec g_two_digit{kEditNumeric | kEditUnsigned, 2, nullptr, &g_two_digit_format,
                          kEditCheckOnKillActive | kEditCheckOnKillFocus | kEditCheckOnValidate, nullptr};
EditFieldSpec* g_two_digit_holder = &g_two_digit;

// EM_LIMITTEXT limits what the user types or pastes, not text set by the program. The handlers
// send it at activation and refresh, since the permitted length can change with the job type or
// the model.
void LimitField(const MessageRecord* record, const ControlDescriptor* descriptor, int32_t limit) {
    SendDlgItemMessageW(GetMessageWindow(record), descriptor->control_id, EM_LIMITTEXT, static_cast<WPARAM>(limit), 0);
}

// Field 1552: the job's text, longer for job type 3 and wide-character models.
int32_t JobTextHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                       const ControlDescriptor* descriptor, const void* kind_data) {
    // Stays 0 when the setting cannot be read, so the field then gets its length from the
    // capability alone.
    int64_t job_type = 0;
    (void)ReadCurrentSetting(record, settings::kItemJobType, &job_type);
    const bool wide = job_type == 3 || HasCapability(record, 2);
    g_job_text.flags = 0x0202;
    g_job_text.max_chars = wide ? 24 : 12;
    g_job_text.rules = wide ? &kWideTextRules : &kShortTextRules;
    // Example: when job type 3 is chosen on a model without capability 2, max_chars goes from 12
    // to 24 and the refresh lets the user type the longer text.
    if (IsActivationOrRefresh(message, lparam)) LimitField(record, descriptor, g_job_text.max_chars);
    const int32_t result = RunDefault(record, message, wparam, lparam, descriptor, kind_data);
    // Job type 3 needs its note: the note's shortest length becomes 1.
    if (GetNotificationCode(message, lparam) == kPsnSetActive)
        if (settings::OptionList* list = FindCachedOptionList(record, settings::kItemJobText);
            list != nullptr && list->count > 0 && list->entries != nullptr)
            list->entries[0].value = job_type == 3 ? 1 : 0;
    return result;
}

// The text of an option up to its carriage return.
std::u16string OptionName(const WCHAR* text) {
    // Copies up to the first carriage return, so "AB\rCD" gives "AB"; a null text gives an empty
    // name. JobDialogInit needs the other part of such a text and looks for the last carriage
    // return instead.
    std::u16string name;
    for (const WCHAR* p = text; p != nullptr && *p != 0 && *p != u'\r'; ++p) name.push_back(*p);
    return name;
}

// Message 701: the job type, its current choice and what it needs (706 of the user id's
// title and string 306).
void ShowNeedsUserMessage(MessageRecord* record) {
    // The message is built in two steps: string 706 is formatted first and its result becomes the
    // third argument of string 701. Titles that cannot be found stay null here and are replaced by
    // empty strings before formatting.
    HWND window = GetMessageWindow(record);
    const WCHAR* job_title = nullptr;
    const WCHAR* choice = nullptr;
    const WCHAR* user_title = nullptr;
    (void)GetSettingTitle(record, settings::kItemJobType, &job_title);
    (void)GetCurrentOptionText(record, settings::kItemJobType, &choice);
    (void)GetSettingTitle(record, 5129, &user_title);
    // Zeroed so that a failed load leaves an empty string for the formatting below; a loaded text
    // is cut to 63 characters and the terminator.
    WCHAR empty[64] = {};
    (void)LoadStringW(settings::GetResourceModule(), 306, empty, 64);
    WCHAR* needs = nullptr;
    // Nothing has been allocated yet if this step fails, so the function leaves without a box.
    // JobUserHandler refuses the validation all the same.
    if (!FormatResourceString(window, &needs, 0, 706, user_title != nullptr ? user_title : u"", empty)) return;
    const std::u16string name = OptionName(choice);
    WCHAR* text = nullptr;
    if (FormatResourceString(window, &text, 0, 701, job_title != nullptr ? job_title : u"", name.c_str(), needs)) {
        (void)ShowMessageBox(window, kCaption, nullptr, MB_ICONWARNING, kNoId, text);
        GlobalFree(text);
    }
    // Freed even if the second formatting failed, since this buffer belongs to the first one.
    GlobalFree(needs);
}

// Asks the control, not the stored setting, so text that has not been stored yet counts as well. A
// control that does not exist has length 0 and is reported as empty.
bool FieldEmpty(const MessageRecord* record, const ControlDescriptor* descriptor) {
    return GetWindowTextLengthW(GetDlgItem(GetMessageWindow(record), descriptor->control_id)) == 0;
}

// Sets the field's rules, refuses a validation that lacks a needed user id, runs the default, and
// then clears the passcode if the field ended up empty.
int32_t JobUserHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                       const ControlDescriptor* descriptor, const void* kind_data) {
    // A missing sheet state counts as wide here, whereas HasCapability on its own would have to
    // answer for a null sheet.
    const bool wide = HasCapability(record, 2) || GetSheetState(GetMessageWindow(record)) == nullptr;
    g_job_user.flags = 0x0302;
    g_job_user.max_chars = wide ? 24 : 8;
    g_job_user.rules = wide ? &kWideTextRules : &kShortTextRules;
    // Only secure and hold print are released at the printer by the user id; Cancel
    // leaves the job type as the user had it.
    int64_t job_type = 0;
    // Capability bit 46 switches the requirement off before the job type is read. A failed read
    // also means that no user id is demanded.
    const bool needs_user = !HasCapability(record, settings::CapabilityBit(46)) &&
                            ReadCurrentSetting(record, settings::kItemJobType, &job_type) &&
                            (job_type == 1 || job_type == 2);
    // The test comes before the default handler, and the non-zero result refuses the validation,
    // so the default does not run for a message refused here.
    if (message == kUmValidate && needs_user && FieldEmpty(record, descriptor)) {
        ShowNeedsUserMessage(record);
        return 1;
    }
    if (IsActivationOrRefresh(message, lparam)) LimitField(record, descriptor, g_job_user.max_chars);
    // The default runs before the second look at the field, because it may change the text; the
    // passcode is cleared by what the field shows afterwards.
    const int32_t result = RunDefault(record, message, wparam, lparam, descriptor, kind_data);
    if (IsActivationOrRefresh(message, lparam) && FieldEmpty(record, descriptor)) {
        // Without a user the stored passcode has no owner: it is emptied with the user id.
        const uint16_t password = HasCapability(record, 0x40000000) ? 5159 : 5130;
        (void)WriteSettingOrTrace(record, password, settings::kTypeString, 2, u"");
    }
    return result;
}

// Label 1546: how many digits the passcode takes, from the printer's minimum up to what
// the field holds.
void ShowPasscodeLabel(MessageRecord* record, int32_t maximum) {
    // Called by JobPasswordHandler when the page becomes active, with the length it has just put
    // into the spec. A minimum of 4 and a 12-digit field put 4 and 12 into string 9431, in that
    // order.
    HWND window = GetMessageWindow(record);
    int64_t minimum = 0;
    // Without a readable minimum the label starts at 0 instead of being left out.
    if (!ReadCurrentSetting(record, settings::kItemPasscodeMinimum, &minimum)) minimum = 0;
    WCHAR* name = nullptr;
    if (!FormatResourceString(window, &name, 0, kPasscodeLabelText, static_cast<int>(minimum),
                              static_cast<int>(maximum)))
        return;
    // The label control is written only if the mnemonic label could be built; otherwise it keeps
    // its earlier text. The formatted name is freed in both cases.
    WCHAR label[kLabelChars] = {};
    if (BuildMnemonicLabel(settings::GetResourceModule(), label, kLabelChars, name, kPasscodeMnemonic,
                           kLabelSuffixString, nullptr))
        SetDlgItemTextW(window, kPasscodeLabel, label);
    GlobalFree(name);
}

// Field 1550: the passcode; password style in the template, scrambled by the framework.
int32_t JobPasswordHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor, const void* kind_data) {
    // This one capability decides the flags, the length (12 or 4), the binding index and the
    // setting id (5159 or 5130). They have to change together, or the field would show one setting
    // under the limits of the other.
    const bool long_code = HasCapability(record, 0x40000000);
    g_job_password.flags = long_code ? 0x2602 : 0x0602;
    g_job_password.max_chars = long_code ? 12 : 4;
    HWND window = GetMessageWindow(record);
    (void)SelectBinding(window, descriptor, long_code ? 1 : 0);
    // The length in the spec has to be set before this point, since the label names it as the
    // maximum.
    if (GetNotificationCode(message, lparam) == kPsnSetActive)
        ShowPasscodeLabel(record, g_job_password.max_chars);
    if (IsActivationOrRefresh(message, lparam)) {
        LimitField(record, descriptor, g_job_password.max_chars);
        // The label shows and hides with the passcode setting the field shows.
        uint16_t state = 0;
        uint16_t second = 0;
        int32_t editable = 0;
        // If the display state cannot be read, state 0 is passed on, and no leftover value decides
        // how the label is shown.
        if (!GetSettingDisplayState(window, long_code ? 5159 : 5130, &state, &second)) state = 0;
        if (GetMessageEditable(record, &editable))
            ShowControlState(GetDlgItem(window, kPasscodeLabel), descriptor, editable, state);
    }
    // Models with capability bit 46 skip the length check. The check gets the record's DEVMODE and
    // printer record, not the text of the control.
    if (message == kUmValidate && !HasCapability(record, settings::CapabilityBit(46))) {
        DWORD maximum = 0;
        DWORD minimum = 0;
        if (!settings::CheckPasscodeLength(record->devmode, record->printer_data, long_code ? 1 : 0, &maximum,
                                           &minimum)) {
            // Starts as an empty string and is tested for null again before use, so neither a
            // failed lookup nor a null title reaches the formatting.
            const WCHAR* title = u"";
            (void)GetSettingTitle(record, long_code ? 5159 : 5130, &title);
            WCHAR* text = nullptr;
            if (FormatResourceString(window, &text, 0, 743, title != nullptr ? title : u"", static_cast<int>(minimum),
                                     static_cast<int>(maximum))) {
                (void)ShowMessageBox(window, kCaption, nullptr, MB_ICONWARNING, kNoId, text);
                GlobalFree(text);
            }
            // The validation is refused even when the message text could not be made and no box
            // was shown.
            return 1;
        }
    }
    return RunDefault(record, message, wparam, lparam, descriptor, kind_data);
}

// Follows the same pattern as the passcode field: the capability selects 20 characters and binding
// 1 (setting 1858), or 4 characters and binding 0 (setting 436). The binding is selected on each
// message, before the default handler works with it.
int32_t JobCodeHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                       const ControlDescriptor* descriptor, const void* kind_data) {
    const bool long_code = HasCapability(record, 0x40000000);
    g_job_code.flags = long_code ? 0x2602 : 0x0602;
    g_job_code.max_chars = long_code ? 20 : 4;
    (void)SelectBinding(GetMessageWindow(record), descriptor, long_code ? 1 : 0);
    if (IsActivationOrRefresh(message, lparam)) LimitField(record, descriptor, g_job_code.max_chars);
    return RunDefault(record, message, wparam, lparam, descriptor, kind_data);
}

// The largest job number: after the last carriage return of option 1's text of 435.
int32_t JobNumberLimit(const MessageRecord* record) {
    // Takes the first entry of the cached list and parses the digits at the end of its text:
    // "AB\r250" gives 250. A missing list, entry, text or carriage return, a non-digit after it,
    // or a value of 0 gives 500.
    const settings::OptionList* list = FindCachedOptionList(record, 435);
    if (list == nullptr || list->count < 1 || list->entries == nullptr || list->entries[0].text == nullptr)
        return kDefaultJobNumberLimit;
    const WCHAR* text = list->entries[0].text;
    const WCHAR* after = nullptr;
    // The loop runs to the end so that the last carriage return wins when the text holds several.
    for (const WCHAR* p = text; *p != 0; ++p)
        if (*p == u'\r') after = p + 1;
    if (after == nullptr || *after == 0) return kDefaultJobNumberLimit;
    int64_t limit = 0;
    for (const WCHAR* p = after; *p != 0; ++p) {
        // The size test comes before the multiplication, so the largest result is 100000 * 10 + 9
        // = 1000009, which fits the 32-bit return value. A further digit after a value above
        // 100000 gives the default limit.
        if (*p < u'0' || *p > u'9' || limit > 100000) return kDefaultJobNumberLimit;
        limit = limit * 10 + (*p - u'0');
    }
    return limit > 0 ? static_cast<int32_t>(limit) : kDefaultJobNumberLimit;
}

// Checks the number itself when the field loses focus and at validation, before the default
// handler sees the message. A refused entry is replaced by the current value, gets the focus back
// and ends with 1.
int32_t JobNumberHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                         const ControlDescriptor* descriptor, const void* kind_data) {
    HWND window = GetMessageWindow(record);
    HWND field = GetDlgItem(window, descriptor->control_id);
    const bool check = (message == WM_COMMAND && HIWORD(wparam) == EN_KILLFOCUS) || message == kUmValidate;
    // A disabled field is not checked, so a number the user cannot reach does not block the
    // dialog.
    if (check && IsWindowEnabled(field)) {
        // Room for seven characters and the terminator: a text that is too long still reads as
        // longer than three and is refused, where a buffer of four units would cut "1234" to an
        // acceptable "123".
        WCHAR text[8] = {};
        const int length = GetWindowTextW(field, text, 8);
        const int32_t limit = JobNumberLimit(record);
        int64_t number = 0;
        // With a limit of 500, "007" is accepted as 7, while "000", "501" and "12a" are refused.
        // Three characters are the most, so numbers above 999 are refused even when the limit is
        // higher.
        bool ok = length > 0 && length <= 3;
        for (int i = 0; ok && i < length; ++i) {
            ok = text[i] >= u'0' && text[i] <= u'9';
            number = number * 10 + (text[i] - u'0');
        }
        ok = ok && number >= 1 && number <= limit;
        if (!ok) {
            const WCHAR* title = u"";
            (void)GetSettingTitle(record, 435, &title);
            WCHAR* message_text = nullptr;
            if (FormatResourceString(window, &message_text, 0, 446, title != nullptr ? title : u"", 1,
                                     static_cast<int>(limit))) {
                (void)ShowMessageBox(window, kCaption, nullptr, MB_ICONWARNING, kNoId, message_text);
                GlobalFree(message_text);
            }
            (void)ShowEditValue(record, descriptor, g_job_number_holder);
            SetFocus(field);
            return 1;
        }
        // Reached only after a number has passed the check. The flag goes into the shared spec and
        // so stays set for later messages too.
        if (HasCapability(record, settings::CapabilityBit(46))) g_job_number.flags |= 0x0200;
    }
    return RunDefault(record, message, wparam, lparam, descriptor, kind_data);
}

// Job type 3 may not be closed with an empty note. This applies to the button command only, and
// only while the note field is enabled, since a disabled one could not be filled in.
int32_t JobOkHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                     const ControlDescriptor* descriptor, const void* kind_data) {
    HWND window = GetMessageWindow(record);
    HWND note = GetDlgItem(window, 1552);
    int64_t job_type = 0;
    if (message == WM_COMMAND && ReadCurrentSetting(record, settings::kItemJobType, &job_type) &&
        job_type == 3 && IsWindowEnabled(note) && GetWindowTextLengthW(note) == 0) {
        Warn(record, 4723);
        // Puts back the text kept for the field, if there is one, so the user does not return to
        // an empty note.
        if (const PendingEditText* pending = FindPendingEditText(window, 1552);
            pending != nullptr && pending->window_text != nullptr)
            SetWindowTextW(note, pending->window_text);
        SetFocus(note);
        return 1;
    }
    return DefaultButtonHandler(record, message, wparam, lparam, descriptor, kind_data);
}

// Hours and minutes show two digits; stepping past either end wraps to the other.
void ShowTwoDigits(MessageRecord* record) {
    // Updates both fields whichever of them called, because one handler serves hours and minutes.
    // It only rewrites the control's text from the stored setting and leaves the setting alone.
    HWND window = GetMessageWindow(record);
    const std::array<std::pair<uint16_t, int32_t>, 2> fields{{{451, 3371}, {452, 3374}}};
    for (const auto& [setting, field] : fields) {
        int64_t value = 0;
        // Only 0 to 9 need a leading zero: 7 becomes "07", while 10 and above already have two
        // digits and are left as the default showed them.
        if (!ReadCurrentSetting(record, setting, &value) || value < 0 || value >= 10) continue;
        WCHAR text[4] = {u'0', static_cast<WCHAR>(u'0' + value), 0, 0};
        SetDlgItemTextW(window, field, text);
    }
}

int32_t TwoDigitFieldHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                             const ControlDescriptor* descriptor, const void* kind_data) {
    const int32_t result = RunDefault(record, message, wparam, lparam, descriptor, kind_data);
    PendingEditText* pending = FindPendingEditText(GetMessageWindow(record), descriptor->control_id);
    // While an up-down step is in progress the focus message leaves the text alone;
    // WrappingUpDownHandler pads it once the step is finished.
    const bool stepping = pending != nullptr && pending->busy != 0;
    if (IsActivationOrRefresh(message, lparam) || (message == WM_COMMAND && HIWORD(wparam) == EN_KILLFOCUS && !stepping))
        ShowTwoDigits(record);
    return result;
}

// Changes the position before the default handler runs, so that the default works with the wrapped
// one, and pads the shown digits afterwards.
int32_t WrappingUpDownHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                              const ControlDescriptor* descriptor, const void* kind_data) {
    HWND window = GetMessageWindow(record);
    if (message == WM_VSCROLL && LOWORD(wparam) == SB_THUMBPOSITION) {
        int32_t low = 0;
        int32_t high = 0;
        LONG current = 0;
        // The high word is read as a signed 16-bit number, so a negative position is not taken for
        // a large positive one.
        const LONG position = static_cast<int16_t>(HIWORD(wparam));
        if (GetControlValueRange(record, descriptor, &low, &high) &&
            GetShownValue(window, descriptor, FALSE, &current)) {
            // The control stops at its ends, so a step past one shows up as a position equal to
            // the limit that is already shown. In a range of 0 to 59, going from 58 to 59 finds 58
            // still shown and does nothing; the next step finds 59 in both and sets 0.
            if (current == low && position == low)
                SendDlgItemMessageW(window, descriptor->control_id, UDM_SETPOS32, 0, high);
            else if (current == high && position == high)
                SendDlgItemMessageW(window, descriptor->control_id, UDM_SETPOS32, 0, low);
        }
    }
    const int32_t result = RunDefault(record, message, wparam, lparam, descriptor, kind_data);
    if (message == WM_VSCROLL || IsActivationOrRefresh(message, lparam)) ShowTwoDigits(record);
    return result;
}

// The job type's name over the dialog: the text after the last carriage return.
int32_t JobDialogInit(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                      HandlerArgs* args) {
    // The default initialisation runs first and its result is returned unchanged; the job type
    // text is an addition that does not alter whether initialisation succeeded.
    const int32_t result = DefaultDialogInit(window, message, wparam, lparam, window_number, args);
    const WCHAR* text = nullptr;
    if (args != nullptr && GetCurrentOptionText(args->record, settings::kItemJobType, &text) &&
        text != nullptr) {
        // Starts at the whole text, so a choice without a carriage return is shown in full.
        const WCHAR* after = text;
        for (const WCHAR* p = text; *p != 0; ++p)
            if (*p == u'\r') after = p + 1;
        SetDlgItemTextW(window, kJobTypeText, after);
    }
    return result;
}

// A dialog procedure has no parameter for its window number, so each number gets its own instance
// of this template. It follows the framework's steps one by one in order to put in its own
// initialisation handler.
template <int32_t Number>
INT_PTR JobDialog(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Comes first, so that the page record is dropped at the window's end and no handler is looked
    // up for that message.
    if (ForgetPageRecordAtEnd(window, message)) return 0;
    SlotHandler handler = nullptr;
    int32_t slot = -1;
    if (!LookupMessageSlot(message, wparam, lparam, kFrameModalDialog, &handler, &slot)) return 0;
    // Only the initialisation message has its handler replaced; every other message keeps the one
    // found by the lookup.
    if (message == WM_INITDIALOG) (void)OverrideMessageHandler(JobDialogInit, 1, &handler, slot);
    return DialogResult(InvokeMessageHandler(window, message, wparam, lparam, Number, kFrameModalDialog, handler, slot));
}

// The unit belongs to the sheet, not to a setting: the radios stay usable.
int32_t PairedUnitHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                          const ControlDescriptor* descriptor, const void* kind_data) {
    // The framework's handler runs first because it may disable the radio; enabling it afterwards
    // makes this handler's choice the last one.
    const int32_t result = UnitRadioHandler(record, message, wparam, lparam, descriptor, kind_data);
    if (IsActivationOrRefresh(message, lparam) && descriptor != nullptr)
        EnableWindow(GetDlgItem(GetMessageWindow(record), descriptor->control_id), TRUE);
    return result;
}

// ---- paired values ----------------------------------------------------------------------------------

// Inch values are shown in 0.01 inch and stored in 0.1 mm, so a shown value does not come
// back to the value it was shown from: what the user left or typed at a limit keeps the
// stored value it stands for. Updates the proposed stored value.
void KeepInchValue(MessageRecord* record, const ControlDescriptor* descriptor, LONG shown, LONG* proposed) {
    // One hundredth of an inch is 2.54 tenths of a millimetre, so two or three stored values share
    // one shown value. The rules below decide which of them is meant. Without a known range the
    // proposed value stays as it is.
    HWND window = GetMessageWindow(record);
    int32_t low = 0;
    int32_t high = 0;
    if (!GetControlValueRange(record, descriptor, &low, &high)) return;
    const PendingEditText* pending = FindPendingEditText(window, descriptor->control_id);
    // A step by the up-down control is handled here alone and returns, so the rules for typed text
    // below do not pull it back to the old value.
    if (pending != nullptr && pending->busy != 0) {
        // An up-down step to the minimum stands for what its inch text reads back as,
        // as long as that is still inside the range.
        const LONG shown_minimum = settings::HundredthInchToTenthMm(settings::TenthMmToHundredthInch(low));
        if (*proposed == low && shown_minimum >= low && shown_minimum <= high) *proposed = shown_minimum;
        return;
    }
    // Compares in shown units first: a minimum of 1000 is 393.7 hundredths, and if it were shown
    // as 393, that would read back as about 998 and be refused as too small. A shown value within
    // the shown limits is therefore brought into the stored range.
    const LONG inch_low = settings::TenthMmToHundredthInch(low);
    const LONG inch_high = settings::TenthMmToHundredthInch(high);
    if (shown >= inch_low && shown <= inch_high) {
        if (*proposed < low) *proposed = low;
        if (*proposed > high) *proposed = high;
    }
    // Runs last and overrides the limits above: if the stored value still looks the same in inches
    // as the field does, the user changed nothing visible and the stored value is kept.
    int64_t stored = 0;
    const uint16_t setting = GetSelectedSettingId(window, descriptor);
    if (setting != 0 && ReadCurrentSetting(record, setting, &stored) &&
        settings::TenthMmToHundredthInch(static_cast<LONG>(stored)) == shown)
        *proposed = static_cast<LONG>(stored);
}

// The check function of the two paired fields, named in their edit spec. It may replace the
// proposed value in place and returns -1 when what it needs is missing, kAcceptRejected to refuse,
// or kAcceptGoOn to let the change continue.
int32_t PairedValueCheck(MessageRecord* record, UINT, const ControlDescriptor* descriptor, EditFieldSpec* spec,
                         int32_t, void* value) {
    HWND window = GetMessageWindow(record);
    SheetState* sheet = GetSheetState(window);
    if (sheet == nullptr || descriptor == nullptr || value == nullptr) return -1;
    // A message box takes the focus and runs its own message loop, so the focus check can arrive
    // here again while the box is open. The second call is refused without showing another box.
    if (sheet->paired_value_box_open != 0) return kAcceptRejected;
    LONG* proposed = static_cast<LONG*>(value);
    const ControlDescriptor* controls = nullptr;
    int32_t count = 0;
    int32_t number = 0;
    if (!GetMessageWindowNumber(record, &number) || !GetControlTable(window, number, &controls, &count))
        return -1;
    LONG shown = 0;
    // Both fields are read, not just the one being changed: if either does not hold a valid
    // number, this check steps aside. The text a read returns is freed before its result is looked
    // at.
    for (int32_t i = 0; i < count; ++i) {
        const ControlDescriptor* field = &controls[i];
        if (field->control_id != 3791 && field->control_id != 3792) continue;
        EditValue read{0, nullptr};
        const int32_t valid = ReadEditValue(record, field, &read, spec, 1);
        if (read.text != nullptr) GlobalFree(read.text);
        if (valid == -1) return -1;
        if (valid != 0) return kAcceptGoOn;  // the range check of the change refuses it
        if (field->control_id == descriptor->control_id) shown = read.number;
    }
    // Must come before the fit check, so that the paper test sees the value that will be stored
    // and not the one converted back from inches.
    if (sheet->current_unit == 1) KeepInchValue(record, descriptor, shown, proposed);
    EdgeValues none{};
    const int edge = descriptor->control_id == 3791 ? 0 : 1;
    // Here -1 is the answer that refuses; every other result lets the change go on.
    if (CheckMarginsFitPaper(record, &none, 256, edge, *proposed, kMarginModeSize) != -1) return kAcceptGoOn;
    // Set only around the box. It has to be cleared right afterwards, or each later check in this
    // sheet would be refused silently.
    sheet->paired_value_box_open = 1;
    Warn(record, 728);
    sheet->paired_value_box_open = 0;
    return kAcceptRejected;
}

// The paper size checked again with the values the dialog leaves: TRUE when it may close.
bool PaperSizeAccepted(MessageRecord* record) {
    // Each failure on the way answers false, which keeps the dialog open. Only a check without a
    // conflict, or a conflict that was resolved by a change, answers true.
    HWND window = GetMessageWindow(record);
    SheetState* sheet = GetSheetState(window);
    // Allocated before the sheet is tested, which is why the early exit has to free it when only
    // the sheet is missing.
    settings::ConstraintResult* result = settings::AllocConstraintResult();
    if (sheet == nullptr || result == nullptr) {
        if (result != nullptr) (void)settings::FreeConstraintResult(result);
        return false;
    }
    // The read is made for the type alone, which both constraint calls need; the value in the slot
    // is not used. A read that does not succeed passes type 0.
    WORD type = 0;
    LONG size = 0;
    uint64_t slot[2] = {};
    if (settings::GetItemValue(settings::kItemPaperSize, record->devmode, record->printer_data, &type, &size,
                               slot) != settings::kItemDone)
        type = 0;
    bool accepted = false;
    if (settings::CheckConstraints(0, sheet->printer, record->context, record->devmode, record->printer_data,
                                   nullptr, settings::kItemPaperSize, type, nullptr, result, nullptr,
                                   0) == settings::kConstraintDone) {
        // Code 0 means there is no conflict. Otherwise the change is treated as one made by the
        // user, and the dialog may close only if the resolution reports a change.
        accepted = result->code == 0;
        if (!accepted) {
            WORD* changed = nullptr;
            accepted = ResolveSettingChange(window, sheet->printer, kUserChange, record->context,
                                            record->devmode, record->printer_data, settings::kItemPaperSize,
                                            type, nullptr, &changed, result) == settings::kConstraintChanged;
            // The list of changed settings is handed to the caller, who has to free it; it can
            // stay null.
            if (changed != nullptr) GlobalFree(changed);
        }
    }
    (void)settings::FreeConstraintResult(result);
    return accepted;
}

NumberFormat g_paired_format{1, 0};
// Six characters hold every size the 16-bit items can carry as it is shown: up to
// 3276.7 mm or 129.00 inches (a user size of 1200.0 mm has six).
EditFieldSpec g_paired_field{kEditNumeric | kEditUnsigned | kEditFixedPoint | kEditLength, 6, nullptr,
                             &g_paired_format, kEditCheckOnKillActive | kEditCheckOnKillFocus | kEditCheckOnValidate,
                             PairedValueCheck};
// The width and length fields share this spec and its check function, which tells them apart by
// the control id.
EditFieldSpec* g_paired_holder = &g_paired_field;

// Pressing OK passes through fixed steps: validate the fields, read the stored pair, put it in
// order, check the paper size, and only then let the default button handler act. Each step that
// fails returns 1 and leaves the dialog open.
int32_t PairedValueOkHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                             const ControlDescriptor* descriptor, const void* kind_data) {
    if (message != WM_COMMAND) return DefaultButtonHandler(record, message, wparam, lparam, descriptor, kind_data);
    HWND window = GetMessageWindow(record);
    int32_t number = 0;
    const ControlDescriptor* controls = nullptr;
    int32_t count = 0;
    if (!GetMessageWindowNumber(record, &number) || !GetControlTable(window, number, &controls, &count)) return 1;
    // Validation has to come first because the values below are read from the settings, not from
    // the fields.
    if (BroadcastToControls(record, kUmValidate, 0, 0, controls, count, 0) != 0) return 1;
    // Both start at 0, and 0 is refused as a size, so an unset value cannot pass.
    int64_t first = 0;
    int64_t second = 0;
    if (!ReadCurrentSetting(record, 1863, &first) || !ReadCurrentSetting(record, 1864, &second) || first == 0 ||
        second == 0)
        return 1;
    // Setting 1863 must not be larger than 1864. A pair of 2970 and 2100 is stored as 2100 and
    // 2970 and shown again, and the dialog stays open so that the user sees the exchange; the next
    // OK finds it in order. Equal values pass.
    if (second < first) {
        Warn(record, 9393);
        (void)WriteCurrentSetting(record, 1863, second);
        (void)WriteCurrentSetting(record, 1864, first);
        (void)ReadBindingValues(record, controls, count);
        (void)RefreshWindowControls(record, nullptr);
        return 1;
    }
    // Done after the order is right, since the check works on the stored settings.
    if (!PaperSizeAccepted(record)) return 1;
    return DefaultButtonHandler(record, message, wparam, lparam, descriptor, kind_data);
}

// ---- tables ---------------------------------------------------------------------------------------

constexpr ListSpec kPlainChoices{kListChoices, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
constexpr ButtonActionData kOkAction{kActionOk, nullptr};
constexpr ButtonActionData kDefaultsAction{kActionRestoreDefaults, nullptr};
constexpr UpDownSpec kPlainUpDown{0};
constexpr StaticSpec kCommonStatic{kStaticStateOnly, 0};
// Both radio rows use the same list, and the count in the spec below has to match its length.
constexpr int32_t kPairedUnits[] = {3804, 3805};
constexpr RadioSpec kPairedUnitPair{2, kPairedUnits};

constexpr uint32_t kStoreKind[] = {335 | kEval};
constexpr uint32_t kNote[] = {1831 | kEval};
constexpr uint32_t kUser[] = {5129 | kEval};
// The order matters: JobPasswordHandler selects index 0 for the 4-digit setting 5130 and index 1
// for the 12-digit setting 5159.
constexpr uint32_t kPasscode[] = {5130 | kEval, 5159 | kEval};
constexpr uint32_t kHour[] = {451 | kEval};
constexpr uint32_t kMinute[] = {452 | kEval};
constexpr uint32_t kNumber[] = {435 | kEval};
// As with the passcode, index 0 is the short code and index 1 the long one; JobCodeHandler selects
// between them.
constexpr uint32_t kNumberCode[] = {436 | kEval, 1858 | kEval};
constexpr uint32_t kWidth[] = {1863 | kEval};
constexpr uint32_t kLength[] = {1864 | kEval};
constexpr uint32_t kWidthRange[] = {1863 | kEval};
constexpr uint32_t kLengthRange[] = {1864 | kEval};
constexpr uint32_t kWidthUnit[] = {1863 | kEval};
constexpr uint32_t kLengthUnit[] = {1864 | kEval};

// The two rows that open each of the four job tables. The last row has no comma after it, so the
// place of use supplies it.
#define KELV_SHARED_JOB_CONTROLS                                                                     \
    {1553, 1, kStoreKind, kKindComboBox, nullptr, &kPlainChoices, 1547, 9210, nullptr},              \
    {                                                                                                \
        1552, 1, kNote, kKindEditField, JobTextHandler, &g_job_text_holder, 1548, 9211, nullptr      \
    }

const ControlDescriptor kSecuredControls[] = {
    KELV_SHARED_JOB_CONTROLS,
    {1549, 1, kUser, kKindEditField, JobUserHandler, &g_job_user_holder, 1545, 9209, &kFlagUntouched},
    {1550, 2, kPasscode, kKindEditField, JobPasswordHandler, &g_job_password_holder, kNoId, kNoId, &kFlagUntouched},
    {1090, 0, nullptr, kKindPushButton, ResetUserSettingsHandler, &kDefaultsAction, kNoId, kNoId, &kFlagOne},
};
const ControlDescriptor kStoredControls[] = {
    KELV_SHARED_JOB_CONTROLS,
    {1549, 1, kUser, kKindEditField, JobUserHandler, &g_job_user_holder, 1545, 9209, &kFlagUntouched},
    {1090, 0, nullptr, kKindPushButton, ResetUserSettingsHandler, &kDefaultsAction, kNoId, kNoId, &kFlagOne},
};
// Each edit field and its up-down control carry the same binding list, so both work on one
// setting. The control ids 3371 and 3374 also appear in ShowTwoDigits and must stay the same
// there.
const ControlDescriptor kTimedControls[] = {
    KELV_SHARED_JOB_CONTROLS,
    {3371, 1, kHour, kKindEditField, TwoDigitFieldHandler, &g_two_digit_holder, 3370, 9022, nullptr},
    {3372, 1, kHour, kKindUpDown, WrappingUpDownHandler, &kPlainUpDown, kNoId, kNoId, nullptr},
    {3374, 1, kMinute, kKindEditField, TwoDigitFieldHandler, &g_two_digit_holder, 3373, 9023, nullptr},
    {3375, 1, kMinute, kKindUpDown, WrappingUpDownHandler, &kPlainUpDown, kNoId, kNoId, nullptr},
};
// The only job table with a row for button 1092: JobOkHandler has to see the command to ask for
// the note.
const ControlDescriptor kNumberedControls[] = {
    KELV_SHARED_JOB_CONTROLS,
    {1557, 1, kNumber, kKindEditField, JobNumberHandler, &g_job_number_holder, 1551, 9070, nullptr},
    {1558, 2, kNumberCode, kKindEditField, JobCodeHandler, &g_job_code_holder, 1556, 9071, nullptr},
    {1092, 0, nullptr, kKindPushButton, JobOkHandler, &kOkAction, kNoId, kNoId, &kFlagOne},
};
#undef KELV_SHARED_JOB_CONTROLS
// Controls 3791 and 3792 are also named by number in PairedValueCheck, where the first stands for
// edge 0 and the second for edge 1.
const ControlDescriptor kPairedControls[] = {
    {3791, 1, kWidth, kKindEditField, nullptr, &g_paired_holder, kNoId, kNoId, nullptr},
    {3793, 1, kWidth, kKindUpDown, nullptr, &kPlainUpDown, kNoId, kNoId, nullptr},
    {3795, 1, kWidthRange, kKindStaticText, RangeTextHandler, &kCommonStatic, kNoId, 9310, nullptr},
    {3797, 1, kWidthUnit, kKindStaticText, UnitLabelHandler, &kCommonStatic, kNoId, kNoId, nullptr},
    {3792, 1, kLength, kKindEditField, nullptr, &g_paired_holder, kNoId, kNoId, nullptr},
    {3794, 1, kLength, kKindUpDown, nullptr, &kPlainUpDown, kNoId, kNoId, nullptr},
    {3796, 1, kLengthRange, kKindStaticText, RangeTextHandler, &kCommonStatic, kNoId, 9311, nullptr},
    {3798, 1, kLengthUnit, kKindStaticText, UnitLabelHandler, &kCommonStatic, kNoId, kNoId, nullptr},
    {3804, 0, nullptr, kKindRadioButton, PairedUnitHandler, &kPairedUnitPair, kNoId, kNoId, &kFlagOne},
    {3805, 0, nullptr, kKindRadioButton, PairedUnitHandler, &kPairedUnitPair, kNoId, kNoId, &kFlagOne},
    {1092, 0, nullptr, kKindPushButton, PairedValueOkHandler, &kOkAction, kNoId, kNoId, nullptr},
};

// The help lists are pairs of a control id and a help id, ended by 0, 0. A label and its field
// share one help id, as 1545 and 1549 do with 90010.
constexpr int32_t kSecuredHelp[] = {1545, 90010, 1549, 90010, 1546, 90020, 1550, 90020, 1547, 90030, 1553, 90030,
                                    1548, 90060, 1552, 90060, 1554, 90070, 1092, 1520,  1091, 1530,  1090, 1540,
                                    1341, 7777,  0,    0};
constexpr int32_t kStoredHelp[] = {1545, 90010, 1549, 90010, 1547, 90030, 1553, 90030, 1548, 90060, 1552, 90060,
                                   1554, 90070, 1092, 1520,  1091, 1530,  1090, 1540,  1341, 7777,  0,    0};
constexpr int32_t kTimedHelp[] = {3370, 90130, 3371, 90130, 3372, 90130, 3373, 90140, 3374, 90140, 3375, 90140,
                                  1547, 90030, 1553, 90030, 1548, 90060, 1552, 90060, 1554, 90070, 1092, 1520,
                                  1091, 1530,  1090, 1540,  1341, 7777,  0,    0};
constexpr int32_t kNumberedHelp[] = {1551, 90120, 1557, 90120, 1559, 90120, 1556, 90110, 1558, 90110, 1560, 90110,
                                     1547, 90030, 1553, 90030, 1548, 90060, 1552, 90060, 1554, 90070, 1092, 1520,
                                     1091, 1530,  1090, 1540,  1341, 7777,  0,    0};
constexpr int32_t kPairedHelp[] = {3795, 4300,  3791, 4300,  3793, 4300,  3797, 4300, 3796, 4310, 3792, 4310,
                                   3794, 4310,  3798, 4310,  3803, 42100, 3804, 42110, 3805, 42120, 3806, 4320,
                                   3807, 4320,  3808, 4320,  1090, 1540,  1092, 1520, 1091, 1530, 1341, 7777, 0, 0};

// The row count is taken from the array type, so adding or removing a row needs no second change.
// The table keeps pointers to the rows and the help list, so both must live as long as the table.
template <size_t N>
constexpr ControlTable Table(const ControlDescriptor (&controls)[N], uint32_t help_base, const int32_t* help) {
    return {controls, static_cast<uint16_t>(N), help_base, help, nullptr, 0};
}

}  // namespace

const ControlTable kSecuredJobTable = Table(kSecuredControls, 90080, kSecuredHelp);
const ControlTable kStoredJobTable = Table(kStoredControls, 90150, kStoredHelp);
const ControlTable kTimedJobTable = Table(kTimedControls, 90160, kTimedHelp);
const ControlTable kNumberedJobTable = Table(kNumberedControls, 90170, kNumberedHelp);
const ControlTable kPairedValueTable = Table(kPairedControls, 43200, kPairedHelp);

INT_PTR CALLBACK SecuredJobProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return JobDialog<22>(window, message, wparam, lparam);
}
INT_PTR CALLBACK StoredJobProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return JobDialog<42>(window, message, wparam, lparam);
}
INT_PTR CALLBACK TimedJobProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return JobDialog<43>(window, message, wparam, lparam);
}
INT_PTR CALLBACK NumberedJobProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return JobDialog<44>(window, message, wparam, lparam);
}
// Has no job type text to fill in, so it goes through the framework's ordinary dispatch and needs
// no replaced initialisation handler.
INT_PTR CALLBACK PairedValueProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DispatchFrameworkMessage(window, message, wparam, lparam, 55, kFrameModalDialog);
}

// The first column is the window number and must agree with the number each dialog procedure
// passes on: 22, 42, 43, 44 and 55 for the dialogs above. The array is static because the returned
// span only points into it.
std::span<const Tab1Window> Tab1Windows() {
    static const Tab1Window windows[] = {
        {1, 4701, &kPaperTabTable},     {14, 2590, &kBindingPageTable}, {29, 2770, &kPosterPageTable},
        {28, 2440, &kMarginPageTable},  {39, 3430, &kAreaPageTable},    {22, 533, &kSecuredJobTable},
        {42, 3340, &kStoredJobTable},   {43, 3377, &kTimedJobTable},    {44, 3400, &kNumberedJobTable},
        {55, 3790, &kPairedValueTable},
    };
    return windows;
}

}  // namespace kelv::ui
