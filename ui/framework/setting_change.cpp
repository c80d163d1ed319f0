// Setting changes through the constraint engine. The engine plans what a change implies,
// the user answers a conflict when the plan asks for it, and the chosen resolution is
// applied to the working settings; the ids of every changed setting go back to the
// windows so they can show them again.
#include "framework/setting_change.h"

#include <cstring>

#include "framework/binding.h"
#include "framework/edit_fields.h"
#include "framework/ui_utilities.h"
#include "settings/constraints/paper_limits.h"
#include "settings/items/finishing_maps.h"
#include "settings/items/item_access.h"
#include "settings/items/item_types.h"
#include "settings/services/module_services.h"
#include "settings/services/trace_log.h"

namespace kelv::ui {

using settings::ConstraintStatus;

namespace {

// Planning-mode bits this layer acts on.
constexpr WORD kModeEditFormat = 0x8;
// Set in modes 0x24 and 0x64 but not in 0x44 or 0x84. With it, ResolveSettingChange builds the
// special alternatives before it shows a conflict.
constexpr WORD kModeSpecialChoices = 0x20;
// In the table below this bit occurs in one value, the alternative 0x84 of settings 295 and 7. A
// restore, or a change without a value, therefore does not derive the finishing positions.
constexpr WORD kModeFinishing = 0x80;

// The numbers have to match what the engine returns: results of PlanConflictResolution,
// PresentConflict and AddUniqueId are compared with these constants or passed on without
// translation.
constexpr ConstraintStatus kStatusFailed = 1;
constexpr ConstraintStatus kStatusNoMemory = 2;
constexpr ConstraintStatus kStatusKeep = 3;
constexpr ConstraintStatus kStatusChanged = 4;
constexpr ConstraintStatus kStatusApply = 9;
constexpr ConstraintStatus kStatusWarned = 10;
constexpr ConstraintStatus kStatusAsk = 11;

constexpr UINT kWarningText = 427;

// Reads through a zeroed 64-bit slot and keeps the low 16 bits, so 0x10005 would arrive as 5. The
// reported type and size are ignored, and `out` is left alone when the read fails.
bool ReadWord(const settings::SettingsRef* s, settings::DDMID item, uint16_t* out) {
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    if (settings::GetItemValue(item, s->devmode, s->printer_data, &type, &size, &slot) != settings::kItemDone)
        return false;
    *out = static_cast<uint16_t>(slot);
    return true;
}

// Widens the value to the 64-bit slot that ReadWord also uses, but declares it as a two-byte
// unsigned item whatever type the item was read with.
bool WriteWord(const settings::SettingsRef* s, settings::DDMID item, uint16_t value) {
    const uint64_t slot = value;
    return settings::SetItemValue(item, s->devmode, s->printer_data, settings::kTypeUInt16, 2, &slot) ==
           settings::kItemDone;
}

void FreeChangedList(settings::ChangedList* changed) {
    settings::ClearIdList(changed);
}

}  // namespace

// Columns are setting, planning mode and alternative mode. An alternative of 2 means there is
// none, because SelectPlanningMode tests exactly that bit. The order of rows does not matter as
// long as a setting occurs once; the zero row ends the search. A new row needs
// kSettingConflictRows raised with it.
const SettingConflictRow kSettingConflictTable[kSettingConflictRows + 1] = {
    {11, 0xC, 2},    {12, 0xC, 2},    {1814, 0xC, 2}, {1801, 0xC, 2}, {1802, 0xC, 2}, {1812, 0xC, 2},
    {8210, 0xC, 2},  {323, 0xC, 2},   {475, 0xC, 2},  {477, 0xC, 2},  {472, 0xC, 2},  {451, 8, 2},
    {452, 8, 2},     {268, 8, 2},     {269, 8, 2},    {460, 8, 2},    {461, 8, 2},    {274, 8, 2},
    {275, 8, 2},     {276, 8, 2},     {277, 8, 2},    {278, 8, 2},    {279, 8, 2},    {280, 8, 2},
    {281, 8, 2},     {282, 8, 2},     {283, 8, 2},    {284, 8, 2},    {285, 8, 2},    {324, 8, 2},
    {401, 8, 2},     {392, 8, 2},     {395, 8, 2},    {398, 8, 2},    {393, 8, 2},    {402, 8, 2},
    {396, 8, 2},     {399, 8, 2},     {403, 8, 2},    {394, 8, 2},    {397, 8, 2},    {400, 8, 2},
    {263, 8, 2},     {306, 8, 2},     {359, 8, 2},    {385, 8, 2},    {311, 8, 2},    {309, 8, 2},
    {310, 8, 2},     {1863, 8, 2},    {1864, 8, 2},   {470, 8, 2},    {1856, 8, 2},   {0x9001, 0x10, 2},
    {272, 0x10, 2},  {296, 0x24, 0x44}, {321, 0x64, 2}, {262, 0x44, 2}, {8, 0x64, 2},  {295, 1, 0x84},
    {7, 1, 0x84},    {1333, 0x24, 2}, {0, 0, 0},
};

// Setting 296 shows the three outcomes: a user's change with a value plans with 0x44, the same
// change without a value with 0x24, and a default restore with 0x24 even if it carries a value.
uint16_t SelectPlanningMode(uint16_t setting, WORD change_mode, bool has_value) {
    // What an unlisted setting gets: mode 4, with an alternative whose bit 2 keeps it from being
    // chosen. Setting 266, for instance, plans with 4.
    SettingConflictRow row{setting, 4, 2};
    for (const SettingConflictRow& r : kSettingConflictTable) {
        if (r.setting == 0) break;
        if (r.setting == setting) {
            row = r;
            break;
        }
    }
    // A default restore plans as a restore even though it carries the default as its
    // value: the alternative modes are for what the user picks.
    const bool alternative = (row.alternative_mode & 2) == 0 && has_value && change_mode == kUserChange;
    // For setting 7, 0x84 & 2 is 0, so a user's value selects 0x84. For setting 8 the alternative
    // is 2, the test fails and 0x64 stays.
    return alternative ? row.alternative_mode : row.planning_mode;
}

// Turns the collected ids into a zero-terminated block that the caller owns and releases with
// GlobalFree. Once the arguments are accepted the list is emptied on success and on failure alike,
// so the caller must not read ids from it afterwards. Ids 7 and 12 come out as the three words 7,
// 12, 0.
ConstraintStatus TakeChangedList(settings::ChangedList* changed, WORD** out) {
    if (changed == nullptr || out == nullptr) return kStatusFailed;
    *out = nullptr;
    // The terminator goes in as an ordinary id, so `count` already includes it below. This works
    // because 0 is not a setting id; ResolveSettingChange refuses it.
    const ConstraintStatus added = settings::AddUniqueId(0, changed);
    if (added != settings::kConstraintDone) {
        FreeChangedList(changed);
        return added;
    }
    // With GMEM_FIXED the returned handle is the pointer itself, which allows the cast here and
    // GlobalFree on the same value later. The memory is not zeroed, but the copy fills all of it.
    auto* block = static_cast<WORD*>(GlobalAlloc(GMEM_FIXED, changed->count * sizeof(WORD)));
    if (block == nullptr) {
        FreeChangedList(changed);
        return kStatusNoMemory;
    }
    // The copy has to come before the list is cleared, since data() points into the list.
    std::memcpy(block, changed->data(), changed->count * sizeof(WORD));
    FreeChangedList(changed);
    *out = block;
    return kStatusChanged;
}

// Puts a comparison in front of ResolveSettingChange so that choosing the value already set costs
// no planning and no dialog. On that early return, and on a failed one, `*changed` keeps whatever
// the caller had in it, so the status must be looked at first.
ConstraintStatus ChangeSettingChecked(HWND window, HANDLE printer, WORD change_mode, settings::ModelContext* context,
                                      settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                                      uint16_t setting, settings::ItemValueType type, const void* value,
                                      WORD** changed, settings::ConstraintResult* result) {
    // A null printer is let through to the engine. Setting 0 is not tested here but in
    // ResolveSettingChange.
    if (window == nullptr || context == nullptr || devmode == nullptr || printer_data == nullptr ||
        result == nullptr || changed == nullptr)
        return kStatusFailed;
    // A change without a value has nothing to compare and goes straight to planning.
    if (value != nullptr) {
        const settings::SettingsRef s{context, devmode, printer_data};
        const settings::ItemChange change{setting, type, value};
        const int same = settings::EvaluateItemCondition(&s, &change);
        // The output tray and the paper-source reset are planned again even unchanged.
        if (same == settings::kConditionHolds && setting != 263 && setting != 266) return kStatusKeep;
        // The comparison has to give a definite yes or no; any other answer is an error, and
        // nothing is planned on the strength of it.
        if (same != settings::kConditionHolds && same != settings::kConditionFails) return kStatusFailed;
    }
    *changed = nullptr;
    return ResolveSettingChange(window, printer, change_mode, context, devmode, printer_data, setting, type, value,
                                changed, result);
}

// Runs plan, question, application and hand-over in turn, with `status` deciding how far it gets.
// A conflict the user accepts goes from 11 after the plan to 9 after the answer and 4 after the
// application. A status that fits none of the steps falls through unchanged to the return.
ConstraintStatus ResolveSettingChange(HWND window, HANDLE printer, WORD change_mode, settings::ModelContext* context,
                                      settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                                      uint16_t setting, settings::ItemValueType type, const void* value,
                                      WORD** changed, settings::ConstraintResult* result) {
    // Setting 0 is refused because 0 ends both the conflict table and the id list given back to
    // the windows.
    if (window == nullptr || context == nullptr || devmode == nullptr || printer_data == nullptr ||
        result == nullptr || changed == nullptr || setting == 0)
        return kStatusFailed;
    *changed = nullptr;
    // Holds the caller's own pointers, so what is applied through it lands directly in the working
    // settings.
    const settings::SettingsRef s{context, devmode, printer_data};
    const settings::ItemChange change{setting, type, value};
    // The mode is chosen once and used three times: by the planning call, by the test for special
    // alternatives and by the finishing step.
    const WORD mode = SelectPlanningMode(setting, change_mode, value != nullptr);
    WORD choice_kind = 0;
    settings::RangePrompt prompt;
    ConstraintStatus status =
        PlanSettingChange(window, printer, change_mode, &s, &change, result, mode, &choice_kind, &prompt);
    // Declared outside the block below because the ids are handed over after the choices have been
    // freed.
    settings::ChangedList list;
    if (status != kStatusFailed) {
        settings::ChoiceSet choices;
        // Not an either-or with the apply step below: a plan that answers 9 skips the dialog,
        // while an answer of 9 from the dialog continues into the same application.
        if (status == kStatusAsk) {
            const bool prepared =
                (mode & kModeSpecialChoices) == 0 ||
                settings::BuildSpecialConflictChoices(printer, &s, &change, &choices) == settings::kConstraintDone;
            if (prepared)
                status = PresentConflictChoice(window, printer, &s, &change, result, choice_kind, &prompt, &choices);
        }
        if (status == kStatusApply) {
            status = ApplyConflictResolution(&s, &change, choices.count, choices.changes, &list, result);
            if (status == kStatusChanged) {
                // Comes after the application, when the changed setting is already written. A
                // failure here is traced and does not alter the status, so the user's change
                // stands even if the positions cannot be derived.
                if ((mode & kModeFinishing) != 0 && RecomputeFinishingSettings(&s, &change) != 0)
                    (void)settings::TracePrint(u"ResolveSettingChange: finishing positions of %d not derived\n",
                                               static_cast<int>(setting));
                if (result->code == 9) (void)settings::ShowConflictNotice(window, &s, result);
            }
        }
        // Must stay after the application, which reads choices.changes, and after the dialog,
        // which shows choices.texts.
        settings::FreeChoiceSet(&choices);
    }
    // Running out of memory in a step above is reported as a plain failure.
    if (status == kStatusNoMemory) status = kStatusFailed;
    // Ids leave this function with status 4 alone. With other statuses the list is dropped and
    // `*changed` stays null.
    if (status == kStatusChanged) return TakeChangedList(&list, changed);
    FreeChangedList(&list);
    return status;
}

// Fills in how the edit field shows the setting before the engine plans, so that a range message
// can use the same unit and decimals. Modes 8 and 0xC have the bit for this; the others, such as 4
// or 0x64, leave the prompt as the caller passed it.
ConstraintStatus PlanSettingChange(HWND window, HANDLE printer, WORD change_mode, const settings::SettingsRef* s,
                                   const settings::ItemChange* change, const settings::ConstraintResult* result,
                                   WORD planning_mode, WORD* choice_kind, settings::RangePrompt* prompt) {
    if (s == nullptr || change == nullptr || prompt == nullptr) return kStatusFailed;
    if ((planning_mode & kModeEditFormat) != 0) {
        SheetState* state = GetSheetState(window);
        prompt->unit_system = state != nullptr ? state->current_unit : 0;
        // The result of the format call can be ignored: with both pointers valid it writes 0
        // decimals and flags 4 before it looks for a field.
        LONG decimals = 0;
        WORD flags = 0;
        (void)GetEditFieldFormat(window, change_mode, static_cast<uint16_t>(change->item), &decimals, &flags);
        prompt->decimals = decimals;
        prompt->display_flags = flags;
    }
    return settings::PlanConflictResolution(printer, s, change, result, planning_mode, choice_kind, prompt);
}

// Maps the kind of choice to a status. Just the two kinds that go through PresentConflict can lead
// to an application; the range message gives 3 and the warning 10, so neither changes a setting.
ConstraintStatus PresentConflictChoice(HWND window, HANDLE, const settings::SettingsRef* s,
                                       const settings::ItemChange* change, const settings::ConstraintResult* result,
                                       WORD choice_kind, settings::RangePrompt* prompt,
                                       const settings::ChoiceSet* choices) {
    // The numbers read here are not used further. The call stands as a check that the window has a
    // sheet, and without one the function gives 1 before anything is shown.
    int32_t options[2] = {0, 0};
    if (!GetSizeDisplayOptions(GetSheetState(window), options)) return kStatusFailed;
    const WCHAR* first = choices != nullptr ? choices->texts[0] : nullptr;
    const WCHAR* second = choices != nullptr ? choices->texts[1] : nullptr;
    switch (choice_kind) {
        case settings::kChoiceConflict:
            return settings::PresentConflict(window, s, change, first, second, result);
        // The user is told the limits and the old value is kept. The result of the message does
        // not matter, and a missing prompt just means that no message appears.
        case settings::kChoiceRange:
            if (prompt != nullptr)
                (void)settings::ShowConflictMessage(window, s, prompt->divisor, prompt->whole_number, change->item,
                                                    prompt->text, prompt->type, prompt->minimum, prompt->maximum);
            return kStatusKeep;
        case settings::kChoiceStampList: {
            // Zeroed so that a string that cannot be loaded gives an empty text and not random
            // memory. LoadStringW cuts longer strings to 127 characters and a terminator.
            WCHAR text[128] = {};
            WCHAR caption[128] = {};
            HINSTANCE module = settings::GetResourceModule();
            (void)LoadStringW(module, kWarningText, text, 128);
            (void)LoadStringW(module, settings::kMsgCaption, caption, 128);
            MessageBoxW(window, text, caption, MB_ICONWARNING);
            return kStatusWarned;
        }
        // Two steps in a row: the paper limit is confirmed only after the conflict was accepted
        // with 9. Any other answer is returned at once and the second question is not asked.
        case settings::kChoiceSpecial: {
            const ConstraintStatus status = settings::PresentConflict(window, s, change, first, second, result);
            return status == kStatusApply ? settings::ConfirmPaperLimitConflict(window, s, change) : status;
        }
        default:
            return kStatusKeep;
    }
}

// Applies the change itself first, then the fired rules, then the chosen alternatives. The list
// keeps that order and holds a repeated id once, so 7 followed by 12, 295, 11 and 12 again gives
// 7, 12, 295, 11.
ConstraintStatus ApplyConflictResolution(const settings::SettingsRef* s, const settings::ItemChange* change,
                                         WORD count, const settings::ItemChange* changes,
                                         settings::ChangedList* changed, const settings::ConstraintResult* result) {
    if (s == nullptr || change == nullptr || changed == nullptr || result == nullptr) return kStatusFailed;
    ConstraintStatus status = kStatusKeep;
    // Without a value there is nothing of its own to write, and the status stays at 3 unless a
    // conflict below brings in other changes.
    if (change->value != nullptr) {
        if (settings::ApplyItemChange(s, change) != settings::kConstraintDone) return kStatusFailed;
        const ConstraintStatus added = settings::AddUniqueId(static_cast<WORD>(change->item), changed);
        if (added != settings::kConstraintDone) return added;
        status = kStatusChanged;
    }
    // Code 0 means no conflict, so `changes` is ignored even if the caller passes some.
    if (result->code == 0) return status;
    // The order of the three calls counts: each works on settings the earlier ones may have
    // written, and the first failure keeps the later ones from running.
    if (settings::ApplyRuleResolutions(1, s, changed, result->fired7.count, result->fired7.data()) == kStatusFailed ||
        settings::ApplyRuleResolutions(0, s, changed, result->fired8.count, result->fired8.data()) == kStatusFailed ||
        settings::ApplyChangeList(s, changed, count, changes) == kStatusFailed)
        return kStatusFailed;
    return kStatusChanged;
}

// Derives three user-side settings from their device-side partners: 267 from 325, 320 from 326 and
// 341 from 344. Returns 0 when all three are written, otherwise 1. With orientation 2, one page
// per sheet and device values 1, 257 and 257, the results are 5, 5 and 3. The three are written
// one after another, so a failure at the second leaves the first in place.
int RecomputeFinishingSettings(const settings::SettingsRef* s, const settings::ItemChange* change) {
    if (s == nullptr || change == nullptr || change->value == nullptr || (change->item != 7 && change->item != 295))
        return 1;
    settings::FinishingLayout layout{};
    // Both layout values are read from the settings, then the one being changed is replaced by the
    // new value. The result is therefore the same whether or not the change has been written yet.
    if (!ReadWord(s, 295, &layout.pages_per_sheet) || !ReadWord(s, 7, &layout.orientation)) return 1;
    uint16_t chosen = 0;  // both settings are 16-bit choices
    // Copies two bytes, so `value` must point to at least that many. Copying avoids any assumption
    // about the type or alignment behind the pointer.
    std::memcpy(&chosen, change->value, sizeof(chosen));
    (change->item == 7 ? layout.orientation : layout.pages_per_sheet) = chosen;
    uint16_t user = 0;
    // device_value is reused for all three pairs, so each read has to come directly before its
    // derivation. The chain stops at the first failure, and 267 is then not written.
    if (!ReadWord(s, 325, &layout.device_value) || settings::DeriveUserBindingEdge(&layout, &user) != 0 ||
        !WriteWord(s, 267, user))
        return 1;
    if (!ReadWord(s, 326, &layout.device_value) || settings::DeriveUserFinishingPosition(320, &layout, &user) != 0 ||
        !WriteWord(s, 320, user))
        return 1;
    if (!ReadWord(s, 344, &layout.device_value) || settings::DeriveUserFinishingPosition(341, &layout, &user) != 0 ||
        !WriteWord(s, 341, user))
        return 1;
    return 0;
}

// Gives FALSE just for missing output pointers. Finding no field is still TRUE, with 0 decimals
// and flags 4, so a caller tells the two apart by the flags. A field with a length, two decimals
// and a conversion gives 2 and flags 3.
BOOL GetEditFieldFormat(HWND window, WORD change_mode, uint16_t setting, LONG* decimals, WORD* flags) {
    if (decimals == nullptr || flags == nullptr) return FALSE;
    *decimals = 0;
    *flags = 4;
    SheetState* state = GetSheetState(window);
    const ControlDescriptor* controls = nullptr;
    int32_t count = 0;
    // The search covers the active window's controls and no others; without a sheet or a table the
    // defaults stand.
    if (state == nullptr || !GetControlTable(window, state->active_window, &controls, &count)) return TRUE;
    for (int32_t i = 0; i < count; ++i) {
        const ControlDescriptor* d = &controls[i];
        // Has to come before kind_data is read, because the cast below is right for edit fields
        // alone.
        if (d->kind != kKindEditField) continue;
        int32_t index = 0;
        // A user's change concerns the setting the field has selected at the moment. In other
        // modes it is enough that the setting is among the field's bindings; `index` is needed for
        // the call but not used.
        const bool shows = change_mode == kUserChange ? GetSelectedSettingId(window, d) == setting
                                                      : FindBoundSetting(d, setting, &index) != FALSE;
        if (!shows) continue;
        // kind_data points to a pointer to the spec. Either level may be null, and the field then
        // counts as found with flags 0.
        const auto* const* spec_ref = static_cast<const EditFieldSpec* const*>(d->kind_data);
        const EditFieldSpec* spec = spec_ref != nullptr ? *spec_ref : nullptr;
        *flags = 0;
        if (spec != nullptr) {
            if ((spec->flags & kEditLength) != 0) *flags |= 2;
            if (spec->number_format != nullptr) {
                *decimals = spec->number_format->decimals;
                if (spec->number_format->convert != 0) *flags |= 1;
            }
        }
        // The first matching field decides, so control order matters if two fields show one
        // setting.
        return TRUE;
    }
    return TRUE;
}

}  // namespace kelv::ui
