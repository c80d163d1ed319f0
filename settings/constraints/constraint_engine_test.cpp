// The constraint engine driven over small models written for each rule shape: rule
// groups and or-chains, operand lists, kind-8 rules, mode filters, precedence of conflict
// codes, the per-rule detail bits, rule changes and their bounded settling, and bad
// rules (unknown items, missing records, unclosed groups).
#include "settings/constraints/constraint_engine.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "settings/constraints/constraint_test_support.h"

namespace kelv::settings::testing {
namespace {

// Items of the small models: 16 duplex (1 off, 2 long edge), 7 orientation (1, 2),
// 330 booklet (0, 1; exchanged as u16), 328 a finishing choice (0, 1, 2; u16).
constexpr char kFeatures[] = R"(
features:
  - id: 16
    name: "Duplex"
    default: 1
    options:
      - {name: "Off", value: {type: i16, value: 1}, first_ids: [%A], second_ids: [%B]}
      - {name: "Long Edge", value: {type: i16, value: 2}, first_ids: [%C]}
  - id: 7
    name: "Orientation"
    default: 1
    options:
      - {name: "Portrait", value: {type: i16, value: 1}, first_ids: [%D]}
      - {name: "Landscape", value: {type: i16, value: 2}, first_ids: [%E]}
  - id: 330
    name: "Booklet"
    default: 1
    second_ids: [%F]
    options:
      - {name: "Off", value: {type: u16, value: 0}}
      - {name: "On", value: {type: u16, value: 1}, first_ids: [%G], second_ids: [%H]}
  - id: 328
    name: "Staple"
    default: 1
    options:
      - {name: "Off", value: {type: u16, value: 0}}
      - {name: "Corner", value: {type: u16, value: 1}, first_ids: [%I]}
      - {name: "Two", value: {type: u16, value: 2}}
)";

// Which rule numbers each option lists: %A .. %I of kFeatures, by letter.
struct Lists {
    // Rule numbers as comma-separated text, placed unchanged between the brackets of an id list:
    // "1,2" attaches two rules, and an unset member leaves the list empty. Letters a, c, d, e, g
    // and i fill first_ids, which the kind-7 rows use; b, f and h fill second_ids, where the
    // kind-8 rows put their rule.
    std::string a, b, c, d, e, f, g, h, i;
};
// Names just the lists a test needs; letters left out stay empty, so those options carry no rules.
// Letters must lie between 'a' and 'i', since they index the pointer table without a check.
Lists L(std::initializer_list<std::pair<char, const char*>> entries) {
    Lists l;
    // The order must follow the alphabet because the letter is turned into an index: 'g' - 'a' is
    // 6, which selects l.g.
    std::string* slots[] = {&l.a, &l.b, &l.c, &l.d, &l.e, &l.f, &l.g, &l.h, &l.i};
    for (const auto& [letter, numbers] : entries) *slots[letter - 'a'] = numbers;
    return l;
}

// Builds the complete model text: header, the features with their markers filled in, then the
// rules. Rule text has to keep the indentation of a list under "rules:", and a model without rules
// passes "  []" to give an explicit empty list.
std::string ModelWith(const Lists& l, const std::string& rules) {
    std::string f = kFeatures;
    const std::pair<const char*, const std::string*> keys[] = {{"%A", &l.a}, {"%B", &l.b}, {"%C", &l.c},
                                                               {"%D", &l.d}, {"%E", &l.e}, {"%F", &l.f},
                                                               {"%G", &l.g}, {"%H", &l.h}, {"%I", &l.i}};
    // The search starts afresh for each marker because an earlier replacement shifts the text
    // behind it. With g set to "1,2", the On option's "[%G]" becomes "[1,2]". Each marker has to
    // stay in kFeatures: when find fails, replace throws std::out_of_range.
    for (const auto& [key, value] : keys) f.replace(f.find(key), 2, *value);
    return std::string(kSmallHeader) + f + "rules:\n" + rules;
}

// The rows of kShapes fill this struct by position, so inserting or moving a member shifts the
// meaning of the values after it in every row. Empty expectations differ in strength: an empty
// fired set or involved list must match exactly, while an empty affected set checks nothing.
struct ShapeRow {
    // Also becomes the test's name once spaces are replaced, so two rows must not end up with the
    // same text.
    const char* name;
    Lists lists;
    const char* rules;
    std::vector<std::pair<DDMID, int>> settings;  // stored values before the check
    DDMID item;
    int value;
    WORD mode;
    // The expected outcome, 0 when no rule fires. A rule's value can carry mode bits above its
    // code: 0x4008 in kModes is expected to answer 8, and 0x0202 stands for code 2.
    ConflictCode code;
    std::set<WORD> fired7;
    std::set<WORD> fired8;
    std::set<WORD> affected;     // at least these
    std::vector<WORD> involved;  // exactly, terminator excluded
};

// A booklet rule with one condition group on duplex.
constexpr char kBookletNeedsDuplex[] = R"(
  - id: 1
    kind: 7
    test: {item: 330, code: 1, value: {type: u16, value: 1}}
    value: 2
    conditions:
      - {item: 16, code: 1, value: {type: i16, value: 1}, combinator: 3}
)";

