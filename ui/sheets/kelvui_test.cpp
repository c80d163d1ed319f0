// kelvui: exports exactly its entry points, loads by its Windows name from the driver
// folder, and answers the print system's calls for an installed sample printer.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "testing/keep_mapped.h"
#include "testing/elf_symbols.h"
#include "platform/testhooks.h"
#include "settings/devmode/device_caps.h"
#include "settings/items/default_settings.h"
#include "settings/model/model_context_test_support.h"
#include "ui/kelvui.h"
#include "testing/root_fixture.h"

namespace kelv::ui {
namespace {

using kelv::testing::DefinedDynamicSymbols;

using kelv::settings::testing::PrinterModelTest;

using kelv::testing::ReadWholeFile;

constexpr char kDriverFolder[] = "c/Windows/System32/spool/drivers/x64/3/";

class KelvuiTest : public PrinterModelTest {
  protected:
    void SetUp() override {
        PrinterModelTest::SetUp();
        for (const char* f : {"libkelvui.so", "kelvui.xrs", "kelvrs.xrs"}) LinkBuildFile(f, kDriverFolder);
        // The same built file in every case: mapped once per program.
        kelv::testing::KeepMapped(root() + "/" + kDriverFolder + "libkelvui.so");
        module_ = LoadLibraryW(u"kelvui.dll");
        ASSERT_NE(module_, nullptr) << "last error " << GetLastError();
        caps_ = reinterpret_cast<DrvDeviceCapabilitiesProc>(
            reinterpret_cast<void*>(GetProcAddress(module_, kDeviceCapabilitiesExport)));
        convert_ = reinterpret_cast<DrvConvertDevModeProc>(
            reinterpret_cast<void*>(GetProcAddress(module_, kConvertDevModeExport)));
        query_ = reinterpret_cast<DevQueryPrintExProc>(
            reinterpret_cast<void*>(GetProcAddress(module_, kQueryPrintExport)));
        ASSERT_TRUE(caps_ && convert_ && query_);
        printer_ = AddPrinter("Sample", "");
        ASSERT_NE(printer_, nullptr);
    }
    void TearDown() override {
        if (module_ != nullptr) FreeLibrary(module_);
        PrinterModelTest::TearDown();
    }
    HMODULE module_ = nullptr;
    HANDLE printer_ = nullptr;
    DrvDeviceCapabilitiesProc caps_ = nullptr;
    DrvConvertDevModeProc convert_ = nullptr;
    DevQueryPrintExProc query_ = nullptr;
};

TEST(KelvuiExports, ExactlyTheEntryPoints) {
    const char* out = std::getenv("KELV_BUILD_OUT");
    ASSERT_NE(out, nullptr);
    const std::string image = ReadWholeFile(std::string(out) + "/libkelvui.so");
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(DefinedDynamicSymbols(image),
              (std::set<std::string>{"DllInitialize", "DrvDeviceCapabilities", "DrvConvertDevMode", "DevQueryPrintEx",
                                     "DrvDocumentEvent", "DrvDocumentPropertySheets", "DrvDevicePropertySheets",
                                     "PrinterProperties", "DrvDocumentProperties", "DrvAdvancedDocumentProperties",
                                     "DrvQueryColorProfile", "DrvPrinterEvent", "DrvUpgradePrinter",
                                     "GetUpgradedPrinterData"}));
}

TEST_F(KelvuiTest, DeviceCapabilitiesOfTheSamplePrinter) {
    const DWORD count = caps_(printer_, const_cast<LPWSTR>(u"ignored"), kelv::settings::kDcPapers, nullptr, nullptr);
    ASSERT_GT(static_cast<LONG>(count), 0);
    std::vector<WORD> papers(count);
    EXPECT_EQ(caps_(printer_, nullptr, kelv::settings::kDcPapers, papers.data(), nullptr), count);
    EXPECT_EQ(caps_(printer_, nullptr, kelv::settings::kDcEmfCompliant, nullptr, nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(caps_(printer_, nullptr, kelv::settings::kDcSize, nullptr, nullptr), 220u);
}

TEST_F(KelvuiTest, ConvertDevModeKeepsItsLastErrorAcrossTheTrace) {
    // Tracing on, entry and exit lines included.
    WriteHostFile(std::string(kDriverFolder) + "kelv.cfg", "[LOG]\nLog=0x3\n");
    std::vector<BYTE> out(1604);
    LONG size = 1603;
    SetLastError(0);
    EXPECT_FALSE(convert_(const_cast<LPWSTR>(u"Sample"), nullptr, reinterpret_cast<DEVMODEW*>(out.data()), &size, 1));
    EXPECT_EQ(size, 1604);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    SetLastError(0);
    EXPECT_FALSE(convert_(nullptr, nullptr, nullptr, &size, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(convert_(const_cast<LPWSTR>(u"No Such Printer"), nullptr, nullptr, &size, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // Driver defaults, then the defaults converted: copied unchanged.
    size = 1604;
    EXPECT_TRUE(convert_(const_cast<LPWSTR>(u"Sample"), nullptr, reinterpret_cast<DEVMODEW*>(out.data()), &size, 4));
    std::vector<BYTE> again(1604);
    EXPECT_TRUE(convert_(const_cast<LPWSTR>(u"Sample"), reinterpret_cast<DEVMODEW*>(out.data()),
                         reinterpret_cast<DEVMODEW*>(again.data()), &size, 1));
    EXPECT_EQ(out, again);
    EXPECT_FALSE(convert_(const_cast<LPWSTR>(u"Sample"), reinterpret_cast<DEVMODEW*>(out.data()),
                          reinterpret_cast<DEVMODEW*>(again.data()), &size, 2));
}

// DocumentProperties without a sheet, as an application calls it, with every item of the
// DEVMODEs traced: a DEVMODE of the public part alone (220 bytes, in a buffer of exactly
// that size) and one whose text fields fill their room without a terminator are read only
// as far as they declare, and both come back whole.
TEST_F(KelvuiTest, DocumentPropertiesReadsOnlyTheDeclaredDevmode) {
    auto document = reinterpret_cast<DrvDocumentPropertiesProc>(
        reinterpret_cast<void*>(GetProcAddress(module_, kDocumentPropertiesExport)));
    ASSERT_NE(document, nullptr);
    // A printer with the model's INI file: opening its model reads the trace settings again.
    HANDLE printer = AddPrinter("Traced", "", "KVC5500L.cfg", ReadWholeFile(BuildOut() + "/KVC5500L.cfg"));
    ASSERT_NE(printer, nullptr);
    std::vector<BYTE> defaults(1604);
    ASSERT_EQ(document(nullptr, printer, nullptr, reinterpret_cast<DEVMODEW*>(defaults.data()), nullptr,
                       DM_OUT_BUFFER),
              IDOK);
    // Trace on (1) with public (0x10) and private (0x20) items in every dump.
    WriteHostFile(std::string(kDriverFolder) + "kelv.cfg", "[LOG]\nLog=0x31\n");
    std::vector<BYTE> unterminated = defaults;
    for (size_t at : {size_t{0}, size_t{102}})  // dmDeviceName, dmFormName: 32 characters each
        for (size_t i = 0; i < 64; i += 2) unterminated[at + i] = 'X', unterminated[at + i + 1] = 0;
    std::vector<BYTE> shorter(defaults.begin(), defaults.begin() + 220);
    shorter[70] = shorter[71] = 0;  // dmDriverExtra
    for (const std::vector<BYTE>* given : {&shorter, &unterminated}) {
        SCOPED_TRACE(given->size());
        std::unique_ptr<BYTE[]> in(new BYTE[given->size()]);
        std::memcpy(in.get(), given->data(), given->size());
        std::vector<BYTE> out(1604);
        EXPECT_EQ(document(nullptr, printer, nullptr, reinterpret_cast<DEVMODEW*>(out.data()),
                           reinterpret_cast<DEVMODEW*>(in.get()), DM_IN_BUFFER | DM_OUT_BUFFER),
                  IDOK);
        EXPECT_EQ(reinterpret_cast<DEVMODEW*>(out.data())->dmSize, 220);
    }
    const std::string log = ReadHostFile("c/DEBUG_LOG/WIN2000/DDI_FAXUI_TRACE_LOG.txt");
    EXPECT_NE(log.find("<INPUT  DEVMODE>"), std::string::npos) << log.substr(0, 400);
    // Tracing off again for the cases after this one.
    WriteHostFile(std::string(kDriverFolder) + "kelv.cfg", "[LOG]\nLog=0\n");
    EXPECT_EQ(document(nullptr, printer, nullptr, reinterpret_cast<DEVMODEW*>(defaults.data()), nullptr,
                       DM_OUT_BUFFER),
              IDOK);
}

TEST_F(KelvuiTest, QueryPrintExplainsABadDevmode) {
    EXPECT_FALSE(query_(nullptr));
    DEVQUERYPRINT_INFO info{};
    info.cbSize = sizeof info;
    EXPECT_TRUE(query_(&info));  // no DEVMODE

    std::vector<BYTE> good(1604);
    LONG size = 1604;
    ASSERT_TRUE(convert_(const_cast<LPWSTR>(u"Sample"), nullptr, reinterpret_cast<DEVMODEW*>(good.data()), &size, 4));
    info.pDevMode = reinterpret_cast<DEVMODEW*>(good.data());
    EXPECT_TRUE(query_(&info));

    // A bare public DEVMODE exactly as long as it says.
    std::unique_ptr<BYTE[]> bare(new BYTE[156]());
    const WORD spec = 0x401, bare_size = 156;
    std::memcpy(bare.get() + 64, &spec, 2);
    std::memcpy(bare.get() + 68, &bare_size, 2);
    info.pDevMode = reinterpret_cast<DEVMODEW*>(bare.get());
    WCHAR text[10];
    std::fill(std::begin(text), std::end(text), u'#');
    info.pszErrorStr = text;
    info.cchErrorStr = 10;
    EXPECT_FALSE(query_(&info));
    EXPECT_EQ(std::u16string(text), u"Invalid D");
    EXPECT_EQ(info.cchNeeded, 27u);
}

TEST(FormatErrorText, PiecesFitWholeOrNotAtAll) {
    WCHAR buffer[16];
    DWORD needed = 0;
    EXPECT_EQ(FormatErrorText(nullptr, buffer, 16, &needed, u"%s=%d%c%z", u"abc", 42, u'!'), 8u);
    EXPECT_EQ(std::u16string(buffer), u"abc=42!z");
    EXPECT_EQ(needed, 9u);
    EXPECT_EQ(FormatErrorText(nullptr, buffer, 6, &needed, u"%s|%X", nullptr, 0xABCDEFu), 2u);
    EXPECT_EQ(std::u16string(buffer), u" |");
    EXPECT_EQ(needed, 9u);
    // Without a needed count the walk stops at the first piece that does not fit.
    EXPECT_EQ(FormatErrorText(nullptr, buffer, 4, nullptr, u"%sZ", u"toolong"), 0u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(FormatErrorText(nullptr, nullptr, 0, &needed, u"%u", 12345u), 0u);
    EXPECT_EQ(needed, 6u);
}

}  // namespace
}  // namespace kelv::ui
