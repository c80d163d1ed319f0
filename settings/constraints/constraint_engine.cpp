// The constraint engine: built-in rules first, then the model's kind-7 and kind-8
// rules attached to the checked item's feature or option. The hard parts are the
// condition groups with their or-chains, the per-operand tries of a rule's trigger,
// and keeping each rule's detail bits apart until that rule really fires.
#include "settings/constraints/constraint_engine.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>

#include "settings/constraints/constraint_internal.h"
#include "settings/constraints/builtin_rules.h"
#include "settings/items/item_access.h"
#include "settings/items/item_engine.h"
#include "settings/model/model_records.h"
#include "settings/constraints/paper_fit.h"

namespace kelv::settings {

namespace {

// Conflict codes by precedence, highest first, with their ranks.
struct CodeRank {
    ConflictCode code;
    // Only the order of the ranks counts, not their distance. A code's number says nothing about
    // its weight: 10 (550) outranks 2 (500), while 8 (600) yields to 1 (800).
    int rank;
};
constexpr CodeRank kCodeRanks[] = {
    {6, 900},  {1, 800},  {7, 700}, {8, 600}, {15, 590}, {14, 580}, {12, 555}, {10, 550},
    {13, 545}, {11, 540}, {2, 500}, {5, 400}, {3, 300},  {9, 270},  {4, 200},  {0, 100},
};

// Items each action kind adds to the affected list of a kind-7 rule.
constexpr WORD kAction1Items[] = {262, 8, 265, 13};
constexpr WORD kAction2Items[] = {262, 8, 389};
constexpr WORD kAction3Items[] = {262, 8, 266};
constexpr WORD kAction5Items[] = {410};
constexpr WORD kAction6Items[] = {411};
constexpr WORD kAction7Items[] = {411, 266};
constexpr WORD kAction8Items[] = {410, 266};
constexpr WORD kAction9Items[] = {262, 8, 333};

// A view into one of the static arrays above; it owns nothing, so it can be returned by value and
// needs no release.
struct ItemSpan {
    const WORD* ids;
    size_t n;
};
// Kinds without a table, 4 among them, yield an empty span, so the caller can append the result
// without a check of its own.
ItemSpan ActionItems(int kind) {
    switch (kind) {
        case 1:
            return {kAction1Items, std::size(kAction1Items)};
        case 2:
            return {kAction2Items, std::size(kAction2Items)};
        case 3:
            return {kAction3Items, std::size(kAction3Items)};
        case 5:
            return {kAction5Items, std::size(kAction5Items)};
        case 6:
            return {kAction6Items, std::size(kAction6Items)};
        case 7:
            return {kAction7Items, std::size(kAction7Items)};
        case 8:
            return {kAction8Items, std::size(kAction8Items)};
        case 9:
            return {kAction9Items, std::size(kAction9Items)};
        default:
            return {nullptr, 0};
    }
}

// Rechecks nest: a check in mode 1 rechecks group items in mode 0, and the pre-check
// runs once more without a value. Anything deeper is a model that never settles.
constexpr int kMaxCheckDepth = 4;

// Copies `width` bytes into a zeroed 64-bit value, which avoids an unaligned read and leaves the
// upper bytes 0. The width must not exceed 8. The value lands in the low bytes because the
// platform is little-endian; callers cast it back to the real type to restore the sign.
uint64_t ReadNative(const void* p, int width) {
    uint64_t v = 0;
    std::memcpy(&v, p, static_cast<size_t>(width));
    return v;
}

// Signed or unsigned comparison of two values of one type; -2 when not comparable.
int CompareNumbers(ItemValueType type, const void* a, const void* b) {
    // 64 bits hold both the signed and the unsigned 32-bit range, so one comparison at the end
    // serves every type: an unsigned 4000000000 stays above 1 instead of turning negative.
    int64_t x = 0, y = 0;
    switch (type) {
        case kTypeInt16:
            // The narrowing cast brings the sign back: the bytes FF FF arrive as 65535 and become
            // -1 here, whereas the unsigned case below keeps 65535.
            x = static_cast<int16_t>(ReadNative(a, 2));
            y = static_cast<int16_t>(ReadNative(b, 2));
            break;
        case kTypeUInt16:
            x = static_cast<uint16_t>(ReadNative(a, 2));
            y = static_cast<uint16_t>(ReadNative(b, 2));
            break;
        case kTypeInt32:
        case kTypeLogFontField:
            x = static_cast<int32_t>(ReadNative(a, 4));
            y = static_cast<int32_t>(ReadNative(b, 4));
            break;
        case kTypeUInt32:
            x = static_cast<uint32_t>(ReadNative(a, 4));
            y = static_cast<uint32_t>(ReadNative(b, 4));
            break;
        case kTypeByte:
            x = static_cast<uint8_t>(ReadNative(a, 1));
            y = static_cast<uint8_t>(ReadNative(b, 1));
            break;
        default:
            // -2 lies outside the -1, 0, 1 of a real comparison, so the caller must test for it
            // before passing the number to `Holds`.
            return -2;
    }
    return x < y ? -1 : (x > y ? 1 : 0);
}

// `cmp` is the operand's position relative to the value, not the reverse, because
// `EvaluateCondition` passes the operand first. Operator 3 thus holds when the operand is greater:
// operand 10 and value 4 give 1, and 3 holds while 5 fails. Operators without a case of their own
// compare for equality.
bool Holds(int op, int cmp) {
    switch (op) {
        case 2:
            return cmp != 0;
        case 3:
            return cmp > 0;
        case 4:
            return cmp >= 0;
        case 5:
            return cmp < 0;
        case 6:
            return cmp <= 0;
        default:
            return cmp == 0;
    }
}

// Operator 2 is left out since it means "differs"; callers deal with it separately. 7, 8, 10, 11
// and 12 start as plain equality, and `EvaluateRuleCondition` then adds a paper fit test to them.
bool IsEqualityOperator(int op) {
    return op == 0 || op == 1 || op == 7 || op == 8 || op == 10 || op == 11 || op == 12;
}

// Shared arguments of one check.
struct Check {
    // Selects which rules take part, through `RulePassesModeFilter`; the value 1 also switches on
    // the pre-check and the recheck of met groups.
    WORD mode = 0;
    HANDLE printer = nullptr;
    const SettingsRef* settings = nullptr;
    // A null value inside the change means that the stored value of the item is the one being
    // checked.
    const ItemChange* change = nullptr;
    // Goes up by one with each nested `CheckAt` and is compared there with `kMaxCheckDepth`.
    int depth = 0;
};

// Declared ahead because the calls form a circle: `CheckAt` evaluates rules, and a met condition
// group can call `CheckAt` again through `RecheckGroupItems`.
ConstraintStatus CheckAt(int depth, WORD mode, HANDLE printer, const SettingsRef* settings,
                         const WORD* filter, const ItemChange* change, ConstraintResult* result,
                         WORD** involved, WORD lookup_flag);

// `CollectRuleItems`: the rule's items into the result's affected list.
ConstraintStatus CollectRuleItems(int pass, const ModelRule* rule, ConstraintResult* result) {
    // A kind-8 rule is judged by its trigger alone, so its trigger item is the single item it
    // contributes. A kind-7 rule contributes the items of its conditions plus those of its action
    // kind.
    if (pass == 1) return AddUniqueId(rule->test.item, &result->affected);
    for (const ModelCondition& c : rule->conditions) {
        const ConstraintStatus s = AddUniqueId(c.test.item, &result->affected);
        if (s != kConstraintDone) return s;
    }
    const ItemSpan extra = ActionItems(RuleActionKind(rule->value));
    return AddUniqueIds(&result->affected, extra.ids, extra.n);
}

// `RecheckGroupItems`: true when one of the items already stands in a code-1 conflict.
int RecheckGroupItems(const Check& k, const InvolvedList& items, bool* dropped) {
    *dropped = false;
    // The return value reports only success (0) or error (2); the verdict travels in `*dropped`.
    // The loop ends at the first item with code 1, so later items are then not rechecked.
    for (WORD i = 0; i < items.count; ++i) {
        ConstraintResult r;
        WORD type = 0;
        uint64_t slot = 0;
        // Only the type is needed from this read. The slot is discarded, because the null value in
        // `recheck` makes the nested check read the stored value itself.
        if (ReadItemSlot(k.settings, items[i], &type, &slot) != kItemDone) {
            ResetConstraintResult(&r);
            return 2;
        }
        ItemChange recheck{items[i], type, nullptr};
        const ConstraintStatus s =
            CheckAt(k.depth + 1, 0, k.printer, k.settings, nullptr, &recheck, &r, nullptr, 0);
        // The code has to be saved before the reset, which sets it to 0. Resetting before the
        // status test releases the lists on the error path as well.
        const ConflictCode code = r.code;
        ResetConstraintResult(&r);
        if (s != kConstraintDone) return 2;
        if (code == 1) {
            *dropped = true;
            return 0;
        }
    }
    return 0;
}

// `EvaluateRuleCondition`: 1 met, 0 not met, 2 error; `detail` gets the condition's bits.
// `rule` is the record that holds the condition (its file resolves array references).
int EvaluateRuleCondition(const Check& k, const ModelCondition& cond, const ModelRecord* rule,
                          const ModelRecord* owner, ConflictDetail* detail) {
    *detail = 0;
    // Operators 9 and 13 compare against a size record rather than a plain value, so they take a
    // separate path that first has to find that record's id.
    const int op = cond.test.code;
    if (op == 9 || op == 13) {
        Operands ops;
        OperandSlot first;
        // The operand is optional here. Without one the lookup below runs without a value and
        // finds the item's record as such.
        const bool has_first = LoadOperandsFrom(RecordReader(rule), cond.test.value, &ops) &&
                               ops.count >= 1 && ops.At(0, &first);
        WORD size_id = 0;
        bool from_owner = false;
        // When the condition concerns the item being changed, the owner may already be the wanted
        // record, which saves a lookup. A feature (3, 4) qualifies if the condition has no
        // operands, an option (13, 14) if the proposed value equals the first operand.
        if (owner != nullptr && cond.test.item == k.change->item) {
            if ((owner->kind == 3 || owner->kind == 4) && ops.count == 0) {
                size_id = static_cast<const ModelFeature*>(owner)->reference_id;
                from_owner = true;
            } else if ((owner->kind == 13 || owner->kind == 14) && k.change->value != nullptr && has_first &&
                       EvaluateCondition(1, ops.type, first.pointer(), k.change->type, k.change->value) ==
                           kConditionHolds) {
                size_id = static_cast<const ModelOption*>(owner)->reference_id;
                from_owner = true;
            }
        }
        if (!from_owner) {
            ModelRecord* rec = nullptr;
            WORD kind = 0;
            const ItemValueView view = has_first ? first.View() : ItemValueView{};
            const ModelResult r =
                FindOptionByValue(true, ContextMainReader(k.settings), ContextLinkedReader(k.settings),
                                  cond.test.item, has_first ? &view : nullptr, &kind, &rec);
            // Takes ownership before the first return below, so that every exit releases the
            // record.
            ModelRecordPtr owned(rec);
            // A record that can't be found makes the condition unmet, not an error; the same goes
            // for a record of another kind and for a size id of 0.
            if (r != kModelOk || rec == nullptr) return 0;
            if (kind == 3 || kind == 4)
                size_id = static_cast<const ModelFeature*>(rec)->reference_id;
            else if (kind == 13 || kind == 14)
                size_id = static_cast<const ModelOption*>(rec)->reference_id;
            else
                return 0;
        }
        if (size_id == 0) return 0;
        // The range check may write detail bits even if it does not hold, so they are kept on
        // success and cleared otherwise. A status other than holds or fails becomes the error 2.
        const int r = CheckSizeRecordRange(k.settings, k.change, size_id, detail, static_cast<WORD>(op));
        if (r == kConditionHolds) return 1;
        *detail = 0;
        return r == kConditionFails ? 0 : 2;
    }

    WORD type = 0;
    uint64_t slot = 0;
    // The plain operators look at the value stored in the settings, also when the condition names
    // the item being changed. The proposed value plays no part from here on, except as an argument
    // of the paper fit test.
    const ItemResult read = ReadItemSlot(k.settings, cond.test.item, &type, &slot);
    // An id the item engine does not know leaves the condition unmet, while any other read failure
    // is an error that ends the rule's evaluation.
    if (read == kItemUnknownId) return 0;
    if (read != kItemDone) return 2;
    Operands ops;
    if (!LoadOperandsFrom(RecordReader(rule), cond.test.value, &ops)) return 2;
    // With nothing to compare against, "equals" cannot be met and "differs" is met trivially. The
    // other operators have no sensible answer and report an error.
    if (ops.count == 0) {
        if (op == 1) return 0;
        if (op == 2) return 1;
        return 2;
    }
    // For a string item only the first operand is compared, however many the condition holds.
    const size_t n = type == kTypeString ? 1 : ops.count;
    // Operator 2 starts as met and is refuted by a match, the others start as unmet and need one
    // match. With operands 3 and 5 and the value 5, operator 1 is met at the second operand, and
    // operator 2 is refuted there.
    bool met = op == 2;
    for (size_t i = 0; i < n; ++i) {
        OperandSlot operand;
        if (!ops.At(i, &operand)) return 2;
        const int c = EvaluateCondition(static_cast<WORD>(op), ops.type, operand.pointer(), type, &slot);
        // Differing types, null pointers and unusable operators arrive as other statuses. They
        // must not pass for "not met", which would turn a broken condition into a quiet no.
        if (c != kConditionHolds && c != kConditionFails) return 2;
        if (op == 2) {
            // Operator 2 is met only when the value differs from every operand.
            if (c == kConditionFails) {
                met = false;
                break;
            }
        } else if (c == kConditionHolds) {
            met = true;
            break;
        }
    }
    if (!met) return 0;
    // For these operators the matching value is only the first half; the paper must fit too.
    // Detail bits survive only if both halves hold.
    if (op == 7 || op == 8 || op == 10 || op == 11 || op == 12) {
        const int fit = CheckTrayPaperFit(k.settings, k.change, &cond, detail);
        if (fit == kConditionHolds) return 1;
        *detail = 0;
        return fit == kConditionFails ? 0 : 2;
    }
    return 1;
}

// `EvaluateRuleConditions`: 1 fires, 0 does not, 2 error. The rule's own detail bits
// collect in `rule_detail`; nothing reaches the result's detail word here.
int EvaluateRuleConditions(const Check& k, int pass, const ModelRule* rule, const ModelRecord* owner,
                           ConflictDetail* rule_detail, InvolvedList* involved) {
    // Rules the mode excludes simply don't fire. This comes before any condition is read, so an
    // excluded rule can't cause an error either.
    if (!RulePassesModeFilter(k.mode, rule->value)) return 0;
    // A kind-8 rule states a requirement: it fires when its trigger condition is not met, hence
    // the inverted return. No owner is passed, so operators 9 and 13 always look up the record
    // here.
    if (pass == 1) {
        ModelCondition trigger;
        trigger.test = rule->test;
        ConflictDetail bits = 0;
        const int r = EvaluateRuleCondition(k, trigger, rule, nullptr, &bits);
        if (r == 2) return 2;
        *rule_detail = bits;
        // The item is added whether or not the rule fires; `EvaluateRuleListAt` hands in a list
        // per try and merges it only after firing.
        if (involved != nullptr && AddUniqueId(rule->test.item, involved) == kConstraintNoMemory) return 2;
        return r == 0 ? 1 : 0;
    }

    const auto& conds = rule->conditions;
    const size_t n = conds.size();
    // Combinators 3 and 4 end a group, 2 joins a condition to the next by "or", and anything else
    // means "and". A(1) B(2) C(1) D(3) therefore reads as A and (B or C) and D. The groups are
    // alternatives: one that is met is enough to fire the rule.
    auto closes = [&](size_t i) { return conds[i].combinator == 3 || conds[i].combinator == 4; };
    // Items and bits of the group in progress. They stay here until the group closes, so a group
    // that fails halfway leaves nothing in the rule's own data.
    InvolvedList group;
    ConflictDetail group_bits = 0;
    bool fired = false;
    // -1 means that no early verdict exists. Errors and early hits set the status and break,
    // rather than return, so that the group list is released in one place below the loop.
    int status = -1;
    size_t i = 0;
    while (i < n) {
        ConflictDetail bits = 0;
        const int r = EvaluateRuleCondition(k, conds[i], rule, owner, &bits);
        if (r == 2) {
            status = 2;
            break;
        }
        bool group_met = false;
        size_t next = i + 1;
        if (r == 1) {
            group_bits |= bits;
            if (AddUniqueId(conds[i].test.item, &group) == kConstraintNoMemory) {
                status = 2;
                break;
            }
            // A group is met only at a closing condition. If the conditions run out before one,
            // the open group does not fire the rule.
            if (closes(i)) {
                group_met = true;
            } else if (conds[i].combinator == 2) {
                // Skip the other alternatives of the or-chain.
                size_t j = i;
                while (j + 1 < n && conds[j].combinator == 2) ++j;
                // The chain's last member carries the combinator that links the whole chain
                // onward. In A(2) B(3) a met A skips B and closes the group at once; in A(2) B(1)
                // C(3) it skips B and goes on with C.
                if (j != i && closes(j)) group_met = true;
                next = j + 1;
                if (j == i) next = i + 1;
            }
        } else if (conds[i].combinator != 2) {
            // An unmet condition outside an or-chain, or the last one in it, fails the whole
            // group. The scan jumps behind the closing condition: in A(1) B(1) C(3) D(3) an unmet
            // A continues with D. An unmet condition with combinator 2 skips this branch, so the
            // next alternative gets its turn with the group's items intact.
            size_t j = i;
            while (j < n && !closes(j)) ++j;
            if (j == n) j = i;  // no closing condition: stay
            next = j + 1;
            group_bits = 0;
            ClearIdList(&group);
        }
        if (group_met) {
            bool dropped = false;
            // In mode 1 a met group does not count if one of its items already stands in a code-1
            // conflict. Other modes skip this, which also keeps the mode-0 recheck from starting
            // rechecks of its own.
            if (k.mode == 1) {
                if (RecheckGroupItems(k, group, &dropped) == 2) {
                    status = 2;
                    break;
                }
            }
            if (!dropped) {
                *rule_detail |= group_bits;
                fired = true;
                // Without an involved list one met group settles the matter. With a list the loop
                // goes on, since each further met group adds its items, and its detail bits as
                // well.
                if (involved == nullptr) {
                    status = 1;
                    break;
                }
                if (AddUniqueIds(involved, group.data(), group.count) != kConstraintDone) {
                    status = 2;
                    break;
                }
            }
            // Runs for dropped groups too, so the next group starts empty in either case.
            ClearIdList(&group);
            group_bits = 0;
        }
        i = next;
    }
    ClearIdList(&group);
    if (status >= 0) return status;
    return fired ? 1 : 0;
}

// `EvaluateRule`, one try with the trigger operand `operand` (null when the trigger has
// none): 1 or 3 fires, 0 does not, 2 error.
int EvaluateRule(const Check& k, int check, int pass, const ModelRule* rule, const OperandSlot* operand,
                 WORD operand_type, const ModelRecord* owner, ConstraintResult* result,
                 ConflictDetail* rule_detail, InvolvedList* involved) {
    if (rule == nullptr) return 2;
    // A rule without conditions fires as it stands. The answer 3 comes before the trigger is
    // compared and before its items are collected, so such a rule adds nothing to the affected
    // list.
    if (rule->conditions.empty()) return 3;
    // Items are collected before the verdict is known, so the affected list also names items of
    // rules that end up not firing. Repeated tries of the same rule do no harm, since the list
    // keeps each id once.
    if (check == 1 && result != nullptr && CollectRuleItems(pass, rule, result) == kConstraintNoMemory)
        return 2;
    if (operand != nullptr) {
        // The operand can only be compared with the changed item's value, so a rule whose trigger
        // names another item is an error here.
        if (k.change->item != rule->test.item) return 2;
        WORD type = k.change->type;
        uint64_t slot = 0;
        const void* value = k.change->value;
        // The proposed value has priority; without one the stored value is read, together with its
        // own type, which replaces the type given in the change.
        if (value == nullptr) {
            if (ReadItemSlot(k.settings, k.change->item, &type, &slot) != kItemDone) return 2;
            value = &slot;
        }
        const int c = EvaluateCondition(rule->test.code, operand_type, operand->pointer(), type, value);
        if (c == kConditionFails) return 0;
        if (c != kConditionHolds) return 2;
    }
    return EvaluateRuleConditions(k, pass, rule, owner, rule_detail, involved);
}

// `ApplyRuleChanges` of one fired rule: 4 changed, 3 nothing to change, 1 failure, 2 memory.
ConstraintStatus ApplyRuleChanges(const SettingsRef* settings, const ModelRule* rule, ChangedList* changed) {
    // The rule's tests serve as assignments here: each names an item and, as its first operand,
    // the value to give it.
    if (rule->tests.empty()) return kConstraintUnchanged;
    for (const ModelTest& t : rule->tests) {
        // A rule whose value is exactly 3 gives way to changes already made and leaves those items
        // alone. Other rules overwrite them.
        if (changed->Contains(t.item) && rule->value == 3) continue;
        Operands ops;
        OperandSlot first;
        // A failure here or below leaves the assignments of earlier tests in the settings; nothing
        // is rolled back.
        if (!LoadOperandsFrom(RecordReader(rule), t.value, &ops) || ops.count == 0 || !ops.At(0, &first))
            return kConstraintFailed;
        if (ResolveDefaultMarker(settings, t.item, ops.type, &first) != kConstraintDone)
            return kConstraintFailed;
        // The change only points into `first`, which lives until the end of this pass of the loop,
        // long enough for the write below.
        ItemChange c{t.item, ops.type, first.pointer()};
        if (ApplyItemChange(settings, &c) != kConstraintDone) return kConstraintFailed;
        // Recorded only after the write succeeded, so the list does not name items that kept their
        // old value.
        const ConstraintStatus s = AddUniqueId(t.item, changed);
        if (s != kConstraintDone) return s;
    }
    return kConstraintChanged;
}

// Runs the owner's rules of one kind: pass 0 takes kind 7, pass 1 kind 8. With `check` 1 fired
// rules are recorded in `result`; with 0 their assignments are carried out at once and noted in
// `changed`, so conditions of later rules already see the new settings.
ConstraintStatus EvaluateRuleListAt(const Check& k, int check, int pass, ConstraintResult* result,
                                    const ModelRecord* owner, ChangedList* changed, InvolvedList* involved) {
    if (owner == nullptr || k.settings == nullptr || k.change == nullptr) return kConstraintFailed;
    if (check == 1 && result == nullptr) return kConstraintFailed;
    if (check == 0 && changed == nullptr) return kConstraintFailed;
    const std::vector<uint16_t>* numbers = RuleNumbersOf(owner, pass);
    // An owner without a rule list has no objection, which counts as success.
    if (numbers == nullptr) return kConstraintDone;
    const WORD kind = pass == 0 ? 7 : 8;
    for (const uint16_t number : *numbers) {
        ModelRecord* rec = nullptr;
        // A rule number that leads to no record, or to one of another kind, fails the whole list.
        // A trigger that can't be loaded, further down, only skips its own rule.
        if (GetModelRecordAt(true, ContextMainReader(k.settings), ContextLinkedReader(k.settings), kind,
                             number, &rec) != kModelOk ||
            rec == nullptr || rec->kind != kind)
            return kConstraintFailed;
        ModelRecordPtr owned(rec);
        const auto* rule = static_cast<const ModelRule*>(rec);
        Operands trigger;
        if (!LoadOperandsFrom(RecordReader(rec), rule->test.value, &trigger)) continue;

        // Tries: every operand, one try for operators 0 and 2 without operands.
        const int op = rule->test.code;
        size_t first = 0, tries = trigger.count;
        // An empty trigger can still fire for operators 0 and 2, with one try that compares
        // nothing. For any other operator it gets no try, and the rule stays silent.
        if (trigger.count == 0) tries = (op == 0 || op == 2) ? 1 : 0;
        // Shortcut for "equals" over several 2-byte operands: at most one can match the proposed
        // value, so only that one is tried. With operands 4, 9, 11 and the value 9, `first`
        // becomes 1 and `tries` 1. Without a match `tries` stays 0 and the rule is passed over.
        if (trigger.count > 1 && trigger.stride == 2 && op == 1 && k.change->value != nullptr) {
            tries = 0;
            const WORD proposed = static_cast<WORD>(ReadNative(k.change->value, 2));
            for (size_t i = 0; i < trigger.count; ++i) {
                OperandSlot o;
                if (trigger.At(i, &o) && static_cast<WORD>(o.slot) == proposed) {
                    first = i;
                    tries = 1;
                    break;
                }
            }
        }
        bool fired = false;
        ConflictDetail rule_detail = 0;
        // Ends at the first try that fires. A try that answers 0 or 2 just moves on to the next
        // operand, so an error in one try does not end the list.
        for (size_t t = 0; t < tries && !fired; ++t) {
            OperandSlot o;
            const bool has_operand = trigger.count > 0;
            if (has_operand && !trigger.At(first + t, &o)) break;
            // Bits and items are fresh for each try; whatever an unsuccessful try gathered is
            // thrown away and can't mix with the one that fires.
            ConflictDetail try_detail = 0;
            InvolvedList try_involved;
            int r = EvaluateRule(k, check, pass, rule, has_operand ? &o : nullptr, trigger.type, owner,
                                 result, &try_detail, involved != nullptr ? &try_involved : nullptr);
            if (r == 1 || r == 3) {
                // The action kind adds a last hurdle: its check replaces `r` and can withdraw the
                // firing, which is why `r` is tested again below. Kind 4 has a check of its own,
                // and kinds outside 1 to 9 keep the verdict as it is.
                const int action = RuleActionKind(rule->value);
                if (action == 4)
                    r = CheckUserPaperRange(k.mode, k.settings, k.change, rule);
                else if (action >= 1 && action <= 9)
                    r = CheckActionPaperFit(k.mode, k.settings, k.change, rule, &try_detail);
            }
            if (r == 1 || r == 3) {
                fired = true;
                rule_detail = try_detail;
                if (involved != nullptr &&
                    AddUniqueIds(involved, try_involved.data(), try_involved.count) != kConstraintDone) {
                    ClearIdList(&try_involved);
                    return kConstraintNoMemory;
                }
            }
            ClearIdList(&try_involved);
        }
        if (!fired) continue;
        if (check == 1) {
            // The number recorded is the rule's position in the model, the same number
            // `ApplyRuleResolutions` later uses to fetch the rule.
            const ConstraintStatus s = AddUniqueId(number, pass == 0 ? &result->fired7 : &result->fired8);
            if (s != kConstraintDone) return s;
            // `rule->value` packs the conflict code together with flags, so it is masked first.
            // The result keeps the code of the highest rank, while the detail bits of all fired
            // rules add up, whichever code wins.
            RaiseConflictCode(&result->code, static_cast<ConflictCode>(rule->value & kRuleCodeMask));
            result->detail |= rule_detail;
        } else {
            const ConstraintStatus s = ApplyRuleChanges(k.settings, rule, changed);
            // "Unchanged" is no obstacle: the rule fired but had nothing to assign, and the list
            // goes on.
            if (s == kConstraintFailed || s == kConstraintNoMemory) return s;
        }
    }
    return kConstraintDone;
}

// The filter ends with a 0, so 0 itself can't be searched for. The pointer must not be null; the
// caller checks that.
bool InFilter(const WORD* filter, WORD item) {
    for (const WORD* p = filter; *p != 0; ++p)
        if (*p == item) return true;
    return false;
}

// `EvaluateModelRules`: 0, 1, 2, or 6 when no model rule concerns the item.
ConstraintStatus EvaluateModelRules(const Check& k, const WORD* filter, const ConstraintResult* previous,
                                    ConstraintResult* result, InvolvedList* involved, WORD lookup_flag) {
    // A null or empty filter lets every item through. Otherwise the changed item or an item
    // affected in the previous result must be listed. With the filter 8, 0 a change to item 262
    // still counts if 8 was affected before, so that an earlier conflict is judged anew.
    if (filter != nullptr && filter[0] != 0) {
        bool hit = InFilter(filter, k.change->item);
        for (WORD i = 0; !hit && i < previous->affected.count; ++i)
            hit = InFilter(filter, previous->affected[i]);
        if (!hit) return kConstraintNotConcerned;
    }
    ModelReader* main = ContextMainReader(k.settings);
    if (main == nullptr) return kConstraintFailed;
    uint64_t slot = 0;
    ItemValueView view;
    const void* value = k.change->value;
    WORD type = k.change->type;
    // With `lookup_flag` 1 the record is looked up by item alone, without a value.
    if (lookup_flag != 1) {
        if (value == nullptr) {
            if (ReadItemSlot(k.settings, k.change->item, &type, &slot) != kItemDone)
                return kConstraintNotConcerned;
            value = &slot;
        }
        // The view is built on `value`, which may point at the local `slot`; both stay alive
        // through the lookup below.
        view = ViewOfValue(type, value);
    }
    std::shared_ptr<const ModelRecord> rec;
    WORD kind = 0;
    const ModelResult r = ReadOptionByValue(true, main, ContextLinkedReader(k.settings), k.change->item,
                                            lookup_flag != 1 ? &view : nullptr, &kind, &rec);
    // No record means the model has nothing to say, which lets `CheckAt` restore the previous
    // result. A record of a kind without rules counts as a completed check without conflicts
    // instead.
    if (r != kModelOk || rec == nullptr) return kConstraintNotConcerned;
    if (kind != 3 && kind != 4 && kind != 13 && kind != 14) return kConstraintDone;
    // Kind 7 runs first, and kind 8 only if that went through. Both add to the same result.
    ConstraintStatus s = EvaluateRuleListAt(k, 1, 0, result, rec.get(), nullptr, involved);
    if (s == kConstraintDone) s = EvaluateRuleListAt(k, 1, 1, result, rec.get(), nullptr, involved);
    return s;
}

// Judges one change. Built-in rules run first, and the model's rules follow unless the former
// ended with an error. `result` is input and output: its old content feeds the filter and comes
// back if neither side concerns the item.
ConstraintStatus CheckAt(int depth, WORD mode, HANDLE printer, const SettingsRef* settings,
                         const WORD* filter, const ItemChange* change, ConstraintResult* result,
                         WORD** involved, WORD lookup_flag) {
    // Cleared before the argument checks, so that the caller finds null after any failure.
    if (involved != nullptr) *involved = nullptr;
    if (settings == nullptr || settings->devmode == nullptr || settings->context == nullptr ||
        settings->printer_data == nullptr || result == nullptr || change == nullptr)
        return kConstraintFailed;
    if (depth > kMaxCheckDepth) return kConstraintFailed;
    Check k{mode, printer, settings, change, depth};

    // Pre-check: an item that already stands in a grave conflict is not looked at again.
    if (mode == 1 && change->value != nullptr) {
        // The trial runs on a copy, since the nested check overwrites its result and the real one
        // is still needed if no grave conflict turns up.
        ConstraintResult scratch;
        if (CopyConstraintResult(&scratch, result) != kConstraintDone) return kConstraintNoMemory;
        // The null value selects the stored one and also keeps the nested check from starting a
        // pre-check of its own.
        ItemChange stored{change->item, change->type, nullptr};
        const ConstraintStatus s =
            CheckAt(depth + 1, 1, printer, settings, filter, &stored, &scratch, nullptr, 0);
        if (s == kConstraintDone &&
            (scratch.code == 1 || scratch.code == 6 || scratch.code == 7 || scratch.code == 8)) {
            // Releases the lists of `result` before they are overwritten. `scratch` must not be
            // reset on this path, because its blocks now belong to `result`.
            ResetConstraintResult(result);
            *result = scratch;  // takes over the lists
            // The change itself is not blamed for a conflict that was there before: the code goes
            // back to 0, while lists and detail bits still describe what was found.
            result->code = 0;
            return kConstraintDone;
        }
        ResetConstraintResult(&scratch);
    }

    // The rules need an empty result to add to, while the filter test and the restore step below
    // need the old one, hence the copy before the reset.
    ConstraintResult previous;
    if (CopyConstraintResult(&previous, result) != kConstraintDone) return kConstraintNoMemory;
    ResetConstraintResult(result);
    if (printer == nullptr) {
        ResetConstraintResult(&previous);
        return kConstraintFailed;
    }
    InvolvedList collected;
    // A null list does more than save work: it makes the group evaluation stop at the first met
    // group.
    InvolvedList* list = involved != nullptr ? &collected : nullptr;

    ConstraintStatus status = kConstraintDone;
    const ConstraintStatus builtin =
        ApplyFixedConstraintRule(printer, settings, change, &previous, result, list);
    if (builtin != kConstraintDone && builtin != kConstraintNotConcerned) {
        status = builtin;
    } else {
        status = EvaluateModelRules(k, filter, &previous, result, list, lookup_flag);
        if (status == kConstraintNotConcerned) {
            status = kConstraintDone;
            // If the built-in rules did concern the item, their result stands. Only when both
            // sides pass is the previous result put back, so an unrelated change does not erase a
            // known conflict.
            if (builtin == kConstraintNotConcerned) {
                ResetConstraintResult(result);
                if (CopyConstraintResult(result, &previous) != kConstraintDone) status = kConstraintNoMemory;
            }
        }
    }

    // A block is handed out only if some rule named items; otherwise `*involved` stays null. The
    // changed item joins the list if it isn't there yet.
    if (involved != nullptr && status == kConstraintDone && collected.count > 0) {
        ConstraintStatus s = AddUniqueId(change->item, &collected);
        // The terminating 0 is appended by hand: the list is a set and 0 is no item.
        if (s == kConstraintDone) {
            const size_t n = collected.count;
            // One word more than the count, for the terminator: three items take 4 words. The
            // caller owns the block and releases it with `GlobalFree`.
            auto* block = static_cast<WORD*>(GlobalAlloc(GPTR, (n + 1) * sizeof(WORD)));
            if (block == nullptr) {
                s = kConstraintNoMemory;
            } else {
                std::memcpy(block, collected.data(), n * sizeof(WORD));
                block[n] = 0;
                *involved = block;
            }
        }
        if (s != kConstraintDone) status = s;
    }
    ClearIdList(&collected);
    ResetConstraintResult(&previous);
    return status;
}

}  // namespace

// Evaluates a single condition outside a check, with the same answers 1, 0 and 2. There is no
// owner, so operators 9 and 13 always find their record by lookup.
int EvaluateRuleConditionAlone(const SettingsRef* settings, const ItemChange* change,
                               const ModelCondition& condition, const ModelRecord* rule,
                               ConflictDetail* detail) {
    if (settings == nullptr || change == nullptr || detail == nullptr) return 2;
    const Check k{0, nullptr, settings, change, 0};
    return EvaluateRuleCondition(k, condition, rule, nullptr, detail);
}

int ConflictCodeRank(ConflictCode code) {
    // Code 0 has the rank 100 in the table but counts as 0 here, the same as an unknown code. That
    // is how `RaiseConflictCode` recognizes an incoming code it must ignore.
    if (code == 0) return 0;
    for (const CodeRank& r : kCodeRanks)
        if (r.code == code) return r.rank;
    return 0;
}

void RaiseConflictCode(ConflictCode* slot, ConflictCode code) {
    if (slot == nullptr) return;
    // Read from the table directly, so a stored 0 ranks 100 and gives way to every real code, the
    // lowest of which has 200. A stored code missing from the table keeps rank 0 and is replaced
    // as well.
    int stored = 0;
    for (const CodeRank& r : kCodeRanks)
        if (r.code == *slot) stored = r.rank;
    const int incoming = ConflictCodeRank(code);
    // Equal ranks keep the stored code. With 2 (500) stored, an incoming 3 (300) changes nothing,
    // while 10 (550) takes its place.
    if (incoming != 0 && incoming > stored) *slot = code;
}

// Adds an id to a set that lives in an inline array at first and moves to a heap block when that
// is full. An id already present counts as success and leaves the list alone.
ConstraintStatus AddUniqueId(WORD id, size_t inline_capacity, WORD* inline_ids, WORD** block, WORD* count) {
    if (inline_ids == nullptr || block == nullptr || count == nullptr) return kConstraintFailed;
    const WORD* data = *block != nullptr ? *block : inline_ids;
    for (WORD i = 0; i < *count; ++i)
        if (data[i] == id) return kConstraintDone;
    const size_t n = *count;
    // The count is a WORD; one more entry would wrap it to 0.
    if (n == 0xFFFF) return kConstraintNoMemory;
    // The capacity isn't stored but worked out from the count, as blocks grow in steps of 5. With
    // an inline capacity of 10, ten ids give 10, so the eleventh needs a block of 15; at 11 to 15
    // ids the formula gives 15, at 16 it gives 20. Changing the step here means changing the
    // allocation below too.
    const size_t capacity =
        n <= inline_capacity ? inline_capacity : inline_capacity + 5 * ((n - inline_capacity + 4) / 5);
    if (n < capacity) {
        (*block != nullptr ? *block : inline_ids)[n] = id;
        *count = static_cast<WORD>(n + 1);
        return kConstraintDone;
    }
    auto* grown = static_cast<WORD*>(GlobalAlloc(GPTR, (capacity + 5) * sizeof(WORD)));
    // The old storage is untouched so far, so the list stays valid when memory runs out.
    if (grown == nullptr) return kConstraintNoMemory;
    std::memcpy(grown, data, n * sizeof(WORD));
    grown[n] = id;
    // Must come after the copy, since `data` may point into this block. The inline array is not
    // heap memory and is never freed.
    if (*block != nullptr) GlobalFree(*block);
    *block = grown;
    *count = static_cast<WORD>(n + 1);
    return kConstraintDone;
}

// Built with placement new in `GlobalAlloc` memory, so it has to go back through
// `FreeConstraintResult`; a plain `delete` would use the wrong heap.
ConstraintResult* AllocConstraintResult() {
    void* p = GlobalAlloc(GPTR, sizeof(ConstraintResult));
    return p != nullptr ? new (p) ConstraintResult() : nullptr;
}

BOOL FreeConstraintResult(ConstraintResult* result) {
    if (result == nullptr) return FALSE;
    // The lists may own blocks of their own, which must be released while the object still exists,
    // before the destructor and `GlobalFree`.
    ResetConstraintResult(result);
    result->~ConstraintResult();
    GlobalFree(result);
    return TRUE;
}

// Releases the lists but not the object, which can be filled again right away.
void ResetConstraintResult(ConstraintResult* result) {
    if (result == nullptr) return;
    ClearIdList(&result->fired7);
    ClearIdList(&result->fired8);
    ClearIdList(&result->affected);
    result->code = 0;
    result->detail = 0;
}

namespace {
// Overwrites the target without releasing it, so the target must be empty. `CopyConstraintResult`
// ensures this with its reset. The ids are added one list to another, so the copy owns storage of
// its own.
template <size_t N>
ConstraintStatus CopyList(IdList<N>* to, const IdList<N>& from) {
    *to = IdList<N>();
    return AddUniqueIds(to, from.data(), from.count);
}
}  // namespace

ConstraintStatus CopyConstraintResult(ConstraintResult* destination, const ConstraintResult* source) {
    if (destination == nullptr || source == nullptr) return kConstraintFailed;
    // Without this the reset below would wipe the source as well.
    if (destination == source) return kConstraintDone;
    ResetConstraintResult(destination);
    destination->code = source->code;
    destination->detail = source->detail;
    if (CopyList(&destination->fired7, source->fired7) != kConstraintDone ||
        CopyList(&destination->fired8, source->fired8) != kConstraintDone ||
        CopyList(&destination->affected, source->affected) != kConstraintDone) {
        // A half-made copy is not left behind: on failure the destination is empty, with code and
        // detail 0.
        ResetConstraintResult(destination);
        return kConstraintNoMemory;
    }
    return kConstraintDone;
}

// Modes 1 and 2 reject rules that carry their own skip flag or the flag reserving a rule for modes
// 0 and 3. Mode 3 takes nothing but rules with that reserving flag, and mode 0, like any unlisted
// mode, takes all.
bool RulePassesModeFilter(WORD mode, WORD flags) {
    switch (mode) {
        case 1:
            return (flags & (kRuleSkipMode1 | kRuleMode0And3Only)) == 0;
        case 2:
            return (flags & (kRuleSkipMode2 | kRuleMode0And3Only)) == 0;
        case 3:
            return (flags & kRuleMode0And3Only) != 0;
        default:
            return true;
    }
}

int EvaluateCondition(WORD op, ItemValueType operand_type, const void* operand, ItemValueType value_type,
                      const void* value) {
    // Only the low byte selects the operator; higher bits are ignored.
    const int o = op & 0xFF;
    if (operand == nullptr || value == nullptr) return kConditionNullPointer;
    // Values are compared only within one type; nothing is converted, so a 16-bit 5 and a 32-bit 5
    // do not match but give this status.
    if (operand_type != value_type) return kConditionTypesDiffer;
    // Operator 9 and those from 13 on have no plain comparison. `EvaluateRuleCondition` handles 9
    // and 13 itself before it gets here.
    if (o == 9 || o >= 13) return kConditionUnusable;
    // True for the ordering operators 3 to 6, which on/off values and strings can't answer; for
    // those types they are unusable.
    const bool equality_only = !(o == 2 || IsEqualityOperator(o));
    if (operand_type == kTypeOnOff) {
        if (equality_only) return kConditionUnusable;
        const bool same = ReadNative(operand, 4) == ReadNative(value, 4);
        return (o == 2 ? !same : same) ? kConditionHolds : kConditionFails;
    }
    if (operand_type == kTypeString) {
        // For strings both arguments point to a string pointer, not to the text, which matches how
        // a slot holds a string value.
        const auto* a = *static_cast<const char16_t* const*>(operand);
        const auto* b = *static_cast<const char16_t* const*>(value);
        if (a == nullptr || b == nullptr) return kConditionNullPointer;
        if (equality_only) return kConditionUnusable;
        // The terminator is part of the comparison, so a prefix is not taken for a match: "A4" and
        // "A4R" differ at the third character. Case matters too.
        const bool same =
            std::char_traits<char16_t>::compare(a, b, std::char_traits<char16_t>::length(a) + 1) == 0;
        return (o == 2 ? !same : same) ? kConditionHolds : kConditionFails;
    }
    // The operand goes first, and `Holds` relies on that order; swapping the two would reverse
    // operators 3 to 6.
    const int cmp = CompareNumbers(operand_type, operand, value);
    if (cmp == -2) return kConditionNotComparable;
    return Holds(o, cmp) ? kConditionHolds : kConditionFails;
}

// Compares the stored value with the one in the change for equality, with the stored one in the
// operand's place. Missing arguments and a failed read return 1.
int EvaluateItemCondition(const SettingsRef* settings, const ItemChange* change) {
    if (settings == nullptr || change == nullptr) return 1;
    WORD type = 0;
    uint64_t slot = 0;
    if (ReadItemSlot(settings, change->item, &type, &slot) != kItemDone) return 1;
    return EvaluateCondition(1, type, &slot, change->type, change->value);
}

ItemResult ReadItemSlot(const SettingsRef* settings, DDMID item, WORD* type, uint64_t* slot) {
    if (settings == nullptr || type == nullptr || slot == nullptr) return kItemMissing;
    *slot = 0;
    LONG size = 0;
    // The slot was zeroed beforehand, so a value narrower than 8 bytes leaves no stray upper
    // bytes. The size is not passed on; callers go by the type.
    return GetItemValue(item, settings->devmode, settings->printer_data, type, &size, slot);
}

// Bundles the loose arguments and starts at depth 0. The pointers are not tested here, since
// `CheckAt` does that; a null `value` checks the setting as stored.
ConstraintStatus CheckConstraints(WORD mode, HANDLE printer, ModelContext* context, DriverDevmode* devmode,
                                  PrinterData* printer_data, const WORD* filter, DDMID item,
                                  ItemValueType type, const void* value, ConstraintResult* result,
                                  WORD** involved, WORD lookup_flag) {
    if (involved != nullptr) *involved = nullptr;
    const SettingsRef settings{context, devmode, printer_data};
    const ItemChange change{item, type, value};
    return CheckAt(0, mode, printer, &settings, filter, &change, result, involved, lookup_flag);
}

ConstraintStatus EvaluateRuleList(WORD mode, int check, int pass, HANDLE printer, const SettingsRef* settings,
                                  const ItemChange* change, ConstraintResult* result,
                                  const ModelRecord* owner, ChangedList* changed, InvolvedList* involved) {
    // Starts at depth 0, so rechecks begun by these rules have the full nesting allowance.
    const Check k{mode, printer, settings, change, 0};
    return EvaluateRuleListAt(k, check, pass, result, owner, changed, involved);
}

ConstraintStatus ApplyItemChange(const SettingsRef* settings, const ItemChange* change) {
    if (settings == nullptr || change == nullptr || change->value == nullptr) return kConstraintFailed;
    LONG size = 0;
    switch (change->type) {
        case kTypeOnOff:
        case kTypeInt32:
        case kTypeUInt32:
        case kTypeLogFontField:
            size = 4;
            break;
        case kTypeInt16:
        case kTypeUInt16:
            size = 2;
            break;
        case kTypeByte:
            size = 1;
            break;
        case kTypeString: {
            const auto* text = *static_cast<const char16_t* const*>(change->value);
            if (text == nullptr) return kConstraintFailed;
            // The size counts bytes including the terminator: "A4" gives 2 * 2 + 2 = 6.
            size = static_cast<LONG>(2 * std::char_traits<char16_t>::length(text) + 2);
            break;
        }
        default:
            return kConstraintFailed;
    }
    // The engine reads the slot at 8 bytes: hand it a full one.
    uint64_t slot = 0;
    // For a string the pointer is copied, not the text, while `size` still tells the length of the
    // text. The other types copy just their own width and leave the rest of the slot 0.
    std::memcpy(&slot, change->value,
                change->type == kTypeString ? sizeof(void*) : static_cast<size_t>(size));
    return SetItemValue(change->item, settings->devmode, settings->printer_data, change->type, size, &slot) ==
                   kItemDone
               ? kConstraintDone
               : kConstraintFailed;
}

// Applies the changes in order and stops at the first failure. Those already written stay in the
// settings and in `changed`, so the caller can tell how far it got.
ConstraintStatus ApplyChangeList(const SettingsRef* settings, ChangedList* changed, size_t n,
                                 const ItemChange* changes) {
    if (changed == nullptr) return kConstraintFailed;
    if (n == 0) return kConstraintUnchanged;
    if (changes == nullptr) return kConstraintFailed;
    for (size_t i = 0; i < n; ++i) {
        const ConstraintStatus s = ApplyItemChange(settings, &changes[i]);
        if (s != kConstraintDone) return s;
        if (AddUniqueId(changes[i].item, changed) != kConstraintDone) return kConstraintFailed;
    }
    return kConstraintChanged;
}

// Carries out the assignments of rules that a check reported, `fired7` with `kind7` 1 and `fired8`
// otherwise. Conditions are not evaluated again; the numbers are taken at their word.
ConstraintStatus ApplyRuleResolutions(int kind7, const SettingsRef* settings, ChangedList* changed, size_t n,
                                      const WORD* numbers) {
    if (settings == nullptr || changed == nullptr || (n > 0 && numbers == nullptr)) return kConstraintFailed;
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        ModelRecord* rec = nullptr;
        const WORD kind = kind7 == 1 ? 7 : 8;
        // Rules are fetched by position, as the checks numbered them.
        if (GetModelRecordAt(true, ContextMainReader(settings), ContextLinkedReader(settings), kind,
                             numbers[i], &rec) != kModelOk ||
            rec == nullptr)
            return kConstraintFailed;
        ModelRecordPtr owned(rec);
        const ConstraintStatus s = ApplyRuleChanges(settings, static_cast<const ModelRule*>(rec), changed);
        // One rule that changes something is enough for "changed"; rules without assignments don't
        // spoil the answer.
        if (s == kConstraintChanged) any = true;
        if (s == kConstraintFailed || s == kConstraintNoMemory) return kConstraintFailed;
    }
    return any ? kConstraintChanged : kConstraintUnchanged;
}

