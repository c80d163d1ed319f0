// The public DEVMODE field map: defaults, every key form of the "DME,1" section,
// malformed lines, and the mapping and dmFields computations built on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "settings/items/devmode_map.h"
#include "settings/items/item_access.h"
#include "testing/root_fixture.h"

namespace kelv::settings {
namespace {

// The tests write a small configuration to a host file, load it through the matching C: path, and
// compare the feature table and the functions over it with fixed numbers. The fixture holds one
// map at a time: Load replaces it and teardown releases the last one. A test must load before it
// uses F or Driver.
constexpr char16_t kPath[] = u"C:\\models\\map.cfg";

class DevmodeMapTest : public kelv::testing::RootTest {
  protected:
    void TearDown() override {
        if (map_ != nullptr) FreeDevmodeMap(map_);
        RootTest::TearDown();
    }
    // Callers pass just the key lines, since the section header is added here. The old map is
    // freed first, so loops can call this for each row without leaking, but references from F into
    // the old map then dangle.
    DevmodeMap* Load(const std::string& section_lines) {
        WriteHostFile("c/models/map.cfg", "[DME,1]\n" + section_lines);
        if (map_ != nullptr) FreeDevmodeMap(map_);
        map_ = LoadDevmodeMap(kPath, 1);
        return map_;
    }
    const DevmodeMapFeature& F(int index) const { return map_->features[index]; }
    // The driver value of a public value.
    int32_t Driver(int index, int32_t windows) const {
        // -99 is no expected driver value, so a call that reports success without writing a result
        // still shows up.
        int32_t out = -99;
        EXPECT_EQ(MapWindowsToDriverValue(&map_->features[index], windows, &out), 1);
        return out;
    }
    DevmodeMap* map_ = nullptr;
};

// A file without section 1 still yields a map of defaults, marked as not present, whereas an
// absent file or a null path yields no map.
TEST_F(DevmodeMapTest, DefaultsWithoutTheSection) {
    WriteHostFile("c/models/map.cfg", "[DME,2]\nbin.TRAY1=14\n");
    map_ = LoadDevmodeMap(kPath, 1);
    ASSERT_NE(map_, nullptr);
    EXPECT_EQ(IsDevmodeMapPresent(map_), 0);
    EXPECT_FALSE(IsFormDbModeOne(map_));
    // 0xFFFF stands where a feature does not take that word; color.WindowsValue and
    // collate.default are ignored in a later test and stay at it.
    struct Row {
        int index;
        DDMID item;
        uint16_t windows_value, mode, merge, default_word, pairs;
    } rows[] = {
        {kDmeFields, 6, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 18},
        {kDmeCollate, 18, 1, 0, 0xFFFF, 0xFFFF, 2},
        {kDmeResolution, 14, 1, 0, 0, 0xFFFF, 0},
        {kDmeBin, 13, 1, 0, 0xFFFF, 0, 20},
        {kDmeMedia, 24, 0, 0, 0xFFFF, 0, 9},
        {kDmeColor, 15, 0xFFFF, 0xFFFF, 0, 0xFFFF, 0},
    };
    for (const Row& r : rows) {
        const DevmodeMapFeature& f = F(r.index);
        EXPECT_EQ(f.item, r.item) << r.index;
        EXPECT_EQ(f.windows_value, r.windows_value) << r.index;
        EXPECT_EQ(f.mode, r.mode) << r.index;
        EXPECT_EQ(f.merge, r.merge) << r.index;
        EXPECT_EQ(f.default_word, r.default_word) << r.index;
        EXPECT_EQ(f.pair_count, r.pairs) << r.index;
        EXPECT_EQ(f.found, 0) << r.index;
    }
    EXPECT_EQ(Driver(kDmeBin, 261), 261);  // identity pairs
    EXPECT_EQ(Driver(kDmeMedia, 40), 40);  // unmapped passes with mode 0
    EXPECT_EQ(LoadDevmodeMap(u"C:\\models\\absent.cfg", 1), nullptr);
    EXPECT_EQ(LoadDevmodeMap(nullptr, 1), nullptr);
}

// A repeated key adds a pair instead of replacing the earlier one, so public values 14 and 8 both
// lead to driver value 1.
TEST_F(DevmodeMapTest, BinLinesMapEveryPublicValue) {
    ASSERT_NE(Load("bin.TRAY1=14\nbin.TRAY1=8\n"), nullptr);
    EXPECT_EQ(IsDevmodeMapPresent(map_), 1);
    EXPECT_EQ(F(kDmeBin).found, 1);
    EXPECT_EQ(Driver(kDmeBin, 14), 1);
    EXPECT_EQ(Driver(kDmeBin, 8), 1);
    EXPECT_EQ(Driver(kDmeBin, 1), 1);  // the identity pair is still there
}

// Media keeps its count of 9 while its values change, so the table chosen by media.default=1 takes
// the place of the identity pairs. For bin, 15 to 4 comes from the MANUAL line and 9 to 1 from the
// table.
TEST_F(DevmodeMapTest, DefaultTableThenOwnPairs) {
    ASSERT_NE(Load("bin.default=1\nbin.MANUAL=15\nmedia.default=1\n"), nullptr);
    EXPECT_EQ(F(kDmeBin).pair_count, 27);
    EXPECT_EQ(Driver(kDmeBin, 15), 4);
    EXPECT_EQ(Driver(kDmeBin, 9), 1);
    EXPECT_EQ(F(kDmeMedia).pair_count, 9);
    EXPECT_EQ(Driver(kDmeMedia, 1), 0);
    EXPECT_EQ(Driver(kDmeMedia, 3), 1);
    DWORD count = 0;
    int32_t* pairs = nullptr;
    ASSERT_EQ(GetDmeChangedPairs(map_, kDmeMedia, &count, &pairs), 1);
    ASSERT_EQ(count, 3u);  // (0,1), (1,3), (3,2)
    // Each pair is the driver value, then the public value, so the buffer holds twice count
    // numbers; the caller frees it.
    EXPECT_EQ(std::vector<int32_t>(pairs, pairs + 6), (std::vector<int32_t>{0, 1, 1, 3, 3, 2}));
    GlobalFree(pairs);
    EXPECT_EQ(GetDmeChangedPairs(map_, kDmeColor, &count, &pairs), kDmeWrongIndex);
    ASSERT_EQ(GetDmeChangedPairs(map_, kDmeCollate, &count, &pairs), 1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(pairs, nullptr);
}

TEST_F(DevmodeMapTest, WordsNumbersAndIgnoredKeys) {
    // A value that cannot be read leaves the default: 0x1A gives 26, but 26a is rejected whole and
    // windows_value stays 1. Of two collate lines the later one wins.
    struct Row {
        const char* line;
        int index;
        uint16_t DevmodeMapFeature::*word;
        uint16_t value;
    } rows[] = {
        {"media.mode=5", kDmeMedia, &DevmodeMapFeature::mode, 5},
        {"bin.WindowsValue=0x1A", kDmeBin, &DevmodeMapFeature::windows_value, 26},
        {"bin.WindowsValue=26a", kDmeBin, &DevmodeMapFeature::windows_value, 1},  // not read
        {"bin.WindowsValue=0x", kDmeBin, &DevmodeMapFeature::windows_value, 1},
        {"resolution.merge=0x10002", kDmeResolution, &DevmodeMapFeature::merge, 2},      // low 16 bits
        {"color.WindowsValue=1", kDmeColor, &DevmodeMapFeature::windows_value, 0xFFFF},  // not allowed
        {"color.merge=3", kDmeColor, &DevmodeMapFeature::merge, 3},
        {"collate.default=1", kDmeCollate, &DevmodeMapFeature::default_word, 0xFFFF},
        {"collate.WindowsValue=2\ncollate.WindowsValue=0", kDmeCollate, &DevmodeMapFeature::windows_value, 0},
    };
    for (const Row& r : rows) {
        ASSERT_NE(Load(std::string(r.line) + "\n"), nullptr) << r.line;
        EXPECT_EQ(F(r.index).*r.word, r.value) << r.line;
    }
    ASSERT_NE(Load("media.mode=5\n"), nullptr);
    // 40 has no pair, so the nonzero mode replaces it; 2 has a pair and ignores the mode.
    EXPECT_EQ(Driver(kDmeMedia, 40), 5);
    EXPECT_EQ(Driver(kDmeMedia, 2), 2);
    // 0x101 counts as mode one although the number is 257: its low byte is 1.
    ASSERT_NE(Load("formdb.mode=0x101\n"), nullptr);
    EXPECT_TRUE(IsFormDbModeOne(map_));
    ASSERT_NE(Load("formdb.mode=2\n"), nullptr);
    EXPECT_FALSE(IsFormDbModeOne(map_));
}

TEST_F(DevmodeMapTest, ComputedDmFields) {
    constexpr DWORD kCollate = 0x8000, kFormName = 0x10000, kSource = 0x200, kQuality = 0x2400,
                    kMedia = 0x2000000;
    // A WindowsValue of 0 clears a bit that came in and 1 sets one that did not, while
    // fields.FORMNAME uses 1 to clear and 2 to set. In the first row 0x2000000 goes in and 0xA600
    // comes out: media is dropped and the three reported features are added.
    struct Row {
        const char* lines;
        DWORD fields;
        int32_t collate;
        DWORD expected;
    } rows[] = {
        // Defaults: collate, resolution and bin are reported, media is not.
        {"", kMedia, 0, kCollate | kQuality | kSource},
        {"fields.FORMNAME=1\n", kFormName, 0, kCollate | kQuality | kSource},
        {"fields.FORMNAME=2\n", 0, 0, kFormName | kCollate | kQuality | kSource},
        {"collate.WindowsValue=2\n", 0, 0, kCollate | kQuality | kSource},
        {"collate.WindowsValue=2\n", kCollate, 1, kQuality | kSource},
        {"collate.WindowsValue=0\nbin.WindowsValue=0\nmedia.WindowsValue=1\n", kCollate | kSource, 0,
         kQuality | kMedia},
        {"collate.WindowsValue=7\n", kCollate, 0, kCollate | kQuality | kSource},
    };
    for (const Row& r : rows) {
        ASSERT_NE(Load(r.lines), nullptr) << r.lines;
        DWORD out = 0;
        ASSERT_EQ(ComputeDevmodeFields(map_, r.fields, r.collate, &out), 1) << r.lines;
        EXPECT_EQ(out, r.expected) << r.lines;
    }
}

TEST_F(DevmodeMapTest, PublicValuesMappedInTheDevmode) {
    ASSERT_NE(Load("bin.TRAY1=14\nmedia.default=1\n"), nullptr);
    DriverDevmode* dm = static_cast<DriverDevmode*>(AllocDevmodeBuffer(0));
    ASSERT_EQ(SetItemValueDirect(dm, nullptr, 13, kTypeInt16, 2, uint64_t{14}), kItemDone);
    ASSERT_EQ(SetItemValueDirect(dm, nullptr, 24, kTypeUInt32, 4, uint64_t{3}), kItemDone);
    // The driver values overwrite the public ones in the same items: bin 14 becomes 1 through the
    // TRAY1 line, media 3 becomes 1 through the default table.
    EXPECT_EQ(MapPublicValuesToDriver(map_, dm), 1);
    EXPECT_EQ(GetTypedItemValue(dm, nullptr, 13, kTypeInt16), 1u);
    EXPECT_EQ(GetTypedItemValue(dm, nullptr, 24, kTypeUInt32), 1u);
    EXPECT_EQ(MapPublicValuesToDriver(nullptr, dm), kDmeMissing);
    FreeDevmodeBuffer(dm);
}

// A feature answers for the words it has: bin has a Windows value but no merge word, and the
// fields entry has no Windows value.
TEST_F(DevmodeMapTest, AccessorsCheckTheirIndex) {
    ASSERT_NE(Load("resolution.merge=4\n"), nullptr);
    uint16_t word = 0;
    EXPECT_EQ(GetDmeWindowsValue(map_, kDmeBin, &word), 1);
    EXPECT_EQ(word, 1);
    EXPECT_EQ(GetDmeWindowsValue(map_, kDmeFields, &word), kDmeWrongIndex);
    EXPECT_EQ(GetDmeWindowsValue(nullptr, kDmeBin, &word), kDmeMissing);
    EXPECT_EQ(GetDmeMergeValue(map_, kDmeResolution, &word), 1);
    EXPECT_EQ(word, 4);
    EXPECT_EQ(GetDmeMergeValue(map_, kDmeBin, &word), kDmeWrongIndex);
    EXPECT_EQ(FreeDevmodeMap(nullptr), kDmeMissing);
    EXPECT_EQ(CreateDevmodeMap(nullptr), kDmeMissing);
    EXPECT_EQ(IsDevmodeMapPresent(nullptr), 0);
}

}  // namespace
}  // namespace kelv::settings
