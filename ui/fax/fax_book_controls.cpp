// The page's address-book controls: the file combo 4008 (setting 1799, with the recently
// used files), its browse button 4009, the address-book button 4005 that hands the list
// to the outside library, and the phone-book registration 4046. A path the user names
// here is refused, never cut, when it is too long, holds a control character, or names
// a device or a pipe; a leading ':' marks a file named explicitly and is dropped when
// the file is used.
#include <string>
#include <vector>

#include "fax_page_internal.h"
#include "framework/page_records.h"
#include "framework/text_rules.h"
#include "framework/window_life_cycle.h"
#include "framework/ui_utilities.h"
#include "settings/items/item_ids.h"
#include "settings/model/model_capabilities.h"
#include "settings/model/model_reader.h"
#include "settings/services/module_services.h"
#include "ui/fax/address_book.h"
#include "ui/fax/fax_page.h"
#include "ui/fax/fax_senders.h"
#include "ui/fax/phone_book.h"
#include "win/commctrl.h"
#include "win/commdlg.h"

namespace kelv::ui::faxpage {
namespace {

constexpr int kBookCombo = 4008;
constexpr int kBookButton = 4005;
// Counted without the terminator: a path of exactly 260 characters passes IsAcceptableUserPath,
// and the open-file dialog's buffer adds one for the zero.
constexpr size_t kPathChars = 260;
constexpr UINT kBookSingle[] = {9235, 9220, 9234, 9221, 0};
constexpr UINT kBookDbcs[] = {9222, 0};

// An empty result stands for a string that could not be loaded, and RecentFilesKey relies on that.
// LoadStringW cuts anything beyond 256 characters.
std::u16string LoadText(UINT id) {
    WCHAR text[257] = {};
    return LoadStringW(settings::GetResourceModule(), id, text, 257) > 0 ? std::u16string(text) : std::u16string();
}

// Only a to z change, so the result does not depend on the locale; accented letters that differ in
// case stay different.
std::u16string Upper(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return text;
}

// A leading ':' counts as part of the text, so ":C:\a.kcf" and "C:\a.kcf" differ while "C:\A.kcf"
// and "c:\a.kcf" are equal.
bool SameText(const std::u16string& a, const std::u16string& b) {
    return Upper(a) == Upper(b);
}

std::u16string WithoutMark(const std::u16string& path) {
    return !path.empty() && path[0] == u':' ? path.substr(1) : path;
}

HWND Combo(const MessageRecord* record) {
    return GetDlgItem(record->window, kBookCombo);
}

void EnableBookButton(const MessageRecord* record, const std::u16string& value) {
    EnableWindow(GetDlgItem(record->window, kBookButton), IsBlank(value.c_str()) ? FALSE : TRUE);
}

// On false the key is left as it was. FillBookCombo then goes on without recent files, and the
// apply step saves none.
bool RecentFilesKey(const MessageRecord* record, std::u16string* key) {
    SheetState* state = Sheet(record);
    std::u16string base;
    if (state == nullptr || state->context == nullptr ||
        settings::GetModelRegistryKey(state->context->main, 1, &base) != settings::kModelOk)
        return false;
    // Without this check an empty name would make the key the model's own key, and the recent
    // files would be read from and saved to it.
    const std::u16string sub = LoadText(4649);
    if (sub.empty()) return false;
    if (!base.empty() && base.back() != u'\\') base += u'\\';
    *key = base + sub;
    return true;
}

// Items of the combo before its fixed last entry.
std::vector<std::u16string> StoredItems(HWND combo) {
    std::vector<std::u16string> items;
    const int n = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    // Stopping one short leaves out the fixed entry: with 4 items the loop visits 0, 1 and 2. An
    // empty combo gives an empty list.
    for (int i = 0; i + 1 < n; ++i) {
        const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        // CB_ERR is negative, so an item whose length cannot be read is passed over like an
        // overlong one.
        if (length < 0 || length > static_cast<LRESULT>(kPathChars)) continue;
        // CB_GETLBTEXT also writes a terminating zero, hence the extra character; the resize
        // afterwards takes it off again.
        std::u16string text(static_cast<size_t>(length) + 1, u'\0');
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(length));
        items.push_back(text);
    }
    return items;
}

// Shows setting 1799: the equal item selected, or the value as the combo's text.
void ShowBookFile(const MessageRecord* record) {
    HWND combo = Combo(record);
    std::u16string value;
    (void)ReadText(record, settings::kItemFaxBookFile, &value);
    const std::vector<std::u16string> items = StoredItems(combo);
    // With no equal item, -1 goes to CB_SETCURSEL, which clears both the selection and the edit
    // field. The value's text therefore has to be set after that call, not before.
    int found = -1;
    for (size_t i = 0; i < items.size() && found < 0; ++i)
        if (SameText(items[i], value)) found = static_cast<int>(i);
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
    if (found < 0) SetWindowTextW(combo, value.c_str());
    EnableBookButton(record, value);
}

// Merges setting 1799 with the stored recent files. With A and B stored and an unmarked C in the
// setting, the list becomes A, C, B, item 0 is selected and the setting is rewritten to A. With
// ":C" it becomes ":C", A, B and the setting stays, because the mark says the user named that
// file.
void FillBookCombo(const MessageRecord* record) {
    HWND combo = Combo(record);
    std::u16string value, key;
    (void)ReadText(record, settings::kItemFaxBookFile, &value);
    std::vector<std::u16string> stored;
    if (RecentFilesKey(record, &key)) stored = ReadRecentBookFiles(key.c_str());
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    // The value itself is inserted below, so its equal is left out here to keep it from being
    // listed twice.
    for (const std::u16string& file : stored)
        if (!SameText(file, value)) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(file.c_str()));
    // A blank setting also counts as superseded when the stored list begins with a file, so it
    // takes over that first file.
    const bool superseded = (value.empty() || value[0] != u':') && !stored.empty() && !SameText(stored[0], value);
    if (!IsBlank(value.c_str())) {
        SendMessageW(combo, CB_INSERTSTRING, superseded ? 1 : 0, reinterpret_cast<LPARAM>(value.c_str()));
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
        // The count is taken before the fixed entry is added, so this trimming cannot remove that
        // entry.
        if (SendMessageW(combo, CB_GETCOUNT, 0, 0) > kRecentBookFiles) SendMessageW(combo, CB_DELETESTRING, 10, 0);
    } else if (!stored.empty()) {
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
    } else {
        EnableWindow(GetDlgItem(record->window, kBookButton), FALSE);
    }
    // This entry has to go in last: StoredItems and the CBN_SELCHANGE branch recognise it by its
    // position alone.
    const std::u16string last = LoadText(5223);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(last.c_str()));
    if (superseded) (void)WriteText(record, settings::kItemFaxBookFile, stored[0], 522);
}

