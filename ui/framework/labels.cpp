// Labels and the handlers several pages share. A label is built in one buffer of 257
// units: the escaped name takes what the extra text, the mnemonic text and the suffix
// leave, so a long display name is cut and never the suffix that tells what it is.
#include "framework/labels.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "framework/binding.h"
#include "framework/page_services.h"
#include "framework/sheet_state.h"
#include "framework/text_rules.h"
#include "framework/ui_utilities.h"
#include "settings/constraints/constraint_engine.h"
#include "settings/items/item_registry.h"
#include "settings/items/typed_values.h"
#include "settings/model/form_resolution.h"
#include "settings/model/model_context.h"
#include "settings/services/module_services.h"
#include "settings/storage/user_settings.h"
#include "win/commctrl.h"

namespace kelv::ui {
namespace {

// These three ids matter in `UpdateValueTexts` when a setting yields no option list or no display
// state. 0x9039 lies just past the evaluated range 0x9000 to 0x9038, so the two branches there can
// never claim the same setting.
constexpr uint16_t kClearedLabelSetting = 0x9039;
constexpr uint16_t kFirstEvaluatedPseudo = 0x9000;
constexpr uint16_t kLastEvaluatedPseudo = 0x9038;

// Null counts as an empty text, so callers need no check of their own.
size_t Length(const WCHAR* text) {
    return text != nullptr ? std::char_traits<char16_t>::length(text) : 0;
}

// Loads kelvrs string `id` (-3: empty) of at most `chars` units.
std::u16string LoadPart(HINSTANCE module, int32_t id, size_t chars) {
    // No id, no module and a missing string all end as an empty text, so a label can be put
    // together from the parts without testing each one.
    if (id == kNoId || module == nullptr) return {};
    WCHAR buffer[kLabelPartChars + 1] = {};
    // `LoadStringW` counts the terminator in its size, hence the + 1. It also keeps the size from
    // ever being 0, which would make `LoadStringW` store a pointer to the resource in the buffer
    // instead of copying the text.
    const size_t room = std::min(chars, kLabelPartChars) + 1;
    const int n = LoadStringW(module, static_cast<UINT>(id), buffer, static_cast<int>(room));
    return n > 0 ? std::u16string(buffer, static_cast<size_t>(n)) : std::u16string();
}

// Simple case forms of a mnemonic letter: ASCII and Latin-1 letters.
WCHAR UpperOf(WCHAR c) {
    // The Latin-1 small letters lie 0x20 above their capitals: 0xE9 gives 0xC9. 0xF7 is the
    // division sign in the middle of that range, and 0xFF stays out because its capital is not in
    // Latin-1.
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<WCHAR>(c - 0x20);
    return c;
}
WCHAR LowerOf(WCHAR c) {
    // The mirror of `UpperOf`: 0xD7 is the multiplication sign, and 0xDF (sharp s) is left out
    // because it has no capital 0x20 away.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<WCHAR>(c + 0x20);
    return c;
}

// The escaped name cut to at most `limit` units, never inside "&&", a marked letter or a
// surrogate pair.
size_t CutEscapedName(const std::u16string& name, size_t limit) {
    // Walks the name in indivisible steps and stops before the first that would pass the limit.
    // "A&&B" with limit 2 gives 1: "A" fits, but the pair "&&" would end at 3.
    size_t at = 0;
    while (at < name.size()) {
        size_t step = 1;
        // An '&' belongs to the unit behind it, whether that is the second half of "&&" or the
        // marked letter. Cutting between them would leave a lone '&' that marks the first letter
        // of the tail.
        if (name[at] == u'&' && at + 1 < name.size()) step = 2;
        const WCHAR last = name[at + step - 1];
        // When the step ends on a high surrogate, its low half is taken along, so a marked
        // character outside the basic plane is a step of three units.
        if (last >= 0xD800 && last <= 0xDBFF && at + step < name.size()) ++step;
        if (at + step > limit) break;
        at += step;
    }
    return at;
}

// Hands a message on to the default handler of the control's kind; the answer is 0 when the kind
// has none.
int32_t RunKindDefault(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                       const ControlDescriptor* descriptor, const void* kind_data) {
    ControlHandler handler = GetKindDefaultHandler(record);
    return handler != nullptr ? handler(record, message, wparam, lparam, descriptor, kind_data) : 0;
}

// 0 stands for no suffix here, and `SuffixId` turns it into the -3 that the label builders
// understand. Labels with an option list do not come this way: `UpdateValueTexts` picks their
// suffix itself.
uint16_t DefaultSuffixFor(const ControlDescriptor* descriptor) {
    if (descriptor->kind == kKindCheckBox) return 0;
    if (descriptor->kind == kKindPushButton) return descriptor->control_id == kButtonWithoutSuffix ? 0 : 477;
    return kLabelSuffixString;
}

int32_t SuffixId(const ControlDescriptor* descriptor) {
    const uint16_t suffix = DefaultSuffixFor(descriptor);
    return suffix == 0 ? kNoId : suffix;
}

}  // namespace

// Puts one '&' before the first letter of the name that matches the access key, which is the
// character behind the marker in the mnemonic text. With marker "&" and mnemonic "(&Z)", "Size"
// becomes "Si&ze". The name must already be escaped. FALSE with valid arguments means no letter
// was marked, and `out` then holds the unmarked name.
BOOL MarkMnemonic(WCHAR* out, size_t capacity, const WCHAR* name, const WCHAR* mnemonic, const WCHAR* marker) {
    if (out == nullptr || capacity == 0 || name == nullptr) return FALSE;
    const std::u16string source(name);
    std::u16string result = source;
    BOOL marked = FALSE;
    if (marker != nullptr && marker[0] != 0 && mnemonic != nullptr) {
        const WCHAR* at = std::char_traits<char16_t>::find(mnemonic, Length(mnemonic), marker[0]);
        // A marker at the very end of the mnemonic text has no letter behind it, so nothing is
        // marked.
        if (at != nullptr && at[1] != 0) {
            const WCHAR letter = at[1];
            for (size_t i = 0; i < source.size(); ++i) {
                // Both halves of "&&" are skipped: one here, the other by the loop's own step. A
                // mark put between them would break the escape.
                if (source[i] == u'&') {
                    ++i;  // an escaped '&' is no letter of the name
                    continue;
                }
                // Both case forms are tried, so the key is found whichever case the name or the
                // mnemonic text uses, and the first match wins.
                if (source[i] == UpperOf(letter) || source[i] == LowerOf(letter)) {
                    result.insert(i, 1, u'&');
                    marked = TRUE;
                    break;
                }
            }
        }
    }
    // A result that is too long is cut without regard to pairs. `BuildMnemonicLabel` avoids this
    // by passing a buffer with room for the whole name and its mark.
    const size_t n = std::min(result.size(), capacity - 1);
    std::memcpy(out, result.data(), n * sizeof(WCHAR));
    out[n] = 0;
    return marked;
}

// Escapes the name, marks its access key and adds the tail, in the order extra text, mnemonic text
// (if no letter was marked), suffix. An empty name is accepted and gives the tail alone. TRUE says
// that a label was built, even if it had to be cut.
BOOL BuildMnemonicLabel(HINSTANCE module, WCHAR* out, size_t capacity, const WCHAR* name, int32_t mnemonic_id,
                        int32_t suffix_id, const WCHAR* extra) {
    if (out == nullptr || capacity == 0 || name == nullptr) return FALSE;
    // `AppendTextBounded` appends at the end, so the buffer has to start as an empty text.
    out[0] = 0;
    std::u16string escaped;
    for (const WCHAR* p = name; *p != 0; ++p) {
        const size_t width = *p == u'&' ? 2 : 1;
        // An '&' needs two units. The loop stops rather than store half of a pair, so the name may
        // end one unit short of the limit.
        if (escaped.size() + width > kLabelNameChars) break;
        escaped.append(width, *p);
    }
    const std::u16string mnemonic = LoadPart(module, mnemonic_id, kLabelPartChars);
    const std::u16string suffix = LoadPart(module, suffix_id, kLabelPartChars);
    const std::u16string marker = LoadPart(module, kMnemonicMarkerString, kLabelPartChars);
    // Two units more than the longest escaped name: one for the mark that may be inserted, one for
    // the terminator.
    WCHAR marked_name[kLabelNameChars + 2] = {};
    const BOOL marked = MarkMnemonic(marked_name, std::size(marked_name), escaped.c_str(), mnemonic.c_str(),
                                     marker.c_str());
    std::u16string tail = extra != nullptr ? std::u16string(extra) : std::u16string();
    // If the name lacks the letter, the mnemonic text itself goes into the label, so the control
    // still shows its access key.
    if (!marked) tail += mnemonic;
    tail += suffix;
    std::u16string label(marked_name);
    // The name gives way first; a tail longer than the buffer keeps its start.
    const size_t room = capacity - 1;
    // With a capacity of 257 the room is 256. A tail of 20 units and a name of 250 make 270, so
    // the name is cut to at most 236.
    if (label.size() + tail.size() > room) {
        // The comparison comes first because the sizes are unsigned: a tail longer than the room
        // would otherwise wrap to a huge limit.
        const size_t name_room = tail.size() < room ? room - tail.size() : 0;
        label.resize(CutEscapedName(label, name_room));
    }
    label += tail;
    AppendTextBounded(out, label.c_str(), capacity);
    return TRUE;
}

// Does for a name from the resource module what `BuildMnemonicLabel` does for a given one. If
// there is no id, no module or no such string, the answer is FALSE and `out` is left as it was.
BOOL LoadMnemonicLabel(HINSTANCE module, WCHAR* out, size_t capacity, int32_t name_id, int32_t mnemonic_id,
                       int32_t suffix_id, const WCHAR* extra) {
    if (name_id == kNoId || module == nullptr) return FALSE;
    WCHAR name[129] = {};
    if (LoadStringW(module, static_cast<UINT>(name_id), name, 129) <= 0) return FALSE;
    return BuildMnemonicLabel(module, out, capacity, name, mnemonic_id, suffix_id, extra);
}

// Takes the name from the model's record of the setting. The record is released at once because
// only the name is used, and the name is freed here after the label is built. When the lookup
// fails, `out` is not written.
BOOL SettingMnemonicLabel(HWND window, WCHAR* out, size_t capacity, uint16_t setting, int32_t mnemonic_id,
                          int32_t suffix_id, const WCHAR* extra) {
    SheetState* state = GetSheetState(window);
    HINSTANCE module = settings::GetResourceModule();
    if (state == nullptr || module == nullptr) return FALSE;
    WORD kind = 0;
    WORD options = 0;
    WCHAR* name = nullptr;
    settings::ModelRecord* record = nullptr;
    settings::ModelApiError error = 0;
    if (!settings::GetItemModelRecord(state->context, setting, &kind, &options, &name, &record, &error)) return FALSE;
    (void)settings::ReleaseItemModelRecord(record);
    // A record without a name still gives a label, made of the mnemonic text and the suffix.
    const BOOL built = BuildMnemonicLabel(module, out, capacity, name != nullptr ? name : u"", mnemonic_id,
                                          suffix_id, extra);
    if (name != nullptr) GlobalFree(name);
    return built;
}

// Brings a window in line with a setting's state. Nonzero `editable` lets the state alone decide;
// 0 means a read-only sheet, where the window is greyed unless the descriptor's flags say
// otherwise.
void ShowControlState(HWND window, const ControlDescriptor* descriptor, int32_t editable, uint16_t state) {
    if (window == nullptr) return;
    const bool hidden = state == kStateHidden;
    if (editable != 0) {
        // A hidden window is disabled as well, so that its access key cannot reach it while it is
        // out of sight.
        const bool disabled = state == kStateDisabled || state == kStateShownDisabled || hidden;
        EnableWindow(window, disabled ? FALSE : TRUE);
        ShowWindow(window, hidden ? SW_HIDE : SW_SHOW);
        return;
    }
    const uint16_t flags = GetControlFlags(descriptor);
    // This leaves before `ShowWindow`, so in a read-only sheet even the hidden state has no effect
    // on such a control.
    if ((flags & kFlagEnabledWhenReadOnly) != 0) return;
    BOOL enabled = FALSE;
    // The window, usually a label, copies the enabled state of the descriptor's own control. That
    // control must therefore have its final state before this runs.
    if ((flags & kFlagUntouchedWhenReadOnly) != 0 && descriptor != nullptr) {
        HWND control = GetDlgItem(GetParent(window), descriptor->control_id);
        enabled = control != nullptr && IsWindowEnabled(control) ? TRUE : FALSE;
    }
    EnableWindow(window, enabled);
    ShowWindow(window, hidden ? SW_HIDE : SW_SHOW);
}

// Goes through the controls that have a label and refreshes its text and state. With mode
// `kLabelsChanged` it spares texts that cannot have changed; other modes rewrite them. A label the
// window lacks is skipped and does not make the result FALSE.
BOOL UpdateValueTexts(MessageRecord* record, const ControlDescriptor* controls, int32_t count, int mode) {
    HWND window = GetMessageWindow(record);
    SheetState* sheet = GetSheetState(window);
    HINSTANCE module = settings::GetResourceModule();
    if (window == nullptr || sheet == nullptr || controls == nullptr || module == nullptr) return FALSE;
    int32_t editable = 0;
    if (!GetMessageEditable(record, &editable)) return FALSE;
    for (int32_t i = 0; i < count; ++i) {
        const ControlDescriptor* descriptor = &controls[i];
        if (descriptor->label_id == kNoId) continue;
        HWND label = GetDlgItem(window, descriptor->label_id);
        if (label == nullptr) continue;
        uint16_t state = 0;
        // Without a selected binding the setting stays 0: the text is kept, but the label still
        // passes through `ShowControlState` with state 0.
        const uint16_t setting = GetSelectedBinding(window, descriptor) != nullptr
                                     ? GetSelectedSettingId(window, descriptor)
                                     : static_cast<uint16_t>(0);
        if (setting != 0) {
            bool rewrite = mode != kLabelsChanged;
            // A control bound to several settings may have switched to another one, which
            // `IsSettingChanged` for the current setting would not tell, so its label is rewritten
            // each time.
            if (mode == kLabelsChanged)
                rewrite = descriptor->bound_count > 1 ||
                          (descriptor->bound_count == 1 && IsSettingChanged(record, setting));
            // A count of -1 keeps the label's text in all modes, while its state is still applied
            // below.
            if (descriptor->bound_count == -1) rewrite = false;
            settings::OptionList* list = GetSelectedOptionList(window, descriptor);
            uint16_t second = 0;
            WCHAR text[kLabelChars] = {};
            if (list != nullptr && GetSettingDisplayState(window, setting, &state, &second)) {
                // A hidden label without a mnemonic keeps its old text in this mode, since nobody
                // sees it.
                if (mode == kLabelsChanged && state == kStateHidden && descriptor->mnemonic_id == kNoId)
                    rewrite = false;
                const int32_t suffix = descriptor->kind == kKindCheckBox ? kNoId : kLabelSuffixString;
                if (rewrite && (list->title == nullptr || list->title[0] == 0)) {
                    // A list its setting's handler builds has no display name: the model's
                    // name of the setting, else no label at all rather than a lone suffix.
                    if (!SettingMnemonicLabel(window, text, kLabelChars, setting, descriptor->mnemonic_id, suffix,
                                              nullptr))
                        text[0] = 0;
                    SetWindowTextW(label, text);
                } else if (rewrite && BuildMnemonicLabel(module, text, kLabelChars, list->title,
                                                         descriptor->mnemonic_id, suffix, nullptr)) {
                    SetWindowTextW(label, text);
                }
            } else if (setting == kClearedLabelSetting) {
                // The setting of "no label": its text is emptied, and whether the empty
                // label shows is left to the page that chose it (it may have hidden it).
                if (rewrite) SetWindowTextW(label, u"");
                continue;
            } else if (setting >= kFirstEvaluatedPseudo && setting <= kLastEvaluatedPseudo) {
                // These settings have no usable option list, so the constraint check supplies the
                // state. If the check does not finish, the state stays as it was.
                settings::ConstraintResult result;
                if (settings::CheckConstraints(0, sheet->printer, sheet->context, record->devmode,
                                               record->printer_data, nullptr, setting, 0, nullptr, &result, nullptr,
                                               0) == settings::kConstraintDone)
                    state = result.code;
                if (rewrite && state != kStateHidden &&
                    SettingMnemonicLabel(window, text, kLabelChars, setting, descriptor->mnemonic_id,
                                         SuffixId(descriptor), nullptr))
                    SetWindowTextW(label, text);
            }
        }
        ShowControlState(label, descriptor, editable, state);
    }
    return TRUE;
}

// Loads the unit's name once and writes it to each control of the list, which must end with 0. The
// load comes first, so a missing string leaves the old texts in place.
BOOL SetUnitLabels(HWND window, int unit, const int32_t* ids) {
    HINSTANCE module = settings::GetResourceModule();
    if (window == nullptr || ids == nullptr || module == nullptr) return FALSE;
    WCHAR text[33] = {};
    if (LoadStringW(module, unit == 0 ? kMillimetreString : kInchString, text, 33) <= 0) return FALSE;
    for (; *ids != 0; ++ids) SetDlgItemTextW(window, *ids, text);
    return TRUE;
}

// The limits come in as shown metric values and are converted here for unit 1, so a caller must
// not convert them beforehand.
BOOL FormatSettingRangeText(HWND window, uint16_t setting, LONG minimum, LONG maximum, int unit, WCHAR* out,
                            size_t capacity) {
    SheetState* state = GetSheetState(window);
    if (state == nullptr || out == nullptr) return FALSE;
    if (unit == 1) {
        minimum = MetricToInchUnits(minimum, setting);
        maximum = MetricToInchUnits(maximum, setting);
        int32_t options[2] = {0, 0};
        if (settings::IsUserPaperSlotSizeItem(setting) && GetSizeDisplayOptions(state, options) && options[1] == 1) {
            // Rounds to the nearest ten, because these sizes are shown in tenths of an inch: 1234
            // becomes 1230 and 1235 becomes 1240.
            minimum = (minimum + 5) / 10 * 10;
            maximum = (maximum + 5) / 10 * 10;
        }
    }
    int decimals = 0;
    // Settings without decimals of their own are written as whole numbers.
    if (!GetMeasureDecimals(setting, unit, &decimals)) decimals = 0;
    return FormatRangeText(settings::GetResourceModule(), minimum, maximum, decimals, unit, out, capacity);
}

// On activation or refresh, writes the setting's name with its allowed range into the control. The
// range goes in as the extra text, so it stands between the name and the suffix and a long name is
// cut before it. If a step fails, the old text stays.
int32_t RangeTextHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                         const ControlDescriptor* descriptor, const void* kind_data) {
    HWND window = GetMessageWindow(record);
    SheetState* state = GetSheetState(window);
    if (IsActivationOrRefresh(message, lparam) && state != nullptr && descriptor != nullptr &&
        GetBoundSettingCount(descriptor) > 0) {
        LONG minimum = 0;
        LONG maximum = 0;
        int32_t low = 0;
        int32_t high = 0;
        // Takes the first bound setting, not the selected one. The mask drops the evaluation
        // flags: 0x30105 gives 0x0105.
        const uint16_t setting = static_cast<uint16_t>(descriptor->bound_ids[0] & 0xFFFF);
        if (GetControlValueRange(record, descriptor, &low, &high)) {
            (void)ConvertDisplayValue(kStoredToShown, setting, settings::kTypeInt32, &low, &minimum);
            (void)ConvertDisplayValue(kStoredToShown, setting, settings::kTypeInt32, &high, &maximum);
            WCHAR range[kLabelChars] = {u' '};  // set apart from the name
            WCHAR text[kLabelChars] = {};
            if (FormatSettingRangeText(window, setting, minimum, maximum, state->current_unit, range + 1,
                                       kLabelChars - 1) &&
                SettingMnemonicLabel(window, text, kLabelChars, setting, descriptor->mnemonic_id,
                                     kLabelSuffixString, range))
                SetDlgItemTextW(window, descriptor->control_id, text);
        }
    }
    // The kind's default runs for all messages, after the text is set, and its answer is the
    // result.
    return RunKindDefault(record, message, wparam, lparam, descriptor, kind_data);
}

