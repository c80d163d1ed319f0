// The cover sheet of a fax job (dialog 4100, window 30): its kind and form file, the
// one-line and multi-line cover texts of the send list, the sender chosen from the
// stored senders, the cover options, a live preview laid out as the printed cover
// sheet, and a sample fax of one blank page.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fax_page_internal.h"
#include "framework/binding.h"
#include "framework/control_kinds.h"
#include "framework/list_controls.h"
#include "framework/page_records.h"
#include "framework/picture.h"
#include "framework/push_buttons.h"
#include "framework/text_rules.h"
#include "framework/ui_utilities.h"
#include "framework/window_life_cycle.h"
#include "settings/devmode/devmode_input.h"
#include "settings/faxcover/cover_sheet.h"
#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"
#include "settings/model/model_context.h"
#include "settings/model/model_locale.h"
#include "win/commctrl.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"
#include "settings/storage/printer_data.h"
#include "ui/fax/fax_cover.h"
#include "ui/fax/fax_page.h"
#include "ui/fax/fax_senders.h"
#include "ui/fax/fax_store.h"
#include "ui/fax/number_rules.h"
#include "ui/fax/send_list.h"

namespace kelv::ui {
namespace faxpage {

// Keeps the cover settings, the send list's two cover texts and the sender in step with the
// dialog, and redraws the preview from them. Handlers in kCoverControls are called by control id;
// they write a change to the settings or the list and then invalidate the preview, which collects
// its inputs afresh when it paints. OK first broadcasts a validation to the controls, and a
// non-zero answer stops it. Sender entries own global records that must be freed before the combo
// goes. The sample print works on a copy of the devmode and on temporary files that are deleted
// when it returns.
INT_PTR CALLBACK NoticeProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK FormChoiceProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK CoverDialogProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

namespace {

constexpr int kJapanese = 1041;
constexpr int kPreview = 4117;
constexpr int kSenderCombo = 4116;
constexpr int kNewSenderText = 5095;
constexpr size_t kAddressFileChars = 128;
constexpr int kTempTooLong = 61529;
constexpr int kSampleNoRecipient = 61545;
constexpr int kRecipientListId = 4002;  // the fax page's send list

// The sender dialog is its own window (32); whatever table the sheet holds for it runs.
INT_PTR CALLBACK SenderDialogProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Posted, not sent, so that the message arrives after WM_INITDIALOG has been dealt with.
    if (message == WM_INITDIALOG) PostMessageW(window, kFaxWindowShownMessage, 0, 0);
    if (HandleFaxWindowShown(window, message, 32)) return 0;
    return DispatchFrameworkMessage(window, message, wparam, lparam, 32, kFrameModalDialog);
}

constexpr SubDialogDescriptor kCoverDialog{4100, 0, CoverDialogProcedure, 30, kNoId, 0};
constexpr SubDialogDescriptor kFormDialog{4200, 0, FormChoiceProcedure, 33, kNoId, 0};
constexpr SubDialogDescriptor kSenderDialog{4300, 0, SenderDialogProcedure, 32, kNoId, 0};
constexpr SubDialogDescriptor kNoticeDialog{3880, 0, NoticeProcedure, 57, kNoId, 0};
constexpr SubDialogLaunch kCoverLaunch{&kCoverDialog, 0, 0};
constexpr SubDialogLaunch kFormLaunch{&kFormDialog, 0, 0x9009};
constexpr SubDialogLaunch kSenderLaunch{&kSenderDialog, 0, 0};
constexpr SubDialogLaunch kNoticeLaunch{&kNoticeDialog, 0, 0};
// A button action points to a launch, which points to a dialog descriptor. These are held by
// address, so they need static storage.
constexpr ButtonActionData kOpenCover{kActionSubDialog, &kCoverLaunch};
constexpr ButtonActionData kOpenForm{kActionSubDialog, &kFormLaunch};
constexpr ButtonActionData kOpenSender{kActionSubDialog, &kSenderLaunch};
constexpr ButtonActionData kOpenNotice{kActionSubDialog, &kNoticeLaunch};
constexpr ButtonActionData kOk{kActionOk, nullptr};
constexpr ButtonActionData kDefaults{kActionRestoreDefaults, nullptr};

bool IsCommand(UINT message, WPARAM wparam, int code) {
    return message == WM_COMMAND && HIWORD(wparam) == code;
}

bool Japanese() {
    int lang = 0;
    return settings::GetResourceLangId(&lang) && lang == kJapanese;
}

std::u16string LoadText(UINT id, int max_chars = 256) {
    std::vector<WCHAR> text(static_cast<size_t>(max_chars) + 1, 0);
    // LoadStringW counts the end zero in its buffer size, hence the extra unit. A longer resource
    // text is cut to max_chars, and a missing one gives an empty string.
    const int n = LoadStringW(settings::GetResourceModule(), id, text.data(), max_chars + 1);
    return n > 0 ? std::u16string(text.data(), static_cast<size_t>(n)) : std::u16string();
}

void InvalidatePreview(HWND dialog) {
    if (HWND preview = GetDlgItem(dialog, kPreview)) InvalidateRect(preview, nullptr, TRUE);
}

// ---- choices ---------------------------------------------------------------------------------

struct CoverChoice {
    uint16_t setting;
    const int* texts;   // string ids, 0-ended
    const LONG* values; // the value of each text
};

// Rebuilds the combo from the parallel arrays of the choice and selects by item data, not by
// position, because a skipped entry shifts the positions. A stored value that is not offered, such
// as layout 0 without Japanese texts, leaves selected at -1 and the combo without a selection.
void FillChoice(MessageRecord* record, HWND combo, const CoverChoice* choice) {
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (int i = 0; choice->texts[i] != 0; ++i) {
        // Layout 0 is offered only with Japanese texts.
        if (choice->setting == settings::kItemFaxCoverLayout && choice->values[i] == 0 && !Japanese())
            continue;
        const std::u16string text = LoadText(static_cast<UINT>(choice->texts[i]));
        const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), choice->values[i]);
    }
    const LONG value = NumberOr(record, choice->setting, 0);
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    LRESULT selected = -1;
    for (LRESULT i = 0; i < count; ++i)
        if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == value) selected = i;
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

// Kind 0 uses no form file, so its name field is emptied even if the path setting still holds one.
void ShowCoverFormName(MessageRecord* record) {
    std::u16string name;
    if (NumberOr(record, settings::kItemFaxCoverKind, 0) != 0) {
        std::u16string path;
        (void)ReadText(record, settings::kItemFaxCoverFormPath, &path);
        SplitFormPath(path.c_str(), nullptr, &name);
    }

    SetDlgItemTextW(record->window, 4104, name.c_str());
}

// The recipient text of setting 1806 follows switch 379 and the layout.
void UpdateFixedText(MessageRecord* record, bool changed) {
    // With the switch on, the text is replaced by the layout's standard text just when the switch
    // or layout has changed; on a mere refresh the function returns, so a text the user typed
    // survives. With the switch off the setting is emptied in either case. The 58 bytes are 28
    // characters and the end zero.
    if (NumberOr(record, settings::kItemFaxCoverPerRecipient, 0) != 0) {
        if (!changed) return;
        const std::u16string text =
            LoadText(NumberOr(record, settings::kItemFaxCoverLayout, 0) == 0 ? 5093 : 5094, 28);
        (void)WriteText(record, settings::kItemFaxCoverText, text, 58);
    } else {
        (void)WriteText(record, settings::kItemFaxCoverText, u"", 58);
    }
    std::u16string shown;
    (void)ReadText(record, settings::kItemFaxCoverText, &shown);
    SetDlgItemTextW(record->window, 4110, shown.c_str());
}

// Serves several combos; kind_data says which setting and values belong to the one at hand.
// Opening, activation and refresh fill the combo from the setting, and a user's selection writes
// the item data back. A new kind also changes the form name shown, and a new layout changes the
// recipient text, so both follow the write and read the new value.
int32_t CoverChoiceHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor, const void* kind_data) {
    const auto* choice = static_cast<const CoverChoice*>(kind_data);
    HWND combo = GetDlgItem(record->window, descriptor->control_id);
    if (choice == nullptr || combo == nullptr) return 0;
    const bool japanese_only = choice->setting == settings::kItemFaxRecipientHonorific ||
                               choice->setting == settings::kItemFaxCompanyHonorific;
    if (message == WM_INITDIALOG || IsActivationOrRefresh(message, lparam)) {
        FillChoice(record, combo, choice);
        if (japanese_only) {
            // Honorifics exist only in Japanese texts; elsewhere the setting is hidden.
            const int show = Japanese() ? SW_SHOW : SW_HIDE;
            ShowWindow(combo, show);
            // The label must go with its combo: 4126 belongs to 4112, and 4127 to the other
            // honorific combo.
            ShowWindow(GetDlgItem(record->window, descriptor->control_id == 4112 ? 4126 : 4127), show);
        }
        if (choice->setting == settings::kItemFaxCoverKind) ShowCoverFormName(record);
        return 0;
    }
    if (IsCommand(message, wparam, CBN_SELCHANGE)) {
        const LRESULT at = SendMessageW(combo, CB_GETCURSEL, 0, 0);
        if (at < 0) return 0;
        (void)WriteNumber(record, choice->setting,
                          static_cast<LONG>(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(at), 0)));
        if (choice->setting == settings::kItemFaxCoverKind) ShowCoverFormName(record);
        if (choice->setting == settings::kItemFaxCoverLayout) UpdateFixedText(record, true);
        InvalidatePreview(record->window);
    }
    return 0;
}

