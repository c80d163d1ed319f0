// Window life cycle. The first window of an apply pass saves and reports; a failure to
// read what it must decide on, or to keep the applied settings, refuses the apply rather
// than accepting it silently. The common property-sheet UI is told a result only when
// the sheet has its callback and page handles.
#include "framework/window_life_cycle.h"

#include <cstring>

#include "framework/binding.h"
#include "framework/labels.h"
#include "framework/page_services.h"
#include "framework/ui_utilities.h"
#include "settings/items/devmode_fields.h"
#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"
#include "settings/items/outside_service.h"
#include "settings/model/form_resolution.h"
#include "settings/services/module_services.h"
#include "settings/services/trace_log.h"
#include "settings/storage/user_settings.h"
#include "win/commctrl.h"
#include "win/commdlg.h"
#include "win/compstui.h"
#include "win/spooler.h"

namespace kelv::ui {

// Pairs of a container control and a control that may lie inside it. A container can have several
// partners: 1363 has five, tried in this order by ShowContextHelp. The pair with container 0 ends
// the scan, which is why the array has one element more than kHelpPartnerCount.
const HelpPartner kHelpPartnerTable[kHelpPartnerCount + 1] = {
    {1320, 1564}, {1363, 1361}, {1363, 1358}, {1363, 1359}, {1363, 1360}, {1363, 1362}, {1365, 1405}, {0, 0},
};

namespace {

constexpr OutsideServiceCalls kSettingsCoreService{settings::GetServiceState, settings::PrepareServiceRequest,
                                                   settings::RunServiceRequest, settings::FreeServiceResult};
// Shared by the whole module and read by CheckServiceOnApply. It is never null, because
// SetOutsideServiceForTest puts the settings core's calls back when given null.
const OutsideServiceCalls* g_service = &kSettingsCoreService;

constexpr UINT kWarningCaptionId = 265;
constexpr int kOpeningCheckMessage = 711;
constexpr UINT kHelpMenuId = 3850;
constexpr UINT kHelpMenuCommand = 3851;
constexpr int kHelpCaption = 265;
constexpr int kHelpNotInstalled = 61470;
constexpr int kHelpNotOpened = 61471;  // %1s: the help file
constexpr WORD kUserSettingMask = 0x102;
constexpr int kMaxTipWidth = 256;

// A null lparam is ruled out first, as it can't point to a notification header.
bool IsNotification(UINT message, LPARAM lparam, int32_t code) {
    return lparam != 0 && GetNotificationCode(message, lparam) == code;
}

// Writes into the sender's own header, so whoever reads that header later sees the new code too. A
// null lparam is ignored.
void SetNotificationCode(LPARAM lparam, int32_t code) {
    if (auto* header = reinterpret_cast<NMHDR*>(lparam)) header->code = static_cast<UINT>(code);
}

// Missing settings count as a failed read. The value is set to 0 before the read, so callers must
// look at the result: a 0 alone can't tell a failed read from a stored 0.
bool ReadSetting(settings::DriverDevmode* devmode, settings::PrinterData* printer_data, uint16_t setting,
                 uint64_t* value) {
    WORD type = 0;
    LONG size = 0;
    *value = 0;
    return devmode != nullptr && printer_data != nullptr &&
           settings::GetItemValue(setting, devmode, printer_data, &type, &size, value) == settings::kItemDone;
}

// Type and size are the caller's choice. FinalizeSettingsOnApply hands back the ones it read with
// the value, while CheckServiceOnApply passes 1 and 4.
bool WriteSetting(settings::DriverDevmode* devmode, settings::PrinterData* printer_data, uint16_t setting,
                  WORD type, LONG size, uint64_t value) {
    return settings::SetItemValue(setting, devmode, printer_data, type, size, &value) == settings::kItemDone;
}

// Each frame kind has one tooltip window in the sheet, and an existing one is kept. If creation
// fails the slot stays empty, so the next window to be initialised tries again. The tooltip is
// owned by the window and is destroyed with it, which is why apply and reset clear the slot.
void CreateSheetTooltip(HWND window, SheetState* state, uint16_t frame_kind) {
    if (GetSheetTooltipWindow(state, frame_kind) != nullptr) return;
    HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr, settings::GetModuleInstance(), nullptr);
    if (tip == nullptr) return;
    // A tooltip control breaks its text into lines only when it has a maximum width; without one a
    // long text would run on in a single line.
    SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, kMaxTipWidth);
    (void)SetSheetTooltipWindow(state, frame_kind, tip);
}

// A window that has just been initialised need not build its option lists again at its first
// activation. ApplyWindow sets the flag once it has released the window's caches.
void ClearStaleFlag(HWND window, int32_t window_number) {
    if (ControlTable* table = FindControlTable(window, window_number)) table->stale = 0;
}

// The life-cycle bodies take the window's own controls from the sheet again after
// WM_INITDIALOG stored its page record (the dispatcher found none before that).
int32_t InitFromSlot(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                     HandlerArgs* args, PageRecord* page, const ControlDescriptor** controls, int32_t* count) {
    // Without args there is no record either; InitWindow then still stores the page record and
    // runs the opening check, but stops before lists are loaded or controls are told.
    MessageRecord* record = args != nullptr ? args->record : nullptr;
    const uint16_t frame_kind = args != nullptr ? args->frame_kind : 0;
    const int32_t result =
        InitWindow(window, message, wparam, lparam, page, window_number, record, controls, count, frame_kind);
    ClearStaleFlag(window, window_number);
    if (args != nullptr) {
        args->controls = *controls;
        args->count = *count;
    }
    return result;
}

