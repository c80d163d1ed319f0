// Device capabilities: one row per capability index on the sample printer, the model
// values on a small model of their own, tray names, and list answers written into
// buffers of exactly the size the count asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/devmode/device_caps.h"
#include "settings/devmode/devmode_test_support.h"
#include "settings/storage/printer_data.h"

namespace kelv::settings::testing {
namespace {

// Trays (one with a second line and one with a long name), resolutions, colour class 0.
constexpr char kCapsModel[] = R"(
file: CAPS.DDD
version: "Caps:1.0.1"
format_version: 0x2000
model_name: "Caps"
sections: {4: 9, 5: 0, 7: 1, 16: 25}
features:
  - id: 13
    name: "Paper Source"
    list_kind: 2
    default: 1
    options:
      - {name: "Auto", value: {type: i16, value: 7}}
      - {name: "Upper Tray*\r\nholds 500 sheets", value: {type: i16, value: 257}}
      - {name: "Lower Tray\rsecond", value: {type: i16, value: 258}}
      - {name: "A Tray With A Rather Long Name Indeed", value: {type: i16, value: 259}}
  - id: 14
    name: "Resolution"
    list_kind: 2
    default: 1
    options:
      - {name: "600 x 600", value: {type: u32, value: 0x02580258}}
      - {name: "1200 x 600", value: {type: u32, value: 0x025804B0}}
)";


// Papers with the custom paper and its bounds in paper record 262: widths 900 + 10 + 30
// to 3000 + 40, lengths 1400 + 20 + 40 to 4500 + 60.
constexpr char kCustomModel[] = R"(
file: CUSTOM.DDD
version: "Custom:1.0.1"
format_version: 0x2000
model_name: "Custom"
sections: {4: 1, 5: 2, 7: 1}
features:
  - id: 8
    name: "Paper Size"
    list_kind: 2
    default: 1
    options:
      - {name: "A4", target_kind: 10, target_id: 9, value: {type: i16, value: 9}}
      - {name: "User Defined", target_kind: 10, target_id: 256, value: {type: i16, value: 256}}
papers:
  - {id: 9, name: "A4", paper_kind: 1, size: [2100, 2970, 0, 0], margins: [42, 42, 42, 42]}
  - {id: 256, name: "User Defined", paper_kind: 3, size: [2100, 2970, 0, 0], margins: [42, 42, 42, 42]}
  - {id: 262, name: "User 1", paper_kind: 3, size: [2100, 2970, 0, 0], bounds: [900, 1400, 3000, 4500], margins: [10, 20, 30, 40]}
)";

// Fixture for the tests that run on the sample printer. The printer handle, model context, printer
// record and default DEVMODE that the tests use come from DevmodeTest.
class DeviceCapsTest : public DevmodeTest {
  protected:
    // With no output the call asks for a count or a plain value, with a buffer it asks for the
    // list itself. No buffer size is passed along, so a test must size the buffer from an earlier
    // count made with the same index and DEVMODE.
    LONG Caps(WORD index, void* output = nullptr, const DEVMODEW* devmode = nullptr) {
        return DeviceCapabilitiesCore(printer_, nullptr, index, output, devmode);
    }
};

