// The paper margins page (window 28) of tab 1's layout sub-sheet: the four margins of
// every paper, edited one paper at a time in a page state, written at apply to the
// per-user key or the printer-wide set. The printer-wide set is read again and written
// once under the printer's lock, so a save never loses another process's papers; a save
// that stops part way says so and keeps the sheet open.
#include <cstring>
#include <memory>
#include <new>

#include "document_tab1.h"
#include "framework/binding.h"
#include "framework/control_kinds.h"
#include "framework/edit_fields.h"
#include "framework/labels.h"
#include "framework/list_controls.h"
#include "framework/push_buttons.h"
#include "framework/sheet_state.h"
#include "framework/ui_utilities.h"
#include "framework/window_life_cycle.h"
#include "printer_data_lock.h"
#include "settings/items/item_ids.h"
#include "win/commctrl.h"
#include "settings/items/item_access.h"
#include "settings/model/model_records.h"
#include "settings/services/module_services.h"
#include "settings/storage/paper_margins.h"
#include "ui/consistency_checks.h"
#include "ui/sheet_host.h"

namespace kelv::ui {
namespace {

// The flags sit above the low 16 bits of a binding entry; SettingOfControl masks them off to get
// the setting number back.
constexpr uint32_t kEval = kEvaluateAtActivation | kEvaluateAfterChange;
// The descriptor and sibling searches and the guard in MarginApplyHandler all rely on this number,
// so it must match the one the page is registered under.
constexpr int32_t kWindowNumber = 28;
constexpr int32_t kMessageCaption = 265;
constexpr int32_t kRangeMessage = 700;
constexpr int32_t kNoRoomMessage = 727;
constexpr int32_t kSaveFailedMessage = 61070;
constexpr int32_t kDecimalSeparator = 9241;
constexpr uint16_t kPaperRecordKind = 10;

// Edge index 0-3 of each margin setting: left, top, right, bottom in portrait.
int EdgeOf(uint16_t setting) {
    switch (setting) {
        case 1825: return 0;
        case 1827: return 1;
        case 1826: return 2;
        case 1828: return 3;
        default: return -1;
    }
}
// The settings core's shown order holds the edges 1, 3, 2, 0.
EdgeValues EdgesFromShown(const LONG shown[4]) {
    return {{shown[3], shown[0], shown[2], shown[1]}};
}
void ShownFromEdges(const EdgeValues& edges, LONG shown[4]) {
    shown[0] = edges.edge[1];
    shown[1] = edges.edge[3];
    shown[2] = edges.edge[2];
    shown[3] = edges.edge[0];
}

// One paper's margins in two versions. Keeping them apart is what lets the page show the model's
// margins while own margins are off, without losing what the user has typed.
struct PaperEdges {
    WORD paper_id;
    // The margins taken from the model record, or four zeros when the model gives none. They are
    // displayed but never saved.
    EdgeValues model;
    // The working copy: filled from the stored margins at the start, changed by the fields, arrows
    // and defaults button, and written out by SaveMargins.
    EdgeValues edited;
};

// The page's data between initialisation and apply or reset. It hangs on the sheet as
// margins_page, which owns it, so it has to be freed through FreeState or FreeMarginPageState and
// not by whoever looks it up.
struct MarginPageState {
    // Set by the defaults button and acted on only in SaveMargins, so that cancelling the sheet
    // leaves the stored margins as they were.
    int32_t reset_requested = 0;
    // Either 1 or 2; InitMarginState turns any value other than 2 into 1.
    int32_t orientation = 1;
    // The limits are inclusive and hold the same value for all four edges, since they are taken
    // from a single field.
    EdgeValues minimum{};
    EdgeValues maximum{};
    EdgeValues defaults{};
    EdgeValues zeros{};
    int32_t count = 0;
    // Holds exactly count entries, in the order of the paper list. Pointers returned by FindPaper
    // point into this array and die with the state.
    std::unique_ptr<PaperEdges[]> papers;
};

// Null means that the page has no usable state, either because it was not made yet or because it
// was already freed. Callers have to expect this.
MarginPageState* StateOf(HWND window) {
    SheetState* sheet = GetSheetState(window);
    return sheet != nullptr ? static_cast<MarginPageState*>(sheet->margins_page) : nullptr;
}
void FreeState(HWND window) {
    SheetState* sheet = GetSheetState(window);
    if (sheet == nullptr) return;
    // The cast is needed for the destructor to run and release the papers array. Deleting a null
    // pointer is harmless, so the function may be called repeatedly.
    delete static_cast<MarginPageState*>(sheet->margins_page);
    sheet->margins_page = nullptr;
}
// Compares paper ids, not list positions. If an id occurred twice, the first entry would be used.
// A null state ends the loop before it starts.
PaperEdges* FindPaper(MarginPageState* state, int64_t paper_id) {
    for (int32_t i = 0; state != nullptr && i < state->count; ++i)
        if (state->papers[i].paper_id == paper_id) return &state->papers[i];
    return nullptr;
}
// The paper is the one selected on this page, held in kItemMarginPaper, and need not be the
// document's paper in setting 8. Null covers a failed read, a missing state and a paper that isn't
// in the list.
PaperEdges* CurrentPaper(const MessageRecord* record, MarginPageState* state) {
    int64_t paper = 0;
    return ReadCurrentSetting(record, settings::kItemMarginPaper, &paper) ? FindPaper(state, paper) : nullptr;
}
const ControlDescriptor* FindControl(HWND window, int32_t id) {
    return FindControlDescriptor(window, kWindowNumber, id);
}

// The paper's own non-printable margins of the model, as edges for the orientation.
bool ModelMargins(settings::ModelContext* context, WORD paper_id, int orientation, EdgeValues* out) {
    settings::ModelRecord* record = nullptr;
    if (settings::GetModelRecord(true, context->main, context->linked, kPaperRecordKind, paper_id, 0, &record) !=
        settings::kModelOk)
        return false;
    settings::ModelPoint left_bottom, right_top;
    // The result is kept in a flag so that the record is released on success and failure alike
    // before the function returns.
    const bool ok = settings::GetPaperMargins(record, &left_bottom, &right_top) == settings::kModelOk;
    (void)settings::ReleaseModelRecord(&record, -1);
    if (!ok) return false;
    // The points mix both axes: right_top gives the top and right margins, left_bottom the bottom
    // and left ones. RotatePaperMargins expects this exact order.
    LONG stored[4] = {right_top.y, left_bottom.y, left_bottom.x, right_top.x};  // top, bottom, left, right
    LONG shown[4] = {};
    if (settings::RotatePaperMargins(settings::kDisplayedFromStored, orientation, stored, shown) != settings::kMarginOk)
        return false;
    *out = EdgesFromShown(shown);
    return true;
}

// The page state at WM_INITDIALOG; nothing is kept when any part fails.
bool InitMarginState(MessageRecord* record) {
    HWND window = GetMessageWindow(record);
    SheetState* sheet = GetSheetState(window);
    if (sheet == nullptr || record->context == nullptr) return false;
    // A state left from an earlier call is dropped first. If a later step fails, the page
    // therefore has no state at all instead of an outdated one.
    FreeState(window);
    int64_t orientation = 1;
    if (!ReadCurrentSetting(record, 7, &orientation)) return false;
    // The list's choices are cached by now; its selection is made at activation.
    const settings::OptionList* list = FindCachedOptionList(record, settings::kItemMarginPaper);
    if (list == nullptr || list->count <= 0 || list->entries == nullptr) return false;
    // Built in a local owner and handed to the sheet only at the very end, so each early return
    // frees the partly filled state by itself.
    auto state = std::make_unique<MarginPageState>();
    state->orientation = orientation == 2 ? 2 : 1;
    // The nothrow form makes a lack of memory for the papers visible as a null pointer, which the
    // next line turns into an ordinary failure. The trailing parentheses zero the entries.
    state->papers.reset(new (std::nothrow) PaperEdges[static_cast<size_t>(list->count)]());
    if (state->papers == nullptr) return false;
    state->count = list->count;
    int32_t low = 0;
    int32_t high = 0;
    // The left margin's field stands for all four: its value range becomes the minimum and maximum
    // of each edge.
    if (!GetControlValueRange(record, FindControl(window, 1666), &low, &high)) return false;
    state->minimum = {{low, low, low, low}};
    state->maximum = {{high, high, high, high}};
    LONG shown[4] = {};
    if (settings::GetDefaultMarginsRotated(shown, state->orientation) != settings::kMarginOk) return false;
    state->defaults = EdgesFromShown(shown);
    int64_t per_user = 0;
    if (!ReadCurrentSetting(record, settings::kItemMarginsPerUser, &per_user)) return false;
    // Loaded once and reused for every paper in the loop. A null set is not an error at this point
    // and is passed on, whereas SaveMargins refuses to go on without one.
    settings::PaperMarginSet* set = settings::LoadPaperMarginSet(sheet->printer);
    bool ok = true;
    for (int32_t i = 0; ok && i < state->count; ++i) {
        PaperEdges& paper = state->papers[i];
        paper.paper_id = static_cast<WORD>(list->entries[i].value);
        // A paper without model margins doesn't stop the page: its model margins count as zero. A
        // failure to resolve the stored margins below does stop it.
        if (!ModelMargins(record->context, paper.paper_id, state->orientation, &paper.model)) paper.model = {};
        ok = settings::ResolvePaperMargins(sheet->printer, record->context, paper.paper_id, shown,
                                           sheet->model_registry_key, set, per_user != 0 ? TRUE : FALSE,
                                           state->orientation) == settings::kMarginOk;
        if (ok) paper.edited = EdgesFromShown(shown);
    }
    // Freed before the success check, so that the set isn't leaked when the loop stopped early.
    if (set != nullptr) (void)settings::FreePaperMarginSet(set);
    if (!ok) return false;
    // From here on the sheet owns the state, and the unique_ptr no longer deletes it.
    sheet->margins_page = state.release();
    return true;
}

// Sets the labels beside the four fields from the sheet's current unit. It fails when there is no
// state, which is how MarginPageHandler reports a page that couldn't be initialised. The id list
// ends with 0.
BOOL SetMarginUnitLabels(HWND window) {
    SheetState* sheet = GetSheetState(window);
    if (sheet == nullptr || StateOf(window) == nullptr) return FALSE;
    const int32_t ids[] = {1668, 1678, 1683, 1688, 0};
    return SetUnitLabels(window, sheet->current_unit == 1 ? 1 : 0, ids);
}

// The page's own row, bound to no control. It stands first in kControls so that the state exists
// before the rows of the margin fields look for it, as those return 1 without one.
int32_t MarginPageHandler(MessageRecord* record, UINT message, WPARAM, LPARAM lparam, const ControlDescriptor*,
                          const void*) {
    HWND window = GetMessageWindow(record);
    const int32_t code = GetNotificationCode(message, lparam);
    if (message == WM_INITDIALOG) return InitMarginState(record) && SetMarginUnitLabels(window) ? 0 : 1;
    if (code == kPsnSetActive) {
        // The bindings choose their lists only at the first activation: the state is made
        // then when the initialisation could not make it.
        if (StateOf(window) == nullptr) (void)InitMarginState(record);
        return SetMarginUnitLabels(window) ? 0 : 1;
    }
    // Both ways of closing end the state's life. Saving must therefore be over by then, which is
    // why MarginApplyHandler saves before it passes the message on.
    if (code == kPsnApply || code == kPsnReset) FreeState(window);
    return 0;
}

int32_t MarginUnitHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                          const ControlDescriptor* descriptor, const void* kind_data) {
    // Called first, so that the labels set further down follow the unit the sheet has after the
    // click.
    const int32_t result = UnitRadioHandler(record, message, wparam, lparam, descriptor, kind_data);
    // The unit belongs to the sheet, not to a setting: the radios stay usable.
    if (IsActivationOrRefresh(message, lparam) && descriptor != nullptr)
        EnableWindow(GetDlgItem(GetMessageWindow(record), descriptor->control_id), TRUE);
    if ((message == WM_COMMAND || message == kUmRefresh) && !SetMarginUnitLabels(GetMessageWindow(record))) return 1;
    return result;
}

// The setting passed in is ignored, because the icon rows are bound to none; the orientation is
// read from setting 7 directly. Results are 3 for a failed read, 6 for no cached list, and 1 when
// no icon applies. A list with more than two orientations is refused, since the icon table covers
// just two.
int LookupMarginIconFor(MessageRecord* record, uint16_t, int32_t control_id, int32_t* icon) {
    int64_t orientation = 0;
    if (!ReadCurrentSetting(record, 7, &orientation)) return 3;
    const settings::OptionList* list = FindCachedOptionList(record, 7);
    if (list == nullptr) return 6;
    if (list->count > 2) return 1;
    return LookupMarginIcon(control_id, orientation, icon);
}

int32_t MarginIconHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                          const ControlDescriptor* descriptor, const void*) {
    return UpdateIconFromSetting(record, message, wparam, lparam, descriptor, LookupMarginIconFor);
}

