// List and combo boxes on a dialog of the windowing stand-in over a printer of the sample
// model: hidden options, sorted combos, settings lists (all hidden, shown disabled),
// double clicks that wrap, keys, re-activation that keeps entries, CBN_DROPDOWN, and
// option texts from a broken model (600 units with '&', tabs and carriage returns,
// duplicates, 500 options, a value not listed) drawn without overrun.
#include "framework/list_controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/binding.h"
#include "framework/control_kinds.h"
#include "framework/window_life_cycle.h"
#include "framework_test_support.h"
#include "platform/testhooks.h"
#include "sample_model_fixture.h"
#include "settings/items/item_access.h"
#include "settings/services/settings_utilities.h"
#include "user/commctrl_test_support.h"
#include "win/commctrl.h"

namespace kelv::ui {
namespace {

constexpr uint16_t kChoice = 16;   // three choices
constexpr uint16_t kSecond = 7;    // two choices
constexpr uint16_t kMany = 9;      // the broken model's options

std::vector<std::u16string> g_many;  // texts of setting 8, values 1000 on

using testing::GlobalText;

settings::OptionList* Build(uint16_t setting) {
    std::vector<std::u16string> texts;
    std::vector<int64_t> values;
    if (setting == kChoice) {
        texts = {u"One", u"Two\rtwo.frm", u"Three"};
        values = {1, 2, 3};
    } else if (setting == kSecond) {
        texts = {u"Portrait", u"Landscape"};
        values = {1, 2};
    } else if (setting == kMany) {
        texts = g_many;
        for (size_t i = 0; i < texts.size(); ++i) values.push_back(1000 + static_cast<int64_t>(i));
    } else {
        return nullptr;
    }
    settings::OptionList* list = settings::AllocOptionList(setting, static_cast<int32_t>(values.size()));
    if (list == nullptr) return nullptr;
    list->kind = settings::kListChoice;
    list->value_type = setting == kMany ? settings::kTypeInt32 : settings::kTypeInt16;
    list->title = GlobalText(setting == kChoice ? u"Count" : u"Orientation");
    for (size_t i = 0; i < values.size(); ++i)
        list->entries[i] = {static_cast<ULONG_PTR>(values[i]), GlobalText(texts[i]), nullptr, nullptr};
    return list;
}

INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DispatchFrameworkMessage(window, message, wparam, lparam, 1, kFrameModalDialog);
}

const uint32_t kChoiceIds[] = {kChoice | kEvaluateAtActivation};
const uint32_t kSettingsIds[] = {kChoice, kSecond};
const uint32_t kManyIds[] = {kMany};
const ListSpec kChoices{kListChoices, 0, 0, kListDoubleClickSteps, nullptr, nullptr, nullptr, nullptr};
const ListSpec kSortedCombo{kListChoices, 0, 0, kListStateIcons, nullptr, nullptr, nullptr, nullptr};
const ListSpec kLines{kListSettings, kLineTitle | kLineTabbedValue, 60, 0, nullptr, nullptr, nullptr, nullptr};
const ListSpec kDrawn{kListChoices, 0, 0, kListStateIcons, nullptr, nullptr, nullptr, nullptr};
const ControlDescriptor kControls[] = {
    {1501, 1, kChoiceIds, kKindListBox, nullptr, &kChoices, kNoId, kNoId, nullptr},
    {1502, 1, kChoiceIds, kKindComboBox, nullptr, &kSortedCombo, kNoId, kNoId, nullptr},
    {1503, 2, kSettingsIds, kKindListBox, nullptr, &kLines, kNoId, kNoId, nullptr},
    {1504, 1, kManyIds, kKindComboBox, nullptr, &kDrawn, kNoId, kNoId, nullptr},
};
const ControlTable kTable{kControls, static_cast<uint16_t>(std::size(kControls)), 0, nullptr, nullptr, 0};
const WndInfo kWindow{1, 0, &kTable, nullptr};

class ListControlTest : public testing::ResourceStringsTestOn<testing::SampleModelTest> {
  protected:
    void SetUp() override {
        ResourceStringsTestOn::SetUp();
        InstallStrings({{kStringNoSettings, u"No settings"}, {kStringShownDisabled, u"(fixed)"}});
        SetOptionListBuilderForTest(Build);
        Open("");
        Set(kChoice, 3);
        Set(kSecond, 1);
        sheet_.printer = printer_;
        sheet_.context = context_;
        sheet_.editable = 1;
        sheet_.sheet_kind = 1;
        const WndInfo* list[] = {&kWindow};
        table_ = CreateWindowTable(list, 1);
        ASSERT_NE(table_, nullptr);
        sheet_.window_table = table_;
    }
    // The dialog, with setting 9 holding `paper` over `many` options.
    void OpenDialog(std::vector<std::u16string> many = {u"A4"}, uint64_t paper = 1000) {
        g_many = std::move(many);
        Set(kMany, paper);
        page_ = CreatePageRecord(nullptr, &sheet_, &snapshot_, nullptr);
        ASSERT_NE(page_, nullptr);
        kelv::testing::DialogBuilder b(WS_POPUP, 252, 200, u"Lists");
        b.Item(0x83, u"", 1501, LBS_NOTIFY | LBS_WANTKEYBOARDINPUT | WS_BORDER, 7, 7, 80, 40)
            .Item(0x85, u"", 1502, CBS_DROPDOWNLIST | CBS_SORT, 90, 7, 80, 60)
            .Item(0x83, u"", 1503, LBS_NOTIFY | LBS_USETABSTOPS | WS_BORDER, 7, 50, 160, 40)
            .Item(0x85, u"", 1504, CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, 7, 100, 160, 80);
        dialog_ = CreateDialogIndirectParamW(nullptr, b.Get(), nullptr, DialogProcedure,
                                             reinterpret_cast<LPARAM>(page_));
        ASSERT_NE(dialog_, nullptr);
        ASSERT_TRUE(FillMessageRecord(&record_, dialog_, nullptr, 1, 0, kFrameModalDialog));
    }
    void TearDown() override {
        if (dialog_ != nullptr) {
            NMHDR header{dialog_, 0, static_cast<UINT>(kPsnReset)};
            (void)Send(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
            DestroyWindow(dialog_);
        }
        (void)RequestControlRefresh(&record_, 0, nullptr, nullptr);
        if (page_ != nullptr) {
            EXPECT_EQ(GetPtrListCount(page_->page_data[2]), 0);  // the icons went with the reset
            EXPECT_TRUE(FreePageRecord(&page_));
        }
        EXPECT_TRUE(FreeWindowTable(table_));
        SetOptionListBuilderForTest(nullptr);
        kelv::testhooks::ResetMessageQueue();
        (void)kelv::testhooks::TakeMessageBoxes();
        ResourceStringsTestOn::TearDown();
    }
    int32_t Send(UINT message, WPARAM wparam, LPARAM lparam) {
        return static_cast<int32_t>(DispatchFrameworkMessage(dialog_, message, wparam, lparam, 1, kFrameModalDialog));
    }
    int32_t Notify(int id, int code) {
        return Send(WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, id)));
    }
    int64_t Current(uint16_t setting) {
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        EXPECT_EQ(settings::GetItemValue(setting, page_->current.devmode, page_->current.printer_data, &type, &size,
                                         &slot),
                  settings::kItemDone);
        return settings::GetTypedValueAsInt(type, &slot);
    }
    std::vector<std::u16string> Items(int id) {
        const bool combo = id == 1502 || id == 1504;
        HWND control = GetDlgItem(dialog_, id);
        const auto count = static_cast<int32_t>(SendMessageW(control, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0));
        std::vector<std::u16string> items;
        for (int32_t i = 0; i < count; ++i) {
            std::u16string text;
            EXPECT_TRUE(GetListEntryText(control, combo ? 1 : 0, i, &text));
            items.push_back(text);
        }
        return items;
    }
    LRESULT Selection(int id) {
        const bool combo = id == 1502 || id == 1504;
        return SendDlgItemMessageW(dialog_, id, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
    }
    const ControlDescriptor* Descriptor(int id) {
        for (const ControlDescriptor& d : kControls)
            if (d.control_id == id) return &d;
        return nullptr;
    }

    SheetState sheet_;
    WindowTable* table_ = nullptr;
    PageRecord* page_ = nullptr;
    HWND dialog_ = nullptr;
    MessageRecord record_{};
};

TEST_F(ListControlTest, ActivationListsTheChoicesAndSelectsTheCurrentOne) {
    OpenDialog();
    EXPECT_EQ(Items(1501), (std::vector<std::u16string>{u"One", u"Two", u"Three"}));  // cut at the carriage return
    EXPECT_EQ(Selection(1501), 2);
    // The sorted combo box selects by text: "Three" stands second.
    EXPECT_EQ(Items(1502), (std::vector<std::u16string>{u"One", u"Three", u"Two"}));
    EXPECT_EQ(Selection(1502), 1);
    EXPECT_EQ(Items(1503), (std::vector<std::u16string>{u"Count\tThree", u"Orientation\tPortrait"}));
    EXPECT_EQ(Selection(1503), 0);
}

// An option in state 6 is not listed; when it is the current one the list box has no
// selection. A setting shown disabled (15) lists string 5157 as its value; a settings
// list of hidden settings shows string 391 alone.
TEST_F(ListControlTest, HiddenOptionsAndSettingsAreNotListed) {
    OpenDialog();
    ASSERT_TRUE(SetOptionDisplayState(dialog_, kChoice, 2, kStateHidden));
    ASSERT_TRUE(RefillListControl(&record_, Descriptor(1501), &kChoices, 0, TRUE, TRUE));
    EXPECT_EQ(Items(1501), (std::vector<std::u16string>{u"One", u"Two"}));
    EXPECT_EQ(Selection(1501), LB_ERR);
    // A read-only sheet lists the same, and a hidden setting's state is read, not applied:
    // the page shows its controls disabled as a whole.
    record_.editable = 0;
    ASSERT_TRUE(SetSettingDisplayState(dialog_, kChoice, kStateHidden));
    ASSERT_TRUE(RefillListControl(&record_, Descriptor(1501), &kChoices, 0, TRUE, TRUE));
    EXPECT_EQ(Items(1501), (std::vector<std::u16string>{u"One", u"Two"}));
    EXPECT_EQ(Selection(1501), LB_ERR);
    EXPECT_NE(GetWindowLongW(GetDlgItem(dialog_, 1501), GWL_STYLE) & WS_VISIBLE, 0);
    record_.editable = 1;
    ASSERT_TRUE(SetSettingDisplayState(dialog_, kChoice, 0));
    ASSERT_TRUE(SetSettingDisplayState(dialog_, kSecond, kStateShownDisabled));
    ASSERT_TRUE(RefillListControl(&record_, Descriptor(1503), &kLines, 0, TRUE, TRUE));
    EXPECT_EQ(Items(1503), (std::vector<std::u16string>{u"Count\tThree", u"Orientation\t(fixed)"}));
    ASSERT_TRUE(SetSettingDisplayState(dialog_, kChoice, kStateHidden));
    ASSERT_TRUE(SetSettingDisplayState(dialog_, kSecond, kStateHidden));
    ASSERT_TRUE(RefillListControl(&record_, Descriptor(1503), &kLines, 0, TRUE, TRUE));
    EXPECT_EQ(Items(1503), (std::vector<std::u16string>{u"No settings"}));
}

// A double click steps to the next option, wrapping from the last to the first.
TEST_F(ListControlTest, DoubleClicksWrapToTheFirstOption) {
    OpenDialog();
    EXPECT_EQ(Notify(1501, LBN_DBLCLK), 0);
    EXPECT_EQ(Current(kChoice), 1);
    EXPECT_EQ(Selection(1501), 0);
    EXPECT_EQ(Notify(1501, LBN_DBLCLK), 0);
    EXPECT_EQ(Current(kChoice), 2);
}

TEST_F(ListControlTest, KeysSelectAndApplyAtOnce) {
    OpenDialog();
    const auto key = [this](int vk) {
        return Send(WM_VKEYTOITEM, MAKEWPARAM(vk, 0), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, 1501)));
    };
    const struct {
        int vk;
        int32_t result;
        int64_t value;
        LRESULT selection;
    } rows[] = {
        {VK_PRIOR, -2, 1, 0},  // the first option, applied
        {VK_UP, -2, 1, 0},     // nothing above the first
        {VK_LEFT, -2, 1, 0},
        {VK_DOWN, -2, 2, 1},
        {VK_END, -2, 3, 2},
        {VK_RIGHT, -2, 3, 2},  // nothing below the last
        {VK_HOME, -2, 1, 0},
        {VK_F1, -1, 1, 0},     // not a list key: the list box's own
    };
    for (const auto& r : rows) {
        EXPECT_EQ(key(r.vk), r.result) << r.vk;
        EXPECT_EQ(Current(kChoice), r.value) << r.vk;
        EXPECT_EQ(Selection(1501), r.selection) << r.vk;
    }
}

