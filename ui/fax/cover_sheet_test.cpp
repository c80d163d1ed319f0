// The cover sheet's parts without a window: form path names, the rules of paths the
// user names, the notes' line rule in code pages 1252 and 932, the preview's pixels
// and font heights, and the sample print's temporary files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/testhooks.h"
#include "testing/root_fixture.h"
#include "ui/fax/fax_cover.h"
#include "win/fs.h"

namespace kelv::ui {
namespace {

TEST(CoverFormPath, SplitsFolderAndNameAndKeepsTheNameRule) {
    const struct {
        const char16_t* path;
        const char16_t* folder;
        const char16_t* name;
        BOOL bad;
    } cases[] = {
        {u"C:\\forms\\cover.frm", u"C:\\forms", u"cover", FALSE},
        {u"a.b.frm", u"a.b.frm", u"a", TRUE},                 // two dots
        {u"C:\\f\\abcdefgh.frm", u"C:\\f", u"abcdefgh", FALSE},  // 8 characters
        {u"C:\\f\\abcdefghi.frm", u"C:\\f", u"abcdefghi", TRUE}, // 9
        {u"C:\\f\\noext", u"C:\\f", u"noext", TRUE},             // no dot
        {u"C:\\my.dir\\cover.frm", u"C:\\my.dir", u"cover", TRUE},  // a dot in the folder counts
        {u"", u"", u"", TRUE},
    };
    for (const auto& c : cases) {
        std::u16string folder, name;
        SplitFormPath(c.path, &folder, &name);
        EXPECT_EQ(folder, c.folder);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(IsBadFormFileName(c.path), c.bad) << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
    }
}

TEST(CoverUserPath, RefusesWhatThePathRulesForbidAndNeverCuts) {
    const std::u16string long127 = u"C:\\" + std::u16string(120, u'a') + u".kcf";
    ASSERT_EQ(long127.size(), 127u);
    const struct {
        std::u16string path;
        UserPathFault fault;
    } cases[] = {
        {u"C:\\forms\\cover.kcf", UserPathFault::kNone},
        {long127, UserPathFault::kNone},
        {long127 + u"x", UserPathFault::kTooLong},
        {u"", UserPathFault::kEmpty},
        {u"C:\\fo\x01rms\\a.kcf", UserPathFault::kControlCharacter},
        {u"C:\\forms\\a\tb.kcf", UserPathFault::kControlCharacter},
        {u"C:\\forms\\CON", UserPathFault::kDeviceName},
        {u"C:\\forms\\con.kcf", UserPathFault::kDeviceName},
        {u"C:\\LPT1\\a.kcf", UserPathFault::kDeviceName},
        {u"nul", UserPathFault::kDeviceName},
        {u"C:\\forms\\Com9 .kcf", UserPathFault::kDeviceName},
        {u"C:\\forms\\console.kcf", UserPathFault::kNone},
        {u"C:\\forms\\COM10.kcf", UserPathFault::kNone},
        {u"\\\\.\\pipe\\cover", UserPathFault::kDeviceNamespace},
        {u"\\\\?\\C:\\forms\\a.kcf", UserPathFault::kDeviceNamespace},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckUserPath(c.path.c_str(), 127), c.fault) << c.path.size();
}

// 40 bytes a line, 16 lines: typed breaks and wraps both count.
TEST(CoverNotesLines, SixteenLinesOfFortyBytesAtMost) {
    testhooks::SetAnsiCodePage(1252);
    auto lines = [](int n, int width) {
        std::string s;
        for (int i = 0; i < n; ++i) s += (i ? "\r\n" : "") + std::string(static_cast<size_t>(width), 'a');
        return s;
    };
    const struct {
        std::string text;
        bool refused;
    } cases[] = {
        {lines(16, 40), false},
        {lines(17, 1), true},                       // the 17th typed line
        {std::string(640, 'a'), false},             // 16 wrapped lines
        {std::string(641, 'a'), true},              // a 17th wrapped line
        {lines(15, 40) + "\r\n" + std::string(41, 'a'), true},  // the 16th line wraps into a 17th
        {lines(15, 1) + "\r\n" + std::string(40, 'a'), false},
        {"", false},
    };
    for (const auto& c : cases) {
        std::string kept;
        EXPECT_EQ(CheckLineLimitsAnsi(c.text, 40, 16, false, &kept), c.refused) << c.text.size();
        if (!c.refused) {
            EXPECT_EQ(kept, c.text);
        }
    }
    // The length guard: 16 x 42 x 2 - 2 bytes or more are refused whatever they hold.
    std::string kept;
    EXPECT_TRUE(CheckLineLimitsAnsi(std::string(1342, '\n'), 40, 16, false, &kept));
}

// In code page 932 a double-byte character never straddles the 40-byte edge: one that
// would start at byte 40 opens the next line.
TEST(CoverNotesLines, DoubleByteCharactersWrapWhole) {
    testhooks::SetAnsiCodePage(932);
    const std::string kanji = "\x88\x9f";  // one double-byte character
    std::string line = std::string(39, 'a') + kanji;  // 41 bytes: the character wraps
    std::string kept;
    EXPECT_FALSE(CheckLineLimitsAnsi(line, 40, 2, false, &kept));
    EXPECT_EQ(kept, line);
    EXPECT_TRUE(CheckLineLimitsAnsi(line, 40, 1, false, &kept));
    std::string exact = std::string(38, 'a') + kanji;  // 40 bytes: fits one line
    EXPECT_FALSE(CheckLineLimitsAnsi(exact, 40, 1, false, &kept));
    testhooks::SetAnsiCodePage(1252);
}

// 202 mm of the page onto 203 pixels whatever the print quality; whole millimetres;
// the origin at 7 pixels.
TEST(CoverPreview, PixelsAndFontHeights) {
    const struct {
        int tenths;
        int pixel;
    } positions[] = {{0, 7}, {9, 7}, {250, 32}, {259, 32}, {1010, 108}, {1234, 130}, {2020, 210}};
    for (int dpi : {600, 300}) {
        for (const auto& p : positions) EXPECT_EQ(PreviewPixel(p.tenths, dpi), p.pixel) << p.tenths << " at " << dpi;
    }
    // 12 pt at 600 dpi is 100 dots; 100 x 203 / (600 x 202 / 25.4) = 4.25.
    EXPECT_EQ(PreviewFontHeight(120, 600), -4);
    EXPECT_EQ(PreviewFontHeight(125, 600), -4);  // the size counts in whole points
    EXPECT_EQ(PreviewFontHeight(240, 600), -8);
    EXPECT_EQ(PreviewFontHeight(120, 300), -4);
    EXPECT_EQ(PreviewFontHeight(360, 600), -12);  // 300 dots x 0.04254 = 12.76
    EXPECT_EQ(PreviewPixel(250, 0), 7);
    EXPECT_EQ(PreviewFontHeight(120, 0), 0);
}

// The sample print's one recipient: the list's first as it is; with an empty list a
// blank one whose mailbox and relay box numbers are 1 and nothing else set.
TEST(CoverSample, OneRecipientEvenWithAnEmptyList) {
    const FaxRecipient blank = SampleRecipient(nullptr);
    EXPECT_EQ(blank.BoxNumber, 1);
    EXPECT_EQ(blank.RelayId, 1);
    FaxRecipient expected{};
    expected.BoxNumber = 1;
    expected.RelayId = 1;
    EXPECT_EQ(std::memcmp(&blank, &expected, sizeof expected), 0);
    FaxRecipient first{};
    first.Number[0] = u'5';
    first.BoxKind = 2;
    first.RelayId = 7;
    const FaxRecipient taken = SampleRecipient(&first);
    EXPECT_EQ(std::memcmp(&taken, &first, sizeof first), 0);
}

class CoverFiles : public kelv::testing::RootTest {
  protected:
    std::string Host(const std::u16string& windows) {
        std::string out = root() + "/";
        out += static_cast<char>(std::tolower(static_cast<int>(windows[0])));
        for (size_t i = 2; i < windows.size(); ++i)
            out += windows[i] == u'\\' ? '/' : static_cast<char>(windows[i]);
        return out;
    }
};

// A temporary file of the user's own folder, readable by the user alone; a name too
// long for its setting leaves no file behind.
TEST_F(CoverFiles, SampleTempFilesArePrivateAndNeverCut) {
    std::u16string path;
    bool too_long = true;
    ASSERT_NE(MakeSampleTempFile(128, &path, &too_long), 0u);
    EXPECT_FALSE(too_long);
    EXPECT_NE(path.find(u"QZF"), std::u16string::npos);
    struct stat st {};
    ASSERT_EQ(stat(Host(path).c_str(), &st), 0) << Host(path);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(DeleteFileW(path.c_str()));

    std::u16string short_path;
    EXPECT_EQ(MakeSampleTempFile(5, &short_path, &too_long), 0u);
    EXPECT_TRUE(too_long);
    EXPECT_TRUE(short_path.empty());
    WCHAR folder[MAX_PATH + 1] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    for (const auto& entry : std::filesystem::directory_iterator(Host(folder)))
        EXPECT_EQ(entry.path().filename().string().find("QZF"), std::string::npos) << entry.path();
}

// The form file is opened only to learn it can be read: a vanished file, a path too
// long for its setting and a device name all fail.
TEST_F(CoverFiles, FormFileOpensOnlyWhenItIsThereAndItsPathIsSound) {
    WriteHostFile("c/forms/cover.kcf", "form");
    EXPECT_TRUE(CanOpenFormFile(u"C:\\forms\\cover.kcf", 127));
    EXPECT_TRUE(std::filesystem::exists(root() + "/c/forms/cover.kcf"));
    std::filesystem::remove(root() + "/c/forms/cover.kcf");
    EXPECT_FALSE(CanOpenFormFile(u"C:\\forms\\cover.kcf", 127));
    const std::u16string deep = u"C:\\forms\\" + std::u16string(120, u'd') + u"\\a.kcf";
    WriteHostFile("c/forms/" + std::string(120, 'd') + "/a.kcf", "form");
    EXPECT_FALSE(CanOpenFormFile(deep.c_str(), 127));
    EXPECT_TRUE(CanOpenFormFile(deep.c_str(), 258));
    EXPECT_FALSE(CanOpenFormFile(u"C:\\forms\\nul.kcf", 127));
    EXPECT_FALSE(CanOpenFormFile(u"", 127));
}

}  // namespace
}  // namespace kelv::ui
