// Document tab 3: the watermark list with its new, edit and delete buttons, the
// first-page switch, the stored-form group, the preview and the annotation dialog's
// button. The tab keeps the sheet's TrueType fonts and the font-name lists while it is
// active, and at its start brings the document's stamp and the user's store together.
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "../../resources/dialogs/watermark_ids.h"
#include "framework/binding.h"
#include "ui/watermark_preview.h"
#include "win/commctrl.h"
#include "framework/control_kinds.h"
#include "framework/edit_fields.h"
#include "framework/list_controls.h"
#include "framework/page_records.h"
#include "framework/ptr_list.h"
#include "framework/push_buttons.h"
#include "framework/ui_utilities.h"
#include "framework/window_life_cycle.h"
#include "settings/items/item_access.h"
#include "settings/model/option_lists.h"
#include "settings/services/module_services.h"
#include "ui/printtime/stored_print_file.h"
#include "watermark_pages.h"
#include "watermark_rules.h"

namespace kelv::ui {
namespace {

// Identifies this page in the calls that need a window number: the dispatch in WatermarkTabProc,
// the list reloads and the descriptor lookup. They must agree, so none of them spells the 17 out.
constexpr int32_t kWindow = 17;
// Flags carried in the same word as a setting id. The id stays in the low 16 bits, which
// HideWithoutStoredForms relies on when it masks with 0xFFFF.
constexpr uint32_t kE = kEvaluateAtActivation | kEvaluateAfterChange;
constexpr int kCaption = 265;
constexpr settings::CapabilityId kStoredFormCapability = 0x200;

constexpr uint32_t kStampChoice[] = {298 | kE};
constexpr uint32_t kNewButton[] = {36865 | kE};
constexpr uint32_t kEditButton[] = {36866 | kE};
constexpr uint32_t kDeleteButton[] = {36867 | kE};
constexpr uint32_t kFirstPage[] = {1286 | kE};
// Has no evaluation flags, unlike the other bindings, and its row in kTabControls names no
// control.
constexpr uint32_t kStampTextOnly[] = {299};
constexpr uint32_t kStoreForm[] = {336 | kE};
constexpr uint32_t kFolder[] = {1829 | kE};
constexpr uint32_t kFormName[] = {338 | kE};
constexpr uint32_t kOverlay[] = {339 | kE};
constexpr uint32_t kOverlayName[] = {340 | kE};
constexpr uint32_t kServiceButton[] = {36903 | kE};

constexpr ListSpec kChoices{kListChoices, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};

constexpr UINT kFolderSingle[] = {9235, 9220, 9221, 0};
constexpr UINT kFolderDouble[] = {9222, 0};
constexpr TextRules kFolderRules{kFolderSingle, kFolderDouble, nullptr, nullptr, 425};
constexpr UINT kNameSingle[] = {9235, 9220, 9221, 0};
constexpr UINT kNameDouble[] = {9233, 0};
constexpr UINT kNameForbidden[] = {9237, 0};
constexpr TextRules kFormNameRules{kNameSingle, kNameDouble, kNameForbidden, nullptr, 447};
constexpr UINT kOverlaySingle[] = {9235, 9220, 9221, 0};
constexpr UINT kOverlayDouble[] = {9233, 0};
constexpr TextRules kOverlayRules{kOverlaySingle, kOverlayDouble, nullptr, nullptr, 445};

EditFieldSpec g_folder_field{kEditText | kEditEmptyValidOrCut, 127, &kFolderRules, nullptr, kEditCheckOnKillActive | kEditCheckOnKillFocus,
                             nullptr};
// The control table stores the address of this pointer, not of the spec, so the kind data has to
// be dereferenced twice, as FormNameEditHandler does for the two name fields.
EditFieldSpec* g_folder_holder = &g_folder_field;
EditFieldSpec g_form_name_field{kEditText, 8, &kFormNameRules, nullptr, 0, nullptr};
EditFieldSpec* g_form_name_holder = &g_form_name_field;
EditFieldSpec g_overlay_field{kEditText, 8, &kOverlayRules, nullptr, 0, nullptr};
EditFieldSpec* g_overlay_holder = &g_overlay_field;

constexpr SubDialogDescriptor kNewStampDialog{IDD_WATERMARK_EDIT, 0, NewStampDialogProc, 18, IDS_STAMP_NEW_CAPTION, 0};
// The launch names the same setting as the button's binding in kNewButton. The edit launch repeats
// 36866 in the same way, so a change to one id must be made in both places.
constexpr SubDialogLaunch kNewStampLaunch{&kNewStampDialog, 1, 36865};
constexpr ButtonActionData kOpenNewStamp{kActionSubDialog, &kNewStampLaunch};
constexpr SubDialogDescriptor kEditStampDialog{IDD_WATERMARK_EDIT, 0, EditStampDialogProc, 19,
                                               IDS_STAMP_EDIT_CAPTION, 0};
constexpr SubDialogLaunch kEditStampLaunch{&kEditStampDialog, 1, 36866};
constexpr ButtonActionData kOpenEditStamp{kActionSubDialog, &kEditStampLaunch};
constexpr SubDialogDescriptor kAnnotationDialog{IDD_PAGE_ANNOTATION, 0, AnnotationDialogProc, 25, kNoId, 0};
constexpr SubDialogLaunch kAnnotationLaunch{&kAnnotationDialog, 0, 0};
constexpr ButtonActionData kOpenAnnotation{kActionSubDialog, &kAnnotationLaunch};
// The open-file dialog of the stored form: its folder into 1829, its name without the
// extension into 338.
constexpr FileDialogSpec kFormFile{IDS_FORM_FILTER, kNoId, 1, 8, 127, 0, kFileLengthMessage, 0, 0, kNoId, 0,
                                   IDS_FORM_OPEN_TITLE, static_cast<DWORD>(-1), 451, nullptr, 1829, 338, 0,
                                   kFileCheckDirectoryLength | kFileCheckNameLength | kFileCutExtension, nullptr,
                                   nullptr};
constexpr ButtonActionData kBrowseForm{kActionOpenFile, &kFormFile};

constexpr uint16_t kEnabledWhenReadOnly = kFlagEnabledWhenReadOnly;

// Declared ahead because kTabControls takes the handlers' addresses before their definitions.
int32_t StampListHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t StampDialogButtonHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t DeleteStampButtonHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t StoredFormControlHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t FormNameEditHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t SendStoredFormHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t AnnotationButtonHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t StampServiceButtonHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);

// The second value of a row is the length of its binding array and must match it, because
// HideWithoutStoredForms walks the array by that count. Rows of the stored-form group need a
// handler that ends in StoredFormControlHandler, either directly or through the name and send
// handlers; otherwise they stay visible when the capability is missing.
const ControlDescriptor kTabControls[] = {
    {IDC_STAMP_LIST, 1, kStampChoice, kKindListBox, StampListHandler, &kChoices, IDC_STAMP_LIST_LABEL, kNoId, nullptr},
    {IDC_STAMP_NEW, 1, kNewButton, kKindPushButton, StampDialogButtonHandler, &kOpenNewStamp, kNoId, kNoId, nullptr},
    {IDC_STAMP_EDIT, 1, kEditButton, kKindPushButton, StampDialogButtonHandler, &kOpenEditStamp, kNoId, kNoId,
     nullptr},
    {IDC_STAMP_DELETE, 1, kDeleteButton, kKindPushButton, DeleteStampButtonHandler, nullptr, kNoId, kNoId, nullptr},
    {IDC_STAMP_FIRST_PAGE, 1, kFirstPage, kKindCheckBox, nullptr, nullptr, IDC_STAMP_FIRST_PAGE, 9143, nullptr},
    {kNoId, 1, kStampTextOnly, 0, nullptr, nullptr, kNoId, kNoId, nullptr},
    {IDC_FORM_GROUP, 0, nullptr, 0, StoredFormControlHandler, nullptr, kNoId, kNoId, nullptr},
    {IDC_FORM_STORE, 1, kStoreForm, kKindCheckBox, StoredFormControlHandler, nullptr, IDC_FORM_STORE, 9144, nullptr},
    {IDC_FORM_FOLDER, 1, kFolder, kKindEditField, StoredFormControlHandler, &g_folder_holder, IDC_FORM_FOLDER_LABEL,
     9145, nullptr},
    {IDC_FORM_NAME, 1, kFormName, kKindEditField, FormNameEditHandler, &g_form_name_holder, IDC_FORM_NAME_LABEL, 9146,
     nullptr},
    {IDC_FORM_OVERLAY, 1, kOverlay, kKindCheckBox, StoredFormControlHandler, nullptr, IDC_FORM_OVERLAY, 9147, nullptr},
    {IDC_FORM_OVERLAY_NAME, 1, kOverlayName, kKindEditField, FormNameEditHandler, &g_overlay_holder,
     IDC_FORM_OVERLAY_LABEL, 9148, nullptr},
    {IDC_FORM_BROWSE, 0, nullptr, kKindPushButton, StoredFormControlHandler, &kBrowseForm, kNoId, kNoId, nullptr},
    {IDC_FORM_SEND, 0, nullptr, kKindPushButton, SendStoredFormHandler, nullptr, kNoId, kNoId, nullptr},
    {IDC_FORM_NOTE, 0, nullptr, 0, StoredFormControlHandler, nullptr, kNoId, kNoId, nullptr},
    {IDC_STAMP_PREVIEW, 0, nullptr, 0, WatermarkPreviewHandler, nullptr, kNoId, kNoId, &kEnabledWhenReadOnly},
    {IDC_ANNOTATION_BUTTON, 0, nullptr, kKindPushButton, AnnotationButtonHandler, &kOpenAnnotation, kNoId, kNoId,
     &kEnabledWhenReadOnly},
    {IDC_STAMP_SERVICE, 1, kServiceButton, kKindPushButton, StampServiceButtonHandler, nullptr, kNoId, kNoId, nullptr},
};
constexpr int32_t kTabExtraIds[] = {IDC_STAMP_LIST_LABEL, IDC_FORM_GROUP, kNoId};

// The stamp settings every control bound to a stamp shows again.
constexpr WORD kStampSettings[] = {297, 299, 301, 1855, 1287, 302, 303, 1288, 300, 304, 300, 305, 306,
                                   307, 308, 309, 310, 311, 312, 313, 314, 315, 316, 317, 318, 319};
// Counts entries, not settings: 300 stands in the list twice, so the 26 entries name 25 settings.
// Adding a setting means changing this number too.
static_assert(sizeof kStampSettings / sizeof kStampSettings[0] == 26);

// Returns a borrowed pointer: no reference is added, so the list may be used only while a cache
// entry holds it. A setting without an entry gives null.
settings::OptionList* FindCachedOptionListOf(HWND window, uint16_t setting) {
    auto* entry = static_cast<OptionCacheEntry*>(PtrListFind(GetOptionListCache(window), setting, kAnySubkey));
    return entry != nullptr ? entry->list : nullptr;
}

SheetState* SheetOf(const MessageRecord* record) {
    return record != nullptr ? GetSheetState(record->window) : nullptr;
}

// The default noted in the record wins; the lookup by the row's kind is only the fallback. Both
// can come up empty, which RunDefault turns into a result of 0.
ControlHandler KindDefault(const MessageRecord* record, const ControlDescriptor* descriptor) {
    ControlHandler handler = GetKindDefaultHandler(record);
    return handler != nullptr ? handler : LookupKindHandler(descriptor->kind);
}

int32_t RunDefault(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                   const ControlDescriptor* descriptor, const void* kind_data) {
    ControlHandler handler = KindDefault(record, descriptor);
    return handler != nullptr ? handler(record, message, wparam, lparam, descriptor, kind_data) : 0;
}

// The stamp name of the settings, read within its field.
std::u16string CurrentStampName(MessageRecord* record) {
    WORD type = 0;
    LONG size = 0;
    const WCHAR* name = nullptr;
    if (settings::GetItemValue(297, record->devmode, record->printer_data, &type, &size, &name) !=
            settings::kItemDone ||
        name == nullptr)
        return {};
    // The size counts bytes, so it is halved to UTF-16 units and capped at the name field's
    // length. A size of 20 gives 10 units; zero or a negative size gives 0. Callers read an empty
    // result as "no stamp chosen", which also covers a failed read.
    const size_t units = size > 0 ? static_cast<size_t>(size) / sizeof(WCHAR) : 0;
    return TextWithinField(name, units < settings::kStampNameUnits ? units : settings::kStampNameUnits);
}

// The refresh flag has to go with the ids: StampListHandler, for one, looks at the flag to learn
// whether anything changed.
void AddChanged(MessageRecord* record, std::initializer_list<WORD> ids) {
    (void)AppendChangedSettings(record, ids.begin(), static_cast<int32_t>(ids.size()));
    (void)SetRefreshFlag(record, 1);
}

int Warn(HWND owner, UINT type, int text_id, const WCHAR* argument) {
    WCHAR* text = nullptr;
    // Stays -1 when the text cannot be formatted. Callers compare with IDOK, so a question that
    // was never shown counts as a refusal: nothing is deleted and no stored stamp is replaced.
    int answer = -1;
    if (argument != nullptr ? FormatResourceString(owner, &text, 512, static_cast<UINT>(text_id), argument)
                            : FormatResourceString(owner, &text, 512, static_cast<UINT>(text_id))) {
        answer = ShowMessageBox(owner, kCaption, nullptr, type, kNoId, text);
        // The formatted text belongs to this function once the call has succeeded, so it is freed
        // after the box closes.
        GlobalFree(text);
    }
    return answer;
}

// ---- the handlers of the tab's controls ----

int32_t StampListHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                         const ControlDescriptor* descriptor, const void* kind_data) {
    HWND window = record->window;
    // A double click acts as a click on the edit button, and only when that button is enabled. The
    // click is posted rather than sent, so the list box finishes its own notification before the
    // dialog opens.
    if (message == WM_COMMAND && HIWORD(wparam) == LBN_DBLCLK) {
        HWND edit = GetDlgItem(window, IDC_STAMP_EDIT);
        if (edit != nullptr && IsWindowEnabled(edit))
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_STAMP_EDIT, BN_CLICKED), reinterpret_cast<LPARAM>(edit));
        return 0;
    }
    // The default comes first because the code below depends on its outcome: the refresh flag it
    // may leave in the record and the stamp name then found in the settings.
    const int32_t result = RunDefault(record, message, wparam, lparam, descriptor, kind_data);
    int32_t refresh = 0;
    if ((message == WM_COMMAND || message == WM_DELETEITEM) && GetRefreshFlag(record, &refresh) && refresh == 1) {
        // A chosen name loads that stamp in mode 1. An empty one asks for the null name in mode 0,
        // which leaves the document without a stamp name and text.
        const std::u16string name = CurrentStampName(record);
        SheetState* sheet = SheetOf(record);
        (void)LoadStampIntoSettings(name.empty() ? nullptr : name.c_str(), sheet, name.empty() ? 0 : 1,
                                    record->devmode, record->printer_data);
        (void)RequestStampRefresh(record);
    }
    return result;
}

