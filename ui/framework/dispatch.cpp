// Message dispatch. A WM_NOTIFY is matched on its whole 32-bit code and only through
// an NMHDR that is there; a record that cannot be allocated refuses the page changes and
// applies it would otherwise accept; results go back to the dialog manager sign-extended.
#include "framework/dispatch.h"

#include "framework/binding.h"

#include "framework/sheet_state.h"
#include "framework/window_life_cycle.h"
#include "win/commctrl.h"
#include "settings/services/trace_log.h"

namespace kelv::ui {
namespace {

constexpr uint16_t kNotify = 78;

// Notification codes of the WM_NOTIFY rows.
constexpr int16_t kTcnSelChange = -551, kLvnItemChanged = -101, kNmDblClk = -3,
                  kNmSetFocus = -7;

constexpr UINT kWmSetText = 12, kWmTimer = 275, kWmCommand = 273, kWmVScroll = 277, kWmHScroll = 276,
               kWmWindowPosChanged = 71, kWmMeasureItem = 44, kWmDrawItem = 43, kWmVKeyToItem = 46;
// While this is set, InvokeMessageHandler does not call GlobalAlloc and takes its no-record path,
// so the refusal of page changes and applies can be tested without exhausting memory.
bool g_fail_record_allocation = false;  // test switch

// Both ends are included, and the messages between them count too. For these messages
// FindMessageControl reads the control id from wparam.
bool IsControlMessage(UINT message) {
    return (message >= kUmControl0 && message <= kUmControl7);
}

// Clearing the pointer after the free lets this run again on the same record: once after a refresh
// and once more when InvokeMessageHandler ends the record.
void ReleaseChangedIds(MessageRecord* record) {
    if (record->changed_ids != nullptr) GlobalFree(record->changed_ids);
    record->changed_ids = nullptr;
}

}  // namespace

// LookupMessageSlot scans from the top, so the order carries meaning. The WM_NOTIFY rows must stay
// next to each other, because the search for a notification code gives up at the first row of
// another message. The row with message 0 ends the scan. The last column is the index into the
// handler tables, so it must agree with the slot numbers used in HandlerTables.
const MessageSlotRow kMessageSlotTable[kSlotCount + 1] = {
    {273, 0, 0},
    {272, 0, 1},
    {kNotify, kPsnSetActive, 2},
    {kNotify, kPsnKillActive, 3},
    {kNotify, kPsnReset, 4},
    {kNotify, kPsnApply, 5},
    {kNotify, kPsnHelp, 6},
    {kNotify, kTcnSelChange, 7},
    {kNotify, kLvnItemChanged, 8},
    {kNotify, kNmDblClk, 9},
    {kNotify, kNmSetFocus, 10},
    {71, 0, 11},
    {2534, 0, 12},
    {2535, 0, 13},
    {12, 0, 14},
    {2536, 0, 15},
    {2537, 0, 16},
    {275, 0, 17},
    {277, 0, 18},
    {276, 0, 19},
    {83, 0, 20},
    {123, 0, 21},
    {44, 0, 22},
    {43, 0, 23},
    {20, 0, 24},
    {46, 0, 25},
    {783, 0, 26},
    {785, 0, 27},
    {15, 0, 28},
    {512, 0, 29},
    {2, 0, 30},
    {312, 0, 31},
    {2529, 0, 32},
    {2530, 0, 33},
    {2531, 0, 34},
    {2528, 0, 35},
    {2532, 0, 36},
    {2533, 0, 37},
    {0, 0, 0},
};

namespace {

// Slots 7, 24, 29 and 31 have no default: the dialog manager handles them unless a page
// overrides them.
struct HandlerTables {
    // One array per frame kind, indexed by slot. The empty initializers matter: a slot nobody
    // fills stays null, and InvokeMessageHandler answers a null handler with 0.
    SlotHandler page[kSlotCount] = {};
    SlotHandler sub_page[kSlotCount] = {};
    SlotHandler dialog[kSlotCount] = {};
    HandlerTables() {
        for (SlotHandler* table : {page, sub_page, dialog}) {
            // These slots concern a single control, which DefaultControlMessage finds from the
            // message's parameters.
            for (int slot : {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 23, 25, 33, 34, 37})
                table[slot] = DefaultControlMessage;
            // These slots go to every control in the window's table, not to one target.
            for (int slot : {26, 27, 28}) table[slot] = DefaultBroadcast;
            table[32] = DefaultQueryWindowNumber;
            table[2] = DefaultSetActive;
            table[3] = DefaultKillActive;
            table[4] = DefaultReset;
            table[5] = DefaultApply;
            for (int slot : {6, 20, 21}) table[slot] = DefaultHelp;
            table[22] = DefaultMeasureItem;
            table[30] = DefaultDestroy;
            table[35] = DefaultShowWarnings;
            table[36] = DefaultCycleValue;
        }
        // The three tables differ only in slots 0 and 1, the command and the initialization. Only
        // the main page filters its commands first, through DefaultPageCommand, because its Cancel
        // belongs to the surrounding sheet.
        page[1] = DefaultPageInit;
        sub_page[1] = DefaultSubPageInit;
        dialog[1] = DefaultDialogInit;
        page[0] = DefaultPageCommand;
        sub_page[0] = DefaultControlMessage;
        dialog[0] = DefaultControlMessage;
    }
};

// The tables are built on the first call and constant from then on, so a lookup made while other
// globals are still being constructed already finds them filled.
const HandlerTables& Tables() {
    static const HandlerTables tables;
    return tables;
}

}  // namespace

const SlotHandler* GetSlotHandlerTable(uint16_t frame_kind) {
    switch (frame_kind) {
        case kFrameMainPage:
            return Tables().page;
        case kFrameNestedPage:
            return Tables().sub_page;
        case kFrameModalDialog:
            return Tables().dialog;
        default:
            return nullptr;
    }
}

// Finds the row for the message, then its slot, then the default handler of the frame kind. The
// slot pointer is required and the handler pointer is optional. TRUE means only that the message
// has a slot: the handler may still be null, as for slot 7. With an unknown frame kind the answer
// is FALSE although the slot has already been stored, so callers must test the result and not the
// slot.
BOOL LookupMessageSlot(UINT message, WPARAM, LPARAM lparam, uint16_t frame_kind, SlotHandler* handler,
                       int32_t* slot) {
    if (slot == nullptr) return FALSE;
    *slot = -1;
    if (handler != nullptr) *handler = nullptr;
    int row = 0;
    while (kMessageSlotTable[row].message != 0 && kMessageSlotTable[row].message != message) ++row;
    if (kMessageSlotTable[row].message == 0) return FALSE;
    if (message == kNotify) {
        const auto* header = reinterpret_cast<const NMHDR*>(lparam);
        if (header == nullptr) return FALSE;
        // The whole code: a code that only agrees in its low 16 bits is another one.
        const auto code = static_cast<int32_t>(header->code);
        // Starts at the first WM_NOTIFY row. Code -3, for example, passes the rows of slots 2 to 8
        // and stops at slot 9.
        while (static_cast<int32_t>(kMessageSlotTable[row].code) != code) {
            // Looks at the next row before moving to it. Without this test a notification with
            // code 0 would run on into the row of message 71, whose code column is also 0, and be
            // given slot 11.
            if (kMessageSlotTable[row + 1].message != kNotify) return FALSE;
            ++row;
        }
    }
    *slot = kMessageSlotTable[row].slot;
    const SlotHandler* table = GetSlotHandlerTable(frame_kind);
    if (table == nullptr) return FALSE;
    if (handler != nullptr) *handler = table[*slot];
    return TRUE;
}

void FailMessageRecordAllocationsForTest(bool fail) {
    g_fail_record_allocation = fail;
}

// Puts the replacement in place of the default only when the message's slot is the wanted one.
// TRUE says that the arguments were valid, not that anything was replaced. The unsigned casts let
// one comparison refuse negative slots too: -1 becomes 4294967295. A null replacement is accepted
// and leaves the slot without a handler.
BOOL OverrideMessageHandler(SlotHandler replacement, int32_t wanted_slot, SlotHandler* handler, int32_t found_slot) {
    if (handler == nullptr || static_cast<uint32_t>(wanted_slot) >= kSlotCount ||
        static_cast<uint32_t>(found_slot) >= kSlotCount)
        return FALSE;
    if (wanted_slot == found_slot) *handler = replacement;
    return TRUE;
}

// Resets the whole record before filling it. The reset does not free a changed_ids list, so the
// record passed in must not own one. A window without sheet state or page record still gives TRUE,
// and the fields taken from them keep their initial values.
BOOL FillMessageRecord(MessageRecord* record, HWND window, HWND owner, int32_t window_number, UINT message,
                       uint16_t frame_kind) {
    if (record == nullptr) return FALSE;
    *record = MessageRecord{};
    record->message = message;
    record->window = window;
    record->owner = owner;
    record->window_number = window_number;
    record->frame_kind = static_cast<int16_t>(frame_kind);
    if (SheetState* state = GetSheetState(window)) {
        record->editable = state->editable;
        record->context = state->context;
    }
    // Only the pointers are copied, so what a handler changes through the record is changed in the
    // page's current settings.
    if (PageRecord* page = GetPageRecord(window)) {
        record->devmode = page->current.devmode;
        record->printer_data = page->current.printer_data;
    }
    return TRUE;
}

// Runs one handler with a record that lives just for this message. The control table, owner and
// label pairs are collected first, since the handler may destroy the window; the record and its
// list are freed afterwards, and then the labels follow their controls.
int32_t InvokeMessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                             uint16_t frame_kind, SlotHandler handler, int32_t slot) {
    if (handler == nullptr) return 0;
    const ControlDescriptor* controls = nullptr;
    int32_t count = 0;
    // A window without a control table still gets its handler called, with no controls. A
    // broadcast then visits nothing, and DefaultControlMessage answers 1.
    if (!GetControlTable(window, window_number, &controls, &count)) {
        controls = nullptr;
        count = 0;
    }
    HWND owner = nullptr;
    // A main page is owned by its parent, the sheet. Other frames take the owner stored in their
    // page record, or null when they have none.
    if (frame_kind == kFrameMainPage) {
        owner = GetParent(window);
    } else if (PageRecord* page = GetPageRecord(window)) {
        owner = page->owner;
    }
    auto* record = g_fail_record_allocation ? nullptr
                                            : static_cast<MessageRecord*>(GlobalAlloc(GPTR, sizeof(MessageRecord)));
    if (record == nullptr) {
        // Without a record nothing was checked: leaving the page or applying is refused.
        if (slot == kSlotKillActive || slot == kSlotApply) {
            (void)settings::TracePrint(u"InvokeMessageHandler: no message record for slot %d, refused\n", slot);
            // The property sheet reads its answer from DWLP_MSGRESULT, and returning 1 tells it
            // that an answer is there. PSNRET_INVALID has the value 1, so it serves both
            // notifications: it refuses the apply, and as a nonzero answer it keeps the page from
            // losing activation.
            SetWindowLongPtrW(window, DWLP_MSGRESULT, PSNRET_INVALID);
            return 1;
        }
        return 0;
    }
    (void)FillMessageRecord(record, window, owner, window_number, message, frame_kind);
    HandlerArgs args{record, controls, count, frame_kind};
    // The pairs are constant data: taken before the handler, which may end the sheet.
    const ControlTable* table = FindControlTable(window, window_number);
    const int32_t* labels = table != nullptr ? table->control_labels : nullptr;
    const int32_t result = handler(window, message, wparam, lparam, window_number, &args);
    // A handler may leave a list of changed settings that no refresh has consumed. The record owns
    // it, so it has to go before the record does.
    ReleaseChangedIds(record);
    GlobalFree(record);
    // The handler may have ended the window, hence the IsWindow test. During WM_DESTROY the window
    // still exists, but its labels no longer need updating.
    if (labels != nullptr && message != WM_DESTROY && IsWindow(window)) FollowControlLabels(window, labels);
    return result;
}

