// The fax page's entry area: the recipient being edited lives in settings 1794-1818;
// its number field takes its rules from the address kind and the card kind, the name
// and company fields theirs from the table. Every text is checked at commit (the
// validation, the loss of focus and the page's leave), so pasted text meets the same
// rules as typed text; a refused text goes back to the last accepted one.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "fax_page_internal.h"
#include "framework/page_records.h"
#include "framework/text_rules.h"
#include "framework/ui_utilities.h"
#include "framework/window_life_cycle.h"
#include "settings/devmode/devmode_input.h"
#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"
#include "settings/items/item_types.h"
#include "settings/services/module_services.h"
#include "ui/fax/fax_cover.h"
#include "ui/fax/fax_store.h"
#include "win/commctrl.h"

namespace kelv::ui::faxpage {
namespace {

// Character sets of the number field (resource strings of ANSI ranges).
constexpr UINT kFaxSingle[] = {9235, 9220, 0};
// These lists are handed on as bare pointers without a count, so a new entry goes before the
// closing 0.
constexpr UINT kFaxForbidden[] = {9238, 61391, 61392, 0};
constexpr UINT kCardOneSingle[] = {9285, 0};
constexpr UINT kSpeedSingle[] = {9226, 9219, 0};
constexpr UINT kSpeedSingleCardOne[] = {9219, 0};
constexpr UINT kDbcs[] = {9233, 0};
constexpr UINT kIpSingle[] = {9235, 9220, 0};
constexpr UINT kNoQuotes[] = {61390, 0};
constexpr uint16_t kTextEmptyAllowed = 0x200;
constexpr int kLineBytes = 40;  // a line of a multi-line field

// The flag tells a failed conversion from an empty text, as both return an empty string. The
// converter's buffer belongs to this function, which copies it and then frees it with GlobalFree.
std::string Ansi(const std::u16string& text, bool* ok) {
    char* bytes = nullptr;
    DWORD length = 0;
    *ok = WideToAnsiExact(text.c_str(), &bytes, &length) != FALSE;
    std::string out = *ok && bytes != nullptr ? std::string(bytes) : std::string();
    if (bytes != nullptr) GlobalFree(bytes);
    return out;
}

// The last text a field accepted: the setting's value.
void RestoreField(MessageRecord* record, int control, uint16_t setting) {
    // ReadText empties its output before anything else, so a setting that can't be read leaves the
    // field empty and the ignored result does no harm here.
    std::u16string kept;
    (void)ReadText(record, setting, &kept);
    SetDlgItemTextW(record->window, control, kept.c_str());
}

}  // namespace

// One flag for the whole page, not one per field: while a field's refusal has its box open, the
// number field and the text fields alike skip their commits.
bool g_checking = false;

// The member is initialised before the body sets the flag, so it records whether this scope found
// the flag clear. A nested scope gets false and leaves the flag alone when it ends; the outermost
// one clears it, on each return path.
CheckScope::CheckScope() : outer_(!g_checking) {
    g_checking = true;
}
CheckScope::~CheckScope() {
    if (outer_) g_checking = false;
}
bool CheckInProgress() {
    return g_checking;
}

const UINT kTextSingle[] = {9235, 9220, 9234, 9221, 0};
const UINT kTextDbcs[] = {9232, 0};
const UINT kTextForbidden[] = {61390, 0};

// ---- settings ------------------------------------------------------------------------------------

bool ReadNumber(const MessageRecord* record, uint16_t id, LONG* value) {
    // The null tests come first, so a page without a record or devmode reads as a failure and
    // never gets as far as the settings call.
    return record != nullptr && record->devmode != nullptr &&
           settings::ReadItemNumber(id, record->devmode, record->printer_data, value);
}

// The caller can't tell a stored value from the fallback, so the fallback has to be a value the
// caller can act on when the read fails.
LONG NumberOr(const MessageRecord* record, uint16_t id, LONG fallback) {
    LONG v = 0;
    return ReadNumber(record, id, &v) ? v : fallback;
}

bool WriteNumber(const MessageRecord* record, uint16_t id, LONG value) {
    return record != nullptr && record->devmode != nullptr &&
           settings::WriteItemNumber(id, record->devmode, record->printer_data, value);
}

// The output is empty after each failure, which lets callers ignore the result where an empty text
// will do. A setting of another type than string counts as a failure too.
bool ReadText(const MessageRecord* record, uint16_t id, std::u16string* out) {
    out->clear();
    if (record == nullptr || record->devmode == nullptr) return false;
    WORD type = 0;
    LONG size = 0;
    const char16_t* text = nullptr;
    if (settings::GetItemValue(id, record->devmode, record->printer_data, &type, &size, &text) !=
            settings::kItemDone ||
        type != settings::kTypeString || text == nullptr)
        return false;
    // The field's end bounds the text even when its terminator is missing.
    const LONG units = size / 2;
    // The size is in bytes and a unit takes two: a field of 258 bytes is read for at most 129
    // units, and the first zero ends the text earlier.
    for (LONG i = 0; i < units && text[i] != 0; ++i) out->push_back(text[i]);
    return true;
}

// The last parameter is the room in bytes with the terminator included; a longer text is cut and
// still reported as written. 258 bytes keep 258 / 2 - 1 = 128 units, 10 bytes keep 4.
bool WriteText(const MessageRecord* record, uint16_t id, const std::u16string& text, LONG bytes) {
    // With fewer than 2 bytes the length below would come out as -1 and turn into a huge size_t,
    // so nothing would be cut.
    if (record == nullptr || record->devmode == nullptr || bytes < 2) return false;
    std::u16string cut = text.substr(0, std::min<size_t>(text.size(), static_cast<size_t>(bytes / 2 - 1)));
    // A cut can fall inside a surrogate pair. The lone first half is dropped, so the stored text
    // may end one unit shorter than the room allows.
    if (!cut.empty() && cut.back() >= 0xD800 && cut.back() <= 0xDBFF) cut.pop_back();
    // The size passed on counts the terminator, so an empty text is written as 2 bytes, not as 0.
    return settings::SetItemValueDirect(record->devmode, record->printer_data, id, settings::kTypeString,
                                        static_cast<LONG>((cut.size() + 1) * sizeof(WCHAR)),
                                        static_cast<const void*>(cut.c_str())) == settings::kItemDone;
}

SheetState* Sheet(const MessageRecord* record) {
    return record != nullptr ? GetSheetState(record->window) : nullptr;
}

FaxSendListRecord* List(const MessageRecord* record) {
    return record != nullptr ? GetWindowFaxSendList(record->window) : nullptr;
}

// The result lies in 0 to 3, so it can index a table of four. 0 is a real kind and also the answer
// when the sheet, the devmode or the kind can't be had.
int CardKind(const MessageRecord* record) {
    SheetState* state = Sheet(record);
    uint16_t kind = 0;
    if (state == nullptr || record->devmode == nullptr ||
        !GetFaxCardKind(&state->capabilities, record->devmode, record->printer_data, &kind) || kind > 3)
        return 0;
    return kind;
}

bool SipFax(const MessageRecord* record) {
    return NumberOr(record, settings::kItemOptionSipFax, 0) == 1;
}

// The reader stays null when the sheet has no context and is passed on like that. The record is
// tested before its members are used in the call.
bool RuleContext(const MessageRecord* record, FaxRuleContext* out) {
    SheetState* state = Sheet(record);
    settings::ModelReader* reader =
        state != nullptr && state->context != nullptr ? state->context->main : nullptr;
    return record != nullptr &&
           FillFaxRuleContext(record->devmode, record->printer_data, reader, CardKind(record), out) != FALSE;
}

bool NoFaxPossible(const MessageRecord* record) {
    return CardKind(record) == 3 && !SipFax(record);
}

// The setting has its own numbering: kinds 0, 1, 2, 3 are stored as 2, 3, 1, 0, and the SIP option
// stores 1 whatever the card. The mask keeps the index inside the table.
void SetStoredCardKind(const MessageRecord* record, int card_kind) {
    static constexpr LONG kByCard[4] = {2, 3, 1, 0};
    (void)WriteNumber(record, settings::kItemFaxListCardKind, SipFax(record) ? 1 : kByCard[card_kind & 3]);
}

// Not a plain inverse of SetStoredCardKind: stored 0, 2 and 3 give back kinds 3, 0 and 1, but
// stored 1, written for kind 2 and for SIP alike, comes back as 4. A failed read takes the
// fallback 2 and so gives 0, as does a value outside 0 to 3.
int StoredCardKind(const MessageRecord* record) {
    static constexpr int kDecoded[4] = {3, 4, 0, 1};
    const LONG v = NumberOr(record, settings::kItemFaxListCardKind, 2);
    return v >= 0 && v <= 3 ? kDecoded[v] : 0;
}

int Box(HWND owner, int text_id, UINT type) {
    return ShowMessageBox(owner, kCaption, nullptr, type, text_id, nullptr);
}

std::u16string ControlText(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    const int length = control != nullptr ? GetWindowTextLengthW(control) : 0;
    // One unit more than the length, since GetWindowTextW writes a terminator and counts it in the
    // size it is given.
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    if (length > 0) GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(length, 0)));
    // Windows may announce a longer length than it then copies. Building the result from the C
    // string ends it at the first zero, so no padding zeros count in the callers' length checks.
    return text.c_str();
}

