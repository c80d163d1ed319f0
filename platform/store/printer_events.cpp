// The spooler's calls into a printer's configuration module: at the events of a printer
// the module named by the printer's driver (DRIVER_INFO_2 pConfigFile) is loaded, its
// DrvPrinterEvent or DrvUpgradePrinter told, and freed again, as the print system does.
// A module that cannot be loaded or lacks the export is not told; the caller's last
// error is kept. Callers hold no store lock here: the module may call the spooler back.
#include <vector>

#include "spooler_internal.h"
#include "win/loader.h"
#include "win/spooler.h"
#include "win/spooler_events.h"

namespace kelv::platform::store {
namespace {

// The printer's driver at level 3, empty when it cannot be read.
std::vector<BYTE> DriverOf(HANDLE printer) {
    DWORD needed = 0;
    (void)GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    if (needed == 0 || !GetPrinterDriverW(printer, nullptr, 3, buffer.data(), needed, &needed)) buffer.clear();
    return buffer;
}

template <class Proc, class Call>
void CallModule(const DRIVER_INFO_3W& driver, const char* export_name, Call call) {
    HMODULE module = driver.pConfigFile != nullptr ? LoadLibraryW(driver.pConfigFile) : nullptr;
    if (module == nullptr) return;
    if (auto proc = reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, export_name))))
        call(proc);
    FreeLibrary(module);
}

}  // namespace

void RaisePrinterEvent(HANDLE printer, std::u16string name, int event, LPARAM lparam) {
    const DWORD error = GetLastError();
    const std::vector<BYTE> buffer = DriverOf(printer);
    if (!buffer.empty()) {
        using EventProc = BOOL (*)(LPWSTR, INT, DWORD, LPARAM);
        CallModule<EventProc>(*reinterpret_cast<const DRIVER_INFO_3W*>(buffer.data()), "DrvPrinterEvent",
                              [&](EventProc tell) { (void)tell(name.data(), event, 0, lparam); });
    }
    SetLastError(error);
}

void RaiseUpgradePrinter(HANDLE printer, std::u16string name) {
    const DWORD error = GetLastError();
    const std::vector<BYTE> buffer = DriverOf(printer);
    if (!buffer.empty()) {
        const auto& driver = *reinterpret_cast<const DRIVER_INFO_3W*>(buffer.data());
        using UpgradeProc = BOOL (*)(DWORD, LPBYTE);
        CallModule<UpgradeProc>(driver, "DrvUpgradePrinter", [&](UpgradeProc upgrade) {
            // The old files are replaced in place, so there is no folder of them to name.
            DRIVER_UPGRADE_INFO_2W full{};
            full.pPrinterName = name.data();
            full.cVersion = driver.cVersion;
            full.pName = driver.pName;
            full.pEnvironment = driver.pEnvironment;
            full.pDriverPath = driver.pDriverPath;
            full.pDataFile = driver.pDataFile;
            full.pConfigFile = driver.pConfigFile;
            full.pHelpFile = driver.pHelpFile;
            full.pDependentFiles = driver.pDependentFiles;
            full.pMonitorName = driver.pMonitorName;
            full.pDefaultDataType = driver.pDefaultDataType;
            if (upgrade(2, reinterpret_cast<LPBYTE>(&full))) return;
            DRIVER_UPGRADE_INFO_1W plain{name.data(), nullptr};
            (void)upgrade(1, reinterpret_cast<LPBYTE>(&plain));
        });
    }
    SetLastError(error);
}

}  // namespace kelv::platform::store
