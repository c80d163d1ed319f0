// The fax recipient page (window 0, template 4000): the entry area edits one recipient,
// Add moves it into the send list of the page's settings, Edit takes a listed one back
// and Delete removes the selected ones. Leaving the page checks what was typed but not
// added; the apply checks the sender of the cover sheet against the stored senders.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fax_page_internal.h"
#include "framework/control_kinds.h"
#include "framework/page_records.h"
#include "framework/page_services.h"
#include "framework/push_buttons.h"
#include "framework/ui_utilities.h"
#include "framework/window_life_cycle.h"
#include "settings/devmode/devmode_convert.h"
#include "settings/items/item_ids.h"
#include "settings/jobticket/settings_package.h"
#include "settings/model/model_reader.h"
#include "settings/services/module_services.h"
#include "settings/services/trace_log.h"
#include "settings/storage/printer_data.h"
#include "ui/fax/fax_cover.h"
#include "ui/fax/fax_page.h"
#include "ui/fax/fax_senders.h"
#include "ui/fax/phone_book.h"
#include "ui/fax/fax_store.h"
#include "win/commctrl.h"

namespace kelv::ui {
namespace faxpage {

// Runs the page from creation to destruction: FaxPageProcedure finds the framework slot for a
// message, puts the page's own apply and destroy handlers in place, and lets the framework call
// the handlers in kPageControls. The handlers share the sheet state, which holds the starting
// entry and several flags, and the send list, whose recipients are global memory blocks.
// CreatePage must run first, because adding and leaving reset the entry area from the starting
// entry it stores. A typed recipient is validated into the settings, gathered into one record,
// checked against the list and only then added; the list view, the stored count and the buttons
// are brought into line after each change.
INT_PTR CALLBACK NoticeProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK WaitProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK OptionsProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK ReducedOptionsProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

namespace {

// Three levels lead from a button to a window: the action names a launch, the launch names a
// descriptor, and the descriptor holds the template, the procedure and the window number. They
// refer to each other by address, so they must be static constants.
constexpr SubDialogDescriptor kOptionsDialog{4400, 0, OptionsProcedure, 31, kNoId, 0};
constexpr SubDialogDescriptor kReducedOptionsDialog{4423, 0, ReducedOptionsProcedure, 49, kNoId, 0};
constexpr SubDialogDescriptor kNoticeDialog{3880, 0, NoticeProcedure, 57, kNoId, 0};
constexpr SubDialogDescriptor kWaitDialog{3909, 0, WaitProcedure, 58, kNoId, 0};
constexpr SubDialogLaunch kOptionsLaunch{&kOptionsDialog, 0, 0};
constexpr SubDialogLaunch kReducedOptionsLaunch{&kReducedOptionsDialog, 0, 0};
constexpr SubDialogLaunch kNoticeLaunch{&kNoticeDialog, 0, 0};
constexpr SubDialogLaunch kWaitLaunch{&kWaitDialog, 0, 0};
constexpr ButtonActionData kOpenOptions{kActionSubDialog, &kOptionsLaunch};
constexpr ButtonActionData kOpenReducedOptions{kActionSubDialog, &kReducedOptionsLaunch};
constexpr ButtonActionData kOpenNotice{kActionSubDialog, &kNoticeLaunch};
constexpr ButtonActionData kOpenWait{kActionSubDialog, &kWaitLaunch};

constexpr int kSlotWarnings = 12;
constexpr int kSlotDestroy = 30;
// CreatePage posts this number and FaxPageProcedure tests for the same 2534 written out, so the
// two have to change together.
constexpr UINT kUmWarnings = 2534;

// ---- the page's entry recipient at creation ---------------------------------------------------

// The entry of a fresh DEVMODE: the printer's stored one in the current layout, its
// package part loaded as a document's start loads it (the package file it names, else
// the user's or the printer's package, else the defaults).
bool ReadPrinterEntry(const MessageRecord* record, SheetState* state, FaxRecipient* out) {
    if (state->printer == nullptr || state->context == nullptr) return false;
    // The first call has no buffer and is expected to fail; it is made for the size alone, and a
    // size of 0 means there is nothing to read.
    DWORD needed = 0;
    (void)GetPrinterW(state->printer, 2, nullptr, 0, &needed);
    if (needed == 0) return false;
    std::vector<BYTE> info(needed);
    if (!GetPrinterW(state->printer, 2, info.data(), needed, &needed)) return false;
    // The structure and the DEVMODE it points to both lie inside `info`, which must therefore live
    // until the conversion is done.
    const auto* stored = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
    // Allocated zeroed, and freed at the end whether or not the conversion and the read succeed.
    auto* fresh = static_cast<settings::DriverDevmode*>(GlobalAlloc(GPTR, sizeof(settings::DriverDevmode)));
    if (fresh == nullptr) return false;
    bool read = settings::ConvertDevmode(stored->pDevMode, &fresh->dm, state->printer_name, state->context) !=
                settings::kConvertFailed;
    if (read) {
        settings::LoadDocumentPackage(state->printer, state->context, fresh, record->printer_data, nullptr, nullptr);
        // A copy of the record that differs only in its DEVMODE: the entry is read from the
        // printer's settings while the page's own stay untouched.
        MessageRecord fresh_record = *record;
        fresh_record.devmode = fresh;
        read = ReadEntryRecipient(&fresh_record, out);
    }
    GlobalFree(fresh);
    return read;
}

// The recipient the entry area starts from, and is reset to after each Add: for an
// application's sheet the printer's own entry, not the document's; in the printers
// folder's sheets the page's. An entry that cannot be read gives an empty recipient:
// the page goes on.
FaxRecipient* TakeInitialEntry(const MessageRecord* record) {
    // The caller receives the block and must free it with GlobalFree; CreatePage stores it in the
    // sheet state and PageDestroy releases it. The result is null only when the allocation fails.
    // Without a sheet state it is an empty recipient.
    auto* entry = static_cast<FaxRecipient*>(GlobalAlloc(GPTR, sizeof(FaxRecipient)));
    SheetState* state = Sheet(record);
    if (entry == nullptr || state == nullptr) return entry;
    // CreatePage fills in the owner before this call, so that the host can be recognised from it.
    const PageRecord* page = GetPageRecord(record->window);
    constexpr WORD kApplicationHost = 1;
    const bool application =
        GetSheetChecks().detect_sheet_host(page != nullptr ? page->owner : nullptr, state->printer_name,
                                           state->sheet_kind) == kApplicationHost;
    const bool read =
        application ? ReadPrinterEntry(record, state, entry) : ReadEntryRecipient(record, entry);
    // Clears whatever a failed read may have left half filled.
    if (!read) std::memset(entry, 0, sizeof *entry);
    return entry;
}

// Returns a copy, so the caller can change or keep it without touching the starting entry; a
// missing state or entry gives a zeroed recipient.
FaxRecipient InitialOrEmpty(SheetState* state) {
    FaxRecipient r{};
    if (state != nullptr && InitialEntry(state) != nullptr) r = *InitialEntry(state);
    return r;
}

// The number is typed in 4018 or in 4045, so the control is looked up each time and not fixed
// here.
void FocusNumber(const MessageRecord* record) {
    SetFocus(GetDlgItem(record->window, NumberControl(record)));
}

// The sheet kind is a set of bits, so it is masked and not compared.
bool IsFaxSendSheet(const MessageRecord* record) {
    SheetState* state = Sheet(record);
    return state != nullptr && (state->sheet_kind & kSheetKindFaxSend) != 0;
}

// Asks the page's controls to check and store what they show. Zero lets the caller go on, and is
// also the answer when there is no control table; any other value means a control has refused.
int32_t ValidateAll(MessageRecord* record) {
    const ControlDescriptor* controls = nullptr;
    int32_t count = 0;
    if (!GetControlTable(record->window, static_cast<int32_t>(kFaxPageWindow), &controls, &count)) return 0;
    return BroadcastToControls(record, kUmValidate, 0, 0, controls, count, 0);
}

// Rebuilds the list of the number combo: the stored numbers first, then the fixed text 5223. That
// text must stay the last row, because PageApply leaves the last row out when it saves. Without a
// key only the fixed row is shown.
void LoadNumberHistory(const MessageRecord* record) {
    HWND combo = GetDlgItem(record->window, 4045);
    SheetState* state = Sheet(record);
    if (combo == nullptr || state == nullptr || state->context == nullptr) return;
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    std::u16string key;
    std::vector<std::u16string> entries;
    if (BuildAddressHistoryKey(state->printer, state->context->main, &key)) (void)LoadAddressHistory(key.c_str(), &entries);
    for (const std::u16string& e : entries) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.c_str()));
    WCHAR last[257] = {};
    if (LoadStringW(settings::GetResourceModule(), 5223, last, 257) > 0)
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(last));
}