// ---- the entry recipient ------------------------------------------------------------------------

namespace {

// The array's size is taken from its type, so the copy can't run past the member. Longer text is
// cut without notice; the last unit stays zero as the terminator, and clearing the whole array
// first leaves no remains behind a short text.
template <size_t N>
void CopyField(char16_t (&dst)[N], const std::u16string& text) {
    std::memset(dst, 0, sizeof dst);
    for (size_t i = 0; i + 1 < N && i < text.size(); ++i) dst[i] = text[i];
}

}  // namespace

// The recipient is built in a local and copied out only after the last read has succeeded, so on
// failure the caller's record keeps what it held.
bool ReadEntryRecipient(const MessageRecord* record, FaxRecipient* out) {
    if (out == nullptr) return false;
    FaxRecipient r{};
    LONG n = 0;
    std::u16string t;
    if (!ReadNumber(record, settings::kItemFaxAddressKind, &n)) return false;
    r.AddressKind = static_cast<uint16_t>(n);
    if (!ReadText(record, settings::kItemFaxNumber, &t)) return false;
    CopyField(r.Number, t);
    if (!ReadText(record, settings::kItemFaxName, &t)) return false;
    CopyField(r.Name, t);
    if (!ReadText(record, settings::kItemFaxCompany, &t)) return false;
    CopyField(r.Company, t);
    const uint16_t numbers[] = {settings::kItemFaxLinePrefix, settings::kItemFaxCommMode,
                                settings::kItemFaxBoxKind, settings::kItemFaxBoxNumber};
    // This table and the one above pair up by position; a change to one needs the same change at
    // the same index in the other.
    uint16_t* fields[] = {&r.LinePrefix, &r.CommMode, &r.BoxKind, &r.BoxNumber};
    for (int i = 0; i < 4; ++i) {
        if (!ReadNumber(record, numbers[i], &n)) return false;
        *fields[i] = static_cast<uint16_t>(n);
    }
    if (!ReadText(record, settings::kItemFaxBoxPassword, &t)) return false;
    // Four units are what the 10 bytes written by WriteEntryRecipient can hold, so a password read
    // here goes back uncut.
    CopyField(r.BoxPassword, t.substr(0, 4));
    if (!ReadNumber(record, settings::kItemFaxRelayId, &n)) return false;
    r.RelayId = static_cast<uint16_t>(n);
    if (!ReadNumber(record, settings::kItemFaxRelayPrint, &n)) return false;
    r.RelayPrint = static_cast<uint16_t>(n);
    if (!ReadText(record, settings::kItemFaxRelayNumbers, &t)) return false;
    CopyField(r.RelayNumbers, t);
    if (!ReadText(record, settings::kItemFaxFCode, &t)) return false;
    CopyField(r.FCode, t);
    if (!ReadText(record, settings::kItemFaxFCodePassword, &t)) return false;
    CopyField(r.FCodePassword, t);
    *out = r;
    return true;
}

