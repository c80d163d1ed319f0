// Document tab 2, image and colour: the colour variant with its sub-sheet of three pages
// and the monochrome variant that carries the image adjustment itself.
#include <iterator>

#include "dialogs/image_detail_ids.h"
#include "framework/binding.h"
#include "framework/control_kinds.h"
#include "framework/edit_fields.h"
#include "framework/illustrations.h"
#include "framework/labels.h"
#include "framework/list_controls.h"
#include "framework/options_list.h"
#include "framework/picture_control.h"
#include "framework/push_buttons.h"
#include "framework/window_life_cycle.h"
#include "image_detail_pages.h"
#include "page_settings.h"

namespace kelv::ui {
namespace {

using pages::kBoth;

// The control rows hold a pointer to their flags, so each flag value needs a named object with
// static storage; a literal in the row would not do.
constexpr uint16_t kFlagsEnabledReadOnly = kFlagEnabledWhenReadOnly;
constexpr uint16_t kFlagsUntouched = kFlagUntouchedWhenReadOnly;

// A Windows dialog procedure has no spare argument for saying which page it serves. The window id
// is therefore a template argument: each instantiation is a separate function with its id built
// in, and the page records below can store its address.
template <uint32_t N>
INT_PTR CALLBACK NestedProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DispatchFrameworkMessage(window, message, wparam, lparam, static_cast<int32_t>(N), kFrameNestedPage);
}

// Bound settings.
constexpr uint32_t kColourMode[] = {270 | kBoth};
constexpr uint32_t k271[] = {271 | kBoth};
constexpr uint32_t k293[] = {293 | kBoth};
// ColourChoiceListHandler finds its entry here by setting id, not by position, so the three ids it
// can ask for (0x9039, 23 and 390) must all stay in the array.
constexpr uint32_t kColourChoice[] = {0x9039, 23 | kBoth, 390 | kBoth};
constexpr uint32_t k1289[] = {1289 | kBoth};
constexpr uint32_t kGroup[] = {0x900F | kBoth};
// ColourChoiceNameHandler selects from this array by fixed index, so the order matters: 293 at 0,
// 23 at 1, 390 at 2. It must stay in step with the specs in kChoiceNames.
constexpr uint32_t kChoiceName[] = {293 | kBoth, 23 | kBoth, 390 | kBoth};
constexpr uint32_t k291[] = {291 | kBoth};
constexpr uint32_t kAdjustButton[] = {0x902B | kBoth};
constexpr uint32_t kSampleButton[] = {0x902C | kBoth};
constexpr uint32_t kProfileButton[] = {0x902D | kBoth};
constexpr uint32_t k1346[] = {1346 | kBoth};
constexpr uint32_t k1314[] = {1314 | kBoth};
constexpr uint32_t k272[] = {272 | kBoth};
// Value groups A and C of the image adjustment: one array per group, shared by every
// control of the group (an up-down finds its field by it).
constexpr uint32_t kMonoGroupA[] = {275 | kBoth, 276 | kBoth, 277 | kBoth, 274 | kBoth};
constexpr uint32_t kMonoGroupC[] = {283 | kBoth, 284 | kBoth, 285 | kBoth, 282 | kBoth};

// Kind data.
constexpr ListSpec kColourModeList{kListChoices, 0, 0, kListStateIcons | kListEntryIcons, nullptr, nullptr, nullptr,
                                   ColorModeIcon};
constexpr ListSpec kCommonList{kListChoices, 0, 0, kListStateIcons, nullptr, nullptr, nullptr, nullptr};
constexpr ListSpec k291List{kListChoices, 0, 0, kListStateIcons | kListEntryIcons, nullptr, nullptr, nullptr,
                            Setting291Icon};
constexpr ListSpec kPlainList{kListChoices, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
// 1224 is the control id of the colour choice list in kColourControls; renumbering that list means
// changing this value too.
constexpr FileNameTextSpec kFollowChoiceList{1224};
constexpr StaticSpec kNoteText{kStaticResourceString, IDS_COLOUR_NOTE};
constexpr StaticSpec kOptionText{kStaticOptionText, 0};
constexpr ButtonActionData kRestoreDefaults{kActionRestoreDefaults, nullptr};

// The sub-sheet: one page record for its three pages.
constexpr SubDialogDescriptor kImagePages[] = {
    {IDD_IMAGE_ADJUST, 0, NestedProcedure<kImageAdjustWindow>, kImageAdjustWindow, kNoId, 0},
    {IDD_COLOUR_SAMPLE, 0, NestedProcedure<kColourSampleWindow>, kColourSampleWindow, kNoId, 0},
    {IDD_COLOUR_PROFILE, 0, NestedProcedure<kColourProfileWindow>, kColourProfileWindow, kNoId, 0},
};
// The three launches open the same sub-sheet and differ only in the page it starts on. The 3 is
// the length of kImagePages and must follow it when a page is added or removed.
constexpr SubSheetLaunch kAtAdjust{kImagePages, 3, IDD_IMAGE_ADJUST, 0, 0, IDS_IMAGE_SHEET_CAPTION, 0};
constexpr SubSheetLaunch kAtSample{kImagePages, 3, IDD_COLOUR_SAMPLE, 0, 0, IDS_IMAGE_SHEET_CAPTION, 0};
constexpr SubSheetLaunch kAtProfile{kImagePages, 3, IDD_COLOUR_PROFILE, 0, 0, IDS_IMAGE_SHEET_CAPTION, 0};
constexpr ButtonActionData kOpenAtAdjust{kActionSubSheet, &kAtAdjust};
constexpr ButtonActionData kOpenAtSample{kActionSubSheet, &kAtSample};
constexpr ButtonActionData kOpenAtProfile{kActionSubSheet, &kAtProfile};

// Text 1086 names the colour choice by one of three descriptions: its own binding, or
// the setting that list 1224 shows.
struct ChoiceNameAlternatives {
    const FileNameTextSpec* spec[3];
};
// Index 0 goes with setting 293, the text's own binding, and has no spec. Indexes 1 and 2 go with
// 23 and 390, and both follow the list.
constexpr ChoiceNameAlternatives kChoiceNames{{nullptr, &kFollowChoiceList, &kFollowChoiceList}};

// The second number of a row is the length of the binding array beside it, and 0 goes with a null
// array. The compiler does not compare the two, so a longer array needs a new count in every row
// that names it.
const ControlDescriptor kColourControls[] = {
    {1079, 1, kColourMode, kKindComboBox, nullptr, &kColourModeList, 1075, 9048, nullptr},
    {1080, 1, k271, kKindComboBox, nullptr, &kCommonList, 1077, 9049, nullptr},
    {1093, 1, k293, kKindComboBox, nullptr, &kCommonList, 1082, 9050, nullptr},
    {1224, 3, kColourChoice, kKindListBox, ColourChoiceListHandler, &kCommonList, 1084, 9051, nullptr},
    {1353, 1, k1289, kKindCheckBox, nullptr, nullptr, 1353, 9052, nullptr},
    {1094, 1, kGroup, kKindGroupBox, nullptr, nullptr, kNoId, kNoId, nullptr},
    {1086, 3, kChoiceName, kKindFileNameText, ColourChoiceNameHandler, &kChoiceNames, kNoId, kNoId, &kFlagsUntouched},
    {1225, 1, k291, kKindListBox, nullptr, &k291List, 1170, 9053, nullptr},
    {1087, 1, kAdjustButton, kKindPushButton, nullptr, &kOpenAtAdjust, kNoId, kNoId, &kFlagsUntouched},
    {1091, 1, kSampleButton, kKindPushButton, nullptr, &kOpenAtSample, kNoId, kNoId, &kFlagsUntouched},
    {1088, 1, kProfileButton, kKindPushButton, nullptr, &kOpenAtProfile, kNoId, kNoId, &kFlagsUntouched},
    {1285, 0, nullptr, 0, IllustrationHandler, nullptr, kNoId, kNoId, nullptr},
    {1092, 0, nullptr, kKindStaticText, ColourNoteHandler, &kNoteText, kNoId, kNoId, &kFlagsUntouched},
    {1090, 0, nullptr, kKindPushButton, ColourDefaultsHandler, &kRestoreDefaults, kNoId, kNoId, nullptr},
};
// Pairs of control id and help id, closed by a single 0. A label and its control carry the same
// help id, as 1075 and 1079 both do with 2000.
constexpr int32_t kColourHelp[] = {1285, 2090, 1075, 2000, 1079, 2000, 1353, 2005, 1077, 2010, 1080, 2010,
                                   1082, 2015, 1093, 2015, 1084, 2020, 1224, 2020, 1087, 2050, 1091, 2060,
                                   1088, 2070, 1170, 20000, 1225, 20000, 1090, 1540, 1575, 2030, 0};
// Control 1575 has a help entry but no row in kColourControls, so it is listed here. This list
// ends with kNoId, unlike the help list, which ends with 0.
constexpr int32_t kColourExtra[] = {1575, kNoId};

// The monochrome variant.
NumberFormat g_adjust_format{0, 0};
// One field description serves both edit fields, 1094 and 1103, so a change to it affects both.
// The check on leaving the page is needed besides the one on losing focus, because Enter can press
// OK while the focus is still in the field.
EditFieldSpec g_adjust_field{kEditNumeric | kEditSigned, 4, nullptr, &g_adjust_format,
                             kEditCheckOnKillActive | kEditCheckOnKillFocus, nullptr};
// The edit rows take the address of this pointer, not of the field itself, so their kind data has
// one more level of indirection than that of the other rows.
EditFieldSpec* g_adjust_holder = &g_adjust_field;
constexpr UpDownSpec kNoConversion{0};
constexpr TrackbarSpec kAdjustTrack{25, 25, 0};
// Both radio rows bind setting 1314 and share this group, which makes the two buttons alternatives
// of one value. The 2 in kPerTypeGroup is the length of this array.
constexpr int32_t kPerTypeRadios[] = {1311, 1317};
constexpr RadioSpec kPerTypeGroup{2, kPerTypeRadios};
constexpr PictureData kPictureA{nullptr, 5138, SamplePictureHandler, 0, 0, 0, 0};
constexpr PictureData kPictureC{nullptr, 5140, SamplePictureHandler, 0, 0, 0, 0};
constexpr uint16_t kFlagsEnabled = kFlagsEnabledReadOnly;

// Each value group is presented by five rows: an edit field, an up-down, a trackbar and two texts.
// All five name the same four-entry array and the same handler; a control added to a group needs
// both to follow the group.
const ControlDescriptor kMonoControls[] = {
    {1080, 1, k271, kKindComboBox, nullptr, &kCommonList, 1077, 9054, nullptr},
    {1081, 1, k1346, kKindComboBox, nullptr, &kCommonList, 1078, 9281, nullptr},
    {1311, 1, k1314, kKindRadioButton, nullptr, &kPerTypeGroup, kNoId, kNoId, nullptr},
    {1317, 1, k1314, kKindRadioButton, nullptr, &kPerTypeGroup, kNoId, kNoId, nullptr},
    {1098, 1, k272, kKindListBox, ImageTypeListHandler, &kPlainList, 3560, 9055, nullptr},
    {1094, 4, kMonoGroupA, kKindEditField, AdjustmentBindingHandler, &g_adjust_holder, 1173, 9056, nullptr},
    {1103, 4, kMonoGroupC, kKindEditField, AdjustmentBindingHandler, &g_adjust_holder, 1107, 9057, nullptr},
    {3563, 4, kMonoGroupA, kKindUpDown, AdjustmentBindingHandler, &kNoConversion, kNoId, kNoId, nullptr},
    {3562, 4, kMonoGroupC, kKindUpDown, AdjustmentBindingHandler, &kNoConversion, kNoId, kNoId, nullptr},
    {1097, 4, kMonoGroupA, kKindTrackbar, AdjustmentBindingHandler, &kAdjustTrack, kNoId, kNoId, nullptr},
    {1104, 4, kMonoGroupC, kKindTrackbar, AdjustmentBindingHandler, &kAdjustTrack, kNoId, kNoId, nullptr},
    {1147, 4, kMonoGroupA, kKindStaticText, AdjustmentBindingHandler, &kOptionText, kNoId, kNoId, nullptr},
    {1151, 4, kMonoGroupC, kKindStaticText, AdjustmentBindingHandler, &kOptionText, kNoId, kNoId, nullptr},
    {1146, 4, kMonoGroupA, kKindStaticText, AdjustmentBindingHandler, &kOptionText, kNoId, kNoId, nullptr},
    {1150, 4, kMonoGroupC, kKindStaticText, AdjustmentBindingHandler, &kOptionText, kNoId, kNoId, nullptr},
    {1100, 0, nullptr, kKindPicture, nullptr, &kPictureA, kNoId, kNoId, nullptr},
    {1110, 0, nullptr, kKindPicture, nullptr, &kPictureC, kNoId, kNoId, nullptr},
    {1282, 0, nullptr, 0, IllustrationHandler, nullptr, kNoId, kNoId, &kFlagsEnabled},
};
// The help ids follow the value groups: 2520 covers picture 1100 and the controls of group A, 2540
// covers picture 1110 and those of group C.
constexpr int32_t kMonoHelp[] = {1080, 2010, 1077, 2010, 1078, 20030, 1081, 20030, 3561, 20020, 1317, 2500,
                                 1311, 2510, 1098, 2510, 3560, 2510, 1282, 2550, 1100, 2520, 1173, 2520,
                                 1146, 2520, 1097, 2520, 1147, 2520, 1094, 2520, 3563, 2520, 1110, 2540,
                                 1107, 2540, 1150, 2540, 1104, 2540, 1151, 2540, 1103, 2540, 3562, 2540,
                                 1090, 1540, 0};
constexpr int32_t kMonoExtra[] = {3561, kNoId};

// -200 is PSN_SETACTIVE, which a property sheet sends whenever the page is about to become the
// active one, so work tied to it is repeated on each visit to the page.
bool IsSetActive(UINT message, LPARAM lparam) {
    return GetNotificationCode(message, lparam) == -200;
}

// The image type list's label greys with the list while one adjustment serves every type.
constexpr int32_t kImageTypeLabels[] = {3560, 1098, 0};

}  // namespace

// The row count comes from the array itself, so rows can be added without touching this line; the
// cast narrows it to the 16 bits passed on.
const ControlTable kImageTabTable{kColourControls, static_cast<uint16_t>(std::size(kColourControls)), 9999,
                                  kColourHelp, kColourExtra, 0, kImageTypeLabels};
const ControlTable kImageTabMonoTable{kMonoControls, static_cast<uint16_t>(std::size(kMonoControls)), 9999,
                                      kMonoHelp, kMonoExtra, 0};

INT_PTR CALLBACK ImageTabProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DispatchFrameworkMessage(window, message, wparam, lparam, static_cast<int32_t>(kImageTabWindow),
                                    kFrameMainPage);
}