int32_t MarginPaperListHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                               const ControlDescriptor* descriptor, const void* kind_data) {
    // At each activation the selection jumps to the document's paper in setting 8, replacing a
    // paper picked here earlier. The list is synchronised to it before the default handling, and
    // its row stands before the margin fields, so that these read the margins of the right paper.
    if (GetNotificationCode(message, lparam) == kPsnSetActive) {
        int64_t paper = 0;
        if (ReadCurrentSetting(record, 8, &paper) &&
            WriteCurrentSetting(record, settings::kItemMarginPaper, paper)) {
            (void)ReadControlValues(record, descriptor);
            (void)SyncControlSelections(record, descriptor, 1);
        }
    }
    return DefaultListHandler(record, message, wparam, lparam, descriptor, kind_data);
}

uint16_t SettingOfControl(const ControlDescriptor* descriptor) {
    return descriptor != nullptr && descriptor->bound_count > 0 ? static_cast<uint16_t>(descriptor->bound_ids[0] & 0xFFFF)
                                                                : 0;
}

// Writes the margin straight into the DEVMODE, then lets the field and its up-down read it.
void ShowMargin(MessageRecord* record, const ControlDescriptor* descriptor, uint16_t setting, LONG value) {
    (void)WriteCurrentSetting(record, setting, value);
    (void)ReadControlValues(record, descriptor);
    HWND window = GetMessageWindow(record);
    if (const ControlDescriptor* arrows = FindSiblingControl(window, kWindowNumber, descriptor, kKindUpDown))
        (void)ReadControlValues(record, arrows);
}

