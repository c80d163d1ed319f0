// Built-in constraint rules: the few dependencies between settings that the driver
// fixes itself (stamps and their names, an old system's colour method, the print-time
// prompt component, the document monitor), keyed by the checked item's identifier and
// tried before the model's rules.
#pragma once

#include "settings/constraints/constraint_engine.h"
#include "settings/model/model_capabilities.h"

namespace kelv::settings {

// Pseudo items of the user interface that stand for stamp-list actions and a model feature.
inline constexpr DDMID kStampAddAction = 0x9001;
inline constexpr DDMID kStampEditAction = 0x9002;
inline constexpr DDMID kStampDeleteAction = 0x9003;
inline constexpr DDMID kModelTextFeatureItem = 0x9027;

// 6 when no built-in rule concerns the item (`result` untouched); 1 bad argument or a
// failed read; 2 out of memory; otherwise the status of `AddDependentItems` after a rule
// decided (its code stored in `result`, its involved items appended to `involved`).
[[nodiscard]] ConstraintStatus ApplyFixedConstraintRule(HANDLE printer, const SettingsRef* settings,
                                                        const ItemChange* change,
                                                        const ConstraintResult* previous,
                                                        ConstraintResult* result, InvolvedList* involved);

// The item's fixed dependents into the result's affected list: 0, 1 null result, 2 memory.
[[nodiscard]] ConstraintStatus AddDependentItems(DDMID item, ConstraintResult* result);

// Services of the property-sheet side that the settings core calls.
// DC_COLLATE: collation is always supported (the handler arguments are not used).
DWORD GetCollateCapability();
// Whether the model has a feature tied to the given text (the model name). No model has
// one: FALSE, reading neither argument.
BOOL TestModelTextFeature(const ModelCapabilities* capabilities, const WCHAR* text);

}  // namespace kelv::settings
