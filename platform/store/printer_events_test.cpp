// What the spooler tells a printer's configuration module, through a module that logs
// each call with what the store answers at that moment: new attributes and another
// driver once a SetPrinterW change is stored, a user's connections, and the upgrade of
// every printer of a replaced driver (level 2 offered first, level 1 after a refusal).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "testing/root_fixture.h"
#include "win/spooler_events.h"
#include "win/windows.h"

namespace {

using kelv::testing::RootTest;

constexpr char16_t kDriver[] = u"Kelv Test Driver";
constexpr char16_t kOtherDriver[] = u"Kelv Other Driver";
constexpr char16_t kRecorder[] = u"libkelveventrecorder.so";
constexpr char kDriverFolder[] = "c/Windows/System32/spool/drivers/x64/3";

class PrinterEventsTest : public RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        kelv::testhooks::SetComputerName(u"PRINTHOST");
        CopyBuildFile("libkelveventrecorder.so", kDriverFolder);
        ASSERT_TRUE(AddDriver(kDriver, nullptr));
        ASSERT_TRUE(AddDriver(kOtherDriver, nullptr));
    }
    void TearDown() override {
        kelv::testhooks::SetComputerName(u"");
        RootTest::TearDown();
    }

    static BOOL AddDriver(const char16_t* name, const char16_t* help) {
        DRIVER_INFO_3W info{};
        info.cVersion = 3;
        info.pName = const_cast<LPWSTR>(name);
        info.pDriverPath = const_cast<LPWSTR>(u"drv.so");
        info.pDataFile = const_cast<LPWSTR>(u"model.DDD");
        info.pConfigFile = const_cast<LPWSTR>(kRecorder);
        info.pHelpFile = const_cast<LPWSTR>(help);
        return AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info));
    }
    static PRINTER_INFO_2W Info(const char16_t* name, const char16_t* driver, DWORD attributes) {
        PRINTER_INFO_2W info{};
        info.pPrinterName = const_cast<LPWSTR>(name);
        info.pDriverName = const_cast<LPWSTR>(driver);
        info.pPortName = const_cast<LPWSTR>(u"FILE:");
        info.Attributes = attributes;
        return info;
    }
    static HANDLE Add(const char16_t* name, const char16_t* driver = kDriver) {
        PRINTER_INFO_2W info = Info(name, driver, PRINTER_ATTRIBUTE_LOCAL);
        return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    }
    // The log lines written since the last call.
    std::vector<std::string> NewLines() {
        const std::string log = ReadHostFile("c/events.log");
        std::vector<std::string> lines;
        for (size_t at = taken_; at < log.size();) {
            const size_t end = log.find('\n', at);
            lines.push_back(log.substr(at, end - at));
            at = end == std::string::npos ? log.size() : end + 1;
        }
        taken_ = log.size();
        return lines;
    }

    size_t taken_ = 0;
};

using Lines = std::vector<std::string>;

// Each level-2 change is told after it is stored: the module reads the new attributes
// and the new driver back while it is being told.
TEST_F(PrinterEventsTest, SetPrinterTellsOfNewAttributesAndDriverOnceStored) {
    HANDLE printer = Add(u"Office");
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(NewLines(), Lines{"event 3 Office flags 0 stored 0x40 driver Kelv Test Driver"});
    const struct {
        const char16_t* driver;
        DWORD attributes;
        Lines told;
    } rows[] = {
        {kDriver, 0x48, {"event 7 Office flags 0 size 12 old 0x40 new 0x48 stored 0x48 driver Kelv Test Driver"}},
        {kDriver, 0x48, {}},  // nothing new
        {kOtherDriver, 0x48, {"event 3 Office flags 0 stored 0x48 driver Kelv Other Driver"}},
        {kDriver, 0x40,
         {"event 3 Office flags 0 stored 0x40 driver Kelv Test Driver",
          "event 7 Office flags 0 size 12 old 0x48 new 0x40 stored 0x40 driver Kelv Test Driver"}},
    };
    for (const auto& row : rows) {
        PRINTER_INFO_2W info = Info(u"Office", row.driver, row.attributes);
        ASSERT_TRUE(SetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(&info), 0)) << GetLastError();
        EXPECT_EQ(NewLines(), row.told);
    }
    // A refused change and the DEVMODE levels tell nothing.
    PRINTER_INFO_2W info = Info(u"Office", u"No Such Driver", 0x4C);
    EXPECT_FALSE(SetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(&info), 0));
    DEVMODEW devmode{};
    devmode.dmSize = sizeof devmode;
    PRINTER_INFO_8W level8{&devmode};
    EXPECT_TRUE(SetPrinterW(printer, 8, reinterpret_cast<LPBYTE>(&level8), 0));
    EXPECT_TRUE(SetPrinterW(printer, 9, reinterpret_cast<LPBYTE>(&level8), 0));
    EXPECT_EQ(NewLines(), Lines{});
    ClosePrinter(printer);
}

