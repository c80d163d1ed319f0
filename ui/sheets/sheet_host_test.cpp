// Sheet host detection: the owning windows' titles against the resource pattern, the
// built-in titles and the printer UI library's title (read from the system folder or
// the user's MUI fallback folder), on current and old systems.
#include "ui/sheet_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/resource_container.h"
#include "platform/print_ui_host.h"
#include "platform/testhooks.h"
#include "platform/virtual_modules.h"
#include "settings/services/module_services.h"
#include "testing/root_fixture.h"

namespace kelv::ui {
namespace {

namespace xrs = kelv::platform::xrs;

// Checks the title matching and host detection against window chains built from a bare window
// class. The fixture makes the folder, frame and page windows, remembers them for removal, and
// puts the printer UI library's title and the module state back after each test. The tests go from
// the table and the matcher to whole detections on a current system, then vary where the library's
// title comes from, and end with an old system where the owning module counts.
LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(window, message, wparam, lparam);
}

class SheetHostTest : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        WNDCLASSW wc = {};
        wc.style = CS_GLOBALCLASS;  // also for windows of the shell's instance
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = u"KelvSheetHostTest";
        RegisterClassW(&wc);
        settings::ResetModuleState();
    }
    void TearDown() override {
        // Windows go in reverse order of creation, so pages and frames go before their owners.
        // IsWindow skips those already destroyed along with a parent or owner.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (IsWindow(*it)) DestroyWindow(*it);
        // Puts back the title that a test may have replaced or removed, since other tests expect
        // the original one.
        platform::SetVirtualModuleString("printui.dll", platform::kPrintingPreferencesTitleId,
                                         platform::kPrintingPreferencesTitle);
        settings::ResetModuleState();
        RootTest::TearDown();
    }
    HWND Make(const char16_t* text, DWORD style, HWND parent, HINSTANCE instance = nullptr) {
        HWND h = CreateWindowExW(0, u"KelvSheetHostTest", text, style, 0, 0, 100, 100, parent, nullptr, instance,
                                 nullptr);
        // A failure is recorded without leaving the function, because the fatal assertions cannot
        // be used in one that returns a value.
        EXPECT_NE(h, nullptr);
        made_.push_back(h);
        return h;
    }
    // The printers folder's window owning a sheet frame with `title`, and a page in it.
    HWND Sheet(const char16_t* title, HINSTANCE folder_instance = nullptr) {
        // GetParent gives the owner of a popup and the parent of a child, so detection climbs from
        // page to frame to folder. The frame supplies the title, and the folder supplies the
        // instance that old systems look at.
        HWND folder = Make(u"Printers", WS_POPUP, nullptr, folder_instance);
        HWND frame = Make(title, WS_POPUP, folder);
        return Make(u"page", WS_CHILD, frame);
    }
    void SetUiLanguage(const char16_t* value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Control Panel\\Desktop", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The stored size counts the terminator and is in bytes: "0413" takes (4 + 1) * 2 = 10.
        const auto bytes = static_cast<DWORD>((std::char_traits<char16_t>::length(value) + 1) * 2);
        ASSERT_EQ(RegSetValueExW(key, u"MultiUILanguageID", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // In order of creation, which TearDown relies on.
    std::vector<HWND> made_;
};

TEST_F(SheetHostTest, BuiltInTitlesAreTheShellsInOrder) {
    EXPECT_EQ(std::u16string(BuiltInPreferencesTitle(1)), u"Printing Preferences");
    EXPECT_EQ(std::u16string(BuiltInPreferencesTitle(5)), u"Voorkeursinstellingen");
    EXPECT_EQ(std::u16string(BuiltInPreferencesTitle(44)), u"Voorkeursinstellingen voor afdrukken voor");
    // The table has 45 entries, so 44 is the last valid index.
    EXPECT_EQ(BuiltInPreferencesTitle(45), nullptr);
    // Entry 26 begins with two right-to-left marks. They are invisible but part of the pattern, so
    // losing them in an edit would change what matches.
    EXPECT_EQ(std::u16string(BuiltInPreferencesTitle(25)).substr(0, 2), u"\u200F\u200F");
    // Languages that repeat an earlier title.
    for (auto [later, earlier] : {std::pair{31, 27}, {39, 18}, {43, 23}})
        EXPECT_EQ(std::u16string(BuiltInPreferencesTitle(later - 1)),
                  std::u16string(BuiltInPreferencesTitle(earlier - 1)));
}

TEST_F(SheetHostTest, TitleContainsPatternCountsThePrintersOwnOccurrence) {
    // The rows with the printer "Printing Preferences Lab" differ by one occurrence of the
    // pattern. In the row where two occurrences touch, the second search starts at 20, right where
    // the second one begins, so it still counts.
    const struct {
        const char16_t* title;
        const char16_t* printer;
        BOOL answer;
    } cases[] = {
        {u"Office Printing Preferences", u"Office", TRUE},
        {u"Office Printing Preferences", nullptr, TRUE},
        {u"Office Properties", u"Office", FALSE},
        {u"Office printing preferences", u"Office", FALSE},  // exact case
        {u"Printing Preferences Lab Properties", u"Printing Preferences Lab", FALSE},
        {u"Printing Preferences Lab Printing Preferences", u"Printing Preferences Lab", TRUE},
        {u"Printing PreferencesPrinting Preferences", u"Printing Preferences", TRUE},
        {u"", u"Office", FALSE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TitleContainsPattern(c.title, u"Printing Preferences", c.printer), c.answer)
            << kelv::testing::U8(c.title);
}

TEST_F(SheetHostTest, TitlesOfTheOwningWindowsTellTheHost) {
    // The same title gives different answers under 0x21 and 0x11, which shows that the flags are
    // checked before the titles on a current system.
    const struct {
        const char16_t* title;
        const char16_t* printer;
        WORD flags;
        SheetHost answer;
    } cases[] = {
        {u"Office Printing Preferences", u"Office", 0x21, kSheetHostOther},  // a job's sheet
        {u"Office Properties", u"Office", 0x21, kSheetHostOther},
        {u"Office Printing Preferences", u"Office", 0x11, kSheetHostBuiltInTitle},
        {u"Office Druckeinstellungen", u"Office", 0x11, kSheetHostBuiltInTitle},
        {u"Office Properties", u"Office", 0x12, kSheetHostPrinterDefaults},
        {u"Office Properties", u"Office", 0x11, kSheetHostPrinterDefaults},
        {u"Printing Preferences Lab Properties", u"Printing Preferences Lab", 0x11, kSheetHostPrinterDefaults},
        {u"Printing Preferences Lab Printing Preferences", u"Printing Preferences Lab", 0x11,
         kSheetHostBuiltInTitle},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DetectSheetHost(Sheet(c.title), c.printer, c.flags), c.answer) << kelv::testing::U8(c.title);
    // Without a window the title is empty.
    EXPECT_EQ(DetectSheetHost(nullptr, u"Office", 0x11), kSheetHostPrinterDefaults);
    // The flags decide even before the missing window matters.
    EXPECT_EQ(DetectSheetHost(nullptr, u"Office", 0x21), kSheetHostOther);
}

TEST_F(SheetHostTest, ThePrinterUiLibrarysTitleIsReadFromTheSystemFolder) {
    WCHAR title[261];
    ASSERT_TRUE(LoadPrintingPreferencesTitle(title, 261));
    EXPECT_EQ(std::u16string(title), platform::kPrintingPreferencesTitle);
    // A short buffer gets the beginning.
    ASSERT_TRUE(LoadPrintingPreferencesTitle(title, 9));
    // Nine characters of room hold the eight of "Printing" and the terminator.
    EXPECT_EQ(std::u16string(title), u"Printing");

    // The new title is in no built-in entry, so a match can come only from the library's string,
    // the last source tried.
    platform::SetVirtualModuleString("printui.dll", platform::kPrintingPreferencesTitleId, u"Sheet of choices");
    HWND page = Sheet(u"Office Sheet of choices");
    EXPECT_EQ(DetectSheetHost(page, u"Office", 0x11), kSheetHostSystemTitle);
    EXPECT_EQ(DetectSheetHost(Sheet(u"Office Properties"), u"Office", 0x11), kSheetHostPrinterDefaults);

    // A library without the string loads but gives an empty title, which matches no
    // sheet (an empty pattern would be found in every title).
    platform::RemoveVirtualModuleString("printui.dll", platform::kPrintingPreferencesTitleId);
    // A leftover character shows that the function itself empties the buffer when the string is
    // missing.
    title[0] = u'x';
    EXPECT_TRUE(LoadPrintingPreferencesTitle(title, 261));
    EXPECT_EQ(title[0], 0);
    // This page matched while the string existed. The same window now falls through to the last
    // answer.
    EXPECT_EQ(DetectSheetHost(page, u"Office", 0x11), kSheetHostPrinterDefaults);
}

TEST_F(SheetHostTest, AUserInterfaceLanguageReadsTheMuiFallbackFile) {
    // With this value set, the title is looked for in the fallback folder of that language and no
    // longer in the system folder.
    SetUiLanguage(u"0413");
    WCHAR language[261] = {};
    ASSERT_TRUE(ReadUiLanguageId(language, 261));
    EXPECT_EQ(std::u16string(language), u"0413");
    // No fallback file: the library cannot be loaded, and the system folder's is not tried.
    WCHAR title[261] = {u'x'};
    EXPECT_FALSE(LoadPrintingPreferencesTitle(title, 261));
    EXPECT_EQ(title[0], 0);

    // String resources are stored in blocks of 16, numbered from 1: id 15380 lies in block 15380 /
    // 16 + 1 = 962. A file with just this block is enough for LoadStringW to find the title.
    std::vector<xrs::Resource> resources;
    for (auto& [block, bytes] : xrs::BuildStringBlocks({{15380, u"Voorkeuren"}}))
        resources.push_back({xrs::kTypeString, block, 0, std::move(bytes)});
    const std::vector<uint8_t> container = xrs::WriteContainer(resources);
    // The path has to agree with the one built from the language number: four hexadecimal digits
    // for the folder and .mui after the library's name.
    WriteHostFile("c/Windows/MUI/Fallback/0413/printui.dll.mui", std::string(container.begin(), container.end()));
    ASSERT_TRUE(LoadPrintingPreferencesTitle(title, 261));
    EXPECT_EQ(std::u16string(title), u"Voorkeuren");
    // "Voorkeuren" is not contained in the built-in Dutch titles' form in this sheet title, so the
    // answer shows that the fallback file was read.
    EXPECT_EQ(DetectSheetHost(Sheet(u"Kantoor Voorkeuren"), u"Kantoor", 0x12), kSheetHostSystemTitle);
}

TEST_F(SheetHostTest, OldSystemsAskWhetherTheShellOwnsTheSheet) {
    // Version 5.0 comes before XP, which is 5.1. The module state is reset after the change, and
    // the assertion below makes sure that the old-system branch is the one tested.
    kelv::testhooks::SetOsVersion(5, 0, 2195, VER_PLATFORM_WIN32_NT);
    settings::ResetModuleState();
    HMODULE shell = LoadLibraryW(u"shell32.dll");
    ASSERT_NE(shell, nullptr);
    ASSERT_FALSE(settings::IsWindowsXpOrLater());
    WCHAR name[520] = {};
    GetModuleFileNameW(shell, name, 520);
    // Detection compares the base name in exact case, so the spelling reported for the module
    // matters to the checks that follow.
    EXPECT_EQ(std::u16string(name), u"C:\\Windows\\System32\\SHELL32.dll");
    EXPECT_EQ(DetectSheetHost(nullptr, u"Office", 0x11), kSheetHostOther);
    // A job's sheet owned by the shell is looked at too.
    EXPECT_EQ(DetectSheetHost(Sheet(u"Office Printing Preferences", shell), u"Office", 0x21),
              kSheetHostBuiltInTitle);
    // The shell owns this sheet but its title has no known phrase, so the answer is the printer's
    // defaults even with a job's flags.
    EXPECT_EQ(DetectSheetHost(Sheet(u"Office Properties", shell), u"Office", 0x21), kSheetHostPrinterDefaults);
    // Another program's window.
    EXPECT_EQ(DetectSheetHost(Sheet(u"Office Printing Preferences"), u"Office", 0x11), kSheetHostOther);
    // Released last, because the windows above were created with this module's instance.
    FreeLibrary(shell);
}

}  // namespace
}  // namespace kelv::ui
