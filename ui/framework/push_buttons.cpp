// Push-button actions: OK and Cancel of a dialog, restoring defaults, help, sub-dialogs
// and sub-sheets on a page record of their own, a document opened with the shell.
#include "framework/push_buttons.h"

#include <string>
#include <vector>

#include "framework/binding.h"
#include "framework/control_kinds.h"
#include "framework/page_services.h"
#include "framework/setting_change.h"
#include "framework/window_life_cycle.h"
#include "settings/constraints/conflict_report.h"
#include "settings/constraints/constraint_engine.h"
#include "settings/devmode/devmode_merge.h"
#include "settings/items/item_access.h"
#include "settings/items/item_registry.h"
#include "settings/items/typed_values.h"
#include "settings/model/model_context.h"
#include "settings/model/model_reader.h"
#include "settings/services/module_services.h"
#include "settings/services/trace_log.h"
#include "win/commctrl.h"
#include "win/commdlg.h"

namespace kelv::ui {
namespace {

// The printer-wide block: its settings are not set back by a conflicting default.
constexpr uint16_t kPrinterWideFirst = 0x1001;
// Both ends belong to the block: 0x1001 and 0x1113 are skipped, 0x1114 is not.
constexpr uint16_t kPrinterWideLast = 0x1113;
constexpr int kModelDocumentString = 29;
// The size includes the terminator, so a loaded document name has at most 259 characters.
constexpr size_t kDocumentChars = 260;
constexpr size_t kCaptionChars = 129;

void FocusButton(HWND window, int32_t control_id) {
    HWND button = GetDlgItem(window, control_id);
    if (button != nullptr) SetFocus(button);
}

// Gives the window's control table, or null and 0 when there is none. The outputs are cleared
// again after a failed lookup, so callers can pass them on without testing for failure.
void TableOf(MessageRecord* record, const ControlDescriptor** controls, int32_t* count) {
    *controls = nullptr;
    *count = 0;
    if (!GetControlTable(record->window, record->window_number, controls, count)) {
        *controls = nullptr;
        *count = 0;
    }
}

// Runs the closing sequence of a property sheet on a plain dialog: validate, leave the page,
// apply, close. Validation has to come first, as a refusal there returns before anything is
// applied or the dialog ends.
void PressOk(MessageRecord* record) {
    HWND window = record->window;
    const ControlDescriptor* controls = nullptr;
    int32_t count = 0;
    TableOf(record, &controls, &count);
    if (BroadcastToControls(record, kUmValidate, 0, 0, controls, count, 0) != 0) {
        // A control refused its text: the dialog stays and shows the settings as they are.
        (void)SetRefreshFlag(record, 0);
        (void)RefreshWindowControls(record, record->changed_ids);
        // The record owns this list. It is freed after the refresh has read it and set to null,
        // because AppendChangedSettings would otherwise walk and free the old memory again.
        if (record->changed_ids != nullptr) GlobalFree(record->changed_ids);
        record->changed_ids = nullptr;
        return;
    }
    // No property sheet stands behind a plain dialog to send it notifications, so the header is
    // filled in here with the dialog as its own sender.
    NMHDR kill{window, 0, static_cast<UINT>(kPsnKillActive)};
    (void)DeactivateWindow(record, window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&kill), controls, count);
    // PSHNOTIFY begins with an NMHDR, so its address can travel in lparam like that of a plain
    // header.
    PSHNOTIFY apply{{window, 0, static_cast<UINT>(kPsnApply)}, 0};
    (void)ApplyWindow(record, window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&apply), controls, count, 2);
    // The result 1 tells the caller of the dialog that OK closed it; PressCancel ends with 2.
    EndDialog(window, 1);
}

// Takes the same path as PressOk with a reset in place of the apply. The answers of the broadcast
// and of the deactivation are ignored, so a control with invalid text cannot keep the dialog open.
void PressCancel(MessageRecord* record) {
    HWND window = record->window;
    const ControlDescriptor* controls = nullptr;
    int32_t count = 0;
    TableOf(record, &controls, &count);
    (void)BroadcastToControls(record, kUmCancel, 0, 0, controls, count, 0);
    NMHDR kill{window, 0, static_cast<UINT>(kPsnKillActive)};
    (void)DeactivateWindow(record, window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&kill), controls, count);
    PSHNOTIFY reset{{window, 0, static_cast<UINT>(kPsnReset)}, 0};
    ResetWindow(record, window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&reset), controls, count, 2);
    EndDialog(window, 2);
}