TEST_F(PrinterEventsTest, ConnectionsOfThisComputersPrinters) {
    HANDLE printer = Add(u"Office");
    ASSERT_NE(printer, nullptr);
    (void)NewLines();
    const struct {
        const char16_t* name;
        bool added;
    } names[] = {
        {u"Office", false},                  // a local printer needs no connection
        {u"\\\\ELSEWHERE\\Office", false},   // no other server is reachable
        {u"\\\\PRINTHOST\\Nobody", false},   // no such printer
        {u"\\\\PRINTHOST", false},           // no printer named
        {u"\\\\printhost\\office", true},
    };
    for (const auto& row : names) {
        SetLastError(0);
        EXPECT_EQ(AddPrinterConnectionW(const_cast<LPWSTR>(row.name)) != FALSE, row.added);
        if (!row.added) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
        }
    }
    EXPECT_EQ(NewLines(), Lines{"event 1 \\\\printhost\\office flags 0 stored 0x40 driver Kelv Test Driver"});
    // A second add keeps the one connection and tells nothing.
    EXPECT_TRUE(AddPrinterConnectionW(const_cast<LPWSTR>(u"\\\\PRINTHOST\\Office")));
    EXPECT_EQ(NewLines(), Lines{});
    EXPECT_TRUE(DeletePrinterConnectionW(const_cast<LPWSTR>(u"\\\\PRINTHOST\\OFFICE")));
    EXPECT_EQ(NewLines(), Lines{"event 2 \\\\PRINTHOST\\OFFICE flags 0 stored 0x40 driver Kelv Test Driver"});
    EXPECT_FALSE(DeletePrinterConnectionW(const_cast<LPWSTR>(u"\\\\PRINTHOST\\Office")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));

    // Deleting the printer ends its connections with it.
    EXPECT_TRUE(AddPrinterConnectionW(const_cast<LPWSTR>(u"\\\\PRINTHOST\\Office")));
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE admin = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"\\\\PRINTHOST\\Office"), &admin, &all));
    EXPECT_TRUE(DeletePrinter(admin));
    ClosePrinter(admin);
    EXPECT_FALSE(DeletePrinterConnectionW(const_cast<LPWSTR>(u"\\\\PRINTHOST\\Office")));
    ClosePrinter(printer);
}