int32_t StampDialogButtonHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                 const ControlDescriptor* descriptor, const void* kind_data) {
    if (message != WM_COMMAND) return RunDefault(record, message, wparam, lparam, descriptor, kind_data);
    // The skip flag must be set before the default opens the dialog. FormNameEditHandler reads it
    // at kill-active and then passes over its own check, so a half-filled form name does not stand
    // in the way of the stamp dialog.
    SheetState* sheet = SheetOf(record);
    (void)SetSkipEditCheck(sheet, 1);
    const int32_t result = RunDefault(record, message, wparam, lparam, descriptor, kind_data);
    // The first watermark pointer is done with once the dialog has returned. Clearing it after the
    // free keeps a later click from freeing the same block again.
    if (sheet != nullptr && sheet->watermark_pointers[0] != nullptr) {
        GlobalFree(sheet->watermark_pointers[0]);
        sheet->watermark_pointers[0] = nullptr;
    }
    (void)ReloadOptionList(record->window, kWindow, 298);
    (void)RequestStampRefresh(record);
    record->refresh_source = descriptor;
    // Setting 298, to which the list box is bound, is not in kStampSettings, so
    // RequestStampRefresh alone would not name the list as changed.
    AddChanged(record, {297, 298});
    return result;
}

int32_t DeleteStampButtonHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                 const ControlDescriptor* descriptor, const void* kind_data) {
    if (message != WM_COMMAND) return RunDefault(record, message, wparam, lparam, descriptor, kind_data);
    SheetState* sheet = SheetOf(record);
    // The name is copied before anything changes, since the settings it comes from are overwritten
    // after the deletion. Without a sheet, a name or a stored stamp of that name, the click ends
    // here without a question.
    const std::u16string name = CurrentStampName(record);
    if (sheet == nullptr || name.empty() ||
        settings::FindStoredStamp(sheet->printer, name.c_str(), sheet->context) != settings::kStampOk)
        return 0;
    if (Warn(record->window, MB_OKCANCEL | MB_ICONWARNING, IDS_STAMP_DELETE, name.c_str()) != IDOK) return 0;
    // Only a successful deletion goes on to blank the document's stamp. If the document kept the
    // deleted name, ReconcileDocumentStamp would later find it not stored and could put it back
    // into the store.
    if (DeleteStampUnderLock(sheet->printer_name, sheet->printer, name.c_str(), sheet->context) != settings::kStampOk)
        return 0;
    (void)LoadStampIntoSettings(nullptr, sheet, 0, record->devmode, record->printer_data);
    (void)ReloadOptionList(record->window, kWindow, 298);
    (void)RequestStampRefresh(record);
    AddChanged(record, {297, 298});
    SetFocus(GetDlgItem(record->window, IDC_STAMP_LIST));
    return 0;
}

