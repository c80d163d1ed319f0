// The form-file choice of the cover sheet (dialog 4200, window 33): the user's recent
// form files in a combo (most recent first), a browse button and OK, which keeps the
// chosen file in setting 1830 and the list in the user's store.
#include <cstring>
#include <string>
#include <vector>

#include "fax_page_internal.h"
#include "framework/binding.h"
#include "framework/control_kinds.h"
#include "framework/page_records.h"
#include "framework/push_buttons.h"
#include "framework/ui_utilities.h"
#include "framework/window_life_cycle.h"
#include "settings/items/item_ids.h"
#include "settings/model/model_reader.h"
#include "settings/services/module_services.h"
#include "ui/fax/fax_cover.h"
#include "ui/fax/fax_page.h"
#include "ui/fax/fax_store.h"

namespace kelv::ui {
namespace faxpage {
namespace {

// Offers the form files under short names while the item data of a combo entry points to a global
// buffer with its full path. OpenForms fills the combo when the dialog opens, and the combo and
// browse handlers write a choice straight to the setting, so OK checks the setting and not the
// selection. OK then moves the selected entry to the top, writes the paths to the store and frees
// the buffers before the default action runs. A reset notification frees them without writing the
// store. The handlers are reached through kFormTable, by control id.
constexpr LONG kFormPathBytes = 258;
// A path the user gives may have up to 127 characters. The 258-byte buffers hold 129 units, so
// such a path and its end zero fit with one unit to spare.
constexpr size_t kFormPathChars = 127;
constexpr int kMaxForms = 10;
constexpr int kCombo = 4202;
constexpr int kShownName = 4201;

// A 258-byte path buffer of the combo's item data.
WCHAR* NewPathBuffer(const std::u16string& path) {
    auto* buffer = static_cast<WCHAR*>(GlobalAlloc(GPTR, kFormPathBytes));
    if (buffer == nullptr) return nullptr;
    // 258 / 2 is 129, so i stops at 127 at the latest: 128 characters are copied, a longer path is
    // cut, and the last unit keeps the zero that GPTR put there.
    for (size_t i = 0; i < path.size() && i + 1 < kFormPathBytes / 2; ++i) buffer[i] = path[i];
    return buffer;
}

// Returns the entry's own buffer, not a copy. The result is null for an index the combo refuses
// and for an entry that FreeEntries has cleared, so a caller must be ready for null.
WCHAR* EntryPath(HWND combo, LRESULT index) {
    const LRESULT data = SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    return data == CB_ERR ? nullptr : reinterpret_cast<WCHAR*>(data);
}

// A negative position appends, a position from 0 inserts there. On success the entry takes over
// the path buffer and the index is returned; a negative result is the combo's error, and then the
// buffer belongs to no entry.
LRESULT InsertEntry(HWND combo, LRESULT at, WCHAR* path) {
    std::u16string name;
    SplitFormPath(path, nullptr, &name);
    const LRESULT index = SendMessageW(combo, at < 0 ? CB_ADDSTRING : CB_INSERTSTRING, static_cast<WPARAM>(at < 0 ? 0 : at),
                                       reinterpret_cast<LPARAM>(name.c_str()));
    if (index >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(path));
    return index;
}

// A combo does not free what its item data points to, so this has to run while the entries still
// exist. Setting the data to 0 lets a second call find null and free nothing twice.
void FreeEntries(HWND combo) {
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        if (WCHAR* path = EntryPath(combo, i)) GlobalFree(path);
        SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(i), 0);
    }
}

bool FormKeyPath(const MessageRecord* record, std::u16string* out) {
    SheetState* state = Sheet(record);
    std::u16string base;
    if (state == nullptr || state->context == nullptr ||
        settings::GetModelRegistryKey(state->context->main, 1, &base) != settings::kModelOk)
        return false;
    if (!base.empty() && base.back() != u'\\') base += u'\\';
    *out = base + kFormSubKey;
    return true;
}

// Appends the paths in stored order. The index in skip is left out because its path is already in
// the combo or its buffer has been freed; -1 leaves out none.
void AddFormEntries(HWND combo, const std::vector<WCHAR*>& paths, int skip) {
    for (int i = 0; i < static_cast<int>(paths.size()); ++i)
        if (i != skip && paths[static_cast<size_t>(i)] != nullptr) (void)InsertEntry(combo, -1, paths[static_cast<size_t>(i)]);
}

void ShowSelectedFormName(HWND dialog) {
    HWND combo = GetDlgItem(dialog, kCombo);
    const LRESULT at = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (at < 0) return;
    std::u16string name;
    SplitFormPath(EntryPath(combo, at), nullptr, &name);
    SetDlgItemTextW(dialog, kShownName, name.c_str());
}

// Moves an entry by deleting it and inserting it again at 0; a negative index means the selected
// entry. The pointer is read before CB_DELETESTRING, which drops the item data but not the buffer
// behind it, and the same buffer then serves the new entry.
void MoveFormEntryToTop(HWND dialog, LRESULT index) {
    HWND combo = GetDlgItem(dialog, kCombo);
    if (index < 0) index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (index < 0) return;
    WCHAR* path = EntryPath(combo, index);
    SendMessageW(combo, CB_DELETESTRING, static_cast<WPARAM>(index), 0);
    (void)InsertEntry(combo, 0, path);
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
}

std::u16string CurrentPath(const MessageRecord* record) {
    std::u16string path;
    (void)ReadText(record, settings::kItemFaxCoverFormPath, &path);
    return path;
}

// Compares full paths with regard to case. Without a match found stays -1, and CB_SETCURSEL with
// -1 clears the selection.
void SelectPath(HWND combo, const std::u16string& path) {
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    LRESULT found = -1;
    for (LRESULT i = 0; i < count && found < 0; ++i) {
        const WCHAR* p = EntryPath(combo, i);
        if (p != nullptr && path == p) found = i;
    }
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
}

// Lends ten buffers to ReadNumberedValues and hands the filled ones to the combo. A current path
// that the stored list lacks gets an entry of its own at the top; with an empty current path
// nothing is selected. Returns 0 if a buffer cannot be allocated, after freeing those already
// made.
int32_t OpenForms(MessageRecord* record) {
    HWND combo = GetDlgItem(record->window, kCombo);
    std::vector<WCHAR*> paths(kMaxForms, nullptr);
    for (WCHAR*& p : paths) {
        p = static_cast<WCHAR*>(GlobalAlloc(GPTR, kFormPathBytes));
        if (p == nullptr) {
            for (WCHAR* q : paths)
                if (q != nullptr) GlobalFree(q);
            return 0;
        }
    }
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    std::u16string key;
    const int n = FormKeyPath(record, &key) ? ReadNumberedValues(key.c_str(), kFormPrefix, paths.data(), kFormPathBytes, kMaxForms) : 0;
    // With n = 3 the buffers 3 to 9 are freed and the vector is cut to 3. A negative n counts as
    // 0, so a failed read frees all ten and leaves an empty list.
    for (int i = std::max(n, 0); i < kMaxForms; ++i) {
        GlobalFree(paths[static_cast<size_t>(i)]);
        paths[static_cast<size_t>(i)] = nullptr;
    }
    paths.resize(static_cast<size_t>(std::max(n, 0)));
    const std::u16string current = CurrentPath(record);
    if (current.empty()) {
        AddFormEntries(combo, paths, -1);
        return 1;
    }
    int found = -1;
    for (int i = 0; i < static_cast<int>(paths.size()) && found < 0; ++i)
        if (current == paths[static_cast<size_t>(i)]) found = i;
    if (found >= 0) {
        (void)InsertEntry(combo, -1, paths[static_cast<size_t>(found)]);
        AddFormEntries(combo, paths, found);
    } else {
        WCHAR* own = NewPathBuffer(current);
        if (own != nullptr) (void)InsertEntry(combo, -1, own);
        int skip = -1;
        // Ten stored paths and the current one would make eleven, so the last, at index 9, is
        // freed and skipped.
        if (static_cast<int>(paths.size()) == kMaxForms) {
            skip = kMaxForms - 1;
            GlobalFree(paths.back());
            paths.back() = nullptr;
        }
        AddFormEntries(combo, paths, skip);
    }
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    ShowSelectedFormName(record->window);
    return 1;
}

// The chosen form's name: the combo's handler writes it.
int32_t FormNameHandler(MessageRecord*, UINT, WPARAM, LPARAM, const ControlDescriptor*, const void*) {
    return 0;
}

// CBN_SELENDOK writes an accepted choice to the setting. CBN_CLOSEUP then selects the entry of the
// stored path again, which takes back a highlight the user moved without accepting it.
int32_t FormPathComboHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                             const ControlDescriptor*, const void*) {
    HWND combo = GetDlgItem(record->window, kCombo);
    if (message == WM_INITDIALOG) {
        PostMessageW(record->window, kFaxWindowShownMessage, 0, 0);
        return OpenForms(record);
    }
    if (message == WM_COMMAND && HIWORD(wparam) == CBN_SELENDOK) {
        const LRESULT at = SendMessageW(combo, CB_GETCURSEL, 0, 0);
        if (const WCHAR* path = at >= 0 ? EntryPath(combo, at) : nullptr) {
            (void)WriteText(record, settings::kItemFaxCoverFormPath, path, kFormPathBytes);
            ShowSelectedFormName(record->window);
        }
        return 0;
    }
    if (message == WM_COMMAND && HIWORD(wparam) == CBN_CLOSEUP) {
        SelectPath(combo, CurrentPath(record));
        return 0;
    }
    if (GetNotificationCode(message, lparam) == kPsnReset) FreeEntries(combo);
    return 0;
}

