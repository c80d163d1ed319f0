// Document tab 4, detailed settings: a list of further settings with a value combo for
// the one selected, a few direct controls, the font and size dialogs, and a text that
// is required while its switch is on.
#include <cwchar>
#include <iterator>
#include <string>

#include "dialogs/image_detail_ids.h"
#include "framework/binding.h"
#include "framework/control_kinds.h"
#include "framework/edit_fields.h"
#include "framework/labels.h"
#include "framework/list_controls.h"
#include "framework/options_list.h"
#include "framework/page_records.h"
#include "framework/picture_control.h"
#include "framework/push_buttons.h"
#include "framework/text_rules.h"
#include "framework/ui_utilities.h"
#include "framework/window_life_cycle.h"
#include "image_detail_pages.h"
#include "page_settings.h"
#include "settings/items/item_ids.h"
#include "watermark_pages.h"
#include "settings/services/module_services.h"

namespace kelv::ui {
namespace {

using pages::kBoth;

// A dialog procedure has a fixed signature with no room for a window number, so the number is
// baked in as N. The cast brings it to the signed type the dispatcher takes.
template <uint32_t N>
INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DispatchFrameworkMessage(window, message, wparam, lparam, static_cast<int32_t>(N), kFrameModalDialog);
}

// Descriptors take the address of their flags, so each flag value needs a named object that lives
// as long as the tables do.
constexpr uint16_t kFlagsEnabled = kFlagEnabledWhenReadOnly;
constexpr uint16_t kFlagsUntouched = kFlagUntouchedWhenReadOnly;

constexpr int32_t kDetailList = 3300;
constexpr int32_t kValueCombo = 3303;
constexpr int32_t kValueLabel = 3304;
constexpr int32_t kRequiredSwitch = 3292;
constexpr int32_t kRequiredEdit = 3294;
constexpr uint16_t kNoChoicesSetting = 0x9039;

// The detail list: one line per setting, the value combo and the name text follow it.
#define KELV_DETAIL_IDS(F)                                                                                          \
    1859 | F, 1860 | F, 1367 | F, 457 | F, 1332 | F, 1324 | F, 474 | F, 1355 | F, 1333 | F, 440 | F, 1321 | F,       \
        1331 | F, 1336 | F, 1341 | F, 1350 | F, 469 | F, 1359 | F, 1854 | F, 1318 | F, 1307 | F, 1310 | F,          \
        1316 | F, 455 | F, 454 | F, 1293 | F, 1294 | F, 1284 | F, 1302 | F, 330 | F, 1319 | F, 443 | F, 345 | F,    \
        1325 | F, 386 | F, 1342 | F, 464 | F, 1343 | F, 1861 | F, 1344 | F, 1345 | F, 1862 | F, 1351 | F, 467 | F, \
        1356 | F, 1358 | F, 471 | F, 476 | F, 1366 | F
// The list shows a line for each setting that has choices; the value combo and the name
// text also know the setting without choices that stands in for setting 1854.
constexpr uint32_t kDetailLinesIds[] = {KELV_DETAIL_IDS(kBoth)};
constexpr uint32_t kDetails[] = {KELV_DETAIL_IDS(kBoth), kNoChoicesSetting};
// The name text binds the same settings in the same order but without the kBoth bits. Both arrays
// come from one macro, so a setting added there reaches the list, the combo and the text together.
constexpr uint32_t kDetailsPlain[] = {KELV_DETAIL_IDS(0u), kNoChoicesSetting};
#undef KELV_DETAIL_IDS
static_assert(std::size(kDetails) == 49);
constexpr int32_t kDetailCount = static_cast<int32_t>(std::size(kDetails));
constexpr int32_t kDetailLineCount = static_cast<int32_t>(std::size(kDetailLinesIds));

constexpr uint32_t k1334[] = {1334 | kBoth};
constexpr uint32_t k1320[] = {1320 | kBoth};
constexpr uint32_t k458[] = {458 | kBoth};
constexpr uint32_t k5146[] = {5146 | kBoth};
constexpr uint32_t k5147[] = {5147 | kBoth};
constexpr uint32_t k456[] = {456 | kBoth};
constexpr uint32_t kScale[] = {11 | kBoth};
constexpr uint32_t k475[] = {475 | kBoth};
constexpr uint32_t k477[] = {477 | kBoth};
constexpr uint32_t kFontButton[] = {0x902E | kBoth};
constexpr uint32_t kAboutButton[] = {0x9024 | kBoth};
constexpr uint32_t kSizeButton[] = {0x902F | kBoth};

constexpr ListSpec kPlainList{kListChoices, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
// With kListDoubleClickSteps a double click acts on the selected setting's value, which is why
// DetailListHandler swallows double clicks while the page is read-only.
constexpr ListSpec kDetailLines{kListSettings, kLineTitle | kLineTabbedValue, 170, kListDoubleClickSteps,
                                nullptr, nullptr, nullptr, nullptr};
// The value combo draws its entries itself; for the tray setting in the columns of the
// options-and-trays list.
constexpr ListSpec kValueEntries{kListChoices, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
// Not named in the control table: DetailValueComboHandler passes it in place of kValueEntries
// while setting 469 is selected.
constexpr ListSpec kTrayValueEntries{kListChoices, 0, 0, kListOwnerDrawn, nullptr, nullptr, OptionsListDrawCallback,
                                     nullptr};
// Ties the name text to the detail list by control id, so it needs no handler here.
constexpr FileNameTextSpec kFollowList{kDetailList};

// The job comment is free text: symbols with the space, digits and letters, all of
// printable ASCII; the digits' range alone would refuse every word.
constexpr UINT kRequiredSingle[] = {9235, 9220, 9221, 0};
constexpr UINT kRequiredDouble[] = {9233, 0};
constexpr TextRules kRequiredRules{kRequiredSingle, kRequiredDouble, nullptr, nullptr, 738};
// The edit specs are mutable, unlike the constexpr list specs around them, and the control tables
// are const; a table row therefore holds the address of a holder pointer that leads to the spec.
EditFieldSpec g_required_field{kEditText | kEditBlanksInvalidOrTrim | kEditEmptyValidOrCut, 128, &kRequiredRules,
                               nullptr, kEditCheckOnKillActive, nullptr};
EditFieldSpec* g_required_holder = &g_required_field;
NumberFormat g_scale_format{0, 0};
// The limit of 5 is repeated as max_chars in ScaleOutOfRange; change both together, or a longer
// entry would be cut before it is compared.
EditFieldSpec g_scale_field{kEditNumeric | kEditUnsigned, 5, nullptr, &g_scale_format,
                            kEditCheckOnKillActive | kEditCheckOnKillFocus, nullptr};
EditFieldSpec* g_scale_holder = &g_scale_field;
// Serves field 3315, setting 475, which is shown while setting 474 has the value 2, or 3 and
// above.
EditFieldSpec g_value4_field{kEditNumeric | kEditUnsigned, 4, nullptr, nullptr,
                             kEditCheckOnKillActive | kEditCheckOnKillFocus, nullptr};
EditFieldSpec* g_value4_holder = &g_value4_field;
// Serves field 3317, setting 477, the counterpart for the value 1, or 3 and above.
EditFieldSpec g_value5_field{kEditNumeric | kEditUnsigned, 5, nullptr, nullptr,
                             kEditCheckOnKillActive | kEditCheckOnKillFocus, nullptr};
EditFieldSpec* g_value5_holder = &g_value5_field;
constexpr UpDownSpec kNoConversion{0};

// The font dialog's note: three texts, each further one only while the whole fits.
constexpr size_t kFontNoteChars = 771;
void ShowFontNote(HWND dialog) {
    HINSTANCE module = settings::GetResourceModule();
    WCHAR note[kFontNoteChars] = {};
    // Without the first text nothing is written and control 1315 keeps what it had.
    if (module == nullptr || LoadStringW(module, IDS_FONT_NOTE_1, note, kFontNoteChars - 1) <= 0) return;
    for (UINT id : {IDS_FONT_NOTE_2, IDS_FONT_NOTE_3}) {
        WCHAR more[kFontNoteChars] = {};
        // The count excludes the terminator. A text too long for the buffer comes back cut to 770
        // characters, which can't pass the test below, so a cut text is not appended.
        const int n = LoadStringW(module, id, more, kFontNoteChars);
        // WCHAR is a char16_t in this build, as the u"" literals passed for it show, hence
        // char_traits for the length.
        const size_t used = std::char_traits<char16_t>::length(note);
        // The two ones stand for the line break and the terminator. With 400 characters in place,
        // a text of 369 fits exactly (400 + 1 + 369 + 1 = 771) and one of 370 does not. Leaving
        // the loop rather than skipping means the third text can't appear without the second.
        if (n <= 0 || used + 1 + static_cast<size_t>(n) + 1 > kFontNoteChars) break;
        AppendTextBounded(note, u"\n", kFontNoteChars);
        AppendTextBounded(note, more, kFontNoteChars);
    }
    SetDlgItemTextW(dialog, 1315, note);
}

INT_PTR CALLBACK FontDialogProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The framework handles WM_INITDIALOG first and the note is filled in afterwards. Its result
    // is returned unchanged, so its answer about the initial focus stands.
    const INT_PTR result = DispatchFrameworkMessage(window, message, wparam, lparam,
                                                    static_cast<int32_t>(kFontDialogWindow), kFrameModalDialog);
    if (message == WM_INITDIALOG) ShowFontNote(window);
    return result;
}

constexpr SubDialogDescriptor kFontDialog{IDD_FONT_DIALOG, 0, FontDialogProcedure,
                                          kFontDialogWindow, kNoId, 0};
// The about dialog is window 8's: its table and template come with it, its texts from its own procedure.
constexpr SubDialogDescriptor kAboutDialog{510, 0, AboutPageProc, kAboutDialogWindow, kNoId, 0};
// The last value, 0x902F, is also the number that kSizeButton binds; keep the two equal.
constexpr SubDialogDescriptor kSizeDialog{IDD_SIZE_DIALOG, 0, DialogProcedure<kSizeDialogWindow>, kSizeDialogWindow,
                                          kNoId, 0x902F};
// Three constant steps lead from a button to its dialog: the table row points to a
// ButtonActionData, that to a launch, and the launch to the dialog's descriptor. They are linked
// by address, so all of them must have static storage.
constexpr SubDialogLaunch kFontLaunch{&kFontDialog, 0, 0};
constexpr SubDialogLaunch kAboutLaunch{&kAboutDialog, 0, 0};
constexpr SubDialogLaunch kSizeLaunch{&kSizeDialog, 0, 0};
constexpr ButtonActionData kOpenFont{kActionSubDialog, &kFontLaunch};
constexpr ButtonActionData kOpenAbout{kActionSubDialog, &kAboutLaunch};
constexpr ButtonActionData kOpenSize{kActionSubDialog, &kSizeLaunch};
// Restoring defaults opens no dialog, so there is no launch to point to.
constexpr ButtonActionData kRestoreDefaults{kActionRestoreDefaults, nullptr};

// The number after the control id is the length of the binding array beside it and must match it;
// rows with 0 and nullptr bind no setting. A row with a handler gets its messages there, and the
// handlers in this document pass on what they don't settle themselves to a default handler. Rows
// 1010 and 1760 share setting 11, being the edit field and its up-down arrows.
const ControlDescriptor kDetailControls[] = {
    {3290, 1, k1334, kKindCheckBox, nullptr, nullptr, 3290, 9024, nullptr},
    {1044, 1, k1320, kKindCheckBox, nullptr, nullptr, 1044, 9025, nullptr},
    {3295, 1, k458, kKindComboBox, nullptr, &kPlainList, 3291, 9026, nullptr},
    {kRequiredSwitch, 1, k5146, kKindCheckBox, nullptr, nullptr, 3292, 9027, &kFlagsUntouched},
    {kRequiredEdit, 1, k5147, kKindEditField, RequiredTextHandler, &g_required_holder, 3293, 9028, &kFlagsUntouched},
    {3297, 1, k456, kKindComboBox, nullptr, &kPlainList, 3296, 9029, nullptr},
    {kDetailList, kDetailLineCount, kDetailLinesIds, kKindListBox, DetailListHandler, &kDetailLines, kNoId, kNoId, &kFlagsEnabled},
    {kValueCombo, kDetailCount, kDetails, kKindComboBox, DetailValueComboHandler, &kValueEntries, kValueLabel, 9030,
     nullptr},
    {3310, kDetailCount, kDetailsPlain, kKindFileNameText, nullptr, &kFollowList, kNoId, kNoId, &kFlagsEnabled},
    {1010, 1, kScale, kKindEditField, ScaleFieldHandler, &g_scale_holder, kNoId, kNoId, nullptr},
    {1760, 1, kScale, kKindUpDown, nullptr, &kNoConversion, kNoId, kNoId, nullptr},
    {3315, 1, k475, kKindEditField, nullptr, &g_value4_holder, kNoId, kNoId, nullptr},
    {3317, 1, k477, kKindEditField, nullptr, &g_value5_holder, kNoId, kNoId, nullptr},
    {3311, 1, kFontButton, kKindPushButton, RequiredTextButtonHandler, &kOpenFont, kNoId, kNoId, &kFlagsUntouched},
    {3312, 1, kAboutButton, kKindPushButton, AboutButtonHandler, &kOpenAbout, kNoId, kNoId, &kFlagsEnabled},
    {3313, 1, kSizeButton, kKindPushButton, RequiredTextButtonHandler, &kOpenSize, 3313, 9321, &kFlagsEnabled},
    {1090, 0, nullptr, kKindPushButton, ResetUserSettingsHandler, &kRestoreDefaults, kNoId, kNoId, &kFlagsEnabled},
};
// Pairs of control id and help number, closed by a single 0. Controls that belong together share a
// number: 3305, 1010, 1760 and 1185 all lead to 98100. Keep the pairs whole, since one missing
// value would shift everything after it.
constexpr int32_t kDetailHelp[] = {
    3290, 98010, 1044, 98020, 3291, 98050, 3295, 98050, 3292, 98030, 3293, 98040, 3294, 98040, 3296, 98060,
    3297, 98060, 3298, 98070, 3299, 98080, 3300, 98080, 3301, 98090, 3304, 98090, 3303, 98090, 3305, 98100,
    1010, 98100, 1760, 98100, 1185, 98100, 3314, 98160, 3315, 98160, 3316, 98160, 3317, 98160, 3302, 98110,
    3308, 98120, 3311, 98130, 3312, 98140, 3313, 98150, 1090, 1540, 0};

// The font dialog.
constexpr uint32_t k292[] = {292 | kBoth};
constexpr uint32_t k1335[] = {1335 | kBoth};
constexpr uint32_t k384[] = {384 | kBoth};
constexpr uint32_t k385[] = {385 | kBoth};
// Three buttons for one setting: the rows 1035 to 1037 all bind 292 and point to the same group.
constexpr int32_t kFontRadios[] = {1035, 1036, 1037};
constexpr RadioSpec kFontGroup{3, kFontRadios};
NumberFormat g_size_format{1, 0};
// A whole size shows without decimals; extra decimals are cut.
EditFieldSpec g_font_size_field{kEditNumeric | kEditFixedPoint | kEditBlanksInvalidOrTrim | kEditEmptyValidOrCut |
                                    kEditSnapHalf,
                                4, nullptr, &g_size_format, kEditCheckOnKillActive | kEditCheckOnKillFocus, nullptr};
// An editable combo: the user can pick a size or type one, and typed text goes by
// g_font_size_field. That spec is linked directly here, without a holder pointer.
constexpr ListSpec kFontSizes{kListChoices, 0, 0, kListEditable, &g_font_size_field, nullptr, nullptr, nullptr};

const ControlDescriptor kFontControls[] = {
    {1035, 1, k292, kKindRadioButton, nullptr, &kFontGroup, kNoId, kNoId, nullptr},
    {1036, 1, k292, kKindRadioButton, nullptr, &kFontGroup, kNoId, kNoId, nullptr},
    {1037, 1, k292, kKindRadioButton, nullptr, &kFontGroup, kNoId, kNoId, nullptr},
    {3140, 1, k1335, kKindCheckBox, nullptr, nullptr, 3140, 9273, nullptr},
    {871, 1, k384, kKindComboBox, nullptr, &kPlainList, 870, 9044, nullptr},
    {1390, 1, k385, kKindComboBox, nullptr, &kFontSizes, 872, 9034, nullptr},
};
constexpr int32_t kFontHelp[] = {1068, 3000, 3140, 3033, 1035, 3010, 1036, 3020, 1037, 3030, 1314, 3040,
                                 869,  3050, 870,  3060, 871,  3060, 872,  3070, 1390, 3070, 1092, 1520,
                                 1091, 1530, 1090, 1540, 1341, 7777, 0};
// This list ends with kNoId, whereas the help pairs and kDetailLabels end with 0.
constexpr int32_t kFontExtra[] = {1314, 1068, 1315, 1069, 1071, 1073, 869, kNoId};

// The size dialog.
constexpr uint32_t k472[] = {472 | kBoth};
constexpr uint32_t k473[] = {473 | kBoth};
constexpr uint32_t k470[] = {470 | kBoth};
EditFieldSpec g_count_field{kEditNumeric | kEditUnsigned, 3, nullptr, nullptr,
                            kEditCheckOnKillActive | kEditCheckOnKillFocus, nullptr};
EditFieldSpec* g_count_holder = &g_count_field;
NumberFormat g_length_format{1, 0};
// A length with one decimal, bound to setting 470. SizePresetComboHandler decides when it can be
// edited.
EditFieldSpec g_length_field{kEditNumeric | kEditUnsigned | kEditFixedPoint | kEditLength, 4, nullptr,
                             &g_length_format, kEditCheckOnKillActive | kEditCheckOnKillFocus, nullptr};
EditFieldSpec* g_length_holder = &g_length_field;
constexpr PictureData kCountPicture{nullptr, 612, nullptr, 0, 1, kPictureBackgroundButtonFace, 0};
constexpr PictureData kPresetPicture{nullptr, 613, nullptr, 0, 1, kPictureBackgroundButtonFace, 0};
constexpr StaticSpec kCommonStatic{kStaticOptionText, 0};
// The radios choose the unit in which the length is shown; their rows bind no setting, so
// SizeUnitRadioHandler has to supply their state.
constexpr int32_t kUnitRadios[] = {3826, 3827};
constexpr RadioSpec kUnitPair{2, kUnitRadios};

// The unit radios: the shared unit handling, then the state the size preset gave setting
// 470 (the radios have no setting of their own to take a state from).
int32_t SizeUnitRadioHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                             const ControlDescriptor* descriptor, const void* kind_data) {
    // The shared handling runs first so that the state applied below is the last one set on the
    // radio.
    const int32_t result = UnitRadioHandler(record, message, wparam, lparam, descriptor, kind_data);
    uint16_t state = 0;
    // Any state other than kStateShow greys the radio, a hidden one included, so the pair stays on
    // screen. When the page is read-only or no state can be had, the radio stays as the shared
    // handler left it.
    if (record != nullptr && descriptor != nullptr && IsActivationOrRefresh(message, lparam) &&
        pages::IsEditable(record) && GetSettingDisplayState(record->window, 470, &state, nullptr))
        (void)ApplyDisplayState(GetDlgItem(record->window, descriptor->control_id),
                                state == kStateShow ? kStateShow : kStateDisabled);
    return result;
}

// Setting 470 is spread over four rows: the edit field, its arrows, the range text and the unit
// label. A display state set for 470 therefore concerns them together, while the unit radios need
// their own handling.
const ControlDescriptor kSizeControls[] = {
    {4831, 1, k472, kKindEditField, nullptr, &g_count_holder, 3830, 9319, nullptr},
    {4832, 1, k472, kKindUpDown, nullptr, &kNoConversion, kNoId, kNoId, nullptr},
    {3829, 0, nullptr, kKindPicture, nullptr, &kCountPicture, kNoId, kNoId, nullptr},
    {4835, 1, k473, kKindComboBox, SizePresetComboHandler, &kPlainList, 4834, 9320, nullptr},
    {4833, 0, nullptr, kKindPicture, nullptr, &kPresetPicture, kNoId, kNoId, nullptr},
    {3821, 1, k470, kKindEditField, nullptr, &g_length_holder, kNoId, kNoId, nullptr},
    {3823, 1, k470, kKindUpDown, nullptr, &kNoConversion, kNoId, kNoId, nullptr},
    {3824, 1, k470, kKindStaticText, RangeTextHandler, &kCommonStatic, kNoId, 9315, nullptr},
    {3825, 1, k470, kKindStaticText, UnitLabelHandler, &kCommonStatic, kNoId, kNoId, nullptr},
    {3826, 0, nullptr, kKindRadioButton, SizeUnitRadioHandler, &kUnitPair, kNoId, 9316, &kFlagsEnabled},
    {3827, 0, nullptr, kKindRadioButton, SizeUnitRadioHandler, &kUnitPair, kNoId, 9317, &kFlagsEnabled},
};
constexpr int32_t kSizeHelp[] = {3829, 99560, 3830, 99560, 4831, 99560, 4832, 99560, 4833, 99570, 4834, 99570,
                                 4835, 99570, 3824, 99510, 3821, 99510, 3823, 99510, 3825, 99510, 3828, 99520,
                                 3826, 99530, 3827, 99540, 4836, 99580, 1090, 1540, 1092, 1520, 1091, 1530,
                                 1341, 7777, 0};

// The lookup is made with the detail tab's window number, so pass that tab's window, not one of
// its dialogs.
const ControlDescriptor* DetailListDescriptor(HWND window) {
    return FindControlDescriptor(window, static_cast<int32_t>(kDetailTabWindow), kDetailList);
}

// The setting list 3300 shows; 0 when none can be had.
uint16_t SelectedDetailSetting(HWND window) {
    // The binding is tested first so that an empty selection gives a plain 0. Callers compare the
    // result with setting numbers or test it against 0 before using it.
    const ControlDescriptor* list = DetailListDescriptor(window);
    return list != nullptr && GetSelectedBinding(window, list) != nullptr ? GetSelectedSettingId(window, list) : 0;
}

// Ids without a control in the window are skipped, so callers can run through fixed lists of ids.
void ApplyState(HWND window, int32_t id, uint16_t state) {
    if (HWND control = GetDlgItem(window, id); control != nullptr) (void)ApplyDisplayState(control, state);
}

// Works on the control alone and leaves the setting's display state as it was. It also brings back
// a control that had been hidden.
void ShowDisabled(HWND window, int32_t id) {
    if (HWND control = GetDlgItem(window, id); control != nullptr) {
        ShowWindow(control, SW_SHOW);
        EnableWindow(control, FALSE);
    }
}

// Works out the dependent controls afresh from the current selection, so it can be called
// repeatedly. DetailListHandler calls it after the default list handling, when selection and
// values are up to date.
void UpdateDetailDependents(MessageRecord* record) {
    HWND window = record->window;
    const uint16_t selected = SelectedDetailSetting(window);
    uint16_t scale_state = kStateHidden;
    if (selected == 1324) {
        int64_t value = 0;
        // The scale belongs to setting 1324 and stays hidden for other selections. With 1324
        // selected it can be edited only when that setting is readable, not zero, and the page is
        // editable; otherwise it is visible but greyed.
        scale_state = (!pages::ReadNumber(record, 1324, &value) || value == 0 || !pages::IsEditable(record))
                          ? kStateDisabled
                          : kStateShow;
    }
    (void)SetSettingDisplayState(window, 11, scale_state);
    // The state goes to the setting and to the controls: 3305 and 1185 have no row in the control
    // table, so setting 11's state alone would not reach them.
    for (int32_t id : {3305, 1185, 1010, 1760}) ApplyState(window, id, scale_state);
    ApplyState(window, 3302, selected == settings::kItemMonitorExcluded ? kStateShow : kStateHidden);
    ApplyState(window, 3309, selected == 1854 ? kStateHidden : kStateShow);
    uint16_t first = kStateHidden, second = kStateHidden;
    // The value of 474 decides which of the two number fields apply. If the value or the state
    // can't be read, both stay hidden.
    if (selected == 474) {
        int64_t value = 0;
        uint16_t state = 0;
        if (pages::ReadNumber(record, 474, &value) && GetSettingDisplayState(window, 474, &state, nullptr))
            DetailValueStates(static_cast<int>(value), state, &first, &second);
    }
    (void)SetSettingDisplayState(window, 475, first);
    (void)SetSettingDisplayState(window, 477, second);
    // 3314 and 3316 accompany the fields 3315 and 3317 without rows of their own, so they are
    // switched here along with them.
    for (int32_t id : {3314, 3315}) ApplyState(window, id, first);
    for (int32_t id : {3316, 3317}) ApplyState(window, id, second);
}

bool TextMissing(HWND window) {
    HWND edit = GetDlgItem(window, kRequiredEdit);
    // A disabled field doesn't count as missing. The test looks at the length alone, so a text of
    // blanks passes here.
    return edit != nullptr && IsWindowEnabled(edit) && GetWindowTextLengthW(edit) == 0;
}

bool TextRequired(HWND window) {
    // Reads the check box on screen, not the stored setting 5146, so the answer matches what the
    // user sees.
    return IsDlgButtonChecked(window, kRequiredSwitch) == BST_CHECKED;
}

void ShowMissingText(MessageRecord* record) {
    HINSTANCE module = settings::GetResourceModule();
    const WCHAR* switch_title = nullptr;
    const WCHAR* text_title = nullptr;
    WCHAR join[64] = {}, end[128] = {};
    // The message is built from both setting titles and two joining texts. If one of them can't be
    // had, no message appears; the callers refuse the action all the same.
    if (module == nullptr || !GetSettingTitle(record, 5146, &switch_title) || !GetSettingTitle(record, 5147, &text_title) ||
        switch_title == nullptr || text_title == nullptr || LoadStringW(module, IDS_REQUIRED_TEXT_JOIN, join, 64) <= 0 ||
        LoadStringW(module, IDS_REQUIRED_TEXT_END, end, 128) <= 0)
        return;
    WCHAR* text = nullptr;
    // The formatted text is allocated for this function, which has to release it with GlobalFree
    // once the message box has closed.
    if (!FormatResourceString(record->window, &text, 0, IDS_REQUIRED_TEXT, switch_title, join, text_title, end))
        return;
    (void)ShowMessageBox(record->window, 265, nullptr, MB_ICONWARNING | MB_OK, kNoId, text);
    GlobalFree(text);
}

// A number typed into a field of at most `max_chars`, read only when it is all digits.
bool TypedNumber(HWND window, int32_t id, int max_chars, int64_t* out) {
    WCHAR text[16] = {};
    // The size passed includes the terminator: 5 characters ask for 6. The cap of 16 leaves at
    // most 15 digits, which an int64_t holds without overflow.
    const int n = GetDlgItemTextW(window, id, text, max_chars + 1 < 16 ? max_chars + 1 : 16);
    // An empty field ends here too, so empty is reported as no number rather than as 0, and *out
    // is left alone.
    if (n <= 0) return false;
    int64_t value = 0;
    for (int i = 0; i < n; ++i) {
        // One foreign character rejects the whole entry; "12a" or "-5" is not read in part.
        if (text[i] < u'0' || text[i] > u'9') return false;
        // Builds the value from the left: "125" gives 1, then 12, then 125.
        value = value * 10 + (text[i] - u'0');
    }
    *out = value;
    return true;
}

// The typed scale equals the stored one and the stored one lies outside its range.
bool ScaleOutOfRange(MessageRecord* record, const ControlDescriptor* descriptor, int32_t* minimum, int32_t* maximum) {
    int64_t typed = 0, current = 0;
    // The tests run in order and stop at the first that fails, so use the limits only after a true
    // result. Were the range 25 to 400, a typed 10 with 10 stored would be reported; a typed 10
    // with 50 stored would not, and is left to the default edit handling.
    return TypedNumber(record->window, descriptor->control_id, 5, &typed) && pages::ReadNumber(record, 11, &current) &&
           typed == current && GetControlValueRange(record, descriptor, minimum, maximum) &&
           (current < *minimum || current > *maximum);
}

// The comment text's label greys with the field while Job Comment is off.
constexpr int32_t kDetailLabels[] = {3293, 3294, 0};

}  // namespace