// Number field and number combo take each other's place: setting 1 shows the combo 4045, any other
// value the edit field 4018.
void ShowNumberField(const MessageRecord* record) {
    const bool history = NumberOr(record, settings::kItemFaxNumberHistory, 0) == 1;
    ShowWindow(GetDlgItem(record->window, 4018), history ? SW_HIDE : SW_SHOW);
    ShowWindow(GetDlgItem(record->window, 4045), history ? SW_SHOW : SW_HIDE);
}

// ---- the checks of a new recipient ---------------------------------------------------------

// Code 1-6 of the rules, or 0 when the recipient may join.
int CheckEntry(const MessageRecord* record, const FaxRecipient& r) {
    FaxRuleContext context;
    FaxSendListRecord* list = List(record);
    // -1 means the check could not be made, which is different from a refusal: AddHandler then
    // does nothing and LeavePage keeps the page.
    if (!RuleContext(record, &context) || list == nullptr) return -1;
    int code = 0;
    return CheckNewRecipient(context, list->Recipients, r, &code) ? 0 : code;
}

// Follows a successful AddRecipient. The count is taken from the list itself, the number goes into
// the history when that is switched on, and the entry area returns to its starting recipient.
// `added` must be the caller's own copy, since the entry settings are overwritten here.
void AfterAdd(MessageRecord* record, const FaxRecipient& added) {
    FaxSendListRecord* list = List(record);
    (void)WriteNumber(record, settings::kItemFaxRecipientCount,
                      list != nullptr ? GetPtrListCount(list->Recipients) : 0);
    if (NumberOr(record, settings::kItemFaxNumberHistory, 0) == 1) PushNumberHistory(record, added.Number);
    ShowEntryRecipient(record, InitialOrEmpty(Sheet(record)), true);
}

// Bits of the features the recipients use: 1 a mailbox, 2 an F-code, 4 its password.
int BroadcastFeatures(const FaxSendListRecord* list) {
    // The bits are gathered over the whole list, so they need not come from one recipient: one
    // with a mailbox and another with an F-code and its password give 1 + 2 + 4 = 7. A missing
    // list or a null element adds nothing.
    int bits = 0;
    const int n = list != nullptr ? GetPtrListCount(list->Recipients) : 0;
    for (int i = 0; i < n; ++i) {
        const auto* r = static_cast<const FaxRecipient*>(PtrListAt(list->Recipients, i));
        if (r == nullptr) continue;
        if (r->BoxKind == 1) bits |= 1;
        if (r->FCode[0] != 0) bits |= 2;
        if (r->FCodePassword[0] != 0) bits |= 4;
    }
    return bits;
}

