// One ITEM=VALUE from the command line applied to a DEVMODE and printer record, as
// the commands that build settings without the graphics module take it.
#pragma once

#include <string>
#include <vector>

#include "settings/items/item_access.h"
#include "settings/model/model_context.h"

namespace kelv::tool {

// The first line of the host file `path` ("-": standard input), so that a passcode need
// not stand on the command line. False with the reason in `why`.
bool ReadValueLine(const std::string& path, std::string* out, std::string* why);
// ITEM=FILE as ITEM=VALUE, the value read by ReadValueLine.
bool ReadValueFile(const std::string& pair, std::string* out, std::string* why);

// Whether a number fits the item's stored width and sign (an item the layout does not
// know is left to the engine); `range` gets the item's range as "LOW to HIGH".
bool ItemValueFits(settings::DDMID item, settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                   long long value, std::string* range);

// The value in the item's own type (text for string items); false for a malformed
// pair, an unknown item or a value the item refuses (`range`, when given, then names the
// item's range if the number does not fit it, else is empty).
bool ApplyItemChange(settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                     const std::string& text, std::string* range = nullptr);

// The settings a command starts from: the model's defaults for `device`, then the printer
// data the printer holds over them. `filled` says whether every default could be filled;
// answers whether the printer data was read (without it the model's defaults stand).
bool LoadPrinterDefaults(HANDLE printer, settings::ModelContext* context, const char16_t* device,
                         settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                         bool* filled = nullptr);

// `LoadPrinterDefaults` with a note on standard output for what could not be filled,
// then each ITEM=VALUE in turn. 0; 1 when the printer data cannot be read, or 2 at the
// first bad change, named on standard error as `command`'s. `loaded`: whether the
// printer data was read.
int StartFromPrinterDefaults(const char* command, HANDLE printer, settings::ModelContext* context,
                             const char16_t* device, settings::DriverDevmode* devmode,
                             settings::PrinterData* printer_data, const std::vector<std::string>& pairs,
                             bool* loaded = nullptr);

}  // namespace kelv::tool
