// The default kind handlers on a modal dialog of the windowing stand-in over a printer of
// the sample model: radio groups (a button the group does not list, one past the options),
// a one-option check box, a scroll bar and a trackbar over -10..10, statics, a file-name
// text, ranges wider than 16 bits, and the states of push buttons and group boxes.
#include "framework/control_kinds.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/binding.h"
#include "framework/edit_fields.h"
#include "framework/window_life_cycle.h"
#include "framework_test_support.h"
#include "platform/testhooks.h"
#include "sample_model_fixture.h"
#include "settings/services/settings_utilities.h"
#include "user/commctrl_test_support.h"
#include "win/commctrl.h"

namespace kelv::ui {
namespace {

struct ListSource {
    WORD kind;
    settings::ItemValueType type;
    std::vector<int64_t> values;
    std::vector<std::u16string> texts;
};
// Orientation (7) portrait or landscape, scale (11) over -10..10, paper length (9) over a
// range wider than 16 bits, duplex (16) with a single option.
const std::map<uint16_t, ListSource> kLists = {
    {7, {settings::kListChoice, settings::kTypeInt16, {1, 2}, {u"Portrait", u"Forms\rLandscape.frm"}}},
    {11, {settings::kListRange, settings::kTypeInt16, {-10, 10}, {}}},
    {9, {settings::kListRange, settings::kTypeInt32, {-40000, 70000}, {}}},
    {16, {settings::kListChoice, settings::kTypeInt16, {1}, {u"Simplex"}}},
};

using testing::GlobalText;

settings::OptionList* Build(uint16_t setting) {
    const auto it = kLists.find(setting);
    if (it == kLists.end()) return nullptr;
    const ListSource& source = it->second;
    settings::OptionList* list = settings::AllocOptionList(setting, static_cast<int32_t>(source.values.size()));
    if (list == nullptr) return nullptr;
    list->kind = source.kind;
    list->value_type = source.type;
    for (size_t i = 0; i < source.values.size(); ++i) {
        list->entries[i].value = static_cast<ULONG_PTR>(source.values[i]);
        if (i < source.texts.size()) list->entries[i].text = GlobalText(source.texts[i]);
    }
    return list;
}

INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DispatchFrameworkMessage(window, message, wparam, lparam, 1, kFrameModalDialog);
}

const uint32_t kOrientation[] = {7};
const uint32_t kScale[] = {11};
const uint32_t kLength[] = {9};
const uint32_t kDuplex[] = {16};
const int32_t kGroupIds[] = {1301, 1302};
const int32_t kLongGroupIds[] = {1301, 1302, 1304};
const RadioSpec kGroup{2, kGroupIds};
const RadioSpec kLongGroup{3, kLongGroupIds};  // a third button for a two-option setting
const ScrollSpec kScroll{0, 5};
const TrackbarSpec kTrack{5, 0, 0};
const UpDownSpec kUpDown{0};
const StaticSpec kOptionText{kStaticOptionText, 0};
const StaticSpec kNoString{kStaticResourceString, 0};
const StaticSpec kNegativeString{kStaticResourceString, 0x1FFFF};  // low 16 bits: -1
const StaticSpec kString{kStaticResourceString, 700};
const FileNameTextSpec kFileName{kNoId};
const IconSpec kIcon{1, 1, 0};
EditFieldSpec g_buddy{kEditNumeric | kEditSigned, 6, nullptr, nullptr, 0, nullptr};
EditFieldSpec* g_buddy_holder = &g_buddy;
const ControlDescriptor kControls[] = {
    {1301, 1, kOrientation, kKindRadioButton, nullptr, &kGroup, kNoId, kNoId, nullptr},
    {1302, 1, kOrientation, kKindRadioButton, nullptr, &kGroup, kNoId, kNoId, nullptr},
    {1303, 1, kOrientation, kKindRadioButton, nullptr, &kGroup, kNoId, kNoId, nullptr},
    {1304, 1, kOrientation, kKindRadioButton, nullptr, &kLongGroup, kNoId, kNoId, nullptr},
    {1401, 1, kDuplex, kKindCheckBox, nullptr, nullptr, kNoId, kNoId, nullptr},
    {1501, 1, kScale, kKindScrollBar, nullptr, &kScroll, kNoId, kNoId, nullptr},
    {1601, 1, kScale, kKindTrackbar, nullptr, &kTrack, kNoId, kNoId, nullptr},
    {1602, 1, kLength, kKindTrackbar, nullptr, &kTrack, kNoId, kNoId, nullptr},
    {1701, 1, kOrientation, kKindStaticText, nullptr, &kOptionText, kNoId, kNoId, nullptr},
    {1702, 1, kOrientation, kKindStaticText, nullptr, &kNoString, kNoId, kNoId, nullptr},
    {1703, 1, kOrientation, kKindStaticText, nullptr, &kNegativeString, kNoId, kNoId, nullptr},
    {1704, 1, kOrientation, kKindStaticText, nullptr, &kString, kNoId, kNoId, nullptr},
    {1801, 1, kOrientation, kKindFileNameText, nullptr, &kFileName, kNoId, kNoId, nullptr},
    {1901, 1, kLength, kKindUpDown, nullptr, &kUpDown, kNoId, kNoId, nullptr},
    {1902, 1, kLength, kKindEditField, nullptr, &g_buddy_holder, kNoId, kNoId, nullptr},
    {2001, 1, kOrientation, kKindIcon, nullptr, &kIcon, kNoId, kNoId, nullptr},
};
const ControlTable kTable{kControls, static_cast<uint16_t>(std::size(kControls)), 0, nullptr, nullptr, 0};
const WndInfo kWindow{1, 0, &kTable, nullptr};

class ControlKindsTest : public testing::ResourceStringsTestOn<testing::SampleModelTest> {
  protected:
    void SetUp() override {
        ResourceStringsTestOn::SetUp();
        InstallStrings({{700, u"From resources"}, {kSingleByteDigitRanges, u"0x30,0x39"}, {kMinusSign, u"-"}});
        INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
        ASSERT_TRUE(InitCommonControlsEx(&classes));
        SetOptionListBuilderForTest(Build);
        Open("");
        Set(11, 3);  // scale 3: scroll position 13
        sheet_.printer = printer_;
        sheet_.context = context_;
        sheet_.editable = 1;
        sheet_.sheet_kind = 2;
        const WndInfo* list[] = {&kWindow};
        table_ = CreateWindowTable(list, 1);
        ASSERT_NE(table_, nullptr);
        sheet_.window_table = table_;
        page_ = CreatePageRecord(nullptr, &sheet_, &snapshot_, nullptr);
        ASSERT_NE(page_, nullptr);
        kelv::testing::DialogBuilder b(WS_POPUP, 252, 200, u"Kinds");
        b.Item(0x80, u"", 1301, BS_AUTORADIOBUTTON, 7, 7, 60, 10)
            .Item(0x80, u"", 1302, BS_AUTORADIOBUTTON, 7, 21, 60, 10)
            .Item(0x80, u"", 1303, BS_AUTORADIOBUTTON, 7, 35, 60, 10)
            .Item(0x80, u"", 1304, BS_AUTORADIOBUTTON, 7, 49, 60, 10)
            .Item(0x80, u"", 1401, BS_AUTOCHECKBOX, 7, 63, 60, 10)
            .Item(0x84, u"", 1501, SBS_HORZ, 90, 7, 100, 10)
            .Item(TRACKBAR_CLASSW, u"", 1601, 0, 90, 21, 100, 14)
            .Item(TRACKBAR_CLASSW, u"", 1602, 0, 90, 35, 100, 14)
            .Item(0x82, u"keep", 1701, 0, 90, 49, 100, 10)
            .Item(0x82, u"keep", 1702, 0, 90, 63, 100, 10)
            .Item(0x82, u"keep", 1703, 0, 90, 77, 100, 10)
            .Item(0x82, u"keep", 1704, 0, 90, 91, 100, 10)
            .Item(0x82, u"keep", 1801, 0, 90, 105, 100, 10)
            .Item(0x81, u"", 1902, WS_BORDER, 90, 119, 40, 12)
            .Item(UPDOWN_CLASSW, u"", 1901, 0, 130, 119, 10, 12)
            .Item(0x82, u"", 2001, SS_ICON | WS_BORDER, 200, 7, 10, 10);
        dialog_ = CreateDialogIndirectParamW(nullptr, b.Get(), nullptr, DialogProcedure,
                                             reinterpret_cast<LPARAM>(page_));
        ASSERT_NE(dialog_, nullptr);
    }
    void TearDown() override {
        if (dialog_ != nullptr && !reset_) {
            NMHDR header{dialog_, 0, static_cast<UINT>(kPsnReset)};
            (void)DispatchFrameworkMessage(dialog_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header), 1,
                                           kFrameModalDialog);
        }
        if (dialog_ != nullptr) DestroyWindow(dialog_);
        if (page_ != nullptr) {
            EXPECT_EQ(GetPtrListCount(page_->control_states), 0);
            EXPECT_TRUE(FreePageRecord(&page_));
        }
        if (table_ != nullptr) {
            EXPECT_TRUE(FreeWindowTable(table_));
        }
        SetOptionListBuilderForTest(nullptr);
        kelv::testhooks::ResetMessageQueue();
        ResourceStringsTestOn::TearDown();
    }
    int32_t Send(UINT message, WPARAM wparam, LPARAM lparam) {
        return static_cast<int32_t>(DispatchFrameworkMessage(dialog_, message, wparam, lparam, 1, kFrameModalDialog));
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
    HWND Item(int id) { return GetDlgItem(dialog_, id); }
    std::u16string Text(int id) {
        WCHAR text[64] = {};
        GetDlgItemTextW(dialog_, id, text, 64);
        return text;
    }

    SheetState sheet_;
    WindowTable* table_ = nullptr;
    PageRecord* page_ = nullptr;
    HWND dialog_ = nullptr;
    bool reset_ = false;
};

TEST_F(ControlKindsTest, ActivationShowsEveryKindFromItsSetting) {
    const struct {
        int id;
        UINT checked;  // radio buttons and check boxes
        bool enabled;
    } buttons[] = {
        {1301, BST_CHECKED, true},     // portrait, option 0
        {1302, BST_UNCHECKED, true},
        {1303, BST_UNCHECKED, false},  // not listed by its group
        {1304, BST_UNCHECKED, false},  // option 2 of a two-option setting
        {1401, BST_UNCHECKED, false},  // a check box over one option
    };
    for (const auto& b : buttons) {
        EXPECT_EQ(IsDlgButtonChecked(dialog_, b.id), b.checked) << b.id;
        EXPECT_EQ(IsWindowEnabled(Item(b.id)) != FALSE, b.enabled) << b.id;
    }
    // Scroll bar over -10..10: positions 0..20, scale 3 at 13.
    int low = -1, high = -1;
    ASSERT_TRUE(GetScrollRange(Item(1501), SB_CTL, &low, &high));
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 20);
    EXPECT_EQ(GetScrollPos(Item(1501), SB_CTL), 13);
    EXPECT_EQ(SendMessageW(Item(1601), TBM_GETPOS, 0, 0), 3);
    EXPECT_EQ(SendMessageW(Item(1601), TBM_GETRANGEMIN, 0, 0), -10);
    EXPECT_EQ(SendMessageW(Item(1601), TBM_GETRANGEMAX, 0, 0), 10);
    // Ranges past 16 bits: each half clamped, never wrapped.
    EXPECT_EQ(SendMessageW(Item(1602), TBM_GETRANGEMIN, 0, 0), -32768);
    EXPECT_EQ(SendMessageW(Item(1602), TBM_GETRANGEMAX, 0, 0), 32767);
    EXPECT_EQ(SendMessageW(Item(1901), UDM_GETRANGE, 0, 0), MAKELONG(32767, static_cast<WORD>(-32768)));
    // Statics: the option's text, a kept text for string ids 0 and -1, a resource string.
    EXPECT_EQ(Text(1701), u"Portrait");
    EXPECT_EQ(Text(1702), u"keep");
    EXPECT_EQ(Text(1703), u"keep");
    EXPECT_EQ(Text(1704), u"From resources");
    EXPECT_EQ(Text(1801), u"");  // "Portrait" holds no carriage return
}

