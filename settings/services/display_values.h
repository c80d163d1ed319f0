// Stored and shown forms of setting values: tenths, power-of-two colour levels, and
// millimetres shown as inches. Pure arithmetic on an item's value, shared by the conflict
// texts of the settings core and the controls of the user interface.
#pragma once

#include "settings/items/item_types.h"
#include "win/windows.h"

namespace kelv::settings {

// Directions of `ConvertDisplayValue`.
inline constexpr int kShownToStored = 1;
inline constexpr int kStoredToShown = 2;

// TRUE when the setting has a conversion (out = the converted value); otherwise out =
// the value unchanged and FALSE. The value is read as 32 bits for types 4 and 5, else as
// a signed 16-bit number. Null pointers give FALSE.
[[nodiscard]] BOOL ConvertDisplayValue(int direction, DDMID item, ItemValueType type, const void* value,
                                       LONG* out);

// A length in 0.1 mm as 0.01 inch; items 268, 269 and 324 clamped to -19..19.
LONG MetricToInchUnits(LONG value, DDMID item);

}  // namespace kelv::settings
