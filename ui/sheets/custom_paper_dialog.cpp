// The custom paper sizes dialog (window 24): the printer's twenty user paper sizes, each
// a spooler form of a fixed name and three printer-wide settings. The dialog edits its
// own copy and writes forms and settings at OK, under the printer's lock.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "device_pages.h"
#include "framework/binding.h"
#include "framework/labels.h"
#include "framework/page_records.h"
#include "framework/push_buttons.h"
#include "framework/text_rules.h"
#include "framework/ui_utilities.h"
#include "framework/window_life_cycle.h"
#include "printer_data_lock.h"
#include "settings/items/item_access.h"
#include "settings/model/model_reader.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"
#include "settings/services/trace_log.h"
#include "settings/storage/printer_data.h"
#include "ui/consistency_checks.h"
#include "ui/device_query.h"

namespace kelv::ui {
namespace {

constexpr int32_t kCaption = 265;
constexpr int32_t kNotSaved = 61428;
// Twenty is also the spacing of the setting ids written in SaveCustomPaperSlots: widths start at
// 5889, lengths at 5909, names at 5929. A larger count would make these ranges overlap.
constexpr int kSlots = 20;
// Counted in ANSI bytes, not characters, so a name of two-byte characters reaches the limit after
// seven.
constexpr size_t kNameBytes = 14;
// In 0.1 mm, so the two defaults give 210.0 by 297.0 mm, which is A4.
constexpr uint16_t kDefaultWidth = 2100;
constexpr uint16_t kDefaultLength = 2970;
// The spooler form name is cut to this length before it is set or added.
constexpr size_t kFormNameChars = 31;

// One row of the list. A slot whose spooler form can't be read keeps the default size, and one
// whose name setting can't be read keeps an empty name.
struct PaperSlot {
    std::u16string form_name;
    uint16_t paper_id = 0;
    uint16_t width = kDefaultWidth;  // 0.1 mm
    uint16_t length = kDefaultLength;
    std::u16string name;
};

// The dialog's working copy and state, one per sheet while the dialog is open.
struct CustomPaperState {
    PaperSlot slots[kSlots];
    // In 0.1 mm like the slots. The starting values span all that a uint16_t holds, so without a
    // usable model record the limits refuse nothing that can be stored. LoadSlots narrows them.
    LONG min_width = 0, min_length = 0, max_width = 0xFFFF, max_length = 0xFFFF;
    // The last position each up-down control reported, width first, then length. SizeUpDownHandler
    // compares against it to find the direction.
    int updown[2] = {0, 0};
    // Set around a message box. The box takes the focus, and an edit losing it would start its
    // check again. The edit handlers drop one leave while this is set and then clear it.
    bool message_shown = false;
    // Affects the edits, the range labels and the unit texts only. Stored sizes stay in 0.1 mm,
    // and the list has its own unit, see SheetInchDisplay.
    int unit = 0;  // 0 millimetres, 1 inches
    bool can_write = false;
    int selected = 0;  // the row whose values the edits show
};

// Null without a sheet, before the state is created and after FreeState. Handlers must test for
// it, since messages can still arrive while the dialog closes.
CustomPaperState* StateOf(HWND window) {
    SheetState* sheet = GetSheetState(window);
    return sheet != nullptr ? static_cast<CustomPaperState*>(sheet->user_paper_slots) : nullptr;
}

// Can be called repeatedly: the pointer is cleared after the delete, and deleting null does
// nothing. The cast back to the real type is needed so that the strings in the slots are destroyed
// too.
void FreeState(HWND window) {
    SheetState* sheet = GetSheetState(window);
    if (sheet == nullptr) return;
    delete static_cast<CustomPaperState*>(sheet->user_paper_slots);
    sheet->user_paper_slots = nullptr;
}

// The first character of the resource text, or a point when it can't be loaded. Formatting and
// parsing both ask here, so a text that was shown can be read back.
WCHAR DecimalSeparator() {
    WCHAR text[4] = {};
    return LoadStringW(settings::GetResourceModule(), 9241, text, 4) > 0 ? text[0] : u'.';
}

// A given text wins over the id, which is then passed as kNoId.
int Warn(HWND window, int text_id, const WCHAR* text = nullptr) {
    return ShowMessageBox(window, kCaption, nullptr, MB_ICONWARNING | MB_OK, text == nullptr ? text_id : kNoId, text);
}

}  // namespace

// ---- number texts ------------------------------------------------------------------------------

std::u16string FormatSizeValue(LONG value, int unit) {
    const WCHAR separator = DecimalSeparator();
    char buffer[32];
    // The value is in 0.1 mm whatever the unit, so millimetres need no conversion: 2105 gives 210
    // and 5, shown as 210.5 with a point as separator.
    if (unit == 0) {
        std::snprintf(buffer, sizeof buffer, "%ld", static_cast<long>(value / 10));
        std::u16string text(buffer, buffer + std::strlen(buffer));
        return text + separator + static_cast<char16_t>(u'0' + value % 10);
    }
    const LONG hundredths = settings::TenthMmToHundredthInch(value);
    std::snprintf(buffer, sizeof buffer, "%ld", static_cast<long>(hundredths / 100));
    std::u16string text(buffer, buffer + std::strlen(buffer));
    // Two digits with a leading zero: 805 hundredths must read 8.05, as 8.5 would be parsed back
    // as 850.
    std::snprintf(buffer, sizeof buffer, "%02ld", static_cast<long>(hundredths % 100));
    return text + separator + std::u16string(buffer, buffer + 2);
}

// 0.1 mm (millimetres) or 0.01 inch (inches); -1 for anything but digits with at most one
// separator and one (two in inches) decimal.
LONG ParseSizeValue(const std::u16string& text, int unit) {
    const WCHAR separator = DecimalSeparator();
    const int decimals = unit == 0 ? 1 : 2;
    LONG whole = 0, fraction = 0;
    // -1 until the separator is seen, then the number of decimals read so far. It thus also tells
    // a second separator from the first.
    int fraction_digits = -1;
    bool any = false;
    for (char16_t c : text) {
        if (c == separator) {
            if (fraction_digits >= 0) return -1;
            fraction_digits = 0;
            continue;
        }
        // Signs and blanks are refused too, so a parsed size is never negative and -1 stays free
        // to mean failure.
        if (c < u'0' || c > u'9') return -1;
        any = true;
        if (fraction_digits >= 0) {
            if (++fraction_digits > decimals) return -1;
            fraction = fraction * 10 + (c - u'0');
        } else {
            // Tested before the next digit is added, so whole ends at 1000009 at most. Multiplied
            // by 100 for inches, that still fits a LONG.
            if (whole > 100000) return -1;
            whole = whole * 10 + (c - u'0');
        }
    }
    // Refuses an empty text and a lone separator. Digits on one side of the separator are enough,
    // as in "8." or ".5".
    if (!any) return -1;
    // Fills up the missing decimals. In inches "8.5" has fraction 5 and one digit, so it becomes
    // 50 and the result 850; "8" gives 800.
    for (int d = std::max(fraction_digits, 0); d < decimals; ++d) fraction *= 10;
    return whole * (unit == 0 ? 10 : 100) + fraction;
}

namespace {

// Turns a result of ParseSizeValue into the stored unit. Millimetre input is in 0.1 mm already.
// Failure must be sorted out before, as -1 would be converted like a size.
LONG ToTenthMm(LONG shown, int unit) {
    return unit == 0 ? shown : settings::HundredthInchToTenthMm(shown);
}

// ---- loading and the list ----------------------------------------------------------------------

bool LoadSlots(HWND window, CustomPaperState* state) {
    SheetState* sheet = GetSheetState(window);
    PageRecord* page = GetPageRecord(window);
    // The one way to fail. A form, row or name that can't be read later on leaves that slot at its
    // defaults and the loading goes on.
    if (sheet == nullptr || page == nullptr || sheet->context == nullptr) return false;
    settings::ModelContext* context = sheet->context;
    const uint16_t records = settings::GetModelRecordCount(context->main, 10);
    // Model records are numbered from 1.
    for (uint16_t n = 1; n <= records; ++n) {
        settings::ModelRecord* record = nullptr;
        if (settings::GetModelRecordAt(true, context->main, context->linked, 10, n, &record) != settings::kModelOk ||
            record == nullptr)
            continue;
        const auto* paper = static_cast<const settings::ModelPaper*>(record);
        // Only a record whose two corner sizes differ in both directions describes a range, and
        // its corners a and b become the minimum and maximum. If several records qualify, the last
        // one decides.
        if (paper->size.a.x != paper->size.b.x && paper->size.a.y != paper->size.b.y && paper->id != 256) {
            state->min_width = paper->size.a.x;
            state->min_length = paper->size.a.y;
            state->max_width = paper->size.b.x;
            state->max_length = paper->size.b.y;
        }
        (void)settings::ReleaseModelRecord(&record, 10);
    }
    // Stays 0, millimetres, if the call leaves it untouched. Any other value than 0 is taken as
    // inches.
    int16_t unit = 0;
    (void)GetMeasureSystem(sheet, &unit);
    state->unit = unit != 0 ? 1 : 0;
    state->can_write = CanWriteMachineRegistry() != FALSE;
    for (int i = 0; i < kSlots; ++i) {
        PaperSlot& slot = state->slots[i];
        WCHAR form[64] = {};
        if (settings::FormatUserPaperName(i, form)) slot.form_name = form;
        UserPaperRow row{};
        // The rows here count from 1, while FormatUserPaperName takes the index from 0.
        if (GetUserPaperRow(i + 1, &row)) slot.paper_id = row.paper_id;
        // The first GetFormW call has no buffer and is expected to fail. It only reports the size
        // needed, which covers the structure and the strings behind it. With no such form, needed
        // stays too small and the default size remains.
        DWORD needed = 0;
        (void)GetFormW(sheet->printer, form, 1, nullptr, 0, &needed);
        if (needed >= sizeof(FORM_INFO_1W)) {
            std::unique_ptr<BYTE[]> buffer(new BYTE[needed]);
            if (GetFormW(sheet->printer, form, 1, buffer.get(), needed, &needed)) {
                const auto* info = reinterpret_cast<const FORM_INFO_1W*>(buffer.get());
                // The spooler gives form sizes in thousandths of a millimetre: 210000 becomes
                // 2100. Clamping comes before the cast, as a larger form would otherwise wrap to a
                // small size.
                slot.width = static_cast<uint16_t>(std::clamp<LONG>(info->Size.cx / 100, 0, 0xFFFF));
                slot.length = static_cast<uint16_t>(std::clamp<LONG>(info->Size.cy / 100, 0, 0xFFFF));
            }
        }
        uint64_t text = 0;
        WORD type = 0;
        LONG size = 0;
        // The item yields the address of a text, carried in a 64-bit integer. The assignment to
        // slot.name makes the slot's own copy.
        if (settings::GetItemValue(static_cast<settings::DDMID>(5929 + i), page->current.devmode,
                                   page->current.printer_data, &type, &size, &text) == settings::kItemDone &&
            text != 0)
            slot.name = reinterpret_cast<const WCHAR*>(static_cast<uintptr_t>(text));
    }
    return true;
}

// The size column of one list row. It is empty when the format text is missing, and the row is
// still listed with its form name and name.
std::u16string SizeText(HWND window, const PaperSlot& slot, int unit) {
    const int format_id = unit == 0 ? 9254 : 9255;
    WCHAR format[64] = {};
    if (LoadStringW(settings::GetResourceModule(), static_cast<UINT>(format_id), format, 64) <= 0) return u"";
    auto part = [&](uint16_t value) {
        char buffer[32];
        if (unit == 0) {
            // Whole millimetres only, so 2105 is listed as 210 while the edit shows 210.5. The
            // fixed width pads short numbers.
            std::snprintf(buffer, sizeof buffer, "%3d", value / 10);
            return std::u16string(buffer, buffer + std::strlen(buffer));
        }
        const LONG h = settings::TenthMmToHundredthInch(value);
        std::snprintf(buffer, sizeof buffer, "%2ld", static_cast<long>(h / 100));
        std::u16string text(buffer, buffer + std::strlen(buffer));
        std::snprintf(buffer, sizeof buffer, "%02ld", static_cast<long>(h % 100));
        return text + DecimalSeparator() + std::u16string(buffer, buffer + 2);
    };
    WCHAR* out = nullptr;
    const std::u16string w = part(slot.width), l = part(slot.length);
    if (!FormatResourceString(window, &out, 128, static_cast<UINT>(format_id), w.c_str(), l.c_str())) return u"";
    // Copied before the buffer is released. FormatResourceString allocates the text, and the
    // caller has to free it with GlobalFree.
    std::u16string text = out;
    GlobalFree(out);
    return text;
}

// The list follows the sheet's display options, not the dialog's radio buttons. This is why
// PaperUnitRadioHandler doesn't refill the list.
int SheetInchDisplay(HWND window) {
    int32_t options[2] = {0, 0};
    (void)GetSizeDisplayOptions(GetSheetState(window), options);
    return options[0] != 0 ? 1 : 0;
}

// Rebuilds every row from the working copy, so any change to a slot is shown by calling this.
// Selecting by message sends no LBN_SELCHANGE, so SlotListHandler isn't entered again from here.
void FillList(HWND window, CustomPaperState* state) {
    HWND list = GetDlgItem(window, 1286);
    // Read before the reset, which scrolls the list back to the start. Without it the list would
    // jump at each edit.
    const LRESULT top = SendMessageW(list, LB_GETTOPINDEX, 0, 0);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    INT stops[2] = {70, 120};
    SendMessageW(list, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops));
    const int unit = SheetInchDisplay(window);
    for (const PaperSlot& slot : state->slots) {
        const std::u16string line = slot.form_name + u"\t" + SizeText(window, slot, unit) + u"\t" + slot.name;
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
    // The top index is raised to 0 in case the list returned an error, which is negative. The
    // selection follows last and may scroll its row into view.
    SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(std::max<LRESULT>(top, 0)), 0);
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(state->selected), 0);
}

