// Window and control tables: the constant tables against their counts, the sheet's
// copies by window number, and the lookups with numbers outside 0-58.
#include "framework/window_tables.h"

#include <gtest/gtest.h>

#include <set>

#include "framework/sheet_state.h"
#include "platform/testhooks.h"

namespace kelv::ui {
namespace {

// The expected rows are matched by index, so the order of the table is part of what is checked.
// Two ids, 1091 and 2, lead to the same cancel action, so an action does not identify a button.
TEST(WindowTables, CommonButtons) {
    const struct {
        int32_t id;
        int32_t action;
        uint16_t flags;
    } buttons[] = {{1092, kActionOk, 1}, {1091, kActionCancel, 1}, {2, kActionCancel, 1},
                   {1090, kActionRestoreDefaults, 0}, {1341, kActionHelp, 1}};
    // This must be fatal: the loop runs to kCommonButtonCount and indexes the local array, so a
    // larger table would read past the end of the expected rows.
    ASSERT_EQ(std::size(buttons), static_cast<size_t>(kCommonButtonCount));
    for (int i = 0; i < kCommonButtonCount; ++i) {
        const ControlDescriptor& d = kCommonButtonTable[i];
        EXPECT_EQ(d.control_id, buttons[i].id);
        EXPECT_EQ(d.kind, kKindPushButton);
        EXPECT_EQ(d.handler, nullptr);
        EXPECT_EQ(d.bound_count, 0);
        EXPECT_EQ(d.label_id, kNoId);
        EXPECT_EQ(d.mnemonic_id, kNoId);
        // kind_data is untyped; reading it as ButtonActionData is right only for the push button
        // kind compared above.
        EXPECT_EQ(static_cast<const ButtonActionData*>(d.kind_data)->action, buttons[i].action);
        EXPECT_EQ(GetControlFlags(&d), buttons[i].flags);
    }
}

// The window inventory: every window with a table, its templates (a second for a
// variant), the frame kind of its dialog procedure (1 main-sheet page, 3 nested-sheet
// page, 4 modal dialog; window 15 has none) and its help base; numbers once each.
TEST(WindowTables, InventoryRowsOfEveryWindow) {
    // A template of 0 means that there is none, as in window 15 or the second slot of most rows.
    // Templates may repeat (windows 18 and 19 both use 525), so a row is identified by its number
    // and not by its template.
    const WindowInventoryRow expected[] = {
        {0, {4000, 0}, 1, 9999},     {1, {4701, 0}, 1, 9999},     {3, {505, 537}, 1, 9999},
        {4, {869, 0}, 4, 3080},      {5, {4702, 0}, 1, 9999},     {6, {503, 0}, 1, 9999},
        {8, {510, 0}, 4, 9999},      {11, {506, 0}, 3, 8888},     {26, {512, 0}, 3, 8888},
        {27, {507, 0}, 3, 8888},     {13, {504, 0}, 1, 9999},     {14, {2590, 508}, 3, 1630},
        {15, {0, 0}, 0, 1430},       {17, {524, 0}, 1, 9999},     {18, {525, 0}, 4, 7250},
        {19, {525, 0}, 4, 7250},     {22, {533, 0}, 4, 90080},    {42, {3340, 0}, 4, 90150},
        {43, {3377, 0}, 4, 90160},   {44, {3400, 0}, 4, 90170},   {23, {513, 0}, 4, 4150},
        {24, {514, 0}, 4, 4270},     {25, {536, 0}, 4, 9260},     {28, {2440, 0}, 3, 9060},
        {29, {2770, 0}, 3, 8040},    {39, {3430, 0}, 3, 95050},   {30, {4100, 0}, 4, 38100},
        {31, {4400, 0}, 4, 39500},   {32, {4300, 0}, 4, 32300},   {33, {4200, 0}, 4, 38000},
        {49, {4423, 0}, 4, 39500},   {45, {4800, 0}, 4, 41300},   {46, {4703, 0}, 1, 9999},
        {47, {3520, 0}, 4, 42570},   {55, {3790, 0}, 4, 43200},   {56, {3820, 0}, 4, 99550},
        {57, {3880, 0}, 4, 0},       {58, {3909, 0}, 4, 0},
    };
    ASSERT_EQ(std::size(expected), static_cast<size_t>(kWindowInventoryCount));
    for (const WindowInventoryRow& e : expected) {
        SCOPED_TRACE(::testing::Message() << "window " << e.number);
        // Rows are fetched by number, so the order of kWindowInventory is free; together with the
        // equal counts, finding every expected number leaves no room for an extra row.
        const WindowInventoryRow* row = FindWindowInventoryRow(e.number);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->templates[0], e.templates[0]);
        EXPECT_EQ(row->templates[1], e.templates[1]);
        EXPECT_EQ(row->frame_kind, e.frame_kind);
        EXPECT_EQ(row->help_base, e.help_base);
    }
    std::set<uint32_t> numbers;
    // insert().second is false for a number already in the set, which makes a repeated row fail
    // with its number in the message.
    for (const WindowInventoryRow& row : kWindowInventory) EXPECT_TRUE(numbers.insert(row.number).second) << row.number;
    // 2 lies between used numbers but has no row, so gaps in the numbering must give null.
    EXPECT_EQ(FindWindowInventoryRow(2), nullptr);
}

// A sheet with windows 1, 15 and 1 again (the second with another table).
class SheetTablesTest : public ::testing::Test {
  protected:
    // The lookups under test receive just the HWND, so this builds the chain they follow:
    // DWLP_USER holds the page record, the record points to the sheet, and the sheet holds the
    // window table. A fatal failure here skips the test body, but TearDown still runs.
    void SetUp() override {
        window_ = kelv::testhooks::CreateHeadlessWindow(true);
        ASSERT_NE(window_, nullptr);
        const WndInfo* list[] = {&first_, &hidden_, &again_};
        table_ = CreateWindowTable(list, 3);
        ASSERT_NE(table_, nullptr);
        sheet_.window_table = table_;
        record_.sheet = &sheet_;
        SetWindowLongPtrW(window_, DWLP_USER, reinterpret_cast<LONG_PTR>(&record_));
    }
    void TearDown() override {
        // The pointer is cleared first, so that the window no longer leads to the record while the
        // table is freed and the window destroyed.
        SetWindowLongPtrW(window_, DWLP_USER, 0);
        EXPECT_TRUE(FreeWindowTable(table_));
        DestroyWindow(window_);
    }

