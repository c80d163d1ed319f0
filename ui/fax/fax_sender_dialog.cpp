// The sender-information dialog (template 4300, window 32): pick a stored sender, start
// a new one, edit, save or delete stored senders. The combo owns one heap record per
// entry, the last entry being the new-sender entry with an all-zero record; OK writes
// the combo back to the store with the chosen sender first. The mode decides which
// buttons and which of the six fields are enabled.
//
// A stored sender taken out for editing is held aside until it is saved: when the
// dialog is confirmed without saving it (Yes to "leave it out"), or the user moved on
// to another sender, the held record goes back to its place, so editing never loses a
// stored sender.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fax_page_internal.h"
#include "framework/control_kinds.h"
#include "framework/page_records.h"
#include "framework/picture_control.h"
#include "framework/push_buttons.h"
#include "framework/text_rules.h"
#include "framework/ui_utilities.h"
#include "framework/window_life_cycle.h"
#include "settings/items/item_ids.h"
#include "settings/services/module_services.h"
#include "ui/fax/fax_page.h"
#include "ui/fax/fax_senders.h"
#include "ui/fax/fax_store.h"
#include "win/nls.h"

namespace kelv::ui {
namespace faxpage {

// Runs the dialog from a table that gives each message to the controls' handlers, which share the
// combo's records, the sheet's settings, the field mask and the map of held senders. Choosing an
// entry copies its record to the settings; EnterMode then sets buttons and mask and broadcasts a
// refresh, on which the fields show the settings. Edit moves a record from the combo to the map,
// and Save builds a new one from the settings. The fields must therefore be committed before the
// settings are read, and the settings changed before a refresh.
INT_PTR CALLBACK SenderProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

namespace {

constexpr int kStored = 4301;
constexpr int kName = 4302;
constexpr int kField2 = 4303;
constexpr int kField3 = 4304;
constexpr int kField6 = 4317;
constexpr int kDelete = 4318;
constexpr int kNew = 4319;
constexpr int kSave = 4320;
constexpr int kEdit = 4321;
constexpr int kNoticeIcon = 4323;
constexpr int kNoticeText = 4324;
constexpr int kFieldIds[6] = {4302, 4303, 4304, 4305, 4306, 4317};
// Only mode 2, editing, has this bit in its mask, so SaveSenderHandler also reads it as the sign
// that the sender being saved is the held one.
constexpr uint16_t kKeepNotice = 0x40;
// A request that works once: the name field's handler takes the focus and clears the bit.
constexpr uint16_t kFocusName = 0x80;
// Compared with the combo's count, which includes the new-sender entry: ten stored senders count
// 11 and are refused another, nine count 10 and are not.
constexpr int kMostSenders = 10;

// The stored sender taken out by Edit, per dialog, until it is saved, deleted or put back.
struct Held {
    FaxSenderRecord record{};
    // The combo index the sender had when it was taken out; PutHeldBack cuts it down if the list
    // has become shorter.
    int index = 0;
};
// Keyed by window, so an entry must be erased when its dialog is cancelled or destroyed; a later
// window could be given the same handle.
std::map<HWND, Held>& HeldSenders() {
    static std::map<HWND, Held> held;
    return held;
}

HWND Combo(const MessageRecord* record) {
    return GetDlgItem(record->window, kStored);
}
int Count(HWND combo) {
    return static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
}
int Selection(HWND combo) {
    return static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
}
// The combo keeps the ownership of the record. Null stands for an index outside the list as well
// as for an entry whose record was already freed and set to 0.
FaxSenderRecord* ItemRecord(HWND combo, int index) {
    const LRESULT data = SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    return data == CB_ERR ? nullptr : reinterpret_cast<FaxSenderRecord*>(data);
}
// The last entry is the new-sender entry.
bool IsNewEntry(HWND combo, int index) {
    // No selection (-1) counts as the new-sender entry, so callers that remove or move stored
    // senders do nothing then.
    return index < 0 || index == Count(combo) - 1;
}

std::u16string LoadText(UINT id) {
    WCHAR text[257] = {};
    return LoadStringW(settings::GetResourceModule(), id, text, 257) > 0 ? std::u16string(text) : std::u16string();
}

// Every field ended inside its width, whatever the store held.
void EndFields(FaxSenderRecord* r) {
    // Each index is the last unit of its array: 40 characters and a terminator for the name, 208
    // and one for the third field.
    r->SenderName[40] = r->SenderField2[40] = r->SenderField3[208] = 0;
    r->SenderField4[30] = r->SenderField5[30] = r->SenderField6[128] = 0;
}

FaxSenderRecord* NewRecord(const FaxSenderRecord* from) {
    // GPTR zero-fills the block, so a null `from` gives the all-zero record of the new-sender
    // entry. The caller owns the result until an entry takes it.
    auto* r = static_cast<FaxSenderRecord*>(GlobalAlloc(GPTR, sizeof(FaxSenderRecord)));
    if (r != nullptr && from != nullptr) *r = *from;
    return r;
}

// On true the combo owns `r` and it must not be freed elsewhere; on false it is still the caller's
// to free. An index of -1 appends.
bool InsertEntry(HWND combo, int index, FaxSenderRecord* r) {
    const LRESULT at = SendMessageW(combo, CB_INSERTSTRING, static_cast<WPARAM>(index),
                                    reinterpret_cast<LPARAM>(r->SenderName));
    if (at < 0) return false;
    SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(r));
    return true;
}

void RemoveEntry(HWND combo, int index) {
    // The record goes first, because its pointer can't be fetched once the entry is deleted.
    if (FaxSenderRecord* r = ItemRecord(combo, index)) GlobalFree(r);
    SendMessageW(combo, CB_DELETESTRING, static_cast<WPARAM>(index), 0);
}

void FreeComboItemData(HWND combo) {
    const int n = Count(combo);
    for (int i = 0; i < n; ++i) {
        if (FaxSenderRecord* r = ItemRecord(combo, i)) GlobalFree(r);
        // Cleared so that a second pass finds null: cancelling and then destroying the dialog runs
        // this twice over the same entries.
        SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(i), 0);
    }
}

// The entry at `index` (-1: the selection) to the top and selected; the new-sender
// entry stays where it is.
void MoveSenderEntryToTop(HWND combo, int index) {
    if (index < 0) index = Selection(combo);
    if (IsNewEntry(combo, index)) return;
    // Deleting the entry doesn't free its record, so the same block is hung on the new first
    // entry. With A, B, C and the new-sender entry, index 2 gives C, A, B and the new-sender
    // entry.
    FaxSenderRecord* r = ItemRecord(combo, index);
    SendMessageW(combo, CB_DELETESTRING, static_cast<WPARAM>(index), 0);
    if (r != nullptr) (void)InsertEntry(combo, 0, r);
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
}

// False when the window has no sheet state or context; the callers then leave the store alone.
bool SenderKey(const MessageRecord* record, std::u16string* key) {
    SheetState* state = Sheet(record);
    return state != nullptr && state->context != nullptr && BuildSenderKeyPath(state->context->main, key);
}

// Writes the combo's senders (those with a name, in combo order) and frees them.
void SaveSenderCombo(const MessageRecord* record, HWND combo) {
    std::vector<FaxSenderRecord> senders;
    const int n = Count(combo);
    for (int i = 0; i < n; ++i) {
        FaxSenderRecord* r = ItemRecord(combo, i);
        // Copied before the free below. The new-sender entry has an empty name, which is what
        // keeps it out of the store.
        if (r != nullptr && r->SenderName[0] != 0) senders.push_back(*r);
        if (r != nullptr) GlobalFree(r);
        // After this the entries are still listed but have no records, so the clean-up at
        // destruction frees nothing twice.
        SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(i), 0);
    }
    std::u16string key;
    if (SenderKey(record, &key))
        (void)WriteSenderRecords(key.c_str(), kSenderPrefix, senders.data(), static_cast<int>(senders.size()));
}

