// The font substitution dialog (window 23): every installed TrueType font with the
// printer font that replaces it, edited on a copy of the printer's table that OK writes
// back under the printer's lock.
#include <algorithm>
#include <cstring>
#include <string>

#include "device_pages.h"
#include "framework/binding.h"
#include "framework/page_records.h"
#include "framework/push_buttons.h"
#include "framework/ui_utilities.h"
#include "framework/window_life_cycle.h"
#include "printer_data_lock.h"
#include "settings/model/model_reader.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"
#include "settings/services/trace_log.h"
#include "settings/storage/font_substitution.h"

namespace kelv::ui {
namespace {

constexpr int32_t kCaption = 265;
constexpr int32_t kNotSaved = 61427;
constexpr uint16_t kDefaultTabStop = 110;

using settings::TrueTypeFontList;
using settings::TrueTypeFontNode;

// The dialog's working state hangs from the sheet's untyped font_substitution pointer, so the
// handlers find it again from the window alone. Null means that the window has no sheet, or that
// BuildState has not stored a state or FreeState has already dropped it. Callers that can run in
// those phases must test the result.
TrueTypeFontList* StateOf(HWND window) {
    SheetState* sheet = GetSheetState(window);
    return sheet != nullptr ? static_cast<TrueTypeFontList*>(sheet->font_substitution) : nullptr;
}

// Clearing the sheet's pointer after the free makes a second call return early. That matters
// because several paths end here: a rebuild, a failed init, OK, Cancel and IDCANCEL. Once it has
// run, the node pointers held as item data in list box 1223 are dangling, so nothing may read them
// before the list is filled again.
void FreeState(HWND window) {
    SheetState* sheet = GetSheetState(window);
    if (sheet == nullptr || sheet->font_substitution == nullptr) return;
    auto* list = static_cast<TrueTypeFontList*>(sheet->font_substitution);
    settings::FreeTrueTypeFontList(&list);
    sheet->font_substitution = nullptr;
}

// The names sit in one block at a fixed stride of kDeviceFontNameChars characters plus a
// terminator. The index here counts from 0, whereas a node's substitute counts from 1, so pass
// substitute - 1 to get the name a node refers to. Widening to size_t comes before the
// multiplication, so the offset is not computed in 32 bits on a 64-bit build.
const WCHAR* DeviceFontName(const TrueTypeFontList* list, DWORD index) {
    return list->device_fonts + size_t{index} * (kDeviceFontNameChars + 1);
}

// The substitute of every font: its partner's position among the device fonts + 1, or 0.
void MatchSubstitutes(TrueTypeFontList* list) {
    // Reads the table and changes only the nodes. A font whose partner is not among the device
    // fonts keeps 0 and is shown like a font without a substitute, while its pair stays in the
    // table. Run this again whenever the table is exchanged as a whole, as
    // SubstitutionDefaultsHandler does.
    for (TrueTypeFontNode* node = list->head; node != nullptr; node = node->next) {
        node->substitute = 0;
        const WCHAR* partner = settings::FindFontSubstitute(list->table, node->name);
        if (partner == nullptr) continue;
        for (WORD i = 0; i < list->device_font_count; ++i)
            if (std::u16string_view(DeviceFontName(list, i)) == partner) {
                // Adding 1 keeps 0 free for "no substitute" and makes the number equal to the
                // combo box position, because FillCombo puts one extra entry in front. The device
                // font at index 2 gives 3 and stands at combo position 3.
                node->substitute = i + 1u;
                break;
            }
    }
}

// CB_GETLBTEXT takes no buffer length, so the entries of the combo must fit in 63 characters and a
// terminator. For an index the combo does not have, the zeroed buffer comes back as an empty
// string.
std::u16string ComboText(HWND window, DWORD index) {
    WCHAR text[64] = {};
    SendDlgItemMessageW(window, 1268, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text));
    return text;
}

// The tab sends the second part to the stop that FillList sets with LB_SETTABSTOPS. The
// substitute's name is read from the combo box, not from the state, so FillCombo has to run before
// a line is built.
std::u16string LineText(HWND window, const TrueTypeFontNode* node) {
    return std::u16string(node->name) + u"\t" + ComboText(window, node->substitute);
}

// A window without a sheet counts as read-only, so the editing controls stay disabled when the
// state is unknown.
bool ReadOnlySheet(HWND window) {
    const SheetState* sheet = GetSheetState(window);
    return sheet == nullptr || sheet->editable == 0;
}

// Brings the controls into step with one list line: selection, combo position and enabled state.
// Setting a selection by message raises no LBN_SELCHANGE or CBN_SELCHANGE, so this can be called
// from the handlers of those notifications without running them again.
void ShowLine(HWND window, int32_t line) {
    HWND list = GetDlgItem(window, 1223);
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(line), 0);
    const auto* node =
        reinterpret_cast<const TrueTypeFontNode*>(SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(line), 0));
    if (node != nullptr && reinterpret_cast<LRESULT>(node) != LB_ERR)
        SendDlgItemMessageW(window, 1268, CB_SETCURSEL, node->substitute, 0);
    const BOOL enable = ReadOnlySheet(window) ? FALSE : TRUE;
    EnableWindow(GetDlgItem(window, 1268), enable);
    EnableWindow(GetDlgItem(window, 1303), enable);
}

