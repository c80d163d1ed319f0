// Path mapping under the root and UTF conversion: the seam every area relies on.
#include "core/core.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "platform/utf8.h"
#include "testing/root_fixture.h"
#include "win/kernel.h"

namespace kelv::platform {
namespace {

using kelv::testing::RootTest;

class HostPathTest : public RootTest {};

TEST_F(HostPathTest, MapsDrivesAndSeparators) {
    struct Case {
        std::u16string in;
        std::string out;  // relative to the root
    } cases[] = {
        {u"C:\\Windows\\System32", "/c/Windows/System32"},
        {u"c:/temp/a.txt", "/c/temp/a.txt"},
        {u"C:\\a\\.\\b\\..\\c", "/c/a/c"},
        {u"\\spool\\x", "/c/spool/x"},
        {u"rel\\file", "/c/rel/file"},
        {u"D:\\data", "/d/data"},
        {u"C:\\name. ", "/c/name"},
        {u"C:/a\\\\b//c/", "/c/a/b/c"},
        {u"C:\\a\\b\\..\\..", "/c"},
        // No devices among these.
        {u"C:\\com0\\console\\lpt10\\nulx.d\\auxiliary", "/c/com0/console/lpt10/nulx.d/auxiliary"},
        // Names in UTF-8, a pair of surrogates as one code point, a lone one replaced.
        {u"C:\\\u00dcn\u00efcode\\\u540d\u524d", "/c/\xC3\x9Cn\xC3\xAF" "code/\xE5\x90\x8D\xE5\x89\x8D"},
        {u"C:\\\U0001F600\\\xD800x", "/c/\xF0\x9F\x98\x80/\xEF\xBF\xBDx"},
    };
    for (const Case& c : cases) {
        auto host = HostPath(c.in);
        ASSERT_TRUE(host.has_value()) << kelv::testing::U8(c.in);
        EXPECT_EQ(*host, root() + c.out) << kelv::testing::U8(c.in);
    }
}

TEST_F(HostPathTest, RefusesPathsThatLeaveTheRoot) {
    struct Case {
        std::u16string in;
        DWORD error;
    } cases[] = {
        {u"C:\\..\\..\\etc\\passwd", ERROR_ACCESS_DENIED},
        {u"..\\x", ERROR_ACCESS_DENIED},
        {u"/etc/passwd", ERROR_ACCESS_DENIED},
        {u"\\\\server\\share\\x", ERROR_ACCESS_DENIED},
        {u"\\\\.\\PhysicalDrive0", ERROR_ACCESS_DENIED},
        {u"C:\\temp\\NUL", ERROR_ACCESS_DENIED},
        {u"C:\\temp\\com1.txt", ERROR_ACCESS_DENIED},
        {u"C:\\temp\\CoM9 .log", ERROR_ACCESS_DENIED},
        {u"C:\\temp\\conOUT$.txt\\x", ERROR_ACCESS_DENIED},
        {u"C:\\a\\Lpt1. \\..", ERROR_ACCESS_DENIED},  // refused though a later ".." drops it
        {u"C:\\a?b", ERROR_INVALID_NAME},
        {u"C:\\a\\b:stream", ERROR_INVALID_NAME},
        {u"", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(HostPath(c.in).has_value()) << kelv::testing::U8(c.in);
        EXPECT_EQ(GetLastError(), c.error) << kelv::testing::U8(c.in);
    }
}

// A path without a drive's root starts at the current folder, which ".." can climb out
// of no further than the drive's folder.
TEST_F(HostPathTest, RelativePathsStartAtTheCurrentFolder) {
    SetCurrentDirectoryPath(u"C:\\work\\here");
    struct Case {
        std::u16string in;
        const char* out;  // relative to the root; null: refused
    } cases[] = {
        {u"file.txt", "/c/work/here/file.txt"},
        {u"sub/./f", "/c/work/here/sub/f"},
        {u"C:sub\\f", "/c/work/here/sub/f"},
        {u"C:", "/c/work/here"},
        {u"..\\x", "/c/work/x"},
        {u"..\\..\\x", "/c/x"},
        {u"..\\..\\..\\x", nullptr},
        {u"\\top", "/c/top"},
        {u"C:\\top", "/c/top"},
    };
    std::vector<std::string> answers, expected;
    for (const Case& c : cases) {
        SetLastError(0);
        std::optional<std::string> host = HostPath(c.in);
        answers.push_back(kelv::testing::U8(c.in) + " -> " +
                          (host ? *host : "refused " + std::to_string(GetLastError())));
        expected.push_back(kelv::testing::U8(c.in) + " -> " +
                           (c.out ? root() + c.out : "refused " + std::to_string(ERROR_ACCESS_DENIED)));
    }
    SetCurrentDirectoryPath(u"C:\\");  // the process's: the next test starts at the drive's folder
    EXPECT_EQ(answers, expected);
}

TEST_F(HostPathTest, FindsExistingNamesWithoutRegardToCase) {
    WriteHostFile("c/Windows/System32/Kelv.CFG", "x");
    auto host = HostPath(u"c:\\WINDOWS\\system32\\kelv.cfg");
    ASSERT_TRUE(host);
    EXPECT_EQ(*host, root() + "/c/Windows/System32/Kelv.CFG");
    auto back = WindowsPath(*host);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, u"C:\\Windows\\System32\\Kelv.CFG");
}

TEST_F(HostPathTest, KeepsNamesOnDiskAndTheRestAsGiven) {
    WriteHostFile("c/Windows/System32/Kelv.CFG", "x");
    struct Case {
        std::u16string in;
        std::string out;  // relative to the root
    } cases[] = {
        {u"C:\\Windows\\System32\\Kelv.CFG", "/c/Windows/System32/Kelv.CFG"},
        {u"C:\\windows\\SYSTEM32\\New.txt", "/c/Windows/System32/New.txt"},  // a new name in a known folder
        {u"C:\\Windows\\System32\\new.TXT", "/c/Windows/System32/new.TXT"},
        {u"C:\\WINDOWS\\Absent\\kelv.cfg", "/c/Windows/Absent/kelv.cfg"},  // nothing past a missing folder
        {u"C:\\Windows\\System32\\kelv.cfg\\x", "/c/Windows/System32/Kelv.CFG/x"},
        {u"C:\\", "/c"},
        {u"E:\\Windows", "/e/Windows"},  // a drive without a folder
    };
    for (const Case& c : cases) {
        auto host = HostPath(c.in);
        ASSERT_TRUE(host.has_value()) << kelv::testing::U8(c.in);
        EXPECT_EQ(*host, root() + c.out) << kelv::testing::U8(c.in);
    }
}

TEST_F(HostPathTest, RefusesLinksThatLeadOutOfTheRoot) {
    std::filesystem::create_directories(root() + "/c");
    ASSERT_EQ(symlink("/etc", (root() + "/c/out").c_str()), 0);
    SetLastError(0);
    EXPECT_FALSE(HostPath(u"C:\\out\\passwd"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// A path that was fine once is looked at again each time: a link put in its place
// afterwards is refused when it leads out of the root and followed when it stays in.
TEST_F(HostPathTest, ChecksLinksAtEachCall) {
    const std::string inside = root() + "/c/Inside";
    std::filesystem::create_directories(inside);
    struct Case {
        const char* place;  // relative to the root: a folder first, then a link
        std::string target;
        std::u16string path;
        const char* allowed_as;  // relative to the root; null: refused
    } cases[] = {
        {"c/Jobs", "/etc", u"C:\\Jobs\\passwd", nullptr},
        {"c/Spool/Printers", "/etc", u"C:\\Spool\\Printers\\passwd", nullptr},
        {"c/Spool/page.txt", "/etc/passwd", u"C:\\spool\\PAGE.txt", nullptr},  // found without regard to case
        {"c/Spool/new", "/etc", u"C:\\Spool\\new\\absent.txt", nullptr},  // a new name past the link
        {"d", "/etc", u"D:\\passwd", nullptr},                           // the drive folder itself
        {"c/Kept", inside, u"C:\\Kept\\x.txt", "/c/Kept/x.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        const std::string place = root() + "/" + c.place;
        WriteHostFile(std::string(c.place) + "/passwd", "x");
        ASSERT_TRUE(HostPath(c.path).has_value());
        std::filesystem::remove_all(place);
        ASSERT_EQ(symlink(c.target.c_str(), place.c_str()), 0);
        SetLastError(0);
        std::optional<std::string> host = HostPath(c.path);
        if (c.allowed_as) {
            ASSERT_TRUE(host.has_value());
            EXPECT_EQ(*host, root() + c.allowed_as);
        } else {
            EXPECT_FALSE(host.has_value());
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        }
    }
}

// The root is the folder it leads to now: a root named through a link follows the
// link, and a root set anew or named by KELV_ROOT takes over at once.
TEST_F(HostPathTest, FollowsTheRootWhereverItIsSet) {
    const std::string one = root() + "/one", two = root() + "/two", link = root() + "/link";
    std::filesystem::create_directories(one);
    std::filesystem::create_directories(two);
    ASSERT_EQ(symlink(one.c_str(), link.c_str()), 0);
    const char* saved_env = getenv("KELV_ROOT");
    const std::optional<std::string> saved = saved_env ? std::optional<std::string>(saved_env) : std::nullopt;

    std::vector<std::string> answers;
    // Each root asked for also names the drive of host paths under it, and no other's.
    std::vector<std::string> windows_answers;
    auto answer = [&] {
        for (const std::string& folder : {one, two}) {
            std::optional<std::u16string> windows = WindowsPath(folder + "/c/x.txt");
            windows_answers.push_back(windows ? kelv::testing::U8(*windows) : "none");
        }
        std::optional<std::string> host = HostPath(u"C:\\x.txt");
        answers.push_back(host ? *host : "refused");
    };
    kelv::testhooks::SetRoot(link);
    answer();
    answer();  // asked again with nothing changed
    ASSERT_EQ(unlink(link.c_str()), 0);
    ASSERT_EQ(symlink(two.c_str(), link.c_str()), 0);
    answer();
    kelv::testhooks::SetRoot(one);
    answer();
    kelv::testhooks::SetRoot("");
    setenv("KELV_ROOT", two.c_str(), 1);
    answer();

    if (saved)
        setenv("KELV_ROOT", saved->c_str(), 1);
    else
        unsetenv("KELV_ROOT");
    kelv::testhooks::SetRoot(root());
    EXPECT_EQ(answers, (std::vector<std::string>{one + "/c/x.txt", one + "/c/x.txt", two + "/c/x.txt",
                                                 one + "/c/x.txt", two + "/c/x.txt"}));
    EXPECT_EQ(windows_answers, (std::vector<std::string>{"C:\\x.txt", "none", "C:\\x.txt", "none", "none",
                                                         "C:\\x.txt", "C:\\x.txt", "none", "none", "C:\\x.txt"}));
    EXPECT_TRUE(std::filesystem::is_directory(two + "/c"));  // a new root gets its drive folder
}

// A root named relative to the current host folder is the folder of that name in the
// folder current at each call: existing files and new names alike, plain names or not.
TEST_F(HostPathTest, ARelativeRootFollowsTheCurrentHostFolder) {
    const std::string one = root() + "/one", two = root() + "/two";
    for (const std::string& place : {one, two}) {
        std::filesystem::create_directories(place + "/r/c/docs");
        std::filesystem::create_directories(place + "/s");
        std::ofstream(place + "/r/c/docs/x.txt") << place;
    }
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    std::vector<std::string> answers;
    auto answer = [&answers](const char16_t* path) {
        std::optional<std::string> host = HostPath(path);
        answers.push_back(host ? *host : "refused");
    };
    kelv::testhooks::SetRoot("r");
    for (const std::string& place : {one, two, one}) {
        ASSERT_EQ(chdir(place.c_str()), 0);
        answer(u"C:\\docs\\x.txt");
        answer(u"C:\\DOCS\\X.TXT");
        answer(u"C:\\docs\\new.txt");
    }
    kelv::testhooks::SetRoot("s/../r");
    ASSERT_EQ(chdir(two.c_str()), 0);
    answer(u"C:\\docs\\x.txt");
    ASSERT_EQ(chdir(saved), 0);
    kelv::testhooks::SetRoot(root());
    std::vector<std::string> expected;
    for (const std::string& place : {one, two, one})
        for (const char* file : {"x.txt", "x.txt", "new.txt"}) expected.push_back(place + "/r/c/docs/" + file);
    expected.push_back(two + "/r/c/docs/x.txt");
    EXPECT_EQ(answers, expected);
}

// The program's own path is the file itself, links resolved, as the loader names it.
TEST(Program, IsNamedByItsCanonicalPath) {
    EXPECT_EQ(ProgramHostPath(), std::filesystem::canonical("/proc/self/exe").string());
    EXPECT_EQ(ProgramLink(), std::filesystem::read_symlink("/proc/self/exe").string());
}

TEST(Utf, RoundTripsAndReplacesIllFormedInput) {
    std::u16string text = u"A\u00e9\u65e5\U0001F600";
    EXPECT_EQ(ToUtf16(ToUtf8(text)), text);
    EXPECT_EQ(ToUtf16("\xC3"), u"\uFFFD");                 // cut sequence
    EXPECT_EQ(ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");       // over-long form
    EXPECT_EQ(ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");  // lone surrogate
}

// The code-point encoder at the edges of each length, and past the last code point.
TEST(Utf, EncodesCodePointsAtTheEdgesOfEachLength) {
    const struct {
        char32_t c;
        std::string bytes;
    } cases[] = {
        {0x00, std::string(1, '\0')}, {0x7F, "\x7F"},     {0x80, "\xC2\x80"},         {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},     {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"}, {0x110000, ""},
    };
    for (const auto& c : cases) {
        std::string out = "x";
        utf8::Append(c.c, &out);
        EXPECT_EQ(out, "x" + c.bytes) << std::hex << static_cast<uint32_t>(c.c);
    }
}

}  // namespace
}  // namespace kelv::platform
