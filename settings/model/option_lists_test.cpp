// Option lists of the sample model: choices from the model and from handlers, paper
// entries relabelled with their sizes, pictures made into icons, bad requests refused;
// paper-size labels; and icons from packed DIBs, malformed ones refused.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "settings/services/le_bytes.h"
#include "settings/model/model_context_test_support.h"
#include "platform/testhooks.h"
#include "settings/items/item_access.h"
#include "settings/model/model_locale.h"
#include "settings/model/option_lists.h"
#include "settings/services/settings_utilities.h"

namespace kelv::settings::testing {
namespace {

// Runs the list builder against compiled models and checks texts, values, icons and refusals. For
// each test the fixture sets the country, adds the sample printer, opens its context and loads the
// resource strings that size labels need. Tests store paper sizes in the fixture's devmode and
// printer data before they call Build, because labels are made during building. Some tests add a
// printer with a small model of their own and use a local context beside the fixture's. The icon
// tests at the end need no printer and hand packed pictures straight to the converter.
class OptionListsTest : public PrinterModelTest {
  protected:
    void SetUp() override {
        PrinterModelTest::SetUp();
        kelv::testhooks::SetLocaleValue(LOCALE_ICOUNTRY, u"49");
        // Comes after the country is set, so that papers cached under another test's country are
        // not used.
        ResetLocalePaperCache();
        printer_ = AddPrinter("Sample", "");
        context_ = ContextPtr(OpenModelContext(printer_));
        ASSERT_NE(context_, nullptr);
        // The resource library has to be in the test's root before the load below can find it
        // under C:\kelv.
        CopyBuildFile("kelvrs.xrs", "c/kelv");
        // Loaded for its strings only: with these flags its imports are not resolved and its entry
        // point is not run.
        resources_ = LoadLibraryExW(u"C:\\kelv\\kelvrs.xrs", nullptr,
                                    LOAD_WITH_ALTERED_SEARCH_PATH | DONT_RESOLVE_DLL_REFERENCES);
        ASSERT_NE(resources_, nullptr);
    }
    void TearDown() override {
        // Released by hand because members are destroyed only after TearDown, when the base
        // fixture has already cleaned up.
        context_.reset();
        // The handle is still null when SetUp stopped at an earlier assertion.
        if (resources_ != nullptr) FreeLibrary(resources_);
        PrinterModelTest::TearDown();
    }
    // Fills in the fixture's printer, context, resources and settings, so a test names just what
    // it varies. The caller owns the list, normally through ListPtr.
    OptionList* Build(DDMID id, WORD value = 0, const void* data = nullptr,
                      const PaperSizeUnits* units = nullptr) {
        return BuildOptionList(printer_, context_.get(), id, resources_, value, data, &devmode_,
                               &printer_data_, units);
    }
    // Each entry must have a text, since a null pointer cannot become a string. Tests assert the
    // list itself first.
    std::vector<std::u16string> Texts(OptionList* list) {
        std::vector<std::u16string> texts;
        for (LONG i = 0; i < GetOptionListCount(list); ++i)
            texts.emplace_back(GetOptionListEntryText(list, i));
        return texts;
    }
    HANDLE printer_ = nullptr;
    ContextPtr context_;
    HINSTANCE resources_ = nullptr;
    // Starts zeroed for each test, so a size that was not set does not come from an earlier test.
    DriverDevmode devmode_{};
    PrinterData printer_data_{};
};

// Lets unique_ptr free lists, also when an assertion leaves the test early. A null list never
// reaches it.
struct ListCloser {
    void operator()(OptionList* list) const { FreeOptionList(list); }
};
using ListPtr = std::unique_ptr<OptionList, ListCloser>;

TEST_F(OptionListsTest, PaperSizesFromTheModelWithTheCustomSizeInTheLabel) {
    // Width and length of the custom size in 0.1 mm: 1000 and 1500 appear in the label as 100 x
    // 150 mm.
    ASSERT_EQ(SetItemValueDirect(&devmode_, &printer_data_, 1863, kTypeInt16, 2, 1000), kItemDone);
    ASSERT_EQ(SetItemValueDirect(&devmode_, &printer_data_, 1864, kTypeInt16, 2, 1500), kItemDone);
    ListPtr list(Build(8));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->kind, kListChoice);
    EXPECT_EQ(list->value_type, kTypeInt16);
    EXPECT_EQ(std::u16string(list->title), u"Paper Size");
    EXPECT_EQ(Texts(list.get()), (std::vector<std::u16string>{u"A3", u"A4", u"A5", u"B4", u"B5", u"Letter",
                                                              u"Legal", u"User Defined (100 x 150 mm)"}));
    // In the same order as the texts above. The last, 256, is the number by which relabelling
    // recognises the custom size.
    const ULONG_PTR values[] = {8, 9, 11, 12, 13, 1, 5, 256};
    for (LONG i = 0; i < 8; ++i) EXPECT_EQ(GetOptionListEntry(list.get(), i)->value, values[i]) << i;
    // The search text is only the beginning of the relabelled entry, so the match does not depend
    // on the size in it.
    EXPECT_EQ(FindOptionListEntry(list.get(), u"User"), GetOptionListEntry(list.get(), 7));
    EXPECT_EQ(FindOptionListEntry(list.get(), u"user"), nullptr);  // case-sensitive
    // The handler lists item 8: its entries carry no pictures.
    for (LONG i = 0; i < 8; ++i) EXPECT_EQ(GetOptionListEntryIcon(list.get(), i), nullptr) << i;
}

// The sample's orientation choices carry its two icons: a 16-colour portrait page and a
// 2-colour landscape page, each with its mask.
TEST_F(OptionListsTest, SampleOrientationEntriesCarryIconsFromTheModel) {
    ListPtr list(Build(7));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(Texts(list.get()), (std::vector<std::u16string>{u"Portrait", u"Landscape"}));
    // Each row picks one pixel of one entry's icon. Both rows of an entry expect the same mask
    // bytes, as they look at the same mask row.
    struct Row {
        LONG entry;
        int x, y;
        uint32_t color;         // 0xRRGGBB of pixel (x, y)
        uint8_t mask_row_4[2];  // AND mask of row 4: 1 = transparent
    } rows[] = {
        {0, 5, 4, 0x0000FF, {0xE0, 0x07}},  // a blue text line on the page
        {0, 4, 2, 0xFFFFFF, {0xE0, 0x07}},  // the white page
        {1, 4, 6, 0x000000, {0x80, 0x01}},  // a black text line
        {1, 4, 4, 0xFFFFFF, {0x80, 0x01}},
    };
    for (const Row& r : rows) {
        HICON icon = GetOptionListEntryIcon(list.get(), r.entry);
        ASSERT_NE(icon, nullptr) << "entry " << r.entry;
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap{};
        ASSERT_EQ(GetObjectW(info.hbmColor, sizeof bitmap, &bitmap), static_cast<int>(sizeof bitmap));
        EXPECT_EQ(bitmap.bmWidth, 16);
        EXPECT_EQ(bitmap.bmHeight, 16);
        // Sized from the bitmap's own row length, so padding or depth need not be assumed when
        // reading.
        std::vector<uint8_t> pixels(static_cast<size_t>(bitmap.bmWidthBytes * bitmap.bmHeight));
        ASSERT_EQ(GetBitmapBits(info.hbmColor, static_cast<LONG>(pixels.size()), pixels.data()),
                  static_cast<LONG>(pixels.size()));
        // With 4 bytes a pixel a 16-pixel row takes 64 bytes, so pixel (5, 4) lies at 4 * 64 + 5 *
        // 4 = 276.
        const size_t at = static_cast<size_t>(r.y * bitmap.bmWidthBytes + r.x * 4);
        // Read as a little-endian number, a pixel has blue lowest and red third, which gives
        // 0xRRGGBB. The mask drops the unused top byte.
        EXPECT_EQ(detail::get_le32(pixels.data() + at) & 0xFFFFFF, r.color)
            << "entry " << r.entry << " pixel " << r.x << "," << r.y;
        // One bit a pixel makes 2 bytes a row and 32 for 16 rows, so row 4 is found in bytes 8 and
        // 9.
        std::vector<uint8_t> mask(2 * 16);
        ASSERT_EQ(GetBitmapBits(info.hbmMask, static_cast<LONG>(mask.size()), mask.data()), 32);
        EXPECT_EQ((std::vector<uint8_t>{mask[8], mask[9]}),
                  (std::vector<uint8_t>{r.mask_row_4[0], r.mask_row_4[1]}))
            << "entry " << r.entry;
        // GetIconInfo hands out new bitmaps that the caller must delete; the icon itself stays
        // with the list.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
}

TEST_F(OptionListsTest, HandlerListsOfCopiesStampsAndFaceNames) {
    // A range list has three entries with fixed roles: minimum, maximum and step.
    ListPtr copies(Build(12));
    ASSERT_NE(copies, nullptr);
    EXPECT_EQ(copies->kind, kListRange);
    ASSERT_EQ(GetOptionListCount(copies.get()), 3);
    EXPECT_EQ(GetOptionListEntry(copies.get(), 0)->value, 1u);  // minimum
    EXPECT_EQ(GetOptionListEntry(copies.get(), 1)->value, 999u);  // the model's copy limit (section 4)
    EXPECT_EQ(GetOptionListEntry(copies.get(), 2)->value, 1u);  // step

    // Stamp values are strings, so each value is a pointer to text. The first entry shows "(None)"
    // but stores an empty string, while the next stores the name it shows.
    ListPtr stamps(Build(298));
    ASSERT_NE(stamps, nullptr);
    const std::vector<std::u16string> texts = Texts(stamps.get());
    // Has to stop the test, because entry 1 is read below.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], u"(None)");
    EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(GetOptionListEntry(stamps.get(), 0)->value)),
              u"");
    EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(GetOptionListEntry(stamps.get(), 1)->value)),
              texts[1]);

    const WCHAR* faces[] = {u"Arial", u"Courier New"};
    // The value argument gives the number of names in the array. With 0, as in the last check,
    // there are no entries and so no list, even though names are passed.
    ListPtr face_list(Build(358, 2, faces));
    ASSERT_NE(face_list, nullptr);
    EXPECT_EQ(Texts(face_list.get()), (std::vector<std::u16string>{u"Arial", u"Courier New"}));
    EXPECT_EQ(Build(305, 0, faces), nullptr);  // no names, no list
}