// The page record a property page was created with.
PageRecord* SheetPageRecord(LPARAM lparam) {
    // For a property page the lparam of WM_INITDIALOG points to its PROPSHEETPAGEW, and the page
    // record is in that structure's lParam. A plain dialog gets the record directly, as
    // DefaultDialogInit shows.
    const auto* sheet_page = reinterpret_cast<const PROPSHEETPAGEW*>(lparam);
    return sheet_page != nullptr ? reinterpret_cast<PageRecord*>(sheet_page->lParam) : nullptr;
}

}  // namespace

// Tells the common property-sheet UI that the sheet ended with OK. The callback, its handle and
// the first page handle are all needed; if one is missing, nothing is sent and the answer is
// FALSE.
BOOL ReportSheetResult(const SheetState* state) {
    if (state == nullptr || state->comprop_callback == nullptr || state->comprop_handle == nullptr ||
        state->page_handles == nullptr || state->page_handles[0] == nullptr) {
        (void)settings::TracePrint(u"ReportSheetResult: the sheet has no property-sheet callback, not reported\n");
        return FALSE;
    }
    auto callback = reinterpret_cast<PFNCOMPROPSHEET>(state->comprop_callback);
    // One report, made for the first page handle, so the later handles aren't looked at.
    callback(state->comprop_handle, CPSFUNC_SET_RESULT, reinterpret_cast<LPARAM>(state->page_handles[0]), CPSUI_OK);
    return TRUE;
}

// Sets the window title from the display name of the setting waiting in the sheet. Number 0 means
// that nothing is waiting and counts as success. The number is cleared after one try, even a
// failed one, so the title isn't tried again for the next window.
BOOL ApplyPendingTitle(HWND window, SheetState* state) {
    uint16_t setting = 0;
    if (window == nullptr || !GetPendingTitleSetting(state, &setting)) return FALSE;
    if (setting == 0) return TRUE;
    WORD kind = 0, count = 0;
    WCHAR* name = nullptr;
    settings::ModelRecord* model_record = nullptr;
    settings::ModelApiError error = 0;
    BOOL done = FALSE;
    if (settings::GetItemModelRecord(state->context, setting, &kind, &count, &name, &model_record, &error)) {
        if (name != nullptr) {
            // Line feeds are dropped in place, which works because out never gets ahead of in:
            // "Paper", a line feed and "Size" become "PaperSize". The name buffer belongs to this
            // function and is freed apart from the model record.
            WCHAR* out = name;
            for (const WCHAR* in = name; *in != 0; ++in)
                if (*in != u'\n') *out++ = *in;
            *out = 0;
            done = SetWindowTextW(window, name);
            GlobalFree(name);
        }
        (void)settings::ReleaseItemModelRecord(model_record);
    }
    (void)SetPendingTitleSetting(state, 0);
    return done;
}

// ---- initialisation ---------------------------------------------------------------------------------

int32_t InitWindow(HWND window, UINT message, WPARAM wparam, LPARAM lparam, PageRecord* page, int32_t window_number,
                   MessageRecord* record, const ControlDescriptor** controls, int32_t* count, uint16_t frame_kind) {
    // Cleared before anything can fail, so a caller never goes on with controls left from an
    // earlier call.
    if (controls != nullptr) *controls = nullptr;
    if (count != nullptr) *count = 0;
    if (page == nullptr) return 0;
    // This has to come first: GetSheetState and the control table lookup find the sheet through
    // this slot, so the steps below would find nothing without it.
    SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(page));
    SheetState* state = page->sheet;
    if (state != nullptr) (void)ApplyPendingTitle(window, state);
    const ControlDescriptor* own = nullptr;
    int32_t own_count = 0;
    // A window without a control table isn't an error. It still gets its title, its message
    // record, the opening check and the tooltip, and then returns 0.
    if (!GetControlTable(window, window_number, &own, &own_count)) {
        own = nullptr;
        own_count = 0;
    }
    if (controls != nullptr) *controls = own;
    if (count != nullptr) *count = own_count;
    (void)FillMessageRecord(record, window, page->owner, window_number, message, frame_kind);
    (void)RunInitialCheck(window, page);
    if (state != nullptr) CreateSheetTooltip(window, state, frame_kind);
    if (own == nullptr || own_count == 0) return 0;
    // The controls are told of WM_INITDIALOG only when their option lists are loaded, so none of
    // them sets itself up from a missing list.
    if (record == nullptr || !LoadWindowOptionLists(window, record, page, own, own_count)) return 0;
    return BroadcastToControls(record, message, wparam, lparam, own, own_count, 0);
}