// The chain stops at the first write that fails, and the settings before it keep their new values.
// The text sizes are in bytes with the terminator: 82 for the name holds 40 units, 166 for the
// company holds 82.
bool WriteEntryRecipient(const MessageRecord* record, const FaxRecipient& r) {
    return WriteNumber(record, settings::kItemFaxAddressKind, r.AddressKind) &&
           WriteText(record, settings::kItemFaxNumber, r.Number, 258) &&
           WriteText(record, settings::kItemFaxName, r.Name, 82) &&
           WriteText(record, settings::kItemFaxCompany, r.Company, 166) &&
           WriteNumber(record, settings::kItemFaxLinePrefix, r.LinePrefix) &&
           WriteNumber(record, settings::kItemFaxCommMode, r.CommMode) &&
           WriteNumber(record, settings::kItemFaxBoxKind, r.BoxKind) &&
           WriteNumber(record, settings::kItemFaxBoxNumber, r.BoxNumber) &&
           WriteText(record, settings::kItemFaxBoxPassword, r.BoxPassword, 10) &&
           WriteNumber(record, settings::kItemFaxRelayId, r.RelayId) &&
           WriteNumber(record, settings::kItemFaxRelayPrint, r.RelayPrint) &&
           WriteText(record, settings::kItemFaxRelayNumbers, r.RelayNumbers, 120) &&
           WriteText(record, settings::kItemFaxFCode, r.FCode, 42) &&
           WriteText(record, settings::kItemFaxFCodePassword, r.FCodePassword, 42);
}

// The page has two controls for the number, a combo (4045) when the number history is on and an
// edit field (4018) otherwise. Code that touches the number asks here which one counts.
int NumberControl(const MessageRecord* record) {
    return NumberOr(record, settings::kItemFaxNumberHistory, 0) == 1 ? 4045 : 4018;
}

// Settings first, controls after: the attribute line is built from the settings, and a control
// whose text is set can notify its handler before the call returns, so that handler has to find
// the new recipient stored.
void ShowEntryRecipient(MessageRecord* record, const FaxRecipient& recipient, bool refresh) {
    FaxRecipient r = recipient;
    SheetState* state = Sheet(record);
    // Models with capability 64 keep the entry's address kind.
    if (state != nullptr && TestSheetCapability(state, 64))
        r.AddressKind = static_cast<uint16_t>(NumberOr(record, settings::kItemFaxAddressKind, 0));
    (void)WriteEntryRecipient(record, r);
    SetDlgItemTextW(record->window, NumberControl(record), r.Number);
    SetDlgItemTextW(record->window, 4019, r.Name);
    SetDlgItemTextW(record->window, 4021, r.Company);
    if (refresh) {
        // The kind doubles as the combo's position. CB_SETCURSEL sends no CBN_SELCHANGE, so
        // AddressKindHandler doesn't run and blank the number just shown; the attribute line
        // therefore needs its own call.
        SendMessageW(GetDlgItem(record->window, 4016), CB_SETCURSEL, r.AddressKind, 0);
        ShowEntryAttributes(record);
    }
}

