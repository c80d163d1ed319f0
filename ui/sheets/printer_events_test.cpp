// Opening a printer as the user of the shell process: the ",LocalOnly" cut stays inside
// the name, the thread is itself again afterwards, and without a shell nothing opens.
#include <gtest/gtest.h>

#include <string>

#include <cstring>
#include <vector>

#include "platform/testhooks.h"
#include "settings/jobticket/settings_package.h"
#include "settings/services/settings_utilities.h"
#include "settings/model/model_context_test_support.h"
#include "ui/property_sheets.h"

namespace kelv::ui {
namespace {

class ShellUserTest : public settings::testing::PrinterModelTest {
  protected:
    void TearDown() override {
        kelv::testhooks::ClearPlantedProcesses();
        PrinterModelTest::TearDown();
    }
    static std::u16string User() {
        WCHAR name[257] = {};
        DWORD length = 257;
        return GetUserNameW(name, &length) ? std::u16string(name) : u"?";
    }
};

TEST_F(ShellUserTest, OpensUnderTheShellUserAndReverts) {
    ASSERT_NE(AddPrinter("Office", ""), nullptr);
    const std::u16string self = User();
    HANDLE printer = nullptr;
    EXPECT_FALSE(OpenPrinterAsShellUser(u"Office", &printer, nullptr)) << "no shell process";

    kelv::testhooks::PlantProcess(u"notepad.exe", u"someone");
    kelv::testhooks::PlantProcess(u"EXPLORER.EXE", u"shelluser");
    const struct {
        const char16_t* name;
        bool opens;
    } rows[] = {{u"Office", true}, {u"Office,LocalOnly", true}, {u"Office,LocalOnly,x", true}, {u"Other", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name, row.name + std::char_traits<char16_t>::length(row.name)));
        printer = nullptr;
        EXPECT_EQ(OpenPrinterAsShellUser(row.name, &printer, nullptr) != FALSE, row.opens);
        if (printer != nullptr) ClosePrinter(printer);
        EXPECT_EQ(User(), self) << "the thread is itself again";
    }
}

// The spooler forms of the model's papers: a user paper slot's form is 210 x 297 mm with
// the printable area its record's margins leave (4.2 mm on each side on the sample).
TEST_F(ShellUserTest, UserSlotFormsKeepTheirRecordsMargins) {
    HANDLE printer = AddPrinter("Office", "");
    ASSERT_NE(printer, nullptr);
    settings::testing::ContextPtr context(settings::OpenModelContext(printer));
    ASSERT_NE(context, nullptr);
    WCHAR name[64] = {};
    ASSERT_TRUE(settings::FormatUserPaperName(0, name));
    (void)DeleteFormW(printer, name);  // made afresh: the walk keeps a form the spooler has
    ASSERT_TRUE(AddModelPaperForms(printer, context.get()));
    DWORD needed = 0;
    (void)GetFormW(printer, name, 1, nullptr, 0, &needed);
    ASSERT_GT(needed, 0u);
    std::vector<BYTE> bytes(needed);
    ASSERT_TRUE(GetFormW(printer, name, 1, bytes.data(), needed, &needed));
    const auto* form = reinterpret_cast<const FORM_INFO_1W*>(bytes.data());
    EXPECT_EQ(form->Size.cx, 210000);
    EXPECT_EQ(form->Size.cy, 297000);
    EXPECT_EQ(form->ImageableArea.left, 4200);
    EXPECT_EQ(form->ImageableArea.top, 4200);
    EXPECT_EQ(form->ImageableArea.right, 205800);
    EXPECT_EQ(form->ImageableArea.bottom, 292800);
}

// A stored fax block of 87 recipients (more than 16 bits of bytes) is saved again whole
// by the upgrade: 87 x 742 + 1442 bytes.
TEST_F(ShellUserTest, UpgradeKeepsALargeFaxBlockWhole) {
    HANDLE printer = AddPrinter("Office", "");
    ASSERT_NE(printer, nullptr);
    settings::testing::ContextPtr context(settings::OpenModelContext(printer));
    ASSERT_NE(context, nullptr);
    constexpr DWORD kCount = 87, kBytes = kCount * 742 + 1442;
    std::vector<BYTE> block(kBytes, 0);
    const char16_t tag[8] = u"TSND001";
    std::memcpy(block.data(), tag, sizeof tag);
    block[16] = kCount;
    block[kBytes - 1] = 0x5A;  // the last recipient's last byte
    std::vector<BYTE> extension(4292, 0);
    ASSERT_TRUE(settings::MakeDefaultExtension(printer, extension.data()));
    ASSERT_TRUE(settings::SaveSettingsPackage(printer, context.get(), nullptr, settings::kPackageTargetPrinterData,
                                              block.data(), kBytes, extension.data(), nullptr, 0, nullptr, 0));
    ASSERT_TRUE(UpgradePrinterData(printer, context.get(), TRUE));
    BYTE* fax = nullptr;
    ASSERT_TRUE(settings::LoadSettingsPackage(printer, context.get(), nullptr, settings::kPackageTargetPrinterData, &fax,
                                              extension.data(), nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(fax, nullptr);
    EXPECT_EQ(fax[16], kCount);
    EXPECT_GE(GlobalSize(fax), kBytes);
    EXPECT_EQ(fax[kBytes - 1], 0x5A);
    GlobalFree(fax);
}

}  // namespace
}  // namespace kelv::ui