// Points the list at the setting that matches the value of 293, then leaves the message to the
// default handler. With 293 at 3 the id sought is 23, the second entry of kColourChoice, so
// binding 1 is selected.
int32_t ColourChoiceListHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                const ControlDescriptor* descriptor, const void* kind_data) {
    int64_t choice = 0;
    if (record != nullptr && descriptor != nullptr && IsActivationOrRefresh(message, lparam) &&
        pages::ReadNumber(record, 293, &choice)) {
        // Values other than 2 and 3 all lead to 0x9039, so an unexpected value still gives the
        // list a setting to show.
        const uint16_t shown = choice == 2 ? 390 : choice == 3 ? 23 : 0x9039;
        int32_t index = 0;
        if (FindBoundSetting(descriptor, shown, &index)) (void)SelectBinding(record->window, descriptor, index);
    }
    // The default handler has to run after the selection, or it would still work with the previous
    // binding. It also runs when 293 could not be read; the earlier selection then stays.
    return DefaultListHandler(record, message, wparam, lparam, descriptor, kind_data);
}

// The kind data here is the set of alternatives, not a file name spec, so it must be unpacked
// before the default handler is called. On activation or refresh the binding and the spec are
// chosen together by one index.
int32_t ColourChoiceNameHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                const ControlDescriptor* descriptor, const void* kind_data) {
    const auto* alternatives = static_cast<const ChoiceNameAlternatives*>(kind_data);
    if (record == nullptr || descriptor == nullptr || alternatives == nullptr) return 0;
    if (!IsActivationOrRefresh(message, lparam))
        return DefaultFileNameTextHandler(record, message, wparam, lparam, descriptor, alternatives->spec[0]);
    int64_t choice = 0;
    if (GetControlBinding(record, descriptor, 0) == nullptr || !pages::ReadNumber(record, 293, &choice)) return 0;
    int32_t alternative = 0;
    // The index does not follow the numeric order of the choice: 3 gives 1 (setting 23) and 2
    // gives 2 (setting 390), because kChoiceName lists 23 first.
    if (choice == 1 || choice == 4) {
        alternative = 0;
    } else if (choice == 3) {
        alternative = 1;
    } else if (choice == 2) {
        alternative = 2;
    } else {
        // A value outside 1 to 4 leaves binding, text and display state as they were.
        return 0;
    }
    (void)SelectBinding(record->window, descriptor, alternative);
    // The display state is applied after this call so that it has the last word over anything the
    // default handler does to the control.
    const int32_t result = DefaultFileNameTextHandler(record, message, wparam, lparam, descriptor,
                                                      alternatives->spec[alternative]);
    (void)ApplyDisplayState(GetDlgItem(record->window, descriptor->control_id),
                            pages::IsEditable(record) ? kStateShow : kStateDisabled);
    return result;
}

