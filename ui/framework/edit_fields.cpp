// Edit fields: numbers shown with their decimals and unit and read back with sign and
// decimal rules; texts kept within their ANSI bytes, committed on every change and checked
// against their rules when the user leaves the field, the page or the dialog. The
// control's text is not bounded by its limit (WM_SETTEXT ignores EM_LIMITTEXT), so every
// copy into a field's record is cut to the record's room.
#include "framework/edit_fields.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "framework/binding.h"
#include "framework/control_kinds.h"
#include "framework/sheet_state.h"
#include "framework/ui_utilities.h"
#include "settings/items/item_access.h"
#include "settings/items/typed_values.h"
#include "settings/jobticket/passcode.h"
#include "settings/model/model_context.h"
#include "settings/services/settings_utilities.h"
#include "win/commctrl.h"

namespace kelv::ui {
namespace {

// After ShowEditValue sets this control's text, it also sends the window a WM_SETTEXT with this id
// as wparam.
constexpr int32_t kEchoedControl = 4045;
constexpr UINT kRuleCaption = 265;
// Setting whose value, when not 0, replaces the lower bound quoted in the message for four of the
// settings in ShowTextRuleMessage.
constexpr int32_t kMinimumSetting = 4366;

// A commit from a change is not run again from inside itself. Dialogs run on the thread
// that made them, so each thread keeps its own flags.
thread_local bool t_edit_commit_running = false;
// Combo boxes have their own flag; TrackEditChange picks between the two by its mode, so a running
// edit commit does not hold back one from a combo box.
thread_local bool t_combo_commit_running = false;

// Counts UTF-16 units, not bytes or characters; null counts as empty.
size_t Length(const WCHAR* text) {
    return text != nullptr ? std::char_traits<char16_t>::length(text) : 0;
}

// Copies what fits of `text` into `target` of `chars` units, terminated.
void CopyBounded(WCHAR* target, size_t chars, const WCHAR* text) {
    if (target == nullptr || chars == 0) return;
    // One unit is kept for the terminator: with chars 5 and a text of 8 units, 4 are copied and
    // the 0 lands at index 4. A null text empties the target.
    const size_t n = std::min(Length(text), chars - 1);
    if (n > 0) std::memcpy(target, text, n * sizeof(WCHAR));
    target[n] = 0;
}

// Returns a new block the caller must release with GlobalFree. Null gives an empty string, not
// null; null comes back when the allocation fails. GPTR zeroes the block, so the terminator is
// already in place.
WCHAR* GlobalText(const WCHAR* text) {
    const size_t n = Length(text);
    auto* copy = static_cast<WCHAR*>(GlobalAlloc(GPTR, (n + 1) * sizeof(WCHAR)));
    if (copy != nullptr && n > 0) std::memcpy(copy, text, n * sizeof(WCHAR));
    return copy;
}

// This flag splits nearly every function here in two: text fields keep their texts in a pending
// record and can be refused with a message, number fields do neither.
bool IsTextField(const EditFieldSpec* spec) {
    return (spec->flags & kEditText) != 0;
}

// Settings whose value ConvertLengthForEdit treats as a length. Any other setting passes through
// it unconverted and gets FALSE.
bool IsLengthSetting(uint16_t setting) {
    return setting == 268 || setting == 269 || setting == 324 || setting == 460 || setting == 461 ||
           setting == 470 || (setting >= 1825 && setting <= 1828) || setting == 1863 || setting == 1864;
}

// Pending records are stored under control id plus window; adding, finding and removing must all
// use this same subkey.
uint64_t SubkeyOf(HWND window) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(window));
}

// The kind data points at a pointer to the spec, not at the spec itself, hence the extra
// dereference.
const EditFieldSpec* SpecOf(const void* kind_data) {
    const auto* holder = static_cast<EditFieldSpec* const*>(kind_data);
    return holder != nullptr ? *holder : nullptr;
}

// Frees the two texts before the record that holds them. It does not unlink anything, so a record
// that is in the page data must be removed from there first.
void FreePending(PendingEditText* pending) {
    if (pending == nullptr) return;
    if (pending->stored != nullptr) GlobalFree(pending->stored);
    if (pending->window_text != nullptr) GlobalFree(pending->window_text);
    GlobalFree(pending);
}

// The control's text, at most `chars` characters.
std::u16string ControlText(HWND window, int32_t id, size_t chars) {
    // One more unit than asked for, since GetDlgItemTextW counts the terminator in its limit. The
    // buffer starts as zeros, so a failed read gives an empty text.
    std::vector<WCHAR> text(chars + 1, 0);
    GetDlgItemTextW(window, id, text.data(), static_cast<int>(chars + 1));
    return std::u16string(text.data());
}

