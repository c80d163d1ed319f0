// The built-in constraint rules: one row per item of the table, through the engine and
// on their own, with the fixed dependents each adds to the affected list.
#include "settings/constraints/builtin_rules.h"

#include <gtest/gtest.h>

#include "settings/constraints/constraint_test_support.h"
#include "platform/testhooks.h"
#include "settings/services/module_services.h"

namespace kelv::settings::testing {
namespace {

// One feature and an empty rule list, so a conflict seen in these tests can only come from the
// built-in rules.
constexpr char kNoRules[] = R"(
features:
  - id: 16
    name: "Duplex"
    default: 1
    options:
      - {name: "Off", value: {type: i16, value: 1}}
rules: []
)";

class BuiltinRulesTest : public ConstraintTest {
  protected:
    void SetUp() override {
        ConstraintTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test works on a model
        // that did not load.
        ASSERT_TRUE(LoadModel(std::string(kSmallHeader) + kNoRules));
    }
    // Runs the built-in step alone; `value` null means no proposed value.
    ConstraintStatus Fixed(DDMID item, ItemValueType type, const void* value, ConstraintResult* result,
                           InvolvedList* involved, ConflictCode previous_code = 0) {
        // Only the code of the previous result is set, since that is all the built-in rules read
        // from it.
        ConstraintResult previous;
        previous.code = previous_code;
        const ItemChange change{item, type, value};
        return ApplyFixedConstraintRule(Printer(), &settings_, &change, &previous, result, involved);
    }
};

// With `has_value` false, `value` is ignored and a null pointer is passed. `code` is compared only
// for rows that expect kConstraintDone.
struct FixedRow {
    const char* name;
    DDMID item;
    ItemValueType type;
    bool has_value;
    // Held in 64 bits and passed by address for each type. On a little-endian machine the low
    // bytes come first, so a 16-bit read of 307 (bytes 0x33, 0x01) still gives 307.
    int64_t value;
    std::u16string stamp_name;  // item 297
    int stamp_off;              // item 321
    ConstraintStatus status;
    ConflictCode code;
    std::vector<WORD> involved;
    // Checked only for presence, so an empty list here does not prove that nothing was added; the
    // DependentItems test compares the exact lists.
    std::vector<WORD> dependents;
};

TEST_F(BuiltinRulesTest, TableOfItems) {
    // Some rows differ in one field to show what decides. Item 293 with the value 3 fails as
    // kTypeInt16 because the condition is tested against kTypeUInt16. The two "absent" rows rest
    // on the same missing component: 5186 gets code 6 for it, while 5163 needs it present and is
    // not concerned.
    const FixedRow rows[] = {
        {"8 watermark paper", 8, kTypeInt16, true, 307, u"Draft", 0, kConstraintDone, 3, {297}, {}},
        {"8 plain paper", 8, kTypeInt16, true, 9, u"Draft", 0, kConstraintDone, 0, {}, {}},
        {"8 no stamp", 8, kTypeInt16, true, 310, u"", 0, kConstraintDone, 0, {}, {}},
        {"8 no value", 8, kTypeInt16, false, 0, u"Draft", 0, kConstraintDone, 0, {}, {}},
        {"321 on", 321, kTypeOnOff, true, 1, u"Draft", 0, kConstraintDone, 3, {297}, {}},
        {"321 off", 321, kTypeOnOff, true, 0, u"Draft", 0, kConstraintDone, 0, {}, {}},
        {"293 not 3", 293, kTypeUInt16, true, 2, u"", 0, kConstraintNotConcerned, 0, {}, {}},
        {"293 is 3", 293, kTypeUInt16, true, 3, u"", 0, kConstraintNotConcerned, 0, {}, {}},
        {"293 other type", 293, kTypeInt16, true, 3, u"", 0, kConstraintFailed, 0, {}, {}},
        {"293 no value", 293, kTypeUInt16, false, 0, u"", 0, kConstraintNotConcerned, 0, {}, {}},
        {"1284", 1284, kTypeOnOff, true, 1, u"", 0, kConstraintDone, 6, {}, {}},
        {"1333", 1333, kTypeOnOff, true, 0, u"", 0, kConstraintDone, 6, {}, {1321}},
        {"1341 no value", 1341, kTypeOnOff, false, 0, u"", 0, kConstraintDone, 6, {}, {}},
        {"1341 value", 1341, kTypeOnOff, true, 1, u"", 0, kConstraintNotConcerned, 0, {}, {}},
        {"5138", 5138, kTypeOnOff, true, 1, u"", 0, kConstraintDone, 0, {}, {}},
        {"9027", kModelTextFeatureItem, kTypeOnOff, false, 0, u"", 0, kConstraintDone, 6, {}, {}},
        {"9027 value",
         kModelTextFeatureItem,
         kTypeOnOff,
         true,
         1,
         u"",
         0,
         kConstraintNotConcerned,
         0,
         {},
         {}},
        {"5186 absent", 5186, kTypeUInt32, false, 0, u"", 0, kConstraintDone, 6, {}, {}},
        {"5163 absent", 5163, kTypeOnOff, false, 0, u"", 0, kConstraintNotConcerned, 0, {}, {}},
        {"1356", 1356, kTypeOnOff, true, 1, u"", 0, kConstraintNotConcerned, 0, {}, {}},
        {"272 other", 272, kTypeUInt16, true, 1, u"", 0, kConstraintNotConcerned, 0, {}, {}},
    };
    for (const FixedRow& r : rows) {
        // Both stamp items are written anew for each row, so no row depends on what the row before
        // it left in the settings.
        ASSERT_TRUE(StoreText(297, r.stamp_name)) << r.name;
        ASSERT_TRUE(Store(321, r.stamp_off)) << r.name;
        ConstraintResult result;
        result.code = 77;  // untouched when not concerned
        InvolvedList involved;
        const int64_t value = r.value;
        EXPECT_EQ(Fixed(r.item, r.type, r.has_value ? &value : nullptr, &result, &involved), r.status)
            << r.name;
        if (r.status == kConstraintNotConcerned) {
            EXPECT_EQ(result.code, 77) << r.name;
        } else if (r.status == kConstraintDone) {
            EXPECT_EQ(result.code, r.code) << r.name;
        }
        // Compared for failed and not concerned rows as well, which shows that those outcomes add
        // no involved items.
        EXPECT_EQ(std::vector<WORD>(involved.data(), involved.data() + involved.count), r.involved) << r.name;
        for (WORD d : r.dependents) EXPECT_TRUE(result.affected.Contains(d)) << r.name << " dependent " << d;
        ResetConstraintResult(&result);
        ClearIdList(&involved);
    }
}

TEST_F(BuiltinRulesTest, ColourMethodOnOldSystems) {
    // NT 4 has no level-2 colour method: code 1 without involved items.
    testhooks::SetOsVersion(4, 0, 1381, 2);
    ResetModuleState();
    // The same item, type and value as the row "293 is 3" of TableOfItems, which is not concerned
    // there; only the system version makes the difference.
    const int64_t three = 3;
    ConstraintResult result;
    InvolvedList involved;
    EXPECT_EQ(Fixed(293, kTypeUInt16, &three, &result, &involved), kConstraintDone);
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(involved.count, 0);
    ResetConstraintResult(&result);
}

// Needs no fixture, because the lookup uses only the fixed table and the result passed in.
TEST(DependentItems, TableRows) {
    struct Row {
        DDMID item;
        std::vector<WORD> dependents;
    };
    // Takes both edges of the range 278 to 281, the first of 274 to 277 and the last of 282 to
    // 285. Items 273 and 8 have no row and must succeed with an empty list.
    const Row rows[] = {
        {272, {271, 270, 293, 1314}},
        {274, {271, 270, 293}},
        {285, {271, 270, 293}},
        {1314, {271, 270, 293}},
        {278, {293, 270}},
        {281, {293, 270}},
        {296, {297}},
        {301, {300}},
        {303, {1288}},
        {1286, {296, 297}},
        {0x9001, {296, 297}},
        {0x9003, {296, 297}},
        {1289, {270}},
        {1333, {1321}},
        {5121, {5127}},
        {5204, {5186}},
        {273, {}},
        {8, {}},
    };
    for (const Row& r : rows) {
        ConstraintResult result;
        ASSERT_EQ(AddDependentItems(r.item, &result), kConstraintDone);
        // Compares the whole list in order, so the items must arrive as the table lists them, with
        // nothing extra.
        EXPECT_EQ(std::vector<WORD>(result.affected.data(), result.affected.data() + result.affected.count),
                  r.dependents)
            << r.item;
        ResetConstraintResult(&result);
    }
    EXPECT_EQ(AddDependentItems(272, nullptr), kConstraintFailed);
}

TEST_F(BuiltinRulesTest, EngineRunsModelRulesAfterABuiltinDecision) {
    // Item 8 with a proposed watermark paper and a stamp name: code 3, involved {297, 8}.
    ASSERT_TRUE(StoreText(297, u"Draft"));
    ConstraintResult result;
    std::vector<WORD> involved;
    // 308 lies within the watermark sizes 307 to 310. The built-in rule itself names only 297, so
    // the 8 after it shows that the engine adds the checked item behind the rule's own items.
    ASSERT_EQ(Check(8, 308, 0, &result, &involved), kConstraintDone);
    EXPECT_EQ(result.code, 3);
    EXPECT_EQ(involved, (std::vector<WORD>{297, 8}));
    ResetConstraintResult(&result);
}

}  // namespace
}  // namespace kelv::settings::testing