// The form file's name, shown only for the kinds that print on it.
int32_t CoverFormNameHandler(MessageRecord* record, UINT message, WPARAM, LPARAM lparam, const ControlDescriptor*,
                             const void*) {
    if (message == WM_INITDIALOG || IsActivationOrRefresh(message, lparam)) ShowCoverFormName(record);
    return 0;
}

int32_t CoverSwitchHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor, const void* kind_data) {
    // The general switch handler runs first, because UpdateFixedText decides by the stored value
    // of the switch.
    const int32_t result = SwitchHandler(record, message, wparam, lparam, descriptor, kind_data);
    if (IsCommand(message, wparam, BN_CLICKED)) {
        if (static_cast<const Switch*>(kind_data)->setting == settings::kItemFaxCoverPerRecipient)
            UpdateFixedText(record, true);
        InvalidatePreview(record->window);
    }
    return result;
}

// ---- text fields -----------------------------------------------------------------------------

// A cover-option text (1805 or 1806): its rules at commit; a refused text returns to
// the last accepted one.
struct OptionText {
    uint16_t setting;
    LONG bytes;
    int max_chars;
    const UINT* single;
    const UINT* dbcs;
    int message;
};

// Handles the date code and the recipient text by the limits in kind_data. The edit is loaded from
// the setting on opening and refresh, redraws the preview while the user types, and is checked and
// stored when it loses the focus or when OK validates. A return of 1 reports a refused text, which
// makes CoverOkHandler stop.
int32_t OptionTextHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                          const ControlDescriptor* descriptor, const void* kind_data) {
    const auto* field = static_cast<const OptionText*>(kind_data);
    const int id = descriptor->control_id;
    HWND edit = GetDlgItem(record->window, id);
    if (field == nullptr || edit == nullptr) return 0;
    if (message == WM_INITDIALOG) SendMessageW(edit, EM_LIMITTEXT, static_cast<WPARAM>(field->max_chars), 0);
    if (message == WM_INITDIALOG || IsActivationOrRefresh(message, lparam)) {
        // On a refresh the switch may have been turned off, and then the stored text is emptied
        // here before it is read. When the dialog opens, the stored text is shown as it is.
        if (field->setting == settings::kItemFaxCoverText && message != WM_INITDIALOG)
            UpdateFixedText(record, false);
        std::u16string text;
        (void)ReadText(record, field->setting, &text);
        SetWindowTextW(edit, text.c_str());
        return 0;
    }
    if (IsCommand(message, wparam, EN_CHANGE)) {
        InvalidatePreview(record->window);
        return 0;
    }
    const bool commit = message == kUmValidate || IsCommand(message, wparam, EN_KILLFOCUS);
    // The message box and SetFocus below can move the focus and so raise EN_KILLFOCUS while the
    // check still runs. A check already in progress therefore returns at once instead of starting
    // a second one.
    if (!commit || CheckInProgress()) return 0;
    const CheckScope scope;
    std::u16string text = ControlText(record->window, id);
    // A date code of zeros only prints as a blank.
    if (field->setting == settings::kItemFaxCoverDateCode && !text.empty() &&
        text.find_first_not_of(u'0') == std::u16string::npos) {
        text = u" ";
        SetWindowTextW(edit, text.c_str());
    }
    // Both the character count and the ANSI length must fit. With 58 bytes the second limit is 58
    // / 2 - 1 = 28, so 28 single-byte or 14 double-byte characters pass.
    const bool fits = static_cast<int>(text.size()) <= field->max_chars && GetAnsiByteLength(text.c_str()) <= field->bytes / 2 - 1;
    // The single blank made from a zero date code is accepted as it stands, without the character
    // rules that other date codes must meet.
    const bool blank_date = field->setting == settings::kItemFaxCoverDateCode && text == u" ";
    if (!fits || (!text.empty() && !blank_date && !ValidateText(text.c_str(), field->single, field->dbcs, kTextForbidden, nullptr,
                                                  kTextEmptyValid, 0))) {
        (void)Box(record->window, field->message, MB_OK | MB_ICONWARNING);
        std::u16string kept;
        (void)ReadText(record, field->setting, &kept);
        SetWindowTextW(edit, kept.c_str());
        SetFocus(edit);
        return 1;
    }
    (void)WriteText(record, field->setting, text, field->bytes);
    InvalidatePreview(record->window);
    return 0;
}

constexpr UINT kCoverSingle[] = {9235, 9220, 9234, 9221, 0};
constexpr UINT kNotesSingle[] = {9231, 9235, 9220, 9234, 9221, 0};
constexpr UINT kCoverDbcs[] = {9232, 0};
constexpr UINT kCodeSingle[] = {9219, 0};
constexpr UINT kCodeDbcs[] = {9233, 0};

// The notes as they last kept the line rule: what a refused change returns to when the
// edit cannot undo it.
std::u16string& LastFittingNotes() {
    // One text for the whole process, not one per dialog. CoverTextHandler sets it anew when the
    // dialog opens, so a former dialog's notes cannot come back.
    static std::u16string text;
    return text;
}

// The cover texts of the send list: the one-line text and the notes.
int32_t CoverTextHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                         const ControlDescriptor* descriptor, const void*) {
    const int id = descriptor->control_id;
    const bool notes = id == 4108;
    HWND edit = GetDlgItem(record->window, id);
    FaxSendListRecord* list = List(record);
    if (edit == nullptr || list == nullptr) return 0;
    // The two edits share this handler and differ by field, length and rules. The pointer leads
    // straight into the send list, so storing a text needs no separate write to a setting.
    char16_t* field = notes ? list->CoverNotes : list->CoverLine;
    const size_t units = notes ? kCoverNotesUnits : kCoverLineUnits;
    if (message == WM_INITDIALOG) {
        // 670 characters hold 16 full lines of 40 with 15 line breaks of two characters between
        // them: 640 + 30. The line rule itself is applied on each change, as this limit knows
        // nothing of lines.
        SendMessageW(edit, EM_LIMITTEXT, notes ? 670 : 40, 0);
        if (notes) SendMessageW(edit, EM_SETWORDBREAKPROC, 0, reinterpret_cast<LPARAM>(&CharacterWrapProc));
        // Ends the field before it is read as a string, whatever the list held in its last unit.
        field[units - 1] = 0;
        SetWindowTextW(edit, field);
        if (notes) LastFittingNotes() = field;
        return 0;
    }
    (void)lparam;
    if (IsCommand(message, wparam, EN_CHANGE)) {
        if (notes) {
            // A copy and not a reference, so the fallback keeps its text even if the undo raises a
            // change that enters this handler again and assigns LastFittingNotes.
            const std::u16string fitting = LastFittingNotes();
            UndoEditChange(record->window, id, CheckEditLineLimits(record->window, id, 40, 16), fitting.c_str());
            // Read back from the edit after a possible undo, so what is remembered is the text
            // that remained and not the refused one.
            LastFittingNotes() = ControlText(record->window, id);
            InvalidatePreview(record->window);
            return 0;
        }
        WCHAR* kept = nullptr;
        // The one-line text is limited while typing by 40 ANSI bytes, not by characters; the
        // current field is handed over as the text to fall back on. The buffer in kept is released
        // here.
        const int fit = LimitControlTextBytes(record->window, id, 40, field, &kept, kLimitEdit);
        if (kept != nullptr) GlobalFree(kept);
        if (fit == 0) InvalidatePreview(record->window);
        return fit == 1 || fit == 2 ? 1 : 0;
    }
    const bool validate = message == kUmValidate;
    if ((!validate && !IsCommand(message, wparam, EN_KILLFOCUS)) || CheckInProgress()) return 0;
    const CheckScope scope;
    std::u16string text = ControlText(record->window, id);
    if (text.size() > units - 1) text.resize(units - 1);
    const BOOL valid = ValidateText(text.c_str(), notes ? kNotesSingle : kCoverSingle, kCoverDbcs, kTextForbidden,
                                    nullptr, kTextEmptyValid, 0);
    // The one-line text must hold no line break, a rule the notes do not have, so it is tested
    // apart from the character rules.
    const bool breaks = !notes && text.find_first_of(u"\r\n") != std::u16string::npos;
    if (valid && !breaks) {
        // The whole field is cleared first, so no rest of a longer former text stays behind the
        // new one in the list. The resize above leaves at least one unit for the end zero.
        std::memset(field, 0, units * sizeof(char16_t));
        std::memcpy(field, text.data(), text.size() * sizeof(char16_t));
        // A kept text is no veto of the dialog's OK.
        return validate ? 0 : 1;
    }
    if (validate && !notes) {
        SetFocus(GetDlgItem(record->window, kPreview));
        return 1;
    }
    (void)Box(record->window, 5006, MB_OK | MB_ICONWARNING);
    SetWindowTextW(edit, field);
    InvalidatePreview(record->window);
    SetFocus(edit);
    return notes ? 0 : 1;
}

