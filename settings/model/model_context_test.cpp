// The model context opened through an installed printer: model defaults, records,
// options and paper options of the sample model, the INI file beside the linked file,
// and the failures of printers without a usable data file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "settings/model/model_context_test_support.h"
#include "platform/testhooks.h"
#include "settings/items/devmode_map.h"
#include "settings/model/enforced_settings.h"
#include "settings/model/model_locale.h"
#include "testing/file_rewrites.h"

namespace kelv::settings::testing {
namespace {

using kelv::testing::U16;

// The rewrite test finds the text staple.enforced=9 in here literally and swaps it for another of
// equal length, so a change to that line must be matched there. It is also the line that locks
// item 320.
constexpr char kSampleIni[] =
    "[KV_C5500_Colour_MFP]\n"
    "staple.enforced=9\n"
    "COMMENT=Sample presets\n"
    "[DME,1]\n"
    "bin.TRAY1=14\n";

// The smallest model the tests need: it compiles to a single file, with no linked one. The
// long-name test replaces the text SOLO.DDD in it, so that name must stay findable.
constexpr char kNoLinked[] = R"(
file: SOLO.DDD
version: "Solo:1.0.1"
model_name: "Solo"
sections: {5: 18, 23: 7}
features:
  - id: 16
    name: "Duplex"
    default: 1
    options:
      - {name: "Off", value: {type: i16, value: 1}}
)";

// Fixture for the tests that go through an installed printer. Contexts held in a ContextPtr inside
// a test body are closed before TearDown closes the printer handles.
class ModelContextTest : public PrinterModelTest {
  protected:
    void SetUp() override {
        PrinterModelTest::SetUp();
        // A country outside the Letter family, so the paper default is the model's own.
        kelv::testhooks::SetLocaleValue(LOCALE_ICOUNTRY, u"49");
        // The country is cached for the process, so the value set above would have no effect if an
        // earlier test had already filled the cache.
        ResetLocalePaperCache();
    }
    // The empty source text makes AddPrinter install the sample model, and the INI text goes
    // beside it as KVC5500L.cfg. The pointer may come back null, so callers assert on it before
    // use.
    ContextPtr OpenSample() {
        HANDLE printer = AddPrinter("Sample", "", "KVC5500L.cfg", kSampleIni);
        return ContextPtr(OpenModelContext(printer));
    }
};

// Each row asks for one item's default through the printer. The value starts at 77, which no row
// expects, so a call that succeeds without storing an answer is caught.
TEST_F(ModelContextTest, SampleModelAnswersDefaultsThroughThePrinter) {
    ContextPtr context = OpenSample();
    ASSERT_NE(context, nullptr);
    // The values are the raw option values, not option positions: A4 is the second option but
    // answers 9. In the resolution, each 16-bit half of 0x02580258 is 0x0258, which is 600.
    struct Row {
        DDMID item;
        ULONG_PTR value;
        WORD type;
    } rows[] = {
        {8, 9, kTypeInt16},     // A4, the second option
        {16, 1, kTypeInt16},    // duplex off
        {14, 0x02580258, kTypeUInt32},  // resolution: 600 x 600 dpi
        {270, 0, kTypeUInt16},  // auto colour
        {4359, 0, kTypeByte},   // no finisher
    };
    for (const Row& r : rows) {
        ULONG_PTR value = 77;
        WORD type = 0;
        ModelApiError error = 9;
        ASSERT_TRUE(GetModelDefaultValue(context.get(), r.item, &value, &type, &error)) << r.item;
        EXPECT_EQ(value, r.value) << r.item;
        EXPECT_EQ(type, r.type) << r.item;
        EXPECT_EQ(error, kModelApiNone) << r.item;
    }
    // For a string item the ULONG_PTR carries a pointer to the text. The text is compared first
    // and then released with the type that came with it; the error argument may be null.
    ULONG_PTR text = 0;
    WORD type = 0;
    ASSERT_TRUE(GetModelDefaultValue(context.get(), 329, &text, &type, nullptr));
    EXPECT_EQ(type, kTypeString);
    EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(text)), u"CONFIDENTIAL");
    EXPECT_TRUE(ReleaseModelDefaultValue(text, type));

    // An unknown item must clear the value as well as fail: the 5 put in here has to come back as
    // 0, so a caller that ignores the result does not go on with an old value.
    ULONG_PTR value = 5;
    ModelApiError error = 0;
    EXPECT_FALSE(GetModelDefaultValue(context.get(), 999, &value, &type, &error));
    EXPECT_EQ(value, 0u);
    EXPECT_NE(error, kModelApiNone);
}