// The argument points to a string id. The value kNoId selects the document named by the model's
// main section; another id is loaded from the resource module. A null argument, a failed lookup or
// an empty name opens nothing.
void OpenDocument(MessageRecord* record, const ButtonActionData* data) {
    const auto* id = static_cast<const int32_t*>(data->argument);
    if (id == nullptr) return;
    std::u16string file;
    if (*id == kNoId) {
        // The model has to be loaded before its section can be read, so both pointers are tested
        // ahead of the call in the same condition.
        if (record->context == nullptr || record->context->main == nullptr ||
            settings::GetModelSectionString(record->context->main, kModelDocumentString, 0, &file) != 0)
            return;
    } else {
        HINSTANCE module = settings::GetResourceModule();
        WCHAR text[kDocumentChars] = {};
        // LoadStringW returns 0 for an id without a string, which ends the action here before the
        // shell is called.
        if (module == nullptr || LoadStringW(module, static_cast<UINT>(*id), text, kDocumentChars) <= 0) return;
        file = text;
    }
    if (file.empty()) return;
    ShellExecuteW(nullptr, u"open", file.c_str(), u"", u"", SW_SHOW);
}

// ---- restoring defaults ----

// A setting's value, strings copied out of the settings they were read from.
struct HeldValue {
    WORD type = 0;
    // The raw value. For a string it is an address inside the settings, whose contents may change,
    // so comparisons use the copy in text.
    uint64_t slot = 0;
    std::u16string text;
};

// Reads one setting into a form that can be compared after the settings have changed. It returns
// false when the item cannot be read; out may then be partly filled and must not be used.
bool ReadHeld(uint16_t setting, settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
              HeldValue* out) {
    LONG size = 0;
    uint64_t slot[2] = {};
    if (settings::GetItemValue(setting, devmode, printer_data, &out->type, &size, slot) != settings::kItemDone)
        return false;
    out->slot = slot[0];
    if (out->type == settings::kTypeString) {
        // A string's slot holds the address of its characters, and size counts bytes: a size of 12
        // allows at most six characters.
        const auto* text = reinterpret_cast<const WCHAR*>(static_cast<uintptr_t>(slot[0]));
        out->text.clear();
        // The field's size bounds the read: a text without its terminator stops there.
        for (LONG i = 0; text != nullptr && i < size / 2 && text[i] != 0; ++i) out->text.push_back(text[i]);
    }
    return true;
}

// 0 equal, another value when not, 2 when the values do not compare.
int CompareHeld(const HeldValue& a, const HeldValue& b) {
    if (a.type != b.type) return 2;
    // The copies are compared and not the slots: before and after a change both slots can hold the
    // address of the same field.
    if (a.type == settings::kTypeString) return a.text == b.text ? 0 : 1;
    return settings::CompareTypedValues(a.type, &a.slot, &b.slot);
}

bool Contains(const std::vector<WORD>& ids, WORD id) {
    for (WORD x : ids)
        if (x == id) return true;
    return false;
}

// Allocates one element more than there are ids. GPTR clears the memory, so that element is the
// closing zero: {7, 7} becomes {7, 7, 0}. The result is null when the allocation fails, and
// otherwise has to be released with GlobalFree.
WORD* NewIdList(const std::vector<WORD>& ids) {
    auto* list = static_cast<WORD*>(GlobalAlloc(GPTR, (ids.size() + 1) * sizeof(WORD)));
    if (list == nullptr) return nullptr;
    for (size_t i = 0; i < ids.size(); ++i) list[i] = ids[i];
    return list;
}

// Null selects settings::CheckDefaultConflicts; a test can put its own check here.
DefaultConflictCheck g_conflict_check = nullptr;