// The broadcast notice: true lets the page go.
bool PassBroadcastNotice(const MessageRecord* record) {
    FaxSendListRecord* list = List(record);
    // The notice concerns lists of more than one recipient, sent without a cover sheet or with one
    // for each recipient. In other cases the bits stay 0 and the page may go.
    const bool applies = (NumberOr(record, settings::kItemFaxCoverSheet, 0) == 0 ||
                          NumberOr(record, settings::kItemFaxCoverPerRecipient, 0) == 1) &&
                         list != nullptr && GetPtrListCount(list->Recipients) > 1;
    const int bits = applies ? BroadcastFeatures(list) : 0;
    if (bits == 0) return true;
    HINSTANCE module = settings::GetResourceModule();
    const bool card_one = CardKind(record) == 1;
    std::u16string text;
    // The message is put together from pieces, and 0 marks one to leave out. With bits 5, a
    // mailbox and an F-code password, the texts are 4631, 4633, 4635 and then 4632, or 5199 for
    // card kind 1.
    const UINT ids[] = {4631, (bits & 1) ? 4633u : 0u, (bits & 2) ? 4634u : 0u, (bits & 4) ? 4635u : 0u,
                        card_one ? 5199u : 4632u};
    for (UINT id : ids) {
        if (id == 0) continue;
        WCHAR piece[256] = {};
        if (LoadStringW(module, id, piece, 256) > 0) text += piece;
    }
    // Card kind 1 gets no choice: the message has only OK, and the page stays.
    if (card_one) {
        (void)ShowMessageBox(record->window, kCaption, nullptr, MB_OK | MB_ICONWARNING, -3, text.c_str());
        return false;
    }
    return ShowMessageBox(record->window, kCaption, nullptr, MB_OKCANCEL | MB_ICONINFORMATION, -3, text.c_str()) == IDOK;
}

// ---- page messages --------------------------------------------------------------------------

void CreatePage(MessageRecord* record) {
    // Prepares the page once, in an order that matters: the history switch is loaded before the
    // number fields depend on it, and the page's owner is set before the starting entry is taken,
    // which needs it to recognise the host.
    SheetState* state = Sheet(record);
    if (state == nullptr) return;
    // The history switch from the store; a switch that cannot be had leaves the setting.
    std::u16string key;
    if (state->context != nullptr && BuildAddressHistoryKey(state->printer, state->context->main, &key))
        (void)LoadAddressHistorySwitch(key.c_str(), record->devmode, record->printer_data);
    // Set before the list view is built; LeavePage raises the same flag around its refill and
    // clears it afterwards.
    FirstFill(state) = 1;
    SenderPromptState(state) = 0;
    PageRecord* page = GetPageRecord(record->window);
    // Only a missing owner is filled in; one that is already known is kept.
    if (page != nullptr && page->owner == nullptr) page->owner = GetParent(record->window);
    (void)InitFaxListMetrics(state);
    (void)SetupRecipientListView(record);
    ApplyFaxFieldFonts(record->window);
    // In a fax send sheet the frame's OK and Cancel buttons take the texts 5075 and 5076. A text
    // that cannot be loaded leaves the button as it is.
    if (IsFaxSendSheet(record)) {
        HWND sheet = GetParent(record->window);
        WCHAR text[64] = {};
        if (LoadStringW(settings::GetResourceModule(), 5075, text, 64) > 0) SetDlgItemTextW(sheet, IDOK, text);
        if (LoadStringW(settings::GetResourceModule(), 5076, text, 64) > 0) SetDlgItemTextW(sheet, IDCANCEL, text);
        SetActiveWindow(sheet);
    }
    // A failed read of the starting entry does not fail the page: the entry starts empty.
    if (InitialEntry(state) != nullptr) GlobalFree(InitialEntry(state));
    InitialEntry(state) = TakeInitialEntry(record);
    // Makes the first activation load the number history again; ActivatePage clears the flag and
    // PageApply raises it.
    EntryAppliedOrFresh(state) = 1;
    LoadNumberHistory(record);
    // Posted, so that the message boxes open after the creation of the page has returned and not
    // in the middle of it.
    PostMessageW(record->window, kUmWarnings, static_cast<WPARAM>(kNoId), 0);
}

// Runs each time the page comes to the front. The history is read again only when the flag says
// the page is fresh or applied and the history is in use, so ordinary page changes keep the
// combo's contents.
void ActivatePage(MessageRecord* record) {
    ShowNumberField(record);
    SheetState* state = Sheet(record);
    if (state != nullptr && EntryAppliedOrFresh(state) != 0 &&
        NumberOr(record, settings::kItemFaxNumberHistory, 0) == 1) {
        EntryAppliedOrFresh(state) = 0;
        LoadNumberHistory(record);
    }
    const BOOL editable = state != nullptr && state->editable != 0 ? TRUE : FALSE;
    EnableWindow(GetDlgItem(record->window, 4022), editable);
    // The cover-sheet button opens its dialog only when one is joined to it.
    const ControlDescriptor* cover = FindControlDescriptor(record->window, 0, 4024);
    EnableWindow(GetDlgItem(record->window, 4024), editable && cover != nullptr && cover->kind_data != nullptr);
    SendMessageW(record->window, 2537, 4046, 0);
    PostMessageW(record->window, kFaxWindowShownMessage, 0, 0);
}