TEST_F(ModelContextTest, SampleModelAnswersRecordsAndOptions) {
    ContextPtr context = OpenSample();
    ASSERT_NE(context, nullptr);
    WORD list_kind = 0, count = 0;
    WCHAR* name = nullptr;
    ModelRecord* record = nullptr;
    // The call hands out two things with separate owners' duties: the name is a global block for
    // GlobalFree, the record goes back through ReleaseItemModelRecord.
    ASSERT_TRUE(GetItemModelRecord(context.get(), 8, &list_kind, &count, &name, &record, nullptr));
    EXPECT_EQ(list_kind, 2);
    EXPECT_EQ(count, 8);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name), u"Paper Size");
    GlobalFree(name);
    EXPECT_TRUE(ReleaseItemModelRecord(record));

    ModelOptionEntry* entry = nullptr;
    // Option positions count from 1, so 2 is A4, the same option that the default test names as
    // the second.
    ASSERT_TRUE(GetItemOption(context.get(), 8, 2, &entry, nullptr));
    const std::u16string* display = nullptr;
    const std::vector<uint8_t>* bytes = nullptr;
    WORD value_type = 0;
    // Bytes and display name come back as pointers to const data that the test does not free, so
    // they are read before the entry is released.
    ASSERT_TRUE(GetOptionEntryFields(entry, &bytes, &display, &value_type, nullptr));
    EXPECT_EQ(*display, u"A4");
    // The value is stored low byte first: {9, 0} is the 16-bit number 9, the same value the item
    // gives as its default.
    EXPECT_EQ(*bytes, (std::vector<uint8_t>{9, 0}));
    EXPECT_EQ(value_type, kTypeInt16);
    // The release takes the address of the pointer and sets it to null, which keeps the caller
    // from using the entry again.
    EXPECT_TRUE(ReleaseItemOption(&entry));
    EXPECT_EQ(entry, nullptr);

    ModelApiError error = 0;
    // The item has 8 options, so position 9 is the first one past the end and must be reported as
    // not found rather than as a general failure.
    EXPECT_FALSE(GetItemOption(context.get(), 8, 9, &entry, &error));
    EXPECT_EQ(error, kModelApiNotFound);

    const int16_t a3 = 8, missing = 77;
    // A view is a pointer and a size in bytes, here 2 for an int16_t. The lookup goes by value:
    // the 8 in a3 is an option's value and only happens to equal the item number 8 passed beside
    // it.
    const ItemValueView a3_view{&a3, 2}, missing_view{&missing, 2};
    EXPECT_TRUE(IsModelValueDefined(context.get(), 8, &a3_view));
    EXPECT_FALSE(IsModelValueDefined(context.get(), 8, &missing_view));

    WCHAR* model = GetModelName(context.get(), nullptr);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(std::u16string(model), u"KV-C5500 Colour MFP");
    GlobalFree(model);
    EXPECT_EQ(GetModelColorKind(context.get()), 2);
    EXPECT_EQ(GetModelSection4Value(context.get()), 999);
    EXPECT_EQ(GetModelSection7Value(context.get()), 1);
}