// -1 failure, 0 the current sender is not stored, 1 it is (and now the first entry).
int FillSenderCombo(MessageRecord* record) {
    settings::DriverDevmode* d = nullptr;
    settings::PrinterData* p = nullptr;
    HWND combo = Combo(record);
    std::u16string key;
    if (!GetMessageSettings(record, &d, &p) || d == nullptr || combo == nullptr || !SenderKey(record, &key)) return -1;
    // Resetting the combo drops the entries but not their heap records, so these are freed before
    // it.
    FreeComboItemData(combo);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    std::vector<FaxSenderRecord> stored(kSenderStoreRecords);
    std::memset(stored.data(), 0, stored.size() * sizeof(FaxSenderRecord));
    const int n = ReadSenderRecords(key.c_str(), kSenderPrefix, stored.data(), kSenderStoreRecords);
    if (n < 0) return -1;
    for (int i = 0; i < n; ++i) {
        EndFields(&stored[static_cast<size_t>(i)]);
        FaxSenderRecord* r = NewRecord(&stored[static_cast<size_t>(i)]);
        // Appending keeps the stored order, so combo index i is stored[i]; the search by name
        // further down relies on that. On a failure the entries already inserted stay the combo's
        // and are freed with the dialog.
        if (r == nullptr || !InsertEntry(combo, -1, r)) {
            if (r != nullptr) GlobalFree(r);
            return -1;
        }
    }
    FaxSenderRecord* blank = NewRecord(nullptr);
    const std::u16string new_text = LoadText(5095);
    if (blank == nullptr) return -1;
    // Added after all stored senders, since IsNewEntry knows this entry only by its last place.
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(new_text.c_str()));
    if (at < 0) {
        GlobalFree(blank);
        return -1;
    }
    SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(blank));
    std::u16string name;
    if (!ReadText(record, settings::kItemFaxSenderName, &name)) return -1;
    // Here the name must match exactly, case included, unlike the combo's search in
    // SaveSenderHandler. The first of several equal names wins.
    int found = -1;
    for (int i = 0; i < n && found < 0; ++i)
        if (name == std::u16string(stored[static_cast<size_t>(i)].SenderName)) found = i;
    if (found < 0) {
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
        ApplySenderToSettings(d, p, FaxSenderRecord{});
        // An empty name means no sender was chosen, which needs no warning; a name that is no
        // longer stored does.
        if (!name.empty() && Box(record->window, 5216, MB_OK | MB_ICONWARNING) < 0) return -1;
        return 0;
    }
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
    MoveSenderEntryToTop(combo, found);
    // When the names agree but other fields differ, the stored sender wins and overwrites the
    // settings.
    const int differs = CompareSenderWithSettings(d, p, stored[static_cast<size_t>(found)]);
    if (differs < 0) return -1;
    if (differs == 1) ApplySenderToSettings(d, p, stored[static_cast<size_t>(found)]);
    return 1;
}

}  // namespace

