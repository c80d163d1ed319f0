// Document tab 1 (window 1): paper and output. The controls are the framework's; the page
// adds the zoom field's paper-limit check (once per leave, never when the manual-zoom box
// takes the focus), fresh paper lists at activation and the device picture's tips.
#include "document_tab1.h"

#include <array>
#include <cstdio>

#include "framework/binding.h"
#include "framework/control_kinds.h"
#include "framework/edit_fields.h"
#include "framework/illustrations.h"
#include "framework/labels.h"
#include "framework/list_controls.h"
#include "framework/options_list.h"
#include "framework/picture_control.h"
#include "framework/push_buttons.h"
#include "framework/sheet_state.h"
#include "framework/summary_text.h"
#include "framework/tooltips.h"
#include "framework/ui_utilities.h"
#include "framework/window_life_cycle.h"
#include "settings/constraints/paper_limits.h"
#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"
#include "settings/items/typed_values.h"
#include "settings/services/settings_utilities.h"
#include "settings/services/module_services.h"
#include "ui/settings_preview.h"
#include "ui/summary_tips.h"

namespace kelv::ui {
namespace {

// Each binding below is a setting id with these two flags or'ed into it, so that its states are
// worked out when the page is activated and again after a change.
constexpr uint32_t kEval = kEvaluateAtActivation | kEvaluateAfterChange;
constexpr int32_t kWindowNumber = 1;
constexpr int32_t kZoomField = 1010;
constexpr int32_t kManualZoomBox = 1184;
// SyncZoomField passes this to SetItemValue in the place where WriteCurrentSetting passes the
// item's size.
constexpr uint16_t kZoomRefresh = 2;  // the value written when manual zoom is switched on is 100
constexpr LONG kManualZoomStart = 100;

// Bound settings; each control its own array, so that no two controls count as siblings.
constexpr uint32_t kManualZoom[] = {settings::kItemManualZoom | kEval};
constexpr uint32_t kZoomValue[] = {settings::kItemZoom | kEval};
constexpr uint32_t kZoomLabel[] = {settings::kItemZoom | kEval};
constexpr uint32_t kZoomUnit[] = {settings::kItemZoom | kEval};
constexpr uint32_t kPaperSize[] = {8 | kEval};
// Shared on purpose, unlike the arrays around it: radio buttons 3836 and 3837 both point here, so
// the two count as siblings on setting 7.
constexpr uint32_t kOrientation[] = {7 | kEval};
constexpr uint32_t kOutputSize[] = {262 | kEval};
constexpr uint32_t kPagesPerSheet[] = {295 | kEval};
constexpr uint32_t kPageOrder[] = {264 | kEval};
constexpr uint32_t kSetting437[] = {437 | kEval};
constexpr uint32_t kSetting294[] = {294 | kEval};
constexpr uint32_t kLayoutButton[] = {0x9010 | kEval};
constexpr uint32_t kWebButton[] = {0x9021 | kEval};
constexpr uint32_t kJobTypeButton[] = {0x9020 | kEval};

NumberFormat g_zoom_format{0, 0};
EditFieldSpec g_zoom_field{kEditNumeric | kEditUnsigned, 3, nullptr, &g_zoom_format,
                           kEditCheckOnKillActive | kEditCheckOnKillFocus | kEditCheckOnValidate, nullptr};
// The zoom row's kind data is the address of this pointer, so the edit kind receives a pointer to
// a pointer. The static, list and radio rows pass the address of the spec itself.
EditFieldSpec* g_zoom_holder = &g_zoom_field;
constexpr StaticSpec kCommonStatic{kStaticStateOnly, 0};
constexpr StaticSpec kOwnTextStatic{0, 0};  // the handler writes the text and the state
constexpr ListSpec kChoices{kListChoices, 0, 0, kListStateIcons, nullptr, nullptr, nullptr, nullptr};
constexpr ListSpec kPagesPerSheetList{kListChoices, 0, 0, kListStateIcons | kListEntryIcons, nullptr, nullptr,
                                      nullptr, PagesPerSheetIcon};
constexpr ListSpec kPageOrderList{kListChoices, 0, 0, kListStateIcons | kListEntryIcons, nullptr, nullptr, nullptr,
                                  Setting264Icon};
constexpr int32_t kOrientationButtons[] = {3836, 3837};
// The 2 is the length of kOrientationButtons and has to change with it.
constexpr RadioSpec kOrientationGroup{2, kOrientationButtons};
constexpr PictureData kPreview{PaintSettingsPreview, 0, nullptr, 0, 1, kPictureBackgroundPattern, 0};
// IllustrationHandler receives the address of the number as its kind data, so every illustration
// id needs a named object that lives as long as the table.
constexpr int32_t kDeviceIllustration = 5064;
constexpr int32_t kIllustration1105 = 5135;
constexpr int32_t kIllustration1761 = 5136;
constexpr int32_t kIllustration1762 = 5137;
// A table row stores a pointer to its flags, so this must be an object and not just the
// enumerator.
constexpr uint16_t kFlagOne = kFlagEnabledWhenReadOnly;

// The layout sub-sheet: four pages on one page record.
constexpr SubDialogDescriptor kLayoutPages[] = {
    {2590, 0, BindingPageProc, 14, kNoId, 0},
    {2770, 0, PosterPageProc, 29, kNoId, 0},
    {2440, 0, MarginPageProc, 28, kNoId, 0},
    {3430, 0, AreaPageProc, 39, kNoId, 0},
};
// The 4 counts the rows of kLayoutPages and must follow them. 0x9010 is the id the layout button
// is bound to in kLayoutButton.
constexpr SubSheetLaunch kLayoutLaunch{kLayoutPages, 4, kNoId, 0, 0, kNoId, 0x9010};
constexpr ButtonActionData kOpenLayout{kActionSubSheet, &kLayoutLaunch};
// The job-type button opens the dialog of the document's job type (setting 334), each
// after the constraint check of the button's UI setting: secure print (and any type
// without values of its own) the user id and passcode, hold print the user id, stored
// print the job number and code, delayed print the start time.
constexpr SubDialogDescriptor kSecuredJobDialog{533, 0, SecuredJobProc, 22, kNoId, 0};
constexpr SubDialogDescriptor kStoredJobDialog{3340, 0, StoredJobProc, 42, kNoId, 0};
constexpr SubDialogDescriptor kNumberedJobDialog{3400, 0, NumberedJobProc, 44, kNoId, 0};
constexpr SubDialogDescriptor kTimedJobDialog{3377, 0, TimedJobProc, 43, kNoId, 0};
// All four job launches carry 0x9020, the id in kJobTypeButton. Whichever dialog opens, it is
// therefore the same UI setting that is concerned.
constexpr SubDialogLaunch kSecuredJobLaunch{&kSecuredJobDialog, 1, 0x9020};
constexpr SubDialogLaunch kStoredJobLaunch{&kStoredJobDialog, 1, 0x9020};
constexpr SubDialogLaunch kNumberedJobLaunch{&kNumberedJobDialog, 1, 0x9020};
constexpr SubDialogLaunch kTimedJobLaunch{&kTimedJobDialog, 1, 0x9020};
// The job-type row names this action as its kind data, which makes it the one used unless
// JobTypeButtonHandler puts one of the next three in its place.
constexpr ButtonActionData kOpenJobType{kActionSubDialog, &kSecuredJobLaunch};
constexpr ButtonActionData kOpenStoredJob{kActionSubDialog, &kStoredJobLaunch};
constexpr ButtonActionData kOpenNumberedJob{kActionSubDialog, &kNumberedJobLaunch};
constexpr ButtonActionData kOpenTimedJob{kActionSubDialog, &kTimedJobLaunch};
// Choosing the user-defined paper asks for its width and length.
constexpr int64_t kUserDefinedPaper = 256;
constexpr SubDialogDescriptor kPairedValueDialog{3790, 0, PairedValueProc, 55, kNoId, 0};
constexpr SubDialogLaunch kPairedValueLaunch{&kPairedValueDialog, 0, 0};
constexpr ButtonActionData kOpenPairedValues{kActionSubDialog, &kPairedValueLaunch};

// Declared ahead because kControls names these handlers and they are defined only after it.
int32_t ZoomFieldHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t PaperComboHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t OptionStateComboHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t JobTypeButtonHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);

// Serves the table's first row, which has no control and no setting: whatever message comes, the
// answer is 0 and nothing is changed.
int32_t AnswerZero(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*) {
    return 0;
}

// A row with a handler of its own doesn't lose the behaviour of its kind: the zoom, paper,
// page-order and job-type handlers below each pass the message on to the kind's default, and add
// their work before or after it. The table's count comes from std::size, so a new row needs no
// number changed elsewhere.
constexpr ControlDescriptor kControls[] = {
    {kNoId, 0, nullptr, 0, AnswerZero, nullptr, kNoId, kNoId, nullptr},
    {kManualZoomBox, 1, kManualZoom, kKindCheckBox, nullptr, nullptr, 1184, 9110, nullptr},
    {kZoomField, 1, kZoomValue, kKindEditField, ZoomFieldHandler, &g_zoom_holder, kNoId, kNoId, nullptr},
    {1177, 1, kZoomLabel, kKindStaticText, nullptr, &kCommonStatic, 1177, 9111, nullptr},
    {1185, 1, kZoomUnit, kKindStaticText, nullptr, &kCommonStatic, kNoId, kNoId, nullptr},
    {1006, 1, kPaperSize, kKindComboBox, PaperComboHandler, &kChoices, 1174, 9113, nullptr},
    {3836, 1, kOrientation, kKindRadioButton, nullptr, &kOrientationGroup, kNoId, kNoId, nullptr},
    {3837, 1, kOrientation, kKindRadioButton, nullptr, &kOrientationGroup, kNoId, kNoId, nullptr},
    {1008, 1, kOutputSize, kKindComboBox, PaperComboHandler, &kChoices, 1175, 9114, nullptr},
    {1351, 1, kPagesPerSheet, kKindComboBox, nullptr, &kPagesPerSheetList, 1350, 9115, nullptr},
    {1107, 1, kPageOrder, kKindComboBox, OptionStateComboHandler, &kPageOrderList, 1176, 9116, nullptr},
    {kPreviewControl, 0, nullptr, kKindPicture, PlaceholderPreviewHandler, &kPreview, kNoId, kNoId, nullptr},
    {1353, 1, kSetting437, kKindComboBox, nullptr, &kChoices, 3842, 9122, nullptr},
    {1009, 1, kSetting294, kKindComboBox, nullptr, &kChoices, 1178, 9203, nullptr},
    {3841, 0, nullptr, 0, IllustrationHandler, &kDeviceIllustration, kNoId, kNoId, &kFlagOne},
    {1105, 0, nullptr, 0, IllustrationHandler, &kIllustration1105, kNoId, kNoId, nullptr},
    {1761, 0, nullptr, 0, IllustrationHandler, &kIllustration1761, kNoId, kNoId, nullptr},
    {1762, 0, nullptr, 0, IllustrationHandler, &kIllustration1762, kNoId, kNoId, nullptr},
    {1354, 1, kLayoutButton, kKindPushButton, nullptr, &kOpenLayout, 1354, 9124, &kFlagOne},
    {3831, 1, kWebButton, kKindPushButton, WebPageButtonHandler, nullptr, kNoId, kNoId, &kFlagOne},
    {3838, 0, nullptr, kKindStaticText, SummaryTextHandler, &kOwnTextStatic, kNoId, kNoId, nullptr},
    {3833, 1, kJobTypeButton, kKindPushButton, JobTypeButtonHandler, &kOpenJobType, 3833, 9109, &kFlagOne},
};

// Pairs of a control id and a help number, closed by the pair 0, 0. A control and its label share
// a number: 1174 and 1006 both lead to 1030.
constexpr int32_t kHelpMap[] = {
    1186, 1000,  1187, 1010,  1327, 1020,  1011, 1020,  1029, 1020,  1174, 1030,  1006, 1030,  1175, 1040,
    1008, 1040,  1184, 1050,  1177, 1060,  1010, 1065,  1185, 1065,  1179, 1100,  1012, 1100,  1350, 1080,
    1351, 1080,  1176, 1195,  1107, 1195,  1352, 1095,  1698, 10090, 1699, 10090, 3833, 10100, 3831, 10110,
    1354, 10120, 1353, 10080, 3842, 10080, 1009, 18110, 1178, 18110, 1090, 1190,  3835, 10140, 3836, 10150,
    3837, 10160, 3838, 10130, 1091, 1191,  0,    0,
};
constexpr int32_t kExtraIds[] = {3835, kNoId};

// ---- zoom field ---------------------------------------------------------------------------

// Brings the zoom value in line with the manual-zoom switch before the field shows it.
int32_t SyncZoomField(MessageRecord* record, UINT message, const ControlDescriptor* descriptor) {
    HWND window = GetMessageWindow(record);
    SettingValue* binding = window != nullptr ? GetSelectedBinding(window, descriptor) : nullptr;
    // An answer other than 1 makes ZoomFieldHandler return 0 without calling the kind's default,
    // so a missing binding, list or settings block leaves the field as it is.
    if (binding == nullptr || GetSelectedOptionList(window, descriptor) == nullptr || record->devmode == nullptr ||
        record->printer_data == nullptr)
        return 0;
    int64_t manual = 0;
    if (!ReadCurrentSetting(record, settings::kItemManualZoom, &manual)) return 0;
    uint16_t state = 0;
    if (!RefreshDisplayState(window, descriptor, &state)) return 0;
    if (manual != 0) {
        // With manual zoom on, the stored percentage belongs to the user and is kept. Only the
        // refresh caused by the switch itself goes on to write a start value; otherwise each
        // activation would throw away what was typed.
        if (message != kUmRefresh || !IsSettingChanged(record, settings::kItemManualZoom)) return 1;
        SetFocus(GetDlgItem(window, kZoomField));
        const uint64_t start = kManualZoomStart;
        if (settings::SetItemValue(binding->setting, record->devmode, record->printer_data, binding->type,
                                   kZoomRefresh, &start) != settings::kItemDone)
            return 0;
        // The setting and the control's bound slot are separate copies. SetItemValue changed the
        // first, so the second is set to 100 as well before the kind's default runs.
        binding->slot = start;
        return 1;
    }
    // From here manual zoom is off and the percentage is computed. In any other display state the
    // value is left alone, and the answer 1 still lets the kind's default handle the message.
    if (state != kStateShow && state != kStateEditReadOnly) return 1;
    DWORD zoom = 0;
    if (!GetZoomPercent(record, &zoom)) return 0;
    // ChangeControlSetting can hand back a global memory block through this pointer. It then
    // belongs to this function, which frees it without reading it.
    WORD* changed = nullptr;
    const uint64_t value = zoom;
    if (ChangeControlSetting(record, descriptor, binding, binding->type, &value, &changed) == kChangeFailed) return 0;
    if (changed != nullptr) GlobalFree(changed);
    // Brings the bound slot up to the percentage just written; if that fails, the answer is 0 and
    // the field isn't refreshed with an old number.
    return settings::StoreTypedValue(binding->type, &binding->slot, &value) ? 1 : 0;
}

// Works in a fixed order: decide from the focus whether a paper-limit check is due, bring the
// value in line, let the kind's default act, grey the field if needed, and only then check. The
// focus is read first because SyncZoomField may move it.
int32_t ZoomFieldHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                         const ControlDescriptor* descriptor, const void* kind_data) {
    HWND window = GetMessageWindow(record);
    SheetState* sheet = GetSheetState(window);
    const ControlHandler fallback = GetKindDefaultHandler(record);
    if (sheet == nullptr || descriptor == nullptr)
        return fallback != nullptr ? fallback(record, message, wparam, lparam, descriptor, kind_data) : 0;
    HWND focus = GetFocus();
    const int32_t focused = focus != nullptr ? GetDlgCtrlID(focus) : kNoId;
    bool due = false;
    bool leaving = false;
    const int32_t code = GetNotificationCode(message, lparam);
    if (message == WM_COMMAND && HIWORD(wparam) == EN_KILLFOCUS) {
        // The check runs when the focus has gone to a control with a positive id other than the
        // manual-zoom box, and no earlier check holds the guard.
        due = focused >= 1 && focused != kManualZoomBox && sheet->zoom_check_guard == 0;
    } else if (code == kPsnKillActive) {
        // A page can be left with the caret still in the field. In that case the check is made
        // here, and leaving makes the guard outlast this message.
        due = focused == kZoomField && sheet->zoom_check_guard == 0;
        leaving = due;
    }
    // Has to come before the kind's default, which would otherwise work with the slot's previous
    // percentage.
    if (IsActivationOrRefresh(message, lparam) && SyncZoomField(record, message, descriptor) != 1) return 0;
    const int32_t result = fallback != nullptr ? fallback(record, message, wparam, lparam, descriptor, kind_data) : 0;
    // Without manual zoom the percentage follows the paper sizes: shown, not typed into.
    int64_t manual = 1;
    // Placed after the kind's default so that this has the last word on the field's state. If the
    // manual-zoom setting can't be read, the field stays as the default left it.
    if ((message == WM_INITDIALOG || IsActivationOrRefresh(message, lparam)) &&
        ReadCurrentSetting(record, settings::kItemManualZoom, &manual) && manual == 0)
        EnableWindow(GetDlgItem(window, kZoomField), FALSE);
    if (!due) {
        // A message that makes no check clears the guard. Example: the page is left from the zoom
        // field, the check runs and leaves the guard at 1; the focus loss that follows finds 1,
        // skips its check and sets 0, so the next leave is checked again.
        sheet->zoom_check_guard = 0;
        return result;
    }
    SettingValue* binding = GetSelectedBinding(window, descriptor);
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    // Read after the kind's default has run, so the check sees the value as it stands once this
    // message has been handled.
    if (binding == nullptr || settings::GetItemValue(binding->setting, record->devmode, record->printer_data, &type,
                                                     &size, &slot) != settings::kItemDone)
        return 1;
    // Set before the call because a message box takes the focus from the field, and the focus loss
    // would come back into this handler and start a second check.
    sheet->zoom_check_guard = 1;
    settings::SettingsRef settings{record->context, record->devmode, record->printer_data};
    // The local named settings hides the namespace, yet settings::ItemChange still compiles,
    // because name lookup before :: passes over variables. The change holds only the address of
    // slot, which therefore has to stay alive through the call below.
    const settings::ItemChange change{binding->setting, type, &slot};
    (void)settings::ConfirmPaperLimitConflict(window, &settings, &change);
    // Written again rather than left at 1 or assumed: a message handled during the call may have
    // cleared the guard. It stays up only when the page is being left.
    sheet->zoom_check_guard = leaving ? 1 : 0;
    return result;
}

