// The built kelvrs.xrs installed beside the driver loads as the data-only resource
// module and answers its texts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "testing/root_fixture.h"
#include "win/windows.h"

namespace {

class KelvrsTest : public kelv::testing::RootTest {};

TEST_F(KelvrsTest, InstalledModuleAnswersItsStrings) {
    CopyBuildFile("kelvrs.xrs", "c/Windows/System32/spool/drivers/x64/3");
    HMODULE module = LoadLibraryExW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kelvrs.xrs", nullptr,
                                    LOAD_WITH_ALTERED_SEARCH_PATH | DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module, nullptr) << GetLastError();
    WCHAR text[64];
    ASSERT_GT(LoadStringW(module, 2, text, 64), 0);
    EXPECT_EQ(std::u16string(text), u"1.0.0.0");
    EXPECT_TRUE(FreeLibrary(module));
}

// The pictures the dialogs name are drawn at build time: bitmaps of their places' sizes
// (the colour sample with a 256-colour table) and icons.
TEST_F(KelvrsTest, InstalledModuleHoldsTheDialogPictures) {
    CopyBuildFile("kelvrs.xrs", "c/Windows/System32/spool/drivers/x64/3");
    HMODULE module = LoadLibraryExW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kelvrs.xrs", nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << GetLastError();
    struct Case {
        int id;
        LONG width, height;
    };
    const Case bitmaps[] = {{7000, 80, 100}, {7001, 100, 80}, {7856, 32, 32}, {374, 8, 8}, {530, 110, 155}, {900, 100, 70}};
    for (const Case& c : bitmaps) {
        HBITMAP bitmap = LoadBitmapW(module, MAKEINTRESOURCEW(c.id));
        ASSERT_NE(bitmap, nullptr) << c.id;
        BITMAP info{};
        ASSERT_EQ(GetObjectW(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
        EXPECT_EQ(info.bmWidth, c.width) << c.id;
        EXPECT_EQ(info.bmHeight, c.height) << c.id;
        DeleteObject(bitmap);
    }
    HRSRC sample = FindResourceW(module, MAKEINTRESOURCEW(373), RT_BITMAP);
    ASSERT_NE(sample, nullptr);
    BITMAPINFOHEADER header{};
    std::memcpy(&header, LockResource(LoadResource(module, sample)), sizeof header);
    EXPECT_EQ(header.biBitCount, 8);
    EXPECT_EQ(header.biClrUsed, 256u);
    for (int id : {363, 801, 999, 1011, 2370, 2404}) {
        HICON icon = LoadIconW(module, MAKEINTRESOURCEW(id));
        EXPECT_NE(icon, nullptr) << id;
        if (icon != nullptr) DestroyIcon(icon);
    }
    EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
