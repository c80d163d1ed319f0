// Binding of controls to settings on test windows of one sheet: the shared option-list
// cache, what a multi-setting control shows, value ranges, and a load that fails
// half-way giving back only what it took. Option lists come from small tables here.
#include "framework/binding.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework_test_support.h"
#include "framework/page_records.h"
#include "platform/testhooks.h"
#include "settings/items/item_access.h"
#include "settings/items/item_types.h"

namespace kelv::ui {
namespace {

// Checks how controls are bound to settings, with small tables in place of the real option lists.
// Build turns a row of g_lists into a list, and the fixture installs it as the builder before
// anything is loaded. Two headless windows share one page and one sheet, so they also share the
// window table's option_cache, whose reference counts decide when a list is built or dropped. A
// test loads lists for a window, sets values or display states, syncs the selections and reads the
// outcome. What a window loaded must be released before TearDown, which expects the page's state
// lists to be empty.
struct ListSource {
    WORD kind;
    settings::ItemValueType type;
    std::vector<int64_t> values;  // empty: a list without entries
};
std::map<uint16_t, ListSource> g_lists;  // settings without a row: the list cannot be built
// Title and entry texts of a list, where a test gives them.
std::map<uint16_t, std::pair<std::u16string, std::vector<std::u16string>>> g_texts;
// Counts lists that were really made: a failed build returns before the increment and a cache hit
// does not get here. An unchanged count therefore proves that a list was reused.
int g_built = 0;

using testing::GlobalText;

// Stands in for the list builder. A setting without a row yields null, and the entries keep the
// order of the row: setting 8 gives 1, 2, 5, 9, so value 5 has option index 2.
settings::OptionList* Build(uint16_t setting) {
    auto it = g_lists.find(setting);
    if (it == g_lists.end()) return nullptr;
    const ListSource& source = it->second;
    // An empty row is passed on as a count of -1, not 0. That makes a list that exists but has no
    // entries, which the loader treats differently from a null list: the first fails the whole
    // load, the second only leaves its binding without choices.
    settings::OptionList* list =
        settings::AllocOptionList(setting, source.values.empty() ? -1 : static_cast<int32_t>(source.values.size()));
    if (list == nullptr) return nullptr;
    list->kind = source.kind;
    list->value_type = source.type;
    // A negative value survives the cast in its low bits: -5 ends in 0xFFFB, which read as a
    // signed 16-bit number is -5 again. The range rows rely on this.
    for (size_t i = 0; i < source.values.size(); ++i)
        list->entries[i].value = static_cast<ULONG_PTR>(source.values[i]);
    if (auto t = g_texts.find(setting); t != g_texts.end()) {
        list->title = GlobalText(t->second.first);
        // Bounded by both sizes, so surplus texts are ignored and entries beyond the last text get
        // none.
        for (size_t i = 0; i < t->second.second.size() && i < source.values.size(); ++i)
            list->entries[i].text = GlobalText(t->second.second[i]);
    }
    ++g_built;
    return list;
}

const uint32_t kOne8[] = {8 | kEvaluateAtActivation};
const uint32_t kThree[] = {100, 101, 102};
// The two controls cover the two selection rules: 1001 has a single setting and shows it whatever
// its state, while 1002 has three and must pick one.
const ControlDescriptor kPageA[] = {
    {1001, 1, kOne8, kKindComboBox, nullptr, nullptr, kNoId, kNoId, nullptr},
    {1002, 3, kThree, 5, nullptr, nullptr, kNoId, kNoId, nullptr},
};
// Repeats control 1001 and setting 8 for the second window, so the same list gets two holders and
// the same control id gets two states.
const ControlDescriptor kPageB[] = {
    {1001, 1, kOne8, kKindComboBox, nullptr, nullptr, kNoId, kNoId, nullptr},
};
const ControlTable kTableA{kPageA, 2, 0, nullptr, nullptr, 0};
// Window number 1 of the sheet, the number the tests pass to ReloadOptionList and
// SelectBindingLikeControl. Page B is not in the table and is used through its descriptors alone.
const WndInfo kWindowA{1, 0, &kTableA, nullptr};

class BindingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Refilled for each test, because tests clear, erase and replace rows of this global map.
        g_lists = {
            {8, {settings::kListChoice, settings::kTypeUInt16, {1, 2, 5, 9}}},
            {100, {settings::kListChoice, settings::kTypeUInt16, {0, 1}}},
            {101, {settings::kListOnOff, settings::kTypeUInt16, {0, 1}}},
            {102, {settings::kListChoice, settings::kTypeUInt16, {0, 1, 2}}},
        };
        g_built = 0;
        g_texts.clear();
        SetOptionListBuilderForTest(Build);
        const WndInfo* list[] = {&kWindowA};
        table_ = CreateWindowTable(list, 1);
        ASSERT_NE(table_, nullptr);
        sheet_.window_table = table_;
        sheet_.context = &context_;
        ASSERT_TRUE(InitSettingsSnapshot(&source_));
        page_ = CreatePageRecord(nullptr, &sheet_, &source_, nullptr);
        ASSERT_NE(page_, nullptr);
        // Both windows carry the same page. Their control states end up in the same lists of that
        // page and have to be told apart by window.
        for (HWND& w : windows_) {
            w = kelv::testhooks::CreateHeadlessWindow(true);
            SetWindowLongPtrW(w, DWLP_USER, reinterpret_cast<LONG_PTR>(page_));
        }
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(FillMessageRecord(&records_[i], windows_[i], nullptr, 1, 0, 1));
    }
    // Puts the builder back first, then detaches and destroys the windows, and checks the state
    // lists while the page still exists. The table goes last and takes along any list that is
    // still cached.
    void TearDown() override {
        SetOptionListBuilderForTest(nullptr);
        g_texts.clear();
        for (HWND w : windows_) {
            SetWindowLongPtrW(w, DWLP_USER, 0);
            DestroyWindow(w);
        }
        // Every window gave back what it loaded: the record's lists are empty.
        EXPECT_EQ(GetPtrListCount(page_->control_states), 0);
        EXPECT_EQ(GetPtrListCount(page_->constraint_states), 0);
        EXPECT_TRUE(FreePageRecord(&page_));
        EXPECT_TRUE(FreeSettingsSnapshot(&source_));
        EXPECT_TRUE(FreeWindowTable(table_));
    }
    // Returns null when the setting is not cached. The entry belongs to the table and disappears
    // with its last reference, so the tests look it up again after each step instead of keeping
    // the pointer.
    OptionCacheEntry* Cached(uint16_t setting) {
        return static_cast<OptionCacheEntry*>(PtrListFind(table_->option_cache, setting, kAnySubkey));
    }
    // Writes display states directly, without running any constraint. A failing ASSERT_TRUE ends
    // only this helper, not the test that called it.
    void SetCodes(std::initializer_list<std::pair<uint16_t, uint16_t>> codes) {
        for (auto [setting, code] : codes) ASSERT_TRUE(SetSettingDisplayState(windows_[0], setting, code));
    }