// 1 keeps the page.
int32_t LeavePage(MessageRecord* record) {
    // Settles the page before it is left: validates the fields, refreshes the list in a fax send
    // sheet, then deals with a number that was typed but not added. A returned 0 lets the page go.
    SheetState* state = Sheet(record);
    if (state == nullptr) return 0;
    // While a dialog of the page is marked open the fields are not checked, and further down no
    // questions are asked.
    if (SubDialogOpen(state) == 0 && ValidateAll(record) != 0) return 1;
    FaxSendListRecord* list = List(record);
    if (list == nullptr) return 0;
    const bool fax_sheet = IsFaxSendSheet(record);
    // The printer data may have changed since the list was filled, so it is loaded and the list
    // refilled before the recipients are counted. FirstFill is raised only for the refill.
    if (fax_sheet) {
        SetStoredCardKind(record, CardKind(record));
        FirstFill(state) = 1;
        if (settings::LoadPrinterData(state->printer, record->printer_data, state->context)) {
            (void)RefillRecipientList(record);
            SendMessageW(record->window, 2535, 4016, 0);
        }
        FirstFill(state) = 0;
    }
    (void)WriteNumber(record, settings::kItemFaxRecipientCount, GetPtrListCount(list->Recipients));
    // The count above is stored even in this case; only the messages and the handling of the typed
    // number are skipped.
    if (SubDialogOpen(state) != 0) return 0;
    // Each refusal from here on ends at the number field, where the user can put it right.
    auto stay = [&] {
        FocusNumber(record);
        return 1;
    };
    std::u16string number;
    (void)ReadText(record, settings::kItemFaxNumber, &number);
    FaxRuleContext context;
    // No number typed means there is nothing to add, and only the list is judged. An empty list
    // holds back a fax send sheet alone; in other sheets it is allowed.
    if (IsBlank(number.c_str())) {
        if (fax_sheet && GetPtrListCount(list->Recipients) == 0) {
            (void)Box(record->window, 5015, MB_OK | MB_ICONWARNING);
            return stay();
        }
        if (fax_sheet && !PassBroadcastNotice(record)) return stay();
        // Only the limit of card kind 1 keeps the page here; another code from the same check lets
        // it go.
        int code = 0;
        if (RuleContext(record, &context) && !CheckFaxDestinationLimit(context, list->Recipients, &code) &&
            code == kNewRecipientCardOneLimit) {
            (void)Box(record->window, 5195, MB_OK | MB_ICONWARNING);
            return stay();
        }
        return 0;
    }
    // A number was typed although no fax can be sent. The fax send sheet refuses; elsewhere the
    // number is removed from both setting and field, so that it is not met again on the next
    // leave.
    if (NoFaxPossible(record)) {
        if (fax_sheet) {
            (void)Box(record->window, 5015, MB_OK | MB_ICONWARNING);
            return stay();
        }
        (void)WriteText(record, settings::kItemFaxNumber, u"", 258);
        SetDlgItemTextW(record->window, NumberControl(record), u"");
        return 0;
    }
    FaxRecipient entry{};
    if (!CurrentEntryRecipient(record, &entry)) return 0;
    const int code = CheckEntry(record, entry);
    if (code == kNewRecipientCardOneLimit) {
        (void)Box(record->window, 5195, MB_OK | MB_ICONWARNING);
        return stay();
    }
    if (code > 0) {
        // Indexed by the rule code, so it needs a place for each code from 0 to 6; code 2, for
        // example, shows text 5036. OK gives up the typed recipient and resets the entry settings,
        // while Cancel stays so that it can be corrected.
        static constexpr int kLeaveMessage[7] = {0, 5034, 5036, 5014, 0, 5204, 5205};
        if (Box(record->window, kLeaveMessage[code], MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) return stay();
        (void)WriteEntryRecipient(record, InitialOrEmpty(state));
        return 0;
    }
    if (code < 0) return stay();
    // The recipient passes the rules but was not added. OK adds it now; Cancel goes back to it
    // with nothing changed.
    if (Box(record->window, 5005, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) return stay();
    if (!AddRecipient(record, entry)) return stay();
    AfterAdd(record, entry);
    ShowRecipientDetails(record, u" ");
    EnableWindow(GetDlgItem(record->window, 4006), TRUE);
    // Asked after the addition, because the new recipient counts: a list of one that has just
    // become two now falls under the notice. If the page stays, the recipient remains in the list.
    if (fax_sheet && !PassBroadcastNotice(record)) return stay();
    return 0;
}

// Shows the most general reason alone: no fax possible, then all recipients dropped. Only when
// neither holds are the fax and IP warnings given, and then both may appear in turn.
void ShowDroppedWarnings(MessageRecord* record) {
    SheetState* state = Sheet(record);
    if (state == nullptr) return;
    if (NoFaxPossible(record)) {
        (void)Box(record->window, 5206, MB_OK | MB_ICONWARNING);
    } else if ((DroppedFlags(state) & kDroppedAll) != 0) {
        (void)Box(record->window, 5220, MB_OK | MB_ICONWARNING);
    } else {
        if ((DroppedFlags(state) & kDroppedFax) != 0) (void)Box(record->window, 5221, MB_OK | MB_ICONWARNING);
        if ((DroppedFlags(state) & kDroppedIp) != 0) (void)Box(record->window, 5222, MB_OK | MB_ICONWARNING);
    }
    // Cleared on each path, so that a drop is reported once.
    DroppedFlags(state) = 0;
}

// Takes the messages that concern the page and not one control. Only the result for leaving
// matters to the sheet: LeavePage's 1 passes through here and keeps the page.
int32_t PageHandler(MessageRecord* record, UINT message, WPARAM, LPARAM lparam, const ControlDescriptor*,
                    const void*) {
    if (message == WM_INITDIALOG) {
        CreatePage(record);
        return 0;
    }
    if (message == kUmWarnings) {
        ShowDroppedWarnings(record);
        return 0;
    }
    const int32_t notify = GetNotificationCode(message, lparam);
    if (notify == kPsnSetActive) ActivatePage(record);
    if (notify == kPsnKillActive) return LeavePage(record);
    return 0;
}

// ---- buttons --------------------------------------------------------------------------------

int32_t AddHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM, const ControlDescriptor*, const void*) {
    // Adds the typed recipient. Validation comes first so that the settings hold what the fields
    // show; then the entry is gathered and checked. A refusal returns before the list is touched,
    // and what was typed stays in place.
    if (message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED) return 0;
    if (ValidateAll(record) != 0) return 0;
    FaxRecipient entry{};
    if (!CurrentEntryRecipient(record, &entry)) return 0;
    const int code = CheckEntry(record, entry);
    if (code < 0) return 0;
    switch (code) {
        case 0:
            break;
        case kNewRecipientListFull:
        case kNewRecipientCardOneLimit:
        case kNewRecipientModelLimit: {
            // The three limits differ only in their text: 5001, 5195 and 5207.
            const int text = code == kNewRecipientListFull ? 5001 : code == kNewRecipientCardOneLimit ? 5195 : 5207;
            if (Box(record->window, text, MB_OK | MB_ICONWARNING) == IDOK) FocusNumber(record);
            return 0;
        }
        case kNewRecipientWeightLimit: {
            FaxRuleContext context;
            int total = 0;
            // The total is that of the present list, without the refused recipient. The list can
            // be used untested, because CheckEntry returns -1 when there is none and the handler
            // has then already ended. If the rule context is not available, the message shows 0.
            if (RuleContext(record, &context)) (void)DestinationTotal(context, List(record)->Recipients, &total);
            WCHAR* text = nullptr;
            if (FormatResourceString(record->window, &text, 0, 5203, total) && text != nullptr) {
                const int answer =
                    ShowMessageBox(record->window, kCaption, nullptr, MB_OK | MB_ICONWARNING, -3, text);
                GlobalFree(text);
                if (answer == IDOK) FocusNumber(record);
            }
            return 0;
        }
        // The only refusal the user may overrule: OK leaves the switch and adds the recipient a
        // second time.
        case kNewRecipientDuplicate:
            if (Box(record->window, 5000, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) {
                FocusNumber(record);
                return 0;
            }
            break;
        case kNewRecipientFieldsTooLong:
            if (Box(record->window, 5002, MB_OK | MB_ICONWARNING) == IDOK) SetFocus(GetDlgItem(record->window, 4003));
            return 0;
        // A code without a case adds nothing.
        default:
            return 0;
    }
    if (!AddRecipient(record, entry)) return 0;
    // The entry area is reset first, so that the button states below are worked out from the
    // emptied entry and the longer list.
    AfterAdd(record, entry);
    ShowRecipientDetails(record, u"\r\n");
    UpdateListButtons(record);
    UpdateAddButton(record);
    FocusNumber(record);
    return 0;
}

// Moves one listed recipient back into the entry area, replacing what stood there. It needs
// exactly one selected row; with none or several the click does nothing.
int32_t EditHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM, const ControlDescriptor*, const void*) {
    if (message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED || SelectedCount(record) != 1) return 0;
    HWND view = GetDlgItem(record->window, 4002);
    // The row number serves as the index into the recipient list too, so view and list must keep
    // the same order and length.
    const int row = static_cast<int>(SendMessageW(view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    FaxSendListRecord* list = List(record);
    auto* r = list != nullptr ? static_cast<FaxRecipient*>(PtrListAt(list->Recipients, row)) : nullptr;
    if (r == nullptr) return 0;
    // Copied before the block is freed, because the controls are filled from it further down.
    const FaxRecipient taken = *r;
    (void)WriteEntryRecipient(record, taken);
    (void)PtrListRemoveAt(list->Recipients, row);
    // Freed only after its pointer has left the list, so the list never holds a released block.
    GlobalFree(r);
    SendMessageW(view, LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
    // The address kind is used as the row of the combo, which works because its texts stand in the
    // order of the values.
    SendMessageW(GetDlgItem(record->window, 4016), CB_SETCURSEL, taken.AddressKind, 0);
    SetDlgItemTextW(record->window, NumberControl(record), taken.Number);
    SetDlgItemTextW(record->window, 4019, taken.Name);
    SetDlgItemTextW(record->window, 4021, taken.Company);
    ShowEntryAttributes(record);
    (void)WriteNumber(record, settings::kItemFaxRecipientCount, GetPtrListCount(list->Recipients));
    ShowRecipientDetails(record, u"\r\n");
    UpdateListButtons(record);
    UpdateAddButton(record);
    FocusNumber(record);
    return 0;
}

// Removes the selected rows and stores the count again from what is left, so the setting is right
// even when nothing was deleted. The focus goes to the list, ready for the next selection.
int32_t DeleteHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM, const ControlDescriptor*,
                      const void*) {
    if (message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED) return 0;
    (void)DeleteSelectedRows(record);
    if (FaxSendListRecord* list = List(record))
        (void)WriteNumber(record, settings::kItemFaxRecipientCount, GetPtrListCount(list->Recipients));
    ShowRecipientDetails(record, u"\r\n");
    UpdateListButtons(record);
    SetFocus(GetDlgItem(record->window, 4002));
    return 0;
}

// The recipients go before the defaults are restored, and the entry area is filled afterwards,
// because only then do the settings hold the default entry. If that entry cannot be read, the area
// keeps what it shows.
int32_t DefaultsHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                        const ControlDescriptor* descriptor, const void* kind_data) {
    if (message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED) return 0;
    (void)ClearRecipients(record);
    (void)WriteNumber(record, settings::kItemFaxRecipientCount, 0);
    SetDlgItemTextW(record->window, 4007, u"");
    EnableWindow(GetDlgItem(record->window, 4005), FALSE);
    UpdateListButtons(record);
    ResetColumnWidths(record);
    (void)PerformButtonAction(record, message, wparam, lparam, descriptor,
                              static_cast<const ButtonActionData*>(kind_data));
    // The entry area shows what the defaults left.
    FaxRecipient entry{};
    if (ReadEntryRecipient(record, &entry)) ShowEntryRecipient(record, entry, true);
    UpdateAddButton(record);
    return 0;
}

int32_t OptionsHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                       const ControlDescriptor* descriptor, const void*) {
    if (message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED) return 0;
    SheetState* state = Sheet(record);
    // What was typed is committed first: the dialog edits the entry's settings.
    if (state == nullptr || ValidateAll(record) != 0) return 0;
    // Raised before the dialog opens, so that a leave during that time skips the validation and
    // the questions in LeavePage.
    SubDialogOpen(state) = 1;
    // Card kind 1 gets the reduced dialog 4423, other cards the full dialog 4400.
    const ButtonActionData* action = CardKind(record) == 1 ? &kOpenReducedOptions : &kOpenOptions;
    (void)PerformButtonAction(record, message, wparam, lparam, descriptor, action);
    // The action returns when the modal dialog has closed; the summary of the entry's options is
    // then brought up to date.
    ShowEntryAttributes(record);
    return 0;
}

// Does nothing without action data, the same condition under which ActivatePage leaves button 4024
// disabled. The typed entry is validated before the dialog opens.
int32_t CoverHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                     const ControlDescriptor* descriptor, const void* kind_data) {
    if (message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED || kind_data == nullptr) return 0;
    SheetState* state = Sheet(record);
    if (state == nullptr || ValidateAll(record) != 0) return 0;
    SubDialogOpen(state) = 1;
    return PerformButtonAction(record, message, wparam, lparam, descriptor, static_cast<const ButtonActionData*>(kind_data));
}

