// The fax page's recipient list view (4002): row i shows list index i; columns of the
// address-kind icon, the number, the name and the company with widths the user keeps;
// the refill that drops recipients the printer can no longer reach; the details of the
// one selected recipient and the states of Edit and Delete.
#include <algorithm>
#include <string>
#include <vector>

#include "fax_page_internal.h"
#include "framework/page_records.h"
#include "framework/ui_utilities.h"
#include "framework/window_life_cycle.h"
#include "settings/items/item_ids.h"
#include "settings/model/model_reader.h"
#include "settings/services/module_services.h"
#include "ui/fax/fax_store.h"
#include "win/commctrl.h"

namespace kelv::ui::faxpage {
namespace {

constexpr int kList = 4002;
constexpr int kDetails = 4007;
constexpr int kColumns = 4;
constexpr int kIconColumnWidth = 25;
// The registry value names are built from this text and the column's number counted from 1, so
// column 0 is numbered 1 and column 3 is numbered 4. Changing it, or the column order, makes
// widths already stored unusable or puts them on the wrong column.
constexpr WCHAR kWidthValue[] = u"COLUMN_WIDTH";

HWND ListView(const MessageRecord* record) {
    return GetDlgItem(record->window, kList);
}

// Empty when the string cannot be loaded, which callers use as their sign of a missing resource.
// LoadStringW cuts a text longer than 255 characters to the buffer.
std::u16string LoadText(UINT id) {
    WCHAR text[256] = {};
    return LoadStringW(settings::GetResourceModule(), id, text, 256) > 0 ? std::u16string(text) : std::u16string();
}

// HKCU path of the stored widths: the model's per-user base and string 5209.
bool WidthKeyPath(const MessageRecord* record, std::u16string* path) {
    SheetState* state = Sheet(record);
    if (state == nullptr || state->context == nullptr) return false;
    std::u16string base;
    if (settings::GetModelRegistryKey(state->context->main, 1, &base) != settings::kModelOk) return false;
    const std::u16string sub = LoadText(5209);
    if (sub.empty()) return false;
    // The base may come with or without its closing backslash; exactly one must stand between it
    // and the sub key.
    if (!base.empty() && base.back() != u'\\') base += u'\\';
    *path = base + sub;
    return true;
}

// The number and the name get a third each, and the company takes what the icon and the two
// roundings leave. A client width of 400 gives 25, 133, 133 and 109, which add up to 400 again.
void DefaultWidths(HWND list, int widths[kColumns]) {
    RECT client{};
    GetClientRect(list, &client);
    const int w = client.right - client.left;
    widths[0] = kIconColumnWidth;
    widths[1] = w / 3;
    widths[2] = w / 3;
    // In a very narrow list the remainder turns negative: a width of 60 leaves 60 - 40 - 25 = -5,
    // which becomes 0.
    widths[3] = std::max(0, w - 2 * (w / 3) - kIconColumnWidth);
}

// A stored width: its first 20 characters (the 21 it is read into with its end) count,
// read as a number is: blanks, then the digits; what follows them does not count. A text
// that starts with no number, or a width beyond 16 bits, is none.
bool ReadStoredWidth(HKEY key, const std::u16string& name, int* width) {
    constexpr size_t kWidthChars = 20;
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ)
        return false;
    // Registry text need not end in a null. The extra zeroed unit guarantees an end, and also
    // leaves room for an odd byte count, which the division rounds down.
    std::vector<WCHAR> text(bytes / sizeof(WCHAR) + 1, 0);
    // The second query gets the size of the first as its limit. If the value grew in between, the
    // call fails and the width counts as not stored, rather than overrunning the buffer.
    DWORD got = bytes;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &got) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    std::u16string value(text.data(), std::min<size_t>(got / sizeof(WCHAR), text.size()));
    // With no null in the text, find gives npos and the minimum falls to the 20 characters.
    value = value.substr(0, std::min(value.find(u'\0'), kWidthChars));
    size_t at = value.find_first_not_of(u" \t");
    if (at == std::u16string::npos || value[at] < u'0' || value[at] > u'9') return false;
    long number = 0;
    // The loop stops as soon as the number passes 32767, so a long row of digits cannot overflow:
    // the largest value reached is 32767 * 10 + 9. "120px" gives 120; "40000" ends above the limit
    // and is refused.
    for (; at < value.size() && value[at] >= u'0' && value[at] <= u'9' && number <= 0x7FFF; ++at)
        number = number * 10 + (value[at] - u'0');
    if (number > 0x7FFF) return false;
    *width = static_cast<int>(number);
    return true;
}

