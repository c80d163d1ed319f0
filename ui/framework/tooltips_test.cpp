// Tips over page rectangles and the device picture's tray tips, on printers of the sample
// model whose input trays are edited: trays 1, 2 and 3 with their places in the device
// picture (settings 4609-4611 name geometry records) and their paper settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/binding.h"
#include "framework/tooltips.h"
#include "framework/window_tables.h"
#include "platform/testhooks.h"
#include "sample_page_fixture.h"
#include "win/commctrl.h"

namespace kelv::ui {
namespace {

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// No width or no height is enough, and a rectangle with its sides reversed counts as empty too.
bool EmptyRect(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// Replaces the text from `from` up to (not including) `to`.
std::string ReplaceSection(std::string yaml, const std::string& from, const std::string& to,
                           const std::string& with) {
    // The end marker is searched from the start marker on, so an earlier occurrence does no harm.
    // The end marker itself stays in the text. A missing start marker is recorded by the EXPECT,
    // after which replace throws.
    const size_t start = yaml.find(from);
    const size_t end = yaml.find(to, start);
    EXPECT_NE(start, std::string::npos);
    EXPECT_NE(end, std::string::npos);
    yaml.replace(start, end - start, with);
    return yaml;
}

// Trays 1, 2 and 3 (each listing paper 8 only, so a tray holding another paper tips its
// first paper choice); tray 3's place is given with its corners the other way round.
std::string TrayModel(const std::string& trays) {
    // The replaced section includes its heading, so `trays` has to bring its own "input_trays:"
    // line. The new features are put in front of the sample's own, with ids that follow the tip
    // table: 4610 is the place of tray 3 and 4611 that of tray 2.
    std::string yaml = ReplaceSection(testing::SampleModel(), "input_trays:\n", "output_trays:", trays);
    yaml = testing::Edited(yaml, "features:\n", R"(features:
  - id: 4609
    name: "Tray 1 Place"
    list_kind: 1
    default: 1
    options:
      - {name: "Place", target_kind: 17, target_id: 11, value: {type: onoff, value: 1}}
  - id: 4610
    name: "Tray 3 Place"
    list_kind: 1
    default: 1
    options:
      - {name: "Place", target_kind: 17, target_id: 12, value: {type: onoff, value: 1}}
  - id: 4611
    name: "Tray 2 Place"
    list_kind: 1
    default: 1
    options:
      - {name: "Place", target_kind: 17, target_id: 13, value: {type: onoff, value: 1}}
  - id: 6145
    name: "Tray 1 Paper"
    list_kind: 2
    default: 1
    options:
      - {name: "Letter", value: {type: u16, value: 1}}
  - id: 6146
    name: "Tray 3 Paper"
    list_kind: 2
    default: 1
    options:
      - {name: "A5", value: {type: u16, value: 11}}
  - id: 6147
    name: "Tray 2 Paper"
    list_kind: 2
    default: 1
    options:
      - {name: "B4", value: {type: u16, value: 12}}
)");
    // These ids are the targets of the three place options above. Size 12 runs from (90, 70) to
    // (50, 60), which GetTrayTipRect has to turn round.
    return testing::Edited(yaml, "sizes:\n", R"(sizes:
  - {id: 11, points: [10, 20, 40, 30]}
  - {id: 12, points: [90, 70, 50, 60]}
  - {id: 13, points: [0, 0, 5, 5]}
)");
}

// The papers set in the tests below are not 8, so these trays come out as kind 1 and show the
// first choice of their paper setting. Tray 260 is there to show that a tray without a table row
// is ignored.
const char* const kTrays123 = R"(input_trays:
  - {id: 1, name: "Upper", rect: [0, 0, 1, 1], papers: [8], codes: [1], byte: 1}
  - {id: 2, name: "Lower", rect: [0, 0, 1, 1], papers: [8], codes: [1], byte: 1}
  - {id: 3, name: "Side", rect: [0, 0, 1, 1], papers: [8], codes: [1], byte: 1}
  - {id: 260, name: "Extra", rect: [0, 0, 1, 1], papers: [8], codes: [1], byte: 1}

)";

// Setting 265's list as the binding layer builds it, with the manual feed as value 4.
settings::OptionList* BuildTrayList(uint16_t setting) {
    // Other settings get no list from this builder.
    if (setting != 265) return nullptr;
    settings::OptionList* list = settings::AllocOptionList(setting, 2);
    if (list == nullptr) return nullptr;
    list->kind = settings::kListChoice;
    list->value_type = settings::kTypeUInt16;
    const std::u16string texts[2] = {u"Tray 1", u"Manual Feed"};
    // The manual feed stands second, so a lookup that took the first entry instead of comparing
    // values would show "Tray 1".
    const ULONG_PTR values[2] = {257, 4};
    for (int i = 0; i < 2; ++i) {
        list->entries[i].value = values[i];
        // GPTR memory is zeroed and one unit longer than the text, which leaves the terminator in
        // place after the copy.
        list->entries[i].text = static_cast<WCHAR*>(GlobalAlloc(GPTR, (texts[i].size() + 1) * sizeof(WCHAR)));
        std::copy(texts[i].begin(), texts[i].end(), list->entries[i].text);
    }
    return list;
}

// A page without controls is enough, since the tips depend on the page window and the sheet alone.
const ControlTable kNoControls{nullptr, 0, 0, nullptr, nullptr, 0};
const WndInfo kPage{1, 0, &kNoControls, nullptr};

// Puts a window table, a real tooltip and the option list builder around the sample page, so that
// the three tip steps can run against a sheet. Tests change the model through Reopen and read the
// outcome from the tooltip control and from the sheet's record.
class DevicePictureTipsTest : public testing::SamplePageTest {
  protected:
    std::string ModelSource() override { return TrayModel(kTrays123); }
    void SetUp() override {
        // The base comes first: the window and the sheet used below are its work.
        SamplePageTest::SetUp();
        InitCommonControls();
        const WndInfo* list[] = {&kPage};
        table_ = CreateWindowTable(list, 1);
        ASSERT_NE(table_, nullptr);
        sheet_.window_table = table_;
        // The builder is a global hook, so TearDown has to take it out again for the tests that
        // follow.
        SetOptionListBuilderForTest(BuildTrayList);
        tooltip_ = CreateToolTipWindow(window_, 0);
        ASSERT_NE(tooltip_, nullptr);
        // CreateDevicePictureTips looks for its tooltip in this same place of the sheet and gives
        // up without one.
        ASSERT_TRUE(SetSheetTooltipWindow(&sheet_, kFrameMainPage, tooltip_));
    }
    // Undoes SetUp from the inside out: the tips go before the tooltip they refer to, and the
    // sheet lets go of the window table before the table is freed. The result of the first call is
    // ignored because some tests never create tips.
    void TearDown() override {
        (void)FreeDevicePictureTips(&sheet_);
        DestroyWindow(tooltip_);
        sheet_.window_table = nullptr;
        EXPECT_TRUE(FreeWindowTable(table_));
        SetOptionListBuilderForTest(nullptr);
        SamplePageTest::TearDown();
    }
    // A printer of another model for the page's sheet and message.
    void Reopen(const std::string& yaml) {
        Open(yaml);
        // The sheet and the message record each hold a context pointer of their own, and both must
        // follow the newly opened model.
        sheet_.context = context_;
        record_.context = context_;
    }
    // Asks the control what it holds, so a message that was never sent shows up as a failure.
    std::vector<kelv::testhooks::ToolTipTool> Tools() { return kelv::testhooks::ToolTipTools(tooltip_); }
    const DevicePictureTips* Tips() { return static_cast<const DevicePictureTips*>(GetDevicePictureTips(&sheet_)); }