// A replaced driver upgrades each of its printers, after the change is stored; a driver
// installed again as it was upgrades none.
TEST_F(PrinterEventsTest, ReplacedDriverUpgradesItsPrinters) {
    for (const char16_t* name : {u"Office", u"Lab"}) {
        HANDLE printer = Add(name);
        ASSERT_NE(printer, nullptr);
        ClosePrinter(printer);
    }
    HANDLE other = Add(u"Other", kOtherDriver);
    ASSERT_NE(other, nullptr);
    ClosePrinter(other);
    (void)NewLines();
    ASSERT_TRUE(AddDriver(kDriver, nullptr));
    EXPECT_EQ(NewLines(), Lines{});
    ASSERT_TRUE(AddDriver(kDriver, u"guide.hlp"));
    const std::string help = "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\guide.hlp";
    EXPECT_EQ(NewLines(),
              (Lines{"upgrade 2 Office driver Kelv Test Driver help " + help,
                     "upgrade 1 Office old folder (null) stored 0x40 driver Kelv Test Driver",
                     "upgrade 2 Lab driver Kelv Test Driver help " + help,
                     "upgrade 1 Lab old folder (null) stored 0x40 driver Kelv Test Driver"}));
    // A changed file of the driver is a replacement too.
    WriteHostFile("model.DDD", "other model bytes");
    DRIVER_INFO_3W info{};
    info.cVersion = 3;
    info.pName = const_cast<LPWSTR>(kOtherDriver);
    info.pDriverPath = const_cast<LPWSTR>(u"drv.so");
    const std::u16string data = kelv::testing::U16(root() + "/model.DDD");
    info.pDataFile = const_cast<LPWSTR>(data.c_str());
    info.pConfigFile = const_cast<LPWSTR>(kRecorder);
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info)));
    EXPECT_EQ(NewLines().size(), 2u) << "the printer of the other driver";
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info)));
    EXPECT_EQ(NewLines(), Lines{}) << "the same bytes again";
    WriteHostFile("model.DDD", "newer model bytes");
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info)));
    EXPECT_EQ(NewLines(), (Lines{"upgrade 2 Other driver Kelv Other Driver help (null)",
                                 "upgrade 1 Other old folder (null) stored 0x40 driver Kelv Other Driver"}));
}

// A module that fails what it is told changes nothing of what the spooler did: the
// call succeeds, the change stays stored, and the module's error does not leak out.
TEST_F(PrinterEventsTest, ARefusingModuleLeavesTheChangeDone) {
    HANDLE printer = Add(u"Office");
    ASSERT_NE(printer, nullptr);
    (void)NewLines();
    WriteHostFile("c/refuse", "");
    LPWSTR connection = const_cast<LPWSTR>(u"\\\\PRINTHOST\\Office");
    const std::string help = "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\guide.hlp";
    const struct {
        const char* what;
        std::function<BOOL()> call;
        Lines told;
    } rows[] = {
        {"new attributes",
         [&] {
             PRINTER_INFO_2W info = Info(u"Office", kDriver, 0x48);
             return SetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(&info), 0);
         },
         {"event 7 Office flags 0 size 12 old 0x40 new 0x48 stored 0x48 driver Kelv Test Driver refused"}},
        {"a connection",
         [&] { return AddPrinterConnectionW(connection); },
         {"event 1 \\\\PRINTHOST\\Office flags 0 stored 0x48 driver Kelv Test Driver refused"}},
        {"the same connection, kept", [&] { return AddPrinterConnectionW(connection); }, {}},
        {"the connection ended",
         [&] { return DeletePrinterConnectionW(connection); },
         {"event 2 \\\\PRINTHOST\\Office flags 0 stored 0x48 driver Kelv Test Driver refused"}},
        {"a replaced driver",
         [&] { return AddDriver(kDriver, u"guide.hlp"); },
         {"upgrade 2 Office driver Kelv Test Driver help " + help + " refused",
          "upgrade 1 Office old folder (null) stored 0x48 driver Kelv Test Driver refused"}},
        {"the printer deleted",
         [&] { return DeletePrinter(printer); },
         {"event 4 Office flags 0 stored 0x48 driver Kelv Test Driver refused"}},
    };
    for (const auto& row : rows) {
        SetLastError(0);
        EXPECT_TRUE(row.call()) << row.what << ": " << GetLastError();
        EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << row.what;
        EXPECT_EQ(NewLines(), row.told) << row.what;
    }
    // Each change stayed: the connection is gone and so is the printer.
    EXPECT_FALSE(DeletePrinterConnectionW(connection));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
    HANDLE again = nullptr;
    EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(u"Office"), &again, nullptr));
    ClosePrinter(printer);
}

}  // namespace