// Covers requests refused at different stages of building, then the accessors with bad input.
TEST_F(OptionListsTest, BadRequestsGiveNoList) {
    EXPECT_EQ(Build(20), nullptr);   // no registry row
    EXPECT_EQ(Build(24), nullptr);   // the model has no record of dmMediaType
    EXPECT_EQ(Build(9), nullptr);    // the handler lists nothing
    EXPECT_EQ(Build(305), nullptr);  // no face names handed in
    ListPtr list(Build(7));
    ASSERT_NE(list, nullptr);
    // An index equal to the count is the first one outside; -1 checks the other end.
    EXPECT_EQ(GetOptionListEntry(list.get(), GetOptionListCount(list.get())), nullptr);
    EXPECT_EQ(GetOptionListEntry(list.get(), -1), nullptr);
    EXPECT_EQ(GetOptionListEntry(nullptr, 0), nullptr);
    EXPECT_EQ(GetOptionListEntryText(nullptr, 0), nullptr);
    EXPECT_EQ(GetOptionListEntryIcon(list.get(), 99), nullptr);
    EXPECT_EQ(FindOptionListEntry(list.get(), nullptr), nullptr);
}

// Every caller builds into its own record: lists built at once keep their own answers.
TEST_F(OptionListsTest, ListsBuiltOnSeveralThreadsKeepTheirOwnEntries) {
    // Four threads build 20 lists of 20 names each. Every name holds its thread's letter ("Face
    // A.a", "Face B.a"), so an entry that strayed between threads would show up as a mismatch.
    constexpr int kThreads = 4;
    std::vector<std::u16string> names[kThreads];
    std::vector<const WCHAR*> pointers[kThreads];
    bool same[kThreads] = {};
    for (int t = 0; t < kThreads; ++t) {
        for (int n = 0; n < 20; ++n)
            names[t].push_back(u"Face " + std::u16string(1, u'A' + t) + u"." + std::u16string(1, u'a' + n));
        // Taken only after all 20 names are in place: a growing vector moves its strings, and
        // pointers to short texts would then dangle.
        for (const auto& name : names[t]) pointers[t].push_back(name.c_str());
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            bool ok = true;
            for (int round = 0; round < 20 && ok; ++round) {
                // This item takes its names from the caller's array and shows no sizes, so the
                // build succeeds without printer, resources or settings. The context is shared by
                // all threads.
                ListPtr list(BuildOptionList(nullptr, context_.get(), 305, nullptr, 20, pointers[t].data(),
                                             nullptr, nullptr, nullptr));
                ok = list != nullptr;
                for (LONG i = 0; ok && i < 20; ++i) {
                    // Both text and value are compared, as each is a separate copy of the name.
                    ok = GetOptionListEntryText(list.get(), i) == names[t][static_cast<size_t>(i)] &&
                         std::u16string(reinterpret_cast<const WCHAR*>(
                             GetOptionListEntry(list.get(), i)->value)) == names[t][static_cast<size_t>(i)];
                }
            }
            // Each thread writes only its own element, and the results are read after all joins,
            // so no lock is needed.
            same[t] = ok;
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(same[t]) << t;
}

std::vector<uint8_t> PackedDib(LONG width, LONG height, WORD bits, DWORD colors,
                               const std::vector<uint8_t>& and_rows);

// Writes each byte as two digits, high half first, so 0xCC becomes "CC", the form the model source
// takes for picture bytes.
std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

// Pictures of model options become icons; a picture that is no DIB fails its list.
TEST_F(OptionListsTest, ModelPicturesBecomeIconsAndBrokenOnesFailTheList) {
    // An 8 x 8 picture with 4 bits has 16 colours in 64 bytes, then 8 colour rows and 8 mask rows
    // of 4 bytes each: 40 + 64 + 32 + 32 = 168 bytes.
    std::vector<uint8_t> dib = PackedDib(8, 8, 4, 16, {});
    // Table entries are 4 bytes long and start after the 40-byte header, in the order blue, green,
    // red. Entry 1 is therefore at 44.
    dib[40 + 4] = 0xCC;  // colour 1: 0x3366CC
    dib[40 + 5] = 0x66;
    dib[40 + 6] = 0x33;
    // The colour rows begin at 104 and take 32 bytes. Each byte holds two pixels, so 0x11 gives
    // both of them colour 1.
    std::fill(dib.begin() + 40 + 64, dib.begin() + 40 + 64 + 32, uint8_t{0x11});  // every pixel colour 1
    // One model covers three cases: an option with a good picture, an option without one, and an
    // item whose only option has a picture the converter refuses.
    const std::string yaml = R"(
file: ICONS.DDD
version: "Icons:1.0.1"
format_version: 0x2000
model_name: "Icons"
sections: {4: 9, 5: 2, 7: 1}
features:
  - id: 7
    name: "Orientation"
    list_kind: 1
    default: 1
    options:
      - {name: "Portrait", value: {type: i16, value: 1}, icon: 1}
      - {name: "Landscape", value: {type: i16, value: 2}}
  - id: 17
    name: "TrueType"
    list_kind: 1
    default: 1
    options:
      - {name: "Bitmap", value: {type: i16, value: 1}, icon: 2}
icons:
  - {id: 1, bytes: ")" + Hex(dib) +
                             R"("}
  - {id: 2, bytes: "00000100010010100000010020006804000016000000"}
)";
    HANDLE printer = AddPrinter("Icons", yaml);
    ContextPtr context(OpenModelContext(printer));
    ASSERT_NE(context, nullptr);
    ListPtr list(BuildOptionList(printer, context.get(), 7, resources_, 0, nullptr, &devmode_, &printer_data_,
                                 nullptr));
    ASSERT_NE(list, nullptr);
    // The option without a picture has no icon, and its list is built all the same.
    EXPECT_EQ(GetOptionListEntryIcon(list.get(), 1), nullptr);
    HICON icon = GetOptionListEntryIcon(list.get(), 0);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(GetOptionListEntryPalette(list.get(), 0), nullptr);  // palettes only for 8-bit pictures
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    ASSERT_EQ(GetObjectW(info.hbmColor, sizeof bitmap, &bitmap), static_cast<int>(sizeof bitmap));
    EXPECT_EQ(bitmap.bmWidth, 8);
    EXPECT_EQ(bitmap.bmHeight, 8);
    std::vector<uint8_t> pixels(static_cast<size_t>(bitmap.bmWidthBytes * bitmap.bmHeight));
    ASSERT_EQ(GetBitmapBits(info.hbmColor, static_cast<LONG>(pixels.size()), pixels.data()),
              static_cast<LONG>(pixels.size()));
    // The pixels were all given colour 1, so checking the first is enough to prove the table was
    // read in the right byte order.
    EXPECT_EQ(detail::get_le32(pixels.data()) & 0xFFFFFF, 0x3366CCu);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
    // The icon was destroyed just above, so the entry must forget it before the list is freed.
    list->entries[0].icon = nullptr;

    // The one option has a valid name and value, so it is the picture that makes this list fail.
    EXPECT_EQ(BuildOptionList(printer, context.get(), 17, resources_, 0, nullptr, &devmode_, &printer_data_,
                              nullptr),
              nullptr);
}

