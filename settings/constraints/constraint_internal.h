// Inside the constraint engine: operand arrays of model tests turned into value slots
// that `EvaluateCondition` compares, and small lookups shared by the engine, the paper
// tests and the conflict texts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "settings/constraints/constraint_engine.h"
#include "settings/model/model_records.h"

namespace kelv::settings {

// One operand as a value slot holds it (numbers in the low bytes, a string by pointer).
struct OperandSlot {
    uint64_t slot = 0;
    const char16_t* text = nullptr;
    bool is_text = false;
    const void* pointer() const { return is_text ? static_cast<const void*>(&text) : &slot; }
    ItemValueView View() const;
};

// The operands of a model test: a single value, or the array a type-128 value names.
struct Operands {
    ModelValue value;  // the resolved copy (owns what the array load allocated)
    WORD type = 0;
    size_t count = 0;
    size_t stride = 0;  // bytes between operands
    [[nodiscard]] bool At(size_t i, OperandSlot* out) const;
};

// Resolves a test's value with the reader of the file that holds it (null: no array
// references can be resolved). FALSE when the array cannot be loaded.
[[nodiscard]] bool LoadOperandsFrom(ModelReader* reader, const ModelValue& value, Operands* out);

// Bytes of a value of this type in a value slot; 0 for types without a fixed width.
int ValueWidth(ItemValueType type);

// The change's value when it is this item, else the stored one, as a number.
[[nodiscard]] bool ItemOrChangeNumber(const SettingsRef* settings, const ItemChange* change, DDMID item,
                                      LONG* out);

// Reads one item as a number; false when the read fails.
using ItemNumberReader = std::function<bool(DDMID item, LONG* out)>;

// Flag F of the output destination: an insert or cover fed from tray 264 (pairs 404/407,
// 405/408, 406/409), else item 469 at 264 (a failed read of 469 counts as no). 1 or 0;
// -1 when a read of the pairs fails, which ends the computation.
int InserterFeedFlag(const ItemNumberReader& read);

// The reader that holds a record (for its array references).
ModelReader* RecordReader(const ModelRecord* record);

// A caller's value (a value slot, or a pointer to a string pointer for type 6) as the
// option lookups take it.
ItemValueView ViewOfValue(ItemValueType type, const void* value);

// The rule numbers a feature or option lists for a pass (0: kind 7, 1: kind 8); null
// for other records.
const std::vector<uint16_t>* RuleNumbersOf(const ModelRecord* owner, int pass);

// Default markers of rule changes: a 16-bit 0x8000 is the model default of the item,
// 0x8001 the model default of item 8. 0, or 1 when the default cannot be read.
inline constexpr WORD kDefaultOfItemMarker = 0x8000;
inline constexpr WORD kDefaultOfPaperMarker = 0x8001;
[[nodiscard]] ConstraintStatus ResolveDefaultMarker(const SettingsRef* settings, DDMID item,
                                                    ItemValueType type, OperandSlot* value);

// One condition of a rule as the engine evaluates it (no owner record): 1 met, 0 not
// met, 2 error; `detail` receives its bits.
[[nodiscard]] int EvaluateRuleConditionAlone(const SettingsRef* settings, const ItemChange* change,
                                             const ModelCondition& condition, const ModelRecord* rule,
                                             ConflictDetail* detail);

}  // namespace kelv::settings
