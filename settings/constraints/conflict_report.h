// Conflict reporting: what the dialogs do next after a constraint check (apply, keep,
// ask), the messages that explain a conflict, built from resource strings and the
// display texts of items and values, the choices of the special conflict dialog, and
// the value ranges of numeric settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/constraints/constraint_engine.h"
#include "win/windows.h"

namespace kelv::settings {

// Resource ids of the conflict texts (kelvrs).
inline constexpr UINT kMsgCaption = 265;
inline constexpr UINT kMsgAnglePrompt = 300;
inline constexpr UINT kMsgSizePrompt = 301;
inline constexpr UINT kMsgWatermark = 302;
inline constexpr UINT kMsgListSuffix = 305;
inline constexpr UINT kMsgEmptyText = 306;
inline constexpr UINT kMsgNoStamp = 426;
inline constexpr UINT kMsgRange = 700;
inline constexpr UINT kMsgConflict = 701;
inline constexpr UINT kMsgSizeMetric = 703;
inline constexpr UINT kMsgTrayRange = 704;
inline constexpr UINT kMsgConflictChanges = 705;
inline constexpr UINT kMsgItemLine = 706;
inline constexpr UINT kMsgUnavailable = 708;
inline constexpr UINT kMsgPaperType = 709;
inline constexpr UINT kMsgAdjusted = 710;
inline constexpr UINT kMsgChangedNotice = 711;
inline constexpr UINT kMsgConfirmList = 712;
inline constexpr UINT kMsgTooLargeItems = 713;
inline constexpr UINT kMsgTooSmallItems = 714;
inline constexpr UINT kMsgTooLarge = 715;
inline constexpr UINT kMsgTooSmall = 716;
inline constexpr UINT kMsgConflictNoValue = 724;
inline constexpr UINT kMsgConflictChangesNoValue = 725;
inline constexpr UINT kMsgMonitorConflict = 2000;
inline constexpr UINT kMsgFinishingGroup = 2001;
inline constexpr UINT kMsgOn = 2002;
inline constexpr UINT kMsgOff = 2003;
inline constexpr UINT kMsgOutputGroup = 2004;
inline constexpr UINT kMsgMonitorName = 2016;
inline constexpr UINT kMsgMonitorKeep = 2017;
inline constexpr UINT kMsgMonitorOff = 2018;
inline constexpr UINT kMsgNotInstalled = 4733;
inline constexpr UINT kMsgDecimalSeparator = 9241;
inline constexpr UINT kMsgSizeInch = 9247;

// Size display options of a sheet: [0] sizes in inches, [1] inch user sizes in tenths.
using SizeDisplayOptions = int32_t[2];

// A range violation described for the dialog framework (which fills the display fields).
struct RangePrompt {
    WCHAR text[128] = {};  // the name to show; empty: the item's name
    LONG minimum = 0;      // in shown units
    LONG maximum = 0;
    WORD type = 0;           // type of minimum and maximum
    LONG whole_number = 0;   // 1 whole numbers, 0 decimals
    WORD divisor = 1;        // shown value = value / divisor
    WORD display_flags = 0;  // framework: 1 convert, 2 inch lengths, 4 fixed range
    LONG unit_system = 0;    // framework: 1 inches
    LONG decimals = 0;       // framework
};
inline constexpr WORD kDisplayConvert = 1;
inline constexpr WORD kDisplayInchLengths = 2;
inline constexpr WORD kDisplayFixedRange = 4;

// Choice kinds handed back to the framework.
inline constexpr WORD kChoiceConflict = 1;
inline constexpr WORD kChoiceRange = 2;
inline constexpr WORD kChoiceStampList = 3;
inline constexpr WORD kChoiceSpecial = 4;

// The two choices of the special conflict dialog and the changes of the first one.
struct ChoiceSet {
    WCHAR* texts[2] = {nullptr, nullptr};  // global blocks
    WORD count = 0;
    ItemChange* changes = nullptr;  // global block; each value in a global block of its own
};
void FreeChoiceSet(ChoiceSet* choices);

// The next step for a conflict as the framework's check kind describes it: 1, 3, 9, 11.
[[nodiscard]] ConstraintStatus PlanConflictResolution(HANDLE printer, const SettingsRef* settings,
                                                      const ItemChange* change,
                                                      const ConstraintResult* result, WORD check_kind,
                                                      WORD* choice_kind, RangePrompt* prompt);
// The range check of check kinds 8 and 12: 1, 3, 9 or 11.
[[nodiscard]] ConstraintStatus CheckValueRange(const SettingsRef* settings, const ItemChange* change,
                                               WORD* choice_kind, RangePrompt* prompt);

// Shows what the result's code calls for and turns the answer into 9, 3, 10 or 1.
[[nodiscard]] ConstraintStatus PresentConflict(HWND window, const SettingsRef* settings,
                                               const ItemChange* change, const WCHAR* extra_items,
                                               const WCHAR* extra_changes, const ConstraintResult* result);
// The notice after changes for a code-9 conflict; always 4.
ConstraintStatus ShowConflictNotice(HWND window, const SettingsRef* settings, const ConstraintResult* result);
// A range message (700) in a warning box: 0 shown, 1 not built.
[[nodiscard]] ConstraintStatus ShowConflictMessage(HWND window, const SettingsRef* settings, WORD divisor,
                                                   LONG whole_number, DDMID item, const WCHAR* name,
                                                   ItemValueType type, LONG minimum, LONG maximum);
// Lists the items (712) in an OK/Cancel box: 0 OK or nothing to list, 8 Cancel, 1 failure.
[[nodiscard]] ConstraintStatus ConfirmSettingChange(HWND window, ModelContext* context,
                                                    DriverDevmode* devmode, PrinterData* printer_data,
                                                    const WORD* items, size_t n);
// Fills the choices for items 8, 296, 321, 1321 and 1333 (the last two only while the
// model offers the document monitor and it can be initialised):
// 0 done (filled only when the case applies), 1 failure or another item, 2 memory.
[[nodiscard]] ConstraintStatus BuildSpecialConflictChoices(HANDLE printer, const SettingsRef* settings,
                                                           const ItemChange* change, ChoiceSet* choices);

// ---- texts ---------------------------------------------------------------------------------------

// Resource string `id` (up to `capacity` characters, 1024 when capacity <= 0) with its
// positional arguments (8-byte slots: text pointers or numbers) expanded into a new
// global block. FALSE and `out` null when it cannot be loaded or does not fit.
[[nodiscard]] BOOL LoadFormattedMessage(HINSTANCE module, WCHAR** out, int capacity, UINT id,
                                        const uint64_t* args, size_t n);
// The same into a string.
[[nodiscard]] bool FormatMessageText(HINSTANCE module, UINT id, std::initializer_list<std::u16string> args,
                                     std::u16string* out);

// A number in its type, divided by `divisor` (whole or with decimals).
[[nodiscard]] bool FormatScaledNumber(HINSTANCE module, ItemValueType type, const void* value, LONG divisor,
                                      LONG whole_number, std::u16string* out);
// The numbers of items 12, 263, 268, 269, 274-285, 323 ("%ld.%ld" decimals).
[[nodiscard]] bool FormatItemNumber(ItemValueType type, const void* value, LONG divisor, std::u16string* out);

// The display name of an item (value null) or the display text of a value.
[[nodiscard]] bool FormatItemValueText(bool with_range, HINSTANCE module, const SettingsRef* settings,
                                       std::u16string* out, DDMID item, ItemValueType type, const void* value,
                                       const SizeDisplayOptions options);

// One line per item with its stored value, each once, wrapped in message `format_id`
// (bare when it is -3); false when the list is empty or cannot be built.
inline constexpr int kBareList = -3;
[[nodiscard]] bool BuildItemListMessage(std::u16string* out, HINSTANCE module, const SettingsRef* settings,
                                        const WORD* items, size_t n, int format_id,
                                        const SizeDisplayOptions options);

// Message 716, 715, 714 or 713 for kinds 0-3 (bit 0x10: a warning box).
[[nodiscard]] bool BuildConflictMessage(std::u16string* out, WORD kind, HINSTANCE module,
                                        const SettingsRef* settings, const ItemChange* change,
                                        const std::u16string& name, const std::u16string& value,
                                        const std::u16string& items);

// The conflict text of a result: the items of the met groups of fired kind-7 rules,
// the extra items, the detail items, and (with changes) the rules' changes.
[[nodiscard]] bool BuildConflictText(HINSTANCE module, const SettingsRef* settings, const ItemChange* change,
                                     const WCHAR* extra_items, const WCHAR* extra_changes,
                                     const ConstraintResult* result, bool with_changes,
                                     const SizeDisplayOptions options, std::u16string* out);

// A proposed change of a fired rule as the conflict texts list it.
struct ProposedChange {
    DDMID item = 0;
    ItemValueType type = 0;
    uint64_t value = 0;   // numbers
    std::u16string text;  // strings
    WORD rule_flags = 0;
};
// The changes of the fired kind-7 rules (at most 20 items, default markers resolved).
[[nodiscard]] bool CollectRuleChanges(const SettingsRef* settings, const ConstraintResult* result,
                                      std::vector<ProposedChange>* out);

}  // namespace kelv::settings
