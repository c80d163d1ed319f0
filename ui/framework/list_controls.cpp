// List and combo boxes bound to settings. One handler serves both kinds, picking the
// messages of its column from `kListMessageTable`. Entry texts are read with their
// length asked first, and every line a list builds is bounded, so no option text,
// however long, overruns a buffer. On a read-only sheet the display state is read but
// not applied (the page shows all its controls disabled): hidden options stay unlisted
// and a hidden setting leaves a list box without selection, as on an editable sheet.
#include "framework/list_controls.h"

#include <string>
#include <vector>

#include "framework/binding.h"
#include "framework/control_kinds.h"
#include "framework/page_records.h"
#include "framework/ptr_list.h"
#include "framework/ui_utilities.h"
#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"
#include "win/commctrl.h"

namespace kelv::ui {

// The rows are positional. Index 0 of each holds the list box value and index 1 the combo box
// value, so a row moved or left out would shift the later members. A 0 marks a row with no
// counterpart in that kind, such as tab stops for a combo box, and Send then sends nothing.
const ListMessages kListMessageTable = {
    {{LB_SELECTSTRING, CB_SELECTSTRING}},   {{LB_ADDSTRING, CB_ADDSTRING}},
    {{LB_SETITEMDATA, CB_SETITEMDATA}},     {{LB_GETITEMDATA, CB_GETITEMDATA}},
    {{LB_GETTEXT, CB_GETLBTEXT}},           {{LB_GETCURSEL, CB_GETCURSEL}},
    {{LB_GETTEXTLEN, CB_GETLBTEXTLEN}},     {{LB_RESETCONTENT, CB_RESETCONTENT}},
    {{LB_SETCURSEL, CB_SETCURSEL}},         {{LB_SETTABSTOPS, 0}},
    {{LBN_SELCHANGE, CBN_SELENDOK}},        {{LBN_KILLFOCUS, CBN_KILLFOCUS}},
    {{0, CBN_CLOSEUP}},                     {{LB_DELETESTRING, CB_DELETESTRING}},
    {{LB_INSERTSTRING, CB_INSERTSTRING}},   {{static_cast<UINT>(LB_ERR), static_cast<UINT>(CB_ERR)}},
    {{static_cast<UINT>(LB_ERRSPACE), static_cast<UINT>(CB_ERRSPACE)}}, {{LBS_SORT, CBS_SORT}},
};

namespace {

// LoadListIcons and FreeListIcons both walk this array, so an icon that GetLoadedIcon is expected
// to find must be listed here. An id left out would give null item data and a row drawn without
// its icon.
constexpr int32_t kLoadedIcons[] = {kIconConflict, kIconChanged, kIconUnchecked, kIconChecked};
// Icons are kept in page-data list 2 above every 32-bit control id, so that they never
// meet the saved procedures kept there under a control's id.
constexpr uint64_t kIconKeyBase = uint64_t{1} << 32;
// A settings line: its title and its value, each cut to this many units.
constexpr size_t kLinePartChars = 256;
// Both limits leave out the terminator. The buffers that use them are declared one unit larger,
// and that larger size is what LoadStringW receives.
constexpr size_t kNoSettingsChars = 256;
constexpr size_t kShownDisabledChars = 16;

// Column 0 selects the list box value, and any other column reads the combo box one.
UINT Msg(const ListMessageRow& row, int column) {
    return row.value[column == 0 ? 0 : 1];
}

HWND ControlOf(const MessageRecord* record, const ControlDescriptor* descriptor) {
    return GetDlgItem(record->window, descriptor->control_id);
}

// A row without a message for this column gives 0, which IsFailure does not count as an error.
LRESULT Send(HWND control, const ListMessageRow& row, int column, WPARAM wparam, LPARAM lparam) {
    const UINT message = Msg(row, column);
    return message != 0 ? SendMessageW(control, message, wparam, lparam) : 0;
}

// LB_ERR and CB_ERR are both -1, and LB_ERRSPACE and CB_ERRSPACE are both -2, so this one test
// serves either kind of control.
bool IsFailure(LRESULT result) {
    return result == LB_ERR || result == LB_ERRSPACE;
}

// Callers may use spec->edit without a further null check once this has returned true.
bool IsEditableCombo(const ListSpec* spec, int column) {
    return column == 1 && (spec->flags & kListEditable) != 0 && spec->edit != nullptr;
}

// The cast to 32 bits comes before the merge, so that the id cannot disturb the bit above it. Icon
// id 5, for example, gets the key 0x100000005.
uint64_t IconKey(int32_t icon) {
    return kIconKeyBase | static_cast<uint32_t>(icon);
}

// The window handle serves both as the page and as the last part of the key. Adding, finding and
// removing must all pass the same pair. The result is null while the icon is not loaded.
HICON GetLoadedIcon(HWND window, int32_t icon) {
    return static_cast<HICON>(FindPageData(2, window, IconKey(icon), reinterpret_cast<uint64_t>(window)));
}

// May run again for the same window: an icon already stored is skipped and not loaded a second
// time. One that failed to load is not stored, so the next call tries it again.
void LoadListIcons(HWND window) {
    HINSTANCE module = settings::GetResourceModule();
    for (int32_t id : kLoadedIcons) {
        if (GetLoadedIcon(window, id) != nullptr || module == nullptr) continue;
        HICON icon = LoadIconW(module, MAKEINTRESOURCEW(id));
        if (icon != nullptr) (void)AddPageData(2, window, IconKey(id), reinterpret_cast<uint64_t>(window), icon);
    }
}

// Undoes LoadListIcons. Entries filled earlier still hold the handles as item data, so a window
// that is shown again must load the icons and refill its lists.
void FreeListIcons(HWND window) {
    for (int32_t id : kLoadedIcons)
        (void)RemovePageData(2, window, IconKey(id), reinterpret_cast<uint64_t>(window));
}

// The shown part of an option text as a string.
std::u16string ShownText(const WCHAR* text) {
    return text != nullptr ? std::u16string(text, ListTextLength(text)) : std::u16string();
}

// A state that cannot be read counts as 0, so the option is listed as usual instead of vanishing.
uint16_t OptionState(HWND window, uint16_t setting, int32_t option) {
    uint16_t state = 0;
    if (!GetOptionDisplayState(window, setting, option, &state, nullptr)) state = 0;
    return state;
}

// These two states remove an entry or a settings line. kStateShownDisabled is not among them: such
// a setting keeps its line, and LineValue gives it a fixed text.
bool Unlisted(uint16_t state) {
    return state == kStateDisabled || state == kStateHidden;
}

// The control's display state: applied to the control on an editable sheet; on a
// read-only one only read, since the page shows its controls disabled anyway.
uint16_t ShownControlState(MessageRecord* record, const ControlDescriptor* descriptor) {
    uint16_t state = 0;
    if (record->editable != 0) {
        if (!RefreshDisplayState(record->window, descriptor, &state)) state = 0;
    } else if (!GetControlDisplayState(record->window, descriptor, &state, nullptr)) {
        // A failed read counts as state 0 here too, so the list is filled and gets its selection.
        state = 0;
    }
    return state;
}

// The option an entry stands for: the one at its position when its whole text matches,
// else the first whose shown text matches.
int32_t FindOptionByText(const settings::OptionList* list, int32_t position, const std::u16string& text) {
    // Returns -1 when nothing matches, which the callers take as nothing to do.
    if (list == nullptr || list->entries == nullptr) return -1;
    // The position is only a hint, because unlisted options shift the entries. With options A, B
    // and C and B hidden, C sits at position 1. Option 1 is B, whose text differs, so the search
    // below finds C at 2. When the position does match, it settles which of two options with equal
    // texts was meant.
    if (position >= 0 && position < list->count && list->entries[position].text != nullptr &&
        text == list->entries[position].text)
        return position;
    // This pass compares shown parts, because an entry holds only the text before the option's
    // last carriage return. Among options with the same shown part the first one wins.
    for (int32_t i = 0; i < list->count; ++i)
        if (list->entries[i].text != nullptr && ShownText(list->entries[i].text) == text) return i;
    return -1;
}

// The binding whose setting title is the line's text up to its first tab.
int32_t FindBindingByLineText(HWND window, const ControlDescriptor* descriptor, const std::u16string& line) {
    // In a line without a tab find returns npos, and substr then takes the whole line as the
    // title.
    const std::u16string title = line.substr(0, line.find(u'\t'));
    for (int32_t n = 0; n < descriptor->bound_count; ++n) {
        const WCHAR* t = GetBoundSettingTitle(window, descriptor, n);
        // The title is cut to the same 256 units that FillSettingsList writes. Without the cut a
        // longer title would never match its own line.
        if (t != nullptr && std::u16string(t).substr(0, kLinePartChars) == title) return n;
    }
    // The line that says there are no settings normally ends here as well, and the callers then
    // leave the selection alone.
    return -1;
}

// Does no checking of its own: the caller must already know that the list has entries and that the
// index lies within them.
uint64_t OptionValue(const settings::OptionList* list, int32_t option) {
    return static_cast<uint64_t>(list->entries[option].value);
}

// The value through the constraint engine: 1 asks for the refresh, 2 shows the control
// again (a settings list returning to the binding it showed before).
int ChangeToValue(MessageRecord* record, const ControlDescriptor* descriptor, const ListSpec* spec, int column,
                  uint64_t value, int32_t shown_before) {
    // The change goes to the binding selected now, so for a settings list the caller must call
    // SelectBinding before this.
    SettingValue* binding = GetSelectedBinding(record->window, descriptor);
    if (binding == nullptr) return kChangeFailed;
    WORD* changed = nullptr;
    const int result = ChangeControlSetting(record, descriptor, binding, binding->type, &value, &changed);
    // On success the list of changed ids goes along with the refresh request and must not be freed
    // here. On the other outcomes it is released below.
    if (result == kChangeDone) {
        (void)RequestControlRefresh(record, 1, changed, descriptor);
        return result;
    }
    if (changed != nullptr) GlobalFree(changed);
    // The control may already show the user's choice, so it is refilled from the value still in
    // force. The earlier binding has to be selected first, because the refill reads the selected
    // binding.
    if (result == kChangeNotMade) {
        if (spec->type == kListSettings && shown_before != kNoBinding)
            (void)SelectBinding(record->window, descriptor, shown_before);
        (void)RefillListControl(record, descriptor, spec, column, FALSE, FALSE);
    }
    return result;
}

// Any value other than 0 counts as checked and becomes 0; 0 becomes 1.
uint64_t CheckToggled(uint64_t value) {
    return value == 0 ? 1 : 0;
}

// ---- filling ----

bool FillOptionList(MessageRecord* record, const ControlDescriptor* descriptor, const ListSpec* spec, int column,
                    bool add, uint16_t state) {
    // With add false the entries stay and just the selection is worked out. The loop must then
    // skip the same options as the pass that filled the control, or the counted position would
    // point at another entry.
    HWND window = record->window;
    HWND control = ControlOf(record, descriptor);
    const SettingValue* binding = GetSelectedBinding(window, descriptor);
    const settings::OptionList* list = GetSelectedOptionList(window, descriptor);
    const int32_t binding_index = GetSelectedBindingIndex(window, descriptor);
    if (binding == nullptr || list == nullptr || control == nullptr) return false;
    const int32_t current = GetSelectedOptionIndex(window, descriptor);
    // An editable combo box may hold a value that is not among its options, so a missing current
    // option is an error for the other lists but not for it.
    if (current < 0 && !IsEditableCombo(spec, column)) return false;
    // When the control itself is hidden or disabled, a list with state icons gets its texts but no
    // item data, so no icon is drawn on its rows.
    const bool icon_states_shown = !((spec->flags & kListStateIcons) != 0 && Unlisted(state));
    int32_t listed = 0;
    int32_t current_position = -1;
    std::u16string current_text;
    for (int32_t i = 0; list->entries != nullptr && i < list->count; ++i) {
        if (list->entries[i].text == nullptr) continue;
        // Skipped options take no position. Of options 0 to 3 with option 1 hidden, option 3 lands
        // at position 2.
        if (Unlisted(OptionState(window, binding->setting, i))) continue;
        const std::u16string text = ShownText(list->entries[i].text);
        int32_t position = listed;
        if (add) {
            const LRESULT added =
                Send(control, kListMessageTable.add, column, 0, reinterpret_cast<LPARAM>(text.c_str()));
            if (IsFailure(added)) return false;
            position = static_cast<int32_t>(added);  // a sorted list places it by its text
            if (icon_states_shown &&
                !AddListEntry(record, descriptor, spec, column, binding_index, i, position))
                return false;
        }
        // If the current option was skipped above, this is never reached for it and
        // current_position stays -1, which clears the selection below.
        if (i == current) {
            current_position = position;
            current_text = text;
        }
        ++listed;
    }
    // A list box whose setting is hidden or disabled shows no selection. A combo box goes on and
    // keeps showing its current entry.
    if (column == 0 && Unlisted(state)) {
        Send(control, kListMessageTable.set_selection, column, static_cast<WPARAM>(-1), 0);
        return true;
    }
    if (current_position < 0) {
        Send(control, kListMessageTable.set_selection, column, static_cast<WPARAM>(-1), 0);
        return true;
    }
    // In a sorted control the counted position says nothing about where an entry stands, above all
    // when nothing was added in this call. The entry is therefore found by its text, searching
    // from the top.
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    if ((static_cast<UINT>(style) & Msg(kListMessageTable.sorted_style, column)) != 0)
        Send(control, kListMessageTable.select_string, column, static_cast<WPARAM>(-1),
             reinterpret_cast<LPARAM>(current_text.c_str()));
    else
        Send(control, kListMessageTable.set_selection, column, static_cast<WPARAM>(current_position), 0);
    return true;
}

// The value text of a settings line.
std::u16string LineValue(HWND window, const ControlDescriptor* descriptor, int32_t n, uint16_t state,
                         const settings::OptionList* list) {
    // The setting's value is not looked at in this state. If the resource text cannot be loaded
    // the value part stays empty.
    if (state == kStateShownDisabled) {
        WCHAR text[kShownDisabledChars + 1] = {};
        HINSTANCE module = settings::GetResourceModule();
        if (module != nullptr) (void)LoadStringW(module, kStringShownDisabled, text, kShownDisabledChars + 1);
        return text;
    }
    // Free text has no option to take a text from, so it is read from the value kept in the
    // control's state.
    if (list->kind == settings::kListFreeText) {
        const ControlState* control = FindControlState(window, descriptor);
        // The slot is read as a pointer below, which holds just for a string value; other types
        // give an empty text.
        if (control == nullptr || n >= control->count || control->values[n].value.type != settings::kTypeString)
            return {};
        const SettingValue& v = control->values[n].value;
        const auto* text = reinterpret_cast<const WCHAR*>(static_cast<uintptr_t>(v.slot));
        std::u16string out;
        // The size is halved to get units, so a size of 20 allows at most 10. A null unit or the
        // limit of 256 ends the copy sooner, and the stored text therefore needs no terminator.
        for (int32_t i = 0; text != nullptr && i < v.size / 2 && text[i] != 0 && out.size() < kLinePartChars; ++i)
            out.push_back(text[i]);
        return out;
    }
    // This must be the option of binding n and not of the selected binding, since every line shows
    // its own setting's value.
    const int32_t option = GetBindingOptionIndex(window, descriptor, n);
    if (option < 0 || option >= list->count || list->entries == nullptr) return {};
    return ShownText(list->entries[option].text);
}

// A negative count means that the ids end with a 0; otherwise exactly count ids are compared. A
// null array contains nothing.
bool InList(const WORD* ids, int32_t count, uint16_t setting) {
    for (int32_t i = 0; ids != nullptr && (count < 0 ? ids[i] != 0 : i < count); ++i)
        if (ids[i] == setting) return true;
    return false;
}

// Writes one line for each setting that is offered and not hidden or disabled. With keep set, the
// lines already in the control stay and just those that may have changed are replaced, which
// spares the list a full rebuild.
bool FillSettingsList(MessageRecord* record, const ControlDescriptor* descriptor, const ListSpec* spec, int column,
                      bool keep, LRESULT top) {
    HWND window = record->window;
    HWND control = ControlOf(record, descriptor);
    if (control == nullptr) return false;
    // The tab stands between title and value only when the layout asks for both, and a list box
    // then needs its tab stop set before the lines are drawn.
    const bool both = (spec->layout & kLineTitle) != 0 && (spec->layout & kLineTabbedValue) != 0;
    if (both && column == 0) {
        const INT stop = spec->tab_stop;
        if (SendMessageW(control, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stop)) == FALSE) return false;
    }
    const int32_t shown = GetSelectedBindingIndex(window, descriptor);
    const uint16_t shown_setting = GetSelectedSettingId(window, descriptor);
    const WORD* affected = nullptr;
    int32_t affected_count = 0;
    // If the affected settings cannot be read the count becomes 0, and InList then finds none of
    // them.
    if (!GetAffectedSettings(window, descriptor, &affected, &affected_count)) affected_count = 0;
    int32_t lines = 0;
    int32_t selection = -1;
    for (int32_t n = 0; n < descriptor->bound_count; ++n) {
        const settings::OptionList* list = GetBoundOptionList(window, descriptor, n);
        const uint32_t* id = GetBoundIdEntry(descriptor, n);
        if (id == nullptr) return false;
        // A setting the model does not offer has no list, and no line.
        if (list == nullptr) continue;
        const auto setting = static_cast<uint16_t>(*id & 0xFFFF);
        uint16_t state = 0;
        if (!GetSettingDisplayState(window, setting, &state, nullptr)) state = 0;
        if (Unlisted(state)) continue;
        // The line is counted before the keep test below, so that position also stays right after
        // lines that are left alone. With the second of three settings hidden, the third gets
        // position 1.
        const int32_t position = lines++;
        if (n == shown) selection = position;
        // In keep mode a line is rewritten if it is the shown binding, if its setting is affected
        // by this control, or if its setting has changed and is not the shown one. Other lines are
        // left as they stand but are still counted.
        if (keep && n != shown && !InList(affected, affected_count, setting) &&
            !(setting != shown_setting && IsSettingChanged(record, setting)))
            continue;
        const WCHAR* title = GetBoundSettingTitle(window, descriptor, n);
        // Title and value are each cut to 256 units, so with the tab a line has at most 513. A
        // missing title gives an empty first part.
        std::u16string line = title != nullptr ? std::u16string(title).substr(0, kLinePartChars) : std::u16string();
        line += both ? u"\t" : u"";
        line += LineValue(window, descriptor, n, state, list).substr(0, kLinePartChars);
        LRESULT at = 0;
        // The old line is removed only if it has the same title as the new one. If the control
        // holds A and C and B has become visible, position 1 holds C. Its title differs, so B is
        // inserted there and C moves to position 2, where its own turn expects it.
        if (keep) {
            std::u16string old;
            if (GetListEntryText(control, column, position, &old) &&
                old.substr(0, old.find(u'\t')) == line.substr(0, line.find(u'\t')))
                Send(control, kListMessageTable.remove, column, static_cast<WPARAM>(position), 0);
            at = Send(control, kListMessageTable.insert, column, static_cast<WPARAM>(position),
                      reinterpret_cast<LPARAM>(line.c_str()));
        } else {
            at = Send(control, kListMessageTable.add, column, 0, reinterpret_cast<LPARAM>(line.c_str()));
        }
        // The result is the position the control actually used, and the item data below must be
        // attached to that one.
        if (IsFailure(at)) return false;
        // A free text setting has no option, hence no icon, check mark or swatch to attach.
        if (list->kind != settings::kListFreeText &&
            !AddListEntry(record, descriptor, spec, column, n, GetBindingOptionIndex(window, descriptor, n),
                          static_cast<int32_t>(at)))
            return false;
    }
    // A list without lines gets one explaining text. In keep mode it is added only to an empty
    // control, as the text from an earlier pass would otherwise appear twice.
    if (lines == 0) {
        WCHAR text[kNoSettingsChars + 1] = {};
        HINSTANCE module = settings::GetResourceModule();
        if (module != nullptr) (void)LoadStringW(module, kStringNoSettings, text, kNoSettingsChars + 1);
        if (!keep || SendMessageW(control, column == 0 ? LB_GETCOUNT : CB_GETCOUNT, 0, 0) == 0)
            (void)Send(control, kListMessageTable.add, column, 0, reinterpret_cast<LPARAM>(text));
        return true;
    }
    // The scroll position goes back before the selection is set, so that setting the selection has
    // the last word and can scroll the selected line into view. A selection of -1, when the shown
    // binding has no line, clears it.
    if (column == 0 && top >= 0) SendMessageW(control, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
    Send(control, kListMessageTable.set_selection, column, static_cast<WPARAM>(selection), 0);
    return true;
}

// ---- what the user does ----

constexpr int kApplyButton = 0x3021;  // the property sheet's Apply button

// Carries out the entry the user picked. The entry is identified by its text, because its position
// need not match a binding or an option. A plain settings list just switches to another binding;
// the other lists go on to change a value through ChangeToValue.
void ApplyListSelection(MessageRecord* record, const ControlDescriptor* descriptor, const ListSpec* spec,
                        int column) {
    HWND window = record->window;
    HWND control = ControlOf(record, descriptor);
    const LRESULT selected = Send(control, kListMessageTable.get_selection, column, 0, 0);
    std::u16string text;
    if (IsFailure(selected) || !GetListEntryText(control, column, static_cast<int32_t>(selected), &text)) return;
    // Has to be read before SelectBinding below replaces it; ChangeToValue uses it to go back when
    // the change is not made.
    const int32_t shown_before = GetSelectedBindingIndex(window, descriptor);
    uint64_t value = 0;
    if (spec->type == kListSettings) {
        const int32_t n = FindBindingByLineText(window, descriptor, text);
        if (n < 0 || !SelectBinding(window, descriptor, n)) return;
        if ((spec->flags & kListCheckMode) == 0) {
            // Only another setting is shown: the window is refreshed now, and a sheet
            // with nothing changed keeps its Apply button unlit.
            HWND sheet = GetParent(window);
            // The Apply button is looked up for a main page alone. Elsewhere the null handle makes
            // unchanged false, and the sheet is not told anything.
            HWND apply = record->frame_kind == kFrameMainPage ? GetDlgItem(sheet, kApplyButton) : nullptr;
            // Read before the refresh, since afterwards the button could no longer tell whether it
            // was lit beforehand.
            const bool unchanged = apply != nullptr && IsWindowEnabled(apply) == FALSE;
            (void)RequestControlRefresh(record, 0, nullptr, descriptor);
            // The refresh works with this same record, so the message is saved and put back for
            // whoever handles the record next.
            const UINT message = record->message;
            (void)RefreshWindowControls(record, nullptr);
            record->message = message;
            if (unchanged) SendMessageW(sheet, PSM_UNCHANGED, reinterpret_cast<WPARAM>(window), 0);
            return;
        }
        // The binding of the clicked line is selected by now, so list and option belong to that
        // line and its check mark is the one toggled.
        const settings::OptionList* list = GetSelectedOptionList(window, descriptor);
        const int32_t option = GetSelectedOptionIndex(window, descriptor);
        if (list == nullptr || list->entries == nullptr || option < 0 || option >= list->count) return;
        value = CheckToggled(OptionValue(list, option));
    } else {
        const settings::OptionList* list = GetSelectedOptionList(window, descriptor);
        const int32_t option = FindOptionByText(list, static_cast<int32_t>(selected), text);
        if (option < 0) return;
        value = OptionValue(list, option);
        if ((spec->flags & kListCheckMode) != 0) value = CheckToggled(value);
    }
    (void)ChangeToValue(record, descriptor, spec, column, value, shown_before);
}

// Moves the setting on to its next listed option, going round from the last to the first. It stops
// after the first candidate, whether or not that change is made.
void StepListOption(MessageRecord* record, const ControlDescriptor* descriptor, const ListSpec* spec, int column) {
    if ((spec->flags & kListDoubleClickSteps) == 0) return;
    HWND window = record->window;
    const SettingValue* binding = GetSelectedBinding(window, descriptor);
    const settings::OptionList* list = GetSelectedOptionList(window, descriptor);
    // The test for an empty list also protects the remainder by count further down.
    if (binding == nullptr || list == nullptr || list->entries == nullptr || list->count <= 0 ||
        list->kind == settings::kListFreeText)
        return;
    uint16_t state = 0;
    if (GetSettingDisplayState(window, binding->setting, &state, nullptr) &&
        (state == kStateEditReadOnly || state == kStateShownDisabled))
        return;
    const int32_t current = GetSelectedOptionIndex(window, descriptor);
    // With 3 options and option 2 current, the steps 1 and 2 try options 0 and 1. With no current
    // option the start is -1 and one more step is allowed, so 0, 1 and 2 are tried.
    for (int32_t step = 1; step < list->count + (current < 0 ? 1 : 0); ++step) {
        const int32_t i = ((current < 0 ? -1 : current) + step) % list->count;
        if (i == current || list->entries[i].text == nullptr || Unlisted(OptionState(window, binding->setting, i)))
            continue;
        (void)ChangeToValue(record, descriptor, spec, column, OptionValue(list, i),
                            GetSelectedBindingIndex(window, descriptor));
        return;
    }
}

// Answers WM_VKEYTOITEM, where -1 leaves the key to the list box and -2 says that it has been
// dealt with, so the list box does not move its selection itself.
int32_t HandleListKey(MessageRecord* record, WPARAM wparam, const ControlDescriptor* descriptor,
                      const ListSpec* spec) {
    const int key = LOWORD(wparam);
    // The key codes from VK_SPACE to VK_DOWN are the space bar, the two page keys, End, Home and
    // the four arrows. Of these only the space bar reaches the default case, and its target stays
    // the selected entry.
    if (key < VK_SPACE || key > VK_DOWN) return -1;
    HWND window = record->window;
    HWND control = ControlOf(record, descriptor);
    const auto count = static_cast<int32_t>(SendMessageW(control, LB_GETCOUNT, 0, 0));
    const auto selected = static_cast<int32_t>(SendMessageW(control, LB_GETCURSEL, 0, 0));
    int32_t target = selected;
    switch (key) {
        case VK_PRIOR:
        case VK_HOME: target = 0; break;
        case VK_NEXT:
        case VK_END: target = count - 1; break;
        case VK_LEFT:
        case VK_UP: target = selected - 1; break;
        case VK_RIGHT:
        case VK_DOWN: target = selected + 1; break;
        default: break;
    }
    // With nothing selected the arrow keys have no place to start from. Home, End and the page
    // keys do, as their targets do not depend on the selection.
    if (selected < 0 && key != VK_SPACE && key != VK_PRIOR && key != VK_HOME && key != VK_NEXT && key != VK_END)
        return -2;
    // The ends do not wrap: Down on the last of 3 entries gives target 3 and does nothing. An
    // empty list, or the space bar with nothing selected, also stops here.
    if (target < 0 || target >= count) return -2;
    std::u16string text;
    if (!GetListEntryText(control, 0, target, &text)) return -2;
    const int32_t shown_before = GetSelectedBindingIndex(window, descriptor);
    uint64_t value = 0;
    if (spec->type == kListSettings) {
        const int32_t n = FindBindingByLineText(window, descriptor, text);
        if (n < 0 || !SelectBinding(window, descriptor, n)) return -2;
        // Moving through a settings list changes no value. It selects the other binding and asks
        // for a refresh, whose refill then moves the selection.
        if (key != VK_SPACE) {
            (void)RequestControlRefresh(record, 1, nullptr, descriptor);
            return -2;
        }
        const settings::OptionList* list = GetSelectedOptionList(window, descriptor);
        const int32_t option = GetSelectedOptionIndex(window, descriptor);
        if (list == nullptr || list->entries == nullptr || option < 0 || option >= list->count) return -2;
        value = OptionValue(list, option);
    } else {
        const settings::OptionList* list = GetSelectedOptionList(window, descriptor);
        const int32_t option = FindOptionByText(list, target, text);
        if (option < 0) return -2;
        value = OptionValue(list, option);
    }
    // The other keys set the value of the entry they reach; the space bar alone toggles a check
    // mark.
    if (key == VK_SPACE && (spec->flags & kListCheckMode) != 0) value = CheckToggled(value);
    // Since -2 keeps the list box from moving by itself, the selection is moved here, and only
    // after the change was made. If it was refused, ChangeToValue has already shown the old value
    // again.
    if (ChangeToValue(record, descriptor, spec, 0, value, shown_before) == kChangeDone)
        SendMessageW(control, LB_SETCURSEL, static_cast<WPARAM>(target), 0);
    return -2;
}

// Sorts the notification codes, which differ between the two kinds: a choice is LBN_SELCHANGE in a
// list box but CBN_SELENDOK in a combo box, so browsing an open combo box changes no setting yet.
void HandleListCommand(MessageRecord* record, WPARAM wparam, const ControlDescriptor* descriptor,
                       const ListSpec* spec, int column) {
    const UINT code = HIWORD(wparam);
    // LBN_DBLCLK and CBN_DBLCLK share the value 2, so no table row is needed.
    if (code == 2) {
        StepListOption(record, descriptor, spec, column);
    } else if (code == Msg(kListMessageTable.selection_code, column)) {
        ApplyListSelection(record, descriptor, spec, column);
    } else if (column == 1 && code == Msg(kListMessageTable.close_up_code, column)) {
        (void)RefillListControl(record, descriptor, spec, column, FALSE, FALSE);
    } else if (column == 1 && code == CBN_DROPDOWN) {
        // A combo box has its options checked when it opens, not on each refresh. The entry
        // selected by the refill is then applied, provided both steps succeeded.
        if (EvaluateOptionStates(record, descriptor) && RefillListControl(record, descriptor, spec, column, FALSE, FALSE))
            ApplyListSelection(record, descriptor, spec, column);
    } else if (code == CBN_KILLFOCUS) {
        (void)ValidateComboEdit(record, descriptor, spec);
    }
}

int32_t HandleListNotify(MessageRecord* record, WPARAM wparam, LPARAM lparam, const ControlDescriptor* descriptor,
                         const ListSpec* spec, int column) {
    HWND window = record->window;
    const int32_t code = GetNotificationCode(WM_NOTIFY, lparam);
    int32_t result = 0;
    if (code == -200) {
        // The icons must be loaded before the refill, because AddListEntry stores their handles
        // while it fills the list. In the other order the entries would get null handles.
        LoadListIcons(window);
        if (wparam != static_cast<WPARAM>(-201)) (void)RefillListControl(record, descriptor, spec, column, TRUE, TRUE);
        if (IsEditableCombo(spec, column)) (void)InitEditField(window, record, descriptor, spec->edit);
    } else if (code == -201 || code == -203) {
        // A refused edit text gives the result 1 and skips the clean-up, so the icons that the
        // entries refer to stay loaded.
        if (!ValidateComboEdit(record, descriptor, spec)) {
            result = 1;
        } else {
            FreeListIcons(window);
            if (IsEditableCombo(spec, column)) (void)ClearPendingEditText(record, descriptor);
        }
    } else if (code == -202) {
        FreeListIcons(window);
        if (IsEditableCombo(spec, column)) (void)ClearPendingEditText(record, descriptor);
    }
    // Sent on every notification, whatever its code. Control 1018 shows at least 14 rows when open
    // and the other combo boxes 10.
    if (column == 1 && settings::IsWindowsXpOrLater())
        SendMessageW(ControlOf(record, descriptor), CB_SETMINVISIBLE, descriptor->control_id == 1018 ? 14 : 10, 0);
    return result;
}

}  // namespace

// Counts the units before the last carriage return, or all of them if there is none. A text of 9
// units with carriage returns at 2 and 7 has the length 7. Null counts as empty.
size_t ListTextLength(const WCHAR* text) {
    size_t length = 0, cut = SIZE_MAX;
    for (; text != nullptr && text[length] != 0; ++length)
        if (text[length] == u'\r') cut = length;
    // SIZE_MAX stands for no carriage return found, which keeps that case apart from one at index
    // 0, where the shown part is empty.
    return cut != SIZE_MAX ? cut : length;
}

// TRUE with a null *out means that there is nothing to cut and the original text can be used.
// Otherwise *out is a new GlobalAlloc block that the caller has to free. FALSE means that out was
// null or the allocation failed.
BOOL CutAtLastCarriageReturn(const WCHAR* text, WCHAR** out) {
    if (out == nullptr) return FALSE;
    *out = nullptr;
    if (text == nullptr) return TRUE;
    size_t length = 0;
    bool has = false;
    for (; text[length] != 0; ++length)
        if (text[length] == u'\r') has = true;
    if (!has) return TRUE;
    const size_t cut = ListTextLength(text);
    // GPTR fills the block with zeros, so the extra unit already is the terminator and the loop
    // copies just the text.
    auto* copy = static_cast<WCHAR*>(GlobalAlloc(GPTR, (cut + 1) * sizeof(WCHAR)));
    if (copy == nullptr) return FALSE;
    for (size_t i = 0; i < cut; ++i) copy[i] = text[i];
    *out = copy;
    return TRUE;
}

// Leaves *text alone on failure. A negative index is turned away at once, so callers may pass on
// the -1 of an empty selection.
BOOL GetListEntryText(HWND control, int column, int32_t index, std::u16string* text) {
    if (control == nullptr || text == nullptr || index < 0) return FALSE;
    const LRESULT length = Send(control, kListMessageTable.get_text_length, column, static_cast<WPARAM>(index), 0);
    if (IsFailure(length) || length < 0) return FALSE;
    // The length the control reports leaves out the terminator, hence one unit more.
    std::vector<WCHAR> buffer(static_cast<size_t>(length) + 1, 0);
    const LRESULT copied =
        Send(control, kListMessageTable.get_text, column, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
    if (IsFailure(copied)) return FALSE;
    // Makes sure that the text ends within the buffer, because the assignment below reads up to
    // the first null unit.
    buffer.back() = 0;
    text->assign(buffer.data());
    return TRUE;
}

// Checks every option of the selected binding, from 0 to count - 1, against the record's settings.
// FALSE also covers a control with no selected binding or no option list.
BOOL EvaluateOptionStates(MessageRecord* record, const ControlDescriptor* descriptor) {
    if (record == nullptr) return FALSE;
    const SettingValue* value = GetSelectedBinding(record->window, descriptor);
    const settings::OptionList* list = GetSelectedOptionList(record->window, descriptor);
    if (value == nullptr || list == nullptr) return FALSE;
    return CheckOptionConstraints(record->window, record->devmode, record->printer_data, value->setting,
                                  value->type, list, 0, list->count - 1, nullptr);
}

// TRUE means that nothing stands in the way, which includes controls with no edit part.
// HandleListCommand relies on this: the value of CBN_KILLFOCUS is LBN_SETFOCUS for a list box, so
// list boxes get here too.
BOOL ValidateComboEdit(MessageRecord* record, const ControlDescriptor* descriptor, const ListSpec* spec) {
    if (record == nullptr || descriptor == nullptr || spec == nullptr || descriptor->kind != kKindComboBox ||
        (spec->flags & kListEditable) == 0 || spec->edit == nullptr)
        return TRUE;
    settings::OptionList* list = GetSelectedOptionList(record->window, descriptor);
    if (list == nullptr) return TRUE;
    // The edit part holds free text while it is read, checked and committed.
    const WORD kind = list->kind;
    // This list is the one other code reads through GetSelectedOptionList, so the borrowed kind
    // must be put back as soon as the commit returns. Left as free text, the options would no
    // longer be treated as choices, for example by StepListOption.
    list->kind = settings::kListFreeText;
    const int32_t result = CommitEditField(record, WM_COMMAND, descriptor, spec->edit, 1);
    list->kind = kind;
    // Only the result 2 counts as a refusal; the other outcomes let the caller go on.
    return result == 2 ? FALSE : TRUE;
}

// The text line must already be in the control at this position. What is added here is its item
// data, which DrawListEntry later reads as an icon handle or a colour. There is one such value per
// entry, so a check icon replaces a state icon and a swatch colour replaces both.
BOOL AddListEntry(MessageRecord* record, const ControlDescriptor* descriptor, const ListSpec* spec, int column,
                  int32_t binding, int32_t option, int32_t position) {
    if (record == nullptr || descriptor == nullptr || spec == nullptr) return FALSE;
    HWND window = record->window;
    const settings::OptionList* list = GetBoundOptionList(window, descriptor, binding);
    const uint32_t* id = GetBoundIdEntry(descriptor, binding);
    // Without a valid option there is nothing to derive the data from. That is a failure only if
    // one of the three flags calls for data.
    if (list == nullptr || id == nullptr || list->entries == nullptr || option < 0 || option >= list->count)
        return (spec->flags & (kListStateIcons | kListCheckMode | kListSwatches)) == 0;
    // The setting id is the low 16 bits of the entry; the upper bits are masked off here.
    const auto setting = static_cast<uint16_t>(*id & 0xFFFF);
    bool has = false;
    LPARAM data = 0;
    if ((spec->flags & kListStateIcons) != 0) {
        const uint16_t state = OptionState(window, setting, option);
        int32_t icon = 0;
        // States 2 and 10 to 13 get the conflict icon, 3 and 5 the changed icon. Any other state
        // leaves the entry without data, so no icon is drawn for it.
        if (state == 2 || (state >= 10 && state <= 13)) icon = kIconConflict;
        else if (state == 3 || state == 5) icon = kIconChanged;
        if (icon != 0) {
            data = reinterpret_cast<LPARAM>(GetLoadedIcon(window, icon));
            has = true;
        }
    }
    if ((spec->flags & kListCheckMode) != 0) {
        data = reinterpret_cast<LPARAM>(GetLoadedIcon(window, OptionValue(list, option) != 0 ? kIconChecked
                                                                                             : kIconUnchecked));
        has = true;
    }
    if ((spec->flags & kListSwatches) != 0) {
        DWORD color = static_cast<DWORD>(OptionValue(list, option));
        // For this setting the option value is a choice and not yet a colour. 1 to 7 are looked up
        // as RGB and 8 takes the user's own colour from its setting. If the lookup fails, or for
        // another value, the option value itself is used.
        if (setting == settings::kItemStampColor) {
            uint64_t user = 0;
            if (color == 8) {
                if (ReadSettingForMessage(record, settings::kItemStampUserColor, &user))
                    color = static_cast<DWORD>(user);
            } else if (color >= 1 && color <= 7) {
                DWORD rgb = 0;
                if (settings::GetStampColorRgb(static_cast<int>(color), &rgb, -1)) color = rgb;
            }
        }
        data = static_cast<LPARAM>(color);
        has = true;
    }
    if (!has) return TRUE;
    return Send(ControlOf(record, descriptor), kListMessageTable.set_data, column, static_cast<WPARAM>(position),
                data) == LB_ERR
               ? FALSE
               : TRUE;
}

// With add the entries are built anew; without it just the selection is brought up to date. The
// reset argument empties the control even if its spec asks to keep the contents.
BOOL RefillListControl(MessageRecord* record, const ControlDescriptor* descriptor, const ListSpec* spec, int column,
                       BOOL add, BOOL reset) {
    if (record == nullptr || descriptor == nullptr || spec == nullptr) return FALSE;
    HWND control = ControlOf(record, descriptor);
    if (control == nullptr) return FALSE;
    // Lines of a settings list contain values, and state icons depend on the option states. Moving
    // the selection alone would leave both out of date.
    if (!add && (spec->type == kListSettings || (spec->flags & kListStateIcons) != 0)) add = TRUE;
    LRESULT top = -1;
    bool keep = false;
    if (add) {
        // Has to be read before the reset, which loses the scroll position. FillSettingsList puts
        // it back.
        if (column == 0) top = SendMessageW(control, LB_GETTOPINDEX, 0, 0);
        keep = (spec->flags & kListKeepContents) != 0 && !reset;
        if (!keep) Send(control, kListMessageTable.reset, column, 0, 0);
    }
    bool ok = true;
    // The callback goes before the list type: when the flag is set, neither of the built-in fills
    // runs.
    if ((spec->flags & kListFilledByCallback) != 0) {
        ok = spec->fill != nullptr && spec->fill(record, descriptor, spec, column) != 0;
    } else if (spec->type == kListChoices) {
        // With no options to offer, the control is disabled and this still counts as success.
        if (GetSelectedOptionList(record->window, descriptor) == nullptr) {
            EnableWindow(control, FALSE);
            return TRUE;
        }
        // The display state is applied to the control on the way to the call, so the fill already
        // gets the state it has to follow.
        ok = FillOptionList(record, descriptor, spec, column, add != FALSE, ShownControlState(record, descriptor));
    } else if (spec->type == kListSettings) {
        ok = FillSettingsList(record, descriptor, spec, column, keep, top);
    }
    // Comes last because setting a combo box's selection also rewrites its edit part, which would
    // wipe out a value shown earlier.
    if (ok && IsEditableCombo(spec, column)) (void)ShowEditValue(record, descriptor, spec->edit);
    return ok ? TRUE : FALSE;
}

// The meaning of the result depends on the message: a key code answer for WM_VKEYTOITEM, 1 for a
// refused text in kUmValidate, and 1 for a drawn entry in WM_DRAWITEM.
int32_t ListControlHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor, const ListSpec* spec, int column) {
    if (record == nullptr || descriptor == nullptr || spec == nullptr) return 0;
    switch (message) {
        case WM_DRAWITEM: {
            auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lparam);
            if ((spec->flags & kListOwnerDrawn) != 0)
                return spec->draw != nullptr ? spec->draw(record, item, descriptor, spec, column) : 0;
            return DrawListEntry(record, item, descriptor, spec, column, nullptr);
        }
        case WM_VKEYTOITEM:
            return column == 0 ? HandleListKey(record, wparam, descriptor, spec) : -2;
        case WM_NOTIFY:
            return HandleListNotify(record, wparam, lparam, descriptor, spec, column);
        // Nothing is filled yet at this point. The first fill waits for the notification that also
        // loads the icons.
        case WM_INITDIALOG:
            return 0;
        case WM_COMMAND:
            HandleListCommand(record, wparam, descriptor, spec, column);
            return 0;
        case kUmRefresh: {
            const ControlDescriptor* source = GetRefreshSourceControl(record);
            if (source == nullptr) return 1;
            // A list box has its options in view all the time, so their states are checked on each
            // refresh. A combo box waits until it is opened.
            if (column == 0) (void)EvaluateOptionStates(record, descriptor);
            // The control that caused the refresh keeps its entries and gets just its selection
            // updated. kListNoRefill spares a list box the rebuild but has no effect on a combo
            // box, and RefillListControl may still rebuild for settings lists and state icons.
            const bool refill = source != descriptor && (column == 1 || (spec->flags & kListNoRefill) == 0);
            (void)RefillListControl(record, descriptor, spec, column, refill ? TRUE : FALSE, FALSE);
            return 1;
        }
        case kUmValidate:
            return ValidateComboEdit(record, descriptor, spec) ? 0 : 1;
        // Nothing is committed here; the control goes back to showing the value in force.
        case kUmCancel:
            (void)RefillListControl(record, descriptor, spec, column, FALSE, FALSE);
            return 0;
        default:
            return 0;
    }
}