    settings::ModelContext context_;
    SheetState sheet_;
    WindowTable* table_ = nullptr;
    SettingsSnapshot source_;
    PageRecord* page_ = nullptr;
    HWND windows_[2] = {nullptr, nullptr};
    MessageRecord records_[2] = {};
};

// Page A brings in four lists and page B finds setting 8 already there, so the build count stays
// at 4 and the entry has 2 references. Releasing page A takes it to 1 and drops 100, 101 and 102;
// releasing page B removes it.
TEST_F(BindingTest, TwoPagesShareOneListOfSetting8) {
    ASSERT_TRUE(LoadWindowOptionLists(windows_[0], &records_[0], page_, kPageA, 2));
    ASSERT_TRUE(LoadWindowOptionLists(windows_[1], &records_[1], page_, kPageB, 1));
    ASSERT_NE(Cached(8), nullptr);
    EXPECT_EQ(Cached(8)->references, 2);
    EXPECT_EQ(g_built, 4);  // 8, 100, 101, 102: each built once
    EXPECT_EQ(FindCachedOptionList(&records_[1], 8), Cached(8)->list);
    // Each window has its own state of control 1001.
    EXPECT_NE(FindControlState(windows_[0], &kPageA[0]), FindControlState(windows_[1], &kPageB[0]));

    // Applying one page releases its reference; the other page keeps the list.
    ReleaseWindowCaches(&records_[0], kPageA, 2);
    ASSERT_NE(Cached(8), nullptr);
    EXPECT_EQ(Cached(8)->references, 1);
    EXPECT_EQ(Cached(100), nullptr);
    EXPECT_EQ(FindControlState(windows_[0], &kPageA[0]), nullptr);
    ReleaseWindowCaches(&records_[1], kPageB, 1);
    EXPECT_EQ(Cached(8), nullptr);
    // One release too many is reported as false; the entry is already gone.
    EXPECT_FALSE(ReleaseCachedOptionList(windows_[0], 8));
}