// The default handler sees every message first; only activation and refresh go on to decide
// visibility. If one of the three settings cannot be read, the note stays as the default handler
// left it.
int32_t ColourNoteHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                          const ControlDescriptor* descriptor, const void* kind_data) {
    const int32_t result = DefaultStaticHandler(record, message, wparam, lparam, descriptor, kind_data);
    if (record == nullptr || descriptor == nullptr || !IsActivationOrRefresh(message, lparam)) return result;
    int64_t monitor = 0, mode = 0, black = 0;
    if (!pages::ReadNumber(record, 4104, &monitor) || !pages::ReadNumber(record, 270, &mode) ||
        !pages::ReadNumber(record, 271, &black))
        return result;
    // All three conditions must hold: with 270 at 3 and 271 at 513, a 4104 of 1 still hides the
    // note.
    const bool shown = monitor == 0 && mode == 3 && black == 513;
    // Hiding is decided before editability, so a read-only sheet can grey the note but not bring
    // up one that does not apply.
    const uint16_t state = !shown ? kStateHidden : pages::IsEditable(record) ? kStateShow : kStateDisabled;
    (void)ApplyDisplayState(GetDlgItem(record->window, descriptor->control_id), state);
    return result;
}

// The button is set up on page activation only, not on a refresh, so this handler takes in a new
// value of 334 at the next visit to the page. After that the default handler still receives the
// message.
int32_t ColourDefaultsHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                              const ControlDescriptor* descriptor, const void* kind_data) {
    if (record != nullptr && descriptor != nullptr && IsSetActive(message, lparam)) {
        int64_t job_type = 0;
        // Without a value for 334 the button keeps its state and the default handler is skipped
        // for this message.
        if (!pages::ReadNumber(record, 334, &job_type)) return 0;
        HWND button = GetDlgItem(record->window, descriptor->control_id);
        EnableWindow(button, job_type != 5 ? TRUE : FALSE);
        ShowWindow(button, SW_SHOW);
    }
    return DefaultButtonHandler(record, message, wparam, lparam, descriptor, kind_data);
}

}  // namespace kelv::ui
