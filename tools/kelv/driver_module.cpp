/*
 * Loads kelvdq.dll for the lifetime of a scope and registers it with the settings core, resetting
 * that state before freeing the library.
 */
#include "driver_module.h"

#include "settings/services/module_services.h"

namespace kelv::tool {

DriverModuleScope::DriverModuleScope() : module_(LoadLibraryW(u"kelvdq.dll")) {
    if (module_ != nullptr) kelv::settings::SetModuleInstance(reinterpret_cast<HINSTANCE>(module_));
}

DriverModuleScope::~DriverModuleScope() {
    kelv::settings::ResetModuleState();
    if (module_ != nullptr) FreeLibrary(module_);
}

}  // namespace kelv::tool