// Enables the four list buttons for `mode` and gives the fields' mask; -1 for a mode
// outside 0-5. A read-only sheet leaves every button and field disabled.
int SetSenderDialogMode(HWND window, int mode, bool editable) {
    struct Row {
        bool del, add, save, edit;
        uint16_t mask;
    };
    // Modes by row: 0 the new-sender entry chosen, 1 a stored one chosen, 2 editing, 3 just saved,
    // 4 typing a new one, 5 just deleted. The six field bits add up to 0x11F; 0x13F is these with
    // 0x20, and 0x1FF adds the notice and focus bits as well.
    static constexpr Row kModes[6] = {
        {false, true, false, false, 0x20}, {true, true, false, true, 0x20},   {false, true, true, false, 0x1FF},
        {true, true, false, true, 0x20},   {false, true, true, false, 0x13F}, {false, true, false, false, 0x20},
    };
    if (mode < 0 || mode > 5) return -1;
    // The mode is checked before this, so a wrong one gives -1 on a read-only sheet too.
    const Row& r = editable ? kModes[mode] : Row{false, false, false, false, 0x20};
    EnableWindow(GetDlgItem(window, kDelete), r.del ? TRUE : FALSE);
    EnableWindow(GetDlgItem(window, kNew), r.add ? TRUE : FALSE);
    EnableWindow(GetDlgItem(window, kSave), r.save ? TRUE : FALSE);
    EnableWindow(GetDlgItem(window, kEdit), r.edit ? TRUE : FALSE);
    return editable ? r.mask : 0x20;
}

namespace {

int32_t Broadcast(MessageRecord* record, UINT message) {
    const ControlDescriptor* controls = nullptr;
    int32_t count = 0;
    // Without a control table the answer is 0, which CommitFields passes on as no field refusing.
    if (!GetControlTable(record->window, static_cast<int32_t>(kFaxSenderWindow), &controls, &count)) return 0;
    return BroadcastToControls(record, message, 0, 0, controls, count, 0);
}

// The six fields show their settings again, with the states of the mask.
void RequestSenderRefresh(MessageRecord* record) {
    (void)Broadcast(record, kUmRefresh);
}

void EnterMode(MessageRecord* record, int mode) {
    SheetState* state = Sheet(record);
    if (state == nullptr) return;
    const int mask = SetSenderDialogMode(record->window, mode, state->editable != 0);
    // Stored before the refresh, because the field handlers read the mask while handling it. A
    // failed mode leaves the old mask in place.
    if (mask >= 0) SenderFieldMask(state) = static_cast<uint16_t>(mask);
    RequestSenderRefresh(record);
}

// Changes the settings alone; the fields go on showing the old texts until the caller refreshes or
// clears them.
void EmptySender(const MessageRecord* record) {
    settings::DriverDevmode* d = nullptr;
    settings::PrinterData* p = nullptr;
    if (GetMessageSettings(const_cast<MessageRecord*>(record), &d, &p) && d != nullptr)
        ApplySenderToSettings(d, p, FaxSenderRecord{});
}

void SelectNewEntry(HWND combo) {
    // Setting the selection by message sends no selection notice, so the callers bring settings
    // and mode into line themselves.
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(Count(combo) - 1), 0);
}