// Builds the message from the setting's title and both limits in the unit the user sees. If a
// limit can't be formatted, no message appears, but the caller still rejects the value.
void ShowRangeMessage(MessageRecord* record, uint16_t setting, int edge, MarginPageState* state) {
    HWND window = GetMessageWindow(record);
    SheetState* sheet = GetSheetState(window);
    WCHAR separator[2] = {u'.', 0};
    (void)LoadStringW(settings::GetResourceModule(), kDecimalSeparator, separator, 2);
    const bool inches = sheet != nullptr && sheet->current_unit == 1;
    // Metric limits are written with one decimal, inch limits with two after conversion. The state
    // itself keeps metric values, so only the local copies are converted.
    int decimals = inches ? 2 : 1;
    int64_t low = state->minimum.edge[edge];
    int64_t high = state->maximum.edge[edge];
    if (inches) {
        low = MetricToInchUnits(static_cast<LONG>(low), setting);
        high = MetricToInchUnits(static_cast<LONG>(high), setting);
    }
    WCHAR low_text[32], high_text[32];
    if (!FormatFixedPoint(low, decimals, separator, low_text, 32) ||
        !FormatFixedPoint(high, decimals, separator, high_text, 32))
        return;
    const WCHAR* title = u"";
    (void)GetSettingTitle(record, setting, &title);
    WCHAR* text = nullptr;
    if (FormatResourceString(window, &text, 0, kRangeMessage, title != nullptr ? title : u"", low_text, high_text)) {
        (void)ShowMessageBox(window, kMessageCaption, nullptr, MB_ICONWARNING, kNoId, text);
        // The formatted text is allocated by FormatResourceString and released here once the
        // message box has closed.
        GlobalFree(text);
    }
}

