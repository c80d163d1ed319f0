// A job's settings against the model's rules at print time, where nobody can be asked:
// a setting the rules refuse or resolve is carried out as the rules say (their changes),
// and one they still refuse goes back to the model's default. The caller tells the user
// what was changed.
#pragma once

#include <string>

#include "settings/items/driver_devmode.h"
#include "settings/model/model_context.h"

namespace kelv::settings {

// Texts of the resource module: the heading of the changes, and one changed setting
// ("%1s: %2s (was %3s)").
inline constexpr UINT kMsgJobSettingsChanged = 9391;
inline constexpr UINT kMsgJobSettingLine = 9394;

// Checks every setting that has a choice list (mode 1, its stored value) and resolves
// the conflicts met. `told` gets the text for the user: the heading, the fired rules'
// messages and one line per changed setting; empty when nothing changed. Item names and
// values are read from `module` (numbers without one). False when the settings cannot be
// read or changed; what was resolved before stays.
[[nodiscard]] bool ResolveJobSettings(HINSTANCE module, HANDLE printer, ModelContext* context, DriverDevmode* devmode,
                                      PrinterData* printer_data, std::u16string* told);

}  // namespace kelv::settings