    WindowTable* table_ = nullptr;
    HWND tooltip_ = nullptr;
};

// The tools come in the order of the table, 1, 3, 2, not of the ids. After the add alone they have
// neither place nor text.
TEST_F(DevicePictureTipsTest, TraysOneTwoThreeGetToolsInTableOrder) {
    ASSERT_TRUE(CreateDevicePictureTips(window_));
    EXPECT_EQ(Tips()->tray_mask, 0x7u);  // tray 260 has no row
    EXPECT_TRUE(CreateDevicePictureTips(window_));  // once per sheet
    ASSERT_TRUE(AddDevicePictureTips(window_));
    const auto tools = Tools();
    ASSERT_EQ(tools.size(), 3u);
    const UINT_PTR ids[] = {1, 3, 2};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tools[i].id, ids[i]);
        EXPECT_EQ(tools[i].window, window_);
        EXPECT_EQ(tools[i].flags, static_cast<UINT>(TTF_SUBCLASS));
        EXPECT_TRUE(EmptyRect(tools[i].rect));
        EXPECT_EQ(tools[i].text, u"");
    }
}

// Runs all three steps with two trays installed and one not. The tools' indexes follow the table,
// so tools[1] is tray 3 and tools[2] is tray 2.
TEST_F(DevicePictureTipsTest, InstalledTraysTellTheirPaperAtTheirPlace) {
    // The device picture at (100, 50) of the page gives the origin.
    ASSERT_NE(CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 100, 50, 160, 120, window_,
                              reinterpret_cast<HMENU>(INT_PTR{1187}), nullptr, nullptr),
              nullptr);
    SetCurrent(4609, 1);
    SetCurrent(4610, 1);
    SetCurrent(4611, 0);  // tray 2 not installed
    SetCurrent(6145, 9);  // not a paper tray 1 lists: its first paper choice
    // Tray 3 does not list paper 11 either. "A5" therefore comes from the first paper choice,
    // which here is also the current one.
    SetCurrent(6146, 11);
    ASSERT_TRUE(CreateDevicePictureTips(window_));
    ASSERT_TRUE(AddDevicePictureTips(window_));
    ASSERT_TRUE(UpdateDevicePictureTips(&record_, window_));
    const auto tools = Tools();
    ASSERT_EQ(tools.size(), 3u);
    // Tray 1: (10, 20)-(40, 30) from the origin.
    EXPECT_EQ(tools[0].rect.left, 110);
    EXPECT_EQ(tools[0].rect.top, 70);
    EXPECT_EQ(tools[0].rect.right, 140);
    EXPECT_EQ(tools[0].rect.bottom, 80);
    EXPECT_EQ(tools[0].text, u"Letter");
    // Tray 3: corners (90, 70) and (50, 60) make (50, 60)-(90, 70).
    EXPECT_EQ(tools[1].rect.left, 150);
    EXPECT_EQ(tools[1].rect.top, 110);
    EXPECT_EQ(tools[1].rect.right, 190);
    EXPECT_EQ(tools[1].rect.bottom, 120);
    EXPECT_EQ(tools[1].text, u"A5");
    // Tray 2 is not installed: an empty rectangle shows no tip.
    EXPECT_TRUE(EmptyRect(tools[2].rect));
    // The row is skipped before any text is fetched, so its slot is still as it was created.
    EXPECT_EQ(std::u16string(Tips()->texts[2]), u"");
}

