// The built kelvrs.xrs installed beside the driver loads as the data-only resource
// module and answers its texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testing/resource_lookup.h"
#include "testing/root_fixture.h"
#include "win/windows.h"

namespace {

class KelvrsTest : public kelv::testing::RootTest {
  protected:
    // kelvrs installed beside the driver and loaded as a data file.
    HMODULE LoadInstalledPictures() {
        CopyBuildFile("kelvrs.xrs", "c/Windows/System32/spool/drivers/x64/3");
        return LoadLibraryExW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kelvrs.xrs", nullptr,
                              LOAD_LIBRARY_AS_DATAFILE);
    }
};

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
    const Case bitmaps[] = {{7000, 80, 100}, {7001, 100, 80}, {7856, 32, 32}, {374, 8, 8},
                            {530, 110, 155}, {900, 100, 65},  {5138, 75, 49}};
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

// The resource `id` of `type` as a DIB header, or null.
const BITMAPINFOHEADER* PictureHeader(HMODULE module, int id, const WCHAR* type) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (found == nullptr || SizeofResource(module, found) < sizeof(BITMAPINFOHEADER)) return nullptr;
    return static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(module, found)));
}

// The image of icon `id`: the group's first entry names its RT_ICON by the last word of
// its 14-byte entry, after the group's 6-byte header.
const BITMAPINFOHEADER* IconImageHeader(HMODULE module, int id) {
    HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(id), RT_GROUP_ICON);
    if (group == nullptr || SizeofResource(module, group) < 6 + 14) return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module, group)));
    const int image = bytes[6 + 12] | (bytes[6 + 13] << 8);
    return PictureHeader(module, image, RT_ICON);
}

// The pictures keep to the sixteen standard colours and are stored with 4 bits per pixel;
// only the sample photographs and the colour sample carry 256 colours.
TEST_F(KelvrsTest, PicturesAreStoredAtTheDepthTheyNeed) {
    HMODULE module = LoadInstalledPictures();
    ASSERT_NE(module, nullptr) << GetLastError();
    const struct {
        int id;
        WORD bits;
    } bitmaps[] = {{7000, 4}, {7022, 4}, {7856, 4}, {374, 4},  {612, 4},  {895, 4},
                   {5062, 4}, {5064, 4}, {5135, 4}, {5138, 8}, {5140, 8}, {373, 8}};
    for (const auto& c : bitmaps) {
        const BITMAPINFOHEADER* header = PictureHeader(module, c.id, RT_BITMAP);
        ASSERT_NE(header, nullptr) << c.id;
        EXPECT_EQ(header->biBitCount, c.bits) << c.id;
    }
    for (int id : {359, 801, 876, 1011, 2357, 2400, 4521}) {
        const BITMAPINFOHEADER* header = IconImageHeader(module, id);
        ASSERT_NE(header, nullptr) << id;
        EXPECT_EQ(header->biBitCount, 4) << id;
    }
    EXPECT_TRUE(FreeLibrary(module));
}

// The icons of the pages-per-sheet, page-order, colour-mode and halftone lists are drawn
// one pixel below the top of a 26-pixel line with the text 27 pixels on: everything below
// row 25 and right of column 25 is transparent (AND mask 1), so an icon neither runs into
// the next line of the open list nor is cut by the closed field.
TEST_F(KelvrsTest, ListIconsFitTheirLine) {
    HMODULE module = LoadInstalledPictures();
    ASSERT_NE(module, nullptr) << GetLastError();
    constexpr int kRoom = 25;
    std::vector<int> ids;
    for (int id = 2357; id <= 2378; ++id) ids.push_back(id);
    for (int id = 2400; id <= 2404; ++id) ids.push_back(id);
    for (int id : ids) {
        const BITMAPINFOHEADER* header = IconImageHeader(module, id);
        ASSERT_NE(header, nullptr) << id;
        const int width = header->biWidth, height = header->biHeight / 2;
        const uint32_t colours = header->biClrUsed != 0    ? header->biClrUsed
                                 : header->biBitCount <= 8 ? 1u << header->biBitCount
                                                           : 0;
        const size_t colour_stride = (static_cast<size_t>(width) * header->biBitCount + 31) / 32 * 4;
        const size_t mask_stride = (static_cast<size_t>(width) + 31) / 32 * 4;
        const auto* mask = reinterpret_cast<const uint8_t*>(header) + header->biSize + colours * 4 +
                           colour_stride * static_cast<size_t>(height);
        int outside = 0;
        for (int y = 0; y < height; ++y) {  // mask rows run bottom-up
            const uint8_t* row = mask + static_cast<size_t>(height - 1 - y) * mask_stride;
            for (int x = 0; x < width; ++x)
                if ((y >= kRoom || x >= kRoom) && (row[x / 8] & (0x80 >> (x % 8))) == 0) ++outside;
        }
        EXPECT_EQ(outside, 0) << "icon " << id << " draws outside its line";
    }
    EXPECT_TRUE(FreeLibrary(module));
}