// Aligns the two column headers, rebuilds the lines from the nodes and selects the first one. The
// combo must already be filled, because LineText takes the substitute names from it, and each
// node's substitute must be up to date.
void FillList(HWND window, TrueTypeFontList* state) {
    // The headers follow the tab stop: the first column ends where the second begins.
    WCHAR stop_text[8] = {};
    int stop = kDefaultTabStop;
    // Resource string 2010 can replace the default stop, with at most 7 characters read. A number
    // below 1 is raised to 1, so the first column keeps a positive width.
    if (LoadStringW(settings::GetResourceModule(), 2010, stop_text, 8) > 0)
        stop = std::max(1, settings::WideToInt(stop_text));
    // The stop is in dialog units. MapDialogRect turns the copy in width.right into pixels for
    // moving the headers, while LB_SETTABSTOPS below expects dialog units and so gets the
    // unconverted value.
    RECT width{0, 0, stop, 0};
    MapDialogRect(window, &width);
    HWND first = GetDlgItem(window, 1318), second = GetDlgItem(window, 1319);
    RECT a{}, b{};
    if (first != nullptr && second != nullptr && GetWindowRect(first, &a) && GetWindowRect(second, &b)) {
        // GetWindowRect answers in screen coordinates, but MoveWindow places a child relative to
        // its parent's client area, hence the conversion of both corners.
        POINT pa{a.left, a.top}, pb{b.left, b.top};
        ScreenToClient(window, &pa);
        ScreenToClient(window, &pb);
        MoveWindow(first, pa.x, pa.y, width.right, a.bottom - a.top, FALSE);
        // The second header starts 2 pixels before the first one ends and keeps its right edge.
        // With pa.x 10, a first width of 165 and a second header from 200 to 300, left becomes 173
        // and the new width 127.
        const int left = pa.x + width.right - 2;
        MoveWindow(second, left, pb.y, (pb.x + (b.right - b.left)) - left, b.bottom - b.top, FALSE);
    }
    HWND list = GetDlgItem(window, 1223);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    INT stops[1] = {stop};
    SendMessageW(list, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(stops));
    for (TrueTypeFontNode* node = state->head; node != nullptr; node = node->next) {
        const std::u16string line = LineText(window, node);
        // The list box reports where the line went, and the node is attached at that position, so
        // line and node match even if the list box sorts. The item data is a borrowed pointer; the
        // nodes still belong to the state.
        const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
        SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(node));
    }
    ShowLine(window, 0);
}

// Carries a change from a node into the table copy and onto the screen. The caller sets
// node->substitute first; this writes the matching pair and rebuilds the one line. Nothing reaches
// the printer until OK.
void ApplySubstitute(HWND window, TrueTypeFontList* state, int32_t line) {
    HWND list = GetDlgItem(window, 1223);
    auto* node = reinterpret_cast<TrueTypeFontNode*>(SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(line), 0));
    if (node == nullptr || reinterpret_cast<LRESULT>(node) == LB_ERR) return;
    // Combo entry 0 holds the text for "none", which is not a font name. It must not be written
    // into the table, so 0 leads to a null substitute in the call below.
    const std::u16string text = node->substitute == 0 ? std::u16string() : ComboText(window, node->substitute);
    // No substitute: the font's pair leaves the table.
    WCHAR* replaced =
        settings::ReplaceFontSubstitute(state->table, node->name, node->substitute == 0 ? nullptr : text.c_str());
    // The new table is a separate block that the state takes over, and the old one is freed only
    // once the new one exists. When null comes back, the current table stays in use.
    if (replaced != nullptr) {
        GlobalFree(state->table);
        state->table = replaced;
    }
    const std::u16string shown = LineText(window, node);
    // A list box has no message to change a line's text, so the line is deleted and inserted
    // again. LB_INSERTSTRING puts it back at the same position without sorting. Deleting loses the
    // item data and the selection, which is why the node is attached again and ShowLine follows.
    SendMessageW(list, LB_DELETESTRING, static_cast<WPARAM>(line), 0);
    SendMessageW(list, LB_INSERTSTRING, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(shown.c_str()));
    SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(node));
    ShowLine(window, line);
}