// Covers both ways to a paper: the model's own default, and a search by id, by size or by name.
// Sizes are in tenths of a millimetre, so 2100 x 2970 is A4.
TEST_F(ModelContextTest, PaperOptionsOfTheSampleModel) {
    ContextPtr context = OpenSample();
    ASSERT_NE(context, nullptr);
    SHORT width = 0, length = 0;
    ASSERT_TRUE(GetDefaultPaperSize(context.get(), 8, &width, &length, nullptr));
    EXPECT_EQ(width, 2100);
    EXPECT_EQ(length, 2970);
    WCHAR* name = GetDefaultPaperName(context.get(), 8, nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name), u"A4");
    GlobalFree(name);

    // The mode decides which part of the key counts; the other fields are left zero or null.
    // Letter is 2159 x 2794, so the key 2800 x 2160 matches only after its sides are swapped, and
    // then differs by 6 and 1 tenths. The ids 5, 1 and 13 are the Windows numbers for Legal,
    // Letter and B5.
    struct Row {
        int mode;
        PaperOptionKey key;
        bool found;
        WORD id;
    } rows[] = {
        {kPaperMatchId, {5, 0, 0, nullptr}, true, 5},
        {kPaperMatchSize, {0, 2800, 2160, nullptr}, true, 1},  // Letter given crosswise, 1 mm off
        {kPaperMatchName, {0, 0, 0, const_cast<WCHAR*>(u"b5")}, true, 13},
        {kPaperMatchSize, {0, 1000, 1000, nullptr}, false, 0},
    };
    for (const Row& r : rows) {
        PaperOptionKey result;
        ModelApiError error = 0;
        // The BOOL answer is compared with FALSE first, because any nonzero value means success
        // and would not have to equal true.
        EXPECT_EQ(FindPaperOption(context.get(), 8, r.mode, &r.key, &result, &error) != FALSE, r.found)
            << r.mode;
        // A failed search leaves no name to check or free, so the row ends here after its error
        // code has been checked.
        if (!r.found) {
            EXPECT_EQ(error, kModelApiNotFound);
            continue;
        }
        EXPECT_EQ(result.paper_id, r.id);
        EXPECT_NE(result.name, nullptr);
        // A found option comes with a name the caller has to free. The free also nulls the pointer
        // inside the result.
        FreePaperOptionName(&result);
        EXPECT_EQ(result.name, nullptr);
    }
}

TEST_F(ModelContextTest, IniFileBesideTheLinkedFileIsRead) {
    ContextPtr context = OpenSample();
    ASSERT_NE(context, nullptr);
    WCHAR* path = GetPresetFilePath(context.get());
    ASSERT_NE(path, nullptr);
    // Only the part after the last backslash is compared, since the folder is the one the driver
    // was installed to. The name is that of the linked file, KVC5500L.DDD, with the extension
    // .cfg.
    EXPECT_EQ(std::u16string(path).substr(std::u16string(path).rfind(u'\\') + 1), u"KVC5500L.cfg");
    GlobalFree(path);
    ASSERT_NE(context->enforced, nullptr);
    // Item 320 is the one locked by the staple.enforced line of the sample INI text.
    EXPECT_TRUE(IsItemEnforced(320, context->enforced));
    ASSERT_NE(context->devmode_map, nullptr);
    EXPECT_EQ(IsDevmodeMapPresent(context->devmode_map), 1);
}

