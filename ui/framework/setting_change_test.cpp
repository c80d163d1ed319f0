// Setting changes: the planning mode of each setting, an unchanged value, the warning of
// choice kind 3, a resolution that changes more settings than the inline list holds, and
// the format of the edit field that shows a setting.
#include "framework/setting_change.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "framework/binding.h"
#include "framework/edit_fields.h"
#include "framework_test_support.h"
#include "framework/page_records.h"
#include "settings/items/item_access.h"
#include "settings/items/item_types.h"

namespace kelv::ui {
namespace {

// SelectPlanningMode stops at the first matching row, so a second row for the same setting would
// never take effect. insert().second is false for such a repeat.
TEST(SettingConflictTableTest, SixtyTwoRowsEachSettingOnce) {
    std::set<uint16_t> seen;
    int rows = 0;
    for (const SettingConflictRow& row : kSettingConflictTable) {
        if (row.setting == 0) break;
        EXPECT_TRUE(seen.insert(row.setting).second) << row.setting;
        ++rows;
    }
    // Counted up to the first zero row. A zero row in the middle, which would hide the rows after
    // it, makes this count fall short.
    EXPECT_EQ(rows, kSettingConflictRows);
    EXPECT_EQ(kSettingConflictTable[kSettingConflictRows].setting, 0);
}

// The expected modes follow from bit 2 of the alternative, the change mode and the presence of a
// value. Settings 7 and 296 appear in several combinations because they have a real alternative,
// 0x84 and 0x44.
TEST(SettingConflictTableTest, PlanningModes) {
    struct Case {
        uint16_t setting;
        WORD change_mode;
        bool has_value;
        uint16_t mode;
    };
    const Case cases[] = {
        {266, kUserChange, true, 4},       // unlisted: ask with choice kind 1
        {5000, kUserChange, false, 4},     //
        {8, kUserChange, true, 0x64},      // alternative 2 has bit 2: the planning mode
        {393, kUserChange, true, 8},       //
        {12, kUserChange, true, 0xC},      //
        {0x9001, kUserChange, true, 0x10}, //
        {7, kUserChange, true, 0x84},      // the alternative, which derives 267, 320, 341
        {295, kUserChange, true, 0x84},    //
        {7, kDefaultChange, false, 1},     // a restore keeps without asking
        {7, kDefaultChange, true, 1},      // also when it carries the default as its value
        {296, kUserChange, true, 0x44},    // ask with choice kind 4, then the paper limit
        {296, kUserChange, false, 0x24},   // prepares the special alternatives
        {296, kDefaultChange, true, 0x24}, //
        {1333, kUserChange, true, 0x24},   //
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectPlanningMode(c.setting, c.change_mode, c.has_value), c.mode)
            << c.setting << " mode " << c.change_mode << " value " << c.has_value;
}

// Builds the chain the code under test walks: a headless window whose DWLP_USER holds a page
// record, the record's sheet, and a window table with one window and two controls. The settings
// come from a snapshot that is created and freed for each test.
class SettingChangeTest : public testing::ResourceStringsTest {
  protected:
    void SetUp() override {
        ResourceStringsTest::SetUp();
        ASSERT_TRUE(InitSettingsSnapshot(&snapshot_));
        window_ = kelv::testhooks::CreateHeadlessWindow(true);
        const WndInfo* list[] = {&kWindow};
        table_ = CreateWindowTable(list, 1);
        ASSERT_NE(table_, nullptr);
        sheet_.window_table = table_;
        // Equals the first value of kWindow, so GetControlTable finds the controls below. The
        // format test sets another number to make that lookup fail.
        sheet_.active_window = 3;
        record_.sheet = &sheet_;
        record_.current = snapshot_;
        // GetSheetState finds the sheet through this pointer; a window without it counts as having
        // no sheet.
        SetWindowLongPtrW(window_, DWLP_USER, reinterpret_cast<LONG_PTR>(&record_));
        // Shares the snapshot's pointers, so a change made through settings_ can be read back with
        // Current.
        settings_ = {&context_, snapshot_.devmode, snapshot_.printer_data};
    }
    void TearDown() override {
        // Cleared before the window is destroyed, so that nothing running during DestroyWindow
        // finds the record of a test that is ending.
        SetWindowLongPtrW(window_, DWLP_USER, 0);
        DestroyWindow(window_);
        EXPECT_TRUE(FreeWindowTable(table_));
        EXPECT_TRUE(FreeSettingsSnapshot(&snapshot_));
        (void)kelv::testhooks::TakeMessageBoxes();
        // Drops answers a test may have scripted but not used, which would otherwise reach the
        // next test.
        kelv::testhooks::ScriptMessageBoxAnswers({});
        ResourceStringsTest::TearDown();
    }
    // Reads a setting and, on request, its type, which a test needs to build a change of the right
    // type. It uses EXPECT because a fatal assertion cannot stand in a function that returns a
    // value; a failed read is recorded and the slot is returned.
    uint64_t Current(uint16_t setting, WORD* type_out = nullptr) {
        WORD type = 0;
        WORD& t = type_out != nullptr ? *type_out : type;
        LONG size = 0;
        uint64_t slot = 0;
        EXPECT_EQ(settings::GetItemValue(setting, snapshot_.devmode, snapshot_.printer_data, &t, &size, &slot),
                  settings::kItemDone);
        return slot;
    }

