// kelvdq: exports exactly the two item-engine entries, and works when the loader
// finds it by its Windows name in the driver folder.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "testing/elf_symbols.h"
#include "settingsaccess/kelvdq.h"
#include "testing/root_fixture.h"
#include "win/windows.h"

namespace kelv::settingsaccess {
namespace {

using kelv::testing::DefinedDynamicSymbols;

using kelv::settings::DriverDevmode;
using kelv::settings::PrinterData;

using kelv::testing::ReadWholeFile;

// Tests the built library as its users meet it: the first test compares the dynamic symbols of the
// file in the build output with a fixed list, the second loads a copy from the driver folder and
// calls it. The second goes through the two looked-up entries alone. One DriverDevmode and one
// PrinterData carry its state from call to call, so the read of item 5121 depends on the write
// before it.
class KelvdqTest : public kelv::testing::RootTest {};

// The sets must be equal, so an extra export fails the test just as a missing one does; a change
// to the exported calls needs the same change in this list.
TEST_F(KelvdqTest, ExportsTheSettingsAccessApiAndTheTwoItemEntries) {
    const std::string image = ReadWholeFile(BuildOut() + "/libkelvdq.so");
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(DefinedDynamicSymbols(image),
              (std::set<std::string>{"DMA_AccessibleData",     "DMA_ApplyData",
                                     "DMA_DeleteData",         "DMA_EnumDMAID_ByTargetInfo",
                                     "DMA_ExtractDocProp",     "DMA_ExtractDocPropEx",
                                     "DMA_ExtractOneTime",     "DMA_ExtractOneTimeEx",
                                     "DMA_GetFaxAddressNum",   "DMA_GetLogFontData",
                                     "DMA_GetNameFromInfo",    "DMA_GetStringData",
                                     "DMA_GetStringData_StrLength", "DMA_GetUserSettingInfo",
                                     "DMA_GetValue",           "DMA_QueryStructSize",
                                     "DMA_ReplaceDocProp",     "DMA_SetFaxAddressNum",
                                     "DMA_SetLogFontData",     "DMA_SetStringData",
                                     "DMA_SetStringData_StrLength", "DMA_SetUserSettingInfo",
                                     "DMA_SetValue",           "DllMain",
                                     "dma_GetValue",           "dma_SetValue"}));
}

TEST_F(KelvdqTest, LoadsByItsWindowsNameFromTheDriverFolder) {
    // The copy has to be in place before the load, which asks for the .dll name although the file
    // on the host is a .so.
    WriteHostFile("c/Windows/System32/spool/drivers/x64/3/libkelvdq.so",
                  ReadWholeFile(BuildOut() + "/libkelvdq.so"));
    HMODULE module = LoadLibraryW(u"kelvdq.dll");
    ASSERT_NE(module, nullptr) << "last error " << GetLastError();
    auto get =
        reinterpret_cast<DmaGetValueProc>(reinterpret_cast<void*>(GetProcAddress(module, kGetValueExport)));
    auto set =
        reinterpret_cast<DmaSetValueProc>(reinterpret_cast<void*>(GetProcAddress(module, kSetValueExport)));
    ASSERT_NE(get, nullptr);
    ASSERT_NE(set, nullptr);

    auto dm = std::make_unique<DriverDevmode>();
    auto pd = std::make_unique<PrinterData>();
    // Two numbers travel in one value: 600 * 65536 + 300 = 39321900, whose high word 600 lands in
    // dmPrintQuality and low word 300 in dmYResolution.
    uint64_t value = 600u * 65536 + 300;
    EXPECT_EQ(set(14, dm.get(), pd.get(), 5, 4, &value), 0);
    EXPECT_EQ(dm->dm.dmPrintQuality, 600);
    EXPECT_EQ(dm->dm.dmYResolution, 300);
    const char16_t* name = u"Office";
    // For a string the slot holds the pointer to the text, hence &name; the size 14 is in bytes,
    // six letters and the ending zero at two bytes each.
    EXPECT_EQ(set(5121, dm.get(), pd.get(), 6, 14, &name), 0);
    const uint8_t* stored = reinterpret_cast<const uint8_t*>(pd.get()) + 18;
    const uint8_t expected[] = {'O', 0, 'f', 0, 'f', 0, 'i', 0, 'c', 0, 'e', 0, 0, 0};
    EXPECT_EQ(std::memcmp(stored, expected, sizeof expected), 0);

    WORD type = 0;
    LONG size = 0;
    uint64_t slot = 0;
    // Starts at a value other than the expected 2, so the check below proves that the call wrote
    // it.
    WORD block = 9;
    EXPECT_EQ(get(5121, dm.get(), pd.get(), &type, &size, &slot, &block), 0);
    EXPECT_EQ(type, 6);
    EXPECT_EQ(size, 14);
    // The read answers a place, not a pointer: 18 is the same offset in PrinterData at which the
    // bytes were compared above.
    EXPECT_EQ(slot, 18u);
    EXPECT_EQ(block, 2);
    EXPECT_EQ(get(26, dm.get(), pd.get(), &type, &size, &slot, &block), 1);
    EXPECT_EQ(set(270, dm.get(), pd.get(), 5, 4, &value), 2);
    // Unloading comes last because get and set point into the module.
    EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
}  // namespace kelv::settingsaccess