// ---- the sender combo ------------------------------------------------------------------------

void FreeSenderEntries(HWND combo) {
    // The combo does not release the records its item data points to. The data is set to 0 after
    // each release, so that a later message or a second call does not reach a freed record.
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT data = SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0);
        if (data != CB_ERR && data != 0) GlobalFree(reinterpret_cast<void*>(data));
        SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(i), 0);
    }
}

void AddSender(HWND combo, FaxSenderRecord* r, const WCHAR* text) {
    // The record passes to the combo entry, or is freed here if the combo refuses the entry. The
    // caller must not use or free it afterwards.
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(r));
    else GlobalFree(r);
}

// The stored senders, most recent first, and the new-sender entry; the current sender
// selected (its stored values taken when they differ). -1 on failure.
int FillCoverSenders(MessageRecord* record) {
    HWND combo = GetDlgItem(record->window, kSenderCombo);
    SheetState* state = Sheet(record);
    std::u16string key;
    if (combo == nullptr || record->devmode == nullptr || state == nullptr || state->context == nullptr ||
        !BuildSenderKeyPath(state->context->main, &key))
        return -1;
    // The records must go before CB_RESETCONTENT, which discards the pointers to them. This order
    // lets the function run again each time the sender dialog or the sample print has changed
    // something.
    FreeSenderEntries(combo);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    // Holds the stored senders for the whole function, apart from the copies given to the combo.
    // The name search and the comparison at the end use this array, so index i must mean the same
    // sender in the array and in the combo; a sorted combo would break that.
    std::vector<FaxSenderRecord> records(kSenderStoreRecords);
    std::memset(records.data(), 0, records.size() * sizeof(FaxSenderRecord));
    const int n = ReadSenderRecords(key.c_str(), kSenderPrefix, records.data(), kSenderStoreRecords);
    if (n < 0) return -1;
    for (int i = 0; i < n; ++i) {
        auto* r = static_cast<FaxSenderRecord*>(GlobalAlloc(GPTR, sizeof(FaxSenderRecord)));
        if (r == nullptr) return -1;
        *r = records[static_cast<size_t>(i)];
        r->SenderName[40] = 0;
        AddSender(combo, r, r->SenderName);
    }
    const std::u16string new_sender = LoadText(kNewSenderText, 40);
    if (!new_sender.empty()) {
        // The new-sender entry gets a zeroed record, so choosing it applies an empty sender. It is
        // added last, and DrawSenderItem recognises it by that position.
        if (auto* r = static_cast<FaxSenderRecord*>(GlobalAlloc(GPTR, sizeof(FaxSenderRecord))))
            AddSender(combo, r, new_sender.c_str());
    }
    std::u16string current;
    if (!ReadText(record, settings::kItemFaxSenderName, &current)) return -1;
    int found = -1;
    for (int i = 0; i < n && found < 0; ++i)
        if (current == std::u16string(records[static_cast<size_t>(i)].SenderName)) found = i;
    // The current name is not among the stored senders. The new-sender entry is selected and the
    // sender settings are emptied; the user is told just if there was a name to lose. An empty
    // current name takes the same way in silence, as it is the normal state of a new sender.
    if (found < 0) {
        const LRESULT at = SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                        reinterpret_cast<LPARAM>(new_sender.c_str()));
        if (new_sender.empty() || at < 0) return -1;
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
        ApplySenderToSettings(record->devmode, record->printer_data, FaxSenderRecord{});
        if (!current.empty() && Box(record->window, 5044, MB_OK | MB_ICONWARNING) <= 0) return -1;
        return 0;
    }
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
    // The stored record wins: if the settings carry the same name but other values, they are
    // overwritten with the record. A negative result is a failed comparison and ends in -1.
    const int differs = CompareSenderWithSettings(record->devmode, record->printer_data, records[static_cast<size_t>(found)]);
    if (differs < 0) return -1;
    if (differs == 1) ApplySenderToSettings(record->devmode, record->printer_data, records[static_cast<size_t>(found)]);
    return 0;
}

// Brings the selection back to the sender in the settings, comparing entry texts. An empty sender
// name stands for the new-sender entry, so its text is searched instead. If nothing matches, the
// selection is left as it is.
void SelectCurrentSender(MessageRecord* record) {
    HWND combo = GetDlgItem(record->window, kSenderCombo);
    std::u16string current;
    (void)ReadText(record, settings::kItemFaxSenderName, &current);
    const std::u16string text = current.empty() ? LoadText(kNewSenderText, 40) : current;
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        std::u16string entry;
        if (GetListEntryText(combo, 1, static_cast<int32_t>(i), &entry) && entry == text) {
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return;
        }
    }
}

// The text comes from the record behind the entry, except for the last entry, which shows the
// new-sender text because its record is blank. That entry also gets no mark, though its zeroed
// record has Confirmed at 0.
void DrawSenderItem(HWND dialog, const DRAWITEMSTRUCT* item) {
    if (item == nullptr || item->itemID == static_cast<UINT>(-1)) return;
    HWND combo = GetDlgItem(dialog, kSenderCombo);
    COLORREF background = 0, text = 0, old_background = 0, old_text = 0;
    (void)SetDrawItemColors(item, &background, &text, &old_background, &old_text);
    (void)FillDrawItemRect(item, background);
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    const auto* r = reinterpret_cast<const FaxSenderRecord*>(item->itemData);
    std::u16string shown;
    if (static_cast<LRESULT>(item->itemID) + 1 == count) shown = LoadText(kNewSenderText, 40);
    else if (r != nullptr) shown.assign(r->SenderName, std::char_traits<char16_t>::length(r->SenderName));
    if (r != nullptr && r->Confirmed == 0 && static_cast<LRESULT>(item->itemID) + 1 != count) {
        // A sender whose last field waits for confirmation carries a mark.
        if (HICON icon = LoadIconW(settings::GetResourceModule(), MAKEINTRESOURCEW(860)))
            DrawIconEx(item->hDC, item->rcItem.left, item->rcItem.top, icon, 16, 16, 0, nullptr, DI_NORMAL);
    }
    // The text starts 20 pixels in on marked and unmarked entries alike, which clears the 16-pixel
    // icon and keeps the names aligned.
    RECT place = item->rcItem;
    place.left += 20;
    DrawTextW(item->hDC, shown.c_str(), static_cast<int>(shown.size()), &place, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    // The device context belongs to the control, so its former colours are put back.
    SetBkColor(item->hDC, old_background);
    SetTextColor(item->hDC, old_text);
}

// An accepted selection copies the entry's record into the settings; the new-sender entry does so
// with zeros. Closing the list selects the sender of the settings again, so a highlight that was
// moved but not accepted does not stay. On a reset notification the records are freed, while OK
// frees them in CoverOkHandler.
int32_t CoverSenderComboHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                const ControlDescriptor*, const void*) {
    HWND combo = GetDlgItem(record->window, kSenderCombo);
    if (message == WM_INITDIALOG) {
        (void)FillCoverSenders(record);
        return 0;
    }
    if (IsCommand(message, wparam, CBN_SELENDOK)) {
        const LRESULT at = SendMessageW(combo, CB_GETCURSEL, 0, 0);
        const LRESULT data = at >= 0 ? SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(at), 0) : 0;
        if (data != 0 && data != CB_ERR) {
            ApplySenderToSettings(record->devmode, record->printer_data, *reinterpret_cast<FaxSenderRecord*>(data));
            InvalidatePreview(record->window);
        }
        return 0;
    }
    if (IsCommand(message, wparam, CBN_CLOSEUP)) {
        SelectCurrentSender(record);
        return 0;
    }
    if (GetNotificationCode(message, lparam) == kPsnReset) FreeSenderEntries(combo);
    return 0;
}