// An installer in another process writes new model files and a new INI file over the
// old ones while a process goes on printing: in place, the same sizes, the write times
// put back. The process's next context reads the new files; a context opened before
// keeps reading the files as it read them.
TEST_F(ModelContextTest, FilesAnotherProcessRewroteAreReadAgain) {
    HANDLE printer = AddPrinter("Sample", "", "KVC5500L.cfg", kSampleIni);
    ASSERT_NE(printer, nullptr);
    WCHAR* data_file = GetDriverDataFile(printer);
    ASSERT_NE(data_file, nullptr);
    std::string folder = kelv::testing::U8(data_file);
    GlobalFree(data_file);
    // Turns the Windows path into the host path of the same folder. The count keeps everything
    // after the drive up to and including the last backslash: for C:\models\X.DDD that backslash
    // is at 9, so 7 characters from index 3 give models\. File names can then be appended
    // directly.
    folder = root() + "/c/" + folder.substr(3, folder.rfind('\\') - 2);
    std::replace(folder.begin(), folder.end(), '\\', '/');
    kelv::testing::WaitUntilFilesSettle();
    // Reads the header afresh through the given reader at each call. The title is copied before
    // the record is released, and an unreadable file gives a marker text, so the comparisons below
    // fail visibly.
    auto title = [](ModelReader* reader) {
        ModelHeader* header = nullptr;
        if (ReadModelHeader(reader, &header) != kModelOk) return std::u16string(u"<unreadable>");
        const std::u16string text = header->title;
        ModelRecord* record = header;
        ReleaseModelRecord(&record, -1);
        return text;
    };
    ContextPtr before(OpenModelContext(printer));
    ASSERT_NE(before, nullptr);
    const std::u16string main_title = title(before->main), linked_title = title(before->linked);
    // The expected titles are built with substr(3), which throws on a text shorter than three
    // characters.
    ASSERT_GE(main_title.size(), 3u);
    ASSERT_GE(linked_title.size(), 3u);
    // Without this check the later expectation that the item is not enforced could pass even if
    // the INI file had not been read at all.
    ASSERT_TRUE(IsItemEnforced(320, before->enforced));

    for (const char* file : {"KVC5500.DDD", "KVC5500L.DDD"}) {
        // Both files start with their title, so three bytes replaced by three others change the
        // title and leave the file size as it was.
        std::string bytes = kelv::testing::ReadWholeFile(folder + file);
        ASSERT_GT(bytes.size(), 3u) << folder + file;
        bytes.replace(0, 3, "New");  // the title's first letters
        ASSERT_TRUE(kelv::testing::RewriteInAnotherProcess(folder + file, bytes, kelv::testing::FileRewrite::kInPlace));
    }
    std::string ini = kSampleIni;
    // Both texts are 17 characters long; the padding zero in 09 makes up the difference. With size
    // and write time unchanged, neither can reveal that the file is new.
    ini.replace(ini.find("staple.enforced=9"), 17, "staple.default=09");  // no longer locked
    ASSERT_TRUE(kelv::testing::RewriteInAnotherProcess(folder + "KVC5500L.cfg", ini, kelv::testing::FileRewrite::kInPlace));

    // The first context is still open here, so this one must not be given the contents that the
    // first one holds.
    ContextPtr after(OpenModelContext(printer));
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(title(after->main), u"New" + main_title.substr(3));
    EXPECT_EQ(title(after->linked), u"New" + linked_title.substr(3));
    ASSERT_NE(after->enforced, nullptr);
    EXPECT_FALSE(IsItemEnforced(320, after->enforced));
    // The old context is asked again only after the files changed and the new context read them,
    // which shows that the two do not share what they read.
    EXPECT_EQ(title(before->main), main_title);
    EXPECT_EQ(title(before->linked), linked_title);
}

// Here the linked file exists but no INI file lies beside it. That is no error: the context opens,
// and code that uses it must expect both setting pointers to be null.
TEST_F(ModelContextTest, MissingIniLeavesSettingsEmptyButOpens) {
    HANDLE printer = AddPrinter("NoIni", "");
    ContextPtr context(OpenModelContext(printer));
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->enforced, nullptr);
    EXPECT_EQ(context->devmode_map, nullptr);
}

// Each step fails at a later point: no printer at all, a printer whose data file does not exist,
// and a file that exists but cannot be read as a model. All must end in a null context.
TEST_F(ModelContextTest, PrintersWithoutAUsableDataFileGiveNoContext) {
    EXPECT_EQ(OpenModelContext(nullptr), nullptr);
    EXPECT_EQ(GetDriverDataFile(nullptr), nullptr);
    // Recorded by name only: no such file in the driver folder.
    HANDLE missing = AddPrinterWithDataFile("Missing", u"MISSING.DDD");
    EXPECT_EQ(OpenModelContext(missing), nullptr);
    // A data file that is not a model data file.
    WriteHostFile("c/models/NOTAMODEL.DDD", "this is not a model file");
    HANDLE broken = AddPrinterWithDataFile("Broken", u"C:\\models\\NOTAMODEL.DDD");
    EXPECT_EQ(OpenModelContext(broken), nullptr);
}

