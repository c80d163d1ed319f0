// Page lists: the windows of each sheet kind in order, with the monochrome and device-tab
// variants, the fax page in front of the first document tab, models of device classes 3
// and 4, a list that does not fit, and the property pages with their titles.
#include "framework/page_lists.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/page_records.h"
#include "settings/model/model_context_test_support.h"

namespace kelv::ui {
namespace {

// Checks the page lists against small printer models built from text, where the colour class is
// the one thing that varies. The fixture opens one model context per colour class and points a
// shared sheet state at it. Its helper then runs the count and list calls in the order production
// callers need and reduces the result to window numbers. The tests compare those numbers with
// fixed sequences, and then cover the tab list and fax page alone, arrays that are too short, and
// the property pages with their titles.
std::string ModelSource(int colour_class) {
    return "file: TABS.DDD\nversion: \"Tabs:1.0.1\"\nmodel_name: \"Tabs\"\nsections: {5: " +
           std::to_string(colour_class) +
           ", 23: 0}\n"
           "features:\n"
           "  - id: 0x901E\n"
           "    name: \"Stamps & Forms\"\n"
           "    default: 0\n"
           "    options:\n"
           "      - {name: \"Off\", value: {type: i16, value: 0}}\n";
}

// The sheet state is shared by all helpers of a test, so a test sets the model and the capability
// words before it asks for a list.
class PageListTest : public settings::testing::PrinterModelTest {
  protected:
    // Titles and contexts are released first, while the base fixture is still set up.
    void TearDown() override {
        FreePageTitles(&sheet_);
        for (settings::ModelContext* context : contexts_) (void)settings::CloseModelContext(context);
        settings::testing::PrinterModelTest::TearDown();
    }
    // The sheet of a model of colour class 2 (colour) or 1 (monochrome).
    void UseModel(int colour_class) {
        const std::string name = "Tabs" + std::to_string(colour_class);
        auto& context = models_[colour_class];
        // The context is cached by colour class, so table rows that repeat a class reuse the
        // printer already added. contexts_ holds each opened context once, and so each is closed
        // once.
        if (context == nullptr) {
            context = settings::OpenModelContext(AddPrinter(name, ModelSource(colour_class)));
            ASSERT_NE(context, nullptr);
            contexts_.push_back(context);
        }
        sheet_.context = context;
    }
    // The window numbers of the sheet's list; the monochrome image tab is written as 537.
    std::vector<uint32_t> Windows(uint16_t kind, int32_t device_class, bool insert) {
        uint32_t count = 0;
        const WndInfo** list = CountSheetWindows(nullptr, nullptr, kind, &sheet_, &count, insert, device_class);
        if (list == nullptr) return {};
        std::vector<uint32_t> numbers;
        // A failed listing gives an empty vector, the same as no list at all, so a case that
        // expects windows fails either way.
        if (ListSheetWindows(nullptr, nullptr, kind, &sheet_, list, count, insert, device_class)) {
            // All counted slots are read. One left null shows up as 999, which reveals a list
            // shorter than its count.
            for (uint32_t i = 0; i < count; ++i)
                numbers.push_back(list[i] == nullptr                ? 999
                                  : list[i] == MonochromeImageTabInfo() ? 537
                                                                        : list[i]->number);
        }
        GlobalFree(list);
        return numbers;
    }

