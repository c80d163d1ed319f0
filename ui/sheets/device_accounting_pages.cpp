// The device sheet's accounting tab in its two forms (windows 5 and 46), the accounting
// dialog (window 47) and the address-book dialog (window 45). Two parallel sets of
// accounting settings exist; `AccountMode` says which one the controls edit.
#include <algorithm>
#include <cstring>
#include <string>

#include "device_pages.h"
#include "framework/binding.h"
#include "framework/control_kinds.h"
#include "framework/edit_fields.h"
#include "framework/labels.h"
#include "framework/list_controls.h"
#include "framework/page_records.h"
#include "framework/push_buttons.h"
#include "framework/text_rules.h"
#include "framework/ui_utilities.h"
#include "framework/window_life_cycle.h"
#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"
#include "settings/jobticket/passcode.h"
#include "settings/model/model_capabilities.h"
#include "settings/services/settings_utilities.h"
#include "settings/storage/user_settings.h"
#include "ui/device_query.h"

namespace kelv::ui {
namespace {

// Describes four windows as tables of control rows and supplies the handlers those rows name; the
// framework sends window messages to the handlers through the page and dialog procedures. On
// activation or refresh a handler first picks which bound setting the control edits, from the
// account mode and the id mode, then runs the kind's default handler, and last corrects visibility
// and enabling. That order matters, because the default handler works on the selected binding and
// the corrections must have the final word. The edit records are shared, writable state, changed
// while the pages run.
constexpr uint32_t kEval = kEvaluateAtActivation | kEvaluateAfterChange;
constexpr int32_t kCaption = 265;
constexpr uint16_t kGeneratedId = 36887;
constexpr uint16_t kNothingToEdit = 36921;
constexpr settings::CapabilityId kShortFormMask = 0x2000000;
constexpr settings::CapabilityId kGeneratedIdMask = 0x1000000;
constexpr settings::CapabilityId kScrambledMask = 0x40000000;

// ---- the settings tables -----------------------------------------------------------------------

constexpr AccountBindingRow kAccountModeBindingTable[] = {
    {0, 3521, 5164}, {1, 3521, 5165}, {0, 3524, 5164}, {1, 3524, 5165}, {0, 1061, 5127}, {1, 1061, 5178},
    {0, 3523, 5166}, {1, 3523, 5167}, {0, 3531, 5179}, {1, 3531, 5180}, {0, 3532, 5181}, {1, 3532, 5182},
    {0, 3525, 5168}, {1, 3525, 5169}, {0, 3526, 5170}, {1, 3526, 5171}, {0, 3527, 5172}, {1, 3527, 5173},
};

// One line of the choice made by SelectAccountSetting: when the account mode and the id mode's
// value both match, `shown` is the setting the edit displays.
struct AccountSettingRow {
    uint16_t account_mode;
    uint16_t mode_setting;
    uint16_t mode_value;
    uint16_t shown;
};
// Value 0 of the id mode shows the generated id in either set, while value 7 shows a stored id:
// 5121 for account mode 0 and 5150 for account mode 1.
constexpr AccountSettingRow kUserIdSettingTable[] = {
    {0, 5127, 0, kGeneratedId}, {1, 5178, 0, kGeneratedId}, {0, 5127, 7, 5121}, {1, 5178, 7, 5150}};
// The passcode depends on the account mode alone: 5152 for mode 0 and 5148 for mode 1, whether the
// id mode is 0 or 7.
constexpr AccountSettingRow kPasscodeSettingTable[] = {{0, 5127, 0, 5152}, {1, 5178, 0, 5148}, {0, 5127, 7, 5152},
                                                       {1, 5178, 7, 5148}};

// ---- bound settings ----------------------------------------------------------------------------

constexpr uint32_t kAccountModeIds[] = {settings::kItemAccountMode | kEval};
constexpr uint32_t kIdModeIds[] = {5127 | kEval, 5178 | kEval};
// kNothingToEdit has to be in the list although it is no stored setting, because
// SelectShownSetting can select only what is bound. It carries no evaluation flags.
constexpr uint32_t kUserIdIds[] = {kGeneratedId | kEval, 5121 | kEval, 5150 | kEval, kNothingToEdit};
// 5161 and 5160 are the scrambled counterparts of 5148 and 5152; SelectAccountSetting swaps them
// in on models that need them.
constexpr uint32_t kPasscodeIds[] = {5148 | kEval, 5152 | kEval, 5161 | kEval, 5160 | kEval, kNothingToEdit};
constexpr uint32_t kFontsIds[] = {36906 | kEval};
constexpr uint32_t kAnnotationLockIds[] = {5138 | kEval};
constexpr uint32_t kPlainIds[] = {5153 | kEval};
constexpr uint32_t kBookText1Ids[] = {5141 | kEval};
constexpr uint32_t kBookText2Ids[] = {5143 | kEval};
constexpr uint32_t kBookButtonIds[] = {36901 | kEval};
constexpr uint32_t kPlain2Ids[] = {5177 | kEval};
constexpr uint32_t kOutsidePromptIds[] = {settings::kItemOutsidePrompt | kEval};
constexpr uint32_t kPromptRuleIds[] = {settings::kItemPromptMode | kEval};
// Both radio buttons, 3521 and 3524, are bound to this same pair, so they act as one choice stored
// in one setting per account mode.
constexpr uint32_t kPromptIds[] = {5164 | kEval, 5165 | kEval};
constexpr uint32_t kText3523Ids[] = {5166 | kEval, 5167 | kEval};
constexpr uint32_t kText3531Ids[] = {5179 | kEval, 5180 | kEval};
constexpr uint32_t kPasscode3532Ids[] = {5181 | kEval, 5182 | kEval};
constexpr uint32_t kCheck1Ids[] = {5168 | kEval, 5169 | kEval};
constexpr uint32_t kCheck2Ids[] = {5170 | kEval, 5171 | kEval};
constexpr uint32_t kCheck3Ids[] = {5172 | kEval, 5173 | kEval};
constexpr uint32_t kBook1Ids[] = {5142 | kEval};
constexpr uint32_t kBook2Ids[] = {5144 | kEval};
constexpr uint32_t kBook3Ids[] = {5145 | kEval};

// ---- kind data ---------------------------------------------------------------------------------

constexpr uint16_t kFlags0102 = kEditText | kEditBlanksInvalidOrTrim;
constexpr uint16_t kFlags0202 = kEditText | kEditEmptyValidOrCut;
constexpr uint16_t kFlags0302 = kEditText | kEditBlanksInvalidOrTrim | kEditEmptyValidOrCut;
constexpr uint8_t kChecks = kEditCheckOnKillActive | kEditCheckOnKillFocus | kEditCheckOnValidate;

// These lists end with a 0 entry, so a new id must go before the 0.
constexpr UINT k9279[] = {9279, 0};
constexpr UINT k9280[] = {9280, 0};
constexpr UINT k9219[] = {9219, 0};
constexpr UINT k9233[] = {9233, 0};
constexpr UINT k9235_9220[] = {9235, 9220, 0};
constexpr UINT k9228[] = {9228, 0};
constexpr UINT k9238[] = {9238, 0};
constexpr UINT k9285[] = {9285, 0};

constexpr TextRules kUserIdRules{k9279, k9280, nullptr, nullptr, 425};
constexpr TextRules kPasscodeRules{k9219, k9233, nullptr, nullptr, 743};
constexpr TextRules kDialogPasscodeRules{k9235_9220, k9233, nullptr, nullptr, 738};
constexpr TextRules kDialogTextRules{k9235_9220, k9233, nullptr, nullptr, 738};
constexpr TextRules kSecondPasscodeRules{k9219, k9233, nullptr, nullptr, 743};
constexpr TextRules kShortIdRules{k9279, k9233, nullptr, nullptr, 445};
constexpr TextRules kLongIdRules{k9279, k9280, nullptr, nullptr, 425};

// Edit records are writable (the framework keeps the limits it learns in them): one per
// window, so that the tabs and the dialog never share one.
EditFieldSpec g_user_id_5{kFlags0102, 31, &kUserIdRules, nullptr, kChecks, nullptr};
// The edit kind takes a pointer to a spec pointer as its kind data. This extra level lets a
// handler substitute another spec at run time while the control tables stay constant.
EditFieldSpec* g_user_id_5_holder = &g_user_id_5;
EditFieldSpec g_passcode_5{kFlags0202, 12, &kPasscodeRules, nullptr, kChecks, nullptr};
EditFieldSpec* g_passcode_5_holder = &g_passcode_5;
EditFieldSpec g_user_id_47{kFlags0302, 31, &kUserIdRules, nullptr, kChecks, nullptr};
EditFieldSpec* g_user_id_47_holder = &g_user_id_47;
EditFieldSpec g_passcode_47{kFlags0202, 12, &kDialogPasscodeRules, nullptr, kChecks, nullptr};
EditFieldSpec* g_passcode_47_holder = &g_passcode_47;
EditFieldSpec g_text_3523{kFlags0202, 32, &kDialogTextRules, nullptr, kChecks, nullptr};
EditFieldSpec* g_text_3523_holder = &g_text_3523;
// The 3531 edit has two records, limited to 8 and 24 characters; AccountSetControlHandler picks
// one by capability bit 47.
EditFieldSpec g_short_3531{kFlags0302, 8, &kShortIdRules, nullptr, kChecks, nullptr};
EditFieldSpec* g_short_3531_holder = &g_short_3531;
EditFieldSpec g_long_3531{kFlags0302, 24, &kLongIdRules, nullptr, kChecks, nullptr};
EditFieldSpec* g_long_3531_holder = &g_long_3531;
EditFieldSpec g_passcode_3532{static_cast<uint16_t>(0x2602), 12, &kSecondPasscodeRules, nullptr, kChecks, nullptr};
EditFieldSpec* g_passcode_3532_holder = &g_passcode_3532;

// The address-book texts: four specs by fax card kind, for each edit of each tab.
struct AddressBookSpecs {
    EditFieldSpec specs[4];
    // holders[i] points at specs[i]. The pointers stand side by side so that
    // AddressBookTextEditHandler can reach the right one by adding the fax card kind to the first.
    EditFieldSpec* holders[4];
};
// Kinds 0 and 2 share the default rules, kind 1 has its own first list, and kind 3 has no lists at
// all. The message is passed in because it differs between the two edits: kind 1 uses 5196 for the
// first and 5197 for the second.
constexpr TextRules BookRules(int kind, int32_t message) {
    switch (kind) {
        case 1: return {k9285, k9233, nullptr, nullptr, message};
        case 3: return {nullptr, nullptr, nullptr, nullptr, message};
        default: return {k9228, k9233, k9238, nullptr, message};
    }
}
constexpr TextRules kBook1Rules[4] = {BookRules(0, 5030), BookRules(1, 5196), BookRules(2, 5030), BookRules(3, 5030)};
constexpr TextRules kBook2Rules[4] = {BookRules(0, 5031), BookRules(1, 5197), BookRules(2, 5031), BookRules(3, 5031)};
// The index i is the fax card kind, so the rules array must keep the order that FaxCardKind
// returns. `rules` must outlive the specs, which keep pointers into it.
AddressBookSpecs MakeBookSpecs(const TextRules (&rules)[4]) {
    AddressBookSpecs s{};
    for (int i = 0; i < 4; ++i) {
        s.specs[i] = EditFieldSpec{kFlags0202, 5, &rules[i], nullptr, kChecks, nullptr};
        s.holders[i] = &s.specs[i];
    }
    return s;
}
AddressBookSpecs g_book1_5 = MakeBookSpecs(kBook1Rules);
AddressBookSpecs g_book2_5 = MakeBookSpecs(kBook2Rules);
AddressBookSpecs g_book1_46 = MakeBookSpecs(kBook1Rules);
AddressBookSpecs g_book2_46 = MakeBookSpecs(kBook2Rules);

constexpr ListSpec kChoices{kListChoices, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
// These are the two buttons of one group; the count in kPromptGroup must match this array.
constexpr int32_t kPromptButtons[] = {3521, 3524};
constexpr RadioSpec kPromptGroup{2, kPromptButtons};

INT_PTR CALLBACK AccountDialogProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DispatchFrameworkMessage(window, message, wparam, lparam, kAccountDialogWindow, kFrameModalDialog);
}
INT_PTR CALLBACK AddressBookProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DispatchFrameworkMessage(window, message, wparam, lparam, kAddressBookWindow, kFrameModalDialog);
}

constexpr SubDialogDescriptor kFontsDialog{513, 0, FontSubstitutionProcedure, kFontSubstitutionWindow, kNoId, 0};
constexpr SubDialogLaunch kFontsLaunch{&kFontsDialog, 0, 0};
constexpr ButtonActionData kOpenFonts{kActionSubDialog, &kFontsLaunch};
constexpr SubDialogDescriptor kPapersDialog{514, 0, CustomPaperProcedure, kCustomPaperWindow, kNoId, 0};
constexpr SubDialogLaunch kPapersLaunch{&kPapersDialog, 0, 0};
constexpr ButtonActionData kOpenPapers{kActionSubDialog, &kPapersLaunch};
constexpr SubDialogDescriptor kBookDialog{4800, 0, AddressBookProcedure, kAddressBookWindow, kNoId, 0};
constexpr SubDialogLaunch kBookLaunch{&kBookDialog, 0, 0};
constexpr ButtonActionData kOpenBook{kActionSubDialog, &kBookLaunch};
constexpr SubDialogDescriptor kAccountDialog{3520, 0, AccountDialogProcedure, kAccountDialogWindow, kNoId, 0};
constexpr SubDialogLaunch kAccountLaunch{&kAccountDialog, 0, 0};
constexpr ButtonActionData kOpenAccount{kActionSubDialog, &kAccountLaunch};
constexpr ButtonActionData kDefaults{kActionRestoreDefaults, nullptr};
constexpr ButtonActionData kOk{kActionOk, nullptr};
// The dialog's defaults button 3533 uses this, because AccountDialogDefaultsHandler does the whole
// click itself and never passes WM_COMMAND to the push button default.
constexpr ButtonActionData kNoAction{0, nullptr};

// The control rows store the address of their flags, so each combination in use needs a named
// constant.
constexpr uint16_t kFlag1 = kFlagEnabledWhenReadOnly;
constexpr uint16_t kFlag4 = kFlagUntouchedWhenReadOnly;

// Declared ahead because the control tables below take the handlers' addresses.
int32_t AccountSetControlHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t UserIdEditHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t PasscodeEditHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t AddressBookTextEditHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t AccountDefaultsButtonHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t AccountDialogButtonHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t AccountDialogHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t AccountDialogDefaultsHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t AddressBookDefaultsHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);

