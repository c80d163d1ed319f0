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

// The summary line formats its zoom with string 9243 as a wsprintf format and one
// unsigned argument: the text must hold exactly that one conversion (a "%%" is a plain
// percent sign), and the texts around it fit the units the line gives them.
TEST_F(KelvrsTest, SummaryZoomTextTakesOneUnsignedNumber) {
    CopyBuildFile("kelvrs.xrs", "c/Windows/System32/spool/drivers/x64/3");
    HMODULE module = LoadLibraryExW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kelvrs.xrs", nullptr,
                                    LOAD_WITH_ALTERED_SEARCH_PATH | DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module, nullptr) << GetLastError();
    WCHAR format[64] = {};
    const int units = LoadStringW(module, 9243, format, 64);
    ASSERT_GT(units, 0);
    EXPECT_LE(units, 15);
    int conversions = 0;
    for (const WCHAR* p = format; *p != 0; ++p) {
        if (*p != u'%') continue;
        if (*++p == u'%') continue;
        ++conversions;
        EXPECT_EQ(*p, u'u') << "position " << (p - format);
    }
    EXPECT_EQ(conversions, 1);
    WCHAR shown[64] = {};
    wsprintfW(shown, format, 143u);
    EXPECT_NE(std::u16string(shown).find(u"143"), std::u16string::npos);
    WCHAR text[64] = {};
    EXPECT_LE(LoadStringW(module, 9242, text, 64), 7);
    EXPECT_GT(LoadStringW(module, 9244, text, 64), 0);
    EXPECT_LE(LoadStringW(module, 9244, text, 64), 15);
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