// ---- paper lists and option states ---------------------------------------------------------

// Builds the setting's cached list anew while keeping its reference count: papers and forms
// added since the list was made are then listed.
BOOL RebuildCachedOptionList(MessageRecord* record, uint16_t setting) {
    HWND window = GetMessageWindow(record);
    int32_t references = 0;
    // Each pass gives back one reference until the list is no longer found, and counts them. A
    // list held twice gives references = 2 and is acquired twice below. A setting with no cached
    // list passes both loops untouched and succeeds.
    while (FindCachedOptionList(record, setting) != nullptr) {
        if (!ReleaseCachedOptionList(window, setting)) return FALSE;
        ++references;
    }
    for (int32_t i = 0; i < references; ++i) {
        settings::OptionList* list = nullptr;
        if (AcquireCachedOptionList(window, settings::GetResourceModule(), record->context, setting, 0, nullptr,
                                    &list) != 0)
            return FALSE;
    }
    return TRUE;
}

// Serves both paper combos, 1006 for setting 8 and 1008 for setting 262. The list is rebuilt
// before the default handler sees the activation, so the combo is filled from the new one; if the
// rebuild fails, the default isn't called.
int32_t PaperComboHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                          const ControlDescriptor* descriptor, const void* kind_data) {
    HWND window = GetMessageWindow(record);
    if (GetNotificationCode(message, lparam) == kPsnSetActive) {
        const uint16_t setting = GetSelectedSettingId(window, descriptor);
        if (setting == 0 || !RebuildCachedOptionList(record, setting)) return 0;
    }
    // The default handler may store the new choice, so the old paper has to be read before it
    // runs. Only combo 1006 is watched; 1008 never opens the size dialog.
    int64_t before = 0;
    const bool chosen = message == WM_COMMAND && descriptor != nullptr &&
                        descriptor->control_id == 1006 && ReadCurrentSetting(record, 8, &before);
    const int32_t result = DefaultComboHandler(record, message, wparam, lparam, descriptor, kind_data);
    int64_t after = 0;
    // Opens the dialog on the change to 256 only: going from 1 to 256 asks for the size, while
    // picking 256 when it is already set doesn't. How the dialog ends has no effect on the result.
    if (chosen && before != kUserDefinedPaper && ReadCurrentSetting(record, 8, &after) && after == kUserDefinedPaper)
        (void)OpenSubDialog(window, record, descriptor, &kOpenPairedValues);
    return result;
}