// The last member names label controls that follow their field's state; the two dialog tables
// below leave it out.
const ControlTable kDetailTabTable{kDetailControls, static_cast<uint16_t>(std::size(kDetailControls)), 9999,
                                   kDetailHelp, nullptr, 0, kDetailLabels};
const ControlTable kFontDialogTable{kFontControls, static_cast<uint16_t>(std::size(kFontControls)), 3080, kFontHelp,
                                    kFontExtra, 0};
const ControlTable kSizeDialogTable{kSizeControls, static_cast<uint16_t>(std::size(kSizeControls)), 99550, kSizeHelp,
                                    nullptr, 0};

INT_PTR CALLBACK DetailTabProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The tab runs as a main page of the sheet, unlike the font and size dialogs, which pass
    // kFrameModalDialog.
    return DispatchFrameworkMessage(window, message, wparam, lparam, static_cast<int32_t>(kDetailTabWindow),
                                    kFrameMainPage);
}

void DetailValueStates(int value, uint16_t state, uint16_t* first, uint16_t* second) {
    // The setting that governs the fields is visible but can't be changed, so a field it brings up
    // is greyed as well.
    const bool fixed = state == kStateShownDisabled;
    *first = *second = kStateHidden;
    // The fields go crosswise: 1 brings up the second, 2 the first. From 3 up both appear, but
    // only if the governing setting can be changed; if it is fixed they stay hidden. Zero and
    // negative values leave both hidden. For example, value 2 with a fixed state gives first
    // disabled, second hidden.
    if (value == 1) {
        *second = fixed ? kStateDisabled : kStateShow;
    } else if (value == 2) {
        *first = fixed ? kStateDisabled : kStateShow;
    } else if (value >= 3 && !fixed) {
        *first = *second = kStateShow;
    }
}