// The setting's text in the record's settings; null when it cannot be read.
// The setting's text, copied unit by unit: a string item may sit at an odd offset of the
// settings. FALSE for a setting that is no string.
bool SettingText(MessageRecord* record, uint16_t setting, std::u16string* out) {
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    out->clear();
    if (settings::GetItemValue(setting, record->devmode, record->printer_data, &type, &size, &slot) !=
            settings::kItemDone ||
        type != settings::kTypeString)
        return false;
    const BYTE* bytes = nullptr;
    // For a string setting the 64-bit slot holds the address of the text, so the pointer is copied
    // out of it rather than converted from a number.
    std::memcpy(&bytes, &slot, sizeof bytes);
    // The size is in bytes and a unit needs two: with size 5 units are read at 0 and 2, and the
    // odd last byte is left. A null pointer gives an empty text and still true.
    for (LONG at = 0; bytes != nullptr && at + 1 < size; at += 2) {
        char16_t unit = 0;
        std::memcpy(&unit, bytes + at, sizeof unit);
        if (unit == 0) break;
        out->push_back(unit);
    }
    return true;
}

// Writes straight into the record's settings, without the change handling of ChangeControlSetting.
// The size is in bytes with the terminator: "abc" gives (3 + 1) * 2 = 8.
BOOL WriteSettingText(MessageRecord* record, uint16_t setting, const WCHAR* text) {
    if (text == nullptr) return FALSE;
    return settings::SetItemValueDirect(record->devmode, record->printer_data, setting, settings::kTypeString,
                                        static_cast<LONG>((Length(text) + 1) * sizeof(WCHAR)),
                                        static_cast<const void*>(text)) == settings::kItemDone;
}

// The passcode in clear, or the stored text when it does not unscramble.
WCHAR* ClearPasscode(const WCHAR* stored) {
    // Either way the result is a new block for the caller to free. A null or empty text skips the
    // unscrambling and gives an empty copy.
    WCHAR* clear = nullptr;
    if (stored != nullptr && stored[0] != 0 && settings::ScramblePasscode(2, stored, &clear)) return clear;
    return GlobalText(stored != nullptr ? stored : u"");
}

// The text in stored form: scrambled for passcodes (an empty passcode stays empty).
WCHAR* StoredForm(const EditFieldSpec* spec, const WCHAR* text) {
    // Null text also comes back as an empty copy, so a null result means that the allocation or
    // the scrambling failed. The caller frees the result.
    if ((spec->flags & kEditPasscode) == 0 || text == nullptr || text[0] == 0) return GlobalText(text);
    WCHAR* scrambled = nullptr;
    return settings::ScramblePasscode(settings::kScrambleMode, text, &scrambled) ? scrambled : nullptr;
}

// SetFocus sends its focus messages before it returns, so a kill-focus handler of another control
// can run inside this call.
void FocusField(MessageRecord* record, const ControlDescriptor* descriptor) {
    SetFocus(GetDlgItem(GetMessageWindow(record), descriptor->control_id));
}

// The maximum of the field's setting in the shown form.
LONG ShownMaximum(MessageRecord* record, const ControlDescriptor* descriptor, EditFieldSpec* spec, uint16_t setting,
                  int32_t maximum) {
    LONG shown = maximum;
    // Same order as in ShowEditValue: first the display conversion, then the length. ReadEditValue
    // adds 1 to the result to mark an invalid number.
    if (spec->number_format != nullptr && spec->number_format->convert != 0) {
        const LONG stored = shown;
        (void)ConvertDisplayValue(kStoredToShown, setting, settings::kTypeInt32, &stored, &shown);
    }
    if ((spec->flags & kEditLength) != 0) {
        const LONG stored = shown;
        (void)ConvertLengthForEdit(GetMessageWindow(record), kStoredToShown, setting, settings::kTypeInt32, &stored,
                                   &shown, spec);
    }
    (void)descriptor;
    return shown;
}

// The setting's display name; empty when the model has none.
std::u16string SettingTitle(MessageRecord* record, uint16_t setting) {
    WORD kind = 0;
    WORD options = 0;
    WCHAR* name = nullptr;
    settings::ModelRecord* model_record = nullptr;
    settings::ModelApiError error = 0;
    std::u16string title;
    if (settings::GetItemModelRecord(GetMessageModelContext(record), setting, &kind, &options, &name, &model_record,
                                     &error)) {
        (void)settings::ReleaseItemModelRecord(model_record);
        // The name is a block of its own: it is still read after the model record has been
        // released, and it is freed here.
        if (name != nullptr) {
            title = name;
            GlobalFree(name);
        }
    }
    return title;
}

}  // namespace

// The pointer stays owned by the page data. Null means that the field has not been initialised or
// was already cleared.
PendingEditText* FindPendingEditText(HWND window, int32_t control_id) {
    return static_cast<PendingEditText*>(FindPageData(0, window, static_cast<uint64_t>(control_id), SubkeyOf(window)));
}

