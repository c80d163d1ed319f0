// Conflict reporting: the exact texts of representative conflicts (resource strings of
// kelvrs with their arguments), the dialog's answers through scripted message boxes,
// the plan for each check kind, value ranges, number texts, the special conflict
// choices, and the paper-limit check and output destination.
#include "settings/constraints/conflict_report.h"
#include "settings/constraints/builtin_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/testhooks.h"
#include "settings/constraints/constraint_internal.h"
#include "settings/constraints/constraint_test_support.h"
#include "settings/constraints/paper_limits.h"
#include "settings/constraints/setting_change.h"
#include "settings/constraints/sheet_lookup.h"
#include "settings/items/item_registry.h"
#include "settings/monitor/pravik_client.h"
#include "settings/services/module_test_support.h"
#include "testing/pravik_install.h"

namespace kelv::settings::testing {
namespace {

// Option defaults are 1-based positions, so default 1 of item 330 is "Off". Both rules fire when
// 330 becomes 1 while 16 is 1 and 7 is 2, and they disagree on item 16: rule 1 proposes 2, rule 2
// proposes 1. The tests below depend on that disagreement, so changing a condition or a proposed
// value here changes their expected texts.
constexpr char kReportModel[] = R"(
features:
  - id: 16
    name: "2-Sided Printing"
    default: 1
    options:
      - {name: "Off", value: {type: i16, value: 1}}
      - {name: "Long Edge", value: {type: i16, value: 2}}
  - id: 7
    name: "Orientation"
    default: 1
    options:
      - {name: "Portrait", value: {type: i16, value: 1}}
      - {name: "Landscape", value: {type: i16, value: 2}}
  - id: 330
    name: "Booklet"
    default: 1
    options:
      - {name: "Off", value: {type: u16, value: 0}}
      - {name: "On", value: {type: u16, value: 1}, first_ids: [1, 2]}
  - id: 12
    name: "!Copies"
    default: 1
    options:
      - {name: "1", value: {type: i16, value: 1}}
      - {name: "999", value: {type: i16, value: 999}}
  - id: 451
    name: "Start Hour"
    list_kind: 4
    default: 3
    options:
      - {name: "Smallest", value: {type: byte, value: 0}}
      - {name: "Largest", value: {type: byte, value: 23}}
      - {name: "Default", value: {type: byte, value: 0}}
papers:
  - {id: 262, name: "User 1", paper_kind: 3, size: [900, 1400, 3000, 4320], margins: [50, 50, 50, 50]}
rules:
  - id: 1
    kind: 7
    test: {item: 330, code: 1, value: {type: u16, value: 1}}
    value: 3
    conditions:
      - {item: 16, code: 1, value: {type: i16, value: 1}, combinator: 2}
      - {item: 7, code: 1, value: {type: i16, value: 2}, combinator: 3}
    tests:
      - {item: 16, code: 1, value: {type: i16, value: 2}}
  - id: 2
    kind: 7
    test: {item: 330, code: 1, value: {type: u16, value: 1}}
    value: 3
    conditions:
      - {item: 7, code: 1, value: {type: i16, value: 2}, combinator: 3}
    tests:
      - {item: 16, code: 1, value: {type: i16, value: 1}}
      - {item: 7, code: 1, value: {type: i16, value: 1}}
)";

// The model, a resource module found the way the driver finds it, and a sheet window.
class ConflictReportTest : public ConstraintTest {
  protected:
    // The order matters: the module state is cleared before its locks are created, the files are
    // in the driver folder before the library is loaded, and the module instance is registered
    // before the resource module is asked for.
    void SetUp() override {
        ConstraintTest::SetUp();
        ResetModuleState();
        for (int slot = 0; slot < GetModuleLockCount(); ++slot) ASSERT_TRUE(CreateModuleLock(slot));
        for (const char* f : {"libkelvdq.so", "settings_own_strings.xrs", "kelvrs.xrs"}) {
            // The strings file takes the library's base name, kelvdq.xrs, in the driver folder;
            // the other two files keep their names.
            const std::string name = std::string(f) == "settings_own_strings.xrs" ? "kelvdq.xrs" : f;
            const std::filesystem::path target = std::filesystem::path(root()) / kDriverFolder / name;
            std::filesystem::create_directories(target.parent_path());
            std::filesystem::copy_file(std::filesystem::path(BuildOut()) / f, target,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        module_ = LoadLibraryW(u"kelvdq.dll");
        ASSERT_NE(module_, nullptr);
        SetModuleInstance(reinterpret_cast<HINSTANCE>(module_));
        ASSERT_NE(GetResourceModule(), nullptr);
        ASSERT_TRUE(LoadModel(std::string(kSmallHeader) + kReportModel));
        window_ = kelv::testhooks::CreateHeadlessWindow(true);
        // SetSheetLookup takes a plain function, which has no `this`, so the static pointer leads
        // LookUpTestSheet back to the running fixture. It is set before the lookup is installed,
        // and the earlier lookup is kept for TearDown.
        current_ = this;
        previous_lookup_ = SetSheetLookup(&LookUpTestSheet);
    }
    // The sheet the user interface would find behind `window_`; no other window has one.
    static BOOL LookUpTestSheet(HWND window, SheetFacts* facts) {
        // The null test on `window` comes before the comparison because window_ is itself null
        // until SetUp has created it; without the test, a null window would count as the sheet's
        // window.
        if (current_ == nullptr || window == nullptr || window != current_->window_) return FALSE;
        *facts = current_->sheet_;
        // The facts are copied out at each call, so a test can change sheet_ between two calls and
        // the next lookup sees the new state.
        return TRUE;
    }
    // Undoes SetUp from the outside in: the lookup that reads current_ is taken out before
    // current_ is cleared, and the module state is reset while the library is still loaded.
    void TearDown() override {
        SetSheetLookup(previous_lookup_);
        current_ = nullptr;
        ResetModuleState();
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the library may not
        // have been loaded.
        if (module_ != nullptr) FreeLibrary(module_);
        for (int slot = 0; slot < 8; ++slot) DeleteModuleLock(slot);
        ConstraintTest::TearDown();
    }
    HINSTANCE Module() { return GetResourceModule(); }

    HMODULE module_ = nullptr;
    static inline ConflictReportTest* current_ = nullptr;
    SheetLookup previous_lookup_ = nullptr;
    SheetFacts sheet_;
    HWND window_ = nullptr;
    // Both size options are zero, so texts built with this array use neither inch sizes nor tenths
    // of an inch.
    const int32_t metric_[2] = {0, 0};
};

// One check yields a single result, and every row builds its text from it. The rows differ only in
// whether the changes are listed, whether extra items are passed and whether the proposed value is
// known.
TEST_F(ConflictReportTest, ConflictTextsOfRepresentativeConflicts) {
    ASSERT_TRUE(Store(16, 1));
    ASSERT_TRUE(Store(7, 2));
    ConstraintResult result;
    ASSERT_EQ(Check(330, 1, 0, &result, nullptr), kConstraintDone);
    ASSERT_EQ(result.code, 3);
    const uint64_t on = 1;
    struct Row {
        const char* name;
        bool with_changes;
        const WCHAR* extra_items;
        bool value;
        std::u16string text;
    };
    // Orientation is a condition of both rules but is listed once. In the second row item 16 also
    // appears once among the changes, as Long Edge: rule 1's 2 is kept and rule 2's 1 is dropped.
    // Extra items are appended as given, so the caller supplies the line break.
    const Row rows[] = {
        {"701", false, nullptr, true,
         u"Booklet cannot be set to On with these settings:\n2-Sided Printing: Off\nOrientation: "
         u"Landscape\n"},
        {"705: rule 1's value of 16 stays", true, nullptr, true,
         u"Setting Booklet to On conflicts with these settings:\n2-Sided Printing: Off\nOrientation: "
         u"Landscape\n"
         u"\nThese settings will change:\n2-Sided Printing: Long Edge\nOrientation: Portrait\n\nOK changes "
         u"them; Cancel leaves every setting as it was."},
        {"724 with extra items", false, u"Extra: 1\n", false,
         u"Booklet conflicts with these settings:\n2-Sided Printing: Off\nOrientation: Landscape\nExtra: "
         u"1\n"},
    };
    for (const Row& r : rows) {
        std::u16string text;
        // A null value selects the wording that names only the item, "Booklet conflicts with",
        // instead of "cannot be set to On".
        const ItemChange c{330, kTypeUInt16, r.value ? &on : nullptr};
        ASSERT_TRUE(BuildConflictText(Module(), &settings_, &c, r.extra_items, nullptr, &result,
                                      r.with_changes, metric_, &text))
            << r.name;
        EXPECT_EQ(text, r.text) << r.name << "\n" << U8(text);
    }
    // The result is shared by the rows, so it is released only after the last of them.
    ResetConstraintResult(&result);
}

// Runs the whole path without a window: the check fires both rules, their proposals are merged,
// and the requested value is stored together with the merged changes.
TEST_F(ConflictReportTest, ChangeWithoutADialogAppliesTheRulesResolution) {
    ASSERT_TRUE(Store(16, 1));
    ASSERT_TRUE(Store(7, 2));
    const uint64_t on = 1;
    const ItemChange change{330, kTypeUInt16, &on};
    SettingChangeReport report;
    ASSERT_EQ(ApplySettingChange(Module(), Printer(), &settings_, &change, true, &report), kConstraintDone);
    EXPECT_EQ(report.code, 3);
    EXPECT_EQ(report.fired7, (std::vector<WORD>{1, 2}));
    // The two rules propose three values, 16 = 2, 16 = 1 and 7 = 1; the repeated item is merged,
    // which leaves two.
    ASSERT_EQ(report.proposed.size(), 2u);
    EXPECT_TRUE(report.applied);
    EXPECT_EQ(Stored(330), 1);
    EXPECT_EQ(Stored(16), 2);  // rule 1's value: rule 2 (flags 3) does not undo it
    EXPECT_EQ(Stored(7), 1);
    // The report lists the requested item first and then the rules' changes in the order they were
    // proposed, hence 330, 16, 7.
    const std::u16string text = FormatSettingChangeReport(Module(), &settings_, &change, report);
    EXPECT_NE(text.find(u"item 330 (Booklet): conflict code 3\n"), std::u16string::npos) << U8(text);
    EXPECT_NE(text.find(u"  proposed: item 16 (2-Sided Printing) = Long Edge\n"), std::u16string::npos)
        << U8(text);
    EXPECT_NE(text.find(u"  applied; changed items: 330, 16, 7\n"), std::u16string::npos) << U8(text);

    // Without `apply` the check is only reported.
    SettingChangeReport kept;
    const uint64_t off = 0;
    const ItemChange back{330, kTypeUInt16, &off};
    // Both rules test for 330 equal to 1, so going back to 0 gives code 0. Even without a conflict
    // nothing is stored while `apply` is false, and item 330 keeps the 1 from the first half.
    ASSERT_EQ(ApplySettingChange(Module(), Printer(), &settings_, &back, false, &kept), kConstraintDone);
    EXPECT_EQ(kept.code, 0);
    EXPECT_FALSE(kept.applied);
    EXPECT_EQ(Stored(330), 1);
    // These answers agree with the statuses in PresentConflictTurnsAnswersIntoStatuses: code 10
    // leaves the setting unchanged, code 1 is a failure, and code 8 applies the change even when
    // the user cancels.
    EXPECT_FALSE(ConflictAllowsChange(10));
    EXPECT_FALSE(ConflictAllowsChange(1));
    EXPECT_TRUE(ConflictAllowsChange(8));
}

// The check only supplies a result to work with; each row then overwrites its code, so the table
// covers codes that this model would not produce for the stored settings.
TEST_F(ConflictReportTest, PresentConflictTurnsAnswersIntoStatuses) {
    ASSERT_TRUE(Store(16, 1));
    ASSERT_TRUE(Store(7, 1));
    ConstraintResult result;
    ASSERT_EQ(Check(330, 1, 0, &result, nullptr), kConstraintDone);
    const uint64_t on = 1;
    const ItemChange change{330, kTypeUInt16, &on};
    struct Row {
        ConflictCode code;
        std::vector<int> answers;
        ConstraintStatus status;
        size_t boxes;
        UINT style;
    };
    // Codes 3 and 8 show the same box, but Cancel keeps the old setting for 3 and still applies
    // the change for 8. The warning boxes have only an OK button, so their rows script no answer;
    // of these, code 7 still applies the change. Codes 0 and 9 apply without a box, and 1 and 15
    // fail without one.
    const Row rows[] = {
        {0, {}, kConstraintApply, 0, 0},
        {9, {}, kConstraintApply, 0, 0},
        {3, {IDOK}, kConstraintApply, 1, MB_OKCANCEL | MB_ICONINFORMATION},
        {3, {IDCANCEL}, kConstraintUnchanged, 1, MB_OKCANCEL | MB_ICONINFORMATION},
        {8, {IDCANCEL}, kConstraintApplyQuietly, 1, MB_OKCANCEL | MB_ICONINFORMATION},
        {2, {}, kConstraintUnchanged, 1, MB_OK | MB_ICONWARNING},
        {7, {}, kConstraintApplyQuietly, 1, MB_OK | MB_ICONWARNING},
        {10, {}, kConstraintUnchanged, 1, MB_OK | MB_ICONWARNING},
        {13, {}, kConstraintUnchanged, 1, MB_OK | MB_ICONWARNING},
        {1, {}, kConstraintFailed, 0, 0},
        {15, {}, kConstraintFailed, 0, 0},
    };
    for (const Row& r : rows) {
        result.code = r.code;
        // The answers have to be queued before the call, because the box is answered while
        // PresentConflict is still running.
        kelv::testhooks::ScriptMessageBoxAnswers(r.answers);
        EXPECT_EQ(PresentConflict(window_, &settings_, &change, nullptr, nullptr, &result), r.status)
            << r.code;
        // Taking the boxes also empties the record, so the count belongs to this row alone.
        const auto boxes = kelv::testhooks::TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), r.boxes) << r.code;
        if (!boxes.empty()) {
            EXPECT_EQ(boxes[0].type, r.style) << r.code;
            EXPECT_EQ(boxes[0].caption, u"Printer Settings");
            EXPECT_EQ(boxes[0].owner, window_);
        }
    }
    // Code 10 names the item and the value.
    result.code = 10;
    ASSERT_EQ(PresentConflict(window_, &settings_, &change, nullptr, nullptr, &result), kConstraintUnchanged);
    EXPECT_EQ(kelv::testhooks::TakeMessageBoxes().at(0).text, u"Booklet cannot be set to On.");
    // Code 2 on a model with capability bit 48: no box.
    sheet_.capabilities.words[1] = 1u << 16;
    // The second capability word starts at bit 32, so bit 16 in it is 32 + 16 = 48. The status
    // stays the same as with the warning box; only the box is left out.
    result.code = 2;
    EXPECT_EQ(PresentConflict(window_, &settings_, &change, nullptr, nullptr, &result), kConstraintUnchanged);
    EXPECT_TRUE(kelv::testhooks::TakeMessageBoxes().empty());
    // Without a sheet there is no box.
    result.code = 3;
    // LookUpTestSheet knows only window_, so this second window has no sheet facts and the call
    // fails before showing a box.
    HWND bare = kelv::testhooks::CreateHeadlessWindow(true);
    EXPECT_EQ(PresentConflict(bare, &settings_, &change, nullptr, nullptr, &result), kConstraintFailed);
    EXPECT_TRUE(kelv::testhooks::TakeMessageBoxes().empty());
    ResetConstraintResult(&result);
}

// The result carries no conflict here; the check kind and the item alone decide the plan.
TEST_F(ConflictReportTest, PlanByCheckKind) {
    const uint64_t value = 1;
    const ItemChange change{330, kTypeUInt16, &value};
    ConstraintResult result;
    struct Row {
        WORD check_kind;
        ConstraintStatus status;
        WORD choice;
    };
    // The check kind is a set of bits. 36 is 32 + 4 and 132 is 128 + 4, and both plan the same as
    // 4 alone. 68 is 64 + 4 and 100 is 64 + 32 + 4; bit 64 turns the choice from 1, a conflict,
    // into 4, a special one. Kind 2 fails, yet the choice has already been set to 1.
    const Row rows[] = {{1, 3, 1},   {4, 11, 1},   {36, 11, 1}, {132, 11, 1},
                        {68, 11, 4}, {100, 11, 4}, {2, 1, 1}};
    for (const Row& r : rows) {
        // Starting from 0, which is none of the choice kinds, shows that the call wrote the choice
        // itself.
        WORD choice = 0;
        RangePrompt prompt;
        EXPECT_EQ(
            PlanConflictResolution(Printer(), &settings_, &change, &result, r.check_kind, &choice, &prompt),
            r.status)
            << r.check_kind;
        EXPECT_EQ(choice, r.choice) << r.check_kind;
    }
    WORD choice = 0;
    RangePrompt prompt;
    // Kind 16 depends on the item: 272 is applied, while 330 with the same kind fails.
    const ItemChange zoom_all{272, kTypeUInt16, &value};
    EXPECT_EQ(PlanConflictResolution(Printer(), &settings_, &zoom_all, &result, 16, &choice, &prompt),
              kConstraintApply);
    EXPECT_EQ(PlanConflictResolution(Printer(), &settings_, &change, &result, 16, &choice, &prompt),
              kConstraintFailed);
    // Kind 1 plans status 3 for a real change, as in the table, so the failure here comes from the
    // null change alone.
    EXPECT_EQ(PlanConflictResolution(Printer(), &settings_, nullptr, &result, 1, &choice, &prompt),
              kConstraintFailed);
}

// Covers both sources of a range: fixed limits when the prompt asks for them, and otherwise the
// limits the model's options give, such as 1 and 999 for item 12 or 0 and 23 for item 451.
TEST_F(ConflictReportTest, ValueRanges) {
    struct Row {
        DDMID item;
        ItemValueType type;
        int64_t value;
        WORD flags;
        ConstraintStatus status;
        LONG minimum, maximum;
        WORD divisor;
        LONG whole;
        std::u16string text;
    };
    // Item 385 refuses 45 but accepts 50, so the reported 5 to 24 is not everything that passes.
    // Items 310 and 311 count in tenths: 901 is refused against -900 to 900 with divisor 10, which
    // is shown as -90.0 to 90.0. Item 16 has no fixed range, so asking for one fails.
    const Row rows[] = {
        {385, kTypeUInt16, 45, kDisplayFixedRange, kConstraintAsk, 5, 24, 1, 1, u"Size"},
        {385, kTypeUInt16, 50, kDisplayFixedRange, kConstraintApply, 0, 0, 1, 0, u""},
        {306, kTypeUInt16, 601, kDisplayFixedRange, kConstraintAsk, 7, 600, 1, 1, u"Size"},
        {310, kTypeInt32, 900, kDisplayFixedRange, kConstraintApply, 0, 0, 1, 0, u""},
        {310, kTypeInt32, 901, kDisplayFixedRange, kConstraintAsk, -900, 900, 10, 0, u"Rotation angle"},
        {311, kTypeInt32, -901, kDisplayFixedRange, kConstraintAsk, -900, 900, 10, 0, u"Rotation angle"},
        {16, kTypeInt16, 1, kDisplayFixedRange, kConstraintFailed, 0, 0, 1, 0, u""},
        {12, kTypeInt16, 999, 0, kConstraintApply, 0, 0, 1, 0, u""},
        {12, kTypeInt16, 1000, 0, kConstraintAsk, 1, 999, 1, 1, u""},
        {263, kTypeUInt16, 5000, 0, kConstraintApply, 0, 0, 1, 0, u""},  // manual zoom off: no range
        {7, kTypeInt16, 3, 0, kConstraintAsk, 1, 2, 1, 1, u""},
        // A range given in bytes: every hour of the day, none past it.
        {451, kTypeByte, 0, 0, kConstraintApply, 0, 0, 1, 0, u""},
        {451, kTypeByte, 23, 0, kConstraintApply, 0, 0, 1, 0, u""},
        {451, kTypeByte, 24, 0, kConstraintAsk, 0, 23, 1, 1, u""},
    };
    for (const Row& r : rows) {
        // The type decides how many bytes of the 8-byte field are read. On a little-endian machine
        // the low bytes come first, so one int64_t column serves the byte, 16-bit and 32-bit rows.
        const ItemChange change{r.item, r.type, &r.value};
        WORD choice = 0;
        RangePrompt prompt;
        // The flags are an input: kDisplayFixedRange has to be in the prompt before the call to
        // select the fixed limits.
        prompt.display_flags = r.flags;
        EXPECT_EQ(CheckValueRange(&settings_, &change, &choice, &prompt), r.status)
            << r.item << "=" << r.value;
        // The prompt describes a range only when the user is to be asked; in the other rows the
        // remaining columns are fillers.
        if (r.status != kConstraintAsk) continue;
        EXPECT_EQ(choice, kChoiceRange);
        EXPECT_EQ(prompt.minimum, r.minimum) << r.item;
        EXPECT_EQ(prompt.maximum, r.maximum) << r.item;
        EXPECT_EQ(prompt.divisor, r.divisor) << r.item;
        EXPECT_EQ(prompt.whole_number, r.whole) << r.item;
        EXPECT_EQ(std::u16string(prompt.text), r.text) << r.item;
    }
    const ItemChange none{385, kTypeUInt16, nullptr};
    WORD choice = 0;
    RangePrompt prompt;
    // A change without a value leaves the setting as it is and does not count as a failure.
    EXPECT_EQ(CheckValueRange(&settings_, &none, &choice, &prompt), kConstraintUnchanged);
}

TEST_F(ConflictReportTest, ScaledNumbers) {
    struct Row {
        ItemValueType type;
        int64_t value;
        LONG divisor, whole;
        std::u16string text;
    };
    // -5 / 10 has the integer part 0, so the sign must be written separately to give -0.5. 1205 /
    // 100 leaves 5, which is padded to two digits for 12.05. With whole numbers, -1234 / 10 is cut
    // towards zero to -123. 4000000000 is above the signed 32-bit maximum of 2147483647 and shows
    // that the unsigned type is respected.
    const Row rows[] = {
        {kTypeInt16, -5, 10, 0, u"-0.5"},
        {kTypeInt32, 1234, 100, 0, u"12.34"},
        {kTypeInt32, 1205, 100, 0, u"12.05"},
        {kTypeInt32, -1234, 10, 1, u"-123"},
        {kTypeUInt16, 65535, 1, 1, u"65535"},
        {kTypeInt16, -1, 1, 1, u"-1"},
        {kTypeUInt32, 4000000000, 1, 1, u"4000000000"},
    };
    for (const Row& r : rows) {
        std::u16string text;
        ASSERT_TRUE(FormatScaledNumber(Module(), r.type, &r.value, r.divisor, r.whole, &text)) << r.value;
        EXPECT_EQ(text, r.text) << r.value;
    }
    std::u16string text;
    const int64_t v = 1;
    // A font type is not a number, so the call returns false and gives no text.
    EXPECT_FALSE(FormatScaledNumber(Module(), kTypeLogFont, &v, 1, 1, &text));
    // The given name replaces the item's own, and the limits are scaled like the value: -900 / 10
    // with decimals keeps the zero and reads -90.0.
    EXPECT_TRUE(ShowConflictMessage(window_, &settings_, 10, 0, 310, u"Angle", kTypeInt32, -900, 900) ==
                kConstraintDone);
    EXPECT_EQ(kelv::testhooks::TakeMessageBoxes().at(0).text, u"Angle must lie between -90.0 and 90.0.");
}

TEST_F(ConflictReportTest, ItemListSkipsHiddenAndRepeatedItems) {
    ASSERT_TRUE(Store(16, 2));
    ASSERT_TRUE(Store(7, 1));
    ASSERT_TRUE(Store(12, 3));
    // Five entries give two lines: the second 16 is a repeat, 12 has a hidden name, and 346 has no
    // entry in the features above.
    const WORD items[] = {16, 7, 16, 12, 346};
    std::u16string text;
    ASSERT_TRUE(
        BuildItemListMessage(&text, Module(), &settings_, items, std::size(items), kBareList, metric_));
    // Item 12's name begins with "!": counted, never shown.
    EXPECT_EQ(text, u"2-Sided Printing: Long Edge\nOrientation: Portrait\n");
    // The same two lines now come wrapped in the confirmation message, and Cancel becomes a status
    // of its own, distinct from a failure.
    kelv::testhooks::ScriptMessageBoxAnswers({IDCANCEL});
    EXPECT_EQ(ConfirmSettingChange(window_, &context_, devmode_, printer_data_, items, 2),
              kConstraintCancelled);
    EXPECT_EQ(
        kelv::testhooks::TakeMessageBoxes().at(0).text,
        u"These settings will be used:\n2-Sided Printing: Long Edge\nOrientation: Portrait\n\nContinue?");
    // With no line to show there is nothing to confirm, so the answer is the same as for OK and no
    // box appears.
    const WORD hidden[] = {346};
    EXPECT_EQ(ConfirmSettingChange(window_, &context_, devmode_, printer_data_, hidden, 1), kConstraintDone);
    EXPECT_TRUE(kelv::testhooks::TakeMessageBoxes().empty());
}

// The case applies to paper 308 while a watermark text is stored; the first choice text is built
// from that stored text.
TEST_F(ConflictReportTest, SpecialChoicesForWatermarkPapers) {
    ASSERT_TRUE(StoreText(297, u"Draft"));
    const int64_t envelope = 308;
    const ItemChange change{8, kTypeInt16, &envelope};
    ChoiceSet choices;
    ASSERT_EQ(BuildSpecialConflictChoices(Printer(), &settings_, &change, &choices), kConstraintDone);
    ASSERT_NE(choices.texts[0], nullptr);
    EXPECT_EQ(std::u16string(choices.texts[0]), u"Watermark: Draft");
    EXPECT_EQ(std::u16string(choices.texts[1]), u"Watermark: (None)");
    ASSERT_EQ(choices.count, 2);
    EXPECT_EQ(choices.changes[0].item, 297);
    EXPECT_EQ(choices.changes[1].item, 299);
    // The texts and changes are global blocks that belong to the caller, so they are released
    // before the set is used again.
    FreeChoiceSet(&choices);
    const int64_t a4 = 9;
    const ItemChange plain{8, kTypeInt16, &a4};
    // Paper 9 is a valid question with nothing to choose: the call succeeds and the set stays
    // empty. Item 16 below is not one of the handled items, and that is a failure.
    ASSERT_EQ(BuildSpecialConflictChoices(Printer(), &settings_, &plain, &choices), kConstraintDone);
    EXPECT_EQ(choices.count, 0);
    const ItemChange other{16, kTypeInt16, &a4};
    EXPECT_EQ(BuildSpecialConflictChoices(Printer(), &settings_, &other, &choices), kConstraintFailed);
}

TEST_F(ConflictReportTest, PaperLimitOfPairedPages) {
    // Paper and output: user slot 0 of A4 size, printable 2000 x 2870 after the margins.
    for (const auto& [item, value] : std::vector<std::pair<DDMID, int>>{
             {8, 262}, {262, 267}, {5889, 2100}, {5909, 2970}, {263, 100}, {1281, 1}, {321, 1}})
        ASSERT_TRUE(Store(item, value)) << item;
    LONG w = 0, l = 0;
    // The margins of the user paper in the model are 50 on each side: 2100 - 50 - 50 = 2000 and
    // 2970 - 50 - 50 = 2870.
    ASSERT_EQ(GetPrintableSize(&settings_, 262, &w, &l), 0);
    EXPECT_EQ(w, 2000);
    EXPECT_EQ(l, 2870);
    struct Row {
        int pages;  // item 296: high byte H, low byte L
        int zoom;
        int result;
    };
    // 0x0203 means H = 2 and L = 3. The 0x0101 rows mark the upper edge: zoom 100 still fits and
    // 101 is too large. The 0x0102 rows leave the permitted span on both sides, at 150 and at 30.
    const Row rows[] = {{0x0203, 100, kPaperTooSmall},
                        {0x0101, 100, kPaperFits},
                        {0x0101, 101, kPaperTooLarge},
                        {0x0102, 150, kPaperTooLarge},
                        {0x0102, 30, kPaperTooSmall}};
    for (const Row& r : rows) {
        ASSERT_TRUE(Store(296, r.pages));
        ASSERT_TRUE(Store(263, r.zoom));
        WORD* related = nullptr;
        EXPECT_EQ(CheckPaperLimitConflict(&settings_, nullptr, &related), r.result)
            << r.pages << "/" << r.zoom;
        if (r.result == kPaperFits) {
            EXPECT_EQ(related, nullptr);
            continue;
        }
        ASSERT_NE(related, nullptr);
        std::vector<WORD> items;
        // The list has no count; a zero item ends it.
        for (WORD* p = related; *p != 0; ++p) items.push_back(*p);
        EXPECT_EQ(items, (std::vector<WORD>{8, 262, 296, 1281, 263}));
        // The list is a global block handed to the caller, and it exists only when the paper does
        // not fit.
        GlobalFree(related);
    }
    // The changed item is not related to itself; item 321 off needs nothing else.
    const int64_t pages = 0x0203;
    const ItemChange change{296, kTypeUInt16, &pages};
    WORD* related = nullptr;
    // The last row left the zoom at 30, so it is put back to 100 to repeat the first row's case,
    // this time with the pages coming from the change instead of the stored value.
    ASSERT_TRUE(Store(263, 100));
    ASSERT_EQ(CheckPaperLimitConflict(&settings_, &change, &related), kPaperTooSmall);
    // Without a change the list was 8, 262, 296, 1281, 263. Leaving out the changed item 296 moves
    // 1281 to index 2.
    EXPECT_EQ(related[2], 1281);
    GlobalFree(related);
    // This model names neither item 296 nor the related items: no box can be built.
    EXPECT_EQ(ConfirmPaperLimitConflict(window_, &settings_, &change), kConstraintUnchanged);
    EXPECT_TRUE(kelv::testhooks::TakeMessageBoxes().empty());
    ASSERT_TRUE(Store(321, 0));
    EXPECT_EQ(CheckPaperLimitConflict(&settings_, nullptr, &related), kPaperFits);
}

TEST_F(ConflictReportTest, OutputDestinationFromFinishing) {
    struct Row {
        std::vector<std::pair<DDMID, int>> settings;
        int destination;
    };
    // A listed value of item 444 decides the destination directly, for example 3 gives 2. With 444
    // at 0, item 4359 decides, and item 4368 makes the difference when 4359 is 0 as well. Values
    // without a destination of their own, such as 444 = 99 or 4359 = 9, end at 1.
    const Row rows[] = {
        {{{444, 3}}, 2},
        {{{444, 1}}, 12},
        {{{444, 2}}, 15},
        {{{444, 18}}, 27},
        {{{444, 0}, {4359, 0}, {4368, 1}}, 28},
        {{{444, 0}, {4359, 0}, {4368, 0}}, 1},
        {{{444, 0}, {4359, 2}}, 24},
        {{{444, 0}, {4359, 7}, {448, 4}}, 12},
        {{{444, 0}, {4359, 10}}, 12},
        {{{444, 0}, {4359, 9}}, 1},
        {{{444, 99}}, 1},
    };
    for (const Row& r : rows) {
        // The four items are cleared first, because the rows share one devmode and a value such as
        // 448 = 4 would otherwise carry over into the next row.
        for (DDMID item : {444, 4359, 4368, 448}) ASSERT_TRUE(Store(item, 0)) << item;
        for (const auto& [item, value] : r.settings) ASSERT_TRUE(Store(item, value)) << item;
        ItemChange change;
        uint64_t value = 0;
        // The destination comes back through `value` and is also stored in item 266; the checks
        // below cover both.
        ASSERT_TRUE(ResolveOutputTray(&context_, devmode_, printer_data_, &change, &value));
        EXPECT_EQ(change.item, 266);
        EXPECT_EQ(static_cast<int>(value), r.destination);
        EXPECT_EQ(Stored(266), r.destination);
    }
}

// Flag F of the destination: a failed read of the insert and cover pairs ends the
// computation; only item 469 may be unreadable (it then counts as no).
TEST(OutputDestination, InserterFlagEndsOnAFailedPairRead) {
    struct Row {
        std::map<DDMID, LONG> values;
        DDMID unreadable;
        int flag;
    };
    // The value 264 raises the flag and 263 does not. The second row differs from the first only
    // in the unreadable 409, which turns 1 into -1. An unreadable 469 just loses its own
    // contribution and gives 0. An `unreadable` of 0 means that every read succeeds.
    const Row rows[] = {
        {{{405, 1}, {408, 264}}, 0, 1},
        {{{405, 1}, {408, 264}}, 409, -1},  // the pair that feeds does not save a failed read
        {{}, 404, -1},
        {{}, 407, -1},
        {{{406, 1}, {409, 263}}, 0, 0},
        {{{469, 264}}, 0, 1},
        {{{469, 264}}, 469, 0},
        {{}, 0, 0},
    };
    for (const Row& r : rows) {
        // The callback stands in for the stored settings: an item missing from the map reads as 0,
        // while the unreadable one reports failure and leaves `out` alone.
        const int flag = InserterFeedFlag([&r](DDMID item, LONG* out) {
            if (item == r.unreadable) return false;
            const auto it = r.values.find(item);
            *out = it != r.values.end() ? it->second : 0;
            return true;
        });
        EXPECT_EQ(flag, r.flag) << "unreadable " << r.unreadable;
    }
}

}  // namespace
}  // namespace kelv::settings::testing