// Runs once for each sheet, guarded by a flag in the sheet state. It may merge stored user
// settings into the page, then collects the warnings for the opening sheet and queues them.
// InitWindow ignores the result, so a failure here doesn't keep the window from opening.
int32_t RunInitialCheck(HWND window, PageRecord* page) {
    if (window == nullptr || page == nullptr || page->sheet == nullptr) return 1;
    SheetState* state = page->sheet;
    int32_t done = 0;
    if (!GetInitialCheckDone(state, &done)) return 1;
    if (done != 0) return 0;
    bool merge = false;
    // Two ways to decide on the merge: with bit 2 of the sheet kind the settings themselves say
    // it, by a 0 in the low byte; otherwise it depends on the host check answering 0.
    if ((state->sheet_kind & 2) != 0) {
        uint64_t stored = 0;
        // The result of the read must be tested along with the value, because a failed read also
        // leaves 0 and would look like a request to merge.
        merge = ReadSetting(page->current.devmode, page->current.printer_data,
                            settings::kItemUserStoredSettings, &stored) &&
                static_cast<uint8_t>(stored) == 0;
    } else {
        merge = GetSheetChecks().detect_sheet_host(page->owner, state->printer_name, state->sheet_kind) == 0;
    }
    if (merge && page->current.printer_data != nullptr) {
        settings::UserSettingInfo info{};
        // If nothing can be loaded the page keeps its current settings and the check goes on. The
        // merge comes before the warnings are collected, so that they are judged on the merged
        // values.
        if (settings::LoadUserSettingInfo(state->printer, state->context, &info, kUserSettingMask, false))
            (void)settings::ApplyUserSettingInfo(page->current.printer_data, &info, kUserSettingMask);
    }
    int32_t options[2] = {0, 0};
    if (!GetSizeDisplayOptions(state, options)) return 0;
    WarningTexts* warnings = nullptr;
    // On failure the sheet isn't marked as checked, so the next window to be initialised tries
    // again.
    if (!GetSheetChecks().collect_apply_warnings(
            settings::GetResourceModule(), state->printer, state->context, page->current.devmode, nullptr,
            page->current.printer_data, 1, kCheckConsistency | kCheckPaperLimits,
            static_cast<int>(state->sheet_kind & 1), kOpeningCheckMessage, options, window, &warnings))
        return 1;
    // The sheet owns its warning list, so a list still waiting is released before the new one
    // takes its place.
    if (state->warning_texts != nullptr) {
        auto* queued = static_cast<WarningTexts*>(state->warning_texts);
        (void)GetSheetChecks().free_warning_texts(&queued);
    }
    state->warning_texts = warnings;
    // Marked as done after the list is stored. From here on the other windows of the sheet leave
    // at the test of this flag and don't repeat the warnings.
    if (!SetInitialCheckDone(state, 1)) return 1;
    const auto* texts = static_cast<const WarningTexts*>(state->warning_texts);
    if (texts != nullptr && texts->text[0] != nullptr) {
        // Posted, not sent: the message boxes are modal, and this way initialisation can finish
        // before DefaultShowWarnings opens them. A list with no first text posts nothing.
        PostMessageW(window, kUmShowWarnings, 0, 0);
        return 0;
    }
    return 1;
}

int32_t DefaultPageInit(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                        HandlerArgs* args) {
    if (message != WM_INITDIALOG) return 1;
    PageRecord* page = SheetPageRecord(lparam);
    // The owner is needed inside InitFromSlot, by the message record and the opening check, so it
    // is filled in beforehand. An owner already set by the creator of the record is kept.
    if (page != nullptr && page->owner == nullptr) page->owner = GetParent(window);
    const ControlDescriptor* controls = nullptr;
    int32_t count = 0;
    return InitFromSlot(window, message, wparam, lparam, window_number, args, page, &controls, &count);
}

// Differs from DefaultPageInit in leaving the owner alone: a sub-page works with whatever its
// record already carries.
int32_t DefaultSubPageInit(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                           HandlerArgs* args) {
    if (message != WM_INITDIALOG) return 1;
    const ControlDescriptor* controls = nullptr;
    int32_t count = 0;
    return InitFromSlot(window, message, wparam, lparam, window_number, args, SheetPageRecord(lparam), &controls,
                        &count);
}

int32_t DefaultDialogInit(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                          HandlerArgs* args) {
    if (message != WM_INITDIALOG) return 1;
    auto* page = reinterpret_cast<PageRecord*>(lparam);
    const ControlDescriptor* controls = nullptr;
    int32_t count = 0;
    (void)InitFromSlot(window, message, wparam, lparam, window_number, args, page, &controls, &count);
    // A modal dialog gets no PSN_SETACTIVE of its own.
    NMHDR header{window, 0, static_cast<UINT>(kPsnSetActive)};
    // Uses the controls found just now by InitFromSlot. Without args the record is null and
    // ActivateWindow returns at once.
    return ActivateWindow(args != nullptr ? args->record : nullptr, window, WM_NOTIFY, wparam,
                          reinterpret_cast<LPARAM>(&header), controls, count);
}

// ---- activation and deactivation -------------------------------------------------------------------

