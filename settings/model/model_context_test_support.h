// Test support for the model context: installs a printer whose driver's data file is a
// model compiled from a small source (or the sample model), with the model's INI file
// beside it, through the spooler's own driver installation.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/model/model_test_support.h"
#include "settings/model/model_context.h"

namespace kelv::settings::testing {

inline constexpr char16_t kTestDriverName[] = u"Kelv Test Driver";

class PrinterModelTest : public ModelFileTest {
  protected:
    void TearDown() override {
        for (HANDLE h : printers_) ClosePrinter(h);
        ModelFileTest::TearDown();
    }

    // Compiles `yaml` into C:\models\ (files named as the source says), writes `ini` as
    // `ini_name` there when given, installs a driver with the main file as its data
    // file and adds printer `name`. Answers an open handle (closed after the test).
    HANDLE AddPrinter(const std::string& name, const std::string& yaml, const std::string& ini_name = "",
                      const std::string& ini = "") {
        std::vector<std::u16string> files;
        if (yaml.empty()) {
            InstallSample();
            for (const char* f :
                 {"KVC5500.DDD", "KVC5500L.DDD", "kvc5500m.xrs", "kvc5500a.xrs", "kvc5500l.xrs"})
                files.push_back(kModelFolderWin + kelv::testing::U16(f));
        } else {
            const std::vector<kelv::testing::CompiledModelFile> compiled = kelv::testing::CompileModelSource(yaml);
            if (compiled.empty()) return nullptr;
            for (const auto& f : compiled) {
                WriteHostFile(kModelFolder + f.name, std::string(f.bytes.begin(), f.bytes.end()));
                if (f.name.ends_with(".DDD")) files.push_back(kModelFolderWin + kelv::testing::U16(f.name));
            }
        }
        if (!ini_name.empty()) {
            WriteHostFile(kModelFolder + ini_name, ini);
            files.push_back(kModelFolderWin + kelv::testing::U16(ini_name));
        }
        return AddPrinterWithDataFile(name, files.front(),
                                      std::vector<std::u16string>(files.begin() + 1, files.end()));
    }

    // A printer whose driver names `data_file` (a path, or a bare name recorded only);
    // a driver of another name may bring a help file.
    HANDLE AddPrinterWithDataFile(const std::string& name, std::u16string data_file,
                                  const std::vector<std::u16string>& dependents = {},
                                  const char16_t* driver_name = kTestDriverName, std::u16string help_file = {}) {
        std::u16string driver_path = u"kelvgr.dll", config = u"kelvui.dll";
        std::u16string list;
        for (const std::u16string& d : dependents) list += d + u'\0';
        list += u'\0';
        DRIVER_INFO_3W info{};
        info.cVersion = 3;
        info.pName = const_cast<LPWSTR>(driver_name);
        info.pDriverPath = driver_path.data();
        info.pDataFile = data_file.data();
        info.pConfigFile = config.data();
        info.pDependentFiles = list.data();
        if (!help_file.empty()) info.pHelpFile = help_file.data();
        info.pDefaultDataType = const_cast<LPWSTR>(u"RAW");
        EXPECT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
        std::u16string printer_name = kelv::testing::U16(name);
        PRINTER_INFO_2W printer{};
        printer.pPrinterName = printer_name.data();
        printer.pDriverName = const_cast<LPWSTR>(driver_name);
        printer.pPortName = const_cast<LPWSTR>(u"FILE:");
        printer.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
        printer.pDatatype = const_cast<LPWSTR>(u"RAW");
        printer.Attributes = PRINTER_ATTRIBUTE_LOCAL;
        HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&printer));
        EXPECT_NE(h, nullptr) << GetLastError();
        if (h != nullptr) printers_.push_back(h);
        return h;
    }

    std::vector<HANDLE> printers_;
};

// Owns a context for one test.
struct ContextCloser {
    void operator()(ModelContext* c) const { CloseModelContext(c); }
};
using ContextPtr = std::unique_ptr<ModelContext, ContextCloser>;

}  // namespace kelv::settings::testing