TEST_F(ControlKindsTest, WhatTheUserDoesReachesTheSettingAndEveryControlFollows) {
    // A click on the second radio button: landscape, and the window redisplays.
    CheckRadioButton(dialog_, 1301, 1302, 1302);
    EXPECT_EQ(Send(WM_COMMAND, MAKEWPARAM(1302, BN_CLICKED), reinterpret_cast<LPARAM>(Item(1302))), 0);
    EXPECT_EQ(Current(7), 2);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, 1301), UINT{BST_UNCHECKED});
    EXPECT_EQ(IsDlgButtonChecked(dialog_, 1302), UINT{BST_CHECKED});
    EXPECT_EQ(Text(1701), u"Forms\rLandscape.frm");
    EXPECT_EQ(Text(1801), u"Landscape.frm");
    // UM_CONTROL2 cycles the radio's setting on to its next option, portrait.
    EXPECT_EQ(Send(kUmControl2, 1301, 0), 1);
    EXPECT_EQ(Current(7), 1);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, 1301), UINT{BST_CHECKED});
    // Codes a scroll bar or trackbar does not serve are left to the dialog manager.
    EXPECT_EQ(Send(WM_HSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(Item(1501))), 1);
    EXPECT_EQ(Send(WM_HSCROLL, MAKEWPARAM(TB_PAGEDOWN, 0), reinterpret_cast<LPARAM>(Item(1601))), 1);
    EXPECT_EQ(Current(11), 3);
    // A click on the one-option check box changes nothing.
    EXPECT_EQ(Send(WM_COMMAND, MAKEWPARAM(1401, BN_CLICKED), reinterpret_cast<LPARAM>(Item(1401))), 0);
    EXPECT_FALSE(IsWindowEnabled(Item(1401)));
}

