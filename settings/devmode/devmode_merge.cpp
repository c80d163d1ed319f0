// DEVMODE merge: the identity test of a DEVMODE (whether it was written by this driver
// for this model), which the paper resolution needs before it trusts private items.
#include "settings/devmode/devmode_merge.h"

#include "settings/items/item_registry.h"

namespace kelv::settings {

BOOL IsOwnDevmode(ModelContext* context, DriverDevmode* devmode, PrinterData* printer_data) {
    // dmSpecVersion, dmSize, dmDriverExtra, private version, model name.
    constexpr DDMID kIdentityItems[] = {2, 4, 5, 257, 259};
    if (devmode == nullptr) return FALSE;
    for (DDMID id : kIdentityItems) {
        if (!ValidateItemValue(context, id, devmode, printer_data, kItemOpValidate)) return FALSE;
    }
    return TRUE;
}

}  // namespace kelv::settings