// False also for an entry that reads well but has no number; the output is filled in that case. A
// null output fails in the read, before the number is looked at.
bool CurrentEntryRecipient(const MessageRecord* record, FaxRecipient* out) {
    return ReadEntryRecipient(record, out) && out->Number[0] != 0;
}

void UpdateAddButton(const MessageRecord* record) {
    // What is typed counts, also before its rules are checked at Add.
    std::u16string number = ControlText(record->window, NumberControl(record));
    // On only if the printer can fax by card or SIP, the number isn't blank and the sheet is
    // editable. A window without a sheet state leaves the button off.
    const bool on = !NoFaxPossible(record) && !IsBlank(number.c_str()) && Sheet(record) != nullptr &&
                    Sheet(record)->editable != 0;
    EnableWindow(GetDlgItem(record->window, 4003), on ? TRUE : FALSE);
}

// The rules depend on settings that change while the page is open, so they are worked out anew at
// each use and not kept.
NumberRules NumberFieldRules(const MessageRecord* record) {
    NumberRules rules;
    const int card = CardKind(record);
    const bool sip = SipFax(record);
    switch (NumberOr(record, settings::kItemFaxAddressKind, 0)) {
        case 1:
            // The order of the tests counts: cards 0 and 1 keep their three-character limit even
            // with SIP on. Card 3 without SIP ends in the last case, which has no character sets
            // and no message: only the length is checked, and the handler then falls back to
            // message 5003.
            if (card == 0) rules = {3, kSpeedSingle, kDbcs, nullptr, 5042};
            else if (card == 1) rules = {3, kSpeedSingleCardOne, kDbcs, nullptr, 5101};
            else if (card == 2 || sip) rules = {4, kSpeedSingle, kDbcs, nullptr, 5194};
            else rules = {4, nullptr, nullptr, nullptr, 0};
            break;
        case 2:
            rules = {128, kIpSingle, kDbcs, kNoQuotes, 5208};
            break;
        default:
            // Kinds outside 1 and 2 land here, and so does a failed read through the fallback 0.
            // The 128 characters are just what WriteText keeps of 258 bytes; a higher limit would
            // let through numbers that are then cut.
            if (card == 1) rules = {59, kCardOneSingle, kDbcs, nullptr, 5099};
            else rules = {128, kFaxSingle, kDbcs, kFaxForbidden, 5003};
            break;
    }
    return rules;
}

void ShowEntryAttributes(const MessageRecord* record) {
    FaxRecipient r{};
    FaxRuleContext context;
    std::u16string text;
    // Commas keep the pieces apart ("Normal mode, No prefix"): with spaces alone they
    // read as one phrase.
    constexpr std::u16string_view kSeparator = u", ";
    // The tests run left to right, so the kind is looked at only once the recipient has been read.
    // Kind 1 shows no attributes. A closing separator is taken off: "Normal mode, No prefix, "
    // becomes "Normal mode, No prefix".
    if (ReadEntryRecipient(record, &r) && RuleContext(record, &context) && r.AddressKind != 1 &&
        FormatRecipientAttributes(context, r, kSeparator.data(), &text) && text.ends_with(kSeparator))
        text.resize(text.size() - kSeparator.size());
    SetDlgItemTextW(record->window, 4020, text.c_str());
}

// ---- handlers --------------------------------------------------------------------------------

namespace {

// The speed-dial check at validation: 1 or 2 characters are too short; the rest goes
// through the number rules.
int SpeedDialMessage(const MessageRecord* record, const std::u16string& number) {
    // The result is the id of the message to show, with 0 for an accepted number. An empty number
    // passes.
    if (number.empty()) return 0;
    const int card = CardKind(record);
    // Only cards 0 and 1 object to a short number. With card 2 or 3, one or two characters are
    // accepted here and never reach CheckSpeedDialNumber.
    if (number.size() <= 2) return card == 1 ? 5101 : card == 0 ? 5042 : 0;
    FaxRuleContext context;
    if (!RuleContext(record, &context)) return 0;
    bool exact = false;
    const std::string ansi = Ansi(number, &exact);
    // The check takes ANSI text, so a number that doesn't convert exactly is refused by card
    // rather than checked in an altered form.
    if (!exact) return card == 1 ? 5101 : card == 0 ? 5042 : 5194;
    return static_cast<int>(CheckSpeedDialNumber(context, ansi.c_str()));
}

// A refused text: its message, the last accepted text back, the focus on the field.
int32_t Refuse(MessageRecord* record, int control, uint16_t setting, int message, bool show) {
    // The box comes before the restore, so the user still sees the refused text while reading why.
    // Opening it takes the focus from the field, which is why the callers hold a CheckScope around
    // this call. The focus is set last, after the box has closed.
    if (show && message != 0) (void)Box(record->window, message, MB_OK | MB_ICONWARNING);
    RestoreField(record, control, setting);
    SetFocus(GetDlgItem(record->window, control));
    return 1;
}

bool PassesRules(const std::u16string& text, const UINT* single, const UINT* dbcs, const UINT* forbidden) {
    return ValidateText(text.c_str(), single, dbcs, forbidden, nullptr, kTextEmptyAllowed, 0) != FALSE;
}

// The history combo's own procedure. A text set into the combo (not typed) sends no
// notification: the combo tells its page, whose handler of 4045 follows as for typing.
WNDPROC g_history_combo_procedure = nullptr;

LRESULT CALLBACK HistoryComboProcedure(HWND combo, UINT message, WPARAM wparam, LPARAM lparam) {
    // The combo's own procedure runs first, so the new text is already in place when the page
    // hears of it and its handler reads the control.
    const LRESULT result = CallWindowProcW(g_history_combo_procedure, combo, message, wparam, lparam);
    // The page gets the same message with the control's id in wparam, which WM_SETTEXT otherwise
    // leaves unused. NumberFieldHandler takes it as a change of 4045.
    if (message == WM_SETTEXT)
        SendMessageW(GetParent(combo), WM_SETTEXT, static_cast<WPARAM>(GetDlgCtrlID(combo)), lparam);
    return result;
}

void FollowTextSetIntoCombo(HWND combo) {
    const auto own = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(combo, GWLP_WNDPROC));
    // A second call for the same combo must stop here: saving our own procedure as the previous
    // one would make it call itself without end.
    if (own == nullptr || own == &HistoryComboProcedure) return;
    // Saved before the switch, because from the next line on a message to the combo goes through
    // the new procedure, which needs this pointer.
    g_history_combo_procedure = own;
    SetWindowLongPtrW(combo, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HistoryComboProcedure));
}

}  // namespace

