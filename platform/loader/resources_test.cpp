// Resource functions over containers: LoadStringW's truncation, absence and
// pointer form, string blocks and languages, FindResourceW on raw data, and large
// containers read resource by resource while other processes write their files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "loader/loader_test_support.h"
#include "platform/testhooks.h"
#include "testing/child_process.h"
#include "testing/resource_lookup.h"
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

using kelv::testing::FoundResource;
using kelv::testing::ResourceNumber;

// A directory in no order, of ids that crowd together, with keys held in several
// languages (neutral first, last or absent, a language twice) and named resources among
// them: every lookup, in each user language, answers what a walk of the directory in its
// order gives: the user's language, else neutral, else the first there is.
TEST_F(ResourcesTest, LookupsAnswerAsAWalkOfTheDirectory) {
    std::vector<xrs::Resource> resources;
    const auto add = [&](xrs::ResourceKey type, xrs::ResourceKey name, uint16_t language) {
        const auto index = static_cast<uint32_t>(resources.size());
        resources.push_back({std::move(type),
                             std::move(name),
                             language,
                             {static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8), 0, 0}});
    };
    const std::vector<std::vector<uint16_t>> language_sets = {
        {0x0409, 0, 0x0411}, {0, 0x0409}, {0x0411, 0x0407}, {0x0409, 0x0409, 0}, {0x0411}};
    std::vector<std::pair<uint16_t, uint16_t>> keys;
    for (const uint16_t type : {uint16_t{0}, uint16_t{2}, uint16_t{6}, uint16_t{260}, uint16_t{0xFFFF}}) {
        for (uint16_t name = 0; name < 200; ++name) keys.emplace_back(type, name);
        for (const uint16_t name : {uint16_t{4096}, uint16_t{0x8000}, uint16_t{0xFFFE}, uint16_t{0xFFFF}})
            keys.emplace_back(type, name);
    }
    for (size_t k = 0; k < keys.size(); ++k) {
        const std::vector<uint16_t> languages =
            k % 7 == 3 ? language_sets[k / 7 % language_sets.size()] : std::vector<uint16_t>{0};
        for (const uint16_t language : languages) add(keys[k].first, keys[k].second, language);
    }
    for (const char16_t* name : {u"CONFIG", u"PROFILE", u"7"}) {
        add(xrs::kTypeRcData, std::u16string(name), 0x0411);
        add(xrs::kTypeRcData, std::u16string(name), 0);
    }
    std::shuffle(resources.begin(), resources.end(), std::mt19937(7));
    HMODULE module = LoadContainer(xrs::WriteContainer(resources));
    ASSERT_NE(module, nullptr);
    const auto walk = [&](const xrs::ResourceKey& type, const xrs::ResourceKey& name, uint16_t language) {
        const xrs::Resource* neutral = nullptr;
        const xrs::Resource* any = nullptr;
        for (const xrs::Resource& r : resources) {
            if (r.type != type || r.name != name) continue;
            if (r.language == language) return std::string(r.data.begin(), r.data.end());
            if (r.language == 0 && neutral == nullptr) neutral = &r;
            if (any == nullptr) any = &r;
        }
        const xrs::Resource* r = neutral ? neutral : any;
        return r ? std::string(r->data.begin(), r->data.end())
                 : "(none) " + std::to_string(ERROR_RESOURCE_NAME_NOT_FOUND);
    };
    for (const uint16_t language : {uint16_t{0x0409}, uint16_t{0x0411}, uint16_t{0x0407}}) {
        kelv::testhooks::SetUserDefaultLcid(language);
        for (const auto& [type, name] : keys) {
            for (const uint32_t id : {uint32_t{name}, name + 1u}) {
                if (id > xrs::kMaxId) continue;
                SCOPED_TRACE(testing::Message()
                             << "language " << language << " type " << type << " id " << id);
                const std::string expected = walk(type, static_cast<uint16_t>(id), language);
                EXPECT_EQ(FoundResource(module, ResourceNumber(id).c_str(), ResourceNumber(type).c_str()),
                          expected);
                if (id != 0 && type != 0) {  // an integer resource of 0 is no argument
                    EXPECT_EQ(FoundResource(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type)), expected);
                }
            }
        }
        for (const char16_t* name : {u"CONFIG", u"profile", u"7", u"OTHER"}) {
            SCOPED_TRACE(testing::Message() << "language " << language << " " << kelv::testing::U8(name));
            EXPECT_EQ(FoundResource(module, name, RT_RCDATA),
                      walk(xrs::kTypeRcData, xrs::FoldName(name), language));
        }
    }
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