    // Descriptors hold a pointer to their flags, so the value needs an object with an address that
    // outlives them.
    static constexpr uint16_t kNoDefaults = kFlagNoDefaults;
    // Both arrays begin with 0x30702 but are separate objects. Controls 1501 and 1502 point to
    // this one and 1504 to the other, which lets the sibling test tell the same array from a
    // matching id.
    const uint32_t shared_ids_[2] = {0x30702, 0x3000C};
    const uint32_t plain_ids_[1] = {0x30702};
    const ControlDescriptor controls_[4] = {
        {kNoId, 0, nullptr, 0, nullptr, nullptr, kNoId, kNoId, nullptr},
        {1501, 2, shared_ids_, 9, nullptr, nullptr, kNoId, kNoId, nullptr},
        {1502, 2, shared_ids_, 4, nullptr, nullptr, 1503, kNoId, &kNoDefaults},
        {1504, 1, plain_ids_, 4, nullptr, nullptr, kNoId, kNoId, nullptr},
    };
    const ControlTable table1_{controls_, 4, 9999, nullptr, nullptr, 0};
    // The three tables are slices of one array: four rows for table1_, the first row here, and the
    // last row for other_. Their counts therefore show which table a lookup reached.
    const ControlTable table15_{controls_, 1, 1430, nullptr, nullptr, 0};
    const ControlTable other_{controls_ + 3, 1, 1, nullptr, nullptr, 0};
    const WndInfo first_{1, 0, &table1_, nullptr};
    const WndInfo hidden_{15, 0, &table15_, nullptr};
    // This repeats number 1 with a one-row table. If the later entry won, the count for window 1
    // would be 1 instead of 4.
    const WndInfo again_{1, 0, &other_, nullptr};
    HWND window_ = nullptr;
    WindowTable* table_ = nullptr;
    SheetState sheet_;
    PageRecord record_;
};

// The cast value is -1, and 2 is inside the range but not in this sheet's list; both must look the
// same to a caller as a number beyond the range.
TEST_F(SheetTablesTest, NumbersOutsideTheWindowsAreAbsent) {
    for (int32_t number : {kNoWindow, 59, static_cast<int32_t>(0xFFFFFFFF), INT32_MIN, 2}) {
        EXPECT_EQ(FindControlTable(window_, number), nullptr) << number;
        EXPECT_EQ(GetControlArray(window_, number), nullptr) << number;
        // Absence is -1, which keeps it apart from a table with 0 controls.
        EXPECT_EQ(GetControlCount(window_, number), -1) << number;
        EXPECT_EQ(FindControlDescriptor(window_, number, 1501), nullptr) << number;
        int32_t count = 7;
        EXPECT_FALSE(GetControlTable(window_, number, nullptr, &count)) << number;
    }
    EXPECT_EQ(GetDescriptorAt(controls_, -1), nullptr);
    // The function gets no length, so index 3 works because the array has four rows; keeping the
    // index below the count is the caller's duty.
    EXPECT_EQ(GetDescriptorAt(controls_, 3), &controls_[3]);
    EXPECT_EQ(GetDescriptorAt(nullptr, 0), nullptr);
    const SubDialogDescriptor dialogs[1] = {{869, 0, nullptr, 4, kNoId, 0}};
    EXPECT_EQ(GetSubDialogAt(dialogs, 0), &dialogs[0]);
    EXPECT_EQ(GetSubDialogAt(dialogs, -2), nullptr);
    // A window without a sheet has no tables at all.
    HWND bare = kelv::testhooks::CreateHeadlessWindow(true);
    EXPECT_EQ(GetWindowTable(bare), nullptr);
    EXPECT_EQ(GetOptionListCache(bare), nullptr);
    EXPECT_EQ(GetControlCount(bare, 1), -1);
    DestroyWindow(bare);
}

TEST_F(SheetTablesTest, TheFirstEntryOfAWindowGivesItsCopy) {
    int32_t count = 0;
    const ControlDescriptor* controls = nullptr;
    ASSERT_TRUE(GetControlTable(window_, 1, &controls, &count));
    EXPECT_EQ(count, 4);
    // The copy is shallow: the ControlTable is duplicated, but its descriptor array is still the
    // constant one.
    EXPECT_EQ(controls, controls_);
    // Copies are the sheet's own: the stale flag is set without touching the constant table.
    ControlTable* copy = FindControlTable(window_, 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, &table1_);
    copy->stale = 1;
    EXPECT_EQ(table1_.stale, 0u);
    // Window 15 keeps its copy though no dialog shows it.
    EXPECT_EQ(GetControlCount(window_, 15), 1);
    EXPECT_NE(GetOptionListCache(window_), nullptr);
}

TEST_F(SheetTablesTest, DescriptorsAndTheirBindings) {
    const ControlDescriptor* edit = FindControlDescriptor(window_, 1, 1502);
    ASSERT_NE(edit, nullptr);
    int32_t index = -1;
    // Only the low 16 bits count: 0x30702 is found by 0x702.
    ASSERT_TRUE(FindBoundSetting(edit, 0x702, &index));
    EXPECT_EQ(index, 0);
    ASSERT_TRUE(FindBoundSetting(edit, 12, &index));
    // 12 is 0x000C, the low half of 0x3000C, which stands second in the array.
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(FindBoundSetting(edit, 0x703, &index));
    // The index was 1 before this call, so a miss resets it to 0. As 0 is also the first valid
    // index, callers must test the return value and not the index.
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(FindBoundSetting(nullptr, 12, &index));
    EXPECT_EQ(GetControlFlags(edit), kFlagNoDefaults);
    EXPECT_EQ(GetControlFlags(FindControlDescriptor(window_, 1, 1501)), 0);  // null flags: 0
    // The up-down control's edit field shares its very array; equal contents do not count.
    const ControlDescriptor* updown = FindControlDescriptor(window_, 1, 1501);
    // 1502 and 1504 are both of kind 4; 1502 is chosen because it points to the same array as
    // 1501.
    EXPECT_EQ(FindSiblingControl(window_, 1, updown, 4), edit);
    // 1501 has the wanted kind 9 and also binds 0x30702, but through another array, so nothing is
    // found.
    EXPECT_EQ(FindSiblingControl(window_, 1, FindControlDescriptor(window_, 1, 1504), 9), nullptr);
    EXPECT_EQ(GetBoundSettingCount(nullptr), -1);
    uint16_t kind = 0;
    ASSERT_TRUE(GetDescriptorKind(updown, &kind));
    EXPECT_EQ(kind, 9);
    int32_t id = 0;
    EXPECT_FALSE(GetControlId(nullptr, &id));
}

TEST(WindowTables, TabPagesInListOrder) {
    const PageInfo page_a{4701, nullptr, 1, kNoId, 0, nullptr, 0};
    const PageInfo page_b{505, nullptr, 3, kNoId, 0, nullptr, 0};
    // The middle window has no page, so three entries must give two tabs, with no empty slot left
    // between them.
    const WndInfo a{1, 0, nullptr, &page_a}, sub{15, 0, nullptr, nullptr}, b{3, 0, nullptr, &page_b};
    const WndInfo* list[] = {&a, &sub, &b};
    uint16_t count = 0;
    const PageInfo** pages = CollectTabPages(list, 3, &count);
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(pages[0], &page_a);
    EXPECT_EQ(pages[1], &page_b);
    // The returned array belongs to the caller and is released with GlobalFree; its elements point
    // to the original PageInfo objects, which are not freed with it.
    GlobalFree(pages);
    EXPECT_FALSE(FreeWindowTable(nullptr));
    EXPECT_FALSE(FreeControlTables(nullptr));
}

}  // namespace
}  // namespace kelv::ui
