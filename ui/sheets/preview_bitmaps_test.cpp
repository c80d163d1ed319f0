// The preview's bitmaps loaded from the resource module: each layer at its place, and a
// single missing bitmap leaving the whole preview undrawn.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/picture.h"
#include "framework_test_support.h"
#include "ui/settings_preview.h"

namespace kelv::ui {
namespace {

// A 2 x 1 DIB of `bits` per pixel (8: a full 256-colour table) whose pixels are `colour`.
std::vector<uint8_t> SmallDib(WORD bits, BYTE colour) {
    // biClrUsed stays zero, which at 8 bits per pixel means a full table of 256 colours, so that
    // branch has to write 256 entries before the pixels.
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = 2;
    header.biHeight = 1;
    header.biPlanes = 1;
    header.biBitCount = bits;
    std::vector<uint8_t> dib(sizeof header);
    std::memcpy(dib.data(), &header, sizeof header);
    if (bits == 8) {
        for (int i = 0; i < 256; ++i) dib.insert(dib.end(), {colour, colour, colour, 0});
        // DIB rows are padded to 4 bytes: two one-byte indices and two zeros. Index 1 would do as
        // well as another, since the whole table holds one colour.
        dib.insert(dib.end(), {1, 1, 0, 0});
    } else {
        // Two pixels of 3 bytes make 6, so two zeros pad the row to 8.
        dib.insert(dib.end(), {colour, colour, colour, colour, colour, colour, 0, 0});
    }
    return dib;
}

// Fixture that writes small resource modules to disk, loads them as data files and keeps every
// handle it makes, so that TearDown can release them before the base class cleans up.
class PreviewBitmapsTest : public testing::ResourceStringsTest {
  protected:
    void TearDown() override {
        if (palette_ != nullptr) DeleteObject(palette_);
        for (HINSTANCE module : modules_) FreeLibrary(module);
        if (window_ != nullptr) DestroyWindow(window_);
        ResourceStringsTest::TearDown();
    }
    // A module holding bitmaps `ids` (7002 as 8 bits per pixel); with `resource_module`
    // it names itself as the resource module.
    HINSTANCE Module(const std::vector<uint16_t>& ids, bool resource_module) {
        namespace xrs = platform::xrs;
        // The count of modules loaded so far makes the file name unique within a test:
        // bitmaps0.xrs, then bitmaps1.xrs.
        const std::string name = "bitmaps" + std::to_string(modules_.size()) + ".xrs";
        std::vector<xrs::Resource> resources;
        if (resource_module)
            for (auto& [block, bytes] : xrs::BuildStringBlocks(
                     {{settings::kResourceModuleNameId, std::u16string(name.begin(), name.end())}}))
                resources.push_back({xrs::kTypeString, block, 0, std::move(bytes)});
        // Type 2 is the Windows bitmap resource type. The colour is the low byte of the id, so
        // 7000 gives 88 and 7856 gives 176.
        for (uint16_t id : ids)
            resources.push_back({uint16_t{2}, id, 0, SmallDib(id == 7002 ? 8 : 24, static_cast<BYTE>(id))});
        const std::vector<uint8_t> container = xrs::WriteContainer(resources);
        WriteHostFile("c/kelvtest/" + name, std::string(container.begin(), container.end()));
        const std::u16string path = u"C:\\kelvtest\\" + std::u16string(name.begin(), name.end());
        HINSTANCE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        EXPECT_NE(module, nullptr);
        modules_.push_back(module);
        // The reset comes before the new instance is set, so that a test which builds several
        // resource modules does not go on with the state of an earlier one.
        if (resource_module) {
            settings::ResetModuleState();
            settings::SetModuleInstance(module);
        }
        return module;
    }
    HWND Window() {
        // Created on first use and then shared by the rest of the test.
        if (window_ == nullptr) window_ = kelv::testhooks::CreateHeadlessWindow(true);
        return window_;
    }
    static PreviewLayers PlainLayers() {
        PreviewInputs in;
        in.color_mode = 1;
        PreviewLayers layers;
        // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_EQ(SelectPreviewLayers(in, PreviewContext{FALSE, FALSE}, &layers), kPictureOk);
        return layers;
    }