// The second column is the length of the bound list and is written by hand, so it must change with
// the list: the passcode edit has 5 because kPasscodeIds has five entries. Rows with a handler of
// their own still reach the kind's behaviour through Default.
constexpr ControlDescriptor kAccountingControls[] = {
    {3474, 1, kAccountModeIds, kKindComboBox, nullptr, &kChoices, 3473, 9300, nullptr},
    {1061, 2, kIdModeIds, kKindComboBox, AccountSetControlHandler, &kChoices, 1298, 9060, &kFlag4},
    {1343, 4, kUserIdIds, kKindEditField, UserIdEditHandler, &g_user_id_5_holder, 1299, 9061, &kFlag4},
    {1064, 1, kFontsIds, kKindPushButton, nullptr, &kOpenFonts, kNoId, kNoId, &kFlag4},
    {1065, 0, nullptr, kKindPushButton, nullptr, &kOpenPapers, kNoId, kNoId, &kFlag1},
    {1347, 5, kPasscodeIds, kKindEditField, PasscodeEditHandler, &g_passcode_5_holder, 1300, 9062, &kFlag4},
    {1090, 0, nullptr, kKindPushButton, AccountDefaultsButtonHandler, &kDefaults, kNoId, kNoId, &kFlag4},
    {1063, 1, kAnnotationLockIds, kKindComboBox, nullptr, &kChoices, 1301, 9063, nullptr},
    {3470, 1, kPlainIds, kKindCheckBox, nullptr, nullptr, 3470, 9064, nullptr},
    {4610, 1, kBookText1Ids, kKindEditField, AddressBookTextEditHandler, &g_book1_5.holders[0], 4615, 9065, nullptr},
    {4611, 1, kBookText2Ids, kKindEditField, AddressBookTextEditHandler, &g_book2_5.holders[0], 4616, 9066, nullptr},
    {3477, 1, kBookButtonIds, kKindPushButton, nullptr, &kOpenBook, 3477, 9246, &kFlag1},
    {3478, 1, kPlain2Ids, kKindCheckBox, nullptr, nullptr, 3478, 9248, nullptr},
};