int32_t ActivateWindow(MessageRecord* record, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                       const ControlDescriptor* controls, int32_t count) {
    // Brings a window up to date: option lists if they are stale, then values, selections and
    // constraints, then the notification to the controls and the value texts. It returns 0 on
    // every path, so a caller can't tell an early stop from a full run.
    SheetState* state = GetSheetState(window);
    PageRecord* page = GetPageRecord(window);
    if (record == nullptr || window == nullptr || record->context == nullptr ||
        settings::GetResourceModule() == nullptr || state == nullptr || record->devmode == nullptr ||
        record->printer_data == nullptr || page == nullptr || record->window_number == kNoWindow)
        return 0;
    const int32_t number = record->window_number;
    state->active_window = number;
    // A page that refused to be left is activated again with kReactivation and keeps the unit the
    // user chose. Other activations reset it.
    if (wparam != kReactivation) (void)ResetSheetUnit(state);
    (void)SetSkipEditCheck(state, 0);
    ControlTable* table = FindControlTable(window, number);
    bool rebuilt = false;
    if (table != nullptr && table->stale != 0) {
        // Returning here leaves the stale flag set, so the next activation tries the rebuild
        // again.
        if (!LoadWindowOptionLists(window, record, page, controls, count)) return 0;
        rebuilt = true;
    }
    if (table != nullptr) table->stale = 0;
    (void)SetApplyPassFlag(record, 0);
    // After a rebuild the paper setting is checked against the printer's forms. This stands before
    // ReadBindingValues, so that the controls start from the reconciled settings.
    if (rebuilt) {
        const settings::SettingsRef settings{record->context, record->devmode, record->printer_data};
        (void)GetSheetChecks().reconcile_paper_with_forms(state->printer, &settings);
    }
    // The order matters: values are read before selections are set from them, and selections are
    // synchronised a second time because the constraints are evaluated in between. The first
    // failure ends the activation before the controls are notified.
    if (!ReadBindingValues(record, controls, count) || !SyncControlSelections(record, controls, count) ||
        !EvaluateWindowConstraints(record, controls, count, 1, nullptr) ||
        !SyncControlSelections(record, controls, count))
        return 0;
    (void)BroadcastToControls(record, message, wparam, lparam, controls, count, 0);
    (void)UpdateValueTexts(record, controls, count, kLabelsAll);
    // The read-only look is applied last, so that none of the steps above can enable a control
    // again afterwards.
    if (state->editable == 0) {
        HandlerArgs args{record, controls, count, static_cast<uint16_t>(record->frame_kind)};
        DisableWindowControls(window, message, wparam, lparam, number, &args);
    }
    return 0;
}

int32_t DeactivateWindow(MessageRecord* record, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                         const ControlDescriptor* controls, int32_t count) {
    int32_t number = 0;
    if (!GetMessageWindowNumber(record, &number) || number == kNoWindow) return 0;
    // An answer of 1 means that a control won't let the page go. The page is then activated again
    // below, and the 1 is passed on to the caller.
    const int32_t answer = BroadcastToControls(record, message, wparam, lparam, controls, count, 0);
    if (answer == 1) {
        // A control refused: the page stays and shows its current state, unit kept.
        NMHDR header{window, 0, static_cast<UINT>(kPsnSetActive)};
        (void)ActivateWindow(record, window, WM_NOTIFY, kReactivation, reinterpret_cast<LPARAM>(&header), controls,
                             count);
    }
    return answer;
}

// An answer of 1 means the notification was for someone else, 0 that it was taken. The result of
// the activation is dropped, since a page can't refuse to become active.
int32_t DefaultSetActive(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t, HandlerArgs* args) {
    if (!IsNotification(message, lparam, kPsnSetActive)) return 1;
    if (args == nullptr) return 0;
    (void)ActivateWindow(args->record, window, message, wparam, lparam, args->controls, args->count);
    return 0;
}

int32_t DefaultKillActive(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t, HandlerArgs* args) {
    if (!IsNotification(message, lparam, kPsnKillActive)) return 1;
    const int32_t result = args != nullptr ? DeactivateWindow(args->record, window, message, wparam, lparam,
                                                              args->controls, args->count)
                                           : 0;
    // For PSN_KILLACTIVE a 1 here keeps the page. Windows looks at DWLP_MSGRESULT only when the
    // dialog procedure returns TRUE, so the value takes effect together with a nonzero answer and
    // can be stored in either case.
    SetWindowLongPtrW(window, DWLP_MSGRESULT, 1);
    return result;
}

// ---- apply and reset -------------------------------------------------------------------------------