// The conflicting defaults, round by round, each listed setting set to its default; the
// settings whose value that changed are gathered in `changed`.
bool SettleDefaultConflicts(MessageRecord* record, SheetState* sheet, std::vector<WORD>* changed) {
    settings::ConflictEntry* conflicts = settings::AllocConflictList();
    if (conflicts == nullptr) return false;
    // Declared outside the loop, so the check in one round receives what the round before left in
    // it.
    settings::DDMID last = 0;
    bool ok = false;
    // Setting one default can raise a conflict with another, so the check is repeated until it
    // reports agreement. The bound ends a cycle of defaults that keep displacing each other; ok is
    // then still false.
    for (int round = 0; round < kMaxDefaultConflictRounds; ++round) {
        WORD* involved = nullptr;
        const DefaultConflictCheck check =
            g_conflict_check != nullptr ? g_conflict_check : settings::CheckDefaultConflicts;
        const int result = check(settings::GetResourceModule(), sheet->printer, record->context, record->devmode,
                                 record->printer_data, &involved, record->window, conflicts, &last);
        if (result == settings::kDefaultsAgree) {
            // The check may hand over a list even when the defaults agree, so it is released on
            // this path too.
            if (involved != nullptr) GlobalFree(involved);
            ok = true;
            break;
        }
        bool round_ok = result == settings::kDefaultConflictMet;
        // The list ends at a zero id. A null list with a reported conflict changes nothing, but
        // the round still counts towards the bound.
        for (const WORD* id = involved; round_ok && id != nullptr && *id != 0; ++id) {
            if (*id >= kPrinterWideFirst && *id <= kPrinterWideLast) continue;
            HeldValue before, after;
            // The order matters: the old value is copied first, then the default is written, then
            // the new value is read. A failure at one step skips the rest and fails the whole
            // settling.
            round_ok = ReadHeld(*id, record->devmode, record->printer_data, &before) &&
                       settings::ApplyItemDefault(record->context, record->devmode, *id, record->printer_data) &&
                       ReadHeld(*id, record->devmode, record->printer_data, &after);
            if (!round_ok) break;
            // An id is noted once, however many rounds move it: if orientation goes from 2 to 1 in
            // one round and is listed again in the next, changed still holds a single 7.
            const int compared = CompareHeld(before, after);
            if (compared == settings::kValuesNotComparable) round_ok = false;
            else if (compared != 0 && !Contains(*changed, *id)) changed->push_back(*id);
        }
        // The list of this round is freed before the failure test, so breaking out does not leak
        // it.
        if (involved != nullptr) GlobalFree(involved);
        if (!round_ok) break;
    }
    if (!ok) (void)settings::TracePrint(u"RestoreDefaultsAction: the conflicting defaults do not settle\n");
    GlobalFree(conflicts);
    return ok;
}

// M without the ids of L whose value equals their value right after the defaults were set.
std::vector<WORD> FilterUnchangedDefaults(MessageRecord* record, const std::vector<WORD>& changed,
                                          const std::vector<WORD>& restored, const SettingsSnapshot* after_defaults) {
    std::vector<WORD> kept;
    for (WORD id : changed) {
        // Ids that the restore did not set are kept without comparing. A restored id is dropped
        // when later rounds left it at its default: set to 1 by the restore and still 1 now, it
        // needs no question.
        if (Contains(restored, id)) {
            // A failed read on either side also keeps the id, as the continue needs both values
            // and their equality.
            HeldValue now, then;
            if (ReadHeld(id, record->devmode, record->printer_data, &now) &&
                ReadHeld(id, after_defaults->devmode, after_defaults->printer_data, &then) &&
                CompareHeld(now, then) == 0)
                continue;
        }
        kept.push_back(id);
    }
    return kept;
}

// ---- sub-dialogs ----

// 1 go on and open, 0 failure, 10 a warning was shown: the dialog stays closed.
int CheckBeforeOpening(MessageRecord* record, SheetState* sheet, uint16_t setting) {
    settings::ConstraintResult* result = settings::AllocConstraintResult();
    if (result == nullptr) return 0;
    // An item that cannot be read does not stop the check; it goes on with type 0.
    WORD type = 0;
    LONG size = 0;
    uint64_t slot[2] = {};
    if (settings::GetItemValue(setting, record->devmode, record->printer_data, &type, &size, slot) !=
        settings::kItemDone)
        type = 0;
    int outcome = 0;
    if (settings::CheckConstraints(0, sheet->printer, record->context, record->devmode, record->printer_data, nullptr,
                                   setting, type, nullptr, result, nullptr, 0) == settings::kConstraintDone) {
        // The list of changed settings is not used here, as the status alone decides, so it is
        // freed at once.
        WORD* changed = nullptr;
        const settings::ConstraintStatus status =
            ChangeSettingChecked(record->window, sheet->printer, kUserChange, record->context, record->devmode,
                                 record->printer_data, setting, type, nullptr, &changed, result);
        if (changed != nullptr) GlobalFree(changed);
        // Status 1 becomes 0, status 10 stays 10, and the others become 1: a status of 0, for
        // example, lets the dialog open.
        outcome = status == 1 ? 0 : (status == 10 ? 10 : 1);
        // The finisher setting is brought up to date before the sub-dialog takes its copy of the
        // settings. Failing that counts as a failure to open.
        if (outcome == 1 &&
            !GetSheetChecks().update_finisher_setting(record->context, record->devmode, record->printer_data))
            outcome = 0;
    }
    (void)settings::FreeConstraintResult(result);
    return outcome;
}

}  // namespace