// Puts the selected slot into the edits and overwrites what is typed there. Pending input must
// have been committed before, and state->selected must already name the new row.
void ShowSlot(HWND window, CustomPaperState* state) {
    const PaperSlot& slot = state->slots[state->selected];
    SetDlgItemTextW(window, 1010, FormatSizeValue(slot.width, state->unit).c_str());
    SetDlgItemTextW(window, 1011, FormatSizeValue(slot.length, state->unit).c_str());
    SetDlgItemTextW(window, 1204, slot.name.c_str());
    const SheetState* sheet = GetSheetState(window);
    // A slot without a name can't be given one here. Once an emptied name is shown again its edit
    // is disabled, until the defaults handler puts the form names back.
    const BOOL enable = !slot.name.empty() && sheet != nullptr && sheet->editable != 0 ? TRUE : FALSE;
    EnableWindow(GetDlgItem(window, 1204), enable);
    EnableWindow(GetDlgItem(window, 1274), enable);
}

void SetLabels(HWND window, CustomPaperState* state) {
    CheckRadioButton(window, 1565, 1566, state->unit == 0 ? 1565 : 1566);
    HINSTANCE module = settings::GetResourceModule();
    const struct {
        int32_t label;
        int32_t name;
        int32_t mnemonic;
        LONG minimum, maximum;
    } rows[] = {{1275, 372, 9214, state->min_width, state->max_width},
                {1276, 373, 9213, state->min_length, state->max_length}};
    for (const auto& row : rows) {
        LONG low = row.minimum, high = row.maximum;
        // The limits are kept in 0.1 mm and converted only for the label, which then shows two
        // decimals instead of one.
        if (state->unit != 0) {
            low = settings::TenthMmToHundredthInch(low);
            high = settings::TenthMmToHundredthInch(high);
        }
        WCHAR range[64] = {};
        std::u16string extra;
        // Without a range text the label is still set, just without the range.
        if (FormatRangeText(module, low, high, state->unit == 0 ? 1 : 2, state->unit, range, 64))
            extra = std::u16string(u" ") + range;
        WCHAR label[kLabelChars] = {};
        if (LoadMnemonicLabel(module, label, kLabelChars, row.name, row.mnemonic, kLabelSuffixString,
                              extra.c_str()))
            SetDlgItemTextW(window, row.label, label);
    }
    const int32_t units[] = {1278, 1279, 0};
    if (!SetUnitLabels(window, state->unit, units)) {
        // The dialog's own unit texts stand in for the shared ones a resource module may lack.
        WCHAR text[33] = {};
        if (LoadStringW(module, state->unit == 0 ? 61430 : 61429, text, 33) > 0)
            for (int32_t id : {1278, 1279}) SetDlgItemTextW(window, id, text);
    }
}