int32_t DetailListHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                          const ControlDescriptor* descriptor, const void* kind_data) {
    if (record == nullptr || descriptor == nullptr) return 0;
    // The list stays enabled on a read-only page so that its lines can be looked through; dropping
    // the double click here keeps the default handler from stepping the value.
    if (message == WM_COMMAND && HIWORD(wparam) == LBN_DBLCLK && !pages::IsEditable(record)) return 0;
    const bool refresh = IsActivationOrRefresh(message, lparam);
    SheetState* sheet = GetSheetState(record->window);
    // Hidden before the default handler runs, so that the handler already meets the new state when
    // it refreshes the list.
    if (refresh && sheet != nullptr && sheet->document_monitor == 0)
        (void)SetSettingDisplayState(record->window, settings::kItemMonitorExcluded, kStateHidden);
    const int32_t result = DefaultListHandler(record, message, wparam, lparam, descriptor, kind_data);
    // Must follow the default handling, because the dependents are derived from the selection and
    // the values as it leaves them.
    if (refresh) UpdateDetailDependents(record);
    return result;
}

int32_t DetailValueComboHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                const ControlDescriptor* descriptor, const void*) {
    if (record == nullptr || descriptor == nullptr) return 0;
    HWND window = record->window;
    // The combo has one binding per detail setting and switches to that of the selected line on
    // activation or refresh. The order matters: choose the binding, size the combo, run the
    // default handler on that binding, then correct the outcome.
    const uint16_t selected = SelectedDetailSetting(window);
    const bool refresh = IsActivationOrRefresh(message, lparam);
    bool unusable = false;
    uint16_t shown = 0;
    if (selected != 0 && refresh) {
        shown = selected == 1854 ? kNoChoicesSetting : selected;
        int32_t index = 0;
        // Unusable means that the setting has a binding here but it could not be selected. A
        // setting not found among the bindings leaves the flag false.
        if (FindBoundSetting(descriptor, shown, &index) && !SelectBinding(window, descriptor, index)) unusable = true;
        HWND combo = GetDlgItem(window, descriptor->control_id);
        // Width and height in dialog units, with 225 instead of 125 for setting 469, whose entries
        // are drawn in columns. MapDialogRect turns them into pixels for the dialog's font; as
        // left and top are 0, right and bottom are the size itself.
        RECT size{0, 0, selected == 469 ? 225 : 125, 83};
        RECT at{};
        if (combo != nullptr && MapDialogRect(window, &size) && GetWindowRect(combo, &at)) {
            // GetWindowRect gives screen coordinates, while MoveWindow wants those of the parent's
            // client area. The rectangle is converted as two points, and the combo keeps its place
            // while its size changes.
            MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&at), 2);
            MoveWindow(combo, at.left, at.top, size.right, size.bottom, TRUE);
        }
        const RelatedSettingTest test{kDetailList, shown, 0, 0, kValueLabel};
        (void)ShowByRelatedSetting(record, window, descriptor, &test);
    }
    // Chosen anew for every message, since drawing messages arrive outside a refresh and need the
    // right spec too. The kind data from the table is not used.
    const ListSpec* spec = selected == 469 ? &kTrayValueEntries : &kValueEntries;
    const int32_t result = DefaultComboHandler(record, message, wparam, lparam, descriptor, spec);
    if (refresh && selected != 0) {
        // Done after the default handler, which could otherwise fill the combo or change its state
        // again. The combo is emptied and its label tells why.
        if (unusable) {
            (void)SendDlgItemMessageW(window, descriptor->control_id, CB_RESETCONTENT, 0, 0);
            WCHAR text[128] = {};
            // If the text can't be loaded the label keeps its wording, and both controls are still
            // greyed below.
            if (LoadStringW(settings::GetResourceModule(), IDS_DETAIL_UNUSABLE, text, 128) > 0)
                SetDlgItemTextW(window, kValueLabel, text);
            ShowDisabled(window, descriptor->control_id);
            ShowDisabled(window, kValueLabel);
        } else if (!pages::IsEditable(record) && shown != kNoChoicesSetting) {
            ShowDisabled(window, descriptor->control_id);
            ShowDisabled(window, kValueLabel);
        }
    }
    return result;
}