int32_t SenderButtonHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                            const ControlDescriptor* descriptor, const void* kind_data) {
    if (IsActivationOrRefresh(message, lparam)) {
        // In a protected-mode process no sender can be stored.
        if (settings::IsIeProtectedModeProcess()) EnableWindow(GetDlgItem(record->window, 4106), FALSE);
        return 0;
    }
    // The sender dialog may change both the stored senders and the current one, so the combo is
    // rebuilt from the store after it closes, whatever its result was. This also runs for clicks
    // that SamplePrint and CoverShown post.
    if (!IsCommand(message, wparam, BN_CLICKED)) return 0;
    const int32_t result = PerformButtonAction(record, message, wparam, lparam, descriptor,
                                               static_cast<const ButtonActionData*>(kind_data));
    (void)FillCoverSenders(record);
    InvalidatePreview(record->window);
    return result;
}

int32_t FormButtonHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                          const ControlDescriptor* descriptor, const void* kind_data) {
    if (!IsCommand(message, wparam, BN_CLICKED)) return 0;
    const int32_t result = PerformButtonAction(record, message, wparam, lparam, descriptor,
                                               static_cast<const ButtonActionData*>(kind_data));
    // The form dialog writes the path setting itself, so the name is read from there again instead
    // of being handed over.
    ShowCoverFormName(record);
    InvalidatePreview(record->window);
    return result;
}

// ---- the preview -----------------------------------------------------------------------------

struct PreviewInputs {
    // A zeroed byte block laid out as the field table builder expects it: the recipient from the
    // start, the cover texts at fixed offsets. Zeros left in it serve as string ends.
    std::vector<BYTE> recipient = std::vector<BYTE>(settings::kCoverRecipientBytes, 0);
    settings::CoverSheetSettings fields{};
    settings::FaxLinePrefixInfo prefix{};
    uint32_t variant = 0;
    int dpi = 0;
};

bool ReadNumberOf(settings::DriverDevmode* d, settings::PrinterData* p, uint16_t id, LONG* out) {
    return settings::ReadItemNumber(static_cast<settings::DDMID>(id), d, p, out);
}

// Copies a string item into a fixed field and returns false if the item cannot be read or is no
// string; the field is then untouched. The item's size is in bytes, hence size / 2. Copying stops
// at the field's end, the item's end or a zero, and the rest of the field is zero.
bool ReadUnits(settings::DriverDevmode* d, settings::PrinterData* p, uint16_t id, char16_t* field, size_t units) {
    WORD type = 0;
    LONG size = 0;
    const char16_t* text = nullptr;
    if (settings::GetItemValue(id, d, p, &type, &size, &text) != settings::kItemDone || type != settings::kTypeString)
        return false;
    std::memset(field, 0, units * sizeof(char16_t));
    for (size_t i = 0; text != nullptr && i < units && i < static_cast<size_t>(size / 2) && text[i] != 0; ++i)
        field[i] = text[i];
    return true;
}

// Gathers what the printed cover sheet would use and returns false as soon as a required item
// cannot be read. The cover texts are taken from the edits and not from the send list, so the
// preview follows the typing before a text is stored.
bool CollectPreviewInputs(HWND dialog, settings::DriverDevmode* d, settings::PrinterData* p, PreviewInputs* in) {
    FaxSendListRecord* list = GetWindowFaxSendList(dialog);
    const int recipients = list != nullptr ? GetPtrListCount(list->Recipients) : 0;
    if (recipients > 0)
        if (const auto* first = static_cast<const FaxRecipient*>(PtrListAt(list->Recipients, 0)))
            std::memcpy(in->recipient.data(), first, sizeof(FaxRecipient));
    const std::u16string line = ControlText(dialog, 4107).substr(0, 40);
    const std::u16string notes = ControlText(dialog, 4108).substr(0, 670);
    // The line takes up to 80 bytes from offset 742 and the notes start at 824. The 82 bytes
    // between hold 40 characters and an end zero, so the cut to 40 above must stay in step with
    // these offsets.
    std::memcpy(in->recipient.data() + 742, line.data(), line.size() * 2);
    std::memcpy(in->recipient.data() + 824, notes.data(), notes.size() * 2);
    settings::CoverSheetSettings& f = in->fields;
    LONG v = 0;
    if (!ReadNumberOf(d, p, settings::kItemFaxCoverLayout, &v)) return false;
    f.layout = static_cast<uint16_t>(v);
    if (!ReadUnits(d, p, settings::kItemFaxCoverDateCode, f.date, 5)) return false;
    if (!ReadNumberOf(d, p, settings::kItemFaxCoverPerRecipient, &v)) return false;
    // The common recipient text matters from two recipients on; with one or none the preview shows
    // the recipient's own data.
    f.fixedRecipient = recipients >= 2 ? static_cast<uint16_t>(v) : 0;
    if (!ReadUnits(d, p, settings::kItemFaxCoverText, f.fixedRecipientText, 29)) return false;
    if (!ReadNumberOf(d, p, settings::kItemFaxRecipientHonorific, &v)) return false;
    f.recipientHonorific = static_cast<uint16_t>(v);
    if (!ReadNumberOf(d, p, settings::kItemFaxCompanyHonorific, &v)) return false;
    f.companyHonorific = static_cast<uint16_t>(v);
    if (!ReadNumberOf(d, p, settings::kItemFaxPrefixFlag, &v)) return false;
    f.prefixFlag = static_cast<uint16_t>(v);
    if (!ReadUnits(d, p, 1820, f.senderName, 41) || !ReadUnits(d, p, 1821, f.senderCompany, 209) ||
        !ReadUnits(d, p, 1822, f.senderTelephone, 31) || !ReadUnits(d, p, 1823, f.senderFax, 31) ||
        !ReadUnits(d, p, 1876, f.senderMail, 129))
        return false;
    // The sender side's line prefixes, printer-wide.
    settings::FaxLinePrefixInfo& x = in->prefix;
    // These reads may fail without harm to the preview: a field then keeps the zero or empty value
    // it was made with.
    if (ReadNumberOf(d, p, 4111, &v)) x.item4111 = static_cast<uint32_t>(v);
    (void)ReadUnits(d, p, 5141, x.prefixA, std::size(x.prefixA));
    if (ReadNumberOf(d, p, 5142, &v)) x.flagA = static_cast<uint16_t>(v);
    (void)ReadUnits(d, p, 5143, x.prefixB, std::size(x.prefixB));
    if (ReadNumberOf(d, p, 5144, &v)) x.flagB = static_cast<uint16_t>(v);
    if (ReadNumberOf(d, p, 5145, &v)) x.flagNoPrefix = static_cast<uint16_t>(v);
    if (!ReadNumberOf(d, p, settings::kItemFaxCoverKind, &v)) return false;
    in->variant = static_cast<uint32_t>(v);
    return true;
}

struct FaceSearch {
    const WCHAR* face;
    bool any_charset;
    LOGFONTW* found;
};

// Returns 1 for each font, so the enumeration runs to its end and the last match is the one kept.
// The face name must match exactly; unless any_charset is set, the character set must be 0 as
// well.
int CALLBACK PreviewFontEnumProc(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM data) {
    auto* search = reinterpret_cast<FaceSearch*>(data);
    if (std::u16string(font->lfFaceName) != search->face) return 1;
    if (!search->any_charset && font->lfCharSet != 0) return 1;
    *search->found = *font;
    search->found->lfFaceName[LF_FACESIZE - 1] = 0;
    return 1;
}

// The face's font family of the screen, or none.
bool FindFontByFace(const std::u16string& face, LOGFONTW* out) {
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) return false;
    LOGFONTW query{};
    // DEFAULT_CHARSET with an empty face name lists the fonts of all character sets, and the
    // callback does the choosing.
    query.lfCharSet = DEFAULT_CHARSET;
    LOGFONTW found{};
    FaceSearch search{face.c_str(), Japanese(), &found};
    (void)EnumFontFamiliesExW(screen, &query, PreviewFontEnumProc, reinterpret_cast<LPARAM>(&search), 0);
    ReleaseDC(nullptr, screen);
    // An empty face name means the callback found no match, as found starts zeroed. Then out stays
    // untouched and the caller uses its fallback.
    if (found.lfFaceName[0] == 0) return false;
    *out = found;
    return true;
}