// The array holds pairs of label id and control id and ends at a label id of 0. With {10, 20, 0},
// label 10 is enabled or disabled to match control 20. A pair with a missing window or a hidden
// control is skipped, and its label stays as it was.
void FollowControlLabels(HWND window, const int32_t* pairs) {
    for (; pairs != nullptr && pairs[0] != 0; pairs += 2) {
        HWND label = GetDlgItem(window, pairs[0]);
        HWND control = GetDlgItem(window, pairs[1]);
        // Its own style: a control of a page not yet shown counts as shown.
        if (label == nullptr || control == nullptr || (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) == 0) continue;
        // IsWindowEnabled promises only a nonzero value for an enabled window, so both sides are
        // brought to TRUE or FALSE before they are compared. EnableWindow is then called only on a
        // real difference.
        const BOOL enabled = IsWindowEnabled(control) ? TRUE : FALSE;
        if ((IsWindowEnabled(label) ? TRUE : FALSE) != enabled) EnableWindow(label, enabled);
    }
}

HWND GetMessageWindow(const MessageRecord* record) {
    return record != nullptr ? record->window : nullptr;
}

HWND GetMessageOwner(const MessageRecord* record) {
    return record != nullptr ? record->owner : nullptr;
}

// Like the other getters with an out parameter, it leaves the caller's variable untouched when the
// record is null.
BOOL GetMessageWindowNumber(const MessageRecord* record, int32_t* out) {
    if (record == nullptr || out == nullptr) return FALSE;
    *out = record->window_number;
    return TRUE;
}

