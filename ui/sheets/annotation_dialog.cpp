// The page annotation dialog (window 25): which of six texts are printed on every page,
// where each goes and in which font and colour. An administrator may lock these
// settings for the printer's users (setting 5138).
#include <algorithm>
#include <cstring>
#include <string>

#include "../../resources/dialogs/watermark_ids.h"
#include "framework/binding.h"
#include "framework/control_kinds.h"
#include "framework/edit_fields.h"
#include "framework/list_controls.h"
#include "framework/page_records.h"
#include "framework/push_buttons.h"
#include "framework/ui_utilities.h"
#include "framework/window_life_cycle.h"
#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"
#include "settings/services/module_services.h"
#include "ui/sheet_host.h"
#include "watermark_pages.h"
#include "win/spooler.h"

namespace kelv::ui {
namespace {

// Drives a modal dialog from a table: kAnnotationControls ties each control to the settings it
// edits, its kind and a handler, and AnnotationDialogProc passes messages to the framework. The
// row selected in the list decides which of the six items the check box and the position buttons
// work on, so their handlers take their binding from the list before the default handling runs.
// The control handlers ask IsAnnotationLocked and add disabling or refusal to what RunDefault
// does. At start the dialog handler checks the font face and brings the size into range.
constexpr uint32_t kE = kEvaluateAtActivation | kEvaluateAfterChange;
constexpr int32_t kWindow = 25;
constexpr int64_t kSmallestSize = 5, kLargestSize = 24;  // points

constexpr uint32_t kFontBinding[] = {357 | kE};
// The order matters: index i here and index i in kPositions belong to the same item, and
// FillAnnotationRows computes the position setting as 351 + i. Item 1298 at index 2 thus goes with
// 353.
constexpr uint32_t kItemsList[] = {1296 | kE, 1297 | kE, 1298 | kE, 1299 | kE, 1300 | kE, 1301 | kE};
// Same settings in the same order as kItemsList, because the check box takes over the binding
// chosen in the list.
constexpr uint32_t kItemsCheck[] = {1296 | kE, 1297 | kE, 1298 | kE, 1299 | kE, 1300 | kE, 1301 | kE};
constexpr uint32_t kPositions[] = {351 | kE, 352 | kE, 353 | kE, 354 | kE, 355 | kE, 356 | kE};
constexpr uint32_t kColour[] = {373 | kE};
constexpr uint32_t kFace[] = {358 | kE};
constexpr uint32_t kSize[] = {359 | kE};
constexpr uint32_t kBold[] = {360 | kE};
constexpr uint32_t kItalic[] = {361 | kE};

int32_t FillAnnotationRows(MessageRecord*, const ControlDescriptor*, const ListSpec*, int);
constexpr ListSpec kItemLines{kListSettings, kLineTitle | kLineTabbedValue, 70,
                              kListDoubleClickSteps | kListFilledByCallback, nullptr, FillAnnotationRows, nullptr,
                              nullptr};
constexpr ListSpec kChoices{kListChoices, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
constexpr ListSpec kSwatches{kListChoices, 0, 0, kListSwatches, nullptr, nullptr, nullptr, nullptr};
NumberFormat g_size_format{0, 0};
EditFieldSpec g_size_field{kEditNumeric | kEditUnsigned, 2, nullptr, &g_size_format,
                           kEditCheckOnKillActive | kEditCheckOnKillFocus, nullptr};
const ListSpec kSizeChoices{kListChoices, 0, 0, kListEditable, &g_size_field, nullptr, nullptr, nullptr};
constexpr int32_t kPositionIds[] = {1603, 1604, 1605, 1606, 1607, 1608};
constexpr RadioSpec kPositionGroup{6, kPositionIds};

int32_t AnnotationDialogHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t AnnotationListHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t AnnotationItemCheckHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t AnnotationPositionRadioHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t AnnotationLockHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t AnnotationFontComboHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
int32_t AnnotationDefaultsButtonHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*);
constexpr ButtonActionData kDefaults{kActionRestoreDefaults, nullptr};

// Each button is bound to all six position settings, not to one of them: the button stands for a
// place, and the selected list row decides whose setting it shows and changes.
#define KELV_POSITION(id) \
    {id, 6, kPositions, kKindRadioButton, AnnotationPositionRadioHandler, &kPositionGroup, kNoId, kNoId, nullptr}
// The list must stay the third entry, since ListDescriptor finds it by index. The first entry
// names no control; it is there for AnnotationDialogHandler.
const ControlDescriptor kAnnotationControls[] = {
    {kNoId, 0, nullptr, 0, AnnotationDialogHandler, nullptr, kNoId, kNoId, nullptr},
    {IDC_ANNOTATION_BINDING, 1, kFontBinding, 0, nullptr, nullptr, kNoId, kNoId, nullptr},
    {IDC_ANNOTATION_LIST, 6, kItemsList, kKindListBox, AnnotationListHandler, &kItemLines, kNoId, kNoId, nullptr},
    {IDC_ANNOTATION_ITEM, 6, kItemsCheck, kKindCheckBox, AnnotationItemCheckHandler, nullptr, kNoId, kNoId, nullptr},
    KELV_POSITION(1603),
    KELV_POSITION(1604),
    KELV_POSITION(1605),
    KELV_POSITION(1606),
    KELV_POSITION(1607),
    KELV_POSITION(1608),
    {IDC_ANNOTATION_COLOUR, 1, kColour, kKindComboBox, AnnotationLockHandler, &kSwatches, IDC_ANNOTATION_COLOUR_LABEL,
     9058, nullptr},
    {IDC_ANNOTATION_FONT, 1, kFace, kKindComboBox, AnnotationFontComboHandler, &kChoices, IDC_ANNOTATION_FONT_LABEL,
     9318, nullptr},
    {IDC_ANNOTATION_SIZE, 1, kSize, kKindComboBox, AnnotationLockHandler, &kSizeChoices, IDC_ANNOTATION_SIZE_LABEL,
     9196, nullptr},
    {IDC_ANNOTATION_BOLD, 1, kBold, kKindCheckBox, AnnotationLockHandler, nullptr, kNoId, kNoId, nullptr},
    {IDC_ANNOTATION_ITALIC, 1, kItalic, kKindCheckBox, AnnotationLockHandler, nullptr, kNoId, kNoId, nullptr},
    {IDC_ANNOTATION_DEFAULTS, 0, nullptr, kKindPushButton, AnnotationDefaultsButtonHandler, &kDefaults, kNoId, kNoId,
     nullptr},
};
#undef KELV_POSITION
// Ends at kNoId. All but 1396 are also switched on and off by AnnotationPositionRadioHandler.
constexpr int32_t kAnnotationExtraIds[] = {1396, 1609, 1612, 1610, 1611, 1613, kNoId};

// The handlers here add to the standard behaviour of a control's kind, which is reached through
// this call. The handler supplied for the record is preferred, then the one looked up by
// descriptor->kind; with neither the answer is 0.
int32_t RunDefault(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                   const ControlDescriptor* descriptor, const void* kind_data) {
    ControlHandler handler = GetKindDefaultHandler(record);
    if (handler == nullptr) handler = LookupKindHandler(descriptor->kind);
    return handler != nullptr ? handler(record, message, wparam, lparam, descriptor, kind_data) : 0;
}

const ControlDescriptor* ListDescriptor() {
    return &kAnnotationControls[2];
}

// The binding index the list shows.
int32_t ShownItem(MessageRecord* record) {
    // Goes through the list's descriptor, whichever control's handler is asking. A caller must
    // expect a negative index, which stands for no binding.
    return GetSelectedBindingIndex(record->window, ListDescriptor());
}

// Shown disabled while locked.
void ShowLocked(MessageRecord* record, const ControlDescriptor* descriptor) {
    // The state is put on the setting, not on the window, and callers do it before RunDefault so
    // that the default handling already finds it. Id 0 means there is no setting to mark.
    const uint16_t setting = GetSelectedSettingId(record->window, descriptor);
    if (setting != 0) (void)SetSettingDisplayState(record->window, setting, kStateDisabled);
}

// A null text becomes an empty string, so a title or option text that stays null leaves an empty
// column instead of stopping the row.
std::u16string CutText(const WCHAR* text) {
    if (text == nullptr) return {};
    return std::u16string(text, ListTextLength(text));
}

// Called by the list framework through kItemLines to build the rows: title, current value and, for
// an item that is on, its position, parted by tabs. Returns 0 when the list is missing or a row
// cannot be added, otherwise 1, even if no item could be shown.
int32_t FillAnnotationRows(MessageRecord* record, const ControlDescriptor* descriptor, const ListSpec* spec,
                           int column) {
    HWND list = GetDlgItem(record->window, descriptor->control_id);
    if (list == nullptr) return 0;
    // Stops are in dialog units: the first tab takes the value to 70, the second takes the
    // position to 100.
    const int stops[] = {70, 100};
    SendMessageW(list, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops));
    const int32_t shown = ShownItem(record);
    // A row number in the list box, not a binding index. The two differ once an item is left out:
    // with binding 0 hidden, binding 1 may stand in row 0.
    LRESULT selection = -1;
    int32_t rows = 0;
    for (int32_t i = 0; i < descriptor->bound_count; ++i) {
        // The low 16 bits hold the setting id; the kE flags share the same word and have to be
        // masked off.
        const auto setting = static_cast<uint16_t>(descriptor->bound_ids[i] & 0xFFFF);
        uint16_t state = 0, second = 0;
        // An item in display state 1 or 6 gets no row. If its state cannot be read, it is listed.
        if (GetSettingDisplayState(record->window, setting, &state, &second) && (state == 1 || state == 6)) continue;
        const WCHAR* title = GetBoundSettingTitle(record->window, descriptor, i);
        const WCHAR* value = nullptr;
        (void)GetCurrentOptionText(record, setting, &value);
        uint64_t on = 0;
        std::u16string where;
        // Only the low byte tells whether the item is on. An item that is off, or cannot be read,
        // keeps an empty third column, as its position has no effect on the page.
        if (ReadSettingForMessage(record, setting, &on) && (on & 0xFF) == 1) {
            const WCHAR* position = nullptr;
            if (GetCurrentOptionText(record, static_cast<uint16_t>(351 + i), &position)) where = CutText(position);
        }
        const std::u16string row = CutText(title) + u"\t" + CutText(value) + u"\t" + where;
        // The list box answers with the row it used, or a negative number on failure. That row
        // goes to AddListEntry together with i, so that a selected row can be traced back to its
        // binding.
        const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
        if (at < 0) return 0;
        (void)AddListEntry(record, descriptor, spec, column, i, GetBindingOptionIndex(record->window, descriptor, i),
                           static_cast<int32_t>(at));
        if (i == shown) selection = at;
        ++rows;
    }
    // With every item hidden, one explanatory line is shown instead. It gets no AddListEntry call
    // and is not selected, so no setting stands behind it.
    if (rows == 0) {
        WCHAR none[128] = {};
        if (LoadStringW(settings::GetResourceModule(), kStringNoSettings, none, 128) > 0)
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(none));
        return 1;
    }
    if (selection >= 0) SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(selection), 0);
    return 1;
}

