// The module entry of kelvui: the module-wide locks and the module handle that every
// other part of the library relies on.
#include "settings/services/module_services.h"
#include "ui/kelvui.h"
#include "ui/property_sheets.h"

extern "C" KELV_API BOOL DllInitialize(HINSTANCE module, ULONG reason, void*) {
    using namespace kelv::settings;
    constexpr int kUiLockSlots = 7;  // slots 0 to 6
    if (reason == DLL_PROCESS_ATTACH) {
        SetModuleKind(ModuleKind::kUserInterface);
        for (int slot = 0; slot < kUiLockSlots; ++slot) (void)CreateModuleLock(slot);
        SetModuleInstance(module);
        kelv::ui::RegisterFaxSendSheet();
    } else if (reason == DLL_PROCESS_DETACH) {
        for (int slot = 0; slot < kUiLockSlots; ++slot) DeleteModuleLock(slot);
    }
    return TRUE;
}