// Without the stored-form feature every control of the group is hidden.
void HideWithoutStoredForms(MessageRecord* record, UINT message, LPARAM lparam, const ControlDescriptor* descriptor) {
    // Other messages leave at once, so the capability is looked up only when the controls are
    // being shown anew.
    if (!IsActivationOrRefresh(message, lparam)) return;
    SheetState* sheet = SheetOf(record);
    if (TestSheetCapability(sheet, kStoredFormCapability)) return;
    ShowWindow(GetDlgItem(record->window, descriptor->control_id), SW_HIDE);
    // The mask strips the evaluation flags from each binding: 1829 | kE becomes 1829 again. Rows
    // without bindings, such as the group box and the browse button, skip the loop and only have
    // their window hidden.
    for (int32_t b = 0; b < descriptor->bound_count; ++b)
        (void)SetSettingDisplayState(record->window, static_cast<uint16_t>(descriptor->bound_ids[b] & 0xFFFF),
                                     kStateHidden);
}

int32_t StoredFormControlHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                 const ControlDescriptor* descriptor, const void* kind_data) {
    // The default runs before the hiding, so hiding has the last word over whatever the default
    // does to the control on activation or refresh.
    const int32_t result = RunDefault(record, message, wparam, lparam, descriptor, kind_data);
    HideWithoutStoredForms(record, message, lparam, descriptor);
    // A label written by the framework goes with its control.
    if (IsActivationOrRefresh(message, lparam) && descriptor->label_id != kNoId &&
        descriptor->label_id != descriptor->control_id && !TestSheetCapability(SheetOf(record), kStoredFormCapability))
        ShowWindow(GetDlgItem(record->window, descriptor->label_id), SW_HIDE);
    return result;
}