// A double click steps the item's value, so it is dropped while locked. Other messages pass, and a
// locked list can still be browsed.
int32_t AnnotationListHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                              const ControlDescriptor* descriptor, const void* kind_data) {
    if (message == WM_COMMAND && HIWORD(wparam) == LBN_DBLCLK && IsAnnotationLocked(record) == 1) return 0;
    return RunDefault(record, message, wparam, lparam, descriptor, kind_data);
}

int32_t AnnotationItemCheckHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                   const ControlDescriptor* descriptor, const void* kind_data) {
    // Kept in a flag because the same test decides on work both before and after the default
    // handling.
    const bool shows = IsActivationOrRefresh(message, lparam);
    // Has to come before RunDefault, or the check box would show the item selected earlier.
    if (shows) (void)SelectBindingLikeControl(record->window, record, descriptor, kWindow, IDC_ANNOTATION_LIST);
    const int32_t result = RunDefault(record, message, wparam, lparam, descriptor, kind_data);
    // Comes after RunDefault, so that the lock has the last word on how the control looks.
    if (shows && IsAnnotationLocked(record) == 1)
        (void)ApplyDisplayState(GetDlgItem(record->window, descriptor->control_id), kStateDisabled);
    return result;
}

// Runs for each of the six buttons. On activation or refresh it first points the button at the
// selected item's position setting, lets the default handling show it, then brings the five
// accompanying controls and the lock into line.
int32_t AnnotationPositionRadioHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                       const ControlDescriptor* descriptor, const void* kind_data) {
    const bool shows = IsActivationOrRefresh(message, lparam);
    if (shows) {
        const int32_t item = ShownItem(record);
        // The list index serves directly as the index into kPositions: row binding 2, item 1298,
        // selects 353. A negative index leaves the button's binding as it was.
        if (item >= 0) (void)SelectBinding(record->window, descriptor, item);
    }
    const int32_t result = RunDefault(record, message, wparam, lparam, descriptor, kind_data);
    if (!shows) return result;
    const bool locked = IsAnnotationLocked(record) == 1;
    if (record->editable) {
        uint16_t state = 0, second = 0;
        const uint16_t setting = GetSelectedSettingId(record->window, descriptor);
        // Without a selected setting or a readable state, the five controls keep the state they
        // have.
        if (setting != 0 && GetSettingDisplayState(record->window, setting, &state, &second)) {
            // The lock overrides the setting's own state, but only for these windows; the setting
            // itself is not touched here.
            if (locked) state = kStateDisabled;
            for (int32_t id : {1609, 1612, 1610, 1611, 1613})
                (void)ApplyDisplayState(GetDlgItem(record->window, id), state);
        }
    }
    // Outside the editable test, so a locked button is disabled in either case.
    if (locked) (void)ApplyDisplayState(GetDlgItem(record->window, descriptor->control_id), kStateDisabled);
    return result;
}