int32_t ApplyWindow(MessageRecord* record, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                    const ControlDescriptor* controls, int32_t count, uint16_t frame_kind) {
    PageRecord* page = GetPageRecord(window);
    SheetState* state = GetSheetState(window);
    if (page == nullptr || state == nullptr) return 0;
    // A window other than a main page forgets its tooltip when it applies. The main page keeps it,
    // because its sheet can stay open after the Apply button.
    if (frame_kind != kFrameMainPage) (void)SetSheetTooltipWindow(state, frame_kind, nullptr);
    // Starts as 1 so that a flag that can't be read counts as a pass already handled, and the work
    // for the whole sheet is skipped. ActivateWindow sets the flag back to 0, and the first window
    // to find 0 does that work for the others.
    int32_t pass = 1;
    if (GetApplyPassFlag(record, &pass) && pass == 0) {
        if (frame_kind == kFrameMainPage) {
            uint64_t service = 0;
            // The refusals in this branch return before the pass flag is set, so the next attempt
            // goes through all the checks again.
            if (!ReadSetting(record->devmode, record->printer_data, settings::kItemOutsideService,
                             &service)) {
                (void)settings::TracePrint(u"ApplyWindow: setting %d cannot be read, apply refused\n",
                                           static_cast<int>(settings::kItemOutsideService));
                return kApplyRefused;
            }
            if (service != 0 &&
                !CheckServiceOnApply(window, state, record->devmode, record->printer_data, &page->current,
                                     &page->initial))
                return kApplyRefused;
            // Forgets the stored selection position of the favourites. A missing key or value
            // doesn't hold up the apply.
            HKEY key = nullptr;
            if (settings::OpenPerUserKey(state->printer, state->context, u"Favorite", &key)) {
                RegDeleteValueW(key, u"SelPosition");
                RegCloseKey(key);
            }
            (void)FinalizeSettingsOnApply(window, state, record->devmode, record->printer_data);
            const auto* notify = reinterpret_cast<const PSHNOTIFY*>(lparam);
            // PSHNOTIFY's lParam is nonzero for OK and 0 for the Apply button. A missing structure
            // is treated like the Apply button, so the snapshot is kept.
            if (notify == nullptr || notify->lParam == 0) {
                // The Apply button: the sheet stays open and a later Cancel returns here. Kept
                // before the result is reported, so that a refused apply reports nothing.
                if (!SaveAppliedSnapshot(page)) {
                    (void)settings::TracePrint(u"ApplyWindow: the applied settings cannot be kept, apply refused\n");
                    return kApplyRefused;
                }
            }
            // Remembered for a later Cancel: ResetWindow then reports the result again, because
            // settings applied earlier stay in force.
            state->applied_once = 1;
            (void)ReportSheetResult(state);
        } else if (page->owner != nullptr) {
            // A window outside the main page saves nothing itself. It tells the sheet around its
            // owner page that the page has changed, which enables that sheet's Apply button.
            SendMessageW(GetParent(page->owner), PSM_CHANGED, reinterpret_cast<WPARAM>(page->owner), 0);
        }
        (void)SetApplyPassFlag(record, 1);
    }
    int32_t number = 0;
    if (!GetMessageWindowNumber(record, &number) || number == kNoWindow) return 0;
    // The controls are told PSN_APPLY whatever code the header came in with.
    SetNotificationCode(lparam, kPsnApply);
    const int32_t answer = BroadcastToControls(record, message, wparam, lparam, controls, count, 0);
    // Released after the controls have had their last look at the caches. The stale flag set next
    // makes ActivateWindow build the option lists again if the sheet stays open.
    ReleaseWindowCaches(record, controls, count);
    if (ControlTable* table = FindControlTable(window, number)) table->stale = 1;
    return answer;
}

void ResetWindow(MessageRecord* record, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                 const ControlDescriptor* controls, int32_t count, uint16_t frame_kind) {
    PageRecord* page = GetPageRecord(window);
    SheetState* state = GetSheetState(window);
    // Unlike ApplyWindow this clears the tooltip for a main page too, as Cancel closes the sheet.
    if (state != nullptr) (void)SetSheetTooltipWindow(state, frame_kind, nullptr);
    int32_t pass = 1;
    // The pass flag makes the first window restore the settings; the windows after it go straight
    // to telling their controls.
    if (page != nullptr && state != nullptr && GetApplyPassFlag(record, &pass) && pass == 0) {
        (void)RestoreCurrentSnapshot(page, FALSE);
        (void)SetApplyPassFlag(record, 1);
        // Settings applied earlier in this sheet remain.
        if (frame_kind == kFrameMainPage && state->applied_once == 1) (void)ReportSheetResult(state);
    }
    int32_t number = 0;
    if (!GetMessageWindowNumber(record, &number) || number == kNoWindow) return;
    (void)BroadcastToControls(record, kUmCancel, 0, 0, controls, count, 0);
    // Controls hear kUmCancel first and PSN_RESET second. Both answers are dropped because a
    // cancel can't be refused, and the caches go after the second round.
    SetNotificationCode(lparam, kPsnReset);
    (void)BroadcastToControls(record, message, wparam, lparam, controls, count, 0);
    ReleaseWindowCaches(record, controls, count);
}

int32_t DefaultApply(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t, HandlerArgs* args) {
    if (!IsNotification(message, lparam, kPsnApply)) return 1;
    const int32_t result = args != nullptr ? ApplyWindow(args->record, window, message, wparam, lparam,
                                                         args->controls, args->count, args->frame_kind)
                                           : 0;
    // For PSN_APPLY a 1 is PSNRET_INVALID, which stops the apply. As with PSN_KILLACTIVE, it takes
    // effect only when the dialog procedure returns TRUE.
    SetWindowLongPtrW(window, DWLP_MSGRESULT, 1);
    return result;
}

int32_t DefaultReset(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t, HandlerArgs* args) {
    if (!IsNotification(message, lparam, kPsnReset)) return 1;
    if (args != nullptr)
        ResetWindow(args->record, window, message, wparam, lparam, args->controls, args->count, args->frame_kind);
    return 1;
}