// ---- editing -----------------------------------------------------------------------------------

// Length never shorter than width: a slot that has it so is swapped with a word. TRUE
// when it was swapped.
bool SwapIfShorter(HWND window, CustomPaperState* state, int row) {
    PaperSlot& slot = state->slots[row];
    // A square size counts as correct, so a swap can't be followed by another one for the same
    // slot.
    if (slot.length >= slot.width) return false;
    state->message_shown = true;
    (void)Warn(window, 9393);
    // Cleared here rather than left to an edit handler, because the focus may be on the list or a
    // button, where no edit would lose it.
    state->message_shown = false;
    std::swap(slot.width, slot.length);
    FillList(window, state);
    // FillList has refreshed the rows, but the edits belong to the selected slot only.
    if (row == state->selected) ShowSlot(window, state);
    return true;
}

// Only kMarginsTooLarge counts against a size. Any other result of the check lets it through.
bool MarginsFit(MessageRecord* record, uint16_t paper_id, int edge, LONG value) {
    return CheckMarginsFitPaper(record, nullptr, paper_id, edge, value, 1) != kMarginsTooLarge;
}

// Checks and stores the typed width (edge 0) or length (1); FALSE when refused.
bool CommitSize(MessageRecord* record, CustomPaperState* state, int edge) {
    HWND window = GetMessageWindow(record);
    const int32_t edit = edge == 0 ? 1010 : 1011;
    PaperSlot& slot = state->slots[state->selected];
    // A reference into the working copy, so the assignments below change the slot itself.
    uint16_t& stored = edge == 0 ? slot.width : slot.length;
    const LONG minimum = edge == 0 ? state->min_width : state->min_length;
    const LONG maximum = edge == 0 ? state->max_width : state->max_length;
    WCHAR text[24] = {};
    // At most 20 characters and the terminator, matching the limit set on the edits in
    // CustomPaperInitDialog.
    GetDlgItemTextW(window, edit, text, 21);
    // The shown text is rounded in inches: a field left as it was shown keeps the stored size.
    if (FormatSizeValue(stored, state->unit) == text) return true;
    const LONG shown = ParseSizeValue(text, state->unit);
    LONG value = shown < 0 ? -1 : ToTenthMm(shown, state->unit);
    // Converting inches rounds, so a limit typed exactly as the label shows it could land just
    // outside. In inches any readable size is therefore pulled to the nearest limit, and the range
    // codes below arise for millimetres only.
    if (value >= 0 && state->unit != 0) value = std::clamp(value, minimum, maximum);
    int code = 0;
    // Tells whether the size held so far is itself within the limits, which decides what a refused
    // entry falls back to.
    const bool inside = stored >= minimum && stored <= maximum;
    // With a good stored size, an unreadable or outlying entry gives -1 and the old size returns.
    // If the stored size is outside as well, going back to it would not help, so -5 and -6 name
    // the limit to use. With a minimum of 900 and 500 stored, typing 60.0 gives 600, hence -5, and
    // 900 is stored.
    if (value < 0 || (inside && (value < minimum || value > maximum)))
        code = -1;
    else if (!inside && value < minimum)
        code = -5;
    else if (!inside && value > maximum)
        code = -6;
    else if (!MarginsFit(record, slot.paper_id, edge, value))
        code = -4;
    if (code == 0) {
        stored = static_cast<uint16_t>(value);
        // Writes the size back in the standard form, so that "210" becomes "210.0" and the next
        // leave sees an unchanged text.
        SetDlgItemTextW(window, edit, FormatSizeValue(stored, state->unit).c_str());
        FillList(window, state);
        return true;
    }
    state->message_shown = true;
    WCHAR label[64] = {};
    (void)LoadStringW(settings::GetResourceModule(), edge == 0 ? 372 : 373, label, 64);
    WCHAR* message = nullptr;
    if (code == -5 || code == -6) {
        const LONG limit = code == -5 ? minimum : maximum;
        if (FormatResourceString(window, &message, 256, 9392, label, text, FormatSizeValue(limit, state->unit).c_str()))
            (void)Warn(window, kNoId, message);
        // Replaces the outlying size even if the message could not be built.
        stored = static_cast<uint16_t>(limit);
    } else if (code == -4) {
        (void)Warn(window, 728);
    } else if (FormatResourceString(window, &message, 256, 700, label, FormatSizeValue(minimum, state->unit).c_str(),
                                    FormatSizeValue(maximum, state->unit).c_str())) {
        (void)Warn(window, kNoId, message);
    }
    // Still null for the margins warning, which uses a plain text id, and when formatting failed.
    if (message != nullptr) GlobalFree(message);
    // Shows what is now stored, either the former size or the limit, so the refused text doesn't
    // stay in the edit.
    SetDlgItemTextW(window, edit, FormatSizeValue(stored, state->unit).c_str());
    FillList(window, state);
    SetFocus(GetDlgItem(window, edit));
    return false;
}