// Or-chain: duplex off or portrait, closed by the second.
constexpr char kOrChain[] = R"(
  - id: 1
    kind: 7
    test: {item: 330, code: 1, value: {type: u16, value: 1}}
    value: 3
    conditions:
      - {item: 16, code: 1, value: {type: i16, value: 1}, combinator: 2}
      - {item: 7, code: 1, value: {type: i16, value: 1}, combinator: 3}
)";

// Two groups: each that is met reports its items.
constexpr char kTwoGroups[] = R"(
  - id: 1
    kind: 7
    test: {item: 330, code: 1, value: {type: u16, value: 1}}
    value: 5
    conditions:
      - {item: 16, code: 1, value: {type: i16, value: 1}, combinator: 3}
      - {item: 7, code: 1, value: {type: i16, value: 2}, combinator: 1}
      - {item: 328, code: 2, value: {type: u16, value: 0}, combinator: 4}
)";

// A group that is never closed, and an or-chain that ends the rule.
constexpr char kUnclosed[] = R"(
  - id: 1
    kind: 7
    test: {item: 330, code: 1, value: {type: u16, value: 1}}
    value: 1
    conditions:
      - {item: 16, code: 1, value: {type: i16, value: 1}, combinator: 1}
  - id: 2
    kind: 7
    test: {item: 330, code: 1, value: {type: u16, value: 1}}
    value: 1
    conditions:
      - {item: 16, code: 1, value: {type: i16, value: 1}, combinator: 2}
      - {item: 7, code: 1, value: {type: i16, value: 1}, combinator: 2}
)";

// Operator 2 with an operand list: met only when the value differs from all of them.
constexpr char kNotAnyOf[] = R"(
  - id: 1
    kind: 7
    test: {item: 330, code: 1, value: {type: u16, value: 1}}
    value: 7
    conditions:
      - {item: 328, code: 2, value: {type: array, value: staples}, combinator: 3}
)";

// Rules whose codes compete: 9 and 3 on booklet, 4 and 9 on duplex long edge.
constexpr char kPrecedence[] = R"(
  - id: 1
    kind: 7
    test: {item: 330, code: 1, value: {type: u16, value: 1}}
    value: 9
  - id: 2
    kind: 7
    test: {item: 330, code: 1, value: {type: u16, value: 1}}
    value: 3
  - id: 3
    kind: 7
    test: {item: 16, code: 1, value: {type: i16, value: 2}}
    value: 4
  - id: 4
    kind: 7
    test: {item: 16, code: 1, value: {type: i16, value: 2}}
    value: 9
)";

// Kind 8: fires when the stored value does not yet satisfy the trigger.
constexpr char kKind8[] = R"(
  - id: 1
    kind: 8
    test: {item: 330, code: 1, value: {type: u16, value: 1}}
    value: 12
    conditions:
      - {item: 16, code: 1, value: {type: i16, value: 2}, combinator: 3}
)";

// Mode filters: skipped in mode 1, and a rule of modes 0 and 3 only.
constexpr char kModes[] = R"(
  - id: 1
    kind: 7
    test: {item: 330, code: 1, value: {type: u16, value: 1}}
    value: 0x0202
    conditions:
      - {item: 16, code: 1, value: {type: i16, value: 1}, combinator: 3}
  - id: 2
    kind: 7
    test: {item: 330, code: 1, value: {type: u16, value: 1}}
    value: 0x4008
    conditions:
      - {item: 16, code: 1, value: {type: i16, value: 1}, combinator: 3}
)";

// Bad rules: a condition on an item the engine does not know, a trigger without
// operands, a comparison between different types.
constexpr char kBadRules[] = R"(
  - id: 1
    kind: 7
    test: {item: 330, code: 1, value: {type: u16, value: 1}}
    value: 1
    conditions:
      - {item: 0x7F00, code: 1, value: {type: i16, value: 1}, combinator: 3}
  - id: 2
    kind: 7
    test: {item: 330, code: 1}
    value: 6
    conditions:
      - {item: 16, code: 1, value: {type: i16, value: 1}, combinator: 3}
  - id: 3
    kind: 7
    test: {item: 330, code: 1, value: {type: u16, value: 1}}
    value: 6
    conditions:
      - {item: 16, code: 1, value: {type: u32, value: 1}, combinator: 3}
  - id: 4
    kind: 7
    test: {item: 330, code: 0}
    value: 10
    conditions:
      - {item: 16, code: 3, value: {type: i16, value: 9}, combinator: 3}
)";