// Collects what the dialog edits: the installed fonts, the printer's table and the model's device
// font names. The state is stored in the sheet before the steps that can fail, so on false the
// caller has to call FreeState to drop a half-built one.
bool BuildState(HWND window) {
    SheetState* sheet = GetSheetState(window);
    if (sheet == nullptr || sheet->context == nullptr) return false;
    FreeState(window);
    // GPTR zero-fills the block, so the font list, the table, the name block and the font count
    // start out empty and a partly built state has no random pointers.
    auto* list = static_cast<TrueTypeFontList*>(GlobalAlloc(GPTR, sizeof(TrueTypeFontList)));
    if (list == nullptr) return false;
    sheet->font_substitution = list;
    HWND desktop = GetDesktopWindow();
    list->dc = GetDC(desktop);
    // Set before the enumeration and tested after it, because the return value of
    // EnumFontFamiliesW is ignored. The enumeration procedure receives the list through its LPARAM
    // and can report a failure in this field.
    list->succeeded = 1;
    if (list->dc == nullptr) return false;
    (void)EnumFontFamiliesW(list->dc, nullptr, settings::EnumTrueTypeFamilies, reinterpret_cast<LPARAM>(list));
    // The screen DC is given back before the result is tested, so a failed enumeration does not
    // keep it, and the cleared field leaves no stale handle in the list.
    ReleaseDC(desktop, list->dc);
    list->dc = nullptr;
    if (list->succeeded == 0) return false;
    list->table = settings::GetFontSubstitutionTable(sheet->printer);
    if (list->table == nullptr) return false;
    settings::ModelContext* context = sheet->context;
    const uint16_t records = settings::GetModelRecordCount(context->main, 11);
    // One slot more than there are records keeps the block non-empty for a model without device
    // fonts: 0 records give 1 slot, 3 give 4. The zero fill also provides the terminators, since
    // the copy in the loop writes none.
    list->device_fonts =
        static_cast<WCHAR*>(GlobalAlloc(GPTR, (size_t{records} + 1) * (kDeviceFontNameChars + 1) * sizeof(WCHAR)));
    if (list->device_fonts == nullptr) return false;
    // Model records are numbered from 1, the name slots from 0. The slot therefore comes from
    // device_font_count, which grows after the copy. One unreadable record makes the whole build
    // fail.
    for (uint16_t n = 1; n <= records; ++n) {
        settings::ModelRecord* record = nullptr;
        if (settings::GetModelRecordAt(true, context->main, context->linked, 11, n, &record) != settings::kModelOk ||
            record == nullptr)
            return false;
        const auto* font = static_cast<const settings::ModelDeviceFont*>(record);
        // A record without a name becomes an empty entry instead of being skipped, and a longer
        // name is cut so that the last character of its slot stays 0.
        const std::u16string name = font->name.value_or(u"").substr(0, kDeviceFontNameChars);
        name.copy(list->device_fonts + size_t{list->device_font_count} * (kDeviceFontNameChars + 1), name.size());
        ++list->device_font_count;
        (void)settings::ReleaseModelRecord(&record, 11);
    }
    // Comes last because it needs the nodes, the table and the complete device font names
    // together.
    MatchSubstitutes(list);
    return true;
}

// Puts the "none" text at position 0 and device font i at i + 1, so a combo index can be used
// directly as a node's substitute. The code relies on the combo keeping this insertion order.
void FillCombo(HWND window, const TrueTypeFontList* state) {
    HWND combo = GetDlgItem(window, 1268);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    WCHAR none[64] = {};
    (void)LoadStringW(settings::GetResourceModule(), 81, none, 64);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(none));
    for (WORD i = 0; i < state->device_font_count; ++i)
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(DeviceFontName(state, i)));
}

int32_t SubstitutionDialogInit(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                               HandlerArgs* args) {
    SetWindowLongPtrW(window, DWLP_USER, lparam);
    if (!BuildState(window)) {
        (void)settings::TracePrint(u"font substitution: the fonts or the table cannot be read\n");
        FreeState(window);
        return 0;
    }
    TrueTypeFontList* state = StateOf(window);
    // The combo goes first: FillList reads the substitute names back out of it for its lines.
    FillCombo(window, state);
    FillList(window, state);
    return DefaultDialogInit(window, message, wparam, lparam, window_number, args);
}