// The text ids that ValidateText checks a name against, in two lists that each end in 0.
constexpr UINT kNameSingle[] = {9235, 9220, 9221, 0};
constexpr UINT kNameDouble[] = {9222, 0};

// The typed name within 14 ANSI bytes and the rules; FALSE (text put back) when refused.
bool CommitName(HWND window, CustomPaperState* state) {
    PaperSlot& slot = state->slots[state->selected];
    HWND edit = GetDlgItem(window, 1204);
    // A disabled edit can't have been changed, so there is nothing to check or store.
    if (!IsWindowEnabled(edit)) return true;
    WCHAR text[64] = {};
    GetWindowTextW(edit, text, 64);
    const WORD bytes = GetAnsiByteLength(text);
    // An empty name is accepted without the rules. Otherwise both the byte count and ValidateText
    // must agree: eight two-byte characters take 16 bytes and are refused.
    const bool ok = text[0] == 0 || (bytes >= 1 && bytes <= kNameBytes && ValidateText(text, kNameSingle, kNameDouble,
                                                                                        nullptr, nullptr, 0x0202, 0));
    if (ok) {
        slot.name = text;
        FillList(window, state);
        return true;
    }
    state->message_shown = true;
    WCHAR label[64] = {};
    (void)LoadStringW(settings::GetResourceModule(), 374, label, 64);
    WCHAR* message = nullptr;
    if (FormatResourceString(window, &message, 256, 425, label, 0, 14, 14, 7)) {
        (void)Warn(window, kNoId, message);
        GlobalFree(message);
    }
    // The slot was not touched, so its name is the last accepted one.
    SetWindowTextW(edit, slot.name.c_str());
    SetFocus(edit);
    return false;
}

