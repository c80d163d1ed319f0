// Contract of the scripted common dialogs and the recorded shell and help calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "testing/root_fixture.h"
#include "win/commdlg.h"
#include "win/fs.h"
#include "win/kernel.h"
#include "win/loader.h"

namespace {

using kelv::testhooks::FileDialogAnswer;

// The scripts, records and help viewers belong to the process, so TearDown has to empty them or
// one test's leftovers would reach the next. Clearing the scripts comes first, then the records
// are taken and dropped, and the viewers are closed before the base fixture is torn down.
class CommonDialogs : public kelv::testing::RootTest {
  protected:
    void TearDown() override {
        kelv::testhooks::ScriptFileDialogAnswers({});
        kelv::testhooks::ScriptColorDialogAnswers({});
        kelv::testhooks::TakeFileDialogs();
        kelv::testhooks::TakeColorDialogs();
        kelv::testhooks::TakeHelpCalls();
        kelv::testhooks::TakeShellExecutes();
        HtmlHelpW(nullptr, nullptr, HH_CLOSE_ALL, 0);
        // Closing the viewers is itself a recorded help call, so the list is emptied once more.
        kelv::testhooks::TakeHelpCalls();
        RootTest::TearDown();
    }
};

TEST_F(CommonDialogs, FileDialogsAnswerFromTheScript) {
    // The folder must exist because OFN_PATHMUSTEXIST is set below and the accepted answer lies in
    // it.
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Forms", nullptr));
    WCHAR name[32] = u"cover";
    WCHAR title[16] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    // The literal's own terminator follows the last \0 and supplies the empty name that ends the
    // list.
    ofn.lpstrFilter = u"Cover pages\0*.cov\0All files\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = name;
    ofn.nMaxFile = 32;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = 16;
    ofn.lpstrInitialDir = u"C:\\Forms";
    ofn.lpstrDefExt = u"cov";
    ofn.Flags = OFN_READONLY | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NONETWORKBUTTON;
    // The first answer names a missing folder and is refused; the second is taken.
    kelv::testhooks::ScriptFileDialogAnswers({{true, u"C:\\Nowhere\\a.cov"}, {true, u"C:\\Forms\\memo"}, {false, u""}});
    // This one call uses up two answers, the refused path and the accepted one, which leaves the
    // Cancel for the next dialog.
    ASSERT_TRUE(GetSaveFileNameW(&ofn));
    EXPECT_EQ(std::u16string(name), u"C:\\Forms\\memo.cov");  // the default extension added
    // "C:\Forms\" is 9 characters long, so the name starts at index 9. Its dot is at 13, which
    // puts the extension at 14.
    EXPECT_EQ(ofn.nFileOffset, 9);
    EXPECT_EQ(ofn.nFileExtension, 14);
    EXPECT_EQ(std::u16string(title), u"memo.cov");
    // Cancel: FALSE with no extended error.
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    // Zero is what tells a Cancel from a failure, as both return FALSE.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    // No answers left: Cancel too.
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    const auto records = kelv::testhooks::TakeFileDialogs();
    // One record per call, not per answer: the refused path adds none of its own.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(records[0].save);
    // The text the buffer held on entry, although the call has since written the chosen path over
    // it.
    EXPECT_EQ(records[0].preset, u"cover");
    EXPECT_EQ(records[0].initial_dir, u"C:\\Forms");
    ASSERT_EQ(records[0].filter.size(), 2u);
    EXPECT_EQ(records[0].filter[1].second, u"*.*");
    // The sum of the four flags set above: 0x1, 0x4, 0x800 and 0x20000.
    EXPECT_EQ(records[0].flags, 0x20805u);
    EXPECT_EQ(records[0].result, u"C:\\Forms\\memo.cov");
    EXPECT_FALSE(records[1].save);
    EXPECT_TRUE(records[1].result.empty());

    // A buffer too small: FNERR_BUFFERTOOSMALL with the size needed in its first character.
    ofn.nMaxFile = 8;
    // The path has 22 characters and the buffer is declared as 8, so 23 is reported with the
    // terminator counted.
    kelv::testhooks::ScriptFileDialogAnswers({{true, u"C:\\Forms\\long name.cov"}});
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
    EXPECT_EQ(name[0], 23);
    // A size that matches neither accepted layout, so the call fails before it looks at any
    // answer.
    ofn.lStructSize = 20;
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
}

// The colour dialog and HTML Help are reached through LoadLibraryW and GetProcAddress, which also
// checks that the modules are registered with these exports. ShellExecuteW is called directly.
TEST_F(CommonDialogs, ColourDialogShellAndHelpThroughTheirModules) {
    COLORREF custom[16];
    custom[0] = 0x0000FF;
    for (int i = 1; i < 16; ++i) custom[i] = 0xFFFFFF;
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof cc;
    cc.rgbResult = 0x0000FF;
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT | CC_FULLOPEN;
    HMODULE comdlg = LoadLibraryW(u"comdlg32.dll");
    auto choose = reinterpret_cast<BOOL(WINAPI*)(LPCHOOSECOLORW)>(
        reinterpret_cast<void*>(GetProcAddress(comdlg, "ChooseColorW")));
    ASSERT_NE(choose, nullptr);
    // One accepted colour, then a negative value for Cancel.
    kelv::testhooks::ScriptColorDialogAnswers({0x00FF00, -1});
    EXPECT_TRUE(choose(&cc));
    EXPECT_EQ(cc.rgbResult, 0x00FF00u);
    EXPECT_FALSE(choose(&cc));  // cancelled
    // Cancel leaves the colour from the first call in place.
    EXPECT_EQ(cc.rgbResult, 0x00FF00u);
    const auto colours = kelv::testhooks::TakeColorDialogs();
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_EQ(colours[0].initial, 0x0000FFu);
    // CC_RGBINIT is 1 and CC_FULLOPEN is 2.
    EXPECT_EQ(colours[0].flags, 3u);
    // The last of the sixteen custom colours, which shows that the whole array was copied.
    EXPECT_EQ(colours[0].custom[15], 0xFFFFFFu);
    FreeLibrary(comdlg);

    // Values above 32 mean success for ShellExecuteW; the null file in the next call answers 2.
    EXPECT_GT(reinterpret_cast<uintptr_t>(ShellExecuteW(nullptr, u"open", u"http://192.0.2.7/", u"", u"", SW_SHOW)), 32u);
    EXPECT_LE(reinterpret_cast<uintptr_t>(ShellExecuteW(nullptr, u"open", nullptr, nullptr, nullptr, SW_SHOW)), 32u);
    const auto shell = kelv::testhooks::TakeShellExecutes();
    ASSERT_EQ(shell.size(), 2u);
    EXPECT_EQ(shell[0].file, u"http://192.0.2.7/");
    EXPECT_EQ(shell[0].show, SW_SHOW);

    HMODULE hh = LoadLibraryW(u"hhctrl.ocx");
    auto help = reinterpret_cast<HtmlHelpWProc>(reinterpret_cast<void*>(GetProcAddress(hh, "HtmlHelpW")));
    ASSERT_NE(help, nullptr);
    // No viewer is open yet, and asking for its handle must not create one.
    EXPECT_EQ(help(nullptr, u"C:\\help\\kelv.chm", HH_GET_WIN_HANDLE, reinterpret_cast<DWORD_PTR>(u"main")), nullptr);
    HWND viewer = help(nullptr, u"C:\\help\\kelv.chm", HH_HELP_CONTEXT, 2001);
    EXPECT_NE(viewer, nullptr);
    // The same file name finds the window that the context command opened.
    EXPECT_EQ(help(nullptr, u"C:\\help\\kelv.chm", HH_GET_WIN_HANDLE, reinterpret_cast<DWORD_PTR>(u"main")), viewer);
    EXPECT_EQ(help(nullptr, nullptr, HH_CLOSE_ALL, 0), nullptr);
    EXPECT_FALSE(IsWindow(viewer));
    const auto calls = kelv::testhooks::TakeHelpCalls();
    // The early handle query and the closing call count too, so the context command is at index 1.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1].command, static_cast<UINT>(HH_HELP_CONTEXT));
    EXPECT_EQ(calls[1].data, 2001u);
    EXPECT_EQ(calls[2].data_text, u"main");
    FreeLibrary(hh);
}

}  // namespace