// A tray's paper list shows the user papers with their slot names and sizes, and the
// tray's own size entry (275) with the size the printer keeps for that tray.
TEST_F(OptionListsTest, TrayPaperEntriesShowUserPaperAndTraySizes) {
    // Four kinds of entry in one tray list: a plain paper, a user paper with a stored name, the
    // tray's own size, and a user paper without a name.
    const char* yaml = R"(
file: TRAYS.DDD
version: "Trays:1.0.1"
format_version: 0x2000
model_name: "Trays"
sections: {4: 9, 5: 2, 7: 1}
features:
  - id: 6145
    name: "Tray 1 Paper"
    list_kind: 2
    default: 1
    options:
      - {name: "A4", value: {type: u16, value: 9}}
      - {name: "User Paper 2", value: {type: u16, value: 263}}
      - {name: "Tray Size", value: {type: u16, value: 275}}
      - {name: "User Paper 20", value: {type: u16, value: 301}}
)";
    HANDLE printer = AddPrinter("Trays", yaml);
    ContextPtr context(OpenModelContext(printer));
    ASSERT_NE(context, nullptr);
    const std::u16string memo = u"Memo";
    // The first three calls fill the slot behind number 263: width, length and name. The sizes are
    // in 0.1 mm, so 1000 x 2000 shows as 100 x 200 mm.
    ASSERT_EQ(SetItemValueDirect(&devmode_, &printer_data_, 5890, kTypeUInt16, 2, uint64_t{1000}), kItemDone);
    ASSERT_EQ(SetItemValueDirect(&devmode_, &printer_data_, 5910, kTypeUInt16, 2, uint64_t{2000}), kItemDone);
    // The length is in bytes: four letters and the terminator at two bytes each make 10.
    ASSERT_EQ(SetItemValueDirect(&devmode_, &printer_data_, 5930, kTypeString, 10,
                                 static_cast<const void*>(memo.c_str())),
              kItemDone);
    // The tray's own width and length, which only the entry numbered 275 shows.
    ASSERT_EQ(SetItemValueDirect(&devmode_, &printer_data_, 6190, kTypeUInt16, 2, uint64_t{1500}), kItemDone);
    ASSERT_EQ(SetItemValueDirect(&devmode_, &printer_data_, 6205, kTypeUInt16, 2, uint64_t{2500}), kItemDone);
    ListPtr list(BuildOptionList(printer, context.get(), 6145, resources_, 0, nullptr, &devmode_,
                                 &printer_data_, nullptr));
    ASSERT_NE(list, nullptr);
    const std::vector<std::u16string> texts = Texts(list.get());
    ASSERT_EQ(texts.size(), 4u);
    // Number 9 is neither a user paper nor 275, so the model's text stays as it is.
    EXPECT_EQ(texts[0], u"A4");
    // The stored name replaces the model's "User Paper 2"; the tray entry below keeps its model
    // name and only gains the size.
    EXPECT_EQ(texts[1], u"Memo (100 x 200 mm)");
    EXPECT_EQ(texts[2], u"Tray Size (150 x 250 mm)");
    WCHAR unnamed[64] = {};
    // The index counts from 0, so 19 is the twentieth slot, the one number 301 stands for.
    ASSERT_TRUE(FormatUserPaperName(19, unnamed));  // an unnamed slot shows its formatted name
    // Only the beginning is compared, because the label goes on with the size.
    EXPECT_EQ(texts[3].substr(0, std::u16string(unnamed).size()), std::u16string(unnamed));
}

