// Test support of the printer-data and per-user stores: a root with one installed
// printer opened for administration, and helpers to read raw printer data.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testhooks.h"
#include "testing/root_fixture.h"
#include "win/windows.h"

namespace kelv::settings::testing {

// Gives store tests a fresh root with one installed printer and an open handle to it. SetUp
// selects the user alice, adds driver and printer, then opens the printer with full access;
// TearDown closes the handle before the root goes away. RawValue reads printer data directly, so a
// test can check stored bytes without the code under test.
inline constexpr char16_t kTestPrinter[] = u"Kelv Store Printer";

class PrinterStoreTest : public kelv::testing::RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        kelv::testhooks::SetUserName(u"alice");
        AddTestPrinter(kTestPrinter);
        printer_ = OpenForAdmin(kTestPrinter);
        ASSERT_NE(printer_, nullptr);
    }
    void TearDown() override {
        if (printer_) ClosePrinter(printer_);
        RootTest::TearDown();
    }
    static void AddTestPrinter(const char16_t* name) {
        DRIVER_INFO_3W driver{};
        driver.pName = const_cast<LPWSTR>(u"Kelv Store Driver");
        driver.pDriverPath = const_cast<LPWSTR>(u"kelvgr.so");
        driver.pDataFile = const_cast<LPWSTR>(u"KVC5500.DDD");
        driver.pConfigFile = const_cast<LPWSTR>(u"kelvui.so");
        (void)AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&driver));
        PRINTER_INFO_2W info{};
        info.pPrinterName = const_cast<LPWSTR>(name);
        info.pDriverName = driver.pName;
        info.pPortName = const_cast<LPWSTR>(u"FILE:");
        info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
        HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
        ASSERT_NE(added, nullptr);
        // This handle is dropped because tests work through the one from OpenForAdmin, which asks
        // for PRINTER_ALL_ACCESS.
        ClosePrinter(added);
    }
    static HANDLE OpenForAdmin(const char16_t* name) {
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
        HANDLE h = nullptr;
        return OpenPrinterW(const_cast<LPWSTR>(name), &h, &defaults) ? h : nullptr;
    }
    // A raw printer-data value, or nullopt-like empty with found=false.
    bool RawValue(const std::u16string& name, std::vector<uint8_t>* bytes, DWORD* type = nullptr) const {
        DWORD needed = 0;
        DWORD t = 0;
        // The first call asks for the size alone. A value with content answers ERROR_MORE_DATA, an
        // empty one ERROR_SUCCESS; other codes mean it cannot be read.
        DWORD rc = GetPrinterDataW(printer_, const_cast<LPWSTR>(name.c_str()), &t, nullptr, 0, &needed);
        if (rc != ERROR_MORE_DATA && rc != ERROR_SUCCESS) return false;
        bytes->assign(needed, 0);
        rc = GetPrinterDataW(printer_, const_cast<LPWSTR>(name.c_str()), &t, bytes->data(), needed, &needed);
        if (type) *type = t;
        return rc == ERROR_SUCCESS;
    }
    static std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 1) {
        std::vector<uint8_t> v(n);
        // The i / 251 term breaks the period of 256 that i * 7 has in a byte. With seed 1, byte 0
        // is 1 and byte 256 is 2, so swapped or repeated blocks show up.
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + seed + i / 251);
        return v;
    }
    HANDLE printer_ = nullptr;
};

}  // namespace kelv::settings::testing