// Moves the selection. The row being left is checked for its orientation first, while
// state->selected still points at it, and only then does the new row become current.
int32_t SlotListHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM, const ControlDescriptor*,
                        const void*) {
    HWND window = GetMessageWindow(record);
    CustomPaperState* state = StateOf(window);
    if (message != WM_COMMAND || state == nullptr) return 0;
    if (HIWORD(wparam) != LBN_SELCHANGE) return 1;
    const auto row = static_cast<int>(SendDlgItemMessageW(window, 1286, LB_GETCURSEL, 0, 0));
    // LB_GETCURSEL gives a negative value when no row is selected.
    if (row < 0 || row >= kSlots) return 0;
    (void)SwapIfShorter(window, state, state->selected);
    state->selected = row;
    // A swap refills the list and selects the old row again, so the clicked one has to be selected
    // once more.
    SendDlgItemMessageW(window, 1286, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    ShowSlot(window, state);
    return 0;
}

// Checks a size when its edit loses the focus or on kUmValidate, and returns 1 when CommitSize
// refuses it. One handler serves both edits and tells them apart by control id.
int32_t SizeEditHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM, const ControlDescriptor* descriptor,
                        const void*) {
    HWND window = GetMessageWindow(record);
    CustomPaperState* state = StateOf(window);
    if (state == nullptr) return 0;
    const bool leave = (message == WM_COMMAND && HIWORD(wparam) == EN_KILLFOCUS) || message == kUmValidate;
    if (!leave) return message == WM_COMMAND ? 1 : 0;
    // This leave belongs to a message box already shown, so it is used up without a check.
    if (state->message_shown) {
        state->message_shown = false;
        return 0;
    }
    return CommitSize(record, state, descriptor->control_id == 1010 ? 0 : 1) ? 0 : 1;
}