TEST_F(OptionListsTest, PaperSizeLabelsInMillimetresAndInches) {
    struct Row {
        WORD inch;
        WORD one_decimal;
        const char16_t* label;
    } rows[] = {
        {0, 0, u"A4 (210 x 297 mm)"},
        {1, 1, u"A4 (8.2 x 11.6 in)"},
        {1, 0, u"A4 (8.27 x 11.69 in)"},
    };
    // A4 in 0.1 mm: 210 mm is 8.267 inches and 297 mm is 11.693. Two decimals give 8.27 and 11.69;
    // one decimal cuts these to 8.2 and 11.6.
    PaperSizeLabelInput input;
    input.width = 2100;
    input.length = 2970;
    input.name = u"A4";
    for (const Row& r : rows) {
        PaperSizeUnits units;
        units.inch = r.inch;
        units.one_decimal = r.one_decimal;
        WCHAR* label = FormatPaperSizeLabel(resources_, nullptr, nullptr, &input, &units);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(std::u16string(label), r.label);
        // The label is a global block that belongs to the caller.
        GlobalFree(label);
    }
    PaperSizeUnits metric;
    // Without resources the separator cannot be loaded, so the label is refused and not returned
    // half built.
    EXPECT_EQ(FormatPaperSizeLabel(nullptr, nullptr, nullptr, &input, &metric), nullptr);  // no texts
}