// The short form leaves out the id mode, user id and passcode controls; button 3581 opens the
// account dialog, which holds them. The book edits use the `_46` records here, so what is learned
// for window 5 does not leak in.
constexpr ControlDescriptor kAccountingShortControls[] = {
    {3479, 1, kOutsidePromptIds, kKindCheckBox, nullptr, nullptr, 3479, 9262, nullptr},
    {3474, 1, kAccountModeIds, kKindComboBox, nullptr, &kChoices, 3473, 9300, nullptr},
    {3486, 1, kPromptRuleIds, kKindComboBox, nullptr, &kChoices, 3485, 9313, nullptr},
    {3581, 0, nullptr, kKindPushButton, AccountDialogButtonHandler, &kOpenAccount, kNoId, kNoId, &kFlag4},
    {1064, 1, kFontsIds, kKindPushButton, nullptr, &kOpenFonts, kNoId, kNoId, &kFlag4},
    {1065, 0, nullptr, kKindPushButton, nullptr, &kOpenPapers, kNoId, kNoId, &kFlag1},
    {1090, 0, nullptr, kKindPushButton, AccountDefaultsButtonHandler, &kDefaults, kNoId, kNoId, &kFlag4},
    {1063, 1, kAnnotationLockIds, kKindComboBox, nullptr, &kChoices, 1301, 9063, nullptr},
    {3470, 1, kPlainIds, kKindCheckBox, nullptr, nullptr, 3470, 9064, nullptr},
    {4610, 1, kBookText1Ids, kKindEditField, AddressBookTextEditHandler, &g_book1_46.holders[0], 4615, 9065, nullptr},
    {4611, 1, kBookText2Ids, kKindEditField, AddressBookTextEditHandler, &g_book2_46.holders[0], 4616, 9066, nullptr},
    {3477, 1, kBookButtonIds, kKindPushButton, nullptr, &kOpenBook, 3477, 9246, &kFlag1},
    {3478, 1, kPlain2Ids, kKindCheckBox, nullptr, nullptr, 3478, 9248, nullptr},
};

// The last row has no control: its kNoId entry gives AccountDialogHandler the messages of the
// dialog as a whole, and loops over the table must skip it. The long spec named for 3531 is only a
// starting value, since the handler chooses the spec for each message.
constexpr ControlDescriptor kAccountDialogControls[] = {
    {3521, 2, kPromptIds, kKindRadioButton, AccountSetControlHandler, &kPromptGroup, kNoId, 9301, &kFlag4},
    {1061, 2, kIdModeIds, kKindComboBox, AccountSetControlHandler, &kChoices, 1298, 9302, &kFlag4},
    {1343, 4, kUserIdIds, kKindEditField, UserIdEditHandler, &g_user_id_47_holder, 1299, 9303, &kFlag4},
    {1347, 5, kPasscodeIds, kKindEditField, PasscodeEditHandler, &g_passcode_47_holder, 1300, 9304, &kFlag4},
    {3523, 2, kText3523Ids, kKindEditField, AccountSetControlHandler, &g_text_3523_holder, 3522, 9305, &kFlag4},
    {3531, 2, kText3531Ids, kKindEditField, AccountSetControlHandler, &g_long_3531_holder, 3529, 9252, &kFlag4},
    {3532, 2, kPasscode3532Ids, kKindEditField, AccountSetControlHandler, &g_passcode_3532_holder, 3530, 9253,
     &kFlag4},
    {3524, 2, kPromptIds, kKindRadioButton, AccountSetControlHandler, &kPromptGroup, kNoId, 9306, &kFlag4},
    {3525, 2, kCheck1Ids, kKindCheckBox, AccountSetControlHandler, nullptr, 3525, 9307, &kFlag4},
    {3526, 2, kCheck2Ids, kKindCheckBox, AccountSetControlHandler, nullptr, 3526, 9308, &kFlag4},
    {3527, 2, kCheck3Ids, kKindCheckBox, AccountSetControlHandler, nullptr, 3527, 9309, &kFlag4},
    {3534, 0, nullptr, kKindPushButton, nullptr, &kOk, kNoId, kNoId, &kFlag4},
    {3533, 0, nullptr, kKindPushButton, AccountDialogDefaultsHandler, &kNoAction, kNoId, kNoId, &kFlag4},
    {kNoId, 0, nullptr, 0, AccountDialogHandler, nullptr, kNoId, kNoId, &kFlag4},
};