// Converts a length between its stored and shown units and, on the way, adapts the spec to the
// sheet's current unit. For a setting that is no length, out still receives the raw value although
// the result is FALSE; callers that ignore the result rely on that.
BOOL ConvertLengthForEdit(HWND window, int mode, uint16_t setting, settings::ItemValueType type, const void* value,
                          LONG* out, EditFieldSpec* spec) {
    if (value == nullptr || out == nullptr) return FALSE;
    // Read as unsigned so that the high 16 bits reach the masking below unchanged.
    const DWORD raw = settings::GetTypedValueAsUInt(type, value);
    *out = static_cast<LONG>(raw);
    if (!IsLengthSetting(setting)) return FALSE;
    SheetState* state = GetSheetState(window);
    // Without a sheet state the unit counts as 0, for which the value is not converted.
    const int unit = state != nullptr && state->current_unit == 1 ? 1 : 0;
    if (spec != nullptr && spec->number_format != nullptr) {
        int decimals = 0;
        // This writes into the field's own number format, so whoever formats or parses must read
        // the decimals after this call, not before.
        if (GetMeasureDecimals(setting, unit, &decimals)) spec->number_format->decimals = decimals;
        // For these three settings the fixed-point flag follows the unit and is cleared again when
        // the unit goes back to 0.
        if (setting == 268 || setting == 269 || setting == 324) {
            if (unit == 1)
                spec->flags = static_cast<uint16_t>(spec->flags | kEditFixedPoint);
            else
                spec->flags = static_cast<uint16_t>(spec->flags & ~kEditFixedPoint);
        }
    }
    // Placed after the block above on purpose: in unit 0 the value stays as it is, but decimals
    // and flag must still be updated.
    if (unit == 0) return TRUE;
    auto convert = [&](LONG v) {
        return mode == kShownToStored ? settings::HundredthInchToTenthMm(v) : MetricToInchUnits(v, setting);
    };
    // 460 and 461 are converted as whole 32-bit values. For the others a raw 0x00020064 converts
    // just 0x0064, that is 100, and puts 0x0002 back on top.
    if (setting == 460 || setting == 461) {
        *out = convert(static_cast<LONG>(raw));
    } else {
        // The low 16 bits carry the length; the high 16 bits stay as they are.
        const LONG low = convert(static_cast<LONG>(raw & 0xFFFF));
        *out = static_cast<LONG>((raw & 0xFFFF0000u) | (static_cast<DWORD>(low) & 0xFFFFu));
    }
    return TRUE;
}

// Writes the setting's current value into the control: passcodes in clear, numbers converted and
// formatted. Besides the first display it serves as the way back, since refused input is replaced
// by calling it again.
BOOL ShowEditValue(MessageRecord* record, const ControlDescriptor* descriptor, EditFieldSpec* spec) {
    HWND window = GetMessageWindow(record);
    if (window == nullptr || descriptor == nullptr || spec == nullptr) return FALSE;
    SettingValue* binding = GetSelectedBinding(window, descriptor);
    if (binding == nullptr) return FALSE;
    const uint16_t setting = binding->setting;
    WCHAR* text = nullptr;
    if (IsTextField(spec)) {
        std::u16string current;
        // A setting that cannot be read is shown as empty text; it does not make the call fail.
        const bool read = SettingText(record, setting, &current);
        text = (spec->flags & kEditPasscode) != 0 ? ClearPasscode(read ? current.c_str() : nullptr)
                                                  : GlobalText(current.c_str());
    } else {
        LONG value = settings::GetTypedValueAsInt(binding->type, &binding->slot);
        if (binding->type == settings::kTypeUInt32)
            value = static_cast<LONG>(settings::GetTypedValueAsUInt(binding->type, &binding->slot));
        settings::ItemValueType type = binding->type;
        if (spec->number_format != nullptr) {
            // The display conversion comes before the length conversion; CheckEditField undoes
            // them in the opposite order. Its result is a 32-bit number, so the type changes with
            // it.
            if (spec->number_format->convert != 0) {
                LONG shown = value;
                (void)ConvertDisplayValue(kStoredToShown, setting, type, &binding->slot, &shown);
                value = shown;
                type = settings::kTypeInt32;
            }
            if ((spec->flags & kEditLength) != 0) {
                const LONG stored = value;
                // 16-bit types keep their type, so their signedness is respected when the value is
                // read again; any other type is taken as the 32-bit number it now is.
                const settings::ItemValueType from = type == settings::kTypeUInt16 || type == settings::kTypeInt16
                                                          ? type
                                                          : settings::kTypeInt32;
                // A field flagged as a length whose setting is not in IsLengthSetting is not shown
                // at all, as the FALSE is not ignored here.
                if (!ConvertLengthForEdit(window, kStoredToShown, setting, from, &stored, &value, spec)) return FALSE;
            }
        }
        // Decimals and the fixed-point flag are read here, after ConvertLengthForEdit may have
        // changed both.
        const int decimals = spec->number_format != nullptr ? spec->number_format->decimals : 0;
        const BOOL is_signed = (spec->flags & kEditSigned) != 0 ? TRUE : FALSE;
        const BOOL formatted = (spec->flags & kEditFixedPoint) != 0
                                   ? FormatFixedPoint(&text, decimals, is_signed, spec->flags, value)
                                   : FormatNumberText(&text, decimals, is_signed, settings::kTypeInt32, value);
        if (!formatted) return FALSE;
    }
    if (text == nullptr) return FALSE;
    // An edit control reports the new text with EN_CHANGE before this call returns, so
    // TrackEditChange can run for the field in between.
    SetDlgItemTextW(window, descriptor->control_id, text);
    // The handler of control 4045 follows its text.
    if (descriptor->control_id == kEchoedControl)
        SendMessageW(window, WM_SETTEXT, kEchoedControl, reinterpret_cast<LPARAM>(text));
    // Both calls above are synchronous, so the text is no longer needed by them.
    GlobalFree(text);
    int32_t editable = 0;
    uint16_t state = 0;
    // The display state is refreshed just on an editable page; on others the text alone is
    // updated.
    if (GetMessageEditable(record, &editable) && editable != 0) (void)RefreshDisplayState(window, descriptor, &state);
    return TRUE;
}

