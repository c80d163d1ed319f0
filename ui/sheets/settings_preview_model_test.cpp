// Settings preview on a printer of the sample model: the settings read from the page's
// DEVMODE and printer record, each in its own type and narrowed to its field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "loader/resource_container.h"
#include "platform/testhooks.h"
#include "sample_page_fixture.h"
#include "ui/settings_preview.h"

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

// A printer model of device class 1 (the sample model sends faxes too, class 4, and shows
// no preview), and a resource module holding a small 24-bit bitmap for every id of the
// preview tables.
class PreviewPaintTest : public testing::SamplePageTest {
  protected:
    std::string ModelSource() override {
        return testing::Edited(testing::SampleModel(), "  23: 3 ", "  23: 0 ");
    }
    void SetUp() override {
        SamplePageTest::SetUp();
        saved_instance_ = settings::GetModuleInstance();
        namespace xrs = platform::xrs;
        std::vector<xrs::Resource> resources;
        for (auto& [block, bytes] :
             xrs::BuildStringBlocks({{settings::kResourceModuleNameId, u"previews.xrs"}}))
            resources.push_back({xrs::kTypeString, block, 0, std::move(bytes)});
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = 1;
        header.biHeight = 1;
        header.biPlanes = 1;
        header.biBitCount = 24;
        std::vector<uint8_t> dib(sizeof header + 4, 0);
        std::memcpy(dib.data(), &header, sizeof header);
        std::vector<uint16_t> ids;
        for (int table = 0; table < kPreviewTableCount; ++table)
            for (size_t i = 0; i < PreviewTableSize(table); ++i) {
                const uint32_t id = PreviewTableEntry(table, i)->bitmap_id;
                if (id != 0 && std::find(ids.begin(), ids.end(), id) == ids.end())
                    ids.push_back(static_cast<uint16_t>(id));
            }
        for (uint16_t id : ids) resources.push_back({uint16_t{2}, id, 0, dib});
        const std::vector<uint8_t> container = xrs::WriteContainer(resources);
        WriteHostFile("c/kelvtest/previews.xrs", std::string(container.begin(), container.end()));
        module_ = LoadLibraryExW(u"C:\\kelvtest\\previews.xrs", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module_, nullptr);
        settings::ResetModuleState();
        settings::SetModuleInstance(module_);
    }
    void TearDown() override {
        if (palette_ != nullptr) DeleteObject(palette_);
        settings::ResetModuleState();
        settings::SetModuleInstance(saved_instance_);
        if (module_ != nullptr) FreeLibrary(module_);
        SamplePageTest::TearDown();
    }

    HINSTANCE module_ = nullptr;
    HINSTANCE saved_instance_ = nullptr;
    HPALETTE palette_ = nullptr;
};

TEST_F(PreviewModelTest, PaintCallbackArguments) {
    BitmapListEntry* list = nullptr;
    HPALETTE palette = nullptr;
    HMODULE module = reinterpret_cast<HMODULE>(0x1000);
    EXPECT_EQ(PaintSettingsPreview(nullptr, window_, 1186, &list, &palette), kPictureMissingArgument);
    EXPECT_EQ(PaintSettingsPreview(module, nullptr, 1186, &list, &palette), kPictureMissingArgument);
    EXPECT_EQ(PaintSettingsPreview(module, window_, 1186, nullptr, &palette), kPictureMissingArgument);
    HWND bare = kelv::testhooks::CreateHeadlessWindow(true);
    EXPECT_EQ(PaintSettingsPreview(module, bare, 1186, &list, &palette), kPictureFailed);
    DestroyWindow(bare);
    EXPECT_EQ(list, nullptr);
}

TEST_F(PreviewModelTest, AModelOfDeviceClass3Or4ShowsNoPreview) {
    BitmapListEntry* list = nullptr;
    HPALETTE palette = nullptr;
    EXPECT_EQ(PaintSettingsPreview(reinterpret_cast<HMODULE>(0x1000), window_, 1186, &list, &palette),
              kPictureMissingBitmap);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(palette, nullptr);
}

TEST_F(PreviewPaintTest, ThePrintersSettingsPaintTheirLayers) {
    // Portrait, one page per sheet, black and white: the sheet, its page and the two first icons.
    SetCurrent(7, 1);
    SetCurrent(295, 1);
    SetCurrent(270, 1);
    SetCurrent(321, 0);
    SetCurrent(16, 1);
    BitmapListEntry* list = nullptr;
    ASSERT_EQ(PaintSettingsPreview(module_, window_, 1186, &list, &palette_), kPictureOk);
    ASSERT_NE(list, nullptr);
    std::vector<std::pair<int, int>> places;
    for (const BitmapListEntry* e = list; e->bitmap != nullptr; ++e) places.emplace_back(e->x, e->y);
    ASSERT_GE(places.size(), 4u);
    EXPECT_EQ(places[0], std::make_pair(95, 15));
    EXPECT_EQ(places[1], std::make_pair(104, 24));
    EXPECT_NE(std::find(places.begin(), places.end(), std::make_pair(2, 0)), places.end());
    EXPECT_EQ(FreeBitmapList(list), 0);
    // A layout the preview does not know leaves it empty.
    SetCurrent(321, 3);
    list = nullptr;
    EXPECT_EQ(PaintSettingsPreview(module_, window_, 1186, &list, &palette_), kPictureUnknownSetting);
    EXPECT_EQ(list, nullptr);
}

}  // namespace
}  // namespace kelv::ui