// The activation after a refused deactivation keeps the entries; a selection in the list
// reaches the setting; CBN_DROPDOWN evaluates the options again, so a state set aside by
// hand gives way to the engine's.
TEST_F(ListControlTest, ReactivationKeepsEntriesAndDropDownEvaluatesAgain) {
    OpenDialog();
    SendDlgItemMessageW(dialog_, 1501, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"kept"));
    NMHDR header{dialog_, 0, static_cast<UINT>(kPsnSetActive)};
    EXPECT_EQ(Send(WM_NOTIFY, kReactivation, reinterpret_cast<LPARAM>(&header)), 0);
    EXPECT_EQ(Items(1501).back(), u"kept");
    SendDlgItemMessageW(dialog_, 1501, LB_SETCURSEL, 1, 0);
    EXPECT_EQ(Notify(1501, LBN_SELCHANGE), 0);
    EXPECT_EQ(Current(kChoice), 2);
    EXPECT_EQ(Items(1501).back(), u"kept");  // its own change only selects again
    ASSERT_TRUE(SetOptionDisplayState(dialog_, kChoice, 0, kStateHidden));
    ASSERT_TRUE(RefillListControl(&record_, Descriptor(1502), &kSortedCombo, 1, TRUE, TRUE));
    EXPECT_EQ(Items(1502), (std::vector<std::u16string>{u"Three", u"Two"}));
    EXPECT_EQ(Notify(1502, CBN_DROPDOWN), 0);
    EXPECT_EQ(Items(1502), (std::vector<std::u16string>{u"One", u"Three", u"Two"}));
    EXPECT_EQ(Current(kChoice), 2);  // the selection still shows the value
}