// Stored widths: all four, else the defaults.
bool StoredWidths(const MessageRecord* record, int widths[kColumns]) {
    std::u16string path;
    if (!WidthKeyPath(record, &path)) return false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    bool ok = true;
    // The first width that cannot be read ends the loop. The array may then be partly filled, so
    // the caller must overwrite all of it when the result is false.
    for (int i = 0; i < kColumns && ok; ++i)
        ok = ReadStoredWidth(key, NumberedValueName(kWidthValue, i + 1), &widths[i]);
    RegCloseKey(key);
    return ok;
}

void SetColumnWidths(HWND list, const int widths[kColumns]) {
    for (int i = 0; i < kColumns; ++i) SendMessageW(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(i), widths[i]);
}

FaxRecipient* RecipientAt(const FaxSendListRecord* list, int index) {
    return list != nullptr ? static_cast<FaxRecipient*>(PtrListAt(list->Recipients, index)) : nullptr;
}

// Frees what AddRecipient allocated. The pointer is fetched first, as the list no longer gives it
// after the removal. Later entries move down by one, so a caller freeing several has to go from
// the highest index to the lowest.
void FreeRecipientAt(FaxSendListRecord* list, int index) {
    void* data = PtrListAt(list->Recipients, index);
    if (data == nullptr) return;
    (void)PtrListRemoveAt(list->Recipients, index);
    GlobalFree(data);
}

// The result is an index into the image list that SetupRecipientListView fills, in the same order
// as the address kinds. A kind above 2 takes the first icon.
int IconOf(const FaxRecipient& r) {
    return r.AddressKind <= 2 ? r.AddressKind : 0;
}

// A list view cell shows one line, so the first line break becomes a space: "North\r\nSales" is
// shown as "North Sales". The recipient itself keeps its break.
std::u16string CompanyOneLine(const FaxRecipient& r) {
    std::u16string company = r.Company;
    const size_t at = company.find(u"\r\n");
    if (at != std::u16string::npos) company.replace(at, 2, u" ");
    return company;
}

void SetItemText(HWND list, int row, int column, const std::u16string& text) {
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = const_cast<WCHAR*>(text.c_str());
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

}  // namespace

// Builds display text only; the recipient's number is not changed. Speed dial is padded with zeros
// to the card's digit count, so "12" shows as "012" or "0012" before the text of string 4650, and
// a longer number stays as it is. Kind 2 gets string 5230 behind it. Any other kind gets the
// prefix from setting 5141 or 5143 in front when its line prefix is 2 or 1.
std::u16string RowNumberText(const MessageRecord* record, const FaxRuleContext& context, const FaxRecipient& r) {
    std::u16string number = r.Number;
    if (r.AddressKind == 1) {
        const size_t digits = FourDigitSpeedDial(context) ? 4 : 3;
        if (number.size() < digits) number.insert(0, digits - number.size(), u'0');
        return number + LoadText(4650);
    }
    if (r.AddressKind == 2) return number + LoadText(5230);
    std::u16string prefix;
    if (r.LinePrefix == 2) (void)ReadText(record, 5141, &prefix);
    if (r.LinePrefix == 1) (void)ReadText(record, 5143, &prefix);
    return prefix + number;
}

bool SetupRecipientListView(const MessageRecord* record) {
    HWND list = ListView(record);
    SheetState* state = Sheet(record);
    if (list == nullptr || state == nullptr || state->context == nullptr) return false;
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    HIMAGELIST icons = ImageList_Create(16, 16, ILC_COLOR8 | ILC_MASK, 3, 0);
    if (icons != nullptr) {
        // Each icon is appended, so 4521, 4522 and 4523 become images 0, 1 and 2, the indexes
        // IconOf returns. The image list keeps its own copy, and icons from LoadIconW are shared,
        // so none is destroyed here.
        for (int id : {4521, 4522, 4523}) {
            HICON icon = LoadIconW(settings::GetResourceModule(), MAKEINTRESOURCEW(id));
            ImageList_ReplaceIcon(icons, -1, icon);
        }
        HIMAGELIST old = reinterpret_cast<HIMAGELIST>(
            SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(icons)));
        // Setting an image list hands the previous one back to the caller, which must destroy it
        // or it leaks when the set-up runs again.
        if (old != nullptr && old != icons) ImageList_Destroy(old);
    }
    int widths[kColumns] = {};
    if (!StoredWidths(record, widths)) DefaultWidths(list, widths);
    const UINT titles[kColumns] = {0, 5210, 5211, 5212};
    for (int i = 0; i < kColumns; ++i) {
        std::u16string title = titles[i] != 0 ? LoadText(titles[i]) : std::u16string();
        // Only the icon column may go without a title. A missing string ends the set-up with the
        // columns before it already inserted.
        if (titles[i] != 0 && title.empty()) return false;
        LVCOLUMNW column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
        column.fmt = LVCFMT_LEFT;
        column.cx = widths[i];
        column.pszText = title.data();
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }
    return true;
}

