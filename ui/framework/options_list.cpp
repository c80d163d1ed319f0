// The options-and-trays list draws each tray with its state icon, loaded paper, paper
// type and a fourth property, and each installable option with the settings that
// describe it; cells are cut with an ellipsis to fit their column. Four combo boxes get
// an icon per choice from constant tables.
#include "framework/options_list.h"

#include <string>

#include "framework/binding.h"
#include "framework/page_services.h"
#include "framework/summary_text.h"
#include "framework/ui_utilities.h"
#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"
#include "settings/items/tray_item_map.h"
#include "settings/items/typed_values.h"
#include "settings/model/model_context.h"
#include "settings/model/option_lists.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"

namespace kelv::ui {
namespace {

// Ids that IsTallListControl looks for one by one, so their order does not matter.
constexpr int32_t kTallListIds[] = {1012, 1351, 1107, 1615, 1018, 1019, 1020, 1476, 1079, 1225};

// Longest ellipsis text taken from the resources; the buffer holds one unit more for the
// terminator.
constexpr size_t kEllipsisChars = 7;
// Texts are cut to this length before the first measurement, which also bounds the shortening loop
// in FitTextToWidth to 255 rounds.
constexpr size_t kFittedChars = 255;
// Deliberately taller than a row, so that the rectangle's height does not cut the text and only
// the width decides.
constexpr int kMeasureHeight = 9999;
// Value of a tray's first setting for which DrawTrayColumns draws neither the icon nor the second
// setting's text.
constexpr uint64_t kTrayWithoutPaper = 273;
// Value of a tray's first setting whose text is taken from inside its parentheses (mode 1 of
// BuildTrayPaperText).
constexpr uint64_t kTrayPaperInParentheses = 275;
// Value of the fourth-column setting that leaves that column empty.
constexpr uint64_t kNoFourthProperty = 17;
// Capability number that makes OptionsListRowText end the third column early and open a fourth.
constexpr int32_t kFourthColumnCapability = 54;

// Icon resource ids for one option value: portrait is used at orientation 1, landscape at
// orientation 2. The callbacks return 0 when they have no icon to give.
struct IconRow {
    int32_t value;
    int32_t portrait;
    int32_t landscape;
};
// Value 2, for example, gives icon 2358 at orientation 1 and 2359 at orientation 2; value 1 looks
// the same both ways.
constexpr IconRow kPagesPerSheetIcons[] = {{1, 2357, 2357}, {2, 2358, 2359},   {4, 2360, 2361},
                                          {8, 2362, 2363}, {16, 2364, 2365}, {32, 2366, 2367}};
// The row for value 0 holds zeros, so it gives the same answer as a value without a row.
constexpr IconRow kSetting264Icons[] = {{0, 0, 0},       {1, 2369, 2371}, {2, 2368, 2370}, {3, 2375, 2375},
                                       {4, 2374, 2374}, {5, 2373, 2373}, {6, 2372, 2372}};
// Both icon columns are equal here and in the next table because their callbacks read portrait
// without asking for the orientation.
constexpr IconRow kColorModeIcons[] = {{0, 2376, 2376}, {1, 2377, 2377}, {2, 2378, 2378}};
// Values 1 and 2 have no row, so Setting291Icon returns 0 for them.
constexpr IconRow kSetting291Icons[] = {{0, 2400, 2400}, {3, 2401, 2401}, {4, 2402, 2402},
                                       {5, 2403, 2403}, {6, 2404, 2404}};

// Returns a pointer into the constant table, or null when no row matches; the callers turn null
// into icon 0.
template <size_t N>
const IconRow* FindIconRow(const IconRow (&rows)[N], const settings::OptionListEntry* entry) {
    // The entry keeps its value in an unsigned pointer-sized field. Narrowing it to 32 signed bits
    // first lets a stored 0xFFFFFFFF compare as -1 instead of 4294967295.
    for (const IconRow& row : rows)
        if (static_cast<int64_t>(static_cast<int32_t>(entry->value)) == row.value) return &row;
    return nullptr;
}

// The icon callbacks run this check first, because FindIconRow dereferences the entry without a
// test of its own.
bool AllGiven(const settings::OptionListEntry* entry, settings::DriverDevmode* devmode,
              settings::PrinterData* printer_data) {
    return entry != nullptr && devmode != nullptr && printer_data != nullptr;
}

// Shared by the two callbacks whose icons depend on the page orientation. A missing argument, an
// unreadable orientation, a value without a row or an orientation other than 1 and 2 gives 0.
template <size_t N>
int32_t OrientedIcon(const IconRow (&rows)[N], const settings::OptionListEntry* entry, settings::DriverDevmode* devmode,
                     settings::PrinterData* printer_data) {
    if (!AllGiven(entry, devmode, printer_data)) return 0;
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    if (settings::GetItemValue(settings::kItemOrientation, devmode, printer_data, &type, &size, &slot) !=
        settings::kItemDone)
        return 0;
    const IconRow* row = FindIconRow(rows, entry);
    if (row == nullptr) return 0;
    const int64_t orientation = settings::GetTypedValueAsInt(type, &slot);
    return orientation == 1 ? row->portrait : (orientation == 2 ? row->landscape : 0);
}

// A setting's value as a number; false when it cannot be read.
bool ReadNumber(const MessageRecord* record, uint16_t setting, int64_t* value) {
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    // The null test must come first, since the call reads fields of the record. On failure the
    // caller's value stays untouched, so callers test the result or preset the variable.
    if (record == nullptr || settings::GetItemValue(setting, record->devmode, record->printer_data, &type, &size,
                                                    &slot) != settings::kItemDone)
        return false;
    *value = settings::GetTypedValueAsInt(type, &slot);
    return true;
}

// Failure and a null text both become an empty string, so callers can pass c_str() on without a
// check.
std::u16string ChoiceText(const MessageRecord* record, uint16_t setting) {
    const WCHAR* text = nullptr;
    return GetCurrentOptionText(record, setting, &text) && text != nullptr ? std::u16string(text) : std::u16string();
}

// The custom name of the setting's value, else its choice text without its detail.
void DrawPropertyCell(MessageRecord* record, HDC dc, HINSTANCE module, int table, uint16_t setting, int left, int y,
                      int right) {
    BOOL has_name = FALSE;
    std::u16string name;
    // Both results count: the call also succeeds with has_name FALSE when the value has no name
    // setting or the stored name is empty, and then the choice text below is drawn.
    if (ReadCustomValueName(record, table, setting, &has_name, &name) && has_name) {
        (void)DrawTruncatedText(dc, module, left, y, right, name.c_str());
        return;
    }
    const std::u16string choice = ChoiceText(record, setting);
    WCHAR* cell = nullptr;
    if (CopyCellText(module, choice.c_str(), TRUE, &cell)) {
        (void)DrawTruncatedText(dc, module, left, y, right, cell);
        // CopyCellText hands over a heap copy, which this function has to release once it is
        // drawn.
        GlobalFree(cell);
    }
}

// The caller owns the result and releases it with GlobalFree; null means the copy failed.
WCHAR* HeapCopy(const std::u16string& text) {
    return settings::DuplicateHeapString(text);
}

}  // namespace

BOOL IsTallListControl(int32_t control_id) {
    for (int32_t id : kTallListIds)
        if (id == control_id) return TRUE;
    return FALSE;
}

int32_t PagesPerSheetIcon(int32_t, const settings::OptionListEntry* entry, settings::DriverDevmode* devmode,
                          settings::PrinterData* printer_data) {
    return OrientedIcon(kPagesPerSheetIcons, entry, devmode, printer_data);
}

int32_t Setting264Icon(int32_t, const settings::OptionListEntry* entry, settings::DriverDevmode* devmode,
                       settings::PrinterData* printer_data) {
    return OrientedIcon(kSetting264Icons, entry, devmode, printer_data);
}

int32_t ColorModeIcon(int32_t, const settings::OptionListEntry* entry, settings::DriverDevmode* devmode,
                      settings::PrinterData* printer_data) {
    if (!AllGiven(entry, devmode, printer_data)) return 0;
    const IconRow* row = FindIconRow(kColorModeIcons, entry);
    return row != nullptr ? row->portrait : 0;
}

int32_t Setting291Icon(int32_t, const settings::OptionListEntry* entry, settings::DriverDevmode* devmode,
                       settings::PrinterData* printer_data) {
    if (!AllGiven(entry, devmode, printer_data)) return 0;
    const IconRow* row = FindIconRow(kSetting291Icons, entry);
    return row != nullptr ? row->portrait : 0;
}

// Shortens the text one unit at a time until it ends at or before right. If "ABC" is too wide, the
// tries are "AB...", "A..." and finally "...".
std::u16string FitTextToWidth(HDC dc, HINSTANCE module, int left, int top, int right, const WCHAR* text) {
    WCHAR ellipsis[kEllipsisChars + 1] = {};
    // Without a module, or when the string is missing or empty, three dots stand in, so a cut text
    // is still marked as cut.
    if (module == nullptr || LoadStringW(module, kEllipsisString, ellipsis, kEllipsisChars + 1) <= 0) {
        ellipsis[0] = ellipsis[1] = ellipsis[2] = u'.';
        ellipsis[3] = 0;
    }
    std::u16string base = text != nullptr ? std::u16string(text).substr(0, kFittedChars) : std::u16string();
    std::u16string shown = base;
    for (;;) {
        // Set up afresh in every round, because DT_CALCRECT overwrites the rectangle with the
        // measured size.
        RECT measured{left, top, right, top + kMeasureHeight};
        // DT_NOPREFIX has to match the drawing call in DrawTruncatedText; otherwise a '&' would be
        // measured as an underline mark but drawn as a character.
        DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &measured, DT_CALCRECT | DT_NOPREFIX);
        // The empty test ends the loop in a column narrower than the ellipsis itself and keeps
        // pop_back off an empty string.
        if (measured.right <= right || base.empty()) break;
        base.pop_back();
        // Rebuilt from base, not from the last shown text, so the ellipsis is neither shortened
        // nor added twice.
        shown = base + ellipsis;
    }
    return shown;
}