BOOL RefreshButtonState(MessageRecord* record, const ControlDescriptor* descriptor) {
    return RefreshConstraintState(record, descriptor);
}

// A command runs the button's action, while an activation or refresh message recomputes its
// constraint state. The results of both are dropped and the message gets 0. For this kind of
// control kind_data has to point to ButtonActionData.
int32_t DefaultButtonHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                             const ControlDescriptor* descriptor, const void* kind_data) {
    if (message == WM_COMMAND) {
        (void)PerformButtonAction(record, message, wparam, lparam, descriptor,
                                  static_cast<const ButtonActionData*>(kind_data));
    } else if (IsActivationOrRefresh(message, lparam)) {
        (void)RefreshButtonState(record, descriptor);
    }
    return 0;
}

// Runs one action by its code and returns 0, also when the action failed or its code is unknown.
// Callers learn the outcome from the action result kept with the record, not from this value.
int32_t PerformButtonAction(MessageRecord* record, UINT, WPARAM, LPARAM, const ControlDescriptor* descriptor,
                            const ButtonActionData* data) {
    // A missing descriptor is the one case that returns 1, and it is tested before the record is
    // used.
    if (descriptor == nullptr) return 1;
    if (data == nullptr || record == nullptr) return 0;
    HWND window = record->window;
    const int32_t button = descriptor->control_id;
    (void)SetButtonActionState(record, data->action);
    // The action code stays set as the button state while the action runs, nested dialogs
    // included, and goes back to 0 after the switch. The cases therefore leave with break and not
    // with return.
    switch (data->action) {
        case kActionOk:
            PressOk(record);
            break;
        case kActionCancel:
            PressCancel(record);
            break;
        case kActionRestoreDefaults:
            // The focus moves before the defaults are restored; actions that open another window
            // set it after that window has closed.
            FocusButton(window, button);
            (void)RestoreDefaultsAction(record, descriptor);
            break;
        case kActionSubDialog:
        case kActionSubSheet:
            (void)OpenSubDialog(window, record, descriptor, data);
            FocusButton(window, button);
            break;
        case kActionHelp: {
            NMHDR help{window, 0, static_cast<UINT>(kPsnHelp)};
            (void)ShowContextHelp(window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&help), record->window_number);
            break;
        }
        case kActionOpenFile:
        case kActionSaveFile: {
            // Without a control table no dialog is run, and the action result keeps its earlier
            // value.
            if (FindControlTable(window, record->window_number) == nullptr) break;
            const int32_t result = RunFileDialog(window, record, descriptor, data);
            (void)SetActionResult(record, result);
            const auto* spec = static_cast<const FileDialogSpec*>(data->argument);
            if (result == 1 && spec != nullptr) {
                // Settings with id 0 are left out and the others close up: without a directory
                // setting the list starts with the name setting and n is 1.
                WORD ids[2] = {};
                int32_t n = 0;
                if (spec->directory_setting != 0) ids[n++] = spec->directory_setting;
                if (spec->name_setting != 0) ids[n++] = spec->name_setting;
                // The refresh gets the record's whole list, so settings noted earlier are
                // refreshed with the two of the file. When the list cannot grow, no refresh is
                // requested.
                if (AppendChangedSettings(record, ids, n))
                    (void)RequestControlRefresh(record, 1, record->changed_ids, descriptor);
            }
            FocusButton(window, button);
            break;
        }
        case kActionOpenDocument:
            OpenDocument(record, data);
            break;
        case kActionEndDialog:
            EndDialog(window, kActionEndDialog);
            break;
        default:
            break;
    }
    (void)SetButtonActionState(record, 0);
    return 0;
}