// Whatever the edit fields hold is committed; non-zero when a field refused it.
int32_t CommitFields(MessageRecord* record) {
    return Broadcast(record, kUmValidate);
}

// The held sender goes back to its place unless a stored sender now has its name.
void PutHeldBack(const MessageRecord* record) {
    auto& held = HeldSenders();
    const auto it = held.find(record->window);
    if (it == held.end()) return;
    HWND combo = Combo(record);
    // Copied out because erasing the entry ends the life of what `it` points to.
    const Held h = it->second;
    held.erase(it);
    const int n = Count(combo);
    // Stops one short of the end to leave out the new-sender entry. A sender saved under the same
    // name in the meantime takes precedence over the held one.
    for (int i = 0; i + 1 < n; ++i)
        if (const FaxSenderRecord* r = ItemRecord(combo, i); r != nullptr && std::u16string(r->SenderName) == h.record.SenderName)
            return;
    FaxSenderRecord* r = NewRecord(&h.record);
    if (r == nullptr) return;
    const int selected = Selection(combo);
    // n - 1 is the index of the new-sender entry, so the held sender lands in front of it at the
    // latest. With one stored sender left, n is 2 and a held index of 3 becomes 1.
    const int at = std::min(h.index, std::max(0, n - 1));
    if (!InsertEntry(combo, at, r)) {
        GlobalFree(r);
        return;
    }
    // An insertion at or above the selected entry pushes it down by one: selected 1 with the
    // sender put in at 0 becomes 2. Without this, OK would move the wrong sender to the top.
    if (selected >= at) SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected + 1), 0);
}

void ShowNotice(MessageRecord* record) {
    SheetState* state = Sheet(record);
    // While editing, the sender is out of the combo and the new-sender entry is selected, which
    // would hide the notice; it is left as it was instead.
    if (state == nullptr || (SenderFieldMask(state) & kKeepNotice) != 0) return;
    HWND combo = Combo(record);
    const int selected = Selection(combo);
    // The new-sender entry's zero record would read as unconfirmed, so it is ruled out first.
    const FaxSenderRecord* r = IsNewEntry(combo, selected) ? nullptr : ItemRecord(combo, selected);
    const bool unconfirmed = r != nullptr && r->Confirmed == 0;
    ShowWindow(GetDlgItem(record->window, kNoticeIcon), unconfirmed ? SW_SHOW : SW_HIDE);
    SetDlgItemTextW(record->window, kNoticeText, unconfirmed ? LoadText(5219).c_str() : u"");
}