// A browsed path must keep the store's name rule and the path rules of a file the
// user names; a refused one is not stored.
BOOL AcceptFormPath(MessageRecord*, const WCHAR* path, int32_t, int32_t) {
    return CheckUserPath(path, kFormPathChars) == UserPathFault::kNone ? TRUE : FALSE;
}

// The default handler runs the file dialog, and its outcome is learned by comparing the setting
// before and after. An unchanged path needs nothing more. A new path selects the entry it already
// has, or else gets a new one at the top, with the last entry giving way in a full list.
int32_t FormBrowseHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                          const ControlDescriptor* descriptor, const void* kind_data) {
    if (message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED) return 0;
    const std::u16string before = CurrentPath(record);
    const int32_t result = DefaultButtonHandler(record, message, wparam, lparam, descriptor, kind_data);
    const std::u16string chosen = CurrentPath(record);
    if (chosen == before) return result;
    if (IsBadFormFileName(chosen.c_str())) {
        if (Box(record->window, 5032, MB_OK | MB_ICONWARNING) > 0)
            (void)WriteText(record, settings::kItemFaxCoverFormPath, before, kFormPathBytes);
        return 0;
    }
    HWND combo = GetDlgItem(record->window, kCombo);
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const WCHAR* p = EntryPath(combo, i);
        if (p != nullptr && chosen == p) {
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            ShowSelectedFormName(record->window);
            return 0;
        }
    }
    WCHAR* buffer = nullptr;
    if (count >= kMaxForms) {
        buffer = EntryPath(combo, kMaxForms - 1);
        SendMessageW(combo, CB_DELETESTRING, kMaxForms - 1, 0);
        if (buffer != nullptr) {
            // The reused buffer is cleared first, since the old path may be longer and its tail
            // would otherwise stay behind the new text.
            std::memset(buffer, 0, kFormPathBytes);
            for (size_t i = 0; i < chosen.size() && i + 1 < kFormPathBytes / 2; ++i) buffer[i] = chosen[i];
        }
    }
    if (buffer == nullptr) buffer = NewPathBuffer(chosen);
    if (buffer == nullptr) return 0;
    (void)InsertEntry(combo, 0, buffer);
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    ShowSelectedFormName(record->window);
    return 0;
}

