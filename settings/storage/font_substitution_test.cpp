// Font substitution table: built from the sample model's device fonts, lookups and
// edits, storing and reading back, and stored tables that are not whole.
#include "settings/storage/font_substitution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/model/model_context_test_support.h"
#include "settings/storage/printer_data.h"

namespace kelv::settings {
namespace {

using testing::ContextPtr;
using testing::PrinterModelTest;

// A table from "k1", "v1", "k2", "v2" ... with its final NUL.
std::u16string MakeTable(const std::vector<std::u16string>& strings) {
    // Each string gets its own NUL and one more NUL closes the table, so {A, x} becomes the five
    // units A, 0, x, 0, 0. An empty list gives a single NUL, which is still a whole table.
    std::u16string t;
    for (const auto& s : strings) {
        t += s;
        t.push_back(0);
    }
    t.push_back(0);
    return t;
}

// Takes the length from FontTableUnits, because building a string from the bare pointer would stop
// at the first key's NUL. The result includes the final NUL and so compares directly with
// MakeTable; a table that is not whole comes out empty.
std::u16string Units(const WCHAR* table) {
    size_t n = FontTableUnits(table, static_cast<size_t>(-1));
    return std::u16string(table, n);
}

// The table functions return global blocks, so the smart pointer has to release them with
// GlobalFree instead of delete. unique_ptr skips the deleter for null, so a refused result can be
// held too.
struct BlockFree {
    void operator()(WCHAR* p) const { GlobalFree(p); }
};
using Block = std::unique_ptr<WCHAR, BlockFree>;

class FontSubstitutionTest : public PrinterModelTest {
  protected:
    // The base fixture is set up before the printer is added. A fatal assertion here keeps the
    // test body from running with a null printer.
    void SetUp() override {
        PrinterModelTest::SetUp();
        printer_ = AddPrinter("Font Printer", "");
        ASSERT_NE(printer_, nullptr);
    }
    HANDLE printer_ = nullptr;
};

TEST_F(FontSubstitutionTest, BuiltFromTheModelsDeviceFonts) {
    ContextPtr context(OpenModelContext(printer_));
    ASSERT_NE(context, nullptr);
    Block table(BuildFontSubstitutionTable(context.get()));
    ASSERT_NE(table, nullptr);
    // The builder writes one pair per face, in record order and then face order, with the record's
    // name as the value. A device font that stands in for several faces is therefore repeated, as
    // Kelv Sans is.
    EXPECT_EQ(Units(table.get()), MakeTable({u"Grotesk Sans", u"Kelv Sans", u"Plain Sans", u"Kelv Sans",
                                             u"Serif Mincho", u"Kelv Mincho"}));
    // These pairs take 70 units, or 140 bytes, so the block keeps its initial size and never
    // reaches a growth step. GlobalSize may report more than was asked for, hence the lower bound.
    EXPECT_GE(GlobalSize(table.get()), 1279u);
    ASSERT_NE(FindFontSubstitute(table.get(), u"Plain Sans"), nullptr);
    EXPECT_EQ(std::u16string(FindFontSubstitute(table.get(), u"Plain Sans")), u"Kelv Sans");
    // A device font name is a value, never a key.
    EXPECT_EQ(FindFontSubstitute(table.get(), u"Kelv Sans"), nullptr);

    // Not stored yet: Get builds it; Ensure stores it; then the stored one wins.
    Block got(GetFontSubstitutionTable(printer_));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(Units(got.get()), Units(table.get()));
    // Get returned a built table but must not have stored it, so a direct read still finds
    // nothing.
    EXPECT_EQ(ReadFontSubstitutionTable(printer_), nullptr);
    ASSERT_TRUE(EnsureFontSubstitutionTable(printer_, context.get()));
    // Differs from the built table on purpose: if Ensure rebuilt over a stored table, the last
    // comparison would show the model's pairs instead of this one.
    std::u16string mine = MakeTable({u"Arial", u"Kelv Sans"});
    ASSERT_TRUE(WriteFontSubstitutionTable(printer_, mine.c_str()));
    ASSERT_TRUE(EnsureFontSubstitutionTable(printer_, context.get()));  // writes nothing
    got.reset(GetFontSubstitutionTable(printer_));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(Units(got.get()), mine);
}

TEST_F(FontSubstitutionTest, ReplaceAppendsChangesAndRemovesPairs) {
    const std::u16string base = MakeTable({u"A", u"x", u"B", u"y"});
    struct Row {
        const char16_t* face;
        const char16_t* value;
        std::u16string expect;
    };
    // Traced on the nine units of the base: removing A erases units 0 to 3, key and value with
    // their NULs, and leaves B, 0, y, 0, 0. Adding C drops the final NUL, appends the pair and
    // closes the table again. Removing a face that is not there returns an unchanged copy, not
    // null.
    const Row rows[] = {
        {u"B", u"longer", MakeTable({u"A", u"x", u"B", u"longer"})},
        {u"A", u"z", MakeTable({u"A", u"z", u"B", u"y"})},
        {u"A", nullptr, MakeTable({u"B", u"y"})},
        {u"B", nullptr, MakeTable({u"A", u"x"})},
        {u"C", u"w", MakeTable({u"A", u"x", u"B", u"y", u"C", u"w"})},
        {u"C", nullptr, base},
    };
    // Rows can share one base because ReplaceFontSubstitute edits its own copy and returns a new
    // block.
    for (const Row& row : rows) {
        SCOPED_TRACE(kelv::testing::U8(row.face));
        Block out(ReplaceFontSubstitute(base.c_str(), row.face, row.value));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(Units(out.get()), row.expect);
    }
    // Removing the only pair leaves just the closing NUL: a valid empty table, distinct from the
    // null that signals failure.
    const std::u16string one = MakeTable({u"A", u"x"});
    Block empty(ReplaceFontSubstitute(one.c_str(), u"A", nullptr));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Units(empty.get()), std::u16string(1, u'\0'));
    // A new pair holds at most 76 units with both terminators.
    std::u16string face(40, u'f');
    // 40 + 1 + 34 + 1 is exactly 76 units and is accepted; one more unit in the device font makes
    // 77 and is refused. The limit is checked only when a pair is appended, not when an existing
    // value is replaced.
    EXPECT_NE(Block(ReplaceFontSubstitute(base.c_str(), face.c_str(), std::u16string(34, u'd').c_str())),
              nullptr);
    EXPECT_EQ(ReplaceFontSubstitute(base.c_str(), face.c_str(), std::u16string(35, u'd').c_str()), nullptr);
    // A null table or face is refused, unlike a null device font, which asks for removal.
    EXPECT_EQ(ReplaceFontSubstitute(nullptr, u"A", u"x"), nullptr);
    EXPECT_EQ(ReplaceFontSubstitute(base.c_str(), nullptr, u"x"), nullptr);
}

TEST_F(FontSubstitutionTest, LargeTablesGrowAndStoredTablesMustBeWhole) {
    // A table of many pairs (beyond one piece and the first block) round-trips.
    std::vector<std::u16string> strings;
    // The 300 pairs come to 5,781 units with the final NUL, or 11,562 bytes.
    for (int i = 0; i < 300; ++i) {
        strings.push_back(u"Face " + kelv::testing::U16(std::to_string(i)));
        strings.push_back(u"Device " + kelv::testing::U16(std::to_string(i)));
    }
    std::u16string big = MakeTable(strings);
    ASSERT_TRUE(WriteFontSubstitutionTable(printer_, big.c_str()));
    Block back(ReadFontSubstitutionTable(printer_));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Units(back.get()), big);

