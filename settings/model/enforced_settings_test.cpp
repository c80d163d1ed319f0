// Enforced settings from INI texts: section choice, key forms, value names, the
// translation table, malformed lines, and one precedence for applying and looking up.
#include <gtest/gtest.h>

#include <memory>

#include "settings/model/enforced_settings.h"
#include "settings/items/item_access.h"
#include "testing/root_fixture.h"

namespace kelv::settings {
namespace {

constexpr char16_t kPath[] = u"C:\\models\\test.cfg";

class EnforcedSettingsTest : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        devmode_ = static_cast<DriverDevmode*>(AllocDevmodeBuffer(0));
        printer_ = std::make_unique<PrinterData>();
    }
    void TearDown() override {
        FreeEnforcedSettings(settings_);
        FreeDevmodeBuffer(devmode_);
        RootTest::TearDown();
    }
    EnforcedSettings* Load(const std::string& ini, const char16_t* model = u"Test Model") {
        WriteHostFile("c/models/test.cfg", ini);
        FreeEnforcedSettings(settings_);
        settings_ = LoadEnforcedSettings(model, kPath);
        return settings_;
    }
    // The item's value after applying (numbers up to 32 bits).
    uint64_t Value(DDMID item) {
        WORD type = 0;
        LONG size = 0;
        uint8_t slot[kValueSlotBytes] = {};
        if (GetItemValue(item, devmode_, printer_.get(), &type, &size, slot) != kItemDone) return 0xDEAD;
        uint64_t v = 0;
        for (LONG i = 0; i < size && i < 4; ++i) v |= static_cast<uint64_t>(slot[i]) << (8 * i);
        return v;
    }
    void Preset(DDMID item, uint8_t value) {
        WORD type = 0;
        LONG size = 0;
        uint8_t slot[kValueSlotBytes] = {};
        ASSERT_EQ(GetItemValue(item, devmode_, printer_.get(), &type, &size, slot), kItemDone);
        slot[0] = value;
        ASSERT_EQ(SetItemValue(item, devmode_, printer_.get(), type, size, slot), kItemDone);
    }
    // GetEnforcedValue as a number, or -1 when there is none.
    int64_t Enforced(DDMID item) {
        uint8_t slot[kValueSlotBytes] = {};
        if (!GetEnforcedValue(item, settings_, slot, kTypeInt32)) return -1;
        return static_cast<int32_t>(slot[0] | slot[1] << 8 | slot[2] << 16 |
                                    static_cast<uint32_t>(slot[3]) << 24);
    }
    uint16_t Flags(DDMID item) {
        uint16_t flags = 0xFFFF;
        if (!GetEnforcedFlags(item, settings_, &flags)) {
            EXPECT_EQ(flags, 0);
        }
        return flags;
    }

    DriverDevmode* devmode_ = nullptr;
    std::unique_ptr<PrinterData> printer_;
    EnforcedSettings* settings_ = nullptr;
};

TEST_F(EnforcedSettingsTest, TablesReadLikeTheirDocuments) {
    EXPECT_EQ(kEnforcedFeatures[0].item, 5153);
    EXPECT_EQ(kEnforcedFeatures[30].item, kEnforcedFeatures[34].item);  // Option_Finisher, Option_Punch
    EXPECT_EQ(kEnforcedSwitches[6].id, 999);
    EXPECT_EQ(kEnforcedSwitches[6].group_count, 0);
    struct Row {
        DDMID item;
        int32_t file;
        int32_t item_value;  // -1: no pair
    } rows[] = {{16, 0, 1},  {16, 2, 3},     {16, 3, -1},   {320, 9, 10}, {320, 10, 9}, {320, 16, -1},
                {292, 0, 2}, {4359, 10, 10}, {4359, 8, -1}, {4358, 1, 1}, {7, 1, -1},   {4369, 2, 2}};
    for (const Row& r : rows) {
        int32_t v = -1;
        EXPECT_EQ(TranslateEnforcedValue(r.item, r.file, &v) != FALSE, r.item_value >= 0)
            << r.item << " " << r.file;
        if (r.item_value >= 0) {
            EXPECT_EQ(v, r.item_value) << r.item << " " << r.file;
        }
    }
}