// Writes the requested change, then follows its consequences: each item changed by a kind-7 rule
// is queued, so that its own rules run in turn, until no item is left.
ConstraintStatus SettleRuleChanges(HANDLE printer, const SettingsRef* settings, const ItemChange* change,
                                   ChangedList* changed) {
    if (settings == nullptr || change == nullptr || changed == nullptr) return kConstraintFailed;
    if (ApplyItemChange(settings, change) != kConstraintDone) return kConstraintFailed;
    if (AddUniqueId(change->item, changed) != kConstraintDone) return kConstraintNoMemory;
    // Items whose kind-7 rules still have to be carried out, oldest first.
    std::deque<WORD> queue{change->item};
    int rounds = 0;
    while (!queue.empty()) {
        // Two rules can set each other's items forever; the cap ends such a loop with a failure.
        // Changes made up to then stay in the settings.
        if (++rounds > kMaxResolveRounds) return kConstraintFailed;
        const WORD item = queue.front();
        queue.pop_front();
        WORD type = 0;
        uint64_t slot = 0;
        if (ReadItemSlot(settings, item, &type, &slot) != kItemDone) return kConstraintFailed;
        const ItemValueView view = ViewOfValue(type, &slot);
        std::shared_ptr<const ModelRecord> rec;
        WORD kind = 0;
        if (ReadOptionByValue(true, ContextMainReader(settings), ContextLinkedReader(settings), item, &view,
                              &kind, &rec) != kModelOk)
            continue;  // no model record: no rules
        // Points at this round's `slot`, so the rules are triggered by the value the item had when
        // the round began.
        const ItemChange now{item, type, &slot};
        // Mode 2 leaves out rules flagged to skip it. It also avoids the group rechecks, which
        // belong to mode 1.
        const Check k{2, printer, settings, &now, 0};
        // A separate list per round shows what this item's rules changed, and so what to queue.
        // Rules of value 3 therefore give way only to changes of the same round.
        ChangedList round;
        const ConstraintStatus s = EvaluateRuleListAt(k, 0, 0, nullptr, rec.get(), &round, nullptr);
        for (WORD i = 0; s == kConstraintDone && i < round.count; ++i) {
            if (AddUniqueId(round[i], changed) != kConstraintDone) {
                ClearIdList(&round);
                return kConstraintNoMemory;
            }
            // An item still waiting is not queued twice, as its rules will read the newest value
            // anyway. One that had its turn earlier may return, because its value may now differ.
            if (std::find(queue.begin(), queue.end(), round[i]) == queue.end()) queue.push_back(round[i]);
        }
        ClearIdList(&round);
        if (s != kConstraintDone) return s;
    }
    return kConstraintDone;
}

}  // namespace kelv::settings
