// Resource functions over containers: LoadStringW's truncation, absence and
// pointer form, string blocks and languages, and FindResourceW on raw data.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "loader/loader_test_support.h"
#include "platform/testhooks.h"
#include "win/windows.h"

namespace {

using kelv::testing::Container;
using kelv::testing::kDriverDir;
namespace xrs = kelv::platform::xrs;

class ResourcesTest : public kelv::testing::LoaderTest {
  protected:
    HMODULE LoadContainer(const std::vector<uint8_t>& bytes) {
        WriteBytes(std::string(kDriverDir) + "strings.xrs", bytes);
        HMODULE module = LoadLibraryExW(u"strings.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        EXPECT_NE(module, nullptr);
        return module;
    }
};

TEST_F(ResourcesTest, LoadStringTruncatesTerminatesAndAnswersTheCount) {
    HMODULE module = LoadContainer(Container({{7, u"Hello"}}));
    const struct {
        UINT id;
        int size;
        int answer;
        const char16_t* text;
    } cases[] = {
        {7, 32, 5, u"Hello"}, {7, 6, 5, u"Hello"}, {7, 5, 4, u"Hell"}, {7, 2, 1, u"H"},     {7, 1, 0, u""},
        {8, 32, 0, u""},      {6, 32, 0, u""},     {23, 32, 0, u""},   {65535, 32, 0, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " size " << c.size);
        std::u16string buffer(40, u'#');
        SetLastError(0);
        EXPECT_EQ(LoadStringW(module, c.id, buffer.data(), c.size), c.answer);
        EXPECT_EQ(std::u16string(buffer.c_str()), c.text);
        if (c.answer == 0 && c.size > 1) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
        }
    }
    EXPECT_EQ(LoadStringW(module, 7, nullptr, 10), 0);
    EXPECT_EQ(LoadStringW(module, 7, std::u16string(4, u' ').data(), -1), 0);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ResourcesTest, SizeZeroAnswersAReadOnlyPointer) {
    HMODULE module = LoadContainer(Container({{100, u"pointer form"}}));
    const WCHAR* pointer = nullptr;
    EXPECT_EQ(LoadStringW(module, 100, reinterpret_cast<LPWSTR>(&pointer), 0), 12);
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(std::u16string(pointer, 12), u"pointer form");
    EXPECT_EQ(LoadStringW(module, 101, reinterpret_cast<LPWSTR>(&pointer), 0), 0);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ResourcesTest, StringsOfEveryBlockPositionAreFound) {
    const std::vector<std::pair<uint16_t, std::u16string>> strings = {
        {0, u"first"},          {15, u"end of block 1"}, {16, u"start of block 2"},    {32766, u"kelvdq.dll"},
        {32767, u"kelvrs.xrs"}, {65535, u"last"},        {1000, u"\u65e5\u672c\u8a9e"}};
    HMODULE module = LoadContainer(Container(strings));
    for (const auto& [id, text] : strings) {
        SCOPED_TRACE(id);
        WCHAR buffer[64];
        EXPECT_EQ(LoadStringW(module, id, buffer, 64), static_cast<int>(text.size()));
        EXPECT_EQ(std::u16string(buffer), text);
    }
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ResourcesTest, StringFollowsTheUserLanguageThenNeutral) {
    std::vector<xrs::Resource> resources;
    for (auto& [block, data] : xrs::BuildStringBlocks({{1, u"english"}}))
        resources.push_back({xrs::kTypeString, block, 0x0409, data});
    for (auto& [block, data] : xrs::BuildStringBlocks({{1, u"japanese"}}))
        resources.push_back({xrs::kTypeString, block, 0x0411, data});
    for (auto& [block, data] : xrs::BuildStringBlocks({{1, u"neutral"}}))
        resources.push_back({xrs::kTypeString, block, 0, data});
    HMODULE module = LoadContainer(xrs::WriteContainer(resources));
    const struct {
        LCID lcid;
        const char16_t* text;
    } cases[] = {{0x0409, u"english"}, {0x0411, u"japanese"}, {0x0407, u"neutral"}};
    for (const auto& c : cases) {
        kelv::testhooks::SetUserDefaultLcid(c.lcid);
        WCHAR buffer[16];
        LoadStringW(module, 1, buffer, 16);
        EXPECT_EQ(std::u16string(buffer), c.text);
    }
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ResourcesTest, LoadStringANarrowsAndTruncates) {
    HMODULE module = LoadContainer(Container({{3, u"Paper size"}}));
    char buffer[32];
    EXPECT_EQ(LoadStringA(module, 3, buffer, 32), 10);
    EXPECT_STREQ(buffer, "Paper size");
    EXPECT_EQ(LoadStringA(module, 3, buffer, 6), 5);
    EXPECT_STREQ(buffer, "Paper");
    EXPECT_EQ(LoadStringA(module, 4, buffer, 32), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ResourcesTest, FindResourceOnRawData) {
    const std::vector<uint8_t> config = {0x10, 0x20, 0x30, 0x40, 0x50};
    HMODULE module =
        LoadContainer(Container({{1, u"x"}}, {{xrs::kTypeRcData, uint16_t{5}, 0, {9, 9}},
                                              {xrs::kTypeRcData, std::u16string(u"CONFIG"), 0, config},
                                              {uint16_t{300}, uint16_t{1}, 0, {}}}));
    const struct {
        LPCWSTR name;
        LPCWSTR type;
        DWORD size;
    } found[] = {
        {MAKEINTRESOURCEW(5), RT_RCDATA, 2},
        {u"#5", u"#10", 2},
        {u"CONFIG", RT_RCDATA, 5},
        {u"config", RT_RCDATA, 5},
        {MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(300), 0},
    };
    for (const auto& c : found) {
        SCOPED_TRACE(c.size);
        HRSRC resource = FindResourceW(module, c.name, c.type);
        ASSERT_NE(resource, nullptr);
        EXPECT_EQ(SizeofResource(module, resource), c.size);
        EXPECT_NE(LockResource(LoadResource(module, resource)), nullptr);
    }
    HRSRC resource = FindResourceW(module, u"Config", RT_RCDATA);
    const void* data = LockResource(LoadResource(module, resource));
    EXPECT_EQ(std::memcmp(data, config.data(), config.size()), 0);
    EXPECT_FALSE(FreeResource(LoadResource(module, resource)));

    const struct {
        LPCWSTR name;
        LPCWSTR type;
        DWORD error;
    } missing[] = {
        {MAKEINTRESOURCEW(6), RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
        {u"OTHER", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
        {MAKEINTRESOURCEW(5), RT_DIALOG, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {u"#70000", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
    };
    for (const auto& c : missing) {
        SetLastError(0);
        EXPECT_EQ(FindResourceW(module, c.name, c.type), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // A resource handle only serves the module it came from.
    HMODULE other = LoadContainer(Container({{2, u"y"}}));  // same file: same module
    EXPECT_EQ(other, module);
    EXPECT_EQ(LoadResource(reinterpret_cast<HMODULE>(0x1234), resource), nullptr);
    int not_an_entry = 0;
    EXPECT_EQ(LoadResource(module, reinterpret_cast<HRSRC>(&not_an_entry)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(FreeLibrary(other));
}

TEST_F(ResourcesTest, ModuleWithoutResourcesAnswersNoData) {
    Install("libkelvprobe.so", std::string(kDriverDir) + "libkelvprobe.so");
    HMODULE module = LoadLibraryW(u"kelvprobe.dll");
    ASSERT_NE(module, nullptr);
    WCHAR buffer[8] = {u'#'};
    SetLastError(0);
    EXPECT_EQ(LoadStringW(module, 1, buffer, 8), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
    EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(1), RT_RCDATA), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace

namespace {

// Loads come again and again for the same container: a container rewritten in place, at
// the same size, is read afresh, and one loaded before, among others, still answers its
// own strings.
TEST_F(ResourcesTest, AContainerRewrittenInPlaceIsReadAfresh) {
    const char16_t* const texts[] = {u"Hello", u"Jello", u"Hallo", u"Hullo", u"Hillo", u"Hello", u"Jello"};
    for (const char16_t* text : texts) {
        SCOPED_TRACE(kelv::testing::U8(text));
        HMODULE module = LoadContainer(Container({{7, text}}));
        ASSERT_NE(module, nullptr);
        WCHAR buffer[16] = {};
        EXPECT_EQ(LoadStringW(module, 7, buffer, 16), 5);
        EXPECT_EQ(std::u16string(buffer), text);
        EXPECT_TRUE(FreeLibrary(module));
    }
}


// The same file rewritten at its size with its string in another block: the directory
// differs, so the container is indexed again, not answered from the first index.
TEST_F(ResourcesTest, AContainerRewrittenWithAnotherDirectoryIsIndexedAfresh) {
    const std::vector<uint8_t> first = Container({{7, u"Hello"}});
    const std::vector<uint8_t> second = Container({{23, u"Hello"}});
    ASSERT_EQ(first.size(), second.size());
    for (const auto& [bytes, id, other] : {std::tuple{first, 7u, 23u}, std::tuple{second, 23u, 7u}}) {
        HMODULE module = LoadContainer(bytes);
        ASSERT_NE(module, nullptr);
        WCHAR buffer[16] = {};
        EXPECT_EQ(LoadStringW(module, id, buffer, 16), 5) << id;
        EXPECT_EQ(LoadStringW(module, other, buffer, 16), 0) << other;
        EXPECT_TRUE(FreeLibrary(module));
    }
}

}  // namespace