// Option texts of a broken model: long with '&', tabs and carriage returns, repeated, and
// many; every entry is read with its length asked first and drawn cut to 127 units.
TEST_F(ListControlTest, BrokenOptionTextsAreListedAndDrawnWithinBounds) {
    std::u16string long_text;
    for (int i = 0; i < 60; ++i) long_text += u"&Tab\t\rPart";  // 600 units
    std::vector<std::u16string> many = {long_text, u"Same", u"Same"};
    for (int i = 3; i < 500; ++i) many.push_back(u"Option " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)));
    const struct {
        uint64_t value;
        size_t entries;
        LRESULT selection;
    } rows[] = {
        {1000, 500, 0},  // the long text selected
        {1002, 500, 2},  // the second of two equal texts, by position
        {999, 0, CB_ERR},  // a value not listed: the list is not filled
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.value);
        OpenDialog(many, r.value);
        const std::vector<std::u16string> items = Items(1504);
        ASSERT_EQ(items.size(), r.entries);
        EXPECT_EQ(Selection(1504), r.selection);
        if (r.entries != 0) {
            // Shown up to the last carriage return: 594 units.
            EXPECT_EQ(items[0], long_text.substr(0, long_text.rfind(u'\r')));
            HWND combo = GetDlgItem(dialog_, 1504);
            HDC screen = GetDC(dialog_);
            HDC dc = CreateCompatibleDC(screen);
            HBITMAP bitmap = CreateCompatibleBitmap(screen, 300, 20);
            HGDIOBJ old = SelectObject(dc, bitmap);
            DRAWITEMSTRUCT item{ODT_COMBOBOX, 1504, 0, ODA_DRAWENTIRE, ODS_SELECTED, combo, dc, {0, 0, 300, 20}, 0};
            EXPECT_EQ(Send(WM_DRAWITEM, 1504, reinterpret_cast<LPARAM>(&item)), 1);
            EXPECT_EQ(GetPixel(dc, 299, 19), GetSysColor(COLOR_HIGHLIGHT));  // the selected entry's background
            item.itemState = 0;
            EXPECT_EQ(Send(WM_DRAWITEM, 1504, reinterpret_cast<LPARAM>(&item)), 1);
            EXPECT_EQ(GetPixel(dc, 299, 19), GetSysColor(COLOR_WINDOW));
            item.itemID = static_cast<UINT>(-1);
            EXPECT_EQ(Send(WM_DRAWITEM, 1504, reinterpret_cast<LPARAM>(&item)), 0);
            SelectObject(dc, old);
            DeleteObject(bitmap);
            DeleteDC(dc);
            ReleaseDC(dialog_, screen);
        }
        NMHDR header{dialog_, 0, static_cast<UINT>(kPsnReset)};
        (void)Send(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
        DestroyWindow(dialog_);
        dialog_ = nullptr;
        (void)RequestControlRefresh(&record_, 0, nullptr, nullptr);
        EXPECT_TRUE(FreePageRecord(&page_));
    }
}

TEST(ListTexts, CarriageReturnsCutTheShownText) {
    const struct {
        const char16_t* text;
        const char16_t* cut;  // null: no copy
    } rows[] = {
        {u"Plain", nullptr},
        {u"Forms\rLandscape.frm", u"Forms"},
        {u"a\rb\rc", u"a\rb"},
        {u"\r", u""},
    };
    for (const auto& r : rows) {
        WCHAR* out = nullptr;
        ASSERT_TRUE(CutAtLastCarriageReturn(r.text, &out));
        if (r.cut == nullptr) {
            EXPECT_EQ(out, nullptr);
        } else {
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(std::u16string(out), r.cut);
            GlobalFree(out);
        }
    }
    EXPECT_FALSE(CutAtLastCarriageReturn(u"x", nullptr));
}

}  // namespace
}  // namespace kelv::ui