TEST_F(DeviceCapsTest, EveryRowOfTheSamplePrinter) {
    struct Row {
        WORD index;
        LONG answer;  // -2: a count above 0
    };
    // Exact answers are tied to the sample model, so a change to that model has to be followed
    // here. kDcSize and kDcExtra belong together: 220 + 1384 = 1604, the base DEVMODE length. List
    // lengths and extents are only required to be positive, since other tests look at their
    // contents.
    const Row rows[] = {
        {kDcPaperNames, -2},      {kDcPaperSize, -2},    {kDcPapers, -2},         {kDcBins, -2},
        {kDcBinNames, -2},        {kDcTrueType, 6},      {kDcVersion, 0x401},     {kDcDriver, 0x21C2},
        {kDcSize, 220},           {kDcExtra, 1384},      {kDcCopies, 999},        {kDcDuplex, 1},
        {kDcOrientation, 90},     {kDcFileDependencies, 0}, {kDcMinExtent, -2},   {kDcMaxExtent, -2},
        {kDcCollate, 1},          {kDcColorDevice, 1},   {kDcMediaReady, 8},      {kDcPrintRate, 3},
        {kDcPrintRatePpm, 3},     {kDcPrintRateUnit, 1},
        // The default dmFields of a model whose section 7 is set, on the current Windows:
        // orientation, paper size, scale, copies, source, quality, colour, duplex, y
        // resolution, TrueType option, collate, form name, ICM method and intent, media
        // and dither type.
        {kDcFields, 0x781FF13},
    };
    for (const Row& r : rows) {
        const LONG answer = Caps(r.index);
        if (r.answer == -2)
            EXPECT_GT(answer, 0) << r.index;
        else
            EXPECT_EQ(answer, r.answer) << r.index;
    }
    // A refused index must give the failure value and not 0, because 0 is a real answer, as
    // kDcFileDependencies shows above.
    EXPECT_EQ(Caps(kDcEmfCompliant), kCapabilityFailed);
    EXPECT_EQ(Caps(0xFFFF), kCapabilityFailed);
}

// The table's rows in their order, with what each needs (1 context, 2 working DEVMODE,
// 4 printer record), then the end row without a handler.
TEST_F(DeviceCapsTest, TableRowsInOrder) {
    // The handler column stays null because handlers are only tested for being present. The needs
    // value is a sum of bits: 7 is 1 + 2 + 4, and 5 for kDcDuplex is context plus printer record
    // without a working DEVMODE.
    const DeviceCapsRow expected[] = {
        {kDcPaperNames, nullptr, 7},  {kDcPaperSize, nullptr, 7},     {kDcPapers, nullptr, 7},
        {kDcBins, nullptr, 7},        {kDcBinNames, nullptr, 7},      {kDcEnumResolutions, nullptr, 1},
        {kDcTrueType, nullptr, 0},    {kDcVersion, nullptr, 7},       {kDcDriver, nullptr, 7},
        {kDcSize, nullptr, 7},        {kDcExtra, nullptr, 7},         {kDcFields, nullptr, 7},
        {kDcCopies, nullptr, 1},      {kDcDuplex, nullptr, 5},        {kDcOrientation, nullptr, 0},
        {kDcFileDependencies, nullptr, 0}, {kDcMinExtent, nullptr, 7}, {kDcMaxExtent, nullptr, 7},
        {kDcCollate, nullptr, 0},     {kDcColorDevice, nullptr, 1},   {kDcMediaReady, nullptr, 1},
        {kDcPrintRate, nullptr, 1},   {kDcPrintRatePpm, nullptr, 1},  {kDcPrintRateUnit, nullptr, 1},
        {kDcStaple, nullptr, 7},
    };
    const std::span<const DeviceCapsRow> table = DeviceCapsTable();
    // The extra one is the end row. This has to be an ASSERT, as the loop below indexes the table
    // by the length of the expected list.
    ASSERT_EQ(table.size(), std::size(expected) + 1);
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(::testing::Message() << "row " << i + 1);
        EXPECT_EQ(table[i].index, expected[i].index);
        EXPECT_EQ(table[i].needs, expected[i].needs);
        EXPECT_NE(table[i].handler, nullptr);
    }
    EXPECT_EQ(table.back().handler, nullptr);
}

// Stapling is reported when the printer record's installed option 4101 and its value
// 5134 both read 1.
TEST_F(DeviceCapsTest, StapleNeedsBothItemsAtOne) {
    struct Row {
        LONG option;
        LONG stapler;
        LONG answer;
    };
    // The row {1, 2, 0} shows that the value is compared with 1 and not just tested for being set.
    const Row rows[] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {1, 2, 0}, {0, 0, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "4101 " << r.option << ", 5134 " << r.stapler);
        // The record is loaded again for each row and both items are written each time, so what an
        // earlier row saved cannot decide a later one.
        PrinterData record{};
        ASSERT_TRUE(LoadPrinterData(printer_, &record, context_.get()));
        DriverDevmode scratch{};
        Set(&scratch, 4101, r.option, &record);
        Set(&scratch, 5134, r.stapler, &record);
        // The save has to come before the query: Caps passes only the printer handle, so the
        // changed record reaches the code under test through the printer's stored data.
        ASSERT_TRUE(SavePrinterData(printer_, &record, context_.get(), TRUE));
        EXPECT_EQ(Caps(kDcStaple), r.answer);
    }
}