// With no control 1187 on the page the origin stays (0, 0), and tray 1 lands exactly on the points
// of size 11.
TEST_F(DevicePictureTipsTest, APageWithoutTheDevicePictureMeasuresFromItsCorner) {
    SetCurrent(4609, 1);
    SetCurrent(4610, 0);
    SetCurrent(4611, 0);
    ASSERT_TRUE(CreateDevicePictureTips(window_));
    ASSERT_TRUE(AddDevicePictureTips(window_));
    ASSERT_TRUE(UpdateDevicePictureTips(&record_, window_));
    const RECT expected{10, 20, 40, 30};
    EXPECT_TRUE(SameRect(Tools()[0].rect, expected));
}

// Covers two reasons for refusal: a mask of 0, since tray 999 has no bit, and a sheet without a
// main page tooltip. In both cases no record may stay in the sheet, and without one the add and
// the update refuse as well.
TEST_F(DevicePictureTipsTest, ModelsWithoutTraysOrWithoutATooltipGetNoTips) {
    Reopen(TrayModel("input_trays:\n  - {id: 999, name: \"Odd\", rect: [0, 0, 1, 1], papers: [8], codes: [1]}\n\n"));
    EXPECT_EQ(ComputeTrayMask(context_), 0u);
    EXPECT_FALSE(CreateDevicePictureTips(window_));
    EXPECT_EQ(Tips(), nullptr);
    EXPECT_FALSE(AddDevicePictureTips(window_));
    EXPECT_FALSE(UpdateDevicePictureTips(&record_, window_));
    Reopen(TrayModel(kTrays123));
    // The model has usable trays again, mask 0x7, so the missing tooltip alone makes the next call
    // fail.
    ASSERT_TRUE(SetSheetTooltipWindow(&sheet_, kFrameMainPage, nullptr));
    EXPECT_FALSE(CreateDevicePictureTips(window_));
    EXPECT_EQ(Tips(), nullptr);
}