// The typed margin: 0 accepted, 1 rejected (message shown, field reset).
int32_t CheckMarginField(MessageRecord* record, UINT message, const ControlDescriptor* descriptor,
                         EditFieldSpec* spec, MarginPageState* state) {
    HWND window = GetMessageWindow(record);
    HWND field = GetDlgItem(window, descriptor->control_id);
    // A disabled field can't have been edited, so it is accepted without a check and can't hold
    // the user on the page.
    if (!IsWindowEnabled(field)) return 0;
    const uint16_t setting = SettingOfControl(descriptor);
    const int edge = EdgeOf(setting);
    EditValue typed{};
    const int32_t read = ReadEditValue(record, descriptor, &typed, spec, 1);
    // These cases are rejected without a message, unlike the range and fit failures below.
    if (read == -1 || edge < 0) return 1;
    LONG value = typed.number;
    LONG stored = value;
    // Turns what was typed in the displayed unit into the stored one. If the conversion doesn't
    // succeed, the typed number is used as it is.
    if (read == 0 && !ConvertLengthForEdit(window, 1, setting, settings::kTypeInt32, &value, &stored, spec)) stored = value;
    PaperEdges* paper = CurrentPaper(record, state);
    if (paper == nullptr) return 1;
    // Both limits are allowed values: with limits of 50 and 500, a margin of 500 passes and 501
    // doesn't. Text that didn't read as a number fails here too, and so leads to the range
    // message.
    bool in_range = read == 0 && stored >= state->minimum.edge[edge] && stored <= state->maximum.edge[edge];
    bool fits = true;
    if (in_range)
        fits = CheckMarginsFitPaper(record, &paper->edited, paper->paper_id, edge, stored, kMarginModeEdit) != -1;
    if (in_range && fits) {
        // The page state and the setting are updated together. The state is what gets saved, the
        // setting is what the controls display.
        paper->edited.edge[edge] = stored;
        ShowMargin(record, descriptor, setting, stored);
        (void)RequestControlRefresh(record, 1, nullptr, descriptor);
        return 0;
    }
    (void)ShowEditValue(record, descriptor, spec);
    if (!in_range)
        ShowRangeMessage(record, setting, edge, state);
    else
        (void)ShowMessageBox(window, kMessageCaption, nullptr, MB_ICONWARNING, kNoRoomMessage, nullptr);
    // The focus returns after the message box has closed, so the user is back in the rejected
    // field with its former value restored.
    SetFocus(field);
    (void)message;
    return 1;
}