// Draws background and texts into a memory bitmap and copies it to the window in one step at the
// end, which avoids flicker. The flag ok carries a failure through the later steps, so that a
// half-drawn sheet is not shown while the release code at the end still runs.
void PaintPreview(HWND control, HDC paint_dc) {
    HWND dialog = GetParent(control);
    SheetState* state = GetSheetState(dialog);
    settings::DriverDevmode* d = nullptr;
    settings::PrinterData* p = nullptr;
    if (state == nullptr || !GetPageDevmodes(dialog, &d, &p) || d == nullptr) return;
    RECT client{};
    GetClientRect(control, &client);
    HDC memory = CreateCompatibleDC(paint_dc);
    HBITMAP bitmap = memory != nullptr ? CreateCompatibleBitmap(paint_dc, client.right, client.bottom) : nullptr;
    HGDIOBJ old_bitmap = bitmap != nullptr ? SelectObject(memory, bitmap) : nullptr;
    settings::CoverSheetEntry* table = nullptr;
    HPALETTE palette = nullptr;
    HBITMAP background = nullptr;
    bool ok = bitmap != nullptr;
    if (ok) {
        LONG kind = 0;
        (void)ReadNumberOf(d, p, settings::kItemFaxCoverKind, &kind);
        const int32_t id = kind != 0 ? 5060 : TestSheetCapability(state, 64) ? 5065 : 5061;
        HMODULE module = settings::GetResourceModule();
        if (LoadResourceBitmap(module, control, id, &palette, &background) == 0 && background != nullptr) {
            BitmapListEntry list[2] = {{background, 5, 5}, {nullptr, 0, 0}};
            // The palette is selected and realised before the bitmap is drawn, or its colours
            // would be matched to the wrong table. The former palette is selected again so that
            // this one can be deleted at the end.
            HPALETTE old_palette = palette != nullptr ? SelectPalette(memory, palette, FALSE) : nullptr;
            if (palette != nullptr) RealizePalette(memory);
            (void)DrawBitmapList(module, control, memory, &client, list, palette, TRUE, TRUE, 1);
            if (old_palette != nullptr) SelectPalette(memory, old_palette, FALSE);
        } else {
            FillRect(memory, &client, GetSysColorBrush(COLOR_BTNFACE));
        }
    }
    PreviewInputs inputs;
    int count = 0;
    LONG dpi = 0;
    // The steps depend on each other and stop at the first failure. The field table is built from
    // the inputs just collected, and the print quality must be above 0 because the size
    // conversions divide by it.
    ok = ok && CollectPreviewInputs(dialog, d, p, &inputs) &&
         settings::BuildCoverSheetFieldTable(inputs.recipient.data(), &inputs.fields, &inputs.prefix, &table, &count,
                                             inputs.variant, &state->capabilities) &&
         ReadNumberOf(d, p, settings::kItemPrintQuality, &dpi) && dpi > 0;
    if (ok) {
        SetBkMode(memory, TRANSPARENT);
        SetTextColor(memory, RGB(0, 0, 0));
        SetTextAlign(memory, 0);
        const std::u16string faces[2] = {LoadText(5096, 31), LoadText(5097, 31)};
        LOGFONTW fallback{};
        const auto dialog_font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
        if (dialog_font == nullptr || GetObjectW(dialog_font, sizeof fallback, &fallback) == 0 ||
            fallback.lfFaceName[0] == 0)
            std::u16string(u"MS Shell Dlg").copy(fallback.lfFaceName, LF_FACESIZE - 1);
        for (int i = 0; i < count && ok; ++i) {
            const settings::CoverSheetEntry& e = table[i];
            LOGFONTW font{};
            // A cover face the screen lacks is shown in the dialog's own face, so the
            // layout stays visible.
            if (!FindFontByFace(faces[e.font == 1 ? 0 : 1], &font)) font = fallback;
            // Size comes in tenths of a point and the positions below in tenths of a millimetre.
            // Both are scaled by the same print resolution, so text and background keep their
            // proportions.
            font.lfHeight = PreviewFontHeight(e.size, static_cast<int>(dpi));
            font.lfWidth = 0;
            font.lfEscapement = font.lfOrientation = 0;
            font.lfWeight = FW_NORMAL;
            font.lfItalic = font.lfUnderline = font.lfStrikeOut = 0;
            font.lfCharSet = 0;
            HFONT made = CreateFontIndirectW(&font);
            ok = made != nullptr;
            if (!ok) break;
            HGDIOBJ old_font = SelectObject(memory, made);
            const int length = static_cast<int>(std::char_traits<char16_t>::length(e.text));
            TextOutW(memory, PreviewPixel(e.x, static_cast<int>(dpi)), PreviewPixel(e.y, static_cast<int>(dpi)), e.text,
                     length);
            // The former font goes back before the deletion, since GDI does not delete an object
            // that is still selected.
            SelectObject(memory, old_font);
            DeleteObject(made);
        }
    }
    if (ok) BitBlt(paint_dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    if (table != nullptr) GlobalFree(table);
    if (background != nullptr) DeleteObject(background);
    // The release order matters: the bitmap has to leave the memory context before it is deleted.
    // Handles that were not created are still null and are skipped, so this part serves the failed
    // ways too.
    if (old_bitmap != nullptr) SelectObject(memory, old_bitmap);
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (memory != nullptr) DeleteDC(memory);
    if (palette != nullptr) DeleteObject(palette);
}

// Replaces the control's painting and passes other messages to the procedure that
// PreviewControlHandler saved. Without a sheet state or a saved procedure it falls back to
// DefWindowProcW. BeginPaint and EndPaint run even when nothing is drawn; otherwise the area would
// stay invalid and WM_PAINT would keep coming.
LRESULT CALLBACK PreviewWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    SheetState* state = GetSheetState(GetParent(window));
    auto own = state != nullptr ? reinterpret_cast<WNDPROC>(state->preview_procedures[0]) : nullptr;
    if (message == WM_PAINT) {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(window, &paint);
        if (dc != nullptr) PaintPreview(window, dc);
        EndPaint(window, &paint);
        return 0;
    }
    return own != nullptr ? CallWindowProcW(own, window, message, wparam, lparam) : DefWindowProcW(window, message, wparam, lparam);
}

int32_t PreviewControlHandler(MessageRecord* record, UINT message, WPARAM, LPARAM lparam, const ControlDescriptor*,
                              const void*) {
    HWND control = GetDlgItem(record->window, kPreview);
    SheetState* state = Sheet(record);
    if (control == nullptr) return 0;
    if (message == WM_INITDIALOG && state != nullptr) {
        const auto own = reinterpret_cast<void*>(GetWindowLongPtrW(control, GWLP_WNDPROC));
        // Saved just once. If this ran a second time on a control already replaced, own would be
        // PreviewWindowProc itself, and saving it would make that procedure call itself without
        // end.
        if (state->preview_procedures[0] == nullptr) state->preview_procedures[0] = own;
        state->preview_procedures[1] = reinterpret_cast<void*>(&PreviewWindowProc);
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PreviewWindowProc));
        return 0;
    }
    if (message == WM_QUERYNEWPALETTE || message == WM_PALETTECHANGED || IsActivationOrRefresh(message, lparam))
        InvalidatePreview(record->window);
    return 0;
}

// ---- sample print ----------------------------------------------------------------------------

bool SetText(settings::DriverDevmode* d, settings::PrinterData* p, uint16_t id, const std::u16string& text) {
    // The length is in bytes and includes the end zero: a text of 4 characters is passed as 10.
    return settings::SetItemValueDirect(d, p, id, settings::kTypeString, static_cast<LONG>((text.size() + 1) * 2),
                                        static_cast<const void*>(text.c_str())) == settings::kItemDone;
}

bool SetNumber(settings::DriverDevmode* d, settings::PrinterData* p, uint16_t id, LONG value) {
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    // The item is read first to learn its type and size, so the number is written back in the
    // item's own form. An item that cannot be read is not written. The 8-byte slot just takes the
    // unused old value.
    return settings::GetItemValue(id, d, p, &type, &size, &slot) == settings::kItemDone &&
           settings::SetItemValueDirect(d, p, id, type, size, static_cast<uint64_t>(value)) == settings::kItemDone;
}

// Files made for one sample print, deleted on every way out.
struct SampleFiles {
    // An empty name means there is no file to delete. PrepareSamplePrint fills address as soon as
    // the file exists, so the file is removed even when a later step there fails.
    std::u16string address, package;
    ~SampleFiles() {
        if (!package.empty()) DeleteFileW(package.c_str());
        if (!address.empty()) DeleteFileW(address.c_str());
    }
};