int32_t UnitLabelHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                         const ControlDescriptor* descriptor, const void* kind_data) {
    HWND window = GetMessageWindow(record);
    SheetState* state = GetSheetState(window);
    if (IsActivationOrRefresh(message, lparam) && state != nullptr && descriptor != nullptr) {
        // `SetUnitLabels` reads up to a 0, so the single id needs one behind it.
        const int32_t ids[] = {descriptor->control_id, 0};
        (void)SetUnitLabels(window, state->current_unit, ids);
    }
    return RunKindDefault(record, message, wparam, lparam, descriptor, kind_data);
}

// Ties a pair of radio buttons to the sheet's unit: the first id is millimetres, the second
// inches. The kind's default runs first, so the button checked here is the one that remains.
int32_t UnitRadioHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                         const ControlDescriptor* descriptor, const void* kind_data) {
    const int32_t result = RunKindDefault(record, message, wparam, lparam, descriptor, kind_data);
    HWND window = GetMessageWindow(record);
    SheetState* state = GetSheetState(window);
    const auto* spec = static_cast<const RadioSpec*>(kind_data);
    // Both ids are read below, so a shorter list is turned away with 1, although the default has
    // already run.
    if (state == nullptr || spec == nullptr || spec->ids == nullptr || spec->count < 2) return 1;
    if (IsActivationOrRefresh(message, lparam)) {
        (void)CheckRadioButton(window, spec->ids[0], spec->ids[1], spec->ids[state->current_unit == 1 ? 1 : 0]);
    } else if (message == WM_COMMAND) {
        // Any id other than the second button's selects millimetres. The unit is stored before the
        // refresh is requested because the range and unit label handlers read it when they redraw.
        state->current_unit = static_cast<int16_t>(LOWORD(wparam) == static_cast<WORD>(spec->ids[1]) ? 1 : 0);
        (void)RequestControlRefresh(record, 1, nullptr, descriptor);
    }
    return result;
}