// The data file is found whatever the length of the driver's texts: names short and
// long, the whole answer up to several times the size of the usual one.
TEST_F(ModelContextTest, DataFileFoundWhateverTheLengthOfTheDriversTexts) {
    WCHAR folder[MAX_PATH + 1] = {};
    DWORD needed = 0;
    // The size argument of this call is in bytes, not characters, hence sizeof on the WCHAR array.
    ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(folder),
                                           sizeof folder, &needed));
    struct Case {
        size_t driver_name;
        size_t data_file;  // recorded by name only
    };
    // Lengths are in characters and include the digit that ends each name. The last case needs
    // 12000 bytes for the data file name alone, far beyond any buffer sized for common paths.
    const Case cases[] = {{1, 1}, {255, 5}, {12, 260}, {255, 1200}, {255, 6000}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::to_string(c.driver_name) + " " + std::to_string(c.data_file));
        // Three cases use a driver name of 255 characters. Without a differing last character they
        // would name the same driver, and a later case could be answered with an earlier case's
        // data.
        const char16_t mark = static_cast<char16_t>(u'0' + i);
        const std::u16string driver = std::u16string(c.driver_name - 1, u'd') + mark;
        const std::u16string file = std::u16string(c.data_file - 1, u'f') + mark;
        HANDLE printer = AddPrinterWithDataFile("Texts " + std::to_string(i), file, {}, driver.c_str());
        ASSERT_NE(printer, nullptr);
        // The result is compared inside EXPECT_TRUE, so a failure prints the first 80 characters
        // of the path instead of thousands.
        WCHAR* path = GetDriverDataFile(printer);
        ASSERT_NE(path, nullptr);
        // The version folder of the drivers' folder, then the name.
        EXPECT_TRUE(std::u16string(path) == std::u16string(folder) + u"\\3\\" + file)
            << kelv::testing::U8(std::u16string(path).substr(0, 80));
        GlobalFree(path);
    }
    // A model installed under a long name, through a driver of a long name, opens.
    std::string source = kNoLinked;
    const std::string long_name = std::string(200, 'S') + ".DDD";
    // The 8 is the length of SOLO.DDD. The compiler names its output after this line of the
    // source, and the installed path below relies on that, so the name is asserted before the file
    // is written.
    source.replace(source.find("SOLO.DDD"), 8, long_name);
    const std::vector<kelv::testing::CompiledModelFile> compiled = kelv::testing::CompileModelSource(source);
    ASSERT_EQ(compiled.size(), 1u);
    ASSERT_EQ(compiled[0].name, long_name);
    WriteHostFile(kModelFolder + long_name, std::string(compiled[0].bytes.begin(), compiled[0].bytes.end()));
    const std::u16string driver(255, u'L');
    HANDLE printer =
        AddPrinterWithDataFile("Long texts", kModelFolderWin + U16(long_name), {}, driver.c_str());
    ContextPtr context(OpenModelContext(printer));
    EXPECT_NE(context, nullptr);
}

TEST_F(ModelContextTest, ModelWithoutLinkedFile) {
    HANDLE printer = AddPrinter("Solo", kNoLinked);
    // Held as a plain pointer because the answer of CloseModelContext is itself under test; a
    // ContextPtr would discard it and close the context a second time.
    ModelContext* context = OpenModelContext(printer);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(GetPresetFilePath(context), nullptr);  // nothing to name the INI file after
    EXPECT_EQ(GetModelColorKind(context), 1);        // section-5 byte 18
    ULONG_PTR value = 0;
    WORD type = 0;
    EXPECT_TRUE(GetModelDefaultValue(context, 16, &value, &type, nullptr));
    // Closing releases everything but answers FALSE: there was no linked file.
    EXPECT_FALSE(CloseModelContext(context));
    EXPECT_FALSE(CloseModelContext(nullptr));
}