TEST_F(BindingTest, TheFirstSelectableBindingIsShown) {
    struct Case {
        const char* name;
        // Display states of settings 100, 101 and 102, in the order control 1002 binds them.
        uint16_t codes[3];
        // An index into the control's bindings, not a setting id.
        int32_t selected;
    };
    // States 6 and 1 rule a binding out, while 0, 14 and 15 leave it selectable. With {6, 1, 0},
    // setting 100 is hidden and 101 disabled, so index 2, setting 102, is shown. If nothing
    // qualifies, the control has no selection at all.
    const Case cases[] = {
        {"first hidden, second shown", {6, 0, 0}, 1},
        {"first hidden, second read-only edit", {6, 14, 0}, 1},
        {"first hidden, second shown disabled (15)", {6, 15, 0}, 1},
        {"first hidden, second disabled (1)", {6, 1, 0}, 2},
        {"all shown", {0, 0, 0}, 0},
        {"none selectable", {6, 1, 6}, kNoBinding},
    };
    ASSERT_TRUE(LoadWindowOptionLists(windows_[0], &records_[0], page_, kPageA, 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlState* state = FindControlState(windows_[0], &kPageA[1]);
        ASSERT_NE(state, nullptr);
        // Dropping the previous row's selection makes the sync choose afresh; a binding that is
        // still selectable could otherwise be kept.
        state->selected = kNoBinding;
        SetCodes({{100, c.codes[0]}, {101, c.codes[1]}, {102, c.codes[2]}});
        ASSERT_TRUE(SyncControlSelections(&records_[0], kPageA, 2));
        EXPECT_EQ(GetSelectedBindingIndex(windows_[0], &kPageA[1]), c.selected);
        // A selection that became hidden is cleared and the next selectable one taken.
        SetCodes({{100, 0}});
        ASSERT_TRUE(SyncControlSelections(&records_[0], kPageA, 2));
    }
    // A one-setting control always shows its setting, even hidden.
    SetCodes({{8, 6}});
    ASSERT_TRUE(SyncControlSelections(&records_[0], kPageA, 2));
    EXPECT_EQ(GetSelectedBindingIndex(windows_[0], &kPageA[0]), 0);
    EXPECT_EQ(GetSelectedSettingId(windows_[0], &kPageA[0]), 8);
    ReleaseWindowCaches(&records_[0], kPageA, 2);
}

TEST_F(BindingTest, OptionIndexOfTheCurrentValue) {
    ASSERT_TRUE(LoadWindowOptionLists(windows_[0], &records_[0], page_, kPageA, 2));
    SettingValue* value = GetControlBinding(&records_[0], &kPageA[0], 0);
    ASSERT_NE(value, nullptr);
    // No values are read from the settings in this test, so the type and slot that the sync
    // compares with the list are filled in by hand.
    value->type = settings::kTypeUInt16;
    // In the list 1, 2, 5, 9 the value 5 is at index 2 and 1 at index 0. The value 7 is not an
    // option, which gives -1 while the sync itself still succeeds.
    for (auto [current, index] : {std::pair{5, 2}, std::pair{1, 0}, std::pair{7, -1}}) {
        value->slot = static_cast<uint64_t>(current);
        ASSERT_TRUE(SyncControlSelections(&records_[0], kPageA, 2));
        EXPECT_EQ(GetSelectedOptionIndex(windows_[0], &kPageA[0]), index) << current;
    }
    ReleaseWindowCaches(&records_[0], kPageA, 2);
}

TEST_F(BindingTest, ALoadThatFailsGivesBackOnlyWhatItTook) {
    // Page B holds setting 8 first; page A then meets a list without entries.
    ASSERT_TRUE(LoadWindowOptionLists(windows_[1], &records_[1], page_, kPageB, 1));
    // The row stays but loses its values, so the builder returns a list without entries, and that
    // is what makes the load fail.
    g_lists[101].values.clear();
    EXPECT_FALSE(LoadWindowOptionLists(windows_[0], &records_[0], page_, kPageA, 2));
    ASSERT_NE(Cached(8), nullptr);
    // Page B's reference is the only one left: the failed load neither keeps one of its own on
    // setting 8 nor takes page B's away.
    EXPECT_EQ(Cached(8)->references, 1);
    EXPECT_EQ(Cached(100), nullptr);
    EXPECT_EQ(Cached(101), nullptr);
    EXPECT_EQ(FindControlState(windows_[0], &kPageA[0]), nullptr);
    EXPECT_EQ(FindControlState(windows_[0], &kPageA[1]), nullptr);
    ReleaseWindowCaches(&records_[1], kPageB, 1);

    // A list that cannot be built leaves its binding without choices; 3,000 options load.
    g_lists.erase(101);
    g_lists[102].values.assign(3000, 4);
    ASSERT_TRUE(LoadWindowOptionLists(windows_[0], &records_[0], page_, kPageA, 2));
    EXPECT_EQ(GetBoundOptionList(windows_[0], &kPageA[1], 1), nullptr);
    EXPECT_EQ(FindConstraintState(windows_[0], 102)->option_count, 3000);
    // With 3000 options the valid indexes run from 0 to 2999; one past the end and -1 both give
    // null.
    EXPECT_NE(GetOptionResult(FindConstraintState(windows_[0], 102), 2999), nullptr);
    EXPECT_EQ(GetOptionResult(FindConstraintState(windows_[0], 102), 3000), nullptr);
    EXPECT_EQ(GetOptionResult(FindConstraintState(windows_[0], 102), -1), nullptr);
    ReleaseWindowCaches(&records_[0], kPageA, 2);
}

// Takes references straight from the cache without loading a window, so no control state is made
// and no release follows. The lists belong to the table, which is why the same local pointer can
// be overwritten by each call.
TEST_F(BindingTest, ListsStillCachedGoWithTheTable) {
    settings::OptionList* list = nullptr;
    ASSERT_EQ(AcquireCachedOptionList(windows_[0], nullptr, &context_, 8, 0, nullptr, &list), 0);
    ASSERT_EQ(AcquireCachedOptionList(windows_[0], nullptr, &context_, 102, 0, nullptr, &list), 0);
    // -2 means that the list could not be built, whereas -1 below stands for a call that cannot
    // work: no place for the result, or a window without a page.
    EXPECT_EQ(AcquireCachedOptionList(windows_[0], nullptr, &context_, 555, 0, nullptr, &list), -2);
    EXPECT_EQ(AcquireCachedOptionList(windows_[0], nullptr, &context_, 8, 0, nullptr, nullptr), -1);
    HWND bare = kelv::testhooks::CreateHeadlessWindow(true);
    EXPECT_EQ(AcquireCachedOptionList(bare, nullptr, &context_, 8, 0, nullptr, &list), -1);
    DestroyWindow(bare);
    // The leak check sees whether FreeWindowTable frees both lists.
}

TEST_F(BindingTest, TheChangeGuardIsClearedOnEveryReturnOfTheCallThatTookIt) {
    // Kind 0 makes the list refuse a change even though 2 is among its values, which is what the
    // third row needs.
    g_lists[8] = {settings::kListNone, settings::kTypeUInt16, {1, 2}};
    ASSERT_TRUE(LoadWindowOptionLists(windows_[0], &records_[0], page_, kPageA, 2));
    SettingValue* paper = GetControlBinding(&records_[0], &kPageA[0], 0);
    SettingValue* choice = GetControlBinding(&records_[0], &kPageA[1], 2);
    ASSERT_NE(paper, nullptr);
    ASSERT_NE(choice, nullptr);
    // Both bindings get a type and a value by hand, so that "already set" and "no option" have a
    // defined starting point: 1 for setting 8 and 0 for setting 102.
    paper->type = choice->type = settings::kTypeUInt16;
    paper->slot = 1;
    choice->slot = 0;
    struct Case {
        const char* name;
        int32_t guard_before;
        SettingValue* binding;
        uint64_t value;
        int result;
        int32_t guard_after;
    };
    const Case cases[] = {
        // A change started while another runs (a message dispatched under its conflict
        // box) is not made and leaves the running change's guard set.
        {"another change is running", 1, paper, 2, kChangeNotMade, 1},
        {"the value already set", 0, paper, 1, kChangeSameValue, 0},
        {"a list of kind 0", 0, paper, 2, kChangeFailed, 0},
        {"a value that is no option", 0, choice, 7, kChangeFailed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sheet_.change_guard = c.guard_before;
        // Starts as a non-null pointer that is never followed, so the null check below proves that
        // the call clears its output on each of these outcomes.
        WORD* changed = reinterpret_cast<WORD*>(&sheet_);
        EXPECT_EQ(ChangeControlSetting(&records_[0], c.binding == paper ? &kPageA[0] : &kPageA[1], c.binding,
                                       settings::kTypeUInt16, &c.value, &changed),
                  c.result);
        EXPECT_EQ(changed, nullptr);
        EXPECT_EQ(sheet_.change_guard, c.guard_after);
    }
    sheet_.change_guard = 0;
    WORD* changed = nullptr;
    const uint64_t two = 2;
    // A call without a record or without a value fails, and the guard must still be 0 afterwards.
    EXPECT_EQ(ChangeControlSetting(nullptr, &kPageA[0], paper, settings::kTypeUInt16, &two, &changed), kChangeFailed);
    EXPECT_EQ(ChangeControlSetting(&records_[0], &kPageA[0], paper, settings::kTypeUInt16, nullptr, &changed),
              kChangeFailed);
    EXPECT_EQ(sheet_.change_guard, 0);
    ReleaseWindowCaches(&records_[0], kPageA, 2);
}

TEST_F(BindingTest, ReadingTheSettingsFindsTheOptionOfTheNewValue) {
    ASSERT_TRUE(LoadWindowOptionLists(windows_[0], &records_[0], page_, kPageA, 1));
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    // Fetches the type and size of the stored item first; the write below has to pass them back
    // along with the new value.
    ASSERT_EQ(settings::GetItemValue(8, page_->current.devmode, page_->current.printer_data, &type, &size, &slot),
              settings::kItemDone);
    slot = 5;
    ASSERT_EQ(settings::SetItemValue(8, page_->current.devmode, page_->current.printer_data, type, size, &slot),
              settings::kItemDone);
    // The window's own table (window 1): control 1001 shows setting 8.
    const ControlDescriptor* controls = nullptr;
    int32_t count = 0;
    ASSERT_TRUE(GetControlTable(windows_[0], 1, &controls, &count));
    // The order matters: this copies the new value 5 from the page's settings into the binding,
    // and the sync then looks up that binding's value and finds index 2.
    ASSERT_TRUE(ReadBindingValues(&records_[0], controls, 1));
    ASSERT_TRUE(SyncControlSelections(&records_[0], controls, 1));
    EXPECT_EQ(GetSelectedBinding(windows_[0], &controls[0])->slot, 5u);
    EXPECT_EQ(GetSelectedOptionIndex(windows_[0], &controls[0]), 2);
    ReleaseWindowCaches(&records_[0], kPageA, 1);
}

// Setting 8 of the page's current settings := value.
void SetPaper(PageRecord* page, uint64_t value) {
    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    ASSERT_EQ(settings::GetItemValue(8, page->current.devmode, page->current.printer_data, &type, &size, &slot),
              settings::kItemDone);
    ASSERT_EQ(settings::SetItemValue(8, page->current.devmode, page->current.printer_data, type, size, &value),
              settings::kItemDone);
}

TEST_F(BindingTest, TitlesAndTheTextOfTheCurrentChoiceComeBackWhole) {
    // 300-character names with ampersands and line feeds: nothing is cut or changed.
    std::u16string title;
    std::u16string name;
    // 100 times three characters and 60 times five both come to 300, which the size checks confirm
    // before the texts are used.
    for (int i = 0; i < 100; ++i) title += u"A&\n";
    for (int i = 0; i < 60; ++i) name += u"&&x\ny";
    ASSERT_EQ(title.size(), 300u);
    ASSERT_EQ(name.size(), 300u);
    // The long name is the third text and so belongs to the third value of setting 8, which is 5.
    g_texts[8] = {title, {u"one", u"two", name, u"nine"}};
    ASSERT_TRUE(LoadWindowOptionLists(windows_[0], &records_[0], page_, kPageA, 1));
    EXPECT_EQ(std::u16string(GetBoundSettingTitle(windows_[0], &kPageA[0], 0)), title);
    // Control 1001 has one binding, so index 1 is past its end and gives null.
    EXPECT_EQ(GetBoundSettingTitle(windows_[0], &kPageA[0], 1), nullptr);
    const WCHAR* text = nullptr;
    ASSERT_TRUE(GetSettingTitle(&records_[0], 8, &text));
    EXPECT_EQ(std::u16string(text), title);
    EXPECT_EQ(Cached(8)->references, 1);  // found in the cache, no second reference

    struct Case {
        uint64_t paper;
        BOOL found;
        const std::u16string* text;
    };
    const std::u16string nine = u"nine";
    const Case cases[] = {{5, TRUE, &name}, {9, TRUE, &nine}, {7, FALSE, nullptr}};  // 7 is no option
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paper);
        // Only the page's settings change here, and no values are read into the bindings
        // afterwards, so a right answer shows that the text follows the stored value.
        SetPaper(page_, c.paper);
        // A non-null start shows that the row with value 7 really sets the pointer to null instead
        // of leaving it alone.
        text = u"stale";
        EXPECT_EQ(GetCurrentOptionText(&records_[0], 8, &text), c.found);
        if (c.text != nullptr) {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::u16string(text), *c.text);
        } else {
            EXPECT_EQ(text, nullptr);
        }
    }
    // A setting not shown by the window is taken into the cache; one without a list fails.
    EXPECT_FALSE(GetSettingTitle(&records_[0], 100, &text));  // its list has no title
    // The call failed only for want of a title; the list was fetched on the way and remains in the
    // cache.
    EXPECT_NE(Cached(100), nullptr);
    EXPECT_FALSE(GetSettingTitle(&records_[0], 555, &text));
    EXPECT_FALSE(GetCurrentOptionText(&records_[0], 555, &text));
    EXPECT_FALSE(GetCurrentOptionText(nullptr, 8, &text));
    ReleaseWindowCaches(&records_[0], kPageA, 1);
    // Setting 100 stays cached until the table goes; the leak check sees it freed then.
}