// Restores defaults in a window that is otherwise read-only. In an editable window, or for any
// message but WM_COMMAND, the kind's default does the work. Returns 0 when all went through and 1
// when a step failed.
int32_t ResetUserSettingsHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                 const ControlDescriptor* descriptor, const void* kind_data) {
    int32_t editable = 1;
    if (message != WM_COMMAND || !GetMessageEditable(record, &editable) || editable != 0 || descriptor == nullptr)
        return RunKindDefault(record, message, wparam, lparam, descriptor, kind_data);
    HWND window = GetMessageWindow(record);
    SetFocus(GetDlgItem(window, descriptor->control_id));
    int32_t number = 0;
    const ControlDescriptor* controls = nullptr;
    int32_t count = 0;
    if (!GetMessageWindowNumber(record, &number) || !GetControlTable(window, number, &controls, &count)) return 1;
    for (int32_t i = 0; i < count; ++i) {
        const ControlDescriptor& control = controls[i];
        if (control.control_id == kNoId || control.bound_ids == nullptr) continue;
        // A bound count of 0 or -1 gives no pass through this loop.
        for (int32_t b = 0; b < control.bound_count; ++b) {
            const settings::DDMID setting = static_cast<settings::DDMID>(control.bound_ids[b] & 0xFFFF);
            // Settings that are not user settings keep their values, since the sheet is read-only
            // for them.
            if (!settings::IsUserSettingItem(setting)) continue;
            // The first failure ends the run: settings already reset keep their defaults, and no
            // refresh is requested.
            if (!settings::ApplyItemDefault(record->context, record->devmode, setting, record->printer_data)) return 1;
        }
    }
    (void)RequestControlRefresh(record, 1, nullptr, descriptor);
    return 0;
}