// Does three jobs: on activation and refresh it chooses which margins to display, when the user
// leaves the field or validation is asked for it checks the input, and everything else goes to the
// default handler.
int32_t MarginEditHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                          const ControlDescriptor* descriptor, const void* kind_data) {
    HWND window = GetMessageWindow(record);
    MarginPageState* state = StateOf(window);
    auto* const* holder = static_cast<EditFieldSpec* const*>(kind_data);
    EditFieldSpec* spec = holder != nullptr ? *holder : nullptr;
    const uint16_t setting = SettingOfControl(descriptor);
    const int edge = EdgeOf(setting);
    const int32_t code = GetNotificationCode(message, lparam);
    if (IsActivationOrRefresh(message, lparam)) {
        int64_t user = 0;
        int64_t whole = 0;
        if (state == nullptr || edge < 0 || !ReadCurrentSetting(record, settings::kItemOwnMargins, &user) ||
            !ReadCurrentSetting(record, settings::kItemWholePagePrintable, &whole))
            return 1;
        PaperEdges* paper = CurrentPaper(record, state);
        // Own margins win over the other two sources. Without them a fully printable page shows 0,
        // and otherwise the model's margins appear. With an edited left margin of 60 and a model
        // margin of 42, switching own margins off shows 42 and switching them on again brings back
        // 60.
        const bool writable = user != 0;
        if (writable) {
            if (paper != nullptr) ShowMargin(record, descriptor, setting, paper->edited.edge[edge]);
        } else if (whole == 1) {
            ShowMargin(record, descriptor, setting, 0);
        } else if (paper != nullptr) {
            ShowMargin(record, descriptor, setting, paper->model.edge[edge]);
        }
        // Runs after ShowMargin, so that it works on the new value, and before the lines below, so
        // that its enabled state doesn't override theirs.
        const int32_t result = DefaultEditHandler(record, message, wparam, lparam, descriptor, kind_data);
        HWND field = GetDlgItem(window, descriptor->control_id);
        EnableWindow(field, TRUE);
        // Read-only instead of disabled, which leaves the text selectable while own margins are
        // off. The arrows are disabled in that case by MarginUpDownHandler.
        SendMessageW(field, EM_SETREADONLY, writable ? FALSE : TRUE, 0);
        return result;
    }
    const bool check_event = (message == WM_COMMAND && HIWORD(wparam) == EN_KILLFOCUS) || message == kUmValidate ||
                             code == kPsnKillActive;
    if (check_event && state != nullptr && spec != nullptr) {
        int64_t user = 0;
        if (ReadCurrentSetting(record, settings::kItemOwnMargins, &user) && user != 0) {
            PendingEditText* pending = FindPendingEditText(window, descriptor->control_id);
            // Number fields keep no pending text: any leave outside an up-down step checks.
            const bool typed = pending == nullptr || pending->busy == 0;
            if (message == kUmValidate || typed) {
                // The answer goes back directly, without the default handler, so the input isn't
                // processed a second time. A 1 tells the framework that the margin was rejected.
                const int32_t answer = CheckMarginField(record, message, descriptor, spec, state);
                if (code == kPsnKillActive) (void)ClearPendingEditText(record, descriptor);
                return answer;
            }
        }
    }
    return DefaultEditHandler(record, message, wparam, lparam, descriptor, kind_data);
}

int32_t MarginUpDownHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                            const ControlDescriptor* descriptor, const void* kind_data) {
    HWND window = GetMessageWindow(record);
    MarginPageState* state = StateOf(window);
    const uint16_t setting = SettingOfControl(descriptor);
    const int edge = EdgeOf(setting);
    if (IsActivationOrRefresh(message, lparam)) {
        // The default handling may set an enabled state of its own, so the rule that arrows work
        // only with own margins on is applied afterwards.
        const int32_t result = DefaultUpDownHandler(record, message, wparam, lparam, descriptor, kind_data);
        int64_t user = 0;
        EnableWindow(
            GetDlgItem(window, descriptor->control_id),
            ReadCurrentSetting(record, settings::kItemOwnMargins, &user) && user != 0 ? TRUE : FALSE);
        return result;
    }
    if (message != WM_VSCROLL) return DefaultUpDownHandler(record, message, wparam, lparam, descriptor, kind_data);
    if (state == nullptr || edge < 0) return 1;
    const ControlDescriptor* buddy = FindSiblingControl(window, kWindowNumber, descriptor, kKindEditField);
    PendingEditText* pending = buddy != nullptr ? FindPendingEditText(window, buddy->control_id) : nullptr;
    // Marks the field as being stepped until the end of the function. There is no return between
    // here and the place where the flag is cleared, and none may be added without clearing it.
    if (pending != nullptr) pending->busy = 1;
    // Taken before the step, because it is needed to put the arrows back if the new value is
    // refused.
    LONG old_value = 0;
    (void)GetShownValue(window, descriptor, TRUE, &old_value);
    LONG value = 0;
    SheetState* sheet = GetSheetState(window);
    const int32_t stepped = StepUpDownValue(window, record, wparam, lparam, descriptor,
                                            static_cast<const UpDownSpec*>(kind_data),
                                            sheet != nullptr && sheet->current_unit == 1 ? TRUE : FALSE, &value);
    int32_t result = 0;
    PaperEdges* paper = CurrentPaper(record, state);
    // The stepped value is tried against the paper first and stored only when the fit check
    // answers 1. An answer of -1 restores the old position and tells the user, and any other
    // answer restores it silently.
    if (stepped == 1 && paper != nullptr) {
        const int fit = CheckMarginsFitPaper(record, &paper->edited, paper->paper_id, edge, value, kMarginModeEdit);
        if (fit == -1) {
            SendDlgItemMessageW(window, descriptor->control_id, UDM_SETPOS32, 0, old_value);
            (void)ShowMessageBox(window, kMessageCaption, nullptr, MB_ICONWARNING, kNoRoomMessage, nullptr);
        } else if (fit == 1) {
            // The default handler carries out the step, so the value reaches the setting by the
            // same route as on other pages.
            result = DefaultUpDownHandler(record, message, wparam, lparam, descriptor, kind_data);
        } else {
            SendDlgItemMessageW(window, descriptor->control_id, UDM_SETPOS32, 0, old_value);
        }
    }
    int64_t current = 0;
    // Copies back what the setting really holds, not the value that was tried. After a refused
    // step this leaves the edge unchanged, and after an accepted one it picks up the stored
    // result.
    if (paper != nullptr && ReadCurrentSetting(record, setting, &current)) paper->edited.edge[edge] = static_cast<LONG>(current);
    if (pending != nullptr) pending->busy = 0;
    return result;
}

