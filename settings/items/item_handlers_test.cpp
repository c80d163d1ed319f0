// The item handlers by behaviour, through the registry's public operations on
// the sample model: single defaults, validation with operations 2 and 16, the
// dmFields default per Windows family, and the model-decided items.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "settings/services/le_bytes.h"
#include "settings/model/model_context_test_support.h"
#include "platform/testhooks.h"
#include "settings/items/devmode_map.h"
#include "settings/items/item_access.h"
#include "settings/items/item_registry.h"
#include "settings/model/model_locale.h"
#include "settings/services/module_services.h"
#include "settings/items/typed_values.h"

namespace kelv::settings::testing {
namespace {

class ItemHandlersTest : public PrinterModelTest {
  protected:
    void SetUp() override {
        PrinterModelTest::SetUp();
        kelv::testhooks::SetLocaleValue(LOCALE_ICOUNTRY, u"49");
        ResetLocalePaperCache();
        context_ = ContextPtr(OpenModelContext(AddPrinter("Sample", "")));
        ASSERT_NE(context_, nullptr);
    }
    void TearDown() override {
        context_.reset();
        PrinterModelTest::TearDown();
    }
    // Validates `value` stored into item `id` of a zeroed DEVMODE with the
    // operation.
    bool Validate(DDMID id, int32_t value, WORD operation) {
        DriverDevmode devmode{};
        PrinterData printer_data{};
        WORD type = 0;
        LONG size = 0;
        uint8_t slot[kValueSlotBytes] = {};
        EXPECT_EQ(GetItemValue(id, &devmode, &printer_data, &type, &size, slot), kItemDone) << id;
        EXPECT_EQ(SetItemValueDirect(&devmode, &printer_data, id, type, size, static_cast<uint32_t>(value)),
                  kItemDone)
            << id;
        return ValidateItemValue(context_.get(), id, &devmode, &printer_data, operation) != FALSE;
    }
    ContextPtr context_;
};

// {item, value, operation, acceptable}: the items' rules, and the model's
// options for items whose record leaves validation to the model.
TEST_F(ItemHandlersTest, ValidationFollowsEachItemsRule) {
    struct Row {
        DDMID item;
        int32_t value;
        WORD op;
        bool acceptable;
    } rows[] = {
        {2, 0x401, 2, true},    {2, 0x400, 2, false},    // dmSpecVersion
        {3, 0x5238, 2, true},   {3, 0x5237, 16, false},  // dmDriverVersion
        {4, 220, 2, true},      {4, 1604, 2, true},     {4, 212, 2, true},       {4, 216, 2, false},
        {5, 1384, 2, true},     {5, 5700, 16, true},    {5, 1604, 2, false},  // dmDriverExtra
        {6, 0x1FF13, 2, false},                                               // dmFields: never
        {7, 1, 2, true},        {7, 2, 16, true},       {7, 3, 2, false},     // dmOrientation
        {8, 9, 2, true},        {8, 10, 2, false},      {8, 9, 16, false},    // dmPaperSize: model / never
        {11, 100, 2, true},     {11, 0, 16, false},     {11, -5, 2, false},   // dmScale
        {12, 1, 2, true},       {12, 0, 2, false},      {12, 0, 16, false},   // dmCopies, model limit 999
        {12, 1000, 2, false},   {12, 2, 16, true},      {13, 7, 2, true},        {13, 262, 2, false},
        {13, 262, 16, true},                                                 // dmDefaultSource
        {13, 0, 16, false},     {15, 1, 2, true},       {15, 3, 16, false},  // dmColor
        {16, 3, 16, true},      {16, 4, 16, false},     {16, 3, 2, true},    // dmDuplex: model for 2
        {16, 4, 2, false},      {17, 4, 2, true},       {17, 5, 16, false},  // dmTTOption
        {18, 1, 2, true},       {18, 2, 16, false},                          // dmCollate without a map
        {22, 4, 2, true},       {22, 5, 16, false},                          // dmICMMethod
        {23, 1, 16, true},      {23, 0, 2, false},                           // dmICMIntent
        {24, 77, 16, true},     {25, 77, 16, true},                          // any value in a merge
        {257, 0x5238, 2, true}, {258, 0x21C2, 2, true}, {258, 0x5238, 2, false}, {270, 2, 2, true},
        {270, 7, 2, false},  // no record: the model
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Validate(r.item, r.value, r.op), r.acceptable)
            << "item " << r.item << " value " << r.value << " operation " << r.op;
    }
}

// Items whose handler accepts nothing: whatever they hold, with either operation.
TEST_F(ItemHandlersTest, HandlersThatReportZeroRefuseEveryValue) {
    DriverDevmode devmode{};
    PrinterData printer_data{};
    for (DDMID item : {1, 6, 9, 10, 19, 298, 305, 357, 358, 5889, 5909, 5929}) {
        for (WORD op : {kItemOpValidate, kItemOpValidateForMerge}) {
            EXPECT_FALSE(ValidateItemValue(context_.get(), item, &devmode, &printer_data, op))
                << "item " << item << " operation " << op;
        }
    }
}

TEST_F(ItemHandlersTest, ModelNameAndStringItemsValidateByTheirText) {
    DriverDevmode devmode{};
    PrinterData printer_data{};
    const std::u16string model = u"KV-C5500 Colour MFP";
    ASSERT_EQ(SetItemValueDirect(&devmode, nullptr, 259, kTypeString, static_cast<LONG>(2 * model.size() + 2),
                                 static_cast<const void*>(model.c_str())),
              kItemDone);
    EXPECT_TRUE(ValidateItemValue(context_.get(), 259, &devmode, &printer_data, kItemOpValidate));
    const std::u16string other = u"KV-C5500";
    ASSERT_EQ(SetItemValueDirect(&devmode, nullptr, 259, kTypeString, static_cast<LONG>(2 * other.size() + 2),
                                 static_cast<const void*>(other.c_str())),
              kItemDone);
    EXPECT_FALSE(ValidateItemValue(context_.get(), 259, &devmode, &printer_data, kItemOpValidate));
    // Items without a registry row are never acceptable.
    EXPECT_FALSE(ValidateItemValue(context_.get(), 20, &devmode, &printer_data, kItemOpValidate));
}

TEST_F(ItemHandlersTest, SingleDefaults) {
    struct Row {
        DDMID item;
        int result;
        ItemValueType type;
        LONG size;
        uint32_t value;
    } rows[] = {
        {4, kDefaultProduced, kTypeUInt16, 2, 220},
        {5, kDefaultProduced, kTypeUInt16, 2, 1384},
        {2, kDefaultProduced, kTypeUInt16, 2, 0x401},
        {8203, kDefaultProduced, kTypeUInt16, 2, 0x21C2},
        {8202, kDefaultProduced, kTypeUInt16, 2, 6148},
        {12, kDefaultProduced, kTypeInt16, 2, 1},
        {9, kDefaultProduced, kTypeInt16, 2, 2970},   // length of the default paper, A4
        {10, kDefaultProduced, kTypeInt16, 2, 2100},  // its width
        {22, kDefaultProduced, kTypeUInt32, 4, 1},
        {5889, kDefaultProduced, kTypeUInt16, 2, 2100},  // user paper width: the model's A4
        {5928, kDefaultProduced, kTypeUInt16, 2, 2970},  // user paper length
        {7, kDefaultProduced, kTypeInt16, 2, 1},         // the model's default
        {11, kDefaultProduced, kTypeInt16, 2, 100},      // the model's dmScale
        {439, kDefaultNone, 0, 0, 0},                    // unconsulted fixed default: the model
        {20, kDefaultFailed, 0, 0, 0},                   // no registry row
    };
    for (const Row& r : rows) {
        ItemValueType type = 0;
        LONG size = 0;
        uint8_t slot[kValueSlotBytes] = {};
        EXPECT_EQ(GetItemDefault(context_.get(), r.item, &type, &size, slot), r.result) << r.item;
        if (r.result != kDefaultProduced) continue;
        EXPECT_EQ(type, r.type) << r.item;
        EXPECT_EQ(size, r.size) << r.item;
        EXPECT_EQ(GetTypedValueAsUInt(type, slot), r.value) << r.item;
        ReleaseItemDefault(r.item, slot, type);
    }
}

TEST_F(ItemHandlersTest, TextDefaultsAreCutToTheirBlocks) {
    ItemValueType type = 0;
    LONG size = 0;
    uint8_t slot[kValueSlotBytes] = {};
    const std::u16string long_name(36, u'N');
    ASSERT_EQ(GetItemDefault(context_.get(), 1, &type, &size, slot, nullptr, long_name.c_str()),
              kDefaultProduced);
    EXPECT_EQ(type, kTypeString);
    EXPECT_EQ(size, 64);
    EXPECT_EQ(std::u16string(SlotString(slot)), long_name.substr(0, 31));
    ReleaseItemDefault(1, slot, type);

    struct Row {
        DDMID item;
        LONG size;
        std::u16string text;
    } rows[] = {
        {19, 64, u"A4"},                    // dmFormName: the default paper's name
        {259, 40, u"KV-C5500 Colour MFP"},  // the model name
        {298, 66, u""},
        {305, 64, u""},
        {5929, 64, u""},  // user paper name: checked by its prefix below
    };
    for (const Row& r : rows) {
        ASSERT_EQ(GetItemDefault(context_.get(), r.item, &type, &size, slot), kDefaultProduced) << r.item;
        EXPECT_EQ(type, kTypeString);
        EXPECT_EQ(size, r.size) << r.item;
        const std::u16string text(SlotString(slot));
        EXPECT_EQ(r.item == 5929 ? text.substr(text.size() - 1) : text, r.item == 5929 ? u"1" : r.text)
            << r.item;
        ReleaseItemDefault(r.item, slot, type);
    }
}

// dmFields default per Windows family and the model's section-7 byte.
TEST_F(ItemHandlersTest, DevmodeFieldsDefaultPerWindowsFamily) {
    struct Row {
        DWORD major;
        DWORD minor;
        DWORD platform;
        int section7;
        bool ok;
        DWORD fields;
    } rows[] = {
        {10, 0, VER_PLATFORM_WIN32_NT, 1, true, 0x781FF13},
        {10, 0, VER_PLATFORM_WIN32_NT, 0, true, 0x1FF13},
        {10, 0, VER_PLATFORM_WIN32_NT, 0xFFFF, true, 0x1FF13},
        {4, 0, VER_PLATFORM_WIN32_NT, 1, true, 0x1FF13},          // NT 4: not level 2
        {4, 10, VER_PLATFORM_WIN32_WINDOWS, 1, true, 0x780FF13},  // 0x102: no DM_FORMNAME
        {4, 0, VER_PLATFORM_WIN32_WINDOWS, 1, true, 0xFF13},      // 0x101: not level 2 either
        {3, 51, VER_PLATFORM_WIN32_NT, 1, false, 0},              // 0x200
    };
    EXPECT_EQ(DevmodeFieldTable().size(), 16u);
    for (const Row& r : rows) {
        kelv::testhooks::SetOsVersion(r.major, r.minor, 0, r.platform);
        ResetModuleState();
        DWORD fields = 0;
        EXPECT_EQ(GetDefaultDevmodeFields(r.section7, &fields) != FALSE, r.ok) << r.major << "." << r.minor;
        EXPECT_EQ(fields, r.ok ? r.fields : 0u) << r.major << "." << r.minor << " section 7 " << r.section7;
    }
}

}  // namespace
}  // namespace kelv::settings::testing

