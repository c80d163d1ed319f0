// The UI utilities that read a model: colour classes, the font list of the font pages,
// user paper sizes and settings read for a message, on printers of the sample model.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "framework/page_records.h"
#include "framework/ui_utilities.h"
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

}  // namespace
}  // namespace kelv::ui