int32_t MarginDefaultsHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                              const ControlDescriptor* descriptor, const void* kind_data) {
    MarginPageState* state = StateOf(GetMessageWindow(record));
    // Checked before the default action, because a click goes on to use the state. Other messages
    // are passed on without one.
    if (message == WM_COMMAND && state == nullptr) return 1;
    const int32_t result = DefaultButtonHandler(record, message, wparam, lparam, descriptor, kind_data);
    if (message == WM_COMMAND) {
        state->reset_requested = 1;
        // Covers the papers that aren't selected too. Only the working copies change here, while
        // the stored margins wait for SaveMargins.
        for (int32_t i = 0; i < state->count; ++i) state->papers[i].edited = state->defaults;
    }
    return result;
}

// Writes the edited margins to the chosen store; FALSE at the first failure.
bool SaveMargins(MessageRecord* record, SheetState* sheet, MarginPageState* state, bool per_user) {
    int64_t user = 0;
    // Comes before the test for own margins, so a requested reset takes effect even when that
    // switch is off.
    if (state->reset_requested != 0 &&
        settings::ResetUserPaperMargins(sheet->printer, record->context, per_user ? TRUE : FALSE,
                                        sheet->model_registry_key) != settings::kMarginOk)
        return false;
    if (!ReadCurrentSetting(record, settings::kItemOwnMargins, &user)) return false;
    // With own margins off there is nothing to write. This counts as success, and the store
    // recorded in kItemMarginsPerUser remains as it was.
    if (user == 0) return true;
    int64_t orientation = 1;
    if (!ReadCurrentSetting(record, 7, &orientation)) return false;
    const int turn = orientation == 2 ? 2 : 1;
    if (per_user) {
        // Each paper is written on its own, so a failure leaves the earlier papers already saved
        // and the later ones not.
        for (int32_t i = 0; i < state->count; ++i) {
            LONG shown[4];
            ShownFromEdges(state->papers[i].edited, shown);
            if (settings::WriteUserPaperMargins(sheet->printer, record->context, state->papers[i].paper_id, shown,
                                                sheet->model_registry_key, turn) != settings::kMarginOk)
                return false;
        }
    } else {
        // Read again and written once under the printer's lock: papers another process
        // saved meanwhile stay.
        PrinterDataLock lock(sheet->printer_name);
        if (!lock.held()) return false;
        settings::PaperMarginSet* set = settings::LoadPaperMarginSet(sheet->printer);
        if (set == nullptr) return false;
        bool ok = true;
        for (int32_t i = 0; ok && i < state->count; ++i) {
            LONG shown[4];
            ShownFromEdges(state->papers[i].edited, shown);
            // This changes the set in memory only. Nothing reaches the printer until the single
            // save after the loop, and that is skipped if any paper failed.
            ok = settings::SetPaperMarginsRotated(sheet->printer, state->papers[i].paper_id, shown, set, turn) ==
                 settings::kMarginOk;
        }
        ok = ok && settings::SavePaperMarginSet(sheet->printer, set) == settings::kMarginOk;
        (void)settings::FreePaperMarginSet(set);
        if (!ok) return false;
    }
    // Written last, so the setting names a store only once that store holds the margins.
    // InitMarginState reads it the next time to decide where the margins come from.
    return settings::SetItemValueDirect(record->devmode, record->printer_data, settings::kItemMarginsPerUser,
                                        settings::kTypeByte, 1,
                                        static_cast<uint64_t>(per_user ? 1 : 0)) == settings::kItemDone;
}