// Serves both number controls. Activation and refresh show the stored number, a commit checks and
// stores the typed one, and a change in between updates the Add button without storing typed text.
int32_t NumberFieldHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor, const void*) {
    const int id = descriptor->control_id;
    HWND control = GetDlgItem(record->window, id);
    // Done before the test for the current control, so the combo is prepared at dialog start even
    // if the edit field is the one in use then.
    if (message == WM_INITDIALOG && id == 4045 && control != nullptr) FollowTextSetIntoCombo(control);
    if (id != NumberControl(record)) return 0;
    SheetState* state = Sheet(record);
    const NumberRules rules = NumberFieldRules(record);
    // 0 for messages other than WM_COMMAND, which keeps their wparam from being taken for a
    // notification code.
    const int code = message == WM_COMMAND ? HIWORD(wparam) : 0;
    const int32_t notify = GetNotificationCode(message, lparam);
    if (message == WM_INITDIALOG || notify == kPsnSetActive || message == kUmRefresh) {
        // The limit holds for typing and pasting but not for text set by a program, so the commit
        // below compares the length again.
        if (id == 4018) SendMessageW(control, EM_LIMITTEXT, static_cast<WPARAM>(rules.length), 0);
        // The page being active again means the sub-dialog is done. While the mark stands, leaving
        // or applying the page skips the commit below, so it has to go here.
        if (notify == kPsnSetActive && state != nullptr && SubDialogOpen(state) != 0) SubDialogOpen(state) = 0;
        if (id == 4045 && state != nullptr && EntryAppliedOrFresh(state) != 0 && notify == kPsnSetActive) {
            EntryAppliedOrFresh(state) = 0;
            // The history is loaded into the combo by the page (it has the printer's key).
        }
        std::u16string number;
        (void)ReadText(record, settings::kItemFaxNumber, &number);
        SetWindowTextW(control, number.c_str());
        UpdateAddButton(record);
        return 0;
    }
    const bool commit = message == kUmValidate || (message == WM_COMMAND && code == EN_KILLFOCUS) ||
                        notify == kPsnKillActive || notify == kPsnApply;
    if (commit) {
        // With a sub-dialog open, leave and apply pass without a check or a write; validation and
        // a loss of focus are still handled.
        if (state != nullptr && SubDialogOpen(state) != 0 && (notify == kPsnKillActive || notify == kPsnApply))
            return 0;
        // The box of a refused text takes the focus: that loss of focus is no new commit.
        if (CheckInProgress()) return 0;
        // Lives until the handler returns, so it also covers the box of the speed-dial check
        // further down.
        const CheckScope scope;
        const std::u16string text = ControlText(record->window, id);
        // For example, with address kind 0 and card 1 the limit is 59: a number of 60 characters
        // is refused with message 5099 and the stored number comes back.
        const bool too_long = static_cast<int>(text.size()) > rules.length;
        if (too_long || (rules.single != nullptr && !PassesRules(text, rules.single, rules.dbcs, rules.forbidden)))
            return Refuse(record, id, settings::kItemFaxNumber, rules.message != 0 ? rules.message : 5003,
                          true);
        (void)WriteText(record, settings::kItemFaxNumber, text, 258);
        // The full speed-dial check waits for validation; losing the focus applies only the field
        // rules. With card 0, "12" is within the limit of 3 and, if its characters pass, is stored
        // when the focus leaves; validation then answers it with message 5042.
        if (NumberOr(record, settings::kItemFaxAddressKind, 0) == 1 && message == kUmValidate) {
            const int m = SpeedDialMessage(record, text);
            if (m != 0) {
                (void)Box(record->window, m, MB_OK | MB_ICONWARNING);
                // The rejected number stays visible and is kept cut to 10 bytes.
                (void)WriteText(record, settings::kItemFaxNumber, text, 10);
                SetFocus(control);
                return 1;
            }
        }
        UpdateAddButton(record);
        SendMessageW(record->window, 2537, 4046, 0);
        return 0;
    }
    if ((message == WM_COMMAND && (code == EN_CHANGE || code == CBN_EDITCHANGE || code == CBN_SELCHANGE)) ||
        (message == WM_SETTEXT && id == 4045)) {
        std::u16string text;
        if (code == CBN_SELCHANGE) {
            const LRESULT at = SendMessageW(control, CB_GETCURSEL, 0, 0);
            const LRESULT count = SendMessageW(control, CB_GETCOUNT, 0, 0);
            // The first test is needed for an empty combo: there the position is -1 and the count
            // less one is -1 too, which would pass for the last entry.
            if (at >= 0 && at == count - 1) {
                // The last entry clears the history.
                if (Box(record->window, 5224, MB_YESNO | MB_ICONINFORMATION) == IDYES) {
                    // Starts just before the last entry, which stays as the command, and runs
                    // downwards so that a deletion doesn't shift the positions still to come.
                    for (LRESULT i = count - 2; i >= 0; --i) SendMessageW(control, CB_DELETESTRING, static_cast<WPARAM>(i), 0);
                }
                // Needed after either answer: choosing the entry would otherwise leave the
                // command's own text standing as the number.
                std::u16string number;
                (void)ReadText(record, settings::kItemFaxNumber, &number);
                SetWindowTextW(control, number.c_str());
                return 0;
            }
            WCHAR item[260] = {};
            // CB_GETLBTEXT takes no buffer size, so the length is asked for first. An item of 259
            // or more units isn't fetched and the text stays empty.
            if (at >= 0 && SendMessageW(control, CB_GETLBTEXTLEN, static_cast<WPARAM>(at), 0) < 259)
                SendMessageW(control, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(item));
            text = item;
        } else {
            text = ControlText(record->window, id);
        }
        // A chosen entry of the history is a number accepted before; typed text waits for
        // its commit, where its rules are checked.
        if (code == CBN_SELCHANGE) (void)WriteText(record, settings::kItemFaxNumber, text, 258);
        UpdateAddButton(record);
        SendMessageW(record->window, 2537, 4046, 0);
        return 0;
    }
    return 0;
}