// The flagged model comes first and again last, with a plain one between. If the flag were kept
// from one model to the next, the second or the third row would get the wrong series. The cache is
// reset only once, before the loop.
TEST_F(ModelContextTest, PaperSeriesDefaultFollowsEachModelsOwnFlag) {
    // Country 86: series 2, or 1 for a model with capability bit 39. The country is
    // cached for the process; the model's flag is not.
    kelv::testhooks::SetLocaleValue(LOCALE_ICOUNTRY, u"86");
    ResetLocalePaperCache();
    // The only option of the item carries 0, so an answer of 1 or 2 cannot have come from the
    // option list.
    const std::string series_item =
        "installable:\n  - id: 4356\n    name: \"Paper Series\"\n    default: 1\n    options:\n"
        "      - {name: \"A/B\", value: {type: byte, value: 0}}\n";
    struct Row {
        const char* name;
        // The first word starts at bit 32, so 0x01 is bit 32 and 0x80 is bit 32 + 7 = 39; 0x81
        // sets both.
        const char* words;  // section 39: bit 32 asks for the locale series, bit 39 is the flag
        ULONG_PTR series;
    } rows[] = {{"FLAGGED", "[0x81, 0]", 1}, {"PLAIN", "[0x01, 0]", 2}, {"FLAGGED2", "[0x81, 0]", 1}};
    for (const Row& r : rows) {
        const std::string yaml = std::string("file: ") + r.name +
                                 ".DDD\nversion: \"S:1.0.1\"\nformat_version: " + "0x2000\nmodel_name: \"" +
                                 r.name + "\"\nsections: {39: " + r.words + "}\n" + series_item;
        ContextPtr context(OpenModelContext(AddPrinter(r.name, yaml)));
        ASSERT_NE(context, nullptr) << r.name;
        ULONG_PTR value = 99;
        WORD type = 0;
        ASSERT_TRUE(GetModelDefaultValue(context.get(), 4356, &value, &type, nullptr)) << r.name;
        EXPECT_EQ(value, r.series) << r.name;
    }
}

TEST(ModelContextServices, PaperSizesMatch) {
    // Sizes are in tenths of a millimetre and each side is judged alone: 2110 x 2980 is 10 off on
    // both sides and still matches A4, while 2111 is 11 off on one side and does not.
    struct Row {
        LONG w1, l1, w2, l2;
        bool match;
    } rows[] = {
        {2100, 2970, 2100, 2970, true},  {2100, 2970, 2970, 2100, true},   // crosswise
        {2100, 2970, 2111, 2970, false}, {2100, 2970, 2110, 2980, true},   // 1 mm is still equal
        {2000, 2000, 2005, 2003, true},  {2000, 2000, 2000, 2020, false},  // square: crosswise
        {2970, 2100, 2975, 2095, true},                                    // both landscape
    };
    for (const Row& r : rows)
        EXPECT_EQ(PaperSizesMatch(r.w1, r.l1, r.w2, r.l2) != FALSE, r.match)
            << r.w1 << "x" << r.l1 << " vs " << r.w2 << "x" << r.l2;
}

