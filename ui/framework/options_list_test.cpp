// The options-and-trays list's cell texts and fitting, the icon tables of four combo
// boxes by value and orientation, and the tall list controls.
#include "framework/options_list.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/binding.h"
#include "framework/control_kinds.h"
#include "framework/ui_utilities.h"
#include "framework/window_life_cycle.h"
#include "framework_test_support.h"
#include "loader/resource_container.h"
#include "platform/testhooks.h"
#include "sample_model_fixture.h"
#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"
#include "user/commctrl_test_support.h"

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

// ---- whole rows ----

using testing::GlobalText;

// The list's options: tray 1 (settings 6145, 6160, 6175, 6295), tray 2 of code 3
// (6146, 6161, 6176, 6296) and tray 260, which has no tray settings: an option line (its
// third column setting 388). The trays' settings list the sample model's first choices.
struct ListRow {
    uint16_t setting;
    std::vector<std::pair<int64_t, std::u16string>> options;
};
const ListRow kLists[] = {
    {settings::kItemDefaultSource, {{1, u"Tray 1"}, {3, u"Tray 2"}, {260, u"Tray 4"}}},
    {6145, {{9, u"A4"}, {8, u"A3"}}},
    {6146, {{9, u"A4"}, {8, u"A3"}}},
    {6160, {{1, u"Long"}, {2, u"Short"}}},  // short enough for the paper column
    {6161, {{1, u"Long Edge First"}, {2, u"Short Edge First"}}},
    {6175, {{1, u"Plain"}, {2, u"Thick"}}},
    {6176, {{1, u"Plain"}, {2, u"Thick"}}},
    {6295, {{1, u"White"}, {17, u"Other"}}},
    {6296, {{1, u"White"}, {17, u"Other"}}},
};
settings::OptionList* BuildTrays(uint16_t setting) {
    for (const ListRow& row : kLists) {
        if (row.setting != setting) continue;
        settings::OptionList* list = settings::AllocOptionList(setting, static_cast<int32_t>(row.options.size()));
        if (list == nullptr) return nullptr;
        list->kind = settings::kListChoice;
        list->value_type =
            setting == settings::kItemDefaultSource ? settings::kTypeInt16 : settings::kTypeUInt16;
        for (size_t i = 0; i < row.options.size(); ++i)
            list->entries[i] = {static_cast<ULONG_PTR>(row.options[i].first), GlobalText(row.options[i].second),
                                nullptr, nullptr};
        return list;
    }
    return nullptr;
}

INT_PTR CALLBACK TrayListProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DispatchFrameworkMessage(window, message, wparam, lparam, 1, kFrameModalDialog);
}