TEST_F(DevicePictureTipsTest, TrayMasksOfTheSampleModel) {
    // Trays 1, 3, 2 and 257, the manual feed 4 and the large-capacity tray 11.
    Reopen("");
    // The sum is 0x1 + 0x2 + 0x4 + 0x8 + 0x40 + 0x800.
    EXPECT_EQ(ComputeTrayMask(context_), 0x84Fu);
    EXPECT_EQ(ComputeTrayMask(nullptr), 0u);
    // A tray of every row: each sets its row's bit but trays 271 and 272, whose bits
    // 0x2000 and 0x1000 no tray record sets.
    std::string trays = "input_trays:\n";
    // The trays are written out from the table itself, so a row added there joins this test and
    // the expected mask below must be adapted with it.
    for (const TrayTipRow& row : kTrayTipTable)
        trays += "  - {id: " + std::to_string(row.tray_id) + ", name: \"T\", rect: [0, 0, 1, 1], papers: [8], codes: [1]}\n";
    Reopen(TrayModel(trays + "\n"));
    // Bits 0x1 to 0x200 make 0x3FF, and tray 4 adds 0x800. Bit 0x400 belongs to no row.
    EXPECT_EQ(ComputeTrayMask(context_), 0xBFFu);
}

// Tray 4 takes its text from the paper source list, not from paper and media settings, so no such
// settings are set here.
TEST_F(DevicePictureTipsTest, TrayFourTellsTheManualFeedChoice) {
    Reopen(TrayModel("input_trays:\n  - {id: 4, name: \"Manual\", rect: [0, 0, 1, 1], papers: [8], codes: [1]}\n\n"));
    // The record made here keeps its mask of 0x800 in the sheet while the model is exchanged
    // below; the update then reads the settings of the new model.
    ASSERT_TRUE(CreateDevicePictureTips(window_));
    ASSERT_TRUE(AddDevicePictureTips(window_));
    // Tray 4's row reads setting 4613 for both its place and whether it is installed.
    Reopen(testing::Edited(TrayModel("input_trays:\n  - {id: 4, name: \"Manual\", rect: [0, 0, 1, 1], papers: [8], "
                                   "codes: [1]}\n\n"),
                         "  - id: 4609\n", "  - id: 4613\n"));
    // One value does two jobs: it marks the tray as installed and lets the update go on to the
    // place behind the same setting.
    SetCurrent(4613, 1);
    ASSERT_TRUE(UpdateDevicePictureTips(&record_, window_));
    const auto tools = Tools();
    ASSERT_EQ(tools.size(), 1u);
    EXPECT_EQ(tools[0].id, 4u);
    EXPECT_EQ(tools[0].text, u"Manual Feed");
    const RECT expected{10, 20, 40, 30};
    EXPECT_TRUE(SameRect(tools[0].rect, expected));
}

// Goes through the codes with and without the swap. Paper 9 has code 1, which normally asks for
// media 1; with the capability set it asks for media 2, so {9, 2} turns from kind 1 into kind 2.
TEST_F(DevicePictureTipsTest, TipKindFollowsThePaperCodeOfTheTray) {
    Reopen("");  // tray 1 lists papers 9, 1, 11 with codes 1, 2, 3
    struct Case {
        uint16_t paper;
        uint16_t media;
        bool swapped;  // capability mask 0x80000000
        int kind;
    };
    const Case cases[] = {
        {11, 0, false, 2},  // code 3
        {9, 1, false, 2},   {9, 2, false, 1},  {9, 2, true, 2},  {9, 1, true, 1},  // code 1
        {1, 2, false, 2},   {1, 1, false, 1},  {1, 1, true, 2},  {1, 2, true, 1},  // code 2
        {5, 1, false, 1},   // a paper the tray does not list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.paper << " " << c.media << " " << c.swapped);
        // The capability is the top bit of the first word. It is cleared after the loop so that
        // the checks below run without the swap.
        sheet_.capabilities.words[0] = c.swapped ? 0x80000000u : 0;
        // Starts at 0, a value GetTrayTipKind does not give, so a result that was never written
        // fails the comparison.
        int kind = 0;
        ASSERT_TRUE(GetTrayTipKind(&record_, context_, 1, c.paper, c.media, &kind));
        EXPECT_EQ(kind, c.kind);
    }
    sheet_.capabilities.words[0] = 0;
    int kind = 0;
    EXPECT_FALSE(GetTrayTipKind(&record_, context_, 999, 9, 1, &kind));  // no such tray record
    // Paper 9 is the first entry of tray 1, so the edit gives it code 0. The media value does not
    // count then.
    Reopen(testing::Edited(testing::SampleModel(), "codes: [1, 2, 3]", "codes: [0, 2, 3]"));
    ASSERT_TRUE(GetTrayTipKind(&record_, context_, 1, 9, 1, &kind));
    EXPECT_EQ(kind, 3);
}

