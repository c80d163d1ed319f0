// The rule for paths the user names on the fax page (the address-book file, the phone
// book): refused whole, never cut.
#include <gtest/gtest.h>

#include <string>

#include "fax_page_internal.h"

namespace kelv::ui::faxpage {
namespace {

TEST(FaxUserPaths, TooLongControlCharactersDevicesAndPipesAreRefused) {
    const std::u16string folder = u"C:\\Books\\";
    const struct {
        std::u16string path;
        bool accepted;
    } rows[] = {
        {u"C:\\Books\\team.csv", true},
        {u"", true},                                                // no file named yet
        {folder + std::u16string(260 - folder.size(), u'a'), true},  // 260 characters fit
        {folder + std::u16string(261 - folder.size(), u'a'), false}, // one more is refused, not cut
        {u"C:\\Books\\te\tam.csv", false},
        {u"C:\\Books\\team\x7F.csv", false},
        {u"C:\\Books\\CON", false},
        {u"C:\\Books\\con.csv", false},  // a device with an extension is the device
        {u"C:\\Books\\LPT1.txt", false},
        {u"C:\\COM9\\book.csv", false},  // any component
        {u"C:\\Books\\nul .csv", false},
        {u"C:\\Books\\CONSOLE.csv", true},
        {u"C:\\Books\\COM0.csv", true},
        {u"\\\\.\\pipe\\book", false},
        {u"\\\\?\\C:\\Books\\team.csv", false},
        {u"//./pipe/book", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.path.begin(), r.path.end()));
        EXPECT_EQ(IsAcceptableUserPath(r.path), r.accepted);
    }
}

}  // namespace
}  // namespace kelv::ui::faxpage