int32_t FormNameEditHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                            const ControlDescriptor* descriptor, const void* kind_data) {
    // Only kill-active is treated specially here. Everything else takes the common path of the
    // group, including the hiding when the capability is missing.
    const bool kill = GetNotificationCode(message, lparam) == kPsnKillActive;
    if (!kill) return StoredFormControlHandler(record, message, wparam, lparam, descriptor, kind_data);
    SheetState* sheet = SheetOf(record);
    int32_t skip = 0;
    (void)GetSkipEditCheck(sheet, &skip);
    // Each name is checked only while its own switch is on: 336 for the form name, 339 for the
    // overlay name. With 339 at 0, for example, an empty overlay name goes to the default handler
    // and not to CheckEditOnLeave.
    const uint16_t check_setting = descriptor->control_id == IDC_FORM_NAME ? 336 : 339;
    uint64_t on = 0;
    int32_t result = 0;
    // Only the low byte of the switch is compared. A set skip flag or a failed read of the switch
    // also leads to the default.
    if (!skip && ReadSettingForMessage(record, check_setting, &on) && (on & 0xFF) == 1) {
        auto* const* holder = static_cast<EditFieldSpec* const*>(kind_data);
        result = CheckEditOnLeave(record, message, wparam, lparam, descriptor, holder != nullptr ? *holder : nullptr, 1);
    } else {
        result = RunDefault(record, message, wparam, lparam, descriptor, kind_data);
    }
    (void)ClearPendingEditText(record, descriptor);
    // The skip flag has to last through both name fields, so it is cleared at the second one. This
    // counts on the form name being served first, as it stands first in kTabControls; clearing it
    // there would bring back the check of the overlay name.
    if (descriptor->control_id == IDC_FORM_OVERLAY_NAME) (void)SetSkipEditCheck(sheet, 0);
    return result;
}

std::u16string ReadTextSetting(MessageRecord* record, uint16_t setting, size_t units) {
    WORD type = 0;
    LONG size = 0;
    const WCHAR* text = nullptr;
    // Unlike CurrentStampName, this also insists on the string type. A failed read, another type
    // and an empty text all give the same empty result.
    if (settings::GetItemValue(setting, record->devmode, record->printer_data, &type, &size, &text) !=
            settings::kItemDone ||
        type != settings::kTypeString || text == nullptr)
        return {};
    // The smaller of the setting's own length and the caller's limit bounds the read, so text that
    // fills its field without a terminator is not read past its end.
    const size_t field = size > 0 ? static_cast<size_t>(size) / sizeof(WCHAR) : 0;
    return TextWithinField(text, field < units ? field : units);
}