constexpr ControlDescriptor kAddressBookControls[] = {
    {4801, 1, kBook1Ids, kKindComboBox, nullptr, &kChoices, 4804, 9067, nullptr},
    {4802, 1, kBook2Ids, kKindComboBox, nullptr, &kChoices, 4805, 9068, nullptr},
    {4803, 1, kBook3Ids, kKindComboBox, nullptr, &kChoices, 4806, 9069, nullptr},
    {1090, 0, nullptr, kKindPushButton, AddressBookDefaultsHandler, &kDefaults, kNoId, kNoId, nullptr},
};

// ---- helpers -----------------------------------------------------------------------------------

int32_t Default(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                const ControlDescriptor* descriptor, const void* kind_data) {
    // The custom handlers wrap this call: work placed before it affects what the kind's handler
    // sees, and work placed after it overrides the result. A record without a kind handler gives
    // 0.
    const ControlHandler handler = GetKindDefaultHandler(record);
    return handler != nullptr ? handler(record, message, wparam, lparam, descriptor, kind_data) : 0;
}

// Clears *value before reading, so a caller's earlier value does not survive a failure. Callers
// that ignore the result count on getting 0 then.
bool ReadNumber(const MessageRecord* record, uint16_t setting, uint64_t* value) {
    *value = 0;
    return ReadSettingForMessage(record, setting, value) != FALSE;
}

const SheetState* SheetOf(const MessageRecord* record) {
    return GetSheetState(GetMessageWindow(record));
}

// Takes a ready-made mask such as kShortFormMask; HasBit takes a bit number instead. Passing one
// where the other is meant compiles but tests the wrong capability.
bool HasMask(const MessageRecord* record, settings::CapabilityId mask) {
    return TestSheetCapability(SheetOf(record), mask) != FALSE;
}

bool HasBit(const MessageRecord* record, int bit) {
    return TestSheetCapability(SheetOf(record), settings::CapabilityBit(bit)) != FALSE;
}

// A failed query counts as read-only, so the stricter branch of the callers applies.
bool Editable(const MessageRecord* record) {
    int32_t editable = 0;
    return GetMessageEditable(record, &editable) && editable != 0;
}

// A control with a row in this window's table goes through the framework by its descriptor. One
// without a row gets the state directly on its window.
void SetControlState(MessageRecord* record, int32_t control_id, uint16_t state) {
    HWND window = GetMessageWindow(record);
    const ControlDescriptor* d = FindControlDescriptor(window, record->window_number, control_id);
    if (d != nullptr)
        ShowControlState(window, d, 1, state);
    else
        (void)ApplyDisplayState(GetDlgItem(window, control_id), state);
}

// Turns a setting id into its index in the control's bound list and makes that the selected
// binding, which GetSelectedSettingId reports from then on. FALSE means that the setting is not
// bound or could not be selected.
bool SelectShownSetting(MessageRecord* record, const ControlDescriptor* descriptor, uint16_t setting) {
    int32_t index = -1;
    return FindBoundSetting(descriptor, setting, &index) &&
           SelectBinding(GetMessageWindow(record), descriptor, index) != FALSE;
}

// Account mode 0 uses 5164. Another mode, or a mode that cannot be read, gives 5165.
uint16_t ActivePromptSetting(const MessageRecord* record) {
    uint64_t mode = 0;
    return ReadNumber(record, settings::kItemAccountMode, &mode) && mode == 0 ? 5164 : 5165;
}

// ---- handlers ----------------------------------------------------------------------------------

bool CheckAccountPasscodeLength(MessageRecord* record, const ControlDescriptor* descriptor) {
    // TRUE lets validation go on and FALSE stops it. The length matters only when the prompt is
    // not 1, edit 3531 has text and the prompt mode is not 0. With a minimum of 4, the passcode
    // "123" has length 3, so the warning appears and the result is FALSE.
    HWND window = GetMessageWindow(record);
    const uint16_t shown = GetSelectedSettingId(window, descriptor);
    // The passcode setting tells which set is being edited: 5182 belongs with prompt 5165, and
    // 5181 with 5164.
    const uint16_t prompt = shown == 5182 ? 5165 : 5164;
    const int32_t text_id = 3531;
    uint64_t prompt_value = 0, rule = 0, minimum = 0;
    WCHAR text[26] = {};
    // 26 characters hold the longest 3531 text, 24 by its spec, plus the terminator.
    GetDlgItemTextW(window, text_id, text, 26);
    if (ReadNumber(record, prompt, &prompt_value) && prompt_value == 1) return true;
    if (text[0] == 0) return true;
    if (ReadNumber(record, settings::kItemPromptMode, &rule) && rule == 0) return true;
    // An unreadable minimum stops validation without a message, unlike the exits above, which
    // accept.
    if (!ReadNumber(record, settings::kItemPasscodeMinimum, &minimum)) return false;
    WCHAR passcode[17] = {};
    GetDlgItemTextW(window, descriptor->control_id, passcode, 17);
    const size_t length = std::char_traits<char16_t>::length(passcode);
    std::fill(std::begin(passcode), std::end(passcode), u'\0');
    if (length >= minimum) return true;
    // Only `high` is used, as the upper limit named in the message. The lower limit in the message
    // is the minimum setting, not the control's own range.
    int32_t low = 0, high = 0;
    (void)GetControlValueRange(record, descriptor, &low, &high);
    const WCHAR* title = nullptr;
    if (!GetSettingTitle(record, shown, &title)) title = u"";
    WCHAR* message = nullptr;
    if (FormatResourceString(window, &message, 512, 743, title, static_cast<int>(minimum), high)) {
        (void)ShowMessageBox(window, kCaption, nullptr, MB_ICONWARNING | MB_OK, kNoId, message);
        // The formatted text is allocated for the caller, so it is released here once the box has
        // closed.
        GlobalFree(message);
    }
    return false;
}