int32_t FormChoiceDefaultsHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                  const ControlDescriptor* descriptor, const void* kind_data) {
    if (message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED) return 0;
    SetDlgItemTextW(record->window, kShownName, u"");
    SendMessageW(GetDlgItem(record->window, kCombo), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    (void)WriteText(record, settings::kItemFaxCoverFormPath, u"", kFormPathBytes);
    return DefaultButtonHandler(record, message, wparam, lparam, descriptor, kind_data);
}

// A path that cannot be opened ends the handler before the list is reordered, stored or freed, so
// the user can go on choosing with the list intact.
int32_t FormChoiceOkHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                            const ControlDescriptor* descriptor, const void* kind_data) {
    if (message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED) return 0;
    // The file is opened only to learn that it can be read; an empty path fails too.
    if (!CanOpenFormFile(CurrentPath(record).c_str(), kFormPathChars)) {
        (void)Box(record->window, 5033, MB_OK | MB_ICONWARNING);
        return 0;
    }
    MoveFormEntryToTop(record->window, -1);
    HWND combo = GetDlgItem(record->window, kCombo);
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    // These pointers belong to the combo entries, so the store must be written before FreeEntries
    // below. They are collected after the move to the top, which puts the chosen form first in the
    // store.
    std::vector<const WCHAR*> paths;
    for (LRESULT i = 0; i < count; ++i)
        if (const WCHAR* p = EntryPath(combo, i)) paths.push_back(p);
    std::u16string key;
    if (!paths.empty() && FormKeyPath(record, &key))
        (void)WriteNumberedValues(key.c_str(), kFormPrefix, paths.data(), static_cast<int>(paths.size()));
    FreeEntries(combo);
    return DefaultButtonHandler(record, message, wparam, lparam, descriptor, kind_data);
}

