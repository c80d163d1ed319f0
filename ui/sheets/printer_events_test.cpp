// Opening a printer as the user of the shell process: the ",LocalOnly" cut stays inside
// the name, the thread is itself again afterwards, and without a shell nothing opens.
#include <gtest/gtest.h>

#include <string>

#include "platform/testhooks.h"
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

}  // namespace
}  // namespace kelv::ui
