// Which device font stands in for a TrueType font: table rows, scores, style bits.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/jobs/pdev.h"
#include "graphics/device_fonts.h"
#include "graphics/font_substitution.h"
#include "platform/text_objects.h"
#include "settings/items/item_access.h"
#include "testing/root_fixture.h"

namespace kelv::graphics {
namespace {

// One device font of the fake printer. SetUp spreads its fields over the name entry and the record
// id.
struct DeviceFace {
    std::u16string name;
    BYTE pitch_and_family;  // as stored: low bit set for variable pitch
    BYTE charset;
    WORD weight;
    BYTE italic;
    uint16_t id;
};

// Helvetica-like swiss, Courier-like modern fixed, Times-like roman, two Japanese faces.
const std::vector<DeviceFace> kFaces = {
    {u"Courier", 0x30, 0, 400, 0, 0x100},   {u"Helvetica", 0x21, 0, 400, 0, 0x200},
    {u"Helvetica", 0x21, 0, 700, 0, 0x210}, {u"Times", 0x11, 0, 400, 0, 0x300},
    {u"ＭＳ 明朝", 0x11, 0x80, 400, 0, 0x400}, {u"@ＭＳ 明朝", 0x11, 0x80, 400, 0, 0x500},
};

// Gives each test a Pdev with the six faces and a ready pair table, so the search runs without a
// real printer.
class SubstitutionTest : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        pdev_ = std::make_unique<Pdev>();
        // Zeroing comes first, since it would wipe out the tags, font table and pairs set below.
        std::memset(static_cast<void*>(pdev_.get()), 0, sizeof(Pdev));
        pdev_->tag = pdev_->tail_tag = kPdevTag;
        auto* table = new DeviceFontTable;
        for (const DeviceFace& f : kFaces) {
            DeviceFontName name{};
            // Copies the characters without a terminator; the zero-initialised entry supplies it.
            std::memcpy(name.face, f.name.data(), f.name.size() * 2);
            name.pitch_and_family = f.pitch_and_family;
            name.charset = f.charset;
            name.weight = f.weight;
            name.italic = f.italic;
            table->names.push_back(name);
            // Names and ids must be pushed in step, because FindDeviceFontFor uses the index of
            // the winning name to read record_ids.
            table->record_ids.push_back(f.id);
            table->fonts.push_back(DeviceFont{});
        }
        table->reported = table->total = static_cast<DWORD>(kFaces.size());
        pdev_->fonts = table;
        // "Arial" is paired with the bold-looking second Helvetica by name: the first one of
        // that name at the top score is found.
        static const char16_t kPairs[] = u"Arial\0Helvetica\0Wingdings\0Zapf\0";
        // A preset pointer keeps TableLookup from loading a table through the settings. The array
        // holds a name followed by its substitute, and the literal's own terminator adds the
        // second zero at the end.
        pdev_->font_substitution = const_cast<WCHAR*>(reinterpret_cast<const WCHAR*>(kPairs));
    }
    void TearDown() override {
        // The pairs are a static array, so the pointer is dropped and not freed.
        pdev_->font_substitution = nullptr;
        delete pdev_->fonts;
        // The alias mode is global to the process, so a test that selected table 0 would otherwise
        // change the results of those after it.
        ASSERT_EQ(SelectFontAliasTable(1), 1);
        RootTest::TearDown();
    }
    // Stores items 17 and 292 in the devmode, from which the overload without item arguments reads
    // them back.
    void Items(int tt_option, int download) {
        ASSERT_EQ(settings::SetItemValueDirect(&pdev_->devmode, nullptr, 17, 2, 2, static_cast<uint64_t>(tt_option)), 0);
        ASSERT_EQ(settings::SetItemValueDirect(&pdev_->devmode, nullptr, 292, 8, 1, static_cast<uint64_t>(download)), 0);
    }
    std::unique_ptr<Pdev> pdev_;
};

// tt_option and download become items 17 and 292, selection becomes fsSelection and type becomes
// flFontType. expected is the whole id, style bits included when plain is false.
struct Row {
    const char* name;
    int tt_option;
    int download;
    std::u16string face;
    BYTE charset;
    BYTE pitch_and_family;
    USHORT weight;
    USHORT selection;
    FLONG type;
    bool plain;
    uint16_t expected;
};

