// Settings preview on a printer of the sample model: the settings read from the page's
// DEVMODE and printer record, each in its own type and narrowed to its field.
#include <gtest/gtest.h>

#include "framework/settings_preview.h"
#include "platform/testhooks.h"
#include "sample_page_fixture.h"

namespace kelv::ui {
namespace {

using PreviewModelTest = testing::SamplePageTest;

TEST_F(PreviewModelTest, SettingsAlwaysReadReachTheirFields) {
    SetCurrent(270, 1);       // black and white
    SetCurrent(321, 1);       // poster
    SetCurrent(296, 0x0303);  // 3 x 3 tiles
    SetCurrent(445, 2);
    PreviewInputs in;
    ASSERT_EQ(GatherPreviewInputs(Devmode(), window_, &in), kPreviewReadDone);
    EXPECT_EQ(in.color_mode, 1);
    EXPECT_EQ(in.layout, 1);
    EXPECT_EQ(in.poster_tiles, 0x0303);
    EXPECT_EQ(in.setting445, 2);
    EXPECT_EQ(in.sheet_orientation, SheetOrientation(in.orientation, in.pages_per_sheet));
}

TEST_F(PreviewModelTest, AnOrientationOutsideItsValuesStaysOutside) {
    // dmOrientation is a signed 16-bit field: -1 arrives as 0xFFFF, which no digit lists,
    // and leaves the preview empty rather than passing for a small value.
    SetCurrent(7, 0xFFFF);
    uint64_t value = 0;
    const int read = ReadShownSetting(Devmode(), window_, 7, &value);
    ASSERT_EQ(read, kPreviewReadDone);
    EXPECT_EQ(value & 0xFFFF, 0xFFFFu);
    PreviewInputs in;
    ASSERT_EQ(GatherPreviewInputs(Devmode(), window_, &in), kPreviewReadDone);
    EXPECT_EQ(in.orientation, 0xFFFF);
    PreviewLayers layers;
    EXPECT_EQ(SelectPreviewLayers(in, PreviewContext{FALSE, FALSE}, &layers), kPictureMissingArgument);
    EXPECT_EQ(layers.count, 0);
}

TEST_F(PreviewModelTest, ReadsWithoutAPageOrDevmodeAreMissing) {
    uint64_t value = 0;
    HWND bare = kelv::testhooks::CreateHeadlessWindow(true);
    EXPECT_EQ(ReadShownSetting(Devmode(), bare, 7, &value), kPreviewReadMissing);
    EXPECT_EQ(ReadPreviewSetting(Devmode(), bare, 270, &value), kPreviewReadMissing);
    EXPECT_EQ(ReadShownSetting(nullptr, window_, 7, &value), kPreviewReadMissing);
    EXPECT_EQ(ReadPreviewSetting(Devmode(), window_, 270, nullptr), kPreviewReadMissing);
    PreviewInputs in;
    EXPECT_EQ(GatherPreviewInputs(Devmode(), bare, &in), kPreviewReadMissing);
    DestroyWindow(bare);
    // An item the engine does not know is refused.
    EXPECT_EQ(ReadPreviewSetting(Devmode(), window_, 0x7FFF, &value), kPreviewReadRefused);
}

}  // namespace
}  // namespace kelv::ui
