// The printer of kelvui's fuzz targets: the shared fuzz printer, with this module's kind
// and locks set up as a loaded kelvui has them.
#pragma once

#include "settings/services/module_services.h"
#include "testing/fuzz_sample_printer.h"
#include "win/windows.h"

namespace kelv::ui::printtime::fuzz {

inline HANDLE PrepareSamplePrinter(const char* tag) {
    settings::SetModuleKind(settings::ModuleKind::kUserInterface);
    for (int slot = 0; slot < 7; ++slot) (void)settings::CreateModuleLock(slot);
    return kelv::testing::InstallFuzzSamplePrinter(tag, false);
}

}  // namespace kelv::ui::printtime::fuzz