TEST_F(DeviceCapsTest, PaperListsAgreeWithTheirCount) {
    const LONG count = Caps(kDcPapers);
    ASSERT_GT(count, 0);
    std::vector<WORD> numbers(static_cast<size_t>(count));
    // Each paper takes two 32-bit numbers, width then length, so paper i has its size at 2 * i and
    // 2 * i + 1. Names use fixed slots of kPaperNameSlot characters.
    std::vector<int32_t> sizes(2 * static_cast<size_t>(count));
    std::vector<WCHAR> names(kPaperNameSlot * static_cast<size_t>(count));
    EXPECT_EQ(Caps(kDcPapers, numbers.data()), count);
    EXPECT_EQ(Caps(kDcPaperSize, sizes.data()), count);
    EXPECT_EQ(Caps(kDcPaperNames, names.data()), count);
    // A4 is a spooler form (index 9 in DMPAPER order) and the sample's second paper.
    bool a4 = false;
    for (LONG i = 0; i < count; ++i) {
        // The string is built up to the first null character, so this reads properly only while
        // each name is terminated inside its slot.
        const std::u16string name(&names[kPaperNameSlot * i]);
        if (name != u"A4") continue;
        a4 = true;
        EXPECT_EQ(numbers[i], 9);
        EXPECT_EQ(sizes[2 * i], 2100);
        EXPECT_EQ(sizes[2 * i + 1], 2970);
    }
    // Without this check the test would pass on a list with no A4 at all, because the comparisons
    // in the loop would never run.
    EXPECT_TRUE(a4);
    // Extents over the papers without the custom one: A5 is the smallest, A3 the largest.
    EXPECT_EQ(Caps(kDcMinExtent), static_cast<LONG>(1480 | (2100 << 16)));
    // An extent packs the width into the low word and the length into the high word, so A3 is 2970
    // + 4200 * 65536.
    EXPECT_EQ(Caps(kDcMaxExtent), static_cast<LONG>(2970 | (4200 << 16)));
}

TEST_F(DeviceCapsTest, FillPassWritesNoMoreThanItsCapacity) {
    auto devmode = Defaults();
    const LONG count = ListDriverPapers(printer_, devmode.get(), record_.get(), context_.get(), nullptr, 0, TRUE);
    // The count has to exceed the two entries offered below, otherwise the capacity would not
    // limit anything.
    ASSERT_GT(count, 2);
    // As if the forms changed between the two passes: room for two entries only.
    std::unique_ptr<DriverPaper[]> two(new DriverPaper[2]);
    // The return value is the number of entries written, 2, and not the full count. The array has
    // exactly two elements, so a third write would leave the allocation.
    EXPECT_EQ(ListDriverPapers(printer_, devmode.get(), record_.get(), context_.get(), two.get(), 2, TRUE), 2);
    EXPECT_EQ(std::u16string(two[0].name), u"A3");
}

TEST_F(DeviceCapsTest, BinsComeWithTheirNames) {
    const LONG count = Caps(kDcBins);
    ASSERT_GT(count, 0);
    std::vector<WORD> values(static_cast<size_t>(count));
    std::unique_ptr<WCHAR[]> names(new WCHAR[kBinNameSlot * static_cast<size_t>(count)]);
    EXPECT_EQ(Caps(kDcBins, values.data()), count);
    EXPECT_EQ(Caps(kDcBinNames, names.get()), count);
    // Values and names are parallel lists: entry 0 of both is the automatic tray, whose value 7 is
    // DMBIN_AUTO.
    EXPECT_EQ(values[0], 7);
    EXPECT_EQ(std::u16string(names.get()), u"Auto");
}