int32_t SenderDialogHandler(MessageRecord* record, UINT message, WPARAM, LPARAM lparam, const ControlDescriptor*,
                            const void*) {
    HWND combo = Combo(record);
    if (message == WM_INITDIALOG) {
        SendMessageW(GetDlgItem(record->window, kNoticeIcon), STM_SETICON,
                     reinterpret_cast<WPARAM>(LoadIconW(settings::GetResourceModule(), MAKEINTRESOURCEW(860))), 0);
        SendMessageW(GetDlgItem(record->window, kField3), WM_SETFONT,
                     reinterpret_cast<WPARAM>(FaxFieldFont(record->window)), FALSE);
        const int filled = FillSenderCombo(record);
        if (filled < 0) return 0;
        // Posted, so the choice is handled after the dialog has been initialized. For a sender
        // that isn't stored, a click on Delete is posted: with the new-sender entry selected it
        // removes nothing, empties the settings and enters mode 5.
        if (filled == 1)
            PostMessageW(record->window, WM_COMMAND, MAKEWPARAM(kStored, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
        else
            PostMessageW(record->window, WM_COMMAND, MAKEWPARAM(kDelete, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(record->window, kDelete)));
        // The result 0 or 1 serves directly as the mode: the new-sender entry or a stored one.
        EnterMode(record, filled);
        return 0;
    }
    if (message == kUmRefresh) {
        ShowNotice(record);
        return 0;
    }
    // Cancelling writes nothing to the store, so a held sender can be dropped here without being
    // lost. The font waits for the destruction, as the field uses it until then.
    if (GetNotificationCode(message, lparam) == kPsnReset || message == WM_DESTROY) {
        FreeComboItemData(combo);
        HeldSenders().erase(record->window);
        if (message == WM_DESTROY) FreeFaxFieldFont(record->window);
    }
    return 0;
}

// The six fields: the entry's text field with the mask deciding the enabled state; the
// address field is held to 5 wrapped lines of at most 40 bytes as it is changed.
struct SenderField {
    TextField text;
    // Looked up in the mask of the current mode; the field is enabled when it is set there.
    uint16_t bit;
};

int32_t SenderFieldHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor, const void* kind_data) {
    const auto* field = static_cast<const SenderField*>(kind_data);
    const int id = descriptor->control_id;
    const int32_t notify = GetNotificationCode(message, lparam);
    // The text is handled first, so the enabled state set below has the last word.
    const int32_t result = TextFieldHandler(record, message, wparam, lparam, descriptor, &field->text);
    SheetState* state = Sheet(record);
    if (state != nullptr && (message == kUmRefresh || message == WM_INITDIALOG || notify == kPsnSetActive)) {
        // A reference, so that clearing the focus bit below reaches the sheet's state.
        uint16_t& mask = SenderFieldMask(state);
        HWND control = GetDlgItem(record->window, id);
        (void)ApplyDisplayState(control, (mask & field->bit) != 0 ? 0 : 1);
        // Asked for only while the name can be edited. The bit is cleared so that later refreshes
        // don't pull the focus back from the field the user has moved to.
        if (id == kName && (mask & 0x1) != 0 && (mask & kFocusName) != 0) {
            SetFocus(control);
            SendMessageW(control, EM_SETSEL, 0, -1);
            mask = static_cast<uint16_t>(mask & ~kFocusName);
        }
    }
    return result;
}

int32_t StoredSenderComboHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                 const ControlDescriptor*, const void*) {
    HWND combo = Combo(record);
    if (message == WM_DRAWITEM) {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        // An item id of -1 comes with an empty combo or no selection, where there is no entry to
        // draw.
        if (item == nullptr || item->itemID == static_cast<UINT>(-1)) return 0;
        const bool selected = (item->itemState & ODS_SELECTED) != 0;
        FillRect(item->hDC, &item->rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
        const int index = static_cast<int>(item->itemID);
        const auto* r = ItemRecord(combo, index);
        if (r != nullptr && !IsNewEntry(combo, index) && r->Confirmed == 0) {
            HICON icon = LoadIconW(settings::GetResourceModule(), MAKEINTRESOURCEW(860));
            DrawIconEx(item->hDC, item->rcItem.left + 2, item->rcItem.top, icon, 16, 16, 0, nullptr, DI_NORMAL);
        }
        // The new-sender entry's record has an empty name, so its text comes from the resources.
        const std::u16string text = IsNewEntry(combo, index) ? LoadText(5095) : std::u16string(r != nullptr ? r->SenderName : u"");
        SetBkMode(item->hDC, TRANSPARENT);
        SetTextColor(item->hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        RECT at = item->rcItem;
        // The icon starts at 2 and is 16 wide, so the text starts two pixels after it. Entries
        // without an icon are indented alike and the names line up.
        at.left += 20;
        // DT_NOPREFIX draws an ampersand in a name as it is instead of underlining the next
        // letter.
        DrawTextW(item->hDC, text.c_str(), static_cast<int>(text.size()), &at, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        return 1;
    }
    if (message != WM_COMMAND) return 0;
    const int code = HIWORD(wparam);
    if (code == CBN_SELENDOK || code == CBN_SELCHANGE) {
        const int selected = Selection(combo);
        const FaxSenderRecord* r = ItemRecord(combo, selected);
        settings::DriverDevmode* d = nullptr;
        settings::PrinterData* p = nullptr;
        // With nothing selected the record is null, and settings and mode stay as they are.
        if (r == nullptr || !GetMessageSettings(record, &d, &p) || d == nullptr) return 0;
        // Before EnterMode, whose refresh makes the fields show these settings. The new-sender
        // entry's zero record empties them.
        ApplySenderToSettings(d, p, *r);
        EnterMode(record, IsNewEntry(combo, selected) ? 0 : 1);
    } else if (code == CBN_CLOSEUP) {
        // The selection may have moved in the open list without being taken, so it is set back to
        // the sender the settings name. An empty name finds the new-sender entry, whose record has
        // an empty name too; a name not in the list changes nothing.
        std::u16string name;
        (void)ReadText(record, settings::kItemFaxSenderName, &name);
        const int n = Count(combo);
        for (int i = 0; i < n; ++i)
            if (const FaxSenderRecord* r = ItemRecord(combo, i); r != nullptr && name == r->SenderName) {
                SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
                break;
            }
    }
    return 0;
}

bool Clicked(UINT message, WPARAM wparam) {
    return message == WM_COMMAND && HIWORD(wparam) == BN_CLICKED;
}

int32_t EditSenderHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM, const ControlDescriptor*,
                          const void*) {
    if (!Clicked(message, wparam)) return 0;
    HWND combo = Combo(record);
    const int selected = Selection(combo);
    if (!IsNewEntry(combo, selected)) {
        if (const FaxSenderRecord* r = ItemRecord(combo, selected)) {
            PutHeldBack(record);  // a sender held before goes back first
            // The selection is read again because putting back the earlier sender may have shifted
            // it: selected 1, with that one returned to 0, is now 2. `r` stays valid, as an
            // insertion frees no record.
            HeldSenders()[record->window] = Held{*r, Selection(combo)};
        }
        RemoveEntry(combo, Selection(combo));
    }
    // The settings are not emptied here, unlike in NewSenderHandler, so the fields go on showing
    // the sender that was taken out and mode 2 opens them for editing.
    SelectNewEntry(combo);
    EnterMode(record, 2);
    return 0;
}

int32_t NewSenderHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM, const ControlDescriptor*,
                         const void*) {
    if (!Clicked(message, wparam)) return 0;
    HWND combo = Combo(record);
    SetFocus(GetDlgItem(record->window, kNew));
    if (Count(combo) > kMostSenders) {
        (void)Box(record->window, 5027, MB_OK | MB_ICONWARNING);
        return 0;
    }
    // A sender held from an earlier Edit stays in the map; mode 4 lacks the notice bit, so saving
    // the new sender doesn't drop it, and OK puts it back.
    SelectNewEntry(combo);
    EmptySender(record);
    EnterMode(record, 4);
    return 0;
}

int32_t SaveSenderHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM, const ControlDescriptor*,
                          const void*) {
    if (!Clicked(message, wparam)) return 0;
    // The name and the record below are read from the settings, so the fields must be written
    // there first; a field that refuses its text ends the save.
    if (CommitFields(record) != 0) return 0;
    HWND combo = Combo(record);
    std::u16string name;
    (void)ReadText(record, settings::kItemFaxSenderName, &name);
    // A name of nothing but ordinary or full-width spaces counts as empty, and so does an empty
    // one, since the search then finds nothing either.
    if (name.find_first_not_of(u" \u3000") == std::u16string::npos) {
        (void)Box(record->window, 5021, MB_OK | MB_ICONWARNING);
        SetFocus(GetDlgItem(record->window, kName));
        return 0;
    }
    // The combo's exact search ignores case: "ada" replaces "Ada".
    const LRESULT same = SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                      reinterpret_cast<LPARAM>(name.c_str()));
    // The search also covers the new-sender entry's own text, so a sender typed with that very
    // name must not remove the entry.
    if (same >= 0 && !IsNewEntry(combo, static_cast<int>(same))) {
        if (Box(record->window, 5019, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) return 0;
        RemoveEntry(combo, static_cast<int>(same));
    }
    FaxSenderRecord* r = NewRecord(nullptr);
    settings::DriverDevmode* d = nullptr;
    settings::PrinterData* p = nullptr;
    // The insertion comes last in the chain, so when a step fails the record isn't in the combo
    // yet and is freed here.
    if (r == nullptr || !GetMessageSettings(record, &d, &p) || d == nullptr || !ReadSenderFromSettings(d, p, r) ||
        !InsertEntry(combo, 0, r)) {
        if (r != nullptr) GlobalFree(r);
        return 0;
    }
    // The combo now owns the record but `r` still points to it. The flag removes the icon and the
    // notice for this sender.
    r->Confirmed = 1;
    // Saved while editing: the held sender is this one, saved.
    if (SheetState* state = Sheet(record); state != nullptr && (SenderFieldMask(state) & kKeepNotice) != 0)
        HeldSenders().erase(record->window);
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    // Replaces the mask, so the test of the notice bit above has to come before it.
    EnterMode(record, 3);
    SetFocus(combo);
    return 0;
}

