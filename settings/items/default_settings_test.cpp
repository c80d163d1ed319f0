// Defaults of the sample model: the whole DEVMODE and printer record filled
// item by item and checked byte by byte at the layout's offsets; single
// defaults, the dmFields default per Windows family, and per-application
// presets.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>

#include "settings/services/le_bytes.h"
#include "settings/model/model_context_test_support.h"
#include "platform/testhooks.h"
#include "settings/items/default_settings.h"
#include "settings/items/item_access.h"
#include "settings/items/item_ids.h"
#include "settings/items/item_registry.h"
#include "settings/model/model_locale.h"
#include "settings/items/typed_values.h"
#include "testing/root_fixture.h"

namespace kelv::settings::testing {
namespace {

class DefaultSettingsTest : public PrinterModelTest {
  protected:
    void SetUp() override {
        PrinterModelTest::SetUp();
        kelv::testhooks::SetLocaleValue(LOCALE_ICOUNTRY,
                                        u"49");  // outside the Letter family
        ResetLocalePaperCache();
    }
    ContextPtr OpenSample() { return ContextPtr(OpenModelContext(AddPrinter("Sample", ""))); }
};

// A stored value: bytes at an offset of a record.
struct Expected {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> Le16(uint16_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}
std::vector<uint8_t> Le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}
std::vector<uint8_t> Text(const std::u16string& text) {
    std::vector<uint8_t> out;
    for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

void ExpectBytes(const uint8_t* record, const Expected& e) {
    for (size_t i = 0; i < e.bytes.size(); ++i) {
        if (record[e.offset + i] != e.bytes[i]) {
            ADD_FAILURE() << e.what << ": first difference at offset " << e.offset + i << ": 0x" << std::hex
                          << int{record[e.offset + i]} << " instead of 0x" << int{e.bytes[i]};
            return;
        }
    }
}

TEST_F(DefaultSettingsTest, SampleDefaultsMatchTheModelSourceAndTheHeaderWords) {
    ContextPtr context = OpenSample();
    ASSERT_NE(context, nullptr);
    DriverDevmode devmode;
    PrinterData printer_data;
    std::memset(&devmode, 0xCC, sizeof devmode);
    std::memset(&printer_data, 0xCC, sizeof printer_data);
    // Every row of the sample has a default its item can hold.
    EXPECT_TRUE(FillDefaultSettings(context.get(), &devmode, &printer_data, u"Office"));
    const Expected devmode_bytes[] = {
        {"dmDeviceName", 0, Text(u"Office")},
        {"dmSpecVersion", 64, Le16(0x401)},
        {"dmDriverVersion", 66, Le16(0x5238)},
        {"dmSize", 68, Le16(220)},
        {"dmDriverExtra", 70, Le16(1384)},
        {"dmFields (section 7 set, current Windows)", 72, Le32(0x781FF13)},
        {"dmOrientation: Portrait", 76, Le16(1)},
        {"dmPaperSize: A4", 78, Le16(9)},
        {"dmPaperLength of A4", 80, Le16(2970)},
        {"dmPaperWidth of A4", 82, Le16(2100)},
        {"dmCopies", 86, Le16(1)},
        {"dmDefaultSource: Tray 1", 88, Le16(1)},
        {"dmColor: colour", 92, Le16(2)},
        {"dmDuplex: Off", 94, Le16(1)},
        {"dmFormName", 102, Text(u"A4")},
        {"dmICMMethod", 188, Le32(1)},
        {"private version", 220, Le16(0x5238)},
        {"private signature", 222, Le16(0x21C2)},
        {"model name", 224, Text(u"KV-C5500 Colour MFP")},
        {"extension version", 1604, Le16(0x5238)},
    };
    for (const Expected& e : devmode_bytes) ExpectBytes(reinterpret_cast<const uint8_t*>(&devmode), e);
    const Expected printer_bytes[] = {
        {"record size", 0, Le16(6148)},
        {"version", 2, Le16(0x5238)},
        {"signature", 4, Le16(0x21C2)},
    };
    for (const Expected& e : printer_bytes) ExpectBytes(reinterpret_cast<const uint8_t*>(&printer_data), e);
    // Without the model's INI file the finisher is the model's default option: None.
    EXPECT_EQ(GetTypedItemValue(&devmode, &printer_data, 4359, kTypeByte), 0u);
    // Items 20 and 21 have no default of their own: item 14, the model's resolution
    // feature, sets both.
    EXPECT_EQ(devmode.dm.dmPrintQuality, 600);
    EXPECT_EQ(devmode.dm.dmYResolution, 600);
}

// Every item the sample lists (features and installable options) gets a default that
// its own option list accepts, whatever locale rule chose it.
TEST_F(DefaultSettingsTest, EverySampleDefaultIsOneOfItsOptions) {
    for (const char16_t* country : {u"49", u"1", u"86", u"52", u"81", u"852"}) {
        SCOPED_TRACE(kelv::testing::U8(std::u16string(country)));
        kelv::testhooks::SetLocaleValue(LOCALE_ICOUNTRY, country);
        ResetLocalePaperCache();
        ContextPtr context(OpenModelContext(AddPrinter("Sample " + kelv::testing::U8(country), "")));
        ASSERT_NE(context, nullptr);
        auto devmode = std::make_unique<DriverDevmode>();
        auto printer_data = std::make_unique<PrinterData>();
        ASSERT_TRUE(FillDefaultSettings(context.get(), devmode.get(), printer_data.get(), u"Office"));
        int checked = 0;
        for (uint16_t kind : {uint16_t{4}, uint16_t{3}}) {
            const uint16_t records = GetModelRecordCount(context->main, kind);
            for (uint16_t p = 1; p <= records; ++p) {
                ModelRecord* rec = nullptr;
                ASSERT_EQ(GetModelRecordAt(false, context->main, context->linked, kind, p, &rec), kModelOk);
                const DDMID item = rec->id;
                ReleaseModelRecord(&rec, -1);
                WORD type = 0;
                LONG size = 0;
                uint8_t slot[kValueSlotBytes] = {};
                // Records of device features that no settings item reads are left out.
                if (GetItemValue(item, devmode.get(), printer_data.get(), &type, &size, slot) != kItemDone)
                    continue;
                // Items with no registry row (such as the stamp text) are set through others.
                if (FindItemRegistryEntry(item) == nullptr) continue;
                // The stamp chosen in the watermark list is one of the user's stored stamps,
                // not a model option: the model names it for its label, and its handler
                // accepts no value as a default of its own.
                if (item == kItemSelectedStamp) continue;
                EXPECT_TRUE(
                    ValidateItemValue(context.get(), item, devmode.get(), printer_data.get(), kItemOpValidate))
                    << "item " << item << " default " << GetTypedValueAsUInt(type, slot);
                ++checked;
            }
        }
        EXPECT_GE(checked, 15);
    }
}

}  // namespace
}  // namespace kelv::settings::testing

namespace kelv::settings::testing {
namespace {

using kelv::testing::U8;

// Item 297 (a text) gets a number as its model default: that row cannot be
// stored. The items after it in the same registry group are still filled.
constexpr char kFaultyModel[] = R"(
file: FAULTY.DDD
version: "Faulty:1.0.1"
format_version: 0x2000
model_name: "Faulty"
sections: {4: 9, 5: 2, 7: 1}
features:
  - id: 270
    name: "Colour Mode"
    list_kind: 1
    default: 1
    options:
      - {name: "Gray", value: {type: u16, value: 1}}
  - id: 297
    name: "Broken"
    list_kind: 1
    default: 1
    options:
      - {name: "A number for a text", value: {type: i32, value: 5}}
  - id: 303
    name: "After the broken row"
    list_kind: 1
    default: 1
    options:
      - {name: "Seven", value: {type: u16, value: 7}}
  - id: 320
    name: "Staple"
    list_kind: 1
    default: 1
    options:
      - {name: "Top Left", value: {type: u16, value: 1}}
app_presets:
  - id: 1
    pattern: "*CALC"
    values:
      - {item: 16, value: {type: i16, value: 3}}
  - id: 2
    pattern: "WRITER.EXE"
    values:
      - {item: 9999, value: {type: i16, value: 1}}
  - id: 3
    pattern: "*_TEST"
    values:
      - {item: 16, value: {type: i16, value: 2}}
)";

TEST_F(DefaultSettingsTest, AFailedRowIsSkippedAndTheRestOfItsGroupFilled) {
    ContextPtr context(OpenModelContext(AddPrinter("Faulty", kFaultyModel)));
    ASSERT_NE(context, nullptr);
    DriverDevmode devmode;
    PrinterData printer_data;
    EXPECT_FALSE(FillDefaultSettings(context.get(), &devmode, &printer_data, u"Faulty"));
    EXPECT_EQ(GetTypedItemValue(&devmode, &printer_data, 270, kTypeUInt16), 1u);  // before the failed row
    EXPECT_EQ(GetTypedItemValue(&devmode, &printer_data, 303, kTypeUInt16), 7u);  // after it, same group
    EXPECT_EQ(GetTypedItemValue(&devmode, &printer_data, 320, kTypeUInt16), 1u);  // the next group
    EXPECT_EQ(devmode.dm.dmSize, 220);                                            // later groups
}

TEST_F(DefaultSettingsTest, MissingBuffersLeaveTheirBlocksAlone) {
    ContextPtr context = OpenSample();
    ASSERT_NE(context, nullptr);
    DriverDevmode devmode;
    std::memset(&devmode, 0, sizeof devmode);
    PrinterData printer_data;
    std::memset(&printer_data, 0, sizeof printer_data);
    EXPECT_TRUE(FillDefaultSettings(context.get(), nullptr, &printer_data, u"Office"));
    EXPECT_EQ(printer_data.record_size, 6148);
    (void)FillDefaultSettings(context.get(), &devmode, nullptr, u"Office");
    EXPECT_EQ(devmode.dm.dmSize, 220);
    EXPECT_EQ(devmode.extension.version, 0x5238);
}

// A context keeps its defaults after the first whole fill: each later fill still names
// its own device and matches a fill made item by item (one buffer alone), also after the
// system's version changed what dmFields asks for (dmFormName only on the NT family).
TEST_F(DefaultSettingsTest, RepeatedFillsOfOneContextMatchFreshFillsAndNameTheirDevice) {
    ContextPtr context = OpenSample();
    ASSERT_NE(context, nullptr);
    struct Case {
        const char16_t* device;
        DWORD major, minor, platform;
        bool form_name_field;
    };
    const Case cases[] = {
        {u"Office", 10, 0, VER_PLATFORM_WIN32_NT, true},
        {u"DummyName", 10, 0, VER_PLATFORM_WIN32_NT, true},
        {u"Office 2", 4, 10, VER_PLATFORM_WIN32_WINDOWS, false},
        {u"Office", 10, 0, VER_PLATFORM_WIN32_NT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.device, c.device + std::char_traits<char16_t>::length(c.device)));
        kelv::testhooks::SetOsVersion(c.major, c.minor, 1000, c.platform);
        auto devmode = std::make_unique<DriverDevmode>();
        auto printer_data = std::make_unique<PrinterData>();
        auto fresh_devmode = std::make_unique<DriverDevmode>();
        auto fresh_record = std::make_unique<PrinterData>();
        EXPECT_TRUE(FillDefaultSettings(context.get(), devmode.get(), printer_data.get(), c.device));
        EXPECT_TRUE(FillDefaultSettings(context.get(), fresh_devmode.get(), nullptr, c.device));
        EXPECT_TRUE(FillDefaultSettings(context.get(), nullptr, fresh_record.get(), c.device));
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(devmode->dm.dmDeviceName)), c.device);
        EXPECT_EQ((devmode->dm.dmFields & DM_FORMNAME) != 0, c.form_name_field);
        EXPECT_EQ(std::memcmp(devmode.get(), fresh_devmode.get(), sizeof(DriverDevmode)), 0);
        EXPECT_EQ(std::memcmp(printer_data.get(), fresh_record.get(), sizeof(PrinterData)), 0);
    }
    kelv::testhooks::SetOsVersion(10, 0, 19045, VER_PLATFORM_WIN32_NT);
}