TEST_F(DeviceCapsTest, DuplexFollowsThePrinterRecordOnly) {
    auto wants_duplex = Defaults();
    Set(wants_duplex.get(), 16, 2);
    ExactDevmode in(wants_duplex.get(), kDevmodeBaseBytes, 220, 1384);
    // This answer proves little alone. Together with the 0 below, given for the same caller
    // DEVMODE after only the record has changed, it shows that the DEVMODE's duplex setting has no
    // say.
    EXPECT_EQ(Caps(kDcDuplex, nullptr, in.dm()), 1);
    PrinterData record{};
    ASSERT_TRUE(LoadPrinterData(printer_, &record, context_.get()));
    DriverDevmode scratch{};
    Set(&scratch, 4103, 0, &record);
    ASSERT_TRUE(SavePrinterData(printer_, &record, context_.get(), TRUE));
    EXPECT_EQ(Caps(kDcDuplex, nullptr, in.dm()), 0);
    // The non-zero start value makes the write visible: an empty dependency list still has to
    // store its terminator although the count is 0.
    WCHAR first = u'x';
    EXPECT_EQ(Caps(kDcFileDependencies, &first), 0);
    EXPECT_EQ(first, 0);
}

// The working DEVMODE takes the caller's paper fields only when its dmSize holds them.
TEST_F(DeviceCapsTest, WorkingDevmodeReadsTheCallerWithinItsSize) {
    PrinterData record{};
    ASSERT_TRUE(LoadPrinterData(printer_, &record, context_.get()));
    // dmPaperSize lies at 78, dmPaperLength at 80, dmPaperWidth at 82.
    for (WORD size : {WORD{72}, WORD{80}, WORD{82}, WORD{120}, WORD{220}}) {
        auto source = Defaults();
        Set(source.get(), 8, 8);
        Set(source.get(), 9, 4200);
        Set(source.get(), 10, 2970);
        // The block is never shorter than the DEVMODE header, while dmSize still declares the
        // smaller number. With 72 the paper fields must therefore be ignored on the strength of
        // dmSize alone.
        ExactDevmode in(source.get(), std::max<size_t>(size, kDevmodeHeaderBytes), size, 0);
        DriverDevmode* work = MakeWorkingDevmode(printer_, nullptr, context_.get(), &record, in.dm());
        ASSERT_NE(work, nullptr) << size;
        EXPECT_EQ(Get(work, 8), size >= 80 ? 8 : Get(defaults_.get(), 8)) << size;
        EXPECT_EQ(Get(work, 10), size >= 84 ? 2970 : Get(defaults_.get(), 10)) << size;
        // MakeWorkingDevmode hands its buffer over to the caller, so each pass of the loop has to
        // free it.
        FreeDevmodeBuffer(work);
    }
}

// Fixture with a printer built from kCapsModel, for answers that can be traced back to a few lines
// of model text.
class SmallModelCapsTest : public PrinterModelTest {
  protected:
    void SetUp() override {
        PrinterModelTest::SetUp();
        printer_ = AddPrinter("Caps", kCapsModel);
        context_ = ContextPtr(OpenModelContext(printer_));
        ASSERT_NE(context_, nullptr);
    }
    void TearDown() override {
        // The context is released here because the member itself is destroyed only after TearDown,
        // when the base class has already taken down what the context was opened from.
        context_.reset();
        PrinterModelTest::TearDown();
    }
    HANDLE printer_ = nullptr;
    ContextPtr context_;
};

TEST_F(SmallModelCapsTest, ModelValuesAndResolutions) {
    // Colour class 0 makes this query fail instead of answering 0. The next two answers are
    // sections 4 and 16 of the model, 9 and 25.
    EXPECT_EQ(DeviceCapabilitiesCore(printer_, nullptr, kDcColorDevice, nullptr, nullptr), kCapabilityFailed);
    EXPECT_EQ(DeviceCapabilitiesCore(printer_, nullptr, kDcCopies, nullptr, nullptr), 9);
    EXPECT_EQ(DeviceCapabilitiesCore(printer_, nullptr, kDcPrintRate, nullptr, nullptr), 25);
    // The count is in pairs, so two resolutions fill four LONGs. A model value holds x in the low
    // word and y in the high word: 0x025804B0 gives 0x04B0 = 1200 and 0x0258 = 600.
    ASSERT_EQ(DeviceCapabilitiesCore(printer_, nullptr, kDcEnumResolutions, nullptr, nullptr), 2);
    LONG pairs[4] = {};
    ASSERT_EQ(DeviceCapabilitiesCore(printer_, nullptr, kDcEnumResolutions, pairs, nullptr), 2);
    EXPECT_EQ(pairs[0], 600);
    EXPECT_EQ(pairs[1], 600);
    EXPECT_EQ(pairs[2], 1200);
    EXPECT_EQ(pairs[3], 600);
}