// A little-endian field of the container's bytes.
uint32_t Field(const std::string& bytes, size_t at, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) value |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
    return value;
}

using kelv::testing::FoundResource;
using kelv::testing::ResourceNumber;

// Every resource of the module, installed as a driver's is, is found by its type and
// id, given as integers and as "#n" names, with its own bytes; the ids beside each that
// it lacks and a type it lacks are not found, each with its error. The directory is read
// here by hand: entry count at 8 and directory offset at 12 of the header; 20-byte
// entries of type, id (bit 31 would mark a name), language (u16), data offset and size.
TEST_F(KelvrsTest, EveryResourceIsFoundByTypeAndId) {
    LinkBuildFile("kelvrs.xrs", "c/Windows/System32/spool/drivers/x64/3");
    const std::string file = kelv::testing::ReadWholeFile(BuildOut() + "/kelvrs.xrs");
    ASSERT_GE(file.size(), 32u);
    HMODULE module = LoadLibraryExW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kelvrs.xrs", nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << GetLastError();
    const uint32_t count = Field(file, 8, 4);
    const uint32_t directory = Field(file, 12, 4);
    ASSERT_LE(directory + size_t{count} * 20, file.size());
    std::set<std::pair<uint32_t, uint32_t>> present;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = directory + size_t{i} * 20;
        const uint32_t type = Field(file, at, 4), id = Field(file, at + 4, 4);
        ASSERT_LE(type | id, 0xFFFFu) << "entry " << i << ": the module names no resource";
        ASSERT_EQ(Field(file, at + 8, 2), 0u) << "entry " << i << ": the module is language neutral";
        ASSERT_TRUE(present.emplace(type, id).second) << "entry " << i << " comes twice";
        ASSERT_LE(size_t{Field(file, at + 12, 4)} + Field(file, at + 16, 4), file.size()) << "entry " << i;
        const std::string bytes = file.substr(Field(file, at + 12, 4), Field(file, at + 16, 4));
        SCOPED_TRACE(testing::Message() << "type " << type << " id " << id);
        EXPECT_TRUE(FoundResource(module, ResourceNumber(id).c_str(), ResourceNumber(type).c_str()) == bytes);
        if (id != 0 && type != 0) {  // an integer resource of 0 is no argument
            EXPECT_TRUE(FoundResource(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type)) == bytes);
        }
    }
    EXPECT_GT(present.size(), 1000u);  // texts, pictures and templates
    const std::string no_name = "(none) " + std::to_string(ERROR_RESOURCE_NAME_NOT_FOUND);
    for (const auto& [type, id] : present) {
        for (const uint32_t beside : {id - 1, id + 1}) {
            if (beside > 0xFFFF || present.count({type, beside})) continue;
            SCOPED_TRACE(testing::Message() << "type " << type << " id " << beside);
            EXPECT_EQ(FoundResource(module, ResourceNumber(beside).c_str(), ResourceNumber(type).c_str()),
                      no_name);
        }
    }
    EXPECT_EQ(FoundResource(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(0x7FFF)),
              "(none) " + std::to_string(ERROR_RESOURCE_TYPE_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