// Replaces the record's list by a longer one: {7, 9} and a further 9 give {7, 9, 9, 0}, so
// duplicates stay. A count of 0 still leaves a list that holds the closing zero. When the
// allocation fails, the old list remains in place.
BOOL AppendChangedSettings(MessageRecord* record, const WORD* ids, int32_t count) {
    if (record == nullptr || count < 0 || (count > 0 && ids == nullptr)) return FALSE;
    size_t old = 0;
    // Zero ends the list, so the ids passed in must not be 0: entries behind a zero would not be
    // seen.
    for (const WORD* id = record->changed_ids; id != nullptr && *id != 0; ++id) ++old;
    auto* list = static_cast<WORD*>(GlobalAlloc(GPTR, (old + static_cast<size_t>(count) + 1) * sizeof(WORD)));
    if (list == nullptr) return FALSE;
    for (size_t i = 0; i < old; ++i) list[i] = record->changed_ids[i];
    for (int32_t i = 0; i < count; ++i) list[old + static_cast<size_t>(i)] = ids[i];
    // The old list is released after its ids have been copied, and before the pointer to it is
    // overwritten.
    if (record->changed_ids != nullptr) GlobalFree(record->changed_ids);
    record->changed_ids = list;
    return TRUE;
}

void SetDefaultConflictCheckForTest(DefaultConflictCheck check) {
    g_conflict_check = check;
}

// Sets the window's settings to their defaults as one step that can be undone. It saves the
// current settings, restores the defaults, settles the conflicts this causes and asks the user if
// that moved further values. The outcome is 1 for kept, 2 for turned down and 0 for failed; for
// the last two the saved settings come back.
BOOL RestoreDefaultsAction(MessageRecord* record, const ControlDescriptor* descriptor) {
    if (record == nullptr) return FALSE;
    (void)SetActionResult(record, 0);
    SheetState* sheet = GetSheetState(record->window);
    PageRecord* page = GetPageRecord(record->window);
    if (sheet == nullptr || page == nullptr || record->devmode == nullptr) return FALSE;
    (void)ResetSheetUnit(sheet);
    // Both start zeroed, as the releases at the end also run when the second snapshot was not
    // reached.
    SettingsSnapshot backup{}, after_defaults{};
    if (!InitSettingsSnapshot(&backup)) return FALSE;
    // The backup comes from page->current and is copied back there. It therefore undoes the work
    // below only if the record's devmode and printer data are the ones in that snapshot.
    if (!CopySettingsSnapshot(&backup, &page->current)) {
        (void)FreeSettingsSnapshot(&backup);
        return FALSE;
    }
    int32_t restored_count = 0;
    WORD* restored_ids = nullptr;
    std::vector<WORD> restored, changed;
    int32_t outcome = 0;  // the action result; 0 copies the backup back
    bool ok = RestoreWindowDefaults(record, record->devmode, record->printer_data, &restored_count, &restored_ids);
    for (const WORD* id = restored_ids; ok && id != nullptr && *id != 0; ++id) restored.push_back(*id);
    // The ids now live in the vector. The list is freed even when the restore failed after
    // creating it.
    if (restored_ids != nullptr) GlobalFree(restored_ids);
    ok = ok && InitSettingsSnapshot(&after_defaults);
    // This copy has to lie between the restore and the settling, because FilterUnchangedDefaults
    // compares the final values with the plain defaults.
    ok = ok && CopySettingsSnapshot(&after_defaults, &page->current);
    ok = ok && SettleDefaultConflicts(record, sheet, &changed);
    ok = ok &&
         GetSheetChecks().update_finisher_setting(record->context, record->devmode, record->printer_data);
    // No conflict moved a value, so there is nothing to confirm.
    if (ok && changed.empty()) {
        outcome = 1;
    } else if (ok) {
        const std::vector<WORD> shown = FilterUnchangedDefaults(record, changed, restored, &after_defaults);
        // Answer 0 keeps the new values. Answer 8 gives outcome 2, which undoes them but still
        // counts as a completed action. Other answers leave 0, a failure.
        const settings::ConstraintStatus answer = settings::ConfirmSettingChange(
            record->window, record->context, record->devmode, record->printer_data, shown.data(), shown.size());
        if (answer == 0) outcome = 1;
        else if (answer == 8) outcome = 2;
    }
    // The copy back precedes the refresh request, so the settings are in their final state when
    // controls are read again.
    if (outcome != 1) (void)CopySettingsSnapshot(&page->current, &backup);
    WORD* list = nullptr;
    if (outcome == 1 && !restored.empty()) {
        // Restored ids come first, then those moved by conflicts, and an id in both stands twice.
        // If NewIdList fails, the refresh is requested with a null list.
        std::vector<WORD> all = restored;
        all.insert(all.end(), changed.begin(), changed.end());
        list = NewIdList(all);
    }
    (void)RequestControlRefresh(record, 1, list, descriptor);
    (void)SetActionResult(record, outcome);
    (void)FreeSettingsSnapshot(&after_defaults);
    (void)FreeSettingsSnapshot(&backup);
    return outcome != 0 ? TRUE : FALSE;
}