// Brings settings that depend on others into line before they are saved. Without a sheet or a
// context there is nothing to do, which counts as success. ApplyWindow ignores the result, so a
// failure here doesn't refuse the apply.
BOOL FinalizeSettingsOnApply(HWND, SheetState* state, settings::DriverDevmode* devmode,
                             settings::PrinterData* printer_data) {
    if (state == nullptr || state->context == nullptr) return TRUE;
    uint64_t paper = 0;
    if (!ReadSetting(devmode, printer_data, 8, &paper)) return FALSE;
    const bool custom = paper == 256;
    if (custom) {
        uint64_t fields = 0;
        WORD type = 0;
        LONG size = 0;
        // Paper 256 takes its size from custom slot 0, and bits 0xC are added to setting 6 while
        // its other bits stay: 0x13 becomes 0x1F. Type and size go back just as they were read.
        if (!settings::CopyCustomPaperSize(0, devmode, printer_data) ||
            settings::GetItemValue(6, devmode, printer_data, &type, &size, &fields) != settings::kItemDone ||
            !WriteSetting(devmode, printer_data, 6, type, size, fields | 0xC))
            return FALSE;
    }
    // The first step that fails ends the chain; what the earlier steps changed stays changed.
    if (!settings::SyncFormName(state->context, state->printer, devmode, printer_data) ||
        !settings::SyncTrueTypeOption(devmode, printer_data, 292) ||
        !settings::UpdateColorAdjustMask(devmode, printer_data) ||
        !settings::SyncDefaultSource(devmode, printer_data) || !settings::SyncIcmMethod(devmode, printer_data) ||
        !settings::UpdateCollateFlag(state->context, devmode, printer_data) ||
        !settings::SyncDevmodeColor(devmode, printer_data) || !settings::UpdateScaleFlag(devmode))
        return FALSE;
    // Paper 256 had its bits added above, so this update is for the other papers.
    if (!custom && !settings::UpdatePaperSizeFlags(devmode)) return FALSE;
    return TRUE;
}

// Decides whether an apply with the outside service switched on may go on. Answer 1 lets it
// through, 4 refuses it, and any other answer switches the setting off, puts the starting blob
// back and lets it through. Failing to do that also refuses.
BOOL CheckServiceOnApply(HWND window, SheetState* state, settings::DriverDevmode* devmode,
                         settings::PrinterData* printer_data, SettingsSnapshot* current,
                         const SettingsSnapshot* initial) {
    if (state == nullptr || current == nullptr || initial == nullptr) return FALSE;
    int result = settings::kServiceNotAvailable;
    DWORD needed = 0;
    // The first call has no buffer and is made for the size it leaves in needed. If that stays too
    // small for the structure, no buffer is made and the service isn't asked.
    GetPrinterW(state->printer, 1, nullptr, 0, &needed);
    PRINTER_INFO_1W* info = nullptr;
    if (needed >= sizeof(PRINTER_INFO_1W)) {
        info = static_cast<PRINTER_INFO_1W*>(GlobalAlloc(GPTR, needed));
        if (info != nullptr && (!GetPrinterW(state->printer, 1, reinterpret_cast<LPBYTE>(info), needed, &needed) ||
                                info->pName == nullptr)) {
            GlobalFree(info);
            info = nullptr;
        }
    }
    uint64_t model_name = 0;
    // For this text setting the 64-bit value holds a pointer, which is cast back when the request
    // is prepared. If the printer or the name can't be read, result keeps kServiceNotAvailable.
    if (info != nullptr && ReadSetting(devmode, printer_data, settings::kItemModelName, &model_name)) {
        // Whether the service serves this printer; then a request made from the settings,
        // run for the window over the current blob and released; then the service's answer
        // for the printer once the request is done.
        result = g_service->state(info->pName);
        if (result == 1) {
            settings::ServiceResult* request = nullptr;
            if (g_service->prepare(devmode, printer_data, reinterpret_cast<void*>(model_name), &request) == 1) {
                (void)g_service->run(window, current->tmb);
                (void)g_service->free_result(request);
            }
            result = g_service->state(info->pName);
        }
    }
    // The printer's name lies inside this buffer, so it can be freed only after the last question
    // to the service.
    if (info != nullptr) GlobalFree(info);
    if (result == 1) return TRUE;
    if (result == 4) return FALSE;
    // The service is not there: the setting goes off and the blob returns to where it started.
    if (!WriteSetting(devmode, printer_data, settings::kItemOutsideService, 1, 4, 0)) return FALSE;
    // The copy is made before the current blob is freed, so a failed allocation leaves the current
    // blob in place. Copying also keeps the two snapshots from owning the same memory. An empty
    // starting blob gives a null pointer and length 0.
    BYTE* copy = nullptr;
    if (initial->tmb != nullptr && initial->tmb_length != 0) {
        copy = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, initial->tmb_length));
        if (copy == nullptr) return FALSE;
        std::memcpy(copy, initial->tmb, initial->tmb_length);
    }
    if (current->tmb != nullptr) GlobalFree(current->tmb);
    current->tmb = copy;
    current->tmb_length = copy != nullptr ? initial->tmb_length : 0;
    return TRUE;
}

// The pointer is stored, not the structure, so calls must outlive its use. Null brings back the
// settings core's own calls.
void SetOutsideServiceForTest(const OutsideServiceCalls* calls) {
    g_service = calls != nullptr ? calls : &kSettingsCoreService;
}

