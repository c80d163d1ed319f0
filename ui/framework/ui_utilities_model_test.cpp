// The UI utilities that read a model: colour classes, the font list of the font pages,
// user paper sizes and settings read for a message, on printers of the sample model.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "framework/page_records.h"
#include "framework/ui_utilities.h"
#include "framework_test_support.h"
#include "platform/testhooks.h"
#include "sample_model_fixture.h"

namespace kelv::ui {
namespace {

using ModelUtilitiesTest = testing::SampleModelTest;
using testing::Edited;
using testing::SampleModel;

TEST_F(ModelUtilitiesTest, AColourModelIsClass1AndColourOutputIs2) {
    struct Case {
        const char* section;  // the model's colour class section
        uint64_t mode;        // setting 270: 1 monochrome output
        int16_t model_class, output_class;
    };
    const Case cases[] = {
        {"  5: 2 ", 2, 1, 2},
        {"  5: 2 ", 1, 1, 1},
        {"  5: 1 ", 2, 2, 1},  // a monochrome model prints monochrome whatever 270 says
        {"  5: 0 ", 2, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        Open(Edited(SampleModel(), "  5: 2 ", c.section));
        Set(270, c.mode);
        EXPECT_EQ(GetModelColorClass(context_), c.model_class);
        EXPECT_EQ(GetOutputColorClass(snapshot_.devmode, context_), c.output_class);
    }
    EXPECT_EQ(GetModelColorClass(nullptr), -1);
    EXPECT_EQ(GetOutputColorClass(nullptr, context_), -1);
}

TEST_F(ModelUtilitiesTest, TheFontListHoldsTrueTypeFamiliesAndDeviceFontsOnce) {
    // A third device font of the same name as the second one.
    std::string yaml = SampleModel();
    const size_t second = yaml.find("  - id: 2\n    name: \"Kelv Mincho\"");
    const size_t end = yaml.find("\ncommands:");
    ASSERT_NE(second, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const std::string block = yaml.substr(second, end + 1 - second);
    yaml.insert(end + 1, Edited(block, "  - id: 2\n", "  - id: 3\n"));
    Open(yaml);
    // Two TrueType families on the screen.
    const std::string from = "/usr/share/fonts/truetype/dejavu/";
    const std::filesystem::path fonts = root() + "/c/Windows/Fonts";
    std::filesystem::create_directories(fonts);
    for (const char* file : {"DejaVuSans.ttf", "DejaVuSansMono.ttf"}) {
        if (!std::filesystem::exists(from + file))
            GTEST_SKIP() << from << file << " is missing (Debian package fonts-dejavu-core)";
        std::filesystem::copy_file(from + file, fonts / file);
    }
    FontList* list = BuildFontList(context_);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->device_count, 2);
    EXPECT_EQ(std::u16string(list->device_names[0]), u"Kelv Sans");
    EXPECT_EQ(std::u16string(list->device_names[1]), u"Kelv Mincho");
    std::set<std::u16string> families;
    for (const TrueTypeFontNode* node = list->truetype; node != nullptr; node = node->next) {
        families.insert(node->face_name);
        EXPECT_EQ(std::u16string(node->face_name), std::u16string(node->logfont->lfFaceName));
        EXPECT_EQ(node->logfont->lfWidth, 0);
    }
    EXPECT_EQ(families, (std::set<std::u16string>{u"DejaVu Sans", u"DejaVu Sans Mono"}));
    EXPECT_EQ(list->truetype_count, 2);
    FreeFontList(list);
    EXPECT_EQ(BuildFontList(nullptr), nullptr);
    FreeFontList(nullptr);
}

TEST_F(ModelUtilitiesTest, UserPaperSizesAndSettingsOfAMessage) {
    Open("");
    // Slot 0 is paper 262 (width 5889, length 5909); slot 5 is paper 287 (5894, 5914).
    Set(5889, 1500);
    Set(5909, 2500);
    Set(5894, 1234);
    Set(5914, 2345);
    struct Case {
        uint16_t paper;
        BOOL found;
        uint64_t width, length;
    };
    const Case cases[] = {{262, TRUE, 1500, 2500}, {287, TRUE, 1234, 2345}, {9, FALSE, 0, 0}};
    for (const Case& c : cases) {
        uint64_t width = 0;
        uint64_t length = 0;
        EXPECT_EQ(GetUserPaperSize(snapshot_.devmode, snapshot_.printer_data, &c.paper, &width, &length,
                                   settings::kTypeUInt16),
                  c.found)
            << c.paper;
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(length, c.length);
    }

    MessageRecord record{};
    record.devmode = snapshot_.devmode;
    record.printer_data = snapshot_.printer_data;
    Set(7, 2);
    uint64_t slot = 0;
    ASSERT_TRUE(ReadSettingForMessage(&record, 7, &slot));
    EXPECT_EQ(slot, 2u);
    EXPECT_FALSE(ReadSettingForMessage(nullptr, 7, &slot));
    EXPECT_FALSE(ReadSettingForMessage(&record, 7, nullptr));
}

TEST_F(ModelUtilitiesTest, TheSheetReadsThePrintersPortAndTheModelsCapabilities) {
    Open("");
    SheetState sheet;
    sheet.printer = printer_;
    EXPECT_EQ(LoadSheetPortName(&sheet), 0);
    ASSERT_NE(sheet.port_name, nullptr);
    EXPECT_EQ(std::u16string(sheet.port_name), u"FILE:");
    EXPECT_EQ(LoadSheetPortName(&sheet), 1);  // kept from the first call
    EXPECT_TRUE(FreeSheetPortName(&sheet));
    EXPECT_FALSE(FreeSheetPortName(&sheet));
    sheet.printer = nullptr;  // no printer information: no name, still 0
    EXPECT_EQ(LoadSheetPortName(&sheet), 0);
    EXPECT_EQ(sheet.port_name, nullptr);

    // Word 0 from section 26 of the main file; bits 32, 33 and 39 from section 39.
    ASSERT_TRUE(LoadModelCapabilities(&sheet, context_->main));
    EXPECT_EQ(sheet.capabilities.words[0], 0x00470000u);
    EXPECT_EQ(sheet.capabilities.words[1], 0x83u);
    EXPECT_TRUE(TestSheetCapability(&sheet, settings::CapabilityBit(39)));
    // The sample has no capability 43: no prompt component is looked for.
    sheet.prompt_component_present = 5;
    ASSERT_TRUE(DetectPromptComponent(&sheet, context_->main));
    int32_t present = -1;
    ASSERT_TRUE(GetPromptComponentPresent(&sheet, &present));
    EXPECT_EQ(present, 0);
    EXPECT_FALSE(LoadModelCapabilities(nullptr, context_->main));
}

TEST_F(ModelUtilitiesTest, CapabilitiesOfTheSheet) {
    SheetState sheet;
    sheet.capabilities.words[1] = 1u << 2;  // bit 34
    EXPECT_TRUE(TestSheetCapability(&sheet, settings::CapabilityBit(34)));
    EXPECT_FALSE(TestSheetCapability(&sheet, settings::CapabilityBit(35)));
    EXPECT_FALSE(TestSheetCapability(nullptr, settings::CapabilityBit(34)));
}

// The sheet's font table and the font a text setting names, on the sample model with
// device font "Kelv Sans" given character set 200 and pitch and family 0x2A.
class FontSettingTest : public testing::ResourceStringsTestOn<testing::SampleModelTest> {
  protected:
    void SetUp() override {
        ResourceStringsTestOn::SetUp();
        InstallStrings(
            {{731, u"KS"}, {732, u"Kelv Mincho"}, {733, u"Kelv Sans"}, {734, u"Mincho"}, {735, u"Default"}});
        Open(Edited(
            Edited(SampleModel(), "      charset: 0\n", "      charset: 200\n      pitch_family: 0x2A\n"),
            "    second_name: \"KelvMincho\"\n", ""));
        sheet_.context = context_;
        page_ = CreatePageRecord(nullptr, &sheet_, &snapshot_, nullptr);
        ASSERT_NE(page_, nullptr);
        window_ = kelv::testhooks::CreateHeadlessWindow(true);
        SetWindowLongPtrW(window_, DWLP_USER, reinterpret_cast<LONG_PTR>(page_));
    }
    void TearDown() override {
        SetWindowLongPtrW(window_, DWLP_USER, 0);
        DestroyWindow(window_);
        (void)FreePageRecord(&page_);
        (void)FreeSheetTrueTypeFonts(&sheet_);
        ResourceStringsTestOn::TearDown();
    }
    // The sheet's table: these faces, in order.
    void SetFonts(std::initializer_list<const char16_t*> faces) {
        auto* fonts = static_cast<LOGFONTW*>(GlobalAlloc(GPTR, faces.size() * sizeof(LOGFONTW)));
        ASSERT_NE(fonts, nullptr);
        uint32_t n = 0;
        for (const char16_t* face : faces) {
            std::u16string(face).copy(fonts[n].lfFaceName, LF_FACESIZE - 1);
            fonts[n].lfHeight = static_cast<LONG>(n + 1);
            ++n;
        }
        ASSERT_TRUE(SetSheetTrueTypeFonts(&sheet_, fonts, n));
    }
    void SetFontName(const char16_t* name) {
        ASSERT_EQ(settings::SetItemValueDirect(
                      page_->current.devmode, page_->current.printer_data, 329, settings::kTypeString,
                      static_cast<LONG>((std::u16string(name).size() + 1) * sizeof(WCHAR)),
                      static_cast<const void*>(name)),
                  settings::kItemDone);
    }

    SheetState sheet_;
    PageRecord* page_ = nullptr;
    HWND window_ = nullptr;
};

TEST_F(FontSettingTest, TheSheetsTrueTypeFontsAreFoundByFaceName) {
    int32_t code = -1;
    EXPECT_EQ(FindTrueTypeFont(&sheet_, u"Arial", &code), nullptr);
    EXPECT_EQ(code, kFontNoTable);
    SetFonts({u"Arial", u"Default"});
    const LOGFONTW* font = FindTrueTypeFont(&sheet_, u"Default", &code);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(code, kFontFound);
    EXPECT_EQ(font->lfHeight, 2);
    EXPECT_EQ(FindTrueTypeFont(&sheet_, u"arial", &code), nullptr);  // faces compare exactly
    EXPECT_EQ(code, kFontNotFound);
    EXPECT_EQ(FindTrueTypeFont(&sheet_, nullptr, &code), nullptr);
    EXPECT_EQ(code, kFontBadArguments);
    EXPECT_EQ(FindTrueTypeFont(nullptr, u"Arial", &code), nullptr);
    EXPECT_EQ(code, kFontBadArguments);
    // A 32-character face fills the field without a terminator and is still found.
    auto* full = static_cast<LOGFONTW*>(GlobalAlloc(GPTR, sizeof(LOGFONTW)));
    const std::u16string face(LF_FACESIZE, u'F');
    face.copy(full->lfFaceName, LF_FACESIZE);
    ASSERT_TRUE(SetSheetTrueTypeFonts(&sheet_, full, 1));  // frees the earlier table
    EXPECT_EQ(FindTrueTypeFont(&sheet_, face.c_str(), &code), full);
    EXPECT_EQ(FindTrueTypeFont(&sheet_, (face + u"F").c_str(), &code), nullptr);
    const LOGFONTW* kept = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(GetSheetTrueTypeFonts(&sheet_, &kept, &count));
    EXPECT_EQ(kept, full);
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(FreeSheetTrueTypeFonts(&sheet_));
    EXPECT_FALSE(FreeSheetTrueTypeFonts(&sheet_));
    EXPECT_FALSE(SetSheetTrueTypeFonts(nullptr, nullptr, 0));
}

TEST_F(FontSettingTest, ATextSettingNamesATrueTypeADeviceOrTheDefaultFont) {
    struct Case {
        std::initializer_list<const char16_t*> table;
        const char16_t* name;  // setting 329
        int32_t kind;
        const char16_t* face;            // of the font returned; null: none
        BYTE charset, pitch_and_family;  // 0xEE: left as they were
    };
    const Case cases[] = {
        {{u"Arial", u"KelvSans", u"Default"}, u"Arial", kFontKindTrueType, u"Arial", 0xEE, 0xEE},
        // Shown by its own display name; character set 200 becomes 0; 0x2A: (0x20 | 0) + 1.
        {{u"Arial", u"KelvSans", u"Default"}, u"Kelv Sans", kFontKindDevice, u"KelvSans", 0, 0x21},
        // No display name: string 732's name is shown as string 734; 0x80 as stored; the
        // default 0x31 gives (0x30 | 1) + 1.
        {{u"Arial", u"Mincho", u"Default"}, u"Kelv Mincho", kFontKindDevice, u"Mincho", 0x80, 0x32},
        // The shown name is no TrueType font of the sheet: the default font.
        {{u"Arial", u"Default"}, u"Kelv Sans", kFontKindDeviceDefault, u"Default", 0, 0x21},
        {{u"Arial", u"Default"}, u"Unknown", kFontKindDefault, u"Default", 0xEE, 0xEE},
        {{u"Arial"}, u"Unknown", kFontKindNone, nullptr, 0xEE, 0xEE},
        {{u"Arial"}, u"Kelv Sans", kFontKindNone, nullptr, 0, 0x21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::u16string(c.name).size()));
        SetFonts(c.table);
        SetFontName(c.name);
        int32_t kind = -1;
        BYTE charset = 0xEE;
        BYTE pitch = 0xEE;
        const LOGFONTW* font = ResolveFontSetting(window_, &sheet_, 329, &kind, &charset, &pitch);
        EXPECT_EQ(kind, c.kind);
        if (c.face == nullptr) {
            EXPECT_EQ(font, nullptr);
        } else {
            ASSERT_NE(font, nullptr);
            EXPECT_EQ(std::u16string(font->lfFaceName), std::u16string(c.face));
        }
        EXPECT_EQ(charset, c.charset);
        EXPECT_EQ(pitch, c.pitch_and_family);
    }
    // Bad arguments and a setting that is no text: kind 0, no font.
    int32_t kind = -1;
    EXPECT_EQ(ResolveFontSetting(window_, nullptr, 329, &kind, nullptr, nullptr), nullptr);
    EXPECT_EQ(kind, kFontKindNone);
    kind = -1;
    EXPECT_EQ(ResolveFontSetting(nullptr, &sheet_, 329, &kind, nullptr, nullptr), nullptr);
    EXPECT_EQ(kind, kFontKindNone);
    kind = -1;
    EXPECT_EQ(ResolveFontSetting(window_, &sheet_, 7, &kind, nullptr, nullptr), nullptr);
    EXPECT_EQ(kind, kFontKindNone);
    EXPECT_EQ(ResolveFontSetting(window_, &sheet_, 329, nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
}  // namespace kelv::ui