std::u16string FirstLine(const char16_t* text, size_t units) {
    std::u16string s(text, std::char_traits<char16_t>::length(text) < units ? std::char_traits<char16_t>::length(text) : units);
    // Cuts at the first carriage return or line feed; a text without one is returned whole.
    return s.substr(0, s.find_first_of(u"\r\n"));
}

// The address file of a sample print: one recipient, the one selected on the fax page or
// the list's first.
bool PrepareSamplePrint(MessageRecord* record, settings::DriverDevmode* copy, settings::PrinterData* p,
                        SampleFiles* files, FaxRecipient* recipient, std::u16string* port, std::u16string* printer) {
    // From here on the items are set through the copy, so the devmode the user is editing keeps
    // its own list file, cover switches and recipient count.
    std::memcpy(copy, record->devmode, sizeof(settings::DriverDevmode));
    bool too_long = false;
    if (MakeSampleTempFile(kAddressFileChars, &files->address, &too_long) == 0) {
        if (too_long) (void)Box(record->window, kTempTooLong, MB_OK | MB_ICONWARNING);
        return false;
    }
    // The sample sends only cover pages; with the fax page's cover switch off it would be a
    // job of no page at all, so the sample's copy has its cover sheet on.
    if (!SetText(copy, p, settings::kItemFaxListFile, files->address) ||
        !SetNumber(copy, p, settings::kItemFaxCoverOnly, 1) || !SetNumber(copy, p, settings::kItemFaxCoverSheet, 1))
        return false;
    FaxSendListRecord* list = List(record);
    const int n = list != nullptr ? GetPtrListCount(list->Recipients) : 0;
    // The recipient selected on the fax page, as the user sees it there; else the first.
    HWND view = record->owner != nullptr ? GetDlgItem(record->owner, kRecipientListId) : nullptr;
    int row = view != nullptr ? static_cast<int>(SendMessageW(view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED))
                              : -1;
    // Without a selection LVM_GETNEXTITEM gives -1, and the row becomes 0, the first recipient. A
    // row beyond the list is treated the same way.
    if (row < 0 || row >= n) row = 0;
    *recipient = SampleRecipient(n > 0 ? static_cast<const FaxRecipient*>(PtrListAt(list->Recipients, row)) : nullptr);
    // The block holds one recipient, and the job's count says so.
    if (!SetNumber(copy, p, settings::kItemFaxRecipientCount, 1)) return false;
    FaxSendListRecord* block = CreateFaxSendList();
    if (block == nullptr) return false;
    if (list != nullptr) {
        std::memcpy(block->CoverLine, list->CoverLine, sizeof block->CoverLine);
        std::memcpy(block->CoverNotes, list->CoverNotes, sizeof block->CoverNotes);
    }
    // The result is kept in a variable so that the block is freed whether or not the file was
    // written.
    const bool written = ReplaceFaxRecipients(block, recipient, 1) &&
                         WriteFaxSendListFile(nullptr, 0, files->address.c_str(), block);
    (void)FreeFaxSendList(block);
    if (!written) return false;
    SheetState* state = Sheet(record);
    if (state == nullptr || state->printer == nullptr) return false;
    // Level 5 is tried first, and level 2 gives the same two names if it fails. The strings lie
    // inside the returned block, so they are copied before GlobalFree.
    if (auto* info5 = static_cast<PRINTER_INFO_5W*>(settings::GetPrinterInfo(state->printer, 5))) {
        *printer = info5->pPrinterName != nullptr ? info5->pPrinterName : u"";
        *port = info5->pPortName != nullptr ? info5->pPortName : u"";
        GlobalFree(info5);
        return true;
    }
    if (auto* info2 = static_cast<PRINTER_INFO_2W*>(settings::GetPrinterInfo(state->printer, 2))) {
        *printer = info2->pPrinterName != nullptr ? info2->pPrinterName : u"";
        *port = info2->pPortName != nullptr ? info2->pPortName : u"";
        GlobalFree(info2);
        return true;
    }
    return false;
}

// Goes through the sender check, the address file, the user's confirmation, the settings package
// and the print job, in that order. Each step that fails ends the function with 0, and so does a
// cancelled confirmation; 1 means the job was handed over. SampleFiles removes the temporary files
// on the way out.
int32_t SamplePrint(MessageRecord* record) {
    SheetState* state = Sheet(record);
    if (state == nullptr || record->devmode == nullptr) return 0;
    // A sample to nobody would go out blank: the user is told to add a recipient.
    if (FaxSendListRecord* list = List(record); list == nullptr || GetPtrListCount(list->Recipients) == 0) {
        (void)Box(record->window, kSampleNoRecipient, MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    // Results 0 and 2 go on, 2 after the combo has been rebuilt. Results 1 and 3 end the sample
    // and open the sender dialog, 1 after the notice and a rebuilt combo, 3 with the prompt state
    // set to 2. The click is posted so that this handler has returned before the sender dialog
    // opens.
    switch (CheckSenderAgainstStore(record)) {
        case 1:
            (void)RunControlButtonAction(record, MAKEWPARAM(4130, BN_CLICKED), 0, 4130);
            if (FillCoverSenders(record) < 0) return 0;
            PostMessageW(record->window, WM_COMMAND, MAKEWPARAM(4106, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(record->window, 4106)));
            return 0;
        case 2:
            if (FillCoverSenders(record) < 0) return 0;
            break;
        case 3:
            SenderPromptState(state) = 2;
            PostMessageW(record->window, WM_COMMAND, MAKEWPARAM(4106, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(record->window, 4106)));
            return 0;
        case 0:
            break;
        default:
            return 0;
    }
    std::unique_ptr<settings::DriverDevmode, void (*)(void*)> copy(
        static_cast<settings::DriverDevmode*>(settings::AllocDevmodeBuffer(0)), settings::FreeDevmodeBuffer);
    if (copy == nullptr) return 0;
    SampleFiles files;
    FaxRecipient recipient{};
    std::u16string port, printer;
    if (!PrepareSamplePrint(record, copy.get(), record->printer_data, &files, &recipient, &port, &printer)) return 0;
    std::u16string number, name;
    FitTextToWidth(FirstLine(recipient.Number, kNumberUnits).c_str(), &number, 40, false);
    FitTextToWidth(FirstLine(recipient.Name, kNameUnits).c_str(), &name, 40, false);
    std::u16string company(recipient.Company, std::char_traits<char16_t>::length(recipient.Company) < kCompanyUnits
                                                  ? std::char_traits<char16_t>::length(recipient.Company)
                                                  : kCompanyUnits - 1);
    // Sales, a line break and Floor 2 give Sales as company_first and Floor 2 as company_rest.
    // Without a break substr takes the whole text and the rest stays empty.
    const size_t cut = company.find(u"\r\n");
    std::u16string company_first = company.substr(0, cut), company_rest;
    if (cut != std::u16string::npos) company_rest = company.substr(cut + 2);
    // The first line of the company at most 40 bytes in the ANSI code page.
    BOOL cut_flag = FALSE;
    // A writable, zero-ended copy, because the text is shortened in place. Cutting by ANSI bytes
    // means that double-byte characters count as two.
    std::vector<WCHAR> first_buffer(company_first.begin(), company_first.end());
    first_buffer.push_back(0);
    if (TruncateToAnsiBytes(40, first_buffer.data(), &cut_flag)) company_first = first_buffer.data();
    // The confirmation holds at most 512 characters; one that would not fit is not shown.
    WCHAR* text = nullptr;
    if (!FormatResourceString(record->window, &text, 512, 5029, port.c_str(), number.c_str(), name.c_str(),
                              company_first.c_str(), company_rest.c_str()) ||
        text == nullptr)
        return 0;
    const int answer = ShowMessageBox(record->window, kCaption, nullptr, MB_OKCANCEL | MB_ICONINFORMATION, -3, text);
    GlobalFree(text);
    if (answer != IDOK) return 0;
    bool too_long = false;
    // Made after the confirmation, so a cancelled sample has no settings package to write or
    // remove.
    if (MakeSampleTempFile(kAddressFileChars, &files.package, &too_long) == 0) {
        if (too_long) (void)Box(record->window, kTempTooLong, MB_OK | MB_ICONWARNING);
        return 0;
    }
    // The copy learns the package name before its extension is saved into that package, so the
    // order of these two calls must stay. The same copy then opens the printer context below.
    if (!SetText(copy.get(), record->printer_data, settings::kItemSettingsPackageFile, files.package) ||
        !SaveSettingsWithFaxList(nullptr, state->context, files.package.c_str(), 0, nullptr,
                                 reinterpret_cast<const BYTE*>(&copy->extension), nullptr, 0, nullptr, 0))
        return 0;
    HDC dc = CreateDCW(u"WINSPOOL", printer.c_str(), nullptr, &copy->dm);
    if (dc == nullptr) return 0;
    // The job goes to the printer's own port.
    DOCINFOW info{sizeof(DOCINFOW), u"SamplePrint", nullptr, nullptr, 0};
    bool printed = StartDocW(dc, &info) > 0;
    if (printed) {
        // The page gets a single blank as its content; the cover sheet is switched on in the
        // devmode copy and is not drawn here.
        printed = StartPage(dc) > 0;
        if (printed) printed = ExtTextOutW(dc, 100, 100, ETO_CLIPPED, nullptr, u" ", 1, nullptr) != FALSE;
        // EndPage and EndDoc stand before && printed so that they are called even after an earlier
        // failure, and the job is closed in any case once StartDocW has succeeded.
        printed = EndPage(dc) > 0 && printed;
        printed = EndDoc(dc) > 0 && printed;
    }
    DeleteDC(dc);
    return printed ? 1 : 0;
}

int32_t SamplePrintHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM, const ControlDescriptor*,
                           const void*) {
    if (!IsCommand(message, wparam, BN_CLICKED)) return 0;
    return SamplePrint(record);
}

// ---- OK and defaults -------------------------------------------------------------------------

int32_t ValidateControls(MessageRecord* record) {
    const ControlDescriptor* controls = nullptr;
    int32_t count = 0;
    if (!GetControlTable(record->window, record->window_number, &controls, &count)) return 0;
    return BroadcastToControls(record, kUmValidate, 0, 0, controls, count, 0);
}

int32_t CoverOkHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                       const ControlDescriptor* descriptor, const void* kind_data) {
    if (!IsCommand(message, wparam, BN_CLICKED)) return 0;
    // Validation comes first, because it stores texts that were typed but not yet committed, for
    // example when OK is chosen by keyboard while an edit still has the focus.
    if (ValidateControls(record) != 0) return 0;
    const LONG kind = NumberOr(record, settings::kItemFaxCoverKind, 0);
    // Kinds 1 and 2 use a form file, so OK is refused unless the stored path can be opened. For
    // other kinds the path is not looked at.
    if (kind == 1 || kind == 2) {
        std::u16string path;
        (void)ReadText(record, settings::kItemFaxCoverFormPath, &path);
        if (!CanOpenFormFile(path.c_str(), 127)) {
            (void)Box(record->window, 5018, MB_OK | MB_ICONWARNING);
            return 0;
        }
    }
    // Done after the last test that can refuse, because the combo must keep its records while the
    // dialog stays open, and before the default action closes the window.
    FreeSenderEntries(GetDlgItem(record->window, kSenderCombo));
    return DefaultButtonHandler(record, message, wparam, lparam, descriptor, kind_data);
}