// Serves buttons 4044 and 4047, whose table entries say which dialog to open. PageApply reaches
// the first of them by running its action with a click of its own making.
int32_t LauncherHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                        const ControlDescriptor* descriptor, const void* kind_data) {
    if (message != WM_COMMAND || kind_data == nullptr) return 0;
    return PerformButtonAction(record, message, wparam, lparam, descriptor, static_cast<const ButtonActionData*>(kind_data));
}

int32_t ToolHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM, const ControlDescriptor*, const void*) {
    if (message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED) return 0;
    // Zero means there is nothing to report; otherwise the result is the number of the warning
    // text.
    const UINT warning = StartPhoneBookViewer(settings::GetResourceModule());
    if (warning != 0) (void)Box(record->window, static_cast<int>(warning), MB_OK | MB_ICONWARNING);
    return 0;
}

// ---- apply and destroy ----------------------------------------------------------------------

int32_t PageApply(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t number, HandlerArgs* args) {
    MessageRecord* record = args != nullptr ? args->record : nullptr;
    SheetState* state = GetSheetState(window);
    // Without a record or a sheet state there is nothing of the page's own to check, so the
    // framework applies alone.
    if (record == nullptr || state == nullptr) return DefaultApply(window, message, wparam, lparam, number, args);
    SetStoredCardKind(record, CardKind(record));
    if (NumberOr(record, settings::kItemFaxCoverSheet, 0) != 0) {
        // Results 1, 3 and 4 refuse the apply. 1 shows the notice and then opens the cover dialog,
        // 3 opens the cover dialog directly, and 4 refuses without opening one. -1 ends the
        // handler with 0 before the history is saved; other results go on.
        const int check = CheckSenderAgainstStore(record);
        if (check == 1 || check == 3) {
            if (check == 1) {
                (void)RunControlButtonAction(record, MAKEWPARAM(4044, BN_CLICKED), 0, 4044);
                // Records why the cover dialog is about to open: 1 after the notice, 2 without it.
                // CreatePage starts the value at 0.
                SenderPromptState(state) = 1;
            } else {
                SenderPromptState(state) = 2;
            }
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(4024, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, 4024)));
        }
        if (check == 1 || check == 3 || check == 4) {
            // A dialog procedure passes its answer to a notification through DWLP_MSGRESULT and
            // returns nonzero to make it count. This value cancels the apply and keeps the sheet
            // on the page.
            SetWindowLongPtrW(window, DWLP_MSGRESULT, PSNRET_INVALID_NOCHANGEPAGE);
            return 1;
        }
        if (check == -1) return 0;
    }
    // The number history from the combo, its fixed last entry left out.
    if (state->context != nullptr) {
        std::u16string key;
        HWND combo = GetDlgItem(window, 4045);
        std::vector<std::u16string> entries;
        const LRESULT count = combo != nullptr ? SendMessageW(combo, CB_GETCOUNT, 0, 0) : 0;
        // i + 1 < count leaves out the last row: of 4 rows, 0, 1 and 2 are saved, and of 1 row
        // none. No more than ten numbers are kept.
        for (LRESULT i = 0; i + 1 < count && entries.size() < 10; ++i) {
            WCHAR text[130] = {};
            // CB_GETLBTEXT takes no buffer size, so the length is asked first: up to 128
            // characters and the end fit into 130. A longer row is not copied and is stored as an
            // empty entry.
            if (SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) < 129)
                SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            entries.emplace_back(text);
        }
        if (BuildAddressHistoryKey(state->printer, state->context->main, &key))
            (void)SaveAddressHistory(key.c_str(), entries, record->devmode, record->printer_data);
        // Comes after the saving, which reads the same combo. With the history switched off only
        // the fixed row remains.
        if (NumberOr(record, settings::kItemFaxNumberHistory, 0) != 1 && combo != nullptr) {
            SendMessageW(combo, CB_RESETCONTENT, 0, 0);
            WCHAR last[257] = {};
            if (LoadStringW(settings::GetResourceModule(), 5223, last, 257) > 0)
                SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(last));
        }
    }
    // Tells ActivatePage to load the history again, since the stored one has just been written.
    EntryAppliedOrFresh(state) = 1;
    return DefaultApply(window, message, wparam, lparam, number, args);
}

