// What the conflict texts need of the property sheet behind a window. The settings core
// knows no windows of its own: the user-interface module registers the lookup when it
// loads, and without one, or for a window outside a sheet, there is no sheet.
#pragma once

#include <cstdint>

#include "settings/model/model_capabilities.h"
#include "win/windows.h"

namespace kelv::settings {

struct SheetFacts {
    // [0] sizes in inches, [1] inch user sizes in tenths.
    int32_t size_options[2] = {0, 0};
    ModelCapabilities capabilities;
};

// FALSE when the window belongs to no sheet or its options cannot be read.
using SheetLookup = BOOL (*)(HWND window, SheetFacts* facts);

// Installs `lookup` (null: none); answers the one it replaces.
SheetLookup SetSheetLookup(SheetLookup lookup);
// The facts of the sheet behind `window`; FALSE without a registered lookup.
[[nodiscard]] BOOL LookUpSheet(HWND window, SheetFacts* facts);

}  // namespace kelv::settings
