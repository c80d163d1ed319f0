// Small routines that the settings core and both driver modules share.
#pragma once

#include "settings/item_types.h"
#include "win/wintypes.h"

namespace kelv::settings {

// A value slot as a signed 32-bit number: types 1, 4, 5 and 10 as stored, 2
// sign-extended, 3 and 8 zero-extended; 0 for other types or a null slot.
LONG GetTypedValueAsInt(ItemValueType type, const void* value_slot);

// "0x"/"0X" and at least one hexadecimal digit, or decimal digits, to the end of the
// text; FALSE for an empty text or any other character. Overflow wraps.
[[nodiscard]] BOOL ParseIniNumber(const WCHAR* text, DWORD* value);

}  // namespace kelv::settings