BOOL GetMessageFrameKind(const MessageRecord* record, int16_t* out) {
    if (record == nullptr || out == nullptr) return FALSE;
    *out = record->frame_kind;
    return TRUE;
}

BOOL GetMessageEditable(const MessageRecord* record, int32_t* out) {
    if (record == nullptr || out == nullptr) return FALSE;
    *out = record->editable;
    return TRUE;
}

settings::ModelContext* GetMessageModelContext(const MessageRecord* record) {
    return record != nullptr ? record->context : nullptr;
}

// The devmode is stored before the printer data pointer is checked. A caller that passes null for
// the printer data gets FALSE but still receives the devmode.
BOOL GetMessageSettings(const MessageRecord* record, settings::DriverDevmode** devmode,
                        settings::PrinterData** printer_data) {
    if (record == nullptr || devmode == nullptr) return FALSE;
    *devmode = record->devmode;
    if (printer_data == nullptr) return FALSE;
    *printer_data = record->printer_data;
    return TRUE;
}

// Starts from the page's current snapshot and then puts in the two pointers held by the record, so
// the result agrees with what GetMessageSettings gives for the same message. It needs a window
// that has a page record.
BOOL GetMessageSnapshot(const MessageRecord* record, SettingsSnapshot* out) {
    if (record == nullptr || out == nullptr) return FALSE;
    const PageRecord* page = GetPageRecord(record->window);
    if (page == nullptr) return FALSE;
    *out = page->current;
    out->devmode = record->devmode;
    out->printer_data = record->printer_data;
    return TRUE;
}