int32_t SendStoredFormHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                              const ControlDescriptor* descriptor, const void* kind_data) {
    // Every message passes through the group's handler first, which hides the button where stored
    // forms are missing. Only a command goes on to send the file.
    const int32_t result = StoredFormControlHandler(record, message, wparam, lparam, descriptor, kind_data);
    if (message != WM_COMMAND) return result;
    // No return stands between here and the restoring call at the end, so every outcome, including
    // the warnings, gives the old cursor back.
    HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    HWND window = record->window;
    // Nine units are the 8 given in the name's edit field plus a terminator; the folder below is
    // read with 128 for its 127 in the same way.
    const std::u16string name = ReadTextSetting(record, 338, 9);
    SheetState* sheet = SheetOf(record);
    if (name.empty()) {
        const WCHAR* title = nullptr;
        int32_t low = 0, high = 0;
        (void)GetSettingTitle(record, 338, &title);
        // The field's descriptor is needed for the range, so the warning can state the limits of
        // the name along with its title.
        const ControlDescriptor* field = FindControlDescriptor(window, kWindow, IDC_FORM_NAME);
        (void)GetControlValueRange(record, field, &low, &high);
        WCHAR* text = nullptr;
        if (FormatResourceString(window, &text, 512, IDS_FORM_NAME_EMPTY, title != nullptr ? title : u"", low, high)) {
            (void)ShowMessageBox(window, kCaption, nullptr, MB_OK | MB_ICONWARNING, kNoId, text);
            GlobalFree(text);
        }
        SetFocus(GetDlgItem(window, IDC_FORM_NAME));
    } else {
        // The browse dialog cuts the extension off the name, so it is added again here from string
        // 451, the same id kFormFile uses.
        const std::u16string folder = ReadTextSetting(record, 1829, 128);
        WCHAR extension[8] = {};
        std::u16string path;
        // Only an absolute drive path without parent parts, and a plain name, are sent.
        const bool usable = LoadStringW(settings::GetResourceModule(), 451, extension, 8) > 0 &&
                            BuildStoredFormPath(folder.c_str(), name.c_str(), extension, &path);
        // An unusable path or a missing sheet takes the value -2 without calling the sender, so it
        // ends in the same warning as a -2 from the sender itself. Other results pass without a
        // message here.
        const int sent = usable && sheet != nullptr
                             ? printtime::SendStoredPrintFile(record->context, record->devmode, record->printer_data,
                                                              path.c_str(), sheet->printer_name, sheet->port_name, TRUE)
                             : -2;
        if (sent == -2) {
            (void)Warn(window, MB_OK | MB_ICONWARNING, IDS_FORM_FILE_MISSING, nullptr);
            SetFocus(GetDlgItem(window, IDC_FORM_NAME));
        }
    }
    SetCursor(old);
    return result;
}

int32_t AnnotationButtonHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                const ControlDescriptor* descriptor, const void* kind_data) {
    // Set before the default opens the dialog, for the same reason as in StampDialogButtonHandler:
    // the name checks at kill-active are passed over.
    if (message == WM_COMMAND) (void)SetSkipEditCheck(SheetOf(record), 1);
    return RunDefault(record, message, wparam, lparam, descriptor, kind_data);
}

int32_t StampServiceButtonHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                  const ControlDescriptor* descriptor, const void* kind_data) {
    // The outside stamp service is not part of this system: asking it changes nothing.
    return RunDefault(record, message, wparam, lparam, descriptor, kind_data);
}

// ---- the page's slots ----

int32_t RunSlotDefault(int32_t slot, HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t number,
                       HandlerArgs* args) {
    // The tab's own slot functions replace the frame's handlers, so this is how the frame's work
    // still gets done. The slot number must be the one under which WatermarkTabProc installs the
    // calling function. An empty slot gives 1.
    const SlotHandler* table = GetSlotHandlerTable(kFrameMainPage);
    SlotHandler handler = table != nullptr ? table[slot] : nullptr;
    return handler != nullptr ? handler(window, message, wparam, lparam, number, args) : 1;
}

int32_t TabInit(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t number, HandlerArgs* args) {
    // The frame's start runs first, because the reconciling reads the sheet state and the page's
    // devmodes through the window and gives up without them. Its result is dropped, so a failure
    // there does not stop the page.
    const int32_t result = RunSlotDefault(1, window, message, wparam, lparam, number, args);
    (void)ReconcileDocumentStamp(window);
    return result;
}

int32_t TabSetActive(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t number, HandlerArgs* args) {
    (void)LoadStampFonts(window, GetSheetState(window));
    // The fonts and name lists are loaded before the frame's activation, so they are already in
    // the sheet and its cache when the controls are brought up.
    return RunSlotDefault(2, window, message, wparam, lparam, number, args);
}

bool Refused(HWND window) {
    // For kill-active, a nonzero message result tells the property sheet that the page must stay
    // active.
    return GetWindowLongPtrW(window, DWLP_MSGRESULT) != 0;
}

int32_t TabKillActive(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t number, HandlerArgs* args) {
    const int32_t result = RunSlotDefault(3, window, message, wparam, lparam, number, args);
    // A refused kill-active leaves the tab on screen, so it keeps its fonts and list references.
    // Testing this only makes sense after the frame's handler has set the message result.
    if (!Refused(window)) ReleaseStampFonts(window, GetSheetState(window));
    return result;
}