int32_t ScaleFieldHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                          const ControlDescriptor* descriptor, const void* kind_data) {
    if (record == nullptr || descriptor == nullptr) return 0;
    HWND window = record->window;
    HWND field = GetDlgItem(window, descriptor->control_id);
    int32_t minimum = 0, maximum = 0;
    // -201 is PSN_KILLACTIVE: the page is about to lose activation. With the focus still in the
    // field, moving it to 1185 sends EN_KILLFOCUS at once, and that branch below shows the
    // message. Returning 1 reports the refusal.
    if (GetNotificationCode(message, lparam) == -201 && field != nullptr && GetFocus() == field &&
        ScaleOutOfRange(record, descriptor, &minimum, &maximum)) {
        SetFocus(GetDlgItem(window, 1185));
        return 1;
    }
    if (message == WM_COMMAND && HIWORD(wparam) == EN_KILLFOCUS) {
        // The range is checked on leaving the field only for a pending edit that isn't busy; in
        // other cases the default handler deals with the loss of focus.
        const PendingEditText* pending = FindPendingEditText(window, descriptor->control_id);
        if (pending != nullptr && pending->busy == 0 && ScaleOutOfRange(record, descriptor, &minimum, &maximum)) {
            // The numbers are written first, each into its own bounded text.
            WCHAR low[16] = {}, high[16] = {};
            const WCHAR* title = nullptr;
            (void)GetSettingTitle(record, 11, &title);
            // Prints into plain characters, then widens them one by one. The longest value,
            // -2147483648, takes 11 characters and fits both buffers of 16; the loop still keeps
            // one place for the terminator.
            auto format = [](WCHAR* out, size_t capacity, int32_t value) {
                char digits[16] = {};
                const int n = std::snprintf(digits, sizeof digits, "%ld", static_cast<long>(value));
                size_t i = 0;
                for (; n > 0 && i + 1 < capacity && i < static_cast<size_t>(n); ++i) out[i] = static_cast<WCHAR>(digits[i]);
                out[i] = 0;
            };
            format(low, std::size(low), minimum);
            format(high, std::size(high), maximum);
            WCHAR* text = nullptr;
            // A missing title becomes an empty text, so the message with the two limits can still
            // be built. The text is ours to free.
            if (FormatResourceString(window, &text, 0, 700, title != nullptr ? title : u"", low, high)) {
                (void)ShowMessageBox(window, 265, nullptr, MB_ICONWARNING | MB_OK, kNoId, text);
                GlobalFree(text);
            }
            // The focus goes back to the field even when no message could be built, so the user
            // stays with the value that was refused.
            SetFocus(field);
            return 1;
        }
    }
    const int32_t result = DefaultEditHandler(record, message, wparam, lparam, descriptor, kind_data);
    // On a read-only page the field's state is applied once more after the default handling, which
    // may have changed it.
    if (IsActivationOrRefresh(message, lparam) && !pages::IsEditable(record))
        (void)RefreshDisplayState(window, descriptor, nullptr);
    return result;
}