// Writes the widths as decimal text, the form ReadStoredWidth accepts, and creates the key when
// the user has none yet. When the path or the key cannot be had, nothing is stored and the
// defaults apply next time.
void SaveColumnWidths(const MessageRecord* record) {
    HWND list = ListView(record);
    std::u16string path;
    if (list == nullptr || !WidthKeyPath(record, &path)) return;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    for (int i = 0; i < kColumns; ++i) {
        const int width = static_cast<int16_t>(SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(i), 0));
        const std::string n = std::to_string(width);
        const std::u16string text(n.begin(), n.end());
        const std::u16string name = NumberedValueName(kWidthValue, i + 1);
        // The size is in bytes and includes the terminator: "133" is stored as 8 bytes.
        RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    }
    RegCloseKey(key);
}

// Changes only the columns on screen. The stored widths stay until SaveColumnWidths next runs,
// which the list's handler does on apply.
void ResetColumnWidths(const MessageRecord* record) {
    HWND list = ListView(record);
    int widths[kColumns] = {};
    DefaultWidths(list, widths);
    SetColumnWidths(list, widths);
}

// Puts in one row and does not touch the recipient list; the caller must keep row and list index
// equal. `at_top` wins over `row`, and a negative `row` appends.
bool InsertRecipientRow(const MessageRecord* record, bool at_top, int row, const FaxRecipient& r) {
    HWND list = ListView(record);
    FaxRuleContext context;
    // Everything the texts depend on is checked before the insertion, so a failure here leaves no
    // half-filled row.
    if (list == nullptr || !RuleContext(record, &context) || GetFaxListMetrics(Sheet(record)) == nullptr) return false;
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = at_top ? 0 : (row >= 0 ? row : static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)));
    item.iImage = IconOf(r);
    const LRESULT at = SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    if (at < 0) return false;
    // The texts go to the index the control returned, which is where the row really landed.
    SetItemText(list, static_cast<int>(at), 1, RowNumberText(record, context, r));
    SetItemText(list, static_cast<int>(at), 2, r.Name);
    SetItemText(list, static_cast<int>(at), 3, CompanyOneLine(r));
    return true;
}

// The list owns a heap copy, so the caller's recipient may go away afterwards. Both the push and
// the row go to the end, which keeps the two in step. The recipient count setting is not written
// here; in this group of functions only RefillRecipientList does that.
bool AddRecipient(const MessageRecord* record, const FaxRecipient& recipient) {
    FaxSendListRecord* list = List(record);
    if (list == nullptr) return false;
    auto* copy = static_cast<FaxRecipient*>(GlobalAlloc(GPTR, sizeof(FaxRecipient)));
    if (copy == nullptr) return false;
    *copy = recipient;
    // Until the push succeeds the copy belongs to this function, so it is freed here on failure.
    if (!PtrListPush(list->Recipients, kRecipientKey, kRecipientSubkey, copy)) {
        GlobalFree(copy);
        return false;
    }
    return InsertRecipientRow(record, false, -1, recipient);
}