// Releases what the page holds itself, then lets the framework finish. DefaultDestroy comes last
// because the steps before it still use the sheet state, the controls and the window.
int32_t PageDestroy(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t number, HandlerArgs* args) {
    SheetState* state = GetSheetState(window);
    if (state != nullptr && InitialEntry(state) != nullptr) {
        GlobalFree(InitialEntry(state));
        // Set to null so that a later creation or destruction does not free the block again.
        InitialEntry(state) = nullptr;
    }
    HWND view = GetDlgItem(window, 4002);
    if (view != nullptr) {
        // Setting a null image list returns the previous one and detaches it from the view, so it
        // can be destroyed here without the view still using it.
        HIMAGELIST icons = reinterpret_cast<HIMAGELIST>(SendMessageW(view, LVM_SETIMAGELIST, LVSIL_SMALL, 0));
        if (icons != nullptr) ImageList_Destroy(icons);
    }
    FreeFaxFieldFont(window);
    return DefaultDestroy(window, message, wparam, lparam, number, args);
}

// The handler FaxPageProcedure uses for kUmWarnings; it needs only the record, and shows nothing
// without one.
int32_t PageWarnings(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t, HandlerArgs* args) {
    if (args == nullptr || args->record == nullptr) return 0;
    (void)window;
    (void)wparam;
    (void)lparam;
    ShowDroppedWarnings(args->record);
    (void)message;
    return 0;
}

