// The spooler's calls into a printer's configuration module: at the events of a printer
// the module named by the printer's driver (DRIVER_INFO_2 pConfigFile) is loaded, its
// DrvPrinterEvent told, and freed again, as the print system does. A module that cannot
// be loaded or lacks the export is not told; the caller's last error is kept.
#include <vector>

#include "spooler_internal.h"
#include "win/loader.h"
#include "win/spooler.h"

namespace kelv::platform::store {

void RaisePrinterEvent(HANDLE printer, std::u16string name, int event) {
    const DWORD error = GetLastError();
    DWORD needed = 0;
    (void)GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    if (needed != 0 && GetPrinterDriverW(printer, nullptr, 2, buffer.data(), needed, &needed)) {
        const auto* info = reinterpret_cast<const DRIVER_INFO_2W*>(buffer.data());
        HMODULE module = info->pConfigFile != nullptr ? LoadLibraryW(info->pConfigFile) : nullptr;
        if (module != nullptr) {
            using EventProc = BOOL (*)(LPWSTR, INT, DWORD, LPARAM);
            if (auto tell = reinterpret_cast<EventProc>(reinterpret_cast<void*>(GetProcAddress(module, "DrvPrinterEvent"))))
                (void)tell(name.data(), event, 0, 0);
            FreeLibrary(module);
        }
    }
    SetLastError(error);
}

}  // namespace kelv::platform::store