TEST(ModelContextServices, FormatTypedValue) {
    const WCHAR text[] = u"Hello";
    const auto hello = reinterpret_cast<ULONG_PTR>(text);
    // The type decides how many bits count and whether they are signed. The bits 0xFFFF give 65535
    // as kTypeUInt16 but -1 as kTypeInt16, and a byte keeps the low 8 bits, so 0x1FF gives 255.
    // Capacity includes the NUL: 65535 needs 6 characters, and Hello in 3 becomes He.
    struct Row {
        ItemValueType type;
        ULONG_PTR value;
        size_t capacity;           // characters, NUL included
        const char16_t* expected;  // null: no text
    } rows[] = {
        {kTypeUInt16, 0xFFFF, 32, u"65535"},
        {kTypeInt16, 0xFFFF, 32, u"-1"},
        {kTypeByte, 0x1FF, 32, u"255"},
        {kTypeOnOff, 0xFFFFFFFF, 32, u"-1"},
        {kTypeInt32, 123456, 32, u"123456"},
        {kTypeUInt32, 0x80000000, 32, u"-2147483648"},  // "%ld": 32 bits, signed
        {kTypeString, hello, 32, u"Hello"},
        {kTypeLogFont, 1, 32, nullptr},
        // At the edge of the capacity: a number fits whole or not at all, a string is cut.
        {kTypeUInt16, 0xFFFF, 6, u"65535"},
        {kTypeUInt16, 0xFFFF, 5, nullptr},
        {kTypeString, hello, 6, u"Hello"},
        {kTypeString, hello, 3, u"He"},
        {kTypeString, hello, 1, u""},
        {kTypeString, hello, 0, nullptr},  // 0 is no room, not "unlimited"
        {kTypeInt16, 7, 0, nullptr},
    };
    for (const Row& r : rows) {
        WCHAR buffer[32];
        // The filler makes any write beyond the capacity visible to the loop at the end of the
        // row.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        WCHAR* out = FormatTypedValue(r.type, r.value, buffer, r.capacity);
        if (r.expected == nullptr) {
            EXPECT_EQ(out, nullptr) << r.type << " in " << r.capacity;
        } else {
            // On success the function returns the caller's own buffer, so there is nothing to
            // free.
            ASSERT_EQ(out, buffer) << r.type << " in " << r.capacity;
            EXPECT_EQ(std::u16string(out), r.expected) << r.type << " in " << r.capacity;
        }
        // Nothing is written past the capacity.
        for (size_t i = r.capacity; i < std::size(buffer); ++i)
            ASSERT_EQ(buffer[i], u'#') << r.type << " in " << r.capacity << " at " << i;
    }
    // An array gives its own size as the capacity.
    WCHAR small[3];
    EXPECT_EQ(FormatTypedValue(kTypeString, hello, small), small);
    EXPECT_EQ(std::u16string(small), u"He");
    // The digits of 1000 and the NUL need 5 characters and the array has 3, so the number is
    // refused, where the string above was cut.
    EXPECT_EQ(FormatTypedValue(kTypeInt32, 1000, small), nullptr);
}

TEST(ModelContextServices, OptionListsAndConflictList) {
    // The list functions accept null: the count is then -1, the kind 0, and the two changing calls
    // answer FALSE.
    EXPECT_EQ(GetOptionListCount(nullptr), -1);
    EXPECT_EQ(GetOptionListKind(nullptr), 0);
    EXPECT_FALSE(SetOptionListKind(nullptr, kListChoice));
    EXPECT_FALSE(FreeOptionList(nullptr));

    OptionList* list = AllocOptionList(329, 2);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(GetOptionListCount(list), 2);
    EXPECT_TRUE(SetOptionListKind(list, kListChoice));
    EXPECT_EQ(GetOptionListKind(list), kListChoice);
    // Declares the entries' values to be strings, since the loop below stores pointers to heap
    // strings in them. From then on the list owns title, texts, values and icon.
    list->value_type = kTypeString;
    list->title = DuplicateHeapString(u"Stamp Text");
    for (int i = 0; i < 2; ++i) {
        list->entries[i].text = DuplicateHeapString(u"entry");
        list->entries[i].value = reinterpret_cast<ULONG_PTR>(DuplicateHeapString(u"value"));
    }
    // Rows of these one-bit masks are padded to 16 bits, so an icon of 2 x 2 pixels takes two
    // bytes for each of its two rows, 4 in all.
    const BYTE and_bits[4] = {0, 0, 0, 0}, xor_bits[4] = {0xFF, 0, 0xFF, 0};
    HICON icon = CreateIcon(nullptr, 2, 2, 1, 1, and_bits, xor_bits);
    ASSERT_NE(icon, nullptr);
    list->entries[0].icon = icon;
    EXPECT_TRUE(FreeOptionList(list));  // the sanitizer sees any block left behind
    EXPECT_FALSE(DestroyIcon(icon));    // already destroyed with the list

    OptionList* empty = AllocOptionList(7, 0);
    ASSERT_NE(empty, nullptr);
    // An empty list gives the same count as a null one, -1 and not 0. It is still an allocated
    // block and has to be freed.
    EXPECT_EQ(GetOptionListCount(empty), -1);
    EXPECT_TRUE(FreeOptionList(empty));

    ConflictEntry* conflicts = AllocConflictList();
    ASSERT_NE(conflicts, nullptr);
    // The conflict list is one flat block, freed with GlobalFree alone, unlike an option list. Its
    // entries start out zeroed, which the item at index 99 samples.
    EXPECT_EQ(GlobalSize(conflicts), sizeof(ConflictEntry) * kConflictListEntries);
    EXPECT_EQ(conflicts[99].item, 0);
    GlobalFree(conflicts);
}

