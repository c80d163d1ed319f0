// Paper-fit tests of constraint rules over a small model with ranged trays: size records
// (operators 9 and 13), tray fits (operators 7, 8, 10-12), action kinds and the user
// paper range, and the engine keeping each rule's detail bits to itself.
#include "settings/constraints/paper_fit.h"

#include <gtest/gtest.h>

#include "settings/constraints/constraint_test_support.h"

namespace kelv::settings::testing {
namespace {

// Trays: 257 ranged 1000-2200 x 1400-3000, 259 without a range, 264 ranged
// 1000-2000 x 1000-2000 (inserts); output tray 2 ranged 900-2970 x 1480-4200.
// Paper 256 allows 1000-3000 x 1400-4320. Size 60 is the range an option names.
constexpr char kPaperModel[] = R"(
sizes:
  - {id: 50, points: [1000, 1400, 2200, 3000]}
  - {id: 51, points: [900, 1480, 2970, 4200]}
  - {id: 53, points: [1000, 1000, 2000, 2000]}
  - {id: 60, points: [1200, 1000, 2500, 3500]}
features:
  - id: 8
    name: "Paper Size"
    default: 1
    reference: 60
    options:
      - {name: "A4", target_kind: 10, target_id: 9, value: {type: i16, value: 9}}
      - {name: "User", target_kind: 10, target_id: 256, value: {type: i16, value: 256}, reference: 60, first_ids: [%R]}
  - id: 16
    name: "Duplex"
    default: 1
    options:
      - {name: "Off", value: {type: i16, value: 1}}
      - {name: "On", value: {type: i16, value: 2}, first_ids: [%S]}
input_trays:
  - {id: 257, name: "Tray 1", papers: [9, 262], codes: [1, 50]}
  - {id: 259, name: "Tray 3", papers: [9], codes: [1]}
  - {id: 264, name: "Inserter", papers: [262], codes: [53]}
output_trays:
  - {id: 2, name: "Finisher", papers: [262], codes: [51]}
papers:
  - {id: 9, name: "A4", paper_kind: 1, size: [2100, 2970, 0, 0], margins: [42, 42, 42, 42]}
  - {id: 256, name: "User", paper_kind: 3, size: [1000, 1400, 3000, 4320], margins: [42, 42, 42, 42]}
)";

class PaperFitTest : public ConstraintTest {
  protected:
    bool LoadWith(const std::string& lists_r, const std::string& lists_s, const std::string& rules) {
        std::string m = std::string(kSmallHeader) + kPaperModel;
        m.replace(m.find("%R"), 2, lists_r);
        m.replace(m.find("%S"), 2, lists_s);
        return LoadModel(m + "rules:\n" + rules);
    }
    // Output paper: user slot 0 (id 262) of the given size, fed from tray `source`.
    void UserPaper(int width, int length, int source) {
        ASSERT_TRUE(Store(262, 262));
        ASSERT_TRUE(Store(5889, width));
        ASSERT_TRUE(Store(5909, length));
        ASSERT_TRUE(Store(265, source));
    }
    int TrayFit(int op) {
        ModelCondition c;
        c.test.code = static_cast<uint8_t>(op);
        detail_ = 0;
        return CheckTrayPaperFit(&settings_, &none_, &c, &detail_);
    }
    ItemChange none_{0, 0, nullptr};
    ConflictDetail detail_ = 0;
};

TEST_F(PaperFitTest, TrayFitByOperator) {
    ASSERT_TRUE(LoadWith("", "", "  []\n"));
    struct Row {
        int width, length, source, op;
        int result;
        ConflictDetail detail;
    };
    const Row rows[] = {
        {2970, 2100, 257, 11, kConditionFails, 0},     // fits after the swap
        {2970, 2100, 257, 10, kConditionHolds, 0x0A},  // not as it is
        {2970, 2100, 257, 12, kConditionFails, 0},
        {2970, 2100, 257, 7, kConditionHolds, 0x0A},
        {1000, 1400, 257, 7, kConditionFails, 0},   // on the minimum
        {2200, 3000, 257, 10, kConditionFails, 0},  // on the maximum
        {2201, 3000, 257, 10, kConditionHolds, 0x0A},
        {1500, 2000, 259, 7, kConditionHolds, 0x0A},  // a tray without a range never fits
        {1500, 2000, 999, 7, 1, 0},                   // no such tray
        {1500, 2000, 257, 8, kConditionHolds, 0x12},  // tray A (389) is 259, without a range
    };
    for (const Row& r : rows) {
        UserPaper(r.width, r.length, r.source);
        ASSERT_TRUE(Store(389, r.op == 8 ? 259 : 257));
        EXPECT_EQ(TrayFit(r.op), r.result) << r.width << "x" << r.length << " op " << r.op;
        EXPECT_EQ(detail_, r.detail) << r.width << "x" << r.length << " op " << r.op;
    }
    // A standard paper is never a misfit.
    ASSERT_TRUE(Store(262, 9));
    EXPECT_EQ(TrayFit(7), kConditionFails);
}

TEST_F(PaperFitTest, SizeRecordRange) {
    ASSERT_TRUE(LoadWith("", "", "  []\n"));
    UserPaper(2600, 2000, 257);
    ConflictDetail d = 0;
    EXPECT_EQ(CheckSizeRecordRange(&settings_, &none_, 60, &d, 9), kConditionHolds);
    EXPECT_EQ(d, 0x2);
    ASSERT_TRUE(Store(5889, 2500));  // on the maximum: inside
    d = 0x40;
    EXPECT_EQ(CheckSizeRecordRange(&settings_, &none_, 60, &d, 9), kConditionFails);
    EXPECT_EQ(d, 0);
    // 262 = 267 with a standard paper size: not met, whatever the range.
    ASSERT_TRUE(Store(262, 267));
    ASSERT_TRUE(Store(8, 9));
    EXPECT_EQ(CheckSizeRecordRange(&settings_, &none_, 60, &d, 9), kConditionFails);
    // Operator 13 tests item 8: the proposed custom size against the record.
    ASSERT_TRUE(Store(1863, 500));
    ASSERT_TRUE(Store(1864, 500));
    const int64_t custom = 256;
    const ItemChange proposed{8, kTypeInt16, &custom};
    d = 0;
    EXPECT_EQ(CheckSizeRecordRange(&settings_, &proposed, 60, &d, 13), kConditionHolds);
    EXPECT_EQ(d, 0x1);
    EXPECT_EQ(CheckSizeRecordRange(&settings_, &proposed, 99, &d, 13), 1);  // no size record 99
}

TEST_F(PaperFitTest, ActionKinds) {
    ASSERT_TRUE(LoadWith("", "", "  []\n"));
    UserPaper(2500, 3200, 257);
    struct Row {
        int kind;
        std::vector<std::pair<DDMID, int>> settings;
        int result;
        ConflictDetail detail;
    };
    const Row rows[] = {
        {1, {}, 1, 0x0A},                         // outside tray 257
        {1, {{5889, 2000}, {5909, 2900}}, 0, 0},  // inside
        {2, {{1313, 0}}, 0, 0},                   // switch A off: does not apply
        {2, {{1313, 1}, {389, 257}}, 1, 0x12},
        {3, {{266, 2}}, 0, 0},  // fits the finisher's range
        {3, {{266, 2}, {5909, 4300}}, 1, 0x22},
        {6, {{411, 262}, {408, 264}}, 1, 0x280},  // inserts from 264, chosen by 408
        {6, {{411, 262}, {408, 0}, {407, 264}}, 1, 0x180},
        {9, {{332, 0}}, 0, 0},
        {4, {}, 0, 0},  // not a paper-fit kind here
    };
    for (const Row& r : rows) {
        UserPaper(2500, 3200, 257);
        for (const auto& [item, value] : r.settings) ASSERT_TRUE(Store(item, value)) << item;
        ModelRule rule;
        rule.value = static_cast<WORD>(r.kind << 10);
        ConflictDetail d = 0x4000;  // bits of this rule only: cleared when it does not fire
        EXPECT_EQ(CheckActionPaperFit(0, &settings_, &none_, &rule, &d), r.result) << "kind " << r.kind;
        EXPECT_EQ(d & 0x3FFF, r.detail) << "kind " << r.kind;
        Store(408, 0);
        Store(407, 0);
    }
}

TEST_F(PaperFitTest, OptionPaperRangeOfAConditionOutsideRules) {
    ASSERT_TRUE(LoadWith("", "", "  []\n"));
    ModelCondition c;
    c.test.code = 9;
    c.test.item = 8;
    c.test.value.type = kTypeInt16;
    c.test.value.length = 2;
    c.test.value.owned = true;
    c.test.value.block = {0x00, 0x01};  // 256: the option "User" and its size 60
    struct Row {
        int width, length;
        int result;
    };
    const Row rows[] = {{2600, 2000, 1}, {2500, 2000, 0}, {1100, 2000, 1}};
    for (const Row& r : rows) {
        UserPaper(r.width, r.length, 257);
        EXPECT_EQ(CheckOptionPaperRange(Printer(), &settings_, &c), r.result) << r.width << "x" << r.length;
    }
    ASSERT_TRUE(Store(262, 9));  // a standard output paper
    EXPECT_EQ(CheckOptionPaperRange(Printer(), &settings_, &c), 0);
    c.test.code = 1;
    EXPECT_EQ(CheckOptionPaperRange(Printer(), &settings_, &c), 2);
    c.test.code = 9;
    c.test.item = 16;  // options without a size record
    c.test.value.block = {0x01, 0x00};
    EXPECT_EQ(CheckOptionPaperRange(Printer(), &settings_, &c), 2);
}

TEST_F(PaperFitTest, UserPaperRangeOfThePaperRecord) {
    ASSERT_TRUE(LoadWith("", "", "  []\n"));
    ModelRule rule;
    rule.value = 4 << 10;
    ASSERT_TRUE(Store(262, 256));
    ASSERT_TRUE(Store(1863, 3000));
    ASSERT_TRUE(Store(1864, 4320));
    EXPECT_EQ(CheckUserPaperRange(0, &settings_, &none_, &rule), 0);
    ASSERT_TRUE(Store(1864, 4321));
    EXPECT_EQ(CheckUserPaperRange(0, &settings_, &none_, &rule), 1);
    rule.value |= kRuleSkipMode1;
    EXPECT_EQ(CheckUserPaperRange(1, &settings_, &none_, &rule), 0);
}

TEST_F(PaperFitTest, DetailBitsOfAFiredRuleSurviveALaterRuleThatDoesNotFire) {
    // Rule 1 fires on the user size outside size 60 (operator 13, bit 0x1). Rule 2 (action
    // kind 1) does not fire because the paper fits tray 257: it must not wipe bit 0x1.
    const char* rules = R"(
  - id: 1
    kind: 7
    test: {item: 8, code: 1, value: {type: i16, value: 256}}
    value: 2
    conditions:
      - {item: 8, code: 13, combinator: 3}
  - id: 2
    kind: 7
    test: {item: 8, code: 1, value: {type: i16, value: 256}}
    value: 0x0403
    conditions:
      - {item: 16, code: 1, value: {type: i16, value: 1}, combinator: 3}
)";
    ASSERT_TRUE(LoadWith("1,2", "", rules));
    ASSERT_TRUE(Store(16, 1));
    ASSERT_TRUE(Store(262, 267));
    ASSERT_TRUE(Store(265, 257));
    ASSERT_TRUE(Store(1863, 2100));
    ASSERT_TRUE(Store(1864, 2970));
    ConstraintResult result;
    ASSERT_EQ(Check(8, 256, 0, &result, nullptr), kConstraintDone);
    EXPECT_EQ(result.code, 0);  // inside size 60 and tray 257: nothing fires
    EXPECT_EQ(result.detail, 0);
    ResetConstraintResult(&result);

    ASSERT_TRUE(Store(1863, 2600));  // outside size 60 and wider than tray 257
    ASSERT_TRUE(Store(1864, 2000));
    ASSERT_EQ(Check(8, 256, 0, &result, nullptr), kConstraintDone);
    EXPECT_EQ(Ids(result.fired7), (std::set<WORD>{1, 2}));
    EXPECT_EQ(result.code, 2);  // 2 ranks above 3
    EXPECT_EQ(result.detail, 0x1 | 0x0B);

    // A size outside size 60 that fits tray 257: rule 2 stays quiet.
    ResetConstraintResult(&result);
    ASSERT_TRUE(Store(1863, 1100));
    ASSERT_TRUE(Store(1864, 2000));
    ASSERT_EQ(Check(8, 256, 0, &result, nullptr), kConstraintDone);
    EXPECT_EQ(Ids(result.fired7), std::set<WORD>{1});
    EXPECT_EQ(result.code, 2);
    EXPECT_EQ(result.detail, 0x1);
    ResetConstraintResult(&result);
}

}  // namespace
}  // namespace kelv::settings::testing