// Serves the controls that have one setting per account mode. A refresh binds the control to the
// setting of the current mode, so with mode 1 the check box 3525 edits 5169 instead of 5168. After
// the default handler has run, the display state is corrected for read-only sheets.
int32_t AccountSetControlHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                 const ControlDescriptor* descriptor, const void* kind_data) {
    HWND window = GetMessageWindow(record);
    const bool refresh = IsActivationOrRefresh(message, lparam);
    bool matched = false;
    // This must come before Default, which works on the selected binding; otherwise the control
    // would still follow the set of the previous mode.
    if (refresh) {
        uint64_t mode = 0;
        uint16_t setting = 0;
        if (ReadNumber(record, settings::kItemAccountMode, &mode) &&
            FindAccountBinding(static_cast<uint16_t>(mode), descriptor->control_id, &setting))
            matched = SelectShownSetting(record, descriptor, setting);
    }
    // The passcode is checked before the default validation, and returning 1 here skips that
    // validation.
    if (message == kUmValidate && descriptor->control_id == 3532 && HasMask(record, kShortFormMask) &&
        !CheckAccountPasscodeLength(record, descriptor))
        return 1;
    // Chosen afresh for each message, because kind_data is only this call's argument: bit 47 gives
    // the 8-character spec, otherwise the 24-character one applies.
    if (descriptor->control_id == 3531) kind_data = HasBit(record, 47) ? &g_short_3531_holder : &g_long_3531_holder;
    const int32_t result = Default(record, message, wparam, lparam, descriptor, kind_data);
    // Without a binding for the current mode, the selected setting says nothing about that mode,
    // so the display corrections are left out.
    if (!refresh || !matched) return result;
    const uint16_t shown = GetSelectedSettingId(window, descriptor);
    if (!Editable(record)) {
        if (HasMask(record, kShortFormMask)) {
            // 5165 is bound only to the two prompt radio buttons, so their refresh is what sets
            // the state of the whole dialog in account mode 1.
            if (shown == 5165) {
                uint64_t on = 0, rule = 0, option = 0;
                (void)ReadNumber(record, 5165, &on);
                (void)ReadNumber(record, settings::kItemPromptMode, &rule);
                (void)ReadNumber(record, settings::kItemPromptKind, &option);
                const uint16_t off = kStateShownDisabled;
                // A prompt that is on takes the place of the stored identity: the identity fields
                // are disabled and the three check boxes become usable. The other branch does the
                // reverse, subject to the prompt rules.
                if (on != 0) {
                    for (int32_t id : {1061, 1343, 1347, 3523, 3531, 3532}) SetControlState(record, id, off);
                    for (int32_t id : {3525, 3526, 3527}) SetControlState(record, id, kStateShow);
                } else {
                    // With rule 0, option 1 leaves the id controls usable and disables 3523,
                    // option 2 does the opposite, and option 3 disables both. Rule 1 disables both
                    // whatever the option is.
                    const bool ids_off = rule == 1 || option == 3 || option == 2;
                    for (int32_t id : {1061, 1343, 1347}) SetControlState(record, id, ids_off ? off : kStateShow);
                    SetControlState(record, 3523, rule == 1 || option == 3 || option == 1 ? off : kStateShow);
                    // Rule 0 disables 3531 and its passcode together. Otherwise only 3531 is shown
                    // here, and 3532 is left to the test on the text of 3531 below.
                    if (rule != 0) {
                        SetControlState(record, 3531, kStateShow);
                    } else {
                        SetControlState(record, 3531, off);
                        SetControlState(record, 3532, off);
                    }
                    for (int32_t id : {3525, 3526, 3527}) SetControlState(record, id, off);
                }
            }
        } else {
            // Outside the short form, a read-only sheet leaves these controls usable only for
            // account mode 1 or higher with accounting on. Failure to read either setting leaves
            // the control as it is.
            uint64_t mode = 0, on = 0;
            if (ReadNumber(record, settings::kItemAccountingOn, &on) &&
                ReadNumber(record, settings::kItemAccountMode, &mode) && (mode == 0 || on == 0))
                ShowControlState(window, descriptor, 0, kStateDisabled);
        }
    }
    // 5179 and 5180 are the settings of edit 3531, so this runs when that edit refreshes. Its
    // passcode 3532 is usable only while 3531 holds text, which is read after Default has handled
    // the edit.
    if (shown == 5179 || shown == 5180) {
        WCHAR text[26] = {};
        GetDlgItemTextW(window, 3531, text, 26);
        (void)ApplyEditDisplayState(GetDlgItem(window, 3532), 3532, text[0] != 0 ? kStateShow : kStateDisabled);
    }
    return result;
}

// Both window 5 and the account dialog have combo 1061, so the lookup uses the record's own
// window. The result is null if that window has no such row.
const ControlDescriptor* IdModeCombo(const MessageRecord* record) {
    return FindControlDescriptor(record->window, record->window_number, 1061);
}

// Chooses what the user id (table 0) or passcode (table 1) edit shows; FALSE when the
// edit has no mode combo to follow (it is then hidden).
bool ChooseAccountSetting(MessageRecord* record, int table, uint16_t* shown, bool* scrambled, uint16_t* mode_value) {
    // Follows the combo's selected binding, 5127 or 5178, and reads the id mode from it. The combo
    // must therefore already be bound for the current account mode when the edits refresh.
    HWND window = GetMessageWindow(record);
    const ControlDescriptor* combo = IdModeCombo(record);
    SettingValue* binding = combo != nullptr ? GetSelectedBinding(window, combo) : nullptr;
    // The output arguments are not written on this path, so callers must not use them after FALSE.
    if (binding == nullptr) return false;
    uint64_t mode = 0, value = 0;
    (void)ReadNumber(record, settings::kItemAccountMode, &mode);
    (void)ReadNumber(record, binding->setting, &value);
    *mode_value = static_cast<uint16_t>(value);
    *shown = SelectAccountSetting(table, *mode_value, static_cast<uint16_t>(mode), HasMask(record, kGeneratedIdMask),
                                  HasMask(record, kScrambledMask), scrambled);
    return true;
}