    std::vector<HINSTANCE> modules_;
    HWND window_ = nullptr;
    HPALETTE palette_ = nullptr;
};

struct Placed {
    int x, y;
    bool operator==(const Placed&) const = default;
};

// Walks the list up to the entry whose bitmap is null, which ends it; a null list gives no places.
std::vector<Placed> Places(const BitmapListEntry* list) {
    std::vector<Placed> out;
    for (; list != nullptr && list->bitmap != nullptr; ++list) out.push_back({list->x, list->y});
    return out;
}

// One module serves as both the callback's and the resource module here, so each layer is found
// whichever of the two its source names.
TEST_F(PreviewBitmapsTest, EveryLayerLoadsAtItsPlace) {
    HINSTANCE module = Module({7000, 7002, 7856, 7864}, true);
    const PreviewLayers layers = PlainLayers();
    BitmapListEntry* list = nullptr;
    ASSERT_EQ(LoadPreviewLayers(module, Window(), &layers, &palette_, &list), kPictureOk);
    EXPECT_EQ(Places(list), (std::vector<Placed>{{95, 15}, {104, 24}, {2, 0}, {2, 32}}));
    EXPECT_NE(palette_, nullptr);  // 7002 has 8 bits per pixel
    EXPECT_EQ(FreeBitmapList(list), 0);
}

TEST_F(PreviewBitmapsTest, AMissingBitmapLeavesThePreviewUndrawn) {
    const PreviewLayers layers = PlainLayers();
    struct Case {
        const char* name;
        std::vector<uint16_t> resource_ids;  // in the resource module
        std::vector<uint16_t> callback_ids;  // in the module of the paint callback (source 1 and 3)
        // The layers still expected in the list, in order: a missing bitmap drops its own entry
        // but not those after it.
        std::vector<Placed> places;
    };
    const Case cases[] = {
        {"the collate icon missing", {7000, 7002, 7856}, {7000}, {{95, 15}, {104, 24}, {2, 0}}},
        // The sheet (source 1) comes from the callback's module, not from the resource module.
        {"the sheet missing from the callback's module",
         {7000, 7002, 7856, 7864},
         {7002},
         {{104, 24}, {2, 0}, {2, 32}}},
        {"none at all", {1}, {1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Module(c.resource_ids, true);
        // Loaded without becoming the resource module, so the two lookups really go to different
        // files.
        HINSTANCE callback_module = Module(c.callback_ids, false);
        // A non-null start value, so that the null check below proves the loader itself cleared
        // the pointer.
        BitmapListEntry* list = reinterpret_cast<BitmapListEntry*>(0x1);
        EXPECT_EQ(LoadPreviewLayers(callback_module, Window(), &layers, &palette_, &list),
                  kPictureMissingBitmap);
        // When no layer is expected, the list is not walked: had the loader left the start value
        // in place, following it would crash the test instead of failing it.
        EXPECT_EQ(Places(c.places.empty() ? nullptr : list), c.places);
        if (c.places.empty()) {
            EXPECT_EQ(list, nullptr);
        }
        (void)FreeBitmapList(list);
    }
}

TEST_F(PreviewBitmapsTest, ResourceBitmapsByPath) {
    HINSTANCE module = Module({7002, 7856}, true);
    HBITMAP bitmap = nullptr;
    EXPECT_EQ(LoadResourceBitmap(module, Window(), 7001, &palette_, &bitmap), kPictureMissingBitmap);
    EXPECT_EQ(bitmap, nullptr);
    // The 24-bit bitmap has to be loaded before the 8-bit one: palette_ is shared by the calls,
    // and the check for no palette holds only while none has been made.
    ASSERT_EQ(LoadResourceBitmap(module, Window(), 7856, &palette_, &bitmap), kPictureOk);
    EXPECT_EQ(palette_, nullptr);  // 24 bits: no palette
    DeleteObject(bitmap);
    ASSERT_EQ(LoadResourceBitmap(module, Window(), 7002, &palette_, &bitmap), kPictureOk);
    EXPECT_NE(palette_, nullptr);
    BITMAP info{};
    ASSERT_EQ(GetObjectW(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmWidth, 2);
    EXPECT_EQ(info.bmHeight, 1);
    DeleteObject(bitmap);
    // A null module, window or result pointer gives kPictureFailed, distinct from the
    // kPictureMissingBitmap of an absent id.
    EXPECT_EQ(LoadResourceBitmap(nullptr, Window(), 7856, &palette_, &bitmap), kPictureFailed);
    EXPECT_EQ(LoadResourceBitmap(module, nullptr, 7856, &palette_, &bitmap), kPictureFailed);
    EXPECT_EQ(LoadResourceBitmap(module, Window(), 7856, &palette_, nullptr), kPictureFailed);
}

}  // namespace
}  // namespace kelv::ui
