// Binding on a printer of the sample model, through the constraint engine: a list
// control cycled to its next choice, the change written and the window refreshed.
#include <gtest/gtest.h>

#include <vector>

#include "framework/binding.h"
#include "framework_test_support.h"
#include "platform/testhooks.h"
#include "sample_model_fixture.h"
#include "settings/constraints/conflict_report.h"

namespace kelv::ui {
namespace {

// Takes one window of a sheet through complete setting changes and checks what each change leaves
// behind. The fixture ties a sheet, its window table, a page and a message record to a headless
// window, and Activate brings a control to the state a change starts from. The tests then change a
// setting through the control and compare the page's stored value, the record's refresh data and
// the sheet's change_guard. Each control that was activated has to be released before TearDown,
// which expects the page's state lists to be empty.
constexpr uint32_t kEvaluate = kEvaluateAtActivation | kEvaluateAfterChange;

class BindingModelTest : public testing::ResourceStringsTestOn<testing::SampleModelTest> {
  protected:
    void SetUp() override {
        ResourceStringsTestOn::SetUp();
        Open("");
        sheet_.printer = printer_;
        sheet_.context = context_;
        const WndInfo* list[] = {&window_info_};
        table_ = CreateWindowTable(list, 1);
        ASSERT_NE(table_, nullptr);
        sheet_.window_table = table_;
        page_ = CreatePageRecord(nullptr, &sheet_, &snapshot_, nullptr);
        ASSERT_NE(page_, nullptr);
        window_ = kelv::testhooks::CreateHeadlessWindow(true);
        // Calls such as GetSelectedOptionIndex receive a window and a control but no page; this
        // slot is the one link from the window to its page that the fixture sets up.
        SetWindowLongPtrW(window_, DWLP_USER, reinterpret_cast<LONG_PTR>(page_));
        ASSERT_TRUE(FillMessageRecord(&record_, window_, nullptr, 1, 0, kFrameModalDialog));
    }
    // GoogleTest runs TearDown even after a fatal assertion in SetUp, hence the null check on the
    // page.
    void TearDown() override {
        if (page_ != nullptr) {
            EXPECT_EQ(GetPtrListCount(page_->control_states), 0);
            EXPECT_EQ(GetPtrListCount(page_->constraint_states), 0);
        }
        // The window loses its page pointer before it is destroyed, so messages sent during
        // destruction cannot reach a page that is about to be freed.
        SetWindowLongPtrW(window_, DWLP_USER, 0);
        DestroyWindow(window_);
        SetChangedSettingIds(&record_, nullptr);
        (void)FreePageRecord(&page_);
        (void)FreeWindowTable(table_);
        ResourceStringsTestOn::TearDown();
    }
    // Activation: lists, values, selections, every option evaluated.
    bool Activate(const ControlDescriptor* control) {
        // The chain stops at the first step that fails and releases nothing itself. Selections are
        // synced again at the end because evaluation can alter the display states they depend on.
        return LoadWindowOptionLists(window_, &record_, page_, control, 1) &&
               ReadBindingValues(&record_, control, 1) && SyncControlSelections(&record_, control, 1) &&
               EvaluateWindowConstraints(&record_, control, 1, 1, nullptr) &&
               SyncControlSelections(&record_, control, 1);
    }
    // Reads the page's stored settings, not the control's cached binding, so a match shows that
    // the change was really written. EXPECT is used because ASSERT cannot return from a function
    // with a result.
    uint64_t Current(uint16_t setting) {
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        EXPECT_EQ(settings::GetItemValue(setting, page_->current.devmode, page_->current.printer_data, &type,
                                         &size, &slot),
                  settings::kItemDone);
        return slot;
    }

    // The setting id and the evaluation flags share one 32-bit word; elsewhere the test uses the
    // plain id 7.
    static inline const uint32_t kOrientation[] = {7 | kEvaluate};
    // The tables point at one another, from window_info_ down to kOrientation, so static storage
    // keeps those addresses valid for the whole test.
    static inline const ControlDescriptor kControls[] = {
        {1101, 1, kOrientation, 5, nullptr, nullptr, kNoId, kNoId, nullptr},
        {1102, 1, kOrientation, kKindComboBox, nullptr, nullptr, kNoId, kNoId, nullptr},
    };
    static inline const ControlTable kTable{kControls, 2, 0, nullptr, nullptr, 0};
    static inline const WndInfo window_info_{1, 0, &kTable, nullptr};

