// The colour profile page of tab 2's sub-sheet: colour matching choices and two profile
// files. A stored path comes from an application's DEVMODE, so it is used only as a whole
// absolute drive path of a plain file, never cut, and the file is only ever read.
#include <cwchar>
#include <iterator>

#include "dialogs/image_detail_ids.h"
#include "framework/binding.h"
#include "framework/control_kinds.h"
#include "framework/list_controls.h"
#include "framework/push_buttons.h"
#include "framework/ui_utilities.h"
#include "graphics/color_engine.h"
#include "image_detail_pages.h"
#include "page_settings.h"
#include "settings/items/item_ids.h"
#include "settings/services/module_services.h"

namespace kelv::ui {
namespace {

using pages::kBoth;

// Keeps two profile combos in step with their settings. The open buttons hand a chosen file to
// FirstProfileAccepted or SecondProfileAccepted, which check it, store path and switches, and
// raise the refresh flag; on a refresh the combo handlers select the file's entry. Those handlers
// do their own work instead of the kind's default: they rebuild the file entry, settle the
// selection and write it back as switches. ProfileFileCheck stands before each use of a profile,
// whether newly chosen or found stored when the page opens.
constexpr LONG kPathBytes = 258;                // each path setting, terminator included
constexpr size_t kPathChars = kPathBytes / 2;   // 129 units
constexpr size_t kProfileAnsiBytes = 128;       // what the header check is given
constexpr int32_t kFirstCombo = 1081;
constexpr int32_t kSecondCombo = 1082;

constexpr uint32_t k286[] = {286 | kBoth};
constexpr uint32_t k287[] = {287 | kBoth};
constexpr uint32_t k288[] = {288 | kBoth};
constexpr uint32_t k1303[] = {1303 | kBoth};
constexpr uint32_t k1304[] = {1304 | kBoth};
// The switch has to stay first, because ShowBinding selects index 0. The path is bound as well,
// since the combo shows its file name.
constexpr uint32_t kFirst[] = {1303 | kBoth, settings::kItemTextProfilePath | kBoth};
// Two switches and a path: together 1304 and 1305 tell the three kinds of entry apart, as the
// table in SecondProfileComboHandler shows.
constexpr uint32_t kSecond[] = {1304 | kBoth, 1305 | kBoth, settings::kItemImageProfilePath | kBoth};
constexpr uint32_t k287Text[] = {287 | kBoth};
constexpr uint32_t k288Text[] = {288 | kBoth};
constexpr uint32_t k1303Label[] = {1303 | kBoth};
constexpr uint32_t k1304Label[] = {1304 | kBoth};

constexpr int32_t kMatchingRadios[] = {1190, 1191, 1192};
constexpr RadioSpec kMatchingGroup{3, kMatchingRadios};
constexpr ListSpec kPlainList{kListChoices, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
// Differs from kSecondFile only in the accepting callback and the path setting; a change to the
// filter, title or length check belongs in both.
constexpr FileDialogSpec kFirstFile{IDS_PROFILE_FILTER, IDS_PROFILE_FILTER_NAME, 1, 0, 0, 128,
                                    IDS_PROFILE_PATH_TOO_LONG, 0, 0, IDS_PROFILE_FOLDER, 0,
                                    IDS_PROFILE_DIALOG_TITLE, static_cast<DWORD>(-1), IDS_PROFILE_EXTENSION,
                                    FirstProfileAccepted, 0, 0, settings::kItemTextProfilePath,
                                    kFileCheckPathLength, nullptr, nullptr};
constexpr FileDialogSpec kSecondFile{IDS_PROFILE_FILTER, IDS_PROFILE_FILTER_NAME, 1, 0, 0, 128,
                                     IDS_PROFILE_PATH_TOO_LONG, 0, 0, IDS_PROFILE_FOLDER, 0,
                                     IDS_PROFILE_DIALOG_TITLE, static_cast<DWORD>(-1), IDS_PROFILE_EXTENSION,
                                     SecondProfileAccepted, 0, 0, settings::kItemImageProfilePath,
                                     kFileCheckPathLength, nullptr, nullptr};
constexpr ButtonActionData kOpenFirst{kActionOpenFile, &kFirstFile};
constexpr ButtonActionData kOpenSecond{kActionOpenFile, &kSecondFile};
constexpr ButtonActionData kRestoreDefaults{kActionRestoreDefaults, nullptr};

// Where the handler is null, the control is left to the standard behaviour of its kind. The two
// profile combos have handlers of their own because their entries stand for files and combinations
// of switches.
const ControlDescriptor kProfileControls[] = {
    {1190, 1, k286, kKindRadioButton, nullptr, &kMatchingGroup, kNoId, kNoId, nullptr},
    {1191, 1, k286, kKindRadioButton, nullptr, &kMatchingGroup, kNoId, kNoId, nullptr},
    {1192, 1, k286, kKindRadioButton, nullptr, &kMatchingGroup, kNoId, kNoId, nullptr},
    {1196, 1, k287, kKindComboBox, nullptr, &kPlainList, kNoId, kNoId, nullptr},
    {1195, 1, k288, kKindComboBox, nullptr, &kPlainList, kNoId, kNoId, nullptr},
    {1000, 1, k1303, kKindPushButton, nullptr, &kOpenFirst, kNoId, kNoId, nullptr},
    {1001, 1, k1304, kKindPushButton, nullptr, &kOpenSecond, kNoId, kNoId, nullptr},
    {kFirstCombo, 2, kFirst, kKindComboBox, FirstProfileComboHandler, &kPlainList, kNoId, kNoId, nullptr},
    {kSecondCombo, 3, kSecond, kKindComboBox, SecondProfileComboHandler, &kPlainList, kNoId, kNoId, nullptr},
    {1193, 1, k287Text, kKindStaticText, nullptr, nullptr, 1193, 9136, nullptr},
    {1194, 1, k288Text, kKindStaticText, nullptr, nullptr, 1194, 9137, nullptr},
    {1076, 1, k1303Label, kKindStaticText, ProfileLabelHandler, nullptr, kNoId, kNoId, nullptr},
    {1078, 1, k1304Label, kKindStaticText, ProfileLabelHandler, nullptr, kNoId, kNoId, nullptr},
    {1090, 0, nullptr, kKindPushButton, ProfileDefaultsHandler, &kRestoreDefaults, kNoId, kNoId, nullptr},
};
// Pairs of control id and help id, ended by 0. A label shares the help of its control: 1193 and
// 1196 both lead to 2730.
constexpr int32_t kProfileHelp[] = {1190, 2700, 1191, 2710, 1192, 2720, 1193, 2730, 1196, 2730, 1194, 2740,
                                    1195, 2740, 1076, 2750, 1081, 2750, 1000, 2760, 1078, 2770, 1082, 2770,
                                    1001, 2760, 1090, 1540, 0};

bool IsDriveLetter(WCHAR c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// A warning of the given resource module, its text and caption (265) both from it.
void ShowWarningString(HWND window, HINSTANCE module, UINT id, const WCHAR* line) {
    // At most 255 characters are loaded into the 512, which leaves room for the line break and a
    // file name.
    WCHAR text[512] = {}, caption[129] = {};
    // Without a module, or if either string is missing, no box appears; callers still treat the
    // file as refused.
    if (module == nullptr || LoadStringW(module, id, text, 256) <= 0 || LoadStringW(module, 265, caption, 129) <= 0)
        return;
    if (line != nullptr) {
        AppendTextBounded(text, u"\n", std::size(text));
        AppendTextBounded(text, line, std::size(text));
    }
    (void)ShowMessageBox(window, kNoId, caption, MB_ICONWARNING | MB_OK, kNoId, text);
}

// Chooses the messages a profile combo reacts to. For WM_COMMAND only the control id is compared,
// so each notification from that combo counts, not just a changed selection.
bool IsComboMessage(UINT message, WPARAM wparam, LPARAM lparam, int32_t combo) {
    return message == WM_INITDIALOG || IsActivationOrRefresh(message, lparam) ||
           (message == WM_COMMAND && LOWORD(wparam) == combo);
}

LRESULT Combo(HWND window, int32_t combo, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
    return SendDlgItemMessageW(window, combo, message, wparam, lparam);
}

void AddString(HWND window, int32_t combo, const WCHAR* text) {
    (void)Combo(window, combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

void AddResourceString(HWND window, int32_t combo, UINT id) {
    WCHAR text[128] = {};
    // A missing string still gives a blank entry, because the handlers rely on fixed entry
    // numbers.
    if (LoadStringW(settings::GetResourceModule(), id, text, 128) <= 0) text[0] = 0;
    AddString(window, combo, text);
}

// The combo's last entry (`entry`) names the stored file: taken out, then added again
// while a path is stored.
void ShowFileEntry(HWND window, int32_t combo, LRESULT entry, const WCHAR* path) {
    // The file entry is there only if the count is one more than its index. In the first combo,
    // with entry 1, a count of 2 means remove it and a count of 1 means there is none yet.
    if (Combo(window, combo, CB_GETCOUNT) == entry + 1) (void)Combo(window, combo, CB_DELETESTRING, entry);
    if (path[0] != 0) AddString(window, combo, GetFileNamePart(path));
}

// Index 0 is the on/off setting in both combos' bindings, so the combo's display state follows
// that switch and not the path.
void ShowBinding(MessageRecord* record, const ControlDescriptor* descriptor) {
    (void)SelectBinding(record->window, descriptor, 0);
    (void)RefreshDisplayState(record->window, descriptor, nullptr);
}

}  // namespace

const ControlTable kColourProfileTable{kProfileControls, static_cast<uint16_t>(std::size(kProfileControls)), 8888,
                                       kProfileHelp, nullptr, 0};

// Judges the form of the path only; the disk is not touched. The path must also convert to ANSI
// exactly and fit max_bytes, since the header check takes an ANSI name.
BOOL IsUsableProfilePath(const WCHAR* path, size_t max_bytes) {
    if (path == nullptr) return FALSE;
    // "X:\" and then names, each non-empty and neither "." nor "..".
    if (!IsDriveLetter(path[0]) || path[1] != u':' || path[2] != u'\\') return FALSE;
    const WCHAR* part = path + 3;
    // Walks to the terminator and judges a name at each backslash and at the end. "C:\a\..\b"
    // fails at its second name; "C:\" and "C:\dir\" fail because the last name is empty.
    for (const WCHAR* c = part;; ++c) {
        if (*c == u'\\' || *c == 0) {
            const size_t length = static_cast<size_t>(c - part);
            if (length == 0) return FALSE;
            // Only the whole names "." and ".." are refused; a name such as ".icc" passes.
            if (part[0] == u'.' && (length == 1 || (length == 2 && part[1] == u'.'))) return FALSE;
            if (*c == 0) break;
            part = c + 1;
            continue;
        }
        // Control characters and those Windows does not allow in file names. The colon is
        // included, so after the drive no second one can name a stream.
        if (*c < 0x20 || *c == u'/' || *c == u':' || *c == u'*' || *c == u'?' || *c == u'"' || *c == u'<' ||
            *c == u'>' || *c == u'|')
            return FALSE;
    }
    char* ansi = nullptr;
    DWORD bytes = 0;
    if (!WideToAnsiExact(path, &ansi, &bytes)) return FALSE;
    // Only the byte count is wanted here. The limit is in bytes, so a character that takes two in
    // the ANSI code page counts twice.
    GlobalFree(ansi);
    return bytes <= max_bytes ? TRUE : FALSE;
}

// Answers 1 for a usable profile and 0 otherwise. Each refusal except a null path tells the user
// why, so callers show no message of their own.
int32_t ProfileFileCheck(HWND window, HINSTANCE module, const WCHAR* path) {
    if (path == nullptr) return 0;
    char* ansi = nullptr;
    DWORD bytes = 0;
    // A conversion that is not exact is reported like a path that is too long. The buffer may
    // exist in the second case and is freed before leaving.
    if (!WideToAnsiExact(path, &ansi, &bytes) || bytes > kProfileAnsiBytes) {
        if (ansi != nullptr) GlobalFree(ansi);
        ShowWarningString(window, module, IDS_PROFILE_PATH_TOO_LONG, nullptr);
        return 0;
    }
    // A path of any other form is not opened at all: it counts as a file that cannot be.
    const int answer = IsUsableProfilePath(path, kProfileAnsiBytes) ? graphics::CheckIccProfileHeader(ansi)
                                                                   : graphics::kProfileCannotOpen;
    // Freed only now, as the header check reads the name from it.
    GlobalFree(ansi);
    // Any negative answer refuses the file. kProfileCannotOpen therefore has to be negative, or a
    // path of the wrong form would pass.
    if (answer >= 0) return 1;
    // Only this message names the file; the others stand alone.
    if (answer == graphics::kProfileCannotOpen)
        ShowWarningString(window, module, IDS_PROFILE_CANNOT_OPEN, GetFileNamePart(path));
    else
        ShowWarningString(window, module, IDS_PROFILE_UNUSABLE, nullptr);
    return 0;
}

// Returns FALSE for a refused file before anything is written, so the earlier choice stays. The
// refresh flag is raised only when switch and path are both stored.
BOOL FirstProfileAccepted(MessageRecord* record, const WCHAR* path, int32_t, int32_t) {
    if (record == nullptr || ProfileFileCheck(record->window, settings::GetResourceModule(), path) == 0)
        return FALSE;
    if (!pages::WriteNumber(record, 1303, 1) ||
        !pages::WriteText(record, settings::kItemTextProfilePath, path, kPathBytes))
        return FALSE;
    (void)SetRefreshFlag(record, 1);
    return TRUE;
}

// Works like FirstProfileAccepted but stores two switches: 1304 on with 1305 off is the pair that
// SecondProfileComboHandler reads as a chosen file.
BOOL SecondProfileAccepted(MessageRecord* record, const WCHAR* path, int32_t, int32_t) {
    if (record == nullptr || ProfileFileCheck(record->window, settings::GetResourceModule(), path) == 0)
        return FALSE;
    if (!pages::WriteNumber(record, 1304, 1) || !pages::WriteNumber(record, 1305, 0) ||
        !pages::WriteText(record, settings::kItemImageProfilePath, path, kPathBytes))
        return FALSE;
    (void)SetRefreshFlag(record, 1);
    return TRUE;
}

// Returns 0 when done or when the message is not for this combo, and 1 when there is no DEVMODE or
// a setting cannot be read or written. Entry 0 means no profile, entry 1 the stored file.
int32_t FirstProfileComboHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                 const ControlDescriptor* descriptor, const void*) {
    if (descriptor == nullptr || !IsComboMessage(message, wparam, lparam, kFirstCombo)) return 0;
    if (record == nullptr || record->devmode == nullptr) return 1;
    HWND window = record->window;
    if (message == WM_INITDIALOG) {
        (void)Combo(window, kFirstCombo, CB_RESETCONTENT);
        // Added first to an emptied list, which makes it entry 0; ShowFileEntry counts on that
        // when it puts the file at 1.
        AddResourceString(window, kFirstCombo, IDS_PROFILE_NONE);
        (void)Combo(window, kFirstCombo, CB_SETCURSEL, 0);
    }
    int64_t in_use = 0;
    // 258 / 2 gives 129 units for the setting, and the buffer has one more.
    WCHAR path[kPathChars + 1] = {};
    if (!pages::ReadNumber(record, 1303, &in_use) ||
        !pages::ReadText(record, settings::kItemTextProfilePath, path, std::size(path)))
        return 1;
    ShowFileEntry(window, kFirstCombo, 1, path);
    // The file is checked only when the page opens, so a bad one gives one warning and not another
    // at each refresh.
    if (path[0] != 0 && message == WM_INITDIALOG) {
        if (ProfileFileCheck(window, settings::GetResourceModule(), path) == 0) {
            // A refused file is forgotten completely: path emptied, switch off, its entry removed
            // and entry 0 selected.
            if (!pages::WriteText(record, settings::kItemTextProfilePath, u"", kPathBytes) ||
                !pages::WriteNumber(record, 1303, 0))
                return 1;
            (void)Combo(window, kFirstCombo, CB_DELETESTRING, 1);
            (void)Combo(window, kFirstCombo, CB_SETCURSEL, 0);
        } else if (in_use != 0) {
            (void)Combo(window, kFirstCombo, CB_SETCURSEL, 1);
        }
    }
    const bool refresh = IsActivationOrRefresh(message, lparam);
    // The count shows whether a file entry exists; with the switch on but no path stored there is
    // no entry 1 to select.
    if (refresh && in_use == 1 && Combo(window, kFirstCombo, CB_GETCOUNT) > 1)
        (void)Combo(window, kFirstCombo, CB_SETCURSEL, 1);
    LRESULT selected = Combo(window, kFirstCombo, CB_GETCURSEL);
    if (selected < 0) selected = 0;
    // The setting takes only 0 or 1, whatever number it held before.
    if (!pages::WriteNumber(record, 1303, selected != 0 ? 1 : 0)) return 1;
    (void)Combo(window, kFirstCombo, CB_SETCURSEL, static_cast<WPARAM>(selected));
    if (refresh) ShowBinding(record, descriptor);
    return 0;
}

// Follows the same steps as the first combo, but its three entries are coded in two switches. Both
// are read before the list is emptied, so a failed read leaves the combo as it was.
int32_t SecondProfileComboHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                  const ControlDescriptor* descriptor, const void*) {
    if (descriptor == nullptr || !IsComboMessage(message, wparam, lparam, kSecondCombo)) return 0;
    if (record == nullptr || record->devmode == nullptr) return 1;
    HWND window = record->window;
    int64_t first = 0, second = 0;
    if (!pages::ReadNumber(record, 1304, &first) || !pages::ReadNumber(record, 1305, &second)) return 1;
    if (message == WM_INITDIALOG) {
        (void)Combo(window, kSecondCombo, CB_RESETCONTENT);
        // The order of these two must match the rows of the values table below, where the entry
        // number is the index.
        AddResourceString(window, kSecondCombo, IDS_PROFILE_DEFAULT);
        AddResourceString(window, kSecondCombo, IDS_PROFILE_NONE);
        (void)Combo(window, kSecondCombo, CB_SETCURSEL, first == 0 && second == 0 ? 1 : 0);
    }
    WCHAR path[kPathChars + 1] = {};
    if (!pages::ReadText(record, settings::kItemImageProfilePath, path, std::size(path))) return 1;
    // Of the pairs, 1 and 0 mean the file; 0 and 0 select entry 1 at start, and any other pair
    // starts at entry 0.
    const bool file_chosen = first == 1 && second == 0;
    ShowFileEntry(window, kSecondCombo, 2, path);
    if (path[0] != 0 && message == WM_INITDIALOG) {
        if (ProfileFileCheck(window, settings::GetResourceModule(), path) == 0) {
            // Only the path is cleared here. The switches are put right further down: entry 0 is
            // selected, so a stored 1 and 0 become 1 and 1.
            if (!pages::WriteText(record, settings::kItemImageProfilePath, u"", kPathBytes)) return 1;
            (void)Combo(window, kSecondCombo, CB_DELETESTRING, 2);
            (void)Combo(window, kSecondCombo, CB_SETCURSEL, 0);
        } else if (file_chosen) {
            (void)Combo(window, kSecondCombo, CB_SETCURSEL, 2);
        }
    }
    const bool refresh = IsActivationOrRefresh(message, lparam);
    if (refresh && file_chosen && Combo(window, kSecondCombo, CB_GETCOUNT) > 2)
        (void)Combo(window, kSecondCombo, CB_SETCURSEL, 2);
    LRESULT selected = Combo(window, kSecondCombo, CB_GETCURSEL);
    // The number is about to index a table of three rows, so anything outside 0 to 2, including -1
    // for no selection, becomes 0.
    if (selected < 0 || selected > 2) selected = 0;
    // Entry 0 the printer's profile (both on), 1 none (both off), 2 the chosen file.
    const int64_t values[3][2] = {{1, 1}, {0, 0}, {1, 0}};
    // Both switches are written together from one row: entry 2 gives 1304 = 1 and 1305 = 0.
    if (!pages::WriteNumber(record, 1304, values[selected][0]) ||
        !pages::WriteNumber(record, 1305, values[selected][1]))
        return 1;
    (void)Combo(window, kSecondCombo, CB_SETCURSEL, static_cast<WPARAM>(selected));
    if (refresh) ShowBinding(record, descriptor);
    return 0;
}

// Sets the label's display state from the switch it is bound to, 1303 or 1304, on activation and
// refresh. Returns 1 if that fails.
int32_t ProfileLabelHandler(MessageRecord* record, UINT message, WPARAM, LPARAM lparam,
                            const ControlDescriptor* descriptor, const void*) {
    if (record == nullptr || descriptor == nullptr || !IsActivationOrRefresh(message, lparam)) return 0;
    (void)SelectBinding(record->window, descriptor, 0);
    return RefreshDisplayState(record->window, descriptor, nullptr) ? 0 : 1;
}

// Handles only the click. The standard handler restores the settings first; then both combos are
// put on entry 0, which is no profile in the first and the printer's profile in the second.
int32_t ProfileDefaultsHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                               const ControlDescriptor* descriptor, const void* kind_data) {
    if (message != WM_COMMAND || record == nullptr) return 0;
    // Its result is kept and returned, because selecting the combo entries does not change the
    // outcome.
    const int32_t result = DefaultButtonHandler(record, message, wparam, lparam, descriptor, kind_data);
    (void)Combo(record->window, kFirstCombo, CB_SETCURSEL, 0);
    (void)Combo(record->window, kSecondCombo, CB_SETCURSEL, 0);
    return result;
}

}  // namespace kelv::ui