// The kind data of the descriptor must point to a ListSpec. If it is null, ListControlHandler
// returns 0 without acting.
int32_t DefaultListHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor, const void* kind_data) {
    return ListControlHandler(record, message, wparam, lparam, descriptor, static_cast<const ListSpec*>(kind_data), 0);
}

int32_t DefaultComboHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                            const ControlDescriptor* descriptor, const void* kind_data) {
    return ListControlHandler(record, message, wparam, lparam, descriptor, static_cast<const ListSpec*>(kind_data), 1);
}

// ---- owner drawing ----

BOOL SetDrawItemColors(const DRAWITEMSTRUCT* item, COLORREF* background, COLORREF* text, COLORREF* old_background,
                       COLORREF* old_text) {
    // The previous colours go back to the caller, who must restore them in the device context
    // after drawing. On FALSE nothing has been changed.
    if (item == nullptr || background == nullptr || text == nullptr || old_background == nullptr ||
        old_text == nullptr)
        return FALSE;
    // Tested before the selected state, so an entry that is both disabled and selected is drawn
    // grey and without the highlight.
    if ((item->itemState & ODS_DISABLED) != 0) {
        *text = GetSysColor(COLOR_GRAYTEXT);
        *background = GetSysColor(item->CtlType == ODT_LISTBOX ? COLOR_WINDOW : COLOR_BTNFACE);
    } else if ((item->itemState & ODS_SELECTED) != 0) {
        *text = GetSysColor(COLOR_HIGHLIGHTTEXT);
        *background = GetSysColor(COLOR_HIGHLIGHT);
    } else {
        *text = GetSysColor(COLOR_WINDOWTEXT);
        *background = GetSysColor(COLOR_WINDOW);
    }
    *old_background = SetBkColor(item->hDC, *background);
    *old_text = SetTextColor(item->hDC, *text);
    return TRUE;
}