// An up-down steps one unit from what its buddy edit field shows when that is a valid
// number in range, else from the setting; a step that does not move shows the setting in
// the buddy again; a read-only buddy takes no steps.
TEST_F(ControlKindsTest, AnUpDownStepsFromWhatItsBuddyShows) {
    const auto step = [this](LONG position) {
        return Send(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(position)),
                    reinterpret_cast<LPARAM>(Item(1901)));
    };
    const LONG start = static_cast<LONG>(Current(9));
    ASSERT_LT(start, 30000);
    EXPECT_EQ(step(start + 1), 0);  // the buddy shows the setting
    EXPECT_EQ(Current(9), start + 1);
    SetDlgItemTextW(dialog_, 1902, u"500");
    EXPECT_EQ(step(start + 2), 0);
    EXPECT_EQ(Current(9), 501);
    SetDlgItemTextW(dialog_, 1902, u"5x");  // not a number: the step counts from the setting
    EXPECT_EQ(step(502), 0);
    EXPECT_EQ(Current(9), 502);
    SetDlgItemTextW(dialog_, 1902, u"5x");
    EXPECT_EQ(step(502), 0);  // no move
    EXPECT_EQ(Current(9), 502);
    EXPECT_EQ(Text(1902), u"502");
    ASSERT_NE(FindPendingEditText(dialog_, 1902), nullptr);
    EXPECT_EQ(FindPendingEditText(dialog_, 1902)->busy, 0);
    SendDlgItemMessageW(dialog_, 1902, EM_SETREADONLY, TRUE, 0);
    EXPECT_EQ(step(503), 0);
    EXPECT_EQ(Current(9), 502);
}