// On a refresh it selects the setting for the current id mode, lets Default run, then writes the
// generated id if one is shown and settles the enabled state. On validation it can refuse an empty
// user id in the short form.
int32_t UserIdEditHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                          const ControlDescriptor* descriptor, const void* kind_data) {
    HWND window = GetMessageWindow(record);
    HWND edit = GetDlgItem(window, descriptor->control_id);
    // The record is writable and belongs to this window; the limit stored below is used again by
    // later messages.
    auto* spec = *static_cast<EditFieldSpec* const*>(kind_data);
    const bool refresh = IsActivationOrRefresh(message, lparam);
    uint16_t shown = kNothingToEdit;
    if (refresh) {
        bool scrambled = false;
        uint16_t mode_value = 0;
        if (!ChooseAccountSetting(record, 0, &shown, &scrambled, &mode_value)) {
            (void)ApplyEditDisplayState(edit, descriptor->control_id, kStateHidden);
            return 0;
        }
        // Done when the page becomes active and not on plain refreshes, so a later change of the
        // id mode does not replace the saved value.
        if (GetNotificationCode(message, lparam) == kPsnSetActive)
            (void)SaveSettingValue(GetSheetState(window), mode_value);
        // The generated id is no stored setting with a range, so it keeps the limit already in the
        // record.
        if (shown != kNothingToEdit && shown != kGeneratedId) {
            int32_t low = 0, high = 0;
            // A zero limit is ignored: EM_LIMITTEXT treats 0 as the largest possible size, not as
            // no text.
            if (GetControlValueRange(record, descriptor, &low, &high) && high > 0) spec->max_chars = high;
        }
        (void)SelectShownSetting(record, descriptor, shown);
        // This restricts typing only. Text set by the program is not shortened, so
        // BuildDefaultUserId has to cut the generated id itself.
        if (shown != kNothingToEdit) SendMessageW(edit, EM_LIMITTEXT, static_cast<WPARAM>(spec->max_chars), 0);
    }
    // In the short form a user id is required when the active prompt setting is 0. The test reads
    // the edit itself, so it sees text that has just been typed.
    if (message == kUmValidate && HasMask(record, kShortFormMask)) {
        uint64_t prompt = 0;
        WCHAR text[34] = {};
        GetWindowTextW(edit, text, 34);
        if (ReadNumber(record, ActivePromptSetting(record), &prompt) && prompt == 0 && text[0] == 0) {
            (void)ShowMessageBox(window, kCaption, nullptr, MB_ICONWARNING | MB_OK, 5191, nullptr);
            return 1;
        }
    }
    const int32_t result = Default(record, message, wparam, lparam, descriptor, kind_data);
    if (!refresh) return result;
    // Written after Default, whose own refresh of the edit could otherwise replace the text. If no
    // id can be built, the edit keeps what it has.
    if (shown == kGeneratedId) {
        WCHAR id[64] = {};
        // The short form asks for the user name alone; otherwise the computer name is added. The
        // rules and flags are the edit's own, so a generated id meets the same character rules as
        // a typed one.
        if (BuildDefaultUserId(spec->max_chars, spec->rules->single_ranges, spec->rules->double_ranges, spec->flags,
                               HasMask(record, kShortFormMask), id, std::size(id)))
            SetWindowTextW(edit, id);
    }
    // Hiding comes after Default so that the default refresh cannot bring the edit back.
    if (shown == kNothingToEdit) {
        (void)ApplyEditDisplayState(edit, descriptor->control_id, kStateHidden);
        return result;
    }
    uint64_t on = 0, prompt = 0, rule = 0, option = 0;
    if (ReadNumber(record, settings::kItemAccountingOn, &on)) {
        (void)ReadNumber(record, ActivePromptSetting(record), &prompt);
        // A prompt of 1 or accounting switched off disables the edit. A generated id is made
        // read-only rather than disabled, so its text can still be selected and copied.
        const bool enabled = prompt != 1 && on != 0;
        EnableWindow(edit, enabled ? TRUE : FALSE);
        SendMessageW(edit, EM_SETREADONLY, shown == kGeneratedId ? TRUE : FALSE, 0);
    }
    uint64_t mode = 0;
    if (!Editable(record) && ReadNumber(record, settings::kItemAccountMode, &mode) && mode == 0)
        ShowControlState(window, descriptor, 0, kStateDisabled);
    // This must stay last, since it overrides the enabling above: prompt mode 1, or prompt kind 2
    // or 3, disables the edit even with accounting on.
    if ((ReadNumber(record, settings::kItemPromptMode, &rule) && rule == 1) ||
        (ReadNumber(record, settings::kItemPromptKind, &option) && (option == 2 || option == 3)))
        EnableWindow(edit, FALSE);
    return result;
}

// Follows the same steps as UserIdEditHandler with the passcode table, and also empties the
// passcode when the id mode changes.
int32_t PasscodeEditHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                            const ControlDescriptor* descriptor, const void* kind_data) {
    HWND window = GetMessageWindow(record);
    HWND edit = GetDlgItem(window, descriptor->control_id);
    auto* spec = *static_cast<EditFieldSpec* const*>(kind_data);
    const bool refresh = IsActivationOrRefresh(message, lparam);
    uint16_t shown = kNothingToEdit;
    if (refresh) {
        bool scrambled = false;
        uint16_t mode_value = 0;
        if (!ChooseAccountSetting(record, 1, &shown, &scrambled, &mode_value)) {
            (void)ApplyEditDisplayState(edit, descriptor->control_id, kStateHidden);
            return 0;
        }
        // The scrambled settings 5160 and 5161 need the edit to behave as a passcode field. The
        // flag goes into the spec before Default, which receives the same record.
        if (GetNotificationCode(message, lparam) == kPsnSetActive && scrambled) spec->flags |= kEditPasscode;
        (void)SelectShownSetting(record, descriptor, shown);
        // A new way of naming the user empties the passcode that went with the old one.
        const ControlDescriptor* combo = IdModeCombo(record);
        // 0 stands for no combo, and the test below then leaves the passcode alone.
        const uint16_t mode_setting = combo != nullptr ? GetSelectedSettingId(window, combo) : 0;
        // Only kUmRefresh with a changed id mode gets here. Activation does not, so opening the
        // page keeps the stored passcode.
        if (message == kUmRefresh && mode_setting != 0 && IsSettingChanged(record, mode_setting) &&
            shown != kNothingToEdit) {
            SettingValue* binding = GetSelectedBinding(window, descriptor);
            const WCHAR empty[1] = {0};
            // A string value is passed as its address in the 64-bit slot, so the slot holds a
            // pointer to the empty string and not the text.
            const uint64_t slot = reinterpret_cast<uintptr_t>(empty);
            WORD* changed = nullptr;
            if (binding != nullptr &&
                ChangeControlSetting(record, descriptor, binding, settings::kTypeString, &slot, &changed) ==
                    kChangeFailed)
                return 1;
            // The list of changed settings is handed back as a global block that this handler must
            // free, even though it does not use the contents.
            if (changed != nullptr) GlobalFree(changed);
        }
    }
    const int32_t result = Default(record, message, wparam, lparam, descriptor, kind_data);
    if (!refresh) return result;
    if (shown == kNothingToEdit) {
        (void)ApplyEditDisplayState(edit, descriptor->control_id, kStateHidden);
        return result;
    }
    uint64_t rule = 0, option = 0;
    // On an editable sheet only the prompt rules can disable the passcode here; on a read-only
    // sheet ownership and the accounting switch decide.
    if (Editable(record)) {
        if ((ReadNumber(record, settings::kItemPromptMode, &rule) && rule == 1) ||
            (ReadNumber(record, settings::kItemPromptKind, &option) && (option == 2 || option == 3)))
            EnableWindow(edit, FALSE);
    } else {
        uint64_t on = 1;
        // 5148 and its scrambled form 5161 belong to account mode 1, the user's own set. On a
        // read-only sheet 5152 and 5160 are disabled, and the user's own are disabled too when
        // accounting is off.
        const bool user_set = shown == 5148 || shown == 5161;
        if (!user_set || (ReadNumber(record, settings::kItemAccountingOn, &on) && on == 0))
            ShowControlState(window, descriptor, 0, kStateDisabled);
    }
    return result;
}