// Shared by the colour, size, bold and italic controls, which each have a single setting and do
// not depend on the list row.
int32_t AnnotationLockHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                              const ControlDescriptor* descriptor, const void* kind_data) {
    if (IsActivationOrRefresh(message, lparam) && IsAnnotationLocked(record) == 1) ShowLocked(record, descriptor);
    return RunDefault(record, message, wparam, lparam, descriptor, kind_data);
}

int32_t AnnotationFontComboHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                   const ControlDescriptor* descriptor, const void* kind_data) {
    // A refresh that does not concern the face ends here, before the combo is handled again.
    if (message == kUmRefresh && !IsSettingChanged(record, 358)) return 0;
    if (IsActivationOrRefresh(message, lparam) && IsAnnotationLocked(record) == 1) ShowLocked(record, descriptor);
    const int32_t result = RunDefault(record, message, wparam, lparam, descriptor, kind_data);
    int32_t refresh = 0;
    // Read after RunDefault, so that a flag raised while handling this command is seen. Only then
    // are the font settings applied again and the ids they touched added to the record's changed
    // settings.
    if (message == WM_COMMAND && GetRefreshFlag(record, &refresh) && refresh == 1) {
        WORD* changed = nullptr;
        int32_t count = 0;
        if (ApplyFontSettings(record, &changed, &count, record->devmode, record->printer_data, 2) && changed)
            (void)AppendChangedSettings(record, changed, count);
        // The id array belongs to this handler and is freed whether or not the call succeeded,
        // after AppendChangedSettings has used it.
        if (changed != nullptr) GlobalFree(changed);
    }
    return result;
}

int32_t AnnotationDefaultsButtonHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                        const ControlDescriptor* descriptor, const void* kind_data) {
    // While locked, the default handling is skipped altogether and the button is simply disabled.
    if (IsActivationOrRefresh(message, lparam) && IsAnnotationLocked(record) == 1) {
        (void)ApplyDisplayState(GetDlgItem(record->window, descriptor->control_id), kStateDisabled);
        return 0;
    }
    // Refused here as well, so that a command reaching the handler cannot restore defaults while
    // locked, whatever the button looks like.
    if (message == WM_COMMAND && IsAnnotationLocked(record) == 1) return 0;
    return RunDefault(record, message, wparam, lparam, descriptor, kind_data);
}

// The size is kept in points, 5 to 24. A document may hold another number (older ones
// kept a character height, a negative number of points): the dialog starts from the
// nearest size it offers, so that closing it never trips over a value nobody typed.
// Cancel gives the document's own value back.
void KeepSizeInRange(MessageRecord* record) {
    uint64_t stored = 0;
    if (!ReadSettingForMessage(record, settings::kItemSecondFontHeight, &stored)) return;
    // The low 32 bits are read as signed: 0xFFFFFFF4 becomes -12, which the next step turns into
    // 12 points.
    const auto value = static_cast<int32_t>(static_cast<uint32_t>(stored));
    // Widened to 64 bits before the sign is changed, because the smallest 32-bit number has no
    // positive counterpart. Examples: -12 gives 12, 30 gives 24, 0 gives 5.
    const int64_t points =
        std::clamp<int64_t>(value < 0 ? -static_cast<int64_t>(value) : value, kSmallestSize, kLargestSize);
    // A size already in range is not written, so the document's data stays as it is.
    if (points != value)
        (void)settings::SetItemValueDirect(record->devmode, record->printer_data,
                                           settings::kItemSecondFontHeight, settings::kTypeLogFontField, 4,
                                           static_cast<uint64_t>(points));
}