TEST_F(SmallModelCapsTest, TrayNamesEndAtTheLineBreak) {
    LONG count = 0;
    TrayOption* trays = nullptr;
    ASSERT_TRUE(ListTrayOptions(context_.get(), 13, &count, &trays));
    ASSERT_EQ(count, 4);
    EXPECT_EQ(std::u16string(trays[0].name), u"Auto");
    // Without the resource module's mark the character before the break stays.
    EXPECT_EQ(std::u16string(trays[1].name), u"Upper Tray*");
    // A lone carriage return ends the name just as a full line break does.
    EXPECT_EQ(std::u16string(trays[2].name), u"Lower Tray");
    EXPECT_EQ(trays[3].value, 259);
    // The list belongs to the caller and is freed with the count that came with it. The calls
    // below expect FALSE for a feature the model does not have and for a null list.
    EXPECT_TRUE(FreeTrayOptionList(count, trays));
    EXPECT_FALSE(ListTrayOptions(context_.get(), 7, &count, &trays));
    EXPECT_FALSE(FreeTrayOptionList(0, nullptr));
}


TEST_F(SmallModelCapsTest, CustomPaperTakesTheDevmodeSizeOnlyWithinItsBounds) {
    HANDLE printer = AddPrinter("Custom", kCustomModel);
    ContextPtr context(OpenModelContext(printer));
    ASSERT_NE(context, nullptr);
    PrinterData record{};
    ASSERT_TRUE(LoadPrinterData(printer, &record, context.get()));
    DriverDevmode scratch{};
    ASSERT_EQ(SetItemValueDirect(&scratch, &record, 5200, kTypeOnOff, 4, uint64_t{1}), kItemDone);
    // Item 5200 was written to the record, so it has to be saved before the queries, which receive
    // only the printer handle.
    ASSERT_TRUE(SavePrinterData(printer, &record, context.get(), TRUE));
    DriverDevmode defaults{};
    PrinterData default_record{};
    ASSERT_TRUE(FillDefaultSettings(context.get(), &defaults, &default_record, u"Custom"));
    struct Case {
        SHORT width, length;
        bool taken;
    };
    // The accepted cases include both limits, 940 x 1460 and 3040 x 4560. Each refused case breaks
    // one limit by a single unit, 939 for the width and 4561 for the length, while its other side
    // stays valid.
    for (const Case& c : {Case{1000, 1500, true}, Case{940, 1460, true}, Case{3040, 4560, true},
                          Case{939, 1500, false}, Case{1000, 4561, false}}) {
        DriverDevmode caller = defaults;
        // The field bits declare the three paper values as set by the caller; the values alone
        // would not say so.
        caller.dm.dmFields |= DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
        caller.dm.dmPaperSize = 256;
        caller.dm.dmPaperWidth = c.width;
        caller.dm.dmPaperLength = c.length;
        const LONG count = DeviceCapabilitiesCore(printer, nullptr, kDcPaperSize, nullptr, &caller.dm);
        ASSERT_EQ(count, 2);
        int32_t sizes[4] = {};
        ASSERT_EQ(DeviceCapabilitiesCore(printer, nullptr, kDcPaperSize, sizes, &caller.dm), 2);
        // A4 is the first entry and must not change with the caller's size. The custom paper is
        // the second, at indexes 2 and 3, and a refused size leaves it at the model's 2100 x 2970.
        EXPECT_EQ(sizes[0], 2100);
        EXPECT_EQ(sizes[2], c.taken ? c.width : 2100) << c.width << " x " << c.length;
        EXPECT_EQ(sizes[3], c.taken ? c.length : 2970) << c.width << " x " << c.length;
    }
}

}  // namespace
}  // namespace kelv::settings::testing