// The result indexes the four-element book arrays, so it must stay within 0 to 3. Bit 41 takes
// precedence over setting 4369; without it, card 0 gives 3, card 1 gives 2, and another or
// unreadable value gives 0.
int FaxCardKind(const MessageRecord* record) {
    if (HasBit(record, 41)) return 1;
    uint64_t card = 0;
    if (!ReadNumber(record, 4369, &card)) return 0;
    switch (card) {
        case 0: return 3;
        case 1: return 2;
        default: return 0;
    }
}

int32_t AddressBookTextEditHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                   const ControlDescriptor* descriptor, const void* kind_data) {
    // The four specs stand one after the other behind the first.
    const auto* first = static_cast<EditFieldSpec* const*>(kind_data);
    // kind_data is the address of holders[0], so adding the kind moves to another holder in the
    // same array. Card value 0 without bit 41 gives kind 3, hence holders[3], whose rules have no
    // character lists.
    return Default(record, message, wparam, lparam, descriptor, first + FaxCardKind(record));
}

int32_t AccountDefaultsButtonHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                     const ControlDescriptor* descriptor, const void* kind_data) {
    // On a read-only sheet a click must not restore the whole page: the short form ignores it, and
    // the long form resets the user's own settings through ResetUserSettingsHandler.
    if (message == WM_COMMAND && !Editable(record)) {
        if (HasMask(record, kShortFormMask)) return 0;
        return ResetUserSettingsHandler(record, message, wparam, lparam, descriptor, kind_data);
    }
    return Default(record, message, wparam, lparam, descriptor, kind_data);
}

// Decides after each activation or refresh whether the account dialog can be opened.
int32_t AccountDialogButtonHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                   const ControlDescriptor* descriptor, const void* kind_data) {
    const int32_t result = Default(record, message, wparam, lparam, descriptor, kind_data);
    if (!IsActivationOrRefresh(message, lparam)) return result;
    uint64_t on = 0, outside = 0, rule = 0, option = 0;
    int32_t component = 0;
    bool disabled = false;
    // The first reason that applies disables the button: accounting is off, the outside prompt is
    // present and on, or prompt mode is 0 with prompt kind 3. For example, mode 1 with kind 3
    // leaves it enabled, as does a failure to read the last pair.
    if (ReadNumber(record, settings::kItemAccountingOn, &on) && on == 0)
        disabled = true;
    else if (GetPromptComponentPresent(SheetOf(record), &component) && component != 0 &&
             ReadNumber(record, settings::kItemOutsidePrompt, &outside) && outside != 0)
        disabled = true;
    else
        disabled = ReadNumber(record, settings::kItemPromptMode, &rule) && rule == 0 &&
                   ReadNumber(record, settings::kItemPromptKind, &option) && option == 3;
    // Set after Default so that this decision overrides the state the button kind may have given
    // it.
    EnableWindow(GetDlgItem(GetMessageWindow(record), descriptor->control_id), disabled ? FALSE : TRUE);
    return result;
}

int32_t AccountDialogHandler(MessageRecord* record, UINT message, WPARAM, LPARAM lparam, const ControlDescriptor*,
                             const void*) {
    // This handler belongs to the row without a control, so it has no kind behaviour to call and
    // returns 0 throughout.
    if (!IsActivationOrRefresh(message, lparam)) return 0;
    uint64_t mode = 0;
    // In account mode 0 a read-only sheet gives the user nothing to change here. The list names
    // each control that has a row in the dialog's table, so a new row needs its id added.
    if (GetNotificationCode(message, lparam) == kPsnSetActive && !Editable(record) &&
        ReadNumber(record, settings::kItemAccountMode, &mode) && mode == 0)
        for (int32_t id : {1061, 1343, 1347, 3523, 3531, 3532, 3525, 3526, 3527, 3521, 3524, 3533, 3534})
            SetControlState(record, id, kStateShownDisabled);
    // This follows the loop above because kStateShownDisabled would show 3531 and 3532 again. It
    // runs on each refresh, as the handlers of other controls can also show them. 3528 has no row,
    // so it is reached by its window alone.
    if (HasBit(record, 44)) {
        HWND window = GetMessageWindow(record);
        for (int32_t id : {3528, 3531, 3532}) (void)ApplyDisplayState(GetDlgItem(window, id), kStateHidden);
        for (uint16_t setting : {5179, 5180, 5181, 5182}) (void)SetSettingDisplayState(window, setting, kStateHidden);
    }
    return 0;
}

// Restores the defaults of the settings bound in this dialog, found by walking the control table,
// so a newly bound setting is covered without a change here.
int32_t AccountDialogDefaultsHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                     const ControlDescriptor* descriptor, const void* kind_data) {
    if (message != WM_COMMAND) return Default(record, message, wparam, lparam, descriptor, kind_data);
    HWND window = GetMessageWindow(record);
    uint64_t mode = 2;
    (void)ReadNumber(record, settings::kItemAccountMode, &mode);
    // Takes the focus from the edit in use, so its checks on losing focus run before the values
    // are replaced.
    SetFocus(GetDlgItem(window, descriptor->control_id));
    const ControlDescriptor* controls = nullptr;
    int32_t count = 0;
    if (!GetControlTable(window, record->window_number, &controls, &count)) return 1;
    for (int32_t c = 0; c < count; ++c) {
        const ControlDescriptor& d = controls[c];
        // The dialog's own row stands for no control and binds nothing.
        if (d.control_id == kNoId) continue;
        for (int32_t b = 0; b < d.bound_count; ++b) {
            // The bound entries also carry evaluation flags above the 16-bit id; the mask removes
            // them.
            const uint16_t setting = static_cast<uint16_t>(d.bound_ids[b] & 0xFFFF);
            if (setting >= 0x9000) continue;
            const bool user_owned = settings::IsUserSettingItem(setting) != FALSE;
            // Restores only the set in force: account mode 0 skips the user's own settings and
            // account mode 1 skips the others. With another mode neither kind is skipped.
            if ((mode == 0 && user_owned) || (mode == 1 && !user_owned)) continue;
            // A failure ends the loop without the final refresh; settings handled before it keep
            // their defaults.
            if (!RestoreSettingDefault(window, record->context, record->devmode, setting, record->printer_data))
                return 1;
        }
    }
    (void)RequestControlRefresh(record, 1, nullptr, descriptor);
    return 0;
}

