// The options-and-trays list's cell texts and fitting, the icon tables of four combo
// boxes by value and orientation, and the tall list controls.
#include "framework/options_list.h"

#include <gtest/gtest.h>

#include <string>

#include "framework_test_support.h"
#include "sample_model_fixture.h"
#include "settings/items/item_access.h"

namespace kelv::ui {
namespace {

class OptionsListTest : public testing::ResourceStringsTestOn<testing::SampleModelTest> {
  protected:
    void SetUp() override {
        ResourceStringsTestOn::SetUp();
        Open("");
    }
};

TEST_F(OptionsListTest, IconsFollowTheValueAndTheOrientation) {
    const struct {
        int32_t (*callback)(int32_t, const settings::OptionListEntry*, settings::DriverDevmode*,
                            settings::PrinterData*);
        uint64_t orientation;
        ULONG_PTR value;
        int32_t icon;
    } rows[] = {
        {Setting264Icon, 2, 2, 2370},  // landscape
        {Setting264Icon, 1, 2, 2368},
        {Setting264Icon, 1, 0, 0},
        {Setting264Icon, 3, 2, 0},  // neither orientation
        {Setting264Icon, 1, 7, 0},  // not in the table
        {PagesPerSheetIcon, 1, 4, 2360},
        {PagesPerSheetIcon, 2, 32, 2367},
        {PagesPerSheetIcon, 2, 3, 0},
        {ColorModeIcon, 2, 1, 2377},
        {ColorModeIcon, 1, 3, 0},
        {Setting291Icon, 1, 6, 2404},
        {Setting291Icon, 1, 1, 0},
    };
    for (const auto& r : rows) {
        Set(7, r.orientation);
        const settings::OptionListEntry entry{r.value, nullptr, nullptr, nullptr};
        EXPECT_EQ(r.callback(1107, &entry, snapshot_.devmode, snapshot_.printer_data), r.icon)
            << r.value << "/" << r.orientation;
        EXPECT_EQ(r.callback(1107, &entry, nullptr, snapshot_.printer_data), 0);
        EXPECT_EQ(r.callback(1107, nullptr, snapshot_.devmode, snapshot_.printer_data), 0);
    }
}

TEST_F(OptionsListTest, CellTextsDropTheirDetail) {
    InstallStrings({});
    HINSTANCE module = settings::GetResourceModule();
    const struct {
        const char16_t* text;
        BOOL strip;
        const char16_t* cell;
    } cells[] = {
        {u"Plain paper (64-90 g)\rplain.frm", FALSE, u"Plain paper (64-90 g)"},
        {u"Plain paper (64-90 g)\rplain.frm", TRUE, u"Plain paper "},
        {u"Letter", TRUE, u"Letter"},
    };
    for (const auto& c : cells) {
        WCHAR* out = nullptr;
        ASSERT_TRUE(CopyCellText(module, c.text, c.strip, &out));
        EXPECT_EQ(std::u16string(out), c.cell);
        GlobalFree(out);
    }
    const struct {
        const char16_t* first;
        const char16_t* second;
        int mode;
        const char16_t* text;
    } trays[] = {
        {u"A4 (210 x 297 mm)", u"Plain", 0, u"A4 Plain"},
        {u"A4 (210 x 297 mm)", u"Plain", 1, u"210 x 297 mm Plain"},
        {u"Auto", nullptr, 0, u"Auto "},
        {u"", u"Plain", 0, u"Plain"},
        {u"No brackets", u"x", 1, u"No brackets x"},
    };
    for (const auto& t : trays) {
        WCHAR* out = nullptr;
        ASSERT_TRUE(BuildTrayPaperText(module, t.first, t.second, t.mode, &out));
        EXPECT_EQ(std::u16string(out), t.text);
        GlobalFree(out);
    }
}

// A text that fits is kept whole; one that fits nowhere ends as the ellipsis alone.
TEST_F(OptionsListTest, TextsAreCutWithAnEllipsisToFit) {
    HDC dc = CreateCompatibleDC(nullptr);
    RECT whole{0, 0, 1000, 1000};
    DrawTextW(dc, u"Hello", 5, &whole, DT_CALCRECT | DT_NOPREFIX);
    ASSERT_GT(whole.right, 4);
    const struct {
        const char16_t* ellipsis;  // null: no string 477
        int right;
        const char16_t* shown;
    } rows[] = {
        {nullptr, whole.right, u"Hello"},
        {nullptr, 1, u"..."},
        {u"~", 1, u"~"},
        {u"~", whole.right - 1, nullptr},  // cut: begins with "Hel" at most, ends with "~"
    };
    for (const auto& r : rows) {
        if (r.ellipsis != nullptr)
            InstallStrings({{kEllipsisString, r.ellipsis}});
        else
            InstallStrings({});
        const std::u16string shown = FitTextToWidth(dc, settings::GetResourceModule(), 0, 0, r.right, u"Hello");
        if (r.shown != nullptr) {
            EXPECT_EQ(shown, r.shown) << r.right;
        } else {
            ASSERT_GE(shown.size(), 2u);
            EXPECT_EQ(shown.back(), u'~');
            EXPECT_EQ(u"Hello"[0], shown[0]);
            EXPECT_LT(shown.size(), 6u);
        }
    }
    std::u16string long_text(600, u'&');
    EXPECT_LE(FitTextToWidth(dc, nullptr, 0, 0, 100000, long_text.c_str()).size(), 255u);
    DeleteDC(dc);
}

TEST(TallLists, TenControlsHaveTallItems) {
    for (int32_t id : {1012, 1351, 1107, 1615, 1018, 1019, 1020, 1476, 1079, 1225}) EXPECT_TRUE(IsTallListControl(id));
    for (int32_t id : {0, 1739, 1013, -1}) EXPECT_FALSE(IsTallListControl(id));
}

}  // namespace
}  // namespace kelv::ui