// A null text draws as an empty one.
BOOL DrawTruncatedText(HDC dc, HINSTANCE module, int left, int top, int right, const WCHAR* text) {
    const std::u16string shown = FitTextToWidth(dc, module, left, top, right, text);
    RECT rect{left, top, right, top + kMeasureHeight};
    DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &rect, DT_NOPREFIX);
    return TRUE;
}

// With strip set, the value detail is removed from the copy in place; the caller's text is not
// changed. On success the caller frees the result with GlobalFree, and on failure it is null.
BOOL CopyCellText(HINSTANCE, const WCHAR* text, BOOL strip, WCHAR** out) {
    if (out == nullptr) return FALSE;
    *out = nullptr;
    if (text == nullptr) return FALSE;
    WCHAR* copy = HeapCopy(std::u16string(text, ListTextLength(text)));
    if (copy == nullptr) return FALSE;
    if (strip) (void)StripValueDetail(copy, 2);
    *out = copy;
    return TRUE;
}

// Joins a tray's two texts. From "Tray 1 (A4)" and "Plain", mode 1 makes "A4 Plain" and any other
// mode makes "Tray 1 Plain". The caller frees the result with GlobalFree.
BOOL BuildTrayPaperText(HINSTANCE, const WCHAR* first, const WCHAR* second, int mode, WCHAR** out) {
    if (out == nullptr) return FALSE;
    *out = nullptr;
    std::u16string text = first != nullptr ? first : u"";
    if (mode == 1) {
        // What stands between the parentheses cannot be longer than the text, so this size plus a
        // terminator is enough. If the extraction fails, the whole text is kept.
        std::u16string inner(text.size() + 1, u'\0');
        size_t length = 0;
        if (ExtractParenthesized(inner.data(), inner.size(), &length, text.c_str(), u'(', u')'))
            text.assign(inner.data(), length);
    } else {
        // Cuts at the last opening parenthesis, so an earlier pair stays in the text.
        const size_t open = text.rfind(u'(');
        if (open != std::u16string::npos) text.resize(open);
    }
    // Gives exactly one separator when the text already ends in a blank, as "Tray 1 " does after
    // the cut, and no leading blank when the text is empty.
    if (!text.empty() && text.back() != u' ') text.push_back(u' ');
    if (second != nullptr) text += second;
    *out = HeapCopy(text);
    return *out != nullptr ? TRUE : FALSE;
}