int32_t RequiredTextHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                            const ControlDescriptor* descriptor, const void* kind_data) {
    if (record == nullptr || descriptor == nullptr) return 0;
    HWND window = record->window;
    HWND edit = GetDlgItem(window, descriptor->control_id);
    // The check is made on PSN_KILLACTIVE and only while the field is enabled; with the switch off
    // the field is disabled below, so an empty text is then no obstacle.
    if (GetNotificationCode(message, lparam) == -201 && edit != nullptr && IsWindowEnabled(edit)) {
        SheetState* sheet = GetSheetState(window);
        int32_t skip = 0;
        // The mark set by AboutButtonHandler holds for one check: it is cleared as it is used, so
        // the next attempt to leave the page is checked again. The default handler is bypassed
        // this time as well.
        if (sheet != nullptr && GetSkipEditCheck(sheet, &skip) && skip != 0) {
            (void)SetSkipEditCheck(sheet, 0);
            return 0;
        }
        // After the message the pending edit is dropped, the focus is put into the empty field,
        // and 1 reports the refusal.
        if (TextRequired(window) && TextMissing(window)) {
            ShowMissingText(record);
            (void)ClearPendingEditText(record, descriptor);
            SetFocus(edit);
            return 1;
        }
    }
    const int32_t result = DefaultEditHandler(record, message, wparam, lparam, descriptor, kind_data);
    // The read-only case is settled first. On an editable page the switch decides instead, and the
    // field is greyed while the switch is off.
    if (IsActivationOrRefresh(message, lparam) && !pages::IsEditable(record))
        (void)RefreshDisplayState(window, descriptor, nullptr);
    // The comment is printed only with Job Comment on: off, its text does not apply.
    else if ((message == WM_INITDIALOG || IsActivationOrRefresh(message, lparam)) && !TextRequired(window))
        EnableWindow(edit, FALSE);
    return result;
}

