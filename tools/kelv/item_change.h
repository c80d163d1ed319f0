// One ITEM=VALUE from the command line applied to a DEVMODE and printer record, as
// the commands that build settings without the graphics module take it.
#pragma once

#include <string>

#include "settings/items/item_access.h"

namespace kelv::tool {

// The value in the item's own type (text for string items); false for a malformed
// pair, an unknown item or a value the item refuses.
bool ApplyItemChange(settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                     const std::string& text);

}  // namespace kelv::tool