// The combo's text committed: 0 accepted, 1 refused (veto).
int32_t CommitBookFile(MessageRecord* record, bool kill_focus) {
    // Nothing is written until both checks pass, so on a refusal ShowBookFile can bring the old
    // value back from the setting. The path rules see the text without its mark, while
    // ValidateText gets it whole. An empty text passes the path rules.
    const std::u16string text = ControlText(record->window, kBookCombo);
    const bool valid = IsAcceptableUserPath(WithoutMark(text)) &&
                       ValidateText(text.c_str(), kBookSingle, kBookDbcs, kTextForbidden, nullptr, 0x200, 0) != FALSE;
    if (!valid) {
        // The last accepted value returns, so the refused text is reported once.
        if (kill_focus) (void)Box(record->window, 5041, MB_OK | MB_ICONWARNING);
        ShowBookFile(record);
        // Leaving the field brings the user back to it. On the other routes, page validation and
        // the button clicks, no box is shown here and the focus goes to control 4020.
        SetFocus(kill_focus ? Combo(record) : GetDlgItem(record->window, 4020));
        return 1;
    }
    std::u16string value;
    (void)ReadText(record, settings::kItemFaxBookFile, &value);
    // A change of letter case alone does not rewrite the setting; adding or dropping the ':' does.
    if (!SameText(text, value)) (void)WriteText(record, settings::kItemFaxBookFile, text, 522);
    ShowBookFile(record);
    return 0;
}

// Drops a leading ':' from setting 1799; the value before.
std::u16string DropMark(const MessageRecord* record) {
    // Callers keep the returned value, mark included, so they can write it back when the dialog
    // brings no new file.
    std::u16string value;
    (void)ReadText(record, settings::kItemFaxBookFile, &value);
    if (!value.empty() && value[0] == u':')
        (void)WriteText(record, settings::kItemFaxBookFile, value.substr(1), 522);
    return value;
}