int32_t AddressBookDefaultsHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                   const ControlDescriptor* descriptor, const void* kind_data) {
    const int32_t result = Default(record, message, wparam, lparam, descriptor, kind_data);
    uint64_t book = 0;
    // Default must run first, because restoring defaults could undo the value written here. When
    // setting 4111 is not 0, setting 5144, bound to combo 4802, is then set to 1; the 2 is the
    // size in bytes of the 16-bit value.
    if (message == WM_COMMAND && ReadNumber(record, 4111, &book) && book != 0 &&
        settings::SetItemValueDirect(record->devmode, record->printer_data, 5144, settings::kTypeUInt16, 2,
                                     static_cast<uint64_t>(1)) == settings::kItemDone) {
        // The value was written straight into the settings, past the control, so the change has to
        // be added to the changed list by hand.
        const WORD id = 5144;
        (void)AppendChangedSettings(record, &id, 1);
    }
    return result;
}

// The row count is taken from the array type, so adding a row to a control table needs no change
// here.
template <size_t N>
constexpr ControlTable Table(const ControlDescriptor (&controls)[N], uint32_t help_base) {
    return {controls, static_cast<uint16_t>(N), help_base, nullptr, nullptr, 0};
}

}  // namespace

// Looks up the pair of mode and control: mode 1 with control 3531 gives 5180. Modes other than 0
// and 1 have no rows, and FALSE leaves *setting as it was.
BOOL FindAccountBinding(uint16_t account_mode, int32_t control_id, uint16_t* setting) {
    for (const AccountBindingRow& row : kAccountModeBindingTable)
        if (row.account_mode == account_mode && row.control_id == control_id) {
            *setting = row.setting;
            return TRUE;
        }
    return FALSE;
}

// Table 0 is the user id, and another number means the passcode. For the passcode with id mode 7
// and account mode 1 the row gives 5148, and a scrambled model turns that into 5161 and sets
// *scrambled.
uint16_t SelectAccountSetting(int table, uint16_t mode_value, uint16_t account_mode, bool generated_id_allowed,
                              bool scrambled_model, bool* scrambled) {
    *scrambled = false;
    // Id mode 0 needs the generated id, so a model without it has nothing to edit, and this
    // applies to the passcode as well.
    if (mode_value == 0 && !generated_id_allowed) return kNothingToEdit;
    const AccountSettingRow* rows = table == 0 ? kUserIdSettingTable : kPasscodeSettingTable;
    // Both tables have four rows and the count is fixed here, so it must change if a row is added.
    for (int i = 0; i < 4; ++i) {
        if (rows[i].mode_value != mode_value || rows[i].account_mode != account_mode) continue;
        uint16_t shown = rows[i].shown;
        // The user id table contains neither of these ids, so *scrambled can become true only for
        // a passcode.
        if (scrambled_model && (shown == 5148 || shown == 5152)) {
            shown = shown == 5148 ? 5161 : 5160;
            *scrambled = true;
        }
        return shown;
    }
    // An id mode other than 0 and 7 has no row, and the edit is then hidden by its handler.
    return kNothingToEdit;
}

// Builds "user" or "user\computer", cuts it to a byte limit and copies it out. Names that cannot
// be read or break the character rules are replaced whole. FALSE means that nothing was written to
// `out`.
BOOL BuildDefaultUserId(int byte_limit, const UINT* single_allowed, const UINT* double_allowed, DWORD flags,
                        BOOL user_only, WCHAR* out, size_t capacity) {
    if (out == nullptr || capacity == 0) return FALSE;
    WCHAR user[261] = {};
    DWORD user_length = 260;
    // The copied literal includes its terminator, so the rest of a longer rejected name is cut
    // off.
    if (!settings::GetJobOwnerName(user, &user_length) ||
        !ValidateText(user, single_allowed, double_allowed, nullptr, nullptr, flags, 0))
        std::memcpy(user, u"UnknownUser", sizeof(u"UnknownUser"));
    std::u16string id = user;
    if (!user_only) {
        WCHAR computer[261] = {};
        DWORD computer_length = 260;
        if (!GetComputerNameW(computer, &computer_length) ||
            !ValidateText(computer, single_allowed, double_allowed, nullptr, nullptr, flags, 0))
            std::memcpy(computer, u"UnknownHost", sizeof(u"UnknownHost"));
        // The separator is added without being checked, since only the two names go through
        // ValidateText.
        id += u"\\";
        id += computer;
    }
    // The limit counts ANSI bytes, not characters, and a double-byte character takes two.
    // "UnknownUser\UnknownHost" is 11 + 1 + 11 = 23 single-byte characters, so a limit of 31 keeps
    // it whole and a limit of 12 leaves "UnknownUser\".
    std::u16string cut = id;
    BOOL truncated = FALSE;
    if (!TruncateToAnsiBytes(byte_limit, cut.data(), &truncated)) return FALSE;
    // The cut is made inside the buffer, so the string object still has its old length and must be
    // shortened to the new terminator.
    cut.resize(std::char_traits<char16_t>::length(cut.c_str()));
    // One place is needed for the terminator: a capacity of 64 takes at most 63 characters.
    if (cut.size() + 1 > capacity) return FALSE;
    std::memcpy(out, cut.c_str(), (cut.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

const ControlTable kAccountingPageTable = Table(kAccountingControls, 9999);
const ControlTable kAccountingShortPageTable = Table(kAccountingShortControls, 9999);
const ControlTable kAccountDialogTable = Table(kAccountDialogControls, 42570);
const ControlTable kAddressBookTable = Table(kAddressBookControls, 41300);

// Window 5 adds to the default activation: a read-only sheet may reset the user's own
// accounting only while the user set is in force.
INT_PTR CALLBACK AccountingPageProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The framework goes first, so that its own activation of the controls cannot undo the button
    // state set below.
    const INT_PTR result = DispatchFrameworkMessage(window, message, wparam, lparam, kAccountingWindow, kFrameMainPage);
    if (GetNotificationCode(message, lparam) != kPsnSetActive) return result;
    PageRecord* page = GetPageRecord(window);
    SheetState* sheet = GetSheetState(window);
    // An editable sheet keeps the state the framework gave the defaults button.
    if (page == nullptr || sheet == nullptr || sheet->editable != 0) return result;
    uint64_t mode = 0;
    WORD type = 0;
    LONG size = 0;
    // No message record exists at this level, so the mode is read from the page's current settings
    // directly.
    const bool read =
        settings::GetItemValue(settings::kItemAccountMode, page->current.devmode, page->current.printer_data,
                               &type, &size, &mode) == settings::kItemDone;
    // The button is disabled only if the mode was read, its low byte is 0 and the model has the
    // long form. A failed read leaves it usable.
    const bool off = read && (mode & 0xFF) == 0 && !TestSheetCapability(sheet, kShortFormMask);
    (void)ApplyDisplayState(GetDlgItem(window, 1090), off ? kStateShownDisabled : kStateShow);
    return result;
}

INT_PTR CALLBACK AccountingShortPageProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DispatchFrameworkMessage(window, message, wparam, lparam, kAccountingShortWindow, kFrameMainPage);
}

}  // namespace kelv::ui