// Prepares the field when its page becomes active: limit, shown value, then a fresh pending
// record. On the first activation no record exists while the text is being set, so the EN_CHANGE
// this raises commits nothing.
BOOL InitEditField(HWND window, MessageRecord* record, const ControlDescriptor* descriptor, EditFieldSpec* spec) {
    if (window == nullptr || descriptor == nullptr || spec == nullptr || spec->max_chars < 0) return FALSE;
    const UINT limit_message = descriptor->kind == kKindComboBox ? CB_LIMITTEXT : EM_LIMITTEXT;
    SendDlgItemMessageW(window, descriptor->control_id, limit_message, static_cast<WPARAM>(spec->max_chars), 0);
    if (!ShowEditValue(record, descriptor, spec)) return FALSE;
    auto* pending = static_cast<PendingEditText*>(GlobalAlloc(GPTR, sizeof(PendingEditText)));
    if (pending == nullptr) return FALSE;
    // Number fields get a record too, with both texts null; the kill-focus handlers require one
    // before they commit.
    if (IsTextField(spec)) {
        const size_t chars = static_cast<size_t>(spec->max_chars) + 1;
        // A scrambled passcode is longer than the typed one, so its stored form gets room for the
        // Base64 size. With max_chars 16 the window text has 17 units in either case.
        const size_t stored_chars = (spec->flags & kEditPasscode) != 0
                                        ? static_cast<size_t>(settings::GetBase64EncodedSize(spec->max_chars)) + 1
                                        : chars;
        pending->window_text = static_cast<WCHAR*>(GlobalAlloc(GPTR, chars * sizeof(WCHAR)));
        pending->stored = static_cast<WCHAR*>(GlobalAlloc(GPTR, stored_chars * sizeof(WCHAR)));
        pending->window_chars = chars;
        pending->stored_chars = stored_chars;
        if (pending->window_text == nullptr || pending->stored == nullptr) {
            FreePending(pending);
            return FALSE;
        }
        // Read back from the control, so the record starts with the text the user really sees.
        const std::u16string shown = ControlText(window, descriptor->control_id, chars - 1);
        CopyBounded(pending->window_text, chars, shown.c_str());
        WCHAR* stored = StoredForm(spec, shown.c_str());
        CopyBounded(pending->stored, stored_chars, stored);
        // When the stored form could not be made, CopyBounded has left an empty text in the
        // record.
        if (stored != nullptr) GlobalFree(stored);
    }
    // A record left from a deactivation that was refused gives way to the new one.
    if (PendingEditText* old = FindPendingEditText(window, descriptor->control_id)) {
        (void)RemovePageData(0, window, static_cast<uint64_t>(descriptor->control_id), SubkeyOf(window));
        FreePending(old);
    }
    // 0 means success, and from then on the page data holds the record; on failure it is still
    // ours to free.
    if (AddPageData(0, window, static_cast<uint64_t>(descriptor->control_id), SubkeyOf(window), pending) != 0) {
        FreePending(pending);
        return FALSE;
    }
    return TRUE;
}

// Ends the field's pending state. A second call finds nothing and returns FALSE, as happens when
// PSN_APPLY follows a PSN_KILLACTIVE that already cleared it.
BOOL ClearPendingEditText(MessageRecord* record, const ControlDescriptor* descriptor) {
    HWND window = GetMessageWindow(record);
    if (descriptor == nullptr) return FALSE;
    PendingEditText* pending = FindPendingEditText(window, descriptor->control_id);
    if (pending == nullptr) return FALSE;
    (void)RemovePageData(0, window, static_cast<uint64_t>(descriptor->control_id), SubkeyOf(window));
    FreePending(pending);
    return TRUE;
}