int32_t TabReset(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t number, HandlerArgs* args) {
    const int32_t result = RunSlotDefault(4, window, message, wparam, lparam, number, args);
    // A reset cannot be refused, so the release has no condition, unlike in TabKillActive and
    // TabApply.
    ReleaseStampFonts(window, GetSheetState(window));
    return result;
}

int32_t TabApply(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t number, HandlerArgs* args) {
    const int32_t result = RunSlotDefault(5, window, message, wparam, lparam, number, args);
    // Both of these results reject the apply and keep the sheet open, so the fonts are still
    // needed.
    if (GetWindowLongPtrW(window, DWLP_MSGRESULT) != PSNRET_INVALID &&
        GetWindowLongPtrW(window, DWLP_MSGRESULT) != PSNRET_INVALID_NOCHANGEPAGE)
        ReleaseStampFonts(window, GetSheetState(window));
    return result;
}

// The names the font combos offer: the TrueType faces, then the device fonts not yet
// listed; none starting with "@".
struct FontNames {
    std::vector<std::u16string> names;
    // Points into the strings of names. Fill it only when names is complete: a growing vector
    // moves its strings, and short ones carry their text inside the object, so earlier pointers
    // would dangle.
    std::vector<const WCHAR*> pointers;
};


// The lists of the font settings the model cannot describe (fields of a LOGFONTW): the
// sizes offered, the weights and the angle's range. Each enters the sheet's cache like a
// model list and leaves it with the last window that uses it.
struct BuiltList {
    // The setting is also the key in the cache. An entry pairs the stored value with the text
    // shown for it.
    uint16_t setting;
    WORD kind;
    settings::ItemValueType type;
    int title_id;
    std::vector<std::pair<LONG, const WCHAR*>> entries;
};

const std::vector<BuiltList>& BuiltLists() {
    // Built once and kept for the life of the process. LoadStampFonts and ReleaseStampFonts both
    // walk this table, so a list added here is held and released without further changes. The
    // angle's values are tenths of a degree, as LOGFONTW counts them: 900 is shown as 90, and 10
    // is one degree.
    static const std::vector<BuiltList> lists = {
        {306, settings::kListChoice, settings::kTypeLogFontField, IDS_LIST_STAMP_SIZE,
         {{8, u"8"}, {10, u"10"}, {12, u"12"}, {16, u"16"}, {24, u"24"}, {36, u"36"}, {48, u"48"}, {72, u"72"},
          {96, u"96"}, {120, u"120"}, {144, u"144"}}},
        {307, settings::kListChoice, settings::kTypeLogFontField, IDS_LIST_BOLD, {{700, u"Bold"}, {400, u"Normal"}}},
        {311, settings::kListRange, settings::kTypeLogFontField, IDS_LIST_ANGLE,
         {{-900, u"-90"}, {900, u"90"}, {10, u"1"}}},
        {359, settings::kListChoice, settings::kTypeLogFontField, IDS_LIST_ANNOTATION_SIZE,
         {{6, u"6"}, {8, u"8"}, {9, u"9"}, {10, u"10"}, {12, u"12"}, {14, u"14"}, {18, u"18"}, {24, u"24"}}},
        {360, settings::kListChoice, settings::kTypeLogFontField, IDS_LIST_BOLD, {{700, u"Bold"}, {400, u"Normal"}}},
    };
    return lists;
}

WCHAR* CopyText(const std::u16string& text) {
    // GPTR fills the block with zeros, so the extra unit already ends the text and only the
    // characters are copied. The caller owns the block; null means no memory.
    auto* block = static_cast<WCHAR*>(GlobalAlloc(GPTR, (text.size() + 1) * sizeof(WCHAR)));
    if (block != nullptr) std::memcpy(block, text.data(), text.size() * sizeof(WCHAR));
    return block;
}

std::u16string ResourceText(int id) {
    WCHAR text[128] = {};
    // The text is cut at 127 characters by the buffer. A missing string gives an empty result,
    // from which CopyText still makes a valid empty title.
    const int n = LoadStringW(settings::GetResourceModule(), static_cast<UINT>(id), text, 128);
    return n > 0 ? std::u16string(text, static_cast<size_t>(n)) : std::u16string();
}

settings::OptionList* MakeList(const BuiltList& built) {
    settings::OptionList* list = settings::AllocOptionList(built.setting, static_cast<int32_t>(built.entries.size()));
    if (list == nullptr) return nullptr;
    list->kind = built.kind;
    list->value_type = built.type;
    list->title = CopyText(ResourceText(built.title_id));
    for (size_t i = 0; i < built.entries.size(); ++i) {
        // The step through uint32_t keeps a negative value from being sign-extended on 64-bit
        // systems: -900 is stored as 0xFFFFFC7C with the upper half zero, and turning the low 32
        // bits back into a LONG gives -900 again.
        list->entries[i].value = static_cast<ULONG_PTR>(static_cast<uint32_t>(built.entries[i].first));
        // Texts are copied so that the list owns them and does not point into the static table.
        list->entries[i].text = CopyText(built.entries[i].second);
    }
    return list;
}