int32_t DeleteSenderHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM, const ControlDescriptor*,
                            const void*) {
    if (!Clicked(message, wparam)) return 0;
    HWND combo = Combo(record);
    const int selected = Selection(combo);
    // The new-sender entry is never removed. The click posted at opening relies on this when the
    // current sender isn't stored.
    if (!IsNewEntry(combo, selected)) RemoveEntry(combo, selected);
    SelectNewEntry(combo);
    EmptySender(record);
    EnterMode(record, 5);
    SetFocus(combo);
    return 0;
}

int32_t SenderDefaultsHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                              const ControlDescriptor* descriptor, const void* kind_data) {
    if (!Clicked(message, wparam)) return 0;
    SelectNewEntry(Combo(record));
    EnterMode(record, 0);
    const int32_t result = PerformButtonAction(record, message, wparam, lparam, descriptor,
                                               static_cast<const ButtonActionData*>(kind_data));
    // Emptied after the button's action, so whatever that wrote for the sender ends up empty, in
    // keeping with the new-sender entry selected above.
    EmptySender(record);
    RequestSenderRefresh(record);
    return result;
}

int32_t SenderOkHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                        const ControlDescriptor* descriptor, const void* kind_data) {
    if (!Clicked(message, wparam)) return 0;
    if (CommitFields(record) != 0) return 0;
    HWND combo = Combo(record);
    // The second field is enabled only in modes 2 and 4, so this tells that a sender is being
    // typed and not yet saved.
    if (IsWindowEnabled(GetDlgItem(record->window, kField2))) {
        // Any answer but Yes keeps the dialog open with the typed text untouched.
        if (Box(record->window, 5020, MB_YESNO | MB_ICONINFORMATION) != IDYES) return 0;
        // The controls are cleared along with the settings, so committing the fields again can't
        // bring the dropped text back.
        for (int id : kFieldIds) SetDlgItemTextW(record->window, id, u"");
        EmptySender(record);
    }
    // The order matters: the held sender returns while the selection can still be adjusted, then
    // the selected one moves to the top, and saving comes last because it frees the records.
    PutHeldBack(record);
    MoveSenderEntryToTop(combo, -1);
    SaveSenderCombo(record, combo);
    return DefaultButtonHandler(record, message, wparam, lparam, descriptor, kind_data);
}