// Reads the control without changing any setting. 0 means a value was read, -2 that the input is
// invalid, -1 that reading was impossible. With check 0 the rules and the byte range are skipped,
// but the text must still convert exactly to ANSI. For text, the caller frees value->text.
int32_t ReadEditValue(MessageRecord* record, const ControlDescriptor* descriptor, EditValue* value,
                      EditFieldSpec* spec, int32_t check) {
    HWND window = GetMessageWindow(record);
    if (window == nullptr || descriptor == nullptr || value == nullptr || spec == nullptr || spec->max_chars < 0)
        return -1;
    value->number = 0;
    value->text = nullptr;
    const uint16_t setting = GetSelectedSettingId(window, descriptor);
    int32_t minimum = 0;
    int32_t maximum = spec->max_chars;  // what a combo box keeps
    if (!GetControlValueRange(record, descriptor, &minimum, &maximum)) return -1;
    const std::u16string typed = ControlText(window, descriptor->control_id, static_cast<size_t>(spec->max_chars));
    char* ansi = nullptr;
    DWORD bytes = 0;
    // False when the text cannot be carried over to ANSI exactly; that makes a number invalid and
    // a text -2, whatever check says.
    const bool exact = WideToAnsiExact(typed.c_str(), &ansi, &bytes) != FALSE;
    if (!IsTextField(spec)) {
        LONG number = 0;
        bool valid = exact;
        if (valid && check != 0) {
            static const UINT kSingle[] = {kSingleByteDigitRanges, 0};
            static const UINT kDouble[] = {kDoubleByteDigitRanges, 0};
            const int decimals = spec->number_format != nullptr ? spec->number_format->decimals : 0;
            valid = ValidateText(typed.c_str(), kSingle, kDouble, nullptr, nullptr, spec->flags, decimals) != FALSE;
        }
        if (valid) {
            // The range is not tested for numbers: a number that parses is returned even when it
            // lies outside minimum and maximum.
            const int decimals = spec->number_format != nullptr ? spec->number_format->decimals : 0;
            valid = ((spec->flags & kEditFixedPoint) != 0 ? ParseFixedPoint(ansi, &number, decimals, spec->flags)
                                                          : ParseDecimalAnsi(ansi, &number)) != FALSE;
        }
        if (ansi != nullptr) GlobalFree(ansi);
        if (!valid) {
            // An invalid number is replaced by one above the largest shown value: with a maximum
            // of 99 and no conversion it becomes 100.
            value->number = ShownMaximum(record, descriptor, spec, setting, maximum) + 1;
            return -2;
        }
        value->number = number;
        return 0;
    }
    if (ansi != nullptr) GlobalFree(ansi);
    if (!exact) return -2;
    if (check != 0) {
        const TextRules* rules = spec->rules;
        if (!ValidateText(typed.c_str(), rules != nullptr ? rules->single_ranges : nullptr,
                          rules != nullptr ? rules->double_ranges : nullptr,
                          rules != nullptr ? rules->single_forbidden : nullptr,
                          rules != nullptr ? rules->double_forbidden : nullptr, spec->flags, 0))
            return -2;
        // With this flag an empty text passes even if the minimum would forbid it.
        const bool empty_ok = typed.empty() && (spec->flags & kEditEmptyValidOrCut) != 0;
        // Limits count ANSI bytes, not characters, so a double-byte character weighs two.
        if (!empty_ok && (static_cast<int32_t>(bytes) < minimum || static_cast<int32_t>(bytes) > maximum)) return -2;
    }
    value->text = GlobalText(typed.c_str());
    return value->text != nullptr ? 0 : -1;
}

// Tells the user which rule the text broke. A spec without rules or without a message id stays
// silent.
void ShowTextRuleMessage(MessageRecord* record, const ControlDescriptor* descriptor, EditFieldSpec* spec) {
    HWND window = GetMessageWindow(record);
    if (spec == nullptr || spec->rules == nullptr || spec->rules->message == kNoId || descriptor == nullptr) return;
    PendingEditText* pending = FindPendingEditText(window, descriptor->control_id);
    // The box takes the focus from the field, and the kill-focus this causes can lead back here;
    // the flag keeps a second box from opening.
    if (pending != nullptr && pending->message_shown != 0) return;
    const uint16_t setting = GetSelectedSettingId(window, descriptor);
    int32_t minimum = 0;
    int32_t maximum = spec->max_chars;
    (void)GetControlValueRange(record, descriptor, &minimum, &maximum);
    // The bounds changed from here on appear just in the message; ReadEditValue has already judged
    // the text by the control's own range.
    if (setting == 5129 || setting == 5147) minimum = 1;
    if (setting == 5130 || setting == 5159 || setting == 5181 || setting == 5182) {
        const uint64_t least = settings::GetTypedItemValue(record->devmode, record->printer_data, kMinimumSetting,
                                                           settings::kTypeUInt16);
        if (least != 0) minimum = static_cast<int32_t>(least);
    }
    const std::u16string title = SettingTitle(record, setting);
    const int32_t id = spec->rules->message;
    WCHAR* text = nullptr;
    // Stays FALSE for a message id not listed below; the box then gets the id itself instead of a
    // formatted text.
    BOOL made = FALSE;
    // Each message takes its own arguments, in the order of its placeholders. For a maximum of 64,
    // message 425 gets the minimum, 64, 64 and 32, the last being half the maximum.
    if (id == 425)
        made = FormatResourceString(window, &text, 0, 425, title.c_str(), minimum, maximum, maximum, maximum / 2);
    else if (id == 445 || id == 447 || id == 738 || id == 743)
        made = FormatResourceString(window, &text, 0, static_cast<UINT>(id), title.c_str(), minimum, maximum);
    else if (id == 737)
        made = FormatResourceString(window, &text, 0, 737, title.c_str(), maximum);
    if (pending != nullptr) pending->message_shown = 1;
    (void)ShowMessageBox(window, kRuleCaption, nullptr, MB_ICONWARNING, made ? kNoId : id, made ? text : nullptr);
    if (pending != nullptr) pending->message_shown = 0;
    if (text != nullptr) GlobalFree(text);
}

