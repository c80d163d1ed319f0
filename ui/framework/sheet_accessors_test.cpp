// The sheet's own accessors: the measurement system and the unit, the fax list's layout
// numbers by screen, page titles, tooltip windows and the saved picture backgrounds.
#include <gtest/gtest.h>

#include <vector>

#include "framework/dispatch.h"
#include "framework/page_records.h"
#include "framework_test_support.h"
#include "win/nls.h"

namespace kelv::ui {
namespace {

using SheetAccessorsTest = testing::ResourceStringsTest;

// U.S. units need two things at once: the locale value 1 and bit 0x800000 in the first capability
// word. The value 0x7FFFFF sets all the bits below that one and shows that they do not count.
TEST_F(SheetAccessorsTest, TheMeasurementSystemNeedsTheModelsCapability) {
    struct Case {
        uint32_t word0;
        const char16_t* locale;  // LOCALE_IMEASURE: 0 metric, 1 U.S.
        int16_t system;
    };
    const Case cases[] = {
        {0x800000, u"1", 1},
        {0x800000, u"0", 0},
        {0x000000, u"1", 0},  // a U.S. locale without the capability stays metric
        {0x7FFFFF, u"1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word0);
        kelv::testhooks::SetLocaleValue(LOCALE_IMEASURE, c.locale);
        SheetState sheet;
        sheet.capabilities.words[0] = c.word0;
        // Neither system is 7, so a call that left the old number in place would be noticed.
        sheet.measure_system = 7;
        sheet.current_unit = 7;
        ASSERT_TRUE(LoadMeasureSystem(&sheet));
        int16_t system = -1;
        ASSERT_TRUE(GetMeasureSystem(&sheet, &system));
        EXPECT_EQ(system, c.system);
        // Copies the loaded system into the current unit, so it has to follow LoadMeasureSystem.
        ASSERT_TRUE(ResetSheetUnit(&sheet));
        EXPECT_EQ(sheet.current_unit, c.system);
    }
    EXPECT_FALSE(LoadMeasureSystem(nullptr));
    EXPECT_FALSE(ResetSheetUnit(nullptr));
}

TEST_F(SheetAccessorsTest, FaxListNumbersFollowTheScreen) {
    // Two sets of three: 4640 to 4642 are used at 96 dpi, 4643 to 4645 at 120 and 144. The string
    // 1234 is one character too long and is read as 123.
    InstallStrings({{4640, u"12"}, {4641, u"34"}, {4642, u"1234"}, {4643, u"15"}, {4644, u"42"}, {4645, u"7"}});
    struct Case {
        int dpi;
        uint16_t values[3];
    };
    // At most three characters of each string count.
    const Case cases[] = {{96, {12, 34, 123}}, {120, {15, 42, 7}}, {144, {15, 42, 7}}};
    // One sheet for all the cases, so each later call has to replace the numbers of the one
    // before.
    SheetState sheet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        kelv::testhooks::SetScreenDpi(c.dpi);
        ASSERT_TRUE(InitFaxListMetrics(&sheet));
        const FaxListMetrics* metrics = GetFaxListMetrics(&sheet);
        ASSERT_NE(metrics, nullptr);
        EXPECT_EQ(std::vector<uint16_t>(metrics->values, metrics->values + 3),
                  std::vector<uint16_t>(c.values, c.values + 3));
    }
    // A missing string fails and keeps what was there.
    InstallStrings({{4643, u"15"}, {4645, u"7"}});
    // The screen is still at 144 dpi from the last case, so the second set is read and 4644 is the
    // string it lacks. The 15 checked below comes from the earlier successful call.
    EXPECT_FALSE(InitFaxListMetrics(&sheet));
    ASSERT_NE(GetFaxListMetrics(&sheet), nullptr);
    EXPECT_EQ(GetFaxListMetrics(&sheet)->values[0], 15);
    EXPECT_TRUE(FreeFaxListMetrics(&sheet));
    // A second release reports FALSE because the first one left nothing to free.
    EXPECT_FALSE(FreeFaxListMetrics(&sheet));
    EXPECT_EQ(GetFaxListMetrics(&sheet), nullptr);
    // The screen setting is global to the test hooks and would otherwise carry over into later
    // tests.
    kelv::testhooks::SetScreenDpi(96);
}

TEST_F(SheetAccessorsTest, TitlesTooltipsAndSmallValues) {
    SheetState sheet;
    // Room for three titles, of which two are filled; the third slot stays as AllocPageTitles left
    // it.
    WCHAR** titles = AllocPageTitles(&sheet, 3 * sizeof(WCHAR*));
    ASSERT_NE(titles, nullptr);
    for (int i = 0; i < 2; ++i) {
        // GPTR zeroes the memory, so a single letter is already a terminated string.
        titles[i] = static_cast<WCHAR*>(GlobalAlloc(GPTR, 8 * sizeof(WCHAR)));
        titles[i][0] = u'A';
    }
    EXPECT_TRUE(FreePageTitles(&sheet));  // the leak check sees both titles go
    EXPECT_EQ(sheet.page_titles, nullptr);
    EXPECT_FALSE(FreePageTitles(&sheet));

    // Made-up handles: they are stored and compared, and no window call is made with them.
    HWND main_tip = reinterpret_cast<HWND>(0x10);
    HWND other_tip = reinterpret_cast<HWND>(0x20);
    ASSERT_TRUE(SetSheetTooltipWindow(&sheet, kFrameMainPage, main_tip));
    ASSERT_TRUE(SetSheetTooltipWindow(&sheet, kFrameNestedPage, other_tip));
    EXPECT_EQ(GetSheetTooltipWindow(&sheet, kFrameMainPage), main_tip);
    EXPECT_EQ(GetSheetTooltipWindow(&sheet, kFrameModalDialog), other_tip);  // the other kinds share one
    EXPECT_EQ(GetSheetTooltipWindow(nullptr, kFrameMainPage), nullptr);

    uint16_t word = 0;
    int32_t flag = 0;
    // The largest 16-bit value shows that the number is neither narrowed nor taken as a sentinel.
    ASSERT_TRUE(SaveSettingValue(&sheet, 0xFFFF));
    ASSERT_TRUE(GetSavedSettingValue(&sheet, &word));
    EXPECT_EQ(word, 0xFFFF);
    ASSERT_TRUE(SetPendingTitleSetting(&sheet, 298));
    ASSERT_TRUE(GetPendingTitleSetting(&sheet, &word));
    EXPECT_EQ(word, 298);
    // Set to 1 first so that the 0 read below can come only from the reset.
    ASSERT_TRUE(SetInitialCheckDone(&sheet, 1));
    ASSERT_TRUE(ResetInitialCheck(&sheet));
    ASSERT_TRUE(GetInitialCheckDone(&sheet, &flag));
    EXPECT_EQ(flag, 0);
    EXPECT_FALSE(GetSkipEditCheck(nullptr, &flag));
    EXPECT_FALSE(GetSkipEditCheck(&sheet, nullptr));
    EXPECT_FALSE(SetLinePrefixWasNone(nullptr, 1));
}

// Backgrounds are found by window handle and not by control id, in a list that hangs on the sheet.
// The test also covers the apply flag, which is reached through the same page record.
TEST_F(SheetAccessorsTest, PictureBackgroundsByControlWindow) {
    SheetState sheet;
    PageRecord record;
    record.sheet = &sheet;
    HWND page = kelv::testhooks::CreateHeadlessWindow(true);
    SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(&record));
    std::vector<HWND> pictures;
    for (int id : {1201, 1202, 1201}) {
        pictures.push_back(CreateWindowExW(0, u"STATIC", u"", WS_CHILD, 0, 0, 20, 20, page,
                                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr));
        ASSERT_NE(pictures.back(), nullptr);
        HDC dc = CreateCompatibleDC(nullptr);
        // The sheet is found through the parent page's record, so that record must be in place
        // before this call. The test does not release the DC and bitmap itself.
        ASSERT_TRUE(AddPictureCacheNode(pictures.back(), dc, CreateCompatibleBitmap(dc, 20, 20), 1, 0));
    }
    // Two controls of id 1201 (as on two pages) keep a background each.
    PictureCacheNode* first = FindPictureCacheNode(pictures[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, sheet.picture_cache);
    EXPECT_EQ(FindPictureCacheNode(pictures[1])->control_id, 1202);
    PictureCacheNode* third = FindPictureCacheNode(pictures[2]);
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third, first);
    EXPECT_EQ(third->control_id, 1201);
    EXPECT_EQ(third->next, nullptr);  // added at the end
    // Takes away one of the two nodes with id 1201; the lookups below show that the other one
    // stays.
    ASSERT_TRUE(RemovePictureCacheNode(&sheet, pictures[2]));
    EXPECT_EQ(FindPictureCacheNode(pictures[2]), nullptr);
    EXPECT_EQ(FindPictureCacheNode(pictures[0]), first);
    EXPECT_FALSE(RemovePictureCacheNode(&sheet, pictures[2]));
    EXPECT_FALSE(RemovePictureCacheNode(&sheet, nullptr));
    EXPECT_FALSE(AddPictureCacheNode(page, nullptr, nullptr, 0, 0));  // no sheet above the page
    // The apply-pass flag is the sheet's, reached through a message of the page.
    MessageRecord message{};
    message.window = page;
    int32_t pass = -1;
    ASSERT_TRUE(SetApplyPassFlag(&message, 1));
    EXPECT_EQ(sheet.apply_pass, 1);
    ASSERT_TRUE(GetApplyPassFlag(&message, &pass));
    EXPECT_EQ(pass, 1);
    // A picture control has no record of its own, and the lookup does not climb to its parent
    // page.
    message.window = pictures[0];  // a window without a page record
    EXPECT_FALSE(GetApplyPassFlag(&message, &pass));
    EXPECT_FALSE(SetApplyPassFlag(nullptr, 1));
    FreePictureCache(static_cast<PictureCacheNode*>(sheet.picture_cache));
    // FreePictureCache gets the list head and not the sheet, so it cannot reset this pointer. Left
    // alone, the lookup below would walk freed nodes.
    sheet.picture_cache = nullptr;
    EXPECT_EQ(FindPictureCacheNode(pictures[1]), nullptr);
    // `record` is a local variable, so the page must let go of its address before it is destroyed.
    SetWindowLongPtrW(page, DWLP_USER, 0);
    DestroyWindow(page);
}

}  // namespace
}  // namespace kelv::ui