constexpr FileDialogSpec kBrowseSpec{
    4620,           // filter
    kNoId,          0x1,
    127,            // name
    127,            // folder
    127,            // path
    5032,           // length message
    5032,           // refused by the path rules
    settings::kItemFaxCoverFormPath,  // preset name
    kNoId,          0,
    4542,           // title
    static_cast<DWORD>(-1),
    4622,           // default extension
    AcceptFormPath, 0, 0, settings::kItemFaxCoverFormPath,
    static_cast<uint8_t>(kFileCheckNameLength | kFileCheckPathLength),
    nullptr,        nullptr};
constexpr ButtonActionData kBrowse{kActionOpenFile, &kBrowseSpec};
constexpr ButtonActionData kDefaults{kActionRestoreDefaults, nullptr};
constexpr ButtonActionData kOk{kActionOk, nullptr};

const ControlDescriptor kFormControls[] = {
    {4201, 0, nullptr, kKindEditField, FormNameHandler, nullptr, kNoId, kNoId, nullptr},
    {4202, 0, nullptr, kKindComboBox, FormPathComboHandler, nullptr, kNoId, kNoId, nullptr},
    {4209, 0, nullptr, kKindPushButton, FormBrowseHandler, &kBrowse, kNoId, kNoId, nullptr},
    {1090, 0, nullptr, kKindPushButton, FormChoiceDefaultsHandler, &kDefaults, kNoId, kNoId, nullptr},
    {1092, 0, nullptr, kKindPushButton, FormChoiceOkHandler, &kOk, kNoId, kNoId, nullptr},
};
constexpr int32_t kFormHelp[] = {4201, 35000, 4202, 37000, 4209, 36000, 1090, 1540, 1092, 1520,
                                 4206, 34000, 4203, 34000, 1091, 1530, 1341, 7777, 0};
constexpr ControlTable kFormTable{kFormControls, static_cast<uint16_t>(std::size(kFormControls)), 38000, kFormHelp,
                                  nullptr, 0};

}  // namespace

INT_PTR CALLBACK FormChoiceProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Takes the message that FormPathComboHandler posts during WM_INITDIALOG. What is not handled
    // here goes through the framework to the handlers of kFormTable.
    if (HandleFaxWindowShown(window, message, kFaxFormWindow)) return 0;
    return DispatchFrameworkMessage(window, message, wparam, lparam, static_cast<int32_t>(kFaxFormWindow),
                                    kFrameModalDialog);
}

}  // namespace faxpage

const ControlTable* FaxFormTable() {
    return &faxpage::kFormTable;
}

}  // namespace kelv::ui
