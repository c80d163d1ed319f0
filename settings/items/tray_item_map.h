// The printer-record items that describe one input tray.
#pragma once

#include "settings/items/item_types.h"
#include "win/wintypes.h"

namespace kelv::settings {

inline constexpr int kTrayItemCount = 6;

// The six item ids of a tray code; FALSE when the code is not listed.
[[nodiscard]] BOOL GetTrayItemIds(uint16_t tray_code, DDMID ids[kTrayItemCount]);
// The fifth and sixth ids of the row that begins with `first_id`.
[[nodiscard]] BOOL GetTrayDescriptionItemIds(DDMID first_id, DDMID* fifth, DDMID* sixth);

}  // namespace kelv::settings