// The job-type button: the dialog of the document's job type.
int32_t JobTypeButtonHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                             const ControlDescriptor* descriptor, const void* kind_data) {
    int64_t job_type = 0;
    // The document's job type is looked up at the click, so the dialog fits the current setting.
    // Types 2, 3 and 4 replace the row's action; any other type, or one that can't be read, keeps
    // kOpenJobType. The replacements are namespace constants, so the pointer stays valid after
    // this function returns.
    if (message == WM_COMMAND && ReadCurrentSetting(record, settings::kItemJobType, &job_type)) {
        if (job_type == 2) kind_data = &kOpenStoredJob;
        if (job_type == 3) kind_data = &kOpenNumberedJob;
        if (job_type == 4) kind_data = &kOpenTimedJob;
    }
    return DefaultButtonHandler(record, message, wparam, lparam, descriptor, kind_data);
}

int32_t OptionStateComboHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                const ControlDescriptor* descriptor, const void* kind_data) {
    // The states are worked out before the default handler refreshes the combo, so that it can
    // show the new ones. A failure is ignored and the refresh still takes place.
    if (message == kUmRefresh) (void)EvaluateOptionStates(record, descriptor);
    return DefaultComboHandler(record, message, wparam, lparam, descriptor, kind_data);
}

// ---- page procedure ---------------------------------------------------------------------------

