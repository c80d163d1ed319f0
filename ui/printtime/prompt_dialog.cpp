// Dialog 3550, the print-time prompt of kelvui: a user id, a passcode and a third value
// (set 1) or a second id and its passcode (set 2). Values are checked against the
// model's length limits and the allowed characters when a field loses the focus and at
// OK; only OK writes them back. Passcode fields show "*" and every copy of their text is
// wiped before its buffer is freed.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "settings/devmode/devmode_input.h"
#include "settings/items/item_access.h"
#include "settings/items/item_registry.h"
#include "settings/jobticket/passcode.h"
#include "settings/model/model_capabilities.h"
#include "settings/model/model_records.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"
#include "settings/storage/printer_data_lock.h"
#include "settings/storage/user_settings.h"
#include "framework/sheet_state.h"
#include "framework/text_rules.h"
#include "framework/ui_utilities.h"
#include "ui/printtime/print_prompt.h"
#include "win/commdlg.h"
#include "win/ole.h"

namespace kelv::ui::printtime {
namespace {

// State shared by the dialog procedure and its helpers. It lives on the stack of ShowPromptDialog
// and reaches the procedure through DWLP_USER, so it is valid while the modal dialog runs.
// settings and printer_data point at working copies, not at the caller's structures.
struct PrintPromptRecord {
    HANDLE printer;
    DriverDevmode* settings;
    PrinterData* printer_data;
    ModelContext* model;
    // Nonzero forces set 1 in InitRadios, whatever items 5204 and 5183 hold.
    uint32_t fax_restricted;
    // Chooses one item of each pair 5168/5169, 5170/5171 and 5172/5173; nonzero takes the even
    // one.
    uint32_t mode0;
    // Nonzero while a warning box is open, so that the focus change it causes does not start
    // another validation.
    uint32_t warning_guard;
};

// One edit control and the item behind it. max_bytes limits the typed text, flags also go to
// ui::ValidateText, and rules.message selects both the warning string and the arguments it is
// formatted with.
struct PromptField {
    int control;
    settings::DDMID item;
    int max_bytes;
    uint16_t flags;
    ui::TextRules rules;
};

// The item holds the scrambled form: ItemText turns it back for display, and ValidatePromptField
// scrambles the typed text before storing it.
constexpr uint16_t kScrambled = 0x2000;
// Empty text is accepted even when the minimum length is above zero. Field 3532 can lose this
// right at OK.
constexpr uint16_t kEmptyPasses = 0x0200;

// Allowed characters of each field: lists of resource strings with byte ranges.
constexpr UINT kIdSingle[] = {9279, 0}, kIdDouble[] = {9280, 0};
constexpr UINT kPassSingle[] = {9235, 9220, 0}, kDoubleRanges[] = {9233, 0};
constexpr UINT kDigitsSingle[] = {9219, 0};

// Flags combine by bits: 0x2202 for field 1347 is kScrambled (0x2000) plus kEmptyPasses (0x0200)
// plus 2. Fields 1347 and 3532 are the scrambled ones; 3523 is stored as typed.
constexpr PromptField kFields[] = {
    {1343, 5174, 32, 0x0302, {kIdSingle, kIdDouble, nullptr, nullptr, 425}},
    {1347, 5175, 12, 0x2202, {kPassSingle, kDoubleRanges, nullptr, nullptr, 738}},
    {3523, 5176, 32, 0x0202, {kPassSingle, kDoubleRanges, nullptr, nullptr, 738}},
    {3531, 5184, 24, 0x0302, {kIdSingle, kIdDouble, nullptr, nullptr, 425}},
    {3532, 5185, 12, 0x2602, {kDigitsSingle, kDoubleRanges, nullptr, nullptr, 743}},
};
// Field 3531 on models with capability bit 48.
constexpr PromptField kShortSecondId = {3531, 5184, 8, 0x0302, {kIdSingle, kDoubleRanges, nullptr, nullptr, 445}};

// The procedure also takes IDOK and IDCANCEL, which the dialog manager sends for the Enter and Esc
// keys.
constexpr int kOk = 1092, kCancel = 1091, kRadioSet1 = 3552, kRadioSet2 = 3553, kRadioLabel = 3551;

// Help: each control's topic in the driver's help file (pairs ended by a zero control);
// the help button opens a topic of its own; the context menu's one command opens the
// control's topic.
constexpr DWORD kHelpIds[] = {3552, 42710, 3553, 42720, 1299, 40080, 1343, 40080, 1300, 40090, 1347, 40090,
                              3522, 42530, 3523, 42530, 3529, 42580, 3531, 42580, 3530, 42590, 3532, 42590,
                              1092, 1520,  1091, 1530,  1090, 1540,  1341, 7777,  0,    0};
constexpr int kHelpButton = 1341;
// A click on the button opens this topic; its entry in kHelpIds, used by WM_HELP and the context
// menu, is 7777.
constexpr DWORD kHelpButtonTopic = 42730;
constexpr int kHelpMenu = 3850;
constexpr UINT kHelpMenuCommand = 3851;

// An item that cannot be read counts as 0, so callers cannot tell it from a stored zero. The value
// comes from the working copies, so a change made by a radio button is seen at once.
LONG Item(PrintPromptRecord* r, settings::DDMID id) {
    LONG v = 0;
    return settings::ReadItemNumber(id, r->settings, r->printer_data, &v) ? v : 0;
}

// Gives the rules in force for a control, or nullptr when it is not a prompt field. Use this
// rather than kFields directly: with capability bit 48, field 3531 allows 8 bytes and warns with
// message 445 instead of 24 bytes and message 425.
const PromptField* FieldOf(PrintPromptRecord* r, int control) {
    if (control == 3531 && r->model != nullptr &&
        settings::HasModelCapability(r->model->main, settings::CapabilityBit(48)))
        return &kShortSecondId;
    for (const PromptField& f : kFields)
        if (f.control == control) return &f;
    return nullptr;
}

// The volatile pointer keeps the compiler from dropping writes to a buffer that is not read again.
// The loop must come before clear(), which sets the size to zero.
void WipeText(std::u16string* text) {
    volatile char16_t* p = text->data();
    for (size_t i = 0; i < text->size(); ++i) p[i] = 0;
    text->clear();
}

// Returns the field's value as plain text, or an empty string when the item cannot be read. The
// result may be a passcode, so the caller wipes it after use.
std::u16string ItemText(PrintPromptRecord* r, const PromptField& f) {
    WORD type = 0;
    LONG size = 0;
    const char16_t* text = nullptr;
    if (settings::GetItemValue(f.item, r->settings, r->printer_data, &type, &size, &text) != settings::kItemDone ||
        text == nullptr)
        return {};
    std::u16string value(text);
    if ((f.flags & kScrambled) != 0 && !value.empty()) {
        WCHAR* plain = nullptr;
        if (settings::ScramblePasscode(2, value.c_str(), &plain)) {
            // The assignment below may move the string to another buffer, so the old contents are
            // zeroed first.
            WipeText(&value);
            value = plain;
            // value now has the length of plain, so this covers the terminator too: a passcode of
            // 12 characters clears 26 bytes.
            std::memset(plain, 0, (value.size() + 1) * 2);
            GlobalFree(plain);
        }
    }
    return value;
}

// Reads at most 255 characters, well above the 32 that the largest field allows. A control that
// cannot be read gives an empty string.
std::u16string ControlText(HWND dialog, int control) {
    char16_t buffer[256] = {};
    GetDlgItemTextW(dialog, control, buffer, 256);
    std::u16string text(buffer);
    std::memset(buffer, 0, sizeof buffer);
    return text;
}

// Showing and enabling go together, so a hidden control cannot be reached with the Tab key. OK
// later uses the visibility set here to decide which fields of set 1 it must validate.
void Show(HWND dialog, int control, bool shown) {
    HWND w = GetDlgItem(dialog, control);
    if (w == nullptr) return;
    ShowWindow(w, shown ? SW_SHOW : SW_HIDE);
    EnableWindow(w, shown ? TRUE : FALSE);
}

// The item's length limits: the values of its first and second option records.
void ItemLimits(PrintPromptRecord* r, settings::DDMID item, LONG* minimum, LONG* maximum) {
    *minimum = *maximum = 0;
    // With both limits at zero, no text other than an empty one can pass the length check.
    if (r->model == nullptr) return;
    LONG* out[2] = {minimum, maximum};
    // Option records count from 1.
    for (uint16_t n = 0; n < 2; ++n) {
        // A record that cannot be read leaves its own limit at zero and does not stop the other
        // from being read.
        std::u16string name;
        std::vector<uint8_t> value;
        uint16_t type = 0;
        if (settings::GetOptionValueByIndex(r->model->main, r->model->linked, static_cast<uint16_t>(item),
                                            static_cast<uint16_t>(n + 1), &name, &value, &type) != settings::kModelOk)
            continue;
        // Starting from zero lets a record shorter than four bytes work: the bytes 0C 00 give 12.
        // Bytes after the fourth are ignored.
        uint32_t v = 0;
        std::memcpy(&v, value.data(), std::min<size_t>(value.size(), 4));
        *out[n] = static_cast<LONG>(v);
    }
}

// The topic in the driver's help file; nothing without a topic or a help file.
void OpenHelp(PrintPromptRecord* r, DWORD topic) {
    if (topic == 0) return;
    WCHAR* file = ui::GetDriverHelpFile(r->printer);
    if (file == nullptr) return;
    (void)HtmlHelpW(GetDesktopWindow(), file, HH_HELP_CONTEXT, topic);
    // The help file name is a global block owned by the caller, so it is freed here and in
    // CloseHelp.
    GlobalFree(file);
}

// The file name is asked for just to learn whether the driver has help; HH_CLOSE_ALL itself needs
// no file.
void CloseHelp(PrintPromptRecord* r) {
    WCHAR* file = ui::GetDriverHelpFile(r->printer);
    if (file == nullptr) return;
    GlobalFree(file);
    (void)HtmlHelpW(nullptr, nullptr, HH_CLOSE_ALL, 0);
}

// The context menu of the control under the cursor (a message for the dialog itself
// names the child at the point); its command opens the control's topic.
void ContextHelp(HWND dialog, PrintPromptRecord* r, HWND window, LPARAM at) {
    // The coordinates are signed, as a monitor to the left of or above the primary one has
    // negative positions.
    const POINT screen{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
    // Windows sends mouse input over a disabled control to its parent, so the child has to be
    // found from the point. Hidden children are skipped because their topic would not match what
    // the user sees.
    if (window == dialog) {
        POINT client = screen;
        ScreenToClient(dialog, &client);
        window = ChildWindowFromPointEx(dialog, client, CWP_SKIPINVISIBLE);
        if (window == nullptr || window == dialog) return;
    }
    const DWORD topic = ui::FindHelpIdForWindow(kHelpIds, window);
    if (topic == 0) return;
    HMENU menu = LoadMenuW(settings::GetResourceModule(), MAKEINTRESOURCEW(kHelpMenu));
    if (menu == nullptr) return;
    HMENU popup = GetSubMenu(menu, 0);
    // TPM_RETURNCMD makes the call return the chosen command instead of posting WM_COMMAND to the
    // dialog; 0 means that the menu was closed without a choice. The popup belongs to menu and
    // goes away with DestroyMenu.
    const UINT command = popup != nullptr ? static_cast<UINT>(TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON,
                                                                             screen.x, screen.y, 0, dialog, nullptr))
                                          : 0;
    DestroyMenu(menu);
    if (command == kHelpMenuCommand) OpenHelp(r, topic);
}

// Shows the controls that fit items 5183 and 4367. In set 1, kind 1 shows the id and passcode,
// kind 2 the third value alone, kind 3 nothing, and other kinds all three. In set 2 the kind has
// no effect and just the second id and its passcode appear.
void UpdateGroups(HWND dialog, PrintPromptRecord* r) {
    const bool set2 = Item(r, 5183) != 0;
    const LONG kind = Item(r, 4367);
    const bool id = !set2 && kind != 2 && kind != 3, pass = id, third = !set2 && kind != 1 && kind != 3;
    for (int c : {1299, 1343}) Show(dialog, c, id);
    for (int c : {1300, 1347}) Show(dialog, c, pass);
    for (int c : {3522, 3523}) Show(dialog, c, third);
    for (int c : {3529, 3531, 3530, 3532}) Show(dialog, c, set2);
}

// Chooses the starting set and stores it in item 5183, where 0 means set 1 and 1 means set 2, then
// decides whether the user may change it. It must run before FillFields and UpdateGroups, which
// depend on that item.
void InitRadios(HWND dialog, PrintPromptRecord* r) {
    const LONG mode = Item(r, 5204), kind = Item(r, 4367), ask = Item(r, Item(r, 5163) == 1 ? 5165 : 5164);
    LONG set = Item(r, 5183);
    bool hidden = false, disabled = false;
    // Under the fax restriction the choice is fixed to set 1: the radio buttons stay visible but
    // grey in mode 2 and are hidden in other modes.
    if (r->fax_restricted != 0) {
        set = 0;
        disabled = mode == 2;
        hidden = !disabled;
    } else {
        // Modes 0 and 1 dictate the set. Mode 2 keeps the stored choice, except with kind 3, where
        // set 1 would have no field to show. For example, mode 2, kind 3 and ask 1 select set 2
        // with both buttons visible but grey.
        if (mode == 0) set = 0;
        else if (mode == 1 || (mode == 2 && kind == 3)) set = 1;
        hidden = mode != 2;
        disabled = ask == 1 && kind == 3;
    }
    // Capability bit 44 hides the choice but leaves the set selected above in force.
    if (r->model != nullptr && settings::HasModelCapability(r->model->main, settings::CapabilityBit(44))) hidden = true;
    (void)settings::WriteItemNumber(5183, r->settings, r->printer_data, set);
    CheckRadioButton(dialog, kRadioSet1, kRadioSet2, set == 0 ? kRadioSet1 : kRadioSet2);
    // Hiding takes precedence over disabling, and the label is not greyed.
    for (int c : {kRadioSet1, kRadioSet2, kRadioLabel}) {
        if (hidden) {
            Show(dialog, c, false);
        } else if (c != kRadioLabel && disabled) {
            EnableWindow(GetDlgItem(dialog, c), FALSE);
        }
    }
}

// Loads all five fields from the working copies, including those of the hidden set. Each
// SetDlgItemTextW sends EN_CHANGE back to the dialog procedure, which updates the buttons, so item
// 5183 must already be right. Text that has not been stored is replaced.
void FillFields(HWND dialog, PrintPromptRecord* r) {
    for (const PromptField& base : kFields) {
        const PromptField* f = FieldOf(r, base.control);
        // EM_LIMITTEXT counts characters while max_bytes counts bytes, so this is an outer bound;
        // the EN_CHANGE handler applies the byte limit.
        SendDlgItemMessageW(dialog, f->control, EM_LIMITTEXT, static_cast<WPARAM>(f->max_bytes), 0);
        std::u16string text = ItemText(r, *f);
        SetDlgItemTextW(dialog, f->control, text.c_str());
        WipeText(&text);
    }
}

// The setting's name as the model shows it: the name of the record that describes it.
std::u16string SettingName(PrintPromptRecord* r, settings::DDMID item) {
    uint16_t kind = 0, id = 0;
    if (r->model == nullptr || !settings::GetItemModelKey(static_cast<uint16_t>(item), nullptr, &kind, &id)) return {};
    settings::ModelRecord* record = nullptr;
    if (settings::GetModelRecord(false, r->model->main, r->model->linked, kind, id, 0, &record) != settings::kModelOk ||
        record == nullptr)
        return {};
    const std::u16string* name = settings::GetModelRecordName(record);
    // The name is copied because it belongs to the record, which is released next.
    std::u16string result = name != nullptr ? *name : std::u16string();
    (void)settings::ReleaseModelRecord(&record, -1);
    return result;
}

// Returns 1 when the box was shown. It returns 0 when another warning is open or a string cannot
// be loaded, and the caller then leaves the text and the focus as they are.
int ShowFieldWarning(HWND dialog, PrintPromptRecord* r, const PromptField& f, LONG minimum, LONG maximum) {
    if (r->warning_guard != 0) return 0;
    HINSTANCE resources = settings::GetResourceModule();
    char16_t format[512] = {}, caption[128] = {}, text[1024] = {};
    if (resources == nullptr || LoadStringW(resources, static_cast<UINT>(f.rules.message), format, 512) <= 0 ||
        LoadStringW(resources, 265, caption, 128) <= 0)
        return 0;
    char16_t name[64] = {};
    const std::u16string display = SettingName(r, f.item);
    // At most 63 characters are copied, so the zeroed array keeps its terminator.
    std::memcpy(name, display.data(), std::min<size_t>(display.size(), 63) * 2);
    // The arguments must follow the inserts of each string. Message 425 takes the minimum, the
    // maximum twice and half the maximum, so limits of 1 and 32 pass 1, 32, 32 and 16. Message 737
    // takes just the maximum, and the others take both limits.
    if (static_cast<UINT>(f.rules.message) == 425)
        (void)settings::FormatPositionalText(text, 1024, format, name, static_cast<uint64_t>(minimum),
                                             static_cast<uint64_t>(maximum), static_cast<uint64_t>(maximum),
                                             static_cast<uint64_t>(maximum / 2));
    else if (static_cast<UINT>(f.rules.message) == 737)
        (void)settings::FormatPositionalText(text, 1024, format, name, static_cast<uint64_t>(maximum));
    else
        (void)settings::FormatPositionalText(text, 1024, format, name, static_cast<uint64_t>(minimum),
                                             static_cast<uint64_t>(maximum));
    // The box takes the focus from the edit control, which sends EN_KILLFOCUS; without the guard
    // that would validate the same text again and open a second box.
    r->warning_guard = 1;
    MessageBoxW(dialog, text, caption, MB_ICONWARNING);
    r->warning_guard = 0;
    return 1;
}

}  // namespace

// 1 when the field's text was stored; 0 refused (warning shown, old text back).
int ValidatePromptField(HWND dialog, int control, void* record, BOOL ok_rule) {
    // The record arrives as void* because its type is private to this file.
    auto* r = static_cast<PrintPromptRecord*>(record);
    const PromptField* f = FieldOf(r, control);
    if (f == nullptr) return 0;
    LONG minimum = 0, maximum = 0;
    ItemLimits(r, f->item, &minimum, &maximum);
    bool empty_passes = (f->flags & kEmptyPasses) != 0;
    // For field 3532, item 4366 can replace the model's minimum. If it is 4, an empty field may be
    // left while editing but is refused at OK, and "123" is refused in both cases. If it is 0, the
    // model's minimum holds while editing, and at OK any length up to the maximum passes,
    // including none.
    if (control == 3532) {
        const LONG own = Item(r, 4366);
        if (ok_rule || own != 0) minimum = own;
        if (ok_rule) empty_passes = own == 0;
    }
    std::u16string text = ControlText(dialog, control);
    if (text.size() > static_cast<size_t>(f->max_bytes)) text.resize(static_cast<size_t>(f->max_bytes));
    // The characters must be allowed ones with an exact ANSI form; the length counts its bytes.
    const bool characters_ok = ui::ValidateText(text.c_str(), f->rules.single_ranges, f->rules.double_ranges,
                                                f->rules.single_forbidden, f->rules.double_forbidden, f->flags, 0);
    // Refused characters give -1, which fails the test below without a conversion being tried.
    const LONG length = text.empty() ? 0 : characters_ok ? ui::GetAnsiByteLength(text.c_str()) : -1;
    // Lengths are in ANSI bytes: on a double-byte code page, 20 two-byte characters count as 40
    // and fail a maximum of 32.
    bool accepted = characters_ok && length >= 0 &&
                    ((length == 0 && empty_passes) || (length >= minimum && length <= maximum));
    if (accepted) {
        WCHAR* scrambled = nullptr;
        // Empty text is not scrambled, so a cleared passcode is stored as an empty string.
        if ((f->flags & kScrambled) != 0 && !text.empty() &&
            !settings::ScramblePasscode(settings::kScrambleMode, text.c_str(), &scrambled))
            accepted = false;
        const WCHAR* stored = scrambled != nullptr ? scrambled : text.c_str();
        // The size is in bytes with the terminator, so "1234" gives 10. It is measured on the text
        // actually stored, since scrambling may change the length.
        const LONG size = static_cast<LONG>((std::char_traits<char16_t>::length(stored) + 1) * 2);
        // A failed store is treated like refused text: the user is warned and the former value
        // returns.
        if (accepted)
            accepted = settings::SetItemValueDirect(r->settings, r->printer_data, f->item, settings::kTypeString, size,
                                                    static_cast<const void*>(stored)) == settings::kItemDone;
        if (scrambled != nullptr) {
            std::memset(scrambled, 0, static_cast<size_t>(size));
            GlobalFree(scrambled);
        }
    }
    WipeText(&text);
    if (accepted) return 1;
    if (ShowFieldWarning(dialog, r, *f, minimum, maximum)) {
        // The old value comes from the item, which a refused text did not change. Writing it back
        // sends EN_CHANGE, so the buttons follow the restored text.
        SetFocus(GetDlgItem(dialog, control));
        std::u16string old = ItemText(r, *f);
        SetDlgItemTextW(dialog, control, old.c_str());
        WipeText(&old);
    }
    return 0;
}

namespace {

// Puts items back to their defaults in the order given and stops at the first failure, leaving the
// later ones as they were.
void ResetItems(PrintPromptRecord* r, std::initializer_list<settings::DDMID> items) {
    for (settings::DDMID id : items)
        if (!settings::ApplyItemDefault(r->model, r->settings, id, r->printer_data)) break;
}

// The record pointer is null until WM_INITDIALOG has stored it. Messages can arrive before that,
// hence the null checks in the other cases.
INT_PTR CALLBACK PromptDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* r = reinterpret_cast<PrintPromptRecord*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            r = reinterpret_cast<PrintPromptRecord*>(lparam);
            // This must come before the fields are touched: filling them sends EN_CHANGE to this
            // procedure, which fetches the record from DWLP_USER.
            SetWindowLongPtrW(dialog, DWLP_USER, lparam);
            // When this item is 0 the prompt starts from default values instead of the last ones
            // entered. The reset has to precede FillFields.
            if (Item(r, r->mode0 != 0 ? 5168 : 5169) == 0) ResetItems(r, {5174, 5175, 5176, 5184, 5185});
            const bool mask_ids = Item(r, r->mode0 != 0 ? 5170 : 5171) != 0;
            const bool mask_third = Item(r, r->mode0 != 0 ? 5172 : 5173) != 0;
            // The two passcodes are masked in every case, while the ids and the third value follow
            // their own items.
            for (int c : {1347, 3532}) SendDlgItemMessageW(dialog, c, EM_SETPASSWORDCHAR, u'*', 0);
            if (mask_ids)
                for (int c : {1343, 3531}) SendDlgItemMessageW(dialog, c, EM_SETPASSWORDCHAR, u'*', 0);
            if (mask_third) SendDlgItemMessageW(dialog, 3523, EM_SETPASSWORDCHAR, u'*', 0);
            InitRadios(dialog, r);
            FillFields(dialog, r);
            UpdateGroups(dialog, r);
            return TRUE;
        }
        case WM_HELP: {
            const auto* help = reinterpret_cast<const HELPINFO*>(lparam);
            // Help requests for menu items are ignored. A control without a topic gives 0, which
            // OpenHelp drops.
            if (r != nullptr && help != nullptr && help->iContextType == HELPINFO_WINDOW)
                OpenHelp(r, ui::FindHelpIdForWindow(kHelpIds, static_cast<HWND>(help->hItemHandle)));
            return TRUE;
        }
        case WM_CONTEXTMENU:
            if (r != nullptr) ContextHelp(dialog, r, reinterpret_cast<HWND>(wparam), lparam);
            return TRUE;
        case WM_DESTROY:
            if (r != nullptr) CloseHelp(r);
            return FALSE;
        case WM_COMMAND: {
            if (r == nullptr) return FALSE;
            const int control = LOWORD(wparam);
            const int code = HIWORD(wparam);
            if (control == kHelpButton && code == BN_CLICKED) {
                OpenHelp(r, kHelpButtonTopic);
                return TRUE;
            }
            if (code == EN_CHANGE) {
                // The typed text keeps within the field's bytes and the model's longest length.
                if (const PromptField* f = FieldOf(r, control)) {
                    LONG minimum = 0, maximum = 0;
                    ItemLimits(r, f->item, &minimum, &maximum);
                    // The smaller limit wins: 32 bytes in the table and 8 in the model give 8. The
                    // inner max turns a model value that is negative as a LONG into 0.
                    const int limit = static_cast<int>(std::min<LONG>(f->max_bytes, std::max<LONG>(maximum, 0)));
                    (void)ui::LimitControlTextBytes(dialog, control, limit, nullptr, nullptr, ui::kLimitEdit);
                }
                const bool set2 = Item(r, 5183) != 0;
                const bool has_text = GetWindowTextLengthW(GetDlgItem(dialog, control)) > 0;
                // In set 1, OK needs an id while field 1343 is in use.
                if (!set2 && control == 1343) EnableWindow(GetDlgItem(dialog, kOk), has_text);
                // Kind 2 shows no id field, yet FillFields still writes 1343, and empty text there
                // disables OK. Field 3523 is filled after it and enables the button again.
                if (!set2 && control == 3523 && Item(r, 4367) == 2) EnableWindow(GetDlgItem(dialog, kOk), TRUE);
                // The passcode of set 2 can be used once its id has text. In set 1 this branch
                // must leave OK alone, because FillFields writes 3531 after 1343 and would undo
                // the state decided there.
                if (control == 3531) {
                    for (int c : {kOk, 3530, 3532})
                        if (set2 || c != kOk) EnableWindow(GetDlgItem(dialog, c), set2 && has_text);
                }
                return TRUE;
            }
            if (code == EN_KILLFOCUS) {
                // Hidden fields are not validated, nor is anything while a warning is open.
                if (r->warning_guard == 0 && IsWindowVisible(GetDlgItem(dialog, control)))
                    (void)ValidatePromptField(dialog, control, r, FALSE);
                return TRUE;
            }
            // Item 5183 is written first, since both calls below depend on it.
            if (control == kRadioSet1 || control == kRadioSet2) {
                (void)settings::WriteItemNumber(5183, r->settings, r->printer_data, control == kRadioSet1 ? 0 : 1);
                FillFields(dialog, r);
                UpdateGroups(dialog, r);
                return TRUE;
            }
            if (control == kOk || control == IDOK) {
                const bool set2 = Item(r, 5183) != 0;
                std::vector<int> order;
                if (set2) {
                    order = {3531, 3532};
                } else {
                    // Visibility stands for the kind of item 4367, as applied by UpdateGroups.
                    for (int c : {1343, 1347, 3523})
                        if (IsWindowVisible(GetDlgItem(dialog, c))) order.push_back(c);
                }
                // The first refused field keeps the dialog open. Fields accepted before it are
                // already in the working copies, but not yet in the caller's settings.
                for (int c : order)
                    if (!ValidatePromptField(dialog, c, r, TRUE)) return TRUE;
                // The set that was not chosen goes back to its defaults, so that its values do not
                // travel with the job.
                if (set2)
                    ResetItems(r, {5174, 5175, 5176});
                else
                    ResetItems(r, {5184, 5185});
                EndDialog(dialog, 1);
                return TRUE;
            }
            if (control == kCancel || control == IDCANCEL) {
                // If either string cannot be loaded, the dialog closes without the message.
                HINSTANCE resources = settings::GetResourceModule();
                char16_t text[512] = {}, caption[128] = {};
                if (resources != nullptr && LoadStringW(resources, 5192, text, 512) > 0 &&
                    LoadStringW(resources, 265, caption, 128) > 0)
                    MessageBoxW(dialog, text, caption, MB_ICONWARNING);
                EndDialog(dialog, 0);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

}  // namespace

// Returns 1 for OK, 2 for cancel and -1 on failure. The caller's d and p change in the first case
// alone. Both are copied whole, so they must be at least kDevmodeBytes and kPrinterDataBytes long.
int ShowPromptDialog(HANDLE printer, DriverDevmode* d, PrinterData* p, ModelContext* model, BOOL fax_restricted,
                     BOOL mode0, BOOL from_document_start) {
    if (printer == nullptr || d == nullptr || p == nullptr || model == nullptr) return -1;
    auto* work_d = static_cast<DriverDevmode*>(GlobalAlloc(GPTR, kDevmodeBytes));
    auto* work_p = static_cast<PrinterData*>(GlobalAlloc(GPTR, kPrinterDataBytes));
    // Used for every exit after the allocations; either pointer may be null.
    auto release = [&](int result) {
        // The copies hold the passcodes: wiped before they are freed.
        if (work_d != nullptr) std::memset(work_d, 0, kDevmodeBytes), GlobalFree(work_d);
        if (work_p != nullptr) std::memset(work_p, 0, kPrinterDataBytes), GlobalFree(work_p);
        return result;
    };
    if (work_d == nullptr || work_p == nullptr) return release(-1);
    std::memcpy(work_d, d, kDevmodeBytes);
    std::memcpy(work_p, p, kPrinterDataBytes);
    // Outside a document start, the values saved for the user replace those passed in, in the
    // working copy. If none can be loaded, the passed values stay.
    if (!from_document_start) {
        settings::UserSettingInfo info{};
        if (settings::LoadUserSettingInfo(printer, model, &info, settings::kUserSectionsAll, false))
            (void)settings::ApplyUserSettingInfo(work_p, &info, settings::kUserSectionThird);
    }
    HINSTANCE resources = settings::GetResourceModule();
    if (resources == nullptr) return release(-1);
    const HRESULT init = CoInitialize(nullptr);
    PrintPromptRecord record{printer, work_d, work_p, model, fax_restricted ? 1u : 0u, mode0 ? 1u : 0u, 0};
    const INT_PTR answer = DialogBoxParamW(resources, MAKEINTRESOURCEW(3550), GetActiveWindow(), PromptDialogProc,
                                           reinterpret_cast<LPARAM>(&record));
    // The procedure ends the dialog with 1 or 0, and DialogBoxParamW gives -1 when it cannot
    // create it; 0 becomes 2 for the caller.
    int result = answer == 1 ? 1 : answer == -1 ? -1 : 2;
    if (result == 1) {
        std::memcpy(d, work_d, kDevmodeBytes);
        std::memcpy(p, work_p, kPrinterDataBytes);
        // In Internet Explorer's protected mode the answer still reaches the caller; just the
        // saving for later prompts is skipped.
        if (!settings::IsIeProtectedModeProcess()) {
            settings::UserSettingInfo info{};
            // Per-user values go through the sealed per-user store only; its other sections are
            // kept as stored, read under the lock every writer of the record takes.
            settings::PrinterDataLock lock;
            // Failure to lock, extract or store does not change the result, as the values for this
            // job are already in d and p.
            if (lock.held() && settings::ExtractUserSettingInfo(printer, model, p, &info))
                (void)settings::StoreUserSettingInfo(printer, model, &info, settings::kUserSectionThird);
        }
    }
    // Each successful CoInitialize, including S_FALSE, needs its CoUninitialize; a failed one must
    // not be balanced.
    if (SUCCEEDED(init)) CoUninitialize();
    return release(result);
}

}  // namespace kelv::ui::printtime
