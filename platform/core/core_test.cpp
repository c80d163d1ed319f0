// Path mapping under the root and UTF conversion: the seam every area relies on.
#include "core/core.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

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

TEST_F(HostPathTest, FindsExistingNamesWithoutRegardToCase) {
    WriteHostFile("c/Windows/System32/Kelv.CFG", "x");
    auto host = HostPath(u"c:\\WINDOWS\\system32\\kelv.cfg");
    ASSERT_TRUE(host);
    EXPECT_EQ(*host, root() + "/c/Windows/System32/Kelv.CFG");
    auto back = WindowsPath(*host);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, u"C:\\Windows\\System32\\Kelv.CFG");
}

TEST_F(HostPathTest, RefusesLinksThatLeadOutOfTheRoot) {
    std::filesystem::create_directories(root() + "/c");
    ASSERT_EQ(symlink("/etc", (root() + "/c/out").c_str()), 0);
    SetLastError(0);
    EXPECT_FALSE(HostPath(u"C:\\out\\passwd"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Utf, RoundTripsAndReplacesIllFormedInput) {
    std::u16string text = u"A\u00e9\u65e5\U0001F600";
    EXPECT_EQ(ToUtf16(ToUtf8(text)), text);
    EXPECT_EQ(ToUtf16("\xC3"), u"\uFFFD");                 // cut sequence
    EXPECT_EQ(ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");       // over-long form
    EXPECT_EQ(ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");  // lone surrogate
}

}  // namespace
}  // namespace kelv::platform
