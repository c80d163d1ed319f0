// The built-in constraint rules, keyed by the checked item. Each row reads what its rule
// needs and decides: not concerned (the model's rules then decide alone), or a conflict
// code with the items involved. The item's fixed dependents join the affected list
// whenever a rule decided.
#include "settings/constraints/builtin_rules.h"

#include <cstring>
#include <initializer_list>

#include "settings/constraints/constraint_internal.h"
#include "settings/items/item_ids.h"
#include "settings/model/device_class.h"
#include "settings/model/enforced_settings.h"
#include "settings/model/model_context.h"
#include "settings/monitor/pravik_client.h"
#include "settings/items/item_access.h"
#include "settings/items/item_registry.h"
#include "settings/services/module_services.h"
#include "settings/services/settings_utilities.h"
#include "settings/storage/stamps.h"

namespace kelv::settings {

namespace {

// The answer of `CheckNewStampName` when the name is free, and when the list is full.
constexpr int kStampNameFree = 1;
constexpr int kStampListFull = 4;
constexpr int kStampStored = 1;
// Equal in value to kStampNameFree and kStampStored, but compared with the answer of
// CountStoredStamps alone; each constant belongs to one function's answers.
constexpr int kStampsCounted = 1;

// Fixed dependents of checked items.
struct DependentsRow {
    // A row covers the items from `first` to `last`, both included. `n` says how many of the four
    // slots are in use and must match the initializer, because the unused slots are 0 and must not
    // be passed on as items.
    DDMID first;
    DDMID last;
    WORD items[4];
    size_t n;
};
// The ranges do not overlap, so the order of the rows does not matter. Item 275 falls in 274 to
// 277 and brings 271, 270 and 293, while 273 has no row. Dependents are not followed further: 272
// has to list 271, 270 and 293 itself although 1314 brings them too.
constexpr DependentsRow kDependents[] = {
    {272, 272, {271, 270, 293, 1314}, 4},
    {274, 277, {271, 270, 293}, 3},
    {282, 285, {271, 270, 293}, 3},
    {1314, 1314, {271, 270, 293}, 3},
    {278, 281, {293, 270}, 2},
    {296, 296, {297}, 1},
    {301, 301, {300}, 1},
    {303, 303, {1288}, 1},
    {1286, 1286, {296, 297}, 2},
    {kStampAddAction, kStampAddAction, {296, 297}, 2},
    {kStampEditAction, kStampEditAction, {296, 297}, 2},
    {kStampDeleteAction, kStampDeleteAction, {296, 297}, 2},
    {1289, 1289, {270}, 1},
    {1333, 1333, {1321}, 1},
    {5121, 5121, {5127}, 1},
    {5163, 5163, {5186}, 1},
    {5204, 5204, {5186}, 1},
};

// What a rule decided.
struct Decision {
    // Separates "no rule applies" from "a rule applies and finds no conflict": both have code 0,
    // but only the second is stored in the result and brings in the dependents.
    bool concerned = false;
    ConflictCode code = 0;
    WORD items[2] = {0, 0};
    size_t n = 0;
};
Decision NotConcerned() {
    return {};
}
// Copies `items` without a bounds check, so a rule may name at most the two items that Decision
// has room for.
Decision Decide(ConflictCode code, std::initializer_list<WORD> items = {}) {
    Decision d;
    d.concerned = true;
    d.code = code;
    for (WORD i : items) d.items[d.n++] = i;
    return d;
}

// Converts from the type the item is stored with, so callers need not know it. On failure `*out`
// keeps its value, and DecideFor turns the failure into its answer 1.
bool ReadNumber(const SettingsRef* settings, DDMID item, LONG* out) {
    WORD type = 0;
    uint64_t slot = 0;
    if (ReadItemSlot(settings, item, &type, &slot) != kItemDone) return false;
    *out = GetTypedValueAsInt(type, &slot);
    return true;
}

// A string item: its text (a pointer into the settings) and whether it is empty.
bool ReadText(const SettingsRef* settings, DDMID item, const WCHAR** text) {
    WORD type = 0;
    uint64_t slot = 0;
    if (ReadItemSlot(settings, item, &type, &slot) != kItemDone || type != kTypeString) return false;
    // The slot carries the string's address, not its characters. A null address counts as a failed
    // read, so after success callers can test `name[0]` directly; an empty string is a success.
    std::memcpy(text, &slot, sizeof *text);
    return *text != nullptr;
}

// `change->value` must not be null when the type has a width, so callers test it first. The slot
// starts at zero and only the type's own bytes are copied, which leaves no stray bits above a
// narrow value.
LONG ProposedNumber(const ItemChange* change) {
    uint64_t slot = 0;
    const int width = ValueWidth(change->type);
    if (width > 0) std::memcpy(&slot, change->value, static_cast<size_t>(width));
    return GetTypedValueAsInt(change->type, &slot);
}

// The stamp reads of items 1286, 0x9002, 0x9003 and 298: 321 and 297.
bool ReadStampState(const SettingsRef* settings, LONG* stamp_off, const WCHAR** name) {
    return ReadNumber(settings, kItemPageLayout, stamp_off) && ReadText(settings, kItemStampName, name);
}

// 1 for a failed read; otherwise 0 and the decision.
// The graphics module's own rule for item 1333: turning it on while item 1321 is on
// conflicts when the model offers job monitoring (item 8201 on by default) and the
// document monitor can be started; without a change, an enforced job type wins.
Decision GraphicsMonitorRule(const SettingsRef* settings, const ItemChange* change, const ConstraintResult* previous,
                             LONG related) {
    // With a proposed value the answer is the conflict 3, or else depends on the previous result:
    // a previous 3 is lifted to 0, anything else gives 6. Turning the item off, or on while
    // `related` is 0, goes straight to that last step.
    if (change->value != nullptr) {
        if (ProposedNumber(change) != 0 && related != 0) {
            ItemValueType type = 0;
            LONG size = 0;
            uint64_t slot = 0;
            if (GetItemDefault(settings->context, kItemDocumentMonitor, &type, &size, &slot) ==
                kDefaultProduced) {
                // The on/off state is the lowest byte of the slot. It is taken before the default
                // is released, and the monitor is probed only when that default is on.
                const bool on = type == kTypeOnOff && (slot & 0xFF) != 0;
                ReleaseItemDefault(kItemDocumentMonitor, &slot, type);
                if (on && ProbePravikClient()) return Decide(3, {kItemMonitorExcluded});
            }
        }
        return previous->code == 3 ? Decide(0) : Decide(6);
    }
    // Settings without a context count as having nothing enforced, which ends in code 6. An
    // enforced job type of 0 does not count either.
    const EnforcedSettings* enforced = settings->context != nullptr ? settings->context->enforced : nullptr;
    uint64_t value = 0;
    if (enforced != nullptr && IsItemEnforced(kItemJobType, enforced) &&
        GetEnforcedValue(kItemJobType, enforced, &value, kTypeUInt16) && value != 0)
        return Decide(15, {kItemJobType});
    return Decide(6);
}

// Answers 1 when something the rule needs cannot be read, and then leaves `*out` as it was.
// `previous` is read only by the rules for the job monitor, 5204 and the model text feature.
int DecideFor(HANDLE printer, const SettingsRef* settings, const ItemChange* change,
              const ConstraintResult* previous, Decision* out) {
    const bool has_value = change->value != nullptr;
    ModelContext* context = settings->context;
    const WCHAR* name = nullptr;
    LONG stamp_off = 0;
    switch (change->item) {
        // The name is read before the value is looked at, so an unreadable name fails the check
        // even without a proposed size. With the name "Draft", size 308 gives code 3 with the
        // stamp name involved, and size 9 gives 0.
        case kItemPaperSize: {
            if (!ReadText(settings, kItemStampName, &name)) return 1;
            const LONG v = has_value ? ProposedNumber(change) : 0;
            *out =
                has_value && v >= 307 && v <= 310 && name[0] != 0 ? Decide(3, {kItemStampName}) : Decide(0);
            return 0;
        }
        case kItemPageLayout:
            if (!ReadText(settings, kItemStampName, &name)) return 1;
            *out = has_value && ProposedNumber(change) == 1 && name[0] != 0 ? Decide(3, {kItemStampName})
                                                                            : Decide(0);
            return 0;
        case kItemColorMatching: {
            if (!has_value) {
                *out = NotConcerned();
                return 0;
            }
            // Only a proposed 3 of type kTypeUInt16 goes on to the system check. The condition has
            // a third outcome besides holding and failing, and that one makes the whole rule fail.
            const uint64_t three = 3;
            const int c = EvaluateCondition(1, kTypeUInt16, &three, change->type, change->value);
            if (c == kConditionFails) {
                *out = NotConcerned();
                return 0;
            }
            if (c != kConditionHolds) return 1;
            WORD level = 0;
            // A negative answer is a failed query, 1 means the system is recent enough and no rule
            // applies, and 0 gives code 1 with no items involved.
            const int os = IsOsLevel2OrLater(&level);
            if (os < 0) return 1;
            *out = os == 1 ? NotConcerned() : Decide(1);
            return 0;
        }
        case 1286:
        case kStampEditAction:
            (void)CheckNewStampName(printer, nullptr, context);
            // The conflict needs a missing value together with either item 321 at 1 or an empty
            // stamp name. With a proposed value the answer is 0, provided both reads succeed.
            if (!ReadStampState(settings, &stamp_off, &name)) return 1;
            *out = !has_value && (stamp_off == 1 || name[0] == 0)
                       ? Decide(1, {kItemPosterTiles, kItemStampName})
                       : Decide(0);
            return 0;
        case kStampDeleteAction:
            (void)CheckNewStampName(printer, nullptr, context);
            // Like the edit action, but the named stamp must also be in the stored list. The list
            // is searched last, only when there is no value, item 321 is not 1 and the name is not
            // empty.
            if (!ReadStampState(settings, &stamp_off, &name)) return 1;
            *out = !has_value && (stamp_off == 1 || name[0] == 0 ||
                                  FindStoredStamp(printer, name, context) != kStampStored)
                       ? Decide(1, {kItemPosterTiles, kItemStampName})
                       : Decide(0);
            return 0;
        case kStampAddAction: {
            // A list that is already full answers 4 here; that too is 32 stamps or more.
            const int free = CheckNewStampName(printer, nullptr, context);
            WORD count = 0;
            bool full = free == kStampListFull;
            // The stamps are counted only when the name check did not already report a full list.
            // Any answer other than free or full leaves `full` false.
            if (free == kStampNameFree) {
                if (CountStoredStamps(printer, &count, context) != kStampsCounted) return 1;
                full = count >= kMaxStoredStamps;
            }
            if (!ReadStampState(settings, &stamp_off, &name)) return 1;
            // Tested before the full list, so when both hold the code is 1 and not 8. Unlike this
            // test, the full list counts with a proposed value too.
            if (!has_value && stamp_off == 1)
                *out = Decide(1, {kItemPosterTiles});
            else
                *out = full ? Decide(8, {kItemStampName}) : Decide(0);
            return 0;
        }
        case 1284:
            *out = Decide(6);
            return 0;
        case kItemJobMonitor: {
            LONG related = 0;
            // Read for each module kind, so an unreadable item 1321 fails the check even where the
            // graphics rule is not used and the answer would be 6.
            if (!ReadNumber(settings, kItemMonitorExcluded, &related)) return 1;
            *out = GetModuleKind() == ModuleKind::kGraphics ? GraphicsMonitorRule(settings, change, previous, related)
                                                            : Decide(6);
            return 0;
        }
        case 1341:
            *out = !has_value && IsWindowsVistaOrLater() ? Decide(6) : NotConcerned();
            return 0;
        case 5138:
            *out = Decide(0);
            return 0;
        case 5163:
        case 5204: {
            LONG level = 0;
            DWORD available = 0;
            if (!ReadNumber(settings, kItemOutsidePrompt, &level)) return 1;
            if (!ProbeAuthComponent(ContextMainReader(settings), &available)) return 1;
            // Fires only without a proposed value, with the prompt item not 0 and the component
            // present. Item 5204 also stays silent when the previous result already has code 6.
            bool fires = !has_value && level != 0 && available != 0;
            if (change->item == 5204) fires = fires && previous->code != 6;
            *out = fires ? Decide(1, {kItemOutsidePrompt}) : NotConcerned();
            return 0;
        }
        // The counterpart of 5163 and 5204: those need the component present, while the prompt
        // item itself gets code 6 when it is absent.
        case kItemOutsidePrompt: {
            DWORD available = 0;
            if (!ProbeAuthComponent(ContextMainReader(settings), &available)) return 1;
            *out = !has_value && available == 0 ? Decide(6) : NotConcerned();
            return 0;
        }
        case kModelTextFeatureItem: {
            if (has_value) {
                *out = NotConcerned();
                return 0;
            }
            ModelCapabilities caps;
            if (!ReadText(settings, kItemModelName, &name) ||
                !GetCapabilityWords(ContextMainReader(settings), &caps))
                return 1;
            if (!TestModelTextFeature(&caps, name)) {
                *out = Decide(6);
                return 0;
            }
            if (previous->code == 6) {
                *out = NotConcerned();
                return 0;
            }
            LONG monitor = 0;
            if (!ReadNumber(settings, kItemJobMonitor, &monitor)) return 1;
            *out = monitor == 0 ? NotConcerned() : Decide(1);
            return 0;
        }
        case kItemSelectedStamp:
            (void)CheckNewStampName(printer, nullptr, context);
            // The values are not used. The read matters because its failure makes the check fail
            // instead of passing as not concerned.
            if (!ReadStampState(settings, &stamp_off, &name)) return 1;
            *out = NotConcerned();
            return 0;
        case 301:
        case 303:
        case kItemMonitorExcluded: {
            // The companion's value decides nothing, but it must be readable. For 301 and 303 it
            // is the same item that kDependents lists.
            const DDMID companion = change->item == 301 ? 300 : change->item == 303 ? 1288 : kItemJobMonitor;
            LONG v = 0;
            if (!ReadNumber(settings, companion, &v)) return 1;
            *out = NotConcerned();
            return 0;
        }
        default:
            *out = NotConcerned();
            return 0;
    }
}

}  // namespace

// An item without a row is a success that adds nothing. Otherwise the status of AddUniqueIds is
// handed on, so running out of memory reaches the caller.
ConstraintStatus AddDependentItems(DDMID item, ConstraintResult* result) {
    if (result == nullptr) return kConstraintFailed;
    for (const DependentsRow& row : kDependents)
        if (item >= row.first && item <= row.last) return AddUniqueIds(&result->affected, row.items, row.n);
    return kConstraintDone;
}

ConstraintStatus ApplyFixedConstraintRule(HANDLE printer, const SettingsRef* settings,
                                          const ItemChange* change, const ConstraintResult* previous,
                                          ConstraintResult* result, InvolvedList* involved) {
    if (settings == nullptr || change == nullptr || previous == nullptr || result == nullptr)
        return kConstraintFailed;
    Decision d;
    if (DecideFor(printer, settings, change, previous, &d) != 0) return kConstraintFailed;
    // Returns before `result` is written, so the caller's code and lists stay as they were, and
    // the item's dependents are not added.
    if (!d.concerned) return kConstraintNotConcerned;
    // The code is stored before the lists grow. If adding to a list then fails, `result` already
    // holds the new code, so callers must go by the status first.
    result->code = d.code;
    // `involved` may be null: the involved items are then dropped, while the code and the
    // dependents are still stored.
    if (involved != nullptr) {
        const ConstraintStatus s = AddUniqueIds(involved, d.items, d.n);
        if (s != kConstraintDone) return s;
    }
    return AddDependentItems(change->item, result);
}

DWORD GetCollateCapability() {
    return 1;
}

BOOL TestModelTextFeature(const ModelCapabilities* /*capabilities*/, const WCHAR* /*text*/) {
    return FALSE;
}

}  // namespace kelv::settings