TEST_F(ControlKindsTest, AnIconIsSubclassedUntilTheResetOrItsEnd) {
    HWND icon = Item(2001);
    const uint64_t by_dialog = reinterpret_cast<uint64_t>(dialog_);
    ASSERT_NE(FindPageData(2, dialog_, 2001, by_dialog), nullptr);  // keyed by control and window
    RECT client{};
    ASSERT_TRUE(GetClientRect(icon, &client));
    EXPECT_EQ(client.right, GetSystemMetrics(SM_CXICON));
    EXPECT_EQ(client.bottom, GetSystemMetrics(SM_CYICON));
    const IconSpec* asked = nullptr;
    EXPECT_EQ(Send(kUmControl0, 2001, reinterpret_cast<LPARAM>(&asked)), 0);
    EXPECT_EQ(asked, &kIcon);
    EXPECT_EQ(Send(kUmControl0, 2001, 0), 1);
    // A second activation keeps the one subclass.
    NMHDR header{dialog_, 0, static_cast<UINT>(kPsnSetActive)};
    EXPECT_EQ(Send(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header)), 0);
    EXPECT_EQ(GetPtrListCount(page_->page_data[2]), 1);
    // The reset puts the procedure back and frees its block.
    const LONG_PTR subclassed = GetWindowLongPtrW(icon, GWLP_WNDPROC);
    header.code = static_cast<UINT>(kPsnReset);
    EXPECT_EQ(Send(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header)), 1);
    reset_ = true;
    EXPECT_EQ(GetPtrListCount(page_->page_data[2]), 0);
    EXPECT_NE(GetWindowLongPtrW(icon, GWLP_WNDPROC), subclassed);
}