// ---- the table --------------------------------------------------------------------------------

constexpr int kKindTexts[] = {61320, 61321, 61322, 0};
// The position of a text is the address kind; EditHandler selects the row by that value, so the
// order must not change.
constexpr ChoiceCombo kKindChoice{settings::kItemFaxAddressKind, kKindTexts};
constexpr int kTimeKindTexts[] = {61351, 61352, 0};
constexpr ChoiceCombo kTimeKindChoice{settings::kItemFaxTimeKind, kTimeKindTexts};
// The sizes follow the rule of the other text fields: (40 + 1) * 2 = 82 bytes for the name and (82
// + 1) * 2 = 166 for the company.
constexpr TextField kNameField{settings::kItemFaxName, 82,   40, kTextSingle, kTextDbcs,
                               kTextForbidden,         5006, 0};
constexpr UINT kCompanySingle[] = {9231, 9235, 9220, 9234, 9221, 0};
constexpr TextField kCompanyField{
    settings::kItemFaxCompany, 166, 82, kCompanySingle, kTextDbcs, kTextForbidden, 5006, 2};
// The edit field and its spin button share this record, so typing and stepping keep to the same
// limits, 0 to 23 for hours and 0 to 59 for minutes.
constexpr TimeField kHourField{settings::kItemFaxHour, 4011, 0, 23};
constexpr TimeField kMinuteField{settings::kItemFaxMinute, 4015, 0, 59};
constexpr Switch kDelayedSwitch{settings::kItemFaxDelayed};
constexpr Switch kCoverSwitch{settings::kItemFaxCoverSheet};
constexpr ButtonActionData kRestoreDefaults{kActionRestoreDefaults, nullptr};


constexpr uint16_t kCombo = 1, kEdit = 4, kButton = kKindPushButton, kCheck = kKindCheckBox,
                   kText = kKindStaticText, kSpin = kKindUpDown, kListView = 0;

// In the template's order, which is the tab order: the entry area, the list, the send
// time and the cover sheet; the page handler first.
const ControlDescriptor kPageControls[] = {
    {kNoId, 0, nullptr, 0, PageHandler, nullptr, kNoId, kNoId, nullptr},
    {4016, 0, nullptr, kCombo, AddressKindHandler, &kKindChoice, kNoId, kNoId, nullptr},
    {4022, 0, nullptr, kButton, OptionsHandler, nullptr, kNoId, kNoId, nullptr},
    {4018, 0, nullptr, kEdit, NumberFieldHandler, nullptr, kNoId, kNoId, nullptr},
    {4045, 0, nullptr, kCombo, NumberFieldHandler, nullptr, kNoId, kNoId, nullptr},
    {4019, 0, nullptr, kEdit, TextFieldHandler, &kNameField, kNoId, kNoId, nullptr},
    {4021, 0, nullptr, kEdit, TextFieldHandler, &kCompanyField, kNoId, kNoId, nullptr},
    {4020, 0, nullptr, kText, EntryAttributesHandler, nullptr, kNoId, kNoId, nullptr},
    {4003, 0, nullptr, kButton, AddHandler, nullptr, kNoId, kNoId, nullptr},
    {4004, 0, nullptr, kButton, EditHandler, nullptr, kNoId, kNoId, nullptr},
    {4006, 0, nullptr, kButton, DeleteHandler, nullptr, kNoId, kNoId, nullptr},
    {4046, 0, nullptr, kButton, RegisterHandler, nullptr, kNoId, kNoId, nullptr},
    {4002, 0, nullptr, kListView, RecipientListHandler, nullptr, kNoId, kNoId, nullptr},
    {4007, 0, nullptr, kText, nullptr, nullptr, kNoId, kNoId, nullptr},
    {4008, 0, nullptr, kCombo, BookFileHandler, nullptr, kNoId, kNoId, nullptr},
    {4009, 0, nullptr, kButton, BrowseHandler, nullptr, kNoId, kNoId, nullptr},
    {4005, 0, nullptr, kButton, AddressBookHandler, nullptr, kNoId, kNoId, nullptr},
    {4010, 0, nullptr, kCheck, SwitchHandler, &kDelayedSwitch, kNoId, kNoId, nullptr},
    {4011, 0, nullptr, kEdit, TimeFieldHandler, &kHourField, kNoId, kNoId, nullptr},
    {4012, 0, nullptr, kSpin, TimeSpinHandler, &kHourField, kNoId, kNoId, nullptr},
    {4015, 0, nullptr, kEdit, TimeFieldHandler, &kMinuteField, kNoId, kNoId, nullptr},
    {4014, 0, nullptr, kSpin, TimeSpinHandler, &kMinuteField, kNoId, kNoId, nullptr},
    {4013, 0, nullptr, kCombo, ChoiceComboHandler, &kTimeKindChoice, kNoId, kNoId, nullptr},
    {4023, 0, nullptr, kCheck, SwitchHandler, &kCoverSwitch, kNoId, kNoId, nullptr},
    {4024, 0, nullptr, kButton, CoverHandler, FaxCoverLaunch(), kNoId, kNoId, nullptr},
    {4041, 0, nullptr, kButton, ToolHandler, nullptr, kNoId, kNoId, nullptr},
    {1090, 0, nullptr, kButton, DefaultsHandler, &kRestoreDefaults, kNoId, kNoId, nullptr},
    {4044, 0, nullptr, kButton, LauncherHandler, &kOpenNotice, kNoId, kNoId, nullptr},
    {4047, 0, nullptr, kButton, LauncherHandler, &kOpenWait, kNoId, kNoId, nullptr},
};
constexpr int32_t kPageHelp[] = {4002, 30000, 4003, 30100, 4004, 30200, 4006, 30300, 0};
// The fixed labels greyed with their fields (the number's label with the field shown of the
// two).
constexpr int32_t kPageLabels[] = {4030, 4016, 4031, 4018, 4031, 4045, 4032, 4019, 4033, 4021, 4035, 4008, 4034, 4015, 0};
// The count is taken from the array, so an added control cannot be forgotten here.
constexpr ControlTable kPageTable{kPageControls, static_cast<uint16_t>(std::size(kPageControls)), 9999, kPageHelp,
                                  nullptr, 0, kPageLabels};

}  // namespace


}  // namespace faxpage