// The open-file dialog presetting and receiving setting 1799; true when a file was chosen.
bool ChooseBookFile(const MessageRecord* record) {
    std::u16string value;
    (void)ReadText(record, settings::kItemFaxBookFile, &value);
    WCHAR path[kPathChars + 1] = {};
    // copy adds no terminator; the zeroed buffer supplies it. A value of 260 characters or more is
    // not preset at all, so the dialog opens with an empty name instead of a shortened one.
    value.copy(path, value.size() < kPathChars ? value.size() : 0);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = record->window;
    ofn.lpstrFile = path;
    ofn.nMaxFile = kPathChars + 1;
    // OFN_FILEMUSTEXIST is not among the flags: the folder has to exist, but the user may name a
    // file that does not.
    ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    // A plain cancel also lands here, but CommDlgExtendedError is then 0, so no box appears.
    if (!GetOpenFileNameW(&ofn)) {
        // A chosen path longer than the setting holds is refused and said so, never cut.
        if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL) (void)Box(record->window, 5041, MB_OK | MB_ICONWARNING);
        return false;
    }
    const std::u16string chosen = path;
    if (!IsAcceptableUserPath(chosen)) {
        (void)Box(record->window, 5041, MB_OK | MB_ICONWARNING);
        return false;
    }
    // A failed write counts as no file chosen, which makes the callers put the earlier value back.
    return WriteText(record, settings::kItemFaxBookFile, chosen, 522);
}

}  // namespace

// Judges the text alone and never touches the disk, so a path to a file that does not exist can
// pass, and so does an empty one. Callers drop the ':' mark first.
bool IsAcceptableUserPath(const std::u16string& path) {
    if (path.size() > kPathChars) return false;
    for (char16_t c : path)
        if (c < 0x20 || c == 0x7F) return false;
    // Pipes and devices by their own namespaces.
    if (path.starts_with(u"\\\\.\\") || path.starts_with(u"\\\\?\\") || path.starts_with(u"//./") ||
        path.starts_with(u"//?/"))
        return false;
    // A component named after a device (with or without an extension).
    size_t start = 0;
    // With <= an empty path or a trailing separator yields one last empty component, which matches
    // no device. The last step sets start to size + 1 and ends the loop.
    while (start <= path.size()) {
        size_t end = path.find_first_of(u"\\/", start);
        if (end == std::u16string::npos) end = path.size();
        std::u16string name = Upper(path.substr(start, end - start));
        // The cut is at the first dot and the blanks go afterwards, in that order: "Com9 .kcf"
        // becomes "COM9 " and then "COM9", which is refused.
        const size_t dot = name.find(u'.');
        if (dot != std::u16string::npos) name.resize(dot);
        while (!name.empty() && name.back() == u' ') name.pop_back();
        if (name == u"CON" || name == u"PRN" || name == u"AUX" || name == u"NUL" || name == u"CONIN$" ||
            name == u"CONOUT$" || name == u"CLOCK$")
            return false;
        // The length must be exactly 4, so COM1 to COM9 and LPT1 to LPT9 are refused while COM10
        // and COM0 pass.
        if (name.size() == 4 && (name.starts_with(u"COM") || name.starts_with(u"LPT")) && name[3] >= u'1' &&
            name[3] <= u'9')
            return false;
        start = end + 1;
    }
    return true;
}