int32_t PaperTabInit(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                     HandlerArgs* args) {
    // The default set-up runs first, and its result is what the page answers to WM_INITDIALOG;
    // hiding the illustration or failing to make the tips doesn't alter it.
    const int32_t result = DefaultPageInit(window, message, wparam, lparam, window_number, args);
    SheetState* sheet = GetSheetState(window);
    if (!TestSheetCapability(sheet, settings::CapabilityBit(60)))
        ShowWindow(GetDlgItem(window, 3841), SW_HIDE);
    // Tips are added only if the tip window could be created. A page without them works on as
    // usual.
    if (CreateDevicePictureTips(window)) (void)AddDevicePictureTips(window);
    return result;
}

int32_t PaperTabActivate(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                         HandlerArgs* args) {
    // Other messages are answered with 1 and get no default activation from here. PaperTabProc
    // installs this handler for kPsnSetActive only.
    if (GetNotificationCode(message, lparam) != kPsnSetActive) return 1;
    (void)UpdateDevicePictureTips(args != nullptr ? args->record : nullptr, window);
    return DefaultSetActive(window, message, wparam, lparam, window_number, args);
}

// The zoom's label and unit grey with the zoom field while Manual Zoom is off.
constexpr int32_t kPaperTabLabels[] = {1177, 1010, 1185, 1010, 0};

}  // namespace