// Stands in for the default apply step and runs it only after a successful save. Saving comes
// first because MarginPageHandler frees the state when it sees kPsnApply.
int32_t MarginApplyHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int32_t window_number,
                           HandlerArgs* args) {
    SheetState* sheet = GetSheetState(window);
    MarginPageState* state = StateOf(window);
    if (window_number != kWindowNumber || sheet == nullptr || state == nullptr || args == nullptr) return 1;
    // Only a sheet opened for the printer's defaults writes the printer-wide set; any other host
    // writes the user's own margins.
    const bool per_user = DetectSheetHost(window, sheet->printer_name, sheet->sheet_kind) != kSheetHostPrinterDefaults;
    if (!SaveMargins(args->record, sheet, state, per_user)) {
        // Nothing reports success for a save that stopped: the user is told and the sheet stays.
        (void)ShowMessageBox(window, kMessageCaption, nullptr, MB_ICONWARNING, kSaveFailedMessage, nullptr);
        // A property sheet takes its answer to the apply notification from DWLP_MSGRESULT. This
        // value stops the sheet from closing and keeps the current page in front.
        SetWindowLongPtrW(window, DWLP_MSGRESULT, PSNRET_INVALID_NOCHANGEPAGE);
        return 1;
    }
    return DefaultApply(window, message, wparam, lparam, window_number, args);
}

NumberFormat g_margin_format{1, 0};
EditFieldSpec g_margin_field{kEditNumeric | kEditUnsigned | kEditFixedPoint | kEditLength, 4, nullptr,
                             &g_margin_format, kEditCheckOnKillActive | kEditCheckOnKillFocus | kEditCheckOnValidate,
                             nullptr};
// The four margin fields share one spec. MarginEditHandler receives the address of this pointer as
// its kind data and dereferences it once to reach the spec.
EditFieldSpec* g_margin_holder = &g_margin_field;

constexpr uint32_t kUserMarginsSwitch[] = {settings::kItemOwnMargins | kEval};
constexpr uint32_t kPaperList[] = {settings::kItemMarginPaper | kEval};
constexpr uint32_t kLeft[] = {1825 | kEval};
constexpr uint32_t kRight[] = {1826 | kEval};
constexpr uint32_t kTop[] = {1827 | kEval};
constexpr uint32_t kBottom[] = {1828 | kEval};
constexpr uint32_t kLeftRange[] = {1825 | kEval};
constexpr uint32_t kRightRange[] = {1826 | kEval};
constexpr uint32_t kTopRange[] = {1827 | kEval};
constexpr uint32_t kBottomRange[] = {1828 | kEval};
constexpr ListSpec kPapers{kListChoices, 0, 0, kListNoRefill, nullptr, nullptr, nullptr, nullptr};
constexpr int32_t kUnitButtons[] = {1674, 1690};
constexpr RadioSpec kUnitPair{2, kUnitButtons};
constexpr UpDownSpec kPlainUpDown{0};
constexpr StaticSpec kCommonStatic{kStaticStateOnly, 0};
constexpr ButtonActionData kRestoreDefaults{kActionRestoreDefaults, nullptr};

