// Window life cycle: a refused deactivation shows the page again with the user's unit,
// an activation resets the unit, a title with line feeds becomes a one-line caption, and
// a read-only sheet presents its controls by their flags.
#include "framework/window_life_cycle.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "framework/edit_fields.h"
#include "settings/items/item_access.h"
#include "test_window_sheet.h"
#include "win/commctrl.h"

namespace kelv::ui {
namespace {

constexpr char kModel[] =
    "file: LIFE.DDD\nversion: \"Life:1.0.1\"\nmodel_name: \"Life\"\nsections: {5: 2, 23: 0}\n"
    "features:\n"
    "  - id: 16\n"
    "    name: \"Stamp\\nand Forms\\n\"\n"
    "    default: 1\n"
    "    options:\n"
    "      - {name: \"Off\", value: {type: i16, value: 1}}\n";

settings::OptionList* BuildNameRange(uint16_t setting) {
    if (setting != 5129) return nullptr;
    settings::OptionList* list = settings::AllocOptionList(setting, 2);
    if (list == nullptr) return nullptr;
    list->kind = settings::kListFreeText;
    list->value_type = settings::kTypeString;
    list->entries[0].value = 1;
    list->entries[1].value = 24;
    return list;
}

const UINT kLetters[] = {100, 0};
const TextRules kRules{kLetters, nullptr, nullptr, nullptr, kNoId};
EditFieldSpec g_spec{};
EditFieldSpec* g_holder = &g_spec;
const uint32_t kName[] = {5129 | kEvaluateAtActivation};
const uint16_t kStaysEnabled = kFlagEnabledWhenReadOnly;
const uint16_t kUntouched = kFlagUntouchedWhenReadOnly;
const int32_t kExtraIds[] = {1510, kNoId};
const ControlDescriptor kControls[] = {
    {1501, 1, kName, kKindEditField, nullptr, &g_holder, kNoId, kNoId, nullptr},
    {1502, 0, nullptr, 7, nullptr, nullptr, kNoId, kNoId, &kStaysEnabled},
    {1503, 0, nullptr, 7, nullptr, nullptr, kNoId, kNoId, &kUntouched},
    {1504, 0, nullptr, 7, nullptr, nullptr, kNoId, kNoId, nullptr},
};
const ControlTable kTable{kControls, 4, 0, nullptr, kExtraIds, 0};
const WndInfo kWindow{13, 0, &kTable, nullptr};

class LifeCycleTest : public testing::ModelSheetTest {
  protected:
    void SetUp() override {
        ModelSheetTest::SetUp();
        OpenModel("Life", kModel);
        InstallStrings({{100, u"0x41,0x5A,0x61,0x7A"}});
        g_spec = {kEditText, 24, &kRules, nullptr, kEditCheckOnKillActive, nullptr};
        sheet_.Open(&kWindow, context_.get(), BuildNameRange);
        sheet_.sheet.printer = printer_;
        sheet_.AddChild(1501, u"EDIT", u"");
        for (int id : {1502, 1503, 1504, 1510}) sheet_.AddChild(id, u"BUTTON", u"x", BS_AUTOCHECKBOX);
        const std::u16string name = u"Front";
        ASSERT_EQ(settings::SetItemValueDirect(sheet_.record.devmode, sheet_.record.printer_data, 5129,
                                               settings::kTypeString, static_cast<LONG>(2 * name.size() + 2),
                                               static_cast<const void*>(name.c_str())),
                  settings::kItemDone);
        sheet_.Load();
    }
    void TearDown() override {
        (void)ClearPendingEditText(&sheet_.record, &kControls[0]);
        sheet_.Close();
        ModelSheetTest::TearDown();
    }
    int32_t Activate(WPARAM wparam) {
        NMHDR header{sheet_.window, 0, static_cast<UINT>(PSN_SETACTIVE)};
        return ActivateWindow(&sheet_.record, sheet_.window, WM_NOTIFY, wparam, reinterpret_cast<LPARAM>(&header),
                              kControls, 4);
    }
    int32_t Deactivate() {
        NMHDR header{sheet_.window, 0, static_cast<UINT>(PSN_KILLACTIVE)};
        return DeactivateWindow(&sheet_.record, sheet_.window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header),
                                kControls, 4);
    }