// ---- destruction, help, warnings ---------------------------------------------------------------

int32_t DefaultDestroy(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                       HandlerArgs* args) {
    if (message != WM_DESTROY) return 1;
    // Help windows are closed with the main page alone, so closing a smaller sheet leaves an open
    // help page alone. Nothing is closed unless the help file's "main" window exists. The controls
    // hear WM_DESTROY in either case, as long as the message isn't another one.
    if (args != nullptr && args->frame_kind == kFrameMainPage) {
        const WCHAR* help = GetSheetHelpFile(window);
        if (help != nullptr && help[0] != 0 &&
            HtmlHelpW(GetDesktopWindow(), help, HH_GET_WIN_HANDLE, reinterpret_cast<DWORD_PTR>(u"main")) != nullptr)
            HtmlHelpW(nullptr, nullptr, HH_CLOSE_ALL, 0);
    }
    (void)DefaultBroadcast(window, message, wparam, lparam, window_number, args);
    return 0;
}

// Finds a help id in one of three ways: the Help button takes the window's help base, F1 looks up
// the control in the help map, and a right click does the same but shows a menu first. It returns
// 1 on every path, whether or not help was opened.
int32_t ShowContextHelp(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number) {
    if (window == nullptr || window_number == kNoWindow) return 1;
    const ControlTable* table = FindControlTable(window, window_number);
    const WCHAR* help = GetSheetHelpFile(window);
    // The Help button and F1 are asked of the user's own hand: without a help file they
    // say so rather than do nothing.
    const bool asked = message == WM_NOTIFY || message == WM_HELP;
    // A right click isn't counted as asked, so without a help file it stays silent.
    if (table != nullptr && asked && (help == nullptr || help[0] == 0))
        (void)ShowMessageBox(window, kHelpCaption, nullptr, MB_OK | MB_ICONINFORMATION, kHelpNotInstalled, nullptr);
    if (table == nullptr || help == nullptr || help[0] == 0) return 1;
    const auto* map = reinterpret_cast<const DWORD*>(table->help_map);
    DWORD help_id = 0;
    if (message == WM_NOTIFY) {
        help_id = table->help_base;
    } else if (message == WM_HELP) {
        const auto* info = reinterpret_cast<const HELPINFO*>(lparam);
        // Without a map or a matching control the id stays 0 and no help is opened.
        if (info != nullptr && map != nullptr) help_id = FindHelpIdForWindow(map, static_cast<HWND>(info->hItemHandle));
    } else if (message == WM_CONTEXTMENU) {
        // The macros keep the sign of the coordinates, which can be negative on a monitor to the
        // left of or above the main one.
        const POINT screen{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        POINT point = screen;
        ScreenToClient(window, &point);
        // Takes client coordinates, hence the conversion above, and gives the window itself where
        // no child is hit. That case is turned into null so that the window named by wparam can be
        // tried.
        HWND child = ChildWindowFromPointEx(window, point, CWP_SKIPINVISIBLE);
        if (child == window) child = nullptr;
        if (child != nullptr) {
            const int id = GetDlgCtrlID(child);
            // A container can be reported in place of the control drawn inside it. For 1363 the
            // partners 1361, 1358, 1359, 1360 and 1362 are tried in turn, and the first visible
            // one under the pointer is used. The test uses screen coordinates, as GetWindowRect
            // does; the right and bottom edges lie outside.
            for (const HelpPartner* p = kHelpPartnerTable; p->container != 0; ++p) {
                if (p->container != id) continue;
                HWND inner = GetDlgItem(window, p->inner);
                RECT rect{};
                if (inner != nullptr && IsWindowVisible(inner) && GetWindowRect(inner, &rect) &&
                    screen.x >= rect.left && screen.x < rect.right && screen.y >= rect.top && screen.y < rect.bottom) {
                    child = inner;
                    break;
                }
            }
        } else if (reinterpret_cast<HWND>(wparam) != window) {
            child = reinterpret_cast<HWND>(wparam);
        }
        if (child == nullptr || map == nullptr) return 1;
        help_id = FindHelpIdForWindow(map, child);
        // A control without a help id gets no menu, so the user isn't offered help that doesn't
        // exist.
        if (help_id == 0) return 1;
        HMENU menu = LoadMenuW(settings::GetResourceModule(), MAKEINTRESOURCEW(kHelpMenuId));
        HMENU popup = menu != nullptr ? GetSubMenu(menu, 0) : nullptr;
        // With TPM_RETURNCMD the chosen command comes back as the result, and 0 means the menu was
        // dismissed. Anything but the help command sets the id to 0, so nothing is opened below.
        // Destroying the menu destroys its popup as well.
        const BOOL command = popup != nullptr ? TrackPopupMenu(popup, TPM_RETURNCMD, screen.x, screen.y, 0, window,
                                                               nullptr)
                                              : 0;
        if (menu != nullptr) DestroyMenu(menu);
        if (static_cast<UINT>(command) != kHelpMenuCommand) help_id = 0;
    }
    // A failure to open the help file is reported for the Help button and F1 but not for a right
    // click. The formatted text belongs to this function and is freed after the box closes.
    if (help_id != 0 && HtmlHelpW(GetDesktopWindow(), help, HH_HELP_CONTEXT, help_id) == nullptr && asked) {
        WCHAR* text = nullptr;
        if (FormatResourceString(window, &text, 0, kHelpNotOpened, help) && text != nullptr) {
            (void)ShowMessageBox(window, kHelpCaption, nullptr, MB_OK | MB_ICONWARNING, kNoId, text);
            GlobalFree(text);
        }
    }
    return 1;
}

int32_t DefaultHelp(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number, HandlerArgs*) {
    if (!IsNotification(message, lparam, kPsnHelp) && message != WM_HELP && message != WM_CONTEXTMENU) return 1;
    return ShowContextHelp(window, message, wparam, lparam, window_number);
}

// Shows the warnings RunInitialCheck queued, one modal box after the other up to the first null
// text. A sheet with nothing queued is left at once with 0.
int32_t DefaultShowWarnings(HWND window, UINT message, WPARAM, LPARAM, int32_t, HandlerArgs*) {
    if (message != kUmShowWarnings) return 1;
    SheetState* state = GetSheetState(window);
    if (state == nullptr || state->warning_texts == nullptr) return 0;
    WCHAR caption[129] = {};
    // If the module or the string is missing, the caption stays empty and the warnings are still
    // shown.
    if (HINSTANCE module = settings::GetResourceModule())
        (void)LoadStringW(module, kWarningCaptionId, caption, 129);
    auto* texts = static_cast<WarningTexts*>(state->warning_texts);
    for (const WCHAR* text : texts->text) {
        if (text == nullptr) break;
        MessageBoxW(window, text, caption, MB_ICONWARNING);
    }
    // The list is freed through a local pointer, so the sheet's own pointer is cleared by hand; a
    // second message then finds nothing to show.
    const BOOL freed = GetSheetChecks().free_warning_texts(&texts);
    state->warning_texts = nullptr;
    return freed;
}

// ---- read-only presentation ----------------------------------------------------------------------

void DisableWindowControls(HWND window, UINT, WPARAM, LPARAM, int32_t window_number, const HandlerArgs* args) {
    if (window == nullptr) return;
    // Two flags exempt a control: one enables it in a read-only sheet, the other leaves it as it
    // is. The rest are disabled if they are enabled now. A control that is already disabled isn't
    // touched, so its visibility doesn't change either.
    auto visit = [window](const ControlDescriptor& d) {
        if (d.control_id == kNoId) return;
        HWND control = GetDlgItem(window, d.control_id);
        if (control == nullptr) return;
        const uint16_t flags = GetControlFlags(&d);
        if ((flags & kFlagEnabledWhenReadOnly) != 0) {
            EnableWindow(control, TRUE);
        } else if ((flags & kFlagUntouchedWhenReadOnly) == 0 && IsWindowEnabled(control)) {
            EnableWindow(control, FALSE);
            // A control bound to no setting has no display state and keeps its own
            // visibility: a page's alternative control (a field's history list) stays hidden.
            uint16_t state = 0;
            // Display state 6 hides the control and every other state shows it, so the read-only
            // sheet still shows the settings that apply.
            if (GetControlDisplayState(window, &d, &state, nullptr)) ShowWindow(control, state == 6 ? SW_HIDE : SW_SHOW);
        }
    };
    for (const ControlDescriptor& d : kCommonButtonTable) visit(d);
    for (int32_t i = 0; args != nullptr && args->controls != nullptr && i < args->count; ++i) visit(args->controls[i]);
    const ControlTable* table = FindControlTable(window, window_number);
    // These controls have no descriptor and so no flags: each enabled one is shown and disabled.
    // The list ends with kNoId.
    for (const int32_t* id = table != nullptr ? table->extra_ids : nullptr; id != nullptr && *id != kNoId; ++id) {
        HWND control = GetDlgItem(window, *id);
        if (control == nullptr || !IsWindowEnabled(control)) continue;
        ShowWindow(control, SW_SHOW);
        EnableWindow(control, FALSE);
    }
}

// ---- the end of a window ---------------------------------------------------------------------------

BOOL ForgetPageRecordAtEnd(HWND window, UINT message) {
    // WM_NCDESTROY is the last message a window gets. Clearing the slot now means that no later
    // lookup through this window can reach a page record that may be freed after it.
    if (message != WM_NCDESTROY) return FALSE;
    SetWindowLongPtrW(window, DWLP_USER, 0);
    return TRUE;
}

// The way in for a window's messages: the slot table picks a handler by message and frame kind,
// and its answer is turned into a dialog result. Messages without a slot get 0, which leaves them
// to the dialog manager. WM_DESTROY comes before WM_NCDESTROY, so DefaultDestroy can still reach
// the sheet through the page record.
INT_PTR DispatchFrameworkMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                                 uint16_t frame_kind) {
    if (ForgetPageRecordAtEnd(window, message)) return 0;
    SlotHandler handler = nullptr;
    int32_t slot = -1;
    if (!LookupMessageSlot(message, wparam, lparam, frame_kind, &handler, &slot)) return 0;
    return DialogResult(InvokeMessageHandler(window, message, wparam, lparam, window_number, frame_kind, handler, slot));
}

}  // namespace kelv::ui
