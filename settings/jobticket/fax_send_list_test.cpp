// Fax temporary files in the user's register (real files and registry of the test
// root), the send list fetch, and the grey conversion.
#include "settings/jobticket/fax_send_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "settings/jobticket/fax_lines.h"
#include "settings/services/le_bytes.h"
#include "testing/root_fixture.h"

namespace kelv::settings {
namespace {

constexpr WCHAR kBaseA[] = u"Software\\Kelv\\Test\\";
constexpr WCHAR kBaseB[] = u"Software\\Kelv\\Test\\User\\";
// This must stay kBaseB plus "TempFile", the key of register B. Values() reads this key alone, so
// records written to register A would not show in the counts below.
constexpr WCHAR kRegisterB[] = u"Software\\Kelv\\Test\\User\\TempFile";

// The temp folder is the user's own: the cases run as one user.
class FaxTempFileTest : public kelv::testing::RootTest {
  protected:
    // The user name has to match the faxuser folder in the test paths. Under another name those
    // files would lie outside the user's temp folder, and the purge would leave them in place.
    void SetUp() override {
        RootTest::SetUp();
        kelv::testhooks::SetUserName(u"faxuser");
    }
    // Moves the last write time back by whole days. The purge keeps files for 604800 seconds, so
    // an age of 1 day (86400) is inside the limit and 8 days (691200) is past it.
    void Age(const std::string& relative, int days) {
        const auto path = std::filesystem::path(root()) / relative;
        std::filesystem::last_write_time(
            path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * days));
    }
    bool HostFileExists(const std::string& relative) {
        return std::filesystem::exists(std::filesystem::path(root()) / relative);
    }
    // Lists the value names of register B. A key that cannot be opened gives an empty list, so a
    // missing key and an empty one look the same to the cases.
    std::vector<std::u16string> Values() {
        std::vector<std::u16string> names;
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kRegisterB, 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
        for (DWORD i = 0;; ++i) {
            WCHAR name[256];
            // RegEnumValueW takes the room here and returns the name's length in the same
            // variable, so it has to be set again on each turn.
            DWORD size = 256;
            if (RegEnumValueW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            names.emplace_back(name);
        }
        RegCloseKey(key);
        return names;
    }
};

TEST_F(FaxTempFileTest, RegisterOnceAndPurgeByOwnerAndAge) {
    WriteHostFile("c/Users/faxuser/AppData/Local/Temp/QZF1.tmp", "fax");
    HWND window = kelv::testhooks::CreateHeadlessWindow(false);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(RegisterFaxTempFileUnder(kBaseA, kBaseB, window,
                                         u"C:\\Users\\faxuser\\AppData\\Local\\Temp\\QZF1.tmp"));
    // The same file in other letter case must find the first record: one value stays, not two.
    ASSERT_TRUE(RegisterFaxTempFileUnder(kBaseA, kBaseB, window,
                                         u"c:\\users\\faxuser\\appdata\\local\\temp\\qzf1.TMP"));
    EXPECT_EQ(Values(), std::vector<std::u16string>{u"TSndInfo_1"});
    // The owner window is gone but the file is a day old: kept.
    DestroyWindow(window);
    Age("c/Users/faxuser/AppData/Local/Temp/QZF1.tmp", 1);
    // The reader may be null here because both bases are given.
    PurgeFaxTempFiles(nullptr, kBaseA, kBaseB);
    EXPECT_EQ(Values().size(), 1u);
    EXPECT_TRUE(HostFileExists("c/Users/faxuser/AppData/Local/Temp/QZF1.tmp"));
    // Seven days and more: the record and the file go.
    Age("c/Users/faxuser/AppData/Local/Temp/QZF1.tmp", 8);
    PurgeFaxTempFiles(nullptr, kBaseA, kBaseB);
    EXPECT_TRUE(Values().empty());
    EXPECT_FALSE(HostFileExists("c/Users/faxuser/AppData/Local/Temp/QZF1.tmp"));
}

TEST_F(FaxTempFileTest, RecordsNamingOtherPathsNeverDeleteThem) {
    WriteHostFile("c/keep/important.txt", "data");
    WriteHostFile("c/Users/faxuser/AppData/Local/Temp/sub/deep.tmp", "data");
    ASSERT_TRUE(RegisterFaxTempFileUnder(kBaseA, kBaseB, nullptr, u"C:\\keep\\important.txt"));
    // Five steps up from Temp lead through Local, AppData, faxuser and Users to C:\, so this path
    // starts like a temp file but names C:\keep\important.txt. It still gets a record of its own
    // beside the plain spelling, which is why four values are counted.
    ASSERT_TRUE(RegisterFaxTempFileUnder(
        kBaseA, kBaseB, nullptr,
        u"C:\\Users\\faxuser\\AppData\\Local\\Temp\\..\\..\\..\\..\\..\\keep\\important.txt"));
    ASSERT_TRUE(RegisterFaxTempFileUnder(kBaseA, kBaseB, nullptr,
                                         u"C:\\Users\\faxuser\\AppData\\Local\\Temp\\sub\\deep.tmp"));
    // No such file was written. Its record must go as well, although there is nothing to delete.
    ASSERT_TRUE(RegisterFaxTempFileUnder(kBaseA, kBaseB, nullptr,
                                         u"C:\\Users\\faxuser\\AppData\\Local\\Temp\\gone.tmp"));
    EXPECT_EQ(Values().size(), 4u);
    // Thirty days is well past the limit, so age gives no reason to keep these two files; the rule
    // about the folder alone protects them.
    Age("c/keep/important.txt", 30);
    Age("c/Users/faxuser/AppData/Local/Temp/sub/deep.tmp", 30);
    PurgeFaxTempFiles(nullptr, kBaseA, kBaseB);
    EXPECT_TRUE(Values().empty());
    EXPECT_TRUE(HostFileExists("c/keep/important.txt"));
    EXPECT_TRUE(HostFileExists("c/Users/faxuser/AppData/Local/Temp/sub/deep.tmp"));
    // Without a model both bases are needed.
    EXPECT_FALSE(RegisterFaxTempFileUnder(nullptr, kBaseB, nullptr,
                                          u"C:\\Users\\faxuser\\AppData\\Local\\Temp\\x.tmp"));
}

TEST_F(FaxTempFileTest, FetchChecksTagAndLength) {
    std::vector<BYTE> block(kFaxBlockHeaderBytes + kFaxRecipientBytes, 0);
    const std::u16string tag = u"TSND001";
    // Each character takes two bytes, low byte first: 'T' is stored as 54 00, and the seven
    // characters fill bytes 0 to 13.
    for (size_t i = 0; i < tag.size(); ++i) detail::put_le16(block.data() + 2 * i, tag[i]);
    detail::put_le16(block.data() + kFaxCountOffset, 1);
    uint16_t count = 0;
    BYTE* copy = FetchFaxSendListBlock(nullptr, 0, static_cast<DWORD>(block.size()), block.data(), &count);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(FreeFaxSendListBlock(copy));
    // The count still says one recipient, but the length covers just the header, so the block is
    // shorter than its recipients.
    EXPECT_EQ(FetchFaxSendListBlock(nullptr, 0, kFaxBlockHeaderBytes, block.data(), &count), nullptr);
    // Changes the low byte of the first character, so the tag reads XSND001 while length and count
    // stay valid.
    block[0] = 'X';
    EXPECT_EQ(FetchFaxSendListBlock(nullptr, 0, static_cast<DWORD>(block.size()), block.data(), &count),
              nullptr);
    EXPECT_TRUE(FreeFaxSendListBlock(nullptr));
}

TEST(ConvertRgbToGrayTest, EqualBytesPassAndOthersMix) {
    // Four pixels of three bytes, two to a row, with no padding between the rows. The weights 85,
    // 86 and 85 add up to 256, so equal bytes keep their value: 7 x 256 >> 8 = 7.
    const BYTE pixels[] = {7, 7, 7, 255, 0, 0, 0, 255, 0, 10, 20, 30};
    BYTE grey[4] = {};
    ConvertRgbToGray(pixels, grey, 2, 2);
    // (255 + 0) x 85 >> 8 = 84; 255 x 86 >> 8 = 85; (10 + 30) x 85 + 20 x 86 = 5120 >> 8 = 20.
    EXPECT_EQ(grey[0], 7);
    EXPECT_EQ(grey[1], 84);
    EXPECT_EQ(grey[2], 85);
    EXPECT_EQ(grey[3], 20);
}

}  // namespace
}  // namespace kelv::settings