    SheetState sheet_;
    std::map<int, settings::ModelContext*> models_;
    std::vector<settings::ModelContext*> contexts_;
};

// Each sequence starts with the tab's own number, followed by its sub-windows in list order. The
// last constant holds two tabs, 17 and 13, which appear together in each document sheet.
const std::vector<uint32_t> kFax = {0, 31, 49, 30, 33, 32, 57, 58};
const std::vector<uint32_t> kTab1 = {1, 15, 14, 39, 28, 29, 22, 42, 44, 43, 55};
const std::vector<uint32_t> kTab3 = {3, 11, 26, 27};
const std::vector<uint32_t> kTab17And13 = {17, 18, 19, 25, 13, 4, 8, 56};

std::vector<uint32_t> Join(std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(PageListTest, WindowsOfEachSheet) {
    struct Case {
        const char* name;
        uint16_t kind;
        int32_t device_class;
        int colour_class;
        uint32_t capability_word0;
        bool insert;
        std::vector<uint32_t> windows;  // empty: no list
    };
    // The variant mask changes only the device sheet, where 5 becomes 46 and 47 is added, making 6
    // windows out of 5. The fax send sheet gets window 0 from its own tab list, not through the
    // insert flag, and the device sheet ignores that flag.
    const Case cases[] = {
        {"document, fax page asked", kSheetKindDocument, 1, 2, 0, true, Join({kFax, kTab1, kTab3, kTab17And13})},
        {"document, class 2, no fax page", kSheetKindDocument, 2, 2, 0, false, Join({kTab1, kTab3, kTab17And13})},
        {"document, monochrome", kSheetKindDocument, 1, 1, 0, false, Join({kTab1, {537}, kTab17And13})},
        // Classes 3 and 4 show the other classes' lists and never the fax page.
        {"document, class 3", kSheetKindDocument, 3, 2, 0, true, Join({kTab1, kTab3, kTab17And13})},
        {"document, class 4", kSheetKindDocument, 4, 1, 0, true, Join({kTab1, {537}, kTab17And13})},
        {"device", kSheetKindDevice, 1, 2, 0, true, {5, 23, 24, 45, 6}},
        {"device, variant mask", kSheetKindDevice, 4, 2, 0x2000000, false, {46, 47, 23, 24, 45, 6}},
        {"device, other bits only", kSheetKindDevice, 1, 2, 0x1000000, false, {5, 23, 24, 45, 6}},
        {"document, variant mask", kSheetKindDocument, 1, 2, 0x2000000, false, Join({kTab1, kTab3, kTab17And13})},
        {"fax send", kSheetKindFaxSend, 1, 2, 0, true, kFax},
        {"kind 3", 3, 1, 2, 0, true, {}},
        {"kind 0x12", 0x12, 1, 2, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseModel(c.colour_class);
        // Written for each case, so a capability bit set by one row does not carry over to the
        // next.
        sheet_.capabilities.words[0] = c.capability_word0;
        EXPECT_EQ(Windows(c.kind, c.device_class, c.insert), c.windows);
    }
}

TEST_F(PageListTest, TabListAndFaxPageAlone) {
    const WndInfo* tabs[kMaxSheetTabs] = {};
    // A value no list would give, so that a write to count on the failing call is noticed.
    uint32_t count = 77;
    EXPECT_FALSE(local_SetWndInfoList(8, 1, FALSE, &count, tabs));
    EXPECT_EQ(count, 77u);  // not written
    // Device class 4 still gets the full list of four document tabs.
    ASSERT_TRUE(local_SetWndInfoList(kSheetKindDocument, 4, TRUE, &count, tabs));
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(tabs[3]->number, 13u);

    // The first row meets all conditions for the fax page; each later row breaks exactly one: the
    // tab, the device class, the sheet kind or the insert flag.
    const struct {
        uint32_t tab;
        BOOL class3or4;
        uint16_t kind;
        BOOL insert;
        uint32_t count;
    } rows[] = {
        {1, FALSE, kSheetKindDocument, TRUE, 8}, {3, FALSE, kSheetKindDocument, TRUE, 0},
        {1, TRUE, kSheetKindDocument, TRUE, 0},  {1, FALSE, kSheetKindDevice, TRUE, 0},
        {1, FALSE, kSheetKindDocument, FALSE, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.tab << " " << r.class3or4 << " " << r.kind << " " << r.insert);
        // Starts away from zero to prove that a refused call resets the count.
        uint32_t n = 99;
        const WndInfo** fax = InsertFaxPage(nullptr, nullptr, r.tab, &sheet_, r.class3or4, &n, r.kind, r.insert);
        EXPECT_EQ(n, r.count);
        EXPECT_EQ(fax != nullptr, r.count != 0);
        if (fax != nullptr) {
            EXPECT_EQ(fax[0]->number, 0u);
            EXPECT_EQ(fax[7]->number, 58u);
            GlobalFree(fax);
        }
    }
}

// The list is filled only as far as the caller's array reaches.
TEST_F(PageListTest, ListSheetWindowsStopsAtTheArrayEnd) {
    UseModel(2);
    uint32_t count = 0;
    const WndInfo** counted = CountSheetWindows(nullptr, nullptr, kSheetKindDocument, &sheet_, &count, TRUE, 1);
    ASSERT_NE(counted, nullptr);
    // The fax page brings 8 windows, tab 1 brings 11, tab 3 brings 4, and tabs 17 and 13 bring 8
    // together: 31.
    ASSERT_EQ(count, 31u);
    GlobalFree(counted);
    const WndInfo* sentinel = FindWindowInfo(4);
    // The capacities stop the listing at different places. 0 and 5 refuse the 8 fax windows, 8
    // holds them exactly and refuses tab 1, 19 is full after tab 1, and 30 is one short for the
    // last tab.
    for (uint32_t capacity : {0u, 5u, 8u, 19u, 30u}) {
        SCOPED_TRACE(capacity);
        // One slot more than the stated capacity, holding a known pointer that a write past the
        // end would replace.
        std::vector<const WndInfo*> list(capacity + 1, sentinel);
        EXPECT_FALSE(ListSheetWindows(nullptr, nullptr, kSheetKindDocument, &sheet_, list.data(), capacity, TRUE, 1));
        EXPECT_EQ(list[capacity], sentinel);
    }
    // A null sheet state is refused, and the 31 left in count from before is reset.
    EXPECT_EQ(CountSheetWindows(nullptr, nullptr, kSheetKindDocument, nullptr, &count, TRUE, 1), nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(PageListTest, PropertyPagesOfTheDocumentSheet) {
    UseModel(2);
    uint32_t count = 0;
    const WndInfo** list = CountSheetWindows(nullptr, nullptr, kSheetKindDocument, &sheet_, &count, TRUE, 1);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(ListSheetWindows(nullptr, nullptr, kSheetKindDocument, &sheet_, list, count, TRUE, 1));
    uint16_t pages = 0;
    PROPSHEETPAGEW* sheet_pages = BuildPropertyPages(list, &sheet_, count, &pages);
    // The list can go before the pages are read, as they hold no pointers into it.
    GlobalFree(list);
    ASSERT_NE(sheet_pages, nullptr);
    ASSERT_EQ(pages, 5);
    // Of the 31 windows only the five tabs become pages, in list order: the fax page, then tabs 1,
    // 3, 17 and 13.
    const uint16_t templates[] = {4000, 4701, 505, 524, 504};
    for (uint16_t i = 0; i < pages; ++i) {
        SCOPED_TRACE(i);
        const PROPSHEETPAGEW& page = sheet_pages[i];
        // Pins the structure size, since dwSize tells the property sheet which layout of
        // PROPSHEETPAGEW it was given.
        EXPECT_EQ(page.dwSize, 96u);
        EXPECT_EQ(page.pszTemplate, MAKEINTRESOURCEW(templates[i]));
        // Only the forms tab has a title, from the display name of its model item.
        EXPECT_EQ(page.dwFlags, i == 3 ? static_cast<DWORD>(PSP_HASHELP | PSP_USETITLE) : PSP_HASHELP);
    }
    ASSERT_NE(sheet_pages[3].pszTitle, nullptr);
    EXPECT_EQ(std::u16string(sheet_pages[3].pszTitle), u"Stamps & Forms");
    ASSERT_NE(sheet_.page_titles, nullptr);
    // The fourth page's title is the first entry because titles are packed, and the null after it
    // ends the list.
    EXPECT_EQ(sheet_.page_titles[0], sheet_pages[3].pszTitle);
    EXPECT_EQ(sheet_.page_titles[1], nullptr);
    GlobalFree(sheet_pages);
}

TEST_F(PageListTest, PropertyPagesOfTheDeviceSheet) {
    UseModel(2);
    // Window 23 is a sub-window without a page, so three entries give two pages.
    const WndInfo* list[] = {FindWindowInfo(5), FindWindowInfo(23), FindWindowInfo(6)};
    uint16_t pages = 0;
    PROPSHEETPAGEW* sheet_pages = BuildPropertyPages(list, &sheet_, 3, &pages);
    ASSERT_NE(sheet_pages, nullptr);
    ASSERT_EQ(pages, 2);
    EXPECT_EQ(sheet_pages[0].dwFlags, static_cast<DWORD>(PSP_HASHELP));
    EXPECT_EQ(sheet_pages[1].dwFlags, static_cast<DWORD>(PSP_HASHELP | PSP_USETITLE));
    EXPECT_EQ(sheet_pages[1].pszTitle, MAKEINTRESOURCEW(4623));
    EXPECT_EQ(sheet_pages[1].pszTemplate, MAKEINTRESOURCEW(503));
    // The second page's title is a string resource, so nothing was taken from the model and the
    // title list is empty.
    EXPECT_EQ(sheet_.page_titles[0], nullptr);
    GlobalFree(sheet_pages);

    // Without a model the forms tab keeps its template's caption.
    sheet_.context = nullptr;
    const WndInfo* forms[] = {FindWindowInfo(17)};
    sheet_pages = BuildPropertyPages(forms, &sheet_, 1, &pages);
    ASSERT_NE(sheet_pages, nullptr);
    EXPECT_EQ(sheet_pages[0].dwFlags, static_cast<DWORD>(PSP_HASHELP));
    GlobalFree(sheet_pages);
    // A list without tabs has no pages.
    const WndInfo* dialogs[] = {FindWindowInfo(23)};
    EXPECT_EQ(BuildPropertyPages(dialogs, &sheet_, 1, &pages), nullptr);
    // Reset from the 1 that the forms call left.
    EXPECT_EQ(pages, 0);
}

}  // namespace
}  // namespace kelv::ui