int32_t SizeUpDownHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM, const ControlDescriptor* descriptor,
                          const void*) {
    HWND window = GetMessageWindow(record);
    CustomPaperState* state = StateOf(window);
    if (message != WM_VSCROLL || state == nullptr) return 0;
    const int edge = descriptor->control_id == 1029 ? 0 : 1;
    const int32_t edit = edge == 0 ? 1010 : 1011;
    PaperSlot& slot = state->slots[state->selected];
    uint16_t& stored = edge == 0 ? slot.width : slot.length;
    // The list is refilled once when the button is released. Doing it at each step would rebuild
    // twenty rows for every repeat.
    if (LOWORD(wparam) == SB_ENDSCROLL) {
        FillList(window, state);
        return 0;
    }
    if (LOWORD(wparam) != SB_THUMBPOSITION) return 0;
    const int position = static_cast<int16_t>(HIWORD(wparam));
    WCHAR text[24] = {};
    GetDlgItemTextW(window, edit, text, 21);
    LONG shown = ParseSizeValue(text, state->unit);
    // The step starts from the typed text even if it isn't stored yet. Unreadable text falls back
    // to the stored size, converted to the unit the edit shows.
    if (shown < 0) shown = state->unit == 0 ? stored : settings::TenthMmToHundredthInch(stored);
    // The control reports positions, not directions. A position at or above the last one counts as
    // down, except 0, which counts as up. From 5 to 6, a shown 210.0 becomes 209.9; from 5 to 4 it
    // becomes 210.1.
    const bool down = position != 0 && position >= state->updown[edge];
    state->updown[edge] = position;
    const LONG next = shown + (down ? -1 : 1);
    const LONG minimum = edge == 0 ? state->min_width : state->min_length;
    const LONG maximum = edge == 0 ? state->max_width : state->max_length;
    // One step is 0.1 mm or 0.01 inch. The limits apply after conversion, so stepping stops at
    // them without a message.
    const LONG value = std::clamp(ToTenthMm(next, state->unit), minimum, maximum);
    // The size and the text stay as they were, though the position above is already remembered.
    if (!MarginsFit(record, slot.paper_id, edge, value)) {
        (void)Warn(window, 728);
        return 0;
    }
    stored = static_cast<uint16_t>(value);
    SetDlgItemTextW(window, edit, FormatSizeValue(stored, state->unit).c_str());
    return 0;
}

int32_t PaperUnitRadioHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM,
                              const ControlDescriptor* descriptor, const void*) {
    HWND window = GetMessageWindow(record);
    CustomPaperState* state = StateOf(window);
    if (message != WM_COMMAND || state == nullptr || HIWORD(wparam) != BN_CLICKED) return 0;
    // Only the presentation changes. The slots keep their 0.1 mm values, so switching back and
    // forth loses nothing.
    state->unit = descriptor->control_id == 1566 ? 1 : 0;
    SetLabels(window, state);
    ShowSlot(window, state);
    return 0;
}

int32_t SlotNameHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM, const ControlDescriptor*,
                        const void*) {
    HWND window = GetMessageWindow(record);
    CustomPaperState* state = StateOf(window);
    if (state == nullptr) return 0;
    if (message == WM_COMMAND && HIWORD(wparam) == EN_CHANGE) {
        WCHAR* kept = nullptr;
        // The edit's own limit counts characters, and 14 two-byte characters would be 28 bytes.
        // The byte limit is therefore applied on every change, with the slot's stored name passed
        // along. A text handed back in kept has to be freed here.
        if (LimitControlTextBytes(window, 1204, static_cast<int>(kNameBytes), state->slots[state->selected].name.c_str(),
                                  &kept, kLimitEdit) == 0 &&
            kept != nullptr)
            GlobalFree(kept);
        return 0;
    }
    const bool leave = (message == WM_COMMAND && HIWORD(wparam) == EN_KILLFOCUS) || message == kUmValidate;
    if (!leave) return 0;
    if (state->message_shown) {
        state->message_shown = false;
        return 0;
    }
    return CommitName(window, state) ? 0 : 1;
}

// Resets the working copy only. Nothing reaches the printer before OK, and Cancel still drops it.
int32_t CustomPaperDefaultsHandler(MessageRecord* record, UINT message, WPARAM, LPARAM, const ControlDescriptor*,
                                   const void*) {
    HWND window = GetMessageWindow(record);
    CustomPaperState* state = StateOf(window);
    if (message != WM_COMMAND || state == nullptr) return 0;
    state->updown[0] = state->updown[1] = 0;
    state->message_shown = false;
    int16_t unit = 0;
    (void)GetMeasureSystem(GetSheetState(window), &unit);
    state->unit = unit != 0 ? 1 : 0;
    for (PaperSlot& slot : state->slots) {
        // Without write permission the forms aren't saved, so the sizes shown must stay those of
        // the existing forms. Names are reset in either case.
        if (state->can_write) {
            slot.width = kDefaultWidth;
            slot.length = kDefaultLength;
        }
        slot.name = slot.form_name;
    }
    // Set before the refreshes below, which all read it.
    state->selected = 0;
    FillList(window, state);
    ShowSlot(window, state);
    SetLabels(window, state);
    return 0;
}

}  // namespace