// Reads and checks the field and returns the value in stored form. 1 means the value is ready, 2
// that the text was refused and the user told, 3 that the control is disabled, -1 that it could
// not be done. With 1 the caller owns value->text.
int32_t CheckEditField(MessageRecord* record, UINT message, const ControlDescriptor* descriptor, EditFieldSpec* spec,
                       int32_t check, EditValue* value) {
    (void)message;
    HWND window = GetMessageWindow(record);
    if (window == nullptr || descriptor == nullptr || spec == nullptr || value == nullptr) return -1;
    value->number = 0;
    value->text = nullptr;
    HWND control = GetDlgItem(window, descriptor->control_id);
    if (control == nullptr) return -1;
    if (!IsWindowEnabled(control)) return 3;
    const uint16_t setting = GetSelectedSettingId(window, descriptor);
    PendingEditText* pending = FindPendingEditText(window, descriptor->control_id);
    if (IsTextField(spec)) {
        // A text field can be checked just between its initialisation and the clearing of its
        // pending record.
        if (pending == nullptr || pending->stored == nullptr) return -1;
        // A change is measured against what was committed last.
        (void)WriteSettingText(record, setting, pending->stored);
    }
    const int32_t read = ReadEditValue(record, descriptor, value, spec, check);
    // Invalid input (-2) goes on from here: a text is refused below, a number continues with its
    // out-of-range value.
    if (read == -1) return -1;
    if (IsTextField(spec)) {
        if (read == -2) {
            // The message for this field is still open, so the refusal is repeated without a
            // second box.
            if (pending->message_shown != 0) return 2;
            ShowTextRuleMessage(record, descriptor, spec);
            // The setting was put back to the pending text above, so showing it again restores the
            // last committed text in the control.
            FocusField(record, descriptor);
            (void)ShowEditValue(record, descriptor, spec);
            (void)RequestControlRefresh(record, 1, nullptr, descriptor);
            return 2;
        }
        // From here value->text carries the stored form, for a passcode the scrambled one; the
        // clear text is copied to the pending record and freed.
        WCHAR* stored = StoredForm(spec, value->text);
        if (stored == nullptr) {
            GlobalFree(value->text);
            value->text = nullptr;
            return -1;
        }
        CopyBounded(pending->stored, pending->stored_chars, stored);
        CopyBounded(pending->window_text, pending->window_chars, value->text);
        GlobalFree(value->text);
        value->text = stored;
        return 1;
    }
    // A number, valid or not (an invalid one lies above the range), goes back to its stored form.
    if ((spec->flags & kEditLength) != 0) {
        const LONG shown = value->number;
        (void)ConvertLengthForEdit(window, kShownToStored, setting, settings::kTypeInt32, &shown, &value->number,
                                   spec);
    }
    if (spec->number_format != nullptr && spec->number_format->convert != 0) {
        const LONG shown = value->number;
        (void)ConvertDisplayValue(kShownToStored, setting, settings::kTypeInt32, &shown, &value->number);
    }
    return 1;
}

// Takes the field's content over into the setting: check, the spec's own accept hook, then the
// change with the refresh it calls for. Returns the code of the stage that ended it;
// CheckEditOnLeave treats 2 as a refusal.
int32_t CommitEditField(MessageRecord* record, UINT message, const ControlDescriptor* descriptor, EditFieldSpec* spec,
                        int32_t check) {
    EditValue value{0, nullptr};
    const int32_t checked = CheckEditField(record, message, descriptor, spec, check, &value);
    // With any result but 1 value.text is null, so there is nothing to release.
    if (checked != 1) return checked;
    auto release = [&](int32_t result) {
        if (value.text != nullptr) GlobalFree(value.text);
        return result;
    };
    const bool text = IsTextField(spec);
    if (spec->accept != nullptr) {
        // The hook gets a text as the pointer itself but a number by address, so it can alter the
        // number before it is committed.
        void* pointer = text ? static_cast<void*>(value.text) : static_cast<void*>(&value.number);
        const int32_t accepted = spec->accept(record, message, descriptor, spec, check, pointer);
        if (accepted == kAcceptRejected) {
            (void)ShowEditValue(record, descriptor, spec);
            FocusField(record, descriptor);
            return release(2);
        }
        // Any answer other than going on ends the commit with that answer, and the setting is not
        // changed here.
        if (accepted != kAcceptGoOn) return release(accepted);
    }
    HWND window = GetMessageWindow(record);
    SettingValue* binding = GetSelectedBinding(window, descriptor);
    if (binding == nullptr) return release(-1);
    WORD* changed = nullptr;
    int result = 0;
    if (text) {
        // Strings are handed over by the address of the pointer, unlike in WriteSettingText, which
        // passes the text itself.
        const WCHAR* pointer = value.text;
        result = ChangeControlSetting(record, descriptor, binding, settings::kTypeString, &pointer, &changed);
    } else {
        // The slot is cleared first because the number fills just 4 of its 8 bytes.
        uint64_t slot = 0;
        std::memcpy(&slot, &value.number, sizeof value.number);
        result = ChangeControlSetting(record, descriptor, binding, binding->type, &slot, &changed);
    }
    // On success the list of changed settings passes to the refresh request; in every other case
    // it is still ours and is freed.
    if (result == kChangeDone) {
        (void)RequestControlRefresh(record, 1, changed, descriptor);
    } else {
        if (changed != nullptr) GlobalFree(changed);
        // The change did not go through, so the control must show the setting's real value again.
        if (!ShowEditValue(record, descriptor, spec)) return release(-1);
        if (result == kChangeNotMade) FocusField(record, descriptor);
    }
    return release(result);
}