// One reference more of a list in the sheet's cache, made when it is not there.
bool HoldList(HWND window, settings::OptionList* made) {
    PtrList* cache = GetOptionListCache(window);
    // The function takes over the list it is given on every path: it is freed here, freed when the
    // cache already has one, freed when the entry cannot be added, or handed to the cache. Callers
    // must not touch it afterwards. A null list, as MakeList gives without memory, counts as a
    // failure.
    if (cache == nullptr || made == nullptr) {
        if (made != nullptr) (void)settings::FreeOptionList(made);
        return false;
    }
    if (auto* entry = static_cast<OptionCacheEntry*>(PtrListFind(cache, made->item, kAnySubkey))) {
        // The cached list stays and the new one is dropped, so pointers other windows hold remain
        // valid. Two holders make a count of 2, and each must release once.
        ++entry->references;
        (void)settings::FreeOptionList(made);
        return true;
    }
    // A new entry starts with one reference, the caller's own.
    auto* entry = new (std::nothrow) OptionCacheEntry{static_cast<uint16_t>(made->item), made, 1};
    // The push is tried only when the entry exists; deleting a null entry does nothing, so both
    // failures share this cleanup.
    if (entry == nullptr || !PtrListPush(cache, made->item, kAnySubkey, entry)) {
        delete entry;
        (void)settings::FreeOptionList(made);
        return false;
    }
    return true;
}

}  // namespace

const ControlTable kWatermarkTabTable{kTabControls, static_cast<uint16_t>(std::size(kTabControls)), 9999, nullptr,
                                      kTabExtraIds, 0};

INT_PTR CALLBACK WatermarkTabProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Comes before everything else: once the page's record has been given up, no handler may run
    // for this window.
    if (ForgetPageRecordAtEnd(window, message)) return 0;
    SlotHandler handler = nullptr;
    int32_t slot = -1;
    // The lookup yields the frame's handler and its slot, and a message without a slot is left to
    // the dialog manager by returning 0. The overrides that follow pair each tab function with a
    // slot number from 1 to 5, the same number that function passes to RunSlotDefault.
    if (!LookupMessageSlot(message, wparam, lparam, kFrameMainPage, &handler, &slot)) return 0;
    (void)OverrideMessageHandler(TabInit, 1, &handler, slot);
    (void)OverrideMessageHandler(TabSetActive, 2, &handler, slot);
    (void)OverrideMessageHandler(TabKillActive, 3, &handler, slot);
    (void)OverrideMessageHandler(TabReset, 4, &handler, slot);
    (void)OverrideMessageHandler(TabApply, 5, &handler, slot);
    return DialogResult(InvokeMessageHandler(window, message, wparam, lparam, kWindow, kFrameMainPage, handler, slot));
}

int32_t LoadStampIntoSettings(const WCHAR* name, SheetState* sheet, int32_t mode, settings::DriverDevmode* devmode,
                              settings::PrinterData* printer_data) {
    if (sheet == nullptr) return -3;
    settings::StampRecord stamp{};
    // Mode 0 takes the record without name and text, mode 1 takes it as found, and mode 2 only
    // changes the flag given to the store lookup. The result is 0 when written, -1 when the
    // settings could not be written and -3 without a sheet or a record.
    int rc = settings::GetStampByName(sheet->printer, name, &stamp, mode == 2, sheet->context);
    // A name that is not found falls back once to the record for the null name, so the caller may
    // end up with a different stamp than it asked for and still get 0.
    if (rc != settings::kStampOk && name != nullptr)
        rc = settings::GetStampByName(sheet->printer, nullptr, &stamp, mode == 2, sheet->context);
    if (rc != settings::kStampOk) return -3;
    // Only name and text are blanked; the other fields keep the record's values. An empty name is
    // what ReconcileDocumentStamp takes as "no stamp".
    if (mode == 0) {
        stamp.name[0] = 0;
        stamp.text[0] = 0;
    }
    return WriteStampSettings(devmode, printer_data, stamp) ? 0 : -1;
}

BOOL RequestStampRefresh(MessageRecord* record) {
    if (record == nullptr) return FALSE;
    // The flag is raised only after the ids have been added, so a failure here does not ask for a
    // refresh on behalf of a stamp that was not noted.
    if (!AppendChangedSettings(record, kStampSettings, static_cast<int32_t>(std::size(kStampSettings)))) return FALSE;
    return SetRefreshFlag(record, 1);
}

int32_t ReconcileDocumentStamp(HWND window) {
    SheetState* sheet = GetSheetState(window);
    settings::DriverDevmode* devmode = nullptr;
    settings::PrinterData* printer_data = nullptr;
    if (sheet == nullptr || !GetPageDevmodes(window, &devmode, &printer_data)) return 0;
    settings::StampRecord stamp{};
    if (!ReadStampSettings(devmode, printer_data, &stamp)) return 0;
    // Without a name there is nothing to compare with the store, and that counts as agreement.
    // Throughout, 1 means document and store agree or were brought together, and 0 means they were
    // not.
    if (stamp.name[0] == 0) return 1;
    const int state = settings::IsStampUnchanged(sheet->printer, &stamp, sheet->context);
    if (state == settings::kStampOk) return 1;
    if (state == settings::kStampNotStored) {
        // The name check decides both the message and the action. If the name can be used, the
        // document's stamp is added to the store; if not, the document loses its stamp name and
        // text and the store stays as it is.
        const int free = settings::CheckNewStampName(sheet->printer, stamp.name, sheet->context);
        (void)Warn(window, MB_OK | MB_ICONWARNING,
                   free == settings::kStampOk ? IDS_STAMP_REGISTERED : IDS_STAMP_NOT_REGISTERED, nullptr);
        if (free == settings::kStampOk) {
            if (StoreStampUnderLock(sheet->printer_name, sheet->printer, &stamp, sheet->context) != settings::kStampOk)
                return 0;
            // The document names the stamp as stored: fields that ran to their end without a
            // terminator are written back as they were read, within them and ended.
            if (!WriteStampSettings(devmode, printer_data, stamp)) return 0;
            (void)ReloadOptionList(window, kWindow, 298);
            return 1;
        }
        return LoadStampIntoSettings(nullptr, sheet, 0, devmode, printer_data) == 0 ? 1 : 0;
    }
    if (state == settings::kStampDiffers) {
        // OK writes the document's version over the stored one. Cancel, or a box that could not be
        // shown, goes the other way and loads the stored version into the document.
        if (Warn(window, MB_OKCANCEL | MB_ICONWARNING, IDS_STAMP_STORED_DIFFERS, nullptr) == IDOK)
            return StoreStampUnderLock(sheet->printer_name, sheet->printer, &stamp, sheet->context) ==
                           settings::kStampOk
                       ? 1
                       : 0;
        return LoadStampIntoSettings(stamp.name, sheet, 1, devmode, printer_data) == 0 ? 1 : 0;
    }
    return 0;
}

