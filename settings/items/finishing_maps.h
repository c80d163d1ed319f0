// Translation between the user-side and the device-side values of the binding edge
// (items 267/325), the staple position (320/326) and the punch position (341/344),
// which depends on the page orientation and the pages per sheet.
#pragma once

#include <cstdint>

#include "settings/items/item_types.h"

namespace kelv::settings {

// Orientation (item 7: 1 portrait, 2 landscape), pages per sheet (item 295),
// user-side value and device-side value.
struct FinishingLayout {
    uint16_t orientation;
    uint16_t pages_per_sheet;
    uint16_t user_value;
    uint16_t device_value;
};

// Each answers 0, or 1 when the value (or the layout) has no mapping.
[[nodiscard]] int MapBindingEdgeToDevice(uint16_t user_value, uint16_t* device_value);
[[nodiscard]] int DeriveUserBindingEdge(const FinishingLayout* layout, uint16_t* user_value);
// `item` is 320 (staple) or 341 (punch).
[[nodiscard]] int MapFinishingPositionToDevice(DDMID item, const FinishingLayout* layout,
                                               uint16_t* device_value);
[[nodiscard]] int DeriveUserFinishingPosition(DDMID item, const FinishingLayout* layout,
                                              uint16_t* user_value);

}  // namespace kelv::settings