constexpr UINT kField3Single[] = {9231, 9235, 9220, 9234, 9221, 0};
// In all six fields the second number is the size in bytes of the record's array, terminator
// included: (40 + 1) * 2 = 82, (208 + 1) * 2 = 418. They must change together with the record and
// EndFields.
constexpr SenderField kNameField{{1819, 82, 40, kTextSingle, kTextDbcs, kTextForbidden, 5006, 0}, 0x001};
constexpr SenderField kField2Field{{1820, 82, 40, kTextSingle, kTextDbcs, kTextForbidden, 5006, 0}, 0x002};
constexpr SenderField kField3Field{{1821, 418, 208, kField3Single, kTextDbcs, kTextForbidden, 5006, 5}, 0x004};
constexpr SenderField kField4Field{{1822, 62, 30, kTextSingle, kTextDbcs, kTextForbidden, 5006, 0}, 0x008};
constexpr SenderField kField5Field{{1823, 62, 30, kTextSingle, kTextDbcs, kTextForbidden, 5006, 0}, 0x010};
// 0x100 because 0x40 and 0x80 are the notice and focus bits and 0x20 is set in the mask of every
// mode.
constexpr SenderField kField6Field{{1876, 258, 128, kTextSingle, kTextDbcs, kTextForbidden, 5006, 0}, 0x100};
constexpr ButtonActionData kOk{kActionOk, nullptr};
constexpr ButtonActionData kDefaults{kActionRestoreDefaults, nullptr};
constexpr PictureData kPicture1{nullptr, 5062, nullptr, 0, 1, kPictureBackgroundButtonFace, 0};
constexpr PictureData kPicture2{nullptr, 5063, nullptr, 0, 1, kPictureBackgroundButtonFace, 0};
constexpr uint16_t kEditKind = 4, kComboKind = 1;