// On start it prepares the font settings; afterwards it only looks after the fonts of the bold and
// italic check boxes, which live from activation until the page is left, applied or cancelled.
int32_t AnnotationDialogHandler(MessageRecord* record, UINT message, WPARAM, LPARAM lparam, const ControlDescriptor*,
                                const void*) {
    SheetState* sheet = GetSheetState(record->window);
    if (message == WM_INITDIALOG) {
        WORD type = 0;
        LONG size = 0;
        const WCHAR* face = nullptr;
        const settings::OptionList* faces = FindCachedOptionList(record, 358);
        bool known = false;
        if (settings::GetItemValue(358, record->devmode, record->printer_data, &type, &size, &face) ==
                settings::kItemDone &&
            face != nullptr && faces != nullptr) {
            // The count stops at LF_FACESIZE, so a face name lacking a terminator is not read
            // beyond that length.
            size_t n = 0;
            while (n < LF_FACESIZE && face[n] != 0) ++n;
            for (int32_t i = 0; i < faces->count && !known; ++i) {
                const auto* option = reinterpret_cast<const WCHAR*>(faces->entries[i].value);
                known = option != nullptr && std::u16string(option).compare(0, n, face, n) == 0;
            }
        }
        // Reached when the face cannot be read, no option list is cached or no option matches. The
        // ids reported by ApplyFontSettings are dropped here, while the font combo's handler
        // records them.
        if (!known) {
            WORD* changed = nullptr;
            int32_t count = 0;
            (void)ApplyFontSettings(record, &changed, &count, record->devmode, record->printer_data, 2);
            if (changed != nullptr) GlobalFree(changed);
        }
        // Last, so that whatever size ApplyFontSettings leaves is also held to 5 to 24.
        KeepSizeInRange(record);
        return 0;
    }
    const int32_t code = GetNotificationCode(message, lparam);
    if (code == kPsnSetActive)
        (void)CreateCheckBoxFonts(record->window, sheet, IDC_ANNOTATION_BOLD, IDC_ANNOTATION_ITALIC);
    if (code == kPsnReset || code == kPsnApply || code == kPsnKillActive) DeleteCheckBoxFonts(sheet);
    return 0;
}

}  // namespace

const ControlTable kAnnotationDialogTable{kAnnotationControls, static_cast<uint16_t>(std::size(kAnnotationControls)),
                                          9260, nullptr, kAnnotationExtraIds, 0};

INT_PTR CALLBACK AnnotationDialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DispatchFrameworkMessage(window, message, wparam, lparam, kWindow, kFrameModalDialog);
}

// Answers 1 for locked, 0 for free and -1 when it cannot tell; the handlers above act on 1 alone.
// Nothing is remembered between calls, so the printer may be opened again each time a control is
// shown.
int32_t IsAnnotationLocked(MessageRecord* record) {
    SheetState* sheet = record != nullptr ? GetSheetState(record->window) : nullptr;
    if (sheet == nullptr) return -1;
    // With bit 0 of the sheet kind clear, the lock does not apply and the setting is not even
    // read.
    if ((sheet->sheet_kind & 1) == 0) return 0;
    if (DetectSheetHost(record->window, sheet->printer_name, sheet->sheet_kind) != kSheetHostOther &&
        sheet->printer_name != nullptr) {
        // Asking for full access is the test itself: the open succeeds only for a user who holds
        // those rights. The handle has no other use and is closed at once.
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        HANDLE printer = nullptr;
        if (OpenPrinterW(sheet->printer_name, &printer, &all)) {
            ClosePrinter(printer);
            return 0;  // the user administers the printer
        }
    }
    // Reached when the user lacks full access, or when the host or a missing printer name ruled
    // out the test. The low 16 bits of the setting then decide.
    uint64_t lock = 0;
    if (!ReadSettingForMessage(record, settings::kItemSettingsLock, &lock)) return -1;
    return (lock & 0xFFFF) == 1 ? 1 : 0;
}

}  // namespace kelv::ui
