// ITEM=VALUE changes from the command line applied to a DEVMODE and printer record, as
// the commands that build settings without the graphics module take it.
#pragma once

#include <string>
#include <vector>

#include "settings/items/item_access.h"
#include "settings/model/model_context.h"
#include "win/windows.h"

namespace kelv::tool {

// The value in the item's own type (text for string items); false for a malformed
// pair, an unknown item or a value the item refuses.
bool ApplyItemChange(settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                     const std::string& text);

// The printer's default settings as the driver starts a job from them: the model's
// defaults, the printer's stored record over them (a note when it cannot be loaded, the
// defaults stay) and the changes given in order. 0; 2 for a change that cannot be made,
// named on stderr after the command's name.
int FillSettingsWithChanges(const char* command, HANDLE printer, settings::ModelContext* context,
                            const std::u16string& device, settings::DriverDevmode* devmode,
                            settings::PrinterData* printer_data, const std::vector<std::string>& pairs);

}  // namespace kelv::tool