// The stored number belongs to its kind, so both ways of changing the kind, by the user or after
// the printer record was read again, empty the setting and the control.
int32_t AddressKindHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor, const void* kind_data) {
    HWND combo = GetDlgItem(record->window, descriptor->control_id);
    if (message == 2535) {
        // The printer record was read again: an entry kind the printer cannot send moves.
        const LONG kind = NumberOr(record, settings::kItemFaxAddressKind, 0);
        const bool sip = SipFax(record);
        const LONG card_type = NumberOr(record, settings::kItemFaxCardType, 1);
        LONG next = kind;
        // Both tests look at the old kind, so the second can't undo the first. Kind 0 with card
        // type 0 moves to 2 with SIP and to 1 without; kind 2 without SIP moves to 0 if there is a
        // card type and to 1 if not. Kind 1 stays.
        if (kind == 0 && card_type == 0) next = sip ? 2 : 1;
        if (kind == 2 && !sip) next = card_type != 0 ? 0 : 1;
        if (next != kind) {
            (void)WriteNumber(record, settings::kItemFaxAddressKind, next);
            (void)WriteText(record, settings::kItemFaxNumber, u"", 258);
            // Selecting by message sends no CBN_SELCHANGE, so the branch for the user's choice
            // doesn't run and the number has to be emptied here.
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(next), 0);
            SetDlgItemTextW(record->window, NumberControl(record), u"");
        }
        return 0;
    }
    // Has to run first: it stores the chosen kind, and the length limit and the attribute line
    // below are worked out from that setting.
    const int32_t result = ChoiceComboHandler(record, message, wparam, lparam, descriptor, kind_data);
    if (message == WM_COMMAND && HIWORD(wparam) == CBN_SELCHANGE) {
        SendMessageW(record->window, 2537, 4046, 0);
        // Another kind: the number starts again, under the kind's rules.
        (void)WriteText(record, settings::kItemFaxNumber, u"", 258);
        const int number = NumberControl(record);
        SetDlgItemTextW(record->window, number, u"");
        // The edit field's typing limit follows the new kind: going from kind 0 to kind 1 with
        // card 0 takes it from 128 to 3.
        if (number == 4018)
            SendMessageW(GetDlgItem(record->window, 4018), EM_LIMITTEXT,
                         static_cast<WPARAM>(NumberFieldRules(record).length), 0);
        ShowEntryAttributes(record);
        UpdateAddButton(record);
    }
    return result;
}