BOOL SetMessageCode(MessageRecord* record, UINT message) {
    if (record == nullptr) return FALSE;
    record->message = message;
    return TRUE;
}

BOOL SetActionResult(MessageRecord* record, int32_t result) {
    if (record == nullptr) return FALSE;
    record->action_result = result;
    return TRUE;
}

BOOL GetActionResult(const MessageRecord* record, int32_t* out) {
    if (record == nullptr || out == nullptr) return FALSE;
    *out = record->action_result;
    return TRUE;
}

BOOL SetButtonActionState(MessageRecord* record, int32_t action) {
    if (record == nullptr) return FALSE;
    record->button_action = action;
    return TRUE;
}

// A null record gives -1 here, where the other getters return FALSE or null.
int32_t GetButtonActionState(const MessageRecord* record) {
    return record != nullptr ? record->button_action : -1;
}

BOOL GetRefreshFlag(const MessageRecord* record, int32_t* out) {
    if (record == nullptr || out == nullptr) return FALSE;
    *out = record->refresh_requested;
    return TRUE;
}

BOOL SetRefreshFlag(MessageRecord* record, int32_t value) {
    if (record == nullptr) return FALSE;
    record->refresh_requested = value;
    return TRUE;
}

// Hands the list over to the record, which later releases it with GlobalFree, so it must be
// GlobalAlloc memory ending in a 0 id. A list held before is freed unless it is the same one,
// which makes repeating a request with the current list harmless. The source descriptor is kept as
// a pointer and must outlive the message.
BOOL RequestControlRefresh(MessageRecord* record, int32_t flag, WORD* changed_ids, const ControlDescriptor* source) {
    if (record == nullptr) return FALSE;
    record->refresh_requested = flag;
    if (record->changed_ids != changed_ids) {
        ReleaseChangedIds(record);
        record->changed_ids = changed_ids;
    }
    record->refresh_source = source;
    return TRUE;
}

WORD* GetChangedSettingIds(const MessageRecord* record) {
    return record != nullptr ? record->changed_ids : nullptr;
}

// Unlike RequestControlRefresh, this does not free the list it replaces. A caller that still needs
// or must free the old one has to fetch it with GetChangedSettingIds first. The new list is freed
// with the record.
BOOL SetChangedSettingIds(MessageRecord* record, WORD* ids) {
    if (record == nullptr) return FALSE;
    record->changed_ids = ids;
    return TRUE;
}