// A packed DIB: header, colour table, XOR rows, AND rows (both bottom row first).
std::vector<uint8_t> PackedDib(LONG width, LONG height, WORD bits, DWORD colors,
                               const std::vector<uint8_t>& and_rows) {
    // Both strides round up to 4 bytes. They are worked out here separately from the converter, so
    // the tests also check its row arithmetic.
    const size_t xor_stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
    const size_t and_stride = ((static_cast<size_t>(width) + 31) / 32) * 4;
    // With colors 0 a picture of up to 8 bits still gets a full table, while the header keeps the
    // 0. That tests the converter's reading of a zero count.
    const size_t table = bits <= 8 ? (colors != 0 ? colors : (1u << bits)) : colors;
    // Everything starts at zero: black colours, pixels of index 0, an opaque mask and an
    // uncompressed format field. Tests patch only what they need.
    std::vector<uint8_t> dib(40 + 4 * table + (xor_stride + and_stride) * static_cast<size_t>(height), 0);
    detail::put_le32(dib.data(), 40);
    detail::put_le32(dib.data() + 4, static_cast<uint32_t>(width));
    // Doubled because the header counts the colour rows and the mask rows together.
    detail::put_le32(dib.data() + 8, static_cast<uint32_t>(2 * height));
    detail::put_le16(dib.data() + 12, 1);
    detail::put_le16(dib.data() + 14, bits);
    detail::put_le32(dib.data() + 32, colors);
    const size_t and_offset = 40 + 4 * table + xor_stride * static_cast<size_t>(height);
    // The mask rows must come padded and bottom row first, and may not exceed the mask area, since
    // the copy does not check. An empty vector leaves the mask at zero.
    std::copy(and_rows.begin(), and_rows.end(), dib.begin() + static_cast<long>(and_offset));
    return dib;
}