// Commits the field when the user leaves it and answers 1 to veto the leaving, else 0.
int32_t CheckEditOnLeave(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                         const ControlDescriptor* descriptor, EditFieldSpec* spec, int32_t check) {
    (void)wparam;
    // Cancelling must not be held up by invalid input, so nothing is checked or committed then;
    // the same goes for PSN_RESET.
    if (GetButtonActionState(record) == kActionCancel) return 0;
    if (message == WM_NOTIFY && lparam != 0 &&
        reinterpret_cast<const NMHDR*>(lparam)->code == static_cast<UINT>(PSN_RESET))
        return 0;
    // Just a refusal (2) keeps the user here. A disabled control (3) or a failure (-1) lets them
    // go on.
    return CommitEditField(record, message, descriptor, spec, check) == 2 ? 1 : 0;
}

// Runs on each change of the control's text: enforces the byte limit and, for texts, commits at
// once. Rules and the accept hook wait until the field is left, except for fields flagged as
// lengths.
int32_t TrackEditChange(MessageRecord* record, const ControlDescriptor* descriptor, EditFieldSpec* spec, int mode) {
    HWND window = GetMessageWindow(record);
    if (window == nullptr || descriptor == nullptr || spec == nullptr) return 0;
    PendingEditText* pending = FindPendingEditText(window, descriptor->control_id);
    const bool text = IsTextField(spec);
    int32_t limit = spec->max_chars;
    if (text) {
        // A combo box keeps the range its caller gives: the field's own maximum.
        int32_t minimum = 0;
        int32_t maximum = limit;
        // The stricter limit wins: max_chars 32 with a range maximum of 20 gives 20.
        if (GetControlValueRange(record, descriptor, &minimum, &maximum) && maximum < limit) limit = maximum;
    }
    WCHAR* typed = nullptr;
    // The last accepted window text is passed along as the reference for the limiting, which is
    // why it is updated after each successful change.
    const int limited = LimitControlTextBytes(window, descriptor->control_id, limit,
                                              pending != nullptr ? pending->window_text : nullptr, &typed, mode);
    if (limited == 1 || limited == 2) return 1;
    // Number fields stop here: while typing they are limited, and their value is committed when
    // the field is left.
    if (limited != 0 || !text || pending == nullptr) {
        if (typed != nullptr) GlobalFree(typed);
        return 0;
    }
    WCHAR* stored = StoredForm(spec, typed);
    SettingValue* binding = GetSelectedBinding(window, descriptor);
    if (stored == nullptr || binding == nullptr) {
        if (stored != nullptr) GlobalFree(stored);
        GlobalFree(typed);
        return 0;
    }
    WORD* changed = nullptr;
    const WCHAR* pointer = stored;
    // pending->stored is not updated with this change: CheckEditField writes it back into the
    // setting first, so the later commit is measured against the last checked text.
    const int result = ChangeControlSetting(record, descriptor, binding, settings::kTypeString, &pointer, &changed);
    GlobalFree(stored);
    if (result == kChangeDone) {
        (void)RequestControlRefresh(record, 1, changed, descriptor);
        CopyBounded(pending->window_text, pending->window_chars, typed);
    } else if (changed != nullptr) {
        GlobalFree(changed);
    }
    GlobalFree(typed);
    if (result == kChangeFailed) return 0;
    HWND control = GetDlgItem(window, descriptor->control_id);
    bool& running = mode == kLimitCombo ? t_combo_commit_running : t_edit_commit_running;
    // Goes on to a full commit just for an enabled control that has the focus, so text set by the
    // program does not start one.
    if ((spec->flags & kEditLength) != 0 && control != nullptr && IsWindowEnabled(control) &&
        GetFocus() == control && !running) {
        // The commit can show the value again, and the EN_CHANGE from that leads back into this
        // function; the flag stops the commit from nesting.
        running = true;
        (void)CommitEditField(record, WM_COMMAND, descriptor, spec, 1);
        running = false;
    }
    return 0;
}