// The return value tells whether reading worked, has_name whether there is a name to show. A value
// without a name setting is a success with has_name FALSE.
BOOL ReadCustomValueName(MessageRecord* record, int table, uint16_t setting, BOOL* has_name, std::u16string* text) {
    if (has_name == nullptr || text == nullptr) return FALSE;
    *has_name = FALSE;
    text->clear();
    int64_t value = 0;
    // Also turns away a null record, which the later GetItemValue call relies on.
    if (!ReadNumber(record, setting, &value)) return FALSE;
    settings::DDMID name_setting = 0;
    // The range is tested before narrowing to 16 bits; otherwise 65537 would be looked up as 1.
    if (value < 0 || value > 0xFFFF ||
        !GetDeviceLookups().custom_name_setting(table, static_cast<uint16_t>(value), &name_setting))
        return TRUE;
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    if (settings::GetItemValue(name_setting, record->devmode, record->printer_data, &type, &size, &slot) !=
            settings::kItemDone ||
        type != settings::kTypeString)
        return FALSE;
    // For a string setting the slot holds the address of the text, which is why the type was
    // checked above.
    const auto* name = reinterpret_cast<const WCHAR*>(static_cast<uintptr_t>(slot));
    // The size is in bytes, two for each unit, so a size of 10 allows at most 5 units. Stopping at
    // the size as well as at a zero keeps an unterminated name from being read past its end.
    for (LONG i = 0; name != nullptr && i < size / 2 && name[i] != 0; ++i) text->push_back(name[i]);
    *has_name = text->empty() ? FALSE : TRUE;
    return TRUE;
}

