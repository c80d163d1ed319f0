// Fixed illustrations: the condition lists of the device picture, the colour-mode and
// setting-icon tables, the colour sample, and the pictures of kelvrs painted into a
// small window (no magenta left).
#include "framework/illustrations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/picture_control.h"
#include "framework_test_support.h"
#include "sample_model_fixture.h"
#include "ui/settings_preview.h"

namespace kelv::ui {
namespace {

// Each row pairs the connector byte that follows a condition with the answer that condition gives.
// A 1 demands the next condition as well, while 2 and 3 let the next one be an alternative: with
// {1, 3, 4}, A and B together or C alone are enough, but A alone is not. A connector after the
// last condition joins nothing, so {1} with A true passes, and an empty list passes too.
TEST(PictureConditionsTest, ConnectorsJoinConditionsIntoAlternatives) {
    struct Case {
        const char* name;
        std::vector<uint8_t> connectors;
        std::vector<bool> holds;
        bool passes;
    };
    const Case cases[] = {
        {"no conditions", {}, {}, true},
        {"A|B: A", {2, 3}, {true, false}, true},
        {"A|B: B", {2, 3}, {false, true}, true},
        {"A|B: neither", {2, 3}, {false, false}, false},
        {"A&B|C: A and B", {1, 3, 4}, {true, true, false}, true},
        {"A&B|C: A only", {1, 3, 4}, {true, false, false}, false},
        {"A&B|C: B only", {1, 3, 4}, {false, true, false}, false},
        {"A&B|C: C", {1, 3, 4}, {false, false, true}, true},
        {"A&B|C: A and C", {1, 3, 4}, {true, false, true}, true},
        {"A alone, and-with-next", {1}, {true}, true},
        {"ends on or: A and B", {1, 2}, {true, true}, true},
        {"ends on or: A, not B", {1, 2}, {true, false}, false},
        {"or at the very end: A", {2}, {true}, true},
        {"or at the very end: not A", {2}, {false}, false},
        {"(A|B)&C: A, C", {2, 1, 3}, {true, false, true}, true},
        {"(A|B)&C: B, not C", {2, 1, 3}, {false, true, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<size_t> asked;
        const bool passes = PictureConditionsPass(c.connectors.data(), c.connectors.size(), [&](size_t i) {
            asked.push_back(i);
            // EXPECT_LT records a failure but lets the lambda go on, so the return below tests the
            // index again before it reads holds.
            EXPECT_LT(i, c.holds.size());
            return i < c.holds.size() && c.holds[i];
        });
        EXPECT_EQ(passes, c.passes);
    }
}

// The rows for 1310 sit on the edges of a range: 4097 and 4371 count, their neighbours 4096 and
// 4372 do not, and 5123 counts apart from it. For 1187 the capability bit 0x100000 takes away 4114
// but leaves 4113.
TEST(PictureConditionsTest, ControlsCountOnlyTheSettingsTheyKnow) {
    struct Case {
        int32_t control;
        uint16_t setting;
        uint32_t capability;
        bool applies;
    };
    const Case cases[] = {
        {1310, 4097, 0, true},       {1310, 4371, 0, true},  {1310, 5123, 0, true},
        {1310, 4096, 0, false},      {1310, 4372, 0, false}, {1310, 270, 0, false},
        {1187, 270, 0, true},        {1187, 4114, 0, true},  {1187, 4114, 0x100000, false},
        {1187, 4113, 0x100000, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PictureConditionApplies(c.control, c.setting, c.capability), c.applies)
            << c.control << " " << c.setting;
}

// An expected id of 0 stands for a combination without a bitmap, such as mode 5. Several rows
// differ in few inputs, so that each input is seen to matter: mode 0 with s271 = 1 gives 895 for
// s293 = 1, 917 for s293 = 4 and nothing for s293 = 7.
TEST(IllustrationTablesTest, ColourModeBitmaps) {
    struct Case {
        int32_t mode, s271, s390, s293;
        bool offers2;
        int32_t id;
    };
    const Case cases[] = {
        {1, 264, 0, 0, false, 903},  {1, 1288, 9, 2, true, 902}, {1, 2, 0, 0, false, 0},
        {0, 1, 0, 1, true, 895},     {3, 1, 0, 3, true, 914},    {0, 1, 0, 4, false, 917},
        {0, 1288, 9, 2, false, 1014}, {3, 257, 1, 2, true, 0},   {0, 1032, 8, 2, false, 920},
        {2, 769, 6, 2, true, 932},   {2, 1032, 4, 2, true, 944}, {2, 1, 0, 3, true, 915},
        {2, 264, 0, 2, true, 0},     {5, 1, 0, 1, true, 0},      {0, 1, 0, 7, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColourModeBitmapId(c.mode, c.s271, c.s390, c.s293, c.offers2), c.id)
            << c.mode << " " << c.s271 << " " << c.s390 << " " << c.s293;
}

// Edges 9 and -1 lie outside the table and must give 0 instead of reading past its ends; edge 8 is
// the highest one here that still has an icon. The same edge gives different icons as s437
// changes: for 1199, edge 1 is 359 with 0 and 999 with 2.
TEST(IllustrationTablesTest, SettingIcons) {
    struct Case {
        int32_t control, edge, s437, icon;
    };
    const Case cases[] = {
        {1199, 0, 3, 363}, {1199, 1, 0, 359}, {1199, 1, 2, 999}, {1199, 8, 3, 996}, {1199, 5, 1, 362},
        {1205, 2, 1, 370}, {1205, 2, 2, 365}, {1205, 6, 3, 371}, {1205, 4, 0, 366},
        {1199, 9, 0, 0},   {1205, 9, 1, 0},   {1199, -1, 0, 0},  {1508, 1, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingIconId(c.control, c.edge, c.s437), c.icon) << c.control << " edge " << c.edge;
    // The two lookups serve separate controls: 1508 gives 0 in the table above and an icon here,
    // and 1199 does the reverse. The last argument counts as zero or not zero, so 1508 turns from
    // 804 to 803 and 1531 from 807 to 801.
    EXPECT_EQ(SettingIconIdBySwitch(1508, true, 0), 804);
    EXPECT_EQ(SettingIconIdBySwitch(1508, true, 5), 803);
    EXPECT_EQ(SettingIconIdBySwitch(1531, false, 0), 807);
    EXPECT_EQ(SettingIconIdBySwitch(1531, false, 2), 801);
    EXPECT_EQ(SettingIconIdBySwitch(1199, true, 0), 0);
}

TEST(ColourSampleTest, ZeroAdjustmentKeepsColoursAndBlackAndWhiteIsGrey) {
    // Entry 2 has three different channels, so a lost or swapped channel shows up; entry 3 is
    // already grey and has to stay at 30 when it is converted.
    const RGBQUAD source[4] = {{0, 0, 0, 0}, {9, 9, 9, 0}, {50, 100, 200, 0}, {30, 30, 30, 0}};  // blue, green, red
    struct Case {
        const char* name;
        int16_t values[3];
        bool black_and_white;
    };
    const Case cases[] = {
        {"zero adjustment", {0, 0, 0}, false},
        // ((50 + 200) x 85 + 100 x 86) >> 8 = 116; equal bytes stay.
        {"black and white", {0, 0, 0}, true},
        {"black and white with saturation", {0, 60, 0}, true},
        {"black and white with brightness and contrast", {30, -40, 20}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The target starts with values that differ from the source. A channel still at 1
        // therefore proves that the entry was not written, and a reserved byte still at 7 proves
        // that it was not copied from the source, where it is 0.
        RGBQUAD table[4] = {{1, 1, 1, 7}, {1, 1, 1, 7}, {1, 1, 1, 7}, {1, 1, 1, 7}};
        // The range 2 to 3 includes both ends: entries 2 and 3 are rewritten, and entry 0 must
        // keep its start value.
        AdjustSampleColours(source, table, 2, 3, c.values, c.black_and_white);
        EXPECT_EQ(table[0].rgbBlue, 1);  // outside the range
        EXPECT_EQ(table[2].rgbReserved, 7);
        if (!c.black_and_white) {
            EXPECT_EQ(table[2].rgbRed, 200);
            EXPECT_EQ(table[2].rgbGreen, 100);
            EXPECT_EQ(table[2].rgbBlue, 50);
            EXPECT_EQ(table[3].rgbRed, 30);
            continue;
        }
        EXPECT_EQ(table[2].rgbRed, table[2].rgbGreen);
        EXPECT_EQ(table[2].rgbGreen, table[2].rgbBlue);
        EXPECT_EQ(table[3].rgbRed, table[3].rgbBlue);
        // The exact grey is known just when the first and third values are zero. The row with 60
        // in the middle still comes here, so saturation must have no effect on grey. The weights
        // 85 + 86 + 85 add up to 256, which is why equal bytes survive: (60 x 85 + 30 x 86) >> 8 =
        // 7680 >> 8 = 30.
        if (c.values[0] == 0 && c.values[2] == 0) {
            EXPECT_EQ(table[2].rgbRed, 116);
            EXPECT_EQ(table[3].rgbRed, 30);
        }
    }
}

// ---- with a printer of the sample model and the built kelvrs ----

class IllustrationModelTest : public testing::BuiltKelvrsOn<testing::SampleModelTest> {
  protected:
    // The base fixture is set up first. The window comes next and then gets its link to the page
    // record, because the picture functions receive the dialog and must find the sheet through it.
    void SetUp() override {
        SampleModelTest::SetUp();
        record_.sheet = &sheet_;
        // The window is a popup without a border, so its client area is the full 220 x 140 pixels.
        // The pixel tests below use 220 as the row length and must change with this width.
        // DWLP_USER, used below, belongs to the dialog class #32770.
        dialog_ = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 220, 140, nullptr, nullptr, nullptr,
                                  nullptr);
        ASSERT_NE(dialog_, nullptr);
        // This pointer is the whole chain from window to state: dialog_ leads to record_, and
        // record_ leads to sheet_, where LoadColourSample leaves its sample. Both members have to
        // outlive the window.
        SetWindowLongPtrW(dialog_, DWLP_USER, reinterpret_cast<LONG_PTR>(&record_));
    }
    // The order matters. The colour sample is found through the dialog, so it is freed while the
    // window still exists. The borrowed snapshot is cleared before the base fixture frees the real
    // one, and the module state is reset before the library behind it is unloaded.
    void TearDown() override {
        FreeColourSample(dialog_);
        if (dialog_ != nullptr) DestroyWindow(dialog_);
        FreePictureCache(static_cast<PictureCacheNode*>(sheet_.picture_cache));
        record_.current = SettingsSnapshot{};
        settings::ResetModuleState();
        if (names_ != nullptr) FreeLibrary(names_);
        SampleModelTest::TearDown();
    }
    // Call this before any painting: until then the sheet has no context and the record has no
    // settings. Both are taken over after Open has filled them, and a second call replaces them,
    // as the loop over broken pictures does.
    void OpenSample(const std::string& yaml) {
        Open(yaml);
        sheet_.context = context_;
        record_.current = snapshot_;  // borrowed: the fixture frees it
    }
    // Kelvrs as built, found the way the driver finds it.
    HMODULE Kelvrs() {
        // names_ keeps the library loaded until TearDown releases it. The module returned below is
        // a different handle, and the tests do not free it.
        names_ = InstallBuiltKelvrs();
        EXPECT_NE(names_, nullptr);
        HMODULE module = settings::GetResourceModule();
        EXPECT_NE(module, nullptr);
        return module;
    }
    // A module holding only bitmap 373: `bits` per pixel, a table of `colours` (entry i
    // = red i, green 255 - i, blue i / 2) and one row of 4 pixels.
    HMODULE SampleModule(const std::string& name, WORD bits, DWORD colours) {
        namespace xrs = platform::xrs;
        // A bitmap resource starts directly with the info header, without the 14-byte file header
        // of a .bmp file. The header claims the same number of colours that the loop below writes.
        BITMAPINFOHEADER header{40, 4, 1, 1, bits, BI_RGB, 0, 0, 0, colours, 0};
        std::vector<uint8_t> dib(40);
        std::memcpy(dib.data(), &header, 40);
        // The bytes go in as blue, green, red and reserved, the order of RGBQUAD: entry 10 becomes
        // 5, 245, 10, 0. No entry has three equal channels, since blue equals red only at entry 0,
        // where green is 255. The grey check of the colour sample depends on this.
        for (DWORD i = 0; i < colours; ++i)
            dib.insert(dib.end(), {static_cast<uint8_t>(i / 2), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i), 0});
        // The first term is the row itself, 4 bytes at 8 bits and 2 bytes at 4 bits. The 4 extra
        // bytes cover the padding of a row to a multiple of four.
        dib.resize(dib.size() + 4 * bits / 8 + 4, 0);
        // Type 2 is RT_BITMAP, and 373 is the id under which the sample is looked up.
        const std::vector<uint8_t> container = xrs::WriteContainer({{uint16_t{2}, uint16_t{373}, 0, dib}});
        WriteHostFile("c/kelvtest/" + name, std::string(container.begin(), container.end()));
        const std::u16string path = u"C:\\kelvtest\\" + std::u16string(name.begin(), name.end());
        // Loaded as a data file, the module offers its resources and runs no code. The caller has
        // to free it. The name is widened character by character above, so it must be plain ASCII.
        HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        EXPECT_NE(module, nullptr);
        return module;
    }
    HWND Child(int32_t id, int x, int y, int width, int height) {
        // For a child window the menu argument carries the control id, which is how the dialog
        // finds the control later. The child goes away with dialog_ unless a test destroys it
        // earlier.
        HWND control = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE | SS_BITMAP, x, y, width, height,
                                       dialog_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        EXPECT_NE(control, nullptr);
        return control;
    }
    // The window's pixels; written as a PNG when KELV_PICTURE_PNG_DIR names a folder.
    std::vector<uint32_t> Snapshot(const std::string& name) {
        if (const char* folder = std::getenv("KELV_PICTURE_PNG_DIR")) {
            EXPECT_TRUE(kelv::testhooks::SnapshotWindowPng(dialog_, std::string(folder) + "/" + name + ".png"));
        }
        int width = 0, height = 0;
        // The size is dropped because callers know the window's 220 pixels per row. They must
        // check for an empty result before they index into it.
        return kelv::testhooks::SnapshotWindowPixels(dialog_, &width, &height);
    }
    static size_t CountMagenta(const std::vector<uint32_t>& pixels) {
        size_t n = 0;
        // Pixels are 0x00RRGGBB, so the match is exact; a magenta that was blended or scaled into
        // another shade is not counted.
        for (uint32_t p : pixels) n += p == 0xFF00FF;
        return n;
    }
    // The list ends at the first entry with a null bitmap, and a null list counts as 0.
    int64_t Count(BitmapListEntry* list) {
        int64_t n = 0;
        while (list != nullptr && list[n].bitmap != nullptr) ++n;
        return n;
    }

    SheetState sheet_;
    PageRecord record_;
    HWND dialog_ = nullptr;
    HMODULE names_ = nullptr;
};

TEST_F(IllustrationModelTest, ConditionsAgainstThePageSettings) {
    OpenSample(testing::SampleModel());
    Set(7, 2);  // landscape
    const int16_t landscape = 2, portrait = 1;
    // The length is in bytes, so two values give 4. The condition points at the caller's array and
    // does not copy it, which is why the arrays are locals of the whole test.
    auto condition = [](uint16_t setting, uint8_t code, const int16_t* value, uint16_t count) {
        settings::ModelCondition c;
        c.test.item = setting;
        c.test.code = code;
        c.test.value.type = 2;
        c.test.value.length = static_cast<uint16_t>(count * 2);
        c.test.value.data = reinterpret_cast<const uint8_t*>(value);
        c.combinator = 3;
        return c;
    };
    const int16_t both[2] = {portrait, landscape};
    struct Case {
        const char* name;
        settings::ModelCondition condition;
        int result;
    };
    // A result of 0 means that the condition holds and 1 that it does not; negative numbers mean
    // that it could not be judged. Nothing matches an empty list, so "one of" fails with 1 and
    // "none of" holds with 0.
    const Case cases[] = {
        {"one of: equal", condition(7, 1, &landscape, 1), 0},
        {"one of: not equal", condition(7, 1, &portrait, 1), 1},
        {"one of two", condition(7, 1, both, 2), 0},
        {"none of: equal", condition(7, 2, &landscape, 1), 1},
        {"none of: not equal", condition(7, 2, &portrait, 1), 0},
        {"none of two", condition(7, 2, both, 2), 1},
        {"any other operator works as one of", condition(7, 3, &landscape, 1), 0},
        {"empty list, one of", condition(7, 1, &landscape, 0), 1},
        {"empty list, none of", condition(7, 2, &landscape, 0), 0},
        {"unreadable setting", condition(0xFFF0, 1, &landscape, 1), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckPictureCondition(&c.condition, nullptr, snapshot_.devmode, snapshot_.printer_data), c.result)
            << c.name;
    // A value array that cannot be loaded counts as holding.
    settings::ModelCondition broken = condition(7, 1, &portrait, 1);
    // With a readable value this condition would give 1, as in the row "one of: not equal". The 0
    // below therefore comes from the failed load and not from a comparison.
    broken.test.value.type = 128;
    EXPECT_EQ(CheckPictureCondition(&broken, nullptr, snapshot_.devmode, snapshot_.printer_data), 0);
    // A missing condition or missing settings give -2, apart from the -1 of a setting that cannot
    // be read.
    EXPECT_EQ(CheckPictureCondition(nullptr, nullptr, snapshot_.devmode, snapshot_.printer_data), -2);
    EXPECT_EQ(CheckPictureCondition(&broken, nullptr, nullptr, nullptr), -2);
}

TEST_F(IllustrationModelTest, TheDevicePictureOfControl1310KnowsOnlyInstallableOptions) {
    // Picture 2 shows in landscape only; a condition on setting 7 means nothing to 1310.
    OpenSample(testing::Edited(testing::SampleModel(),
                               "conditions: [{item: 4359, code: 3, value: {type: byte, value: 0}, combinator: 1}]",
                               "conditions: [{item: 7, code: 1, value: {type: i16, value: 2}, combinator: 3}]"));
    HMODULE module = reinterpret_cast<HMODULE>(0x1000);  // pictures of the model data: not read
    Child(1187, 0, 0, 160, 60);
    Child(1310, 0, 70, 160, 60);
    struct Case {
        int32_t control;
        int16_t orientation;
        int64_t pictures;
    };
    // Besides: the printer, and the sample's duplex unit and fax card, installed by default.
    const Case cases[] = {{1187, 2, 4}, {1187, 1, 3}, {1310, 2, 3}, {1310, 1, 3}};
    // For 1187 the exit tray follows the orientation, so landscape has one picture more than
    // portrait. For 1310 the condition on setting 7 does not count, and a picture with no other
    // condition is left out: the number stays at 3 both ways.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        Set(7, static_cast<uint64_t>(c.orientation));
        BitmapListEntry* list = nullptr;
        HPALETTE palette = nullptr;
        ASSERT_EQ(PaintDevicePicture(module, dialog_, c.control, &list, &palette), kPictureOk);
        EXPECT_EQ(Count(list), c.pictures);
        EXPECT_EQ(list[0].x, 0);
        if (c.pictures == 4) {  // the exit tray, on the printer's right side while no finisher stands there
            EXPECT_EQ(list[1].x, 80);
            EXPECT_EQ(list[1].y, 20);
        }
        FreeBitmapList(list);
        if (palette != nullptr) DeleteObject(palette);
    }
    BitmapListEntry* list = nullptr;
    HPALETTE palette = nullptr;
    // An unknown control fails and leaves the list null, so the caller has nothing to free.
    EXPECT_EQ(PaintDevicePicture(module, dialog_, 4444, &list, &palette), kPictureFailed);
    EXPECT_EQ(list, nullptr);
}

// A model image as the compiler's hex: a 14-byte file header, then the packed DIB.
std::string ImageHex(const std::vector<uint8_t>& dib) {
    // Of the file header just the signature BM is filled in; its size and offset fields stay zero.
    std::string hex = "424D000000000000000000000000";
    static const char* digits = "0123456789ABCDEF";
    for (uint8_t b : dib) hex += {digits[b >> 4], digits[b & 15]};
    return hex;
}

// The table entries and row bytes that are really written are passed apart from the header fields,
// so a header can promise more than the data holds.
std::vector<uint8_t> Dib(LONG width, LONG height, WORD bits, DWORD colours, size_t table, size_t rows,
                         DWORD header_size = 40) {
    BITMAPINFOHEADER header{header_size, width, height, 1, bits, BI_RGB, 0, 0, 0, colours, 0};
    std::vector<uint8_t> dib(header_size, 0);
    // With a header size of 12 just biSize, biWidth and biHeight fit, and the bit depth is cut
    // off. The minimum also keeps the copy within the vector.
    std::memcpy(dib.data(), &header, std::min<size_t>(header_size, sizeof header));
    dib.resize(dib.size() + table * 4 + rows, 0x40);
    return dib;
}

TEST_F(IllustrationModelTest, BrokenModelPicturesAreLeftOut) {
    struct Case {
        const char* name;
        std::vector<uint8_t> dib;
    };
    // Each row breaks one promise of the header. An 8-bit pixel can reach 256 colours, not 300. A
    // 4 x 2 bitmap at 24 bits needs 12 bytes a row, 24 in all, and gets 12.
    const Case cases[] = {
        {"biClrUsed 300", Dib(1, 1, 8, 300, 300, 4)},
        {"32 bits on the palette path without rows", Dib(1, 1, 32, 256, 256, 0)},
        {"truncated bits", Dib(4, 2, 24, 0, 0, 12)},
        {"zero size", Dib(0, 0, 24, 0, 0, 4)},
        {"biSize 12", Dib(2, 1, 24, 0, 0, 8, 12)},
    };
    HMODULE module = reinterpret_cast<HMODULE>(0x1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Images 1 (the logo) and 2 (the exit tray) become the broken bitmap.
        std::string yaml = testing::SampleModel();
        // The search starts at the images section, because other sections number their entries
        // too, and the space after the id keeps 1 from matching 10. Everything from image 1 up to
        // image 3 is replaced in one go.
        const size_t first = yaml.find("\n  - id: 1 ", yaml.find("\nimages:")), third = yaml.find("\n  - id: 3 ", first);
        ASSERT_NE(first, std::string::npos);
        ASSERT_NE(third, std::string::npos);
        const std::string bad = "bytes: \"" + ImageHex(c.dib) + "\"}";
        yaml.replace(first, third - first,
                     "\n  - {id: 1, format: 1, first: 160, second: 120, " + bad + "\n  - {id: 2, format: 2, first: 40, second: 20, " + bad);
        // The printer's picture is image 1 here, and the options' pictures are left out.
        yaml = testing::Edited(yaml, "x: 0, y: 0, image: 3}", "x: 0, y: 0, image: 1}");
        // The options' pictures use other, intact images and would still be counted. Each one is a
        // single line of the model, removed together with its line break.
        for (const char* id : {"3", "4", "5", "6"}) {
            const size_t at = yaml.find(std::string("  - {id: ") + id + ", conditions: [{item: 4");
            ASSERT_NE(at, std::string::npos) << id;
            yaml.erase(at, yaml.find('\n', at) + 1 - at);
        }
        OpenSample(yaml);
        HWND device = Child(1187, 0, 0, 160, 60);
        HWND about = Child(1217, 0, 70, 100, 60);
        BitmapListEntry* list = nullptr;
        HPALETTE palette = nullptr;
        // Both pictures pass their conditions; neither image makes a bitmap.
        ASSERT_EQ(PaintDevicePicture(module, dialog_, 1187, &list, &palette), kPictureOk);
        EXPECT_EQ(Count(list), 0);
        FreeBitmapList(list);
        list = nullptr;
        // The two painters treat a bad image differently: the device picture skips it and still
        // succeeds with an empty list, while the about picture fails and hands out neither list
        // nor palette.
        EXPECT_EQ(PaintAboutPicture(module, dialog_, about, 1217, &sheet_, &list, &palette), kPictureFailed);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(palette, nullptr);
        // The controls are removed in each round, so the next one does not create a second child
        // with the same id.
        DestroyWindow(device);
        DestroyWindow(about);
    }
}

TEST_F(IllustrationModelTest, TheColourSampleFollowsTheAdjustmentGroups) {
    OpenSample(testing::SampleModel());
    HMODULE module = SampleModule("sample.xrs", 8, 256);
    HWND control = Child(1282, 0, 0, 120, 90);
    BitmapListEntry* list = nullptr;
    HPALETTE palette = nullptr;
    // Painting has to fail before LoadColourSample has put a sample on the sheet.
    EXPECT_EQ(PaintColourSample(module, control, dialog_, 1282, snapshot_.devmode, &list, &palette), kPictureFailed);
    ASSERT_EQ(LoadColourSample(module, dialog_), kPictureOk);
    const auto* sample = static_cast<ColourSample*>(sheet_.illustration);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->table_entries, 256u);
    // Both colour tables start right after the 40-byte header. The paint calls below rewrite the
    // copy in place and leave the original as the reference, so these two pointers serve all the
    // rounds.
    const auto* original = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(sample->dib) + 40);
    const auto* table = reinterpret_cast<const RGBQUAD*>(sample->copy + 40);
    struct Case {
        const char* name;
        int32_t colour_mode;
        int32_t split;
        int32_t value;  // every adjustment setting
        bool grey;
        bool unchanged;
    };
    const Case cases[] = {
        {"zero adjustment", 2, 0, 0, false, true},
        {"black and white", 1, 0, 0, true, false},
        {"black and white whatever the values", 1, 1, 40, true, false},
        {"adjusted", 2, 0, 40, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set(270, static_cast<uint64_t>(c.colour_mode));
        Set(1314, static_cast<uint64_t>(c.split));
        for (uint16_t s = 274; s <= 285; ++s) Set(s, static_cast<uint64_t>(static_cast<uint16_t>(c.value)));
        ASSERT_EQ(PaintColourSample(module, control, dialog_, 1282, snapshot_.devmode, &list, &palette), kPictureOk);
        ASSERT_EQ(Count(list), 1);
        bool grey = true, unchanged = true;
        // Entries 2 to 127 are the ones adjusted. Both flags start true and one deviating entry
        // clears them. The comparison covers 3 bytes, blue, green and red, and ignores the
        // reserved byte.
        for (int i = 2; i <= 127; ++i) {
            grey = grey && table[i].rgbRed == table[i].rgbGreen && table[i].rgbGreen == table[i].rgbBlue;
            unchanged = unchanged && std::memcmp(&table[i], &original[i], 3) == 0;
        }
        EXPECT_EQ(grey, c.grey);
        EXPECT_EQ(unchanged, c.unchanged);
        // Eight bytes are two table entries, 0 and 1, which no adjustment may touch.
        EXPECT_EQ(std::memcmp(&table[0], &original[0], 8), 0);  // black and white of the frame
        FreeBitmapList(list);
        list = nullptr;
        DeleteObject(palette);
        palette = nullptr;
    }
    // The sample goes before the module it was loaded from. TearDown calls this again and then
    // finds the sheet's pointer already null.
    FreeColourSample(dialog_);
    EXPECT_EQ(sheet_.illustration, nullptr);
    FreeLibrary(module);
}

// The adjustment reaches up to entry 127, so 128 entries are the least that will do: 127 fail and
// 128 pass. A large enough table does not help at another bit depth, as the row with 24 bits
// shows.
TEST_F(IllustrationModelTest, TheSampleNeedsAnEightBitBitmapOfAtLeast128Colours) {
    OpenSample(testing::SampleModel());
    struct Case {
        const char* name;
        WORD bits;
        DWORD colours;
        PictureResult result;
    };
    const Case cases[] = {
        {"127 colours", 8, 127, kPictureFailed},
        {"128 colours", 8, 128, kPictureOk},
        {"16 colours", 4, 16, kPictureFailed},
        {"24 bits with 256 table entries", 24, 256, kPictureFailed},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new file name for each case keeps one module from being mistaken for the one before
        // it.
        HMODULE module = SampleModule("sample" + std::to_string(++n) + ".xrs", c.bits, c.colours);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(LoadColourSample(module, dialog_), c.result);
        EXPECT_EQ(sheet_.illustration != nullptr, c.result == kPictureOk);
        FreeColourSample(dialog_);
        FreeLibrary(module);
    }
    // No module at all gives a result of its own, different from that of an unsuitable bitmap.
    EXPECT_EQ(LoadColourSample(nullptr, dialog_), kPictureMissingBitmap);
}

// The item engine keeps the binding edge within its options, so edge 9 (no icon) is
// covered by the table test above; here an icon reaches the static.
TEST_F(IllustrationModelTest, TheBindingEdgeIconIsSetOnTheStatic) {
    OpenSample(testing::SampleModel());
    HMODULE module = Kelvrs();
    // The static is created here and not through Child, which makes bitmap statics; an icon needs
    // SS_ICON.
    HWND icon = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE | SS_ICON, 0, 0, 32, 32, dialog_,
                                reinterpret_cast<HMENU>(INT_PTR{1199}), nullptr, nullptr);
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(SetSettingIcon(module, dialog_, snapshot_.devmode, 1199), kPictureOk);
    EXPECT_NE(SendMessageW(icon, STM_GETICON, 0, 0), 0);
    EXPECT_EQ(SetSettingIcon(module, dialog_, snapshot_.devmode, 4444), kPictureMissingArgument);
}

// The preview, the device picture and the about picture painted from kelvrs into a small
// window: every magenta pixel of the layers is transparent.
TEST_F(IllustrationModelTest, PicturesOfKelvrsLeaveNoMagenta) {
    OpenSample(testing::SampleModel());
    Kelvrs();
    HWND preview = Child(1186, 10, 5, 200, 130);
    ASSERT_NE(preview, nullptr);
    // The inputs are static so that the lambda can read them without a capture, which it needs to
    // be stored as a plain function pointer. Each round assigns new inputs before it takes its
    // snapshot.
    static PreviewInputs g_inputs;
    static const PictureData data{[](HMODULE module, HWND dialog, int32_t, BitmapListEntry** out, HPALETTE* palette) {
                               PreviewLayers layers{};
                               const PictureResult selected =
                                   SelectPreviewLayers(g_inputs, PreviewContext{FALSE, FALSE}, &layers);
                               if (selected != kPictureOk) return selected;
                               return LoadPreviewLayers(module, dialog, &layers, palette, out);
                           },
                           0, nullptr, 0, 1, kPictureBackgroundPattern, 0};
    static const ControlDescriptor descriptor{1186, 0, nullptr, kKindPicture, nullptr, &data, kNoId, kNoId, nullptr};
    MessageRecord message{};
    message.window = dialog_;
    ASSERT_EQ(DefaultPictureHandler(&message, WM_INITDIALOG, 0, 0, &descriptor, &data), 0);
    struct Case {
        const char* name;
        PreviewInputs inputs;
    };
    PreviewInputs portrait;
    portrait.color_mode = 1;
    PreviewInputs duplex_4up;
    duplex_4up.pages_per_sheet = 4;
    duplex_4up.setting264 = 3;
    duplex_4up.duplex = 2;
    duplex_4up.staple = 2;
    duplex_4up.punch = 1;
    duplex_4up.collate = 1;
    PreviewInputs landscape_2up;
    landscape_2up.orientation = 2;
    landscape_2up.pages_per_sheet = 2;
    landscape_2up.sheet_orientation = 1;
    landscape_2up.setting264 = 1;
    landscape_2up.color_mode = 1;
    const Case cases[] = {{"preview-portrait", portrait}, {"preview-duplex-4up", duplex_4up},
                          {"preview-landscape-2up", landscape_2up}};
    std::vector<uint32_t> blank;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_inputs = c.inputs;
        PreviewLayers layers{};
        // The lambda can report a failed selection just to the handler that called it. Repeating
        // the selection with the same inputs makes such a failure visible in the test.
        ASSERT_EQ(SelectPreviewLayers(c.inputs, PreviewContext{FALSE, FALSE}, &layers), kPictureOk);
        const std::vector<uint32_t> pixels = Snapshot(c.name);
        // An empty snapshot would contain no magenta either and would pass the next check without
        // showing anything.
        ASSERT_FALSE(pixels.empty());
        EXPECT_EQ(CountMagenta(pixels), 0u);
        // The sheet (white) is drawn at its place over the pattern.
        EXPECT_EQ(pixels[static_cast<size_t>(5 + 60) * 220 + 10 + 100], 0xFFFFFFu);
    }
    // The device picture takes the same corner of the window, so the preview has to go first.
    DestroyWindow(preview);
    Child(1187, 10, 5, 160, 60);
    Child(1217, 10, 70, 100, 60);
    for (int32_t id : {1187, 1217}) {
        const ControlDescriptor illustration{id, 0, nullptr, 0, IllustrationHandler, nullptr, kNoId, kNoId, nullptr};
        EXPECT_EQ(IllustrationHandler(&message, WM_INITDIALOG, 0, 0, &illustration, nullptr), 0);
    }
    const std::vector<uint32_t> pixels = Snapshot("device-and-about");
    EXPECT_EQ(CountMagenta(pixels), 0u);
    // The printer's control panel (0x3366CC) at (60, 3) of its picture.
    EXPECT_EQ(pixels[static_cast<size_t>(5 + 3) * 220 + 10 + 60], 0x3366CCu);
    EXPECT_EQ(pixels[static_cast<size_t>(70 + 2) * 220 + 10 + 2], 0x102B57u);  // the about picture: the logo
}

}  // namespace
}  // namespace kelv::ui