TEST_F(BindingTest, TheSelectedBindingsStateAndAffectedSettings) {
    ASSERT_TRUE(LoadWindowOptionLists(windows_[0], &records_[0], page_, kPageA, 2));
    const WORD* ids = nullptr;
    int32_t count = -1;
    uint16_t state = 99;
    // Nothing selected yet on the three-setting control.
    EXPECT_FALSE(GetControlDisplayState(windows_[0], &kPageA[1], &state, nullptr));
    EXPECT_FALSE(GetAffectedSettings(windows_[0], &kPageA[1], &ids, &count));
    // Index 1 of control 1002 is setting 101, so the state, the detail and the affected ids set
    // below must all be those of 101 and not of 100.
    ASSERT_TRUE(SelectBinding(windows_[0], &kPageA[1], 1));
    SetCodes({{100, 6}, {101, 14}});
    ConstraintState* constraint = FindConstraintState(windows_[0], 101);
    ASSERT_NE(constraint, nullptr);
    // This value comes back through the second output of GetControlDisplayState.
    constraint->item_result->detail = 3;
    const WORD affected[] = {262, 8, 7, 295, 12, 16, 18};  // more than the inline room
    ASSERT_EQ(settings::AddUniqueIds(&constraint->item_result->affected, affected, 7), settings::kConstraintDone);
    uint16_t second = 0;
    ASSERT_TRUE(GetControlDisplayState(windows_[0], &kPageA[1], &state, &second));
    EXPECT_EQ(state, 14);
    EXPECT_EQ(second, 3);
    ASSERT_TRUE(GetAffectedSettings(windows_[0], &kPageA[1], &ids, &count));
    ASSERT_EQ(count, 7);
    // The ids come back in the order they were added, not sorted.
    EXPECT_EQ(std::vector<WORD>(ids, ids + count), std::vector<WORD>(affected, affected + 7));

    // The value fields of a binding.
    const SettingValue* value = GetSelectedBinding(windows_[0], &kPageA[1]);
    uint16_t id = 0;
    uint16_t type = 0;
    int32_t size = 0;
    const uint64_t* slot = nullptr;
    // Unpacking accepts a null output for a field that is not wanted, here the type.
    // GetSettingValueId, in contrast, fails without its output.
    ASSERT_TRUE(UnpackSettingValue(value, &id, nullptr, &size, &slot));
    EXPECT_EQ(id, 101);
    // The slot comes back as a pointer into the binding, not as a copy, so it must not be used
    // after the window's caches are released.
    EXPECT_EQ(slot, &value->slot);
    EXPECT_TRUE(GetSettingValueType(value, &type));
    EXPECT_FALSE(UnpackSettingValue(nullptr, &id, &type, &size, &slot));
    EXPECT_FALSE(GetSettingValueId(nullptr, &id));
    EXPECT_FALSE(GetSettingValueId(value, nullptr));
    EXPECT_FALSE(GetSettingValueSlot(nullptr, &slot));
    ReleaseWindowCaches(&records_[0], kPageA, 2);
}