const uint32_t kTrayIds[] = {settings::kItemDefaultSource | kEvaluateAtActivation};
const uint32_t kTraySettingIds[] = {6145, 6160, 6175, 6295, 6146, 6161, 6176, 6296};
const ListSpec kTrayChoices{kListChoices, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
const ListSpec kTrayList{kListChoices, 0, 0, kListOwnerDrawn, nullptr, nullptr, OptionsListDrawCallback, nullptr};
const ControlDescriptor kTrayControls[] = {
    {1739, 1, kTrayIds, kKindListBox, nullptr, &kTrayList, kNoId, kNoId, nullptr},
    {1743, 8, kTraySettingIds, kKindComboBox, nullptr, &kTrayChoices, kNoId, kNoId, nullptr},
};
const ControlTable kTrayTable{kTrayControls, 2, 0, nullptr, nullptr, 0};
const WndInfo kTrayWindow{1, 0, &kTrayTable, nullptr};

// The options-and-trays list of a dialog over the sample printer, with kelvrs as built
// (its tray icons 1011 and 1012, its ellipsis) as the resource module.
class OptionsRowTest : public testing::BuiltKelvrsOn<testing::SampleModelTest> {
  protected:
    void SetUp() override {
        BuiltKelvrsOn::SetUp();
        names_ = InstallBuiltKelvrs();
        ASSERT_NE(names_, nullptr);
        module_ = settings::GetResourceModule();
        ASSERT_NE(module_, nullptr);
        SetOptionListBuilderForTest(BuildTrays);
        Open("");
        sheet_.printer = printer_;
        sheet_.context = context_;
        sheet_.editable = 1;
        sheet_.sheet_kind = 1;
        const WndInfo* windows[] = {&kTrayWindow};
        table_ = CreateWindowTable(windows, 1);
        ASSERT_NE(table_, nullptr);
        sheet_.window_table = table_;
    }
    void OpenDialog() {
        Set(settings::kItemDefaultSource,
            1);  // a listed choice: the list shows none of its entries otherwise
        page_ = CreatePageRecord(nullptr, &sheet_, &snapshot_, nullptr);
        ASSERT_NE(page_, nullptr);
        kelv::testing::DialogBuilder b(WS_POPUP, 252, 100, u"Trays");
        b.Item(0x83, u"", 1739, LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | WS_BORDER, 7, 7, 238, 60)
            .Item(0x85, u"", 1743, CBS_DROPDOWNLIST, 7, 70, 100, 60);
        dialog_ = CreateDialogIndirectParamW(nullptr, b.Get(), nullptr, TrayListProcedure,
                                             reinterpret_cast<LPARAM>(page_));
        ASSERT_NE(dialog_, nullptr);
        NMHDR header{dialog_, 0, static_cast<UINT>(kPsnSetActive)};
        SendMessageW(dialog_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
        ASSERT_TRUE(FillMessageRecord(&record_, dialog_, nullptr, 1, 0, kFrameModalDialog));
    }
    void TearDown() override {
        if (dialog_ != nullptr) {
            NMHDR header{dialog_, 0, static_cast<UINT>(kPsnReset)};
            SendMessageW(dialog_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
            DestroyWindow(dialog_);
        }
        if (page_ != nullptr) {
            EXPECT_TRUE(FreePageRecord(&page_));
        }
        if (table_ != nullptr) {
            EXPECT_TRUE(FreeWindowTable(table_));
        }
        SetOptionListBuilderForTest(nullptr);
        kelv::testhooks::ResetMessageQueue();
        settings::ResetModuleState();
        if (names_ != nullptr) FreeLibrary(names_);
        BuiltKelvrsOn::TearDown();
    }
    void SetPage(uint16_t setting, uint64_t value) {
        WORD type = 0;
        LONG size = 0;
        uint64_t slot = 0;
        ASSERT_EQ(settings::GetItemValue(setting, page_->current.devmode, page_->current.printer_data, &type, &size,
                                         &slot),
                  settings::kItemDone);
        ASSERT_EQ(settings::SetItemValue(setting, page_->current.devmode, page_->current.printer_data, type, size,
                                         &value),
                  settings::kItemDone);
    }
    // A white row of the list's width, with `draw` run on its DC.
    template <class Draw>
    std::vector<uint32_t> Row(Draw draw) {
        HDC dc = CreateCompatibleDC(nullptr);
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        HBITMAP bitmap = CreateBitmap(kWidth, kHeight, 1, 32, nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        RECT all{0, 0, kWidth, kHeight};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SetBkMode(dc, TRANSPARENT);
        draw(dc);
        std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
        GetDIBits(dc, bitmap, 0, kHeight, pixels.data(), &info, DIB_RGB_COLORS);
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        for (uint32_t& p : pixels) p &= 0xFFFFFF;
        return pixels;
    }
    // Row `index` of the list as the options list draws it.
    std::vector<uint32_t> Drawn(int index) {
        return Row([&](HDC dc) {
            DRAWITEMSTRUCT item{};
            item.CtlType = ODT_LISTBOX;
            item.CtlID = 1739;
            item.itemID = static_cast<UINT>(index);
            item.hwndItem = GetDlgItem(dialog_, 1739);
            item.hDC = dc;
            item.rcItem = {0, 0, kWidth, kHeight};
            EXPECT_TRUE(OptionsListRowText(&record_, &kTrayControls[0], &item, 0, 2, 1));
        });
    }
    // Where the columns begin: 71, 123 and 164 dialog units of the dialog.
    int Edge(LONG units) {
        RECT r{units, 0, 0, 0};
        MapDialogRect(dialog_, &r);
        return r.left;
    }
    // The reference row: the tray icon (0: none) at x1 and each text at its left edge.
    std::vector<uint32_t> Expected(int icon, const std::vector<std::pair<int, std::u16string>>& texts) {
        return Row([&](HDC dc) {
            if (icon != 0) {
                HICON handle = LoadIconW(module_, MAKEINTRESOURCEW(icon));
                ASSERT_NE(handle, nullptr);
                DrawIcon(dc, Edge(71), 0, handle);
                DestroyIcon(handle);
            }
            for (const auto& [x, text] : texts) {
                RECT r{x, 1, kWidth, 1 + 9999};
                DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_NOPREFIX);
            }
        });
    }
    // The leftmost column holding a pixel other than white at or after `from`; -1 for none.
    static int FirstInk(const std::vector<uint32_t>& row, int from, int to) {
        for (int x = from; x < to; ++x)
            for (int y = 0; y < kHeight; ++y)
                if (row[static_cast<size_t>(y) * kWidth + x] != 0xFFFFFF) return x;
        return -1;
    }

    static constexpr int kWidth = 420;
    static constexpr int kHeight = 34;
    HINSTANCE names_ = nullptr;
    HMODULE module_ = nullptr;
    SheetState sheet_;
    WindowTable* table_ = nullptr;
    PageRecord* page_ = nullptr;
    HWND dialog_ = nullptr;
    MessageRecord record_{};
};

// A tray line: the name, the loaded-paper icon, the paper and its feed from 14 pixels
// after it, the paper type at 123 units and, only on models with capability 54, the
// colour at 164 units; a tray holding paper 273 shows no icon and no paper text.
TEST_F(OptionsRowTest, TrayAndOptionLinesDrawTheirColumnsAtTheirEdges) {
    OpenDialog();
    ASSERT_EQ(SendDlgItemMessageW(dialog_, 1739, LB_GETCOUNT, 0, 0), 3);
    HDC screen = GetDC(dialog_);
    const int fourteen = ScaleForDpi(screen, 14, LOGPIXELSX);
    ReleaseDC(dialog_, screen);
    const int x1 = Edge(71), x2 = Edge(123), x3 = Edge(164);
    struct Case {
        const char* name;
        int index;
        uint64_t paper;   // the tray's first setting
        uint32_t word1;   // capability word 1: bit 22 is capability 54
        int icon;
        std::vector<std::pair<int, std::u16string>> texts;
    };
    const Case cases[] = {
        {"tray 1 holds A4", 0, 9, 0, kTrayLoadedIcon,
         {{2, u"Tray 1"}, {x1 + fourteen, u"A4 Long"}, {x2, u"Plain"}}},
        {"with the fourth column", 0, 9, 1u << 22, kTrayLoadedIcon,
         {{2, u"Tray 1"}, {x1 + fourteen, u"A4 Long"}, {x2, u"Plain"}, {x3, u"White"}}},
        {"tray 2 holds paper 273", 1, 273, 1u << 22, 0, {{2, u"Tray 2"}, {x2, u"Plain"}, {x3, u"White"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sheet_.capabilities.words[1] = c.word1;
        SetPage(c.index == 0 ? 6145 : 6146, c.paper);
        const std::vector<uint32_t> drawn = Drawn(c.index);
        EXPECT_TRUE(drawn == Expected(c.icon, c.texts));
        // The name stops before the icon's column; the paper text begins after the icon.
        EXPECT_EQ(FirstInk(drawn, 0, kWidth), 2 + FirstInk(Expected(0, {{0, c.texts[0].second}}), 0, kWidth));
        EXPECT_EQ(FirstInk(drawn, x1, x1 + fourteen) >= 0, c.icon != 0);
        EXPECT_GE(FirstInk(drawn, x2, kWidth), x2);
    }
    sheet_.capabilities.words[1] = 0;
    // The option line of value 260: its name; its setting 388, which the sample model
    // lacks, leaves the other columns empty.
    const std::vector<uint32_t> option = Drawn(2);
    EXPECT_TRUE(option == Expected(0, {{2, u"Tray 4"}}));
    EXPECT_EQ(FirstInk(option, x1, kWidth), -1);
}

TEST(TallLists, TenControlsHaveTallItems) {
    for (int32_t id : {1012, 1351, 1107, 1615, 1018, 1019, 1020, 1476, 1079, 1225}) EXPECT_TRUE(IsTallListControl(id));
    for (int32_t id : {0, 1739, 1013, -1}) EXPECT_FALSE(IsTallListControl(id));
}

}  // namespace
}  // namespace kelv::ui
