// The shipped resource module against the code: every string the pages load or format is
// there, and the placeholders of each formatted one fit the arguments its callers pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/ui_utilities.h"
#include "framework_test_support.h"
#include "loader/resource_container.h"
#include "settings/services/module_services.h"
#include "testing/root_fixture.h"
#include "win/windows.h"

namespace kelv::ui {
namespace {

class ShippedTexts : public testing::BuiltKelvrsOn<kelv::testing::RootTest> {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        CopyBuildFile("kelvrs.xrs", "c/kelvtest");
        module_ = LoadLibraryExW(u"C:\\kelvtest\\kelvrs.xrs", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override {
        if (module_ != nullptr) FreeLibrary(module_);
        RootTest::TearDown();
    }
    std::u16string Text(UINT id) const {
        WCHAR text[1024] = {};
        const int n = LoadStringW(module_, id, text, 1024);
        return n > 0 ? std::u16string(text, static_cast<size_t>(n)) : std::u16string();
    }
    HMODULE module_ = nullptr;
};

// Each string a page formats, with the kinds of the arguments its callers pass: t a text,
// n a number. A string formatted by two callers is listed once per way it is called.
struct Formatted {
    UINT id;
    const char* kinds;
    const char* caller;
};
constexpr Formatted kFormatted[] = {
    {425, "tnnnn", "edit field length rule, custom paper name"},
    {445, "tnn", "edit field length rule"},
    {446, "tnn", "job number range"},
    {447, "tnn", "edit field rule, stored form name"},
    {448, "nnnnn", "file name too long"},
    {490, "nnnnntnt", "about: version"},
    {494, "nnnnntnt", "about: version, logo layout"},
    {700, "ttt", "range message of texts"},
    {701, "ttt", "job type needs a user id"},
    {706, "tt", "item line"},
    {711, "t", "changed settings notice"},
    {737, "tn", "edit field maximum"},
    {738, "tnn", "edit field passcode length"},
    {739, "tttt", "required comment text"},
    {743, "tnn", "passcode digits"},
    {4716, "t", "file path refused"},
    {5011, "ttt", "fax box password"},
    {5029, "ttttt", "fax sample print"},
    {5203, "n", "fax destinations"},
    {5218, "tt", "fax sender confirmation"},
    {9254, "tt", "custom paper size in mm"},
    {9255, "tt", "custom paper size in inches"},
    {9392, "ttt", "custom paper size outside the limits"},
};

TEST_F(ShippedTexts, FormattedStringsFitTheirArguments) {
    for (const Formatted& f : kFormatted) {
        SCOPED_TRACE(std::to_string(f.id) + " " + f.caller);
        const std::u16string format = Text(f.id);
        ASSERT_FALSE(format.empty());
        std::vector<ResourceArgument> args;
        for (const char* k = f.kinds; *k != 0; ++k)
            args.push_back(*k == 't' ? ResourceArgument(u"text") : ResourceArgument(1));
        EXPECT_TRUE(ResourceTextFits(format.c_str(), args.data(), args.size()));
        // One argument fewer leaves a placeholder without its value.
        if (!args.empty()) {
            EXPECT_FALSE(ResourceTextFits(format.c_str(), args.data(), args.size() - 1));
        }
    }
}

// Strings the pages load as they stand: labels, suffixes, captions, units and names.
TEST_F(ShippedTexts, LoadedStringsExist) {
    constexpr UINT kLoaded[] = {
        265,  306,  372,  373,  374,  451,  460,  466,  477,  491,  728,  729,  731,  732,  733,  734,
        735,  736,  740,  742,  1790, 1815, 5146, 5157, 5077, 5078, 5079, 9142, 9393, 9431, 61433,
    };
    for (UINT id : kLoaded) EXPECT_FALSE(Text(id).empty()) << "string " << id;
}

// Messages as a user reads them, formatted from the shipped module with what their callers
// pass: the file name limits (1, folder maximum twice, half of it, name maximum) and the
// fax mailbox password rule.
TEST_F(ShippedTexts, MessagesReadAsMeant) {
    HMODULE names = InstallBuiltKelvrs();
    ASSERT_NE(names, nullptr);
    WCHAR* text = nullptr;
    EXPECT_TRUE(FormatResourceString(nullptr, &text, 0, 448, 1, 127, 127, 63, 8));
    EXPECT_EQ(std::u16string(text != nullptr ? text : u""),
              u"The folder may have at most 127 and the form name at most 8 characters.");
    GlobalFree(text);
    text = nullptr;
    EXPECT_TRUE(FormatResourceString(nullptr, &text, 0, 5011, Text(5077).c_str(), Text(5078).c_str(),
                                     Text(5079).c_str()));
    EXPECT_EQ(std::u16string(text != nullptr ? text : u""),
              u"The mailbox password must have exactly four digits, or none.");
    GlobalFree(text);
    settings::ResetModuleState();
    FreeLibrary(names);
}

}  // namespace
}  // namespace kelv::ui