TEST(PackedDibIcons, MalformedPicturesAreRefused) {
    // This picture is exactly 1384 bytes long and must be accepted first; otherwise the refusals
    // below would prove nothing.
    const std::vector<uint8_t> good = PackedDib(16, 16, 8, 0, {});
    HPALETTE palette = nullptr;
    HICON icon = MakeIconFromPackedDib(good, &palette);
    ASSERT_NE(icon, nullptr);
    EXPECT_NE(palette, nullptr);  // 8-bit pictures get their palette
    DestroyIcon(icon);
    // The palette was handed over together with the icon, so the test deletes both.
    DeleteObject(palette);
    // One header field to overwrite: its offset, the new value and the number of bytes to write.
    // Height 64 means 32 rows, which need 1064 + 512 + 128 = 1704 bytes, more than the blob has.
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
        int width;  // 2 or 4 bytes
    } cases[] = {
        {"header size 16", 0, 16, 4},
        {"header past the blob", 0, 4000, 4},
        {"3 bits", 14, 3, 2},
        {"2 planes", 12, 2, 2},
        {"300 colours", 32, 300, 4},
        {"odd height", 8, 33, 4},
        {"height beyond the blob", 8, 64, 4},
        {"width beyond the blob", 4, 200, 4},
        {"zero width", 4, 0, 4},
        {"negative height", 8, 0xFFFFFFE0u, 4},
        {"compressed", 16, 1, 4},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that every refusal comes from a single changed field.
        std::vector<uint8_t> dib = good;
        if (c.width == 2)
            detail::put_le16(dib.data() + c.offset, static_cast<uint16_t>(c.value));
        else
            detail::put_le32(dib.data() + c.offset, c.value);
        EXPECT_EQ(MakeIconFromPackedDib(dib, nullptr), nullptr) << c.what;
    }
    // The picture fills its blob exactly, so one missing byte cuts the last mask row.
    std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
    EXPECT_EQ(MakeIconFromPackedDib(truncated, nullptr), nullptr) << "truncated";
    EXPECT_EQ(MakeIconFromPackedDib({}, nullptr), nullptr) << "empty";
}

