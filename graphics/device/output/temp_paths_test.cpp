// Canonical paths and the own-temp-file test that guard the clean-up of stale files.
#include <gtest/gtest.h>

#include "device/output/driver_io.h"

namespace kelv::device {
namespace {

TEST(TempPaths, CanonicalFormOrRefusal) {
    struct Case {
        const char16_t* in;
        const char16_t* out;  // null: refused
    };
    // In the third row the two .. parts take away Temp and me, which leaves Users before
    // Windows\win.ini. C:QZP1.tmp fails for want of a backslash after the colon, while C:\Temp\a:b
    // gets past that test and is refused for the colon inside a part.
    const Case cases[] = {
        {u"c:\\Users\\me\\Temp\\QZP1.tmp", u"C:\\Users\\me\\Temp\\QZP1.tmp"},
        {u"C:/Users//me/./Temp/QZP1.tmp", u"C:\\Users\\me\\Temp\\QZP1.tmp"},
        {u"C:\\Users\\me\\Temp\\..\\..\\Windows\\win.ini", u"C:\\Users\\Windows\\win.ini"},
        {u"C:\\Temp\\", u"C:\\Temp\\"},
        {u"C:\\..\\x", nullptr},
        {u"Temp\\QZP1.tmp", nullptr},
        {u"\\\\server\\share\\QZP1.tmp", nullptr},
        {u"C:QZP1.tmp", nullptr},
        {u"C:\\Temp\\a:b", nullptr},
        {u"", nullptr},
    };
    for (const Case& c : cases) {
        std::u16string out;
        const bool ok = CanonicalPath(c.in, out);
        EXPECT_EQ(ok, c.out != nullptr);
        // `out` is compared only for accepted paths; a refused row checks the answer alone.
        if (c.out != nullptr) {
            EXPECT_EQ(out, std::u16string(c.out));
        }
    }
}

TEST(TempPaths, OnlyOurPrefixDirectlyInsideTheTempFolder) {
    const std::u16string folder = u"C:\\Users\\me\\Temp\\";
    struct Case {
        const char16_t* path;
        bool ours;
    };
    // The second row differs from the first in letter case only. Most refused rows break a single
    // rule: prefix, extension, subfolder or folder. TempX shows why the folder's closing backslash
    // counts: the X stands where that backslash should be. The last row is the folder itself,
    // refused because no name follows it.
    const Case cases[] = {
        {u"C:\\Users\\me\\Temp\\QZP1A.tmp", true},
        {u"C:\\users\\ME\\temp\\qzp1a.TMP", true},
        {u"C:\\Users\\me\\Temp\\ABC1A.tmp", false},
        {u"C:\\Users\\me\\Temp\\QZP1A.doc", false},
        {u"C:\\Users\\me\\Temp\\sub\\QZP1A.tmp", false},
        {u"C:\\Users\\me\\TempX\\QZP1A.tmp", false},
        {u"C:\\Windows\\QZP1A.tmp", false},
        {u"C:\\Users\\me\\Temp\\", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsOwnTempFile(c.path, folder, u"QZP"), c.ours);
    }
}

}  // namespace
}  // namespace kelv::device
