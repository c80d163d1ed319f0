// The built kelvrs.xrs installed beside the driver loads as the data-only resource
// module and answers its texts.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/root_fixture.h"
#include "win/windows.h"

namespace {

class KelvrsTest : public kelv::testing::RootTest {};

TEST_F(KelvrsTest, InstalledModuleAnswersItsStrings) {
    CopyBuildFile("kelvrs.xrs", "c/Windows/System32/spool/drivers/x64/3");
    HMODULE module = LoadLibraryExW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kelvrs.xrs", nullptr,
                                    LOAD_WITH_ALTERED_SEARCH_PATH | DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module, nullptr) << GetLastError();
    WCHAR text[64];
    ASSERT_GT(LoadStringW(module, 2, text, 64), 0);
    EXPECT_EQ(std::u16string(text), u"1.0.0.0");
    EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