// The AND mask keeps every pixel of a row wider than 32 pixels, top row first.
TEST(PackedDibIcons, MaskRowsCoverTheWholeWidth) {
    // Wider than 32 pixels, so a mask row needs a second 32-bit unit in the DIB. Two rows are
    // enough to see their order reversed.
    const LONG width = 40;
    const LONG height = 2;
    std::vector<uint8_t> and_rows(8 * 2, 0);  // 8 bytes per DIB row
    // The highest bit of a byte is its leftmost pixel, so 0x80 marks pixel 0 here and, in byte 4
    // of the next row, pixel 32.
    and_rows[0] = 0x80;                       // bottom row, pixel 0
    and_rows[8 + 4] = 0x80;                   // top row, pixel 32
    HICON icon = MakeIconFromPackedDib(PackedDib(width, height, 24, 0, and_rows), nullptr);
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    std::vector<uint8_t> mask(6 * 2);  // 40 pixels: 6 bytes per 16-bit padded row
    ASSERT_EQ(GetBitmapBits(info.hbmMask, static_cast<LONG>(mask.size()), mask.data()), 12);
    // The top row now comes first with its mark in byte 4, and the bottom row follows with its
    // mark in byte 6. The two padding bytes of each DIB row are gone.
    EXPECT_EQ(mask, (std::vector<uint8_t>{0, 0, 0, 0, 0x80, 0, 0x80, 0, 0, 0, 0, 0}));
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    DestroyIcon(icon);
}

}  // namespace
}  // namespace kelv::settings::testing