// The tip text is cut to the 127 units of a slot.
TEST_F(DevicePictureTipsTest, TipTextsAreCutToTheirSlot) {
    // Longer than a slot, so 73 of the 200 characters have to be dropped.
    const std::string long_name(200, 'P');
    Reopen(testing::Edited(TrayModel(kTrays123), "{name: \"Letter\", value: {type: u16, value: 1}}",
                         "{name: \"" + long_name + "\", value: {type: u16, value: 1}}"));
    // Paper 9 is not listed by tray 1, which leads to kind 1 and so to the long name of the first
    // choice.
    SetCurrent(6145, 9);
    WCHAR text[kTrayTipChars];
    // Filling the buffer first makes a missing terminator or a slot that was not emptied show up
    // in the comparison.
    std::fill(std::begin(text), std::end(text), u'x');
    ASSERT_TRUE(GetTrayTipText(&record_, context_, 1, 6145, 6160, text));
    EXPECT_EQ(std::u16string(text), std::u16string(127, u'P'));
}

// Tests the thin calls around the tooltip control alone: one page window and one tooltip, with no
// sheet, model or tray table.
class ToolTipLayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InitCommonControls();
        page_ = kelv::testhooks::CreateHeadlessWindow(true);
        tooltip_ = CreateToolTipWindow(page_, 256);
        ASSERT_NE(tooltip_, nullptr);
    }
    void TearDown() override {
        // The tooltip is owned by the page, so it is destroyed first, while its handle is still
        // good.
        DestroyWindow(tooltip_);
        DestroyWindow(page_);
    }
    HWND page_ = nullptr;
    HWND tooltip_ = nullptr;
};

// Follows one tool through its life. Refused calls with a null text must leave no trace: after the
// first there is no tool yet, and after the second the next text still reaches the same tool.
TEST_F(ToolTipLayerTest, ToolsAreAddedMovedAndRetexted) {
    EXPECT_EQ(kelv::testhooks::ToolTipMaxWidth(tooltip_), 256);
    EXPECT_EQ(AddToolTip(page_, tooltip_, 7, TTF_SUBCLASS, nullptr), 0);
    EXPECT_TRUE(kelv::testhooks::ToolTipTools(tooltip_).empty());
    EXPECT_EQ(AddToolTip(page_, tooltip_, 7, TTF_SUBCLASS, u"first"), 1);
    const RECT place{1, 2, 33, 34};
    EXPECT_EQ(SetToolTipRect(page_, tooltip_, 7, TTF_SUBCLASS, &place), 1);
    EXPECT_EQ(SetToolTipText(page_, tooltip_, 7, TTF_SUBCLASS, nullptr), 0);
    EXPECT_EQ(SetToolTipText(page_, tooltip_, 7, TTF_SUBCLASS, u"second"), 1);
    const auto tools = kelv::testhooks::ToolTipTools(tooltip_);
    // Moving and re-texting found the tool by page and id; had either call added a new one, there
    // would be more than one here.
    ASSERT_EQ(tools.size(), 1u);
    EXPECT_EQ(tools[0].text, u"second");
    EXPECT_TRUE(SameRect(tools[0].rect, place));
    // A width of 0 sends no width message, so the control reports its unset value of -1.
    HWND narrow = CreateToolTipWindow(page_, 0);
    EXPECT_EQ(kelv::testhooks::ToolTipMaxWidth(narrow), -1);  // not set
    DestroyWindow(narrow);
}

}  // namespace
}  // namespace kelv::ui