BOOL IsSettingChanged(const MessageRecord* record, WORD setting) {
    if (record == nullptr || record->changed_ids == nullptr) return FALSE;
    // The list ends at id 0, so 0 can never be reported as a changed setting.
    for (const WORD* id = record->changed_ids; *id != 0; ++id)
        if (*id == setting) return TRUE;
    return FALSE;
}

// Lets a control's own handler pass a message on to the handler of its kind. The value is set just
// before each handler call and cleared when the dispatch is over, so it is meaningful only inside
// a handler.
ControlHandler GetKindDefaultHandler(const MessageRecord* record) {
    return record != nullptr ? record->kind_default : nullptr;
}

const ControlDescriptor* GetRefreshSourceControl(const MessageRecord* record) {
    return record != nullptr ? record->refresh_source : nullptr;
}

BOOL FindMessageControl(HWND, UINT message, WPARAM wparam, LPARAM, const ControlDescriptor* controls, int32_t count,
                        const ControlDescriptor** out) {
    if (out == nullptr) return FALSE;
    *out = nullptr;
    int32_t id = 0;
    if (message == kWmSetText || message == kWmDrawItem || message == kWmMeasureItem || message == kNotify ||
        IsControlMessage(message)) {
        id = static_cast<int32_t>(wparam);
    } else if (message == kWmCommand) {
        // The high word holds the notification code. For MAKEWPARAM(1302, BN_CLICKED) the low word
        // gives control 1302.
        id = LOWORD(wparam);
    } else if (message == kWmWindowPosChanged || message == kWmTimer) {
        // These messages concern the window and name no control, so they go to the first
        // descriptor that has kNoId as its id.
        id = kNoId;
    } else {
        return FALSE;
    }
    // The window's own table is searched before the common buttons, so a page can give a common
    // button its own descriptor. Among duplicate ids the first one wins.
    for (int32_t i = 0; controls != nullptr && i < count; ++i) {
        if (controls[i].control_id == id) {
            *out = &controls[i];
            return TRUE;
        }
    }
    for (const ControlDescriptor& d : kCommonButtonTable) {
        if (d.control_id == id) {
            *out = &d;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL FindTargetControl(HWND window, UINT message, WPARAM wparam, LPARAM lparam, const ControlDescriptor* controls,
                       int32_t count, const ControlDescriptor** out) {
    if (out == nullptr) return FALSE;
    *out = nullptr;
    // These three messages carry the control's window handle in lparam, not an id. Each
    // descriptor's window is therefore looked up and compared with that handle.
    if (message == kWmVKeyToItem || message == kWmHScroll || message == kWmVScroll) {
        for (int32_t i = 0; controls != nullptr && i < count; ++i) {
            if (controls[i].control_id == kNoId) continue;
            if (GetDlgItem(window, controls[i].control_id) == reinterpret_cast<HWND>(lparam)) {
                *out = &controls[i];
                return TRUE;
            }
        }
        return FALSE;
    }
    return FindMessageControl(window, message, wparam, lparam, controls, count, out);
}

// Calls the controls in table order, and the last answer that differs from the default wins. With
// default 0 and answers 0, 3, 0, 5 the result is 5. For kUmValidate the loop stops at the 3, and
// the controls after it are not asked.
int32_t BroadcastToControls(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                            const ControlDescriptor* controls, int32_t count, int32_t default_result) {
    int32_t result = default_result;
    for (int32_t i = 0; record != nullptr && controls != nullptr && i < count; ++i) {
        const ControlDescriptor& d = controls[i];
        // Set even when the descriptor has its own handler, so that handler can still reach the
        // default of its kind.
        record->kind_default = LookupKindHandler(d.kind);
        const ControlHandler handler = d.handler != nullptr ? d.handler : record->kind_default;
        if (handler == nullptr) continue;
        // Written again for each control, because a handler can change the code in the record with
        // SetMessageCode.
        record->message = message;
        const int32_t answer = handler(record, message, wparam, lparam, &d, d.kind_data);
        if (answer != default_result) {
            result = answer;
            if (message == kUmValidate) break;  // the first veto ends the check
        }
    }
    if (record != nullptr) record->kind_default = nullptr;
    return result;
}

// Finds the control a message is for, runs its handler and then any refresh the handler asked for.
// An answer of 1 means nothing here served the message, which leaves it to the dialog manager. A
// window without a control table ends early with 1, so not even the common buttons are looked up
// for it.
int32_t DefaultControlMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t,
                              HandlerArgs* args) {
    const bool served = message == kWmSetText || message == kWmDrawItem || message == kWmMeasureItem ||
                        message == kWmVKeyToItem || message == kWmWindowPosChanged || message == kNotify ||
                        message == kWmCommand || message == kWmTimer || message == kWmHScroll ||
                        message == kWmVScroll || IsControlMessage(message);
    if (!served || window == nullptr || args == nullptr || args->record == nullptr || args->controls == nullptr)
        return 1;
    const ControlDescriptor* target = nullptr;
    if (!FindTargetControl(window, message, wparam, lparam, args->controls, args->count, &target))
        return message == kWmSetText ? 0 : 1;
    MessageRecord* record = args->record;
    record->kind_default = LookupKindHandler(target->kind);
    // The descriptor's own handler takes the place of the kind's default. If there is neither, the
    // message counts as handled with 0.
    const ControlHandler handler = target->handler != nullptr ? target->handler : record->kind_default;
    const int32_t result = handler != nullptr ? handler(record, message, wparam, lparam, target, target->kind_data) : 0;
    // Only the value 1 starts a refresh; other values stay in the record. The refresh waits until
    // the handler has returned, and the flag and list are cleared after it so that the same
    // changes are not shown twice.
    if (record->refresh_requested == 1) {
        // Every control redisplays the changed settings before the next message.
        (void)RefreshWindowControls(record, record->changed_ids);
        record->refresh_requested = 0;
        ReleaseChangedIds(record);
    }
    record->kind_default = nullptr;
    return result;
}

int32_t DefaultPageCommand(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                           HandlerArgs* args) {
    // The whole wparam is compared, so only a Cancel with a zero high word, such as a BN_CLICKED,
    // stops here. Other notifications from that control go on to DefaultControlMessage.
    if (message == kWmCommand && wparam == IDCANCEL) return 0;  // the sheet handles it
    return DefaultControlMessage(window, message, wparam, lparam, window_number, args);
}

int32_t DefaultQueryWindowNumber(HWND, UINT message, WPARAM, LPARAM lparam, int32_t window_number, HandlerArgs*) {
    if (message != kUmGetWindowNumber) return 1;
    // The sender passes the address of an int in lparam. With a null address nothing is stored,
    // but the answer is still 0.
    if (lparam != 0) *reinterpret_cast<int*>(lparam) = window_number;
    return 0;
}

int32_t DefaultBroadcast(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t, HandlerArgs* args) {
    if (window == nullptr || args == nullptr || args->record == nullptr) return 1;
    // With 0 as the default result, a control that returns 0 has no influence on the answer.
    return BroadcastToControls(args->record, message, wparam, lparam, args->controls, args->count, 0);
}

int32_t DefaultCycleValue(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t, HandlerArgs* args) {
    if (message != kUmControl2) return 0;
    if (window == nullptr || args == nullptr || args->record == nullptr) return 1;
    const ControlDescriptor* target = nullptr;
    if (!FindTargetControl(window, message, wparam, lparam, args->controls, args->count, &target)) return 1;
    MessageRecord* record = args->record;
    // Moves the target's setting on to its next option. For the orientation radio buttons, value 2
    // is followed by 1, and the answer is 1. A refresh follows only when the step succeeded and
    // asked for one.
    const BOOL result = SelectNextOption(record, wparam, lparam, target);
    if (result && record->refresh_requested == 1) {
        (void)RefreshWindowControls(record, record->changed_ids);
        record->refresh_requested = 0;
        ReleaseChangedIds(record);
    }
    record->kind_default = nullptr;
    return result;
}

// Uses neither the record nor the control table. Windows can send WM_MEASUREITEM for owner-drawn
// lists before WM_INITDIALOG, when the page is not yet set up. Only the height is filled in; the
// other fields stay as they came.
int32_t DefaultMeasureItem(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t, HandlerArgs*) {
    if (message != kWmMeasureItem || lparam == 0) return 1;
    auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
    measure->itemHeight = static_cast<UINT>(GetListItemHeight(window, static_cast<int32_t>(wparam)));
    return 0;
}

}  // namespace kelv::ui