namespace kelv::settings::testing {
namespace {

// Job monitoring (1333) and the item it excludes (1321), on a model that offers the
// document monitor by default (8201), with the monitor installed or not.
constexpr char kMonitorModel[] = R"(
features:
  - id: 8201
    name: "Document Monitor"
    default: DEFAULT
    options:
      - {name: "Off", value: {type: onoff, value: 0}}
      - {name: "On", value: {type: onoff, value: 1}}
  - id: 1333
    name: "Job Monitoring"
    default: 1
    options:
      - {name: "Disabled", value: {type: onoff, value: 0}}
      - {name: "Enabled", value: {type: onoff, value: 1}}
  - id: 1321
    name: "Delivery Report"
    default: 1
    options:
      - {name: "Off", value: {type: onoff, value: 0}}
      - {name: "On", value: {type: onoff, value: 1}}
)";

class MonitorChoicesTest : public ConstraintTest {
  protected:
    void SetUp() override {
        ConstraintTest::SetUp();
        ResetModuleState();
        for (int slot = 0; slot < GetModuleLockCount(); ++slot) ASSERT_TRUE(CreateModuleLock(slot));
        for (const char* f : {"libkelvdq.so", "settings_own_strings.xrs", "kelvrs.xrs"}) {
            const std::string name = std::string(f) == "settings_own_strings.xrs" ? "kelvdq.xrs" : f;
            const std::filesystem::path target = std::filesystem::path(root()) / kDriverFolder / name;
            std::filesystem::create_directories(target.parent_path());
            std::filesystem::copy_file(std::filesystem::path(BuildOut()) / f, target,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        module_ = LoadLibraryW(u"kelvdq.dll");
        ASSERT_NE(module_, nullptr);
        SetModuleInstance(reinterpret_cast<HINSTANCE>(module_));
        ASSERT_TRUE(kelv::testing::InstallPravikDouble(root(), BuildOut()));
        kelv::testhooks::CaptureDebugOutput(true);
    }
    void TearDown() override {
        (void)kelv::testhooks::TakeDebugOutput();
        kelv::testhooks::CaptureDebugOutput(false);
        ResetModuleState();
        if (module_ != nullptr) FreeLibrary(module_);
        for (int slot = 0; slot < 8; ++slot) DeleteModuleLock(slot);
        ConstraintTest::TearDown();
    }
    // Puts a 1-based option position in place of the word DEFAULT, which is 7 characters long: 2
    // selects "On" and 1 selects "Off". The search is case-sensitive, so the `default` keys of the
    // model do not match.
    void Load(bool monitor_default_on) {
        std::string yaml = kMonitorModel;
        yaml.replace(yaml.find("DEFAULT"), 7, monitor_default_on ? "2" : "1");
        ASSERT_TRUE(LoadModel(std::string(kSmallHeader) + yaml));
    }
    // The two texts and the one change, or an empty result when nothing was filled.
    struct Choices {
        std::u16string first, second;
        DDMID item = 0;
        WORD type = 0;
        // 0xFF is neither off nor on, so a value that was not filled in cannot pass for 0.
        uint8_t value = 0xFF;
        WORD count = 0;
    };
    // Copies the texts and the change out of the global blocks before releasing them, so a test
    // can compare the answer without owning memory. The change is read only when there is exactly
    // one.
    Choices Build(DDMID item, uint8_t proposed, ConstraintStatus expected = kConstraintDone) {
        const uint64_t value = proposed;
        const ItemChange change{item, kTypeOnOff, &value};
        ChoiceSet set;
        EXPECT_EQ(BuildSpecialConflictChoices(Printer(), &settings_, &change, &set), expected);
        Choices out;
        out.count = set.count;
        if (set.texts[0] != nullptr) out.first = set.texts[0];
        if (set.texts[1] != nullptr) out.second = set.texts[1];
        if (set.count == 1) {
            out.item = set.changes[0].item;
            out.type = set.changes[0].type;
            out.value = *static_cast<const uint8_t*>(set.changes[0].value);
        }
        FreeChoiceSet(&set);
        return out;
    }

    HMODULE module_ = nullptr;
};

TEST_F(MonitorChoicesTest, EachItemOffersToKeepOrTurnOffTheOther) {
    Load(true);
    ASSERT_TRUE(Store(1321, 1));
    // "Keep" and "Turn off" do not occur in the model, so these words come from the resource
    // strings; the reverse case below shows the model's own name and option names for item 1333.
    Choices c = Build(1333, 1);
    EXPECT_EQ(c.first, u"Job monitoring: Keep");
    EXPECT_EQ(c.second, u"Job monitoring: Turn off");
    EXPECT_EQ(c.count, 1);
    EXPECT_EQ(c.item, 1321);
    EXPECT_EQ(c.type, kTypeOnOff);
    EXPECT_EQ(c.value, 0);

    // The roles are swapped: 1321 has to be off before it can be turned on, and 1333 must be on to
    // be in its way.
    ASSERT_TRUE(Store(1321, 0));
    ASSERT_TRUE(Store(1333, 1));
    c = Build(1321, 1);
    EXPECT_EQ(c.first, u"Job Monitoring: Enabled");
    EXPECT_EQ(c.second, u"Job Monitoring: Disabled");
    EXPECT_EQ(c.item, 1333);
    EXPECT_EQ(c.value, 0);
    // The monitor was initialised to find out, and released again.
    EXPECT_EQ(GetPravikReferenceCount(), 0);
}

// Each step breaks one condition and puts the others back, and Build expects success each time:
// having nothing to choose is not an error.
TEST_F(MonitorChoicesTest, NothingToChooseUnlessAllConditionsHold) {
    Load(true);
    ASSERT_TRUE(Store(1333, 1));
    EXPECT_EQ(Build(1321, 0).count, 0);  // turning off
    ASSERT_TRUE(Store(1333, 0));
    EXPECT_EQ(Build(1321, 1).count, 0);  // the other is off
    // Item 1333 is switched on again, so that the missing monitor is the only reason left for the
    // empty answer.
    ASSERT_TRUE(Store(1333, 1));
    kelv::testing::UninstallPravik();
    EXPECT_EQ(Build(1321, 1).count, 0);  // no monitor installed
    EXPECT_TRUE(Build(1321, 1).first.empty());
}

TEST_F(MonitorChoicesTest, ModelWithoutTheMonitorOffersNothing) {
    // The monitor is installed by SetUp, so only the model's default of "Off" for item 8201 can
    // stop the offer. The debug output then shows that the model is asked before the monitor is
    // contacted.
    Load(false);
    ASSERT_TRUE(Store(1333, 1));
    EXPECT_EQ(Build(1321, 1).count, 0);
    // The monitor was not even asked.
    for (const std::u16string& line : kelv::testhooks::TakeDebugOutput())
        EXPECT_NE(kelv::testing::U8(line).rfind("pravik: ", 0), 0u);
}

// The graphics module's rule for item 1333; the user interface's answers 6 always.
TEST_F(MonitorChoicesTest, GraphicsRuleOfJobMonitoring) {
    struct Row {
        const char* name;
        bool monitor_default_on;
        LONG related;              // item 1321
        int proposed;              // -1: no change
        ConflictCode previous;     // the current conflict code
        ConflictCode graphics;     // the graphics module's code
        std::vector<WORD> involved;
    };
    // Only the first row meets every condition and gives code 3 with 1321 as the item involved.
    // Turning the item off after a code 3 resets the code to 0 in the graphics module. The
    // remaining rows give 6, the code the user interface module returns throughout.
    const Row rows[] = {
        {"turned on, monitor offered", true, 1, 1, 0, 3, {1321}},
        {"turned on, 1321 off", true, 0, 1, 0, 6, {}},
        {"turned on, not offered by the model", false, 1, 1, 0, 6, {}},
        {"turned off after a conflict", true, 1, 0, 3, 0, {}},
        {"no change, no enforced job type", true, 1, -1, 0, 6, {}},
    };
    // The kind is switched inside the loop, so it is saved here and put back at the end for the
    // tests that follow.
    const ModuleKind kept = GetModuleKind();
    for (const Row& row : rows) {
        Load(row.monitor_default_on);
        ASSERT_TRUE(Store(1321, static_cast<uint8_t>(row.related))) << row.name;
        for (ModuleKind kind : {ModuleKind::kGraphics, ModuleKind::kUserInterface}) {
            SetModuleKind(kind);
            const uint64_t value = row.proposed < 0 ? 0 : static_cast<uint64_t>(row.proposed);
            // A negative `proposed` becomes a null value pointer, meaning no change; the 0 stored
            // in `value` is then only a filler.
            const ItemChange change{1333, kTypeOnOff, row.proposed < 0 ? nullptr : &value};
            ConstraintResult previous;
            previous.code = row.previous;
            ConstraintResult result;
            InvolvedList involved;
            EXPECT_EQ(ApplyFixedConstraintRule(Printer(), &settings_, &change, &previous, &result, &involved),
                      kConstraintDone)
                << row.name;
            const bool graphics = kind == ModuleKind::kGraphics;
            EXPECT_EQ(result.code, graphics ? row.graphics : 6) << row.name << (graphics ? " graphics" : " ui");
            EXPECT_EQ(std::vector<WORD>(involved.data(), involved.data() + involved.count),
                      graphics ? row.involved : std::vector<WORD>{})
                << row.name;
            // Item 1321 is marked as affected for both module kinds, even where the code is 6 and
            // no item is involved.
            EXPECT_TRUE(result.affected.Contains(1321)) << row.name;
            ResetConstraintResult(&result);
            ResetConstraintResult(&previous);
            ClearIdList(&involved);
        }
    }
    SetModuleKind(kept);
}

}  // namespace
}  // namespace kelv::settings::testing