TEST_F(EnforcedSettingsTest, SectionIsTheModelNameWithSeparatorsReplacedOrDefault) {
    const std::string ini = "[default]\nduplex.enforced=0\n[A_1_Pro_2]\nduplex.enforced=2\n";
    ASSERT_NE(Load(ini, u"A-1 Pro/2"), nullptr);
    EXPECT_EQ(Enforced(16), 3);
    ASSERT_NE(Load(ini, u"Another"), nullptr);
    EXPECT_EQ(Enforced(16), 1);
    WCHAR name[64] = {};
    ASSERT_TRUE(GetIniSectionName(kPath, name, 64, u"a-1 pro/2"));
    EXPECT_EQ(std::u16string(name), u"a_1_pro_2");  // section names compare without case
    EXPECT_FALSE(GetIniSectionName(kPath, name, 4, u"A-1 Pro/2"));
}

TEST_F(EnforcedSettingsTest, KeyFormsAndValues) {
    struct Row {
        const char* line;
        DDMID item;
        uint16_t flags;
        int64_t enforced;  // GetEnforcedValue, -1 none
        uint64_t applied;  // after ApplyEnforcedSettings(target 1)
    } rows[] = {
        {"duplex.enforced=1", 16, kEnforcedLocked, 2, 2},
        {"duplex.enforced=on", 16, kEnforcedLocked, 2, 2},
        {"DUPLEX.Enforced=On", 16, kEnforcedLocked, 2, 2},  // keys and names without case
        {"staple.enforced=9", 320, kEnforcedLocked, 10, 10},
        {"ColorMode.enforced=gray", 270, kEnforcedLocked, 1, 1},
        {"ColorMode.enforced=3", 270, kEnforcedLocked, -1, 0},      // no pair: never applied
        {"ColorMode.display=dimout", 270, kEnforcedDimout, -1, 0},  // display only
        {"ColorMode.display=hide", 270, kEnforcedHide, -1, 0},
        {"ColorMode.display=sideways", 270, 0, -1, 0},       // no flag, no entry
        {"duplex.enforced=abc", 16, kEnforcedLocked, 1, 1},  // unreadable: value 0
        {"duplex.enforced=2x", 16, kEnforcedLocked, 3, 3},   // digits from the start
        {"duplex.enforced=1=2", 16, kEnforcedLocked, 2, 2},  // the key ends at the first "="
        {"duplex.enforced=", 16, 0, -1, 0},                  // no longer than the key
        {"duplex.default=1", 16, kEnforcedDefault, 2, 0},    // a preset, not a lock
        {"Option_Finisher.enforced=FinisherA", 4359, kEnforcedLocked, 10, 10},
        {"Option_FaxCardType.default=PCC", 4369, kEnforcedDefault, 2, 0},
        {"font_subst.enforced=0", 292, kEnforcedLocked, 2, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        EnforcedSettings* s = Load(std::string("[default]\n") + r.line + "\n");
        if (r.flags == 0) {
            EXPECT_TRUE(s == nullptr || (s->item_count == 0 && s->switch_count == 0));
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(Flags(r.item), r.flags);
        EXPECT_EQ(IsItemEnforced(r.item, s) != FALSE, (r.flags & kEnforcedLocked) != 0);
        EXPECT_EQ(Enforced(r.item), r.enforced);
        ClearDevmodeBuffer(devmode_, 0);
        *printer_ = PrinterData();
        ASSERT_TRUE(ApplyEnforcedSettings(s, devmode_, printer_.get(), kApplyLocks));
        EXPECT_EQ(Value(r.item), r.applied);
    }
}

TEST_F(EnforcedSettingsTest, FirstMatchingLineWinsAndEnforcedBeatsDefault) {
    ASSERT_NE(Load("[default]\nstaple.enforced=2\nstaple.enforced=3\nstaple.default=4\n"), nullptr);
    EXPECT_EQ(Enforced(320), 2);
    EXPECT_EQ(Flags(320), kEnforcedLocked);
    ASSERT_NE(Load("[default]\nstaple.default=4\nstaple.display=show\n"), nullptr);
    EXPECT_EQ(Flags(320), kEnforcedDefault | kEnforcedShow);
    ASSERT_TRUE(ApplyEnforcedSettings(settings_, devmode_, printer_.get(), kApplyDefaultsAndLocks));
    EXPECT_EQ(Value(320), 4u);
}

TEST_F(EnforcedSettingsTest, SwitchesPresetTheirGroups) {
    ASSERT_NE(Load("[default]\nColorMode.enforced=2\nMONOCOLOR_PRINT=1\nUSE_SPECIAL1=on\nLOG=1\n"), nullptr);
    EXPECT_EQ(settings_->switch_count, 3);
    ASSERT_TRUE(ApplyEnforcedSettings(settings_, devmode_, printer_.get(), kApplyLocks));
    EXPECT_EQ(Value(270), 1u);  // the switch wins over the feature's own key
    EXPECT_EQ(Enforced(270), 1);
    EXPECT_EQ(Value(4129), 0u);
    EXPECT_EQ(Value(5153), 1u);
    EXPECT_EQ(Flags(5153), kEnforcedLocked | kEnforcedShow);
    EXPECT_EQ(Flags(270), kEnforcedLocked | kEnforcedDimout);
}

TEST_F(EnforcedSettingsTest, ApplyAndLookupShareOnePrecedence) {
    struct Row {
        const char* ini;
        DDMID item;
        uint64_t value;
    } rows[] = {
        // Of two switches on one item the earlier table row wins: long edge.
        {"DUPLEX_PRINT_SHORT=1\nDUPLEX_PRINT_LONG=1\n", 16, 2},
        // Of two features on one item the earlier table row wins: Option_Finisher.
        {"Option_Punch.enforced=3\nOption_Finisher.enforced=2\n", 4359, 2},
        // A switch that is off presets nothing.
        {"DUPLEX_PRINT_LONG=0\nduplex.enforced=2\n", 16, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ini);
        ASSERT_NE(Load(std::string("[default]\n") + r.ini), nullptr);
        ClearDevmodeBuffer(devmode_, 0);
        *printer_ = PrinterData();
        ASSERT_TRUE(ApplyEnforcedSettings(settings_, devmode_, printer_.get(), kApplyLocks));
        EXPECT_EQ(Value(r.item), r.value);
        EXPECT_EQ(Enforced(r.item), static_cast<int64_t>(r.value));
    }
}

// Entries of one item with different flags: a lookup answers what applying writes
// (locks for every caller), whatever the order of a default-only or display-only entry.
TEST_F(EnforcedSettingsTest, LookupOfEntriesWithDifferentFlagsMatchesApply) {
    struct Row {
        const char* ini;
        DDMID item;
        bool locked;
        int64_t value;  // what GetEnforcedValue answers and applying writes; -1 none
    } rows[] = {
        // A switch's default-only entry ahead of the feature's lock.
        {"DUPLEX_PRINT_LONG=1\nOption_Duplex.enforced=0\n", 4103, true, 0},
        // The earlier feature row is default-only, the later one locks.
        {"Option_Finisher.default=2\nOption_Punch.enforced=3\n", 4359, true, 3},
        {"Option_Finisher.display=hide\nOption_Punch.enforced=3\n", 4359, true, 3},
        // The lock of the earlier row over a later default.
        {"Option_Finisher.enforced=2\nOption_Punch.default=3\n", 4359, true, 2},
        // Two defaults: the earlier row, nothing locked.
        {"Option_Finisher.default=2\nOption_Punch.default=3\n", 4359, false, 2},
        // A switch's default-only entry alone.
        {"DUPLEX_PRINT_SHORT=1\n", 4103, false, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ini);
        ASSERT_NE(Load(std::string("[default]\n") + r.ini), nullptr);
        EXPECT_EQ(IsItemEnforced(r.item, settings_) != FALSE, r.locked);
        EXPECT_EQ((Flags(r.item) & kEnforcedLocked) != 0, r.locked);
        EXPECT_EQ(Enforced(r.item), r.value);
        ClearDevmodeBuffer(devmode_, 0);
        *printer_ = PrinterData();
        Preset(r.item, 9);  // a value no row writes, so an untouched item shows
        ASSERT_TRUE(ApplyEnforcedSettings(settings_, devmode_, printer_.get(),
                                          r.locked ? kApplyLocks : kApplyDefaultsAndLocks));
        EXPECT_EQ(static_cast<int64_t>(Value(r.item)), r.value);
    }
    // A lock whose value has no translation is still a lock, and writes nothing; the
    // default beside it is the preset value.
    ASSERT_NE(Load("[default]\nOption_Finisher.enforced=9\nOption_Punch.default=3\n"), nullptr);
    EXPECT_TRUE(IsItemEnforced(4359, settings_));
    EXPECT_EQ(Enforced(4359), 3);
}

TEST_F(EnforcedSettingsTest, MissingBuffersAndItemsAreSkipped) {
    ASSERT_NE(Load("[default]\nduplex.enforced=1\nOption_Duplex.enforced=1\n"), nullptr);
    EXPECT_TRUE(ApplyEnforcedSettings(settings_, nullptr, nullptr, kApplyLocks));
    EXPECT_TRUE(ApplyEnforcedSettings(settings_, devmode_, nullptr, kApplyLocks));
    EXPECT_EQ(Value(16), 2u);
    EXPECT_FALSE(ApplyEnforcedSettings(nullptr, devmode_, printer_.get(), kApplyLocks));
    EXPECT_FALSE(IsItemEnforced(16, nullptr));
    EXPECT_FALSE(GetEnforcedFlags(16, nullptr, nullptr));
}

TEST_F(EnforcedSettingsTest, BadFilesGiveNoSettings) {
    EXPECT_EQ(LoadEnforcedSettings(u"Test Model", u"C:\\models\\absent.cfg"), nullptr);
    EXPECT_EQ(Load(""), nullptr);                               // empty file
    EXPECT_EQ(Load("[Other]\nduplex.enforced=1\n"), nullptr);   // no section, no default
    EXPECT_EQ(Load("[default]\n; only a comment\n"), nullptr);  // empty section
    EXPECT_EQ(LoadEnforcedSettings(nullptr, kPath), nullptr);
    // Unknown names and over-long keys are ignored; the rest is read.
    EnforcedSettings* s = Load(
        "[default]\nNoSuchFeature.enforced=1\n"
        "Option_FoldedPaperTray.enforced=1\nstaple.enforced=5\nNOT_A_SWITCH=1\n");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->item_count, 2);
    EXPECT_EQ(s->switch_count, 0);
    EXPECT_EQ(s->items[0].item, 4121);  // reverse of the table order
    EXPECT_EQ(s->items[1].item, 320);
}

TEST_F(EnforcedSettingsTest, IniLineMatching) {
    const char16_t section[] = u"a.b=1\0KEY=two\0key=three\0long=0123456789012345678901234567890123456789\0";
    std::u16string value;
    ASSERT_TRUE(FindIniKeyValue(section, u"key=", &value));
    EXPECT_EQ(value, u"two");
    ASSERT_TRUE(FindIniKeyValue(section, u"long=", &value));
    EXPECT_EQ(value.size(), kIniValueChars);
    EXPECT_FALSE(FindIniKeyValue(section, u"a.b=1", &value));  // a line must be longer than the key
    WCHAR* found = nullptr;
    EXPECT_EQ(FindIniKeyInSection(1, TRUE, section, u"key=", &found), 3);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::u16string(found), u"three");
    GlobalFree(found);
    found = nullptr;
    EXPECT_EQ(FindIniKeyInSection(3, FALSE, section, u"KEY=", &found), 3);
    GlobalFree(found);
    found = nullptr;
    EXPECT_EQ(FindIniKeyInSection(4, FALSE, section, u"key=", &found), 0);
    const std::u16string long_key(kIniKeyLimit, u'k');
    EXPECT_EQ(FindIniKeyInSection(1, FALSE, section, long_key.c_str(), &found), 0);
    WCHAR not_null = 0;
    WCHAR* busy = &not_null;
    EXPECT_EQ(FindIniKeyInSection(1, FALSE, section, u"key=", &busy), 0);  // the out value must start null
}