// The setting's value is the position in the combo, so the order of the texts in the table is part
// of what is stored; moving one changes the meaning of saved settings.
int32_t ChoiceComboHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor, const void* kind_data) {
    const auto* choice = static_cast<const ChoiceCombo*>(kind_data);
    if (choice == nullptr) return 0;
    HWND combo = GetDlgItem(record->window, descriptor->control_id);
    if (message == WM_INITDIALOG) {
        SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        // The list ends at 0. A string that can't be loaded still adds an empty entry, so the
        // entries after it keep their positions and values.
        for (const int* id = choice->texts; *id != 0; ++id) {
            WCHAR text[128] = {};
            (void)LoadStringW(settings::GetResourceModule(), static_cast<UINT>(*id), text, 128);
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        }
    }
    if (message == WM_INITDIALOG || IsActivationOrRefresh(message, lparam)) {
        // Also reached right after the filling above. A stored value beyond the last entry leaves
        // the combo with no selection.
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(NumberOr(record, choice->setting, 0)), 0);
        return 0;
    }
    if (message == WM_COMMAND && HIWORD(wparam) == CBN_SELCHANGE) {
        const LRESULT at = SendMessageW(combo, CB_GETCURSEL, 0, 0);
        // CB_GETCURSEL gives -1 when nothing is selected; that is not written as a value.
        if (at >= 0) (void)WriteNumber(record, choice->setting, static_cast<LONG>(at));
    }
    return 0;
}

int32_t TextFieldHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                         const ControlDescriptor* descriptor, const void* kind_data) {
    const auto* field = static_cast<const TextField*>(kind_data);
    if (field == nullptr) return 0;
    const int id = descriptor->control_id;
    HWND control = GetDlgItem(record->window, id);
    const int32_t notify = GetNotificationCode(message, lparam);
    const int code = message == WM_COMMAND ? HIWORD(wparam) : 0;
    if (message == WM_INITDIALOG || notify == kPsnSetActive || message == kUmRefresh) {
        // Like the number field's limit, this bounds what the user enters but not text set by a
        // program; the commit tests the length once more.
        if (message == WM_INITDIALOG) SendMessageW(control, EM_LIMITTEXT, static_cast<WPARAM>(field->max_chars), 0);
        if (message == WM_INITDIALOG && field->lines > 0)
            SendMessageW(control, EM_SETWORDBREAKPROC, 0, reinterpret_cast<LPARAM>(&CharacterWrapProc));
        std::u16string text;
        (void)ReadText(record, field->setting, &text);
        SetWindowTextW(control, text.c_str());
        return 0;
    }
    // Read once for the whole call: the check, the line fitting and the write all work on this
    // copy, so what is stored is the text that was checked.
    const std::u16string text = ControlText(record->window, id);
    const auto acceptable = [&] {
        if (static_cast<int>(text.size()) > field->max_chars) return false;
        // A field with a line count of 0 is a single-line field and may not contain a line break;
        // in a multi-line field breaks are part of the text.
        if (field->lines == 0 && text.find_first_of(u"\r\n") != std::u16string::npos) return false;
        return PassesRules(text, field->single, field->dbcs, field->forbidden);
    };
    if (message == WM_COMMAND && code == EN_CHANGE) {
        if (id == 4019) SendMessageW(record->window, 2537, 4046, 0);
        if (field->lines > 0) {
            // Held to the lines the cover sheet prints: a typed change beyond them is
            // undone, a text set whole is cut to them.
            const BOOL refuse = CheckEditLineLimits(record->window, id, kLineBytes, field->lines);
            // The shorter start is worked out only for a text beyond the limits; otherwise the
            // text is handed on as it is.
            const std::u16string fitting = refuse ? LongestFittingStart(text, kLineBytes, field->lines) : text;
            UndoEditChange(record->window, id, refuse, fitting.c_str());
        }
        return 0;
    }
    if (message == kUmValidate || (message == WM_COMMAND && code == EN_KILLFOCUS) || notify == kPsnKillActive) {
        // The flag may have been set by another field: while the number field's box is open, a
        // text field losing the focus isn't checked either, so one refusal can't set off a second
        // box.
        if (CheckInProgress()) return 0;
        const CheckScope scope;
        // A refusal returns before the write, so the setting still holds the last accepted text
        // that Refuse puts back.
        if (!acceptable()) return Refuse(record, id, field->setting, field->message, true);
        (void)WriteText(record, field->setting, text, field->bytes);
    }
    return 0;
}

int32_t EntryAttributesHandler(MessageRecord* record, UINT message, WPARAM, LPARAM lparam, const ControlDescriptor*,
                               const void*) {
    if (IsActivationOrRefresh(message, lparam)) ShowEntryAttributes(record);
    return 0;
}

namespace {

// The send time's fields, their up-downs, its day and the ":" between hour and minute
// follow the delayed-send switch.
void EnableSendTime(HWND page, BOOL on) {
    for (int id : {4011, 4012, 4034, 4013, 4014, 4015}) EnableWindow(GetDlgItem(page, id), on);
}

}  // namespace