// Returns 0 for every message except a lost focus or a page validation, where the 1 from
// CommitBookFile vetoes.
int32_t BookFileHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam, const ControlDescriptor*,
                        const void*) {
    HWND combo = Combo(record);
    // Other messages carry something else in wparam, so their code is 0 and cannot be taken for a
    // combo notification.
    const int code = message == WM_COMMAND ? HIWORD(wparam) : 0;
    const int32_t notify = GetNotificationCode(message, lparam);
    if (message == WM_INITDIALOG) {
        SendMessageW(combo, CB_LIMITTEXT, kPathChars, 0);
        FillBookCombo(record);
        return 0;
    }
    if (message == kUmRefresh) {
        // A refresh that is not about setting 1799 leaves what is being typed alone.
        const WORD* changed = GetChangedSettingIds(record);
        // No list of changed settings is taken to mean that anything may have changed, so the
        // combo is refreshed then too.
        bool ours = changed == nullptr;
        for (const WORD* id = changed; id != nullptr && *id != 0; ++id)
            ours = ours || *id == settings::kItemFaxBookFile;
        // While the user types, the focus is in the combo's inner edit window, a child of the
        // combo, which is why the parent is compared as well.
        HWND focus = GetFocus();
        if (ours && focus != combo && GetParent(focus) != combo) ShowBookFile(record);
        return 0;
    }
    if (message == 2536 || code == CBN_CLOSEUP || notify == kPsnSetActive) {
        ShowBookFile(record);
        return 0;
    }
    if (code == CBN_EDITCHANGE) {
        if (LimitControlTextBytes(record->window, kBookCombo, static_cast<int>(kPathChars), nullptr, nullptr,
                                  kLimitCombo) == 0) {
            PageRecord* page = GetPageRecord(record->window);
            if (page != nullptr && page->owner != nullptr)
                SendMessageW(page->owner, PSM_CHANGED, reinterpret_cast<WPARAM>(record->window), 0);
            // The button follows the text being typed, since the setting is not written until the
            // text is committed.
            EnableBookButton(record, ControlText(record->window, kBookCombo));
        }
        return 0;
    }
    if (code == CBN_KILLFOCUS || message == kUmValidate) {
        // The message box and the SetFocus in CommitBookFile can bring another CBN_KILLFOCUS while
        // the check is still running. The scope, held until the return, lets that nested one be
        // answered with 0.
        if (CheckInProgress()) return 0;
        const CheckScope scope;
        return CommitBookFile(record, code == CBN_KILLFOCUS);
    }
    if (code == CBN_SELCHANGE) {
        const int selected = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
        const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        if (selected < 0) return 0;
        // The fixed entry is a command, not a file: it offers to empty the list. Deleting from
        // count - 2 down to 0 keeps the remaining indexes valid and spares the entry itself.
        if (selected == count - 1) {
            (void)WriteText(record, settings::kItemFaxBookFile, ControlText(record->window, kBookCombo), 522);
            if (Box(record->window, 5224, MB_YESNO | MB_ICONINFORMATION) == IDYES)
                for (int i = count - 2; i >= 0; --i) SendMessageW(combo, CB_DELETESTRING, static_cast<WPARAM>(i), 0);
            // Posted, not called, so the combo finishes handling the selection first; the 2536
            // branch then shows the setting in place of the entry's text.
            PostMessageW(record->window, 2536, kBookCombo, 0);
            return 0;
        }
        const std::vector<std::u16string> items = StoredItems(combo);
        std::u16string value;
        (void)ReadText(record, settings::kItemFaxBookFile, &value);
        if (static_cast<size_t>(selected) < items.size() && !SameText(items[static_cast<size_t>(selected)], value)) {
            (void)WriteText(record, settings::kItemFaxBookFile, items[static_cast<size_t>(selected)], 522);
            ShowBookFile(record);
        }
        return 0;
    }
    if (notify == kPsnApply) {
        std::u16string value, key;
        (void)ReadText(record, settings::kItemFaxBookFile, &value);
        std::vector<std::u16string> items = StoredItems(combo);
        const int selected = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
        // The selected file moves to the front of the saved list: A, B, C with C selected is saved
        // as C, A, B. Index 0 needs no move, and the fixed entry lies outside items. The combo on
        // screen keeps its order.
        if (selected > 0 && static_cast<size_t>(selected) < items.size()) {
            const std::u16string moved = items[static_cast<size_t>(selected)];
            items.erase(items.begin() + selected);
            items.insert(items.begin(), moved);
        }
        if (RecentFilesKey(record, &key)) (void)SaveRecentBookFiles(key.c_str(), value.c_str(), items);
    }
    return 0;
}

int32_t BrowseHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM, const ControlDescriptor*,
                      const void*) {
    if (message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED) return 0;
    // The typed text is committed first, so a refused one stops here and an accepted one becomes
    // the dialog's preset.
    if (CommitBookFile(record, false) != 0) return 0;
    const std::u16string kept = DropMark(record);
    if (!ChooseBookFile(record)) {
        (void)WriteText(record, settings::kItemFaxBookFile, kept, 522);
        return 0;
    }
    ShowBookFile(record);
    return 0;
}