// ids holds the tray's four settings: 0 and 1 supply the icon and the joined text between x1 and
// x2, 2 the cell from x2 to x3, and 3 the cell from x3 to x4.
BOOL DrawTrayColumns(MessageRecord* record, const settings::DDMID* ids, DRAWITEMSTRUCT* item, int y, int x1, int x2,
                     int x3, int x4) {
    if (record == nullptr || ids == nullptr || item == nullptr) return FALSE;
    HDC dc = item->hDC;
    HINSTANCE module = settings::GetResourceModule();
    int64_t s0 = 0, s1 = 0, s3 = 0;
    // Both values are needed before anything is drawn here, since they choose the icon and the
    // form of the text.
    if (!ReadNumber(record, static_cast<uint16_t>(ids[0]), &s0) || !ReadNumber(record, static_cast<uint16_t>(ids[1]), &s1))
        return FALSE;
    const bool paper = static_cast<uint64_t>(s0) != kTrayWithoutPaper;
    if (paper && module != nullptr) {
        HICON icon = LoadIconW(module, MAKEINTRESOURCEW(s1 == 1 ? kTrayLoadedIcon : kTrayEmptyIcon));
        if (icon != nullptr) {
            DrawIcon(dc, x1, item->rcItem.top, icon);
            DestroyIcon(icon);
        }
    }
    const std::u16string first = ChoiceText(record, static_cast<uint16_t>(ids[0]));
    const std::u16string second = paper ? ChoiceText(record, static_cast<uint16_t>(ids[1])) : std::u16string();
    WCHAR* cell = nullptr;
    // The text starts 14 units, scaled to the device, right of x1 to leave room for the icon. The
    // offset applies without an icon too, so the rows line up.
    if (BuildTrayPaperText(module, first.c_str(), paper ? second.c_str() : nullptr,
                           static_cast<uint64_t>(s0) == kTrayPaperInParentheses ? 1 : 0, &cell)) {
        (void)DrawTruncatedText(dc, module, x1 + ScaleForDpi(dc, 14, LOGPIXELSX), y, x2, cell);
        GlobalFree(cell);
    }
    // The 0 here and the 1 for the fourth column choose the table in which the custom name setting
    // is looked up.
    DrawPropertyCell(record, dc, module, 0, static_cast<uint16_t>(ids[2]), x2, y, x3);
    // x3 equals x4 when the sheet has no fourth column, so nothing is drawn into a cell of no
    // width.
    if (ReadNumber(record, static_cast<uint16_t>(ids[3]), &s3) && static_cast<uint64_t>(s3) != kNoFourthProperty &&
        x3 != x4)
        DrawPropertyCell(record, dc, module, 1, static_cast<uint16_t>(ids[3]), x3, y, x4);
    return TRUE;
}