// Paints the whole entry rectangle. The brush belongs to this call and is deleted again; FALSE
// means that none could be created.
BOOL FillDrawItemRect(const DRAWITEMSTRUCT* item, COLORREF color) {
    if (item == nullptr) return FALSE;
    HBRUSH brush = CreateSolidBrush(color);
    if (brush == nullptr) return FALSE;
    FillRect(item->hDC, &item->rcItem, brush);
    DeleteObject(brush);
    return TRUE;
}

// Returns 1 after drawing and 0 if nothing was drawn. The background goes first, then icons or
// swatch, then the text, as the fill would cover anything painted before it.
int32_t DrawListEntry(MessageRecord* record, DRAWITEMSTRUCT* item, const ControlDescriptor* descriptor,
                      const ListSpec* spec, int column, ListTextCallback text_callback) {
    if (record == nullptr || item == nullptr || descriptor == nullptr || spec == nullptr) return 0;
    // A change of focus alone draws nothing. An itemID of -1 stands for an empty control, which
    // has no entry to read.
    if ((item->itemAction != ODA_DRAWENTIRE && item->itemAction != ODA_SELECT) || item->itemID == static_cast<UINT>(-1))
        return 0;
    HWND control = item->hwndItem != nullptr ? item->hwndItem : ControlOf(record, descriptor);
    std::u16string text;
    if (!GetListEntryText(control, column, static_cast<int32_t>(item->itemID), &text)) return 0;
    if (text.size() > static_cast<size_t>(kDrawTextChars)) text.resize(kDrawTextChars);
    // Holds what AddListEntry stored: an icon handle or, with kListSwatches, a colour. Zero means
    // no icon, but for a swatch it is black.
    const ULONG_PTR data = item->itemData;
    COLORREF background = 0, foreground = 0, old_background = 0, old_text = 0;
    if (!SetDrawItemColors(item, &background, &foreground, &old_background, &old_text)) return 0;
    (void)FillDrawItemRect(item, background);
    HDC dc = item->hDC;
    const auto sx = [dc](int n) { return ScaleForDpi(dc, n, LOGPIXELSX); };
    const auto sy = [dc](int n) { return ScaleForDpi(dc, n, LOGPIXELSY); };
    SIZE extent{};
    // The height of this one letter centres the text and also gives the side of the colour swatch.
    GetTextExtentPoint32W(dc, u"M", 1, &extent);
    RECT rect = item->rcItem;
    // A combo box's field keeps room for a state icon only while its entry has one; the
    // open list keeps the room on every row so that the texts line up.
    const bool state_room = (spec->flags & kListStateIcons) != 0 &&
                            (data != 0 || (item->itemState & ODS_COMBOBOXEDIT) == 0);
    const int icon_size = sx(16);
    const int icon_top = rect.top + ((spec->flags & kListEntryIcons) != 0 ? sy(6) : 0);
    if ((spec->flags & kListStateIcons) != 0 && data != 0)
        DrawIconEx(dc, rect.left, icon_top, reinterpret_cast<HICON>(data), icon_size, icon_size, 0, nullptr, DI_NORMAL);
    if ((spec->flags & kListCheckMode) != 0 && data != 0)
        DrawIconEx(dc, rect.left, rect.top, reinterpret_cast<HICON>(data), icon_size, icon_size, 0, nullptr, DI_NORMAL);
    if ((spec->flags & kListSwatches) != 0) {
        const int side = extent.cy;
        // Centres the swatch: in a row from 0 to 20 with a side of 14 it starts at 3.
        const int top = (rect.top + rect.bottom - side) / 2;
        const int left = rect.left + sx(2);
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
        HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(data));
        HGDIOBJ old_pen = SelectObject(dc, pen);
        HGDIOBJ old_brush = SelectObject(dc, brush);
        Rectangle(dc, left, top, left + side, top + side);
        // The old pen and brush go back first, because a GDI object must not be deleted while it
        // is selected into a device context.
        SelectObject(dc, old_pen);
        SelectObject(dc, old_brush);
        DeleteObject(pen);
        DeleteObject(brush);
    }
    // The text starts 20 units in when there is an icon, check mark or swatch column, else 4. With
    // entry icons another 27 are added below, giving 47 or 31 before scaling.
    int x = rect.left + sx(state_room || (spec->flags & (kListCheckMode | kListSwatches)) != 0 ? 20 : 4);
    if ((spec->flags & kListEntryIcons) != 0) {
        // Moves just the entry icon past the state icon. The text position x was worked out before
        // and does not shift with it.
        if (state_room) rect.left += sx(16);
        rect.top += sy(1);
        settings::OptionList* list = GetSelectedOptionList(record->window, descriptor);
        const settings::OptionListEntry* entry = nullptr;
        for (int32_t i = 0; list != nullptr && list->entries != nullptr && i < list->count && entry == nullptr; ++i) {
            const WCHAR* option = list->entries[i].text;
            // The entry's text may be only the start of the option's, so a matching beginning is
            // enough, and the first such option wins.
            if (option != nullptr && !text.empty() && std::u16string(option).compare(0, text.size(), text) == 0)
                entry = &list->entries[i];
        }
        const int32_t icon_id =
            spec->icon != nullptr && entry != nullptr
                ? spec->icon(descriptor->control_id, entry, record->devmode, record->printer_data)
                : 0;
        HINSTANCE module = settings::GetResourceModule();
        HICON icon = icon_id != 0 && module != nullptr ? LoadIconW(module, MAKEINTRESOURCEW(icon_id)) : nullptr;
        if (icon != nullptr) {
            DrawIcon(dc, rect.left, rect.top, icon);
            DestroyIcon(icon);
        }
        // The room is added even when no icon was found, so that the texts of all rows line up.
        x += sx(27);
    }
    // Uses the item's own rectangle, because rect.top may have been moved for the entry icon.
    const int y = (item->rcItem.top + item->rcItem.bottom - extent.cy) / 2;
    // A callback draws the text itself at the given place, while the entry's colours are still
    // set.
    if (text_callback != nullptr)
        (void)text_callback(record, descriptor, item, column, x, y);
    else
        TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
    SetTextColor(dc, old_text);
    SetBkColor(dc, old_background);
    return 1;
}

}  // namespace kelv::ui