int32_t SubstitutionCommand(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                            HandlerArgs* args) {
    if (message != WM_COMMAND) return 1;
    // IDCANCEL is what Esc and the close box send; the Cancel button has its own id, 1308, and its
    // own handler. The state is freed here before the default handling goes on with the message.
    if (LOWORD(wparam) == IDCANCEL) {
        if (GetSheetState(window) == nullptr) return 0;
        FreeState(window);
    }
    return DefaultControlMessage(window, message, wparam, lparam, window_number, args);
}

// Handles two notifications of the font list: a new selection updates the combo, and a double
// click moves the font on to its next substitute. Other notifications return 1.
int32_t SubstitutionListHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM, const ControlDescriptor*,
                                const void*) {
    if (message != WM_COMMAND) return 0;
    HWND window = GetMessageWindow(record);
    TrueTypeFontList* state = StateOf(window);
    if (state == nullptr) return 1;
    const auto line = static_cast<int32_t>(SendDlgItemMessageW(window, 1223, LB_GETCURSEL, 0, 0));
    switch (HIWORD(wparam)) {
        case LBN_SELCHANGE:
            if (line >= 0) ShowLine(window, line);
            return 0;
        case LBN_DBLCLK: {
            // The list's row in kControls carries kFlagEnabledWhenReadOnly, so a double click can
            // arrive on a read-only sheet and has to be refused here. A negative line means that
            // nothing is selected.
            if (ReadOnlySheet(window) || line < 0) return 0;
            auto* node = reinterpret_cast<TrueTypeFontNode*>(
                SendDlgItemMessageW(window, 1223, LB_GETITEMDATA, static_cast<WPARAM>(line), 0));
            if (node == nullptr || reinterpret_cast<LRESULT>(node) == LB_ERR) return 0;
            // Steps through the device fonts and back to none. With 3 device fonts the values run
            // 0, 1, 2, 3, 0.
            node->substitute = node->substitute >= state->device_font_count ? 0 : node->substitute + 1;
            ApplySubstitute(window, state, line);
            return 0;
        }
        default: return 1;
    }
}

// Sets the selected font's substitute to the entry chosen in the combo. There is no read-only test
// here, because ShowLine disables the combo on such a sheet.
int32_t SubstituteComboHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM, const ControlDescriptor*,
                               const void*) {
    if (message != WM_COMMAND) return 0;
    if (HIWORD(wparam) != CBN_SELCHANGE) return 1;
    HWND window = GetMessageWindow(record);
    TrueTypeFontList* state = StateOf(window);
    const auto line = static_cast<int32_t>(SendDlgItemMessageW(window, 1223, LB_GETCURSEL, 0, 0));
    const LRESULT choice = SendDlgItemMessageW(window, 1268, CB_GETCURSEL, 0, 0);
    if (state == nullptr || line < 0 || choice < 0) return 0;
    auto* node = reinterpret_cast<TrueTypeFontNode*>(
        SendDlgItemMessageW(window, 1223, LB_GETITEMDATA, static_cast<WPARAM>(line), 0));
    if (node == nullptr || reinterpret_cast<LRESULT>(node) == LB_ERR) return 0;
    // The combo position is stored unchanged, since FillCombo gives it the same meaning as
    // substitute: 0 for none, otherwise the device font's index + 1.
    node->substitute = static_cast<DWORD>(choice);
    ApplySubstitute(window, state, line);
    return 0;
}

// Writes the edited table to the printer and closes the dialog whether or not that worked; a
// failure is shown to the user first. The dialog's result is the button's control id.
int32_t SubstitutionOkHandler(MessageRecord* record, UINT message, WPARAM, LPARAM, const ControlDescriptor* descriptor,
                              const void*) {
    if (message != WM_COMMAND) return 0;
    HWND window = GetMessageWindow(record);
    SheetState* sheet = GetSheetState(window);
    TrueTypeFontList* state = StateOf(window);
    if (sheet == nullptr || record->devmode == nullptr) return 0;
    bool saved = false;
    if (state != nullptr && state->table != nullptr && sheet->printer_name != nullptr) {
        // The lock object spans opening, writing and closing the printer. Its scope ends before
        // the message box below, so the lock object does not live on while the user reads the
        // message.
        PrinterDataLock lock(sheet->printer_name);
        // BuildState reads the table through the sheet's own handle. For writing, a second handle
        // is opened by printer name with full access, and saved stays false if that access is
        // refused.
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
        HANDLE printer = nullptr;
        if (lock.held() && OpenPrinterW(sheet->printer_name, &printer, &defaults) && printer != nullptr) {
            saved = settings::WriteFontSubstitutionTable(printer, state->table) != FALSE;
            ClosePrinter(printer);
        }
    }
    // A table that did not reach the printer is said so, not passed over.
    if (!saved) (void)ShowMessageBox(window, kCaption, nullptr, MB_ICONWARNING | MB_OK, kNotSaved, nullptr);
    FreeState(window);
    EndDialog(window, descriptor->control_id);
    return 0;
}