TEST_F(ControlKindsTest, AnIconThatEndsSubclassedGivesItsBlockBack) {
    ASSERT_EQ(GetPtrListCount(page_->page_data[2]), 1);
    MessageRecord record{};
    ASSERT_TRUE(FillMessageRecord(&record, dialog_, nullptr, 1, 0, kFrameModalDialog));
    ReleaseWindowCaches(&record, kControls, static_cast<int32_t>(std::size(kControls)));
    reset_ = true;
    DestroyWindow(dialog_);  // the icon is still subclassed as it ends
    dialog_ = nullptr;
    EXPECT_EQ(GetPtrListCount(page_->page_data[2]), 0);
}

TEST(ControlStates, ScrollCodesMoveTheValueWithinItsRange) {
    const struct {
        uint32_t direction;
        int code;
        WORD thumb;
        int32_t current, minimum, maximum;
        BOOL handled;
        int32_t value;
    } rows[] = {
        {0, SB_THUMBPOSITION, 5, 3, -10, 10, TRUE, -5},  // positions 0..20 stand for -10..10
        {0, SB_THUMBTRACK, 20, 3, -10, 10, TRUE, 10},
        {0, SB_THUMBPOSITION, 7, 3, 5, 50, TRUE, 7},  // a range from 5 is not shifted
        {0, SB_TOP, 0, 3, -10, 10, TRUE, 10},         // the top is the high end
        {1, SB_TOP, 0, 3, -10, 10, TRUE, -10},        // ... or the low end
        {0, SB_BOTTOM, 0, 3, -10, 10, TRUE, -10},
        {1, SB_BOTTOM, 0, 3, -10, 10, TRUE, 10},
        {0, SB_LINEUP, 0, 3, -10, 10, TRUE, 4},
        {1, SB_LINEUP, 0, 3, -10, 10, TRUE, 2},
        {0, SB_LINEDOWN, 0, -10, -10, 10, TRUE, -10},  // clamped at the range's end
        {0, SB_PAGEDOWN, 0, 3, -10, 10, TRUE, -2},     // page step 5
        {0, SB_PAGEUP, 0, 8, -10, 10, TRUE, 10},
        {0, SB_ENDSCROLL, 0, 3, -10, 10, FALSE, 0},
    };
    for (const auto& r : rows) {
        int32_t value = 0;
        EXPECT_EQ(ComputeScrollValue(r.direction, 5, r.code, r.thumb, r.current, r.minimum, r.maximum, &value),
                  r.handled)
            << r.direction << "/" << r.code;
        if (r.handled) {
            EXPECT_EQ(value, r.value) << r.direction << "/" << r.code;
        }
    }
}

TEST(ControlStates, PushButtonsAndGroupsFollowTheirConflictCode) {
    const struct {
        int32_t editable;
        uint16_t code;
        uint16_t state;
        bool visible;
        bool enabled;
    } rows[] = {
        {0, 7, kStateDisabled, true, false},  // read-only: code 7 shown disabled
        {0, 0, kStateShow, true, true},
        {0, 6, kStateHidden, false, false},
        {1, 7, 7, true, true},  // an editable sheet takes the code itself
        {1, 15, kStateShownDisabled, true, false},
        {1, 14, kStateEditReadOnly, true, true},
    };
    HWND parent = kelv::testhooks::CreateHeadlessWindow(true);
    HWND button = CreateWindowExW(0, u"Button", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, nullptr, nullptr,
                                  nullptr);
    ASSERT_NE(button, nullptr);
    for (const auto& r : rows) {
        const uint16_t state = ConstraintDisplayState(r.editable, r.code);
        EXPECT_EQ(state, r.state) << r.editable << "/" << r.code;
        ASSERT_TRUE(ApplyDisplayState(button, state));
        EXPECT_EQ((GetWindowLongW(button, GWL_STYLE) & WS_VISIBLE) != 0, r.visible) << r.code;
        EXPECT_EQ(IsWindowEnabled(button) != FALSE, r.enabled) << r.code;
    }
    EXPECT_FALSE(ApplyDisplayState(nullptr, 0));
    // Combo boxes: read-only (14) is disabled.
    ASSERT_TRUE(ApplyComboDisplayState(button, kStateEditReadOnly));
    EXPECT_FALSE(IsWindowEnabled(button));
    DestroyWindow(button);
    DestroyWindow(parent);
    // Range halves.
    EXPECT_EQ(PackUpDownRange(-10, 10), MAKELPARAM(10, static_cast<WORD>(-10)));
    EXPECT_EQ(PackTrackbarRange(-70000, 70000), MAKELPARAM(static_cast<WORD>(-32768), 32767));
}

}  // namespace
}  // namespace kelv::ui