// Rows depend on those before them: the page row makes the state, the list row settles the paper,
// and the margin fields then read both. Each margin setting is bound to a field, a pair of arrows
// and a range text.
constexpr ControlDescriptor kControls[] = {
    {kNoId, 0, nullptr, 0, MarginPageHandler, nullptr, kNoId, kNoId, nullptr},
    {1658, 1, kUserMarginsSwitch, kKindCheckBox, nullptr, nullptr, 1658, 9038, nullptr},
    {1361, 1, kPaperList, kKindListBox, MarginPaperListHandler, &kPapers, 1660, 9039, nullptr},
    {1674, 0, nullptr, kKindRadioButton, MarginUnitHandler, &kUnitPair, kNoId, kNoId, nullptr},
    {1690, 0, nullptr, kKindRadioButton, MarginUnitHandler, &kUnitPair, kNoId, kNoId, nullptr},
    {1666, 1, kLeft, kKindEditField, MarginEditHandler, &g_margin_holder, kNoId, kNoId, nullptr},
    {1681, 1, kRight, kKindEditField, MarginEditHandler, &g_margin_holder, kNoId, kNoId, nullptr},
    {1676, 1, kTop, kKindEditField, MarginEditHandler, &g_margin_holder, kNoId, kNoId, nullptr},
    {1686, 1, kBottom, kKindEditField, MarginEditHandler, &g_margin_holder, kNoId, kNoId, nullptr},
    {1667, 1, kLeft, kKindUpDown, MarginUpDownHandler, &kPlainUpDown, kNoId, kNoId, nullptr},
    {1677, 1, kTop, kKindUpDown, MarginUpDownHandler, &kPlainUpDown, kNoId, kNoId, nullptr},
    {1682, 1, kRight, kKindUpDown, MarginUpDownHandler, &kPlainUpDown, kNoId, kNoId, nullptr},
    {1687, 1, kBottom, kKindUpDown, MarginUpDownHandler, &kPlainUpDown, kNoId, kNoId, nullptr},
    {1661, 0, nullptr, 0, MarginIconHandler, nullptr, kNoId, kNoId, nullptr},
    {1662, 0, nullptr, 0, MarginIconHandler, nullptr, kNoId, kNoId, nullptr},
    {1663, 0, nullptr, 0, MarginIconHandler, nullptr, kNoId, kNoId, nullptr},
    {1664, 0, nullptr, 0, MarginIconHandler, nullptr, kNoId, kNoId, nullptr},
    {1665, 1, kLeftRange, kKindStaticText, RangeTextHandler, &kCommonStatic, kNoId, 9040, nullptr},
    {1680, 1, kRightRange, kKindStaticText, RangeTextHandler, &kCommonStatic, kNoId, 9041, nullptr},
    {1675, 1, kTopRange, kKindStaticText, RangeTextHandler, &kCommonStatic, kNoId, 9042, nullptr},
    {1685, 1, kBottomRange, kKindStaticText, RangeTextHandler, &kCommonStatic, kNoId, 9043, nullptr},
    {1090, 0, nullptr, kKindPushButton, MarginDefaultsHandler, &kRestoreDefaults, kNoId, kNoId, nullptr},
};
// Pairs of control id and help number, ended by two zeros. Each margin's field, arrows, unit and
// range share one number, for example 9070 for the left margin.
constexpr int32_t kHelpMap[] = {
    1658, 9035, 1660, 9040, 1361, 9040, 1673, 9045, 1674, 9050, 1690, 9055, 1670, 9120, 1661, 9065,
    1665, 9070, 1666, 9070, 1667, 9070, 1668, 9070, 1321, 9070, 1662, 9075, 1680, 9080, 1681, 9080,
    1682, 9080, 1683, 9080, 1322, 9080, 1663, 9085, 1675, 9090, 1676, 9090, 1677, 9090, 1678, 9090,
    1323, 9090, 1664, 9095, 1685, 9110, 1686, 9110, 1687, 9110, 1688, 9110, 1324, 9110, 1092, 1520,
    1091, 1530, 1090, 1540, 1341, 7777, 0,    0,
};
constexpr int32_t kExtraIds[] = {1652, 1659, 1665, 1680, 1675, 1685, kNoId};

// Icons of the margin edges by orientation: portrait, landscape.
constexpr int32_t kMarginIcons[4][3] = {{1661, 876, 900}, {1662, 882, 881}, {1663, 884, 883}, {1664, 880, 879}};

}  // namespace

const ControlTable kMarginPageTable{kControls, static_cast<uint16_t>(std::size(kControls)), 9060, kHelpMap, kExtraIds,
                                    0};

INT_PTR CALLBACK MarginPageProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Checked before the message is looked up: once the page's record has been given up, there is
    // nothing left to dispatch to.
    if (ForgetPageRecordAtEnd(window, message)) return 0;
    SlotHandler handler = nullptr;
    int32_t slot = -1;
    // Returning 0 from a dialog procedure leaves the message to the dialog manager's default
    // processing.
    if (!LookupMessageSlot(message, wparam, lparam, kFrameNestedPage, &handler, &slot)) return 0;
    (void)OverrideMessageHandler(MarginApplyHandler, kSlotApply, &handler, slot);
    return DialogResult(
        InvokeMessageHandler(window, message, wparam, lparam, kWindowNumber, kFrameNestedPage, handler, slot));
}

// Gives code outside this file a way to free the state, whose type is known only here. Clearing
// the pointer makes a second call harmless, also after FreeState has already run.
void FreeMarginPageState(SheetState* sheet) {
    if (sheet == nullptr) return;
    delete static_cast<MarginPageState*>(sheet->margins_page);
    sheet->margins_page = nullptr;
}

// Gives the icon of one edge control: 1662 yields 882 for orientation 1 and 881 for orientation 2.
// An unknown control, another orientation or a null output returns 1 and writes nothing.
int LookupMarginIcon(int32_t control_id, int64_t orientation, int32_t* icon) {
    if (icon == nullptr || (orientation != 1 && orientation != 2)) return 1;
    for (const auto& row : kMarginIcons)
        if (row[0] == control_id) {
            *icon = orientation == 1 ? row[1] : row[2];
            return 0;
        }
    return 1;
}

}  // namespace kelv::ui