// The model's INI file may replace a default: staple 9 in the file is item value 10.
TEST_F(DefaultSettingsTest, EnforcedSettingsReplaceDefaults) {
    ContextPtr context(OpenModelContext(
        AddPrinter("Enforced", "", "KVC5500L.cfg", "[KV_C5500_Colour_MFP]\nstaple.enforced=9\n")));
    ASSERT_NE(context, nullptr);
    ItemValueType type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    ASSERT_EQ(GetItemDefault(context.get(), 320, &type, &size, slot), kDefaultProduced);
    EXPECT_EQ(GetTypedValueAsUInt(type, slot), 10u);
    DriverDevmode devmode;
    (void)FillDefaultSettings(context.get(), &devmode, nullptr, u"Enforced");
    EXPECT_EQ(GetTypedItemValue(&devmode, nullptr, 320, kTypeUInt16), 10u);
}

// With the sample's own INI file its presets replace the model's defaults: the file
// value 1 of "duplex" is Long Edge (2), "LightFinisher" the staple finisher (1).
TEST_F(DefaultSettingsTest, TheSampleIniPresetsReplaceTheModelDefaults) {
    std::ifstream in(std::filesystem::path(BuildOut()) / "KVC5500L.cfg", std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing build output KVC5500L.cfg";
    std::ostringstream ini;
    ini << in.rdbuf();
    ContextPtr context(OpenModelContext(AddPrinter("Preset", "", "KVC5500L.cfg", ini.str())));
    ASSERT_NE(context, nullptr);
    DriverDevmode devmode;
    PrinterData printer_data;
    EXPECT_TRUE(FillDefaultSettings(context.get(), &devmode, &printer_data, u"Preset"));
    struct Row {
        DDMID item;
        ItemValueType type;
        uint32_t value;
    } rows[] = {
        {16, kTypeInt16, 1},    // no preset: the model's Off, as dmDuplex says
        {4359, kTypeByte, 1},   // Option_Finisher.default=LightFinisher
        {4369, kTypeByte, 1},   // Option_FaxCardType.default=FaxMini
        {7, kTypeInt16, 1},     // no preset: the model's Portrait
        {320, kTypeUInt16, 0},  // staple.display only: the model's Off
    };
    for (const Row& r : rows)
        EXPECT_EQ(GetTypedItemValue(&devmode, &printer_data, r.item, r.type), r.value) << "item " << r.item;
}

TEST(ApplicationPresets, ProgramNamesMatchExactlyOrByContainedPattern) {
    struct Row {
        const char16_t* record;
        const char16_t* program;
        bool matches;
    } rows[] = {
        {u"*CALC", u"calc.exe", true},    {u"*CALC", u"mycalc2.exe", true},    {u"*CALC", u"cal.exe", false},
        {u"CALC.EXE", u"calc.exe", true}, {u"CALC.EXE", u"mycalc.exe", false}, {u"*", u"any.exe", true},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(PresetNameMatches(r.record, r.program) != FALSE, r.matches)
            << U8(r.record) << " / " << U8(r.program);
    }
    WCHAR* own = GetProgramFileName();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(std::u16string(own).find(u'\\'), std::u16string::npos);
    GlobalFree(own);
}

TEST_F(DefaultSettingsTest, PresetsApplyOnceAndUnknownItemsFail) {
    ContextPtr context(OpenModelContext(AddPrinter("Faulty", kFaultyModel)));
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(FindApplicationPreset(context->main, context->linked, u"mycalc2.exe"), 1);
    EXPECT_EQ(FindApplicationPreset(context->main, context->linked, u"writer.exe"), 2);
    EXPECT_EQ(FindApplicationPreset(context->main, context->linked, u"paint.exe"), 0);

    DriverDevmode devmode{};
    PrinterData printer_data{};
    // Switch off: nothing to do.
    EXPECT_TRUE(ApplyApplicationPreset(context.get(), &devmode, &printer_data));
    EXPECT_EQ(GetTypedItemValue(&devmode, nullptr, 466, kTypeByte), 0u);
    // A preset already applied is not applied again.
    ASSERT_EQ(SetItemValueDirect(&devmode, nullptr, 1356, kTypeOnOff, 4, uint64_t{1}), kItemDone);
    ASSERT_EQ(SetItemValueDirect(&devmode, nullptr, 466, kTypeByte, 1, uint64_t{2}), kItemDone);
    const DriverDevmode before = devmode;
    EXPECT_TRUE(ApplyApplicationPreset(context.get(), &devmode, &printer_data));
    EXPECT_EQ(std::memcmp(&before, &devmode, sizeof devmode), 0);
    // This test program's name ends in "_test": preset 3 applies and is remembered.
    ASSERT_EQ(SetItemValueDirect(&devmode, nullptr, 466, kTypeByte, 1, uint64_t{0}), kItemDone);
    EXPECT_TRUE(ApplyApplicationPreset(context.get(), &devmode, &printer_data));
    EXPECT_EQ(devmode.dm.dmDuplex, 2);
    EXPECT_EQ(GetTypedItemValue(&devmode, nullptr, 466, kTypeByte), 3u);
}

TEST_F(DefaultSettingsTest, APresetNamingAnUnknownItemFails) {
    std::string yaml = kFaultyModel;
    yaml.replace(yaml.find("{item: 16, value: {type: i16, value: 2}}"), 40,
                 "{item: 9999, value: {type: i16, value: 2}}");
    ContextPtr context(OpenModelContext(AddPrinter("Unknown", yaml)));
    ASSERT_NE(context, nullptr);
    DriverDevmode devmode{};
    PrinterData printer_data{};
    ASSERT_EQ(SetItemValueDirect(&devmode, nullptr, 1356, kTypeOnOff, 4, uint64_t{1}), kItemDone);
    EXPECT_FALSE(ApplyApplicationPreset(context.get(), &devmode, &printer_data));
    EXPECT_EQ(GetTypedItemValue(&devmode, nullptr, 466, kTypeByte), 0u);
}

}  // namespace
}  // namespace kelv::settings::testing