// The edits exist only in the state's table copy, so freeing the state discards them and the
// printer's table stays as it was.
int32_t SubstitutionCancelHandler(MessageRecord* record, UINT message, WPARAM, LPARAM,
                                  const ControlDescriptor* descriptor, const void*) {
    if (message != WM_COMMAND) return 0;
    HWND window = GetMessageWindow(record);
    FreeState(window);
    EndDialog(window, descriptor->control_id);
    return 0;
}

int32_t SubstitutionDefaultsHandler(MessageRecord* record, UINT message, WPARAM, LPARAM,
                                    const ControlDescriptor* descriptor, const void*) {
    if (message != WM_COMMAND) return 0;
    HWND window = GetMessageWindow(record);
    SetFocus(GetDlgItem(window, descriptor->control_id));
    TrueTypeFontList* state = StateOf(window);
    SheetState* sheet = GetSheetState(window);
    if (state == nullptr || sheet == nullptr) return 0;
    // The fresh table comes from the model context and replaces only the working copy, so Cancel
    // still undoes it. If none can be built, the current table and the list remain.
    WCHAR* fresh = settings::BuildFontSubstitutionTable(sheet->context);
    if (fresh == nullptr) return 0;
    GlobalFree(state->table);
    state->table = fresh;
    // The nodes still hold the substitutes of the old table, so they are matched again before the
    // lines are rebuilt. The combo needs no refill because the device fonts have not changed.
    MatchSubstitutes(state);
    FillList(window, state);
    return 0;
}

constexpr uint16_t kFlag1 = kFlagEnabledWhenReadOnly;
// Pairs of a control id and a help number, closed by a single 0. Add or remove whole pairs, or the
// entries after them change their roles.
constexpr int32_t kHelpMap[] = {1267, 4100, 1318, 4105, 1319, 4108, 1223, 4100, 1303, 4110,
                                1268, 4110, 1307, 4120, 1308, 4130, 1309, 4140, 1341, 7777, 0};
constexpr ControlDescriptor kControls[] = {
    {1223, 0, nullptr, 2, SubstitutionListHandler, nullptr, kNoId, kNoId, &kFlag1},
    {1268, 0, nullptr, 2, SubstituteComboHandler, nullptr, kNoId, kNoId, nullptr},
    {1307, 0, nullptr, kKindPushButton, SubstitutionOkHandler, nullptr, kNoId, kNoId, nullptr},
    {1308, 0, nullptr, kKindPushButton, SubstitutionCancelHandler, nullptr, kNoId, kNoId, &kFlag1},
    {1309, 0, nullptr, kKindPushButton, SubstitutionDefaultsHandler, nullptr, kNoId, kNoId, nullptr},
};

}  // namespace

const ControlTable kFontSubstitutionTable{kControls, static_cast<uint16_t>(std::size(kControls)), 4150, kHelpMap,
                                          nullptr, 0};

// Looks up the handler for a message, offers the slot to the dialog's own init and command
// handlers, and then invokes the result. A message without a slot returns 0, which tells the
// dialog manager to handle it itself.
INT_PTR CALLBACK FontSubstitutionProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (ForgetPageRecordAtEnd(window, message)) return 0;
    SlotHandler handler = nullptr;
    int32_t slot = -1;
    if (!LookupMessageSlot(message, wparam, lparam, kFrameModalDialog, &handler, &slot)) return 0;
    (void)OverrideMessageHandler(SubstitutionDialogInit, 1, &handler, slot);
    (void)OverrideMessageHandler(SubstitutionCommand, kSlotCommand, &handler, slot);
    return DialogResult(InvokeMessageHandler(window, message, wparam, lparam, kFontSubstitutionWindow,
                                             kFrameModalDialog, handler, slot));
}

}  // namespace kelv::ui