// Writes the twenty forms (with write permission) and the sizes and names into the
// dialog's settings and the stored record; FALSE when anything was not saved.
BOOL SaveCustomPaperSlots(HWND window, MessageRecord* record) {
    CustomPaperState* state = StateOf(window);
    SheetState* sheet = GetSheetState(window);
    if (state == nullptr || sheet == nullptr || sheet->printer_name == nullptr) return FALSE;
    // Held from loading the stored record to saving it, so that changes made under the same lock
    // in between can't be overwritten. It lasts until the function returns.
    PrinterDataLock lock(sheet->printer_name);
    if (!lock.held()) return FALSE;
    // Saving uses a handle of its own with full access. A user without that access fails here,
    // even if only names would have been written.
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    if (!OpenPrinterW(sheet->printer_name, &printer, &defaults) || printer == nullptr) return FALSE;
    bool ok = true;
    if (state->can_write) {
        for (const PaperSlot& slot : state->slots) {
            // A copy, because the spooler structure wants a writable pointer and the name has to
            // be cut.
            std::u16string name = slot.form_name.substr(0, kFormNameChars);
            FORM_INFO_1W form{};
            form.Flags = 2;  // a printer form
            form.pName = name.data();
            // Back to thousandths of a millimetre, the reverse of LoadSlots: 2970 becomes 297000.
            // The printable area below is the full form, without margins.
            form.Size = {static_cast<LONG>(slot.width) * 100, static_cast<LONG>(slot.length) * 100};
            form.ImageableArea = {0, 0, form.Size.cx, form.Size.cy};
            // An existing form is changed in place, and adding is tried only when that fails, as
            // for a form not there yet. If both fail, the other forms are still written, but no
            // settings are.
            if (!SetFormW(printer, name.data(), 1, reinterpret_cast<BYTE*>(&form)) &&
                !AddFormW(printer, 1, reinterpret_cast<BYTE*>(&form)))
                ok = false;
        }
    }
    // The record is read fresh, so that settings this dialog doesn't edit are saved back as they
    // are.
    auto stored = std::make_unique<settings::PrinterData>();
    if (!settings::LoadPrinterData(printer, stored.get(), sheet->context)) {
        ClosePrinter(printer);
        return FALSE;
    }
    for (int i = 0; i < kSlots && ok; ++i) {
        const PaperSlot& slot = state->slots[i];
        // The index doubles as an offset into three id ranges. Slot 0 uses 5889, 5909 and 5929,
        // slot 19 uses 5908, 5928 and 5948.
        const auto id = static_cast<settings::DDMID>(i);
        // The dialog's own settings and the stored record get the same values, so the open sheet
        // agrees with what is saved.
        for (settings::PrinterData* target : {record->printer_data, stored.get()}) {
            if (state->can_write &&
                (settings::SetItemValueDirect(record->devmode, target, 5889 + id, settings::kTypeUInt16, 2,
                                              static_cast<uint64_t>(slot.width)) != settings::kItemDone ||
                 settings::SetItemValueDirect(record->devmode, target, 5909 + id, settings::kTypeUInt16, 2,
                                              static_cast<uint64_t>(slot.length)) != settings::kItemDone))
                ok = false;
            // Zero-filled and one longer than the 14 characters copied, so the text is always
            // terminated. The 30 bytes passed below are these 15 characters.
            WCHAR name[15] = {};
            slot.name.substr(0, 14).copy(name, 14);
            if (settings::SetItemValueDirect(record->devmode, target, 5929 + id, settings::kTypeString, 30,
                                             static_cast<const void*>(name)) != settings::kItemDone)
                ok = false;
        }
    }
    // Reached with ok still set only if every form and item was accepted; otherwise the stored
    // record is left unsaved.
    if (ok) ok = settings::SavePrinterData(printer, stored.get(), sheet->context, sheet->editable) != FALSE;
    ClosePrinter(printer);
    return ok ? TRUE : FALSE;
}

