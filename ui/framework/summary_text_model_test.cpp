// Paper geometry and the fit-to-output zoom on a printer of the sample model (A4: 2100 x
// 2970 with margins of 4.2 mm; the custom paper 256 with images from 900 x 1480 to
// 3048 x 12000).
#include <gtest/gtest.h>

#include "framework/summary_text.h"
#include "sample_page_fixture.h"

namespace kelv::ui {
namespace {

using SummaryModelTest = testing::SamplePageTest;

TEST_F(SummaryModelTest, ZoomOfTheCurrentSettings) {
    SetCurrent(8, 9);  // A4
    SetCurrent(262, 267);
    SetCurrent(1281, 0);
    DWORD zoom = 0;
    ASSERT_TRUE(GetZoomPercent(&record_, &zoom));
    EXPECT_EQ(zoom, 100u);
    // A4 onto A3: printable 2016 x 2886 onto 2886 x 4116: 143.15 -> 143, 142.62 -> 143.
    SetCurrent(262, 8);
    ASSERT_TRUE(GetZoomPercent(&record_, &zoom));
    EXPECT_EQ(zoom, 143u);
    // Manual zoom: setting 263 whatever the papers.
    SetCurrent(1281, 1);
    SetCurrent(263, 77);
    ASSERT_TRUE(GetZoomPercent(&record_, &zoom));
    EXPECT_EQ(zoom, 77u);
    EXPECT_FALSE(GetZoomPercent(nullptr, &zoom));
    EXPECT_FALSE(GetZoomPercent(&record_, nullptr));
}

TEST_F(SummaryModelTest, TheBindingGutterNarrowsTheOutput) {
    SetCurrent(8, 9);
    SetCurrent(262, 267);
    SetCurrent(1281, 0);
    SetCurrent(1283, 1);
    SetCurrent(268, 100);  // 10 mm
    struct Case {
        uint16_t edge;
        uint16_t whole_sheet;  // setting 383
        DWORD zoom;
    };
    const Case cases[] = {
        {0, 0, 100},  // no edge, no gutter
        // Left edge: margin 4.2 mm < 10 mm, width 2100 - 42 - 100 = 1958 of 2016: 97.1 %.
        {1, 0, 97},
        {7, 0, 97},
        // Bottom edge: length 2970 - 42 - 100 = 2828 of 2886: 97.99 % -> 98.
        {4, 0, 98},
        {6, 0, 98},
        // Whole sheets: margins count as 0, width 2100 - 100 = 2000 of 2100: 95.2 %.
        {3, 1, 95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        SetCurrent(267, c.edge);
        SetCurrent(383, c.whole_sheet);
        DWORD zoom = 0;
        ASSERT_TRUE(GetZoomPercent(&record_, &zoom));
        EXPECT_EQ(zoom, c.zoom);
    }
}

TEST_F(SummaryModelTest, PaperGeometryOfARecord) {
    PaperPair size{}, printable{}, first{}, second{};
    ASSERT_TRUE(GetPaperGeometry(context_, Devmode(), PrinterRecord(), 9, settings::kTypeInt16, &size,
                                 &printable, &first, &second));
    EXPECT_EQ(size.width, 2100);
    EXPECT_EQ(size.length, 2970);
    EXPECT_EQ(printable.width, 2016);
    EXPECT_EQ(printable.length, 2886);
    EXPECT_EQ(first.width, 42);
    EXPECT_EQ(second.length, 42);
    EXPECT_FALSE(GetPaperGeometry(context_, Devmode(), PrinterRecord(), 77, settings::kTypeInt16, &size,
                                  nullptr, nullptr, nullptr));
}

TEST_F(SummaryModelTest, MarginsWiderThanTheCustomPaperLeaveTheSmallestImage) {
    // 5 x 5 mm less 4.2 mm each side: nothing printable, held up to the smallest image
    // (900 x 1480); a difference that wrapped round would reach the largest (3048 x 12000).
    SetCurrent(1863, 50);
    SetCurrent(1864, 50);
    PaperPair printable{};
    ASSERT_TRUE(GetPaperGeometry(context_, Devmode(), PrinterRecord(), 256, settings::kTypeInt16, nullptr,
                                 &printable, nullptr, nullptr));
    EXPECT_EQ(printable.width, 900);
    EXPECT_EQ(printable.length, 1480);
}

TEST(SummaryZoomTest, FitOfAreas) {
    struct Case {
        const char* name;
        PaperPair page;
        PaperPair output;
        BOOL poster;
        uint16_t tiles;
        BOOL fits;
        DWORD zoom;
    };
    const Case cases[] = {
        {"equal areas", {2100, 2970}, {2100, 2970}, FALSE, 0x0202, TRUE, 100},
        {"2 x 2 poster doubles both sides", {2100, 2970}, {2100, 2970}, TRUE, 0x0202, TRUE, 200},
        // 1 x 2 turns the output: 2970 x 4200; 141.43 -> 141 and 141.41 -> 141.
        {"1 x 2 poster", {2100, 2970}, {2100, 2970}, TRUE, 0x0102, TRUE, 141},
        {"3 x 3 poster", {2100, 2970}, {2100, 2970}, TRUE, 0x0303, TRUE, 300},
        {"tiles without the poster layout", {2100, 2970}, {2100, 2970}, FALSE, 0x0404, TRUE, 100},
        // Rounded half up: 2016 / 2100 = 96.0 %, 2886 / 2970 = 97.17 %.
        {"the smaller side", {2100, 2970}, {2016, 2886}, FALSE, 0, TRUE, 96},
        // 65535 x 255 tiles stay exact: (16711425 x 1000 + 5) / 10.
        {"largest sides and tiles", {1, 1}, {65535, 65535}, TRUE, 0xFFFF, TRUE, 1671142500},
        {"page width 0", {0, 2970}, {2100, 2970}, FALSE, 0, FALSE, 0},
        {"page length 0", {2100, 0}, {2100, 2970}, TRUE, 0x0202, FALSE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD zoom = 12345;
        EXPECT_EQ(FitZoomOfAreas(c.page, c.output, c.poster, c.tiles, &zoom), c.fits);
        EXPECT_EQ(zoom, c.fits ? c.zoom : 12345u);
    }
}

}  // namespace
}  // namespace kelv::ui
