// Identifiers, value types and result codes of the settings items.
#pragma once

#include <cstdint>

namespace kelv::settings {

// A settings item identifier.
using DDMID = uint16_t;

// How an item's value is stored and exchanged (`ItemValueType`).
using ItemValueType = uint16_t;
inline constexpr ItemValueType kTypeOnOff = 1;
inline constexpr ItemValueType kTypeInt16 = 2;
inline constexpr ItemValueType kTypeUInt16 = 3;
inline constexpr ItemValueType kTypeInt32 = 4;
inline constexpr ItemValueType kTypeUInt32 = 5;
inline constexpr ItemValueType kTypeString = 6;
inline constexpr ItemValueType kTypeByte = 8;
inline constexpr ItemValueType kTypeLogFont = 9;
inline constexpr ItemValueType kTypeLogFontField = 10;

// Result of the item engine (`ItemResult`): exactly one of these bits.
using ItemResult = uint16_t;
inline constexpr ItemResult kItemDone = 0;
inline constexpr ItemResult kItemUnknownId = 0x1;   // outside every identifier range
inline constexpr ItemResult kItemWrongType = 0x2;   // neither the stored nor the exchange type
inline constexpr ItemResult kItemDoesNotFit = 0x4;  // string or LOGFONTW does not fit
inline constexpr ItemResult kItemWrongSize = 0x8;   // size does not match the type
inline constexpr ItemResult kItemMissing = 0x10;    // no row, buffer, argument, mask or linked update

// A caller's value slot: 8 bytes in every caller.
inline constexpr int kValueSlotBytes = 8;

// The pseudo item that is always on (answered above the engine).
inline constexpr DDMID kAlwaysOnItem = 0x9029;

}  // namespace kelv::settings