// The first row belongs to no control and carries the dialog's own handler. The ids repeat the
// constants at the top, which the handlers use to find the controls, so both must agree. The
// pointer after the handler reaches it as `kind_data`.
const ControlDescriptor kSenderControls[] = {
    {kNoId, 0, nullptr, 0, SenderDialogHandler, nullptr, kNoId, kNoId, nullptr},
    {4301, 0, nullptr, kComboKind, StoredSenderComboHandler, nullptr, kNoId, kNoId, nullptr},
    {4321, 0, nullptr, kKindPushButton, EditSenderHandler, nullptr, kNoId, kNoId, nullptr},
    {4319, 0, nullptr, kKindPushButton, NewSenderHandler, nullptr, kNoId, kNoId, nullptr},
    {4320, 0, nullptr, kKindPushButton, SaveSenderHandler, nullptr, kNoId, kNoId, nullptr},
    {4318, 0, nullptr, kKindPushButton, DeleteSenderHandler, nullptr, kNoId, kNoId, nullptr},
    {4302, 0, nullptr, kEditKind, SenderFieldHandler, &kNameField, kNoId, kNoId, nullptr},
    {4303, 0, nullptr, kEditKind, SenderFieldHandler, &kField2Field, kNoId, kNoId, nullptr},
    {4304, 0, nullptr, kEditKind, SenderFieldHandler, &kField3Field, kNoId, kNoId, nullptr},
    {4305, 0, nullptr, kEditKind, SenderFieldHandler, &kField4Field, kNoId, kNoId, nullptr},
    {4306, 0, nullptr, kEditKind, SenderFieldHandler, &kField5Field, kNoId, kNoId, nullptr},
    {4317, 0, nullptr, kEditKind, SenderFieldHandler, &kField6Field, kNoId, kNoId, nullptr},
    {4308, 0, nullptr, kKindPicture, nullptr, &kPicture1, kNoId, kNoId, nullptr},
    {4309, 0, nullptr, kKindPicture, nullptr, &kPicture2, kNoId, kNoId, nullptr},
    {1090, 0, nullptr, kKindPushButton, SenderDefaultsHandler, &kDefaults, kNoId, kNoId, nullptr},
    {1092, 0, nullptr, kKindPushButton, SenderOkHandler, &kOk, kNoId, kNoId, nullptr},
};
// Pairs starting with a control id and closed by a single 0; a number left out would shift all the
// pairs after it.
constexpr int32_t kSenderHelp[] = {4302, 31700, 4303, 31800, 4304, 31900, 4305, 32100, 4306, 32200, 4317, 32400,
                                   4301, 31100, 4318, 31200, 4319, 31500, 4320, 31400, 4321, 31300, 1092, 1520,
                                   1090, 1540, 4324, 32500, 4310, 31600, 1091, 1530, 1341, 7777, 0};
constexpr int32_t kSenderLabels[] = {4307, 4301, 4311, 4302, 4312, 4303, 4313, 4304,
                                     4314, 4305, 4315, 4306, 4316, 4317, 0};
// The row count is taken from the array, so a control can be added there without a change here.
constexpr ControlTable kSenderTable{kSenderControls, static_cast<uint16_t>(std::size(kSenderControls)), 32300,
                                    kSenderHelp, nullptr, 0, kSenderLabels};
// Needs the procedure's address, hence its declaration ahead of everything else.
constexpr SubDialogDescriptor kSenderDialog{4300, 0, SenderProcedure, static_cast<int32_t>(kFaxSenderWindow), -3, 0};

}  // namespace

INT_PTR CALLBACK SenderProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        // Shown once what the opening posted (the choice of the current sender) is done.
        const INT_PTR result = DispatchFrameworkMessage(window, message, wparam, lparam,
                                                        static_cast<int32_t>(kFaxSenderWindow), kFrameModalDialog);
        // Posted messages are taken in the order they were posted, and the dialog's handler posted
        // its command during the dispatch above, so this one comes after it.
        PostMessageW(window, kFaxWindowShownMessage, 0, 0);
        return result;
    }
    if (message == kFaxWindowShownMessage) {
        // A declined confirmation opens the dialog editing the sender, on its sixth field.
        SheetState* state = GetSheetState(window);
        if (state != nullptr && SenderPromptState(state) == 2) {
            // Reset first, so the dialog opens in editing just once for each request.
            SenderPromptState(state) = 0;
            // Sent, not posted: when it returns, Edit has enabled the fields and given the focus
            // to the name, so the focus set next stays on the sixth field. It acts on the selected
            // sender, which the posted choice has already brought into the settings.
            SendMessageW(window, WM_COMMAND, MAKEWPARAM(kEdit, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, kEdit)));
            HWND sixth = GetDlgItem(window, kField6);
            SetFocus(sixth);
            SendMessageW(sixth, EM_SETSEL, 0, -1);
        }
    }
    // The shown message goes on to this call after the editing has begun; if it isn't taken here,
    // the framework gets it like any other.
    if (HandleFaxWindowShown(window, message, kFaxSenderWindow)) return 0;
    return DispatchFrameworkMessage(window, message, wparam, lparam, static_cast<int32_t>(kFaxSenderWindow),
                                    kFrameModalDialog);
}

}  // namespace faxpage

const ControlTable* FaxSenderTable() {
    return &faxpage::kSenderTable;
}

// Points to a constant that lives as long as the program, so the caller must not free it.
const SubDialogDescriptor* FaxSenderDialog() {
    return &faxpage::kSenderDialog;
}

}  // namespace kelv::ui