TEST_F(BindingTest, AControlShowsTheSettingAnotherControlShows) {
    const uint32_t bound[] = {101, 102};
    // Binds 101 and 102 at indexes 0 and 1, while control 1002 has them at 1 and 2. A match by
    // index instead of by setting id would therefore show up.
    const ControlDescriptor mirror{1003, 2, bound, 5, nullptr, nullptr, kNoId, kNoId, nullptr};
    ASSERT_TRUE(LoadWindowOptionLists(windows_[0], &records_[0], page_, kPageA, 2));
    // A second load on the same window adds the state of this control and leaves those of page A
    // in place.
    ASSERT_TRUE(LoadWindowOptionLists(windows_[0], &records_[0], page_, &mirror, 1));
    struct Case {
        const char* name;
        int32_t shown;  // binding control 1002 of window 1 shows
        int32_t window_number, control;
        BOOL result;
        int32_t selected;  // by control 1003 afterwards
    };
    // In the first row control 1002 shows index 2, setting 102, which is index 1 of the mirror.
    // The failing rows expect 0 because a failed call keeps the selection the second row made, so
    // the rows depend on their order.
    const Case cases[] = {
        {"setting 102", 2, 1, 1002, TRUE, 1},
        {"setting 101", 1, 1, 1002, TRUE, 0},
        {"setting 100 is not bound here", 0, 1, 1002, FALSE, 0},
        {"an unknown control", 2, 1, 1999, FALSE, 0},
        {"a window the sheet does not have", 2, 9, 1002, FALSE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SelectBinding(windows_[0], &kPageA[1], c.shown));
        EXPECT_EQ(SelectBindingLikeControl(windows_[0], &records_[0], &mirror, c.window_number, c.control), c.result);
        EXPECT_EQ(GetSelectedBindingIndex(windows_[0], &mirror), c.selected);
    }
    ReleaseWindowCaches(&records_[0], &mirror, 1);
    ReleaseWindowCaches(&records_[0], kPageA, 2);
}