namespace kelv::settings {
namespace {

// Each answer keeps its own value and text: one answer does not overwrite another.
TEST(HandlerListAnswers, EachAnswerKeepsItsOwnValue) {
    HandlerListAnswer first;
    HandlerListAnswer second;
    ASSERT_TRUE(SetHandlerListEntry(0, u"One", 1, kTypeUInt16, &first));
    ASSERT_TRUE(SetHandlerListEntry(0, u"Two", 2, kTypeUInt16, &second));
    EXPECT_EQ(*static_cast<const ULONG_PTR*>(first.value), 1u);
    EXPECT_EQ(*static_cast<const ULONG_PTR*>(second.value), 2u);
    EXPECT_NE(first.value, second.value);
}

}  // namespace
}  // namespace kelv::settings

namespace kelv::settings::testing {
namespace {

// dmDefaultSource and dmCollate take any value when the model's field map says so and
// the printer's item 5201 is on; otherwise their own rules hold.
class FieldMapHandlersTest : public PrinterModelTest {};

TEST_F(FieldMapHandlersTest, MappedFieldsTakeAnyValue) {
    ContextPtr context(OpenModelContext(
        AddPrinter("Mapped", "", "KVC5500L.cfg", "[DME,1]\nbin.WindowsValue=1\ncollate.WindowsValue=1\n")));
    ASSERT_NE(context, nullptr);
    ASSERT_NE(IsDevmodeMapPresent(context->devmode_map), 0);
    struct Row {
        DDMID item;
        int32_t value;
        WORD op;
        int32_t item5201;
        bool acceptable;
    } rows[] = {
        {13, 262, 2, 1, true}, {13, 262, 2, 0, false}, {13, 0, 16, 1, true}, {13, 0, 16, 0, false},
        {18, 5, 2, 1, true},   {18, 5, 16, 0, false},  {18, 1, 2, 0, true},
    };
    for (const Row& r : rows) {
        DriverDevmode devmode{};
        PrinterData printer_data{};
        ASSERT_EQ(SetItemValueDirect(&devmode, &printer_data, 5201, kTypeOnOff, 4,
                                     static_cast<uint64_t>(r.item5201)),
                  kItemDone);
        ASSERT_EQ(SetItemValueDirect(&devmode, &printer_data, r.item, kTypeInt16, 2,
                                     static_cast<uint64_t>(static_cast<uint16_t>(r.value))),
                  kItemDone);
        EXPECT_EQ(ValidateItemValue(context.get(), r.item, &devmode, &printer_data, r.op) != FALSE,
                  r.acceptable)
            << "item " << r.item << " value " << r.value << " operation " << r.op << " 5201 " << r.item5201;
    }
}

}  // namespace
}  // namespace kelv::settings::testing