    // Two decimals and a conversion, which become decimals 2 and flag 1 in GetEditFieldFormat.
    static inline NumberFormat format_{2, 1};
    static inline EditFieldSpec spec_{kEditNumeric | kEditFixedPoint | kEditLength, 8, nullptr, &format_, 0, nullptr};
    // An extra pointer is needed because kind_data refers to a pointer to the spec, not to the
    // spec itself.
    static inline const EditFieldSpec* spec_ref_ = &spec_;
    static inline const uint32_t kBound[] = {359, 306};
    // Both controls are bound to 359 and 306, but the first is not an edit field. A search that
    // ignored the kind would stop there and report flags 0 for want of a spec.
    static inline const ControlDescriptor kControls[] = {
        {3001, 2, kBound, 5, nullptr, nullptr, kNoId, kNoId, nullptr},
        {3002, 2, kBound, kKindEditField, nullptr, &spec_ref_, kNoId, kNoId, nullptr},
    };
    static inline const ControlTable kTable{kControls, 2, 0, nullptr, nullptr, 0};
    static inline const WndInfo kWindow{3, 0, &kTable, nullptr};

    settings::ModelContext context_;
    SettingsSnapshot snapshot_;
    SheetState sheet_;
    PageRecord record_;
    WindowTable* table_ = nullptr;
    HWND window_ = nullptr;
    settings::SettingsRef settings_;
};

TEST_F(SettingChangeTest, TheCurrentValueIsNoChange) {
    settings::ConstraintResult result;
    // Any non-null address would do; it is compared and not followed. Finding it unchanged proves
    // that the call returned before ResolveSettingChange set the pointer to null.
    WORD* changed = reinterpret_cast<WORD*>(this);  // cleared only when the plan runs
    WORD paper_type = 0;
    const uint64_t paper = Current(8, &paper_type);
    EXPECT_EQ(ChangeSettingChecked(window_, nullptr, kUserChange, &context_, snapshot_.devmode,
                                   snapshot_.printer_data, 8, paper_type, &paper, &changed, &result),
              3);
    EXPECT_EQ(changed, reinterpret_cast<WORD*>(this));
    // The output tray is planned even unchanged: here the plan lets it be set again.
    WORD tray_type = 0;
    const uint64_t tray = Current(266, &tray_type);
    EXPECT_EQ(ChangeSettingChecked(window_, nullptr, kUserChange, &context_, snapshot_.devmode,
                                   snapshot_.printer_data, 266, tray_type, &tray, &changed, &result),
              4);
    // Fatal, since the next lines read through the pointer.
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed[0], 266);
    // The zero that TakeChangedList adds after the last id.
    EXPECT_EQ(changed[1], 0);
    GlobalFree(changed);
    // Missing arguments.
    EXPECT_EQ(ChangeSettingChecked(nullptr, nullptr, kUserChange, &context_, snapshot_.devmode,
                                   snapshot_.printer_data, 8, paper_type, &paper, &changed, &result),
              1);
    EXPECT_EQ(ChangeSettingChecked(window_, nullptr, kUserChange, &context_, snapshot_.devmode,
                                   snapshot_.printer_data, 8, paper_type, &paper, nullptr, &result),
              1);
    // The id 0 is refused by ResolveSettingChange itself, before it writes to `changed`.
    EXPECT_EQ(ResolveSettingChange(window_, nullptr, kUserChange, &context_, snapshot_.devmode,
                                   snapshot_.printer_data, 0, settings::kTypeUInt16, &paper, &changed, &result),
              1);
}

// Calls the presentation step directly, so no plan has to produce choice kind 3. The choices may
// be null here because their texts are then passed on as null and this kind does not use them.
TEST_F(SettingChangeTest, ChoiceKind3WarnsAndReports10) {
    InstallStrings({{427, u"The stamp list is full."}, {265, u"Kelv"}});
    settings::ConstraintResult result;
    const settings::ItemChange change{8, settings::kTypeUInt16, nullptr};
    settings::RangePrompt prompt;
    EXPECT_EQ(PresentConflictChoice(window_, nullptr, &settings_, &change, &result, settings::kChoiceStampList,
                                    &prompt, nullptr),
              10);
    // Taking the boxes also removes them, which is what lets the last check of this test expect
    // none.
    const auto boxes = kelv::testhooks::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"The stamp list is full.");
    EXPECT_EQ(boxes[0].caption, u"Kelv");
    // The mask drops the button bits and leaves the icon.
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));
    // Unknown kinds keep the value; without a sheet nothing is shown.
    EXPECT_EQ(PresentConflictChoice(window_, nullptr, &settings_, &change, &result, 9, &prompt, nullptr), 3);
    // Has no page record and hence no sheet. Kind 3 is used on it because that kind would show a
    // box if the check for the sheet were missing.
    HWND bare = kelv::testhooks::CreateHeadlessWindow(true);
    EXPECT_EQ(PresentConflictChoice(bare, nullptr, &settings_, &change, &result, 3, &prompt, nullptr), 1);
    DestroyWindow(bare);
    EXPECT_TRUE(kelv::testhooks::TakeMessageBoxes().empty());
}

