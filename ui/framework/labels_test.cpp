// Labels: the mnemonic label built within its buffer, labels rewritten after a change,
// display states on labels of editable and read-only sheets, the unit radio pair and
// unit labels, and controls shown by another control's setting.
#include "framework/labels.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/binding.h"
#include "framework/page_records.h"
#include "framework_test_support.h"
#include "test_window_sheet.h"
#include "platform/testhooks.h"
#include "settings/model/model_context.h"
#include "win/commctrl.h"

namespace kelv::ui {
namespace {

const testing::StringTable kStrings = {
    {5188, u"&"},         // the mnemonic marker
    {3000, u"&O"},        // mnemonic texts
    {3001, u"&P"},
    {3002, u"(&Z)"},
    {3003, u"&"},         // a marker without a letter
    {466, u":"},          // suffixes
    {477, u"..."},
    {460, u"mm"},
    {461, u"in"},
    {7000, u"Paper & Output"},
    {730, u"%1s - %2s %3s"},  // range texts
    {2012, u"mm"},
    {2013, u"in"},
    {9241, u"."},  // the decimal separator
};

class LabelTextTest : public testing::ResourceStringsTest {
  protected:
    void SetUp() override {
        ResourceStringsTest::SetUp();
        InstallStrings(kStrings);
        module_ = settings::GetResourceModule();
        ASSERT_NE(module_, nullptr);
    }
    std::u16string Build(const std::u16string& name, int32_t mnemonic, int32_t suffix, const char16_t* extra) {
        WCHAR out[kLabelChars];
        std::fill(std::begin(out), std::end(out), u'#');
        if (!BuildMnemonicLabel(module_, out, kLabelChars, name.c_str(), mnemonic, suffix, extra)) return u"<failed>";
        return out;
    }
    HINSTANCE module_ = nullptr;
};

TEST_F(LabelTextTest, MnemonicLabels) {
    struct Case {
        const char* what;
        std::u16string name;
        int32_t mnemonic, suffix;
        const char16_t* extra;
        std::u16string label;
    };
    const Case cases[] = {
        {"letter in the name", u"Paper & Output", 3000, 466, nullptr, u"Paper && &Output:"},
        {"first letter of either case", u"Output paper", 3001, 466, nullptr, u"Out&put paper:"},
        {"letter absent: whole mnemonic after the extra", u"Copies", 3002, 466, u" 1-999", u"Copies 1-999(&Z):"},
        {"no mnemonic", u"Copies", kNoId, 477, nullptr, u"Copies..."},
        {"no suffix", u"Staple", 3001, kNoId, nullptr, u"Sta&ple"},
        {"letter absent, no suffix", u"Copies", 3001, kNoId, nullptr, u"Co&pies"},
        {"letter absent, whole text", u"Staple", 3002, kNoId, nullptr, u"Staple(&Z)"},
        {"marker without a letter", u"Staple", 3003, 466, nullptr, u"Staple&:"},
        {"an escaped '&' is not the letter", u"& more", 3003, kNoId, nullptr, u"&& more&"},
        {"empty name", u"", 3000, 466, u" 1-5", u" 1-5&O:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Build(c.name, c.mnemonic, c.suffix, c.extra), c.label);
    }
    WCHAR out[kLabelChars] = {};
    ASSERT_TRUE(LoadMnemonicLabel(module_, out, kLabelChars, 7000, 3000, 466, nullptr));
    EXPECT_EQ(std::u16string(out), u"Paper && &Output:");
    EXPECT_FALSE(LoadMnemonicLabel(module_, out, kLabelChars, kNoId, 3000, 466, nullptr));
}

// Whatever the parts, the label keeps inside its 257 units: the name gives way first and
// is never cut inside an escaped '&' or before a marked letter.
TEST_F(LabelTextTest, LongNamesAreCutBeforeTheirTail) {
    const std::u16string extra40(40, u'x');
    struct Case {
        const char* what;
        std::u16string name;
        int32_t mnemonic;
        const char16_t* extra;
        std::u16string label;
    };
    const std::u16string b210(210, u'B');
    const std::u16string b214(214, u'B');
    const Case cases[] = {
        // 300 units are escaped to 254; with 45 units of tail 211 remain for the name.
        {"plain long name", std::u16string(300, u'A'), 3002, extra40.c_str(),
         std::u16string(211, u'A') + extra40 + u"(&Z):"},
        // The 211th unit would split "&&": the cut comes before it.
        {"cut before an escaped '&'", b210 + u"&tail", 3002, extra40.c_str(), b210 + extra40 + u"(&Z):"},
        // A marked letter stays with its '&' or goes with it: 216 units do not fit in 215.
        {"cut before a marked letter", b214 + u"O", 3000, extra40.c_str(), b214 + extra40 + u":"},
        // Escaping stops at 254 units without splitting a pair.
        {"escaped name at its limit", std::u16string(200, u'&'), kNoId, nullptr, std::u16string(254, u'&') + u":"},
        // A tail longer than the buffer keeps its first 256 units.
        {"tail alone too long", u"Name", kNoId, nullptr, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "tail alone too long") {
            const std::u16string extra300(300, u'r');
            const std::u16string label = Build(c.name, kNoId, 466, extra300.c_str());
            EXPECT_EQ(label, std::u16string(256, u'r'));
            continue;
        }
        const std::u16string label = Build(c.name, c.mnemonic, 466, c.extra);
        EXPECT_EQ(label, c.label);
        EXPECT_LE(label.size(), 256u);
    }
}

// ---- labels on windows ---------------------------------------------------------------------------

std::map<uint16_t, std::u16string> g_titles;

// The window's own visibility (the test dialog itself is never shown).
BOOL Visible(HWND window) {
    return (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0 ? TRUE : FALSE;
}

settings::OptionList* BuildTitled(uint16_t setting) {
    auto it = g_titles.find(setting);
    if (it == g_titles.end()) return nullptr;
    settings::OptionList* list = settings::AllocOptionList(setting, 2);
    if (list == nullptr) return nullptr;
    list->kind = settings::kListChoice;
    list->value_type = settings::kTypeInt16;
    list->entries[0].value = 0;
    list->entries[1].value = 1;
    list->title = static_cast<WCHAR*>(GlobalAlloc(GPTR, (it->second.size() + 1) * sizeof(WCHAR)));
    std::copy(it->second.begin(), it->second.end(), list->title);
    return list;
}

const uint32_t kBound8[] = {8 | kEvaluateAtActivation};
const uint32_t kBound16[] = {16 | kEvaluateAtActivation};
const uint32_t kBound8And16[] = {8 | kEvaluateAtActivation, 16 | kEvaluateAtActivation};
const uint16_t kUntouchedFlag = kFlagUntouchedWhenReadOnly;
const uint16_t kStaysEnabledFlag = kFlagEnabledWhenReadOnly;
const int32_t kUnitButtons[] = {1201, 1202};
const RadioSpec kUnitRadios{2, kUnitButtons};
const ControlDescriptor kControls[] = {
    {1101, 1, kBound8, kKindComboBox, nullptr, nullptr, 2101, 3000, nullptr},
    {1102, 1, kBound16, kKindComboBox, nullptr, nullptr, 2102, kNoId, &kUntouchedFlag},
    {1103, 2, kBound8And16, kKindComboBox, nullptr, nullptr, 2103, kNoId, &kStaysEnabledFlag},
    {1104, 1, kBound16, kKindCheckBox, nullptr, nullptr, 1104, 3001, nullptr},
    {1201, 0, nullptr, kKindRadioButton, UnitRadioHandler, &kUnitRadios, kNoId, kNoId, nullptr},
    {1202, 0, nullptr, kKindRadioButton, UnitRadioHandler, &kUnitRadios, kNoId, kNoId, nullptr},
    {1301, 0, nullptr, 10, UnitLabelHandler, nullptr, kNoId, kNoId, nullptr},
};
constexpr int32_t kControlCount = 7;
const ControlTable kTable{kControls, kControlCount, 0, nullptr, nullptr, 0};
const WndInfo kWindow{5, 0, &kTable, nullptr};

class LabelWindowTest : public testing::ResourceStringsTest {
  protected:
    void SetUp() override {
        ResourceStringsTest::SetUp();
        InstallStrings(kStrings);
        g_titles = {{8, u"Paper & Output"}, {16, u"Duplex"}};
        sheet_.Open(&kWindow, &context_, BuildTitled);
        for (int id : {1101, 1102, 1103, 2101, 2102, 2103, 1301})
            sheet_.AddChild(id, id < 2000 && id != 1301 ? u"COMBOBOX" : u"STATIC", u"old");
        sheet_.AddChild(1104, u"BUTTON", u"old", BS_AUTOCHECKBOX);
        sheet_.AddChild(1201, u"BUTTON", u"mm", BS_AUTORADIOBUTTON | WS_GROUP);
        sheet_.AddChild(1202, u"BUTTON", u"in", BS_AUTORADIOBUTTON);
        sheet_.Load();
        window_ = sheet_.window;
    }
    void TearDown() override {
        sheet_.Close();
        ResourceStringsTest::TearDown();
    }
    std::u16string Text(int id) { return sheet_.Text(id); }
    int32_t Send(const ControlDescriptor& d, UINT message, WPARAM wparam, LPARAM lparam) {
        record_.message = message;
        record_.kind_default = nullptr;
        return d.handler(&record_, message, wparam, lparam, &d, d.kind_data);
    }

    settings::ModelContext context_;
    testing::TestWindowSheet sheet_;
    HWND window_ = nullptr;
    MessageRecord& record_ = sheet_.record;
};

TEST_F(LabelWindowTest, ActivationWritesEveryLabelAndAChangeOnlyItsOwn) {
    ASSERT_TRUE(UpdateValueTexts(&record_, kControls, kControlCount, kLabelsAll));
    EXPECT_EQ(Text(2101), u"Paper && &Output:");
    EXPECT_EQ(Text(2102), u"Duplex:");
    EXPECT_EQ(Text(2103), u"Paper && Output:");  // the first binding is shown
    EXPECT_EQ(Text(1104), u"Du&plex");             // a check box has no suffix

    // A change of setting 8: the label of 8 alone and the multi-setting label are rewritten.
    for (int id : {2101, 2102, 2103, 1104}) SetDlgItemTextW(window_, id, u"old");
    auto* changed = static_cast<WORD*>(GlobalAlloc(GPTR, 2 * sizeof(WORD)));
    changed[0] = 8;
    ASSERT_TRUE(SetChangedSettingIds(&record_, changed));
    ASSERT_TRUE(UpdateValueTexts(&record_, kControls, kControlCount, kLabelsChanged));
    EXPECT_EQ(Text(2101), u"Paper && &Output:");
    EXPECT_EQ(Text(2102), u"old");
    EXPECT_EQ(Text(2103), u"Paper && Output:");
    EXPECT_EQ(Text(1104), u"old");
}

TEST_F(LabelWindowTest, DisplayStatesOnLabels) {
    HWND label = GetDlgItem(window_, 2102);
    HWND control = GetDlgItem(window_, 1102);
    struct Case {
        int32_t editable;
        const ControlDescriptor* descriptor;
        uint16_t state;
        BOOL control_enabled;
        bool visible, enabled;
    };
    const Case cases[] = {
        {1, &kControls[0], 0, TRUE, true, true},    {1, &kControls[0], 1, TRUE, true, false},
        {1, &kControls[0], 15, TRUE, true, false},  {1, &kControls[0], 6, TRUE, false, false},
        {1, &kControls[0], 14, TRUE, true, true},   {1, &kControls[0], 7, TRUE, true, true},
        // Read-only: flag 4 follows the labelled control, no flag is disabled.
        {0, &kControls[1], 0, TRUE, true, true},    {0, &kControls[1], 0, FALSE, true, false},
        {0, &kControls[1], 6, TRUE, false, true},   {0, &kControls[0], 0, TRUE, true, false},
        {0, &kControls[0], 6, TRUE, false, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        EnableWindow(label, TRUE);
        ShowWindow(label, SW_SHOW);
        EnableWindow(control, c.control_enabled);
        ShowControlState(label, c.descriptor, c.editable, c.state);
        EXPECT_EQ(Visible(label) != FALSE, c.visible);
        EXPECT_EQ(IsWindowEnabled(label) != FALSE, c.enabled);
    }
    // Flag 1 leaves the label as it is in a read-only sheet.
    EnableWindow(label, FALSE);
    ShowControlState(label, &kControls[2], 0, 0);
    EXPECT_FALSE(IsWindowEnabled(label));
}

TEST_F(LabelWindowTest, UnitRadiosSwitchTheSheetUnitAndRefresh) {
    NMHDR activate{window_, 0, static_cast<UINT>(PSN_SETACTIVE)};
    sheet_.sheet.current_unit = 0;
    (void)Send(kControls[4], WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&activate));
    EXPECT_EQ(IsDlgButtonChecked(window_, 1201), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(window_, 1202), static_cast<UINT>(BST_UNCHECKED));
    (void)Send(kControls[6], WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&activate));
    EXPECT_EQ(Text(1301), u"mm");

    // Choosing inches: the unit changes and the whole window is refreshed by this control.
    (void)Send(kControls[5], WM_COMMAND, MAKEWPARAM(1202, BN_CLICKED), 0);
    EXPECT_EQ(sheet_.sheet.current_unit, 1);
    int32_t refresh = 0;
    ASSERT_TRUE(GetRefreshFlag(&record_, &refresh));
    EXPECT_EQ(refresh, 1);
    EXPECT_EQ(GetRefreshSourceControl(&record_), &kControls[5]);
    (void)Send(kControls[4], kUmRefresh, 0, 0);
    EXPECT_EQ(IsDlgButtonChecked(window_, 1202), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(window_, 1201), static_cast<UINT>(BST_UNCHECKED));
    (void)Send(kControls[6], kUmRefresh, 0, 0);
    EXPECT_EQ(Text(1301), u"in");
    // Back to millimetres by the first button.
    (void)Send(kControls[4], WM_COMMAND, MAKEWPARAM(1201, BN_CLICKED), 0);
    EXPECT_EQ(sheet_.sheet.current_unit, 0);
    // Without kind data the pair does nothing.
    const ControlDescriptor bare{1201, 0, nullptr, kKindRadioButton, UnitRadioHandler, nullptr, kNoId, kNoId, nullptr};
    EXPECT_EQ(Send(bare, WM_COMMAND, MAKEWPARAM(1202, BN_CLICKED), 0), 1);
    EXPECT_EQ(sheet_.sheet.current_unit, 0);
}

TEST_F(LabelWindowTest, RangeTextsInTheSheetUnit) {
    struct Case {
        uint16_t setting;
        LONG minimum, maximum;
        int unit;
        bool tenths;  // inch user sizes shown in tenths
        const char16_t* text;
    };
    const Case cases[] = {
        {268, 0, 100, 0, false, u"0 - 100 mm"},
        {268, 0, 254, 1, false, u"0.0 - 1.9 in"},  // the margin's inch form stays within 19
        {460, 100, 2970, 0, false, u"10.0 - 297.0 mm"},
        {460, 254, 2540, 1, false, u"1.00 - 10.00 in"},
        // 100 mm is 3.94 in, 200 mm 7.87 in; in tenths they round to 3.90 and 7.90.
        {5889, 1000, 2000, 1, false, u"3.94 - 7.87 in"},
        {5889, 1000, 2000, 1, true, u"3.90 - 7.90 in"},
        {5889, 1000, 2000, 0, true, u"100.0 - 200.0 mm"},
        {8, 1, 9, 1, false, u"0 - 4 in"},  // no measure: no decimals, converted all the same
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.setting << " unit " << c.unit << " tenths " << c.tenths);
        sheet_.sheet.capabilities.words[1] = c.tenths ? 1u << 3 : 0u;
        WCHAR out[kLabelChars] = {};
        ASSERT_TRUE(FormatSettingRangeText(window_, c.setting, c.minimum, c.maximum, c.unit, out, kLabelChars));
        EXPECT_EQ(std::u16string(out), c.text);
    }
    sheet_.sheet.capabilities.words[1] = 0;
}

// The test sheet names no printer the device can be asked about, so its page cannot open: the button says so.
TEST_F(LabelWindowTest, WebPageButtonAnswersWhetherThePageOpened) {
    const ControlDescriptor button{1401, 0, nullptr, kKindPushButton, WebPageButtonHandler, nullptr, kNoId, kNoId,
                                   nullptr};
    EXPECT_EQ(Send(button, WM_COMMAND, MAKEWPARAM(1401, BN_CLICKED), 0), 1);
    EXPECT_TRUE(kelv::testhooks::TakeShellExecutes().empty());
    EXPECT_EQ(Send(button, kUmRefresh, 0, 0), 0);
}

TEST_F(LabelWindowTest, ShownByAnotherControlsSetting) {
    struct Case {
        RelatedSettingTest test;
        bool ok, shown;
    };
    const Case cases[] = {
        {{1101, 8, 0, 0, kNoId}, true, true},
        {{1101, 16, 0, 0, 2101}, true, false},
        {{1101, 8, 1, 0, kNoId}, true, true},    // setting 8 of a fresh record reads 0
        {{1101, 8, 1, 5, 2101}, true, false},
        {{1301, 8, 1, 5, 2101}, true, true},     // the other control shows no binding
        {{4444, 8, 0, 0, kNoId}, false, true},   // no such control
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        for (int id : {1102, 2101}) {
            ShowWindow(GetDlgItem(window_, id), SW_SHOW);
            EnableWindow(GetDlgItem(window_, id), TRUE);
        }
        EXPECT_EQ(ShowByRelatedSetting(&record_, window_, &kControls[1], &c.test) != FALSE, c.ok);
        EXPECT_EQ(Visible(GetDlgItem(window_, 1102)) != FALSE, c.shown);
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(window_, 1102)) != FALSE, c.shown);
        if (c.test.partner_id != kNoId) {
            EXPECT_EQ(Visible(GetDlgItem(window_, 2101)) != FALSE, c.shown);
        }
    }
}

}  // namespace
}  // namespace kelv::ui