// In "second group", duplex 2 fails the first group, but orientation 2 and staple 2 (which differs
// from 0) meet the second, so 7, 328 and 330 are involved and 16 is not. In "or first", duplex
// alone satisfies the chain, so 7 is affected yet not involved. The precedence rules have no
// conditions: they fire on the trigger and leave involved empty. In "mode 0" both rules fire and 8
// outranks 2; in mode 3 rule 2 fires alone.
const ShapeRow kShapes[] = {
    {"group met",
     L({{'a', ""}, {'g', "1"}}),
     kBookletNeedsDuplex,
     {{16, 1}},
     330,
     1,
     0,
     2,
     {1},
     {},
     {16},
     {16, 330}},
    {"group not met", L({{'g', "1"}}), kBookletNeedsDuplex, {{16, 2}}, 330, 1, 0, 0, {}, {}, {16}, {}},
    {"value without rules", L({{'g', "1"}}), kBookletNeedsDuplex, {{16, 1}}, 330, 0, 0, 0, {}, {}, {}, {}},
    {"value no option has",
     L({{'g', "1"}}),
     kBookletNeedsDuplex,
     {{16, 1}},
     330,
     0x7FFF,
     0,
     0,
     {},
     {},
     {},
     {}},
    {"value out of the type", L({{'g', "1"}}), kBookletNeedsDuplex, {{16, 1}}, 330, -1, 1, 0, {}, {}, {}, {}},
    {"or first", L({{'g', "1"}}), kOrChain, {{16, 1}, {7, 2}}, 330, 1, 0, 3, {1}, {}, {16, 7}, {16, 330}},
    {"or second", L({{'g', "1"}}), kOrChain, {{16, 2}, {7, 1}}, 330, 1, 0, 3, {1}, {}, {}, {7, 330}},
    {"or neither", L({{'g', "1"}}), kOrChain, {{16, 2}, {7, 2}}, 330, 1, 0, 0, {}, {}, {}, {}},
    {"both groups",
     L({{'g', "1"}}),
     kTwoGroups,
     {{16, 1}, {7, 2}, {328, 1}},
     330,
     1,
     0,
     5,
     {1},
     {},
     {},
     {16, 7, 328, 330}},
    {"second group",
     L({{'g', "1"}}),
     kTwoGroups,
     {{16, 2}, {7, 2}, {328, 2}},
     330,
     1,
     0,
     5,
     {1},
     {},
     {},
     {7, 328, 330}},
    {"second group fails",
     L({{'g', "1"}}),
     kTwoGroups,
     {{16, 2}, {7, 1}, {328, 2}},
     330,
     1,
     0,
     0,
     {},
     {},
     {},
     {}},
    {"unclosed groups", L({{'g', "1,2"}}), kUnclosed, {{16, 1}, {7, 1}}, 330, 1, 0, 0, {}, {}, {16, 7}, {}},
    {"differs from all", L({{'g', "1"}}), kNotAnyOf, {{328, 0}}, 330, 1, 0, 7, {1}, {}, {328}, {328, 330}},
    {"equals one", L({{'g', "1"}}), kNotAnyOf, {{328, 2}}, 330, 1, 0, 0, {}, {}, {328}, {}},
    {"3 beats 9", L({{'g', "1,2"}}), kPrecedence, {}, 330, 1, 0, 3, {1, 2}, {}, {}, {}},
    {"9 beats 4", L({{'c', "3,4"}}), kPrecedence, {}, 16, 2, 0, 9, {3, 4}, {}, {}, {}},
    {"kind 8 fires", L({{'h', "1"}}), kKind8, {{330, 0}}, 330, 1, 0, 12, {}, {1}, {330}, {330}},
    {"kind 8 satisfied", L({{'h', "1"}}), kKind8, {{330, 1}}, 330, 1, 0, 0, {}, {}, {330}, {}},
    {"mode 0", L({{'g', "1,2"}}), kModes, {{16, 1}}, 330, 1, 0, 8, {1, 2}, {}, {}, {16, 330}},
    {"mode 1 skips", L({{'g', "1,2"}}), kModes, {{16, 1}}, 330, 1, 1, 0, {}, {}, {}, {}},
    {"mode 3 only", L({{'g', "1,2"}}), kModes, {{16, 1}}, 330, 1, 3, 8, {2}, {}, {}, {16, 330}},
    {"bad rules", L({{'g', "1,2,3"}}), kBadRules, {{16, 1}}, 330, 1, 0, 0, {}, {}, {0x7F00, 16}, {}},
    {"operator 0 without operands",
     L({{'g', "4"}}),
     kBadRules,
     {{16, 1}},
     330,
     1,
     0,
     10,
     {4},
     {},
     {16},
     {16, 330}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ShapeRow. Without it, a failing parameter would be printed as raw bytes.
void PrintTo(const ShapeRow& row, std::ostream* os) {
    *os << row.name;
}

// The parameter comes in through WithParamInterface because ConstraintTest is already a test
// fixture; TestWithParam would add a second ::testing::Test base.
class ConstraintShapes : public ConstraintTest, public ::testing::WithParamInterface<ShapeRow> {};

// Every row gets its own fixture and a freshly loaded model, so stored values cannot leak from one
// shape to the next. The steps depend on their order: the model defines the items, the stores set
// the background, and the check then tries a value against it.
TEST_P(ConstraintShapes, Check) {
    const ShapeRow& row = GetParam();
    ASSERT_TRUE(LoadModel(ModelWith(row.lists, row.rules))) << row.name;
    for (const auto& [item, value] : row.settings)
        ASSERT_TRUE(Store(item, value)) << row.name << " item " << item;
    ConstraintResult result;
    std::vector<WORD> involved;
    // Done is required even of rows whose rules are malformed: an unknown item, a trigger without
    // operands or mismatched types makes a rule not fire, but does not fail the call.
    ASSERT_EQ(Check(row.item, row.value, row.mode, &result, &involved), kConstraintDone) << row.name;
    EXPECT_EQ(result.code, row.code) << row.name;
    EXPECT_EQ(Ids(result.fired7), row.fired7) << row.name;
    EXPECT_EQ(Ids(result.fired8), row.fired8) << row.name;
    // A subset test: further affected items are accepted. An item can be affected without any
    // conflict, as in "group not met", where 16 is listed although the code is 0.
    for (WORD a : row.affected) EXPECT_TRUE(result.affected.Contains(a)) << row.name << " affected " << a;
    // Compares vectors, so the order and any repeats count too: condition items come in rule order
    // and the checked item last, as in 16, 7, 328, 330.
    EXPECT_EQ(involved, row.involved) << row.name;
    ResetConstraintResult(&result);
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique
// within the suite.
INSTANTIATE_TEST_SUITE_P(RuleShapes, ConstraintShapes, ::testing::ValuesIn(kShapes), [](const auto& info) {
    std::string n = info.param.name;
    // Turns "3 beats 9" into "3_beats_9". The cast matters because isalnum is undefined for a
    // negative char.
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

TEST(ConflictCodePrecedence, RaiseFollowsTheRanks) {
    // Strongest first, with each code from 1 to 15 appearing once. The rank does not follow the
    // number: 3 beats 9, and 9 beats 4. A new code has to be inserted at its rank for its pairs to
    // be covered.
    const ConflictCode order[] = {6, 1, 7, 8, 15, 14, 12, 10, 13, 11, 2, 5, 3, 9, 4};
    for (size_t hi = 0; hi < std::size(order); ++hi) {
        // Starting behind hi visits each of the 105 pairs once, with the stronger code in hi.
        for (size_t lo = hi + 1; lo < std::size(order); ++lo) {
            // Both directions run on one slot: the stronger code must replace the weaker, and
            // offering the weaker one again must change nothing. The outcome therefore does not
            // depend on the order in which rules fire.
            ConflictCode slot = order[lo];
            RaiseConflictCode(&slot, order[hi]);
            EXPECT_EQ(slot, order[hi]) << order[lo] << " then " << order[hi];
            RaiseConflictCode(&slot, order[lo]);
            EXPECT_EQ(slot, order[hi]) << order[hi] << " then " << order[lo];
        }
    }
    struct Row {
        ConflictCode stored, incoming, after;
    };
    // 77 has no rank. It cannot displace a stored 3, but when it is stored itself even 4, the
    // weakest ranked code, replaces it. An incoming 0 leaves the slot alone, so "no conflict"
    // cannot erase an earlier finding.
    const Row rows[] = {{9, 3, 3},  {9, 4, 9},   {3, 0, 3}, {3, 77, 3},
                        {77, 4, 4}, {77, 0, 77}, {0, 4, 4}, {0, 0, 0}};
    for (const Row& r : rows) {
        ConflictCode slot = r.stored;
        RaiseConflictCode(&slot, r.incoming);
        EXPECT_EQ(slot, r.after) << r.stored << " then " << r.incoming;
    }
}

TEST(ConstraintResultLists, GrowInFivesAndCopyDeep) {
    ConstraintResult a;
    // Thirty-three distinct ids take the list through several growth steps and leave a remainder,
    // so a loss while growing would show up in the count or in the copied entries below.
    for (WORD id = 1; id <= 33; ++id) ASSERT_EQ(AddUniqueId(id, &a.affected), kConstraintDone);
    ASSERT_EQ(AddUniqueId(7, &a.affected), kConstraintDone);  // already there
    EXPECT_EQ(a.affected.count, 33);
    EXPECT_NE(a.affected.block, nullptr);
    ConstraintResult b;
    ASSERT_EQ(CopyConstraintResult(&b, &a), kConstraintDone);
    // Different blocks show that the entries were copied and not shared; otherwise resetting one
    // result would leave the other pointing at released memory.
    EXPECT_NE(b.affected.block, a.affected.block);
    // Entries keep the order in which they were added, so id 33 sits at index 32.
    for (WORD id = 1; id <= 33; ++id) EXPECT_EQ(b.affected[id - 1], id);
    ResetConstraintResult(&a);
    EXPECT_EQ(a.affected.count, 0);
    EXPECT_EQ(b.affected[32], 33);  // the copy survives
    ResetConstraintResult(&b);
    ConstraintResult* heap = AllocConstraintResult();
    ASSERT_NE(heap, nullptr);
    // Duplicates are also dropped within a single batch: twelve zeros leave one entry. Zero is
    // stored like any other id here, although it ends the filter lists passed to CheckConstraints.
    ASSERT_EQ(AddUniqueIds(&heap->fired7, std::vector<WORD>(12, 0).data(), 12), kConstraintDone);
    EXPECT_EQ(heap->fired7.count, 1);
    // The heap result is freed while its list still holds an entry, with no reset beforehand. A
    // null pointer is answered with false.
    EXPECT_TRUE(FreeConstraintResult(heap));
    EXPECT_FALSE(FreeConstraintResult(nullptr));
    // The pointer form reports failure when its pointers are null.
    EXPECT_EQ(AddUniqueId(1, 8, nullptr, nullptr, nullptr), kConstraintFailed);
}

// The operand comes first and the stored value second, and an ordering operator asks about the
// value: operator 3 with operand -1 and value -2 holds because -2 is less than -1. Swapping the
// arguments would reverse operators 3 to 6.
TEST(EvaluateCondition, ComparesByTypeAndOperator) {
    struct Row {
        WORD op;
        ItemValueType type;
        // Both numbers sit in 64-bit slots, and the type decides how the low bytes are read.
        int64_t operand, value;
        int result;
    };
    // Signedness comes from the type: for operator 5, value 1 is greater than operand -1 as i16,
    // but not greater than 0xFFFF as u16, though the low 16 bits of both operands are the same.
    // 0x101 behaves like operator 1 here. On/off values can be tested for equality but not
    // ordered, which makes operator 3 unusable for them.
    const Row rows[] = {
        {1, kTypeInt16, -1, -1, kConditionHolds},    {0x101, kTypeInt16, 5, 5, kConditionHolds},
        {3, kTypeInt16, -1, -2, kConditionHolds},    {3, kTypeUInt16, 0xFFFF, 1, kConditionHolds},
        {5, kTypeInt16, -1, 1, kConditionHolds},     {5, kTypeUInt16, 0xFFFF, 1, kConditionFails},
        {4, kTypeInt32, 7, 7, kConditionHolds},      {6, kTypeUInt32, 8, 7, kConditionFails},
        {2, kTypeByte, 3, 4, kConditionHolds},       {12, kTypeLogFontField, 3, 3, kConditionHolds},
        {1, kTypeOnOff, 1, 1, kConditionHolds},      {3, kTypeOnOff, 1, 0, kConditionUnusable},
        {9, kTypeInt16, 1, 1, kConditionUnusable},   {13, kTypeInt16, 1, 1, kConditionUnusable},
        {200, kTypeInt16, 1, 1, kConditionUnusable}, {1, kTypeLogFont, 1, 1, kConditionNotComparable},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(EvaluateCondition(r.op, r.type, &r.operand, r.type, &r.value), r.result)
            << "op " << r.op << " type " << r.type;
    }
    const int64_t one = 1;
    // Equal numbers are not enough: i16 against u16 is reported as a type mismatch and not
    // converted, which is why rule 3 of kBadRules does not fire.
    EXPECT_EQ(EvaluateCondition(1, kTypeInt16, &one, kTypeUInt16, &one), kConditionTypesDiffer);
    EXPECT_EQ(EvaluateCondition(1, kTypeInt16, nullptr, kTypeInt16, &one), kConditionNullPointer);
    // A string slot holds a pointer to the text, so the address of that pointer is passed.
    const char16_t* a = u"Draft";
    const char16_t* b = u"Draft";
    const char16_t* c = u"draft";
    const char16_t* none = nullptr;
    EXPECT_EQ(EvaluateCondition(1, kTypeString, &a, kTypeString, &b), kConditionHolds);
    // Operator 2 holds for "Draft" against "draft", so the comparison is case-sensitive.
    EXPECT_EQ(EvaluateCondition(2, kTypeString, &a, kTypeString, &c), kConditionHolds);
    EXPECT_EQ(EvaluateCondition(3, kTypeString, &a, kTypeString, &b), kConditionUnusable);
    // The slot itself is valid but the string pointer inside it is null; both levels are checked.
    EXPECT_EQ(EvaluateCondition(1, kTypeString, &a, kTypeString, &none), kConditionNullPointer);
}

TEST_F(ConstraintTest, PreviousResultKeptWhenNoRuleConcernsTheItem) {
    ASSERT_TRUE(LoadModel(ModelWith(L({}), "  []\n")));
    ConstraintResult result;
    // Seeds a code and an affected item so that a result emptied or overwritten by the check would
    // be noticed.
    result.code = 3;
    ASSERT_EQ(AddUniqueId(16, &result.affected), kConstraintDone);
    // Item 20 has no record in this model: neither step concerns it.
    ASSERT_EQ(Check(20, 600, 0, &result, nullptr), kConstraintDone);
    EXPECT_EQ(result.code, 3);
    EXPECT_TRUE(result.affected.Contains(16));
    ResetConstraintResult(&result);
}

// The filter is a zero-terminated list of item ids. A list without 330 suppresses the conflict,
// while one that holds just the terminator filters nothing and gives the same code 2 as a list
// naming 330.
TEST_F(ConstraintTest, FilterAndRequiredArguments) {
    ASSERT_TRUE(LoadModel(ModelWith(L({{'g', "1"}}), kBookletNeedsDuplex)));
    ASSERT_TRUE(Store(16, 1));
    const WORD other[] = {7, 0};
    const WORD empty[] = {0};
    const WORD mine[] = {330, 0};
    struct Row {
        const WORD* filter;
        ConflictCode code;
    } rows[] = {{other, 0}, {empty, 2}, {mine, 2}};
    for (const Row& r : rows) {
        ConstraintResult result;
        // A full 64-bit slot, although the type passed is u16, in line with how value slots are
        // laid out.
        const uint64_t on = 1;
        ASSERT_EQ(CheckConstraints(0, Printer(), &context_, devmode_, printer_data_, r.filter, 330,
                                   kTypeUInt16, &on, &result, nullptr, 0),
                  kConstraintDone);
        EXPECT_EQ(result.code, r.code);
        ResetConstraintResult(&result);
    }
    ConstraintResult result;
    // A nonzero code is set first, so that the 0 read after the failing call proves the result was
    // emptied.
    result.code = 2;
    const uint64_t on = 1;
    EXPECT_EQ(CheckConstraints(0, nullptr, &context_, devmode_, printer_data_, nullptr, 330, kTypeUInt16, &on,
                               &result, nullptr, 0),
              kConstraintFailed);
    EXPECT_EQ(result.code, 0);  // emptied before the printer was noticed
    EXPECT_EQ(CheckConstraints(0, Printer(), nullptr, devmode_, printer_data_, nullptr, 330, kTypeUInt16, &on,
                               &result, nullptr, 0),
              kConstraintFailed);
    EXPECT_EQ(CheckConstraints(0, Printer(), &context_, devmode_, printer_data_, nullptr, 330, kTypeUInt16,
                               &on, nullptr, nullptr, 0),
              kConstraintFailed);
}

TEST_F(ConstraintTest, MissingRuleRecordEndsTheListWithFailure) {
    // The On option lists rules 1 and 9, but the model defines rule 1 alone. Rule 1 would fire
    // with duplex off, yet the missing record still turns the whole check into a failure.
    ASSERT_TRUE(LoadModel(ModelWith(L({{'g', "1,9"}}), kBookletNeedsDuplex)));
    ASSERT_TRUE(Store(16, 1));
    ConstraintResult result;
    EXPECT_EQ(Check(330, 1, 0, &result, nullptr), kConstraintFailed);
    // Needed after a failed check too, since rules handled before the failure may already have
    // added ids.
    ResetConstraintResult(&result);
}

TEST_F(ConstraintTest, PreCheckKeepsAGraveConflictOfTheStoredValue) {
    // Staple "Corner" stands in a code-8 conflict while booklet is on; a mode-1 check of
    // a new staple value then answers the stored conflict's lists with code 0.
    const char* rules = R"(
  - id: 1
    kind: 7
    test: {item: 328, code: 1, value: {type: u16, value: 1}}
    value: 8
    conditions:
      - {item: 330, code: 1, value: {type: u16, value: 1}, combinator: 3}
)";
    // The rule hangs on "Corner" and not on "Two", the value being checked. A fired rule 1 can
    // therefore come only from the look at the stored value.
    ASSERT_TRUE(LoadModel(ModelWith(L({{'i', "1"}}), rules)));
    ASSERT_TRUE(Store(330, 1));
    ASSERT_TRUE(Store(328, 1));
    ConstraintResult result;
    // The dummy entry makes the later emptiness check meaningful: the call has to clear the list,
    // not just leave it alone.
    std::vector<WORD> involved{99};
    ASSERT_EQ(Check(328, 2, 1, &result, &involved), kConstraintDone);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(Ids(result.fired7), std::set<WORD>{1});
    EXPECT_TRUE(involved.empty());
    ResetConstraintResult(&result);
}

TEST_F(ConstraintTest, RuleChangesApplyWithDefaultMarkers) {
    // Booklet on turns duplex to long edge and orientation back to its model default.
    const char* rules = R"(
  - id: 1
    kind: 7
    test: {item: 330, code: 1, value: {type: u16, value: 1}}
    value: 3
    conditions:
      - {item: 16, code: 1, value: {type: i16, value: 1}, combinator: 3}
    tests:
      - {item: 16, code: 1, value: {type: i16, value: 2}}
      - {item: 7, code: 1, value: {type: i16, value: 0x8000}}
)";
    ASSERT_TRUE(LoadModel(ModelWith(L({{'g', "1"}}), rules)));
    ASSERT_TRUE(Store(16, 1));
    ASSERT_TRUE(Store(7, 2));
    ChangedList changed;
    const uint64_t on = 1;
    const ItemChange change{330, kTypeUInt16, &on};
    // The change is stored first; then rule 1 fires because duplex is off, and its tests entries
    // are written as assignments. With duplex now at 2 the rule's condition no longer holds, so
    // the chain settles.
    EXPECT_EQ(SettleRuleChanges(Printer(), &settings_, &change, &changed), kConstraintDone);
    EXPECT_EQ(Stored(330), 1);
    EXPECT_EQ(Stored(16), 2);
    EXPECT_EQ(Stored(7), 1);  // the model default (first option)
    // The item that started the chain is listed along with those the rule altered.
    EXPECT_EQ(Ids(changed), (std::set<WORD>{330, 16, 7}));
    ClearIdList(&changed);

    const WORD numbers[] = {1};
    // Puts duplex back to off, since the settling above left it at the value the rule assigns and
    // nothing would remain to change.
    ASSERT_TRUE(Store(16, 1));
    ChangedList again;
    EXPECT_EQ(ApplyRuleResolutions(1, &settings_, &again, 1, numbers), kConstraintChanged);
    EXPECT_EQ(Stored(16), 2);
    // The fourth argument counts the rule numbers to use: with 0 the array is ignored and the
    // answer is "unchanged", not an error.
    EXPECT_EQ(ApplyRuleResolutions(1, &settings_, &again, 0, numbers), kConstraintUnchanged);
    const WORD missing[] = {5};
    // The model has no rule 5, and an unknown number is a failure rather than something to skip.
    EXPECT_EQ(ApplyRuleResolutions(1, &settings_, &again, 1, missing), kConstraintFailed);
    ClearIdList(&again);
}

TEST_F(ConstraintTest, RulesThatUndoEachOtherEndWithFailureNotAHang) {
    // Duplex off sets portrait, portrait sets long edge, long edge sets landscape,
    // landscape sets duplex off: the chain never settles.
    const char* rules = R"(
  - id: 1
    kind: 7
    test: {item: 16, code: 1, value: {type: i16, value: 1}}
    value: 3
    tests: [{item: 7, code: 1, value: {type: i16, value: 1}}]
  - id: 2
    kind: 7
    test: {item: 7, code: 1, value: {type: i16, value: 1}}
    value: 3
    tests: [{item: 16, code: 1, value: {type: i16, value: 2}}]
  - id: 3
    kind: 7
    test: {item: 16, code: 1, value: {type: i16, value: 2}}
    value: 3
    tests: [{item: 7, code: 1, value: {type: i16, value: 2}}]
  - id: 4
    kind: 7
    test: {item: 7, code: 1, value: {type: i16, value: 2}}
    value: 3
    tests: [{item: 16, code: 1, value: {type: i16, value: 1}}]
)";
    // Each option lists the rule that its own value triggers. None of the rules has conditions, so
    // every assignment sets off the next one: 16=1, 7=1, 16=2, 7=2, then 16=1 again.
    ASSERT_TRUE(LoadModel(ModelWith(L({{'a', "1"}, {'c', "3"}, {'d', "2"}, {'e', "4"}}), rules)));
    ChangedList changed;
    const int64_t off = 1;
    const ItemChange change{16, kTypeInt16, &off};
    // Getting an answer at all shows that the number of rounds is bounded; the answer must be
    // failure because no stable state exists.
    EXPECT_EQ(SettleRuleChanges(Printer(), &settings_, &change, &changed), kConstraintFailed);
    ClearIdList(&changed);
}

// The sample model's rules: every shape the engine knows gives the demo printer a real
// conflict.
TEST_F(ConstraintTest, SampleModelConflicts) {
    ASSERT_EQ(Load(InstallSample()), kModelOk);
    struct Row {
        const char* name;
        std::vector<std::pair<DDMID, int>> settings;
        DDMID item;
        int value;
        ConflictCode code;
        std::set<WORD> fired7;
    };
    // Row order matters: the model is loaded once and stored values carry over. "1-sided without
    // the duplex unit" has no settings of its own and relies on the 4103 = 0 of the row before it.
    // Where several rules fire, the stronger code wins: rule 1 alone gives 3 for a 1-sided
    // booklet, but together with rule 6 the answer is 2. Resolutions pack 16 bits per direction:
    // 0x04B0 is 1200 and 0x0258 is 600.
    const Row rows[] = {
        {"duplex on A5", {{4103, 1}, {8, 11}}, 16, 2, 2, {2}},
        {"duplex on A4", {{8, 9}}, 16, 2, 0, {}},
        {"duplex without the duplex unit", {{4103, 0}}, 16, 2, 1, {25}},
        {"1-sided without the duplex unit", {}, 16, 1, 1, {25}},
        {"a stored fax card type without the fax card", {{4125, 0}, {4369, 1}}, 4369, 2, 1, {24}},
        {"no fax card type without the fax card", {}, 4369, 0, 0, {}},
        {"a fax card type chosen where none is stored", {{4369, 0}}, 4369, 1, 0, {}},
        {"a fax card type with the fax card", {{4125, 1}, {4369, 1}}, 4369, 2, 0, {}},
        {"colour at 1200 dpi", {{14, 0x04B004B0}}, 270, 2, 10, {5}},
        {"colour at 600 dpi", {{14, 0x02580258}}, 270, 2, 0, {}},
        {"booklet without finisher", {{4359, 0}, {16, 1}}, 321, 2, 2, {1, 6}},
        {"booklet with finisher, 2-sided", {{4359, 2}, {16, 2}}, 321, 2, 0, {}},
        {"booklet with finisher, 1-sided", {{4359, 2}, {16, 1}}, 321, 2, 3, {1}},
        {"staple without finisher", {{4359, 0}, {295, 1}}, 320, 1, 2, {13}},
        {"finisher tray without finisher", {{4359, 0}}, 469, 2, 6, {14}},
        {"staple with the staple finisher", {{4359, 1}, {295, 1}}, 320, 2, 0, {}},
        {"user size beyond the bypass tray",
         {{265, 4}, {262, 267}, {1863, 2000}, {1864, 5000}},
         8,
         256,
         3,
         {3}},
        {"user size the bypass tray feeds",
         {{265, 4}, {262, 267}, {1863, 2000}, {1864, 3000}},
         8,
         256,
         0,
         {}},
        {"user size below the model's range",
         {{265, 4}, {262, 267}, {1863, 800}, {1864, 3000}},
         8,
         256,
         2,
         {3, 7}},
    };
    for (const Row& r : rows) {
        // Overwrites just the items a row names; the others keep what earlier rows stored.
        for (const auto& [item, value] : r.settings) ASSERT_TRUE(Store(item, value)) << r.name << " " << item;
        ConstraintResult result;
        ASSERT_EQ(Check(r.item, r.value, 0, &result, nullptr), kConstraintDone) << r.name;
        EXPECT_EQ(result.code, r.code) << r.name;
        // An exact match, so a sample rule that newly fires for one of these rows fails the test
        // even when the code stays the same.
        EXPECT_EQ(Ids(result.fired7), r.fired7) << r.name;
        ResetConstraintResult(&result);
    }
}

}  // namespace
}  // namespace kelv::settings::testing