TEST_F(BindingTest, ReloadingAListRebuildsItOnlyForItsLastHolder) {
    ASSERT_TRUE(LoadWindowOptionLists(windows_[0], &records_[0], page_, kPageA, 2));
    ASSERT_TRUE(LoadWindowOptionLists(windows_[1], &records_[1], page_, kPageB, 1));
    // The choices of 102 now depend on other settings: five of them.
    g_lists[102].values = {0, 1, 2, 3, 4};
    const int built = g_built;
    ASSERT_TRUE(ReloadOptionList(windows_[0], 1, 102));
    EXPECT_EQ(g_built, built + 1);
    ASSERT_NE(Cached(102), nullptr);
    EXPECT_EQ(Cached(102)->references, 1);
    EXPECT_EQ(Cached(102)->list->count, 5);
    // The per-option results have to grow with the list, from three to five, or index 4 would have
    // no result.
    EXPECT_EQ(FindConstraintState(windows_[0], 102)->option_count, 5);
    EXPECT_NE(GetOptionResult(FindConstraintState(windows_[0], 102), 4), nullptr);

    // Setting 8 is held by the other window too: the same list stays.
    settings::OptionList* paper = Cached(8)->list;
    // The call succeeds without building anything. Replacing the list would pull it away from the
    // other window, so the pointer, the build count and both references stay as they were.
    ASSERT_TRUE(ReloadOptionList(windows_[0], 1, 8));
    EXPECT_EQ(g_built, built + 1);
    EXPECT_EQ(Cached(8)->list, paper);
    EXPECT_EQ(Cached(8)->references, 2);

    EXPECT_FALSE(ReloadOptionList(windows_[0], 9, 102));  // no such window in the sheet
    EXPECT_FALSE(ReloadOptionList(windows_[0], 1, 555));  // not loaded
    // A list that can no longer be built: the window holds no reference to it any more.
    g_lists.erase(101);
    EXPECT_FALSE(ReloadOptionList(windows_[0], 1, 101));
    EXPECT_EQ(Cached(101), nullptr);
    // The constraint state outlives its list, with no options left, and the release below has to
    // cope with a setting that holds no reference any more.
    EXPECT_EQ(FindConstraintState(windows_[0], 101)->option_count, 0);
    ReleaseWindowCaches(&records_[0], kPageA, 2);
    EXPECT_EQ(Cached(8)->references, 1);  // the other window's reference is left alone
    ReleaseWindowCaches(&records_[1], kPageB, 1);
}

