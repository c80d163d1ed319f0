// The constraint engine: which rules fire when an item takes a value, how grave the
// worst of them is, which other items take part, and the changes that fired rules
// prescribe. Rules come from the built-in table first, then from the model file's
// kind-7 and kind-8 records. The engine keeps nothing between calls; its answer is a
// `ConstraintResult` the caller owns and may pass back in for the next check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/items/driver_devmode.h"
#include "settings/items/item_types.h"
#include "win/windows.h"

namespace kelv::settings {

struct ModelContext;
struct ModelReader;
struct ModelRecord;
struct ModelRule;

// Status numbers of the constraint functions and the conflict dialogs.
using ConstraintStatus = uint16_t;
inline constexpr ConstraintStatus kConstraintDone = 0;
inline constexpr ConstraintStatus kConstraintFailed = 1;         // bad argument or failure
inline constexpr ConstraintStatus kConstraintNoMemory = 2;       // a list could not grow
inline constexpr ConstraintStatus kConstraintUnchanged = 3;      // nothing to change / keep the old value
inline constexpr ConstraintStatus kConstraintChanged = 4;        // changes applied
inline constexpr ConstraintStatus kConstraintNotConcerned = 6;   // internal: no rule concerns the item
inline constexpr ConstraintStatus kConstraintCancelled = 8;      // the user said Cancel
inline constexpr ConstraintStatus kConstraintApply = 9;          // apply, with the rules' resolution
inline constexpr ConstraintStatus kConstraintApplyQuietly = 10;  // apply without asking
inline constexpr ConstraintStatus kConstraintAsk = 11;           // ask the user (with a choice kind)

// The kind of a fired rule: the low byte of its flags word. 0 = none.
using ConflictCode = uint16_t;
// Paper-path settings that take part in a conflict (`ConflictDetail` bits).
using ConflictDetail = uint16_t;

// Rank that `RaiseConflictCode` compares; 0 for a code not listed (0 included).
int ConflictCodeRank(ConflictCode code);

// The item each `ConflictDetail` bit names, in bit order 0x1 ... 0x800.
struct DetailBitItem {
    ConflictDetail bit;
    DDMID item;
};
inline constexpr DetailBitItem kDetailBitItems[] = {
    {0x1, 8},    {0x2, 262},  {0x4, 13},    {0x8, 265},   {0x10, 389},  {0x20, 266},
    {0x40, 410}, {0x80, 411}, {0x100, 407}, {0x200, 408}, {0x400, 409}, {0x800, 333},
};

// A set of item or rule ids: inline room for N, then a global-memory block grown five
// entries at a time. An id is never stored twice. Copy with `CopyConstraintResult`;
// a plain copy would share the block.
template <size_t N>
struct IdList {
    static constexpr size_t kInline = N;
    WORD count = 0;
    WORD inline_ids[N] = {};
    WORD* block = nullptr;  // storage once the list outgrew its inline room
    const WORD* data() const { return block != nullptr ? block : inline_ids; }
    bool Contains(WORD id) const {
        for (WORD i = 0; i < count; ++i)
            if (data()[i] == id) return true;
        return false;
    }
    WORD operator[](WORD i) const { return data()[i]; }
};

// Adds `id` unless present. 0 added or present, 1 null list, 2 out of memory (the
// list stays as it was).
[[nodiscard]] ConstraintStatus AddUniqueId(WORD id, size_t inline_capacity, WORD* inline_ids, WORD** block,
                                           WORD* count);
template <size_t N>
[[nodiscard]] ConstraintStatus AddUniqueId(WORD id, IdList<N>* list) {
    if (list == nullptr) return kConstraintFailed;
    return AddUniqueId(id, N, list->inline_ids, &list->block, &list->count);
}
// Adds n ids in order, stopping at the first failure; no ids → 0.
template <size_t N>
[[nodiscard]] ConstraintStatus AddUniqueIds(IdList<N>* list, const WORD* ids, size_t n) {
    if (list == nullptr) return kConstraintFailed;
    for (size_t i = 0; i < n; ++i) {
        const ConstraintStatus s = AddUniqueId(ids[i], list);
        if (s != kConstraintDone) return s;
    }
    return kConstraintDone;
}
// Frees the list's block and empties it.
template <size_t N>
void ClearIdList(IdList<N>* list) {
    if (list->block != nullptr) GlobalFree(list->block);
    *list = IdList<N>();
}

// Inline capacities of the engine's lists.
inline constexpr size_t kFiredInline = 8;
inline constexpr size_t kAffectedInline = 20;
inline constexpr size_t kInvolvedInline = 10;
inline constexpr size_t kChangedInline = 5;
using InvolvedList = IdList<kInvolvedInline>;
using ChangedList = IdList<kChangedInline>;

// The engine's answer.
struct ConstraintResult {
    ConflictCode code = 0;             // of the gravest rule that fired
    ConflictDetail detail = 0;         // paper-path settings in the conflict
    IdList<kFiredInline> fired7;       // numbers of the kind-7 rules that fired
    IdList<kFiredInline> fired8;       // numbers of the kind-8 rules that fired
    IdList<kAffectedInline> affected;  // items whose display or value may change
};

ConstraintResult* AllocConstraintResult();
BOOL FreeConstraintResult(ConstraintResult* result);
void ResetConstraintResult(ConstraintResult* result);
// Deep copy; 0, 1 for a null argument, 2 out of memory (destination then empty).
[[nodiscard]] ConstraintStatus CopyConstraintResult(ConstraintResult* destination,
                                                    const ConstraintResult* source);

// Stores `code` in the slot when its rank is strictly higher than the stored code's.
void RaiseConflictCode(ConflictCode* slot, ConflictCode code);

// The triple handed from step to step.
struct SettingsRef {
    ModelContext* context = nullptr;
    DriverDevmode* devmode = nullptr;
    PrinterData* printer_data = nullptr;
};

// A proposed value. For type 6 `value` points to the pointer to the UTF-16 string.
// A null value means the item's current value in the settings.
struct ItemChange {
    DDMID item = 0;
    ItemValueType type = 0;
    const void* value = nullptr;
};

// Results of `EvaluateCondition`.
inline constexpr int kConditionHolds = 9;
inline constexpr int kConditionFails = 10;
inline constexpr int kConditionUnusable = 11;
inline constexpr int kConditionNullPointer = 6;
inline constexpr int kConditionTypesDiffer = 7;
inline constexpr int kConditionNotComparable = 8;
// Compares operand (operator) value; both point to values as a value slot holds them
// (type 6: pointers to pointers to UTF-16 strings). Only the low byte of `op` counts.
[[nodiscard]] int EvaluateCondition(WORD op, ItemValueType operand_type, const void* operand,
                                    ItemValueType value_type, const void* value);
// Operator 1 between the item's stored value and the change; 1 when unreadable.
[[nodiscard]] int EvaluateItemCondition(const SettingsRef* settings, const ItemChange* change);

// Rule flags.
inline constexpr WORD kRuleCodeMask = 0x00FF;
inline constexpr WORD kRuleSkipMode2 = 0x0100;
inline constexpr WORD kRuleSkipMode1 = 0x0200;
inline constexpr WORD kRuleActionMask = 0x3C00;
inline constexpr WORD kRuleMode0And3Only = 0x4000;
inline constexpr int RuleActionKind(WORD flags) {
    return (flags >> 10) & 15;
}
// Whether the mode filter lets a rule with these flags be evaluated.
bool RulePassesModeFilter(WORD mode, WORD flags);

// The entry point. Returns 0, 1 or 2. `involved` (optional) receives null or a global
// block: the items in the conflicts, the checked item and a terminating 0.
[[nodiscard]] ConstraintStatus CheckConstraints(WORD mode, HANDLE printer, ModelContext* context,
                                                DriverDevmode* devmode, PrinterData* printer_data,
                                                const WORD* filter, DDMID item, ItemValueType type,
                                                const void* value, ConstraintResult* result, WORD** involved,
                                                WORD lookup_flag);

// One pass over an owner's rule list: pass 0 its kind-7 rules, pass 1 its kind-8 rules.
// `check` 1 records what fires; `check` 0 carries out the changes of every rule that
// fires and collects the changed items.
[[nodiscard]] ConstraintStatus EvaluateRuleList(WORD mode, int check, int pass, HANDLE printer,
                                                const SettingsRef* settings, const ItemChange* change,
                                                ConstraintResult* result, const ModelRecord* owner,
                                                ChangedList* changed, InvolvedList* involved);

// Carries out the changes of the listed rules (kind 7 when `kind7` is 1, else kind 8):
// 3 nothing changed, 4 something changed, 1 failure.
[[nodiscard]] ConstraintStatus ApplyRuleResolutions(int kind7, const SettingsRef* settings,
                                                    ChangedList* changed, size_t n, const WORD* numbers);
// Sets each change in turn: 3 when n is 0, 4 when changes were made, else a failure.
[[nodiscard]] ConstraintStatus ApplyChangeList(const SettingsRef* settings, ChangedList* changed, size_t n,
                                               const ItemChange* changes);
// `SetItemValue` with the size the type implies; 0, or 1 when refused.
[[nodiscard]] ConstraintStatus ApplyItemChange(const SettingsRef* settings, const ItemChange* change);

// Repeats checks and rule changes after a setting change until nothing more changes:
// the item is set, its fired kind-7 rules' changes are carried out, and every changed
// item is checked and resolved in turn. A chain of rules that keeps changing the same
// items ends after `kMaxResolveRounds` rounds with 1 (the changes made stay made).
inline constexpr int kMaxResolveRounds = 16;
[[nodiscard]] ConstraintStatus SettleRuleChanges(HANDLE printer, const SettingsRef* settings,
                                                 const ItemChange* change, ChangedList* changed);

// The model readers behind a context (null when it has none).
ModelReader* ContextMainReader(const SettingsRef* settings);
ModelReader* ContextLinkedReader(const SettingsRef* settings);

// Reads an item into an 8-byte slot (zeroed first); the item engine's result.
[[nodiscard]] ItemResult ReadItemSlot(const SettingsRef* settings, DDMID item, WORD* type, uint64_t* slot);

}  // namespace kelv::settings