BOOL LoadStampFonts(HWND window, SheetState* sheet) {
    if (sheet == nullptr || sheet->context == nullptr) return FALSE;
    FontList* fonts = BuildFontList(sheet->context);
    if (fonts == nullptr) return FALSE;
    // Two results are gathered: full LOGFONTW records for the TrueType fonts alone, and one list
    // of names that covers the device fonts too.
    std::vector<LOGFONTW> truetype;
    FontNames names;
    for (TrueTypeFontNode* node = fonts->truetype; node != nullptr; node = node->next) {
        if (node->face_name == nullptr || node->face_name[0] == u'@' || node->logfont == nullptr) continue;
        // Copied by value, because the nodes go away with FreeFontList below.
        truetype.push_back(*node->logfont);
        names.names.emplace_back(node->face_name);
    }
    for (uint16_t i = 0; i < fonts->device_count; ++i) {
        const std::u16string name = TextWithinField(fonts->device_names[i], kDeviceFontNameChars);
        if (name.empty() || name[0] == u'@') continue;
        bool listed = false;
        // The comparison is exact and runs over everything gathered so far, so repeated device
        // names drop out too. TrueType Arial and Symbol with device fonts Symbol and Courier give
        // Arial, Symbol, Courier.
        for (const std::u16string& n : names.names) listed = listed || n == name;
        if (!listed) names.names.push_back(name);
    }
    // Everything needed has been copied by now, so the font list can go before the returns that
    // follow.
    FreeFontList(fonts);
    BOOL ok = TRUE;
    // One record more than needed keeps the size above zero when there are no TrueType fonts; GPTR
    // leaves that extra record zeroed.
    auto* array = static_cast<LOGFONTW*>(GlobalAlloc(GPTR, (truetype.size() + 1) * sizeof(LOGFONTW)));
    if (array == nullptr) return FALSE;
    if (!truetype.empty()) std::memcpy(array, truetype.data(), truetype.size() * sizeof(LOGFONTW));
    // On success the sheet takes over the array, and FreeSheetTrueTypeFonts gives it back. Only on
    // failure is it still ours to free.
    if (!SetSheetTrueTypeFonts(sheet, array, static_cast<uint32_t>(truetype.size()))) {
        GlobalFree(array);
        return FALSE;
    }
    // Taken only now that names no longer grows, and it must stay unchanged until the lists below
    // have been acquired.
    for (const std::u16string& n : names.names) names.pointers.push_back(n.c_str());
    // Keeps the font choice from being empty. The literal outlives the call, so it needs no place
    // in names.
    if (names.pointers.empty()) names.pointers.push_back(u"Arial");
    // Both font settings, 305 and 358, get the same names. A failure is noted but does not end the
    // loop, so the second list is still tried.
    for (uint16_t setting : {uint16_t{305}, uint16_t{358}}) {
        settings::OptionList* list = nullptr;
        if (AcquireCachedOptionList(window, settings::GetResourceModule(), sheet->context, setting,
                                    static_cast<WORD>(names.pointers.size()), names.pointers.data(), &list) != 0)
            ok = FALSE;
    }
    // The title is set only while it is missing. The list may be shared through the cache, and
    // replacing a title already there would lose its block.
    if (settings::OptionList* faces = FindCachedOptionListOf(window, 305); faces != nullptr && faces->title == nullptr)
        faces->title = CopyText(ResourceText(IDS_LIST_FONT));
    if (settings::OptionList* faces = FindCachedOptionListOf(window, 358); faces != nullptr && faces->title == nullptr)
        faces->title = CopyText(ResourceText(IDS_LIST_FONT));
    for (const BuiltList& built : BuiltLists())
        if (!HoldList(window, MakeList(built))) ok = FALSE;
    // Frees just the font array; list references already taken are given back by
    // ReleaseStampFonts.
    if (!ok) (void)FreeSheetTrueTypeFonts(sheet);
    return ok;
}

void ReleaseStampFonts(HWND window, SheetState* sheet) {
    // Gives back one reference for each list that LoadStampFonts holds, so the two functions must
    // cover the same settings.
    for (const BuiltList& built : BuiltLists()) (void)ReleaseCachedOptionList(window, built.setting);
    for (uint16_t setting : {uint16_t{305}, uint16_t{358}}) {
        (void)ReleaseCachedOptionList(window, setting);
        PageRecord* page = GetPageRecord(window);
        // The constraint state kept for a font setting is dropped along with its list, so the next
        // activation does not start from a state made for the old names. A window without a page
        // record has none to drop.
        if (page != nullptr) (void)DropConstraintState(setting, page->constraint_states);
    }
    (void)FreeSheetTrueTypeFonts(sheet);
}

}  // namespace kelv::ui