TEST_F(BindingTest, CyclingAListControl) {
    ASSERT_TRUE(LoadWindowOptionLists(windows_[0], &records_[0], page_, kPageA, 2));
    const ControlDescriptor* control = &kPageA[1];  // a list box of three settings
    ASSERT_TRUE(SelectBinding(windows_[0], control, 2));   // setting 102: options 0, 1, 2
    SettingValue* value = GetSelectedBinding(windows_[0], control);
    value->type = settings::kTypeUInt16;
    struct Case {
        const char* name;
        uint16_t setting_state;
        WORD list_kind;
        uint64_t current;
        uint16_t option_states[3];
        int32_t guard;
        BOOL result;
    };
    // From index 0 the first row meets a disabled option and a hidden one and comes back to the
    // current option, which counts as success with nothing to change. In the second row the
    // current option is disabled too, so the search finds none and fails.
    const Case cases[] = {
        {"the others are disabled or hidden", 0, settings::kListChoice, 0, {0, 1, 6}, 0, TRUE},
        {"the current one is not selectable either", 0, settings::kListChoice, 0, {1, 1, 6}, 0, FALSE},
        {"the setting is shown disabled", 1, settings::kListChoice, 0, {0, 0, 0}, 0, FALSE},
        {"the setting is hidden", 6, settings::kListChoice, 0, {0, 0, 0}, 0, FALSE},
        {"a range list", 0, settings::kListRange, 0, {0, 0, 0}, 0, FALSE},
        {"another change is running", 0, settings::kListChoice, 0, {0, 4, 0}, 1, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cached(102)->list->kind = c.list_kind;
        value->slot = c.current;
        ASSERT_TRUE(SyncControlSelections(&records_[0], kPageA, 2));
        // The previous row can leave setting 102 hidden, and the sync then moves the selection
        // elsewhere. Selecting index 2 again makes each row start from setting 102.
        ASSERT_TRUE(SelectBinding(windows_[0], control, 2));
        SetCodes({{102, c.setting_state}});
        for (int32_t i = 0; i < 3; ++i) ASSERT_TRUE(SetOptionDisplayState(windows_[0], 102, i, c.option_states[i]));
        sheet_.change_guard = c.guard;
        EXPECT_EQ(SelectNextOption(&records_[0], 1002, 0, control), c.result);
        // Holds for the successful row as well: going round to the same option writes no value,
        // asks for no refresh and lists no changed ids. The guard keeps its earlier value, even
        // when another change holds it.
        EXPECT_EQ(value->slot, c.current);
        EXPECT_EQ(records_[0].refresh_requested, 0);
        EXPECT_EQ(records_[0].changed_ids, nullptr);
        EXPECT_EQ(sheet_.change_guard, c.guard);
    }
    sheet_.change_guard = 0;
    Cached(102)->list->kind = settings::kListChoice;
    EXPECT_FALSE(SelectNextOption(nullptr, 0, 0, control));
    EXPECT_FALSE(SelectNextOption(&records_[0], 0, 0, nullptr));
    ReleaseWindowCaches(&records_[0], kPageA, 2);
}

// One row of the range test: a control kind, a setting and its list, then the expected result and
// limits. The limits of a failing row are 0, and -77 marks a call that succeeds without writing
// them.
struct RangeCase {
    const char* name;
    uint16_t kind;  // control kind
    uint16_t setting;
    ListSource list;
    BOOL result;
    int32_t minimum, maximum;
};

// Inherits the fixture, so each row runs on its own sheet, page and windows.
class RangeTest : public BindingTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeTest, ValueRange) {
    const RangeCase& c = GetParam();
    // Replaces the whole table, so the row's setting is the only one that can have a list.
    g_lists = {{c.setting, c.list}};
    const uint32_t bound[] = {c.setting};
    const ControlDescriptor control{2001, 1, bound, c.kind, nullptr, nullptr, kNoId, kNoId, nullptr};
    ASSERT_TRUE(LoadWindowOptionLists(windows_[0], &records_[0], page_, &control, 1));
    ASSERT_TRUE(SyncControlSelections(&records_[0], &control, 1));
    // The range of setting 1795 depends on the value of 1794, which therefore has to be stored
    // before the query. With the value 2 the upper limit is 128, not the 40 of the setting's own
    // list.
    if (c.setting == 1795) {
        const uint64_t kind = 2;
        ASSERT_EQ(settings::SetItemValue(1794, page_->current.devmode, page_->current.printer_data,
                                         settings::kTypeUInt16, 2, &kind),
                  settings::kItemDone);
    }
    // No row's list contains -77, so it shows whether the call wrote its outputs.
    int32_t minimum = -77;
    int32_t maximum = -77;
    EXPECT_EQ(GetControlValueRange(&records_[0], &control, &minimum, &maximum), c.result);
    EXPECT_EQ(minimum, c.minimum);
    EXPECT_EQ(maximum, c.maximum);
    ReleaseWindowCaches(&records_[0], &control, 1);
}