// The index answers every key as the walk of the section does: case ignored, the first
// match at or after the start line, a line no longer than its key skipped, and keys the
// index cannot hold (no "=" at the end, one inside, too long) still found by prefix.
TEST_F(EnforcedSettingsTest, IndexedKeysMatchAsTheWalkDoes) {
    const char16_t section[] =
        u"bin.TRAY1=1\0Bin.tray1=2\0bin.TRAY1=\0mode=0\0BIN.TRAY1=4\0a=b=c\0a==x\0mode.x=5\0";
    const IniKeyIndex index(section);
    struct Case {
        int start;
        const char16_t* key;
        int line;  // 0: none
        const char16_t* value;
    };
    const std::u16string long_key = std::u16string(kIniKeyLimit - 1, u'k') + u"=";
    const Case cases[] = {
        {1, u"bin.tray1=", 1, u"1"},    {2, u"BIN.TRAY1=", 2, u"2"},
        {3, u"bin.tray1=", 5, u"4"},  // line 3 holds no value
        {6, u"bin.tray1=", 0, nullptr}, {1, u"mode=", 4, u"0"},
        {5, u"mode=", 0, nullptr},                              // "mode.x=5" does not start with "mode="
        {1, u"mode", 4, u"=0"},                                 // no "=": any line that starts so
        {5, u"MODE", 8, u".x=5"},       {1, u"a=b=", 6, u"c"},  // an "=" inside
        {1, u"a=", 6, u"b=c"},          {7, u"a=", 7, u"=x"},
        {1, u"a==", 7, u"x"},           {1, u"bin", 1, u".TRAY1=1"},
        {1, u"=", 0, nullptr},          {1, u"", 1, u"bin.TRAY1=1"},
        {1, u"absent=", 0, nullptr},    {1, long_key.c_str(), 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kelv::testing::U8(c.key) + " from line " + std::to_string(c.start));
        const WCHAR* value = nullptr;
        EXPECT_EQ(index.Find(c.start, c.key, &value), c.line);
        if (c.line != 0) {
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(std::u16string(value), c.value);
        }
        WCHAR* walked = nullptr;
        EXPECT_EQ(FindIniKeyInSection(c.start, FALSE, section, c.key, &walked), c.line);
        if (walked != nullptr) GlobalFree(walked);
    }
    const WCHAR* value = nullptr;
    EXPECT_EQ(IniKeyIndex(nullptr).Find(1, u"mode=", &value), 0);
    EXPECT_EQ(IniKeyIndex(u"\0").Find(1, u"mode=", &value), 0);
}

TEST_F(EnforcedSettingsTest, PresetComment) {
    WriteHostFile("c/models/test.cfg", "[default]\nCOMMENT=Managed by the print room\n[Quiet]\nCOMMENT=\n");
    WCHAR* comment = ReadPresetComment(u"Any", kPath);
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(std::u16string(comment), u"Managed by the print room");
    GlobalFree(comment);
    EXPECT_EQ(ReadPresetComment(u"Quiet", kPath), nullptr);
    EXPECT_EQ(ReadPresetComment(u"Any", u"C:\\models\\absent.cfg"), nullptr);
}

}  // namespace
}  // namespace kelv::settings