// The kind's default sees all messages first. For WM_COMMAND its answer is replaced by whether the
// page was opened: 0 for yes, 1 for no.
int32_t WebPageButtonHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                             const ControlDescriptor* descriptor, const void* kind_data) {
    const int32_t result = RunKindDefault(record, message, wparam, lparam, descriptor, kind_data);
    if (message != WM_COMMAND) return result;
    return GetDeviceLookups().open_device_web_page(GetMessageWindow(record)) ? 0 : 1;
}

// Tests which setting another control of the same window has selected. The return value tells
// whether the test could be made; the outcome is in `matched`, which is not written on FALSE.
BOOL MatchControlSetting(MessageRecord* record, HWND window, const ControlDescriptor* descriptor,
                         const RelatedSettingTest* test, int32_t* matched) {
    (void)descriptor;
    if (test == nullptr || matched == nullptr) return FALSE;
    int32_t number = 0;
    if (!GetMessageWindowNumber(record, &number)) return FALSE;
    const ControlDescriptor* other = FindControlDescriptor(window, number, test->control_id);
    if (other == nullptr) return FALSE;
    SettingValue* binding = GetSelectedBinding(window, other);
    // A control without a selected binding counts as a match, so what depends on it is shown
    // rather than hidden.
    if (binding == nullptr) {
        *matched = 1;
        return TRUE;
    }
    bool same = binding->setting == test->setting;
    // Mode 1 also asks for the value, compared by the binding's own type; with other modes the
    // same setting is enough.
    if (same && test->mode == 1) {
        const int64_t wanted = test->value;
        same = settings::CompareTypedValues(binding->type, &binding->slot, &wanted) == 0;
    }
    *matched = same ? 1 : 0;
    return TRUE;
}

// Shows and enables the control and its partner on a match, and hides and disables both otherwise.
// When the test cannot be made, neither window is touched.
BOOL ShowByRelatedSetting(MessageRecord* record, HWND window, const ControlDescriptor* descriptor,
                          const RelatedSettingTest* test) {
    int32_t matched = 0;
    // `MatchControlSetting` also refuses a null `test`, so it has to succeed before `partner_id`
    // is read below.
    if (descriptor == nullptr || !MatchControlSetting(record, window, descriptor, test, &matched)) return FALSE;
    const int32_t ids[] = {descriptor->control_id, test->partner_id};
    for (int32_t id : ids) {
        // A partner id of -3 means the control has no partner.
        if (id == kNoId) continue;
        HWND control = GetDlgItem(window, id);
        if (control == nullptr) continue;
        EnableWindow(control, matched != 0 ? TRUE : FALSE);
        ShowWindow(control, matched != 0 ? SW_SHOW : SW_HIDE);
    }
    return TRUE;
}

}  // namespace kelv::ui