// Writes the model's default into each listed setting, as a text or a number by the type it comes
// with. A setting whose default cannot be read keeps its present value, and the others are still
// restored.
void RestoreCoverDefaults(MessageRecord* record) {
    for (uint16_t id :
         {settings::kItemFaxCoverKind, settings::kItemFaxCoverPerRecipient, settings::kItemFaxCoverLayout,
          settings::kItemFaxRecipientHonorific, settings::kItemFaxCompanyHonorific,
          settings::kItemFaxPrefixFlag, settings::kItemFaxCoverDateCode, settings::kItemFaxCoverText,
          settings::kItemFaxCoverFormPath}) {
        ULONG_PTR value = 0;
        WORD type = 0;
        settings::ModelApiError error = 0;
        if (record->context == nullptr || !settings::GetModelDefaultValue(record->context, static_cast<settings::DDMID>(id),
                                                                          &value, &type, &error))
            continue;
        if (type == settings::kTypeString) {
            // The pointer refers to the default value itself, so the text has to be written before
            // ReleaseModelDefaultValue below. The byte limits follow the fields: 258 for the path,
            // 10 for the date code and 58 for the recipient text.
            const auto* text = reinterpret_cast<const WCHAR*>(value);
            (void)WriteText(record, id, text != nullptr ? text : u"",
                            id == settings::kItemFaxCoverFormPath   ? 258
                            : id == settings::kItemFaxCoverDateCode ? 10
                                                                    : 58);
        } else {
            (void)WriteNumber(record, id, static_cast<LONG>(value));
        }
        (void)settings::ReleaseModelDefaultValue(value, type);
    }
}

int32_t CoverDefaultsHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                             const ControlDescriptor* descriptor, const void* kind_data) {
    if (!IsCommand(message, wparam, BN_CLICKED)) return 0;
    // The sender is not among the settings RestoreCoverDefaults handles, so it is reset here: the
    // new-sender entry is selected and an empty record applied. The stored senders are left alone.
    HWND combo = GetDlgItem(record->window, kSenderCombo);
    const std::u16string new_sender = LoadText(kNewSenderText, 40);
    const LRESULT at = SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                    reinterpret_cast<LPARAM>(new_sender.c_str()));
    if (at >= 0) SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    ApplySenderToSettings(record->devmode, record->printer_data, FaxSenderRecord{});
    SetDlgItemTextW(record->window, 4107, u"");
    SetDlgItemTextW(record->window, 4108, u"");
    // The list is emptied as well as the edits. The cover texts live there, and the text handler
    // would load the old ones from it the next time the dialog opens.
    if (FaxSendListRecord* list = List(record)) {
        list->CoverLine[0] = 0;
        list->CoverNotes[0] = 0;
    }
    RestoreCoverDefaults(record);
    const int32_t result = DefaultButtonHandler(record, message, wparam, lparam, descriptor, kind_data);
    const ControlDescriptor* controls = nullptr;
    int32_t count = 0;
    // The settings have changed behind the controls, so a refresh is broadcast to make the
    // handlers read them again. It must follow RestoreCoverDefaults.
    if (GetControlTable(record->window, record->window_number, &controls, &count))
        (void)BroadcastToControls(record, kUmRefresh, 0, 0, controls, count, 0);
    InvalidatePreview(record->window);
    return result;
}

// ---- the table -------------------------------------------------------------------------------

constexpr int kKindTexts[] = {61500, 61501, 61502, 0};
// Paired by index with kKindTexts. The end is marked by the 0 in the text array alone, so a new
// choice needs an entry in both arrays.
constexpr LONG kKindValues[] = {0, 1, 2};
constexpr CoverChoice kKindChoice{settings::kItemFaxCoverKind, kKindTexts, kKindValues};
constexpr int kLayoutTexts[] = {61503, 61504, 0};
constexpr LONG kLayoutValues[] = {0, 1};
constexpr CoverChoice kLayoutChoice{settings::kItemFaxCoverLayout, kLayoutTexts, kLayoutValues};
constexpr int kHonorificTexts[] = {61505, 61506, 61507, 0};
constexpr LONG kHonorificValues[] = {1, 2, 3};
constexpr CoverChoice kRecipientHonorificChoice{settings::kItemFaxRecipientHonorific, kHonorificTexts,
                                                kHonorificValues};
constexpr CoverChoice kCompanyHonorificChoice{settings::kItemFaxCompanyHonorific, kHonorificTexts,
                                              kHonorificValues};
// The byte sizes count UTF-16 units with the end zero: 10 bytes for 4 characters here, 58 for 28
// below. The sizes in UpdateFixedText and RestoreCoverDefaults must agree with them.
constexpr OptionText kDateField{settings::kItemFaxCoverDateCode, 10, 4, kCodeSingle, kCodeDbcs, 5037};
constexpr OptionText kFixedTextField{settings::kItemFaxCoverText, 58, 28, kCoverSingle, kCoverDbcs, 5006};
constexpr Switch kOneCoverSwitch{settings::kItemFaxCoverPerRecipient};
constexpr Switch kPrefixSwitch{settings::kItemFaxPrefixFlag};

constexpr uint16_t kCombo = kKindComboBox, kEdit = kKindEditField, kButton = kKindPushButton, kCheck = kKindCheckBox;