namespace {
// One hook for the whole module; null means nobody is told.
FaxWindowShown g_shown_hook = nullptr;
}  // namespace

// Replaces the hook set before; null switches the reports off.
void SetFaxWindowShownHook(FaxWindowShown hook) {
    g_shown_hook = hook;
}

// Returns true for the shown message even when no hook is set, so the dialog procedures never pass
// it to the framework. The window number tells the hook which of the fax windows has appeared.
bool HandleFaxWindowShown(HWND window, UINT message, uint32_t window_number) {
    if (message != kFaxWindowShownMessage) return false;
    if (g_shown_hook != nullptr) g_shown_hook(window, window_number);
    return true;
}

// The order of the tests is fixed: the end of the window comes first, then the shown message, then
// the warnings, which have a slot of their own and skip the lookup. A message without a slot
// returns 0, which leaves it to the default dialog handling.
INT_PTR CALLBACK FaxPageProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (ForgetPageRecordAtEnd(window, message)) return 0;
    if (HandleFaxWindowShown(window, message, kFaxPageWindow)) return 0;
    SlotHandler handler = nullptr;
    int32_t slot = -1;
    if (message == 2534) {
        return DialogResult(InvokeMessageHandler(window, message, wparam, lparam, 0, kFrameMainPage,
                                                 faxpage::PageWarnings, faxpage::kSlotWarnings));
    }
    if (!LookupMessageSlot(message, wparam, lparam, kFrameMainPage, &handler, &slot)) return 0;
    (void)OverrideMessageHandler(faxpage::PageDestroy, faxpage::kSlotDestroy, &handler, slot);
    (void)OverrideMessageHandler(faxpage::PageApply, kSlotApply, &handler, slot);
    // The page's controls write their settings themselves: a change made by the user
    // lights the sheet's Apply button, as a bound control's change does.
    const int32_t notify = message == WM_NOTIFY ? GetNotificationCode(message, lparam) : 0;
    // A command, a scroll or a control's notification may be the user's doing. The sheet's own
    // notifications are left out: PSN_SETACTIVE is -200, so the range from -299 to -200 is
    // excluded. PSN_KILLACTIVE at -201 does not count, while a list view's -101 does.
    const bool user_input = message == WM_COMMAND || message == WM_VSCROLL ||
                            (message == WM_NOTIFY && (notify > kPsnSetActive || notify < kPsnSetActive - 99));
    const PageRecord* page = user_input ? GetPageRecord(window) : nullptr;
    // A copy of the settings from before the handler runs. It stays empty for other messages,
    // which also switches off the comparison below.
    std::vector<BYTE> before;
    if (page != nullptr && page->current.devmode != nullptr) {
        const auto* bytes = reinterpret_cast<const BYTE*>(page->current.devmode);
        before.assign(bytes, bytes + sizeof(settings::DriverDevmode));
    }
    const INT_PTR result =
        DialogResult(InvokeMessageHandler(window, message, wparam, lparam, 0, kFrameMainPage, handler, slot));
    // Looked up again, because the handler may have ended the page and the earlier pointer would
    // then be stale.
    page = before.empty() ? nullptr : GetPageRecord(window);
    if (page != nullptr && page->current.devmode != nullptr &&
        std::memcmp(before.data(), page->current.devmode, before.size()) != 0)
        SendMessageW(GetParent(window), PSM_CHANGED, reinterpret_cast<WPARAM>(window), 0);
    return result;
}

// Points to a constant table that lives as long as the module; the caller does not free it.
const ControlTable* FaxPageTable() {
    return &faxpage::kPageTable;
}

}  // namespace kelv::ui