int32_t AddressBookHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM, const ControlDescriptor*,
                           const void*) {
    if (message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED) return 0;
    if (CommitBookFile(record, false) != 0) return 0;
    SheetState* state = Sheet(record);
    FaxSendListRecord* list = List(record);
    FaxRuleContext context;
    settings::ModelCapabilities caps{};
    std::u16string file;
    (void)ReadText(record, settings::kItemFaxBookFile, &file);
    AddressBookCall call;
    // Each step needs the ones before it, and the first failure skips the rest. The library is
    // then not called, and the warning below is shown.
    bool prepared = state != nullptr && state->context != nullptr && list != nullptr && RuleContext(record, &context) &&
                    settings::GetCapabilityWords(state->context->main, &caps) &&
                    PrepareAddressBook(state->context->main, &caps, context, file.c_str(), state->help_file, &call);
    AddressBookOutcome outcome;
    if (prepared) {
        call.owner = record->window;
        outcome = ShowAddressBook(call, list, record->devmode, record->printer_data);
    }
    // A failure keeps the list: the numbers typed are the user's own. It is told what
    // failed, the library named.
    if (prepared && outcome.ok) (void)RefillRecipientList(record);
    // A success without a message gives 0 and no box; a failure that brings no message of its own
    // gets kMsgAddressBookFailed.
    const UINT warning = outcome.message != 0 || (prepared && outcome.ok) ? outcome.message : kMsgAddressBookFailed;
    if (warning != 0) {
        WCHAR* text = nullptr;
        if (FormatResourceString(record->window, &text, 512, warning, call.library.c_str(), outcome.result) &&
            text != nullptr) {
            (void)ShowMessageBox(record->window, kCaption, nullptr, MB_OK | MB_ICONWARNING, -3, text);
            // The formatted text is allocated for the caller, so it is released here once the box
            // has closed.
            GlobalFree(text);
        }
        SetFocus(Combo(record));
    }
    // Runs after a failure as well, so the details and buttons match the list whatever the
    // outcome.
    ShowRecipientDetails(record, u"\r\n");
    UpdateListButtons(record);
    return 0;
}

int32_t RegisterHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM, const ControlDescriptor*,
                        const void*) {
    if (message == 2537) {
        // The texts as typed: the fields commit them only when they are left.
        const std::u16string number = ControlText(record->window, NumberControl(record));
        const std::u16string name = ControlText(record->window, 4019);
        const bool ready = NumberOr(record, settings::kItemFaxAddressKind, 0) != 1 &&
                           !IsBlank(number.c_str()) && !IsBlank(name.c_str());
        EnableWindow(GetDlgItem(record->window, 4046), ready ? TRUE : FALSE);
        return 0;
    }
    if (message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED) return 0;
    HINSTANCE resources = settings::GetResourceModule();
    std::u16string tool;
    DWORD version = 0;
    // The tool's presence and version are checked before the setting is touched, so the user is
    // not asked for a file that no tool could take.
    if (!FindPhoneBookTool(resources, &tool, &version)) {
        (void)Box(record->window, static_cast<int>(kMsgPhoneBookNotInstalled), MB_OK | MB_ICONWARNING);
        return 0;
    }
    if (version < kPhoneBookMinVersion) {
        (void)Box(record->window, static_cast<int>(kMsgPhoneBookTooOld), MB_OK | MB_ICONWARNING);
        return 0;
    }
    if (CommitBookFile(record, false) != 0) return 0;
    const std::u16string kept = DropMark(record);
    if (!ChooseBookFile(record)) {
        (void)WriteText(record, settings::kItemFaxBookFile, kept, 522);
        return 0;
    }
    ShowBookFile(record);
    std::u16string book;
    (void)ReadText(record, settings::kItemFaxBookFile, &book);
    FaxRecipient entry{};
    SheetState* state = Sheet(record);
    // Ends without a box when the page yields no recipient; the file just chosen stays in the
    // setting.
    if (state == nullptr || !CurrentEntryRecipient(record, &entry)) return 0;
    PhoneBookHooks hooks;
    hooks.window = record->window;
    hooks.reader = state->context != nullptr ? state->context->main : nullptr;
    hooks.ask = [record](UINT text) {
        return Box(record->window, static_cast<int>(text), MB_YESNO | MB_ICONINFORMATION) == IDYES;
    };
    // Hands the run to the dialog behind control 4047 through the sheet's state. The cancel flag
    // is cleared first so that an earlier cancellation does not count against this run. The
    // pointer is dropped once the action returns, because the run belongs to the caller.
    hooks.wait = [record, state](PhoneBookRun* run) {
        ToolProcess(state) = run;
        ToolCancelled(state) = 0;
        SubDialogOpen(state) = 1;
        (void)RunControlButtonAction(record, MAKEWPARAM(4047, BN_CLICKED), 0, 4047);
        ToolProcess(state) = nullptr;
    };
    const PhoneBookOutcome outcome = RegisterInPhoneBook(entry, book.c_str(), resources, hooks);
    if (outcome.message != 0) (void)Box(record->window, static_cast<int>(outcome.message), MB_OK | MB_ICONWARNING);
    return 0;
}

}  // namespace kelv::ui::faxpage