// Connects control ids with handlers and their data. One handler may serve several rows, as
// CoverChoiceHandler and CoverTextHandler do, and then tells them apart by kind_data or by the id.
// The ids appear as plain numbers in the handlers too, so a change here must be followed there.
const ControlDescriptor kCoverControls[] = {
    {4103, 0, nullptr, kCombo, CoverChoiceHandler, &kKindChoice, kNoId, kNoId, nullptr},
    {4104, 0, nullptr, kEdit, CoverFormNameHandler, nullptr, kNoId, kNoId, nullptr},
    {4105, 0, nullptr, kButton, FormButtonHandler, &kOpenForm, kNoId, kNoId, nullptr},
    {4117, 0, nullptr, 3, PreviewControlHandler, nullptr, kNoId, kNoId, nullptr},
    {4107, 0, nullptr, kEdit, CoverTextHandler, nullptr, kNoId, kNoId, nullptr},
    {4108, 0, nullptr, kEdit, CoverTextHandler, nullptr, kNoId, kNoId, nullptr},
    {4116, 0, nullptr, kCombo, CoverSenderComboHandler, nullptr, kNoId, kNoId, nullptr},
    {4115, 0, nullptr, kCombo, CoverChoiceHandler, &kLayoutChoice, kNoId, kNoId, nullptr},
    {4114, 0, nullptr, kEdit, OptionTextHandler, &kDateField, kNoId, kNoId, nullptr},
    {4106, 0, nullptr, kButton, SenderButtonHandler, &kOpenSender, kNoId, kNoId, nullptr},
    {4109, 0, nullptr, kCheck, CoverSwitchHandler, &kOneCoverSwitch, kNoId, kNoId, nullptr},
    {4110, 0, nullptr, kEdit, OptionTextHandler, &kFixedTextField, kNoId, kNoId, nullptr},
    {4112, 0, nullptr, kCombo, CoverChoiceHandler, &kCompanyHonorificChoice, kNoId, kNoId, nullptr},
    {4111, 0, nullptr, kCombo, CoverChoiceHandler, &kRecipientHonorificChoice, kNoId, kNoId, nullptr},
    {4113, 0, nullptr, kCheck, CoverSwitchHandler, &kPrefixSwitch, kNoId, kNoId, nullptr},
    {4101, 0, nullptr, kButton, SamplePrintHandler, nullptr, kNoId, kNoId, nullptr},
    {1092, 0, nullptr, kButton, CoverOkHandler, &kOk, kNoId, kNoId, nullptr},
    {1090, 0, nullptr, kButton, CoverDefaultsHandler, &kDefaults, kNoId, kNoId, nullptr},
    {4130, 0, nullptr, kButton, nullptr, &kOpenNotice, kNoId, kNoId, nullptr},
};
constexpr int32_t kCoverHelp[] = {4103, 39600, 4104, 36300, 4105, 36400, 4117, 36500, 4107, 37100, 4108, 37200,
                                  4116, 36600, 4115, 36800, 4114, 36900, 4106, 36700, 4109, 37400, 4110, 37500,
                                  4112, 37600, 4111, 37700, 4113, 37800, 4101, 37900, 1092, 1520, 1090, 1540,
                                  4121, 36900, 4129, 36300, 4124, 37300, 1091, 1530, 1341, 7777, 0};
constexpr ControlTable kCoverTable{kCoverControls, static_cast<uint16_t>(std::size(kCoverControls)), 38100,
                                   kCoverHelp, nullptr, 0};

// When the dialog shows, a pending request opens the sender dialog: once (1), or in
// edit mode, which the sender dialog consumes (2).
void CoverShown(HWND window) {
    SheetState* state = GetSheetState(window);
    if (state == nullptr) return;
    const uint16_t pending = SenderPromptState(state);
    if (pending != 1 && pending != 2) return;
    // Cleared before the click is posted, so that showing the dialog again does not open the
    // sender dialog a second time. State 2 is left for the sender dialog to clear.
    if (pending == 1) SenderPromptState(state) = 0;
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(4106, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, 4106)));
}

}  // namespace

INT_PTR CALLBACK CoverDialogProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) PostMessageW(window, kFaxWindowShownMessage, 0, 0);
    // Arrives after WM_INITDIALOG is finished, as it was posted from there. The general work for a
    // shown window comes first, then a pending sender request.
    if (message == kFaxWindowShownMessage) {
        (void)HandleFaxWindowShown(window, message, kFaxCoverWindow);
        CoverShown(window);
        return 0;
    }
    if (message == WM_DRAWITEM && wparam == static_cast<WPARAM>(kSenderCombo)) {
        DrawSenderItem(window, reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
        // A dialog procedure's own return value says just that the message was handled; the result
        // of WM_DRAWITEM has to be put into DWLP_MSGRESULT.
        SetWindowLongPtrW(window, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    return DispatchFrameworkMessage(window, message, wparam, lparam, static_cast<int32_t>(kFaxCoverWindow),
                                    kFrameModalDialog);
}

}  // namespace faxpage

// Returns a copy, so a change to the result does not reach the send list. Null gives an empty
// recipient whose box and relay numbers are 1 instead of 0.
FaxRecipient SampleRecipient(const FaxRecipient* first) {
    if (first != nullptr) return *first;
    FaxRecipient blank{};
    blank.BoxNumber = 1;
    blank.RelayId = 1;
    return blank;
}

// The multi-line fields wrap at any character, as the printed cover sheet does.
int CALLBACK CharacterWrapProc(LPWSTR, int current, int, int action) {
    // For the edit control the break to the left of a position is the position itself, and to the
    // right the one before it. With no character reported as a delimiter, lines fill up to the
    // edge instead of breaking at blanks.
    if (action == WB_LEFT) return current;
    if (action == WB_RIGHT) return current - 1;
    return FALSE;
}

// Takes back the last change when undo is set, with the edit's own undo if it has one and
// otherwise with the fallback text; a null fallback leaves the text. The undo buffer is emptied in
// either case, because an edit can undo its own undo and the next call would otherwise bring the
// refused text back.
void UndoEditChange(HWND dialog, int edit_id, BOOL undo, const WCHAR* fallback) {
    HWND edit = GetDlgItem(dialog, edit_id);
    if (edit == nullptr) return;
    if (undo) {
        if (SendMessageW(edit, EM_CANUNDO, 0, 0)) SendMessageW(edit, EM_UNDO, 0, 0);
        else if (fallback != nullptr) SetWindowTextW(edit, fallback);
    }
    SendMessageW(edit, EM_EMPTYUNDOBUFFER, 0, 0);
}

// Returns TRUE when the caller must take the change back. A text the edit shows within the limits
// passes at once. Otherwise the line rule is applied to the ANSI form, and a text it accepts,
// possibly shortened, replaces the content if it differs. A failed conversion counts as refused,
// since its columns cannot be counted.
BOOL CheckEditLineLimits(HWND dialog, int edit_id, int width, int lines) {
    static bool busy = false;  // setting the kept text changes the edit again
    HWND edit = GetDlgItem(dialog, edit_id);
    if (edit == nullptr || busy || width <= 0 || lines <= 0) return FALSE;
    const LRESULT count = SendMessageW(edit, EM_GETLINECOUNT, 0, 0);
    bool long_line = false;
    for (LRESULT i = 0; i < count && !long_line; ++i) {
        const LRESULT start = SendMessageW(edit, EM_LINEINDEX, static_cast<WPARAM>(i), 0);
        // EM_LINELENGTH takes a character position and not a line number, hence the EM_LINEINDEX
        // before it. A negative start is a line that does not exist.
        long_line = start >= 0 && SendMessageW(edit, EM_LINELENGTH, static_cast<WPARAM>(start), 0) > width;
    }
    if (count <= lines && !long_line) return FALSE;
    std::u16string text = faxpage::ControlText(dialog, edit_id);
    const size_t room = static_cast<size_t>(lines) * static_cast<size_t>(width + 2);
    // Cuts the text to what the lines can hold with their breaks, 16 * 42 = 672 characters for the
    // notes, before it is converted.
    if (text.size() > room) text.resize(room);
    char* ansi = nullptr;
    DWORD length = 0;
    if (!WideToAnsiExact(text.c_str(), &ansi, &length) || ansi == nullptr) return TRUE;
    std::string kept;
    const bool refused = CheckLineLimitsAnsi(std::string(ansi, length), width, lines, count > lines, &kept);
    GlobalFree(ansi);
    if (refused) return TRUE;
    WCHAR* wide = nullptr;
    DWORD wide_length = 0;
    if (!AnsiToWide(kept.c_str(), &wide, &wide_length) || wide == nullptr) return TRUE;
    if (text != wide) {
        DWORD caret = 0;
        // Setting the text moves the caret to the start, so its position is read first and put
        // back afterwards.
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&caret), 0);
        busy = true;
        SetWindowTextW(edit, wide);
        busy = false;
        SendMessageW(edit, EM_SETSEL, caret, caret);
    }
    GlobalFree(wide);
    return FALSE;
}

const ControlTable* FaxCoverTable() {
    return &faxpage::kCoverTable;
}

const ButtonActionData* FaxCoverLaunch() {
    return &faxpage::kOpenCover;
}

}  // namespace kelv::ui