TEST(ModelContextServices, ImagePalettes) {
    // Mirrors a DIB in memory, with the colour table directly behind the header.
    // CreateImagePalette gets only the header's address and finds the colours after it, so nothing
    // may be placed between the two.
    struct Dib {
        BITMAPINFOHEADER header;
        RGBQUAD colors[4];
    } dib{};
    dib.header.biSize = sizeof(BITMAPINFOHEADER);
    dib.header.biBitCount = 1;
    dib.colors[0] = {0x10, 0x20, 0x30, 0};  // blue, green, red
    dib.colors[1] = {0xFF, 0xFE, 0xFD, 0};
    HPALETTE palette = CreateImagePalette(&dib.header);
    ASSERT_NE(palette, nullptr);
    PALETTEENTRY entries[4] = {};
    // Four entries are requested but the call returns how many the palette has. With biClrUsed at
    // 0 the count follows from the bit depth. The first colour also shows the reordering: RGBQUAD
    // stores blue first, so its third byte, 0x30, becomes peRed.
    ASSERT_EQ(GetPaletteEntries(palette, 0, 4, entries), 2u);  // 2 to the power of 1 bit
    EXPECT_EQ(entries[0].peRed, 0x30);
    EXPECT_EQ(entries[0].peBlue, 0x10);
    EXPECT_EQ(entries[1].peGreen, 0xFE);
    DeleteObject(palette);
    // A nonzero biClrUsed takes precedence over the bit depth: 3 entries, although one bit per
    // pixel would give 2.
    dib.header.biClrUsed = 3;
    palette = CreateImagePalette(&dib.header);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(GetPaletteEntries(palette, 0, 4, entries), 3u);  // the used-colour count
    DeleteObject(palette);
    // The used-colour count must go back to 0, or the 24-bit case would still announce a table.
    // Without one, such an image has no palette and the answer is null.
    dib.header.biClrUsed = 0;
    dib.header.biBitCount = 24;
    EXPECT_EQ(CreateImagePalette(&dib.header), nullptr);
    EXPECT_EQ(CreateImagePalette(nullptr), nullptr);
}

TEST(ModelContextServices, HandlerListEntries) {
    HandlerListAnswer answer;
    answer.entry_index = 3;
    ASSERT_TRUE(SetHandlerListEntry(0, u"Given", 42, kTypeUInt16, &answer));
    EXPECT_EQ(std::u16string(answer.text), u"Given");
    // The answer gives the number through a pointer, not as the value itself, so it has to be
    // dereferenced as a ULONG_PTR.
    EXPECT_EQ(*static_cast<const ULONG_PTR*>(answer.value), 42u);
    EXPECT_EQ(answer.value_type, kTypeUInt16);
    // A string id base with no string there (no module) fails.
    EXPECT_FALSE(SetHandlerListEntry(900, nullptr, 1, kTypeUInt16, &answer));
    EXPECT_FALSE(SetHandlerListEntry(0, nullptr, 1, kTypeUInt16, nullptr));
}

TEST(ModelContextServices, ApiErrorsFromReaderResults) {
    // The last row uses 7, a result without a mapping of its own, which must turn into the general
    // failure and not be passed on as an error code.
    const std::pair<ModelResult, ModelApiError> rows[] = {{kModelOk, kModelApiNone},
                                                          {kModelBad, kModelApiFailure},
                                                          {kModelNotFound, kModelApiNotFound},
                                                          {kModelNoMemory, kModelApiNoMemory},
                                                          {7, kModelApiFailure}};
    for (const auto& [result, error] : rows) EXPECT_EQ(ToModelApiError(result), error) << result;
}

}  // namespace
}  // namespace kelv::settings::testing