int32_t RequiredTextButtonHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                  const ControlDescriptor* descriptor, const void* kind_data) {
    // The font and size dialogs don't open while the required text is missing. The command ends
    // here with 0, before the default handler that would launch the dialog, and the focus moves to
    // the field to be filled.
    if (record != nullptr && message == WM_COMMAND && TextRequired(record->window) && TextMissing(record->window)) {
        ShowMissingText(record);
        SetFocus(GetDlgItem(record->window, kRequiredEdit));
        return 0;
    }
    return DefaultButtonHandler(record, message, wparam, lparam, descriptor, kind_data);
}

int32_t AboutButtonHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor, const void* kind_data) {
    // The about dialog may be opened with the required text still empty, so there is no check as
    // for the other two buttons. The mark lets the next PSN_KILLACTIVE check in
    // RequiredTextHandler pass, and it has to be set before the default handler acts on the click.
    if (record != nullptr && descriptor != nullptr && message == WM_COMMAND &&
        GetFocus() == GetDlgItem(record->window, descriptor->control_id)) {
        if (SheetState* sheet = GetSheetState(record->window); sheet != nullptr) (void)SetSkipEditCheck(sheet, 1);
    }
    return DefaultButtonHandler(record, message, wparam, lparam, descriptor, kind_data);
}