// Runs a sub-dialog or sub-sheet on its own page record and copies the settings back afterwards.
// It returns 0 when something failed and 1 otherwise; 1 also covers a warning or a veto that kept
// the window closed.
int32_t OpenSubDialog(HWND dialog, MessageRecord* record, const ControlDescriptor* descriptor,
                      const ButtonActionData* data) {
    if (dialog == nullptr || record == nullptr || data == nullptr || data->argument == nullptr) return 0;
    SheetState* sheet = GetSheetState(dialog);
    PageRecord* caller = GetPageRecord(dialog);
    const ControlDescriptor* controls = nullptr;
    int32_t count = 0;
    if (record->window_number == kNoWindow || sheet == nullptr || caller == nullptr ||
        !GetControlTable(dialog, record->window_number, &controls, &count))
        return 0;
    const SubDialogDescriptor* first = nullptr;
    if (data->action == kActionSubDialog) {
        const auto* launch = static_cast<const SubDialogLaunch*>(data->argument);
        if (launch->check_first == 1) {
            const int outcome = CheckBeforeOpening(record, sheet, static_cast<uint16_t>(launch->setting));
            if (outcome == 10) return 1;
            if (outcome != 1) return 0;
        }
        first = launch->dialog;
    } else if (data->action == kActionSubSheet) {
        const auto* launch = static_cast<const SubSheetLaunch*>(data->argument);
        // The low 16 bits of the count are used, as in OpenSubSheet, and a count of 0 leaves first
        // null.
        if (static_cast<uint16_t>(launch->page_count) > 0) first = launch->pages;
    } else {
        return 0;
    }
    // For a sub-sheet this looks at its first page; OpenSubSheet checks the pages one by one.
    if (first == nullptr || first->template_id == 0xFFFFFFFFu) return 0;

    // The sub-dialog edits a copy of what the caller shows now.
    SettingsSnapshot source;
    if (!GetMessageSnapshot(record, &source)) return 0;
    if (first->title_setting != 0) (void)SetPendingTitleSetting(sheet, first->title_setting);
    PageRecord* page = CreatePageRecord(dialog, sheet, &source, nullptr);
    if (page == nullptr) return 0;

    NMHDR kill{dialog, 0, static_cast<UINT>(kPsnKillActive)};
    // The answer 1 means the caller's page refuses to be left. The new record is released, and the
    // page is not activated again because it stays active.
    if (DeactivateWindow(record, dialog, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&kill), controls, count) == 1) {
        (void)FreePageRecord(&page);
        return 1;
    }
    // The value -1 stands for a window that could not be shown, the same as DialogBoxParamW
    // returns on failure.
    INT_PTR ran = -1;
    if (data->action == kActionSubDialog) {
        // The sub-dialog gets its page record as the lParam of WM_INITDIALOG. The record must live
        // until this call returns, which is when the modal dialog is gone.
        ran = DialogBoxParamW(settings::GetResourceModule(), MAKEINTRESOURCEW(first->template_id), dialog,
                              first->dialog_procedure, reinterpret_cast<LPARAM>(page));
    } else {
        ran = OpenSubSheet(dialog, record, descriptor, data, page);
    }
    // Its windows are gone now: the settings come back and the record can go.
    (void)SetApplyPassFlag(record, 0);
    bool ok = ran != -1;
    // This runs after OK and Cancel alike. A cancelled window must therefore have reset its own
    // record, as PressCancel does through ResetWindow.
    if (!CopySettingsSnapshot(&caller->current, &page->current)) ok = false;
    if (IsSnapshotValid(&page->applied)) {
        // The caller's applied snapshot is set up when a sub-window first hands one back.
        if (!IsSnapshotValid(&caller->applied) && !InitSettingsSnapshot(&caller->applied)) {
            (void)FreePageRecord(&page);
            return 0;
        }
        if (!CopySettingsSnapshot(&caller->applied, &page->applied)) ok = false;
    }
    (void)FreePageRecord(&page);
    // The caller was deactivated before the window opened. Activating it after the copy back makes
    // its controls show the returned settings.
    NMHDR active{dialog, 0, static_cast<UINT>(kPsnSetActive)};
    (void)ActivateWindow(record, dialog, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&active), controls, count);
    return ok ? 1 : 0;
}