namespace {

int32_t CustomPaperOkHandler(MessageRecord* record, UINT message, WPARAM, LPARAM, const ControlDescriptor* descriptor,
                             const void*) {
    HWND window = GetMessageWindow(record);
    CustomPaperState* state = StateOf(window);
    if (message != WM_COMMAND || state == nullptr) return 0;
    // Pressing Enter triggers OK without moving the focus, so the edit has had no leave and its
    // text is not stored yet. It is committed here, and a refusal keeps the dialog open.
    const int focus = GetDlgCtrlID(GetFocus());
    if ((focus == 1010 || focus == 1011) && !CommitSize(record, state, focus == 1010 ? 0 : 1)) return 0;
    if (focus == 1204 && !CommitName(window, state)) return 0;
    // After a swap the dialog stays open so that the exchanged sizes can be seen. The next OK
    // passes this test.
    if (SwapIfShorter(window, state, state->selected)) return 0;
    // A save that failed (another process holding the printer's data, say) keeps the
    // dialog open with what was typed, for another OK or a Cancel.
    if (!SaveCustomPaperSlots(window, record)) {
        (void)settings::TracePrint(u"custom paper sizes: not every size or name was saved\n");
        (void)Warn(window, kNotSaved);
        return 0;
    }
    // The state must not be used from here on. EndDialog returns this button's id to whoever
    // opened the dialog.
    FreeState(window);
    EndDialog(window, descriptor->control_id);
    return 0;
}

// Dropping the working copy is all that cancelling takes, as nothing is written before OK.
int32_t CustomPaperCancelHandler(MessageRecord* record, UINT message, WPARAM, LPARAM,
                                 const ControlDescriptor* descriptor, const void*) {
    if (message != WM_COMMAND) return 0;
    HWND window = GetMessageWindow(record);
    FreeState(window);
    EndDialog(window, descriptor->control_id);
    return 0;
}

int32_t CustomPaperInitDialog(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                              HandlerArgs* args) {
    SetWindowLongPtrW(window, DWLP_USER, lparam);
    SheetState* sheet = GetSheetState(window);
    if (sheet == nullptr) return 0;
    // Drops a state still attached to the sheet before its pointer is overwritten below.
    FreeState(window);
    auto* state = new (std::nothrow) CustomPaperState;
    if (state == nullptr) return 0;
    // Attached before any control is filled, because setting the texts can send change messages
    // whose handlers look the state up.
    sheet->user_paper_slots = state;
    if (!LoadSlots(window, state)) {
        FreeState(window);
        return 0;
    }
    SendDlgItemMessageW(window, 1010, EM_LIMITTEXT, 20, 0);
    SendDlgItemMessageW(window, 1011, EM_LIMITTEXT, 20, 0);
    // Fourteen characters here, while the limit of 14 bytes is enforced by SlotNameHandler.
    SendDlgItemMessageW(window, 1204, EM_LIMITTEXT, 14, 0);
    FillList(window, state);
    ShowSlot(window, state);
    SetLabels(window, state);
    const int32_t result = DefaultDialogInit(window, message, wparam, lparam, window_number, args);
    // Comes after the default initialisation, so that enabling done there can't undo it. Without
    // write permission the size controls are locked, but names remain open to editing.
    if (!state->can_write)
        for (int32_t id : {1010, 1029, 1275, 1278, 1011, 1030, 1276, 1279}) EnableWindow(GetDlgItem(window, id), FALSE);
    return result;
}

int32_t CustomPaperCommand(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                           HandlerArgs* args) {
    // Escape and the close box arrive as IDCANCEL, which is not the id of the dialog's Cancel
    // button, so its handler doesn't run. The state is freed here before the default handling goes
    // on.
    if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) FreeState(window);
    return DefaultControlMessage(window, message, wparam, lparam, window_number, args);
}

// Given to the list, the unit buttons and Cancel, which change no setting.
constexpr uint16_t kFlag1 = kFlagEnabledWhenReadOnly;
constexpr int32_t kExtraIds[] = {1320, kNoId};
// Binds control ids to handlers. Handlers shared by two controls compare against ids such as 1010,
// 1029 and 1566, so an id changed here must be changed there too.
constexpr ControlDescriptor kControls[] = {
    {1286, 0, nullptr, 2, SlotListHandler, nullptr, kNoId, kNoId, &kFlag1},
    {1010, 0, nullptr, 4, SizeEditHandler, nullptr, kNoId, kNoId, nullptr},
    {1029, 0, nullptr, 9, SizeUpDownHandler, nullptr, kNoId, kNoId, nullptr},
    {1011, 0, nullptr, 4, SizeEditHandler, nullptr, kNoId, kNoId, nullptr},
    {1030, 0, nullptr, 9, SizeUpDownHandler, nullptr, kNoId, kNoId, nullptr},
    {1565, 0, nullptr, 5, PaperUnitRadioHandler, nullptr, kNoId, kNoId, &kFlag1},
    {1566, 0, nullptr, 5, PaperUnitRadioHandler, nullptr, kNoId, kNoId, &kFlag1},
    {1274, 0, nullptr, 10, SlotNameHandler, nullptr, kNoId, kNoId, nullptr},
    {1204, 0, nullptr, 4, SlotNameHandler, nullptr, kNoId, kNoId, nullptr},
    {1304, 0, nullptr, 6, CustomPaperDefaultsHandler, nullptr, kNoId, kNoId, nullptr},
    {1306, 0, nullptr, 6, CustomPaperOkHandler, nullptr, kNoId, kNoId, nullptr},
    {1305, 0, nullptr, 6, CustomPaperCancelHandler, nullptr, kNoId, kNoId, &kFlag1},
};

}  // namespace

const ControlTable kCustomPaperTable{kControls, static_cast<uint16_t>(std::size(kControls)), 4270, nullptr, kExtraIds,
                                     0};

INT_PTR CALLBACK CustomPaperProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (ForgetPageRecordAtEnd(window, message)) {
        return 0;
    }
    SlotHandler handler = nullptr;
    int32_t slot = -1;
    // A message without a slot returns 0, which leaves it to the system's dialog handling. For the
    // others, the two overrides below put this dialog's own functions in place for initialisation
    // and commands.
    if (!LookupMessageSlot(message, wparam, lparam, kFrameModalDialog, &handler, &slot)) return 0;
    (void)OverrideMessageHandler(CustomPaperInitDialog, 1, &handler, slot);
    (void)OverrideMessageHandler(CustomPaperCommand, kSlotCommand, &handler, slot);
    return DialogResult(
        InvokeMessageHandler(window, message, wparam, lparam, kCustomPaperWindow, kFrameModalDialog, handler, slot));
}

}  // namespace kelv::ui
