// One ITEM=VALUE from the command line applied to a DEVMODE and printer record, as
// the commands that build settings without the graphics module take it.
#pragma once

#include <string>
#include <vector>

#include "settings/constraints/constraint_engine.h"
#include "settings/items/item_access.h"
#include "settings/model/model_context.h"

namespace kelv::tool {

// A model text on one line: a display name may carry a second text after a carriage
// return (a short form, a limit, a colour setting's own name), listed in brackets.
std::string OneLine(const WCHAR* text);
// An option's value as text: numbers by their type, strings as quoted text, anything
// else as its bytes in hexadecimal.
std::string OptionValueText(const std::vector<uint8_t>& bytes, WORD type);

// Whether the model offers the change's value: on/off, choice lists and ranges the model
// lists, and the public fields a DEVMODE merge checks; texts and the items the model does
// not list are not checked here. The value is tried on copies, so that the item's own
// check sees it as stored. `name` is the model's name of the item, `choices` what it
// offers ("V (Name), ..." or "MIN to MAX" for a range; empty when the model lists none).
bool ModelOffersValue(settings::ModelContext* context, const settings::SettingsRef& settings,
                      const settings::ItemChange& change, std::string* name, std::string* choices);

// Names of the DEVMODE items that have no model record to name them; null for others.
const char* DevmodeItemName(settings::DDMID item);

// ITEM=VALUE as messages show it: the value of a passcode or password item masked.
std::string ShownChange(const std::string& pair);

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

// The settings a command starts from, as an application that passes no DEVMODE gets
// them: the user's printing preferences, else the printer's default DEVMODE (the model's
// defaults for `device` where the spooler holds neither), and the printer data the
// printer holds. `filled` says whether every default could be filled;
// answers whether the printer data was read (without it the model's defaults stand).
bool LoadPrinterDefaults(HANDLE printer, settings::ModelContext* context, const char16_t* device,
                         settings::DriverDevmode* devmode, settings::PrinterData* printer_data,
                         bool* filled = nullptr);

// Where that DEVMODE comes from, in words: this user's printing preferences, the
// printer's defaults or the model's defaults.
const char* DefaultDevmodeSource(HANDLE printer);

// `LoadPrinterDefaults` with a note on standard output for what could not be filled,
// then each ITEM=VALUE in turn. 0; 1 when the printer data cannot be read, or 2 at the
// first bad change, named on standard error as `command`'s. `loaded`: whether the
// printer data was read.
int StartFromPrinterDefaults(const char* command, HANDLE printer, settings::ModelContext* context,
                             const char16_t* device, settings::DriverDevmode* devmode,
                             settings::PrinterData* printer_data, const std::vector<std::string>& pairs,
                             bool* loaded = nullptr);

}  // namespace kelv::tool