// Goes past the inline capacity of the list to show that ids survive the move to larger storage,
// are not repeated and keep their order.
TEST_F(SettingChangeTest, SevenChangedSettingsPastTheFiveInline) {
    // The change itself and six changes of the chosen alternative (one of them twice).
    const uint64_t values[] = {2, 3, 1, 2, 1, 4, 2};
    // Seven entries with 12 twice and the same value both times. Together with the change of 7
    // that makes eight writes but seven ids.
    const settings::ItemChange changes[] = {
        {12, settings::kTypeInt16, &values[1]}, {295, settings::kTypeUInt16, &values[2]},
        {11, settings::kTypeInt16, &values[3]}, {12, settings::kTypeInt16, &values[1]},
        {296, settings::kTypeUInt16, &values[4]}, {321, settings::kTypeUInt16, &values[5]},
        {262, settings::kTypeUInt16, &values[6]},
    };
    const settings::ItemChange change{7, settings::kTypeInt16, &values[0]};
    settings::ConstraintResult result;
    // Any code other than 0 gets past the early return in ApplyConflictResolution. Both fired
    // lists are empty, so the ids come from the change and its alternatives alone.
    result.code = 2;  // a conflict whose rules fired none
    settings::ChangedList list;
    ASSERT_EQ(ApplyConflictResolution(&settings_, &change, 7, changes, &list, &result), 4);
    WORD* changed = nullptr;
    ASSERT_EQ(TakeChangedList(&list, &changed), 4);
    ASSERT_NE(changed, nullptr);
    std::vector<WORD> ids;
    // Walks to the terminator as a receiving window would; without the zero it would run past the
    // block.
    for (const WORD* id = changed; *id != 0; ++id) ids.push_back(*id);
    EXPECT_EQ(ids, (std::vector<WORD>{7, 12, 295, 11, 296, 321, 262}));
    GlobalFree(changed);
    // TakeChangedList empties the list on success too.
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(Current(7), 2u);
    EXPECT_EQ(Current(321), 4u);

    // Without a conflict only the change itself is made; without a value nothing.
    result.code = 0;
    // A fresh list, so that its count shows what this one call added: 7, and none of the seven
    // alternatives.
    settings::ChangedList alone;
    EXPECT_EQ(ApplyConflictResolution(&settings_, &change, 7, changes, &alone, &result), 4);
    EXPECT_EQ(alone.count, 1);
    settings::ClearIdList(&alone);
    const settings::ItemChange no_value{7, settings::kTypeInt16, nullptr};
    // No value and code 0 leave nothing to do, which is reported as 3 and not as a failure.
    EXPECT_EQ(ApplyConflictResolution(&settings_, &no_value, 0, nullptr, &alone, &result), 3);
    EXPECT_EQ(alone.count, 0);
}

// Both changes are turned away by the first test of the function, one for its setting and one for
// its missing value, before a setting is read or written.
TEST_F(SettingChangeTest, FinishingIsDerivedOnlyFor7And295) {
    const uint64_t value = 1;
    const settings::ItemChange paper{8, settings::kTypeUInt16, &value};
    EXPECT_NE(RecomputeFinishingSettings(&settings_, &paper), 0);
    const settings::ItemChange no_value{7, settings::kTypeInt16, nullptr};
    EXPECT_NE(RecomputeFinishingSettings(&settings_, &no_value), 0);
}