// Shows the pages as one modal property sheet. The result is 1 after OK, 2 after Cancel and -1
// when the sheet was not shown. The page record stays with the caller, who frees it on every
// result.
int32_t OpenSubSheet(HWND dialog, MessageRecord* record, const ControlDescriptor*, const ButtonActionData* data,
                     PageRecord* page) {
    if (data == nullptr || data->argument == nullptr || page == nullptr) return -1;
    const auto* launch = static_cast<const SubSheetLaunch*>(data->argument);
    HINSTANCE module = settings::GetResourceModule();
    WCHAR caption[kCaptionChars] = {};
    bool named = false;
    // A caption setting takes precedence over caption_id. If its model record gives no name, the
    // string is not tried and the sheet stays closed.
    if (launch->caption_setting != 0 && record != nullptr && record->context != nullptr) {
        WORD kind = 0, options = 0;
        WCHAR* name = nullptr;
        settings::ModelRecord* model_record = nullptr;
        settings::ModelApiError error = 0;
        if (settings::GetItemModelRecord(record->context, launch->caption_setting, &kind, &options, &name,
                                         &model_record, &error)) {
            // At most 128 characters are copied; the array was cleared, so the last element
            // remains the terminator.
            for (size_t i = 0; name != nullptr && i + 1 < kCaptionChars && name[i] != 0; ++i) caption[i] = name[i];
            named = caption[0] != 0;
        }
        // The record and the name are released separately, and also when the lookup reported
        // failure.
        if (model_record != nullptr) settings::ReleaseItemModelRecord(model_record);
        if (name != nullptr) GlobalFree(name);
    } else if (launch->caption_id != kNoId && module != nullptr) {
        named = LoadStringW(module, static_cast<UINT>(launch->caption_id), caption, kCaptionChars) > 0;
    }
    if (!named) return -1;
    const uint16_t count = static_cast<uint16_t>(launch->page_count);
    if (count == 0 || launch->pages == nullptr) return -1;
    // The header points into this vector, so it has to outlive the PropertySheetW call.
    std::vector<PROPSHEETPAGEW> pages(count);
    UINT start = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const SubDialogDescriptor& d = launch->pages[i];
        // One page without a template or procedure keeps the whole sheet from opening.
        if (d.template_id == 0 || d.dialog_procedure == nullptr) return -1;
        PROPSHEETPAGEW& p = pages[i];
        p = {};
        p.dwSize = sizeof(PROPSHEETPAGEW);
        p.dwFlags = PSP_HASHELP;
        p.hInstance = module;
        p.pszTemplate = MAKEINTRESOURCEW(d.template_id);
        p.pfnDlgProc = d.dialog_procedure;
        // The pages share one record, so what one page changes is there for the others.
        p.lParam = reinterpret_cast<LPARAM>(page);
        // A match makes this the opening page, and the last match counts. Without one the sheet
        // opens at page 0.
        if (launch->start_template != kNoId && static_cast<int32_t>(d.template_id) == launch->start_template)
            start = i;
    }
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof(PROPSHEETHEADERW);
    // PSH_PROPSHEETPAGE says that ppsp holds page structures and not handles. PSH_NOAPPLYNOW
    // removes the Apply button.
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
    header.hwndParent = dialog;
    header.hInstance = module;
    header.pszCaption = caption;
    header.nPages = count;
    header.nStartPage = start;
    header.ppsp = pages.data();
    const INT_PTR result = PropertySheetW(&header);
    // PropertySheetW gives 0 on Cancel, which becomes 2 to agree with EndDialog in PressCancel.
    // Values other than 0 and 1 count as failure.
    return result == 1 ? 1 : (result == 0 ? 2 : -1);
}

}  // namespace kelv::ui
