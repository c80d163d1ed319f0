// The fuzz targets' printer: a root of their own (kelv-<tag>-<pid> in the temp folder,
// removed at exit) with the sample printer "Fuzz" installed from the build's out/ folder
// named by KELV_BUILD_OUT.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/testhooks.h"
#include "win/windows.h"

namespace kelv::testing {

// The printer's handle, or null when the folder is not named or the printer cannot be
// added. With `with_ini` the model's INI file is installed beside the model files.
inline HANDLE InstallFuzzSamplePrinter(const char* tag, bool with_ini) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / (std::string("kelv-") + tag + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "c" / "models");
    kelv::testhooks::SetRoot(root.string());
    static std::filesystem::path kept;
    kept = root;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(kept, ignored);
    });
    const char* out = std::getenv("KELV_BUILD_OUT");
    if (out == nullptr) return nullptr;
    for (const char* name : {"KVC5500.DDD", "KVC5500L.DDD", "KVC5500L.cfg", "kvc5500m.xrs", "kvc5500a.xrs",
                             "kvc5500l.xrs"}) {
        if (!with_ini && std::string(name) == "KVC5500L.cfg") continue;
        std::error_code ignored;
        std::filesystem::copy_file(std::filesystem::path(out) / name, root / "c" / "models" / name,
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    }
    std::u16string files = u"C:\\models\\KVC5500L.DDD";
    files += u'\0';
    if (with_ini) {
        files += u"C:\\models\\KVC5500L.cfg";
        files += u'\0';
    }
    files += u'\0';
    std::u16string driver_name = u"Kelv Fuzz Driver", data = u"C:\\models\\KVC5500.DDD";
    std::u16string driver_path = u"kelvgr.dll", config = u"kelvui.dll";
    DRIVER_INFO_3W info{};
    info.cVersion = 3;
    info.pName = driver_name.data();
    info.pDriverPath = driver_path.data();
    info.pDataFile = data.data();
    info.pConfigFile = config.data();
    info.pDependentFiles = files.data();
    info.pDefaultDataType = const_cast<LPWSTR>(u"RAW");
    if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info))) return nullptr;
    std::u16string name = u"Fuzz";
    PRINTER_INFO_2W printer{};
    printer.pPrinterName = name.data();
    printer.pDriverName = driver_name.data();
    printer.pPortName = const_cast<LPWSTR>(u"FILE:");
    printer.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
    printer.pDatatype = const_cast<LPWSTR>(u"RAW");
    printer.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&printer));
}

}  // namespace kelv::testing