// The lists close in different ways: the help map with the pair 0, 0, the extra ids with kNoId,
// the label pairs with a single 0. An entry added to one has to stay before its own end mark. The
// table keeps pointers to them, which is sound as they all have static storage.
const ControlTable kPaperTabTable{kControls, static_cast<uint16_t>(std::size(kControls)), 9999, kHelpMap, kExtraIds, 0,
                                  kPaperTabLabels};

// Control passes through four steps: drop the page record when the window ends, find the frame's
// handler and slot for the message, replace it for the two messages this page treats itself, and
// invoke it. Both replacements call the frame's default in turn, so they add to it.
INT_PTR CALLBACK PaperTabProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (ForgetPageRecordAtEnd(window, message)) return 0;
    SlotHandler handler = nullptr;
    int32_t slot = -1;
    // A message without a slot is answered with 0, which tells the dialog manager to do its own
    // default processing.
    if (!LookupMessageSlot(message, wparam, lparam, kFrameMainPage, &handler, &slot)) return 0;
    if (message == WM_INITDIALOG)
        (void)OverrideMessageHandler(PaperTabInit, 1, &handler, slot);
    else if (GetNotificationCode(message, lparam) == kPsnSetActive)
        (void)OverrideMessageHandler(PaperTabActivate, 2, &handler, slot);
    return DialogResult(
        InvokeMessageHandler(window, message, wparam, lparam, kWindowNumber, kFrameMainPage, handler, slot));
}