// Handles entries that are not trays: value 7 shows settings 453 and 468, values 4 and 260 show
// setting 388, and other values keep just the name already drawn.
BOOL DrawOptionColumns(MessageRecord* record, const ControlDescriptor* descriptor, uint64_t value,
                       DRAWITEMSTRUCT* item, int y, int x2, int x3, int x4) {
    if (record == nullptr || descriptor == nullptr || item == nullptr) return FALSE;
    HDC dc = item->hDC;
    HINSTANCE module = settings::GetResourceModule();
    const int32_t id = descriptor->control_id;
    if (value == 7) {
        int64_t finisher = 0;
        // Control 1210 hides the third column in every case, control 1016 only while setting 453
        // reads 48. If that setting cannot be read, the column is not hidden.
        const bool hide_third = id == 1210 || (id == 1016 && ReadNumber(record, 453, &finisher) && finisher == 48);
        if (!hide_third) DrawPropertyCell(record, dc, module, 0, 453, x2, y, x3);
        int64_t fourth = 0;
        if (id != 1210 && x3 != x4 && ReadNumber(record, 468, &fourth) &&
            static_cast<uint64_t>(fourth) != kNoFourthProperty)
            DrawPropertyCell(record, dc, module, 1, 468, x3, y, x4);
    } else if (value == 4 || value == 260) {
        DrawPropertyCell(record, dc, module, 0, 388, x2, y, x3);
    }
    return TRUE;
}

// Draws the name first, then finds the option behind the line by its text and passes the remaining
// columns to DrawTrayColumns or DrawOptionColumns. A FALSE from the tray branch can therefore
// follow a name that is already on screen.
BOOL OptionsListRowText(MessageRecord* record, const ControlDescriptor* descriptor, DRAWITEMSTRUCT* item, int column,
                        int x, int y) {
    if (record == nullptr || descriptor == nullptr || item == nullptr) return FALSE;
    // The draw request may come without a window handle; the control is then looked up by its id.
    HWND control = item->hwndItem != nullptr ? item->hwndItem : GetDlgItem(record->window, descriptor->control_id);
    std::u16string text;
    if (!GetListEntryText(control, column, static_cast<int32_t>(item->itemID), &text)) return FALSE;
    HDC dc = item->hDC;
    HINSTANCE module = settings::GetResourceModule();
    // Column edges are in dialog units, so they follow the dialog's font; MapDialogRect turns them
    // into pixels.
    RECT units{71, 0, 123, 0};
    MapDialogRect(record->window, &units);
    const int x1 = units.left;
    const int x2 = units.right;
    // Starting at the right edge gives the fourth column no width unless the capability below
    // moves x3 to the left.
    int x3 = item->rcItem.right;
    const int x4 = item->rcItem.right;
    if (TestSheetCapability(GetSheetState(record->window), settings::CapabilityBit(kFourthColumnCapability))) {
        RECT fourth{164, 0, 0, 0};
        MapDialogRect(record->window, &fourth);
        x3 = fourth.left;
    }
    WCHAR* name = nullptr;
    // Strip is FALSE here, so the name keeps the detail that property cells drop.
    if (CopyCellText(module, text.c_str(), FALSE, &name)) {
        (void)DrawTruncatedText(dc, module, x, y, x1, name);
        GlobalFree(name);
    }
    settings::OptionList* list = GetSelectedOptionList(record->window, descriptor);
    // The search uses the full list text, not the shortened one on screen, and is skipped for an
    // empty line.
    const settings::OptionListEntry* entry =
        list != nullptr && !text.empty() ? settings::FindOptionListEntry(list, text.c_str()) : nullptr;
    if (entry == nullptr) return TRUE;  // a line of no option shows its name only
    const auto value = static_cast<uint64_t>(entry->value);
    settings::DDMID ids[settings::kTrayItemCount] = {};
    // The value must fit 16 bits before it is narrowed, or a larger one could pass for a tray. A
    // value with tray settings fills ids; others fall through to the option columns.
    if (value <= 0xFFFF && settings::GetTrayItemIds(static_cast<uint16_t>(value), ids))
        return DrawTrayColumns(record, ids, item, y, x1, x2, x3, x4);
    return DrawOptionColumns(record, descriptor, value, item, y, x2, x3, x4);
}

// Lets DrawListEntry handle the entry and supplies OptionsListRowText as the function that draws
// the row's text.
int32_t OptionsListDrawCallback(MessageRecord* record, DRAWITEMSTRUCT* item, const ControlDescriptor* descriptor,
                                const ListSpec* spec, int column) {
    return DrawListEntry(record, item, descriptor, spec, column, OptionsListRowText);
}

}  // namespace kelv::ui