int32_t SwitchHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                      const ControlDescriptor* descriptor, const void* kind_data) {
    const auto* sw = static_cast<const Switch*>(kind_data);
    if (sw == nullptr) return 0;
    HWND box = GetDlgItem(record->window, descriptor->control_id);
    if (message == WM_INITDIALOG || IsActivationOrRefresh(message, lparam)) {
        SendMessageW(box, BM_SETCHECK, NumberOr(record, sw->setting, 0) != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
        // Only the delayed-send switch has other controls hanging on it. They are set on each
        // refresh too, so they match a setting that was changed elsewhere.
        if (sw->setting == settings::kItemFaxDelayed)
            EnableSendTime(record->window,
                           NumberOr(record, settings::kItemFaxDelayed, 0) != 0 ? TRUE : FALSE);
        return 0;
    }
    if (message == WM_COMMAND && HIWORD(wparam) == BN_CLICKED) {
        // The handler reads the box and doesn't toggle it, so the box has to have changed its own
        // state before the click arrives. A state other than checked is stored as 0.
        const bool on = SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
        (void)WriteNumber(record, sw->setting, on ? 1 : 0);
        if (sw->setting == settings::kItemFaxDelayed) EnableSendTime(record->window, on ? TRUE : FALSE);
    }
    return 0;
}

// ---- send time --------------------------------------------------------------------------------

namespace {

// Shows 7 as "07" and 23 as "23"; a value outside 0 to 99 shows as "00". The zeroed buffer
// supplies the terminator.
void ShowTwoDigits(HWND dialog, int edit, LONG value) {
    WCHAR text[8] = {};
    text[0] = static_cast<WCHAR>(u'0' + (value / 10) % 10);
    text[1] = static_cast<WCHAR>(u'0' + value % 10);
    SetDlgItemTextW(dialog, edit, value >= 0 && value < 100 ? text : u"00");
}

}  // namespace

// The edit field comes from the TimeField and not from the descriptor, because TimeSpinHandler
// uses the same record to write into that field.
int32_t TimeFieldHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                         const ControlDescriptor*, const void* kind_data) {
    const auto* field = static_cast<const TimeField*>(kind_data);
    if (field == nullptr) return 0;
    const int code = message == WM_COMMAND ? HIWORD(wparam) : 0;
    const int32_t notify = GetNotificationCode(message, lparam);
    if (message == WM_INITDIALOG) SendMessageW(GetDlgItem(record->window, field->edit), EM_LIMITTEXT, 2, 0);
    if (message == WM_INITDIALOG || IsActivationOrRefresh(message, lparam)) {
        ShowTwoDigits(record->window, field->edit, NumberOr(record, field->setting, 0));
        return 0;
    }
    if (message == kUmValidate || (message == WM_COMMAND && code == EN_KILLFOCUS) || notify == kPsnKillActive) {
        const std::u16string text = ControlText(record->window, field->edit);
        // Stands for text that is no number. It is refused by the range test below as long as the
        // field's low end is 0 or more.
        LONG value = -1;
        // With one or two digits and nothing else, std::stol can neither throw nor overflow; an
        // empty text would make it throw.
        if (!text.empty() && text.size() <= 2 && text.find_first_not_of(u"0123456789") == std::u16string::npos)
            value = std::stol(std::string(text.begin(), text.end()));
        if (value < field->low || value > field->high) {
            // The stored value is shown again in place of the refused one, without a message box.
            ShowTwoDigits(record->window, field->edit, NumberOr(record, field->setting, 0));
            if (message != kUmValidate || true) {
                SetFocus(GetDlgItem(record->window, field->edit));
                return 1;
            }
        }
        (void)WriteNumber(record, field->setting, value);
        // Brings the typed form to two digits, so an accepted "7" reads "07" afterwards.
        ShowTwoDigits(record->window, field->edit, value);
    }
    return 0;
}

int32_t TimeSpinHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                        const ControlDescriptor* descriptor, const void* kind_data) {
    const auto* field = static_cast<const TimeField*>(kind_data);
    if (field == nullptr) return 0;
    HWND spin = GetDlgItem(record->window, descriptor->control_id);
    if (message == WM_INITDIALOG) {
        // UDM_SETRANGE takes the upper end in the low word and the lower end in the high word,
        // hence high before low.
        SendMessageW(spin, UDM_SETRANGE, 0, MAKELPARAM(field->high, field->low));
        return 0;
    }
    // With SB_THUMBPOSITION the high word of wparam carries the control's new position; other
    // scroll codes are ignored.
    if (message == WM_VSCROLL && LOWORD(wparam) == SB_THUMBPOSITION) {
        // The spin wraps: a step beyond either end comes in at the other.
        const LONG current = NumberOr(record, field->setting, 0);
        LONG next = static_cast<LONG>(static_cast<int16_t>(HIWORD(wparam)));
        // A position equal to the stored value means the control couldn't go further. For a range
        // of 0 to 59, a step up at 59 reports 59 again and becomes 0, and a step down at 0 reports
        // 0 again and becomes 59.
        if (next == current && current == field->low) next = field->high;
        else if (next == current && current == field->high) next = field->low;
        (void)WriteNumber(record, field->setting, next);
        ShowTwoDigits(record->window, field->edit, next);
        // The control stopped at its end; it moves with the wrap so the next step goes on from there.
        if (next != static_cast<LONG>(static_cast<int16_t>(HIWORD(wparam))))
            SendMessageW(spin, UDM_SETPOS, 0, MAKELPARAM(static_cast<WORD>(next), 0));
    }
    (void)lparam;
    return 0;
}

}  // namespace kelv::ui::faxpage