// Turns the messages of an edit control into the steps above: page activation creates the pending
// record, changes and focus loss commit, and deactivation, reset and apply clear it. 1 means not
// handled, except for PSN_KILLACTIVE and kUmValidate, where it is the veto.
int32_t DefaultEditHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                           const ControlDescriptor* descriptor, const void* kind_data) {
    // The const is cast away because ConvertLengthForEdit updates the flags and decimals of the
    // spec.
    auto* spec = const_cast<EditFieldSpec*>(SpecOf(kind_data));
    HWND window = GetMessageWindow(record);
    if (spec == nullptr || descriptor == nullptr || window == nullptr) return 1;
    switch (message) {
        case WM_NOTIFY: {
            if (lparam == 0) return 1;
            const UINT code = reinterpret_cast<const NMHDR*>(lparam)->code;
            if (code == static_cast<UINT>(PSN_SETACTIVE)) {
                (void)InitEditField(window, record, descriptor, spec);
                return 0;
            }
            if (code == static_cast<UINT>(PSN_KILLACTIVE)) {
                // The check has to come before the clearing, as a text field cannot be checked
                // without its pending record.
                const int32_t veto = CheckEditOnLeave(record, message, wparam, lparam, descriptor, spec,
                                                      (spec->events & kEditCheckOnKillActive) != 0 ? 1 : 0);
                (void)ClearPendingEditText(record, descriptor);
                return veto;
            }
            if (code == static_cast<UINT>(PSN_RESET)) {
                (void)CheckEditOnLeave(record, message, wparam, lparam, descriptor, spec, 0);
                (void)ClearPendingEditText(record, descriptor);
                return 0;
            }
            // Nothing is committed on apply; the record is just dropped.
            if (code == static_cast<UINT>(PSN_APPLY)) {
                (void)ClearPendingEditText(record, descriptor);
                return 0;
            }
            return 1;
        }
        case WM_COMMAND: {
            const WORD code = HIWORD(wparam);
            if (code == EN_KILLFOCUS) {
                PendingEditText* pending = FindPendingEditText(window, descriptor->control_id);
                // Without a record the page has already been left, so a late focus loss commits
                // nothing.
                if (pending == nullptr || pending->busy != 0) return 1;
                (void)CommitEditField(record, message, descriptor, spec,
                                      (spec->events & kEditCheckOnKillFocus) != 0 ? 1 : 0);
                return 0;
            }
            if (code == EN_CHANGE) {
                (void)TrackEditChange(record, descriptor, spec, kLimitEdit);
                return 0;
            }
            return 1;
        }
        case kUmRefresh: {
            const ControlDescriptor* source = GetRefreshSourceControl(record);
            if (IsTextField(spec)) {
                // Number fields do not take this way out: they are shown again even after their
                // own change, which puts the typed number into its regular format.
                if (source == descriptor) return 0;  // its own change: the typed text stays
                PendingEditText* pending = FindPendingEditText(window, descriptor->control_id);
                std::u16string current;
                // Another control changed the setting, so the committed text has to follow it. The
                // setting already holds the stored form, so a passcode is not scrambled again.
                if (pending != nullptr && pending->stored != nullptr)
                    CopyBounded(pending->stored, pending->stored_chars,
                                SettingText(record, GetSelectedSettingId(window, descriptor), &current)
                                    ? current.c_str()
                                    : nullptr);
            }
            return ShowEditValue(record, descriptor, spec) ? 0 : 1;
        }
        // The control goes back to what the setting holds.
        case kUmCancel:
            return ShowEditValue(record, descriptor, spec) ? 0 : 1;
        case kUmValidate:
            return CheckEditOnLeave(record, message, wparam, lparam, descriptor, spec,
                                    (spec->events & kEditCheckOnValidate) != 0 ? 1 : 0);
        default:
            return 1;
    }
}

// Same behaviour for the edit part of a combo box: just notifications and WM_SETTEXT are treated
// here, all other messages go to DefaultEditHandler.
int32_t DefaultComboEditHandler(MessageRecord* record, UINT message, WPARAM wparam, LPARAM lparam,
                                const ControlDescriptor* descriptor, const void* kind_data) {
    auto* spec = const_cast<EditFieldSpec*>(SpecOf(kind_data));
    // Combo boxes use their own codes: CBN_KILLFOCUS is 4 where EN_KILLFOCUS is 0x0200, so the
    // edit handler would not recognise their WM_COMMAND.
    if (message != WM_COMMAND && message != WM_SETTEXT)
        return DefaultEditHandler(record, message, wparam, lparam, descriptor, kind_data);
    HWND window = GetMessageWindow(record);
    if (spec == nullptr || descriptor == nullptr || window == nullptr) return 1;
    // WM_SETTEXT counts as an edit change.
    const WORD code = message == WM_SETTEXT ? static_cast<WORD>(CBN_EDITCHANGE) : HIWORD(wparam);
    if (code == CBN_KILLFOCUS) {
        PendingEditText* pending = FindPendingEditText(window, descriptor->control_id);
        if (pending == nullptr || pending->busy != 0) return 1;
        (void)CommitEditField(record, WM_COMMAND, descriptor, spec, (spec->events & kEditCheckOnKillFocus) != 0 ? 1 : 0);
        return 0;
    }
    // kLimitCombo selects the combo box's way of limiting and its own running flag.
    if (code == CBN_EDITCHANGE) {
        (void)TrackEditChange(record, descriptor, spec, kLimitCombo);
        return 0;
    }
    // Other notifications, such as a new selection in the list, are left to the caller as not
    // handled.
    return 1;
}

}  // namespace kelv::ui