    testing::TestWindowSheet sheet_;
};

TEST_F(LifeCycleTest, RefusedDeactivationKeepsTheUnit) {
    SheetState& sheet = sheet_.sheet;
    sheet.measure_system = 0;
    struct Case {
        const char16_t* typed;
        int32_t answer;
        int16_t unit_after;  // the user chose inches on the page
    } cases[] = {{u"Back2", 1, 1}, {u"Back", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ASSERT_EQ(Activate(0), 0);
        EXPECT_EQ(sheet.current_unit, 0);  // an activation starts in the sheet's system
        EXPECT_EQ(sheet.active_window, 13);
        sheet.current_unit = 1;
        SetDlgItemTextW(sheet_.window, 1501, c.typed);
        EXPECT_EQ(Deactivate(), c.answer);
        EXPECT_EQ(sheet.current_unit, c.unit_after);
        // Refused: the page is shown again, its field ready; accepted: the field is let go.
        EXPECT_EQ(FindPendingEditText(sheet_.window, 1501) != nullptr, c.answer == 1);
        (void)ClearPendingEditText(&sheet_.record, &kControls[0]);
    }
    // Only the re-activation after a refusal keeps the unit.
    sheet.current_unit = 1;
    ASSERT_EQ(Activate(kReactivation), 0);
    EXPECT_EQ(sheet.current_unit, 1);
    sheet.measure_system = 1;
    sheet.current_unit = 0;
    ASSERT_EQ(Activate(0), 0);
    EXPECT_EQ(sheet.current_unit, 1);
}

// Through the dispatcher: a refused PSN_KILLACTIVE answers 1 with DWLP_MSGRESULT 1.
TEST_F(LifeCycleTest, ActivationSlotsThroughTheDispatcher) {
    NMHDR activate{sheet_.window, 0, static_cast<UINT>(PSN_SETACTIVE)};
    NMHDR leave{sheet_.window, 0, static_cast<UINT>(PSN_KILLACTIVE)};
    for (uint16_t frame : {kFrameMainPage, kFrameNestedPage, kFrameModalDialog}) {
        SlotHandler handler = nullptr;
        int32_t slot = -1;
        ASSERT_TRUE(LookupMessageSlot(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&activate), frame, &handler, &slot));
        EXPECT_EQ(handler, DefaultSetActive);
        ASSERT_TRUE(LookupMessageSlot(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&leave), frame, &handler, &slot));
        EXPECT_EQ(handler, DefaultKillActive);
    }
    struct Case {
        const char16_t* typed;
        int32_t result;
    } cases[] = {{u"Back2", 1}, {u"Back", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(InvokeMessageHandler(sheet_.window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&activate), 13,
                                       kFrameMainPage, DefaultSetActive, 2),
                  0);
        SetDlgItemTextW(sheet_.window, 1501, c.typed);
        SetWindowLongPtrW(sheet_.window, DWLP_MSGRESULT, 0);
        EXPECT_EQ(InvokeMessageHandler(sheet_.window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&leave), 13,
                                       kFrameMainPage, DefaultKillActive, 3),
                  c.result);
        EXPECT_EQ(GetWindowLongPtrW(sheet_.window, DWLP_MSGRESULT), 1);
        (void)ClearPendingEditText(&sheet_.record, &kControls[0]);
    }
    // Another message is not theirs.
    EXPECT_EQ(DefaultSetActive(sheet_.window, WM_COMMAND, 0, 0, 13, nullptr), 1);
    EXPECT_EQ(DefaultKillActive(sheet_.window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&activate), 13, nullptr), 1);
}

TEST_F(LifeCycleTest, CaptionFromAPendingTitleSetting) {
    SheetState& sheet = sheet_.sheet;
    SetWindowTextW(sheet_.window, u"Template caption");
    sheet.pending_title_setting = 0;
    EXPECT_TRUE(ApplyPendingTitle(sheet_.window, &sheet));
    WCHAR caption[64] = {};
    GetWindowTextW(sheet_.window, caption, 64);
    EXPECT_EQ(std::u16string(caption), u"Template caption");

    sheet.pending_title_setting = 16;
    EXPECT_TRUE(ApplyPendingTitle(sheet_.window, &sheet));
    GetWindowTextW(sheet_.window, caption, 64);
    EXPECT_EQ(std::u16string(caption), u"Stampand Forms");
    EXPECT_EQ(sheet.pending_title_setting, 0);
    // A setting the model does not know leaves the caption and is cleared too.
    sheet.pending_title_setting = 4444;
    EXPECT_FALSE(ApplyPendingTitle(sheet_.window, &sheet));
    EXPECT_EQ(sheet.pending_title_setting, 0);
}

TEST_F(LifeCycleTest, ReadOnlySheetPresentsControlsByTheirFlags) {
    sheet_.sheet.editable = 0;
    sheet_.record.editable = 0;
    HWND untouched = GetDlgItem(sheet_.window, 1503);
    EnableWindow(GetDlgItem(sheet_.window, 1502), FALSE);
    ASSERT_EQ(Activate(0), 0);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet_.window, 1502)));  // flag 1: enabled
    EXPECT_TRUE(IsWindowEnabled(untouched));                          // flag 4: as it was
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet_.window, 1504)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet_.window, 1501)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet_.window, 1510)));   // an extra id
    EXPECT_NE(GetWindowLongW(GetDlgItem(sheet_.window, 1510), GWL_STYLE) & WS_VISIBLE, 0);
}

}  // namespace
}  // namespace kelv::ui