    SheetState sheet_;
    WindowTable* table_ = nullptr;
    PageRecord* page_ = nullptr;
    HWND window_ = nullptr;
    MessageRecord record_{};
};

TEST_F(BindingModelTest, CyclingTheOrientationChangesItAndAsksForARefresh) {
    for (const ControlDescriptor& control : kControls) {
        SCOPED_TRACE(control.kind);  // a list box, then a combo box (its options evaluated first)
        ASSERT_TRUE(Activate(&control));
        // Portrait (1) by default; the next choice is landscape (2), then portrait again.
        for (uint64_t expected : {2u, 1u}) {
            const uint64_t before = Current(7);
            // If the value already matched, the check after the change would prove nothing.
            ASSERT_NE(before, expected);
            ASSERT_TRUE(SelectNextOption(&record_, static_cast<WPARAM>(control.control_id), 0, &control));
            EXPECT_EQ(Current(7), expected);
            EXPECT_EQ(record_.refresh_requested, 1);
            EXPECT_EQ(GetRefreshSourceControl(&record_), &control);
            ASSERT_NE(record_.changed_ids, nullptr);
            std::vector<WORD> changed;
            // The id list ends with a 0 word. The changed setting has to come first; ids after it
            // are allowed and not checked.
            for (const WORD* id = record_.changed_ids; *id != 0; ++id) changed.push_back(*id);
            EXPECT_EQ(changed.front(), 7);
            EXPECT_EQ(sheet_.change_guard, 0);
            // The refresh reads the new value back: its option is the one shown.
            ASSERT_TRUE(RefreshWindowControls(&record_, record_.changed_ids));
            EXPECT_EQ(GetSelectedOptionIndex(window_, &control), expected == 2 ? 1 : 0);
            EXPECT_EQ(GetSelectedBinding(window_, &control)->slot, expected);
            // Without this reset the next pass could succeed on the ids and the refresh request
            // left by this one.
            SetChangedSettingIds(&record_, nullptr);
            record_.refresh_requested = 0;
        }
        ReleaseWindowCaches(&record_, &control, 1);
    }
}

// A message posted before a conflict box opens is dispatched while the box is open; its
// handler's change of the same sheet is refused (2) and leaves the running change's guard.
struct NestedChange {
    MessageRecord* record = nullptr;
    const ControlDescriptor* control = nullptr;
    SettingValue* binding = nullptr;
    int result = 0;
    // Starts at -1, which matches neither a free guard (0) nor a held one (1).
    int32_t guard = -1;
    bool ran = false;
};
// A window procedure gets no test arguments, so the pointers travel through this global. They
// refer to the fixture and to one test's objects, which is why that test resets it at the end.
NestedChange g_nested;

LRESULT CALLBACK NestedChangeProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_APP) return DefWindowProcW(window, message, wparam, lparam);
    // Differs from the current value 1 and from the outer change's 2, so a nested change that got
    // through would be recognisable.
    const uint64_t short_edge = 3;
    WORD* changed = nullptr;
    g_nested.result = ChangeControlSetting(g_nested.record, g_nested.control, g_nested.binding,
                                           settings::kTypeInt16, &short_edge, &changed);
    g_nested.guard = GetSheetState(g_nested.record->window)->change_guard;
    g_nested.ran = true;
    if (changed != nullptr) GlobalFree(changed);
    return 0;
}

TEST_F(BindingModelTest, AChangeStartedUnderTheConflictBoxOfAnotherAnswers2) {
    static const uint32_t kDuplex[] = {16 | kEvaluate};
    static const ControlDescriptor control{1103, 1, kDuplex, 5, nullptr, nullptr, kNoId, kNoId, nullptr};
    // Paper 11 cannot be printed on both sides: choosing 2-sided printing shows the
    // conflict and keeps the value.
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    // The read is there for the type and size that SetItemValue needs; the value itself is not
    // used.
    ASSERT_EQ(
        settings::GetItemValue(8, page_->current.devmode, page_->current.printer_data, &type, &size, &slot),
        settings::kItemDone);
    const uint64_t paper = 11;
    ASSERT_EQ(
        settings::SetItemValue(8, page_->current.devmode, page_->current.printer_data, type, size, &paper),
        settings::kItemDone);
    ASSERT_TRUE(Activate(&control));
    InstallStrings({{settings::kMsgCaption, u"Kelv"},
                    {settings::kMsgConflict, u"%1s %2s: %3s"},
                    {settings::kMsgItemLine, u"%1s %2s"}});

    WNDCLASSW wc{};
    wc.lpfnWndProc = NestedChangeProc;
    wc.lpszClassName = u"NestedChange";
    RegisterClassW(&wc);
    HWND handler =
        CreateWindowExW(0, u"NestedChange", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(handler, nullptr);
    // The handler uses the same record as the outer change, and therefore the same sheet and the
    // same change_guard.
    g_nested = {&record_, &control, GetSelectedBinding(window_, &control)};
    ASSERT_NE(g_nested.binding, nullptr);
    ASSERT_TRUE(PostMessageW(handler, WM_APP, 0, 0));  // posted before the box opens
    kelv::testhooks::ScriptMessageBoxAnswers({IDOK});
    const uint64_t long_edge = 2;
    WORD* changed = nullptr;
    const int result = ChangeControlSetting(&record_, &control, g_nested.binding, settings::kTypeInt16,
                                            &long_edge, &changed);
    if (changed != nullptr) GlobalFree(changed);
    // Everything global is put back before the first assertion on the results, since a failing
    // ASSERT_EQ leaves the test at once and would otherwise leave the script and the window class
    // to later tests.
    const auto boxes = kelv::testhooks::TakeMessageBoxes();
    kelv::testhooks::ScriptMessageBoxAnswers({});
    DestroyWindow(handler);
    UnregisterClassW(u"NestedChange", nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, window_);
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
    EXPECT_TRUE(g_nested.ran);
    EXPECT_EQ(g_nested.result, kChangeNotMade);
    EXPECT_EQ(g_nested.guard, 1);       // the outer change still runs
    EXPECT_EQ(result, kChangeNotMade);  // the conflict keeps the value
    EXPECT_EQ(sheet_.change_guard, 0);
    // Neither the outer value 2 nor the nested value 3 was stored.
    EXPECT_EQ(Current(16), 1u);
    ReleaseWindowCaches(&record_, &control, 1);
    g_nested = {};
}

}  // namespace
}  // namespace kelv::ui