TEST_F(SubstitutionTest, RowsOfTheChoice) {
    const FLONG tt = FO_TYPE_TRUETYPE;
    // In the row of weight 60000, the charset, orientation and family points leave both Helveticas
    // tied at 16 + 1 + 24 = 41. The style gain is 97 - 596 for the first and 97 - 593 for the
    // second, both counted as 0, so the first in the table wins with 0x200.
    const std::vector<Row> rows = {
        {"TrueType option other than 3", 1, 0, u"Arial", 0, 0x22, 400, 0, tt, true, kNoDeviceFont},
        {"download allowed only (292 = 1)", 3, 1, u"Arial", 0, 0x22, 400, 0, tt, true, kNoDeviceFont},
        {"table pair found with 292 = 2", 3, 2, u"Arial", 0, 0x22, 400, 0, tt, true, 0x200},
        {"no pair with 292 = 2: download", 3, 2, u"Verdana", 0, 0x22, 400, 0, tt, true, kNoDeviceFont},
        {"pair names a missing device font", 3, 2, u"Wingdings", 2, 0x52, 400, 0, tt, true, kNoDeviceFont},
        {"not a TrueType font", 3, 0, u"Arial", 0, 0x22, 400, 0, FO_TYPE_DEVICE, true, kNoDeviceFont},
        {"a prefix of a group name: Arial Narrow scores Helvetica", 3, 0, u"Arial Narrow", 0, 0x22, 400, 0, tt, true,
         0x200},
        {"fixed pitch modern: Courier", 3, 0, u"Lucida Console", 0, 0x31, 400, 0, tt, true, 0x100},
        {"roman: Times", 3, 0, u"Georgia", 0, 0x12, 400, 0, tt, true, 0x300},
        {"a vertical face finds only a vertical device font", 3, 0, u"@ＭＳ 明朝", 0x80, 0x12, 400, 0, tt, true, 0x500},
        {"a horizontal face only a horizontal one", 3, 0, u"ＭＳ 明朝", 0x80, 0x12, 400, 0, tt, true, 0x400},
        {"bold face: the weight nibble, held to 15", 3, 2, u"Arial", 0, 0x22, 1600, 0x20, tt, false, 0x2F0},
        {"face italic: bit 3", 3, 2, u"Arial", 0, 0x22, 400, 0x1, tt, false, 0x208},
        {"simulated bold: + 0x30", 3, 2, u"Arial", 0, 0x22, 400, 0, tt | FO_SIM_BOLD, false, 0x230},
        {"a weight far above any device font does not wrap into a top score", 3, 0, u"Verdana", 0, 0x22, 60000, 0,
         tt, true, 0x200},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Items(r.tt_option, r.download);
        IFIMETRICS ifi{};
        ifi.jWinCharSet = r.charset;
        ifi.jWinPitchAndFamily = r.pitch_and_family;
        ifi.usWinWeight = r.weight;
        ifi.fsSelection = r.selection;
        ifi.fwdUnitsPerEm = 2048;
        platform::FontObjectSpec spec;
        spec.flFontType = r.type;
        spec.ifimetrics = platform::BuildIfiMetrics(ifi, r.face, r.face);
        FONTOBJ* font = platform::CreateFontObject(spec);
        uint16_t id = 0;
        // The call succeeds in every row, including those without a substitute; the id tells them
        // apart. EXPECT rather than ASSERT lets the loop go on to delete the font after a
        // mismatch.
        EXPECT_EQ(FindDeviceFontFor(pdev_.get(), font, &id, r.plain), 1);
        EXPECT_EQ(id, r.expected);
        platform::DeleteFontObject(font);
    }
}

// Group and position are zero-based, and each upper bound is tested one step past the last entry.
TEST_F(SubstitutionTest, AliasTables) {
    // A rejected mode must leave the current table alone.
    EXPECT_EQ(SelectFontAliasTable(2), 0);
    ASSERT_EQ(SelectFontAliasTable(0), 1);
    EXPECT_EQ(GetFontAliasGroupCount(), 7);
    std::u16string name;
    ASSERT_TRUE(GetFontAliasName(1, 2, &name));  // the second group: 15-group table's third
    EXPECT_EQ(name, u"@ＭＳ 明朝");
    // Index 6 is the last of the seven groups, and 9 the last of its ten names.
    ASSERT_TRUE(GetFontAliasName(6, 9, &name));
    EXPECT_EQ(name, u"TimesNewRomanPS");
    EXPECT_FALSE(GetFontAliasName(6, 10, &name));
    EXPECT_FALSE(GetFontAliasName(7, 0, &name));
    ASSERT_EQ(SelectFontAliasTable(1), 1);
    EXPECT_EQ(GetFontAliasGroupCount(), 15);
    ASSERT_TRUE(GetFontAliasName(14, 5, &name));
    EXPECT_EQ(name, u"Paratino");
}

// The default spec carries no metrics. That check comes before those of font type and items, so
// the result is 0 and not the 1 of a font that merely has no substitute.
TEST_F(SubstitutionTest, MissingMetricsFail) {
    Items(3, 0);
    FONTOBJ* font = platform::CreateFontObject({});
    uint16_t id = 0;
    EXPECT_EQ(FindDeviceFontFor(pdev_.get(), font, &id, true), 0);
    platform::DeleteFontObject(font);
}

}  // namespace
}  // namespace kelv::graphics