// Reads the stored setting and not a control's bound slot. On failure *value isn't written, so the
// number a caller put there beforehand still stands.
BOOL ReadCurrentSetting(const MessageRecord* record, uint16_t setting, int64_t* value) {
    if (record == nullptr || value == nullptr) return FALSE;
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    if (settings::GetItemValue(setting, record->devmode, record->printer_data, &type, &size, &slot) !=
        settings::kItemDone)
        return FALSE;
    *value = settings::GetTypedValueAsInt(type, &slot);
    return TRUE;
}

// Takes the type and size from the stored item, so a setting that can't be read can't be written
// either. The value goes straight to SetItemValue, without the ChangeControlSetting step that
// SyncZoomField uses.
BOOL WriteCurrentSetting(const MessageRecord* record, uint16_t setting, int64_t value) {
    if (record == nullptr) return FALSE;
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    if (settings::GetItemValue(setting, record->devmode, record->printer_data, &type, &size, &slot) !=
        settings::kItemDone)
        return FALSE;
    const uint64_t written = static_cast<uint64_t>(value);
    return settings::SetItemValue(setting, record->devmode, record->printer_data, type, size, &written) ==
                   settings::kItemDone
               ? TRUE
               : FALSE;
}

// Writes value divided by 10 or 100 as text, using whole numbers only so that nothing is rounded:
// 1234 with two decimals and "." gives 12.34. When it returns FALSE and there is a buffer, the
// buffer holds an empty string, never part of a number.
BOOL FormatFixedPoint(int64_t value, int decimals, const WCHAR* separator, WCHAR* out, size_t capacity) {
    if (out == nullptr || capacity == 0) return FALSE;
    out[0] = 0;
    if (separator == nullptr || decimals < 1 || decimals > 2) return FALSE;
    const int64_t scale = decimals == 1 ? 10 : 100;
    const bool negative = value < 0;
    // Negated as an unsigned number, since the smallest int64_t has no positive counterpart and
    // negating it directly would overflow.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char digits[48];
    // The sign is written separately because the whole part can be zero: -5 with one decimal gives
    // -0 here and -0.5 in the end, where dividing the signed value would lose the minus.
    const int n = std::snprintf(digits, sizeof digits, "%s%llu", negative ? "-" : "",
                                static_cast<unsigned long long>(magnitude / static_cast<uint64_t>(scale)));
    char fraction[8];
    // Padded with zeros to the number of decimals: 1205 with two leaves 5, which must become 05 to
    // give 12.05 and not 12.5.
    std::snprintf(fraction, sizeof fraction, "%0*llu", decimals,
                  static_cast<unsigned long long>(magnitude % static_cast<uint64_t>(scale)));
    size_t at = 0;
    auto put = [&](char16_t c) {
        // Keeps one place free for the closing zero: 12.34 needs a capacity of 6, and with 5 the
        // last digit is refused.
        if (at + 1 >= capacity) return false;
        out[at++] = c;
        return true;
    };
    for (int i = 0; i < n; ++i)
        if (!put(static_cast<char16_t>(digits[i]))) return out[0] = 0, FALSE;
    for (const WCHAR* s = separator; *s != 0; ++s)
        if (!put(*s)) return out[0] = 0, FALSE;
    for (const char* f = fraction; *f != 0; ++f)
        if (!put(static_cast<char16_t>(*f))) return out[0] = 0, FALSE;
    out[at] = 0;
    return TRUE;
}

}  // namespace kelv::ui