int32_t SizePresetComboHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                               const ControlDescriptor* descriptor, const void* kind_data) {
    // Runs on page activation, -200 being PSN_SETACTIVE, and on a refresh in which the preset
    // itself changed, so that other refreshes don't reset the unit. A read-only page is left as it
    // is.
    const bool applies = record != nullptr && descriptor != nullptr && pages::IsEditable(record) &&
                         (GetNotificationCode(message, lparam) == -200 ||
                          (message == kUmRefresh && IsSettingChanged(record, 473)));
    if (applies) {
        HWND window = record->window;
        int64_t preset = 0;
        // Disabled is the starting point, so an unreadable or unlisted preset greys the length.
        // Presets 1 and 2 switch the sheet to unit 1 and unit 0 and leave the length greyed;
        // preset 3 keeps the unit and opens the length for editing.
        uint16_t state = kStateDisabled;
        if (pages::ReadNumber(record, 473, &preset)) {
            SheetState* sheet = GetSheetState(window);
            if (preset == 1 && sheet != nullptr) (void)SetSheetUnit(sheet, 1);
            if (preset == 2 && sheet != nullptr) (void)SetSheetUnit(sheet, 0);
            if (preset == 3) state = kStateShow;
        }
        (void)SetSettingDisplayState(window, 470, state);
        // The state of 470 doesn't cover these three, as the radios bind no setting and 3828 has
        // no row. SizeUnitRadioHandler later reads the state stored for 470 to keep the radios in
        // line.
        for (int32_t id : {3828, 3826, 3827}) ApplyState(window, id, state);
    }
    return DefaultComboHandler(record, message, wparam, lparam, descriptor, kind_data);
}

// Pairs each dialog template with the control table that serves it. A new dialog needs its pair
// here as well as its descriptor.
const PageTemplate* ImageDetailTemplates(uint32_t* count) {
    static const PageTemplate kTemplates[] = {
        {IDD_IMAGE_TAB, &kImageTabTable},         {IDD_IMAGE_TAB_MONO, &kImageTabMonoTable},
        {IDD_IMAGE_ADJUST, &kImageAdjustTable},   {IDD_COLOUR_SAMPLE, &kColourSampleTable},
        {IDD_COLOUR_PROFILE, &kColourProfileTable}, {IDD_DETAIL_TAB, &kDetailTabTable},
        {IDD_FONT_DIALOG, &kFontDialogTable},     {IDD_SIZE_DIALOG, &kSizeDialogTable},
    };
    // The table is static, so the pointer stays valid and must not be freed; a caller that doesn't
    // want the count may pass null.
    if (count != nullptr) *count = static_cast<uint32_t>(std::size(kTemplates));
    return kTemplates;
}

}  // namespace kelv::ui