// A kind other than the combo box, so that the range is taken from the list.
constexpr uint16_t kUpDown = 10;
const ListSource kChoices{settings::kListChoice, settings::kTypeUInt16, {1, 2, 3}};

// For combo boxes 359, 306 and 385 have fixed limits, and 360 succeeds with the caller's numbers
// untouched. For the other kind, three choices give 1 to 3, while range and text lists use their
// first entry as minimum and the second as maximum, so -5 and 99 come back as they are. A single
// entry, 9 above 3, or 0xFFFF, which is -1 as a signed 16-bit number, fails with both limits 0.
INSTANTIATE_TEST_SUITE_P(
    Ranges, RangeTest,
    ::testing::Values(
        RangeCase{"combo 359 whatever its list", kKindComboBox, 359, kChoices, TRUE, 5, 24},
        RangeCase{"combo 306", kKindComboBox, 306, kChoices, TRUE, 7, 600},
        RangeCase{"combo 385", kKindComboBox, 385, kChoices, TRUE, 50, 240},
        RangeCase{"another combo keeps the caller's range", kKindComboBox, 360, kChoices, TRUE, -77, -77},
        RangeCase{"choices: 1..count", kUpDown, 360, kChoices, TRUE, 1, 3},
        RangeCase{"range list", kUpDown, 360, {settings::kListRange, settings::kTypeInt16, {-5, 99}}, TRUE, -5, 99},
        RangeCase{"one-entry range", kUpDown, 360, {settings::kListRange, settings::kTypeInt16, {7}}, FALSE, 0, 0},
        RangeCase{"minimum above maximum", kUpDown, 360, {settings::kListRange, settings::kTypeInt16, {9, 3}},
                  FALSE, 0, 0},
        RangeCase{"text lengths", kUpDown, 360, {settings::kListFreeText, settings::kTypeString, {1, 63}}, TRUE, 1,
                  63},
        RangeCase{"negative text length", kUpDown, 360,
                  {settings::kListFreeText, settings::kTypeString, {0xFFFF, 63}}, FALSE, 0, 0},
        RangeCase{"a list of kind 0", kUpDown, 360, {settings::kListNone, settings::kTypeInt16, {1, 2}}, FALSE, 0,
                  0},
        RangeCase{"1795 with address kind 2", kUpDown, 1795,
                  {settings::kListFreeText, settings::kTypeString, {0, 40}}, TRUE, 0, 128},
        RangeCase{"1795 in a combo box is not fixed", kKindComboBox, 1795,
                  {settings::kListFreeText, settings::kTypeString, {0, 40}}, TRUE, 0, 128}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return "row" + std::to_string(info.index); });

}  // namespace
}  // namespace kelv::ui