bool DeleteSelectedRows(const MessageRecord* record) {
    HWND view = ListView(record);
    FaxSendListRecord* list = List(record);
    if (view == nullptr || list == nullptr) return false;
    const int rows = static_cast<int>(SendMessageW(view, LVM_GETITEMCOUNT, 0, 0));
    // Goes from the bottom up so that the rows still to be looked at keep their numbers. With rows
    // 1 and 3 selected, removing 3 first leaves 1 in place in both the view and the list.
    for (int row = rows - 1; row >= 0; --row) {
        if ((SendMessageW(view, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) & LVIS_SELECTED) == 0)
            continue;
        if (RecipientAt(list, row) == nullptr) return false;
        FreeRecipientAt(list, row);
        SendMessageW(view, LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
    }
    return true;
}

// Needs only the list: the recipients are freed even when there is no list view to empty.
bool ClearRecipients(const MessageRecord* record) {
    HWND view = ListView(record);
    FaxSendListRecord* list = List(record);
    if (list == nullptr) return false;
    for (int i = GetPtrListCount(list->Recipients) - 1; i >= 0; --i) FreeRecipientAt(list, i);
    if (view != nullptr) SendMessageW(view, LVM_DELETEALLITEMS, 0, 0);
    return true;
}

bool RefillRecipientList(const MessageRecord* record) {
    HWND view = ListView(record);
    FaxSendListRecord* list = List(record);
    SheetState* state = Sheet(record);
    if (view == nullptr || list == nullptr || state == nullptr) return false;
    // The row the user selected stays selected when no recipient goes: the cover sheet's
    // sample print names it after the page was left.
    const int selected = SelectedCount(record) == 1
                             ? static_cast<int>(SendMessageW(view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED))
                             : -1;
    // Painting is held back while the rows are rebuilt. Every way out after this point must switch
    // it on again, or the list would stay frozen.
    SendMessageW(view, WM_SETREDRAW, FALSE, 0);
    SendMessageW(view, LVM_DELETEALLITEMS, 0, 0);
    const int count = GetPtrListCount(list->Recipients);
    if (count > 0) {
        FaxRuleContext context;
        // Without the context no recipient can be judged, so the list is left whole and only the
        // view is empty. FirstFill stays set, and the next refill still compares the card kinds.
        if (!RuleContext(record, &context)) {
            SendMessageW(view, WM_SETREDRAW, TRUE, 0);
            return false;
        }
        const int c = context.card_kind;
        const bool s = context.sip_fax;
        const int d = StoredCardKind(record);
        // The flags are set again only during the first fill, so recipients dropped by a later
        // refill leave no flag behind.
        DroppedFlags(state) = 0;
        const bool first = FirstFill(state) != 0;
        // The whole list goes when it was kept under kind 0 and the card is now kind 2 or has the
        // SIP fax option, or when it was kept with four-digit speed dial and the card is now kind
        // 0. For example, setting 1881 at 2 decodes to kind 0, so on a card of kind 2 even a valid
        // entry "12" is dropped.
        const bool whole = first && (((c == 2 || s) && d == 0) || (c == 0 && d == 4));
        // One index per listed recipient, whatever the model's limit.
        std::vector<int> dropped;
        // This pass only collects indexes; freeing at once would shift the entries still to be
        // visited.
        for (int i = 0; i < count; ++i) {
            FaxRecipient* r = RecipientAt(list, i);
            if (r == nullptr) continue;
            if (whole) {
                dropped.push_back(i);
                continue;
            }
            // This changes the stored recipient, not just its row: a mode the card does not allow
            // falls back to 0.
            if (r->CommMode == 2 && !context.mode2_allowed) r->CommMode = 0;
            bool drop = false;
            if (r->AddressKind == 1) {
                std::string ansi;
                // The speed dial check takes single-byte text. Each unit outside ASCII becomes one
                // '?', so the length stays the same.
                for (const char16_t* p = r->Number; *p != 0; ++p) ansi.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
                // Card kind 3 without SIP fax takes no speed dial at all; otherwise the entry must
                // pass the check. No flag is raised for a dropped speed dial entry.
                drop = (c == 3 && !s) || CheckSpeedDialNumber(context, ansi.c_str()) != 0;
                if (!drop) (void)TrimSpeedDialNumber(context, r);
            } else if (r->AddressKind == 2) {
                drop = !s;
                if (drop && first) DroppedFlags(state) |= kDroppedIp;
            } else if (c == 3) {
                // A plain fax number cannot stay on card kind 3, even with the SIP fax option;
                // that option saves only speed dial and IP-fax entries.
                drop = true;
                if (first) DroppedFlags(state) |= kDroppedFax;
            }
            if (drop) dropped.push_back(i);
        }
        if (whole) DroppedFlags(state) |= kDroppedAll;
        // The indexes were collected in rising order, so freeing from the back keeps the smaller
        // ones valid.
        for (auto it = dropped.rbegin(); it != dropped.rend(); ++it) FreeRecipientAt(list, *it);
        const int kept = GetPtrListCount(list->Recipients);
        for (int i = 0; i < kept; ++i)
            if (FaxRecipient* r = RecipientAt(list, i)) (void)InsertRecipientRow(record, false, i, *r);
    }
    // An unchanged count means nothing was dropped, so the old row number still names the same
    // recipient. After a drop it could name another, and nothing is selected.
    if (selected >= 0 && GetPtrListCount(list->Recipients) == count) {
        LVITEMW item{};
        item.stateMask = LVIS_SELECTED;
        item.state = LVIS_SELECTED;
        SendMessageW(view, LVM_SETITEMSTATE, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(&item));
    }
    SendMessageW(view, WM_SETREDRAW, TRUE, 0);
    FirstFill(state) = 0;
    // The count goes with the list: a send whose count names recipients no longer
    // listed would be lost.
    (void)WriteNumber(record, settings::kItemFaxRecipientCount, GetPtrListCount(list->Recipients));
    return true;
}

int SelectedCount(const MessageRecord* record) {
    return static_cast<int>(SendMessageW(ListView(record), LVM_GETSELECTEDCOUNT, 0, 0));
}

// The single blank is the text for no selection, several selected rows, a speed dial entry or
// attributes that cannot be formatted. It always replaces the details shown before.
void ShowRecipientDetails(const MessageRecord* record, const WCHAR* separator) {
    std::u16string text = u" ";
    if (SelectedCount(record) == 1) {
        const int row = static_cast<int>(SendMessageW(ListView(record), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        const FaxRecipient* r = RecipientAt(List(record), row);
        FaxRuleContext context;
        std::u16string details;
        if (r != nullptr && r->AddressKind != 1 && RuleContext(record, &context) &&
            FormatRecipientAttributes(context, *r, separator, &details))
            text = details;
    }
    SetDlgItemTextW(record->window, kDetails, text.c_str());
}

// Delete (4006) works on one or more rows, Edit (4004) on exactly one. Both are off when the sheet
// is missing or not editable.
void UpdateListButtons(const MessageRecord* record) {
    const int selected = SelectedCount(record);
    const bool editable = Sheet(record) != nullptr && Sheet(record)->editable != 0;
    EnableWindow(GetDlgItem(record->window, 4006), editable && selected >= 1 ? TRUE : FALSE);
    EnableWindow(GetDlgItem(record->window, 4004), editable && selected == 1 ? TRUE : FALSE);
}

// Puts the number at the top and leaves the combo's last entry where it is. CB_FINDSTRINGEXACT
// ignores case, so an entry differing only in case is replaced by the new spelling.
void PushNumberHistory(const MessageRecord* record, const std::u16string& number) {
    HWND combo = GetDlgItem(record->window, 4045);
    if (combo == nullptr) return;
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    const LRESULT at = SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                    reinterpret_cast<LPARAM>(number.c_str()));
    // With 11 entries, a new number pushes out entry 9, the one before the last, and the insertion
    // brings the count back to 11. A number equal to the last entry is treated as new. One found
    // elsewhere is removed from its old place, so it is not listed twice.
    if ((at < 0 || at == count - 1) && count > 10) SendMessageW(combo, CB_DELETESTRING, 9, 0);
    else if (at >= 0 && at != count - 1) SendMessageW(combo, CB_DELETESTRING, static_cast<WPARAM>(at), 0);
    SendMessageW(combo, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(number.c_str()));
}

int32_t RecipientListHandler(MessageRecord* record, UINT message, WPARAM, LPARAM lparam, const ControlDescriptor*,
                             const void*) {
    const int32_t notify = GetNotificationCode(message, lparam);
    if (notify == kPsnApply) {
        SaveColumnWidths(record);
    } else if (notify == kPsnSetActive) {
        (void)RefillRecipientList(record);
        // The refill must come first: the details and the buttons depend on the selection and the
        // recipients it leaves.
        ShowRecipientDetails(record, u"\r\n");
        UpdateListButtons(record);
    } else if (notify == static_cast<int32_t>(LVN_ITEMCHANGED)) {
        ShowRecipientDetails(record, u"\r\n");
        UpdateListButtons(record);
    } else if (notify == static_cast<int32_t>(NM_SETFOCUS)) {
        // The keys move on from the focused row: the first one when none has the focus.
        HWND view = ListView(record);
        // The result is -1 when no row has the focus, which picks row 0 below. An empty list is
        // left alone, as it has no row to focus.
        const LRESULT focused = SendMessageW(view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED);
        LVITEMW item{};
        item.stateMask = LVIS_FOCUSED;
        item.state = LVIS_FOCUSED;
        if (SendMessageW(view, LVM_GETITEMCOUNT, 0, 0) > 0)
            SendMessageW(view, LVM_SETITEMSTATE, static_cast<WPARAM>(focused >= 0 ? focused : 0),
                         reinterpret_cast<LPARAM>(&item));
    } else if (notify == static_cast<int32_t>(NM_DBLCLK)) {
        // The page's Edit.
        PostMessageW(record->window, WM_COMMAND, MAKEWPARAM(4004, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(record->window, 4004)));
    }
    return 0;
}

}  // namespace kelv::ui::faxpage