namespace {

using kelv::testing::ChildProcess;

// A container above the size read whole, its two strings in blocks of their own and its
// data all `fill`: versions with another fill are the same size and layout.
std::vector<uint8_t> BigContainer(char16_t fill) {
    const std::u16string first = u"first " + std::u16string(1, fill);
    const std::u16string second = u"second " + std::u16string(1, fill);
    return Container(
        {{1, first}, {200, second}},
        {{xrs::kTypeRcData, uint16_t{1}, 0, std::vector<uint8_t>(96 * 1024, static_cast<uint8_t>(fill))}});
}

// Large containers are indexed at their load and each resource is read at its first use
// from the file as it was indexed. Their files are written, then left to settle: a file
// written within the last second is read whole at its load, as a write since might not
// move its times on.
class LargeContainerTest : public ResourcesTest {
  protected:
    const std::string path = std::string(kDriverDir) + "strings.xrs";

    static void Settle() { usleep(1'200'000); }
    static std::u16string String(HMODULE module, UINT id) {
        WCHAR buffer[32] = {};
        return LoadStringW(module, id, buffer, 32) > 0 ? std::u16string(buffer) : u"(none)";
    }
    static HMODULE Load() { return LoadLibraryExW(u"strings.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE); }
    static const uint8_t* Data(HMODULE module) {
        HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), RT_RCDATA);
        return static_cast<const uint8_t*>(LockResource(LoadResource(module, resource)));
    }
    // Another process writes `bytes` over the file in place, as a copy over it does; it
    // stops halfway until let go.
    std::unique_ptr<ChildProcess> RewriteInPlace(const std::vector<uint8_t>& bytes) const {
        const std::string file = root() + "/" + path;
        return std::make_unique<ChildProcess>([&bytes, file](ChildProcess& self) {
            const int fd = open(file.c_str(), O_WRONLY | O_TRUNC);
            const size_t half = bytes.size() / 2;
            if (fd < 0 || write(fd, bytes.data(), half) != static_cast<ssize_t>(half)) return 1;
            self.Ready();
            const bool whole = write(fd, bytes.data() + half, bytes.size() - half) ==
                               static_cast<ssize_t>(bytes.size() - half);
            return close(fd) == 0 && whole ? 0 : 1;
        });
    }
};

// A held container written over in place by another process gives none of the new
// bytes, neither while the writer is midway nor after: what it had read stays as it
// was, what it had not read fails as a file no longer valid. Let go and loaded again, it
// answers the new file.
TEST_F(LargeContainerTest, AContainerWrittenOverInPlaceNeverAnswersMixedBytes) {
    const std::vector<uint8_t> old_bytes = BigContainer(u'A');
    const std::vector<uint8_t> new_bytes = BigContainer(u'B');
    ASSERT_EQ(old_bytes.size(), new_bytes.size());
    WriteBytes(path, old_bytes);
    Settle();
    HMODULE module = Load();
    ASSERT_NE(module, nullptr) << GetLastError();
    EXPECT_EQ(String(module, 1), u"first A");
    // The pointer form answers the bytes kept for the module: the same place every time.
    const auto pointer = [module] {
        const WCHAR* text = nullptr;
        const int length = LoadStringW(module, 1, reinterpret_cast<LPWSTR>(&text), 0);
        return std::u16string_view(text, text ? static_cast<size_t>(length) : 0);
    };
    const std::u16string_view kept = pointer();
    EXPECT_EQ(kept, u"first A");

    std::unique_ptr<ChildProcess> writer = RewriteInPlace(new_bytes);
    ASSERT_TRUE(writer->WaitReady());
    for (bool midway : {true, false}) {
        SCOPED_TRACE(midway ? "midway" : "written");
        EXPECT_EQ(String(module, 1), u"first A");
        EXPECT_EQ(pointer().data(), kept.data());
        EXPECT_EQ(kept, u"first A");
        SetLastError(0);
        EXPECT_EQ(String(module, 200), u"(none)");
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
        SetLastError(0);
        EXPECT_EQ(Data(module), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
        if (midway) {
            writer->Go();
            ASSERT_EQ(writer->Wait(), 0);
        }
    }
    EXPECT_TRUE(FreeLibrary(module));

    module = Load();
    ASSERT_NE(module, nullptr) << GetLastError();
    EXPECT_EQ(String(module, 1), u"first B");
    EXPECT_EQ(String(module, 200), u"second B");
    EXPECT_TRUE(FreeLibrary(module));
}

// A container replaced under its name by another process (a new file renamed over it,
// as drivers are installed) leaves the held one whole: it reads on from the file it
// indexed. The next load after letting go reads the new file, settled or not.
TEST_F(LargeContainerTest, AContainerReplacedUnderItsNameLeavesTheHeldOneWhole) {
    WriteBytes(path, BigContainer(u'A'));
    WriteBytes(path + ".new", BigContainer(u'B'));
    WriteBytes(path + ".newer", BigContainer(u'C'));
    Settle();
    HMODULE module = Load();
    ASSERT_NE(module, nullptr) << GetLastError();
    const std::string file = root() + "/" + path;
    ChildProcess installer(
        [file](ChildProcess&) { return rename((file + ".new").c_str(), file.c_str()) == 0 ? 0 : 1; });
    ASSERT_EQ(installer.Wait(), 0);
    EXPECT_EQ(String(module, 200), u"second A");
    EXPECT_EQ(String(module, 1), u"first A");
    const uint8_t* data = Data(module);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::count(data, data + 96 * 1024, uint8_t{'A'}), 96 * 1024);
    EXPECT_TRUE(FreeLibrary(module));

    module = Load();
    ASSERT_NE(module, nullptr) << GetLastError();
    EXPECT_EQ(String(module, 200), u"second B");
    EXPECT_TRUE(FreeLibrary(module));
    std::filesystem::rename(file + ".newer", file);
    module = Load();
    ASSERT_NE(module, nullptr) << GetLastError();
    EXPECT_EQ(String(module, 200), u"second C");
    EXPECT_TRUE(FreeLibrary(module));
}

// A container written just before its load is read whole: written over in place right
// after, within the clock's granularity, the held module still answers all its own bytes,
// and the next load the new ones.
TEST_F(LargeContainerTest, AContainerJustWrittenIsReadWhole) {
    WriteBytes(path, BigContainer(u'A'));
    HMODULE module = Load();
    ASSERT_NE(module, nullptr) << GetLastError();
    std::unique_ptr<ChildProcess> writer = RewriteInPlace(BigContainer(u'B'));
    ASSERT_TRUE(writer->WaitReady());
    writer->Go();
    ASSERT_EQ(writer->Wait(), 0);
    EXPECT_EQ(String(module, 200), u"second A");
    EXPECT_EQ(String(module, 1), u"first A");
    EXPECT_TRUE(FreeLibrary(module));
    module = Load();
    ASSERT_NE(module, nullptr) << GetLastError();
    EXPECT_EQ(String(module, 200), u"second B");
    EXPECT_TRUE(FreeLibrary(module));
}

// A large container read by its directory alone is checked as one read whole: a
// resource past the end of the file, a directory past it or a file that is no container
// at all is refused.
TEST_F(LargeContainerTest, ADamagedLargeContainerIsRefusedAtItsLoad) {
    const std::vector<uint8_t> good = BigContainer(u'A');
    const auto put32 = [](std::vector<uint8_t> bytes, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
        return bytes;
    };
    const size_t last = xrs::kHeaderSize + 2 * xrs::kEntrySize;  // the third entry
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"good", good},
        {"data past the end", put32(good, last + xrs::kEntDataSize, 96 * 1024 + 8)},
        {"directory past the end", put32(good, xrs::kOffEntryCount, static_cast<uint32_t>(good.size() / 8))},
        {"declared size", put32(good, xrs::kOffFileSize, static_cast<uint32_t>(good.size() - 4))},
        {"not a container", std::vector<uint8_t>(good.size(), 0xEE)},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        WriteBytes(std::string(kDriverDir) + "damaged" + std::to_string(i) + ".xrs", cases[i].bytes);
    Settle();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::u16string name = u"damaged" + kelv::testing::U16(std::to_string(i)) + u".xrs";
        HMODULE module = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        EXPECT_EQ(module != nullptr, i == 0);
        if (module) {
            EXPECT_EQ(String(module, 200), u"second A");
            EXPECT_TRUE(FreeLibrary(module));
        }
    }
}

}  // namespace
