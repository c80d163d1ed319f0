// The summary line and the tips over the preview's status icons, on a printer of the
// sample model made a plain printer (device class 0) with a collate choice and a
// "2 + 2 Holes" punch choice of value 5.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "framework/binding.h"
#include "framework/tooltips.h"
#include "framework/window_tables.h"
#include "framework_test_support.h"
#include "platform/testhooks.h"
#include "sample_page_fixture.h"
#include "ui/summary_tips.h"
#include "win/commctrl.h"

namespace kelv::ui {
namespace {

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The edits work on the model's text before it is loaded. The second repeats the "4 Holes" line it
// looked for and adds the new choice below it; the third puts Collate in front of the features
// already listed, at their indentation.
std::string SummaryModel() {
    std::string yaml = testing::Edited(testing::SampleModel(), "  23: 3 ", "  23: 0 ");
    yaml = testing::Edited(yaml, "      - {name: \"4 Holes\", value: {type: u16, value: 2}}\n",
                           "      - {name: \"4 Holes\", value: {type: u16, value: 2}}\n"
                           "      - {name: \"2 + 2 Holes\", value: {type: u16, value: 5}}\n");
    return testing::Edited(yaml, "features:\n", R"(features:
  - id: 18
    name: "Collate"
    list_kind: 1
    default: 1
    options:
      - {name: "Off", value: {type: i16, value: 0}}
      - {name: "On", value: {type: i16, value: 1}}
)");
}

// The choice texts of the paper and output sizes.
std::map<uint16_t, std::map<ULONG_PTR, std::u16string>> g_choices;

// Builds a setting's choice list out of g_choices. A setting that is not in the map gets null,
// which means no list. std::map keeps the values sorted, so setting 262 lists 8 before 267
// whatever order SetUp writes them in.
settings::OptionList* BuildChoices(uint16_t setting) {
    auto it = g_choices.find(setting);
    if (it == g_choices.end()) return nullptr;
    settings::OptionList* list = settings::AllocOptionList(setting, static_cast<int32_t>(it->second.size()));
    if (list == nullptr) return nullptr;
    list->kind = settings::kListChoice;
    list->value_type = settings::kTypeInt16;
    int i = 0;
    for (const auto& [value, text] : it->second) {
        list->entries[i].value = value;
        // GPTR fills the block with zeros and the copy below moves the characters alone, so the
        // extra unit is the terminator. "Letter" takes 7 units.
        list->entries[i].text = static_cast<WCHAR*>(GlobalAlloc(GPTR, (text.size() + 1) * sizeof(WCHAR)));
        std::copy(text.begin(), text.end(), list->entries[i].text);
        ++i;
    }
    return list;
}

// In 9243 the "%u" takes the zoom and "%%" prints one percent sign, so a zoom of 77 becomes ",
// zoom 77%".
const testing::StringTable kStrings = {
    {2009, u" "},         {9242, u" on "},          {9243, u", zoom %u%%"}, {9244, u", fitted"},
    {5314, u": "},        {5315, u"\n"},            {481, u"Watermark"},    {5122, u"Page annotation"},
    {5316, u"On"},
};

const ControlTable kNoControls{nullptr, 0, 0, nullptr, nullptr, 0};
const WndInfo kPage{1, 0, &kNoControls, nullptr};

// Gives the sheet a window table, choice lists the test can change and one known set of current
// values. A test then sets just what it is about.
class SummaryTest : public testing::ResourceStringsTestOn<testing::SamplePageTest> {
  protected:
    std::string ModelSource() override { return SummaryModel(); }
    void SetUp() override {
        ResourceStringsTestOn::SetUp();
        InitCommonControls();
        InstallStrings(kStrings);
        const WndInfo* list[] = {&kPage};
        table_ = CreateWindowTable(list, 1);
        ASSERT_NE(table_, nullptr);
        sheet_.window_table = table_;
        g_choices = {{8, {{9, u"A4 (210 x 297 mm)"}, {8, u"A3 (297 x 420 mm)"}, {1, u"Letter"}}},
                     {262, {{267, u"Same as Paper Size"}, {8, u"A3 (297 x 420 mm)"}}}};
        SetOptionListBuilderForTest(BuildChoices);
        // The starting point is paper 9 (A4), output 267 (same as the paper), no manual zoom, one
        // page per sheet and no booklet. Its summary is "A4, zoom 100%".
        SetCurrent(8, 9);
        SetCurrent(262, 267);
        SetCurrent(1281, 0);
        SetCurrent(295, 1);
        SetCurrent(321, 0);
    }
    void TearDown() override {
        (void)FreeSummaryTips(&sheet_);
        // The slots are cleared along with the windows, so that sheet_ holds no destroyed handle
        // when the base class tears down.
        for (HWND& tip : sheet_.tooltip_windows) {
            if (tip != nullptr) DestroyWindow(tip);
            tip = nullptr;
        }
        // The sheet lets go of the table before it is freed, otherwise the base class would tear
        // down a sheet with a dangling pointer.
        sheet_.window_table = nullptr;
        EXPECT_TRUE(FreeWindowTable(table_));
        SetOptionListBuilderForTest(nullptr);
        ResourceStringsTestOn::TearDown();
    }
    // A child of the page window.
    HWND Child(int id, int x, int y, int width, int height) {
        return CreateWindowExW(0, u"STATIC", u"old", WS_CHILD | WS_VISIBLE, x, y, width, height, window_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    }
    // The next read builds the setting's list again.
    void ReleaseCachedList(uint16_t setting) { (void)ReleaseCachedOptionList(window_, setting); }
    // A failed build becomes a text of its own, so success and failure are checked with the same
    // comparison and a failure is readable in the test output.
    std::u16string Summary() {
        WCHAR text[kSummaryChars] = {};
        return BuildSummaryText(&record_, text) ? std::u16string(text) : u"<failed>";
    }

    WindowTable* table_ = nullptr;
};

TEST_F(SummaryTest, TheLineNamesPaperOutputAndZoom) {
    struct Case {
        const char* name;
        // Changes made on top of the values from SetUp; an empty map tests those values as they
        // are.
        std::map<uint16_t, uint64_t> settings;
        const char16_t* summary;
    };
    const Case cases[] = {
        // A4 on its own size: page and output areas are equal.
        {"A4 with output 267", {}, u"A4, zoom 100%"},
        // Printable 2016 x 2886 onto 2886 x 4116: 143.15 and 142.62, both rounded to 143.
        {"A4 on A3", {{262, 8}}, u"A4 on A3, zoom 143%"},
        {"manual zoom 263", {{1281, 1}, {263, 77}}, u"A4, zoom 77%"},
        {"two pages per sheet", {{295, 2}}, u"A4, fitted"},
        {"booklet", {{321, 2}}, u"A4, fitted"},
        // A name without a detail part keeps its last character.
        {"letter", {{8, 1}}, u"Letter, zoom 100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [setting, value] : c.settings) SetCurrent(setting, value);
        EXPECT_EQ(Summary(), c.summary);
        // Back to the starting values, so that no case inherits from the one before. If 295 stayed
        // at 2, the letter case would read "fitted" instead of a zoom.
        SetCurrent(8, 9);
        SetCurrent(262, 267);
        SetCurrent(1281, 0);
        SetCurrent(295, 1);
        SetCurrent(321, 0);
    }
}

TEST_F(SummaryTest, TheLineNeedsEveryPartAndStaysWithinItsUnits) {
    // A zoom text that is no format of one unsigned number is not used.
    for (const char16_t* format : {u"%s", u"%u %u", u"zoom", u"%d", u"%999u"}) {
        SCOPED_TRACE(::testing::Message() << std::string(format, format + std::char_traits<char16_t>::length(format)));
        InstallStrings({{2009, u" "}, {9243, format}});
        EXPECT_EQ(Summary(), u"<failed>");
    }
    // A flag, a width and the "l" prefix are accepted around the one unsigned number. The width of
    // 2 pads nothing here because 100 already has three digits.
    InstallStrings({{2009, u" "}, {9243, u", %02lu%% zoom"}});
    EXPECT_EQ(Summary(), u"A4, 100% zoom");
    // Four pages per sheet need the "fitted" text instead of the zoom. Without it the whole line
    // fails; it is not shortened to the paper name.
    InstallStrings({{2009, u" "}});  // no 9244
    SetCurrent(295, 4);
    EXPECT_EQ(Summary(), u"<failed>");
    SetCurrent(295, 1);
    InstallStrings(kStrings);
    SetCurrent(8, 5);  // a paper without a choice text
    EXPECT_EQ(Summary(), u"<failed>");
    SetCurrent(8, 9);
    // A long paper name leaves room for nothing after it.
    g_choices[8][9] = std::u16string(200, u'N');
    // Changing g_choices is not enough: the list built by the earlier reads is cached with the old
    // name.
    ReleaseCachedList(8);
    // The 200 letters are cut to 127 units plus the terminator, and the build still counts as a
    // success.
    EXPECT_EQ(Summary(), std::u16string(127, u'N'));
}

TEST(SummaryFormatTest, OneUnsignedConversion) {
    struct Case {
        const char16_t* format;
        BOOL usable;
    };
    // "%%u%u" passes because "%%" is a literal percent sign and the "u" after it is plain text,
    // which leaves one conversion. "%100u" is refused for its three-digit width, as "%999u" is in
    // the test above.
    const Case cases[] = {
        {u"%u", TRUE},   {u"%lu %%", TRUE}, {u"%-3u", TRUE}, {u"%%u%u", TRUE}, {u"%u%u", FALSE},
        {u"%%", FALSE},  {u"%d", FALSE},    {u"%s", FALSE},  {u"%100u", FALSE}, {u"%", FALSE},
    };
    for (const Case& c : cases) EXPECT_EQ(IsSingleUnsignedFormat(c.format), c.usable) << (&c - cases);
    EXPECT_FALSE(IsSingleUnsignedFormat(nullptr));
}

TEST_F(SummaryTest, TheSummaryControlAndItsTip) {
    HWND control = Child(kSummaryControl, 10, 160, 200, 12);
    HWND tooltip = CreateToolTipWindow(window_, 256);
    ASSERT_TRUE(SetSheetTooltipWindow(&sheet_, kFrameModalDialog, tooltip));
    const ControlDescriptor summary{kSummaryControl, 0, nullptr, 10, SummaryTextHandler, nullptr, -3, -3, nullptr};
    // Calls the handler directly, the way the page would, with the message also stored in the
    // record and kind_default cleared so that nothing is left from the previous call.
    auto send = [&](UINT message, LPARAM lparam) {
        record_.message = message;
        record_.kind_default = nullptr;
        return SummaryTextHandler(&record_, message, 0, lparam, &summary, nullptr);
    };
    EXPECT_EQ(send(WM_INITDIALOG, 0), 0);
    // Initialising the control registers its tool with an empty text. The notification sent next
    // is what fills both the control and the tip.
    auto tools = kelv::testhooks::ToolTipTools(tooltip);
    ASSERT_EQ(tools.size(), 1u);
    EXPECT_EQ(tools[0].id, static_cast<UINT_PTR>(kSummaryControl));
    EXPECT_EQ(tools[0].text, u"");
    NMHDR activate{window_, 0, static_cast<UINT>(-200)};
    send(WM_NOTIFY, reinterpret_cast<LPARAM>(&activate));
    WCHAR shown[kSummaryChars] = {};
    GetWindowTextW(control, shown, kSummaryChars);
    EXPECT_EQ(std::u16string(shown), u"A4, zoom 100%");
    tools = kelv::testhooks::ToolTipTools(tooltip);
    EXPECT_EQ(tools[0].text, u"A4, zoom 100%");
    // The control's position and size as edges in the page window: 10 + 200 = 210 and 160 + 12 =
    // 172.
    const RECT place{10, 160, 210, 172};
    EXPECT_TRUE(SameRect(tools[0].rect, place));
    // A line of 128 ANSI bytes or more (double-byte characters of code page 932) is
    // shown but leaves the tip its previous text.
    const UINT saved_code_page = GetACP();
    kelv::testhooks::SetAnsiCodePage(932);
    // Sixty characters of two bytes each make 120 bytes, and ", zoom 100%" adds 11, so the line
    // has 131 bytes although it is just 71 characters long. That passes the byte limit of the tip
    // but not the length limit of the line.
    g_choices[8][9] = std::u16string(60, u'\x7528');
    ReleaseCachedList(8);
    send(kUmRefresh, 0);
    GetWindowTextW(control, shown, kSummaryChars);
    EXPECT_EQ(std::u16string(shown), std::u16string(60, u'\x7528') + u", zoom 100%");
    EXPECT_EQ(kelv::testhooks::ToolTipTools(tooltip)[0].text, u"A4, zoom 100%");
    kelv::testhooks::SetAnsiCodePage(saved_code_page);
}

TEST_F(SummaryTest, FaxModelsHideTheSummary) {
    Open(testing::SampleModel());  // device class 4
    // Open replaces the model context, so the sheet and the record have to be pointed at the new
    // one before the handler runs.
    sheet_.context = context_;
    record_.context = context_;
    HWND control = Child(kSummaryControl, 0, 0, 50, 10);
    const ControlDescriptor summary{kSummaryControl, 0, nullptr, 10, SummaryTextHandler, nullptr, -3, -3, nullptr};
    record_.kind_default = nullptr;
    SummaryTextHandler(&record_, WM_INITDIALOG, 0, 0, &summary, nullptr);
    EXPECT_FALSE(IsWindowVisible(control));
}

TEST_F(SummaryTest, TipsOverTheStatusIcons) {
    Child(1186, 10, 20, 100, 130);
    ASSERT_TRUE(CreateSummaryTips(&record_));
    HWND tooltip = GetSheetTooltipWindow(&sheet_, kFrameModalDialog);
    ASSERT_NE(tooltip, nullptr);
    EXPECT_EQ(kelv::testhooks::ToolTipMaxWidth(tooltip), 256);
    SetCurrent(341, 5);
    const char16_t draft[] = u"Draft";
    // The size is in bytes and includes the terminator: 6 units of 2 bytes, 12 in all.
    ASSERT_EQ(settings::SetItemValueDirect(Devmode(), PrinterRecord(), 297, settings::kTypeString, sizeof draft,
                                           static_cast<const void*>(draft)),
              settings::kItemDone);
    SetCurrent(1296, 1);
    ASSERT_TRUE(UpdateSummaryTips(&record_, 1186));
    const auto tools = kelv::testhooks::ToolTipTools(tooltip);
    ASSERT_EQ(tools.size(), 6u);
    struct Expected {
        const char16_t* text;
        RECT place;
    };
    // The places follow from the control at (10, 20): squares of 32, the first column 2 to the
    // right of its left edge, the second 34 further on, rows 32 apart. Entries 2 and 5 have
    // nothing to tell; they keep their tool and its number but have an empty text and rectangle.
    const Expected expected[] = {
        {u"Orientation: Portrait", {12, 20, 44, 52}},
        {u"Collate: Off", {12, 52, 44, 84}},
        {u"", {}},
        {u"Watermark: Draft\nPage annotation: On", {12, 116, 44, 148}},
        {u"Punch: 2 + 2 Holes", {46, 20, 78, 52}},
        {u"", {}},
    };
    for (int j = 0; j < 6; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(tools[j].id, static_cast<UINT_PTR>(7000 + j));
        EXPECT_EQ(tools[j].text, expected[j].text);
        EXPECT_TRUE(SameRect(tools[j].rect, expected[j].place));
    }
}

TEST_F(SummaryTest, AnEntryWithoutAMatchingChoiceStopsTheBuilding) {
    SummaryTipBlock block{};
    // Entry 5 is filled beforehand to show where the building stops. The 4 units are "old" and its
    // terminator. Entry 0 is finished before the failure and keeps its text, while entry 4, where
    // the staple value is looked up, ends up empty.
    block.entries[5].has_text = 1;
    std::copy_n(u"old", 4, block.entries[5].text);
    SetCurrent(320, 9);  // staple 9 has no choice in this model
    EXPECT_FALSE(BuildSummaryTipTexts(window_, Devmode(), &block));
    EXPECT_EQ(std::u16string(block.entries[0].text), u"Orientation: Portrait");
    EXPECT_EQ(block.entries[4].has_text, 0);
    EXPECT_EQ(std::u16string(block.entries[4].text), u"");
    EXPECT_EQ(std::u16string(block.entries[5].text), u"old");  // not reached
}

}  // namespace
}  // namespace kelv::ui