    // Rows hold raw bytes instead of units so that an odd length can be stored.
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Writes the low byte of each unit first, the order in which the reader's memcpy expects
    // UTF-16 units in memory.
    auto bytes_of = [](const std::u16string& s) {
        std::vector<uint8_t> b(s.size() * 2);
        for (size_t i = 0; i < s.size(); ++i) {
            b[i * 2] = static_cast<uint8_t>(s[i]);
            b[i * 2 + 1] = static_cast<uint8_t>(s[i] >> 8);
        }
        return b;
    };
    // The literals carry explicit lengths because their embedded NULs would otherwise cut them
    // short. In turn: the walk reaches the limit where a key or the final NUL should be; an empty
    // string stands in a value's place; three bytes are not whole units; and the table ends after
    // five units while six are stored.
    const Row rows[] = {
        {"no final NUL", bytes_of(std::u16string(u"A\0x\0", 4))},
        {"key without value", bytes_of(std::u16string(u"A\0\0", 3))},
        {"odd byte count", {'A', 0, 0}},
        {"bytes after the end", bytes_of(std::u16string(u"A\0x\0\0Z", 6))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Goes through the general writer, since WriteFontSubstitutionTable refuses a table that
        // is not whole and would store only the units up to the final NUL.
        ASSERT_TRUE(WriteStoredPrinterValue(printer_, row.bytes.data(), static_cast<DWORD>(row.bytes.size()),
                                            kStoredFontSubTable));
        EXPECT_EQ(ReadFontSubstitutionTable(printer_), nullptr);
    }
    // The value x has no terminator within the three units. The string object holds a NUL just
    // past them, and the walk must not count it.
    std::u16string unfinished(u"A\0x", 3);
    EXPECT_EQ(FontTableUnits(unfinished.c_str(), unfinished.size()), 0u);
    // More than 99 pieces is never stored.
    std::u16string huge = MakeTable({std::u16string(40000, u'h'), u"d"});
    // The table needs 40,004 units, or 80,008 bytes. The writer counts units only up to
    // kChunkMaxBytes, so the walk gives 0 and nothing is written.
    EXPECT_FALSE(WriteFontSubstitutionTable(printer_, huge.c_str()));
}

// ---- the TrueType face list ------------------------------------------------------------

std::vector<std::u16string> Names(const TrueTypeFontList& list) {
    std::vector<std::u16string> names;
    for (const TrueTypeFontNode* node = list.head; node; node = node->next) names.push_back(node->name);
    return names;
}

// The zero-filled block already is an empty list. Only succeeded needs a nonzero start, because
// EnumTrueTypeFamilies ends the enumeration when it is 0.
TrueTypeFontList* NewFontList(HDC dc) {
    auto* list = static_cast<TrueTypeFontList*>(GlobalAlloc(GPTR, sizeof(TrueTypeFontList)));
    if (list) {
        list->dc = dc;
        list->succeeded = 1;
    }
    return list;
}

// Calls the face callback directly with made-up fonts; it never uses the device context, so the
// lists here have none.
TEST(TrueTypeFaceListTest, KeepsEachTrueTypeFullNameOnce) {
    struct Offer {
        std::u16string full_name;
        DWORD font_type;
    };
    struct Row {
        const char* what;
        WORD total_before;
        std::vector<Offer> offers;
        std::vector<std::u16string> names;
    };
    const std::u16string longest(LF_FULLFACESIZE, u'L');  // fills the field without a terminator
    // Only the TrueType bit decides, so Beta Bold is kept despite its device bit, and names are
    // compared unit by unit, so alpha is not Alpha. In the last row Alpha takes 12 bytes and
    // brings the total to exactly 65,535; Gamma would need 12 more and is left out.
    const Row rows[] = {
        {"TrueType faces once, in order",
         0,
         {{u"Alpha", TRUETYPE_FONTTYPE},
          {u"Beta Bold", TRUETYPE_FONTTYPE | DEVICE_FONTTYPE},
          {u"Alpha", TRUETYPE_FONTTYPE},
          {u"alpha", TRUETYPE_FONTTYPE}},
         {u"Alpha", u"Beta Bold", u"alpha"}},
        {"other font types are passed over",
         0,
         {{u"Outline", 0}, {u"Raster", RASTER_FONTTYPE}, {u"Device", DEVICE_FONTTYPE}},
         {}},
        {"a name without its terminator is cut to the field",
         0,
         {{longest, TRUETYPE_FONTTYPE}},
         {longest.substr(0, LF_FULLFACESIZE - 1)}},
        {"the 16-bit total never wraps",
         0xFFFF - 12,
         {{u"Alpha", TRUETYPE_FONTTYPE}, {u"Gamma", TRUETYPE_FONTTYPE}},
         {u"Alpha"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TrueTypeFontList* list = NewFontList(nullptr);
        ASSERT_NE(list, nullptr);
        list->total_bytes = row.total_before;
        size_t bytes = row.total_before;
        for (const Offer& offer : row.offers) {
            // Zero-filled, so shorter names end in a NUL, while the longest one fills the whole
            // field and leaves none.
            ENUMLOGFONTW font{};
            std::copy_n(offer.full_name.begin(), std::min<size_t>(offer.full_name.size(), LF_FULLFACESIZE),
                        font.elfFullName);
            TEXTMETRICW metrics{};
            // Returns 1 for skipped, repeated and left-out names as well, since 0 would stop the
            // enumeration for the faces still to come.
            EXPECT_EQ(CollectTrueTypeFaces(&font.elfLogFont, &metrics, offer.font_type,
                                           reinterpret_cast<LPARAM>(list)),
                      1);
        }
        for (const std::u16string& name : row.names) bytes += (name.size() + 1) * 2;
        EXPECT_EQ(Names(*list), row.names);
        EXPECT_EQ(list->count, row.names.size());
        EXPECT_EQ(list->total_bytes, bytes);
        EXPECT_EQ(list->succeeded, 1u);
        FreeTrueTypeFontList(&list);
        EXPECT_EQ(list, nullptr);
    }
    FreeTrueTypeFontList(nullptr);
}

TEST_F(FontSubstitutionTest, TrueTypeFacesOfTheInstalledFonts) {
    const std::string from = "/usr/share/fonts/truetype/dejavu/";
    const std::filesystem::path fonts = root() + "/c/Windows/Fonts";
    std::filesystem::create_directories(fonts);
    for (const char* file : {"DejaVuSansMono.ttf", "DejaVuSans.ttf", "DejaVuSans-Bold.ttf"}) {
        if (!std::filesystem::exists(from + file))
            GTEST_SKIP() << from << file << " is missing (Debian package fonts-dejavu-core)";
        std::filesystem::copy_file(from + file, fonts / file);
    }
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    TrueTypeFontList* list = NewFontList(dc);
    ASSERT_NE(list, nullptr);
    // EnumFontFamiliesW returns the last callback's result, so 1 also means that no allocation
    // failure ended the run.
    EXPECT_EQ(EnumFontFamiliesW(dc, nullptr, EnumTrueTypeFamilies, reinterpret_cast<LPARAM>(list)), 1);
    // The order is that of the enumeration, not of the copying above: the family DejaVu Sans
    // brings both its faces before the Mono family.
    const std::vector<std::u16string> expected = {u"DejaVu Sans", u"DejaVu Sans Bold", u"DejaVu Sans Mono"};
    EXPECT_EQ(Names(*list), expected);
    EXPECT_EQ(list->count, 3);
    EXPECT_EQ(list->total_bytes, (11 + 1 + 16 + 1 + 16 + 1) * 2);
    EXPECT_EQ(list->succeeded, 1u);
    // The owner's blocks go with the list.
    list->table = static_cast<WCHAR*>(GlobalAlloc(GPTR, 4));
    list->device_fonts = static_cast<WCHAR*>(GlobalAlloc(GPTR, 66));
    FreeTrueTypeFontList(&list);
    EXPECT_EQ(list, nullptr);
    // The list only borrows the device context, and FreeTrueTypeFontList leaves it to its owner.
    DeleteDC(dc);
}

}  // namespace
}  // namespace kelv::settings