// Stores an orientation, a page count and three device values, runs the derivation for one changed
// setting and compares the three user-side results.
TEST_F(SettingChangeTest, FinishingPositionsAreDerivedFromTheDeviceSide) {
    struct Case {
        const char* name;
        uint16_t changed;  // 7 or 295, set to `value`
        uint64_t value;
        uint64_t orientation, pages;  // before the change
        uint64_t edge, staple, punch;  // device side: 325, 326, 344
        int result;
        uint64_t user_edge, user_staple, user_punch;  // 267, 320, 341
    };
    // The derivation must use the new value of the changed setting and the stored value of the
    // other. In the fourth case 295 goes from 1 to 4 while the stored orientation 2 is kept, and
    // device values 4, 771 and 1028 give 7, 3 and 4.
    const Case cases[] = {
        // Landscape, one page per sheet: the cross class.
        {"to landscape", 7, 2, 1, 1, 1, 257, 257, 0, 5, 5, 3},
        {"to portrait", 7, 1, 2, 1, 1, 257, 257, 0, 6, 3, 2},
        // Rows 0 and 9 need no layout.
        {"portrait, two per sheet", 7, 1, 1, 2, 3, 1542, 0, 0, 3, 9, 0},
        {"four per sheet in landscape", 295, 4, 2, 1, 4, 771, 1028, 0, 7, 3, 4},
        {"no binding edge", 295, 1, 1, 2, 0, 1028, 514, 0, 0, 5, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs parallel to `ids` below: the order orientation, pages, edge, staple, punch must
        // match 7, 295, 325, 326, 344.
        const uint64_t before[] = {c.orientation, c.pages, c.edge, c.staple, c.punch};
        const uint16_t ids[] = {7, 295, 325, 326, 344};
        for (size_t i = 0; i < 5; ++i) {
            // The type is asked for first because the items do not share one; 7 is signed and 295
            // unsigned elsewhere in these tests.
            WORD type = 0;
            (void)Current(ids[i], &type);
            ASSERT_EQ(settings::SetItemValue(ids[i], snapshot_.devmode, snapshot_.printer_data, type, 2, &before[i]),
                      settings::kItemDone)
                << ids[i];
        }
        // The type given here has no effect, since the function reads two bytes from the value and
        // does not look at the type.
        const settings::ItemChange change{c.changed, settings::kTypeUInt16, &c.value};
        ASSERT_EQ(RecomputeFinishingSettings(&settings_, &change), c.result);
        EXPECT_EQ(Current(267), c.user_edge);
        EXPECT_EQ(Current(320), c.user_staple);
        EXPECT_EQ(Current(341), c.user_punch);
        // The changed setting itself is left to the caller.
        EXPECT_EQ(Current(c.changed), c.changed == 7 ? c.orientation : c.pages);
    }
    // Landscape with three per sheet has no layout class: nothing can be derived.
    const uint64_t three = 3;
    // The last case left 325 at 0, a value that needs no layout. With 3 the derivation depends on
    // the layout and can fail.
    ASSERT_EQ(settings::SetItemValue(325, snapshot_.devmode, snapshot_.printer_data, settings::kTypeUInt16, 2,
                                     &three),
              settings::kItemDone);
    // The last case also left the orientation at 1, so landscape has to be set for the layout to
    // have no class.
    const uint64_t landscape = 2;
    ASSERT_EQ(settings::SetItemValue(7, snapshot_.devmode, snapshot_.printer_data, settings::kTypeInt16, 2,
                                     &landscape),
              settings::kItemDone);
    const settings::ItemChange odd{295, settings::kTypeUInt16, &three};
    EXPECT_NE(RecomputeFinishingSettings(&settings_, &odd), 0);
}

// The flags tell the outcomes apart: 4 means that no field was found, while 3 combines 2 for the
// length with 1 for the conversion.
TEST_F(SettingChangeTest, EditFieldFormatOfTheActiveWindow) {
    // Starts at a value the function does not produce here, so the 2 below must have been written
    // by the call.
    LONG decimals = -1;
    WORD flags = 0;
    // A restore finds the field by any of its bound settings.
    ASSERT_TRUE(GetEditFieldFormat(window_, kDefaultChange, 306, &decimals, &flags));
    EXPECT_EQ(decimals, 2);
    EXPECT_EQ(flags, 3);
    // A user's change needs the field's selected binding; here none is selected.
    ASSERT_TRUE(GetEditFieldFormat(window_, kUserChange, 306, &decimals, &flags));
    EXPECT_EQ(flags, 4);
    // Setting 12 is not among the bindings 359 and 306, so the defaults come back although the
    // call succeeds. The 2 decimals of the first call are overwritten with 0.
    ASSERT_TRUE(GetEditFieldFormat(window_, kDefaultChange, 12, &decimals, &flags));
    EXPECT_EQ(flags, 4);
    EXPECT_EQ(decimals, 0);
    // No window in the table has this number, so the control lookup fails and the defaults stay.
    sheet_.active_window = -4;
    ASSERT_TRUE(GetEditFieldFormat(window_, kDefaultChange, 306, &decimals, &flags));
    EXPECT_EQ(flags, 4);
}

}  // namespace
}  // namespace kelv::ui
